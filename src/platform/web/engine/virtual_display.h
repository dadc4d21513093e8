#pragma once
// A private virtual X display for the web engine when the process has none:
// the host and the tests need no display from their user. Started on first
// need, it lives as long as the process and dies with it (also when the
// process is killed).

#include <optional>
#include <string>

#include "platform/foundation/value/error.h"

namespace plat::web {

class VirtualDisplay {
 public:
  // Makes sure DISPLAY names a display: leaves a set one alone, otherwise
  // starts a virtual one and sets DISPLAY to it. Main thread, before the
  // toolkit starts. False with `error` when no display could be had.
  [[nodiscard]] static bool ensure(Error* error);
  // Launches the virtual display now, when none is set, without waiting for
  // it: it comes up while the process does other work, and ensure() then
  // waits only for what is left. Main thread.
  static void startEarly();

  // The display started here (":N"), if any.
  static std::optional<std::string> started();
};

}  // namespace plat::web
