#pragma once
// The push client's identity store: user id, password, registration id, the
// last device token the server accepted and the learned server addresses,
// kept as one dictionary in one keychain item so that they survive a
// reinstallation; plus the one-time move from the older file-based store.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/runloop/timer.h"
#include "platform/foundation/value/value.h"
#include "pushclient/utilities/PSHKeychain.h"

// Posted on the client's private notification centre once the store has
// been verified; the network service waits for it.
inline constexpr const char* kUserDefaultsVerifiedNotification = "UserDefaultsVerifiedNotification";

// The keychain account of the identity dictionary, and the dictionary's keys.
inline constexpr const char* kPSHKeychainUserDefaultsKey = "APKeychainUserDefaultsKey";
inline constexpr const char* kPSHAppKeyKey = "APP_KEY";
inline constexpr const char* kPSHUIDKey = "kUIDKey";
inline constexpr const char* kPSHPasswordKey = "kPasswordKey";
inline constexpr const char* kPSHRegistrationIdKey = "kRegistrationId";
inline constexpr const char* kPSHUploadedDeviceTokenKey = "kUploadedDeviceTokenKey";
inline constexpr const char* kPSHDefaultConnectionAddressKey = "APDefaultConnectionAddress";
inline constexpr const char* kPSHBackupReportAddressKey = "kAPBackupReportAddress";
inline constexpr const char* kPSHAttributeReportAddressKey = "kAPAttributeReportAddress";
inline constexpr const char* kPSHSisHostIndexKey = "kSisHostIndexKey";
inline constexpr const char* kPSHDeviceIdKey = "APDeviceId";
// Groups of the older store's layout.
inline constexpr const char* kPSHOldConfigKey = "kAPConfigKey";
inline constexpr const char* kPSHOldDeviceTokenGroupKey = "kDeviceTokenGroupKey";

// The two operations the identity dictionary needs beyond a plain dictionary.
struct APUserDefaults {
  // No key: nothing; an absent object removes the key; else sets it.
  static void setOrRemoveObject(plat::Value& dictionary, const plat::Value& object,
                                std::optional<std::string_view> key);
  // Removes the credentials: uid, password, registration id and uploaded
  // device token. The app key, addresses, host index and device id stay.
  static void invalidate(plat::Value& dictionary);
};

// The older store's file, "APUserDefaults.plist" in the folder
// "4C90E90E-C569-4396-AB2D-AC33BF8A1E44/<bundle identifier>" of the Library
// folder; nullopt when that folder does not exist (or the identifier is not
// one folder name).
std::optional<std::filesystem::path> PSHOldUserDefaultsURL(std::string_view bundleIdentifier);

// Made by the client on the push client thread and used there; its timer runs
// on that thread's loop. The device token and open device id may be read
// from any thread, and so may the keychain (for the registration id).
class PSHUserDefaults : public std::enable_shared_from_this<PSHUserDefaults> {
 public:
  // How long a migrated store waits for the first device token.
  static constexpr double kDelayVerifySeconds = 1.0;

  // Loads the stored dictionary (or migrates the older store), drops the
  // credentials when the app key changed, and verifies the store: at once,
  // or after the first device token or kDelayVerifySeconds for a migrated
  // one. Verification is announced on `clientNotificationCenter`.
  static std::shared_ptr<PSHUserDefaults> create(std::string bundleIdentifier, std::string appkey,
                                                 std::shared_ptr<plat::NotificationCenter> clientNotificationCenter);
  ~PSHUserDefaults();
  PSHUserDefaults(const PSHUserDefaults&) = delete;
  PSHUserDefaults& operator=(const PSHUserDefaults&) = delete;

  // The hexadecimal device token the application handed over. While a
  // migrated store waits, a token other than the uploaded one drops the
  // credentials; either way the store is then verified.
  void setCurrentDeviceToken(std::string token);
  // Each setter writes the dictionary to the keychain when it changed
  // something; the address setters write every time.
  void setUploadedDeviceToken(std::optional<std::string> token);
  void setUid(uint32_t uid, std::optional<std::string> password, std::optional<std::string> registrationID);
  void setDefaultConAddress(std::optional<std::string> address);
  void setBackupReportAddress(std::optional<std::string> address);
  void setAttributeReportAddress(std::optional<std::string> address);
  void setSisHostIndex(uint32_t index);

  std::optional<std::string> defaultConAddress() const;
  std::optional<std::string> backupReportAddress() const;
  std::optional<std::string> attributeReportAddress() const;

  const std::string& appkey() const { return appkey_; }
  // Empty until the application hands one over.
  std::string currentDeviceToken() const;
  std::string openDevId() const;
  uint32_t uid() const { return uid_; }
  const std::optional<std::string>& password() const { return password_; }
  const std::optional<std::string>& registrationID() const { return registrationID_; }
  bool verified() const { return verified_; }
  bool isDelayedVerify() const { return isDelayedVerify_; }
  uint32_t sisHostIndex() const { return sisHostIndex_; }
  const plat::Value& infoDictionary() const { return infoDictionary_; }

  std::shared_ptr<PSHKeychain> defaultKeychain() const { return defaultKeychain_; }
  void setDefaultKeychain(std::shared_ptr<PSHKeychain> keychain);

  // Writes the whole dictionary to the keychain; false when the keychain
  // refused (the dictionary stays as it is and the next write tries again).
  bool synchronize();

  // "iPhone" and nine groups of "0" plus one random hexadecimal digit.
  static std::string getRandomUDIDString();
  // Moves the app key and the uploaded token of the older layout to the top level.
  static void transFromOldUserDefaults(plat::Value& dictionary);

 private:
  PSHUserDefaults(std::string appkey, std::shared_ptr<plat::NotificationCenter> clientNotificationCenter);
  void load(const std::string& bundleIdentifier);
  void verifyUserDefaults();
  void delayVerifyUserDefaults();
  void verifyUserDefaultsTimeout();
  void setAddress(const char* key, std::optional<std::string> address);
  std::optional<std::string> stringForKey(std::string_view key) const;

  plat::ThreadChecker threadChecker_;
  std::shared_ptr<plat::NotificationCenter> clientNotificationCenter_;
  std::shared_ptr<PSHKeychain> defaultKeychain_;
  plat::Value infoDictionary_;
  plat::Timer delayVerifyTimer_;
  bool isDelayedVerify_ = false;
  bool verified_ = false;
  uint32_t uid_ = 0;
  uint32_t sisHostIndex_ = 0;
  const std::string appkey_;
  std::optional<std::string> password_;
  std::optional<std::string> registrationID_;

  // The token and the device id are read from other threads.
  mutable std::mutex sharedFieldsMutex_;
  std::string currentDeviceToken_;
  std::string openDevId_;
};
