/*
 * Drives one focused text field in a headless window and checks what the painter hands to the
 * platform side: the input description, answers to text events, the edit menu and pointer caret
 * placement. A test alters the fixture's options, field or editor, then calls Open or Settle so
 * that a repaint publishes the change before it reads Native. Text events go straight to the
 * painter through Send, while pointer events mostly pass through the window. The window's
 * callbacks read the same fixture members, so an alteration between two repaints shows in the next
 * one.
 */
#include "nodra/app/textfield_internal.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/internal/interaction/interaction.h"
#include "support/log.h"
#include "support/utf.h"

namespace nodra::app {
namespace {

using gfx::PointerButton;
using gfx::PointerEventKind;
using platform::TextEventKind;

const gfx::ID kField = gfx::Scope{9}.At(1);
const gfx::ID kOther = gfx::Scope{9}.At(2);

// One text field on the page, focused when the window opens, with an editor
// the provider answers; a second plain text field to move focus to.
class TextFieldTest : public HeadlessWindowTest {
 public:

  // Replaces the Paint and TextInput of c, while its other settings, such as TextMenu or
  // CaptureMenuKeys, pass through. Both callbacks capture this and read the members when called,
  // so a test can alter options, fieldBounds or answer after opening.
  void Open(Config c = {}) {
    c.Paint = [this](gfx::Canvas& canvas, gfx::Size) {
      // Works on a copy and sets role and autofocus here, so a test may reset options to its
      // defaults and still get a focusable text field.
      gfx::HitOptions o = options;
      o.Role = gfx::Role::kTextField;
      o.Autofocus = true;
      canvas.HitWithOptions(kField, fieldBounds, "field", o);
      gfx::HitOptions other;
      other.Role = gfx::Role::kTextField;
      canvas.HitWithOptions(kOther, {10, 100, 200, 24}, "other", other);
    };
    c.TextInput =
        [this](const window::TextInputContext& ctx) -> std::shared_ptr<window::TextInput> {
      // Recorded before the refusal below, so asked also holds the contexts that were answered
      // with null. The second field is refused whatever answer says.
      asked.push_back(ctx);
      if (ctx.ID != kField || !answer) return nullptr;
      return field;
    };
    OpenWindow(std::move(c));
    // A fatal assertion inside OpenWindow leaves that function alone; without this check Settle
    // would go on to use a window that may not exist.
    if (HasFatalFailure()) return;
    Settle();
  }
  // Repaints until focus and text input have settled.
  void Settle() {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(window_->CallRedraw());
  }
  // Null while text input is off. The pointer is borrowed from the window's shared description,
  // which a repaint can replace, so fetch it again after Settle instead of keeping it.
  const platform::TextInput* Native() { return window_->TextInput().get(); }

  // Bypasses the window and calls the painter's hook, so that the test gets the answer or the
  // error itself.
  support::Result<platform::TextState> Send(platform::TextEvent e) {
    return painter_->onTextEvent(e);
  }
  static platform::TextEvent Typed(TextEventKind kind, std::string text) {
    platform::TextEvent e;
    e.Kind = kind;
    e.Text = std::move(text);
    return e;
  }

