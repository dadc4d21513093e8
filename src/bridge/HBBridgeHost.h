#pragma once
// What the bridge needs of the screen that hosts the page (the main web-view
// controller): its web view, its queue and delegate, its plugin registry and settings.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/value/value.h"

namespace plat {
class WebView;
}
class HBCommandQueue;
class HBCommandDelegate;
class HBPlugin;
class HBWhitelist;

class HBBridgeHost {
 public:
  virtual ~HBBridgeHost() = default;

  virtual std::shared_ptr<plat::WebView> webView() const = 0;
  virtual std::shared_ptr<HBCommandQueue> commandQueue() const = 0;
  virtual std::shared_ptr<HBCommandDelegate> commandDelegate() const = 0;
  // The plugin for a service name (any case), created and registered on first use; null when none.
  virtual std::shared_ptr<HBPlugin> getCommandInstance(const std::string& serviceName) = 0;
  virtual std::string userAgent() const = 0;
  // Preferences with lower-cased keys.
  virtual const plat::Value& settings() const = 0;
  // The bundle folder holding the page ("www").
  virtual std::string wwwFolderName() const = 0;
  // Null when access is unlimited or no configuration was read.
  virtual std::shared_ptr<const HBWhitelist> whitelist() const = 0;
  // The number the host appends to its user agent, " (<number>)", by which the
  // URL protocol tells whose page a request comes from. Unique per live host.
  virtual int64_t identityNumber() const = 0;
};
