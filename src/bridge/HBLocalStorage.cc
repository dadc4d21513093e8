/*
 * Copies the web view's localStorage and WebSQL files to a backup folder and brings them back.
 * pluginInitialize builds a list of original and backup paths, and backup and restore walk that
 * list under one mutex, copying the pairs whose HBBackupInfo asks for it. Leaving the active state
 * starts a backup, and the page can request either direction through two actions. The fixup
 * functions work apart from that list: they repair database paths stored in the preferences file
 * and bring over data left in older folders. Copies keep file times, which the newer-than
 * comparisons depend on.
 */
#include "bridge/HBLocalStorage.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "bridge/HBCommandDelegate.h"
#include "bridge/HBPluginResult.h"
#include "bridge/HBSystemVersion.h"
#include "platform/cloud/device_backup.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/device/application_notifications.h"

namespace fs = std::filesystem;

namespace {

// Lower case, the form in which HBConfigParser stores preference names.
constexpr const char* kBackupSettingKey = "backupwebstorage";
constexpr const char* kCloudBackup = "cloud";
constexpr const char* kNestedFolder = "WebKit/LocalStorage";

// The label goes into messages, name is used on the original side, and renamedBackup replaces name
// on the backup side when the caller asks for renaming.
struct StorageItem {
  const char* label;
  const char* name;
  const char* renamedBackup;
};

constexpr StorageItem kStorageItems[] = {
    {"localStorage database", "file__0.localstorage", "localstorage.appdata.db"},
    {"websql main database", "Databases.db", "websqlmain.appdata.db"},
    {"websql databases", "file__0", "websqldbs.appdata.db"},
};

constexpr const char* kStoredLocationKeys[] = {"WebKitLocalStorageDatabasePathPreferenceKey", "WebDatabaseDirectory"};

// symlink_status looks at the link itself, so a link whose target is gone still counts as
// existing. Passing an error code keeps a failed lookup from throwing.
bool itemExists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

bool isDirectory(const fs::path& path) {
  std::error_code ignored;
  return fs::is_directory(fs::symlink_status(path, ignored));
}

// Whether `path` is `folder` or lies inside it, compared by path components so that
// "/home/app2" is not taken for a place inside "/home/app".
bool isInside(const fs::path& path, const fs::path& folder) {
  // Normalising resolves the dots first, so "/home/app/../other" becomes "/home/other" and is
  // outside "/home/app".
  const fs::path normalPath = path.lexically_normal();
  fs::path normalFolder = folder.lexically_normal();
  // A trailing slash leaves an empty last component, which "/home/app/x" could not match, so
  // "/home/app/" is cut to "/home/app".
  if (!normalFolder.has_filename() && normalFolder.has_parent_path()) normalFolder = normalFolder.parent_path();
  auto [folderEnd, pathAt] =
      std::mismatch(normalFolder.begin(), normalFolder.end(), normalPath.begin(), normalPath.end());
  (void)pathAt;
  // The path is inside when every folder component found its match. A relative path is refused,
  // since it names no fixed place.
  return normalPath.is_absolute() && folderEnd == normalFolder.end();
}

fs::path backupsFolder(const plat::Sandbox& sandbox) { return sandbox.documentsDirectory() / "Backups"; }

std::shared_ptr<HBPluginResult> result(HBPluginResultStatus status, std::string message) {
  return std::make_shared<HBPluginResult>(status, plat::Value(std::move(message)));
}

// Unlimited time on a device that multitasks: what this platform has until its
// application object offers background tasks.
class UnlimitedBackgroundTasks : public HBBackgroundTaskHost {
 public:
  bool isMultitaskingSupported() const override { return true; }
  // The handler is dropped because this host never lets the time run out.
  TaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler) override {
    (void)expirationHandler;
    // Identifiers start at 1, so 0 stays free for a task that has not been given one.
    return ++next_;
  }
  void endBackgroundTask(TaskIdentifier identifier) override { (void)identifier; }

 private:
  std::atomic<TaskIdentifier> next_{0};
};

// The engine's databases keep their latest changes in a write-ahead journal
// beside them ("<name>-wal") until it is folded into the file: a database is
// its file and that journal, which are copied together. A journal left beside
// a file it does not belong to would be applied to it when the database is
// next opened, and ruin it.
fs::path journalOf(const fs::path& database) { return fs::path(database.string() + "-wal"); }

