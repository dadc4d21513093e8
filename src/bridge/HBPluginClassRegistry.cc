/*
 * Maps class names to factories in one mutex-guarded table, so a plugin can be made from its name
 * alone. Registering and unregistering change the table; creation copies a factory out under the
 * lock, then runs it unlocked.
 */
#include "bridge/HBPluginClassRegistry.h"

#include <utility>

#include "bridge/HBPlugin.h"

HBPluginClassRegistry& HBPluginClassRegistry::sharedInstance() {
  static HBPluginClassRegistry instance;
  return instance;
}

void HBPluginClassRegistry::registerClass(std::string className, Factory factory) {
  // An empty function is dropped, and an earlier registration under the name stays.
  if (!factory) return;
  std::lock_guard lock(mutex_);
  factories_[std::move(className)] = std::move(factory);
}

void HBPluginClassRegistry::unregisterClass(std::string_view className) {
  std::lock_guard lock(mutex_);
  auto found = factories_.find(className);
  if (found != factories_.end()) factories_.erase(found);
}

bool HBPluginClassRegistry::hasClass(std::string_view className) const {
  std::lock_guard lock(mutex_);
  return factories_.find(className) != factories_.end();
}

std::shared_ptr<HBPlugin> HBPluginClassRegistry::createInstance(std::string_view className,
                                                                const std::shared_ptr<plat::WebView>& webView) const {
  Factory factory;
  {
    std::lock_guard lock(mutex_);
    auto found = factories_.find(className);
    if (found == factories_.end()) return nullptr;
    // A copy, because another thread may replace or erase the entry once the lock is released.
    factory = found->second;
  }
  // Outside the lock: a plugin's constructor may look classes up itself.
  return factory(webView);
}
