#pragma once
// Named interval timers that write their length to the system log; the host uses
// them to time the start-up of its plugins.

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/value/value.h"

// One running timer. Times come from the main run loop's clock.
class HBTimerItem {
 public:
  explicit HBTimerItem(std::string name);

  // The name as the caller of start passed it.
  const std::string& name() const { return name_; }
  plat::Date started() const { return started_; }
  plat::Date ended() const { return ended_; }
  void end();
  // Writes "[HBTimer][<name>] <milliseconds>ms". The length is measured on the
  // monotonic clock, so a change of the time of day cannot make it negative.
  void log() const;

 private:
  std::string name_;
  plat::Date started_;
  plat::Date ended_;
  plat::MonotonicTime startedMonotonic_;
  plat::MonotonicTime endedMonotonic_;
};

// Timer names compare without letter case.
class HBTimer {
 public:
  static HBTimer& sharedInstance();

  // Class-level forms on the shared instance.
  static void start(std::string_view name);
  static void stop(std::string_view name);
  static void clearAll();

  // Starts a timer; a running one of the same name is logged and left as it is.
  void add(std::string_view name);
  // Ends and logs a timer; an unknown name is logged.
  void remove(std::string_view name);
  void removeAll();

 private:
  // start and stop are class-level and so reachable from any thread.
  mutable std::mutex mutex_;
  std::map<std::string, HBTimerItem, std::less<>> items_;
};