// When the database last changed: its file or its journal.
std::optional<plat::Date> databaseModificationDate(const fs::path& database) {
  // A file dated 100 with a journal dated 120 counts as changed at 120. If the file itself has no
  // date, the journal is not consulted.
  std::optional<plat::Date> file = plat::files::modificationDate(database);
  if (!file || isDirectory(database)) return file;
  std::optional<plat::Date> journal = plat::files::modificationDate(journalOf(database));
  if (journal && journal->secondsSince1970 > file->secondsSince1970) return journal;
  return file;
}

}  // namespace

// Equal dates give false, so a pair just copied with its times kept is not newer in either
// direction. An undated first path is never newer; a dated one beats an undated second.
bool HBBackupInfo::fileIsNewerThanFile(const fs::path& aPath, const fs::path& bPath) {
  const auto aDate = databaseModificationDate(aPath);
  const auto bDate = databaseModificationDate(bPath);
  if (!aDate) return false;
  if (!bDate) return true;
  return aDate->secondsSince1970 > bDate->secondsSince1970;
}

// Two folders are compared entry by entry at the same relative path: "sub/1.db" under aPath is
// held against "sub/1.db" under bPath, and one newer or additional entry in the first is enough.
// Entries found only in the second do not count. If either side is not a folder, the two dates
// decide, and a walk cut short by an error ends in false.
bool HBBackupInfo::itemIsNewerThanItem(const fs::path& aPath, const fs::path& bPath) {
  if (!itemExists(aPath)) return false;
  if (!isDirectory(aPath) || !isDirectory(bPath)) return fileIsNewerThanFile(aPath, bPath);
  std::error_code error;
  for (fs::recursive_directory_iterator entry(aPath, error), end; !error && entry != end; entry.increment(error)) {
    const fs::path relative = entry->path().lexically_relative(aPath);
    if (fileIsNewerThanFile(entry->path(), bPath / relative)) return true;
  }
  return false;
}

HBLocalStorage::HBLocalStorage(const std::shared_ptr<plat::WebView>& webView)
    : HBPlugin(webView), backgroundTasks_(std::make_shared<UnlimitedBackgroundTasks>()) {
  // The actions pass the command's address because backup and restore also accept null, which
  // onResignActive uses when no page is waiting.
  addAction("backup", [this](const HBInvokedUrlCommand& command) { backup(&command); });
  addAction("restore", [this](const HBInvokedUrlCommand& command) { restore(&command); });
}

HBLocalStorage::~HBLocalStorage() = default;

// Pairs each storage item's path on the target side with its path on the backup side. The nest
// flags add WebKit/LocalStorage to their side, and rename affects the backup side alone: a nested
// Library target with a flat, renamed Backups folder pairs
// Library/WebKit/LocalStorage/Databases.db with Backups/websqlmain.appdata.db. Existence is not
// checked here.
std::vector<std::shared_ptr<HBBackupInfo>> HBLocalStorage::createBackupInfoWithTargetDir(const fs::path& targetDir,
                                                                                        const fs::path& backupDir,
                                                                                        bool targetDirNests,
                                                                                        bool backupDirNests,
                                                                                        bool rename) {
  const fs::path targetFolder = targetDirNests ? targetDir / kNestedFolder : targetDir;
  const fs::path backupFolder = backupDirNests ? backupDir / kNestedFolder : backupDir;
  std::vector<std::shared_ptr<HBBackupInfo>> items;
  items.reserve(std::size(kStorageItems));
  for (const StorageItem& item : kStorageItems) {
    items.push_back(std::make_shared<HBBackupInfo>(targetFolder / item.name,
                                                   backupFolder / (rename ? item.renamedBackup : item.name),
                                                   item.label));
  }
  return items;
}

