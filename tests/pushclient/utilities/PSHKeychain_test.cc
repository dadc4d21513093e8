/*
 * Exercises a keychain wrapper that turns values into bytes on writing and back into values on
 * reading. Text is stored as its own bytes unless those bytes would read back as a binary property
 * list; reading has to tell the two forms apart. The tests reach the store both through the
 * wrapper and straight through the platform keychain, which lets them plant bytes of their
 * choosing and inspect item attributes. Failed writes must leave the stored item as it was, and
 * items that cannot be decoded read as absent.
 */
#include "pushclient/utilities/PSHKeychain.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/plist/plist.h"
#include "platform/security/keychain/keychain.h"
#include "support/device_fixture.h"

namespace {

class PSHKeychainTest : public ::testing::Test {
 protected:
  // The lock state is static and outlives the fixture. Resetting it here, not at the end of a
  // test, also covers a test that stops at a failed ASSERT while the keychain is locked.
  void TearDown() override { plat::Keychain::setLockState(plat::Keychain::LockState::Unlocked); }

  hbtest::TempDevice device_;
  // Declared after device_, so it is constructed once the device exists and destroyed before the
  // device goes.
  PSHKeychain keychain_{"com.example.push", std::nullopt, PSHKeychain::kAfterFirstUnlockThisDeviceOnly};
};

// Copies the characters without a terminating NUL, so a comparison also catches a stray extra
// byte.
plat::Data bytesOf(std::string_view text) { return plat::Data(text.begin(), text.end()); }

TEST_F(PSHKeychainTest, ValuesRoundTrip) {
  struct Case {
    const char* name;
    plat::Value value;
  };
  // The NUL case passes its length, 3 + 1 + 6 = 10, because a std::string built from the bare
  // literal would end at "nul".
  const Case table[] = {
      {"text", plat::Value("registration-id")},
      {"text with non-ASCII", plat::Value("中国移动")},
      {"empty text", plat::Value("")},
      {"text holding a NUL", plat::Value(std::string("nul\0inside", 10))},
      {"text starting like a property list", plat::Value("bplist00 but no list")},
      {"number", plat::Value(42)},
      {"data", plat::Value(plat::Data{0, 1, 2, 0xff})},
      {"dictionary",
       plat::Value::dictionary({{"APP_KEY", "k"}, {"kUIDKey", 7}, {"nested", plat::Value::array({1, "x"})}})},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    // The rows share one key, so from the second row on each write replaces a value, often one of
    // another kind.
    ASSERT_TRUE(keychain_.setObject(row.value, "item"));
    EXPECT_EQ(keychain_.objectForKey("item"), row.value);
  }
}

TEST_F(PSHKeychainTest, TextIsStoredAsItsOwnBytes) {
  ASSERT_TRUE(keychain_.setObject(plat::Value("plain"), "text"));
  // Reads the raw bytes: a round trip through objectForKey would pass even if the text had been
  // wrapped.
  EXPECT_EQ(keychain_.dataForKey("text"), bytesOf("plain"));
  // Starts like a binary property list but is not one: stored as it is.
  ASSERT_TRUE(keychain_.setObject(plat::Value("bplist00 but no list"), "fake"));
  EXPECT_EQ(keychain_.dataForKey("fake"), bytesOf("bplist00 but no list"));
}

// A value that cannot be written must not cost the identity already stored.
TEST_F(PSHKeychainTest, AValueThatCannotBeEncodedKeepsTheStoredItem) {
  const plat::Value identity = plat::Value::dictionary({{"APP_KEY", "k"}, {"kUIDKey", 7}});
  ASSERT_TRUE(keychain_.setObject(identity, "APKeychainUserDefaultsKey"));
  // A property list has no null, so neither a null inside a dictionary nor a bare one can be
  // encoded.
  const plat::Value unwritable[] = {
      plat::Value::dictionary({{"APP_KEY", "k"}, {"broken", plat::Value::null()}}),
      plat::Value::null(),
  };
  for (const plat::Value& value : unwritable) {
    SCOPED_TRACE(value.description());
    // Encoding has to succeed before the old item is touched. A write that deleted first and
    // encoded afterwards would also return false, but would fail the read that follows.
    EXPECT_FALSE(keychain_.setObject(value, "APKeychainUserDefaultsKey"));
    EXPECT_EQ(keychain_.objectForKey("APKeychainUserDefaultsKey"), identity);
  }
}

// Text whose bytes are a binary property list would read back as that list
// if stored as it is: it is wrapped in a list of its own, NUL characters and
// all, and reads back as the text.
TEST_F(PSHKeychainTest, TextThatLooksLikeABinaryListReadsBackAsText) {
  // The encoded number 1 serves as text. Stored unwrapped, it would come back as the number 1
  // instead of a string.
  const plat::Data binaryPlist = *plat::plist::write(plat::Value(1), plat::plist::Format::Binary);
  const plat::Value text(std::string(binaryPlist.begin(), binaryPlist.end()));
  ASSERT_TRUE(keychain_.setObject(text, "APKeychainUserDefaultsKey"));
  EXPECT_EQ(keychain_.objectForKey("APKeychainUserDefaultsKey"), text);
}

TEST_F(PSHKeychainTest, UnreadableItemsReadAsAbsent) {
  struct Case {
    const char* name;
    plat::Data bytes;
  };
  const plat::Value archive = plat::Value::dictionary(
      {{"$archiver", "NSKeyedArchiver"}, {"$version", 100000}, {"$objects", plat::Value::array({"$null"})}});
  // The byte 0xff never occurs in UTF-8, so the last row cannot be taken for text either.
  const Case table[] = {
      {"keyed archive, binary", *plat::plist::write(archive, plat::plist::Format::Binary)},
      {"keyed archive, XML", *plat::plist::write(archive, plat::plist::Format::Xml)},
      {"neither a property list nor UTF-8", plat::Data{0xff, 0xfe, 0x00, 0x81}},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    // Added directly to the platform keychain so that the exact bytes are in place without the
    // wrapper's encoding. The service must equal the one given to keychain_, and the account
    // serves as the key, or the lookup would miss the item.
    plat::Value item = plat::Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword},
                                                {plat::kSecAttrService, "com.example.push"},
                                                {plat::kSecAttrAccount, row.name},
                                                {plat::kSecValueData, row.bytes}});
    ASSERT_EQ(plat::Keychain::addItem(item), plat::errSecSuccess);
    // The bytes are found while the object is absent, which proves that decoding refused the item
    // and not that it was missing.
    EXPECT_TRUE(keychain_.dataForKey(row.name));
    EXPECT_TRUE(keychain_.objectForKey(row.name).isAbsent());
  }
  // An XML property list that is not an archive is just text.
  const plat::Data xml = *plat::plist::write(plat::Value(5), plat::plist::Format::Xml);
  ASSERT_TRUE(keychain_.setObject(plat::Value(std::string(xml.begin(), xml.end())), "xml"));
  EXPECT_EQ(keychain_.objectForKey("xml"), plat::Value(std::string(xml.begin(), xml.end())));
}

