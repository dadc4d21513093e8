/*
 * Keeps the identity dictionary in memory as the working copy and writes it whole to the keychain.
 * create calls load, which takes the dictionary from the keychain, else from the older file, else
 * starts empty, and drops the credentials if the app key differs. verifyUserDefaults then runs
 * once, copies the credentials into fields and posts the notification; for a migrated store it
 * waits for a device token or the timer. Setters that check the thread belong to the push client
 * thread, while the current token and the device id have a mutex for readers elsewhere.
 */
#include "pushclient/utilities/PSHUserDefaults.h"

#include "platform/foundation/clock/random.h"
#include "platform/foundation/plist/plist.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"

namespace {

constexpr const char* kOldStoreFolder = "4C90E90E-C569-4396-AB2D-AC33BF8A1E44";
constexpr const char* kOldStoreFile = "APUserDefaults.plist";

// The name becomes one path component, so anything that would lead to another folder is refused:
// "a/b" and ".." fail, "com.example.app" passes.
bool isOneFolderName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<std::string> optionalString(const plat::Value& value) {
  if (!value.isString()) return std::nullopt;
  return value.asString();
}

// nullopt becomes an absent value, which setOrRemoveObject turns into removing the key; this is
// how the setters clear an entry.
plat::Value valueOf(const std::optional<std::string>& text) { return text ? plat::Value(*text) : plat::Value(); }

// Keeps the low 32 bits, so 4294967297 would come out as 1.
uint32_t unsignedValue(const plat::Value& value) { return static_cast<uint32_t>(value.integerValue()); }

}  // namespace

void APUserDefaults::setOrRemoveObject(plat::Value& dictionary, const plat::Value& object,
                                       std::optional<std::string_view> key) {
  if (!key) return;
  if (object.isAbsent()) {
    dictionary.erase(*key);
  } else {
    dictionary.set(std::string(*key), object);
  }
}

// Changes only the dictionary. The uid, password and registration id fields keep their values, so
// it has to run before verifyUserDefaults copies them, and the caller sees to the keychain write.
void APUserDefaults::invalidate(plat::Value& dictionary) {
  for (const char* key : {kPSHUIDKey, kPSHPasswordKey, kPSHRegistrationIdKey, kPSHUploadedDeviceTokenKey}) {
    dictionary.erase(key);
  }
}

std::optional<std::filesystem::path> PSHOldUserDefaultsURL(std::string_view bundleIdentifier) {
  if (!isOneFolderName(bundleIdentifier)) return std::nullopt;
  const std::optional<std::filesystem::path> library = PSHLibraryDirectory(false);
  if (!library) return std::nullopt;
  const std::filesystem::path folder = *library / kOldStoreFolder / std::string(bundleIdentifier);
  std::error_code error;
  // The overload with an error code does not throw; a folder that cannot be examined counts as
  // missing. The file itself is not checked, so the path returned may name nothing.
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder / kOldStoreFile;
}

PSHUserDefaults::PSHUserDefaults(std::string appkey, std::shared_ptr<plat::NotificationCenter> clientNotificationCenter)
    : clientNotificationCenter_(std::move(clientNotificationCenter)), appkey_(std::move(appkey)) {}

PSHUserDefaults::~PSHUserDefaults() = default;

std::shared_ptr<PSHUserDefaults> PSHUserDefaults::create(
    std::string bundleIdentifier, std::string appkey,
    std::shared_ptr<plat::NotificationCenter> clientNotificationCenter) {
  // The constructor is private, which std::make_shared could not reach.
  std::shared_ptr<PSHUserDefaults> store(new PSHUserDefaults(std::move(appkey), std::move(clientNotificationCenter)));
  store->load(bundleIdentifier);
  return store;
}

void PSHUserDefaults::load(const std::string& bundleIdentifier) {
  defaultKeychain_ =
      std::make_shared<PSHKeychain>(bundleIdentifier, std::nullopt, PSHKeychain::kAfterFirstUnlockThisDeviceOnly);
  {
    std::lock_guard lock(sharedFieldsMutex_);
    // Drawn anew at each load, but it enters the dictionary only when verifyUserDefaults finds no
    // device id there.
    openDevId_ = getRandomUDIDString();
  }
  isDelayedVerify_ = false;

  bool loaded = false;
  const plat::Value stored = defaultKeychain_->objectForKey(kPSHKeychainUserDefaultsKey);
  if (stored.isDictionary()) {
    infoDictionary_ = stored;
    loaded = true;
  } else if (const auto oldStore = PSHOldUserDefaultsURL(bundleIdentifier)) {
    // A store that cannot be read is moved aside; what can be read of it moves in.
    std::optional<plat::Value::Dictionary> old = plat::plist::readStoredDictionary(*oldStore);
    if (old) {
      infoDictionary_ = plat::Value(std::move(*old));
      transFromOldUserDefaults(infoDictionary_);
      // Credentials from the older file are kept only if the first device token matches the
      // uploaded one, so verification has to wait for it.
      isDelayedVerify_ = true;
      loaded = true;
    }
  }

  // A dictionary without an app key differs from any key and so counts as changed too.
  const bool keyChanged = loaded && infoDictionary_[kPSHAppKeyKey] != plat::Value(appkey_);
  if (keyChanged) APUserDefaults::invalidate(infoDictionary_);
  if (!loaded) infoDictionary_ = plat::Value(plat::Value::Dictionary{});
  if (!loaded || keyChanged) {
    infoDictionary_.set(kPSHAppKeyKey, appkey_);
    // With the credentials gone there is nothing left for a device token to confirm, so even a
    // migrated store is verified at once.
    isDelayedVerify_ = false;
  }

  // Returns without writing; the migrated dictionary first reaches the keychain when
  // verifyUserDefaults runs.
  if (isDelayedVerify_) {
    delayVerifyUserDefaults();
    return;
  }
  // Dropped credentials are written at once, so that nobody reading the
  // keychain finds the old application's identity.
  if (keyChanged) synchronize();
  verifyUserDefaults();
}

