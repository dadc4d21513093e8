/*
 * Tests a keychain that stores generic and internet passwords in a database file under the device
 * folder. Small helpers build item and query dictionaries, which go to the static calls for
 * adding, matching, updating and deleting, and the returned status is checked along with what can
 * be read afterwards. The lock state and the injected write faults belong to the whole process, so
 * the fixtures put them back when a test ends. The last tests make database writes fail one after
 * another and compare full listings, to show that a change happens completely or not at all.
 */
#include "platform/security/keychain/keychain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/security/keychain/keychain_faults.h"
#include "support/device_fixture.h"
#include "support/moved_aside.h"

namespace {

using plat::Data;
using plat::Keychain;
using plat::OSStatus;
using plat::Value;

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

// Sets no access group, accessibility or synchronisation, so items made here take the defaults for
// these.
Value genericItem(const std::string& service, const std::string& account, const std::string& secret) {
  return Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword},
                            {plat::kSecAttrService, service},
                            {plat::kSecAttrAccount, account},
                            {plat::kSecValueData, bytes(secret)}});
}

// Names the same item as genericItem() but leaves out the secret, which a query may not carry. It
// asks for nothing to be returned; callers add that through with().
Value genericQuery(const std::string& service, const std::string& account) {
  return Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword},
                            {plat::kSecAttrService, service},
                            {plat::kSecAttrAccount, account}});
}

// Works on its own copy, so one base query can be varied from call to call, and calls can be
// nested to set several keys.
Value with(Value dictionary, const std::string& key, Value value) {
  dictionary.set(key, std::move(value));
  return dictionary;
}

class KeychainTest : public ::testing::Test {
 protected:
  // The state is process-wide, and some tests end while locked; without this the next test would
  // be refused its items. A destructor also runs when an ASSERT has cut the test short.
  ~KeychainTest() override { Keychain::setLockState(Keychain::LockState::Unlocked); }

  // The secret stored for the account, or the status that kept it back.
  std::variant<OSStatus, std::string> secret(const std::string& service, const std::string& account) {
    Value result;
    // Only the data is asked for, so the result is the bare bytes and not a dictionary holding
    // them.
    OSStatus status = Keychain::copyMatching(with(genericQuery(service, account), plat::kSecReturnData, true), &result);
    if (status != plat::errSecSuccess) return status;
    return std::string(result.asData().begin(), result.asData().end());
  }

  hbtest::TempDevice device_;
};

TEST_F(KeychainTest, AddedItemReadsBackWithItsDataAndDefaultAttributes) {
  ASSERT_EQ(Keychain::addItem(genericItem("svc", "alice", "s3cret")), plat::errSecSuccess);
  EXPECT_TRUE(std::filesystem::exists(Keychain::databasePath()));
  EXPECT_TRUE(plat::files::contentsOfDirectory(device_.deviceFolder() / "Keychain").has_value());

  Value result;
  // Asking for data and attributes together gives one dictionary, with the secret under
  // kSecValueData. The data-only query further down gives the bytes alone.
  Value query = with(with(genericQuery("svc", "alice"), plat::kSecReturnData, true), plat::kSecReturnAttributes, true);
  ASSERT_EQ(Keychain::copyMatching(query, &result), plat::errSecSuccess);
  EXPECT_EQ(result[plat::kSecValueData], Value(bytes("s3cret")));
  // The item named no group, so it was filed under the bundle identifier of the application that
  // added it.
  EXPECT_EQ(result[plat::kSecAttrAccessGroup], Value(hbtest::TempDevice::kBundleIdentifier));
  EXPECT_EQ(result[plat::kSecAttrAccessible], Value(plat::kSecAttrAccessibleWhenUnlocked));
  EXPECT_EQ(result[plat::kSecAttrSynchronizable], Value(false));
  EXPECT_TRUE(result[plat::kSecAttrCreationDate].isDate());
  // An attribute that was never set is left out of the answer, not returned as an empty text.
  EXPECT_FALSE(result.contains(plat::kSecAttrLabel));

  Value dataOnly;
  ASSERT_EQ(Keychain::copyMatching(with(genericQuery("svc", "alice"), plat::kSecReturnData, true), &dataOnly),
            plat::errSecSuccess);
  EXPECT_EQ(dataOnly, Value(bytes("s3cret")));

  // Starts with a value, to show that a match which was asked to return nothing still clears the
  // result.
  Value nothingAsked = "untouched";
  ASSERT_EQ(Keychain::copyMatching(genericQuery("svc", "alice"), &nothingAsked), plat::errSecSuccess);
  EXPECT_TRUE(nothingAsked.isAbsent());
}

