/*
 * Drives view controllers through windows, presentations, rotation, containment and a navigation
 * stack, and compares the exact order of their callbacks. Recording controllers append lines to
 * one log shared by the fixture, so the order between two controllers is visible, not just the
 * order within one. Tests clear the log after setup to compare only the step at hand. Animated
 * transitions finish on the fixture's virtual clock: the will-callbacks come inside the call, the
 * did-callbacks and completions only once the test runs time forward.
 */
#include "platform/ui/view_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_device.h"
#include "platform/ui/window.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;
using Log = std::vector<std::string>;

// Writes its load and appearance callbacks, prefixed with its name.
class RecordingController : public ViewController {
 public:
  // The log is a borrowed pointer and has to outlive the controller.
  RecordingController(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
  void loadView() override {
    // Written before the base call, so this line stands ahead of anything that call leads to.
    log_->push_back(name_ + " loadView");
    ViewController::loadView();
  }
  void viewDidLoad() override { log_->push_back(name_ + " viewDidLoad"); }
  void viewWillAppear(bool animated) override { note("willAppear", animated); }
  void viewDidAppear(bool animated) override { note("didAppear", animated); }
  void viewWillDisappear(bool animated) override { note("willDisappear", animated); }
  void viewDidDisappear(bool animated) override { note("didDisappear", animated); }
  void didReceiveMemoryWarning() override { log_->push_back(name_ + " memoryWarning"); }
  void willRotateToInterfaceOrientation(InterfaceOrientation to, double) override {
    // The orientation is logged as its enum number, so expected lines read "willRotate 3". The
    // duration is not recorded.
    log_->push_back(name_ + " willRotate " + std::to_string(int(to)));
  }
  void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
    log_->push_back(name_ + " didRotate " + std::to_string(int(from)));
  }
  bool shouldAutorotate() override { return autorotates; }
  InterfaceOrientationMask supportedInterfaceOrientations() override { return mask; }

  // Public so that a test can change the controller's answers between two turns of the device.
  bool autorotates = true;
  InterfaceOrientationMask mask = kInterfaceOrientationMaskAll;

 private:
  // The suffix appears only for animated changes, so comparing whole lines also checks the flag
  // that was passed.
  void note(const char* what, bool animated) { log_->push_back(name_ + " " + what + (animated ? " animated" : "")); }
  std::string name_;
  Log* log_;
};

class ControllerTest : public UiTest {
 protected:
  std::shared_ptr<RecordingController> make(const std::string& name) {
    return std::make_shared<RecordingController>(name, &log_);
  }
  // A visible key window with `root` as its root; the log starts empty.
  std::shared_ptr<Window> show(const std::shared_ptr<ViewController>& root) {
    auto window = std::make_shared<Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Setting the root and showing the window have already logged load and appearance lines, which
    // would otherwise lead every later comparison.
    log_.clear();
    return window;
  }

  Log log_;
};

TEST_F(ControllerTest, ViewLoadsOnceWhenFirstAskedFor) {
  auto controller = make("A");
  EXPECT_FALSE(controller->isViewLoaded());
  const View* view = controller->view().get();
  // A second request must neither load again nor repeat viewDidLoad; the log below would show it.
  controller->view();
  EXPECT_EQ(log_, (Log{"A loadView", "A viewDidLoad"}));
  // With no window to fit, the new view takes the size of the main screen.
  EXPECT_EQ(view->bounds().size, Screen::mainScreen().bounds().size);
  // This link lets an event the view does not handle go on to its controller.
  EXPECT_EQ(view->nextResponder(), controller.get());
}

