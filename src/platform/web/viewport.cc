/*
 * Computes a page's layout width and zoom from the text of its viewport meta tag, keeping no state
 * between calls. viewportFor() splits the text into key=value items, reads their numbers through
 * numberOf() and derives a missing width or scale from the other.
 */
#include "platform/web/viewport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/foundation/text/text.h"

namespace plat::web {

namespace {

// Reads the leading number and ignores what follows, so "320px" gives 320; no number, infinity and
// NaN give nullopt.
std::optional<double> numberOf(std::string_view text) {
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

Viewport viewportFor(std::optional<std::string_view> content, double viewWidth) {
  // Written as a negation so that NaN is replaced too, not just zero and negative widths.
  if (!(viewWidth > 0)) viewWidth = kDefaultLayoutWidth;
  std::optional<double> width;
  std::optional<double> scale;
  if (content) {
    std::string_view rest = *content;
    while (!rest.empty()) {
      const size_t end = std::min(rest.find_first_of(",;"), rest.size());
      const std::string_view item = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      const size_t equals = item.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string key = text::toLower(text::trimWhitespace(item.substr(0, equals)));
      const std::string value = text::toLower(text::trimWhitespace(item.substr(equals + 1)));
      if (key == "width") {
        if (value == "device-width") {
          width = viewWidth;
        } else if (std::optional<double> number = numberOf(value); number && *number > 0) {
          // A later valid width overwrites an earlier one.
          width = std::clamp(*number, 1.0, 10000.0);
        }
      } else if (key == "initial-scale") {
        if (std::optional<double> number = numberOf(value); number && *number > 0) scale = std::clamp(*number, 0.1, 10.0);
      }
    }
  }
  if (!width && !scale) return Viewport{kDefaultLayoutWidth, viewWidth / kDefaultLayoutWidth};
  // A 320 point view with scale 0.5 gets width 640; with width 640 alone, the next line gives
  // scale 0.5.
  if (!width) width = std::max(1.0, viewWidth / *scale);
  if (!scale) scale = viewWidth / *width;
  return Viewport{std::round(*width), *scale};
}

}  // namespace plat::web
