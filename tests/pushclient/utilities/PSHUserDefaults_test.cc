/*
 * Checks the store that keeps an application's push identity as one dictionary in the keychain.
 * The fixture runs the store on a push thread and also opens the same keychain item directly, so a
 * test can seed it before creation and see afterwards what was really written. Creation either
 * verifies the identity at once or, after moving an older file store, waits for a device token; a
 * notification marks the moment of verification. The remaining tests cover the setters, failed
 * writes and the helpers that edit dictionaries.
 */
#include "pushclient/utilities/PSHUserDefaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "platform/foundation/sandbox/sandbox.h"
#include "platform/foundation/plist/plist.h"
#include "platform/security/keychain/keychain.h"
#include "support/device_fixture.h"
#include "support/push_thread.h"

namespace {

using pshtest::PushThread;

// Two different keys: creating the store with the first over an identity saved under the second is
// what the tests treat as a change of app key.
constexpr const char* kAppKey = "0123456789abcdef01234567";
constexpr const char* kOtherAppKey = "fedcba9876543210fedcba98";

// These four entries are the credentials, the same ones that invalidate removes in the last test.
// Tests add the entries that should outlive them through the argument.
plat::Value credentialsAnd(plat::Value::Dictionary extra) {
  plat::Value::Dictionary all = {{"kUIDKey", 5},
                                 {"kPasswordKey", "password"},
                                 {"kRegistrationId", "registration"},
                                 {"kUploadedDeviceTokenKey", "aabbcc"}};
  all.insert(extra.begin(), extra.end());
  return plat::Value(all);
}

// The store lives on the push thread, whose loop runs on a virtual clock so
// that the migration's one-second wait costs nothing.
class PSHUserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered before any store exists, because verification can happen during creation and its
    // notification would otherwise be missed. The counter is atomic since the store works on the
    // push thread while the tests read it from their own.
    observer_ = center_->addObserver(kUserDefaultsVerifiedNotification,
                                     [this](const plat::Notification&) { ++verifiedNotices_; });
  }
  void TearDown() override {
    // The store is released on the thread it lives on. Left to the fixture's destructor, it would
    // be destroyed on the test's thread.
    thread_.call([&] { store_.reset(); });
    // The lock state is static and outlasts the fixture, so it is put back here even when a test
    // stopped halfway with the keychain locked.
    plat::Keychain::setLockState(plat::Keychain::LockState::Unlocked);
  }

  void create(const std::string& appkey = kAppKey) {
    // A second call replaces the store while the keychain keeps its contents, which is how a test
    // imitates a relaunch.
    thread_.call([&] { store_ = PSHUserDefaults::create(hbtest::TempDevice::kBundleIdentifier, appkey, center_); });
  }
  template <typename Work>
  auto onStore(Work work) {
    // Runs the work on the push thread and hands its result back. The plain auto return type drops
    // references, so a test receives its own copy and not a view into the store.
    return thread_.call([&] { return work(*store_); });
  }
  // The identity dictionary as the keychain holds it.
  plat::Value stored() const { return keychain_.objectForKey(kPSHKeychainUserDefaultsKey); }
  // Writes to the keychain without going through the store. Used before creation it sets up an
  // earlier identity; used afterwards it changes the item without the store noticing.
  void store(const plat::Value& dictionary) const {
    ASSERT_TRUE(keychain_.setObject(dictionary, kPSHKeychainUserDefaultsKey));
  }
  std::filesystem::path writeOldStore(const plat::Value& dictionary) const {
    // This must be the folder where the store looks for its older file. With a different path the
    // migration tests would find nothing to move.
    const std::filesystem::path folder = device_.sandbox().libraryDirectory() / "4C90E90E-C569-4396-AB2D-AC33BF8A1E44" /
                                         hbtest::TempDevice::kBundleIdentifier;
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "APUserDefaults.plist";
    EXPECT_TRUE(plat::plist::writeFile(file, dictionary, plat::plist::Format::Xml));
    return file;
  }

  hbtest::TempDevice device_;
  // Declared before the push thread, whose initializer takes it; members are initialized in the
  // order of their declaration.
  std::shared_ptr<plat::VirtualClock> clock_ = std::make_shared<plat::VirtualClock>();
  PushThread thread_{clock_};
  std::shared_ptr<plat::NotificationCenter> center_ = std::make_shared<plat::NotificationCenter>();
  plat::ObserverToken observer_;
  std::atomic<int> verifiedNotices_ = 0;
  // Opened for the same bundle identifier as the store, so both see the same item.
  PSHKeychain keychain_{hbtest::TempDevice::kBundleIdentifier, std::nullopt,
                        PSHKeychain::kAfterFirstUnlockThisDeviceOnly};
  std::shared_ptr<PSHUserDefaults> store_;
};

