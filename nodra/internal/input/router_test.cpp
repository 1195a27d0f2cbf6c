/*
 * Checks how a router answers pointer queries and moves keyboard focus over a list of regions in
 * which a later entry lies above an earlier one. Small builders make the regions, and table-driven
 * tests compare the router's answers with written expectations. The property tests run random
 * lists through both the router and a brute-force model that filters the same list. Focus and
 * active scope persist in a router between calls, so the table loops build a new router for each
 * case, while the sequence tests depend on the state that their earlier calls left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "nodra/internal/input/input.h"

namespace nodra::input {
namespace {

using gfx::Key;
using gfx::Modifiers;
using gfx::Role;

// Zero gives the default ID, which stands for no target, no scope or no focus. Any other n fills
// both halves with the same number, so equal numbers compare equal.
ID Id(uint32_t n) { return n == 0 ? ID{} : ID{gfx::Scope{n}, gfx::Name{n}}; }

// Region builders: a focusable button with target t, and flag setters.
Region Btn(uint32_t t, Rect b, uint32_t scope = 0) {
  Region r;
  r.Target = Id(t);
  r.Bounds = b;
  // With the default scope of 0 the region belongs to no scope, so it can be reached only while no
  // scope is active.
  r.Scope = Id(scope);
  r.Focusable = true;
  r.Role = Role::kButton;
  return r;
}
// Works on its own copy, so the region passed in stays as it was. The setter is a plain function
// pointer, so a lambda given here must not capture.
Region With(Region r, void (*set)(Region&)) {
  set(r);
  return r;
}
// The target stays zero, so a block is never an answer itself. It only ends the search for the
// regions below it, and only if it is in the active scope.
Region Block(Rect b, uint32_t scope = 0, bool surface = false) {
  Region r;
  r.Bounds = b;
  r.Scope = Id(scope);
  r.Blocks = true;
  r.BlockSurface = surface;
  return r;
}
// Has no target either: HitTest finds nothing on it, and it shows up only as a window move from
// PressAt.
Region Drag(Rect b, uint32_t scope = 0) {
  Region r;
  r.Bounds = b;
  r.Scope = Id(scope);
  r.MovesWindow = true;
  return r;
}
void disabled(Region& r) { r.Disabled = true; }
void backdrop(Region& r) { r.Backdrop = true; }
// A label carries the target of another control but takes no focus itself, so a press on it has to
// find the focusable region with the same target.
void label(Region& r) {
  r.Label = true;
  r.Focusable = false;
}
void skipTab(Region& r) { r.SkipTab = true; }
// Disabled for HitTest and PressAt, yet still found by PointerAt when its first argument is true.
void secondary(Region& r) {
  r.Disabled = true;
  r.SecondaryWhenDisabled = true;
}
void edge(Region& r) { r.TakesEdge = true; }
void passPrimary(Region& r) { r.PassPrimary = true; }

constexpr Rect kAll{0, 0, 100, 100};
constexpr Rect kLeft{0, 0, 50, 100};

Router Make(std::vector<Region> regions, uint32_t scope = 0) {
  Router r;
  r.SetRegions(regions);
  // The zero initial ID asks for no particular focus when the scope starts. Scope 0 skips the call
  // and leaves the router with no scope.
  if (scope != 0) r.SetActiveScope(Id(scope), ID{});
  return r;
}

// The left and top edges are inside and the right and bottom ones outside, so touching rectangles
// do not both claim a point. Here x runs from 10 up to, but not including, 15.
TEST(Rect, Contains) {
  Rect r{10, 10, 5, 5};
  EXPECT_TRUE(r.contains(10, 10));
  EXPECT_FALSE(r.contains(15, 12));  // right edge is outside
  EXPECT_FALSE(r.contains(12, 15));
  // Comparisons with NaN are false, so a NaN in the point or in the bounds has to count as
  // outside. Code that asks whether the point is beyond an edge, and otherwise accepts it, would
  // break this.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(r.contains(nan, 12));
  EXPECT_FALSE(r.contains(12, nan));
  EXPECT_FALSE((Rect{nan, 0, 100, 100}).contains(1, 1));
}

// Puts one point per case to several queries, because they may rightly disagree about the same
// spot.
TEST(Router, PositionalQueries) {
  struct Case {
    const char* name;
    std::vector<Region> regions;
    uint32_t scope;
    float x, y;
    uint32_t hit;  // HitTest target (0: none)
    PressKind press;
    // Independent of hit: in "disabled is passed" HitTest goes through the disabled 2 and gives 1,
    // while DisabledAt gives 2.
    uint32_t disabledAt;
    bool pointerFound;  // PointerAt(secondary=true)
    // True only where a block with BlockSurface is in the active scope. The same block outside the
    // scope is passed through and leaves this false.
    bool onSurface;
  };
  // Each list runs from bottom to top. The backdrop cases part HitTest from PressAt: HitTest gives
  // 2 in both, but PressAt reports a window move when a drag region lies below the backdrop and
  // nothing when it stands alone. A drag region also works from outside the active scope, where a
  // button would not.
  const Case cases[] = {
      {"topmost wins",
       {Btn(1, kAll), Btn(2, kLeft)},
       0,
       10,
       10,
       2,
       PressKind::kTarget,
       0,
       true,
       false},
      {"below the top one",
       {Btn(1, kAll), Btn(2, kLeft)},
       0,
       60,
       10,
       1,
       PressKind::kTarget,
       0,
       true,
       false},
      {"disabled is passed",
       {Btn(1, kAll), With(Btn(2, kLeft), disabled)},
       0,
       10,
       10,
       1,
       PressKind::kTarget,
       2,
       true,
       false},
      {"nothing", {Btn(1, kLeft)}, 0, 60, 10, 0, PressKind::kNothing, 0, false, false},
      {"block in scope hides below",
       {Btn(1, kAll, 7), Block(kAll, 7, true)},
       7,
       10,
       10,
       0,
       PressKind::kNothing,
       0,
       false,
       true},
      {"block outside scope is transparent",
       {Btn(1, kAll, 7), Block(kAll, 0, true)},
       7,
       10,
       10,
       1,
       PressKind::kTarget,
       0,
       true,
       false},
      {"block without scope",
       {Btn(1, kAll), Block(kLeft)},
       0,
       10,
       10,
       0,
       PressKind::kNothing,
       0,
       false,
       false},
      {"out-of-scope target",
       {Btn(1, kAll, 0), Btn(2, kLeft, 7)},
       7,
       60,
       10,
       0,
       PressKind::kNothing,
       0,
       false,
       false},
      {"drag outside trapped scope still 2",
       {Drag(kAll), Btn(2, kLeft, 7)},
       7,
       60,
       10,
       0,
       PressKind::kMoveWindow,
       0,
       false,
       false},
      {"backdrop above drag gives 3",
       {Drag(kAll), With(Btn(2, kAll), backdrop)},
       0,
       60,
       10,
       2,
       PressKind::kMoveWindowBackdrop,
       0,
       true,
       false},
      {"target above drag wins",
       {Drag(kAll), Btn(2, kAll)},
       0,
       60,
       10,
       2,
       PressKind::kTarget,
       0,
       true,
       false},
      {"block above drag",
       {Drag(kAll), Block(kAll)},
       0,
       60,
       10,
       0,
       PressKind::kNothing,
       0,
       false,
       false},
      {"backdrop alone is no press target",
       {With(Btn(2, kAll), backdrop)},
       0,
       60,
       10,
       2,
       PressKind::kNothing,
       0,
       true,
       false},
      {"secondary when disabled",
       {With(Btn(3, kAll), secondary)},
       0,
       5,
       5,
       0,
       PressKind::kNothing,
       3,
       true,
       false},
      {"label is not a disabled control",
       {With(Btn(1, kAll), disabled), With(Btn(1, kLeft), label)},
       0,
       5,
       5,
       1,
       PressKind::kTarget,
       1,
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Router r = Make(c.regions, c.scope);
    auto [id, ok] = r.HitTest(c.x, c.y);
    EXPECT_EQ(id, Id(c.hit));
    // The flag has to agree with the ID: true exactly when a target was found.
    EXPECT_EQ(ok, c.hit != 0);
    EXPECT_EQ(r.PressAt(c.x, c.y), c.press);
    EXPECT_EQ(r.DisabledAt(c.x, c.y), Id(c.disabledAt));
    auto p = r.PointerAt(true, c.x, c.y);
    // Asks with secondary set, so the "secondary when disabled" case is found here although its
    // hit is 0.
    EXPECT_EQ(p.found, c.pointerFound);
    EXPECT_EQ(p.onSurface, c.onSurface);
  }
}

// The same region and point are asked twice, so the first argument alone decides whether the
// disabled region is found.
TEST(Router, PointerAtSecondaryOnlyWhenAsked) {
  Router r = Make({With(Btn(3, kAll), secondary)});
  EXPECT_FALSE(r.PointerAt(false, 5, 5).found);
  auto p = r.PointerAt(true, 5, 5);
  ASSERT_TRUE(p.found);
  EXPECT_EQ(p.region.Target, Id(3));
}

// These queries read the flag of the topmost region only. Region 2 covers x below 50 and does not
// take the edge, so at (5, 5) it hides the flag of region 1, which shows again at x = 60. A point
// over no region gives false.
TEST(Router, ThinQueries) {
  Router r = Make({With(Btn(1, kAll), edge), With(Btn(2, kLeft), passPrimary)});
  EXPECT_TRUE(r.TakesEdgeAt(60, 5));
  EXPECT_FALSE(r.TakesEdgeAt(5, 5));
  EXPECT_TRUE(r.PassesPrimary(5, 5));
  EXPECT_FALSE(r.PassesPrimary(60, 5));
  EXPECT_FALSE(r.PassesSecondary(5, 5));
  EXPECT_FALSE(r.PassesPrimary(500, 5));
}

// A touch beside a small button is moved onto it if the button is near enough and not below the
// touched region; otherwise the point comes back unchanged.
TEST(Router, TouchPoint) {
  const Rect panel{0, 0, 200, 100};
  const Rect button{100, 10, 20, 20};
  struct Case {
    const char* name;
    std::vector<Region> regions;
    float x, y;
    gfx::Point want;
  };
  // The button spans x from 100 to 120. A touch at 125 goes to 119.99 and not 120, because the
  // right edge is outside and a hit test there would miss. At 127 the gaps are 7 to button 2 and 3
  // to button 3, so 3 wins. At 125 both gaps are 5, and the later, higher button 3 wins.
  const Case cases[] = {
      {"right of a small button lands inside its edge",
       {Btn(1, panel), Btn(2, button)},
       125,
       20,
       {100 + 20 - 0.01f, 20}},
      {"left of it", {Btn(1, panel), Btn(2, button)}, 90, 12, {100, 12}},
      {"on the button directly", {Btn(1, panel), Btn(2, button)}, 110, 20, {110, 20}},
      {"touching a short region", {Btn(1, {0, 0, 200, 30}), Btn(2, button)}, 125, 20, {125, 20}},
      {"out of reach", {Btn(1, panel), Btn(2, button)}, 160, 20, {160, 20}},
      {"button below the panel is not a candidate",
       {Btn(2, button), Btn(1, panel)},
       125,
       20,
       {125, 20}},
      {"nothing under the point", {Btn(2, button)}, 125, 20, {100 + 20 - 0.01f, 20}},
      {"disabled small is no candidate",
       {Btn(1, panel), With(Btn(2, button), disabled)},
       125,
       20,
       {125, 20}},
      {"block in scope stops the walk", {Btn(2, button), Block(panel)}, 125, 20, {125, 20}},
      {"nearer of two wins",
       {Btn(1, panel), Btn(2, button), Btn(3, {130, 10, 20, 20})},
       127,
       20,
       {130, 20}},
      {"tie keeps the higher",
       {Btn(1, panel), Btn(2, {100, 10, 20, 20}), Btn(3, {130, 10, 20, 20})},
       125,
       20,
       {130, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Router r = Make(c.regions);
    EXPECT_EQ(r.TouchPoint(c.x, c.y, 44), c.want);
  }
}

TEST(Router, PointerDownFocus) {
  struct Case {
    const char* name;
    std::vector<Region> regions;
    uint32_t before;
    float x, y;
    // Kept apart because they can differ: a press on empty space has no target but leaves the
    // focus on 2, and a label of an unfocusable control gives target 1 with no focus.
    uint32_t target, focus;
    // True only if the focus changed, so pressing the control that already has it gives false.
    bool moved;
  };
  const Rect ctl{60, 0, 40, 40};
  // In the label cases the control lies at x 60 to 100 and the press at x = 5 touches only the
  // label, so the focus can only be found through the shared target.
  const Case cases[] = {
      {"press focuses", {Btn(1, kAll), Btn(2, kLeft)}, 0, 5, 5, 2, 2, true},
      {"already focused", {Btn(1, kAll), Btn(2, kLeft)}, 2, 5, 5, 2, 2, false},
      {"empty space", {Btn(2, kLeft)}, 2, 80, 5, 0, 2, false},
      {"label focuses its control", {Btn(1, ctl), With(Btn(1, kLeft), label)}, 0, 5, 5, 1, 1, true},
      {"label of an unfocusable control",
       {With(Btn(1, ctl), [](Region& r) { r.Focusable = false; }), With(Btn(1, kLeft), label)},
       0,
       5,
       5,
       1,
       0,
       false},
      {"skip-tab still takes a press", {With(Btn(4, kLeft), skipTab)}, 0, 5, 5, 4, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Router r = Make(c.regions);
    // Focus refuses an unavailable target by returning false. The assertion stops a case that
    // would otherwise run from the wrong starting focus.
    if (c.before) {
      ASSERT_TRUE(r.Focus(Id(c.before)));
    }
    auto [target, moved] = r.PointerDown(c.x, c.y);
    EXPECT_EQ(target, Id(c.target));
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(r.Focused(), Id(c.focus));
  }
}

// Covers two separate duties of KeyDown: Tab moves the focus through the list, and Enter or Space
// may activate the region that has it.
TEST(Router, KeyDown) {
  const Rect b{0, 0, 10, 10};
  auto role = [&](uint32_t t, Role ro) {
    Region r = Btn(t, b);
    r.Role = ro;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<Region> regions;
    uint32_t before;
    Key key;
    Modifiers mods;
    // Set for a key that is being held down. A repeated Enter must not activate again, or holding
    // the key would fire the button many times.
    bool repeat;
    // After the focused ID come three flags: whether the focus changed, whether the region is
    // activated, and a last one that is true for Tab even when it finds nowhere to go, and false
    // for Enter and Space even when they activate.
    Router::KeyResult want;
  };
  const Modifiers none = Modifiers::kNone, shift = Modifiers::kShift;
  // Tab goes in list order, wraps at both ends and passes regions that are disabled or skipped,
  // unless a disabled one is marked FocusableDisabled. Activation depends on role and key
  // together: a button takes Enter and Space, a checkbox Space only, a text field Enter only.
  const Case cases[] = {
      {"tab from nothing",
       {Btn(1, b), Btn(2, b)},
       0,
       Key::kTab,
       none,
       false,
       {Id(1), true, false, true}},
      {"tab wraps", {Btn(1, b), Btn(2, b)}, 2, Key::kTab, none, false, {Id(1), true, false, true}},
      {"shift+tab from nothing starts at the last",
       {Btn(1, b), Btn(2, b)},
       0,
       Key::kTab,
       shift,
       false,
       {Id(2), true, false, true}},
      {"shift+tab wraps",
       {Btn(1, b), Btn(2, b)},
       1,
       Key::kTab,
       shift,
       false,
       {Id(2), true, false, true}},
      {"only one focusable", {Btn(1, b)}, 1, Key::kTab, none, false, {Id(1), false, false, true}},
      {"ctrl+tab still moves",
       {Btn(1, b), Btn(2, b)},
       1,
       Key::kTab,
       Modifiers::kControl,
       false,
       {Id(2), true, false, true}},
      {"skip-tab passed over",
       {Btn(1, b), With(Btn(2, b), skipTab), Btn(3, b)},
       1,
       Key::kTab,
       none,
       false,
       {Id(3), true, false, true}},
      {"disabled passed over",
       {Btn(1, b), With(Btn(2, b), disabled), Btn(3, b)},
       1,
       Key::kTab,
       none,
       false,
       {Id(3), true, false, true}},
      {"focusable when disabled",
       {Btn(1, b), With(Btn(2, b), [](Region& r) { r.Disabled = r.FocusableDisabled = true; })},
       1,
       Key::kTab,
       none,
       false,
       {Id(2), true, false, true}},
      {"no regions", {}, 0, Key::kTab, none, false, {ID{}, false, false, true}},
      {"enter on button",
       {role(1, Role::kButton)},
       1,
       Key::kEnter,
       none,
       false,
       {Id(1), false, true, false}},
      {"space on button",
       {role(1, Role::kButton)},
       1,
       Key::kSpace,
       none,
       false,
       {Id(1), false, true, false}},
      {"enter on role 0",
       {role(1, Role::kRegion)},
       1,
       Key::kEnter,
       none,
       false,
       {Id(1), false, true, false}},
      {"enter on checkbox",
       {role(1, Role::kCheckbox)},
       1,
       Key::kEnter,
       none,
       false,
       {Id(1), false, false, false}},
      {"space on checkbox",
       {role(1, Role::kCheckbox)},
       1,
       Key::kSpace,
       none,
       false,
       {Id(1), false, true, false}},
      {"space on switch",
       {role(1, Role::kSwitch)},
       1,
       Key::kSpace,
       none,
       false,
       {Id(1), false, true, false}},
      {"enter on radio",
       {role(1, Role::kRadio)},
       1,
       Key::kEnter,
       none,
       false,
       {Id(1), false, false, false}},
      {"enter on text field",
       {role(1, Role::kTextField)},
       1,
       Key::kEnter,
       none,
       false,
       {Id(1), false, true, false}},
      {"space on text field",
       {role(1, Role::kTextField)},
       1,
       Key::kSpace,
       none,
       false,
       {Id(1), false, false, false}},
      {"enter on slider",
       {role(1, Role::kSlider)},
       1,
       Key::kEnter,
       none,
       false,
       {Id(1), false, false, false}},
      {"space on terminal",
       {role(1, Role::kTerminal)},
       1,
       Key::kSpace,
       none,
       false,
       {Id(1), false, false, false}},
      {"enter on group",
       {role(1, Role::kGroup)},
       1,
       Key::kEnter,
       none,
       false,
       {Id(1), false, false, false}},
      {"repeated enter never",
       {role(1, Role::kButton)},
       1,
       Key::kEnter,
       none,
       true,
       {Id(1), false, false, false}},
      {"nothing focused",
       {role(1, Role::kButton)},
       0,
       Key::kEnter,
       none,
       false,
       {ID{}, false, false, false}},
      {"other key",
       {role(1, Role::kButton)},
       1,
       Key::kUp,
       none,
       false,
       {Id(1), false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Router r = Make(c.regions);
    if (c.before) {
      ASSERT_TRUE(r.Focus(Id(c.before)));
    }
    EXPECT_EQ(r.KeyDown(c.key, c.mods, c.repeat), c.want);
    // The focus that the router holds afterwards has to be the one it reported.
    EXPECT_EQ(r.Focused(), c.want.focused);
  }
}

TEST(Router, ActivatesDisabledFocusOnlyWhenItsRegionIsGone) {
  Region d = Btn(1, {0, 0, 10, 10});
  // Such a region may hold the focus while disabled, so being focused is not enough for Enter to
  // activate it.
  d.Disabled = d.FocusableDisabled = true;
  Router r = Make({d});
  ASSERT_TRUE(r.Focus(Id(1)));
  EXPECT_FALSE(r.KeyDown(Key::kEnter, Modifiers::kNone, false).activate);
}

// Arrow, Home and End keys move within one footer row, apart from the Tab order.
TEST(Router, FooterArrows) {
  const Rect b{0, 0, 10, 10};
  // Row 50 holds 1, 2 (disabled), 3, 4; row 60 holds 5, painted between them.
  std::vector<Region> regions = {Btn(1, b), With(Btn(2, b), disabled), Btn(5, b), Btn(3, b),
                                 Btn(4, b)};
  struct Case {
    const char* name;
    uint32_t from;
    Key key;
    Modifiers mods;
    Router::KeyResult want;
  };
  // From 1, right passes the disabled 2 and goes to 3, not to 5, which lies between them in the
  // region list but belongs to the other row. Right from 4 wraps to 1. A key with nowhere to go,
  // like Home on 1, is still taken, but with Shift it is left alone.
  const Case cases[] = {
      {"right skips disabled", 1, Key::kRight, Modifiers::kNone, {Id(3), true, false, true}},
      {"left skips disabled", 3, Key::kLeft, Modifiers::kNone, {Id(1), true, false, true}},
      {"left from first wraps", 1, Key::kLeft, Modifiers::kNone, {Id(4), true, false, true}},
      {"right from last wraps", 4, Key::kRight, Modifiers::kNone, {Id(1), true, false, true}},
      {"home", 4, Key::kHome, Modifiers::kNone, {Id(1), true, false, true}},
      {"end", 1, Key::kEnd, Modifiers::kNone, {Id(4), true, false, true}},
      {"home on first", 1, Key::kHome, Modifiers::kNone, {Id(1), false, false, true}},
      {"end on last", 4, Key::kEnd, Modifiers::kNone, {Id(4), false, false, true}},
      {"alone in its row", 5, Key::kRight, Modifiers::kNone, {Id(5), false, false, true}},
      {"with a modifier", 1, Key::kRight, Modifiers::kShift, {Id(1), false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Router r;
    r.SetRegions(regions);
    r.AddFooterButton(Id(50), Id(1));
    r.AddFooterButton(Id(50), Id(2));
    // Registered in the middle of row 50, so the rows must be told apart by their ID and not by
    // neighbouring calls.
    r.AddFooterButton(Id(60), Id(5));
    r.AddFooterButton(Id(50), Id(3));
    r.AddFooterButton(Id(50), Id(4));
    ASSERT_TRUE(r.Focus(Id(c.from)));
    EXPECT_EQ(r.KeyDown(c.key, c.mods, false), c.want);
    EXPECT_EQ(r.Focused(), c.want.focused);
  }
  Router r;
  r.SetRegions(regions);
  r.AddFooterButton(Id(50), Id(1));
  ASSERT_TRUE(r.Focus(Id(3)));  // focus outside the footer
  // Region 3 is in no row here, so the arrow neither moves the focus nor counts as taken.
  EXPECT_EQ(r.KeyDown(Key::kRight, Modifiers::kNone, false),
            (Router::KeyResult{Id(3), false, false, false}));
}

TEST(Router, SetRegionsRevalidatesFocus) {
  Router r = Make({Btn(1, kAll), Btn(2, kLeft)});
  ASSERT_TRUE(r.Focus(Id(2)));
  // The same target painted elsewhere keeps the focus; Tab goes on from it.
  r.SetRegions(std::vector{Btn(2, kLeft), Btn(3, kAll)});
  EXPECT_EQ(r.Focused(), Id(2));
  // Target 2 moved from the second place to the first. Going on from the old place would wrap back
  // to 2, so getting 3 shows that the place was looked up again.
  EXPECT_EQ(r.KeyDown(Key::kTab, Modifiers::kNone, false).focused, Id(3));
  // Gone, or disabled: the focus is cleared.
  r.SetRegions(std::vector{With(Btn(3, kAll), disabled)});
  EXPECT_EQ(r.Focused(), ID{});
  // A disabled region and the zero ID are both refused.
  EXPECT_FALSE(r.Focus(Id(3)));
  EXPECT_FALSE(r.Focus(ID{}));
}

// While a scope is active, only its own regions can take the focus. The router remembers the focus
// from before the scope and gives it back at the end.
TEST(Router, TrappedScope) {
  const Rect b{0, 0, 10, 10};
  Router r = Make({Btn(1, b), Btn(2, b, 9), Btn(3, b, 9)});
  ASSERT_TRUE(r.Focus(Id(1)));
  // Entering: the outside focus is dropped, the initial focus taken.
  EXPECT_TRUE(r.SetActiveScope(Id(9), Id(3)));
  EXPECT_EQ(r.ActiveScope(), Id(9));
  EXPECT_EQ(r.Focused(), Id(3));
  EXPECT_FALSE(r.Focus(Id(1)));
  // Tab from 3 wraps to 2 and not to 1, which comes first in the list but lies outside the scope.
  EXPECT_EQ(r.KeyDown(Key::kTab, Modifiers::kNone, false).focused, Id(2));
  EXPECT_EQ(r.KeyDown(Key::kTab, Modifiers::kNone, false).focused, Id(3));
  // Same scope, same initial: nothing; a new initial is focused.
  EXPECT_FALSE(r.SetActiveScope(Id(9), Id(3)));
  EXPECT_TRUE(r.SetActiveScope(Id(9), Id(2)));
  EXPECT_EQ(r.Focused(), Id(2));
  // Leaving restores the focus held when it started.
  EXPECT_TRUE(r.SetActiveScope(ID{}, ID{}));
  // The focus returns to 1, held before the scope began, and not to 2, the last one focused inside
  // it.
  EXPECT_EQ(r.Focused(), Id(1));
  // No scope was active and none starts, so the initial ID is ignored and no change is reported.
  EXPECT_FALSE(r.SetActiveScope(ID{}, Id(2)));
}

TEST(Router, EnteringScopeKeepsFocusInside) {
  const Rect b{0, 0, 10, 10};
  Router r = Make({Btn(1, b), Btn(2, b, 9)});
  ASSERT_TRUE(r.Focus(Id(2)));
  // Region 2 already belongs to the scope and no initial focus is asked for, so it keeps the
  // focus. The result tells whether the focus changed, not whether the scope did.
  EXPECT_FALSE(r.SetActiveScope(Id(9), ID{}));
  EXPECT_EQ(r.Focused(), Id(2));
  // The focus held at the start (2) is gone when the scope ends: nothing is
  // focused, and nothing changed.
  r.SetRegions(std::vector{Btn(1, b)});
  EXPECT_EQ(r.Focused(), ID{});
  EXPECT_FALSE(r.SetActiveScope(ID{}, ID{}));
  EXPECT_EQ(r.Focused(), ID{});
}

// ---- Property tests against brute-force filters of the region list ----

struct Model {
  // Only a reference, so the caller's list must outlive the model. Results are indices into this
  // list.
  const std::vector<Region>& regions;
  ID scope;
  // With no active scope every region passes, whatever its own Scope. Otherwise the match must be
  // exact, so a region without a scope is left out.
  bool inScope(const Region& r) const { return scope.IsZero() || r.Scope == scope; }
  bool hitAvailable(const Region& r) const {
    return !r.Target.IsZero() && !r.Disabled && inScope(r);
  }
  // Leaves SkipTab out on purpose: such a region can still hold the focus, and only the Tab order
  // in next drops it.
  bool focusAvailable(const Region& r) const {
    return !r.Target.IsZero() && r.Focusable && (!r.Disabled || r.FocusableDisabled) && inScope(r);
  }
  int64_t hitTestIndex(float x, float y) const {
    // Keep the regions under the point that matter, then take the topmost.
    std::vector<int64_t> under;
    for (size_t i = 0; i < regions.size(); ++i) {
      const Region& r = regions[i];
      const Rect& b = r.Bounds;
      // Written out instead of calling contains, so an error there cannot hide in the model as
      // well.
      bool inside = x >= b.X && x < b.X + b.Width && y >= b.Y && y < b.Y + b.Height;
      // A block in scope counts even without a target or when disabled. A blocking region outside
      // the scope is dropped altogether, even if it has a target.
      if (inside && ((r.Blocks && inScope(r)) || (!r.Blocks && hitAvailable(r))))
        under.push_back(static_cast<int64_t>(i));
    }
    if (under.empty()) return -1;
    int64_t top = under.back();
    return regions[top].Blocks ? -1 : top;
  }
  // Tab order: the tabbable indices; the next after slot (1-based, 0 none).
  int64_t next(int64_t slot, bool backward) const {
    std::vector<int64_t> tabbable;
    for (size_t i = 0; i < regions.size(); ++i)
      if (focusAvailable(regions[i]) && !regions[i].SkipTab) tabbable.push_back(i);
    if (tabbable.empty()) return -1;
    if (slot == 0) return backward ? tabbable.back() : tabbable.front();
    // The current place need not be tabbable itself. With tabbable indices 1 and 4 and slot 3,
    // this is 2: forward gives 4, backward gives 1. From slot 5 it is 4, and forward wraps to 1.
    int64_t at = slot - 1;
    if (!backward) {
      for (int64_t t : tabbable)
        if (t > at) return t;
      return tabbable.front();
    }
    for (auto it = tabbable.rbegin(); it != tabbable.rend(); ++it)
      if (*it < at) return *it;
    return tabbable.back();
  }
};

std::vector<Region> RandomRegions(std::mt19937& rng) {
  // Up to 40 regions share 13 targets, zero included, so repeated and missing targets are common,
  // and the small area makes regions overlap.
  std::uniform_int_distribution<int> count(0, 40), coord(0, 90), extent(1, 40), coin(0, 5),
      target(0, 12), scope(0, 2);
  std::vector<Region> out(count(rng));
  for (Region& r : out) {
    r.Target = Id(target(rng));
    r.Bounds = {float(coord(rng)), float(coord(rng)), float(extent(rng)), float(extent(rng))};
    r.Scope = Id(scope(rng));
    // A draw of 2 to 5 out of 0 to 5, so about two in three regions are focusable. The flags
    // tested against 0 are set about once in six.
    r.Focusable = coin(rng) > 1;
    r.Disabled = coin(rng) == 0;
    r.FocusableDisabled = coin(rng) == 0;
    r.SkipTab = coin(rng) == 0;
    r.Blocks = coin(rng) == 0;
    r.Label = coin(rng) == 0;
  }
  return out;
}

TEST(RouterProperty, HitTestIndexMatchesModel) {
  std::mt19937 rng(31);
  // Regions reach at most 90 + 40 = 130, so this range also gives points beyond every side.
  std::uniform_real_distribution<float> pt(-5, 135);
  std::uniform_int_distribution<int> scope(0, 2);
  for (int trial = 0; trial < 10000; ++trial) {
    std::vector<Region> regions = RandomRegions(rng);
    Router r;
    r.SetRegions(regions);
    ID s = Id(scope(rng));
    r.SetActiveScope(s, ID{});
    Model m{regions, s};
    for (int k = 0; k < 4; ++k) {
      float x = pt(rng), y = pt(rng);
      ASSERT_EQ(r.hitTestIndex(x, y), m.hitTestIndex(x, y)) << "trial " << trial;
    }
  }
}

TEST(RouterProperty, MoveFocusMatchesModel) {
  std::mt19937 rng(32);
  std::uniform_int_distribution<int> scope(0, 2), coin(0, 1), target(0, 12);
  for (int trial = 0; trial < 10000; ++trial) {
    std::vector<Region> regions = RandomRegions(rng);
    Router r;
    r.SetRegions(regions);
    ID s = Id(scope(rng));
    r.SetActiveScope(s, ID{});
    r.Focus(Id(target(rng)));  // may or may not land
    Model m{regions, s};
    // The slot the router holds: the first focus-available region of the
    // focus (Focus and SetRegions both pick the first).
    int64_t slot = 0;
    // Read back from the router, since the call above may have been refused.
    ID before = r.Focused();
    if (!before.IsZero()) {
      for (size_t i = 0; i < regions.size(); ++i)
        if (regions[i].Target == before && m.focusAvailable(regions[i])) {
          slot = static_cast<int64_t>(i) + 1;
          break;
        }
    }
    {
      bool backward = coin(rng);
      int64_t want = m.next(slot, backward);
      auto [id, moved] = r.moveFocus(backward);
      if (regions.empty()) {
        ASSERT_EQ(id, ID{});
        ASSERT_FALSE(moved);
      } else {
        // With nothing tabbable the focus stays where it was.
        ID wantID = want < 0 ? before : regions[want].Target;
        ASSERT_EQ(id, wantID) << "trial " << trial;
        // Compares IDs, not places: stepping to another region with the same target moves the slot
        // but does not count as a move.
        ASSERT_EQ(moved, want >= 0 && wantID != before) << "trial " << trial;
        // A second move goes on from the exact region reached.
        if (want >= 0) {
          bool back2 = coin(rng);
          // The index becomes a 1-based slot. If target 4 sits at indices 1 and 5 and the first
          // move reached 5, the next must go on from 5; looking the target up again would restart
          // from 1. A tabbable region exists here, so want2 is not -1.
          int64_t want2 = m.next(want + 1, back2);
          ASSERT_EQ(r.moveFocus(back2).first, regions[want2].Target) << "trial " << trial;
        }
      }
    }
  }
}

}  // namespace
}  // namespace nodra::input
