// Input routing, binds, effects, kept-pass replay, guarded buttons and the
// drag and file-drop routes, driven through a headless window: events go in
// through the window's handlers and the page's passes run from its repaints.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/base/box.h"
#include "nodra/base/drag.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/paint_testing.h"
#include "nodra/gfx/textengine_testing.h"

namespace nodra::base {
namespace {

using gfx::Key;
using gfx::Modifiers;
using gfx::PointerButton;
using gfx::PointerEventKind;

// Sets Handled and leaves the other fields at their defaults, so a Repaint that a test sees next
// to it was added by the page.
gfx::EventResult HandledResult() {
  gfx::EventResult r;
  r.Handled = true;
  return r;
}

// A window handler that counts its calls and handles nothing.
template <class Event>
std::function<gfx::EventResult(const Event&)> Counting(int& calls) {
  // The counter is held by reference and must outlive each event sent through the window. The
  // default result leaves Handled false, so counting does not change what the page reports.
  return [&calls](const Event&) {
    ++calls;
    return gfx::EventResult{};
  };
}

// The page under test: a column of named buttons, a switch, a drag region and
// nested scroll areas, each part declared when the test asks for it.
class InputTest : public app::HeadlessWindowTest {
 protected:
  // Both installs come before any pass, because Declare creates buttons and switches as soon as
  // Open repaints.
  InputTest() {
    InstallQuietControls({Kind::kButton});
    InstallHitPainter(Kind::kSwitch);
  }
  ~InputTest() override {
    // The window closes before the control slots that its passes used are reset.
    Close();
    ResetControlSlots();
  }

  // Attach must see the config before it moves into the window, since the page adds its handlers
  // to it and keeps the test's own as the last resort. The closing repaint runs the first pass,
  // which fills `at`. An ASSERT here leaves only this function, so each test checks
  // HasFatalFailure afterwards.
  void Open(app::Config window = {}) {
    // Both callbacks read the fixture when they are called, so a test changes the next pass by
    // setting fields between repaints.
    page_ = NewPage(
        {.View = [this](Ctx& ctx) { Declare(ctx); }, .Appearance = [this] { return appearance; }});
    page_->Attach(window);
    OpenWindow(std::move(window));
    ASSERT_TRUE(window_->CallRedraw());
  }

  // Runs once for each pass and not for a replay, so `views` tells the two apart. The index map is
  // rebuilt each time because a node index belongs to the pass that made it.
  void Declare(Ctx& ctx) {
    ++views;
    at.clear();
    Column(ctx).Children([&] {
      for (const std::string& label : labels) {
        const Box b = Button(ctx, label).Size(100, 30);
        at[label] = b.GetI();
        // Records the label declared in this pass, not the one shown when the button went down. A
        // button relabelled while pressed therefore reports its new label.
        if (b.Clicked()) clicked.push_back(label);
      }
      if (withSwitch) {
        const Box s = Switch(ctx, &on, "").Size(40, 20);
        at["switch"] = s.GetI();
        // The flag must be on the node before Changed is asked below, or before the pass settles
        // an unasked switch.
        if (switchDisabled) ctx.f->At(s.GetI()).Flags |= kFlagDisabled;
        // With switchAsks at 0 the switch is never asked and is left to the end of the pass; 2
        // asks twice within one pass.
        for (int k = 0; k < switchAsks; ++k) changed.push_back(s.Changed());
      }
      if (withScrolls) {
        const Box outer = Scroll(ctx).Size(200, 100);
        // The scroll states live in the fixture, so they outlast the pass while the node that
        // points to them is declared anew.
        ctx.f->Extra(outer.GetI()).scrollState = &outerState;
        at["outer"] = outer.GetI();
        outer.Children([&] {
          const Box inner = Scroll(ctx).Size(100, 50);
          ctx.f->Extra(inner.GetI()).scrollState = &innerState;
          at["inner"] = inner.GetI();
        });
      }
    });
    // Runs last, outside the column, so it can look up the parts declared above in `at` and add
    // nodes of its own.
    if (extra) extra(ctx);
  }

  // The centre of a declared element of the last pass.
  gfx::Point Centre(const std::string& name) {
    // Reads the layout of the last pass. A name that pass did not declare makes at.at throw. A 100
    // by 30 button with its corner at 0, 0 gives 50, 15.
    const gfx::Rect r = page_->Holder().Frame->At(at.at(name)).Rect;
    return {r.X + r.Width / 2, r.Y + r.Height / 2};
  }
  // The ID goes with the position rather than the label: after a relabelling, the button in the
  // first place has the ID that the first place had before. Tests that compare across passes must
  // take the ID beforehand.
  gfx::ID IDOf(const std::string& name) { return page_->Holder().Frame->At(at.at(name)).ID; }