TEST_F(KeychainTest, EmptyDataStaysEmptyData) {
  ASSERT_EQ(Keychain::addItem(genericItem("svc", "empty", "")), plat::errSecSuccess);
  // Compares with the text alternative of the variant, so an empty secret is told apart from a
  // status such as "not found".
  EXPECT_EQ(secret("svc", "empty"), (std::variant<OSStatus, std::string>(std::string())));
}

TEST_F(KeychainTest, ItemIdentityDecidesDuplicates) {
  ASSERT_EQ(Keychain::addItem(genericItem("svc", "alice", "one")), plat::errSecSuccess);
  EXPECT_EQ(Keychain::addItem(genericItem("svc", "alice", "two")), plat::errSecDuplicateItem);
  // The refused add must not have replaced the first secret.
  EXPECT_EQ(secret("svc", "alice"), (std::variant<OSStatus, std::string>(std::string("one"))));

  // Differing in service, access group or synchronisation makes another item.
  EXPECT_EQ(Keychain::addItem(genericItem("other", "alice", "x")), plat::errSecSuccess);
  // Same service and account as the first item, with one identifying attribute changed at a time,
  // so an accepted add shows that this attribute counts.
  EXPECT_EQ(Keychain::addItem(with(genericItem("svc", "alice", "x"), plat::kSecAttrAccessGroup, "group.shared")),
            plat::errSecSuccess);
  EXPECT_EQ(Keychain::addItem(with(genericItem("svc", "alice", "x"), plat::kSecAttrSynchronizable, true)),
            plat::errSecSuccess);
  // Label and comment are not part of the identity.
  EXPECT_EQ(Keychain::addItem(with(genericItem("svc", "alice", "x"), plat::kSecAttrLabel, "L")),
            plat::errSecDuplicateItem);
}

TEST_F(KeychainTest, SynchronisedItemsAreSeenOnlyWhenTheQueryAsksForThem) {
  ASSERT_EQ(Keychain::addItem(with(genericItem("svc", "synced", "s"), plat::kSecAttrSynchronizable, true)),
            plat::errSecSuccess);
  ASSERT_EQ(Keychain::addItem(genericItem("svc", "local", "l")), plat::errSecSuccess);
  // Says nothing about synchronisation, which means local items only. The later queries ask for
  // both kinds and then for synchronised items alone.
  Value all = Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword},
                                 {plat::kSecAttrService, "svc"},
                                 {plat::kSecReturnAttributes, true},
                                 {plat::kSecMatchLimit, plat::kSecMatchLimitAll}});
  Value result;
  ASSERT_EQ(Keychain::copyMatching(all, &result), plat::errSecSuccess);
  // With no limit on matches the result is an array, even when it holds a single item.
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0][plat::kSecAttrAccount], Value("local"));

  ASSERT_EQ(Keychain::copyMatching(with(all, plat::kSecAttrSynchronizable, plat::kSecAttrSynchronizableAny), &result),
            plat::errSecSuccess);
  EXPECT_EQ(result.size(), 2u);
  ASSERT_EQ(Keychain::copyMatching(with(all, plat::kSecAttrSynchronizable, true), &result), plat::errSecSuccess);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0][plat::kSecAttrAccount], Value("synced"));
}

TEST_F(KeychainTest, MatchLimitAllAnswersEveryMatchInTheOrderAdded) {
  // Added out of alphabetical order, so that the order of adding can be told from a sorted one.
  // The 0 is errSecSuccess.
  for (const char* account : {"b", "a", "c"}) ASSERT_EQ(Keychain::addItem(genericItem("svc", account, account)), 0);
  // Belongs to another service and must not turn up in the answer.
  ASSERT_EQ(Keychain::addItem(genericItem("elsewhere", "z", "z")), 0);
  Value query = Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword},
                                   {plat::kSecAttrService, "svc"},
                                   {plat::kSecReturnData, true},
                                   {plat::kSecMatchLimit, plat::kSecMatchLimitAll}});
  Value result;
  ASSERT_EQ(Keychain::copyMatching(query, &result), plat::errSecSuccess);
  EXPECT_EQ(result, Value::array({Value(bytes("b")), Value(bytes("a")), Value(bytes("c"))}));

  Value none;
  // No match is a status of its own, not a success with an empty array.
  EXPECT_EQ(Keychain::copyMatching(with(query, plat::kSecAttrService, "nobody"), &none), plat::errSecItemNotFound);
}

