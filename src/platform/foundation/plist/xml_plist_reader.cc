/*
 * Turns XML text into a Value in one pass over parser events, keeping the open elements on a stack
 * of frames. A start event checks that the element may stand where it is and pushes a frame, text
 * gathers in that frame, and the end event pops it, converts it and places the result in the frame
 * beneath. The value directly under plist becomes root_. A fault records its message, drops root_
 * and aborts the parser, after which readXmlPlist reports that message, or the parser's own when
 * the builder found nothing wrong.
 */
#include "platform/foundation/plist/xml_plist_reader.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "platform/foundation/plist/plist.h"
#include "platform/foundation/plist/plist_errors.h"
#include "platform/foundation/text/text.h"
#include "platform/foundation/xml/xml_parser.h"

namespace plat::plist::detail {
namespace {

// Empty text counts as blank too, which is what lets an empty true or false element pass in
// scalarValue.
bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Decimal integers; values past the Int range but within 64 unsigned bits
// become Double.
std::optional<Value> parseInteger(std::string_view text) {
  // from_chars takes a leading minus but no plus, so one plus is dropped by hand: "+7" reads as 7.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  const char* end = text.data() + text.size();
  int64_t signedValue = 0;
  auto [ptr, ec] = std::from_chars(text.data(), end, signedValue);
  // Both tests are needed: for "12abc" from_chars succeeds with 12 but stops at the "a", so ptr
  // falls short of end.
  if (ec == std::errc() && ptr == end) return Value(signedValue);
  // Only a positive overflow gets a second try as unsigned: 9223372036854775808, one past the Int
  // range, goes on and becomes a Double, while -9223372036854775809 is refused.
  if (ec != std::errc::result_out_of_range || text.front() == '-') return std::nullopt;
  uint64_t unsignedValue = 0;
  auto [uptr, uec] = std::from_chars(text.data(), end, unsignedValue);
  if (uec != std::errc() || uptr != end) return std::nullopt;
  return Value(static_cast<double>(unsignedValue));
}

std::optional<Value> parseReal(std::string_view text) {
  std::string lower = text::toLower(text);
  // The special values are matched by hand, in any letter case; they include the "nan",
  // "+infinity" and "-infinity" that the XML writer produces.
  if (lower == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
  if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity") {
    return Value(std::numeric_limits<double>::infinity());
  }
  if (lower == "-inf" || lower == "-infinity") return Value(-std::numeric_limits<double>::infinity());
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  const char* end = text.data() + text.size();
  double number = 0;
  auto [ptr, ec] = std::from_chars(text.data(), end, number);
  // A number too large for a double, such as "1e999", is refused here and does not turn into
  // infinity.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return Value(number);
}

// Exactly `digits` decimal digits at `at`.
std::optional<int> fixedNumber(std::string_view text, size_t at, size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  int number = 0;
  for (size_t i = at; i < at + digits; ++i) {
    // Testing each character keeps out the signs and blanks a general number parser might accept,
    // so "-1" is no month.
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

// "YYYY-MM-DDTHH:MM:SSZ", in UTC.
std::optional<Value> parseDate(std::string_view text) {
  // The length is tested first, so the fixed positions read after it, here and in fixedNumber, lie
  // within the text.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  auto year = fixedNumber(text, 0, 4), month = fixedNumber(text, 5, 2), day = fixedNumber(text, 8, 2);
  auto hour = fixedNumber(text, 11, 2), minute = fixedNumber(text, 14, 2), second = fixedNumber(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                   std::chrono::day(static_cast<unsigned>(*day))};
  // Catches days the calendar lacks, such as 2023-02-29 or month 13, before sys_days would turn
  // them into some other day.
  if (!date.ok()) return std::nullopt;
  int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // Counts from 1970: 2001-01-01T00:00:00Z is day 11323, and 11323 * 86400 gives 978307200
  // seconds.
  double seconds = static_cast<double>(days) * 86400.0 + *hour * 3600.0 + *minute * 60.0 + *second;
  return Value(Date{seconds});
}

std::optional<Value> parseData(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.push_back(c);
  }
  std::optional<Data> bytes = text::base64Decode(compact);
  if (!bytes) return std::nullopt;
  return Value(std::move(*bytes));
}

// Builds the value from parser events; the first fault stops the parse.
class PlistBuilder : public XmlParserDelegate {
 public:
  std::optional<Value> result() { return std::move(root_); }
  const std::string& fault() const { return fault_; }

  void didStartElement(XmlParser& parser, const std::string& name,
                       const std::map<std::string, std::string>& attributes) override {
    if (frames_.empty()) {
      if (name != "plist") return stop(parser, "the document's root element is <" + name + ">, not <plist>");
      frames_.emplace_back(Kind::Plist, name);
      return;
    }
    Frame& parent = frames_.back();
    if (parent.kind == Kind::Scalar) return stop(parser, "unexpected <" + name + "> inside <" + parent.element + ">");
    if (parent.kind == Kind::Plist && root_) return stop(parser, "more than one value in <plist>");
    if (parent.kind == Kind::Dict) {
      // A dictionary alternates between key and value: with no key waiting only a key element may
      // come, and with one waiting anything but a key.
      bool wantsKey = !parent.key.has_value();
      if (wantsKey && name != "key") return stop(parser, "expected <key> but found <" + name + "> in <dict>");
      if (!wantsKey && name == "key") return stop(parser, "key \"" + *parent.key + "\" has no value");
    } else if (name == "key") {
      return stop(parser, "<key> outside <dict>");
    }
    if (name == "dict" || name == "array") {
      // Counts the open containers, and didEndElement takes each one off again, so 512 nested
      // containers pass and the 513th is refused, the same limit the writer keeps.
      if (++depth_ > kMaxNestingDepth) return stop(parser, "containers are nested too deeply");
      if (name == "dict") {
        frames_.emplace_back(Kind::Dict, name, Value::dictionary());
      } else {
        frames_.emplace_back(Kind::Array, name, Value::array());
      }
      return;
    }
    static const char* const kScalars[] = {"key", "string", "integer", "real", "date", "data", "true", "false"};
    for (const char* scalar : kScalars) {
      if (name == scalar) {
        // Pushing may move the frames in memory, so the parent reference above must not be used
        // from here on.
        frames_.emplace_back(Kind::Scalar, name);
        return readEscape(parser, attributes);
      }
    }
    stop(parser, "unknown element <" + name + ">");
  }

  void foundCharacters(XmlParser& parser, const std::string& characters) override {
    if (frames_.empty()) return;
    Frame& frame = frames_.back();
    if (frame.kind == Kind::Scalar) {
      // Appends, since one element's text may come in several pieces; conversion waits for the end
      // event.
      frame.text += characters;
    } else if (!isBlank(characters)) {
      stop(parser, "unexpected text in <" + frame.element + ">");
    }
  }

  void didEndElement(XmlParser& parser, const std::string&) override {
    // Needs an open frame: each accepted start event pushed exactly one. Popping it first makes
    // the enclosing element the back of the stack, where place() and the key branch expect it.
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.kind == Kind::Plist) {
      if (!root_) stop(parser, "<plist> holds no value");
      return;
    }
    if (frame.kind == Kind::Array || frame.kind == Kind::Dict) {
      --depth_;
      // A key still waiting when the dictionary closes never got its value; arrays never hold a
      // key.
      if (frame.key) return stop(parser, "key \"" + *frame.key + "\" has no value");
      return place(std::move(frame.value));
    }
    if (frame.nulEscaped && !unescapeNul(frame.text)) {
      return stop(parser, "<" + frame.element + "> holds a backslash that escapes nothing");
    }
    if (frame.element == "key") {
      frames_.back().key = std::move(frame.text);
      return;
    }
    std::optional<Value> value = scalarValue(frame.element, frame.text);
    if (!value) {
      std::string shown = text::truncateToUtf8Bytes(frame.text, 40);
      return stop(parser, "<" + frame.element + "> holds an invalid value \"" + shown + "\"");
    }
    place(std::move(*value));
  }

 private:
  enum class Kind { Plist, Array, Dict, Scalar };
  struct Frame {
    Frame(Kind kind, std::string element, Value value = Value())
        : kind(kind), element(std::move(element)), value(std::move(value)) {}
    Kind kind;
    std::string element;
    Value value;  // the container being filled
    std::string text;
    std::optional<std::string> key;  // a dictionary's key awaiting its value
    bool nulEscaped = false;         // the text escapes U+0000 (see readEscape)
  };

  // Text holding U+0000, which XML cannot carry, comes as <string
  // escaped="nul"> or <key escaped="nul">, in whose text \0 stands for U+0000
  // and \\ for one backslash. Other attributes are ignored, as they always were.
  void readEscape(XmlParser& parser, const std::map<std::string, std::string>& attributes) {
    auto escape = attributes.find("escaped");
    if (escape == attributes.end()) return;
    Frame& frame = frames_.back();
    // An unknown escape is an error because the text would otherwise be taken literally,
    // backslashes and all. An escape on any other scalar, such as an integer, is refused as well.
    if (escape->second != "nul" || (frame.element != "string" && frame.element != "key")) {
      return stop(parser, "<" + frame.element + "> has an unknown escape \"" + escape->second + "\"");
    }
    frame.nulEscaped = true;
  }

  static bool unescapeNul(std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\') {
        plain += text[i];
        continue;
      }
      // Steps onto the character after the backslash, so the pair is consumed together: two
      // backslashes and a 0 give one backslash and a plain 0, not U+0000. A lone backslash at the
      // end is refused.
      if (++i == text.size()) return false;
      if (text[i] == '0') {
        plain += '\0';
      } else if (text[i] == '\\') {
        plain += '\\';
      } else {
        return false;
      }
    }
    text = std::move(plain);
    return true;
  }