  void Send(PointerEventKind kind, gfx::Point p, PointerButton button = PointerButton::kPrimary) {
    SendPointer(*window_, kind, p, button);
  }
  // A repaint the window marks hover-only, as it does after pointer moves.
  void HoverRepaint() { ASSERT_TRUE(painter_->repaint(app::kReasonPointer).has_value()); }
  // The position is looked up again for each event, so a pass that runs in between and moves the
  // button does not make the next event miss.
  void Click(const std::string& name) {
    Send(PointerEventKind::kMove, Centre(name));
    Send(PointerEventKind::kDown, Centre(name));
    Send(PointerEventKind::kUp, Centre(name));
  }
  void Press(Key key, Modifiers m = Modifiers::kNone, std::string text = {}) {
    platform::KeyEvent e;
    e.Key = key;
    e.Modifiers = m;
    e.Text = std::move(text);
    ASSERT_TRUE(window_->CallKey(e));
  }

  std::unique_ptr<Page> page_;
  // Declared from first to last, so reordering this between passes moves labels to other positions
  // and thus to other IDs.
  std::vector<std::string> labels{"A", "B"};
  bool withSwitch = false, switchDisabled = false, withScrolls = false;
  int switchAsks = 0;
  bool on = false;
  ScrollState outerState, innerState;
  std::function<void(Ctx&)> extra;
  // Node indexes by name, valid for the last pass only.
  std::map<std::string, int32_t> at;
  std::vector<std::string> clicked;
  // Gets one entry for each Changed call across passes until a test clears it.
  std::vector<bool> changed;
  int views = 0;
  window::Appearance appearance = window::Appearance::kLight;
};

// ---- Keys ----

TEST_F(InputTest, KeysGoThroughTheRoutesInOrderThenToTheWindow) {
  std::vector<std::string> seen;
  app::Config window;
  // The window's own handler stands at the end of the chain, so "base" appears only when nothing
  // before it took the key.
  window.OnKey = [&](const gfx::KeyEvent&) {
    seen.push_back("base");
    return HandledResult();
  };
  Open(window);
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    bool control;      // the target has a key handler
    bool areaHandles;  // areaKey handles the key
    bool groupTakes;   // groupRoute takes it
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"control handler wins over the area", true, true, false, {"list", "control"}},
      {"area handles", false, true, false, {"list", "area"}},
      {"area passes to the group", false, false, true, {"list", "area", "group"}},
      {"nothing takes it: the window", false, false, false, {"list", "area", "group", "base"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    gfx::ID target = IDOf("A");
    // Hands the event to the page's own RouteKey, which asks the list route, then the target's
    // control or area, then the group.
    page_->keyRoute = [](Page& p, const gfx::KeyEvent& e) { return p.RouteKey(e); };
    page_->listRoute = [&](Page&, const gfx::KeyEvent&) {
      seen.push_back("list");
      // The second value says whether the route took the event. False lets the routing go on, so
      // "list" comes first in every case.
      return std::pair{gfx::EventResult{}, false};
    };
    page_->areaKey = [&](Page&, const gfx::KeyEvent&, size_t) {
      seen.push_back("area");
      return c.areaHandles ? HandledResult() : gfx::EventResult{};
    };
    page_->groupRoute = [&](Page&, const gfx::KeyEvent&) {
      seen.push_back("group");
      // The result is handled even when groupTakes is false, yet the last case must still reach
      // the window: the flag decides, not Handled.
      return std::pair{HandledResult(), c.groupTakes};
    };
    // The target is registered as a field in every case, so the first one offers both an area and
    // a control handler and shows that the control is preferred.
    page_->fields = {{target}};
    page_->controls.clear();
    if (c.control) {
      // This handler returns an unhandled result, and the expected order still ends with it.
      // Having a control handler is enough to keep the key from the area, the group and the
      // window.
      page_->controls.push_back({target, gfx::Role::kButton, [&](const gfx::KeyEvent&) {
                                   seen.push_back("control");
                                   return gfx::EventResult{};
                                 }});
    }
    gfx::KeyEvent e;
    e.Key = Key::kEnter;
    e.Target = target;
    page_->onKey(e);
    EXPECT_EQ(seen, c.want);
  }
}

// A character without a control modifier goes to the target's handler first. Held Control, or a
// text field or terminal as the target, sends it to the window instead. Exactly one of the two
// sees it, and the event counts as one input either way.
TEST_F(InputTest, ShortcutsOfferTypedCharactersToTheControlUnlessControlIsHeld) {
  int base = 0;
  app::Config window;
  window.OnShortcut = Counting<gfx::KeyEvent>(base);
  Open(window);
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    Modifiers modifiers;
    gfx::Role role;
    bool offered;
  };
  const Case cases[] = {
      {"plain", Modifiers::kNone, gfx::Role::kButton, true},
      {"shift", Modifiers::kShift, gfx::Role::kButton, true},
      {"control", Modifiers::kControl, gfx::Role::kButton, false},
      {"shift in a text field", Modifiers::kShift, gfx::Role::kTextField, false},
      {"shift in a terminal", Modifiers::kShift, gfx::Role::kTerminal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int offered = 0;
    base = 0;
    page_->controls = {{IDOf("A"), c.role, [&](const gfx::KeyEvent&) {
                          ++offered;
                          return HandledResult();
                        }}};
    gfx::KeyEvent e;
    // With no key code the event carries only its text, which is what makes it a typed character
    // here.
    e.Key = Key::kNone;
    e.Text = "a";
    e.Modifiers = c.modifiers;
    e.Target = IDOf("A");
    const uint64_t inputs = page_->Inputs();
    const gfx::EventResult r = page_->onShortcut(e);
    EXPECT_EQ(offered, c.offered ? 1 : 0);
    EXPECT_EQ(r.Handled, c.offered);
    EXPECT_EQ(base, c.offered ? 0 : 1);
    EXPECT_EQ(page_->Inputs(), inputs + 1);
  }
}

// ---- Pointer and hover ----

TEST_F(InputTest, PointerMovesCountOnlyWhenSomethingCouldSeeThem) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  // Only plain buttons are declared and no route is installed, so the two moves have no observer
  // and must leave the count alone. The press adds one.
  const uint64_t before = page_->Inputs();
  Send(PointerEventKind::kMove, {10, 10});
  Send(PointerEventKind::kMove, {12, 11});
  EXPECT_EQ(page_->Inputs(), before);
  Send(PointerEventKind::kDown, {12, 11});
  EXPECT_EQ(page_->Inputs(), before + 1);
  EXPECT_TRUE(page_->PointerDown());
  Send(PointerEventKind::kUp, {12, 11});
  EXPECT_FALSE(page_->PointerDown());

