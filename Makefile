# The two commands of the README, and their helpers.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=

.PHONY: run test deps build build-asan format-check unit asan-unit bench fuzz clean

run: deps build
	$(BUILD)/src/app/vandrel

test: deps build build-asan format-check
	ctest --test-dir $(ASAN_BUILD) -L unit -j$(JOBS) --output-on-failure
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure

deps:
	./scripts/install-deps

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVD_SANITIZE=ON -DVD_UNIT_ONLY=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j$(JOBS)

format-check:
	@files=$$(git ls-files '*.cpp' '*.h'); \
	if [ -n "$$files" ]; then clang-format --dry-run --Werror $$files; fi

unit: build
	ctest --test-dir $(BUILD) -L unit -j$(JOBS) --output-on-failure

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
