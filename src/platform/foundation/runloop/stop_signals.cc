/*
 * Links the signal handler to the loop through a file-level descriptor pair, since a handler
 * receives only the signal number.
 */
#include "platform/foundation/runloop/stop_signals.h"

#include <unistd.h>

#include <csignal>

namespace plat {

namespace {

// Read and written by the signal handler: plain file descriptors only.
int stopPipe[2] = {-1, -1};

void requestStop(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(stopPipe[1], &byte, 1);
}

}  // namespace

std::unique_ptr<StopSignals> StopSignals::install(RunLoop& loop, std::function<void()> onSignal) {
  if (::pipe(stopPipe) != 0) return nullptr;
  std::unique_ptr<StopSignals> signals(new StopSignals());
  signals->source_ = loop.addFdSource(stopPipe[0], kFdReadable, [onSignal = std::move(onSignal)](unsigned) {
    char byte = 0;
    // Takes one byte per call; the source is level-triggered, so two bytes waiting give two
    // onSignal calls.
    [[maybe_unused]] ssize_t read = ::read(stopPipe[0], &byte, 1);
    onSignal();
  });
  // Installed last, so that the handler finds an open pipe the loop already watches.
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  return signals;
}

StopSignals::~StopSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  source_.remove();
  ::close(stopPipe[0]);
  ::close(stopPipe[1]);
  stopPipe[0] = stopPipe[1] = -1;
}

}  // namespace plat
