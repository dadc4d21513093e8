/*
 * Builds small strings tables in a temporary folder, wraps the folder in a bundle and checks which
 * table and which text a localizer picks. Lookups run on three levels: a localizer reads one
 * table, the text functions add the English fallback on top, and a further hook reports missing
 * keys. The locale and the preferred languages are set on the device and steer the later lookups,
 * so tests that depend on them set them first. The last tests need no bundle and check the text
 * clean-up and the alignment by language.
 */
#include "cardscanner/resources/CardEyeLocalizer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cardscanner/resources/CardEyeLocalizedString.h"
#include "cardscanner/resources/ui/CardEyeShowMissingKeyAlert.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/ui/alert_view.h"
#include "support/device_fixture.h"

namespace fs = std::filesystem;

namespace {

// A bundle whose tables each say their own name under "which", and whose
// English table alone holds "only_en".
class LocalizerTest : public ::testing::Test {
 protected:
  // Runs before each test, so each starts from the same nine tables. There is no "de" table, which
  // leaves that name free for a test to write with its own content.
  void SetUp() override {
    for (const char* name : {"en", "en_GB", "fr", "nb", "pt", "pt_BR", "zh-Hans", "zh-Hant", "zh-Hant_TW"}) {
      std::string text = "\"which\" = \"" + std::string(name) + "\";\n";
      if (std::string(name) == "en") text += "\"only_en\" = \"English only\";\n";
      writeTable(name, text);
    }
    bundle_ = std::make_shared<plat::Bundle>(dir_.path());
  }

  // An ASSERT in a void helper returns from the helper alone: after a failed write the caller
  // still goes on, with the failure recorded.
  void writeTable(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / "strings" / (name + ".strings");
    ASSERT_TRUE(plat::files::createDirectory(path.parent_path()));
    ASSERT_TRUE(plat::files::writeAtomically(path, plat::Data(text.begin(), text.end())));
  }

  std::string tableFor(const std::string& name) { return CardEyeLocalizer(name, bundle_).tableName(); }

