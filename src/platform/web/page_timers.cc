#include "platform/web/page_timers.h"

#include <algorithm>
#include <chrono>

namespace plat::web {

int64_t PageTimers::add(Duration delay, bool repeats) {
  int64_t id = nextId_++;
  delay = std::max(delay, Duration::zero());
  // The timers are members: `this` outlives them.
  Timer& timer = timers_[id];
  if (repeats) {
    timer.startRepeating(std::max<Duration>(delay, std::chrono::milliseconds(1)), [this, id] { fired(id, true); });
  } else {
    timer.start(delay, [this, id] { fired(id, false); });
  }
  return id;
}

void PageTimers::cancel(int64_t id) {
  timers_.erase(id);
}

void PageTimers::cancelAll() {
  timers_.clear();
}

void PageTimers::fired(int64_t id, bool repeats) {
  if (!repeats) timers_.erase(id);
  // Copied: the callback may close the page, which clears these timers.
  Fire fire = fire_;
  fire(id);
}

}  // namespace plat::web
