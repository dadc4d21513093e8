/*
 * Converts a touch's stored window coordinates into those of a view, and passes touch events along
 * the responder chain. Each default handler calls the same handler on the next responder, until an
 * override keeps the event or the chain ends.
 */
#include "platform/ui/touch.h"

#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace plat {

Window* Touch::window() const { return static_cast<Window*>(window_.lock().get()); }

Point Touch::locationInView(const View* view) const {
  // The locked pointer keeps the window alive during the conversion. Without a view or window the
  // point is returned unconverted.
  std::shared_ptr<View> window = window_.lock();
  if (!view || !window) return location_;
  return view->convertPointFromView(location_, window.get());
}

Point Touch::previousLocationInView(const View* view) const {
  std::shared_ptr<View> window = window_.lock();
  if (!view || !window) return previous_;
  return view->convertPointFromView(previous_, window.get());
}

void Responder::touchesBegan(const TouchSet& touches) {
  if (Responder* next = nextResponder()) next->touchesBegan(touches);
}

void Responder::touchesMoved(const TouchSet& touches) {
  if (Responder* next = nextResponder()) next->touchesMoved(touches);
}

void Responder::touchesEnded(const TouchSet& touches) {
  if (Responder* next = nextResponder()) next->touchesEnded(touches);
}

void Responder::touchesCancelled(const TouchSet& touches) {
  if (Responder* next = nextResponder()) next->touchesCancelled(touches);
}

}  // namespace plat
