// The gesture grid on the main screen: layout, traces through the window, the
// error look and its reset, the preview, and how the grid draws.

#include "plugins/LockPattern/GPGestureLockView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/view_rendering.h"
#include "plugins/LockPattern/GPGestureNodeImage.h"
#include "plugins/support/gesture_trace.h"
#include "plugins/support/plugin_screen.h"

namespace {

using hbtest::TraceEnd;
using plat::Point;
using plat::Rect;

// Records what the grid tells its owner; optionally marks every ended
// pattern as wrong, as the lock screen does.
class RecordingDelegate : public GPGestureLockViewDelegate {
 public:
  void gestureLockViewDidBeginWithPasscode(GPGestureLockView&, const std::string& passcode) override {
    calls.push_back("begin " + passcode);
  }
  void gestureLockViewDidEndWithPasscode(GPGestureLockView& view, const std::string& passcode) override {
    calls.push_back("end " + passcode);
    if (!markWrong) return;
    view.setErrorHasOccured(true);
    view.setLineColor(plat::Color::rgba255(252, 45, 84));
  }
  void gestureLockViewDidCanceledWithPasscode(GPGestureLockView&, const std::string& passcode) override {
    calls.push_back("cancel " + passcode);
  }
  std::vector<std::string> calls;
  bool markWrong = false;
};

std::vector<int64_t> tagsOf(const std::vector<std::shared_ptr<plat::Button>>& buttons) {
  std::vector<int64_t> tags;
  for (const auto& button : buttons) tags.push_back(button->tag());
  return tags;
}

class GestureGridTest : public hbtest::PluginScreenTest {
 protected:
  GestureGridTest() : PluginScreenTest("LockPattern/fixtures/bundle") {}

  void SetUp() override {
    PluginScreenTest::SetUp();
    // A dark backdrop under the grid, as the lock screen has, so that the
    // snapshots show what a person sees.
    backdrop_ = std::make_shared<plat::View>(Rect(40, 100, 290, 290));
    backdrop_->setBackgroundColor(plat::Color::rgba255(16, 32, 56));
    controller()->view()->addSubview(backdrop_);
    grid_ = std::make_shared<GPGestureLockView>(Rect(20, 20, 250, 250));
    grid_->setNormalGestureNodeImage(GPGestureNodeImage::imageNamed(GPGestureNodeImage::kNormal));
    grid_->setSelectedGestureNodeImage(GPGestureNodeImage::imageNamed(GPGestureNodeImage::kSelected));
    grid_->setLineColor(GPGestureLockView::restingLineColor());
    grid_->setLineWidth(8);
    grid_->setDelegate(delegate_);
    backdrop_->addSubview(grid_);
    grid_->layoutIfNeeded();
  }

  void trace(const std::vector<int>& nodes, TraceEnd end = TraceEnd::Lifted) {
    hbtest::traceGesture(window(), *grid_, nodes, end);
  }
  Point centreInWindow(int node) { return hbtest::nodeCentreInWindow(*grid_, node); }
  // The colour drawn at a point of the grid, in the backdrop's picture.
  plat::Rgba8 pixelInGrid(const std::shared_ptr<plat::Image>& picture, Point inGrid) {
    const Point p = grid_->convertPointToView(inGrid, backdrop_.get());
    const double scale = picture->scale();
    return picture->pixelAt(int(p.x * scale), int(p.y * scale));
  }
  std::shared_ptr<plat::Image> drawBackdrop(const std::string& snapshotName) {
    const std::filesystem::path folder = std::filesystem::path(HB_SNAPSHOT_DIR) / "LockPattern";
    std::filesystem::create_directories(folder);
    plat::Error error;
    EXPECT_TRUE(plat::renderViewToPng(*backdrop_, folder / (snapshotName + ".png"), &error)) << error.description();
    return plat::renderView(*backdrop_);
  }
  // The middle of the segment between two node centres, in the grid.
  Point between(int a, int b) {
    const Point pa = grid_->contentView()->convertPointToView(grid_->buttons()[a]->center(), grid_.get());
    const Point pb = grid_->contentView()->convertPointToView(grid_->buttons()[b]->center(), grid_.get());
    return Point{(pa.x + pb.x) / 2, (pa.y + pb.y) / 2};
  }

