/*
 * Ties a view tree to the application: it shows and hides the root controller's screens, runs
 * layout and drawing, and tracks the focused text field and the active touch. Controllers get
 * their appearance calls as the window becomes visible or hidden, or when the root is replaced
 * while visible. Layer changes are gathered into one layout and display pass posted to the main
 * run loop. A touch stays with the view it began on until it ends or is cancelled.
 */
#include "platform/ui/window.h"

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace plat {

namespace {

// The controllers whose views are in `window`: the root and those presented
// over it that have not been covered.
std::vector<std::shared_ptr<ViewController>> controllersOnScreen(const Window& window) {
  // Strong references, since the appearance callbacks run over this list may dismiss or replace
  // controllers. Covered controllers are passed over but the walk goes on, so a root under a full
  // screen controller is left out and that controller is listed.
  std::vector<std::shared_ptr<ViewController>> shown;
  for (ViewController* controller = window.rootViewController().get(); controller;
       controller = controller->presentedViewController().get()) {
    if (controller->isViewLoaded() && controller->view()->window() == &window) {
      shown.push_back(controller->shared_from_this());
    }
  }
  return shown;
}

}  // namespace

Window::Window() : Window(Screen::mainScreen().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
  // Windows start hidden. Setting it on the layer skips setHidden, so the application is not told
  // of a window still being made.
  layer()->setHidden(true);
  layer()->setUpdateRequestHandler([this] { scheduleUpdate(); });
}

Window::~Window() {
  // The handler holds a plain this, and the layer belongs to the base class, which is destroyed
  // after this part.
  layer()->setUpdateRequestHandler(nullptr);
  if (!isHidden()) Application::sharedApplication().windowBecameHidden(this);
}

TextField* Window::focusedTextField() const {
  // The cast relies on moveFocusTo storing a TextField here; focusedField_ must hold nothing else.
  return static_cast<TextField*>(focusedField_.lock().get());
}

// Asks the current field's delegate first; a refusal returns false and leaves the focus as it was.
// The keyboard is not hidden between two fields, unlike in releaseFocus. The field must not be
// null while another one has the focus.
bool Window::moveFocusTo(TextField* field) {
  std::shared_ptr<View> current = focusedField_.lock();
  if (current.get() == field) return true;
  if (current) {
    auto* currentField = static_cast<TextField*>(current.get());
    if (auto delegate = currentField->delegate().lock();
        delegate && !delegate->textFieldShouldEndEditing(*currentField)) {
      return false;
    }
    // Cleared before the callback, so the old field no longer counts as focused inside
    // didLoseFocus.
    focusedField_.reset();
    currentField->didLoseFocus();
  }
  focusedField_ = field->shared();
  field->didGainFocus();
  keyboard_.show();
  return true;
}

void Window::releaseFocus(TextField* field) {
  std::shared_ptr<View> current = focusedField_.lock();
  // A late call from a field that has already lost the focus must not hide the keyboard of the
  // next one.
  if (current.get() != field) return;
  focusedField_.reset();
  field->didLoseFocus();
  keyboard_.hide();
}

void Window::scheduleUpdate() {
  if (updateScheduled_) return;
  // The flag stays false here, so a later request can still post a pass.
  if (weak_from_this().expired()) return;  // not held by a shared_ptr yet (still being made)
  updateScheduled_ = true;
  RunLoop::main().post(bindWeak(this, &Window::runScheduledUpdate));
}

void Window::runScheduledUpdate() {
  // Cleared before the pass, so a change made during layout or drawing posts another one.
  updateScheduled_ = false;
  layoutAndDisplayIfNeeded();
}

void Window::layoutAndDisplayIfNeeded() {
  ThreadChecker::mainThread().assertOnValidThread("Window::layoutAndDisplayIfNeeded");
  // Layout comes first because it can change what needs drawing.
  layoutIfNeeded();
  layer()->displayIfNeeded();
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  ThreadChecker::mainThread().assertOnValidThread("Window::setRootViewController");
  if (controller == rootViewController_) return;
  const bool visible = !isHidden();
  // Keeps the old controller alive through its callbacks, during which the window has no root.
  std::shared_ptr<ViewController> old = std::move(rootViewController_);
  if (old) {
    // viewWillDisappear runs with the view still in the window, viewDidDisappear after it has
    // left. A hidden window makes neither call, as its controllers were told when it was hidden.
    if (visible) old->beginAppearanceTransition(false, false);
    if (old->isViewLoaded()) old->view()->removeFromSuperview();
    if (visible) old->endAppearanceTransition();
  }
  rootViewController_ = std::move(controller);
  if (!rootViewController_) return;
  const std::shared_ptr<View>& rootView = rootViewController_->view();
  rootView->setFrame(bounds());
  rootView->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  if (visible) rootViewController_->beginAppearanceTransition(true, false);
  // At the bottom, below views already in the window, such as those of presented controllers.
  insertSubview(rootView, 0);
  if (visible) rootViewController_->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
  // Key first, so the callbacks of becoming visible can already find the key window.
  makeKeyWindow();
  setHidden(false);
}

void Window::makeKeyWindow() {
  ThreadChecker::mainThread().assertOnValidThread("Window::makeKeyWindow");
  auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
  if (self) Application::sharedApplication().setKeyWindow(self);
}

bool Window::isKeyWindow() const { return Application::sharedApplication().keyWindow() == this; }

void Window::setHidden(bool hidden) {
  ThreadChecker::mainThread().assertOnValidThread("Window::setHidden");
  if (hidden == isHidden()) return;
  // The state changes before the callbacks, so they see the new isHidden().
  View::setHidden(hidden);
  if (hidden) {
    becomeHidden();
  } else {
    becomeVisible();
  }
}

void Window::becomeVisible() {
  auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
  // The application hears first here and last in becomeHidden, so it knows the window during the
  // controllers' callbacks both times.
  if (self) Application::sharedApplication().windowBecameVisible(self);
  for (const auto& controller : controllersOnScreen(*this)) {
    controller->beginAppearanceTransition(true, false);
    controller->endAppearanceTransition();
  }
}

void Window::becomeHidden() {
  for (const auto& controller : controllersOnScreen(*this)) {
    controller->beginAppearanceTransition(false, false);
    controller->endAppearanceTransition();
  }
  Application::sharedApplication().windowBecameHidden(this);
}

ViewController* Window::topViewController() const {
  ViewController* top = rootViewController_.get();
  while (top && top->presentedViewController()) top = top->presentedViewController().get();
  return top;
}

View* Window::sendTouch(TouchPhase phase, Point point) {
  ThreadChecker::mainThread().assertOnValidThread("Window::sendTouch");
  if (Application::sharedApplication().isIgnoringInteractionEvents()) return nullptr;
  const double now = toSeconds(RunLoop::main().now().time_since_epoch());
  if (phase == TouchPhase::Began) {
    // One touch at a time: a second Began cancels the first at its last location.
    if (activeTouch_) sendTouch(TouchPhase::Cancelled, activeTouch_->location_);
    View* hit = hitTest(point);
    if (!hit) return nullptr;
    auto touch = std::make_shared<Touch>();
    touch->phase_ = TouchPhase::Began;
    touch->timestamp_ = now;
    // Keeps the view alive while the touch lasts; later phases go to it wherever the point moves.
    touch->view_ = hit->shared_from_this();
    touch->window_ = weak_from_this();
    touch->location_ = touch->previous_ = point;
    activeTouch_ = touch;
    hit->touchesBegan({touch});
    return hit;
  }
  // The local copy keeps the touch, and with it the view, alive after activeTouch_ is reset. That
  // reset comes before the handler, so a new touch begun inside it does not cancel one already
  // over.
  std::shared_ptr<Touch> touch = activeTouch_;
  if (!touch) return nullptr;
  touch->phase_ = phase;
  touch->timestamp_ = now;
  // A touch begun at (10, 10) and moved to (14, 10) reports 10 as its previous x and 14 as its
  // current one.
  touch->previous_ = touch->location_;
  touch->location_ = point;
  View* view = touch->view_.get();
  switch (phase) {
    case TouchPhase::Moved:
    case TouchPhase::Stationary: view->touchesMoved({touch}); break;
    case TouchPhase::Ended:
      activeTouch_.reset();
      view->touchesEnded({touch});
      break;
    case TouchPhase::Cancelled:
      activeTouch_.reset();
      view->touchesCancelled({touch});
      break;
    case TouchPhase::Began: break;
  }
  return view;
}

}  // namespace plat
