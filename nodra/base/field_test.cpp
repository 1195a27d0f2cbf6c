#include "nodra/base/field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "nodra/app/driver.h"
#include "nodra/app/services.h"
#include "nodra/app/window_testutil.h"
#include "nodra/base/field_testing.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/menu.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/paint_testing.h"
#include "nodra/gfx/canvas.h"
#include "nodra/internal/interaction/interaction.h"
#include "nodra/internal/platform/textinput.h"
#include "nodra/text/editor.h"
#include "support/testutil/allocations.h"
#include "support/utf.h"

namespace nodra::base {
namespace {

// ---- follow ----

// The text as runes (invalid bytes one each) with their byte lengths.
std::vector<std::string> Runes(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    const size_t n = support::DecodeRune(s).size;
    out.emplace_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return out;
}

// Brute force: the longest rune prefix and then rune suffix the texts share
// byte for byte, and the caret rules applied to that one replacement.
struct Oracle {
  int64_t anchor, caret;
};
Oracle Carry(std::string_view before, std::string_view after, int64_t anchor, int64_t caret) {
  const auto a = Runes(before), b = Runes(after);
  // Shared bytes, then back to a rune start in both texts.
  size_t bytes = 0;
  while (bytes < before.size() && bytes < after.size() && before[bytes] == after[bytes]) ++bytes;
  const auto boundary = [](const std::vector<std::string>& runes, size_t at) {
    size_t sum = 0;
    for (const auto& r : runes) {
      if (sum == at) return true;
      sum += r.size();
    }
    return sum == at;
  };
  while (bytes > 0 &&
         !(boundary(a, bytes) && boundary(b, bytes) &&
           (bytes == before.size() || (static_cast<unsigned char>(before[bytes]) & 0xC0) != 0x80) &&
           (bytes == after.size() || (static_cast<unsigned char>(after[bytes]) & 0xC0) != 0x80)))
    --bytes;
  int64_t start = 0;
  for (size_t sum = 0; sum < bytes; ++start) sum += a[start].size();
  size_t suffix = 0;
  const size_t room = std::min(before.size(), after.size()) - bytes;
  while (suffix < room && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  while (suffix > 0 && (static_cast<unsigned char>(before[before.size() - suffix]) & 0xC0) == 0x80)
    --suffix;
  const auto end =
      static_cast<int64_t>(support::RuneCount(before.substr(0, before.size() - suffix)));
  const auto n =
      static_cast<int64_t>(support::RuneCount(after.substr(bytes, after.size() - suffix - bytes)));
  const auto total = static_cast<int64_t>(a.size());
  const auto move = [&](int64_t p) {
    if (p < start) return p;
    if (p == start) return (start == end && start == total) ? p + n : p;
    if (p < end) return start + n;
    return p + n - (end - start);
  };
  return {move(anchor), move(caret)};
}

std::string RandomText(std::mt19937& rng, int most) {
  static const std::vector<std::string> pieces = {"a",
                                                  "b",
                                                  " ",
                                                  "\r\n",
                                                  "\n",
                                                  "\xC3\xA9",
                                                  "\xE2\x82\xAC",
                                                  "\xF0\x9F\x98\x80",
                                                  "\xE2\x82",
                                                  "\xFF",
                                                  "\x80",
                                                  "\xF0\x9F\x98\x80\xE2\x80\x8D\xF0\x9F\x98\x80"};
  std::string s;
  const int n = std::uniform_int_distribution<int>(0, most)(rng);
  for (int i = 0; i < n; ++i)
    s += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
  return s;
}

// An application edit: a random byte range of the old text replaced.
std::string RandomEdit(std::mt19937& rng, const std::string& old) {
  std::string s = old;
  const size_t at = std::uniform_int_distribution<size_t>(0, s.size())(rng);
  const size_t cut =
      std::uniform_int_distribution<size_t>(0, std::min<size_t>(4, s.size() - at))(rng);
  s.replace(at, cut, RandomText(rng, 3));
  return s;
}

TEST(FollowText, OneEditCarriesTheSelectionAndUndoesInOneStep) {
  std::mt19937 rng(54);
  for (int round = 0; round < 300; ++round) {
    const std::string start = RandomText(rng, 12);
    text::Editor editor(start);
    std::string current(editor.String());
    for (int step = 0; step < 8; ++step) {
      const auto runes = editor.RuneCount();
      const auto anchor = std::uniform_int_distribution<int64_t>(0, runes)(rng);
      const auto caret = std::uniform_int_distribution<int64_t>(0, runes)(rng);
      editor.SetSelection(anchor, caret);
      const std::string next = RandomEdit(rng, current);
      const Oracle want = Carry(current, next, anchor, caret);

      // Invalid bytes arrive as U+FFFD.
      const std::string want_text = support::ToValidUTF8(next);
      const std::string got(FollowText(editor, next));
      ASSERT_EQ(got, want_text) << "round " << round << " step " << step;
      if (current == want_text) {
        EXPECT_EQ(editor.Anchor(), anchor);
        EXPECT_EQ(editor.Caret(), caret);
      } else {
        EXPECT_EQ(editor.Anchor(), want.anchor) << round << "/" << step;
        EXPECT_EQ(editor.Caret(), want.caret) << round << "/" << step;
        ASSERT_TRUE(editor.Undo());
        ASSERT_EQ(editor.String(), current) << "one undo restores the previous text";
        ASSERT_TRUE(editor.Redo());
        ASSERT_EQ(editor.String(), want_text);
      }
      current = want_text;
    }
  }
}

TEST(FollowText, CaretCasesOfAnApplicationEdit) {
  struct Case {
    std::string before, after;
    int64_t caret, want;
  } cases[] = {
      {"hello", "xhello", 3, 4},               // insertion before the caret
      {"hello", "hello world", 3, 3},          // a change after the caret
      {"hello", "hello!", 5, 6},               // appending with the caret at the end
      {"hello", "heLLo", 3, 4},                // the caret inside the replaced range
      {"h\xC3\xA9llo", "h\xC3\xA8llo", 2, 2},  // é→è share a lead byte
  };
  for (const Case& c : cases) {
    text::Editor editor(c.before);
    editor.SetSelection(c.caret, c.caret);
    EXPECT_EQ(FollowText(editor, c.after), c.after);
    EXPECT_EQ(editor.Caret(), c.want) << c.before << " → " << c.after;
  }
}

// An application that sets its string to a query and back (a search field
// typed into and cleared): once the field's undo history is full, following
// it allocates nothing, and the history still undoes every step it keeps.
TEST(FollowText, AValueSetAndBackAllocatesNothingOnceTheHistoryIsFull) {
  text::Editor editor("c");
  const auto pair = [&editor] {
    ASSERT_EQ(FollowText(editor, "ca"), "ca");
    ASSERT_EQ(FollowText(editor, "c"), "c");
  };
  for (int i = 0; i < 200; ++i) pair();
  const long before = support::testutil::Allocations();
  for (int i = 0; i < 100; ++i) pair();
  if (support::testutil::AllocationsCounted()) {
    EXPECT_EQ(support::testutil::Allocations() - before, 0);
  }
  for (int64_t i = 0; i < text::kHistoryMaxEntries; ++i) {
    ASSERT_TRUE(editor.Undo());
    ASSERT_EQ(editor.String(), i % 2 == 0 ? "ca" : "c");
    // The caret goes back to where each edit found it: the end.
    EXPECT_EQ(editor.Caret(), i % 2 == 0 ? 2 : 1);
  }
  EXPECT_FALSE(editor.Undo());
}

TEST(FollowText, ComposingReplacesTheWholeText) {
  text::Editor editor("abc");
  editor.SetMarkedText("x", {1, 1});
  ASSERT_TRUE(editor.Composition().second);
  EXPECT_EQ(FollowText(editor, "hello"), "hello");
}

// ---- counter, limit ----

TEST(CountText, RunesAndLimit) {
  EXPECT_EQ(CountText(3, 0), "3");
  EXPECT_EQ(CountText(3, 10), "3/10");
  EXPECT_EQ(CountText(12, 80), "12/80");
  const Option none[] = {WithID(gfx::ID{})};
  const Option negative[] = {{.MaxRunes = 10}, {.MaxRunes = -5}};
  const Option last[] = {{.MaxRunes = 10}, {.MaxRunes = 20}, {.ShowCounter = true}};
  EXPECT_EQ(LimitOf(none), 0);
  EXPECT_EQ(LimitOf(negative), 0);
  EXPECT_EQ(LimitOf(last), 20);
}

// ---- horizontal scroll ----

TEST(InputScroll, KeepsTheCaretInView) {
  InputScroll scroll;
  scroll.Follow(500, 600, 201);
  EXPECT_EQ(scroll.offset, 300);
  scroll.Follow(100, 600, 201);
  EXPECT_EQ(scroll.offset, 100);
  scroll.Follow(150, 600, 201);
  EXPECT_EQ(scroll.offset, 100) << "inside the view nothing moves";
  scroll.Follow(50, 100, 201);
  EXPECT_EQ(scroll.offset, 0) << "a text that fits never scrolls";
}

// ---- caret blink ----

TEST(CaretBlink, LitHalfAPeriodAndRestartedByAMove) {
  int64_t now = 1'000'000'000;
  gfx::Canvas canvas;
  canvas.SetClock([&] { return now; });
  CaretBlink blink;
  constexpr int64_t ms = 1'000'000;
  struct Step {
    int64_t advance;
    int64_t caret;
    bool lit;
  } timeline[] = {
      {0, 3, true},         {529 * ms, 3, true}, {1 * ms, 3, false},
      {529 * ms, 3, false}, {1 * ms, 3, true},   {600 * ms, 3, false},
      {0, 4, true},         {529 * ms, 4, true}, {2 * ms, 4, false},
  };
  for (const Step& s : timeline) {
    now += s.advance;
    EXPECT_EQ(blink.Lit(canvas, s.caret), s.lit) << (now - 1'000'000'000) / ms;
  }
  const auto [delay, needed] = canvas.NextFrame();
  EXPECT_TRUE(needed);
  EXPECT_GT(delay, 0);
  EXPECT_LE(delay, 530 * ms);

  canvas.SetReduceMotion(true);
  now += 600 * ms;
  EXPECT_TRUE(blink.Lit(canvas, 4)) << "reduced motion keeps the caret lit";
  canvas.SetReduceMotion(false);
  canvas.SetWindowActive(false);
  EXPECT_TRUE(blink.Lit(canvas, 4));
  EXPECT_FALSE(blink.seen) << "an inactive window forgets the phase";

  gfx::Canvas clockless;
  CaretBlink other;
  EXPECT_TRUE(other.Lit(clockless, 0));
  EXPECT_FALSE(other.seen);
}

// ---- Fields on a page ----

// One bound single-line field, focused when the window opens, painted by a
// painter that records its hit as the text-entry painter does: a text field
// role, its text rectangle and, unless told to drop it, the snapshot's
// Secure flag.
class FieldPageTest : public app::HeadlessWindowTest {
 protected:
  FieldPageTest() {
    SetControlPainter(Kind::kInput, [this](Frame& f, Node& n, gfx::Rect r) {
      const InputSnapshot& s = WidgetsOf(f).inputs[static_cast<size_t>(f.TextOf(n).Aux)];
      gfx::HitOptions o;
      o.Role = gfx::Role::kTextField;
      o.Secure = s.Secure && !dropSecure;
      o.Value = s.Value;
      o.Autofocus = true;
      o.TextBounds = r;
      o.TextSize = 12;
      f.Canvas()->HitWithOptions(n.ID, r, s.Label, o);
    });
    SetControlMeasurer(Kind::kInput, [](Frame&, Node&) {});
    SetControlPainter(Kind::kTextarea, [](Frame& f, Node& n, gfx::Rect r) {
      const TextareaSnapshot& s = LayOutTextarea(f, n, r);
      gfx::HitOptions o;
      o.Role = gfx::Role::kTextField;
      // The value lent as the text-area painter lends it.
      o.Secure = s.Secure;
      o.LentValue = s.ValueText();
      o.ValueRevision = s.ValueRevision();
      o.Multiline = true;
      o.Autofocus = true;
      o.TextBounds = r;
      o.TextSize = 12;
      f.Canvas()->HitWithOptions(n.ID, r, "area", o);
    });
    SetControlMeasurer(Kind::kTextarea, [](Frame&, Node&) {});
  }
  ~FieldPageTest() override {
    Close();
    ResetControlSlots();
    ClipboardTextHook = nullptr;
    SetClipboardTextHook = nullptr;
  }

  void Open() {
    page_ = NewPage({.View = [this](Ctx& ctx) { Declare(ctx); }, .EditMenu = labels});
    app::Config window;
    page_->Attach(window);
    OpenWindow(std::move(window));
    ASSERT_FALSE(HasFatalFailure());
    Redraw();
  }
  void Redraw() {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(window_->CallRedraw());
  }
  void Declare(Ctx& ctx) {
    if (!declared) return;
    // Declared first, so that it takes the autofocus and field stays the
    // main one.
    if (twoFields) TextField(ctx, &second, "Second", "").Size(200, ctxHeight);
    const TextValue bound = owned ? TextValue{&own} : TextValue{rebound ? &other : &value};
    Box b = (area ? TextArea(ctx, bound, "Secret", "", options)
                  : TextField(ctx, bound, "Secret", "", options))
                .Size(200, ctxHeight);
    if (options.size() > 0 && options[0].ShowCounter) {
      counter =
          area ? WidgetsOf(*ctx.f).textareas[static_cast<size_t>(ctx.f->TextAt(b.GetI()).Aux)].Count
               : b.Addons().end.Text;
    }
    if (secure) b = b.Secure();
    if (autoFocus) b.AutoFocus();
    if (late) late();
    box = b;
    changes.push_back(b.Changed());
    field = page_->fields.empty() ? nullptr : page_->fields.back().field;
  }
  support::Result<platform::TextState> Type(std::string text) {
    platform::TextEvent e;
    e.Kind = platform::TextEventKind::kType;
    e.Text = std::move(text);
    return painter_->onTextEvent(e);
  }
  const platform::AccessibilityNode* A11y(gfx::ID id) const {
    for (const auto& n : window_->Accessibility())
      if (n.ID == id) return &n;
    return nullptr;
  }

  std::unique_ptr<Page> page_;
  std::string value = "abc";
  std::string other = "another text";
  std::string second = "second";
  bool secure = false, dropSecure = false, declared = true, owned = false, area = false,
       rebound = false, twoFields = false, autoFocus = false;
  std::function<void()> late;  // run in the view after the declaration
  Field own;
  Box box;
  float ctxHeight = 24;
  std::vector<Option> options;
  std::optional<gfx::TextMenuLabels> labels;  // the page's edit-menu labels
  std::string counter;
  std::vector<bool> changes;
  Field* field = nullptr;
};

TEST_F(FieldPageTest, TypingReachesTheStringAndReportsAChange) {
  Open();
  ASSERT_NE(window_->TextInput(), nullptr);
  EXPECT_FALSE(window_->TextInput()->Secure);
  ASSERT_TRUE(Type("d"));
  changes.clear();
  Redraw();
  EXPECT_EQ(value, "abcd");
  ASSERT_FALSE(changes.empty());
  EXPECT_TRUE(changes.front()) << "the pass after the edit reports it";
  EXPECT_FALSE(changes.back());

  // The application's change keeps the caret where the user left it.
  field->editor->SetSelection(1, 1);
  value = "xabcd";
  Redraw();
  EXPECT_EQ(field->editor->String(), "xabcd");
  EXPECT_EQ(field->editor->Caret(), 2);
  ASSERT_TRUE(field->editor->Undo()) << "a followed change is one ordinary edit";
  EXPECT_EQ(field->editor->String(), "abcd");
}

// A field that asks for the focus while nothing holds it shows the focus in
// that very pass: the window settles on it without painting again. Its caret
// shows as it would once focused: not in a read-only field, nor over a
// selection.
TEST_F(FieldPageTest, AnAutofocusedFieldPaintsFocusedInThePassThatAsks) {
  struct Case {
    const char* name;
    bool readOnly;
    int selectTo;  // the selection's end (its start is 1)
    bool caret;
  };
  const Case cases[] = {
      {"caret", false, 1, true},
      {"read-only", true, 1, false},
      {"selection", false, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Painted {
      bool focused, caret;
      bool operator==(const Painted&) const = default;
    };
    std::vector<Painted> painted;
    gfx::ID id;
    SetControlPainter(Kind::kInput, [&painted, &id](Frame& f, Node& n, gfx::Rect r) {
      const InputSnapshot& s = WidgetsOf(f).inputs[static_cast<size_t>(f.TextOf(n).Aux)];
      painted.push_back({s.Focused, s.ShowCaret});
      id = n.ID;
      gfx::HitOptions o;
      o.Role = gfx::Role::kTextField;
      o.TextBounds = r;
      o.TextSize = 12;
      f.Canvas()->HitWithOptions(n.ID, r, s.Label, o);
    });
    owned = true;
    autoFocus = true;
    own.SetText("abcd");
    own.ReadOnly = c.readOnly;
    own.editor->SetSelection(1, c.selectTo);
    page_ = NewPage({.View = [this](Ctx& ctx) { Declare(ctx); }});
    app::Config window;
    page_->Attach(window);
    OpenWindow(std::move(window));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(painted, (std::vector<Painted>{{true, c.caret}})) << "one pass, focused";
    EXPECT_FALSE(id.IsZero());
    EXPECT_EQ(painter_->focus->Focused(), id);
    Close();
    page_.reset();
  }
}

// The layout and the hit compare the editor's revision, not the text: every
// way the text can change between passes (or late in a pass) must still
// reach the string, the rows and the accessible value.
// The field's record is filled in the frame's slot, which held whichever
// field was declared there in the pass before: nothing of that one stays.
TEST_F(FieldPageTest, AFieldInAnotherFieldsSlotKeepsNothingOfIt) {
  secure = true;
  own.SetText("owned text");
  own.Hint = "a hint";
  owned = true;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  const auto record = [&]() -> const InputSnapshot& {
    const Widgets& w = WidgetsOf(*page_->Holder().Frame);
    EXPECT_EQ(w.inputs.size(), 1u);
    return w.inputs[0];
  };
  EXPECT_TRUE(record().Secure);
  EXPECT_EQ(record().Value, "owned text");
  EXPECT_EQ(record().Hint, "a hint");

  owned = false;
  secure = false;
  Redraw();
  EXPECT_FALSE(record().Secure);
  EXPECT_EQ(record().Value, "abc");
  EXPECT_EQ(record().Hint, "");
  EXPECT_EQ(record().ID, page_->fields.back().ID);
  EXPECT_NE(record().Blink, &own.blink);

  // Its value follows an edit of the bound string.
  value = "abd";
  Redraw();
  EXPECT_EQ(record().Value, "abd");
}

TEST_F(FieldPageTest, EveryChangeOfAnAreasTextIsSeen) {
  area = true;
  Open();
  ASSERT_NE(field, nullptr);
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string want;
  };
  const Step steps[] = {
      {"typing", [&] { ASSERT_TRUE(Type("d")); }, "abcd"},
      {"the application writes", [&] { value = "wxyz"; }, "wxyz"},
      {"the application writes in place", [&] { value[1] = 'Q'; }, "wQyz"},
      {"undo", [&] { ASSERT_TRUE(field->editor->Undo()); }, "wxyz"},
      {"redo", [&] { ASSERT_TRUE(field->editor->Redo()); }, "wQyz"},
      {"paste",
       [&] {
         field->editor->SetSelection(0, 0);
         field->editor->Paste("12\n");
       },
       "12\nwQyz"},
      {"typed and undone in one pass",
       [&] {
         ASSERT_TRUE(Type("!"));
         ASSERT_TRUE(field->editor->Undo());
       },
       "12\nwQyz"},
      {"an undo of the typing", [&] { ASSERT_TRUE(field->editor->Undo()); }, "wQyz"},
  };
  for (const Step& step : steps) {
    step.change();
    Redraw();
    EXPECT_EQ(value, step.want) << step.what;
    EXPECT_EQ(field->editor->String(), step.want) << step.what;
    EXPECT_EQ(field->area->RowsText(), step.want) << step.what;
    const platform::AccessibilityNode* node = A11y(field->ID);
    ASSERT_NE(node, nullptr) << step.what;
    EXPECT_EQ(node->Value, step.want) << step.what;
  }
}

TEST_F(FieldPageTest, AnAreaReboundToAnotherStringShowsIt) {
  area = true;
  Open();
  rebound = true;
  Redraw();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->area->RowsText(), "another text");
  other = "changed by the application";
  Redraw();
  EXPECT_EQ(field->area->RowsText(), other);
  ASSERT_NE(A11y(field->ID), nullptr);
  EXPECT_EQ(A11y(field->ID)->Value, other);
  rebound = false;
  Redraw();
  EXPECT_EQ(field->area->RowsText(), "abc") << "the first string again, as it was";
}

// An application that sets its own field's text after declaring it, in the
// same pass: the painter reads the editor, so the pass paints the new text.
TEST_F(FieldPageTest, AnOwnedAreaSetLateInThePassPaintsTheNewText) {
  area = true;
  owned = true;
  own.SetText("first");
  Open();
  late = [&] {
    own.SetText("set after the declaration");
    late = nullptr;
  };
  Redraw();
  EXPECT_EQ(own.area->RowsText(), "set after the declaration");
  own.editor->SetSelection(0, 0);
  own.editor->Insert(">");
  Redraw();
  EXPECT_EQ(own.area->RowsText(), ">set after the declaration");
  ASSERT_NE(A11y(own.ID), nullptr);
  EXPECT_EQ(A11y(own.ID)->Value, ">set after the declaration");
}

TEST_F(FieldPageTest, CounterAndLimit) {
  struct Case {
    bool multi;
    int64_t limit;
    std::string counter;
    std::string kept;  // what typing "d" leaves
  } cases[] = {
      {false, 0, "3", "abcd"},  {false, 10, "3/10", "abcd"}, {false, -5, "3", "abcd"},
      {false, 3, "3/3", "abc"}, {true, 10, "3/10", "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    area = c.multi;
    value = "abc";
    options = {{.MaxRunes = c.limit, .ShowCounter = true}};
    Open();
    EXPECT_EQ(counter, c.counter);
    ASSERT_TRUE(Type("d"));
    Redraw();
    EXPECT_EQ(value, c.kept);
    Close();
    page_.reset();
  }
}

TEST_F(FieldPageTest, SecureTravelsToTheWindowAndKeepsTheSecretOut) {
  secure = true;
  Open();
  ASSERT_NE(window_->TextInput(), nullptr);
  EXPECT_TRUE(window_->TextInput()->Secure);
  ASSERT_TRUE(Type("d"));
  Redraw();
  EXPECT_EQ(value, "abcd");
  const gfx::ID id = field->ID;
  const platform::AccessibilityNode* node = A11y(id);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->Secure);
  EXPECT_TRUE(node->Value.empty());

  // The application replaces the secret: no undo brings the old one back.
  value = "new";
  Redraw();
  EXPECT_EQ(field->editor->String(), "new");
  EXPECT_FALSE(field->editor->CanUndo());

  // Not declared: the page forgets it, and the text-input record the window
  // may still hold keeps neither the editor nor a copy of the secret.
  value = "horse-battery-staple";
  Redraw();
  const std::shared_ptr<window::TextInput> input = field->input;
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(input->State.Value, value);
  declared = false;
  Redraw();
  EXPECT_TRUE(page_->texts.empty());
  EXPECT_TRUE(input->State.Value.empty());
  if (input->Editor != nullptr) {
    EXPECT_TRUE(input->Editor->String().empty());
  }
}

// Control+C and Control+X as the backend takes them: the chord's clipboard
// action on the text-input record the window holds, written through the
// driver's clipboard. A secret field's record writes nothing; a plain one
// shows that the same keys do reach the clipboard.
TEST_F(FieldPageTest, ClipboardKeysOfASecretLeaveTheClipboardAlone) {
  app::DriverInstallation installed = app::InstallDriver(driver_);
  for (const bool secret : {false, true}) {
    SCOPED_TRACE(secret ? "secret" : "plain");
    secure = secret;
    value = "hunter2";
    Open();
    field->editor->SetSelection(0, field->editor->RuneCount());
    Redraw();
    const std::shared_ptr<const platform::TextInput> input = window_->TextInput();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->Secure, secret);
    if (secret) {
      // The window's record asks the field; a secret one has no copy text.
      if (input->CopyText) {
        EXPECT_EQ(input->CopyText(), "");
      }
      ASSERT_TRUE(input->CanCut);
      EXPECT_FALSE(input->CanCut());
    }
    for (const char* key : {"c", "x"}) {
      SCOPED_TRACE(key);
      const uint64_t before = driver_.Clipboard().generation;
      platform::KeyEvent chord;
      chord.Text = key;
      chord.Modifiers = gfx::Modifiers::kControl;
      const std::optional<platform::ClipboardAction> action = platform::TextClipboardAction(chord);
      ASSERT_TRUE(action.has_value());
      auto made = platform::TextClipboardEvent(
          input->Secure, *action, [] { return app::ClipboardText(); },
          [](const std::string& t) { return app::SetClipboardText(t); },
          input->ClipboardState(*action));
      ASSERT_TRUE(made) << made.error().Message();
      if (made->second) {
        ASSERT_TRUE(painter_->onTextEvent(made->first));
      }
      Redraw();
      EXPECT_EQ(driver_.Clipboard().generation, secret ? before : before + 1);
      if (!secret) {
        EXPECT_EQ(driver_.Clipboard().text, "hunter2");
      }
    }
    EXPECT_EQ(value, secret ? "hunter2" : "") << "a cut of the secret takes nothing out";
    Close();
    page_.reset();
  }
}

TEST(FieldWipe, LeavesNoCopyOfTheText) {
  Field field;
  field.SetText("horse-battery-staple");
  field.scroll.offset = 40;
  field.Wipe();
  bool held = false;
  field.editor->ForEachTextBufferForTest([&](const void* p, size_t n) {
    held = held ||
           std::string_view(static_cast<const char*>(p), n).find("horse") != std::string_view::npos;
  });
  EXPECT_FALSE(held);
  EXPECT_EQ(field.seen, 0u);
  EXPECT_EQ(field.scroll.offset, 0);
  EXPECT_FALSE(field.editor->CanUndo());
}

// The frame keeps its snapshot slots from pass to pass: a secret field's
// slot must not keep the text once the pass that declared it is over,
// neither past the end of a shorter list nor under a shorter text that
// reuses it.
TEST(FieldSnapshots, NoSlotKeepsAnEarlierSecret) {
  struct Case {
    const char* name;
    bool keepFirst;  // the second pass declares the first secret field again
    int plain;       // plain fields the second pass declares after it
    const char* gone;
  } cases[] = {
      {"the field goes", false, 0, "battery"},
      {"a shorter text takes the slot", false, 1, "battery"},
      {"the list shrinks", true, 0, "correct-stapler"},
  };
  InstallHitPainter(Kind::kInput);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first = "horse-battery-staple", second = "correct-stapler", plain = "abc";
    int pass = 0;
    auto page = NewPage({.View = [&](Ctx& ctx) {
      if (pass == 0 || c.keepFirst) TextField(ctx, &first, "Secret", "").Secure();
      if (pass == 0) TextField(ctx, &second, "Other", "").Secure();
      for (int i = 0; pass > 0 && i < c.plain; ++i) TextField(ctx, &plain, "Plain", "");
    }});
    gfx::Canvas canvas;
    page->Paint(canvas, {400, 300});
    ++pass;
    page->Paint(canvas, {400, 300});
    const Widgets& w = WidgetsOf(*page->Holder().Frame);
    // Both slots of the first pass, in use or not, and the whole of each
    // string's storage.
    for (size_t i = 0; i < 2; ++i) {
      const std::string& v = w.inputs[i].Value;
      EXPECT_EQ(std::string_view(v.data(), v.capacity()).find(c.gone), std::string_view::npos)
          << "slot " << i;
    }
  }
  ResetControlSlots();
}

TEST_F(FieldPageTest, APainterThatDropsSecureGetsNoTextInput) {
  secure = true;
  dropSecure = true;
  Open();
  EXPECT_EQ(window_->TextInput(), nullptr);
  EXPECT_TRUE(page_->refusedSecret);
  EXPECT_EQ(value, "abc");
}

TEST_F(FieldPageTest, TextAreaMovesTheCaretByRowsAndPages) {
  area = true;
  value.clear();
  for (int i = 0; i < 30; ++i) value += "row\n";
  Open();
  ASSERT_NE(field, nullptr);
  field->editor->SetSelection(0, 0);
  // A view of 10 rows.
  ctxHeight = 200;
  Redraw();
  const auto press = [&](gfx::Key key, gfx::Modifiers m = gfx::Modifiers::kNone) {
    gfx::KeyEvent e;
    e.Key = key;
    e.Modifiers = m;
    e.Target = field->ID;
    return page_->RouteKey(e);
  };
  auto [result, taken] = press(gfx::Key::kPageDown);
  EXPECT_TRUE(taken);
  EXPECT_TRUE(result.Repaint);
  EXPECT_EQ(field->editor->Caret(), 4 * 9);
  press(gfx::Key::kDown, gfx::Modifiers::kShift);
  EXPECT_EQ(field->editor->Caret(), 4 * 10);
  EXPECT_EQ(field->editor->Anchor(), 4 * 9) << "Shift extends the selection";
  press(gfx::Key::kEnd, gfx::Modifiers::kControl);
  EXPECT_EQ(field->editor->Caret(), static_cast<int64_t>(value.size()));
  EXPECT_FALSE(press(gfx::Key::kLeft).second) << "other keys are the text input's";
}

// The wheel over a multi-line field scrolls its rows before the page's wheel
// routes are asked; beside the rows, or with nothing left to scroll that way,
// the wheel goes on to them.
TEST_F(FieldPageTest, TheWheelScrollsTheTextAreaUnderIt) {
  area = true;
  value.clear();
  for (int i = 0; i < 30; ++i) value += "row\n";
  ctxHeight = 200;
  Open();
  ASSERT_NE(field, nullptr);
  ASSERT_NE(field->area, nullptr);
  field->editor->SetSelection(0, 0);
  Redraw();
  ASSERT_EQ(field->area->Scroll, 0);
  int routed = 0;
  page_->wheelRoute = [&](Page&, const gfx::ScrollEvent&) {
    ++routed;
    return std::pair{gfx::EventResult{}, false};
  };
  const gfx::Rect content = field->area->Content;
  const gfx::ScrollEvent inside{.X = content.X + 5, .Y = content.Y + 5, .DeltaY = 40};
  gfx::EventResult r = page_->RouteWheel(inside);
  EXPECT_TRUE(r.Handled);
  EXPECT_TRUE(r.Repaint);
  EXPECT_EQ(field->area->Scroll, 40);
  EXPECT_EQ(routed, 0) << "the field took the wheel";

  gfx::ScrollEvent beside = inside;
  beside.Y = content.Y + content.Height + 5;
  page_->RouteWheel(beside);
  EXPECT_EQ(routed, 1);
  EXPECT_EQ(field->area->Scroll, 40);

  field->area->Scroll = 0;
  gfx::ScrollEvent up = inside;
  up.DeltaY = -40;
  r = page_->RouteWheel(up);
  EXPECT_EQ(routed, 2) << "at the top an upward wheel goes on";
  EXPECT_EQ(field->area->Scroll, 0);
}

// The edit menu of the field, with menu hooks that lay rows out 20 high
// under a 4-pixel inset and record their hits, and a clipboard the test
// holds.
class EditMenuTest : public FieldPageTest {
 protected:
  static constexpr float kRow = 20;
  EditMenuTest() {
    MenuSizeHook = [](MenuItems* m) {
      return gfx::Size{120, 8 + kRow * static_cast<float>(m->Items.size())};
    };
    MenuRowExtentHook = [](MenuItems*, int64_t) { return kRow; };
    PaintMenuHook = [this](MenuItems* m, gfx::Canvas& c, const gfx::Theme&, uint16_t, gfx::Rect r) {
      menu = m;
      panel = r;
      c.HitWithOptions(m->scope.At(1), {0, 0, 400, 300}, "dismiss", {});
      MenuScroll& s = m->Scroll;
      s.ClearItems();
      for (size_t i = 0; i < m->Items.size(); ++i) {
        const MenuRow& row = m->Items[i];
        const gfx::ID id = row.Kind == MenuRowKind::kItem ? m->RowID(i) : gfx::ID{};
        const float top = kRow * static_cast<float>(i);
        s.AddItem(id, {}, top, kRow, row.disabled);
        if (!id.IsZero()) c.HitWithOptions(id, {r.X, r.Y + 4 + top, r.Width, kRow}, row.Label, {});
      }
      s.View = std::max(r.Height - 8, 0.0f);
      s.Measured = true;
    };
    ClipboardTextHook = [this]() -> support::Result<std::string> { return clipboard; };
    SetClipboardTextHook = [this](std::string_view t) -> support::Status {
      if (failWrite) return support::Err(support::New("clipboard busy"));
      clipboard = t;
      return support::Ok();
    };
  }

