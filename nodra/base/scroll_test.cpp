// Scroll areas: wheel steps, chaining between nested areas, the modal trap,
// following the end, touch overscroll and its relaxation, the scrollbar
// geometry, and dragging and paging along a bar, driven through a headless
// window on the manual clock.
#include "nodra/base/scroll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "nodra/base/scroll_testing.h"

namespace nodra::base {
namespace {

using gfx::Modifiers;
using gfx::PointerEventKind;
using gfx::ScrollPhase;

using app::kMs;

// A column of n rows, each 100 high, filling the current parent's width.
void Rows(Ctx& ctx, int n) {
  for (int i = 0; i < n; ++i) Column(ctx).Height(100).FillWidth();
}

struct Wheel {
  float dy = 0, dx = 0;
  bool precise = false;
  Modifiers mods = Modifiers::kNone;
  float pages = 0;
  ScrollPhase phase = ScrollPhase::kNone;
};

class ScrollTest : public PaneWindowTest {
 protected:
  // The scroll state of the area declared at node index i in the last pass.
  ScrollState& State(int32_t i) { return *F().ExtraOf(F().At(i)).scrollState; }
  gfx::Rect RectOf(int32_t i) { return F().At(i).Rect; }
  void Send(float x, float y, const Wheel& w) {
    platform::ScrollEvent e;
    e.X = x;
    e.Y = y;
    e.DeltaX = w.dx;
    e.DeltaY = w.dy;
    e.Precise = w.precise;
    e.Modifiers = w.mods;
    e.Pages = w.pages;
    e.Phase = w.phase;
    ASSERT_TRUE(window_->CallScroll(e));
    Redraw();
  }
};

// ---- Wheel steps ----

TEST_F(ScrollTest, WheelStepsFollowTheDeviceShiftAndPages) {
  bool sideways = false;
  int32_t area = -1;
  declare = [&](Ctx& ctx) {
    const Box a = Scroll(ctx).Size(200, 400);
    area = a.GetI();
    ScrollState* s = ctx.f->ExtraOf(ctx.f->At(area)).scrollState;
    s->sideways = sideways;
    s->minContentWidth = 1000;
    a.Children([&] { Rows(ctx, 20); });
  };
  Open(400, 500);
  struct Case {
    const char* name;
    bool sideways;
    float start;
    Wheel wheel;
    float offset, offsetX;
  } cases[] = {
      {"a coarse notch of 3 scrolls 24", false, 0, {.dy = 3}, 24, 0},
      {"a coarse notch up scrolls 24 back", false, 100, {.dy = -3}, 76, 0},
      {"a precise 3 scrolls 3", false, 0, {.dy = 3, .precise = true}, 3, 0},
      {"a coarse 40 stays 40", false, 0, {.dy = 40}, 40, 0},
      {"shift turns a vertical notch sideways",
       true,
       0,
       {.dy = 3, .mods = Modifiers::kShift},
       0,
       24},
      {"not with a horizontal delta",
       true,
       0,
       {.dy = 3, .dx = 1, .mods = Modifiers::kShift},
       24,
       24},
      {"nor on an area that does not scroll sideways",
       false,
       0,
       {.dy = 3, .mods = Modifiers::kShift},
       24,
       0},
      {"one page of a 400 viewport is 350", false, 0, {.dy = 1, .pages = 1}, 350, 0},
      {"a sideways page of a 200 viewport is 175",
       true,
       0,
       {.dy = 1, .mods = Modifiers::kShift, .pages = 1},
       0,
       175},
      {"never before the start", false, 10, {.dy = -3}, 0, 0},
      {"never past the end", false, 1590, {.dy = 30}, 1600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sideways = c.sideways;
    Redraw();
    State(area).Offset = c.start;
    State(area).OffsetX = 0;
    Send(100, 100, c.wheel);
    EXPECT_FLOAT_EQ(State(area).Offset, c.offset);
    EXPECT_FLOAT_EQ(State(area).OffsetX, c.offsetX);
  }
}

// ---- Which area takes the wheel ----

// An outer area of 400 holding an inner one of 200 (content 300) above ten
// rows; the wheel goes in at (100, 100), over both.
class NestedScrollTest : public ScrollTest {
 protected:
  void SetUp() override {
    declare = [this](Ctx& ctx) {
      const Box o = Scroll(ctx).Size(300, 400);
      outer = o.GetI();
      o.Children([&] {
        const Box in = Scroll(ctx).Size(300, 200).Shrink(0);
        inner = in.GetI();
        ctx.f->RareAt(inner).scrollManual = manual;
        in.Children([&] { Rows(ctx, 3); });
        Rows(ctx, 10);
      });
    };
    Open(400, 500);
  }
  int32_t outer = -1, inner = -1;
  bool manual = false;
};

TEST_F(NestedScrollTest, AnInnerAreaAtItsEndPassesTheWheelToTheOuterOne) {
  ASSERT_FLOAT_EQ(State(inner).Max(), 100);
  ASSERT_FLOAT_EQ(State(outer).Max(), 800);
  Send(100, 100, {.dy = 60});
  EXPECT_FLOAT_EQ(State(inner).Offset, 60);
  EXPECT_FLOAT_EQ(State(outer).Offset, 0);
  Send(100, 100, {.dy = 60});  // 40 left: the inner area takes it all
  EXPECT_FLOAT_EQ(State(inner).Offset, 100);
  EXPECT_FLOAT_EQ(State(outer).Offset, 0);
  Send(100, 100, {.dy = 3});  // at its end: chained outward
  EXPECT_FLOAT_EQ(State(inner).Offset, 100);
  EXPECT_FLOAT_EQ(State(outer).Offset, 24);
  Send(100, 100, {.dy = -3});  // the inner area can go back up: it takes it
  EXPECT_FLOAT_EQ(State(inner).Offset, 76);
  EXPECT_FLOAT_EQ(State(outer).Offset, 24);
}

TEST_F(NestedScrollTest, AnAreaThatScrollsByItselfStopsTheSearch) {
  manual = true;
  Redraw();
  Send(100, 100, {.dy = 3});
  EXPECT_EQ(State(inner).Offset, 0);
  EXPECT_EQ(State(outer).Offset, 0);
  Send(100, 300, {.dy = 3});  // beside the inner area the outer one scrolls
  EXPECT_FLOAT_EQ(State(outer).Offset, 24);
}

TEST_F(NestedScrollTest, AnAreaClippedAwayByItsParentIsNotUnderThePoint) {
  // The outer area scrolled far enough that the inner one lies above it.
  State(outer).Offset = 300;
  Redraw();
  ASSERT_LT(RectOf(inner).Y + RectOf(inner).Height, 0);
  Send(100, 10, {.dy = 3});
  EXPECT_EQ(State(inner).Offset, 0);
  EXPECT_FLOAT_EQ(State(outer).Offset, 324);
}

TEST_F(ScrollTest, UnderAModalTrapOnlyAreasInsideTheDialogScroll) {
  const gfx::ID trap{gfx::Scope{0x7f000001}, gfx::Index(1)};
  bool trapping = true;
  int32_t behind = -1, inside = -1;
  declare = [&](Ctx& ctx) {
    Row(ctx).Children([&] {
      const Box b = Scroll(ctx).Size(200, 200);
      behind = b.GetI();
      b.Children([&] { Rows(ctx, 5); });
      const Box dialog = Column(ctx).Size(200, 200);
      ctx.f->RareAt(dialog.GetI()).FocusScope = trap;
      // The dialog's framer traps the focus while it paints.
      dialog.Draw([&](DrawContext* c) {
        if (trapping) c->Canvas->TrapFocus(trap);
      });
      dialog.Children([&] {
        const Box in = Scroll(ctx).Size(200, 150);
        inside = in.GetI();
        in.Children([&] { Rows(ctx, 5); });
      });
    });
  };
  Open(400, 300);
  Send(100, 100, {.dy = 3});
  EXPECT_EQ(State(behind).Offset, 0);
  Send(300, 100, {.dy = 3});
  EXPECT_FLOAT_EQ(State(inside).Offset, 24);
  trapping = false;
  Redraw();
  Send(100, 100, {.dy = 3});
  EXPECT_FLOAT_EQ(State(behind).Offset, 24);
}

TEST_F(ScrollTest, AWheelOverAPanelStaysInThePanel) {
  int32_t page = -1, inner = -1, panel = -1;
  bool manual = false;
  declare = [&](Ctx& ctx) {
    const Box a = Scroll(ctx).Size(400, 300);
    page = a.GetI();
    a.Children([&] { Rows(ctx, 10); });
    const Box p = ctx.f->Popup().Size(200, 200);
    panel = p.GetI();
    ctx.f->At(panel).Flags |= kFlagDialog;
    p.Children([&] {
      const Box in = Scroll(ctx).Size(200, 100);
      inner = in.GetI();
      ctx.f->RareAt(inner).scrollManual = manual;
      in.Children([&] { Rows(ctx, 1); });  // nothing to scroll
    });
  };
  // Popups are placed by the overlays; here the panel and its area are put
  // at the top left by hand after each pass.
  const auto place = [&] {
    F().At(panel).Rect = {0, 0, 200, 200};
    F().At(inner).Rect = {0, 0, 200, 100};
  };
  Open(400, 300);
  place();
  gfx::ScrollEvent e;
  e.X = 50;
  e.Y = 50;
  e.DeltaY = 3;
  EXPECT_EQ(F().wheelPanel(50, 50), panel);
  EXPECT_EQ(F().wheelPanel(250, 50), -1);
  EXPECT_TRUE(page_->RouteWheel(e).Handled);  // the page below does not scroll
  EXPECT_EQ(State(page).Offset, 0);
  manual = true;  // an area that scrolls by itself leaves the event to others
  Redraw();
  place();
  EXPECT_FALSE(page_->RouteWheel(e).Handled);
  e.X = 250;
  EXPECT_TRUE(page_->RouteWheel(e).Handled);
  EXPECT_FLOAT_EQ(State(page).Offset, 24);
}

TEST(ScrollDeclareDeathTest, AnAreaNeedsAnIdentity) {
  View view;
  Frame* f = view.Begin(nullptr, 0, 0, 100, 100, gfx::LightTheme());
  EXPECT_DEATH(f->ScrollArea({}),
               "ui: ScrollArea needs an identity, for example "
               "f.ScrollArea\\(listID\\) with listID = tree.ID\\(page, \"list\"\\)");
}

// ---- Following the end ----

TEST_F(ScrollTest, AFollowingAreaStaysAtTheEndUntilTheUserScrollsAway) {
  int rows = 6, area = -1;
  declare = [&](Ctx& ctx) {
    const Box a = Scroll(ctx).Size(200, 400);
    area = a.GetI();
    ctx.f->ExtraOf(ctx.f->At(area)).scrollState->follow = true;
    a.Children([&] { Rows(ctx, rows); });
  };
  Open(400, 500);
  EXPECT_FLOAT_EQ(State(area).Offset, 200);
  rows = 8;
  Redraw();
  EXPECT_FLOAT_EQ(State(area).Offset, 400);
  EXPECT_FLOAT_EQ(RectOf(area + 8).Y, 300);  // the last row at the bottom edge
  Send(100, 100, {.dy = -3});
  EXPECT_TRUE(State(area).detached);
  rows = 10;
  Redraw();
  EXPECT_FLOAT_EQ(State(area).Offset, 376);         // stays where the user left it
  Send(100, 100, {.dy = 223.6f, .precise = true});  // within 0.5 of the end
  EXPECT_FALSE(State(area).detached);
  rows = 11;
  Redraw();
  EXPECT_FLOAT_EQ(State(area).Offset, 700);
}

TEST_F(ScrollTest, AnAreaLeftOutForOnePassStartsAgainAtTheTop) {
  bool shown = true;
  int32_t area = -1;
  declare = [&](Ctx& ctx) {
    if (!shown) return;
    const Box a = Scroll(ctx).Size(200, 400);
    area = a.GetI();
    a.Children([&] { Rows(ctx, 10); });
  };
  Open(400, 500);
  ScrollState* before = &State(area);
  Send(100, 100, {.dy = 50});
  ASSERT_FLOAT_EQ(before->Offset, 50);
  Redraw();
  EXPECT_EQ(&State(area), before);  // one address while declared
  EXPECT_FLOAT_EQ(State(area).Offset, 50);
  shown = false;
  Redraw();
  shown = true;
  Redraw();
  EXPECT_EQ(State(area).Offset, 0);
}

// ---- Touch ----

TEST_F(ScrollTest, APullPastTheEndDisplacesTheContentByTheRubberBand) {
  int32_t area = -1;
  declare = [&](Ctx& ctx) {
    const Box a = Scroll(ctx).Size(200, 400);
    area = a.GetI();
    a.Children([&] { Rows(ctx, 10); });
  };
  Open(400, 500);
  State(area).Offset = 600;
  Redraw();
  Send(100, 100, {.dy = 100, .precise = true, .phase = ScrollPhase::kBegan});
  EXPECT_FLOAT_EQ(State(area).Offset, 600);
  EXPECT_FLOAT_EQ(State(area).pull, 100);
  EXPECT_NEAR(State(area).overscroll(), 48.35f, 0.01f);
  EXPECT_FLOAT_EQ(RectOf(area + 1).Y, -648);  // laid out whole: 600 + 48
  // The finger lifts; the pull relaxes over the next frames down to 0.
  Send(100, 100, {.phase = ScrollPhase::kEnded});
  for (int i = 0; i < 100 && State(area).pull != 0; ++i) Run(16);
  EXPECT_EQ(State(area).pull, 0);
  EXPECT_FLOAT_EQ(RectOf(area + 1).Y, -600);
}

// The state on its own, against a canvas whose clock starts at 0.
TEST(ScrollTouchTest, PullAbsorbsFirstRelaxesPerFrameAndSnaps) {
  gfx::Canvas canvas;
  int64_t now = 0;
  canvas.SetClock([&] { return now; });
  ScrollState s;
  s.Content = 1000;
  s.Viewport = 400;
  s.Offset = 600;
  gfx::ScrollEvent pan;
  pan.Phase = ScrollPhase::kBegan;
  pan.Precise = true;
  pan.DeltaY = 100;
  EXPECT_TRUE(s.Wheel(pan).Repaint);
  ASSERT_FLOAT_EQ(s.pull, 100);
  s.relax(&canvas);  // held while the finger is down, at time 0
  EXPECT_FLOAT_EQ(s.pull, 100);
  ASSERT_EQ(s.pullAt, 0);

  // A pan back is taken by the pull first; what crosses 0 scrolls.
  pan.DeltaY = -150;
  s.Wheel(pan);
  EXPECT_EQ(s.pull, 0);
  EXPECT_FLOAT_EQ(s.Offset, 550);
  pan.DeltaY = 150;
  s.Wheel(pan);
  EXPECT_FLOAT_EQ(s.Offset, 600);
  EXPECT_FLOAT_EQ(s.pull, 100);
  s.relax(&canvas);

  gfx::ScrollEvent end;
  end.Phase = ScrollPhase::kEnded;
  EXPECT_TRUE(s.Wheel(end).Repaint);
  // 30 ms after the step at time 0 (not a default 16 ms step: time 0 is a time).
  now = 30 * kMs;
  s.relax(&canvas);
  EXPECT_NEAR(s.pull, 100 * std::exp(-14 * 0.030), 1e-3);
  EXPECT_TRUE(canvas.NextFrame().second);
  // A long gap counts 50 ms; a second step at the same time counts 16 ms.
  float want = s.pull;
  now += 400 * kMs;
  s.relax(&canvas);
  want *= std::exp(-14 * 0.050f);
  EXPECT_NEAR(s.pull, want, 1e-3);
  s.relax(&canvas);
  want *= std::exp(-14 * 0.016f);
  EXPECT_NEAR(s.pull, want, 1e-3);
  int frames = 0;
  while (s.pull != 0 && frames < 100) {
    now += 16 * kMs;
    const float before = s.pull;
    s.relax(&canvas);
    ++frames;
    if (s.pull != 0) {
      EXPECT_GT(std::fabs(before), 0.5f);
    }
  }
  EXPECT_EQ(s.pull, 0);
  EXPECT_FALSE(s.pullAt.has_value());
  EXPECT_LT(frames, 30);
}

TEST(ScrollTouchTest, MomentumPullsAQuarterViewportAndIsAbsorbedWhilePulled) {
  ScrollState s;
  s.Content = 1000;
  s.Viewport = 400;
  s.Offset = 550;
  gfx::ScrollEvent fling;
  fling.Phase = ScrollPhase::kChanged;  // momentum
  fling.Precise = true;
  fling.DeltaY = 1000;
  s.Wheel(fling);
  EXPECT_FLOAT_EQ(s.Offset, 600);
  EXPECT_FLOAT_EQ(s.pull, 100);
  EXPECT_FALSE(s.touching);
  fling.DeltaY = -300;
  const gfx::EventResult r = s.Wheel(fling);
  EXPECT_TRUE(r.Handled);
  EXPECT_FALSE(r.Repaint);
  EXPECT_FLOAT_EQ(s.Offset, 600);
  EXPECT_FLOAT_EQ(s.pull, 100);
  // A pan caps at three viewports; a wheel step drops the pull at once.
  s.pull = 0;
  fling.Phase = ScrollPhase::kBegan;
  fling.DeltaY = 5000;
  s.Wheel(fling);
  EXPECT_FLOAT_EQ(s.pull, 1200);
  gfx::ScrollEvent notch;
  notch.DeltaY = 3;
  EXPECT_TRUE(s.Wheel(notch).Repaint);
  EXPECT_EQ(s.pull, 0);
}

TEST(ScrollTouchTest, WithoutAClockThePullIsDroppedOnceTheFingerLifts) {
  gfx::Canvas canvas;
  ScrollState s;
  s.pull = 50;
  s.touching = true;
  s.relax(&canvas);
  EXPECT_EQ(s.pull, 50);
  s.touching = false;
  s.relax(&canvas);
  EXPECT_EQ(s.pull, 0);
  EXPECT_FALSE(canvas.NextFrame().second);
}

// ---- Scrollbar geometry ----

TEST(ScrollGeometryTest, LayoutScrollArea) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    bool reserve;
    gfx::Rect area;
    float cw, ch, ox, oy, bar, lead;
    gfx::Rect viewport, vtrack, vthumb, htrack, hthumb, corner;
    float maxX, maxY;
  } cases[] = {
      // clang-format off
      {"each bar makes the other needed", true, {0, 0, 300, 200}, 295, 1000, 0, 0, 10, 0,
       {0, 0, 290, 190}, {290, 0, 10, 190}, {291, 1, 8, 190 * 188 / 1000.0f},
       {0, 190, 290, 10}, {1, 191, 288 * 290 / 295.0f, 8}, {290, 190, 10, 10}, 5, 810},
      {"a thumb is at least 18 long, 1 inside its track", false, {10, 20, 100, 100},
       100, 10000, 0, 1e9f, 10, 0,
       {10, 20, 100, 100}, {100, 20, 10, 100}, {101, 21 + 80, 8, 18}, {}, {}, {}, 0, 9900},
      {"a track under 18 gives a thumb as long as the track", false, {0, 0, 100, 12},
       100, 1000, 0, 0, 10, 0,
       {0, 0, 100, 12}, {90, 0, 10, 12}, {91, 1, 8, 10}, {}, {}, {}, 0, 988},
      {"content that fits gives no bar", true, {0, 0, 100, 100}, 50, 80, 30, 30, 10, 0,
       {0, 0, 100, 100}, {}, {}, {}, {}, {}, 0, 0},
      {"a leading width starts the horizontal track", false, {0, 0, 300, 200},
       1000, 200, 0, 0, 10, 40,
       {0, 0, 300, 200}, {}, {}, {40, 190, 260, 10}, {41, 191, 258 * 260 / 960.0f, 8}, {},
       700, 0},
      {"a leading width as wide as the viewport counts as none", false, {0, 0, 300, 200},
       1000, 200, 0, 0, 10, 300,
       {0, 0, 300, 200}, {}, {}, {0, 190, 300, 10}, {1, 191, 298 * 300 / 1000.0f, 8}, {},
       700, 0},
      {"non-finite and negative inputs count as 0", true, {nan, 5, -10, inf},
       nan, -5, nan, nan, -3, nan,
       {0, 5, 0, 0}, {}, {}, {}, {}, {}, 0, 0},
      // clang-format on
  };
  const auto expectRect = [](const char* what, gfx::Rect got, gfx::Rect want) {
    SCOPED_TRACE(what);
    EXPECT_FLOAT_EQ(got.X, want.X);
    EXPECT_FLOAT_EQ(got.Y, want.Y);
    EXPECT_FLOAT_EQ(got.Width, want.Width);
    EXPECT_FLOAT_EQ(got.Height, want.Height);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScrollAreaGeometry g =
        LayoutScrollArea(c.reserve, c.area, c.cw, c.ch, c.ox, c.oy, c.bar, c.lead);
    expectRect("viewport", g.Viewport, c.viewport);
    expectRect("vertical track", g.VerticalTrack, c.vtrack);
    expectRect("vertical thumb", g.VerticalThumb, c.vthumb);
    expectRect("horizontal track", g.HorizontalTrack, c.htrack);
    expectRect("horizontal thumb", g.HorizontalThumb, c.hthumb);
    expectRect("corner", g.Corner, c.corner);
    EXPECT_FLOAT_EQ(g.MaxOffsetX, c.maxX);
    EXPECT_FLOAT_EQ(g.MaxOffsetY, c.maxY);
    EXPECT_LE(g.OffsetY, g.MaxOffsetY);
    EXPECT_TRUE(std::isfinite(g.Content.X) && std::isfinite(g.Content.Y));
  }
}

// ---- Dragging and paging ----

TEST(ScrollPagingTest, AnAreaWithoutAViewportPagesByOnePixel) {
  gfx::Canvas canvas;
  int64_t now = 0;
  canvas.SetClock([&] { return now; });
  ScrollState s;
  s.Content = 1000;  // Viewport 0: laid out with no room
  const ScrollAreaGeometry g = LayoutScrollArea(false, {0, 0, 10, 100}, 10, 1000, 0, 0, 10, 0);
  s.pageToward(&canvas, true, 90, g);
  EXPECT_FLOAT_EQ(s.Offset, 1);
  EXPECT_EQ(s.track, 1);
  EXPECT_EQ(s.trackPages, 1);
  now = 399 * kMs;
  s.pageToward(&canvas, true, 90, g);
  EXPECT_FLOAT_EQ(s.Offset, 1);
  now = 400 * kMs;
  s.pageToward(&canvas, true, 90, g);
  EXPECT_FLOAT_EQ(s.Offset, 2);
  // Crossing the thumb turns the paging around and starts its count again.
  s.Offset = 500;
  s.pageToward(&canvas, true, 0, LayoutScrollArea(false, {0, 0, 10, 100}, 10, 1000, 0, 500, 10, 0));
  EXPECT_EQ(s.track, -1);
  EXPECT_EQ(s.trackPages, 1);
  EXPECT_FLOAT_EQ(s.Offset, 499);
}

// One area of 400 with content 4000 at the window's top left; its vertical
// bar (10 wide at x 190) is painted by a painter that records the track as
// the bar's hit region and lets DragScrollbar have the pointer.
class ScrollbarTest : public ScrollTest {
 protected:
  static constexpr gfx::ID kBar{gfx::Scope{0x7f000002}, gfx::Name{1}};
  void SetUp() override {
    PaintScrollbarsHook = [](Frame& f, Node& n, ScrollState* s) {
      const ScrollAreaGeometry g = LayoutScrollArea(false, n.Rect, s->ContentWidth, s->Content,
                                                    s->OffsetX, s->Offset, 10, 0);
      f.Canvas()->HitWithOptions(s->verticalID, g.VerticalTrack, "bar", {});
      f.DragScrollbar(s, s->verticalID, true, g);
    };
    declare = [this](Ctx& ctx) {
      const Box a = Scroll(ctx).Size(200, 400).AlwaysScrollbars();
      area = a.GetI();
      ctx.f->ExtraOf(ctx.f->At(area)).scrollState->verticalID = kBar;
      a.Children([&] { Rows(ctx, 40); });
    };
    Open(400, 500);
  }
  // Where the thumb's start puts the offset: the track's 398 usable pixels
  // less the thumb's 39.8 map onto 3600.
  static float OffsetAt(float thumbStart) { return (thumbStart - 1) / (398 - 39.8f) * 3600; }
  int32_t area = -1;
};

TEST_F(ScrollbarTest, PressingTheTrackPagesAtOnceAfter400MsThenEvery100Ms) {
  Pointer(PointerEventKind::kMove, 195, 300);
  Pointer(PointerEventKind::kDown, 195, 300);
  EXPECT_FLOAT_EQ(State(area).Offset, 400);
  EXPECT_EQ(State(area).track, 1);
  Run(399);
  EXPECT_FLOAT_EQ(State(area).Offset, 400);
  Run(1);
  EXPECT_FLOAT_EQ(State(area).Offset, 800);
  Run(99);
  EXPECT_FLOAT_EQ(State(area).Offset, 800);
  Run(1);
  EXPECT_FLOAT_EQ(State(area).Offset, 1200);
  for (int i = 0; i < 10; ++i) Run(100);
  // The thumb's end has reached the pointer and the paging rests there.
  const float goal = OffsetAt(300 - 39.8f);
  EXPECT_NEAR(State(area).Offset, goal, 0.01f);
  Run(1000);
  EXPECT_NEAR(State(area).Offset, goal, 0.01f);
  EXPECT_EQ(State(area).track, 1);  // still pressed
  Pointer(PointerEventKind::kUp, 195, 300);
  EXPECT_EQ(State(area).track, 0);
  EXPECT_EQ(State(area).trackPages, 0);
}

TEST_F(ScrollbarTest, PagingEndsAtTheReleaseAndWhenTheBarIsNoLongerPressed) {
  Pointer(PointerEventKind::kMove, 195, 390);
  Pointer(PointerEventKind::kDown, 195, 390);
  ASSERT_FLOAT_EQ(State(area).Offset, 400);
  Pointer(PointerEventKind::kUp, 195, 390);
  EXPECT_EQ(State(area).track, 0);
  Run(1000);
  EXPECT_FLOAT_EQ(State(area).Offset, 400);

  Pointer(PointerEventKind::kDown, 195, 390);
  ASSERT_FLOAT_EQ(State(area).Offset, 800);
  Pointer(PointerEventKind::kCancel, 195, 390);  // the press is dropped
  Run(1000);
  EXPECT_EQ(State(area).track, 0);
  EXPECT_FLOAT_EQ(State(area).Offset, 800);
}

TEST_F(ScrollbarTest, DraggingTheThumbKeepsTheGrabDistance) {
  Pointer(PointerEventKind::kMove, 195, 20);
  Pointer(PointerEventKind::kDown, 195, 20);  // 19 below the thumb's start
  EXPECT_TRUE(State(area).dragging);
  EXPECT_NEAR(State(area).Offset, 0, 1e-3);  // a press on the thumb moves nothing
  Pointer(PointerEventKind::kMove, 195, 120);
  EXPECT_NEAR(State(area).Offset, OffsetAt(101), 0.01f);
  Redraw();
  Pointer(PointerEventKind::kMove, 195, 220);
  EXPECT_NEAR(State(area).Offset, OffsetAt(201), 0.01f);
  Pointer(PointerEventKind::kUp, 195, 220);
  EXPECT_FALSE(State(area).dragging);
  Pointer(PointerEventKind::kMove, 195, 20);
  EXPECT_NEAR(State(area).Offset, OffsetAt(201), 0.01f);
}

}  // namespace
}  // namespace nodra::base
