// The list's own pieces that tests reach: the Fenwick tree of measured
// heights under ListState's height model. User-interface thread only;
// pure functions of their arguments.
#pragma once

#include <cstdint>

#include "nodra/base/list.h"

namespace nodra::base {

// The sum and count of measured rows among rows 0..i-1.
struct listPrefix {
  double sum = 0;
  int32_t known = 0;
};

// Walks i, i - lowbit(i), ... down to 0; i is at most the row count.
listPrefix prefixOf(const listTree& tree, int i);
// Grows the tree from its row count to n rows whose new heights are all 0:
// a new node holds the part of its range that lies among the old rows.
void extendTree(listTree& tree, int n);

// The last row a pass declares when its rows start at first and the area
// shows viewport pixels from w: past every row the viewport reaches, two
// more, and three rows at least; -1 for no rows.
int lastRowFor(const ListState& state, int first, float w, float viewport);
// Whether rows first..last hold every row lastRowFor gives.
bool rowsSuffice(const ListState& state, int first, int last, float w, float viewport);

// The row height every row has before any is measured.
inline constexpr float kListEstimate = 32;

}  // namespace nodra::base
