/*
 * Tests how a bundle finds its resources, reads its Info.plist, packs its version and looks up
 * localised strings, and how strings files are parsed. The BundleTest cases work on a temporary
 * device: they write files into its bundle folder, or build a Bundle over a temporary folder of
 * their own, and then query the bundle. The StringsFileTest cases hand bytes straight to
 * parseStringsFile, so a parsing failure shows apart from a lookup failure. Many tests are a table
 * of cases run in one loop, with the case named on failure. The main bundle and the preferred
 * languages are static state, so tests set them before the lookup that depends on them.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/bundle/strings_file.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "support/device_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Copies the text byte for byte and adds no terminating zero, so the parser sees exactly the
// length of the view. Bytes that are not UTF-8 pass through unchanged, which the malformed-text
// cases rely on.
plat::Data bytesOf(std::string_view text) { return plat::Data(text.begin(), text.end()); }

// Encodes the text as UTF-16 behind a byte-order mark. The euro sign, U+20AC, becomes AC 20 after
// the mark FF FE, or 20 AC after the mark FE FF. The units are copied as they come, so a surrogate
// pair in the text stays two units in the same order.
plat::Data utf16WithMark(std::u16string_view text, bool littleEndian) {
  plat::Data bytes = littleEndian ? plat::Data{0xFF, 0xFE} : plat::Data{0xFE, 0xFF};
  for (char16_t unit : text) {
    uint8_t high = static_cast<uint8_t>(unit >> 8), low = static_cast<uint8_t>(unit & 0xFF);
    bytes.push_back(littleEndian ? low : high);
    bytes.push_back(littleEndian ? high : low);
  }
  return bytes;
}

// GoogleTest constructs the fixture anew for each test, so every body starts with its own
// TempDevice. At that point the device's bundle is also what mainBundle() returns.
class BundleTest : public ::testing::Test {
 protected:
  hbtest::TempDevice device_;
};

// ---- resources ----

TEST_F(BundleTest, PathForResourceFindsFilesByNameTypeAndFolder) {
  device_.writeBundleFile("config.xml", "<widget/>");
  device_.writeBundleFile("README", "plain");
  device_.writeBundleFile("www/index.html", "<html/>");
  device_.writeBundleFile("www/js/app.js", "");
  device_.writeBundleFile("archive.tar.gz", "");
  // This folder sits beside the bundle folder, so the cases that climb out with ".." name
  // something that exists. Their empty result then shows that the lookup refuses to leave the
  // bundle, not that there was nothing to find.
  fs::create_directories(device_.bundleFolder().parent_path() / "outside");
  hbtest::TempDir elsewhere;

  const fs::path root = device_.bundleFolder();
  struct Case {
    const char* name;
    const char* type;
    const char* directory;
    std::optional<fs::path> expected;
  };
  // The type may carry its dot, and it is not added twice: "config.xml" with type "xml" still
  // means config.xml. The name may hold a folder of its own, and a folder can be the resource
  // found. A lookup does not search subfolders, so index.html is missed unless "www" is given. An
  // empty name finds nothing even when a type is given. The absolute folder "/etc" is refused too;
  // joining it to the root with the path operator would have replaced the root.
  const Case cases[] = {
      {"config", "xml", "", root / "config.xml"},
      {"config", ".xml", "", root / "config.xml"},
      {"config.xml", "", "", root / "config.xml"},
      {"config.xml", "xml", "", root / "config.xml"},
      {"README", "", "", root / "README"},
      {"archive.tar", "gz", "", root / "archive.tar.gz"},
      {"index", "html", "www", root / "www/index.html"},
      {"app", "js", "www/js", root / "www/js/app.js"},
      {"js/app", "js", "www", root / "www/js/app.js"},
      {"www", "", "", root / "www"},
      {"index", "html", "www/", root / "www/index.html"},
      {"index", "html", "", std::nullopt},
      {"config", "json", "", std::nullopt},
      {"missing", "xml", "", std::nullopt},
      {"config", "xml", "www", std::nullopt},
      {"", "xml", "", std::nullopt},
      {"outside", "", "..", std::nullopt},
      {"../outside", "", "", std::nullopt},
      {"index", "html", "www/../..", std::nullopt},
      {"passwd", "", "/etc", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device_.bundle()->pathForResource(c.name, c.type, c.directory), c.expected)
        << c.name << " / " << c.type << " in " << c.directory;
  }
}

// ---- Info.plist ----

TEST_F(BundleTest, InfoDictionaryIsReadInEitherFormat) {
  // The values mix text, a boolean, an integer and a fraction, because both formats have to bring
  // back the same types. The isBool check below would fail if true came back as the number 1.
  const plat::Value::Dictionary info{{"CFBundleIdentifier", "org.sample.app"},
                                     {"CFBundleVersion", "1.2.3"},
                                     {"UIApplicationExitsOnSuspend", true},
                                     {"Numbers", plat::Value::array({1, 2.5})}};
  for (plat::plist::Format format : {plat::plist::Format::Xml, plat::plist::Format::Binary}) {
    // A fresh folder for each format keeps the second round from reading the file of the first.
    // The file is written before the bundle is built over the folder.
    hbtest::TempDir dir;
    ASSERT_TRUE(plat::plist::writeFile(dir / "Info.plist", plat::Value(info), format));
    plat::Bundle bundle(dir.path());
    EXPECT_EQ(bundle.infoDictionary(), plat::Value(info));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), plat::Value("1.2.3"));
    EXPECT_TRUE(bundle.objectForInfoDictionaryKey("UIApplicationExitsOnSuspend").isBool());
    EXPECT_TRUE(bundle.objectForInfoDictionaryKey("NoSuchKey").isAbsent());
  }
}

// The bundle's version packed as the platform packs it: two digits of major
// version, one each of minor and bug fix, the stage and the build.
TEST_F(BundleTest, VersionNumberPacksTheBundleVersion) {
  struct Case {
    const char* text;
    uint32_t packed;
  };
  // The major version is written as decimal digits in hex, so 10.4 starts with 0x10 and not 0x0A.
  // The stage byte is 0x20 for d, 0x40 for a, 0x60 for b and 0x80 for f or no letter. The build is
  // plain binary: 3d255 ends in FF, and 1b256 is refused because it does not fit in a byte.
  // "2.1b7" gives 02, 1, 0, 60, 07. The refused forms also cover a three-digit major, a two-digit
  // minor, a fourth part and a stage letter without a build.
  for (const Case& c : {Case{"1.2.3", 0x01238000}, Case{"1", 0x01008000}, Case{"10.4", 0x10408000},
                        Case{"2.1b7", 0x02106007}, Case{"3d255", 0x030020FF}, Case{"1.0a12", 0x0100400C},
                        Case{"1.0f1", 0x01008001},
                        // Not the platform's form: 0.
                        Case{"", 0}, Case{"v1", 0}, Case{"123", 0}, Case{"1.23", 0}, Case{"1.2.3.4", 0},
                        Case{"1b", 0}, Case{"1b256", 0}, Case{"1x2", 0}, Case{"1.", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plat::Bundle::versionNumberFromString(c.text), c.packed);
  }
  device_.setInfoDictionary({{"CFBundleVersion", "1.2.3"}});
  EXPECT_EQ(plat::Bundle::mainBundle()->versionNumber(), 0x01238000u);
  // The text "7" would have the form of a bare major version, like "1" above. Stored as a number
  // it is not converted, and the result is 0.
  device_.setInfoDictionary({{"CFBundleVersion", 7}});
  EXPECT_EQ(plat::Bundle::mainBundle()->versionNumber(), 0u) << "a number is not the version text";
}

// A bundle without an Info.plist is an ordinary case and stays silent, while a file that is there
// but unusable is logged by name. Callers get an empty dictionary either way and never an absent
// value. The array case is a well-formed property list, so the type of its root is checked apart
// from the parsing.
TEST_F(BundleTest, MissingOrBrokenInfoPlistGivesAnEmptyDictionary) {
  struct Case {
    const char* name;
    std::optional<std::string> contents;
    bool logged;
  };
  const Case cases[] = {
      {"missing", std::nullopt, false},
      {"not a property list", "this is not a plist", true},
      {"not a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", true},
  };
  for (const Case& c : cases) {
    hbtest::TempDir dir;
    if (c.contents) {
      ASSERT_TRUE(plat::files::writeAtomically(dir / "Info.plist", bytesOf(*c.contents)));
    }
    // The capture opens before the bundle is built, so a message is caught whether the file is
    // read at construction or at the first query.
    plat::LogCapture log;
    plat::Bundle bundle(dir.path());
    EXPECT_TRUE(bundle.infoDictionary().isDictionary()) << c.name;
    EXPECT_TRUE(bundle.infoDictionary().empty()) << c.name;
    EXPECT_EQ(log.contains("Info.plist"), c.logged) << c.name;
  }
}

// ---- the main bundle ----

TEST_F(BundleTest, MainBundleIsTheOneSetElseTheEnvironmentElseTheExecutableFolder) {
  EXPECT_EQ(plat::Bundle::mainBundle()->bundlePath(), device_.bundleFolder());

  // Kept so that the device's bundle can be put back at the end. The override has to be cleared
  // first, since it wins over the environment and the executable's folder.
  const std::shared_ptr<plat::Bundle> installed = plat::Bundle::mainBundleOverride();
  plat::Bundle::setMainBundle(nullptr);
  hbtest::TempDir fromEnvironment;
  const char* previous = std::getenv("HB_BUNDLE_DIR");
  // The text is copied because the pointer from getenv may no longer be valid once setenv has
  // changed the variable. The optional keeps a variable that was unset apart from one that was set
  // to nothing.
  std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;

  ::setenv("HB_BUNDLE_DIR", fromEnvironment.path().c_str(), 1);
  EXPECT_EQ(plat::Bundle::mainBundle()->bundlePath(), fromEnvironment.path());
  EXPECT_EQ(plat::Bundle::mainBundle(), plat::Bundle::mainBundle()) << "one instance while the folder stays";

  ::unsetenv("HB_BUNDLE_DIR");
  EXPECT_EQ(plat::Bundle::mainBundle()->bundlePath(), fs::read_symlink("/proc/self/exe").parent_path());

  // If the variable was unset at the start, the unsetenv above has already restored that state.
  // The checks in between are EXPECT and not ASSERT, so a failed one still reaches these lines and
  // later tests do not inherit the changed environment or the cleared override.
  if (saved) ::setenv("HB_BUNDLE_DIR", saved->c_str(), 1);
  plat::Bundle::setMainBundle(installed);
  EXPECT_EQ(plat::Bundle::mainBundle()->bundlePath(), device_.bundleFolder());
}

// ---- localised strings ----

TEST_F(BundleTest, LocalizedStringsFollowThePreferredLanguagesThenEnglishThenBase) {
  // The tables overlap on "greeting" and differ in one key each, so the text returned tells which
  // folder answered. The de-AT table lacks "only.de", which makes the fall back from region to
  // plain language visible, and Base has a greeting of its own to show that English is asked
  // before it.
  device_.writeBundleFile("de.lproj/Localizable.strings", "\"greeting\" = \"Hallo\";\n\"only.de\" = \"Nur deutsch\";\n");
  device_.writeBundleFile("de-AT.lproj/Localizable.strings", "\"greeting\" = \"Servus\";\n");
  device_.writeBundleFile("en.lproj/Localizable.strings", "\"greeting\" = \"Hello\";\n\"only.en\" = \"English only\";\n");
  device_.writeBundleFile("Base.lproj/Localizable.strings", "\"only.base\" = \"Base text\";\n\"greeting\" = \"Base hi\";\n");
  device_.writeBundleFile("en.lproj/Errors.strings", "\"greeting\" = \"Error greeting\";\n");

  struct Case {
    std::vector<std::string> languages;
    const char* key;
    const char* value;
    const char* table;
    const char* expected;
  };
  // For de-AT, "only.de" is missed in de-AT.lproj and found in de.lproj. For fr there is no
  // folder, so the next preferred language answers, or English when there is none. A key found
  // nowhere gives the fallback value, or the key itself if that value is empty. An empty table
  // name means Localizable. An unknown table, or a name that climbs out of the bundle, ends with
  // the key.
  const Case cases[] = {
      {{"de"}, "greeting", "", "Localizable", "Hallo"},
      {{"de-DE"}, "greeting", "", "Localizable", "Hallo"},
      {{"de_AT"}, "greeting", "", "Localizable", "Servus"},
      {{"de-AT"}, "only.de", "", "Localizable", "Nur deutsch"},
      {{"de"}, "only.en", "", "Localizable", "English only"},
      {{"de"}, "only.base", "", "Localizable", "Base text"},
      {{"fr", "de"}, "greeting", "", "Localizable", "Hallo"},
      {{"fr"}, "greeting", "", "Localizable", "Hello"},
      {{"en"}, "missing", "Fallback", "Localizable", "Fallback"},
      {{"en"}, "missing", "", "Localizable", "missing"},
      {{"en"}, "greeting", "", "Errors", "Error greeting"},
      {{"en"}, "greeting", "", "", "Hello"},
      {{"en"}, "greeting", "", "NoSuchTable", "greeting"},
      {{"en"}, "greeting", "", "../../elsewhere/Localizable", "greeting"},
  };
  for (const Case& c : cases) {
    // The languages change between lookups on the fixture's bundle, so a choice of language made
    // in an earlier case must not stick.
    plat::Device::setPreferredLanguages(c.languages);
    EXPECT_EQ(device_.bundle()->localizedString(c.key, c.value, c.table), c.expected)
        << c.languages.front() << ": " << c.key << " in " << c.table;
  }
}

TEST_F(BundleTest, BrokenStringsFileIsLoggedAndSkipped) {
  device_.writeBundleFile("de.lproj/Localizable.strings", "\"greeting\" = \"Hallo\"\n\"next\" = \"x\";");
  device_.writeBundleFile("en.lproj/Localizable.strings", "\"greeting\" = \"Hello\";");
  plat::Device::setPreferredLanguages({"de"});
  // Has to be open before the first lookup, because the failed read is logged once and the second
  // lookup adds no line.
  plat::LogCapture log;
  EXPECT_EQ(device_.bundle()->localizedString("greeting"), "Hello");
  EXPECT_TRUE(log.contains("de.lproj/Localizable.strings")) << testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("line 2"));
  EXPECT_EQ(device_.bundle()->localizedString("greeting"), "Hello");
  EXPECT_EQ(log.count("de.lproj/Localizable.strings"), 1u) << "read once, not at every lookup";
}

// ---- the strings file format ----

TEST(StringsFileTest, ReadsTheTextFormat) {
  struct Case {
    const char* name;
    std::string text;
    plat::StringsTable expected;
  };
  // Some values take a step to see. The escapes D83D and DE00 are a surrogate pair: 0x3D shifted
  // left by ten bits is 0xF400, plus 0x200 and 0x10000 gives U+1F600. Octal 101 is 65, the letter
  // A. A key without a value stands for itself. The entry inside the block comment must not reach
  // the table, and the three bytes of the UTF-8 mark must not count as part of the first key.
  const Case cases[] = {
      {"plain", "\"a\" = \"b\";", {{"a", "b"}}},
      {"several with space", " \"a\"=\"1\" ;\n\n\t\"b\" =\n \"2\";\n", {{"a", "1"}, {"b", "2"}}},
      {"comments", "/* block\n comment */ \"a\" = \"1\"; // line comment\n/* \"x\" = \"y\"; */\n\"b\" /* in */ = \"2\";",
       {{"a", "1"}, {"b", "2"}}},
      {"escapes", R"("k" = "quote \" slash \\ apostrophe \' nl \n tab \t cr \r";)",
       {{"k", "quote \" slash \\ apostrophe ' nl \n tab \t cr \r"}}},
      {"unicode escapes", R"("k" = "\U00e9\u20AC \UD83D\UDE00";)", {{"k", "\u00e9\u20ac \U0001F600"}}},
      {"octal escape", R"("k" = "\101\102";)", {{"k", "AB"}}},
      {"utf-8 text", "\"caf\u00e9\" = \"\u00e7a \u00e9t\u00e9\";", {{"caf\u00e9", "\u00e7a \u00e9t\u00e9"}}},
      {"bare words", "key_1 = value.2;\n\"q\" = bare/word;", {{"key_1", "value.2"}, {"q", "bare/word"}}},
      {"key alone", "\"Cancel\";", {{"Cancel", "Cancel"}}},
      {"braces", "{ \"a\" = \"1\"; }", {{"a", "1"}}},
      {"empty", "", {}},
      {"only comments", "// nothing\n/* here */", {}},
      {"later duplicate wins", "\"a\" = \"1\"; \"a\" = \"2\";", {{"a", "2"}}},
      {"multi-line value", "\"a\" = \"line one\nline two\";", {{"a", "line one\nline two"}}},
      {"byte-order mark", "\xEF\xBB\xBF\"a\" = \"1\";", {{"a", "1"}}},
  };
  for (const Case& c : cases) {
    plat::Error error;
    std::optional<plat::StringsTable> table = plat::parseStringsFile(bytesOf(c.text), &error);
    ASSERT_TRUE(table) << c.name << ": " << error.description();
    EXPECT_EQ(*table, c.expected) << c.name;
  }
}

