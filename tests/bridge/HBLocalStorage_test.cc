/*
 * Checks the copying of web storage between its live folder and the Backups folder, and the moves
 * and path repairs made at start-up. Files get chosen modification times, because an item is
 * copied only when its source is newer. The tests call the plugin directly, through invokeAction
 * or by posting notifications, then read back files, recorded results and the log. Background work
 * is held by the recording delegate until a test runs it. FileFaults makes chosen writes fail, to
 * show that a failed copy leaves both sides as they were.
 */
#include "bridge/HBLocalStorage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/HBCommandDelegate.h"
#include "bridge/HBPluginResult.h"
#include "platform/cloud/device_backup.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/files/file_faults.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/device/application_notifications.h"
#include "platform/ui/ui_device.h"
#include "platform/web/engine/web_engine.h"
#include "support/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using plat::Value;

// Modified `hoursAgo` hours before one fixed moment: larger is older, equal is the same time.
void writeFile(const fs::path& path, const std::string& contents, int hoursAgo) {
  // Static, so that all calls count back from the same instant. With a fresh now() on each call,
  // two files written with the same hoursAgo would differ slightly and one would count as newer.
  static const fs::file_time_type moment = fs::file_time_type::clock::now();
  fs::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the contents are
  // written out before the time is set below. In the other order the write would stamp the file
  // with the current time.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
  fs::last_write_time(path, moment - std::chrono::hours(hoursAgo));
}

// A missing file gives a marker text instead of failing here, so a comparison in a test reports it
// as an ordinary difference.
std::string readFile(const fs::path& path) {
  auto bytes = plat::files::contentsOfFile(path);
  if (!bytes) return "<missing>";
  return std::string(bytes->begin(), bytes->end());
}

struct SentResult {
  int status;
  Value message;
  std::optional<std::string> callbackId;
};

// Stands in for the bridge: results are kept in the order they were sent, and background blocks
// are stored without being run. The remaining overrides return fixed answers, apart from
// settings(), which hands out whatever the test has put into settingsValue.
class RecordingCommandDelegate : public HBCommandDelegate {
 public:
  std::optional<fs::path> pathForResource(const std::string&) const override { return std::nullopt; }
  std::shared_ptr<HBPlugin> getCommandInstance(const std::string&) override { return nullptr; }
  void sendPluginResult(const HBPluginResult& result, const std::optional<std::string>& callbackId) override {
    // Lets results arrive from more than one thread without damaging the vector.
    std::lock_guard<std::mutex> lock(mutex);
    sent.push_back({static_cast<int>(result.status()), result.message(), callbackId});
  }
  void evalJs(const std::string&) override {}
  void evalJs(const std::string&, bool) override {}
  // Kept for the test to run, standing in for the background queue.
  void runInBackground(std::function<void()> block) override { background.push_back(std::move(block)); }
  std::string userAgent() const override { return {}; }
  bool URLIsWhitelisted(const plat::Url&) const override { return true; }
  Value settings() const override { return settingsValue; }

  std::mutex mutex;
  std::vector<SentResult> sent;
  std::vector<std::function<void()>> background;
  Value settingsValue = Value::dictionary();
};

// Plays the system's part in background tasks. It keeps the latest expiration handler so that a
// test can call it, as the system would when the granted time runs out.
class RecordingBackgroundTasks : public HBBackgroundTaskHost {
 public:
  bool isMultitaskingSupported() const override { return multitasking; }
  TaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler) override {
    expiration = std::move(expirationHandler);
    // Incremented first, so identifiers run 1, 2, 3 and `begun` is both the last identifier and
    // the number of tasks started.
    return ++begun;
  }
  void endBackgroundTask(TaskIdentifier identifier) override { ended.push_back(identifier); }

  bool multitasking = true;
  int begun = 0;
  // Keeps repeats, so a task ended twice shows up as two entries.
  std::vector<TaskIdentifier> ended;
  std::function<void()> expiration;
};

HBInvokedUrlCommand command(const std::string& action, std::optional<std::string> callbackId = "HBLocalStorage1") {
  return HBInvokedUrlCommand({}, std::move(callbackId), "HBLocalStorage", action);
}

// Gives each test its own temporary device and sandbox. device_ is declared before sandbox_
// because members are built in declaration order and sandbox_ is taken from device_.
class HBLocalStorageTest : public ::testing::Test {
 protected:
  HBLocalStorageTest() : sandbox_(device_.sandbox()) {}
  // The injected faults are shared by all tests in the process. Resetting them here also covers a
  // test that leaves early through a failed ASSERT, which would otherwise make writes fail in the
  // next one.
  ~HBLocalStorageTest() override { plat::FileFaults::reset(); }

  // The setting and the delegate have to be in place before pluginInitialize, which acts on
  // "backupwebstorage".
  std::shared_ptr<HBLocalStorage> makePlugin(const char* setting) {
    delegate_->settingsValue = Value::dictionary({{"backupwebstorage", setting}});
    auto plugin = std::make_shared<HBLocalStorage>(nullptr);
    plugin->setCommandDelegate(delegate_);
    plugin->pluginInitialize();
    return plugin;
  }

