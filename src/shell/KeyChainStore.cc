/*
 * Stores, reads, lists and deletes password items in the platform keychain, either generic
 * passwords under a service name or internet passwords under a server. An instance holds settings
 * only: query() turns them into a search dictionary, queryForKey() narrows it to one account, and
 * attributesWithKey() adds the value and its protection for a write. String functions convert to
 * bytes and go through the data functions, and the static per-service functions do their work on a
 * temporary instance. Failures are logged when made and copied to the caller's error slot if there
 * is one. Instances share the default service name, guarded by its own mutex.
 */
#include "shell/KeyChainStore.h"

#include <array>
#include <mutex>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/text/text.h"
#include "platform/security/keychain/keychain.h"

namespace {

using plat::Value;

// Messages passed to makeError() also serve as the lookup keys for localizedString, so rewording
// one changes which translation is found.
constexpr const char* kKeyMustNotBeNil = "the key must not to be nil";
constexpr const char* kStringToDataFailed = "failed to convert string to data";
constexpr const char* kDataToStringFailed = "failed to convert data to string";
constexpr const char* kUnexpectedError = "Unexpected error has occurred.";
constexpr const char* kServerMustNotBeNil =
    "the server property must not to be nil, should use 'keyChainStoreWithServer:protocolType:' initializer to "
    "instantiate keychain store";
// Goes into the error as it stands: securityError() does not pass it through localized().
constexpr const char* kSecurityError = "Security error has occurred.";

// The order is part of the interface: a protocolType of n picks entry n - 1, so 1 is FTP, 3 is
// HTTP and 16 is HTTPS. Inserting or moving an entry would change the meaning of the numbers
// callers pass.
constexpr std::array<const char*, 29> kProtocols = {
    plat::kSecAttrProtocolFTP,       plat::kSecAttrProtocolFTPAccount, plat::kSecAttrProtocolHTTP,
    plat::kSecAttrProtocolIRC,       plat::kSecAttrProtocolNNTP,       plat::kSecAttrProtocolPOP3,
    plat::kSecAttrProtocolSMTP,      plat::kSecAttrProtocolSOCKS,      plat::kSecAttrProtocolIMAP,
    plat::kSecAttrProtocolLDAP,      plat::kSecAttrProtocolAppleTalk,  plat::kSecAttrProtocolAFP,
    plat::kSecAttrProtocolTelnet,    plat::kSecAttrProtocolSSH,        plat::kSecAttrProtocolFTPS,
    plat::kSecAttrProtocolHTTPS,     plat::kSecAttrProtocolHTTPProxy,  plat::kSecAttrProtocolHTTPSProxy,
    plat::kSecAttrProtocolFTPProxy,  plat::kSecAttrProtocolSMB,        plat::kSecAttrProtocolRTSP,
    plat::kSecAttrProtocolRTSPProxy, plat::kSecAttrProtocolDAAP,       plat::kSecAttrProtocolEPPC,
    plat::kSecAttrProtocolNNTPS,     plat::kSecAttrProtocolLDAPS,      plat::kSecAttrProtocolTelnetS,
    plat::kSecAttrProtocolIRCS,      plat::kSecAttrProtocolPOP3S,
};

// Picked by position like the protocols: 1 is NTLM and 8 is the default type. A number outside 1
// to 8 leaves the attribute out of the query.
constexpr std::array<const char*, 8> kAuthenticationTypes = {
    plat::kSecAttrAuthenticationTypeNTLM,       plat::kSecAttrAuthenticationTypeMSN,
    plat::kSecAttrAuthenticationTypeDPA,        plat::kSecAttrAuthenticationTypeRPA,
    plat::kSecAttrAuthenticationTypeHTTPBasic,  plat::kSecAttrAuthenticationTypeHTTPDigest,
    plat::kSecAttrAuthenticationTypeHTMLForm,   plat::kSecAttrAuthenticationTypeDefault,
};

// Picked by position: 1 is WhenUnlocked, 2 is AfterFirstUnlock. With a number outside 1 to 7,
// attributesWithKey() writes no protection attribute at all.
constexpr std::array<const char*, 7> kAccessibilities = {
    plat::kSecAttrAccessibleWhenUnlocked,
    plat::kSecAttrAccessibleAfterFirstUnlock,
    plat::kSecAttrAccessibleAlways,
    plat::kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly,
    plat::kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
    plat::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly,
    plat::kSecAttrAccessibleAlwaysThisDeviceOnly,
};

// The keychain constant for a 1-based table value; null for any other value.
template <size_t N>
const char* mapped(const std::array<const char*, N>& table, int64_t value) {
  // The range is checked on the signed value before the cast; a 0 would otherwise turn into a huge
  // index. For the 29 protocols, 29 reads index 28 and 30 gives null.
  if (value < 1 || value > static_cast<int64_t>(N)) return nullptr;
  return table[static_cast<size_t>(value - 1)];
}

// Null for an unknown class: query() then sets no class, and itemsOfClass() answers with an empty
// list.
const char* itemClassConstant(int64_t itemClass) {
  if (itemClass == KeyChainStoreItemClassGenericPassword) return plat::kSecClassGenericPassword;
  if (itemClass == KeyChainStoreItemClassInternetPassword) return plat::kSecClassInternetPassword;
  return nullptr;
}

std::string localized(const std::string& message) { return plat::Bundle::mainBundle()->localizedString(message); }

// Builds the error without logging it; makeError() and securityError() each add their own log
// line. Both use the same domain, so only the code tells a store error from a keychain status.
plat::Error storeError(int64_t code, const std::string& description) {
  return plat::Error{KeyChainStoreErrorDomain, code, Value::dictionary({{plat::kLocalizedDescriptionKey, description}})};
}

// Errors are logged when made, whether or not the caller asked for them.
plat::Error makeError(int64_t code, const std::string& message) {
  plat::Error error = storeError(code, localized(message));
  plat::log("error: [%@] %@", code, error.localizedDescription());
  return error;
}

// The keychain status itself becomes the error code, so a caller can still tell one keychain
// failure from another although the description is the same for all of them.
plat::Error securityError(plat::OSStatus status) {
  plat::Error error = storeError(status, kSecurityError);
  plat::log("OSStatus error: [%@] %@", static_cast<int64_t>(status), error.localizedDescription());
  return error;
}

// Callers may pass a null slot when they do not want the error; it has been logged by then.
void report(plat::Error* slot, plat::Error error) {
  if (slot) *slot = std::move(error);
}

// A function-local static is built on first use and its construction is thread-safe, so the mutex
// also works when called during the static initialisation of another source file.
std::mutex& defaultServiceMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hand out and use this reference only with defaultServiceMutex() held. An absent value means the
// name has not been worked out yet, which differs from a name that is empty.
std::optional<std::string>& defaultServiceStorage() {
  static std::optional<std::string> service;
  return service;
}

// Renames raw keychain attributes to short readable keys, one result for each item and in the same
// order. The class label comes from the argument, not from the item, so the caller must pass the
// class it searched for.
Value prettify(int64_t itemClass, const Value::Array& items) {
  Value::Array pretty;
  const bool generic = itemClass == KeyChainStoreItemClassGenericPassword;
  for (const Value& attributes : items) {
    Value item = Value::dictionary();
    item.set("class", generic ? "GenericPassword" : "InternetPassword");
    auto copy = [&](const char* from, const char* to) {
      // An attribute the item lacks gets no entry in the result, so readers have to expect absent
      // values.
      if (attributes.contains(from)) item.set(to, attributes[from]);
    };
    if (generic) {
      copy(plat::kSecAttrService, "service");
      copy(plat::kSecAttrAccessGroup, "accessGroup");
    } else {
      copy(plat::kSecAttrServer, "server");
      copy(plat::kSecAttrProtocol, "protocol");
      copy(plat::kSecAttrAuthenticationType, "authenticationType");
    }
    copy(plat::kSecAttrAccount, "key");
    const Value& data = attributes[plat::kSecValueData];
    // Items fetched without their data, as for allKeysWithItemClass(), simply get no "value"
    // entry.
    if (data.isData()) {
      const std::string_view text(reinterpret_cast<const char*>(data.asData().data()), data.asData().size());
      // Bytes that are valid UTF-8 become a string and others stay data, so "value" can have
      // either type.
      item.set("value", plat::text::isValidUtf8(text) ? Value(std::string(text)) : data);
    }
    copy(plat::kSecAttrAccessible, "accessibility");
    copy(plat::kSecAttrSynchronizable, "synchronizable");
    pretty.push_back(std::move(item));
  }
  return Value(std::move(pretty));
}

// Every item of a class, whatever its service, synchronised or not.
Value::Array itemsOfClass(int64_t itemClass, bool withData) {
  const char* constant = itemClassConstant(itemClass);
  if (!constant) return {};
  Value query = Value::dictionary({{plat::kSecClass, constant},
                                   {plat::kSecAttrSynchronizable, plat::kSecAttrSynchronizableAny},
                                   {plat::kSecMatchLimit, plat::kSecMatchLimitAll},
                                   {plat::kSecReturnAttributes, true}});
  // Listing keys alone does not need the secrets, so they are fetched only on request.
  if (withData) query.set(plat::kSecReturnData, true);
  Value result;
  // No match, a failed search and an unexpected result type all end as an empty list; a caller
  // cannot tell them apart here.
  if (plat::Keychain::copyMatching(query, &result) != plat::errSecSuccess || !result.isArray()) return {};
  return result.asArray();
}

// The keychain holds plain bytes, so a value written through setData() need not be text. Such a
// value is reported as a conversion error instead of being returned as a broken string.
std::optional<std::string> stringFromData(const plat::Data& bytes, plat::Error* error) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!plat::text::isValidUtf8(text)) {
    report(error, makeError(KeyChainStoreErrorConversionError, kDataToStringFailed));
    return std::nullopt;
  }
  return std::string(text);
}

}  // namespace

