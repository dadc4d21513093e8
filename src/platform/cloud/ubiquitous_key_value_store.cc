/*
 * Holds key-value pairs in a dictionary behind a per-store mutex, and one process-wide slot for
 * the installed store behind a mutex of its own. Typed readers and removal go through objectForKey
 * and setObject, which do the locking. Changes from outside are merged under the lock and
 * announced to observers once it is released.
 */
#include "platform/cloud/ubiquitous_key_value_store.h"

#include "platform/foundation/notifications/notification_center.h"

namespace plat {

namespace {

std::mutex& defaultStoreMutex() {
  static std::mutex mutex;
  return mutex;
}

// Built on first use, so it works from other static initialisers too; touch it only while holding
// defaultStoreMutex().
std::shared_ptr<UbiquitousKeyValueStore>& defaultStoreStorage() {
  static std::shared_ptr<UbiquitousKeyValueStore> store;
  return store;
}

}  // namespace

std::shared_ptr<UbiquitousKeyValueStore> UbiquitousKeyValueStore::defaultStore() {
  std::lock_guard<std::mutex> lock(defaultStoreMutex());
  // The copy is made under the lock and shares ownership, so a caller's store outlives a
  // replacement.
  return defaultStoreStorage();
}

void UbiquitousKeyValueStore::setDefaultStore(std::shared_ptr<UbiquitousKeyValueStore> store) {
  std::lock_guard<std::mutex> lock(defaultStoreMutex());
  defaultStoreStorage() = std::move(store);
}

Value UbiquitousKeyValueStore::objectForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = values_.find(key);
  return found == values_.end() ? Value() : found->second;
}

std::optional<std::string> UbiquitousKeyValueStore::stringForKey(std::string_view key) const {
  Value value = objectForKey(key);
  if (!value.isString()) return std::nullopt;
  return value.asString();
}

bool UbiquitousKeyValueStore::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }

void UbiquitousKeyValueStore::setObject(Value value, std::string_view key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Absent values are never kept, so an absent answer from objectForKey means the key is missing.
  if (value.isAbsent()) {
    values_.erase(std::string(key));
    return;
  }
  values_[std::string(key)] = std::move(value);
}

void UbiquitousKeyValueStore::removeObjectForKey(std::string_view key) { setObject(Value(), key); }

Value::Dictionary UbiquitousKeyValueStore::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

bool UbiquitousKeyValueStore::synchronize() { return true; }

// The store must be owned by a shared_ptr: otherwise shared_from_this throws std::bad_weak_ptr, by
// then with the changes already stored.
void UbiquitousKeyValueStore::receiveExternalChanges(const Value::Dictionary& changes) {
  Value changedKeys = Value::array();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : changes) {
      if (value.isAbsent()) {
        values_.erase(key);
      } else {
        values_[key] = value;
      }
      // Each incoming key is listed, even when its value equals the stored one or it removes a key
      // that was not there.
      changedKeys.append(key);
    }
  }
  // Observers read the store back: post outside the lock.
  NotificationCenter::defaultCenter().post(
      UbiquitousKeyValueStoreDidChangeExternallyNotification, NotificationObject(shared_from_this()),
      Value::dictionary({{UbiquitousKeyValueStoreChangeReasonKey, UbiquitousKeyValueStoreServerChange},
                         {UbiquitousKeyValueStoreChangedKeysKey, changedKeys}}));
}

}  // namespace plat
