// Scroll areas: the scroll store, the declaration, the bookkeeping after
// layout, wheel and touch scrolling with chaining between nested areas and
// the relaxation of overscroll; the scrollbar geometry and the dragging and
// paging of bars.
#include "nodra/base/scroll.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nodra/base/box.h"
#include "nodra/base/layout.h"
#include "support/errors.h"

namespace nodra::base {

namespace {

// Times here are in nanoseconds, as relax shows when it divides dt by 1e9 to get seconds.
constexpr int64_t kMs = 1'000'000;
constexpr float kMinStep = 24;            // least coarse wheel step
constexpr int64_t kFrameStep = 16 * kMs;  // relaxation step without a previous one
constexpr int64_t kMaxStep = 50 * kMs;    // longest relaxation step
constexpr int64_t kFirstRepeat = 400 * kMs, kRepeat = 100 * kMs;  // track paging

// Clamps to 0 first and to hi last, so hi wins if it is ever below 0.
float clampTo(float v, float hi) { return std::min(std::max(v, 0.0f), hi); }

bool shiftHeld(const gfx::ScrollEvent& e) {
  return (static_cast<uint8_t>(e.Modifiers) & static_cast<uint8_t>(gfx::Modifiers::kShift)) != 0;
}

// Left and top edges inside, right and bottom outside.
bool holds(gfx::Rect r, float x, float y) {
  return x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height;
}

}  // namespace

// ---- The store ----

scrollSlot& scrollStore::get(gfx::ID id) {
  // The map owns each slot through a pointer, so a slot's address stays the same when the map
  // grows. ScrollArea depends on that when it keeps a pointer to the state in the node's extra.
  if (auto it = slots.find(id); it != slots.end()) return *it->second;
  std::unique_ptr<scrollSlot> slot;
  if (!free.empty()) {
    // A slot from the free list needs no clearing, because sweep reset it before parking it there.
    slot = std::move(free.back());
    free.pop_back();
  } else {
    slot = std::make_unique<scrollSlot>();
  }
  // The reference is taken before the move below, which leaves the local pointer null.
  scrollSlot& s = *slot;
  slots.emplace(id, std::move(slot));
  return s;
}

// Retires the slots whose area was not declared in the current epoch. ScrollArea stamps `seen`, so
// an area left out for one epoch loses its offset and starts from a fresh state when it comes back
// under the same ID.
void scrollStore::sweep() {
  for (auto it = slots.begin(); it != slots.end();) {
    if (it->second->seen == epoch) {
      ++it;
      continue;
    }
    *it->second = scrollSlot{};
    free.push_back(std::move(it->second));
    // erase answers the next element, which is why the loop header has no increment of its own.
    it = slots.erase(it);
  }
}

// ---- Declaring ----

Box Frame::ScrollArea(gfx::ID id) {
  // The ID is the key of the stored state. Areas without one would share a single slot and with it
  // one offset.
  NODRA_CHECK(!id.IsZero(),
              "ui: ScrollArea needs an identity, for example f.ScrollArea(listID) with listID = "
              "tree.ID(page, \"list\")");
  scrollSlot& slot = Scrolls.get(id);
  slot.seen = Scrolls.epoch;
  ScrollState& s = slot.state;
  s.ID = id;
  // What each declaration sets anew is cleared here, while the offset, the pull and a drag in
  // progress stay in the slot from one pass to the next.
  s.follow = s.sideways = s.bars = false;
  s.barSize = s.minContentWidth = 0;
  s.verticalID = s.horizontalID = {};
  s.verticalLabel.clear();
  s.horizontalLabel.clear();
  s.verticalValue.clear();
  s.horizontalValue.clear();
  const base::Box b = Scroll(s.Offset);
  const int32_t i = b.GetI();
  Nodes[static_cast<size_t>(i)].ID = id;
  Extra(i).scrollState = &s;
  // The list is in declaration order, so a nested area comes after the one around it. wheelArea
  // walks it backwards to meet the innermost area first.
  Scrolls.areas.push_back(i);
  return b;
}

// Leaves a box without a scroll state unchanged. The painter of the bars is installed on first use
// and kept from then on.
Box Box::AlwaysScrollbars() const {
  Check();
  ScrollState* s = f_->ExtraOf(node()).scrollState;
  if (s == nullptr) return *this;
  s->bars = s->barsAlways = true;
  if (!f_->paintBarsFn) {
    f_->paintBarsFn = [](Frame& f, Node& n, ScrollState* state) { f.paintScrollbars(n, state); };
  }
  return *this;
}

// ---- After layout ----

void Frame::reportScrolls() {
  // Brings each state into line with the finished layout. The new Content and Viewport are stored
  // before the offset is pinned or clamped, so content that has shrunk cannot leave the offset
  // past its end.
  for (const int32_t i : Scrolls.areas) {
    const Node& n = Nodes[static_cast<size_t>(i)];
    ScrollState* s = ExtraOf(n).scrollState;
    if (s == nullptr) continue;
    s->Content = WorkOf(i).Content;
    s->Viewport = std::max(n.Rect.Height - insetsOn(*this, n, Axis::kY), 0.0f);
    if (s->pinned()) {
      s->Offset = s->Max();
      s->toEnd = false;
    } else {
      s->Offset = clampTo(s->Offset, s->Max());
    }
    s->relax(Surface);
    // A pull that relax has not yet brought to 0 needs more frames, so the store is marked busy.
    if (s->pull != 0) Scrolls.busy = true;
    s->ViewportWidth = std::max(n.Rect.Width - insetsOn(*this, n, Axis::kX), 0.0f);
    // An area that does not scroll sideways gets a content width equal to its viewport and an
    // offset of 0, which also drops a horizontal offset left from when it did.
    if (!s->sideways) {
      s->ContentWidth = s->ViewportWidth;
      s->OffsetX = 0;
    }
    s->OffsetX = clampTo(s->OffsetX, s->MaxX());
  }
}

// Lets the overscroll decay by the time passed, at a rate of 14 per second. A step of 16 ms keeps
// about 80% of the pull, so 100 becomes about 80 and falls under the 0.5 cutoff after some 24 such
// steps.
void ScrollState::relax(gfx::Canvas* canvas) {
  if (pull == 0) return;
  // Without a clock nothing could drive the decay, so a released pull is dropped at once.
  if (canvas == nullptr || !canvas->HasClock()) {
    if (!touching) pull = 0;
    return;
  }
  const int64_t now = canvas->Now();
  // While the finger holds the area the pull stays and only the time moves on, so the decay later
  // starts from the last held frame and not from the start of the gesture.
  if (touching) {
    pullAt = now;
    return;
  }
  // The cap keeps a late frame from swallowing the whole animation in one step. With no earlier
  // time, or one not before now, a normal frame's length is assumed.
  const int64_t dt = pullAt && *pullAt < now ? std::min(now - *pullAt, kMaxStep) : kFrameStep;
  pullAt = now;
  pull *= static_cast<float>(std::exp(-14.0 * static_cast<double>(dt) / 1e9));
  if (std::fabs(pull) <= 0.5f) {
    pull = 0;
    pullAt.reset();
  } else {
    canvas->RequestFrame();
  }
}

// ---- Wheel and touch ----

float wheelStep(float step) {
  // Raises small steps to 24 and keeps their sign: 10 becomes 24, -5 becomes -24, while 0 and 40
  // stay as they are.
  if (step == 0 || std::fabs(step) >= kMinStep) return step;
  return step > 0 ? kMinStep : -kMinStep;
}

// Answers the horizontal and vertical step of an event for this area. Shift turns a purely
// vertical wheel sideways, but only in an area that scrolls sideways: a coarse DeltaY of 10 then
// gives {24, 0}.
std::pair<float, float> ScrollState::wheelSteps(const gfx::ScrollEvent& e) const {
  const bool turn = sideways && e.DeltaX == 0 && shiftHeld(e);
  if (e.Pages != 0) {
    if (turn) return {e.StepYIn(1, ViewportWidth), 0};
    return {e.StepXIn(1, ViewportWidth), e.StepYIn(1, Viewport)};
  }
  float dx = e.DeltaX, dy = e.DeltaY;
  if (turn) {
    dx = dy;
    dy = 0;
  }
  // Precise deltas keep their size, since the minimum step would make fine movement jerky.
  if (!e.Precise) {
    dx = wheelStep(dx);
    dy = wheelStep(dy);
  }
  return {dx, dy};
}

gfx::EventResult ScrollState::Wheel(const gfx::ScrollEvent& e) {
  if (e.Phase != gfx::ScrollPhase::kNone) return touchScroll(e);
  // A wheel step drops any overscroll at once; the content jumps back, so
  // that too asks for a repaint.
  const bool pulled = pull != 0;
  pull = 0;
  touching = false;
  const auto [dx, dy] = wheelSteps(e);
  const float y = Offset, x = OffsetX;
  Offset = clampTo(Offset + dy, Max());
  OffsetX = clampTo(OffsetX + dx, MaxX());
  toEnd = false;
  settle();
  gfx::EventResult r;
  // The event counts as handled even when nothing moved; wheelArea decides beforehand whether an
  // area can use a wheel step.
  r.Handled = true;
  r.Repaint = pulled || Offset != y || OffsetX != x;
  return r;
}

// Touch phases: 1 a pan in progress (kBegan), 2 momentum after the finger
// lifted (kChanged), 3 the end of the gesture (kEnded).
gfx::EventResult ScrollState::touchScroll(const gfx::ScrollEvent& e) {
  gfx::EventResult r;
  r.Handled = true;
  const bool momentum = e.Phase == gfx::ScrollPhase::kChanged;
  if (momentum) {
    touching = false;
    if (pull != 0) return r;  // momentum does not act on a pulled area
  } else if (e.Phase == gfx::ScrollPhase::kEnded) {
    touching = false;
    // The repaint leads to the frames in which relax brings the released pull back to 0.
    r.Repaint = pull != 0;
    return r;
  } else {
    touching = true;
  }
  auto [dx, dy] = wheelSteps(e);
  (void)dx;  // touch moves only vertically
  toEnd = false;
  const float y = Offset, before = pull;
  if (pull != 0) {
    // Movement works on the pull before it reaches the offset. With a pull of 30, a step of -10
    // leaves 20 and the offset alone; a step of -50 passes zero, so the pull ends and the
    // remaining -20 scrolls the content.
    float p = pull + dy;
    dy = 0;
    if (p == 0 || (p > 0) != (pull > 0)) {
      dy = p;
      p = 0;
    }
    pull = p;
  }
  if (dy != 0) {
    // The part of the step beyond the limit becomes the pull. At offset 290 of 300, a step of 30
    // scrolls to 300 and leaves a pull of 20.
    const float moved = clampTo(Offset + dy, Max());
    const float rest = Offset + dy - moved;
    Offset = moved;
    if (rest != 0 && Max() > 0) {
      // Momentum may pull by a quarter of the viewport at most, a finger by three viewports.
      const float m = (momentum ? 0.25f : 3.0f) * Viewport;
      pull = std::clamp(rest, -m, m);
      // Forgets the time of an earlier pull, so relax begins this one with a normal frame step.
      if (momentum) pullAt.reset();
    }
  }
  settle();
  r.Repaint = Offset != y || pull != before;
  return r;
}

// ---- Which area takes the wheel ----

int32_t Frame::wheelPanel(float x, float y) const {
  // Searches from the last float back, so a later panel wins where two overlap. Floats without one
  // of these flags are passed over, and -1 means that no panel holds the point.
  constexpr uint32_t kPanels = kFlagDialog | kFlagAlertDialog | kFlagPopover | kFlagDrawer;
  for (auto it = Floats.rbegin(); it != Floats.rend(); ++it) {
    const Node& n = Nodes[static_cast<size_t>(*it)];
    if ((n.Flags & kPanels) == 0) continue;
    // A drawer is hit over its whole rectangle until drawers keep their
    // own viewport.
    if (holds(n.Rect, x, y)) return *it;
  }
  return -1;
}

// Finds the area that takes the event; a root of 0 or more limits the search to that node's tree.
// The second value is true when the area found has scrollManual set, in which case nothing is
// scrolled here.
std::pair<gfx::EventResult, bool> Frame::wheelArea(int32_t root, const gfx::ScrollEvent& e) {
  const auto& areas = Scrolls.areas;
  const auto state = [&](int32_t i) { return ExtraOf(Nodes[static_cast<size_t>(i)]).scrollState; };
  if (e.Phase == gfx::ScrollPhase::kEnded) {
    gfx::EventResult last;
    // The end of a gesture goes to every area still touched or pulled, wherever the pointer is
    // now. Otherwise an area the finger has left would stay `touching` and its pull would never
    // relax.
    for (const int32_t i : areas) {
      ScrollState* s = state(i);
      if (s == nullptr || !(s->touching || s->pull != 0)) continue;
      if (gfx::EventResult r = s->Wheel(e); r.Repaint) last = r;
    }
    return {last, false};
  }
  const gfx::ID trap = Surface != nullptr ? Surface->TrappedFocusScope() : gfx::ID{};
  // Whether area i lies under the point, inside every clipping ancestor and
  // in root's tree.
  const auto under = [&](int32_t i) {
    // Climbs to the top of the tree, since content scrolled out of a clipping ancestor still has a
    // rectangle there but must not take the wheel. `at` ends as the topmost node, which is
    // compared with root.
    const Node* n = &Nodes[static_cast<size_t>(i)];
    if (!holds(n->Rect, e.X, e.Y)) return false;
    int32_t at = i;
    while (n->Parent >= 0) {
      at = n->Parent;
      n = &Nodes[static_cast<size_t>(at)];
      if ((n->Flags & kFlagClip) && !holds(n->Rect, e.X, e.Y)) return false;
    }
    return root < 0 || at == root;
  };
  const auto eligible = [&](int32_t i, ScrollState*& s) {
    if (root >= 0 && i < root) return false;
    s = state(i);
    if (s == nullptr) return false;
    // While focus is trapped, as in a modal scope, areas of other scopes do not scroll.
    if (!trap.IsZero() && s->scope != trap) return false;
    return under(i);
  };
  const bool touch = e.Phase != gfx::ScrollPhase::kNone;
  for (auto it = areas.rbegin(); it != areas.rend(); ++it) {
    ScrollState* s = nullptr;
    if (!eligible(*it, s)) continue;
    if (RareOf(Nodes[static_cast<size_t>(*it)]).scrollManual) return {{}, true};
    const auto [dx, dy] = s->wheelSteps(e);
    // Chaining happens here: an area already at its limit in the direction of the step is passed
    // over and the next one outwards is tried. The 0.01 slack keeps a rounding remainder, such as
    // 299.995 of 300, from holding the wheel. A pulled area keeps a touch until its pull is worked
    // off.
    const bool moves = (dy > 0 && s->Offset < s->Max() - 0.01f) || (dy < 0 && s->Offset > 0.01f) ||
                       (dx > 0 && s->OffsetX < s->MaxX() - 0.01f) ||
                       (dx < 0 && s->OffsetX > 0.01f) || (touch && s->pull != 0);
    if (moves) return {s->Wheel(e), false};
  }
  if (touch) {
    // A pan at the limit becomes overscroll of the innermost area that can
    // scroll at all.
    for (auto it = areas.rbegin(); it != areas.rend(); ++it) {
      ScrollState* s = nullptr;
      if (!eligible(*it, s)) continue;
      if (RareOf(Nodes[static_cast<size_t>(*it)]).scrollManual) continue;
      if (s->Max() > 0) return {s->Wheel(e), false};
    }
  }
  return {{}, false};
}

// ---- Scrollbar geometry ----

namespace {

float scrollAreaFinite(float v) { return std::isfinite(v) ? v : 0; }
// NaN, infinite and negative values all become 0.
float scrollAreaFiniteNonNegative(float v) { return std::isfinite(v) && v > 0 ? v : 0; }
float scrollAreaMax(float a, float b) { return a > b ? a : b; }
float scrollAreaMin(float a, float b) { return a < b ? a : b; }
float scrollAreaClamp(float v, float lo, float hi) {
  return scrollAreaMin(scrollAreaMax(v, lo), hi);
}

gfx::Rect scrollAreaNormalizeRect(gfx::Rect r) {
  return {scrollAreaFinite(r.X), scrollAreaFinite(r.Y), scrollAreaFiniteNonNegative(r.Width),
          scrollAreaFiniteNonNegative(r.Height)};
}

// The area less the bars the content needs: each bar may make the other
// needed, so the needs are settled in at most three rounds.
gfx::Rect scrollAreaReservedViewport(gfx::Rect area, float contentWidth, float contentHeight,
                                     float bar) {
  // With an area of 100 by 100, content of 95 by 200 and a bar of 10, only the vertical bar is
  // needed at first. It leaves a width of 90, less than 95, so the horizontal one is needed too
  // and the viewport becomes 90 by 90.
  bool horizontal = area.Width < contentWidth, vertical = area.Height < contentHeight;
  for (int round = 0; round < 3; ++round) {
    const float w = vertical ? scrollAreaMax(area.Width - bar, 0) : area.Width;
    const float h = horizontal ? scrollAreaMax(area.Height - bar, 0) : area.Height;
    const bool h2 = w < contentWidth, v2 = h < contentHeight;
    if (h2 == horizontal && v2 == vertical) break;
    horizontal = h2;
    vertical = v2;
  }
  gfx::Rect v = area;
  if (vertical) v.Width = scrollAreaMax(v.Width - bar, 0);
  if (horizontal) v.Height = scrollAreaMax(v.Height - bar, 0);
  return v;
}

// The thumb of a track, inset by 1 on every side: at least min(18, L) long
// and at most L, the track's usable length.
gfx::Rect scrollAreaThumb(gfx::Rect track, bool vertical, float view, float content, float offset,
                          float maxOffset) {
  const float length = vertical ? track.Height : track.Width;
  const float thickness = vertical ? track.Width : track.Height;
  const float usable = scrollAreaMax(length - 2, 0);
  const float across = scrollAreaMax(thickness - 2, 0);
  if (usable <= 0 || content <= 0) return {};
  // The thumb is to its track as the view is to the content. With 100 usable, a view of 100 and
  // content of 400 it is 25 long; at offset 150 of 300 it starts 37.5 into the remaining 75.
  // Content of 2000 would give 5, which is raised to 18.
  float proportional = view * usable / content;
  if (!std::isfinite(proportional)) proportional = 0;
  const float thumb = scrollAreaMin(scrollAreaMax(proportional, scrollAreaMin(18, usable)), usable);
  const float start = maxOffset > 0 ? (usable - thumb) * offset / maxOffset : 0;
  if (vertical) return {track.X + 1, track.Y + 1 + start, across, thumb};
  return {track.X + 1 + start, track.Y + 1, thumb, across};
}

}  // namespace

// Computes the whole geometry from sizes and offsets without touching any state. With `reserve`
// the bars take their room from the viewport; without it the viewport is the full area and the
// bars lie over the content.
ScrollAreaGeometry LayoutScrollArea(bool reserve, gfx::Rect area, float contentWidth,
                                    float contentHeight, float offsetX, float offsetY,
                                    float barSize, float leadingWidth) {
  ScrollAreaGeometry g;
  g.Area = scrollAreaNormalizeRect(area);
  const float s = scrollAreaFiniteNonNegative(barSize);
  float cw = scrollAreaFiniteNonNegative(contentWidth);
  float ch = scrollAreaFiniteNonNegative(contentHeight);
  g.Viewport = reserve ? scrollAreaReservedViewport(g.Area, cw, ch, s) : g.Area;
  const gfx::Rect& v = g.Viewport;
  // Content is at least as large as the viewport, so the largest offsets cannot be negative.
  cw = scrollAreaMax(cw, v.Width);
  ch = scrollAreaMax(ch, v.Height);
  float lead = scrollAreaFiniteNonNegative(leadingWidth);
  // The leading width counts only when it is narrower than the viewport and the content overflows
  // sideways; the horizontal track then starts after it.
  if (!(lead > 0 && lead < v.Width && v.Width < cw)) lead = 0;
  g.MaxOffsetX = scrollAreaMax(cw - v.Width, 0);
  g.MaxOffsetY = scrollAreaMax(ch - v.Height, 0);
  g.OffsetX = scrollAreaClamp(scrollAreaFinite(offsetX), 0, g.MaxOffsetX);
  g.OffsetY = scrollAreaClamp(scrollAreaFinite(offsetY), 0, g.MaxOffsetY);
  g.Content = {v.X - g.OffsetX, v.Y - g.OffsetY, cw, ch};
  const bool horizontal = g.MaxOffsetX > 0 && v.Height > 0;
  const bool vertical = g.MaxOffsetY > 0 && v.Width > 0;
  const gfx::Rect& a = g.Area;
  const float right = a.X + a.Width, bottom = a.Y + a.Height;
  float trackHeight = a.Height, trackWidth = a.Width;
  if (horizontal && vertical) {
    // With both bars shown, each track gives up the square where they would cross: an area of 200
    // by 100 with bars of 10 has tracks 190 and 90 long.
    g.Corner = {right - s, bottom - s, s, s};
    trackHeight = scrollAreaMax(a.Height - s, 0);
    trackWidth = scrollAreaMax(a.Width - s, 0);
  }
  if (vertical) {
    g.VerticalTrack = {right - s, a.Y, s, trackHeight};
    g.VerticalThumb = scrollAreaThumb(g.VerticalTrack, true, v.Height, ch, g.OffsetY, g.MaxOffsetY);
  }
  if (horizontal) {
    g.HorizontalTrack = {a.X + lead, bottom - s, scrollAreaMax(trackWidth - lead, 0), s};
    // The lead is taken from view and content alike, so their difference is still MaxOffsetX.
    g.HorizontalThumb = scrollAreaThumb(g.HorizontalTrack, false, v.Width - lead, cw - lead,
                                        g.OffsetX, g.MaxOffsetX);
  }
  return g;
}

// ---- Dragging and paging ----

namespace {

// The thumb's start and length along its bar.
std::pair<float, float> thumbOn(const ScrollAreaGeometry& g, bool vertical) {
  const gfx::Rect& t = vertical ? g.VerticalThumb : g.HorizontalThumb;
  return vertical ? std::pair{t.Y, t.Height} : std::pair{t.X, t.Width};
}

// Moves the offset so that the thumb starts at `at`.
void thumbTo(ScrollState& s, bool vertical, const ScrollAreaGeometry& g, float at) {
  if (vertical) {
    s.ScrollTo(g.VerticalOffsetForThumb(at));
  } else {
    s.ScrollToX(g.HorizontalOffsetForThumb(at));
  }
}

// The steps of DragScrollbar: paging while a track is paged, else a press,
// move or release of this bar's pointer event.
void dragScrollbar(gfx::Canvas* c, ScrollState& s, gfx::ID bar, bool vertical,
                   const ScrollAreaGeometry& g) {
  const auto [event, has] = c->PointerOn(bar);
  // Without an event in this frame the last known position stands in, so a track held by a still
  // pointer goes on paging.
  const float pos = has ? (vertical ? event.Y : event.X) : s.trackSeen;
  const auto [start, length] = thumbOn(g, vertical);
  using gfx::PointerEventKind;
  if (s.track != 0) {
    // Both bars share one state, so the bar that is not being paged must leave it alone.
    if (s.trackBar != bar) return;
    if (has && event.Kind == PointerEventKind::kUp) {
      s.endTrack();
    } else if (c->Pressed() != bar) {
      s.endTrack();
      return;
    } else {
      s.trackSeen = pos;
      s.pageToward(c, vertical, pos, g);
    }
    if (has) c->Consume();
    return;
  }
  if (!has) return;
  switch (event.Kind) {
    case PointerEventKind::kDown:
      if (static_cast<uint8_t>(event.Button) >= 2) return;
      if (pos >= start && pos <= start + length) {
        // The distance from the thumb's start to the pointer is kept for the whole drag. Pressed
        // at 46 on a thumb starting at 40, it is 6, and a move to 60 puts the thumb at 54 instead
        // of jumping to the pointer.
        s.grab = pos - start;
        s.dragging = true;
        thumbTo(s, vertical, g, start);
      } else {
        s.track = pos < start ? -1 : 1;
        s.trackBar = bar;
        s.trackSeen = pos;
        // With no time of a last page, pageToward takes the first page at once.
        s.trackAt.reset();
        s.trackPages = 0;
        s.pageToward(c, vertical, pos, g);
      }
      break;
    case PointerEventKind::kMove:
      if (!s.dragging) return;
      thumbTo(s, vertical, g, pos - s.grab);
      break;
    case PointerEventKind::kUp:
      if (!s.dragging) return;
      s.dragging = false;
      break;
    default:
      return;
  }
  c->Consume();
}

}  // namespace

void Frame::DragScrollbar(ScrollState* state, gfx::ID bar, bool vertical,
                          const ScrollAreaGeometry& g) {
  gfx::Canvas* c = Surface;
  if (c == nullptr || state == nullptr) return;
  dragScrollbar(c, *state, bar, vertical, g);
  // Paging continues without new pointer events, so it keeps the store busy as a pull does.
  if (state->track != 0) Scrolls.busy = true;
}

void ScrollState::pageToward(gfx::Canvas* canvas, bool vertical, float pos,
                             const ScrollAreaGeometry& g) {
  const auto [start, length] = thumbOn(g, vertical);
  if (pos >= start && pos <= start + length) return;  // arrived
  const int8_t direction = pos < start ? -1 : 1;
  // The offset that brings the thumb's near edge to the pointer.
  const float at = direction < 0 ? pos : pos - length;
  const float goal = vertical ? g.VerticalOffsetForThumb(at) : g.HorizontalOffsetForThumb(at);
  // A pointer that has crossed to the other side of the thumb starts a new run, whose first page
  // comes without delay.
  if (direction != track) {
    track = direction;
    trackAt.reset();
    trackPages = 0;
  }
  const float current = vertical ? Offset : OffsetX;
  if (direction > 0 ? current >= goal : current <= goal) return;
  const int64_t now = canvas != nullptr ? canvas->Now() : 0;
  // After the first page the next is due 400 ms later, then one every 100 ms. A call that comes
  // early only asks for a frame at the time left, for example in 250 ms when 150 have passed.
  if (trackAt) {
    const int64_t due = *trackAt + (trackPages <= 1 ? kFirstRepeat : kRepeat);
    if (now < due) {
      if (canvas != nullptr) canvas->RequestFrameIn(due - now);
      return;
    }
  }
  float view = vertical ? Viewport : ViewportWidth;
  // A view that is zero, negative or NaN would never reach the goal, so at least 1 is moved.
  if (!(view > 0)) view = 1;
  float next = current + static_cast<float>(direction) * view;
  // The last page is cut short at the goal: with a view of 100 and a goal of 250 the offset goes
  // 100, 200, 250.
  next = direction > 0 ? std::min(next, goal) : std::max(next, goal);
  next = std::max(next, 0.0f);
  if (vertical) {
    Offset = next;
    toEnd = false;
    settle();
  } else {
    OffsetX = next;
  }
  ++trackPages;
  trackAt = now;
  // At the goal no further frame is asked for. The count was raised just above, so 1 here means
  // that the longer first wait comes next.
  if (next != goal && canvas != nullptr) {
    canvas->RequestFrameIn(trackPages == 1 ? kFirstRepeat : kRepeat);
  }
}

}  // namespace nodra::base
