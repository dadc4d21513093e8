/*
 * Hands out identifiers of different lifetimes: new on each call, held in memory per key or
 * session, kept in the user defaults per installation, and kept in keychain and defaults per
 * device. The device identifier also starts a joined list of the user's devices. At construction
 * the list's entries are published to the cloud key-value store, and when that store changes from
 * outside, unknown identifiers are added, saved and announced by a notification. One mutex guards
 * the cached values; methods ending in Locked expect it to be held already, and the public ones
 * take it themselves.
 */
#include "shell/AppUUID.h"

#include <algorithm>
#include <array>

#include "platform/cloud/ubiquitous_key_value_store.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "shell/KeyChainStore.h"

namespace {

constexpr const char* kInstallationKey = "hb_uuidForInstallation";
// Also the prefix of the cloud entries, so a change here would lose both the stored identifier and
// the entries already published.
constexpr const char* kDeviceKey = "zorvek_uuidForDevice";
constexpr const char* kUserDevicesKey = "hb_uuidsOfUserDevices";
constexpr const char* kUserDevicesToggleKey = "hb_uuidsOfUserDevicesToggle";
constexpr const char* kUserInfoKey = "uuidsOfUserDevices";
constexpr const char* kSeparator = "|";

// A version-4 UUID from the platform's random source, without its hyphens.
std::string newIdentifier() {
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); i += 8) {
    // Each draw gives 64 bits, taken apart from the low byte up, so two draws fill the 16 bytes.
    const uint64_t random = plat::Random::shared().next();
    for (size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(random >> (8 * j));
  }
  // Sets the version to 4 in the high half of byte 6 (0xab becomes 0x4b) and the variant to binary
  // 10 in the top of byte 8 (0xff becomes 0xbf). The other bits stay random.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  return plat::text::hexString(bytes.data(), bytes.size());
}

std::optional<std::string> keychainString(const std::string& key, const std::optional<std::string>& service = {},
                                          const std::optional<std::string>& accessGroup = {}) {
  return KeyChainStore::stringForKeyService(key, service, accessGroup);
}

// Keeps two copies under the same key. The code that loads them asks the keychain first and falls
// back to the defaults.
void storeEverywhere(const std::string& value, const char* key) {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setObject(value, key);
  defaults->synchronize();
  // The defaults hold the value when the keychain cannot; the store logs its own failure.
  (void)KeyChainStore::setStringForKeyService(value, key, std::nullopt);
}

std::vector<std::string> split(const std::string& joined) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = joined.find(kSeparator, start);
    // For the last part end is npos, and the huge count that results makes substr take the rest.
    // An empty input gives one empty part, not none.
    parts.push_back(joined.substr(start, end - start));
    if (end == std::string::npos) return parts;
    // Relies on the separator being one character long.
    start = end + 1;
  }
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += kSeparator;
    joined += part;
  }
  return joined;
}

plat::Value toValue(const std::vector<std::string>& identifiers) {
  plat::Value::Array array(identifiers.begin(), identifiers.end());
  return plat::Value(std::move(array));
}

}  // namespace

AppUUID& AppUUID::sharedInstance() {
  // Built on the first call, once even when threads race for it. That first call also does the
  // loading and the cloud set-up of the constructor.
  static AppUUID instance;
  return instance;
}

AppUUID::AppUUID() { uuidsOfUserDevices_iCloudInit(); }

AppUUID::~AppUUID() = default;

std::string AppUUID::uuid() const { return newIdentifier(); }

std::string AppUUID::uuidForKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new key is inserted with an empty string, and empty means "not made yet", so the next line
  // fills it through the reference.
  std::string& identifier = uuidForKey_[key];
  if (identifier.empty()) identifier = newIdentifier();
  return identifier;
}

std::string AppUUID::uuidForSession() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (uuidForSession_.empty()) uuidForSession_ = newIdentifier();
  return uuidForSession_;
}

