// A widely used JSON library writing and parsing the same documents as the
// service clients' JSON benchmarks (the same text, checked before timing).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "serviceclient/JsonWriter.h"
#include "support/json_document.h"
#include "support/ratios.h"

namespace {

// The library's copy of a document, parsed from our writer's text, and that
// text; nullopt when the library does not write it back as ours does, for
// then the two sides would not be doing the same work.
struct SameDocument {
  nlohmann::json value;
  std::string text;
};

std::optional<SameDocument> sameDocumentAs(const plat::Value& ours, const std::string& name) {
  std::optional<std::string> text = serviceclient::JsonWriter().stringWithObject(ours);
  if (!text) return std::nullopt;
  SameDocument same{nlohmann::json::parse(*text), std::move(*text)};
  const std::string theirs = same.value.dump();
  if (theirs != same.text) {
    const auto differ = std::mismatch(theirs.begin(), theirs.end(), same.text.begin(), same.text.end());
    const size_t at = static_cast<size_t>(differ.first - theirs.begin());
    std::fprintf(stderr, "JSON texts of %s differ at byte %zu: library \"%s\", ours \"%s\"\n", name.c_str(), at,
                 theirs.substr(at, 40).c_str(), same.text.substr(at, 40).c_str());
    return std::nullopt;
  }
  return same;
}

const SameDocument* sameDocument() {
  static const std::optional<SameDocument> document = []() -> std::optional<SameDocument> {
    std::optional<SameDocument> same = sameDocumentAs(hbbench::largeJsonDocument(), "the large document");
    if (!same || same->text != hbbench::largeJsonText()) return std::nullopt;
    return same;
  }();
  return document ? &*document : nullptr;
}

constexpr const char* kNotTheSameText = "the library writes other text than ours";

void timeLibraryWrite(benchmark::State& state, const SameDocument* document) {
  if (!document) return state.SkipWithError(kNotTheSameText);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = document->value.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["document_bytes"] = static_cast<double>(bytes);
}

void BM_LibraryJsonWrite(benchmark::State& state) { timeLibraryWrite(state, sameDocument()); }
BENCHMARK(BM_LibraryJsonWrite)->Unit(benchmark::kMillisecond);

void BM_LibraryJsonParse(benchmark::State& state) {
  const SameDocument* document = sameDocument();
  if (!document) return state.SkipWithError(kNotTheSameText);
  const std::string& text = document->text;
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(&value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LibraryJsonParse)->Unit(benchmark::kMillisecond);

const bool kParsedAtStart = sameDocument() != nullptr;

const bool kJsonRatios =
    hbbench::registerRatio(
        {"client JSON write, ours / library (goal <= 1)", "BM_ClientJsonWrite", "BM_LibraryJsonWrite"}) &&
    hbbench::registerRatio({"client JSON parse, ours / library", "BM_ClientJsonParse", "BM_LibraryJsonParse"});

// BM_LibraryJsonWriteShape/<shape>, each paired with ours in a ratio. The
// library's copy of a shape is made on its first run and kept to the end.
const SameDocument* sameDocumentOfShape(const std::string& shape) {
  static std::map<std::string, std::optional<SameDocument>> documents;
  auto found = documents.find(shape);
  if (found == documents.end()) {
    found = documents.emplace(shape, sameDocumentAs(hbbench::jsonShapeDocument(shape), shape)).first;
  }
  return found->second ? &*found->second : nullptr;
}

const bool kShapesRegistered = [] {
  for (const std::string& shape : hbbench::jsonShapeNames()) {
    const std::string ours = "BM_ClientJsonWriteShape/" + shape;
    const std::string theirs = "BM_LibraryJsonWriteShape/" + shape;
    benchmark::RegisterBenchmark(theirs.c_str(), [shape](benchmark::State& state) {
      timeLibraryWrite(state, sameDocumentOfShape(shape));
    })->Unit(benchmark::kMicrosecond);
    hbbench::registerRatio({"client JSON write, " + shape + ", ours / library (goal <= 1)", ours, theirs});
  }
  return true;
}();

}  // namespace
