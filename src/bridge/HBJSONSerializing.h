#pragma once
// Thin JSON helpers over the platform serialiser: containers to text, text to
// values. Failures are logged and answered with "absent", never thrown.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json/json.h"
#include "platform/foundation/value/value.h"

// An array as compact JSON, a dictionary as pretty-printed JSON. nullopt when
// the value holds something JSON cannot carry (bytes, dates, non-finite
// numbers), after logging "NSArray JSONString error: %@" or
// "NSDictionary JSONString error: %@"; any other kind of value is not a JSON
// container and gives nullopt after "JSONString error: %@".
std::optional<std::string> HBJSONString(const plat::Value& container);

// Parses an array or dictionary (containers are mutable, as every plat::Value
// is). A top-level scalar or malformed text gives absent after logging
// "NSString JSONObject error: %@".
plat::Value HBJSONObject(std::string_view text);

// As HBJSONObject, but a bare scalar ("3", "\"x\"", "null") is accepted too.
plat::Value HBJSONFragment(std::string_view text);

// As HBJSONObject, but the elements of a top-level array are handed to
// `onElement` one at a time as they are read, only the first `decodedCount`
// of them built (plat::json::readArrayElements). nullopt, after the same log
// line, on malformed text.
std::optional<plat::json::TopLevel> HBJSONReadArrayElements(std::string_view text, size_t decodedCount,
                                                            const plat::json::ArrayElementCallback& onElement);

// Plain-named forwards of the three helpers.
std::optional<std::string> JSONString(const plat::Value& container);
plat::Value JSONObject(std::string_view text);
plat::Value JSONFragment(std::string_view text);
