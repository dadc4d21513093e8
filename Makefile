# Entry points: `make test` installs what is missing, builds with sanitizers and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure build test run bench fuzz clean

all: build

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHB_SANITIZE=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Runs the demo application bundle for a few seconds and writes a picture of its window.
RUN_SECONDS ?= 3
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target hbhost
	./$(BUILD_DIR)/app/hbhost run app/demo --seconds $(RUN_SECONDS) --snapshot $(BUILD_DIR)/snapshots

# Benchmarks build apart, optimised and without sanitizers, and run with
# interleaved repetitions; the closing ratios compare their medians.
# BENCH_ARGS passes more flags, such as --benchmark_filter=Json.
BENCH_REPETITIONS ?= 10
bench:
	bash scripts/setup.sh bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHB_BUILD_TESTS=ON -DHB_BUILD_BENCHMARKS=ON
	cmake --build build-bench -j $(JOBS) --target benchmarks
	./build-bench/bench/benchmarks --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true $(BENCH_ARGS)

# Fuzz targets build apart with clang; each runs for FUZZ_SECONDS on its corpus folder.
FUZZ_SECONDS ?= 60
fuzz:
	bash scripts/setup.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHB_BUILD_TESTS=OFF -DHB_BUILD_FUZZERS=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	for f in build-fuzz/tests/fuzz/*_fuzz; do mkdir -p build-fuzz/corpus/$$(basename $$f); $$f -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus/$$(basename $$f) || exit 1; done

clean:
	rm -rf $(BUILD_DIR) build-bench build-fuzz