TEST_F(KeychainTest, UpdateChangesEveryMatchOrNothing) {
  ASSERT_EQ(Keychain::addItem(genericItem("svc", "a", "1")), 0);
  ASSERT_EQ(Keychain::addItem(genericItem("svc", "b", "2")), 0);

  EXPECT_EQ(Keychain::updateItems(genericQuery("svc", "a"), Value::dictionary({{plat::kSecValueData, bytes("new")},
                                                                               {plat::kSecAttrLabel, "L"}})),
            plat::errSecSuccess);
  EXPECT_EQ(secret("svc", "a"), (std::variant<OSStatus, std::string>(std::string("new"))));

  // An update never adds: without a match it reports that nothing was found.
  EXPECT_EQ(Keychain::updateItems(genericQuery("svc", "missing"), Value::dictionary({{plat::kSecValueData, bytes("x")}})),
            plat::errSecItemNotFound);

  // Renaming both accounts to one name would make two equal items: nothing changes.
  Value bothInService = Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword}, {plat::kSecAttrService, "svc"}});
  EXPECT_EQ(Keychain::updateItems(bothInService, Value::dictionary({{plat::kSecAttrAccount, "same"},
                                                                    {plat::kSecValueData, bytes("lost?")}})),
            plat::errSecDuplicateItem);
  // Both secrets are read back, because the first rename would succeed by itself. A change applied
  // item by item would leave "lost?" behind or an account missing.
  EXPECT_EQ(secret("svc", "a"), (std::variant<OSStatus, std::string>(std::string("new"))));
  EXPECT_EQ(secret("svc", "b"), (std::variant<OSStatus, std::string>(std::string("2"))));
}

TEST_F(KeychainTest, DeleteRemovesEveryMatch) {
  ASSERT_EQ(Keychain::addItem(genericItem("svc", "a", "1")), 0);
  ASSERT_EQ(Keychain::addItem(genericItem("svc", "b", "2")), 0);
  // Shares its account name with a deleted item, so it survives only if the service is compared.
  ASSERT_EQ(Keychain::addItem(genericItem("keep", "a", "3")), 0);
  EXPECT_EQ(Keychain::deleteItems(Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword},
                                                     {plat::kSecAttrService, "svc"}})),
            plat::errSecSuccess);
  EXPECT_EQ(secret("svc", "a"), (std::variant<OSStatus, std::string>(plat::errSecItemNotFound)));
  EXPECT_EQ(secret("svc", "b"), (std::variant<OSStatus, std::string>(plat::errSecItemNotFound)));
  EXPECT_EQ(secret("keep", "a"), (std::variant<OSStatus, std::string>(std::string("3"))));
  // The items are gone by now, so a second delete reports that nothing was found and not success.
  EXPECT_EQ(Keychain::deleteItems(genericQuery("svc", "a")), plat::errSecItemNotFound);
}

TEST_F(KeychainTest, InternetPasswordsMatchOnServerPortProtocolAndAuthenticationType) {
  Value item = Value::dictionary({{plat::kSecClass, plat::kSecClassInternetPassword},
                                  {plat::kSecAttrServer, "example.org"},
                                  {plat::kSecAttrPort, 8443},
                                  {plat::kSecAttrProtocol, plat::kSecAttrProtocolHTTPS},
                                  {plat::kSecAttrAuthenticationType, plat::kSecAttrAuthenticationTypeDefault},
                                  {plat::kSecAttrAccount, "bob"},
                                  {plat::kSecValueData, bytes("pw")}});
  ASSERT_EQ(Keychain::addItem(item), plat::errSecSuccess);
  // Leaves out port, protocol and authentication type: an attribute the query does not name does
  // not narrow the match.
  Value query = Value::dictionary({{plat::kSecClass, plat::kSecClassInternetPassword},
                                   {plat::kSecAttrServer, "example.org"},
                                   {plat::kSecAttrAccount, "bob"},
                                   {plat::kSecReturnAttributes, true}});
  Value result;
  ASSERT_EQ(Keychain::copyMatching(query, &result), plat::errSecSuccess);
  EXPECT_EQ(result[plat::kSecAttrPort], Value(8443));
  EXPECT_EQ(result[plat::kSecAttrProtocol], Value(plat::kSecAttrProtocolHTTPS));
  EXPECT_FALSE(result.contains(plat::kSecAttrService));
  // Differs from the stored item in the protocol alone, and the query after it in the port alone
  // (443 against 8443). A match here would mean that the attribute was ignored.
  EXPECT_EQ(Keychain::copyMatching(with(query, plat::kSecAttrProtocol, plat::kSecAttrProtocolHTTP), &result),
            plat::errSecItemNotFound);
  EXPECT_EQ(Keychain::copyMatching(with(query, plat::kSecAttrPort, 443), &result), plat::errSecItemNotFound);
  // Another class never sees it.
  Value generic = Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword}, {plat::kSecAttrAccount, "bob"}});
  EXPECT_EQ(Keychain::copyMatching(generic, &result), plat::errSecItemNotFound);
}

