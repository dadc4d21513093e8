#pragma once
// How a plugin reaches the bridge: resources of the web folder, other plugins,
// results and scripts for the page, background work, and the host's settings.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/url/url.h"
#include "platform/foundation/value/value.h"

class HBPlugin;
class HBPluginResult;

class HBCommandDelegate {
 public:
  virtual ~HBCommandDelegate() = default;

  // The absolute path of a file in the bundle's web folder ("img/a.png" looks in
  // its "img" sub-folder); nullopt when there is none.
  virtual std::optional<std::filesystem::path> pathForResource(const std::string& path) const = 0;
  // The plugin for a service name (any case), created on first use; null when none.
  virtual std::shared_ptr<HBPlugin> getCommandInstance(const std::string& serviceName) = 0;
  // Delivers the result to the page's callback; any thread.
  virtual void sendPluginResult(const HBPluginResult& result, const std::optional<std::string>& callbackId) = 0;
  // evalJs(script, true).
  virtual void evalJs(const std::string& script) = 0;
  // Evaluates the script in the page, wrapped so that the commands the page queues
  // meanwhile come back with it; scheduled evaluations wait for a safe moment.
  virtual void evalJs(const std::string& script, bool scheduledOnRunLoop) = 0;
  // Runs the block off the main thread; it answers through sendPluginResult.
  virtual void runInBackground(std::function<void()> block) = 0;
  virtual std::string userAgent() const = 0;
  virtual bool URLIsWhitelisted(const plat::Url& url) const = 0;
  // The preferences, with lower-cased keys.
  virtual plat::Value settings() const = 0;
};
