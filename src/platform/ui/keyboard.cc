/*
 * Models the keyboard as a visible flag, an accessory height and frames worked out from the main
 * screen. show, hide and reloadInputViews find the old and new frames and pass them to announce,
 * which posts the will-notification and starts a timer for the matching did-notification. At most
 * one did-notification is pending, and it is posted early if another change comes first.
 */
#include "platform/ui/keyboard.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/screen.h"

namespace plat {

Rect Keyboard::shownFrame(double accessoryHeight) {
  const Rect screen = Screen::mainScreen().bounds();
  const double keys = screen.width() > screen.height() ? kLandscapeHeight : kPortraitHeight;
  // On a 320x480 screen with a 44 bar the height is 216 + 44 = 260 and the top is at 220. A
  // negative bar height counts as 0.
  const double height = keys + std::max(accessoryHeight, 0.0);
  return Rect(0, screen.height() - height, screen.width(), height);
}

Rect Keyboard::hiddenFrame(double accessoryHeight) {
  const Rect shown = shownFrame(accessoryHeight);
  // Moved down by its own height, so its top touches the screen's bottom edge.
  return shown.offsetBy(0, shown.height());
}

std::optional<Rect> Keyboard::frameFromUserInfo(const Value& userInfo, const char* key) {
  if (!userInfo.isDictionary()) return std::nullopt;
  const Value& value = userInfo[key];
  if (!value.isString()) return std::nullopt;
  return Rect::fromString(value.asString());
}

void Keyboard::show() { transition(true); }

void Keyboard::hide() { transition(false); }

void Keyboard::transition(bool show) {
  ThreadChecker::mainThread().assertOnValidThread("Keyboard");
  if (visible_ == show) return;
  // Finishes the previous change first, so listeners get its did-notification before the next
  // will-notification.
  postPendingDid();
  visible_ = show;
  const Rect begin = show ? hiddenFrame(accessoryHeight_) : shownFrame(accessoryHeight_);
  const Rect end = show ? shownFrame(accessoryHeight_) : hiddenFrame(accessoryHeight_);
  announce(show, begin, end);
}

void Keyboard::reloadInputViews(double accessoryHeight) {
  ThreadChecker::mainThread().assertOnValidThread("Keyboard");
  if (accessoryHeight == accessoryHeight_) return;
  // Taken before the new height is stored, or both frames would be the same.
  const Rect begin = shownFrame(accessoryHeight_);
  accessoryHeight_ = accessoryHeight;
  // While the keyboard is down the height is only stored, for the next show.
  if (!visible_) return;
  postPendingDid();
  announce(true, begin, shownFrame(accessoryHeight_));
}

void Keyboard::announce(bool show, const Rect& begin, const Rect& end) {
  Value userInfo = Value::dictionary({{UIKeyboardFrameBeginUserInfoKey, begin.description()},
                                      {UIKeyboardFrameEndUserInfoKey, end.description()},
                                      {UIKeyboardAnimationDurationUserInfoKey, kAnimationDuration},
                                      {UIKeyboardAnimationCurveUserInfoKey, kAnimationCurve}});
  pendingDid_ = show ? UIKeyboardDidShowNotification : UIKeyboardDidHideNotification;
  pendingUserInfo_ = userInfo;
  didTimer_.start(durationFromSeconds(kAnimationDuration), [this] { postPendingDid(); });
  // Last: a listener may move the keyboard again from here.
  NotificationCenter::defaultCenter().post(
      Notification{show ? UIKeyboardWillShowNotification : UIKeyboardWillHideNotification, {}, userInfo});
}

void Keyboard::postPendingDid() {
  didTimer_.stop();
  // Cleared before posting, so a listener that shows or hides the keyboard from here does not post
  // the same notification twice.
  const char* name = std::exchange(pendingDid_, nullptr);
  if (!name) return;
  NotificationCenter::defaultCenter().post(Notification{name, {}, std::move(pendingUserInfo_)});
}

}  // namespace plat
