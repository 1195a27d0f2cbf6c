/*
 * Checks how a Canvas answers questions about hover, clicks, pointer events, focus and hover
 * hints, along with the small value types that carry those answers. Tests on the fixture share one
 * canvas and two scopes: they set frame inputs, open a pass or record hits, then query the same
 * canvas. Order matters throughout, because Reset drops what was declared or requested but keeps
 * inputs such as the focused element, and later hits can change what an earlier hint yields. Table
 * tests therefore start each case from a Reset or a new canvas, except the declaration table,
 * which runs inside one frame.
 */
#include "nodra/gfx/interaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {
namespace {

// Public members: the table cases below record through a reference to it.
class InteractionTest : public ::testing::Test {
 public:
  // Resets before the scopes are taken from the tree. The tests go on using both scopes after
  // later Resets of the same canvas.
  void SetUp() override {
    canvas_.Reset();
    page_ = canvas_.Tree()->Feature("page");
    other_ = canvas_.Tree()->Feature("other");
  }
  // Gives a positional child of the page scope, the kind of ID that ClickedIn and PointerIn can
  // report.
  ID At(int i) const { return page_.At(i); }
  // Gives an ID in the same page scope whose name is an interned string instead of a position, so
  // a test can tell the two kinds of child apart.
  ID Word(std::string_view w) { return ID{page_, canvas_.Tree()->Name(w)}; }
  // A plain focusable button hit.
  void Button(ID id, Rect bounds = {0, 0, 10, 10}, HitOptions options = {}) {
    canvas_.HitWithOptions(id, bounds, "", options);
  }
  // Returns the first hit with this ID, in recording order. A miss records a non-fatal failure and
  // yields a static empty hit, so the returned reference stays valid and the test runs on.
  const Hit& HitOf(ID id) {
    for (const Hit& h : canvas_.Hits()) {
      if (h.ID == id) return h;
    }
    ADD_FAILURE() << "no hit";
    static const Hit none;
    return none;
  }