TEST_F(KeychainTest, MalformedDictionariesAreRefusedAsParameterErrors) {
  // A valid item that most cases below spoil in one place, so the refusal comes from that change.
  // It is never added itself.
  const Value item = genericItem("svc", "a", "1");
  struct Case {
    const char* name;
    Value dictionary;
  };
  // The access control case uses the same accessibility in both places: an access control carries
  // one of its own, so giving both keys is refused even when they agree.
  const Case addCases[] = {
      {"no class", Value::dictionary({{plat::kSecAttrAccount, "a"}})},
      {"unknown class", with(item, plat::kSecClass, "certificate")},
      {"unknown key", with(item, "colour", "blue")},
      {"server on a generic password", with(item, plat::kSecAttrServer, "example.org")},
      {"value that is text", with(item, plat::kSecValueData, "text")},
      {"unknown accessibility", with(item, plat::kSecAttrAccessible, "sometimes")},
      {"accessibility and access control",
       with(with(item, plat::kSecAttrAccessible, plat::kSecAttrAccessibleAlways), plat::kSecAttrAccessControl,
            *Keychain::createAccessControl(plat::kSecAttrAccessibleAlways, plat::kSecAccessControlUserPresence))},
      {"synchronised item kept on this device only",
       with(with(item, plat::kSecAttrSynchronizable, true), plat::kSecAttrAccessible,
            plat::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly)},
      {"match limit when adding", with(item, plat::kSecMatchLimit, plat::kSecMatchLimitAll)},
      {"not a dictionary", Value::array({})},
  };
  for (const Case& c : addCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Keychain::addItem(c.dictionary), plat::errSecParam);
  }

  Value result;
  const Value query = genericQuery("svc", "a");
  // Nothing is stored under this query, yet the answer is a parameter error and not "not found",
  // so the dictionary must be checked before the outcome of a search is reported.
  EXPECT_EQ(Keychain::copyMatching(with(query, plat::kSecValueData, bytes("1")), &result), plat::errSecParam);
  EXPECT_EQ(Keychain::copyMatching(with(query, plat::kSecMatchLimit, "some"), &result), plat::errSecParam);
  EXPECT_EQ(Keychain::updateItems(query, Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword}})),
            plat::errSecParam);
  EXPECT_EQ(Keychain::updateItems(with(query, plat::kSecReturnData, true), Value::dictionary()), plat::errSecParam);
  // A port belongs to internet passwords, so it is refused for this class and not just left
  // unmatched.
  EXPECT_EQ(Keychain::deleteItems(with(query, plat::kSecAttrPort, 80)), plat::errSecParam);
}

// One row of the lock table: how the item is protected, the state in which it is read, and the
// status that reading must give.
struct LockCase {
  const char* accessibility;
  Keychain::LockState state;
  OSStatus expected;
};

