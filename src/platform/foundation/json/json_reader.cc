#include <cerrno>
#include <charconv>
#include <cmath>

#include "platform/foundation/json/json.h"
#include "platform/foundation/json/json_limits.h"
#include "platform/foundation/text/utf8.h"

namespace plat::json {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A byte that stands for itself in a JSON string: printable ASCII other than
// the quotation mark and the backslash.
bool isPlainStringByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// How a byte is named in an error: printable ASCII as itself, anything else by value.
std::string describeByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c > 0x20 && c < 0x7F) return std::string("'") + ch + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0x0F];
}

// A recursive-descent reader over the text. Recursion is bounded by
// kMaxNestingDepth; each failure records the first byte offset that is wrong.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<Value> readDocument(bool allowFragments) {
    if (!startDocument(allowFragments)) return std::nullopt;
    const size_t start = pos_;
    std::optional<Value> value = readValue(0);
    if (!value || !endDocument(start)) return std::nullopt;
    return value;
  }

  // As readDocument without fragments, handing a top-level array's elements
  // to `onElement` instead of collecting them; only the first `decodedCount`
  // are built, the others only checked.
  std::optional<TopLevel> readArrayElements(size_t decodedCount, const ArrayElementCallback& onElement) {
    if (!startDocument(false)) return std::nullopt;
    const size_t start = pos_;
    if (text_[pos_] == '{') {
      if (!readDictionary(0) || !endDocument(start)) return std::nullopt;
      return TopLevel::Dictionary;
    }
    size_t index = 0;
    keep_ = decodedCount > 0;
    const auto each = [&](Value element, size_t elementStart) {
      onElement(keep_ ? std::move(element) : Value(), text_.substr(elementStart, pos_ - elementStart));
      keep_ = ++index < decodedCount;
    };
    if (!readArrayItems(0, each) || !endDocument(start)) return std::nullopt;
    return TopLevel::Array;
  }

  const std::string& message() const { return message_; }
  size_t errorOffset() const { return errorOffset_; }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }

  std::nullopt_t fail(std::string message) { return failAt(pos_, std::move(message)); }
  bool refuse(std::string message) {
    failAt(pos_, std::move(message));
    return false;
  }
  bool failEscape(size_t offset, std::string message) {
    failAt(offset, std::move(message));
    return false;
  }
  std::nullopt_t failAt(size_t offset, std::string message) {
    errorOffset_ = offset;
    message_ = std::move(message);
    return std::nullopt;
  }

  void skipByteOrderMark() {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  void skipWhitespace() {
    while (!atEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  std::optional<Value> readValue(int depth) {
    if (atEnd()) return fail("unexpected end of text, a value was expected");
    switch (text_[pos_]) {
      case '{': return readDictionary(depth);
      case '[': return readArray(depth);
      case '"': {
        auto s = readString();
        if (!s) return std::nullopt;
        return Value(std::move(*s));
      }
      case 't': return readLiteral("true", Value(true));
      case 'f': return readLiteral("false", Value(false));
      case 'n': return readLiteral("null", Value::null());
      default: break;
    }
    if (text_[pos_] == '-' || isDigit(text_[pos_])) return readNumber();
    return fail("unexpected " + describeByte(text_[pos_]) + ", a value was expected");
  }

  std::optional<Value> readLiteral(std::string_view word, Value value) {
    if (text_.substr(pos_, word.size()) != word) return fail("invalid literal, \"" + std::string(word) + "\" was expected");
    pos_ += word.size();
    return value;
  }

  // Skips the byte-order mark and white space before the top-level value;
  // false when there is none or it may not stand at the top level.
  bool startDocument(bool allowFragments) {
    skipByteOrderMark();
    skipWhitespace();
    if (atEnd()) return refuse(text_.empty() ? "the text is empty" : "the text holds only white space");
    if (!allowFragments && text_[pos_] != '[' && text_[pos_] != '{') {
      return refuse("the top level is not an array or object and fragments are not allowed");
    }
    return true;
  }

  // Only white space may follow the top-level value that began at `start`.
  bool endDocument(size_t start) {
    skipWhitespace();
    if (atEnd()) return true;
    return refuse("unexpected " + describeByte(text_[pos_]) + " after the value that began at byte " +
                  std::to_string(start));
  }

  std::optional<Value> readArray(int depth) {
    Value::Array items;
    const auto collect = [&](Value item, size_t) {
      if (keep_) items.push_back(std::move(item));
    };
    if (!readArrayItems(depth, collect)) return std::nullopt;
    return Value(std::move(items));
  }

  // Reads an array, handing each item and the offset where it began to
  // `onItem` as it is read.
  template <typename OnItem>
  bool readArrayItems(int depth, const OnItem& onItem) {
    if (depth >= kMaxNestingDepth) return refuse("nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels");
    ++pos_;  // '['
    skipWhitespace();
    if (!atEnd() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      skipWhitespace();
      const size_t itemStart = pos_;
      std::optional<Value> item = readValue(depth + 1);
      if (!item) return false;
      onItem(std::move(*item), itemStart);
      skipWhitespace();
      if (atEnd()) return refuse("unexpected end of text in an array");
      if (text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      if (text_[pos_] != ',') {
        return refuse("unexpected " + describeByte(text_[pos_]) + " in an array, ',' or ']' was expected");
      }
      ++pos_;
    }
  }

  std::optional<Value> readDictionary(int depth) {
    if (depth >= kMaxNestingDepth) return fail("nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels");
    ++pos_;  // '{'
    Value::Dictionary entries;
    skipWhitespace();
    if (!atEnd() && text_[pos_] == '}') {
      ++pos_;
      return Value(std::move(entries));
    }
    while (true) {
      skipWhitespace();
      if (atEnd()) return fail("unexpected end of text in an object");
      if (text_[pos_] != '"') return fail("unexpected " + describeByte(text_[pos_]) + ", an object key (a string) was expected");
      std::optional<std::string> key = readString();
      if (!key) return std::nullopt;
      skipWhitespace();
      if (atEnd()) return fail("unexpected end of text in an object");
      if (text_[pos_] != ':') return fail("unexpected " + describeByte(text_[pos_]) + " after an object key, ':' was expected");
      ++pos_;
      skipWhitespace();
      std::optional<Value> item = readValue(depth + 1);
      if (!item) return std::nullopt;
      if (keep_) entries.insert_or_assign(std::move(*key), std::move(*item));  // a repeated key: the last one wins
      skipWhitespace();
      if (atEnd()) return fail("unexpected end of text in an object");
      if (text_[pos_] == '}') {
        ++pos_;
        return Value(std::move(entries));
      }
      if (text_[pos_] != ',') return fail("unexpected " + describeByte(text_[pos_]) + " in an object, ',' or '}' was expected");
      ++pos_;
    }
  }

  std::optional<std::string> readString() {
    ++pos_;  // '"'
    std::string out;
    while (true) {
      // Most text is printable ASCII: a run of it goes in one piece.
      const size_t runStart = pos_;
      while (!atEnd() && isPlainStringByte(text_[pos_])) ++pos_;
      keep(out, text_.substr(runStart, pos_ - runStart));
      if (atEnd()) return fail("unexpected end of text in a string");
      const char ch = text_[pos_];
      if (ch == '"') {
        ++pos_;
        return out;
      }
      if (ch == '\\') {
        if (!readEscape(out)) return std::nullopt;
        continue;
      }
      if (static_cast<unsigned char>(ch) < 0x20) return fail("unescaped control character in a string");
      const text::Utf8Char c = text::decodeUtf8At(text_, pos_);
      if (!c.valid) return fail("invalid UTF-8 in a string");
      keep(out, text_.substr(pos_, c.byteLength));
      pos_ += c.byteLength;
    }
  }

  bool readEscape(std::string& out) {
    const size_t start = pos_;
    ++pos_;  // '\'
    if (atEnd()) return failEscape(start, "unexpected end of text in an escape sequence");
    const char kind = text_[pos_++];
    switch (kind) {
      case '"': keep(out, '"'); return true;
      case '\\': keep(out, '\\'); return true;
      case '/': keep(out, '/'); return true;
      case 'b': keep(out, '\b'); return true;
      case 'f': keep(out, '\f'); return true;
      case 'n': keep(out, '\n'); return true;
      case 'r': keep(out, '\r'); return true;
      case 't': keep(out, '\t'); return true;
      case 'u': break;
      default: return failEscape(start, "invalid escape sequence, " + describeByte(kind) + " after '\\'");
    }
    std::optional<char32_t> unit = readHexUnit(start);
    if (!unit) return false;
    char32_t codePoint = *unit;
    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) return failEscape(start, "unpaired surrogate in a \\u escape");
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") return failEscape(start, "unpaired surrogate in a \\u escape");
      const size_t lowStart = pos_;
      pos_ += 2;
      std::optional<char32_t> low = readHexUnit(lowStart);
      if (!low) return false;
      if (*low < 0xDC00 || *low > 0xDFFF) return failEscape(start, "unpaired surrogate in a \\u escape");
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (keep_) text::appendUtf8(out, codePoint);
    return true;
  }

  // Reads the four hex digits after "\u" (pos_ is just past the 'u').
  std::optional<char32_t> readHexUnit(size_t escapeStart) {
    if (text_.size() - pos_ < 4) return failAt(escapeStart, "incomplete \\u escape");
    char32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
      const int digit = hexValue(text_[pos_ + i]);
      if (digit < 0) return failAt(escapeStart, "invalid hex digit in a \\u escape");
      value = value * 16 + static_cast<char32_t>(digit);
    }
    pos_ += 4;
    return value;
  }

  std::optional<Value> readNumber() {
    const size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    if (atEnd() || !isDigit(text_[pos_])) return fail("invalid number, a digit was expected");
    if (text_[pos_] == '0') {
      ++pos_;
      if (!atEnd() && isDigit(text_[pos_])) return failAt(start, "invalid number, leading zeros are not allowed");
    } else {
      while (!atEnd() && isDigit(text_[pos_])) ++pos_;
    }
    bool integral = true;
    if (!atEnd() && text_[pos_] == '.') {
      integral = false;
      ++pos_;
      if (atEnd() || !isDigit(text_[pos_])) return fail("invalid number, a digit was expected after '.'");
      while (!atEnd() && isDigit(text_[pos_])) ++pos_;
    }
    if (!atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (atEnd() || !isDigit(text_[pos_])) return fail("invalid number, a digit was expected in the exponent");
      while (!atEnd() && isDigit(text_[pos_])) ++pos_;
    }
    const std::string_view literal = text_.substr(start, pos_ - start);
    const char* first = literal.data();
    const char* last = first + literal.size();
    if (integral) {
      int64_t integer = 0;
      const auto result = std::from_chars(first, last, integer);
      if (result.ec == std::errc() && result.ptr == last) return Value(integer);
      // Too big for 64 bits: read it as a double instead.
    }
    double d = 0;
    const auto result = std::from_chars(first, last, d);
    if (result.ec == std::errc::result_out_of_range) {
      if (overflows(literal)) return failAt(start, "number out of range");
      return Value(literal.front() == '-' ? -0.0 : 0.0);  // too small: it rounds to zero
    }
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(d)) return failAt(start, "number out of range");
    return Value(d);
  }

  // For a number that does not fit a double, whether it is too large (rather
  // than too small): its decimal exponent, once normalised, is positive.
  static bool overflows(std::string_view literal) {
    size_t i = literal.front() == '-' ? 1 : 0;
    int64_t magnitude = 0;  // the power of ten of the first significant digit
    bool significant = false;
    for (; i < literal.size() && isDigit(literal[i]); ++i) {
      if (literal[i] != '0') significant = true;
      if (significant) ++magnitude;
    }
    if (!significant) {
      magnitude = 0;
      if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && literal[i] == '0'; ++i) --magnitude;
      }
    }
    const size_t e = literal.find_first_of("eE");
    if (e != std::string_view::npos) {
      int64_t exponent = 0;
      std::string_view digits = literal.substr(e + 1);
      const bool negative = !digits.empty() && digits.front() == '-';
      if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
      // Saturate: an exponent of a million digits is simply huge.
      for (char c : digits) exponent = exponent > 100000000 ? exponent : exponent * 10 + (c - '0');
      magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0;
  }

  // Appends to text being read, unless the reader only checks.
  void keep(std::string& out, std::string_view piece) const {
    if (keep_) out.append(piece);
  }
  void keep(std::string& out, char byte) const {
    if (keep_) out += byte;
  }

  std::string_view text_;
  size_t pos_ = 0;
  // False while the reader only checks the text: values come out absent,
  // containers and strings empty.
  bool keep_ = true;
  std::string message_;
  size_t errorOffset_ = 0;
};

}  // namespace

namespace {

template <typename Result>
Result reportedFailure(const Reader& reader, Result result, Error* error) {
  if (!result && error) {
    const std::string description =
        "Invalid JSON at byte " + std::to_string(reader.errorOffset()) + ": " + reader.message();
    *error = Error{kErrorDomain, kErrorCodeRead, Value::dictionary({{kLocalizedDescriptionKey, description}})};
  }
  return result;
}

}  // namespace

std::optional<Value> read(std::string_view text, bool allowFragments, Error* error) {
  Reader reader(text);
  return reportedFailure(reader, reader.readDocument(allowFragments), error);
}

std::optional<TopLevel> readArrayElements(std::string_view text, size_t decodedCount,
                                          const ArrayElementCallback& onElement, Error* error) {
  Reader reader(text);
  return reportedFailure(reader, reader.readArrayElements(decodedCount, onElement), error);
}

}  // namespace plat::json
