/*
 * Finds the text for a key in the wanted language, or else in English. The language is first
 * turned into a table name, using the user's preferred language and locale where the caller left
 * something open. The bundle is then settled once and serves both lookups. CardEyeLocalizer does
 * the table work and asserts the main thread, so these functions are bound to it as well.
 */
#include "cardscanner/resources/CardEyeLocalizedString.h"

#include <algorithm>
#include <cctype>

#include "cardscanner/resources/CardEyeBundle.h"
#include "cardscanner/resources/CardEyeLocalizer.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/text/text.h"

namespace {

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The table name to ask for: the language as given, or the user's, turned
// into the tables' "language_REGION" form and given the locale's region
// where the locale speaks that language.
std::string resolvedLanguage(std::string_view languageOrLocale) {
  std::string language(languageOrLocale);
  if (language.empty()) {
    std::vector<std::string> preferred = plat::Device::preferredLanguages();
    if (!preferred.empty()) language = preferred.front();
  }
  // Chinese names keep their dash because it introduces a script, as in "zh-Hant". Others lose
  // anything from an underscore on before the dash is changed: "en-US_POSIX" becomes "en-US", then
  // "en_US".
  if (!plat::text::hasPrefix(language, "zh") && language.find('-') != std::string::npos) {
    language = language.substr(0, language.find('_'));
    std::replace(language.begin(), language.end(), '-', '_');
  }
  if (language.find('_') == std::string::npos) {
    const std::string locale = plat::Device::currentLocaleIdentifier();
    // The empty check is needed because an empty string is a prefix of any locale.
    if (!language.empty() && plat::text::hasPrefix(locale, language)) return locale;
    const size_t underscore = locale.find('_');
    const size_t dash = language.find('-');
    // A dash can be left here only in a Chinese name. "zh-Hant" with locale "zh_TW" shares the
    // prefix "zh" and becomes "zh-Hant_TW"; with "en_HK" the second test applies and gives
    // "zh-Hant_HK".
    if (underscore != std::string::npos && dash != std::string::npos) {
      const std::string country = locale.substr(underscore + 1);
      if (plat::text::hasPrefix(locale, language.substr(0, dash)) ||
          (equalsIgnoringCase(language, "zh-Hant") && (country == "HK" || country == "TW"))) {
        return language + "_" + country;
      }
    }
  }
  return language;
}

}  // namespace

std::string CardEyeLocalizedString(std::string_view key, std::string_view languageOrLocale,
                                   std::shared_ptr<plat::Bundle> bundle) {
  return CardEyeLocalizedStringForKey(key, languageOrLocale, {}, std::move(bundle), nullptr);
}

std::string CardEyeLocalizedStringForKey(std::string_view key, std::string_view languageOrLocale,
                                         std::string_view country, std::shared_ptr<plat::Bundle> bundle,
                                         const CardEyeMissingKeyAlert& alert) {
  const std::string language = resolvedLanguage(languageOrLocale);
  if (!bundle) {
    std::shared_ptr<CardEyeBundle> shared = CardEyeBundle::sharedInstance();
    // If the shared bundle could not be made, bundle stays null. Both localizers then have empty
    // tables, and the result is an empty string.
    if (shared) bundle = shared->NSBundle();
  }
  std::optional<std::string> text =
      CardEyeLocalizer::localizerForLanguageOrLocale(language, bundle)->localizeString(key, country);
  // An empty text in the table counts as missing and goes on to English.
  if (text && !text->empty()) return *text;
  if (key.empty()) return std::string();
  if (alert) alert(language, std::string(key));
  text = CardEyeLocalizer::fallbackLocalizerForBundle(bundle)->localizeString(key, country);
  return text.value_or(std::string());
}
