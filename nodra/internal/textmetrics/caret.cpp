// Caret positions, selection spans and hit testing on the reference widths.
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "nodra/internal/bidi/bidi.h"
#include "nodra/internal/grapheme/grapheme.h"
#include "nodra/internal/textmetrics/textmetrics.h"
#include "support/pool.h"

namespace nodra::textmetrics {
namespace {

// Turns byte offsets into caret positions, selections into horizontal spans, and an x back into an
// offset. Offsets passed in are clamped to the text, then moved down to a cluster boundary before
// measuring. Text that needs no bidi handling is measured as prefix widths, with a binary search
// for hits. Other text is split into visual runs on a BidiLine borrowed from a shared pool for one
// call, and Resolve must fill it before Edge or the run widths are read.
constexpr size_t kMaxPooledRuns = 4096;

// Scratch for geometry on a line that needs bidi handling.
struct BidiLine {
  bidi::Resolver resolver;
  std::vector<bidi::Run> runs;
  bidi::Paragraph para;
  int weight = 0;
  std::string_view text;
  std::span<const bidi::Run> line;  // views runs
  std::vector<int64_t> run_units;   // units of each run of line

  void Resolve(std::string_view s, int w) {
    text = s;
    weight = w;
    para = resolver.Resolve(s, bidi::Direction::kAuto);
    line = resolver.LineRuns(0, static_cast<int64_t>(s.size()), runs, para);
    // A pooled object still holds the widths of its previous line, and run_units must match line
    // index for index.
    run_units.clear();
    for (const bidi::Run& r : line) run_units.push_back(UnitsOf(r.Start, r.End));
  }

  int64_t UnitsOf(int64_t from, int64_t to) const {
    if (to <= from) return 0;
    return detail::Units(text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)),
                         weight);
  }

  // Index in line of the run holding byte pos; out of every run, a
  // negative pos takes the logically first run and any other the last.
  size_t RunAt(int64_t pos) const {
    size_t first = 0, last = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      if (pos >= line[i].Start && pos < line[i].End) return i;
      if (line[i].Start < line[first].Start) first = i;
      if (line[i].End > line[last].End) last = i;
    }
    return pos < 0 ? first : last;
  }

  // Caret x at a cluster-boundary offset, in units.
  int64_t Edge(int64_t offset) const {
    if (line.empty()) return 0;
    const size_t before = RunAt(offset - 1);
    const size_t after = RunAt(offset);
    const auto n = static_cast<int64_t>(text.size());
    const bool odd_para = (para.Level & 1) != 0;
    size_t at = before;
    // Where two runs meet, one offset has two possible positions. The run before it wins unless
    // that run's direction opposes the paragraph's. In "abc אב" offset 4 stays at the end of the
    // Latin run, and offset 8, the text end, lands on the same x.
    if (offset < n && (offset == 0 || ((line[before].Level & 1) != 0) != odd_para)) at = after;
    int64_t x = 0;
    for (size_t i = 0; i < at; ++i) x += run_units[i];
    const bidi::Run& r = line[at];
    if ((r.Level & 1) != 0) {
      // An odd run reads right to left, so the text after the offset lies to its left. In "אב"
      // offset 2 sits at the width of bytes 2..4, and offset 4 at 0.
      x += UnitsOf(offset, r.End);
    } else {
      x += UnitsOf(r.Start, offset);
    }
    return x;
  }
};

support::Pool<BidiLine>& Lines() {
  static support::Pool<BidiLine> pool;
  return pool;
}

// A pooled line for the length of one call.
class PooledLine {
 public:
  PooledLine() : line_(Lines().Get()) {}
  ~PooledLine() {
    if (line_->runs.capacity() > kMaxPooledRuns) line_->runs = {};
    // These views point into runs and the caller's text, which may be gone before the object is
    // used again.
    line_->line = {};
    line_->para = bidi::Paragraph{};
    line_->text = {};
    Lines().Put(std::move(line_));
  }
  PooledLine(const PooledLine&) = delete;
  PooledLine& operator=(const PooledLine&) = delete;
  BidiLine* operator->() { return line_.get(); }

 private:
  std::unique_ptr<BidiLine> line_;
};

inline float ToSize(int64_t units, float size) {
  // 2048 units equal one full size: 1024 units at size 16 give 8.
  return static_cast<float>(units) * size * 0x1p-11f;
}

// Moves offset (within 0..len) down to a cluster boundary.
int64_t Snap(std::string_view text, int64_t offset) {
  while (offset > 0 && !grapheme::Boundary(text, offset)) --offset;
  return offset;
}

int64_t Clamp(std::string_view text, int64_t offset) {
  if (offset < 0) return 0;
  const auto n = static_cast<int64_t>(text.size());
  return offset > n ? n : offset;
}

