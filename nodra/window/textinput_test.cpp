#include "nodra/window/textinput.h"
#include "nodra/internal/platform/textinput.h"
#include "nodra/text/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace nodra::window {
namespace {

TEST(TextStateOf, SelectionDirectionAndComposition) {
  struct tc {
    const char* name;
    int64_t anchor, caret;
    TextRange want;
    bool reversed;
  };
  const tc cases[] = {
      {"forward", 1, 3, {1, 3}, false},
      {"reversed", 3, 1, {1, 3}, true},
      {"empty", 2, 2, {2, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    text::Editor e("añcd");
    e.SetSelection(c.anchor, c.caret);
    TextState s = TextStateOf(e);
    EXPECT_EQ(s.Value, "añcd");
    EXPECT_EQ(s.Selection, c.want);
    EXPECT_EQ(s.SelectionReversed, c.reversed);
    EXPECT_FALSE(s.Composing);
    EXPECT_FALSE(s.Redraw);
  }
  text::Editor e("ab");
  e.MoveTo(1, false);
  e.SetMarkedText("xy", {1, 1});
  TextState s = TextStateOf(e);
  EXPECT_TRUE(s.Composing);
  EXPECT_EQ(s.Composition, (TextRange{1, 3}));
  EXPECT_FALSE(s.TentativeComposition);
}

// A state refreshed by revision takes what changed since the revision its
// value holds: after edits read between or not, after more edits than the
// editor keeps an account of, from an unknown revision and across a
// composition, it equals the editor's whole state; at the editor's own
// revision it is left as it is.
TEST(TextStateInto, ARefreshByRevisionTakesTheChangeAlone) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += i % 50 == 49 ? '\n' : static_cast<char>('a' + i % 26);
  text::Editor e(text);
  TextState s;
  uint64_t revision = 0;
  TextStateInto(e, s, revision);
  EXPECT_EQ(s, TextStateOf(e));
  EXPECT_EQ(revision, e.Revision());
  for (int step = 0; step < 200; ++step) {
    const int edits = step % 23 == 0 ? 20 : 1 + step % 3;  // 20: beyond the editor's account
    for (int k = 0; k < edits; ++k) {
      const int64_t at = (step * 131 + k * 17) % (e.RuneCount() + 1);
      e.SetSelection(at, std::min(at + step % 4, e.RuneCount()));
      if (step % 5 == 0) {
        e.DeleteBackward();
      } else {
        e.Insert(step % 7 == 0 ? "\xC3\xA9\n" : "xy");
      }
      if (step % 4 == 1) (void)e.View(0, 0);  // a read between
    }
    if (step % 31 == 0) e.SetMarkedText("\xE6\x97\xA5", {0, 1});
    if (step % 31 == 1) e.Unmark();
    if (step % 17 == 0) revision = 0;
    TextStateInto(e, s, revision);
    ASSERT_EQ(s, TextStateOf(e)) << "step " << step;
    ASSERT_EQ(revision, e.Revision());
  }
  s.Value = "not read again";
  TextStateInto(e, s, revision);
  EXPECT_EQ(s.Value, "not read again");
}

TEST(TextState, PlatformFormKeepsTheIdentityOnlyWhileTentative) {
  TextState s;
  s.Value = "v";
  s.Selection = {0, 1};
  s.Redraw = true;
  s.CompositionIdentity = {7};
  platform::TextState p = platformTextState(s);
  EXPECT_EQ(p.Value, "v");
  EXPECT_EQ(p.Selection, (text::Range{0, 1}));
  EXPECT_TRUE(p.Redraw);
  EXPECT_EQ(p.CompositionIdentity, text::CompositionIdentity{});
  s.TentativeComposition = true;
  EXPECT_EQ(platformTextState(s).CompositionIdentity, (text::CompositionIdentity{7}));
  EXPECT_FALSE(s.WithoutRedraw().Redraw);
  EXPECT_EQ(windowTextState(platformTextState(s)), s);
}

TEST(TextEvent, ApplyGoesThroughTheBackendForm) {
  text::Editor e("abcdef");
  e.SetSelection(4, 1);
  TextEvent ev;
  ev.Kind = platform::TextEventKind::kType;
  ev.Text = "Z";
  ev.HasReplacement = true;
  ev.Replacement = {1, 4};
  EXPECT_TRUE(ev.Apply(e));
  EXPECT_EQ(e.String(), "aZef");
  EXPECT_EQ(windowTextEvent(platformTextEvent(ev)).Replacement, ev.Replacement);
}

}  // namespace
}  // namespace nodra::window
