#!/usr/bin/env bash
# The layout benchmark beside the two flexbox peers, on one page (a column of
# 1,000 rows; each row padding 4, gap 8, eight fixed leaves 40-48 x 16-18
# that may shrink and one growing leaf: 10,001 nodes): ours through Google
# Benchmark (LayoutPass10k declares the page afresh and ends the pass;
# LayoutOnly10k is the layout alone), npm's yoga-layout (calculateLayout)
# and taffy-layout (computeLayout) of a fresh tree under node, layout only.
# Prints the three medians and how many times faster ours is than each peer.
#
#   tools/peers/layout_bench.sh [build/linux]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/linux}
bench="$build/nodra/base/nodra_base_bench"
ours() {
  "$bench" --benchmark_filter="^$1\$" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null | awk -F, '/_median/ {printf "%.3f", $3}'  # in ms
}
pass=$(ours LayoutPass10k)
only=$(ours LayoutOnly10k)
peers=$(echo '{"bench": {"rows": 1000}, "repeat": 9}' | node "$here/layout_peers.mjs")
yoga=$(awk '$1 == "yoga" {print $2}' <<<"$peers")
taffy=$(awk '$1 == "taffy" {print $2}' <<<"$peers")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", a / b}'; }
echo "layout, 10,001-node page (median ms):"
echo "  ours, declaration and pass (LayoutPass10k)  $pass"
echo "  ours, layout only (LayoutOnly10k)           $only"
echo "  npm yoga-layout $(node -p "require('$here/node_modules/yoga-layout/package.json').version"), layout only      $yoga"
echo "  npm taffy-layout $(node -p "require('$here/node_modules/taffy-layout/package.json').version"), layout only     $taffy"
echo "  yoga / ours (pass): $(ratio "$yoga" "$pass")x; taffy / ours (pass): $(ratio "$taffy" "$pass")x"
