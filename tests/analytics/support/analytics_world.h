#pragma once
// The world one analytics-client test runs in: the test environment (the
// main loop and the process on one virtual clock, a temporary device) with a
// bundle of version 1.0, seeded randomness, and the client's shared objects
// as at process start. Everything is put back when it goes.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/value/value.h"
#include "support/test_environment.h"

namespace antest {

class AnalyticsWorld {
 public:
  static constexpr const char* kAppKey = "4c1e07a9d3b25f68e0a7c913";

  // The device is made in `deviceParent` when one is given (memoryFolder()
  // for a benchmark that writes often).
  explicit AnalyticsWorld(const std::filesystem::path& deviceParent = {});
  ~AnalyticsWorld();
  AnalyticsWorld(const AnalyticsWorld&) = delete;
  AnalyticsWorld& operator=(const AnalyticsWorld&) = delete;

  hbtest::TempDevice& device() { return environment_.device(); }
  plat::VirtualClock& clock() { return *environment_.clock(); }
  double now() const { return environment_.clock()->secondsSince1970(); }

  // Runs the main loop's posted work and due timers; time stands still.
  void runUntilIdle();
  // Moves the clock on, firing the main loop's timers on the way.
  void advance(double seconds);

  // The life-cycle notifications, as the application posts them.
  static void becomeActive();
  static void resignActive();
  static void terminate();

  // Starts the client with the test key and runs until the first session
  // has started.
  void start(int32_t reportPolicy = 1);

  // Whether the device has a network ("WiFi") or none (""): none unless a
  // test says so, so that nothing is sent unless a test sends it.
  static void setAccess(std::string access);

  // Puts the client's shared objects back as at process start (the main
  // loop's work is run first).
  void resetClient();

  // A stand-in for the next launch: the client forgets this run, the stored
  // settings and files stay.
  void relaunch();

 private:
  hbtest::TestEnvironment environment_;
};

}  // namespace antest
