// The layout engine: a bottom-up measure of preferred sizes and a top-down
// solve of rectangles, one axis at a time (the horizontal axis for the whole
// window first, so that text wraps at the widths it was given); flows, grids,
// custom layouts, sticky elements, absolute placement, responsive questions
// and the positional wrap cache.
//
// All working values live in Frame::Work (written by the measure of the pass
// before anything reads them) and in the nodes; a warm pass allocates
// nothing but growth of Lines.
#include "nodra/base/layout.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/frame_internal.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "support/errors.h"
#include "support/text_copy.h"

namespace nodra::base {

// ---- Small operations ----

float clamp(float v, float minimum, float maximum) {
  if (maximum > 0 && v > maximum) v = maximum;
  if (v < minimum) v = minimum;
  if (v < 0) v = 0;
  return v;
}

float roundingSlack(int n, float m) {
  return static_cast<float>(2 * n + 6) * 1.1920929e-7f * std::max(m, 1.0f);
}

float snapScroll(float v) { return std::round(v); }

float offset(Align a, float free) {
  if (a == Align::kCenter) return free / 2;
  if (a == Align::kEnd) return free;
  return 0;
}

float leading(const Frame& f, const Node& n) {
  const float h = f.RareOf(n).LineH;
  return h > 0 ? h : f.TextOf(n).FontSize + 7;
}

bool isContainer(const Node& n) {
  if (n.Kind == Kind::kContainer) return true;
  if (!(n.Flags & kFlagChildren)) return false;
  return n.Kind == Kind::kButton || n.Kind == Kind::kSelect || n.Kind == Kind::kBadge ||
         n.Kind == Kind::kToggle;
}

bool stretches(const Frame& f, const Node& n, Axis axis) {
  switch (n.Kind) {
    case Kind::kContainer:
    case Kind::kText:
    case Kind::kSpacer:
    case Kind::kSlot:
    case Kind::kInput:
    case Kind::kInputGroup:
    case Kind::kTextarea:
    case Kind::kSegmented:
    case Kind::kTable:
    case Kind::kTabs:
    case Kind::kSelect:
    case Kind::kSplitter:
      return true;
    case Kind::kProgress:
      return axis == Axis::kX && !f.RareOf(n).Circle;
    case Kind::kSlider: {
      const bool natural = f.Work[static_cast<size_t>(&n - f.Nodes.begin())].Natural > 0;
      return natural ? axis == Axis::kY : axis == Axis::kX;
    }
    default:
      return false;
  }
}

gfx::TextStyle textStyleOf(const Frame& f, const Node& n) {
  gfx::TextStyle s;
  const nodeText& t = f.TextOf(n);
  s.Size = t.FontSize;
  s.Weight = t.Weight;
  s.Italic = (t.TextDecor & kDecorItalic) != 0;
  s.Mono = (n.Flags & kFlagMono) != 0;
  if (s.Mono) s.MonoFace = f.RareOf(n).Face;
  return s;
}

namespace {

constexpr int kX = 0, kY = 1;
int ax(Axis a) { return static_cast<int>(a); }
// Edge indexes of Pad and Margin: left and right on X, top and bottom on Y.
int startEdge(Axis a) { return a == Axis::kX ? 3 : 0; }
int endEdge(Axis a) { return a == Axis::kX ? 1 : 2; }

float border(const Frame& f, const Node& n) {
  return (n.Flags & kFlagBorderless) ? 0 : f.FlexOf(n).BorderWidth;
}
float inset(const Frame& f, const Node& n, int edge) {
  return f.FlexOf(n).Pad[static_cast<size_t>(edge)] + border(f, n);
}
[[gnu::always_inline]] inline float insets(const Frame& f, const Node& n, Axis a) {
  const nodeFlex& x = f.FlexOf(n);
  const float b = (n.Flags & kFlagBorderless) ? 0 : x.BorderWidth;
  return (x.Pad[static_cast<size_t>(startEdge(a))] + b) +
         (x.Pad[static_cast<size_t>(endEdge(a))] + b);
}

float& origin(gfx::Rect& r, Axis a) { return a == Axis::kX ? r.X : r.Y; }
float& extent(gfx::Rect& r, Axis a) { return a == Axis::kX ? r.Width : r.Height; }

bool rowish(const Node& n) { return n.Dir == Direction::kRow || n.Dir == Direction::kFlow; }
bool mainAxis(const Node& n, Axis a) {
  return a == Axis::kX ? rowish(n) : n.Dir == Direction::kColumn;
}

// A theme of its own is the recipes' business; until they derive one, a
// node measures under the frame's palette.
// Lines of a cut row: the row {-1, -1}.
bool isCut(const gfx::TextRow& r) { return r.Start < 0; }

}  // namespace

float marginOn(const Frame& f, const Node& n, int edge) {
  return f.RareOf(n).Margin[static_cast<size_t>(edge)];
}

Align alignOn(const Frame& f, const Node& child, const Node& parent) {
  const Align self = f.FlexOf(child).Self;
  return self != Align::kDefault ? self : f.FlexOf(parent).Items;
}

float flexBasis(const Frame& f, int32_t i, Axis axis, float available) {
  const Node& n = f.Nodes[static_cast<size_t>(i)];
  const Dimension& d = n.Size[static_cast<size_t>(ax(axis))];
  if (d.Kind == DimKind::kFill) return 0;
  if (n.Flags & kFlagBasisSet) return f.RareOf(n).Basis;
  if (d.Kind == DimKind::kPercent) return d.Value * available / 100;
  return f.Work[static_cast<size_t>(i)].Raw[static_cast<size_t>(ax(axis))];
}

bool breaksAnywhere(const Frame& f, const Node& n) { return f.RareOf(n).overflowWrap == 1; }

bool shrinksToRoom(const Frame& f, const Node& n) {
  return n.Kind == Kind::kText && (n.Flags & kFlagWrap) && breaksAnywhere(f, n) &&
         n.Size[0].Kind == DimKind::kAuto && !(n.Flags & kFlagBasisSet);
}

float insetsOn(const Frame& f, const Node& n, Axis axis) { return insets(f, n, axis); }

ScrollState* sidewaysState(const Frame& f, const Node& n) {
  if (!(n.Flags & kFlagScroll)) return nullptr;
  ScrollState* s = f.ExtraOf(n).scrollState;
  return s != nullptr && s->sideways ? s : nullptr;
}

float ScrollState::overscroll() const {
  if (pull == 0 || !(Viewport > 0)) return 0;
  const float v = (1 - 1 / (0.55f * std::fabs(pull) / Viewport + 1)) * Viewport;
  return pull < 0 ? -v : v;
}

// ---- Absolute placement: the setters ----

Box Box::Absolute() const {
  Node& n = node();
  if (n.OutOfFlow & kOutAbsolute) return *this;
  if (n.Parent < 0) return *this;
  Frame& f = *f_;
  Node& parent = f.Nodes[static_cast<size_t>(n.Parent)];
  int32_t before = -1;
  for (int32_t c = parent.First; c != -1 && c != i_; c = f.Nodes[static_cast<size_t>(c)].Next)
    before = c;
  if (before == -1) {
    if (parent.First == i_) parent.First = n.Next;
  } else {
    f.Nodes[static_cast<size_t>(before)].Next = n.Next;
  }
  if (f.LastChild(n.Parent) == i_) f.setLastChild(n.Parent, before);
  n.Next = -1;
  n.OutOfFlow |= kOutAbsolute;
  parent.OutOfFlow |= kOutHasAbsolute;
  f.scratch.abs.push_back(i_);
  return *this;
}

namespace {
Box setEdge(const Box& b, Node& n, uint8_t bit, int edge, float v) {
  n.OutOfFlow |= bit;
  b.GetF()->RareAt(b.GetI()).edges[static_cast<size_t>(edge)] = v;
  return b;
}
}  // namespace

Box Box::Top(float v) const { return setEdge(*this, node(), kOutTop, 0, v); }
Box Box::Right(float v) const { return setEdge(*this, node(), kOutRight, 1, v); }
Box Box::Left(float v) const { return setEdge(*this, node(), kOutLeft, 3, v); }

// ---- Measure ----

namespace {

// The largest page whose measures are kept (prepareKeptMeasures): some
// 200 bytes a node, about 3 MiB at most.
constexpr size_t kKeptMeasureNodes = 16384;

// The marks of a node in a pass (Frame::keptMarks).
constexpr uint8_t kKeptX = 1;         // its horizontal measure is the last pass's
constexpr uint8_t kChangedBelowX = 2;  // a child's horizontal measure is not
constexpr uint8_t kChangedBelowY = 4;  // a child's vertical measure is not
constexpr uint8_t kKeptY = 8;          // its vertical measure is the last pass's, taken early
// A node below is not declared as in the last pass, or is one whose place
// solve does not work out from its parent's alone (solveKeeps).
constexpr uint8_t kDeclChangedBelow = 128;

// The kinds whose measure reads nothing but their declaration, their
// children's measures and the key of the pass (the theme, what measures
// texts, the scale, the measurers): a text on one line, a row, column or
// stack that does not scroll, a spacer, an icon, an image, a button, badge
// or switch (paint.h: what their measurers read); with a side record only
// when it is plain and compared (its margins, maximum size, line height,
// concealment... are its bytes). Their measure is taken again when all
// that is as it was. The others are measured each pass; but a text that
// wraps or is cut to its width (an ellipsis) has the horizontal measure of
// one on a single line and keeps that (measureWalk), its vertical one made
// again as it lays its lines into the pass's list.
bool keepsMeasure(const Node& n) {
  switch (n.Kind) {
    case Kind::kText:
      return (n.Flags & kFlagWrap) == 0;
    case Kind::kContainer:
      return (n.Flags & kFlagScroll) == 0 &&
             (n.Dir == Direction::kRow || n.Dir == Direction::kColumn ||
              n.Dir == Direction::kStack);
    case Kind::kButton:
    case Kind::kBadge:
      return n.Dir == Direction::kRow || n.Dir == Direction::kColumn ||
             n.Dir == Direction::kStack;
    case Kind::kSpacer:
    case Kind::kIcon:
    case Kind::kImage:
    case Kind::kSwitch:
      return true;
    default:
      return false;
  }
}

// A control without children takes its baseline from ControlBaselineHook:
// kept only while the hook is the same function as in the last pass
// (keptKey.baselineHook; a hook that is not a plain function is never
// taken for the same).
bool keepsBaseline(const Node& n, bool sameHook) {
  return sameHook ||
         !((n.Kind == Kind::kButton || n.Kind == Kind::kBadge || n.Kind == Kind::kSwitch) &&
           !(n.Flags & kFlagChildren));
}

// Whether solve places node n, and n's children, from its parent's and n's
// rectangle and their declarations (and measures) alone: boxes, texts and
// plain controls in rows, columns and stacks, not scrolled, not kept at the
// top of a scroll area, not placed apart as absolute children are (they are
// not among their parent's children: solveAbsolute finds them). Grids, flows and custom layouts, and the kinds that
// read records of their own (a splitter's position, a table's columns, a
// field's or select's widget), are solved every pass.
[[gnu::always_inline]] inline bool solveKeeps(const Node& n) {
  constexpr uint32_t kPlainKinds =
      1u << static_cast<uint32_t>(Kind::kContainer) | 1u << static_cast<uint32_t>(Kind::kText) |
      1u << static_cast<uint32_t>(Kind::kSpacer) | 1u << static_cast<uint32_t>(Kind::kButton) |
      1u << static_cast<uint32_t>(Kind::kCheckbox) | 1u << static_cast<uint32_t>(Kind::kSwitch) |
      1u << static_cast<uint32_t>(Kind::kIcon) | 1u << static_cast<uint32_t>(Kind::kImage) |
      1u << static_cast<uint32_t>(Kind::kBadge) | 1u << static_cast<uint32_t>(Kind::kToggle);
  return (kPlainKinds >> static_cast<uint32_t>(n.Kind) & 1) != 0 && !(n.Flags & kFlagScroll) &&
         !(n.OutOfFlow & (kOutSticky | kOutAbsolute | kOutHasAbsolute)) &&
         (n.First == -1 || n.Dir == Direction::kRow || n.Dir == Direction::kColumn ||
          n.Dir == Direction::kStack);
}

using baselineFn = float (*)(Frame&, Node&);

baselineFn baselineHookFunction() {
  const baselineFn* fn = ControlBaselineHook.target<baselineFn>();
  return fn != nullptr ? *fn : nullptr;
}

// Equal bytes, read as words (a tail short of a word as one from its end).
// Padding bytes take part: one that differs reads as a change, which only
// measures again.
template <size_t N>
bool sameBytes(const void* a, const void* b) {
  static_assert(N >= 8);
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  uint64_t diff = 0;
#pragma GCC unroll 8
  for (size_t k = 0; k + 8 <= N; k += 8) {
    uint64_t x, y;
    std::memcpy(&x, p + k, 8);
    std::memcpy(&y, q + k, 8);
    diff |= x ^ y;
  }
  if constexpr (N % 8 != 0) {
    uint64_t x, y;
    std::memcpy(&x, p + N - 8, 8);
    std::memcpy(&y, q + N - 8, 8);
    diff |= x ^ y;
  }
  return diff == 0;
}

// A text record past its two views: plain values, compared as bytes (a bit
// that differs anywhere counts as a change).
constexpr size_t kTextValues = 24;
static_assert(kTextValues + keptMeasureEntry::kTextBytes == sizeof(nodeText));

// Grows kept state held through slots (by index, the position of each
// index's value in `list`, a permutation) to n indexes, each new one in a
// new value of its own.
template <class T>
void growSlots(std::vector<T>& list, std::vector<int32_t>& slots, size_t n) {
  const size_t was = slots.size();
  if (n <= was) return;
  list.resize(n);
  slots.resize(n);
  for (size_t k = was; k < n; ++k) slots[k] = static_cast<int32_t>(k);
}

bool sameText(const std::string& kept, textView t) {
  return kept.size() == t.len && (t.len == 0 || std::memcmp(kept.data(), t.ptr, t.len) == 0);
}

// Whether node n is declared as the last measure of entry e met it (a node
// with a side record never is). The shared flex records below kPaddedFlex
// never change; the padded ones are filled anew each pass.
// The node's flex and text records as entry e holds them.
inline bool recordsAsKept(const Frame& f, const keptMeasureEntry& e, const Node& n) {
  if (n.Flx >= kPaddedFlex && !sameBytes<sizeof(nodeFlex)>(&e.flex, &f.FlexOf(n))) return false;
  if (n.Txt == 0) return true;
  const nodeText& t = f.TextOf(n);
  return sameBytes<keptMeasureEntry::kTextBytes>(
             e.text.data(), reinterpret_cast<const unsigned char*>(&t) + kTextValues) &&
         sameText(e.Text, t.Text) && sameText(e.Label, t.Label);
}

inline bool declaredAsKept(const Frame& f, const keptMeasureEntry& e, const Node& n) {
  if (n.Ext != 0 || !sameBytes<keptMeasureEntry::kNodeBytes>(e.node.data(), &n)) return false;
  return recordsAsKept(f, e, n);
}

static_assert(std::is_trivially_copyable_v<gfx::Icon>);

Frame::keptPicture pictureKey(const gfx::Bitmap& b) {
  return {b.Pix.get(), b.Width, b.Height, b.Stride, b.ID, b.Version};
}

// Whether an icon's or image's node shows what it showed in the last
// measure: the icon (its outline and layers are static data, compared by
// where they lie) or the picture at its index.
[[gnu::noinline]] bool pictureAsKept(const Frame& f, const Node& n) {
  const auto at = static_cast<size_t>(f.TextOf(n).Aux);
  if (n.Kind == Kind::kIcon) {
    if (n.Txt == 0 || at == 0) return true;  // the node's rich record's icon, compared with it
    return at < f.IconList.size() && at < f.keptIcons.size() &&
           std::memcmp(&f.IconList[at], &f.keptIcons[at], sizeof(gfx::Icon)) == 0;
  }
  return n.Txt != 0 && at < f.Images.size() && at < f.keptPictures.size() &&
         pictureKey(f.Images[at]) == f.keptPictures[at];
}

// Whether node n, which has a side record, is declared as entry e held it
// in the last measure: its node, flex and text records as declaredAsKept
// compares them, and a plain side record (plainExtra) and its state looks
// byte for byte as they stood then.
[[gnu::noinline]] bool sideAsKept(const Frame& f, const keptMeasureEntry& e, const Node& n) {
  const auto at = static_cast<size_t>(n.Ext);
  if (at >= f.keptExtSlots.size() || !sameBytes<keptMeasureEntry::kNodeBytes>(e.node.data(), &n)) {
    return false;
  }
  const Extra& x = f.ExtraOf(n);
  if (!f.PlainExtra(x) ||
      std::memcmp(&x, &f.keptExts[static_cast<size_t>(f.keptExtSlots[at])], sizeof(Extra)) != 0) {
    return false;
  }
  if (x.rare != 0) {
    const auto r = static_cast<size_t>(x.rare);
    if (r >= f.keptRares.size() ||
        std::memcmp(&f.Rares[r], &f.keptRares[r], sizeof(extraRare)) != 0) {
      return false;
    }
  }
  if (x.States != 0) {
    const auto st = static_cast<size_t>(x.States - 1);
    if (st >= f.keptStateSlots.size() ||
        std::memcmp(&f.States[st], &f.keptStates[static_cast<size_t>(f.keptStateSlots[st])],
                    sizeof(stateLooks)) != 0) {
      return false;
    }
    if (const auto m = static_cast<size_t>(f.States[st].more); m != 0) {
      if (m >= f.keptMores.size() ||
          std::memcmp(&f.StateMores[m], &f.keptMores[m], sizeof(stateMore)) != 0) {
        return false;
      }
    }
  }
  return recordsAsKept(f, e, n);
}

// Keeps node n's plain side record and its state looks by index, for the
// next measure's sideAsKept. A record taken as the last one stays as it
// is: equal bytes, kept then.
[[gnu::noinline]] void keepSide(Frame& f, const Node& n) {
  const auto at = static_cast<size_t>(n.Ext);
  if (f.keptExtSlots.size() <= at) growSlots(f.keptExts, f.keptExtSlots, f.Exts.size());
  const Extra& x = f.ExtraOf(n);
  f.keptExts[static_cast<size_t>(f.keptExtSlots[at])] = x;
  if (x.rare != 0) {
    const auto r = static_cast<size_t>(x.rare);
    if (f.keptRares.size() <= r) f.keptRares.resize(f.Rares.size());
    f.keptRares[r] = f.Rares[r];
  }
  if (x.States == 0) return;
  const auto st = static_cast<size_t>(x.States - 1);
  if (f.keptStateSlots.size() <= st) growSlots(f.keptStates, f.keptStateSlots, f.States.size());
  f.keptStates[static_cast<size_t>(f.keptStateSlots[st])] = f.States[st];
  if (const auto m = static_cast<size_t>(f.States[st].more); m != 0) {
    if (f.keptMores.size() <= m) f.keptMores.resize(f.StateMores.size());
    f.keptMores[m] = f.StateMores[m];
  }
}

[[gnu::noinline]] void keepDeclared(const Frame& f, keptMeasureEntry& e, const Node& n) {
  std::memcpy(e.node.data(), &n, keptMeasureEntry::kNodeBytes);
  if (n.Flx >= kPaddedFlex) e.flex = f.FlexOf(n);
  if (n.Txt == 0) return;
  const nodeText& t = f.TextOf(n);
  std::memcpy(e.text.data(), reinterpret_cast<const unsigned char*>(&t) + kTextValues,
              keptMeasureEntry::kTextBytes);
  support::AssignText(e.Text, t.Text.view());
  support::AssignText(e.Label, t.Label.view());
}

}  // namespace

// Reads this pass's key of the kept measures; they stand only while it is
// the last pass's. Called at the start of the horizontal measure.
void Frame::prepareKeptMeasures() {
  // The entries of a large page stay in no cache from one pass to the
  // next: on their own they cost more than the measures they keep (a page
  // of 12,500 nodes: 7% fewer instructions, some 20% more time a pass),
  // but they tell paint which subtrees it may take again, which halves
  // that page's unchanged pass.
  keptOn = Nodes.size() <= kKeptMeasureNodes;
  keptMeasured = keptOn;
  if (!keptOn) {
    keptValid = false;
    keptMarks.clear();
    rowsLast.clear();
    if (++keptPass == 0) {  // wrapped: no entry may read as the last pass's
      for (keptMeasureEntry& e : keptMeasures) e.passX = e.passY = 0;
      keptPass = 1;
    }
    return;
  }
  const float scale = Surface != nullptr ? Surface->PixelScale() : 0;
  keptValid = keptKey.set && keptKey.canvas == Surface && keptKey.epoch == measureEpoch &&
              keptKey.scale == scale && keptKey.measurers == detail::measurerGeneration &&
              keptKey.theme == Palette.Theme();
  const baselineFn hook = baselineHookFunction();
  keptKey.sameHook = keptValid && hook != nullptr && hook == keptKey.baselineHook;
  keptKey.baselineHook = hook;
  if (!keptValid) {
    keptKey.canvas = Surface;
    keptKey.measurers = detail::measurerGeneration;
    keptKey.epoch = measureEpoch;
    keptKey.scale = scale;
    keptKey.theme = Palette.Theme();
    keptKey.set = true;
  }
  ++keptPass;
  if (keptPass == 0) {  // wrapped: no entry may read as the last pass's
    for (keptMeasureEntry& e : keptMeasures) e.passX = e.passY = 0;
    keptPass = 1;
    keptValid = false;
  }
  if (keptSlots.size() < Nodes.size()) growSlots(keptMeasures, keptSlots, Nodes.size());
  carried = 0;
  if (keptValid) carryMovedRows();
  rowsLast.swap(rowsNow);
  keptMarks.assign(Nodes.size(), 0);
}

namespace {

// Rows that follow one another in the arena and in every record list, none
// holding another (a list inside a list's row: nothing is carried).
bool rowsApart(const std::vector<keptRow>& rows) {
  for (size_t r = 1; r < rows.size(); ++r) {
    for (size_t k = 0; k < kRowSpans; ++k) {
      if (rows[r - 1].at[k] + rows[r - 1].count[k] > rows[r].at[k]) return false;
    }
  }
  return true;
}

// The rows of one list among rows[from..): [first, end), first == end when
// it has none; false when the list's rows stand in two runs.
bool runOf(const std::vector<keptRow>& rows, const void* list, size_t& first, size_t& end) {
  first = end = rows.size();
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].list != list) continue;
    if (first != rows.size()) return false;
    first = r;
    end = r;
    while (end < rows.size() && rows[end].list == list) ++end;
    r = end - 1;
  }
  return true;
}

