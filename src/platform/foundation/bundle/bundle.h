#pragma once
// The application bundle: a folder holding Info.plist, "config.xml", "www/" and resources.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

namespace plat {

class Bundle {
 public:
  explicit Bundle(std::filesystem::path root);
  // The main bundle: HB_BUNDLE_DIR, else set by the host with setMainBundle.
  static std::shared_ptr<Bundle> mainBundle();
  static void setMainBundle(std::shared_ptr<Bundle> bundle);

  const std::filesystem::path& bundlePath() const { return root_; }
  // The path of "name.type" (type may be empty, or already part of name), in
  // `directory` under the bundle when given; nullopt when there is no such file.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                       std::string_view directory = {}) const;
  // Info.plist's dictionary (empty when missing or unreadable).
  const Value& infoDictionary() const;
  Value objectForInfoDictionaryKey(std::string_view key) const;
  // Looks the key up in "<table>.strings" of the preferred localisation;
  // falls back to `value` (or the key when `value` is empty).
  std::string localizedString(std::string_view key, std::string_view value = {},
                              std::string_view table = "Localizable") const;

 private:
  std::filesystem::path root_;
  mutable std::optional<Value> info_;
};

}  // namespace plat
