#pragma once
// The system's one source of randomness. Tests seed it (or the shared
// instance) and get the same numbers on every run and every machine.

#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace plat {

// Thread-safe. The numbers depend only on the seed: the engine is the
// standard's fully specified 64-bit Mersenne twister and the mapping to
// ranges is our own, not the library's implementation-defined distributions.
class Random {
 public:
  // Seeded from the operating system's entropy.
  Random();
  explicit Random(uint64_t seed);

  void seed(uint64_t seed);

  // 64 random bits.
  uint64_t next();
  // Uniform in [low, high], both included. low > high is a programming error
  // (std::invalid_argument).
  int64_t uniformInt(int64_t low, int64_t high);
  // Uniform in [0, 1).
  double uniformDouble();
  // Uniform in [low, high).
  double uniformDouble(double low, double high);
  // A new random (version 4) UUID as the platform writes one: upper-case
  // hexadecimal digits in groups of 8-4-4-4-12 ("E621E1F8-C36C-495A-93FC-
  // 0C247A3E6E5F"). Takes two numbers.
  std::string uuidString();

  // The process-wide instance; entropy-seeded until a test reseeds it.
  static Random& shared();

 private:
  uint64_t nextLocked();

  std::mutex mutex_;
  std::mt19937_64 engine_;
};

}  // namespace plat
