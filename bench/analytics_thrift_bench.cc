// Encode and decode throughput of a log entry with 1,000 events, the bulk of
// a typical upload.
#include <benchmark/benchmark.h>

#include <memory>

#include "analytics/thrift/VVTBinaryProtocol.h"
#include "analytics/thrift/VVTMemoryBuffer.h"
#include "analytics/thrift/VVTUALogEntry.h"
#include "analytics/thrift/log_entry_fixture.h"

namespace {

// Serialises one fixture entry through the binary protocol into a memory buffer, and reads such
// bytes back into an entry. Both benchmarks share one encode helper, so the decoder is timed on
// the encoder's own output.
constexpr int kEvents = 1000;

// Each call makes its own buffer, so the result holds one entry's bytes and allocation counts
// towards the encode time.
plat::Data encode(const VVTUALogEntry& entry) {
  auto buffer = std::make_shared<VVTMemoryBuffer>();
  VVTBinaryProtocol protocol(buffer);
  entry.write(protocol);
  return buffer->getBuffer();
}

void BM_AnalyticsLogEntryEncode(benchmark::State& state) {
  const auto entry = vvttest::completeLogEntry(kEvents);
  size_t bytes = 0;
  for (auto _ : state) {
    plat::Data data = encode(*entry);  // the bytes taken out, as the client takes them
    bytes = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  // The entry is const, so the last pass's size stands for every pass.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["entry_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AnalyticsLogEntryEncode);

void BM_AnalyticsLogEntryDecode(benchmark::State& state) {
  // Encoded once before the loop, which keeps encoding out of the decode time.
  const plat::Data data = encode(*vvttest::completeLogEntry(kEvents));
  for (auto _ : state) {
    // A new buffer, protocol and entry each pass, so every read starts at the first byte.
    VVTBinaryProtocol protocol(std::make_shared<VVTMemoryBuffer>(data));
    auto entry = std::make_shared<VVTUALogEntry>();
    entry->read(protocol);
    benchmark::DoNotOptimize(entry.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["entry_bytes"] = static_cast<double>(data.size());
}
BENCHMARK(BM_AnalyticsLogEntryDecode);

}  // namespace
