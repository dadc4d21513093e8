#include "platform/foundation/files/file_faults.h"

#include <atomic>

namespace plat {

namespace {
// Writes happen on any thread; atomics keep the counting exact without a lock.
std::atomic<int> writesSeen{0};
std::atomic<int> failingWrite{0};  // 0: none; -1: every write; n: the nth
}  // namespace

void FileFaults::failNthWrite(int n) {
  failingWrite = n <= 0 ? 0 : writesSeen.load() + n;
}

void FileFaults::failEveryWrite() { failingWrite = -1; }

void FileFaults::reset() {
  failingWrite = 0;
  writesSeen = 0;
}

int FileFaults::writeCount() { return writesSeen.load(); }

bool FileFaults::writeShouldFail() {
  int thisWrite = ++writesSeen;
  int armed = failingWrite.load();
  return armed == -1 || (armed > 0 && armed == thisWrite);
}

}  // namespace plat
