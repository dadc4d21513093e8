/*
 * Builds JavaScript source as C++ strings; nothing here runs it. Helper functions are pasted into
 * self-calling functions, so their names stay local to one evaluation, and the caller's text goes
 * in through quoted. The event queries depend on observerScript having run in the document: it
 * fills window.__hbCounts and the cancelled flags, which eventCount, eventCountReached,
 * moveCancelled and tapTaken read.
 */
#include "platform/web/engine/page_scripts.h"

#include <cstdio>

namespace plat::web::page_scripts {

namespace {

// The first element matching a selector: in the document, else inside the
// open shadow roots of its web components (in document order), where a
// component's own fields and buttons live.
constexpr const char* kQueryDeep = R"JS(
function hbShadowRoots(root) {
  var found = [];
  var all = root.querySelectorAll('*');
  for (var i = 0; i < all.length; i++) {
    if (all[i].shadowRoot) found = found.concat([all[i].shadowRoot], hbShadowRoots(all[i].shadowRoot));
  }
  return found;
}
function hbQueryDeep(selector) {
  var roots = [document].concat(hbShadowRoots(document));
  for (var i = 0; i < roots.length; i++) {
    var found = roots[i].querySelector(selector);
    if (found) return found;
  }
  return null;
}
)JS";

// The element that has the focus, inside the shadow roots it lies in.
constexpr const char* kFocusedDeep = R"JS(
function hbFocused() {
  var e = document.activeElement;
  while (e && e.shadowRoot && e.shadowRoot.activeElement) e = e.shadowRoot.activeElement;
  return e;
}
)JS";

// The rectangle of element `e` once in view, as the answer form: an element
// the screen shows whole is not moved, as a finger would tap it where it is.
constexpr const char* kRectOf = R"JS(
function hbRectOf(e) {
  if (!e) return '';
  var r = e.getBoundingClientRect();
  var shown = r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth;
  if (!shown && e.scrollIntoView) e.scrollIntoView({block: 'center', inline: 'center', behavior: 'instant'});
  // A link that wraps has a box per line: a finger taps the first one, not
  // the gap between them.
  r = e.getBoundingClientRect();
  var boxes = e.getClientRects();
  for (var i = 0; i < boxes.length; i++) {
    if (boxes[i].width > 0 && boxes[i].height > 0) { r = boxes[i]; break; }
  }
  if (r.width <= 0 && r.height <= 0) return '';
  return r.left + ' ' + r.top + ' ' + r.width + ' ' + r.height;
}
)JS";

}  // namespace

// Escapes what would end or break a double-quoted literal and copies other bytes as they are, so
// UTF-8 text passes through. The text a"b comes out as "a\"b", outer quotes included.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  // U+2028 and U+2029 end a line in older engines' string literals.
  for (size_t at = out.find("\xE2\x80\xA8"); at != std::string::npos; at = out.find("\xE2\x80\xA8", at)) {
    // The replacement is plain ASCII and cannot match the pattern, so the search may go on from
    // the same place.
    out.replace(at, 3, "\\u2028");
  }
  for (size_t at = out.find("\xE2\x80\xA9"); at != std::string::npos; at = out.find("\xE2\x80\xA9", at)) {
    out.replace(at, 3, "\\u2029");
  }
  return out + "\"";
}

// The counting listeners are added first, so a mouseup or click that the later listeners stop is
// still counted. A drag is a move of more than 10 CSS pixels on either axis: from (100, 100),
// (108, 109) is still a tap and (111, 100) is not. Counting works without the message handler;
// only the reports need it. Scroll, resize and load events before the next frame fold into one
// report of four numbers. The viewport message carries null when the page has no such tag, and an
// empty string when the tag has no content.
std::string observerScript() {
  // The handler's name is pasted after a dot, so it must be a plain JavaScript identifier.
  return std::string(R"JS(
(function () {
  var counts = {};
  window.__hbCounts = counts;
  ['touchend', 'touchcancel', 'mouseup', 'click', 'keyup', 'input', 'focusin', 'focusout'].forEach(function (type) {
    window.addEventListener(type, function () { counts[type] = (counts[type] || 0) + 1; }, true);
  });
  // Whether the page cancelled the touch under way (its touchstart or its
  // touchend): a phone's browser then sends no mouse events and no click,
  // nor for a finger that moved (a drag scrolls, it does not click). The
  // engine would, so they stop here, before any listener of the page's (this
  // world's listeners come first). An event's defaultPrevented is known once
  // every handler of it has run: "touchsettled" and "touchmovesettled" count
  // the touchends and moves known so, and __hbTouchCancelled and
  // __hbMoveCancelled say how the last ones went (a cancelled move does not
  // scroll).
  var touchStart = null;
  var touchEnd = null;
  var touchDragged = false;
  var startX = 0;
  var startY = 0;
  function touchCancelled() {
    return !!((touchStart && touchStart.defaultPrevented) || (touchEnd && touchEnd.defaultPrevented));
  }
  window.addEventListener('touchstart', function (e) {
    touchStart = e;
    touchEnd = null;
    touchDragged = false;
    if (e.touches.length) {
      startX = e.touches[0].clientX;
      startY = e.touches[0].clientY;
    }
  }, true);
  window.addEventListener('touchmove', function (e) {
    if (e.touches.length && Math.max(Math.abs(e.touches[0].clientX - startX), Math.abs(e.touches[0].clientY - startY)) > 10) {
      touchDragged = true;
    }
    setTimeout(function () {
      window.__hbMoveCancelled = e.defaultPrevented;
      counts.touchmovesettled = (counts.touchmovesettled || 0) + 1;
    }, 0);
  }, true);
  window.addEventListener('touchend', function (e) {
    touchEnd = e;
    setTimeout(function () {
      window.__hbTouchCancelled = touchCancelled();
      counts.touchsettled = (counts.touchsettled || 0) + 1;
    }, 0);
  }, true);
  ['mousedown', 'mouseup', 'click'].forEach(function (type) {
    window.addEventListener(type, function (e) {
      if (touchDragged || touchCancelled()) {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
    }, true);
  });
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.)JS") +
         kObserverHandler + R"JS(;
  if (!handler) return;
  var pending = false;
  function report() {
    pending = false;
    var root = document.scrollingElement || document.documentElement;
    if (!root) return;
    handler.postMessage([window.scrollX, window.scrollY, root.scrollWidth, root.scrollHeight]);
  }
  function schedule() {
    if (pending) return;
    pending = true;
    window.requestAnimationFrame(report);
  }
  window.addEventListener('scroll', schedule, true);
  window.addEventListener('resize', schedule);
  window.addEventListener('load', schedule);
  document.addEventListener('DOMContentLoaded', function () {
    var meta = document.querySelector('meta[name="viewport" i]');
    handler.postMessage(['viewport', meta ? String(meta.getAttribute('content') || '') : null]);
    schedule();
    if (window.ResizeObserver) new ResizeObserver(schedule).observe(document.documentElement);
  });
})();
)JS";
}

