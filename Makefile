# Treebrace: `make run` builds and starts the editor, `make test` builds and runs every test,
# `make bench` runs the benchmarks. Each installs missing Debian packages first.
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench clean

all: build

deps:
	./scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/treebrace

test: build
	mkdir -p $(BUILD_DIR)/xdg-runtime && chmod 700 $(BUILD_DIR)/xdg-runtime
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$(CURDIR)/$(BUILD_DIR)/xdg-runtime \
		ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREEBRACE_BUILD_BENCH=ON \
		-DTREEBRACE_BUILD_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	./bench/run-bench.sh $(BENCH_DIR)

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR)
