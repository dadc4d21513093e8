/*
 * Exercises KeyChainStore through its instances and through its class functions, which take a
 * service and access group instead. Many tests write through the store and then read the keychain
 * directly with rawItems, so that the attributes really stored are checked and not just what the
 * store reports back. Failures are looked at from several sides: the false or empty result, the
 * plat::Error filled in, and the line logged. The default service, the lock state and the injected
 * write faults are shared by the process, so tests have to set or restore them.
 */
#include "shell/KeyChainStore.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/log/log.h"
#include "platform/security/keychain/keychain.h"
#include "platform/security/keychain/keychain_faults.h"
#include "support/device_fixture.h"

namespace {

using plat::Data;
using plat::Keychain;
using plat::Value;

// Holds the characters only, with no terminating zero, as the stored data does.
Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

// The destructor unlocks the keychain because some tests lock it, and a test that ends early on a
// failed ASSERT would otherwise leave it locked for the next one.
class KeyChainStoreTest : public ::testing::Test {
 protected:
  KeyChainStoreTest() { KeyChainStore::setDefaultService(hbtest::TempDevice::kBundleIdentifier); }
  ~KeyChainStoreTest() override { Keychain::setLockState(Keychain::LockState::Unlocked); }

  // Every generic-password item on the device, as the keychain itself answers.
  static Value::Array rawItems(const char* itemClass = plat::kSecClassGenericPassword) {
    Value result;
    // Asks for all matches, synchronizable or not, together with their data. Because the data is
    // requested, an item that needs the user's presence does not appear in the answer.
    Value query = Value::dictionary({{plat::kSecClass, itemClass},
                                     {plat::kSecAttrSynchronizable, plat::kSecAttrSynchronizableAny},
                                     {plat::kSecMatchLimit, plat::kSecMatchLimitAll},
                                     {plat::kSecReturnAttributes, true},
                                     {plat::kSecReturnData, true}});
    // Every failure gives an empty array, not just "nothing found". An empty result therefore
    // means that no item could be read, which is weaker than no item being there.
    if (Keychain::copyMatching(query, &result) != plat::errSecSuccess) return {};
    return result.asArray();
  }

