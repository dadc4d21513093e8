#include "platform/foundation/plist/xml_plist_writer.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/foundation/plist/plist.h"
#include "platform/foundation/plist/plist_errors.h"
#include "platform/foundation/text/text.h"

namespace plat::plist::detail {
namespace {

constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n";

// Dates are written to the whole second; the years must have four digits.
constexpr double kEarliestDate = -62135596800.0;  // 0001-01-01T00:00:00Z
constexpr double kLatestDate = 253402300799.0;    // 9999-12-31T23:59:59Z

// Characters XML 1.0 cannot hold in any form: C0 controls other than tab,
// line feed and carriage return, and U+FFFE / U+FFFF. U+0000 is not among
// them here: it is escaped (see escapedElement).
bool hasCharacterXmlCannotCarry(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
      return true;
    }
  }
  return false;
}

class XmlPlistWriter {
 public:
  std::optional<std::string> write(const Value& value, Error* error) {
    out_ = kHeader;
    if (!writeValue(value, 0)) {
      report(error, writeError(fault_));
      return std::nullopt;
    }
    out_ += "</plist>\n";
    return std::move(out_);
  }

 private:
  bool writeValue(const Value& value, int depth) {
    indent(depth);
    switch (value.type()) {
      case Value::Type::Absent: return fail("property lists cannot hold an absent value");
      case Value::Type::Null: return fail("property lists cannot hold the null object");
      case Value::Type::Bool: out_ += value.asBool() ? "<true/>\n" : "<false/>\n"; return true;
      case Value::Type::Int: return element("integer", std::to_string(value.asInt()));
      case Value::Type::Double: return element("real", realText(value.asDouble()));
      case Value::Type::String: return escapedElement("string", value.asString());
      case Value::Type::Data: return element("data", text::base64Encode(value.asData()));
      case Value::Type::Date: return writeDate(value.asDate());
      case Value::Type::Array: return writeArray(value.asArray(), depth);
      case Value::Type::Dictionary: return writeDictionary(value.asDictionary(), depth);
    }
    return fail("unknown value");
  }

  bool writeArray(const Value::Array& items, int depth) {
    if (depth >= kMaxNestingDepth) return fail("containers are nested too deeply");
    if (items.empty()) return element("array/");
    out_ += "<array>\n";
    for (const Value& item : items) {
      if (!writeValue(item, depth + 1)) return false;
    }
    indent(depth);
    out_ += "</array>\n";
    return true;
  }

  bool writeDictionary(const Value::Dictionary& entries, int depth) {
    if (depth >= kMaxNestingDepth) return fail("containers are nested too deeply");
    if (entries.empty()) return element("dict/");
    out_ += "<dict>\n";
    for (const auto& [key, item] : entries) {
      indent(depth + 1);
      if (!escapedElement("key", key)) return false;
      if (!writeValue(item, depth + 1)) return false;
    }
    indent(depth);
    out_ += "</dict>\n";
    return true;
  }

  bool writeDate(Date date) {
    double seconds = std::floor(date.secondsSince1970);
    if (!(seconds >= kEarliestDate && seconds <= kLatestDate)) {
      return fail("the date cannot be written in XML: it is not within the years 1 to 9999");
    }
    using namespace std::chrono;
    sys_seconds time{std::chrono::seconds(static_cast<int64_t>(seconds))};
    sys_days day = floor<days>(time);
    year_month_day ymd{day};
    hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return element("date", text);
  }

  static std::string realText(double number) {
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number > 0 ? "+infinity" : "-infinity";
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, number);
    return std::string(text, end);
  }

  // Text as XML carries it. XML has no form at all for U+0000, so a string
  // or key holding one is escaped: the element says so with the attribute
  // escaped="nul", and in its text \0 stands for U+0000 and \\ for one
  // backslash. Text without U+0000 is written as it stands, without the
  // attribute, as it always was; a reader that knows no escape still reads
  // the rest of the list.
  bool escapedElement(const char* name, const std::string& content) {
    if (!text::isValidUtf8(content)) return fail("a string is not valid UTF-8");
    if (hasCharacterXmlCannotCarry(content)) return fail("a string holds a control character XML cannot carry");
    const bool escapesNul = content.find('\0') != std::string::npos;
    std::string escaped;
    escaped.reserve(content.size());
    for (char c : content) {
      switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        // A raw carriage return would be read back as a line feed.
        case '\r': escaped += "&#13;"; break;
        case '\0': escaped += "\\0"; break;
        case '\\': escaped += escapesNul ? "\\\\" : "\\"; break;
        default: escaped += c;
      }
    }
    return element(name, escaped, escapesNul ? " escaped=\"nul\"" : "");
  }

  bool element(const char* name, const std::string& content, const char* attributes = "") {
    out_ += '<';
    out_ += name;
    out_ += attributes;
    out_ += '>';
    out_ += content;
    out_ += "</";
    out_ += name;
    out_ += ">\n";
    return true;
  }

  bool element(const char* emptyTag) {
    out_ += '<';
    out_ += emptyTag;
    out_ += ">\n";
    return true;
  }

  void indent(int depth) { out_.append(static_cast<size_t>(depth), '\t'); }

  bool fail(std::string fault) {
    fault_ = std::move(fault);
    return false;
  }

  std::string out_;
  std::string fault_;
};

}  // namespace

std::optional<std::string> writeXmlPlist(const Value& value, Error* error) {
  return XmlPlistWriter().write(value, error);
}

}  // namespace plat::plist::detail
