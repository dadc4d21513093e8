/*
 * Checks how AppUUID makes, keeps, restores, migrates and shares identifiers. The device
 * identifier lives under one key in both the keychain and user defaults, so either copy can bring
 * back the other; the list of the user's devices is stored in both places too, as text joined with
 * "|". A further AppUUID object on the same device stands for a new launch, because it shares no
 * memory with the first. Tests about sharing install a key-value store before they construct
 * AppUUID, then deliver changes through that store and watch the list and its notification.
 */
#include "shell/AppUUID.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/cloud/ubiquitous_key_value_store.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/security/keychain/keychain.h"
#include "shell/KeyChainStore.h"
#include "support/device_fixture.h"

namespace {

using plat::UbiquitousKeyValueStore;
using plat::UserDefaults;
using plat::Value;

constexpr const char* kOtherDevice = "0123456789abcdef0123456789abcdef";
constexpr const char* kThirdDevice = "fedcba9876543210fedcba9876543210";

// Describes what AppUUID generates: 32 lowercase hexadecimal digits without hyphens. This is
// stricter than uuidValueIsValid, which also takes 36 characters and letters that are not
// hexadecimal.
bool looksLikeIdentifier(const std::string& value) {
  return std::regex_match(value, std::regex("[0-9a-f]{32}"));
}

// No service means the default one, which the fixture sets to the device's bundle identifier.
std::optional<std::string> keychainString(const std::string& key) {
  return KeyChainStore::stringForKeyService(key, std::nullopt);
}

std::optional<std::string> defaultsString(const std::string& key) {
  return UserDefaults::standardUserDefaults()->stringForKey(key);
}

// The default service and the default store belong to the process, not to device_. The constructor
// therefore sets the service for each test, and the destructor takes the store away so that the
// next test starts without one.
class AppUUIDTest : public ::testing::Test {
 protected:
  AppUUIDTest() { KeyChainStore::setDefaultService(hbtest::TempDevice::kBundleIdentifier); }
  ~AppUUIDTest() override { UbiquitousKeyValueStore::setDefaultStore(nullptr); }

  // Deleting and installing the application again: its sandbox (defaults and all)
  // goes, the device's keychain stays.
  void reinstall() {
    std::filesystem::remove_all(device_.sandbox().root());
    UserDefaults::resetStandardUserDefaults();
  }

  // Call this before constructing AppUUID: start-up is when an instance publishes its device and
  // flips the toggle. The returned store is the one the test uses to play the part of the user's
  // other devices.
  std::shared_ptr<UbiquitousKeyValueStore> installStore() {
    auto store = std::make_shared<UbiquitousKeyValueStore>();
    UbiquitousKeyValueStore::setDefaultStore(store);
    return store;
  }

