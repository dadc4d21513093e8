// The console plugin: page messages reach the device log as the page's queue
// sends them, the bare message for "LOG" and "<level>: <message>" otherwise,
// and the page never hears back.

#include "plugins/Console/HBLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/HBPluginClassRegistry.h"
#include "plugins/support/plugin_screen.h"

namespace {

using plat::Value;
using ::testing::Contains;
using ::testing::IsEmpty;

class HBLoggerTest : public hbtest::PluginScreenTest {
protected:
  HBLoggerTest() : PluginScreenTest("Console/fixtures/bundle") {}
  void SetUp() override {
    PluginScreenTest::SetUp();
    HBPluginClassRegistry::sharedInstance().registerClass<HBLogger>("HBLogger");
    webView()->clearScripts();
  }
};

TEST_F(HBLoggerTest, LevelDecidesTheLineAndNothingIsAnswered) {
  struct Case {
    Value level;
    Value message;
    std::string line;
  };
  const Case cases[] = {
      {Value("LOG"), Value("hello from the page"), "hello from the page"},
      {Value("WARN"), Value("careful"), "WARN: careful"},
      {Value("ERROR"), Value(42), "ERROR: 42"},
      // Only the exact "LOG" is bare.
      {Value("log"), Value("lower case"), "log: lower case"},
      {Value("LOG"), Value("中文 ✓"), "中文 ✓"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    log_.clear();
    sendPageCommand("Console", "logLevel", {c.level, c.message}, "Console1");
    EXPECT_THAT(log_.lines(), Contains(c.line));
  }
  EXPECT_THAT(answers(), IsEmpty());
}

// Without a level (text) and a message there is nothing to log: the page's
// failure callback hears of it instead of the log getting "(null): (null)".
TEST_F(HBLoggerTest, AMalformedMessageAnswersAnErrorAndLogsNothing) {
  const Value::Array malformed[] = {
      {},
      {Value("WARN")},
      {Value("LOG"), Value::null()},
      {Value::null(), Value("no level")},
      {Value(3), Value("a number is no level")},
  };
  for (const Value::Array &arguments : malformed) {
    SCOPED_TRACE(Value(arguments).description());
    log_.clear();
    webView()->clearScripts();
    sendPageCommand("Console", "logLevel", arguments, "Console2");
    EXPECT_THAT(log_.lines(), IsEmpty());
    const std::vector<hbtest::PageAnswer> answered = answers();
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].callbackId, "Console2");
    EXPECT_EQ(answered[0].status, HBPluginResultStatusError);
    EXPECT_EQ(answered[0].message, Value("logLevel needs a level (text) and a message"));
  }
}

} // namespace
