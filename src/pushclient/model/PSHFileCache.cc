/*
 * Keeps a dictionary of JSON trees in memory and mirrors it to one file in the caches directory.
 * Objects are turned into trees when stored and rebuilt when fetched, so the file can be written
 * without touching them again. Changes reach the disk only through synchronize, which also runs
 * when the application enters the background or gets a memory warning. Creation loads the file,
 * after first converting an older archive if one is found. The entries belong to one thread, and
 * application notifications are posted over to it.
 */
#include "pushclient/model/PSHFileCache.h"

#include <mutex>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/files/unreadable_file.h"
#include "platform/foundation/json/json.h"
#include "platform/foundation/plist/keyed_archive.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/foundation/text/format.h"
#include "platform/device/application_notifications.h"
#include "pushclient/utilities/PSHLogger.h"
#include "pushclient/utilities/VEDUZIDIVSerializer.h"

namespace {

// The mutex guards the pointer only; the entries of the cache behind it still belong to the
// cache's own thread.
struct SharedInstance {
  std::mutex mutex;
  std::shared_ptr<PSHFileCache> cache;
};

SharedInstance& sharedInstance() {
  static SharedInstance* instance = new SharedInstance();  // lives as long as the process
  return *instance;
}

}  // namespace

// The name counts only in the call that creates the cache; later calls get the existing one
// whatever name they pass. The creating call also fixes the run loop on which notifications are
// handled, namely that of its thread.
std::shared_ptr<PSHFileCache> PSHFileCache::startShareInstance(std::string_view name) {
  SharedInstance& shared = sharedInstance();
  std::lock_guard lock(shared.mutex);
  if (!shared.cache) shared.cache = create(name);
  return shared.cache;
}

// Null until startShareInstance has run.
std::shared_ptr<PSHFileCache> PSHFileCache::shareInstance() {
  SharedInstance& shared = sharedInstance();
  std::lock_guard lock(shared.mutex);
  return shared.cache;
}

PSHFileCache::PSHFileCache(std::string name)
    : cachePath_(plat::Sandbox::current().cachesDirectory()), cacheName_(std::move(name)) {}

// Start-up is a separate step because weak_from_this yields nothing useful inside a constructor;
// the object must already be held by a shared_ptr when the observers are registered.
std::shared_ptr<PSHFileCache> PSHFileCache::create(std::string_view name) {
  std::shared_ptr<PSHFileCache> cache(new PSHFileCache(std::string(name)));
  cache->startCacheFile();
  return cache;
}

PSHFileCache::~PSHFileCache() = default;

void PSHFileCache::startCacheFile() {
  // Posted on the main thread; the entries belong to this cache's thread.
  std::weak_ptr<PSHFileCache> weakSelf = weak_from_this();
  // The run loop of the creating thread. It is held weakly so that the registered observers do not
  // keep it alive after its thread is done.
  std::weak_ptr<plat::RunLoop> weakLoop = plat::RunLoop::current().shared_from_this();
  for (const char* name : {plat::UIApplicationWillTerminateNotification, plat::UIApplicationWillResignActiveNotification,
                           plat::UIApplicationDidBecomeActiveNotification,
                           plat::UIApplicationDidEnterBackgroundNotification,
                           plat::UIApplicationWillEnterForegroundNotification,
                           plat::UIApplicationDidReceiveMemoryWarningNotification}) {
    observers_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        name, [weakSelf, weakLoop](const plat::Notification& note) {
          std::shared_ptr<plat::RunLoop> loop = weakLoop.lock();
          // With the loop gone there is no thread left on which the entries may be touched, so the
          // notification is dropped.
          if (!loop) return;
          loop->post(plat::bindWeak(weakSelf, &PSHFileCache::handleApplicationNotification, note.name));
        }));
  }
  readFileName(cacheName_);
}

void PSHFileCache::handleApplicationNotification(const std::string& name) {
  // All six notifications arrive here, but only these two lead to a write.
  if (name != plat::UIApplicationDidEnterBackgroundNotification &&
      name != plat::UIApplicationDidReceiveMemoryWarningNotification) {
    return;
  }
  // A failed write is logged by synchronize; the entries stay in memory for the next one.
  (void)synchronize();
}

// Also creates the folder, even when the caller only wants to read. A failure is logged and the
// path is returned all the same, leaving the caller's own file operation to fail.
std::filesystem::path PSHFileCache::fileNameForKey(std::string_view name) const {
  std::filesystem::path folder = cacheUser_.empty() ? cachePath_ : cachePath_ / cacheUser_;
  plat::Error error;
  if (!plat::files::createDirectory(folder, &error)) {
    PSHClassLogger<"PSHFileCache">()->logMessage(
        std::nullopt, plat::format("create cache folder error: %@,info:%@", error.description(), PSH_TRACE_TEXT()),
        &PSHLevel::error());
  }
  return folder / std::string(name);
}