  hbtest::TempDevice device_;
};

TEST_F(KeyChainStoreTest, StringIsAddedUpdatedAndRemovedUnderTheDefaultService) {
  KeyChainStore store;
  EXPECT_EQ(store.service(), hbtest::TempDevice::kBundleIdentifier);
  EXPECT_EQ(store.itemClass(), KeyChainStoreItemClassGenericPassword);
  EXPECT_EQ(store.accessibility(), KeyChainStoreAccessibilityAfterFirstUnlock);

  ASSERT_TRUE(store.setString("first", "token"));
  // An ASSERT, because the lines below index the first element.
  ASSERT_EQ(rawItems().size(), 1u);
  EXPECT_EQ(rawItems()[0][plat::kSecAttrService], Value(hbtest::TempDevice::kBundleIdentifier));
  EXPECT_EQ(rawItems()[0][plat::kSecAttrAccount], Value("token"));
  EXPECT_EQ(rawItems()[0][plat::kSecAttrAccessible], Value(plat::kSecAttrAccessibleAfterFirstUnlock));

  // The same key again must update the item: a second add would show up as two raw items.
  ASSERT_TRUE(store.setString("second", "token"));
  EXPECT_EQ(rawItems().size(), 1u);
  EXPECT_EQ(store.stringForKey("token"), "second");
  EXPECT_TRUE(store.contains("token"));

  // Setting no value is a removal, not an empty string.
  ASSERT_TRUE(store.setString(std::nullopt, "token"));
  EXPECT_TRUE(rawItems().empty());
  EXPECT_FALSE(store.contains("token"));

  // The error starts with a recognisable code so that an untouched object can be told from one
  // that was cleared. Reading a missing key and removing it both leave the 42 in place, and the
  // removal counts as success.
  plat::Error error{"untouched", 42, Value()};
  EXPECT_EQ(store.stringForKey("token", &error), std::nullopt);
  EXPECT_EQ(error.code, 42);  // a missing key is not an error
  EXPECT_TRUE(store.removeItemForKey("token", &error));
  EXPECT_EQ(error.code, 42);
}

TEST_F(KeyChainStoreTest, BytesThatAreNotUtf8GiveTheConversionError) {
  KeyChainStore store;
  // 0xff cannot occur anywhere in UTF-8, so reading this as a string must fail while dataForKey
  // still returns the three bytes unchanged.
  ASSERT_TRUE(store.setData(Data{0xff, 0xfe, 0x00}, "raw"));
  plat::LogCapture log;
  plat::Error error;
  EXPECT_EQ(store.stringForKey("raw", &error), std::nullopt);
  EXPECT_EQ(error.domain, KeyChainStoreErrorDomain);
  EXPECT_EQ(error.code, -67594);
  EXPECT_EQ(error.localizedDescription(), "failed to convert data to string");
  EXPECT_TRUE(log.contains("error: [-67594] failed to convert data to string"));
  EXPECT_EQ(store.dataForKey("raw"), (Data{0xff, 0xfe, 0x00}));

  // 0xc3 announces a two-byte character, but 0x28 is not a continuation byte. The conversion fails
  // before anything is written, so the key does not exist afterwards.
  EXPECT_FALSE(store.setString(std::string("\xc3\x28"), "bad", &error));
  EXPECT_EQ(error.code, KeyChainStoreErrorConversionError);
  EXPECT_EQ(error.localizedDescription(), "failed to convert string to data");
  EXPECT_FALSE(store.contains("bad"));
}

TEST_F(KeyChainStoreTest, NilKeyIsAnArgumentErrorAndTouchesNoItem) {
  KeyChainStore store;
  // This item is the witness: a query without an account would match other items of the service,
  // so a nil key must be stopped before it reaches the keychain.
  ASSERT_TRUE(store.setString("keep me", "other"));
  plat::LogCapture log;
  struct Case {
    const char* name;
    std::function<bool(plat::Error*)> call;
  };
  // The nil value matters in the setData case: it would normally mean removal, and the missing key
  // has to be noticed first.
  const Case cases[] = {
      {"setString", [&](plat::Error* e) { return store.setString("v", std::nullopt, e); }},
      {"setData nil value", [&](plat::Error* e) { return store.setData(std::nullopt, std::nullopt, e); }},
      {"removeItemForKey", [&](plat::Error* e) { return store.removeItemForKey(std::nullopt, e); }},
      {"stringForKey", [&](plat::Error* e) { return store.stringForKey(std::nullopt, e).has_value(); }},
      {"class stringForKey",
       [&](plat::Error* e) { return KeyChainStore::stringForKeyService(std::nullopt, std::nullopt, std::nullopt, e).has_value(); }},
      {"class setString",
       [&](plat::Error* e) { return KeyChainStore::setStringForKeyService("v", std::nullopt, std::nullopt, std::nullopt, std::nullopt, e); }},
      {"class removeItemForKey",
       [&](plat::Error* e) { return KeyChainStore::removeItemForKeyService(std::nullopt, std::nullopt, std::nullopt, e); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::Error error;
    EXPECT_FALSE(c.call(&error));
    EXPECT_EQ(error.code, KeyChainStoreErrorInvalidArguments);
    EXPECT_EQ(error.localizedDescription(), "the key must not to be nil");
  }
  // An exact count: each of the seven calls logs the message once, the class functions as well as
  // the instance ones.
  EXPECT_EQ(log.count("error: [1] the key must not to be nil"), std::size(cases));
  EXPECT_FALSE(store.contains(std::nullopt));
  EXPECT_EQ(store.stringForKey("other"), "keep me");
}

TEST_F(KeyChainStoreTest, KeychainFailureIsASecurityErrorWithTheStatus) {
  KeyChainStore store;
  // The default, after first unlock, would let an item stay readable when the device is locked
  // again later. Only an item tied to the unlocked state is sure to fail here.
  store.setAccessibility(KeyChainStoreAccessibilityWhenUnlocked);
  ASSERT_TRUE(store.setString("secret", "k"));
  Keychain::setLockState(Keychain::LockState::Locked);

  plat::LogCapture log;
  plat::Error error;
  EXPECT_EQ(store.stringForKey("k", &error), std::nullopt);
  EXPECT_EQ(error.domain, KeyChainStoreErrorDomain);
  EXPECT_EQ(error.code, plat::errSecInteractionNotAllowed);
  EXPECT_EQ(error.localizedDescription(), "Security error has occurred.");
  // The number in brackets is the keychain's own status, the same one error.code carries.
  EXPECT_TRUE(log.contains("OSStatus error: [-25308] Security error has occurred."));
  // The item is there even though it cannot be read now.
  EXPECT_TRUE(store.contains("k"));

  // The class family hands the same error to its caller.
  plat::Error classError;
  // This call never sees the store object; it reaches the same item because no service means the
  // default one.
  EXPECT_EQ(KeyChainStore::stringForKeyService("k", std::nullopt, std::nullopt, &classError), std::nullopt);
  EXPECT_EQ(classError.code, plat::errSecInteractionNotAllowed);
}

TEST_F(KeyChainStoreTest, WriteOverClosedItemFailsWithoutLosingIt) {
  KeyChainStore store;
  store.setAccessibility(KeyChainStoreAccessibilityWhenUnlocked);
  ASSERT_TRUE(store.setString("old", "k"));
  Keychain::setLockState(Keychain::LockState::Locked);

  plat::Error error;
  // The write must not delete the old item and add a new one, since a failure in between would
  // lose the value.
  EXPECT_FALSE(store.setString("new", "k", &error));
  EXPECT_EQ(error.code, plat::errSecInteractionNotAllowed);

  // Unlocked first, because neither the store nor rawItems can read this item's data while the
  // keychain is locked.
  Keychain::setLockState(Keychain::LockState::Unlocked);
  EXPECT_EQ(store.stringForKey("k"), "old");
  EXPECT_EQ(rawItems().size(), 1u);
}

TEST_F(KeyChainStoreTest, FailedDiskWriteKeepsTheOldValueAndIsASecurityError) {
  KeyChainStore store;
  ASSERT_TRUE(store.setString("old", "k"));

  // The fault stays on until reset, so it covers both the update and the removal. The reset has to
  // come before the final reads and before the next test.
  plat::KeychainFaults::failEveryWrite();
  plat::LogCapture log;
  plat::Error error;
  EXPECT_FALSE(store.setString("new", "k", &error));
  EXPECT_FALSE(store.removeItemForKey("k"));
  plat::KeychainFaults::reset();

  EXPECT_EQ(error.domain, KeyChainStoreErrorDomain);
  EXPECT_EQ(error.code, plat::errSecIO);
  EXPECT_TRUE(log.contains("OSStatus error: [-36]"));
  // Both failed operations must leave the item as it was: the removal has not taken it away and
  // the update has not changed it.
  EXPECT_EQ(store.stringForKey("k"), "old");
  EXPECT_EQ(rawItems().size(), 1u);
}

TEST_F(KeyChainStoreTest, ItemThatNeedsTheUserIsUpdatedInPlace) {
  KeyChainStore store;
  // Requires the user for each read of the data, which no test can provide. The generic data,
  // label and comment are given only on the first write below.
  store.setAccessibility(KeyChainStoreAccessibilityWhenPasscodeSetThisDeviceOnly,
                         KeyChainStoreAuthenticationPolicyUserPresence);
  ASSERT_TRUE(store.setString("one", "pin", bytes("generic"), "Label", "Comment"));
  ASSERT_EQ(rawItems().size(), 0u);  // its data cannot be read without the user

  // The lookup answers interaction-not-allowed; the write goes on as an update.
  plat::Error error;
  ASSERT_TRUE(store.setString("two", "pin", &error));

  // Policy 0 drops the need for the user, so after the next write the item can be listed and its
  // value compared.
  store.setAccessibility(KeyChainStoreAccessibilityAlways, 0);
  ASSERT_TRUE(store.setString("three", "pin"));
  auto items = store.items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0][plat::kSecValueData], Value(bytes("three")));
  // The label and the generic data were passed only with "one". They are still there after "two"
  // and "three", which shows that the item was updated and not deleted and added again.
  EXPECT_EQ((*items)[0][plat::kSecAttrLabel], Value("Label"));
  EXPECT_EQ((*items)[0][plat::kSecAttrGeneric], Value(bytes("generic")));
}

TEST_F(KeyChainStoreTest, AccessibilityValuesMapToTheKeychainsOwn) {
  struct Case {
    int64_t accessibility;
    const char* stored;
  };
  // The numbers are the store's own constants, 1 to 7; 0 and 8 lie just outside on either side.
  const Case cases[] = {
      {1, plat::kSecAttrAccessibleWhenUnlocked},
      {2, plat::kSecAttrAccessibleAfterFirstUnlock},
      {3, plat::kSecAttrAccessibleAlways},
      {4, plat::kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly},
      {5, plat::kSecAttrAccessibleWhenUnlockedThisDeviceOnly},
      {6, plat::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly},
      {7, plat::kSecAttrAccessibleAlwaysThisDeviceOnly},
      // Outside the table the attribute is left out: the keychain's default applies.
      {0, plat::kSecAttrAccessibleWhenUnlocked},
      {8, plat::kSecAttrAccessibleWhenUnlocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accessibility);
    // A service for each case keeps the items apart, so that exactly one is expected in each
    // store.
    KeyChainStore store("accessibility-" + std::to_string(c.accessibility));
    store.setAccessibility(c.accessibility);
    // The setter keeps a number outside the table as given; the attribute is dropped only when the
    // item is written.
    EXPECT_EQ(store.accessibility(), c.accessibility);
    ASSERT_TRUE(store.setString("v", "k"));
    auto items = store.items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0][plat::kSecAttrAccessible], Value(c.stored));
    EXPECT_EQ(store.allItems()[0]["accessibility"], Value(c.stored));
  }
}

