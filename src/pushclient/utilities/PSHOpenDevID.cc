/*
 * Derives a 40-character identifier that applications share through numbered pasteboard slots,
 * each application also keeping its own copy in user defaults. The first call to valueWithError
 * runs computeValue, which reads the local dictionary, scans the slots, settles on an identifier,
 * claims a slot where it may, and writes the dictionary back if it changed. Later calls answer
 * from a cache in memory. setOptOut and clearCachedValue empty that cache, so that the next call
 * goes through the stored state again. One mutex guards the cache and is held for the whole
 * computation.
 */
#include "pushclient/utilities/PSHOpenDevID.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/text/format.h"
#include "pushclient/utilities/PSHDataUtilities.h"

namespace {

using plat::Value;

// Guards the cache, and makes the first computation one at a time.
std::mutex& cacheMutex() {
  // A function-local static is built on first use, and C++ makes that thread-safe, so a call
  // during another file's static initialization also finds a working mutex.
  static std::mutex mutex;
  return mutex;
}
// Empty means that the next valueWithError must compute. The reference outlives any lock, so
// callers hold cacheMutex for as long as they use it.
std::optional<std::string>& cachedValue() {
  static std::optional<std::string> value;
  return value;
}

std::string newUUIDString() {
  plat::Random& random = plat::Random::shared();
  const uint64_t high = random.next();
  const uint64_t low = random.next();
  char text[37];
  // The layout of a version 4 UUID: the literal 4 is the version, and 0x8000 over 14 random bits
  // puts the variant in the fourth group, which therefore runs from 8000 to BFFF. The 36
  // characters and the terminating zero fill the buffer exactly.
  std::snprintf(text, sizeof text, "%08X-%04X-4%03X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0x0FFF),
                static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

// As the platform describes a date: "2020-09-13 12:26:40 +0000".
std::string dateDescription(const Value& date) {
  if (!date.isDate()) return date.description();
  // Rounds down, not towards zero, so that times before 1970 fall in the right second: -0.5
  // becomes -1, which is 23:59:59 and not 00:00:00 of the next day.
  const auto seconds = static_cast<std::time_t>(std::floor(date.asDate().secondsSince1970));
  std::tm utc{};
  if (!gmtime_r(&seconds, &utc)) return date.description();
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return text;
}

std::string slotName(int slot) { return plat::format("%@%d", std::string(PSHOpenDevID::kLabel) + ".slot.", slot); }

// Fills the error on success as well, so callers must look at the code and not take a filled error
// for a failure.
void setResult(plat::Error* error, int64_t code, std::string text) {
  if (!error) return;
  *error = plat::Error{PSHOpenDevID::kLabel, code,
                       Value::dictionary({{PSHOpenDevID::kErrorDescriptionKey, std::move(text)}})};
}

// Null covers both a missing key and a value of another type. The pointer leads into the
// dictionary, so copy the string before that entry is changed or erased.
const std::string* stringIn(const Value::Dictionary& dictionary, std::string_view key) {
  auto found = dictionary.find(key);
  return found != dictionary.end() && found->second.isString() ? &found->second.asString() : nullptr;
}

// What the slots hold, read in one pass.
struct SlotScan {
  // Identifiers in the order first seen, with how many slots hold each.
  std::vector<std::pair<std::string, int>> frequencies;
  // One flag for each slot number, so any number from 0 to kSlotCount-1 can index it.
  std::vector<bool> isFree = std::vector<bool>(PSHOpenDevID::kSlotCount, false);
  std::optional<int> firstFree;
  // The slot that names this application's UUID, and its opt-out date.
  std::optional<int> ownSlot;
  Value ownSlotOptOut;

  // The identifier most slots hold; the first seen among equals.
  std::optional<std::string> mostReliable() const {
    // Only a strictly greater count replaces the best: with A in 2 slots, B in 3 and C in 3, B
    // wins because it was seen before C.
    const std::pair<std::string, int>* best = nullptr;
    for (const auto& entry : frequencies) {
      if (!best || entry.second > best->second) best = &entry;
    }
    return best ? std::optional<std::string>(best->first) : std::nullopt;
  }
};

SlotScan scanSlots(const std::string& appUID) {
  SlotScan scan;
  for (int slot = 0; slot < PSHOpenDevID::kSlotCount; ++slot) {
    std::shared_ptr<plat::Pasteboard> pasteboard = plat::Pasteboard::pasteboardWithName(slotName(slot), false);
    // A slot without a pasteboard reads as an empty dictionary, and so counts as free below.
    const Value::Dictionary dictionary =
        pasteboard ? PSHOpenDevID::_getDictFromPasteboard(*pasteboard) : Value::Dictionary();
    // A slot without a well-formed identifier holds nothing worth keeping.
    const std::string* identifier = stringIn(dictionary, PSHOpenDevID::kIdentifierKey);
    if (identifier && PSHOpenDevID::isValidOpenDevID(*identifier)) {
      // A linear search keeps the identifiers in the order first seen, on which mostReliable
      // relies to settle ties.
      auto counted = std::find_if(scan.frequencies.begin(), scan.frequencies.end(),
                                  [&](const auto& entry) { return entry.first == *identifier; });
      if (counted == scan.frequencies.end()) {
        scan.frequencies.emplace_back(*identifier, 1);
      } else {
        ++counted->second;
      }
    } else {
      scan.isFree[slot] = true;
      if (!scan.firstFree) scan.firstFree = slot;
    }
    // The owner is read whether or not the identifier was well formed, so a slot can be both free
    // and this application's own; computeValue then writes it anew.
    const std::string* owner = stringIn(dictionary, PSHOpenDevID::kAppUIDKey);
    if (!scan.ownSlot && owner && *owner == appUID) {
      scan.ownSlot = slot;
      if (auto optOut = dictionary.find(PSHOpenDevID::kOptOutTSKey); optOut != dictionary.end()) {
        scan.ownSlotOptOut = optOut->second;
      }
    }
  }
  return scan;
}

// The slot number of a name this scheme gives its slots; nullopt for any other text.
std::optional<int> slotNumber(const std::string& name) {
  // Comparing with the generated names, instead of parsing digits, means that a result is always a
  // valid index into isFree.
  for (int slot = 0; slot < PSHOpenDevID::kSlotCount; ++slot) {
    if (name == slotName(slot)) return slot;
  }
  return std::nullopt;
}

// Runs with cacheMutex held, so nothing in here may call valueWithError. The result is reported
// through `error` on each path.
std::string computeValue(plat::Error* error) {
  std::shared_ptr<plat::UserDefaults> defaults = plat::UserDefaults::standardUserDefaults();
  const Value stored = defaults->objectForKey(PSHOpenDevID::kUserDefaultsKey);
  const bool hadLocal = stored.isDictionary();
  Value::Dictionary local = hadLocal ? stored.asDictionary() : Value::Dictionary();
  bool localChanged = false;

  // The application's UUID lives in its local dictionary, so that it stays
  // the same from launch to launch and the application finds its own slot.
  std::string appUID;
  // The local dictionary comes first, then a separate user-defaults entry under the same key, then
  // a new UUID. An id from the last two is put into the local dictionary further down.
  if (const std::string* kept = stringIn(local, PSHOpenDevID::kAppUIDKey)) {
    appUID = *kept;
  } else if (std::optional<std::string> top = defaults->stringForKey(PSHOpenDevID::kAppUIDKey)) {
    appUID = *top;
  } else {
    appUID = newUUIDString();
  }

  std::optional<std::string> localIdentifier;
  // A malformed stored identifier counts as missing and is replaced below.
  if (const std::string* kept = stringIn(local, PSHOpenDevID::kIdentifierKey);
      kept && PSHOpenDevID::isValidOpenDevID(*kept)) {
    localIdentifier = *kept;
  }
  const bool optedOut = local.contains(PSHOpenDevID::kOptOutTSKey);
  Value optOutDate = optedOut ? local.at(PSHOpenDevID::kOptOutTSKey) : Value();

  // Hold the device's pasteboards from the scan to the claim of a slot.
  plat::PasteboardLock lock;
  const SlotScan scan = scanSlots(appUID);
  // The application's own opt-out decides; its slot may only date it.
  if (optedOut && scan.ownSlotOptOut) optOutDate = scan.ownSlotOptOut;

  const std::optional<std::string> mostReliable = scan.mostReliable();
  std::string identifier;
  bool discrepancy = false;
  // The local identifier wins even against a majority: with A stored locally and B in four slots,
  // the result is A, reported as a discrepancy. The slots decide only when there is no local one.
  if (localIdentifier) {
    identifier = *localIdentifier;
    discrepancy = mostReliable && *mostReliable != identifier;
  } else {
    identifier = mostReliable ? *mostReliable : PSHOpenDevID::_generateFreshOpenDevID();
    if (!hadLocal) local[PSHOpenDevID::kCreatedTSKey] = plat::Clock::shared()->now();
    local[PSHOpenDevID::kIdentifierKey] = identifier;
    localChanged = true;
  }
  if (!stringIn(local, PSHOpenDevID::kAppUIDKey)) {
    local[PSHOpenDevID::kAppUIDKey] = appUID;
    localChanged = true;
  }

  // The slot to write: the application's own while it is free, else the
  // first free one when the application has none yet.
  std::optional<int> mySlot = scan.ownSlot;
  // With no slot naming this application, the slot recorded at an earlier claim still counts as
  // its own.
  if (!mySlot) {
    if (const std::string* recorded = stringIn(local, PSHOpenDevID::kSlotKey)) mySlot = slotNumber(*recorded);
  }
  std::optional<int> target;
  // If mySlot is 3 and occupied, nothing is written, even while slot 5 is free. Without a mySlot
  // the first free slot is taken, or none when all are full.
  if (mySlot && scan.isFree[*mySlot]) {
    target = mySlot;
  } else if (!mySlot) {
    target = scan.firstFree;
  }
  if (target) {
    const std::string name = slotName(*target);
    std::shared_ptr<plat::Pasteboard> pasteboard = plat::Pasteboard::pasteboardWithName(name, true);
    if (pasteboard) {
      pasteboard->setPersistent(true);
      // Recorded before the dictionary goes to the pasteboard, so that both copies name the slot.
      // The application's UUID travels along, which lets scanSlots recognize the slot next time.
      local[PSHOpenDevID::kSlotKey] = name;
      PSHOpenDevID::_setDictForPasteboard(local, *pasteboard);
      localChanged = true;
    }
  }
  if (localChanged) defaults->setObject(Value(local), PSHOpenDevID::kUserDefaultsKey);

  // Opting out outranks a discrepancy. The identifier has already been stored above, so that it
  // comes back once the opt-out is withdrawn.
  if (optedOut) {
    setResult(error, PSHOpenDevID::kOptedOut,
              plat::format("Application with unique id %@ is opted-out from APOpenDevID as of %@", appUID,
                           dateDescription(optOutDate)));
    return std::string(40, '0');
  }
  if (discrepancy) {
    setResult(error, PSHOpenDevID::kDiscrepancy,
              "Found a discrepancy between stored APOpenDevID (reliable) and redundant copies; one of the apps on "
              "the device is most likely corrupting the APOpenDevID protocol");
  } else {
    setResult(error, PSHOpenDevID::kRetrieved, "APOpenDevID succesfully retrieved");
  }
  return identifier;
}

}  // namespace

std::string PSHOpenDevID::valueWithError(plat::Error* error) {
  // Held during the computation too: threads that arrive during the first call wait, then take the
  // cached value instead of generating a second identifier.
  std::lock_guard lock(cacheMutex());
  if (cachedValue()) {
    setResult(error, kRetrieved, "APOpenDevID in cache from first call");
    return *cachedValue();
  }
  cachedValue() = computeValue(error);
  return *cachedValue();
}

void PSHOpenDevID::setOptOut(bool optOut) {
  // Comes before the lock, because computing an identifier takes cacheMutex and a std::mutex must
  // not be locked twice by one thread.
  value();
  std::lock_guard lock(cacheMutex());
  std::shared_ptr<plat::UserDefaults> defaults = plat::UserDefaults::standardUserDefaults();
  std::optional<Value::Dictionary> local = defaults->dictionaryForKey(kUserDefaultsKey);
  Value::Dictionary dictionary = local.value_or(Value::Dictionary());
  if (optOut) {
    dictionary[kOptOutTSKey] = plat::Clock::shared()->now();
  } else {
    dictionary.erase(kOptOutTSKey);
  }
  defaults->setObject(Value(std::move(dictionary)), kUserDefaultsKey);
  // Without this, valueWithError would go on returning the value computed under the former opt-out
  // state.
  cachedValue().reset();
}

// Forgets only the copy in memory; the stored dictionary stays, and its identifier is found again
// by the next computation.
void PSHOpenDevID::clearCachedValue() {
  std::lock_guard lock(cacheMutex());
  cachedValue().reset();
}

// Uppercase hexadecimal digits are refused, so the same identifier cannot circulate in two
// spellings.
bool PSHOpenDevID::isValidOpenDevID(std::string_view identifier) {
  if (identifier.size() != 40) return false;
  for (char c : identifier) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string PSHOpenDevID::_generateFreshOpenDevID() {
  std::string identifier = PSHMD5HexOfString(newUUIDString());
  // An MD5 in hexadecimal has 32 digits and this adds 8, giving the 40 that isValidOpenDevID
  // demands. The zero padding matters: 0x1f must become "0000001f".
  identifier += plat::format("%08x", static_cast<uint32_t>(plat::Random::shared().next()));
  return identifier;
}

// No data, unreadable data and a property list that is not a dictionary all give an empty
// dictionary, which scanSlots treats as a free slot.
Value::Dictionary PSHOpenDevID::_getDictFromPasteboard(const plat::Pasteboard& pasteboard) {
  std::optional<plat::Data> data = pasteboard.dataForPasteboardType(kLabel);
  if (!data) return {};
  std::optional<Value> dictionary = plat::plist::read(*data);
  if (!dictionary || !dictionary->isDictionary()) return {};
  return dictionary->asDictionary();
}

// Stores under kLabel, the same type that _getDictFromPasteboard asks for. False when the
// dictionary cannot be serialized or the pasteboard refuses it.
bool PSHOpenDevID::_setDictForPasteboard(const Value::Dictionary& dictionary, plat::Pasteboard& pasteboard) {
  std::optional<plat::Data> data = plat::plist::write(Value(dictionary), plat::plist::Format::Binary);
  return data && pasteboard.setData(*data, kLabel);
}
