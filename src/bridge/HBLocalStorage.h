#pragma once
// Keeps the web view's local storage and web databases where the "BackupWebStorage"
// setting wants them: repairs and moves them at start, copies them to a backup folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/HBPlugin.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/url/url.h"
#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat {
class WebViewDelegate;
}

inline constexpr const char* kHBLocalStorageErrorDomain = "kHBLocalStorageErrorDomain";

// One storage item: the live file or folder, the path of its copy, and its name in messages.
class HBBackupInfo {
 public:
  HBBackupInfo(std::filesystem::path original, std::filesystem::path backup, std::string label)
      : original_(std::move(original)), backup_(std::move(backup)), label_(std::move(label)) {}

  const std::filesystem::path& original() const { return original_; }
  void setOriginal(std::filesystem::path original) { original_ = std::move(original); }
  const std::filesystem::path& backup() const { return backup_; }
  void setBackup(std::filesystem::path backup) { backup_ = std::move(backup); }
  const std::string& label() const { return label_; }
  void setLabel(std::string label) { label_ = std::move(label); }

  // True when the first has a modification date and the second none, or the
  // first's date is later.
  static bool fileIsNewerThanFile(const std::filesystem::path& aPath, const std::filesystem::path& bPath);
  // False when the first is missing. Two folders: true as soon as one entry below
  // the first is newer than the entry at the same place below the second.
  // Anything else: fileIsNewerThanFile.
  static bool itemIsNewerThanItem(const std::filesystem::path& aPath, const std::filesystem::path& bPath);

  bool shouldBackup() const { return itemIsNewerThanItem(original_, backup_); }
  bool shouldRestore() const { return itemIsNewerThanItem(backup_, original_); }

 private:
  std::filesystem::path original_;
  std::filesystem::path backup_;
  std::string label_;
};

// The application's background-task service, as the backup on resigning active needs
// it. Until the platform's application object offers it, a stand-in that grants
// unlimited time on a device that multitasks is used; hosts and tests may set another.
class HBBackgroundTaskHost {
 public:
  using TaskIdentifier = int64_t;
  virtual ~HBBackgroundTaskHost() = default;
  virtual bool isMultitaskingSupported() const = 0;
  // The handler runs, on any thread, if the time granted runs out before the task ends.
  virtual TaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler) = 0;
  virtual void endBackgroundTask(TaskIdentifier identifier) = 0;
};

// The page can call "backup" and "restore". Copies go through a safe copy that never
// loses the destination: see copyFrom.
class HBLocalStorage : public HBPlugin {
 public:
  explicit HBLocalStorage(const std::shared_ptr<plat::WebView>& webView);
  ~HBLocalStorage() override;

  // The three storage items, in order: "localStorage database", "websql main
  // database", "websql databases". Nesting puts the names below "WebKit/LocalStorage";
  // renaming gives the backups names of their own.
  static std::vector<std::shared_ptr<HBBackupInfo>> createBackupInfoWithTargetDir(
      const std::filesystem::path& targetDir, const std::filesystem::path& backupDir, bool targetDirNests,
      bool backupDirNests, bool rename);
  // Live items in Library/Caches, copies in Documents/Backups, which is excluded
  // from the device backup unless `cloudBackup`.
  static std::vector<std::shared_ptr<HBBackupInfo>> createBackupInfoWithCloudBackup(bool cloudBackup);
  // Logs "Error excluding %@ from backup %@" and answers false on failure.
  static bool addSkipBackupAttributeToItemAtURL(const plat::Url& url, bool skip);
  // Copies `src` over `dest` (file or folder), keeping modification times. The
  // copy is made beside `dest` and swapped in only when complete, so a failure
  // leaves `dest` exactly as it was. A missing source is error 1 of
  // kHBLocalStorageErrorDomain, "<src> file does not exist.".
  static bool copyFrom(const std::filesystem::path& src, const std::filesystem::path& dest, plat::Error* error);

  // Run while the main web-view controller's view loads, before any page shows.
  static void fixupDatabaseLocationsWithBackupType(const std::string& backupType);
  // Points the stored web-storage locations back into the application's home
  // folder; true when the preferences file was changed.
  static bool verifyAndFixDatabaseLocations();
  static bool verifyAndFixDatabaseLocationsWithAppPlistDict(plat::Value& appPlistDict,
                                                            const std::filesystem::path& bundlePath);
  // Moves storage left behind by earlier layouts to where the setting keeps it,
  // on system 6.0 and later only. A backup is removed only once its contents
  // are safe in the live place.
  static void restoreLegacyDatabaseLocationsWithBackupType(const std::string& backupType);

  // Observes will-resign-active; builds the item list from the backup setting.
  void pluginInitialize() override;
  // Null command: called from inside, nothing is reported.
  void backup(const HBInvokedUrlCommand* command);
  void restore(const HBInvokedUrlCommand* command);
  void onResignActive();
  void onAppTerminate() override { onResignActive(); }
  void onReset() override { restore(nullptr); }
  bool shouldBackup() const;
  bool shouldRestore() const;

  const std::vector<std::shared_ptr<HBBackupInfo>>& backupInfo() const { return backupInfo_; }
  std::shared_ptr<plat::WebViewDelegate> webviewDelegate() const { return webviewDelegate_.lock(); }
  void setWebviewDelegate(std::weak_ptr<plat::WebViewDelegate> delegate) { webviewDelegate_ = std::move(delegate); }
  void setBackgroundTaskHost(std::shared_ptr<HBBackgroundTaskHost> host) { backgroundTasks_ = std::move(host); }

 private:
  std::vector<std::shared_ptr<HBBackupInfo>> backupInfo_;
  std::weak_ptr<plat::WebViewDelegate> webviewDelegate_;
  std::shared_ptr<HBBackgroundTaskHost> backgroundTasks_;
  // A backup on the background queue and a restore on the main thread copy the
  // same files in opposite directions: one at a time.
  std::mutex copyMutex_;
  plat::ObserverToken resignActiveObserver_;
};