TEST_F(ControllerTest, RootAppearsWithItsWindowAndWhenReplaced) {
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  auto a = make("A");
  window->setRootViewController(a);  // hidden window: nothing appears yet
  // Becoming the root is enough to load the view and put it in the window; appearing waits until
  // the window is shown.
  EXPECT_EQ(log_, (Log{"A loadView", "A viewDidLoad"}));
  EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 480));
  EXPECT_EQ(a->view()->superview(), window.get());
  log_.clear();
  window->makeKeyAndVisible();
  EXPECT_EQ(log_, (Log{"A willAppear", "A didAppear"}));
  EXPECT_TRUE(a->isVisible());
  log_.clear();
  auto b = make("B");
  window->setRootViewController(b);
  // The old root is completely gone before the new one's view is even loaded, so the two never
  // overlap in the log.
  EXPECT_EQ(log_, (Log{"A willDisappear", "A didDisappear", "B loadView", "B viewDidLoad", "B willAppear",
                       "B didAppear"}));
  EXPECT_EQ(a->view()->superview(), nullptr);
  log_.clear();
  window->setHidden(true);
  // Hiding the window sends the disappearance pair although B remains its root.
  EXPECT_EQ(log_, (Log{"B willDisappear", "B didDisappear"}));
}

TEST_F(ControllerTest, AnimatedPresentationFinishesAfterTheTransitionOnTheLoopClock) {
  auto a = make("A");
  auto window = show(a);
  auto b = make("B");
  // Starts at a value the clock cannot give, so a completion that never ran fails the time check
  // below.
  double presentedAt = -1;
  a->presentViewController(b, true, [&] {
    log_.push_back("presented");
    presentedAt = elapsed();
  });
  // All of this is logged before the call returns. B's view is loaded first, then the presenter is
  // told it will leave, then B that it will appear. The did-callbacks wait for the clock.
  EXPECT_EQ(log_, (Log{"B loadView", "B viewDidLoad", "A willDisappear animated", "B willAppear animated"}));
  EXPECT_EQ(a->presentedViewController(), b);
  EXPECT_EQ(b->presentingViewController(), a.get());
  EXPECT_TRUE(b->isBeingPresented());
  log_.clear();
  // Half a duration must finish nothing. The next run brings the total to one and a half
  // durations, safely past the end.
  runFor(AnimationRecorder::kTransitionDuration / 2);
  EXPECT_TRUE(log_.empty());
  runFor(AnimationRecorder::kTransitionDuration);
  EXPECT_EQ(log_, (Log{"A didDisappear animated", "B didAppear animated", "presented"}));
  // The time was read inside the completion, so it is one duration, when the transition ended, and
  // not the one and a half that the test has run.
  EXPECT_NEAR(presentedAt, AnimationRecorder::kTransitionDuration, 1e-9);
  EXPECT_FALSE(b->isBeingPresented());
  // The covered screen leaves the window; the presented one fills it.
  EXPECT_EQ(a->view()->window(), nullptr);
  EXPECT_EQ(b->view()->superview(), window.get());
  EXPECT_EQ(b->view()->frame(), window->bounds());
  EXPECT_EQ(window->topViewController(), b.get());
  EXPECT_EQ(AnimationRecorder::shared().last()->kind, "present");

  log_.clear();
  // B presents nothing itself, so asking B to dismiss takes B away.
  b->dismissViewController(true, [&] { log_.push_back("dismissed"); });
  EXPECT_EQ(log_, (Log{"B willDisappear animated", "A willAppear animated"}));
  EXPECT_EQ(a->view()->superview(), window.get());  // back below the one leaving
  runFor(1);
  // The first two lines are still there from the call; the rest came with the clock. The
  // completion runs last, after both did-callbacks.
  EXPECT_EQ(log_, (Log{"B willDisappear animated", "A willAppear animated", "B didDisappear animated",
                       "A didAppear animated", "dismissed"}));
  // Both ends of the link are cleared, so either controller can take part in a new presentation.
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(b->presentingViewController(), nullptr);
  EXPECT_EQ(b->view()->superview(), nullptr);
}

