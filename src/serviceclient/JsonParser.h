#pragma once
// The service clients' JSON parser: recursive descent over UTF-8 text, read by
// length, recording its failures as an error trace instead of raising.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"
#include "serviceclient/JsonBase.h"

namespace serviceclient {

// Objects become dictionaries (a repeated key keeps its last value), arrays
// arrays, true and false booleans, null the null object. A number without a
// fraction or exponent that fits 64 bits becomes an integer, any other a
// double that keeps its decimal text (plat::Value::decimal), so that the
// writer gives it back digit for digit; one too large for a double is an
// error, one too small is 0 with its text.
// Commas between elements are optional ("[1 2]" holds two numbers), trailing
// commas are errors. Not thread-safe: one parser per call or per thread.
class JsonParser : public JsonBase {
 public:
  // The top level must be an array or an object. nullopt on failure, with
  // the reasons in errorTrace(); nullopt input is an error of its own.
  [[nodiscard]] std::optional<plat::Value> objectWithString(std::optional<std::string_view> text);
  // Any JSON value at the top level.
  [[nodiscard]] std::optional<plat::Value> fragmentWithString(std::optional<std::string_view> text);

 private:
  bool scanValue(plat::Value& value);
  bool scanRestOfTrue(plat::Value& value);
  bool scanRestOfFalse(plat::Value& value);
  bool scanRestOfNull(plat::Value& value);
  bool scanRestOfLiteral(std::string_view rest, const char* failure);
  bool scanRestOfArray(plat::Value& value);
  bool scanRestOfDictionary(plat::Value& value);
  bool scanRestOfString(std::string& value);
  bool scanUnicodeChar(std::string& into);
  bool scanHexQuad(char32_t& unit);
  bool scanNumber(plat::Value& value);
  bool scanIsAtEnd();

  bool atEnd() const { return position_ >= text_.size(); }
  // The byte at the read position; 0 past the end (and for an embedded NUL,
  // which no rule accepts outside a string's escapes either).
  unsigned char current() const { return atEnd() ? 0 : static_cast<unsigned char>(text_[position_]); }
  void skipWhitespace();

  std::string_view text_;
  size_t position_ = 0;  // the read position in text_
};

}  // namespace serviceclient
