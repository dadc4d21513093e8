/*
 * Turns the text of a viewport tag into one zoom factor. parse() splits it into a Rule of optional
 * numbers, then viewportZoom() picks a base zoom and narrows it, first by the page's limits and
 * then by the fixed ones. An unreadable or non-positive value becomes nullopt, so later steps
 * treat it like an absent one.
 */
#include "platform/web/engine/viewport_rule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/foundation/text/text.h"

namespace plat::web {

namespace {

constexpr double kSmallestZoom = 0.1;
constexpr double kLargestZoom = 10;

// A positive finite number, or nullopt.
std::optional<double> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Text after the number is ignored: "320px" gives 320, while "auto", "0" and "-1" give nullopt.
  if (end == text.c_str() || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

struct Rule {
  std::optional<double> width;  // CSS pixels; nullopt: the device's
  std::optional<double> initialScale;
  std::optional<double> minimumScale;
  std::optional<double> maximumScale;
};

// Entries are separated by commas or semicolons, "key=value" each.
Rule parse(std::string_view content) {
  Rule rule;
  size_t start = 0;
  // A last entry sets start to size + 1, which ends the loop before substr() could throw.
  while (start <= content.size()) {
    size_t end = content.find_first_of(",;", start);
    if (end == std::string_view::npos) end = content.size();
    const std::string_view entry = content.substr(start, end - start);
    const size_t equals = entry.find('=');
    if (equals != std::string_view::npos) {
      const std::string key = text::toLower(text::trimWhitespace(entry.substr(0, equals)));
      const std::string value = text::toLower(text::trimWhitespace(entry.substr(equals + 1)));
      // A repeated key replaces the earlier one, even with nullopt: "width=320,width=x" leaves no
      // width.
      if (key == "width") rule.width = value == "device-width" ? std::nullopt : number(value);
      if (key == "initial-scale") rule.initialScale = number(value);
      if (key == "minimum-scale") rule.minimumScale = number(value);
      if (key == "maximum-scale") rule.maximumScale = number(value);
    }
    start = end + 1;
  }
  return rule;
}

}  // namespace

double viewportZoom(const std::optional<std::string_view>& content, double screenWidth) {
  if (screenWidth <= 0) return 1;
  if (!content) return std::clamp(screenWidth / kDesktopLayoutWidth, kSmallestZoom, kLargestZoom);
  const Rule rule = parse(*content);
  // A width beats initial-scale: "width=640, initial-scale=1" on a 320-point screen gives 0.5.
  double zoom = rule.width ? screenWidth / *rule.width : rule.initialScale.value_or(1);
  if (rule.minimumScale) zoom = std::max(zoom, *rule.minimumScale);
  // Applied after the minimum, so the maximum wins when they cross: minimum 2 with maximum 1 gives
  // 1.
  if (rule.maximumScale) zoom = std::min(zoom, *rule.maximumScale);
  return std::clamp(zoom, kSmallestZoom, kLargestZoom);
}

}  // namespace plat::web