// The folder is created first so that there is something to carry the attribute. The attribute is
// set on every call, in both directions, so a changed setting takes effect on a folder that
// already exists; the flag is inverted because the callee asks whether to skip.
std::vector<std::shared_ptr<HBBackupInfo>> HBLocalStorage::createBackupInfoWithCloudBackup(bool cloudBackup) {
  const plat::Sandbox sandbox = plat::Sandbox::current();
  const fs::path backups = backupsFolder(sandbox);
  // Errors are ignored here: a copy into a missing folder reports them later.
  (void)plat::files::createDirectory(backups);
  addSkipBackupAttributeToItemAtURL(plat::Url::fileUrl(backups), !cloudBackup);
  return createBackupInfoWithTargetDir(sandbox.cachesDirectory(), backups, false, false, true);
}

bool HBLocalStorage::addSkipBackupAttributeToItemAtURL(const plat::Url& url, bool skip) {
  plat::Error error;
  if (plat::backup::setExcludedFromBackup(url.filePath(), skip, &error)) return true;
  plat::log("Error excluding %@ from backup %@", url.lastPathComponent(), error.description());
  return false;
}

// Returns true only when every step the item needs has succeeded;
// restoreLegacyDatabaseLocationsWithBackupType relies on that before it deletes the source. The
// error pointer may be null.
bool HBLocalStorage::copyFrom(const fs::path& src, const fs::path& dest, plat::Error* error) {
  if (!itemExists(src)) {
    if (error) {
      *error = plat::Error{kHBLocalStorageErrorDomain, 1,
                           plat::Value::dictionary({{plat::kLocalizedDescriptionKey,
                                                     plat::format("%@ file does not exist.", src.string())}})};
    }
    return false;
  }
  if (!plat::files::createDirectory(dest.parent_path(), error)) return false;
  // A folder is copied whole, so journals of databases inside it travel along.
  if (isDirectory(src)) return plat::files::copyItemPreservingTimes(src, dest, error);
  // A database and its journal: the journal is copied first under another
  // name and put in place right after the file, so that a failed copy leaves
  // the old pair whole.
  const fs::path sourceJournal = journalOf(src);
  const fs::path destJournal = journalOf(dest);
  // For Databases.db the journal first lands in Databases.db-wal.incoming and becomes
  // Databases.db-wal once the new database file is in place.
  const fs::path incomingJournal = fs::path(destJournal.string() + ".incoming");
  // Asked once, so that all later steps agree on whether there is a journal to handle.
  const bool hasJournal = itemExists(sourceJournal);
  if (hasJournal && !plat::files::copyItemPreservingTimes(sourceJournal, incomingJournal, error)) {
    (void)plat::files::removeItem(incomingJournal);
    return false;
  }
  if (!plat::files::copyItemPreservingTimes(src, dest, error)) {
    if (hasJournal) (void)plat::files::removeItem(incomingJournal);
    return false;
  }
  if (hasJournal) return plat::files::moveItem(incomingJournal, destJournal, error);
  // The source has no journal, so one still beside the destination belongs to the file just
  // replaced. Failing to remove it makes the whole copy count as failed.
  return !itemExists(destJournal) || plat::files::removeItem(destJournal, error);
}

void HBLocalStorage::fixupDatabaseLocationsWithBackupType(const std::string& backupType) {
  verifyAndFixDatabaseLocations();
  restoreLegacyDatabaseLocationsWithBackupType(backupType);
}

// True means that a path was changed and the file was written. A missing or unreadable preferences
// file, nothing to repair and a failed write all give false.
bool HBLocalStorage::verifyAndFixDatabaseLocations() {
  const plat::Sandbox sandbox = plat::Sandbox::current();
  const fs::path home = sandbox.root();
  const fs::path preferences = home / "Library/Preferences" / (plat::Sandbox::applicationIdentifier() + ".plist");
  if (!itemExists(preferences)) return false;
  auto dictionary = plat::plist::readFile(preferences);
  if (!dictionary || !dictionary->isDictionary()) return false;
  if (!verifyAndFixDatabaseLocationsWithAppPlistDict(*dictionary, home)) return false;

  plat::Error error;
  const bool written = plat::plist::writeFile(preferences, *dictionary, plat::plist::Format::Binary, &error);
  plat::UserDefaults::standardUserDefaults()->synchronize();
  plat::log("Fix applied for database locations?: %@", written ? "YES" : "NO");
  return written;
}

