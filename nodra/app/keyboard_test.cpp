// Keyboard dispatch through the headless backend: modifier taps, held keys
// of terminal fields, Escape, Tab and the focus ring, shortcuts, menu chords,
// focus loss and activation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "nodra/app/app.h"
#include "nodra/app/driver.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/painter_internal.h"
#include "nodra/app/window_testutil.h"
#include "nodra/internal/interaction/interaction.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/timer.h"

namespace nodra::app {
namespace {

using gfx::ID;
using gfx::Key;
using gfx::Modifiers;

// Drives a headless window through its platform handlers and checks what comes out: the events the
// callbacks recorded, the page's click log and paint count, and the painter's focus, held-key and
// pointer state. A test fills in the page and config, calls Open, then sends events; `answer_` is
// read at each key event, so it may change after Open. The page logs clicks while painting, so a
// click shows up in the log only once a repaint has run. Terminal and composition state is written
// straight into the painter, which holds because the fixture replaces the text-input hook that
// would overwrite it.
ID KeyTarget(int i) { return gfx::Scope{9}.At(i); }

// Two focusable buttons and, optionally, an escape target; click counts.
struct KeyPage {
  // Must be filled in before Open if the opening frame is to register them; the paint callback
  // reads the list anew at each pass.
  std::vector<ID> regions = {KeyTarget(1), KeyTarget(2)};
  // Zero means the page has no escape target, and Paint then skips that region altogether.
  ID escape;
  // One entry per click seen by a paint pass, in paint order; tests clear it to drop the clicks of
  // their own setup.
  std::vector<ID> clicked;
  int paints = 0;
  void Paint(gfx::Canvas& c) {
    ++paints;
    for (size_t i = 0; i < regions.size(); ++i) {
      if (c.Clicked(regions[i])) clicked.push_back(regions[i]);
      // Region 0 spans x 10 to 60 and region 1 spans x 70 to 120, both y 10 to 40, so Click(20,
      // 20) lands on the first and Click(80, 20) on the second.
      c.HitWithOptions(regions[i], {10 + 60 * float(i), 10, 50, 30}, "button", {});
    }
    if (!escape.IsZero()) {
      if (c.Clicked(escape)) clicked.push_back(escape);
      c.SetEscapeTarget(escape);
      c.HitWithOptions(escape, {300, 10, 50, 30}, "close", {});
    }
  }
  int Clicks(ID id) const { return int(std::count(clicked.begin(), clicked.end(), id)); }
};

// Every key event onKey saw, answered by `answer` (an empty result without).
class KeyboardTest : public HeadlessWindowTest {
 protected:
  // These tests set the window's native text input by hand (FocusTerminal),
  // so the text-field synchronisation, which would replace it at every
  // publication, stands aside; a test may put in a stand-in of its own. The
  // installed one comes back afterwards, for the tests that run later.
  KeyboardTest() {
    // The hooks are one object shared by the whole process, so this replacement affects every
    // painter until the destructor puts the installed hook back.
    thePainterHooks().syncTextInput = [](Painter&) {
      return std::pair<bool, std::shared_ptr<const platform::TextInput>>{false, nullptr};
    };
  }
  ~KeyboardTest() override { thePainterHooks().syncTextInput = installedSync_; }

  // Opens the window over `page_`. A test's own OnKey is kept, but then `keys_` stays empty and
  // `answer_` is not consulted.
  void Open(Config c = {}) {
    // The callback holds its own reference to the page, so the page lives as long as the window
    // may paint it.
    c.Paint = [page = page_](gfx::Canvas& canvas, gfx::Size) { page->Paint(canvas); };
    if (!c.OnKey) {
      c.OnKey = [this](const gfx::KeyEvent& e) {
        keys_.push_back(e);
        // Looked up per event rather than captured, which lets a test set or swap the answer while
        // the window is open.
        return answer_ ? answer_(e) : gfx::EventResult{};
      };
    }
    OpenWindow(std::move(c));
  }

