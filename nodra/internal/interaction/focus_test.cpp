/*
 * Drives Focus through whole paints on a real canvas and checks which element holds the focus,
 * whether the ring shows and which regions the router ends up with. A test describes pages as
 * lambdas, paints them in turn and acts as the user between paints. Such actions go straight to
 * the router, so Refresh has to follow before Focused() is read: Focus answers from its own copy
 * of the focused ID. Much of what is checked depends on the previous frame, so the order of the
 * Paint calls is part of each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/internal/interaction/interaction.h"
#include "nodra/internal/interaction/interaction_testutil.h"

namespace nodra::interaction {
namespace {

using gfx::Key;
using gfx::Modifiers;
using gfx::Rect;

// A focusable button at slot i of a row, 10 px wide.
Rect At(int i) { return Rect{float(i) * 20, 0, 10, 10}; }

// Each test gets a new canvas and a new Focus, but both live through all paints of that test.
// Loops over independent cases therefore have to replace focus_ themselves.
class FocusTest : public testing::Test {
 protected:
  // One paint: a fresh recording, the page's declarations, then Sync.
  void Paint(const std::function<void(gfx::Canvas&)>& page) {
    canvas_.Reset();
    page(canvas_);
    // Sync comes last because it reads the hits and requests that the page has just recorded.
    focus_.Sync(canvas_);
  }
  // The ID and the slot are independent, so two buttons can be laid over each other by giving them
  // the same slot.
  void Button(gfx::Canvas& c, uint32_t id, int slot, gfx::HitOptions opts = {}) {
    c.HitWithOptions(Id(id), At(slot), "b", opts);
  }
  gfx::Canvas canvas_;
  Focus focus_;
};

// Button 1 lies outside the trapped scope and buttons 2 and 3 inside, so any step that reached 1
// would show a leak in the trap.
TEST_F(FocusTest, DialogInitialRingThenTabThenPress) {
  auto dialog = [&](gfx::Canvas& c) {
    Button(c, 1, 0);
    c.PushFocusScope(Id(50));
    c.TrapFocus(Id(50));
    Button(c, 2, 1);
    Button(c, 3, 2);
    c.SetInitialFocusWithVisibility(Id(2), true);
    c.PopFocusScope();
  };
  Paint(dialog);
  EXPECT_EQ(focus_.Focused(), Id(2));
  EXPECT_TRUE(focus_.KeyboardFocus());
  EXPECT_EQ(focus_.PaintTarget(), std::make_pair(Id(2), true));
  Paint(dialog);  // the ring stays while the focus does
  EXPECT_TRUE(focus_.KeyboardFocus());

  auto r = focus_.Router().KeyDown(Key::kTab, Modifiers::kNone, false);
  EXPECT_EQ(r.focused, Id(3));
  focus_.Refresh();
  // Refresh has to come first: the ring depends on whether something is focused, which is read
  // from the copy Refresh updates.
  focus_.SetKeyboardFocus();
  Paint(dialog);
  EXPECT_EQ(focus_.Focused(), Id(3));
  EXPECT_TRUE(focus_.KeyboardFocus());
  // Tab stays inside the trapped scope.
  focus_.Router().KeyDown(Key::kTab, Modifiers::kNone, false);
  focus_.Refresh();
  EXPECT_EQ(focus_.Focused(), Id(2));

  // Slot 2 spans x 40 to 50, so (45, 5) is inside button 3. The press keeps the focus there but
  // hides the ring.
  focus_.PointerDown(Id(3), 45, 5);
  EXPECT_EQ(focus_.Focused(), Id(3));
  EXPECT_FALSE(focus_.KeyboardFocus());
}

// The initial focus moves in the same way as with a visible request; only the ring differs.
TEST_F(FocusTest, InitialFocusWithoutVisibilityShowsNoRing) {
  Paint([&](gfx::Canvas& c) {
    c.PushFocusScope(Id(50));
    c.TrapFocus(Id(50));
    Button(c, 2, 1);
    c.SetInitialFocusWithVisibility(Id(2), false);
    c.PopFocusScope();
  });
  EXPECT_EQ(focus_.Focused(), Id(2));
  EXPECT_FALSE(focus_.KeyboardFocus());
}

TEST_F(FocusTest, RequestPaintedOneFrameLate) {
  Paint([&](gfx::Canvas& c) {
    Button(c, 1, 0);
    c.RequestFocus(Id(2));
  });
  // Button 2 has no hit in this frame, so nothing can take the focus yet. The request is honoured
  // in the first frame that paints it.
  EXPECT_EQ(focus_.Focused(), ID{});
  auto both = [&](gfx::Canvas& c) {
    Button(c, 1, 0);
    Button(c, 2, 1);
    c.RequestFocus(Id(2));
  };
  Paint(both);
  EXPECT_EQ(focus_.Focused(), Id(2));
  // The user moves on; the standing request does not pull the focus back.
  ASSERT_TRUE(focus_.Router().Focus(Id(1)));
  focus_.Refresh();
  Paint(both);
  EXPECT_EQ(focus_.Focused(), Id(1));
  // Withdrawn and asked again: honoured again.
  Paint([&](gfx::Canvas& c) {
    Button(c, 1, 0);
    Button(c, 2, 1);
  });
  // The frame without the request is what makes this one count as new; repeating it without a gap
  // had no effect above.
  Paint(both);
  EXPECT_EQ(focus_.Focused(), Id(2));
}

// Both targets are painted and enabled, so the result shows which request has priority and not
// which element was available.
TEST_F(FocusTest, OneShotBeatsPersistent) {
  Paint([&](gfx::Canvas& c) {
    Button(c, 1, 0);
    Button(c, 2, 1);
    c.RequestFocus(Id(1));
    c.RequestFocusOnce(Id(2));
  });
  EXPECT_EQ(focus_.Focused(), Id(2));
  EXPECT_EQ(canvas_.FocusOnce(), ID{});  // taken off the canvas
}

// A request raised between paints sits on a canvas that the next Paint resets. Carry moves it into
// Focus first, and the following Sync uses it up.
TEST_F(FocusTest, RequestsCarriedFromAnEventPass) {
  auto page = [&](gfx::Canvas& c) {
    Button(c, 1, 0);
    Button(c, 2, 1);
  };
  Paint(page);
  EXPECT_FALSE(focus_.Carries());
  canvas_.RequestFocusOnce(Id(2));  // raised by a click handler
  focus_.Carry(canvas_);
  EXPECT_TRUE(focus_.Carries());
  EXPECT_EQ(canvas_.FocusOnce(), ID{});
  Paint(page);  // the repaint itself asks for nothing
  EXPECT_EQ(focus_.Focused(), Id(2));
  EXPECT_FALSE(focus_.Carries());

  // The persistent kind is carried too, although the page itself never repeats it.
  canvas_.RequestFocus(Id(1));
  focus_.Carry(canvas_);
  Paint(page);
  EXPECT_EQ(focus_.Focused(), Id(1));
}

// Button 1 has the focus when the popover with button 3 opens, so 1 is where the focus should
// return. Button 2 is the element outside that the user may have moved to.
TEST_F(FocusTest, FocusReturnOnlyWhenInsideOrNowhere) {
  struct Case {
    const char* name;
    uint32_t focusAtClose;  // 0: nothing
    uint32_t want;
  };
  const Case cases[] = {
      {"inside the popover", 3, 1},
      {"nowhere", 0, 1},
      {"moved outside", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so a new Focus keeps the focus and the return list of one case
    // out of the next.
    Focus fresh;
    focus_ = std::move(fresh);
    auto base = [&](gfx::Canvas& cv) {
      Button(cv, 1, 0);
      Button(cv, 2, 1);
    };
    Paint(base);
    ASSERT_TRUE(focus_.Router().Focus(Id(1)));
    focus_.Refresh();
    auto open = [&](gfx::Canvas& cv) {
      base(cv);
      cv.PushFocusScope(Id(60));
      cv.ReturnFocus(Id(60));
      Button(cv, 3, 2);
      cv.PopFocusScope();
    };
    Paint(open);
    ASSERT_EQ(focus_.Returns().size(), 1u);
    EXPECT_EQ(focus_.Returns()[0].to, Id(1));
    if (c.focusAtClose == 0) {
      focus_.Router().Blur();
    } else {
      ASSERT_TRUE(focus_.Router().Focus(Id(c.focusAtClose)));
    }
    focus_.Refresh();
    // This extra frame lets Sync note whether the focus is inside the open popover. The closing
    // frame no longer has button 3, so the decision there rests on what was noted here.
    Paint(open);
    Paint(base);  // closed
    EXPECT_EQ(focus_.Focused(), Id(c.want));
    EXPECT_TRUE(focus_.Returns().empty());
  }
}

TEST_F(FocusTest, AutofocusOnlyOnTheFirstPaintedFrame) {
  auto with = [&](gfx::Canvas& c) {
    Button(c, 1, 0);
    Button(c, 2, 1, {.Disabled = true, .Autofocus = true});  // cannot take it
    Button(c, 3, 2, {.Autofocus = true});
    Button(c, 4, 3, {.Autofocus = true});  // later ones are not tried
  };
  auto without = [&](gfx::Canvas& c) { Button(c, 1, 0); };
  Paint(with);
  EXPECT_EQ(focus_.Focused(), Id(3));
  ASSERT_TRUE(focus_.Router().Focus(Id(1)));
  focus_.Refresh();
  // The same IDs were painted in the frame before, so none of them is new and the user's choice of
  // button 1 stands.
  Paint(with);
  EXPECT_EQ(focus_.Focused(), Id(1));
  // One frame without button 3 makes it new again. Autofocus then takes the focus even though
  // button 1 holds it.
  Paint(without);
  Paint(with);
  EXPECT_EQ(focus_.Focused(), Id(3));
}

TEST_F(FocusTest, PressOnEmptySpace) {
  struct Case {
    const char* name;
    bool trapped;
    uint32_t want;
  };
  const Case cases[] = {{"outside any scope", false, 0}, {"inside a trapped scope", true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    focus_ = Focus{};
    Paint([&](gfx::Canvas& cv) {
      cv.PushFocusScope(Id(50));
      if (c.trapped) cv.TrapFocus(Id(50));
      Button(cv, 2, 1);
      cv.PopFocusScope();
    });
    ASSERT_TRUE(focus_.Router().Focus(Id(2)));
    focus_.Refresh();
    // The zero ID is a hit test that found nothing; (500, 500) is well away from the only button,
    // at x 20 to 30.
    focus_.PointerDown(ID{}, 500, 500);
    EXPECT_EQ(focus_.Focused(), Id(c.want));
  }
}

TEST_F(FocusTest, ApplyLeavesUnpaintedFocusPending) {
  Paint([&](gfx::Canvas& c) { Button(c, 1, 0); });
  // Button 2 is not painted yet, so the true result reports a focus left pending, not one that has
  // moved.
  EXPECT_TRUE(focus_.Apply({.Focus = Id(2), .FocusVisible = true}));
  EXPECT_EQ(focus_.PendingFocus(), Id(2));
  // The pending element is already reported for painting, ring included, before the router can
  // focus it.
  EXPECT_EQ(focus_.PaintTarget(), std::make_pair(Id(2), true));
  Paint([&](gfx::Canvas& c) {
    Button(c, 1, 0);
    Button(c, 2, 1);
  });
  EXPECT_EQ(focus_.Focused(), Id(2));
  EXPECT_TRUE(focus_.KeyboardFocus());
  EXPECT_EQ(focus_.PendingFocus(), ID{});

  EXPECT_TRUE(focus_.Apply({.Focus = Id(1)}));  // applied at once, no ring
  EXPECT_EQ(focus_.Focused(), Id(1));
  EXPECT_FALSE(focus_.KeyboardFocus());
  // Button 1 already has the focus without a ring, so nothing changes and the result is false.
  EXPECT_FALSE(focus_.Apply({.Focus = Id(1)}));
  EXPECT_TRUE(focus_.Apply({.Blur = true}));
  EXPECT_EQ(focus_.Focused(), ID{});
  EXPECT_FALSE(focus_.Apply({}));
}

TEST_F(FocusTest, ReleaseBlursAndEscapeTarget) {
  Paint([&](gfx::Canvas& c) {
    Button(c, 1, 0);
    c.RequestFocus(Id(1));
    // ID 7 has no hit in this frame; the escape target is reported all the same.
    c.SetEscapeTarget(Id(7));
  });
  EXPECT_EQ(focus_.Focused(), Id(1));
  EXPECT_EQ(focus_.EscapeTarget(), Id(7));
  Paint([&](gfx::Canvas& c) {
    Button(c, 1, 0);
    c.ReleaseFocus(Id(1));
  });
  EXPECT_EQ(focus_.Focused(), ID{});
}

TEST_F(FocusTest, RegionsFollowLayersAndFooters) {
  Paint([&](gfx::Canvas& c) {
    c.PushLayer(2);
    Button(c, 1, 0);
    c.PopLayer();
    Button(c, 2, 0);  // layer 0, painted later, lies below
    c.Container(gfx::Role::kGroup, "g", At(5));
    auto mark = c.Mark();
    Button(c, 3, 1);
    Button(c, 4, 2);
    c.DialogFooter(mark);
  });
  auto regions = focus_.Router().Regions();
  ASSERT_EQ(regions.size(), 4u);  // the container makes no region
  // Regions run from the lowest layer to the highest, so 2, 3 and 4 on layer 0 come before 1 on
  // layer 2, although 1 was painted first.
  EXPECT_EQ(regions[0].Target, Id(2));
  EXPECT_EQ(regions[3].Target, Id(1));
  // Buttons 1 and 2 both cover slot 0, and the higher layer wins over the later paint.
  EXPECT_EQ(focus_.Router().HitTest(5, 5).first, Id(1));
  ASSERT_TRUE(focus_.Router().Focus(Id(3)));
  // The mark was taken before buttons 3 and 4, so both belong to the footer and the Right key
  // moves between them.
  EXPECT_EQ(focus_.Router().KeyDown(Key::kRight, Modifiers::kNone, false).focused, Id(4));
}

// Sync reuses its region and painted-ID lists from frame to frame: pages
// that grow, shrink and mix in containers and blocks (no region, no ID)
// still give exactly their own regions, and an autofocus element new in a
// bigger frame takes the focus.
TEST_F(FocusTest, RegionsFollowPagesThatGrowAndShrink) {
  struct Frame {
    const char* name;
    int buttons;
    bool container;  // a group before the buttons
    int autofocus;   // the button marked autofocus; 0 none
    std::vector<ID> regions;
    ID focused;
  };
  const ID none;
  const Frame frames[] = {
      {"three buttons", 3, false, 0, {Id(1), Id(2), Id(3)}, none},
      {"a group and five, the fifth autofocus",
       5,
       true,
       5,
       {ID{}, Id(1), Id(2), Id(3), Id(4), Id(5)},
       Id(5)},
      {"two buttons: the focus goes", 2, false, 0, {Id(1), Id(2)}, none},
      {"a group and four, the third autofocus",
       4,
       true,
       3,
       {ID{}, Id(1), Id(2), Id(3), Id(4)},
       Id(3)},
  };
  // Unlike the other loops, this one keeps focus_ from frame to frame, because reuse of the lists
  // is what it checks.
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    Paint([&](gfx::Canvas& c) {
      if (f.container) {
        c.Container(gfx::Role::kGroup, "g", At(9));
        // The block accounts for the leading zero ID in the expected lists; the group adds no
        // region.
        c.Block(At(8));
      }
      for (int i = 1; i <= f.buttons; ++i) {
        // Buttons count from 1, so an autofocus of 0 matches none of them.
        Button(c, i, i, {.Autofocus = i == f.autofocus});
      }
    });
    std::vector<ID> targets;
    for (const input::Region& r : focus_.Router().Regions()) targets.push_back(r.Target);
    EXPECT_EQ(targets, f.regions);
    // In the last frame button 3 is new again, since the two-button frame before it did not paint
    // it.
    EXPECT_EQ(focus_.Focused(), f.focused);
  }
}

TEST_F(FocusTest, TrimKeepsRegionsAndFocus) {
  Paint([&](gfx::Canvas& c) {
    // 6000 regions push the capacity past the 4096 checked below, and the two-button page that
    // follows leaves that storage almost empty.
    for (int i = 0; i < 6000; ++i) Button(c, i + 1, i);
  });
  Paint([&](gfx::Canvas& c) {
    Button(c, 1, 0);
    Button(c, 2, 1);
    c.RequestFocus(Id(2));
  });
  ASSERT_GT(focus_.Router().RegionStorage().capacity(), 4096u);
  focus_.Trim();
  // Trim shrinks the storage to 64 entries, not to the two in use, and must keep the regions and
  // the focus.
  EXPECT_EQ(focus_.Router().RegionStorage().capacity(), 64u);
  EXPECT_EQ(focus_.Router().Regions().size(), 2u);
  EXPECT_EQ(focus_.Router().Focused(), Id(2));
  EXPECT_EQ(compareRegionLayers({.Layer = 1}, {.Layer = 2}), -1);
  EXPECT_EQ(compareRegionLayers({.Layer = 2}, {.Layer = 2}), 0);
  EXPECT_EQ(compareRegionLayers({.Layer = 3}, {.Layer = 2}), 1);
}

}  // namespace
}  // namespace nodra::interaction