TEST_F(PSHKeychainTest, RemovingDeletesTheItem) {
  ASSERT_TRUE(keychain_.setObject(plat::Value("v"), "gone"));
  EXPECT_TRUE(keychain_.removeObjectForKey("gone"));
  EXPECT_FALSE(keychain_.dataForKey("gone"));
  EXPECT_TRUE(keychain_.objectForKey("gone").isAbsent());
  EXPECT_FALSE(keychain_.removeObjectForKey("gone")) << "nothing left to delete";
}

TEST_F(PSHKeychainTest, ItemsAreKeptPerServiceWithTheirAccessibility) {
  // Same account name, different service: without the service in the lookup the second write would
  // replace "mine".
  PSHKeychain other("com.example.other", std::nullopt, PSHKeychain::kAlways);
  ASSERT_TRUE(keychain_.setObject(plat::Value("mine"), "shared-name"));
  ASSERT_TRUE(other.setObject(plat::Value("theirs"), "shared-name"));
  EXPECT_EQ(keychain_.objectForKey("shared-name"), plat::Value("mine"));
  EXPECT_EQ(other.objectForKey("shared-name"), plat::Value("theirs"));

  // "After first unlock, this device only": readable while locked, not
  // before the first unlock; a failed write changes nothing.
  plat::Keychain::setLockState(plat::Keychain::LockState::Locked);
  EXPECT_EQ(keychain_.objectForKey("shared-name"), plat::Value("mine"));
  plat::Keychain::setLockState(plat::Keychain::LockState::LockedBeforeFirstUnlock);
  EXPECT_TRUE(keychain_.objectForKey("shared-name").isAbsent());
  // The refused write is checked only after unlocking, since before the first unlock the item
  // cannot be read to see whether it changed.
  EXPECT_FALSE(keychain_.setObject(plat::Value("changed"), "shared-name"));
  plat::Keychain::setLockState(plat::Keychain::LockState::Unlocked);
  EXPECT_EQ(keychain_.objectForKey("shared-name"), plat::Value("mine"));

  // Asks for attributes instead of data, to confirm that the accessibility passed to the
  // constructor ends up on the stored item.
  plat::Value attributes;
  ASSERT_EQ(plat::Keychain::copyMatching(plat::Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword},
                                                                  {plat::kSecAttrService, "com.example.push"},
                                                                  {plat::kSecAttrAccount, "shared-name"},
                                                                  {plat::kSecReturnAttributes, true}}),
                                         &attributes),
            plat::errSecSuccess);
  EXPECT_EQ(attributes[plat::kSecAttrAccessible], plat::Value(plat::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly));
}

}  // namespace