  // With a pointer route installed a move that it takes counts.
  page_->pointerRoute = [](Page&, const gfx::PointerEvent& e) {
    // Takes moves alone, so the same kind of event that was ignored above now adds one to the
    // count.
    return std::pair{HandledResult(), e.Kind == PointerEventKind::kMove};
  };
  // Sampled again because the press and the release before it may have raised the count.
  const uint64_t routed = page_->Inputs();
  Send(PointerEventKind::kMove, {13, 11});
  EXPECT_EQ(page_->Inputs(), routed + 1);
}

TEST_F(InputTest, EnteringANestedScrollAreaChangesTheHoverAreaAndRepaints) {
  withScrolls = true;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(window_->CallRedraw());
  const gfx::Rect outer = page_->Holder().Frame->At(at["outer"]).Rect;
  const gfx::Rect inner = page_->Holder().Frame->At(at["inner"]).Rect;
  ASSERT_GT(outer.Height, inner.Height);
  gfx::PointerEvent e;
  e.Kind = PointerEventKind::kMove;
  // As declared, this is 195, 95 within the 200 by 100 outer area, a point the 100 by 50 inner
  // area does not cover.
  e.X = outer.X + outer.Width - 5;
  e.Y = outer.Y + outer.Height - 5;
  // Calls the page directly, because the test needs the returned Repaint and not only the new
  // hover area.
  page_->onPointer(e);
  EXPECT_EQ(page_->HoverArea(), IDOf("outer"));
  e.X = inner.X + 5;
  e.Y = inner.Y + 5;
  EXPECT_TRUE(page_->onPointer(e).Repaint);
  EXPECT_EQ(page_->HoverArea(), IDOf("inner"));
  e.X += 1;
  EXPECT_FALSE(page_->onPointer(e).Repaint);  // same area, same hint
  e.Kind = PointerEventKind::kExit;
  page_->onPointer(e);
  EXPECT_TRUE(page_->HoverArea().IsZero());
}

TEST_F(InputTest, WheelEventsGoToTheTargetThenTheRoutesThenTheWindow) {
  int base = 0;
  app::Config window;
  window.OnScroll = Counting<gfx::ScrollEvent>(base);
  Open(window);
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    bool control;                    // the target's scroll handler handles it
    bool routeTakes;                 // the overlay wheel route takes it
    std::pair<bool, bool> sideways;  // (scrolled, done) of the sideways route
    bool handled, repaint;
    int base;
  };
  const Case cases[] = {
      {"the target's handler", true, true, {true, true}, true, false, 0},
      {"the overlay route", false, true, {true, true}, true, false, 0},
      {"sideways scrolled and done", false, false, {true, true}, true, true, 0},
      {"sideways scrolled only", false, false, {true, false}, true, true, 0},
      {"nothing: the window", false, false, {false, false}, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base = 0;
    page_->controls = {{IDOf("A"), gfx::Role::kButton, {}, [&](const gfx::ScrollEvent&) {
                          return c.control ? HandledResult() : gfx::EventResult{};
                        }}};
    page_->wheelRoute = [&](Page&, const gfx::ScrollEvent&) {
      // In the last three cases this handled result comes with false and must be ignored, as in
      // the last one, where r.Handled has to be false.
      return std::pair{HandledResult(), c.routeTakes};
    };
    // Scrolling is enough to keep the event from the window: the pair true, false still gives
    // handled, a repaint and no call of the base handler.
    page_->wheelXRoute = [&](Page&, const gfx::ScrollEvent&) { return c.sideways; };
    gfx::ScrollEvent e;
    e.DeltaY = -1;
    e.Target = IDOf("A");
    const uint64_t inputs = page_->Inputs();
    const gfx::EventResult r = page_->Wheel(e);
    EXPECT_EQ(r.Handled, c.handled);
    EXPECT_EQ(r.Repaint, c.repaint);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(page_->Inputs(), inputs + 2);  // the handler and the route both count
  }
}

TEST_F(InputTest, TextInputGoesToTheFieldOfTheContext) {
  int base = 0;
  app::Config window;
  window.TextInput = [&](const window::TextInputContext&) {
    ++base;
    return std::shared_ptr<window::TextInput>();
  };
  Open(window);
  ASSERT_FALSE(HasFatalFailure());
  bool pasted = false;
  // Only "B" has a field record. Its callback sets the flag and returns the assigned value, true.
  page_->fields = {{IDOf("B"), nullptr, [&](const std::string&) { return pasted = true; }}};
  window::TextInputContext context;
  context.ID = IDOf("B");
  context.Alignment = gfx::Alignment::kCenter;
  const auto input = page_->TextInput(context);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Alignment, gfx::Alignment::kCenter);
  ASSERT_TRUE(static_cast<bool>(input->Paste));
  input->Paste("x");
  EXPECT_TRUE(pasted);
  EXPECT_EQ(page_->TextInput(context), input);  // one record per field
  EXPECT_EQ(base, 0);

