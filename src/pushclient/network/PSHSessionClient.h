#pragma once
// What the push session needs from the client that owns it: the identity
// store, the application's facts for the packets, where the servers are, and
// the message centre and tags/alias manager that incoming messages go to.

#include <cstdint>
#include <memory>
#include <string>

#include "pushclient/model/PSHServerEndpoints.h"

class PSHUserDefaults;
class PSHMessageCenter;
class PSHTagAlias;

// Used on the push client thread only.
class PSHSessionClient {
 public:
  virtual ~PSHSessionClient() = default;

  virtual std::shared_ptr<PSHUserDefaults> userDefaults() const = 0;
  // True once the application handed over a device token in this run.
  virtual bool deviceTokenUpdated() const = 0;
  virtual PSHServerEndpoints serverEndpoints() const = 0;

  virtual std::string bundleIdentifier() const = 0;
  // The bundle's packed version number.
  virtual uint32_t bundleVersion() const = 0;
  virtual std::string systemVersion() const = 0;
  virtual std::string modelName() const = 0;
  virtual std::string channel() const = 0;
  // The environment named in the configuration file, and the one detected.
  virtual int32_t configApsEnvironment() const = 0;
  virtual int32_t apsEnvironment() const = 0;

  virtual std::shared_ptr<PSHMessageCenter> messageCenter() const = 0;
  virtual std::shared_ptr<PSHTagAlias> tagAliasMng() const = 0;
};
