// Scroll views: the offset into the content, the resting range the insets
// give, revealing a rectangle, and a finger that drags the content.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

class RecordingDelegate : public ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ScrollView& scrollView) override {
    offsets.push_back(scrollView.contentOffset());
    if (pinToTop) scrollView.setContentOffset(Point{0, 0});
  }
  void scrollViewWillBeginDragging(ScrollView&) override { ++drags; }
  std::vector<Point> offsets;
  int drags = 0;
  bool pinToTop = false;
};

class ScrollViewTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window_ = std::make_shared<Window>(Rect(0, 0, 100, 200));
    scrollView_ = std::make_shared<ScrollView>(Rect(0, 0, 100, 200));
    scrollView_->setContentSize(Size{100, 1000});
    scrollView_->setDelegate(delegate_);
    window_->addSubview(scrollView_);
    window_->setHidden(false);
  }
  void TearDown() override {
    window_->setHidden(true);
    UiTest::TearDown();
  }
  void drag(Point from, Point to) {
    window_->sendTouch(TouchPhase::Began, from);
    window_->sendTouch(TouchPhase::Moved, to);
    window_->sendTouch(TouchPhase::Ended, to);
  }

  std::shared_ptr<Window> window_;
  std::shared_ptr<ScrollView> scrollView_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

TEST_F(ScrollViewTest, OffsetMovesTheBoundsAndTheDelegateHearsOfChangesOnly) {
  auto child = std::make_shared<View>(Rect(0, 300, 10, 10));
  scrollView_->addSubview(child);
  scrollView_->setContentOffset(Point{0, 250});
  EXPECT_EQ(scrollView_->bounds(), Rect(0, 250, 100, 200));
  EXPECT_EQ(child->convertPointToView(Point{0, 0}, nullptr), (Point{0, 50}));
  scrollView_->setContentOffset(Point{0, 250});
  EXPECT_EQ(delegate_->offsets, (std::vector<Point>{{0, 250}}));
  // A delegate may answer with another offset.
  delegate_->pinToTop = true;
  scrollView_->setContentOffset(Point{0, 40});
  EXPECT_EQ(scrollView_->contentOffset(), (Point{0, 0}));
}

TEST_F(ScrollViewTest, RestingRangeFollowsContentAndInsets) {
  EXPECT_EQ(scrollView_->minimumContentOffset(), (Point{0, 0}));
  EXPECT_EQ(scrollView_->maximumContentOffset(), (Point{0, 800}));
  scrollView_->setContentInset(EdgeInsets{10, 0, 216, 0});
  EXPECT_EQ(scrollView_->minimumContentOffset(), (Point{0, -10}));
  EXPECT_EQ(scrollView_->maximumContentOffset(), (Point{0, 1016}));
  scrollView_->setContentSize(Size{50, 50});
  EXPECT_EQ(scrollView_->maximumContentOffset(), (Point{0, 66})) << "short content still scrolls past the keyboard";
}

TEST_F(ScrollViewTest, RevealingARectangleScrollsTheLeastNeeded) {
  struct Case {
    Rect rect;
    Point offset;
  };
  const Case cases[] = {
      {Rect(0, 50, 10, 10), Point{0, 0}},       // already shown
      {Rect(0, 500, 10, 20), Point{0, 320}},    // below: its bottom edge at the bottom
      {Rect(0, 100, 10, 10), Point{0, 100}},    // above: its top edge at the top
      {Rect(0, 300, 10, 500), Point{0, 300}},   // taller than the view: its top
      {Rect(0, 990, 10, 100), Point{0, 800}},   // past the end: the last screenful
  };
  for (const Case& c : cases) {
    scrollView_->scrollRectToVisible(c.rect);
    EXPECT_EQ(scrollView_->contentOffset(), c.offset) << c.rect.description();
  }
}

TEST_F(ScrollViewTest, FingerDragsTheContentWithinItsEdgesUnlessItBounces) {
  drag(Point{50, 150}, Point{50, 50});
  EXPECT_EQ(scrollView_->contentOffset(), (Point{0, 100}));
  EXPECT_EQ(delegate_->drags, 1);
  EXPECT_FALSE(scrollView_->isDragging());

  // Past the top edge: the travel beyond it counts half while the finger is
  // down, and the content returns to rest when it lifts.
  window_->sendTouch(TouchPhase::Began, Point{50, 50});
  window_->sendTouch(TouchPhase::Moved, Point{50, 190});
  EXPECT_EQ(scrollView_->contentOffset(), (Point{0, -20}));
  window_->sendTouch(TouchPhase::Moved, Point{50, 195});
  EXPECT_EQ(scrollView_->contentOffset(), (Point{0, -22.5}));
  window_->sendTouch(TouchPhase::Ended, Point{50, 195});
  EXPECT_EQ(scrollView_->contentOffset(), (Point{0, 0}));

  scrollView_->setBounces(false);
  drag(Point{50, 10}, Point{50, 190});
  EXPECT_EQ(scrollView_->contentOffset(), (Point{0, 0}));
  scrollView_->setScrollEnabled(false);
  drag(Point{50, 150}, Point{50, 50});
  EXPECT_EQ(scrollView_->contentOffset(), (Point{0, 0}));
}

}  // namespace
}  // namespace plat
