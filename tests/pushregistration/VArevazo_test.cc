// The push registration facade without its client: the key, the token, and
// the current message with whether the user opened it.

#include "pushregistration/VArevazo.h"

#include <gtest/gtest.h>

#include "pushregistration/VArevazoUtils.h"

namespace {

using plat::ApplicationState;

class VArevazoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VArevazo::sharedInstance().resetForTesting();
    VArevazoUtils::setOpenLog(true);
  }
  void TearDown() override {
    VArevazo::sharedInstance().resetForTesting();
    VArevazoUtils::setOpenLog(false);
    plat::detail::setCurrentApplicationState(ApplicationState::Inactive);
  }

  template <typename Call>
  std::string printed(Call call) {
    ::testing::internal::CaptureStdout();
    call();
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(VArevazoTest, StartKeepsTheKeyAndALaunchPayloadAsTheOpenedMessage) {
  std::string out = printed([] { VArevazo::startWithAppkey("efhh buocku", plat::Value()); });
  EXPECT_NE(out.find("launchOptions is nil or class [(null)] not NSDictionary"), std::string::npos) << out;
  EXPECT_EQ(VArevazo::sharedInstance().appKey(), "efhh buocku");
  EXPECT_FALSE(VArevazo::sharedInstance().curMessage());

  out = printed([] {
    VArevazo::startWithAppkey("k", plat::Value::dictionary({{plat::UIApplicationLaunchOptionsRemoteNotificationKey, "text"}}));
  });
  EXPECT_NE(out.find("launchOptions is nil or class [NSString] not NSDictionary"), std::string::npos) << out;

  const plat::Value payload = plat::Value::dictionary({{"d", "m1"}});
  out = printed([&] {
    VArevazo::startWithAppkey("k", plat::Value::dictionary({{plat::UIApplicationLaunchOptionsRemoteNotificationKey, payload}}));
  });
  EXPECT_NE(out.find("payload is [{"), std::string::npos) << out;
  ASSERT_TRUE(VArevazo::sharedInstance().curMessage());
  EXPECT_TRUE(VArevazo::sharedInstance().curMessage()->opened);
  EXPECT_EQ(VArevazo::sharedInstance().curMessage()->msgId, "m1");
}

TEST_F(VArevazoTest, OnlyAMessageArrivingWhileInactiveCountsAsOpened) {
  struct Case {
    ApplicationState state;
    bool opened;
    const char* logged;
  };
  const Case cases[] = {
      {ApplicationState::Background, false, ""},
      {ApplicationState::Inactive, true, ""},
      {ApplicationState::Active, false, "msg incoming!["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::applicationStateName(c.state));
    plat::detail::setCurrentApplicationState(c.state);
    const std::string out = printed([] { VArevazo::didReceiveRemoteNotification(plat::Value::dictionary({{"d", "m"}})); });
    ASSERT_TRUE(VArevazo::sharedInstance().curMessage());
    EXPECT_EQ(VArevazo::sharedInstance().curMessage()->opened, c.opened);
    EXPECT_EQ(VArevazo::sharedInstance().curMessage()->receivedIn, c.state);
    if (*c.logged) EXPECT_NE(out.find(c.logged), std::string::npos) << out;
  }
  // A push of another service is kept too, but goes no further.
  const std::string out = printed([] { VArevazo::didReceiveRemoteNotification(plat::Value::dictionary({{"x", 1}})); });
  EXPECT_NE(out.find("didReceiveRemoteNotification return,because of userInfo did't have ruriv msgid!"), std::string::npos);
  EXPECT_TRUE(VArevazo::sharedInstance().curMessage()->msgId.empty());

  VArevazo::registerDeviceToken({1, 2});
  EXPECT_EQ(VArevazo::sharedInstance().curToken(), (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(VArevazo::sharedInstance().tokenRegistering());
}

}  // namespace
