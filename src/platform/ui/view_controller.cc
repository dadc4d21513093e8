/*
 * Runs a screen's life: makes its view on first use, steps it through appearing and disappearing,
 * and shows or dismisses other controllers over it. Presentation state is read and kept at the top
 * of the parent chain, so a request made on a child acts on its outermost container. A request
 * passes through enqueueTransition, which lets one transition run at a time on that controller,
 * and then performPresentation or performDismissal does the work. Both pair
 * beginAppearanceTransition with a later endAppearanceTransition, and must call the done function
 * they are given, since that starts the next request in the queue.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/animation_recorder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_device.h"
#include "platform/ui/window.h"

namespace plat {

namespace {

// The "over" styles leave the presenting controller on screen behind.
bool coversPresenter(ModalPresentationStyle style) {
  // PageSheet and FormSheet count as covering too, so their presenter gets the disappear calls and
  // its view leaves the window.
  return style != ModalPresentationStyle::OverFullScreen && style != ModalPresentationStyle::OverCurrentContext &&
         style != ModalPresentationStyle::Custom;
}

std::string describe(const ViewController* controller) {
  return format("<ViewController: 0x%llx>", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(controller)));
}

}  // namespace

ViewController::ViewController() {
  ThreadChecker::mainThread().assertOnValidThread("ViewController::ViewController");
  // The lambda holds a plain this, so the token must be removed before the controller goes; the
  // destructor does so first.
  memoryWarningObserver_ = NotificationCenter::defaultCenter().addObserver(
      UIApplicationDidReceiveMemoryWarningNotification, [this](const Notification&) { didReceiveMemoryWarning(); });
}

ViewController::~ViewController() {
  memoryWarningObserver_.remove();
  // Others may share the view and outlive this controller, so its back pointer is cleared. The
  // comparison leaves it alone when another controller has since taken the view.
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  // Children can be held elsewhere as well, and their parent_ is a raw pointer that would dangle.
  for (const auto& child : children_) child->parent_ = nullptr;
}

// ---- the view ----

const std::shared_ptr<View>& ViewController::view() {
  ThreadChecker::mainThread().assertOnValidThread("ViewController::view");
  if (view_) return view_;
  // An override of loadView must not call view() before setView: view_ is still null then, so
  // loading would start again without end.
  loadView();
  // Covers an override of loadView that sets no view, so callers get a view in any case.
  if (!view_) setView(std::make_shared<View>(Screen::mainScreen().bounds()));
  // Runs once view_ is set, so viewDidLoad can call view() without loading again.
  viewDidLoad();
  return view_;
}

// The old view is unlinked before the new one is linked, which also works when both are the same
// view. Setting null unloads: the next view() call loads again and repeats viewDidLoad.
void ViewController::setView(std::shared_ptr<View> view) {
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  view_ = std::move(view);
  if (view_) view_->viewController_ = this;
}

void ViewController::loadView() {
  auto view = std::make_shared<View>(Screen::mainScreen().bounds());
  view->setBackgroundColor(Color::clearColor());
  setView(std::move(view));
}

void ViewController::setTitle(std::string title) {
  title_ = std::move(title);
  // The navigation bar shows this title while the item has none of its own.
  navigationItem_.changed();
}

NavigationController* ViewController::navigationController() const {
  // Starts at the parent, so a navigation controller does not find itself, only one that contains
  // it.
  for (ViewController* controller = parent_; controller; controller = controller->parent_) {
    if (auto* navigation = dynamic_cast<NavigationController*>(controller)) return navigation;
  }
  return nullptr;
}

// ---- containment ----

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
  ThreadChecker::mainThread().assertOnValidThread("ViewController::addChildViewController");
  if (!child || child.get() == this || child->parent_ == this) return;
  // A child has one parent at a time. It leaves the old one first, so it hears
  // didMoveToParentViewController(nullptr) before it hears of the new parent.
  if (child->parent_) child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  child->parent_ = this;
  children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
  ThreadChecker::mainThread().assertOnValidThread("ViewController::removeFromParentViewController");
  ViewController* parent = parent_;
  if (!parent) return;
  // The parent's list may hold the last reference; without this one the erase could destroy the
  // controller before didMoveToParentViewController runs on it.
  std::shared_ptr<ViewController> keep = shared_from_this();
  parent_ = nullptr;
  std::erase(parent->children_, keep);
  didMoveToParentViewController(nullptr);
}

// ---- appearance ----

std::vector<ViewController*> ViewController::childrenForAppearance() {
  std::vector<ViewController*> shown;
  if (!view_) return shown;
  for (const auto& child : children_) {
    // The view must be loaded and inside this one: a container can hold children it is not
    // showing, and those get no appearance calls.
    if (child->isViewLoaded() && child->view_->isDescendantOfView(view_.get())) shown.push_back(child.get());
  }
  return shown;
}

// Moves appearance_ to Appearing or Disappearing and then passes the call down to the children. A
// repeat in the same direction returns early and does not reach them. The direction may turn
// around midway: begin(true) while Disappearing goes straight to Appearing, and viewDidDisappear
// is then not called for the broken-off half.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  if (appearing) {
    if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
    appearance_ = Appearance::Appearing;
    appearanceAnimated_ = animated;
    view();  // a controller about to appear has its view
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
    appearance_ = Appearance::Disappearing;
    appearanceAnimated_ = animated;
    viewWillDisappear(animated);
  }
  for (ViewController* child : childrenForAppearance()) child->beginAppearanceTransition(appearing, animated);
}

// Finishes whichever direction begin left in appearance_, with the animated flag stored there;
// without a begin it does nothing. The state changes before the callback, so isVisible() is
// already true inside viewDidAppear. The extra reference is for callbacks that drop the last one.
void ViewController::endAppearanceTransition() {
  std::shared_ptr<ViewController> keep = shared_from_this();
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(appearanceAnimated_);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(appearanceAnimated_);
  } else {
    return;
  }
  for (ViewController* child : childrenForAppearance()) child->endAppearanceTransition();
}

// ---- transitions ----

void ViewController::enqueueTransition(std::function<void(std::function<void()> done)> transition) {
  auto run = bindWeak(this, &ViewController::runTransition, std::move(transition));
  // The queue belongs to this controller, so transitions on another presenter do not hold this one
  // up.
  if (transitionRunning_) {
    queuedTransitions_.push_back(std::move(run));
    return;
  }
  run();
}

void ViewController::runTransition(const std::function<void(std::function<void()> done)>& transition) {
  // Set before the transition starts, so a request made from a callback inside it, such as
  // viewWillDisappear, is queued instead of running in the middle. It stays set until done is
  // called, so a transition that returns without calling done blocks the queue.
  transitionRunning_ = true;
  transition(bindWeak(this, &ViewController::transitionFinished));
}

void ViewController::transitionFinished() {
  transitionRunning_ = false;
  if (queuedTransitions_.empty()) return;
  // Taken off the queue before it runs, because a transition without animation can finish inside
  // next() and come back here. With B and C waiting, B is removed, runs and finishes, and the
  // nested call then finds C at the front.
  std::function<void()> next = std::move(queuedTransitions_.front());
  queuedTransitions_.pop_front();
  next();
}

ViewController* ViewController::presentationRoot() {
  ViewController* root = this;
  while (root->parent_) root = root->parent_;
  return root;
}

ViewController* ViewController::presentingViewController() const {
  const ViewController* root = this;
  while (root->parent_) root = root->parent_;
  // The lock ends with this line, so the pointer returned keeps nothing alive. It is null once the
  // presenter is gone.
  return root->presenting_.lock().get();
}

const std::shared_ptr<ViewController>& ViewController::presentedViewController() const {
  const ViewController* root = this;
  while (root->parent_) root = root->parent_;
  // A reference to the root's own field, which a dismissal resets; copy it to hold the controller
  // beyond that.
  return root->presented_;
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
  ThreadChecker::mainThread().assertOnValidThread("ViewController::presentViewController");
  if (!controller) return;
  ViewController* presenter = presentationRoot();
  // Whether the presentation is allowed is checked when its turn comes, not here. So presenting
  // right after an animated dismissal works: by then presented_ is empty again.
  presenter->enqueueTransition(
      bindWeak(presenter, &ViewController::performPresentation, std::move(controller), animated, std::move(completion)));
}

void ViewController::performPresentation(std::shared_ptr<ViewController> controller, bool animated,
                                         std::function<void()> completion, std::function<void()> done) {
  // Each refusal below still calls done, or the requests queued behind it would never start.
  if (presented_) {
    log("Warning: Attempt to present %@ on %@ which is already presenting %@", describe(controller.get()),
        describe(this), describe(presented_.get()));
    return done();
  }
  if (controller->presenting_.lock() || controller.get() == this) {
    log("Application tried to present modally an active controller %@.", describe(controller.get()));
    return done();
  }
  Window* window = isViewLoaded() ? view_->window() : nullptr;
  if (!window) {
    log("Warning: Attempt to present %@ on %@ whose view is not in the window hierarchy!",
        describe(controller.get()), describe(this));
    return done();
  }
  std::shared_ptr<ViewController> self = shared_from_this();
  // The presenter owns what it presents, while the link back is weak, so the two do not keep each
  // other alive.
  presented_ = controller;
  controller->presenting_ = self;
  controller->beingPresented_ = true;

  const bool covers = coversPresenter(controller->modalPresentationStyle_);
  // May load the view now. The links are already set, so viewDidLoad can see its presenter and
  // isBeingPresented().
  const std::shared_ptr<View>& presentedView = controller->view();
  presentedView->setFrame(window->bounds());
  presentedView->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  if (covers) beginAppearanceTransition(false, animated);
  controller->beginAppearanceTransition(true, animated);
  // Added to the window and not to the presenter's view, so that the covered view can be taken out
  // without taking this one along.
  window->addSubview(presentedView);

  // Holds both controllers until the transition ends, even if everyone else lets go of them
  // meanwhile.
  auto finish = [self, controller, covers, completion, done](bool) {
    // A covered screen leaves the window until it shows again.
    if (covers && self->isViewLoaded()) self->view_->removeFromSuperview();
    controller->beingPresented_ = false;
    // The view has left the window, but the children's views are still inside it, so
    // childrenForAppearance finds the same children as at the start.
    if (covers) self->endAppearanceTransition();
    controller->endAppearanceTransition();
    // Comes before done, so a presentation or dismissal that the completion asks of this presenter
    // is queued and starts when done runs.
    if (completion) completion();
    done();
  };
  if (!animated) return finish(true);
  AnimationRecorder::shared().run("present", AnimationRecorder::kTransitionDuration, 0, 0, {}, finish);
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  ThreadChecker::mainThread().assertOnValidThread("ViewController::dismissViewController");
  ViewController* root = presentationRoot();
  // What this controller presents goes; without one, this controller goes.
  ViewController* presenter = root->presented_ ? root : root->presenting_.lock().get();
  if (!presenter) {
    if (completion) completion();
    return;
  }
  presenter->enqueueTransition(bindWeak(presenter, &ViewController::performDismissal, animated, std::move(completion)));
}

void ViewController::performDismissal(bool animated, std::function<void()> completion, std::function<void()> done) {
  // An earlier request in the queue may have dismissed it already. Unlike a refused presentation,
  // this still runs the completion.
  if (!presented_) {
    if (completion) completion();
    return done();
  }
  std::shared_ptr<ViewController> self = shared_from_this();
  // The whole chain above this controller goes; the top one is on screen.
  std::vector<std::shared_ptr<ViewController>> chain;
  // For A presenting B presenting C, called on A, the chain is B, C and the top is C. The strong
  // references matter later, when finish clears the links that own these controllers.
  for (auto controller = presented_; controller; controller = controller->presented_) chain.push_back(controller);
  std::shared_ptr<ViewController> top = chain.back();
  // The controller directly above decides, not the top one: its style settled whether this
  // controller was told to disappear.
  const bool covered = coversPresenter(presented_->modalPresentationStyle_);
  for (const auto& controller : chain) controller->beingDismissed_ = true;

  // This controller's view comes back below the lowest screen of the chain
  // still in the window (the ones in between were covered and left it).
  Window* window = top->isViewLoaded() ? top->view_->window() : nullptr;
  // Having no window means the view was taken out when covered. A view that stayed behind an
  // "over" style is left where it is.
  if (window && isViewLoaded() && !view_->window()) {
    const View* lowest = top->view_.get();
    for (const auto& controller : chain) {
      // If C was shown over B in an "over" style, B is still in the window and this view goes
      // below B. If C covered B, B's view has left, and it goes below C.
      if (controller->isViewLoaded() && controller->view_->window() == window) {
        lowest = controller->view_.get();
        break;
      }
    }
    // The window may have changed size while the view was out of it.
    view_->setFrame(window->bounds());
    window->insertSubviewBelow(view_, lowest);
  }
  top->beginAppearanceTransition(false, animated);
  if (covered) beginAppearanceTransition(true, animated);

  auto finish = [self, chain, top, covered, completion, done](bool) {
    for (const auto& controller : chain) {
      if (controller->isViewLoaded()) controller->view_->removeFromSuperview();
    }
    // The links go before the callbacks below, so viewDidDisappear, viewDidAppear and the
    // completion see nothing presented, and a presentation they ask for is not refused as a second
    // one.
    self->presented_.reset();
    for (const auto& controller : chain) {
      controller->presenting_.reset();
      controller->presented_.reset();
      controller->beingDismissed_ = false;
      // Covered controllers in the middle of the chain leave without showing again.
      if (controller != top) controller->appearance_ = Appearance::Disappeared;
    }
    top->endAppearanceTransition();
    if (covered) self->endAppearanceTransition();
    if (completion) completion();
    done();
  };
  if (!animated) return finish(true);
  AnimationRecorder::shared().run("dismiss", AnimationRecorder::kTransitionDuration, 0, 0, {}, finish);
}

// ---- rotation ----

InterfaceOrientationMask ViewController::supportedInterfaceOrientations() {
  return UIDevice::currentDevice().userInterfaceIdiom() == InterfaceIdiom::Pad ? kInterfaceOrientationMaskAll
                                                                               : kInterfaceOrientationMaskAllButUpsideDown;
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
  return orientation == InterfaceOrientation::Portrait;
}

InterfaceOrientation ViewController::preferredInterfaceOrientationForPresentation() {
  const InterfaceOrientationMask mask = supportedInterfaceOrientations();
  const InterfaceOrientation current = Application::sharedApplication().statusBarOrientation();
  // The current orientation wins, to avoid a needless turn. With a landscape-only mask and a
  // portrait status bar, the loop below skips portrait and returns LandscapeLeft.
  if (mask & maskFor(current)) return current;
  for (InterfaceOrientation candidate : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft,
                                         InterfaceOrientation::LandscapeRight,
                                         InterfaceOrientation::PortraitUpsideDown}) {
    if (mask & maskFor(candidate)) return candidate;
  }
  // Reached when the mask holds none of the four orientations.
  return InterfaceOrientation::Portrait;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
  return Application::sharedApplication().statusBarOrientation();
}

void ViewController::attemptRotationToDeviceOrientation() {
  Application::sharedApplication().rotateToDeviceOrientation();
}

Responder* ViewController::nextResponder() const {
  // A view placed in a tree passes events on to its superview; the parent controller is next only
  // while there is no superview.
  if (view_ && view_->superview()) return view_->superview();
  return parent_;
}

}  // namespace plat
