// The installed dialog framer and painter on a page in a headless window:
// the panel's size, the scrim, the recorded order of the dialog's regions,
// the focus trap, Escape and the initial focus ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/paint_testing.h"
#include "nodra/base/repeat_testutil.h"
#include "nodra/ui/controls_testutil.h"
#include "nodra/ui/overlays_internal.h"
#include "nodra/ui/overlays_testutil.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

using base::Ctx;

class DialogTest : public OverlayPageTest {
 protected:
  DialogTest() {
    // The fixture empties the hooks after each test; the installers' bodies
    // run once per process.
    installControls();
    useDialog();
    installDialogHooks();
  }
  // The slots stay filled for the suites after this one (which rely on the
  // installers having run); only the dialog hooks a case replaced go back.
  ~DialogTest() override { installDialogHooks(); }

  void Declare(Ctx& ctx) override {
    base::Column(ctx).Children([&] { openerID = ctx.f->At(ui::Button(ctx, "Open").GetI()).ID; });
    const auto body = [&] { insideID = ctx.f->At(ui::Button(ctx, "Inside").GetI()).ID; };
    const auto footer = [&] {
      ui::Button(ctx, "Cancel");
      ui::Button(ctx, deleteLabel);
    };
    if (ui::Modal(ctx, &open, "Delete entry", "", width, 0, false, {}, body, footer)) ++dismissed;
  }

  const base::DialogDecl* Decl() {
    base::Widgets& w = base::WidgetsOf(*page_->Holder().Frame);
    return w.dialogs.empty() ? nullptr : &w.dialogs[0];
  }
  // The index of the first region matching, or -1.
  template <class F>
  int IndexOf(F&& match) {
    const auto hits = canvas_->Hits();
    for (size_t i = 0; i < hits.size(); ++i) {
      if (match(hits[i])) return static_cast<int>(i);
    }
    return -1;
  }
  const gfx::Hit* HitOf(gfx::ID id) {
    const int i = IndexOf([&](const gfx::Hit& h) { return h.ID == id; });
    return i < 0 ? nullptr : &canvas_->Hits()[static_cast<size_t>(i)];
  }

  bool open = true;
  float width = 0;
  int dismissed = 0;
  std::string deleteLabel = "Delete";
  gfx::ID openerID, insideID;
};

TEST_F(DialogTest, ThePanelIsSizedCentredAndDrawnInOrderOverTheScrim) {
  struct Case {
    const char* name;
    int windowWidth;
    bool dark;
    float panelWidth;
    float alpha;
  };
  const Case cases[] = {
      {"a wide light window", 800, false, 448, 0.4f},
      {"a narrow dark window", 300, true, 268, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open = true;
    Open(c.windowWidth, 400, c.dark ? gfx::DarkTheme() : gfx::LightTheme());
    ASSERT_FALSE(HasFatalFailure());
    timers_->Advance(200 * app::kMs);  // past the fades
    Redraw();
    const base::DialogDecl* d = Decl();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->layer, 12);

    // Scrim, dismiss region, block over the panel, the title, the close button.
    const int dismiss = IndexOf([&](const gfx::Hit& h) { return h.ID == d->asked.DismissID; });
    const int block = IndexOf([](const gfx::Hit& h) { return h.Block && h.ID.IsZero(); });
    const int close = IndexOf([&](const gfx::Hit& h) { return h.ID == d->asked.CloseID; });
    ASSERT_GE(dismiss, 0);
    ASSERT_GT(block, dismiss);
    ASSERT_GT(close, block);
    const auto hits = canvas_->Hits();
    EXPECT_EQ(hits[static_cast<size_t>(dismiss)].Label, "Dismiss dialog");
    EXPECT_TRUE(hits[static_cast<size_t>(dismiss)].Backdrop);
    EXPECT_FALSE(hits[static_cast<size_t>(dismiss)].Focusable);
    EXPECT_EQ(hits[static_cast<size_t>(close)].Label, "Close dialog");
    EXPECT_EQ(hits[static_cast<size_t>(close)].Role, gfx::Role::kButton);

    const gfx::Rect panel = hits[static_cast<size_t>(block)].Bounds;
    EXPECT_EQ(panel.Width, c.panelWidth);
    EXPECT_FLOAT_EQ(panel.X + panel.Width * 0.5f, c.windowWidth * 0.5f);
    EXPECT_FLOAT_EQ(panel.Y + panel.Height * 0.5f, 200);

    const auto rects = canvas_->Rectangles();
    const auto scrim = std::find_if(rects.begin(), rects.end(), [&](const gfx::Rectangle& r) {
      // The window's own background is opaque; the scrim over it is not.
      return r.Bounds == gfx::Rect{0, 0, static_cast<float>(c.windowWidth), 400} &&
             r.Color.Alpha < 1;
    });
    ASSERT_NE(scrim, rects.end());
    EXPECT_EQ(scrim->Color, (gfx::Color{0, 0, 0, c.alpha}));
    bool title = false;
    for (const gfx::Text& t : canvas_->Texts()) title |= t.Value == "Delete entry";
    EXPECT_TRUE(title);

    // The footer buttons sit in the panel's bottom row, right-aligned.
    const gfx::Hit* del = nullptr;
    for (const gfx::Hit& h : hits) {
      if (h.Label == "Delete") del = &h;
    }
    ASSERT_NE(del, nullptr);
    const float pad = gfx::LightTheme().Metrics.PadSurface + gfx::LightTheme().Metrics.GapItem;
    EXPECT_FLOAT_EQ(del->Bounds.X + del->Bounds.Width, panel.X + panel.Width - pad);
    EXPECT_LE(del->Bounds.Y + del->Bounds.Height, panel.Y + panel.Height - pad + 0.01f);
    Close();
  }
}