TEST_F(KeychainTest, LockStateDecidesWhichItemsCanBeRead) {
  using State = Keychain::LockState;
  // Three groups. "When unlocked" and "passcode set" items close as soon as the device is locked;
  // "after first unlock" items stay open when it is locked again and close only before the first
  // unlock; "always" items stay open in the strictest state. The variants kept on this device only
  // give the same answers as their counterparts here.
  const LockCase cases[] = {
      {plat::kSecAttrAccessibleWhenUnlocked, State::Unlocked, plat::errSecSuccess},
      {plat::kSecAttrAccessibleWhenUnlocked, State::Locked, plat::errSecInteractionNotAllowed},
      {plat::kSecAttrAccessibleWhenUnlockedThisDeviceOnly, State::Locked, plat::errSecInteractionNotAllowed},
      {plat::kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly, State::Locked, plat::errSecInteractionNotAllowed},
      {plat::kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly, State::Unlocked, plat::errSecSuccess},
      {plat::kSecAttrAccessibleAfterFirstUnlock, State::Locked, plat::errSecSuccess},
      {plat::kSecAttrAccessibleAfterFirstUnlock, State::LockedBeforeFirstUnlock, plat::errSecInteractionNotAllowed},
      {plat::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly, State::Locked, plat::errSecSuccess},
      {plat::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly, State::LockedBeforeFirstUnlock,
       plat::errSecInteractionNotAllowed},
      {plat::kSecAttrAccessibleAlways, State::LockedBeforeFirstUnlock, plat::errSecSuccess},
      {plat::kSecAttrAccessibleAlwaysThisDeviceOnly, State::LockedBeforeFirstUnlock, plat::errSecSuccess},
  };
  int n = 0;
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.accessibility);
    // Items stay in the keychain from row to row, so each row needs its own account; a repeated
    // one would give a duplicate error. The "-new" added below keeps the second item apart from
    // the first for the same reason.
    const std::string account = "account" + std::to_string(n++);
    // Undoes the state left by the previous row. The item has to be stored while unlocked, as
    // adding it in a state that closes it is refused.
    Keychain::setLockState(State::Unlocked);
    ASSERT_EQ(Keychain::addItem(with(genericItem("svc", account, "v"), plat::kSecAttrAccessible, c.accessibility)),
              plat::errSecSuccess);
    Keychain::setLockState(c.state);
    // A row that expects success compares with the secret "v", the others with the status that
    // kept it back.
    EXPECT_EQ(secret("svc", account), (c.expected == plat::errSecSuccess
                                           ? std::variant<OSStatus, std::string>(std::string("v"))
                                           : std::variant<OSStatus, std::string>(c.expected)));
    // Adding a new item of that accessibility is refused the same way.
    EXPECT_EQ(Keychain::addItem(with(genericItem("svc", account + "-new", "v"), plat::kSecAttrAccessible,
                                     c.accessibility)),
              c.expected);
  }
}

TEST_F(KeychainTest, ClosedItemRefusesAnUpdateAndKeepsItsValue) {
  ASSERT_EQ(Keychain::addItem(genericItem("svc", "a", "old")), plat::errSecSuccess);
  // The item has the default accessibility, "when unlocked", so locking closes it.
  Keychain::setLockState(Keychain::LockState::Locked);
  EXPECT_EQ(Keychain::updateItems(genericQuery("svc", "a"), Value::dictionary({{plat::kSecValueData, bytes("new")}})),
            plat::errSecInteractionNotAllowed);
  // Loosening its accessibility from the locked side is refused too.
  EXPECT_EQ(Keychain::updateItems(genericQuery("svc", "a"),
                                  Value::dictionary({{plat::kSecAttrAccessible, plat::kSecAttrAccessibleAlways}})),
            plat::errSecInteractionNotAllowed);
  // Unlocked before the read: while locked it would give only a status, and nobody could tell
  // whether the value had changed.
  Keychain::setLockState(Keychain::LockState::Unlocked);
  EXPECT_EQ(secret("svc", "a"), (std::variant<OSStatus, std::string>(std::string("old"))));
}

