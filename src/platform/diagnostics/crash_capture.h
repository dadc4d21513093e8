#pragma once
// Crash capture for one subsystem: while a capture lives, a fatal signal or an
// uncaught exception leaves a crash record in the subsystem's record file,
// and the process then ends as it would have without us. The record is read
// back at the next launch, when the subsystem turns it into its own report.
//
// All captures of the process share one set of handlers, installed with the
// first capture: SIGABRT, SIGBUS, SIGFPE, SIGILL and SIGSEGV on an alternate
// signal stack, and a terminate handler. A crash is recorded once, into every
// live capture's file. The handler only does async-signal-safe work: it fills
// a preallocated buffer and writes it with write(2) to files opened in
// advance; then it calls the handler that was there before ours (one that
// another library or subsystem installed is never lost), restores the
// default action and raises the signal again, so the process ends with the
// original signal. An uncaught exception is recorded by the terminate
// handler, which then hands over to the previous one (by default an abort:
// the process ends with SIGABRT, recorded once). SIGPIPE is not a crash.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/diagnostics/crash_record.h"
#include "platform/foundation/value/error.h"

namespace plat {

class CrashCapture {
 public:
  using Notes = std::vector<std::pair<std::string, std::string>>;

  // Starts capturing into `recordFile` (its folder is created). Records that
  // an earlier run left there are moved to the file's ".pending" companion
  // first, where they stay until discardPendingRecords: a launch that dies
  // before filing them leaves them to the next. `notes` (keys without
  // spaces) are written with every record. Null, with `error` set, when the
  // file cannot be opened. At most eight captures live at once.
  [[nodiscard]] static std::unique_ptr<CrashCapture> install(const std::filesystem::path& recordFile, Notes notes = {},
                                                             Error* error = nullptr);
  // Stops writing to the file. The handlers go when the last capture goes,
  // unless something installed its own over them: they then stay, passing
  // every signal on, so that the later handler keeps its chain.
  ~CrashCapture();
  CrashCapture(const CrashCapture&) = delete;
  CrashCapture& operator=(const CrashCapture&) = delete;

  // What earlier runs left, oldest first.
  const std::vector<CrashRecord>& pendingRecords() const { return pending_; }
  // The subsystem has stored the pending records in its own report.
  void discardPendingRecords();

  // Installs the shared handlers now, before any capture: call it at process
  // start, before a library that handles some faults itself (the script
  // engine's SIGSEGV and SIGBUS handlers) installs its own. That library then
  // stands in front and passes on only what it does not handle; installed
  // after it, ours would take its faults for crashes. Until a capture is
  // installed the handlers only pass signals on.
  static void installProcessHandlers();

  // Gives the calling thread an alternate signal stack, so that a stack
  // overflow there is still recorded; install() does it for its own thread.
  // A thread that has one keeps it.
  static void prepareCurrentThread();

 private:
  CrashCapture(int slot, std::filesystem::path pendingFile, std::vector<CrashRecord> pending);

  int slot_;
  std::filesystem::path pendingFile_;
  std::vector<CrashRecord> pending_;
};

}  // namespace plat
