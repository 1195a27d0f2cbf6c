#!/usr/bin/env bash
# The fill benchmark beside the two earcut peers, on one ring set (a
# 20 000-point outer ring with 50 holes of 40 points): ours through Google
# Benchmark, Debian's python3-mapbox-earcut timed in Python around
# triangulate_float64, npm's earcut under node. Prints the three medians.
#
#   tools/peers/fill_bench.sh [build/linux]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/linux}
bench="$build/nodra/gfx/nodra_gfx_bench"
fixture=$(mktemp)
trap 'rm -f "$fixture"' EXIT
ours=$(NODRA_FILL_FIXTURE="$fixture" "$bench" --benchmark_filter='BM_FillTriangulate$' \
  --benchmark_repetitions=9 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median/ {printf "%.1f", $3}')  # in ms
debian=$(/usr/bin/python3 "$here/earcut_debian.py" < "$fixture")
npm=$(node "$here/earcut_npm.mjs" < "$fixture")
echo "fill, 20000-point ring with 50 holes (median ms):"
echo "  ours (EarcutScratch)          $ours"
echo "  Debian python3-mapbox-earcut  $debian"
echo "  npm earcut $(node -p "require('$here/node_modules/earcut/package.json').version")               $npm"