  // A secondary click on the field, then a repaint.
  void SecondaryClick() {
    menu = nullptr;
    const gfx::Rect t = page_->Holder().Frame->At(box.GetI()).Rect;
    const gfx::Point p{t.X + 5, t.Y + 5};
    SendPointer(*window_, gfx::PointerEventKind::kMove, p);
    SendPointer(*window_, gfx::PointerEventKind::kDown, p, gfx::PointerButton::kSecondary);
    SendPointer(*window_, gfx::PointerEventKind::kUp, p, gfx::PointerButton::kSecondary);
    Redraw();
  }
  void OpenMenu() {
    SecondaryClick();
    ASSERT_NE(menu, nullptr);
  }
  // The item rows: label and whether enabled.
  std::vector<std::pair<std::string, bool>> Rows() const {
    std::vector<std::pair<std::string, bool>> out;
    for (const MenuRow& r : menu->Items)
      if (r.Kind == MenuRowKind::kItem) out.emplace_back(r.Label, !r.disabled);
    return out;
  }
  void Choose(std::string_view label) {
    for (size_t i = 0; i < menu->Items.size(); ++i) {
      if (menu->Items[i].Label != label) continue;
      const gfx::Point p{panel.X + 10, panel.Y + 4 + kRow * static_cast<float>(i) + kRow / 2};
      SendPointer(*window_, gfx::PointerEventKind::kMove, p);
      SendPointer(*window_, gfx::PointerEventKind::kDown, p);
      SendPointer(*window_, gfx::PointerEventKind::kUp, p);
      Redraw();
      return;
    }
    ADD_FAILURE() << "no row " << label;
  }
  text::Editor& Editor() { return *(owned ? own.editor : field->editor); }