bool sameSpans(const std::array<int32_t, kRowSpans>& a, const std::array<int32_t, kRowSpans>& b) {
  int32_t diff = 0;
  for (size_t k = 0; k < kRowSpans; ++k) diff |= a[k] ^ b[k];
  return diff == 0;
}

bool sameCounts(const keptRow& a, const keptRow& b) {
  return a.key == b.key && sameSpans(a.count, b.count);
}


// Moves the values of list over [lo, lo + from.size()) so that position
// lo + p takes the one that stood at lo + from[p] (from is a permutation):
// by swaps through scratch, which keeps the storage of what they hold.
template <class T>
void permute(std::vector<T>& list, size_t lo, const std::vector<int32_t>& from, size_t n,
             std::vector<T>& scratch) {
  if (scratch.size() < n) scratch.resize(n);
  for (size_t p = 0; p < n; ++p) std::swap(scratch[p], list[lo + static_cast<size_t>(from[p])]);
  for (size_t p = 0; p < n; ++p) std::swap(list[lo + p], scratch[p]);
}

}  // namespace

// A list that scrolled declares its rows at other node indexes than the
// last pass did: by index, every kept measure, side record and paint stamp
// of its rows would meet another row's content. Matched by their key
// instead, the kept state of a row declared again with as many nodes and
// records of each kind moves to the row's new indexes, with the indexes it
// holds moved alike, so that the comparisons that follow find the row as
// the last pass declared it. The state of the positions no such row takes
// is dropped (measured, solved and painted anew).
void Frame::carryMovedRows() {
  if (rowsNow.empty() || rowsLast.empty()) return;
  bool checked = false;  // the rows are known to stand apart
  const uint32_t last = keptPass - 1;
  // What the last paint and layout left is by the last pass's indexes only
  // when they laid out and painted that pass.
  const bool paintOf = paintedPass == last;
  const bool solveOf = solvedPass == last;
  std::vector<int32_t>& from = carry.from;
  std::vector<uint8_t>& taken = carry.taken;
  std::array<int32_t, kRowSpans> lo{}, hi{};
  // Each carried list's node and side record ranges.
  std::vector<std::array<int32_t, 4>>& regions = carry.regions;
  regions.clear();
  for (size_t a = 0; a < rowsNow.size();) {
    const void* const list = rowsNow[a].list;
    size_t b = a;
    while (b < rowsNow.size() && rowsNow[b].list == list) ++b;
    const size_t newFirst = a, newEnd = b;
    a = b;
    size_t oldFirst = 0, oldEnd = 0;
    if (!runOf(rowsLast, list, oldFirst, oldEnd)) return;
    if (oldFirst == oldEnd) continue;
    // A list that did not move (its first and last rows where they were,
    // as many rows) carries nothing: its rows are found by index.
    if (oldEnd - oldFirst == newEnd - newFirst &&
        rowsLast[oldFirst].key == rowsNow[newFirst].key &&
        rowsLast[oldEnd - 1].key == rowsNow[newEnd - 1].key &&
        sameSpans(rowsLast[oldFirst].at, rowsNow[newFirst].at) &&
        sameSpans(rowsLast[oldEnd - 1].at, rowsNow[newEnd - 1].at)) {
      continue;
    }
    if (std::find_if(rowsNow.begin() + static_cast<std::ptrdiff_t>(newEnd), rowsNow.end(),
                     [&](const keptRow& r) { return r.list == list; }) != rowsNow.end()) {
      return;
    }
    // Each new row's match among the last pass's (index into rowsLast, or
    // -1): keys mostly move by a steady step, so the search starts after
    // the last match.
    bool moved = false;
    size_t next = oldFirst;
    std::vector<int32_t>& match = carry.match;
    match.assign(newEnd - newFirst, -1);
    // Each of the last pass's rows is matched once at most (a key declared
    // twice matches its first row only).
    taken.assign(oldEnd - oldFirst, 0);
    for (size_t r = newFirst; r < newEnd; ++r) {
      const keptRow& row = rowsNow[r];
      int32_t found = -1;
      for (size_t t = 0; t < oldEnd - oldFirst; ++t) {
        const size_t o = oldFirst + (next - oldFirst + t) % (oldEnd - oldFirst);
        if (taken[o - oldFirst] == 0 && sameCounts(rowsLast[o], row)) {
          taken[o - oldFirst] = 1;
          found = static_cast<int32_t>(o);
          next = o + 1 < oldEnd ? o + 1 : oldFirst;
          break;
        }
      }
      match[r - newFirst] = found;
      if (found >= 0 && !sameSpans(rowsLast[static_cast<size_t>(found)].at, row.at)) moved = true;
    }
    if (!moved) continue;
    if (!checked) {
      if (!rowsApart(rowsNow) || !rowsApart(rowsLast)) return;
      checked = true;
    }
    for (size_t k = 0; k < kRowSpans; ++k) {
      lo[k] = std::min(rowsNow[newFirst].at[k], rowsLast[oldFirst].at[k]);
      hi[k] = std::max(rowsNow[newEnd - 1].at[k] + rowsNow[newEnd - 1].count[k],
                       rowsLast[oldEnd - 1].at[k] + rowsLast[oldEnd - 1].count[k]);
    }
    // The permutation of one kind's positions over [lo, hi): the matched
    // rows' from their old places, the rest from what is left, in order.
    const auto plan = [&](size_t k) {
      const auto n = static_cast<size_t>(hi[k] - lo[k]);
      from.assign(n, -1);
      taken.assign(n, 0);
      for (size_t r = newFirst; r < newEnd; ++r) {
        if (match[r - newFirst] < 0) continue;
        const keptRow& was = rowsLast[static_cast<size_t>(match[r - newFirst])];
        const auto to = static_cast<size_t>(rowsNow[r].at[k] - lo[k]);
        const auto at = static_cast<size_t>(was.at[k] - lo[k]);
        for (size_t t = 0; t < static_cast<size_t>(was.count[k]); ++t) {
          from[to + t] = static_cast<int32_t>(at + t);
          taken[at + t] = 1;
        }
      }
      size_t q = 0;
      for (size_t p = 0; p < n; ++p) {
        if (from[p] >= 0) continue;
        while (taken[q] != 0) ++q;
        from[p] = static_cast<int32_t>(q);
        taken[q] = 1;
      }
      return n;
    };
    // Rows that all moved by as many positions of a kind (a list scrolled
    // by whole rows) need no plan: the positions over [lo, hi) turn round
    // by that many, which takes each matched row to its new place and what
    // is left to the positions left.
    std::array<int32_t, kRowSpans> turn{};
    std::array<bool, kRowSpans> even{};
    even.fill(true);
    bool any = false;
    for (size_t r = newFirst; r < newEnd; ++r) {
      if (match[r - newFirst] < 0) continue;
      const keptRow& was = rowsLast[static_cast<size_t>(match[r - newFirst])];
      for (size_t k = 0; k < kRowSpans; ++k) {
        const int32_t by = was.at[k] - rowsNow[r].at[k];
        if (!any) turn[k] = by;
        even[k] = even[k] && by == turn[k];
      }
      any = true;
    }
    // Arranges one kind's values over [lo, hi) (n of them) by the turn or
    // the plan (made for the kind when needed).
    const auto arrange = [&](size_t k, size_t n, auto& list, auto& scratch) {
      const auto base = static_cast<size_t>(lo[k]);
      if (n == 0) return;
      if (even[k]) {
        const auto by = static_cast<size_t>(((turn[k] % static_cast<int32_t>(n)) +
                                             static_cast<int32_t>(n)) %
                                            static_cast<int32_t>(n));
        const auto first = list.begin() + static_cast<std::ptrdiff_t>(base);
        std::rotate(first, first + static_cast<std::ptrdiff_t>(by),
                    first + static_cast<std::ptrdiff_t>(n));
      } else {
        permute(list, base, from, n, scratch);
      }
    };
    const auto span = [&](size_t k) {
      const auto n = static_cast<size_t>(hi[k] - lo[k]);
      if (!even[k]) plan(k);
      return n;
    };
    constexpr gfx::Rect kNone{-1, -1, -1, -1};
    // Nodes: the measures, the last layout's and paint's rectangles, the
    // paint stamps and the culling entries.
    {
      const auto n = span(0);
      const auto base = static_cast<size_t>(lo[0]);
      if (keptSlots.size() < base + n) growSlots(keptMeasures, keptSlots, base + n);
      arrange(0, n, keptSlots, carry.slots);
      if (paintOf) {
        if (paintedRects.size() < base + n) paintedRects.resize(base + n, kNone);
        if (paintedAt.size() < base + n) paintedAt.resize(base + n, -1);
        arrange(0, n, paintedRects, carry.rects);
        arrange(0, n, paintedAt, carry.slots);
        // A culling list of another length is made again (prepareCull).
        if (cull.size() < base + n) cull.resize(base + n);
        arrange(0, n, cull, carry.cull);
      } else {
        paintedOn = nullptr;  // painted by other indexes: the next paint takes nothing again
      }
      if (solveOf) {
        if (solvedRects.size() < base + n) solvedRects.resize(base + n, kNone);
        arrange(0, n, solvedRects, carry.rects);
      }
      // The positions no matched row took (the rows stand in order).
      const auto drop = [&](size_t p, size_t end) {
        for (; p < end; ++p) {
          keptMeasureEntry& e = keptMeasures[static_cast<size_t>(keptSlots[base + p])];
          e.passX = e.passY = e.passDecl = 0;
          if (paintOf) paintedRects[base + p] = kNone;
          if (solveOf) solvedRects[base + p] = kNone;
        }
      };
      size_t p = 0;
      for (size_t r = newFirst; r < newEnd; ++r) {
        if (match[r - newFirst] < 0) continue;
        const auto at = static_cast<size_t>(rowsNow[r].at[0] - lo[0]);
        drop(p, at);
        p = at + static_cast<size_t>(rowsNow[r].count[0]);
      }
      drop(p, n);
    }
    const auto permuteKind = [&](size_t k, auto& list, auto& scratch) {
      const auto n = span(k);
      const auto base = static_cast<size_t>(lo[k]);
      if (list.size() < base + n) list.resize(base + n);
      arrange(k, n, list, scratch);
    };
    const auto permuteSlots = [&](size_t k, auto& list, std::vector<int32_t>& slots) {
      const auto n = span(k);
      const auto base = static_cast<size_t>(lo[k]);
      growSlots(list, slots, base + n);
      arrange(k, n, slots, carry.slots);
    };
    permuteSlots(1, keptExts, keptExtSlots);
    permuteKind(4, keptIcons, carry.icons);
    permuteKind(5, keptPictures, carry.pictures);
    permuteSlots(6, keptStates, keptStateSlots);
    // The indexes the carried state holds, moved with their rows.
    for (size_t r = newFirst; r < newEnd; ++r) {
      if (match[r - newFirst] < 0) continue;
      const keptRow& now = rowsNow[r];
      const keptRow& was = rowsLast[static_cast<size_t>(match[r - newFirst])];
      // The row's spans in locals: the entries written below are bytes,
      // which may alias anything, so that spans read through the rows were
      // read again after every store.
      std::array<int32_t, kRowSpans> first{}, by{};
      std::array<uint32_t, kRowSpans> size{};
      for (size_t k = 0; k < kRowSpans; ++k) {
        first[k] = was.at[k];
        size[k] = static_cast<uint32_t>(was.count[k]);
        by[k] = now.at[k] - was.at[k];
      }
      const auto within = [&](int32_t v, size_t k) {
        return static_cast<uint32_t>(v - first[k]) < size[k];
      };
      const auto shift = [&](int32_t v, size_t k) { return within(v, k) ? v + by[k] : v; };
      const int32_t nodesAt = now.at[0], nodes = now.count[0];
      const int32_t after = first[0] + static_cast<int32_t>(size[0]);
      for (int32_t t = 0; t < nodes; ++t) {
        keptMeasureEntry& e =
            keptMeasures[static_cast<size_t>(keptSlots[static_cast<size_t>(nodesAt + t)])];
        Node node;
        std::memcpy(static_cast<void*>(&node), e.node.data(), keptMeasureEntry::kNodeBytes);
        // A link to the node after the row (the next row) moves with it.
        const auto link = [&](int32_t v) { return v == after ? v + by[0] : shift(v, 0); };
        node.Parent = link(node.Parent);
        node.First = link(node.First);
        node.Next = link(node.Next);
        // A side record of another row's pairs with another entry.
        if (node.Ext != 0 && !within(node.Ext, 1)) {
          e.passX = e.passY = e.passDecl = 0;
        }
        node.Ext = shift(node.Ext, 1);
        if (node.Flx >= kOwnFlex) node.Flx = shift(node.Flx, 2);
        if (node.Txt != 0) node.Txt = shift(node.Txt, 3);
        if (node.Txt != 0 && (node.Kind == Kind::kIcon || node.Kind == Kind::kImage)) {
          constexpr size_t kAux = offsetof(nodeText, Aux) - kTextValues;
          int32_t aux;
          std::memcpy(&aux, e.text.data() + kAux, sizeof aux);
          aux = shift(aux, node.Kind == Kind::kIcon ? 4 : 5);
          std::memcpy(e.text.data() + kAux, &aux, sizeof aux);
        }
        if (node.Flx >= kPaddedFlex && e.flex.AnchorRef > 0) {
          e.flex.AnchorRef = shift(e.flex.AnchorRef - 1, 0) + 1;
        }
        std::memcpy(e.node.data(), &node, keptMeasureEntry::kNodeBytes);
      }
      for (int32_t t = 0; t < now.count[1]; ++t) {
        base::Extra& x =
            keptExts[static_cast<size_t>(keptExtSlots[static_cast<size_t>(now.at[1] + t)])];
        if (x.States != 0) x.States = shift(x.States - 1, 6) + 1;
      }
      for (int32_t t = 0; t < now.count[6]; ++t) {
        stateLooks& st =
            keptStates[static_cast<size_t>(keptStateSlots[static_cast<size_t>(now.at[6] + t)])];
        if (st.follow != 0) st.follow = shift(st.follow - 1, 0) + 1;
      }
      carried += static_cast<uint32_t>(now.count[0]);
    }
    regions.push_back({lo[0], hi[0], lo[1], hi[1]});
  }
  // A node outside the carried rows whose side record stands among theirs
  // (given one while a row was declared) pairs with a record that moved.
  if (regions.empty()) return;
  const auto count = static_cast<int32_t>(Nodes.size());
  size_t g = 0;
  for (int32_t i = 0; i < count; ++i) {
    while (g < regions.size() && i >= regions[g][1]) ++g;
    if (g < regions.size() && i >= regions[g][0]) {
      i = regions[g][1] - 1;
      continue;
    }
    const int32_t x = Nodes[static_cast<size_t>(i)].Ext;
    if (x == 0) continue;
    for (const auto& r : regions) {
      if (x >= r[2] && x < r[3]) {
        keptMeasureEntry& e = keptMeasures[static_cast<size_t>(keptSlots[static_cast<size_t>(i)])];
        e.passX = e.passY = e.passDecl = 0;
      }
    }
  }
}

