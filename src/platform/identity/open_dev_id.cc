#include "platform/identity/open_dev_id.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/plist/keyed_archive.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/text/format.h"
#include "platform/security/crypto/crypto.h"

namespace plat {

namespace {

// As the platform describes a date: "2020-09-13 12:26:40 +0000".
std::string dateDescription(const Value& date) {
  if (!date.isDate()) return date.description();
  const auto seconds = static_cast<std::time_t>(std::floor(date.asDate().secondsSince1970));
  std::tm utc{};
  if (!gmtime_r(&seconds, &utc)) return date.description();
  char text[40];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return std::string(text, length);
}

void setResult(const OpenDevIDNames& names, Error* error, int64_t code, std::string text) {
  if (!error) return;
  *error = Error{names.label, code, Value::dictionary({{OpenDevIDStore::kErrorDescriptionKey, std::move(text)}})};
}

const std::string* stringIn(const Value::Dictionary& dictionary, std::string_view key) {
  const auto found = dictionary.find(key);
  return found != dictionary.end() && found->second.isString() ? &found->second.asString() : nullptr;
}

// What the slots hold, read in one pass.
struct SlotScan {
  // Identifiers in the order first seen, with how many slots hold each.
  std::vector<std::pair<std::string, int>> frequencies;
  std::vector<bool> isFree = std::vector<bool>(OpenDevIDStore::kSlotCount, false);
  std::optional<int> firstFree;
  // The slot that names this application's UUID, and its opt-out date.
  std::optional<int> ownSlot;
  Value ownSlotOptOut;