// The typed empty optional selects the service constructor, which then falls back to the default
// service.
KeyChainStore::KeyChainStore() : KeyChainStore(std::optional<std::string>()) {}

// A missing service is replaced by the default at construction, so a later setDefaultService()
// does not move an existing instance to another service.
KeyChainStore::KeyChainStore(const std::optional<std::string>& service, const std::optional<std::string>& accessGroup)
    : itemClass_(KeyChainStoreItemClassGenericPassword),
      service_(service ? *service : defaultService()),
      accessGroup_(accessGroup) {}

// Leaves the service and access group unset, as query() reads them for generic passwords only.
KeyChainStore::KeyChainStore(const plat::Url& server, int64_t protocolType, int64_t authenticationType)
    : itemClass_(KeyChainStoreItemClassInternetPassword),
      server_(server),
      protocolType_(protocolType),
      authenticationType_(authenticationType) {}

std::shared_ptr<KeyChainStore> KeyChainStore::keyChainStore() { return std::make_shared<KeyChainStore>(); }

std::shared_ptr<KeyChainStore> KeyChainStore::keyChainStoreWithService(const std::optional<std::string>& service,
                                                                       const std::optional<std::string>& accessGroup) {
  return std::make_shared<KeyChainStore>(service, accessGroup);
}

