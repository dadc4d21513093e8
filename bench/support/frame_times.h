#pragma once
// Single-frame times of one benchmark, reported as its median and 90th
// percentile: for a camera's frames a spike matters as much as the typical
// frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace hbbench {

class FrameTimes {
 public:
  template <typename Work>
  void time(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    milliseconds_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  size_t count() const { return milliseconds_.size(); }
  // The counters "median_ms" and "p90_ms".
  void report(benchmark::State& state) const {
    state.counters["median_ms"] = percentile(0.5);
    state.counters["p90_ms"] = percentile(0.9);
  }

 private:
  double percentile(double q) const {
    if (milliseconds_.empty()) return 0;
    std::vector<double> sorted = milliseconds_;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * static_cast<double>(sorted.size())))];
  }

  std::vector<double> milliseconds_;
};

}  // namespace hbbench
