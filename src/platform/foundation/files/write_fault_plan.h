#pragma once
// Counts writes and says which of them must fail: the shared core of the
// test-only fault injectors (files, the keychain's database).

#include <atomic>

namespace plat {

// Writes happen on any thread; atomics keep the counting exact without a lock.
class WriteFaultPlan {
 public:
  // The nth write from now fails (1 = the next one); 0 or less disarms.
  void failNth(int n) { failing_ = n <= 0 ? 0 : seen_.load() + n; }
  void failEvery() { failing_ = kEvery; }
  // Disarms and zeroes the count.
  void reset() {
    failing_ = 0;
    seen_ = 0;
  }
  // Writes counted since the last reset, failed ones included.
  int count() const { return seen_.load(); }

  // Counts one write; true when it must fail.
  bool nextWriteFails() {
    const int thisWrite = ++seen_;
    const int armed = failing_.load();
    return armed == kEvery || (armed > 0 && armed == thisWrite);
  }

 private:
  static constexpr int kEvery = -1;
  std::atomic<int> seen_{0};
  std::atomic<int> failing_{0};  // 0: none; kEvery; n: the nth write since the last reset
};

}  // namespace plat