  // The backup and restore tests keep the live files here under each setting; only the start-up
  // moves for "cloud" treat webkit() as the live place.
  fs::path caches() const { return sandbox_.cachesDirectory(); }
  fs::path library() const { return sandbox_.libraryDirectory(); }
  fs::path backups() const { return sandbox_.documentsDirectory() / "Backups"; }
  fs::path webkit() const { return library() / "WebKit/LocalStorage"; }

  hbtest::TempDevice device_;
  plat::Sandbox sandbox_;
  std::shared_ptr<RecordingCommandDelegate> delegate_ = std::make_shared<RecordingCommandDelegate>();
};

// The two nesting flags each add WebKit/LocalStorage to one side only, and renaming touches the
// backup names only. With the target nested and no renaming, T/WebKit/LocalStorage/Databases.db is
// paired with B/Databases.db.
TEST(HBLocalStorageItems, TargetAndBackupNamesFollowNestingAndRenaming) {
  struct Case {
    bool targetNests;
    bool backupNests;
    bool rename;
    std::vector<std::string> originals;
    std::vector<std::string> backups;
  };
  const Case cases[] = {
      {false, false, true, {"T/file__0.localstorage", "T/Databases.db", "T/file__0"},
       {"B/localstorage.appdata.db", "B/websqlmain.appdata.db", "B/websqldbs.appdata.db"}},
      {true, false, false,
       {"T/WebKit/LocalStorage/file__0.localstorage", "T/WebKit/LocalStorage/Databases.db", "T/WebKit/LocalStorage/file__0"},
       {"B/file__0.localstorage", "B/Databases.db", "B/file__0"}},
      {false, true, false, {"T/file__0.localstorage", "T/Databases.db", "T/file__0"},
       {"B/WebKit/LocalStorage/file__0.localstorage", "B/WebKit/LocalStorage/Databases.db", "B/WebKit/LocalStorage/file__0"}},
  };
  for (const Case& c : cases) {
    auto items = HBLocalStorage::createBackupInfoWithTargetDir("T", "B", c.targetNests, c.backupNests, c.rename);
    ASSERT_EQ(items.size(), 3u);
    // The order is part of the contract: the tests below count on local storage being copied first
    // and on results arriving in this order.
    const char* labels[] = {"localStorage database", "websql main database", "websql databases"};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(items[i]->label(), labels[i]);
      EXPECT_EQ(items[i]->original(), fs::path(c.originals[i]));
      EXPECT_EQ(items[i]->backup(), fs::path(c.backups[i]));
    }
  }
}

TEST_F(HBLocalStorageTest, CloudSettingDecidesWhetherTheBackupFolderIsInTheDeviceBackup) {
  auto local = HBLocalStorage::createBackupInfoWithCloudBackup(false);
  EXPECT_EQ(plat::backup::isExcludedFromBackup(backups()), true);
  ASSERT_EQ(local.size(), 3u);
  EXPECT_EQ(local[0]->original(), caches() / "file__0.localstorage");
  EXPECT_EQ(local[0]->backup(), backups() / "localstorage.appdata.db");

  // The call before has already excluded this folder, so the mark must be actively cleared here,
  // not merely left unset.
  HBLocalStorage::createBackupInfoWithCloudBackup(true);
  EXPECT_EQ(plat::backup::isExcludedFromBackup(backups()), false);

  // The plugin reads the setting: anything but "cloud" keeps the backups out.
  makePlugin("cloud");
  EXPECT_EQ(plat::backup::isExcludedFromBackup(backups()), false);
  makePlugin("local");
  EXPECT_EQ(plat::backup::isExcludedFromBackup(backups()), true);
}

// The log line names the item by its last path component, not by its full path, and the failure
// reaches the caller as false.
TEST_F(HBLocalStorageTest, SkipBackupAttributeFailureIsLogged) {
  plat::LogCapture log;
  EXPECT_FALSE(HBLocalStorage::addSkipBackupAttributeToItemAtURL(plat::Url::fileUrl(caches() / "missing.db"), true));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("Error excluding missing.db from backup Error Domain=NSCocoaErrorDomain", 0), 0u)
      << log.lines()[0];
}

TEST_F(HBLocalStorageTest, FileIsNewerByModificationDate) {
  const fs::path older = caches() / "older";
  const fs::path newer = caches() / "newer";
  const fs::path missing = caches() / "missing";
  writeFile(older, "o", 2);
  writeFile(newer, "n", 1);
  EXPECT_TRUE(HBBackupInfo::fileIsNewerThanFile(newer, older));
  EXPECT_FALSE(HBBackupInfo::fileIsNewerThanFile(older, newer));
  // The comparison is strict: equal times mean "not newer". This is what keeps an item that was
  // just copied from being copied again or restored straight back.
  EXPECT_FALSE(HBBackupInfo::fileIsNewerThanFile(newer, newer));
  // A missing file counts as older than one that exists. It is never newer itself, not even
  // against another missing file, so an absent source never triggers a copy.
  EXPECT_TRUE(HBBackupInfo::fileIsNewerThanFile(older, missing));
  EXPECT_FALSE(HBBackupInfo::fileIsNewerThanFile(missing, older));
  EXPECT_FALSE(HBBackupInfo::fileIsNewerThanFile(missing, missing));
  EXPECT_FALSE(HBBackupInfo::itemIsNewerThanItem(missing, older));
}

