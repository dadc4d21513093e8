#pragma once
// The platform's JSON serialisation over plat::Value.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat::json {

inline constexpr const char* kErrorDomain = "NSCocoaErrorDomain";
inline constexpr int64_t kErrorCodeWrite = 3851;  // not JSON-writable
inline constexpr int64_t kErrorCodeRead = 3840;   // malformed text

struct WriteOptions {
  bool pretty = false;          // line breaks and indentation
  bool allowFragments = false;  // a top-level scalar is accepted
};

// True when the value can be written: a top-level array or dictionary (or any
// JSON value when fragments are allowed) holding only strings, numbers (finite),
// booleans, the null object, arrays and dictionaries.
bool isValidJSONObject(const Value& value, bool allowFragments = false);

// Writes the value. Integers are written as integers, doubles in their
// shortest round-trip form (an integral double without a fraction), text as
// UTF-8 with only the escapes JSON requires (quote, backslash, control
// characters). Dictionary keys come out sorted. The pretty form indents by two
// spaces and writes `"key" : value`; empty containers stay "[]" and "{}".
// nullopt (and the error, whose description names the offending type, e.g.
// "Invalid type in JSON write (data)") when the value is not writable: NaN or
// infinite numbers, data, dates, absent anywhere, text that is not UTF-8, or
// nesting deeper than 512 levels.
[[nodiscard]] std::optional<std::string> write(const Value& value, WriteOptions options = {}, Error* error = nullptr);

// Reads JSON text (UTF-8, an optional byte-order mark). Integers that fit 64
// bits become Int, other numbers Double (too small rounds to zero, too large is
// an error), true/false Bool, null the null object; a repeated key keeps its
// last value. Without allowFragments the top level must be an array or
// dictionary. nullopt (and the error, whose description reads "Invalid JSON at
// byte <offset>: <what went wrong>") on malformed input, invalid UTF-8,
// trailing text or nesting deeper than 512 levels.
[[nodiscard]] std::optional<Value> read(std::string_view text, bool allowFragments = false, Error* error = nullptr);

// What readArrayElements found at the top level of a text read() accepts.
enum class TopLevel { Array, Dictionary };
using ArrayElementCallback = std::function<void(Value element, std::string_view elementText)>;

// Reads `text` as read() does without fragments, accepting and refusing
// exactly what it does with the same errors, but keeps nothing: a top-level
// array's elements are handed to `onElement` in order as each is read, with
// its own text (a slice of `text` that read(elementText, true) reads back to
// the same value), and a dictionary is read and dropped. Only the first
// `decodedCount` elements are built; the others are only checked and come
// with an absent value. This lets a caller check a long array whole while
// building only the few elements it keeps.
[[nodiscard]] std::optional<TopLevel> readArrayElements(std::string_view text, size_t decodedCount,
                                                        const ArrayElementCallback& onElement,
                                                        Error* error = nullptr);

}  // namespace plat::json
