// Events recorded through the analytics client's public interface: the
// caller's record and work item, then the main thread filing it, per event.
#include <benchmark/benchmark.h>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeInternal.h"
#include "support/analytics_world.h"

namespace {

constexpr int kBatch = 1000;

void BM_AnalyticsRecordEvents(benchmark::State& state) {
  antest::AnalyticsWorld world;
  world.start();
  VivIdedeInternal& internal = VivIdedeInternal::sharedInstance();
  const plat::Value::Dictionary attributes{{"item", plat::Value("shoes")}, {"colour", plat::Value("red")}};
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i += 2) {
      VivIdede::event("buy", "label");
      VivIdede::event("keyed", attributes);
    }
    world.runUntilIdle();
    state.PauseTiming();
    internal.events().clear();
    internal.ekv().clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AnalyticsRecordEvents)->Unit(benchmark::kMillisecond);

}  // namespace
