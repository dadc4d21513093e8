#pragma once
// The base class of every native service the page can call: ties a plugin to its
// web view, host screen and command delegate, and gives it hooks and named actions.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/HBInvokedUrlCommand.h"
#include "bridge/HBPluginResult.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/value/value.h"

namespace plat {
class WebView;
}
class HBBridgeHost;
class HBCommandDelegate;

// Posted when a page starts loading, with the web view as object: every plugin of
// that web view runs onReset.
inline constexpr const char* HBPluginResetNotification = "HBPluginResetNotification";
// Posted with an opened URL (a plat::Url payload) that no screen handled itself.
inline constexpr const char* HBPluginHandleOpenURLNotification = "HBPluginHandleOpenURLNotification";

// Held by std::shared_ptr, and used on the main thread only. Hooks arrive through
// the default notification centre only while some shared_ptr owns the plugin.
class HBPlugin : public std::enable_shared_from_this<HBPlugin> {
 public:
  using Action = std::function<void(const HBInvokedUrlCommand&)>;

  // Observes, in this order: the application's will-terminate (onAppTerminate) and
  // memory-warning (onMemoryWarning) notifications, opened URLs from any sender
  // (handleOpenURL) and page resets of this very web view (onReset). Without a web
  // view the plugin hears no resets at all.
  explicit HBPlugin(const std::shared_ptr<plat::WebView>& webView);
  // The settings are not used; kept for plugins written against that form.
  HBPlugin(const std::shared_ptr<plat::WebView>& webView, const plat::Value& settings);
  virtual ~HBPlugin();
  HBPlugin(const HBPlugin&) = delete;
  HBPlugin& operator=(const HBPlugin&) = delete;

  // Called once by the registry after it has set the host and command delegate.
  virtual void pluginInitialize() {}
  // Forgets the web view, host and command delegate; the host calls it when it goes.
  virtual void dispose();
  virtual void handleOpenURL(const plat::Notification& notification) { (void)notification; }
  virtual void onAppTerminate() {}
  virtual void onMemoryWarning() {}
  virtual void onReset() {}

  // Evaluates the script at once in the plugin's web view and returns the page's
  // answer; "" without a web view. The answer is not read for commands.
  std::string writeJavascript(const std::string& script);
  // Hand the result's success (error) callback script to the command delegate's
  // evalJs; both return "".
  std::string success(const HBPluginResult& result, const std::optional<std::string>& callbackId);
  std::string error(const HBPluginResult& result, const std::optional<std::string>& callbackId);

  // The page's actions this plugin offers (in place of asking whether an object
  // answers a method name).
  bool respondsToAction(std::string_view action) const;
  // Runs the action; false when the plugin has no such action. Whatever the
  // action throws reaches the caller.
  bool invokeAction(std::string_view action, const HBInvokedUrlCommand& command);

  std::shared_ptr<plat::WebView> webView() const { return webView_.lock(); }
  void setWebView(const std::shared_ptr<plat::WebView>& webView) { webView_ = webView; }
  std::shared_ptr<HBBridgeHost> viewController() const { return viewController_.lock(); }
  void setViewController(std::weak_ptr<HBBridgeHost> viewController) { viewController_ = std::move(viewController); }
  std::shared_ptr<HBCommandDelegate> commandDelegate() const { return commandDelegate_.lock(); }
  void setCommandDelegate(std::weak_ptr<HBCommandDelegate> commandDelegate) {
    commandDelegate_ = std::move(commandDelegate);
  }
  // Set while a long operation runs; the host then holds memory warnings back.
  virtual bool hasPendingOperation() const { return hasPendingOperation_; }
  void setHasPendingOperation(bool pending) { hasPendingOperation_ = pending; }

 protected:
  // Declares an action, usually in the subclass's constructor:
  // addAction("echo", &EchoPlugin::echo). A second declaration replaces the first.
  void addAction(std::string name, Action action);
  template <typename Plugin>
  void addAction(std::string name, void (Plugin::*method)(const HBInvokedUrlCommand&)) {
    Plugin* self = static_cast<Plugin*>(this);
    addAction(std::move(name), [self, method](const HBInvokedUrlCommand& command) { (self->*method)(command); });
  }

 private:
  void observeNotifications();
  // The plugin itself while an owner holds it; null during its destruction.
  std::shared_ptr<HBPlugin> strongSelf() { return weak_from_this().lock(); }

  std::weak_ptr<plat::WebView> webView_;
  std::weak_ptr<HBBridgeHost> viewController_;
  std::weak_ptr<HBCommandDelegate> commandDelegate_;
  bool hasPendingOperation_ = false;
  std::map<std::string, Action, std::less<>> actions_;
  // Members, so that no observer outlives the plugin.
  std::vector<plat::ObserverToken> observers_;
};
