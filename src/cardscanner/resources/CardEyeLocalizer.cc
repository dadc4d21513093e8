/*
 * Loads one language's string table from a bundle and looks up texts in it, with variants by
 * country. The constructor settles which table to use, and localizeString then reads from that
 * table and tidies the text found. Two localizers are cached, the current language's and the
 * English fallback, so repeated lookups do not read files again. The cache has no lock; the two
 * functions that use it assert the main thread instead.
 */
#include "cardscanner/resources/CardEyeLocalizer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "cardscanner/resources/CardEyeBundle.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/text.h"

namespace {

std::string lowercased(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values, which a plain char may hold for non-ASCII bytes,
  // hence the cast.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Names the tables do not carry under that name.
std::string mappedTableName(const std::string& name) {
  // The left-hand names are in lower case because the lookup lowers the name first: "en_IE"
  // matches "en_ie" and gives "en_GB". A name without a match comes back with its case unchanged.
  static const std::array<std::pair<const char*, const char*>, 6> kMap{{{"zh_cn", "zh-Hans"},
                                                                        {"zh_tw", "zh-Hant_TW"},
                                                                        {"zh_hk", "zh-Hant"},
                                                                        {"en_uk", "en_GB"},
                                                                        {"en_ie", "en_GB"},
                                                                        {"no", "nb"}}};
  const std::string lower = lowercased(name);
  for (const auto& [from, to] : kMap) {
    if (lower == from) return to;
  }
  return name;
}

std::optional<std::filesystem::path> tablePath(const plat::Bundle& bundle, const std::string& name) {
  if (name.empty()) return std::nullopt;
  return bundle.pathForResource("strings/" + name, "strings");
}

struct LocalizerCache {
  std::shared_ptr<CardEyeLocalizer> current;
  std::shared_ptr<CardEyeLocalizer> fallback;
};

// Created on first use and kept for the life of the process.
LocalizerCache& cache() {
  static LocalizerCache instance;
  return instance;
}

// Two objects for one folder count as the same bundle, so a bundle object that was remade does not
// force its tables to be loaded again. A null matches only another null.
bool sameBundle(const std::shared_ptr<plat::Bundle>& a, const std::shared_ptr<plat::Bundle>& b) {
  if (!a || !b) return a == b;
  return a == b || a->bundlePath() == b->bundlePath();
}

}  // namespace

CardEyeLocalizer::CardEyeLocalizer(std::string languageOrLocale, std::shared_ptr<plat::Bundle> bundle)
    : languageOrLocale_(std::move(languageOrLocale)), bundle_(std::move(bundle)) {
  if (!bundle_) return;
  // Names are tried from the most exact to the most general: "fr_CA" looks for fr_CA, then fr,
  // then en. The second step cuts the name as it was given, not the mapped one, so "zh_TW" tries
  // zh-Hant_TW and then zh.
  std::string name = mappedTableName(languageOrLocale_);
  std::optional<std::filesystem::path> path = tablePath(*bundle_, name);
  if (!path && languageOrLocale_.find('_') != std::string::npos) {
    name = languageOrLocale_.substr(0, languageOrLocale_.find('_'));
    path = tablePath(*bundle_, name);
  }
  if (!path) {
    name = "en";
    path = tablePath(*bundle_, name);
  }
  if (!path) return;
  std::optional<plat::Data> bytes = plat::files::contentsOfFile(*path);
  std::optional<plat::StringsTable> table = bytes ? plat::parseStringsFile(*bytes) : std::nullopt;
  // A table file that exists but cannot be read or parsed ends the search. The localizer then has
  // no strings, and lookups of non-empty keys return nullopt.
  if (!table) return;
  tableName_ = name;
  stringsDictionary_ = std::move(*table);
  // The table is a sorted map: its keys come out in plain string order.
  sortedKeys_.reserve(stringsDictionary_.size());
  for (const auto& entry : stringsDictionary_) sortedKeys_.push_back(entry.first);
}

std::optional<std::string> CardEyeLocalizer::localizeString(std::string_view key, std::string_view country) const {
  if (key.empty()) return std::string();
  std::string countryCode(country);
  if (countryCode.empty()) countryCode = plat::Device::currentLocaleCountryCode();

  std::string chosen(key);
  if (!countryCode.empty()) {
    // Country variants are stored as "key|CC,CC". For key "pay" and country "IE", the search
    // starts at the first key not below "pay|". At "pay|GB,IE" the list is "GB,IE"; the loop
    // compares "GB", then "IE", and that whole key is chosen. Variants of one key lie side by side
    // in sorted order, so the first key without the prefix ends the search.
    const std::string prefix = std::string(key) + "|";
    auto candidate = std::lower_bound(sortedKeys_.begin(), sortedKeys_.end(), prefix);
    for (; candidate != sortedKeys_.end(); ++candidate) {
      if (candidate->size() <= prefix.size() || !plat::text::hasPrefix(*candidate, prefix)) break;
      std::string_view countries = std::string_view(*candidate).substr(prefix.size());
      bool listed = false;
      for (size_t start = 0; start <= countries.size() && !listed;) {
        size_t end = countries.find(',', start);
        if (end == std::string_view::npos) end = countries.size();
        // Compares whole items with their case, so a country code must be written exactly as the
        // locale gives it.
        listed = countries.substr(start, end - start) == countryCode;
        start = end + 1;
      }
      if (listed) {
        chosen = *candidate;
        break;
      }
    }
  }
  // Without a matching variant this is the plain key. nullopt means the key is missing, which
  // callers can tell apart from an empty text.
  auto found = stringsDictionary_.find(chosen);
  if (found == stringsDictionary_.end()) return std::nullopt;
  return filterOutCommonErrors(found->second);
}

std::string CardEyeLocalizer::filterOutCommonErrors(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string();
  // Both ends are inclusive, hence the + 1: in "  Hi " first is 2 and the last is 3, so 2
  // characters are kept.
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // One pass: "   " becomes "  " (the first pair joins, the third stays).
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ') {
      result += ' ';
      ++i;
      continue;
    }
    result += text[i];
  }
  std::string cleaned;
  cleaned.reserve(result.size());
  for (size_t i = 0; i < result.size(); ++i) {
    // Near the end compare sees fewer than three characters and reports a difference, so it needs
    // no length check. Adding 2 here and 1 in the loop header steps over all three dots; a fourth
    // dot stays as it is.
    if (result.compare(i, 3, "...") == 0) {
      cleaned += "\u2026";
      i += 2;
      continue;
    }
    cleaned += result[i];
  }
  return cleaned;
}

