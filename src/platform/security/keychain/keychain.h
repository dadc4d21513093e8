#pragma once
// The device-wide keychain: password items kept in one SQLite database under the
// device folder, reached through the platform's four item operations and status codes.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat {

using OSStatus = int32_t;

// The platform's status codes.
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecUnimplemented = -4;
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAuthFailed = -25293;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;

// The domain of errors that carry a status code.
inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";

// Dictionary keys of queries and attributes, and their constant values.
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassGenericPassword = "generic-password";
inline constexpr const char* kSecClassInternetPassword = "internet-password";

inline constexpr const char* kSecAttrAccount = "account";
inline constexpr const char* kSecAttrService = "service";      // generic passwords
inline constexpr const char* kSecAttrGeneric = "generic";      // generic passwords; data
inline constexpr const char* kSecAttrServer = "server";        // internet passwords
inline constexpr const char* kSecAttrPort = "port";            // internet passwords; integer
inline constexpr const char* kSecAttrProtocol = "protocol";    // internet passwords
inline constexpr const char* kSecAttrAuthenticationType = "authentication-type";  // internet passwords
inline constexpr const char* kSecAttrAccessGroup = "access-group";
inline constexpr const char* kSecAttrLabel = "label";
inline constexpr const char* kSecAttrComment = "comment";
inline constexpr const char* kSecAttrCreationDate = "creation-date";          // read only
inline constexpr const char* kSecAttrModificationDate = "modification-date";  // read only
// A boolean; in a query also kSecAttrSynchronizableAny. A query without it
// matches only items that are not synchronised.
inline constexpr const char* kSecAttrSynchronizable = "synchronizable";
inline constexpr const char* kSecAttrSynchronizableAny = "synchronizable-any";

// When an item can be read, by the device's lock state.
inline constexpr const char* kSecAttrAccessible = "accessible";
inline constexpr const char* kSecAttrAccessibleWhenUnlocked = "when-unlocked";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlock = "after-first-unlock";
inline constexpr const char* kSecAttrAccessibleAlways = "always";
inline constexpr const char* kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly = "when-passcode-set-this-device-only";
inline constexpr const char* kSecAttrAccessibleWhenUnlockedThisDeviceOnly = "when-unlocked-this-device-only";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = "after-first-unlock-this-device-only";
inline constexpr const char* kSecAttrAccessibleAlwaysThisDeviceOnly = "always-this-device-only";
// An access-control value made by Keychain::createAccessControl; replaces kSecAttrAccessible.
inline constexpr const char* kSecAttrAccessControl = "access-control";

inline constexpr const char* kSecAttrProtocolFTP = "ftp";
inline constexpr const char* kSecAttrProtocolFTPAccount = "ftp-account";
inline constexpr const char* kSecAttrProtocolHTTP = "http";
inline constexpr const char* kSecAttrProtocolIRC = "irc";
inline constexpr const char* kSecAttrProtocolNNTP = "nntp";
inline constexpr const char* kSecAttrProtocolPOP3 = "pop3";
inline constexpr const char* kSecAttrProtocolSMTP = "smtp";
inline constexpr const char* kSecAttrProtocolSOCKS = "socks";
inline constexpr const char* kSecAttrProtocolIMAP = "imap";
inline constexpr const char* kSecAttrProtocolLDAP = "ldap";
inline constexpr const char* kSecAttrProtocolAppleTalk = "appletalk";
inline constexpr const char* kSecAttrProtocolAFP = "afp";
inline constexpr const char* kSecAttrProtocolTelnet = "telnet";
inline constexpr const char* kSecAttrProtocolSSH = "ssh";
inline constexpr const char* kSecAttrProtocolFTPS = "ftps";
inline constexpr const char* kSecAttrProtocolHTTPS = "https";
inline constexpr const char* kSecAttrProtocolHTTPProxy = "http-proxy";
inline constexpr const char* kSecAttrProtocolHTTPSProxy = "https-proxy";
inline constexpr const char* kSecAttrProtocolFTPProxy = "ftp-proxy";
inline constexpr const char* kSecAttrProtocolSMB = "smb";
inline constexpr const char* kSecAttrProtocolRTSP = "rtsp";
inline constexpr const char* kSecAttrProtocolRTSPProxy = "rtsp-proxy";
inline constexpr const char* kSecAttrProtocolDAAP = "daap";
inline constexpr const char* kSecAttrProtocolEPPC = "eppc";
inline constexpr const char* kSecAttrProtocolNNTPS = "nntps";
inline constexpr const char* kSecAttrProtocolLDAPS = "ldaps";
inline constexpr const char* kSecAttrProtocolTelnetS = "telnets";
inline constexpr const char* kSecAttrProtocolIRCS = "ircs";
inline constexpr const char* kSecAttrProtocolPOP3S = "pop3s";

