/*
 * Gives a test its own device folder and application bundle by redirecting process-wide platform
 * settings. The constructor records the current settings before replacing them and the destructor
 * puts them back, so nested devices must be destroyed in reverse order of creation.
 */
#include "support/device_fixture.h"

#include <fstream>
#include <stdexcept>

#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_faults.h"
#include "platform/foundation/plist/plist.h"

namespace hbtest {

namespace fs = std::filesystem;

TempDevice::TempDevice() : TempDevice(plat::Value::Dictionary{{"CFBundleIdentifier", kBundleIdentifier}}) {}

TempDevice::TempDevice(const plat::Value::Dictionary& info, const std::filesystem::path& parent)
    : root_(parent.empty() ? std::filesystem::temp_directory_path() : parent),
      device_(root_ / "device"),
      bundle_(root_ / "Test.app"),
      previousDeviceFolder_(plat::Device::folderOverride()),
      previousBundle_(plat::Bundle::mainBundleOverride()),
      previousLanguages_(plat::Device::preferredLanguagesSetting()),
      previousLocale_(plat::Device::currentLocaleIdentifierSetting()) {
  fs::create_directories(device_);
  fs::create_directories(bundle_);
  plat::Device::setFolder(device_);
  // Language and locale are fixed so that results don't depend on the machine running the tests.
  plat::Device::setPreferredLanguages({"en"});
  plat::Device::setCurrentLocaleIdentifier("en_US");
  plat::FileFaults::reset();
  setInfoDictionary(info);
}

// The standard defaults are dropped while this device's folder and bundle are still in force,
// before the earlier ones return.
TempDevice::~TempDevice() {
  plat::UserDefaults::resetStandardUserDefaults();
  plat::FileFaults::reset();
  plat::Device::setPreferredLanguages(previousLanguages_);
  plat::Device::setCurrentLocaleIdentifier(previousLocale_);
  plat::Bundle::setMainBundle(previousBundle_);
  plat::Device::setFolder(previousDeviceFolder_);
}

// May be called again during a test: the file is written first, then a new bundle object replaces
// the installed one and the defaults are reset to match.
void TempDevice::setInfoDictionary(const plat::Value::Dictionary& info) {
  plat::Error error;
  if (!plat::plist::writeFile(bundle_ / "Info.plist", plat::Value(info), plat::plist::Format::Xml, &error)) {
    throw std::runtime_error("cannot write the test bundle's Info.plist: " + error.description());
  }
  installedBundle_ = std::make_shared<plat::Bundle>(bundle_);
  plat::Bundle::setMainBundle(installedBundle_);
  plat::UserDefaults::resetStandardUserDefaults();
}

// Creates missing folders on the way, such as www for "www/index.html", and replaces a file
// already there.
fs::path TempDevice::writeBundleFile(const fs::path& relative, std::string_view contents) const {
  fs::path path = bundle_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace hbtest