  // "A" has no field, so the text route is asked. Its empty answer and the window's are both null,
  // so only the `base` count shows that the window was reached.
  context.ID = IDOf("A");
  page_->textRoute = [](Page&, gfx::ID) { return std::shared_ptr<window::TextInput>(); };
  EXPECT_EQ(page_->TextInput(context), nullptr);
  EXPECT_EQ(base, 1);  // an empty answer of the route passes on
}

// ---- Binds, effects and deferred work ----

TEST_F(InputTest, ASwitchFlipsOncePerClickAndNotWhenDisabled) {
  withSwitch = true;
  switchAsks = 2;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  // Drops the false answers of the opening pass, so the count below covers the click alone.
  changed.clear();
  Click("switch");
  // A flip for each of the two asks would have brought the value back to false.
  EXPECT_TRUE(on);
  // The click's pass asked twice: both true.
  ASSERT_GE(changed.size(), 2u);
  EXPECT_EQ(std::count(changed.begin(), changed.end(), true), 2);

  switchDisabled = true;
  // The click is judged against the declared node, so a pass must put the disabled flag on it
  // first.
  ASSERT_TRUE(window_->CallRedraw());
  changed.clear();
  Click("switch");
  EXPECT_TRUE(on);
  EXPECT_EQ(std::count(changed.begin(), changed.end(), true), 0);
}

// switchAsks stays 0, so no Changed call can flip the value and the flip has to come from the page
// itself.
TEST_F(InputTest, AnUnaskedSwitchSettlesAtTheEndOfThePass) {
  withSwitch = true;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Click("switch");
  EXPECT_TRUE(on);
}