TEST_F(DialogTest, FocusStaysInsideAndTheRingShowsOnTheFirstButton) {
  Open(400, 300);
  ASSERT_FALSE(HasFatalFailure());
  Redraw();
  EXPECT_EQ(canvas_->InitialFocus(), insideID);
  EXPECT_TRUE(canvas_->InitialFocusVisible());
  EXPECT_EQ(canvas_->Focused(), insideID);
  const base::DialogDecl* d = Decl();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(canvas_->TrappedFocusScope(), d->asked.Scope);

  // Tab visits the body, the footer and the close button, never the page
  // under the dialog, and comes back round.
  std::vector<gfx::ID> seen;
  for (int i = 0; i < 8; ++i) {
    Key(gfx::Key::kTab);
    const gfx::ID now = canvas_->Focused();
    ASSERT_FALSE(now.IsZero());
    EXPECT_NE(now, openerID);
    if (std::find(seen.begin(), seen.end(), now) == seen.end()) seen.push_back(now);
  }
  EXPECT_EQ(seen.size(), 4u);  // Inside, Cancel, Delete, the close button

  // Escape dismisses it once; the page's own button is left.
  Key(gfx::Key::kEscape);
  EXPECT_FALSE(open);
  EXPECT_EQ(dismissed, 1);
  Redraw();
  EXPECT_EQ(Decl(), nullptr);
}

// Once its fades have settled, an unchanged dialog's panel (header, body
// and footer) is taken again whole from the canvas's slots, pass after
// pass, recording what a pass painted in full records; the footer's
// buttons keep their footer group, and a label changed in the footer is
// painted anew.
TEST_F(DialogTest, AnUnchangedPanelIsTakenAgainWholeAsAFullPassPaintsIt) {
  Open(400, 300);
  ASSERT_FALSE(HasFatalFailure());
  timers_->Advance(200 * app::kMs);  // past the fades
  Redraw();
  Redraw();
  base::Frame& f = *page_->Holder().Frame;
  const auto passAgainstFull = [&] {
    Redraw();
    const uint32_t repeated = f.repeated, alone = f.repeatedAlone;
    const base::recordedFrame got = base::RecordFrame(*canvas_);
    f.repeatOff = true;
    Redraw();
    f.repeatOff = false;
    base::ExpectSameFrame(got, base::RecordFrame(*canvas_));
    return std::pair{repeated, alone};
  };
  const auto footerGroups = [&](std::string_view second) {
    const gfx::Hit* cancel = nullptr;
    const gfx::Hit* other = nullptr;
    for (const gfx::Hit& h : canvas_->Hits()) {
      if (h.Label == "Cancel") cancel = &h;
      if (h.Label == second) other = &h;
    }
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(cancel->DialogFooter, cancel->ID);
    EXPECT_EQ(other->DialogFooter, cancel->ID);
  };
  // The page's column and the dialog's panel, nothing on its own.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(passAgainstFull(), (std::pair<uint32_t, uint32_t>{2, 0})) << i;
    footerGroups("Delete");
  }
  deleteLabel = "Remove";
  passAgainstFull();
  EXPECT_TRUE(base::ShowsText(*canvas_, "Remove"));
  EXPECT_FALSE(base::ShowsText(*canvas_, "Delete"));
  footerGroups("Remove");
  EXPECT_EQ(passAgainstFull(), (std::pair<uint32_t, uint32_t>{2, 0}));
  footerGroups("Remove");
}