  std::shared_ptr<plat::View> backdrop_;
  std::shared_ptr<GPGestureLockView> grid_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

TEST_F(GestureGridTest, LaysNodesOutEvenlyAndNeverDividesByZero) {
  struct Case {
    const char* name;
    uint64_t nodes;
    uint64_t perRow;
    Rect gridFrame;
    plat::EdgeInsets insets;
    std::vector<Point> origins;
  };
  const std::vector<Case> cases = {
      {"three by three", 9, 3, Rect(0, 0, 250, 250), {},
       {{0, 0}, {95, 0}, {190, 0}, {0, 95}, {95, 95}, {190, 95}, {0, 190}, {95, 190}, {190, 190}}},
      // Gaps are floored: (250 - 120) / 1 = 130, then 190 per step.
      {"two by two", 4, 2, Rect(0, 0, 250, 250), {}, {{0, 0}, {190, 0}, {0, 190}, {190, 190}}},
      {"one column", 3, 1, Rect(0, 0, 60, 250), {}, {{0, 0}, {0, 95}, {0, 190}}},
      {"one row", 3, 3, Rect(0, 0, 250, 60), {}, {{0, 0}, {95, 0}, {190, 0}}},
      {"a single node", 1, 1, Rect(0, 0, 250, 250), {}, {{0, 0}}},
      {"no row length reads as one column", 2, 0, Rect(0, 0, 60, 250), {}, {{0, 0}, {0, 190}}},
      {"insets shrink the content", 4, 2, Rect(0, 0, 250, 250), {10, 20, 30, 40}, {{0, 0}, {130, 0}, {0, 150}, {130, 150}}},
      {"no nodes", 0, 3, Rect(0, 0, 250, 250), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto grid = std::make_shared<GPGestureLockView>(c.gridFrame);
    grid->setNumberOfGestureNodes(c.nodes);
    grid->setGestureNodesPerRow(c.perRow);
    grid->setContentInsets(c.insets);
    grid->layoutIfNeeded();
    EXPECT_EQ(grid->contentView()->frame(), c.gridFrame.inset(c.insets));
    ASSERT_EQ(grid->buttons().size(), c.origins.size());
    for (size_t i = 0; i < c.origins.size(); ++i) {
      EXPECT_EQ(grid->buttons()[i]->frame(), Rect(c.origins[i], plat::Size{60, 60})) << "node " << i;
      EXPECT_EQ(grid->buttons()[i]->tag(), int64_t(i));
      EXPECT_FALSE(grid->buttons()[i]->isUserInteractionEnabled());
    }
  }
}

TEST_F(GestureGridTest, NodesGrowToTheirImagesAndAreReplacedWhenTheirNumberChanges) {
  auto grid = std::make_shared<GPGestureLockView>(Rect(0, 0, 300, 300));
  EXPECT_EQ(grid->buttons().size(), 9u);
  EXPECT_EQ(grid->buttonSize(), (plat::Size{60, 60}));
  const auto first = grid->buttons()[0];
  grid->setNumberOfGestureNodes(9);  // unchanged: the same nodes
  EXPECT_EQ(grid->buttons()[0], first);
  grid->setNumberOfGestureNodes(4);
  EXPECT_EQ(grid->buttons().size(), 4u);
  EXPECT_EQ(first->superview(), nullptr);
  auto big = GPGestureLockView::imageWithColor(plat::Color::blueColor(), plat::Size{80, 50});
  grid->setSelectedGestureNodeImage(big);
  EXPECT_EQ(grid->buttonSize(), (plat::Size{80, 60}));
  EXPECT_EQ(grid->buttons()[3]->imageForState(plat::kControlStateSelected), big);
}

// Each row: the touches, then what the delegate hears.
TEST_F(GestureGridTest, ScriptedTracesGiveTheirPatterns) {
  struct Case {
    const char* name;
    std::vector<int> nodes;
    TraceEnd end;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"an L", {0, 3, 6, 7, 8}, TraceEnd::Lifted, {"begin 0", "end 0,3,6,7,8"}},
      {"a node passed twice counts once", {0, 1, 0, 4}, TraceEnd::Lifted, {"begin 0", "end 0,1,4"}},
      {"a skipped node is not filled in", {0, 2, 8}, TraceEnd::Lifted, {"begin 0", "end 0,2,8"}},
      {"a single node", {4}, TraceEnd::Lifted, {"begin 4", "end 4"}},
      {"cancelled", {2, 4, 6}, TraceEnd::Cancelled, {"begin 2", "cancel 2,4,6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->calls.clear();
    trace(c.nodes, c.end);
    EXPECT_EQ(delegate_->calls, c.calls);
    // The trace is over: no node stays selected and no finger is tracked.
    EXPECT_TRUE(grid_->selectedButtons().empty());
    EXPECT_EQ(grid_->trackedLocationInContentView(), GPGestureLockView::kNoLocation);
    for (const auto& button : grid_->buttons()) EXPECT_FALSE(button->isSelected());
  }
}

TEST_F(GestureGridTest, ATraceMayBeginOffTheNodesAndTheFingerIsNotFollowedOutside) {
  // Down between nodes 0 and 1: nothing yet.
  const Point gap{(centreInWindow(0).x + centreInWindow(1).x) / 2, centreInWindow(0).y};
  window().sendTouch(plat::TouchPhase::Began, gap);
  EXPECT_TRUE(delegate_->calls.empty());
  // The first node reached begins the trace.
  window().sendTouch(plat::TouchPhase::Moved, centreInWindow(1));
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"begin 1"}));
  window().sendTouch(plat::TouchPhase::Moved, centreInWindow(2));
  const Point tracked = grid_->trackedLocationInContentView();
  // Outside the grid the finger neither moves the tracked point nor adds nodes.
  window().sendTouch(plat::TouchPhase::Moved, Point{centreInWindow(2).x + 200, centreInWindow(2).y});
  EXPECT_EQ(grid_->trackedLocationInContentView(), tracked);
  EXPECT_EQ(tagsOf(grid_->selectedButtons()), (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(grid_->buttons()[1]->isSelected());
  window().sendTouch(plat::TouchPhase::Moved, centreInWindow(5));
  window().sendTouch(plat::TouchPhase::Ended, centreInWindow(5));
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"begin 1", "end 1,2,5"}));

