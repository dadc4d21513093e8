#pragma once
// Scripts the host runs in the page, in a script world of its own: the
// page's scripts do not see their variables, and cannot stand in for them.

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::web::page_scripts {

// The host's script world.
inline constexpr const char* kWorld = "hbhost";
// The message handler (in that world) the page-side observer posts to.
inline constexpr const char* kObserverHandler = "hbhostObserver";

// Runs at the start of every main-frame document, in the host's world:
// reports the page's scroll position and size to the host, and counts the
// input events the page has received (for waits on typed and tapped input).
std::string observerScript();

// Scrolls the first element matching `selector` (a CSS selector, as the
// page's own querySelector reads it; in the document first, then inside the
// open shadow roots of its web components) into view and answers its
// rectangle in the viewport as "x y width height", or "" when none matches
// or it has no box; "!" and the message when the selector is invalid.
std::string elementBySelector(std::string_view selector);
// The same for the innermost element whose text is `text`, else the
// innermost whose text contains it.
std::string elementByText(std::string_view text);
// The rectangle of the focused field, as above ("" when none has focus);
// a field inside a web component's shadow root counts as itself.
std::string focusedElement();
// Takes the focus from the focused field.
std::string blurFocusedElement();
// How many events of `type` the page's window has seen so far.
std::string eventCount(std::string_view type);
// "true" once the page's window has seen `count` events of `type` in all.
std::string eventCountReached(std::string_view type, int64_t count);
// "true" when the page cancelled the last move of a finger (once
// "touchmovesettled" counts it).
std::string moveCancelled();
// "true" once a tap has run its course in the page: its touchend (the
// `touchEnds`th) and then its click (the `clicks`th), or no click when the
// page cancelled the touch.
std::string tapTaken(int64_t touchEnds, int64_t clicks);
// Scrolls the page to a point in CSS pixels.
std::string scrollTo(double x, double y);
// The page's scroll position and size, "x y width height".
std::string scrollState();

// A JavaScript string literal for `text`.
std::string quoted(std::string_view text);

}  // namespace plat::web::page_scripts