TEST_F(ControllerTest, UnanimatedPresentationHappensAtOnce) {
  auto a = make("A");
  auto window = show(a);
  auto b = make("B");
  // Loads the view early, so that clearing the log removes the load lines and leaves only
  // appearance callbacks to compare.
  b->view();
  log_.clear();
  a->presentViewController(b, false, [&] { log_.push_back("presented"); });
  // Same order as the animated case: both will-callbacks, both did-callbacks, then the completion,
  // here before the call returns.
  EXPECT_EQ(log_, (Log{"A willDisappear", "B willAppear", "A didDisappear", "B didAppear", "presented"}));
  log_.clear();
  a->dismissViewController(false);  // the presenter may dismiss too
  EXPECT_EQ(log_, (Log{"B willDisappear", "A willAppear", "B didDisappear", "A didAppear"}));
  // The loop never had to run, so no virtual time has passed.
  EXPECT_EQ(elapsed(), 0);
}

TEST_F(ControllerTest, OverFullScreenKeepsThePresenterOnScreen) {
  auto a = make("A");
  auto window = show(a);
  auto overlay = make("O");
  // Has to be in place before presenting, since the style decides whether the presenter's view
  // leaves the window.
  overlay->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
  overlay->view();
  log_.clear();
  a->presentViewController(overlay, false);
  // No lines from A: it stays visible, so it gets no disappearance callbacks.
  EXPECT_EQ(log_, (Log{"O willAppear", "O didAppear"}));
  EXPECT_EQ(a->view()->window(), window.get());
  EXPECT_TRUE(a->isVisible());
}

TEST_F(ControllerTest, PresentationsThatCannotHappenAreRefusedAndLogged) {
  auto a = make("A");
  auto window = show(a);
  auto b = make("B");
  auto c = make("C");
  // Makes A a presenter, which is the reason the next request on A is refused.
  a->presentViewController(b, false);
  LogCapture capture;
  bool completed = false;
  a->presentViewController(c, false, [&] { completed = true; });
  EXPECT_TRUE(capture.contains("which is already presenting"));
  auto offscreen = make("Off");
  // This controller was never put in a window, so it has nothing to present over.
  offscreen->presentViewController(c, false, [&] { completed = true; });
  EXPECT_TRUE(capture.contains("whose view is not in the window hierarchy!"));
  // A refused presentation drops its completion; callers cannot count on it being run. A dismissal
  // with nothing to dismiss differs, as shown below.
  EXPECT_FALSE(completed);
  // Neither refusal leaves C half linked to a presenter.
  EXPECT_EQ(c->presentingViewController(), nullptr);
  // Nothing to dismiss: the completion still runs.
  bool dismissed = false;
  c->dismissViewController(false, [&] { dismissed = true; });
  EXPECT_TRUE(dismissed);
}

TEST_F(ControllerTest, ADismissalAskedForDuringThePresentationWaitsForIt) {
  auto a = make("A");
  auto window = show(a);
  auto b = make("B");
  b->view();
  log_.clear();
  a->presentViewController(b, true, [&] { log_.push_back("presented"); });
  // Asked for while B is still on its way in. The request is kept, not dropped or run at once.
  a->dismissViewController(true, [&] { log_.push_back("dismissed"); });
  // Two transitions run one after the other, so the time needed is twice the duration; the extra
  // 0.1 keeps the end of the second one off the edge.
  runFor(2 * AnimationRecorder::kTransitionDuration + 0.1);
  // The dismissal's first line comes only after "presented", so the two transitions do not
  // interleave.
  EXPECT_EQ(log_, (Log{"A willDisappear animated", "B willAppear animated", "A didDisappear animated",
                       "B didAppear animated", "presented", "B willDisappear animated", "A willAppear animated",
                       "B didDisappear animated", "A didAppear animated", "dismissed"}));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(a->view()->window(), window.get());
}

