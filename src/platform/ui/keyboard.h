#pragma once
// The on-screen keyboard: it rises from the bottom of the main screen while a
// text input has focus and falls when editing ends. Listeners learn of it on
// the default notification centre (no object), with its frames in screen
// coordinates in the platform's text form of a rectangle.

#include <optional>

#include "platform/foundation/runloop/timer.h"
#include "platform/foundation/value/value.h"
#include "platform/graphics/geometry.h"

namespace plat {

inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";

inline constexpr const char* UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* UIKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

// The keyboard of one text-input owner (a web view). Main thread only.
class Keyboard {
 public:
  static constexpr double kPortraitHeight = 216;
  static constexpr double kLandscapeHeight = 162;
  static constexpr double kAnimationDuration = 0.25;
  static constexpr int kAnimationCurve = 7;

  Keyboard() = default;
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Posts the will-notification now and the did-notification when the
  // animation has run on the main loop's clock. Nothing when already in
  // that state; a did-notification still pending is posted first.
  void show();
  void hide();
  bool isVisible() const { return visible_; }

  // The height of the bar above the keys (the input accessory view of what
  // takes the typing; 0 without one). The keyboard's frames include it.
  double accessoryHeight() const { return accessoryHeight_; }
  // Takes the input views again with a new accessory height: a keyboard that
  // is up changes its size as it would show, with a will-show now and a
  // did-show after the animation, from its old frame to its new one.
  // Nothing else when the height is unchanged or the keyboard is down.
  void reloadInputViews(double accessoryHeight);

  // Where the keyboard stands on the main screen as it is now, with an
  // accessory bar of that height above its keys.
  static Rect shownFrame(double accessoryHeight = 0);
  static Rect hiddenFrame(double accessoryHeight = 0);
  // The rectangle under `key` of a keyboard notification's user info.
  static std::optional<Rect> frameFromUserInfo(const Value& userInfo, const char* key);

 private:
  void transition(bool show);
  // Posts the will-notification now and schedules the did-notification.
  void announce(bool show, const Rect& begin, const Rect& end);
  void postPendingDid();

  bool visible_ = false;
  double accessoryHeight_ = 0;
  // A did-notification still pending is dropped with the keyboard.
  Timer didTimer_;
  const char* pendingDid_ = nullptr;
  Value pendingUserInfo_;
};

}  // namespace plat
