#pragma once
// A small key-value store over the keychain: the password items of one service and
// access group, or of one server, protocol and authentication type, found by key.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/url/url.h"
#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

inline constexpr const char* KeyChainStoreErrorDomain = "KeyChainStoreErrorDomain";

// The codes of KeyChainStoreErrorDomain; a security error carries the keychain's status instead.
enum KeyChainStoreErrorCode : int64_t {
  KeyChainStoreErrorInvalidArguments = 1,
  KeyChainStoreErrorConversionError = -67594,
  KeyChainStoreErrorUnexpectedError = -99999,
};

enum KeyChainStoreItemClass : int64_t {
  KeyChainStoreItemClassGenericPassword = 1,
  KeyChainStoreItemClassInternetPassword = 2,
};

enum KeyChainStoreAccessibility : int64_t {
  KeyChainStoreAccessibilityWhenUnlocked = 1,
  KeyChainStoreAccessibilityAfterFirstUnlock = 2,
  KeyChainStoreAccessibilityAlways = 3,
  KeyChainStoreAccessibilityWhenPasscodeSetThisDeviceOnly = 4,
  KeyChainStoreAccessibilityWhenUnlockedThisDeviceOnly = 5,
  KeyChainStoreAccessibilityAfterFirstUnlockThisDeviceOnly = 6,
  KeyChainStoreAccessibilityAlwaysThisDeviceOnly = 7,
};

// Bits of the keychain's access-control flags.
enum KeyChainStoreAuthenticationPolicy : int64_t {
  KeyChainStoreAuthenticationPolicyUserPresence = 1 << 0,
  KeyChainStoreAuthenticationPolicyTouchIDAny = 1 << 1,
  KeyChainStoreAuthenticationPolicyTouchIDCurrentSet = 1 << 3,
  KeyChainStoreAuthenticationPolicyDevicePasscode = 1 << 4,
  KeyChainStoreAuthenticationPolicyControlOr = 1 << 14,
  KeyChainStoreAuthenticationPolicyControlAnd = 1 << 15,
};

enum KeyChainStoreAuthenticationType : int64_t {
  KeyChainStoreAuthenticationTypeNTLM = 1,
  KeyChainStoreAuthenticationTypeMSN = 2,
  KeyChainStoreAuthenticationTypeDPA = 3,
  KeyChainStoreAuthenticationTypeRPA = 4,
  KeyChainStoreAuthenticationTypeHTTPBasic = 5,
  KeyChainStoreAuthenticationTypeHTTPDigest = 6,
  KeyChainStoreAuthenticationTypeHTMLForm = 7,
  KeyChainStoreAuthenticationTypeDefault = 8,
};

enum KeyChainStoreProtocolType : int64_t {
  KeyChainStoreProtocolTypeFTP = 1,
  KeyChainStoreProtocolTypeFTPAccount,
  KeyChainStoreProtocolTypeHTTP,
  KeyChainStoreProtocolTypeIRC,
  KeyChainStoreProtocolTypeNNTP,
  KeyChainStoreProtocolTypePOP3,
  KeyChainStoreProtocolTypeSMTP,
  KeyChainStoreProtocolTypeSOCKS,
  KeyChainStoreProtocolTypeIMAP,
  KeyChainStoreProtocolTypeLDAP,
  KeyChainStoreProtocolTypeAppleTalk,
  KeyChainStoreProtocolTypeAFP,
  KeyChainStoreProtocolTypeTelnet,
  KeyChainStoreProtocolTypeSSH,
  KeyChainStoreProtocolTypeFTPS,
  KeyChainStoreProtocolTypeHTTPS,
  KeyChainStoreProtocolTypeHTTPProxy,
  KeyChainStoreProtocolTypeHTTPSProxy,
  KeyChainStoreProtocolTypeFTPProxy,
  KeyChainStoreProtocolTypeSMB,
  KeyChainStoreProtocolTypeRTSP,
  KeyChainStoreProtocolTypeRTSPProxy,
  KeyChainStoreProtocolTypeDAAP,
  KeyChainStoreProtocolTypeEPPC,
  KeyChainStoreProtocolTypeNNTPS,
  KeyChainStoreProtocolTypeLDAPS,
  KeyChainStoreProtocolTypeTelnetS,
  KeyChainStoreProtocolTypeIRCS,
  KeyChainStoreProtocolTypePOP3S,
};

// Holds no items itself: every operation goes to the keychain, and settings changed
// after creation apply to later operations. Keys and values that may be nil are
// optionals; a nil key is an argument error (it would address every item). Each
// failure answers nil or false and, given an error slot, one of the four errors,
// which is also logged. A missing key is never an error for reading or removal.
// Callable from any thread; no locking of its own.
class KeyChainStore {
 public:
  using Key = std::optional<std::string>;

