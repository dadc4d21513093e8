#pragma once
// Traces a gesture pattern on a grid through the window, by node numbers, as a
// finger would: down on the first node's centre, straight on to each next
// centre, up on the last.

#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/ui/window.h"
#include "plugins/LockPattern/GPGestureLockView.h"

namespace hbtest {

enum class TraceEnd {
  Lifted,     // the finger lifts on the last node
  Cancelled,  // the system takes the touch away there
  Held,       // the finger stays down on the last node
};

// The centre of a node in the window's coordinates (the grid laid out first).
plat::Point nodeCentreInWindow(GPGestureLockView& grid, int node);

// Sends the touches of the pattern through the window. Each step moves
// straight from one centre to the next, so a node it passes over is not
// touched on the way.
void traceGesture(plat::Window& window, GPGestureLockView& grid, const std::vector<int>& nodes,
                  TraceEnd end = TraceEnd::Lifted);

}  // namespace hbtest
