/*
 * Checks a JSON parser for the values it accepts and for the exact errors it records when it
 * refuses a text. fragmentWithString takes a value of any kind, while objectWithString insists on
 * an array or object at the top. Both give an empty result on failure, and errorTrace then lists
 * the errors from the innermost outwards. The fixture holds one parser per test, and tests reuse
 * it for many texts, which also shows that neither trace nor depth carries over from one call to
 * the next. Later tests cover raw bytes, nesting limits and a small stack.
 */
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serviceclient/facades.h"

namespace {

using plat::Value;

// Holds the two parts of an error that the tables compare, so expected traces can be written as
// plain literals. Domain and underlying error are left out here and checked in the chain test.
struct TraceEntry {
  int64_t code;
  std::string message;
  bool operator==(const TraceEntry&) const = default;
};

// gtest finds this operator through the namespace of TraceEntry and uses it in failure messages;
// without it a mismatch would be printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const TraceEntry& entry) {
  return os << "{" << entry.code << ", \"" << entry.message << "\"}";
}

// Keeps the order of the trace, so index 0 is the error raised first, at the deepest point, and
// the last entry belongs to the outermost value.
std::vector<TraceEntry> traceOf(const std::vector<plat::Error>& trace) {
  std::vector<TraceEntry> entries;
  for (const plat::Error& error : trace) entries.push_back({error.code, error.localizedDescription()});
  return entries;
}

// nested(2, "[", "1", "]") gives "[[1]]". If inner is itself a container it adds one more level to
// depth, which the nesting test uses.
std::string nested(size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

template <typename Facade>
class JsonParserTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so settings such as maxDepth do not leak between
  // tests. Access needs this-> because the base class depends on the type parameter.
  typename Facade::JsonParser parser_;
};
TYPED_TEST_SUITE(JsonParserTest, sctest::Facades, sctest::FacadeNames);

TYPED_TEST(JsonParserTest, ParsesValues) {
  struct Case {
    std::string text;
    Value expected;
  };
  const std::string withNul("\"a\\u0000b\"");
  const Case cases[] = {
      {"{}", Value::dictionary()},
      {"[]", Value::array()},
      {" \t\n\v\f\r[ ] ", Value::array()},
      {"[1,2]", Value::array({1, 2})},
      {"[1 2]", Value::array({1, 2})},  // commas between elements are optional
      {R"({"a":1 "b":2})", Value::dictionary({{"a", 1}, {"b", 2}})},
      {R"({"a":1,"a":2})", Value::dictionary({{"a", 2}})},  // the last of a repeated key
      {R"({"a" : [true, false, null], "b": {"c": "d"}})",
       Value::dictionary({{"a", Value::array({true, false, Value::null()})}, {"b", Value::dictionary({{"c", "d"}})}})},
      {"\"x\"", Value("x")},
      {"0", Value(0)},
      {"-0", Value(-0.0)},
      {"-12", Value(-12)},
      {"9223372036854775807", Value(int64_t{9223372036854775807})},
      {"-9223372036854775808", Value(std::numeric_limits<int64_t>::min())},
      {"12345678901234567890", Value(12345678901234567890.0)},  // past 64 bits: a double
      {"1.5", Value(1.5)},
      {"-0.25e1", Value(-2.5)},
      {"1E2", Value(100.0)},
      {"1e+2", Value(100.0)},
      {"1e-400", Value(0.0)},  // too small rounds to zero
      {R"("a\/b\"c\\d\b\f\n\r\t")", Value("a/b\"c\\d\b\f\n\r\t")},
      {R"("\u00e9\u00E9")", Value("\u00e9\u00e9")},
      {R"("\ud83d\ude00")", Value("\U0001F600")},  // a surrogate pair is one character
      {"\"\xc3\xa9\xf0\x9f\x98\x80\"", Value("\u00e9\U0001F600")},
      {withNul, Value(std::string("a\0b", 3))},  // an escaped NUL is kept, not a cut
  };
  for (const Case& c : cases) {
    const std::optional<Value> parsed = this->parser_.fragmentWithString(c.text);
    ASSERT_TRUE(parsed) << c.text << " " << ::testing::PrintToString(traceOf(this->parser_.errorTrace()));
    // Types are compared apart from the values, so a pass does not depend on how Value's equality
    // treats numbers of different kinds.
    EXPECT_EQ(parsed->type(), c.expected.type()) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
    EXPECT_TRUE(this->parser_.errorTrace().empty()) << c.text;
  }
}