// No encoding is passed in, so the parser has to choose the byte order from the mark. The euro
// sign has a high byte that is not zero, so a decoder that kept just the low byte of each unit
// would fail here.
TEST(StringsFileTest, ReadsUtf16WithEitherByteOrder) {
  const std::u16string text = u"/* UTF-16 */\n\"title\" = \"\u00dcbersicht \u20ac\";\n";
  for (bool littleEndian : {true, false}) {
    std::optional<plat::StringsTable> table = plat::parseStringsFile(utf16WithMark(text, littleEndian));
    ASSERT_TRUE(table) << (littleEndian ? "LE" : "BE");
    EXPECT_EQ(*table, (plat::StringsTable{{"title", "\u00dcbersicht \u20ac"}}));
  }
}

TEST(StringsFileTest, ReadsPropertyListStringsFiles) {
  // The number is there to be left out: values that are not text are dropped, neither converted to
  // "3" nor treated as an error.
  const plat::Value dictionary = plat::Value::dictionary({{"a", "1"}, {"b", "two"}, {"skipped", 3}});
  for (plat::plist::Format format : {plat::plist::Format::Xml, plat::plist::Format::Binary}) {
    std::optional<plat::Data> bytes = plat::plist::write(dictionary, format);
    ASSERT_TRUE(bytes);
    std::optional<plat::StringsTable> table = plat::parseStringsFile(*bytes);
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (plat::StringsTable{{"a", "1"}, {"b", "two"}}));
  }
  // A property list with an array at its root has no keys to offer, so it is refused as a whole.
  std::optional<plat::Data> array = plat::plist::write(plat::Value::array({"a"}), plat::plist::Format::Xml);
  EXPECT_FALSE(plat::parseStringsFile(*array));
}

