/*
 * Checks the conversion between Value and JSON text in both directions. HBJSONString writes arrays
 * and dictionaries, HBJSONObject reads text whose top level is one of these, and HBJSONFragment
 * takes bare scalars as well. On failure the caller gets an absent result and the log gets one
 * line, whose opening words the tests compare through LogCapture.
 */
#include "bridge/HBJSONSerializing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/log/log.h"

namespace {

using plat::Value;

TEST(HBJSONSerializing, ArraysAreCompactAndDictionariesPretty) {
  EXPECT_EQ(HBJSONString(Value::array({1, "a", Value::null(), true})), "[1,\"a\",null,true]");

  // The exact layout is left open: the text must contain a line break and read back as an equal
  // dictionary.
  Value dictionary = Value::dictionary({{"a", 1}, {"b", Value::array({"x"})}});
  std::optional<std::string> text = HBJSONString(dictionary);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find('\n'), std::string::npos) << *text;
  EXPECT_EQ(HBJSONObject(*text), dictionary);
}

struct UnwritableCase {
  const char* name;
  Value value;
  const char* logPrefix;
};

// The log prefix follows the outermost value: array, dictionary, or neither.
TEST(HBJSONSerializing, UnwritableValuesGiveAbsentAndOneLogLine) {
  const UnwritableCase cases[] = {
      {"bytes in an array", Value::array({plat::Data{1, 2}}), "NSArray JSONString error: "},
      {"non-finite number in a dictionary", Value::dictionary({{"n", std::nan("")}}),
       "NSDictionary JSONString error: "},
      {"a bare string is not a container", Value("text"), "JSONString error: "},
      {"absent is not a container", Value(), "JSONString error: "},
  };
  for (const UnwritableCase& c : cases) {
    plat::LogCapture log;
    EXPECT_FALSE(HBJSONString(c.value)) << c.name;
    ASSERT_EQ(log.lines().size(), 1u) << c.name;
    EXPECT_EQ(log.lines()[0].rfind(c.logPrefix, 0), 0u) << log.lines()[0];
  }
}

TEST(HBJSONSerializing, ObjectReadsContainersOnly) {
  plat::LogCapture log;
  EXPECT_EQ(HBJSONObject("[1,{\"a\":null}]"), Value::array({1, Value::dictionary({{"a", Value::null()}})}));
  EXPECT_TRUE(log.lines().empty());

  // A bare scalar is valid JSON but no container, so it fails like the truncated and the empty
  // text.
  EXPECT_TRUE(HBJSONObject("3").isAbsent());
  EXPECT_TRUE(HBJSONObject("[1,").isAbsent());
  EXPECT_TRUE(HBJSONObject("").isAbsent());
  ASSERT_EQ(log.lines().size(), 3u);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.rfind("NSString JSONObject error: ", 0), 0u) << line;
}

TEST(HBJSONSerializing, FragmentAcceptsBareScalars) {
  plat::LogCapture log;
  EXPECT_EQ(HBJSONFragment("3"), Value(3));
  EXPECT_EQ(HBJSONFragment("\"x\""), Value("x"));
  EXPECT_TRUE(HBJSONFragment("null").isNull());
  EXPECT_EQ(HBJSONFragment("{\"a\":[]}"), Value::dictionary({{"a", Value::array()}}));
  EXPECT_TRUE(log.lines().empty());

  EXPECT_TRUE(HBJSONFragment("nul").isAbsent());
  // The fragment reader logs under the same prefix as HBJSONObject.
  EXPECT_EQ(log.count("NSString JSONObject error: "), 1u);
}

TEST(HBJSONSerializing, PlainNamedFormsForward) {
  EXPECT_EQ(JSONString(Value::array({1})), "[1]");
  EXPECT_EQ(JSONObject("[2]"), Value::array({2}));
  EXPECT_EQ(JSONFragment("true"), Value(true));
}

}  // namespace
