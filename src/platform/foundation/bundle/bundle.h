#pragma once
// The application bundle: a folder holding Info.plist, "config.xml", "www/" and resources.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/bundle/strings_file.h"
#include "platform/foundation/value/value.h"

namespace plat {

class Bundle {
 public:
  // Reads Info.plist at once; a missing or unreadable one gives an empty
  // dictionary (an unreadable one is logged).
  explicit Bundle(std::filesystem::path root);
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  // The main bundle: the one set with setMainBundle; else HB_BUNDLE_DIR; else
  // the folder holding the executable. Never null.
  static std::shared_ptr<Bundle> mainBundle();
  // Sets the main bundle for the host or a test; null returns to HB_BUNDLE_DIR.
  static void setMainBundle(std::shared_ptr<Bundle> bundle);
  // The bundle set with setMainBundle (null when none), so that it can be restored.
  static std::shared_ptr<Bundle> mainBundleOverride();

  const std::filesystem::path& bundlePath() const { return root_; }
  // The path of "name.type" (type may be empty, or already part of name), in
  // `directory` under the bundle when given; nullopt when there is no such
  // file or folder, or when name or directory would lead outside the bundle.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                       std::string_view directory = {}) const;
  // Info.plist's dictionary (empty when missing or unreadable).
  const Value& infoDictionary() const { return info_; }
  Value objectForInfoDictionaryKey(std::string_view key) const;
  // "CFBundleVersion" packed into 32 bits as the platform packs it: the
  // major number's two decimal digits, the minor and bug-fix digits, the
  // stage (0x20 development, 0x40 alpha, 0x60 beta, 0x80 final) and the
  // build number ("1.2.3" is 0x01238000, "2.1b7" 0x02106007); 0 when the
  // text does not have that form.
  uint32_t versionNumber() const;
  static uint32_t versionNumberFromString(std::string_view version);
  // Looks the key up in "<table>.strings" of the preferred localisations in
  // turn: each language the device prefers ("de-DE", then "de"), then "en",
  // then "Base". Falls back to `value` (or the key when `value` is empty).
  std::string localizedString(std::string_view key, std::string_view value = {},
                              std::string_view table = "Localizable") const;

 private:
  // The table in "<localization>.lproj/<table>.strings"; null when there is
  // none or it cannot be read.
  const StringsTable* stringsTable(const std::string& localization, std::string_view table) const;

  std::filesystem::path root_;
  Value info_;
  // Guards the table cache: strings are looked up from any thread.
  mutable std::mutex tablesMutex_;
  mutable std::map<std::string, std::optional<StringsTable>, std::less<>> tables_;
};

}  // namespace plat