inline constexpr const char* kSecAttrAuthenticationTypeNTLM = "ntlm";
inline constexpr const char* kSecAttrAuthenticationTypeMSN = "msn";
inline constexpr const char* kSecAttrAuthenticationTypeDPA = "dpa";
inline constexpr const char* kSecAttrAuthenticationTypeRPA = "rpa";
inline constexpr const char* kSecAttrAuthenticationTypeHTTPBasic = "http-basic";
inline constexpr const char* kSecAttrAuthenticationTypeHTTPDigest = "http-digest";
inline constexpr const char* kSecAttrAuthenticationTypeHTMLForm = "html-form";
inline constexpr const char* kSecAttrAuthenticationTypeDefault = "default";

// The item's secret bytes.
inline constexpr const char* kSecValueData = "value-data";

// Query-only keys.
inline constexpr const char* kSecReturnData = "return-data";              // boolean
inline constexpr const char* kSecReturnAttributes = "return-attributes";  // boolean
inline constexpr const char* kSecMatchLimit = "match-limit";              // one (default) or all
inline constexpr const char* kSecMatchLimitOne = "match-limit-one";
inline constexpr const char* kSecMatchLimitAll = "match-limit-all";
// kSecUseAuthenticationUIFail: answer errSecInteractionNotAllowed instead of
// asking the user for an item that needs it.
inline constexpr const char* kSecUseAuthenticationUI = "use-authentication-ui";
inline constexpr const char* kSecUseAuthenticationUIAllow = "use-authentication-ui-allow";
inline constexpr const char* kSecUseAuthenticationUIFail = "use-authentication-ui-fail";
inline constexpr const char* kSecUseOperationPrompt = "use-operation-prompt";  // text shown when asking

// Access-control flags (bits).
inline constexpr int64_t kSecAccessControlUserPresence = 1 << 0;
inline constexpr int64_t kSecAccessControlTouchIDAny = 1 << 1;
inline constexpr int64_t kSecAccessControlTouchIDCurrentSet = 1 << 3;
inline constexpr int64_t kSecAccessControlDevicePasscode = 1 << 4;
inline constexpr int64_t kSecAccessControlOr = 1 << 14;
inline constexpr int64_t kSecAccessControlAnd = 1 << 15;

// Items are shared by every application of the device folder. Access groups are
// plain attributes here: an item added without one joins the application's own
// group (its identifier), and a query without one searches every group.
//
// Thread-safe; every operation is one transaction of the database, so a failed
// operation changes nothing. A database that cannot be read is moved aside to
// "keychain.db.corrupt" (never deleted) and a new one begun.
class Keychain {
 public:
  // The device's lock state, which decides which items can be read or written:
  // "when unlocked" (and "when passcode set") items only while Unlocked, "after
  // first unlock" items except in LockedBeforeFirstUnlock, "always" items always.
  // Process-wide; Unlocked until changed (tests and the host set it).
  enum class LockState { Unlocked, Locked, LockedBeforeFirstUnlock };
  static LockState lockState();
  static void setLockState(LockState state);

  // <device folder>/Keychain/keychain.db
  static std::filesystem::path databasePath();

  // Adds one item. The attributes hold kSecClass, the class's attributes and
  // kSecValueData; kSecAttrAccessible defaults to "when unlocked". With return
  // keys, `result` receives the new item as kSecItemCopyMatching would answer.
  // errSecDuplicateItem when an item with the same class, account, access
  // group, synchronisation and service (or server, port, protocol and
  // authentication type) exists; errSecInteractionNotAllowed when the lock
  // state does not allow the item's accessibility; errSecParam for unknown keys
  // or values of the wrong kind.
  [[nodiscard]] static OSStatus addItem(const Value& attributes, Value* result = nullptr);
  // Finds items equal to the query in every attribute it names. Answers, by the
  // return keys and the match limit: nothing; the data; a dictionary of the
  // attributes (with kSecValueData when data was asked for); an array of
  // either for kSecMatchLimitAll. errSecItemNotFound when nothing matches;
  // errSecInteractionNotAllowed for an item the lock state keeps closed, or one
  // whose access control needs the user when the query forbids asking;
  // errSecAuthFailed when it asks for such an item's data (no user can be
  // asked on this device).
  [[nodiscard]] static OSStatus copyMatching(const Value& query, Value* result);
  // Changes every matching item; all or none. errSecItemNotFound, errSecDuplicateItem
  // (the change would make two items equal), errSecInteractionNotAllowed (a matching
  // item is closed by the lock state).
  [[nodiscard]] static OSStatus updateItems(const Value& query, const Value& attributesToUpdate);
  // Deletes every matching item; errSecItemNotFound when none matches.
  [[nodiscard]] static OSStatus deleteItems(const Value& query);

  // An access-control value for kSecAttrAccessControl: an accessibility and a
  // set of the flags above. Null and an error (kOSStatusErrorDomain,
  // errSecParam) for an unknown accessibility or flag.
  [[nodiscard]] static std::optional<Value> createAccessControl(const Value& accessibility, int64_t flags,
                                                                Error* error = nullptr);
};

}  // namespace plat
