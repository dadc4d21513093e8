// The service clients' JSON writer and parser on a document of about 4.5 MB,
// and the writer on documents of other shapes (support/json_document.h).

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "serviceclient/JsonParser.h"
#include "serviceclient/JsonWriter.h"
#include "support/json_document.h"

namespace {

// Times writing one document over and over. Callers pass it already built, so only the writer's
// work is timed. Each pass makes its own writer, so no state carries over between passes, and the
// cost of making it counts. The document never changes, so the last pass's size stands for every
// pass when the throughput is worked out.
void timeClientWrite(benchmark::State& state, const plat::Value& document) {
  size_t bytes = 0;
  for (auto _ : state) {
    serviceclient::JsonWriter writer;
    std::optional<std::string> text = writer.stringWithObject(document);
    if (!text) {
      state.SkipWithError("the writer failed");
      return;
    }
    bytes = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["document_bytes"] = static_cast<double>(bytes);
}

void BM_ClientJsonWrite(benchmark::State& state) { timeClientWrite(state, hbbench::largeJsonDocument()); }
BENCHMARK(BM_ClientJsonWrite)->Unit(benchmark::kMillisecond);

// BM_ClientJsonWriteShape/<shape>, paired with the library's in baseline/json_library.cc.
const bool kShapesRegistered = [] {
  for (const std::string& shape : hbbench::jsonShapeNames()) {
    // Registered while statics are initialised, before main runs the benchmarks. Only the names
    // are needed here: the lambda keeps its own copy of the shape and fetches the document when
    // the benchmark runs.
    benchmark::RegisterBenchmark(
        ("BM_ClientJsonWriteShape/" + shape).c_str(),
        [shape](benchmark::State& state) { timeClientWrite(state, hbbench::jsonShapeDocument(shape)); })
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

// Throughput counts the bytes of input text. The parsed value dies at the end of each pass, so
// freeing its tree is part of the time.
void BM_ClientJsonParse(benchmark::State& state) {
  const std::string& text = hbbench::largeJsonText();
  for (auto _ : state) {
    serviceclient::JsonParser parser;
    std::optional<plat::Value> value = parser.objectWithString(text);
    if (!value) {
      state.SkipWithError("the parser failed");
      return;
    }
    benchmark::DoNotOptimize(&*value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ClientJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace
