/*
 * Keeps packed values under string keys, oldest first, with a running sum of their weights. A new
 * entry goes from setObject through eviction to insertObject, and single removals end in
 * eraseEntry or removeFirstObject. These change the entries and the sum together, so totalWeight_
 * stays equal to the sum of the stored weights. A memory warning takes the same path as a caller's
 * removeAllObjects, after a hop to the cache's own thread.
 */
#include "pushclient/model/PSHMemoryCache.h"

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/device/application_notifications.h"

std::shared_ptr<PSHMemoryCache> PSHMemoryCache::create() {
  // Observing can't be done in the constructor, because weak_from_this gives an empty pointer
  // until a shared_ptr owns the object.
  std::shared_ptr<PSHMemoryCache> cache(new PSHMemoryCache());
  cache->observeMemoryWarnings();
  return cache;
}

void PSHMemoryCache::observeMemoryWarnings() {
  // The warning is posted on the main thread; the entries belong to this
  // cache's thread, so the handling is posted there.
  std::weak_ptr<PSHMemoryCache> weakSelf = weak_from_this();
  // The current loop is taken here, on the creating thread; inside the block it would be the loop
  // of the posting thread.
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
  return entries_.contains(key);
}

plat::Value PSHMemoryCache::objectForKey(std::string_view key) const {
  threadChecker_.assertOnValidThread("PSHMemoryCache::objectForKey");
  const Entry* entry = entries_.find(key);
  // setObject stores no absent value, so for entries it made an absent result means the key is
  // missing.
  return entry ? entry->object.unpack() : plat::Value();
}

std::vector<std::string> PSHMemoryCache::cacheKeys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  entries_.forEach([&](const std::string& key, const Entry&) { keys.push_back(key); });
  return keys;
}

plat::Value::Dictionary PSHMemoryCache::cacheObjects() const {
  plat::Value::Dictionary objects;
  entries_.forEach([&](const std::string& key, const Entry& entry) { objects.emplace(key, entry.object.unpack()); });
  return objects;
}

void PSHMemoryCache::forEachEntry(
    const std::function<void(const std::string& key, const plat::Value& object)>& visit) const {
  entries_.forEach([&](const std::string& key, const Entry& entry) { visit(key, entry.object.unpack()); });
}

void PSHMemoryCache::setObject(plat::Value object, std::string_view key) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::setObject");
  if (key.empty() || object.isAbsent()) return;
  // Replacing a known key doesn't raise the count, so nothing is evicted for it. With a limit of 4
  // and 3 entries, a new key evicts one (3 + 1 >= 4) and the count ends at 3 again.
  if (!hasObjectForKey(key)) {
    // Every pass removes an entry, so the loop ends at the latest when the cache is empty.
    while (!entries_.empty() && cachedCount() + 1 >= maxCacheCount_) removeFirstObject();
  }
  insertObject(std::move(object), key);
}

size_t PSHMemoryCache::weightOf(std::string_view, const plat::Value&) const { return 0; }

void PSHMemoryCache::insertObject(const plat::Value& object, std::string_view key) {
  // Erasing first takes the old weight out of the sum and lets a known key move to the newest
  // place.
  eraseEntry(key);
  const size_t weight = weightOf(key, object);
  // The weight is stored with the entry, so removal subtracts exactly what was added, without
  // asking weightOf again.
  entries_.insertAsNewest(key, Entry{plat::PackedValue(object), weight});
  totalWeight_ += weight;
}

void PSHMemoryCache::eraseEntry(std::string_view key) {
  if (std::optional<Entry> erased = entries_.erase(key)) totalWeight_ -= erased->weight;
}

void PSHMemoryCache::removeFirstObject() {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeFirstObject");
  if (std::optional<Entry> erased = entries_.eraseOldest()) totalWeight_ -= erased->weight;
}

void PSHMemoryCache::removeObjectsAtIndexes(size_t location, size_t length) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeObjectsAtIndexes");
  // Keys are gathered first and erased afterwards, since the map must not change while forEach
  // walks it.
  std::vector<std::string> keys;
  size_t position = 0;
  entries_.forEach([&](const std::string& key, const Entry&) {
    // With keys a to e, location 1 and length 2 pick b and c. Counting the picked keys avoids the
    // sum location + length, which could overflow for a huge length.
    if (position++ >= location && keys.size() < length) keys.push_back(key);
  });
  for (const std::string& key : keys) eraseEntry(key);
}

void PSHMemoryCache::removeObject(const plat::Value& object) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeObject");
  std::vector<std::string> keys;
  entries_.forEach([&](const std::string& key, const Entry& entry) {
    // Packed entries are unpacked one by one to compare them, so the cost grows with the whole
    // cache.
    if (entry.object.unpack() == object) keys.push_back(key);
  });
  for (const std::string& key : keys) eraseEntry(key);
}

void PSHMemoryCache::removeObjectForKey(std::string_view key) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeObjectForKey");
  eraseEntry(key);
}

void PSHMemoryCache::removeAllObjects() {
  threadChecker_.assertOnValidThread("PSHMemoryCache::removeAllObjects");
  entries_.clear();
  totalWeight_ = 0;
}

void PSHMemoryCache::handleNotification(const plat::Notification& notification) {
  threadChecker_.assertOnValidThread("PSHMemoryCache::handleNotification");
  // The flag is read when the posted call runs, so a change made after the warning was posted
  // still counts.
  if (notification.name == plat::UIApplicationDidReceiveMemoryWarningNotification && clearWhenMemoryLow_) {
    removeAllObjects();
  }
}