  // A code of 0 stands for a key without a scan code, which the tap test uses as a case of its
  // own.
  static platform::KeyEvent Press(Key k, uint32_t code = 0, Modifiers m = Modifiers::kNone,
                                  std::string text = "") {
    platform::KeyEvent e;
    e.Key = k;
    e.Code = code;
    e.Modifiers = m;
    e.Text = std::move(text);
    return e;
  }
  // Carries no text, so any text seen on a release in `keys_` was remembered from the press.
  static platform::KeyEvent Release(Key k, uint32_t code, Modifiers m = Modifiers::kNone) {
    platform::KeyEvent e = Press(k, code, m);
    e.Release = true;
    return e;
  }
  // Sends a key as the backend does; the frame it answered.
  platform::Frame Send(const platform::KeyEvent& e) {
    auto f = Handlers().OnKey(e);
    // Non-fatal: after a failed dispatch the test goes on with an empty frame, so later
    // expectations may fail as a consequence.
    EXPECT_TRUE(f.has_value());
    return f ? std::move(*f) : platform::Frame{};
  }
  // Sends the full move, down and up sequence at one point. A failed assertion here leaves only
  // this helper, not the calling test.
  void Click(float x, float y) {
    for (auto kind :
         {gfx::PointerEventKind::kMove, gfx::PointerEventKind::kDown, gfx::PointerEventKind::kUp}) {
      platform::PointerEvent e;
      e.Kind = kind;
      e.X = x;
      e.Y = y;
      e.Button = kind == gfx::PointerEventKind::kMove ? gfx::PointerButton::kNone
                                                      : gfx::PointerButton::kPrimary;
      e.ClickCount = 1;
      ASSERT_TRUE(Handlers().OnPointer(e).has_value());
    }
  }
  // Makes the focused field a terminal that wants key releases (what the
  // text-input synchronisation reports for one).
  void FocusTerminal() {
    // Both fields are needed to describe an active native input; call this after Open, since
    // `painter_` must exist.
    painter_->textEnabled = true;
    auto native = std::make_shared<platform::TextInput>();
    native->Terminal = true;
    native->KeyReleases = true;
    painter_->nativeText = native;
  }
  // Copies the release events in the order onKey saw them, which the last-pressed-first checks
  // depend on.
  std::vector<gfx::KeyEvent> Releases() const {
    std::vector<gfx::KeyEvent> out;
    for (const gfx::KeyEvent& k : keys_) {
      if (k.Release) out.push_back(k);
    }
    return out;
  }