TEST_F(HBLocalStorageTest, FolderIsNewerWhenAnyFileInsideIsNewer) {
  const fs::path live = caches() / "file__0";
  const fs::path copy = backups() / "websqldbs.appdata.db";
  writeFile(live / "a.db", "a", 3);
  writeFile(live / "nested/b.db", "b", 3);
  writeFile(copy / "a.db", "a", 3);
  writeFile(copy / "nested/b.db", "b", 3);
  // Creating files stamps the nested folders with the current time. They are made equal here so
  // that only the files' times can decide the comparison.
  fs::last_write_time(live / "nested", fs::last_write_time(copy / "nested"));
  EXPECT_FALSE(HBBackupInfo::itemIsNewerThanItem(live, copy));

  // Only a file one level down changes, from three hours old to one, so the comparison has to
  // descend into subfolders.
  writeFile(live / "nested/b.db", "b2", 1);
  EXPECT_TRUE(HBBackupInfo::itemIsNewerThanItem(live, copy));
  EXPECT_FALSE(HBBackupInfo::itemIsNewerThanItem(copy, live));
  // A folder against no copy at all counts as newer.
  EXPECT_TRUE(HBBackupInfo::itemIsNewerThanItem(live, backups() / "nothing"));
}

TEST_F(HBLocalStorageTest, FirstLaunchWithoutStorageCopiesAndReportsNothing) {
  auto plugin = makePlugin("local");
  plat::LogCapture log;
  // With nothing on either side neither direction is due. Both actions must then stay silent: an
  // absent item is the normal state of a first launch, not an error to report.
  EXPECT_FALSE(plugin->shouldBackup());
  EXPECT_FALSE(plugin->shouldRestore());
  plugin->invokeAction("backup", command("backup"));
  plugin->invokeAction("restore", command("restore"));
  EXPECT_TRUE(delegate_->sent.empty());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(fs::exists(backups() / "localstorage.appdata.db"));
}

TEST_F(HBLocalStorageTest, BackupCopiesNewerItemsKeepingTheirTimesAndReportsEach) {
  auto plugin = makePlugin("local");
  // Of the three items only the first and the last exist. The missing main database is passed over
  // without a result, which is why two results are expected below.
  writeFile(caches() / "file__0.localstorage", "local storage", 1);
  writeFile(caches() / "file__0/db1.db", "web sql", 1);
  plat::LogCapture log;
  EXPECT_TRUE(plugin->shouldBackup());
  ASSERT_TRUE(plugin->invokeAction("backup", command("backup")));

  EXPECT_EQ(readFile(backups() / "localstorage.appdata.db"), "local storage");
  EXPECT_EQ(readFile(backups() / "websqldbs.appdata.db/db1.db"), "web sql");
  // The copy takes over the time of its source. Stamped with the moment of copying, it would look
  // newer than the live file and the next restore would write it back.
  EXPECT_EQ(fs::last_write_time(backups() / "localstorage.appdata.db"),
            fs::last_write_time(caches() / "file__0.localstorage"));
  ASSERT_EQ(delegate_->sent.size(), 2u);
  EXPECT_EQ(delegate_->sent[0].status, HBPluginResultStatusOK);
  EXPECT_EQ(delegate_->sent[0].message, Value("Backed up: localStorage database"));
  EXPECT_EQ(delegate_->sent[0].callbackId, "HBLocalStorage1");
  EXPECT_EQ(delegate_->sent[1].message, Value("Backed up: websql databases"));
  EXPECT_TRUE(log.contains("Backed up: localStorage database"));

  // Times were kept, so nothing is newer now and nothing is copied again.
  EXPECT_FALSE(plugin->shouldBackup());
  EXPECT_FALSE(plugin->shouldRestore());
  plugin->backup(nullptr);
  EXPECT_EQ(delegate_->sent.size(), 2u);
}

TEST_F(HBLocalStorageTest, FailedBackupKeepsTheOldCopyAndTheNextItemStillRuns) {
  auto plugin = makePlugin("local");
  writeFile(backups() / "localstorage.appdata.db", "yesterday", 5);
  writeFile(caches() / "file__0.localstorage", "today", 1);
  writeFile(caches() / "Databases.db", "main", 1);
  // Items are copied in a fixed order, so the first write belongs to the local storage item. Only
  // that one write fails; the second item goes through.
  plat::FileFaults::failNthWrite(1);

  const HBInvokedUrlCommand backupCommand = command("backup");
  plugin->backup(&backupCommand);

  ASSERT_EQ(delegate_->sent.size(), 2u);
  EXPECT_EQ(delegate_->sent[0].status, HBPluginResultStatusError);
  const std::string failure = delegate_->sent[0].message.asString();
  EXPECT_EQ(failure.rfind("Error in HBLocalStorage (localStorage database) backup: ", 0), 0u) << failure;
  EXPECT_EQ(delegate_->sent[1].status, HBPluginResultStatusOK);
  EXPECT_EQ(delegate_->sent[1].message, Value("Backed up: websql main database"));
  // Nothing lost: the old copy and the live file are both as they were.
  EXPECT_EQ(readFile(backups() / "localstorage.appdata.db"), "yesterday");
  EXPECT_EQ(readFile(caches() / "file__0.localstorage"), "today");
  EXPECT_EQ(readFile(backups() / "websqlmain.appdata.db"), "main");
  // The listing has to match exactly, so a partly written temporary file left behind by the failed
  // copy would show up here.
  EXPECT_EQ(*plat::files::contentsOfDirectory(backups()),
            (std::vector<std::string>{"localstorage.appdata.db", "websqlmain.appdata.db"}));

  // The failed item is retried by the next backup.
  plugin->backup(nullptr);
  // The fault was used up by the first attempt, so no reset is needed before this one.
  EXPECT_EQ(readFile(backups() / "localstorage.appdata.db"), "today");
}