std::string_view Prefix(std::string_view text, int64_t n) {
  return text.substr(0, static_cast<size_t>(n));
}

}  // namespace

float Caret(std::string_view text, int64_t offset, float size, float weight) {
  offset = Snap(text, Clamp(text, offset));
  if (!bidi::NeedsBidi(text)) return Width(Prefix(text, offset), size, weight);
  PooledLine line;
  line->Resolve(text, detail::WeightIndex(weight));
  return ToSize(line->Edge(offset), size);
}

std::vector<Span>& Selection(std::vector<Span>& dst, std::string_view text, int64_t start,
                             int64_t end, float size, float weight) {
  start = Clamp(text, start);
  end = Clamp(text, end);
  // Tested before snapping, so distinct offsets inside one cluster get past it. They then add a
  // zero-width span on plain text and nothing on a bidi line.
  if (start == end) return dst;
  if (start > end) std::swap(start, end);
  start = Snap(text, start);
  end = Snap(text, end);
  if (!bidi::NeedsBidi(text)) {
    dst.push_back({Width(Prefix(text, start), size, weight),
                   Width(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)),
                         size, weight)});
    return dst;
  }
  PooledLine line;
  line->Resolve(text, detail::WeightIndex(weight));
  int64_t sum = 0;
  for (size_t i = 0; i < line->line.size(); ++i) {
    const bidi::Run& r = line->line[i];
    const int64_t lo = std::max(start, r.Start);
    const int64_t hi = std::min(end, r.End);
    if (lo < hi) {
      // Distance from the run's left edge to the selected part; in an odd run the left end of that
      // part is its logical end, hi.
      const int64_t off =
          (r.Level & 1) != 0 ? line->UnitsOf(hi, r.End) : line->UnitsOf(r.Start, lo);
      const float x = ToSize(sum + off, size);
      const float width = ToSize(line->UnitsOf(lo, hi), size);
      // The last span may also be one the caller already had in dst; it is extended if it touches.
      if (!dst.empty() && std::fabs(dst.back().X + dst.back().Width - x) < 0.001f) {
        dst.back().Width += width;
      } else {
        dst.push_back({x, width});
      }
    }
    // Unselected runs count too, since they still push later runs to the right.
    sum += line->run_units[i];
  }
  return dst;
}

int64_t OffsetAt(std::string_view text, float size, float weight, float x) {
  if (bidi::NeedsBidi(text)) {
    PooledLine line;
    line->Resolve(text, detail::WeightIndex(weight));
    const auto n = static_cast<int64_t>(text.size());
    int64_t best = 0;
    float best_dist = std::fabs(ToSize(line->Edge(0), size) - x);
    // On a bidi line x need not grow with the offset, so every boundary is tried. The strict
    // comparison below keeps the earliest of equal distances.
    for (int64_t b = grapheme::Next(text, 0); b > 0;) {
      const float dist = std::fabs(ToSize(line->Edge(b), size) - x);
      if (dist < best_dist) {
        best = b;
        best_dist = dist;
      }
      if (b >= n) break;
      b = grapheme::Next(text, b);
    }
    return best;
  }
  return NearestBoundary(
      text, [&](int64_t i) { return Width(Prefix(text, i), size, weight); }, x);
}

int64_t NearestBoundary(std::string_view text, const std::function<float(int64_t)>& prefix,
                        float x) {
  const auto n = static_cast<int64_t>(text.size());
  if (n == 0 || x <= prefix(0)) return 0;
  int64_t p = n;
  if (x <= prefix(n)) {
    int64_t lo = 0, hi = n;
    float lo_w = prefix(0), hi_w = prefix(n);
    // Keeps prefix(lo) < x <= prefix(hi), which relies on prefix not decreasing. If snapping drops
    // mid back to lo, the next boundary is tried, and reaching hi means the two are neighbours.
    // With boundaries 0, 1, 4, 5, prefix(i) = i and x 2.5, it ends at lo 1 and hi 4, and the tie
    // goes to 1.
    for (;;) {
      int64_t mid = Snap(text, lo + (hi - lo) / 2);
      if (mid <= lo) {
        mid = grapheme::Next(text, lo);
        if (mid >= hi) break;
      }
      const float w = prefix(mid);
      if (x <= w) {
        hi = mid;
        hi_w = w;
      } else {
        lo = mid;
        lo_w = w;
      }
    }
    p = hi_w - x < x - lo_w ? hi : lo;
  }
  float pw = prefix(p);
  // Boundaries of equal width share one x, so the earliest is returned: "ab" plus a zero-width
  // space gives 2 for a far right x, not 5.
  while (p > 0) {
    const int64_t q = grapheme::Prev(text, p);
    const float qw = prefix(q);
    if (qw != pw) break;
    p = q;
    pw = qw;
  }
  return p;
}

}  // namespace nodra::textmetrics
