// The protocol's building blocks: the token's hex form, tag texts, the
// request and its header, and how a reply is judged.

#include "pushregistration/VRPTools.h"

#include <gtest/gtest.h>

#include "fakeservices/fake_registration_server.h"
#include "platform/foundation/json/json.h"
#include "pushregistration/VRPCoreData.h"
#include "pushregistration/VRPInstallation.h"
#include "pushregistration/utilities/VArevazoUtils.h"
#include "support/test_environment.h"

namespace {

using V = plat::Value;

// Clears the process-wide installation before and after each test, so a token text or app key set
// in one can't change the result of another. Logging is on because several checks read the printed
// lines.
class VRPToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VRPInstallation::currentInstallation().resetForTesting();
    VArevazoUtils::setOpenLog(true);
  }
  void TearDown() override {
    VArevazoUtils::setOpenLog(false);
    VRPInstallation::currentInstallation().resetForTesting();
  }

  // Returns what the call writes to stdout. GoogleTest allows one stdout capture at a time, so
  // calls to this can't be nested.
  template <typename Call>
  static std::string printed(Call call) {
    ::testing::internal::CaptureStdout();
    call();
    return ::testing::internal::GetCapturedStdout();
  }

  hbtest::TestEnvironment env_{{.sharedClock = true, .device = true}};
};

