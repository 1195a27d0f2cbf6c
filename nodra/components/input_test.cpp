#include "nodra/components/input.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodra/base/field.h"
#include "nodra/components/components_testutil.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/textengine_testing.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

using testing::Hex;

const gfx::ID kField{41};
const std::string kBullet = "\u2022";

std::string bullets(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kBullet;
  return s;
}

// n code points mixing ASCII, an emoji (4 bytes) and a combining mark.
std::string mixed(int n) {
  const char* pieces[] = {"a", "\U0001F600", "e", "\u0301"};
  std::string s;
  for (int i = 0; i < n; ++i) s += pieces[i % 4];
  return s;
}

// The byte offset after the first n code points of s.
int64_t afterRunes(std::string_view s, int n) {
  int64_t at = 0;
  for (int i = 0; i < n; ++i) {
    do ++at;
    while (at < static_cast<int64_t>(s.size()) &&
           (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80);
  }
  return at;
}

base::InputSnapshot field(std::string value) {
  base::InputSnapshot s;
  s.ID = kField;
  s.Label = "Name";
  s.Value = std::move(value);
  s.ShowCaret = true;
  return s;
}

TEST(InputStepsTest, BoundaryRangeAndBands) {
  const std::string text = "a\u20acb";  // the euro sign takes bytes 1 to 3
  struct Case {
    int64_t offset, want;
  } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4}, {5, 5}, {99, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(inputBoundary(text, c.offset), c.want);
  }
  EXPECT_EQ(inputRange(text, 5, 2), (std::pair<int64_t, int64_t>{1, 5}));

  // Band K = max(min(s + 10, h − 8), 0) and box B = max(min(s + 6, h), 0),
  // both centred.
  const gfx::Rect text32{0, 10, 100, 32}, text12{0, 10, 100, 12};
  EXPECT_FLOAT_EQ(inputLineBand(text32, 14).Height, 24);
  EXPECT_FLOAT_EQ(inputLineBand(text32, 14).Top, 14);
  EXPECT_FLOAT_EQ(inputLineBand(text12, 14).Height, 4);
  EXPECT_FLOAT_EQ(inputLineBand({0, 0, 10, 4}, 14).Height, 0);
  EXPECT_FLOAT_EQ(inputLineBox(text32, 14).Height, 20);
  EXPECT_FLOAT_EQ(inputLineBox(text32, 14).Top, 16);
  EXPECT_FLOAT_EQ(inputLineBox(text12, 14).Height, 12);
  EXPECT_FLOAT_EQ(inputLineFrame(10, 100, 4), 106);
  EXPECT_FLOAT_EQ(inputLineFrame(10, 100, 30), 100);
  EXPECT_FLOAT_EQ(snapScrollText(-3), 0);
  EXPECT_FLOAT_EQ(snapScrollText(12.49f), 12);
  EXPECT_FLOAT_EQ(snapScrollText(12.5f), 13);
  EXPECT_FLOAT_EQ(inputMax(std::nanf(""), 3), 3);
  EXPECT_FLOAT_EQ(inputMax(3, std::nanf("")), 3);
}