TEST_F(HBLocalStorageTest, FailedCopiesLoseNothingUnderEverySetting) {
  for (const char* setting : {"cloud", "local", "none"}) {
    SCOPED_TRACE(setting);
    // Each round starts from empty folders and an empty result list; otherwise the "good copy"
    // restored in one round would still be there in the next. The folders are removed before
    // makePlugin, which sets the backup mark on the Backups folder.
    fs::remove_all(caches());
    fs::remove_all(backups());
    delegate_->sent.clear();
    auto plugin = makePlugin(setting);

    // Backup: the live file is newer, the copy fails half-written.
    writeFile(caches() / "file__0.localstorage", "live", 1);
    writeFile(backups() / "localstorage.appdata.db", "old copy", 5);
    plat::FileFaults::failNthWrite(1);
    const HBInvokedUrlCommand backupCommand = command("backup");
    plugin->backup(&backupCommand);
    plat::FileFaults::reset();
    ASSERT_EQ(delegate_->sent.size(), 1u);
    EXPECT_EQ(delegate_->sent[0].status, HBPluginResultStatusError);
    EXPECT_EQ(readFile(caches() / "file__0.localstorage"), "live");
    EXPECT_EQ(readFile(backups() / "localstorage.appdata.db"), "old copy");
    EXPECT_EQ(*plat::files::contentsOfDirectory(backups()), std::vector<std::string>{"localstorage.appdata.db"});

    // Restore: the copy is newer, writing it back fails.
    writeFile(backups() / "localstorage.appdata.db", "good copy", 0);
    plat::FileFaults::failNthWrite(1);
    const HBInvokedUrlCommand restoreCommand = command("restore");
    plugin->restore(&restoreCommand);
    plat::FileFaults::reset();
    // The list is not cleared between the two halves of a round, so this count includes the failed
    // backup.
    ASSERT_EQ(delegate_->sent.size(), 2u);
    EXPECT_EQ(delegate_->sent[1].status, HBPluginResultStatusError);
    EXPECT_EQ(readFile(caches() / "file__0.localstorage"), "live");
    EXPECT_EQ(readFile(backups() / "localstorage.appdata.db"), "good copy");

    // Once the disk behaves, the restore goes through.
    plugin->restore(&restoreCommand);
    EXPECT_EQ(readFile(caches() / "file__0.localstorage"), "good copy");
  }
}

TEST_F(HBLocalStorageTest, FailedFolderBackupLeavesTheWholeOldFolder) {
  auto plugin = makePlugin("local");
  writeFile(backups() / "websqldbs.appdata.db/a.db", "old a", 5);
  writeFile(backups() / "websqldbs.appdata.db/b.db", "old b", 5);
  writeFile(caches() / "file__0/a.db", "new a", 1);
  writeFile(caches() / "file__0/b.db", "new b", 1);
  plat::FileFaults::failNthWrite(2);  // the second file of the folder
  plugin->backup(nullptr);
  // One file had already been copied when the second write failed, yet both old files must remain.
  // The folder therefore has to be replaced as a whole once the new copy is complete, not file by
  // file.
  EXPECT_EQ(readFile(backups() / "websqldbs.appdata.db/a.db"), "old a");
  EXPECT_EQ(readFile(backups() / "websqldbs.appdata.db/b.db"), "old b");
}

TEST_F(HBLocalStorageTest, RestoreBringsNewerBackupsBackAndRunsOnReset) {
  auto plugin = makePlugin("local");
  // The damaged file is five hours old and the backup one hour. Restore goes by time alone and
  // does not look at the contents.
  writeFile(caches() / "file__0.localstorage", "damaged", 5);
  writeFile(backups() / "localstorage.appdata.db", "good", 1);
  plat::LogCapture log;
  plugin->invokeAction("restore", command("restore"));
  EXPECT_EQ(readFile(caches() / "file__0.localstorage"), "good");
  ASSERT_EQ(delegate_->sent.size(), 1u);
  EXPECT_EQ(delegate_->sent[0].message, Value("Restored: localStorage database"));
  EXPECT_TRUE(log.contains("Restored: localStorage database"));

  // On a page reset there is no command: the result goes without a callback id.
  writeFile(backups() / "websqlmain.appdata.db", "main", 1);
  plugin->onReset();
  EXPECT_EQ(readFile(caches() / "Databases.db"), "main");
  // One more result, not two: the restored local storage file kept the time of its backup, so the
  // reset finds only the main database due.
  ASSERT_EQ(delegate_->sent.size(), 2u);
  EXPECT_EQ(delegate_->sent[1].callbackId, std::nullopt);
}

