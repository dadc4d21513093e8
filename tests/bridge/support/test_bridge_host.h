#pragma once
// A small, complete host for bridge tests: owns a web view, the command queue and
// delegate, a plugin registry over its own class table, settings and a whitelist.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/HBBridgeHost.h"
#include "bridge/HBCommandDelegateImpl.h"
#include "bridge/HBCommandQueue.h"
#include "bridge/HBConfigLoader.h"
#include "bridge/HBPlugin.h"
#include "bridge/HBPluginClassRegistry.h"
#include "bridge/support/fake_web_view.h"

namespace hbtest {

// Main thread only, like the screen it stands in for. Plugins are looked up by the
// lower-cased service name and created and registered on first use, one instance per
// class. Its own class table keeps tests from leaking classes into each other.
class TestBridgeHost : public HBBridgeHost, public std::enable_shared_from_this<TestBridgeHost> {
 public:
  // A host on a new FakeWebView.
  static std::shared_ptr<TestBridgeHost> create();
  // A host on the given web view (a real one, for round trips through a page).
  static std::shared_ptr<TestBridgeHost> create(std::shared_ptr<plat::WebView> webView);
  // Disposes the queue and every registered plugin, as the real host does when it goes.
  ~TestBridgeHost() override;

  std::shared_ptr<plat::WebView> webView() const override { return webView_; }
  std::shared_ptr<HBCommandQueue> commandQueue() const override { return commandQueue_; }
  std::shared_ptr<HBCommandDelegate> commandDelegate() const override { return commandDelegate_; }
  // Logs "HBPlugin class %@ (pluginName: %@) does not exist." when the service is
  // mapped to a class the table does not know.
  std::shared_ptr<HBPlugin> getCommandInstance(const std::string& serviceName) override;
  // "<web view's user agent> (<identity number>)", made once.
  std::string userAgent() const override;
  const plat::Value& settings() const override { return settings_; }
  std::string wwwFolderName() const override { return wwwFolderName_; }
  std::shared_ptr<const HBWhitelist> whitelist() const override { return whitelist_; }
  int64_t identityNumber() const override { return identityNumber_; }

  // The web view when it is the fake one; null otherwise.
  std::shared_ptr<FakeWebView> fakeWebView() const { return std::dynamic_pointer_cast<FakeWebView>(webView_); }
  std::shared_ptr<HBCommandDelegateImpl> commandDelegateImpl() const { return commandDelegate_; }

  HBPluginClassRegistry& pluginClasses() { return pluginClasses_; }
  // Maps a service name (any case) to a class name, as a config.xml feature does.
  void mapService(std::string_view serviceName, std::string className);
  // Registers the class and maps the service to it (the class name is the service name).
  template <typename Plugin>
  void addPluginClass(const std::string& serviceName) {
    pluginClasses_.registerClass<Plugin>(serviceName);
    mapService(serviceName, serviceName);
  }
  // Makes a plugin on the host's web view, maps the service to it and registers it
  // under the service name, for tests that set the plugin up before it is called.
  template <typename Plugin>
  std::shared_ptr<Plugin> addPluginInstance(const std::string& serviceName) {
    auto plugin = std::make_shared<Plugin>(webView_);
    mapService(serviceName, serviceName);
    registerPlugin(plugin, serviceName);
    return plugin;
  }
  // Sets the plugin's host and command delegate, stores it under the class name
  // (replacing an earlier one) and calls pluginInitialize.
  void registerPlugin(const std::shared_ptr<HBPlugin>& plugin, const std::string& className);
  // The registered instance of the class; null when none.
  std::shared_ptr<HBPlugin> pluginObject(std::string_view className) const;
  template <typename Plugin>
  std::shared_ptr<Plugin> pluginAs(std::string_view className) const {
    return std::dynamic_pointer_cast<Plugin>(pluginObject(className));
  }

  // Takes the plugin map, settings, whitelist and web folder of a loaded config.xml.
  void applyConfiguration(const HBConfiguration& configuration);
  void setSetting(std::string_view key, plat::Value value);
  void setWhitelist(std::shared_ptr<const HBWhitelist> whitelist) { whitelist_ = std::move(whitelist); }
  void setWwwFolderName(std::string name) { wwwFolderName_ = std::move(name); }

 private:
  explicit TestBridgeHost(std::shared_ptr<plat::WebView> webView);

  std::shared_ptr<plat::WebView> webView_;
  std::shared_ptr<HBCommandQueue> commandQueue_;
  std::shared_ptr<HBCommandDelegateImpl> commandDelegate_;
  HBPluginClassRegistry pluginClasses_;
  plat::Value pluginsMap_ = plat::Value::dictionary();  // lower-cased service name → class name
  std::map<std::string, std::shared_ptr<HBPlugin>, std::less<>> pluginObjects_;
  plat::Value settings_ = plat::Value::dictionary();
  std::shared_ptr<const HBWhitelist> whitelist_;
  std::string wwwFolderName_ = "www";
  int64_t identityNumber_;
  mutable std::string userAgent_;
};

}  // namespace hbtest