  gfx::Rect fieldBounds{10, 10, 200, 24};
  // The text rectangle lies inside fieldBounds and differs from it in every coordinate, so a test
  // can tell which of the two was published.
  gfx::HitOptions options = [] {
    gfx::HitOptions o;
    o.TextBounds = {14, 12, 190, 20};
    o.TextSize = 12;
    return o;
  }();
  text::Editor editor{"hello"};
  // Holds a raw pointer to the fixture's editor, so an edit made on editor directly is the field's
  // new content without assigning anything here.
  std::shared_ptr<window::TextInput> field = [this] {
    auto f = std::make_shared<window::TextInput>();
    f->Editor = &editor;
    return f;
  }();
  bool answer = true;
  std::vector<window::TextInputContext> asked;

};

// ---- Synchronisation ----

TEST_F(TextFieldTest, FocusedFieldIsDescribed) {
  Open();
  ASSERT_NE(Native(), nullptr);
  const platform::TextInput& in = *Native();
  EXPECT_EQ(in.Target, kField);
  EXPECT_EQ(in.State.Value, "hello");
  // A new editor has its caret after the last character, hence 5 for "hello".
  EXPECT_EQ(in.State.Selection, (text::Range{5, 5}));
  EXPECT_EQ(in.State.ValueRevision, editor.Revision());
  EXPECT_EQ(in.FontSize, 12);
  EXPECT_TRUE(in.OnEvent);
  // The text rectangle stands in for the field's zero bounds.
  EXPECT_EQ((gfx::Rect{in.X, in.Y, in.Width, in.Height}), options.TextBounds);
  EXPECT_FALSE(in.PointerPlacement);
}

// Each value falls through three sources. The rectangle is the field's Bounds, else the hit's
// TextBounds, else the hit's own bounds: TextBounds of {14, 12, 0, 20} have no width and count as
// missing, which gives {10, 10, 200, 24}. The font size is the field's, else the hit's TextSize,
// else 14; infinity and -3 are passed over just as 0 is.
TEST_F(TextFieldTest, RectangleAndFontFallbacks) {
  struct tc {
    const char* name;
    gfx::Rect fieldRect;
    gfx::Rect textBounds;
    float fieldSize, textSize;
    gfx::Rect want;
    float wantSize;
  };
  const tc cases[] = {
      {"the field's own", {1, 2, 30, 40}, {14, 12, 190, 20}, 9, 12, {1, 2, 30, 40}, 9},
      {"the text rectangle", {}, {14, 12, 190, 20}, 0, 12, {14, 12, 190, 20}, 12},
      {"the hit's bounds", {}, {14, 12, 0, 20}, 0, 12, {10, 10, 200, 24}, 12},
      {"no size anywhere", {}, {14, 12, 190, 20}, 0, 0, {14, 12, 190, 20}, 14},
      {"infinite size", {}, {14, 12, 190, 20}, INFINITY, 0, {14, 12, 190, 20}, 14},
      {"negative size", {}, {14, 12, 190, 20}, -3, 0, {14, 12, 190, 20}, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field->Bounds = c.fieldRect;
    field->FontSize = c.fieldSize;
    options.TextBounds = c.textBounds;
    options.TextSize = c.textSize;
    // The first case opens the window and the later ones repaint it, so the new values must also
    // reach a description that was already published.
    if (!window_) {
      Open();
    } else {
      Settle();
    }
    ASSERT_NE(Native(), nullptr);
    EXPECT_EQ((gfx::Rect{Native()->X, Native()->Y, Native()->Width, Native()->Height}), c.want);
    EXPECT_EQ(Native()->FontSize, c.wantSize);
  }
}

TEST_F(TextFieldTest, UnusableFieldsGetNoNativeInput) {
  struct tc {
    const char* name;
    std::function<void(TextFieldTest&)> change;
  };
  const tc cases[] = {
      {"read-only", [](TextFieldTest& t) { t.options.ReadOnly = true; }},
      {"provider answers none", [](TextFieldTest& t) { t.answer = false; }},
      {"zero rectangle",
       [](TextFieldTest& t) {
         // Clearing TextBounds alone would fall back to the hit's bounds, as the fallback test
         // shows. The hit's width goes to 0 too, which leaves no usable rectangle.
         t.options.TextBounds = {};
         t.fieldBounds = {10, 10, 0, 24};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextFieldTest* t = this;
    // A fresh window per case, from the defaults.
    t->options = {};
    t->options.TextBounds = {14, 12, 190, 20};
    t->options.TextSize = 12;
    t->fieldBounds = {10, 10, 200, 24};
    t->answer = true;
    Close();
    c.change(*this);
    // Emptied after Close and before Open, so the read-only check below sees the calls of this
    // case alone.
    asked.clear();
    Open();
    EXPECT_EQ(Native(), nullptr);
    EXPECT_FALSE(painter_->textEnabled);
    // A read-only field must be ruled out before the provider is asked; discarding its answer
    // afterwards would not do.
    if (options.ReadOnly) {
      for (const auto& ctx : asked) EXPECT_NE(ctx.ID, kField) << "a read-only field was asked";
    }
  }
}

TEST_F(TextFieldTest, IdenticalPublicationsReportNoChange) {
  Open();
  auto first = window_->TextInput();
  auto [changed, input] = syncTextInput(*painter_);
  EXPECT_FALSE(changed);
  // Compares the shared pointers: the window must still hold the same object, and an equal copy
  // would fail here.
  EXPECT_EQ(window_->TextInput(), first);
  platform::TextInput a = *first, b = *first;
  // The callbacks are left out of the comparison, so dropping them from one side must not count as
  // a change.
  b.OnEvent = nullptr;
  b.CopyText = nullptr;
  EXPECT_TRUE(samePlatformTextInput(a, b));
  // NaN is unequal to itself, so a description holding one differs even from its own copy and
  // would be published again.
  b.X = NAN;
  a.X = NAN;
  EXPECT_FALSE(samePlatformTextInput(a, b));
}

TEST_F(TextFieldTest, CaptureMenuKeysFreezesTextInput) {
  bool capture = false;
  Config c;
  c.CaptureMenuKeys = [&] { return capture; };
  Open(c);
  ASSERT_NE(Native(), nullptr);
  const uint64_t epoch = painter_->textEpoch;
  capture = true;
  // Two reasons to publish arise while keys are captured: the text changes and the provider
  // withdraws the field. The unchanged epoch and textEnabled show that neither is taken yet.
  editor.Type("!");
  answer = false;
  auto [changed, input] = syncTextInput(*painter_);
  EXPECT_FALSE(changed);
  EXPECT_EQ(painter_->textEpoch, epoch);
  EXPECT_TRUE(painter_->textEnabled);
  capture = false;
  auto [after, none] = syncTextInput(*painter_);
  // Once the capture ends, the held-back change comes through. True with a null description tells
  // the backend to turn text input off.
  EXPECT_TRUE(after);
  EXPECT_EQ(none, nullptr);
}

// ---- Text events ----

TEST_F(TextFieldTest, EventsEditTheFieldAndAnswerItsState) {
  Open();
  ASSERT_NE(Native(), nullptr);
  // Read before the first event, because typing moves the editor's revision on and the first
  // answer's delta must start from the revision the backend was given.
  const uint64_t handed = Native()->State.ValueRevision;
  auto typed = Send(Typed(TextEventKind::kType, "!"));
  ASSERT_TRUE(typed) << typed.error().Message();
  EXPECT_EQ(typed->Value, "hello!");
  EXPECT_EQ(typed->Selection, (text::Range{6, 6}));
  // The field has an editor, yet its State is kept in step too, as is the painter's own record on
  // the next line.
  EXPECT_EQ(field->State.Value, "hello!");
  EXPECT_EQ(painter_->nativeText->State.Value, "hello!");
  EXPECT_FALSE(typed->Redraw);
  // Each answer names the editor's revision and how it follows the last
  // answer's text, so that the backend takes the change alone.
  EXPECT_EQ(typed->ValueRevision, editor.Revision());
  EXPECT_EQ(typed->ValueDelta.From, handed);
  auto more = Send(Typed(TextEventKind::kType, "?"));
  ASSERT_TRUE(more) << more.error().Message();
  EXPECT_EQ(more->Value, "hello!?");
  EXPECT_EQ(more->ValueRevision, editor.Revision());
  EXPECT_EQ(more->ValueDelta.From, typed->ValueRevision);
  EXPECT_EQ(more->ValueDelta.To, more->ValueRevision);
  // "hello!" and "hello!?" share their first 6 characters and nothing after the insertion, so the
  // backend can keep 6 and add the rest.
  EXPECT_EQ(more->ValueDelta.Prefix, 6);
  EXPECT_EQ(more->ValueDelta.Suffix, 0);
}

TEST_F(TextFieldTest, SingleLineFieldFoldsAndIgnoresNewLines) {
  struct tc {
    const char* name;
    platform::TextEvent event;
    std::string want;
  };
  platform::TextEvent paste = Typed(TextEventKind::kPaste, "a\r\nb");
  // The rectangular flag must make no difference in a single-line field, where the paste still
  // ends up on one line.
  paste.Rectangular = true;
  platform::TextEvent newline;
  newline.Kind = TextEventKind::kCommand;
  newline.Command = platform::kTextCommandNewLine;
  platform::TextEvent shiftNewline = newline;
  shiftNewline.Command = platform::kTextCommandShiftNewLine;
  // A paste folds line breaks and typing drops them. With the caret after "hello", "a\r\nb"
  // becomes "a b", since the pair counts as one break, and gives "helloa b". A typed "\n" and both
  // new-line commands leave "hello" and still succeed.
  const tc cases[] = {
      {"pasted lines", paste, "helloa b"},
      {"typed line break", Typed(TextEventKind::kType, "\n"), "hello"},
      {"new-line command", newline, "hello"},
      {"shift new-line command", shiftNewline, "hello"},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Typing over a full selection replaces the text, so each case starts from "hello" with the
    // caret at the end. Settle then publishes that state before the event is applied to it.
    editor.SetSelection(0, editor.RuneCount());
    editor.Type("hello");
    Settle();
    auto got = Send(c.event);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(editor.String(), c.want);
    EXPECT_EQ(got->Value, c.want);
  }
}

TEST_F(TextFieldTest, PasteHookTakesThePaste) {
  std::vector<std::string> pasted;
  field->Paste = [&](const std::string& t) {
    pasted.push_back(t);
    // True claims the paste: the editor stays as it was, and the answer asks for a redraw because
    // the hook may have changed anything else.
    return true;
  };
  Open();
  auto got = Send(Typed(TextEventKind::kPaste, "x\ny"));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->Redraw);
  EXPECT_EQ(got->Value, "hello");
  EXPECT_EQ(editor.String(), "hello");
  auto empty = Send(Typed(TextEventKind::kPasteEmpty, ""));
  ASSERT_TRUE(empty);
  // Line breaks are folded before the hook sees the text, so "x\ny" arrives as "x y". A paste
  // event without text still reaches the hook, as an empty string.
  EXPECT_EQ(pasted, (std::vector<std::string>{"x y", ""}));
}

TEST_F(TextFieldTest, EventAnsweredAfterANewerDescriptionAnswersRedraw) {
  // The field's callback lets a synchronisation run while it edits.
  text::Editor* none = nullptr;
  // Without an editor the painter takes the value from field->State and passes events to OnEvent,
  // which gives the test a place to run code in the middle of an event.
  field->Editor = none;
  field->State.Value = "abc";
  field->State.Selection = {3, 3};
  field->OnEvent = [&](const window::TextEvent& e) -> support::Result<window::TextState> {
    window::TextState s;
    s.Value = "abc" + e.Text;
    s.Selection = {4, 4};
    field->State.Value = "newer";
    field->State.Selection = {0, 0};
    syncTextInput(*painter_);
    // This returns "abcd", but the nested synchronisation has already published "newer". The late
    // result must not overwrite it, so the caller gets "newer" with Redraw set.
    return s;
  };
  Open();
  auto got = Send(Typed(TextEventKind::kType, "d"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(got->Redraw);
  EXPECT_EQ(got->Value, "newer");
  EXPECT_EQ(field->State.Value, "newer");
  EXPECT_EQ(painter_->nativeText->State.Value, "newer");
}

TEST_F(TextFieldTest, SecureFieldForgetsItsUndoHistory) {
  options.Secure = true;
  Open();
  ASSERT_TRUE(Send(Typed(TextEventKind::kType, "1")));
  EXPECT_FALSE(editor.CanUndo());
  platform::TextEvent undo;
  undo.Kind = TextEventKind::kCommand;
  undo.Command = platform::kTextCommandUndo;
  // The command succeeds and changes nothing. A kept history would hold earlier content of a
  // secure field, so there is no step left to undo.
  ASSERT_TRUE(Send(undo));
  EXPECT_EQ(editor.String(), "hello1");
}

TEST_F(TextFieldTest, EventWithoutAFieldFails) {
  answer = false;
  Open();
  auto got = Send(Typed(TextEventKind::kType, "x"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "app: native text event without an active handler");
}

// The backend's checks of a description or an answered state, with its
// messages; empty when the record passes.
std::string backendRefusal(const platform::TextState& s) {
  // Ranges are code-point indexes, so the limit must be counted in code points. "ñ" has 1 but
  // takes 2 bytes, and a limit in bytes would let a range end at 2.
  const int64_t n = static_cast<int64_t>(support::RuneCount(s.Value));
  // Ends must be in order, and r.End may equal n, which is the caret after the last character.
  auto inside = [n](text::Range r) { return 0 <= r.Start && r.Start <= r.End && r.End <= n; };
  if (!inside(s.Selection)) return "windows: invalid text selection";
  // The composition range matters during a composition alone; at other times its content is not
  // looked at.
  if (s.Composing && !inside(s.Composition)) return "windows: invalid text composition";
  return {};
}
std::string backendRefusal(const platform::TextInput& in) {
  // Written as a negated comparison so that NaN is refused too; a test for <= 0 would let it
  // through.
  if (!(in.Width > 0) || !(in.Height > 0) || !(in.FontSize > 0)) {
    return "windows: text input dimensions and font size must be positive";
  }
  if (!in.OnEvent) return "windows: text input handler is required";
  return backendRefusal(in.State);
}

// Applies 10000 random steps and checks after each that neither an event's answer nor the
// published description breaks the backend's rules, and that the painter's record still matches
// the active editor.
TEST_F(TextFieldTest, RandomEditsAndFocusMovesNeverBuildARefusedRecord) {
  options.Multiline = true;
  Open();
  // With a fixed seed, and roll using a plain remainder instead of a library distribution, a
  // failing step number can be reproduced.
  std::mt19937 rng(34);
  // The samples mix one-byte and multi-byte characters, right-to-left text, line breaks and an
  // empty string, so byte counts and code-point counts drift apart.
  const char* texts[] = {"a", "ñ", "\n", "שלום", "x\r\ny", "", "🙂🙂", " "};
  auto roll = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 10000; ++step) {
    SCOPED_TRACE(step);
    platform::TextEvent e;
    const int64_t n = editor.RuneCount();
    switch (roll(9)) {
      case 0:
        e = Typed(TextEventKind::kType, texts[roll(8)]);
        break;
      case 1:
        e = Typed(TextEventKind::kPaste, texts[roll(8)]);
        break;
      case 2:
        e.Kind = TextEventKind::kCommand;
        // Sends any number from 0 to 29, whether or not it names a command; the event must be
        // answered without an error either way.
        e.Command = static_cast<uint8_t>(roll(30));
        break;
      case 3:
        e.Kind = TextEventKind::kSelect;
        // Each end is drawn from 0 to n on its own, so the pair may come reversed, such as {4, 1}.
        // The answer must still hold an ordered range.
        e.Selection = {roll(static_cast<int>(n) + 1), roll(static_cast<int>(n) + 1)};
        break;
      case 4:
        e = Typed(TextEventKind::kSetMarked, texts[roll(8)]);
        break;
      case 5:
        e.Kind = static_cast<TextEventKind>(roll(2) ? 3 : 8);
        break;
      case 6: {
        // Focus moves to the other field or back with a press.
        platform::PointerEvent p;
        p.Kind = PointerEventKind::kDown;
        p.Button = PointerButton::kPrimary;
        p.ClickCount = 1;
        p.X = 50;
        // Y 20 falls in the first field, which spans 10 to 34, and 110 in the other, which spans
        // 100 to 124; X 50 lies within both.
        p.Y = roll(2) ? 20 : 110;
        platform::PointerEvent m = p;
        m.Kind = PointerEventKind::kMove;
        m.Button = PointerButton::kNone;
        ASSERT_TRUE(window_->CallPointer(m));
        ASSERT_TRUE(window_->CallPointer(p));
        p.Kind = PointerEventKind::kUp;
        ASSERT_TRUE(window_->CallPointer(p));
        break;
      }
      case 7:
        // Paint copies options, so the flip takes effect at the redraw further down, perhaps in
        // the middle of a composition.
        options.Secure = !options.Secure;
        options.Multiline = !options.Multiline;
        break;
      default:
        ASSERT_TRUE(window_->CallRedraw());
        break;
    }
    // Steps that built no event have nothing to send, and with no active field Send would return
    // an error by design.
    if (e.Kind != TextEventKind::kNone && painter_->activeText) {
      auto got = Send(e);
      ASSERT_TRUE(got) << got.error().Message();
      ASSERT_EQ(backendRefusal(*got), "");
    }
    ASSERT_TRUE(window_->CallRedraw());
    if (const platform::TextInput* in = Native()) {
      ASSERT_EQ(backendRefusal(*in), "");
    }
    // The painter's record, which takes only what changed, holds the
    // focused text (the window's copy is the one last handed out: an
    // event's answer carries the change itself).
    if (const platform::TextInput* in = painter_->nativeText.get(); in && painter_->activeEditor) {
      ASSERT_EQ(in->State.Value, painter_->activeEditor->String());
      ASSERT_EQ(in->State.ValueRevision, painter_->activeEditor->Revision());
    }
    if (editor.RuneCount() > 200) {
      editor.SetSelection(0, editor.RuneCount());
      // Typing an empty string over a full selection deletes it. The cap keeps the text short,
      // since the checks compare it whole.
      editor.Type("");
    }
  }
}

// ---- The text edit menu ----

TEST_F(TextFieldTest, MenuItems) {
  struct tc {
    const char* name;
    std::string text;
    int64_t anchor, caret;
    bool secure, composing;
    std::vector<bool> disabled;  // cut, copy, paste, separator, select all
  };
  // Cut and copy need a selection and are off in a secure field. Paste stays on even in an empty
  // field, and select all needs some text. A composition turns off all four commands, while the
  // separator is not marked disabled.
  const tc cases[] = {
      {"empty field", "", 0, 0, false, false, {true, true, false, false, true}},
      {"selection", "hello", 0, 3, false, false, {false, false, false, false, false}},
      {"caret only", "hello", 2, 2, false, false, {true, true, false, false, false}},
      {"composing", "hello", 0, 3, false, true, {true, true, true, false, true}},
      {"secure", "hello", 0, 3, true, false, {true, true, false, false, false}},
  };
  Config c;
  // Replaces the cut label alone; the other items are expected to show the built-in titles, such
  // as "Copy".
  c.TextMenu = std::make_shared<gfx::TextMenuLabels>(gfx::TextMenuLabels{"Cu", "", "", ""});
  options.Secure = false;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Close();
    options.Secure = k.secure;
    editor.SetSelection(0, editor.RuneCount());
    editor.Type(k.text);
    editor.SetSelection(k.anchor, k.caret);
    if (k.composing) editor.SetMarkedText("x", {1, 1});
    Open(c);
    auto items = textMenuItems(*painter_);
    ASSERT_EQ(items.size(), 5u);
    std::vector<bool> disabled;
    for (const auto& i : items) disabled.push_back(i.Disabled);
    EXPECT_EQ(disabled, k.disabled);
    EXPECT_EQ(items[0].Title, "Cu");
    EXPECT_EQ(items[1].Title, "Copy");
    EXPECT_EQ(items[3].Title, "");
    EXPECT_EQ(items[4].Title, "Select All");
    // Ends the composition, so that the next case does not set up its text in the middle of it.
    if (k.composing) editor.CancelComposition();
  }
}

TEST_F(TextFieldTest, MenuCommandsAndClipboardFailures) {
  const support::Error busy = support::New("platform: clipboard is busy");
  struct tc {
    const char* name;
    platform::TextMenuCommand command;
    bool failWrite, failRead, noServices;
    std::string clipboard;
    std::string wantText;
    std::string wantClipboard;
    bool wantLog;
  };
  using C = platform::TextMenuCommand;
  // Starts from "hello" with 0 to 3 selected: cut leaves "lo" and stores "hel", and paste puts
  // "XY" in place of "hel" for "XYlo". When the clipboard fails, the text stays whole, so a cut
  // may delete only after its write has succeeded.
  const tc cases[] = {
      {"cut", C::kCut, false, false, false, "", "lo", "hel", false},
      {"copy", C::kCopy, false, false, false, "", "hello", "hel", false},
      {"paste", C::kPaste, false, false, false, "XY", "XYlo", "XY", false},
      {"select all", C::kSelectAll, false, false, false, "", "hello", "", false},
      {"separator", C::kSeparator, false, false, false, "", "hello", "", false},
      {"cut, write fails", C::kCut, true, false, false, "", "hello", "", true},
      {"copy, write fails", C::kCopy, true, false, false, "", "hello", "", true},
      {"paste, read fails", C::kPaste, false, true, false, "", "hello", "", true},
      {"cut without services", C::kCut, false, false, true, "", "hello", "", true},
  };
  Config c;
  c.TextMenu = std::make_shared<gfx::TextMenuLabels>();
  Open(c);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    editor.SetSelection(0, editor.RuneCount());
    editor.Type("hello");
    editor.SetSelection(0, 3);
    Settle();
    std::string clipboard = k.clipboard;
    if (k.noServices) {
      painter_->setClipboardText = nullptr;
      painter_->clipboardReader = nullptr;
    } else {
      // Both services refer to this iteration's clipboard string and case, so they are installed
      // anew for each case.
      painter_->setClipboardText = [&](const std::string& t) -> support::Status {
        if (k.failWrite) return support::Err(busy);
        clipboard = t;
        return {};
      };
      painter_->clipboardReader = [&]() -> support::Result<std::string> {
        if (k.failRead) return support::Err(busy);
        return clipboard;
      };
    }
    std::vector<std::string> lines;
    support::SetLogOutput([&](std::string_view line) { lines.emplace_back(line); });
    auto frame = performTextMenu(*painter_, k.command);
    // The sink refers to the local lines, so it is removed before the assertion below can leave
    // the function.
    support::SetLogOutput({});
    // A clipboard failure costs one log line but is not returned: the command still yields a frame
    // and the window stays open.
    ASSERT_TRUE(frame) << frame.error().Message();
    EXPECT_EQ(editor.String(), k.wantText);
    EXPECT_EQ(clipboard, k.wantClipboard);
    EXPECT_EQ(lines.size(), k.wantLog ? 1u : 0u);
    if (k.command == C::kSelectAll) {
      EXPECT_EQ(editor.Selection(), (std::pair<int64_t, int64_t>{0, 5}));
    }
  }
  EXPECT_FALSE(window_->Closed());
}

TEST_F(TextFieldTest, MenuCommandWithoutAFieldPassesTheTextEntryError) {
  Config c;
  c.TextMenu = std::make_shared<gfx::TextMenuLabels>();
  Open(c);
  // A working reader lets the paste get past the clipboard, so the error that comes back is from
  // the text entry itself.
  painter_->clipboardReader = []() -> support::Result<std::string> { return std::string("p"); };
  // Drops the active field without a repaint, as if it had gone while the menu was open. Unlike a
  // clipboard failure, this error is passed on to the caller.
  painter_->activeText.reset();
  for (auto command : {platform::TextMenuCommand::kSelectAll, platform::TextMenuCommand::kPaste}) {
    SCOPED_TRACE(static_cast<int>(command));
    auto frame = performTextMenu(*painter_, command);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().Message(), "app: native text event without an active handler");
  }
}

TEST_F(TextFieldTest, SecondaryPressOpensTheMenuOnlyFromAMouse) {
  Config c;
  c.TextMenu = std::make_shared<gfx::TextMenuLabels>();
  Open(c);
  ASSERT_TRUE(window_->config().TakeTextMenu);
  for (auto device : {gfx::PointerDevice::kTouch, gfx::PointerDevice::kMouse}) {
    SCOPED_TRACE(static_cast<int>(device));
    platform::PointerEvent move;
    move.Kind = PointerEventKind::kMove;
    move.X = 50;
    move.Y = 20;
    move.Device = device;
    platform::PointerEvent down = move;
    down.Kind = PointerEventKind::kDown;
    down.Button = PointerButton::kSecondary;
    down.ClickCount = 1;
    // Straight through pointer dispatch, past the touch gesture module.
    ASSERT_TRUE(painter_->pointerInput(move));
    ASSERT_TRUE(painter_->pointerInput(down));
    auto menu = window_->config().TakeTextMenu();
    // Both devices send the same secondary press at the same point, so the device alone decides
    // whether a menu is pending.
    EXPECT_EQ(menu.has_value(), device == gfx::PointerDevice::kMouse);
    if (menu) {
      EXPECT_EQ(menu->X, 50);
      EXPECT_EQ(menu->Items.size(), 5u);
    }
    // Taking it clears the pending point.
    EXPECT_FALSE(window_->config().TakeTextMenu().has_value());
  }
}

// ---- Caret placement ----

class CaretTest : public TextFieldTest {
 protected:
  void SetUp() override {
    options.HideNativeOverlays = true;  // the window places the caret
    options.TextAlignment = gfx::Alignment::kLeft;
  }
  // The x of the caret before code point i of the value.
  float X(int64_t i) {
    // Walks the display text to turn the code-point index into the byte offset TextCaret takes. In
    // a secure field the display is bullets of 3 bytes each, so index 2 becomes byte 6. The extra
    // 0.1 puts the point just past the caret position, so rounding cannot drop it into the
    // character before. An index beyond the end stops at the end.
    auto g = focusedTextGeometry(*painter_);
    EXPECT_TRUE(g.has_value());
    if (!g) return 0;
    std::string_view d = g->display;
    size_t b = 0;
    for (int64_t k = 0; k < i && b < d.size(); ++k) b += support::DecodeRune(d.substr(b)).size;
    return g->origin() +
           canvas_->TextCaret(d, static_cast<int64_t>(b), g->fontSize, g->fontWeight) + 0.1f;
  }
  void Press(PointerEventKind kind, int64_t index, int64_t clicks) {
    platform::PointerEvent e;
    e.Kind = kind;
    e.X = X(index);
    e.Y = 20;
    e.Button = kind == PointerEventKind::kMove ? PointerButton::kNone : PointerButton::kPrimary;
    e.ClickCount = clicks;
    // A press is preceded by a move to the same point, so the pointer is already over the field
    // when the button goes down.
    if (kind == PointerEventKind::kDown) {
      platform::PointerEvent move = e;
      move.Kind = PointerEventKind::kMove;
      move.Button = PointerButton::kNone;
      ASSERT_TRUE(window_->CallPointer(move));
    }
    ASSERT_TRUE(window_->CallPointer(e));
  }
  std::pair<int64_t, int64_t> Sel() {
    auto [a, b] = editor.Selection();
    // The editor reports anchor and caret, which come reversed after a leftward drag; sorting lets
    // tests compare plain ranges.
    return {std::min(a, b), std::max(a, b)};
  }
};

TEST_F(CaretTest, IndexAtAnswersCodePointsAlsoForASecureField) {
  editor.SetSelection(0, editor.RuneCount());
  editor.Type("añb");
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure);
    options.Secure = secure;
    if (!window_) Open();
    Settle();
    auto g = focusedTextGeometry(*painter_);
    ASSERT_TRUE(g);
    // "añb" is 4 bytes but 3 code points, so the secure display has 3 bullets. The index found in
    // it is therefore valid in the value too.
    EXPECT_EQ(g->display, secure ? "\u2022\u2022\u2022" : "añb");
    for (int64_t i = 0; i <= 3; ++i) {
      // Y 0 lies above the text rectangle, yet the lookup succeeds: on a single line x alone
      // decides.
      auto [index, ok] = g->IndexAt(X(i), 0);
      EXPECT_TRUE(ok);
      EXPECT_EQ(index, i);
    }
  }
}

TEST_F(CaretTest, PressesSelectCharactersWordsAndLines) {
  struct tc {
    const char* name;
    bool secure;
    int64_t at, clicks;
    std::pair<int64_t, int64_t> want;
  };
  // "one two  three": words 0-3, 4-7, 9-14; spaces 3, 7-9.
  const tc cases[] = {
      {"single press", false, 5, 1, {5, 5}},
      {"double press on a word", false, 5, 2, {4, 7}},
      {"double press on spaces", false, 8, 2, {8, 8}},
      {"triple press", false, 5, 3, {0, 14}},
  };
  editor.SetSelection(0, editor.RuneCount());
  editor.Type("one two  three");
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Press(PointerEventKind::kDown, c.at, c.clicks);
    // The release ends the placement, so the next case's press starts afresh instead of extending
    // this one.
    Press(PointerEventKind::kUp, c.at, c.clicks);
    EXPECT_EQ(Sel(), c.want);
  }
}