// Goes to the user defaults only, unlike the device identifier, which is also put in the keychain.
std::string AppUUID::uuidForInstallation() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!uuidForInstallation_.empty()) return uuidForInstallation_;
  auto defaults = plat::UserDefaults::standardUserDefaults();
  if (auto stored = defaults->stringForKey(kInstallationKey); stored && !stored->empty()) {
    uuidForInstallation_ = *stored;
    return uuidForInstallation_;
  }
  uuidForInstallation_ = newIdentifier();
  defaults->setObject(uuidForInstallation_, kInstallationKey);
  defaults->synchronize();
  return uuidForInstallation_;
}

std::string AppUUID::uuidForDeviceUsingValue(const std::optional<std::string>& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  return uuidForDeviceLocked(value);
}

// The caller holds mutex_. The sources are tried in order: memory, keychain, defaults, the given
// value, a new identifier. A given value can therefore only set the identifier while none exists
// yet.
std::string AppUUID::uuidForDeviceLocked(const std::optional<std::string>& value) {
  const std::string onEntry = uuidForDevice_;
  const bool valueIsValid = uuidValueIsValid(value);
  if (uuidForDevice_.empty()) {
    if (auto kept = keychainString(kDeviceKey); kept && !kept->empty()) {
      uuidForDevice_ = *kept;
    } else if (auto stored = plat::UserDefaults::standardUserDefaults()->stringForKey(kDeviceKey);
               stored && !stored->empty()) {
      uuidForDevice_ = *stored;
    } else if (valueIsValid) {
      uuidForDevice_ = *value;
    } else {
      uuidForDevice_ = newIdentifier();
    }
  }
  // A valid value that differs from the identifier in use is refused, and the comparison is exact:
  // the same UUID with and without hyphens counts as different. A value of the wrong length is
  // ignored without an exception.
  if (valueIsValid && *value != uuidForDevice_) {
    throw AppUUIDException("Cannot overwrite uuidForDevice",
                           "uuidForDevice has already been created and cannot be overwritten.");
  }
  // True only on the call that first filled the cache. An identifier found in just one of the two
  // stores is thereby copied to the other, and later calls write nothing.
  if (uuidForDevice_ != onEntry) storeEverywhere(uuidForDevice_, kDeviceKey);
  return uuidForDevice_;
}

std::optional<std::string> AppUUID::uuidForDeviceMigratingValueForKey(const std::string& key, bool commitMigration) {
  return uuidForDeviceMigratingValueForKey(key, std::nullopt, std::nullopt, commitMigration);
}

std::optional<std::string> AppUUID::uuidForDeviceMigratingValueForKey(const std::string& key,
                                                                      const std::optional<std::string>& service,
                                                                      bool commitMigration) {
  return uuidForDeviceMigratingValueForKey(key, service, std::nullopt, commitMigration);
}

// Without commitMigration this is a pure lookup that returns what it finds, unchecked. With it, a
// missing value or one of the wrong length throws, and so does one that conflicts with an existing
// device identifier.
std::optional<std::string> AppUUID::uuidForDeviceMigratingValueForKey(const std::string& key,
                                                                      const std::optional<std::string>& service,
                                                                      const std::optional<std::string>& accessGroup,
                                                                      bool commitMigration) {
  std::optional<std::string> found = keychainString(key, service, accessGroup);
  if (!found) found = plat::UserDefaults::standardUserDefaults()->stringForKey(key);
  if (!commitMigration) return found;
  if (!uuidValueIsValid(found)) {
    throw AppUUIDException("Invalid uuid to migrate", "uuid value should be a string of 32 or 36 characters.");
  }
  // This call takes the mutex itself, so it must not be held here.
  return uuidForDeviceUsingValue(found);
}

std::vector<std::string> AppUUID::uuidsOfUserDevices() {
  std::lock_guard<std::mutex> lock(mutex_);
  return uuidsOfUserDevicesLocked();
}