TEST_F(PSHUserDefaultsTest, FirstLaunchStoresTheAppKeyAndDeviceId) {
  create();
  EXPECT_EQ(verifiedNotices_, 1) << "verified at once";
  EXPECT_TRUE(onStore([](PSHUserDefaults& s) { return s.verified(); }));
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.uid(); }), 0u);
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.registrationID(); }), std::nullopt);
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.password(); }), std::nullopt);
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.sisHostIndex(); }), 0u);
  const std::string deviceId = onStore([](PSHUserDefaults& s) { return s.openDevId(); });
  // Compares the whole dictionary: the defaults read above, such as uid 0 and host index 0, are
  // answers for missing keys and are not written.
  EXPECT_EQ(stored(), plat::Value::dictionary({{"APP_KEY", kAppKey}, {"APDeviceId", deviceId}}));
}

TEST_F(PSHUserDefaultsTest, TheSameAppKeyKeepsTheStoredIdentity) {
  // The saved app key equals the one passed to create, so the credentials stay valid and no token
  // has to be awaited.
  store(credentialsAnd({{"APP_KEY", kAppKey}, {"APDeviceId", "iPhone-earlier"}, {"kSisHostIndexKey", 2}}));
  create();
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.uid(); }), 5u);
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.password(); }), "password");
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.registrationID(); }), "registration");
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.sisHostIndex(); }), 2u);
  EXPECT_EQ(stored()["APDeviceId"], plat::Value("iPhone-earlier")) << "written once, never replaced";
  EXPECT_EQ(verifiedNotices_, 1);
}

TEST_F(PSHUserDefaultsTest, AnAppKeyChangeDropsOnlyTheCredentials) {
  store(credentialsAnd({{"APP_KEY", kOtherAppKey},
                        {"APDeviceId", "iPhone-earlier"},
                        {"APDefaultConnectionAddress", "B:7001"},
                        {"kAPBackupReportAddress", "http://C:8080/v2/report"},
                        {"kAPAttributeReportAddress", "http://D:81/v1/user/"},
                        {"kSisHostIndexKey", 2}}));
  create();
  // The saved entries less the four credentials, with the app key replaced. The device id, the
  // addresses and the host index do not depend on the app key.
  const plat::Value expected = plat::Value::dictionary({{"APP_KEY", kAppKey},
                                                        {"APDeviceId", "iPhone-earlier"},
                                                        {"APDefaultConnectionAddress", "B:7001"},
                                                        {"kAPBackupReportAddress", "http://C:8080/v2/report"},
                                                        {"kAPAttributeReportAddress", "http://D:81/v1/user/"},
                                                        {"kSisHostIndexKey", 2}});
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.infoDictionary(); }), expected);
  EXPECT_EQ(stored(), expected) << "the dropped credentials are gone from the keychain at once";
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.uid(); }), 0u);
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.registrationID(); }), std::nullopt);
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.defaultConAddress(); }), "B:7001");
}

TEST_F(PSHUserDefaultsTest, AStoredItemThatIsNotADictionaryIsReplaced) {
  // A string where a dictionary is expected is treated like an empty keychain: the store starts
  // over and is verified at once.
  ASSERT_TRUE(keychain_.setObject(plat::Value("junk"), kPSHKeychainUserDefaultsKey));
  create();
  EXPECT_EQ(stored()["APP_KEY"], plat::Value(kAppKey));
  EXPECT_EQ(verifiedNotices_, 1);
}

