#pragma once
// Crash capture of the analytics client: installs the process's crash
// handlers and records a crash as an error record.

class VivIdedeCrashCatch {
 public:
  // Installs the handlers (once per process) and records crashes from now on.
  static void install();
  // Crashes are no longer recorded; the handlers stay.
  static void stopRecording();
};
