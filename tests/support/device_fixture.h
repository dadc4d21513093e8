#pragma once
// A fresh device folder and application bundle for one test, installed as the
// process's device folder and main bundle while the fixture lives.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/foundation/value/value.h"
#include "support/temp_dir.h"

namespace hbtest {

// On construction: an empty device folder, a bundle folder "Test.app" whose
// Info.plist holds `info`, the device language set to "en" and its locale to
// "en_US", and fresh shared user defaults with no injected file faults. On
// destruction the previous device folder, main bundle, language and locale
// come back, and the shared defaults and file faults are reset again.
class TempDevice {
 public:
  static constexpr const char* kBundleIdentifier = "com.example.hbtest";

  TempDevice();
  // `parent`, when given, holds the device instead of the system's
  // temporary folder.
  explicit TempDevice(const plat::Value::Dictionary& info, const std::filesystem::path& parent = {});
  ~TempDevice();
  TempDevice(const TempDevice&) = delete;
  TempDevice& operator=(const TempDevice&) = delete;

  const std::filesystem::path& deviceFolder() const { return device_; }
  const std::filesystem::path& bundleFolder() const { return bundle_; }
  // The bundle installed as the main bundle.
  std::shared_ptr<plat::Bundle> bundle() const { return installedBundle_; }
  plat::Sandbox sandbox() const { return plat::Sandbox::current(); }

  // Rewrites Info.plist and installs a new main bundle that reads it.
  void setInfoDictionary(const plat::Value::Dictionary& info);
  // Writes a file below the bundle folder, creating its folders; returns its
  // path. Strings tables already looked up stay cached: write them first, or
  // call setInfoDictionary to install a fresh bundle.
  std::filesystem::path writeBundleFile(const std::filesystem::path& relative, std::string_view contents) const;

 private:
  TempDir root_;
  std::filesystem::path device_;
  std::filesystem::path bundle_;
  std::filesystem::path previousDeviceFolder_;
  std::shared_ptr<plat::Bundle> previousBundle_;
  std::shared_ptr<plat::Bundle> installedBundle_;
  std::vector<std::string> previousLanguages_;
  std::string previousLocale_;
};

}  // namespace hbtest