TEST_F(KeyChainStoreTest, InternetStoreQueriesByServerProtocolAndAuthenticationType) {
  auto url = plat::Url::parse("https://mail.example.org:8443/login");
  ASSERT_TRUE(url);
  KeyChainStore store(*url, KeyChainStoreProtocolTypeHTTPS);
  EXPECT_EQ(store.itemClass(), KeyChainStoreItemClassInternetPassword);
  EXPECT_EQ(store.authenticationType(), KeyChainStoreAuthenticationTypeDefault);
  ASSERT_TRUE(store.setString("pw", "bob"));
  EXPECT_EQ(store.stringForKey("bob"), "pw");

  Value::Array raw = rawItems(plat::kSecClassInternetPassword);
  ASSERT_EQ(raw.size(), 1u);
  // Server and port come from the URL, here mail.example.org and 8443, while the protocol comes
  // from the constructor's argument and not from the scheme.
  EXPECT_EQ(raw[0][plat::kSecAttrServer], Value("mail.example.org"));
  EXPECT_EQ(raw[0][plat::kSecAttrPort], Value(8443));
  EXPECT_EQ(raw[0][plat::kSecAttrProtocol], Value(plat::kSecAttrProtocolHTTPS));
  EXPECT_EQ(raw[0][plat::kSecAttrAuthenticationType], Value(plat::kSecAttrAuthenticationTypeDefault));

  // Another protocol or authentication type is another set of items.
  EXPECT_EQ(KeyChainStore(*url, KeyChainStoreProtocolTypeFTP).stringForKey("bob"), std::nullopt);
  EXPECT_EQ(KeyChainStore(*url, KeyChainStoreProtocolTypeHTTPS, KeyChainStoreAuthenticationTypeHTTPBasic)
                .stringForKey("bob"),
            std::nullopt);

  // Internet items are listed by server where generic ones are listed by service.
  EXPECT_EQ(KeyChainStore::allKeysWithItemClass(KeyChainStoreItemClassInternetPassword),
            (Value::Array{Value::dictionary({{"server", "mail.example.org"}, {"key", "bob"}})}));
}

