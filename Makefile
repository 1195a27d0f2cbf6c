# The two commands of the README, and a few more for development.
#   make run    build Kavri for Windows and start it under Wine
#   make test   set up, build both builds, run every test (native and under Wine)
#   make bench  build and run the benchmarks (native)
SHELL := /bin/bash
.PHONY: run test bench setup linux windows asan clean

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

windows: setup
	@export CCACHE_BASEDIR=$(CURDIR) && source scripts/windows-env.sh && \
	  cmake --preset windows >/dev/null && cmake --build --preset windows

run: windows
	@if [ ! -f build/windows/cmd/kavri/kavri.exe ]; then \
	  echo "make run: Kavri's program entry (cmd/kavri) is not built yet: so far the history core, sync and text services exist as libraries with their tests (see README, Status)."; \
	  exit 1; fi
	@source scripts/windows-env.sh && scripts/wine-start && wine build/windows/cmd/kavri/kavri.exe

bench: linux
	@cmake --build --preset linux --target benches
	@for b in $$(find build/linux -name '*_bench' -type f -executable | sort); do \
	  echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

clean:
	rm -rf build
