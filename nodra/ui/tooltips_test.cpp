// The installed tooltip painter on a page in a headless window with a
// manual clock: when an element's tooltip shows (the theme's delay, at once
// for a finger's long press), what hides it (a press, the end of a hold),
// disabled elements, the enter motion, and the page's hover hints.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/components/tooltip.h"
#include "nodra/gfx/theme.h"
#include "nodra/ui/controls_testutil.h"
#include "nodra/ui/overlays_internal.h"
#include "nodra/ui/overlays_testutil.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

using base::Ctx;
using gfx::PointerEventKind;

const std::string kCut = "A label far too long for its sixty pixels";

gfx::Theme withDelay(int64_t delay) {
  gfx::Theme t = gfx::LightTheme();
  t.TooltipDelay = delay;
  return t;
}

class TooltipPageTest : public OverlayPageTest {
 protected:
  TooltipPageTest() {
    installControls();
    useField();
    installTooltipHooks();
  }

  void Open(gfx::Theme theme = gfx::LightTheme()) { OverlayPageTest::Open(600, 300, theme); }

  void Declare(Ctx& ctx) override {
    base::Column(ctx).Children([&] {
      base::Row(ctx).Children([&] {
        base::Column(ctx).Size(100, 10);
        ui::Button(ctx, "Top").Size(80, 24).Tooltip("At the top").TooltipSide(0);
      });
      base::Column(ctx).Size(10, 100);
      base::Row(ctx).Children([&] {
        base::Column(ctx).Size(100, 10);
        ui::Button(ctx, "Save").Size(80, 24).Tooltip("Save the entry");
        base::Column(ctx).Size(40, 10);
        const base::Box off = ui::Button(ctx, "Off").Size(80, 24).Tooltip("Not now");
        ctx.f->At(off.GetI()).Flags |= base::kFlagDisabled;
        base::Column(ctx).Size(40, 10);
        ui::TextField(ctx, &name, "Name", "").Size(160, 30).Tooltip("Type a name");
      });
      base::Column(ctx).Size(10, 40);
      ctx.f->Text(kCut).Width(60).Ellipsis();
    });
  }

  // The bubble of the last pass: its body on the tooltip layer.
  std::optional<gfx::Rectangle> Body() {
    for (const gfx::Rectangle& r : canvas_->Rectangles()) {
      if (r.Layer == components::kTooltipLayer) return r;
    }
    return std::nullopt;
  }
  // The text of the bubble the painter put up in the last pass; a bubble
  // it took down may still be fading out on the canvas.
  std::string Shown(bool hint = false) {
    const auto* state = static_cast<const tooltipState*>(page_->Holder().Frame->GetTooltip().get());
    if (!hint && (state == nullptr || state->tip.Showing().IsZero())) return "";
    std::string s;
    for (const gfx::Text& t : canvas_->Texts()) {
      if (t.Layer == components::kTooltipLayer) s += t.Value;
    }
    return s;
  }
  void Touch(PointerEventKind kind, gfx::Point p) {
    platform::PointerEvent e;
    e.Kind = kind;
    e.X = p.X;
    e.Y = p.Y;
    e.Device = gfx::PointerDevice::kTouch;
    e.PointerID = 1;
    ASSERT_TRUE(window_->CallPointer(e));
  }
  // A finger held on p past the long-press time, the window repainting
  // meanwhile; the finger stays down.
  void LongPress(gfx::Point p) {
    Touch(PointerEventKind::kDown, p);
    for (int i = 0; i < 6; ++i) {
      timers_->Advance(100 * app::kMs);
      Redraw();
    }
  }
  void Wait(int64_t ms) {
    timers_->Advance(ms * app::kMs);
    Redraw();
  }

  std::string name;
};

TEST_F(TooltipPageTest, ShowsOnceThePointerRestedForTheThemesDelay) {
  Open(withDelay(500 * app::kMs));
  ASSERT_FALSE(HasFatalFailure());
  const gfx::Rect save = RectOf("Save");
  Move(Middle(save));
  EXPECT_EQ(Shown(), "");
  // A frame is asked for when the delay ends.
  const auto [delay, needed] = canvas_->NextFrame();
  EXPECT_TRUE(needed);
  EXPECT_LE(delay, 500 * app::kMs);
  Wait(499);
  EXPECT_EQ(Body(), std::nullopt);
  Wait(1);
  EXPECT_EQ(Shown(), "Save the entry");
  Wait(200);  // past the enter motion
  const auto body = Body();
  ASSERT_NE(body, std::nullopt);
  // Below the element (the default side), centred on it.
  EXPECT_FLOAT_EQ(body->Bounds.Y, save.Y + save.Height + 10);
  EXPECT_FLOAT_EQ(body->Bounds.X + body->Bounds.Width / 2, save.X + save.Width / 2);

  // Leaving for nothing drops the state: coming back waits again.
  Move({5, 290});
  EXPECT_EQ(page_->Holder().Frame->GetTooltip(), nullptr);
  Move(Middle(save));
  EXPECT_EQ(Shown(), "");
  Wait(500);
  EXPECT_EQ(Shown(), "Save the entry");
}

