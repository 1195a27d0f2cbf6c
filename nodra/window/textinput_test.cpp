#include "nodra/window/textinput.h"
#include "nodra/internal/platform/textinput.h"
#include "nodra/text/editor.h"

#include <gtest/gtest.h>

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
