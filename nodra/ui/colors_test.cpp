// The installed swatch painter on a page in a headless window: what the
// swatch node's side record and flags turn into on the canvas and in its
// region.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "nodra/base/color.h"
#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/ui/colors_internal.h"
#include "nodra/ui/page_testutil.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

using base::Ctx;

// The colour painters, filled again: other suites may have emptied the hooks.
class ColorPageTest : public StyledPageTest {
 protected:
  ColorPageTest() {
    useColor();
    installColorHooks();
  }
};

class SwatchPageTest : public ColorPageTest {
 protected:
  void Declare(Ctx& ctx) override {
    const base::Box b = ui::ColorSwatch(ctx, chosen, "Teal", colour);
    base::Frame& f = *ctx.f;
    swatch = b.GetI();
    base::extraRare& e = f.RareAt(swatch);
    e.swatchFlush = flush;
    e.swatchSkipTab = skipTab;
    if (disabled) f.At(swatch).Flags |= base::kFlagDisabled;
  }
  // The disc drawn on the swatch's box inset by inset on every side.
  std::optional<gfx::Rectangle> Disc(float inset) {
    const gfx::Rect r = F().At(swatch).Rect;
    const gfx::Rect want{r.X + inset, r.Y + inset, r.Width - 2 * inset, r.Height - 2 * inset};
    for (const gfx::Rectangle& d : canvas_->Rectangles()) {
      if (d.Bounds == want) return d;
    }
    return std::nullopt;
  }

  int32_t swatch = -1;
  bool chosen = false, flush = false, skipTab = false, disabled = false;
  gfx::Color colour{0.1f, 0.6f, 0.6f, 1};
};

TEST_F(SwatchPageTest, TheNodesMarksReachTheChipAndItsRegion) {
  struct Case {
    const char* name;
    bool chosen, flush, skipTab, disabled;
    float colourInset;
    bool checked, skipsTab;
  };
  const Case cases[] = {
      {"plain", false, false, false, false, 5, false, false},
      {"chosen", true, false, false, false, 5, true, false},
      {"flush", false, true, false, false, 1, false, false},
      {"marked to skip Tab", false, false, true, false, 5, false, true},
      {"disabled: not focusable at all", false, false, false, true, 5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    chosen = c.chosen;
    flush = c.flush;
    skipTab = c.skipTab;
    disabled = c.disabled;
    OpenPage();
    ASSERT_FALSE(HasFatalFailure());
    const gfx::Theme& t = F().Palette;
    EXPECT_EQ(F().At(swatch).Rect.Width, 28);

    gfx::Color ring = c.chosen ? t.Foreground : t.Input, inside = colour;
    if (c.disabled) {
      ring.Alpha *= 0.4f;
      inside.Alpha *= 0.4f;
    }
    const auto outer = Disc(0);
    ASSERT_TRUE(outer.has_value());
    EXPECT_EQ(outer->Color, ring);
    const auto disc = Disc(c.colourInset);
    ASSERT_TRUE(disc.has_value());
    EXPECT_EQ(disc->Color, inside);
    EXPECT_EQ(Disc(2).has_value(), !c.flush);  // the gap in the background

    const gfx::ID id = F().At(swatch).ID;
    const gfx::Hit* hit = nullptr;
    for (const gfx::Hit& h : canvas_->Hits()) {
      if (h.ID == id) hit = &h;
    }
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->Label, "Teal");
    EXPECT_EQ(hit->Role, gfx::Role::kRadio);
    EXPECT_EQ(hit->Checked, c.checked);
    EXPECT_EQ(hit->Disabled, c.disabled);
    EXPECT_EQ(hit->SkipTab, c.skipsTab);
    EXPECT_EQ(hit->Focusable, !c.disabled);
  }
}

// A colour picker bound to a target, its trigger a 32 by 32 slot at the top
// left of a 400 by 400 window, painted through the installed hook.
class PickerPageTest : public ColorPageTest {
 protected:
  PickerPageTest() { state.target = &target; }

  void Declare(Ctx& ctx) override {
    base::Frame& f = *ctx.f;
    const base::Box b = f.Slot().Size(32, 32);
    trigger = b.GetI();
    f.At(trigger).ID = triggerID = ui::ID(ctx);
    f.RareAt(trigger).picker = &state;
    f.paintPickerFn = [](base::Frame& fr, base::Node& n) { base::PaintColorPickerHook(fr, n); };
  }
  void ClickTrigger() { Click(F().At(trigger).Rect); }
  // Types text into the hex field as its editor would and takes it in.
  void TypeHex(std::string_view text) {
    state.hexEditor = text::Editor();
    state.hexEditor.Insert(text);
    state.syncHex();
    Redraw();
  }

