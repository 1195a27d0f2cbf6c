#!/usr/bin/env bash
# `make test`: set up, build both builds, run every native test and every
# Windows test under Wine, then print one summary line and a table of the
# phases (wall time, result) with the compiler cache's hit rate. Exits
# non-zero when anything failed.
#
# The phases overlap where they do not need each other, so that a machine
# with few cores is kept busy: the Windows libraries are built while the
# native build runs, and the Windows build runs while the native tests run
# (the tests spend much of their time waiting on servers and files). A
# background phase writes to build/logs/<phase>.log, which is printed when the
# phase is joined.
#
# KAVRI_JOBS sets the parallelism of each build (default: the number of cores).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${KAVRI_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$top"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kavri/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
# Objects with debug info hash the folder they were compiled in; CI builds in a
# fresh clone every time, so without this it never hits the cache. (The debug
# info of a hit then names the folder of the build that filled the cache.)
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# On a miss the cache's default mode runs the preprocessor once more to hash
# the compile's input: 14 % more CPU for the header check's short syntax-only
# compiles (30 of them, each alone on one core: 74.6 s plain, 84.8 s through
# the cache, 74.5 s in depend mode), which a cold CI run pays for every one.
# Depend mode hashes the dependency file the compiler writes anyway (-MD)
# instead; a warm build in another clone still takes every compile from the
# cache (direct hits).
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
logs="$top/build/logs"
mkdir -p "$logs"
# This run's own cache statistics (the cache is shared with other builds).
export CCACHE_STATSLOG="$logs/ccache-stats.log"
rm -f "$CCACHE_STATSLOG"
status=0
run_started=$(date +%s)

# ------------------------------------------------------------------ phases
phase_names=() phase_secs=() phase_results=()
declare -A phase_t0=() phase_pid=()
step() { echo; echo "== $*"; }
begin() { phase_t0[$1]=$(date +%s); step "$1"; }
# end <name> <exit status>
end() {
  phase_names+=("$1")
  phase_secs+=($(($(date +%s) - ${phase_t0[$1]})))
  if [ "$2" -eq 0 ]; then phase_results+=(ok); else phase_results+=("FAILED ($2)"); fi
  return "$2"
}
# run <name> <command...>: a phase in the foreground.
run() {
  local name=$1
  shift
  begin "$name"
  "$@"
  end "$name" $?
}
# spawn <name> <command...>: a phase in the background, output to its log.
spawn() {
  local name=$1 log
  shift
  log="$logs/${name//[^a-z0-9]/-}.log"
  phase_t0[$name]=$(date +%s)
  echo "== $name: started in the background (log: ${log#"$top"/})"
  "$@" >"$log" 2>&1 &
  phase_pid[$name]=$!
}
# join <name>: waits for a background phase and prints its output.
join() {
  local name=$1 log rc
  log="$logs/${name//[^a-z0-9]/-}.log"
  wait "${phase_pid[$name]}"
  rc=$?
  step "$name (joined)"
  cat "$log"
  end "$name" $rc
}

cache_rate() {
  [ -s "$CCACHE_STATSLOG" ] || { echo "no compiles"; return; }
  # One result line per compile in the stats log: direct_cache_hit,
  # preprocessed_cache_hit or cache_miss (and others for uncacheable calls).
  awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit++ }
       $1 == "cache_miss" { miss++ }
       END {
         if (hit + miss == 0) { print "no cacheable compiles"; exit }
         printf "%d of %d compiles from the cache (%.1f%%)\n", hit, hit + miss, 100 * hit / (hit + miss)
       }' "$CCACHE_STATSLOG"
}

print_phases() {
  local i total=$(($(date +%s) - run_started))
  echo
  echo "== phases (wall time; background phases overlap the ones beside them)"
  printf '  %-30s %8s  %s\n' phase seconds result
  for i in "${!phase_names[@]}"; do
    printf '  %-30s %8d  %s\n' "${phase_names[$i]}" "${phase_secs[$i]}" "${phase_results[$i]}"
  done
  printf '  %-30s %8d\n' "all" "$total"
  echo "  compiler cache: $(cache_rate)"
  local b
  for b in linux windows; do
    [ -f "build/$b/.ninja_log" ] && echo "  $(scripts/build-times "build/$b" --summary)"
  done
  wine_summary
}

# The Wine processes of the Windows tests (scripts/wine-run logs each one):
# how many, and the longest waits for the shared display and longest runs.
wine_summary() {
  local log="$logs/wine-runs.log"
  [ -s "$log" ] || return 0
  awk '{ n++; if ($4 == 1) d++; seen[$5]++; if (seen[$5] == 2) again++; wait += $1 }
       END {
         printf "  Wine: %d processes (%d on the display, %d run again), %.0f s waited for the display in all\n",
                n, d, again, wait
       }' "$log"
  echo "  longest waits for the display (s): $(sort -k1,1 -rn "$log" | head -n 5 |
    awk '$1 > 0 { printf "%s%s %s", sep, $5, $1; sep = "; " } END { if (!sep) printf "none" }')"
  echo "  longest Wine runs (s): $(sort -k2,2 -rn "$log" | head -n 5 | awk '{ printf "%s%s %s", sep, $5, $2; sep = "; " }')"
}
trap print_phases EXIT

