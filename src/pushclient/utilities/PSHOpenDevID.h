#pragma once
// The push client's open device identifier: 40 hexadecimal digits shared by
// every application of the device that follows the same scheme, kept in the
// application's user defaults and in up to 100 named pasteboards (slots);
// the value most slots hold wins. Computed once per process.

#include <string>
#include <string_view>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"
#include "platform/pasteboard/pasteboard.h"

class PSHOpenDevID {
 public:
  // The pasteboard type of the slots' contents and the domain of the errors.
  static constexpr const char* kLabel = "com.vared.pushclient.opendevid";
  // The slots are named kLabel + ".slot." + 0..kSlotCount-1.
  static constexpr int kSlotCount = 100;
  // The user-defaults key of the local dictionary, and the keys inside it.
  static constexpr const char* kUserDefaultsKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44";
  static constexpr const char* kIdentifierKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44";
  static constexpr const char* kAppUIDKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44_appUID";
  static constexpr const char* kCreatedTSKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44_createdTS";
  static constexpr const char* kSlotKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44_slot";
  static constexpr const char* kOptOutTSKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44_optOutTS";
  // The user-info key of the errors' text.
  static constexpr const char* kErrorDescriptionKey = "description";

  enum ErrorCode : int64_t {
    kRetrieved = 0,
    kOptedOut = 1,     // the value is 40 zeros
    kDiscrepancy = 2,  // the local value differs from what most slots hold
  };

  static std::string value() { return valueWithError(nullptr); }
  // The identifier; `error`, when given, tells how it was found. The first
  // call of the process computes it (one thread at a time, and with the
  // device's pasteboards held, so that another application cannot claim the
  // same slot meanwhile); later calls return it from the cache with code 0.
  static std::string valueWithError(plat::Error* error);
  // Records (or removes) this application's opt-out in its local dictionary
  // and forgets the cached value.
  static void setOptOut(bool optOut);
  // Forgets the value computed by this process; the next call computes it again.
  static void clearCachedValue();

  // 40 lower-case hexadecimal digits: the only form adopted from a slot.
  static bool isValidOpenDevID(std::string_view identifier);

  // MD5 of a new UUID as 32 lower-case hexadecimal digits, then a random
  // 32-bit number as 8 more.
  static std::string _generateFreshOpenDevID();
  // The slot's dictionary; empty when it holds none or cannot be read.
  static plat::Value::Dictionary _getDictFromPasteboard(const plat::Pasteboard& pasteboard);
  static bool _setDictForPasteboard(const plat::Value::Dictionary& dictionary, plat::Pasteboard& pasteboard);
};
