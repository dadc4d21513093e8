/*
 * Tests the key-value store and the mark that keeps a file or folder out of backups. The store
 * tests cover installing a process-wide default, typed reads, and changes from outside that reach
 * observers through the default NotificationCenter. The backup tests work on real items in a
 * temporary folder, where the mark is set, read and cleared.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/cloud/device_backup.h"
#include "platform/cloud/ubiquitous_key_value_store.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/notifications/notification_center.h"
#include "support/temp_dir.h"

namespace {

using plat::UbiquitousKeyValueStore;
using plat::Value;

TEST(UbiquitousKeyValueStore, IsAbsentUntilOneIsInstalled) {
  // Holds only while no earlier test in the process leaves a store installed, which is why this
  // test ends by setting the default back to null.
  EXPECT_EQ(UbiquitousKeyValueStore::defaultStore(), nullptr);
  auto store = std::make_shared<UbiquitousKeyValueStore>();
  UbiquitousKeyValueStore::setDefaultStore(store);
  EXPECT_EQ(UbiquitousKeyValueStore::defaultStore(), store);
  UbiquitousKeyValueStore::setDefaultStore(nullptr);
  EXPECT_EQ(UbiquitousKeyValueStore::defaultStore(), nullptr);
}

TEST(UbiquitousKeyValueStore, KeepsTypedValues) {
  UbiquitousKeyValueStore store;
  store.setObject("text", "s");
  store.setObject(true, "flag");
  store.setObject(7, "number");
  EXPECT_EQ(store.stringForKey("s"), "text");
  // The stored 7 is not turned into text: a read as the wrong type gives no value.
  EXPECT_EQ(store.stringForKey("number"), std::nullopt);
  EXPECT_TRUE(store.boolForKey("flag"));
  EXPECT_FALSE(store.boolForKey("missing"));
  store.removeObjectForKey("s");
  EXPECT_TRUE(store.objectForKey("s").isAbsent());
  // Three values were set and "s" was removed, which leaves "flag" and "number".
  EXPECT_EQ(store.dictionaryRepresentation().size(), 2u);
  EXPECT_TRUE(store.synchronize());
}

TEST(UbiquitousKeyValueStore, ExternalChangesAreStoredBeforeObserversHearOfThem) {
  auto store = std::make_shared<UbiquitousKeyValueStore>();
  store->setObject("old", "gone");
  std::vector<plat::Notification> heard;
  Value seenInside;
  auto token = plat::NotificationCenter::defaultCenter().addObserver(
      plat::UbiquitousKeyValueStoreDidChangeExternallyNotification, store.get(), [&](const plat::Notification& note) {
        heard.push_back(note);
        // Read inside the callback, because a read after receiveExternalChanges returns could not
        // tell whether the value was stored before or after the notice.
        seenInside = note.object.as<UbiquitousKeyValueStore>()->objectForKey("new");
      });
  // An absent Value stands for a removed key, so "gone" is deleted while "new" is added.
  store->receiveExternalChanges({{"new", "value"}, {"gone", Value()}});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(seenInside, Value("value"));
  EXPECT_TRUE(store->objectForKey("gone").isAbsent());
  // The removed key is reported too, and the keys come sorted, not in the order written above.
  EXPECT_EQ(heard[0].userInfo[plat::UbiquitousKeyValueStoreChangedKeysKey], Value::array({"gone", "new"}));
  EXPECT_EQ(heard[0].userInfo[plat::UbiquitousKeyValueStoreChangeReasonKey],
            Value(plat::UbiquitousKeyValueStoreServerChange));
}

TEST(DeviceBackup, ExclusionMarkIsSetClearedAndRead) {
  hbtest::TempDir dir;
  std::filesystem::create_directories(dir / "Backups");
  EXPECT_EQ(plat::backup::isExcludedFromBackup(dir / "Backups"), false);
  ASSERT_TRUE(plat::backup::setExcludedFromBackup(dir / "Backups", true));
  EXPECT_EQ(plat::backup::isExcludedFromBackup(dir / "Backups"), true);
  ASSERT_TRUE(plat::backup::setExcludedFromBackup(dir / "Backups", false));
  EXPECT_EQ(plat::backup::isExcludedFromBackup(dir / "Backups"), false);
  // Clearing a mark that is not there is no failure.
  EXPECT_TRUE(plat::backup::setExcludedFromBackup(dir / "Backups", false));
}

TEST(DeviceBackup, MissingItemIsAFileError) {
  hbtest::TempDir dir;
  plat::Error error;
  EXPECT_FALSE(plat::backup::setExcludedFromBackup(dir / "missing", true, &error));
  // Checks the code from the failed set; the read below is handed the same error object
  // afterwards.
  EXPECT_EQ(error.code, plat::files::kFileNoSuchFileError);
  EXPECT_FALSE(plat::backup::isExcludedFromBackup(dir / "missing", &error));
}

}  // namespace