# ------------------------------------------------------------------ steps
setup_packages() {
  scripts/setup.sh || return 1
  if [ -x scripts/fetch-unicode-data.sh ]; then scripts/fetch-unicode-data.sh || return 1; fi
}

# The builds end with the slowest twenty compiles and links of the run
# (scripts/build-times); the phase table repeats their totals.
# The benchmarks are compiled syntax only (KAVRI_BENCH_CHECK_ONLY): the test
# command runs none, and the next `cmake --preset linux` (make bench) builds
# them whole again.
#
# Both builds compile the libraries at -O1 instead of the presets' -O2: a
# quarter less compile time for every library batch (the largest 35 -> 25 s),
# while the tests run as fast (their own code is unoptimised anyway) and the
# code they test is still optimised and inlined. The next `cmake --preset`
# (make run, make bench, make windows) sets -O2 again.
test_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")

linux_build() {
  cmake --preset linux -DKAVRI_BENCH_CHECK_ONLY=ON "${test_flags[@]}" >/dev/null &&
    cmake --build --preset linux -j "$jobs" || return 1
  scripts/build-times build/linux
}

linux_test() {
  rm -rf build/linux/test-results build/linux/ctest.xml
  ctest --test-dir build/linux --output-on-failure -j "$jobs" --output-junit "$top/build/linux/ctest.xml"
}

windows_build() {
  cmake --preset windows "${test_flags[@]}" >/dev/null && cmake --build --preset windows -j "$jobs" || return 1
  scripts/build-times build/windows
}

# Wine prefixes for the display programs (each with its own server and Xvfb
# display): as many as the Windows build spreads them over (KAVRI_WINE_DISPLAYS
# in its cache).
wine_displays() {
  local n
  n=$(sed -n 's/^KAVRI_WINE_DISPLAYS:[A-Z]*=//p' build/windows/CMakeCache.txt 2>/dev/null)
  [[ $n =~ ^[1-9][0-9]*$ ]] || n=1
  echo "$n"
}

windows_test() {
  rm -rf build/windows/test-results build/windows/ctest.xml
  # One Xvfb display per Wine prefix for every Wine program of the run: Wine's
  # desktop process belongs to the display it first started on, so a server
  # started without a display (or on one that a single test took down with it)
  # cannot create windows later. Each server is restarted on its display. The
  # display programs are spread over the prefixes (KAVRI_WINE_SLOT, set by
  # ctest; scripts/wine-run), the first of which also serves every other
  # Wine program; a prefix beyond the first is created by its first start.
  local slots xvfb_pids=() displays=() display_file rc=0 k
  slots=$(wine_displays)
  export KAVRI_SHARED_DISPLAY=1
  export KAVRI_WINEPREFIX="$KAVRI_CACHE/wine-test"
  export KAVRI_WINE_LOG="$logs/wine-runs.log"
  rm -f "$KAVRI_WINE_LOG"
  for ((k = 0; k < slots; k++)); do
    if [ $k -eq 0 ] && [ -n "${DISPLAY:-}" ]; then
      displays+=("$DISPLAY")
      continue
    fi
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pids+=($!)
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    displays+=(":$(cat "$display_file")")
    rm -f "$display_file"
  done
  export KAVRI_WINE_DISPLAY_LIST="${displays[*]}"
  local starts=()
  for ((k = 0; k < slots; k++)); do
    (
      export KAVRI_WINE_SLOT=$k DISPLAY="${displays[$k]}"
      scripts/wine-stop >/dev/null 2>&1 || true
      scripts/wine-start
    ) &
    starts+=($!)
  done
  for k in "${starts[@]}"; do wait "$k" || rc=1; done
  if [ $rc -eq 0 ]; then
    # Four programs at once whatever the cores: a Wine program spends much of
    # its time waiting (its server, timers, the display), so on two cores
    # four at once took the phase from 321 to 256 s (six: 253 s), and the
    # two display shards no longer hold both places while the longest
    # programs without a display wait behind them.
    ctest --test-dir build/windows --output-on-failure -j 4 \
      --output-junit "$top/build/windows/ctest.xml"
    rc=$?
  fi
  for ((k = 0; k < slots; k++)); do
    KAVRI_WINE_SLOT=$k scripts/wine-stop
  done
  for k in ${xvfb_pids[@]+"${xvfb_pids[@]}"}; do kill "$k" 2>/dev/null; done
  unset KAVRI_SHARED_DISPLAY KAVRI_WINEPREFIX KAVRI_WINE_LOG KAVRI_WINE_DISPLAY_LIST
  return $rc
}

# ------------------------------------------------------------------ run
run "set-up" setup_packages || exit 1
# After the set-up: the check is a Python script, and a new machine has no
# Python before it.
run "include rules" scripts/check-includes || status=1
# shellcheck source=/dev/null
source scripts/windows-env.sh
spawn "windows: libraries" scripts/build-windows-deps.sh

run "linux: build" linux_build || { join "windows: libraries"; exit 1; }
join "windows: libraries" || exit 1
spawn "windows: build" windows_build
run "linux: test" linux_test || status=1
join "windows: build" || exit 1
run "windows: test (under Wine)" windows_test || status=1

step "summary"
python3 scripts/test-summary.py build/linux build/windows || status=1
exit $status
