# Quelt boot loader: `make` builds everything, `make test` builds and runs
# every test, `make run` boots the demo disk in QEMU on OVMF.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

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

run: build
	@scripts/run-qemu.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
