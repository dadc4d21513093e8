#pragma once
// Crash capture of the analytics client. While crash reporting is on, a fatal
// signal or an uncaught exception leaves a record on disk as the process dies
// (plat::CrashCapture); at the next start the record becomes a crash record
// (VVANError) describing the crash and the executable's image, which goes to
// the cache file at once and from there with the next envelope.

#include <memory>
#include <mutex>
#include <string>

#include "platform/diagnostics/crash_capture.h"
#include "platform/foundation/value/value.h"

class VivIdedeCrashCatch {
 public:
  // The record file, beside the cache file.
  static std::string recordFilePath();

  // Any thread. Installs capture unless it is on, and has the crashes of
  // earlier runs filed on the main thread.
  static void install();
  // Any thread. Crashes are no longer recorded.
  static void stopRecording();

  // ---- main thread ----
  // "Application received signal SIGSEGV" for a signal; the exception's
  // what() (its type when that is empty) for an exception.
  static std::string reason(const plat::CrashRecord& crash);
  // The reason, the address list and the symbolised stack, one per line.
  static std::string crashText(const plat::CrashRecord& crash);
  // The crashed executable's description: "image_name",
  // "image_base_address", "slide_address", "binary_uuid", "cpu_arch".
  static plat::Value::Dictionary errorSupportInfo(const plat::CrashRecord& crash);
  // Makes the crash record for `text` and files it in `errors`, unless crash
  // reporting is off or the image is not described.
  static void error(const std::string& text, const plat::Value::Dictionary& info);

  // Uninstalls, for tests that start the client again in one process.
  static void resetForTesting();

 private:
  static void fileEarlierCrashes();

  static std::mutex mutex_;
  static std::unique_ptr<plat::CrashCapture> capture_;
};
