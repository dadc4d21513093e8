/*
 * Checks the JSON writer and reader separately against tables of values, texts and expected
 * errors, then feeds the output of one to the other. The table of malformed texts serves two
 * tests: one pins the message and byte position that read() gives, the other requires
 * readArrayElements() to fail with the same message. The nesting limit of 512 is tested from both
 * sides, so that what the writer accepts at the limit can be read again. The last tests damage a
 * document byte by byte and require either a positioned error or a value that survives writing and
 * reading.
 */
#include "platform/foundation/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace plat::json {
namespace {

std::string describe(const Value& v) { return v.description(); }

struct WriteCase {
  const char* name;
  Value value;
  std::string expected;
};

TEST(JsonWrite, CompactForm) {
  // A double without a fraction is written without one, so 2.0 gives 2, and exponents have at
  // least two digits, so 1.5e-7 gives 1.5e-07. The slash and byte 0x7F pass through unescaped. The
  // control character case gives its length of 3 because a plain literal would end at its leading
  // NUL. The last case lists b before a" and expects them swapped.
  const WriteCase cases[] = {
      {"empty containers", Value::array({Value::array(), Value::dictionary()}), "[[],{}]"},
      {"scalars keep their kind", Value::array({1, 2.0, 2.5, true, false, Value::null()}), "[1,2,2.5,true,false,null]"},
      {"shortest doubles", Value::array({0.1, -0.5, 1e21, 1.5e-7}), "[0.1,-0.5,1e+21,1.5e-07]"},
      {"int64 limits",
       Value::array({std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}),
       "[-9223372036854775808,9223372036854775807]"},
      {"quote, backslash and slash", Value::array({"a\"b\\c/d"}), R"(["a\"b\\c/d"])"},
      {"named control escapes", Value::array({"\n\r\t\b\f"}), R"(["\n\r\t\b\f"])"},
      {"other control characters", Value::array({std::string("\x00\x01\x1f", 3)}), R"(["\u0000\u0001\u001f"])"},
      {"non-ASCII stays UTF-8", Value::array({"\xC3\xA9\xF0\x9F\x98\x80\x7F"}), "[\"\xC3\xA9\xF0\x9F\x98\x80\x7F\"]"},
      {"keys are sorted and escaped",
       Value::dictionary({{"b", 1}, {"a\"", Value::array({Value::dictionary({{"c", "d"}})})}}),
       R"({"a\"":[{"c":"d"}],"b":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    EXPECT_EQ(write(c.value, {}, &error), c.expected);
    // The validity check has to agree with the writer: what write() accepts here must pass it, and
    // the refused values further down must fail it.
    EXPECT_TRUE(isValidJSONObject(c.value));
  }
}

TEST(JsonWrite, PrettyFormIndentsTwoSpacesWithSpacedColons) {
  const Value value = Value::dictionary({
      {"list", Value::array({1, Value::dictionary({{"k", "v"}}), Value::array()})},
      {"name", "x"},
      {"none", Value::dictionary()},
  });
  // Only containers with content are spread over lines; the empty array and dictionary stay closed
  // up as [] and {} even in the pretty form.
  const std::string expected =
      "{\n"
      "  \"list\" : [\n"
      "    1,\n"
      "    {\n"
      "      \"k\" : \"v\"\n"
      "    },\n"
      "    []\n"
      "  ],\n"
      "  \"name\" : \"x\",\n"
      "  \"none\" : {}\n"
      "}";
  EXPECT_EQ(write(value, {.pretty = true}), expected);
}

TEST(JsonWrite, FragmentsOnlyWhenAllowed) {
  const Value scalars[] = {Value("x"), Value(3), Value(1.5), Value(true), Value::null()};
  for (const Value& v : scalars) {
    SCOPED_TRACE(describe(v));
    Error error;
    // Default options refuse a bare scalar although the value itself can be written, as the last
    // check in this loop shows by allowing fragments.
    EXPECT_EQ(write(v, {}, &error), std::nullopt);
    EXPECT_EQ(error.code, kErrorCodeWrite);
    EXPECT_EQ(error.localizedDescription(), "Invalid top-level type in JSON write");
    EXPECT_FALSE(isValidJSONObject(v));
    EXPECT_TRUE(isValidJSONObject(v, true));
  }
  EXPECT_EQ(write(Value("a\"b"), {.allowFragments = true}), R"("a\"b")");
  EXPECT_EQ(write(Value(3), {.allowFragments = true}), "3");
}

struct UnwritableCase {
  const char* name;
  Value value;
  std::string description;
};

TEST(JsonWrite, UnwritableValuesFailWithAnError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The message gives the kind of the offending value but not its place, so an absent value at the
  // top, in an array or three containers down yields the same text. Negative infinity is reported
  // simply as infinite. The key \xC3 is a UTF-8 lead byte with no continuation byte after it.
  const UnwritableCase cases[] = {
      {"NaN", Value::array({nan}), "Invalid number value (NaN) in JSON write"},
      {"infinity in a dictionary", Value::dictionary({{"x", -inf}}), "Invalid number value (infinite) in JSON write"},
      {"data", Value::array({Data{1, 2}}), "Invalid type in JSON write (data)"},
      {"date", Value::dictionary({{"when", Date{5}}}), "Invalid type in JSON write (date)"},
      {"absent in an array", Value::array({1, Value()}), "Invalid type in JSON write (absent)"},
      {"absent deep inside", Value::dictionary({{"a", Value::array({Value::dictionary({{"b", Value()}})})}}),
       "Invalid type in JSON write (absent)"},
      {"absent at the top", Value(), "Invalid type in JSON write (absent)"},
      {"data at the top", Value(Data{}), "Invalid type in JSON write (data)"},
      {"string that is not UTF-8", Value::array({"\xFF"}), "Invalid string in JSON write (not UTF-8)"},
      {"key that is not UTF-8", Value::dictionary({{"\xC3", 1}}), "Invalid string in JSON write (not UTF-8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool pretty : {false, true}) {
      Error error;
      // Fragments are allowed so that the top-level absent and data cases fail for their type and
      // not for being fragments.
      EXPECT_EQ(write(c.value, {.pretty = pretty, .allowFragments = true}, &error), std::nullopt);
      EXPECT_EQ(error.domain, kErrorDomain);
      EXPECT_EQ(error.code, kErrorCodeWrite);
      EXPECT_EQ(error.localizedDescription(), c.description);
    }
    EXPECT_FALSE(isValidJSONObject(c.value, true));
  }
  EXPECT_EQ(write(Value::array({Data{}})), std::nullopt);  // no error out-parameter: still no crash
}

struct ReadCase {
  const char* text;
  Value expected;
};

TEST(JsonRead, ValuesAndTheirKinds) {
  const ReadCase cases[] = {
      {"[]", Value::array()},
      {" {\"a\" : [1, 2.5, true, null, \"x\"]}\n", Value::dictionary({{"a", Value::array({1, 2.5, true, Value::null(), "x"})}})},
      {"\xEF\xBB\xBF[1]", Value::array({1})},  // byte-order mark
      {R"(["\"\\\/\b\f\n\r\t"])", Value::array({"\"\\/\b\f\n\r\t"})},
      {R"(["\u00e9\u20AC\ud83d\ude00\u0000"])", Value::array({std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0", 10)})},
      {"[\"\xC3\xA9\"]", Value::array({"\xC3\xA9"})},
      {R"({"k":1,"k":2})", Value::dictionary({{"k", 2}})},  // the last duplicate wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Error error;
    std::optional<Value> value = read(c.text, false, &error);
    // Stops here on failure because the next line dereferences the optional.
    ASSERT_TRUE(value) << error.localizedDescription();
    EXPECT_EQ(*value, c.expected);
  }
}

struct NumberCase {
  const char* text;
  Value::Type type;
  double value;
};

TEST(JsonRead, NumbersBecomeIntWhenTheyFitAndDoubleOtherwise) {
  // An integer literal stays Int while it fits in 64 signed bits: 9223372036854775807 does, and
  // one more becomes Double. A fraction or exponent makes a Double even when the number is whole,
  // as in 1.0 and 2.5e3. The sign of -0 is lost because it becomes the integer 0.
  const NumberCase cases[] = {
      {"0", Value::Type::Int, 0},
      {"-0", Value::Type::Int, 0},
      {"42", Value::Type::Int, 42},
      {"-9223372036854775808", Value::Type::Int, -9223372036854775808.0},
      {"9223372036854775807", Value::Type::Int, 9223372036854775807.0},
      {"9223372036854775808", Value::Type::Double, 9223372036854775808.0},
      {"-9223372036854775809", Value::Type::Double, -9223372036854775809.0},
      {"123456789012345678901234567890", Value::Type::Double, 1.2345678901234568e29},
      {"1.0", Value::Type::Double, 1.0},
      {"2.5e3", Value::Type::Double, 2500},
      {"1E-2", Value::Type::Double, 0.01},
      {"1e-400", Value::Type::Double, 0},  // too small: rounds to zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Fragments are allowed because each text is a bare number.
    std::optional<Value> value = read(c.text, true);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type(), c.type);
    EXPECT_DOUBLE_EQ(value->doubleValue(), c.value);
  }
  // As doubles, this number and the next one up are equal, so the table cannot show a lost digit;
  // the integer comparison can.
  EXPECT_EQ(read("9223372036854775807", true)->asInt(), std::numeric_limits<int64_t>::max());
}

