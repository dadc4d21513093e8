#pragma once
// Property-list values kept in generic-password keychain items, one item per
// key, under one service and access group.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

class PSHKeychain {
 public:
  // Indexes of `accessibility`, in the order of the keychain's constants.
  enum Accessibility : int64_t {
    kWhenUnlocked = 0,
    kAfterFirstUnlock = 1,
    kAlways = 2,
    kWhenUnlockedThisDeviceOnly = 3,
    kAfterFirstUnlockThisDeviceOnly = 4,
    kAlwaysThisDeviceOnly = 5,
  };

  // An empty service or access group is left out of the items' queries.
  PSHKeychain(std::string service, std::optional<std::string> accessGroup, int64_t accessibility);

  const std::string& service() const { return service_; }
  const std::optional<std::string>& accessGroup() const { return accessGroup_; }
  int64_t accessibility() const { return accessibility_; }

  // The item's bytes; nullopt when there is none or it cannot be read.
  std::optional<plat::Data> dataForKey(std::string_view key) const;
  // Stores the value: a string as its UTF-8 bytes (unless those bytes would
  // read back as a binary property list), anything else as a binary
  // property list. An absent value deletes the item (false when there was
  // none). A value that cannot be encoded is refused (false) and the stored
  // item is kept.
  bool setObject(const plat::Value& value, std::string_view key) const;
  bool removeObjectForKey(std::string_view key) const { return setObject(plat::Value(), key); }
  // The stored value; absent when there is none, when it holds a keyed
  // archive, or when its bytes are neither a binary property list nor UTF-8.
  plat::Value objectForKey(std::string_view key) const;

 private:
  plat::Value itemQuery(std::string_view key) const;

  const std::string service_;
  const std::optional<std::string> accessGroup_;
  const int64_t accessibility_;
};