TEST_F(KeychainTest, AccessControlledItemNeedsTheUserToReadItsSecret) {
  plat::Error error;
  // Uses a flag bit that is not accepted. The failure shows twice, as an empty result and in the
  // filled error; the call after it shows that the error argument can be left out.
  EXPECT_FALSE(Keychain::createAccessControl(plat::kSecAttrAccessibleWhenUnlocked, 1 << 20, &error));
  EXPECT_EQ(error.domain, plat::kOSStatusErrorDomain);
  EXPECT_EQ(error.code, plat::errSecParam);
  EXPECT_FALSE(Keychain::createAccessControl("never", plat::kSecAccessControlUserPresence));

  auto accessControl = Keychain::createAccessControl(plat::kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly,
                                                     plat::kSecAccessControlUserPresence);
  ASSERT_TRUE(accessControl);
  // Sets no accessibility key, since the access control brings one along. The attributes read
  // below must show it under both keys.
  ASSERT_EQ(Keychain::addItem(with(genericItem("svc", "guarded", "pin"), plat::kSecAttrAccessControl, *accessControl)),
            plat::errSecSuccess);

  Value result;
  const Value query = genericQuery("svc", "guarded");
  // Does not ask for the secret, but forbids any prompt, which is enough for a refusal on an item
  // that needs the user.
  EXPECT_EQ(Keychain::copyMatching(with(query, plat::kSecUseAuthenticationUI, plat::kSecUseAuthenticationUIFail), &result),
            plat::errSecInteractionNotAllowed);
  // Asking for the secret fails for want of the user, while the next query gets the attributes of
  // the same item without one.
  EXPECT_EQ(Keychain::copyMatching(with(query, plat::kSecReturnData, true), &result), plat::errSecAuthFailed);
  ASSERT_EQ(Keychain::copyMatching(with(query, plat::kSecReturnAttributes, true), &result), plat::errSecSuccess);
  EXPECT_EQ(result[plat::kSecAttrAccessible], Value(plat::kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly));
  EXPECT_EQ(result[plat::kSecAttrAccessControl], *accessControl);

  // Writing needs no user: the secret is replaced in place.
  EXPECT_EQ(Keychain::updateItems(query, Value::dictionary({{plat::kSecValueData, bytes("new pin")}})),
            plat::errSecSuccess);
  // Setting a plain accessibility replaces the access control. Only then can the final read get at
  // the secret, and it finds the value written while the item was still guarded.
  EXPECT_EQ(Keychain::updateItems(query, Value::dictionary({{plat::kSecAttrAccessible, plat::kSecAttrAccessibleAlways}})),
            plat::errSecSuccess);
  EXPECT_EQ(secret("svc", "guarded"), (std::variant<OSStatus, std::string>(std::string("new pin"))));
}

TEST_F(KeychainTest, ItemsAreDeviceWideAndOutliveTheApplicationsSandbox) {
  ASSERT_EQ(Keychain::addItem(genericItem("svc", "a", "kept")), plat::errSecSuccess);
  // Removes the application's files and then changes the bundle identifier, so the reads below
  // come from what looks like another application on the same device.
  std::filesystem::remove_all(device_.deviceFolder() / "Applications");
  device_.setInfoDictionary({{"CFBundleIdentifier", "com.example.other"}});
  // Names no access group, and the item is found although it was filed under the first
  // application's group.
  EXPECT_EQ(secret("svc", "a"), (std::variant<OSStatus, std::string>(std::string("kept"))));
  Value result;
  ASSERT_EQ(Keychain::copyMatching(with(with(genericQuery("svc", "a"), plat::kSecAttrAccessGroup,
                                             hbtest::TempDevice::kBundleIdentifier),
                                        plat::kSecReturnData, true),
                                   &result),
            plat::errSecSuccess);
  // The group was fixed when the item was added and does not follow the current application, so
  // the new identifier matches nothing.
  EXPECT_EQ(Keychain::copyMatching(with(genericQuery("svc", "a"), plat::kSecAttrAccessGroup, "com.example.other"),
                                   &result),
            plat::errSecItemNotFound);
}

TEST_F(KeychainTest, WritersOnSeveralThreadsAllSucceed) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, because the loop goes on changing its variable while
    // the threads run.
    writers.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        // Gives twenty different accounts, "0-0" to "3-4". None can be a duplicate, so a status
        // other than success comes from the writers disturbing each other.
        const std::string account = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_EQ(Keychain::addItem(genericItem("svc", account, account)), plat::errSecSuccess);
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  Value result;
  ASSERT_EQ(Keychain::copyMatching(Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword},
                                                      {plat::kSecMatchLimit, plat::kSecMatchLimitAll},
                                                      {plat::kSecReturnAttributes, true}}),
                                   &result),
            plat::errSecSuccess);
  EXPECT_EQ(result.size(), 20u);
}