void Frame::measure(Axis axis) {
  wrapCursor = 0;
  // What measures this pass's texts, read once: the caches' key (a new
  // canvas, engine or font generation starts a new measure epoch).
  wrapFonts = Surface != nullptr ? Surface->FontGeneration() : 0;
  wrapEngine = Surface != nullptr ? Surface->TextEngineInUse() : nullptr;
  if (axis == Axis::kX) {
    measureCursor = 0;
    if (measuredBy.canvas != Surface || measuredBy.engine != wrapEngine ||
        measuredBy.fonts != wrapFonts) {
      measuredBy = {Surface, wrapEngine, wrapFonts};
      ++measureEpoch;
    }
  }
  lastBaseline = {};
  if (Work.size() < Nodes.size()) Work.resize(Nodes.size());
  if (axis == Axis::kX) {
    prepareKeptMeasures();
    measureTexts = 0;
  }
  if (keptOn) {
    measureNodes<true>(axis);
  } else {
    measureNodes<false>(axis);
  }
}

// The walk of measure, with (Keep) or without the kept measures.
template <bool Keep>
void Frame::measureNodes(Axis axis) {
  measureWalk<Keep>(axis);
  if constexpr (Keep) {
    if (axis == Axis::kX) {
      keptIcons.assign(IconList.begin(), IconList.end());
      keptPictures.resize(Images.size());
      for (size_t k = 0; k < Images.size(); ++k) keptPictures[k] = pictureKey(Images[k]);
    }
  }
}

