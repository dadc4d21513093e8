#pragma once
// An open device identifier: 40 hexadecimal digits shared by every
// application of the device that follows the same scheme, kept in the
// application's user defaults and in up to 100 device-wide named pasteboards
// (slots); the value most slots hold wins. A scheme is the set of names its
// data is kept under; each scheme's value is computed once per process.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"
#include "platform/pasteboard/pasteboard.h"

namespace plat {

// The names one scheme keeps its data under and speaks in. Applications
// share an identifier only when they use the same names.
struct OpenDevIDNames {
  // The pasteboard type of the slots' records, the domain of the result
  // errors and, followed by ".slot." and 0 to 99, the names of the slots.
  const char* label;
  // The user-defaults key of the local record, and the keys inside it (a
  // slot holds a copy of the record of the application that wrote it).
  const char* userDefaultsKey;
  const char* identifierKey;
  const char* appUIDKey;
  const char* createdTSKey;
  const char* slotKey;
  const char* optOutTSKey;
  // The scheme's name in the result texts.
  const char* schemeName;
};

// The scheme's steps for any names; OpenDevID<Scheme> adds the cache.
class OpenDevIDStore {
 public:
  static constexpr int kSlotCount = 100;
  // The user-info key of the result errors' text.
  static constexpr const char* kErrorDescriptionKey = "description";
  enum ResultCode : int64_t {
    kRetrieved = 0,
    kOptedOut = 1,     // the value is 40 zeros
    kDiscrepancy = 2,  // the local value differs from what most slots hold
  };

  // Reads the local record and every slot, decides the identifier, claims a
  // slot when the application needs one and saves what changed. Hold the
  // scheme's cache lock: the device's pasteboards are held only from the
  // scan to the claim.
  static std::string compute(const OpenDevIDNames& names, Error* error);
  // The result of a value answered from the cache.
  static void setCachedResult(const OpenDevIDNames& names, Error* error);
  // Sets (or removes) the opt-out date in the local record; the slots follow
  // at the next computation.
  static void recordOptOut(const OpenDevIDNames& names, bool optOut);

  // 40 lower-case hexadecimal digits: the only form taken from storage.
  static bool isValid(std::string_view identifier);
  static std::string slotName(const OpenDevIDNames& names, int slot);
  // MD5 of a new UUID as 32 lower-case hexadecimal digits, then a random
  // 32-bit number as 8 more.
  static std::string generateFresh();
  // The slot's record; empty when it holds none or one that cannot be read.
  static Value::Dictionary readSlot(const OpenDevIDNames& names, const Pasteboard& pasteboard);
  static bool writeSlot(const OpenDevIDNames& names, const Value::Dictionary& record, Pasteboard& pasteboard);
};

// One scheme's identifier with its own per-process cache, under the class
// names a client gives it: `class X : public OpenDevID<X>` with
// `static constexpr OpenDevIDNames kNames`.
template <class Scheme>
class OpenDevID {
 public:
  static constexpr int kSlotCount = OpenDevIDStore::kSlotCount;
  static constexpr const char* kErrorDescriptionKey = OpenDevIDStore::kErrorDescriptionKey;
  using ResultCode = OpenDevIDStore::ResultCode;
  static constexpr ResultCode kRetrieved = OpenDevIDStore::kRetrieved;
  static constexpr ResultCode kOptedOut = OpenDevIDStore::kOptedOut;
  static constexpr ResultCode kDiscrepancy = OpenDevIDStore::kDiscrepancy;

  static std::string value() { return valueWithError(nullptr); }
  // The identifier; `error`, when given, receives the result (code 0 on
  // success too). The first call of the process computes it, one thread at a
  // time and with the device's pasteboards held, so that two applications
  // never claim the same slot; later calls answer from the cache.
  static std::string valueWithError(Error* error) {
    const std::lock_guard lock(cacheMutex());
    if (cachedValue()) {
      OpenDevIDStore::setCachedResult(Scheme::kNames, error);
      return *cachedValue();
    }
    cachedValue() = OpenDevIDStore::compute(Scheme::kNames, error);
    return *cachedValue();
  }
  // Records (or removes) this application's opt-out in its local record and
  // forgets the cached value.
  static void setOptOut(bool optOut) {
    value();  // so that a local record exists
    const std::lock_guard lock(cacheMutex());
    OpenDevIDStore::recordOptOut(Scheme::kNames, optOut);
    cachedValue().reset();
  }
  // Forgets the value computed by this process; the next call computes it again.
  static void clearCachedValue() {
    const std::lock_guard lock(cacheMutex());
    cachedValue().reset();
  }

  static bool isValidOpenDevID(std::string_view identifier) { return OpenDevIDStore::isValid(identifier); }
  static std::string slotName(int slot) { return OpenDevIDStore::slotName(Scheme::kNames, slot); }
  static std::string _generateFreshOpenDevID() { return OpenDevIDStore::generateFresh(); }
  static Value::Dictionary _getDictFromPasteboard(const Pasteboard& pasteboard) {
    return OpenDevIDStore::readSlot(Scheme::kNames, pasteboard);
  }
  static bool _setDict(const Value::Dictionary& record, Pasteboard& pasteboard) {
    return OpenDevIDStore::writeSlot(Scheme::kNames, record, pasteboard);
  }

 private:
  // Guards the cache, and makes the first computation one at a time.
  static std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::optional<std::string>& cachedValue() {
    static std::optional<std::string> value;
    return value;
  }
};

}  // namespace plat
