#include "bridge/HBPlugin.h"

#include <utility>

#include "bridge/HBCommandDelegate.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/device/application_notifications.h"
#include "platform/web/web_view.h"

HBPlugin::HBPlugin(const std::shared_ptr<plat::WebView>& webView) : webView_(webView) { observeNotifications(); }

HBPlugin::HBPlugin(const std::shared_ptr<plat::WebView>& webView, const plat::Value& settings) : HBPlugin(webView) {
  (void)settings;
}

HBPlugin::~HBPlugin() = default;

// No shared_ptr to the plugin exists yet while it is being constructed, so each
// callback takes hold of the plugin when it fires and does nothing once the last
// owner has let go. The tokens are members: they remove the observers before the
// plugin's storage goes.
void HBPlugin::observeNotifications() {
  plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(plat::UIApplicationWillTerminateNotification, [this](const plat::Notification&) {
    if (auto self = strongSelf()) self->onAppTerminate();
  }));
  observers_.push_back(
      center.addObserver(plat::UIApplicationDidReceiveMemoryWarningNotification, [this](const plat::Notification&) {
        if (auto self = strongSelf()) self->onMemoryWarning();
      }));
  observers_.push_back(center.addObserver(HBPluginHandleOpenURLNotification, [this](const plat::Notification& note) {
    if (auto self = strongSelf()) self->handleOpenURL(note);
  }));
  const void* ownWebView = webView_.lock().get();
  // A null sender would mean "any sender": a plugin without a web view would be
  // reset by every page load of every web view.
  if (!ownWebView) return;
  observers_.push_back(center.addObserver(HBPluginResetNotification, ownWebView, [this](const plat::Notification& note) {
    auto self = strongSelf();
    if (!self) return;
    // A new web view may take the address of a released one.
    auto webView = self->webView();
    if (!webView || webView.get() != note.object.identity()) return;
    self->onReset();
  }));
}

void HBPlugin::dispose() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBPlugin::dispose");
  viewController_.reset();
  commandDelegate_.reset();
  webView_.reset();
}

std::string HBPlugin::writeJavascript(const std::string& script) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBPlugin::writeJavascript");
  auto webView = webView_.lock();
  if (!webView) return {};
  return webView->stringByEvaluatingJavaScriptFromString(script);
}

std::string HBPlugin::success(const HBPluginResult& result, const std::optional<std::string>& callbackId) {
  if (auto delegate = commandDelegate()) delegate->evalJs(result.toSuccessCallbackString(callbackId));
  return {};
}

std::string HBPlugin::error(const HBPluginResult& result, const std::optional<std::string>& callbackId) {
  if (auto delegate = commandDelegate()) delegate->evalJs(result.toErrorCallbackString(callbackId));
  return {};
}

bool HBPlugin::respondsToAction(std::string_view action) const {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBPlugin::respondsToAction");
  return actions_.find(action) != actions_.end();
}

bool HBPlugin::invokeAction(std::string_view action, const HBInvokedUrlCommand& command) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBPlugin::invokeAction");
  auto found = actions_.find(action);
  if (found == actions_.end()) return false;
  // A copy: the action may redeclare actions while it runs.
  Action run = found->second;
  run(command);
  return true;
}

void HBPlugin::addAction(std::string name, Action action) { actions_[std::move(name)] = std::move(action); }
