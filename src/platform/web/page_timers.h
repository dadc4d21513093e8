#pragma once
// The timers of one page (setTimeout and setInterval) on the main run loop,
// so that a test's virtual clock drives them. They die with the page.

#include <cstdint>
#include <functional>
#include <map>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/timer.h"

namespace plat::web {

class PageTimers {
 public:
  // Called with the timer's id each time it fires. It must hold the page
  // strongly for the duration of the call before anything else (the page
  // owns these timers).
  using Fire = std::function<void(int64_t id)>;

  explicit PageTimers(Fire fire) : fire_(std::move(fire)) {}
  PageTimers(const PageTimers&) = delete;
  PageTimers& operator=(const PageTimers&) = delete;

  // A repeating timer's interval is at least a millisecond, so that an
  // interval of 0 cannot keep the loop from ever waiting.
  int64_t add(Duration delay, bool repeats);
  // Unknown or fired ids are ignored.
  void cancel(int64_t id);
  void cancelAll();

 private:
  void fired(int64_t id, bool repeats);

  Fire fire_;
  int64_t nextId_ = 1;
  std::map<int64_t, Timer> timers_;
};

}  // namespace plat::web
