/*
 * Wires a host to its queue and delegate and resolves plugins in two steps: the lower-cased
 * service name gives a class name, and the class name gives an instance, created and registered on
 * the first lookup. Plugins get a weak reference to the host, which holds them strongly.
 */
#include "bridge/support/test_bridge_host.h"

#include <utility>

#include "bridge/HBUserAgentUtil.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/text/text.h"

namespace hbtest {

std::shared_ptr<TestBridgeHost> TestBridgeHost::create() { return create(FakeWebView::make()); }

std::shared_ptr<TestBridgeHost> TestBridgeHost::create(std::shared_ptr<plat::WebView> webView) {
  // The queue and delegate need a shared_ptr to the host, which a constructor cannot supply, so
  // they are attached afterwards.
  std::shared_ptr<TestBridgeHost> host(new TestBridgeHost(std::move(webView)));
  // The queue first: the delegate takes it from the host.
  host->commandQueue_ = std::make_shared<HBCommandQueue>(host);
  host->commandDelegate_ = std::make_shared<HBCommandDelegateImpl>(host);
  return host;
}

TestBridgeHost::TestBridgeHost(std::shared_ptr<plat::WebView> webView)
    : webView_(std::move(webView)), identityNumber_(HBUserAgentUtil::newIdentityNumber()) {}

TestBridgeHost::~TestBridgeHost() {
  // Weak references to the host have already expired here, so code run by dispose() cannot lock
  // one.
  if (commandQueue_) commandQueue_->dispose();
  for (auto& [className, plugin] : pluginObjects_) plugin->dispose();
}

std::shared_ptr<HBPlugin> TestBridgeHost::getCommandInstance(const std::string& serviceName) {
  const plat::Value& className = pluginsMap_[plat::text::toLower(serviceName)];
  // An unmapped service gives null without logging; only a mapped class that cannot be created is
  // logged.
  if (!className.isString()) return nullptr;
  // Instances are keyed by class, so two services mapped to one class share a plugin.
  if (auto existing = pluginObject(className.asString())) return existing;
  auto plugin = pluginClasses_.createInstance(className.asString(), webView_);
  if (!plugin) {
    plat::log("HBPlugin class %@ (pluginName: %@) does not exist.", className.asString(), serviceName);
    return nullptr;
  }
  registerPlugin(plugin, className.asString());
  return plugin;
}

std::string TestBridgeHost::userAgent() const {
  // Cached on first use: a later change to the web view's user agent does not show here.
  if (userAgent_.empty()) {
    userAgent_ = plat::format("%@ (%lld)", webView_ ? webView_->userAgent() : std::string(), identityNumber_);
  }
  return userAgent_;
}

void TestBridgeHost::mapService(std::string_view serviceName, std::string className) {
  pluginsMap_.set(plat::text::toLower(serviceName), std::move(className));
}

void TestBridgeHost::registerPlugin(const std::shared_ptr<HBPlugin>& plugin, const std::string& className) {
  if (!plugin) return;
  plugin->setViewController(weak_from_this());
  plugin->setCommandDelegate(commandDelegate_);
  pluginObjects_[className] = plugin;
  // Comes last, so the plugin can already use its host and delegate and be found by class name
  // while it initializes.
  plugin->pluginInitialize();
}

std::shared_ptr<HBPlugin> TestBridgeHost::pluginObject(std::string_view className) const {
  auto found = pluginObjects_.find(className);
  return found == pluginObjects_.end() ? nullptr : found->second;
}

void TestBridgeHost::applyConfiguration(const HBConfiguration& configuration) {
  // Replaces the whole map, dropping earlier mapService entries, while plugins already registered
  // stay in pluginObjects_.
  pluginsMap_ = configuration.pluginsMap;
  settings_ = configuration.settings;
  whitelist_ = configuration.whitelist;
  if (!configuration.wwwFolderName.empty()) wwwFolderName_ = configuration.wwwFolderName;
}

void TestBridgeHost::setSetting(std::string_view key, plat::Value value) {
  settings_.set(plat::text::toLower(key), std::move(value));
}

}  // namespace hbtest