TEST(InputTextTest, ConcealmentShowsOneBulletPerCodePointUpTo128) {
  struct Case {
    int runes, bullets;
  } cases[] = {{3, 3}, {128, 128}, {200, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runes);
    const std::string value = mixed(c.runes);
    EXPECT_EQ(inputMask(value), bullets(c.bullets));
    EXPECT_EQ(inputMaskOffset(value, static_cast<int64_t>(value.size())), 3 * c.bullets);
    // Inside the emoji: the bullet of its code point's start.
    EXPECT_EQ(inputMaskOffset(value, 3), 3);
  }
  EXPECT_EQ(inputMask(""), "");

  // Painted: 128 bullets, the caret after the 150th character after the
  // 128th bullet.
  gfx::Canvas canvas;
  const gfx::Theme theme = gfx::LightTheme();
  base::InputSnapshot s = field(mixed(200));
  s.Secure = true;
  s.Focused = true;
  s.Caret = afterRunes(s.Value, 150);
  const gfx::Rect text{11, 0, 2000, 32};
  PaintInputContent(&canvas, {0, 0, 2022, 32}, text, theme, s);
  ASSERT_EQ(canvas.Texts().size(), 1u);
  EXPECT_EQ(canvas.Texts()[0].Value, bullets(128));
  const gfx::TextStyle style = s.Text.TextStyle(theme);
  const std::vector<gfx::Rect> carets = testing::RectsIn(canvas, theme.Foreground);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_FLOAT_EQ(carets[0].X, text.X + canvas.TextCaretStyle(bullets(128), style, 384));
  // The hit is secure and carries no value.
  ASSERT_EQ(canvas.Hits().size(), 1u);
  EXPECT_TRUE(canvas.Hits()[0].Secure);
  EXPECT_TRUE(canvas.Hits()[0].Value.empty());
}