// Unasked switches settle in node order at the end of the pass: a click
// flips the switch under it alone, behind a disabled one and one that
// settled unchanged.
TEST_F(InputTest, UnaskedSwitchesFlipOnlyTheClickedOne) {
  std::array<bool, 3> values{};
  bool firstDisabled = true;
  extra = [&](Ctx& ctx) {
    for (size_t k = 0; k < values.size(); ++k) {
      const Box s = Switch(ctx, &values[k], "").Size(40, 20);
      at["s" + std::to_string(k)] = s.GetI();
      if (k == 0 && firstDisabled) ctx.f->At(s.GetI()).Flags |= kFlagDisabled;
    }
  };
  Open();
  ASSERT_FALSE(HasFatalFailure());
  // The disabled s0 and the unclicked s1 come earlier in node order, so the settling has to get
  // past both to reach s2.
  Click("s2");
  EXPECT_EQ(values, (std::array<bool, 3>{false, false, true}));
  firstDisabled = false;
  ASSERT_TRUE(window_->CallRedraw());
  Click("s1");
  EXPECT_EQ(values, (std::array<bool, 3>{false, true, true}));
  Click("s0");
  EXPECT_EQ(values, (std::array<bool, 3>{true, true, true}));
  // A pass without a click changes none.
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_EQ(values, (std::array<bool, 3>{true, true, true}));
}

// An effect whose declaration is just setting `at` to the page's current epoch. The page compares
// seen() with its epoch and cancels one that lags behind. `cancels` must be set before that, since
// cancel() writes through it.
struct countedEffect final : effectState {
  uint32_t at = 0;
  int* cancels = nullptr;
  void cancel() override { ++*cancels; }
  uint32_t seen() const override { return at; }
};

TEST_F(InputTest, EffectsEndWithTheFirstPassThatDoesNotDeclareThem) {
  int keptCancels = 0, droppedCancels = 0;
  auto kept = std::make_shared<countedEffect>();
  kept->cancels = &keptCancels;
  auto dropped = std::make_shared<countedEffect>();
  dropped->cancels = &droppedCancels;
  bool retried = false;
  extra = [&](Ctx& ctx) {
    // Declared in every pass, the retry included, so its epoch keeps up. `dropped` keeps the epoch
    // of the pass that asked for the retry and falls behind.
    kept->at = ctx.page->Epoch();
    if (!retried) {
      dropped->at = ctx.page->Epoch();
      retried = true;
      ctx.page->RequestRetry();  // the retry pass does not declare it
    }
  };
  Open();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(droppedCancels, 0);  // registered after the first repaint
  page_->effects = {kept, dropped};
  // Lets the next repaint go through both steps again: one pass that declares both effects, then a
  // retry that declares only `kept`.
  retried = false;
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_EQ(droppedCancels, 1);
  EXPECT_EQ(keptCancels, 0);
  ASSERT_EQ(page_->effects.size(), 1u);
  EXPECT_EQ(page_->effects[0], kept);

  // Taken before closing. A stop token shares its state with its source, so the stop can still be
  // seen through it afterwards.
  const std::stop_token token = page_->EffectToken();
  page_->Close();
  // The second Close must find nothing left to cancel; the count of 1 below proves it.
  page_->Close();
  EXPECT_EQ(keptCancels, 1);
  EXPECT_TRUE(token.stop_requested());
  EXPECT_TRUE(page_->effects.empty());
}

TEST_F(InputTest, AfterRunsOnlyForEventPassesInCallOrder) {
  std::vector<int> ran;
  // Each pass registers both callbacks, so the two repaints without an event show that registering
  // alone does not run them.
  extra = [&](Ctx& ctx) {
    ctx.After([&] { ran.push_back(1); });
    ctx.After([&] { ran.push_back(2); });
  };
  Open();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_TRUE(ran.empty());
  Click("A");
  ASSERT_EQ(clicked, std::vector<std::string>{"A"});
  // A click may lead to more than one event pass, so only the first pair is checked for order.
  ASSERT_GE(ran.size(), 2u);
  EXPECT_EQ(ran[0], 1);
  EXPECT_EQ(ran[1], 2);
}

TEST_F(InputTest, AScrollAreaInARecordingMemoDies) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  // A death test runs its statement in a child process, so the pointer to this local is never left
  // in the parent page's recording list.
  memoEntry entry;
  EXPECT_DEATH(
      {
        page_->recording.push_back(&entry);
        page_->ForbidInMemo("Scroll");
      },
      "ui: a Scroll in a Memo: its state is kept by being declared, so a copied part would lose "
      "it; declare it outside the Memo");
}

// ---- Kept-pass replay ----