void PSHUserDefaults::transFromOldUserDefaults(plat::Value& dictionary) {
  if (!dictionary.contains(kPSHAppKeyKey)) {
    const plat::Value& appkey = dictionary[kPSHOldConfigKey][kPSHAppKeyKey];
    // With no app key in either place the token is not moved. load then finds the key changed and
    // drops the credentials, the token among them.
    if (appkey.isAbsent()) return;
    dictionary.set(kPSHAppKeyKey, appkey);
    dictionary.erase(kPSHOldConfigKey);
  }
  if (!dictionary.contains(kPSHUploadedDeviceTokenKey)) {
    const plat::Value& token = dictionary[kPSHOldDeviceTokenGroupKey][kPSHUploadedDeviceTokenKey];
    if (token.isAbsent()) return;
    dictionary.set(kPSHUploadedDeviceTokenKey, token);
    dictionary.erase(kPSHOldDeviceTokenGroupKey);
  }
}

void PSHUserDefaults::delayVerifyUserDefaults() {
  // The callback holds a plain `this`, so a pending timer does not keep the store alive.
  delayVerifyTimer_.start(plat::durationFromSeconds(kDelayVerifySeconds), [this] { verifyUserDefaultsTimeout(); });
}

// No token arrived in time to confirm the migrated credentials, so they are dropped, and this must
// happen before verifyUserDefaults reads them into the fields.
void PSHUserDefaults::verifyUserDefaultsTimeout() {
  threadChecker_.assertOnValidThread("PSHUserDefaults::verifyUserDefaultsTimeout");
  APUserDefaults::invalidate(infoDictionary_);
  verifyUserDefaults();
}

void PSHUserDefaults::setCurrentDeviceToken(std::string token) {
  threadChecker_.assertOnValidThread("PSHUserDefaults::setCurrentDeviceToken");
  {
    // The lock ends with this block because verifyUserDefaults may call openDevId, which takes the
    // same mutex and would deadlock.
    std::lock_guard lock(sharedFieldsMutex_);
    currentDeviceToken_ = token;
  }
  // With "ab12" uploaded, a first token "ab12" keeps the credentials and "cd34" drops them; so
  // does having no uploaded token. After verification the flag is false, and later tokens no
  // longer touch the credentials here.
  if (isDelayedVerify_ && infoDictionary_[kPSHUploadedDeviceTokenKey] != plat::Value(token)) {
    APUserDefaults::invalidate(infoDictionary_);
  }
  verifyUserDefaults();
}

void PSHUserDefaults::verifyUserDefaults() {
  // Both the token and the timer lead here and only the first call counts. The flag is set ahead
  // of the notification, so an observer that hands over a token does not start a second round.
  if (verified_) return;
  verified_ = true;

  bool writeDue = false;
  if (!infoDictionary_.contains(kPSHDeviceIdKey)) {
    infoDictionary_.set(kPSHDeviceIdKey, openDevId());
    writeDue = true;
  }
  uid_ = unsignedValue(infoDictionary_[kPSHUIDKey]);
  password_ = optionalString(infoDictionary_[kPSHPasswordKey]);
  sisHostIndex_ = unsignedValue(infoDictionary_[kPSHSisHostIndexKey]);
  registrationID_ = optionalString(infoDictionary_[kPSHRegistrationIdKey]);

  if (isDelayedVerify_) {
    // A timer left running would later call invalidate on the verified dictionary and strip its
    // credentials.
    delayVerifyTimer_.stop();
    isDelayedVerify_ = false;
    writeDue = true;
  }
  if (writeDue) synchronize();

  // Posted last, so that observers find the fields filled and any due write already attempted.
  if (clientNotificationCenter_) clientNotificationCenter_->post(kUserDefaultsVerifiedNotification);
}