TEST(InputTextTest, SelectionsOfPlainAndConcealedFields) {
  const gfx::Theme theme = gfx::LightTheme();
  const gfx::Rect bounds{0, 0, 300, 32}, text{11, 0, 278, 32};
  base::InputSnapshot s = field("alpha beta gamma");
  s.Focused = true;
  s.SelectionStart = 0, s.SelectionEnd = 5;
  s.SelectionRanges = {{0, 5}, {11, 16}};
  struct Case {
    const char* name;
    bool secure;
    size_t fills;
  } cases[] = {{"every range of a plain field", false, 2},
               {"only the primary one concealed", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas canvas;
    s.Secure = c.secure;
    PaintInputContent(&canvas, bounds, text, theme, s);
    const std::vector<gfx::Rect> fills =
        testing::RectsIn(canvas, selectionColors(theme, false).first);
    ASSERT_EQ(fills.size(), c.fills);
    const InputBand band = inputLineBand(text, 14);
    EXPECT_FLOAT_EQ(fills[0].X, text.X);
    EXPECT_FLOAT_EQ(fills[0].Y, band.Top);
    EXPECT_FLOAT_EQ(fills[0].Height, band.Height);
    const std::string drawn = c.secure ? bullets(16) : s.Value;
    const gfx::TextStyle style = s.Text.TextStyle(theme);
    EXPECT_FLOAT_EQ(fills[0].Width, canvas.TextCaretStyle(drawn, style, c.secure ? 15 : 5));
    // The label, then the selected text again in SelectionForeground, once
    // per selection.
    ASSERT_EQ(canvas.Texts().size(), 1 + c.fills);
    EXPECT_EQ(canvas.Texts()[1].Style.Color, selectionColors(theme, false).second);
  }

  // A selection starting left of the visible text is cut at the text's
  // left edge; none is painted while the placeholder shows.
  gfx::Canvas canvas;
  base::InputScroll scroll{.offset = 40};
  base::InputSnapshot long_ = field(std::string(200, 'w'));
  long_.Focused = true;
  long_.Scroll = &scroll;
  long_.Caret = 100;
  long_.SelectionStart = 0, long_.SelectionEnd = 100;
  PaintInputContent(&canvas, bounds, text, theme, long_);
  const std::vector<gfx::Rect> fills =
      testing::RectsIn(canvas, selectionColors(theme, false).first);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_FLOAT_EQ(fills[0].X, text.X);
  EXPECT_LE(fills[0].X + fills[0].Width, text.X + text.Width + 0.001f);

  gfx::Canvas empty;
  base::InputSnapshot placeholder = field("");
  placeholder.Placeholder = "Search";
  placeholder.SelectionEnd = 4;
  PaintInputContent(&empty, bounds, text, theme, placeholder);
  EXPECT_TRUE(testing::RectsIn(empty, selectionColors(theme, false).first).empty());
  ASSERT_EQ(empty.Texts().size(), 1u);
  EXPECT_EQ(empty.Texts()[0].Value, "Search");
  EXPECT_EQ(empty.Texts()[0].Style.Color, theme.MutedForeground);
}

TEST(InputTextTest, FollowScroll) {
  gfx::Canvas canvas;
  const gfx::Theme theme = gfx::LightTheme();
  base::InputScroll scroll;
  base::InputSnapshot s = field(std::string(60, 'm'));
  s.Scroll = &scroll;
  const gfx::TextStyle style = s.Text.TextStyle(theme);
  const float width = 100;
  const auto follow = [&](int64_t caret) {
    return inputFollowScroll(canvas, s.Value, caret, style, width, s, false);
  };
  const float c40 = canvas.TextCaretStyle(s.Value, style, 40);
  // Past the right edge: the caret sits on it.
  EXPECT_FLOAT_EQ(follow(40), c40 - (width - 1));
  EXPECT_FLOAT_EQ(scroll.offset, c40 - (width - 1));
  // Back inside the visible part: unchanged.
  const int64_t inside = 38;
  ASSERT_GT(canvas.TextCaretStyle(s.Value, style, inside), scroll.offset);
  EXPECT_FLOAT_EQ(follow(inside), c40 - (width - 1));
  // A text shorter than the field returns it to 0.
  s.Value = "mm";
  EXPECT_FLOAT_EQ(follow(2), 0);
  // The usable width is one pixel less than the view: a text exactly that
  // wide does not scroll, one a pixel wider scrolls by that pixel with the
  // caret at its end.
  {
    const float total = canvas.TextWidthStyle(s.Value, style);
    scroll.offset = 5;
    EXPECT_FLOAT_EQ(inputFollowScroll(canvas, s.Value, 2, style, total + 1, s, false), 0);
    EXPECT_FLOAT_EQ(inputFollowScroll(canvas, s.Value, 2, style, total, s, false),
                    canvas.TextCaretStyle(s.Value, style, 2) - (total - 1));
  }
  // Not self-painted: never scrolls, the stored offset untouched.
  s.Value = std::string(60, 'm');
  scroll.offset = 17;
  s.HideEditorText = false;
  EXPECT_FLOAT_EQ(follow(60), 0);
  EXPECT_FLOAT_EQ(scroll.offset, 17);
  // Monospace is self-painted whatever HideEditorText says.
  s.Text.Mono = true;
  EXPECT_GT(inputFollowScroll(canvas, s.Value, 60, s.Text.TextStyle(theme), width, s, false), 0);
  // With the placeholder shown: 0.
  EXPECT_FLOAT_EQ(inputFollowScroll(canvas, s.Value, 60, style, width, s, true), 0);
}

// A field's scroll measures its text once and keeps the width while the
// text, the style's size, weight and face, the engine and its fonts stay.
TEST(InputTextTest, ScrollKeepsItsTextWidthWhileNothingMeasuredChanges) {
  gfx::Canvas canvas;
  auto engine = std::make_shared<gfx::testing::FullEngine>();
  canvas.SetTextEngine(engine);
  base::InputScroll scroll;
  gfx::TextStyle style{.Size = 14};
  const auto width = [&](std::string_view text) { return scroll.TextWidth(canvas, text, style); };
  EXPECT_EQ(width("abc"), 21);
  EXPECT_EQ(width("abc"), 21);
  EXPECT_EQ(engine->widthCalls, 1);
  style.Color = {1, 0, 0, 1};  // colour: no measure
  EXPECT_EQ(width("abc"), 21);
  EXPECT_EQ(engine->widthCalls, 1);
  struct Step {
    const char* name;
    std::function<void()> change;
    std::string text;
    float want;
  } steps[] = {
      {"another text", [] {}, "abcd", 28},
      {"another size", [&] { style.Size = 16; }, "abcd", 28},
      {"another weight", [&] { style.Weight = 0.5f; }, "abcd", 28},
      {"new fonts", [&] { engine->advance = 9, ++engine->generation; }, "abcd", 36},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const int before = engine->widthCalls;
    EXPECT_EQ(width(step.text), step.want);
    EXPECT_EQ(engine->widthCalls, before + 1);
  }
  auto other = std::make_shared<gfx::testing::PlainEngine>();  // another engine
  other->advance = 5;
  canvas.SetTextEngine(other);
  EXPECT_EQ(width("abcd"), 20);
  EXPECT_EQ(other->widthCalls, 1);
}

TEST(InputTextTest, FitPlaceholder) {
  gfx::Canvas canvas;
  const gfx::TextStyle mono{.Size = 14, .Mono = true};
  const float cell = canvas.MonoCellSize(mono.MonoFace, mono.Size).Width;
  ASSERT_GT(cell, 0);
  struct Case {
    const char* name;
    std::string placeholder;
    float width;
    std::string want;
  } cases[] = {
      {"eight cells show seven and an ellipsis", "Type something", 8 * cell + 1, "Type so…"},
      {"what fits stays", "Type", 8 * cell, "Type"},
      {"exactly the cells", "Typeabcd", 8 * cell, "Typeabcd"},
      {"narrower than a cell shows none", "Type", cell - 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inputFitPlaceholder(canvas, c.placeholder, mono, c.width), c.want);
  }
  // Proportional: one line cut with "…".
  const gfx::TextStyle plain{.Size = 14};
  const std::string wide = "A placeholder far wider than the field it sits in";
  const std::string_view cut = inputFitPlaceholder(canvas, wide, plain, 80);
  EXPECT_TRUE(cut.ends_with("…")) << cut;
  EXPECT_LE(canvas.TextWidth(cut, 14, 0), 80);
  EXPECT_EQ(inputFitPlaceholder(canvas, "Fits", plain, 80), "Fits");
}

TEST(InputPaintTest, SurfaceCaretAndRegion) {
  const gfx::Theme theme = gfx::LightTheme();
  // A height of 0 is ControlHeight; a width of 0 paints nothing.
  {
    gfx::Canvas canvas;
    base::InputSnapshot s = field("abc");
    EXPECT_FLOAT_EQ(PaintInput(&canvas, {0, 0, 200, 0}, theme, s).Height, 32);
    EXPECT_EQ(canvas.Hits().size(), 1u);
    gfx::Canvas none;
    PaintInput(&none, {0, 0, 0, 32}, theme, s);
    EXPECT_TRUE(none.Hits().empty());
    EXPECT_TRUE(none.Texts().empty());
    EXPECT_TRUE(none.Rectangles().empty());
  }
  // A focused field: the caret after the text, 16 high in the 24 band; the
  // region holds the label box and the value.
  gfx::Canvas canvas;
  canvas.SetInteraction({}, {}, kField, true);
  base::InputSnapshot s = field("abc");
  s.Caret = 3;
  s.Hint = "Your name";
  PaintInput(&canvas, {0, 0, 200, 32}, theme, s);
  const float ox = 11;
  const std::vector<gfx::Rect> carets = testing::RectsIn(canvas, theme.Foreground);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_EQ(testing::Box(carets[0]),
            testing::Box({ox + canvas.TextCaret("abc", 3, 14, 0), 8, 1, 16}));
  ASSERT_EQ(canvas.Hits().size(), 1u);
  const gfx::Hit& hit = canvas.Hits()[0];
  EXPECT_EQ(hit.Role, gfx::Role::kTextField);
  EXPECT_EQ(hit.Value, "abc");
  EXPECT_EQ(hit.Hint, "Your name");
  EXPECT_EQ(hit.Cursor, gfx::PointerCursor::kText);
  EXPECT_EQ(testing::Box(hit.Bounds), testing::Box({0, 0, 200, 32}));

  // Disabled: no caret, half-transparent text and look.
  gfx::Canvas off;
  off.SetInteraction({}, {}, kField, true);
  s.Disabled = true;
  PaintInput(&off, {0, 0, 200, 32}, theme, s);
  EXPECT_TRUE(testing::RectsIn(off, theme.Foreground).empty());
  ASSERT_EQ(off.Texts().size(), 1u);
  EXPECT_FLOAT_EQ(off.Texts()[0].Style.Color.Alpha, theme.Foreground.Alpha / 2);
  EXPECT_TRUE(off.Hits()[0].Disabled);
}

TEST(InputPaintTest, PlatformEditingRecordsOnlyTheRegion) {
  const gfx::Theme theme = gfx::LightTheme();
  base::InputSnapshot s = field("abc");
  s.Focused = true;
  s.HideEditorText = false;
  s.PlatformEditing = true;
  gfx::Canvas canvas;
  PaintInputContent(&canvas, {0, 0, 200, 32}, {11, 0, 178, 32}, theme, s);
  EXPECT_TRUE(canvas.Texts().empty());
  EXPECT_TRUE(canvas.Rectangles().empty());
  ASSERT_EQ(canvas.Hits().size(), 1u);
  // A monospace field is never edited by the overlay: it paints itself.
  s.Text.Mono = true;
  gfx::Canvas mono;
  PaintInputContent(&mono, {0, 0, 200, 32}, {11, 0, 178, 32}, theme, s);
  EXPECT_EQ(mono.Texts().size(), 1u);
}

TEST(TextEntryRecipeTest, StatesInBothThemes) {
  enum Border { kInput, kRing, kDanger, kWarning };
  struct Case {
    const char* name;
    gfx::State state;
    Border border;
    float fill;  // the dark theme's fill: a share of Input's alpha
  } cases[] = {
      {"rest", {}, kInput, 0.3f},
      {"hovered", {.Hovered = true}, kInput, 0.5f},
      {"focused", {.Focused = true}, kRing, 0.3f},
      {"invalid", {.Focused = true, .Invalid = true}, kDanger, 0.3f},
      {"warning", {.Warning = true}, kWarning, 0.3f},
      {"invalid wins over warning", {.Invalid = true, .Warning = true}, kDanger, 0.3f},
      {"disabled", {.Hovered = true, .Focused = true, .Disabled = true}, kInput, 0.3f},
  };
  for (const bool dark : {false, true}) {
    const gfx::Theme t = dark ? gfx::DarkTheme() : gfx::LightTheme();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + c.name);
      const gfx::Color borders[] = {t.Input, t.Ring, t.Danger, t.WarningColor()};
      gfx::Color border = borders[c.border];
      gfx::Color fill = dark ? t.Input : t.Background;
      fill.Alpha = dark ? t.Input.Alpha * c.fill : 0;
      if (c.state.Disabled) border.Alpha *= 0.5f, fill.Alpha *= 0.5f;
      const style::TextEntryLook look = TextEntryRecipe(t, c.state);
      EXPECT_EQ(Hex(look.Border), Hex(border.Over(t.Background)));
      EXPECT_EQ(Hex(look.Fill), Hex(fill.Over(t.Background)));
      EXPECT_FLOAT_EQ(look.Radius, t.Metrics.RadiusControl);
      EXPECT_FLOAT_EQ(look.BorderWidth, 1);
      EXPECT_EQ(look.Shadow, gfx::ShadowLevel::kLevel1);
    }
  }
  // A light theme leaves the field unfilled: its fill is the background.
  const gfx::Theme light = gfx::LightTheme();
  EXPECT_EQ(Hex(TextEntryRecipe(light, {}).Fill), Hex(light.Background));
  // Without a warning colour a warning shows the danger border.
  gfx::Theme plain = light;
  plain.Warning = {};
  EXPECT_EQ(Hex(TextEntryRecipe(plain, {.Warning = true}).Border),
            Hex(plain.Danger.Over(plain.Background)));
  // Over a translucent background nothing is composited.
  gfx::Theme glass = gfx::DarkTheme();
  glass.Background.Alpha = 0.5f;
  EXPECT_EQ(TextEntryRecipe(glass, {}).Border, glass.Input);
}

}  // namespace
}  // namespace nodra::components
