#pragma once
// What outgoing packets need from the rest of the push client: request ids
// and the session id from the session, where a request goes when sent, the
// stored identity and the application's facts for their bodies, and the
// tags/alias manager for a set-tags request that cannot be built.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class PSHRequest;

class PSHRequestEnvironment {
 public:
  virtual ~PSHRequestEnvironment() = default;

  // The session.
  // The next request id (the session's counter, wrapping at 16 bits).
  virtual uint16_t getRId() = 0;
  // The session id of the last successful login; 0 before.
  virtual uint32_t sessionID() const = 0;
  virtual void sendRequest(const std::shared_ptr<PSHRequest>& request) = 0;
  // A request's acknowledgement did not come in time.
  virtual void onAckTimeoutForRequest(const std::shared_ptr<PSHRequest>& request) = 0;

  // The identity store.
  virtual uint32_t uid() const = 0;
  virtual std::optional<std::string> password() const = 0;
  virtual std::string appkey() const = 0;
  // Hexadecimal text; empty before the application handed one over.
  virtual std::string currentDeviceToken() const = 0;
  virtual std::string openDevId() const = 0;

  // The application and the push configuration.
  virtual std::string bundleIdentifier() const = 0;
  // The bundle's packed version number.
  virtual uint32_t bundleVersion() const = 0;
  virtual std::string systemVersion() const = 0;
  virtual std::string modelName() const = 0;
  virtual std::string channel() const = 0;
  // The environment named in the configuration file, and the one detected.
  virtual int32_t configApsEnvironment() const = 0;
  virtual int32_t apsEnvironment() const = 0;

  // The tags/alias manager: answers the caller of request `seq` with `resCode`.
  virtual void doTagAliasCallbackForSeq(uint16_t seq, int32_t resCode) = 0;
};
