#pragma once
// Another event loop's sources, run as part of a RunLoop: a library that
// brings its own loop (GLib's main context, which the web engine runs on) is
// polled and dispatched by the thread's one loop instead of by a second,
// hidden one, so that its callbacks and the loop's own tasks, timers and
// descriptors interleave in order.

#include <poll.h>

#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/clock/clock.h"

namespace plat {

class ForeignEventSource {
 public:
  virtual ~ForeignEventSource() = default;

  // Before the loop waits: appends the descriptors the foreign loop wants
  // watched and answers how long, in real time, it may wait at most
  // (nullopt: no limit; zero: something is ready now).
  virtual std::optional<Duration> prepareWait(std::vector<pollfd>& fds) = 0;
  // After the wait, with the results of exactly the descriptors it appended.
  virtual void finishWait(std::span<const pollfd> fds) = 0;
  // Dispatches whatever is ready now without waiting; true when anything ran.
  virtual bool dispatchReady() = 0;
};

}  // namespace plat
