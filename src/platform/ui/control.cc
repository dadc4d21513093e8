/*
 * Turns touches on a view into control events and runs the actions registered for them. A touch
 * that begins while the control is enabled starts tracking; moves, ends and cancels count only
 * while tracking lasts. Each touch step updates the highlight and then sends its event through
 * sendActionsForControlEvents. State setters call stateDidChange only on a real change, so
 * subclasses can redraw from it.
 */
#include "platform/ui/control.h"

#include <algorithm>

#include "platform/foundation/runloop/thread_checker.h"

namespace plat {

Control::Control(const Rect& frame) : View(frame) {}

void Control::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Cleared directly, not through setHighlighted, so that stateDidChange runs once for both
  // changes.
  if (!enabled) highlighted_ = false;
  stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  stateDidChange();
}

void Control::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  stateDidChange();
}

ControlState Control::state() const {
  ControlState state = kControlStateNormal;
  if (highlighted_) state |= kControlStateHighlighted;
  if (!enabled_) state |= kControlStateDisabled;
  if (selected_) state |= kControlStateSelected;
  return state;
}

void Control::addAction(const void* target, Action action, ControlEvents events) {
  if (!action || events == 0) return;
  registrations_.push_back(Registration{target, std::move(action), events});
}

void Control::removeTarget(const void* target, ControlEvents events) {
  for (Registration& registration : registrations_) {
    // Only the named bits go: a registration for touch down and touch up inside stays for the
    // latter when touch down is removed. Entries left with no bits are erased below.
    if (target == nullptr || registration.target == target) registration.events &= ~events;
  }
  std::erase_if(registrations_, [](const Registration& registration) { return registration.events == 0; });
}

size_t Control::actionCount(ControlEvents events) const {
  return size_t(std::count_if(registrations_.begin(), registrations_.end(),
                              [events](const Registration& registration) { return registration.events & events; }));
}

void Control::sendActionsForControlEvents(ControlEvents events) {
  ThreadChecker::mainThread().assertOnValidThread("Control::sendActionsForControlEvents");
  // An action may remove actions or drop the last reference to this control.
  std::shared_ptr<View> keep = weak_from_this().lock();
  // Copied first, because an action that adds or removes registrations would invalidate a loop
  // over the vector. An action removed during the send therefore still runs this time.
  std::vector<Action> actions;
  for (const Registration& registration : registrations_) {
    if (registration.events & events) actions.push_back(registration.action);
  }
  for (const Action& action : actions) action(*this);
}

bool Control::touchInside(const TouchSet& touches) const {
  if (touches.empty()) return false;
  // Only the first touch of the set decides.
  return pointInside(touches.front()->locationInView(this));
}

void Control::touchesBegan(const TouchSet& touches) {
  if (!enabled_) return;  // a disabled control swallows the touch
  tracking_ = true;
  touchWasInside_ = true;
  setHighlighted(true);
  sendActionsForControlEvents(kControlEventTouchDown);
  (void)touches;
}

void Control::touchesMoved(const TouchSet& touches) {
  if (!tracking_) return;
  const bool inside = touchInside(touches);
  // Enter and exit are sent only on crossing the edge, ahead of the inside or outside event that
  // every move sends.
  if (inside != touchWasInside_) {
    sendActionsForControlEvents(inside ? kControlEventTouchDragEnter : kControlEventTouchDragExit);
  }
  touchWasInside_ = inside;
  setHighlighted(inside);
  sendActionsForControlEvents(inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches) {
  if (!tracking_) return;
  // Tracking and highlight end before the actions run, so an action sees the control already
  // released.
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(touchInside(touches) ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet& touches) {
  (void)touches;
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(kControlEventTouchCancel);
}

}  // namespace plat
