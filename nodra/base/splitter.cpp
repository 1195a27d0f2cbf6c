// Splitters: the bar between two panes of a row or a column. Declaring it,
// sizing the first pane during layout, reporting the limits after layout,
// the pointer drag and the painting of the bar, and its keys.
//
// The first pane's position is clamped into [lo, hi] with hi first and lo
// last, so that when both panes' minimums do not fit the space they divide
// the first pane's minimum wins and the position stays there (a stored
// position above hi is pulled back by the report, and keys or drags cannot
// push it further). Only a splitter lacking a pane, whose limits come from
// no space, keeps the lower bound alone.
#include <algorithm>
#include <cmath>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/layout.h"
#include "nodra/base/page.h"
#include "support/errors.h"

namespace nodra::base {

namespace {

constexpr float kDefaultBar = 8;  // bar extent when it has none
constexpr float kKeyStep = 16;    // arrow step without StepFraction
constexpr float kLeastHit = 8;    // least hit extent of the bar
constexpr std::string_view kDefaultLabel = "Resize panes";

// The first pane's limits for a space s that the two panes divide.
std::pair<float, float> splitBounds(const SplitDecl& d, float s) {
  // A maximum of 0 counts as none. With s = 400, minFirst 100, maxSecond 250, minSecond 80 and
  // maxFirst 300, lo rises from 100 to 150 because the second pane may not exceed 250, and hi
  // drops from 320 to 300.
  float lo = std::max(d.minFirst, 0.0f);
  if (d.maxSecond > 0) lo = std::max(lo, s - d.maxSecond);
  float hi = s - std::max(d.minSecond, 0.0f);
  if (d.maxFirst > 0) hi = std::min(hi, d.maxFirst);
  // Raising hi to lo keeps the range valid when the minimums do not fit: s = 150 with minimums 100
  // and 80 gives lo = 100 and hi = 70, returned as {100, 100}.
  return {lo, std::max(hi, lo)};
}

float clampInto(float p, float lo, float hi, bool bounded) {
  // Without bounds, hi equal to lo is a placeholder and not a limit, so applying it would pin the
  // position to the minimum.
  if (bounded || hi > lo) p = std::min(p, hi);
  return std::max(p, lo);
}

}  // namespace

// ---- The state ----

float SplitterState::limit(float p) const { return clampInto(p, lo, hi, bounded); }

// Rewrites a ratio in use from the position a key or drag just set. placeSplitRatios prefers Ratio
// over preferred, so a stale one would undo the move at the next layout. With no gaps, Span 408, a
// bar of 8 and Pos 100 give 0.25, which layout turns back into 100 of 400.
void SplitterState::keepRatio() {
  const float t = thickness > 0 ? thickness : kDefaultBar;
  if (Ratio > 0 && Span > t) Ratio = std::clamp(Pos / (Span - t), 0.0f, 1.0f);
}

// Tells the application's writes to Pos from the splitter's own: applied holds the value last
// stored here, so a difference means the application moved the bar, and its value becomes the
// preferred position. Until there is a preference, a Pos of 0 is not taken for one.
void SplitterState::adopt() {
  const bool differs = Pos != applied || std::isnan(Pos) || std::isnan(applied);
  if (differs && (hasPreferred || Pos > 0)) {
    preferred = applied = Pos;
    hasPreferred = true;
  }
}

gfx::EventResult SplitterState::Key(const gfx::KeyEvent& e) {
  // A state without an ID must not answer an event whose target is zero too.
  if (ID.IsZero() || ID != e.Target) return {};
  const float t = thickness > 0 ? thickness : kDefaultBar;
  // With StepFraction 0.1, Span 408 and a bar of 8, a step is 40; the max keeps the step positive
  // before a span is known.
  const float step = StepFraction > 0 ? StepFraction * std::max(Span - t, 1.0f) : kKeyStep;
  float target = 0;
  switch (e.Key) {
    case gfx::Key::kLeft:
    // Both arrow pairs work whichever way the splitter divides, so the state need not know its
    // axis.
    case gfx::Key::kUp:
      target = Pos - step;
      break;
    case gfx::Key::kRight:
    case gfx::Key::kDown:
      target = Pos + step;
      break;
    case gfx::Key::kHome:
      target = lo;
      break;
    case gfx::Key::kEnd:
      target = hi;
      break;
    default:
      return {};
  }
  // All three change together: applied so that adopt does not mistake this for an application
  // write, preferred so that a later layout aims for the new place. keepRatio reads Pos and
  // therefore comes after.
  Pos = preferred = applied = limit(target);
  keepRatio();
  gfx::EventResult r;
  r.Handled = true;
  r.Repaint = true;
  return r;
}

std::pair<gfx::EventResult, bool> Page::splitKey(const gfx::KeyEvent& event) {
  // Releases are passed over, so pressing and letting go of a key moves the bar once.
  if (event.Release) return {{}, false};
  for (SplitterState* s : splitters) {
    if (gfx::EventResult r = s->Key(event); r.Handled) return {r, true};
  }
  return {{}, false};
}

// ---- Declaring ----

Box Frame::Splitter(gfx::ID id, SplitterState* state) {
  NODRA_CHECK(state != nullptr,
              "ui: Splitter needs the application's SplitterState, for example "
              "Splitter(ctx, &split) with split kept across passes");
  // Read before Add, since afterwards the parent's last child would be the splitter itself. -1
  // means that no pane precedes it.
  const int32_t first = Parent >= 0 ? LastChild(Parent) : -1;
  const int32_t i = Add(Kind::kSplitter);
  Widgets& w = WidgetsOf(*this);
  Nodes[static_cast<size_t>(i)].ID = id;
  // The index of the entry that Next is about to hand out, so it must be taken first.
  TextAt(i).Aux = static_cast<int32_t>(w.splits.size());
  SplitDecl& d = w.splits.Next();
  d = SplitDecl{};
  d.state = state;
  d.First = first;
  d.node = i;
  // Runs while declaring, before layout and the report overwrite Pos and applied and hide what the
  // application wrote.
  state->adopt();
  state->ID = id;
  return Box(i);
}

Box Box::Mins(float first, float second) const {
  Node& n = node();
  if (n.Kind != Kind::kSplitter) return *this;
  Widgets& w = WidgetsOf(*f_);
  const auto aux = static_cast<size_t>(f_->TextOf(n).Aux);
  if (aux >= w.splits.size()) return *this;
  w.splits[aux].minFirst = std::max(first, 0.0f);
  w.splits[aux].minSecond = std::max(second, 0.0f);
  return *this;
}

// ---- Layout and report ----

namespace {

// Splitters divide along their parent's main axis: a column's Y, else X.
Axis splitAxis(const Frame& f, const Node& n) {
  if (n.Parent < 0) return Axis::kX;
  return f.Nodes[static_cast<size_t>(n.Parent)].Dir == Direction::kColumn ? Axis::kY : Axis::kX;
}
float along(const gfx::Rect& r, Axis a) { return a == Axis::kX ? r.X : r.Y; }
float lengthOn(const gfx::Rect& r, Axis a) { return a == Axis::kX ? r.Width : r.Height; }

}  // namespace

void Frame::placeSplitRatios(int32_t container, Axis axis, float extent) {
  if (!controls || controls->splits.empty()) return;
  const Node& c = Nodes[static_cast<size_t>(container)];
  int count = 0;
  bool any = false;
  for (int32_t k = c.First; k != -1; k = Nodes[static_cast<size_t>(k)].Next) {
    ++count;
    any = any || Nodes[static_cast<size_t>(k)].Kind == Kind::kSplitter;
  }
  if (!any) return;
  const int a = static_cast<int>(axis);
  const float available = extent - static_cast<float>(std::max(0, count - 1)) * FlexOf(c).Gap;
  for (int32_t k = c.First; k != -1; k = Nodes[static_cast<size_t>(k)].Next) {
    const Node& n = Nodes[static_cast<size_t>(k)];
    if (n.Kind != Kind::kSplitter) continue;
    const auto aux = static_cast<size_t>(TextOf(n).Aux);
    if (aux >= controls->splits.size()) continue;
    const SplitDecl& d = controls->splits[aux];
    if (d.First < 0 || d.state == nullptr) continue;
    SplitterState& s = *d.state;
    const float pref = WorkOf(k).Pref[static_cast<size_t>(a)];
    const float bar = pref > 0 ? pref : kDefaultBar;
    const float space = available - bar;
    const auto [lo, hi] = splitBounds(d, space);
    float target = 0;
    if (s.Ratio > 0) {
      target = s.Ratio * space;
    } else if (s.hasPreferred) {
      target = s.preferred;
    } else {
      // With neither a ratio nor a preference, the first pane keeps the size it was measured at.
      continue;
    }
    const float p = clampInto(target, lo, hi, true);
    nodeWork& first = WorkOf(d.First);
    first.Pref[static_cast<size_t>(a)] = first.Raw[static_cast<size_t>(a)] = p;
    // preferred stays untouched, so a pane squeezed from 300 to 200 by a small window returns to
    // 300 once there is room.
    s.Pos = s.applied = p;
    s.thickness = bar;
    s.lo = lo;
    s.hi = hi;
    s.bounded = true;
    s.Span = extent;
  }
}

// Derives the limits from the rectangles of the finished layout. Panes at 0 to 100 and 108 to 408
// give a span of 408, bar included, but a space of 400 for splitBounds. Callers must have checked
// that controls exists.
splitRange Frame::splitLimits(int32_t node) const {
  const Node& n = Nodes[static_cast<size_t>(node)];
  const SplitDecl& d = controls->splits[static_cast<size_t>(TextOf(n).Aux)];
  if (d.First < 0 || n.Next < 0) return {d.minFirst, d.minFirst, 0, false};
  const Axis a = splitAxis(*this, n);
  const gfx::Rect& first = Nodes[static_cast<size_t>(d.First)].Rect;
  const gfx::Rect& second = Nodes[static_cast<size_t>(n.Next)].Rect;
  const float span = along(second, a) + lengthOn(second, a) - along(first, a);
  const auto [lo, hi] = splitBounds(d, lengthOn(first, a) + lengthOn(second, a));
  return {lo, hi, span, true};
}

void Frame::reportSplitters() {
  if (!controls) return;
  for (const SplitDecl& d : controls->splits) {
    if (d.state == nullptr || d.node < 0) continue;
    SplitterState& s = *d.state;
    const Node& n = Nodes[static_cast<size_t>(d.node)];
    const splitRange r = splitLimits(d.node);
    s.lo = r.lo;
    s.hi = r.hi;
    s.Span = r.span;
    s.bounded = r.bounded;
    s.thickness = lengthOn(n.Rect, splitAxis(*this, n));
    const float p = s.limit(s.Pos);
    // The panes were already laid out with the old position, so a corrected one needs another
    // frame to show.
    if (p != s.Pos || std::isnan(s.Pos)) {
      s.Pos = p;
      if (Surface != nullptr) Surface->RequestFrame();
    }
    // Marks the clamped value as the splitter's own, or the next adopt would make it the
    // preference.
    s.applied = s.Pos;
  }
}

// ---- Pointer and painting ----

void Frame::PaintSplitter(Node& node) {
  gfx::Canvas* c = Surface;
  if (c == nullptr || !controls) return;
  const auto aux = static_cast<size_t>(TextOf(node).Aux);
  if (node.Kind != Kind::kSplitter || aux >= controls->splits.size()) return;
  const SplitDecl& d = controls->splits[aux];
  if (d.state == nullptr) return;
  SplitterState& s = *d.state;
  const Axis axis = splitAxis(*this, node);
  const bool horizontal = axis == Axis::kX;
  const bool enabled = !Disabled(node);

  const auto [event, has] = c->PointerOn(node.ID);
  if (has && enabled) {
    const float at = horizontal ? event.X : event.Y;
    using gfx::PointerEventKind;
    if (event.Kind == PointerEventKind::kDown && static_cast<uint8_t>(event.Button) < 2) {
      s.dragging = true;
      s.startPointer = at;
      // A drag is measured from where it began: pressed at 205 with Pos 200, a pointer at 245
      // gives 240, so the bar does not jump to the pointer. After overshooting a limit, the
      // pointer has to come back before the bar moves again.
      s.startPos = s.Pos;
      c->Consume();
    } else if (event.Kind == PointerEventKind::kMove && s.dragging) {
      // The limits and Span are refreshed first because limit and keepRatio below read them.
      const splitRange r = splitLimits(d.node);
      s.lo = r.lo;
      s.hi = r.hi;
      s.Span = r.span;
      s.bounded = r.bounded;
      s.Pos = s.preferred = s.applied = s.limit(at + s.startPos - s.startPointer);
      s.keepRatio();
      c->Consume();
    } else if (event.Kind == PointerEventKind::kUp && s.dragging) {
      s.dragging = false;
      c->Consume();
    }
  }

  gfx::Color colour = Palette.Border;
  float g = 1;
  if (enabled && c->Pressed() == node.ID) {
    colour = Palette.Primary;
    g = 3;
  } else if (enabled && c->Hovered() == node.ID) {
    colour = Palette.Ring;
    g = 3;
  }
  if (!enabled) colour.Alpha *= 0.5f;
  const gfx::Rect& r = node.Rect;
  // The line is centred in the node's rectangle, so it thickens evenly on both sides: at X 100 and
  // width 8, a 3 wide line starts at 102.5.
  const gfx::Rect bar = horizontal ? gfx::Rect{r.X + (r.Width - g) * 0.5f, r.Y, g, r.Height}
                                   : gfx::Rect{r.X, r.Y + (r.Height - g) * 0.5f, r.Width, g};
  // Painted before the bar, so that only its outer edge shows around it.
  if (enabled && c->FocusVisible() == node.ID && !node.ID.IsZero()) {
    gfx::Color ring = Palette.Ring;
    ring.Alpha *= 0.5f;
    c->Rounded({bar.X - 1, bar.Y - 1, bar.Width + 2, bar.Height + 2}, 2, ring);
  }
  if (g > 1) {
    c->Rounded(bar, 1, colour);
  } else {
    c->Fill(bar, colour);
  }

  // The hit region: at least the least hit extent thick, centred on the bar.
  const float least = std::max(d.thickness, kLeastHit);
  // Only the region that takes the pointer grows, over the edges of the panes: a bar 2 wide at X
  // 100 gets a region 8 wide from 97.
  gfx::Rect hit = r;
  if (horizontal && hit.Width < least) {
    hit.X -= (least - hit.Width) * 0.5f;
    hit.Width = least;
  } else if (!horizontal && hit.Height < least) {
    hit.Y -= (least - hit.Height) * 0.5f;
    hit.Height = least;
  }
  gfx::HitOptions& o = hitScratch;
  HitOptionsOf(node, o);
  // Role and cursor are replaced only while they hold the general values, so a more specific
  // choice on the node is kept.
  if (o.Role == gfx::Role::kRegion) o.Role = gfx::Role::kSlider;
  if (o.Cursor == gfx::PointerCursor::kArrow) {
    o.Cursor =
        horizontal ? gfx::PointerCursor::kResizeLeftRight : gfx::PointerCursor::kResizeUpDown;
  }
  // Comes after the cursor choice, so a disabled splitter does not show the resize cursor.
  if (!enabled) {
    o.Disabled = true;
    o.Cursor = gfx::PointerCursor::kArrow;
  }
  const std::string_view label = TextOf(node).Label;
  c->HitWithOptions(node.ID, hit, label.empty() ? kDefaultLabel : label, o);
}

}  // namespace nodra::base
