# Treebrace: `make run` builds and starts the editor, `make test` builds and runs every test,
# `make bench` runs the benchmarks, `make fuzz` fuzzes the core. Each installs missing Debian
# packages first.
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# make fuzz: seconds per target, and how many targets run at once.
FUZZ_SECONDS ?= 300
FUZZ_JOBS ?= 1
# make test: seconds each fuzz target runs from its seeds.
FUZZ_SMOKE_SECONDS ?= 30
FUZZ_TARGETS = json_roundtrip node_reader settings paste commands jsonpath json_lines schema

# The sanitizer builds: clang, AddressSanitizer and UndefinedBehaviorSanitizer, the core only.
SANITIZER_CMAKE = -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREEBRACE_BUILD_UI=OFF

.PHONY: all deps configure build run package test test-asan fuzz-build test-fuzz fuzz bench clean

all: build

deps:
	./scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# make run FILE=path opens that file.
run: build
	./$(BUILD_DIR)/treebrace $(if $(FILE),"$(FILE)")

# The Debian package, $(BUILD_DIR)/treebrace_<version>_<arch>.deb (CPack; dependencies from dpkg-shlibdeps).
package: build
	cd $(BUILD_DIR) && cpack -G DEB

test: build
	mkdir -p $(BUILD_DIR)/xdg-runtime && chmod 700 $(BUILD_DIR)/xdg-runtime
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$(CURDIR)/$(BUILD_DIR)/xdg-runtime \
		ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan test-fuzz

# The core tests under AddressSanitizer and UndefinedBehaviorSanitizer (oom_tests replaces the
# allocator, as the sanitizers do, and is left out).
$(ASAN_DIR)/build.ninja:
	cmake -S . -B $(ASAN_DIR) $(SANITIZER_CMAKE) -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
		-DTREEBRACE_SANITIZE=ON $(CMAKE_FLAGS)

test-asan: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS) --target core_tests
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets, built with libFuzzer; the core is instrumented for coverage and sanitized.
$(FUZZ_DIR)/build.ninja:
	cmake -S . -B $(FUZZ_DIR) $(SANITIZER_CMAKE) -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
		-DTREEBRACE_BUILD_FUZZ=ON -DTREEBRACE_BUILD_TESTS=OFF \
		-DTREEBRACE_FUZZ_SMOKE_SECONDS=$(FUZZ_SMOKE_SECONDS) $(CMAKE_FLAGS)

fuzz-build: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS)

# Each target from its seeds for FUZZ_SMOKE_SECONDS, as ctest tests fuzz_<target>.
test-fuzz: fuzz-build
	cd $(FUZZ_DIR) && ctest --output-on-failure -j $(JOBS) -R '^fuzz_'

# Each target for FUZZ_SECONDS (make fuzz FUZZ_SECONDS=1800). The corpus grows in
# $(FUZZ_DIR)/fuzz-runs/<target>/corpus from run to run; crash files go to .../artifacts.
fuzz: fuzz-build
	printf '%s\n' $(FUZZ_TARGETS) | xargs -P $(FUZZ_JOBS) -I{} ./tests/fuzz/run-fuzz.sh \
		$(FUZZ_DIR)/tests/fuzz/fuzz_{} tests/fuzz/corpus/{} $(FUZZ_DIR)/fuzz-runs/{} $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREEBRACE_BUILD_BENCH=ON \
		-DTREEBRACE_BUILD_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	./bench/run-bench.sh $(BENCH_DIR)

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(ASAN_DIR) $(FUZZ_DIR)