TEST_F(KeychainTest, UnreadableDatabaseIsMovedAsideNotDeleted) {
  // Nothing has used the keychain yet, and a file stream does not create missing folders.
  std::filesystem::create_directories(Keychain::databasePath().parent_path());
  // Two rounds with different filler, so the contents tell which round a saved file comes from.
  // The second round overwrites the working database that the first one left.
  for (char filler : {'x', 'y'}) {
    const std::string garbage(4096, filler);
    std::ofstream(Keychain::databasePath(), std::ios::binary | std::ios::trunc) << garbage;

    plat::LogCapture log;
    // Succeeds in the second round as well: the item of the first round went with the overwritten
    // database, so it is no duplicate.
    EXPECT_EQ(Keychain::addItem(genericItem("svc", "a", "fresh")), plat::errSecSuccess);
    EXPECT_TRUE(log.contains("Moved the unreadable file " + Keychain::databasePath().string()));
    // An earlier database moved aside stays as it was.
    const std::vector<std::filesystem::path> aside = hbtest::filesMovedAside(Keychain::databasePath());
    // One saved file after round 'x' and two after 'y'. The next check takes the last of the list
    // as the one from this round.
    ASSERT_EQ(aside.size(), filler == 'x' ? 1u : 2u);
    auto kept = plat::files::contentsOfFile(aside.back());
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::string(kept->begin(), kept->end()), garbage);
    EXPECT_EQ(secret("svc", "a"), (std::variant<OSStatus, std::string>(std::string("fresh"))));
  }
}

TEST_F(KeychainTest, UnwritableFolderIsAnInputOutputErrorNotACrash) {
  // A file where the keychain folder belongs.
  std::filesystem::create_directories(device_.deviceFolder());
  // A regular file in the folder's place makes creating or opening anything below it fail,
  // whatever permissions the user running the tests has.
  std::ofstream(device_.deviceFolder() / "Keychain") << "in the way";
  plat::LogCapture log;
  Value result;
  EXPECT_EQ(Keychain::addItem(genericItem("svc", "a", "1")), plat::errSecIO);
  // Reading reports the input/output error too. "Not found" would make a caller believe that the
  // keychain is merely empty.
  EXPECT_EQ(Keychain::copyMatching(genericQuery("svc", "a"), &result), plat::errSecIO);
  EXPECT_TRUE(log.contains("Keychain"));
}

// Every item of both classes with its attributes and secret, in the order
// added; without the dates, which differ from run to run.
Value everything() {
  Value all = Value::array({});
  for (const char* itemClass : {plat::kSecClassGenericPassword, plat::kSecClassInternetPassword}) {
    // The query below names both return keys, any synchronisation and no limit on matches; leaving
    // one of these out would hide items or values from the comparison.
    Value result;
    const OSStatus status =
        Keychain::copyMatching(Value::dictionary({{plat::kSecClass, itemClass},
                                                  {plat::kSecReturnData, true},
                                                  {plat::kSecReturnAttributes, true},
                                                  {plat::kSecAttrSynchronizable, plat::kSecAttrSynchronizableAny},
                                                  {plat::kSecMatchLimit, plat::kSecMatchLimitAll}}),
                               &result);
    // A class without items answers "not found", which is no error here: an empty keychain gives
    // an empty array.
    if (status == plat::errSecItemNotFound) continue;
    EXPECT_EQ(status, plat::errSecSuccess);
    // Each item is copied, so the dates are erased from the copy, which is then moved into the
    // list.
    for (Value item : result.asArray()) {
      item.erase(plat::kSecAttrCreationDate);
      item.erase(plat::kSecAttrModificationDate);
      all.asArray().push_back(std::move(item));
    }
  }
  return all;
}

// Clears the injected faults when a test ends, also after a failed ASSERT. Otherwise the writes of
// later tests in this process would go on failing.
class KeychainFaultTest : public KeychainTest {
 protected:
  ~KeychainFaultTest() override { plat::KeychainFaults::reset(); }
};

