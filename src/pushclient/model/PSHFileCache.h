#pragma once
// The one persistent key-value file of the push client's reports, in which
// the report session, the page-flow session and the badge manager keep their
// state across launches: each value is kept as the serializer's tree and the
// whole file is written as JSON.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/value/value.h"
#include "pushclient/utilities/PSHObject.h"

// Lives on the thread that made it (the push client thread). The
// application's notifications arrive on the main thread and are handed to
// that thread's loop: entering the background and a memory warning write
// the file.
class PSHFileCache : public std::enable_shared_from_this<PSHFileCache> {
 public:
  static constexpr const char* kCacheUser = "Vared";
  // The name of the shared instance's file.
  static constexpr const char* kSharedCacheName = "VEDUZIDIV";
  // The keyed archive an older version kept, moved into the cache once.
  static constexpr const char* kOldCacheName = "VARED";

  // The process's shared instance: the first call makes it with `name`;
  // later calls return it unchanged.
  static std::shared_ptr<PSHFileCache> startShareInstance(std::string_view name);
  // Null until started.
  static std::shared_ptr<PSHFileCache> shareInstance();

  // A cache of its own, in the current application's Caches folder, loaded
  // from its file.
  static std::shared_ptr<PSHFileCache> create(std::string_view name);
  ~PSHFileCache();
  PSHFileCache(const PSHFileCache&) = delete;
  PSHFileCache& operator=(const PSHFileCache&) = delete;

  // nil when the key is absent.
  PSHObject objectForKey(std::string_view key) const;
  // nil, or an object that has no tree, removes the key.
  void setObject(const PSHObject& object, std::string_view key);
  bool hasObjectForKey(std::string_view key) const;
  void removeObjectForKey(std::string_view key);
  void removeAllObjects();
  // Writes the file atomically (a temporary file renamed over it), so a
  // crash mid-write leaves the previous contents. False when it failed.
  [[nodiscard]] bool synchronize();

  const std::filesystem::path& cachePath() const { return cachePath_; }
  const std::string& cacheUser() const { return cacheUser_; }
  const std::string& cacheName() const { return cacheName_; }
  // The trees, by key.
  const plat::Value::Dictionary& cacheObject() const { return cacheObject_; }
  // cachePath/cacheUser/name; the folder is made when missing.
  std::filesystem::path fileNameForKey(std::string_view name) const;
  std::string description() const;

 private:
  explicit PSHFileCache(std::string name);
  void startCacheFile();
  void readFileName(std::string_view name);
  bool migrateOldCache();
  void handleApplicationNotification(const std::string& name);

  plat::ThreadChecker threadChecker_;
  std::filesystem::path cachePath_;
  std::string cacheUser_ = kCacheUser;
  std::string cacheName_;
  plat::Value::Dictionary cacheObject_;
  std::vector<plat::ObserverToken> observers_;
};
