// The options text of the page's open command, read into typed options.

#include "plugins/InAppBrowser/HBInAppBrowserOptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(HBInAppBrowserOptionsTest, DefaultsWithoutOptions) {
  for (const char* text : {"", ",", "nonsense", "=", "unknown=yes"}) {
    SCOPED_TRACE(text);
    const HBInAppBrowserOptions options = HBInAppBrowserOptions::parseOptions(text);
    EXPECT_TRUE(options.location());
    EXPECT_TRUE(options.toolbar());
    EXPECT_EQ(options.closebuttoncaption(), std::nullopt);
    EXPECT_EQ(options.toolbarposition(), "bottom");
    EXPECT_FALSE(options.toolbarAtTop());
    EXPECT_FALSE(options.clearcache());
    EXPECT_FALSE(options.clearsessioncache());
    EXPECT_EQ(options.presentationstyle(), std::nullopt);
    EXPECT_EQ(options.transitionstyle(), std::nullopt);
    EXPECT_FALSE(options.enableviewportscale());
    EXPECT_FALSE(options.mediaplaybackrequiresuseraction());
    EXPECT_FALSE(options.allowinlinemediaplayback());
    EXPECT_TRUE(options.keyboarddisplayrequiresuseraction());
    EXPECT_FALSE(options.suppressesincrementalrendering());
    EXPECT_FALSE(options.hidden());
    EXPECT_FALSE(options.disallowoverscroll());
  }
}

TEST(HBInAppBrowserOptionsTest, ValuesAreReadByTheOptionsType) {
  struct Case {
    const char* text;
    bool location;
    bool hidden;
    std::optional<std::string> caption;
    std::optional<std::string> position;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      // Booleans: yes or no in any case, keys in any case.
      {"location=no", false, false, none, "bottom"},
      {"LOCATION=NO,Hidden=Yes", false, true, none, "bottom"},
      // ... or a number, non-zero being yes.
      {"location=0,hidden=1", false, true, none, "bottom"},
      {"location=0.0,hidden=-2.5", false, true, none, "bottom"},
      // Other text leaves a boolean as it was, rather than read as some boolean.
      {"location=false,hidden=true", true, false, none, "bottom"},
      {"hidden=1x", true, false, none, "bottom"},
      // Text options keep their text as written, even when it reads as a boolean or a number.
      {"closebuttoncaption=Done", true, false, "Done", "bottom"},
      {"closebuttoncaption=No", true, false, "No", "bottom"},
      {"closebuttoncaption=007,toolbarposition=1", true, false, "007", "1"},
      {"toolbarposition=top", true, false, none, "top"},
      {"closebuttoncaption=", true, false, "", "bottom"},
      // Nothing is trimmed: blanks make another key; a piece must be one pair.
      {"location = no", true, false, none, "bottom"},
      {" location=no", true, false, none, "bottom"},
      {"location=no=yes,hidden", true, false, none, "bottom"},
      // Pieces in turn; the last of a key wins.
      {"location=no,,hidden=yes", false, true, none, "bottom"},
      {"location=no,location=yes", true, false, none, "bottom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const HBInAppBrowserOptions options = HBInAppBrowserOptions::parseOptions(c.text);
    EXPECT_EQ(options.location(), c.location);
    EXPECT_EQ(options.hidden(), c.hidden);
    EXPECT_EQ(options.closebuttoncaption(), c.caption);
    EXPECT_EQ(options.toolbarposition(), c.position);
  }
}

TEST(HBInAppBrowserOptionsTest, EveryOptionIsReadByItsName) {
  const HBInAppBrowserOptions options = HBInAppBrowserOptions::parseOptions(
      "location=no,toolbar=no,closebuttoncaption=Back,toolbarposition=top,clearcache=yes,clearsessioncache=yes,"
      "presentationstyle=pagesheet,transitionstyle=crossdissolve,enableviewportscale=yes,"
      "mediaplaybackrequiresuseraction=yes,allowinlinemediaplayback=yes,keyboarddisplayrequiresuseraction=no,"
      "suppressesincrementalrendering=yes,hidden=yes,disallowoverscroll=yes");
  EXPECT_FALSE(options.location());
  EXPECT_FALSE(options.toolbar());
  EXPECT_EQ(options.closebuttoncaption(), "Back");
  EXPECT_TRUE(options.toolbarAtTop());
  EXPECT_TRUE(options.clearcache());
  EXPECT_TRUE(options.clearsessioncache());
  EXPECT_EQ(options.presentationstyle(), "pagesheet");
  EXPECT_EQ(options.transitionstyle(), "crossdissolve");
  EXPECT_TRUE(options.enableviewportscale());
  EXPECT_TRUE(options.mediaplaybackrequiresuseraction());
  EXPECT_TRUE(options.allowinlinemediaplayback());
  EXPECT_FALSE(options.keyboarddisplayrequiresuseraction());
  EXPECT_TRUE(options.suppressesincrementalrendering());
  EXPECT_TRUE(options.hidden());
  EXPECT_TRUE(options.disallowoverscroll());
}

}  // namespace
