#pragma once
// Reading a step's arguments: words, numbers, points and the rest of the
// line, each with a message that says what was expected.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value/value.h"
#include "platform/graphics/geometry.h"

namespace scenario {

std::vector<std::string> words(std::string_view arguments);
// The arguments without surrounding white space; an error when empty.
std::optional<std::string> requiredText(std::string_view arguments, std::string_view what, std::string& error);
// A finite number.
std::optional<double> number(std::string_view word, std::string_view what, std::string& error);
// The longest time a step (or the host's --seconds) may name: a year. Far
// longer ones would not fit the run loop's clock.
inline constexpr double kLongestSeconds = 365.0 * 24 * 60 * 60;

// A number of seconds from 0 to kLongestSeconds.
std::optional<double> seconds(std::string_view word, std::string& error);
// "X Y" pairs, at least `minimum` of them.
std::optional<std::vector<plat::Point>> points(std::string_view arguments, size_t minimum, std::string& error);
// A JSON object.
std::optional<plat::Value> jsonObject(std::string_view arguments, std::string& error);
// Nothing at all.
bool none(std::string_view arguments, std::string& error);

}  // namespace scenario
