#pragma once
// The command delegate of the screen hosting the page: turns plugin results into
// callback scripts, evaluates scripts at a safe moment and feeds the answers back.

#include <memory>
#include <optional>
#include <string>

#include "bridge/HBCommandDelegate.h"

class HBBridgeHost;
class HBCommandQueue;

// Created by the host right after its command queue; held by std::shared_ptr.
// Scripts are evaluated on the main thread; results and scripts may be sent from any.
class HBCommandDelegateImpl : public HBCommandDelegate, public std::enable_shared_from_this<HBCommandDelegateImpl> {
 public:
  // Keeps the host and its command queue (which the host must have made) weakly.
  explicit HBCommandDelegateImpl(const std::shared_ptr<HBBridgeHost>& viewController);

  // Looks in the host's web folder, or in its sub-folder named before the last "/".
  std::optional<std::filesystem::path> pathForResource(const std::string& path) const override;
  std::shared_ptr<HBPlugin> getCommandInstance(const std::string& serviceName) override;
  // "INVALID" is dropped silently; any other id that fails the callback-id rule
  // (an absent one included) is refused with a log line.
  void sendPluginResult(const HBPluginResult& result, const std::optional<std::string>& callbackId) override;
  void evalJs(const std::string& script) override;
  void evalJs(const std::string& script, bool scheduledOnRunLoop) override;
  void runInBackground(std::function<void()> block) override;
  std::string userAgent() const override;
  // Only schemes the whitelist governs are checked (without logging); others pass.
  bool URLIsWhitelisted(const plat::Url& url) const override;
  plat::Value settings() const override;

  // Runs the queue with every script evaluation posted to a later turn of the main
  // loop: used while the page's own script is still running. Main thread.
  void flushCommandQueueWithDelayedJs();

  static bool isValidCallbackId(const std::optional<std::string>& callbackId);

 private:
  // Evaluates at once when called on the main thread inside a run of the command
  // queue (and not delaying); otherwise posts the evaluation to the main loop.
  void evalJsHelper(const std::string& script);
  // Evaluates in the host's web view and runs whatever commands the page answers.
  // Main thread; from another thread it posts itself there.
  void evalJsHelper2(const std::string& script);
  void postEvaluation(const std::string& script);

  std::weak_ptr<HBBridgeHost> viewController_;
  std::weak_ptr<HBCommandQueue> commandQueue_;
  bool delayResponses_ = false;  // main thread only
};
