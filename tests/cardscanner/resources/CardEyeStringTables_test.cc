// The string tables packed into the library: every language, the same keys
// as English, and the same format specifiers in each text.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cardscanner/resources/CardEyeBundleArchive.h"
#include "platform/foundation/bundle/strings_file.h"

namespace {

// The order here is free, since the test sorts a copy, but a table added to or dropped from the
// archive must be added or dropped here too.
const std::vector<std::string> kLanguages = {
    "ar", "da", "de", "en", "en_AU", "en_GB", "en_SE", "es", "es_MX", "fr", "he", "is", "it", "ja",
    "ko", "ms", "nb", "nl", "pl", "pt", "pt_BR", "ru", "sv", "th", "tr", "zh-Hans", "zh-Hant", "zh-Hant_TW"};

// Returns the packed tables keyed by language. It uses EXPECT and not ASSERT because a fatal
// assertion cannot return from a function with a result; a table that fails to parse is reported
// and left out.
std::map<std::string, plat::StringsTable> embeddedTables() {
  std::map<std::string, plat::StringsTable> tables;
  std::optional<CardEyeBundleEntries> entries = CardEyeBundleArchive::parse(CardEyeBundleArchive::embedded());
  EXPECT_TRUE(entries);
  if (!entries) return tables;
  for (const auto& [path, bytes] : *entries) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    if (path.rfind("strings/", 0) != 0) continue;
    plat::Error error;
    std::optional<plat::StringsTable> table = plat::parseStringsFile(bytes, &error);
    EXPECT_TRUE(table) << path << ": " << error.description();
    // Both "strings/" and ".strings" are 8 characters long: "strings/en_GB.strings" has 21, which
    // leaves the 5 of "en_GB".
    if (table) tables[path.substr(8, path.size() - 8 - 8)] = std::move(*table);
  }
  return tables;
}

// A multiset ignores order, so a translation may move its specifiers around, but it still counts
// repeats: two "%@" in English need two in the translation.
std::multiset<std::string> formatSpecifiers(const std::string& text) {
  static const std::regex kSpecifier(R"(%(\d+\$)?[-+ #0]*\d*(\.\d+)?(hh|h|ll|l|z|q)?[@dDiuUxXoOfFeEgGcCsSp%])");
  std::multiset<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kSpecifier); it != std::sregex_iterator(); ++it) {
    found.insert(it->str());
  }
  return found;
}

// Keys are compared in both directions: the first inner loop finds keys that English lacks, the
// second finds English keys that the language lacks.
TEST(CardEyeStringTables, EveryLanguageHasExactlyTheEnglishKeysAndSpecifiers) {
  const std::map<std::string, plat::StringsTable> tables = embeddedTables();
  std::vector<std::string> names;
  for (const auto& entry : tables) names.push_back(entry.first);
  std::vector<std::string> expected = kLanguages;
  std::sort(expected.begin(), expected.end());
  // The map hands out its names in sorted order, which is why the expected list is sorted first.
  EXPECT_EQ(names, expected);

  ASSERT_TRUE(tables.count("en"));
  const plat::StringsTable& english = tables.at("en");
  // Has to change whenever a key is added or removed.
  EXPECT_EQ(english.size(), 34u);
  for (const auto& [language, table] : tables) {
    SCOPED_TRACE(language);
    for (const auto& [key, text] : table) {
      EXPECT_TRUE(english.count(key)) << "extra key " << key;
      EXPECT_EQ(key.find('|'), std::string::npos) << "country variant " << key;
      EXPECT_FALSE(text.empty()) << key;
    }
    for (const auto& [key, text] : english) {
      auto found = table.find(key);
      if (found == table.end()) {
        ADD_FAILURE() << "missing key " << key;
        // Goes on with the next key, as the end iterator must not be read below.
        continue;
      }
      EXPECT_EQ(formatSpecifiers(found->second), formatSpecifiers(text)) << key;
      // The guide is two lines in every language.
      if (key == "scan_guide") {
        EXPECT_NE(found->second.find('\n'), std::string::npos);
      }
    }
  }
}

TEST(CardEyeStringTables, EnglishVariantsDifferOnlyWhereTheyShould) {
  // Not const, because indexing by language below adds an empty table when one is missing; the
  // texts then fail to compare instead of throwing. Such insertions leave the reference to the
  // English table valid.
  std::map<std::string, plat::StringsTable> tables = embeddedTables();
  const plat::StringsTable& english = tables["en"];
  EXPECT_EQ(english.at("scan_guide"), "Hold card here.\nIt will scan automatically.");
  EXPECT_EQ(english.at("cardtype_4etoiles"), "4 \u00e9toiles");

  // Lists the only keys allowed to differ. Any other key in these languages must match the English
  // text exactly, so a new regional wording needs an entry here.
  const std::map<std::string, std::map<std::string, std::string>> differences = {
      {"en_GB", {{"entry_postal_code", "Postcode"}}},
      {"en_AU", {{"card_info", "Card info"}, {"entry_postal_code", "Postcode"}, {"manual_entry", "Enter manually"}}},
  };
  for (const auto& [language, changed] : differences) {
    SCOPED_TRACE(language);
    for (const auto& [key, text] : english) {
      auto expected = changed.find(key);
      EXPECT_EQ(tables[language][key], expected == changed.end() ? text : expected->second) << key;
    }
  }
  // The mock accent respells every text that has letters to respell.
  for (const auto& [key, text] : english) {
    if (key == "expires_placeholder") continue;
    EXPECT_NE(tables["en_SE"][key], text) << key;
  }
}

}  // namespace