TEST_F(InputTest, HoverOnlyRepaintsReplayAndInputForcesAPass) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(window_->CallRedraw());
  ASSERT_TRUE(page_->Kept().ok);
  // Moving onto another button, then the window's hover-only repaint:
  // replayed.
  const int passes = views;
  // Epoch, view count and replay count are sampled before the moves. A replay raises only the last
  // one.
  const uint32_t epoch = page_->Epoch();
  const uint64_t reused = page_->Kept().reused;
  Send(PointerEventKind::kMove, Centre("A"));
  Send(PointerEventKind::kMove, Centre("B"));
  HoverRepaint();
  EXPECT_GT(page_->Kept().reused, reused);
  EXPECT_EQ(views, passes);
  EXPECT_EQ(page_->Epoch(), epoch);
  EXPECT_GE(page_->Kept().reused, 1u);

  // Listening survives replays: the click still reaches Clicked.
  Click("B");
  EXPECT_EQ(clicked, std::vector<std::string>{"B"});

  // Every other kind of input forces a pass.
  const std::vector<std::pair<const char*, std::function<void()>>> inputs = {
      {"key", [&] { Press(Key::kEnter); }},
      {"shortcut",
       [&] { ASSERT_TRUE(static_cast<bool>(Handlers().OnShortcut(platform::KeyEvent{}))); }},
      {"wheel", [&] { ASSERT_TRUE(window_->CallScroll(platform::ScrollEvent{.DeltaY = -1})); }},
      {"drop",
       [&] {
         platform::FileDropEvent e;
         e.Phase = gfx::FileDropPhase::kDrop;
         ASSERT_TRUE(static_cast<bool>(Handlers().OnFileDrop(e)));
       }},
  };
  for (const auto& [name, send] : inputs) {
    SCOPED_TRACE(name);
    // Leaves a fresh pass to keep for each kind of input. `before` is read after it, so it does
    // not count towards the result.
    ASSERT_TRUE(window_->CallRedraw());
    const int before = views;
    send();
    window_->CallRedraw();
    EXPECT_GT(views, before);
  }
}

TEST_F(InputTest, VolatileDeclarationsAndChangesForceAPass) {
  bool readState = false;
  extra = [&](Ctx& ctx) {
    // Reading an element's state while declaring makes the pass volatile: its output depends on
    // something that can change without input, so it cannot be replayed.
    if (readState) (void)ctx.Canvas()->StateOf(IDOf("A"));
  };
  Open();
  ASSERT_FALSE(HasFatalFailure());
  // A text engine that knows fonts, whose generation the test moves.
  auto engine = std::make_shared<gfx::testing::FullEngine>();
  canvas_->SetTextEngine(engine);
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"volatile",
       [&] {
         readState = true;
         ASSERT_TRUE(window_->CallRedraw());  // the pass that reads it
       }},
      {"theme",
       [&] {
         // The field is only what the Appearance callback returns. Marking the theme stale makes
         // the page notice the new value.
         appearance = window::Appearance::kDark;
         page_->MarkThemeStale();
       }},
      {"scale", [&] { canvas_->SetPixelScale(3); }},
      {"font generation", [&] { ++engine->generation; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(window_->CallRedraw());  // a fresh pass to keep
    HoverRepaint();
    c.change();
    // Sampled after the change, because the volatile case runs a pass of its own inside it and
    // that one must not count.
    const int kept = views;
    HoverRepaint();
    EXPECT_GT(views, kept);  // the change forced a pass
    const int after = views;
    HoverRepaint();
    // Replays again once the change is kept, unless the pass is volatile.
    EXPECT_EQ(views > after, readState);
    // Only the first case is volatile. Left set, it would force passes in the later cases and hide
    // whether their own change did.
    readState = false;
  }
}

TEST_F(InputTest, ARetryDuringAReplayRunsANewPass) {
  bool retryOnPaint = false;
  extra = [&](Ctx& ctx) {
    // Draw callbacks run when the page paints, replays included, while Declare does not. This is
    // how a retry can be asked for in the middle of a replay.
    Column(ctx).Size(10, 10).Draw([&](DrawContext*) {
      if (retryOnPaint) page_->RequestRetry();
    });
  };
  Open();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(window_->CallRedraw());
  retryOnPaint = true;
  const int before = views;
  const uint64_t reused = page_->Kept().reused;
  HoverRepaint();
  EXPECT_GT(views, before);
  // A replay that gives way to a new pass is not counted as reused.
  EXPECT_EQ(page_->Kept().reused, reused);
}

// ---- Guarded buttons ----

TEST_F(InputTest, SwappedLabelsRefuseThePressedButtonsClick) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Send(PointerEventKind::kMove, Centre("A"));
  Send(PointerEventKind::kDown, Centre("A"));
  ASSERT_TRUE(window_->CallRedraw());  // the pass that arms the press
  // The pressed position now shows "B" and the pressed label sits in the second place. Position
  // and label disagree about which button was meant, so the release must click neither.
  labels = {"B", "A"};
  ASSERT_TRUE(window_->CallRedraw());
  Send(PointerEventKind::kUp, Centre("B"));  // the first position, pressed

  EXPECT_TRUE(clicked.empty());
}