TEST_F(ControllerTest, DismissingTheBottomOfAChainDismissesItAll) {
  auto a = make("A");
  auto window = show(a);
  auto b = make("B");
  auto c = make("C");
  a->presentViewController(b, false);
  // Builds the chain A, B, C, with C on top and the other two covered.
  b->presentViewController(c, false);
  EXPECT_EQ(window->topViewController(), c.get());
  log_.clear();
  a->dismissViewController(false);
  // One dismissal removes both B and C, but only C, which was visible, and A, which comes back,
  // get callbacks. B was already covered and had its disappearance when C arrived.
  EXPECT_EQ(log_, (Log{"C willDisappear", "A willAppear", "C didDisappear", "A didAppear"}));
  EXPECT_EQ(b->presentingViewController(), nullptr);
  EXPECT_EQ(b->presentedViewController(), nullptr);
  EXPECT_EQ(c->presentingViewController(), nullptr);
  // A's view is the only one left in the window, so neither dismissed view lingers.
  EXPECT_EQ(window->subviews().size(), 1u);
  EXPECT_EQ(window->subviews().front(), a->view());
  // B can be shown again: it is not stuck in a half-visible state.
  log_.clear();
  a->presentViewController(b, false);
  // B's view is already loaded, so only the usual four appearance lines come.
  EXPECT_EQ(log_, (Log{"A willDisappear", "B willAppear", "A didDisappear", "B didAppear"}));
}

TEST_F(ControllerTest, MemoryWarningsReachEveryLiveController) {
  auto a = make("A");
  auto b = make("B");
  // Neither controller has a loaded view or a window; being alive is enough to be told.
  Application::sharedApplication().simulateMemoryWarning();
  EXPECT_EQ(log_, (Log{"A memoryWarning", "B memoryWarning"}));
  // Drops the last owner, so B is destroyed and must also be out of the set that gets warnings.
  b.reset();
  log_.clear();
  Application::sharedApplication().simulateMemoryWarning();
  EXPECT_EQ(log_, (Log{"A memoryWarning"}));
}

TEST_F(ControllerTest, RotationQuestionsHavePlatformDefaults) {
  ViewController plainOnStack;  // answers need no shared ownership
  EXPECT_TRUE(plainOnStack.shouldAutorotate());
  EXPECT_EQ(plainOnStack.supportedInterfaceOrientations(), kInterfaceOrientationMaskAllButUpsideDown);
  struct Case {
    InterfaceOrientation orientation;
    bool allowed;
  };
  // This question is answered separately from the mask: the default mask above includes both
  // landscapes, yet only portrait is allowed here.
  for (const Case& c : {Case{InterfaceOrientation::Portrait, true}, Case{InterfaceOrientation::PortraitUpsideDown, false},
                        Case{InterfaceOrientation::LandscapeLeft, false},
                        Case{InterfaceOrientation::LandscapeRight, false}}) {
    EXPECT_EQ(plainOnStack.shouldAutorotateToInterfaceOrientation(c.orientation), c.allowed) << int(c.orientation);
  }
  EXPECT_EQ(plainOnStack.preferredInterfaceOrientationForPresentation(), InterfaceOrientation::Portrait);
  // The same object now gives another answer, so the mask depends on the idiom at the time of the
  // call.
  UIDevice::currentDevice().setUserInterfaceIdiom(InterfaceIdiom::Pad);
  EXPECT_EQ(plainOnStack.supportedInterfaceOrientations(), kInterfaceOrientationMaskAll);

  struct LandscapeOnly : ViewController {
    InterfaceOrientationMask supportedInterfaceOrientations() override { return kInterfaceOrientationMaskLandscape; }
  } landscape;
  // The interface is still portrait, which the mask excludes, so a landscape orientation has to be
  // chosen.
  EXPECT_EQ(landscape.preferredInterfaceOrientationForPresentation(), InterfaceOrientation::LandscapeLeft);
  Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
  // Now the status bar is in an orientation the mask allows, and that one is preferred over the
  // earlier choice.
  EXPECT_EQ(landscape.preferredInterfaceOrientationForPresentation(), InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(landscape.interfaceOrientation(), InterfaceOrientation::LandscapeRight);
}

TEST_F(ControllerTest, TurningTheDeviceAsksTheTopControllerBeforeRotating) {
  auto a = make("A");
  auto window = show(a);
  UIDevice& device = UIDevice::currentDevice();
  Application& app = Application::sharedApplication();

  // A refusal here is final: the mask still allows everything, but the device turn below changes
  // nothing.
  a->autorotates = false;
  device.setOrientation(DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::Portrait);

  a->autorotates = true;
  a->mask = kInterfaceOrientationMaskPortrait;
  // The device is still in landscape from the refused turn. This asks again without a new turn,
  // and now the portrait-only mask is what stops it.
  ViewController::attemptRotationToDeviceOrientation();
  EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::Portrait);

  // The application's own mask (all but upside down on a phone) applies too.
  a->mask = kInterfaceOrientationMaskAll;
  device.setOrientation(DeviceOrientation::PortraitUpsideDown);
  // The controller's mask would accept upside down, so this refusal comes from the application's
  // mask. Both have to allow an orientation.
  EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::Portrait);
  // Three refused turns have logged nothing: the rotation callbacks come only when a rotation
  // really happens.
  EXPECT_TRUE(log_.empty());

  // Device landscape left is interface landscape right (3).
  device.setOrientation(DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeRight);
  // The first number is the new orientation, the second the old one: from portrait, 1, to
  // landscape right, 3.
  EXPECT_EQ(log_, (Log{"A willRotate 3", "A didRotate 1"}));
  // Width and height swap, from 320 by 568 to 568 by 320, and the root view follows.
  EXPECT_EQ(window->bounds().size, (Size{568, 320}));
  EXPECT_EQ(a->view()->frame(), Rect(0, 0, 568, 320));
  // Face up leaves the interface as it is.
  log_.clear();
  device.setOrientation(DeviceOrientation::FaceUp);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeRight);
}