struct MalformedCase {
  std::string text;
  // Counts bytes, not characters, from the start of the text.
  size_t offset;
  // A fragment of the message, so the rest of the wording can change without touching the table.
  const char* says;
};

// The table is built on the first call and then shared by reference, so the tests using it do not
// depend on each other's order.
const std::vector<MalformedCase>& malformedCases() {
  static const std::vector<MalformedCase> cases = {
      {"", 0, "empty"},
      {"  \n", 3, "white space"},
      {"\"x\"", 0, "fragments are not allowed"},
      {"42", 0, "fragments are not allowed"},
      {"[1,]", 3, "a value was expected"},
      {"[1 2]", 3, "',' or ']'"},
      {"[1", 2, "end of text in an array"},
      {"{\"a\" 1}", 5, "':' was expected"},
      {"{a:1}", 1, "object key"},
      {"{\"a\":1,}", 7, "object key"},
      {"{\"a\":1", 6, "end of text in an object"},
      {"[1] x", 4, "after the value"},
      {"[1]]", 3, "after the value"},
      {"[tru]", 1, "\"true\""},
      {"[nul", 1, "\"null\""},
      {"[NaN]", 1, "'N'"},
      {"[01]", 1, "leading zeros"},
      {"[-]", 2, "digit"},
      {"[1.]", 3, "after '.'"},
      {"[1e]", 3, "exponent"},
      {"[+1]", 1, "'+'"},
      {"[1e400]", 1, "out of range"},
      {"[-1e400]", 1, "out of range"},
      {"[\"abc", 5, "end of text in a string"},
      {"[\"a\nb\"]", 3, "control character"},
      {"[\"\xFF\"]", 2, "invalid UTF-8"},
      {"[\"\xC3\"]", 2, "invalid UTF-8"},
      {"[\"\xED\xA0\x80\"]", 2, "invalid UTF-8"},
      {"[\xFF]", 1, "byte 0xFF"},
      {"[\"\\x\"]", 2, "invalid escape"},
      {"[\"\\u12\"]", 2, "\\u escape"},
      {"[\"\\uZZZZ\"]", 2, "hex digit"},
      {"[\"\\ud800\"]", 2, "unpaired surrogate"},
      {"[\"\\ud800\\u0041\"]", 2, "unpaired surrogate"},
      {"[\"\\ude00\"]", 2, "unpaired surrogate"},
      {"[\"\\", 2, "escape"},
      {std::string("[1,\0]", 5), 3, "byte 0x00"},
  };
  return cases;
}

