#!/usr/bin/env bash
# `make test`: set up, build both builds, run every native test and every
# Windows test under Wine, then print one summary line. Exits non-zero when
# anything failed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)
export CCACHE_BASEDIR="$top"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kavri/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
# Objects with debug info hash the folder they were compiled in; CI builds in a
# fresh clone every time, so without this it never hits the cache. (The debug
# info of a hit then names the folder of the build that filled the cache.)
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
status=0
step() { echo; echo "== $*"; }

step "include rules"
scripts/check-includes || status=1

step "set-up"
scripts/setup.sh || exit 1
if [ -x scripts/fetch-unicode-data.sh ]; then
  scripts/fetch-unicode-data.sh || exit 1
fi
# shellcheck source=/dev/null
source scripts/windows-env.sh
scripts/build-windows-deps.sh || exit 1

step "linux: build"
cmake --preset linux >/dev/null || exit 1
cmake --build --preset linux -j "$jobs" || exit 1
rm -rf build/linux/test-results build/linux/ctest.xml
step "linux: test"
ctest --test-dir build/linux --output-on-failure -j "$jobs" --output-junit "$top/build/linux/ctest.xml" || status=1

step "windows: build"
cmake --preset windows >/dev/null || exit 1
cmake --build --preset windows -j "$jobs" || exit 1
rm -rf build/windows/test-results build/windows/ctest.xml
step "windows: test (under Wine)"
# One Xvfb display for every Wine program of the run: Wine's desktop process
# belongs to the display it first started on, so a server started without a
# display (or on one that a single test took down with it) cannot create
# windows later. The server is restarted on this display.
xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
fi
export KAVRI_SHARED_DISPLAY=1
export KAVRI_WINEPREFIX="$KAVRI_CACHE/wine-test"
scripts/wine-stop >/dev/null 2>&1 || true
scripts/wine-start
ctest --test-dir build/windows --output-on-failure -j "$(( jobs > 4 ? 4 : jobs ))" --output-junit "$top/build/windows/ctest.xml" || status=1
scripts/wine-stop
[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
unset KAVRI_SHARED_DISPLAY KAVRI_WINEPREFIX

step "summary"
python3 scripts/test-summary.py build/linux build/windows || status=1
exit $status