bool PSHUserDefaults::synchronize() {
  // setDefaultKeychain can leave no keychain at all; changes then stay in memory only.
  if (!defaultKeychain_) return false;
  return defaultKeychain_->setObject(infoDictionary_, kPSHKeychainUserDefaultsKey);
}

void PSHUserDefaults::setUid(uint32_t uid, std::optional<std::string> password,
                             std::optional<std::string> registrationID) {
  threadChecker_.assertOnValidThread("PSHUserDefaults::setUid");
  // Unless one of the three differs, there is no keychain write.
  if (uid == uid_ && password == password_ && registrationID == registrationID_) return;
  uid_ = uid;
  password_ = std::move(password);
  registrationID_ = std::move(registrationID);
  // The uid is stored even when it is 0, whereas a missing password or registration id removes its
  // entry.
  infoDictionary_.set(kPSHUIDKey, plat::Value(uid_));
  APUserDefaults::setOrRemoveObject(infoDictionary_, valueOf(password_), kPSHPasswordKey);
  APUserDefaults::setOrRemoveObject(infoDictionary_, valueOf(registrationID_), kPSHRegistrationIdKey);
  synchronize();
}

void PSHUserDefaults::setUploadedDeviceToken(std::optional<std::string> token) {
  threadChecker_.assertOnValidThread("PSHUserDefaults::setUploadedDeviceToken");
  const plat::Value value = valueOf(token);
  // Compared with the dictionary itself, since no field mirrors the uploaded token.
  if (infoDictionary_[kPSHUploadedDeviceTokenKey] == value) return;
  APUserDefaults::setOrRemoveObject(infoDictionary_, value, kPSHUploadedDeviceTokenKey);
  synchronize();
}

void PSHUserDefaults::setSisHostIndex(uint32_t index) {
  threadChecker_.assertOnValidThread("PSHUserDefaults::setSisHostIndex");
  if (index == sisHostIndex_) return;
  sisHostIndex_ = index;
  infoDictionary_.set(kPSHSisHostIndexKey, plat::Value(index));
  synchronize();
}

// The addresses have no fields of their own: the getters read the dictionary, so a new address
// shows at once, even if the keychain write fails.
void PSHUserDefaults::setAddress(const char* key, std::optional<std::string> address) {
  threadChecker_.assertOnValidThread("PSHUserDefaults::setAddress");
  APUserDefaults::setOrRemoveObject(infoDictionary_, valueOf(address), key);
  synchronize();
}

void PSHUserDefaults::setDefaultConAddress(std::optional<std::string> address) {
  setAddress(kPSHDefaultConnectionAddressKey, std::move(address));
}

void PSHUserDefaults::setBackupReportAddress(std::optional<std::string> address) {
  setAddress(kPSHBackupReportAddressKey, std::move(address));
}

void PSHUserDefaults::setAttributeReportAddress(std::optional<std::string> address) {
  setAddress(kPSHAttributeReportAddressKey, std::move(address));
}

// Reads the dictionary without a lock, so the address getters belong on the push client thread. An
// entry that is not a string reads as nullopt.
std::optional<std::string> PSHUserDefaults::stringForKey(std::string_view key) const {
  return optionalString(infoDictionary_[key]);
}

std::optional<std::string> PSHUserDefaults::defaultConAddress() const {
  return stringForKey(kPSHDefaultConnectionAddressKey);
}

std::optional<std::string> PSHUserDefaults::backupReportAddress() const {
  return stringForKey(kPSHBackupReportAddressKey);
}

std::optional<std::string> PSHUserDefaults::attributeReportAddress() const {
  return stringForKey(kPSHAttributeReportAddressKey);
}

// Returns a copy made under the lock; a reference would let the caller read the string while
// setCurrentDeviceToken replaces it.
std::string PSHUserDefaults::currentDeviceToken() const {
  std::lock_guard lock(sharedFieldsMutex_);
  return currentDeviceToken_;
}

std::string PSHUserDefaults::openDevId() const {
  std::lock_guard lock(sharedFieldsMutex_);
  return openDevId_;
}

// Swaps the destination only: nothing is read from the new keychain, and the dictionary reaches it
// with the next synchronize.
void PSHUserDefaults::setDefaultKeychain(std::shared_ptr<PSHKeychain> keychain) {
  defaultKeychain_ = std::move(keychain);
}

std::string PSHUserDefaults::getRandomUDIDString() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "iPhone";
  // Each group is a number 0..15 written with two digits, so the first digit
  // is always "0".
  for (int group = 0; group < 18; ++group) {
    text += '0';
    // The mask keeps the index within the 16 digits; 11 gives the group "0b".
    text += kDigits[plat::Random::shared().next() & 15];
  }
  // The prefix has 6 characters and the 18 groups add 36, making 42. Cutting at 24 leaves 18 after
  // the prefix: nine groups, hence nine random digits.
  return text.substr(0, 24);
}
