/*
 * Checks how config.xml becomes settings, a plugin map, startup plugins, allowed origins and a
 * start page. The loader tests read whole fixture folders as bundles and cover the defaults and
 * failures around the parser. The parser tests feed small XML snippets straight to the handler,
 * which shows what it records before the loader adds defaults. In both, the XML parser calls the
 * handler element by element, and results are read after parsing ends.
 */
#include "bridge/HBConfigParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/HBConfigLoader.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/url/url.h"
#include "platform/foundation/xml/xml_parser.h"
#include "support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

// HB_TEST_DATA_DIR has to be defined by the build. Each folder below this path stands in for one
// app bundle.
const std::filesystem::path kConfigFixtures = std::filesystem::path(HB_TEST_DATA_DIR) / "fixtures" / "config";

// The name is that of a folder, not of a file: the loader itself looks for config.xml inside it.
HBConfiguration loadFixture(const char* name) {
  return HBConfigLoader::loadFromBundle(plat::Bundle(kConfigFixtures / name));
}

// The description of the assertion failure that `load` raises, or "" when it raises none.
std::string assertionDescription(const std::function<void()>& load) {
  // Catches just the assertion type, so a different exception still escapes and fails the test.
  try {
    load();
  } catch (const HBConfigAssertionFailure& failure) {
    // Checked here so that each test expecting a failure also covers the exception name.
    EXPECT_STREQ(failure.name(), "NSInternalInconsistencyException");
    return failure.what();
  }
  return "";
}

bool allows(const HBWhitelist& whitelist, const char* url) {
  auto parsed = plat::Url::parse(url);
  // Reports a URL that does not parse. The false returned for it would otherwise let an
  // EXPECT_FALSE pass because of a typing mistake.
  EXPECT_TRUE(parsed) << url;
  return parsed && whitelist.URLIsAllowed(*parsed, false);
}

class ConfigLoaderFullFile : public ::testing::Test {
 protected:
  // The test framework creates a new fixture object for each test, so the file is loaded anew and
  // no test sees changes made by another.
  HBConfiguration config = loadFixture("full");
};

TEST_F(ConfigLoaderFullFile, PreferenceKeysAreLowerCasedValuesKeptAndLaterOnesWin) {
  // Just the keys change case: "Local" and "Oops.html" keep their capitals.
  EXPECT_EQ(config.settings, plat::Value::dictionary({
                                 {"disallowoverscroll", "true"},
                                 {"backupwebstorage", "Local"},
                                 {"errorurl", "Oops.html"},
                             }));
}

TEST_F(ConfigLoaderFullFile, FeatureParamsMapLowerCasedServiceToClassOnlyInsideAFeature) {
  // Service names are lower-cased as keys, while class names keep their spelling because they are
  // matched to real classes later.
  EXPECT_EQ(config.pluginsMap, plat::Value::dictionary({
                                   {"device", "HBDevice"},
                                   {"console", "HBLogger"},
                                   {"keyboard", "HybridKeyboard"},
                                   {"splashscreen", "HBSplashScreen"},
                                   {"geolocation", "HBLocation"},
                               }));
}

TEST_F(ConfigLoaderFullFile, OnloadParamNeedsExactTrueWhileOnloadAttributeIgnoresCase) {
  // Keyboard's param value "TRUE" does not mark it; Console's attribute "TRUE" does;
  // Geolocation is marked by both of its params and so appears twice.
  EXPECT_THAT(config.startupPluginNames, ElementsAre("console", "splashscreen", "geolocation", "geolocation"));
}

TEST_F(ConfigLoaderFullFile, AccessOriginsFollowTheBuiltInOnesInFileOrder) {
  // The three built-in origins allow local content and come first, before those read from the
  // file.
  EXPECT_THAT(config.whitelistHosts, ElementsAre("file:///*", "content:///*", "data:///*",
                                                 "https://*.example.com/api/*", "example.org"));
}

TEST_F(ConfigLoaderFullFile, WhitelistIsBuiltFromTheOrigins) {
  ASSERT_TRUE(config.whitelist);
  // The first star stands for cdn and the last for v1. The path counts too, which is why /other on
  // the same host is refused below.
  EXPECT_TRUE(allows(*config.whitelist, "https://cdn.example.com/api/v1"));
  // An origin written without a scheme, example.org, admits an http address.
  EXPECT_TRUE(allows(*config.whitelist, "http://example.org/"));
  EXPECT_TRUE(allows(*config.whitelist, "file:///app/www/index.html"));
  EXPECT_FALSE(allows(*config.whitelist, "https://cdn.example.com/other"));
  EXPECT_FALSE(allows(*config.whitelist, "http://example.net/"));
}

