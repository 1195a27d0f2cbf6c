// The installed scrollbar painter on a page in a headless window with a
// manual clock: when the bars show, hold and fade, their identities and
// regions, the thumbs against the framework's thumb rule, and dragging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/scroll.h"
#include "nodra/ui/page_testutil.h"
#include "nodra/ui/scrollbars_internal.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

using base::Ctx;
using gfx::PointerEventKind;

// One scroll area of 200 by 200 at the window's top left over a column of
// 1,000, its bars shown on demand unless `always`.
class ScrollbarPageTest : public StyledPageTest {
 protected:
  ScrollbarPageTest() {
    useScroll();
    installScrollHooks();  // other suites may have emptied the hooks
  }

  void Open(float pageBarSize = 0) {
    base::PageConfig config;
    config.ScrollbarSize = pageBarSize;
    OpenPage(std::move(config));
  }
  void Declare(Ctx& ctx) override {
    const base::Box area = ui::Scroll(ctx).Size(width, height).Pad(pad).Children([&] {
      base::Column(ctx).Size(width - 2 * pad, content);
    });
    if (always) area.AlwaysScrollbars();
    base::Frame& f = *ctx.f;
    base::ScrollState& s = *f.ExtraOf(f.At(area.GetI())).scrollState;
    areaID = s.ID;
    s.barSize = barSize;
    if (!always) {
      // The element interface asks only for bars that stay; a list or an
      // area that shows them on demand sets its state's flag itself.
      s.bars = true;
      f.paintBarsFn = [](base::Frame& fr, base::Node& n, base::ScrollState* st) {
        fr.paintScrollbars(n, st);
      };
    }
  }
  // Moves the manual clock by ms, then redraws.
  void Step(int64_t ms) {
    timers_->Advance(ms * app::kMs);
    Redraw();
  }
  // The frame the last pass asked for: in how many ms (0: at once), or -1
  // for none.
  int64_t NextFrameMs() {
    const auto [delay, wanted] = canvas_->NextFrame();
    return wanted ? delay / app::kMs : -1;
  }
  void Wheel(float dy) {
    platform::ScrollEvent e;
    e.X = 100;
    e.Y = 100;
    e.DeltaY = dy;
    e.Precise = true;
    ASSERT_TRUE(window_->CallScroll(e));
    Redraw();
  }

  base::ScrollState& State() { return F().Scrolls.get(areaID).state; }
  // The bars' identities: names 0 and 1 under the area's identity.
  gfx::ID Bar(int64_t name) { return canvas_->Tree()->Sub(areaID.scope, areaID.name).At(name); }
  // The vertical thumb as the painter drew it, from the thumb rule.
  base::ScrollAreaGeometry Expected(float size) {
    base::ScrollState& s = State();
    return base::LayoutScrollArea(false, {0, 0, width, height}, s.ContentWidth + 2 * pad,
                                  s.Content + 2 * pad, s.OffsetX, s.Offset, size, 0);
  }
  std::optional<gfx::Rectangle> Drawn(gfx::Rect thumb) {
    for (const gfx::Rectangle& r : canvas_->Rectangles()) {
      if (r.Bounds == thumb) return r;
    }
    return std::nullopt;
  }
  // The thumb of a hovered or pressed bar.
  gfx::Color HoveredLook() {
    gfx::Color c = F().Palette.MutedForeground;
    c.Alpha *= 0.72f;
    return c;
  }
  // The vertical thumb's strength: its alpha against the theme's Border.
  float Fade() {
    const auto r = Drawn(Expected(6).VerticalThumb);
    return r ? r->Color.Alpha / F().Palette.Border.Alpha : 0;
  }

  float width = 200, height = 200, content = 1000, pad = 0, barSize = 0;
  bool always = false;
  gfx::ID areaID;
};

