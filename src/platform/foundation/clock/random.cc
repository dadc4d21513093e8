#include "platform/foundation/clock/random.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace plat {

namespace {
uint64_t entropySeed() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ device();
}
}  // namespace

Random::Random() : engine_(entropySeed()) {}

Random::Random(uint64_t seed) : engine_(seed) {}

void Random::seed(uint64_t seed) {
  std::lock_guard lock(mutex_);
  engine_.seed(seed);
}

uint64_t Random::nextLocked() { return engine_(); }

uint64_t Random::next() {
  std::lock_guard lock(mutex_);
  return nextLocked();
}

int64_t Random::uniformInt(int64_t low, int64_t high) {
  if (low > high) throw std::invalid_argument("Random::uniformInt: low is greater than high");
  // Span of the range minus one, computed without signed overflow.
  const uint64_t spanMinusOne = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
  std::lock_guard lock(mutex_);
  if (spanMinusOne == std::numeric_limits<uint64_t>::max()) return static_cast<int64_t>(nextLocked());
  const uint64_t span = spanMinusOne + 1;
  // Reject the few values that would make the modulo uneven.
  const uint64_t threshold = (0 - span) % span;
  uint64_t bits = nextLocked();
  while (bits < threshold) bits = nextLocked();
  return static_cast<int64_t>(static_cast<uint64_t>(low) + bits % span);
}

double Random::uniformDouble() {
  // The top 53 bits fill a double's mantissa exactly.
  return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

double Random::uniformDouble(double low, double high) {
  double value = low + (high - low) * uniformDouble();
  // Rounding can land on `high` itself; keep the range half-open.
  return value < high ? value : std::nextafter(high, low);
}

std::string Random::uuidString() {
  const uint64_t high = next();
  const uint64_t low = next();
  // Version 4, variant 10xx.
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-4%03X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0x0FFF),
                static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

Random& Random::shared() {
  // Leaked on purpose: used from any thread until the process ends.
  static auto* instance = new Random();
  return *instance;
}

}  // namespace plat