template <bool Keep>
void Frame::measureWalk(Axis axis) {
  const int a = ax(axis);
  const auto count = static_cast<int32_t>(Nodes.size());
  // Kept in the last pass: the measure pass before this one.
  const uint32_t last = keptPass - 1;
  // A horizontal measure left by another frame's nodes, or none: nothing is
  // kept on the vertical axis.
  const bool marked = Keep && keptMarks.size() == Nodes.size();
  // The lists and the pass's key in locals: the marks are bytes, and a store
  // to a byte may alias anything, so that members read after one are read
  // again (the lists' starts, some 20 instructions a node). Nothing in the
  // walk adds nodes or resizes these lists.
  Node* const nodes = Nodes.begin();
  nodeWork* const work = Work.data();
  keptMeasureEntry* const kept = Keep ? keptMeasures.data() : nullptr;
  const int32_t* const slots = Keep ? keptSlots.data() : nullptr;
  uint8_t* const marks = Keep ? keptMarks.data() : nullptr;
  const bool valid = keptValid;
  const bool sameHook = keptKey.sameHook;
  const bool tipsStand = !tipsMoved;
  const uint32_t pass = keptPass;
  int32_t texts = 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    Node& n = nodes[i];
    nodeWork& w = work[i];
    keptMeasureEntry& e = Keep ? kept[slots[i]] : keptScratch;
    uint8_t* const up =
        Keep && i > 0 && static_cast<uint32_t>(n.Parent) < static_cast<uint32_t>(count)
            ? &marks[n.Parent]
            : nullptr;
    bool same = false, asLast = false;
    if (axis == Axis::kX) {
      if (n.Kind == Kind::kText) ++texts;
    }
    if constexpr (!Keep) {
    } else if (axis == Axis::kX) {
      // A node with a side record is measured as in the last pass while the
      // record is plain and as it was (sideAsKept): what the measure reads
      // of it (its bounds, margins, edges, face) lies in its bytes.
      const bool side = n.Ext != 0 && valid && e.passDecl == last && sideAsKept(*this, e, n);
      same = n.Ext == 0 ? valid && e.passX == last && declaredAsKept(*this, e, n)
                        : side && e.passX == last;
      // What paint may take again: a tooltip's text, an icon and a picture
      // lie outside the compared bytes and are compared apart; so are a
      // plain side record and its state looks. A field, a select and a
      // segmented choice paint their record among the frame's widgets
      // (value, options, choice, scroll), which nothing compares.
      constexpr uint32_t kWidgetKinds = 1u << static_cast<uint32_t>(Kind::kInput) |
                                        1u << static_cast<uint32_t>(Kind::kSelect) |
                                        1u << static_cast<uint32_t>(Kind::kSegmented);
      asLast = (n.Ext == 0 ? same : side) &&
               (kWidgetKinds >> static_cast<uint32_t>(n.Kind) & 1) == 0 &&
               (!(n.Flags & kFlagTooltip) || tipsStand) &&
               ((n.Kind != Kind::kIcon && n.Kind != Kind::kImage) || pictureAsKept(*this, n));
      if (asLast) marks[i] |= kDeclaredAsLast;
      if (up != nullptr && (!asLast || !solveKeeps(n) || (marks[i] & kDeclChangedBelow))) {
        *up |= kDeclChangedBelow;
      }
      if (same && keepsMeasure(n) && !(marks[i] & kChangedBelowX)) {
        w = nodeWork{};
        w.Pref = e.pref;
        w.Raw[kX] = e.rawX;
        w.Natural = e.natural;
        w.LabelMeasured = e.labelMeasured;
        marks[i] |= kKeptX;
        e.passX = e.passDecl = pass;
        // Without children nothing below can change its vertical measure:
        // taken now, while its entry is at hand (the horizontal steps do
        // not read the vertical values).
        if (n.First == -1 && e.passY == last && keepsBaseline(n, sameHook)) {
          w.Pref[kY] = e.prefY;
          w.Raw[kY] = e.rawY;
          w.Baseline = e.baseline;
          e.passY = pass;
          marks[i] |= kKeptY;
        }
        continue;
      }
      // A text that wraps (keepsMeasure): its measure across is taken
      // alone, and without kKeptX its vertical one is made again.
      if (same && n.Kind == Kind::kText) [[unlikely]] {
        w = nodeWork{};
        w.Pref = e.pref;
        w.Raw[kX] = e.rawX;
        w.Natural = e.natural;
        w.LabelMeasured = e.labelMeasured;
        e.passX = e.passDecl = pass;
        continue;
      }
    } else if (marked && (marks[i] & kKeptY)) {
      continue;
    } else if (marked && (marks[i] & kKeptX) && !(marks[i] & kChangedBelowY) &&
               e.passY == last && keepsBaseline(n, sameHook)) {
      w.Pref[kY] = e.prefY;
      w.Raw[kY] = e.rawY;
      w.Baseline = e.baseline;
      e.passY = pass;
      continue;
    }
    const bool container = isContainer(n);
    if (axis == Axis::kX) {
      w = nodeWork{};
      if (!container) measureLeaf(i);
    } else if (n.Kind == Kind::kText && (n.Flags & kFlagWrap)) {
      if (n.Txt != 0) TextAt(n).TextDecor &= static_cast<uint8_t>(~kDecorCut);
      const size_t first = Lines.size();
      const float width = n.Rect.Width;
      const std::string_view text = TextOf(n).Text;
      if (!text.empty() && text.find('\n') == std::string_view::npos &&
          width + roundingSlack(1, width) >= insets(*this, n, Axis::kX) + w.Natural) {
        Lines.push_back(text);
      } else {
        wrapText(i);
      }
      w.LineFirst = static_cast<int32_t>(first);
      w.LineCount = static_cast<int32_t>(Lines.size() - first);
      w.Pref[kY] = insets(*this, n, Axis::kY) + leading(*this, n) * static_cast<float>(w.LineCount);
    }
    if (container) measureContainer(i, axis);
    const Dimension& d = n.Size[static_cast<size_t>(a)];
    if (d.Kind == DimKind::kPixels) w.Pref[static_cast<size_t>(a)] = d.Value;
    if (axis == Axis::kY && n.Ext != 0) {
      const float concealed = RareOf(ExtraOf(n)).Concealed;
      if (concealed > 0) w.Pref[kY] *= 1 - concealed;
    }
    w.Raw[static_cast<size_t>(a)] = w.Pref[static_cast<size_t>(a)];
    w.Pref[static_cast<size_t>(a)] =
        clamp(w.Pref[static_cast<size_t>(a)], FlexOf(n).MinS[static_cast<size_t>(a)],
              ExtraOf(n).MaxS[static_cast<size_t>(a)]);
    if (axis == Axis::kY) measureBaseline(i);
    // What this node's parent reads of it is the last pass's, or its
    // parent measures again; and it is kept for the next pass.
    if constexpr (!Keep) {
    } else if (axis == Axis::kX) {
      const bool unchanged = same && e.pref == w.Pref && e.rawX == w.Raw[kX] &&
                             e.natural == w.Natural && e.labelMeasured == w.LabelMeasured;
      if (!unchanged && up != nullptr) *up |= kChangedBelowX;
      if (n.Ext != 0) {
        // A side record the next pass cannot compare keeps nothing.
        if (!PlainExtra(ExtraOf(n))) {
          e.passX = 0;
          e.passDecl = 0;
          continue;
        }
        if (!asLast) {
          keepDeclared(*this, e, n);
          keepSide(*this, n);
        }
      } else if (!same) {
        keepDeclared(*this, e, n);
      }
      e.pref = w.Pref;
      e.rawX = w.Raw[kX];
      e.natural = w.Natural;
      e.labelMeasured = w.LabelMeasured;
      e.passX = e.passDecl = pass;
    } else if (marked) {
      const bool unchanged = e.passY == last && e.prefY == w.Pref[kY] && e.rawY == w.Raw[kY] &&
                             e.baseline == w.Baseline;
      if (!unchanged && up != nullptr) *up |= kChangedBelowY;
      e.prefY = w.Pref[kY];
      e.rawY = w.Raw[kY];
      e.baseline = w.Baseline;
      e.passY = e.passX == pass ? pass : 0;
    }
  }
  measureTexts += texts;
}

