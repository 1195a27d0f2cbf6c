#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/frame_internal.h"
#include "nodra/base/paint.h"
#include "nodra/base/paint_testing.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::base {
namespace {
namespace recipes {

constexpr gfx::Color kRed{1, 0, 0, 1};
constexpr gfx::Color kGreen{0, 1, 0, 1};
constexpr gfx::Color kBlue{0, 0, 1, 1};
constexpr gfx::Color kGrey{0.5f, 0.5f, 0.5f, 1};

gfx::ID Id(int i) { return gfx::Scope{5}.At(i); }

// Frames driven by hand: declare, then the recipe step or a node's look.
class RecipeTest : public ::testing::Test {
 protected:
  RecipeTest() {
    ResetControlSlots();
    InstallQuietControls({Kind::kButton, Kind::kBadge, Kind::kSwitch, Kind::kInput, Kind::kTextarea,
                          Kind::kSelect, Kind::kToggle, Kind::kCheckbox});
  }
  ~RecipeTest() override { ResetControlSlots(); }
  Frame& Begin(gfx::Theme theme = gfx::LightTheme()) {
    canvas_.Reset();
    return *view_.Begin(&canvas_, 0, 0, 400, 300, theme);
  }
  int32_t Add(Frame& f, Kind kind) {
    const int32_t i = f.Add(kind);
    f.At(i).Flags |= kFlagThemed;
    return i;
  }
  resolved Resolve(Frame& f, int32_t i) { return f.resolve(f.At(i), f.ExtraOf(f.At(i))); }

