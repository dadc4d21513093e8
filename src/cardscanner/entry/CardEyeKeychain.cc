/*
 * Stores, replaces, deletes and reads small data items in the keychain. Both operations start from
 * the same query of class, service and account, so a write and a later read with one key meet the
 * same item. A write looks the item up first, and the outcome decides between update, delete and
 * add.
 */
#include "cardscanner/entry/CardEyeKeychain.h"

#include "platform/foundation/text/format.h"
#include "platform/foundation/value/value.h"
#include "platform/security/keychain/keychain.h"

namespace {

constexpr const char *kService = "service";

plat::Value queryForKey(const std::string &key) {
  return plat::Value::dictionary({{plat::kSecClass, plat::kSecClassGenericPassword},
                                  {plat::kSecAttrService, kService},
                                  {plat::kSecAttrAccount, CardEyeKeychain::keychainKeyForKey(key)}});
}

}  // namespace

std::string CardEyeKeychain::keychainKeyForKey(std::string_view key) { return plat::format("cardeye - %@", key); }

bool CardEyeKeychain::setData(const std::optional<std::vector<uint8_t>> &data, const std::optional<std::string> &key) {
  if (!key) return false;
  const plat::Value query = queryForKey(*key);
  const plat::OSStatus lookup = plat::Keychain::copyMatching(query, nullptr);
  if (lookup == plat::errSecSuccess) {
    if (!data) return plat::Keychain::deleteItems(query) == plat::errSecSuccess;
    // Only the data is passed, so the item keeps the accessibility it was added with.
    return plat::Keychain::updateItems(query, plat::Value::dictionary({{plat::kSecValueData, plat::Value(*data)}})) ==
           plat::errSecSuccess;
  }
  // Any other failure says nothing about whether the item exists, so neither an add nor a success
  // would be justified.
  if (lookup != plat::errSecItemNotFound) return false;
  if (!data) return true;
  plat::Value attributes = query;
  attributes.set(plat::kSecValueData, plat::Value(*data));
  attributes.set(plat::kSecAttrAccessible, plat::kSecAttrAccessibleWhenUnlockedThisDeviceOnly);
  return plat::Keychain::addItem(attributes) == plat::errSecSuccess;
}

std::optional<std::vector<uint8_t>> CardEyeKeychain::dataForKey(const std::optional<std::string> &key) {
  if (!key) return std::nullopt;
  plat::Value query = queryForKey(*key);
  // Without this flag a match would report its status but hand back no data.
  query.set(plat::kSecReturnData, true);
  plat::Value result;
  if (plat::Keychain::copyMatching(query, &result) != plat::errSecSuccess || !result.isData()) return std::nullopt;
  return result.asData();
}