TEST_F(ScrollbarPageTest, AWheelChangeShowsTheBarsHoldsThemASecondThenFadesThemOut) {
  Open();
  // The first pass only notes the offsets: no bars, no region.
  EXPECT_EQ(Fade(), 0);
  EXPECT_EQ(Region(Bar(0)), nullptr);

  Wheel(120);
  ASSERT_FLOAT_EQ(State().Offset, 120);
  EXPECT_FLOAT_EQ(Fade(), 1);  // at once
  const gfx::Hit* bar = Region(Bar(0));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Label, "Vertical scrollbar");
  EXPECT_EQ(bar->Role, gfx::Role::kSeparator);
  EXPECT_EQ(bar->Bounds, (gfx::Rect{194, 0, 6, 200}));  // the default hover bar, 6 wide
  EXPECT_EQ(Region(Bar(1)), nullptr);                   // nothing to scroll sideways

  // Held for the second: one frame asked at its end, no timer.
  EXPECT_EQ(NextFrameMs(), 1000);
  Step(999);
  EXPECT_FLOAT_EQ(Fade(), 1);
  EXPECT_EQ(NextFrameMs(), 1);
  // Then a 150 ms fade, after which the bar records no region and the
  // window asks for nothing more.
  Step(1);
  EXPECT_EQ(NextFrameMs(), 0);
  Step(75);
  EXPECT_GT(Fade(), 0);
  EXPECT_LT(Fade(), 1);
  Step(75);
  EXPECT_EQ(Fade(), 0);
  EXPECT_EQ(Region(Bar(0)), nullptr);
  EXPECT_EQ(NextFrameMs(), -1);

  // A later change shows them again; one that keeps the offset does not.
  Wheel(120);
  EXPECT_FLOAT_EQ(Fade(), 1);
  Step(1000);
  Step(150);
  ASSERT_EQ(Fade(), 0);
  Wheel(-1000);  // to the top
  Step(1000);
  Step(150);
  ASSERT_EQ(Fade(), 0);
  Wheel(-100);  // already there
  EXPECT_EQ(State().Offset, 0);
  EXPECT_EQ(Fade(), 0);
}

TEST_F(ScrollbarPageTest, APointerOverTheAreaKeepsThemAndBarsAskedToStayAlwaysShow) {
  Open();
  Pointer(PointerEventKind::kMove, 100, 100);
  EXPECT_FLOAT_EQ(Fade(), 1);
  EXPECT_EQ(NextFrameMs(), -1);
  Step(3000);
  EXPECT_FLOAT_EQ(Fade(), 1);
  // Leaving with no recent scroll starts the fade at once, with no hold.
  Pointer(PointerEventKind::kMove, 300, 300);
  EXPECT_EQ(NextFrameMs(), 0);
  Step(150);
  EXPECT_EQ(Fade(), 0);

  always = true;
  Redraw();
  EXPECT_FLOAT_EQ(Fade(), 1);
  Step(3000);
  EXPECT_FLOAT_EQ(Fade(), 1);
  EXPECT_NE(Region(Bar(0)), nullptr);
  EXPECT_EQ(NextFrameMs(), -1);
}

TEST_F(ScrollbarPageTest, ADragFollowsThePointerOutsideTheAreaAndTheBarsStayWhileItRuns) {
  Open();
  Pointer(PointerEventKind::kMove, 197, 10);  // over the thumb at the top
  ASSERT_NE(Region(Bar(0)), nullptr);
  Pointer(PointerEventKind::kDown, 197, 10);
  ASSERT_TRUE(State().dragging);
  // Out of the area (and its bar) by the right, 99 down: the thumb of 39.6
  // on 198 usable pixels moves by 99, the offset by 99 × 800 / 158.4.
  Pointer(PointerEventKind::kMove, 350, 109);
  EXPECT_NEAR(State().Offset, 99 * 800 / 158.4f, 0.01f);
  Step(3000);
  const auto pressed = Drawn(Expected(6).VerticalThumb);
  ASSERT_TRUE(pressed.has_value());
  EXPECT_EQ(pressed->Color, HoveredLook());     // at full strength
  Pointer(PointerEventKind::kMove, 350, 1000);  // past the end
  EXPECT_FLOAT_EQ(State().Offset, 800);
  Pointer(PointerEventKind::kUp, 350, 1000);
  EXPECT_FALSE(State().dragging);
  // The offset last changed at the drag's end: held a second from there.
  Step(999);
  EXPECT_FLOAT_EQ(Fade(), 1);
  Step(1);
  Step(150);
  EXPECT_EQ(Fade(), 0);
  EXPECT_EQ(Region(Bar(0)), nullptr);
}