  // A touch that never reaches a node tells nothing.
  delegate_->calls.clear();
  window().sendTouch(plat::TouchPhase::Began, gap);
  window().sendTouch(plat::TouchPhase::Ended, gap);
  EXPECT_TRUE(delegate_->calls.empty());
}

TEST_F(GestureGridTest, AWrongPatternStaysInTheErrorLookUntilTheResetOrTheNextTrace) {
  delegate_->markWrong = true;
  auto errorImage = GPGestureNodeImage::imageNamed(GPGestureNodeImage::kSelectedError);
  trace({0, 4, 8});
  EXPECT_TRUE(grid_->errorHasOccured());
  // The wrong path stays, its nodes at rest in the error artwork.
  EXPECT_EQ(tagsOf(grid_->selectedButtons()), (std::vector<int64_t>{0, 4, 8}));
  for (int node : {0, 4, 8}) {
    const auto image = grid_->buttons()[node]->imageForState(plat::kControlStateNormal);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pngData(), errorImage->pngData()) << "node " << node;
    EXPECT_FALSE(grid_->buttons()[node]->isSelected());
  }
  EXPECT_NE(grid_->buttons()[1]->imageForState(plat::kControlStateNormal)->pngData(), errorImage->pngData());
  EXPECT_TRUE(grid_->isResetPending());
  // An error colour lasts one drawing.
  EXPECT_EQ(grid_->lineColor(), GPGestureLockView::restingLineColor());

  runFor(1.9);
  EXPECT_TRUE(grid_->errorHasOccured());
  runFor(0.2);
  EXPECT_FALSE(grid_->errorHasOccured());
  EXPECT_FALSE(grid_->isResetPending());
  EXPECT_TRUE(grid_->selectedButtons().empty());
  const auto normal = GPGestureNodeImage::imageNamed(GPGestureNodeImage::kNormal);
  for (const auto& button : grid_->buttons()) {
    EXPECT_EQ(button->imageForState(plat::kControlStateNormal)->pngData(), normal->pngData());
  }

  // The owner drops the look at the next trace: nothing is left to reset.
  trace({2, 4, 6});
  EXPECT_TRUE(grid_->isResetPending());
  grid_->clearButtonImageView();
  EXPECT_FALSE(grid_->errorHasOccured());
  EXPECT_FALSE(grid_->isResetPending());
  EXPECT_EQ(grid_->buttons()[4]->imageForState(plat::kControlStateNormal)->pngData(), normal->pngData());
  EXPECT_EQ(tagsOf(grid_->selectedButtons()), (std::vector<int64_t>{2, 4, 6})) << "left to the next touch";
}

