#pragma once
// The page's viewport: how wide the page is laid out and how much it is
// zoomed on a web view of a given width, from its viewport meta tag.

#include <optional>
#include <string_view>

namespace plat::web {

struct Viewport {
  double layoutWidth = 0;  // CSS pixels
  double scale = 1;        // points of the web view per CSS pixel
};

// How wide a page without a viewport of its own is laid out, as a phone's
// browser does (it is then zoomed out to fit).
inline constexpr double kDefaultLayoutWidth = 980;

// From the content of the page's viewport meta tag (nullopt: none), for a web
// view `viewWidth` points wide: "width" (a number or "device-width") and
// "initial-scale", separated by commas or semicolons; the one missing follows
// from the other, and without either the page is laid out 980 pixels wide and
// scaled to fit. Unreadable values are ignored; widths are kept within
// 1..10000 pixels and scales within 0.1..10.
Viewport viewportFor(std::optional<std::string_view> content, double viewWidth);

}  // namespace plat::web
