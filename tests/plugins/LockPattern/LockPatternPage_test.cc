// The demo bundle's page drives the lock screen as a user would: taps its
// Set, Verify and Change buttons, traces on the native grid, and reads the
// answers the page shows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DemoEcho.h"
#include "bridge/HBPluginClassRegistry.h"
#include "plugins/LockPattern/LockPattern.h"
#include "plugins/support/gesture_trace.h"
#include "plugins/support/plugin_screen.h"

namespace {

class DemoPageLockTest : public hbtest::PluginScreenTest {
 protected:
  DemoPageLockTest() : PluginScreenTest(HB_SOURCE_DIR "/app/demo", Page::Real) {}

  void SetUp() override {
    // The page's own round trip needs its Echo service, as in the host.
    HBPluginClassRegistry::sharedInstance().registerClass<DemoEcho>("DemoEcho");
    HBPluginClassRegistry::sharedInstance().registerClass<LockPattern>("LockPattern");
    PluginScreenTest::SetUp();
  }

  std::shared_ptr<LockPattern> lock() const {
    const auto& plugins = controller()->pluginObjects();
    auto found = plugins.find("LockPattern");
    return found == plugins.end() ? nullptr : std::dynamic_pointer_cast<LockPattern>(found->second);
  }
  // Taps the page's button and waits for the lock screen.
  bool open(const std::string& button) {
    if (!controller()->webView()->tapElementMatchingSelector(button)) return false;
    return runUntil([this] { return lock() && lock()->isvisable(); });
  }
  void trace(const std::vector<int>& nodes) { hbtest::traceGesture(window(), *lock()->lockView(), nodes); }
  std::string answer() { return evaluate("document.getElementById('lock-answer').textContent"); }
  bool runUntilAnswer(const std::string& text) {
    return runUntil([&] { return answer() == text; });
  }
};

TEST_F(DemoPageLockTest, SetVerifyChangeAndForgetFromThePage) {
  ASSERT_TRUE(runUntilPageLoads());
  ASSERT_TRUE(runUntil([this] { return evaluate("document.getElementById('bridge').textContent") == "ready"; }));
  EXPECT_TRUE(runUntil([this] { return evaluate("document.getElementById('status').textContent").rfind("Round trip:", 0) == 0; }));
  EXPECT_EQ(answer(), "No pattern is set.");

  ASSERT_TRUE(open("#lock-set"));
  snapshot("LockPattern", "demo-page-set");
  trace({0, 3, 6, 7, 8});
  trace({0, 3, 6, 7, 8});
  EXPECT_TRUE(runUntilAnswer("Pattern set: 0,3,6,7,8")) << answer();
  snapshot("LockPattern", "demo-page-after-set");
  EXPECT_EQ(evaluate("passcode()"), "0,3,6,7,8");

  ASSERT_TRUE(open("#lock-verify"));
  trace({0, 3, 6, 7, 8});
  EXPECT_TRUE(runUntilAnswer("Verified.")) << answer();

  ASSERT_TRUE(open("#lock-change"));
  trace({0, 3, 6, 7, 8});
  trace({2, 4, 6, 8});
  trace({2, 4, 6, 8});
  EXPECT_TRUE(runUntilAnswer("Pattern changed: 2,4,6,8")) << answer();

  ASSERT_TRUE(open("#lock-verify"));
  tap(*lock()->reloginButton());
  EXPECT_TRUE(runUntilAnswer("Forgot the pattern: logged out.")) << answer();
  EXPECT_EQ(evaluate("passcode()"), "") << "the page's logout() ran";
  EXPECT_FALSE(lock()->isvisable());
}

}  // namespace