TEST_F(ConfigLoaderFullFile, LastContentElementNamesTheStartPage) {
  // The query and fragment stay part of the start page, so it is not a plain file name.
  EXPECT_EQ(config.startPage, "index.html?from=config#top");
  EXPECT_EQ(config.wwwFolderName, "www");
}

TEST(ConfigLoader, FileWithOnlyARootElementGivesTheDefaults) {
  HBConfiguration config = loadFixture("only-root");
  EXPECT_EQ(config.pluginsMap, plat::Value::dictionary());
  EXPECT_TRUE(config.startupPluginNames.empty());
  EXPECT_THAT(config.whitelistHosts, ElementsAre("file:///*", "content:///*", "data:///*"));
  EXPECT_EQ(config.settings, plat::Value::dictionary());
  EXPECT_EQ(config.startPage, "index.html");
  EXPECT_EQ(config.wwwFolderName, "www");
  ASSERT_TRUE(config.whitelist);
  // A whitelist exists even when the file names no origins, and it then refuses web addresses.
  EXPECT_FALSE(allows(*config.whitelist, "http://example.com/"));
}

TEST(ConfigLoader, MissingFileRaisesTheAssertion) {
  // The temporary folder is a valid bundle that merely lacks config.xml.
  hbtest::TempDir emptyBundle;
  EXPECT_EQ(assertionDescription([&] { HBConfigLoader::loadFromBundle(plat::Bundle(emptyBundle.path())); }),
            "ERROR: config.xml does not exist. Please run hybrid-ios/bin/hybrid_plist_to_config_xml "
            "path/to/project.");
}

TEST(ConfigLoader, MalformedFileRaisesTheParseErrorWithLineAndColumn) {
  // The description carries the position, so editing the malformed fixture can change the expected
  // line and column.
  EXPECT_EQ(assertionDescription([] { loadFixture("malformed"); }), "config.xml parse error line 4 col 3");
}

TEST(ConfigLoader, UnreadableFileLogsAndGivesAnEmptyConfiguration) {
  hbtest::TempDir bundle;
  std::filesystem::create_directory(bundle / "config.xml");  // found, but cannot be read as a file
  plat::LogCapture log;
  HBConfiguration config = HBConfigLoader::loadFromBundle(plat::Bundle(bundle.path()));
  EXPECT_THAT(log.lines(), ElementsAre("Failed to initialize XML parser."));
  EXPECT_EQ(config.pluginsMap, plat::Value::dictionary());
  EXPECT_EQ(config.settings, plat::Value::dictionary());
  EXPECT_TRUE(config.startupPluginNames.empty());
  // Unlike a file with just a root element, this one gives no built-in origins, no whitelist and
  // no default start page. Callers must be ready for the null whitelist.
  EXPECT_TRUE(config.whitelistHosts.empty());
  EXPECT_FALSE(config.whitelist);
  EXPECT_EQ(config.startPage, "");
}

// One snippet and what the handler should have recorded from it. Fields left empty mean that
// nothing may be recorded there.
struct ParserCase {
  const char* name;
  const char* body;  // the elements inside the root
  plat::Value settings;
  plat::Value plugins;
  Strings startup;
  Strings origins;  // after the three built-in ones
  // Absent when no content element had a src. The default index.html seen in the loader tests is
  // not the parser's doing.
  std::optional<std::string> startPage;
};

