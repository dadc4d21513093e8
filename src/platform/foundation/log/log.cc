/*
 * Routes each log line to standard error or, while captures exist, to the innermost one only.
 * Captures form a linked stack through outer_, and one mutex covers both the stack and the
 * collected lines. Debug lines take the same route behind an atomic switch.
 */
#include "platform/foundation/log/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {

namespace {
// Guards the capture stack and every capture's lines: the log is written from any thread.
std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}
LogCapture* innermostCapture = nullptr;

std::atomic<bool>& debugLogging() {
  // The environment is read once, on first use; later changes to it have no effect, but
  // setDebugLoggingEnabled can still override the result.
  static std::atomic<bool> enabled = [] {
    const char* value = std::getenv("HB_LOG_DEBUG");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return enabled;
}
}  // namespace

bool debugLoggingEnabled() { return debugLogging().load(std::memory_order_relaxed); }

void setDebugLoggingEnabled(bool enabled) { debugLogging().store(enabled, std::memory_order_relaxed); }

void logDebugLine(std::string_view line) {
  if (debugLoggingEnabled()) logLine(line);
}

void logLine(std::string_view line) {
  std::lock_guard lock(logMutex());
  if (innermostCapture) {
    innermostCapture->lines_.emplace_back(line);
    return;
  }
  // The explicit length is needed because a string_view need not end in NUL.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

LogCapture::LogCapture() {
  std::lock_guard lock(logMutex());
  outer_ = innermostCapture;
  innermostCapture = this;
}

LogCapture::~LogCapture() {
  std::lock_guard lock(logMutex());
  // Captures normally end in reverse order; tolerate any order.
  LogCapture** link = &innermostCapture;
  while (*link && *link != this) link = &(*link)->outer_;
  // If A was created before B and ends first, B's outer_ is redirected to A's outer_ and B stays
  // innermost.
  if (*link) *link = outer_;
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(logMutex());
  return lines_;
}

bool LogCapture::contains(std::string_view text) const { return count(text) > 0; }

// Takes the non-recursive mutex itself, so callers must not hold it. A line containing the text
// twice counts once.
size_t LogCapture::count(std::string_view text) const {
  std::lock_guard lock(logMutex());
  size_t n = 0;
  for (const auto& line : lines_) {
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
}

void LogCapture::clear() {
  std::lock_guard lock(logMutex());
  lines_.clear();
}

}  // namespace plat
