// Column ownership of grid text in the LCD form. Each run of a grid label is
// drawn in a pass that matches its colour's brightness, and every pixel
// column of the label is taken from the pass of the run that owns it. A run
// owns the columns of its cells; a run whose measured ink reaches beyond its
// cells also takes the blank columns beside it (columns of no run, or of a
// space of a run whose bytes are one per cell), as far as the ink reaches.
//
// Units: pixel columns of the label (0 at its left edge, before any skip);
// cell widths and ink reaches are pixels.
//
// Threading: GridOwner belongs to one thread (the user-interface thread of
// the label rasterizer); columnsReached is pure.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "nodra/gfx/primitives.h"

namespace nodra::platform {

// How far a run's ink reaches beyond the left edge of its first cell and
// beyond the right edge of its last cell, in pixels; 0 when it stays inside.
struct GridInk {
  float Left = 0, Right = 0;
  bool operator==(const GridInk&) const = default;
};

// Pixel columns From .. To, To exclusive.
struct GridSpan {
  int From = 0, To = 0;
  bool operator==(const GridSpan&) const = default;
};

// How many blank columns run `run` may take on one side: 0 when the run has
// no ink entry or covers no cell, else ceil(reach + 1/3) of a positive,
// finite reach (saturated to the int range).
int columnsReached(std::span<const GridInk> ink, int run, bool left_side, const gfx::TextRun& r);

// The planner, reused between labels: its lists keep their storage.
class GridOwner {
 public:
  // The columns each run owns, one span per run (From of its first owned
  // column, To one past its last; (0, 0) when it owns none), for a label of
  // `columns` pixel columns whose runs cover `text` in order. The view lives
  // until the next Plan.
  std::span<const GridSpan> Plan(std::span<const gfx::TextRun> runs, std::string_view text,
                                 int columns, double cell_width, std::span<const GridInk> ink);

  // Per column: the owning run (-1 for none), and whether a neighbour's ink
  // may take it.
  std::vector<int32_t> owner;
  std::vector<uint8_t> blank;
  // Per run: the columns of its own cells, and the result.
  std::vector<GridSpan> base;
  std::vector<GridSpan> spans;

 private:
  void take(int run, int64_t from, int64_t step, int64_t count);
};

}  // namespace nodra::platform
