/*
 * Splits and checks the text that follows a step's name. The readers that can fail set `error` to
 * a phrase saying what was expected, and leave it alone on success. They build on one another:
 * points() splits with words() and converts with number(), and seconds() puts its range on top of
 * number(), so the rules for a valid number stand in one place.
 */
#include "scenario/scenario_arguments.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/json/json.h"
#include "platform/foundation/text/text.h"

namespace scenario {

std::vector<std::string> words(std::string_view arguments) {
  std::vector<std::string> result;
  size_t at = 0;
  while (at < arguments.size()) {
    while (at < arguments.size() && std::isspace(static_cast<unsigned char>(arguments[at]))) ++at;
    size_t end = at;
    while (end < arguments.size() && !std::isspace(static_cast<unsigned char>(arguments[end]))) ++end;
    // White space at the end of the text leaves end equal to at; without this test " 10 20 " would
    // give a third, empty word.
    if (end > at) result.emplace_back(arguments.substr(at, end - at));
    at = end;
  }
  return result;
}

std::optional<std::string> requiredText(std::string_view arguments, std::string_view what, std::string& error) {
  std::string text = plat::text::trimWhitespace(arguments);
  if (text.empty()) {
    error = "needs " + std::string(what);
    return std::nullopt;
  }
  return text;
}

std::optional<double> number(std::string_view word, std::string_view what, std::string& error) {
  // Copied because strtod needs a terminated string, which a view does not promise.
  const std::string text(word);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // "12px" stops at the p and is refused, and "1e999" becomes infinity and is refused as well.
  // Empty text would otherwise pass as 0.
  if (text.empty() || *end != '\0' || !std::isfinite(value)) {
    error = std::string(what) + " must be a number, not '" + text + "'";
    return std::nullopt;
  }
  return value;
}

std::optional<double> seconds(std::string_view word, std::string& error) {
  // When this fails, both range checks are skipped and number()'s message stands. The limits
  // themselves, 0 and a full year, are accepted.
  std::optional<double> value = number(word, "the time", error);
  if (value && *value < 0) {
    error = "the time must not be negative";
    return std::nullopt;
  }
  if (value && *value > kLongestSeconds) {
    error = "the time is at most " + std::to_string(static_cast<long long>(kLongestSeconds)) +
            " seconds (a year), not '" + std::string(word) + "'";
    return std::nullopt;
  }
  return value;
}

std::optional<std::vector<plat::Point>> points(std::string_view arguments, size_t minimum, std::string& error) {
  const std::vector<std::string> items = words(arguments);
  // Counted before anything is converted: "10 20 30" is refused for its three words, even if one
  // of them is no number.
  if (items.size() % 2 != 0) {
    error = "needs coordinates in pairs (X Y), got " + std::to_string(items.size()) + " numbers";
    return std::nullopt;
  }
  // With a minimum of 2, "10 20" is one point and is refused. A minimum of 0 lets empty arguments
  // through as an empty list.
  if (items.size() / 2 < minimum) {
    error = "needs at least " + std::to_string(minimum) + (minimum == 1 ? " point (X Y)" : " points (X Y X Y ...)");
    return std::nullopt;
  }
  std::vector<plat::Point> result;
  for (size_t i = 0; i < items.size(); i += 2) {
    std::optional<double> x = number(items[i], "X", error);
    if (!x) return std::nullopt;
    std::optional<double> y = number(items[i + 1], "Y", error);
    if (!y) return std::nullopt;
    result.push_back(plat::Point{*x, *y});
  }
  return result;
}

std::optional<plat::Value> jsonObject(std::string_view arguments, std::string& error) {
  const std::string text = plat::text::trimWhitespace(arguments);
  if (text.empty()) {
    error = "needs a JSON object";
    return std::nullopt;
  }
  plat::Error failure;
  std::optional<plat::Value> value = plat::json::read(text, false, &failure);
  if (!value) {
    error = "needs a JSON object: " + failure.localizedDescription();
    return std::nullopt;
  }
  // Valid JSON of another kind, such as [1], reads without error and is refused here.
  if (!value->isDictionary()) {
    error = "needs a JSON object, not '" + text + "'";
    return std::nullopt;
  }
  return value;
}

bool none(std::string_view arguments, std::string& error) {
  if (plat::text::trimWhitespace(arguments).empty()) return true;
  error = "takes no arguments";
  return false;
}

}  // namespace scenario