  base::ColorPickerState state;
  gfx::Color target{0, 0, 0, 0};
  int32_t trigger = -1;
  gfx::ID triggerID;
};

TEST_F(PickerPageTest, ATransparentTargetOpensOnTheDefaultBlueAndTheTriggerToggles) {
  OpenPage();
  ASSERT_FALSE(HasFatalFailure());
  const gfx::Hit* chip = Region(triggerID);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->Label, "Choose color");
  EXPECT_FALSE(chip->Expanded);

  ClickTrigger();
  ASSERT_TRUE(state.open);
  EXPECT_NEAR(state.draft.Color().Red, 0.231f, 1e-5f);
  EXPECT_NEAR(state.draft.Color().Green, 0.51f, 1e-5f);
  EXPECT_NEAR(state.draft.Color().Blue, 0.965f, 1e-5f);
  EXPECT_EQ(state.hexEditor.String(), "#3B82F6");
  // The toggling pass draws nothing of the panel; the next one does, with the
  // layout of a 400-high window.
  Redraw();
  EXPECT_TRUE(Region(triggerID)->Expanded);
  EXPECT_FLOAT_EQ(state.layout.Content.Height, 264);
  ASSERT_NE(Region(state.layout.IDs.Apply), nullptr);
  EXPECT_EQ(Region(state.layout.IDs.Dismiss)->Label, "Dismiss popover");

  ClickTrigger();
  EXPECT_FALSE(state.open);
  EXPECT_EQ(target, (gfx::Color{0, 0, 0, 0}));
}

TEST_F(PickerPageTest, AnOpaqueTargetOpensOnItselfAndOkWritesTheDraft) {
  target = {1, 0, 0, 1};
  OpenPage();
  ClickTrigger();
  Redraw();
  EXPECT_EQ(state.hexEditor.String(), "#FF0000");
  for (const char* hex : {"#3B82F6", "#3b82f6"}) {
    SCOPED_TRACE(hex);
    TypeHex(hex);
    EXPECT_FALSE(state.invalid);
    EXPECT_FALSE(Region(state.layout.IDs.Apply)->Disabled);
  }
  Click(Region(state.layout.IDs.Apply)->Bounds);
  EXPECT_FALSE(state.open);
  EXPECT_TRUE(state.applied);
  EXPECT_NEAR(target.Blue, 0xF6 / 255.0f, 1e-5f);
}

TEST_F(PickerPageTest, AnInvalidHexDisablesOkAndTheButtonsCloseAsTheySay) {
  struct Case {
    const char* name;
    gfx::ID base::ColorPickerIDs::*button;
    gfx::Color after;
    bool applied;
  };
  const gfx::Color green{0, 1, 0, 1};
  const Case cases[] = {
      {"Cancel keeps the target", &base::ColorPickerIDs::Cancel, green, false},
      {"Clear empties it", &base::ColorPickerIDs::Clear, {0, 0, 0, 0}, true},
      {"Dismiss keeps it", &base::ColorPickerIDs::Dismiss, green, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    target = green;
    state = {};
    state.target = &target;
    OpenPage();
    ClickTrigger();
    Redraw();
    TypeHex("#GG0000");
    ASSERT_TRUE(state.invalid);
    EXPECT_TRUE(Region(state.layout.IDs.Apply)->Disabled);
    const auto error = std::find_if(canvas_->Texts().begin(), canvas_->Texts().end(),
                                    [](const gfx::Text& t) { return t.Value == "Invalid color"; });
    EXPECT_NE(error, canvas_->Texts().end());

    const gfx::ID button = state.layout.IDs.*c.button;
    gfx::Rect at = Region(button)->Bounds;
    if (button == state.layout.IDs.Dismiss) at = {380, 380, 10, 10};  // outside the panel
    Click(at);
    EXPECT_FALSE(state.open);
    EXPECT_EQ(target, c.after);
    EXPECT_EQ(state.applied, c.applied);
    Redraw();
    EXPECT_FALSE(state.restoreFocus);  // asked of the canvas
    Redraw();
    EXPECT_EQ(canvas_->Focused(), triggerID);  // focus went back to the chip
  }
}

}  // namespace
}  // namespace nodra::ui
