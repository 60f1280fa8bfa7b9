# The two set-up commands of the README: `make run` and `make test`.
# Both install what is missing, configure and build; nothing else is needed on a fresh Debian.
JOBS ?= $(shell nproc)
BUILD ?= build
BENCH_BUILD ?= build-bench
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 10
CMAKE_FLAGS ?=
EXAMPLE_OUT ?= $(CURDIR)/example-export

.PHONY: deps build build-asan run test test-release test-asan test-data fuzz bench clean

deps:
	bash scripts/install-deps.sh

# The benchmarks build apart (make bench), and the test builds keep only line tables (-g1),
# so that the test run stays short on small machines.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DPALVEX_WERROR=ON -DPALVEX_BENCH=OFF $(CMAKE_FLAGS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DPALVEX_WERROR=ON -DPALVEX_SANITIZE=ON -DPALVEX_BENCH=OFF $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Opens the built-in example in the window. Without a display it exports the example
# (unpacked beside the program by the build) headless into EXAMPLE_OUT and prints the written paths.
run: build
	@if [ -n "$$DISPLAY" ]; then \
	  $(BUILD)/app/palvex --example arm; \
	else \
	  echo "no display found; exporting the example instead"; \
	  $(BUILD)/app/palvex --export both --out $(EXAMPLE_OUT) --fk-samples $(BUILD)/app/palvex-example-arm/arm.palvex; \
	fi

# Real-world URDF files for the import tests (cached; tests skip when they are absent, so an
# offline machine still runs the rest). The sanitizer build reads the same unpacked tree.
test-data:
	mkdir -p $(BUILD) $(ASAN_BUILD)
	bash scripts/fetch-urdf-data.sh $(BUILD)/test-data || echo "warning: URDF test data not fetched; those tests will skip"
	bash scripts/fetch-mesh-data.sh $(BUILD)/test-data
	if [ -d $(BUILD)/test-data ] && [ ! -e $(ASAN_BUILD)/test-data ]; then ln -s $(abspath $(BUILD))/test-data $(ASAN_BUILD)/test-data; fi

test-release: build test-data
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test, the whole-window ones included, under ASan and UBSan (the window's own process
# runs without leak checks: GTK and Mesa keep allocations until exit that are not palvex's).
test-asan: build-asan test-data
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The STL and OBJ readers under libFuzzer (clang), each for FUZZ_SECONDS seconds.
$(FUZZ_BUILD)/build.ninja:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DPALVEX_FUZZ=ON -DPALVEX_BENCH=OFF $(CMAKE_FLAGS)

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target palvex_fuzzers
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The benchmarks (bench/), built with optimisation; run them from $(BENCH_BUILD)/bench.
$(BENCH_BUILD)/build.ninja:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALVEX_WERROR=ON -DPALVEX_BENCH=ON $(CMAKE_FLAGS)

bench: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS)

# One sanitized build runs every test (a second, release build of the tests would double the
# build time on small machines for little more); then the fuzzers. `make test-release` runs the
# tests on the release build.
test: test-asan fuzz

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