void Frame::measureLeaf(int32_t i) {
  const Node& n = Nodes[static_cast<size_t>(i)];
  // The kinds the runtime measures itself never have a theme of their own.
  if (!HasOwnTheme(*this, n)) {
    measureLeafIn(i);
    return;
  }
  const gfx::Theme saved = Palette;
  Palette = OwnTheme(n);
  measureLeafIn(i);
  Palette = saved;
}

namespace {

// A text's width (and a monospace text's line height into line; else the
// leading) measured through an engine, whose measure costs more than the
// look-up: the entry of this position keeps the last answer while the text,
// its font and what measures it (the epoch) stay the same. Out of line, so
// that the cheaper paths of measureLeafIn stay small.
[[gnu::noinline]] float keptMeasure(Frame& f, const Node& n, float& line) {
  const nodeText& t = f.TextOf(n);
  if (f.measureCursor >= f.Measures.size()) f.Measures.emplace_back();
  measureEntry& e = f.Measures[f.measureCursor++];
  const bool mono = (n.Flags & kFlagMono) != 0;
  const bool italic = (t.TextDecor & kDecorItalic) != 0;
  const gfx::MonoFace face = mono ? f.RareOf(n).Face : gfx::MonoFace::kDefault;
  if (!(e.epoch == f.measureEpoch && e.Size == t.FontSize && e.Weight == t.Weight &&
        e.mono == mono && e.italic == italic && e.Face == face && e.Text == t.Text)) {
    const gfx::TextStyle style = textStyleOf(f, n);
    if (mono) {
      e.line = f.Surface->MonoCellSize(style.MonoFace, t.FontSize).Height;
      e.width = f.Surface->TextWidthStyle(t.Text, style);
    } else {
      e.width = italic ? f.Surface->TextWidthStyle(t.Text, style)
                       : f.Surface->TextWidthWeight(t.Text, t.FontSize, t.Weight);
    }
    e.Text.assign(t.Text);
    e.Size = t.FontSize;
    e.Weight = t.Weight;
    e.mono = mono;
    e.italic = italic;
    e.Face = face;
    e.epoch = f.measureEpoch;
  }
  line = mono ? e.line : leading(f, n);
  return e.width;
}

}  // namespace

void Frame::measureLeafIn(int32_t i) {
  Node& n = Nodes[static_cast<size_t>(i)];
  nodeWork& w = Work[static_cast<size_t>(i)];
  switch (n.Kind) {
    case Kind::kText: {
      const nodeText& t = TextOf(n);
      float width = 0, line = 0;
      if (Surface != nullptr && wrapEngine != nullptr) {
        width = keptMeasure(*this, n, line);
      } else if (Surface != nullptr) {
        // The reference metrics: a sum over the text, cheaper than a look-up.
        const gfx::TextStyle style = textStyleOf(*this, n);
        if (style.Mono) {
          line = Surface->MonoCellSize(style.MonoFace, t.FontSize).Height;
          width = Surface->TextWidthStyle(t.Text, style);
        } else {
          width = style.Italic ? Surface->TextWidthStyle(t.Text, style)
                               : Surface->TextWidthWeight(t.Text, t.FontSize, t.Weight);
          line = leading(*this, n);
        }
      } else {
        gfx::referenceMeasure reference;
        width = reference.widthIn(t.Text, gfx::lineFontOf(textStyleOf(*this, n)));
        line = leading(*this, n);
      }
      w.Natural = width;
      w.Pref = {width + insets(*this, n, Axis::kX), line + insets(*this, n, Axis::kY)};
      return;
    }
    case Kind::kIcon:
    case Kind::kImage:
      w.Pref = {16, 16};
      return;
    case Kind::kContainer:
    case Kind::kSpacer:
    case Kind::kSlot:
      return;
    default:
      if (static_cast<size_t>(n.Kind) >= kKinds) return;
      if (const ControlMeasurer* m = measurerFor(n.Kind)) (*m)(*this, n);
  }
}

void Frame::measureContainer(int32_t i, Axis axis) {
  Node& n = Nodes[static_cast<size_t>(i)];
  if (n.Dir == Direction::kGrid) return measureGrid(i, axis);
  if (n.Dir == Direction::kCustom) return measureCustom(i, axis);
  if (n.Dir == Direction::kFlow && axis == Axis::kY) return measureFlowLines(i);
  const int a = ax(axis);
  nodeWork& w = Work[static_cast<size_t>(i)];
  if (n.First == -1 && !(n.Flags & kFlagScroll)) {
    // An empty row, column or stack (the common leaf box): its insets.
    w.Pref[static_cast<size_t>(a)] = 0.0f + insets(*this, n, axis);  // as content + insets
    return;
  }
  const bool main = mainAxis(n, axis) && n.Dir != Direction::kStack;
  float content = 0;
  int count = 0;
  for (int32_t c = n.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
    const Node& child = Nodes[static_cast<size_t>(c)];
    const float e = marginOn(*this, child, startEdge(axis)) +
                    Work[static_cast<size_t>(c)].Pref[static_cast<size_t>(a)] +
                    marginOn(*this, child, endEdge(axis));
    content = main ? content + e : std::max(content, e);
    ++count;
  }
  if (main && count >= 2) content += FlexOf(n).Gap * static_cast<float>(count - 1);
  const float in = insets(*this, n, axis);
  w.Pref[static_cast<size_t>(a)] = content + in;
  const base::Extra& e = ExtraOf(n);
  if (axis == Axis::kX && RareOf(e).contained) w.Pref[kX] = in;
  if (n.Flags & kFlagScroll) {
    if (axis == Axis::kY) {
      w.Content = content;
    } else if (ScrollState* s = sidewaysState(*this, n)) {
      s->ContentWidth = std::max(content, s->minContentWidth);
    }
    if (n.Size[static_cast<size_t>(a)].Kind == DimKind::kAuto &&
        e.MaxS[static_cast<size_t>(a)] == 0)
      w.Pref[static_cast<size_t>(a)] = in;
  }
}

void Frame::measureBaseline(int32_t i) {
  Node& n = Nodes[static_cast<size_t>(i)];
  nodeWork& w = Work[static_cast<size_t>(i)];
  if (n.Kind == Kind::kText) {
    const float h = (n.Flags & kFlagWrap)
                        ? leading(*this, n)
                        : std::max(w.Pref[kY] - insets(*this, n, Axis::kY), 0.0f);
    float off = 0;
    if (Surface != nullptr) {
      // Rows of texts repeat one font and height: the canvas's answer for
      // the last one is kept for the pass (the style is built on a miss).
      baselineMemo& memo = lastBaseline;
      const bool mono = (n.Flags & kFlagMono) != 0;
      if (!mono && memo.size == TextOf(n).FontSize && memo.row == h) {
        off = memo.offset;
      } else {
        const gfx::TextStyle style = textStyleOf(*this, n);
        off = Surface->LabelBaseline(style, h);
        if (!mono) memo = {style.Size, h, off};
      }
    } else {
      // The canvas's rule at its default scale of 2.
      const double p = 2;
      off = static_cast<float>(
          std::floor(0.378 * TextOf(n).FontSize * p + 0.5 * std::ceil(h * p) + 0.000001) / p);
    }
    w.Baseline = off + inset(*this, n, 0);
    return;
  }
  const bool control = n.Kind == Kind::kButton || n.Kind == Kind::kSelect ||
                       n.Kind == Kind::kBadge || n.Kind == Kind::kToggle;
  if (control && !(n.Flags & kFlagChildren)) {
    if (ControlBaselineHook) w.Baseline = ControlBaselineHook(*this, n);
    return;
  }
  w.Baseline = w.Pref[kY];
  if (!isContainer(n)) return;
  const bool flow = n.Dir == Direction::kFlow;
  int32_t ref = -1;
  for (int32_t c = n.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
    const Node& child = Nodes[static_cast<size_t>(c)];
    const nodeWork& cw = Work[static_cast<size_t>(c)];
    if (flow && cw.Row != 0) break;
    if (child.Kind == Kind::kContainer && child.First == -1 && cw.Baseline == cw.Pref[kY]) continue;
    ref = c;
    break;
  }
  if (ref < 0) return;
  float b = childBaseline(i, ref);
  if (rowish(n)) {
    // childBaseline with the row's part read once: a child aligned at the
    // start or by its baseline sits at the row's top inset.
    const float top = inset(*this, n, 0);
    const Align items = FlexOf(n).Items;
    for (int32_t c = n.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
      if (flow && Work[static_cast<size_t>(c)].Row != 0) break;
      // b already holds ref's answer (or a NaN that stays): not asked twice.
      if (c == ref) continue;
      const Node& child = Nodes[static_cast<size_t>(c)];
      const Align self = FlexOf(child).Self;
      const Align a = self != Align::kDefault ? self : items;
      const float at = a == Align::kCenter || a == Align::kEnd
                           ? childBaseline(i, c)
                           : marginOn(*this, child, 0) + top + Work[static_cast<size_t>(c)].Baseline;
      b = std::max(b, at);
    }
  }
  w.Baseline = b;
}

float Frame::childBaseline(int32_t parent, int32_t child) {
  const Node& p = Nodes[static_cast<size_t>(parent)];
  const Node& c = Nodes[static_cast<size_t>(child)];
  const float top = marginOn(*this, c, 0), bottom = marginOn(*this, c, 2);
  const float r = top + inset(*this, p, 0) + Work[static_cast<size_t>(child)].Baseline;
  const Align a = alignOn(*this, c, p);
  if (!rowish(p) || a == Align::kBaseline) return r;
  if (a != Align::kCenter && a != Align::kEnd) return r;  // aligned at the start: no offset
  const float space =
      std::max(Work[static_cast<size_t>(parent)].Pref[kY] - insets(*this, p, Axis::kY), 0.0f) -
      top - bottom;
  return r + offset(a, space - crossSize(child, Axis::kY, a, space, maxOn(child, Axis::kY, space)));
}

// ---- Solve ----

void Frame::solve(int32_t i, Axis axis) {
  Node& n = At(i);
  if (n.First != -1 && !(solveKeptOn && solveAsLast(i, axis))) {
    const float start = origin(n.Rect, axis) + inset(*this, n, startEdge(axis));
    const float available = std::max(0.0f, extent(n.Rect, axis) - insets(*this, n, axis));
    switch (n.Dir) {
      case Direction::kGrid:
        solveGrid(i, axis, start, available);
        break;
      case Direction::kCustom:
        solveCustom(i, axis, start, available);
        break;
      case Direction::kFlow:
        solveFlowLines(i, axis, start, available);
        break;
      default:
        if (mainAxis(n, axis)) {
          placeSplitRatios(i, axis, available);
          solveFlow(i, n.First, -1, axis, start, available);
        } else {
          solveAcross(i, n.First, -1, axis, start, available);
        }
    }
    // A leaf has nothing of its own to solve: the call is skipped for it.
    for (int32_t c = Nodes[static_cast<size_t>(i)].First; c != -1;
         c = Nodes[static_cast<size_t>(c)].Next) {
      const Node& child = Nodes[static_cast<size_t>(c)];
      if (child.First != -1 || (child.OutOfFlow & kOutHasAbsolute)) solve(c, axis);
    }
  }
  if (Nodes[static_cast<size_t>(i)].OutOfFlow & kOutHasAbsolute) solveAbsolute(i, axis);
}

