/*
 * Finds files, localised strings and version information inside a folder whose Info.plist is read
 * once, when the Bundle is constructed. mainBundle takes an override if there is one, else a
 * folder named by the environment or by the executable's location, with one mutex guarding both
 * stored bundles. Paths built from a caller's name pass staysInside before the disk is touched.
 * Text lookups run from localizedString through a list of localisations to stringsTable, which
 * keeps the outcome for each file, failures included, for the life of the Bundle.
 */
#include "platform/foundation/bundle/bundle.h"

#include <cstdlib>
#include <system_error>

#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/text/text.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// Guards the main bundle: the host sets it while service threads read it.
std::mutex& mainBundleMutex() {
  static std::mutex mutex;
  return mutex;
}
// Null until setMainBundle fills it. It is handed out by reference, so the caller must hold
// mainBundleMutex() for as long as it uses the result.
std::shared_ptr<Bundle>& mainBundleOverrideStorage() {
  static std::shared_ptr<Bundle> bundle;
  return bundle;
}
// The bundle found from the environment, kept while the environment names it.
std::shared_ptr<Bundle>& environmentBundleStorage() {
  static std::shared_ptr<Bundle> bundle;
  return bundle;
}

// Gives one spelling per folder, so that mainBundle can compare paths: "/app/www/../" becomes
// "/app/" and then, without its trailing slash, "/app". When the absolute path cannot be found,
// the path as given is normalised instead.
fs::path absoluteFolder(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  fs::path normal = (error ? path : absolute).lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
  return normal;
}

// An empty HB_BUNDLE_DIR counts as unset. The working directory is the last resort, used when the
// link to the executable cannot be read.
fs::path environmentBundleFolder() {
  const char* fromEnvironment = std::getenv("HB_BUNDLE_DIR");
  if (fromEnvironment && *fromEnvironment) return absoluteFolder(fromEnvironment);
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error) return executable.parent_path();
  return absoluteFolder(fs::current_path(error));
}

Value readInfoDictionary(const fs::path& root) {
  const fs::path file = root / "Info.plist";
  std::error_code ignored;
  // A missing file is ordinary and stays silent; the failures below are logged. An error from the
  // check itself also counts as missing.
  if (!fs::exists(file, ignored)) return Value::dictionary();
  Error error;
  std::optional<Value> info = plist::readFile(file, &error);
  if (!info) {
    log("Cannot read %@: %@", file.string(), error.description());
    return Value::dictionary();
  }
  if (!info->isDictionary()) {
    log("Cannot read %@: it does not hold a dictionary", file.string());
    return Value::dictionary();
  }
  return *info;
}

// A relative path that stays inside the folder it is taken from.
bool staysInside(const fs::path& relative) {
  if (relative.has_root_path()) return false;
  // Normalising first lets ".." cancel inside the path: "a/../b" becomes "b" and passes, while
  // "a/../../b" becomes "../b" and fails.
  fs::path normal = relative.lexically_normal();
  return normal.empty() || *normal.begin() != "..";
}

// "de-DE" (or "de_DE") gives "de-DE", "de_DE", "de": folders use either separator.
std::vector<std::string> localizationsForLanguage(const std::string& tag) {
  auto withSeparator = [&tag](char separator) {
    std::string name = tag;
    for (char& c : name) {
      if (c == '-' || c == '_') c = separator;
    }
    return name;
  };
  std::vector<std::string> names{withSeparator('-'), withSeparator('_')};
  // Only the part before the first separator is added, so "zh-Hans-CN" also gives "zh" but not
  // "zh-Hans". A plain "de" appears twice here; localizationSearchOrder drops the repeat.
  size_t separator = tag.find_first_of("-_");
  if (separator != std::string::npos && separator > 0) names.push_back(tag.substr(0, separator));
  return names;
}

// The first occurrence of a name fixes its rank. With "de-DE" and "en-US" preferred, the order is
// de-DE, de_DE, de, en-US, en_US, en, Base, and the later add("en") changes nothing.
std::vector<std::string> localizationSearchOrder() {
  std::vector<std::string> order;
  auto add = [&order](const std::string& name) {
    if (name.empty() || !staysInside(name + ".lproj")) return;
    for (const std::string& present : order) {
      if (present == name) return;
    }
    order.push_back(name);
  };
  for (const std::string& language : Device::preferredLanguages()) {
    for (const std::string& name : localizationsForLanguage(language)) add(name);
  }
  add("en");
  add("Base");
  return order;
}

}  // namespace

// info_ is read from root_, so root_ must stay declared before info_ in the class.
Bundle::Bundle(fs::path root) : root_(absoluteFolder(root)), info_(readInfoDictionary(root_)) {}

std::shared_ptr<Bundle> Bundle::mainBundle() {
  std::lock_guard lock(mainBundleMutex());
  // Both stores are made at the first call whichever one answers, so that an
  // exit handler installed after it runs before either is destroyed.
  std::shared_ptr<Bundle>& cached = environmentBundleStorage();
  if (mainBundleOverrideStorage()) return mainBundleOverrideStorage();
  fs::path folder = environmentBundleFolder();
  // The environment is consulted at each call, so a changed folder yields a new Bundle. Callers
  // still holding the earlier one keep it alive through their shared_ptr.
  if (!cached || cached->bundlePath() != folder) cached = std::make_shared<Bundle>(folder);
  return cached;
}

void Bundle::setMainBundle(std::shared_ptr<Bundle> bundle) {
  std::lock_guard lock(mainBundleMutex());
  mainBundleOverrideStorage() = std::move(bundle);
}

