/*
 * Checks how a select lays out its list, finds the row of the current value, answers keys, typing,
 * wheel and clicks, and writes a pick back. Tests on the fixture declare the control over values
 * they own, change these in place, run a pass with Redraw, then compare the select's lasting state
 * with what that pass declared. The key table tests need no page and call Key on a bare state.
 * Rows take the IDs scope.At(0) upward, headings included, and the trigger takes the next one
 * unless the page names its own.
 */
#include "nodra/base/select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "nodra/base/menu.h"
#include "nodra/base/scroll_testing.h"
#include "nodra/gfx/canvas.h"

namespace nodra::base {
namespace {

using gfx::Key;

// A page declaring one select over value; the test reads its state and
// declaration after each pass and sends keys through the page's key route.
class SelectTest : public PaneWindowTest {
 protected:
  // Stores the declaration before Open runs the page. The lambda holds pointers to the fixture's
  // own options and value, so a test can edit them in place and the next Redraw passes the edited
  // data to Select. The groups and the trigger ID are read again in each pass too, but a test that
  // needs them from the start must set them before this call.
  void OpenSelect(int64_t height, std::vector<std::string> opts, std::string value) {
    InstallQuietControls({Kind::kSelect});
    options = std::move(opts);
    this->value = std::move(value);
    declare = [this](Ctx& ctx) {
      Option opts[] = {WithID(trigger)};
      opts[0].Groups = groups;
      box = Select(ctx, &this->value, std::span<const std::string>(options), opts);
      changed = box.Changed();
      focusAsked = ctx.f->Surface->FocusOnce();
    };
    Open(400, height);
  }
  // The state outlives a pass, while Decl reads what the current frame declared; tests fetch both
  // again after a Redraw instead of holding on to them.
  SelectState& State() { return *page_->selects.at(0); }
  SelectDecl& Decl() { return WidgetsOf(F()).selects[0]; }
  // Returns what the key route answered before the redraw. A row chosen by the key is written to
  // the value only by the pass that Redraw runs, so value and changed are up to date when this
  // returns.
  gfx::EventResult Press(Key key, gfx::ID target, std::string text = {}) {
    gfx::KeyEvent e;
    e.Key = key;
    e.Target = target;
    e.Text = std::move(text);
    const gfx::EventResult r = page_->onKey(e);
    Redraw();
    return r;
  }
  // Typed characters arrive as text with no key code, which keeps them apart from the navigation
  // keys.
  gfx::EventResult Type(std::string text, gfx::ID target) {
    return Press(Key::kNone, target, std::move(text));
  }
  gfx::ID Trigger() { return State().triggerID(); }
  gfx::Rect RectOfNode(int32_t i) { return F().At(i).Rect; }

