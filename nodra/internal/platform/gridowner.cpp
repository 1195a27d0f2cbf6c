/*
 * Gives each pixel column of a label to at most one run and reports one span per run. Plan first
 * marks the columns under the cells, in run order, then lets runs with measured ink take blank
 * columns beside them, and at last reads the spans off the per-column list. The lists owner and
 * blank carry the state between these steps, so the order of the steps decides who gets a column.
 */
#include "nodra/internal/platform/gridowner.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace nodra::platform {
namespace {

// floor(v + 0.5) clamped to [lo, hi]; not-a-number gives lo.
int64_t roundedColumn(double v, int64_t lo, int64_t hi) {
  const double f = std::floor(v + 0.5);
  // The negated test also sends not-a-number to lo; both bounds come before the cast, which is
  // undefined for a double outside int64_t.
  if (!(f >= double(lo))) return lo;
  if (f >= double(hi)) return hi;
  return int64_t(f);
}

}  // namespace

int columnsReached(std::span<const GridInk> ink, int run, bool left_side, const gfx::TextRun& r) {
  if (run < 0 || size_t(run) >= ink.size() || r.Cells < 1) return 0;
  const double v = left_side ? ink[size_t(run)].Left : ink[size_t(run)].Right;
  if (!(v > 0) || !std::isfinite(v)) return 0;
  const double e = std::ceil(v + 1.0 / 3.0);
  return e >= double(INT_MAX) ? INT_MAX : int(e);
}

void GridOwner::take(int run, int64_t from, int64_t step, int64_t count) {
  const int64_t columns = int64_t(owner.size());
  for (int64_t c = from, k = 0; k < count && c >= 0 && c < columns; c += step, ++k) {
    if (!blank[size_t(c)]) return;
    owner[size_t(c)] = run;
    blank[size_t(c)] = 0;
  }
}

std::span<const GridSpan> GridOwner::Plan(std::span<const gfx::TextRun> runs, std::string_view text,
                                          int columns, double cell_width,
                                          std::span<const GridInk> ink) {
  const int64_t n = std::max(columns, 0);
  owner.assign(size_t(n), -1);
  blank.assign(size_t(n), 1);
  base.assign(runs.size(), GridSpan{});
  spans.assign(runs.size(), GridSpan{});

  size_t offset = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const gfx::TextRun& r = runs[i];
    std::string_view bytes;
    // A run that does not fit leaves offset alone, so offset stays within text and the subtraction
    // cannot wrap.
    if (r.Bytes >= 0 && size_t(r.Bytes) <= text.size() - offset) {
      bytes = text.substr(offset, size_t(r.Bytes));
      offset += size_t(r.Bytes);
    }
    if (r.Cells < 1) continue;
    const double x0 = double(r.Column) * cell_width;
    const int64_t from = roundedColumn(x0, 0, n);
    const int64_t to = roundedColumn(double(r.Cells) * cell_width + x0, from, n);
    base[i] = {int(from), int(to)};
    for (int64_t c = from; c < to; ++c) {
      owner[size_t(c)] = int32_t(i);
      blank[size_t(c)] = 0;
    }
    // Only with one byte per cell is a byte's index also its cell's.
    if (size_t(r.Cells) != bytes.size()) continue;
    for (size_t l = 0; l < bytes.size(); ++l) {
      if (bytes[l] != ' ') continue;
      const double x = double(l) * cell_width + x0;
      const int64_t a = roundedColumn(x, 0, n);
      const int64_t b = roundedColumn(x + cell_width, a, n);
      // The owner stays, so the run keeps its space unless a neighbour's ink takes it.
      for (int64_t c = a; c < b; ++c) blank[size_t(c)] = 1;
    }
  }

  if (!ink.empty()) {
    for (size_t i = 0; i < runs.size(); ++i) {
      const int e = columnsReached(ink, int(i), false, runs[i]);
      if (e > 0) take(int(i), base[i].To, 1, e);
    }
    for (size_t i = runs.size(); i-- > 0;) {
      const int e = columnsReached(ink, int(i), true, runs[i]);
      if (e > 0) take(int(i), int64_t(base[i].From) - 1, -1, e);
    }
  }

  for (int64_t c = 0; c < n; ++c) {
    const int32_t r = owner[size_t(c)];
    if (r < 0) continue;
    GridSpan& s = spans[size_t(r)];
    // To is at least 1 after the first owned column, so 0 marks a span not yet begun.
    if (s.To == 0) s.From = int(c);
    s.To = int(c) + 1;
  }
  return spans;
}

}  // namespace nodra::platform
