// The push facade without its client core: the banner, the launch payload,
// and each notification's report code by the state it arrived in.

#include "pushclient/DADedoduz.h"

#include <gtest/gtest.h>

#include "platform/foundation/log/log.h"

namespace {

using plat::ApplicationState;

class DADedoduzTest : public ::testing::Test {
 protected:
  void SetUp() override { DADedoduz::sharedService().resetForTesting(); }
  void TearDown() override { DADedoduz::sharedService().resetForTesting(); }

  static std::vector<int32_t> codes() {
    std::vector<int32_t> result;
    for (const auto& report : DADedoduz::sharedService().remoteNotificationReports()) result.push_back(report.code);
    return result;
  }
};

TEST_F(DADedoduzTest, SetupWritesTheBannerAndReportsOnlyALaunchPayload) {
  plat::LogCapture log;
  DADedoduz::setupWithOption(plat::Value());
  EXPECT_TRUE(DADedoduz::sharedService().isSetUp());
  const std::string rule(64, '-');
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "VAredLog: \n---------------------Vared(IOS8Version) log----------------------\n "
                             "--------------------Vared SDK Version:1.8.2---------------------\n" +
                             rule + "\n" + rule});
  DADedoduz::setupWithOption(plat::Value::dictionary({{"other", 1}}));
  EXPECT_TRUE(codes().empty()) << "no payload, nothing reported";

  const plat::Value payload = plat::Value::dictionary({{"aps", plat::Value::dictionary({{"alert", "hi"}})}});
  DADedoduz::setupWithOption(plat::Value::dictionary({{plat::UIApplicationLaunchOptionsRemoteNotificationKey, payload}}));
  EXPECT_EQ(codes(), std::vector<int32_t>{2003});
  EXPECT_EQ(DADedoduz::sharedService().remoteNotificationReports().front().payload, payload);
}

TEST_F(DADedoduzTest, ReportCodesFollowTheStateANotificationArrivesIn) {
  struct Case {
    bool atLaunch;
    ApplicationState state;
    int32_t code;
  };
  for (const Case& c : {Case{true, ApplicationState::Background, 2003}, Case{false, ApplicationState::Active, 2001},
                        Case{false, ApplicationState::Inactive, 2002}, Case{false, ApplicationState::Background, 2004},
                        Case{false, static_cast<ApplicationState>(7), 2000}}) {
    EXPECT_EQ(DADedoduz::reportCodeFor(c.atLaunch, c.state), c.code) << static_cast<int>(c.state);
  }
  // The facade reads the application's state as the notification arrives.
  plat::detail::setCurrentApplicationState(ApplicationState::Background);
  DADedoduz::handleRemoteNotification(plat::Value::dictionary({{"d", "1"}}));
  DADedoduz::handleRemoteNotification(plat::Value::dictionary());
  DADedoduz::handleRemoteNotification(plat::Value());
  plat::detail::setCurrentApplicationState(ApplicationState::Inactive);
  DADedoduz::handleRemoteNotification(plat::Value::dictionary({{"d", "2"}}));
  EXPECT_EQ(codes(), (std::vector<int32_t>{2004, 2002})) << "empty and absent payloads are ignored";

  DADedoduz::registerDeviceToken({9, 8, 7});
  EXPECT_EQ(DADedoduz::sharedService().deviceToken(), (std::vector<uint8_t>{9, 8, 7}));
}

}  // namespace
