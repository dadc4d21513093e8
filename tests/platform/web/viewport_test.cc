// The page's viewport from its meta tag: layout width and zoom.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/web/viewport.h"

namespace plat::web {
namespace {

TEST(Viewport, WidthAndScaleFollowTheMetaTag) {
  struct Case {
    std::optional<std::string> content;
    double width;
    double scale;
  };
  const Case cases[] = {
      // none: laid out wide and zoomed out to fit the 375-point view
      {std::nullopt, 980, 375.0 / 980},
      {"", 980, 375.0 / 980},
      {"user-scalable=no", 980, 375.0 / 980},
      // the usual mobile tags
      {"width=device-width, initial-scale=1", 375, 1},
      {"width=device-width", 375, 1},
      {"initial-scale=1.0, maximum-scale=1.0", 375, 1},
      {" WIDTH = Device-Width ; Initial-Scale = 2 ", 375, 2},
      {"initial-scale=2", 188, 2},
      // a fixed width, zoomed to fit
      {"width=750", 750, 0.5},
      {"width=320.4", 320, 375 / 320.4},
      // out of range or unreadable values
      {"width=0", 980, 375.0 / 980},
      {"width=abc, initial-scale=x", 980, 375.0 / 980},
      {"width=99999", 10000, 375.0 / 10000},
      {"initial-scale=100", 38, 10},
      {"width", 980, 375.0 / 980},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.value_or("(none)"));
    const Viewport viewport =
        viewportFor(c.content ? std::optional<std::string_view>(*c.content) : std::nullopt, 375);
    EXPECT_DOUBLE_EQ(viewport.layoutWidth, c.width);
    EXPECT_DOUBLE_EQ(viewport.scale, c.scale);
  }
}

}  // namespace
}  // namespace plat::web
