#pragma once
// The open device identifier of the push registration and analytics clients:
// 40 hexadecimal digits kept in the application's user defaults and in up to
// 100 device-wide named pasteboards (slots) shared by every application that
// follows the scheme; the value most slots hold wins. Both clients use this
// one store, so they report the same identifier. Computed once per process.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"
#include "platform/pasteboard/pasteboard.h"

namespace serviceclient {

class OpenDevID {
 public:
  // The pasteboard type of the slots' records, the domain of the result
  // errors, and (with ".slot." and 0 to 99) the names of the slots.
  static constexpr const char* kLabel = "com.vared.opendevid";
  static constexpr int kSlotCount = 100;
  // The user-defaults key of the local record, and the keys inside it.
  static constexpr const char* kUserDefaultsKey = "OpenDevID";
  static constexpr const char* kIdentifierKey = "OpenDevID";
  static constexpr const char* kAppUIDKey = "OpenDevID_appUID";
  static constexpr const char* kCreatedTSKey = "OpenDevID_createdTS";
  static constexpr const char* kSlotKey = "OpenDevID_slot";
  static constexpr const char* kOptOutTSKey = "OpenDevID_optOutTS";
  // The user-info key of the result errors' text.
  static constexpr const char* kErrorDescriptionKey = "description";

  enum ResultCode : int64_t {
    kRetrieved = 0,
    kOptedOut = 1,     // the value is forty zeros
    kDiscrepancy = 2,  // the local value differs from what most slots hold
  };

  static std::string value() { return valueWithError(nullptr); }
  // The identifier; `error`, when given, receives the result (code 0 on
  // success too). The first call of the process computes it, one thread at a
  // time and with the device's pasteboards held, so that two applications
  // never claim the same slot; later calls answer from the cache.
  static std::string valueWithError(plat::Error* error);
  // Records (or removes) this application's opt-out in its local record and
  // forgets the cached value; the slots follow at the next computation.
  static void setOptOut(bool optOut);
  // Forgets the value computed by this process.
  static void clearCachedValue();

  // 40 lower-case hexadecimal digits: the only form taken from storage.
  static bool isValidOpenDevID(std::string_view identifier);
  static std::string slotName(int slot);

  // MD5 of a new UUID as 32 lower-case hex digits, then 8 of a random 32-bit number.
  static std::string _generateFreshOpenDevID();
  // The slot's record; empty when it holds none or one that cannot be read.
  static plat::Value::Dictionary _getDictFromPasteboard(const plat::Pasteboard& pasteboard);
  static bool _setDictForPasteboard(const plat::Value::Dictionary& dictionary, plat::Pasteboard& pasteboard);
};

}  // namespace serviceclient
