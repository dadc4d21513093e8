/*
 * Cuts what arrives on a descriptor into lines and hands them over, without the newline, from the
 * main run loop. buffer_ keeps an unfinished line between reads: "a\nb" delivers "a" and holds "b"
 * until its newline or the end of input.
 */
#include "scenario/scenario_input.h"

#include <cerrno>
#include <unistd.h>

ScenarioInput::ScenarioInput(int fd, LineHandler line, EndHandler end)
    : fd_(fd), line_(std::move(line)), end_(std::move(end)) {
  source_ = plat::RunLoop::main().addFdSource(fd_, plat::kFdReadable, [this](unsigned) { onReadable(); });
}

ScenarioInput::~ScenarioInput() { stop(); }

void ScenarioInput::stop() { source_.remove(); }

void ScenarioInput::onReadable() {
  char chunk[4096];
  const ssize_t read = ::read(fd_, chunk, sizeof chunk);
  // Nothing was read, but the input has not ended: wait for the next call.
  if (read < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (read <= 0) {
    // Read errors other than those above count as the end too. A last line without a newline is
    // delivered before the end handler runs.
    stop();
    if (!buffer_.empty()) {
      std::string last = std::move(buffer_);
      buffer_.clear();
      line_(last);
    }
    if (end_) end_();
    return;
  }
  buffer_.append(chunk, static_cast<size_t>(read));
  size_t newline;
  // A handler may stop the input (a refused line ends the host): check after each line.
  while (source_.isActive() && (newline = buffer_.find('\n')) != std::string::npos) {
    std::string line = buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
    line_(line);
  }
}
