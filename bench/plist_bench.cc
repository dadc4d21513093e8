// Property lists at the sizes stored files reach: a 20 MiB binary list that
// another writer (Python's plistlib) wrote, read; a list of a million objects,
// written and read; and the keyed archive of 40 arrays each listing the next
// one twice, which a reader copying every reference would expand to 2^40
// values, refused.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/doubling_archive.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/plist/keyed_archive.h"
#include "platform/foundation/plist/plist.h"

namespace {

// The other writer's 20 MiB list (tests/platform/foundation/fixtures/plist_interop.py), made once.
const std::optional<plat::Data>& otherWritersList() {
  static const std::optional<plat::Data> bytes = []() -> std::optional<plat::Data> {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "hb_plist_bench_past-16m.plist";
    const std::string command = std::string("python3 '") + HB_SOURCE_DIR +
                                "/tests/platform/foundation/fixtures/plist_interop.py' write past-16m '" +
                                file.string() + "'";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::optional<plat::Data> read = plat::files::contentsOfFile(file);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return read;
  }();
  return bytes;
}

void BM_PlistReadTwentyMiBOfAnotherWriter(benchmark::State& state) {
  const std::optional<plat::Data>& bytes = otherWritersList();
  if (!bytes) {
    state.SkipWithError("python3 could not write the list");
    return;
  }
  for (auto _ : state) {
    std::optional<plat::Value> value = plat::plist::read(*bytes);
    if (!value) state.SkipWithError("the list did not read");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes->size()));
}
BENCHMARK(BM_PlistReadTwentyMiBOfAnotherWriter)->Unit(benchmark::kMillisecond);

// 250,000 records of a counter, a name and a flag: a million objects.
const plat::Value& millionObjects() {
  static const plat::Value value = [] {
    plat::Value::Array records;
    for (int i = 0; i < 250'000; ++i) {
      records.push_back(
          plat::Value::dictionary({{"id", i}, {"name", "record " + std::to_string(i)}, {"even", i % 2 == 0}}));
    }
    return plat::Value::dictionary({{"records", plat::Value(std::move(records))}});
  }();
  return value;
}

void BM_PlistWriteMillionObjects(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<plat::Data> bytes = plat::plist::write(millionObjects(), plat::plist::Format::Binary);
    if (!bytes) state.SkipWithError("the list was not written");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_PlistWriteMillionObjects)->Unit(benchmark::kMillisecond);

void BM_PlistReadMillionObjects(benchmark::State& state) {
  const plat::Data bytes = *plat::plist::write(millionObjects(), plat::plist::Format::Binary);
  for (auto _ : state) {
    std::optional<plat::Value> value = plat::plist::read(bytes);
    if (!value) state.SkipWithError("the list did not read");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_PlistReadMillionObjects)->Unit(benchmark::kMillisecond);

void BM_KeyedArchiveRefusesFortyDoublings(benchmark::State& state) {
  const plat::Data archive = hbtest::doublingArchive(40);
  for (auto _ : state) {
    std::optional<plat::Value> value = plat::keyed_archive::unarchive(archive);
    if (value) state.SkipWithError("the archive was read");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_KeyedArchiveRefusesFortyDoublings)->Unit(benchmark::kMicrosecond);

}  // namespace