TEST(StringsFileTest, RejectsMalformedTextNamingTheLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* line;
  };
  const Case cases[] = {
      {"missing semicolon", "\"a\" = \"1\"\n\"b\" = \"2\";", "line 2"},
      {"missing semicolon at the end", "\"a\" = \"1\";\n\"b\" = \"2\"", "line 2"},
      {"unterminated string", "\"a\" = \"1\";\n\n\"b\" = \"never closed;", "line 3"},
      {"unterminated comment", "\"a\" = \"1\"; /* open\n", "line 1"},
      {"missing equals", "\"a\" \"1\";", "line 1"},
      {"missing value", "\"a\" = ;", "line 1"},
      {"stray character", "\"a\" = \"1\";\n#", "line 2"},
      {"unclosed brace", "{ \"a\" = \"1\";", "line 1"},
      {"text after brace", "{ \"a\" = \"1\"; } \"b\";", "line 1"},
      {"key at end of file", "\"a\" = \"1\";\n\"b\"", "line 2"},
      // Text that is not UTF-8 would hand out strings that are not either.
      {"byte that is not UTF-8", "\"a\" = \"1\";\n\"k\" = \"caf\xe9\";", "line 2"},
      {"escaped byte that is not UTF-8", "\"k\" = \"\\\xa3\";", "line 1"},
      {"truncated character", "\"a\" = \"\xc3\";", "line 1"},
  };
  for (const Case& c : cases) {
    plat::Error error;
    EXPECT_FALSE(plat::parseStringsFile(bytesOf(c.text), &error)) << c.name;
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain") << c.name;
    EXPECT_EQ(error.code, 3840) << c.name;
    EXPECT_THAT(error.localizedDescription(), HasSubstr(c.line)) << c.name;
  }
}

