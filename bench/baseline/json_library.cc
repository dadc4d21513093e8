// A widely used JSON library writing and parsing the same document as the
// service clients' JSON benchmarks (the same text, checked before timing).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "serviceclient/JsonWriter.h"
#include "support/json_document.h"
#include "support/ratios.h"

namespace {

// The library's copy of the document, parsed from the text as ours is, and
// that text; null when the library does not write it back as ours does, for
// then the two sides would not be doing the same work.
struct SameDocument {
  nlohmann::json value;
  std::string text;
};

const SameDocument* sameDocument() {
  static const std::optional<SameDocument> document = []() -> std::optional<SameDocument> {
    std::optional<std::string> text = serviceclient::JsonWriter().stringWithObject(hbbench::largeJsonDocument());
    if (!text || *text != hbbench::largeJsonText()) return std::nullopt;
    SameDocument same{nlohmann::json::parse(*text), std::move(*text)};
    const std::string theirs = same.value.dump();
    if (theirs != same.text) {
      const auto differ = std::mismatch(theirs.begin(), theirs.end(), same.text.begin(), same.text.end());
      const size_t at = static_cast<size_t>(differ.first - theirs.begin());
      std::fprintf(stderr, "JSON texts differ at byte %zu: library \"%s\", ours \"%s\"\n", at,
                   theirs.substr(at, 40).c_str(), same.text.substr(at, 40).c_str());
      return std::nullopt;
    }
    return same;
  }();
  return document ? &*document : nullptr;
}

constexpr const char* kNotTheSameText = "the library writes other text than ours";

void BM_LibraryJsonWrite(benchmark::State& state) {
  const SameDocument* document = sameDocument();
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

}  // namespace
