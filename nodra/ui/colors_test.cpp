// The installed swatch painter on a page in a headless window: what the
// swatch node's side record and flags turn into on the canvas and in its
// region.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "nodra/app/window_testutil.h"
#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/ui/colors_internal.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

using base::Ctx;

class SwatchPageTest : public app::HeadlessWindowTest {
 protected:
  SwatchPageTest() {
    useColor();
    installColorHooks();  // other suites may have emptied the hooks
  }
  ~SwatchPageTest() override { Close(); }

  void Open() {
    base::PageConfig config;
    config.View = [this](Ctx& ctx) {
      const base::Box b = ui::ColorSwatch(ctx, chosen, "Teal", colour);
      base::Frame& f = *ctx.f;
      swatch = b.GetI();
      base::Extra& e = f.Extra(swatch);
      e.swatchFlush = flush;
      e.swatchSkipTab = skipTab;
      if (disabled) f.At(swatch).Flags |= base::kFlagDisabled;
    };
    page_ = ui::NewPage(std::move(config));
    OpenWindow(Configure(page_, app::Config{}));
    ASSERT_TRUE(window_->CallRedraw());
  }
  base::Frame& F() { return *page_->Holder().Frame; }
  // The disc drawn on the swatch's box grown or shrunk by d on every side.
  std::optional<gfx::Rectangle> Disc(float inset) {
    const gfx::Rect r = F().At(swatch).Rect;
    const gfx::Rect want{r.X + inset, r.Y + inset, r.Width - 2 * inset, r.Height - 2 * inset};
    for (const gfx::Rectangle& d : canvas_->Rectangles()) {
      if (d.Bounds == want) return d;
    }
    return std::nullopt;
  }

  std::shared_ptr<base::Page> page_;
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
    Open();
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

}  // namespace
}  // namespace nodra::ui