TEST(JsonRead, MalformedTextNamesWhatFailedAndWhere) {
  for (const auto& c : malformedCases()) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    Error error;
    EXPECT_EQ(read(c.text, false, &error), std::nullopt);
    EXPECT_EQ(error.domain, kErrorDomain);
    EXPECT_EQ(error.code, kErrorCodeRead);
    const std::string description = error.localizedDescription();
    // The colon ends the number, so an expected offset of 1 is not satisfied by a message about
    // byte 12.
    EXPECT_NE(description.find("at byte " + std::to_string(c.offset) + ":"), std::string::npos) << description;
    EXPECT_NE(description.find(c.says), std::string::npos) << description;
  }
}

// Reading an array element by element accepts and refuses what read() does,
// with the same error, and each element's text reads back to its value.
TEST(JsonRead, ArrayElementsOneAtATimeAgreeWithReadingWhole) {
  const std::string document = R"(["s",[1,{"k":"v
"}],-2.5e3,true,null,{"a":[]},"\u00e9\ud83d\ude00"])";
  // Adds a byte-order mark with spacing, empty and nested arrays, a top-level dictionary, and
  // nesting exactly at the limit and one level past it.
  std::vector<std::string> texts = {document, "\xEF\xBB\xBF [ 1 , 2 ] ", "[]", "[[[]]]", R"({"a":[1,2]})",
                                    std::string(512, '[') + std::string(512, ']'),
                                    std::string(513, '[') + std::string(513, ']')};
  for (const auto& c : malformedCases()) texts.push_back(c.text);
  // Puts each replacement at each position in turn, one changed byte per text, which breaks
  // strings, escapes, numbers and brackets alike.
  for (size_t i = 0; i < document.size(); ++i) {
    for (char replacement : {'"', '\\', '[', ']', '{', '}', ',', ':', '\0', '\xFF', ' '}) {
      texts.push_back(document);
      texts.back()[i] = replacement;
    }
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    Error wholeError, elementsError;
    const std::optional<Value> whole = read(text, false, &wholeError);
    // Only the first decodedCount elements arrive decoded; later ones arrive as an absent Value
    // with their text. With 2, elements 0 and 1 carry values and element 2 onwards only text.
    for (const size_t decodedCount : {size_t{0}, size_t{2}, size_t{100}}) {
      Value::Array elements;
      const std::optional<TopLevel> topLevel =
          readArrayElements(text, decodedCount, [&](Value element, std::string_view elementText) {
            // Fragments are allowed here because an element may be a bare scalar.
            const std::optional<Value> readBack = read(elementText, true);
            // A failed assertion leaves only this callback, not the test; the comparison with the
            // whole value then fails too, as the element is not added.
            ASSERT_TRUE(readBack) << elementText;
            // The size before the push is the index of the current element.
            EXPECT_EQ(element, elements.size() < decodedCount ? *readBack : Value()) << elementText;
            // Keeps the value read from the text, since the element itself may be absent; this
            // lets the whole array be rebuilt and compared below.
            elements.push_back(*readBack);
          }, &elementsError);
      ASSERT_EQ(topLevel.has_value(), whole.has_value());
      if (!whole) {
        // Elements handed over before the error are ignored; only the message has to match.
        EXPECT_EQ(elementsError.localizedDescription(), wholeError.localizedDescription());
      } else if (whole->isArray()) {
        EXPECT_EQ(topLevel, TopLevel::Array);
        EXPECT_EQ(Value(elements), *whole);
      } else {
        // Fragments are refused, so a value that is not an array must be a dictionary, and its
        // content must never reach the callback.
        EXPECT_EQ(topLevel, TopLevel::Dictionary);
        EXPECT_TRUE(elements.empty());
      }
    }
  }
}

