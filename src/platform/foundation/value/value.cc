/*
 * Converts, reads, changes, compares and prints the dynamic value. Conversions switch on type()
 * and pass text and doubles to the file-local helpers, where unreadable text becomes zero or false
 * and integers clamp to the 64-bit range. Container reads fall back to one shared absent value, so
 * lookups can be chained through missing keys. set() and append() first turn an absent value into
 * a container, and description() walks nested containers recursively.
 */
#include "platform/foundation/value/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>

namespace plat {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Stops at the first character that is not a digit, so "12abc" gives 12 and text without leading
// digits gives 0.
int64_t integerFromText(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that the minimum fits; saturate on overflow.
  int64_t acc = 0;
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int digit = s[i] - '0';
    // Tested before multiplying, because signed overflow is undefined. With acc at
    // -922337203685477580, digit 8 gives that same bound and passes, landing exactly on the
    // minimum; digit 9 gives a bound ending in 579, so the result saturates.
    if (acc < (lowest + digit) / 10) {
      return negative ? lowest : std::numeric_limits<int64_t>::max();
    }
    acc = acc * 10 - digit;
  }
  if (negative) return acc;
  // The minimum has no positive counterpart, so negating it would overflow: "9223372036854775808"
  // without a minus sign gives the maximum.
  if (acc == lowest) return std::numeric_limits<int64_t>::max();
  return -acc;
}

// One character decides, once white space, a sign and zeros are skipped: "007" is true, while
// "0.5" is false because the dot follows the zero.
bool boolFromText(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i >= s.size()) return false;
  char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Takes a std::string rather than a view because strtod needs terminated text. When nothing
// converts, strtod leaves end at begin.
double doubleFromText(const std::string& s) {
  const char* begin = s.c_str();
  char* end = nullptr;
  double d = std::strtod(begin, &end);
  return end == begin ? 0.0 : d;
}

int64_t truncateToInteger(double d) {
  if (std::isnan(d)) return 0;
  // The constant is 2^63, one more than the largest int64_t. Casting a double that is out of range
  // or NaN is undefined, so those cases must return before the cast.
  if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

std::string doubleText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double: 2.0
  // becomes "2". It adds no terminator, so result.ptr marks the end.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, result.ptr);
}

void describe(const Value& v, std::string& out, int depth) {
  const std::string indent(static_cast<size_t>(depth) * 4, ' ');
  switch (v.type()) {
    case Value::Type::Absent: out += "(null)"; break;
    case Value::Type::Null: out += "<null>"; break;
    case Value::Type::String: {
      const std::string& s = v.asString();
      // An empty string counts as not plain, so inside a container it shows as a pair of quotes
      // instead of vanishing.
      bool plain = !s.empty() && s.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.") == std::string::npos;
      if (plain || depth == 0) {
        out += s;
      } else {
        out += '"';
        for (char c : s) {
          if (c == '"' || c == '\\') out += '\\';
          out += c;
        }
        out += '"';
      }
      break;
    }
    case Value::Type::Data: {
      static const char* hex = "0123456789abcdef";
      out += '<';
      const Data& d = v.asData();
      for (size_t i = 0; i < d.size(); ++i) {
        // A space goes before every fourth byte except the first, so bytes 1 to 5 print as
        // <01020304 05>.
        if (i && i % 4 == 0) out += ' ';
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
      }
      out += '>';
      break;
    }
    case Value::Type::Array: {
      out += "(\n";
      const auto& a = v.asArray();
      for (size_t i = 0; i < a.size(); ++i) {
        out += indent + "    ";
        describe(a[i], out, depth + 1);
        out += i + 1 < a.size() ? ",\n" : "\n";
      }
      out += indent + ")";
      break;
    }
    case Value::Type::Dictionary: {
      out += "{\n";
      for (const auto& [key, item] : v.asDictionary()) {
        out += indent + "    ";
        // Wrapping the key in a Value gives it the same quoting as a nested string; depth + 1 is
        // above zero, so the top-level exemption cannot apply.
        describe(Value(key), out, depth + 1);
        out += " = ";
        describe(item, out, depth + 1);
        out += ";\n";
      }
      out += indent + "}";
      break;
    }
    default: out += v.stringValue(); break;
  }
}

}  // namespace

// The static lives until program exit, so operator[] can return a reference to it on a miss.
const Value& absentValue() {
  static const Value absent;
  return absent;
}

const char* typeName(Value::Type type) {
  switch (type) {
    case Value::Type::Absent: return "absent";
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return "bool";
    case Value::Type::Int: return "int";
    case Value::Type::Double: return "double";
    case Value::Type::String: return "string";
    case Value::Type::Data: return "data";
    case Value::Type::Date: return "date";
    case Value::Type::Array: return "array";
    case Value::Type::Dictionary: return "dictionary";
  }
  return "unknown";
}