  std::vector<std::string> options;
  std::string value;
  // Left at its default, the select uses scope.At(rows) as its trigger.
  gfx::ID trigger;
  // Each group names its heading and the index of the option it stands before.
  std::vector<OptionGroup> groups;
  Box box;
  // Whether the latest pass wrote a new value; the next pass overwrites it.
  bool changed = false;
  gfx::ID focusAsked;  // the focus the latest pass's select asked for
};

std::vector<std::string> Ten() {
  std::vector<std::string> v;
  for (int k = 0; k < 10; ++k) v.push_back("option " + std::to_string(k));
  return v;
}

TEST_F(SelectTest, ListShowsTheRowsThatFitBelowTheWindowEdge) {
  OpenSelect(200, Ten(), "option 0");
  State().Open = true;
  Redraw();
  EXPECT_EQ(Decl().Visible, 4);
  ASSERT_GE(Decl().popup, 0);
  // A row is 32 high. Four rows with 56 around them make 184, which fits the 200 of the window; a
  // fifth would make 216. The 48 is there only when some rows are out of view: the two-row list
  // further down has just the 8.
  EXPECT_FLOAT_EQ(RectOfNode(Decl().popup).Height, 4 * 32 + 8 + 48);

  // The state's own limit counts as well as the window: 2 * 32 + 56 is exactly 120, so two rows
  // still fit and a third does not.
  State().listMaxHeight = 120;
  Redraw();
  EXPECT_EQ(Decl().Visible, 2);
}

TEST_F(SelectTest, ListIsAsWideAsTheWidestLabelWithAFloor) {
  OpenSelect(600, {"a", "b"}, "a");
  State().Open = true;
  // The list is 48 wider than its widest label but not below 128: a label of 50 would give 98 and
  // gets the floor, one of 100 gives 148.
  for (const auto& [widest, want] : {std::pair{50.0f, 128.0f}, {100.0f, 148.0f}}) {
    // The cached measure stands for the canvas's while labels and size stay.
    State().optionsWidest = widest;
    Redraw();
    EXPECT_FLOAT_EQ(RectOfNode(Decl().popup).Width, want) << widest;
    EXPECT_FLOAT_EQ(RectOfNode(Decl().popup).Height, 2 * 32 + 8);
  }
}

TEST_F(SelectTest, AnEarlierSelectKeepsItsLabelsWhenALaterOneGrowsThePassLabels) {
  OpenSelect(600, {"a", "b"}, "a");
  State().Open = true;
  Redraw();
  // A later select adds enough labels to move the page's per-pass list; the
  // first select's list is sized after that.
  std::vector<std::string> many;
  for (int k = 0; k < 200; ++k) many.push_back("many " + std::to_string(k));
  std::string other = many[0];
  declare = [&](Ctx& ctx) {
    // No option names a trigger here, so both selects take theirs from their own scopes.
    box = Select(ctx, &value, std::span<const std::string>(options));
    Select(ctx, &other, std::span<const std::string>(many));
    // Changing the first select's font after the second was declared makes its list depend on
    // labels that must still be reachable once the page's list has grown.
    box.FontSize(18);
  };
  Redraw();
  const std::vector<std::string_view> want = {"a", "b"};
  // Compares the text the views show, so a view left on moved storage would not pass.
  EXPECT_EQ(State().labels, want);
  ASSERT_EQ(Decl().labels.size(), 2u);
  EXPECT_EQ(Decl().labels[1], "b");
  EXPECT_FLOAT_EQ(RectOfNode(Decl().popup).Width, 128);
}

TEST_F(SelectTest, ALabelChangedInPlaceIsSeenByTheNextPass) {
  OpenSelect(600, {"a", "b"}, "b");
  State().Open = true;
  // A planted width of 100 tells the two cases apart: 148 means the cached measure was used,
  // another width means the labels were measured anew.
  State().optionsWidest = 100;  // stands while the labels stay
  Redraw();
  EXPECT_FLOAT_EQ(RectOfNode(Decl().popup).Width, 148);

  // The same list, the same count, another label: measured again.
  options[1] = "a label far wider than the other one";
  value = options[1];
  Redraw();
  const float wide = F().Surface->TextWidth(options[1], F().Palette.Metrics.FontSizeM, 0);
  // Guards the check below: if the new label were not wider than the planted 100, a stale width
  // could pass unnoticed.
  ASSERT_GT(wide + 48, 148);
  EXPECT_FLOAT_EQ(RectOfNode(Decl().popup).Width, wide + 48);
  EXPECT_EQ(Decl().labels[1], options[1]);
  EXPECT_EQ(State().selected, 1);
  // The value keeps the long text while the option returns to its short one, so no label equals it
  // any more.
  options[1] = "b";
  Redraw();
  EXPECT_EQ(Decl().labels[1], "b");
  EXPECT_EQ(State().selected, -1) << "the value is no option now";
}

// Without a revision each pass compares the labels with the state's copy and
// refreshes it from the first that differs; the value is searched again
// whenever a label changed, even when the value did not.
TEST_F(SelectTest, EditsInPlaceRefreshTheCopyAndTheCurrentRow) {
  OpenSelect(600, {"alpha", "beta", "gamma", "delta", "epsilon"}, "zeta");
  State().Open = true;
  Redraw();
  // No option equals the value yet, so the first step that finds a row must do so because a label
  // changed, not the value.
  ASSERT_EQ(State().selected, -1);
  struct Step {
    const char* what;
    std::function<void()> change;
    int selected;
  };
  // The steps build on each other and must run in this order. After the fifth, rows 2 and 3 both
  // hold the value and the last one wins; the push adds a third at 5, and cutting the list to four
  // brings the answer back to 3.
  const Step steps[] = {
      {"unchanged", [] {}, -1},
      {"a label becomes the value", [&] { options[2] = "zeta"; }, 2},
      {"the same length elsewhere", [&] { options[0] = "ALPHA"; }, 2},
      {"the last label, longer", [&] { options[4] = "a far longer last label than before"; }, 2},
      {"a later label also becomes the value", [&] { options[3] = "zeta"; }, 3},
      {"the first label, shorter", [&] { options[0] = "a"; }, 3},
      {"one more option", [&] { options.push_back("zeta"); }, 5},
      {"two fewer", [&] { options.resize(4); }, 3},
      {"the value moves on", [&] { value = "beta"; }, 1},
      {"the value is no option", [&] { options[1] = "b"; }, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    Redraw();
    ASSERT_EQ(Decl().labels.size(), options.size());
    // The whole list is compared after each step, so a copy refreshed only at the changed label
    // but stale elsewhere would show.
    for (size_t k = 0; k < options.size(); ++k) EXPECT_EQ(Decl().labels[k], options[k]) << k;
    EXPECT_EQ(State().selected, step.selected);
  }
}

// Options longer than a pass checks whole: a pass reads the labels it
// shows, the value's and a turn of the others, so a change anywhere must
// still reach the rows shown, the value's row and type-to-find.
std::vector<std::string> Long() {
  // Three times the number a pass takes in one turn, which leaves room for rows that the next turn
  // does not reach.
  std::vector<std::string> v;
  for (size_t k = 0; k < 3 * SelectState::kSweep; ++k) v.push_back("option " + std::to_string(k));
  return v;
}

TEST_F(SelectTest, ALongListShowsALabelChangedInPlaceAtOnce) {
  OpenSelect(200, Long(), "option 0");
  State().Open = true;
  State().First = 2000;
  Redraw();
  Redraw();
  // The position set by hand must have survived both passes, or the edits below would hit rows
  // that are not shown.
  ASSERT_EQ(State().First, 2000);
  ASSERT_GT(State().Visible, 2);
  // Neither is in the turn of the next pass: only the shown rows hold them.
  ASSERT_TRUE(State().sweepAt + SelectState::kSweep <= 2000 || State().sweepAt > 2002);
  // One edit changes the length and the other only a byte, so comparing sizes or addresses alone
  // would miss the second.
  options[2001] = "a longer label than before";
  options[2002][0] = 'O';  // the same string, the same size, another byte
  Redraw();
  EXPECT_EQ(Decl().labels[2001], options[2001]);
  EXPECT_EQ(Decl().labels[2002], "Option 2002");
  EXPECT_EQ(State().selected, 0);

  // A scroll button's click shows rows the pass's check had not read.
  const gfx::ID down = State().scope.At(static_cast<int64_t>(options.size()) + 4);
  // A click moves down by the visible rows less one, so the last row shown becomes the first. With
  // four visible, 2003 comes to the top and 2004, the row edited here, was out of view before.
  const int next = 2000 + State().Visible - 1;
  options[static_cast<size_t>(next) + 1] = "seen after the click";
  // The click is seen by the pass run between these two calls, so that pass must scroll first and
  // read the labels of the new rows afterwards.
  canvas_->BeginEventPass(down, {});
  Redraw();
  canvas_->EndEventPass();
  ASSERT_EQ(State().First, next);
  EXPECT_EQ(Decl().labels[static_cast<size_t>(next) + 1], "seen after the click");
}

// The value's row follows changes made in place to the same list, and a
// value several labels equal selects the last of them, as a full search.
TEST_F(SelectTest, ALongListFollowsTheValueThroughChangesInPlace) {
  OpenSelect(200, Long(), "option 10");
  State().Open = true;
  Redraw();
  // The search compares whole labels, so "option 100" and its like do not count as the value.
  ASSERT_EQ(State().selected, 10);
  // Taken before any step changes the size: reversing sends row 10 to n - 1 - 10, and the option
  // pushed later lands at index n.
  const int n = static_cast<int>(options.size());
  struct Step {
    const char* what;
    std::function<void()> change;
    int selected;
  };
  // Each step starts from the list the previous one left. The fifth drops the pushed copy and sets
  // rows 40 and 70, so 70 is the last equal label both then and when the value returns to it.
  const Step steps[] = {
      {"reordered", [&] { std::reverse(options.begin(), options.end()); }, n - 11},
      {"moved back", [&] { std::reverse(options.begin(), options.end()); }, 10},
      {"removed", [&] { options[10] = "gone"; }, -1},
      {"added at the end", [&] { options.push_back("option 10"); }, n},
      {"a list with it twice",
       [&] {
         options[40] = options[70] = "option 10";
         options.pop_back();
       },
       70},
      {"the value moves on", [&] { value = "option 1"; }, 1},
      {"back to the value given twice", [&] { value = "option 10"; }, 70},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    Redraw();
    EXPECT_EQ(State().selected, step.selected);
    ASSERT_EQ(Decl().labels.size(), options.size());
    const int s = State().selected;
    // Checks the label as well as the index, since a right index over a stale copy would still
    // show the wrong text.
    if (s >= 0) EXPECT_EQ(Decl().labels[static_cast<size_t>(s)], value);
  }
}

// Type-to-find between passes reads the copy; a label changed in place that
// the latest pass did not read is found by the next one, which moves to it.
TEST_F(SelectTest, TypingFindsALabelChangedInPlaceOutsideTheRowsRead) {
  OpenSelect(200, Long(), "option 0");
  Redraw();
  const size_t n = options.size();
  // A row that neither the shown rows, the value's nor the next turn reads.
  const size_t far = (State().sweepAt + SelectState::kSweep + 100) % n;
  // Row 0 holds the value and is therefore read in each pass, which would defeat the test.
  ASSERT_NE(far, 0U);
  options[far] = "Zebra";
  // The copy holds no label with z at this moment, yet the key is handled: the state keeps the
  // prefix and the following passes look for it in the options themselves.
  const gfx::EventResult r = Type("z", Trigger());
  EXPECT_TRUE(r.Handled);
  Redraw();
  EXPECT_TRUE(State().Open);
  EXPECT_EQ(Decl().labels[far], "Zebra");
  // These two checks together say the row lies in the half-open window from First to First +
  // Visible, so the list has scrolled to it.
  EXPECT_LE(State().First, static_cast<int>(far));
  EXPECT_GT(State().First + State().Visible, static_cast<int>(far));
  EXPECT_EQ(focusAsked, State().scope.At(static_cast<int64_t>(far)));

  // A label typed away from: the prefix is found again where it now is.
  timers_->Advance(1001 * app::kMs);
  const size_t other = (State().sweepAt + SelectState::kSweep + 200) % n;
  // The old match is changed too, so its copy is out of date when the search for y starts.
  options[far] = "zzz gone";
  options[other] = "Yak";
  Type("y", State().scope.At(static_cast<int64_t>(far)));
  Redraw();
  EXPECT_EQ(Decl().labels[other], "Yak");
  EXPECT_EQ(focusAsked, State().scope.At(static_cast<int64_t>(other)));
}

// The label function counts its calls, which shows when the select reads the options and when it
// relies on its copy. A caller that gives a revision must change it whenever an option changes in
// place.
TEST_F(SelectTest, ARevisionLetsAnUnchangedListGoUnread) {
  OpenSelect(600, Ten(), "option 2");
  int reads = 0;
  uint64_t revision = 1;
  const std::vector<std::string>* list = &options;
  const auto label = [&](const std::string& o) {
    ++reads;
    return std::string_view(o);
  };
  declare = [&](Ctx& ctx) {
    const Option o[] = {WithRevision(revision)};
    box = Select(ctx, &value, std::span<const std::string>(*list), label, o);
    changed = box.Changed();
  };
  Redraw();
  // The declaration is new to the select here, so each of the ten options is read once.
  ASSERT_EQ(reads, 10);
  const std::vector<std::string> other = {"x", "option 4", "option 4", "y"};
  struct Step {
    const char* what;
    std::function<void()> change;
    int reads, selected;
  };
  // A changed value is looked up in the copy, at no cost in reads. Only a new revision or another
  // list causes reading: the last step keeps revision 2 but points at a different vector, so its
  // four labels are read and the later of the two equal ones, row 2, is selected.
  const Step steps[] = {
      {"unchanged", [] {}, 0, 2},
      {"another value", [&] { value = "option 7"; }, 0, 7},
      {"a value among no options", [&] { value = "none"; }, 0, -1},
      {"still none", [] {}, 0, -1},
      {"a changed option with a new revision",
       [&] {
         options[3] = "three";
         value = "three";
         revision = 2;
       },
       10, 3},
      {"another list: the last equal option",
       [&] {
         list = &other;
         value = "option 4";
       },
       4, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    reads = 0;
    step.change();
    Redraw();
    EXPECT_EQ(reads, step.reads);
    EXPECT_EQ(State().selected, step.selected);
  }
  EXPECT_EQ(Decl().labels[0], "x");
  // Going back to the first list under the same revision must not leave the other list's labels in
  // the copy.
  list = &options;
  Redraw();
  EXPECT_EQ(Decl().labels[3], "three");

  // A pick is found again by the next pass.
  value = "option 2";
  Redraw();
  // With ten rows the trigger is scope.At(10): this click opens the list and the one on
  // scope.At(5) picks a row.
  canvas_->BeginEventPass(State().scope.At(10), {});
  Redraw();
  canvas_->EndEventPass();
  ASSERT_TRUE(State().Open);
  canvas_->BeginEventPass(State().scope.At(5), {});
  Redraw();
  canvas_->EndEventPass();
  EXPECT_EQ(value, "option 5");
  EXPECT_TRUE(changed);
  // Reset after the pass that made the pick, so only the next one is counted; it must find the new
  // value's row in the copy.
  reads = 0;
  Redraw();
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(State().selected, 5);
}

// Headings take rows of their own, so a group that is renamed, moved or removed changes the labels
// and shifts the selected row although options and value stay the same.
TEST_F(SelectTest, HeadingsFollowTheirGroups) {
  groups = {{"Fruit", 0}, {"Colour", 2}};
  OpenSelect(600, {"Apple", "Banana", "Cyan", "Fawn"}, "Cyan");
  ASSERT_EQ(Decl().labels.size(), 6u);
  EXPECT_EQ(Decl().labels[3], "Colour");
  // Cyan is option 2, but two headings stand before it: 2 + 2 = 4.
  EXPECT_EQ(State().selected, 4);
  groups[1].Label = "Colours of the rainbow";
  Redraw();
  EXPECT_EQ(Decl().labels[3], "Colours of the rainbow");
  // Now the second heading stands before Fawn, so the rows read Fruit, Apple, Banana, Cyan,
  // heading, Fawn, and Cyan moves up to row 3.
  groups[1].Start = 3;
  Redraw();
  EXPECT_EQ(Decl().labels[4], "Colours of the rainbow");
  EXPECT_EQ(Decl().labels[3], "Cyan");
  EXPECT_EQ(State().selected, 3);
  groups.clear();
  Redraw();
  EXPECT_EQ(Decl().labels.size(), 4u);
  EXPECT_EQ(State().rows(), 4);
  EXPECT_EQ(State().selected, 2);
}

// The rows: 0 "Apple", 1 "Banana" (disabled), 2 "Blueberry", 3 "Cherry".
SelectState Fruits(bool open, int selected) {
  // Filled by hand, without a pass, so the key tests depend on nothing but the fields set here.
  SelectState s;
  static const std::string_view kLabels[] = {"Apple", "Banana", "Blueberry", "Cherry"};
  s.labels.assign(std::begin(kLabels), std::end(kLabels));
  s.disabled = {0, 1, 0, 0};
  // With four rows the trigger is scope.At(4); the tests rebuild the same IDs from the number 77.
  s.scope = gfx::Scope{77};
  s.Visible = 2;
  s.Open = open;
  s.selected = selected;
  return s;
}

TEST(SelectKeys, NavigateTable) {
  const gfx::Scope scope{77};
  const gfx::ID trig = scope.At(4);
  struct Case {
    const char* name;
    bool open;
    int selected;
    gfx::ID target;
    Key key;
    bool repeat;
    bool handled, openAfter;
    // An empty ID means the key asks for no change of focus.
    gfx::ID focus;
    // One more than the chosen row, so that 0 can mean none: Enter on row 2 leaves 3.
    int chosen;
  };
  // Row 1 is disabled, so moves step over it: Down from row 0 goes to 2 and Up from 2 goes to 0.
  // Opening with Down on the disabled row falls to the first enabled one, while Up opens at the
  // last whatever is selected. A repeated Enter neither opens nor chooses, so a key held down
  // after opening the list does not pick a row.
  const Case cases[] = {
      {"enter opens at the selected row", false, 2, trig, Key::kEnter, false, true, true,
       scope.At(2), 0},
      {"opening at a disabled row falls to the first enabled", false, 1, trig, Key::kDown, false,
       true, true, scope.At(0), 0},
      {"space opens", false, -1, trig, Key::kSpace, false, true, true, scope.At(0), 0},
      {"repeated enter does not open", false, 2, trig, Key::kEnter, true, false, false, {}, 0},
      {"up opens at the last enabled", false, 0, trig, Key::kUp, false, true, true, scope.At(3), 0},
      {"other keys on a closed trigger", false, 0, trig, Key::kLeft, false, false, false, {}, 0},
      {"a closed row target", false, 0, scope.At(0), Key::kDown, false, false, false, {}, 0},
      {"enter on an open trigger closes", true, 0, trig, Key::kEnter, false, true, false, {}, 0},
      {"escape on the trigger closes", true, 0, trig, Key::kEscape, false, true, false, {}, 0},
      {"down on the trigger skips the disabled row", true, 0, trig, Key::kDown, false, true, true,
       scope.At(2), 0},
      {"up on the trigger with nothing selected", true, -1, trig, Key::kUp, false, true, true,
       scope.At(3), 0},
      {"end on the trigger", true, 0, trig, Key::kEnd, false, true, true, scope.At(3), 0},
      {"enter on a row chooses it", true, 0, scope.At(2), Key::kEnter, false, true, false, trig, 3},
      {"auto-repeated enter chooses nothing",
       true,
       0,
       scope.At(2),
       Key::kEnter,
       true,
       true,
       true,
       {},
       0},
      {"enter on a disabled row chooses nothing",
       true,
       0,
       scope.At(1),
       Key::kEnter,
       false,
       true,
       true,
       {},
       0},
      {"escape on a row focuses the trigger", true, 0, scope.At(3), Key::kEscape, false, true,
       false, trig, 0},
      {"up from a row skips the disabled one", true, 0, scope.At(2), Key::kUp, false, true, true,
       scope.At(0), 0},
      {"down past the end", true, 0, scope.At(3), Key::kDown, false, false, true, {}, 0},
      {"home from a row", true, 0, scope.At(3), Key::kHome, false, true, true, scope.At(0), 0},
      {"a target outside the select",
       true,
       0,
       gfx::Scope{5}.At(0),
       Key::kDown,
       false,
       false,
       true,
       {},
       0},
  };
  for (const Case& c : cases) {
    // A fresh state for each case, since a key changes whether the list is open and what is
    // chosen.
    SelectState s = Fruits(c.open, c.selected);
    gfx::KeyEvent e;
    e.Key = c.key;
    e.Target = c.target;
    e.Repeat = c.repeat;
    const gfx::EventResult r = s.Key(e);
    EXPECT_EQ(r.Handled, c.handled) << c.name;
    EXPECT_EQ(s.Open, c.openAfter) << c.name;
    EXPECT_EQ(r.Focus, c.focus) << c.name;
    EXPECT_EQ(s.chosen, c.chosen) << c.name;
  }

  SelectState none = Fruits(false, 0);
  // With nothing to focus, the trigger still takes the key but the list stays shut.
  none.disabled = {1, 1, 1, 1};
  gfx::KeyEvent e;
  e.Key = Key::kEnter;
  e.Target = trig;
  EXPECT_TRUE(none.Key(e).Handled) << "no enabled row: handled";
  EXPECT_FALSE(none.Open);

  // The event is otherwise the same Enter on the trigger, so the modifier alone makes the
  // difference.
  e.Modifiers = gfx::Modifiers::kControl;
  SelectState held = Fruits(false, 0);
  EXPECT_FALSE(held.Key(e).Handled) << "Control held";
}

TEST_F(SelectTest, AnExplicitTriggerTakesKeysAndTyping) {
  // Lies outside the select's own scope, so the select can know it only through WithID.
  trigger = gfx::Scope{9001}.At(1);
  OpenSelect(600, {"English", "Deutsch", "Français"}, "English");
  for (const Key key : {Key::kEnter, Key::kSpace, Key::kDown}) {
    const gfx::EventResult r = Press(key, trigger);
    EXPECT_TRUE(r.Handled);
    EXPECT_TRUE(State().Open);
    EXPECT_EQ(r.Focus, State().scope.At(0));
    // Closes the list again so that the next key of the loop also meets a closed trigger.
    Press(Key::kEscape, trigger);
    EXPECT_FALSE(State().Open);
  }
  // Typing on a closed trigger opens the list and goes straight to the match, here row 2, ignoring
  // case.
  const gfx::EventResult r = Type("f", trigger);
  EXPECT_TRUE(State().Open);
  EXPECT_EQ(r.Focus, State().scope.At(2));

  // Enter on the focused row picks it in the next pass and reports the write.
  Press(Key::kEnter, State().scope.At(2));
  EXPECT_EQ(value, "Français");
  EXPECT_TRUE(changed);
  EXPECT_EQ(State().trigger, trigger);
}

// Kept in a function of its own because EXPECT_DEATH runs it in a child process; Paint calls the
// View, and the declaration with two IDs is expected to stop there.
void DeclareSelectWithTwoIDs() {
  const Option two[] = {WithID(gfx::Scope{3}.At(1)), WithID(gfx::Scope{3}.At(2))};
  const std::string opts[] = {"a", "b"};
  auto page = NewPage({.View = [&](Ctx& ctx) {
    std::string v = "a";
    Select(ctx, &v, std::span<const std::string>(opts), two);
  }});
  gfx::Canvas canvas;
  page->Paint(canvas, {100, 100});
}

TEST(SelectDeclarer, TwoIDsStop) {
  EXPECT_DEATH(DeclareSelectWithTwoIDs(), "ui: Select takes one WithID");
}

TEST_F(SelectTest, TypeToFindOnTheCanvasClock) {
  OpenSelect(600, {"Apple", "Banana", "Blueberry", "brown", "Cherry", "東京都港区六本木"},
             "Banana");
  const auto row = [&](int r) { return State().scope.At(r); };
  // Still at time 0: a prefix is kept by its length, not by its time.
  ASSERT_EQ(canvas_->Now(), 0);
  // The first letter of a prefix may stay on the current row: Banana already begins with b, so
  // focus does not move on to Blueberry.
  EXPECT_EQ(Type("b", Trigger()).Focus, row(1)) << "a current b option is kept";
  EXPECT_EQ(Type("r", row(1)).Focus, row(3)) << "b then r, ignoring case";

  // 1001 ms is past the pause that ends a prefix; the 200 ms used below is within it.
  timers_->Advance(1001 * app::kMs);
  EXPECT_EQ(Type("b", row(3)).Focus, row(3)) << "a pause restarts the prefix";
  timers_->Advance(200 * app::kMs);
  // The same letter again steps to the next match instead of searching for "bb". From row 3 the
  // search passes the end and comes round to Banana at row 1.
  EXPECT_EQ(Type("b", row(3)).Focus, row(1)) << "b again moves on, cyclically";
  EXPECT_EQ(Type("b", row(1)).Focus, row(2));

  timers_->Advance(1001 * app::kMs);
  Type("zzzzzzzzzzzzzzzz", row(2));  // 16 bytes, no match
  EXPECT_EQ(State().typedLen, 16);
  // No time has passed since the sixteen bytes, so it is the full prefix, not the clock, that
  // makes c start anew.
  EXPECT_EQ(Type("c", row(2)).Focus, row(4)) << "a seventeenth byte restarts";

  timers_->Advance(1001 * app::kMs);
  const gfx::EventResult cjk = Type("東京都港区六", row(4));  // 18 bytes
  // Each character takes three bytes. Six need 18, more than the 16 kept, and cutting at 16 would
  // split the sixth, so 15 remain; they still match row 5.
  EXPECT_EQ(State().typedLen, 15) << "five whole characters kept";
  EXPECT_EQ(cjk.Focus, row(5));
}

TEST(SelectKeys, TypingIgnoresModifiersAndInvalidText) {
  const gfx::ID trig = gfx::Scope{77}.At(4);
  struct Case {
    gfx::Modifiers mods;
    std::string text;
  };
  // Apple begins with a, so without the modifier the first three would find a row. A space typed
  // as text is no prefix either; opening with Space goes by its key code.
  const Case cases[] = {{gfx::Modifiers::kControl, "a"}, {gfx::Modifiers::kAlt, "a"},
                        {gfx::Modifiers::kWindows, "a"}, {gfx::Modifiers::kNone, "\xEF\xBF\xBD"},
                        {gfx::Modifiers::kNone, " "},    {gfx::Modifiers::kNone, "\t"}};
  for (const Case& c : cases) {
    SelectState s = Fruits(false, 0);
    gfx::KeyEvent e;
    e.Target = trig;
    e.Text = c.text;
    e.Modifiers = c.mods;
    EXPECT_FALSE(s.Key(e).Handled) << c.text;
    EXPECT_EQ(s.typedLen, 0) << c.text;
    EXPECT_FALSE(s.Open);
  }
}

TEST_F(SelectTest, HeadingsAreNeverFocusedTypedToOrPicked) {
  groups = {{"Fruit", 0}, {"Colour", 2}};
  // Rows: 0 heading Fruit, 1 Apple, 2 Banana, 3 heading Colour, 4 Cyan, 5 Fawn.
  OpenSelect(600, {"Apple", "Banana", "Cyan", "Fawn"}, "Banana");
  ASSERT_EQ(State().rows(), 6);
  EXPECT_EQ(State().selected, 2);
  const auto row = [&](int r) { return State().scope.At(r); };

  // Home, End and the like move within an open list only, so a closed trigger leaves them to
  // others.
  EXPECT_EQ(Press(Key::kHome, Trigger()).Focus, gfx::ID{}) << "closed: Home not handled";
  Press(Key::kDown, Trigger());
  ASSERT_TRUE(State().Open);
  EXPECT_EQ(Press(Key::kHome, Trigger()).Focus, row(1));
  EXPECT_EQ(Press(Key::kDown, row(2)).Focus, row(4)) << "the heading between is skipped";
  const gfx::EventResult co = Type("co", row(1));
  // Handled although nothing matches: the prefix is kept, and Cyan matches only its first letter.
  EXPECT_TRUE(co.Handled);
  EXPECT_EQ(co.Focus, gfx::ID{}) << "only the Colour heading begins with co";
  EXPECT_TRUE(Press(Key::kEnter, row(3)).Handled);
  EXPECT_EQ(State().chosen, 0) << "a heading is not chosen";

  Press(Key::kEnter, row(5));
  // Rows 0 and 3 are headings, so row 5 stands for option 5 - 2 = 3.
  EXPECT_EQ(value, "Fawn") << "row 5 is option 3";
  EXPECT_TRUE(changed);

  // Picking the current value writes nothing.
  Press(Key::kDown, Trigger());
  Press(Key::kEnter, row(5));
  EXPECT_EQ(value, "Fawn");
  EXPECT_FALSE(changed);
}

TEST_F(SelectTest, DeclarationMapsRowsToOptions) {
  groups = {{"Fruit", 0}, {"Colour", 2}};
  OpenSelect(600, {"Apple", "Banana", "Cyan", "Fawn"}, "Banana");
  const SelectDecl& d = Decl();
  // Row: the option it shows (-1 none) and whether it is a heading.
  const std::pair<int, bool> rows[] = {{-1, true}, {0, false}, {1, false}, {-1, true},
                                       {2, false}, {3, false}, {-1, true}};
  for (int r = 0; r < 7; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(d.OptionAt(r), rows[r].first);
    EXPECT_EQ(d.IsHeading(r), rows[r].second);
  }
  EXPECT_EQ(d.TriggerID(), State().scope.At(6));

  // Without groups the row is the option, and the index is not checked against a number of
  // options.
  SelectDecl plain;
  EXPECT_EQ(plain.OptionAt(7), 7);
  EXPECT_FALSE(plain.IsHeading(7));
  // A trigger set in the state takes the place of the one derived from the scope.
  SelectState explicitTrigger;
  explicitTrigger.trigger = State().scope.At(40);
  plain.state = &explicitTrigger;
  EXPECT_EQ(plain.TriggerID(), State().scope.At(40));

  // The flags may be shorter than the list: an index past them, or the -1 of a heading, counts as
  // not disabled.
  const uint8_t disabled[] = {1, 0};
  EXPECT_TRUE(SelectDecl::OptionDisabled(disabled, 0));
  EXPECT_FALSE(SelectDecl::OptionDisabled(disabled, 1));
  EXPECT_FALSE(SelectDecl::OptionDisabled(disabled, 2));
  EXPECT_FALSE(SelectDecl::OptionDisabled(disabled, -1));
}

TEST_F(SelectTest, AnOpenSelectTakesTheWheelByRows) {
  OpenSelect(200, Ten(), "option 0");
  gfx::ScrollEvent e;
  e.DeltaY = 1;
  EXPECT_FALSE(State().Wheel(e).Handled) << "closed";
  State().Open = true;
  Redraw();
  // The event is not marked precise, so a delta of 1, far less than the height of a row, still
  // moves by one.
  EXPECT_TRUE(page_->RouteWheel(e).Repaint) << "a notch is at least a row";
  EXPECT_EQ(State().First, 1);
  e.DeltaY = 1000;
  page_->RouteWheel(e);
  // Ten rows with four visible leave 6 as the last position.
  EXPECT_EQ(State().First, 6) << "clamped to rows - visible";
  const gfx::EventResult r = page_->RouteWheel(e);
  // At the end the select still takes the event, but nothing moved and so no repaint is asked for.
  EXPECT_TRUE(r.Handled);
  EXPECT_FALSE(r.Repaint);

  State().wheel = 0;  // drop the fraction the long throw left
  e.Precise = true;
  // Precise deltas add up in the state: the first 16 moves nothing, the second completes the 32 of
  // a row and moves one up.
  e.DeltaY = -16;  // half a row, carried
  page_->RouteWheel(e);
  EXPECT_EQ(State().First, 6);
  page_->RouteWheel(e);
  EXPECT_EQ(State().First, 5);
}

TEST_F(SelectTest, ClicksToggleScrollDismissAndPick) {
  OpenSelect(200, Ten(), "option 5");
  const int n = 10;
  // Runs one pass with the given ID as the clicked one. The Redraw has to be inside the event
  // pass, since the controls look for the click while they are declared.
  const auto click = [&](gfx::ID id) {
    canvas_->BeginEventPass(id, {});
    Redraw();
    canvas_->EndEventPass();
  };
  const gfx::Scope scope = State().scope;
  // Counted from the ten rows: n is the trigger, n + 1 the backdrop, n + 3 the button that scrolls
  // up and n + 4 the one that scrolls down.
  click(scope.At(n));
  ASSERT_TRUE(State().Open);
  EXPECT_EQ(State().First, 3) << "the current row centred: 5 - 4 / 2";
  click(scope.At(n + 4));
  EXPECT_EQ(State().First, 6) << "down by a page less one row, clamped";
  // Four visible rows make a step of three, so 6 goes back to 3.
  click(scope.At(n + 3));
  EXPECT_EQ(State().First, 3);
  click(scope.At(n + 1));
  EXPECT_FALSE(State().Open) << "the backdrop dismisses";
  EXPECT_EQ(value, "option 5");

  click(scope.At(n));
  click(scope.At(7));
  EXPECT_FALSE(State().Open);
  EXPECT_EQ(value, "option 7");
  EXPECT_TRUE(changed);
  // The first click opens and the second closes; neither picks, so the changed flag must be down
  // again.
  click(scope.At(n));
  click(scope.At(n));
  EXPECT_FALSE(State().Open) << "the trigger toggles";
  EXPECT_FALSE(changed);
}

TEST_F(SelectTest, ASegmentedChoiceWritesTheClickedOption) {
  // Sets its own declaration before Open instead of using OpenSelect, because Choice declares a
  // segmented control and no select.
  InstallQuietControls({Kind::kSegmented});
  const std::vector<std::string> tabs = {"Emoji", "Symbols"};
  std::string tab = "Symbols";
  Box seg;
  bool wrote = false;
  declare = [&](Ctx& ctx) {
    seg = Choice(ctx, &tab, std::span<const std::string>(tabs));
    wrote = seg.Changed();
  };
  Open(400, 300);
  const Widgets& w = WidgetsOf(F());
  ASSERT_EQ(w.segmented.size(), 1u);
  const auto opts = w.Options(w.segmented[0]);
  ASSERT_EQ(opts.size(), 2u);
  // The selection is recorded as the option's ID, not as its index.
  EXPECT_EQ(w.segmented[0].selected, opts[1].ID);
  canvas_->BeginEventPass(opts[0].ID, {});
  Redraw();
  canvas_->EndEventPass();
  EXPECT_EQ(tab, "Emoji");
  EXPECT_TRUE(wrote);
  // Fetched from the frame anew, because the Redraw above has declared the control again since
  // opts was taken.
  canvas_->BeginEventPass(WidgetsOf(F()).Options(WidgetsOf(F()).segmented[0])[0].ID, {});
  Redraw();
  canvas_->EndEventPass();
  EXPECT_FALSE(wrote) << "choosing the current option writes nothing";
}

// The prefixes here are already in lower case and the label is folded to meet them, beyond ASCII
// too. A label shorter than the prefix does not match, and an empty prefix matches.
TEST(SelectKeys, PrefixFoldsSimpleLowerCase) {
  EXPECT_TRUE(menuLabelHasPrefix("Émile", "é"));
  EXPECT_TRUE(menuLabelHasPrefix("BRown", "bro"));
  EXPECT_FALSE(menuLabelHasPrefix("Br", "bro"));
  EXPECT_TRUE(menuLabelHasPrefix("x", ""));
}

}  // namespace
}  // namespace nodra::base