  // A generic-password store; a nil service is the default service.
  KeyChainStore();
  explicit KeyChainStore(const std::optional<std::string>& service,
                         const std::optional<std::string>& accessGroup = std::nullopt);
  // An internet-password store.
  KeyChainStore(const plat::Url& server, int64_t protocolType,
                int64_t authenticationType = KeyChainStoreAuthenticationTypeDefault);

  static std::shared_ptr<KeyChainStore> keyChainStore();
  static std::shared_ptr<KeyChainStore> keyChainStoreWithService(const std::optional<std::string>& service,
                                                                 const std::optional<std::string>& accessGroup = std::nullopt);
  static std::shared_ptr<KeyChainStore> keyChainStoreWithServer(
      const plat::Url& server, int64_t protocolType, int64_t authenticationType = KeyChainStoreAuthenticationTypeDefault);

  // The bundle identifier of the main bundle ("" without one) until set.
  static std::string defaultService();
  static void setDefaultService(const std::string& service);

  int64_t itemClass() const { return itemClass_; }
  const std::optional<std::string>& service() const { return service_; }
  const std::optional<std::string>& accessGroup() const { return accessGroup_; }
  const std::optional<plat::Url>& server() const { return server_; }
  int64_t protocolType() const { return protocolType_; }
  int64_t authenticationType() const { return authenticationType_; }
  int64_t accessibility() const { return accessibility_; }
  int64_t authenticationPolicy() const { return authenticationPolicy_; }
  bool synchronizable() const { return synchronizable_; }
  const std::optional<std::string>& authenticationPrompt() const { return authenticationPrompt_; }

  // Values outside the tables are kept and leave the attribute out of writes.
  void setAccessibility(int64_t accessibility);
  void setAccessibility(int64_t accessibility, int64_t authenticationPolicy);
  void setSynchronizable(bool synchronizable);
  void setAuthenticationPrompt(const std::optional<std::string>& prompt) { authenticationPrompt_ = prompt; }

  // Whether an item with the key exists (also when the device keeps it closed).
  bool contains(const Key& key) const;

  [[nodiscard]] std::optional<std::string> stringForKey(const Key& key, plat::Error* error = nullptr) const;
  [[nodiscard]] std::optional<plat::Data> dataForKey(const Key& key, plat::Error* error = nullptr) const;

  // A nil value removes the item. An item the device keeps closed is updated in
  // place, never removed first, so a write that fails leaves it as it was.
  [[nodiscard]] bool setString(const std::optional<std::string>& value, const Key& key, plat::Error* error = nullptr);
  [[nodiscard]] bool setString(const std::optional<std::string>& value, const Key& key,
                               const std::optional<plat::Data>& genericAttribute, plat::Error* error = nullptr);
  [[nodiscard]] bool setString(const std::optional<std::string>& value, const Key& key,
                               const std::optional<plat::Data>& genericAttribute,
                               const std::optional<std::string>& label, const std::optional<std::string>& comment,
                               plat::Error* error = nullptr);
  [[nodiscard]] bool setData(const std::optional<plat::Data>& value, const Key& key, plat::Error* error = nullptr);
  [[nodiscard]] bool setData(const std::optional<plat::Data>& value, const Key& key,
                             const std::optional<plat::Data>& genericAttribute, plat::Error* error = nullptr);
  [[nodiscard]] bool setData(const std::optional<plat::Data>& value, const Key& key,
                             const std::optional<plat::Data>& genericAttribute, const std::optional<std::string>& label,
                             const std::optional<std::string>& comment, plat::Error* error = nullptr);

  [[nodiscard]] bool removeItemForKey(const Key& key, plat::Error* error = nullptr);
  [[nodiscard]] bool removeAllItems(plat::Error* error = nullptr);
  [[nodiscard]] bool removeAllItemsWithError(plat::Error* error) { return removeAllItems(error); }

  // stringForKey; setString, or removeItemForKey for nil.
  std::optional<std::string> objectForKeyedSubscript(const Key& key) const { return stringForKey(key); }
  void setObjectForKeyedSubscript(const std::optional<std::string>& value, const Key& key);

  // This store's items as the keychain answers them; nil when it fails.
  [[nodiscard]] std::optional<plat::Value::Array> items() const;
  // This store's items prettified ({"class", "service"/"server", "key", "value", ...}).
  plat::Value::Array allItems() const;
  plat::Value::Array allKeys() const;
  // Every item of the class, of any service: prettified, or reduced to
  // {"service" or "server", "key"}.
  static plat::Value::Array allItemsWithItemClass(int64_t itemClass);
  static plat::Value::Array allKeysWithItemClass(int64_t itemClass);

