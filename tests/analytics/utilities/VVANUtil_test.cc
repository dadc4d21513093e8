/*
 * Checks the static helpers of VVANUtil against a fixed device, known digests and small tables of
 * text cases, and the VVANLog switch without any fixture. The fixture puts a known bundle
 * dictionary and device profile in place before each test, and a test that needs other facts
 * changes them midway and asks again. Results that depend on time or chance are made repeatable by
 * the environment's clock and by seeding the shared random generator.
 */
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANOpenDevID.h"
#include "analytics/utilities/VVANUtil.h"
#include "fakeservices/fake_upload_server.h"
#include "platform/device/device_profile.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/log/log.h"
#include "support/device_fixture.h"
#include "support/test_environment.h"

namespace {

using plat::Value;

class VVANUtilTest : public ::testing::Test {
 protected:
  VVANUtilTest()
      : device_(Value::Dictionary{{"CFBundleIdentifier", "com.example.analytics"}, {"CFBundleVersion", "88"}}) {
    // The open device id is cached outside the fixture. It is cleared here and again in the
    // destructor, so a value made for another test's device is not seen here and this one's is not
    // left behind.
    VVANOpenDevID::clearCachedValue();
    plat::DeviceProfile::update([](plat::DeviceProfile& profile) {
      profile.screenWidth = 320;
      profile.screenHeight = 568;
      profile.screenScale = 2;
      profile.vendorIdentifier = "0F1E2D3C-4B5A-4968-8776-655443322110";
      profile.hardwareModel = "iPhone6,2";
    });
  }
  ~VVANUtilTest() override { VVANOpenDevID::clearCachedValue(); }

