/*
 * Keeps a stack of view controllers and shows the view of the top one beneath a navigation bar.
 * Pushes and pops change stack_ and the parent links at once, then call replaceTop, which
 * refreshes the bar and queues performReplaceTop to swap the views. The stack can therefore be
 * ahead of what is on screen while a transition waits. The bar is filled by refreshBar, which also
 * registers itself with the top item so that later edits to it come back here. Both the bar and
 * the container view are made late, so code must allow for bar_ or view_ being null.
 */
#include "platform/ui/navigation_controller.h"

#include <algorithm>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/animation_recorder.h"
#include "platform/ui/screen.h"

namespace plat {

namespace {

constexpr double kBarMargin = 8;

Color defaultBarColor(int style) { return style == 1 ? Color::blackColor() : Color::colorWithWhite(0.97); }

}  // namespace

// ---- the bar ----

NavigationBar::NavigationBar(const Rect& frame)
    : View(frame),
      titleLabel_(std::make_shared<Label>(Rect())),
      backButton_(std::make_shared<Button>(Rect(), ButtonType::System)) {
  titleLabel_->setFont(Font::boldSystemFontOfSize(17));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  backButton_->setTitle("Back", kControlStateNormal);
  backButton_->setHidden(true);
  addSubview(titleLabel_);
  addSubview(backButton_);
  setAutoresizingMask(kAutoresizingFlexibleWidth);
  applyStyle();
}

void NavigationBar::setBarStyle(int style) {
  barStyle_ = style;
  applyStyle();
}

void NavigationBar::setBarTintColor(std::optional<Color> color) {
  barTintColor_ = color;
  applyStyle();
}

void NavigationBar::setTintColor(std::optional<Color> color) {
  tintColor_ = color;
  applyStyle();
}

// The constructor and the three style setters all end here. A bar tint replaces the background of
// the style, but the title colour follows the style alone.
void NavigationBar::applyStyle() {
  setBackgroundColor(barTintColor_.value_or(defaultBarColor(barStyle_)));
  titleLabel_->setTextColor(barStyle_ == 1 ? Color::whiteColor() : Color::blackColor());
  backButton_->setTitleColor(tintColor_, kControlStateNormal);
}

void NavigationBar::showItem(NavigationItem* item, const std::string& fallbackTitle, bool canGoBack,
                             const std::string& backTitle) {
  for (const std::shared_ptr<Button>& old : {left_, right_}) {
    // A button that has since been added to another view is left where it is.
    if (old && old->superview() == this) old->removeFromSuperview();
  }
  left_ = item ? item->leftBarButtonItem() : nullptr;
  right_ = item ? item->rightBarButtonItem() : nullptr;
  // The item's own title wins; an empty one gives way to the fallback, for which refreshBar passes
  // the controller's title.
  const std::string title = item && !item->title().empty() ? item->title() : fallbackTitle;
  titleLabel_->setText(title);
  // A left button of the item takes the place of the back button, so layoutSubviews has at most
  // one of them to put at the left margin.
  showsBack_ = canGoBack && !left_ && !(item && item->hidesBackButton());
  backButton_->setTitle(backTitle, kControlStateNormal);
  backButton_->setHidden(!showsBack_);
  if (left_) addSubview(left_);
  if (right_) addSubview(right_);
  setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
  const Rect box = bounds();
  double leftEdge = kBarMargin;
  double rightEdge = box.width() - kBarMargin;
  auto placeLeft = [&](Button& button) {
    button.sizeToFit();
    const Size size = button.bounds().size;
    button.setFrame(Rect(kBarMargin, (box.height() - size.height) / 2, size.width, size.height));
    leftEdge = std::max(leftEdge, kBarMargin + size.width);
  };
  if (left_) placeLeft(*left_);
  if (showsBack_) placeLeft(*backButton_);
  if (right_) {
    right_->sizeToFit();
    const Size size = right_->bounds().size;
    right_->setFrame(Rect(rightEdge - size.width, (box.height() - size.height) / 2, size.width, size.height));
    rightEdge -= size.width;
  }
  // The title stays centred on the bar, narrowed to clear the buttons.
  const double side = std::max(leftEdge, box.width() - rightEdge) + kBarMargin;
  // An empty size sets no width limit, so this is the title's natural size, cut down on the next
  // line if need be.
  const Size titleSize = titleLabel_->sizeThatFits(Size());
  const double width = std::max(0.0, std::min(titleSize.width, box.width() - 2 * side));
  titleLabel_->setFrame(Rect(box.midX() - width / 2, (box.height() - titleSize.height) / 2, width, titleSize.height));
}

// ---- the controller ----

class NavigationController::ContainerView : public View {
 public:
  // The owner is a plain pointer, which the controller's destructor sets to null; layout passes
  // are handed on to the owner while it exists.
  ContainerView(const Rect& frame, NavigationController* owner) : View(frame), owner_(owner) {}
  void layoutSubviews() override {
    if (owner_) owner_->layoutContent();
  }
  NavigationController* owner_;
};

NavigationController::NavigationController(std::shared_ptr<ViewController> rootViewController) {
  if (!rootViewController) return;
  // No transition is queued for the root; loadView puts its view in place.
  stack_.push_back(rootViewController);
  addChildViewController(rootViewController);
  rootViewController->didMoveToParentViewController(this);
}

NavigationController::~NavigationController() {
  // The container may be held elsewhere and outlive this controller, and a later layout would then
  // call through a dangling owner.
  if (auto* container = dynamic_cast<ContainerView*>(view_.get())) container->owner_ = nullptr;
  for (const auto& controller : stack_) controller->navigationItem().setChangeHandler(nullptr);
}

ViewController* NavigationController::topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }

