/*
 * Answers where the platform's state lives and which languages and locale apply, taking an
 * in-memory override first and the process environment otherwise. The three overrides are
 * function-local statics behind one mutex; getters copy them out under the lock and release it
 * before they read the environment. An empty override means that none is set, so storing an empty
 * value restores the environment's choice. The country code is worked out from the locale
 * identifier and so follows the same override.
 */
#include "platform/foundation/files/device.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace plat {

namespace {

// Guards the overrides: the host sets them on the main thread while service
// threads read them.
std::mutex& deviceMutex() {
  static std::mutex mutex;
  return mutex;
}
// Hands out a bare reference, so callers must hold deviceMutex() for as long as they use it; the
// same goes for the two storage functions below.
std::filesystem::path& folderOverrideStorage() {
  static std::filesystem::path folder;
  return folder;
}
std::vector<std::string>& languagesStorage() {
  static std::vector<std::string> languages;
  return languages;
}

std::string& localeStorage() {
  static std::string identifier;
  return identifier;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // getenv answers null for an unset variable; turning that into an empty string makes unset and
  // set-but-empty the same to callers.
  return value ? std::string(value) : std::string();
}

std::filesystem::path homeFolder() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  // Without HOME the user's entry in the password database decides, and the temporary folder is
  // the last resort.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored);
}

std::filesystem::path makeAbsolute(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // Normalizing works on the text alone, so the folder need not exist and links are not resolved:
  // "/a/../b" becomes "/b". If no absolute form can be found, the path comes back unchanged.
  return error ? path : absolute.lexically_normal();
}

// "de_DE.UTF-8@euro" -> "de-DE"; "C" and "POSIX" name no language.
std::string languageTagFromLocale(std::string locale) {
  // With neither character present, find_first_of answers npos and substr keeps the whole text.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  for (char& c : locale) {
    if (c == '_') c = '-';
  }
  return locale;
}

}  // namespace

std::filesystem::path Device::folder() {
  {
    std::lock_guard lock(deviceMutex());
    if (!folderOverrideStorage().empty()) return folderOverrideStorage();
  }
  std::string fromEnvironment = environment("HB_DEVICE_DIR");
  // A relative value is resolved against the working directory at each call, unlike an override,
  // which setFolder makes absolute once.
  if (!fromEnvironment.empty()) return makeAbsolute(fromEnvironment);
  std::string dataHome = environment("XDG_DATA_HOME");
  std::filesystem::path base = dataHome.empty() ? homeFolder() / ".local" / "share" : std::filesystem::path(dataHome);
  return makeAbsolute(base / "hybridhost" / "device");
}

void Device::setFolder(std::filesystem::path folder) {
  // An empty path must stay empty, because that is what marks the override as unset.
  if (!folder.empty()) folder = makeAbsolute(folder);
  std::lock_guard lock(deviceMutex());
  folderOverrideStorage() = std::move(folder);
}

std::filesystem::path Device::folderOverride() {
  std::lock_guard lock(deviceMutex());
  return folderOverrideStorage();
}

std::vector<std::string> Device::preferredLanguages() {
  {
    std::lock_guard lock(deviceMutex());
    if (!languagesStorage().empty()) return languagesStorage();
  }
  // LANGUAGE may list several, "de:fr"; the others name one locale.
  std::vector<std::string> languages;
  std::string list = environment("LANGUAGE");
  // For "de:fr" the first pass takes "de" and moves start to 3, the second takes "fr" and moves it
  // to 6, past the end. Empty parts, as in "de::fr", give empty tags and are dropped.
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string tag = languageTagFromLocale(list.substr(start, end - start));
    if (!tag.empty()) languages.push_back(tag);
    start = end + 1;
  }
  // A LANGUAGE that yields no tag, such as "C", does not decide; the locale variables below are
  // still asked.
  if (!languages.empty()) return languages;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = environment(name);
    if (value.empty()) continue;
    std::string tag = languageTagFromLocale(value);
    if (!tag.empty()) return {tag};
    return {};  // the first one set decides, even when it is "C"
  }
  return {};
}

void Device::setPreferredLanguages(std::vector<std::string> languages) {
  std::lock_guard lock(deviceMutex());
  languagesStorage() = std::move(languages);
}

std::vector<std::string> Device::preferredLanguagesSetting() {
  std::lock_guard lock(deviceMutex());
  return languagesStorage();
}

std::string Device::currentLocaleIdentifier() {
  {
    std::lock_guard lock(deviceMutex());
    if (!localeStorage().empty()) return localeStorage();
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = environment(name);
    if (value.empty()) continue;
    // The first one set decides, even when it is "C".
    value = value.substr(0, value.find_first_of(".@"));
    // The underscore stays, unlike in a language tag: "en_GB.UTF-8" gives "en_GB".
    return value == "C" || value == "POSIX" ? std::string() : value;
  }
  return {};
}

void Device::setCurrentLocaleIdentifier(std::string identifier) {
  std::lock_guard lock(deviceMutex());
  localeStorage() = std::move(identifier);
}

std::string Device::currentLocaleIdentifierSetting() {
  std::lock_guard lock(deviceMutex());
  return localeStorage();
}

std::string Device::currentLocaleCountryCode() {
  // The country is the first part after the language that is two letters or
  // three digits; a script ("Hant") is longer and is skipped.
  const std::string identifier = currentLocaleIdentifier();
  size_t start = identifier.find_first_of("_-");
  while (start != std::string::npos) {
    size_t end = identifier.find_first_of("_-", start + 1);
    // In "zh_Hant_TW" the separators are at 2 and 7, so the first part is "Hant", which fits
    // neither test, and the second is "TW".
    std::string part = identifier.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    // The casts matter because isalpha is undefined for negative char values.
    bool letters = part.size() == 2 && std::isalpha(static_cast<unsigned char>(part[0])) &&
                   std::isalpha(static_cast<unsigned char>(part[1]));
    // Accepts numeric regions, such as the "419" of "es_419".
    bool digits = part.size() == 3 && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (letters || digits) return part;
    // After the last part end is npos, which ends the loop.
    start = end;
  }
  return {};
}

}  // namespace plat
