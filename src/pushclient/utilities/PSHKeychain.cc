/*
 * Converts values to bytes and back and keeps them in keychain items addressed by service, key and
 * access group. Writing encodes the value, checks the accessibility index, then looks for an
 * existing item to choose between update and add. Reading fetches the bytes and infers their form
 * from the content, because no type marker is stored; encode and objectForKey must therefore agree
 * on what counts as a binary property list. The object's fields are constant, so the state that
 * calls share is the keychain itself.
 */
#include "pushclient/utilities/PSHKeychain.h"

#include <memory>

#include "platform/foundation/plist/plist.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/security/keychain/keychain.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

void logInternalError(std::string_view text) {
  PSHClassLogger<"PSHKeychain">()->logMessage(std::nullopt, text, &PSHLevel::error());
}

const char* accessibilityConstant(int64_t index) {
  switch (index) {
    case PSHKeychain::kWhenUnlocked:
      return plat::kSecAttrAccessibleWhenUnlocked;
    case PSHKeychain::kAfterFirstUnlock:
      return plat::kSecAttrAccessibleAfterFirstUnlock;
    case PSHKeychain::kAlways:
      return plat::kSecAttrAccessibleAlways;
    case PSHKeychain::kWhenUnlockedThisDeviceOnly:
      return plat::kSecAttrAccessibleWhenUnlockedThisDeviceOnly;
    case PSHKeychain::kAfterFirstUnlockThisDeviceOnly:
      return plat::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly;
    case PSHKeychain::kAlwaysThisDeviceOnly:
      return plat::kSecAttrAccessibleAlwaysThisDeviceOnly;
    // The constructor accepts any index; one outside 0 to 5 gives null here, and setObject then
    // refuses to store.
    default:
      return nullptr;
  }
}

constexpr std::string_view kBinaryPlistMagic = "bplist";

bool isBinaryPlist(const plat::Data& bytes) {
  // The size test comes first so that the view of the leading six bytes stays within the data.
  return bytes.size() >= kBinaryPlistMagic.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), kBinaryPlistMagic.size()) == kBinaryPlistMagic;
}

// True when the bytes would read back as a property list rather than as text.
bool readsAsBinaryPlist(const plat::Data& bytes) { return isBinaryPlist(bytes) && plat::plist::read(bytes); }

std::optional<plat::Data> encode(const plat::Value& value, plat::Error* error) {
  if (value.isString()) {
    const std::string& text = value.asString();
    plat::Data bytes(text.begin(), text.end());
    // Text that would parse as a binary property list falls through and is wrapped as a
    // property-list string, so it still reads back as a string. Text that merely starts with
    // "bplist" but does not parse stays raw.
    if (!readsAsBinaryPlist(bytes)) return bytes;
  }
  return plat::plist::write(value, plat::plist::Format::Binary, error);
}

}  // namespace

PSHKeychain::PSHKeychain(std::string service, std::optional<std::string> accessGroup, int64_t accessibility)
    : service_(std::move(service)), accessGroup_(std::move(accessGroup)), accessibility_(accessibility) {}

// Lookup, update, delete and add all start from this query, so an item is found by the attributes
// it was stored under. Accessibility is left out on purpose of matching: an item stored with
// another accessibility is still found.
plat::Value PSHKeychain::itemQuery(std::string_view key) const {
  plat::Value query = plat::Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword}});
  if (!service_.empty()) query.set(plat::kSecAttrService, service_);
  query.set(plat::kSecAttrAccount, std::string(key));
  if (accessGroup_ && !accessGroup_->empty()) query.set(plat::kSecAttrAccessGroup, *accessGroup_);
  return query;
}