TEST(JsonRead, NestingIsLimitedWithoutExhaustingTheStack) {
  auto nestedArrays = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(read(nestedArrays(512)));

  Error error;
  // The 513th bracket is at byte 512, counting from 0, and that is the position reported.
  EXPECT_EQ(read(nestedArrays(513), false, &error), std::nullopt);
  EXPECT_EQ(error.localizedDescription(), "Invalid JSON at byte 512: nesting deeper than 512 levels");

  std::string objects;
  // The text also ends with its objects open, yet the error must be about nesting: the limit has
  // to apply on the way down, before the end is reached.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_EQ(read(objects, false, &error), std::nullopt);
  EXPECT_NE(error.localizedDescription().find("nesting"), std::string::npos);
  EXPECT_EQ(read(std::string(1000000, '['), false, &error), std::nullopt);
}

TEST(JsonWrite, NestingBeyondTheReadLimitIsRefused) {
  // Builds from the inside out with a loop: the first empty array is depth 1 and each pass wraps
  // it once, so depth 512 takes 511 passes. Moving spares a copy of the whole nest at each pass.
  auto nested = [](int depth) {
    Value v = Value::array();
    for (int i = 1; i < depth; ++i) {
      Value outer = Value::array();
      outer.append(std::move(v));
      v = std::move(outer);
    }
    return v;
  };
  std::optional<std::string> written = write(nested(512));
  ASSERT_TRUE(written);
  EXPECT_TRUE(read(*written));
  Error error;
  EXPECT_EQ(write(nested(513), {}, &error), std::nullopt);
  EXPECT_NE(error.localizedDescription().find("nesting"), std::string::npos);
}

