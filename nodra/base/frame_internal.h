// What only the package and its tests use of the arena: an observer of the
// layout and paint steps End runs, so that a test can see their order before
// the layout engine and the node painter do anything it could see.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "nodra/base/frame.h"
#include "nodra/gfx/input.h"

namespace nodra::base {

// Calls visit(index, node) on node and every node below it, in preorder.
template <class F>
void forSubtree(Frame& f, int32_t node, F&& visit) {
  const auto at = [&](int32_t i) -> Node& { return f.Nodes[static_cast<size_t>(i)]; };
  f.At(node);  // the links below stay inside the list
  int32_t i = node;
  while (i != -1) {
    visit(i, at(i));
    if (at(i).First != -1) {
      i = at(i).First;
      continue;
    }
    while (i != node && at(i).Next == -1) i = at(i).Parent;
    i = i == node ? -1 : at(i).Next;
  }
}

// Called with the step ("measure", "solve", "place", "paint"), its node (-1
// for a step over all nodes) and axis, right before End runs it.
using passObserver = std::function<void(const Frame&, std::string_view step, int32_t node, Axis)>;
// Empty outside tests; user-interface thread only.
passObserver& thePassObserver();

// Steps End leaves out: the benchmarks of the declaration side time a page
// declared and ended with layout and paint stubbed (what a pass costs before
// them); the whole pass has benchmarks of its own. Both false outside those
// benchmarks; user-interface thread only.
struct passStubs {
  bool layout = false;
  bool paint = false;
};
passStubs& thePassStubs();

// The answer of a route that took the event and changed what shows.
inline gfx::EventResult handledRepaint() { return {.Handled = true, .Repaint = true}; }

}  // namespace nodra::base
