#include "platform/web/page_timers.h"

#include <algorithm>
#include <chrono>

namespace plat::web {

int64_t PageTimers::add(Duration delay, bool repeats) {
  int64_t id = nextId_++;
  delay = std::max(delay, Duration::zero());
  // Cancelling a timer on the loop's thread guarantees its task never runs
  // again, and the page cancels all of them when it closes: `this` is alive.
  TimerHandle handle;
  if (repeats) {
    handle = RunLoop::main().addRepeatingTimer(std::max<Duration>(delay, std::chrono::milliseconds(1)),
                                               [this, id] { fired(id, true); });
  } else {
    handle = RunLoop::main().addTimer(delay, [this, id] { fired(id, false); });
  }
  timers_[id] = handle;
  return id;
}

void PageTimers::cancel(int64_t id) {
  auto found = timers_.find(id);
  if (found == timers_.end()) return;
  found->second.cancel();
  timers_.erase(found);
}

void PageTimers::cancelAll() {
  for (auto& [id, handle] : timers_) handle.cancel();
  timers_.clear();
}

void PageTimers::fired(int64_t id, bool repeats) {
  if (!repeats) timers_.erase(id);
  // Copied: the callback may close the page, which clears these timers.
  Fire fire = fire_;
  fire(id);
}

}  // namespace plat::web
