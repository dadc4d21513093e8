// What one report item costs the push client's report cache, with 10, 1,000
// and 100,000 items already waiting: adding one to the pending part, and
// removing the oldest. Both should stay flat as the cache grows. Each timed
// step handles a batch of items; the cache is brought back to its size with
// the timer paused.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/foundation/value/value.h"
#include "pushclient/model/PSHReportCache.h"
#include "support/ratios.h"

namespace {

constexpr int kBatch = 100;

plat::Value reportItem(int64_t n) {
  return plat::Value::dictionary(
      {{"itime", 1'700'000'000 + n % 1000}, {"type", "msg_status"}, {"result", 2000}, {"msg_id", std::to_string(n)}});
}

// A cache holding `size` pending items under the keys 0 … size-1.
std::shared_ptr<PSHReportCache> filledCache(int64_t size) {
  std::shared_ptr<PSHReportCache> cache = PSHReportCache::create();
  for (int64_t n = 0; n < size; ++n) cache->addCacheObject(reportItem(n), std::to_string(n));
  return cache;
}

void BM_PushReportCacheAdd(benchmark::State& state) {
  const int64_t size = state.range(0);
  std::shared_ptr<PSHReportCache> cache = filledCache(size);
  int64_t next = size;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i, ++next) cache->addCacheObject(reportItem(next), std::to_string(next));
    state.PauseTiming();
    for (int i = 0; i < kBatch; ++i) cache->removeFirstObject();
    state.ResumeTiming();
  }
  if (cache->count() != size) state.SkipWithError("the cache did not keep its size");
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PushReportCacheAdd)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PushReportCacheRemoveOldest(benchmark::State& state) {
  const int64_t size = state.range(0);
  std::shared_ptr<PSHReportCache> cache = filledCache(size + kBatch);
  int64_t next = size + kBatch;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) cache->removeFirstObject();
    state.PauseTiming();
    for (int i = 0; i < kBatch; ++i, ++next) cache->addCacheObject(reportItem(next), std::to_string(next));
    state.ResumeTiming();
  }
  if (cache->count() != size + kBatch) state.SkipWithError("the cache did not keep its size");
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PushReportCacheRemoveOldest)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

const bool kAddRatio = hbbench::registerRatio({"push report cache add, 100,000 items / 10 items (goal <= 2)",
                                               "BM_PushReportCacheAdd/100000", "BM_PushReportCacheAdd/10"});
const bool kRemoveRatio =
    hbbench::registerRatio({"push report cache remove oldest, 100,000 items / 10 items (goal <= 2)",
                            "BM_PushReportCacheRemoveOldest/100000", "BM_PushReportCacheRemoveOldest/10"});

}  // namespace
