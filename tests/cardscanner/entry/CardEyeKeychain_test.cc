/*
 * Stores byte strings under text keys, reads them back, and replaces and deletes them, then checks
 * the results both through the class itself and by querying the platform keychain directly. The
 * direct query shows what the class does not report: the account name, the accessibility attribute
 * and whether an item exists at all. The lock state is shared by the tests and decides whether
 * calls succeed.
 */
#include "cardscanner/entry/CardEyeKeychain.h"

#include <gtest/gtest.h>

#include "platform/foundation/value/value.h"
#include "platform/security/keychain/keychain.h"
#include "support/test_environment.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CardEyeKeychainTest : public ::testing::Test {
 protected:
  // The lock state outlives a test, so it is put back even when a failed assertion ends the test
  // while locked.
  void TearDown() override { plat::Keychain::setLockState(plat::Keychain::LockState::Unlocked); }

  // The stored item's attributes; absent when there is none.
  static plat::Value storedItem(const std::string &key) {
    plat::Value result;
    const plat::Value query = plat::Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword},
                                                       {plat::kSecAttrService, "service"},
                                                       {plat::kSecAttrAccount, "cardeye - " + key},
                                                       {plat::kSecReturnAttributes, true}});
    // Any failure reads as "no item", so this is meaningful only while the keychain is unlocked.
    if (plat::Keychain::copyMatching(query, &result) != plat::errSecSuccess) return plat::Value();
    return result;
  }

  hbtest::TestEnvironment env_{{.device = true}};
};

TEST_F(CardEyeKeychainTest, StoresReplacesAndDeletesUnderItsOwnAccount) {
  EXPECT_EQ(CardEyeKeychain::keychainKeyForKey("scans"), "cardeye - scans");
  EXPECT_EQ(CardEyeKeychain::dataForKey("scans"), std::nullopt);  // never stored

  EXPECT_TRUE(CardEyeKeychain::setData(Bytes{1, 2, 3}, "scans"));
  EXPECT_EQ(CardEyeKeychain::dataForKey("scans"), (Bytes{1, 2, 3}));
  const plat::Value item = storedItem("scans");
  ASSERT_TRUE(item.isDictionary());
  EXPECT_EQ(item[plat::kSecAttrAccessible].stringValue(), plat::kSecAttrAccessibleWhenUnlockedThisDeviceOnly);

  EXPECT_TRUE(CardEyeKeychain::setData(Bytes{9}, "scans"));
  EXPECT_EQ(CardEyeKeychain::dataForKey("scans"), (Bytes{9}));

  // Storing no data is how an item is deleted.
  EXPECT_TRUE(CardEyeKeychain::setData(std::nullopt, "scans"));
  EXPECT_EQ(CardEyeKeychain::dataForKey("scans"), std::nullopt);
  EXPECT_TRUE(storedItem("scans").isAbsent());
  // No data for a key without an item: a success that creates nothing.
  EXPECT_TRUE(CardEyeKeychain::setData(std::nullopt, "other"));
  EXPECT_TRUE(storedItem("other").isAbsent());
}

TEST_F(CardEyeKeychainTest, NoKeyAndARefusingKeychainAnswerNo) {
  EXPECT_FALSE(CardEyeKeychain::setData(Bytes{1}, std::nullopt));
  EXPECT_EQ(CardEyeKeychain::dataForKey(std::nullopt), std::nullopt);
  ASSERT_TRUE(CardEyeKeychain::setData(Bytes{1}, "scans"));
  // A locked device keeps the item closed: neither read nor written.
  plat::Keychain::setLockState(plat::Keychain::LockState::Locked);
  EXPECT_FALSE(CardEyeKeychain::setData(Bytes{2}, "scans"));
  EXPECT_FALSE(CardEyeKeychain::setData(Bytes{2}, "new"));
  EXPECT_EQ(CardEyeKeychain::dataForKey("scans"), std::nullopt);
  plat::Keychain::setLockState(plat::Keychain::LockState::Unlocked);
  // The refused write left the old bytes in place.
  EXPECT_EQ(CardEyeKeychain::dataForKey("scans"), (Bytes{1}));
}

}  // namespace
