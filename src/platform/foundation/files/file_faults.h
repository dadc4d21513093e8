#pragma once
// Test-only fault injection for file writes: proves that storage code loses
// nothing when a write fails. Process-wide and off unless a test arms it.

namespace plat {

class FileFaults {
 public:
  // The nth file write from now fails (1 = the next one), as an I/O error
  // would, after part of the bytes have reached the disk. A "write" is one
  // file's contents: writeAtomically makes one, a copy makes one per file copied.
  static void failNthWrite(int n);
  // Every write fails until reset.
  static void failEveryWrite();
  // Disarms the injector and zeroes the count.
  static void reset();
  // File writes made since the last reset, failed ones included.
  static int writeCount();

  // Called by the file operations once per file write; true when this write must fail.
  static bool writeShouldFail();
};

}  // namespace plat
