#pragma once
// Input for the engine's view as the device's finger and keyboard would give
// it: touches (which the engine also turns into the mouse events and clicks
// a phone's browser fires), and keys, one per character typed, with the
// editing keys (Enter, Backspace, Tab) as their own keys. Points are in the
// view's coordinates, in points. Main thread only.

#include <gtk/gtk.h>

#include <string_view>

#include "platform/graphics/geometry.h"

namespace plat::web {

enum class TouchStage { Began, Moved, Ended, Cancelled };

class EngineInput {
 public:
  explicit EngineInput(GtkWidget* view) : view_(view) {}

  void touch(TouchStage stage, Point point);
  // Types `text`: a key for each character ("\n" is Enter, "\t" Tab, "\b"
  // Backspace).
  void type(std::string_view text);
  // The view takes the keyboard focus, as the page's window would when shown.
  void focus();

 private:
  void key(unsigned keyval, std::string_view text);

  GtkWidget* view_;
  // One finger at a time; each touch a sequence of its own.
  unsigned sequence_ = 0;
};

}  // namespace plat::web
