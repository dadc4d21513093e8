#pragma once
// Wall and monotonic time for the whole system. Nothing else reads the system
// clocks: code asks a plat::Clock, so tests can swap in a VirtualClock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/value/value.h"

namespace plat {

using Duration = std::chrono::nanoseconds;

// Tag for the monotonic time line. Each clock has its own origin; only
// differences between two readings of the same clock mean anything.
struct MonotonicTimeline {};
using MonotonicTime = std::chrono::time_point<MonotonicTimeline, Duration>;

// The platform speaks time intervals in seconds as doubles.
Duration durationFromSeconds(double seconds);
double toSeconds(Duration duration);

class Clock {
 public:
  virtual ~Clock() = default;

  // Seconds since 1970-01-01 00:00:00 UTC. Jumps when the time of day is set.
  virtual double secondsSince1970() const = 0;
  // A time that never goes back, for intervals and timers.
  virtual MonotonicTime monotonicNow() const = 0;

  Date now() const { return Date{secondsSince1970()}; }

  // The real clock of the machine.
  static std::shared_ptr<Clock> system();
  // The process-wide clock for code that has no clock of its own (for
  // instance no run loop at hand): the system clock unless a test set another.
  // Run loops do not follow it: each has its own clock (see run_loop.h).
  static std::shared_ptr<Clock> shared();
  // Replaces the process-wide clock; null restores the system clock.
  static void setShared(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
 public:
  double secondsSince1970() const override;
  MonotonicTime monotonicNow() const override;
};

// A clock that moves only when told to. Tests advance it by hand, and run
// loops attached to it advance it when they have nothing else to do (see
// run_loop.h). Every member is thread-safe.
class VirtualClock final : public Clock {
 public:
  // 2020-09-13 12:26:40 UTC: a fixed, ordinary date so that runs repeat.
  static constexpr double kDefaultStart = 1600000000.0;

  explicit VirtualClock(double secondsSince1970 = kDefaultStart);

  double secondsSince1970() const override;
  MonotonicTime monotonicNow() const override;

  // Moves wall and monotonic time forward together. A negative duration is a
  // programming error (std::invalid_argument): monotonic time never goes back.
  void advance(Duration by);
  // Moves forward to `time`; does nothing when the clock is already there or past.
  void advanceTo(MonotonicTime time);
  // Sets the time of day only, as when the user changes the date; monotonic
  // time does not move.
  void setSecondsSince1970(double seconds);

  // Observers run after every change of time, on the thread that made it and
  // outside the clock's lock (run loops use this to wake up and fire timers).
  using ObserverId = uint64_t;
  ObserverId addObserver(std::function<void()> observer);
  void removeObserver(ObserverId id);

 private:
  void notifyObservers();

  mutable std::mutex mutex_;
  // Wall time is kept as a base plus the exact monotonic time since it was
  // set, so that many small advances do not pile up rounding errors.
  double wallBase_;
  MonotonicTime wallAnchor_;
  MonotonicTime monotonic_;
  ObserverId nextObserverId_ = 1;
  std::map<ObserverId, std::shared_ptr<std::function<void()>>> observers_;
};

}  // namespace plat
