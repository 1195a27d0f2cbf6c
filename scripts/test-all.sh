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
status=0
step() { echo; echo "== $*"; }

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
scripts/wine-start
ctest --test-dir build/windows --output-on-failure -j "$(( jobs > 4 ? 4 : jobs ))" --output-junit "$top/build/windows/ctest.xml" || status=1
scripts/wine-stop

step "summary"
python3 scripts/test-summary.py build/linux build/windows || status=1
exit $status