TEST_F(ScrollbarPageTest, ContentThatFitsHasNoThumbAndNoDrag) {
  always = true;
  content = 150;
  Open();
  EXPECT_EQ(Region(Bar(0)), nullptr);
  EXPECT_EQ(Region(Bar(1)), nullptr);
  for (const gfx::Rectangle& r : canvas_->Rectangles()) {
    EXPECT_NE(r.Color, F().Palette.Border);  // no thumb
  }
  Pointer(PointerEventKind::kMove, 197, 10);
  Pointer(PointerEventKind::kDown, 197, 10);
  Pointer(PointerEventKind::kMove, 197, 150);
  EXPECT_FALSE(State().dragging);
  EXPECT_EQ(State().track, 0);
  EXPECT_EQ(State().Offset, 0);
}

TEST_F(ScrollbarPageTest, ThumbsFollowTheThumbRuleForTheAreasSizes) {
  struct Case {
    const char* name;
    float height, content, pad, barSize, pageBarSize, offset;
    float size;  // the bar thickness the painter should use
  };
  const Case cases[] = {
      {"default hover bar", 200, 1000, 0, 0, 0, 0, 6},
      {"scrolled halfway", 200, 1000, 0, 0, 0, 400, 6},
      {"the page's bar size", 200, 1000, 0, 0, 12, 800, 12},
      {"the area's own size wins", 200, 1000, 0, 9, 12, 100, 9},
      {"padding counts into the content", 200, 1000, 10, 0, 0, 300, 6},
      {"a long content: the 18-pixel floor", 200, 100000, 0, 0, 0, 5000, 6},
      {"a view under 18 pixels: the whole track", 12, 1000, 0, 0, 0, 100, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    always = true;
    height = c.height;
    content = c.content;
    pad = c.pad;
    barSize = c.barSize;
    Open(c.pageBarSize);
    State().ScrollTo(c.offset);
    Redraw();
    const base::ScrollAreaGeometry g = Expected(c.size);
    ASSERT_GT(g.VerticalThumb.Height, 0);
    const auto thumb = Drawn(g.VerticalThumb);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_FLOAT_EQ(thumb->Radius, (c.size - 2) / 2);
    EXPECT_EQ(thumb->Color, F().Palette.Border);
    const gfx::Hit* bar = Region(Bar(0));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Bounds, g.VerticalTrack);
  }
}

TEST_F(ScrollbarPageTest, AHoveredThumbTurnsMutedForegroundAtSeventyTwoPercent) {
  always = true;
  Open();
  Pointer(PointerEventKind::kMove, 197, 100);  // on the track below the thumb
  const auto thumb = Drawn(Expected(6).VerticalThumb);
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(thumb->Color, HoveredLook());
}

TEST(ScrollbarFrameTest, WithoutAPageTheBarsShowAtFullStrength) {
  installScrollHooks();
  gfx::Canvas canvas;
  canvas.SetClock([] { return int64_t{5'000'000'000}; });
  base::View view;
  const gfx::ID id = canvas.Tree()->Feature("area").At(1);
  const gfx::Theme theme = gfx::LightTheme();
  canvas.Reset();
  canvas.BeginFrame();
  base::Frame& f = *view.Begin(&canvas, 0, 0, 400, 400, theme);
  const base::Box area = f.ScrollArea(id).Size(200, 200);
  area.Children([&] { f.Column().Size(200, 1000); });
  area.AlwaysScrollbars();
  f.ExtraOf(f.At(area.GetI())).scrollState->barsAlways = false;  // not asked to stay
  f.End();
  canvas.EndFrame();
  const gfx::ID bar = canvas.Tree()->Sub(id.scope, id.name).At(0);
  const auto hit = std::find_if(canvas.Hits().begin(), canvas.Hits().end(),
                                [&](const gfx::Hit& h) { return h.ID == bar; });
  ASSERT_NE(hit, canvas.Hits().end());
  EXPECT_EQ(hit->Bounds, (gfx::Rect{194, 0, 6, 200}));
  const auto thumb = std::find_if(canvas.Rectangles().begin(), canvas.Rectangles().end(),
                                  [&](const gfx::Rectangle& r) {
                                    return r.Bounds == gfx::Rect{195, 1, 4, 39.6f};
                                  });
  ASSERT_NE(thumb, canvas.Rectangles().end());
  EXPECT_EQ(thumb->Color, theme.Border);
}

}  // namespace
}  // namespace nodra::ui