TEST_F(KeyChainStoreTest, ProtocolOutsideTheTableAddsNoProtocol) {
  auto url = plat::Url::parse("ftp://files.example.org");
  ASSERT_TRUE(url);
  for (int64_t protocol : {0, 30}) {
    SCOPED_TRACE(protocol);
    KeyChainStore store(*url, protocol);
    // The two stores differ only in a protocol that is left out, so they address the same set of
    // items. Separate accounts, user0 and user30, keep the second write from updating the first.
    ASSERT_TRUE(store.setString("pw", "user" + std::to_string(protocol)));
  }
  for (const Value& item : rawItems(plat::kSecClassInternetPassword)) {
    EXPECT_FALSE(item.contains(plat::kSecAttrProtocol));
    EXPECT_EQ(item[plat::kSecAttrPort], Value(0));  // the URL names none
  }
  // Without a protocol in the query, a store of any protocol at that server sees them.
  EXPECT_EQ(KeyChainStore(*url, 0).allKeys().size(), 2u);
}

TEST_F(KeyChainStoreTest, ListingAndRemovingAllStayWithinTheStore) {
  KeyChainStore mine("mine");
  KeyChainStore theirs("theirs");
  // A store without items describes itself as bare brackets; with items it puts each on its own
  // line, indented by four spaces.
  EXPECT_EQ(mine.description(), "()");
  ASSERT_TRUE(mine.setString("1", "a"));
  ASSERT_TRUE(mine.setData(Data{0xff}, "b"));
  ASSERT_TRUE(theirs.setString("3", "c"));

  EXPECT_EQ(mine.allKeys(), (Value::Array{"a", "b"}));
  Value::Array items = mine.allItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["class"], Value("GenericPassword"));
  EXPECT_EQ(items[0]["service"], Value("mine"));
  EXPECT_EQ(items[0]["value"], Value("1"));
  EXPECT_EQ(items[1]["value"], Value(Data{0xff}));  // not UTF-8: the bytes as they are
  EXPECT_EQ(items[0]["synchronizable"], Value(false));
  EXPECT_EQ(mine.description(), "(\n    " + items[0].description() + "\n    " + items[1].description() + "\n)");

  Value::Array keys = KeyChainStore::allKeysWithItemClass(KeyChainStoreItemClassGenericPassword);
  EXPECT_EQ(keys.size(), 3u);
  // Searched for and not indexed, so the test does not depend on the order in which items of
  // different services are listed.
  EXPECT_NE(std::find(keys.begin(), keys.end(), Value::dictionary({{"service", "theirs"}, {"key", "c"}})), keys.end());
  EXPECT_EQ(KeyChainStore::allItemsWithItemClass(KeyChainStoreItemClassGenericPassword).size(), 3u);

  ASSERT_TRUE(mine.removeAllItems());
  EXPECT_TRUE(mine.allKeys().empty());
  // Removing everything is limited to the store's own service, so the neighbour's item must
  // survive.
  EXPECT_EQ(theirs.stringForKey("c"), "3");
  EXPECT_TRUE(mine.removeAllItems());  // nothing left is still done
}

