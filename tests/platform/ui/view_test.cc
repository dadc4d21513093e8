/*
 * Builds small view trees and checks how ordering, ownership, geometry, hit testing, autoresizing,
 * layout and drawing, run-time classes and observers behave. Tags give the views short identities,
 * so an order of subviews or a hit can be compared as plain numbers. Most checks read a result
 * straight after the call that caused it. Passes that a window runs are different: they are
 * requested first and counted only after runUntilIdle has turned the loop. Two View subclasses do
 * the recording, one noting tree hooks as strings and the other counting its layout and drawing
 * passes.
 */
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/ui/runtime_class.h"
#include "platform/ui/window.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

// The rect is the frame in the superview's coordinates. The default tag 0 also stands for "nothing
// hit" in the hit test table, so views that must be told apart there need a tag other than 0.
std::shared_ptr<View> makeView(double x, double y, double width, double height, int64_t tag = 0) {
  auto view = std::make_shared<View>(Rect(x, y, width, height));
  view->setTag(tag);
  return view;
}

std::vector<int64_t> tagsOf(const View& parent) {
  std::vector<int64_t> tags;
  for (const auto& subview : parent.subviews()) tags.push_back(subview->tag());
  return tags;
}

// The tags of the views whose layers are the parent layer's sublayers, in order.
std::vector<int64_t> layerTagsOf(const View& parent) {
  std::vector<int64_t> tags;
  // owningView is dereferenced without a check, so the helper fits parents whose sublayers all
  // belong to views.
  for (const auto& layer : parent.layer()->sublayers()) tags.push_back(layer->owningView()->tag());
  return tags;
}

