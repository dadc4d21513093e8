#pragma once
// The platform's one dynamic value: what dictionaries, arrays, strings, numbers,
// bytes, dates and the null object are on the phone platform. "Absent" (no
// object at all) is a value of its own and is distinct from the null object.

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/value/decimal_number.h"

namespace plat {

using Data = std::vector<uint8_t>;

// The null object: a placeholder that stands in an array or dictionary.
struct Null {
  bool operator==(const Null&) const = default;
};

// A point in time, in seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;
  bool operator==(const Date&) const = default;
};

// The platform's object classes, for "is this argument a kind of X" questions.
// Number covers booleans, integers and doubles alike, as the platform's number
// class does.
enum class ValueClass { Null, Number, String, Data, Date, Array, Dictionary };

class Value {
 public:
  using Array = std::vector<Value>;
  using Dictionary = std::map<std::string, Value, std::less<>>;

  enum class Type { Absent, Null, Bool, Int, Double, String, Data, Date, Array, Dictionary };

  Value() = default;  // absent
  Value(Null) : storage_(Null{}) {}
  Value(bool b) : storage_(b) {}
  Value(int i) : storage_(static_cast<int64_t>(i)) {}
  Value(long i) : storage_(static_cast<int64_t>(i)) {}
  Value(long long i) : storage_(static_cast<int64_t>(i)) {}
  Value(unsigned i) : storage_(static_cast<int64_t>(i)) {}
  Value(unsigned long i) : storage_(static_cast<int64_t>(i)) {}
  Value(unsigned long long i) : storage_(static_cast<int64_t>(i)) {}
  Value(double d) : storage_(d) {}
  Value(const char* s) : storage_(std::string(s)) {}
  Value(std::string s) : storage_(std::move(s)) {}
  Value(std::string_view s) : storage_(std::string(s)) {}
  Value(Data d) : storage_(std::move(d)) {}
  Value(Date d) : storage_(d) {}
  Value(Array a) : storage_(std::move(a)) {}
  Value(Dictionary d) : storage_(std::move(d)) {}

  static Value null() { return Value(Null{}); }
  // A number that keeps the decimal text it was read from. It is a Double to
  // every reader; decimalText() gives the text back to a writer.
  static Value decimal(double value, std::string_view text) {
    Value number;
    number.storage_.emplace<DecimalNumber>(value, text);
    return number;
  }
  static Value array(std::initializer_list<Value> items = {}) { return Value(Array(items)); }
  static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> items = {}) {
    return Value(Dictionary(items));
  }

  Type type() const {
    const size_t index = storage_.index();
    return index == kDecimalIndex ? Type::Double : static_cast<Type>(index);
  }
  bool isAbsent() const { return type() == Type::Absent; }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInt() const { return type() == Type::Int; }
  bool isDouble() const { return type() == Type::Double; }
  bool isNumber() const { return isBool() || isInt() || isDouble(); }
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }
  // True for every value but absent; the null object is present.
  explicit operator bool() const { return !isAbsent(); }

  bool isKindOf(ValueClass cls) const;

  // Strict access: throws std::bad_variant_access when the type differs.
  bool asBool() const { return std::get<bool>(storage_); }
  int64_t asInt() const { return std::get<int64_t>(storage_); }
  double asDouble() const {
    if (const auto* decimal = std::get_if<DecimalNumber>(&storage_)) return decimal->value();
    return std::get<double>(storage_);
  }
  // The text of a number made by decimal(); nullopt for every other value.
  std::optional<std::string_view> decimalText() const {
    const auto* decimal = std::get_if<DecimalNumber>(&storage_);
    if (!decimal) return std::nullopt;
    return decimal->text();
  }
  const std::string& asString() const { return std::get<std::string>(storage_); }
  std::string& asString() { return std::get<std::string>(storage_); }
  const Data& asData() const { return std::get<Data>(storage_); }
  Data& asData() { return std::get<Data>(storage_); }
  Date asDate() const { return std::get<Date>(storage_); }
  const Array& asArray() const { return std::get<Array>(storage_); }
  Array& asArray() { return std::get<Array>(storage_); }
  const Dictionary& asDictionary() const { return std::get<Dictionary>(storage_); }
  Dictionary& asDictionary() { return std::get<Dictionary>(storage_); }

  // The platform's coercions, as the number and string classes answer them.
  // Strings: leading white space is skipped, then an optional sign and digits
  // ("2" is 2, "2.7" is 2, "x" is 0); a boolean is true when the text begins
  // with Y, y, T, t or a digit 1 to 9 (after white space, sign and zeros).
  // Numbers convert between themselves (doubles truncate toward zero).
  // Anything else answers 0, 0.0 or false.
  int64_t integerValue() const;
  double doubleValue() const;
  bool boolValue() const;
  // Strings as they are; numbers as the platform writes them ("1", "2.5",
  // booleans "1"/"0"); absent and everything else give the empty string.
  std::string stringValue() const;

  // Container reads that never throw: absent when not a container, when the
  // key is missing or when the index is out of range.
  const Value& operator[](std::string_view key) const;
  const Value& operator[](size_t index) const;
  const Value& at(std::string_view key) const { return (*this)[key]; }
  const Value& at(size_t index) const { return (*this)[index]; }
  bool contains(std::string_view key) const;
  // Element count of an array or dictionary, byte count of data, 0 otherwise.
  size_t size() const;
  bool empty() const { return size() == 0; }

  // Container writes: the value becomes a dictionary (or array) when absent.
  // Setting a key to absent removes it, as the platform's setValue:forKey: does.
  void set(std::string key, Value value);
  void erase(std::string_view key);
  void append(Value value);

  // Numbers compare by value across int and double; booleans equal only booleans.
  bool operator==(const Value& other) const;

  // A readable rendering for log lines, in the platform's description style.
  std::string description() const;

 private:
  // In the order of Type; a DecimalNumber, last, is a Double.
  std::variant<std::monostate, Null, bool, int64_t, double, std::string, Data, Date, Array, Dictionary, DecimalNumber>
      storage_;
  static constexpr size_t kDecimalIndex = 10;
  static_assert(std::is_same_v<std::variant_alternative_t<kDecimalIndex, decltype(storage_)>, DecimalNumber>);
  static_assert(sizeof(DecimalNumber) <= sizeof(Dictionary), "a decimal must not make every value larger");
};

// The shared absent value, for reads that return a reference.
const Value& absentValue();

const char* typeName(Value::Type type);
// The class the phone's object runtime would name for the value ("NSString",
// "NSNumber", "NSDictionary", …; "(null)" for absent), for log lines that
// print a value's class.
const char* runtimeClassName(const Value& value);

// Writes the type name and the description, for diagnostics and test failures.
std::ostream& operator<<(std::ostream& os, const Value& value);

}  // namespace plat