std::shared_ptr<KeyChainStore> KeyChainStore::keyChainStoreWithServer(const plat::Url& server, int64_t protocolType,
                                                                      int64_t authenticationType) {
  return std::make_shared<KeyChainStore>(server, protocolType, authenticationType);
}

// The first call takes the bundle identifier and keeps it, or an empty string when the bundle has
// none. A name given to setDefaultService() beforehand is used instead and the bundle is not read.
// The name is returned as a copy, made while the lock is still held.
std::string KeyChainStore::defaultService() {
  std::lock_guard<std::mutex> lock(defaultServiceMutex());
  std::optional<std::string>& service = defaultServiceStorage();
  if (!service) {
    const Value identifier = plat::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier");
    service = identifier.isString() ? identifier.asString() : std::string();
  }
  return *service;
}

// Affects instances built afterwards; those that already resolved their service keep it.
void KeyChainStore::setDefaultService(const std::string& service) {
  std::lock_guard<std::mutex> lock(defaultServiceMutex());
  defaultServiceStorage() = service;
}

// Leaves the authentication policy as it was, so one set earlier through the other overload still
// applies.
void KeyChainStore::setAccessibility(int64_t accessibility) { accessibility_ = accessibility; }

// The policy takes effect only together with an accessibility from the table, because
// attributesWithKey() looks at it inside that case.
void KeyChainStore::setAccessibility(int64_t accessibility, int64_t authenticationPolicy) {
  accessibility_ = accessibility;
  authenticationPolicy_ = authenticationPolicy;
  warnWhenPolicyAndSynchronizable();
}

