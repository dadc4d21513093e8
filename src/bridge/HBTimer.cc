/*
 * Keeps a shared table of running timers by name and logs how long each ran. Starting adds an item
 * that stamps the clock as it is built; stopping stamps it again, logs the difference and drops
 * it. The table is reached under one mutex.
 */
#include "bridge/HBTimer.h"

#include <utility>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/text/text.h"

namespace {

std::shared_ptr<plat::Clock> timerClock() { return plat::RunLoop::main().clock(); }

}  // namespace

HBTimerItem::HBTimerItem(std::string name) : name_(std::move(name)) {
  auto clock = timerClock();
  started_ = ended_ = clock->now();
  startedMonotonic_ = endedMonotonic_ = clock->monotonicNow();
}

void HBTimerItem::end() {
  auto clock = timerClock();
  ended_ = clock->now();
  endedMonotonic_ = clock->monotonicNow();
}

void HBTimerItem::log() const {
  // The difference is turned into seconds first, so 0.25 s is logged as 250 ms.
  const double milliseconds = plat::toSeconds(endedMonotonic_ - startedMonotonic_) * 1000.0;
  plat::log("[HBTimer][%@] %fms", name_, milliseconds);
}

HBTimer& HBTimer::sharedInstance() {
  static HBTimer instance;
  return instance;
}

void HBTimer::start(std::string_view name) { sharedInstance().add(name); }

void HBTimer::stop(std::string_view name) { sharedInstance().remove(name); }

void HBTimer::clearAll() { sharedInstance().removeAll(); }

void HBTimer::add(std::string_view name) {
  std::lock_guard lock(mutex_);
  // The lower-case name is just the key; the item keeps the caller's spelling, so a timer started
  // as "Boot" can be stopped as "boot" and is still logged as "Boot".
  std::string key = plat::text::toLower(name);
  if (items_.contains(key)) {
    plat::log("Timer called '%@' already exists.", name);
    return;
  }
  items_.emplace(std::move(key), HBTimerItem(std::string(name)));
}

void HBTimer::remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto found = items_.find(plat::text::toLower(name));
  if (found == items_.end()) {
    plat::log("Timer called '%@' does not exist.", name);
    return;
  }
  found->second.end();
  found->second.log();
  items_.erase(found);
}

void HBTimer::removeAll() {
  std::lock_guard lock(mutex_);
  items_.clear();
}
