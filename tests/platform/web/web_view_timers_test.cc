// The page's timers run on the main loop's clock: a virtual clock drives them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/web/web_view.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;

class WebViewTimersTest : public WebViewTest {
 protected:
  plat::Duration elapsedSince(plat::MonotonicTime start) const { return env_.clock()->monotonicNow() - start; }
};

TEST_F(WebViewTimersTest, TimeoutFiresWhenTheClockReachesIt) {
  plat::LogCapture capture;
  ASSERT_TRUE(
      loadHtml("<script>setTimeout(function (word) { console.log('fired ' + word); }, 5000, 'late');</script>"));
  plat::MonotonicTime start = env_.clock()->monotonicNow();
  EXPECT_FALSE(capture.contains("fired"));

  ASSERT_TRUE(runUntil([&] { return capture.contains("[console.log] fired late"); }, 60));
  EXPECT_GE(elapsedSince(start), seconds(5));
  EXPECT_LT(elapsedSince(start), seconds(6));
}

TEST_F(WebViewTimersTest, ClearedTimersNeverFire) {
  plat::LogCapture capture;
  ASSERT_TRUE(loadHtml(R"(<script>
var cleared = setTimeout(function () { console.log('cleared timeout'); }, 1000);
var clearedInterval = setInterval(function () { console.log('cleared interval'); }, 500);
setTimeout(function () { console.log('kept'); }, 2000);
clearTimeout(cleared);
clearInterval(clearedInterval);
clearTimeout(12345);
</script>)"));
  env_.fastForwardBy(seconds(10));
  EXPECT_THAT(linesStartingWith(capture, {"[console.log]"}), ElementsAre("[console.log] kept"));
}

TEST_F(WebViewTimersTest, IntervalRepeatsUntilCleared) {
  plat::LogCapture capture;
  ASSERT_TRUE(loadHtml(R"(<script>
var ticks = 0;
var interval = setInterval(function () {
  ticks++;
  console.log('tick ' + ticks);
  if (ticks === 3) clearInterval(interval);
}, 1000);
</script>)"));
  env_.fastForwardBy(seconds(10));
  EXPECT_THAT(linesStartingWith(capture, {"[console.log]"}),
              ElementsAre("[console.log] tick 1", "[console.log] tick 2", "[console.log] tick 3"));
}

TEST_F(WebViewTimersTest, TimersRunInOrderOfDueTimeAndAcceptCodeText) {
  plat::LogCapture capture;
  ASSERT_TRUE(loadHtml(R"html(<script>
setTimeout(function () { console.log('third'); }, 300);
setTimeout("console.log('first')", 0);
setTimeout(function () { console.log('second'); }, -5);
setTimeout(function () { console.log('fourth'); }, '400');
</script>)html"));
  env_.fastForwardBy(seconds(1));
  EXPECT_THAT(
      linesStartingWith(capture, {"[console.log]"}),
      ElementsAre("[console.log] first", "[console.log] second", "[console.log] third", "[console.log] fourth"));
}

TEST_F(WebViewTimersTest, TimersDieWithTheirPage) {
  plat::LogCapture capture;
  ASSERT_TRUE(loadHtml(R"(<script>
setTimeout(function () { console.log('old page timeout'); }, 1000);
setInterval(function () { console.log('old page interval'); }, 1000);
</script>)"));
  ASSERT_TRUE(loadHtml("<p>new page</p>"));
  env_.fastForwardBy(seconds(5));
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
  env_.fastForwardBy(seconds(1));
  EXPECT_TRUE(capture.contains("JavaScript exception: Error: timer failed"));
  EXPECT_EQ(capture.count("JavaScript exception: Error: interval failed"), 2u);
  EXPECT_TRUE(capture.contains("[console.log] interval survived"));
  EXPECT_TRUE(capture.contains("[console.log] after"));
}

TEST_F(WebViewTimersTest, ZeroIntervalDoesNotStallTheLoop) {
  plat::LogCapture capture;
  ASSERT_TRUE(loadHtml(R"(<script>
var count = 0;
var spin = setInterval(function () { if (++count === 50) { clearInterval(spin); console.log('spun ' + count); } }, 0);
</script>)"));
  ASSERT_TRUE(runUntil([&] { return capture.contains("[console.log] spun 50"); }, 10));
}

TEST_F(WebViewTimersTest, TimerThatLoadsAnotherPageEndsItsOwnPage) {
  writePage("next.html", "<p id='marker'>next</p>");
  plat::LogCapture capture;
  ASSERT_TRUE(loadHtml(R"(<script>
var interval = setInterval(function () { location.href = 'next.html'; console.log('interval still running'); }, 1000);
</script>)",
                       fileUrl("start.html")));
  ASSERT_TRUE(runUntil([&] { return delegate_->finishes == 2; }, 60));
  env_.fastForwardBy(seconds(5));
  EXPECT_EQ(capture.count("[console.log] interval still running"), 1u);
  EXPECT_EQ(eval("document.getElementById('marker').textContent"), "next");
}

}  // namespace
}  // namespace hbtest