std::optional<plat::Data> PSHKeychain::dataForKey(std::string_view key) const {
  plat::Value query = itemQuery(key);
  // These two entries belong to a lookup only; they are set on a local copy, so updates and
  // deletions do not carry them.
  query.set(plat::kSecMatchLimit, plat::kSecMatchLimitOne);
  query.set(plat::kSecReturnData, true);
  plat::Value result;
  const plat::OSStatus status = plat::Keychain::copyMatching(query, &result);
  if (status == plat::errSecSuccess && result.isData()) return result.asData();
  // A missing item is an ordinary result and is not logged; other failures are, though the caller
  // gets nullopt for both.
  if (status != plat::errSecSuccess && status != plat::errSecItemNotFound) {
    logInternalError(plat::format("PSHKeychain failed to retrieve data for key '%@', error: %ld,info:%@", key,
                                  static_cast<long>(status), PSH_TRACE_TEXT()));
  }
  return std::nullopt;
}

bool PSHKeychain::setObject(const plat::Value& value, std::string_view key) const {
  const plat::Value query = itemQuery(key);

  // Handled before encoding, since an absent value means deletion. Deleting a missing item takes
  // the failure path: it is logged and gives false.
  if (value.isAbsent()) {
    const plat::OSStatus status = plat::Keychain::deleteItems(query);
    if (status == plat::errSecSuccess) return true;
    logInternalError(plat::format("PSHKeychain failed to delete data for key '%@', error: %ld,info:%@", key,
                                  static_cast<long>(status), PSH_TRACE_TEXT()));
    return false;
  }

  // A value that cannot be written is refused; deleting the stored item
  // instead would lose the identity it holds.
  plat::Error encodeError;
  const std::optional<plat::Data> data = encode(value, &encodeError);
  const char* accessible = accessibilityConstant(accessibility_);
  // Both checks come before any write, so a refusal leaves the stored item untouched. If both
  // fail, the log names the encoding error.
  if (!data || !accessible) {
    logInternalError(plat::format("PSHKeychain failed to store data for key '%@', error: %@,info:%@", key,
                                  data ? std::string("unknown accessibility") : encodeError.description(),
                                  PSH_TRACE_TEXT()));
    return false;
  }

  // Accessibility travels with the data, so an update also moves an existing item to this object's
  // accessibility.
  plat::Value attributes =
      plat::Value::dictionary({{plat::kSecValueData, *data}, {plat::kSecAttrAccessible, accessible}});
  plat::OSStatus status;
  // The lookup also gives nullopt when an existing item cannot be read; an add is then tried and
  // its status decides the result.
  if (dataForKey(key)) {
    status = plat::Keychain::updateItems(query, attributes);
  } else {
    // An add takes one dictionary, so the identifying attributes and the new contents are merged;
    // an update takes them separately.
    plat::Value item = query;
    for (const auto& [name, attribute] : attributes.asDictionary()) item.set(name, attribute);
    status = plat::Keychain::addItem(item);
  }
  if (status == plat::errSecSuccess) return true;
  logInternalError(plat::format("PSHKeychain failed to store data for key '%@', error: %ld,info:%@", key,
                                static_cast<long>(status), PSH_TRACE_TEXT()));
  return false;
}

plat::Value PSHKeychain::objectForKey(std::string_view key) const {
  const std::optional<plat::Data> data = dataForKey(key);
  if (!data) return plat::Value();

  plat::Error parseError;
  const std::optional<plat::Value> parsed = plat::plist::read(*data, &parseError);
  // "$archiver" marks a keyed archive, which parses as an ordinary dictionary. Without this test
  // the caller would receive the archive's internal structure as the value.
  if (parsed && parsed->isDictionary() && parsed->contains("$archiver")) {
    logInternalError(plat::format("PSHKeychain failed to decode data for key '%@', error: %@,info:%@", key,
                                  "keyed archives are not read", PSH_TRACE_TEXT()));
    return plat::Value();
  }
  // Parsing alone is not enough: a string that is itself a textual property list was stored as raw
  // bytes and must come back as that string. Only the binary form is taken as a property list.
  if (parsed && isBinaryPlist(*data)) return *parsed;

  const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
  if (plat::text::isValidUtf8(text)) return plat::Value(text);
  logInternalError(plat::format("PSHKeychain failed to decode data for key '%@', error: %@,info:%@", key,
                                "not a property list nor UTF-8 text", PSH_TRACE_TEXT()));
  return plat::Value();
}