// querySelector throws on a selector it cannot parse. The catch turns that into text led by an
// exclamation mark, which can be mistaken neither for a rectangle nor for the empty answer of no
// match.
std::string elementBySelector(std::string_view selector) {
  return std::string("(function(){") + kRectOf + kQueryDeep + "try { return hbRectOf(hbQueryDeep(" + quoted(selector) +
         ")); } catch (e) { return '!' + e.message; } })()";
}

// Elements come in document order, parents before children, so a match replaces the one held only
// when it lies inside it. With a button reading OK inside a div, the div is found first and the
// button takes its place; a second OK elsewhere does not. All elements are tried for an exact text
// or field value before a partial match counts, so Save wins over an earlier Save as.
std::string elementByText(std::string_view text) {
  return std::string("(function(){") + kRectOf + "var wanted = " + quoted(text) + R"JS(;
  function textOf(e) { return (e.innerText !== undefined ? e.innerText : e.textContent || '').trim(); }
  function innermost(test) {
    var found = null;
    var all = document.body ? document.body.getElementsByTagName('*') : [];
    for (var i = 0; i < all.length; i++) {
      var e = all[i];
      if (e.tagName === 'SCRIPT' || e.tagName === 'STYLE') continue;
      if (!test(e)) continue;
      var r = e.getBoundingClientRect();
      if (r.width <= 0 && r.height <= 0) continue;
      if (!found || found.contains(e)) found = e;
    }
    return found;
  }
  var exact = innermost(function (e) { return textOf(e) === wanted || e.value === wanted; });
  return hbRectOf(exact || innermost(function (e) { return textOf(e).indexOf(wanted) >= 0; }));
})()
)JS";
}

// With nothing focused, the browser gives the body as the active element, hence the empty answer
// for it. The field is measured where it is, without the scrolling hbRectOf does.
std::string focusedElement() {
  return std::string("(function () {") + kFocusedDeep + R"JS(
  var e = hbFocused();
  if (!e || e === document.body) return '';
  var r = e.getBoundingClientRect();
  return r.left + ' ' + r.top + ' ' + r.width + ' ' + r.height;
})())JS";
}

std::string blurFocusedElement() {
  return std::string("(function () {") + kFocusedDeep + "var e = hbFocused(); if (e && e.blur) e.blur(); })()";
}

std::string eventCount(std::string_view type) {
  return "String((window.__hbCounts || {})[" + quoted(type) + "] || 0)";
}

// The count is a total since the document began, not a number of new events: after 3 keyups,
// waiting for one more means asking for 4.
std::string eventCountReached(std::string_view type, int64_t count) {
  return "String(((window.__hbCounts || {})[" + quoted(type) + "] || 0) >= " + std::to_string(count) + ")";
}

std::string moveCancelled() { return "String(!!window.__hbMoveCancelled)"; }

// The cancelled flag still tells of the previous touch until touchsettled reaches this one's
// number, so it is believed only then. With touchEnds 2 and clicks 2, the answer is true at
// touchend 2 and click 2, or with click still at 1 once touchsettled is 2 and the flag is set.
std::string tapTaken(int64_t touchEnds, int64_t clicks) {
  const std::string touchEnd = std::to_string(touchEnds);
  return "(function () { var c = window.__hbCounts || {}; return String((c.touchend || 0) >= " + touchEnd +
         " && ((c.click || 0) >= " + std::to_string(clicks) + " || ((c.touchsettled || 0) >= " + touchEnd +
         " && !!window.__hbTouchCancelled))); })()";
}

std::string scrollTo(double x, double y) {
  char script[96];
  std::snprintf(script, sizeof script, "window.scrollTo(%.3f, %.3f)", x, y);
  return script;
}

// Gives on request the numbers the observer posts by itself; without a root element both sizes are
// 0.
std::string scrollState() {
  return R"JS((function () {
  var root = document.scrollingElement || document.documentElement;
  return window.scrollX + ' ' + window.scrollY + ' ' + (root ? root.scrollWidth : 0) + ' ' + (root ? root.scrollHeight : 0);
})())JS";
}

}  // namespace plat::web::page_scripts
