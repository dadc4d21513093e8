// The benchmark executable's entry: runs the benchmarks as Google Benchmark
// does, then prints the registered ratios between pairs measured in this run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/ratios.h"

namespace hbbench {

namespace {

std::vector<Ratio>& ratios() {
  static std::vector<Ratio> registered;
  return registered;
}

struct Times {
  double real = 0;
  double cpu = 0;
};

// Passes everything on to the console, keeping each benchmark's times: the
// medians of the repetitions when there are any, else its one run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      const Times times{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = times;
      } else {
        singles_[name].push_back(times);
      }
    }
  }

  // The CPU-time ratio beside the real-time one: on a loaded machine real
  // time also counts the waits for a processor.
  void printRatios() const {
    bool header = false;
    for (const Ratio& ratio : registeredRatios()) {
      const Times* numerator = timesOf(ratio.numerator);
      const Times* denominator = timesOf(ratio.denominator);
      if (!numerator || !denominator || denominator->real == 0 || denominator->cpu == 0) continue;
      if (!header) {
        std::printf("\nRatios (%s):                                     real    cpu\n",
                    medians_.empty() ? "single runs" : "medians of the repetitions");
        header = true;
      }
      std::printf("  %-68s %6.3f %6.3f   (%s / %s)\n", ratio.label.c_str(), numerator->real / denominator->real,
                  numerator->cpu / denominator->cpu, ratio.numerator.c_str(), ratio.denominator.c_str());
    }
  }

 private:
  const Times* timesOf(const std::string& name) const {
    if (auto found = medians_.find(name); found != medians_.end()) return &found->second;
    // Without repetitions a name has one run.
    if (auto found = singles_.find(name); found != singles_.end() && found->second.size() == 1) {
      return &found->second.front();
    }
    return nullptr;
  }

  std::map<std::string, Times> medians_;
  std::map<std::string, std::vector<Times>> singles_;
};

}  // namespace

bool registerRatio(Ratio ratio) {
  ratios().push_back(std::move(ratio));
  return true;
}

const std::vector<Ratio>& registeredRatios() { return ratios(); }

}  // namespace hbbench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  hbbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
