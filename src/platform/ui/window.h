#pragma once
// Windows: the root of a view tree on screen. A window holds its root view
// controller's view, becomes the key window, runs the layout and drawing
// passes of its tree on the main loop, and delivers touches to the view
// under the finger.

#include <memory>

#include "platform/ui/keyboard.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace plat {

class TextField;

// Hidden until made visible. Main thread only.
class Window : public View {
 public:
  // The main screen's bounds by default.
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  Window* window() const override { return const_cast<Window*>(this); }

  // The controller's view fills the window and follows its size. Replacing
  // the root on a visible window makes the old root disappear and the new
  // one appear.
  const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
  void setRootViewController(std::shared_ptr<ViewController> controller);

  // Shows the window and makes it the application's key window; the root
  // view controller (and whatever it presents) appears.
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  void setHidden(bool hidden) override;

  // The topmost view controller: the root, or the last one presented on it.
  ViewController* topViewController() const;

  // One finger: Began hit-tests and binds the touch to the view found;
  // Moved, Ended and Cancelled go to that view. A Began while a touch is down
  // cancels the old touch first. Dropped while the application ignores
  // interaction events. Returns the view the touch went to (null when none).
  // The point is in the window's coordinates.
  View* sendTouch(TouchPhase phase, Point point);

  // The text field that has the keyboard focus in this window, if any. The
  // keyboard is up while one has it; the focus moving from one field to
  // another leaves it up.
  TextField* focusedTextField() const;
  const Keyboard& keyboard() const { return keyboard_; }

  // Runs the layout pass and then the drawing pass of the whole tree now.
  // The window also schedules this on the main loop whenever something below
  // it needs layout or display.
  void layoutAndDisplayIfNeeded();

 private:
  friend class TextField;
  // The focus goes to `field` once the field that has it agrees to end
  // editing; false when it does not.
  bool moveFocusTo(TextField* field);
  // `field` loses the focus (if it has it) and the keyboard falls.
  void releaseFocus(TextField* field);

  void scheduleUpdate();
  void runScheduledUpdate();
  void becomeVisible();
  void becomeHidden();

  std::shared_ptr<ViewController> rootViewController_;
  std::shared_ptr<Touch> activeTouch_;
  bool updateScheduled_ = false;
  std::weak_ptr<View> focusedField_;
  Keyboard keyboard_;
};

}  // namespace plat
