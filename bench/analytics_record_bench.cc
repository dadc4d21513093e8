// Events recorded through the analytics client's public interface: the
// caller's record and work item, then the main thread filing it, per event.
#include <benchmark/benchmark.h>

#include <string>

#include "analytics/VivIdede.h"
#include "analytics/core/VVANCacheFile.h"
#include "analytics/core/VivIdedeEnvelope.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeThrift.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "support/analytics_world.h"
#include "support/ratios.h"
#include "support/temp_dir.h"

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

// The analytics cache's cost per record when it holds 10, 1,000 and 100,000
// records: adding a record (recorded through the public interface and filed
// on the main thread), and writing the cache file and reading it back (what a
// save and a launch do with it). Every
// iteration handles kRecordsPerIteration records, whatever the size, so that
// times compare per record across sizes; the ratios after the run say how
// flat they are (goal: within 2x).
//
// The device lives in memory (hbtest::memoryFolder()): the disk's own time to
// sync a file, once per write whatever its size and at most once a second in
// use, would hide the client's cost at the small sizes.
namespace {

constexpr int64_t kRecordsPerIteration = 100'000;

std::shared_ptr<VVANEvent> cachedEvent(int64_t i) {
  auto event = std::make_shared<VVANEvent>();
  event->setEvent_id("buy");
  event->setLabel("item " + std::to_string(i));
  event->setAcc(1);
  event->setSession_id(std::string("D8A7C0F2-5E1B-4C33-9A61-2B7E4F0C9D15"));
  return event;
}

// A client holding `held` records.
void holdRecords(VivIdedeInternal& internal, int64_t held) {
  for (int64_t i = 0; i < held; ++i) internal.events().push_back(cachedEvent(i));
}

// kRecordsPerIteration events recorded while the client holds `held`.
void BM_AnalyticsCacheAddPerRecord(benchmark::State& state) {
  const int64_t held = state.range(0);
  antest::AnalyticsWorld world(hbtest::memoryFolder());
  world.start();
  VivIdedeInternal& internal = VivIdedeInternal::sharedInstance();
  holdRecords(internal, held);
  for (auto _ : state) {
    for (int64_t i = 0; i < kRecordsPerIteration; ++i) VivIdede::event("buy", "label");
    world.runUntilIdle();
    state.PauseTiming();
    internal.events().resize(static_cast<size_t>(held));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecordsPerIteration);
}
BENCHMARK(BM_AnalyticsCacheAddPerRecord)->Arg(10)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The cache file of `held` records written and read back, as often as makes
// kRecordsPerIteration records.
void BM_AnalyticsCacheSaveLoadPerRecord(benchmark::State& state) {
  const int64_t held = state.range(0);
  antest::AnalyticsWorld world(hbtest::memoryFolder());
  VVANCachedRecords records;
  for (int64_t i = 0; i < held; ++i) records.events.push_back(cachedEvent(i));
  const std::string path = VivIdedeUtility::cacheFilePath();
  for (auto _ : state) {
    for (int64_t done = 0; done < kRecordsPerIteration; done += held) {
      if (!VVANCacheFile::write(path, records, {})) state.SkipWithError("the cache file was not written");
      std::optional<VVANCacheFile::Contents> read = VVANCacheFile::read(path);
      if (!read || read->records.events.size() != records.events.size()) {
        state.SkipWithError("the cache file did not come back whole");
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecordsPerIteration);
}
BENCHMARK(BM_AnalyticsCacheSaveLoadPerRecord)->Arg(10)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

const bool kAddRatio = hbbench::registerRatio({"analytics cache add per record, 100,000 / 10 held (goal <= 2)",
                                               "BM_AnalyticsCacheAddPerRecord/100000",
                                               "BM_AnalyticsCacheAddPerRecord/10"});
const bool kAddMiddleRatio = hbbench::registerRatio({"analytics cache add per record, 1,000 / 10 held (goal <= 2)",
                                                     "BM_AnalyticsCacheAddPerRecord/1000",
                                                     "BM_AnalyticsCacheAddPerRecord/10"});
const bool kSaveLoadRatio =
    hbbench::registerRatio({"analytics cache save and load per record, 100,000 / 10 held (goal within 2)",
                            "BM_AnalyticsCacheSaveLoadPerRecord/100000", "BM_AnalyticsCacheSaveLoadPerRecord/10"});
const bool kSaveLoadMiddleRatio =
    hbbench::registerRatio({"analytics cache save and load per record, 1,000 / 10 held (goal within 2)",
                            "BM_AnalyticsCacheSaveLoadPerRecord/1000", "BM_AnalyticsCacheSaveLoadPerRecord/10"});

}  // namespace
