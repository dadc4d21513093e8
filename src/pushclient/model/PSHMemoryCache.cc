#include "pushclient/model/PSHMemoryCache.h"

#include <algorithm>

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/device/application_notifications.h"

std::shared_ptr<PSHMemoryCache> PSHMemoryCache::create() {
  std::shared_ptr<PSHMemoryCache> cache(new PSHMemoryCache());
  cache->observeMemoryWarnings();
  return cache;
}

void PSHMemoryCache::observeMemoryWarnings() {
  // The warning is posted on the main thread; the entries belong to this
  // cache's thread, so the handling is posted there.
  std::weak_ptr<PSHMemoryCache> weakSelf = weak_from_this();
  std::weak_ptr<plat::RunLoop> weakLoop = plat::RunLoop::current().shared_from_this();
  memoryWarningObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
      plat::UIApplicationDidReceiveMemoryWarningNotification, [weakSelf, weakLoop](const plat::Notification& note) {
        std::shared_ptr<plat::RunLoop> loop = weakLoop.lock();
        if (!loop) return;
        loop->post(plat::bindWeak(weakSelf, &PSHMemoryCache::handleNotification, note));
      });
}

bool PSHMemoryCache::hasObjectForKey(std::string_view key) const {
  threadChecker_.assertOnValidThread("PSHMemoryCache::hasObjectForKey");
  return cacheObjects_.find(key) != cacheObjects_.end();
}

const plat::Value& PSHMemoryCache::objectForKey(std::string_view key) const {
  threadChecker_.assertOnValidThread("PSHMemoryCache::objectForKey");
  auto found = cacheObjects_.find(key);
  return found == cacheObjects_.end() ? plat::absentValue() : found->second;
}

void PSHMemoryCache::setObject(plat::Value object, std::string_view key) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::setObject");
  if (key.empty() || object.isAbsent()) return;
  if (!hasObjectForKey(key)) {
    // Every pass removes an entry, so the loop ends at the latest when the cache is empty.
    while (!cacheKeys_.empty() && cachedCount() + 1 >= maxCacheCount_) removeFirstObject();
  }
  insertObject(std::move(object), key);
}

void PSHMemoryCache::insertObject(plat::Value object, std::string_view key) {
  eraseEntry(key);
  cacheKeys_.emplace_back(key);
  cacheObjects_.insert_or_assign(std::string(key), std::move(object));
}

void PSHMemoryCache::eraseEntry(std::string_view key) {
  auto found = cacheObjects_.find(key);
  if (found == cacheObjects_.end()) return;
  cacheObjects_.erase(found);
  cacheKeys_.erase(std::find(cacheKeys_.begin(), cacheKeys_.end(), key));
}

void PSHMemoryCache::removeFirstObject() {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeFirstObject");
  if (cacheKeys_.empty()) return;
  cacheObjects_.erase(cacheKeys_.front());
  cacheKeys_.erase(cacheKeys_.begin());
}

void PSHMemoryCache::removeObjectsAtIndexes(size_t location, size_t length) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeObjectsAtIndexes");
  if (location >= cacheKeys_.size()) return;
  const size_t end = location + std::min(length, cacheKeys_.size() - location);
  for (size_t i = location; i < end; ++i) cacheObjects_.erase(cacheKeys_[i]);
  cacheKeys_.erase(cacheKeys_.begin() + static_cast<std::ptrdiff_t>(location),
                   cacheKeys_.begin() + static_cast<std::ptrdiff_t>(end));
}

void PSHMemoryCache::removeObject(const plat::Value& object) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeObject");
  std::erase_if(cacheKeys_, [&](const std::string& key) {
    auto found = cacheObjects_.find(key);
    if (found == cacheObjects_.end() || !(found->second == object)) return false;
    cacheObjects_.erase(found);
    return true;
  });
}

void PSHMemoryCache::removeObjectForKey(std::string_view key) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeObjectForKey");
  eraseEntry(key);
}

void PSHMemoryCache::removeAllObjects() {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeAllObjects");
  cacheKeys_.clear();
  cacheObjects_.clear();
}

void PSHMemoryCache::handleNotification(const plat::Notification& notification) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::handleNotification");
  if (notification.name == plat::UIApplicationDidReceiveMemoryWarningNotification && clearWhenMemoryLow_) {
    removeAllObjects();
  }
}