TEST_F(HBLocalStorageTest, FailedRestoreLeavesTheLiveFile) {
  auto plugin = makePlugin("local");
  writeFile(caches() / "file__0.localstorage", "live", 5);
  writeFile(backups() / "localstorage.appdata.db", "backup", 1);
  // Unlike failNthWrite, this lasts until reset, so a second attempt inside the same restore would
  // fail as well.
  plat::FileFaults::failEveryWrite();
  const HBInvokedUrlCommand restoreCommand = command("restore");
  plugin->restore(&restoreCommand);
  plat::FileFaults::reset();
  ASSERT_EQ(delegate_->sent.size(), 1u);
  EXPECT_EQ(delegate_->sent[0].status, HBPluginResultStatusError);
  EXPECT_EQ(delegate_->sent[0].message.asString().rfind("Error in HBLocalStorage (localStorage database) restore: ", 0),
            0u);
  EXPECT_EQ(readFile(caches() / "file__0.localstorage"), "live");
  EXPECT_EQ(readFile(backups() / "localstorage.appdata.db"), "backup");
}

TEST_F(HBLocalStorageTest, ADatabasesJournalTravelsWithItAndNoOtherJournalIsLeftBesideIt) {
  auto plugin = makePlugin("local");
  const fs::path live = caches() / "file__0.localstorage";
  const fs::path backup = backups() / "localstorage.appdata.db";
  // SQLite keeps its write-ahead log beside the database under the full file name plus "-wal", so
  // "localstorage.appdata.db" goes with "localstorage.appdata.db-wal". The suffix is appended to
  // the whole name; it does not replace the extension.
  const auto journal = [](const fs::path& database) { return fs::path(database.string() + "-wal"); };

  // The latest writes are in the journal alone: the file itself is older
  // than the backup, the database is not.
  writeFile(backup, "old", 3);
  writeFile(journal(backup), "old changes", 3);
  writeFile(live, "base", 5);
  writeFile(journal(live), "latest changes", 1);
  // By the main files alone the backup would win, at three hours against five. The live journal is
  // only one hour old, so a database must be dated together with its journal.
  EXPECT_TRUE(plugin->shouldBackup());

  // A failed copy leaves the old pair as it was.
  plat::FileFaults::failEveryWrite();
  plugin->backup(nullptr);
  plat::FileFaults::reset();
  EXPECT_EQ(readFile(backup), "old");
  EXPECT_EQ(readFile(journal(backup)), "old changes");

  plugin->backup(nullptr);
  // The backup file is replaced by one with an older time, because file and journal are only
  // meaningful as a pair: the latest changes apply to "base", not to "old".
  EXPECT_EQ(readFile(backup), "base");
  EXPECT_EQ(readFile(journal(backup)), "latest changes");
  // Both halves of the pair kept their times, so neither direction is due afterwards.
  EXPECT_FALSE(plugin->shouldBackup());
  EXPECT_FALSE(plugin->shouldRestore());

  // A backup without a journal takes the live journal away with the file it
  // belonged to: applied to the restored file, it would ruin it.
  fs::remove(journal(backup));
  // At zero hours the backup is newer than both the live file and its journal, each two hours old,
  // so the restore is due.
  writeFile(backup, "good", 0);
  writeFile(live, "damaged", 2);
  writeFile(journal(live), "changes to the damaged file", 2);
  plugin->restore(nullptr);
  EXPECT_EQ(readFile(live), "good");
  EXPECT_FALSE(fs::exists(journal(live)));
}

TEST_F(HBLocalStorageTest, SafeCopyReportsAMissingSourceAndCreatesFolders) {
  plat::Error error;
  const fs::path missing = caches() / "none.db";
  // A missing source is reported through the error argument, under this plugin's own domain and
  // with the full path in the text.
  EXPECT_FALSE(HBLocalStorage::copyFrom(missing, backups() / "x", &error));
  EXPECT_EQ(error.domain, kHBLocalStorageErrorDomain);
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.localizedDescription(), missing.string() + " file does not exist.");

  writeFile(caches() / "a.db", "a", 1);
  // Neither "deep" nor "er" exists yet; the copy creates the missing parent folders of its
  // destination.
  EXPECT_TRUE(HBLocalStorage::copyFrom(caches() / "a.db", library() / "deep/er/a.db", &error));
  EXPECT_EQ(readFile(library() / "deep/er/a.db"), "a");
}