void KeyChainStore::setSynchronizable(bool synchronizable) {
  synchronizable_ = synchronizable;
  warnWhenPolicyAndSynchronizable();
}

// Both setters that can create the combination call this, so the message appears whichever is
// called last. It only logs: neither setting is refused or reset.
void KeyChainStore::warnWhenPolicyAndSynchronizable() const {
  if (authenticationPolicy_ != 0 && synchronizable_) {
    plat::logLine("Cannot specify both an authenticationPolicy and a synchronizable");
  }
}

// The common start of lookups, updates, deletions and listings. An attribute left out widens the
// match instead of failing it, so each condition here decides how many items removeAllItems() and
// items() reach.
Value KeyChainStore::query() const {
  Value query = Value::dictionary();
  if (const char* itemClass = itemClassConstant(itemClass_)) query.set(plat::kSecClass, itemClass);
  // Both synchronised and local items match.
  query.set(plat::kSecAttrSynchronizable, plat::kSecAttrSynchronizableAny);
  if (itemClass_ == KeyChainStoreItemClassGenericPassword) {
    query.set(plat::kSecAttrService, service_.value_or(""));
    if (accessGroup_) query.set(plat::kSecAttrAccessGroup, *accessGroup_);
  } else if (itemClass_ == KeyChainStoreItemClassInternetPassword) {
    // Only the host and port of the server are used. A server with a host and port 8443 sets both
    // attributes; without a port, items on any port of that host match.
    if (server_ && server_->host() && !server_->host()->empty()) query.set(plat::kSecAttrServer, *server_->host());
    if (server_ && server_->port()) query.set(plat::kSecAttrPort, *server_->port());
    // A number outside the table sets no protocol, so items of every protocol match. The
    // authentication type below works the same way.
    if (const char* protocol = mapped(kProtocols, protocolType_)) query.set(plat::kSecAttrProtocol, protocol);
    if (const char* type = mapped(kAuthenticationTypes, authenticationType_)) {
      query.set(plat::kSecAttrAuthenticationType, type);
    }
  }
  if (authenticationPrompt_) query.set(plat::kSecUseOperationPrompt, *authenticationPrompt_);
  return query;
}

// The account attribute holds the key, so a key is unique only within the service or server that
// query() describes.
Value KeyChainStore::queryForKey(const std::string& key) const {
  Value query = this->query();
  query.set(plat::kSecAttrAccount, key);
  return query;
}

// With a key the result is a full item for adding: class, place, account and value. Without one it
// holds only what an update changes, since the item is then picked by a separate query. Returns
// nothing, with the error filled, when the access control cannot be made.
std::optional<Value> KeyChainStore::attributesWithKey(const Key& key, const plat::Data& value,
                                                      plat::Error* error) const {
  Value attributes = key ? queryForKey(*key) : Value::dictionary();
  attributes.set(plat::kSecValueData, value);
  if (const char* accessibility = mapped(kAccessibilities, accessibility_)) {
    // An access control object carries the accessibility and the policy together, so it takes the
    // place of the plain accessibility attribute; the keychain does not accept both on one item.
    if (authenticationPolicy_ != 0) {
      plat::Error made;
      auto accessControl = plat::Keychain::createAccessControl(accessibility, authenticationPolicy_, &made);
      if (!accessControl) {
        plat::log("error: [%@] %@", made.code, made.localizedDescription());
        report(error, made);
        return std::nullopt;
      }
      attributes.set(plat::kSecAttrAccessControl, *accessControl);
    } else {
      attributes.set(plat::kSecAttrAccessible, accessibility);
    }
  }
  // Replaces the "any" that query() put there, which is meaningful for searching only; a stored
  // item is either synchronised or not.
  attributes.set(plat::kSecAttrSynchronizable, synchronizable_);
  return attributes;
}