TEST_F(InputTest, ARelabelledPressedButtonKeepsItsPress) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Send(PointerEventKind::kMove, Centre("A"));
  Send(PointerEventKind::kDown, Centre("A"));
  ASSERT_TRUE(window_->CallRedraw());
  // "A2" is new and "A" is gone, so this is the same button under another label, unlike a swap,
  // and the press stays valid.
  labels = {"A2", "B"};
  ASSERT_TRUE(window_->CallRedraw());
  // The press has to last through a further pass, not just the one that saw the new label.
  ASSERT_TRUE(window_->CallRedraw());
  Send(PointerEventKind::kUp, Centre("A2"));
  EXPECT_EQ(clicked, std::vector<std::string>{"A2"});
}

TEST_F(InputTest, FocusFollowsALabelThatMoved) {
  labels = {"A", "B", "C"};
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Click("B");
  ASSERT_EQ(canvas_->Focused(), IDOf("B"));
  // Must be read now: after the change no button is called "A" and the lookup would throw.
  const gfx::ID first = IDOf("A");
  // "B" moves up to the first position, and a new label takes its place.
  labels = {"B", "X", "C"};
  ASSERT_TRUE(window_->CallRedraw());
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_EQ(canvas_->Focused(), first);
}

TEST_F(InputTest, SwappedLabelsUnfocusTheFocusedButton) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Click("A");
  ASSERT_EQ(canvas_->Focused(), IDOf("A"));
  // Both labels still exist but have traded places. Focus neither stays with the position nor
  // follows the label; it is cleared.
  labels = {"B", "A"};
  ASSERT_TRUE(window_->CallRedraw());
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_TRUE(canvas_->Focused().IsZero());
}

// ---- Drag and file drops ----

class DragTest : public InputTest {
 protected:
  DragTest() {
    labels = {"source", "under", "over"};
    extra = [this](Ctx& ctx) {
      // Frame, epoch and regions are renewed in every pass, because the node indexes in the
      // regions mean something only in the current frame.
      drag.Frame = ctx.f;
      drag.epoch = ctx.page->Epoch();
      drag.sources = {{IDOf("source"), {at["source"]}}};
      // Without this the targets of earlier passes would pile up with old indexes.
      drag.targets.clear();
      for (const char* name : {"under", "over"}) {
        const gfx::ID id = IDOf(name);
        // Both targets lie over the "under" button.
        const dragRegion region{at["under"]};
        // The first callback decides whether the target accepts and the second records the drop.
        // Both carry the name, so `drops` shows which of two overlapping targets won.
        drag.targets.push_back(
            {id, region, [this, name](gfx::ID, gfx::ID) { return std::string(name) != refuse; },
             [this, name](gfx::ID, gfx::ID) { drops.push_back(name); }});
      }
      ctx.page->drags.push_back(&drag);
    };
  }
  gfx::Point Off(gfx::Point p, float dx, float dy) { return {p.X + dx, p.Y + dy}; }

  DragState drag;
  // Name of the target that turns the drag down. It is compared when the callback runs, so a test
  // can change it without a new pass.
  std::string refuse;
  std::vector<std::string> drops;
};

