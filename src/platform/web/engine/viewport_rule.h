#pragma once
// How a phone's browser sizes a page for its screen from the page's viewport
// meta tag: the zoom that makes the page's layout width fill the screen.

#include <optional>
#include <string_view>

namespace plat::web {

// A page without the tag is laid out this wide and shown whole.
inline constexpr double kDesktopLayoutWidth = 980;

// The zoom (screen points per CSS pixel) for a page whose tag's content is
// `content` (nullopt: no tag), on a screen `screenWidth` points wide.
// "width=device-width" or no width: the screen's width, at "initial-scale"
// (1 when absent); "width=N": N CSS pixels across the screen. The zoom stays
// within "minimum-scale" and "maximum-scale" and within 0.1 to 10.
double viewportZoom(const std::optional<std::string_view>& content, double screenWidth);

}  // namespace plat::web