// Rotations and conversions go through floating point, so the coordinates are compared within a
// tolerance and not for equality.
void expectNear(Point actual, Point expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// Records the tree hooks it hears.
class HookView : public View {
 public:
  // The event list is borrowed, not owned, and must outlive the view, because later tree changes
  // still write to it.
  explicit HookView(std::vector<std::string>* events) : View(Rect(0, 0, 10, 10)), events_(events) {}
  // A null superview means removal, which gets a name of its own so that the order of joining and
  // leaving can be read from the list.
  void willMoveToSuperview(View* view) override { events_->push_back(view ? "willMoveToSuperview" : "willMoveToNone"); }
  void didMoveToSuperview() override { events_->push_back("didMoveToSuperview"); }
  void willMoveToWindow(Window* window) override { events_->push_back(window ? "willMoveToWindow" : "willLeaveWindow"); }
  // This hook gets no argument and asks window() instead, so the recorded name also proves that
  // the window was already updated when the hook ran.
  void didMoveToWindow() override { events_->push_back(window() ? "didMoveToWindow" : "didLeaveWindow"); }

 private:
  std::vector<std::string>* events_;
};

TEST_F(UiTest, SubviewOrderIsKeptInTheViewsAndTheirLayers) {
  auto parent = makeView(0, 0, 100, 100);
  auto a = makeView(0, 0, 10, 10, 1);
  auto b = makeView(0, 0, 10, 10, 2);
  auto c = makeView(0, 0, 10, 10, 3);
  auto d = makeView(0, 0, 10, 10, 4);
  parent->addSubview(a);
  parent->addSubview(b);
  // The index counts from the back: inserting 3 at index 1 turns 1,2 into 1,3,2.
  parent->insertSubview(c, 1);
  EXPECT_EQ(tagsOf(*parent), (std::vector<int64_t>{1, 3, 2}));
  // Putting 4 directly above 2 gives 1,3,2,4, and bringing 1 to the front then gives 3,2,4,1.
  parent->insertSubviewAbove(d, b.get());
  parent->bringSubviewToFront(a.get());
  EXPECT_EQ(tagsOf(*parent), (std::vector<int64_t>{3, 2, 4, 1}));
  // Sending 4 to the back gives 4,3,2,1. Moving 2 below 3 must first take it out of its old place,
  // which leaves 4,2,3,1 with no duplicate.
  parent->sendSubviewToBack(d.get());
  parent->insertSubviewBelow(b, c.get());  // moves an existing subview
  EXPECT_EQ(tagsOf(*parent), (std::vector<int64_t>{4, 2, 3, 1}));
  parent->addSubview(d);  // re-adding brings it to the front
  EXPECT_EQ(tagsOf(*parent), (std::vector<int64_t>{2, 3, 1, 4}));
  // Views and layers keep separate child lists. Comparing them after a run of moves shows that no
  // operation changed one and left the other behind.
  EXPECT_EQ(layerTagsOf(*parent), tagsOf(*parent));
  c->removeFromSuperview();
  EXPECT_EQ(tagsOf(*parent), (std::vector<int64_t>{2, 1, 4}));
  EXPECT_EQ(layerTagsOf(*parent), tagsOf(*parent));
  EXPECT_EQ(c->superview(), nullptr);
  EXPECT_EQ(c->layer()->superlayer(), nullptr);
  EXPECT_EQ(parent->viewWithTag(4), d.get());
  EXPECT_EQ(parent->viewWithTag(99), nullptr);
}

TEST_F(UiTest, MovingAViewToAnotherParentTakesItOutOfTheFirst) {
  auto first = makeView(0, 0, 100, 100);
  auto second = makeView(0, 0, 100, 100);
  auto child = makeView(0, 0, 10, 10, 7);
  first->addSubview(child);
  // There is no explicit removal from the first parent: addSubview has to detach the child itself,
  // in both the view and the layer tree.
  second->addSubview(child);
  EXPECT_TRUE(first->subviews().empty());
  EXPECT_TRUE(first->layer()->sublayers().empty());
  EXPECT_EQ(child->superview(), second.get());
  EXPECT_EQ(child->layer()->superlayer(), second->layer().get());
}

TEST_F(UiTest, AViewCannotContainItself) {
  auto parent = makeView(0, 0, 100, 100);
  auto child = makeView(0, 0, 10, 10);
  parent->addSubview(child);
  LogCapture log;
  // The parent already holds the child, so accepting this would close a cycle. It is refused with
  // the same message as adding a view to itself, hence the count of two.
  child->addSubview(parent);
  parent->addSubview(parent);
  EXPECT_EQ(log.count("Can't add self as subview"), 2u);
  EXPECT_EQ(parent->superview(), nullptr);
  EXPECT_TRUE(child->subviews().empty());
}

TEST_F(UiTest, TreeHooksAnnounceSuperviewAndWindowChanges) {
  auto window = std::make_shared<Window>();
  auto container = makeView(0, 0, 50, 50);
  std::vector<std::string> events;
  auto view = std::make_shared<HookView>(&events);
  // The container is in no window yet, so the superview hooks come without window hooks.
  container->addSubview(view);
  EXPECT_EQ(events, (std::vector<std::string>{"willMoveToSuperview", "didMoveToSuperview"}));
  events.clear();
  // The hooked view is a grandchild here. Its superview stays the same, so it hears about the
  // window alone.
  window->addSubview(container);  // the subtree joins a window
  EXPECT_EQ(events, (std::vector<std::string>{"willMoveToWindow", "didMoveToWindow"}));
  EXPECT_EQ(view->window(), window.get());
  events.clear();
  view->removeFromSuperview();
  // The window hooks nest inside the superview hooks on removal: the view learns that it leaves
  // its superview, then loses its window, and didMoveToSuperview closes the sequence.
  EXPECT_EQ(events, (std::vector<std::string>{"willMoveToNone", "willLeaveWindow", "didLeaveWindow",
                                              "didMoveToSuperview"}));
  EXPECT_EQ(view->window(), nullptr);
}

TEST_F(UiTest, FrameBoundsCentreAndTransformAgree) {
  auto view = makeView(10, 20, 100, 50);
  // The centre is the origin plus half the size: 10 + 50 = 60 and 20 + 25 = 45.
  EXPECT_EQ(view->center(), (Point{60, 45}));
  EXPECT_EQ(view->bounds(), Rect(0, 0, 100, 50));
  view->setCenter(Point{0, 0});
  EXPECT_EQ(view->frame(), Rect(-50, -25, 100, 50));
  view->setBounds(Rect(5, 5, 20, 10));  // the centre stays
  // A 20 by 10 size around the centre (0, 0) starts at (-10, -5). The bounds origin (5, 5) moves
  // the content and not the frame.
  EXPECT_EQ(view->frame(), Rect(-10, -5, 20, 10));
  view->setTransform(AffineTransform::makeScale(2, 3));
  // The frame is the box around the transformed bounds: 20 * 2 = 40 wide and 10 * 3 = 30 high,
  // still centred on (0, 0). The bounds themselves stay unscaled.
  EXPECT_EQ(view->frame(), Rect(-20, -15, 40, 30));
  EXPECT_EQ(view->bounds(), Rect(5, 5, 20, 10));
  view->setTransform(AffineTransform::makeRotation(std::numbers::pi / 2));
  // The rotation replaces the scale and does not add to it, so a quarter turn of 20 by 10 gives 10
  // by 20.
  const Rect turned = view->frame();
  EXPECT_NEAR(turned.width(), 10, 1e-9);
  EXPECT_NEAR(turned.height(), 20, 1e-9);
  view->setFrame(Rect(NAN, 0, 1, 1));  // ignored
  EXPECT_NEAR(view->frame().width(), 10, 1e-9);
}

TEST_F(UiTest, PointsConvertThroughTransformsAndBoundsOrigins) {
  auto root = makeView(0, 0, 300, 300);
  auto scaled = makeView(100, 100, 100, 100);
  // Scaling works around the centre (150, 150), so the width of 100 grows by 50 on both sides.
  scaled->setTransform(AffineTransform::makeScale(2, 2));  // covers 50..250
  auto scrolled = makeView(10, 10, 40, 40);
  scrolled->setBounds(Rect(5, 0, 40, 40));  // content shifted left by 5
  root->addSubview(scaled);
  scaled->addSubview(scrolled);
  // With a bounds origin of (5, 0), the point (5, 0) is the top left corner, which sits at (10,
  // 10) in the scaled view. Doubled from that view's edge at 50, it lands at 50 + 2 * 10 = 70.
  expectNear(scrolled->convertPointToView(Point{5, 0}, root.get()), Point{70, 70});
  expectNear(root->convertPointToView(Point{70, 70}, scrolled.get()), Point{5, 0});
  expectNear(scrolled->convertPointFromView(Point{70, 70}, root.get()), Point{5, 0});
  const Rect inRoot = scrolled->convertRectToView(Rect(5, 0, 40, 40), root.get());
  EXPECT_NEAR(inRoot.minX(), 70, 1e-9);
  EXPECT_NEAR(inRoot.width(), 80, 1e-9);
  // Views of different trees meet in the space their roots are placed in.
  auto other = makeView(1000, 0, 10, 10);
  expectNear(other->convertPointToView(Point{0, 0}, root.get()), Point{1000, 0});
}

TEST_F(UiTest, HitTestingFindsTheFrontmostInteractiveView) {
  auto root = makeView(0, 0, 200, 200, 1);
  auto back = makeView(0, 0, 100, 100, 2);
  auto front = makeView(50, 50, 100, 100, 3);
  auto turned = makeView(150, 0, 40, 20, 4);
  // The two points in the table for this view are chosen to tell the turned shape from the
  // unturned frame. (175, 25) lies below the old frame but inside the turned one, and (155, 5) is
  // the reverse.
  turned->setTransform(AffineTransform::makeRotation(std::numbers::pi / 2));  // now 20 wide, 40 tall at (160, -10)
  auto nested = makeView(10, 10, 10, 10, 5);
  root->addSubview(back);
  root->addSubview(front);
  root->addSubview(turned);
  front->addSubview(nested);
  struct Case {
    const char* name;
    Point point;
    int64_t tag;  // 0: nothing
  };
  const Case cases[] = {
      {"front covers back", {80, 80}, 3},
      {"back where front is not", {10, 10}, 2},
      {"nested in front", {65, 65}, 5},
      {"root alone", {190, 190}, 1},
      {"outside everything", {250, 10}, 0},
      {"inside the turned view", {175, 25}, 4},
      {"beside the turned view", {155, 5}, 1},
  };
  for (const Case& c : cases) {
    // A miss returns null, which is mapped to tag 0 before the comparison.
    View* hit = root->hitTest(c.point);
    EXPECT_EQ(hit ? hit->tag() : 0, c.tag) << c.name;
  }
  front->setHidden(true);
  EXPECT_EQ(root->hitTest(Point{60, 60})->tag(), 2);
  EXPECT_EQ(root->hitTest(Point{65, 65})->tag(), 2);  // its subviews go with it
  front->setHidden(false);
  // The alpha is not quite zero, yet a view this faint is passed over like a hidden one, together
  // with its subviews.
  front->setAlpha(0.005);
  EXPECT_EQ(root->hitTest(Point{65, 65})->tag(), 2);
  front->setAlpha(1);
  front->setUserInteractionEnabled(false);  // its subtree goes with it
  EXPECT_EQ(root->hitTest(Point{65, 65})->tag(), 2);
  front->setUserInteractionEnabled(true);
  // A subview sticking out of its superview is not hit outside it.
  auto overhang = makeView(90, 90, 50, 50, 6);
  back->addSubview(overhang);
  // The point also lies in the new subview of the back view, but the front view covers the back
  // one and wins over its whole subtree.
  EXPECT_EQ(root->hitTest(Point{95, 95})->tag(), 3);
  EXPECT_EQ(root->hitTest(Point{160, 160})->tag(), 1);
}

// The parent grows by 100 in width and 50 in height, and the mask says which parts of a child take
// up that change. A flexible size goes from 20 by 20 to 120 by 70, while flexible left and top
// margins move the origin from (10, 10) to (110, 60).
TEST_F(UiTest, AutoresizingFollowsTheSuperviewsSize) {
  auto parent = makeView(0, 0, 100, 100);
  struct Case {
    const char* name;
    AutoresizingMask mask;
    Rect expected;
  };
  const Case cases[] = {
      {"fixed", kAutoresizingNone, Rect(10, 10, 20, 20)},
      {"flexible size", kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight, Rect(10, 10, 120, 70)},
      {"pinned right and bottom", kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleTopMargin,
       Rect(110, 60, 20, 20)},
      // Margins share the change in proportion: 10 and 70.
      {"centred horizontally", kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin,
       Rect(22.5, 10, 20, 20)},
  };
  std::vector<std::shared_ptr<View>> children;
  for (const Case& c : cases) {
    auto child = makeView(10, 10, 20, 20);
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    // Children are stored in table order, because the checks below pair them with their cases by
    // index.
    children.push_back(child);
  }
  parent->setFrame(Rect(0, 0, 200, 150));
  for (size_t i = 0; i < children.size(); ++i) {
    const Rect frame = children[i]->frame();
    EXPECT_NEAR(frame.minX(), cases[i].expected.minX(), 1e-9) << cases[i].name;
    EXPECT_NEAR(frame.minY(), cases[i].expected.minY(), 1e-9) << cases[i].name;
    EXPECT_NEAR(frame.width(), cases[i].expected.width(), 1e-9) << cases[i].name;
    EXPECT_NEAR(frame.height(), cases[i].expected.height(), 1e-9) << cases[i].name;
  }
  // With autoresizing off, shrinking the parent leaves the flexible child at the width of 120 it
  // had reached.
  parent->setAutoresizesSubviews(false);
  parent->setFrame(Rect(0, 0, 100, 100));
  EXPECT_NEAR(children[1]->frame().width(), 120, 1e-9);
}

// Counts its passes and places a child in its layout.
class LayoutView : public View {
 public:
  // The child starts without a frame of its own and gets one in the first layout pass, so its
  // frame shows whether that pass ran.
  LayoutView() : View(Rect(0, 0, 100, 100)), child(std::make_shared<View>()) { addSubview(child); }
  void layoutSubviews() override {
    ++layouts;
    // The inset takes 10 from all four sides: bounds of 100 by 100 give a child of 80 by 80 at
    // (10, 10).
    child->setFrame(bounds().insetBy(10, 10));
  }
  void drawRect(GraphicsContext& context, const Rect&) override {
    ++draws;
    context.setFillColor(Color::redColor());
    context.fillRect(bounds());
  }
  std::shared_ptr<View> child;
  int layouts = 0;
  int draws = 0;
};

TEST_F(UiTest, WindowRunsLayoutAndDrawingPassesOnTheMainLoop) {
  auto window = std::make_shared<Window>();
  // The window is shown before the view is added, since a hidden window does not draw.
  window->makeKeyAndVisible();
  auto view = std::make_shared<LayoutView>();
  window->addSubview(view);
  EXPECT_EQ(view->layouts, 0);  // not before the loop turns
  runUntilIdle();
  EXPECT_EQ(view->layouts, 1);
  EXPECT_EQ(view->draws, 1);
  EXPECT_EQ(view->child->frame(), Rect(10, 10, 80, 80));

  // Several requests in one turn make one pass.
  view->setNeedsLayout();
  view->setNeedsLayout();
  view->setNeedsDisplay();
  view->setNeedsDisplay();
  runUntilIdle();
  EXPECT_EQ(view->layouts, 2);
  EXPECT_EQ(view->draws, 2);

  // A new size lays out again; the drawing is kept (and stretched) until asked for.
  view->setFrame(Rect(0, 0, 50, 60));
  runUntilIdle();
  EXPECT_EQ(view->layouts, 3);
  EXPECT_EQ(view->draws, 2);
  EXPECT_EQ(view->child->frame(), Rect(10, 10, 30, 40));
  // A move is not a new size.
  view->setCenter(Point{200, 200});
  runUntilIdle();
  EXPECT_EQ(view->layouts, 3);

  // layoutIfNeeded lays out at once, and only when needed.
  view->setNeedsLayout();
  // No loop turn is needed here. The call clears the request as well, which is why the next one
  // changes nothing.
  view->layoutIfNeeded();
  EXPECT_EQ(view->layouts, 4);
  view->layoutIfNeeded();
  EXPECT_EQ(view->layouts, 4);

  // A hidden window draws nothing until it shows.
  window->setHidden(true);
  // The request outlives the time spent hidden: showing the window again draws the view once
  // without a new request.
  view->setNeedsDisplay();
  runUntilIdle();
  EXPECT_EQ(view->draws, 2);
  window->setHidden(false);
  runUntilIdle();
  EXPECT_EQ(view->draws, 3);
}

TEST_F(UiTest, ViewsOutsideAWindowAreLaidOutWhenAsked) {
  auto view = std::make_shared<LayoutView>();
  runUntilIdle();
  EXPECT_EQ(view->layouts, 0);
  // A new view starts out needing layout, but no window pass reaches it, so the request waits for
  // this call.
  view->layoutIfNeeded();
  EXPECT_EQ(view->layouts, 1);
}

// The object runtime's classes: a view is "UIView" until moved; a class made
// at run time answers its own methods and otherwise its superclass's; a name
// is taken once.
TEST_F(UiTest, ViewClassesMadeAtRunTimeOverrideMethodsAndLiveViewsMoveToThem) {
  auto view = makeView(0, 0, 10, 10);
  EXPECT_EQ(view->className(), "UIView");
  EXPECT_EQ(view->inputAccessoryView(), nullptr);

  auto bar = makeView(0, 0, 320, 44, 7);
  // Class names are looked up process-wide, so the test uses names of its own. The class of the
  // plain view serves as the superclass.
  RuntimeClass& barred = RuntimeClass::builtIn("HBTestBarredView", &view->runtimeClass());
  // The lambda holds a shared pointer to the bar, which keeps the bar alive as long as the class
  // keeps the method.
  barred.addMethod("inputAccessoryView", [bar](const View&) { return bar; });
  RuntimeClass* bare = RuntimeClass::allocateClassPair(barred, "HBTestBareView");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(RuntimeClass::lookUp("HBTestBareView"), nullptr) << "not usable before it is registered";
  // Returning null is still an override: the view must answer null here and not fall back to the
  // superclass's bar. The refused second method leaves this one in place, as the null answer at
  // the end confirms.
  EXPECT_TRUE(bare->addMethod("inputAccessoryView", [](const View&) { return std::shared_ptr<View>(); }));
  EXPECT_FALSE(bare->addMethod("inputAccessoryView", [bar](const View&) { return bar; })) << "one implementation";
  bare->registerClassPair();
  EXPECT_EQ(RuntimeClass::lookUp("HBTestBareView"), bare);
  EXPECT_EQ(RuntimeClass::allocateClassPair(barred, "HBTestBareView"), nullptr) << "the name is taken";

  // The class is changed on a live view, and its methods answer from the new class at once.
  view->setRuntimeClass(barred);
  EXPECT_EQ(view->className(), "HBTestBarredView");
  EXPECT_EQ(view->inputAccessoryView(), bar);
  view->setRuntimeClass(*bare);
  EXPECT_EQ(view->className(), "HBTestBareView");
  EXPECT_EQ(view->inputAccessoryView(), nullptr);
  EXPECT_EQ(bare->superclass(), &barred);
}

TEST_F(UiTest, GeometryObserversHearFrameAndBoundsChangesUntilRemoved) {
  auto view = makeView(0, 0, 100, 100);
  std::vector<std::string> heard;
  const uint64_t id = view->addGeometryObserver([&heard](const char* keyPath) { heard.push_back(keyPath); });
  view->setFrame(Rect(0, 0, 200, 100));
  view->setBounds(Rect(0, 10, 200, 100));
  view->setAlpha(0.5);
  // The resize changes the bounds too, but is reported just as "frame", under the property that
  // was set. The alpha change is not geometry and adds nothing.
  EXPECT_EQ(heard, (std::vector<std::string>{"frame", "bounds"}));
  view->removeGeometryObserver(id);
  view->setFrame(Rect(0, 0, 50, 50));
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
}  // namespace plat
