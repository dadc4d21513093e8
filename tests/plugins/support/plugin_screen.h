#pragma once
// The world a plugin with a screen of its own runs in: a fresh device whose
// bundle holds a fixture folder's files, the main loop on a virtual clock, and
// the application with a 375 x 667 window whose root is the main web-view
// controller, over a fake web view that records the scripts evaluated in it
// or over the real one showing the bundle's page.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/HBViewController.h"
#include "bridge/support/fake_web_view.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "plugins/support/page_answers.h"
#include "support/device_fixture.h"

namespace hbtest {

class PluginScreenTest : public ::testing::Test {
 protected:
  enum class Page { Fake, Real };

  // The bundle's files come from `bundleFixture` (a folder below
  // tests/plugins, or an absolute one), plus a config.xml naming only the
  // start page when the fixture has none.
  explicit PluginScreenTest(std::filesystem::path bundleFixture, Page page = Page::Fake);

  void SetUp() override;
  void TearDown() override;

  // Runs the main loop for `seconds` of virtual time.
  void runFor(double seconds);
  // Runs what is ready now without moving time.
  void runUntilIdle();

  plat::Window& window() const { return *window_; }
  // The main loop's virtual clock, for fake servers that take part in it.
  const std::shared_ptr<plat::VirtualClock>& clock() const { return clock_; }
  const std::shared_ptr<HBViewController>& controller() const { return controller_; }
  // The fake web view; null over a real page.
  const std::shared_ptr<FakeWebView>& webView() const { return webView_; }

  // A real page: runs the main loop until it has loaded; false after a
  // minute of virtual time.
  bool runUntilPageLoads();
  // Runs the main loop until the condition holds; false after a minute of
  // virtual time.
  bool runUntil(const std::function<bool()>& condition);
  // The same for what the page's own timers do, which run in real time:
  // virtual time stands still meanwhile; false after `seconds` of real time.
  bool runUntilInRealTime(const std::function<bool()>& condition, double seconds = 10);
  // Evaluates a script in the page and returns its answer.
  std::string evaluate(const std::string& script);

  // Sends one command as the page's queue would ([callbackId, service,
  // action, arguments] in a batch) and runs what is ready.
  void sendPageCommand(const std::string& service, const std::string& action, plat::Value::Array arguments = {},
                       const std::string& callbackId = "INVALID");
  // The answers the fake page has received so far (posted ones included), in order.
  std::vector<PageAnswer> answers();

  // A tap at the view's centre, through the window.
  void tap(const plat::View& view);
  // Lays out and draws the window and writes it as <name>.png into the
  // build folder's snapshots/<folder>; returns the file.
  std::filesystem::path snapshot(const std::string& folder, const std::string& name);

  plat::LogCapture log_;

 private:
  class Delegate;

  std::filesystem::path bundleFixture_;
  Page page_;
  int pageLoads_ = 0;
  plat::ObserverToken pageDidLoad_;
  std::shared_ptr<plat::VirtualClock> clock_ = std::make_shared<plat::VirtualClock>();
  TempDevice device_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<HBViewController> controller_;
  std::shared_ptr<FakeWebView> webView_;
};

}  // namespace hbtest