namespace {

// solveAsLast's walk: node i and the nodes below it, in preorder, take
// their rectangles on the axis from the last layout. A walk of its own, as
// refreshPainted's: the lists stay in registers and the axis is fixed.
template <Axis A>
void placeSubtreeAsLast(Frame& f, int32_t i) {
  Node* const nodes = f.Nodes.begin();
  const gfx::Rect* const rects = f.solvedRects.data();
  int32_t k = i;
  for (;;) {
    Node& node = nodes[k];
    const gfx::Rect& r = rects[k];
    if constexpr (A == Axis::kX) {
      node.Rect.X = r.X;
      node.Rect.Width = r.Width;
    } else {
      node.Rect.Y = r.Y;
      node.Rect.Height = r.Height;
    }
    if (node.First != -1) {
      k = node.First;
      continue;
    }
    // Up to the next sibling of this node or of the nearest ancestor with one.
    while (k != i && nodes[k].Next == -1) k = nodes[k].Parent;
    if (k == i) return;
    k = nodes[k].Next;
  }
}

}  // namespace

// A subtree declared throughout as in the last pass (so measured as then)
// whose node stands where the last layout put it on this axis (on the
// vertical one, wholly: its width decides how its texts wrap) is placed by
// solve as it was then: its nodes' rectangles on the axis are taken from
// that layout. Absolute children are inside the subtree and taken with it.
bool Frame::solveAsLast(int32_t i, Axis axis) {
  const auto at = static_cast<size_t>(i);
  if ((keptMarks[at] & (kDeclaredAsLast | kDeclChangedBelow)) != kDeclaredAsLast ||
      !solveKeeps(Nodes[at]) || at >= solvedRects.size()) {
    return false;
  }
  static_assert(sizeof(gfx::Rect) == 4 * sizeof(uint32_t));
  uint32_t was[4], now[4];
  std::memcpy(was, &solvedRects[at], sizeof was);
  std::memcpy(now, &Nodes[at].Rect, sizeof now);
  // Compared as bits: a zero of the other sign only solves again.
  const bool placed = axis == Axis::kX
                          ? was[0] == now[0] && was[2] == now[2]
                          : was[0] == now[0] && was[1] == now[1] && was[2] == now[2] &&
                                was[3] == now[3];
  if (!placed) return false;
  // Its nodes are declared as then, so they stood at these indexes: a last
  // layout of as many nodes or more holds them all.
  if (solvedRects.size() >= Nodes.size()) [[likely]] {
    if (axis == Axis::kX) {
      placeSubtreeAsLast<Axis::kX>(*this, i);
    } else {
      placeSubtreeAsLast<Axis::kY>(*this, i);
    }
    ++placedAsLast;
    return true;
  }
  bool all = true;
  forSubtree(*this, i, [&](int32_t k, Node& node) {
    if (static_cast<size_t>(k) >= solvedRects.size()) {
      all = false;  // solve places every node again
      return;
    }
    const gfx::Rect& r = solvedRects[static_cast<size_t>(k)];
    if (axis == Axis::kX) {
      node.Rect.X = r.X;
      node.Rect.Width = r.Width;
    } else {
      node.Rect.Y = r.Y;
      node.Rect.Height = r.Height;
    }
  });
  if (!all) return false;
  ++placedAsLast;
  return true;
}

float Frame::crossSize(int32_t i, Axis axis, Align a, float space, float maximum) {
  const Node& n = Nodes[static_cast<size_t>(i)];
  const int k = ax(axis);
  const Dimension& d = n.Size[static_cast<size_t>(k)];
  float v = 0;
  switch (d.Kind) {
    case DimKind::kPixels:
      v = d.Value;
      break;
    case DimKind::kPercent:
      v = space * d.Value / 100;
      break;
    case DimKind::kFill:
      v = std::max(space, 0.0f);
      break;
    case DimKind::kAuto:
      if (a == Align::kStretch || (a == Align::kDefault && stretches(*this, n, axis))) {
        v = std::max(space, 0.0f);
      } else {
        v = Work[static_cast<size_t>(i)].Pref[static_cast<size_t>(k)];
      }
      break;
  }
  return clamp(v, FlexOf(n).MinS[static_cast<size_t>(k)], maximum);
}

float Frame::maxOn(int32_t i, Axis axis, float available) {
  const Node& n = Nodes[static_cast<size_t>(i)];
  if (n.Ext == 0) return 0;  // no maximum, and no text that breaks anywhere
  const base::Extra& e = ExtraOf(n);
  const auto k = static_cast<size_t>(ax(axis));
  float m = e.MaxS[k];
  if (const float pct = RareOf(e).maxPct[k]; pct > 0) {
    const float v = std::max(available, 0.0f) * pct / 100;
    if (m == 0 || m > v) m = std::max(v, 0.001f);
  }
  if (axis == Axis::kX && shrinksToRoom(*this, n) && (m == 0 || m > available))
    m = std::max(available, 0.001f);
  return m;
}

void Frame::solveAcross(int32_t parent, int32_t first, int32_t stop, Axis axis, float start,
                        float available) {
  const Node& p = Nodes[static_cast<size_t>(parent)];
  if (axis == Axis::kX) {
    if (const ScrollState* s = sidewaysState(*this, p)) {
      start -= snapScroll(std::min(s->OffsetX, std::max(s->ContentWidth - available, 0.0f)));
      available = std::max(available, s->ContentWidth);
    }
  }
  const bool baselines = axis == Axis::kY && rowish(p);
  // The container's Items, for the children without a Self (alignOn).
  const Align items = FlexOf(p).Items;
  const auto alignOf = [&](const Node& child) {
    const Align self = FlexOf(child).Self;
    return self != Align::kDefault ? self : items;
  };
  float line = start;
  if (baselines) {
    float top = 0;
    bool any = false;
    for (int32_t c = first; c != stop && c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
      const Node& child = Nodes[static_cast<size_t>(c)];
      if (alignOf(child) != Align::kBaseline) continue;
      const float b = marginOn(*this, child, 0) + Work[static_cast<size_t>(c)].Baseline;
      top = any ? std::max(top, b) : b;
      any = true;
    }
    line = start + top;
  }
  for (int32_t c = first; c != stop && c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
    Node& child = Nodes[static_cast<size_t>(c)];
    const nodeWork& w = Work[static_cast<size_t>(c)];
    const Align a = alignOf(child);
    if (baselines && a == Align::kBaseline) {
      child.Rect.Height = clamp(w.Pref[kY], FlexOf(child).MinS[kY], maxOn(c, Axis::kY, available));
      child.Rect.Y = line - w.Baseline;
      continue;
    }
    const float ms = marginOn(*this, child, startEdge(axis));
    const float me = marginOn(*this, child, endEdge(axis));
    const float space = available - ms - me;
    const float size = crossSize(c, axis, a, space, maxOn(c, axis, space));
    extent(child.Rect, axis) = size;
    origin(child.Rect, axis) = start + ms + offset(a, space - size);
  }
}

void Frame::solveFlow(int32_t parent, int32_t first, int32_t stop, Axis axis, float start,
                      float available) {
  Node& p = Nodes[static_cast<size_t>(parent)];
  const auto k = static_cast<size_t>(ax(axis));
  const auto run = [&](auto&& visit) {
    for (int32_t c = first; c != stop && c != -1; c = Nodes[static_cast<size_t>(c)].Next) visit(c);
  };
  // The first walk sets every item's factors and basis and sums them as the
  // first round would (nothing is frozen yet, same order, same sums).
  int n = 0;
  float fixed = 0;
  float S = 0, B = 0, G = 0, F = 0;
  run([&](int32_t c) {
    Node& child = Nodes[static_cast<size_t>(c)];
    nodeWork& w = Work[static_cast<size_t>(c)];
    const DimKind d = child.Size[k].Kind;
    w.GrowNow =
        (child.Flags & kFlagGrowSet) ? FlexOf(child).Grow : (d == DimKind::kFill ? 1.0f : 0.0f);
    if (child.Flags & kFlagShrinkSet) {
      w.ShrinkNow = FlexOf(child).Shrink;
    } else if (axis == Axis::kX) {
      w.ShrinkNow = child.Kind == Kind::kContainer || child.Kind == Kind::kText ? 1.0f : 0.0f;
    } else {
      w.ShrinkNow = (child.Flags & kFlagScroll) ? 1.0f : 0.0f;
    }
    const float basis = flexBasis(*this, c, axis, available);
    extent(child.Rect, axis) = basis;
    w.Base = basis;
    w.Frozen = false;
    S += w.ShrinkNow * basis;
    B += basis;
    G += w.GrowNow;
    fixed += marginOn(*this, child, startEdge(axis)) + marginOn(*this, child, endEdge(axis));
    ++n;
  });
  if (n >= 2) fixed += FlexOf(p).Gap * static_cast<float>(n - 1);
  const bool scroll = axis == Axis::kY && (p.Flags & kFlagScroll);

  // The common line: nothing grows into free room, nothing shrinks out of
  // an overflow, every basis is inside its bounds. The first round would
  // leave every extent at its basis without a violation: it is skipped.
  bool settled = false;
  {
    const float target = scroll ? std::max(available, B + fixed) : available;
    float free = target - B - fixed;
    if (free < 0 && -free <= roundingSlack(n, target)) free = 0;
    settled = !(free > 0 && G > 0) && !(free < 0 && S > 0);
  }
  if (settled) {
    run([&](int32_t c) {
      settled = settled && clamp(Work[static_cast<size_t>(c)].Base,
                                 FlexOf(Nodes[static_cast<size_t>(c)]).MinS[k],
                                 maxOn(c, axis, available)) == Work[static_cast<size_t>(c)].Base;
    });
  }

  // Every round clamps each unfrozen item, so each extent ends clamped to
  // its bounds (a clamp repeated changes nothing); a round without a
  // violation freezes them all and ends the loop.
  for (int round = 0; round <= n && !settled; ++round) {
    int unfrozen = n;
    if (round > 0) {
      S = B = G = F = 0;
      unfrozen = 0;
      run([&](int32_t c) {
        const nodeWork& w = Work[static_cast<size_t>(c)];
        if (w.Frozen) {
          F += extent(Nodes[static_cast<size_t>(c)].Rect, axis);
          return;
        }
        S += w.ShrinkNow * w.Base;
        B += w.Base;
        G += w.GrowNow;
        ++unfrozen;
      });
    }
    if (unfrozen == 0) break;
    float target = available;
    if (scroll) target = std::max(available, B + F + fixed);
    float free = target - F - B - fixed;
    if (free < 0 && -free <= roundingSlack(n, target)) free = 0;
    float violation = 0;
    run([&](int32_t c) {
      Node& child = Nodes[static_cast<size_t>(c)];
      nodeWork& w = Work[static_cast<size_t>(c)];
      if (w.Frozen) return;
      float want = w.Base;
      if (free > 0 && G > 0) {
        want = w.Base + w.GrowNow * free / G;
      } else if (free < 0 && S > 0) {
        want = w.Base + w.ShrinkNow * free * w.Base / S;
      }
      const float bounded = clamp(want, FlexOf(child).MinS[k], maxOn(c, axis, available));
      extent(child.Rect, axis) = bounded;
      w.Bounded = bounded;
      w.Want = want;
      violation += bounded - want;
    });
    if (violation == 0) break;
    int froze = 0;
    run([&](int32_t c) {
      nodeWork& w = Work[static_cast<size_t>(c)];
      if (w.Frozen) return;
      if ((violation > 0 && w.Bounded > w.Want) || (violation < 0 && w.Bounded < w.Want)) {
        w.Frozen = true;
        ++froze;
      }
    });
    if (froze == unfrozen) break;
  }

  // The room left over: only a scroll container and a justified line read
  // it.
  const Align justify = FlexOf(p).Justify;
  const bool placesFree =
      scroll || justify == Align::kCenter || justify == Align::kEnd || justify == Align::kBetween;
  float total = fixed;
  if (placesFree)
    run([&](int32_t c) { total += extent(Nodes[static_cast<size_t>(c)].Rect, axis); });
  const float span = scroll ? std::max(available, total) : available;
  const float free = span - total;
  float lead = 0, gap = FlexOf(p).Gap;
  switch (justify) {
    case Align::kCenter:
      lead = free > 0 ? free / 2 : 0;
      break;
    case Align::kEnd:
      lead = free;
      break;
    case Align::kBetween:
      if (free > 0 && n >= 2) gap += free / static_cast<float>(n - 1);
      break;
    default:
      break;
  }
  if (scroll) {
    const ScrollState* s = ExtraOf(p).scrollState;
    if (s != nullptr && s->pinned()) FlexAt(p).Scroll = std::max(total - available, 0.0f);
    lead -= snapScroll((s != nullptr ? s->overscroll() : 0) + FlexOf(p).Scroll);
  }
  float at = lead;
  run([&](int32_t c) {
    Node& child = Nodes[static_cast<size_t>(c)];
    at += marginOn(*this, child, startEdge(axis));
    origin(child.Rect, axis) = start + at;
    at += marginOn(*this, child, endEdge(axis)) + extent(child.Rect, axis) + gap;
  });
}

