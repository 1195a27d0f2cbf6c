// Single-line field services: the caret blink, the horizontal scroll, the
// counter and the minimal edit that follows an application's value.

#include "nodra/base/field.h"

#include <algorithm>
#include <cstring>

#include "support/format.h"
#include "support/utf.h"

namespace nodra::base {
namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where old and new text part: the shared prefix (never ending inside a
// UTF-8 sequence of either text) and the shared suffix of what follows (never
// starting on a continuation byte).
std::pair<size_t, size_t> commonEnds(std::string_view a, std::string_view b) {
  size_t p = CommonPrefix(a, b);
  while (p > 0 && ((p < a.size() && continuation(a[p])) || (p < b.size() && continuation(b[p]))))
    --p;
  size_t s = CommonSuffix(a.substr(p), b.substr(p));
  while (s > 0 && continuation(a[a.size() - s])) --s;
  return {p, s};
}

// A caret or anchor carried over the replacement of [start, end) by n runes
// in a text of total runes.
int64_t carry(int64_t pos, int64_t start, int64_t end, int64_t n, int64_t total) {
  if (pos < start) return pos;
  if (pos == start) return start == end && start == total ? pos + n : pos;
  if (pos < end) return start + n;
  return pos + n - (end - start);
}

}  // namespace

size_t CommonPrefix(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 4096;
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t CommonSuffix(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 4096;
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + kBlock <= n &&
         std::memcmp(a.data() + a.size() - i - kBlock, b.data() + b.size() - i - kBlock, kBlock) ==
             0)
    i += kBlock;
  while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

bool CaretBlink::Lit(gfx::Canvas& canvas, int64_t at) {
  if (!canvas.HasClock()) return true;
  if (!canvas.WindowActive()) {
    seen = false;
    return true;
  }
  const int64_t now = canvas.Now();
  if (!seen || at != anchor) {
    since = now;
    anchor = at;
    seen = true;
  }
  if (canvas.ReduceMotion()) return true;
  const int64_t t = std::max<int64_t>(now - since, 0) % kPeriod;
  const bool lit = t < kHalf;
  // Asks for the frame of the next change (and marks a running declaration
  // as time-dependent).
  canvas.RequestFrameIn(lit ? kHalf - t : kPeriod - t);
  return lit;
}

void InputScroll::Follow(float caretX, float textWidth, float viewWidth) {
  const float usable = std::max(viewWidth - 1, 1.0f);
  const float most = std::max(textWidth - usable, 0.0f);
  const float current = std::clamp(offset, 0.0f, most);
  float target = current;
  if (caretX - current > usable) {
    target = caretX - usable;
  } else if (caretX < current) {
    target = caretX;
  }
  offset = std::clamp(target, 0.0f, most);
}

std::string CountText(int64_t runes, int64_t limit) {
  if (limit > 0) return support::Sprintf("{}/{}", runes, limit);
  return support::Sprintf("{}", runes);
}

Option WithID(gfx::ID id) { return {.ID = id}; }

int64_t LimitOf(std::span<const Option> options) {
  int64_t limit = 0;
  for (const Option& o : options) {
    if (o.MaxRunes != 0) limit = std::max<int64_t>(o.MaxRunes, 0);
  }
  return limit;
}

void ReplaceText(text::Editor& editor, std::string_view value) {
  editor.SetSelection(0, editor.RuneCount());
  editor.Insert(value);
}

std::string_view FollowText(text::Editor& editor, std::string_view value) {
  if (editor.Composition().second) {
    ReplaceText(editor, value);
    return editor.String();
  }
  const std::string_view old = editor.String();
  if (old == value) return old;
  const auto [p, s] = commonEnds(old, value);
  const int64_t start = editor.RuneIndex(static_cast<int64_t>(p));
  const int64_t end = editor.RuneIndex(static_cast<int64_t>(old.size() - s));
  const std::string_view middle = value.substr(p, value.size() - s - p);
  // The editor keeps invalid bytes as U+FFFD: a value that differs only by
  // them is the text the editor already holds.
  if (!support::ValidUTF8(middle) &&
      support::ToValidUTF8(middle) == old.substr(p, old.size() - s - p))
    return old;
  const auto n = static_cast<int64_t>(support::RuneCount(middle));
  const int64_t total = editor.RuneCount();
  const int64_t anchor = carry(editor.Anchor(), start, end, n, total);
  const int64_t caret = carry(editor.Caret(), start, end, n, total);
  const text::Replacement edit{.Range = {start, end}, .Text = std::string(middle)};
  if (!editor.ReplaceRangesWith({&edit, 1}, false, text::Range{anchor, caret}, false)) {
    ReplaceText(editor, value);
  }
  return editor.String();
}

}  // namespace nodra::base
