// The reference Thrift library encoding and decoding the same log entry as
// the analytics benchmarks (the same bytes, checked before timing), so that
// our encoder and decoder are compared with it in one run.

#include <benchmark/benchmark.h>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "analytics/thrift/VVTBinaryProtocol.h"
#include "analytics/thrift/VVTMemoryBuffer.h"
#include "analytics/thrift/log_entry_fixture.h"
#include "log_entry_types.h"
#include "support/ratios.h"

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

constexpr int kEvents = 1000;

std::string ourBytes() {
  auto buffer = std::make_shared<VVTMemoryBuffer>();
  VVTBinaryProtocol protocol(buffer);
  vvttest::completeLogEntry(kEvents)->write(protocol);
  return std::string(reinterpret_cast<const char*>(buffer->data()), buffer->size());
}

std::string libraryEncode(const baseline::UALogEntry& entry) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol protocol(buffer);
  entry.write(&protocol);
  return buffer->getBufferAsString();
}

baseline::UALogEntry libraryDecode(const std::string& bytes) {
  auto buffer = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
                                                static_cast<uint32_t>(bytes.size()), TMemoryBuffer::COPY);
  TBinaryProtocol protocol(buffer);
  baseline::UALogEntry entry;
  entry.read(&protocol);
  return entry;
}

// The library's record of our bytes; null when it does not write them back
// unchanged, for then the two sides would not be doing the same work.
const baseline::UALogEntry* sameEntry() {
  static const std::optional<baseline::UALogEntry> entry = []() -> std::optional<baseline::UALogEntry> {
    const std::string bytes = ourBytes();
    baseline::UALogEntry decoded = libraryDecode(bytes);
    if (libraryEncode(decoded) != bytes) return std::nullopt;
    return decoded;
  }();
  return entry ? &*entry : nullptr;
}

constexpr const char* kNotTheSameBytes = "the library writes other bytes than ours";

void BM_LibraryThriftLogEntryEncode(benchmark::State& state) {
  const baseline::UALogEntry* entry = sameEntry();
  if (!entry) return state.SkipWithError(kNotTheSameBytes);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string data = libraryEncode(*entry);  // the bytes taken out, as our benchmark takes them
    bytes = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_LibraryThriftLogEntryEncode);

void BM_LibraryThriftLogEntryDecode(benchmark::State& state) {
  if (!sameEntry()) return state.SkipWithError(kNotTheSameBytes);
  const std::string bytes = ourBytes();
  for (auto _ : state) {
    baseline::UALogEntry entry = libraryDecode(bytes);
    benchmark::DoNotOptimize(&entry);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_LibraryThriftLogEntryDecode);

const bool kThriftRatios =
    hbbench::registerRatio({"Thrift encode, ours / library (goal <= 1)", "BM_AnalyticsLogEntryEncode",
                            "BM_LibraryThriftLogEntryEncode"}) &&
    hbbench::registerRatio({"Thrift decode, ours / library (goal <= 1)", "BM_AnalyticsLogEntryDecode",
                            "BM_LibraryThriftLogEntryDecode"});

}  // namespace