void Frame::shiftSubtree(int32_t i, Axis axis, float delta) {
  const auto count = static_cast<int32_t>(Nodes.size());
  for (int32_t j = i + 1; j < count; ++j) {
    Node& n = Nodes[static_cast<size_t>(j)];
    int32_t p = n.Parent;
    while (p > i) p = Nodes[static_cast<size_t>(p)].Parent;
    if (p != i) break;
    origin(n.Rect, axis) += delta;
  }
}

// ---- Absolute placement ----

void Frame::solveAbsolute(int32_t container, Axis axis) {
  const Node& c = Nodes[static_cast<size_t>(container)];
  const float b = border(*this, c);
  gfx::Rect rc = c.Rect;
  const float s = origin(rc, axis) + b;
  const float room = std::max(0.0f, extent(rc, axis) - 2 * b);
  const float e = s + room;
  const Align items = FlexOf(c).Items;
  const int lead = startEdge(axis), trail = endEdge(axis);
  const uint8_t leadBit = axis == Axis::kX ? kOutLeft : kOutTop;
  const uint8_t trailBit = axis == Axis::kX ? kOutRight : kOutBottom;
  const auto k = static_cast<size_t>(ax(axis));
  for (size_t at = 0; at < scratch.abs.size(); ++at) {
    const int32_t i = scratch.abs[at];
    Node& n = Nodes[static_cast<size_t>(i)];
    if (n.Parent != container) continue;
    const base::Extra& x = ExtraOf(n);
    const extraRare& xr = RareOf(x);
    const float mL = xr.Margin[static_cast<size_t>(lead)], mT = xr.Margin[static_cast<size_t>(trail)];
    const bool hasL = (n.OutOfFlow & leadBit) != 0, hasT = (n.OutOfFlow & trailBit) != 0;
    const float oL = xr.edges[static_cast<size_t>(lead)], oT = xr.edges[static_cast<size_t>(trail)];
    const float between = room - mL - mT - (hasL ? oL : 0) - (hasT ? oT : 0);
    const Dimension& d = n.Size[k];
    float z = 0;
    bool preferred = false;
    if (d.Kind == DimKind::kPixels) {
      z = d.Value;
    } else if (d.Kind == DimKind::kPercent) {
      z = d.Value * room / 100;
    } else if (d.Kind == DimKind::kFill || (hasL && hasT)) {
      z = between;
    } else {
      z = Work[static_cast<size_t>(i)].Pref[k];
      preferred = true;
    }
    const auto bound = [&](float v) {
      if (x.MaxS[k] > 0 && v > x.MaxS[k]) v = x.MaxS[k];
      return std::max(std::max(v, FlexOf(n).MinS[k]), 0.0f);
    };
    z = bound(z);
    if (axis == Axis::kX && preferred && n.Kind == Kind::kText && (n.Flags & kFlagWrap) &&
        xr.overflowWrap == 1) {
      z = bound(std::min(z, std::max(0.0f, between)));
    }
    float p = 0;
    if (hasL) {
      p = s + mL + oL;
    } else if (hasT) {
      p = e - oT - mT - z;
    } else {
      const Align a = FlexOf(n).Self != Align::kDefault ? FlexOf(n).Self : items;
      p = s + mL + offset(a, room - mL - mT - z);
    }
    extent(n.Rect, axis) = z;
    origin(n.Rect, axis) = p;
    solve(i, axis);
  }
}

// ---- Flow containers ----

void Frame::breakLines(int32_t flow, float available) {
  const Node& f = Nodes[static_cast<size_t>(flow)];
  uint32_t line = 0;
  float w = 0;
  int items = 0;
  for (int32_t c = f.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
    const Node& child = Nodes[static_cast<size_t>(c)];
    const float width = marginOn(*this, child, 3) + marginOn(*this, child, 1) +
                        clamp(flexBasis(*this, c, Axis::kX, available), FlexOf(child).MinS[kX],
                              maxOn(c, Axis::kX, available));
    if (items > 0 && FlexOf(f).Gap + w + width > available && line < 65535) {
      ++line;
      w = 0;
      items = 0;
    }
    if (items > 0) w += FlexOf(f).Gap;
    Work[static_cast<size_t>(c)].Row = static_cast<uint16_t>(line);
    w += width;
    ++items;
  }
}

void Frame::solveFlowLines(int32_t flow, Axis axis, float start, float available) {
  if (axis == Axis::kX) breakLines(flow, available);
  const Node& f = Nodes[static_cast<size_t>(flow)];
  const float lineGap = FlexOf(f).GridMin >= 0 ? FlexOf(f).GridMin : FlexOf(f).Gap;
  for (int32_t first = f.First; first != -1;) {
    const uint16_t line = Work[static_cast<size_t>(first)].Row;
    int32_t stop = first;
    float height = 0;
    while (stop != -1 && Work[static_cast<size_t>(stop)].Row == line) {
      const Node& child = Nodes[static_cast<size_t>(stop)];
      height =
          std::max(height, marginOn(*this, child, 0) + Work[static_cast<size_t>(stop)].Pref[kY] +
                               marginOn(*this, child, 2));
      stop = child.Next;
    }
    if (axis == Axis::kX) {
      solveFlow(flow, first, stop, axis, start, available);
    } else {
      solveAcross(flow, first, stop, axis, start, height);
      start += height + lineGap;
    }
    first = stop;
  }
}

void Frame::measureFlowLines(int32_t flow) {
  const Node& f = Nodes[static_cast<size_t>(flow)];
  const float lineGap = FlexOf(f).GridMin >= 0 ? FlexOf(f).GridMin : FlexOf(f).Gap;
  float total = 0, height = 0;
  int lines = 0;
  int32_t line = -1;
  for (int32_t c = f.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
    const Node& child = Nodes[static_cast<size_t>(c)];
    const nodeWork& w = Work[static_cast<size_t>(c)];
    if (w.Row != line) {
      total += height;
      height = 0;
      line = w.Row;
      ++lines;
    }
    height = std::max(height, marginOn(*this, child, 0) + w.Pref[kY] + marginOn(*this, child, 2));
  }
  total += height;
  if (lines >= 2) total += lineGap * static_cast<float>(lines - 1);
  Work[static_cast<size_t>(flow)].Pref[kY] = total + insets(*this, f, Axis::kY);
}

// ---- Grids ----

int32_t gridColumns(const Frame& f, const Node& grid) {
  const nodeFlex& x = f.FlexOf(grid);
  const double v = (static_cast<double>(grid.Rect.Width) - insets(f, grid, Axis::kX) + x.Gap) /
                   (static_cast<double>(x.GridMin) + x.Gap);
  if (!std::isfinite(v) || v < 1) return 1;
  return static_cast<int32_t>(std::min(v, 65535.0));
}

int32_t Span(uint8_t span) { return span == 0 ? 1 : span; }

int32_t Frame::placeGrid(int32_t grid, int32_t columns) {
  const Node& g = Nodes[static_cast<size_t>(grid)];
  bool spansRows = false;
  int32_t rowSum = 0;
  for (int32_t c = g.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
    const int32_t h = Span(RareOf(Nodes[static_cast<size_t>(c)]).RowSpan);
    spansRows |= h > 1;
    rowSum += h;
  }
  std::vector<uint8_t>& cells = scratch.cells;
  if (spansRows) cells.assign(static_cast<size_t>(rowSum) * static_cast<size_t>(columns), 0);
  const auto taken = [&](int32_t r, int32_t col) {
    const size_t at =
        static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(col);
    return at < cells.size() && cells[at] != 0;
  };
  const auto fits = [&](int32_t row, int32_t col, int32_t m, int32_t h) {
    for (int32_t r = row; r < row + h; ++r)
      for (int32_t x = col; x < col + m; ++x)
        if (taken(r, x)) return false;
    return true;
  };
  int32_t row = 0, col = 0, rows = 0;
  for (int32_t c = g.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
    const extraRare& x = RareOf(Nodes[static_cast<size_t>(c)]);
    const int32_t m = std::min(Span(x.ColSpan), columns), h = Span(x.RowSpan);
    if (col + m > columns) {
      col = 0;
      ++row;
    }
    if (spansRows) {
      while (!fits(row, col, m, h)) {
        if (++col + m > columns) {
          col = 0;
          ++row;
        }
      }
      for (int32_t r = row; r < row + h; ++r) {
        for (int32_t k = col; k < col + m; ++k) {
          const size_t at =
              static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(k);
          if (at < cells.size()) cells[at] = 1;
        }
      }
    }
    nodeWork& w = Work[static_cast<size_t>(c)];
    w.Col = static_cast<uint16_t>(std::min(col, 65535));
    w.Row = static_cast<uint16_t>(std::min(row, 65535));
    col += m;
    rows = std::max(rows, row + h);
  }
  return rows;
}

int32_t Frame::gridRows(int32_t grid) {
  const Node& g = Nodes[static_cast<size_t>(grid)];
  int32_t rows = 0, longest = 1;
  for (int32_t c = g.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
    const int32_t h = Span(RareOf(Nodes[static_cast<size_t>(c)]).RowSpan);
    rows = std::max(rows, Work[static_cast<size_t>(c)].Row + h);
    longest = std::max(longest, h);
  }
  std::vector<float>& heights = scratch.rows;
  heights.assign(static_cast<size_t>(rows), 0.0f);
  if (longest == 1) {
    // Every child in one row (the common grid): the general loop's pass for
    // s = 1 alone, without its span tests; the same sums in the same order,
    // so the rows come out to the bit.
    for (int32_t c = g.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
      const Node& child = Nodes[static_cast<size_t>(c)];
      const auto r0 = static_cast<size_t>(Work[static_cast<size_t>(c)].Row);
      const float need = marginOn(*this, child, 0) + Work[static_cast<size_t>(c)].Pref[kY] +
                         marginOn(*this, child, 2);
      const float offered = 0.0f * FlexOf(g).Gap + heights[r0];
      if (offered < need) heights[r0] += (need - offered) / 1.0f;
    }
  } else {
    for (int32_t s = 1; s <= longest; ++s) {
      for (int32_t c = g.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
        const Node& child = Nodes[static_cast<size_t>(c)];
        if (Span(RareOf(child).RowSpan) != s) continue;
        const int32_t r0 = Work[static_cast<size_t>(c)].Row;
        const float need = marginOn(*this, child, 0) + Work[static_cast<size_t>(c)].Pref[kY] +
                           marginOn(*this, child, 2);
        float offered = static_cast<float>(s - 1) * FlexOf(g).Gap;
        for (int32_t r = r0; r < r0 + s; ++r) offered += heights[static_cast<size_t>(r)];
        if (offered < need) {
          const float grow = (need - offered) / static_cast<float>(s);
          for (int32_t r = r0; r < r0 + s; ++r) heights[static_cast<size_t>(r)] += grow;
        }
      }
    }
  }
  std::vector<float>& at = scratch.rowAt;
  at.resize(static_cast<size_t>(rows));
  float top = 0;
  for (size_t r = 0; r < heights.size(); ++r) {
    at[r] = top;
    top += heights[r] + FlexOf(g).Gap;
  }
  return rows;
}

