#pragma once
// The system log: one line per call. Lines go to standard error unless a
// LogCapture is alive, in which case the innermost capture collects them
// (tests assert on the exact lines the system writes).

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/text/format.h"

namespace plat {

// Writes one line. Thread-safe.
void logLine(std::string_view line);

// Debug lines: written like any other line while debug logging is on, and
// dropped otherwise. Off unless the environment's HB_LOG_DEBUG is set to
// something other than "" or "0". Thread-safe.
bool debugLoggingEnabled();
void setDebugLoggingEnabled(bool enabled);
void logDebugLine(std::string_view line);

// Formats with plat::format and writes the line.
template <typename... Args>
void log(std::string_view fmt, const Args&... args) {
  logLine(format(fmt, args...));
}

template <typename... Args>
void logDebug(std::string_view fmt, const Args&... args) {
  if (debugLoggingEnabled()) logLine(format(fmt, args...));
}

// Collects every log line written, from any thread, while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // True when some line contains the text.
  bool contains(std::string_view text) const;
  // How many lines contain the text.
  size_t count(std::string_view text) const;
  void clear();

 private:
  friend void logLine(std::string_view line);
  std::vector<std::string> lines_;
  LogCapture* outer_ = nullptr;
};

}  // namespace plat