// Changes only the dictionary in memory and leaves writing to the caller, which does so only on
// true. With bundlePath "/apps/B", a stored "/apps/A/Library/Caches" becomes
// "/apps/B/Library/Caches" if that folder exists, and "/apps/B/Library/WebKit" otherwise.
bool HBLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(plat::Value& appPlistDict,
                                                                   const fs::path& bundlePath) {
  bool changed = false;
  for (const char* key : kStoredLocationKeys) {
    const plat::Value& location = appPlistDict[key];
    // A missing key stays missing, while a value that is not text counts as misplaced and is
    // replaced below.
    if (location.isAbsent()) continue;
    if (location.isString() && isInside(location.asString(), bundlePath)) continue;
    const fs::path caches = bundlePath / "Library/Caches";
    const fs::path repaired = isDirectory(caches) ? caches : bundlePath / "Library/WebKit";
    appPlistDict.set(key, repaired.string());
    changed = true;
  }
  return changed;
}

// For "cloud" the data goes to Library/WebKit/LocalStorage, taken from Backups and from Caches;
// for any other type it goes to Caches, taken from Library/WebKit/LocalStorage. Switching the
// setting therefore carries the data across at the next call.
void HBLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(const std::string& backupType) {
  // Earlier systems keep web storage in those older places themselves.
  if (!hb::systemVersionAtLeast("6.0")) return;
  const plat::Sandbox sandbox = plat::Sandbox::current();
  const bool cloud = backupType == kCloudBackup;
  std::vector<std::shared_ptr<HBBackupInfo>> items;
  if (cloud) {
    items = createBackupInfoWithTargetDir(sandbox.libraryDirectory(), backupsFolder(sandbox), true, false, true);
    auto fromCaches = createBackupInfoWithTargetDir(sandbox.libraryDirectory(), sandbox.cachesDirectory(), true,
                                                    false, false);
    // Both lists share the same originals. shouldRestore is asked when an item's turn comes, so
    // the Caches items are judged after the Backups items have been dealt with.
    items.insert(items.end(), fromCaches.begin(), fromCaches.end());
  } else {
    items = createBackupInfoWithTargetDir(sandbox.cachesDirectory(), sandbox.libraryDirectory(), false, true, false);
  }

  for (const auto& item : items) {
    if (!itemExists(item->backup())) continue;
    if (item->shouldRestore()) {
      plat::log("Restoring old webstorage backup. From: '%@' To: '%@'.", item->backup().string(),
                item->original().string());
      plat::Error error;
      if (!copyFrom(item->backup(), item->original(), &error)) {
        // The old backup may be the only copy there is: it stays for the next start.
        plat::log("Keeping old webstorage backup: '%@' (%@).", item->backup().string(), error.localizedDescription());
        continue;
      }
    }
    // Reached after a successful copy, and also when shouldRestore said no; in that case the old
    // backup is dropped unused.
    plat::log("Removing old webstorage backup: '%@'.", item->backup().string());
    // Nothing waits on the removal: a backup that stays is looked at again at the next start.
    (void)plat::files::removeItem(item->backup());
    if (itemExists(journalOf(item->backup()))) (void)plat::files::removeItem(journalOf(item->backup()));
  }

  // Stored even when no old backup was found, so the preference follows the current type.
  plat::UserDefaults::standardUserDefaults()->setObject(cloud, "WebKitStoreWebDataForBackup");
}

// Fills backupInfo_, so backup and restore have nothing to walk until this has run. The type stays
// "cloud" when there is no delegate or no text setting; any other text keeps the Backups folder
// out of the device backup.
void HBLocalStorage::pluginInitialize() {
  resignActiveObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
      plat::UIApplicationWillResignActiveNotification, plat::bindWeak(this, &HBLocalStorage::onResignActive));

  std::string backupType = kCloudBackup;
  if (auto delegate = commandDelegate()) {
    const plat::Value setting = delegate->settings()[kBackupSettingKey];
    if (setting.isString()) backupType = setting.asString();
  }
  backupInfo_ = createBackupInfoWithCloudBackup(backupType == kCloudBackup);
}

