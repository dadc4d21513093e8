/*
 * Checks a JSON writer by comparing its output character for character, and its error trace entry
 * for entry when a value has no JSON form. Settings for depth, layout and key order stay on the
 * writer from call to call, so the place of a setter within a test matters. Long outputs are
 * compared with text built by separate loops. Strings are tried with special characters at many
 * offsets, and the last test hands the written text to the parser of the same facade.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serviceclient/facades.h"

namespace {

using plat::Value;

// Pairs are used because they already compare and print in gtest. As with the parser, the
// innermost error comes first.
std::vector<std::pair<int64_t, std::string>> traceOf(const std::vector<plat::Error>& trace) {
  std::vector<std::pair<int64_t, std::string>> entries;
  for (const plat::Error& error : trace) entries.emplace_back(error.code, error.localizedDescription());
  return entries;
}

// Built by moving: copying a deep value recurses once per level.
Value nestedArrays(size_t depth) {
  // The first array is level one, so the loop starts at 1: depth 3 wraps twice and gives [[[]]].
  Value value = Value::array();
  for (size_t i = 1; i < depth; ++i) {
    Value::Array outer;
    // The old value is moved into the new outer array before the variable is assigned again, so no
    // level is copied on the way.
    outer.push_back(std::move(value));
    value = Value(std::move(outer));
  }
  return value;
}

template <typename Facade>
class JsonWriterTest : public ::testing::Test {
 protected:
  typename Facade::JsonWriter writer_;
};
TYPED_TEST_SUITE(JsonWriterTest, sctest::Facades, sctest::FacadeNames);

TYPED_TEST(JsonWriterTest, WritesCompactText) {
  struct Case {
    Value value;
    std::string text;
  };
  // The dictionary is listed with "b" first but written with "a" first, so output follows the
  // dictionary's order and not the order of insertion. A double without a fraction loses its
  // point: 3.0 is written as 3.
  const Case cases[] = {
      {Value::dictionary(), "{}"},
      {Value::array(), "[]"},
      {Value::array({1, true, false, Value::null(), "s", 2.5, -0.125}), R"([1,true,false,null,"s",2.5,-0.125])"},
      {Value::dictionary({{"b", Value::array({Value::dictionary()})}, {"a", 1}}), R"({"a":1,"b":[{}]})"},
      {Value::array({std::numeric_limits<int64_t>::min(), 1e300, 3.0}), "[-9223372036854775808,1e+300,3]"},
      // Only the quotation mark, the backslash and control characters are escaped.
      {Value::array({"a\"b\\c/d\x01\b\f\n\r\t\x1f"}), R"(["a\"b\\c/d\u0001\b\f\n\r\t\u001f"])"},
      {Value::array({std::string("nul\0", 4)}), R"(["nul\u0000"])"},
      {Value::array({"\u00e9\U0001F600\u2028"}), "[\"\u00e9\U0001F600\u2028\"]"},
      {Value::dictionary({{"k\"ey", "v"}}), R"({"k\"ey":"v"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(this->writer_.stringWithObject(c.value), c.text) << c.value;
    EXPECT_TRUE(this->writer_.errorTrace().empty());
  }
}

TYPED_TEST(JsonWriterTest, ObjectNeedsAnArrayOrDictionaryWhileFragmentsTakeAnyValue) {
  struct Case {
    Value value;
    std::string fragment;
  };
  const Case cases[] = {{Value("s"), "\"s\""}, {Value(1), "1"}, {Value(true), "true"}, {Value::null(), "null"}};
  for (const Case& c : cases) {
    // The failing call comes before the fragment call on the same writer, so the empty trace
    // afterwards shows that a new call clears the old errors.
    EXPECT_FALSE(this->writer_.stringWithObject(c.value)) << c.value;
    EXPECT_EQ(traceOf(this->writer_.errorTrace()),
              (std::vector<std::pair<int64_t, std::string>>{{4, "Not valid type for JSON"}}));
    EXPECT_EQ(this->writer_.stringWithFragment(c.value), c.fragment);
    EXPECT_TRUE(this->writer_.errorTrace().empty());
  }
}

TYPED_TEST(JsonWriterTest, ValuesWithoutAJsonFormFail) {
  using T = std::vector<std::pair<int64_t, std::string>>;
  struct Case {
    Value value;
    T trace;
  };
  // Arrays add no entry of their own, but each enclosing dictionary names the key it failed on: a
  // date under "inner" under "outer" gives three entries. A key that is not UTF-8 gives one entry
  // only, because the failure lies in the key and not in its value. Value() is refused, unlike
  // Value::null(), which is written as null.
  const Case cases[] = {
      {Value::array({Value(plat::Data{1, 2})}), T{{1, "JSON serialisation not supported for data"}}},
      {Value::array({Value(plat::Date{0})}), T{{1, "JSON serialisation not supported for date"}}},
      {Value::array({Value()}), T{{1, "JSON serialisation not supported for absent"}}},
      {Value::array({std::nan("")}), T{{1, "JSON serialisation not supported for non-finite number"}}},
      {Value::array({std::numeric_limits<double>::infinity()}),
       T{{1, "JSON serialisation not supported for non-finite number"}}},
      {Value::array({"\xff"}), T{{1, "JSON serialisation not supported for string that is not UTF-8"}}},
      {Value::dictionary({{"k", Value(plat::Data{})}}),
       T{{1, "JSON serialisation not supported for data"}, {1, "Unsupported value for key k in object"}}},
      {Value::dictionary({{"\xc3", 1}}), T{{1, "JSON serialisation not supported for string that is not UTF-8"}}},
      {Value::dictionary({{"outer", Value::dictionary({{"inner", Value(plat::Date{0})}})}}),
       T{{1, "JSON serialisation not supported for date"},
         {1, "Unsupported value for key inner in object"},
         {1, "Unsupported value for key outer in object"}}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(this->writer_.stringWithObject(c.value)) << c.value;
    EXPECT_EQ(traceOf(this->writer_.errorTrace()), c.trace) << c.value;
  }
  EXPECT_FALSE(this->writer_.stringWithFragment(Value(plat::Data{})));
  EXPECT_EQ(this->writer_.stringWithFragment(Value::array()), "[]") << "a failure leaves nothing behind";
  EXPECT_TRUE(this->writer_.errorTrace().empty());
}

TYPED_TEST(JsonWriterTest, NestingLimit) {
  EXPECT_TRUE(this->writer_.stringWithObject(nestedArrays(512)));
  EXPECT_FALSE(this->writer_.stringWithObject(nestedArrays(513)));
  const auto trace = traceOf(this->writer_.errorTrace());
  // One entry suffices here, because arrays add nothing as the failure passes outwards. The
  // parser's trace, by contrast, grows by one entry per level.
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0], std::make_pair(int64_t{7}, std::string("Nested too deep")));
  EXPECT_TRUE(this->writer_.stringWithObject(nestedArrays(512))) << "depth starts from zero again";

  // Zero removes the set limit but not the fixed ceiling: exactly kDepthCeiling levels are written
  // and one more is refused.
  this->writer_.setMaxDepth(0);
  EXPECT_TRUE(this->writer_.stringWithObject(nestedArrays(TypeParam::JsonBase::kDepthCeiling)));
  EXPECT_FALSE(this->writer_.stringWithObject(nestedArrays(TypeParam::JsonBase::kDepthCeiling + 1)));
}

TYPED_TEST(JsonWriterTest, HumanReadableIndentsTwoSpacesPerLevel) {
  this->writer_.setHumanReadable(true);
  const Value value = Value::dictionary(
      {{"a", Value::array({1, Value::array({2})})}, {"b", Value::dictionary()}, {"c", Value::array()}});
  // An element is indented by two spaces for each container around it, and the closing bracket
  // goes back to its container's own indent. Empty containers stay on one line at any depth.
  EXPECT_EQ(this->writer_.stringWithObject(value),
            "{\n"
            "  \"a\" : [\n"
            "    1,\n"
            "    [\n"
            "      2\n"
            "    ]\n"
            "  ],\n"
            "  \"b\" : {},\n"
            "  \"c\" : []\n"
            "}");
  this->writer_.setMaxDepth(0);  // no limit still indents by depth
  EXPECT_EQ(this->writer_.stringWithObject(Value::array({Value::array({1})})), "[\n  [\n    1\n  ]\n]");
}

// The text outgrows the writer's first buffer many times over, in pieces of
// every size, some of which end exactly where the buffer does.
TYPED_TEST(JsonWriterTest, TextLongerThanTheFirstBufferIsWrittenWhole) {
  // String number n has n letters and a newline. Written out it takes n + 4 characters: two quotes
  // and the two-character escape \n. Lengths that grow by one shift where each piece falls against
  // the end of the buffer, so an escape may also land across it.
  Value::Array strings;
  std::string expected = "[";
  for (size_t length = 0; length < 300; ++length) {
    strings.emplace_back(std::string(length, 'x') + "\n");
    expected += (length > 0 ? ",\"" : "\"") + std::string(length, 'x') + "\\n\"";
  }
  expected += "]";
  EXPECT_EQ(this->writer_.stringWithObject(Value(std::move(strings))), expected);

  constexpr size_t kLevels = 100;  // indentation alone outgrows the buffer
  std::string indented;
  for (size_t level = 1; level < kLevels; ++level) indented += "[\n" + std::string(2 * level, ' ');
  indented += "[]";
  // The condition tests level and then lowers it, so the body sees 98 down to 0 and the unsigned
  // counter is not used after it wraps. With three levels the result would be "[\n  [\n    []\n
  // ]\n]".
  for (size_t level = kLevels - 1; level-- > 0;) indented += "\n" + std::string(2 * level, ' ') + "]";
  this->writer_.setHumanReadable(true);
  EXPECT_EQ(this->writer_.stringWithObject(nestedArrays(kLevels)), indented);
}

TYPED_TEST(JsonWriterTest, SortedKeysFollowUtf16Order) {
  // U+FF61 comes before U+1F600 in UTF-8 bytes, after it in UTF-16 units.
  const Value value = Value::dictionary({{"\uFF61", 1}, {"\U0001F600", 2}, {"a", 3}});
  EXPECT_EQ(this->writer_.stringWithObject(value), "{\"a\":3,\"\uFF61\":1,\"\U0001F600\":2}");
  this->writer_.setSortKeys(true);
  // U+1F600 is the pair D83D DE00 in UTF-16, and D83D is below FF61. In UTF-8 its first byte F0 is
  // above EF, the first byte of U+FF61, hence the other order without sorting.
  EXPECT_EQ(this->writer_.stringWithObject(value), "{\"a\":3,\"\U0001F600\":2,\"\uFF61\":1}");
}

// Strings are passed over a word of eight bytes at a time: what needs an
// escape, and text that is not UTF-8, must be found wherever it falls.
TYPED_TEST(JsonWriterTest, EscapesAndChecksEveryPlaceOfAWord) {
  struct Piece {
    std::string raw;
    std::string written;  // nullopt-like: empty means the string cannot be written
  };
  // The pieces include neighbours of the escape rules: 0x1F is escaped while 0x7F and "/" are
  // written as they are. C3 opens a two-byte character, and neither a following "b" nor the end of
  // the string completes it.
  const Piece pieces[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\0'), "\\u0000"},
      {"\x1f", "\\u001f"}, {"\x7f", "\x7f"}, {"/", "/"}, {"\u00e9", "\u00e9"}, {"\U0001F600", "\U0001F600"},
      {"\xff", ""}, {"\xc3", ""},  // not UTF-8; the second is cut short
  };
  for (const Piece& piece : pieces) {
    // Offsets 0 to 17 put the piece at every position of the first two eight-byte words and beyond
    // them. At 8 it opens the second word; at 17 it is the last thing in the string.
    for (size_t at = 0; at <= 17; ++at) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(piece.raw) << " at " << at);
      // The filler is always 17 letters in total, and the two sides use different letters, so a
      // piece written in the wrong place shows in the output.
      const std::string before(at, 'a'), after(17 - at, 'b');
      const std::optional<std::string> text =
          this->writer_.stringWithObject(Value::array({before + piece.raw + after}));
      if (piece.written.empty()) {
        EXPECT_EQ(text, std::nullopt);
        EXPECT_EQ(traceOf(this->writer_.errorTrace()),
                  (std::vector<std::pair<int64_t, std::string>>{
                      {1, "JSON serialisation not supported for string that is not UTF-8"}}));
      } else {
        EXPECT_EQ(text, "[\"" + before + piece.written + after + "\"]");
      }
    }
  }
}

TYPED_TEST(JsonWriterTest, SortedKeysCompareWholeCharactersInUtf16Order) {
  this->writer_.setSortKeys(true);
  // In key order as UTF-16 units sort them: ASCII, U+00E9, U+20AC, then the
  // characters beyond U+FFFF (surrogate pairs), then U+E000 and up; a prefix
  // before what extends it; keys differing only in a later character.
  const std::vector<std::string> ordered = {"",          "a",          "ab",           "a\u00e9",    "a\u20ac",
                                            "a\U0001F600", "a\U0001F601", "a\U00100000", "a\uE000",   "a\uFF61",
                                            "b",         "\u00e9",     "\U0001F600x",  "\U0001F600y"};
  Value::Dictionary dictionary;
  // The value is the key's place in the list, so the output must count up from 0 whatever order
  // the dictionary itself uses. U+1F600 and U+1F601 share the unit D83D and differ only in the
  // second, DE00 against DE01. U+100000 starts with DBC0, still below E000.
  for (size_t i = 0; i < ordered.size(); ++i) dictionary.emplace(ordered[i], static_cast<int>(i));
  std::string expected = "{";
  for (size_t i = 0; i < ordered.size(); ++i) {
    if (i > 0) expected += ",";
    // Keys are pasted in unescaped, so a key added to the list must not contain a quote, backslash
    // or control character.
    expected += "\"" + ordered[i] + "\":" + std::to_string(i);
  }
  expected += "}";
  EXPECT_EQ(this->writer_.stringWithObject(Value(dictionary)), expected);
}

TYPED_TEST(JsonWriterTest, WrittenTextParsesBackToTheSameValue) {
  // The largest int64_t shows that integers do not pass through a double on the way: a double
  // would round 2^63 - 1 up to 2^63.
  const Value value = Value::dictionary({
      {"text", "quote \" backslash \\ control \x02 emoji \U0001F600"},
      {"numbers", Value::array({0, -1, 2.5, 1e-7, 123456789012345.0, std::numeric_limits<int64_t>::max()})},
      {"flags", Value::array({true, false, Value::null()})},
      {"nested", Value::dictionary({{"", Value::array({Value::dictionary()})}})},
  });
  // Both layouts must parse to the same value, so the added spaces and line breaks may fall only
  // between tokens and not inside strings.
  for (const bool humanReadable : {false, true}) {
    this->writer_.setHumanReadable(humanReadable);
    const std::optional<std::string> text = this->writer_.stringWithObject(value);
    ASSERT_TRUE(text);
    typename TypeParam::JsonParser parser;
    EXPECT_EQ(parser.objectWithString(*text), value) << *text;
  }
}

}  // namespace