// A missing key answers false without making an error, unlike the reading and writing methods.
bool KeyChainStore::contains(const Key& key) const {
  if (!key) return false;
  plat::OSStatus status = plat::Keychain::copyMatching(queryForKey(*key), nullptr);
  // A refused interaction means the item is there but cannot be opened without the user, so it
  // counts as present. Any other failure reads as absent.
  return status == plat::errSecSuccess || status == plat::errSecInteractionNotAllowed;
}

std::optional<std::string> KeyChainStore::stringForKey(const Key& key, plat::Error* error) const {
  auto data = dataForKey(key, error);
  if (!data) return std::nullopt;
  return stringFromData(*data, error);
}

// An item that does not exist gives an empty result and leaves the error untouched, while a real
// failure fills it. To tell the two apart, a caller should pass a fresh error.
std::optional<plat::Data> KeyChainStore::dataForKey(const Key& key, plat::Error* error) const {
  if (!key) {
    report(error, makeError(KeyChainStoreErrorInvalidArguments, kKeyMustNotBeNil));
    return std::nullopt;
  }
  Value query = queryForKey(*key);
  query.set(plat::kSecMatchLimit, plat::kSecMatchLimitOne);
  // Asking for the data alone makes the result the bytes themselves rather than a dictionary of
  // attributes, which is what the type check below relies on.
  query.set(plat::kSecReturnData, true);
  Value result;
  const plat::OSStatus status = plat::Keychain::copyMatching(query, &result);
  if (status == plat::errSecItemNotFound) return std::nullopt;
  if (status != plat::errSecSuccess) {
    report(error, securityError(status));
    return std::nullopt;
  }
  if (!result.isData()) {
    report(error, makeError(KeyChainStoreErrorUnexpectedError, kUnexpectedError));
    return std::nullopt;
  }
  return result.asData();
}

bool KeyChainStore::setString(const std::optional<std::string>& value, const Key& key, plat::Error* error) {
  return setString(value, key, std::nullopt, std::nullopt, std::nullopt, error);
}

bool KeyChainStore::setString(const std::optional<std::string>& value, const Key& key,
                              const std::optional<plat::Data>& genericAttribute, plat::Error* error) {
  return setString(value, key, genericAttribute, std::nullopt, std::nullopt, error);
}

// A missing value is handed on to setData(), which removes the item. Text is checked before
// writing so that whatever is stored here can be read back by stringForKey(). This check comes
// before the key check, so invalid text with a missing key reports the conversion error.
bool KeyChainStore::setString(const std::optional<std::string>& value, const Key& key,
                              const std::optional<plat::Data>& genericAttribute, const std::optional<std::string>& label,
                              const std::optional<std::string>& comment, plat::Error* error) {
  if (!value) return setData(std::nullopt, key, genericAttribute, label, comment, error);
  if (!plat::text::isValidUtf8(*value)) {
    report(error, makeError(KeyChainStoreErrorConversionError, kStringToDataFailed));
    return false;
  }
  return setData(plat::Data(value->begin(), value->end()), key, genericAttribute, label, comment, error);
}

bool KeyChainStore::setData(const std::optional<plat::Data>& value, const Key& key, plat::Error* error) {
  return setData(value, key, std::nullopt, std::nullopt, std::nullopt, error);
}

bool KeyChainStore::setData(const std::optional<plat::Data>& value, const Key& key,
                            const std::optional<plat::Data>& genericAttribute, plat::Error* error) {
  return setData(value, key, genericAttribute, std::nullopt, std::nullopt, error);
}