TEST_F(TooltipPageTest, APressHidesItUntilThePointerLeavesAndReturns) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  const gfx::Rect save = RectOf("Save");
  const gfx::Point at = Middle(save);
  Move(at);
  EXPECT_EQ(Shown(), "Save the entry");
  Pointer(PointerEventKind::kDown, at);
  Redraw();
  EXPECT_EQ(Shown(), "");
  Pointer(PointerEventKind::kUp, at);
  Redraw();
  EXPECT_EQ(Shown(), "");
  Move({at.X + 5, at.Y});
  EXPECT_EQ(Shown(), "");
  // Onto another element with a tooltip, then back.
  Move(Middle(RectOf("Off")));
  EXPECT_EQ(Shown(), "Not now");
  Move(at);
  EXPECT_EQ(Shown(), "Save the entry");
}

TEST_F(TooltipPageTest, ADisabledElementStillShowsItsTooltip) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  const gfx::Rect off = RectOf("Off");
  Move(Middle(off));
  EXPECT_EQ(Shown(), "Not now");
  Wait(200);
  const auto body = Body();
  ASSERT_NE(body, std::nullopt);
  EXPECT_FLOAT_EQ(body->Bounds.Y, off.Y + off.Height + 10);
}

TEST_F(TooltipPageTest, EntersSlidingFromTheAnchorUnlessTransitionsAreOff) {
  struct Case {
    const char* name;
    bool motion;
  };
  for (const Case& c : {Case{"motion", true}, Case{"no transition", false}}) {
    SCOPED_TRACE(c.name);
    gfx::Theme theme = gfx::LightTheme();
    if (!c.motion) theme.Transition.Duration = 0;
    Open(theme);
    ASSERT_FALSE(HasFatalFailure());
    // Asked above, an element at the window's top gets its bubble below.
    const gfx::Rect top = RectOf("Top");
    const float rest = top.Y + top.Height + 10;
    Move(Middle(top));
    Wait(75);
    auto body = Body();
    ASSERT_NE(body, std::nullopt);
    if (c.motion) {
      // Half-way in: still above its place and not yet opaque.
      EXPECT_GT(body->Bounds.Y, rest - 8);
      EXPECT_LT(body->Bounds.Y, rest);
      EXPECT_LT(body->Color.Alpha, 1);
    } else {
      EXPECT_FLOAT_EQ(body->Bounds.Y, rest);
      EXPECT_EQ(body->Color.Alpha, 1);
    }
    Wait(200);
    body = Body();
    ASSERT_NE(body, std::nullopt);
    EXPECT_FLOAT_EQ(body->Bounds.Y, rest);
    EXPECT_EQ(body->Color, gfx::LightTheme().Foreground);
    // The arrow on the top edge, pointing up at the element.
    bool arrow = false;
    for (const gfx::Triangle& t : canvas_->Triangles()) {
      arrow |= t.Layer == components::kTooltipLayer && t.Points[2].Y == rest - 4;
    }
    EXPECT_TRUE(arrow);
    Close();
  }
}

TEST_F(TooltipPageTest, AFingersLongPressShowsItAtOnceForOneAndAHalfSeconds) {
  // A delay longer than the long press: only the hold can show it.
  Open(withDelay(10'000 * app::kMs));
  ASSERT_FALSE(HasFatalFailure());
  const gfx::Point save = Middle(RectOf("Save"));
  LongPress(save);
  EXPECT_EQ(Shown(), "Save the entry");
  Touch(PointerEventKind::kUp, save);
  Redraw();
  EXPECT_EQ(Shown(), "Save the entry");
  Wait(800);
  EXPECT_EQ(Shown(), "Save the entry");
  Wait(800);  // past the 1.5 s
  EXPECT_EQ(Shown(), "");

  // A mouse click on an element ends a hold at once.
  LongPress(save);
  Touch(PointerEventKind::kUp, save);
  Redraw();
  ASSERT_EQ(Shown(), "Save the entry");
  Press(Middle(RectOf("Top")));
  EXPECT_EQ(Shown(), "");

  // A long press in a text field keeps its own meaning.
  const gfx::Point field = Middle(RectOf("Name"));
  LongPress(field);
  Touch(PointerEventKind::kUp, field);
  Redraw();
  EXPECT_EQ(Shown(), "");
}

TEST_F(TooltipPageTest, ACutLabelShowsItsFullTextAfterTheDelayUntilAPress) {
  configure_ = [](base::PageConfig& c) { c.EllipsisTooltips = true; };
  Open(withDelay(500 * app::kMs));
  ASSERT_FALSE(HasFatalFailure());
  gfx::Rect label;
  for (const gfx::Text& t : canvas_->Texts()) {
    if (t.Value.starts_with("A ")) label = t.Bounds;
  }
  ASSERT_GT(label.Width, 0);
  const gfx::Point at = Middle(label);
  Move(at);
  ASSERT_EQ(page_->HoveredText().Text, kCut);
  EXPECT_EQ(Shown(true), "");
  Wait(499);
  EXPECT_EQ(Shown(true), "");
  Wait(1);
  EXPECT_EQ(Shown(true), kCut);
  Wait(200);
  const auto body = Body();
  ASSERT_NE(body, std::nullopt);
  EXPECT_FLOAT_EQ(body->Bounds.Y,
                  page_->HoveredText().Bounds.Y + page_->HoveredText().Bounds.Height + 10);
  // A press puts it away while the same hint stays under the pointer.
  Pointer(PointerEventKind::kDown, at);
  Redraw();
  Pointer(PointerEventKind::kUp, at);
  Wait(1000);
  EXPECT_EQ(Shown(true), "");
}

}  // namespace
}  // namespace nodra::ui
