#pragma once
// Learns when the page's focus enters or leaves a field that takes typing:
// the engine tells its input method as a phone's browser tells its keyboard.
// It is an input method that composes nothing (keys reach the page as they
// are typed) and reports focus changes to a callback. Main thread only.

#include <webkit2/webkit2.h>

#include <functional>

namespace plat::web {

// Makes the input method for `view` (which takes ownership); `changed` gets
// true when a field gains the focus, false when it loses it.
void observeEditing(WebKitWebView* view, std::function<void(bool editing)> changed);

}  // namespace plat::web