TEST(JsonRoundTrip, TextThroughValueAndBack) {
  // The texts are already in the writer's own form, with sorted keys, no spaces and shortest
  // numbers, because the result is compared with them byte for byte. The last one holds both
  // 64-bit limits and the largest and smallest positive doubles.
  const char* texts[] = {
      R"([1,-2,0.5,1e+300,true,false,null,"s"])",
      R"({"a":{"b":[[],{}]},"c":"\u0001\"\\"})",
      "[\"\xF0\x9F\x98\x80 \xE2\x82\xAC\"]",
      R"([9223372036854775807,-9223372036854775808,1.7976931348623157e+308,5e-324])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::optional<Value> value = read(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(write(*value), text);
    std::optional<std::string> pretty = write(*value, {.pretty = true});
    ASSERT_TRUE(pretty);
    // Compares values, not texts, because the pretty layout differs from the input.
    EXPECT_EQ(read(*pretty), value);
  }
}

// Every truncation of a document and every byte swapped for a troublesome one:
// the reader either fails with a positioned error or yields a value that
// writes and reads back to itself. The sanitizers watch for stray reads.
TEST(JsonRead, DamagedDocumentsFailCleanly) {
  const std::string document =
      R"({"list":[1,-2.5e3,true,null,"\u00e9\ud83d\ude00"],"nested":{"k":"v\n"},"n":0})";
  auto check = [](const std::string& text) {
    Error error;
    std::optional<Value> value = read(text, true, &error);
    // Damage can leave a valid document, such as a 0 written over the 1 in the list, so success is
    // allowed but must then survive the round trip.
    if (!value) {
      EXPECT_NE(error.localizedDescription().find("Invalid JSON at byte "), std::string::npos) << text;
      return;
    }
    std::optional<std::string> written = write(*value, {.allowFragments = true});
    ASSERT_TRUE(written) << text;
    EXPECT_EQ(read(*written, true), value) << text;
  };
  // The cuts start with the empty text and stop one byte short of the full document, so each one
  // lacks at least the closing brace.
  for (size_t cut = 0; cut < document.size(); ++cut) check(document.substr(0, cut));
  for (size_t i = 0; i < document.size(); ++i) {
    for (char replacement : {'"', '\\', '[', ']', '{', '}', ',', ':', '\0', '\xFF', '\x80', 'u', '0', ' '}) {
      std::string damaged = document;
      damaged[i] = replacement;
      check(damaged);
    }
  }
}

}  // namespace
}  // namespace plat::json
