#pragma once
// A keyed cache in memory that keeps its keys in insertion order and evicts
// the oldest entries beyond a count limit; emptied on a memory warning when
// it is allowed to be.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/collections/insertion_ordered_map.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/value/packed_value.h"
#include "platform/foundation/value/value.h"

// Lives on the thread that made it (the push client thread). The memory
// warning arrives on the main thread and is handed to that thread's loop.
// Lookups, insertions and removals by key or of the oldest entry take
// constant time, whatever the number of entries. The objects are kept packed
// (a cache of report items holds a hundred thousand small dictionaries).
class PSHMemoryCache : public std::enable_shared_from_this<PSHMemoryCache> {
 public:
  static constexpr int64_t kDefaultMaxCacheCount = 1000;

  // Made through create(), which also starts watching for memory warnings.
  static std::shared_ptr<PSHMemoryCache> create();
  virtual ~PSHMemoryCache() = default;

  bool hasObjectForKey(std::string_view key) const;
  // An absent object or an empty key does nothing. A new key first evicts
  // the oldest entries while the cache would reach maxCacheCount, so it
  // holds at most maxCacheCount - 1; a known key gets the new object and
  // becomes the newest.
  void setObject(plat::Value object, std::string_view key);
  // The object under the key (a copy); absent when none.
  plat::Value objectForKey(std::string_view key) const;
  void removeFirstObject();
  // The entries at those positions of cacheKeys (positions past the end are ignored).
  void removeObjectsAtIndexes(size_t location, size_t length);
  // Every entry holding an object equal to `object`.
  void removeObject(const plat::Value& object);
  void removeObjectForKey(std::string_view key);
  void removeAllObjects();
  // The memory warning, on this cache's thread.
  virtual void handleNotification(const plat::Notification& notification);

  bool clearWhenMemoryLow() const { return clearWhenMemoryLow_; }
  void setClearWhenMemoryLow(bool clear) { clearWhenMemoryLow_ = clear; }
  int64_t maxCacheCount() const { return maxCacheCount_; }
  void setMaxCacheCount(int64_t count) { maxCacheCount_ = count; }
  int64_t cachedCount() const { return static_cast<int64_t>(entries_.size()); }
  // The keys, oldest first (a copy).
  std::vector<std::string> cacheKeys() const;
  // The entries by key (a copy).
  plat::Value::Dictionary cacheObjects() const;
  // Calls `visit` for every entry, oldest first; the cache must not change meanwhile.
  void forEachEntry(const std::function<void(const std::string& key, const plat::Value& object)>& visit) const;

 protected:
  PSHMemoryCache() = default;
  // Starts watching for memory warnings; create() calls it on the new cache.
  void observeMemoryWarnings();
  // Stores the object as the newest entry without evicting anything.
  void insertObject(const plat::Value& object, std::string_view key);
  void eraseEntry(std::string_view key);
  // What an entry weighs; the cache keeps the sum (totalWeight). Nothing in
  // this class: a subclass that limits its size says what counts.
  virtual size_t weightOf(std::string_view key, const plat::Value& object) const;
  size_t totalWeight() const { return totalWeight_; }

  plat::ThreadChecker threadChecker_;

 private:
  struct Entry {
    plat::PackedValue object;
    size_t weight = 0;

    friend void prefetchForRemoval(const Entry& entry) { entry.object.prefetch(); }
  };

  bool clearWhenMemoryLow_ = true;
  int64_t maxCacheCount_ = kDefaultMaxCacheCount;
  plat::InsertionOrderedMap<Entry> entries_;  // oldest first
  size_t totalWeight_ = 0;
  plat::ObserverToken memoryWarningObserver_;
};
