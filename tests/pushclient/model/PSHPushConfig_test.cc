/*
 * Writes small property lists to a temporary directory, loads them through fresh config objects
 * and checks the result together with the log. In these cases an unreadable file or a bad app key
 * makes the load fail with an alert. A bad channel, push environment or server value leaves the
 * load successful and falls back to a default, in several cases with a warning. Log capture starts
 * before the load, since alerts and warnings are written while it runs.
 */
#include "pushclient/model/PSHPushConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kDocs = "https://docs.push.example.invalid/sdk/integration";

// The hints end the expected alerts, and alerts are compared as whole log lines, so one changed
// character here makes the cases fail.
const std::string kFileHint = std::string("（有关配置文件的说明请参考开发文档“SDK集成步骤”第5条。") + kDocs;
const std::string kKeyHint = std::string("（有关APP_KEY的说明请参考开发文档“SDK集成步骤”第5条。") + kDocs + "）";

class PSHPushConfigTest : public ::testing::Test {
 protected:
  // The counter gives each call its own file name. Several rows of one table are written before
  // the first is loaded, and with a shared name they would overwrite one another.
  plat::Url write(const plat::Value& config) {
    const std::filesystem::path file = dir_ / ("PushConfig" + std::to_string(++files_) + ".plist");
    EXPECT_TRUE(plat::plist::writeFile(file, config, plat::plist::Format::Xml));
    return plat::Url::fileUrl(file);
  }
  plat::Url withKeys(plat::Value::Dictionary keys) { return write(plat::Value(std::move(keys))); }

  hbtest::TempDir dir_;
  int files_ = 0;
};

TEST_F(PSHPushConfigTest, FileProblemsFailTheLoadWithTheirAlert) {
  // The text breaks off inside the key element. The unnamed stream is destroyed at the end of this
  // statement, which flushes and closes the file before a row loads it.
  std::ofstream(dir_ / "broken.plist") << "<plist><dict><key>APP_KEY";
  struct Case {
    const char* name;
    std::optional<plat::Url> url;
    std::string alert;
  };
  // The first rows yield no usable dictionary; the later ones hold no acceptable APP_KEY. The
  // number 12345 is refused for its type although it has digits only, and its text still appears
  // in the alert.
  const Case table[] = {
      {"no URL", std::nullopt, "配置文件不存在。\n" + kFileHint},
      {"no file", plat::Url::fileUrl(dir_ / "missing.plist"), "配置文件错误。\n" + kFileHint},
      {"not a property list", plat::Url::fileUrl(dir_ / "broken.plist"), "配置文件错误。\n" + kFileHint},
      {"not a dictionary", write(plat::Value::array({"APP_KEY"})), "配置文件错误。\n" + kFileHint},
      {"not a file URL", *plat::Url::parse("http://config.example.invalid/PushConfig.plist"),
       "配置文件错误。\n" + kFileHint},
      {"no app key", withKeys({{"CHANNEL", "store"}}), "APP_KEY不能为空。\n" + kKeyHint},
      {"empty app key", withKeys({{"APP_KEY", ""}}), "APP_KEY不能为空。\n" + kKeyHint},
      {"app key with a dash", withKeys({{"APP_KEY", "abc-123"}}), "“abc-123”不是合法的APP_KEY。\n" + kKeyHint},
      {"app key with a blank", withKeys({{"APP_KEY", "abc 123"}}), "“abc 123”不是合法的APP_KEY。\n" + kKeyHint},
      {"app key with non-ASCII letters", withKeys({{"APP_KEY", "abcé"}}), "“abcé”不是合法的APP_KEY。\n" + kKeyHint},
      {"app key that is a number", withKeys({{"APP_KEY", 12345}}), "“12345”不是合法的APP_KEY。\n" + kKeyHint},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    plat::LogCapture log;
    PSHPushConfig config;
    EXPECT_FALSE(config.loadWithUrl(row.url));
    EXPECT_THAT(log.lines(), ::testing::Contains("VAredLog ERROR: VAred ERROR\n" + row.alert));
  }
}

TEST_F(PSHPushConfigTest, TheAppKeyIsLowerCased) {
  PSHPushConfig config;
  plat::LogCapture log;
  ASSERT_TRUE(config.loadWithUrl(withKeys({{"APP_KEY", "AbCdEf0123456789ABCDEF01"}, {"APS_FOR_PRODUCTION", true}})));
  EXPECT_EQ(config.applicationKey(), "abcdef0123456789abcdef01");
  EXPECT_FALSE(log.contains("ERROR"));
}