// Each change is tried with its first write failing, then its second, and so
// on until it goes through: a failed change leaves every item as it was (the
// old secret is still there), and whatever write fails, nothing else is lost.
TEST_F(KeychainFaultTest, AFailedWriteKeepsTheOldItem) {
  // A change to try, kept as a function because it runs many times: once undisturbed, then once
  // for each write that is made to fail.
  struct Change {
    const char* name;
    std::function<OSStatus()> apply;
  };
  // The changes capture nothing and rely on items "a" and "b", which are added afresh before each
  // run.
  const Change changes[] = {
      {"update a secret",
       [] {
         return Keychain::updateItems(genericQuery("svc", "a"),
                                      Value::dictionary({{plat::kSecValueData, bytes("new")}}));
       }},
      {"add an item", [] { return Keychain::addItem(genericItem("svc", "c", "3")); }},
      {"delete an item", [] { return Keychain::deleteItems(genericQuery("svc", "b")); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // The outcome of the change when nothing fails.
    Value before;
    Value after;
    {
      // A device of its own for the undisturbed run, whose listings before and after are the
      // reference for the failing runs.
      hbtest::TempDevice clean;
      ASSERT_EQ(Keychain::addItem(genericItem("svc", "a", "old")), plat::errSecSuccess);
      ASSERT_EQ(Keychain::addItem(genericItem("svc", "b", "2")), plat::errSecSuccess);
      before = everything();
      ASSERT_EQ(change.apply(), plat::errSecSuccess);
      after = everything();
      // If the change did nothing, the two listings would be equal and the comparisons below could
      // not tell a kept item from a changed one.
      ASSERT_NE(before, after);
    }

    int failures = 0;
    // Has no end condition of its own. It leaves at the break below, and the limit of 200 turns a
    // change that never gets through into a failure and not an endless loop.
    for (int failing = 1;; ++failing) {
      ASSERT_LT(failing, 200) << "the change never went through";
      SCOPED_TRACE("write " + std::to_string(failing) + " fails");
      hbtest::TempDevice device;
      ASSERT_EQ(Keychain::addItem(genericItem("svc", "a", "old")), plat::errSecSuccess);
      ASSERT_EQ(Keychain::addItem(genericItem("svc", "b", "2")), plat::errSecSuccess);
      plat::LogCapture log;
      // Starts the count after the two adds above, so that write 1 is the first write of the
      // change itself.
      plat::KeychainFaults::reset();
      plat::KeychainFaults::failNthWrite(failing);
      const OSStatus status = change.apply();
      // Read before the reset that follows, which ends the counting. The reset in turn comes
      // before the listings, so that they are taken with no fault set.
      const bool reachedTheFailingWrite = plat::KeychainFaults::writeCount() >= failing;
      plat::KeychainFaults::reset();
      // Suppose a change makes 5 writes and commits with the fourth. Failing 1 to 4 gives an error
      // and the old items; failing 5 succeeds and the loop goes on; failing 6 is never reached, so
      // the loop ends.
      if (status == plat::errSecSuccess) {
        // The failing write came after the commit (or never): the change stands.
        EXPECT_EQ(everything(), after);
        if (!reachedTheFailingWrite) break;
        continue;
      }
      ++failures;
      // A failure must be reported as an input/output error, logged, and leave the full listing
      // equal to the one before the change.
      EXPECT_EQ(status, plat::errSecIO);
      EXPECT_TRUE(log.contains("Keychain")) << "a failed write is logged";
      EXPECT_EQ(everything(), before);
      EXPECT_EQ(secret("svc", "a"), (std::variant<OSStatus, std::string>(std::string("old"))));
    }
    // Shows that the faults reached the database at all. If they did not, the first round would
    // succeed without meeting its failing write, and the loop would end with nothing tested.
    EXPECT_GT(failures, 0) << "no write was ever failed";
  }
}

TEST_F(KeychainFaultTest, WhileNoWriteSucceedsItemsStillReadAndNothingChanges) {
  ASSERT_EQ(Keychain::addItem(genericItem("svc", "a", "old")), plat::errSecSuccess);
  const Value before = everything();

  // Comes after the item is stored and its listing taken, so there is something to lose. From here
  // until the reset no write succeeds.
  plat::KeychainFaults::failEveryWrite();
  plat::LogCapture log;
  EXPECT_EQ(Keychain::addItem(genericItem("svc", "b", "2")), plat::errSecIO);
  EXPECT_EQ(Keychain::updateItems(genericQuery("svc", "a"), Value::dictionary({{plat::kSecValueData, bytes("new")}})),
            plat::errSecIO);
  EXPECT_EQ(Keychain::deleteItems(genericQuery("svc", "a")), plat::errSecIO);
  // Taken while writes still fail, so reading must work without a successful write.
  EXPECT_EQ(everything(), before);
  // Confirms that the three refused changes really tried to write.
  EXPECT_GT(plat::KeychainFaults::writeCount(), 0);

  // The same update that was refused above now goes through, so the failures leave nothing behind
  // that blocks later changes.
  plat::KeychainFaults::reset();
  EXPECT_EQ(Keychain::updateItems(genericQuery("svc", "a"), Value::dictionary({{plat::kSecValueData, bytes("new")}})),
            plat::errSecSuccess);
  EXPECT_EQ(secret("svc", "a"), (std::variant<OSStatus, std::string>(std::string("new"))));
}

}  // namespace