TEST_F(KeyChainStoreTest, ClassFamilyUsesTheGivenServiceAndAccessGroup) {
  // Stored under a service and an access group. A lookup may leave the group out and still find
  // the item, but naming a different group must not match.
  ASSERT_TRUE(KeyChainStore::setStringForKeyService("v", "k", "svc", "group.one", bytes("g")));
  EXPECT_EQ(KeyChainStore::stringForKeyService("k", "svc"), "v");
  EXPECT_EQ(KeyChainStore::stringForKeyService("k", "svc", "group.one"), "v");
  EXPECT_EQ(KeyChainStore::stringForKeyService("k", "svc", "group.two"), std::nullopt);
  // No service means the default service and not any service, so the item under "svc" is not
  // found.
  EXPECT_EQ(KeyChainStore::stringForKeyService("k", std::nullopt), std::nullopt);
  EXPECT_EQ(KeyChainStore::dataForKeyService("k", "svc"), bytes("v"));

  ASSERT_TRUE(KeyChainStore::setStringForKeyService("d", "k", std::nullopt));
  EXPECT_EQ(KeyChainStore().stringForKey("k"), "d");
  ASSERT_TRUE(KeyChainStore::setStringForKeyService(std::nullopt, "k", "svc"));
  EXPECT_EQ(KeyChainStore::stringForKeyService("k", "svc"), std::nullopt);
  ASSERT_TRUE(KeyChainStore::removeAllItemsForService(std::nullopt));
  // Empty only because "svc" was already cleared by the nil value above;
  // removeAllItemsForService(std::nullopt) is asked to clear the default service alone.
  EXPECT_TRUE(rawItems().empty());
}