int CardEyeLocalizer::textAlignmentForLanguageOrLocale(std::string_view languageOrLocale) {
  std::string name(languageOrLocale);
  if (name.empty()) {
    std::vector<std::string> preferred = plat::Device::preferredLanguages();
    if (!preferred.empty()) name = preferred.front();
  }
  static const std::array<const char*, 9> kRightToLeft{"ar", "he", "iw", "fa", "ur", "yi", "ps", "dv", "ug"};
  // The first two letters decide, so "ar", "ar-EG" and "AR_eg" all give 2. An empty name matches
  // nothing and gives 0.
  const std::string language = lowercased(std::string_view(name).substr(0, 2));
  return std::find(kRightToLeft.begin(), kRightToLeft.end(), language) != kRightToLeft.end() ? 2 : 0;
}

void CardEyeLocalizer::preload() {
  // Runs the first sharedInstance call, with its file writing, off the calling thread. The result
  // can be dropped because the singleton holds on to itself.
  plat::DispatchQueue::global().async([] { (void)CardEyeBundle::sharedInstance(); });
}

std::shared_ptr<CardEyeLocalizer> CardEyeLocalizer::localizerForLanguageOrLocale(
    const std::string& languageOrLocale, const std::shared_ptr<plat::Bundle>& bundle) {
  plat::ThreadChecker::mainThread().assertOnValidThread("CardEyeLocalizer::localizerForLanguageOrLocale");
  std::shared_ptr<CardEyeLocalizer>& current = cache().current;
  // One slot is kept, so switching between languages loads a table at each change. Callers still
  // holding the earlier localizer keep it alive through their own pointer.
  if (!current || current->languageOrLocale() != languageOrLocale || !sameBundle(current->bundle(), bundle)) {
    current = std::make_shared<CardEyeLocalizer>(languageOrLocale, bundle);
  }
  return current;
}

std::shared_ptr<CardEyeLocalizer> CardEyeLocalizer::fallbackLocalizerForBundle(
    const std::shared_ptr<plat::Bundle>& bundle) {
  plat::ThreadChecker::mainThread().assertOnValidThread("CardEyeLocalizer::fallbackLocalizerForBundle");
  // Has its own slot, so falling back to English does not push out the current language's
  // localizer.
  std::shared_ptr<CardEyeLocalizer>& fallback = cache().fallback;
  // One bundle folder serves the process; a fallback is only remade when a
  // different folder is asked for (tests use one per case).
  if (!fallback || !sameBundle(fallback->bundle(), bundle)) {
    fallback = std::make_shared<CardEyeLocalizer>("en_US", bundle);
  }
  return fallback;
}
