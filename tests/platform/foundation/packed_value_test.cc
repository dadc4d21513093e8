// A packed value unpacks to the value that was packed, of the same types:
// every kind, the edges of each (integer limits, negative zero, NaN, texts
// and data with NUL bytes, long decimal texts), and nesting.

#include "platform/foundation/value/packed_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

using plat::Value;

// Equal, and of the same type all the way down (Value's own equality takes
// 1 and 1.0 and true as one number).
void expectSame(const Value& actual, const Value& expected, const std::string& path = "value") {
  // The type is settled first because the accessors below are chosen by the expected type. A
  // failed ASSERT leaves only this call, so the caller still compares the remaining items.
  ASSERT_EQ(actual.type(), expected.type()) << path;
  // A decimal also keeps the text it was written with: 2.50 has to come back as "2.50", which
  // comparing the numbers would not show.
  ASSERT_EQ(actual.decimalText(), expected.decimalText()) << path;
  switch (expected.type()) {
    case Value::Type::Double: {
      const double a = actual.asDouble(), e = expected.asDouble();
      // Compares bits, not numbers: NaN is unequal to itself, and 0.0 equals -0.0, so == would
      // fail the first and miss a lost sign in the second.
      EXPECT_EQ(std::memcmp(&a, &e, sizeof a), 0) << path << ": " << a << " for " << e;
      return;
    }
    case Value::Type::Array:
      ASSERT_EQ(actual.asArray().size(), expected.asArray().size()) << path;
      for (size_t i = 0; i < expected.asArray().size(); ++i) {
        expectSame(actual.asArray()[i], expected.asArray()[i], path + "[" + std::to_string(i) + "]");
      }
      return;
    case Value::Type::Dictionary:
      // With equal sizes, finding every expected key also proves that there is no extra one.
      ASSERT_EQ(actual.asDictionary().size(), expected.asDictionary().size()) << path;
      for (const auto& [key, item] : expected.asDictionary()) {
        ASSERT_TRUE(actual.contains(key)) << path << "." << key;
        expectSame(actual[key], item, path + "." + key);
      }
      return;
    default:
      EXPECT_EQ(actual, expected) << path;
  }
}

TEST(PackedValue, EveryKindComesBackAsItWent) {
  const Value cases[] = {
      Value(),
      Value::null(),
      Value(true),
      Value(false),
      Value(0),
      Value(1),
      Value(-1),
      Value(63),
      Value(-64),
      Value(64),
      Value(std::numeric_limits<int64_t>::max()),
      Value(std::numeric_limits<int64_t>::min()),
      Value(0.0),
      Value(-0.0),
      Value(1.5),
      Value(std::numeric_limits<double>::infinity()),
      Value(std::numeric_limits<double>::quiet_NaN()),
      Value(std::numeric_limits<double>::denorm_min()),
      Value::decimal(0.1, "0.1"),
      Value::decimal(1e300, std::string(300, '9')),
      Value(""),
      Value("msg_status"),
      Value(std::string("a\0b", 3)),
      Value(std::string(70'000, 'x')),
      Value("\xE2\x80\xA8 and \xF0\x9F\x98\x80"),
      Value(plat::Data{}),
      Value(plat::Data{0, 1, 0, 255}),
      Value(plat::Date{1'700'000'000.25}),
      Value(plat::Date{-1.0}),
      Value::array(),
      Value::dictionary(),
      Value::array({Value(1), Value(1.0), Value(true), Value::null(), Value("1")}),
      Value::dictionary({{"itime", 1'700'000'123}, {"type", "msg_status"}, {"result", 2000}, {"msg_id", "9001"}}),
      Value::dictionary({{"", Value("empty key")}, {std::string("k\0ey", 4), Value::decimal(2.50, "2.50")}}),
  };
  for (const Value& value : cases) {
    // Cut to 80 characters so that a failure in the row with 70,000 letters stays readable.
    SCOPED_TRACE(value.description().substr(0, 80));
    expectSame(plat::PackedValue(value).unpack(), value);
  }
  // A PackedValue made from nothing must behave like a packed absent value.
  expectSame(plat::PackedValue().unpack(), Value());
}

TEST(PackedValue, NestedAndLargeContainersComeBackWhole) {
  // Deep nesting of both kinds of container.
  Value deep("bottom");
  for (int level = 0; level < 200; ++level) {
    // Even levels wrap in a dictionary and odd ones in an array, so level 0 is a dictionary around
    // "bottom" and level 199, the outermost, is an array.
    deep = level % 2 ? Value::array({deep, Value(level)}) : Value::dictionary({{"level", level}, {"inner", deep}});
  }
  expectSame(plat::PackedValue(deep).unpack(), deep);

  // Many entries: counts and lengths past one byte of their encoding.
  Value::Dictionary wide;
  Value::Array items;
  for (int i = 0; i < 5'000; ++i) {
    // The LL makes the product 64 bits wide: the last one, 4999 * 1000003 = 4999014997, does not
    // fit in 32.
    wide.emplace("key" + std::to_string(i), Value(i * 1'000'003LL));
    // Lengths run from 0 to 299 and start over, so empty texts and texts longer than 255 bytes
    // both occur.
    items.push_back(Value(std::string(static_cast<size_t>(i % 300), 'a' + i % 26)));
  }
  const Value large = Value::dictionary({{"wide", Value(std::move(wide))}, {"items", Value(std::move(items))}});
  expectSame(plat::PackedValue(large).unpack(), large);
}

TEST(PackedValue, ASmallDictionaryTakesFewBytes) {
  const Value item =
      Value::dictionary({{"itime", 1'700'000'123}, {"type", "msg_status"}, {"result", 2000}, {"msg_id", "9001"}});
  // The keys take 21 bytes of text and the two string values 14, 35 together. Staying below 64
  // leaves at most 28 bytes for the kinds, lengths, counts and both integers.
  EXPECT_LT(plat::PackedValue(item).byteSize(), 64u);
}

}  // namespace