// The sample packs comments, escapes, a surrogate pair, octal, bare words, a lone key and braces
// into one text, so that cuts and replaced bytes land inside each of them. It is first shown to
// parse, so a later failure comes from the damage.
TEST(StringsFileTest, DamagedInputNeverCrashes) {
  const std::string valid =
      "{ /* c */ \"k\\\"1\" = \"v \\U00e9 \\UD83D\\UDE00 \\101\"; // x\n bare = word; \"only\"; }";
  ASSERT_TRUE(plat::parseStringsFile(bytesOf(valid)));
  std::vector<plat::Data> damaged;
  for (size_t length = 0; length < valid.size(); ++length) damaged.push_back(bytesOf(valid.substr(0, length)));
  for (size_t i = 0; i < valid.size(); ++i) {
    // A zero byte, a quote, a backslash and a byte that never occurs in UTF-8: they can end a
    // string early, open one, start an escape or break a character.
    for (uint8_t replacement : {0x00, 0x22, 0x5C, 0xFF}) {
      plat::Data bytes = bytesOf(valid);
      bytes[i] = replacement;
      damaged.push_back(bytes);
    }
  }
  const std::u16string wide = u"\"a\" = \"\u00fc\";";
  plat::Data utf16 = utf16WithMark(wide, true);
  // Odd lengths cut a unit in half, and length 1 leaves half a byte-order mark.
  for (size_t length = 0; length < utf16.size(); ++length) damaged.emplace_back(utf16.begin(), utf16.begin() + length);
  for (const plat::Data& bytes : damaged) {
    plat::Error error;
    std::optional<plat::StringsTable> table = plat::parseStringsFile(bytes, &error);
    // Either outcome is accepted, since some damage leaves valid text: the prefix of length 0 is
    // an empty table. What is required is that a refusal explains itself.
    if (!table) {
      EXPECT_FALSE(error.localizedDescription().empty());
    }
  }
}

}  // namespace