  std::shared_ptr<KeyPage> page_ = std::make_shared<KeyPage>();
  std::vector<gfx::KeyEvent> keys_;
  std::function<gfx::EventResult(const gfx::KeyEvent&)> answer_;
  // A default member initialiser runs before the constructor's body, so this saves the installed
  // hook before the body replaces it. It is still alive in the destructor's body, which reads it.
  const decltype(painterHooks::syncTextInput) installedSync_ = thePainterHooks().syncTextInput;
};

TEST_F(KeyboardTest, ModifierTaps) {
  struct Step {
    Key key;
    uint32_t code;
    Modifiers modifiers;
    bool release;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int taps;
  };
  // A tap needs a press and release of the same modifier with no other modifier down, no key in
  // between and a nonzero scan code. Each zero-tap case breaks exactly one of these conditions.
  const Case cases[] = {
      {"lone shift",
       {{Key::kLeftShift, 42, Modifiers::kShift, false},
        {Key::kLeftShift, 42, Modifiers::kNone, true}},
       1},
      {"shift with control down",
       {{Key::kLeftShift, 42, Modifiers::kShift | Modifiers::kControl, false},
        {Key::kLeftShift, 42, Modifiers::kControl, true}},
       0},
      {"shift then a letter",
       {{Key::kLeftShift, 42, Modifiers::kShift, false},
        {Key::kNone, 30, Modifiers::kShift, false},
        {Key::kLeftShift, 42, Modifiers::kNone, true}},
       0},
      {"shift without a scan code",
       {{Key::kLeftShift, 0, Modifiers::kShift, false},
        {Key::kLeftShift, 0, Modifiers::kNone, true}},
       0},
      {"right control",
       {{Key::kRightControl, 29, Modifiers::kControl, false},
        {Key::kRightControl, 29, Modifiers::kNone, true}},
       1},
  };
  std::vector<gfx::ModifierTapEvent> taps;
  Config c;
  c.OnModifierTap = [&](const gfx::ModifierTapEvent& e) {
    taps.push_back(e);
    gfx::EventResult r;
    // Asks for a repaint on a tap, so the unchanged paint count checked after a modifier press
    // shows that the press itself triggered nothing.
    r.Repaint = true;
    return r;
  };
  Open(c);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    taps.clear();
    for (const Step& s : k.steps) {
      platform::KeyEvent e =
          s.release ? Release(s.key, s.code, s.modifiers) : Press(s.key, s.code, s.modifiers);
      const int paints = page_->paints;
      Send(e);
      // A lone modifier press reaches nobody and repaints nothing.
      if (!s.release && gfx::IsModifier(s.key)) {
        EXPECT_EQ(page_->paints, paints);
      }
    }
    ASSERT_EQ(int(taps.size()), k.taps);
    if (k.taps) {
      EXPECT_EQ(taps[0].Key, k.steps[0].key);
    }
  }
  // Modifier presses reach onKey only for a terminal that wants releases.
  EXPECT_TRUE(std::none_of(keys_.begin(), keys_.end(),
                           [](const gfx::KeyEvent& e) { return gfx::IsModifier(e.Key); }));
}

TEST_F(KeyboardTest, HeldKeyIsReleasedOnceWithItsTargetBeforeTheNextFrame) {
  Open();
  Click(20, 20);  // focus the first button
  ASSERT_EQ(painter_->focus->Focused(), KeyTarget(1));
  FocusTerminal();
  // The text-input synchronisation notes the focused field at every
  // publication: a field other than the keys' target makes them due.
  thePainterHooks().syncTextInput = [](Painter& p) {
    // During the Tab's repaint this passes KeyTarget(2) while the held keys belong to
    // KeyTarget(1); that mismatch is what makes their releases due.
    p.keys->NoteTarget(p.focus->Focused(), true);
    return std::pair<bool, std::shared_ptr<const platform::TextInput>>{false, nullptr};
  };
  Send(Press(Key::kNone, 30, Modifiers::kNone, "a"));
  Send(Press(Key::kNone, 30, Modifiers::kNone, "a"));  // auto-repeat without the flag
  ASSERT_EQ(keys_.size(), 2u);
  EXPECT_FALSE(keys_[0].Repeat);
  EXPECT_TRUE(keys_[1].Repeat);  // the tracker already held the code
  // Two presses with code 30 take one slot, since held keys are told apart by scan code.
  EXPECT_EQ(painter_->keys->Len(), 1);

  // Tab (held too, for the same field) moves focus; the repaint that shows
  // it releases both keys, the last pressed first, for the field they were
  // pressed in.
  Send(Press(Key::kTab, 15));
  // The Tab press was recorded for the first button before focus moved, so by the time Send
  // returns both it and the letter have been released.
  EXPECT_EQ(painter_->focus->Focused(), KeyTarget(2));
  auto releases = Releases();
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(releases[0].Key, Key::kTab);
  EXPECT_EQ(releases[1].Text, "a");
  for (const gfx::KeyEvent& r : releases) {
    EXPECT_EQ(r.Target, KeyTarget(1));
    EXPECT_EQ(r.Modifiers, Modifiers::kNone);
  }
  EXPECT_EQ(painter_->keys->Len(), 0);

  // The real releases come later and find nothing held.
  Send(Release(Key::kNone, 30));
  Send(Release(Key::kTab, 15));
  EXPECT_EQ(Releases().size(), 2u);
}

TEST_F(KeyboardTest, ReleaseTakesTheEventsWin32RecordWhenThePressHadNone) {
  Open();
  FocusTerminal();
  answer_ = [](const gfx::KeyEvent&) {
    gfx::EventResult r;
    r.Repaint = true;
    return r;
  };
  struct Case {
    const char* name;
    gfx::Win32Key press, release, want;
  };
  // The press's record wins whole when there is one: the third value stays 97 although the release
  // carries 0. With an empty press record, the release's {66, 48, 98, 0, 1} is passed on
  // unchanged.
  const Case cases[] = {
      {"press record", {65, 30, 97, 0, 1}, {65, 30, 0, 0, 1}, {65, 30, 97, 0, 1}},
      {"release record", {}, {66, 48, 98, 0, 1}, {66, 48, 98, 0, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    keys_.clear();
    platform::KeyEvent p = Press(Key::kNone, 30, Modifiers::kNone, "a");
    p.Win32 = k.press;
    Send(p);
    // Shift is down at the release but was not at the press, which tells apart the modifiers of
    // the two events in the check below.
    platform::KeyEvent r = Release(Key::kNone, 30, Modifiers::kShift);
    r.Win32 = k.release;
    const int paints = page_->paints;
    Send(r);
    // The answer to a release counts like that to a press: its Repaint flag paints the page within
    // the same dispatch.
    EXPECT_GT(page_->paints, paints);
    ASSERT_EQ(Releases().size(), 1u);
    EXPECT_EQ(Releases()[0].Win32, k.want);
    EXPECT_EQ(Releases()[0].Modifiers, Modifiers::kShift);  // the release's own
  }
}

TEST_F(KeyboardTest, ThirtyThirdHeldKeyIsPassedOnButNotTracked) {
  Open();
  FocusTerminal();
  // The text is the same throughout, so only the scan code separates the keys. Codes 1 to 32 fill
  // the tracker and 33 finds it full, yet all 33 presses reach onKey.
  for (uint32_t code = 1; code <= 33; ++code) Send(Press(Key::kNone, code, Modifiers::kNone, "x"));
  EXPECT_EQ(keys_.size(), 33u);
  EXPECT_EQ(painter_->keys->Len(), 32);
  Send(Release(Key::kNone, 33));  // never held: no release reaches onKey
  EXPECT_TRUE(Releases().empty());
  Send(Release(Key::kNone, 1));
  EXPECT_EQ(Releases().size(), 1u);
  // Releasing code 1 frees its slot, taking the count from 32 to 31; the release of the untracked
  // code 33 changed nothing.
  EXPECT_EQ(painter_->keys->Len(), 31);
}

TEST_F(KeyboardTest, EscapeClicksTheEscapeTargetUnlessComposing) {
  // Set before Open so that the opening frame already registers the escape target for the first
  // Escape.
  page_->escape = KeyTarget(5);
  Open();
  struct Case {
    const char* name;
    bool composing;
    bool handled;
    int clicks;
  };
  // An Escape clicks the target only if onKey leaves it unhandled and no composition is running.
  // Each of the last two cases blocks the click by one of these alone.
  const Case cases[] = {
      {"plain", false, false, 1},
      {"composing", true, false, 0},
      {"handled by onKey", false, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    page_->clicked.clear();
    // Reset for every case, so the composition of the second does not carry over into the third.
    painter_->textEnabled = k.composing;
    painter_->nativeText = nullptr;
    if (k.composing) {
      auto native = std::make_shared<platform::TextInput>();
      native->State.Composing = true;
      painter_->nativeText = native;
    }
    answer_ = [&](const gfx::KeyEvent&) {
      gfx::EventResult r;
      r.Handled = k.handled;
      return r;
    };
    Send(Press(Key::kEscape, 1));
    EXPECT_EQ(page_->Clicks(KeyTarget(5)), k.clicks);
  }
}

TEST_F(KeyboardTest, TabTurnsTheRingOnEvenWhenFocusStays) {
  // With a single region, Tab has nowhere else to go and comes back to the same button, so the
  // repaint can only come from the ring turning on.
  page_->regions = {KeyTarget(1)};
  Open();
  Click(20, 20);
  ASSERT_EQ(painter_->focus->Focused(), KeyTarget(1));
  ASSERT_FALSE(painter_->focus->KeyboardFocus());  // a press hides the ring
  const int paints = page_->paints;
  Send(Press(Key::kTab, 15));
  EXPECT_EQ(painter_->focus->Focused(), KeyTarget(1));
  EXPECT_TRUE(painter_->focus->KeyboardFocus());
  EXPECT_GT(page_->paints, paints);
  // A handled Tab is the callback's: no navigation, no ring change.
  Click(20, 20);
  answer_ = [](const gfx::KeyEvent&) {
    gfx::EventResult r;
    r.Handled = true;
    return r;
  };
  const int before = page_->paints;
  Send(Press(Key::kTab, 15));
  EXPECT_EQ(page_->paints, before);
  EXPECT_FALSE(painter_->focus->KeyboardFocus());
}

TEST_F(KeyboardTest, EnterActivatesTheFocusedButton) {
  Open();
  Click(80, 20);
  // Drops the click made by the pointer, so the count of 1 below belongs to Enter.
  page_->clicked.clear();
  Send(Press(Key::kEnter, 28));
  EXPECT_EQ(page_->Clicks(KeyTarget(2)), 1);
  // An unhandled key that changes nothing repaints nothing.
  const int paints = page_->paints;
  Send(Press(Key::kF5, 63));
  EXPECT_EQ(page_->paints, paints);
}

TEST_F(KeyboardTest, ContinueTraversalMovesOnPastTheElement) {
  Open();
  Click(20, 20);
  answer_ = [](const gfx::KeyEvent& e) {
    gfx::EventResult r;
    r.Handled = true;  // dropped: traversal goes on as if nothing was answered
    // Both flags are set for Tab, and ContinueTraversal outweighs Handled: focus moves to the
    // second button, whereas a Tab that is merely handled leaves it in place.
    r.ContinueTraversal = e.Key == Key::kTab;
    return r;
  };
  Send(Press(Key::kTab, 15));
  EXPECT_EQ(painter_->focus->Focused(), KeyTarget(2));
}

TEST_F(KeyboardTest, Shortcuts) {
  struct Case {
    const char* name;
    std::string text;
    bool handled;
    bool repaint;
    std::string want;
  };
  // Text of one ASCII capital is lowered, "K" to "k"; longer text and non-ASCII text pass
  // unchanged. Handled and repaint vary independently, since an unhandled answer may still ask for
  // a repaint.
  const Case cases[] = {
      {"capital K", "K", true, false, "k"},
      {"lower k", "k", false, false, "k"},
      {"two capitals", "KK", true, true, "KK"},
      {"non-ASCII", "\xc3\x84", false, true, "\xc3\x84"},
  };
  std::vector<gfx::KeyEvent> got;
  // The callback is installed once by Open, so it reaches the current case through this pointer,
  // which must be set before each dispatch.
  const Case* now = nullptr;
  Config c;
  c.OnShortcut = [&](const gfx::KeyEvent& e) {
    got.push_back(e);
    gfx::EventResult r;
    r.Handled = now->handled;
    r.Repaint = now->repaint;
    return r;
  };
  Open(c);
  ASSERT_TRUE(Handlers().OnShortcut);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    now = &k;
    got.clear();
    platform::KeyEvent e = Press(Key::kNone, 37, Modifiers::kControl, k.text);
    // Filled in to show that the shortcut event drops the typed text, while the Win32 record and
    // modifiers are kept.
    e.Typed = "typed";
    e.Win32 = {75, 37, 11, 8, 1};
    const int paints = page_->paints;
    auto r = Handlers().OnShortcut(e);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->Handled, k.handled);
    EXPECT_EQ(page_->paints > paints, k.repaint);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Text, k.want);
    EXPECT_TRUE(got[0].Typed.empty());
    EXPECT_EQ(got[0].Win32, e.Win32);
    EXPECT_EQ(got[0].Modifiers, Modifiers::kControl);
  }
}

TEST_F(KeyboardTest, MenuShortcuts) {
  std::vector<gfx::KeyEvent> shortcuts;
  Config c;
  c.OnShortcut = [&](const gfx::KeyEvent& e) {
    shortcuts.push_back(e);
    gfx::EventResult r;
    r.Handled = true;
    r.Repaint = true;
    return r;
  };
  Open(c);
  answer_ = [](const gfx::KeyEvent&) {
    gfx::EventResult r;
    r.Handled = true;
    return r;
  };
  struct Case {
    const char* name;
    Modifiers modifiers;
    char32_t character;
    Key key;
    gfx::PointerButton button;
    bool handled;
    int shortcuts, keys;
    std::string text;
  };
  // A chord must name exactly one of a character or a key: a character goes to onShortcut, a named
  // key to onKey. Both at once, neither, an unknown modifier bit or a non-ASCII character is
  // refused before any callback runs.
  const Case cases[] = {
      {"character K", Modifiers::kControl, U'K', Key::kNone, gfx::PointerButton::kNone, true, 1, 0,
       "k"},
      {"named key", Modifiers::kControl, 0, Key::kF5, gfx::PointerButton::kNone, true, 0, 1, ""},
      {"key and character", Modifiers::kControl, U'k', Key::kF5, gfx::PointerButton::kNone, false,
       0, 0, ""},
      {"unknown modifier", Modifiers(16), 0, Key::kF5, gfx::PointerButton::kNone, false, 0, 0, ""},
      {"non-ASCII character", Modifiers::kControl, U'\u00e4', Key::kNone, gfx::PointerButton::kNone,
       false, 0, 0, ""},
      {"nothing", Modifiers::kControl, 0, Key::kNone, gfx::PointerButton::kNone, false, 0, 0, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    shortcuts.clear();
    keys_.clear();
    const int paints = page_->paints;
    // Returns the callback's answer instead of acting on it; applying it, including a requested
    // repaint, is left to the caller.
    auto [r, handled] = painter_->menuShortcut(k.modifiers, k.character, k.key, k.button);
    EXPECT_EQ(handled, k.handled);
    EXPECT_EQ(int(shortcuts.size()), k.shortcuts);
    EXPECT_EQ(int(keys_.size()), k.keys);
    EXPECT_EQ(page_->paints, paints);  // nothing applied or repainted
    if (!shortcuts.empty()) {
      EXPECT_EQ(shortcuts[0].Key, Key::kNone);
      EXPECT_EQ(shortcuts[0].Text, k.text);
      EXPECT_TRUE(r.Repaint);
    }
    if (!keys_.empty()) {
      EXPECT_EQ(keys_[0].Key, k.key);
    }
  }

  // The window handle runs chords through the painter.
  ResultWindow window(nullptr, painter_, nullptr);
  shortcuts.clear();
  auto [r, handled] = window.runShortcut(keymap::Chord{Modifiers::kControl, 'c'});
  EXPECT_TRUE(handled);
  ASSERT_EQ(shortcuts.size(), 1u);
  EXPECT_EQ(shortcuts[0].Text, "c");
}

TEST_F(KeyboardTest, FocusLossReleasesHeldKeysAndEndsACapturedPress) {
  std::vector<gfx::PointerEvent> pointers;
  Config c;
  c.OnPointer = [&](const gfx::PointerEvent& e) {
    pointers.push_back(e);
    return gfx::EventResult{};
  };
  Open(c);
  FocusTerminal();
  // Moves onto the first button and presses without releasing, which leaves the pointer captured
  // when focus is lost.
  for (auto kind : {gfx::PointerEventKind::kMove, gfx::PointerEventKind::kDown}) {
    platform::PointerEvent e;
    e.Kind = kind;
    e.X = e.Y = 20;
    e.Button = kind == gfx::PointerEventKind::kDown ? gfx::PointerButton::kPrimary
                                                    : gfx::PointerButton::kNone;
    ASSERT_TRUE(Handlers().OnPointer(e).has_value());
  }
  ASSERT_FALSE(painter_->pointer->Target().IsZero());
  Send(Press(Key::kNone, 30, Modifiers::kNone, "a"));
  Send(Press(Key::kNone, 31, Modifiers::kNone, "b"));
  // Forgets the move and the press, so that the single event expected later is the exit sent by
  // the focus loss.
  pointers.clear();
  const int paints = page_->paints;
  auto f = Handlers().OnFocusLost();
  ASSERT_TRUE(f.has_value());
  EXPECT_GT(page_->paints, paints);
  auto releases = Releases();
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(releases[0].Text, "b");  // the last pressed first
  EXPECT_EQ(releases[1].Text, "a");
  // Neither the press nor the focus loss supplied a Win32 record, so the release carries an empty
  // one.
  EXPECT_EQ(releases[0].Win32, gfx::Win32Key{});
  ASSERT_EQ(pointers.size(), 1u);
  EXPECT_EQ(pointers[0].Kind, gfx::PointerEventKind::kExit);
  EXPECT_TRUE(painter_->pointer->Target().IsZero());
}

TEST_F(KeyboardTest, ActivationAsksTheTimerAndNeverRepaintsAtOnce) {
  int activated = 0;
  Config c;
  c.OnActivate = [&] { ++activated; };
  Open(c);
  const int paints = page_->paints;
  Handlers().OnActivate();
  EXPECT_EQ(activated, 1);
  // Checked before waiting on the timer, because the redraw that activation asks for would raise
  // the count.
  EXPECT_EQ(page_->paints, paints);
  EXPECT_TRUE(painter_->canvas->WindowActive());
  EXPECT_TRUE(RedrawsBy(1));
  // Unlike activation, deactivation answers with a result, which must hold a value here.
  ASSERT_TRUE(Handlers().OnDeactivate().has_value());
  EXPECT_FALSE(painter_->canvas->WindowActive());
}

}  // namespace
}  // namespace nodra::app
