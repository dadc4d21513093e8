// The user-agent lock and the system user agent's cache.

#include "bridge/HBUserAgentUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/ui_device.h"
#include "platform/web/web_view.h"
#include "support/device_fixture.h"

namespace {

// The lock, its token counter and the cached agent are process-wide, so they are reset around each
// test. The literal tokens expected below, such as 1, 2 and 8, rely on counting from 1 again.
class HBUserAgentUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { HBUserAgentUtil::resetForTesting(); }
  void TearDown() override { HBUserAgentUtil::resetForTesting(); }

  std::shared_ptr<plat::UserDefaults> defaults() { return plat::UserDefaults::standardUserDefaults(); }

  plat::LogCapture log_;
  hbtest::TempDevice device_;
};

TEST_F(HBUserAgentUtilTest, TheLockPassesFromOneHolderToTheNextInOrder) {
  std::vector<int64_t> granted;
  int64_t first = 0, second = 0, third = 0;
  // The callback both keeps its token and appends it to the list, so the list shows the order of
  // the grants and the variable can be passed to releaseLock later.
  HBUserAgentUtil::acquireLock([&](int64_t token) { granted.push_back(first = token); });
  HBUserAgentUtil::acquireLock([&](int64_t token) { granted.push_back(second = token); });
  HBUserAgentUtil::acquireLock([&](int64_t token) { granted.push_back(third = token); });
  EXPECT_EQ(granted, (std::vector<int64_t>{1})) << "the first runs at once, the others wait";

  // Releasing zeroes the caller's token and runs the next waiting callback before it returns,
  // which is why the list already holds 2 without running any loop.
  HBUserAgentUtil::releaseLock(&first);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(granted, (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(log_.contains("Gave lock 2"));

  // The variable is 0 by now, not 1, so this covers releasing a cleared token: it does not throw,
  // and holder 2 keeps the lock.
  HBUserAgentUtil::releaseLock(&first);  // a second release is harmless
  EXPECT_EQ(HBUserAgentUtil::currentLockToken(), 2);

  // The order matters: releasing the second token runs the third callback, which fills in the
  // token that the next line releases.
  HBUserAgentUtil::releaseLock(&second);
  HBUserAgentUtil::releaseLock(&third);
  EXPECT_EQ(HBUserAgentUtil::currentLockToken(), 0);

  // Free again: the next request runs at once, with a number never used before.
  int64_t fourth = 0;
  HBUserAgentUtil::acquireLock([&](int64_t token) { fourth = token; });
  EXPECT_EQ(fourth, 4);
}

TEST_F(HBUserAgentUtilTest, OnlyTheHolderMayReleaseOrSetTheUserAgent) {
  int64_t held = 0;
  HBUserAgentUtil::acquireLock([&](int64_t token) { held = token; });
  // The first token after a reset is 1, so this is 8, the number the error message must quote next
  // to the expected 1.
  int64_t wrong = held + 7;
  try {
    HBUserAgentUtil::releaseLock(&wrong);
    FAIL() << "a foreign token released the lock";
  } catch (const HBUserAgentLockError& error) {
    EXPECT_STREQ(error.what(), "Got token 8, expected 1");
  }
  EXPECT_THROW(HBUserAgentUtil::setUserAgent("Other/1.0", wrong), HBUserAgentLockError);

  // Setting the agent still works with the real token, so the two refused calls above did not take
  // the lock from its holder.
  HBUserAgentUtil::setUserAgent("Mine/1.0 (3)", held);
  EXPECT_EQ(defaults()->stringForKey("UserAgent"), "Mine/1.0 (3)");
  // Dropping the standard defaults loses values that were only registered, while stored ones would
  // be read back. The missing key afterwards therefore shows that the agent was never written to
  // storage.
  plat::UserDefaults::resetStandardUserDefaults();
  EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->stringForKey("UserAgent"), std::nullopt)
      << "registered, never stored";
  HBUserAgentUtil::releaseLock(&held);
}

// A request whose owner went while it waited would otherwise be handed the
// lock with nobody left to release it.
TEST_F(HBUserAgentUtilTest, AQueuedRequestWhoseOwnerIsGoneIsSkipped) {
  int64_t holder = 0;
  HBUserAgentUtil::acquireLock([&](int64_t token) { holder = token; });
  // Only the lifetime of the owners matters, so plain integers will do. The queue must not keep
  // them alive, or the reset below would not end the first one.
  auto goneOwner = std::make_shared<int>(0);
  auto liveOwner = std::make_shared<int>(0);
  bool goneRan = false;
  int64_t liveToken = 0;
  HBUserAgentUtil::acquireLock(goneOwner, [&](int64_t) { goneRan = true; });
  HBUserAgentUtil::acquireLock(liveOwner, [&](int64_t token) { liveToken = token; });
  goneOwner.reset();

  HBUserAgentUtil::releaseLock(&holder);
  EXPECT_FALSE(goneRan);
  // The live request gets 2, directly after the holder's 1: a skipped request uses up no token.
  EXPECT_EQ(liveToken, 2);
  EXPECT_EQ(HBUserAgentUtil::pendingLockRequests(), 0u);

  // With only gone owners waiting, the lock becomes free.
  auto another = std::make_shared<int>(0);
  HBUserAgentUtil::acquireLock(another, [&](int64_t) { goneRan = true; });
  another.reset();
  HBUserAgentUtil::releaseLock(&liveToken);
  EXPECT_FALSE(goneRan);
  EXPECT_EQ(HBUserAgentUtil::currentLockToken(), 0);
}

TEST_F(HBUserAgentUtilTest, TheSystemUserAgentIsMeasuredOnceAndStoredWithItsConditions) {
  const std::string measured = HBUserAgentUtil::originalUserAgent();
  EXPECT_EQ(measured, plat::WebView::defaultUserAgent());
  EXPECT_EQ(defaults()->stringForKey("Hybrid-User-Agent"), measured);
  const std::string conditions = plat::UIDevice::currentDevice().model() + " " +
                                 plat::UIDevice::currentDevice().systemVersion() + " en";
  EXPECT_EQ(defaults()->stringForKey("Hybrid-User-Agent-Version"), conditions);

  // Stored under the same conditions: read back, nothing measured.
  HBUserAgentUtil::resetForTesting();
  defaults()->setObject(plat::Value("Stored/2.0"), "Hybrid-User-Agent");
  EXPECT_EQ(HBUserAgentUtil::originalUserAgent(), "Stored/2.0");
  defaults()->setObject(plat::Value("Changed/3.0"), "Hybrid-User-Agent");
  EXPECT_EQ(HBUserAgentUtil::originalUserAgent(), "Stored/2.0") << "cached until the locale changes";

  // A locale change makes the next call compare again; the conditions differ now.
  plat::Device::setPreferredLanguages({"de-DE"});
  plat::NotificationCenter::defaultCenter().post(HBUserAgentUtil::kCurrentLocaleDidChangeNotification);
  EXPECT_EQ(HBUserAgentUtil::originalUserAgent(), plat::WebView::defaultUserAgent());
  EXPECT_EQ(defaults()->stringForKey("Hybrid-User-Agent-Version"),
            plat::UIDevice::currentDevice().model() + " " + plat::UIDevice::currentDevice().systemVersion() + " de-DE");
}

// A controller registers "<system agent> (<number>)": measured while that is
// registered, the number would be taken for part of the system's agent.
TEST_F(HBUserAgentUtilTest, AControllersNumberNeverPassesForTheSystemUserAgent) {
  plat::Value::Dictionary registered;
  registered["UserAgent"] = plat::Value(plat::WebView::defaultUserAgent() + " (12)");
  defaults()->registerDefaults(registered);
  EXPECT_EQ(HBUserAgentUtil::originalUserAgent(), plat::WebView::defaultUserAgent());
  EXPECT_EQ(defaults()->stringForKey("UserAgent"), plat::WebView::defaultUserAgent() + " (12)")
      << "the controller's registration comes back after measuring";

  // A wrong value stored by an earlier run is measured again, not trusted.
  HBUserAgentUtil::resetForTesting();
  // The conditions stored by the call above still match, so they would let this value through, as
  // they did "Stored/2.0" in the previous test. Its trailing " (3)" is what gets it rejected.
  defaults()->setObject(plat::Value("Poisoned/1.0 (3)"), "Hybrid-User-Agent");
  EXPECT_EQ(HBUserAgentUtil::originalUserAgent(), plat::WebView::defaultUserAgent());

  struct Case {
    const char* in;
    const char* out;
  };
  // Only a space followed by digits in parentheses is cut from the end, and repeatedly, so "A/1
  // (1) (2)" loses both groups. A letter inside, a missing space or empty parentheses leave the
  // text unchanged.
  for (const Case& c : {Case{"A/1 (12)", "A/1"}, Case{"A/1 (1) (2)", "A/1"}, Case{"A/1 (x1)", "A/1 (x1)"},
                        Case{"A/1(12)", "A/1(12)"}, Case{"A/1 ()", "A/1 ()"}, Case{"", ""}}) {
    EXPECT_EQ(HBUserAgentUtil::stripIdentityNumber(c.in), c.out) << c.in;
  }
}

}  // namespace