// Looks the item up first, then adds or updates it. The key is checked before the value: no key is
// an error even when there is no value, and a key without a value removes the item.
bool KeyChainStore::setData(const std::optional<plat::Data>& value, const Key& key,
                            const std::optional<plat::Data>& genericAttribute, const std::optional<std::string>& label,
                            const std::optional<std::string>& comment, plat::Error* error) {
  if (!key) {
    report(error, makeError(KeyChainStoreErrorInvalidArguments, kKeyMustNotBeNil));
    return false;
  }
  if (!value) return removeItemForKey(key, error);

  Value lookup = queryForKey(*key);
  // Only asks whether the item is there; never waits for the user.
  lookup.set(plat::kSecUseAuthenticationUI, plat::kSecUseAuthenticationUIFail);
  // No result is requested, because the status alone decides between adding and updating.
  const plat::OSStatus found = plat::Keychain::copyMatching(lookup, nullptr);
  // Three answers let the write go on: found and interaction refused both mean the item exists and
  // is updated, not found means it is added. Any other status stops here, before anything has been
  // changed.
  if (found != plat::errSecSuccess && found != plat::errSecItemNotFound &&
      found != plat::errSecInteractionNotAllowed) {
    report(error, securityError(found));
    return false;
  }

  const bool adding = found == plat::errSecItemNotFound;
  plat::Error attributeError;
  // The key is passed only for adding; an update must not carry the class and search keys among
  // its new attributes.
  auto attributes = attributesWithKey(adding ? key : std::nullopt, *value, &attributeError);
  if (!attributes) {
    plat::log("error: [%@] %@", attributeError.code, localized(kUnexpectedError));
    report(error, attributeError);
    return false;
  }
  // Set only when given, so updating an item without them keeps the generic attribute, label and
  // comment it already has.
  if (genericAttribute) attributes->set(plat::kSecAttrGeneric, *genericAttribute);
  if (label) attributes->set(plat::kSecAttrLabel, *label);
  if (comment) attributes->set(plat::kSecAttrComment, *comment);

  // An item that exists, even one the device keeps closed, is changed in place:
  // removing it first would lose it whenever the new write then failed.
  const plat::OSStatus status = adding ? plat::Keychain::addItem(*attributes)
                                       : plat::Keychain::updateItems(queryForKey(*key), *attributes);
  // The lookup and the write are separate calls. If another writer adds the same item in between,
  // the add fails as a duplicate and is reported here, not retried.
  if (status != plat::errSecSuccess) {
    report(error, securityError(status));
    return false;
  }
  return true;
}

bool KeyChainStore::removeItemForKey(const Key& key, plat::Error* error) {
  if (!key) {
    report(error, makeError(KeyChainStoreErrorInvalidArguments, kKeyMustNotBeNil));
    return false;
  }
  const plat::OSStatus status = plat::Keychain::deleteItems(queryForKey(*key));
  // Removing an item that is not there is a success, so callers can remove without checking first.
  if (status == plat::errSecSuccess || status == plat::errSecItemNotFound) return true;
  report(error, securityError(status));
  return false;
}

// Deletes whatever query() matches: for generic passwords the items of the service, within the
// access group if one is set; for internet passwords those matching the server settings that are
// present.
bool KeyChainStore::removeAllItems(plat::Error* error) {
  const plat::OSStatus status = plat::Keychain::deleteItems(query());
  if (status == plat::errSecSuccess || status == plat::errSecItemNotFound) return true;
  report(error, securityError(status));
  return false;
}

void KeyChainStore::setObjectForKeyedSubscript(const std::optional<std::string>& value, const Key& key) {
  // A subscript has no way to answer failure; the operations log their own.
  if (value) {
    (void)setString(value, key);
  } else {
    (void)removeItemForKey(key);
  }
}