const char* runtimeClassName(const Value& value) {
  switch (value.type()) {
    case Value::Type::Absent: return "(null)";
    case Value::Type::Null: return "NSNull";
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::Double: return "NSNumber";
    case Value::Type::String: return "NSString";
    case Value::Type::Data: return "NSData";
    case Value::Type::Date: return "NSDate";
    case Value::Type::Array: return "NSArray";
    case Value::Type::Dictionary: return "NSDictionary";
  }
  return "NSObject";
}

// An absent value is of no class, so every case answers false for it.
bool Value::isKindOf(ValueClass cls) const {
  switch (cls) {
    case ValueClass::Null: return isNull();
    case ValueClass::Number: return isNumber();
    case ValueClass::String: return isString();
    case ValueClass::Data: return isData();
    case ValueClass::Date: return isDate();
    case ValueClass::Array: return isArray();
    case ValueClass::Dictionary: return isDictionary();
  }
  return false;
}

int64_t Value::integerValue() const {
  switch (type()) {
    case Type::Bool: return asBool() ? 1 : 0;
    case Type::Int: return asInt();
    case Type::Double: return truncateToInteger(asDouble());
    case Type::String: return integerFromText(asString());
    default: return 0;
  }
}

double Value::doubleValue() const {
  switch (type()) {
    case Type::Bool: return asBool() ? 1.0 : 0.0;
    case Type::Int: return static_cast<double>(asInt());
    case Type::Double: return asDouble();
    case Type::String: return doubleFromText(asString());
    default: return 0.0;
  }
}

bool Value::boolValue() const {
  switch (type()) {
    case Type::Bool: return asBool();
    case Type::Int: return asInt() != 0;
    // Not the same as integerValue() != 0: 0.5 is true here but truncates to 0 there.
    case Type::Double: return asDouble() != 0.0;
    case Type::String: return boolFromText(asString());
    default: return false;
  }
}

std::string Value::stringValue() const {
  switch (type()) {
    case Type::Bool: return asBool() ? "1" : "0";
    case Type::Int: return std::to_string(asInt());
    case Type::Double: return doubleText(asDouble());
    case Type::String: return asString();
    case Type::Date: return doubleText(asDate().secondsSince1970);
    default: return std::string();
  }
}

const Value& Value::operator[](std::string_view key) const {
  if (!isDictionary()) return absentValue();
  const auto& dict = asDictionary();
  auto it = dict.find(key);
  return it == dict.end() ? absentValue() : it->second;
}

const Value& Value::operator[](size_t index) const {
  if (!isArray()) return absentValue();
  const auto& array = asArray();
  return index < array.size() ? array[index] : absentValue();
}

// A key that holds the null object counts as present.
bool Value::contains(std::string_view key) const {
  return isDictionary() && asDictionary().find(key) != asDictionary().end();
}

size_t Value::size() const {
  switch (type()) {
    case Type::Array: return asArray().size();
    case Type::Dictionary: return asDictionary().size();
    case Type::Data: return asData().size();
    default: return 0;
  }
}

void Value::set(std::string key, Value value) {
  // Runs before the removal check, so setting a key to absent on an absent value leaves an empty
  // dictionary. Any other non-dictionary makes asDictionary() throw.
  if (isAbsent()) storage_ = Dictionary{};
  auto& dict = asDictionary();
  if (value.isAbsent()) {
    auto it = dict.find(key);
    if (it != dict.end()) dict.erase(it);
    return;
  }
  dict.insert_or_assign(std::move(key), std::move(value));
}

void Value::erase(std::string_view key) {
  if (!isDictionary()) return;
  auto& dict = asDictionary();
  auto it = dict.find(key);
  if (it != dict.end()) dict.erase(it);
}

void Value::append(Value value) {
  // Unlike set(), an absent argument is stored as an element. A value that is neither absent nor
  // an array throws in asArray().
  if (isAbsent()) storage_ = Array{};
  asArray().push_back(std::move(value));
}

bool Value::operator==(const Value& other) const {
  const bool numeric = (isInt() || isDouble()) && (other.isInt() || other.isDouble());
  if (numeric) {
    // Two integers compare exactly, since doubles cannot tell 2^53 from 2^53 + 1. Mixed pairs go
    // through double, so 2 equals 2.0, and a decimal number compares by value, ignoring its text.
    if (isInt() && other.isInt()) return asInt() == other.asInt();
    return doubleValue() == other.doubleValue();
  }
  // The variant compares the held alternative first, so true does not equal 1. Elements of
  // containers come back through this operator, so an array of 1 equals an array of 1.0.
  return storage_ == other.storage_;
}

std::ostream& operator<<(std::ostream& os, const Value& value) {
  return os << typeName(value.type()) << " " << value.description();
}

std::string Value::description() const {
  std::string out;
  describe(*this, out, 0);
  return out;
}

}  // namespace plat