  // Declared before device_, so the environment exists when the device is set up and outlives it.
  hbtest::TestEnvironment env_{{.sharedClock = true}};
  hbtest::TempDevice device_;
};

TEST_F(VVANUtilTest, ConstantsAndDeviceFacts) {
  EXPECT_EQ(VVANUtil::sdkVersionString(), "3.5.8");
  EXPECT_EQ(VVANUtil::sdkTypeString(), "iOS");
  EXPECT_EQ(VVANUtil::osString(), "iOS");
  EXPECT_EQ(VVANUtil::deviceMacAddressString(), "02:00:00:00:00:00");
  EXPECT_EQ(VVANUtil::idfa(), "");
  EXPECT_EQ(VVANUtil::idfv(), "0F1E2D3C-4B5A-4968-8776-655443322110");
  EXPECT_FALSE(VVANUtil::isDebugging());
  EXPECT_EQ(VVANUtil::deviceModelString(), "iPhone6,2");
  // The size is in pixels and names the height first: 568 * 2 = 1136 and 320 * 2 = 640.
  EXPECT_EQ(VVANUtil::resolutionString(), "1136 x 640");
  EXPECT_EQ(VVANUtil::resolutionHeight(), 1136);
  EXPECT_EQ(VVANUtil::resolutionWidth(), 640);
  EXPECT_EQ(VVANUtil::openDevIDString(), VVANOpenDevID::value());

  plat::DeviceProfile::update([](plat::DeviceProfile& profile) {
    // A scale of zero must not turn the size into zero; the bounds are then taken as they are. The
    // width 320.9 is cut to 320, not rounded to 321, and the height keeps the 568 set by the
    // fixture.
    profile.screenScale = 0;  // no scale: the bare bounds
    profile.screenWidth = 320.9;
  });
  EXPECT_EQ(VVANUtil::resolutionWidth(), 320);
  EXPECT_EQ(VVANUtil::resolutionHeight(), 568);
}

// The order is the argument, then CFBundleVersion from the bundle dictionary, then an empty
// string. An empty argument counts as not set.
TEST_F(VVANUtilTest, AppVersionPrefersTheVersionTheHostSet) {
  EXPECT_EQ(VVANUtil::appVersionString("2.0.1"), "2.0.1");
  EXPECT_EQ(VVANUtil::appVersionString(""), "88");
  device_.setInfoDictionary({{"CFBundleIdentifier", "com.example.analytics"}});
  EXPECT_EQ(VVANUtil::appVersionString(""), "");
}

TEST_F(VVANUtilTest, Digests) {
  // The case of the letters differs by function: md5 gives upper-case hex, while bytesToHexString
  // and the SHA-1 functions give lower case. Comparing results across them needs care.
  EXPECT_EQ(VVANUtil::md5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  const plat::crypto::Md5Digest digest = VVANUtil::md5BytesWithString("abc");
  EXPECT_EQ(VVANUtil::bytesToHexString(digest.data(), 16), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(VVANUtil::md5DataWithData({'a', 'b', 'c'}), plat::Data(digest.begin(), digest.end()));
  // The second argument counts bytes, not characters, so 2 gives the four digits "9001". Zero and
  // negative counts give an empty string.
  EXPECT_EQ(VVANUtil::bytesToHexString(digest.data(), 2), "9001");
  EXPECT_EQ(VVANUtil::bytesToHexString(digest.data(), 0), "");
  EXPECT_EQ(VVANUtil::bytesToHexString(digest.data(), -3), "");
  EXPECT_EQ(VVANUtil::sha1WithString("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(VVANUtil::sha1WithData({'a', 'b', 'c'}), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // The SHA-1 covers every byte, also after a zero byte.
  EXPECT_NE(VVANUtil::sha1WithString(std::string("abc\0d", 5)), VVANUtil::sha1WithString("abc"));
}

TEST_F(VVANUtilTest, TextHelpers) {
  struct EmptyCase {
    Value value;
    bool empty;
  };
  // A missing value, a null and a text of nothing but white space are all empty, and white space
  // includes Unicode's no-break space, ideographic space and line separator. The number 0 is not
  // empty, although it is no text either.
  const EmptyCase emptyCases[] = {
      {Value(), true},        {Value::null(), true},      {Value(""), true},      {Value(" \t\r\n"), true},
      {Value("\u00a0\u3000\u2028"), true},                 {Value(" x "), false},  {Value(0), false},
  };
  for (const EmptyCase& c : emptyCases) EXPECT_EQ(VVANUtil::isEmptyString(c.value), c.empty) << c.value;

  EXPECT_EQ(VVANUtil::returnCheck(std::nullopt), "");
  EXPECT_EQ(VVANUtil::returnCheck("x"), "x");

  struct CutCase {
    std::string text;
    size_t budget;
    std::string expected;
  };
  // The budget counts UTF-8 bytes, and a character is kept whole or dropped. Each accented letter
  // takes two bytes, so 4 and 5 both leave room for two of them. The emoji takes four bytes, which
  // after "a" makes five, one over the budget of 4.
  const CutCase cutCases[] = {
      {"\u00e9\u00e8\u00ea", 4, "\u00e9\u00e8"},
      {"\u00e9\u00e8\u00ea", 5, "\u00e9\u00e8"},
      {"short", 256, "short"},
      {"abc", 0, ""},
      {"", 3, ""},
      {"a\U0001F600", 4, "a"},
  };
  for (const CutCase& c : cutCases) EXPECT_EQ(VVANUtil::getString(c.text, c.budget), c.expected) << c.text;

  EXPECT_EQ(VVANUtil::vvStringDecode("bcd"), "abc");
  // The shift by one applies to the character, not to its bytes: U+00EA becomes U+00E9. Lowering
  // each UTF-8 byte would change the lead byte too and give another character.
  EXPECT_EQ(VVANUtil::vvStringDecode("\u00ea"), "\u00e9");
  EXPECT_EQ(VVANUtil::urlEncode("a&b"), "a%26b");
  EXPECT_EQ(VVANUtil::JSONValue("[1]"), Value::array({1}));
  EXPECT_EQ(VVANUtil::JSONFragment(Value(2)), "2");
}

TEST_F(VVANUtilTest, CompressionIsReachedThroughTheFacade) {
  const std::string text(300, 'a');
  const plat::Data source(text.begin(), text.end());
  const std::optional<plat::Data> plain = VVANUtil::deflatedData(source);
  ASSERT_TRUE(plain);
  EXPECT_LT(plain->size(), source.size());
  EXPECT_EQ(fakeservices::FakeUploadServer::inflated(std::string(plain->begin(), plain->end())), text);

  // The prefix goes out as it is, the zlib stream after it.
  const std::optional<plat::Data> prefixed =
      VVANUtil::deflatedDataPrefixedWith(plat::Data{0xAB, 0xCD}, 9, source);
  ASSERT_TRUE(prefixed);
  ASSERT_GT(prefixed->size(), 2u);
  EXPECT_EQ((*prefixed)[0], 0xAB);
  EXPECT_EQ((*prefixed)[1], 0xCD);
  // Inflating has to start behind the two prefix bytes, as they are not part of the zlib stream.
  EXPECT_EQ(fakeservices::FakeUploadServer::inflated(std::string(prefixed->begin() + 2, prefixed->end())), text);
}

TEST_F(VVANUtilTest, SessionIdIsTheDigestOfTimeKeyAndTwoRandomNumbers) {
  plat::Random::shared().seed(11);
  const std::string id = VVANUtil::sessionId("appkey");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{32}"))) << id;

  // Seeding with the same number replays the two draws that sessionId made. They are taken in
  // separate statements because their order matters in the digested text, and each is cut to 32
  // bits before it is printed.
  plat::Random::shared().seed(11);
  const auto first = static_cast<uint32_t>(plat::Random::shared().next());
  const auto second = static_cast<uint32_t>(plat::Random::shared().next());
  // The text starts with the test clock's time in seconds with six decimals, followed by the key
  // and the two numbers without separators.
  EXPECT_EQ(id, VVANUtil::md5("1600000000.000000appkey" + std::to_string(first) + std::to_string(second)));
  // Time and key are unchanged here; the id differs because the generator has moved on to its next
  // two numbers.
  EXPECT_NE(VVANUtil::sessionId("appkey"), id);
}

// The switch is global and expected to be off at the start, so the test turns it off again before
// it ends. A line logged while it is off is dropped, not held back: just one of the three calls
// shows up after the switch was on for the middle one.
TEST(VVANLogTest, WritesZadavLinesOnlyWhileEnabled) {
  plat::LogCapture log;
  EXPECT_FALSE(VVANLogEnabled());
  VVANLog("event %@ recorded %d times", "tap", 3);
  EXPECT_TRUE(log.lines().empty());
  VVANSetLogEnabled(true);
  VVANLog("event %@ recorded %d times", "tap", 3);
  VVANSetLogEnabled(false);
  VVANLog("after");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ZADAV: event tap recorded 3 times"});
}

}  // namespace
