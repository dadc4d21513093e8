#pragma once
// Small data items kept as generic passwords in the device's keychain under
// the service "service", each under the account "cardeye - <key>", readable
// only while the device is unlocked and never moved to another device. Any
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CardEyeKeychain {
 public:
  CardEyeKeychain() = delete;

  // "cardeye - <key>".
  static std::string keychainKeyForKey(std::string_view key);
  // Data replaces or creates the item; no data deletes it (and is a success
  // when there is none). False for no key, a failed change, or a lookup the
  // keychain refused for another reason than a missing item.
  static bool setData(const std::optional<std::vector<uint8_t>> &data, const std::optional<std::string> &key);
  // The item's data; none when there is no key or the lookup fails.
  static std::optional<std::vector<uint8_t>> dataForKey(const std::optional<std::string> &key);
};