// Elements that lack the attribute they exist for are skipped, never recorded half-formed.
TEST(ConfigParser, ElementsAreReadByExactNameAndIncompleteOnesAreSkipped) {
  // Among the less obvious cases, preference b without a value leaves the earlier B at "2",
  // because the incomplete element is skipped and does not erase. An access element with origin=""
  // is recorded as "", since the attribute is present though empty, whereas one without the
  // attribute is not.
  const ParserCase cases[] = {
      {"element names compare exactly", R"(<Feature name="A"><param name="ios-package" value="X"/></Feature>
           <ACCESS origin="a.com"/><Content src="b.html"/>)",
       plat::Value::dictionary(), plat::Value::dictionary(), {}, {}, std::nullopt},
      {"attribute names compare exactly", R"(<preference Name="A" value="1"/><content SRC="b.html"/>)",
       plat::Value::dictionary(), plat::Value::dictionary(), {}, {}, std::nullopt},
      {"preference without a name or value", R"(<preference value="1"/><preference name="A"/>
           <preference name="B" value="2"/><preference name="b"/>)",
       plat::Value::dictionary({{"b", "2"}}), plat::Value::dictionary(), {}, {}, std::nullopt},
      {"preference value kept as written", R"(<preference name="Mixed.Key" value="  Some Text "/>)",
       plat::Value::dictionary({{"mixed.key", "  Some Text "}}), plat::Value::dictionary(), {}, {}, std::nullopt},
      {"feature without a name", R"(<feature><param name="ios-package" value="X" onload="true"/></feature>)",
       plat::Value::dictionary(), plat::Value::dictionary(), {}, {}, std::nullopt},
      {"ios-package without a value", R"(<feature name="A"><param name="ios-package"/></feature>)",
       plat::Value::dictionary(), plat::Value::dictionary(), {}, {}, std::nullopt},
      {"param after its feature closed", R"(<feature name="A"/><param name="ios-package" value="X" onload="true"/>)",
       plat::Value::dictionary(), plat::Value::dictionary(), {}, {}, std::nullopt},
      {"onload attribute alone marks the feature", R"(<feature name="Timer"><param name="x" onload="True"/></feature>)",
       plat::Value::dictionary(), plat::Value::dictionary(), {"timer"}, {}, std::nullopt},
      {"onload attribute other than true", R"(<feature name="A"><param name="ios-package" value="X" onload="yes"/></feature>)",
       plat::Value::dictionary(), plat::Value::dictionary({{"a", "X"}}), {}, {}, std::nullopt},
      {"access without an origin", R"(<access/><access origin=""/><access origin="b.com"/>)",
       plat::Value::dictionary(), plat::Value::dictionary(), {}, {"", "b.com"}, std::nullopt},
      {"content without a src keeps the earlier one", R"(<content src="a.html"/><content/>)",
       plat::Value::dictionary(), plat::Value::dictionary(), {}, {}, "a.html"},
      {"elements deep in the tree count", R"(<a><b><c><preference name="Deep" value="1"/></c></b></a>)",
       plat::Value::dictionary({{"deep", "1"}}), plat::Value::dictionary(), {}, {}, std::nullopt},
  };
  for (const ParserCase& c : cases) {
    SCOPED_TRACE(c.name);
    // XML allows a single root element, and several snippets hold more than one element, so they
    // are wrapped.
    plat::XmlParser xml(std::string("<widget>") + c.body + "</widget>");
    // A new handler for each case, because it gathers results and would carry them into the next
    // one.
    HBConfigParser parser;
    ASSERT_TRUE(xml.parse(parser));
    EXPECT_EQ(parser.settings(), c.settings);
    EXPECT_EQ(parser.pluginsDict(), c.plugins);
    EXPECT_EQ(parser.startupPluginNames(), c.startup);
    // The table lists just the added origins, so the built-in ones are put in front before
    // comparing.
    Strings origins = {"file:///*", "content:///*", "data:///*"};
    origins.insert(origins.end(), c.origins.begin(), c.origins.end());
    EXPECT_EQ(parser.whitelistHosts(), origins);
    EXPECT_EQ(parser.startPage(), c.startPage);
    EXPECT_FALSE(parser.parseErrorDescription());
  }
}

TEST(ConfigParser, ParseErrorIsRecordedWithItsPosition) {
  plat::XmlParser xml("<widget>\n<feature name=\"A\">\n</widget>\n");
  HBConfigParser parser;
  EXPECT_FALSE(xml.parse(parser));
  ASSERT_TRUE(parser.parseErrorDescription());
  // Line and column are taken from the XML parser itself, so the exact column need not be written
  // down here. The check below then pins the line to 3.
  EXPECT_EQ(*parser.parseErrorDescription(), plat::format(HBConfigParser::kParseErrorFormat, xml.lineNumber(),
                                                          xml.columnNumber()));
  EXPECT_THAT(*parser.parseErrorDescription(), ::testing::StartsWith("config.xml parse error line 3 col "));
}

}  // namespace