TEST_F(DragTest, GesturesEndAsTheyShould) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(window_->CallRedraw());  // the regions are laid out now
  const gfx::Point src = Centre("source");
  struct Case {
    const char* name;
    PointerButton button;
    // The last point is also where the button is released, so the list must not be empty.
    std::vector<gfx::Point> moves;
    bool escape;
    const char* refuse;
    std::vector<std::string> drops;
    std::vector<std::string> clicks;
  };
  // An offset of 2, 2 is about 2.8 px and remains a click, while 10 px down starts a drag. Both
  // targets cover the "under" button, so a drop there goes to "over", the later one, unless it
  // refuses.
  const Case cases[] = {
      {"context button never drags",
       PointerButton::kSecondary,
       {Centre("over")},
       false,
       "",
       {},
       {}},
      {"a 3 px wiggle clicks",
       PointerButton::kPrimary,
       {Off(src, 2, 2)},
       false,
       "",
       {},
       {"source"}},
      {"drops on the later target",
       PointerButton::kPrimary,
       {Off(src, 0, 10), Centre("under")},
       false,
       "",
       {"over"},
       {}},
      {"a refusing target falls to the earlier",
       PointerButton::kPrimary,
       {Off(src, 0, 10), Centre("under")},
       false,
       "over",
       {"under"},
       {}},
      {"escape swallows the rest",
       PointerButton::kPrimary,
       {Off(src, 0, 10), Centre("under")},
       true,
       "",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drops.clear();
    clicked.clear();
    refuse = c.refuse;
    Send(PointerEventKind::kMove, src);
    Send(PointerEventKind::kDown, src, c.button);
    for (const gfx::Point p : c.moves) Send(PointerEventKind::kMove, p);
    if (c.escape) {
      EXPECT_TRUE(drag.active);
      const uint64_t before = page_->Inputs();
      // Escape during a drag is used up before the key route is asked, though it still counts as
      // an input.
      bool routed = false;
      page_->keyRoute = [&](Page&, const gfx::KeyEvent&) {
        routed = true;
        return std::pair{gfx::EventResult{}, false};
      };
      Press(Key::kEscape);
      EXPECT_FALSE(routed);
      EXPECT_TRUE(drag.cancelled);
      EXPECT_EQ(page_->Inputs(), before + 1);
      // The route refers to `routed`, which ends with this block, so it must not stay installed.
      page_->keyRoute = nullptr;
    }
    const gfx::Point end = c.moves.back();
    // After Escape this release neither drops nor clicks, although it lies on both targets.
    Send(PointerEventKind::kUp, end, c.button);
    EXPECT_EQ(drops, c.drops);
    if (c.button == PointerButton::kPrimary) {
      EXPECT_EQ(clicked, c.clicks);
    }
    EXPECT_FALSE(drag.pressed);
    // The page must let go of the drag after each gesture, however it ended, or the next case
    // would start within the old one.
    EXPECT_EQ(page_->drag, nullptr);
  }
}

// The counterpart of the cancelled drag: with no gesture under way, Escape is an ordinary key and
// reaches the key route.
TEST_F(DragTest, EscapeWithoutADragGoesToTheRoutes) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  bool routed = false;
  page_->keyRoute = [&](Page&, const gfx::KeyEvent&) {
    routed = true;
    return std::pair{HandledResult(), true};
  };
  Press(Key::kEscape);
  EXPECT_TRUE(routed);
}

TEST_F(InputTest, FileDropsMarkTheInnermostRegionAndLeavingClearsThem) {
  FileDropState outer, inner;
  labels = {};
  extra = [&](Ctx& ctx) {
    const Box o = Column(ctx).Size(200, 200);
    // Nested in the outer region, so a point in it lies in both and the page has to choose the
    // inner one.
    o.Children([&] { inner.node = Column(ctx).Size(50, 50).GetI(); });
    outer.node = o.GetI();
    for (FileDropState* s : {&outer, &inner}) {
      // Frame and declared mark are set in each pass, next to the node indexes that belong to it.
      s->frame = ctx.f;
      s->declared = true;
      ctx.page->fileDrops.push_back(s);
    }
  };
  int base = 0;
  app::Config window;
  window.OnFileDrop = Counting<gfx::FileDropEvent>(base);
  Open(window);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(window_->CallRedraw());
  const gfx::Rect in = page_->Holder().Frame->At(inner.node).Rect;
  const gfx::Rect out = page_->Holder().Frame->At(outer.node).Rect;
  gfx::FileDropEvent e;
  e.X = in.X + 5;
  e.Y = in.Y + 5;
  gfx::EventResult r = page_->onFileDrop(e);
  EXPECT_TRUE(r.Handled && r.Repaint);
  EXPECT_TRUE(inner.over);
  EXPECT_FALSE(outer.over);

  // As declared, 195, 195 within the 200 by 200 outer region, well outside the 50 by 50 inner one.
  e.X = out.X + out.Width - 5;
  e.Y = out.Y + out.Height - 5;
  e.Phase = gfx::FileDropPhase::kDrop;
  e.Paths = {"C:\\a.txt"};
  r = page_->onFileDrop(e);
  EXPECT_TRUE(r.Handled);
  EXPECT_EQ(outer.paths, e.Paths);
  EXPECT_TRUE(inner.paths.empty());
  // No leave event came in between: moving on to the outer region is what clears the inner mark.
  EXPECT_FALSE(inner.over);

  // Sets the mark again, so that the leave has something to clear and a reason to repaint.
  e.Phase = gfx::FileDropPhase::kOver;
  page_->onFileDrop(e);
  ASSERT_TRUE(outer.over);
  e.Phase = gfx::FileDropPhase::kLeave;
  r = page_->onFileDrop(e);
  EXPECT_FALSE(outer.over || inner.over);
  EXPECT_TRUE(r.Repaint);
  EXPECT_EQ(base, 1);  // the leave found no region: the window's handler
}

}  // namespace
}  // namespace nodra::base