std::vector<std::string> AppUUID::uuidsOfUserDevicesLocked() {
  if (uuidsOfUserDevices_.empty()) {
    if (auto kept = keychainString(kUserDevicesKey); kept && !kept->empty()) {
      uuidsOfUserDevices_ = *kept;
    } else if (auto stored = plat::UserDefaults::standardUserDefaults()->stringForKey(kUserDevicesKey);
               stored && !stored->empty()) {
      uuidsOfUserDevices_ = *stored;
    } else {
      // The caller already holds the mutex, and std::mutex must not be locked twice by one thread,
      // hence the Locked variant.
      uuidsOfUserDevices_ = uuidForDeviceLocked(std::nullopt);
    }
    // Runs on the first load only, and brings keychain and defaults to the same list.
    storeUuidsOfUserDevicesLocked();
  }
  return split(uuidsOfUserDevices_);
}

void AppUUID::storeUuidsOfUserDevicesLocked() { storeEverywhere(uuidsOfUserDevices_, kUserDevicesKey); }

// Judges by length alone: 32 for a UUID without hyphens, 36 with them. The characters are not
// looked at.
bool AppUUID::uuidValueIsValid(const std::optional<std::string>& value) {
  if (!value) return false;
  const size_t length = plat::text::utf16Length(*value);
  return length == 32 || length == 36;
}

void AppUUID::uuidsOfUserDevices_iCloudInit() {
  store_ = plat::UbiquitousKeyValueStore::defaultStore();
  // Without a cloud store the list stays local, and the change handler has nothing to do.
  if (!store_) return;
  storeObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
      plat::UbiquitousKeyValueStoreDidChangeExternallyNotification, store_.get(),
      [this](const plat::Notification& notification) { uuidsOfUserDevices_iCloudChange(notification); });
  for (const std::string& identifier : uuidsOfUserDevices()) {
    const std::string key = plat::format("%@_%@", kDeviceKey, identifier);
    // Each identifier has its own key, so devices do not overwrite each other's entries. Writing
    // only when the value differs avoids needless changes.
    if (store_->stringForKey(key) != identifier) store_->setObject(identifier, key);
  }
  // Flipped on every start so that the store always has a change to carry.
  store_->setObject(!store_->boolForKey(kUserDevicesToggleKey), kUserDevicesToggleKey);
  store_->synchronize();
}

// Reads the whole store again whatever the notification says. It only adds: an identifier gone
// from the store stays in the local list.
void AppUUID::uuidsOfUserDevices_iCloudChange(const plat::Notification& notification) {
  (void)notification;
  if (!store_) return;
  std::vector<std::string> grown;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> identifiers = uuidsOfUserDevicesLocked();
    const size_t before = identifiers.size();
    for (const auto& [key, value] : store_->dictionaryRepresentation()) {
      // The prefix leaves out the store's other entries, such as the toggle, which is a boolean
      // under another name.
      if (!plat::text::hasPrefix(key, kDeviceKey) || !value.isString()) continue;
      const std::string& identifier = value.asString();
      // The key names the identifier it holds: anything else is not a device entry.
      if (key.find(identifier) == std::string::npos || !uuidValueIsValid(identifier)) continue;
      if (std::find(identifiers.begin(), identifiers.end(), identifier) == identifiers.end()) {
        identifiers.push_back(identifier);
      }
    }
    // Identifiers are only appended, so an equal size means nothing new, and neither a save nor a
    // notification follows.
    if (identifiers.size() == before) return;
    uuidsOfUserDevices_ = join(identifiers);
    storeUuidsOfUserDevicesLocked();
    // Carries the list out of the locked block for the notification; identifiers is not used
    // again.
    grown = std::move(identifiers);
  }
  // Outside the lock: observers may well ask this instance for the list.
  plat::NotificationCenter::defaultCenter().post(AppUUIDsOfUserDevicesDidChangeNotification,
                                                 plat::NotificationObject(this),
                                                 plat::Value::dictionary({{kUserInfoKey, toValue(grown)}}));
}

// The first use builds the shared instance, cloud set-up included.
std::string uniqueAppInstanceIdentifier() { return AppUUID::sharedInstance().uuidForDevice(); }