// A number is its decimal text: digits past what 64 bits or a double hold, and
// the way it was written, come back unchanged after a parse and a write.
TYPED_TEST(JsonParserTest, NumbersWriteBackAsTheyWereWritten) {
  // A double alone could not return these texts: it would drop digits of 3.14159..., lose the
  // trailing zero of 1.50 and turn 1e-400 into 0. The inputs have no spaces because the writer's
  // default output has none.
  const char* texts[] = {
      "[12345678901234567890]",
      "[3.141592653589793238462643383279]",
      "[-9223372036854775809]",
      "[-0,0,-0.0,1.0,1.50,1E2,1e+2,-2.5e-3,1e-400]",
      "[9223372036854775807,-9223372036854775808,123]",
      R"({"a":{"b":[0.1000000000000000055511151231257827]}})",
  };
  typename TypeParam::JsonWriter writer;
  for (const char* text : texts) {
    const std::optional<Value> parsed = this->parser_.objectWithString(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(writer.stringWithObject(*parsed), std::string(text));
  }

  // The value is still a number to its readers.
  const Value big = *this->parser_.objectWithString("[12345678901234567890, 2.5, 7]");
  EXPECT_TRUE(big[0].isDouble());
  EXPECT_EQ(big[0], Value(12345678901234567890.0));
  // The number is above 2^63 - 1, so reading it as an integer stops at the maximum and does not
  // wrap to an unrelated value.
  EXPECT_EQ(big[0].integerValue(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(big[1].doubleValue(), 2.5);
  EXPECT_TRUE(big[2].isInt());
}

TYPED_TEST(JsonParserTest, ObjectNeedsAnArrayOrObjectAtTheTop) {
  EXPECT_EQ(this->parser_.objectWithString("[1]"), Value::array({1}));
  for (const char* fragment : {"1", "\"s\"", "true", "null"}) {
    EXPECT_FALSE(this->parser_.objectWithString(fragment)) << fragment;
    // The fragment itself is valid, so the trace holds just this one error about the top level.
    // The same text must then succeed through fragmentWithString on the same parser.
    EXPECT_EQ(traceOf(this->parser_.errorTrace()), (std::vector<TraceEntry>{{4, "Valid fragment, but not JSON"}}));
    EXPECT_TRUE(this->parser_.fragmentWithString(fragment)) << fragment;
  }
}

TYPED_TEST(JsonParserTest, FailuresRecordTheirTrace) {
  struct Case {
    std::optional<std::string> text;
    std::vector<TraceEntry> trace;
  };
  using T = std::vector<TraceEntry>;
  const T brokenUnicode = {{6, "Broken unicode character"}};
  // Each enclosing container adds an entry as the failure passes outwards. In {"a":[1,} the brace
  // is first an unrecognised character, then the array lacks a value, then key "a" lacks one. An
  // unterminated string is reported as control character 0x0. Unlike 1e-400, a number too large
  // for a double, such as 1e400, is an error.
  const Case cases[] = {
      {std::nullopt, T{{12, "Input was 'nil'"}}},
      {"", T{{11, "Unexpected end of string"}}},
      {"   ", T{{11, "Unexpected end of string"}}},
      {"[1,]", T{{9, "Trailing comma disallowed in array"}}},
      {"[1", T{{11, "End of input while parsing array"}}},
      {"[", T{{11, "End of input while parsing array"}}},
      {"[1,", T{{11, "End of input while parsing array"}}},
      {"{", T{{11, "End of input while parsing object"}}},
      {R"({"a":1)", T{{11, "End of input while parsing object"}}},
      {R"({"a":1,})", T{{9, "Trailing comma disallowed in object"}}},
      {R"({"a" 1})", T{{3, "Expected ':' separating key and value"}}},
      {"{1:2}", T{{3, "Object key string expected"}}},
      {R"({"a)", T{{5, "Unescaped control character '0x0'"}, {3, "Object key string expected"}}},
      {R"({"a":})", T{{3, "Unrecognised leading character"}, {3, "Object value expected for key: a"}}},
      {"[x]", T{{3, "Unrecognised leading character"}, {3, "Expected value while parsing array"}}},
      {R"({"a":[1,]})",
       T{{9, "Trailing comma disallowed in array"}, {3, "Object value expected for key: a"}}},
      {R"({"a":[1,})",
       T{{3, "Unrecognised leading character"},
         {3, "Expected value while parsing array"},
         {3, "Object value expected for key: a"}}},
      {"tru", T{{3, "Expected 'true'"}}},
      {"fals", T{{3, "Expected 'false'"}}},
      {"nulL", T{{3, "Expected 'null'"}}},
      {"+1", T{{2, "Leading + disallowed in number"}}},
      {"01", T{{2, "Leading 0 disallowed in number"}}},
      {"-01", T{{2, "Leading 0 disallowed in number"}}},
      {"-", T{{2, "No digits after initial minus"}}},
      {"-a", T{{2, "No digits after initial minus"}}},
      {"1.", T{{2, "No digits after decimal point"}}},
      {"1.e5", T{{2, "No digits after decimal point"}}},
      {"1e", T{{2, "No digits after exponent"}}},
      {"1E+", T{{2, "No digits after exponent"}}},
      {"1e400", T{{2, "Failed creating decimal instance"}}},
      {"-1e400", T{{2, "Failed creating decimal instance"}}},
      {"\"abc", T{{5, "Unescaped control character '0x0'"}}},
      {"\"a\tb\"", T{{5, "Unescaped control character '0x9'"}}},
      {R"("\x")", T{{8, "Illegal escape sequence '0x78'"}}},
      {"\"\\", T{{11, "Unexpected EOF while parsing string"}}},
      {R"("\udc00")", T{{6, "Invalid high character in surrogate pair"}, brokenUnicode[0]}},
      {R"("\ud800")", T{{6, "Missing low character in surrogate pair"}, brokenUnicode[0]}},
      {R"("\ud800x")", T{{6, "Missing low character in surrogate pair"}, brokenUnicode[0]}},
      {R"("\ud800\u0041")", T{{6, "Invalid low surrogate char"}, brokenUnicode[0]}},
      {R"("\u12g4")", T{{6, "Missing hex digit in quad"}, {6, "Missing hex quad"}, brokenUnicode[0]}},
      {"\"\\u12", T{{6, "Missing hex digit in quad"}, {6, "Missing hex quad"}, brokenUnicode[0]}},
      {R"("\ud800\u12")",
       T{{6, "Missing hex digit in quad"}, {6, "Missing low character in surrogate pair"}, brokenUnicode[0]}},
      {"{} x", T{{10, "Garbage after JSON"}}},
      {"[1] [2]", T{{10, "Garbage after JSON"}}},
  };
  for (const Case& c : cases) {
    // A missing text has nothing to print, so it gets a label of its own in failure messages.
    const std::string label = c.text ? *c.text : "(nil)";
    EXPECT_FALSE(this->parser_.fragmentWithString(c.text)) << label;
    EXPECT_EQ(traceOf(this->parser_.errorTrace()), c.trace) << label;
  }
}

// The text is read by its length: NUL bytes and invalid UTF-8 are errors, never
// a silent end of the input.
TYPED_TEST(JsonParserTest, EmbeddedNulAndInvalidUtf8AreErrors) {
  using T = std::vector<TraceEntry>;
  struct Case {
    std::string text;
    std::vector<TraceEntry> trace;
  };
  // The explicit lengths keep zero bytes inside the strings; a plain literal would be cut at the
  // first one. After "[1]" a zero byte counts as garbage even when nothing follows it. C0 AF is a
  // two-byte spelling of "/", and ED A0 80 spells U+D800; UTF-8 allows neither. A byte order mark
  // is not skipped.
  const Case cases[] = {
      {std::string("[1]\0", 4), T{{10, "Garbage after JSON"}}},
      {std::string("[1]\0[2]", 7), T{{10, "Garbage after JSON"}}},
      {std::string("\"a\0b\"", 5), T{{5, "Unescaped control character '0x0'"}}},
      {std::string("[\0]", 3), T{{3, "Unrecognised leading character"}, {3, "Expected value while parsing array"}}},
      {std::string("{\"a\":1,\0}", 9), T{{3, "Object key string expected"}}},
      {std::string("\0", 1), T{{3, "Unrecognised leading character"}}},
      {"\"\xff\"", T{{6, "Invalid UTF-8 in string"}}},
      {"\"ab\xc3\"", T{{6, "Invalid UTF-8 in string"}}},         // a cut two-byte character
      {"\"\xc0\xaf\"", T{{6, "Invalid UTF-8 in string"}}},       // an overlong form
      {"\"\xed\xa0\x80\"", T{{6, "Invalid UTF-8 in string"}}},   // an encoded surrogate
      {"{\"\xff\":1}", T{{6, "Invalid UTF-8 in string"}, {3, "Object key string expected"}}},
      {"\xef\xbb\xbf[]", T{{3, "Unrecognised leading character"}}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(this->parser_.fragmentWithString(c.text)) << ::testing::PrintToString(c.text);
    EXPECT_EQ(traceOf(this->parser_.errorTrace()), c.trace) << ::testing::PrintToString(c.text);
  }
}

TYPED_TEST(JsonParserTest, TraceIsAChainInTheJsonDomain) {
  // One bad hex digit gives five entries: digit, quad, character, array value and object value.
  EXPECT_FALSE(this->parser_.fragmentWithString(R"({"k":["\u12g4"]})"));
  const std::vector<plat::Error>& trace = this->parser_.errorTrace();
  ASSERT_EQ(trace.size(), 5u);
  EXPECT_FALSE(TypeParam::JsonBase::underlyingError(trace[0]));
  // Entry i must carry entry i - 1 as its underlying error, so the whole cause can be followed
  // from the last entry alone. The first has nothing beneath it.
  for (size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].domain, "com.vared.json");
    if (i == 0) continue;
    const std::optional<plat::Error> underlying = TypeParam::JsonBase::underlyingError(trace[i]);
    ASSERT_TRUE(underlying) << i;
    EXPECT_EQ(underlying->domain, trace[i - 1].domain);
    EXPECT_EQ(underlying->code, trace[i - 1].code);
    EXPECT_EQ(underlying->localizedDescription(), trace[i - 1].localizedDescription());
  }
  EXPECT_EQ(trace.back().localizedDescription(), "Object value expected for key: k");
  const Value described = this->parser_.errorTraceDescription();
  ASSERT_EQ(described.size(), 5u);
  EXPECT_EQ(described[0], Value("Error Domain=com.vared.json Code=6 \"Missing hex digit in quad\""));

  // The next call starts a new trace.
  EXPECT_TRUE(this->parser_.fragmentWithString("[]"));
  EXPECT_TRUE(this->parser_.errorTrace().empty());
}

TYPED_TEST(JsonParserTest, NestingLimit) {
  EXPECT_EQ(this->parser_.maxDepth(), 512u);
  EXPECT_TRUE(this->parser_.objectWithString(nested(512, "[", "", "]")));
  // 511 objects around an inner "[]" make 512 levels, showing that arrays and objects count
  // towards the same limit.
  EXPECT_TRUE(this->parser_.objectWithString(nested(511, R"({"a":)", "[]", "}")));

  EXPECT_FALSE(this->parser_.objectWithString(nested(513, "[", "", "]")));
  std::vector<TraceEntry> trace = traceOf(this->parser_.errorTrace());
  // The array at level 513 is refused with one entry, and each of the 512 arrays around it adds
  // its own: 1 + 512 = 513.
  ASSERT_EQ(trace.size(), 513u);
  EXPECT_EQ(trace.front(), (TraceEntry{7, "Nested too deep"}));
  EXPECT_EQ(trace.back(), (TraceEntry{3, "Expected value while parsing array"}));

  EXPECT_FALSE(this->parser_.objectWithString(nested(513, R"({"a":)", "1", "}")));
  EXPECT_EQ(traceOf(this->parser_.errorTrace()).front(), (TraceEntry{7, "Nested too deep"}));

  // Depth starts from zero again after a failure.
  EXPECT_TRUE(this->parser_.objectWithString(nested(512, "[", "", "]")));

  this->parser_.setMaxDepth(2);
  // Scalars do not count as a level: "[[1]]" is two deep and just fits, while one more bracket
  // does not.
  EXPECT_TRUE(this->parser_.objectWithString("[[1]]"));
  EXPECT_FALSE(this->parser_.objectWithString("[[[1]]]"));
}

// "No limit" still stops before the stack runs out, also on a worker thread.
TYPED_TEST(JsonParserTest, NoLimitStillStopsBeforeTheStackRunsOut) {
  // Zero lifts the set limit, and 600 levels are more than the default 512 would allow.
  this->parser_.setMaxDepth(0);
  EXPECT_TRUE(this->parser_.objectWithString(nested(600, "[", "", "]")));
  std::optional<Value> deepest;
  std::vector<TraceEntry> trace;
  // Threads other than the main one often get a smaller stack, which makes this the harder case.
  // The worker uses its own parser and leaves its results in local variables captured by
  // reference.
  std::thread worker([&] {
    typename TypeParam::JsonParser parser;
    parser.setMaxDepth(0);
    // The ceiling itself must still parse; 200000 levels must come back as an ordinary error
    // instead of exhausting the stack.
    EXPECT_TRUE(parser.objectWithString(nested(TypeParam::JsonBase::kDepthCeiling, "[", "", "]")));
    deepest = parser.objectWithString(nested(200000, "[", "", "]"));
    trace = traceOf(parser.errorTrace());
  });
  // Joining first makes the worker's writes visible and ends its use of these locals. Destroying a
  // thread that is still joinable would end the program.
  worker.join();
  EXPECT_FALSE(deepest);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front(), (TraceEntry{7, "Nested too deep"}));
}

}  // namespace
