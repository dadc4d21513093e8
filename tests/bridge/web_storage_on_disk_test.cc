// What pages store lives in the application's Library folder, where the
// web-storage backup looks for it: each case runs the host as its own
// process (the engine keeps one storage folder for a process's life), so a
// relaunch reads what the last launch left on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/HBLocalStorage.h"
#include "support/child_process.h"
#include "support/device_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWrite = R"(
localStorage.setItem('kept', 'across launches');
sessionStorage.setItem('session', 'this launch only');
var opening = indexedDB.open('store', 1);
opening.onupgradeneeded = function () { opening.result.createObjectStore('things'); };
opening.onerror = function () { window.hbResult = 'error ' + opening.error; window.hbDone = true; };
opening.onsuccess = function () {
  var writing = opening.result.transaction('things', 'readwrite');
  writing.objectStore('things').put('in the database', 'thing');
  writing.oncomplete = function () { window.hbResult = 'written'; window.hbDone = true; };
};
)";

// "<localStorage>|<sessionStorage>|<IndexedDB>", an empty part for nothing stored.
constexpr const char* kRead = R"(
var opening = indexedDB.open('store', 1);
opening.onupgradeneeded = function () { opening.result.createObjectStore('things'); };
opening.onerror = function () { window.hbResult = 'error ' + opening.error; window.hbDone = true; };
opening.onsuccess = function () {
  var reading = opening.result.transaction('things').objectStore('things').get('thing');
  reading.onsuccess = function () {
    window.hbResult = [localStorage.getItem('kept'), sessionStorage.getItem('session'), reading.result].join('|');
    window.hbDone = true;
  };
};
)";

constexpr const char* kReadLocal = "window.hbResult = localStorage.getItem('kept'); window.hbDone = true;";

class WebStorageOnDiskTest : public ::testing::Test {
 protected:
  // The database file with the journal files the engine may keep beside it.
  static void removeLiveDatabase(const HBBackupInfo& item) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(item.original().string() + suffix);
  }

  // The page's answer: the last line the host printed.
  std::string launchAndRun(const std::string& script) {
    const hbtest::ChildResult result =
        hbtest::runChild(BRIDGE_WEB_STORAGE_CHILD_PATH, {page_.string(), script},
                         {{"HB_DEVICE_DIR", device_.deviceFolder().string()},
                          {"HB_BUNDLE_DIR", device_.bundleFolder().string()}});
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.output;
    std::string output = result.output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output.substr(output.rfind('\n') + 1);
  }

  static bool holdsFiles(const fs::path& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file()) return true;
    }
    return false;
  }

  hbtest::TempDevice device_;
  fs::path page_ = device_.writeBundleFile("www/storage.html", "<p>storage</p>");
};

// Each launch is a process of its own (some seconds under the sanitizers):
// one sequence of launches covers what survives and what the backup does.
TEST_F(WebStorageOnDiskTest, PageStorageOutlivesTheProcessAndTheBackupActsOnTheEnginesFile) {
  ASSERT_EQ(launchAndRun(kWrite), "written");
  // Local storage where the backup's first item names it; IndexedDB below Library.
  const std::shared_ptr<HBBackupInfo> local = HBLocalStorage::createBackupInfoWithCloudBackup(false).at(0);
  EXPECT_TRUE(fs::is_regular_file(local->original())) << local->original();
  EXPECT_TRUE(holdsFiles(device_.sandbox().libraryDirectory() / "WebKit" / "IndexedDB"));

  // A relaunch finds what was stored, but not the last session's storage.
  EXPECT_EQ(launchAndRun(kRead), "across launches||in the database");

  // The backup copies the engine's own file...
  ASSERT_TRUE(local->shouldBackup());
  plat::Error error;
  ASSERT_TRUE(HBLocalStorage::copyFrom(local->original(), local->backup(), &error)) << error.localizedDescription();
  // ...so that when the live one is lost (the system may empty the caches
  // folder), the restored copy gives the page its storage back.
  removeLiveDatabase(*local);
  ASSERT_EQ(launchAndRun(kReadLocal), "null");
  removeLiveDatabase(*local);
  ASSERT_TRUE(local->shouldRestore());
  ASSERT_TRUE(HBLocalStorage::copyFrom(local->backup(), local->original(), &error)) << error.localizedDescription();
  EXPECT_EQ(launchAndRun(kReadLocal), "across launches");
}

}  // namespace
