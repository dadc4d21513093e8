#pragma once
// The push client's crash capture. While it is installed, a fatal signal or
// an uncaught exception leaves a crash record on disk (plat::CrashCapture
// writes it as the process dies); at the next install the records become
// crash entries in the report session's crash-log set, sent later by its
// crash report. A crash seen before counts up instead of adding an entry.
//
// How the client starts it: on the push client thread, when the application
// first switches crash logging on, once the report session exists:
//
//     crashHandler_ = PSHInstallCrashHandlers(reportSession);
//
// Keep the result for the rest of the process; PSHUninstallCrashHandlers
// (or resetting it) stops capturing. Everything here runs on the push
// client thread: crash records reach the report session's data only there.

#include <memory>
#include <string>
#include <vector>

#include "platform/diagnostics/crash_capture.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "pushclient/report/PSHHttpSession.h"

class PSHCaughtExceptionHandler {
 public:
  // The record file's name in the report file cache's folder.
  static constexpr const char* kRecordFileName = "PSHCrashRecord";

  // Null when the record file cannot be opened (logged).
  static std::unique_ptr<PSHCaughtExceptionHandler> install(std::shared_ptr<PSHHttpSession> reportSession);
  ~PSHCaughtExceptionHandler();

  // Files one crash into the crash-log set: the first entry with the same
  // trace text and message counts it, else a new entry [record, trace text]
  // is added with "count" 1.
  void handleException(const plat::CrashRecord& crash);

  // The crash's address list: its stack, one symbolised line per frame.
  static std::vector<std::string> changeStackTraceToStringFrom(const plat::CrashRecord& crash);
  // The lines that identify a crash: frames 4 to 8 of the stack (as far as
  // they exist), each cut before its first "0x" (the addresses differ from
  // run to run), joined without separator.
  static std::string traceText(const std::vector<std::string>& frames);
  // "Signal 6 was raised." for a signal; the exception's what() (its type
  // when that is empty) for an exception.
  static std::string description(const plat::CrashRecord& crash);
  static bool p_compareOldExceptionTrace(const std::string& oldTrace, const std::string& currentTrace,
                                         const std::string& oldMessage, const std::string& currentMessage);

 private:
  PSHCaughtExceptionHandler(std::shared_ptr<PSHHttpSession> reportSession, std::unique_ptr<plat::CrashCapture> capture);
  // Files what earlier runs left and writes the cache; the records go only
  // once the cache is on disk.
  void fileEarlierCrashes();

  plat::ThreadChecker threadChecker_;
  std::shared_ptr<PSHHttpSession> reportSession_;
  std::unique_ptr<plat::CrashCapture> capture_;
};

// Starts capturing crashes for the push client; see the class above.
[[nodiscard]] std::unique_ptr<PSHCaughtExceptionHandler> PSHInstallCrashHandlers(
    std::shared_ptr<PSHHttpSession> reportSession);
// Stops capturing: a crash from now on is left to whatever else handles it.
void PSHUninstallCrashHandlers(std::unique_ptr<PSHCaughtExceptionHandler>& handler);
