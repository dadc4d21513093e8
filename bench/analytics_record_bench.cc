// Events recorded through the analytics client's public interface: the
// caller's record and work item, then the main thread filing it, per event.
#include <benchmark/benchmark.h>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeEnvelope.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeThrift.h"
#include "analytics/storage/VivIdedeUtility.h"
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

namespace {

// One envelope of 1,000 recorded events: the log entry, its compression,
// signature and encryption, and the file written.
void BM_AnalyticsEnvelopeOfThousandEvents(benchmark::State& state) {
  antest::AnalyticsWorld world;
  world.start();
  VivIdede::setEncryptEnabled(true);
  VivIdedeInternal& internal = VivIdedeInternal::sharedInstance();
  const plat::Value::Dictionary attributes{{"item", plat::Value("shoes")}, {"colour", plat::Value("red")}};
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBatch; i += 2) {
      VivIdede::event("buy", "label");
      VivIdede::event("keyed", attributes);
    }
    world.runUntilIdle();
    state.ResumeTiming();
    if (!internal.generateEnvelopeFile()) state.SkipWithError("no envelope written");
    state.PauseTiming();
    for (const std::string& path : VivIdedeUtility::envelopeFiles()) VivIdedeUtility::removeFile(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AnalyticsEnvelopeOfThousandEvents)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The same envelope built in memory only: log entry, compression, signature
// and encryption, without the file and the stored serial number.
void BM_AnalyticsEnvelopeBuildOfThousandEvents(benchmark::State& state) {
  antest::AnalyticsWorld world;
  world.start();
  VivIdede::setEncryptEnabled(true);
  const plat::Value::Dictionary attributes{{"item", plat::Value("shoes")}, {"colour", plat::Value("red")}};
  for (int i = 0; i < kBatch; i += 2) {
    VivIdede::event("buy", "label");
    VivIdede::event("keyed", attributes);
  }
  world.runUntilIdle();
  VivIdedeEnvelope& envelope = VivIdedeEnvelope::sharedInstance();
  size_t bytes = 0;
  for (auto _ : state) {
    std::optional<plat::Data> data = envelope.toDataWithEntity(VivIdedeThrift::sharedInstance().entityData());
    if (!data) state.SkipWithError("no envelope built");
    bytes = data ? data->size() : 0;
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["envelope_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AnalyticsEnvelopeBuildOfThousandEvents)->Unit(benchmark::kMillisecond);

}  // namespace
