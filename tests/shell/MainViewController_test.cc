// The application's main screen on a small bundle.

#include "shell/MainViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/HBUserAgentUtil.h"
#include "bridge/HBWebViewDelegate.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/ui/view.h"
#include "support/device_fixture.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;

// Drives the controller with no application or delegate around it: its view is requested, the run
// loop turns until the page reports its load, and only then are colour and stacking checked.
TEST(MainViewControllerTest, ShowsThePageOnABlackWebViewOnceLoaded) {
  hbtest::TestEnvironment env;
  HBUserAgentUtil::resetForTesting();
  {
    // The inner block destroys the controller, the observer, the device and the log capture before
    // the loop is drained below, so work they leave behind still runs within this test.
    plat::LogCapture log;
    hbtest::TempDevice device;
    device.writeBundleFile("config.xml", "<widget><content src=\"index.html\" /></widget>");
    device.writeBundleFile("www/index.html", "<html><body><p>Main   screen</p></body></html>");
    bool loaded = false;
    // `loaded` is declared before the token, so it outlives the observer that writes to it by
    // reference.
    plat::ObserverToken token = plat::NotificationCenter::defaultCenter().addObserver(
        HBPageDidLoadNotification, [&](const plat::Notification&) { loaded = true; });

    auto controller = HBViewController::create<MainViewController>();
    // The result is dropped: the call is made for the page load it sets off.
    controller->view();
    EXPECT_FALSE(controller->isOut());
    ASSERT_TRUE(env.runUntil([&] { return loaded; }, 30s));
    EXPECT_EQ(controller->webContentView()->backgroundColor(), plat::Color::blackColor());
    EXPECT_TRUE(controller->webContentView()->isDescendantOfView(controller->view().get()));
    EXPECT_EQ(controller->view()->subviews().front(), controller->webContentView()) << "behind every other view";
  }
  env.runUntilIdle();
  HBUserAgentUtil::resetForTesting();
}

}  // namespace
