#pragma once
// Touches: one finger on the screen, from its first contact until it lifts,
// delivered to the view it began in.

#include <memory>
#include <vector>

#include "platform/graphics/geometry.h"

namespace plat {

class View;
class Window;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class Touch {
 public:
  TouchPhase phase() const { return phase_; }
  // Seconds on the main loop's clock.
  double timestamp() const { return timestamp_; }
  int tapCount() const { return 1; }
  // The view the touch began in; it keeps the touch until the touch ends,
  // even when the finger leaves it.
  View* view() const { return view_.get(); }
  Window* window() const;

  // The location in `view`'s coordinates; in the window's for null.
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;

 private:
  friend class Window;
  TouchPhase phase_ = TouchPhase::Began;
  double timestamp_ = 0;
  std::shared_ptr<View> view_;
  std::weak_ptr<View> window_;
  Point location_;  // in the window
  Point previous_;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

// Something that can receive touches: views and view controllers. What one
// does not handle goes on to its next responder.
class Responder {
 public:
  virtual ~Responder() = default;

  // A view's view controller when it is that controller's view, else its
  // superview; a view controller's view's superview.
  virtual Responder* nextResponder() const { return nullptr; }

  virtual void touchesBegan(const TouchSet& touches);
  virtual void touchesMoved(const TouchSet& touches);
  virtual void touchesEnded(const TouchSet& touches);
  virtual void touchesCancelled(const TouchSet& touches);

  // Keyboard focus comes with text input; nothing takes it yet.
  virtual bool canBecomeFirstResponder() const { return false; }
};

}  // namespace plat
