/*
 * Turns node numbers into window points and sends them as one touch, from the first node to the
 * last.
 */
#include "plugins/support/gesture_trace.h"

namespace hbtest {

plat::Point nodeCentreInWindow(GPGestureLockView& grid, int node) {
  grid.layoutIfNeeded();
  // A node number outside the grid throws here.
  const plat::Button& button = *grid.buttons().at(size_t(node));
  return button.convertPointToView(button.bounds().center(), nullptr);
}

void traceGesture(plat::Window& window, GPGestureLockView& grid, const std::vector<int>& nodes, TraceEnd end) {
  if (nodes.empty()) return;
  window.sendTouch(plat::TouchPhase::Began, nodeCentreInWindow(grid, nodes.front()));
  for (size_t i = 1; i < nodes.size(); ++i) {
    window.sendTouch(plat::TouchPhase::Moved, nodeCentreInWindow(grid, nodes[i]));
  }
  const plat::Point last = nodeCentreInWindow(grid, nodes.back());
  // For Held neither branch sends anything, so the touch is still down when this returns.
  if (end == TraceEnd::Lifted) window.sendTouch(plat::TouchPhase::Ended, last);
  if (end == TraceEnd::Cancelled) window.sendTouch(plat::TouchPhase::Cancelled, last);
}

}  // namespace hbtest
