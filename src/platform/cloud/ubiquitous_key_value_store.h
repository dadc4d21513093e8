#pragma once
// The key-value store that the platform shares between a user's devices. This
// device has no such service: the store is absent unless a test or host installs one.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value/value.h"

namespace plat {

// Posted on the default notification centre, with the store as object, when
// values arrive from elsewhere; on the thread that delivered them.
inline constexpr const char* UbiquitousKeyValueStoreDidChangeExternallyNotification =
    "NSUbiquitousKeyValueStoreDidChangeExternallyNotification";
// User-info keys of that notification: why (an integer) and which keys changed (an array).
inline constexpr const char* UbiquitousKeyValueStoreChangeReasonKey = "NSUbiquitousKeyValueStoreChangeReasonKey";
inline constexpr const char* UbiquitousKeyValueStoreChangedKeysKey = "NSUbiquitousKeyValueStoreChangedKeysKey";
inline constexpr int64_t UbiquitousKeyValueStoreServerChange = 0;

// Thread-safe. Values live in memory for as long as the store does.
class UbiquitousKeyValueStore : public std::enable_shared_from_this<UbiquitousKeyValueStore> {
 public:
  // The installed store; null when none is (the default on this device).
  static std::shared_ptr<UbiquitousKeyValueStore> defaultStore();
  // Installs a store (a test's or the host's); null removes it.
  static void setDefaultStore(std::shared_ptr<UbiquitousKeyValueStore> store);

  Value objectForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;  // the value's boolValue; false when missing
  // Absent removes the key.
  void setObject(Value value, std::string_view key);
  void removeObjectForKey(std::string_view key);
  Value::Dictionary dictionaryRepresentation() const;
  // Sends local changes on their way. True: there is nothing else to wait for here.
  bool synchronize();

  // Values written by another of the user's devices arriving: they are stored,
  // then the change notification is posted on the calling thread.
  void receiveExternalChanges(const Value::Dictionary& changes);

 private:
  mutable std::mutex mutex_;
  Value::Dictionary values_;
};

}  // namespace plat
