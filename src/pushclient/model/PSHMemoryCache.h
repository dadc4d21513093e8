#pragma once
// A keyed cache in memory that keeps its keys in insertion order and evicts
// the oldest entries beyond a count limit; emptied on a memory warning when
// it is allowed to be.

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/value/value.h"

// Lives on the thread that made it (the push client thread). The memory
// warning arrives on the main thread and is handed to that thread's loop.
// Lookups, insertions and removals by key or of the oldest entry take
// constant time, whatever the number of entries: the entries are hashed by
// key and their insertion order is a list each entry knows its place in.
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
  // The object under the key; absent when none.
  const plat::Value& objectForKey(std::string_view key) const;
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
  void insertObject(plat::Value object, std::string_view key);
  void eraseEntry(std::string_view key);
  // What an entry weighs; the cache keeps the sum (totalWeight). Nothing in
  // this class: a subclass that limits its size says what counts.
  virtual size_t weightOf(const std::string& key, const plat::Value& object) const;
  size_t totalWeight() const { return totalWeight_; }

  plat::ThreadChecker threadChecker_;

 private:
  // Looks keys up by view, without making a string.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  struct Entry {
    plat::Value object;
    std::list<std::string>::iterator age;  // its place in keysByAge_
    size_t weight = 0;
  };
  using Entries = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;

  void erase(Entries::iterator entry);

  bool clearWhenMemoryLow_ = true;
  int64_t maxCacheCount_ = kDefaultMaxCacheCount;
  Entries entries_;
  // The keys by age, oldest first.
  std::list<std::string> keysByAge_;
  size_t totalWeight_ = 0;
  plat::ObserverToken memoryWarningObserver_;
};
