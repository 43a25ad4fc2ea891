# The two commands of the README, and their helpers.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
RELEASE_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
# libFuzzer needs clang; clang 16 is the first that compiles std::expected with libstdc++ 12.
FUZZ_CXX ?= clang++-16
FUZZ_TIME ?= 20
CMAKE_FLAGS ?=

.PHONY: run test deps deps-run build build-asan build-release package package-check format-check unit asan-unit \
	bench fuzz clean check-locales check-layers check-page-imports screenshots

# A user's machine gets only what building and running need (no test peers or tools).
run: deps-run build
	$(BUILD)/src/app/vandrel

test: deps check-locales check-layers check-page-imports build asan-unit format-check fuzz package-check
	@# The lab and page tests share a loaded machine with their peers: one that fails is run
	@# once more, and both runs show in the output.
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure --repeat until-pass:2

deps:
	./scripts/install-deps test

deps-run:
	./scripts/install-deps run

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVD_SANITIZE=ON -DVD_UNIT_ONLY=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j$(JOBS)

# What a packager builds: Release, warnings not fatal, then the Debian package.
build-release:
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(RELEASE_BUILD) -j$(JOBS) --target vandrel vandrel-discover

package: build-release
	cd $(RELEASE_BUILD) && cpack -G DEB >/dev/null && ls -1 $(CURDIR)/$(RELEASE_BUILD)/vandrel_*.deb

# Installs the package, runs it from PATH, validates its files and removes it again (root).
package-check: package
	./scripts/check-package $(RELEASE_BUILD)

# Every text the program and its page use, in every dictionary under locales/.
check-layers:
	./scripts/check-layers

check-locales:
	./scripts/check-locales

# The page's modules: screens never import another screen, core never imports a screen.
check-page-imports:
	./scripts/check-page-imports

format-check:
	@files=$$(git ls-files '*.cpp' '*.h'); \
	if [ -n "$$files" ]; then clang-format --dry-run --Werror $$files; fi

# Every fuzz target for FUZZ_TIME seconds, several at once; a crash fails the run and leaves
# its input as $(FUZZ_BUILD)/crash-<target>-*. New inputs gather in $(FUZZ_BUILD)/corpus.
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
		-DVD_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_all
	@targets=$$(find $(FUZZ_BUILD)/tests/fuzz -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x | sort); \
	printf '%s\n' $$targets | xargs -r -P$(JOBS) -I{} sh -c ' \
		bin={}; name=$$(basename $$bin); corpus=$(FUZZ_BUILD)/corpus/$$name; seeds=tests/fuzz/corpus/$$name; \
		mkdir -p $$corpus; [ -d $$seeds ] || seeds=; \
		if $$bin -max_total_time=$(FUZZ_TIME) -timeout=10 -rss_limit_mb=2048 \
			-artifact_prefix=$(FUZZ_BUILD)/crash-$$name- $$corpus $$seeds >$(FUZZ_BUILD)/$$name.log 2>&1; then \
			echo "fuzz $$name: $$(grep -o "Done [0-9]* runs" $(FUZZ_BUILD)/$$name.log | tail -1), no crash"; \
		else tail -40 $(FUZZ_BUILD)/$$name.log; echo "fuzz $$name: FAILED"; exit 255; fi'

# The README's pictures (docs/screenshots/<screen key>.png): every screen of the page lab at
# 1280 px, taken by the page-test harness inside its own namespace. VD_BINARY=... photographs
# another build; VD_SHOTS_ALL=1 VD_SHOTS_OUT=DIR takes every state in both languages and themes.
VD_BINARY ?= $(CURDIR)/$(BUILD)/src/app/vandrel
screenshots:
ifeq ($(origin VD_BINARY),file)
	$(MAKE) build
endif
	cd tests/e2e && VD_BINARY=$(abspath $(VD_BINARY)) ./run-netns screenshots.js

unit: build
	ctest --test-dir $(BUILD) -L unit -j$(JOBS) --output-on-failure

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-unit: build-asan
	ctest --test-dir $(ASAN_BUILD) -L unit -j$(JOBS) --output-on-failure

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(RELEASE_BUILD)
