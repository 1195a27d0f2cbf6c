/*
 * Checks how text events, clipboard actions and key chords act on a text field. The event tests
 * build a TextEvent, apply it to a text::Editor and compare the text together with both selection
 * ends. The command table runs the matching editor call on a second, equally prepared editor, so
 * it pins the mapping and not the editor's own results. The remaining tests call the clipboard,
 * alignment and chord functions directly with tables of inputs. Table loops name the running row
 * through SCOPED_TRACE, so a failure inside a loop can be traced to its case.
 */
#include "nodra/internal/platform/textinput.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nodra/internal/platform/platform.h"
#include "nodra/text/editor.h"

namespace nodra::platform {
namespace {

// Anchor and caret are kept apart instead of as an ordered range, so direction takes part in the
// comparison: {"hello", 4, 0} is not equal to {"hello", 0, 4}.
struct snapshot {
  std::string text;
  int64_t anchor, caret;
  bool operator==(const snapshot&) const = default;
};

// Copies the text into its own string, so a snapshot does not change with later edits of the
// editor.
snapshot snap(text::Editor& e) { return {std::string(e.String()), e.Anchor(), e.Caret()}; }

// Builds a command event with the other fields left at their defaults, so the command number is
// the one thing that steers Apply.
TextEvent command(uint8_t c) {
  TextEvent e;
  e.Kind = TextEventKind::kCommand;
  e.Command = c;
  return e;
}

// Every command against the editor operation it stands for, from a
// multi-line text with a selection in the middle of a word.
TEST(TextEventApply, CommandsRunTheirEditorOperation) {
  // op is the direct editor call whose outcome the command has to reproduce.
  struct tc {
    uint8_t command;
    std::function<void(text::Editor&)> op;
  };
  // The last three rows take the numbers just outside the used range, 0 and 29, and the largest a
  // uint8_t holds, 255; none of them may touch the editor.
  const std::vector<tc> cases = {
      {1, [](text::Editor& e) { e.Backspace(); }},
      {2, [](text::Editor& e) { e.DeleteForward(); }},
      {3, [](text::Editor& e) { e.MoveLeft(false); }},
      {4, [](text::Editor& e) { e.MoveRight(false); }},
      {5, [](text::Editor& e) { e.MoveLeft(true); }},
      {6, [](text::Editor& e) { e.MoveRight(true); }},
      {7, [](text::Editor& e) { e.NewLine(); }},
      {8, [](text::Editor& e) { e.Tab(); }},
      {9, [](text::Editor& e) { e.NewLine(); }},
      {10, [](text::Editor& e) { e.Undo(); }},
      {11, [](text::Editor& e) { e.Redo(); }},
      {12, [](text::Editor& e) { e.SetSelection(0, e.RuneCount()); }},
      {13, [](text::Editor& e) { e.MoveLineBoundary(false, false); }},
      {14, [](text::Editor& e) { e.MoveLineBoundary(true, false); }},
      {15, [](text::Editor& e) { e.MoveLineBoundary(false, true); }},
      {16, [](text::Editor& e) { e.MoveLineBoundary(true, true); }},
      {17, [](text::Editor& e) { e.MoveTo(0, false); }},
      {18, [](text::Editor& e) { e.MoveTo(e.RuneCount(), false); }},
      {19, [](text::Editor& e) { e.MoveTo(0, true); }},
      {20, [](text::Editor& e) { e.MoveTo(e.RuneCount(), true); }},
      {21, [](text::Editor& e) { e.MoveWord(false, false); }},
      {22, [](text::Editor& e) { e.MoveWord(true, false); }},
      {23, [](text::Editor& e) { e.MoveWord(false, true); }},
      {24, [](text::Editor& e) { e.MoveWord(true, true); }},
      {25, [](text::Editor& e) { e.DeleteWord(false); }},
      {26, [](text::Editor& e) { e.DeleteWord(true); }},
      {27, [](text::Editor& e) { e.DeleteToLineBoundary(false); }},
      {28, [](text::Editor& e) { e.DeleteToLineBoundary(true); }},
      {0, [](text::Editor&) {}},
      {29, [](text::Editor&) {}},
      {255, [](text::Editor&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << int(c.command));
    // Both editors go through the same steps, because undo and redo depend on the edit history and
    // not just on the visible text.
    auto prepare = [](text::Editor& e) {
      e.MoveTo(3, false);
      e.Type("xy");  // something to undo
      // After the typing the text is "onexy two\nthree four", so runes 8 to 10 are the "o" of
      // "two" and the line feed. The selection therefore crosses a line boundary, and deleting it
      // would join the two lines.
      e.SetSelection(8, 10);
    };
    text::Editor got("one two\nthree four"), want("one two\nthree four");
    prepare(got);
    prepare(want);
    // Apply has to return true for the unknown numbers as well, although they change nothing.
    EXPECT_TRUE(command(c.command).Apply(got));
    c.op(want);
    EXPECT_EQ(snap(got), snap(want));
  }
}

// The command table compares 7 and 9 with NewLine itself and would not notice if NewLine inserted
// something else. Here the resulting text is spelled out: a caret at rune 1 of "ab" must give
// "a\nb".
TEST(TextEventApply, NewLineCommandsInsertABreak) {
  for (uint8_t c : {uint8_t{7}, uint8_t{9}}) {
    SCOPED_TRACE(int(c));
    text::Editor e("ab");
    e.MoveTo(1, false);
    command(c).Apply(e);
    EXPECT_EQ(e.String(), "a\nb");
  }
}

// Each kind starts from "hello" with runes 1 to 3 ("el") selected, so an insertion, a moved
// selection and an ignored event all leave different snapshots.
TEST(TextEventApply, Kinds) {
  struct tc {
    const char* name;
    TextEvent event;
    snapshot want;
  };
  // Puts sel into both Selection and MarkedSelection, so a row need not know which of them its
  // kind reads.
  auto ev = [](TextEventKind k, std::string text = {}, text::Range sel = {}) {
    TextEvent e;
    e.Kind = k;
    e.Text = std::move(text);
    e.Selection = sel;
    e.MarkedSelection = sel;
    return e;
  };
  // Typing "Z" replaces "el" and leaves the caret behind it, at 2; pasting "12" leaves it at 3.
  // The rows that must do nothing carry the text "zz", which would show up in the snapshot if it
  // were inserted by mistake.
  const std::vector<tc> cases = {
      {"none", ev(TextEventKind::kNone, "zz"), {"hello", 1, 3}},
      {"type", ev(TextEventKind::kType, "Z"), {"hZlo", 2, 2}},
      {"select", ev(TextEventKind::kSelect, "", {4, 0}), {"hello", 4, 0}},
      {"paste", ev(TextEventKind::kPaste, "12"), {"h12lo", 3, 3}},
      {"paste with no text on the clipboard",
       ev(TextEventKind::kPasteEmpty, "zz"),
       {"hello", 1, 3}},
      {"unknown kind", ev(TextEventKind{42}, "zz"), {"hello", 1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    text::Editor e("hello");
    e.SetSelection(1, 3);
    EXPECT_TRUE(c.event.Apply(e));
    EXPECT_EQ(snap(e), c.want);
  }
}

// Walks one editor through mark, cancel, mark and unmark. Marking "xy" at rune 1 of "ab" gives
// "axyb" with the composition at {1, 3}; cancelling takes that text out again, while unmarking
// ends the composition and leaves the text in place.
TEST(TextEventApply, CompositionKinds) {
  text::Editor e("ab");
  e.MoveTo(1, false);
  TextEvent mark;
  mark.Kind = TextEventKind::kSetMarked;
  mark.Text = "xy";
  mark.MarkedSelection = {2, 2};
  mark.Apply(e);
  EXPECT_EQ(e.String(), "axyb");
  EXPECT_EQ(e.Composition(), (std::pair{text::Range{1, 3}, true}));

  TextEvent cancel;
  cancel.Kind = TextEventKind::kCancelComposition;
  cancel.Apply(e);
  EXPECT_EQ(e.String(), "ab");
  EXPECT_FALSE(e.Composition().second);

  // Uses the same event again, which gives "axyb" a second time only if the cancel also put the
  // caret back at rune 1.
  mark.Apply(e);
  TextEvent unmark;
  unmark.Kind = TextEventKind::kUnmark;
  unmark.Apply(e);
  EXPECT_EQ(e.String(), "axyb");
  EXPECT_FALSE(e.Composition().second);
}

// A replacement range is applied before the event's kind. When it covers the current selection
// exactly, the direction of that selection must survive; any other range becomes a forward
// selection.
TEST(TextEventApply, ReplacementKeepsTheSelectionDirection) {
  struct tc {
    const char* name;
    int64_t anchor, caret;
    text::Range replacement;
    // kSelect marks a row that tests the replacement alone: the loop sends such a row as kNone, so
    // no select event takes part.
    TextEventKind kind;
    snapshot want;
  };
  // Runes 1 to 4 of "abcdef" are "bcd". In the last row "Z" takes their place, giving "aZef" with
  // the caret at 2, whatever direction the selection had.
  const std::vector<tc> cases = {
      // Selecting the same range again keeps a reversed selection reversed.
      {"reversed selection", 4, 1, {1, 4}, TextEventKind::kSelect, {"abcdef", 4, 1}},
      {"forward selection", 1, 4, {1, 4}, TextEventKind::kSelect, {"abcdef", 1, 4}},
      {"empty selection", 1, 1, {1, 4}, TextEventKind::kSelect, {"abcdef", 1, 4}},
      {"another range", 5, 2, {1, 4}, TextEventKind::kSelect, {"abcdef", 1, 4}},
      {"typing over it", 4, 1, {1, 4}, TextEventKind::kType, {"aZef", 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    text::Editor e("abcdef");
    e.SetSelection(c.anchor, c.caret);
    TextEvent ev;
    ev.Kind = c.kind == TextEventKind::kSelect ? TextEventKind::kNone : c.kind;
    // Set for the kNone rows too, where the expected text "abcdef" shows that it is not inserted.
    ev.Text = "Z";
    ev.HasReplacement = true;
    ev.Replacement = c.replacement;
    ev.Apply(e);
    EXPECT_EQ(snap(e), c.want);
  }
}

// The replacement range here equals the composition's own range {1, 3}, as when a composition is
// committed over itself.
TEST(TextEventApply, TypingOverTheActiveCompositionDoesNotSelectFirst) {
  text::Editor e("ab");
  e.MoveTo(1, false);
  e.SetMarkedText("xy", {2, 2});
  // The rest of the test means something only while the replacement matches the active
  // composition, so a mismatch stops it here.
  ASSERT_EQ(e.Composition().first, (text::Range{1, 3}));
  TextEvent commit;
  commit.Kind = TextEventKind::kType;
  commit.Text = "Q";
  commit.HasReplacement = true;
  commit.Replacement = {1, 3};
  commit.Apply(e);
  // The composition's text is replaced by the result once, not selected and
  // typed over as ordinary text.
  EXPECT_EQ(e.String(), "aQb");
  EXPECT_FALSE(e.Composition().second);
}

// Checks which text and selection a clipboard action sees, and when a cut is permitted. An
// override takes the place of the field's text for copy and cut, but not for paste and not in a
// secure field.
TEST(TextInputClipboard, ClipboardStateAndCutAllowed) {
  TextState field;
  field.Value = "secret";
  field.Selection = {1, 3};
  struct tc {
    const char* name;
    // withText decides whether CopyText is set at all; an override without it must give an empty
    // value and the selection {0, 0}.
    bool override_, secure, withText, composing;
    ClipboardAction action;
    std::string wantValue;
    text::Range wantSelection;
    bool wantCut;
  };
  // "dé" takes three bytes but is two code points, so the expected selection {0, 2} shows that the
  // whole override is selected in runes. Cutting is refused in the secure row and in the composing
  // row.
  const std::vector<tc> cases = {
      {"plain copy", false, false, false, false, ClipboardAction::kCopy, "secret", {1, 3}, true},
      {"override copy", true, false, true, false, ClipboardAction::kCopy, "dé", {0, 2}, true},
      {"override cut", true, false, true, false, ClipboardAction::kCut, "dé", {0, 2}, true},
      {"override paste", true, false, true, false, ClipboardAction::kPaste, "secret", {1, 3}, true},
      {"override without text",
       true,
       false,
       false,
       false,
       ClipboardAction::kCopy,
       "",
       {0, 0},
       true},
      {"secure ignores override",
       true,
       true,
       true,
       false,
       ClipboardAction::kCopy,
       "secret",
       {1, 3},
       false},
      {"composing", false, false, false, true, ClipboardAction::kCut, "secret", {1, 3}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextInput in;
    in.State = field;
    in.State.Composing = c.composing;
    in.CopyOverride = c.override_;
    in.Secure = c.secure;
    if (c.withText) in.CopyText = [] { return std::string("dé"); };
    TextState s = in.ClipboardState(c.action);
    // A record whose state is held apart (without its text) gives the same
    // from the state handed in.
    TextInput apart = in;
    apart.State.Value.clear();
    EXPECT_EQ(apart.ClipboardState(c.action, in.State), s);
    EXPECT_EQ(s.Value, c.wantValue);
    EXPECT_EQ(s.Selection, c.wantSelection);
    // Applies to the rows whose state is built from the override. Such a state must not carry over
    // the field's composition or selection direction.
    if (c.override_ && !c.secure && c.action != ClipboardAction::kPaste) {
      EXPECT_FALSE(s.Composing);
      EXPECT_FALSE(s.SelectionReversed);
    }
    EXPECT_EQ(in.CutAllowed(), c.wantCut);
  }
  // With no secure flag and no composition in the way, the answer of CanCut decides.
  TextInput refused;
  refused.CanCut = [] { return false; };
  EXPECT_FALSE(refused.CutAllowed());
  refused.CanCut = [] { return true; };
  EXPECT_TRUE(refused.CutAllowed());
}

// A clipboard action yields an event plus a flag that says whether to apply it. Paste turns what
// was read into an event, copy just writes, and cut writes first and then asks for the selection
// to be replaced by empty text.
TEST(TextInputClipboard, TextClipboardEvent) {
  const support::Error busy = support::New("clipboard busy");
  struct tc {
    const char* name;
    bool secure;
    ClipboardAction action;
    text::Range selection;
    // What the reader hands back; the rows that do not paste leave it an empty string.
    support::Result<std::string> read;
    bool writeFails;
    bool wantError;
    bool wantApply;
    TextEventKind wantKind;
    std::string wantText;     // the event's text
    std::string wantWritten;  // what reached the writer
  };
  // In "añéz" runes 1 to 3 are "ñé", which are bytes 1 to 5, so taking rune positions for byte
  // offsets would give the wrong text. A secure field writes nothing and changes nothing, and an
  // empty selection must not overwrite the clipboard.
  const std::vector<tc> cases = {
      {"paste text",
       false,
       ClipboardAction::kPaste,
       {0, 0},
       std::string("pasted"),
       false,
       false,
       true,
       TextEventKind::kPaste,
       "pasted",
       ""},
      {"paste empty",
       false,
       ClipboardAction::kPaste,
       {0, 0},
       std::string(),
       false,
       false,
       true,
       TextEventKind::kPasteEmpty,
       "",
       ""},
      {"paste read error",
       false,
       ClipboardAction::kPaste,
       {0, 0},
       support::Err(busy),
       false,
       true,
       false,
       TextEventKind::kNone,
       "",
       ""},
      {"copy",
       false,
       ClipboardAction::kCopy,
       {1, 3},
       std::string(),
       false,
       false,
       false,
       TextEventKind::kNone,
       "",
       "ñé"},
      {"cut",
       false,
       ClipboardAction::kCut,
       {1, 3},
       std::string(),
       false,
       false,
       true,
       TextEventKind::kPaste,
       "",
       "ñé"},
      {"secure copy",
       true,
       ClipboardAction::kCopy,
       {1, 3},
       std::string(),
       false,
       false,
       false,
       TextEventKind::kNone,
       "",
       ""},
      {"secure cut",
       true,
       ClipboardAction::kCut,
       {1, 3},
       std::string(),
       false,
       false,
       false,
       TextEventKind::kNone,
       "",
       ""},
      {"empty selection",
       false,
       ClipboardAction::kCut,
       {2, 2},
       std::string(),
       false,
       false,
       false,
       TextEventKind::kNone,
       "",
       ""},
      {"copy write error",
       false,
       ClipboardAction::kCopy,
       {1, 3},
       std::string(),
       true,
       true,
       false,
       TextEventKind::kNone,
       "",
       "ñé"},
      // A failed write must not delete the selection.
      {"cut write error",
       false,
       ClipboardAction::kCut,
       {1, 3},
       std::string(),
       true,
       true,
       false,
       TextEventKind::kNone,
       "",
       "ñé"},
      {"another action",
       false,
       ClipboardAction{'q'},
       {1, 3},
       std::string(),
       false,
       false,
       false,
       TextEventKind::kNone,
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextState state;
    state.Value = "añéz";
    state.Selection = c.selection;
    // Stays empty when the writer is not called, which is what the rows with an empty wantWritten
    // rely on.
    std::string written;
    ClipboardReader reader = [&] { return c.read; };
    ClipboardWriter writer = [&](const std::string& t) -> support::Status {
      // Recorded before the failure is reported, so the write error rows can still see which text
      // was offered.
      written = t;
      if (c.writeFails) return support::Err(busy);
      return {};
    };
    auto got = TextClipboardEvent(c.secure, c.action, reader, writer, state);
    EXPECT_EQ(written, c.wantWritten);
    if (c.wantError) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(support::Is(got.error(), busy));
      // A failed result holds no event, so the checks below must not read it.
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->second, c.wantApply);
    // The event is examined only when it is meant to be applied; otherwise its content is left
    // open.
    if (c.wantApply) {
      EXPECT_EQ(got->first.Kind, c.wantKind);
      EXPECT_EQ(got->first.Text, c.wantText);
    }
  }
}

// Start and end are resolved by the direction of the paragraph that holds the caret, not by that
// of the whole value.
TEST(ResolveTextAlignment, Cases) {
  const std::string mixed = "abc\nשלום";  // the line feed is code point 3
  struct tc {
    const char* name;
    gfx::Alignment alignment;
    std::string value;
    int64_t caret;
    gfx::Alignment want;
  };
  // The mixed value has 8 code points, so caret 8 lies behind its last letter and still counts as
  // Hebrew. A caret at 3, on the line feed, belongs to the Latin paragraph before it. U+2029 is
  // code point 4 of its value, which puts caret 6 inside "abc". Text without a strong character
  // counts as left to right, and an unknown alignment falls back to left.
  const std::vector<tc> cases = {
      {"start in the Latin paragraph", gfx::Alignment::kStart, mixed, 1, gfx::Alignment::kLeft},
      {"start on the line feed", gfx::Alignment::kStart, mixed, 3, gfx::Alignment::kLeft},
      {"start in the Hebrew paragraph", gfx::Alignment::kStart, mixed, 4, gfx::Alignment::kRight},
      {"start at the end", gfx::Alignment::kStart, mixed, 8, gfx::Alignment::kRight},
      {"end in the Latin paragraph", gfx::Alignment::kEnd, mixed, 1, gfx::Alignment::kRight},
      {"end in the Hebrew paragraph", gfx::Alignment::kEnd, mixed, 5, gfx::Alignment::kLeft},
      {"end on the line feed", gfx::Alignment::kEnd, mixed, 3, gfx::Alignment::kRight},
      {"paragraph separator", gfx::Alignment::kStart, "שלום\u2029abc", 6, gfx::Alignment::kLeft},
      {"no strong character", gfx::Alignment::kStart, "123", 0, gfx::Alignment::kLeft},
      {"centre stays", gfx::Alignment::kCenter, "שלום", 0, gfx::Alignment::kCenter},
      {"right stays", gfx::Alignment::kRight, "abc", 0, gfx::Alignment::kRight},
      {"left", gfx::Alignment::kLeft, "שלום", 0, gfx::Alignment::kLeft},
      {"unknown alignment", gfx::Alignment{5}, "שלום", 0, gfx::Alignment::kLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolveTextAlignment(c.alignment, c.value, c.caret), c.want);
  }
}

// The chords of a focused field: which are editing commands and which are
// clipboard actions (the logo key counts as Control wherever Control does).
TEST(TextKeyChords, EditingCommandsAndClipboardActions) {
  using gfx::Key;
  // Modifier bits for Shift, Control, Alt and the logo key; a row combines them with |.
  constexpr uint8_t S = 1, C = 2, A = 4, W = 8;
  // Outside the range of a uint8_t, so a missing command cannot be confused with a command number.
  constexpr int kNone = -1;
  struct tc {
    Key key;
    uint8_t mods;
    const char* text;
    int command;  // kNone: no command
    int action;   // 0: no clipboard action
  };
  // Letters match in either case: "Z" with Control alone is still undo, because redo depends on
  // the Shift bit and not on the capital letter. Each row states both results, so a chord cannot
  // be a command and a clipboard action unnoticed; Delete, for instance, deletes a word with
  // Control but cuts with Shift.
  const tc cases[] = {
      {Key::kNone, C, "z", kTextCommandUndo, 0},
      {Key::kNone, C, "Z", kTextCommandUndo, 0},
      {Key::kNone, W, "z", kTextCommandUndo, 0},
      {Key::kNone, C | S, "z", kTextCommandRedo, 0},
      {Key::kNone, C, "y", kTextCommandRedo, 0},
      {Key::kNone, W, "Y", kTextCommandRedo, 0},
      {Key::kNone, C | S, "y", kNone, 0},
      {Key::kNone, C | A, "z", kNone, 0},  // Alt excludes undo
      {Key::kNone, C | W, "z", kNone, 0},  // both command keys
      {Key::kNone, C, "a", kTextCommandSelectAll, 0},
      {Key::kNone, W, "A", kTextCommandSelectAll, 0},
      {Key::kNone, C | S, "a", kNone, 0},  // select all needs the modifiers exactly
      {Key::kNone, 0, "z", kNone, 0},
      {Key::kLeft, 0, "", kNone, 0},  // the key path makes plain arrows commands 3 to 6
      {Key::kLeft, C, "", kTextCommandWordLeft, 0},
      {Key::kLeft, C | S, "", kTextCommandWordLeftExtend, 0},
      {Key::kRight, C, "", kTextCommandWordRight, 0},
      {Key::kRight, C | S, "", kTextCommandWordRightExtend, 0},
      {Key::kHome, 0, "", kTextCommandLineStart, 0},
      {Key::kHome, S, "", kTextCommandLineStartExtend, 0},
      {Key::kHome, C, "", kTextCommandTextStart, 0},
      {Key::kHome, C | S, "", kTextCommandTextStartExtend, 0},
      {Key::kEnd, 0, "", kTextCommandLineEnd, 0},
      {Key::kEnd, S, "", kTextCommandLineEndExtend, 0},
      {Key::kEnd, C, "", kTextCommandTextEnd, 0},
      {Key::kEnd, C | S, "", kTextCommandTextEndExtend, 0},
      {Key::kHome, A, "", kNone, 0},
      {Key::kHome, W, "", kNone, 0},  // the logo key is no Control for the key table
      {Key::kBackspace, 0, "", kNone, 0},
      {Key::kBackspace, C, "", kTextCommandDeleteWordBackward, 0},
      {Key::kDelete, C, "", kTextCommandDeleteWordForward, 0},
      {Key::kNone, C, "c", kNone, 'c'},
      {Key::kNone, C, "C", kNone, 'c'},
      {Key::kNone, W, "v", kNone, 'v'},
      {Key::kNone, C, "x", kNone, 'x'},
      {Key::kInsert, C, "", kNone, 'c'},
      {Key::kInsert, W, "", kNone, 'c'},
      {Key::kInsert, S, "", kNone, 'v'},
      {Key::kDelete, S, "", kNone, 'x'},
      {Key::kNone, C | S, "c", kNone, 0},
      {Key::kNone, A, "c", kNone, 0},
      {Key::kNone, S, "c", kNone, 0},
      {Key::kInsert, 0, "", kNone, 0},
      {Key::kDelete, 0, "", kNone, 0},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(fmt::format("key {} modifiers {} text {:?}", int(c.key), c.mods, c.text));
    KeyEvent e;
    e.Key = c.key;
    e.Modifiers = gfx::Modifiers(c.mods);
    e.Text = c.text;
    std::optional<uint8_t> command = TextEditingCommand(e);
    // Both optionals are flattened to the table's markers, -1 and 0, so that one comparison covers
    // presence and value.
    EXPECT_EQ(command ? int(*command) : kNone, c.command);
    std::optional<ClipboardAction> action = TextClipboardAction(e);
    EXPECT_EQ(action ? int(*action) : 0, c.action);
  }
}

}  // namespace
}  // namespace nodra::platform