// The older file store is moved into the keychain. Its credentials survive
// only when the first device token matches the uploaded one within a second.
TEST_F(PSHUserDefaultsTest, MigrationKeepsCredentialsOnlyForTheSameTokenInTime) {
  // In each row the time to verification is in seconds of the virtual clock, counted from the end
  // of create.
  struct Case {
    const char* name;
    std::optional<std::string> token;  // none: no token arrives
    bool keepsCredentials;
    double verifiedAfter;
  };
  const Case table[] = {
      {"the uploaded token arrives", "aabbcc", true, 0.0},
      {"another token arrives", "ddeeff", false, 0.0},
      {"no token within a second", std::nullopt, false, 1.0},
  };
  // The older layout keeps the app key and the uploaded token inside nested groups. The app key is
  // the current one, which is what makes the store wait for a token; the next test shows that
  // another key is settled immediately.
  const plat::Value oldStore = plat::Value::dictionary(
      {{"kAPConfigKey", plat::Value::dictionary({{"APP_KEY", kAppKey}})},
       {"kDeviceTokenGroupKey", plat::Value::dictionary({{"kUploadedDeviceTokenKey", "aabbcc"}})},
       {"kUIDKey", 5},
       {"kPasswordKey", "password"},
       {"kRegistrationId", "registration"},
       {"APDefaultConnectionAddress", "B:7001"}});
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    // Each row has to begin as a first launch after the update. If the item from the previous row
    // were still there, the store would use it and have nothing to migrate.
    keychain_.removeObjectForKey(kPSHKeychainUserDefaultsKey);
    verifiedNotices_ = 0;
    const std::filesystem::path file = writeOldStore(oldStore);
    std::ifstream before(file, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string oldBytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());

    create();
    EXPECT_TRUE(onStore([](PSHUserDefaults& s) { return s.isDelayedVerify(); }));
    EXPECT_EQ(verifiedNotices_, 0);
    EXPECT_TRUE(stored().isAbsent()) << "nothing is written before the verification";

    const plat::MonotonicTime start = clock_->monotonicNow();
    if (row.token) {
      // Verification happens inside this call, so no virtual time passes. In the other branch the
      // loop runs until its timer fires, which moves the clock by exactly one second.
      thread_.call([&] { store_->setCurrentDeviceToken(*row.token); });
    } else {
      ASSERT_TRUE(thread_.runUntil([&] { return store_->verified(); }));
    }
    // An exact comparison of doubles works here because the clock is virtual and both 0.0 and 1.0
    // are represented exactly.
    EXPECT_EQ(plat::toSeconds(clock_->monotonicNow() - start), row.verifiedAfter);
    EXPECT_EQ(verifiedNotices_, 1);
    EXPECT_FALSE(onStore([](PSHUserDefaults& s) { return s.isDelayedVerify(); }));

    const plat::Value written = stored();
    EXPECT_EQ(written["APP_KEY"], plat::Value(kAppKey)) << "moved to the top level";
    EXPECT_FALSE(written.contains("kAPConfigKey"));
    EXPECT_EQ(written["APDefaultConnectionAddress"], plat::Value("B:7001"));
    EXPECT_TRUE(written.contains("APDeviceId"));
    // The credentials stand or fall together: a token that differs or comes too late also removes
    // the uploaded token, and the uid reads as 0 again.
    EXPECT_EQ(written.contains("kUIDKey"), row.keepsCredentials);
    EXPECT_EQ(written.contains("kRegistrationId"), row.keepsCredentials);
    EXPECT_EQ(written.contains("kUploadedDeviceTokenKey"), row.keepsCredentials);
    EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.uid(); }), row.keepsCredentials ? 5u : 0u);

    std::ifstream after(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), oldBytes)
        << "the old file stays untouched";
    // Releases the store on its own thread before the next row clears the keychain and the
    // counter.
    thread_.call([&] { store_.reset(); });
  }
}

TEST_F(PSHUserDefaultsTest, AMigratedStoreOfAnotherAppKeyIsVerifiedAtOnce) {
  // The credentials belong to another app key and are dropped whatever token arrives, so there is
  // no reason to wait for one.
  writeOldStore(credentialsAnd({{"APP_KEY", kOtherAppKey}}));
  create();
  EXPECT_FALSE(onStore([](PSHUserDefaults& s) { return s.isDelayedVerify(); }));
  EXPECT_EQ(verifiedNotices_, 1);
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.uid(); }), 0u);
  EXPECT_EQ(stored()["APP_KEY"], plat::Value(kAppKey));
}

