/*
 * Supplies wall and monotonic time, either from the machine or from a VirtualClock moved by its
 * callers. The process-wide clock sits in a mutex-guarded slot that starts out as the system
 * clock. In VirtualClock one mutex covers times and observers; each change is made under it, and
 * the observers are called after it is released.
 */
#include "platform/foundation/clock/clock.h"

#include <stdexcept>
#include <vector>

namespace plat {

// Fractions of a nanosecond are cut toward zero. The value must fit 64-bit nanoseconds, about 292
// years either way.
Duration durationFromSeconds(double seconds) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

double toSeconds(Duration duration) { return std::chrono::duration<double>(duration).count(); }

double SystemClock::secondsSince1970() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

MonotonicTime SystemClock::monotonicNow() const {
  auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
  return MonotonicTime(std::chrono::duration_cast<Duration>(sinceBoot));
}

namespace {
std::mutex& sharedClockMutex() {
  static std::mutex mutex;
  return mutex;
}
// Leaked on purpose: clocks are read from any thread until the very end of the process.
std::shared_ptr<Clock>& sharedClockSlot() {
  static auto* slot = new std::shared_ptr<Clock>(Clock::system());
  return *slot;
}
}  // namespace

std::shared_ptr<Clock> Clock::system() {
  static auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
  return *clock;
}

std::shared_ptr<Clock> Clock::shared() {
  std::lock_guard lock(sharedClockMutex());
  return sharedClockSlot();
}

void Clock::setShared(std::shared_ptr<Clock> clock) {
  // Null is replaced before the slot is written, so shared() never returns null.
  if (!clock) clock = system();
  std::lock_guard lock(sharedClockMutex());
  sharedClockSlot() = std::move(clock);
}

// The monotonic origin is arbitrary but not zero, so that a default-constructed
// MonotonicTime is never mistaken for "now".
VirtualClock::VirtualClock(double secondsSince1970)
    : wallBase_(secondsSince1970), wallAnchor_(std::chrono::hours(1000)), monotonic_(wallAnchor_) {}

double VirtualClock::secondsSince1970() const {
  std::lock_guard lock(mutex_);
  return wallBase_ + toSeconds(monotonic_ - wallAnchor_);
}

MonotonicTime VirtualClock::monotonicNow() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void VirtualClock::advance(Duration by) {
  if (by < Duration::zero()) throw std::invalid_argument("VirtualClock cannot go back in time");
  {
    std::lock_guard lock(mutex_);
    monotonic_ += by;
  }
  // Even an advance by zero notifies, unlike advanceTo, which returns early when time would not
  // move.
  notifyObservers();
}

void VirtualClock::advanceTo(MonotonicTime time) {
  {
    std::lock_guard lock(mutex_);
    if (time <= monotonic_) return;
    monotonic_ = time;
  }
  notifyObservers();
}

void VirtualClock::setSecondsSince1970(double seconds) {
  {
    std::lock_guard lock(mutex_);
    wallBase_ = seconds;
    // Moving the anchor makes the new time count from this moment: set to 500, then advanced by
    // two seconds, the clock reads 502 whatever had passed before.
    wallAnchor_ = monotonic_;
  }
  notifyObservers();
}

VirtualClock::ObserverId VirtualClock::addObserver(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  ObserverId id = nextObserverId_++;
  observers_.emplace(id, std::make_shared<std::function<void()>>(std::move(observer)));
  return id;
}

// An observer already in a running notification's snapshot may still be called once after this
// returns, so what it captures must remain valid until then.
void VirtualClock::removeObserver(ObserverId id) {
  std::lock_guard lock(mutex_);
  observers_.erase(id);
}

void VirtualClock::notifyObservers() {
  std::vector<std::shared_ptr<std::function<void()>>> snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot.reserve(observers_.size());
    for (const auto& [id, observer] : observers_) snapshot.push_back(observer);
  }
  // With the lock released, an observer may read the clock, change it, or add and remove observers
  // without deadlock. One added now waits for the next change.
  for (const auto& observer : snapshot) (*observer)();
}

}  // namespace plat