TEST_F(ControllerTest, ChildrenWhoseViewsAreShownAppearWithTheirParent) {
  auto parent = make("P");
  auto shown = make("S");
  auto offscreen = make("O");
  // Order of adding a child: link the controller, add its view, then tell it that the move is
  // done.
  parent->addChildViewController(shown);
  parent->view()->addSubview(shown->view());
  shown->didMoveToParentViewController(parent.get());
  // Linked as a child, but its view is never asked for or added.
  parent->addChildViewController(offscreen);
  EXPECT_EQ(shown->parentViewController(), parent.get());
  EXPECT_EQ(parent->childViewControllers().size(), 2u);
  log_.clear();
  auto window = std::make_shared<Window>();
  window->setRootViewController(parent);
  window->makeKeyAndVisible();
  // Parent before child in both phases. The other child logs nothing, not even a load, because
  // belonging to the parent does not make it visible.
  EXPECT_EQ(log_, (Log{"P willAppear", "S willAppear", "P didAppear", "S didAppear"}));
  offscreen->removeFromParentViewController();
  EXPECT_EQ(offscreen->parentViewController(), nullptr);
  EXPECT_EQ(parent->childViewControllers().size(), 1u);
}

TEST_F(ControllerTest, NavigationControllerPushesAndPopsWithItsBar) {
  auto root = make("R");
  root->setTitle("Scan");
  auto navigation = std::make_shared<NavigationController>(root);
  auto window = show(navigation);
  EXPECT_EQ(root->navigationController(), navigation.get());
  EXPECT_TRUE(root->isVisible());
  NavigationBar& bar = navigation->navigationBar();
  EXPECT_EQ(bar.titleLabel().text(), "Scan");
  EXPECT_TRUE(bar.backButton().isHidden());
  // The window is 568 high, so 64 taken from the top leaves 504 for the root.
  EXPECT_EQ(root->view()->frame(), Rect(0, 64, 320, 504));  // below the status bar and the bar

  auto entry = make("E");
  entry->setTitle("Card");
  entry->view();
  log_.clear();
  navigation->pushViewController(entry, true);
  // The stack changes at once, while the transition has only sent its will-callbacks.
  EXPECT_EQ(navigation->topViewController(), entry.get());
  EXPECT_EQ(log_, (Log{"R willDisappear animated", "E willAppear animated"}));
  runFor(1);
  EXPECT_EQ(log_, (Log{"R willDisappear animated", "E willAppear animated", "R didDisappear animated",
                       "E didAppear animated"}));
  EXPECT_EQ(bar.titleLabel().text(), "Card");
  EXPECT_FALSE(bar.backButton().isHidden());
  // The back button is named after the controller it leads to, not the one on show.
  EXPECT_EQ(bar.backButton().currentTitle(), "Scan");
  EXPECT_EQ(root->view()->superview(), nullptr);
  // Pushing a controller that is on the stack is ignored, so the count stays at two rather than
  // listing it twice.
  navigation->pushViewController(entry, false);  // already there
  EXPECT_EQ(navigation->viewControllers().size(), 2u);

  // A bar button of the item replaces the back button; the item's title wins.
  auto done = std::make_shared<Button>(Rect(), ButtonType::System);
  done->setTitle("Done", kControlStateNormal);
  entry->navigationItem().setLeftBarButtonItem(done);
  entry->navigationItem().setTitle("Confirm");
  // The item was changed while its controller was on show, and the bar follows without another
  // push.
  EXPECT_EQ(bar.titleLabel().text(), "Confirm");
  EXPECT_TRUE(bar.backButton().isHidden());
  EXPECT_EQ(done->superview(), &bar);
  // Takes the custom button off again, before the back button is used below.
  entry->navigationItem().setLeftBarButtonItem(nullptr);

  // Tapping back pops.
  log_.clear();
  // Sends the control event directly, so neither a touch nor its position matters here.
  bar.backButton().sendActionsForControlEvents(kControlEventTouchUpInside);
  runFor(1);
  EXPECT_EQ(log_, (Log{"E willDisappear animated", "R willAppear animated", "E didDisappear animated",
                       "R didAppear animated"}));
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
  EXPECT_EQ(entry->navigationController(), nullptr);
  // With one controller left there is nothing to pop, and the result is null.
  EXPECT_EQ(navigation->popViewControllerAnimated(false), nullptr);  // the root stays

  navigation->setNavigationBarHidden(true, false);
  // Carries out the pending layout now, so that the frame read next is the new one.
  navigation->view()->layoutIfNeeded();
  EXPECT_EQ(root->view()->frame(), window->bounds());
}