TEST_F(PSHPushConfigTest, ChannelDefaultsToTheControlCharacter) {
  struct Case {
    const char* name;
    plat::Value channel;
    std::string expected;
  };
  // "\x10" is a string of one byte, the control character 0x10. A number is not turned into text:
  // 7 gives the default, not "7".
  const Case table[] = {
      {"named", "appstore", "appstore"},
      {"missing", plat::Value(), "\x10"},
      {"empty", "", "\x10"},
      {"not text", 7, "\x10"},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    plat::Value::Dictionary keys = {{"APP_KEY", "key"}, {"APS_FOR_PRODUCTION", "1"}};
    // The missing row's empty Value puts no key in the file at all, which differs from the row
    // with empty text.
    if (row.channel) keys["CHANNEL"] = row.channel;
    PSHPushConfig config;
    ASSERT_TRUE(config.loadWithUrl(withKeys(keys)));
    EXPECT_EQ(config.pushChanel(), row.expected);
    EXPECT_EQ(config.pushChanel().size(), row.expected.size());
  }
}

TEST_F(PSHPushConfigTest, ApsEnvironmentValues) {
  struct Case {
    const char* name;
    plat::Value value;
    int32_t expected;
    std::optional<std::string> line;  // the warning written, if any
  };
  const std::string stringWarning =
      "VAredLog WARN: Vared WARNING\n Unkown string value for APS_FOR_PRODUCTION %s, default set to development aps "
      "evironment\n%s";
  auto stringWarningFor = [&](const std::string& text) {
    std::string line = stringWarning;
    // Each replace fills the first %s still left: for "2" the first call completes the sentence
    // and the second the last line. Without a %s, find gives npos and replace throws.
    line.replace(line.find("%s"), 2, text);
    line.replace(line.find("%s"), 2, text);
    return line;
  };
  // A true value, 1 or "1" gives 2, and false, 0 or "0" gives 1. Text is matched exactly, so
  // "true" and "2" give 0, like a missing value or a date.
  const Case table[] = {
      {"boolean true", true, 2, std::nullopt},
      {"boolean false", false, 1, std::nullopt},
      {"number 1", 1, 2, std::nullopt},
      {"number 0", 0, 1, std::nullopt},
      {"text 1", "1", 2, std::nullopt},
      {"text 0", "0", 1, std::nullopt},
      {"text true", "true", 0, stringWarningFor("true")},
      {"text 2", "2", 0, stringWarningFor("2")},
      {"empty text", "", 0, stringWarningFor("")},
      {"missing", plat::Value(), 0,
       "Vared WARNING\n Unkown value for APS_FOR_PRODUCTION (null), default set to development aps evironment"},
      {"a date", plat::Date{1000}, 0, std::nullopt},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    plat::Value::Dictionary keys = {{"APP_KEY", "key"}};
    if (row.value) keys["APS_FOR_PRODUCTION"] = row.value;
    plat::LogCapture log;
    PSHPushConfig config;
    ASSERT_TRUE(config.loadWithUrl(withKeys(keys))) << "the environment never fails the load";
    EXPECT_EQ(config.configApsEnvironment(), row.expected);
    // A named line has to be in the log, and a recognised environment has to leave the log empty.
    // The date row, with 0 and no line, meets neither condition, so just its result is checked.
    if (row.line) {
      EXPECT_THAT(log.lines(), ::testing::Contains(*row.line));
    } else if (row.expected != 0) {
      EXPECT_THAT(log.lines(), ::testing::IsEmpty());
    }
  }
}

// Checks characters and type, not length: ASCII letters and digits pass, while an underscore, a
// number and an absent value do not. Empty text passes because it has no bad character.
TEST_F(PSHPushConfigTest, IsValidAppKey) {
  EXPECT_TRUE(PSHPushConfig::isValidAppKey(plat::Value("abcXYZ019")));
  EXPECT_TRUE(PSHPushConfig::isValidAppKey(plat::Value(""))) << "the load refuses it by its length";
  EXPECT_FALSE(PSHPushConfig::isValidAppKey(plat::Value("a_b")));
  EXPECT_FALSE(PSHPushConfig::isValidAppKey(plat::Value(12)));
  EXPECT_FALSE(PSHPushConfig::isValidAppKey(plat::Value()));
  EXPECT_EQ(PSHPushConfig::lowerCase("AbC1"), "abc1");
}

