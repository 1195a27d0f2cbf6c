# The two commands of the README, and a few more for development.
#   make run    build Kavri for Windows and start it under Wine
#   make test   set up, build both builds, run every test (native and under Wine)
#   make bench  build and run the benchmarks (native)
#   make bench-windows  build and run the Windows-only packages' benchmarks under Wine
SHELL := /bin/bash
.PHONY: run test bench bench-windows fuzz tsan setup linux windows asan clean

test:
	@scripts/test-all.sh

setup:
	@scripts/setup.sh
	@if [ -x scripts/fetch-unicode-data.sh ]; then scripts/fetch-unicode-data.sh; fi
	@source scripts/windows-env.sh && scripts/build-windows-deps.sh

linux: setup
	@export CCACHE_BASEDIR=$(CURDIR) && cmake --preset linux >/dev/null && cmake --build --preset linux

asan: setup
	@export CCACHE_BASEDIR=$(CURDIR) && cmake --preset linux-asan >/dev/null && \
	  cmake --build --preset linux-asan && ctest --preset linux-asan

# The stress tests of the history core and of sync (store, clipops, syncsvc),
# then TIMER_ROUNDS rounds in a row of the platform layer's timer tests, under
# ThreadSanitizer, in a build of their own (build/linux-tsan), outside `make
# test`. Each stress hammers for STRESS_SECONDS (the test command gives them a
# few seconds). setarch -R: ThreadSanitizer of g++ 12 cannot map its
# shadow memory under the kernel's full address-space randomisation.
STRESS_SECONDS ?= 30
TIMER_ROUNDS ?= 200
tsan: setup
	@export CCACHE_BASEDIR=$(CURDIR) && cmake --preset linux-tsan >/dev/null && \
	  cmake --build --preset linux-tsan --target internal_store_test internal_clipops_test \
	    internal_syncsvc_test nodra_internal_platform_test nodra_internal_media_test
	@for t in store clipops syncsvc; do echo "== internal/$$t"; \
	  KAVRI_STRESS_SECONDS=$(STRESS_SECONDS) TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	    setarch -R build/linux-tsan/internal/$$t/internal_$${t}_test --gtest_filter='*Stress*' \
	    || exit 1; done
	@echo "== nodra/internal/media: the registry's readers and writer"
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" setarch -R \
	  build/linux-tsan/nodra/internal/media/nodra_internal_media_test --gtest_filter='*Stress*'
	@echo "== nodra/internal/platform: the timer tests, $(TIMER_ROUNDS) rounds"
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" setarch -R \
	  build/linux-tsan/nodra/internal/platform/nodra_internal_platform_test \
	  --gtest_filter='*TimersTest.*' --gtest_repeat=$(TIMER_ROUNDS) --gtest_brief=1

windows: setup
	@export CCACHE_BASEDIR=$(CURDIR) && source scripts/windows-env.sh && \
	  cmake --preset windows >/dev/null && cmake --build --preset windows

# Kavri under Wine (scripts/run-kavri) on the caller's X display, or on a
# private Xvfb display without one: the history window and the tray item;
# "Quit Kavri" in the tray menu ends it. A failed start ends with status 1 and
# its error in the start-up log (see README).
run: windows
	@scripts/run-kavri

bench: linux
	@cmake --build --preset linux --target benches
	@for b in $$(find build/linux -name '*_bench' -type f -executable | sort); do \
	  echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

# Windows-only code is measured under Wine, on a private display since the
# window benchmarks open windows (one program at a time).
bench-windows: windows
	@export CCACHE_BASEDIR=$(CURDIR) && source scripts/windows-env.sh && \
	  scripts/build-windows-deps.sh --benchmark && cmake --preset windows >/dev/null && \
	  cmake --build --preset windows --target benches
	@for b in $$(find build/windows -name '*_bench.exe' -type f | sort); do \
	  echo "== $$b"; scripts/wine-run --display $$b --benchmark_min_time=0.2 || exit 1; done

# Every libFuzzer target (clang 16, ASan + UBSan) for FUZZ_SECONDS each, starting
# from its committed corpus; new finds stay in build/fuzz/corpus, crashes in build/fuzz.
FUZZ_SECONDS ?= 60
fuzz:
	@export CCACHE_BASEDIR=$(CURDIR) && cmake --preset fuzz >/dev/null && \
	  cmake --build build/fuzz --target fuzzers
	@while read -r exe corpus; do name=$$(basename $$exe); work=build/fuzz/corpus/$$name; \
	  mkdir -p $$work && cp -n $$corpus/* $$work/ 2>/dev/null; echo "== $$name"; \
	  (cd build/fuzz && $$exe -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2560 \
	    $(CURDIR)/$$work) || exit 1; done < build/fuzz/fuzzers.txt

clean:
	rm -rf build