  static std::optional<Value> scalarValue(const std::string& element, const std::string& text) {
    // Strings return before the trimming below, so their leading and trailing blanks are kept.
    if (element == "string") return Value(text);
    if (element == "true" || element == "false") {
      if (!isBlank(text)) return std::nullopt;
      return Value(element == "true");
    }
    std::string trimmed = text::trimWhitespace(text);
    if (element == "integer") return parseInteger(trimmed);
    if (element == "real") return parseReal(trimmed);
    if (element == "date") return parseDate(trimmed);
    // Only data can be left here, as didStartElement admits just the names in kScalars and keys
    // are handled earlier. A scalar added to that list needs its own branch above, or it would be
    // decoded as base64.
    return parseData(trimmed);
  }

  void place(Value value) {
    Frame& parent = frames_.back();
    if (parent.kind == Kind::Plist) {
      root_ = std::move(value);
    } else if (parent.kind == Kind::Array) {
      parent.value.asArray().push_back(std::move(value));
    } else {
      // A repeated key keeps its last value.
      parent.value.asDictionary().insert_or_assign(std::move(*parent.key), std::move(value));
      // Moving the string out leaves the optional set, so without this reset the next key element
      // would be refused as following a key with no value.
      parent.key.reset();
    }
  }

  void stop(XmlParser& parser, std::string fault) {
    fault_ = std::move(fault) + " at line " + std::to_string(parser.lineNumber());
    // A value may already be complete when a later fault turns up, such as a second value in
    // plist, and must not be returned.
    root_.reset();
    parser.abortParsing();
  }

  std::vector<Frame> frames_;
  int depth_ = 0;
  std::optional<Value> root_;
  std::string fault_;
};

}  // namespace

std::optional<Value> readXmlPlist(std::string document, Error* error) {
  XmlParser parser(std::move(document));
  PlistBuilder builder;
  if (!parser.parse(builder)) {
    // An empty fault means the builder did not stop the parse, so the parser has its own error to
    // tell; stop() never leaves the fault empty.
    std::string reason = builder.fault().empty() ? parser.parserError()->localizedDescription() : builder.fault();
    report(error, readError(reason));
    return std::nullopt;
  }
  std::optional<Value> root = builder.result();
  if (!root) report(error, readError("the document holds no property list"));
  return root;
}

}  // namespace plat::plist::detail