TEST_F(HBLocalStorageTest, ResignActiveBacksUpAtOnceWhenTheApplicationExitsOnSuspend) {
  // An application with this key is terminated instead of being suspended, so there would be no
  // time left for a task in the background.
  device_.setInfoDictionary({{"CFBundleIdentifier", hbtest::TempDevice::kBundleIdentifier},
                             {"UIApplicationExitsOnSuspend", true}});
  auto plugin = makePlugin("local");
  auto tasks = std::make_shared<RecordingBackgroundTasks>();
  plugin->setBackgroundTaskHost(tasks);
  writeFile(caches() / "file__0.localstorage", "data", 1);

  plat::NotificationCenter::defaultCenter().post(plat::UIApplicationWillResignActiveNotification);
  // The copy must exist as soon as post returns. The two checks after it make sure that neither
  // the queue nor a background task was used on the way.
  EXPECT_EQ(readFile(backups() / "localstorage.appdata.db"), "data");
  EXPECT_TRUE(delegate_->background.empty());
  EXPECT_EQ(tasks->begun, 0);
}

TEST_F(HBLocalStorageTest, ResignActiveBacksUpInABackgroundTask) {
  auto plugin = makePlugin("local");
  auto tasks = std::make_shared<RecordingBackgroundTasks>();
  plugin->setBackgroundTaskHost(tasks);
  writeFile(caches() / "file__0.localstorage", "data", 1);

  // The test does not call the plugin itself: making the plugin has subscribed it to the
  // notification.
  plat::NotificationCenter::defaultCenter().post(plat::UIApplicationWillResignActiveNotification);
  EXPECT_EQ(tasks->begun, 1);
  ASSERT_EQ(delegate_->background.size(), 1u);
  EXPECT_FALSE(fs::exists(backups() / "localstorage.appdata.db"));  // not yet: it runs in the background

  // Runs the stored block as the queue would. It makes the copy and then ends the task it was
  // started under, identifier 1.
  delegate_->background[0]();
  EXPECT_EQ(readFile(backups() / "localstorage.appdata.db"), "data");
  EXPECT_EQ(tasks->ended, std::vector<HBBackgroundTaskHost::TaskIdentifier>{1});
  EXPECT_TRUE(delegate_->sent.empty());  // nobody asked: nothing reported

  // Terminating goes the same way.
  plat::NotificationCenter::defaultCenter().post(plat::UIApplicationWillTerminateNotification);
  // Nothing is newer any more, yet a second task is begun all the same. Its block is not run here.
  EXPECT_EQ(tasks->begun, 2);
}

TEST_F(HBLocalStorageTest, ExpiredOrOrphanedBackgroundTaskIsEndedOnce) {
  auto plugin = makePlugin("local");
  auto tasks = std::make_shared<RecordingBackgroundTasks>();
  plugin->setBackgroundTaskHost(tasks);
  writeFile(caches() / "file__0.localstorage", "data", 1);
  plugin->onResignActive();
  ASSERT_EQ(delegate_->background.size(), 1u);

  plat::LogCapture log;
  // Plays the system running out of patience before the queued block got its turn. The handler has
  // to log and end the task itself, since the block may come too late.
  tasks->expiration();
  EXPECT_TRUE(log.contains("Background task to backup WebSQL/LocalStorage expired."));
  EXPECT_EQ(tasks->ended.size(), 1u);

  // The plugin is gone before its backup runs: nothing is copied and the task is not ended twice.
  plugin.reset();
  delegate_->background[0]();
  EXPECT_FALSE(fs::exists(backups() / "localstorage.appdata.db"));
  EXPECT_EQ(tasks->ended.size(), 1u);
}

TEST_F(HBLocalStorageTest, WithoutMultitaskingResignActiveDoesNothing) {
  auto plugin = makePlugin("local");
  auto tasks = std::make_shared<RecordingBackgroundTasks>();
  // Without multitasking nothing is queued, and the copy is not made at once either; that is kept
  // for applications that exit on suspend.
  tasks->multitasking = false;
  plugin->setBackgroundTaskHost(tasks);
  writeFile(caches() / "file__0.localstorage", "data", 1);
  plugin->onResignActive();
  EXPECT_EQ(tasks->begun, 0);
  EXPECT_TRUE(delegate_->background.empty());
  EXPECT_FALSE(fs::exists(backups() / "localstorage.appdata.db"));
}

TEST_F(HBLocalStorageTest, LegacyMovesForCloudGoIntoTheLibrary) {
  writeFile(backups() / "localstorage.appdata.db", "from backups", 1);
  // Five hours old against two for the file already in the library, so this copy is dropped and
  // not moved. The local storage item exists only in Backups and is therefore moved.
  writeFile(caches() / "Databases.db", "stale caches copy", 5);
  writeFile(webkit() / "Databases.db", "live main", 2);
  plat::LogCapture log;
  HBLocalStorage::restoreLegacyDatabaseLocationsWithBackupType("cloud");

  EXPECT_EQ(readFile(webkit() / "file__0.localstorage"), "from backups");
  EXPECT_EQ(readFile(webkit() / "Databases.db"), "live main");
  EXPECT_FALSE(fs::exists(backups() / "localstorage.appdata.db"));
  EXPECT_FALSE(fs::exists(caches() / "Databases.db"));
  // A move logs two lines, the copy and then the removal of the old file; a stale file logs the
  // removal alone. The items come in their fixed order, local storage first.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "Restoring old webstorage backup. From: '" + (backups() / "localstorage.appdata.db").string() +
                    "' To: '" + (webkit() / "file__0.localstorage").string() + "'.",
                "Removing old webstorage backup: '" + (backups() / "localstorage.appdata.db").string() + "'.",
                "Removing old webstorage backup: '" + (caches() / "Databases.db").string() + "'.",
            }));
  // The move also stores this preference: true for "cloud", false for any other setting, as the
  // test of the caches moves shows.
  EXPECT_TRUE(plat::UserDefaults::standardUserDefaults()->boolForKey("WebKitStoreWebDataForBackup"));
}