TEST_F(DialogTest, TheEscapeTargetFollowsTheRegionsAndTheDisabledFlag) {
  struct Case {
    const char* name;
    bool noDismiss;
    uint32_t flags;
    enum { kDismiss, kClose, kNone } escape;
  };
  const Case cases[] = {
      {"dismiss and close", false, 0, Case::kDismiss},
      {"close only", true, 0, Case::kClose},
      {"a disabled node", false, base::kFlagDisabled, Case::kNone},
      // A colour on the node is flag 0x100; it must not read as disabled.
      {"a coloured node", false, base::kFlagColorSet, Case::kDismiss},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::DialogFrameHook = [&c](base::Frame& f, const base::DialogSpec& asked) {
      base::DialogSpec s = asked;
      if (c.noDismiss) s.DismissID = {};
      const base::Box b = frameDialog(f, s);
      f.At(b.GetI()).Flags |= c.flags;
      return b;
    };
    open = true;
    Open(400, 300);
    ASSERT_FALSE(HasFatalFailure());
    Redraw();
    const base::DialogDecl* d = Decl();
    ASSERT_NE(d, nullptr);
    const gfx::ID want = c.escape == Case::kDismiss ? d->asked.DismissID
                         : c.escape == Case::kClose ? d->asked.CloseID
                                                    : gfx::ID{};
    EXPECT_EQ(canvas_->EscapeTarget(), want);
    const gfx::Hit* close = HitOf(d->asked.CloseID);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->Disabled, c.escape == Case::kNone);
    if (!c.noDismiss) {
      const gfx::Hit* dismiss = HitOf(d->asked.DismissID);
      ASSERT_NE(dismiss, nullptr);
      EXPECT_EQ(dismiss->Disabled, c.escape == Case::kNone);
    }
    // Only a dialog that reacts takes the initial focus.
    EXPECT_EQ(canvas_->InitialFocus() == insideID, c.escape != Case::kNone);
    Key(gfx::Key::kEscape);
    EXPECT_EQ(open, c.escape == Case::kNone);
    Close();
  }
}

class PopoverTest : public OverlayPageTest {
 protected:
  PopoverTest() {
    installControls();
    usePopover();
    installPopoverHooks();
  }

  void Open() { OverlayPageTest::Open(600, 400); }

  void Declare(Ctx& ctx) override {
    base::Box anchor, below;
    base::Column(ctx).Children([&] {
      base::Column(ctx).Size(10, 100);
      base::Row(ctx).Children([&] {
        base::Column(ctx).Size(200, 10);
        anchor = ui::Button(ctx, "Anchor").Size(100, 30);
      });
      base::Column(ctx).Size(10, 150);
      below = ui::Button(ctx, "Below").Size(100, 30);
    });
    if (anchor.Clicked()) ++anchorClicks;
    if (below.Clicked()) ++belowClicks;
    anchorID = ctx.f->At(anchor.GetI()).ID;
    const gfx::ID inner = ctx.page->IdentityTree()->Feature("inner").At(0);
    const gfx::ID second = ctx.page->IdentityTree()->Feature("inner").At(1);
    innerID = inner;
    asked.InitialFocusID = inner;
    ui::Popover(
        ctx, anchor, &open,
        [&] {
          ctx.f->Button(inner, "In").Size(80, 24);
          ctx.f->Button(second, "Also").Size(80, 24);
        },
        asked);
  }
  const gfx::Hit* PanelBlock() {
    for (const gfx::Hit& h : canvas_->Hits()) {
      if (h.Block && h.ID.IsZero() && h.Bounds.Width == 288) return &h;
    }
    return nullptr;
  }

  base::PopoverSpec asked;
  bool open = true;
  int anchorClicks = 0, belowClicks = 0;
  gfx::ID anchorID, innerID;
};