ViewController* NavigationController::visibleViewController() const {
  // A presented controller covers the stack, so it comes before the top.
  if (presentedViewController()) return presentedViewController().get();
  return topViewController();
}

NavigationBar& NavigationController::navigationBar() {
  if (bar_) return *bar_;
  bar_ = std::make_shared<NavigationBar>(Rect(0, 0, Screen::mainScreen().bounds().width(), NavigationBar::kHeight));
  // Bound weakly, because this controller owns the bar and a strong reference back would keep both
  // alive.
  bar_->backButton().addAction(this, bindWeak(this, &NavigationController::popViewControllerAnimated, true),
                               kControlEventTouchUpInside);
  bar_->setHidden(navigationBarHidden_);
  // Has to follow the assignment to bar_, since refreshBar fills in nothing while it is null.
  refreshBar();
  return *bar_;
}

void NavigationController::loadView() {
  auto container = std::make_shared<ContainerView>(Screen::mainScreen().bounds(), this);
  container->setBackgroundColor(Color::whiteColor());
  setView(container);
  container->addSubview(navigationBar().shared());
  // replaceTop queues nothing before the view exists, so whatever is on top by now is inserted
  // here, below the bar so that the bar stays in front.
  if (ViewController* top = topViewController()) container->insertSubviewBelow(top->view(), bar_.get());
  layoutContent();
}

void NavigationController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  refreshBar();
}

Rect NavigationController::contentFrame() const {
  const Rect box = view_ ? view_->bounds() : Screen::mainScreen().bounds();
  // Without the navigation bar the content takes the whole box, the status bar's strip included.
  if (navigationBarHidden_) return box;
  Application& application = Application::sharedApplication();
  const double top = (application.isStatusBarHidden() ? 0 : Application::kStatusBarHeight) + NavigationBar::kHeight;
  // The height stops at 0 when the box is shorter than the bars.
  return Rect(box.minX(), box.minY() + top, box.width(), std::max(0.0, box.height() - top));
}