// The word first pressed stays selected whichever way the drag goes. The selection runs from the
// smaller start to the larger end of that word and the one under the pointer: 4-7 with 8-13 gives
// 4-13, and 4-7 with 0-3 gives 0-7.
TEST_F(CaretTest, DragAfterADoublePressExtendsByWords) {
  editor.SetSelection(0, editor.RuneCount());
  editor.Type("one two three four");
  Open();
  Press(PointerEventKind::kDown, 5, 2);  // "two": 4-7
  EXPECT_EQ(Sel(), (std::pair<int64_t, int64_t>{4, 7}));
  Press(PointerEventKind::kMove, 10, 2);  // inside "three": 8-13
  EXPECT_EQ(Sel(), (std::pair<int64_t, int64_t>{4, 13}));
  Press(PointerEventKind::kMove, 1, 2);  // inside "one"
  EXPECT_EQ(Sel(), (std::pair<int64_t, int64_t>{0, 7}));
  Press(PointerEventKind::kUp, 1, 2);
  // Both must be cleared on release, or a later move could go on extending by words.
  EXPECT_FALSE(painter_->placing);
  EXPECT_EQ(painter_->placeUnit, 0);
}

TEST_F(CaretTest, SecureFieldLongPressPlacesOnlyTheCaret) {
  options.Secure = true;
  editor.SetSelection(0, editor.RuneCount());
  editor.Type("pass word");
  Open();
  platform::TextEvent e;
  // True says the press was handled. Selecting 0 to 4 would show where a word ends in the hidden
  // text, so only the caret moves, to 2.
  EXPECT_TRUE(selectWordAt(*painter_, X(2), 20));
  EXPECT_EQ(Sel(), (std::pair<int64_t, int64_t>{2, 2}));
}

