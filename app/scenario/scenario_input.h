#pragma once
// Scenario lines read from a file descriptor (standard input) as they are
// typed, on the main loop, without blocking it.

#include <functional>
#include <string>

#include "platform/foundation/runloop/run_loop.h"

class ScenarioInput {
 public:
  using LineHandler = std::function<void(const std::string& line)>;
  using EndHandler = std::function<void()>;

  // Starts watching `fd` on the main loop. `line` runs for each complete line
  // (without its line feed), `end` once at the end of input (or a read error),
  // after the last line, whether or not it ended with a line feed.
  ScenarioInput(int fd, LineHandler line, EndHandler end);
  ~ScenarioInput();
  ScenarioInput(const ScenarioInput&) = delete;
  ScenarioInput& operator=(const ScenarioInput&) = delete;

  void stop();

 private:
  void onReadable();

  int fd_;
  LineHandler line_;
  EndHandler end_;
  std::string buffer_;
  plat::FdSourceHandle source_;
};