// Returns true only if the entries were taken over from the old archive. On false, readFileName
// goes on to the current file.
bool PSHFileCache::migrateOldCache() {
  const std::filesystem::path oldFile = fileNameForKey(kOldCacheName);
  std::error_code exists;
  // The error_code overload does not throw; a failed check counts as no old file.
  if (!std::filesystem::exists(oldFile, exists)) return false;
  bool migrated = false;
  plat::Error error;
  std::optional<plat::Data> bytes = plat::files::contentsOfFile(oldFile, &error);
  std::optional<plat::Value> archived;
  // An empty old file is not an error: it skips the decoding and is removed below.
  if (bytes && !bytes->empty()) {
    archived = plat::keyed_archive::unarchive(*bytes, &error);
    if (archived && archived->isDictionary() && !archived->empty()) {
      plat::Value::Dictionary trees;
      for (const auto& [key, value] : archived->asDictionary()) {
        plat::Value tree = VEDUZIDIVSerializer::getJSONDataFromObject(PSHObject(value));
        // Entries that cannot be expressed as JSON are left out; the others are still taken over.
        if (!tree.isAbsent()) trees.emplace(key, std::move(tree));
      }
      cacheObject_ = std::move(trees);
      migrated = true;
    }
  }
  // Sorts out what becomes of the old file: one that could not be read or decoded is moved aside,
  // while one that was converted, was empty or held nothing usable is removed. Either way it
  // should not be met again at the next start.
  if (!bytes || (!bytes->empty() && !archived)) {
    // Kept aside, not removed: what it holds may still be recovered.
    (void)plat::files::moveUnreadableAside(oldFile, "the old cache cannot be read: " + error.description());
  } else if (!plat::files::removeItem(oldFile)) {
    PSHClassLogger<"PSHFileCache">()->logMessage(
        std::nullopt, plat::format("remove old cache file failed,info:%@", PSH_TRACE_TEXT()), &PSHLevel::error());
  }
  // Written at once, so that the moved entries do not depend on a later write.
  if (migrated) (void)synchronize();
  return migrated;
}

void PSHFileCache::readFileName(std::string_view name) {
  // After a migration the entries in memory are already the current ones, and reading the file
  // would replace them.
  if (migrateOldCache()) return;
  const std::filesystem::path file = fileNameForKey(name);
  std::optional<plat::Data> bytes = plat::files::contentsOfFile(file);
  // No readable file, as on a first run, simply means starting with an empty cache.
  if (!bytes) return;
  plat::Error error;
  std::optional<plat::Value> contents =
      plat::json::read(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), false, &error);
  if (contents && contents->isDictionary()) {
    cacheObject_ = std::move(contents->asDictionary());
    return;
  }
  // The next write would replace it: it is kept aside instead, for its reports.
  (void)plat::files::moveUnreadableAside(file, contents ? std::string("it holds no dictionary") : error.description());
}

// Gives a nil object for an unknown key. Otherwise the object is rebuilt from its stored tree on
// each call.
PSHObject PSHFileCache::objectForKey(std::string_view key) const {
  threadChecker_.assertOnValidThread("PSHFileCache::objectForKey");
  auto found = cacheObject_.find(key);
  if (found == cacheObject_.end()) return {};
  return VEDUZIDIVSerializer::getObjectFromJSON(found->second);
}

void PSHFileCache::setObject(const PSHObject& object, std::string_view key) {
  threadChecker_.assertOnValidThread("PSHFileCache::setObject");
  plat::Value tree = object.isNil() ? plat::Value() : VEDUZIDIVSerializer::getJSONDataFromObject(object);
  // Storing nil, or an object that has no JSON form, removes the key, so an older value does not
  // linger under it. removeObjectForKey relies on this.
  if (tree.isAbsent()) {
    auto found = cacheObject_.find(key);
    if (found != cacheObject_.end()) cacheObject_.erase(found);
    return;
  }
  cacheObject_.insert_or_assign(std::string(key), std::move(tree));
}

// Looks at the key alone and does not rebuild the object.
bool PSHFileCache::hasObjectForKey(std::string_view key) const {
  threadChecker_.assertOnValidThread("PSHFileCache::hasObjectForKey");
  return cacheObject_.find(key) != cacheObject_.end();
}

void PSHFileCache::removeObjectForKey(std::string_view key) { setObject(PSHObject(), key); }

void PSHFileCache::removeAllObjects() {
  threadChecker_.assertOnValidThread("PSHFileCache::removeAllObjects");
  // Clears memory only; the file keeps its old entries until the next synchronize.
  cacheObject_.clear();
}

// Writes the whole dictionary each time, not just what changed. Encoding and writing share one
// error, so the log line tells of whichever step failed, and the entries stay in memory in both
// cases.
bool PSHFileCache::synchronize() {
  threadChecker_.assertOnValidThread("PSHFileCache::synchronize");
  plat::Error error;
  std::optional<std::string> json = plat::json::write(plat::Value(cacheObject_), {}, &error);
  if (json && plat::files::writeAtomically(fileNameForKey(cacheName_), plat::Data(json->begin(), json->end()), &error)) {
    return true;
  }
  PSHClassLogger<"PSHFileCache">()->logMessage(
      std::nullopt, plat::format("write cache file error: %@,info:%@", error.description(), PSH_TRACE_TEXT()),
      &PSHLevel::error());
  return false;
}

// Reads the entries without a thread check of its own, so it should be called on the cache's
// thread like the rest.
std::string PSHFileCache::description() const {
  return plat::format("cache Content:%@", plat::Value(cacheObject_).description());
}