TEST_F(GestureGridTest, DrawsTheGridThePathAndTheErrorLook) {
  const plat::Rgba8 red{252, 45, 84, 255};
  auto untouched = drawBackdrop("grid-untouched");
  EXPECT_TRUE(pixelInGrid(untouched, between(0, 1)).near(plat::Rgba8{16, 32, 56, 255}, 2));

  // Mid-trace: 0 → 1 → 4 and the finger on its way to 8.
  trace({0, 1, 4}, TraceEnd::Held);
  const Point finger = centreInWindow(8);
  window().sendTouch(plat::TouchPhase::Moved, Point{finger.x - 40, finger.y - 40});
  auto tracing = drawBackdrop("grid-tracing");
  for (Point p : {between(0, 1), between(1, 4)}) {
    const plat::Rgba8 drawn = pixelInGrid(tracing, p);
    EXPECT_GT(drawn.blue, drawn.red + 80) << drawn.description();
    EXPECT_GT(drawn.green, drawn.red + 80) << drawn.description();
  }
  EXPECT_FALSE(pixelInGrid(tracing, between(3, 6)).near(pixelInGrid(tracing, between(1, 4)), 40));
  window().sendTouch(plat::TouchPhase::Ended, finger);

  // A wrong pattern: the path and its nodes in red.
  delegate_->markWrong = true;
  trace({0, 3, 6, 7});
  auto wrong = drawBackdrop("grid-error");
  const plat::Rgba8 path = pixelInGrid(wrong, between(3, 6));
  EXPECT_TRUE(path.near(red, 40)) << path.description();
  const plat::Rgba8 node = pixelInGrid(wrong, grid_->contentView()->convertPointToView(
                                                    grid_->buttons()[7]->center(), grid_.get()));
  EXPECT_GT(node.red, node.blue + 80) << node.description();
}

// Points in the content view: the first node whose frame holds the point,
// edges included; none in a gap or outside.
TEST_F(GestureGridTest, FindsTheNodeUnderAPoint) {
  struct Case {
    Point point;
    int node;  // -1: none
  };
  const std::vector<Case> cases = {
      {{30, 30}, 0}, {{0, 0}, 0},      {{125, 125}, 4}, {{220, 220}, 8}, {{95, 190}, 7},
      {{77, 30}, -1}, {{-1, 30}, -1}, {{260, 30}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
    plat::Button* found = grid_->_buttonContainsThePoint(c.point);
    EXPECT_EQ(found, c.node < 0 ? nullptr : grid_->buttons()[size_t(c.node)].get());
  }
}

// A trace and a finger point given by hand are drawn as a traced one is.
TEST_F(GestureGridTest, ATraceSetByHandIsDrawnToTheTrackedPoint) {
  grid_->setSelectedButtons({grid_->buttons()[0], grid_->buttons()[1]});
  grid_->setTrackedLocationInContentView(grid_->buttons()[7]->center());
  auto picture = drawBackdrop("grid-set-by-hand");
  const Point toFinger = between(1, 4);  // on the way to the finger, over node 4
  for (Point p : {between(0, 1), toFinger}) {
    const plat::Rgba8 drawn = pixelInGrid(picture, p);
    EXPECT_GT(drawn.blue, drawn.red + 80) << drawn.description();
    EXPECT_GT(drawn.green, drawn.red + 80) << "in the line colour set: " << drawn.description();
  }
  EXPECT_TRUE(pixelInGrid(picture, between(3, 6)).near(plat::Rgba8{16, 32, 56, 255}, 2));
}

TEST_F(GestureGridTest, APreviewShowsTheNodesItsPatternNames) {
  struct Case {
    const char* passcode;
    std::vector<int64_t> selected;
  };
  const std::vector<Case> cases = {
      {"0,4,8", {0, 4, 8}},
      {"2,12,6", {2, 6}},       // no node 12 on a grid of nine
      {"3,-1,5", {3, 5}},       // nor a negative one
      {"x,7", {0, 7}},          // a component that is not a number reads as 0
      {"", {}},                 // no pattern, no node
  };
  auto preview = std::make_shared<GPGestureLockPreviewView>(Rect(0, 0, 250, 250));
  EXPECT_FALSE(preview->isUserInteractionEnabled());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passcode);
    preview->setPasscode(c.passcode);
    EXPECT_EQ(preview->passcode(), c.passcode);
    EXPECT_EQ(tagsOf(preview->selectedButtons()), c.selected);
    size_t selectedCount = 0;
    for (const auto& button : preview->buttons()) selectedCount += button->isSelected() ? 1 : 0;
    EXPECT_EQ(selectedCount, c.selected.size()) << "the last pattern's nodes are let go";
  }
}

}  // namespace