// What a page stored at the last launch is where the engine reads it at the
// next: the start-up move and the engine's storage folder follow one setting.
TEST_F(HBLocalStorageTest, TheEngineReadsLocalStorageWhereTheStartUpMoveLeftIt) {
  const struct {
    const char* setting;
    bool storedInCaches;  // where the engine of the last launch wrote it
  } cases[] = {
      {"cloud", true},   // written before the setting was first stored
      {"cloud", false},  // written under the setting
      {"local", true},
      {"local", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.setting) + (row.storedInCaches ? ", stored in the caches" : ", stored in WebKit"));
    // Both folders are emptied for each row, since a file left in the right place by the row
    // before would let this one pass without any move.
    fs::remove_all(caches());
    fs::remove_all(webkit());
    writeFile((row.storedInCaches ? caches() : webkit()) / "file__0.localstorage", "todos of the last launch", 1);
    HBLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(row.setting);

    // Asked only after the move, because the move stores the setting that the engine's folder
    // follows. For "cloud" with the file in the caches, the file has to travel; with the file
    // already in WebKit, it has to stay.
    const fs::path engineFolder = plat::web::WebEngineStorage::forCurrentApplication().localStorageDirectory;
    EXPECT_EQ(readFile(engineFolder / "file__0.localstorage"), "todos of the last launch");
  }
}

TEST_F(HBLocalStorageTest, LegacyMovesForLocalAndNoneGoIntoTheCaches) {
  // "anything else" stands for an unknown setting, which is treated like "local": only "cloud"
  // leads to the library.
  for (const char* setting : {"local", "none", "anything else"}) {
    SCOPED_TRACE(setting);
    writeFile(webkit() / "file__0.localstorage", "newer in webkit", 1);
    writeFile(caches() / "file__0.localstorage", "older in caches", 5);
    writeFile(webkit() / "Databases.db", "older in webkit", 5);
    writeFile(caches() / "Databases.db", "newer in caches", 1);
    plat::LogCapture log;
    HBLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(setting);

    EXPECT_EQ(readFile(caches() / "file__0.localstorage"), "newer in webkit");
    EXPECT_EQ(readFile(caches() / "Databases.db"), "newer in caches");  // removed without copying
    EXPECT_FALSE(fs::exists(webkit() / "file__0.localstorage"));
    EXPECT_FALSE(fs::exists(webkit() / "Databases.db"));
    // Both old files are removed but only one is copied: local storage is one hour old in WebKit
    // against five in the caches, while for the main database the times are the other way round.
    EXPECT_EQ(log.count("Restoring old webstorage backup."), 1u);
    EXPECT_EQ(log.count("Removing old webstorage backup:"), 2u);
    EXPECT_FALSE(plat::UserDefaults::standardUserDefaults()->boolForKey("WebKitStoreWebDataForBackup"));
  }
}