TEST_F(ControllerTest, NavigationStackChangesWithoutCallbacksWhileOffScreen) {
  auto root = make("R");
  auto navigation = std::make_shared<NavigationController>(root);
  auto second = make("2");
  auto third = make("3");
  // Animation is asked for, but nothing is on screen to animate, so no transition may be left
  // pending.
  navigation->pushViewController(second, true);
  navigation->pushViewController(third, true);
  EXPECT_EQ(AnimationRecorder::shared().pendingCount(), 0u);
  auto popped = navigation->popToRootViewControllerAnimated(true);
  ASSERT_EQ(popped.size(), 2u);
  // The popped controllers come back in stack order, the lowest first.
  EXPECT_EQ(popped[0], second);
  EXPECT_EQ(popped[1], third);
  for (const std::string& line : log_) EXPECT_EQ(line.find("Appear"), std::string::npos) << line;
  // Shown later, the top controller appears with it.
  log_.clear();
  auto window = std::make_shared<Window>();
  window->setRootViewController(navigation);
  window->makeKeyAndVisible();
  // Only now is the root's view loaded, so pushing and popping off screen never needed it.
  EXPECT_EQ(log_, (Log{"R loadView", "R viewDidLoad", "R willAppear", "R didAppear"}));
}

TEST_F(ControllerTest, PresentingFromAChildUsesTheRootOfItsChain) {
  auto root = make("R");
  auto navigation = std::make_shared<NavigationController>(root);
  auto window = show(navigation);
  auto modal = make("M");
  root->presentViewController(modal, false);
  // The request was made on the root, but the navigation controller that contains it becomes the
  // presenter.
  EXPECT_EQ(modal->presentingViewController(), navigation.get());
  // Asking the child gives the same modal as asking its container, and a dismissal through the
  // child reaches it too.
  EXPECT_EQ(root->presentedViewController(), modal);
  EXPECT_EQ(navigation->visibleViewController(), modal.get());
  root->dismissViewController(false);
  EXPECT_EQ(navigation->presentedViewController(), nullptr);
  EXPECT_TRUE(root->isVisible());
}

}  // namespace
}  // namespace plat
