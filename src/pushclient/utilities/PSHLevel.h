#pragma once
// The push client's log levels: eight shared instances, compared by value,
// looked up by name or number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class PSHLevel {
 public:
  PSHLevel(const PSHLevel&) = delete;
  PSHLevel& operator=(const PSHLevel&) = delete;

  // The shared instances, made once. Note the order of values: WARN (30) lies
  // below INFO (40), and OFF (90) below FORCE (100) and ERROR (110).
  static const PSHLevel& test();   // 250, never written
  static const PSHLevel& error();  // 110
  static const PSHLevel& force();  // 100
  static const PSHLevel& off();    // 90, never written
  static const PSHLevel& info();   // 40
  static const PSHLevel& warn();   // 30
  static const PSHLevel& debug();  // 20
  static const PSHLevel& all();    // 0, never written
  static const PSHLevel& normal() { return info(); }
  // The internal level has no instance.
  static const PSHLevel* internal() { return nullptr; }

  // Case-insensitive. "INTERNAL" gives null; "NORMAL", an unknown name and
  // no name give INFO.
  static const PSHLevel* levelWithName(std::optional<std::string_view> name);
  // 0, 20, 30, 90, 100, 110 and 250 give their level; any other value INFO.
  static const PSHLevel& levelWithInt(int32_t value);

  int32_t levelValue() const { return value_; }
  const std::string& name() const { return name_; }
  int32_t defaultLevel() const { return 40; }
  const std::string& description() const { return name_; }
  const std::string& stringValue() const { return name_; }

  // Receiver's value >= argument's value.
  bool isGreaterOrEqual(const PSHLevel& other) const { return value_ >= other.value_; }
  bool isEnabledFor(const PSHLevel& other) const { return isGreaterOrEqual(other); }

  bool operator==(const PSHLevel& other) const { return value_ == other.value_ && name_ == other.name_; }

 private:
  PSHLevel(int32_t value, std::string name) : value_(value), name_(std::move(name)) {}

  const int32_t value_;
  const std::string name_;
};
