#pragma once
// Plugin classes by name: how the host creates the plugin that config.xml names
// for a service. The host registers every class it offers; nothing registers itself.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace plat {
class WebView;
}
class HBPlugin;

class HBPluginClassRegistry {
 public:
  // Makes a plugin for the web view; may answer null.
  using Factory = std::function<std::shared_ptr<HBPlugin>(const std::shared_ptr<plat::WebView>& webView)>;

  // The process-wide table the application's host uses.
  static HBPluginClassRegistry& sharedInstance();

  // A later registration of the same class name replaces the earlier one.
  void registerClass(std::string className, Factory factory);
  // Registers a class whose constructor takes the web view.
  template <typename Plugin>
  void registerClass(std::string className) {
    registerClass(std::move(className), [](const std::shared_ptr<plat::WebView>& webView) {
      return std::static_pointer_cast<HBPlugin>(std::make_shared<Plugin>(webView));
    });
  }
  void unregisterClass(std::string_view className);
  bool hasClass(std::string_view className) const;

  // A new instance of the class; null when no such class is registered.
  std::shared_ptr<HBPlugin> createInstance(std::string_view className,
                                           const std::shared_ptr<plat::WebView>& webView) const;

 private:
  // Classes may be registered on one thread while plugins are made on another.
  mutable std::mutex mutex_;
  std::map<std::string, Factory, std::less<>> factories_;
};