  hbtest::TempDevice device_;
};

TEST_F(AppUUIDTest, DeviceIdentifierIsMadeOnceAndKeptInKeychainAndDefaults) {
  AppUUID uuids;
  const std::string device = uuids.uuidForDevice();
  EXPECT_TRUE(looksLikeIdentifier(device)) << device;
  EXPECT_EQ(uuids.uuidForDevice(), device);
  EXPECT_EQ(keychainString("zorvek_uuidForDevice"), device);
  EXPECT_EQ(defaultsString("zorvek_uuidForDevice"), device);
}

TEST_F(AppUUIDTest, DeviceIdentifierSurvivesReinstallWhileInstallationIdentifierChanges) {
  std::string device;
  std::string installation;
  {
    // This object is destroyed before the reinstall, so nothing it remembers can reach the second
    // one.
    AppUUID firstInstall;
    device = firstInstall.uuidForDevice();
    installation = firstInstall.uuidForInstallation();
    EXPECT_TRUE(looksLikeIdentifier(installation));
    EXPECT_EQ(defaultsString("hb_uuidForInstallation"), installation);
  }
  reinstall();
  // Without this check the test could pass on a value left in user defaults and prove nothing
  // about the keychain.
  ASSERT_EQ(defaultsString("zorvek_uuidForDevice"), std::nullopt);

  AppUUID secondInstall;
  EXPECT_EQ(secondInstall.uuidForDevice(), device);
  EXPECT_NE(secondInstall.uuidForInstallation(), installation);
  // Restored to user defaults from the keychain.
  EXPECT_EQ(defaultsString("zorvek_uuidForDevice"), device);
}

TEST_F(AppUUIDTest, DefaultsRestoreTheKeychainWhenItWasCleared) {
  const std::string device = AppUUID().uuidForDevice();
  ASSERT_TRUE(KeyChainStore::removeAllItemsForService(std::nullopt));
  // A new object has no identifier in memory, so with the keychain emptied it can only find this
  // one in user defaults. Reading it also writes it back to the keychain.
  EXPECT_EQ(AppUUID().uuidForDevice(), device);
  EXPECT_EQ(keychainString("zorvek_uuidForDevice"), device);
}

TEST_F(AppUUIDTest, GivenValueIsAdoptedFirstAndNeverOverwritesAnother) {
  AppUUID uuids;
  // The order of these calls matters: the first valid value becomes the identifier, and the later
  // ones are judged against it.
  EXPECT_EQ(uuids.uuidForDeviceUsingValue(kOtherDevice), kOtherDevice);  // no identifier yet: adopted
  EXPECT_EQ(uuids.uuidForDeviceUsingValue(kOtherDevice), kOtherDevice);  // the one in use: no error
  EXPECT_EQ(uuids.uuidForDeviceUsingValue(std::string(31, 'a')), kOtherDevice);  // not valid: ignored

  // Both values have a valid length, 32 and 36 characters, and differ from the one in use, so both
  // must raise. The try block is there because the exception's name and reason are checked, not
  // just its type.
  for (const std::string& other : {std::string(kThirdDevice), std::string("fedcba98-7654-3210-fedc-ba9876543210")}) {
    SCOPED_TRACE(other);
    try {
      uuids.uuidForDeviceUsingValue(other);
      ADD_FAILURE() << "overwriting did not raise";
    } catch (const AppUUIDException& exception) {
      EXPECT_EQ(exception.name(), "Cannot overwrite uuidForDevice");
      EXPECT_STREQ(exception.reason(), "uuidForDevice has already been created and cannot be overwritten.");
    }
  }
  EXPECT_EQ(keychainString("zorvek_uuidForDevice"), kOtherDevice);
  // A new process finds the keychain's identifier and still refuses another.
  EXPECT_THROW(AppUUID().uuidForDeviceUsingValue(kThirdDevice), AppUUIDException);
}

TEST_F(AppUUIDTest, ValidityIsThirtyTwoOrThirtySixCharacters) {
  EXPECT_FALSE(AppUUID::uuidValueIsValid(std::nullopt));
  EXPECT_FALSE(AppUUID::uuidValueIsValid(std::string(31, 'a')));
  EXPECT_TRUE(AppUUID::uuidValueIsValid(std::string(32, 'a')));
  EXPECT_FALSE(AppUUID::uuidValueIsValid(std::string(33, 'a')));
  // Length is the only test: 36 characters pass even without the hyphens of a written-out UUID.
  EXPECT_TRUE(AppUUID::uuidValueIsValid(std::string(36, 'a')));
  // Characters, not bytes: 32 two-byte letters are valid.
  std::string wide;
  // Each letter takes two bytes in UTF-8, so the string ends up 64 bytes long; a check on size()
  // would refuse it.
  for (int i = 0; i < 32; ++i) wide += "\xc3\xa9";
  EXPECT_TRUE(AppUUID::uuidValueIsValid(wide));
}

TEST_F(AppUUIDTest, ProcessAndKeyIdentifiersLiveInMemoryOnly) {
  AppUUID process;
  // uuid() makes a new value on each call, uuidForKey keeps one per key, and uuidForSession keeps
  // one per object. None of them carries over to nextProcess.
  EXPECT_NE(process.uuid(), process.uuid());
  EXPECT_EQ(process.uuidForKey("a"), process.uuidForKey("a"));
  EXPECT_NE(process.uuidForKey("a"), process.uuidForKey("b"));
  EXPECT_EQ(process.uuidForSession(), process.uuidForSession());
  AppUUID nextProcess;
  EXPECT_NE(nextProcess.uuidForKey("a"), process.uuidForKey("a"));
  EXPECT_NE(nextProcess.uuidForSession(), process.uuidForSession());
  EXPECT_TRUE(looksLikeIdentifier(process.uuidForKey("a")));
}

TEST_F(AppUUIDTest, MigrationReadsAnotherKeyAndCommitsOnlyValidValues) {
  AppUUID uuids;
  UserDefaults::standardUserDefaults()->setObject("short", "legacyDefaults");
  // With the flag false the value is only looked up and returned, so even "short", with five
  // characters, comes back unchecked. Validity matters once the flag asks for a commit.
  EXPECT_EQ(uuids.uuidForDeviceMigratingValueForKey("legacyDefaults", false), "short");
  EXPECT_EQ(uuids.uuidForDeviceMigratingValueForKey("missing", false), std::nullopt);
  try {
    uuids.uuidForDeviceMigratingValueForKey("legacyDefaults", true);
    ADD_FAILURE() << "an invalid migration did not raise";
  } catch (const AppUUIDException& exception) {
    EXPECT_EQ(exception.name(), "Invalid uuid to migrate");
    EXPECT_STREQ(exception.reason(), "uuid value should be a string of 32 or 36 characters.");
  }
  // A missing value counts as invalid when committing, so the call raises here where it answered
  // nullopt above.
  EXPECT_THROW(uuids.uuidForDeviceMigratingValueForKey("missing", true), AppUUIDException);

  // The keychain wins over user defaults, with the service given.
  ASSERT_TRUE(KeyChainStore::setStringForKeyService(kOtherDevice, "legacy", "com.example.old"));
  UserDefaults::standardUserDefaults()->setObject(kThirdDevice, "legacy");
  // This commit succeeds only because the device has no identifier yet, which also shows that the
  // failed migrations above did not create one.
  EXPECT_EQ(uuids.uuidForDeviceMigratingValueForKey("legacy", "com.example.old", true), kOtherDevice);
  EXPECT_EQ(uuids.uuidForDevice(), kOtherDevice);
  // Without the service the keychain has nothing; the defaults' different value must not overwrite.
  EXPECT_THROW(uuids.uuidForDeviceMigratingValueForKey("legacy", true), AppUUIDException);
}

TEST_F(AppUUIDTest, DeviceListStartsWithThisDeviceAndIsStored) {
  AppUUID uuids;
  const std::vector<std::string> list = uuids.uuidsOfUserDevices();
  EXPECT_EQ(list, std::vector<std::string>{uuids.uuidForDevice()});
  // A list of one has no separator, so the stored text is simply the device identifier.
  EXPECT_EQ(keychainString("hb_uuidsOfUserDevices"), uuids.uuidForDevice());
  EXPECT_EQ(defaultsString("hb_uuidsOfUserDevices"), uuids.uuidForDevice());

  // Only the keychain copy is replaced; user defaults still hold the old list. The new object
  // answers with the keychain's list, in its order and without adding this device.
  ASSERT_TRUE(KeyChainStore::setStringForKeyService(std::string(kOtherDevice) + "|" + kThirdDevice,
                                                    "hb_uuidsOfUserDevices", std::nullopt));
  EXPECT_EQ(AppUUID().uuidsOfUserDevices(), (std::vector<std::string>{kOtherDevice, kThirdDevice}));
}

TEST_F(AppUUIDTest, WithoutAStoreNothingIsShared) {
  // Relies on the fixture's destructor having removed the store of whichever test ran before.
  ASSERT_EQ(UbiquitousKeyValueStore::defaultStore(), nullptr);
  AppUUID uuids;
  EXPECT_EQ(uuids.uuidsOfUserDevices().size(), 1u);
}

TEST_F(AppUUIDTest, StartUpPublishesThisDeviceAndFlipsTheToggle) {
  auto store = installStore();
  AppUUID first;
  const std::string device = first.uuidForDevice();
  // The entry's key is the prefix followed by the identifier, and its value is the identifier
  // again. Receivers check the two against each other.
  EXPECT_EQ(store->stringForKey("zorvek_uuidForDevice_" + device), device);
  EXPECT_TRUE(store->boolForKey("hb_uuidsOfUserDevicesToggle"));
  // Constructing a second instance is enough to flip the toggle again: true after the first start,
  // false after the second.
  AppUUID second;
  EXPECT_FALSE(store->boolForKey("hb_uuidsOfUserDevicesToggle"));
}

TEST_F(AppUUIDTest, DeviceOfTheUserArrivingFromTheStoreJoinsTheListAndIsAnnounced) {
  auto store = installStore();
  AppUUID uuids;
  const std::string device = uuids.uuidForDevice();
  std::vector<plat::Notification> heard;
  auto token = plat::NotificationCenter::defaultCenter().addObserver(
      AppUUIDsOfUserDevicesDidChangeNotification, [&](const plat::Notification& note) {
        heard.push_back(note);
        // The list is complete before anyone hears of it, and asking does not deadlock.
        EXPECT_EQ(note.object.as<AppUUID>()->uuidsOfUserDevices().size(), 2u);
      });

  // Delivery is synchronous: the list has been updated and the observer has run by the time this
  // call returns, so heard can be read straight away.
  store->receiveExternalChanges({{std::string("zorvek_uuidForDevice_") + kOtherDevice, kOtherDevice}});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].object.identity(), &uuids);
  // This device stays first and the newcomer is appended; the stored text below keeps the same
  // order.
  EXPECT_EQ(heard[0].userInfo["uuidsOfUserDevices"], Value::array({device, kOtherDevice}));
  const std::string joined = device + "|" + kOtherDevice;
  EXPECT_EQ(keychainString("hb_uuidsOfUserDevices"), joined);
  EXPECT_EQ(defaultsString("hb_uuidsOfUserDevices"), joined);

  // Hearing of it again adds nothing and announces nothing.
  store->receiveExternalChanges({{std::string("zorvek_uuidForDevice_") + kOtherDevice, kOtherDevice}});
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(AppUUIDTest, StoreEntriesThatAreNotDeviceIdentifiersAreIgnored) {
  auto store = installStore();
  AppUUID uuids;
  const std::vector<std::string> before = uuids.uuidsOfUserDevices();
  int announcements = 0;
  auto token = plat::NotificationCenter::defaultCenter().addObserver(
      AppUUIDsOfUserDevicesDidChangeNotification, [&](const plat::Notification&) { ++announcements; });
  struct Case {
    const char* name;
    std::string key;
    Value value;
  };
  // Each case breaks one condition and keeps the others, so a failure points at the check that was
  // lost.
  const Case cases[] = {
      {"key does not contain its value", std::string("zorvek_uuidForDevice_") + kThirdDevice, kOtherDevice},
      {"value of 33 characters", "zorvek_uuidForDevice_" + std::string(33, 'a'), std::string(33, 'a')},
      {"value that is not text", std::string("zorvek_uuidForDevice_") + kOtherDevice, 42},
      {"key without the prefix", std::string("other_") + kOtherDevice, kOtherDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store->receiveExternalChanges({{c.key, c.value}});
    // Taken out again so that a refused entry is not still in the store when the next case runs.
    store->removeObjectForKey(c.key);
  }
  EXPECT_EQ(announcements, 0);
  EXPECT_EQ(uuids.uuidsOfUserDevices(), before);
}

TEST_F(AppUUIDTest, ListIsConsistentWhileTheStoreDeliversOnItsOwnThread) {
  auto store = installStore();
  AppUUID uuids;
  const std::string device = uuids.uuidForDevice();
  std::vector<std::string> arriving;
  for (int i = 0; i < 12; ++i) {
    // 32 digits and the terminating zero. Counting from 1 gives twelve different identifiers of
    // valid length, from 31 zeros and "1" to 31 zeros and "c".
    char buffer[33];
    std::snprintf(buffer, sizeof buffer, "%032x", i + 1);
    arriving.push_back(buffer);
  }
  std::thread storeThread([&] {
    for (const std::string& identifier : arriving) {
      store->receiveExternalChanges({{"zorvek_uuidForDevice_" + identifier, identifier}});
    }
  });
  // How many arrivals a pass sees depends on timing, so the loop checks only what must hold at
  // every moment: the list is not empty, this device is first, and there are at most 13 entries.
  for (int i = 0; i < 100; ++i) {
    const std::vector<std::string> seen = uuids.uuidsOfUserDevices();
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.front(), device);
    ASSERT_LE(seen.size(), arriving.size() + 1);
  }
  storeThread.join();
  // The exact number, 12 arrivals and this device, is certain only after the join.
  EXPECT_EQ(uuids.uuidsOfUserDevices().size(), arriving.size() + 1);
}

TEST_F(AppUUIDTest, DeviceExtensionAnswersTheSharedInstancesDeviceIdentifier) {
  const std::string identifier = uniqueAppInstanceIdentifier();
  EXPECT_TRUE(looksLikeIdentifier(identifier));
  EXPECT_EQ(&AppUUID::sharedInstance(), &AppUUID::sharedInstance());
  EXPECT_EQ(uniqueAppInstanceIdentifier(), identifier);
}

}  // namespace