  MenuItems* menu = nullptr;
  gfx::Rect panel;
  std::string clipboard;
  bool failWrite = false;
};

using MenuRows = std::vector<std::pair<std::string, bool>>;

TEST_F(EditMenuTest, RowsFollowTheFieldAndItsSelection) {
  struct Case {
    const char* name;
    bool secure, readOnly, select;
    MenuRows rows;
  } cases[] = {
      {"plain, no selection",
       false,
       false,
       false,
       {{"Cut", false}, {"Copy", false}, {"Paste", true}, {"Select All", true}}},
      {"plain, selection",
       false,
       false,
       true,
       {{"Cut", true}, {"Copy", true}, {"Paste", true}, {"Select All", true}}},
      {"secure", true, false, true, {{"Paste", true}, {"Select All", true}}},
      {"read-only",
       false,
       true,
       true,
       {{"Cut", false}, {"Copy", true}, {"Paste", false}, {"Select All", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owned = true;
    own.ReadOnly = c.readOnly;
    own.SetText("abc");
    secure = c.secure;
    Open();
    if (c.select) Editor().SetSelection(0, 2);
    OpenMenu();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Rows(), c.rows);
    Close();
    page_.reset();
  }
}

TEST_F(EditMenuTest, CutKeepsTheTextWhenTheClipboardFails) {
  Open();
  Editor().SetSelection(0, 2);
  failWrite = true;
  OpenMenu();
  ASSERT_FALSE(HasFatalFailure());
  Choose("Cut");
  EXPECT_EQ(Editor().String(), "abc");
  failWrite = false;
  Editor().SetSelection(0, 2);
  OpenMenu();
  ASSERT_FALSE(HasFatalFailure());
  Choose("Cut");
  EXPECT_EQ(Editor().String(), "c");
  EXPECT_EQ(clipboard, "ab");
  EXPECT_EQ(value, "c");
}

TEST_F(EditMenuTest, PasteFoldsLinesOnlyInASingleLineField) {
  for (const bool multi : {false, true}) {
    SCOPED_TRACE(multi);
    area = multi;
    value = "";
    clipboard = "one\ntwo";
    Open();
    OpenMenu();
    if (HasFatalFailure()) return;
    Choose("Paste");
    EXPECT_EQ(Editor().String(), multi ? "one\ntwo" : "one two");
    Close();
    page_.reset();
  }
}

TEST_F(EditMenuTest, LabelsComeFromThePageWithDefaultsForTheEmptyOnes) {
  labels = gfx::TextMenuLabels{.Copy = "Kopieren"};
  Open();
  Editor().SetSelection(0, 2);
  OpenMenu();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Rows(),
            (MenuRows{{"Cut", true}, {"Kopieren", true}, {"Paste", true}, {"Select All", true}}));
  Choose("Kopieren");
  EXPECT_EQ(clipboard, "ab");
}

// Only a menu that can show is declared: the focused field's (Shift+F10
// opens it), an open one and the one under this pass's secondary press.
TEST_F(EditMenuTest, OnlyTheFieldsWhoseMenuCanShowDeclareOne) {
  twoFields = true;
  Open();
  ASSERT_FALSE(HasFatalFailure());
  const gfx::ID secondID = page_->fields.front().ID;
  ASSERT_EQ(canvas_->Focused(), secondID) << "the first field takes the autofocus";
  const auto declaredMenus = [&] {
    std::vector<gfx::ID> ids;
    for (const auto& c : page_->contexts) ids.push_back(c.ID);
    return ids;
  };
  EXPECT_EQ(declaredMenus(), std::vector<gfx::ID>{secondID});

  // A secondary press on the other field opens its menu, which stays
  // declared while it shows and runs its items.
  OpenMenu();
  ASSERT_FALSE(HasFatalFailure());
  const auto has = [&](gfx::ID id) { return std::ranges::count(declaredMenus(), id) == 1; };
  EXPECT_TRUE(has(field->ID));
  Redraw();
  EXPECT_TRUE(has(field->ID));
  Choose("Select All");
  EXPECT_EQ(Editor().Selection(), (std::pair<int64_t, int64_t>{0, 3}));
  Redraw();
  EXPECT_EQ(declaredMenus(), std::vector<gfx::ID>{field->ID})
      << "the field chosen in has the focus";

  // Shift+F10 opens the focused field's menu.
  menu = nullptr;
  platform::KeyEvent f10;
  f10.Key = gfx::Key::kF10;
  f10.Modifiers = gfx::Modifiers::kShift;
  ASSERT_TRUE(window_->CallKey(f10));
  Redraw();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Rows(),
            (MenuRows{{"Cut", true}, {"Copy", true}, {"Paste", true}, {"Select All", true}}));
}

TEST_F(EditMenuTest, NoEditMenuLeavesTheFieldWithoutOne) {
  for (const bool multi : {false, true}) {
    SCOPED_TRACE(multi);
    area = multi;
    options = {{.NoEditMenu = true}};
    Open();
    EXPECT_TRUE(page_->editMenus.empty());
    SecondaryClick();
    EXPECT_EQ(menu, nullptr);
    Close();
    page_.reset();
  }
}

// ---- Tooltips ----

TEST(Tooltip, TheFirstIdentityWithASideDecides) {
  const gfx::ID id = gfx::Scope{7}.At(1), other = gfx::Scope{7}.At(2);
  uint8_t side = 9, unset = 9, plain = 9;
  auto page = NewPage({.View = [&](Ctx& ctx) {
    Column(ctx).Size(10, 10).Hit(id, "").Tooltip("first");
    Column(ctx).Size(10, 10).Hit(id, "").Tooltip("second").TooltipSide(3);
    Column(ctx).Size(10, 10).Hit(id, "").TooltipSide(1);
    Column(ctx).Size(10, 10).Hit(other, "").Tooltip("plain");
    side = ctx.f->TooltipSideOf(id);
    plain = ctx.f->TooltipSideOf(other);
    unset = ctx.f->TooltipSideOf(gfx::Scope{7}.At(3));
  }});
  gfx::Canvas canvas;
  page->Paint(canvas, {100, 100});
  EXPECT_EQ(side, 3);
  EXPECT_EQ(plain, 2);
  EXPECT_EQ(unset, 2);
}

// A tooltip is the accessible hint of its element's own region, on a pass
// and on the hover-only replay of a kept one, and only of that region.
TEST(Tooltip, IsTheHintOfItsElementsRegionAlsoWhenReplayed) {
  InstallQuietControls({Kind::kButton});
  const gfx::ID spot = gfx::Scope{7}.At(1);
  gfx::ID go, plain;
  int passes = 0;
  auto page = NewPage({.View = [&](Ctx& ctx) {
    ++passes;
    Column(ctx).Size(10, 10).Hit(spot, "Spot").Tooltip("A longer tip than a short string holds");
    go = ctx.f->At(Button(ctx, "Go").Tooltip("Go now").GetI()).ID;
    plain = ctx.f->At(Button(ctx, "Plain").GetI()).ID;
  }});
  const auto hintOf = [](const gfx::Canvas& canvas, gfx::ID id) -> std::string {
    for (const gfx::Hit& h : canvas.Hits()) {
      if (h.ID == id && !h.IsLabel) return h.Hint;
    }
    return "(no region)";
  };
  gfx::Canvas canvas;
  page->Paint(canvas, {200, 200});
  const uint64_t reused = page->Kept().reused;
  for (const bool replayed : {false, true}) {
    SCOPED_TRACE(replayed ? "replayed" : "declared");
    EXPECT_EQ(hintOf(canvas, spot), "A longer tip than a short string holds");
    EXPECT_EQ(hintOf(canvas, go), "Go now");
    EXPECT_EQ(hintOf(canvas, plain), "");
    if (replayed) break;
    canvas.Reset();
    canvas.SetHoverOnly(true);
    page->Paint(canvas, {200, 200});
    ASSERT_EQ(page->Kept().reused, reused + 1);
    EXPECT_EQ(passes, 1);
  }
}

void TooltipWithoutIdentity() {
  auto page = NewPage({.View = [&](Ctx& ctx) { Column(ctx).Tooltip("tip"); }});
  gfx::Canvas canvas;
  page->Paint(canvas, {100, 100});
}

TEST(Tooltip, NeedsAnIdentity) {
  EXPECT_DEATH(
      TooltipWithoutIdentity(),
      "ui: Tooltip needs an element with an identity: a control, or a container given Hit");
}

void DeclareTwoIDs() {
  const Option two[] = {WithID(gfx::Scope{3}.At(1)), WithID(gfx::Scope{3}.At(2))};
  auto page = NewPage({.View = [&](Ctx& ctx) {
    std::string s;
    TextField(ctx, &s, "", "", two);
  }});
  gfx::Canvas canvas;
  page->Paint(canvas, {100, 100});
}

TEST(FieldDeclarers, TwoIDsStop) {
  EXPECT_DEATH(DeclareTwoIDs(), "ui: TextField takes one WithID");
}

}  // namespace
}  // namespace nodra::base