TEST_F(PSHUserDefaultsTest, OldStoreLayoutsAreMovedToTheTop) {
  struct Case {
    const char* name;
    plat::Value before;
    plat::Value after;
  };
  // The first row moves both entries up and removes the emptied groups. In the second the token
  // stays in its group, because without an app key nothing is moved. In the third an app key at
  // the top means the layout is already the new one, so even the differing token "t" stays where
  // it is.
  const Case table[] = {
      {"both groups",
       plat::Value::dictionary({{"kAPConfigKey", plat::Value::dictionary({{"APP_KEY", "k"}})},
                                {"kDeviceTokenGroupKey", plat::Value::dictionary({{"kUploadedDeviceTokenKey", "t"}})}}),
       plat::Value::dictionary({{"APP_KEY", "k"}, {"kUploadedDeviceTokenKey", "t"}})},
      {"no app key anywhere: nothing moves",
       plat::Value::dictionary({{"kDeviceTokenGroupKey", plat::Value::dictionary({{"kUploadedDeviceTokenKey", "t"}})}}),
       plat::Value::dictionary(
           {{"kDeviceTokenGroupKey", plat::Value::dictionary({{"kUploadedDeviceTokenKey", "t"}})}})},
      {"top-level values win",
       plat::Value::dictionary({{"APP_KEY", "top"},
                                {"kAPConfigKey", plat::Value::dictionary({{"APP_KEY", "k"}})},
                                {"kUploadedDeviceTokenKey", "t0"},
                                {"kDeviceTokenGroupKey", plat::Value::dictionary({{"kUploadedDeviceTokenKey", "t"}})}}),
       plat::Value::dictionary(
           {{"APP_KEY", "top"},
            {"kAPConfigKey", plat::Value::dictionary({{"APP_KEY", "k"}})},
            {"kUploadedDeviceTokenKey", "t0"},
            {"kDeviceTokenGroupKey", plat::Value::dictionary({{"kUploadedDeviceTokenKey", "t"}})}})},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    plat::Value dictionary = row.before;
    // Edits its argument in place, which is why it is given a copy of the row's dictionary.
    PSHUserDefaults::transFromOldUserDefaults(dictionary);
    EXPECT_EQ(dictionary, row.after);
  }
}

// Setters that change nothing write nothing: a marker put in the keychain
// behind the store's back survives them.
TEST_F(PSHUserDefaultsTest, SettersThatChangeNothingWriteNothing) {
  create();
  // The first round makes real changes, so that the second round below passes values the store
  // already holds.
  thread_.call([&] {
    store_->setUid(5, "password", "registration");
    store_->setUploadedDeviceToken("aabbcc");
    store_->setSisHostIndex(3);
  });
  const plat::Value marker = plat::Value::dictionary({{"marker", true}});
  // Replaces the entire item. The store is not told and goes on comparing with its copy in memory,
  // where the uid is still 5.
  store(marker);
  thread_.call([&] {
    store_->setUid(5, "password", "registration");
    store_->setUploadedDeviceToken("aabbcc");
    store_->setSisHostIndex(3);
  });
  EXPECT_EQ(stored(), marker);

  // Only the password differs, yet the whole dictionary is written. That overwrites the marker and
  // brings back the host index 3 from the copy in memory.
  thread_.call([&] { store_->setUid(5, std::nullopt, "registration"); });
  const plat::Value written = stored();
  EXPECT_EQ(written["kUIDKey"], plat::Value(5));
  EXPECT_FALSE(written.contains("kPasswordKey")) << "a missing text removes its key";
  EXPECT_EQ(written["kSisHostIndexKey"], plat::Value(3));
}

