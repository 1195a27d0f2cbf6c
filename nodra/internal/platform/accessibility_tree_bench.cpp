// The UI Automation tree's matching core against a naive peer that makes
// new element records (node copies) every frame and matches identities by
// linear search. 2,000 nodes with 30-byte labels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "nodra/internal/platform/accessibility_testutil.h"
#include "nodra/internal/platform/accessibility_tree.h"
#include "support/bench/benchalloc.h"

namespace nodra::platform {
namespace {

// BM_EngageThenName and BM_NameQuery read child 1000 and BM_OneLabelChanged edits node 1000, so
// this has to stay above 1000.
constexpr size_t kNodes = 2000;

std::vector<AccessibilityNode> makeNodes() {
  std::vector<AccessibilityNode> nodes(kNodes);
  for (size_t i = 0; i < kNodes; ++i) {
    AccessibilityNode& n = nodes[i];
    // Scope 1 and names from 1 give each node its own non-zero identity, so the lists are matched
    // by identity and not by anonymous order.
    n.ID = gfx::ID{gfx::Scope{1}, gfx::Name{static_cast<uint32_t>(i + 1)}};
    n.Role = AccessibilityRole::kListItem;
    // Ten characters of prefix and an 18-digit number make 28; the resize below adds two x's to
    // reach 30.
    n.Label = "row label " + std::to_string(100000000000000000ull + i);  // 30 bytes
    n.Label.resize(30, 'x');
    n.X = 0;
    n.Y = static_cast<float>(i) * 20;
    n.Width = 300;
    n.Height = 20;
  }
  return nodes;
}

// The peer: every frame new records, identities found by linear search.
struct naiveElement {
  int32_t runtime = 0;
  AccessibilityNode node;
};

// Takes the first untaken child with the same identity. With both lists in the same order, node i
// is found after i + 1 comparisons, about two million for 2,000 nodes.
void naiveFrame(std::vector<naiveElement>& children, const std::vector<AccessibilityNode>& nodes,
                int32_t& next) {
  std::vector<naiveElement> fresh;
  fresh.reserve(nodes.size());
  std::vector<bool> taken(children.size());
  for (const AccessibilityNode& n : nodes) {
    int32_t runtime = 0;
    for (size_t j = 0; j < children.size(); ++j) {
      if (!taken[j] && children[j].node.ID == n.ID) {
        taken[j] = true;
        runtime = children[j].runtime;
        benchmark::DoNotOptimize(DiffAccessibility(children[j].node, n));
        break;
      }
    }
    // A runtime of 0 means no match, so ids must start above 0; with next at 2 the first new
    // element gets 3.
    fresh.push_back({runtime ? runtime : ++next, n});
  }
  children = std::move(fresh);
}

void BM_NaiveRebuild(benchmark::State& state) {
  const auto a = makeNodes();
  std::vector<naiveElement> children;
  int32_t next = 2;
  // Filled once before timing, so the timed frames find a match for each node.
  naiveFrame(children, a, next);
  for (auto _ : state) {
    naiveFrame(children, a, next);
    benchmark::DoNotOptimize(children.data());
  }
}
BENCHMARK(BM_NaiveRebuild);

// Engagement of a fresh tree, then the Name of element 1,000.
void BM_EngageThenName(benchmark::State& state) {
  const auto a = makeNodes();
  for (auto _ : state) {
    // Owner and core are made anew in each pass because engaging an engaged core does nothing;
    // their construction and destruction are timed too.
    testSlots o;
    accessibilityCore core;
    core.setLatest(a);
    core.engageLocked(o);
    propertyValue v = propertyVariant(uia::kName, core.children()[1000]->Node);
    benchmark::DoNotOptimize(v.text().data());
  }
}
BENCHMARK(BM_EngageThenName);

void BM_NameQuery(benchmark::State& state) {
  const auto a = makeNodes();
  testSlots o;
  accessibilityCore core;
  core.setLatest(a);
  core.engageLocked(o);
  // Read after engaging, so the counter holds the query loop's allocations, summed over the
  // iterations.
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    propertyValue v = propertyVariant(uia::kName, core.children()[1000]->Node);
    benchmark::DoNotOptimize(v.text().data());
  }
  state.counters["allocs"] = static_cast<double>(support::bench::allocations.load() - before);
}
BENCHMARK(BM_NameQuery);

// Alternates between two lists; counts the allocations of the warm frames.
void alternate(benchmark::State& state, const std::vector<AccessibilityNode>& a,
               const std::vector<AccessibilityNode>& b) {
  testSlots o;
  accessibilityCore core;
  core.setLatest(a);
  core.engageLocked(o);
  // Warm: both lists seen, every kept list at its size.
  for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(core.update(o, i % 2 ? a : b).changed);
  const long before = support::bench::allocations.load();
  // The warm-up ends on i = 3, which is list a, so the timed loop starts with b and each frame
  // differs from the one before.
  bool flip = false;
  for (auto _ : state) {
    accessibilityUpdate u = core.update(o, flip ? a : b);
    benchmark::DoNotOptimize(u.changes.size() + u.events.size());
    flip = !flip;
  }
  state.counters["allocs"] = static_cast<double>(support::bench::allocations.load() - before);
}

void BM_OneLabelChanged(benchmark::State& state) {
  const auto a = makeNodes();
  auto b = a;
  b[1000].Label[0] = 'R';
  alternate(state, a, b);
}
BENCHMARK(BM_OneLabelChanged);

void BM_Reversed(benchmark::State& state) {
  const auto a = makeNodes();
  auto b = a;
  // Node i moves to 1999 - i, so no node keeps its place while its contents stay equal.
  std::reverse(b.begin(), b.end());
  alternate(state, a, b);
}
BENCHMARK(BM_Reversed);

}  // namespace
}  // namespace nodra::platform
