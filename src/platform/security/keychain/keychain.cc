/*
 * Stores, finds, changes and deletes password items in a database that each operation opens for
 * itself. A caller's dictionary first yields its class, then goes through validate, and only then
 * reaches the helpers that fill or compare records, because those read values by type without
 * checking again. Records of one class are loaded whole and filtered in memory, then tested
 * against the lock state and, when reading, against their access control. Writes run inside
 * inTransaction, so an error status from any step undoes the steps before it. The operations share
 * one mutex around database work and one atomic lock state.
 */
#include "platform/security/keychain/keychain.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/foundation/text/text.h"
#include "platform/security/keychain/keychain_database.h"

namespace plat {

namespace {

using keychain_internal::KeychainDatabase;
using keychain_internal::KeychainRecord;

// Serialises this process's operations; other processes are kept apart by
// SQLite's own locking.
std::mutex& keychainMutex() {
  // A local static is built on first use, so the mutex is ready even for a call made during static
  // initialisation. It is not recursive: code that holds it must not call another item operation.
  static std::mutex mutex;
  return mutex;
}

std::atomic<Keychain::LockState>& lockStateStorage() {
  // Atomic because the lock state is read and set without holding the mutex; addItem, for example,
  // reads it before locking.
  static std::atomic<Keychain::LockState> state{Keychain::LockState::Unlocked};
  return state;
}

// The two entries of an access-control dictionary. createAccessControl writes them,
// isAccessControl checks them, applyAttributes splits them into two record fields and attributesOf
// joins them again. The first is not the same text as kSecAttrAccessible.
constexpr const char* kAccessControlAccessibilityKey = "accessibility";
constexpr const char* kAccessControlFlagsKey = "flags";

// A flags value with a bit outside this mask is refused. The mask holds bits 0, 1, 3, 4, 14 and
// 15, so 1 << 2 fails while 1 << 3 passes.
constexpr int64_t kKnownAccessControlFlags = kSecAccessControlUserPresence | kSecAccessControlTouchIDAny |
                                             kSecAccessControlTouchIDCurrentSet | kSecAccessControlDevicePasscode |
                                             kSecAccessControlOr | kSecAccessControlAnd;
// The flags that make reading an item ask the user.
constexpr int64_t kUserAuthenticationFlags = kSecAccessControlUserPresence | kSecAccessControlTouchIDAny |
                                             kSecAccessControlTouchIDCurrentSet | kSecAccessControlDevicePasscode;

// Gives false for a value that is not a string, so callers can pass the result of a lookup without
// checking its type first.
bool isOneOf(const Value& value, std::initializer_list<const char*> allowed) {
  if (!value.isString()) return false;
  return std::any_of(allowed.begin(), allowed.end(), [&](const char* name) { return value.asString() == name; });
}

// Used both for the plain attribute and for the entry inside an access-control value, so the two
// accept the same seven accessibilities.
bool isAccessibility(const Value& value) {
  return isOneOf(value, {kSecAttrAccessibleWhenUnlocked, kSecAttrAccessibleAfterFirstUnlock, kSecAttrAccessibleAlways,
                         kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly, kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
                         kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly, kSecAttrAccessibleAlwaysThisDeviceOnly});
}

// The comparison is exact, including case: "https" is accepted and "HTTPS" is not. A new protocol
// constant is refused until it is added here.
bool isProtocol(const Value& value) {
  return isOneOf(value, {kSecAttrProtocolFTP,   kSecAttrProtocolFTPAccount, kSecAttrProtocolHTTP,
                         kSecAttrProtocolIRC,   kSecAttrProtocolNNTP,       kSecAttrProtocolPOP3,
                         kSecAttrProtocolSMTP,  kSecAttrProtocolSOCKS,      kSecAttrProtocolIMAP,
                         kSecAttrProtocolLDAP,  kSecAttrProtocolAppleTalk,  kSecAttrProtocolAFP,
                         kSecAttrProtocolTelnet, kSecAttrProtocolSSH,       kSecAttrProtocolFTPS,
                         kSecAttrProtocolHTTPS, kSecAttrProtocolHTTPProxy,  kSecAttrProtocolHTTPSProxy,
                         kSecAttrProtocolFTPProxy, kSecAttrProtocolSMB,     kSecAttrProtocolRTSP,
                         kSecAttrProtocolRTSPProxy, kSecAttrProtocolDAAP,   kSecAttrProtocolEPPC,
                         kSecAttrProtocolNNTPS, kSecAttrProtocolLDAPS,      kSecAttrProtocolTelnetS,
                         kSecAttrProtocolIRCS,  kSecAttrProtocolPOP3S});
}

// The "default" type is stored and compared like the others; it does not stand for an item that
// has no type.
bool isAuthenticationType(const Value& value) {
  return isOneOf(value, {kSecAttrAuthenticationTypeNTLM, kSecAttrAuthenticationTypeMSN, kSecAttrAuthenticationTypeDPA,
                         kSecAttrAuthenticationTypeRPA, kSecAttrAuthenticationTypeHTTPBasic,
                         kSecAttrAuthenticationTypeHTTPDigest, kSecAttrAuthenticationTypeHTMLForm,
                         kSecAttrAuthenticationTypeDefault});
}

// The type is tested before the entries are looked up. Flags of 0 are accepted, and further
// entries are ignored. applyAttributes depends on this check when it reads the two entries as text
// and integer.
bool isAccessControl(const Value& value) {
  if (!value.isDictionary() || !isAccessibility(value[kAccessControlAccessibilityKey])) return false;
  const Value& flags = value[kAccessControlFlagsKey];
  return flags.isInt() && (flags.asInt() & ~kKnownAccessControlFlags) == 0;
}

// Decided by the spelling alone: "always-this-device-only" counts and "always" does not. A new
// accessibility of this sort must keep the suffix, or it could be combined with synchronisation.
bool isThisDeviceOnly(const std::string& accessibility) { return text::hasSuffix(accessibility, "this-device-only"); }

// Where a dictionary is used; each use accepts its own set of keys.
enum class Use { Add, Copy, Match, Update };

// Names the test valueFits applies to a value. Each kind also settles which typed read is allowed
// later: Text, Accessibility, Protocol and AuthenticationType are all read as strings.
enum class Kind { Text, Port, Data, Synchronizable, Accessibility, Protocol, AuthenticationType, AccessControl };

// One row per attribute. validate picks the generic or internet column by the item's class, and
// looks at matchable only for Copy and Match.
struct AttributeRule {
  const char* key;
  Kind kind;
  bool generic;      // belongs to generic passwords
  bool internet;     // belongs to internet passwords
  bool matchable;    // may appear in a query
};

// Access control and the secret are not matchable: matches has no test for them, so a query naming
// one must fail rather than have it ignored. The two date keys have no row and are therefore
// refused as input. A new attribute needs a row here and matching lines in applyAttributes,
// matches and attributesOf.
constexpr AttributeRule kAttributeRules[] = {
    {kSecAttrAccount, Kind::Text, true, true, true},
    {kSecAttrService, Kind::Text, true, false, true},
    {kSecAttrGeneric, Kind::Data, true, false, true},
    {kSecAttrServer, Kind::Text, false, true, true},
    {kSecAttrPort, Kind::Port, false, true, true},
    {kSecAttrProtocol, Kind::Protocol, false, true, true},
    {kSecAttrAuthenticationType, Kind::AuthenticationType, false, true, true},
    {kSecAttrAccessGroup, Kind::Text, true, true, true},
    {kSecAttrLabel, Kind::Text, true, true, true},
    {kSecAttrComment, Kind::Text, true, true, true},
    {kSecAttrSynchronizable, Kind::Synchronizable, true, true, true},
    {kSecAttrAccessible, Kind::Accessibility, true, true, true},
    {kSecAttrAccessControl, Kind::AccessControl, true, true, false},
    {kSecValueData, Kind::Data, true, true, false},
};

// Compares characters, not pointers. The result points into the static table and stays valid; null
// means the key is no attribute, and validate then tries queryKeyFits.
const AttributeRule* ruleFor(std::string_view key) {
  for (const AttributeRule& rule : kAttributeRules) {
    if (key == rule.key) return &rule;
  }
  return nullptr;
}

// Guards the typed reads in applyAttributes and matches. Loosening a case here means changing
// those reads as well.
bool valueFits(const Value& value, Kind kind, Use use) {
  switch (kind) {
    case Kind::Text:
      return value.isString();
    case Kind::Port:
      // Both ends are included: 0 and 65535 pass, -1 and 65536 fail.
      return value.isInt() && value.asInt() >= 0 && value.asInt() <= 65535;
    case Kind::Data:
      return value.isData();
    case Kind::Synchronizable:
      // The "any" text is a search term only. A stored item must be one or the other, and
      // applyAttributes reads this value as a boolean.
      return value.isBool() || ((use == Use::Copy || use == Use::Match) && isOneOf(value, {kSecAttrSynchronizableAny}));
    case Kind::Accessibility:
      return isAccessibility(value);
    case Kind::Protocol:
      return isProtocol(value);
    case Kind::AuthenticationType:
      return isAuthenticationType(value);
    case Kind::AccessControl:
      return isAccessControl(value);
  }
  return false;
}

// Covers the keys that steer an operation instead of describing an item. Return keys are accepted
// for Add because addItem can answer with the new item. A match limit is refused outside Copy,
// since updates and deletions act on every match.
bool queryKeyFits(std::string_view key, const Value& value, Use use) {
  const bool copying = use == Use::Copy;
  if (key == kSecReturnData || key == kSecReturnAttributes) return (copying || use == Use::Add) && value.isBool();
  if (key == kSecMatchLimit) return copying && isOneOf(value, {kSecMatchLimitOne, kSecMatchLimitAll});
  if (key == kSecUseAuthenticationUI) {
    return (copying || use == Use::Match) && isOneOf(value, {kSecUseAuthenticationUIAllow, kSecUseAuthenticationUIFail});
  }
  // A prompt is only shown when reading; elsewhere it is accepted and unused.
  if (key == kSecUseOperationPrompt) return use != Use::Update && value.isString();
  return false;
}

// The class a dictionary names; empty when it names none that exists.
std::string itemClassOf(const Value& dictionary) {
  const Value& itemClass = dictionary[kSecClass];
  if (!isOneOf(itemClass, {kSecClassGenericPassword, kSecClassInternetPassword})) return {};
  return itemClass.asString();
}

// errSecParam when a key does not belong to this use and class, or its value is not of the key's kind.
OSStatus validate(const Value& dictionary, const std::string& itemClass, Use use) {
  if (!dictionary.isDictionary()) return errSecParam;
  const bool internet = itemClass == kSecClassInternetPassword;
  for (const auto& [key, value] : dictionary.asDictionary()) {
    if (key == kSecClass) {
      // The class decides which attributes an item may have, so an update cannot name one. In the
      // other uses itemClassOf has already checked the value.
      if (use == Use::Update) return errSecParam;
      continue;
    }
    // Attributes are tried before the steering keys. For a generic password, a server key fails on
    // the class, and kSecValueData in a Copy query fails on the use.
    if (const AttributeRule* rule = ruleFor(key)) {
      const bool forClass = internet ? rule->internet : rule->generic;
      const bool forUse = use == Use::Add || use == Use::Update || rule->matchable;
      if (!forClass || !forUse || !valueFits(value, rule->kind, use)) return errSecParam;
      continue;
    }
    if (!queryKeyFits(key, value, use)) return errSecParam;
  }
  // Both keys write the record's accessibility, so with both present the outcome would hang on the
  // order in which the dictionary is walked.
  if (dictionary.contains(kSecAttrAccessible) && dictionary.contains(kSecAttrAccessControl)) return errSecParam;
  return errSecSuccess;
}

// Writes the attributes of `changes` into the record.
void applyAttributes(const Value& changes, KeychainRecord& record) {
  // Needs a validated dictionary. Fields whose key is absent keep their value, which lets addItem
  // set defaults beforehand and updateItems change only what was named. Keys that are not listed,
  // such as the return keys, are passed over.
  for (const auto& [key, value] : changes.asDictionary()) {
    if (key == kSecAttrAccount) record.account = value.asString();
    if (key == kSecAttrService) record.service = value.asString();
    if (key == kSecAttrGeneric) record.generic = value.asData();
    if (key == kSecAttrServer) record.server = value.asString();
    if (key == kSecAttrPort) record.port = value.asInt();
    if (key == kSecAttrProtocol) record.protocol = value.asString();
    if (key == kSecAttrAuthenticationType) record.authenticationType = value.asString();
    if (key == kSecAttrAccessGroup) record.accessGroup = value.asString();
    if (key == kSecAttrLabel) record.label = value.asString();
    if (key == kSecAttrComment) record.comment = value.asString();
    if (key == kSecAttrSynchronizable) record.synchronizable = value.asBool();
    if (key == kSecValueData) record.value = value.asData();
    // A plain accessibility replaces an access control. Without the reset the item would go on
    // demanding the user under its old flags.
    if (key == kSecAttrAccessible) {
      record.accessible = value.asString();
      record.accessControlFlags.reset();
    }
    if (key == kSecAttrAccessControl) {
      record.accessible = value[kAccessControlAccessibilityKey].asString();
      record.accessControlFlags = value[kAccessControlFlagsKey].asInt();
    }
  }
}

// Every named attribute must be equal; the first difference rejects the record. Keys without a
// line here do not narrow the search.
bool matches(const KeychainRecord& record, const Value& query) {
  // Handled ahead of the loop because a missing key has an effect too: it leaves `wanted` false,
  // so a synchronised record is rejected. Only the "any" value skips the comparison.
  const Value& synchronizable = query[kSecAttrSynchronizable];
  if (!isOneOf(synchronizable, {kSecAttrSynchronizableAny})) {
    const bool wanted = synchronizable.isBool() && synchronizable.asBool();
    if (record.synchronizable != wanted) return false;
  }
  for (const auto& [key, value] : query.asDictionary()) {
    if (key == kSecAttrAccount && record.account != value.asString()) return false;
    if (key == kSecAttrService && record.service != value.asString()) return false;
    // The record's field is optional, and an empty optional differs from any data. An item without
    // this attribute is therefore not found even by a query for zero bytes.
    if (key == kSecAttrGeneric && record.generic != value.asData()) return false;
    if (key == kSecAttrServer && record.server != value.asString()) return false;
    if (key == kSecAttrPort && record.port != value.asInt()) return false;
    if (key == kSecAttrProtocol && record.protocol != value.asString()) return false;
    if (key == kSecAttrAuthenticationType && record.authenticationType != value.asString()) return false;
    if (key == kSecAttrAccessGroup && record.accessGroup != value.asString()) return false;
    if (key == kSecAttrLabel && record.label != value.asString()) return false;
    if (key == kSecAttrComment && record.comment != value.asString()) return false;
    // Also finds items that have an access control, since their accessibility is kept in the same
    // field. The flags play no part.
    if (key == kSecAttrAccessible && record.accessible != value.asString()) return false;
  }
  return true;
}

// Whether the lock state lets the item's secret be used.
bool isOpen(const KeychainRecord& record, Keychain::LockState state) {
  // The prefix covers the plain form and its "this-device-only" form together. Accessibilities
  // that match neither prefix, "when-unlocked" and "when-passcode-set" among them, fall through to
  // the strictest rule.
  if (text::hasPrefix(record.accessible, kSecAttrAccessibleAlways)) return true;
  if (text::hasPrefix(record.accessible, kSecAttrAccessibleAfterFirstUnlock)) {
    return state != Keychain::LockState::LockedBeforeFirstUnlock;
  }
  return state == Keychain::LockState::Unlocked;
}

// Having flags is not enough. The user-related bits add up to 27, so kSecAccessControlOr alone
// (16384) gives false, while 16385, which adds user presence, gives true.
bool needsUser(const KeychainRecord& record) {
  return record.accessControlFlags && (*record.accessControlFlags & kUserAuthenticationFlags) != 0;
}

// A query without the key is treated like one that allows asking.
bool asksForUserInterfaceFailure(const Value& query) {
  return isOneOf(query[kSecUseAuthenticationUI], {kSecUseAuthenticationUIFail});
}

// The class chooses which attributes appear. For internet passwords the port is always present,
// while an empty protocol or authentication type is left out. The result cannot be passed back
// whole to addItem, because validate refuses the date keys.
Value attributesOf(const KeychainRecord& record, bool withData) {
  Value attributes = Value::dictionary();
  attributes.set(kSecClass, record.itemClass);
  attributes.set(kSecAttrAccount, record.account);
  if (record.itemClass == kSecClassGenericPassword) {
    attributes.set(kSecAttrService, record.service);
    if (record.generic) attributes.set(kSecAttrGeneric, *record.generic);
  } else {
    attributes.set(kSecAttrServer, record.server);
    attributes.set(kSecAttrPort, record.port);
    if (!record.protocol.empty()) attributes.set(kSecAttrProtocol, record.protocol);
    if (!record.authenticationType.empty()) attributes.set(kSecAttrAuthenticationType, record.authenticationType);
  }
  attributes.set(kSecAttrAccessGroup, record.accessGroup);
  attributes.set(kSecAttrAccessible, record.accessible);
  // Rebuilds the shape createAccessControl makes, so this entry alone can be used again as
  // kSecAttrAccessControl. The accessibility then appears twice in the answer, here and under its
  // own key.
  if (record.accessControlFlags) {
    attributes.set(kSecAttrAccessControl, Value::dictionary({{kAccessControlAccessibilityKey, record.accessible},
                                                             {kAccessControlFlagsKey, *record.accessControlFlags}}));
  }
  attributes.set(kSecAttrSynchronizable, record.synchronizable);
  if (record.label) attributes.set(kSecAttrLabel, *record.label);
  if (record.comment) attributes.set(kSecAttrComment, *record.comment);
  attributes.set(kSecAttrCreationDate, Date{record.creationDate});
  attributes.set(kSecAttrModificationDate, Date{record.modificationDate});
  // An item stored without a secret answers with empty data, so the key is there whenever data was
  // asked for.
  if (withData) attributes.set(kSecValueData, record.value.value_or(Data{}));
  return attributes;
}

// One answer in the shape the return keys ask for; absent when they ask for nothing.
Value resultFor(const KeychainRecord& record, const Value& query) {
  const bool wantsData = query[kSecReturnData].isBool() && query[kSecReturnData].asBool();
  const bool wantsAttributes = query[kSecReturnAttributes].isBool() && query[kSecReturnAttributes].asBool();
  // Attributes are tested first because they can carry the data inside them. Only a request for
  // data alone gives bare bytes.
  if (wantsAttributes) return attributesOf(record, wantsData);
  if (wantsData) return record.value.value_or(Data{});
  return Value();
}

double now() { return Clock::shared()->secondsSince1970(); }

// Null means failure, with the reason in `status`. The caller owns the connection and must hold
// the mutex while using it.
std::unique_ptr<KeychainDatabase> openDatabase(OSStatus* status) {
  return KeychainDatabase::open(Keychain::databasePath(), status);
}

// Runs `body` inside a write transaction: committed when it succeeds, rolled back otherwise.
template <typename Body>
OSStatus inTransaction(KeychainDatabase& database, Body body) {
  // When begin fails there is no transaction to roll back, so the status goes straight out.
  if (OSStatus status = database.begin(); status != errSecSuccess) return status;
  OSStatus status = body();
  if (status != errSecSuccess) {
    database.rollback();
    return status;
  }
  status = database.commit();
  // SQLite can leave a transaction open after a failed commit, for instance when the database is
  // busy, so it is ended here. The commit's status is the one returned.
  if (status != errSecSuccess) database.rollback();
  return status;
}

}  // namespace

Keychain::LockState Keychain::lockState() { return lockStateStorage().load(); }

// Takes no mutex, so it does not wait for a running operation. An operation that has already read
// the state finishes with what it read.
void Keychain::setLockState(LockState state) { lockStateStorage().store(state); }

std::filesystem::path Keychain::databasePath() { return Device::folder() / "Keychain" / "keychain.db"; }

// Builds the complete record from defaults and attributes, checks it, and only then takes the
// mutex. Input that is refused never opens the database.
OSStatus Keychain::addItem(const Value& attributes, Value* result) {
  const std::string itemClass = itemClassOf(attributes);
  if (itemClass.empty()) return errSecParam;
  if (OSStatus status = validate(attributes, itemClass, Use::Add); status != errSecSuccess) return status;

  KeychainRecord record;
  record.itemClass = itemClass;
  // The defaults must come before applyAttributes, which overwrites them with whatever the caller
  // named.
  record.accessGroup = Sandbox::applicationIdentifier();
  record.accessible = kSecAttrAccessibleWhenUnlocked;
  applyAttributes(attributes, record);
  // Tested on the finished record because the accessibility may come from the default, the plain
  // attribute or an access control. Synchronizable with "when-unlocked-this-device-only" fails;
  // with the default "when-unlocked" it passes.
  if (record.synchronizable && isThisDeviceOnly(record.accessible)) return errSecParam;
  // The new item's own accessibility counts. While Locked, the default is refused but
  // "after-first-unlock" can be added.
  if (!isOpen(record, lockState())) return errSecInteractionNotAllowed;
  record.creationDate = record.modificationDate = now();

  std::lock_guard<std::mutex> lock(keychainMutex());
  // Starts as an error so that a failed open cannot be reported as success. The database is
  // declared after the lock, so it is closed before the mutex is released.
  OSStatus status = errSecIO;
  auto database = openDatabase(&status);
  if (!database) return status;
  status = inTransaction(*database, [&] { return database->insert(record); });
  // Answered from the record in memory, without reading it back. On failure `result` is left
  // untouched; on success without return keys it becomes absent.
  if (status == errSecSuccess && result) *result = resultFor(record, attributes);
  return status;
}

// Works in two stages: matching records are collected under the mutex, then access is decided and
// the answers built after it is released.
OSStatus Keychain::copyMatching(const Value& query, Value* result) {
  const std::string itemClass = itemClassOf(query);
  if (itemClass.empty()) return errSecParam;
  if (OSStatus status = validate(query, itemClass, Use::Copy); status != errSecSuccess) return status;
  const bool all = isOneOf(query[kSecMatchLimit], {kSecMatchLimitAll});
  const bool wantsData = query[kSecReturnData].isBool() && query[kSecReturnData].asBool();

  std::vector<KeychainRecord> found;
  {
    std::lock_guard<std::mutex> lock(keychainMutex());
    OSStatus status = errSecIO;
    auto database = openDatabase(&status);
    if (!database) return status;
    auto records = database->records(itemClass);
    if (!records) return errSecIO;
    for (KeychainRecord& record : *records) {
      if (!matches(record, query)) continue;
      found.push_back(std::move(record));
      // With the default limit the search ends at the first match in the order the database
      // returns records, and only that item is tested for access.
      if (!all) break;
    }
  }
  // Also guarantees that `answers` has a first element further down.
  if (found.empty()) return errSecItemNotFound;

  // Read once so that all found items are judged by the same state. One item that may not be read
  // fails the whole query, with no partial answer and `result` unchanged.
  const LockState state = lockState();
  Value::Array answers;
  for (const KeychainRecord& record : found) {
    if (!isOpen(record, state)) return errSecInteractionNotAllowed;
    // The lock state comes first, then the wish not to ask, then the data. A query for attributes
    // alone still succeeds on an item that needs the user, unless it forbids asking.
    if (needsUser(record)) {
      if (asksForUserInterfaceFailure(query)) return errSecInteractionNotAllowed;
      // Nobody can be asked to authenticate on this device.
      if (wantsData) return errSecAuthFailed;
    }
    answers.push_back(resultFor(record, query));
  }
  if (result) {
    // The same query shapes each answer, so the first being absent means all are. The caller then
    // gets a single absent value instead of an array of them.
    if (all) {
      *result = answers.front().isAbsent() ? Value() : Value(std::move(answers));
    } else {
      *result = std::move(answers.front());
    }
  }
  return errSecSuccess;
}

// Both dictionaries are validated against the query's class, since the update itself cannot name
// one. The query is checked as Match, so return keys and a match limit give errSecParam.
OSStatus Keychain::updateItems(const Value& query, const Value& attributesToUpdate) {
  const std::string itemClass = itemClassOf(query);
  if (itemClass.empty()) return errSecParam;
  if (OSStatus status = validate(query, itemClass, Use::Match); status != errSecSuccess) return status;
  if (OSStatus status = validate(attributesToUpdate, itemClass, Use::Update); status != errSecSuccess) return status;

  std::lock_guard<std::mutex> lock(keychainMutex());
  OSStatus status = errSecIO;
  auto database = openDatabase(&status);
  if (!database) return status;
  return inTransaction(*database, [&]() -> OSStatus {
    // Read inside the transaction, so the search and the writes form one unit. Matching uses these
    // loaded copies, so a record already changed in this loop does not affect which later ones
    // match.
    auto records = database->records(itemClass);
    if (!records) return errSecIO;
    const LockState state = lockState();
    // Taken once, giving all items changed by this call the same modification date. The creation
    // date is not touched.
    const double modified = now();
    bool any = false;
    for (KeychainRecord& record : *records) {
      if (!matches(record, query)) continue;
      any = true;
      // A closed item cannot take a new secret; it stays as it was.
      if (!isOpen(record, state)) return errSecInteractionNotAllowed;
      applyAttributes(attributesToUpdate, record);
      if (record.synchronizable && isThisDeviceOnly(record.accessible)) return errSecParam;
      // Tested again because the change may have altered the accessibility. While Locked, an
      // "always" item passes the first test, but changing it to "when-unlocked" is refused here.
      if (!isOpen(record, state)) return errSecInteractionNotAllowed;
      record.modificationDate = modified;
      // A failure on a later item, such as a duplicate, leaves through inTransaction, which also
      // undoes the items already written.
      if (OSStatus written = database->update(record); written != errSecSuccess) return written;
    }
    return any ? errSecSuccess : errSecItemNotFound;
  });
}

// The lock state and access control are not consulted: an item that cannot be read at the moment
// can still be deleted.
OSStatus Keychain::deleteItems(const Value& query) {
  const std::string itemClass = itemClassOf(query);
  if (itemClass.empty()) return errSecParam;
  if (OSStatus status = validate(query, itemClass, Use::Match); status != errSecSuccess) return status;

  std::lock_guard<std::mutex> lock(keychainMutex());
  OSStatus status = errSecIO;
  auto database = openDatabase(&status);
  if (!database) return status;
  return inTransaction(*database, [&]() -> OSStatus {
    auto records = database->records(itemClass);
    if (!records) return errSecIO;
    bool any = false;
    for (const KeychainRecord& record : *records) {
      if (!matches(record, query)) continue;
      any = true;
      // Rows are removed by their identifier, so exactly the records that matched are deleted. An
      // error part way restores the ones already removed.
      if (OSStatus removed = database->remove(record.rowId); removed != errSecSuccess) return removed;
    }
    return any ? errSecSuccess : errSecItemNotFound;
  });
}

// Builds the dictionary first and then judges it with the same isAccessControl that validate uses,
// so a value returned here is also accepted as an attribute. An accessibility that is not a string
// simply fails that check.
std::optional<Value> Keychain::createAccessControl(const Value& accessibility, int64_t flags, Error* error) {
  Value accessControl =
      Value::dictionary({{kAccessControlAccessibilityKey, accessibility}, {kAccessControlFlagsKey, flags}});
  if (isAccessControl(accessControl)) return accessControl;
  // The error is optional; without it the empty result alone tells of the failure.
  if (error) {
    *error = Error{kOSStatusErrorDomain, errSecParam,
                   Value::dictionary({{kLocalizedDescriptionKey, "The operation couldn\u2019t be completed. (OSStatus error -50.)"}})};
  }
  return std::nullopt;
}

}  // namespace plat