  hbtest::TempDevice device_;
  hbtest::TempDir dir_;
  std::shared_ptr<plat::Bundle> bundle_;
};

// Each row checks the name against the tables on disk. "fr_CA" has no table, so it is cut before
// "_" and finds "fr"; "fr-CA" has no "_" to cut at and ends at English. "en_IE" shows that the
// renaming comes before the cut, which would have given "en".
TEST_F(LocalizerTest, ChoosesTheTableForALanguageOrLocale) {
  const std::pair<const char*, const char*> cases[] = {
      // Names the tables carry under another name, compared without case.
      {"zh_TW", "zh-Hant_TW"}, {"zh_HK", "zh-Hant"}, {"ZH_cn", "zh-Hans"}, {"no", "nb"},
      {"en_IE", "en_GB"}, {"en_UK", "en_GB"},
      // Exact names, then the language before "_", then English.
      {"pt_BR", "pt_BR"}, {"fr", "fr"}, {"fr_CA", "fr"}, {"pt_PT", "pt"},
      {"xx", "en"}, {"xx_YY", "en"}, {"", "en"}, {"fr-CA", "en"},
  };
  for (const auto& [name, table] : cases) {
    SCOPED_TRACE(name);
    CardEyeLocalizer localizer(name, bundle_);
    EXPECT_EQ(localizer.tableName(), table);
    // The localizer keeps the name as it was given, even when the table has another, so "ZH_cn" is
    // not turned into "zh-Hans" here.
    EXPECT_EQ(localizer.languageOrLocale(), name);
    // Reading "which" proves that the named table was really loaded, since each table holds its
    // own name there.
    EXPECT_EQ(localizer.localizeString("which"), table);
  }
}

// One variant entry can serve several countries, listed after "|" and split at commas. The code
// has to equal a whole list item: "A" is only a part of "AT", and "AT,CH" is the list itself, so
// both get the plain text.
TEST_F(LocalizerTest, CountryVariantsWinForTheirCountries) {
  // "title_long" begins with "title", so a lookup that compared only the start of a key would mix
  // up the two sets of variants.
  writeTable("de",
             "\"title\" = \"plain\";\n\"title|AT,CH\" = \"alpine\";\n\"title|LI\" = \"small\";\n"
             "\"title_long\" = \"other key\";\n\"title_long|AT\" = \"other variant\";\n");
  CardEyeLocalizer localizer("de", bundle_);
  const std::pair<const char*, const char*> cases[] = {
      {"AT", "alpine"}, {"CH", "alpine"}, {"LI", "small"}, {"DE", "plain"}, {"A", "plain"}, {"AT,CH", "plain"},
  };
  for (const auto& [country, text] : cases) {
    SCOPED_TRACE(country);
    EXPECT_EQ(localizer.localizeString("title", country), text);
  }
  EXPECT_EQ(localizer.localizeString("title_long", "AT"), "other variant");
  // No country given: the current locale's.
  plat::Device::setCurrentLocaleIdentifier("de_CH");
  // The same localizer answers differently after the locale changes, so the country is looked up
  // on each call and not fixed at construction.
  EXPECT_EQ(localizer.localizeString("title"), "alpine");
  plat::Device::setCurrentLocaleIdentifier("de");
  // The locale "de" names no country, so no variant can match and the plain text is used.
  EXPECT_EQ(localizer.localizeString("title"), "plain");
}

// Three outcomes are kept apart: an empty key gives an empty string, a missing key gives no value,
// and the text functions turn a missing key into English or, failing that, into an empty string.
TEST_F(LocalizerTest, EmptyAndMissingKeys) {
  CardEyeLocalizer localizer("fr", bundle_);
  EXPECT_EQ(localizer.localizeString(""), "");
  // The key exists in the English table, yet a localizer on its own looks no further than its own
  // table.
  EXPECT_FALSE(localizer.localizeString("only_en"));
  CardEyeLocalizer noBundle("fr", nullptr);
  EXPECT_FALSE(noBundle.localizeString("which"));

  // The text functions fall back to English, but an empty key stays empty.
  EXPECT_EQ(CardEyeLocalizedString("only_en", "fr", bundle_), "English only");
  EXPECT_EQ(CardEyeLocalizedString("", "fr", bundle_), "");
  EXPECT_EQ(CardEyeLocalizedString("nowhere", "fr", bundle_), "");

  // The capture has to be in place before the lookup that logs.
  plat::LogCapture log;
  // The lookups above already missed two keys in French, so this also shows that the plain text
  // function raises no alert.
  EXPECT_TRUE(plat::AlertView::visibleAlerts().empty());
  // The last argument is the hook for a missing key. It only reports: the English text is still
  // returned.
  EXPECT_EQ(CardEyeLocalizedStringForKey("only_en", "fr", "", bundle_, CardEyeShowMissingKeyAlert), "English only");
  EXPECT_TRUE(log.contains("No fr string for key 'only_en'"));
  // The developer is also shown an alert saying so.
  const std::vector<std::shared_ptr<plat::AlertView>> alerts = plat::AlertView::visibleAlerts();
  // Fatal, because the lines below index the first alert.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "Missing Key");
  EXPECT_EQ(alerts[0]->message(), "No fr string for key 'only_en'");
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "OK");
  // Dismissed so that the final check for no visible alerts speaks only about the two lookups
  // after this one.
  alerts[0]->dismissWithClickedButtonIndex(0, false);
  // Without the alert, or when the table has the key, nothing is shown.
  EXPECT_EQ(CardEyeLocalizedStringForKey("only_en", "fr", "", bundle_, nullptr), "English only");
  EXPECT_EQ(CardEyeLocalizedStringForKey("which", "fr", "", bundle_, CardEyeShowMissingKeyAlert), "fr");
  EXPECT_TRUE(plat::AlertView::visibleAlerts().empty());
}

