/*
 * Checks the dynamically typed value: its kinds, equality, conversions and container access,
 * followed by the text formatter and the log capture. Reads are lenient throughout, so a wrong
 * key, index or kind gives an absent value or a zero instead of an error. Absent and null are
 * separate states, and many of the expectations here rest on that difference.
 */
#include "platform/foundation/value/value.h"

#include <gtest/gtest.h>

#include "platform/foundation/log/log.h"
#include "platform/foundation/text/format.h"

namespace plat {
namespace {

TEST(Value, AbsentAndNullAreDistinct) {
  Value absent;
  Value null = Value::null();
  EXPECT_TRUE(absent.isAbsent());
  EXPECT_FALSE(absent.isNull());
  EXPECT_TRUE(null.isNull());
  // The boolean conversion asks whether a value is present, not whether it is truthy, so null
  // converts to true.
  EXPECT_TRUE(static_cast<bool>(null));
  EXPECT_FALSE(static_cast<bool>(absent));
  EXPECT_FALSE(absent == null);
}

TEST(Value, NumbersKeepTheirKindButCompareByValue) {
  EXPECT_TRUE(Value(1).isInt());
  EXPECT_TRUE(Value(1.0).isDouble());
  EXPECT_TRUE(Value(true).isBool());
  EXPECT_TRUE(Value(true).isNumber());
  EXPECT_EQ(Value(1), Value(1.0));
  // A boolean counts as a number, yet never equals the integer it converts to.
  EXPECT_FALSE(Value(true) == Value(1));
}

// A decimal is a double to every reader; only its text sets it apart, and the
// text goes wherever the value is copied.
TEST(Value, DecimalNumbersAreDoublesThatKeepTheirText) {
  // The number has more digits than a double can hold exactly, so only the text preserves it.
  const Value decimal = Value::decimal(1.2345678901234567e19, "12345678901234567890");
  EXPECT_EQ(decimal.type(), Value::Type::Double);
  EXPECT_TRUE(decimal.isNumber());
  EXPECT_TRUE(decimal.isKindOf(ValueClass::Number));
  EXPECT_EQ(decimal.asDouble(), 1.2345678901234567e19);
  EXPECT_EQ(decimal, Value(1.2345678901234567e19));
  // Equality looks at the number and ignores the text, so "2.00" equals the integer 2.
  EXPECT_EQ(Value::decimal(2.0, "2.00"), Value(2));
  EXPECT_FALSE(Value::decimal(1.0, "1") == Value(true));

  Value container = Value::array({decimal});
  const Value copy = container;
  EXPECT_EQ(copy[0].decimalText(), "12345678901234567890");
  EXPECT_EQ(Value(1.5).decimalText(), std::nullopt);
  EXPECT_EQ(Value("1.5").decimalText(), std::nullopt);

  // Texts of any length survive copies, moves and assignments.
  const std::string longText = "3.14159265358979323846264338327950288419716939937510";
  // The lengths are 3, 30, 31 and 52 characters, so short and long texts go through the same
  // copies and moves.
  for (const std::string& text : {std::string("0.1"), std::string(30, '1'), std::string(31, '1'), longText}) {
    SCOPED_TRACE(text);
    Value original = Value::decimal(1.0, text);
    Value copied = original;
    Value assigned = Value::decimal(2.0, "2");
    assigned = copied;
    Value moved = std::move(original);
    for (const Value* value : {&copied, &assigned, &moved}) EXPECT_EQ(value->decimalText(), text);
    // A long text is replaced by a short one, which must leave nothing of the old text behind.
    assigned = Value::decimal(3.0, longText);
    assigned = Value::decimal(4.0, "4");
    EXPECT_EQ(assigned.decimalText(), "4");
  }
}

struct CoercionCase {
  Value value;
  // Strings are read up to the first character that does not fit, so "  -17abc" gives -17. Doubles
  // are cut towards zero, and a number too large stops at INT64_MAX.
  int64_t integer;
  // Not derived from the integer: "YES" and "true" are true although their integer value is 0.
  bool boolean;
  double dbl;
};

TEST(Value, PlatformCoercions) {
  const CoercionCase cases[] = {
      {Value("2"), 2, true, 2.0},
      {Value("  -17abc"), -17, true, -17.0},
      {Value("2.7"), 2, true, 2.7},
      {Value("x"), 0, false, 0.0},
      {Value("YES"), 0, true, 0.0},
      {Value("true"), 0, true, 0.0},
      {Value("no"), 0, false, 0.0},
      {Value("0009"), 9, true, 9.0},
      {Value("99999999999999999999"), INT64_MAX, true, 1e20},
      {Value(3.9), 3, true, 3.9},
      {Value(-3.9), -3, true, -3.9},
      {Value(true), 1, true, 1.0},
      {Value(), 0, false, 0.0},
      {Value::null(), 0, false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.description());
    EXPECT_EQ(c.value.integerValue(), c.integer);
    EXPECT_EQ(c.value.boolValue(), c.boolean);
    EXPECT_DOUBLE_EQ(c.value.doubleValue(), c.dbl);
  }
}

TEST(Value, ContainerReadsNeverThrow) {
  Value dict = Value::dictionary({{"a", 1}, {"list", Value::array({"x", Value::null()})}});
  EXPECT_EQ(dict["a"], Value(1));
  EXPECT_TRUE(dict["missing"].isAbsent());
  EXPECT_TRUE(dict["list"][1].isNull());
  // The list has two elements, so index 2 is one past the end and reads as absent, unlike the
  // stored null at index 1.
  EXPECT_TRUE(dict["list"][2].isAbsent());
  EXPECT_TRUE(Value("text")["a"].isAbsent());
  EXPECT_TRUE(Value(3)[0].isAbsent());
}

TEST(Value, SettingAbsentRemovesTheKey) {
  Value dict;
  // An absent value turns into a dictionary on its first `set`, just as the one below becomes a
  // list on its first `append`.
  dict.set("k", "v");
  ASSERT_TRUE(dict.isDictionary());
  dict.set("k", Value());
  EXPECT_FALSE(dict.contains("k"));
  Value list;
  list.append(1);
  list.append("two");
  EXPECT_EQ(list.size(), 2u);
}

TEST(Format, ConversionsTakeArgumentsInOrder) {
  EXPECT_EQ(format("config.xml parse error line %ld col %ld", 3L, 14L), "config.xml parse error line 3 col 14");
  EXPECT_EQ(format("url='%@'", std::string("http://a/")), "url='http://a/'");
  EXPECT_EQ(format("%d%% of %s", 50, "all"), "50% of all");
  // Width 5 pads 42 on the left, and the minus sign pads 7 on the right to three columns.
  EXPECT_EQ(format("%.2f|%5d|%-3d|%x", 1.234, 42, 7, 255), "1.23|   42|7  |ff");
  EXPECT_EQ(format("%@ and %@", Value(1), Value(2.5)), "1 and 2.5");
  // A conversion without an argument prints nothing, and an unknown one, as in the next check, is
  // left in the text as written.
  EXPECT_EQ(format("missing %@"), "missing ");
  EXPECT_EQ(format("odd %k end", 1), "odd %k end");
}

TEST(Log, CaptureCollectsLinesAndNests) {
  LogCapture outer;
  log("first %d", 1);
  {
    LogCapture inner;
    log("second");
    EXPECT_TRUE(inner.contains("second"));
  }
  // The inner capture took "second" for itself, so the outer one holds just the line logged before
  // it began.
  EXPECT_EQ(outer.lines(), std::vector<std::string>{"first 1"});
}

}  // namespace
}  // namespace plat
