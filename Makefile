# Quelt boot loader: `make` builds everything, `make test` builds and runs
# every test, `make run` boots the demo disk in QEMU on OVMF.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# CMake runs make below this one: no "Entering directory" lines from it.
MAKEFLAGS += --no-print-directory

.PHONY: all build setup configure test run clean

all: build

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 600

# Only what the demo disk holds: the loader image, mkyfs, the test kernel.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target run_prerequisites
	@QUELT_BUILD_DIR="$(abspath $(BUILD_DIR))" scripts/run-qemu.sh

clean:
	rm -rf $(BUILD_DIR)
