/*
 * Tests static functions that build, schedule, find, delete and show local notifications. They
 * work on the list held by the shared Application: a notification's key travels in its user info,
 * and find and delete select by it. Fire dates come from the test environment's clock, so time
 * moves only when a test advances it. Refused calls return an empty optional or do nothing, and
 * write an error line that is compared word for word.
 */
#include "pushclient/utilities/PSHLocalNotificationManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/view_rendering.h"
#include "platform/device/device_profile.h"
#include "support/test_environment.h"

namespace {

using plat::Value;
using ::testing::Contains;
using ::testing::ElementsAre;
using Manager = PSHLocalNotificationManager;

class PSHLocalNotificationManagerTest : public ::testing::Test {
 protected:
  // The application object is shared by the whole process, so whatever an earlier test scheduled
  // has to go first. env_ is already built when this body runs, as members are initialised before
  // it.
  PSHLocalNotificationManagerTest() { app().resetForTesting(); }
  // This body runs before env_ is destroyed, so work still queued by the dismissals and the reset
  // can finish in runUntilIdle while its environment exists.
  ~PSHLocalNotificationManagerTest() override {
    for (const auto& alert : plat::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    app().resetForTesting();
    env_.runUntilIdle();
  }
  static plat::Application& app() { return plat::Application::sharedApplication(); }
  // Counts from the environment's clock, not the real one; in(0) is exactly now and in(-1) already
  // past.
  plat::Date in(double seconds) const { return plat::Date{env_.clock()->secondsSince1970() + seconds}; }
  // Schedules a plain notification carrying `key`.
  std::optional<plat::LocalNotification> schedule(const std::string& key, double seconds = 60,
                                                  const std::string& body = "body") {
    // Leaves badge, action, user info and sound at their defaults, so the user info holds nothing
    // but the key.
    return Manager::setLocalNotification(in(seconds), body, 0, "", key, Value(), std::nullopt);
  }
  size_t scheduledCount() const { return app().scheduledLocalNotifications().size(); }

  hbtest::TestEnvironment env_{{.device = true}};
};

TEST_F(PSHLocalNotificationManagerTest, ANotificationIsBuiltFromItsArgumentsAndScheduled) {
  const std::optional<plat::LocalNotification> built = Manager::setLocalNotification(
      in(30), "Dinner", 3, "Open", "dinner", Value::dictionary({{"table", 4}}), std::string("bell.caf"));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->fireDate, in(30));
  EXPECT_FALSE(built->timeZone.empty());
  EXPECT_EQ(built->alertBody, "Dinner");
  EXPECT_EQ(built->alertAction, "Open");
  EXPECT_EQ(built->soundName, "bell.caf");
  EXPECT_EQ(built->applicationIconBadgeNumber, 3);
  // The key is added to the caller's dictionary and does not replace it: "table" survives beside
  // it.
  EXPECT_EQ(built->userInfo, Value::dictionary({{"table", 4}, {"__PSHNotificationKey", "dinner"}}));
  // The returned copy must equal the scheduled one, since callers may hand it back to delete the
  // notification.
  EXPECT_THAT(app().scheduledLocalNotifications(), ElementsAre(*built));

