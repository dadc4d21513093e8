// The page's timers run in the engine, on real time: the waits here are short
// and bounded, and the order of what fired is what is checked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/web/web_view.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {
namespace {

using ::testing::ElementsAre;

using WebViewTimersTest = WebViewTest;

TEST_F(WebViewTimersTest, TimeoutFiresNoSoonerThanItsDelayWithItsArguments) {
  plat::LogCapture capture;
  // The clock starts before the page loads, so the measured span holds the whole 200 ms delay
  // however long loading takes. Only the lower bound is checked.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(loadHtml("<script>setTimeout(function (word) { console.log('fired ' + word); }, 200, 'late');</script>"));
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] fired late"); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// Clearing 12345, an id this page never stored, must neither throw nor disturb the other timers.
// The third tick clears its own interval from inside the callback and then waits 100 ms, ten
// periods of 10 ms, so a fourth tick or a cleared timer would be logged before 'done'.
TEST_F(WebViewTimersTest, ClearedTimersNeverFireAndIntervalsRepeatUntilCleared) {
  plat::LogCapture capture;
  ASSERT_TRUE(loadHtml(R"(<script>
var cleared = setTimeout(function () { console.log('cleared timeout'); }, 10);
var clearedInterval = setInterval(function () { console.log('cleared interval'); }, 5);
clearTimeout(cleared);
clearInterval(clearedInterval);
clearTimeout(12345);
var ticks = 0;
var interval = setInterval(function () {
  ticks++;
  console.log('tick ' + ticks);
  if (ticks === 3) { clearInterval(interval); setTimeout(function () { console.log('done'); }, 100); }
}, 10);
</script>)"));
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] done"); }));
  // The match is exact in content and order, so one stray line from a cleared timer fails it.
  EXPECT_THAT(linesStartingWith(capture, {"[console.log]"}),
              ElementsAre("[console.log] tick 1", "[console.log] tick 2", "[console.log] tick 3", "[console.log] done"));
}

TEST_F(WebViewTimersTest, TimersRunInOrderOfDueTimeAndAcceptCodeText) {
  plat::LogCapture capture;
  // The raw string needs the html delimiter because the script itself contains a parenthesis
  // followed by a double quote. The delay of -5 counts as 0, so 'second' is due together with
  // 'first' and follows it by order of creation; the string '60' is converted to a number.
  ASSERT_TRUE(loadHtml(R"html(<script>
setTimeout(function () { console.log('third'); }, 30);
setTimeout("console.log('first')", 0);
setTimeout(function () { console.log('second'); }, -5);
setTimeout(function () { console.log('fourth'); }, '60');
</script>)html"));
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] fourth"); }));
  EXPECT_THAT(
      linesStartingWith(capture, {"[console.log]"}),
      ElementsAre("[console.log] first", "[console.log] second", "[console.log] third", "[console.log] fourth"));
}

TEST_F(WebViewTimersTest, TimersDieWithTheirPage) {
  plat::LogCapture capture;
  ASSERT_TRUE(loadHtml(R"(<script>
setTimeout(function () { console.log('old page timeout'); }, 50);
setInterval(function () { console.log('old page interval'); }, 10);
</script>)"));
  ASSERT_TRUE(loadHtml("<script>setTimeout(function () { console.log('new page'); }, 150);</script>"));
  // The old interval may have logged while its page was still up, so those lines are dropped. The
  // new page's 150 ms outlast the old 50 ms timeout and many 10 ms periods.
  capture.clear();
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] new page"); }));
  EXPECT_FALSE(capture.contains("old page"));
}

TEST_F(WebViewTimersTest, ThrowingTimerIsLoggedAndOthersRun) {
  plat::LogCapture capture;
  ASSERT_TRUE(loadHtml(R"(<script>
setTimeout(function () { throw new Error('timer failed'); }, 10);
var n = 0;
var interval = setInterval(function () { n++; if (n === 2) { clearInterval(interval); console.log('interval survived'); } throw new Error('interval failed'); }, 20);
setTimeout(function () { console.log('after'); }, 100);
</script>)"));
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] after"); }));
  EXPECT_TRUE(capture.contains("JavaScript exception: Error: timer failed"));
  // The first throw must not cancel the interval. The second run clears it before throwing, so
  // exactly two exceptions are logged.
  EXPECT_EQ(capture.count("JavaScript exception: Error: interval failed"), 2u);
  EXPECT_TRUE(capture.contains("[console.log] interval survived"));
}

TEST_F(WebViewTimersTest, ZeroIntervalDoesNotStallTheHost) {
  plat::LogCapture capture;
  ASSERT_TRUE(loadHtml(R"(<script>
var count = 0;
var spin = setInterval(function () { if (++count === 50) { clearInterval(spin); console.log('spun ' + count); } }, 0);
</script>)"));
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] spun 50"); }));
  // The host must still get its turn to run script after fifty repeats with no delay.
  EXPECT_EQ(eval("6 * 7"), "42");
}

TEST_F(WebViewTimersTest, TimerThatLoadsAnotherPageEndsItsOwnPage) {
  writePage("next.html", "<p id='marker'>next</p>");
  plat::LogCapture capture;
  // The base URL start.html lets the relative 'next.html' resolve to the file written above.
  ASSERT_TRUE(loadHtml(R"(<script>
var interval = setInterval(function () { location.href = 'next.html'; console.log('interval still running'); }, 20);
</script>)",
                       fileUrl("start.html")));
  // The first finish belongs to the string page, the second to next.html.
  ASSERT_TRUE(waitForPage([&] { return delegate_->finishes == 2; }));
  ASSERT_TRUE(waitForScript("document.getElementById('marker') !== null"));
  // The interval may run more than once before the navigation takes over, so the count reached by
  // now is the baseline, not 1.
  const size_t ranBefore = capture.count("[console.log] interval still running");
  EXPECT_GE(ranBefore, 1u);
  // This timer belongs to the new page and waits five of the old interval's 20 ms periods, enough
  // for a surviving interval to raise the count.
  eval("setTimeout(function () { console.log('next page settled'); }, 100)");
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] next page settled"); }));
  EXPECT_EQ(capture.count("[console.log] interval still running"), ranBefore) << "the old page's interval ended";
}

}  // namespace
}  // namespace hbtest