void NavigationController::layoutContent() {
  if (!view_) return;
  const Rect box = view_->bounds();
  const double statusBar = Application::sharedApplication().isStatusBarHidden() ? 0 : Application::kStatusBarHeight;
  if (bar_) {
    bar_->setFrame(Rect(box.minX(), box.minY() + statusBar, box.width(), NavigationBar::kHeight));
    bar_->setHidden(navigationBarHidden_);
  }
  // The loaded check keeps a layout pass from loading the top's view early.
  if (ViewController* top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
}

void NavigationController::refreshBar() {
  // Controllers in the stack drop their handlers first, so one that has just been covered stops
  // refreshing the bar for its own changes.
  for (const auto& controller : stack_) controller->navigationItem().setChangeHandler(nullptr);
  if (!bar_) return;
  ViewController* top = topViewController();
  if (!top) return bar_->showItem(nullptr, "", false, "");
  top->navigationItem().setChangeHandler(bindWeak(this, &NavigationController::refreshBar));
  const bool canGoBack = stack_.size() > 1;
  std::string backTitle = "Back";
  if (canGoBack) {
    // The back button is named after the controller beneath the top: with "Home" under "List" it
    // reads "Home", and with an untitled one beneath it reads "Back".
    const std::string& previous = stack_[stack_.size() - 2]->title();
    if (!previous.empty()) backTitle = previous;
  }
  bar_->showItem(&top->navigationItem(), top->title(), canGoBack, backTitle);
}

std::vector<ViewController*> NavigationController::childrenForAppearance() {
  ViewController* top = topViewController();
  // While a push waits in the queue, the new top is not yet inside the container. It is left out
  // here, and performReplaceTop gives it its appearance calls.
  if (!top || !top->isViewLoaded() || !view_ || !top->view()->isDescendantOfView(view_.get())) return {};
  return {top};
}

void NavigationController::replaceTop(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      bool animated, const char* kind) {
  // The bar changes at once, even if the views are swapped later.
  refreshBar();
  // With the same controller still on top there is nothing to swap, and without a view loadView
  // will show the top.
  if (!view_ || from == to) return;
  enqueueTransition(bindWeak(this, &NavigationController::performReplaceTop, from, to, animated, std::string(kind)));
}

void NavigationController::performReplaceTop(const std::shared_ptr<ViewController>& from,
                                             const std::shared_ptr<ViewController>& to, bool animated,
                                             const std::string& kind, std::function<void()> done) {
  // Each path through this method ends in done(), which reports the transition as finished.
  if (!view_) return done();
  // Captured by finish, so the controller lives until the transition has ended.
  auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
  // A push or pop while this controller is still coming on screen moves the
  // appearance of its top along with it: the incoming screen appears now,
  // and this controller's own appearance finds it already there.
  const bool onScreen = isVisible() || appearance_ == Appearance::Appearing;
  // There is no incoming controller when setViewControllers was given an empty list; the old view
  // is then just removed.
  if (to) {
    to->view()->setFrame(contentFrame());
    if (bar_) {
      view_->insertSubviewBelow(to->view(), bar_.get());
    } else {
      view_->addSubview(to->view());
    }
  }
  // Whether to send appearance calls was decided once above and is captured by finish, so each
  // begin gets its matching end even if this controller's visibility changes in between.
  if (onScreen && from) from->beginAppearanceTransition(false, animated);
  if (onScreen && to) to->beginAppearanceTransition(true, animated);
  auto finish = [self, from, to, onScreen, done](bool) {
    // The outgoing view is removed only if it still sits in this container; by now it may have
    // been placed elsewhere.
    if (from && from->isViewLoaded() && from->view()->superview() == self->view_.get()) {
      from->view()->removeFromSuperview();
    }
    if (onScreen && from) from->endAppearanceTransition();
    if (onScreen && to) to->endAppearanceTransition();
    done();
  };
  // Off screen or without animation the end follows directly, in the same call; otherwise finish
  // is handed to the recorder.
  if (!animated || !onScreen) return finish(true);
  AnimationRecorder::shared().run(kind, AnimationRecorder::kTransitionDuration, 0, 0, {}, finish);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
  ThreadChecker::mainThread().assertOnValidThread("NavigationController::pushViewController");
  if (!controller) return;
  // A controller has one view and one parent, so it can take one place in the stack. A repeat is
  // logged and changes nothing.
  if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
    log("Pushing the same view controller instance more than once is not supported");
    return;
  }
  // Taken before the push, while the back of the stack is still the outgoing controller; it is
  // null for the first one.
  std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
  stack_.push_back(controller);
  addChildViewController(controller);
  controller->didMoveToParentViewController(this);
  replaceTop(from, controller, animated, "push");
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  ThreadChecker::mainThread().assertOnValidThread("NavigationController::popViewControllerAnimated");
  // The root is not popped: a stack of one or none returns null and stays as it is.
  if (stack_.size() <= 1) return nullptr;
  // This reference keeps the controller alive once the stack and the parent let go of it.
  std::shared_ptr<ViewController> popped = stack_.back();
  stack_.pop_back();
  popped->willMoveToParentViewController(nullptr);
  popped->removeFromParentViewController();
  replaceTop(popped, stack_.back(), animated, "pop");
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* controller,
                                                                                       bool animated) {
  auto found = std::find_if(stack_.begin(), stack_.end(),
                            [controller](const std::shared_ptr<ViewController>& c) { return c.get() == controller; });
  // An unknown controller, or the one already on top, pops nothing.
  if (found == stack_.end() || found + 1 == stack_.end()) return {};
  // Copied before the erase, in stack order: popping [A, B, C, D] to B returns [C, D] and leaves
  // [A, B]. The transition runs from D to B, and C takes no part in it.
  std::vector<std::shared_ptr<ViewController>> popped(found + 1, stack_.end());
  std::shared_ptr<ViewController> from = stack_.back();
  stack_.erase(found + 1, stack_.end());
  for (const auto& each : popped) {
    each->willMoveToParentViewController(nullptr);
    each->removeFromParentViewController();
  }
  replaceTop(from, stack_.back(), animated, "pop");
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.empty()) return {};
  // With the root alone in the stack it is already the top, so the result is empty.
  return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
  std::erase(controllers, nullptr);
  std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
  for (const auto& old : stack_) {
    // Controllers in both lists keep their parent and get no move calls. Going from [A, B] to [A,
    // C] removes B, adds C and leaves A alone.
    if (std::find(controllers.begin(), controllers.end(), old) != controllers.end()) continue;
    old->willMoveToParentViewController(nullptr);
    old->removeFromParentViewController();
  }
  stack_ = std::move(controllers);
  for (const auto& controller : stack_) {
    // Kept controllers are already children of this one; adding them again would repeat their move
    // calls.
    if (controller->parentViewController() == this) continue;
    addChildViewController(controller);
    controller->didMoveToParentViewController(this);
  }
  // Recorded as a push whichever way the stack changed. If the top is the same as before, only the
  // bar is refreshed.
  replaceTop(from, stack_.empty() ? nullptr : stack_.back(), animated, "push");
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  (void)animated;
  navigationBarHidden_ = hidden;
  if (bar_) bar_->setHidden(hidden);
  // The next layout pass reaches layoutContent through the container and resizes the top view to
  // take or give up the bar's space.
  if (view_) view_->setNeedsLayout();
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
  (void)animated;
  toolbarHidden_ = hidden;
}

}  // namespace plat