  void synchronize() {}
  [[nodiscard]] bool synchronizeWithError(plat::Error* error) {
    (void)error;
    return true;
  }

  // "()" when empty; else "(\n", a line "    <item>" per prettified item, ")".
  std::string description() const;
  // The raw items formatted with "%@".
  std::string debugDescription() const;

  // Class forms: a generic store of the service (nil: the default service) and
  // access group runs the instance operation; the caller's error slot is passed down.
  [[nodiscard]] static std::optional<std::string> stringForKeyService(
      const Key& key, const std::optional<std::string>& service,
      const std::optional<std::string>& accessGroup = std::nullopt, plat::Error* error = nullptr);
  [[nodiscard]] static std::optional<plat::Data> dataForKeyService(
      const Key& key, const std::optional<std::string>& service,
      const std::optional<std::string>& accessGroup = std::nullopt, plat::Error* error = nullptr);
  [[nodiscard]] static bool setStringForKeyService(const std::optional<std::string>& value, const Key& key,
                                                   const std::optional<std::string>& service,
                                                   const std::optional<std::string>& accessGroup = std::nullopt,
                                                   const std::optional<plat::Data>& genericAttribute = std::nullopt,
                                                   plat::Error* error = nullptr);
  [[nodiscard]] static bool setDataForKeyService(const std::optional<plat::Data>& value, const Key& key,
                                                 const std::optional<std::string>& service,
                                                 const std::optional<std::string>& accessGroup = std::nullopt,
                                                 const std::optional<plat::Data>& genericAttribute = std::nullopt,
                                                 plat::Error* error = nullptr);
  [[nodiscard]] static bool removeItemForKeyService(const Key& key, const std::optional<std::string>& service,
                                                    const std::optional<std::string>& accessGroup = std::nullopt,
                                                    plat::Error* error = nullptr);
  [[nodiscard]] static bool removeAllItemsForService(const std::optional<std::string>& service,
                                                     const std::optional<std::string>& accessGroup = std::nullopt,
                                                     plat::Error* error = nullptr);

  // Shared web credentials are a service this device does not have: every
  // operation completes with a security error (status errSecUnimplemented),
  // or with the argument error when the store's server has no host.
  using SharedPasswordCompletion =
      std::function<void(const std::optional<std::string>& account, const std::optional<std::string>& password,
                         const std::optional<plat::Error>& error)>;
  using PasswordCompletion =
      std::function<void(const std::optional<std::string>& password, const std::optional<plat::Error>& error)>;
  using ErrorCompletion = std::function<void(const std::optional<plat::Error>& error)>;
  using CredentialsCompletion =
      std::function<void(const plat::Value::Array& credentials, const std::optional<plat::Error>& error)>;
  void sharedPasswordWithCompletion(const SharedPasswordCompletion& completion) const;
  void sharedPasswordForAccount(const std::string& account, const PasswordCompletion& completion) const;
  void setSharedPassword(const std::optional<std::string>& password, const std::string& account,
                         const ErrorCompletion& completion) const;
  void removeSharedPasswordForAccount(const std::string& account, const ErrorCompletion& completion) const;
  static void requestSharedWebCredentialWithCompletion(const CredentialsCompletion& completion);
  static void requestSharedWebCredentialForDomain(const std::optional<std::string>& domain,
                                                  const std::optional<std::string>& account,
                                                  const CredentialsCompletion& completion);
  // Nil: the device generates no shared-credential passwords.
  static std::optional<std::string> generatePassword();

 private:
  plat::Value query() const;
  // The base query plus the account.
  plat::Value queryForKey(const std::string& key) const;
  // What a write stores: value, access and synchronisation, plus the base query
  // and account when a key is given. Nil and the error when access control cannot be made.
  std::optional<plat::Value> attributesWithKey(const Key& key, const plat::Data& value, plat::Error* error) const;
  std::optional<std::string> sharedWebCredentialDomain(plat::Error* error) const;
  void warnWhenPolicyAndSynchronizable() const;

  int64_t itemClass_ = KeyChainStoreItemClassGenericPassword;
  std::optional<std::string> service_;
  std::optional<std::string> accessGroup_;
  std::optional<plat::Url> server_;
  int64_t protocolType_ = 0;
  int64_t authenticationType_ = 0;
  int64_t accessibility_ = KeyChainStoreAccessibilityAfterFirstUnlock;
  int64_t authenticationPolicy_ = 0;
  bool synchronizable_ = false;
  std::optional<std::string> authenticationPrompt_;
};