std::shared_ptr<Bundle> Bundle::mainBundleOverride() {
  std::lock_guard lock(mainBundleMutex());
  return mainBundleOverrideStorage();
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view directory) const {
  if (name.empty()) return std::nullopt;
  if (!type.empty() && type.front() == '.') type.remove_prefix(1);

  std::vector<std::string> candidates;
  if (type.empty()) {
    candidates.emplace_back(name);
  } else {
    // The name with its type appended comes first: "logo.png" with type "png" tries
    // "logo.png.png", then "logo.png".
    candidates.push_back(std::string(name) + "." + std::string(type));
    if (text::hasSuffix(name, "." + std::string(type))) candidates.emplace_back(name);
  }
  for (const std::string& fileName : candidates) {
    fs::path relative = fs::path(directory) / fileName;
    // This also stops an absolute name, because joining one to `directory` replaces the directory
    // and leaves a root path. One such candidate ends the whole search.
    if (!staysInside(relative)) return std::nullopt;
    fs::path full = (root_ / relative).lexically_normal();
    std::error_code ignored;
    if (fs::exists(full, ignored)) return full;
  }
  return std::nullopt;
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const { return info_[key]; }

uint32_t Bundle::versionNumber() const {
  const Value& version = info_["CFBundleVersion"];
  return version.isString() ? versionNumberFromString(version.asString()) : 0;
}

uint32_t Bundle::versionNumberFromString(std::string_view version) {
  size_t at = 0;
  // Moves `at` forward only when it finds a digit, so a failed call leaves the character for the
  // next test.
  const auto digit = [&]() -> std::optional<uint32_t> {
    if (at >= version.size() || version[at] < '0' || version[at] > '9') return std::nullopt;
    return static_cast<uint32_t>(version[at++] - '0');
  };
  const auto dotThenDigit = [&]() -> std::optional<uint32_t> {
    if (at >= version.size() || version[at] != '.') return std::nullopt;
    ++at;
    return digit();
  };
  std::optional<uint32_t> major2 = digit();
  if (!major2) return 0;
  uint32_t major1 = 0;
  // The first digit turns out to be the tens digit when another follows: "12.3" gives major1 1 and
  // major2 2, hence 0x12308000. A third digit falls through to the stage switch and gives 0.
  if (std::optional<uint32_t> second = digit()) {
    major1 = *major2;
    major2 = second;
  }
  uint32_t minor = 0;
  uint32_t bugFix = 0;
  // Looking for the dot first separates an absent part, which counts as 0, from a dot without a
  // digit, which makes the whole text invalid.
  if (at < version.size() && version[at] == '.') {
    const std::optional<uint32_t> parsed = dotThenDigit();
    if (!parsed) return 0;
    minor = *parsed;
    if (at < version.size() && version[at] == '.') {
      const std::optional<uint32_t> fix = dotThenDigit();
      if (!fix) return 0;
      bugFix = *fix;
    }
  }
  uint32_t stage = 0x80;
  uint32_t build = 0;
  if (at < version.size()) {
    switch (version[at++]) {
      case 'd': stage = 0x20; break;
      case 'a': stage = 0x40; break;
      case 'b': stage = 0x60; break;
      case 'f': stage = 0x80; break;
      default: return 0;
    }
    size_t digits = 0;
    while (std::optional<uint32_t> d = digit()) {
      build = build * 10 + *d;
      // The build number has only the low eight bits, so 256 would spill into the stage. The digit
      // limit also refuses zero-padded numbers such as "0012".
      if (++digits > 3 || build > 255) return 0;
    }
    if (digits == 0 || at != version.size()) return 0;
  }
  return major1 << 28 | *major2 << 24 | minor << 20 | bugFix << 16 | stage << 8 | build;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value, std::string_view table) const {
  if (table.empty()) table = "Localizable";
  // The fallback works per key, not per table: a key absent from the "de" table is still looked
  // for in "en". A key found with an empty text ends the search.
  for (const std::string& localization : localizationSearchOrder()) {
    const StringsTable* strings = stringsTable(localization, table);
    if (!strings) continue;
    auto found = strings->find(key);
    if (found != strings->end()) return found->second;
  }
  return std::string(value.empty() ? key : value);
}

// The returned pointer is used after the lock is released. That holds because map nodes do not
// move and an entry is neither erased nor changed once this method has filled it.
const StringsTable* Bundle::stringsTable(const std::string& localization, std::string_view table) const {
  const std::string cacheKey = localization + "/" + std::string(table);
  std::lock_guard lock(tablesMutex_);
  auto cached = tables_.find(cacheKey);
  if (cached != tables_.end()) return cached->second ? &*cached->second : nullptr;

  // The entry is stored empty before anything can fail, so a missing or malformed file is
  // remembered and neither read nor logged again. A file added later is not noticed by this
  // Bundle.
  std::optional<StringsTable>& entry = tables_[cacheKey];
  const fs::path relative = fs::path(localization + ".lproj") / (std::string(table) + ".strings");
  if (!staysInside(relative)) return nullptr;
  const fs::path file = root_ / relative;
  std::error_code ignored;
  if (!fs::exists(file, ignored)) return nullptr;
  Error error;
  std::optional<Data> bytes = files::contentsOfFile(file, &error);
  if (bytes) entry = parseStringsFile(*bytes, &error);
  if (!entry) log("Cannot read %@: %@", file.string(), error.description());
  return entry ? &*entry : nullptr;
}

}  // namespace plat
