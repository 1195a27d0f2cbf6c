// The caret's one-cluster step left and right: visual order on a line that
// needs bidirectional treatment, logical grapheme steps everywhere else.
#include <algorithm>

#include "nodra/internal/bidi/bidi.h"
#include "nodra/internal/grapheme/grapheme.h"
#include "nodra/text/editor.h"
#include "nodra/text/utf8.h"

namespace nodra::text {

struct Editor::VisualScratch {
  bidi::Resolver resolve;
  std::vector<bidi::Run> runs;
};

void Editor::VisualScratchDeleter::operator()(VisualScratch* s) const { delete s; }

void Editor::wipeVisualScratch() {
  // The resolver keeps the code points of the last lines it resolved;
  // resolving as many zero bytes as the longest of them overwrites them all.
  if (!visual_scratch_ || visual_max_line_ <= 0) return;
  TextString zeros(static_cast<size_t>(visual_max_line_), '\0');
  (void)visual_scratch_->resolve.Resolve({zeros.data(), zeros.size()}, bidi::Direction::kAuto);
}

std::pair<int64_t, bool> Editor::VisualStep(int64_t i, int d) {
  if (runes_.Bidi() == 0) return {i, false};
  int64_t s = runes_.LineStart(i);
  int64_t t = runes_.LineEnd(i);
  int64_t base = runes_.ByteOffset(s);
  // The line's bytes come straight from the store, so a step never rebuilds
  // the cached copy of the whole text.
  ZeroAll(visual_line_);
  runes_.WriteBytes(visual_line_, base, runes_.ByteOffset(t));
  std::string_view line(visual_line_.data(), visual_line_.size());
  visual_max_line_ = std::max<int64_t>(visual_max_line_, static_cast<int64_t>(line.size()));
  if (!bidi::NeedsBidi(line)) return {i, false};
  if (!visual_scratch_) visual_scratch_.reset(new VisualScratch());
  bidi::Resolver& resolve = visual_scratch_->resolve;
  std::vector<bidi::Run>& runs = visual_scratch_->runs;
  bidi::Paragraph paragraph = resolve.Resolve(line, bidi::Direction::kAuto);
  uint8_t para = paragraph.Level;
  resolve.LineRuns(0, static_cast<int64_t>(line.size()), runs, paragraph);

  auto len = static_cast<int64_t>(line.size());
  visual_starts_.clear();
  for (int64_t b = 0; b < len; b = grapheme::Next(line, b)) visual_starts_.push_back(b);
  visual_starts_.push_back(len);
  auto n = static_cast<int64_t>(visual_starts_.size()) - 1;
  if (n == 0) return {i, false};

  visual_order_.assign(n, 0);
  visual_odd_.assign(n, 0);
  auto first = visual_starts_.begin();
  auto last = visual_starts_.begin() + n;
  int64_t m = 0;
  for (const bidi::Run& run : runs) {
    int64_t lo = std::lower_bound(first, last, run.Start) - first;
    int64_t hi = std::lower_bound(first, last, run.End) - first;
    bool odd = (run.Level & 1) != 0;
    for (int64_t k = lo; k < hi; k++) {
      visual_odd_[k] = odd;
      visual_order_[k] = odd ? m + (hi - 1 - k) : m + (k - lo);
    }
    m += hi - lo;
  }

  int64_t o = runes_.ByteOffset(i) - base;
  int64_t b =
      std::lower_bound(visual_starts_.begin(), visual_starts_.end(), o) - visual_starts_.begin();
  if (b > n || visual_starts_[b] != o) return {i, false};

  auto leading = [&](int64_t k) {
    return visual_odd_[k] ? visual_order_[k] + 1 : visual_order_[k];
  };
  auto trailing = [&](int64_t k) {
    return visual_odd_[k] ? visual_order_[k] : visual_order_[k] + 1;
  };
  bool para_odd = (para & 1) != 0;
  auto position = [&](int64_t k) {
    if (k == 0) return leading(0);
    if (k == n) return trailing(n - 1);
    if ((visual_odd_[k - 1] != 0) == para_odd) return trailing(k - 1);
    return leading(k);
  };
  int64_t g = position(b);
  int64_t best = -1;
  int64_t best_pos = 0;
  for (int64_t k = 0; k <= n; k++) {
    int64_t p = position(k);
    if (d > 0 ? p > g && (best < 0 || p < best_pos) : p < g && (best < 0 || p > best_pos)) {
      best = k;
      best_pos = p;
    }
  }
  if (best < 0) return {i, true};
  return {s + CountRunes(line.data(), visual_starts_[best]), true};
}

int64_t Editor::StepLeft(int64_t i) {
  auto [j, applies] = VisualStep(i, -1);
  return applies ? j : runes_.Prev(i);
}

int64_t Editor::StepRight(int64_t i) {
  auto [j, applies] = VisualStep(i, +1);
  return applies ? j : runes_.Next(i);
}

bool Editor::MoveLeft(bool extend) { return moveCaret(extend, false); }

bool Editor::MoveRight(bool extend) { return moveCaret(extend, true); }

// Left or right: a selection collapses to its side first, unless it is being
// extended; otherwise the caret takes one visual step.
bool Editor::moveCaret(bool extend, bool right) {
  SealTentativeHistory();
  BreakUndoGroup();
  ClearSecondary();
  EndComposition();
  if (!extend && anchor_ != caret_) {
    Collapse(right ? std::max(anchor_, caret_) : std::min(anchor_, caret_));
    return true;
  }
  const int64_t target = right ? StepRight(caret_) : StepLeft(caret_);
  if (target == caret_) return false;
  if (extend) {
    caret_ = target;
  } else {
    Collapse(target);
  }
  return true;
}

}  // namespace nodra::text