void Frame::measureGrid(int32_t grid, Axis axis) {
  const Node& g = Nodes[static_cast<size_t>(grid)];
  nodeWork& w = Work[static_cast<size_t>(grid)];
  if (axis == Axis::kX) {
    float column = FlexOf(g).GridMin;
    for (int32_t c = g.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
      const float span = static_cast<float>(Span(RareOf(Nodes[static_cast<size_t>(c)]).ColSpan));
      column = std::max(
          column, (Work[static_cast<size_t>(c)].Pref[kX] - (span - 1) * FlexOf(g).Gap) / span);
    }
    w.Pref[kX] = insets(*this, g, Axis::kX) + column;
    return;
  }
  const int32_t rows = gridRows(grid);
  const float bottom = rows > 0 ? scratch.rowAt[static_cast<size_t>(rows - 1)] +
                                      scratch.rows[static_cast<size_t>(rows - 1)]
                                : 0;
  Work[static_cast<size_t>(grid)].Pref[kY] = insets(*this, g, Axis::kY) + bottom;
}

void Frame::solveGrid(int32_t grid, Axis axis, float start, float available) {
  const Node& g = Nodes[static_cast<size_t>(grid)];
  if (axis == Axis::kX) {
    const int32_t columns = gridColumns(*this, g);
    placeGrid(grid, columns);
    const float cw =
        (available - FlexOf(g).Gap * static_cast<float>(columns - 1)) / static_cast<float>(columns);
    for (int32_t c = g.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
      Node& child = Nodes[static_cast<size_t>(c)];
      const base::Extra& x = ExtraOf(child);
      const extraRare& xr = RareOf(x);
      const auto m = static_cast<float>(std::min(Span(xr.ColSpan), columns));
      const float ml = xr.Margin[3], mr = xr.Margin[1];
      child.Rect.Width =
          clamp((m - 1) * FlexOf(g).Gap + m * cw - ml - mr, FlexOf(child).MinS[kX], x.MaxS[kX]);
      child.Rect.X =
          start + static_cast<float>(Work[static_cast<size_t>(c)].Col) * (cw + FlexOf(g).Gap) + ml;
    }
    return;
  }
  gridRows(grid);
  for (int32_t c = g.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
    Node& child = Nodes[static_cast<size_t>(c)];
    const base::Extra& x = ExtraOf(child);
    const extraRare& xr = RareOf(x);
    const auto r0 = static_cast<size_t>(Work[static_cast<size_t>(c)].Row);
    const size_t r1 = r0 + static_cast<size_t>(Span(xr.RowSpan)) - 1;
    const float mt = xr.Margin[0], mb = xr.Margin[2];
    child.Rect.Y = start + scratch.rowAt[r0] + mt;
    child.Rect.Height = clamp(scratch.rowAt[r1] + scratch.rows[r1] - scratch.rowAt[r0] - mt - mb,
                              FlexOf(child).MinS[kY], x.MaxS[kY]);
  }
}

// ---- Custom containers ----

float LayoutContext::Width(int k) const {
  return frame->Work[static_cast<size_t>(child(k))].Pref[kX];
}
float LayoutContext::Height(int k) const {
  return frame->Work[static_cast<size_t>(child(k))].Pref[kY];
}
void LayoutContext::SetWidth(int k, float w) {
  frame->Nodes[static_cast<size_t>(child(k))].Rect.Width = w;
}
void LayoutContext::SetHeight(int k, float h) {
  frame->Nodes[static_cast<size_t>(child(k))].Rect.Height = h;
}
void LayoutContext::SetX(int k, float x) { frame->Nodes[static_cast<size_t>(child(k))].Rect.X = x; }
void LayoutContext::SetY(int k, float y) { frame->Nodes[static_cast<size_t>(child(k))].Rect.Y = y; }
size_t LayoutContext::must(int k) const {
  NODRA_CHECK(k >= 0 && static_cast<size_t>(k) < children.size(),
              "ui: a Layout asked for child {} of a container with {} children", k,
              children.size());
  return static_cast<size_t>(k);
}
void LayoutContext::begin(base::Frame& f, int32_t node, Phase p) {
  frame = &f;
  phase = p;
  width = 0;
  children.clear();
  for (int32_t c = f.Nodes[static_cast<size_t>(node)].First; c != -1;
       c = f.Nodes[static_cast<size_t>(c)].Next) {
    children.push_back(c);
  }
}

namespace {
constexpr const char* kNoLayout = "ui: a CustomLayout container has no Layout";
}  // namespace

void Frame::measureCustom(int32_t i, Axis axis) {
  const Node& n = Nodes[static_cast<size_t>(i)];
  base::Layout* layout = RichOf(n).layout.get();
  NODRA_CHECK(layout != nullptr, "{}", kNoLayout);
  nodeWork& w = Work[static_cast<size_t>(i)];
  if (axis == Axis::kX) {
    layoutCtx.begin(*this, i, LayoutContext::kMeasureWidth);
    w.Pref[kX] = insets(*this, n, Axis::kX) + std::max(layout->MeasureWidth(layoutCtx), 0.0f);
    return;
  }
  layoutCtx.begin(*this, i, LayoutContext::kMeasureHeight);
  layoutCtx.width = std::max(n.Rect.Width - insets(*this, n, Axis::kX), 0.0f);
  Work[static_cast<size_t>(i)].Pref[kY] =
      insets(*this, n, Axis::kY) + std::max(layout->MeasureHeight(layoutCtx), 0.0f);
}

void Frame::solveCustom(int32_t i, Axis axis, float start, float available) {
  const Node& n = Nodes[static_cast<size_t>(i)];
  const std::shared_ptr<base::Layout> layout = RichOf(n).layout;
  NODRA_CHECK(layout != nullptr, "{}", kNoLayout);
  const auto k = static_cast<size_t>(ax(axis));
  LayoutContext& ctx = layoutCtx;
  ctx.begin(*this, i, axis == Axis::kX ? LayoutContext::kPlaceWidth : LayoutContext::kPlaceHeight);
  if (axis == Axis::kY) {
    ctx.beforeX.clear();
    for (const int32_t c : ctx.children)
      ctx.beforeX.push_back(Nodes[static_cast<size_t>(c)].Rect.X);
  }
  for (const int32_t c : ctx.children) {
    Node& child = Nodes[static_cast<size_t>(c)];
    extent(child.Rect, axis) = clamp(Work[static_cast<size_t>(c)].Pref[k], FlexOf(child).MinS[k],
                                     maxOn(c, axis, available));
    origin(child.Rect, axis) = start;
  }
  if (axis == Axis::kX) {
    ctx.width = available;
    layout->PlaceWidth(ctx, {start, 0, available, 0});
    return;
  }
  const float inner = std::max(n.Rect.Width - insets(*this, n, Axis::kX), 0.0f);
  ctx.width = inner;
  layout->PlaceHeight(ctx, {n.Rect.X + inset(*this, n, 3), start, inner, available});
  for (size_t at = 0; at < ctx.children.size(); ++at) {
    const int32_t c = ctx.children[at];
    const float moved = Nodes[static_cast<size_t>(c)].Rect.X - ctx.beforeX[at];
    if (moved == 0) continue;
    shiftSubtree(c, Axis::kX, moved);
    shiftedX = true;
  }
}

// ---- Sticky elements ----

void Frame::placeSticky(bool popups) {
  std::sort(scratch.sticky.begin(), scratch.sticky.end());
  for (const int32_t i : scratch.sticky) {
    Node& n = At(i);
    int32_t root = i;
    while (Nodes[static_cast<size_t>(root)].Parent >= 0)
      root = Nodes[static_cast<size_t>(root)].Parent;
    if ((root != 0) != popups || (n.OutOfFlow & kOutAbsolute)) continue;
    int32_t area = n.Parent;
    while (area >= 0 && !(Nodes[static_cast<size_t>(area)].Flags & kFlagScroll))
      area = Nodes[static_cast<size_t>(area)].Parent;
    if (area < 0) continue;
    const Node& a = Nodes[static_cast<size_t>(area)];
    float target = a.Rect.Y + border(*this, a);
    if (n.Parent != area) {
      const Node& p = Nodes[static_cast<size_t>(n.Parent)];
      target = std::min(target, p.Rect.Y + p.Rect.Height - inset(*this, p, 2) -
                                    marginOn(*this, n, 2) - n.Rect.Height);
    }
    const float move = snapScroll(target - n.Rect.Y);
    if (!(move > 0)) continue;
    n.Rect.Y += move;
    shiftSubtree(i, Axis::kY, move);
    scratch.stuck.push_back(i);
  }
}

// ---- Text wrapping ----

void Frame::wrapText(int32_t i) {
  if (wrapCursor >= Wraps.size()) Wraps.emplace_back();
  if (wrapCursor >= Ellipses.size()) Ellipses.emplace_back();
  WrapEntry& e = Wraps[wrapCursor];
  gfx::EllipsisCache& cut = Ellipses[wrapCursor];
  ++wrapCursor;
  Node& n = Nodes[static_cast<size_t>(i)];
  const float width = std::max(n.Rect.Width - insets(*this, n, Axis::kX), 1.0f);
  const bool mono = (n.Flags & kFlagMono) != 0;
  const bool italic = (TextOf(n).TextDecor & kDecorItalic) != 0;
  const gfx::MonoFace face = mono ? RareOf(n).Face : gfx::MonoFace::kDefault;
  const bool hit = e.filled && e.canvas == Surface && e.engine == wrapEngine &&
                   e.fonts == wrapFonts &&
                   e.Size == TextOf(n).FontSize && e.Weight == TextOf(n).Weight &&
                   e.mono == mono && e.italic == italic && e.Face == face && e.width == width &&
                   e.MaxLines == TextOf(n).MaxLines && e.Text == TextOf(n).Text;
  if (!hit) {
    e.Rows.clear();
    if (Surface != nullptr) {
      Surface->WrapRowsStyle(e.Rows, TextOf(n).Text, TextOf(n).MaxLines, &cut, width,
                             textStyleOf(*this, n));
      e.truncated = cut.truncated;
    } else if (!TextOf(n).Text.empty()) {
      // Without a canvas nothing can measure: the text stays one line.
      e.Rows.push_back({0, static_cast<int64_t>(TextOf(n).Text.size())});
      e.truncated = false;
    }
    e.Text.assign(TextOf(n).Text);
    e.Size = TextOf(n).FontSize;
    e.Weight = TextOf(n).Weight;
    e.mono = mono;
    e.italic = italic;
    e.Face = face;
    e.width = width;
    e.MaxLines = TextOf(n).MaxLines;
    e.canvas = Surface;
    e.engine = wrapEngine;
    e.fonts = wrapFonts;
    e.filled = true;
  }
  for (const gfx::TextRow& r : e.Rows) {
    if (isCut(r)) {
      Lines.push_back(cut.result);
    } else {
      Lines.push_back(TextOf(n).Text.substr(static_cast<size_t>(r.Start),
                                            static_cast<size_t>(r.End - r.Start)));
    }
  }
  if (e.truncated) TextAt(n).TextDecor |= kDecorCut;
}

// ---- Responsive containers ----

bool Page::settleContainers() {
  Frame* f = View.Frame.get();
  containerWidths.clear();
  const auto innerWidth = [&](int32_t node) {
    const Node& n = f->At(node);
    return std::max(n.Rect.Width - insets(*f, n, Axis::kX), 0.0f);
  };
  bool wrong = false;
  if (f != nullptr) {
    for (const containerWidth& c : containers)
      containerWidths.push_back({c.node, c.id, innerWidth(c.node)});
    for (const containerAnswer& a : answers) wrong |= a.yes != (a.minimum <= innerWidth(a.node));
  }
  containers.clear();
  answers.clear();
  return wrong;
}

}  // namespace nodra::base
