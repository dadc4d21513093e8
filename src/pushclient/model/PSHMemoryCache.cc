#include "pushclient/model/PSHMemoryCache.h"

#include <algorithm>
#include <iterator>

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
  return entries_.find(key) != entries_.end();
}

const plat::Value& PSHMemoryCache::objectForKey(std::string_view key) const {
  threadChecker_.assertOnValidThread("PSHMemoryCache::objectForKey");
  auto found = entries_.find(key);
  return found == entries_.end() ? plat::absentValue() : found->second.object;
}

std::vector<std::string> PSHMemoryCache::cacheKeys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const std::string& key : keysByAge_) keys.push_back(key);
  return keys;
}

plat::Value::Dictionary PSHMemoryCache::cacheObjects() const {
  plat::Value::Dictionary objects;
  for (const auto& [key, entry] : entries_) objects.emplace(key, entry.object);
  return objects;
}

void PSHMemoryCache::forEachEntry(
    const std::function<void(const std::string& key, const plat::Value& object)>& visit) const {
  for (const std::string& key : keysByAge_) visit(key, entries_.find(key)->second.object);
}

void PSHMemoryCache::setObject(plat::Value object, std::string_view key) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::setObject");
  if (key.empty() || object.isAbsent()) return;
  if (!hasObjectForKey(key)) {
    // Every pass removes an entry, so the loop ends at the latest when the cache is empty.
    while (!entries_.empty() && cachedCount() + 1 >= maxCacheCount_) removeFirstObject();
  }
  insertObject(std::move(object), key);
}

size_t PSHMemoryCache::weightOf(const std::string&, const plat::Value&) const { return 0; }

void PSHMemoryCache::insertObject(plat::Value object, std::string_view key) {
  eraseEntry(key);
  auto [entry, inserted] = entries_.emplace(std::string(key), Entry{std::move(object), {}, 0});
  entry->second.weight = weightOf(entry->first, entry->second.object);
  totalWeight_ += entry->second.weight;
  entry->second.age = keysByAge_.insert(keysByAge_.end(), entry->first);
}

void PSHMemoryCache::erase(Entries::iterator entry) {
  totalWeight_ -= entry->second.weight;
  keysByAge_.erase(entry->second.age);
  entries_.erase(entry);
}

void PSHMemoryCache::eraseEntry(std::string_view key) {
  auto found = entries_.find(key);
  if (found != entries_.end()) erase(found);
}

void PSHMemoryCache::removeFirstObject() {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeFirstObject");
  if (keysByAge_.empty()) return;
  erase(entries_.find(keysByAge_.front()));
}

void PSHMemoryCache::removeObjectsAtIndexes(size_t location, size_t length) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeObjectsAtIndexes");
  if (location >= keysByAge_.size()) return;
  std::vector<std::string> keys;
  size_t position = 0;
  for (auto it = keysByAge_.begin(); it != keysByAge_.end() && keys.size() < length; ++it, ++position) {
    if (position >= location) keys.push_back(*it);
  }
  for (const std::string& key : keys) eraseEntry(key);
}

void PSHMemoryCache::removeObject(const plat::Value& object) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeObject");
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    auto next = std::next(entry);
    if (entry->second.object == object) erase(entry);
    entry = next;
  }
}

void PSHMemoryCache::removeObjectForKey(std::string_view key) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeObjectForKey");
  eraseEntry(key);
}

void PSHMemoryCache::removeAllObjects() {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeAllObjects");
  entries_.clear();
  keysByAge_.clear();
  totalWeight_ = 0;
}

void PSHMemoryCache::handleNotification(const plat::Notification& notification) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::handleNotification");
  if (notification.name == plat::UIApplicationDidReceiveMemoryWarningNotification && clearWhenMemoryLow_) {
    removeAllObjects();
  }
}