// Earlier systems kept web storage where the older layouts put it: nothing is moved there.
TEST_F(HBLocalStorageTest, LegacyStorageIsMovedOnlyFromSystemSixOn) {
  // The device object is shared by the whole process, so its version has to be put back after each
  // change or later tests would see an old system.
  plat::UIDevice& device = plat::UIDevice::currentDevice();
  const std::string previousVersion = device.systemVersion();
  for (const char* setting : {"cloud", "local"}) {
    SCOPED_TRACE(setting);
    writeFile(backups() / "localstorage.appdata.db", "in backups", 1);
    writeFile(webkit() / "Databases.db", "in webkit", 1);
    // A text is stored where the move would write a boolean, so a write of either true or false
    // would be noticed below.
    plat::UserDefaults::standardUserDefaults()->setObject(Value(std::string("kept")), "WebKitStoreWebDataForBackup");
    device.setSystemVersion("5.1.1");
    plat::LogCapture log;
    HBLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(setting);
    device.setSystemVersion(previousVersion);

    EXPECT_EQ(readFile(backups() / "localstorage.appdata.db"), "in backups");
    EXPECT_EQ(readFile(webkit() / "Databases.db"), "in webkit");
    EXPECT_FALSE(fs::exists(webkit() / "file__0.localstorage"));
    EXPECT_FALSE(fs::exists(caches() / "Databases.db"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->objectForKey("WebKitStoreWebDataForBackup"),
              Value(std::string("kept")));
  }
  // Version 6.0 itself is already included. The files left untouched by the loop are still in
  // their old places, so this call has something to move.
  device.setSystemVersion("6.0");
  HBLocalStorage::restoreLegacyDatabaseLocationsWithBackupType("cloud");
  device.setSystemVersion(previousVersion);
  EXPECT_EQ(readFile(webkit() / "file__0.localstorage"), "in backups");
}

TEST_F(HBLocalStorageTest, FailedLegacyMoveKeepsTheOldBackup) {
  for (const char* setting : {"cloud", "local", "none"}) {
    SCOPED_TRACE(setting);
    const bool cloud = std::string(setting) == "cloud";
    // The pair of places depends on the setting: from Backups to WebKit for "cloud", from WebKit
    // to the caches for the others.
    const fs::path old = cloud ? backups() / "localstorage.appdata.db" : webkit() / "file__0.localstorage";
    const fs::path live = cloud ? webkit() / "file__0.localstorage" : caches() / "file__0.localstorage";
    writeFile(old, "only good copy", 1);
    writeFile(live, "older live copy", 5);
    plat::FileFaults::failEveryWrite();
    plat::LogCapture log;
    HBLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(setting);
    plat::FileFaults::reset();

    EXPECT_EQ(readFile(old), "only good copy");
    EXPECT_EQ(readFile(live), "older live copy");
    // The old file may be removed only after its copy has succeeded; here it holds the only good
    // data, so the log must speak of keeping it.
    EXPECT_TRUE(log.contains("Keeping old webstorage backup: '" + old.string() + "'"));
    EXPECT_FALSE(log.contains("Removing old webstorage backup: '" + old.string() + "'."));

    // The next start completes the move.
    HBLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(setting);
    EXPECT_EQ(readFile(live), "only good copy");
    EXPECT_FALSE(fs::exists(old));
    // After the "cloud" round the live file lies exactly where the next round puts its old copy,
    // so it is cleared to keep the rounds apart.
    fs::remove_all(live);
  }
}

TEST_F(HBLocalStorageTest, StoredLocationsOutsideTheHomeFolderAreRepaired) {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  const fs::path home = sandbox_.root();
  defaults->setObject("/elsewhere/Library/Caches", "WebKitLocalStorageDatabasePathPreferenceKey");
  // Shares the home folder's name as a prefix, but lies beside it.
  defaults->setObject(home.string() + "-old/Library/WebKit", "WebDatabaseDirectory");
  defaults->setObject("kept", "Other");
  caches();  // the caches folder exists

  plat::LogCapture log;
  EXPECT_TRUE(HBLocalStorage::verifyAndFixDatabaseLocations());
  // One line covers the whole run, although two keys were repaired.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Fix applied for database locations?: YES"});
  EXPECT_EQ(defaults->stringForKey("WebKitLocalStorageDatabasePathPreferenceKey"), (home / "Library/Caches").string());
  EXPECT_EQ(defaults->stringForKey("WebDatabaseDirectory"), (home / "Library/Caches").string());
  EXPECT_EQ(defaults->stringForKey("Other"), "kept");

  // Now inside the home folder: left alone, nothing logged.
  log.clear();
  // The repaired paths pass the check themselves, so a second run has nothing to do and the repair
  // does not repeat at each start.
  EXPECT_FALSE(HBLocalStorage::verifyAndFixDatabaseLocations());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(HBLocalStorageTest, PreferencesWithoutStoredLocationsAreLeftUntouched) {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setObject("value", "Unrelated");
  const fs::path file = defaults->preferencesFile();
  // Saving equal contents again would escape a comparison of values, but it would move the file's
  // time.
  const auto before = fs::last_write_time(file);
  plat::LogCapture log;
  EXPECT_FALSE(HBLocalStorage::verifyAndFixDatabaseLocations());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(fs::last_write_time(file), before);
}

TEST(HBLocalStorageLocations, RepairFallsBackToTheWebKitFolderWithoutCaches) {
  // The number 7 is not a path and is repaired like a path outside the home folder. No folder
  // exists under this home, so the repair takes Library/WebKit instead of Library/Caches.
  Value dictionary = Value::dictionary({{"WebDatabaseDirectory", 7}, {"Other", "x"}});
  EXPECT_TRUE(HBLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(dictionary, "/nonexistent/home"));
  EXPECT_EQ(dictionary["WebDatabaseDirectory"], Value("/nonexistent/home/Library/WebKit"));
  // Only keys that are present are repaired; a missing one is not added.
  EXPECT_FALSE(dictionary.contains("WebKitLocalStorageDatabasePathPreferenceKey"));

  Value inside = Value::dictionary({{"WebDatabaseDirectory", "/nonexistent/home/Library/WebKit"}});
  // The trailing slash on the home folder must not matter: the stored path still counts as lying
  // inside it.
  EXPECT_FALSE(HBLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(inside, "/nonexistent/home/"));
}

TEST_F(HBLocalStorageTest, FixupRepairsLocationsThenMovesLegacyStorage) {
  plat::UserDefaults::standardUserDefaults()->setObject("/elsewhere", "WebDatabaseDirectory");
  writeFile(webkit() / "Databases.db", "legacy", 1);
  plat::LogCapture log;
  HBLocalStorage::fixupDatabaseLocationsWithBackupType("local");
  // The move adds lines of its own after the first, so only a minimum is required. The first line
  // shows that the repair ran before the move.
  ASSERT_GE(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "Fix applied for database locations?: YES");
  EXPECT_EQ(readFile(caches() / "Databases.db"), "legacy");
}

}  // namespace