  // The identifier most slots hold; the first seen among equals.
  std::optional<std::string> mostReliable() const {
    const std::pair<std::string, int>* best = nullptr;
    for (const auto& entry : frequencies) {
      if (!best || entry.second > best->second) best = &entry;
    }
    return best ? std::optional<std::string>(best->first) : std::nullopt;
  }
};

SlotScan scanSlots(const OpenDevIDNames& names, const std::string& appUID) {
  SlotScan scan;
  for (int slot = 0; slot < OpenDevIDStore::kSlotCount; ++slot) {
    const std::shared_ptr<Pasteboard> pasteboard =
        Pasteboard::pasteboardWithName(OpenDevIDStore::slotName(names, slot), false);
    const Value::Dictionary record = pasteboard ? OpenDevIDStore::readSlot(names, *pasteboard) : Value::Dictionary();
    // A slot without a well-formed identifier holds nothing worth keeping.
    const std::string* identifier = stringIn(record, names.identifierKey);
    if (identifier && OpenDevIDStore::isValid(*identifier)) {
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
    const std::string* owner = stringIn(record, names.appUIDKey);
    if (!scan.ownSlot && owner && *owner == appUID) {
      scan.ownSlot = slot;
      if (auto optOut = record.find(names.optOutTSKey); optOut != record.end()) scan.ownSlotOptOut = optOut->second;
    }
  }
  return scan;
}

// The slot number of a name the scheme gives its slots; nullopt for any other text.
std::optional<int> slotNumber(const OpenDevIDNames& names, const std::string& name) {
  for (int slot = 0; slot < OpenDevIDStore::kSlotCount; ++slot) {
    if (name == OpenDevIDStore::slotName(names, slot)) return slot;
  }
  return std::nullopt;
}

}  // namespace

std::string OpenDevIDStore::compute(const OpenDevIDNames& names, Error* error) {
  const std::shared_ptr<UserDefaults> defaults = UserDefaults::standardUserDefaults();
  const Value stored = defaults->objectForKey(names.userDefaultsKey);
  const bool hadLocal = stored.isDictionary();
  Value::Dictionary local = hadLocal ? stored.asDictionary() : Value::Dictionary();
  bool localChanged = false;

  // The application's UUID lives in its local record, so that it stays the
  // same from launch to launch and the application finds its own slot.
  std::string appUID;
  if (const std::string* kept = stringIn(local, names.appUIDKey)) {
    appUID = *kept;
  } else if (std::optional<std::string> top = defaults->stringForKey(names.appUIDKey)) {
    appUID = *top;
  } else {
    appUID = Random::shared().uuidString();
  }

  std::optional<std::string> localIdentifier;
  if (const std::string* kept = stringIn(local, names.identifierKey); kept && isValid(*kept)) localIdentifier = *kept;
  const bool optedOut = local.contains(names.optOutTSKey);
  Value optOutDate = optedOut ? local.at(names.optOutTSKey) : Value();

  // Hold the device's pasteboards from the scan to the claim of a slot.
  const PasteboardLock lock;
  const SlotScan scan = scanSlots(names, appUID);
  // The application's own opt-out decides; its slot may only date it.
  if (optedOut && scan.ownSlotOptOut) optOutDate = scan.ownSlotOptOut;

  const std::optional<std::string> mostReliable = scan.mostReliable();
  std::string identifier;
  bool discrepancy = false;
  if (localIdentifier) {
    identifier = *localIdentifier;
    discrepancy = mostReliable && *mostReliable != identifier;
  } else {
    identifier = mostReliable ? *mostReliable : generateFresh();
    if (!hadLocal) local[names.createdTSKey] = Clock::shared()->now();
    // A record without a usable identifier gets the one decided now, so that
    // the next launch does not decide afresh.
    local[names.identifierKey] = identifier;
    localChanged = true;
  }
  if (!stringIn(local, names.appUIDKey)) {
    local[names.appUIDKey] = appUID;
    localChanged = true;
  }

  // The slot to write: the application's own while it is free, else the
  // first free one when the application has none yet.
  std::optional<int> mySlot = scan.ownSlot;
  if (!mySlot) {
    if (const std::string* recorded = stringIn(local, names.slotKey)) mySlot = slotNumber(names, *recorded);
  }
  std::optional<int> target;
  if (mySlot && scan.isFree[*mySlot]) {
    target = mySlot;
  } else if (!mySlot) {
    target = scan.firstFree;
  }
  if (target) {
    const std::string name = slotName(names, *target);
    if (const std::shared_ptr<Pasteboard> pasteboard = Pasteboard::pasteboardWithName(name, true)) {
      pasteboard->setPersistent(true);
      local[names.slotKey] = name;
      writeSlot(names, local, *pasteboard);
      localChanged = true;
    }
  }
  if (localChanged) defaults->setObject(Value(local), names.userDefaultsKey);

  const std::string scheme = names.schemeName;
  if (optedOut) {
    setResult(names, error, kOptedOut,
              format("Application with unique id %@ is opted-out from %@ as of %@", appUID, scheme,
                     dateDescription(optOutDate)));
    return std::string(40, '0');
  }
  if (discrepancy) {
    setResult(names, error, kDiscrepancy,
              "Found a discrepancy between stored " + scheme +
                  " (reliable) and redundant copies; one of the apps on the device is most likely corrupting the " +
                  scheme + " protocol");
  } else {
    setResult(names, error, kRetrieved, scheme + " succesfully retrieved");
  }
  return identifier;
}

void OpenDevIDStore::setCachedResult(const OpenDevIDNames& names, Error* error) {
  setResult(names, error, kRetrieved, std::string(names.schemeName) + " in cache from first call");
}

void OpenDevIDStore::recordOptOut(const OpenDevIDNames& names, bool optOut) {
  const std::shared_ptr<UserDefaults> defaults = UserDefaults::standardUserDefaults();
  Value::Dictionary local = defaults->dictionaryForKey(names.userDefaultsKey).value_or(Value::Dictionary());
  if (optOut) {
    local[names.optOutTSKey] = Clock::shared()->now();
  } else {
    local.erase(names.optOutTSKey);
  }
  defaults->setObject(Value(std::move(local)), names.userDefaultsKey);
}

bool OpenDevIDStore::isValid(std::string_view identifier) {
  if (identifier.size() != 40) return false;
  return std::all_of(identifier.begin(), identifier.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string OpenDevIDStore::slotName(const OpenDevIDNames& names, int slot) {
  return format("%@%d", std::string(names.label) + ".slot.", slot);
}

std::string OpenDevIDStore::generateFresh() {
  std::string identifier = crypto::hex(crypto::md5(Random::shared().uuidString()));
  identifier += format("%08x", static_cast<uint32_t>(Random::shared().next()));
  return identifier;
}

Value::Dictionary OpenDevIDStore::readSlot(const OpenDevIDNames& names, const Pasteboard& pasteboard) {
  const std::optional<Data> data = pasteboard.dataForPasteboardType(names.label);
  if (!data) return {};
  std::optional<Value> record = keyed_archive::unarchive(*data);
  // Slots written by earlier builds hold the record as a plain property
  // list; they are read too, so that no application's identifier is lost.
  if (!record) record = plist::read(*data);
  if (!record || !record->isDictionary()) return {};
  return record->asDictionary();
}

bool OpenDevIDStore::writeSlot(const OpenDevIDNames& names, const Value::Dictionary& record, Pasteboard& pasteboard) {
  const std::optional<Data> data = keyed_archive::archive(Value(record));
  return data && pasteboard.setData(*data, names.label);
}

}  // namespace plat
