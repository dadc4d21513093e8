// The update check on the platform's screen: a newer version's alert as the
// user sees it, whose second button opens the application's page.

#include "analytics/ui/VivIdedeUpdateAlertPresenter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeInternal.h"
#include "fakeservices/fake_upload_server.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/view_rendering.h"
#include "support/analytics_world.h"

namespace {

using fakeservices::FakeUploadServer;

// Runs the whole path from the public update check through a local server to the alert view and
// the application's opened URLs, with the real presenter in place.
class VivIdedeUpdateAlertPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same server stands in for both service URLs, so whichever one the check turns to gets
    // the answer set below. URLs, presenter and answer are in place before the world starts.
    VivIdedeCheckUpdate::setServiceURLs(server_.serviceURL(), server_.serviceURL());
    VivIdedeCheckUpdate::sharedInstance().setPresenter(std::make_shared<VivIdedeUpdateAlertPresenter>());
    server_.respond(VivIdedeCheckUpdate::kPath,
                    FakeUploadServer::jsonAnswer(R"({"update": "YES", "version": "2.0", "update_log": "Faster start.",
                                                     "path": "https://apps.example.com/demo"})"));
    world_.start();
  }
  void TearDown() override {
    // Outstanding work is finished first, since a check still under way could otherwise put up its
    // alert after the visible ones were dismissed. The index -1 names neither button. The service
    // URLs are static and outlive the fixture, so they are set back at the end.
    finish();
    for (const auto& alert : plat::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(-1, false);
    plat::Application::sharedApplication().resetForTesting();
    VivIdedeCheckUpdate::setServiceURLs("http://au.analytics.example.invalid",
                                        "http://au-backup.analytics.example.invalid");
  }

  // Work passes between the run loop and the queue. The first run lets pending loop work reach the
  // queue, the wait lets the queue's operations end, and the second run handles whatever they
  // handed back to the loop.
  void finish() {
    world_.runUntilIdle();
    VivIdedeInternal::sharedInstance().otherQueue().waitUntilAllOperationsAreFinished();
    world_.runUntilIdle();
  }

  // Returns null both when no alert is visible and when there is more than one, so a test's check
  // for an alert also fails on duplicates.
  std::shared_ptr<plat::AlertView> checkAndShow() {
    VivIdede::checkUpdate();
    finish();
    const auto alerts = plat::AlertView::visibleAlerts();
    return alerts.size() == 1 ? alerts.front() : nullptr;
  }

  // Presses a button by real touches instead of calling the alert's handler. The window takes the
  // touches, so the centre of the button is converted from the button's coordinates to the
  // window's first.
  void tap(const std::shared_ptr<plat::AlertView>& alert, int64_t index) {
    std::shared_ptr<plat::Window> window = alert->alertWindow();
    std::shared_ptr<plat::Button> button = alert->buttonAtIndex(index);
    const plat::Point centre = button->convertPointToView(button->bounds().center(), window.get());
    window->sendTouch(plat::TouchPhase::Began, centre);
    window->sendTouch(plat::TouchPhase::Ended, centre);
    world_.runUntilIdle();
  }

  antest::AnalyticsWorld world_;
  FakeUploadServer server_;
};

TEST_F(VivIdedeUpdateAlertPresenterTest, TheAlertShowsTheNotesAndItsSecondButtonOpensThePage) {
  std::shared_ptr<plat::AlertView> alert = checkAndShow();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "有可用的新版本2.0");
  EXPECT_EQ(alert->message(), "Faster start.");
  ASSERT_EQ(alert->numberOfButtons(), 2);
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "忽略此版本");
  EXPECT_EQ(alert->buttonTitleAtIndex(1), "访问 Store");

  // The picture is written for people to look at and not compared with a reference. It has to be
  // made before the taps, as either button takes the alert down.
  const std::filesystem::path snapshot = std::filesystem::path(HB_SNAPSHOT_DIR) / "Analytics" / "update-alert.png";
  std::filesystem::create_directories(snapshot.parent_path());
  plat::Error error;
  ASSERT_TRUE(plat::renderViewToPng(*alert->alertWindow(), snapshot, &error)) << error.description();

  tap(alert, 0);
  EXPECT_FALSE(alert->isVisible());
  EXPECT_TRUE(plat::Application::sharedApplication().openedURLs().empty()) << "ignoring this version opens nothing";

  // Pressing the first button does not silence the version: the next check offers 2.0 again in a
  // new alert.
  alert = checkAndShow();
  ASSERT_TRUE(alert);
  tap(alert, 1);
  EXPECT_FALSE(alert->isVisible());
  const std::vector<plat::Url> opened = plat::Application::sharedApplication().openedURLs();
  // The list gathers the URLs of both rounds, so a size of one also confirms that the first button
  // added none.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].absoluteString(), "https://apps.example.com/demo");
}

}  // namespace