TEST_F(PopoverTest, OpensBelowItsAnchorCentredAt288) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  const gfx::Hit* panel = PanelBlock();
  ASSERT_NE(panel, nullptr);
  const gfx::Rect anchorRect = RectOf("Anchor");
  EXPECT_FLOAT_EQ(panel->Bounds.Y, anchorRect.Y + anchorRect.Height + 4);
  EXPECT_FLOAT_EQ(panel->Bounds.X + panel->Bounds.Width / 2, anchorRect.X + anchorRect.Width / 2);
  const base::Widgets& w = base::WidgetsOf(*page_->Holder().Frame);
  ASSERT_EQ(w.popovers.size(), 1u);
  EXPECT_EQ(w.popovers[0].layer, 12);
  EXPECT_EQ(canvas_->EscapeTarget(), w.popovers[0].asked.DismissID);
  int dismissRegions = 0;
  for (const gfx::Hit& h : canvas_->Hits()) dismissRegions += h.Label == "Dismiss popover";
  EXPECT_EQ(dismissRegions, 2);  // the window and the anchor
}

TEST_F(PopoverTest, PressesOutsideAndOnTheAnchorCloseItAsFlagged) {
  struct Case {
    const char* name;
    bool consume, keepOnAnchor, onAnchor;
    bool staysOpen;
    int anchorClicks, belowClicks;
  };
  const Case cases[] = {
      {"outside, passing through", false, false, false, false, 0, 1},
      {"outside, consumed", true, false, false, false, 0, 0},
      {"the anchor closes it", false, false, true, false, 0, 0},
      // The window's region still closes it; the anchor gets the press too.
      {"the anchor kept takes the press", false, true, true, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked = {};
    asked.ConsumeOutsidePress = c.consume;
    asked.KeepOpenOnAnchor = c.keepOnAnchor;
    open = true;
    anchorClicks = belowClicks = 0;
    Open();
    ASSERT_FALSE(HasFatalFailure());
    Press(Middle(RectOf(c.onAnchor ? "Anchor" : "Below")));
    Redraw();
    EXPECT_EQ(open, c.staysOpen);
    EXPECT_EQ(anchorClicks, c.anchorClicks);
    EXPECT_EQ(belowClicks, c.belowClicks);
    Close();
  }
}

TEST_F(PopoverTest, InitialFocusOncePerOpeningAndBackToTheAnchorOnClose) {
  open = false;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Key(gfx::Key::kTab);
  ASSERT_EQ(canvas_->Focused(), anchorID);
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    open = true;
    Redraw();
    Redraw();
    EXPECT_EQ(canvas_->Focused(), innerID);
    // Moving on inside: a later pass does not take the focus back.
    Key(gfx::Key::kTab);
    Redraw();
    EXPECT_NE(canvas_->Focused(), innerID);
    Key(gfx::Key::kEscape);
    EXPECT_FALSE(open);
    Redraw();
    EXPECT_EQ(canvas_->Focused(), anchorID);
  }
}

TEST_F(PopoverTest, EntersSlidingVerticallyOnEverySideUnlessInstant) {
  struct Case {
    const char* name;
    uint8_t side;
    bool instant;
  };
  const Case cases[] = {
      {"below", 0, false},
      // Beside its anchor it still slides from above, not from the side.
      {"to the right", 2, false},
      {"instant", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked = {};
    asked.Side = c.side;
    asked.Instant = c.instant;
    open = false;
    Open();
    ASSERT_FALSE(HasFatalFailure());
    open = true;
    Redraw();
    timers_->Advance(50 * app::kMs);
    Redraw();
    const gfx::Hit* block = PanelBlock();
    ASSERT_NE(block, nullptr);
    const gfx::Rect rest = block->Bounds;
    // The panel as drawn this frame: its widest rectangle on the popover's
    // layer.
    const base::Widgets& w = base::WidgetsOf(*page_->Holder().Frame);
    ASSERT_EQ(w.popovers.size(), 1u);
    const gfx::Rectangle* drawn = nullptr;
    for (const gfx::Rectangle& r : canvas_->Rectangles()) {
      if (r.Layer == w.popovers[0].layer &&
          (drawn == nullptr || r.Bounds.Width > drawn->Bounds.Width)) {
        drawn = &r;
      }
    }
    ASSERT_NE(drawn, nullptr);
    const float dx = drawn->Bounds.X - rest.X, dy = drawn->Bounds.Y - rest.Y;
    EXPECT_NEAR(dx, 0, 0.5f);
    if (c.instant) {
      EXPECT_NEAR(dy, 0, 0.5f);
      EXPECT_EQ(drawn->Color.Alpha, 1);
    } else {
      // Half-way in from 8 px above.
      EXPECT_LT(dy, -1);
      EXPECT_GT(dy, -8);
      EXPECT_LT(drawn->Color.Alpha, 1);
    }
    Close();
  }
}

}  // namespace
}  // namespace nodra::ui