  gfx::Canvas canvas_;
  View view_;
};

style::ButtonLook FullLook() {
  style::ButtonLook look;
  look.Background = kBlue;
  look.Foreground = kGreen;
  look.Border = kGrey;
  look.Filled = look.Bordered = true;
  look.Radius = 6;
  look.Shadow = gfx::ShadowLevel::kLevel2;
  look.Ring = kRed;
  look.RingWidth = 3;
  return look;
}

TEST_F(RecipeTest, DeclaredValuesStayWhileTheRestFollowsTheLook) {
  ButtonLookHook = [](Frame&, Node&, const gfx::Theme&, gfx::State) { return FullLook(); };
  Frame& f = Begin();
  const Box b = f.Button(Id(1), "Go").Radius(2).Background(kRed);
  const Box plain = f.Button(Id(2), "Go");
  f.applyRecipes();
  EXPECT_EQ(f.TextAt(b.GetI()).Radius, 2);
  EXPECT_EQ(f.TextAt(plain.GetI()).Radius, 6);
  const resolved look = Resolve(f, b.GetI());
  EXPECT_EQ(look.background, kRed);
  EXPECT_EQ(look.border, kGrey);
  EXPECT_EQ(look.borderWidth, 1);
  EXPECT_EQ(look.shadow, gfx::ShadowLevel::kLevel2);
  EXPECT_EQ(look.ring, kRed);
  EXPECT_EQ(look.ringWidth, 3);
  EXPECT_EQ(look.color, kGreen);
  EXPECT_EQ(f.buttonPainted, FullLook());
}

TEST_F(RecipeTest, FilledBorderedButtonsAreCompositedOnAnOpaqueBackgroundOnly) {
  style::ButtonLook half = FullLook();
  half.Background = {0, 0, 1, 0.5f};
  half.Border = {1, 0, 0, 0.5f};
  ButtonLookHook = [&](Frame&, Node&, const gfx::Theme&, gfx::State) { return half; };
  struct Case {
    const char* name;
    gfx::Color background;
    bool separate;
  } cases[] = {
      {"opaque white", {1, 1, 1, 1}, false},
      {"translucent", {1, 1, 1, 0.5f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Theme theme = gfx::LightTheme();
    theme.Background = c.background;
    Frame& f = Begin(theme);
    const Box b = f.Button(Id(1), "Go");
    const resolved look = Resolve(f, b.GetI());
    EXPECT_EQ(look.separateBorder, c.separate);
    if (c.separate) {
      EXPECT_EQ(look.background, half.Background);
      EXPECT_EQ(look.border, half.Border);
    } else {
      EXPECT_EQ(look.background, half.Background.Over(c.background));
      EXPECT_EQ(look.border, half.Border.Over(c.background));
      EXPECT_EQ(look.background.Alpha, 1);
    }
  }
}

TEST_F(RecipeTest, OutlineRingsAndOwnRings) {
  style::ButtonLook look = FullLook();
  ButtonLookHook = [&](Frame&, Node&, const gfx::Theme&, gfx::State) { return look; };
  Frame& first = Begin();
  EXPECT_TRUE(Resolve(first, first.Button(Id(1), "Go").GetI()).ringUnder);
  // A pass keeps the looks it asked for: the changed look is the next pass's.
  look.RingOutline = true;
  Frame& f = Begin();
  const Box b = f.Button(Id(1), "Go");
  resolved r = Resolve(f, b.GetI());
  EXPECT_FALSE(r.ringUnder);
  EXPECT_EQ(r.ringOutlineWidth, 2);
  // An element's own ring wins over the look's.
  f.RareAt(b.GetI()).ring = kBlue;
  f.RareAt(b.GetI()).ringWidth = 1;
  r = Resolve(f, b.GetI());
  EXPECT_EQ(r.ring, kBlue);
  EXPECT_EQ(r.ringWidth, 1);
  EXPECT_FALSE(r.ringUnder);
}

TEST_F(RecipeTest, PaddingsAndMinimumsOfTheGeometryPass) {
  style::TextEntryLook entry;
  entry.BorderWidth = 1;
  TextEntryLookHook = [&](Frame&, const gfx::Theme&, gfx::State) { return entry; };
  struct Case {
    const char* name;
    Kind kind;
    float controlHeight;
    std::array<float, 4> pad;
    float minHeight;
  } cases[] = {
      {"input", Kind::kInput, 32, {0, 10, 0, 10}, 0},
      {"text area", Kind::kTextarea, 32, {7, 10, 7, 10}, 64},
      {"badge at 32", Kind::kBadge, 32, {0, 9, 0, 9}, 20},
      {"badge at 40", Kind::kBadge, 40, {0, 11.25f, 0, 11.25f}, 25},
      {"toggle", Kind::kToggle, 32, {0, 10, 0, 10}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Theme theme = gfx::LightTheme();
    theme.Metrics.PadControlX = 12;
    theme.Metrics.ControlHeight = c.controlHeight;
    Frame& f = Begin(theme);
    const int32_t i = Add(f, c.kind);
    f.applyRecipes();
    EXPECT_EQ(f.FlexAt(i).Pad, c.pad);
    EXPECT_EQ(f.FlexAt(i).MinS[1], c.minHeight);
  }

  // A declared padding and a fixed height are left alone; a text area's
  // minimum comes whatever its height.
  Frame& f = Begin();
  const int32_t badge = Add(f, Kind::kBadge);
  f.Box(badge).PadX(3).Height(14);
  const int32_t area = Add(f, Kind::kTextarea);
  f.Box(area).Pad(1).Height(30);
  f.applyRecipes();
  EXPECT_EQ(f.FlexAt(badge).Pad[1], 3);
  EXPECT_EQ(f.FlexAt(badge).MinS[1], 0);
  EXPECT_EQ(f.FlexAt(area).Pad, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(f.FlexAt(area).MinS[1], 64);
}

// Buttons, badges and toggles given a side padding by the recipes share one
// record per (default, padding) instead of a copy each; a write to one of
// them gives that node its own copy, and once the pass's slots are taken a
// node gets a record of its own as before.
TEST_F(RecipeTest, ControlsPaddedAlikeShareOneFlexRecord) {
  Frame& f = Begin();
  const int32_t a = f.Button(Id(1), "Go").GetI(), b = f.Button(Id(2), "Go").GetI();
  const int32_t small = f.Button(Id(3), "Go").GetI();
  f.TextAt(small).ButtonSize = style::Size::kExtraSmall;
  const int32_t square = f.Button(Id(4), "Go").GetI();
  f.TextAt(square).ButtonSize = style::Size::kSquare;
  const int32_t badge = Add(f, Kind::kBadge), toggle = Add(f, Kind::kToggle);
  f.applyRecipes();
  struct Case {
    const char* name;
    int32_t node;
    float padX;
    float gap;    // of the default it copies
    bool shared;  // a badge's and a toggle's minimums take a record of their own
  } cases[] = {
      {"a button", a, 14, 8, true},
      {"a button alike", b, 14, 8, true},
      {"an extra small one", small, 8, 8, true},
      {"a square one (no padding)", square, 0, 8, true},
      {"a badge", badge, 9, 0, false},
      {"a toggle", toggle, 10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const nodeFlex& x = f.FlexOf(f.At(c.node));
    EXPECT_EQ(x.Pad, (std::array<float, 4>{0, c.padX, 0, c.padX}));
    EXPECT_EQ(x.Gap, c.gap);
    EXPECT_EQ(f.At(c.node).Flx < kOwnFlex, c.shared);
  }
  EXPECT_EQ(f.At(a).Flx, f.At(b).Flx);
  EXPECT_NE(f.At(a).Flx, f.At(small).Flx);
  EXPECT_EQ(f.At(square).Flx, kButtonFlex) << "nothing to pad: the plain default";

  f.FlexAt(a).Gap = 3;  // a's own copy, with its padding
  EXPECT_GE(f.At(a).Flx, kOwnFlex);
  EXPECT_EQ(f.FlexOf(f.At(a)).Pad[1], 14);
  EXPECT_EQ(f.FlexOf(f.At(b)).Gap, 8) << "the shared record is untouched";

  // Four slots a pass: a fifth padding is refused, and padX then gives
  // the node its own record.
  const int32_t fifth = f.Button(Id(5), "Go").GetI();
  EXPECT_FALSE(f.sharePadded(f.At(fifth), 5, 5));
  EXPECT_EQ(f.At(fifth).Flx, kButtonFlex);
  EXPECT_TRUE(f.sharePadded(f.At(fifth), 14, 14)) << "one already held";
  EXPECT_EQ(f.At(fifth).Flx, f.At(b).Flx);

  // The next pass starts with empty slots.
  Frame& next = Begin();
  const int32_t again = next.Button(Id(1), "Go").GetI();
  EXPECT_TRUE(next.sharePadded(next.At(again), 5, 5));
  EXPECT_EQ(next.FlexOf(next.At(again)).Pad[3], 5);
}

TEST_F(RecipeTest, ButtonTextChildrenTakeTheButtonsTextDefaults) {
  Frame& f = Begin();
  int32_t plain = 0, bold = 0, sized = 0, nested = 0, deep = 0;
  const Box b = f.Button(Id(1), "Go").FontSize(18);
  b.Children([&] {
    plain = f.Text("plain").GetI();
    bold = f.Text("bold").Bold().GetI();
    sized = f.Text("sized").FontSize(11).GetI();
    f.Row().Children([&] { deep = f.Text("deep").GetI(); });
    f.Button(Id(2), "inner").Children([&] { nested = f.Text("nested").GetI(); });
  });
  f.applyRecipes();
  EXPECT_EQ(f.TextAt(plain).FontSize, 18);
  EXPECT_FLOAT_EQ(f.TextAt(plain).Weight, 0.15f);
  EXPECT_FLOAT_EQ(f.TextAt(bold).Weight, 0.23f);
  EXPECT_EQ(f.TextAt(bold).FontSize, 18);
  EXPECT_EQ(f.TextAt(sized).FontSize, 11);
  EXPECT_EQ(f.TextAt(deep).FontSize, 18);
  // The nested button's own recipe set its text: the default size.
  EXPECT_EQ(f.TextAt(nested).FontSize, gfx::LightTheme().Metrics.FontSizeM);
  EXPECT_EQ(f.FlexAt(b.GetI()).MinS[1], gfx::LightTheme().Metrics.ControlHeight);
}

// A themed switch is a pill: paint gives it half its surface's height, or
// on a surface with no height half its own height (the theme's when it has
// none); a radius of its own stays.
TEST_F(RecipeTest, ASwitchIsPaintedAsAPill) {
  const float unit = gfx::LightTheme().Metrics.ControlHeight / 32;
  struct Case {
    const char* name;
    float height;   // 0: none
    bool small;
    float radius;   // 0: none of its own
    float surface;  // the surface hook's height; 0: the laid-out node's (none)
    float want;
  } cases[] = {
      {"theme's height", 0, false, 0, 0, unit * 12},
      {"theme's small height", 0, true, 0, 0, unit * 8},
      {"its height", 20, false, 0, 0, 10},
      {"its surface", 20, false, 0, 30, 15},
      {"its own radius", 20, false, 3, 30, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float painted = -1;
    SetControlPainter(Kind::kSwitch,
                      [&](Frame& f, Node& n, gfx::Rect) { painted = f.TextOf(n).Radius; });
    ControlSurfaceHook = [&](Frame&, Node&) { return gfx::Rect{0, 0, 2 * c.surface, c.surface}; };
    // Left where it was declared: no node has a height to paint on.
    thePassStubs().layout = true;
    Frame& f = Begin();
    const Box b = f.Switch(Id(1), false);
    if (c.height > 0) b.Height(c.height);
    if (c.small) f.At(b.GetI()).Flags |= kFlagSmall;
    if (c.radius > 0) b.Radius(c.radius);
    f.End();
    thePassStubs() = {};
    EXPECT_EQ(painted, c.want);
  }
}

TEST_F(RecipeTest, SwitchesTakeTheirTrackRingAndProgress) {
  style::SwitchLook look;
  look.Track = kBlue;
  look.Ring = kRed;
  look.RingWidth = 2;
  float progress = -1;
  SwitchLookHook = [&](Frame&, Node&, const gfx::Theme&, float on, gfx::State s) {
    progress = on;
    EXPECT_TRUE(s.Checked);
    return look;
  };
  Frame& f = Begin();
  const Box on = f.Switch(Id(1), true);
  resolved r = Resolve(f, on.GetI());
  EXPECT_EQ(progress, 1);
  EXPECT_EQ(r.background, kBlue);
  EXPECT_TRUE(r.ringUnder);
  EXPECT_EQ(f.switchPainted, look);

  // Type 2 shows no track and no ring, unless the declaration set a
  // background.
  f.RareAt(on.GetI()).switchKind = static_cast<style::SwitchType>(2);
  r = Resolve(f, on.GetI());
  EXPECT_EQ(r.background.Alpha, 0);
  EXPECT_EQ(r.ringWidth, 0);
  on.Background(kGreen);
  r = Resolve(f, on.GetI());
  EXPECT_EQ(r.background, kGreen);
  EXPECT_EQ(r.ringWidth, 2);

  // The element's own recipe comes before the hook.
  f.RichAt(on.GetI()).switchRecipe = [](const gfx::Theme&, gfx::State, float) {
    style::SwitchLook own;
    own.Track = kRed;
    return own;
  };
  f.At(on.GetI()).Flags &= ~kFlagBackgroundSet;
  f.RareAt(on.GetI()).switchKind = {};
  EXPECT_EQ(Resolve(f, on.GetI()).background, kRed);
}

TEST_F(RecipeTest, ASelectTriggerReportsVisibleFocusAsFocus) {
  gfx::State seen;
  SelectLookHook = [&](Frame&, Node&, const gfx::Theme&, bool, gfx::State s) {
    seen = s;
    SelectLook look;
    look.Text = kGreen;
    look.Chevron = kRed;
    return look;
  };
  Frame& f = Begin();
  const int32_t s = Add(f, Kind::kSelect);
  f.At(s).ID = Id(1);
  canvas_.SetInteraction({}, {}, Id(1), true);
  const resolved r = Resolve(f, s);
  EXPECT_TRUE(seen.Focused);
  EXPECT_FALSE(seen.FocusVisible);
  EXPECT_EQ(r.color, kGreen);
  EXPECT_EQ(f.selectChevron, kRed);
}

TEST_F(RecipeTest, ControlsWithTheirOwnSizeOrRadiusGetTheirOwnTheme) {
  std::vector<gfx::Theme> themes;
  ButtonLookHook = [&](Frame&, Node&, const gfx::Theme& t, gfx::State) {
    themes.push_back(t);
    return style::ButtonLook{};
  };
  Frame& f = Begin();
  for (const Box b :
       {f.Button(Id(1), "a"), f.Button(Id(2), "b").FontSize(28), f.Button(Id(3), "c").Radius(-3)}) {
    Resolve(f, b.GetI());
  }
  ASSERT_EQ(themes.size(), 3u);
  EXPECT_EQ(themes[0], gfx::LightTheme());
  EXPECT_EQ(themes[1].Metrics.FontSizeM, 28);
  EXPECT_EQ(themes[2].Metrics.RadiusControl, 0);
  EXPECT_FALSE(HasOwnTheme(f, f.At(f.Text("t").FontSize(30).GetI())));
}

// The themed looks are kept under the palette's generation, so a look
// worked out from one palette is never used under another: the palette
// assigned, faded and given back, or traded for an own theme in the middle
// of a pass, and a new pass, are each seen by the next control.
TEST_F(RecipeTest, KeptLooksFollowEveryChangeOfThePalette) {
  static_assert(
      !std::is_assignable_v<decltype((std::declval<Frame&>().Palette.Primary)), gfx::Color>,
      "the palette changes only as a whole");
  int asked = 0;
  ButtonLookHook = [&](Frame&, Node&, const gfx::Theme& t, gfx::State s) {
    ++asked;
    style::ButtonLook look;
    look.Filled = true;
    look.Background = t.Primary;
    look.Foreground = s.Hovered ? kGreen : t.Foreground;
    return look;
  };
  gfx::Theme red = gfx::LightTheme(), blue = gfx::LightTheme();
  red.Primary = kRed;
  blue.Primary = kBlue;

  Frame& f = Begin(red);
  const Box a = f.Button(Id(1), "a"), b = f.Button(Id(2), "b");
  EXPECT_EQ(Resolve(f, a.GetI()).background, kRed);
  EXPECT_EQ(Resolve(f, b.GetI()).background, kRed);
  EXPECT_EQ(asked, 1) << "one variant in one state is asked once a palette";
  f.TextAt(b.GetI()).Variant = style::Variant::kOutline;
  canvas_.SetInteraction(Id(1), {}, {}, false);
  EXPECT_EQ(Resolve(f, a.GetI()).color, kGreen);
  EXPECT_EQ(Resolve(f, b.GetI()).color, red.Foreground);
  EXPECT_EQ(asked, 3);

  f.Palette = blue;
  EXPECT_EQ(Resolve(f, a.GetI()).background, kBlue);
  EXPECT_EQ(Resolve(f, b.GetI()).background, kBlue);
  const gfx::Theme before = f.Palette;
  f.Palette = f.Palette.WithOpacity(0.5f);
  EXPECT_FLOAT_EQ(Resolve(f, a.GetI()).background.Alpha, 0.5f);
  f.Palette = before;
  EXPECT_EQ(Resolve(f, a.GetI()).background, kBlue);
  gfx::Theme own = red;
  f.Palette.Swap(own);
  EXPECT_EQ(Resolve(f, a.GetI()).background, kRed);
  f.Palette.Swap(own);
  EXPECT_EQ(Resolve(f, a.GetI()).background, kBlue);
  // A copy of the palette is the same theme under the same generation; the
  // slot it was copied from moves on alone.
  ThemeSlot copy = f.Palette;
  EXPECT_EQ(copy.Generation(), f.Palette.Generation());
  EXPECT_EQ(copy.Primary, kBlue);
  f.Palette = red;
  EXPECT_NE(copy.Generation(), f.Palette.Generation());
  EXPECT_EQ(copy.Primary, kBlue);

  // The next pass, in another theme, with the same node indices and keys.
  canvas_.SetInteraction({}, {}, {}, false);
  Frame& g = Begin(blue);
  const Box c = g.Button(Id(1), "a");
  EXPECT_EQ(Resolve(g, c.GetI()).background, kBlue);
  Frame& h = Begin(red);
  EXPECT_EQ(Resolve(h, h.Button(Id(1), "a").GetI()).background, kRed);

  // A button with a recipe of its own, or a theme of its own, is always
  // asked (the hook is what reads the recipe).
  const Box mine = h.Button(Id(3), "c"), big = h.Button(Id(4), "d").FontSize(30);
  h.RichAt(mine.GetI()).buttonRecipe = [](const gfx::Theme&, style::Variant, gfx::State) {
    return style::ButtonLook{};
  };
  const int kept = asked;
  for (const Box x : {mine, mine, big, big}) Resolve(h, x.GetI());
  EXPECT_EQ(asked, kept + 4);
}

// The same through a painted pass: the button of a faded column is worked
// out from the palette outside the column (the paint step fades it once),
// the button after it from the palette given back. The look carries the
// alpha of the palette it was worked out from in its red channel; the
// paint's opacity goes to its alpha.
TEST_F(RecipeTest, APaintedPassDrawsEachButtonFromItsOwnPalette) {
  ButtonLookHook = [](Frame&, Node&, const gfx::Theme& t, gfx::State) {
    style::ButtonLook look;
    look.Filled = true;
    look.Background = {t.Primary.Alpha, 0, 0, 1};
    return look;
  };
  const gfx::Theme theme = gfx::LightTheme();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    canvas_.Reset();
    Frame& f = *view_.Begin(&canvas_, 0, 0, 400, 300, theme);
    f.Button(Id(1), "a").Size(40, 20);
    const Box faded = f.Column();
    f.RareAt(faded.GetI()).fade = 0.5f;
    faded.Children([&] { f.Button(Id(2), "b").Size(40, 20); });
    f.Button(Id(3), "c").Size(40, 20);
    f.End();
    std::vector<float> paletteAlphas, alphas;
    for (const gfx::Rectangle& r : canvas_.Rectangles()) {
      if (r.Color.Red > 0 && r.Color.Green == 0 && r.Color.Blue == 0) {
        paletteAlphas.push_back(r.Color.Red);
        alphas.push_back(r.Color.Alpha);
      }
    }
    EXPECT_EQ(paletteAlphas, (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(alphas, (std::vector<float>{1, 0.5f, 1}));
  }
}

// A faded subtree fades every colour once, wherever it came from: a themed
// control's fill, text and switch thumb (worked out from the palette) come
// out at the alpha of a plain box and label given the same colours, and so
// do captions, whether the control is faded itself or lies one or two faded
// columns deep.
TEST_F(RecipeTest, AFadedSubtreeFadesThemedAndPlainColoursOnce) {
  const gfx::Theme theme = gfx::LightTheme();
  const gfx::Color fill{0.2f, 0.3f, 0.9f, 1}, text{0.9f, 0.8f, 0.1f, 0.8f};
  const gfx::Color track{0.3f, 0.9f, 0.2f, 1}, thumb{0.7f, 0.1f, 0.6f, 0.9f};
  ButtonLookHook = [&](Frame&, Node&, const gfx::Theme& t, gfx::State) {
    style::ButtonLook look;
    look.Filled = true;
    look.Background = fill;
    look.Background.Alpha *= t.Primary.Alpha;  // a palette colour fades with the palette
    look.Foreground = text;
    look.Foreground.Alpha *= t.Primary.Alpha;
    return look;
  };
  SwitchLookHook = [&](Frame&, Node&, const gfx::Theme& t, float, gfx::State) {
    style::SwitchLook look;
    look.Track = track;
    look.Track.Alpha *= t.Primary.Alpha;
    look.Thumb = thumb;
    look.Thumb.Alpha *= t.Primary.Alpha;
    return look;
  };
  gfx::Color buttonText, switchThumb;
  SetControlPainter(Kind::kButton,
                    [&](Frame& f, Node& n, gfx::Rect) { buttonText = f.TextOf(n).Color; });
  SetControlPainter(Kind::kSwitch,
                    [&](Frame& f, Node&, gfx::Rect) { switchThumb = f.switchPainted.Thumb; });
  const auto alphaOf = [&](gfx::Color c) {
    for (const gfx::Rectangle& r : canvas_.Rectangles()) {
      if (r.Color.Red == c.Red && r.Color.Green == c.Green && r.Color.Blue == c.Blue) {
        return r.Color.Alpha;
      }
    }
    ADD_FAILURE() << "no rectangle in the colour";
    return -1.0f;
  };
  const auto textAlphaOf = [&](std::string_view value) {
    for (const gfx::Text& t : canvas_.Texts()) {
      if (t.Value == value) return t.Style.Color.Alpha;
    }
    ADD_FAILURE() << "no text " << value;
    return -1.0f;
  };
  const gfx::Color plainFill{0.2f, 0.3f, 0.8f, 1};  // the button's fill but for its blue
  const gfx::Color plainTrack{0.3f, 0.8f, 0.2f, 1};
  // Each control faded itself, in a faded column, in a faded column of one.
  for (const int depth : {0, 1, 2}) {
    SCOPED_TRACE(depth);
    const float opacity = depth == 2 ? 0.25f : 0.5f;
    Frame& f = Begin(theme);
    const auto content = [&] {
      const float own = depth == 0 ? 0.5f : 0;
      f.RareAt(f.Button(Id(1), "b").Size(40, 20).GetI()).fade = own;
      f.RareAt(f.Switch(Id(2), false).Size(40, 20).GetI()).fade = own;
      f.RareAt(f.Column().Size(40, 20).Background(plainFill).GetI()).fade = own;
      f.RareAt(f.Column().Size(40, 20).Background(plainTrack).GetI()).fade = own;
      f.RareAt(f.Text("plain").Size(40, 20).Color(text).GetI()).fade = own;
      // Captions: one in the palette's colour, one in its own.
      const Box captioned = f.Switch(Id(3), false).Size(80, 20);
      f.TextAt(captioned.GetI()).Text = "caption";
      f.RareAt(captioned.GetI()).fade = own;
      const Box coloured = f.Switch(Id(4), false).Size(80, 20).Color(text);
      f.TextAt(coloured.GetI()).Text = "coloured";
      f.RareAt(coloured.GetI()).fade = own;
      f.captionFn = paintCaption;
    };
    if (depth == 0) {
      content();
    } else {
      const Box outer = f.Column();
      f.RareAt(outer.GetI()).fade = 0.5f;
      outer.Children([&] {
        if (depth == 1) return content();
        const Box inner = f.Column();
        f.RareAt(inner.GetI()).fade = 0.5f;
        inner.Children(content);
      });
    }
    f.End();
    EXPECT_FLOAT_EQ(alphaOf(fill), opacity);
    EXPECT_FLOAT_EQ(alphaOf(plainFill), opacity);
    EXPECT_FLOAT_EQ(alphaOf(track), opacity);
    EXPECT_FLOAT_EQ(alphaOf(plainTrack), opacity);
    EXPECT_FLOAT_EQ(buttonText.Alpha, text.Alpha * opacity);
    EXPECT_FLOAT_EQ(textAlphaOf("plain"), text.Alpha * opacity);
    EXPECT_FLOAT_EQ(switchThumb.Alpha, thumb.Alpha * opacity);
    EXPECT_FLOAT_EQ(textAlphaOf("caption"), theme.Foreground.Alpha * opacity);
    EXPECT_FLOAT_EQ(textAlphaOf("coloured"), text.Alpha * opacity);
  }
}
TEST_F(RecipeTest, ContentRectsOfInputsSelectsAndPaddedNodes) {
  gfx::Theme theme = gfx::LightTheme();
  theme.Metrics.PadControlX = 12;
  Frame& f = Begin(theme);
  const int32_t input = Add(f, Kind::kInput), area = Add(f, Kind::kTextarea);
  const int32_t select = Add(f, Kind::kSelect);
  const Box padded = f.Column().Pad(4).Border(2, kRed);
  for (const int32_t i : {input, area, select, padded.GetI()}) f.At(i).Rect = {0, 0, 100, 40};
  EXPECT_EQ(f.ContentRect(f.At(input)), (gfx::Rect{11, 0, 78, 40}));
  EXPECT_EQ(f.ContentRect(f.At(area)), (gfx::Rect{11, 8, 78, 24}));
  EXPECT_EQ(f.ContentRect(f.At(select)), (gfx::Rect{11, 0, 100 - 11 - 31, 40}));
  EXPECT_EQ(f.ContentRect(f.At(padded.GetI())), (gfx::Rect{6, 6, 88, 28}));
  f.At(padded.GetI()).Flags |= kFlagBorderless;
  EXPECT_EQ(f.ContentRect(f.At(padded.GetI())), (gfx::Rect{4, 4, 92, 32}));
}

// ---- State looks ----

TEST_F(RecipeTest, StateLooksFollowTheCanvasStateInTheirOrder) {
  struct Case {
    const char* name;
    gfx::ID hovered, pressed, focused;
    bool visible, disabled, focusableDisabled, withID;
    gfx::Color want;
  } cases[] = {
      {"at rest", {}, {}, {}, false, false, false, true, kGrey},
      {"hovered", Id(1), {}, {}, false, false, false, true, kGreen},
      {"pressed beats hovered", Id(1), Id(1), {}, false, false, false, true, kRed},
      {"hover beats focus", Id(1), {}, Id(1), true, false, false, true, kGreen},
      {"focus seen", {}, {}, Id(1), true, false, false, true, kBlue},
      {"focus unseen", {}, {}, Id(1), false, false, false, true, {1, 1, 0, 1}},
      {"no identity: no change", Id(1), Id(1), {}, false, false, false, false, kGrey},
      {"disabled ignores hover and press", Id(1), Id(1), {}, false, true, false, true, kGrey},
      {"disabled drops focus", {}, {}, Id(1), true, true, false, true, kGrey},
      {"focusable while disabled keeps it", Id(1), {}, Id(1), true, true, true, true, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame& f = Begin();
    const Box outer = f.Column();
    if (c.disabled) f.At(outer.GetI()).Flags |= kFlagDisabled;
    Box b;
    outer.Children([&] {
      b = f.Column().Background(kGrey).Size(10, 10);
      if (c.withID) b.Hit(Id(1), "b");
      if (c.focusableDisabled) f.RichAt(b.GetI()).hit.FocusableWhenDisabled = true;
      b.Hover(Look{}.Background(kGreen))
          .Press(Look{}.Background(kRed))
          .Focus(Look{}.Background(kBlue))
          .Focused(Look{}.Background({1, 1, 0, 1}));
    });
    canvas_.SetInteraction(c.hovered, c.pressed, c.focused, c.visible);
    EXPECT_EQ(Resolve(f, b.GetI()).background, c.want);
  }
}

TEST_F(RecipeTest, AFollowedContainersStateCountsAnywhereInside) {
  Frame& f = Begin();
  Box row, cell, inner;
  row = f.Row().Hit(Id(1), "row").Children([&] {
    cell = f.Column().Background(kGrey).Size(5, 5);
    inner = f.Column().Hit(Id(2), "inner").Size(5, 5);
  });
  cell.Hover(Look{}.Background(kGreen)).Follow(row);
  canvas_.SetInteraction(Id(2), {}, {}, false);
  EXPECT_EQ(Resolve(f, cell.GetI()).background, kGreen);
  canvas_.SetInteraction({}, {}, {}, false);
  EXPECT_EQ(Resolve(f, cell.GetI()).background, kGrey);
}

TEST_F(RecipeTest, AHoverLookTakenBackFromTheLastPassLeavesItsOtherLooksThere) {
  // The last pass declared the same hover look with more state looks; this
  // pass declares the hover look alone, and gets nothing else of the last.
  struct Case {
    const char* name;
    std::function<void(Box cell, Box row)> more;  // the last pass's additions
    gfx::ID hovered, pressed;
    gfx::Color want;
  } cases[] = {
      {"a followed row", [](Box cell, Box row) { cell.Follow(row); }, Id(2), {}, kGrey},
      {"a pressed look", [](Box cell, Box) { cell.Press(Look{}.Background(kRed)); }, Id(3),
       Id(3), kGreen},
      {"a fade", [](Box cell, Box) { cell.Animate(gfx::Motion{.Duration = 1'000'000'000}); },
       Id(3), {}, kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box cell;
    for (int pass = 0; pass < 2; ++pass) {
      Frame& f = Begin();
      Box row = f.Row().Hit(Id(1), "row").Children([&] {
        cell = f.Column().Background(kGrey).Size(5, 5).Hit(Id(3), "cell");
        f.Column().Hit(Id(2), "inner").Size(5, 5);
      });
      cell.Hover(Look{}.Background(kGreen));
      if (pass == 0) c.more(cell, row);
    }
    Frame& f = *cell.GetF();
    canvas_.SetInteraction(c.hovered, c.pressed, {}, false);
    EXPECT_EQ(Resolve(f, cell.GetI()).background, c.want);
    const stateLooks& s = f.States[static_cast<size_t>(f.ExtraOf(f.At(cell.GetI())).States - 1)];
    EXPECT_EQ(s.follow, 0);
    EXPECT_EQ(s.more, 0);
    EXPECT_FALSE(s.animated);
  }
}

TEST_F(RecipeTest, BlendingRingsDashesShadowsAndOpacity) {
  const Look ring = Look{}.Ring(kRed, 4);
  resolved r;
  r.apply(ring, 0.25f);
  EXPECT_EQ(r.ringWidth, 4);  // a new ring: full width at once...
  EXPECT_FLOAT_EQ(r.ring.Alpha, gfx::Color{}.Mix(kRed, 0.25f).Alpha);  // ...fading in by colour
  resolved thin;
  thin.ring = kBlue;
  thin.ringWidth = 2;
  thin.apply(ring, 0.5f);
  EXPECT_FLOAT_EQ(thin.ringWidth, 3);

  struct Case {
    float t;
    bool dashed;
    gfx::ShadowLevel shadow;
    float opacity;
  } cases[] = {
      {0, false, gfx::ShadowLevel::kNone, 1},
      {0.49f, false, gfx::ShadowLevel::kNone, 1 - 0.49f * 0.8f},
      {0.5f, true, gfx::ShadowLevel::kLevel3, 0.6f},
      {1, true, gfx::ShadowLevel::kLevel3, 0.2f},
  };
  const Look flips = Look{}.Dashed(true).Shadow(gfx::ShadowLevel::kLevel3).Opacity(0.2f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    resolved s;
    s.apply(flips, c.t);
    EXPECT_EQ(s.dashed, c.dashed);
    EXPECT_EQ(s.shadow, c.shadow);
    EXPECT_FLOAT_EQ(s.opacity, c.opacity);
  }
  resolved same;
  same.apply(Look{}, 1);
  EXPECT_EQ(same.background, gfx::Color{});
}

TEST_F(RecipeTest, AnimatedLooksFadeOnTheCanvasClock) {
  int64_t now = 0;
  canvas_.SetClock([&] { return now; });
  gfx::Motion linear;
  linear.Duration = 100;
  linear.Easing = gfx::Easing::kEaseLinear;
  const auto frame = [&](gfx::ID hovered) {
    Frame& f = Begin();
    canvas_.BeginFrame();
    const Box b = f.Column().Hit(Id(1), "b").Size(10, 10).Background(kGrey);
    b.Hover(Look{}.Background(kGreen).Dashed(true)).Animate(linear);
    canvas_.SetInteraction(hovered, {}, {}, false);
    const resolved r = Resolve(f, b.GetI());
    canvas_.EndFrame();
    return r;
  };
  EXPECT_EQ(frame({}).background, kGrey);  // rests at its first target
  now = 10;
  frame(Id(1));  // the fade starts
  now = 50;
  resolved mid = frame(Id(1));
  EXPECT_NEAR(mid.background.Green, 0.5f + 0.5f * 0.4f, 0.02f);
  EXPECT_FALSE(mid.dashed);
  now = 70;
  EXPECT_TRUE(frame(Id(1)).dashed);
  now = 200;
  EXPECT_EQ(frame(Id(1)).background, kGreen);
}

TEST_F(RecipeTest, HoverIntentRestsOnOneTarget) {
  HoverIntent intent;
  struct Step {
    const char* name;
    gfx::ID target;
    int64_t now, delay;
    gfx::ID want;
    int64_t left;
  } steps[] = {
      {"first sight", Id(1), 1000, 100, {}, 100},
      {"still waiting", Id(1), 1060, 100, {}, 40},
      {"rested", Id(1), 1100, 100, Id(1), 0},
      {"another target restarts", Id(2), 1150, 100, {}, 100},
      {"a clock running back restarts", Id(2), 900, 100, {}, 100},
      {"rested again", Id(2), 1000, 100, Id(2), 0},
      {"no delay", Id(3), 1000, 0, Id(3), 0},
      {"no target clears", {}, 1000, 100, {}, 0},
      {"after a clear it waits anew", Id(3), 1000, 100, {}, 100},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const auto [id, left] = intent.Rest(s.target, s.now, s.delay);
    EXPECT_EQ(id, s.want);
    EXPECT_EQ(left, s.left);
  }
}

TEST_F(RecipeTest, ThumbPositionsMapOntoScrollOffsets) {
  ScrollAreaGeometry g;
  g.VerticalTrack = {90, 10, 10, 102};  // travel 100 - 20
  g.VerticalThumb = {91, 11, 8, 20};
  g.MaxOffsetY = 400;
  g.HorizontalTrack = {0, 100, 52, 10};
  g.HorizontalThumb = {0, 100, 60, 8};  // longer than its track
  g.MaxOffsetX = 300;
  struct Case {
    float y, want;
  } cases[] = {{0, 0}, {11, 0}, {51, 200}, {91, 400}, {500, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    EXPECT_FLOAT_EQ(g.VerticalOffsetForThumb(c.y), c.want);
  }
  EXPECT_EQ(g.HorizontalOffsetForThumb(20), 0);
  g.MaxOffsetY = 0;
  EXPECT_EQ(g.VerticalOffsetForThumb(51), 0);
}

}  // namespace recipes
}  // namespace
}  // namespace nodra::base
