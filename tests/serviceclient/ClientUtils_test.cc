/*
 * Checks static helpers that code URLs, build and split query strings, cut text to a byte budget,
 * read dictionaries leniently, recognise numbers, hash, draw random numbers and find bundled
 * files. The typed tests repeat for the facades in sctest::Facades and are mostly tables of inputs
 * and expected results. Three of them lean on outside state: the shared random generator, a log
 * capture and a temporary device. The last test names two client classes directly, because it
 * compares the settings of one with those of the other, and it resets what it changed.
 */
#include <climits>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/clock/random.h"
#include "platform/foundation/log/log.h"
#include "serviceclient/facades.h"
#include "support/device_fixture.h"

namespace {

using plat::Value;
using serviceclient::TextEncoding;

// The largest int64_t, which the integer reader is expected to return when it finds no whole
// number. Zero is therefore not the sign of a failed read.
constexpr int64_t kMax = 9223372036854775807;

template <typename Facade>
class ClientUtilsTest : public ::testing::Test {
 protected:
  using Utils = typename Facade::Utils;
};
TYPED_TEST_SUITE(ClientUtilsTest, sctest::Facades, sctest::FacadeNames);

TYPED_TEST(ClientUtilsTest, UrlCoding) {
  using Utils = typename TestFixture::Utils;
  struct EncodeCase {
    std::string text;
    std::string encoded;
  };
  // These pairs are checked in both directions, so they hold only texts that survive a round trip.
  // A character outside ASCII is escaped byte by byte: U+00E9 is C3 A9 in UTF-8 and becomes
  // "%C3%A9".
  const EncodeCase encodeCases[] = {
      {"a b", "a%20b"},
      {"!*'();:@&=+$,/?%#[]\"", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%22"},
      {"<>\\^`{|}", "%3C%3E%5C%5E%60%7B%7C%7D"},
      {"-._~AZaz09", "-._~AZaz09"},
      {"\u00e9", "%C3%A9"},
      {"", ""},
  };
  for (const EncodeCase& c : encodeCases) {
    EXPECT_EQ(Utils::urlEncode(c.text), c.encoded) << c.text;
    EXPECT_EQ(Utils::urlDecode(c.encoded), c.text) << c.encoded;
  }
  struct DecodeCase {
    std::string text;
    std::optional<std::string> decoded;
  };
  // Decoding fails as a whole when one escape is malformed or the resulting bytes are not UTF-8.
  // It also runs once only: "%25zz" becomes "%zz", and that new percent sign is not looked at
  // again.
  const DecodeCase decodeCases[] = {
      {"a+b", "a+b"},       // a plus sign stays
      {"%e9", std::nullopt},  // not UTF-8
      {"%C3", std::nullopt},  // a cut character
      {"%zz", std::nullopt},
      {"100%", std::nullopt},
      {"%25zz", "%zz"},
  };
  for (const DecodeCase& c : decodeCases) EXPECT_EQ(Utils::urlDecode(c.text), c.decoded) << c.text;
}

TYPED_TEST(ClientUtilsTest, QueryStrings) {
  using Utils = typename TestFixture::Utils;
  // The later "a" wins, so its value is 3. Dropped without failing the rest are "c", which has no
  // "=", "d=e=f", which has two, and the pairs whose key or value cannot be decoded. An empty key
  // or an empty value is kept.
  const Value parsed = Utils::dictionaryWithQueryString("a=1&b=%20x&a=3&c&d=e=f&=v&k=&bad=%zz&%ff=1&n%C3%A9=%C3%A9");
  EXPECT_EQ(parsed, Value::dictionary({{"a", "3"}, {"b", " x"}, {"", "v"}, {"k", ""}, {"n\u00e9", "\u00e9"}}));
  EXPECT_EQ(Utils::dictionaryWithQueryString(""), Value::dictionary());

  // Values are escaped but keys are not: the space in "a b" stays, while "&" inside a value
  // becomes "%26" and so cannot be taken for the start of another pair.
  EXPECT_EQ(Utils::queryStringWithDictionary(Value::dictionary({{"a b", "x&y"}, {"n", 5}, {"t", "\u00e9"}})),
            "a b=x%26y&n=5&t=%C3%A9");
  EXPECT_EQ(Utils::queryStringWithDictionary(Value::dictionary()), "");
  EXPECT_EQ(Utils::queryStringWithDictionary(Value("not a dictionary")), "");
}

TYPED_TEST(ClientUtilsTest, ByteBoundedCut) {
  using Utils = typename TestFixture::Utils;
  // Six characters that take twelve bytes in UTF-8 but six in ISO Latin 1, so one text can show
  // that the budget counts bytes of the chosen encoding.
  const std::string sixAccented = "\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2";
  struct Case {
    std::string text;
    TextEncoding encoding;
    size_t budget;
    std::optional<std::string> expected;
  };
  // With 11 bytes of UTF-8, five two-byte characters use 10 and the sixth would need 12, so it is
  // dropped. In UTF-16 "a" takes two bytes and the emoji four: a budget of 4 would split the
  // surrogate pair and gives "a", 6 gives both, and no byte order mark is counted. Empty text
  // gives no value at all, not an empty string.
  const Case cases[] = {
      {"abcdefghijk", TextEncoding::UTF8, 10, "abcdefghij"},
      {sixAccented, TextEncoding::UTF8, 11, "\u00e9\u00e8\u00ea\u00eb\u00e0"},  // never half a character
      {sixAccented, TextEncoding::UTF8, 12, sixAccented},
      {"\U0001F600\U0001F600", TextEncoding::UTF8, 7, "\U0001F600"},
      {"abc", TextEncoding::UTF8, 0, "abc"},  // no budget: unchanged
      {"", TextEncoding::UTF8, 5, std::nullopt},
      {"abc", TextEncoding::ASCII, 2, "ab"},
      {"a\u00e9c", TextEncoding::ASCII, 1, "a\u00e9c"},  // cannot be written in ASCII: unchanged
      {sixAccented, TextEncoding::ISOLatin1, 2, "\u00e9\u00e8"},
      {"\u00e9\u20ac", TextEncoding::ISOLatin1, 1, "\u00e9\u20ac"},
      {"a\U0001F600b", TextEncoding::UTF16, 4, "a"},
      {"a\U0001F600b", TextEncoding::UTF16, 6, "a\U0001F600"},
      {"a\U0001F600b", TextEncoding::UTF16, 8, "a\U0001F600b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utils::subString(c.text, c.encoding, c.budget), c.expected)
        << c.text << " budget " << c.budget << " encoding " << static_cast<int>(c.encoding);
  }
}

TYPED_TEST(ClientUtilsTest, DictionaryReaders) {
  using Utils = typename TestFixture::Utils;
  const Value reply = Value::dictionary({{"s", "text"},
                                         {"n", 5},
                                         {"d", 1.9},
                                         {"b", true},
                                         {"null", Value::null()},
                                         {"pure", "12"},
                                         {"spaced", " -12 "},
                                         {"impure", "12a"},
                                         {"fraction", "1.5"},
                                         {"inner", Value::dictionary({{"x", 1}})},
                                         {"list", Value::array({1})}});
  struct StringCase {
    Value dictionary;
    std::string key;
    std::string expected;
  };
  // A missing key, a null and a value that is not a dictionary all read as the empty string, so
  // the result cannot tell them apart. A nested dictionary gives its description instead.
  const StringCase stringCases[] = {
      {reply, "s", "text"}, {reply, "n", "5"},      {reply, "d", "1.9"},     {reply, "b", "1"},
      {reply, "null", ""},  {reply, "missing", ""}, {reply, "", ""},         {Value("s"), "s", ""},
      {reply, "inner", Value::dictionary({{"x", 1}}).description()},
  };
  for (const StringCase& c : stringCases) {
    EXPECT_EQ(Utils::getStringFromDictionary(c.dictionary, c.key), c.expected) << c.key;
  }

  struct IntegerCase {
    Value dictionary;
    std::string key;
    int64_t expected;
  };
  // Numbers and text follow different rules: the number 1.9 is cut to 1, whereas the text "1.5" is
  // not a whole number and gives kMax. Text may have spaces around it, as " -12 " shows.
  const IntegerCase integerCases[] = {
      {reply, "n", 5},        {reply, "d", 1},          {reply, "b", 1},        {reply, "pure", 12},
      {reply, "spaced", -12}, {reply, "impure", kMax},  {reply, "fraction", kMax}, {reply, "null", kMax},
      {reply, "missing", kMax}, {reply, "inner", kMax}, {reply, "", kMax},      {Value::array({1}), "n", kMax},
  };
  for (const IntegerCase& c : integerCases) {
    EXPECT_EQ(Utils::getIntergerFromDictionary(c.dictionary, c.key), c.expected) << c.key;
  }

  EXPECT_EQ(Utils::getDictionaryFromDictionary(reply, "inner"), Value::dictionary({{"x", 1}}));
  // A value of the wrong type is treated like a missing key and gives an empty dictionary, so a
  // caller can go on reading without a check.
  for (const char* key : {"s", "list", "missing", ""}) {
    EXPECT_EQ(Utils::getDictionaryFromDictionary(reply, key), Value::dictionary()) << key;
  }
  EXPECT_EQ(Utils::getDictionaryFromDictionary(Value::null(), "inner"), Value::dictionary());
}

TYPED_TEST(ClientUtilsTest, PureNumbers) {
  using Utils = typename TestFixture::Utils;
  struct Case {
    std::string text;
    bool isInt;
    bool isFloat;
  };
  // White space is ignored at the ends, including U+00A0 and U+3000, but not between digits.
  // "0x10" is refused as a float too, although the C function strtod would accept it.
  const Case cases[] = {
      {"12", true, true},    {"-12", true, true},  {"+7", true, true},   {" 12\n", true, true},
      {"12a", false, false}, {"1.5", false, true}, {".5", false, true},  {"5.", false, true},
      {"1e3", false, true},  {"1e", false, false}, {"", false, false},   {"-", false, false},
      {"1 2", false, false}, {"0x10", false, false}, {"\u00a012\u3000", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utils::isPureInt(c.text), c.isInt) << c.text;
    EXPECT_EQ(Utils::isPureFloat(c.text), c.isFloat) << c.text;
  }
}

TYPED_TEST(ClientUtilsTest, DigestsAndBase64) {
  using Utils = typename TestFixture::Utils;
  EXPECT_EQ(Utils::md5Value(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(Utils::md5Value("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // The explicit length 7 keeps the zero byte and "def" in the string. Without it the literal
  // would end at "abc" and the check would compare equal inputs.
  EXPECT_EQ(Utils::md5Value(std::string("abc\0def", 7)), Utils::md5Value("abc")) << "hashed up to the first zero byte";
  EXPECT_EQ(Utils::base64Encode("abc"), "YWJj");
  EXPECT_EQ(Utils::base64Encode("a"), "YQ==");
  EXPECT_EQ(Utils::base64EncodeData({0xFB, 0xFF}), "+/8=");
  EXPECT_EQ(Utils::utilsVersion(), "1.2.4");
}

TYPED_TEST(ClientUtilsTest, RandomNumbersStayInRange) {
  using Utils = typename TestFixture::Utils;
  // A fixed seed makes draws from the shared generator repeat from run to run, so the coverage
  // check below does not fail by chance.
  plat::Random::shared().seed(7);
  struct Case {
    int32_t min;
    int32_t max;
  };
  // The widest case spans 2^32 values, a count that wraps to 0 in 32 bits. The cases at either end
  // of the type show up arithmetic that steps outside it.
  const Case cases[] = {{3, 3}, {0, 9}, {-2, 2}, {INT32_MIN, INT32_MAX}, {INT32_MAX - 1, INT32_MAX}, {INT32_MIN, INT32_MIN + 1}};
  for (const Case& c : cases) {
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
      const int32_t value = Utils::getRand(c.min, c.max);
      ASSERT_GE(value, c.min);
      ASSERT_LE(value, c.max);
      seen.insert(value);
    }
    // Only narrow ranges must be fully covered, since 200 draws cannot reach all of a wide one.
    // For 0..9 ten distinct values are expected. Subtracting in 64 bits matters because INT32_MAX
    // - INT32_MIN overflows an int.
    if (c.max - static_cast<int64_t>(c.min) < 10) {
      EXPECT_EQ(seen.size(), static_cast<size_t>(c.max - static_cast<int64_t>(c.min) + 1)) << c.min << ".." << c.max;
    }
  }
  // Max below min never divides by zero: it gives min.
  EXPECT_EQ(Utils::getRand(5, 1), 5);
  EXPECT_EQ(Utils::getRand(INT32_MAX, INT32_MIN), INT32_MAX);
}

TYPED_TEST(ClientUtilsTest, JsonShortcutsLogTheirTrace) {
  using Utils = typename TestFixture::Utils;
  plat::LogCapture log;
  EXPECT_EQ(Utils::JSONValue(R"({"a":[1,"x"]})"), Value::dictionary({{"a", Value::array({1, "x"})}}));
  EXPECT_EQ(Utils::JSONFragment(Value("s")), "\"s\"");
  EXPECT_EQ(Utils::JSONFragment(Value::dictionary({{"k", true}})), R"({"k":true})");
  // Successful calls must log nothing; otherwise the count of three below would not match the
  // three failing calls one to one.
  EXPECT_TRUE(log.lines().empty());

  EXPECT_FALSE(Utils::JSONValue("1"));  // only an array or object at the top
  EXPECT_FALSE(Utils::JSONValue(std::nullopt));
  EXPECT_FALSE(Utils::JSONFragment(Value::array({Value(plat::Data{})})));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "-JSONValue failed. Error trace is: (\n"
            "    \"Error Domain=com.vared.json Code=4 \\\"Valid fragment, but not JSON\\\"\"\n"
            ")");
  EXPECT_TRUE(lines[1].starts_with("-JSONValue failed. Error trace is: ")) << lines[1];
  EXPECT_NE(lines[1].find("Input was 'nil'"), std::string::npos) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("-JSONFragment failed. Error trace is: ")) << lines[2];
  EXPECT_NE(lines[2].find("JSON serialisation not supported for data"), std::string::npos) << lines[2];
}

TYPED_TEST(ClientUtilsTest, BundleResources) {
  using Utils = typename TestFixture::Utils;
  hbtest::TempDevice device;
  // The lookup is given "Assets" while the directory on disk is "Assets.bundle", so the helper has
  // to add the extension itself.
  const auto icon = device.writeBundleFile("Assets.bundle/icon.png", "png");
  EXPECT_EQ(Utils::getBundleRes("icon.png", "Assets"), icon);
  EXPECT_FALSE(Utils::getBundleRes("missing.png", "Assets"));
  EXPECT_FALSE(Utils::getBundleRes("icon.png", "Missing"));
  EXPECT_FALSE(Utils::getBundleRes(std::nullopt, "Assets"));
  // The path climbs out of Assets.bundle with "..", and the lookup must answer with nothing, as it
  // does for a missing file.
  EXPECT_FALSE(Utils::getBundleRes("../../Test.app/Info.plist", "Assets"));
}

// Each client has its own log switch and prefix.
TEST(ClientUtilsSharedInstanceTest, EachClientHasItsOwnSwitchAndPrefix) {
  // The switch and prefix are kept per client class and outlive a single call. Setting them on one
  // class and reading the other shows that they are not shared; the check on VVANUtils relies on
  // nothing having switched it on earlier.
  VArevazoUtils::setOpenLog(true);
  VArevazoUtils::setPrefix("push");
  EXPECT_TRUE(VArevazoUtils::openLog());
  EXPECT_FALSE(VVANUtils::openLog());
  EXPECT_EQ(VVANUtils::sharedInstance().prefix(), std::nullopt);
  EXPECT_NE(&VArevazoUtils::sharedInstance(), &VVANUtils::sharedInstance());

  ::testing::internal::CaptureStdout();
  VVANUtils::outLog("quiet");
  VArevazoUtils::outLog("loud");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("quiet"), std::string::npos);
  // The prefix stands between the line header and the message, and the line ends with a space
  // before the newline. The search starts at "]" because what comes before it is not checked.
  EXPECT_NE(printed.find("] - push loud \n"), std::string::npos) << printed;

  // These settings live as long as the process, so leaving them on would change the output and
  // results of tests that run later.
  VArevazoUtils::setOpenLog(false);
  VArevazoUtils::setPrefix(std::nullopt);
}

}  // namespace
