/*
 * Checks that property lists survive writing and reading in XML and binary, and that values or
 * bytes a format cannot hold are refused with the right error. Values go through plist::write and
 * plist::read and are compared kind by kind. Damaged or unusual binary lists are put together byte
 * by byte with a small builder, since the writer would not produce them. Further tests exchange
 * files with Python's plistlib, so python3 must be on the path, and read fixtures from the test
 * data folder. The last group works on files in temporary folders and uses a shared fault switch
 * to make writes fail.
 */
#include "platform/foundation/plist/plist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/files/file_faults.h"
#include "platform/foundation/files/file_operations.h"
#include "support/temp_dir.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using plist::Format;
using namespace std::string_literals;

const char* formatName(Format format) { return format == Format::Xml ? "XML" : "binary"; }

// Value's == compares numbers across kinds; a round trip must keep the kind too.
void expectIdentical(const Value& actual, const Value& expected, const std::string& where = "root") {
  // Compares type names instead of raw enumerators so that a failure prints words. A mismatch ends
  // this call before an accessor is used on the wrong kind.
  ASSERT_EQ(typeName(actual.type()), typeName(expected.type())) << "at " << where;
  switch (expected.type()) {
    case Value::Type::Array:
      ASSERT_EQ(actual.size(), expected.size()) << "at " << where;
      for (size_t i = 0; i < expected.size(); ++i) {
        expectIdentical(actual[i], expected[i], where + "[" + std::to_string(i) + "]");
      }
      break;
    case Value::Type::Dictionary:
      ASSERT_EQ(actual.size(), expected.size()) << "at " << where;
      for (const auto& [key, item] : expected.asDictionary()) {
        ASSERT_TRUE(actual.contains(key)) << "missing " << key << " at " << where;
        expectIdentical(actual[key], item, where + "." + key);
      }
      break;
    case Value::Type::Double:
      // NaN is unequal to itself, so it can only be checked for being NaN.
      if (std::isnan(expected.asDouble())) {
        EXPECT_TRUE(std::isnan(actual.asDouble())) << "at " << where;
      } else {
        EXPECT_EQ(actual.asDouble(), expected.asDouble()) << "at " << where;
        // 0.0 == -0.0 holds, so a lost minus sign shows only in the sign bit.
        EXPECT_EQ(std::signbit(actual.asDouble()), std::signbit(expected.asDouble())) << "at " << where;
      }
      break;
    default:
      EXPECT_EQ(actual, expected) << "at " << where << ": " << actual.description();
  }
}

Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }
std::string textOf(const Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

Data readFixture(const std::string& name) {
  // Binary mode keeps line endings as they are. A file that cannot be opened gives empty data
  // here, and the test fails later, when it reads or compares that data.
  std::ifstream file(fs::path(HB_TEST_DATA_DIR) / "foundation" / "fixtures" / name, std::ios::binary);
  return Data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

Value nested(int levels) {
  // One level is the empty array itself, so the loop starts at 1: nested(3) gives [[[]]].
  Value value = Value::array();
  for (int i = 1; i < levels; ++i) {
    Value::Array outer;
    // Moved, because wrapping by copy would copy the whole inner tree again at every level.
    outer.push_back(std::move(value));
    value = Value(std::move(outer));
  }
  return value;
}

// 2001-01-01T00:00:00Z, where property lists count time from.
constexpr double k2001 = 978307200.0;

struct RoundTripCase {
  const char* name;
  Value value;
};

std::vector<RoundTripCase> roundTripCases() {
  Data allBytes;
  // The counter is an int since a uint8_t would wrap from 255 to 0 and never reach 256.
  for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<uint8_t>(i));
  // Only values that both formats can hold belong here: dates are whole seconds because XML drops
  // fractions, and there is no null.
  return {
      {"empty dictionary", Value::dictionary()},
      {"empty array", Value::array()},
      {"nested containers",
       Value::dictionary({{"list", Value::array({Value::dictionary({{"a", 1}}), Value::array(), Value::dictionary()})},
                          {"inner", Value::dictionary({{"deeper", Value::dictionary({{"x", "y"}})}})}})},
      {"unicode strings",
       Value::array({"caf\xC3\xA9", "\xF0\x9F\x98\x80 smile", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                     "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", ""})},
      {"unicode keys", Value::dictionary({{"cl\xC3\xA9", 1}, {"\xF0\x9F\x94\x91", 2}, {"", 3}})},
      {"markup and white space in strings",
       Value::array({"a < b && c > d", "]]> <![CDATA[", "  padded  ", "line\nbreak", "cr\r\nlf", "\ttab"})},
      {"integers",
       Value::array({0, 1, -1, 255, 256, -129, int64_t{1} << 32, -(int64_t{1} << 40),
                     std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()})},
      {"reals", Value::array({0.0, -0.0, 0.1, 3.0, -2.5e-300, 1e300, 123456.789, 5e-324})},
      {"non-finite reals",
       Value::array({std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})},
      {"booleans", Value::dictionary({{"yes", true}, {"no", false}})},
      {"dates to the second",
       Value::array({Date{k2001}, Date{1700000000}, Date{0}, Date{-86400 * 365.0}, Date{k2001 - 1}})},
      {"data", Value::array({Data{}, Data{0}, allBytes, Data(1000, 0xAB)})},
      {"a scalar at the top", Value("just a string")},
      {"an integer at the top", Value(42)},
  };
}

// What the earlier writer was given for the fixtures written_before.*; XML
// kept its dates to the second.
Value writtenBefore(Format format = Format::Binary) {
  // XML dates are rounded down to the earlier second: 1700000000.25 becomes 1700000000, and 5.5
  // seconds before 2001 becomes 6 seconds before.
  const bool xml = format == Format::Xml;
  Value::Array records;
  for (int i = 0; i < 3; ++i) {
    // The label holds a backslash and the digit zero, not a NUL, so reading must leave the two
    // characters alone.
    records.push_back(Value::dictionary({{"$class", "VVANEvent"}, {"label", "tap \\0 here"}, {"count", i}}));
  }
  return Value::dictionary({
      {"ascii", "plain text longer than fifteen characters"},
      {"unicode", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC"},
      {"backslash zero", "a\\0b"},
      {"integers", Value::array({0, 255, 256, 65535, 65536, int64_t{1} << 40, -1, std::numeric_limits<int64_t>::min(),
                                 std::numeric_limits<int64_t>::max()})},
      {"reals", Value::array({0.5, -2.25e10})},
      {"flags", Value::array({true, false})},
      {"dates", Value::array({Date{xml ? 1700000000.0 : 1700000000.25}, Date{k2001 - (xml ? 6 : 5.5)}})},
      {"data", Value::array({Data{}, Data(40, 0xAB)})},
      {"records", Value(std::move(records))},
      {"empty", Value::dictionary()},
  });
}

TEST(Plist, ValuesRoundTripThroughBothFormats) {
  for (Format format : {Format::Xml, Format::Binary}) {
    for (const auto& c : roundTripCases()) {
      SCOPED_TRACE(std::string(formatName(format)) + ": " + c.name);
      Error error;
      std::optional<Data> bytes = plist::write(c.value, format, &error);
      // Asserted before use, since the optional is dereferenced on the next step; the error text
      // tells why the write failed.
      ASSERT_TRUE(bytes.has_value()) << error.description();
      std::optional<Value> back = plist::read(*bytes, &error);
      ASSERT_TRUE(back.has_value()) << error.description();
      expectIdentical(*back, c.value);
    }
  }
}

TEST(Plist, FormatIsDetectedFromTheBytes) {
  Value value = Value::dictionary({{"k", "v"}});
  std::optional<Data> binary = plist::write(value, Format::Binary);
  std::optional<Data> xml = plist::write(value, Format::Xml);
  ASSERT_TRUE(binary && xml);
  EXPECT_EQ(textOf(*binary).substr(0, 8), "bplist00");
  // With position 0, rfind can only match at the very start, so this is a prefix check.
  EXPECT_EQ(textOf(*xml).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  const std::string body = "<plist version=\"1.0\">\n<dict>\n\t<key>k</key>\n\t<string>v</string>\n</dict>\n</plist>\n";
  EXPECT_NE(textOf(*xml).find(body), std::string::npos);

  // XML in another encoding, or behind a byte-order mark, is still XML.
  std::string utf16 = "\xFF\xFE";
  // Builds little-endian UTF-16 after the mark FF FE: each ASCII character is followed by a zero
  // byte, so "<" becomes 3C 00.
  for (char c : std::string("<plist><string>ok</string></plist>")) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  for (const std::string& text : {std::string("\xEF\xBB\xBF<plist><string>ok</string></plist>"), utf16}) {
    std::optional<Value> read = plist::read(bytesOf(text));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, Value("ok"));
  }
}

TEST(Plist, BinaryDatesKeepMicrosecondsAndXmlDatesWholeSeconds) {
  struct DateCase {
    double written;
    double binary;
    double xml;
  };
  const DateCase cases[] = {
      {1700000000.25, 1700000000.25, 1700000000},
      {k2001 - 5.5, k2001 - 5.5, k2001 - 6},  // before the reference date
      {-0.5, -0.5, -1},                        // before 1970
      {k2001 + 0.000001, k2001 + 0.000001, k2001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    std::optional<Data> binary = plist::write(Value(Date{c.written}), Format::Binary);
    std::optional<Data> xml = plist::write(Value(Date{c.written}), Format::Xml);
    ASSERT_TRUE(binary && xml);
    // Binary dates count from 2001, and converting to 1970 and back may round. Near 1.7 billion
    // neighbouring doubles lie about 0.00000024 apart, so a tolerance of a microsecond is enough.
    EXPECT_NEAR(plist::read(*binary)->asDate().secondsSince1970, c.binary, 1e-6);
    // Whole seconds are exact in a double, so no tolerance is needed. The fraction is rounded
    // down, not cut off: -0.5 must give -1 and not 0.
    EXPECT_EQ(plist::read(*xml)->asDate().secondsSince1970, c.xml);
  }
}

TEST(Plist, XmlDatesCoverTheFourDigitYears) {
  // Each row is used both ways: the text must read as these seconds, and the seconds must be
  // written as the same text.
  const struct {
    const char* text;
    double seconds;
  } cases[] = {
      {"0001-01-01T00:00:00Z", -62135596800.0},
      {"1900-02-28T12:00:00Z", -2203934400.0},
      {"2001-01-01T00:00:00Z", k2001},
      {"2069-01-19T03:14:08Z", k2001 + 2147483648.0},
      {"4001-01-01T00:00:00Z", 64092211200.0},
      {"9999-12-31T23:59:59Z", 253402300799.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string document = std::string("<plist><date>") + c.text + "</date></plist>";
    std::optional<Value> read = plist::read(bytesOf(document));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->asDate().secondsSince1970, c.seconds);
    std::optional<Data> written = plist::write(*read, Format::Xml);
    ASSERT_TRUE(written.has_value());
    // Finding the same text again also proves the padding: the year 1 has to be written as 0001.
    EXPECT_NE(textOf(*written).find(std::string("<date>") + c.text + "</date>"), std::string::npos);
  }
}

TEST(Plist, IntegersAboveTheSignedRangeReadAsReals) {
  // The first number is 2^64 - 1 and the second 2^63, one past the largest int64_t, so both become
  // doubles. The third, -2^63, still fits and stays an integer. White space and a plus sign around
  // the fourth are accepted.
  std::optional<Value> read = plist::read(bytesOf(
      "<plist><array><integer>18446744073709551615</integer><integer>9223372036854775808</integer>"
      "<integer>-9223372036854775808</integer><integer> +7 </integer></array></plist>"));
  ASSERT_TRUE(read.has_value());
  expectIdentical(*read, Value::array({18446744073709551615.0, 9223372036854775808.0,
                                       std::numeric_limits<int64_t>::min(), 7}));
}

struct UnwritableCase {
  const char* name;
  Value value;
  // The two flags are separate because the formats differ: XML cannot carry some characters that
  // binary can, while binary refuses some dates that XML writes.
  bool xmlRefuses;
  bool binaryRefuses;
};

TEST(Plist, ValuesTheFormatCannotHoldAreRefused) {
  // The date after 9999 lies one second past 9999-12-31T23:59:59Z, the last one that four digits
  // can write. The deepest row is one level over the limit.
  const UnwritableCase cases[] = {
      {"absent", Value(), true, true},
      {"the null object", Value::null(), true, true},
      {"null inside an array", Value::array({1, Value::null()}), true, true},
      {"null as a dictionary value", Value::dictionary({{"a", Value::dictionary({{"b", Value::null()}})}}), true, true},
      {"invalid UTF-8", Value(std::string("\xC3\x28")), true, true},
      {"control character", Value("bell\x07"), true, false},
      {"non-character U+FFFF", Value("\xEF\xBF\xBF"), true, false},
      {"date that is not a number", Value(Date{std::nan("")}), true, true},
      {"date after 2069", Value(Date{64092211200.0}), false, true},
      {"date before 1933", Value(Date{-1500000000.0}), false, true},
      {"date after 9999", Value(Date{253402300800.0}), true, true},
      {"nested too deeply", nested(plist::kMaxNestingDepth + 1), true, true},
  };
  for (const auto& c : cases) {
    for (Format format : {Format::Xml, Format::Binary}) {
      SCOPED_TRACE(std::string(formatName(format)) + ": " + c.name);
      bool refuses = format == Format::Xml ? c.xmlRefuses : c.binaryRefuses;
      Error error;
      std::optional<Data> bytes = plist::write(c.value, format, &error);
      // Checks both directions: a format that can hold the value must also accept it, so being too
      // strict fails as well.
      EXPECT_EQ(!bytes.has_value(), refuses);
      // An accepted value has no error to look at.
      if (!refuses) continue;
      EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
      // A refused write reports 3851, while unreadable bytes report 3840; callers can tell the two
      // apart by the code.
      EXPECT_EQ(error.code, 3851);
      EXPECT_TRUE(error.userInfo[plist::kDebugDescriptionKey].isString());
    }
  }
}

TEST(Plist, DeepestAllowedNestingRoundTrips) {
  // Exactly at the limit. Together with the refused row one level deeper, this pins the limit from
  // both sides, for reading as well as writing.
  Value deepest = nested(plist::kMaxNestingDepth);
  for (Format format : {Format::Xml, Format::Binary}) {
    SCOPED_TRACE(formatName(format));
    std::optional<Data> bytes = plist::write(deepest, format);
    ASSERT_TRUE(bytes.has_value());
    std::optional<Value> back = plist::read(*bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, deepest);
  }
}

TEST(Plist, ReadsAnInfoPlist) {
  Error error;
  std::optional<Value> info = plist::read(readFixture("plist_Info.plist"), &error);
  ASSERT_TRUE(info.has_value()) << error.description();
  EXPECT_EQ((*info)["CFBundleIdentifier"], Value("io.example.hybriddemo"));
  EXPECT_EQ((*info)["CFBundleDisplayName"], Value("Caf\xC3\xA9 & Co"));
  EXPECT_EQ((*info)["CFBundleExecutable"], Value("${EXECUTABLE_NAME}"));
  EXPECT_EQ((*info)["CFBundleShortVersionString"], Value("2.4.1"));
  // The digits stand in a string element, so they have to stay text and not turn into the integer
  // 241.
  expectIdentical((*info)["CFBundleVersion"], Value("241"));
  expectIdentical((*info)["CFBundleIconFiles"], Value::array({"icon.png", "icon@2x.png"}));
  EXPECT_EQ((*info)["CFBundleURLTypes"][0]["CFBundleURLSchemes"][0], Value("hybriddemo"));
  expectIdentical((*info)["UISupportedInterfaceOrientations"],
                  Value::array({"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft",
                                "UIInterfaceOrientationLandscapeRight"}));
  expectIdentical((*info)["UIRequiredDeviceCapabilities"], Value::array());
  expectIdentical((*info)["UIPrerenderedIcon"], Value(true));
  expectIdentical((*info)["UIStatusBarHidden"], Value(false));
  expectIdentical((*info)["HBBuildNumber"], Value(1042));
  expectIdentical((*info)["HBMinimumRefreshInterval"], Value(2.5));
  expectIdentical((*info)["HBBuildDate"], Value(Date{1368523800}));
  expectIdentical((*info)["HBSigningSeed"], Value(Data{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ((*info)["HBReleaseNotes"], Value("Fixes <b>startup</b> & sync"));
  // Catches an entry that was lost or added but is not named in any of the checks above.
  EXPECT_EQ(info->size(), 20u);

  // And it survives being written back in either format.
  for (Format format : {Format::Xml, Format::Binary}) {
    std::optional<Data> bytes = plist::write(*info, format);
    ASSERT_TRUE(bytes.has_value());
    expectIdentical(*plist::read(*bytes), *info);
  }
}

void expectReadError(const Data& bytes, const std::string& name) {
  SCOPED_TRACE(name);
  Error error;
  std::optional<Value> read = plist::read(bytes, &error);
  // The description after << is evaluated only when the expectation fails, which is exactly when
  // there is a value to describe.
  EXPECT_FALSE(read.has_value()) << read->description();
  EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
  EXPECT_EQ(error.code, 3840);
  // A readable explanation must come with the code, so the key has to be present and hold a
  // string.
  EXPECT_TRUE(error.userInfo[plist::kDebugDescriptionKey].isString());
}

TEST(Plist, MalformedXmlIsAnError) {
  // Every entity holds the previous one ten times, so a10 would stand for 10^10 copies of "lol",
  // 30 billion characters from a document of a few hundred bytes. The reader must refuse it, not
  // expand it.
  std::string billionLaughs = "<!DOCTYPE plist [<!ENTITY a0 \"lol\">";
  for (int level = 1; level <= 10; ++level) {
    std::string previous = "&a" + std::to_string(level - 1) + ";";
    billionLaughs += "<!ENTITY a" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) billionLaughs += previous;
    billionLaughs += "\">";
  }
  billionLaughs += "]><plist><string>&a10;</string></plist>";
  std::string tooDeep = "<plist>";
  // With <= the loop runs once more than the limit allows, so this is the shallowest document that
  // must fail.
  for (int i = 0; i <= plist::kMaxNestingDepth; ++i) tooDeep += "<array>";
  for (int i = 0; i <= plist::kMaxNestingDepth; ++i) tooDeep += "</array>";
  tooDeep += "</plist>";
  // Its first half serves as the truncated row: a real document that breaks off in the middle.
  const Data fixture = readFixture("plist_Info.plist");

  // Several rows sit just past an edge: 18446744073709551616 is 2^64, one more than the largest
  // integer that reads, and -9223372036854775809 is one below the int64_t minimum. The year 2021
  // has no 29 February.
  const struct {
    const char* name;
    std::string document;
  } cases[] = {
      {"empty", ""},
      {"plain text", "hello"},
      {"white space only", "  \n "},
      {"truncated", std::string(fixture.begin(), fixture.begin() + fixture.size() / 2)},
      {"not well-formed", "<plist><string>a</plist>"},
      {"root is not plist", "<dict><key>a</key><string>b</string></dict>"},
      {"empty plist", "<plist></plist>"},
      {"two values in plist", "<plist><string>a</string><string>b</string></plist>"},
      {"unknown element", "<plist><set/></plist>"},
      {"element inside a string", "<plist><string>a<b/></string></plist>"},
      {"text between values", "<plist><array>stray<true/></array></plist>"},
      {"key outside a dictionary", "<plist><array><key>a</key></array></plist>"},
      {"key without value", "<plist><dict><key>a</key></dict></plist>"},
      {"value without key", "<plist><dict><string>a</string></dict></plist>"},
      {"two keys in a row", "<plist><dict><key>a</key><key>b</key><true/></dict></plist>"},
      {"integer with letters", "<plist><integer>12abc</integer></plist>"},
      {"empty integer", "<plist><integer></integer></plist>"},
      {"integer with a fraction", "<plist><integer>1.5</integer></plist>"},
      {"integer beyond 64 bits", "<plist><integer>18446744073709551616</integer></plist>"},
      {"integer below the range", "<plist><integer>-9223372036854775809</integer></plist>"},
      {"real that is not a number", "<plist><real>abc</real></plist>"},
      {"real out of range", "<plist><real>1e999</real></plist>"},
      {"date in words", "<plist><date>yesterday</date></plist>"},
      {"date that does not exist", "<plist><date>2021-02-29T00:00:00Z</date></plist>"},
      {"date with an hour past 23", "<plist><date>2021-01-01T24:00:00Z</date></plist>"},
      {"date without its zone", "<plist><date>2021-01-01T00:00:00</date></plist>"},
      {"data that is not base-64", "<plist><data>!!notbase64</data></plist>"},
      {"true with content", "<plist><true>yes</true></plist>"},
      {"nested too deeply", tooDeep},
      {"billion laughs", billionLaughs},
  };
  for (const auto& c : cases) expectReadError(bytesOf(c.document), c.name);
}

TEST(Plist, XmlReadingIsLenientWhereThePlatformIs) {
  std::optional<Value> read = plist::read(bytesOf(
      "<?xml version=\"1.0\"?>\n<!-- written by hand -->\n<plist version=\"1.0\">\n"
      "<dict>\n  <key>a</key> <string>first</string>\n  <key>a</key> <string>second</string>\n"
      "  <key>data</key><data>\n    AAEC\n    Aw==\n  </data>\n"
      "  <key>n</key><integer>\n -12\n</integer>\n  <key>r</key><real> -1E3 </real>\n"
      "  <key>nan</key><real>nan</real>\n  <key>t</key><true> </true>\n</dict>\n</plist>\n"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ((*read)["a"], Value("second"));  // a repeated key keeps its last value
  // The data is split over two lines with white space around them: AAEC decodes to 0, 1, 2 and
  // Aw== to 3.
  expectIdentical((*read)["data"], Value(Data{0, 1, 2, 3}));
  expectIdentical((*read)["n"], Value(-12));
  expectIdentical((*read)["r"], Value(-1000.0));
  // Only the value is tested because NaN equals nothing, itself included.
  EXPECT_TRUE(std::isnan((*read)["nan"].asDouble()));
  expectIdentical((*read)["t"], Value(true));
}

// Assembles a binary property list by hand: objects in order, offsets of
// `offsetWidth` bytes, references of `refWidth` bytes.
class BinaryPlistBuilder {
 public:
  // One-byte references reach objects 0 to 255, which is enough for most of the tests. A list with
  // more objects has to ask for wider ones, since extra high bytes are dropped without notice.
  explicit BinaryPlistBuilder(int refWidth = 1, int offsetWidth = 4) : refWidth_(refWidth), offsetWidth_(offsetWidth) {}

  // Returns the object's number, which is what references hold. Numbers follow the order of
  // adding, from 0, so a container can be added first and name objects that come later.
  uint64_t add(Data object) {
    objects_.push_back(std::move(object));
    return objects_.size() - 1;
  }
  // Adds a container whose references are filled in as given.
  uint64_t addContainer(uint8_t type, const std::vector<uint64_t>& refs, size_t count) {
    // The count is passed apart from the references because a dictionary has two per entry. Counts
    // below 15 fit in the marker's low half: an array of three starts with A3. From 15 on, the low
    // half is F and the count follows as an eight-byte integer with marker 13, so twenty elements
    // start with AF 13.
    Data object;
    if (count < 15) {
      object.push_back(static_cast<uint8_t>(type << 4 | count));
    } else {
      object.push_back(static_cast<uint8_t>(type << 4 | 0xF));
      object.push_back(0x13);
      appendBigEndian(object, count, 8);
    }
    // Written as given, without checking that the object exists; the tests for bad references and
    // cycles rely on this.
    for (uint64_t ref : refs) appendBigEndian(object, ref, refWidth_);
    return add(std::move(object));
  }
  uint64_t addArray(const std::vector<uint64_t>& refs) { return addContainer(0xA, refs, refs.size()); }
  uint64_t addDictionary(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& values) {
    // The format stores all the keys' references first and then all the values', so keys {1, 2}
    // and values {3, 4} become D2 01 02 03 04. Both lists must have the same length.
    std::vector<uint64_t> refs = keys;
    refs.insert(refs.end(), values.begin(), values.end());
    return addContainer(0xD, refs, keys.size());
  }
  uint64_t addAscii(std::string_view text) {
    // The length goes into the marker's low half, so the text must have fewer than 15 characters:
    // F there would announce a separate length. "uid" becomes 53 75 69 64.
    Data object{static_cast<uint8_t>(0x50 | text.size())};
    object.insert(object.end(), text.begin(), text.end());
    return add(std::move(object));
  }
  uint64_t addDate(double secondsSince2001) {
    uint64_t bits = 0;
    // Copies the bit pattern, since a cast would convert the number itself; the eight bytes can
    // then be written in big-endian order.
    std::memcpy(&bits, &secondsSince2001, 8);
    Data object{0x33};
    appendBigEndian(object, bits, 8);
    return add(std::move(object));
  }

  // Lays out header, objects, offset table and a 32-byte trailer. The top number is not checked,
  // so a test can name an object that does not exist.
  Data build(uint64_t top = 0) const {
    Data out = bytesOf("bplist00");
    std::vector<uint64_t> offsets;
    for (const Data& object : objects_) {
      // Offsets count from the start of the file, so the first object lies at 8, right after the
      // header.
      offsets.push_back(out.size());
      out.insert(out.end(), object.begin(), object.end());
    }
    const uint64_t table = out.size();
    for (uint64_t offset : offsets) appendBigEndian(out, offset, offsetWidth_);
    // The trailer is six unused bytes, the two widths, and three eight-byte numbers: object count,
    // top object and table position. That makes 6 + 2 + 24 = 32, and code that patches widths
    // depends on this order.
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<uint8_t>(offsetWidth_));
    out.push_back(static_cast<uint8_t>(refWidth_));
    appendBigEndian(out, objects_.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, table, 8);
    return out;
  }

  static void appendBigEndian(Data& out, uint64_t number, int width) {
    // Goes from the highest byte down: the number 0x0102 in two bytes is written as 01 02. A
    // number too big for the width loses its high bytes.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(number >> shift));
  }

 private:
  int refWidth_;
  int offsetWidth_;
  // The position in this list is the object's number, so entries must not be reordered or removed.
  std::vector<Data> objects_;
};

TEST(Plist, HandWrittenBinaryListsRead) {
  BinaryPlistBuilder builder;
  // This is object 0, the default top. Objects 1 to 4 are the keys and 5 to 8 their values, so the
  // order of the calls below matters.
  builder.addDictionary({1, 2, 3, 4}, {5, 6, 7, 8});
  builder.addAscii("uid");
  builder.addAscii("big");
  builder.addAscii("neg");
  builder.addAscii("when");
  // Marker 80 is a one-byte UID. It has no kind of its own in Value, so it reads as a dictionary
  // with the single key CF$UID.
  builder.add({0x80, 0x07});                                   // a keyed archive's reference
  // A 16-byte integer whose upper eight bytes are zero. Its value fits in 64 bits but not in an
  // int64_t, so it reads as a real, as it does from XML.
  builder.add({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // 2^64 - 1
  // Eight-byte integers are signed, so all bits set is -1 and not the large number above.
  builder.add({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // -1
  builder.addDate(-5.5);
  Error error;
  std::optional<Value> read = plist::read(builder.build(), &error);
  ASSERT_TRUE(read.has_value()) << error.description();
  expectIdentical(*read, Value::dictionary({{"uid", Value::dictionary({{"CF$UID", 7}})},
                                            {"big", Value(18446744073709551615.0)},
                                            {"neg", Value(-1)},
                                            {"when", Value(Date{k2001 - 5.5})}}));
}

// Offsets and references may take any width from one to eight bytes (a list
// past 64 KiB has three-byte offsets, one past 16 MiB four).
TEST(Plist, BinaryListsReadWithOffsetsAndReferencesOfEveryWidth) {
  // Even with eight-byte references the objects end at byte 74, so one-byte offsets can still
  // reach them and all 64 combinations are valid.
  for (int offsetWidth = 1; offsetWidth <= 8; ++offsetWidth) {
    for (int refWidth = 1; refWidth <= 8; ++refWidth) {
      SCOPED_TRACE("offsets of " + std::to_string(offsetWidth) + " bytes, references of " + std::to_string(refWidth));
      BinaryPlistBuilder builder(refWidth, offsetWidth);
      builder.addDictionary({1, 2}, {3, 4});
      builder.addAscii("name");
      builder.addAscii("list");
      builder.addAscii("value");
      // Shares objects 1 and 3 with the dictionary: "name" is both a key and an element here, so
      // objects must be readable more than once.
      builder.addArray({1, 3});
      Error error;
      std::optional<Value> read = plist::read(builder.build(), &error);
      ASSERT_TRUE(read.has_value()) << error.description();
      EXPECT_EQ(*read, Value::dictionary({{"name", "value"}, {"list", Value::array({"name", "value"})}}));
    }
  }
}

// The widths in a binary list's trailer.
struct TrailerWidths {
  uint8_t offset;
  uint8_t reference;
  bool operator==(const TrailerWidths&) const = default;
};
// In the 32-byte trailer the widths follow six unused bytes, so they lie 26 and 25 bytes before
// the end. The data must be at least 26 bytes long.
TrailerWidths trailerWidths(const Data& bytes) { return {bytes[bytes.size() - 26], bytes[bytes.size() - 25]}; }
std::ostream& operator<<(std::ostream& out, const TrailerWidths& widths) {
  // The widths are turned into ints because a uint8_t would be printed as a character.
  return out << "offsets " << int{widths.offset} << ", references " << int{widths.reference};
}

// The writer's offsets widen as a list grows: two bytes up to 64 KiB, three
// up to 16 MiB, four past it.
TEST(Plist, LargeBinaryListsRoundTripAcrossTheOffsetWidths) {
  // The sizes lie on either side of the two limits: 60 and 70 KiB around 64 KiB, then 16 MiB less
  // and plus 1 KiB.
  const struct {
    size_t dataBytes;
    uint8_t offsetWidth;
  } cases[] = {{60 << 10, 2}, {70 << 10, 3}, {(16 << 20) - (1 << 10), 3}, {(16 << 20) + (1 << 10), 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dataBytes) + " bytes of data");
    // The keys sort after "blob": their objects lie past it.
    const Value value = Value::dictionary({{"blob", Data(c.dataBytes, 0x5A)}, {"count", 7}, {"name", "after"}});
    std::optional<Data> bytes = plist::write(value, Format::Binary);
    ASSERT_TRUE(bytes.has_value());
    // References stay at one byte, since the list has only seven objects: the dictionary, three
    // keys and three values.
    EXPECT_EQ(trailerWidths(*bytes), (TrailerWidths{c.offsetWidth, 1}));
    std::optional<Value> read = plist::read(*bytes);
    ASSERT_TRUE(read.has_value());
    // Compared inside EXPECT_TRUE so that a failure does not print both values, up to 16 MiB each.
    EXPECT_TRUE(*read == value);
  }
}

// The records tests/platform/foundation/fixtures/plist_interop.py writes.
Value interopList(int count) {
  Value::Array records;
  for (int i = 0; i < count; ++i) {
    // Five digits and the closing NUL need six bytes; the largest count used here, 23000, has five
    // digits.
    char number[8];
    std::snprintf(number, sizeof number, "%05d", i);
    std::string note;
    // The accented letter makes the text non-ASCII, so a binary list stores it as UTF-16: 70 times
    // six characters is 420, or 840 bytes. The number makes every note different, so notes cannot
    // be shared between records.
    for (int repeat = 0; repeat < 70; ++repeat) note += std::string("\xC3\xA9") + number;
    records.push_back(Value::dictionary({{"id", i},
                                         {"name", "record " + std::to_string(i)},
                                         {"note", note},
                                         {"ratio", i / 4.0},
                                         {"when", Date{k2001 + i * 1.5}},
                                         {"even", i % 2 == 0},
                                         {"blob", Data(16, static_cast<uint8_t>(i % 256))}}));
  }
  // The s suffix keeps the whole literal; without it the text would end at the NUL.
  const std::string text = "nul \0 inside, \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, \xF0\x9F\x98\x80"s;
  return Value::dictionary({{"count", count},
                            {"records", Value(std::move(records))},
                            {"text", text},
                            {"largest", 18446744073709551615.0},
                            {"negative", -5}});
}

// Runs the other writer and reader (Python's plistlib) on a file: "write"
// makes KIND's list, "check" tells whether the file holds it.
bool runOtherWriter(const std::string& action, const std::string& kind, const fs::path& file) {
  const fs::path script = fs::path(HB_TEST_DATA_DIR) / "foundation" / "fixtures" / "plist_interop.py";
  // The paths are quoted for the shell so that spaces in them do not split the arguments.
  const std::string command = "python3 '" + script.string() + "' " + action + " " + kind + " '" + file.string() + "'";
  // Only exit status 0 counts as success. If python3 or the script cannot be run, the result is
  // false and the test fails instead of being skipped.
  return std::system(command.c_str()) == 0;
}

struct InteropCase {
  const char* kind;
  int records;
};
constexpr InteropCase kUnder64KiB{"under-64k", 50};
// The notes alone take 80 * 840 = 67200 bytes, past 65536, while 50 records' notes take 42000. The
// counts have to match those the script uses for the same kind names.
constexpr InteropCase kPast64KiB{"past-64k", 80};
constexpr InteropCase kPast16MiB{"past-16m", 23000};

TEST(PlistInterop, BinaryListsOfAnotherWriterReadBackEqual) {
  hbtest::TempDir dir;
  // That writer's offsets are of 1, 2, 4 or 8 bytes.
  const std::pair<InteropCase, TrailerWidths> cases[] = {
      {kUnder64KiB, {2, 2}}, {kPast64KiB, {4, 2}}, {kPast16MiB, {4, 4}}};
  for (const auto& [c, widths] : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path file = dir / (std::string(c.kind) + ".plist");
    ASSERT_TRUE(runOtherWriter("write", c.kind, file));
    std::optional<Data> bytes = files::contentsOfFile(file);
    ASSERT_TRUE(bytes.has_value());
    // Proves that the file really uses the widths this row is meant to test; otherwise a change in
    // sizes could quietly leave one uncovered.
    EXPECT_EQ(trailerWidths(*bytes), widths);
    // Makes sure that the largest kind is well past the 16 MiB mark.
    if (c.records == kPast16MiB.records) EXPECT_GT(bytes->size(), size_t{20} << 20);
    Error error;
    std::optional<Value> read = plist::read(*bytes, &error);
    ASSERT_TRUE(read.has_value()) << error.description();
    // The kinds hold the same records: every value's kind is checked on the
    // smaller ones, the values alone on the largest.
    if (c.records == kPast16MiB.records) {
      // expectIdentical builds a path string for every value it visits, which adds up over 23000
      // records; plain equality avoids that.
      EXPECT_TRUE(*read == interopList(c.records));
    } else {
      expectIdentical(*read, interopList(c.records));
    }
  }
}

TEST(PlistInterop, AnotherReaderReadsOurBinaryLists) {
  hbtest::TempDir dir;
  // Past 64 KiB our offsets take three bytes where the other writer takes four, so this also shows
  // that plistlib accepts a width it does not write itself.
  for (const auto& [c, widths] : {std::pair{kUnder64KiB, TrailerWidths{2, 2}}, {kPast64KiB, {3, 2}}}) {
    SCOPED_TRACE(c.kind);
    const fs::path file = dir / (std::string(c.kind) + ".plist");
    std::optional<Data> bytes = plist::write(interopList(c.records), Format::Binary);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(trailerWidths(*bytes), widths);
    ASSERT_TRUE(files::writeAtomically(file, *bytes));
    // The script compares the file with its own records and answers through its exit status.
    EXPECT_TRUE(runOtherWriter("check", c.kind, file));
  }
}

// U+0000 is text like any other. A binary list keeps it as it is; XML, which
// has no form for it, escapes it in an element that says so, and writes every
// other text as it always did.
TEST(Plist, TextHoldingNulRoundTripsInBothFormats) {
  // The s suffix keeps the NULs inside the texts. Some rows also hold backslashes, because an
  // escape that did not treat these as well could not tell a written \0 from a real NUL.
  const std::string texts[] = {
      "a\0b"s,
      "\0"s,
      "ends with NUL\0"s,
      "a backslash \\ and a NUL \0"s,
      "\\0 is no NUL, \0 is"s,
      "caf\xC3\xA9 \0 \xF0\x9F\x98\x80"s,
  };
  for (const std::string& text : texts) {
    // The text is used as a key and as a value, next to an entry with a plain backslash and zero,
    // so one list holds both escaped and ordinary elements.
    const Value value = Value::dictionary({{text, Value::array({text, 1})}, {"plain \\0", "kept \\0 as it is"}});
    for (Format format : {Format::Xml, Format::Binary}) {
      SCOPED_TRACE(std::string(formatName(format)) + ": " + Value(text).description());
      Error error;
      std::optional<Data> bytes = plist::write(value, format, &error);
      ASSERT_TRUE(bytes.has_value()) << error.description();
      std::optional<Value> back = plist::read(*bytes, &error);
      ASSERT_TRUE(back.has_value()) << error.description();
      expectIdentical(*back, value);
      // The checks below look at the markup, which only XML has.
      if (format == Format::Binary) continue;
      EXPECT_NE(textOf(*bytes).find("<key escaped=\"nul\">"), std::string::npos);
      EXPECT_NE(textOf(*bytes).find("<string escaped=\"nul\">"), std::string::npos);
      // Text without a NUL carries no attribute and is written as it is, even where it looks like
      // the escape.
      EXPECT_NE(textOf(*bytes).find("<key>plain \\0</key>"), std::string::npos);
      EXPECT_NE(textOf(*bytes).find("<string>kept \\0 as it is</string>"), std::string::npos);
    }
  }
}

TEST(Plist, XmlTextIsUnescapedOnlyWhereTheElementSaysSo) {
  // In the first row nothing announces an escape, so every backslash stays. In the second, \0
  // becomes a NUL and the doubled backslash a single one. The third row is a dictionary, and only
  // its key is checked.
  const std::pair<const char*, std::string> readable[] = {
      {"<plist><string>a\\0b \\\\</string></plist>", "a\\0b \\\\"},
      {"<plist><string escaped=\"nul\">a\\0b \\\\</string></plist>", "a\0b \\"s},
      {"<plist><dict><key escaped=\"nul\">\\0</key><string>v</string></dict></plist>", ""},
  };
  for (const auto& [document, text] : readable) {
    SCOPED_TRACE(document);
    std::optional<Value> read = plist::read(bytesOf(document));
    ASSERT_TRUE(read.has_value());
    if (read->isDictionary()) {
      // Built by count because a plain literal would end at its NUL and give a key without any
      // characters.
      EXPECT_TRUE(read->contains(std::string(1, '\0')));
    } else {
      EXPECT_EQ(*read, Value(text));
    }
  }
  // In turn: an escape other than \0 or a doubled backslash, a lone backslash at the end, an
  // unknown value of the attribute, and the attribute on an element that is not text.
  for (const char* document : {"<plist><string escaped=\"nul\">a\\nb</string></plist>",
                               "<plist><string escaped=\"nul\">ends with \\</string></plist>",
                               "<plist><string escaped=\"tabs\">a</string></plist>",
                               "<plist><integer escaped=\"nul\">1</integer></plist>"}) {
    expectReadError(bytesOf(document), document);
  }
}

// Lists the earlier writer left on devices read as they always did.
TEST(Plist, ListsWrittenBeforeStillRead) {
  for (const auto& [name, format] : {std::pair{"written_before.bplist", Format::Binary}, {"written_before.xml", Format::Xml}}) {
    SCOPED_TRACE(name);
    Error error;
    std::optional<Value> read = plist::read(readFixture(name), &error);
    ASSERT_TRUE(read.has_value()) << error.description();
    // The format is passed on because the expected dates differ: the XML fixture has lost their
    // fractions.
    expectIdentical(*read, writtenBefore(format));
  }
}

// What a lenient read makes of a damaged binary list: each container loses
// only the members that cannot be read.
TEST(Plist, SalvagingKeepsTheMembersThatRead) {
  struct Case {
    std::string name;
    Data bytes;
    Value salvaged;
  };
  std::vector<Case> cases;
  {
    BinaryPlistBuilder builder;
    // Reference 9 points past the three objects. The elements on either side of it are kept and
    // close up, so no gap is left in the array.
    builder.addArray({1, 9, 2});
    builder.addAscii("a");
    builder.addAscii("b");
    cases.push_back({"an element that does not exist", builder.build(), Value::array({"a", "b"})});
  }
  {
    BinaryPlistBuilder builder;
    // Object 1 is used before and after the damaged one, so a failure in between must not spoil
    // what was already read or can be read again.
    builder.addArray({1, 2, 1});
    builder.addAscii("a");
    // Marker 5F says that the length follows, here as the eight-byte number 0x10000000, about 268
    // million characters, but there is only one.
    builder.add({0x5F, 0x13, 0, 0, 0, 0, 0x10, 0, 0, 0, 'a'});  // longer than the file
    cases.push_back({"a damaged element between two references to one string", builder.build(),
                     Value::array({"a", "a"})});
  }
  {
    BinaryPlistBuilder builder;
    // Reference 0 leads back to the array being read. Only that element is dropped, so the cycle
    // ends at once.
    builder.addArray({1, 0});
    builder.addAscii("a");
    cases.push_back({"an element that is the array itself", builder.build(), Value::array({"a"})});
  }
  {
    BinaryPlistBuilder builder;
    // The pairs are 1 with 4, 2 with 5 and 3 with 4. The second has an unreadable value and the
    // third a key that is not a string, so only "kept" with "v" is left.
    builder.addDictionary({1, 2, 3}, {4, 5, 4});
    builder.addAscii("kept");
    builder.addAscii("damaged value");
    builder.add({0x10, 0x01});  // no string: no key
    builder.addAscii("v");
    builder.add({0x52, 0xC3, 0xA9});  // no ASCII
    cases.push_back({"dictionary entries", builder.build(), Value::dictionary({{"kept", "v"}})});
  }
  {
    BinaryPlistBuilder builder;
    // Objects 3 and 4 are the two records, both with the key "id". The value of the second, object
    // 7, is damaged, so that record loses its entry but stays in the array as an empty dictionary.
    builder.addDictionary({1}, {2});
    builder.addAscii("records");
    builder.addArray({3, 4});
    builder.addDictionary({5}, {6});
    builder.addDictionary({5}, {7});
    builder.addAscii("id");
    builder.addAscii("first");
    // Marker 23 promises eight bytes and only one is there; reading on would take bytes of the
    // offset table for the number.
    builder.add({0x23, 1});  // a real cut short
    cases.push_back({"damage deep inside", builder.build(),
                     Value::dictionary({{"records", Value::array({Value::dictionary({{"id", "first"}}),
                                                                  Value::dictionary()})}})});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The strict reader refuses the same bytes altogether, which shows that each row is really
    // damaged.
    EXPECT_FALSE(plist::read(c.bytes).has_value());
    const plist::Salvage salvage = plist::readSalvaging(c.bytes);
    ASSERT_TRUE(salvage.value.has_value());
    EXPECT_EQ(*salvage.value, c.salvaged);
    // A partial value comes with complete set to false and the error still filled in, so a caller
    // can tell it from a whole one.
    EXPECT_FALSE(salvage.complete);
    EXPECT_EQ(salvage.error.code, 3840);
  }
}

TEST(Plist, SalvagingLeavesNothingOfAListWithoutATopOrTrailer) {
  std::vector<std::pair<std::string, Data>> cases;
  {
    BinaryPlistBuilder builder;
    // The top object is the damaged one itself, so there is no container around it that could keep
    // anything.
    builder.add({0x23, 1});
    cases.emplace_back("a damaged top object", builder.build());
  }
  {
    BinaryPlistBuilder builder;
    builder.addArray({1, 1});
    builder.addAscii("a");
    Data bytes = builder.build();
    // Losing the last byte shifts every trailer field by one, so neither the table nor the top
    // object can be found.
    bytes.resize(bytes.size() - 1);
    cases.emplace_back("a trailer cut short", bytes);
  }
  {
    BinaryPlistBuilder builder;
    // Each array names the next one twice, so reading it out would make 2^40 copies of the last.
    // Salvaging must give up on the whole list here, not return a part of it.
    for (uint64_t i = 0; i < 40; ++i) builder.addArray({i + 1, i + 1});
    builder.addArray({});
    cases.emplace_back("shared objects expanding exponentially", builder.build());
  }
  // Salvaging works on the members of binary lists; for broken XML nothing is returned, even
  // though one element was complete.
  cases.emplace_back("XML cut short", bytesOf("<plist><array><string>a</string>"));
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const plist::Salvage salvage = plist::readSalvaging(bytes);
    EXPECT_FALSE(salvage.value.has_value());
    EXPECT_FALSE(salvage.complete);
    EXPECT_EQ(salvage.error.code, 3840);
  }
  // An undamaged list must come through the lenient reader unchanged and be reported as complete.
  const plist::Salvage whole = plist::readSalvaging(*plist::write(writtenBefore(), Format::Binary));
  EXPECT_TRUE(whole.complete);
  EXPECT_EQ(whole.value, writtenBefore());
}

TEST(Plist, MalformedBinaryIsAnError) {
  std::vector<std::pair<std::string, Data>> cases;
  cases.emplace_back("magic only", bytesOf("bplist00"));
  cases.emplace_back("magic and zeros", [] {
    Data bytes = bytesOf("bplist00");
    // With 64 bytes there is room for a full trailer, so it is the zero widths and counts in it
    // that must be refused, not the length.
    bytes.resize(64, 0);
    return bytes;
  }());
  {
    BinaryPlistBuilder builder;
    // Following reference 0 from object 0 would never end, so the reader has to notice that it is
    // already inside this object.
    builder.addArray({0});  // contains itself
    cases.emplace_back("array containing itself", builder.build());
  }
  {
    BinaryPlistBuilder builder;
    builder.addArray({1});
    // The cycle takes two steps here, so comparing an element only with its direct container would
    // miss it.
    builder.addArray({0});
    cases.emplace_back("two arrays containing each other", builder.build());
  }
  {
    BinaryPlistBuilder builder;
    builder.addArray({5});
    cases.emplace_back("reference past the last object", builder.build());
  }
  {
    BinaryPlistBuilder builder;
    // The key and the value are both object 1, an integer. It would do as a value but not as a
    // key.
    builder.addDictionary({1}, {1});
    builder.add({0x10, 0x01});
    cases.emplace_back("dictionary key that is not a string", builder.build());
  }
  {
    BinaryPlistBuilder builder;
    // The first of the 16 bytes is 1, so the upper half is not zero and the number does not even
    // fit in an unsigned 64-bit integer.
    builder.add({0x14, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    cases.emplace_back("integer wider than 64 bits", builder.build());
  }
  {
    BinaryPlistBuilder builder;
    builder.add({0x00});
    cases.emplace_back("the null object", builder.build());
  }
  {
    BinaryPlistBuilder builder;
    builder.add({0x5F, 0x13, 0, 0, 0, 0, 0x10, 0, 0, 0, 'a'});
    cases.emplace_back("string longer than the file", builder.build());
  }
  {
    BinaryPlistBuilder builder;
    // The marker and length are right and only the value is out of range. The subtraction turns
    // seconds since 1970 into seconds since 2001.
    builder.addDate(64092211200.0 - k2001);  // the year 4001
    cases.emplace_back("date past the readable span", builder.build());
  }
  {
    BinaryPlistBuilder builder;
    builder.addAscii("x");
    Data bytes = builder.build(/*top=*/3);
    cases.emplace_back("top object that does not exist", bytes);
  }
  // Valid widths go from 1 to 8; these values lie just below, just above and well above that
  // range.
  for (uint8_t width : {0, 9, 16}) {
    BinaryPlistBuilder builder;
    builder.addAscii("x");
    Data bytes = builder.build();
    bytes[bytes.size() - 26] = width;
    cases.emplace_back("offset width of " + std::to_string(width) + " bytes", bytes);
    // Puts back the builder's own offset width, so that the reference width is the only thing
    // wrong in the second case.
    bytes[bytes.size() - 26] = 4;
    bytes[bytes.size() - 25] = width;
    cases.emplace_back("reference width of " + std::to_string(width) + " bytes", bytes);
  }
  {
    // Each array holds the next twice: 2^40 values once every reference is copied.
    BinaryPlistBuilder builder;
    for (uint64_t i = 0; i < 40; ++i) builder.addArray({i + 1, i + 1});
    builder.addArray({});
    cases.emplace_back("shared objects expanding exponentially", builder.build());
  }
  {
    // Deep enough to overflow the library's stack if it were let through.
    const uint64_t depth = 200000;
    // Object numbers go up to 199999, more than two bytes can hold, so the references are four
    // bytes wide.
    BinaryPlistBuilder builder(4);
    // Adds 199999 arrays that each hold the next one; the empty array after the loop is the
    // 200000th and innermost.
    for (uint64_t i = 0; i + 1 < depth; ++i) builder.addArray({i + 1});
    builder.addArray({});
    cases.emplace_back("arrays nested two hundred thousand deep", builder.build());
  }
  for (const auto& [name, bytes] : cases) expectReadError(bytes, name);
}

// A string is text or the list is malformed: an ASCII string with a byte above
// 127, or a UTF-16 string with half a surrogate pair, would otherwise be read
// as bytes no writer takes back, or as "".
TEST(Plist, BinaryStringsThatAreNotTextAreMalformed) {
  // Puts the string inside an array, so its error also has to make its way out through a
  // container.
  auto listOf = [](Data string) {
    BinaryPlistBuilder builder;
    builder.addArray({1});
    builder.add(std::move(string));
    return builder.build();
  };
  // In the markers, 5 stands for ASCII and 6 for UTF-16, and the low half counts characters or
  // 16-bit units. D83D is the first half of a surrogate pair and DE00 the second; either one
  // alone, or both the wrong way round, is no text.
  const std::pair<const char*, Data> cases[] = {
      {"ASCII string with UTF-8 bytes", {0x52, 0xC3, 0xA9}},
      {"ASCII string with a byte of 128", {0x53, 'a', 0x80, 'b'}},
      {"UTF-16 high surrogate then a letter", {0x62, 0xD8, 0x3D, 0, 'a'}},
      {"UTF-16 high surrogate at the end", {0x62, 0, 'a', 0xD8, 0x3D}},
      {"UTF-16 low surrogate alone", {0x61, 0xDE, 0x00}},
      {"UTF-16 surrogates in the wrong order", {0x62, 0xDE, 0x00, 0xD8, 0x3D}},
  };
  for (const auto& [name, string] : cases) expectReadError(listOf(string), name);

  // Keys are read as strings too, so the same rule must hold for them. The value, marker 09, is a
  // plain true and gives no reason to refuse.
  BinaryPlistBuilder keyed;
  keyed.addDictionary({1}, {2});
  keyed.add({0x51, 0xFF});
  keyed.add({0x09});
  expectReadError(keyed.build(), "ASCII key with a byte above 127");

  // Real text reads and writes back.
  const std::optional<Value> read =
      plist::read(listOf({0x65, 0, 'a', 0, 0xE9, 0xD8, 0x3D, 0xDE, 0x00, 0x4E, 0x2D}));
  ASSERT_TRUE(read.has_value());
  // The five units made four characters: a, U+00E9, the pair D83D DE00 as U+1F600, and U+4E2D.
  expectIdentical(*read, Value::array({"a\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD"}));
  EXPECT_TRUE(plist::write(*read, Format::Binary).has_value());
}

TEST(Plist, TruncatedBinaryIsAnError) {
  Value value = Value::dictionary(
      {{"list", Value::array({1, 2.5, "text", "t\xC3\xA9xt", Data{1, 2, 3}, Date{k2001}, true})}, {"n", -7}});
  std::optional<Data> bytes = plist::write(value, Format::Binary);
  ASSERT_TRUE(bytes.has_value());
  // Tries every shorter length, the empty one included. The trailer is found from the end, so a
  // cut at any point leaves wrong bytes in its place.
  for (size_t length = 0; length < bytes->size(); ++length) {
    expectReadError(Data(bytes->begin(), bytes->begin() + length), "cut at " + std::to_string(length));
  }
}

TEST(Plist, DamagedBinaryNeverCrashes) {
  Value value = Value::dictionary({{"list", Value::array({1, int64_t{1} << 40, 2.5, "text", "t\xC3\xA9xt",
                                                          Data{1, 2, 3}, Date{k2001}, true,
                                                          Value::dictionary({{"k", "v"}})})},
                                   {"n", -7}});
  std::optional<Data> original = plist::write(value, Format::Binary);
  ASSERT_TRUE(original.has_value());
  // A fixed seed gives the same damage on every run, so a failure can be repeated.
  std::mt19937 random(20240601);
  for (int round = 0; round < 5000; ++round) {
    Data damaged = *original;
    int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      // Picks a place from 8 to the last byte, so markers, lengths, references, offsets and
      // trailer can all be hit.
      size_t at = 8 + random() % (damaged.size() - 8);  // keep the magic so the binary reader runs
      damaged[at] = static_cast<uint8_t>(random());
    }
    Error error;
    std::optional<Value> read = plist::read(damaged, &error);
    // Both outcomes are allowed, since a changed byte may still give a valid list or happen to be
    // the same as before. What counts is that the call returns, and that a refusal carries the
    // usual code.
    if (!read) {
      EXPECT_EQ(error.code, 3840);
    }
  }
}

TEST(Plist, WriteFileReplacesTheFileAtomically) {
  hbtest::TempDir dir;
  const fs::path file = dir / "settings.plist";
  // Both formats write to the same path, so the first binary write also has to replace an XML
  // file.
  for (Format format : {Format::Xml, Format::Binary}) {
    SCOPED_TRACE(formatName(format));
    Value first = Value::dictionary({{"version", 1}});
    Value second = Value::dictionary({{"version", 2}, {"name", "n"}});
    ASSERT_TRUE(plist::writeFile(file, first, format));
    ASSERT_TRUE(plist::writeFile(file, second, format));
    Error error;
    std::optional<Value> read = plist::readFile(file, &error);
    ASSERT_TRUE(read.has_value()) << error.description();
    expectIdentical(*read, second);
  }
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(files::contentsOfDirectory(dir.path()), std::vector<std::string>{"settings.plist"});
}

// Makes every file write fail while it lives.
struct FailingWrites {
  // The switch is shared state outside this object. Turning it off in the destructor keeps later
  // writes working even when a check leaves the scope early.
  FailingWrites() { FileFaults::failEveryWrite(); }
  ~FailingWrites() { FileFaults::reset(); }
};

TEST(Plist, FailedWriteFileLeavesThePreviousFileIntact) {
  hbtest::TempDir dir;
  const fs::path file = dir / "settings.plist";
  const Value previous = Value::dictionary({{"kept", true}});
  ASSERT_TRUE(plist::writeFile(file, previous, Format::Binary));

  {
    // The scope ends before the next failure is tried, which must come from the value and not from
    // the faults.
    FailingWrites failing;
    Error error;
    EXPECT_FALSE(plist::writeFile(file, Value::dictionary({{"kept", false}}), Format::Binary, &error));
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(error.code, files::kFileWriteUnknownError);
  }
  Error error;
  // Here the disk works but the value cannot be written. The code is the format's 3851, not a file
  // error, and the existing file must stay as it was.
  EXPECT_FALSE(plist::writeFile(file, Value::dictionary({{"bad", Value::null()}}), Format::Xml, &error));
  EXPECT_EQ(error.code, 3851);

  // One check after both failures: the file still holds the first value, so neither of them
  // replaced or shortened it.
  expectIdentical(*plist::readFile(file), previous);
  EXPECT_EQ(files::contentsOfDirectory(dir.path()), std::vector<std::string>{"settings.plist"});
}

TEST(Plist, WriteFileFailsWhereNoFileCanBeWritten) {
  hbtest::TempDir dir;
  fs::create_directory(dir / "folder");
  // The unnamed stream closes at the end of the statement, so the text is on disk before the write
  // is tried.
  std::ofstream(dir / "folder" / "inside") << "untouched";
  // The two failures have different codes, so a caller can tell a missing folder from a target
  // that cannot be replaced.
  const struct {
    const char* name;
    fs::path target;
    int64_t code;
  } cases[] = {
      {"missing folder", dir / "missing" / "settings.plist", files::kFileNoSuchFileError},
      {"target is a folder", dir / "folder", files::kFileWriteUnknownError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    EXPECT_FALSE(plist::writeFile(c.target, Value::dictionary({{"a", 1}}), Format::Xml, &error));
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(error.code, c.code);
  }
  // The writer must not create missing parent folders on its own.
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  // The folder in the way has to keep its contents, and the listing after this one shows that no
  // temporary file was left beside it.
  EXPECT_EQ(files::contentsOfDirectory(dir / "folder"), std::vector<std::string>{"inside"});
  EXPECT_EQ(files::contentsOfDirectory(dir.path()), std::vector<std::string>{"folder"});
}

TEST(Plist, ReadFileReportsWhatWentWrong) {
  hbtest::TempDir dir;
  // The file exists and is well-formed XML, so the failure below comes from its integer and not
  // from opening or parsing it.
  std::ofstream(dir / "broken.plist") << "<plist><integer>x</integer></plist>";

  Error missing;
  EXPECT_FALSE(plist::readFile(dir / "absent.plist", &missing).has_value());
  // A file that is not there gives the file error, not the 3840 of unreadable contents.
  EXPECT_EQ(missing.code, files::kFileNoSuchFileError);

  Error broken;
  EXPECT_FALSE(plist::readFile(dir / "broken.plist", &broken).has_value());
  EXPECT_EQ(broken.code, 3840);
  // plist::read knows only bytes, so the path has to be added by readFile for the error to tell
  // which file is broken.
  EXPECT_EQ(broken.userInfo[files::kFilePathErrorKey], Value((dir / "broken.plist").string()));
}

}  // namespace
}  // namespace plat