// Keeps "nothing stored" apart from "could not read": the first is an empty array, the second no
// array at all. Values are fetched along with the attributes.
std::optional<Value::Array> KeyChainStore::items() const {
  Value query = this->query();
  query.set(plat::kSecMatchLimit, plat::kSecMatchLimitAll);
  query.set(plat::kSecReturnAttributes, true);
  query.set(plat::kSecReturnData, true);
  Value result;
  const plat::OSStatus status = plat::Keychain::copyMatching(query, &result);
  if (status == plat::errSecItemNotFound) return Value::Array{};
  if (status != plat::errSecSuccess || !result.isArray()) return std::nullopt;
  return result.asArray();
}

// A failed read becomes an empty list here; items() is the one that shows the difference.
Value::Array KeyChainStore::allItems() const {
  auto raw = items();
  if (!raw) return {};
  return prettify(itemClass_, *raw).asArray();
}

// Yields one entry for each item, in the order of allItems(), with an absent value where an item
// has no account.
Value::Array KeyChainStore::allKeys() const {
  Value::Array keys;
  for (const Value& item : allItems()) keys.push_back(item["key"]);
  return keys;
}

// Static, so no instance settings narrow it: it covers all services or servers of the class. An
// unknown class gives an empty list.
Value::Array KeyChainStore::allItemsWithItemClass(int64_t itemClass) {
  return prettify(itemClass, itemsOfClass(itemClass, true)).asArray();
}

// Each entry pairs the key with its service or server, because the same key may exist in several
// of them: "token" under two services gives two entries that differ in "service".
Value::Array KeyChainStore::allKeysWithItemClass(int64_t itemClass) {
  Value::Array keys;
  const bool generic = itemClass == KeyChainStoreItemClassGenericPassword;
  const Value items = prettify(itemClass, itemsOfClass(itemClass, false));
  for (const Value& item : items.asArray()) {
    const char* where = generic ? "service" : "server";
    const Value& place = item[where];
    const Value& key = item["key"];
    // Missing attributes become empty strings, so both entries of each pair are present for the
    // reader.
    keys.push_back(Value::dictionary({{where, place.isAbsent() ? Value("") : place},
                                      {"key", key.isAbsent() ? Value("") : key}}));
  }
  return keys;
}

// One indented line for each item between parentheses, or "()" when there is none. The stored
// values are part of the text, so treat it as being as private as the items.
std::string KeyChainStore::description() const {
  const Value::Array items = allItems();
  if (items.empty()) return "()";
  std::string text = "(\n";
  for (const Value& item : items) text += "    " + item.description() + "\n";
  return text + ")";
}

// Prints the raw keychain attributes without renaming. A failed read prints as an absent value, so
// it can be told from an empty store, unlike in description().
std::string KeyChainStore::debugDescription() const {
  auto raw = items();
  return plat::format("%@", raw ? Value(*raw) : Value());
}

// The key is checked before the temporary instance is built, so a bad call does not touch the
// default service. A missing service means the default one.
std::optional<std::string> KeyChainStore::stringForKeyService(const Key& key, const std::optional<std::string>& service,
                                                              const std::optional<std::string>& accessGroup,
                                                              plat::Error* error) {
  if (!key) {
    report(error, makeError(KeyChainStoreErrorInvalidArguments, kKeyMustNotBeNil));
    return std::nullopt;
  }
  return KeyChainStore(service, accessGroup).stringForKey(key, error);
}

std::optional<plat::Data> KeyChainStore::dataForKeyService(const Key& key, const std::optional<std::string>& service,
                                                           const std::optional<std::string>& accessGroup,
                                                           plat::Error* error) {
  if (!key) {
    report(error, makeError(KeyChainStoreErrorInvalidArguments, kKeyMustNotBeNil));
    return std::nullopt;
  }
  return KeyChainStore(service, accessGroup).dataForKey(key, error);
}

// A missing value removes the item. The key is checked by whichever function the call is passed
// to.
bool KeyChainStore::setStringForKeyService(const std::optional<std::string>& value, const Key& key,
                                           const std::optional<std::string>& service,
                                           const std::optional<std::string>& accessGroup,
                                           const std::optional<plat::Data>& genericAttribute, plat::Error* error) {
  if (!value) return removeItemForKeyService(key, service, accessGroup, error);
  if (!plat::text::isValidUtf8(*value)) {
    report(error, makeError(KeyChainStoreErrorConversionError, kStringToDataFailed));
    return false;
  }
  return setDataForKeyService(plat::Data(value->begin(), value->end()), key, service, accessGroup, genericAttribute,
                              error);
}