// The language argument and the device's locale together choose the table. "en" under "en_GB"
// gives "en_GB", but under "fr_FR" it stays "en", as that locale is for another language. "fr"
// under "fr_CA" ends at "fr" because there is no Canadian table. An empty language is replaced by
// the first preferred one, and "xx", which has no table, ends at English.
TEST_F(LocalizerTest, TextFunctionsResolveTheLanguageAgainstTheLocale) {
  struct Case {
    const char* language;
    const char* locale;
    const char* preferred;
    const char* table;
  };
  const Case cases[] = {
      {"pt-BR", "en_US", "en", "pt_BR"},
      {"pt-BR_x", "en_US", "en", "pt_BR"},
      {"en", "en_GB", "en", "en_GB"},
      {"en", "fr_FR", "en", "en"},
      {"fr", "fr_CA", "en", "fr"},
      // A script tag takes the locale's country when the locale speaks it…
      {"zh-Hant", "en_TW", "en", "zh-Hant_TW"},
      {"zh-Hant", "zh_HK", "en", "zh-Hant"},
      {"zh-Hans", "zh_CN", "en", "zh-Hans"},
      {"zh-Hant", "fr_FR", "en", "zh-Hant"},
      // …and the language comes from the user's first preference when none is given.
      {"", "en_US", "pt-BR", "pt_BR"},
      {"", "nb_NO", "nb", "nb"},
      {"", "en_US", "xx", "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " / " + c.locale + " / " + c.preferred);
    // Both settings are written for every row, so no row inherits the locale or preference of the
    // one before.
    plat::Device::setCurrentLocaleIdentifier(c.locale);
    plat::Device::setPreferredLanguages({c.preferred});
    EXPECT_EQ(CardEyeLocalizedString("which", c.language, bundle_), c.table);
  }
}

// The comparisons are between pointers, not contents. Asking for "pt" pushes "fr" out, so the
// third request has to build a new "fr" localizer even though the first is still held here.
TEST_F(LocalizerTest, LocalizerCacheKeepsTheLastLanguageAndTheEnglishFallback) {
  auto first = CardEyeLocalizer::localizerForLanguageOrLocale("fr", bundle_);
  EXPECT_EQ(CardEyeLocalizer::localizerForLanguageOrLocale("fr", bundle_), first);
  auto second = CardEyeLocalizer::localizerForLanguageOrLocale("pt", bundle_);
  EXPECT_NE(second, first);
  EXPECT_NE(CardEyeLocalizer::localizerForLanguageOrLocale("fr", bundle_), first) << "only the last one is kept";

  auto fallback = CardEyeLocalizer::fallbackLocalizerForBundle(bundle_);
  // No table is called "en_US"; the fallback reaches "en" through the usual cut before "_".
  EXPECT_EQ(fallback->languageOrLocale(), "en_US");
  EXPECT_EQ(fallback->tableName(), "en");
  EXPECT_EQ(CardEyeLocalizer::fallbackLocalizerForBundle(bundle_), fallback);
}

// Trims the ends, turns three dots into an ellipsis and two spaces into one, without going back
// over its own result. Three spaces therefore become two: the first pair shrinks to one and the
// third is left over. In the same way four dots give an ellipsis and a dot. A line break inside
// the text stays.
TEST(CardEyeLocalizer, FilterOutCommonErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Scan\t", "Scan"},
      {"Loading...", "Loading\u2026"},
      {"a  b", "a b"},
      {"a   b", "a  b"},  // one pass
      {"a    b", "a  b"},
      {"....", "\u2026."},
      {" \t ", ""},
      {"Hold card here.\nIt will scan.", "Hold card here.\nIt will scan."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CardEyeLocalizer::filterOutCommonErrors(in), out) << in;
}

TEST(CardEyeLocalizer, TextAlignmentFollowsTheLanguageDirection) {
  hbtest::TempDevice device;
  EXPECT_EQ(CardEyeLocalizer::textAlignmentForLanguageOrLocale("ar"), 2);
  EXPECT_EQ(CardEyeLocalizer::textAlignmentForLanguageOrLocale("he_IL"), 2);
  EXPECT_EQ(CardEyeLocalizer::textAlignmentForLanguageOrLocale("en_GB"), 0);
  EXPECT_EQ(CardEyeLocalizer::textAlignmentForLanguageOrLocale(""), 0);
  // An empty name stands for the preferred language, so the same call as above now gives the value
  // for Hebrew.
  plat::Device::setPreferredLanguages({"he"});
  EXPECT_EQ(CardEyeLocalizer::textAlignmentForLanguageOrLocale(""), 2);
}

}  // namespace
