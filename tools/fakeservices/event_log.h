#pragma once
// The program's output: one line per listening service and per event, each
// "fakeservices: SERVICE: WHAT", written whole and flushed at once from any
// server's thread, so that it streams in order beside the host's output.

#include <cstdio>
#include <mutex>
#include <string_view>

class EventLog {
 public:
  explicit EventLog(std::FILE* out) : out_(out) {}
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  void line(std::string_view service, std::string_view what);
  // A line about the program itself: "fakeservices: WHAT".
  void line(std::string_view what);

 private:
  std::mutex mutex_;  // the servers' threads write at once
  std::FILE* out_;
};
