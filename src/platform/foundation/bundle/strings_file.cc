/*
 * Turns the bytes of a strings file into a key-to-text map. parseStringsFile separates binary
 * property lists from text, decodes the text to UTF-8 and then chooses between the property-list
 * reader and StringsTextParser. The parser moves a single position through the text; its read
 * functions report failure by returning false, and the position and problem they leave behind
 * become the error message. A failure discards the entries already read, so callers get a whole
 * table or nothing.
 */
#include "platform/foundation/bundle/strings_file.h"

#include <string_view>

#include "platform/foundation/plist/plist.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/foundation/text/utf8.h"

namespace plat {

namespace {

// Serves both malformed text and a property list whose root is not a dictionary; only the
// description tells them apart.
constexpr int64_t kPropertyListReadCorruptError = 3840;

bool isBareWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text format, over UTF-8. Each read function returns false on
// malformed input, leaving the reason in problem_.
class StringsTextParser {
 public:
  // Keeps only a view, so the text must outlive the parser. The position is not reset, so one
  // parser serves one parse.
  explicit StringsTextParser(std::string_view text) : text_(text) {}

  std::optional<StringsTable> parse(Error* error) {
    StringsTable table;
    if (!parseEntries(table)) {
      if (error) {
        std::string message = format("Malformed strings file at line %zu: %s", lineAt(position_), problem_);
        *error = Error{"NSCocoaErrorDomain", kPropertyListReadCorruptError,
                       Value::dictionary({{kLocalizedDescriptionKey, message}})};
      }
      return std::nullopt;
    }
    return table;
  }

 private:
  bool parseEntries(StringsTable& table) {
    if (!checkUtf8()) return false;
    if (!skipSpaceAndComments()) return false;
    // The closing brace is recognised only after an opening one; without it, "}" reaches
    // parseEntry and fails as an unexpected character. An empty file is valid and gives an empty
    // table.
    const bool braced = peek('{');
    if (braced) ++position_;
    for (;;) {
      if (!skipSpaceAndComments()) return false;
      if (atEnd()) return braced ? failWith("missing closing brace") : true;
      if (braced && peek('}')) {
        ++position_;
        if (!skipSpaceAndComments()) return false;
        return atEnd() ? true : failWith("text after the closing brace");
      }
      if (!parseEntry(table)) return false;
    }
  }

  bool parseEntry(StringsTable& table) {
    std::string key;
    if (!parseString(key)) return false;
    if (!skipSpaceAndComments()) return false;
    if (peek(';')) {
      ++position_;
      // Assignment, here and for full entries, makes the last of several entries with the same key
      // win.
      table[key] = key;
      return true;
    }
    if (!peek('=')) return failWith("expected \"=\" or \";\" after a key");
    ++position_;
    if (!skipSpaceAndComments()) return false;
    std::string value;
    if (!parseString(value)) return false;
    if (!skipSpaceAndComments()) return false;
    if (!peek(';')) return failWith("expected \";\" after a value");
    ++position_;
    table[std::move(key)] = std::move(value);
    return true;
  }

  bool parseString(std::string& out) {
    if (atEnd()) return failWith("unexpected end of file");
    if (peek('"')) return parseQuoted(out);
    size_t start = position_;
    while (!atEnd() && isBareWordCharacter(text_[position_])) ++position_;
    if (position_ == start) return failWith("unexpected character");
    out.assign(text_.substr(start, position_ - start));
    return true;
  }

  // Expects the position on the opening quote. Bytes are copied one by one, which is sound in
  // UTF-8 because no byte of a multibyte character equals a quote or a backslash.
  bool parseQuoted(std::string& out) {
    const size_t opening = position_++;
    // \U escapes gather here so that a surrogate pair becomes one character.
    std::u16string pendingUnits;
    auto flushUnits = [&] {
      if (pendingUnits.empty()) return;
      out += text::fromUtf16(pendingUnits);
      pendingUnits.clear();
    };
    while (!atEnd()) {
      char c = text_[position_++];
      if (c == '"') {
        flushUnits();
        return true;
      }
      if (c != '\\') {
        // Pending units are written before an ordinary character so that the output keeps the
        // order of the source.
        flushUnits();
        out += c;
        continue;
      }
      if (atEnd()) break;
      char escape = text_[position_++];
      if (escape == 'U' || escape == 'u') {
        // Fewer than four digits are accepted: \U41 followed by "g" gives U+0041 and then a plain
        // "g". The halves \UD83D\UDE00 stay together in pendingUnits and come out as one
        // character.
        pendingUnits += static_cast<char16_t>(readDigits(16, 4));
        continue;
      }
      if (escape >= '0' && escape <= '7') {
        // Steps back because the digit just taken is the first of the number. \101 gives 65, "A";
        // the mask keeps eight bits, so \400 gives 0. The result is a UTF-16 unit, not a raw byte.
        --position_;
        pendingUnits += static_cast<char16_t>(readDigits(8, 3) & 0xFF);
        continue;
      }
      flushUnits();
      out += simpleEscape(escape);
    }
    // Going back to the opening quote makes the error name the line where the string began, not
    // the end of the file.
    position_ = opening;
    return failWith("unterminated quoted string");
  }