TEST_F(KeyChainStoreTest, SynchronizableItemsAreStillFoundAndConflictWithAPolicyIsLogged) {
  KeyChainStore store;
  store.setSynchronizable(true);
  ASSERT_TRUE(store.setString("shared", "k"));
  EXPECT_EQ(rawItems()[0][plat::kSecAttrSynchronizable], Value(true));
  EXPECT_EQ(store.stringForKey("k"), "shared");
  // This second store was never set to synchronizable, yet it finds the item: lookups match both
  // kinds.
  EXPECT_EQ(KeyChainStore().stringForKey("k"), "shared");

  plat::LogCapture log;
  // The conflict is reported in the log but not refused, so the policy is still in force on the
  // object afterwards.
  store.setAccessibility(KeyChainStoreAccessibilityAfterFirstUnlock, KeyChainStoreAuthenticationPolicyUserPresence);
  EXPECT_TRUE(log.contains("Cannot specify both an authenticationPolicy and a synchronizable"));
  EXPECT_EQ(store.authenticationPolicy(), KeyChainStoreAuthenticationPolicyUserPresence);
}

TEST_F(KeyChainStoreTest, UnknownAuthenticationPolicyFailsTheWrite) {
  KeyChainStore store;
  // The setter takes the unknown policy bit without failing; it is the write that is refused, with
  // errSecParam, and no item is left behind.
  store.setAccessibility(KeyChainStoreAccessibilityWhenUnlocked, 1 << 20);
  plat::LogCapture log;
  plat::Error error;
  EXPECT_FALSE(store.setString("v", "k", &error));
  EXPECT_EQ(error.code, plat::errSecParam);
  EXPECT_TRUE(log.contains("error: [-50]"));
  EXPECT_TRUE(log.contains("error: [-50] Unexpected error has occurred."));
  EXPECT_TRUE(rawItems().empty());
}

TEST_F(KeyChainStoreTest, SubscriptAndPromptBehaveAsTheNamedOperations) {
  KeyChainStore store;
  store.setAuthenticationPrompt("Unlock your secret");
  store.setObjectForKeyedSubscript("v", "k");
  EXPECT_EQ(store.objectForKeyedSubscript("k"), "v");
  // As with setString, assigning no value removes the item.
  store.setObjectForKeyedSubscript(std::nullopt, "k");
  EXPECT_EQ(store.objectForKeyedSubscript("k"), std::nullopt);
  // The error argument may be null.
  EXPECT_TRUE(store.synchronizeWithError(nullptr));
}

TEST_F(KeyChainStoreTest, SharedWebCredentialsFailThroughTheirCompletion) {
  std::optional<plat::Error> generic;
  // A store made for a service has no server, so the request ends in an argument error. The
  // completion has already run when the call returns, which lets generic be read on the next line.
  KeyChainStore().sharedPasswordWithCompletion(
      [&](const auto&, const auto&, const std::optional<plat::Error>& error) { generic = error; });
  ASSERT_TRUE(generic);
  EXPECT_EQ(generic->code, KeyChainStoreErrorInvalidArguments);
  EXPECT_EQ(generic->localizedDescription(),
            "the server property must not to be nil, should use 'keyChainStoreWithServer:protocolType:' initializer to "
            "instantiate keychain store");

  // With a server the argument check passes and the request gets as far as the unimplemented
  // status, so the two errors tell the two stages apart.
  std::optional<plat::Error> internet;
  KeyChainStore(*plat::Url::parse("https://example.org"), KeyChainStoreProtocolTypeHTTPS)
      .setSharedPassword("pw", "bob", [&](const std::optional<plat::Error>& error) { internet = error; });
  ASSERT_TRUE(internet);
  EXPECT_EQ(internet->code, plat::errSecUnimplemented);
  EXPECT_EQ(KeyChainStore::generatePassword(), std::nullopt);
}

}  // namespace