TEST_F(PSHUserDefaultsTest, AddressSettersWriteEveryTime) {
  create();
  thread_.call([&] { store_->setBackupReportAddress("http://C:8080/v2/report"); });
  const plat::Value marker = plat::Value::dictionary({{"marker", true}});
  store(marker);
  // The same address as before, but unlike the setters in the previous test this one writes
  // regardless, so the marker is gone afterwards.
  thread_.call([&] { store_->setBackupReportAddress("http://C:8080/v2/report"); });
  EXPECT_EQ(stored()["kAPBackupReportAddress"], plat::Value("http://C:8080/v2/report"));

  thread_.call([&] {
    store_->setDefaultConAddress("B:7001");
    store_->setAttributeReportAddress("http://D:81/v1/user/");
    // An address without a value removes its key instead of storing an empty entry.
    store_->setBackupReportAddress(std::nullopt);
  });
  EXPECT_FALSE(stored().contains("kAPBackupReportAddress"));
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.defaultConAddress(); }), "B:7001");
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.attributeReportAddress(); }), "http://D:81/v1/user/");
}

// A keychain that refuses a write leaves the store as it is; the next write
// that gets through carries everything.
TEST_F(PSHUserDefaultsTest, AFailedWriteIsCaughtUpByTheNextOne) {
  create();
  // From here on the keychain refuses writes. The setter gives no sign of that, while synchronize
  // reports it by returning false.
  plat::Keychain::setLockState(plat::Keychain::LockState::LockedBeforeFirstUnlock);
  thread_.call([&] {
    store_->setUid(9, "p", "r");
    EXPECT_FALSE(store_->synchronize());
  });
  EXPECT_EQ(onStore([](PSHUserDefaults& s) { return s.uid(); }), 9u);
  plat::Keychain::setLockState(plat::Keychain::LockState::Unlocked);
  // Unlocking alone does not trigger a write, so the keychain still lacks the uid although the
  // store already returns 9.
  EXPECT_FALSE(stored().contains("kUIDKey"));
  // An unrelated change is enough: the store writes its complete dictionary, which carries the
  // earlier uid and registration along.
  thread_.call([&] { store_->setSisHostIndex(1); });
  EXPECT_EQ(stored()["kUIDKey"], plat::Value(9));
  EXPECT_EQ(stored()["kRegistrationId"], plat::Value("r"));
}

TEST_F(PSHUserDefaultsTest, TheOpenDevIdIsFreshAtEveryCreation) {
  // Nine pairs of a zero and one hexadecimal digit follow the prefix, as in "0a03". That makes 6 +
  // 18 = 24 characters, of which nine can vary.
  const std::regex form("iPhone(0[0-9a-f]){9}");
  create();
  const std::string first = onStore([](PSHUserDefaults& s) { return s.openDevId(); });
  // The second store finds the same keychain item, so a value read back from there would equal the
  // first. The APDeviceId saved in the keychain is a separate matter and stays as first written.
  create();
  const std::string second = onStore([](PSHUserDefaults& s) { return s.openDevId(); });
  EXPECT_EQ(first.size(), 24u);
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::regex_match(PSHUserDefaults::getRandomUDIDString(), form));
}

TEST_F(PSHUserDefaultsTest, DictionaryHelpers) {
  plat::Value dictionary = credentialsAnd({{"APP_KEY", "k"}, {"APDeviceId", "d"}, {"kSisHostIndexKey", 1}});
  // Removes the four credentials and leaves the app key, the device id and the host index.
  APUserDefaults::invalidate(dictionary);
  EXPECT_EQ(dictionary, plat::Value::dictionary({{"APP_KEY", "k"}, {"APDeviceId", "d"}, {"kSisHostIndexKey", 1}}));

  // The three calls cover the three cases: a value with a key is stored, a missing key makes the
  // call do nothing, and an absent value removes the key. So "new" appears, "ignored" is found
  // nowhere and APDeviceId is gone.
  APUserDefaults::setOrRemoveObject(dictionary, plat::Value("v"), "new");
  APUserDefaults::setOrRemoveObject(dictionary, plat::Value("ignored"), std::nullopt);
  APUserDefaults::setOrRemoveObject(dictionary, plat::Value(), "APDeviceId");
  EXPECT_EQ(dictionary, plat::Value::dictionary({{"APP_KEY", "k"}, {"kSisHostIndexKey", 1}, {"new", "v"}}));
}

}  // namespace
