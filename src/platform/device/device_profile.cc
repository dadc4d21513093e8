/*
 * Turns the stored property list into a DeviceProfile and back, with a separate lock file guarding
 * the exchange between processes. Reading starts from the struct's defaults and overwrites what
 * the file holds in the right type. current() reads under a shared lock and goes through update()
 * only when the vendor identifier is missing; update() reads, edits and writes under one exclusive
 * lock. Nothing is cached, so each call sees the file as it is then.
 */
#include "platform/device/device_profile.h"

#include "platform/device/device_file_lock.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/value/value.h"

namespace plat {

namespace {

namespace fs = std::filesystem;

// Separate from the profile because taking the lock creates the file: locking the profile itself
// would leave an empty one on a new device.
fs::path lockFile() { return Device::folder() / "DeviceProfile.lock"; }

// These words are the ones fromStored recognises; change both together.
const char* idiomName(InterfaceIdiom idiom) {
  switch (idiom) {
    case InterfaceIdiom::Phone: return "phone";
    case InterfaceIdiom::Pad: return "pad";
    case InterfaceIdiom::Unspecified: break;
  }
  return "unspecified";
}

// Leaving `into` untouched on a missing or mistyped value is what lets the defaults survive.
void readText(const Value& stored, std::string_view key, std::string& into) {
  if (stored[key].isString()) into = stored[key].asString();
}

// Whole numbers count too: a width stored as the integer 375 reads as 375.0.
void readNumber(const Value& stored, std::string_view key, double& into) {
  const Value& value = stored[key];
  if (value.isInt() || value.isDouble()) into = value.doubleValue();
}

// A dictionary gives the value, the boolean false gives "none"; anything else
// leaves the default.
template <typename T, typename Read>
void readOptional(const Value& stored, std::string_view key, std::optional<T>& into, Read read) {
  const Value& value = stored[key];
  if (value.isBool() && !value.asBool()) {
    into.reset();
  } else if (value.isDictionary()) {
    // Starts with empty fields, not the profile's defaults: a carrier dictionary holding only
    // carrierName gives an empty mobileCountryCode, not "460".
    T item;
    read(value, item);
    into = std::move(item);
  }
}

DeviceProfile fromStored(const Value& stored) {
  DeviceProfile profile;
  readText(stored, "hardwareModel", profile.hardwareModel);
  readText(stored, "model", profile.model);
  readText(stored, "systemName", profile.systemName);
  readText(stored, "systemVersion", profile.systemVersion);
  if (stored["interfaceIdiom"].isString()) {
    const std::string& idiom = stored["interfaceIdiom"].asString();
    // An unknown word matches none of the three and leaves the default, Phone.
    if (idiom == "phone") profile.interfaceIdiom = InterfaceIdiom::Phone;
    if (idiom == "pad") profile.interfaceIdiom = InterfaceIdiom::Pad;
    if (idiom == "unspecified") profile.interfaceIdiom = InterfaceIdiom::Unspecified;
  }
  readNumber(stored, "screenWidth", profile.screenWidth);
  readNumber(stored, "screenHeight", profile.screenHeight);
  readNumber(stored, "screenScale", profile.screenScale);
  // The comparison is exact: "Dark" or any other text than "dark" means light.
  if (stored["appearance"].isString()) profile.darkAppearance = stored["appearance"].asString() == "dark";
  readOptional(stored, "carrier", profile.carrier, [](const Value& value, CarrierInfo& carrier) {
    readText(value, "carrierName", carrier.carrierName);
    readText(value, "mobileCountryCode", carrier.mobileCountryCode);
    readText(value, "mobileNetworkCode", carrier.mobileNetworkCode);
    readText(value, "isoCountryCode", carrier.isoCountryCode);
  });
  readOptional(stored, "wifi", profile.wifi, [](const Value& value, WiFiNetworkInfo& wifi) {
    readText(value, "ssid", wifi.ssid);
    readText(value, "bssid", wifi.bssid);
  });
  readText(stored, "preferredLanguage", profile.preferredLanguage);
  readText(stored, "name", profile.name);
  readText(stored, "vendorIdentifier", profile.vendorIdentifier);
  return profile;
}

// Writes every field, so the first update fixes the current defaults in the file, and later
// changes to the struct's defaults no longer reach that device. The dictionary is built afresh, so
// keys that DeviceProfile does not know are dropped.
Value toStored(const DeviceProfile& profile) {
  Value stored = Value::dictionary({
      {"hardwareModel", profile.hardwareModel},
      {"model", profile.model},
      {"systemName", profile.systemName},
      {"systemVersion", profile.systemVersion},
      {"interfaceIdiom", idiomName(profile.interfaceIdiom)},
      {"screenWidth", profile.screenWidth},
      {"screenHeight", profile.screenHeight},
      {"screenScale", profile.screenScale},
      {"appearance", profile.darkAppearance ? "dark" : "light"},
      {"preferredLanguage", profile.preferredLanguage},
      {"name", profile.name},
      {"vendorIdentifier", profile.vendorIdentifier},
  });
  if (profile.carrier) {
    stored.set("carrier", Value::dictionary({
                              {"carrierName", profile.carrier->carrierName},
                              {"mobileCountryCode", profile.carrier->mobileCountryCode},
                              {"mobileNetworkCode", profile.carrier->mobileNetworkCode},
                              {"isoCountryCode", profile.carrier->isoCountryCode},
                          }));
  } else {
    // Leaving the key out would bring the default carrier back at the next read; false keeps "no
    // SIM card".
    stored.set("carrier", false);
  }
  if (profile.wifi) {
    stored.set("wifi", Value::dictionary({{"ssid", profile.wifi->ssid}, {"bssid", profile.wifi->bssid}}));
  } else {
    // As with the carrier, a missing key would read as the default network.
    stored.set("wifi", false);
  }
  return stored;
}

// The stored dictionary; empty when there is no file. A file that cannot be
// read is logged and gives what can be read of it: the defaults stand in for
// the rest until the next update. An update, which holds the file alone and
// is about to replace it, first moves such a file aside; a reader leaves it
// in place for the other readers.
Value readStored(bool aboutToReplace = false) {
  const fs::path path = DeviceProfile::file();
  if (aboutToReplace) {
    std::optional<Value::Dictionary> stored = plist::readStoredDictionary(path);
    return stored ? Value(std::move(*stored)) : Value::dictionary();
  }
  plist::StoredDictionary stored = plist::salvageStoredDictionary(path);
  // A fault is logged even when part of the dictionary was salvaged and is used.
  if (stored.fault) log("the device profile %@ cannot be read: %@", path.string(), *stored.fault);
  return stored.dictionary ? Value(std::move(*stored.dictionary)) : Value::dictionary();
}

bool writeStored(const DeviceProfile& profile) {
  Error error;
  if (!plist::writeFile(DeviceProfile::file(), toStored(profile), plist::Format::Xml, &error)) {
    log("the device profile cannot be written: %@", error.description());
    return false;
  }
  return true;
}

}  // namespace

std::string DeviceProfile::effectivePreferredLanguage() const {
  if (!preferredLanguage.empty()) return preferredLanguage;
  std::vector<std::string> languages = Device::preferredLanguages();
  return languages.empty() ? std::string("en") : languages.front();
}

fs::path DeviceProfile::file() { return Device::folder() / "DeviceProfile.plist"; }

DeviceProfile DeviceProfile::current() {
  {
    // The inner block must release this lock before update() is called: update() opens the lock
    // file again, and its exclusive request would wait forever for this shared one.
    DeviceFileLock lock(lockFile(), DeviceFileLock::Mode::Shared);
    DeviceProfile profile = fromStored(readStored());
    if (!profile.vendorIdentifier.empty()) return profile;
  }
  // The first reader of a device makes its vendor identifier; update() reads
  // again under the exclusive lock, so two first readers agree on one.
  DeviceProfile made;
  // The function only copies: update() has filled in the identifier before calling it, and writes
  // it to the file afterwards.
  update([&made](DeviceProfile& profile) { made = profile; });
  // Still empty only when update() got no lock and so never ran the function. The caller then gets
  // the defaults with an identifier that is not stored, and the next call may give another.
  if (made.vendorIdentifier.empty()) made.vendorIdentifier = Random::shared().uuidString();
  return made;
}

bool DeviceProfile::update(const std::function<void(DeviceProfile&)>& change) {
  DeviceFileLock lock(lockFile(), DeviceFileLock::Mode::Exclusive);
  if (!lock.isLocked()) return false;
  DeviceProfile profile = fromStored(readStored(/*aboutToReplace=*/true));
  // Made before `change` runs, so the function sees it, and whichever update comes first stores
  // it.
  if (profile.vendorIdentifier.empty()) profile.vendorIdentifier = Random::shared().uuidString();
  // Runs with the exclusive lock held: calling update(), current() or
  // sysctlStringByName("hw.machine") from inside would wait forever on this very lock.
  change(profile);
  return writeStored(profile);
}

std::optional<std::string> sysctlStringByName(std::string_view name) {
  // Reads the profile file at each call, so an updated model shows at once.
  if (name == "hw.machine") return DeviceProfile::current().hardwareModel;
  return std::nullopt;
}

}  // namespace plat
