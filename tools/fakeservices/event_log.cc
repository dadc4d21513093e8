/*
 * Both overloads hold the same mutex through the print and the flush, so lines from different
 * threads stay whole.
 */
#include "event_log.h"

void EventLog::line(std::string_view service, std::string_view what) {
  std::lock_guard lock(mutex_);
  // The precisions bound the read, since a string_view may lack a terminating zero.
  std::fprintf(out_, "fakeservices: %.*s: %.*s\n", static_cast<int>(service.size()), service.data(),
               static_cast<int>(what.size()), what.data());
  std::fflush(out_);
}

void EventLog::line(std::string_view what) {
  std::lock_guard lock(mutex_);
  std::fprintf(out_, "fakeservices: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(out_);
}
