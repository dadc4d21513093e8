/*
 * Runs view animations against the test loop's clock and reads back what the recorder kept of
 * them. View::animate applies the new values inside the call, while the completion waits on that
 * clock. The tests therefore look twice: at the view and its record right after the call, then at
 * the completion once runFor or runUntilIdle has turned the loop. The recorder is shared, so
 * last() gives the newest record, and it can also run or drop completions that are still waiting.
 */
#include "platform/ui/animation_recorder.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

TEST_F(UiTest, AnimationAppliesAtOnceAndCompletesAfterItsDurationOnTheLoopClock) {
  auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
  std::vector<double> completedAt;
  View::animate(0.3, [&] {
    view->setAlpha(0);
    view->setFrame(Rect(10, 10, 50, 50));
  }, [&](bool finished) {
    EXPECT_TRUE(finished);
    completedAt.push_back(elapsed());
  });
  // Final values at once.
  EXPECT_EQ(view->alpha(), 0);
  EXPECT_EQ(view->frame(), Rect(10, 10, 50, 50));
  const AnimationRecord* record = AnimationRecorder::shared().last("view");
  ASSERT_NE(record, nullptr);
  EXPECT_DOUBLE_EQ(record->duration, 0.3);
  // One entry for each setter called in the block, in call order: alpha first, then frame.
  ASSERT_EQ(record->changes.size(), 2u);
  EXPECT_EQ(record->changes[0].property, "alpha");
  EXPECT_EQ(record->changes[0].view.lock(), view);
  EXPECT_EQ(record->changes[1].property, "frame");
  EXPECT_FALSE(record->completed);

  // runUntilIdle does not move the clock forward, so a completion due at 0.3 must still be waiting
  // afterwards.
  runUntilIdle();
  EXPECT_TRUE(completedAt.empty());  // not before its time
  runFor(1);
  ASSERT_EQ(completedAt.size(), 1u);
  EXPECT_NEAR(completedAt[0], 0.3, 1e-9);
  EXPECT_TRUE(AnimationRecorder::shared().last("view")->completed);
}

TEST_F(UiTest, DelayAddsToTheWaitAndOptionsAreRecorded) {
  std::vector<double> completedAt;
  View::animate(0.5, 1.0, kAnimationOptionCurveEaseIn, [] {}, [&](bool) { completedAt.push_back(elapsed()); });
  EXPECT_EQ(AnimationRecorder::shared().last()->options, kAnimationOptionCurveEaseIn);
  runFor(2);
  ASSERT_EQ(completedAt.size(), 1u);
  // 0.5 and 1.0 add up to 1.5, well inside the 2 seconds run.
  EXPECT_NEAR(completedAt[0], 1.5, 1e-9);
}

TEST_F(UiTest, ZeroDurationCompletesOnTheNextTurnNotInsideTheCall) {
  bool completed = false;
  View::animate(0, [] {}, [&](bool) { completed = true; });
  // Even with nothing to wait for, the completion is left to the loop, so a caller can finish its
  // own work before it runs.
  EXPECT_FALSE(completed);
  runUntilIdle();
  EXPECT_TRUE(completed);
  EXPECT_EQ(elapsed(), 0);
}

TEST_F(UiTest, WithoutAnimationNothingIsRecorded) {
  auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
  bool completed = false;
  View::performWithoutAnimation([&] {
    EXPECT_FALSE(View::areAnimationsEnabled());
    View::animate(5, [&] { view->setAlpha(0.5); }, [&](bool) { completed = true; });
  });
  EXPECT_TRUE(View::areAnimationsEnabled());
  EXPECT_EQ(view->alpha(), 0.5);
  EXPECT_TRUE(AnimationRecorder::shared().records().empty());
  runUntilIdle();
  EXPECT_TRUE(completed);  // at once, not after five seconds
  EXPECT_EQ(elapsed(), 0);
  // Changes outside any block are not recorded either.
  View::animate(1, [] {});
  // The block above was empty and has already returned, so this change must not be added to its
  // record.
  view->setAlpha(1);
  EXPECT_TRUE(AnimationRecorder::shared().last()->changes.empty());
}

TEST_F(UiTest, PendingCompletionsCanBeRunOrDropped) {
  int completions = 0;
  View::animate(10, [] {}, [&](bool) { ++completions; });
  View::animate(20, [] {}, [&](bool) { ++completions; });
  EXPECT_EQ(AnimationRecorder::shared().pendingCount(), 2u);
  AnimationRecorder::shared().completeAllNow();
  EXPECT_EQ(completions, 2);
  runFor(30);  // their timers were cancelled
  EXPECT_EQ(completions, 2);
  View::animate(10, [] {}, [&](bool) { ++completions; });
  // Reset drops the waiting completion without running it: 30 seconds pass its 10, and the count
  // stays at 2.
  AnimationRecorder::shared().reset();
  runFor(30);
  EXPECT_EQ(completions, 2);
}

}  // namespace
}  // namespace plat