TEST_F(CaretTest, ReadOnlyFieldKeepsItsSelection) {
  options.ReadOnly = true;
  Open();
  // Set after opening, so the final check measures the two direct calls below and not what opening
  // did to the selection.
  editor.SetSelection(1, 1);
  platform::PointerEvent e;
  e.Kind = PointerEventKind::kDown;
  e.Button = PointerButton::kPrimary;
  e.X = 100;
  e.Y = 20;
  e.ClickCount = 2;
  EXPECT_FALSE(placeCaret(*painter_, e, false));
  EXPECT_FALSE(selectWordAt(*painter_, 100, 20));
  EXPECT_EQ(Sel(), (std::pair<int64_t, int64_t>{1, 1}));
}

TEST(RangeIsSpace, Cases) {
  struct tc {
    std::string value;
    int64_t start, end;
    bool want;
  };
  // Ranges count code points and leave out the end. The no-break and ideographic spaces count as
  // white space, the zero-width space does not, and an empty range such as 1 to 1 is true.
  const tc cases[] = {
      {"a  b", 1, 3, true}, {"a  b", 0, 2, false}, {"a\u00a0\u3000b", 1, 3, true},
      {"ab", 1, 1, true},   {"a\tb", 1, 2, true},  {"a\u200bb", 1, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(rangeIsSpace(c.value, c.start, c.end), c.want);
  }
}

TEST(PlaceUnitSelection, Lines) {
  const std::string v = "one\ntwo\nthree";
  // The first unit is the line "two\n": 4-8.
  EXPECT_EQ(placeUnitSelection(v, 10, 3, 4, 8), (std::pair<int64_t, int64_t>{4, 13}));
  // Offset 1 is in "one\n", 0-4, which joins 4-8 to give 0-8. Offset 10 above is in "three", 8-13,
  // and extends the end instead, while offset 6 stays inside the first line and changes nothing. A
  // line's range includes its line break.
  EXPECT_EQ(placeUnitSelection(v, 1, 3, 4, 8), (std::pair<int64_t, int64_t>{0, 8}));
  EXPECT_EQ(placeUnitSelection(v, 6, 3, 4, 8), (std::pair<int64_t, int64_t>{4, 8}));
}

}  // namespace
}  // namespace nodra::app
