#pragma once
// Random identifiers of four lifetimes (each request, the process, the installation,
// the device) and the list of the identifiers of all the user's devices.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"

namespace plat {
class UbiquitousKeyValueStore;
}

// Posted with the instance as object and {"uuidsOfUserDevices": [identifiers]} when
// the list of the user's devices grows.
inline constexpr const char* AppUUIDsOfUserDevicesDidChangeNotification = "AppUUIDsOfUserDevicesDidChangeNotification";

// Raised for a programming error: overwriting the device identifier, or committing
// the migration of a value that is not an identifier.
class AppUUIDException : public std::logic_error {
 public:
  AppUUIDException(std::string name, const std::string& reason) : std::logic_error(reason), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  const char* reason() const { return what(); }

 private:
  std::string name_;
};

// An identifier is a new random UUID in 32 lower-case hexadecimal digits. The device
// identifier lives in the keychain (default service) and in user defaults, so it
// survives reinstalling the application; the installation identifier lives in user
// defaults only; session and per-key identifiers in memory only. The device list is
// shared through the ubiquitous key-value store when one exists.
//
// Thread-safe: one lock guards every field, so the store's change handler (on the
// store's thread) and the main thread never see a half-written list.
class AppUUID {
 public:
  // The instance for the process, made once even under concurrent first calls.
  static AppUUID& sharedInstance();

  // Joins the ubiquitous store when there is one. Apart from the shared instance,
  // tests make their own to stand for a new process.
  AppUUID();
  ~AppUUID();
  AppUUID(const AppUUID&) = delete;
  AppUUID& operator=(const AppUUID&) = delete;

  // A new identifier on every call.
  std::string uuid() const;
  // The identifier kept for `key` in this instance, made on first request.
  std::string uuidForKey(const std::string& key);
  // One identifier for the life of the instance.
  std::string uuidForSession();
  // Read from user defaults, made and stored there when missing.
  std::string uuidForInstallation();
  std::string uuidForDevice() { return uuidForDeviceUsingValue(std::nullopt); }
  // The device identifier: the one in the keychain, else in user defaults, else
  // `value` when it is valid, else a new one; written back to both when it
  // changed in this instance. Raises "Cannot overwrite uuidForDevice" when
  // `value` is valid and differs from the identifier in use.
  std::string uuidForDeviceUsingValue(const std::optional<std::string>& value);
  // Reads an identifier kept under another key (keychain, else user defaults).
  // Without commit it is returned as it is; with commit it becomes the device
  // identifier (raising "Invalid uuid to migrate" when it is not valid, or
  // "Cannot overwrite uuidForDevice" when another one is in use).
  std::optional<std::string> uuidForDeviceMigratingValueForKey(const std::string& key, bool commitMigration);
  std::optional<std::string> uuidForDeviceMigratingValueForKey(const std::string& key,
                                                               const std::optional<std::string>& service,
                                                               bool commitMigration);
  std::optional<std::string> uuidForDeviceMigratingValueForKey(const std::string& key,
                                                               const std::optional<std::string>& service,
                                                               const std::optional<std::string>& accessGroup,
                                                               bool commitMigration);
  // The identifiers of the user's devices, this one included.
  std::vector<std::string> uuidsOfUserDevices();
  // Present and of 32 or 36 characters (the hyphenated form comes from outside).
  static bool uuidValueIsValid(const std::optional<std::string>& value);

  // Takes in every device identifier the store holds; announces a grown list.
  void uuidsOfUserDevices_iCloudChange(const plat::Notification& notification);

 private:
  void uuidsOfUserDevices_iCloudInit();
  std::string uuidForDeviceLocked(const std::optional<std::string>& value);
  std::vector<std::string> uuidsOfUserDevicesLocked();
  void storeUuidsOfUserDevicesLocked();

  std::mutex mutex_;
  std::map<std::string, std::string> uuidForKey_;
  std::string uuidForSession_;
  std::string uuidForInstallation_;
  std::string uuidForDevice_;
  std::string uuidsOfUserDevices_;  // joined with "|"
  std::shared_ptr<plat::UbiquitousKeyValueStore> store_;
  // Last: removed before anything its callback uses.
  plat::ObserverToken storeObserver_;
};

// The device's identifier for this application, as the device information reports it.
std::string uniqueAppInstanceIdentifier();
