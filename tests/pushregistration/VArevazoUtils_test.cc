/*
 * Captures what the log writes to standard output and checks it as text: nothing while the switch
 * is off, otherwise a head with time and thread, then the prefix and the message. The switch and
 * the prefix are static and outlive a test, so the fixture puts both back. The clock starts at a
 * fixed quarter second, which is why the head's milliseconds can be matched as ".250".
 */
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/clock/clock.h"
#include "pushregistration/utilities/VArevazoUtils.h"
#include "support/test_environment.h"

namespace {

// The console log goes to standard output, off by default.
class VArevazoUtilsConsoleTest : public ::testing::Test {
 protected:
  ~VArevazoUtilsConsoleTest() override {
    VArevazoUtils::setOpenLog(false);
    VArevazoUtils::setPrefix(std::nullopt);
  }

  template <typename... Args>
  std::string printed(const char* format, const Args&... args) {
    ::testing::internal::CaptureStdout();
    VArevazoUtils::outLog(format, args...);
    return ::testing::internal::GetCapturedStdout();
  }

  hbtest::TestEnvironment env_{{.startSecondsSince1970 = 1600000000.25, .sharedClock = true}};
};

TEST_F(VArevazoUtilsConsoleTest, PrintsNothingWhileOff) {
  EXPECT_FALSE(VArevazoUtils::openLog());
  EXPECT_EQ(printed("registered %d", 1), "");
}

TEST_F(VArevazoUtilsConsoleTest, LineHasTimeThreadPrefixAndDoubledPercentSigns) {
  VArevazoUtils::setOpenLog(true);
  const std::string head = R"(\[\d\d:\d\d:\d\d\.250\(\s*\d+\)\] - )";
  struct Case {
    std::optional<std::string> prefix;
    const char* format;
    std::string argument;
    std::string expectedTail;
  };
  const Case cases[] = {
      {std::nullopt, "token %@ sent", "abc", "token abc sent \n"},
      {"[reg]", "token %@ sent", "abc", "[reg] token abc sent \n"},
      {"", "token %@ sent", "abc", "token abc sent \n"},  // an empty prefix is no prefix
      {std::nullopt, "100%% of %@", "abc", "100% of abc \n"},
      {std::nullopt, "rate %@", "50%%", "rate 50%%%% \n"},  // "%%" in the message prints as four
      {"%%", "x", "", "%%%% x \n"},
      {std::nullopt, nullptr, "abc", "nil\n"},
  };
  for (const Case& c : cases) {
    VArevazoUtils::setPrefix(c.prefix);
    // Kept in a named string because the match holds iterators into it, and the tail is read from
    // them below.
    const std::string line = printed(c.format, c.argument);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, std::regex("^" + head))) << line;
    // The tail is compared literally, so the space before the newline counts too.
    EXPECT_EQ(match.suffix().str(), c.expectedTail) << (c.format ? c.format : "(null)");
  }
}

}  // namespace
