/*
 * Supplies a 40-digit hexadecimal identifier that applications share through named pasteboards,
 * the slots, with a record of their own in user defaults. valueWithError answers from a cache, or
 * lets computeValue read the local record, scan the slots, settle on an identifier and store what
 * changed. The stored identifier comes first, then the one most slots hold, then a fresh one. One
 * mutex guards the cache, which setOptOut and clearCachedValue empty so that the next call
 * computes again.
 */
#include "serviceclient/OpenDevID.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/text/format.h"
#include "platform/security/crypto/crypto.h"
#include "serviceclient/ProtocolData.h"

namespace serviceclient {

namespace {

using plat::Value;

// Guards the cache and makes the first computation one at a time.
std::mutex& cacheMutex() {
  // A function-local static is built on first use, and the language makes that construction safe
  // between threads.
  static std::mutex mutex;
  return mutex;
}

// Returns a reference to the shared cache itself, so callers must hold cacheMutex() for as long as
// they use it.
std::optional<std::string>& cachedValue() {
  static std::optional<std::string> value;
  return value;
}

// As the platform describes a date: "2020-09-13 12:26:40 +0000".
std::string dateDescription(const Value& date) {
  if (!date.isDate()) return date.description();
  // Rounding down keeps dates before 1970 in the right second: -0.5 becomes -1, where a plain cast
  // would give 0.
  const auto seconds = static_cast<std::time_t>(std::floor(date.asDate().secondsSince1970));
  std::tm utc{};
  if (!gmtime_r(&seconds, &utc)) return date.description();
  char text[40];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return std::string(text, length);
}

// Success is reported through the same structure, so callers tell the outcomes apart by the code.
// A null pointer means the caller does not want the details.
void setResult(plat::Error* error, int64_t code, std::string text) {
  if (!error) return;
  *error = plat::Error{OpenDevID::kLabel, code, Value::dictionary({{OpenDevID::kErrorDescriptionKey, std::move(text)}})};
}

// The pointer leads into the dictionary and is valid only while that entry exists; null stands for
// a missing key and for a value that is not a string.
const std::string* stringIn(const Value::Dictionary& dictionary, std::string_view key) {
  const auto found = dictionary.find(key);
  return found != dictionary.end() && found->second.isString() ? &found->second.asString() : nullptr;
}

// What the slots hold, read in one pass.
struct SlotScan {
  // Identifiers in the order first seen, with how many slots hold each.
  std::vector<std::pair<std::string, int>> tallies;
  // The first slot with no pasteboard or no well-formed identifier, and so the one that may be
  // claimed.
  std::optional<std::string> firstFree;
  // The slot whose record names this process's application UUID.
  std::optional<std::string> ownSlot;
  Value ownSlotOptOut;