  // Defaults: the platform's sound, no action, badge unset, no user info
  // without a key; a date equal to now passes.
  const auto plain = Manager::setLocalNotification(in(0), "Now", 0, "", "", Value(), std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->soundName, plat::UILocalNotificationDefaultSoundName);
  EXPECT_EQ(plain->alertAction, "");
  EXPECT_EQ(plain->applicationIconBadgeNumber, 0);
  EXPECT_TRUE(plain->userInfo.isAbsent());
  EXPECT_TRUE(Manager::findLocalNotificationWithIdentifier(std::string(""))->empty())
      << "no key: it cannot be found by one";
}

TEST_F(PSHLocalNotificationManagerTest, RegionAndCategoryApplyFromSystemVersion8) {
  const plat::CircularRegion region{{52.5, 13.4}, 100, "office"};
  const struct {
    const char* version;
    // "10.2" guards against comparing versions as text, where "10.2" sorts before "8.0" and would
    // lose region and category.
    bool applies;
  } cases[] = {{"7.1.2", false}, {"8.0", true}, {"9.3.5", true}, {"10.2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    ASSERT_TRUE(plat::DeviceProfile::update([&](plat::DeviceProfile& profile) { profile.systemVersion = c.version; }));
    const auto built = Manager::setLocalNotification(in(10), "b", 0, "", "", Value(), std::nullopt, region, true,
                                                     std::string("meeting"));
    ASSERT_TRUE(built) << "ignored without error on older systems";
    EXPECT_EQ(built->region.has_value(), c.applies);
    EXPECT_EQ(built->category, c.applies ? "meeting" : "");
  }
}

TEST_F(PSHLocalNotificationManagerTest, BadDatesAreRefusedWithTheirErrorLines) {
  plat::LogCapture log;
  EXPECT_FALSE(Manager::setLocalNotification(std::nullopt, "b", 0, "", "k", Value(), std::nullopt));
  // One second in the past is refused, while a date equal to now is accepted in the first test, so
  // the limit lies just below the current time.
  EXPECT_FALSE(Manager::setLocalNotification(in(-1), "b", 0, "", "k", Value(), std::nullopt));
  EXPECT_THAT(log.lines(), ElementsAre("VAredLog ERROR: 通知时间不能为空",
                                       "VAredLog ERROR: 设置LocalNotification通知时间小于当前时间"));
  EXPECT_EQ(scheduledCount(), 0u);
}

TEST_F(PSHLocalNotificationManagerTest, PastTheLimitOf64NothingIsScheduledAndNoNotificationReturned) {
  // The dates run from 60 to 123 seconds ahead and the clock stands still, so none fires and frees
  // a place while the list fills.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(schedule("k" + std::to_string(i), 60 + i));
  plat::LogCapture log;
  EXPECT_FALSE(schedule("one more")) << "a copy would pass for a notification that never fires";
  EXPECT_EQ(scheduledCount(), 64u);
  EXPECT_THAT(log.lines(), ElementsAre("VAredLog ERROR: 设置本地通知不能大于64个"));
  // The limit also holds when a ready-made notification is added directly, without going through
  // setLocalNotification.
  EXPECT_FALSE(Manager::addNotificationToCacheWithNotification(plat::LocalNotification(), ""));
  EXPECT_EQ(scheduledCount(), 64u);
}

TEST_F(PSHLocalNotificationManagerTest, FindAndDeleteByKey) {
  // The two "a" entries are scheduled for 30 and 10 seconds with "b" between them. The result
  // lists "a2" first although it was scheduled last, so callers cannot rely on the order of their
  // own calls.
  ASSERT_TRUE(schedule("a", 30, "a1"));
  ASSERT_TRUE(schedule("b", 20, "b1"));
  ASSERT_TRUE(schedule("a", 10, "a2"));
  const auto found = Manager::findLocalNotificationWithIdentifier(std::string("a"));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(found->at(0).alertBody, "a2") << "in the platform's order";
  EXPECT_EQ(found->at(1).alertBody, "a1");
  EXPECT_TRUE(Manager::findLocalNotificationWithIdentifier(std::string("none"))->empty()) << "empty, not nil";

  // Removes both notifications with the key, not just the first match, and leaves "b" alone.
  Manager::deleteLocalNotificationWithIdentifierKey(std::string("a"));
  ASSERT_EQ(scheduledCount(), 1u);
  EXPECT_EQ(app().scheduledLocalNotifications()[0].alertBody, "b1");
  Manager::deleteLocalNotification(app().scheduledLocalNotifications()[0]);
  EXPECT_EQ(scheduledCount(), 0u);

  ASSERT_TRUE(schedule("c"));
  ASSERT_TRUE(schedule("d"));
  Manager::clearAllLocalNotifications();
  EXPECT_EQ(scheduledCount(), 0u);

  plat::LogCapture log;
  // A missing key is an error and gives an empty optional, while an unknown key gives an empty
  // list. Callers must check the optional before using the list.
  EXPECT_FALSE(Manager::findLocalNotificationWithIdentifier(std::nullopt));
  Manager::deleteLocalNotificationWithIdentifierKey(std::nullopt);
  Manager::deleteLocalNotification(std::nullopt);
  Manager::showLocalNotificationAtFront(std::nullopt, std::nullopt);
  // The texts differ in their comma: find and show use the full-width one, the two deletes the
  // ASCII one. Making them uniform would break this comparison.
  EXPECT_THAT(log.lines(),
              ElementsAre("VAredLog ERROR: notificationKey参数错误，不能为空", "VAredLog ERROR: notificationKey参数错误,不能为空",
                          "VAredLog ERROR: localNotification参数错误,不能为空",
                          "VAredLog ERROR: notification参数错误，不能为空"));
}

TEST_F(PSHLocalNotificationManagerTest, AScheduledNotificationFiresAtItsDate) {
  app().finishLaunching();
  const auto built = schedule("k", 45, "wake up");
  ASSERT_TRUE(built);
  // 44 seconds stop one short of the date; two more make 46, one past it. Firing takes the
  // notification off the scheduled list, so its key no longer finds it.
  env_.fastForwardBySeconds(44);
  EXPECT_EQ(scheduledCount(), 1u);
  env_.fastForwardBySeconds(2);
  EXPECT_EQ(scheduledCount(), 0u);
  EXPECT_TRUE(Manager::findLocalNotificationWithIdentifier(std::string("k"))->empty());
}

TEST_F(PSHLocalNotificationManagerTest, ShownInFrontOnlyWithoutAKeyOrWithItsOwn) {
  plat::LocalNotification keyed;
  keyed.alertBody = "Time to go";
  keyed.alertAction = "Go";
  keyed.userInfo = Value::dictionary({{"__PSHNotificationKey", "trip"}});
  plat::LocalNotification unkeyed;
  unkeyed.alertBody = "No key";

  // Without a key any notification is shown. With one, the notification must carry the same key,
  // so an unkeyed notification asked for as "trip" stays hidden.
  const struct {
    const plat::LocalNotification* notification;
    std::optional<std::string> key;
    bool shown;
  } cases[] = {{&keyed, std::nullopt, true},  {&keyed, std::string("trip"), true},
               {&keyed, std::string("other"), false}, {&unkeyed, std::string("trip"), false},
               {&unkeyed, std::nullopt, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notification->alertBody + " / " + c.key.value_or("(none)"));
    Manager::showLocalNotificationAtFront(*c.notification, c.key);
    const auto alerts = plat::AlertView::visibleAlerts();
    // Counts the alerts exactly, which works because every shown alert is dismissed at the end of
    // its pass. One left open would make the next count too high.
    ASSERT_EQ(alerts.size(), c.shown ? 1u : 0u);
    if (!c.shown) continue;
    const auto& alert = alerts[0];
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), c.notification->alertBody);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "关闭");
    // The close button is always at index 0; a second one appears only if the notification has an
    // action text.
    EXPECT_EQ(alert->numberOfButtons(), c.notification->alertAction.empty() ? 1 : 2);
    if (!c.notification->alertAction.empty()) {
      EXPECT_EQ(alert->buttonTitleAtIndex(1), "Go");
      const std::filesystem::path snapshot =
          std::filesystem::path(HB_SNAPSHOT_DIR) / "PushClient" / "local-notification-alert.png";
      // The picture needs its directory first. Both shown rows of the keyed notification write the
      // same file, so the later one replaces the earlier.
      std::filesystem::create_directories(snapshot.parent_path());
      plat::Error error;
      EXPECT_TRUE(plat::renderViewToPng(*alert->alertWindow(), snapshot, &error)) << error.description();
    }
    alert->dismissWithClickedButtonIndex(0, false);
  }
}

}  // namespace
