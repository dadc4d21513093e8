// The demo bundle's in-app browser page, used as a user would: it opens a
// page of the bundle in the browser screen, closes it with the screen's own
// button, runs a script in a hidden browser and shows what came back; the
// demo's first page, opened afterwards, still reaches the native side.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DemoEcho.h"
#include "bridge/HBPluginClassRegistry.h"
#include "plugins/InAppBrowser/HBInAppBrowser.h"
#include "plugins/support/plugin_screen.h"

namespace {

class DemoPageInAppBrowserTest : public hbtest::PluginScreenTest {
 protected:
  DemoPageInAppBrowserTest() : PluginScreenTest(HB_SOURCE_DIR "/app/demo", Page::Real) {}

  void SetUp() override {
    HBPluginClassRegistry::sharedInstance().registerClass<DemoEcho>("DemoEcho");
    HBPluginClassRegistry::sharedInstance().registerClass<HBInAppBrowser>("HBInAppBrowser");
    PluginScreenTest::SetUp();
  }

  std::shared_ptr<HBInAppBrowser> browser() const {
    const auto& plugins = controller()->pluginObjects();
    auto found = plugins.find("HBInAppBrowser");
    return found == plugins.end() ? nullptr : std::dynamic_pointer_cast<HBInAppBrowser>(found->second);
  }
  std::shared_ptr<HBInAppBrowserViewController> screen() const {
    return browser() ? browser()->inAppBrowserViewController() : nullptr;
  }
  std::string text(const std::string& id) {
    return evaluate("document.getElementById('" + id + "').textContent");
  }
  bool runUntilText(const std::string& id, const std::string& expected) {
    return runUntil([&] { return text(id) == expected; });
  }
  bool tapPage(const std::string& selector) { return controller()->webView()->tapElementMatchingSelector(selector); }
};

TEST_F(DemoPageInAppBrowserTest, OpenCloseAndRunAScriptFromThePage) {
  ASSERT_TRUE(runUntilPageLoads());
  ASSERT_TRUE(tapPage("#iab-demo"));
  ASSERT_TRUE(runUntil([this] { return evaluate("document.title") == "In-app browser"; }));
  // The page's buttons work once its bridge is ready.
  ASSERT_TRUE(runUntilText("iab-events", "No event yet.")) << text("iab-events");
  ASSERT_TRUE(tapPage("#iab-open"));
  ASSERT_TRUE(runUntilText("iab-events", "Events: loadstart, loadstop")) << text("iab-events");
  ASSERT_TRUE(runUntil([this] { return screen()->isVisible(); }));
  snapshot("InAppBrowser", "demo-page-browser");

  window().layoutIfNeeded();
  tap(*screen()->closeButton());
  EXPECT_TRUE(runUntilText("iab-events", "Events: loadstart, loadstop, exit")) << text("iab-events");
  ASSERT_TRUE(runUntil([this] { return controller()->presentedViewController() == nullptr; }));

  ASSERT_TRUE(tapPage("#iab-hidden"));
  ASSERT_TRUE(runUntilText("iab-events", "Events: loadstart, loadstop")) << text("iab-events");
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
  ASSERT_TRUE(tapPage("#iab-title"));
  EXPECT_TRUE(runUntilText("iab-answer", "Its title: A page in the browser")) << text("iab-answer");
  ASSERT_TRUE(tapPage("#iab-close"));
  EXPECT_TRUE(runUntilText("iab-events", "Events: loadstart, loadstop, exit")) << text("iab-events");
  EXPECT_EQ(screen(), nullptr);

  // Back on the demo's first page, its bridge still answers.
  ASSERT_TRUE(tapPage("p.footer a"));
  EXPECT_TRUE(runUntil([this] { return evaluate("document.title") == "Hybrid host demo"; }));
  EXPECT_TRUE(runUntil([this] { return text("status") == "Round trip: hello from the page"; })) << text("status");
}

}  // namespace