  // The identifier most slots hold; among equals the first seen.
  std::optional<std::string> mostCommon() const {
    const std::pair<std::string, int>* best = nullptr;
    for (const auto& entry : tallies) {
      // The strict comparison keeps the earlier entry on a tie: with counts 2, 3, 3 the second
      // entry wins.
      if (!best || entry.second > best->second) best = &entry;
    }
    return best ? std::optional<std::string>(best->first) : std::nullopt;
  }
};

SlotScan scanSlots(const std::string& appUID) {
  SlotScan scan;
  for (int slot = 0; slot < OpenDevID::kSlotCount; ++slot) {
    const std::string name = OpenDevID::slotName(slot);
    const std::shared_ptr<plat::Pasteboard> pasteboard = plat::Pasteboard::pasteboardWithName(name, false);
    if (!pasteboard) {
      // A slot whose pasteboard does not exist counts as free and has no record to read.
      if (!scan.firstFree) scan.firstFree = name;
      continue;
    }
    const Value::Dictionary record = OpenDevID::_getDictFromPasteboard(*pasteboard);
    // A slot without a well-formed identifier holds nothing worth counting.
    const std::string* identifier = stringIn(record, OpenDevID::kIdentifierKey);
    if (identifier && OpenDevID::isValidOpenDevID(*identifier)) {
      // A linear search is enough for at most kSlotCount entries, and the vector keeps the
      // first-seen order that mostCommon relies on for ties.
      auto counted = std::find_if(scan.tallies.begin(), scan.tallies.end(),
                                  [&](const auto& entry) { return entry.first == *identifier; });
      if (counted == scan.tallies.end()) {
        scan.tallies.emplace_back(*identifier, 1);
      } else {
        ++counted->second;
      }
    } else if (!scan.firstFree) {
      scan.firstFree = name;
    }
    const std::string* owner = stringIn(record, OpenDevID::kAppUIDKey);
    // Checked even when the slot's identifier is malformed. If several slots name this
    // application, the last one is kept.
    if (owner && *owner == appUID) {
      scan.ownSlot = name;
      const auto optOut = record.find(OpenDevID::kOptOutTSKey);
      scan.ownSlotOptOut = optOut != record.end() ? optOut->second : Value();
    }
  }
  return scan;
}

std::string computeValue(plat::Error* error) {
  const std::shared_ptr<plat::UserDefaults> defaults = plat::UserDefaults::standardUserDefaults();
  // The scheme keeps the application's UUID only inside its local record, so
  // a process normally makes a new one; its slot is known from the record.
  const std::string appUID = defaults->stringForKey(OpenDevID::kAppUIDKey).value_or(ProtocolData::UUIDString());

  const Value stored = defaults->objectForKey(OpenDevID::kUserDefaultsKey);
  const bool hadLocal = stored.isDictionary();
  Value::Dictionary local = hadLocal ? stored.asDictionary() : Value::Dictionary();
  std::optional<std::string> localIdentifier;
  // A malformed identifier is treated as missing: a new one is decided below, while the other
  // entries of the record stay.
  if (const std::string* kept = stringIn(local, OpenDevID::kIdentifierKey); kept && OpenDevID::isValidOpenDevID(*kept)) {
    localIdentifier = *kept;
  }
  std::optional<std::string> appSlot;
  if (const std::string* slot = stringIn(local, OpenDevID::kSlotKey)) appSlot = *slot;
  Value optOutDate = hadLocal ? stored[OpenDevID::kOptOutTSKey] : Value();
  bool optedOut = !optOutDate.isAbsent();

  // Hold the device's pasteboards from the scan to the claim of a slot.
  const plat::PasteboardLock lock;
  const SlotScan scan = scanSlots(appUID);
  if (scan.ownSlot) {
    // What the scan finds takes precedence over the slot name noted in the local record.
    appSlot = scan.ownSlot;
    optedOut = optedOut && !scan.ownSlotOptOut.isAbsent();
    if (optedOut) optOutDate = scan.ownSlotOptOut;
  }

  const std::optional<std::string> mostCommon = scan.mostCommon();
  std::string identifier;
  bool discrepancy = false;
  bool save = false;
  if (localIdentifier) {
    identifier = *localIdentifier;
    // The local identifier is kept even when the slots disagree; the difference only changes the
    // code that is reported.
    discrepancy = mostCommon && *mostCommon != identifier;
  } else {
    identifier = mostCommon ? *mostCommon : OpenDevID::_generateFreshOpenDevID();
    // Only a new record gets these entries, so an existing one keeps its creation time.
    if (!hadLocal) {
      local[OpenDevID::kAppUIDKey] = appUID;
      local[OpenDevID::kCreatedTSKey] = plat::Clock::shared()->now();
      if (optedOut) local[OpenDevID::kOptOutTSKey] = optOutDate;
    }
    // A record without a usable identifier gets the one decided now, so that
    // the next launch does not decide afresh.
    local[OpenDevID::kIdentifierKey] = identifier;
    save = true;
  }

  // Claims a slot when none is known for this application, or when its known slot is the first
  // free one, having lost its contents. An application noted in slot 2 does not move to a free
  // slot 0.
  if (scan.firstFree && (!appSlot || *appSlot == *scan.firstFree)) {
    const std::shared_ptr<plat::Pasteboard> pasteboard = plat::Pasteboard::pasteboardWithName(*scan.firstFree, true);
    if (pasteboard) {
      pasteboard->setPersistent(true);
      // Set before the record is copied to the pasteboard, so that both copies name the slot.
      local[OpenDevID::kSlotKey] = *scan.firstFree;
      OpenDevID::_setDictForPasteboard(local, *pasteboard);
      save = true;
    }
  }
  // Written after the claim, so one write covers a new identifier and a new slot name.
  if (save) defaults->setObject(Value(local), OpenDevID::kUserDefaultsKey);

  // The real identifier is already settled and stored by now, so it is available again once the
  // opt-out is withdrawn. Opting out also takes precedence over reporting a discrepancy.
  if (optedOut) {
    setResult(error, OpenDevID::kOptedOut,
              plat::format("Application with unique id %@ is opted-out from OpenDevID as of %@", appUID,
                           dateDescription(optOutDate)));
    return std::string(40, '0');
  }
  if (discrepancy) {
    setResult(error, OpenDevID::kDiscrepancy,
              "Found a discrepancy between stored OpenDevID (reliable) and redundant copies; one of the apps on the "
              "device is most likely corrupting the OpenDevID protocol");
  } else {
    setResult(error, OpenDevID::kRetrieved, "OpenDevID succesfully retrieved");
  }
  return identifier;
}

}  // namespace

std::string OpenDevID::valueWithError(plat::Error* error) {
  // Held during the computation as well, so a second thread waits and then finds the cached value
  // instead of deciding on another identifier.
  const std::lock_guard lock(cacheMutex());
  if (cachedValue()) {
    setResult(error, kRetrieved, "OpenDevID in cache from first call");
    return *cachedValue();
  }
  cachedValue() = computeValue(error);
  return *cachedValue();
}

void OpenDevID::setOptOut(bool optOut) {
  // Called before locking, because std::mutex is not recursive and valueWithError takes the same
  // one.
  value();
  const std::lock_guard lock(cacheMutex());
  const std::shared_ptr<plat::UserDefaults> defaults = plat::UserDefaults::standardUserDefaults();
  Value::Dictionary local = defaults->dictionaryForKey(kUserDefaultsKey).value_or(Value::Dictionary());
  if (optOut) {
    local[kOptOutTSKey] = plat::Clock::shared()->now();
  } else {
    local.erase(kOptOutTSKey);
  }
  defaults->setObject(Value(std::move(local)), kUserDefaultsKey);
  // The cached string reflects the previous choice; without the reset it would be returned until
  // the process ends.
  cachedValue().reset();
}

void OpenDevID::clearCachedValue() {
  const std::lock_guard lock(cacheMutex());
  cachedValue().reset();
}

// Accepts lowercase digits only, matching what _generateFreshOpenDevID writes, so identifiers can
// be compared as plain strings.
bool OpenDevID::isValidOpenDevID(std::string_view identifier) {
  if (identifier.size() != 40) return false;
  for (const char c : identifier) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string OpenDevID::slotName(int slot) { return plat::format("%@%d", std::string(kLabel) + ".slot.", slot); }

// Joins 16 digest bytes of two digits each and a random number of eight digits: 32 + 8 = 40, the
// length isValidOpenDevID requires.
std::string OpenDevID::_generateFreshOpenDevID() {
  const plat::crypto::Md5Digest digest = plat::crypto::md5(ProtocolData::UUIDString());
  std::string identifier;
  for (const uint8_t byte : digest) identifier += plat::format("%02x", byte);
  // Cutting the number to 32 bits first keeps it within eight digits where unsigned long has 64
  // bits; the zero padding supplies the missing ones.
  identifier += plat::format("%08lx", static_cast<unsigned long>(static_cast<uint32_t>(plat::Random::shared().next())));
  return identifier;
}

// Missing data, unreadable data and a property list that is not a dictionary all give an empty
// dictionary, which scanSlots counts as a free slot.
Value::Dictionary OpenDevID::_getDictFromPasteboard(const plat::Pasteboard& pasteboard) {
  const std::optional<plat::Data> data = pasteboard.dataForPasteboardType(kLabel);
  if (!data) return {};
  const std::optional<Value> record = plat::plist::read(*data);
  if (!record || !record->isDictionary()) return {};
  return record->asDictionary();
}

bool OpenDevID::_setDictForPasteboard(const Value::Dictionary& dictionary, plat::Pasteboard& pasteboard) {
  const std::optional<plat::Data> data = plat::plist::write(Value(dictionary), plat::plist::Format::Binary);
  // Data that could not be encoded stops here, before the pasteboard's contents are touched.
  return data && pasteboard.setData(*data, kLabel);
}

}  // namespace serviceclient
