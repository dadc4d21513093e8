// The bridge's main-thread-only entry points refuse other threads.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/HBCommandQueue.h"
#include "bridge/HBInvokedUrlCommand.h"
#include "bridge/HBUserAgentUtil.h"
#include "bridge/HBWebViewDelegate.h"
#include "bridge/support/bridge_test.h"
#include "platform/foundation/json/json.h"

namespace {

using MainThreadEntryPointsTest = hbtest::BridgeTest;

// The thread checks are compiled out of release builds; the suite stays, so
// that every build lists the suites the test registration names.
TEST_F(MainThreadEntryPointsTest, CallsFromAnotherThreadAbortNamingTheEntryPoint) {
#ifdef NDEBUG
  GTEST_SKIP() << "thread checks are compiled out of release builds";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto tracker = std::make_shared<HBWebViewDelegate>(std::weak_ptr<plat::WebViewDelegate>());
  const std::optional<plat::Value> entry = plat::json::read(R"([null,"Rec","record",["main"]])");
  ASSERT_TRUE(entry);
  const std::optional<HBInvokedUrlCommand> command = HBInvokedUrlCommand::commandFromJson(*entry);
  ASSERT_TRUE(command);
  struct EntryPoint {
    const char* name;
    std::function<void()> call;
  };
  // One of each kind: the queue, a plugin, a class operation, a web view callback.
  const EntryPoint entryPoints[] = {
      {"HBCommandQueue::execute", [&] { queue().execute(*command); }},
      {"HBPlugin::invokeAction", [&] { plugin_->invokeAction("record", *command); }},
      {"HBUserAgentUtil", [] { HBUserAgentUtil::currentLockToken(); }},
      {"HBWebViewDelegate::webViewDidStartLoad", [&] { tracker->webViewDidStartLoad(page()); }},
  };
  for (const EntryPoint& entryPoint : entryPoints) {
    SCOPED_TRACE(entryPoint.name);
    EXPECT_DEATH(std::thread(entryPoint.call).join(), std::string(entryPoint.name) + " used off the main thread");
  }
  // On the main thread the same calls go through.
  queue().execute(*command);
  EXPECT_EQ(journal_, (std::vector<std::string>{"main"}));
#endif
}

}  // namespace
