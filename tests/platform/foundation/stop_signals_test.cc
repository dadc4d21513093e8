/*
 * Raises real signals to check that each interrupt or termination request becomes one callback on
 * the loop, and that the default actions are back once the installed object is destroyed.
 */
#include "platform/foundation/runloop/stop_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace plat {
namespace {

using namespace std::chrono_literals;

TEST(StopSignals, EachInterruptOrTerminationRequestCallsOnTheLoopOnceAndTheDefaultsComeBack) {
  RunLoop& loop = RunLoop::current();
  int calls = 0;
  {
    std::unique_ptr<StopSignals> signals = StopSignals::install(loop, [&] { ++calls; });
    ASSERT_NE(signals, nullptr);
    // raise() returns only after the handler has run, so a count still at zero proves the callback
    // was deferred.
    std::raise(SIGTERM);
    EXPECT_EQ(calls, 0);  // not in the handler: on the loop
    EXPECT_TRUE(loop.runUntil([&] { return calls == 1; }, 10s));
    std::raise(SIGINT);
    EXPECT_TRUE(loop.runUntil([&] { return calls == 2; }, 10s));
    loop.runUntilIdle();
    EXPECT_EQ(calls, 2);  // one call a signal
  }
  struct sigaction action {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
  ASSERT_EQ(sigaction(SIGINT, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace plat
