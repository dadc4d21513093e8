#pragma once
// Controls: views that track a touch and send actions to targets on control
// events (touch up inside, value changed), with enabled, highlighted and
// selected states.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/ui/view.h"

namespace plat {

// The platform's bits.
using ControlEvents = uint32_t;
inline constexpr ControlEvents kControlEventTouchDown = 1u << 0;
inline constexpr ControlEvents kControlEventTouchDownRepeat = 1u << 1;
inline constexpr ControlEvents kControlEventTouchDragInside = 1u << 2;
inline constexpr ControlEvents kControlEventTouchDragOutside = 1u << 3;
inline constexpr ControlEvents kControlEventTouchDragEnter = 1u << 4;
inline constexpr ControlEvents kControlEventTouchDragExit = 1u << 5;
inline constexpr ControlEvents kControlEventTouchUpInside = 1u << 6;
inline constexpr ControlEvents kControlEventTouchUpOutside = 1u << 7;
inline constexpr ControlEvents kControlEventTouchCancel = 1u << 8;
inline constexpr ControlEvents kControlEventValueChanged = 1u << 12;
inline constexpr ControlEvents kControlEventEditingDidBegin = 1u << 16;
inline constexpr ControlEvents kControlEventEditingChanged = 1u << 17;
inline constexpr ControlEvents kControlEventEditingDidEnd = 1u << 18;
inline constexpr ControlEvents kControlEventEditingDidEndOnExit = 1u << 19;
inline constexpr ControlEvents kControlEventAllTouchEvents = 0x00000FFF;
inline constexpr ControlEvents kControlEventAllEditingEvents = 0x000F0000;
inline constexpr ControlEvents kControlEventAllEvents = 0xFFFFFFFF;

// Combinable state bits; Normal is none of them.
using ControlState = uint32_t;
inline constexpr ControlState kControlStateNormal = 0;
inline constexpr ControlState kControlStateHighlighted = 1u << 0;
inline constexpr ControlState kControlStateDisabled = 1u << 1;
inline constexpr ControlState kControlStateSelected = 1u << 2;

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;

  explicit Control(const Rect& frame = Rect());

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  ControlState state() const;
  bool isTracking() const { return tracking_; }

  // Calls `action` for each of `events`. `target` identifies the caller for
  // removeTarget (any address, or null).
  void addAction(const void* target, Action action, ControlEvents events);
  // A member function of a target held weakly: once the target is gone the
  // action is skipped.
  template <typename T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control& sender), ControlEvents events) {
    addAction(target.get(), bindWeak(std::weak_ptr<T>(target), method), events);
  }
  // Removes the target's actions for `events` (every target's for null).
  void removeTarget(const void* target, ControlEvents events = kControlEventAllEvents);
  size_t actionCount(ControlEvents events) const;
  // Sends the actions registered for any of `events`, in the order added.
  void sendActionsForControlEvents(ControlEvents events);

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;

 protected:
  // Called when a state bit changes (buttons redraw their title and image).
  virtual void stateDidChange() {}

 private:
  struct Registration {
    const void* target;
    Action action;
    ControlEvents events;
  };
  bool touchInside(const TouchSet& touches) const;

  bool enabled_ = true;
  bool highlighted_ = false;
  bool selected_ = false;
  bool tracking_ = false;
  bool touchWasInside_ = false;
  std::vector<Registration> registrations_;
};

}  // namespace plat