// The lock spans the whole loop, so a backup in the background and a restore asked for by the page
// cannot mix their copies. It is not recursive: code running under it must not call backup or
// restore on the same thread. One failed item does not stop the others.
void HBLocalStorage::backup(const HBInvokedUrlCommand* command) {
  const std::optional<std::string> callbackId = command ? command->callbackId() : std::nullopt;
  std::lock_guard<std::mutex> lock(copyMutex_);
  for (const auto& info : backupInfo_) {
    if (!info->shouldBackup()) continue;
    plat::Error error;
    const bool copied = copyFrom(info->original(), info->backup(), &error);
    // Without a callback id nobody waits for the outcome, so the item is neither logged nor
    // reported.
    if (!callbackId) continue;
    // Each report rests on this item's own copy.
    const std::string message =
        copied ? plat::format("Backed up: %@", info->label())
               : plat::format("Error in HBLocalStorage (%@) backup: %@", info->label(), error.localizedDescription());
    plat::logLine(message);
    if (auto delegate = commandDelegate()) {
      delegate->sendPluginResult(*result(copied ? HBPluginResultStatusOK : HBPluginResultStatusError, message),
                                 callbackId);
    }
  }
}

// Runs the pairs in the opposite direction under the same lock as backup. Each outcome is logged
// here even when there is no callback id.
void HBLocalStorage::restore(const HBInvokedUrlCommand* command) {
  const std::optional<std::string> callbackId = command ? command->callbackId() : std::nullopt;
  std::lock_guard<std::mutex> lock(copyMutex_);
  for (const auto& info : backupInfo_) {
    if (!info->shouldRestore()) continue;
    plat::Error error;
    const bool copied = copyFrom(info->backup(), info->original(), &error);
    const std::string message =
        copied ? plat::format("Restored: %@", info->label())
               : plat::format("Error in HBLocalStorage (%@) restore: %@", info->label(), error.localizedDescription());
    plat::logLine(message);
    // Without a command the delegate drops the result, as for any result without a valid callback id.
    if (auto delegate = commandDelegate()) {
      delegate->sendPluginResult(*result(copied ? HBPluginResultStatusOK : HBPluginResultStatusError, message),
                                 callbackId);
    }
  }
}

void HBLocalStorage::onResignActive() {
  const bool exitsOnSuspend =
      plat::Bundle::mainBundle()->objectForInfoDictionaryKey("UIApplicationExitsOnSuspend").boolValue();
  // An application that exits on suspend has no background time to come, so the copy is finished
  // on this thread before returning.
  if (exitsOnSuspend) {
    backup(nullptr);
    return;
  }
  const std::shared_ptr<HBBackgroundTaskHost> tasks = backgroundTasks_;
  if (!tasks || !tasks->isMultitaskingSupported()) return;
  auto delegate = commandDelegate();
  if (!delegate) return;

  // Ended once, by whichever comes first: the backup finishing or the time running out.
  struct Task {
    std::atomic<bool> ended{false};
    HBBackgroundTaskHost::TaskIdentifier identifier = 0;
  };
  auto task = std::make_shared<Task>();
  // Weak: the host keeps the expiration handler, which must not keep the host.
  std::weak_ptr<HBBackgroundTaskHost> weakTasks = tasks;
  auto endTask = [weakTasks, task] {
    // exchange returns the previous value, so if the backup and the expiry arrive together on two
    // threads, just one of them sees false and ends the task.
    if (task->ended.exchange(true)) return;
    if (auto host = weakTasks.lock()) host->endBackgroundTask(task->identifier);
  };
  // The task is begun before the work is queued, so the identifier is already stored when the
  // finished backup ends the task.
  task->identifier = tasks->beginBackgroundTask([endTask] {
    endTask();
    plat::logLine("Background task to backup WebSQL/LocalStorage expired.");
  });
  // endTask is captured by value and shares ownership of the Task, so it still works after this
  // method has returned.
  delegate->runInBackground([backup = plat::bindWeak(this, &HBLocalStorage::backup, nullptr), endTask] {
    backup();
    endTask();
  });
}

// One pair that needs copying is enough; an empty list gives false.
bool HBLocalStorage::shouldBackup() const {
  return std::any_of(backupInfo_.begin(), backupInfo_.end(), [](const auto& info) { return info->shouldBackup(); });
}

bool HBLocalStorage::shouldRestore() const {
  return std::any_of(backupInfo_.begin(), backupInfo_.end(), [](const auto& info) { return info->shouldRestore(); });
}
