# Entry points: `make test` installs what is missing, builds with sanitizers and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Line tables only in the test build (-g1): sanitizer reports keep file and
# line, and the build takes less time; OFF gives a debugger its variables.
DEBUG_LINES_ONLY ?= ON

.PHONY: all setup configure build test tsan run release-configure release bench fuzz-build fuzz fuzz-ci clean

all: build

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHB_SANITIZE=ON -DHB_DEBUG_LINES_ONLY=$(DEBUG_LINES_ONLY)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The thread checker's build, apart from the others (the sanitizers cannot
# share one): the test executables in TSAN_TESTS, each run whole, side by
# side. Not part of CI: a second full build does not fit its time.
TSAN_TESTS ?= platform_tests bridge_tests cardscanner_tests cardscanner_gpu_tests pushclient_tests
# The script engine's concurrent collector stops the main thread with a
# signal, which the thread checker holds back: the two wait for each other.
tsan: export JSC_useConcurrentGC = false
tsan: setup
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHB_SANITIZE_THREAD=ON
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	@status=0; pids=""; \
	for t in $(TSAN_TESTS); do ./build-tsan/tests/$$t --gtest_brief=1 > build-tsan/$$t.log 2>&1 & pids="$$pids $$!:$$t"; done; \
	for p in $$pids; do \
	  if wait $${p%%:*}; then echo "tsan: $${p#*:} passed"; \
	  else status=1; echo "tsan: $${p#*:} FAILED (build-tsan/$${p#*:}.log)"; tail -40 build-tsan/$${p#*:}.log; fi; \
	done; exit $$status

# Runs the demo application through its tour beside the fake services it
# talks to (scripts/run_demo.sh), printing both as they go and writing a
# picture of each screen to $(BUILD_DIR)/snapshots; exits with the host's status.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target hbhost fakeservices
	bash scripts/run_demo.sh $(BUILD_DIR)

# One optimised configuration without sanitizers or assertions, with the
# tests, the benchmarks and the tools. `release` builds all of it and runs
# nothing: CI does, so that what no test build compiles (code without
# assertions, the benchmarks, the tools) keeps building. `bench` builds and
# runs the benchmarks in it.
release-configure:
	bash scripts/setup.sh bench
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHB_BUILD_TESTS=ON -DHB_BUILD_BENCHMARKS=ON \
	  -DHB_BUILD_TOOLS=ON

release: release-configure
	cmake --build build-release -j $(JOBS)

# Benchmarks run with interleaved repetitions; the closing ratios compare
# their medians. BENCH_ARGS passes more flags, such as --benchmark_filter=Json.
BENCH_REPETITIONS ?= 10
bench: release-configure
	cmake --build build-release -j $(JOBS) --target benchmarks
	./build-release/bench/benchmarks --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true $(BENCH_ARGS)

# Fuzz targets build apart with clang and stop at the first fault, undefined
# behaviour included. `fuzz` explores from the committed seeds for FUZZ_SECONDS
# per target and keeps what it finds in build-fuzz/corpus/; `fuzz-ci` (run by
# CI) replays every seed and then tries FUZZ_RUNS inputs per target from a
# fixed random seed, so that it takes seconds and a known crash fails it.
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 2000
fuzz-build:
	bash scripts/setup.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE= -DHB_BUILD_TESTS=OFF -DHB_BUILD_FUZZERS=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	bash scripts/fuzz.sh build-fuzz -max_total_time=$(FUZZ_SECONDS)

fuzz-ci: fuzz-build
	bash scripts/fuzz.sh build-fuzz --fresh -runs=$(FUZZ_RUNS) -seed=1

clean:
	rm -rf $(BUILD_DIR) build-release build-fuzz build-tsan
