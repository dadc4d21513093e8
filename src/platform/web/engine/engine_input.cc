/*
 * Builds GDK touch, key and focus events by hand and gives them directly to the view's widget.
 * Without a GdkWindow, which a widget has only once realised, touches and keys are dropped. Text
 * is split into characters, each sent as a key press and release. The events of one touch share a
 * sequence number that changes at Began, so a touch has to start with that stage.
 */
#include "platform/web/engine/engine_input.h"

#include <gdk/gdkkeysyms.h>

#include <cstring>
#include <string>

namespace plat::web {

namespace {

GdkSeat* seat() { return gdk_display_get_default_seat(gdk_display_get_default()); }

// Synthesised events go to the view itself: the toolkit's implicit grabs of a
// real press do not apply to an offscreen window.
void deliver(GtkWidget* view, GdkEvent* event) {
  gtk_widget_event(view, event);
  // Frees what the event holds as well, which is why callers give it its own window reference and
  // its own copy of the key's string.
  gdk_event_free(event);
}

GdkEventType touchType(TouchStage stage) {
  switch (stage) {
    case TouchStage::Began:
      return GDK_TOUCH_BEGIN;
    case TouchStage::Moved:
      return GDK_TOUCH_UPDATE;
    case TouchStage::Ended:
      return GDK_TOUCH_END;
    case TouchStage::Cancelled:
      return GDK_TOUCH_CANCEL;
  }
  return GDK_TOUCH_CANCEL;
}

// Decodes one UTF-8 character at `at`, moving past it; U+FFFD for a broken one.
gunichar nextCharacter(std::string_view text, size_t& at) {
  const char* start = text.data() + at;
  const char* end = text.data() + text.size();
  gunichar character = g_utf8_get_char_validated(start, end - start);
  if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) {
    // Skips a single byte, so the caller's loop still advances and decoding resumes at the next
    // one: the byte FF followed by "a" gives U+FFFD, then "a".
    ++at;
    return 0xFFFD;
  }
  at = static_cast<size_t>(g_utf8_next_char(start) - text.data());
  return character;
}

}  // namespace

void EngineInput::touch(TouchStage stage, Point point) {
  GdkWindow* window = gtk_widget_get_window(view_);
  if (!window) return;
  // Raised before use, so the first touch is 1 and its sequence pointer is not null. The pointer
  // is only this number, an identity with nothing behind it.
  if (stage == TouchStage::Began) ++sequence_;
  GdkEvent* event = gdk_event_new(touchType(stage));
  event->touch.window = GDK_WINDOW(g_object_ref(window));
  event->touch.send_event = TRUE;
  event->touch.time = GDK_CURRENT_TIME;
  event->touch.x = point.x;
  event->touch.y = point.y;
  event->touch.x_root = point.x;
  event->touch.y_root = point.y;
  event->touch.sequence = reinterpret_cast<GdkEventSequence*>(static_cast<uintptr_t>(sequence_));
  event->touch.emulating_pointer = TRUE;
  GdkDevice* device = gdk_seat_get_pointer(seat());
  gdk_event_set_device(event, device);
  gdk_event_set_source_device(event, device);
  deliver(view_, event);
}

void EngineInput::type(std::string_view text) {
  // nextCharacter advances `at`. EnginePresenter::typeText waits for one keyup per character, so
  // each must yield exactly one key; "\r\n" therefore presses Enter twice.
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const gunichar character = nextCharacter(text, at);
    switch (character) {
      case '\n':
      case '\r':
        key(GDK_KEY_Return, "\r");
        break;
      case '\t':
        key(GDK_KEY_Tab, "\t");
        break;
      case '\b':
        key(GDK_KEY_BackSpace, "\b");
        break;
      default:
        // A character without a keysym of its own gets its code plus 0x1000000: U+1F600 becomes
        // 0x101F600. The text sent is the original bytes.
        key(gdk_unicode_to_keyval(character), text.substr(start, at - start));
    }
  }
}

void EngineInput::key(unsigned keyval, std::string_view text) {
  GdkWindow* window = gtk_widget_get_window(view_);
  if (!window) return;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint16 keycode = 0;
  guint8 group = 0;
  // The first key that produces the character is used. When the layout has none, keycode and group
  // stay 0 and the event still carries the keyval and the text.
  if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0) {
    keycode = static_cast<guint16>(keys[0].keycode);
    group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.string = g_strndup(text.data(), text.size());
    event->key.length = static_cast<gint>(text.size());
    event->key.hardware_keycode = keycode;
    event->key.group = group;
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat()));
    deliver(view_, event);
  }
}

void EngineInput::focus() {
  gtk_widget_grab_focus(view_);
  GdkWindow* window = gtk_widget_get_window(view_);
  if (!window) return;
  // Grabbing the focus only makes the view the focus widget of its window; a window that is not
  // active passes on no focus-in, so one is sent here.
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(window));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = TRUE;
  gtk_widget_send_focus_change(view_, event);
  gdk_event_free(event);
}

}  // namespace plat::web