TEST_F(PSHPushConfigTest, ServerEndpointsComeFromTheFileOrTheDefaults) {
  PSHPushConfig defaults;
  ASSERT_TRUE(defaults.loadWithUrl(withKeys({{"APP_KEY", "key"}, {"APS_FOR_PRODUCTION", "1"}})));
  const PSHServerEndpoints& builtIn = defaults.serverEndpoints();
  EXPECT_EQ(builtIn, PSHServerEndpoints());
  // The .invalid top-level domain is reserved and never resolves, so a config that keeps these
  // defaults cannot reach a real server.
  for (const std::string& host : builtIn.addressServiceHosts) EXPECT_TRUE(host.ends_with(".invalid")) << host;
  EXPECT_TRUE(builtIn.coreHost.ends_with(".invalid"));
  EXPECT_EQ(builtIn.addressServicePort, 19000);
  EXPECT_EQ(builtIn.addressServiceRetryPort, 80);
  EXPECT_EQ(builtIn.corePort, 3000);
  EXPECT_TRUE(builtIn.defaultConnectionAddress.ends_with(":3000"));
  EXPECT_TRUE(builtIn.defaultReportURL.ends_with("/v2/report"));
  EXPECT_TRUE(builtIn.defaultAttributeURL.ends_with("/v1/user/"));

  PSHPushConfig configured;
  ASSERT_TRUE(configured.loadWithUrl(withKeys({
      {"APP_KEY", "key"},
      {"APS_FOR_PRODUCTION", "1"},
      {"ADDRESS_SERVICE_HOSTS", plat::Value::array({"a.test", "b.test", "localhost", "127.0.0.1"})},
      {"ADDRESS_SERVICE_FALLBACK_IP", "127.0.0.1"},
      {"ADDRESS_SERVICE_PORT", 19001},
      {"ADDRESS_SERVICE_RETRY_PORT", 8081},
      {"CORE_SERVER_HOST", "localhost"},
      {"CORE_SERVER_PORT", 3001},
      {"DEFAULT_CONNECTION_ADDRESS", "127.0.0.1:3002"},
      {"REPORT_URL", "http://127.0.0.1:8082/v2/report"},
      {"ATTRIBUTE_REPORT_URL", "http://127.0.0.1:8083/v1/user/"},
  })));
  const PSHServerEndpoints& endpoints = configured.serverEndpoints();
  EXPECT_THAT(endpoints.addressServiceHosts, ::testing::ElementsAre("a.test", "b.test", "localhost", "127.0.0.1"));
  EXPECT_EQ(endpoints.addressServiceFallbackIP, "127.0.0.1");
  EXPECT_EQ(endpoints.addressServicePort, 19001);
  EXPECT_EQ(endpoints.addressServiceRetryPort, 8081);
  EXPECT_EQ(endpoints.coreHost, "localhost");
  EXPECT_EQ(endpoints.corePort, 3001);
  EXPECT_EQ(endpoints.defaultConnectionAddress, "127.0.0.1:3002");
  EXPECT_EQ(endpoints.defaultReportURL, "http://127.0.0.1:8082/v2/report");
  EXPECT_EQ(endpoints.defaultAttributeURL, "http://127.0.0.1:8083/v1/user/");
}

TEST_F(PSHPushConfigTest, UnusableServerValuesKeepTheirDefaultsWithAWarning) {
  struct Case {
    const char* key;
    plat::Value value;
  };
  // Each row breaks one rule: two hosts are too few, one of four is not text, a port lies outside
  // 1 to 65535 or is given as text, a host is empty or carries a port, an address has no host, a
  // URL is not HTTP or lacks scheme and host.
  const Case table[] = {
      {"ADDRESS_SERVICE_HOSTS", plat::Value::array({"a.test", "b.test"})},
      {"ADDRESS_SERVICE_HOSTS", plat::Value::array({"a.test", "b.test", "c.test", 4})},
      {"ADDRESS_SERVICE_HOSTS", "a.test"},
      {"ADDRESS_SERVICE_FALLBACK_IP", "fallback.example"},
      {"ADDRESS_SERVICE_PORT", 0},
      {"ADDRESS_SERVICE_PORT", 70000},
      {"ADDRESS_SERVICE_RETRY_PORT", "80"},
      {"CORE_SERVER_HOST", ""},
      {"CORE_SERVER_HOST", "host:3000"},
      {"CORE_SERVER_PORT", -1},
      {"DEFAULT_CONNECTION_ADDRESS", ":3000"},
      {"REPORT_URL", "ftp://files.example/v2/report"},
      {"ATTRIBUTE_REPORT_URL", "/v1/user/"},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(std::string(row.key) + " = " + row.value.description());
    plat::LogCapture log;
    PSHPushConfig config;
    ASSERT_TRUE(config.loadWithUrl(withKeys({{"APP_KEY", "key"}, {"APS_FOR_PRODUCTION", "1"}, {row.key, row.value}})));
    // Comparing the whole structure shows that the bad value was dropped and no other endpoint
    // moved with it.
    EXPECT_EQ(config.serverEndpoints(), PSHServerEndpoints());
    EXPECT_TRUE(log.contains(std::string("VAredLog WARN: VAred WARNING\nPushConfig value for ") + row.key))
        << ::testing::PrintToString(log.lines());
  }
}

}  // namespace