  Canvas canvas_;
  Scope page_, other_;
};

// Zero and -2 are both divisible by two, so only the check for a positive count keeps them from
// being double clicks. Four counts as one again, since the rule is evenness and not equality with
// two.
TEST(ClickInfoTest, DoubleClickIsAPositiveEvenCount) {
  const std::pair<int64_t, bool> cases[] = {{0, false}, {1, false}, {2, true},
                                            {3, false}, {4, true},  {-2, false}};
  for (auto [clicks, want] : cases) {
    EXPECT_EQ((ClickInfo{Modifiers::kNone, clicks}).DoubleClick(), want) << clicks;
  }
}

// Each label is decided on its own: a mixed set keeps its own first and third labels and gets the
// English second and fourth.
TEST(TextMenuLabelsTest, WithDefaultsFillsOnlyEmptyLabels) {
  EXPECT_EQ(TextMenuLabels{}.WithDefaults(),
            (TextMenuLabels{"Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ((TextMenuLabels{"剪切", "", "粘贴", ""}).WithDefaults(),
            (TextMenuLabels{"剪切", "Copy", "粘贴", "Select All"}));
}

TEST(HoverHintTest, SameTextIgnoresSideAndHitIndex) {
  // The target starts out nonzero and the scope zero, so each change made below really alters the
  // field it names.
  const HoverHint a{Scope{2}, {1, 2, 3, 4}, "tip", 1, ID{Scope{3}, Index(1)}, 4, ID{}, 7};
  HoverHint b = a;
  b.Side = 3;
  b.hitAt = 99;
  EXPECT_TRUE(a.SameText(b));
  // Changes one field in a fresh copy of the hint, so a difference can come only from that field.
  const auto differs = [&](auto change) {
    HoverHint c = a;
    change(c);
    return !a.SameText(c);
  };
  EXPECT_TRUE(differs([](HoverHint& c) { c.Owner = Scope{5}; }));
  // Bounds are compared closely enough that a width of 3.0001 no longer matches 3.
  EXPECT_TRUE(differs([](HoverHint& c) { c.Bounds.Width = 3.0001f; }));
  EXPECT_TRUE(differs([](HoverHint& c) { c.Text = "tip!"; }));
  EXPECT_TRUE(differs([](HoverHint& c) { c.layer = 5; }));
  EXPECT_TRUE(differs([](HoverHint& c) { c.scope = ID{Scope{9}, Index(0)}; }));
  EXPECT_TRUE(differs([](HoverHint& c) { c.target = ID{}; }));
}

TEST_F(InteractionTest, FrameInputsAndQueries) {
  // These details are set before SetInteraction to show that it wipes them. A caller that wants
  // them kept for the frame has to set them after it.
  canvas_.SetHoveredRole(Role::kLink);
  canvas_.SetHoveredDisabled(At(9));
  canvas_.SetPointerOnSurface(true);
  canvas_.SetHoverFromLayout(true);
  canvas_.SetInteraction(At(1), At(2), At(3), true);
  // SetInteraction clears the hover details.
  EXPECT_EQ(canvas_.HoveredRole(), Role::kRegion);
  EXPECT_TRUE(canvas_.HoveredDisabled().IsZero());
  EXPECT_FALSE(canvas_.PointerOnSurface());
  EXPECT_EQ(canvas_.Hovered(), At(1));
  EXPECT_EQ(canvas_.Pressed(), At(2));
  EXPECT_EQ(canvas_.Focused(), At(3));
  // FocusVisible gives an ID, not a flag: the focused element while the visibility flag is set,
  // and the zero ID once it is cleared, even though the focus itself stays.
  EXPECT_EQ(canvas_.FocusVisible(), At(3));
  EXPECT_EQ(canvas_.Interaction(), (InteractionKey{At(2), At(3), true}));
  canvas_.SetInteraction(At(1), At(2), At(3), false);
  EXPECT_TRUE(canvas_.FocusVisible().IsZero());

  // One element takes all three roles, so the first four flags of its State come out true
  // together, while a neighbour gets none.
  canvas_.SetInteraction(At(1), At(1), At(1), true);
  EXPECT_EQ(canvas_.StateOf(At(1)), (State{true, true, true, true}));
  EXPECT_EQ(canvas_.StateOf(At(2)), State{});
  // An ID in scope zero counts as the zero ID whatever its name. It matches no element, so its
  // State stays empty although it was just set as hovered.
  canvas_.SetInteraction(ID{Scope{0}, Index(1)}, {}, {}, true);
  EXPECT_EQ(canvas_.StateOf(ID{Scope{0}, Index(1)}), State{});
}

// HoverCrossed tells whether the pointer itself moved across an element border. A hover that
// changed because layout moved things under the pointer does not count, but the first pointer
// hover after such a change does, even on the same element.
TEST_F(InteractionTest, HoverCrossed) {
  struct Case {
    const char* name;
    ID before;
    bool before_from_layout;
    ID now;
    bool now_from_layout;
    bool want;
  };
  const Case cases[] = {
      {"same element", At(1), false, At(1), false, false},
      {"moved to another", At(1), false, At(2), false, true},
      {"left everything", At(1), false, ID{}, false, true},
      {"layout moved it", At(1), false, At(2), true, false},
      {"first move after a layout hover", At(1), true, At(1), false, true},
      {"after a layout hover, nothing hovered", At(1), true, ID{}, false, true},
      {"nothing before or now after layout", ID{}, true, ID{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new canvas for each case keeps the previous case's hover from serving as this one's
    // starting point.
    Canvas canvas;
    canvas.SetInteraction(c.before, {}, {}, false);
    canvas.SetHoverFromLayout(c.before_from_layout);
    // Reset turns the hover set so far into the previous one. Without it there would be only one
    // hover and nothing to compare.
    canvas.Reset();
    canvas.SetInteraction(c.now, {}, {}, false);
    // The layout flag is set after SetInteraction, which clears hover details. With At(1) before,
    // At(2) now and this flag true, the result is false; with the flag false it is true.
    canvas.SetHoverFromLayout(c.now_from_layout);
    EXPECT_EQ(canvas.HoverCrossed(), c.want);
  }
}

// What a declaration depends on beyond its inputs: the pointer (the starred
// queries) and the time (the clock, frame requests, unfinished animations).
TEST_F(InteractionTest, HoverAndTimeDependentCallsMarkTheDeclarationVolatile) {
  struct Case {
    const char* name;
    std::function<void(Canvas&)> call;
    bool marks;
  };
  // The moving element is given a value in an earlier frame, so a new target leaves it under way.
  // The fresh one has no earlier value, so its first Animate is settled at once.
  const ID id = At(1), moving = At(2), fresh = At(3);
  const Motion tween{100'000'000, Easing::kEaseLinear};
  const Case cases[] = {
      {"Hovered", [](Canvas& c) { c.Hovered(); }, true},
      {"HoveredRole", [](Canvas& c) { c.HoveredRole(); }, true},
      {"HoveredDisabled", [](Canvas& c) { c.HoveredDisabled(); }, true},
      {"PointerOnSurface", [](Canvas& c) { c.PointerOnSurface(); }, true},
      {"HoverCrossed", [](Canvas& c) { c.HoverCrossed(); }, true},
      {"StateOf", [id](Canvas& c) { c.StateOf(id); }, true},
      {"StateOf the zero ID", [](Canvas& c) { c.StateOf(ID{}); }, false},
      {"Pressed", [](Canvas& c) { c.Pressed(); }, false},
      {"Focused", [](Canvas& c) { c.Focused(); }, false},
      {"FocusVisible", [](Canvas& c) { c.FocusVisible(); }, false},
      {"Interaction", [](Canvas& c) { c.Interaction(); }, false},
      {"Clicked", [id](Canvas& c) { c.Clicked(id); }, false},
      {"Now", [](Canvas& c) { c.Now(); }, true},
      {"RequestFrame", [](Canvas& c) { c.RequestFrame(); }, true},
      {"RequestFrameIn", [](Canvas& c) { c.RequestFrameIn(50'000'000); }, true},
      {"unsettled Animate", [&](Canvas& c) { c.Animate(moving, 0, 100, tween); }, true},
      {"settled Animate", [&](Canvas& c) { c.Animate(fresh, 0, 5, tween); }, false},
  };
  int64_t now = 0;
  // The clock reads the local variable by reference, so assigning to it is what moves time on for
  // the canvas.
  canvas_.SetClock([&now] { return now; });
  canvas_.BeginFrame();
  // Gives the moving element its starting value of 0 in a frame of its own. Without this, the
  // later call with target 100 would be its first and would count as settled.
  canvas_.Animate(moving, 0, 0, tween);
  canvas_.EndFrame();
  now = 1'000'000;
  canvas_.BeginFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_.BeginDeclaration();
    c.call(canvas_);
    // EndDeclaration returns whether a call made since BeginDeclaration depended on hover or time.
    EXPECT_EQ(canvas_.EndDeclaration(), c.marks);
    // Outside a declaration nothing is marked for the next one.
    c.call(canvas_);
    canvas_.BeginDeclaration();
    EXPECT_FALSE(canvas_.EndDeclaration());
  }
  canvas_.EndFrame();
}

// Asking Clicked is itself what registers interest in clicks, even when no event pass is running
// and the answer is false.
TEST_F(InteractionTest, ClickedAndClickedIn) {
  const ID item = At(4), word = Word("ok");
  EXPECT_FALSE(canvas_.ListensForClicks());
  EXPECT_FALSE(canvas_.Clicked(item));  // no event pass
  EXPECT_TRUE(canvas_.ListensForClicks());
  // The bool is needed because position 0 is a valid child: the pair {0, false} means no child was
  // clicked, not that the first one was.
  EXPECT_EQ(canvas_.ClickedIn(page_), (std::pair<int64_t, bool>{0, false}));

  canvas_.BeginEventPass(item, ClickInfo{Modifiers::kShift, 2});
  EXPECT_TRUE(canvas_.Clicked(item));
  EXPECT_FALSE(canvas_.Clicked(At(5)));
  // The clicked ID is At(4), so the scope that owns it reports position 4. Another scope and the
  // zero scope report nothing for the same click.
  EXPECT_EQ(canvas_.ClickedIn(page_), (std::pair<int64_t, bool>{4, true}));
  EXPECT_EQ(canvas_.ClickedIn(other_), (std::pair<int64_t, bool>{0, false}));
  EXPECT_EQ(canvas_.ClickedIn(Scope{}), (std::pair<int64_t, bool>{0, false}));
  EXPECT_EQ(canvas_.ClickInfo(), (std::pair<ClickInfo, bool>{{Modifiers::kShift, 2}, true}));
  canvas_.EndEventPass();
  EXPECT_FALSE(canvas_.Clicked(item));
  EXPECT_EQ(canvas_.ClickInfo(), (std::pair<ClickInfo, bool>{{}, false}));

  // An interned word is no position.
  canvas_.BeginEventPass(word, {});
  EXPECT_TRUE(canvas_.Clicked(word));
  EXPECT_EQ(canvas_.ClickedIn(page_), (std::pair<int64_t, bool>{0, false}));
  canvas_.EndEventPass();

  // The zero ID never counts as clicked, whatever its name.
  const ID zero{Scope{0}, Index(4)};
  canvas_.BeginEventPass(zero, {});
  EXPECT_FALSE(canvas_.Clicked(zero));
  EXPECT_FALSE(canvas_.Clicked(ID{}));
  EXPECT_EQ(canvas_.ClickedIn(Scope{0}), (std::pair<int64_t, bool>{0, false}));
  canvas_.EndEventPass();

  // Interest in clicks lasts until Reset, so each paint has to register it again.
  canvas_.Reset();
  EXPECT_FALSE(canvas_.ListensForClicks());
}

// A pointer pass delivers one event to its target, to the scope holding that target, or to whoever
// reads the whole pass. Consume has effect only while the pass runs.
TEST_F(InteractionTest, PointerPass) {
  PointerEvent e;
  e.Kind = PointerEventKind::kDown;
  e.Target = At(3);
  e.X = 12;
  canvas_.Consume();  // outside a pass: nothing
  EXPECT_FALSE(canvas_.PointerPass().Consumed);
  EXPECT_FALSE(canvas_.ListensForPointer());  // PointerPass listens only when touched

  canvas_.BeginPointerPass(e);
  EXPECT_EQ(canvas_.PointerOn(At(3)), (std::pair<PointerEvent, bool>{e, true}));
  EXPECT_EQ(canvas_.PointerOn(At(4)).second, false);
  EXPECT_TRUE(canvas_.ListensForPointer());
  EXPECT_EQ(canvas_.PointerIn(page_), (std::pair<PointerEvent, bool>{e, true}));
  EXPECT_FALSE(canvas_.PointerIn(other_).second);
  EXPECT_FALSE(canvas_.PointerIn(Scope{}).second);
  EXPECT_FALSE(canvas_.HoverOnly());
  canvas_.Consume();
  const PointerPassState s = canvas_.PointerPass();
  EXPECT_EQ(s.Event, e);
  EXPECT_TRUE(s.Consumed);
  EXPECT_TRUE(s.Running);
  // The return value says whether the pass was consumed. Ending again with no pass running returns
  // false instead of repeating the old answer.
  EXPECT_TRUE(canvas_.EndPointerPass());
  EXPECT_FALSE(canvas_.PointerPass().Running);
  EXPECT_FALSE(canvas_.EndPointerPass());

  // A word target is not a positional child.
  e.Target = Word("grip");
  canvas_.BeginPointerPass(e);
  EXPECT_FALSE(canvas_.PointerIn(page_).second);
  // The previous pass was consumed and this one was not, so the consumed mark does not carry over
  // from one pass to the next.
  EXPECT_FALSE(canvas_.EndPointerPass());

  canvas_.Reset();
  EXPECT_FALSE(canvas_.ListensForPointer());
  // On a canvas not yet touched, PointerPass left the listening flag alone. Once this is set, the
  // same query counts as listening.
  canvas_.SetTouched();
  canvas_.PointerPass();
  EXPECT_TRUE(canvas_.ListensForPointer());
  canvas_.Reset();
  canvas_.PointerPass();
  EXPECT_TRUE(canvas_.ListensForPointer());  // touched is never cleared
}

// The pass queries a replaying page asks on every repaint must not count as
// listening; the explicit listen calls must, until Reset.
TEST_F(InteractionTest, PassQueriesAndListening) {
  EXPECT_FALSE(canvas_.EventPass());
  EXPECT_FALSE(canvas_.HasPointerEvent());
  // Beginning and ending passes and asking whether one runs must leave both listening flags false,
  // which is checked after both kinds of pass have ended.
  canvas_.BeginEventPass(At(1), {});
  EXPECT_TRUE(canvas_.EventPass());
  canvas_.EndEventPass();
  PointerEvent e;
  e.Kind = PointerEventKind::kMove;
  canvas_.BeginPointerPass(e);
  EXPECT_TRUE(canvas_.HasPointerEvent());
  canvas_.EndPointerPass();
  EXPECT_FALSE(canvas_.HasPointerEvent());
  EXPECT_FALSE(canvas_.ListensForClicks());
  EXPECT_FALSE(canvas_.ListensForPointer());

  canvas_.ListenForClicks();
  EXPECT_TRUE(canvas_.ListensForClicks());
  // The two kinds of listening are independent: asking for clicks does not also ask for pointer
  // events.
  EXPECT_FALSE(canvas_.ListensForPointer());
  canvas_.ListenForPointer();
  EXPECT_TRUE(canvas_.ListensForPointer());
  canvas_.Reset();
  EXPECT_FALSE(canvas_.ListensForClicks());
  EXPECT_FALSE(canvas_.ListensForPointer());
}

// The flag is masked, not cleared, while an event or pointer pass runs, so HoverOnly is true again
// as soon as the pass ends.
TEST_F(InteractionTest, HoverOnly) {
  canvas_.SetHoverOnly(true);
  EXPECT_TRUE(canvas_.HoverOnly());
  canvas_.BeginEventPass(At(1), {});
  EXPECT_FALSE(canvas_.HoverOnly());
  canvas_.EndEventPass();
  canvas_.BeginPointerPass({});
  EXPECT_FALSE(canvas_.HoverOnly());
  (void)canvas_.EndPointerPass();
  EXPECT_TRUE(canvas_.HoverOnly());
  canvas_.SetHoverOnly(false);
  EXPECT_FALSE(canvas_.HoverOnly());
}

// Callbacks are accepted only during a pass, and they run when RunAfterPaint is called, in the
// order they were queued.
TEST_F(InteractionTest, AfterPaint) {
  std::vector<std::string> ran;
  canvas_.AfterPaint([&] { ran.push_back("outside"); });  // dropped
  canvas_.RunAfterPaint();
  EXPECT_TRUE(ran.empty());

  canvas_.BeginEventPass(At(1), {});
  canvas_.AfterPaint(nullptr);  // empty: dropped
  canvas_.AfterPaint([&] {
    ran.push_back("first");
    // Queued while the queue is being run, so it waits for the next RunAfterPaint. Running it in
    // the same round would let a callback that queues itself loop without end.
    canvas_.AfterPaint([&] { ran.push_back("queued by first"); });
  });
  canvas_.AfterPaint([&] { ran.push_back("second"); });
  canvas_.RunAfterPaint();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  canvas_.RunAfterPaint();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "queued by first"}));
  canvas_.EndEventPass();

  canvas_.BeginPointerPass({});
  canvas_.AfterPaint([&] { ran.push_back("pointer"); });
  (void)canvas_.EndPointerPass();
  canvas_.Reset();  // drops what was queued
  canvas_.RunAfterPaint();
  // Still the three entries from before: the pointer callback was queued, but Reset removed it
  // before it could run.
  EXPECT_EQ(ran.size(), 3u);
}

// Both kinds of pass are open here, because the snapshot has to hold the click and the pointer
// event together and bring both back unchanged.
TEST_F(InteractionTest, SuspendAndResumeDelivery) {
  PointerEvent e;
  e.Kind = PointerEventKind::kMove;
  e.Target = At(2);
  canvas_.BeginEventPass(At(1), ClickInfo{Modifiers::kControl, 1});
  canvas_.BeginPointerPass(e);
  const DeliverySnapshot s = canvas_.SuspendDelivery();
  EXPECT_FALSE(canvas_.Clicked(At(1)));
  EXPECT_FALSE(canvas_.ClickInfo().second);
  EXPECT_FALSE(canvas_.PointerOn(At(2)).second);
  EXPECT_FALSE(canvas_.PointerPass().Running);
  canvas_.ResumeDelivery(s);
  EXPECT_TRUE(canvas_.Clicked(At(1)));
  EXPECT_EQ(canvas_.ClickInfo(), (std::pair<ClickInfo, bool>{{Modifiers::kControl, 1}, true}));
  EXPECT_EQ(canvas_.PointerOn(At(2)), (std::pair<PointerEvent, bool>{e, true}));
}

// Trap, escape target and initial focus follow the same rule, so each table row declares all three
// at one depth and expects the same winner. For depths 2, 1 and 0 with values 1, 2 and 3, the
// first stays, as the later ones are shallower.
TEST_F(InteractionTest, DepthRule) {
  // Each declaration is (open scopes when declared, value); the innermost
  // wins, at one depth the last.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> declarations;
    int want;  // index of the winning value; -1 none
  };
  const Case cases[] = {
      {"none", {}, -1},
      {"one", {{0, 1}}, 1},
      {"same depth: last wins", {{1, 1}, {1, 2}}, 2},
      {"deeper replaces shallower", {{0, 1}, {2, 2}}, 2},
      {"shallower does not replace deeper", {{2, 1}, {1, 2}, {0, 3}}, 1},
      {"deeper again later", {{2, 1}, {1, 2}, {3, 3}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_.Reset();
    for (auto [depth, value] : c.declarations) {
      // Opens as many scopes as the depth asks for. The IDs start at 100 to stay clear of the
      // declared values.
      for (int i = 0; i < depth; ++i) canvas_.PushFocusScope(At(100 + i));
      canvas_.TrapFocus(At(value));
      // The offsets 10 and 20 keep the three declarations apart: value 2 gives trap At(2), escape
      // target At(12) and initial focus At(22), so a mix-up between them would show.
      canvas_.SetEscapeTarget(At(value + 10));
      // Visibility follows the parity of the value, 1 and 3 visible and 2 not, which shows that
      // the flag comes from the winning declaration.
      canvas_.SetInitialFocusWithVisibility(At(value + 20), value % 2 == 1);
      for (int i = 0; i < depth; ++i) canvas_.PopFocusScope();
    }
    if (c.want < 0) {
      EXPECT_TRUE(canvas_.TrappedFocusScope().IsZero());
      EXPECT_TRUE(canvas_.EscapeTarget().IsZero());
      EXPECT_TRUE(canvas_.InitialFocus().IsZero());
      EXPECT_FALSE(canvas_.InitialFocusVisible());
    } else {
      EXPECT_EQ(canvas_.TrappedFocusScope(), At(c.want));
      EXPECT_EQ(canvas_.EscapeTarget(), At(c.want + 10));
      EXPECT_EQ(canvas_.InitialFocus(), At(c.want + 20));
      EXPECT_EQ(canvas_.InitialFocusVisible(), c.want % 2 == 1);
    }
  }
}

TEST_F(InteractionTest, FocusScopesAndRequests) {
  canvas_.PopFocusScope();       // nothing on an empty stack
  canvas_.PushFocusScope(ID{});  // ignored
  EXPECT_TRUE(canvas_.FocusScope().IsZero());
  canvas_.PushFocusScope(At(1));
  canvas_.PushFocusScope(At(2));
  EXPECT_EQ(canvas_.FocusScope(), At(2));
  Button(At(7));
  // A hit remembers the innermost focus scope open when it was recorded; the pop that follows does
  // not change it.
  EXPECT_EQ(HitOf(At(7)).Scope, At(2));
  canvas_.PopFocusScope();
  EXPECT_EQ(canvas_.FocusScope(), At(1));

  canvas_.RequestFocus(At(3));
  // A second request replaces the first, unlike ReturnFocus below, which collects its IDs in order
  // and leaves out the zero ID.
  canvas_.RequestFocus(At(4));
  EXPECT_EQ(canvas_.FocusRequest(), At(4));
  canvas_.RequestFocusOnce(At(5));
  EXPECT_EQ(canvas_.FocusOnce(), At(5));
  // TakeFocusOnce reads and clears in one step, while FocusOnce only looks.
  EXPECT_EQ(canvas_.TakeFocusOnce(), At(5));
  EXPECT_TRUE(canvas_.FocusOnce().IsZero());
  canvas_.ReleaseFocus(At(6));
  EXPECT_EQ(canvas_.FocusRelease(), At(6));
  canvas_.ReturnFocus(At(8));
  canvas_.ReturnFocus(ID{});
  canvas_.ReturnFocus(At(9));
  EXPECT_EQ(std::vector<ID>(canvas_.FocusReturns().begin(), canvas_.FocusReturns().end()),
            (std::vector<ID>{At(8), At(9)}));
  // The one-time request was taken above, so it is made again to give Reset something to clear.
  canvas_.RequestFocusOnce(At(5));
  // One scope is still open, so this trap is declared at depth 1. The trap after Reset comes at
  // depth 0 and would lose to it if Reset kept the old depth.
  canvas_.TrapFocus(At(1));

  // Reset clears the declarations and requests, keeps the frame inputs.
  canvas_.SetInteraction(At(1), At(2), At(3), true);
  canvas_.SetNativeTextMenu(true);
  canvas_.Reset();
  EXPECT_TRUE(canvas_.FocusScope().IsZero());
  EXPECT_TRUE(canvas_.FocusRequest().IsZero());
  EXPECT_TRUE(canvas_.FocusOnce().IsZero());
  EXPECT_TRUE(canvas_.FocusRelease().IsZero());
  EXPECT_TRUE(canvas_.FocusReturns().empty());
  EXPECT_TRUE(canvas_.TrappedFocusScope().IsZero());
  EXPECT_EQ(canvas_.Focused(), At(3));
  EXPECT_TRUE(canvas_.NativeTextMenu());
  // A fresh depth: a shallow trap is taken again.
  canvas_.TrapFocus(At(2));
  EXPECT_EQ(canvas_.TrappedFocusScope(), At(2));
}

// DialogFooter groups the buttons recorded since a mark under the ID of the first one that
// qualifies. Here that is At(2), so both At(2) and At(8) carry At(2) and the hits between them
// stay out.
TEST_F(InteractionTest, DialogFooter) {
  Button(At(1));  // before the mark
  canvas_.PushFocusScope(At(50));
  // Taken after the focus scope is pushed. The button before it is outside the group.
  const Mark since = canvas_.Mark();
  Button(At(2));
  HitOptions disabled;
  disabled.Disabled = true;
  Button(At(3), {}, disabled);
  HitOptions skip;
  skip.SkipTab = true;
  Button(At(4), {}, skip);
  HitOptions link;
  link.Role = Role::kLink;
  Button(At(5), {}, link);
  canvas_.PushFocusScope(At(51));  // another scope
  Button(At(6));
  canvas_.PopFocusScope();
  canvas_.PushLayer(3);  // another layer
  Button(At(7));
  canvas_.PopLayer();
  Button(ID{}, {});  // no identity
  Button(At(8));
  canvas_.DialogFooter(since);
  const std::pair<int, ID> want[] = {{1, ID{}}, {2, At(2)}, {3, ID{}}, {4, ID{}},
                                     {5, ID{}}, {6, ID{}},  {7, ID{}}, {8, At(2)}};
  for (auto [i, group] : want) EXPECT_EQ(HitOf(At(i)).DialogFooter, group) << i;

  // A mark beyond the hits changes nothing.
  Mark beyond = canvas_.Mark();
  // Moves the mark's hit count past the end of the recorded hits, as a stale mark would have it.
  beyond.hits += 5;
  canvas_.DialogFooter(beyond);
  EXPECT_TRUE(HitOf(At(6)).DialogFooter.IsZero());
}

// OneTabStop leaves a single member of a group reachable by Tab and sets SkipTab on the others.
// The focused member is chosen first, then the preferred one, then the first candidate; an ID that
// is not a candidate is passed over.
TEST_F(InteractionTest, OneTabStop) {
  struct Case {
    const char* name;
    ID focused;
    ID preferred;
    ID want;
  };
  const Case cases[] = {
      {"first candidate", ID{}, ID{}, At(1)},
      {"preferred", ID{}, At(3), At(3)},
      {"focused wins over preferred", At(2), At(3), At(2)},
      {"a focused text field is no candidate", At(4), At(3), At(3)},
      {"a preferred non-candidate", ID{}, At(9), At(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_.Reset();
    // Focus is set for every case, even to zero, because Reset keeps it and the previous case's
    // focus would otherwise decide this one.
    canvas_.SetInteraction({}, {}, c.focused, false);
    Button(At(99));  // before the mark
    const Mark since = canvas_.Mark();
    Button(At(1));
    Button(At(2));
    Button(At(3));
    // The caption shares the third button's ID, yet the buffer must list that ID only once.
    canvas_.HitLabel(At(3), {0, 0, 4, 4}, "caption", false);
    HitOptions field;
    field.Role = Role::kTextField;
    Button(At(4), {}, field);
    HitOptions blocked;
    blocked.Backdrop = true;
    Button(At(5), {}, blocked);
    canvas_.PushLayer(2);
    Button(At(6));
    canvas_.PopLayer();
    // The buffer starts with an unrelated ID to show that candidates are appended after what the
    // caller already has there.
    std::vector<ID> buffer{At(77)};
    EXPECT_EQ(canvas_.OneTabStop(c.preferred, buffer, since), c.want);
    EXPECT_EQ(buffer, (std::vector<ID>{At(77), At(1), At(2), At(3)}));
    for (const Hit& h : canvas_.HitsSince(since)) {
      const bool group = h.ID == At(1) || h.ID == At(2) || h.ID == At(3);
      SCOPED_TRACE(h.ID.name.value);
      // With At(2) focused and At(3) preferred, At(2) stays reachable while At(1) and At(3) are
      // skipped. The text field, the backdrop and the hit on another layer keep their Tab stops.
      EXPECT_EQ(h.SkipTab, group && h.ID != c.want);
    }
    EXPECT_FALSE(HitOf(At(99)).SkipTab);
  }
}

TEST_F(InteractionTest, OneTabStopWithoutAGroup) {
  const Mark since = canvas_.Mark();
  HitOptions field;
  field.Role = Role::kTextField;
  Button(At(1), {}, field);
  std::vector<ID> buffer;
  // The preferred ID was recorded, but a text field is no candidate, so the result is the zero ID
  // and the field keeps its Tab stop.
  EXPECT_TRUE(canvas_.OneTabStop(At(1), buffer, since).IsZero());
  EXPECT_TRUE(buffer.empty());
  EXPECT_FALSE(HitOf(At(1)).SkipTab);
  Mark beyond = since;
  beyond.hits = 10;
  EXPECT_TRUE(canvas_.OneTabStop(At(1), buffer, beyond).IsZero());
}

TEST_F(InteractionTest, HoverHintRecording) {
  // With no owner given and no default owner set, the hint is dropped; so is one with empty text.
  // A lookup that finds nothing gives a hint whose text is empty.
  canvas_.HoverHint(Scope{}, "no owner", {0, 0, 10, 10});
  canvas_.HoverHint(page_, "", {0, 0, 10, 10});
  EXPECT_TRUE(canvas_.HoverHintAt(page_, {5, 5}).Text.empty());

  EXPECT_EQ(canvas_.HoverHintOwner(), Scope{});
  EXPECT_EQ(canvas_.HoverHintSide(), 0);
  // Sets the defaults for later hints: a hint recorded with the zero scope takes this owner, and
  // hints take this side.
  canvas_.SetHoverHintOwner(page_);
  canvas_.SetHoverHintSide(3);
  EXPECT_EQ(canvas_.HoverHintOwner(), page_);
  EXPECT_EQ(canvas_.HoverHintSide(), 3);
  canvas_.PushFocusScope(At(40));
  canvas_.PushLayer(2);
  // Recorded before the hint, so the hint's hitAt is 1, the number of hits present at that moment.
  Button(At(1), {50, 50, 5, 5});
  canvas_.Clip({0, 0, 20, 20});
  // The stored bounds are cut to the clip. Both axes run from 10 to 40 and the clip ends at 20,
  // which leaves {10, 10, 10, 10}.
  canvas_.HoverHint(Scope{}, "clipped", {10, 10, 30, 30}, At(7));
  // Shares no area with the clip, so nothing is recorded and the later lookup at {31, 31} finds no
  // hint.
  canvas_.HoverHint(page_, "outside the clip", {30, 30, 5, 5});
  canvas_.Unclip();
  const HoverHint& h = canvas_.HoverHintAt(page_, {15, 15});
  EXPECT_EQ(h.Text, "clipped");
  EXPECT_EQ(h.Owner, page_);
  EXPECT_EQ(h.Bounds, (Rect{10, 10, 10, 10}));
  EXPECT_EQ(h.Side, 3);
  EXPECT_EQ(h.target, At(7));
  EXPECT_EQ(h.layer, 2);
  EXPECT_EQ(h.scope, At(40));
  EXPECT_EQ(h.hitAt, 1u);
  EXPECT_TRUE(canvas_.HoverHintAt(page_, {31, 31}).Text.empty());
  canvas_.Reset();
  EXPECT_TRUE(canvas_.HoverHintAt(page_, {15, 15}).Text.empty());
}

// HoverHintAt picks among the owner's hints that contain the point: the highest layer wins, then
// the latest recorded. A hint is passed over when a hit lies above it there or when a focus trap
// belongs to another scope.
TEST_F(InteractionTest, HoverHintAt) {
  const Rect box{0, 0, 100, 100};
  struct Case {
    const char* name;
    // Takes the fixture as an argument, so the table can be built once and each case records onto
    // the canvas after its Reset.
    std::function<void(InteractionTest&)> record;
    Point at;
    std::string want;
  };
  const Case cases[] = {
      {"latest of one layer",
       [&](InteractionTest& t) {
         t.canvas_.HoverHint(t.page_, "first", box);
         t.canvas_.HoverHint(t.page_, "second", box);
       },
       {5, 5},
       "second"},
      {"higher layer wins over a later hint",
       [&](InteractionTest& t) {
         t.canvas_.PushLayer(3);
         t.canvas_.HoverHint(t.page_, "layer 3", box);
         t.canvas_.PopLayer();
         t.canvas_.PushLayer(1);
         t.canvas_.HoverHint(t.page_, "layer 1", box);
         t.canvas_.PopLayer();
       },
       {5, 5},
       "layer 3"},
      {"other owner",
       [&](InteractionTest& t) { t.canvas_.HoverHint(t.other_, "theirs", box); },
       {5, 5},
       ""},
      {"right and bottom edges are outside",
       [&](InteractionTest& t) {
         // Bounds are half open: x from 0 up to but not including 10, so the point at x = 10
         // misses.
         t.canvas_.HoverHint(t.page_, "tip", {0, 0, 10, 10});
       },
       {10, 5},
       ""},
      {"left and top edges are inside",
       [&](InteractionTest& t) {
         t.canvas_.HoverHint(t.page_, "tip", {2, 3, 10, 10});
       },
       {2, 3},
       "tip"},
      {"covered by a later button of its layer",
       [&](InteractionTest& t) {
         t.canvas_.HoverHint(t.page_, "tip", box);
         t.Button(t.At(1), {0, 0, 10, 10});
       },
       {5, 5},
       ""},
      {"not covered by its own target",
       [&](InteractionTest& t) {
         // Naming the button as the hint's target exempts that button from covering it, so an
         // element can be recorded after its own hint.
         t.canvas_.HoverHint(t.page_, "tip", box, t.At(1));
         t.Button(t.At(1), {0, 0, 10, 10});
       },
       {5, 5},
       "tip"},
      {"not covered by an earlier button",
       [&](InteractionTest& t) {
         t.Button(t.At(1), {0, 0, 10, 10});
         t.canvas_.HoverHint(t.page_, "tip", box);
       },
       {5, 5},
       "tip"},
      {"covered by an earlier hit of a higher layer",
       [&](InteractionTest& t) {
         // Between layers, the recording order does not matter: the button on layer 4 covers a
         // hint recorded later on the base layer.
         t.canvas_.PushLayer(4);
         t.Button(t.At(1), {0, 0, 10, 10});
         t.canvas_.PopLayer();
         t.canvas_.HoverHint(t.page_, "tip", box);
       },
       {5, 5},
       ""},
      {"not covered by a later hit of a lower layer",
       [&](InteractionTest& t) {
         t.canvas_.PushLayer(4);
         t.canvas_.HoverHint(t.page_, "tip", box);
         t.canvas_.PopLayer();
         t.Button(t.At(1), {0, 0, 10, 10});
       },
       {5, 5},
       "tip"},
      {"a covering hit elsewhere does not cover",
       [&](InteractionTest& t) {
         t.canvas_.HoverHint(t.page_, "tip", box);
         t.Button(t.At(1), {50, 50, 10, 10});
       },
       {5, 5},
       "tip"},
      {"containers and labels do not cover",
       [&](InteractionTest& t) {
         t.canvas_.HoverHint(t.page_, "tip", box);
         t.canvas_.Container(Role::kGroup, "group", box);
         t.canvas_.HitLabel(t.At(2), box, "caption", false);
       },
       {5, 5},
       "tip"},
      {"a block covers",
       [&](InteractionTest& t) {
         t.canvas_.HoverHint(t.page_, "tip", box);
         t.canvas_.Block(box);
       },
       {5, 5},
       ""},
      {"a covered later hint leaves the earlier one",
       [&](InteractionTest& t) {
         // Both buttons come after this hint and contain the point, so it is covered as well and
         // nothing is left to show.
         t.canvas_.HoverHint(t.page_, "under", box);
         t.Button(t.At(1), {0, 0, 10, 10});
         t.canvas_.HoverHint(t.page_, "covered", {0, 0, 50, 50});
         t.Button(t.At(2), {0, 0, 10, 10});
       },
       {5, 5},
       ""},
      {"an uncovered earlier hint when the later one is covered",
       [&](InteractionTest& t) {
         t.canvas_.HoverHint(t.page_, "earlier", box, t.At(1));
         t.Button(t.At(1), {0, 0, 10, 10});
         t.canvas_.HoverHint(t.page_, "later", {0, 0, 50, 50});
         // This button covers the later hint, which has no target. The earlier hint names At(1) as
         // its target, so neither of the two At(1) buttons covers it.
         t.Button(t.At(1), {0, 0, 10, 10});
       },
       {5, 5},
       "earlier"},
      {"a trap hides hints of other scopes",
       [&](InteractionTest& t) {
         t.canvas_.PushFocusScope(t.At(60));
         t.canvas_.HoverHint(t.page_, "in the dialog", {0, 0, 10, 10});
         t.canvas_.TrapFocus(t.At(60));
         t.canvas_.PopFocusScope();
         // Recorded last and containing the point, this hint would win by order; it loses only
         // because the trap admits hints of scope At(60).
         t.canvas_.HoverHint(t.page_, "behind the dialog", box);
       },
       {5, 5},
       "in the dialog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_.Reset();
    c.record(*this);
    EXPECT_EQ(canvas_.HoverHintAt(page_, c.at).Text, c.want);
  }
}

}  // namespace
}  // namespace nodra::gfx