  // Up to `maxDigits` digits in `base`; no digits at all reads as 0.
  unsigned readDigits(int base, int maxDigits) {
    unsigned value = 0;
    for (int i = 0; i < maxDigits && !atEnd(); ++i) {
      int digit = hexDigit(text_[position_]);
      // hexDigit knows sixteen digits, so the base check is what ends an octal number at 8, 9 or a
      // letter.
      if (digit < 0 || digit >= base) break;
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
      ++position_;
    }
    return value;
  }

  static char simpleEscape(char escape) {
    switch (escape) {
      case 'n': return '\n';
      case 't': return '\t';
      case 'r': return '\r';
      case 'a': return '\a';
      case 'b': return '\b';
      case 'f': return '\f';
      case 'v': return '\v';
      default: return escape;  // \" \\ \' and any other character stand for themselves
    }
  }

  // Fails only on an unterminated block comment, leaving the position at its start for the error
  // line. Block comments do not nest.
  bool skipSpaceAndComments() {
    while (!atEnd()) {
      char c = text_[position_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++position_;
      } else if (text_.substr(position_, 2) == "//") {
        size_t end = text_.find('\n', position_);
        position_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(position_, 2) == "/*") {
        size_t end = text_.find("*/", position_ + 2);
        if (end == std::string_view::npos) return failWith("unterminated comment");
        position_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // Bytes that are not UTF-8 would reach every string read from the file.
  bool checkUtf8() {
    // Uses its own index, so parsing still starts at position 0 after a successful check;
    // position_ moves only to mark the bad byte.
    for (size_t at = 0; at < text_.size();) {
      const text::Utf8Char character = text::decodeUtf8At(text_, at);
      if (!character.valid) {
        position_ = at;
        return failWith("the text is not UTF-8");
      }
      at += character.byteLength;
    }
    return true;
  }

  bool peek(char c) const { return !atEnd() && text_[position_] == c; }
  bool atEnd() const { return position_ >= text_.size(); }

  // Returns false so that callers can fail in one statement. Only the pointer is kept, so pass a
  // string literal.
  bool failWith(const char* problem) {
    problem_ = problem;
    return false;
  }

  // Counts from 1 and looks at line feeds alone, so a CR LF pair counts once.
  size_t lineAt(size_t position) const {
    size_t line = 1;
    for (size_t i = 0; i < position && i < text_.size(); ++i) {
      if (text_[i] == '\n') ++line;
    }
    return line;
  }

  std::string_view text_;
  size_t position_ = 0;
  const char* problem_ = "";
};

// UTF-16 with a byte-order mark becomes UTF-8; a UTF-8 mark is dropped.
std::string decodeText(const Data& bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    const bool littleEndian = bytes[0] == 0xFF;
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Bytes FF FE 41 00 give low 0x41 and high 0, the unit U+0041. An odd byte at the end is
    // dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      unsigned low = littleEndian ? bytes[i] : bytes[i + 1];
      unsigned high = littleEndian ? bytes[i + 1] : bytes[i];
      units += static_cast<char16_t>(high << 8 | low);
    }
    return text::fromUtf16(units);
  }
  size_t start = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
}

// Runs on decoded text, so an XML property list stored as UTF-16 is recognised too. Blank text is
// not one and goes to the text parser, which gives an empty table.
bool looksLikePropertyList(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  return text::hasPrefix(text, "bplist") || text::hasPrefix(text, "<?xml") || text::hasPrefix(text, "<!DOCTYPE") ||
         text::hasPrefix(text, "<plist");
}

std::optional<StringsTable> tableFromPropertyList(const Data& bytes, Error* error) {
  std::optional<Value> root = plist::read(bytes, error);
  if (!root) return std::nullopt;
  if (!root->isDictionary()) {
    if (error) {
      *error = Error{"NSCocoaErrorDomain", kPropertyListReadCorruptError,
                     Value::dictionary({{kLocalizedDescriptionKey, "The strings property list is not a dictionary."}})};
    }
    return std::nullopt;
  }
  StringsTable table;
  for (const auto& [key, value] : root->asDictionary()) {
    if (value.isString()) table[key] = value.asString();
  }
  return table;
}

}  // namespace

std::optional<StringsTable> parseStringsFile(const Data& bytes, Error* error) {
  // A binary property list is not text: recognise it before any decoding.
  if (bytes.size() >= 6 && std::string_view(reinterpret_cast<const char*>(bytes.data()), 6) == "bplist") {
    return tableFromPropertyList(bytes, error);
  }
  std::string text = decodeText(bytes);
  // The property-list reader receives the decoded UTF-8 without its byte-order mark, not the
  // original bytes.
  if (looksLikePropertyList(text)) return tableFromPropertyList(Data(text.begin(), text.end()), error);
  return StringsTextParser(text).parse(error);
}

}  // namespace plat