// A missing value with a valid key also ends in a removal, through setData().
bool KeyChainStore::setDataForKeyService(const std::optional<plat::Data>& value, const Key& key,
                                         const std::optional<std::string>& service,
                                         const std::optional<std::string>& accessGroup,
                                         const std::optional<plat::Data>& genericAttribute, plat::Error* error) {
  if (!key) {
    report(error, makeError(KeyChainStoreErrorInvalidArguments, kKeyMustNotBeNil));
    return false;
  }
  return KeyChainStore(service, accessGroup).setData(value, key, genericAttribute, error);
}

bool KeyChainStore::removeItemForKeyService(const Key& key, const std::optional<std::string>& service,
                                            const std::optional<std::string>& accessGroup, plat::Error* error) {
  if (!key) {
    report(error, makeError(KeyChainStoreErrorInvalidArguments, kKeyMustNotBeNil));
    return false;
  }
  return KeyChainStore(service, accessGroup).removeItemForKey(key, error);
}

// Without a service this clears the items of the default service, not those of all services.
bool KeyChainStore::removeAllItemsForService(const std::optional<std::string>& service,
                                             const std::optional<std::string>& accessGroup, plat::Error* error) {
  return KeyChainStore(service, accessGroup).removeAllItems(error);
}

// Gives the host for the shared credential calls. An instance made for a service has no server, so
// it gets the error.
std::optional<std::string> KeyChainStore::sharedWebCredentialDomain(plat::Error* error) const {
  if (!server_ || !server_->host() || server_->host()->empty()) {
    report(error, makeError(KeyChainStoreErrorInvalidArguments, kServerMustNotBeNil));
    return std::nullopt;
  }
  return *server_->host();
}

void KeyChainStore::sharedPasswordWithCompletion(const SharedPasswordCompletion& completion) const {
  plat::Error error;
  // Without a domain the error is already filled; with one it becomes the "unimplemented" status.
  // Either way the completion receives an error, and it runs before this method returns.
  if (sharedWebCredentialDomain(&error)) error = securityError(plat::errSecUnimplemented);
  if (completion) completion(std::nullopt, std::nullopt, error);
}

void KeyChainStore::sharedPasswordForAccount(const std::string& account, const PasswordCompletion& completion) const {
  (void)account;
  plat::Error error;
  if (sharedWebCredentialDomain(&error)) error = securityError(plat::errSecUnimplemented);
  if (completion) completion(std::nullopt, error);
}

void KeyChainStore::setSharedPassword(const std::optional<std::string>& password, const std::string& account,
                                      const ErrorCompletion& completion) const {
  (void)password, (void)account;
  plat::Error error;
  if (sharedWebCredentialDomain(&error)) error = securityError(plat::errSecUnimplemented);
  if (completion) completion(error);
}

void KeyChainStore::removeSharedPasswordForAccount(const std::string& account,
                                                   const ErrorCompletion& completion) const {
  // A missing password stands for deletion, so both requests share one path and give the same
  // error.
  setSharedPassword(std::nullopt, account, completion);
}

void KeyChainStore::requestSharedWebCredentialWithCompletion(const CredentialsCompletion& completion) {
  requestSharedWebCredentialForDomain(std::nullopt, std::nullopt, completion);
}

// Static, so there is no server to check: the completion gets an empty list and the
// "unimplemented" error at once.
void KeyChainStore::requestSharedWebCredentialForDomain(const std::optional<std::string>& domain,
                                                        const std::optional<std::string>& account,
                                                        const CredentialsCompletion& completion) {
  (void)domain, (void)account;
  plat::Error error = securityError(plat::errSecUnimplemented);
  if (completion) completion(Value::Array{}, error);
}

// Gives no password in any case, so a caller has to handle the absent result.
std::optional<std::string> KeyChainStore::generatePassword() { return std::nullopt; }