TEST_F(VRPToolsTest, TokenHexIsTheFirst32BytesInLowerCase) {
  plat::Data token(40);
  // The 40 bytes run from 0xA0 to 0xC7. The expected text ends with bf, the 32nd byte, so the last
  // eight bytes are left out.
  for (size_t i = 0; i < token.size(); ++i) token[i] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(VRPTools::tokenStringWithData(token),
            "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
  // One byte short of 32: there is no partial hex text, only an empty result and a log line with
  // the length.
  token.resize(31);
  std::optional<std::string> hex;
  const std::string out = printed([&] { hex = VRPTools::tokenStringWithData(token); });
  EXPECT_FALSE(hex);
  EXPECT_NE(out.find("error,tokenStringWithData, token inValid! [31]"), std::string::npos) << out;
  EXPECT_EQ(VRPTools::sdkVersionString(), "1.2.0(15729f2.idfa)");
}

TEST_F(VRPToolsTest, InstallationTokenIsTheKeptTextElseTheStoredTokensHex) {
  VRPInstallation& installation = VRPInstallation::currentInstallation();
  EXPECT_FALSE(installation.deviceToken()) << "nothing kept, nothing stored";
  installation.setDeviceToken("");
  EXPECT_EQ(installation.deviceToken(), "") << "an empty kept text stands when nothing is stored";

  plat::Data stored(32, 0x0F);
  VRPCoreData::sharedInstance().setToken(stored);
  // Now that a token is stored, the empty kept text gives way to its hex form; a kept text with
  // content, set next, wins over the stored token.
  EXPECT_EQ(installation.deviceToken(), VRPTools::tokenStringWithData(stored));
  const std::string kept(64, 'c');
  installation.setDeviceToken(kept);
  EXPECT_EQ(installation.deviceToken(), kept);
  // The short data also replaces the 64 letters kept before, which is why the stored token shows
  // through again.
  installation.setDeviceTokenData(plat::Data(31, 1));  // too short: no hex form is kept
  EXPECT_EQ(installation.deviceToken(), VRPTools::tokenStringWithData(stored));
}

TEST_F(VRPToolsTest, TagTextsAreCutJoinedAndLimited) {
  std::string threeByte;
  // Each character takes three bytes, 60 in all. The cut is at 50 bytes but never inside a
  // character: 16 characters make 48 bytes and a 17th would end at 51.
  for (int i = 0; i < 20; ++i) threeByte += "\xE6\xA0\x87";  // 标
  V::Array seventy;
  std::string firstSixtyFour;
  for (int i = 0; i < 70; ++i) {
    seventy.push_back(V("t" + std::to_string(i)));
    // Builds the expected text "t0,t1,...,t63" alongside the tags, with a comma before every part
    // but the first.
    if (i < 64) firstSixtyFour += (i ? "," : "") + std::string("t") + std::to_string(i);
  }
  struct Case {
    const char* name;
    V tags;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"60 ASCII letters keep 50", V(std::string(60, 'a')), std::string(50, 'a')},
      {"20 three-byte characters keep 16", V(threeByte), threeByte.substr(0, 48)},
      {"non-strings skipped, not counted", V::array({"a", 5, V::null(), "b"}), "a,b"},
      {"empty tags leave no empty parts", V::array({"", "a", ""}), "a"},
      {"nothing usable", V::array({1, 2}), ""},
      {"70 tags send the first 64", V(seventy), firstSixtyFour},
      {"a number is no tag", V(5), std::nullopt},
      {"absent is no tag", V(), std::nullopt},
      {"an empty tag", V(""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> text;
    const std::string out = printed([&] { text = VRPTools::getStringWithTags(c.tags); });
    EXPECT_EQ(text, c.text);
    // Counts how often the limit message was printed by searching on from one place past each hit.
    // It has to come once for the whole list, not once for each of the six tags left out.
    const size_t limitLines = [&] {
      size_t n = 0;
      for (size_t at = out.find("error,your number tag is over 64 [64]!we ignore left tags"); at != std::string::npos;
           at = out.find("error,your number tag is over 64", at + 1)) {
        ++n;
      }
      return n;
    }();
    // Only the row with 70 tags goes over the limit, so the size alone tells which row expects the
    // message.
    EXPECT_EQ(limitLines, c.tags.size() == 70 ? 1u : 0u) << out;
  }
  EXPECT_NE(printed([] { (void)VRPTools::getStringWithTags(V(5)); }).find("tagClass is error [NSNumber]"),
            std::string::npos);
  // Splitting drops empty parts at the start, middle and end. An empty text gives an empty list,
  // while an absent text gives no list at all.
  EXPECT_EQ(VRPTools::getTagsWithString(",a,,b,"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(VRPTools::getTagsWithString(""), std::vector<std::string>{});
  EXPECT_FALSE(VRPTools::getTagsWithString(std::nullopt));
}

TEST_F(VRPToolsTest, RepliesAreJudgedBySuccessOrTheServicesErrors) {
  const plat::Error transport{"NSURLErrorDomain", -1004, V()};
  // A code of none means success, and replyKept tells whether the parsed reply is handed back. An
  // empty reason means the error's text is not compared.
  struct Case {
    std::optional<std::string> text;
    std::optional<plat::Error> transport;
    std::optional<int64_t> code;  // none: success
    bool replyKept;
    std::string reason;
  };
  // A success value that reads as non-empty text wins, and an errors entry gives 2. Other JSON,
  // even an array, gives 1 and is kept; text that is no JSON gives 1 and nothing is kept. An empty
  // text gives 0, and with no text the transport error is passed on.
  const Case cases[] = {
      {R"({"success":"ok"})", std::nullopt, std::nullopt, true, ""},
      // The boolean false reads as the text "0": the service still answered success.
      {R"({"success":false})", std::nullopt, std::nullopt, true, ""},
      {R"({"success":null})", std::nullopt, 1, true, ""},
      {R"({"success":""})", std::nullopt, 1, true, ""},
      {R"({"other":1})", std::nullopt, 1, true, ""},
      {R"({"errors":"bad token"})", std::nullopt, 2, true, "bad token"},
      {R"({"errors":{"code":17}})", std::nullopt, 2, true, ""},
      {R"({"errors":5})", std::nullopt, 2, true, "5"},
      {R"([1,2])", std::nullopt, 1, true, ""},
      {"<html>oops</html>", std::nullopt, 1, false, ""},
      {"", std::nullopt, 0, false, ""},
      {std::nullopt, transport, -1004, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    const VRPReply judged = VRPTools::handleResponeString(c.text, c.transport);
    EXPECT_EQ(judged.succeeded(), !c.code);
    EXPECT_EQ(judged.reply.isAbsent(), !c.replyKept);
    if (c.code) {
      ASSERT_TRUE(judged.error);
      EXPECT_EQ(judged.error->code, *c.code);
      // Negative codes come from the transport and keep its domain; codes from 0 up are the
      // protocol's own.
      EXPECT_EQ(judged.error->domain, *c.code < 0 ? "NSURLErrorDomain" : VRPTools::kErrorDomain);
      if (!c.reason.empty()) {
        EXPECT_EQ(judged.error->localizedDescription(), c.reason);
      }
    }
  }
  // The dictionary under errors has no plain text to serve as a reason, so it is checked here as
  // the error's user info instead.
  const VRPReply withDictionary = VRPTools::handleResponeString(R"({"errors":{"code":17}})", std::nullopt);
  EXPECT_EQ(withDictionary.error->userInfo, V::dictionary({{"code", 17}})) << "the service's errors are the user info";
  EXPECT_TRUE(VRPTools::errorWithType(VRPErrorTypeNoToken).userInfo.isAbsent());
}

TEST_F(VRPToolsTest, RequestIsAJsonPostOnlyWithAnAddressAndParameters) {
  const V parameters = V::dictionary({{"a", "b/c"}});
  // Either part missing is enough for refusal: first the address is empty, then the parameters are
  // an empty dictionary.
  EXPECT_FALSE(VRPTools::requestWithUrl("", parameters));
  EXPECT_FALSE(VRPTools::requestWithUrl("http://127.0.0.1:9/x", V::dictionary()));
  const std::string out = printed([&] { (void)VRPTools::requestWithUrl("", V()); });
  EXPECT_NE(out.find("requestWithUrl:url or parameters nil"), std::string::npos);

  std::optional<plat::UrlRequest> request = VRPTools::requestWithUrl("http://127.0.0.1:9/register", parameters);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->httpMethod, "POST");
  EXPECT_EQ(request->valueForHTTPHeaderField("Content-type"), "application/json;charset=utf-8");
  EXPECT_EQ(request->cachePolicy, plat::UrlRequestCachePolicy::ReloadIgnoringLocalCacheData);
  EXPECT_DOUBLE_EQ(request->timeoutInterval, 60.0);
  // The slash in "b/c" must be written as it is, not escaped as "\/", which JSON would also allow.
  EXPECT_EQ(std::string(request->body.begin(), request->body.end()), R"({"a":"b/c"})");
}

TEST_F(VRPToolsTest, HeaderCarriesExactlyTheDeviceAppClientTimeAndLocationKeys) {
  VRPInstallation::currentInstallation().setAppKey("efhh buocku");
  std::vector<std::string> expected = fakeservices::FakeRegistrationServer::requiredHeaderKeys();
  expected.push_back("req_time");
  // The lists are compared position by position and keysOf takes the keys in the header's own
  // order, so the expected ones are sorted to match. A missing or an additional key fails the
  // comparison.
  std::sort(expected.begin(), expected.end());
  auto keysOf = [](const V& header) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : header.asDictionary()) keys.push_back(key);
    return keys;
  };
  const V header = VRPTools::headerDictionaryWithLocation(std::nullopt);
  EXPECT_EQ(keysOf(header), expected);
  EXPECT_EQ(header["appkey"], V("efhh buocku"));
  EXPECT_EQ(header["channel"], V("App Store"));
  EXPECT_EQ(header["sdk_version"], V("1.2.0(15729f2.idfa)"));
  // This form takes the request time from the clock by itself, while headerDictionaryWithTs below
  // is given no time and leaves the key out.
  EXPECT_EQ(header["req_time"], V(env_.clock()->secondsSince1970()));
  EXPECT_EQ(header["package_name"], V(hbtest::TempDevice::kBundleIdentifier));

  plat::Location location;
  // Latitude comes first in the coordinate: 31.25 must arrive as lat and 121.5 as lng. Two
  // different values make a swap visible.
  location.coordinate = {31.25, 121.5};
  // The location's own time goes out as gps_time, with its half second kept, apart from the
  // request time.
  location.timestamp = plat::Date{1600000123.5};
  VRPInstallation::currentInstallation().setAppKey(std::nullopt);
  const V placed = VRPTools::headerDictionaryWithTs(std::nullopt, location);
  EXPECT_FALSE(placed.contains("req_time"));
  EXPECT_FALSE(placed.contains("appkey")) << "a key never given is left out";
  EXPECT_EQ(placed["lng"], V(121.5));
  EXPECT_EQ(placed["lat"], V(31.25));
  EXPECT_EQ(placed["gps_time"], V(1600000123.5));
}

}  // namespace
