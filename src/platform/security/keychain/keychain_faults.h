#pragma once
// Test-only fault injection for the keychain's database: proves that a failed
// write leaves every item as it was. Process-wide and off unless a test arms it.

namespace plat {

class KeychainFaults {
 public:
  // The nth write to the keychain's files from now fails (1 = the next one),
  // as an I/O error would, after half of its bytes have reached the disk. A
  // write is one block the database hands the file system (a page, a log
  // frame, a header): one change makes several, and the last of them may come
  // after the change was committed.
  static void failNthWrite(int n);
  // Every write fails until reset.
  static void failEveryWrite();
  // Disarms the injector and zeroes the count.
  static void reset();
  // Writes made since the last reset, failed ones included.
  static int writeCount();

  // The name of the SQLite file system the keychain opens its database with:
  // the default one, with the writes armed here failing.
  static const char* vfsName();
};

}  // namespace plat
