#pragma once
// Pairs of benchmarks whose times are compared: a benchmark file registers a
// pair, and the benchmark executable prints each pair's ratio after the run,
// from the medians when the run has repetitions.

#include <string>
#include <vector>

namespace hbbench {

struct Ratio {
  std::string label;        // what the ratio says, and the goal
  std::string numerator;    // benchmark names as the run reports them
  std::string denominator;
};

// Always true; for a namespace-scope `const bool` that registers at start-up.
bool registerRatio(Ratio ratio);
const std::vector<Ratio>& registeredRatios();

}  // namespace hbbench
