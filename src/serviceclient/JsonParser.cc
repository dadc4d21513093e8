/*
 * Turns JSON text into a Value by recursive descent. fragmentWithString sets text_ and position_,
 * scanValue picks a rule from the first byte, and that rule consumes the rest of its construct,
 * calling scanValue again for elements and members. The rules share one read position, which only
 * moves forward during a parse, and the scanRestOf rules expect their opening byte to be consumed
 * already. On failure a rule returns false, and enclosing rules may add context of their own after
 * the innermost cause.
 */
#include "serviceclient/JsonParser.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/foundation/text/utf8.h"

namespace serviceclient {

namespace {

using plat::Value;

// Bytes that end a run of ordinary string characters: the quotation mark,
// the backslash and every control byte (NUL included).
constexpr std::array<bool, 256> makeStopBytes() {
  // Entries start as false, so bytes from 0x80 up count as ordinary here; scanRestOfString checks
  // them as UTF-8 once the run is complete.
  std::array<bool, 256> stops{};
  for (int byte = 0; byte < 0x20; ++byte) stops[byte] = true;
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}
constexpr std::array<bool, 256> kStopBytes = makeStopBytes();

// The C library's white-space class in the C locale.
bool isWhitespace(unsigned char byte) {
  // Vertical tab and form feed also pass between tokens, although the JSON grammar lists just
  // space, tab, line feed and carriage return.
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// Gives 0 to 15, or -1 for a byte that is no hex digit, so callers need only test the sign: 'A' is
// 10, 'g' is -1.
int hexDigitValue(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

// The power of ten of a well-formed number's leading digit ("123" is 2,
// "0.05" is -2), saturating; 0 for zero. Only its sign matters to the caller.
int64_t decimalMagnitude(std::string_view number) {
  size_t i = number.empty() || number[0] != '-' ? 0 : 1;
  int64_t magnitude = 0;
  bool seenNonZero = false;
  for (; i < number.size() && isDigit(number[i]); ++i) {
    // The leading non-zero digit adds nothing itself, only the digits after it do: "123" ends at
    // 2, and "0" stays at 0.
    if (seenNonZero) ++magnitude;
    seenNonZero = seenNonZero || number[i] != '0';
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && isDigit(number[i]); ++i) {
      // Fraction digits lower the power up to and including the first non-zero one: in "0.05" the
      // 0 gives -1 and the 5 gives -2. In "1.5" the 1 has been seen, so nothing changes.
      if (!seenNonZero) --magnitude;
      seenNonZero = seenNonZero || number[i] != '0';
    }
  }
  // A zero has no leading digit, and no exponent can give it one, so "0e-5" is 0 too.
  if (!seenNonZero) return 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    int64_t exponent = 0;
    for (; i < number.size() && isDigit(number[i]); ++i) {
      // Digits stop counting once the exponent reaches 1'000'000'000. It therefore never exceeds
      // 9'999'999'999, and a very long exponent cannot overflow the integer.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    }
    // The exponent shifts the power found so far: "12e-3" is 1 - 3 = -2, and "0.001e5" is -3 + 5 =
    // 2.
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

}  // namespace

std::optional<Value> JsonParser::fragmentWithString(std::optional<std::string_view> text) {
  // Cleared before anything can fail, so that the trace tells of this call alone.
  clearErrorTrace();
  if (!text) {
    addErrorWithCode(kJsonErrorInput, "Input was 'nil'");
    return std::nullopt;
  }
  // A parse that failed inside an array or object returned without leaving its nesting levels, so
  // the count must start anew.
  resetDepth();
  // This is a view, not a copy: the caller's text has to stay alive and unchanged until the parse
  // is over.
  text_ = *text;
  position_ = 0;
  Value value;
  const bool scanned = scanValue(value);
  // White space may follow the value, but nothing else. The check is skipped after a failed scan,
  // so "1 x" is reported as garbage while a broken value keeps just its own errors.
  const bool complete = scanned && scanIsAtEnd();
  if (scanned && !complete) addErrorWithCode(kJsonErrorTrailingGarbage, "Garbage after JSON");
  // Reached on success and failure alike, so the parser keeps no view of the caller's text after
  // returning.
  text_ = {};
  position_ = 0;
  if (!complete) return std::nullopt;
  return value;
}

// The text is parsed in full before its type is looked at: "3" yields the type error, while
// malformed text keeps the trace of its syntax error.
std::optional<Value> JsonParser::objectWithString(std::optional<std::string_view> text) {
  std::optional<Value> value = fragmentWithString(text);
  if (!value) return std::nullopt;
  if (value->isArray() || value->isDictionary()) return value;
  addErrorWithCode(kJsonErrorType, "Valid fragment, but not JSON");
  return std::nullopt;
}

void JsonParser::skipWhitespace() {
  while (!atEnd() && isWhitespace(current())) ++position_;
}

bool JsonParser::scanIsAtEnd() {
  skipWhitespace();
  return atEnd();
}

// The output is assigned only on success; each rule builds its result in a local first, so a
// failure leaves the caller's value as it was.
bool JsonParser::scanValue(Value& value) {
  skipWhitespace();
  if (atEnd()) {
    addErrorWithCode(kJsonErrorEndOfInput, "Unexpected end of string");
    return false;
  }
  const unsigned char first = current();
  switch (first) {
    case '"': {
      ++position_;
      std::string text;
      if (!scanRestOfString(text)) return false;
      value = Value(std::move(text));
      return true;
    }
    case '{': ++position_; return scanRestOfDictionary(value);
    case '[': ++position_; return scanRestOfArray(value);
    case 't': ++position_; return scanRestOfTrue(value);
    case 'f': ++position_; return scanRestOfFalse(value);
    case 'n': ++position_; return scanRestOfNull(value);
    // Without this case a plus sign would still fail, but with the general message about the
    // leading character.
    case '+':
      addErrorWithCode(kJsonErrorNumber, "Leading + disallowed in number");
      return false;
    default: break;
  }
  // The first byte is not consumed here, because scanNumber needs the sign and the first digit for
  // its own checks and for the number's text.
  if (first == '-' || isDigit(first)) return scanNumber(value);
  addErrorWithCode(kJsonErrorParse, "Unrecognised leading character");
  return false;
}

bool JsonParser::scanRestOfLiteral(std::string_view rest, const char* failure) {
  // substr shortens its result at the end of the text, so "tr" compares "r" with "rue" and fails
  // without reading past the end. What follows the literal is left to the caller: in "truex" the x
  // becomes trailing garbage.
  if (text_.substr(position_, rest.size()) != rest) {
    addErrorWithCode(kJsonErrorParse, failure);
    return false;
  }
  position_ += rest.size();
  return true;
}

bool JsonParser::scanRestOfTrue(Value& value) {
  if (!scanRestOfLiteral("rue", "Expected 'true'")) return false;
  value = Value(true);
  return true;
}

bool JsonParser::scanRestOfFalse(Value& value) {
  if (!scanRestOfLiteral("alse", "Expected 'false'")) return false;
  value = Value(false);
  return true;
}

bool JsonParser::scanRestOfNull(Value& value) {
  if (!scanRestOfLiteral("ull", "Expected 'null'")) return false;
  value = Value::null();
  return true;
}

bool JsonParser::scanRestOfArray(Value& value) {
  // Paired with leaveNesting on success only; a failure ends the whole parse, and the next one
  // resets the depth.
  if (!enterNesting()) return false;
  Value::Array array;
  while (!atEnd()) {
    skipWhitespace();
    // The text may have ended in the white space just skipped. For "[ " scanValue below then
    // records the unexpected end, whereas "[" and "[1," leave through the error after the loop.
    if (current() == ']' && !atEnd()) {
      ++position_;
      leaveNesting();
      value = Value(std::move(array));
      return true;
    }
    Value element;
    if (!scanValue(element)) {
      addErrorWithCode(kJsonErrorParse, "Expected value while parsing array");
      return false;
    }
    array.push_back(std::move(element));
    skipWhitespace();
    // A comma is taken only after an element, so "[,1]" and "[1,,2]" bring scanValue to a comma,
    // which it rejects.
    if (!atEnd() && current() == ',') {
      ++position_;
      skipWhitespace();
      // Must be tested here: the top of the loop would take this bracket as a normal end and
      // accept "[1,]".
      if (!atEnd() && current() == ']') {
        addErrorWithCode(kJsonErrorTrailingComma, "Trailing comma disallowed in array");
        return false;
      }
    }
  }
  addErrorWithCode(kJsonErrorEndOfInput, "End of input while parsing array");
  return false;
}

bool JsonParser::scanRestOfDictionary(Value& value) {
  if (!enterNesting()) return false;
  if (atEnd()) {
    addErrorWithCode(kJsonErrorEndOfInput, "End of input while parsing object");
    return false;
  }
  Value::Dictionary dictionary;
  while (!atEnd()) {
    skipWhitespace();
    if (!atEnd() && current() == '}') {
      ++position_;
      leaveNesting();
      value = Value(std::move(dictionary));
      return true;
    }
    if (atEnd() || current() != '"') {
      addErrorWithCode(kJsonErrorParse, "Object key string expected");
      return false;
    }
    ++position_;
    std::string key;
    // The key goes through the same rule as a string value, so escapes in it are decoded before it
    // is stored or compared.
    if (!scanRestOfString(key)) {
      addErrorWithCode(kJsonErrorParse, "Object key string expected");
      return false;
    }
    skipWhitespace();
    if (atEnd() || current() != ':') {
      addErrorWithCode(kJsonErrorParse, "Expected ':' separating key and value");
      return false;
    }
    ++position_;
    Value member;
    if (!scanValue(member)) {
      // The key is still intact for the message, since it is moved away only once its value has
      // been scanned.
      addErrorWithCode(kJsonErrorParse, plat::format("Object value expected for key: %@", key));
      return false;
    }
    // Assigning rather than inserting lets a later duplicate win: {"a":1,"a":2} holds 2.
    dictionary.insert_or_assign(std::move(key), std::move(member));
    skipWhitespace();
    if (!atEnd() && current() == ',') {
      ++position_;
      skipWhitespace();
      // As in arrays, the loop would otherwise accept {"a":1,} as complete.
      if (!atEnd() && current() == '}') {
        addErrorWithCode(kJsonErrorTrailingComma, "Trailing comma disallowed in object");
        return false;
      }
    }
  }
  addErrorWithCode(kJsonErrorEndOfInput, "End of input while parsing object");
  return false;
}

// Starts after the opening quotation mark and appends decoded text to the argument, alternating
// between a run of ordinary bytes and the stop byte that ended it, until the closing mark.
bool JsonParser::scanRestOfString(std::string& value) {
  for (;;) {
    // Runs of ordinary characters are taken whole. No stop byte occurs inside
    // a well-formed multi-byte character, so a run never splits one.
    const size_t runStart = position_;
    while (!atEnd() && !kStopBytes[current()]) ++position_;
    if (position_ > runStart) {
      const std::string_view run = text_.substr(runStart, position_ - runStart);
      // Only runs copied from the input need this check; characters from escapes are encoded by
      // appendUtf8.
      if (!plat::text::isValidUtf8(run)) {
        addErrorWithCode(kJsonErrorUnicode, "Invalid UTF-8 in string");
        return false;
      }
      value.append(run);
    }
    const unsigned char byte = current();  // 0 at the end of the text
    if (!atEnd() && byte == '"') {
      ++position_;
      return true;
    }
    // An unterminated string also ends here, reported as character 0x0 because current() gives 0
    // at the end.
    if (atEnd() || byte < 0x20) {
      addErrorWithCode(kJsonErrorControlCharacter, plat::format("Unescaped control character '0x%x'", byte));
      return false;
    }
    // A backslash: an escape sequence.
    ++position_;
    if (atEnd()) {
      addErrorWithCode(kJsonErrorEndOfInput, "Unexpected EOF while parsing string");
      return false;
    }
    // The escape letter is consumed before the switch, so scanUnicodeChar starts at the first hex
    // digit.
    const unsigned char escape = current();
    ++position_;
    switch (escape) {
      case '"':
      case '\\':
      case '/': value.push_back(static_cast<char>(escape)); break;
      case 'b': value.push_back('\b'); break;
      case 'f': value.push_back('\f'); break;
      case 'n': value.push_back('\n'); break;
      case 'r': value.push_back('\r'); break;
      case 't': value.push_back('\t'); break;
      case 'u':
        if (!scanUnicodeChar(value)) {
          addErrorWithCode(kJsonErrorUnicode, "Broken unicode character");
          return false;
        }
        break;
      default:
        addErrorWithCode(kJsonErrorEscape, plat::format("Illegal escape sequence '0x%x'", escape));
        return false;
    }
  }
}

bool JsonParser::scanUnicodeChar(std::string& into) {
  char32_t high = 0;
  if (!scanHexQuad(high)) {
    addErrorWithCode(kJsonErrorUnicode, "Missing hex quad");
    return false;
  }
  // A low surrogate cannot come first. With these gone, what passes the next test is a high
  // surrogate, 0xD800 to 0xDBFF.
  if (high >= 0xDC00 && high <= 0xDFFF) {
    addErrorWithCode(kJsonErrorUnicode, "Invalid high character in surrogate pair");
    return false;
  }
  if (high < 0xD800 || high >= 0xE000) {
    plat::text::appendUtf8(into, high);
    return true;
  }
  char32_t low = 0;
  // Near the end of the text substr returns fewer than two bytes, which simply fail to match.
  const bool escapeFollows = text_.substr(position_, 2) == "\\u";
  if (escapeFollows) position_ += 2;
  if (!escapeFollows || !scanHexQuad(low)) {
    addErrorWithCode(kJsonErrorUnicode, "Missing low character in surrogate pair");
    return false;
  }
  if (low < 0xDC00 || low > 0xDFFF) {
    addErrorWithCode(kJsonErrorUnicode, "Invalid low surrogate char");
    return false;
  }
  plat::text::appendUtf8(into, 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00));
  return true;
}

bool JsonParser::scanHexQuad(char32_t& unit) {
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = atEnd() ? -1 : hexDigitValue(current());
    if (digit < 0) {
      addErrorWithCode(kJsonErrorUnicode, "Missing hex digit in quad");
      return false;
    }
    // The most significant digit comes first: "00e9" goes 0, 0, 14, 233.
    unit = unit * 16 + static_cast<char32_t>(digit);
    ++position_;
  }
  return true;
}

bool JsonParser::scanNumber(Value& value) {
  const size_t start = position_;
  bool integral = true;
  if (current() == '-') ++position_;
  // Refuses "01" and "-01" but lets "0", "-0" and "0.5" through.
  if (current() == '0' && position_ + 1 < text_.size() && isDigit(text_[position_ + 1])) {
    addErrorWithCode(kJsonErrorNumber, "Leading 0 disallowed in number");
    return false;
  }
  // scanValue enters with a minus or a digit, so only a minus without a digit behind it fails
  // here.
  if (atEnd() || !isDigit(current())) {
    addErrorWithCode(kJsonErrorNumber, "No digits after initial minus");
    return false;
  }
  while (!atEnd() && isDigit(current())) ++position_;
  if (!atEnd() && current() == '.') {
    integral = false;
    ++position_;
    if (atEnd() || !isDigit(current())) {
      addErrorWithCode(kJsonErrorNumber, "No digits after decimal point");
      return false;
    }
    while (!atEnd() && isDigit(current())) ++position_;
  }
  if (!atEnd() && (current() == 'e' || current() == 'E')) {
    // An exponent rules out the integer form even for a whole number, so "1e5" becomes a double
    // with its text.
    integral = false;
    ++position_;
    if (!atEnd() && (current() == '-' || current() == '+')) ++position_;
    if (atEnd() || !isDigit(current())) {
      addErrorWithCode(kJsonErrorNumber, "No digits after exponent");
      return false;
    }
    while (!atEnd() && isDigit(current())) ++position_;
  }

  const char* first = text_.data() + start;
  const char* last = text_.data() + position_;
  const std::string_view text(first, static_cast<size_t>(last - first));
  if (integral) {
    // An integer of 64 bits writes back as it was written, but for "-0".
    int64_t integer = 0;
    const auto [end, error] = std::from_chars(first, last, integer);
    // "9223372036854775808" is one too large for int64_t and goes on to the double below. "-0"
    // goes there too, because an integer zero would lose its sign.
    if (error == std::errc() && end == last && (integer != 0 || *first != '-')) {
      value = Value(integer);
      return true;
    }
  }
  // Any other number keeps its text beside its value as a double. Too small
  // rounds to zero; the library reports that as out of range too, so the
  // magnitude tells.
  double number = 0;
  const auto [end, error] = std::from_chars(first, last, number);
  // "1e-400" has magnitude -400 and becomes zero; "1e400" has 400 and falls through to the error
  // below.
  if (error == std::errc::result_out_of_range && decimalMagnitude(text) < 0) {
    value = Value::decimal(*first == '-' ? -0.0 : 0.0, text);
    return true;
  }
  if (error != std::errc() || end != last || !std::isfinite(number)) {
    addErrorWithCode(kJsonErrorNumber, "Failed creating decimal instance");
    return false;
  }
  value = Value::decimal(number, text);
  return true;
}

}  // namespace serviceclient
