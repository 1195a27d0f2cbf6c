/*
 * Checks the swatch and the picker through what they record on a canvas: drawing operations,
 * triangles, rectangles, texts and hit regions, with the light theme's numbers. The swatch, height
 * and trigger tests run tables of cases, naming each with SCOPED_TRACE. The panel tests share a
 * fixture whose Panel() redraws an open picker from o_, so a test changes o_, calls Panel() again
 * and then reads the new layout and regions.
 */
#include "nodra/components/color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nodra/components/components_testutil.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

using testing::Hex;
using testing::Hit;
using testing::Hits;
using testing::Ops;
using testing::Rect;

// Uses the literal 0.4 rather than kSwatchDisabledAlpha, so a change to that constant makes the
// disabled case fail.
gfx::Color Faded(gfx::Color c) {
  c.Alpha *= 0.4f;
  return c;
}

// The drawn operations with a stroke's triangles shown by colour alone.
std::vector<std::string> Drawn(const gfx::Canvas& c) {
  // Keeps only the last word of each triangle line, which is the colour, so the none stroke can be
  // expected without spelling out how it is cut into triangles.
  std::vector<std::string> out = Ops(c);
  for (std::string& line : out) {
    if (line.starts_with("tris ")) line = "tris " + line.substr(line.rfind(' ') + 1);
  }
  return out;
}

TEST(ColorSwatchTest, TheChipByItsColourAndOptions) {
  const gfx::Theme t = gfx::LightTheme();
  const gfx::Color red{0.9f, 0.1f, 0.1f, 1};
  const gfx::ID id = gfx::Scope{7}.At(3);
  const gfx::Rect box{10, 20, 28, 28};
  // These are the box inset by 0, 2 and 5; the radii 14, 12 and 9 in the cases are half of each
  // width.
  const gfx::Rect ring = box, gap{12, 22, 24, 24}, colour{15, 25, 18, 18};
  // What a case turns on.
  enum : uint8_t { kSelected = 1, kDisabled = 2, kFlush = 4, kNoTab = 8, kHover = 16, kFocus = 32 };
  // set is a sum of the bits above, so one case can combine states, such as selected with hovered,
  // to show which look wins. ops lists what is drawn in order.
  struct Case {
    const char* name;
    gfx::Rect bounds;
    gfx::Color colour;
    uint8_t set;
    std::vector<std::string> ops;
    std::vector<std::string> hits;
  };
  // The gap disc isn't faded when disabled, which is why that case reuses chip but needs its own
  // ring and colour.
  const std::string chip = Rect(gap, 12, t.Background), inside = Rect(colour, 9, red);
  const std::string radio = Hit("Teal", box, gfx::Role::kRadio);
  const std::string chosen = Hit("Teal", box, gfx::Role::kRadio, "checked selected");
  // clang-format off
  const Case cases[] = {
      {"28 px: discs of 28, 24 and 18", box, red, 0,
       {Rect(ring, 14, t.Input), chip, inside}, {radio}},
      {"selected: a Foreground ring, a checked radio", box, red, kSelected,
       {Rect(ring, 14, t.Foreground), chip, inside}, {chosen}},
      {"hovered: a Ring ring, over the selection's", box, red, kSelected | kHover,
       {Rect(ring, 14, t.Ring), chip, inside}, {chosen}},
      {"visible focus: a Ring ring", box, red, kFocus,
       {Rect(ring, 14, t.Ring), chip, inside}, {radio}},
      {"disabled: ring and colour at 0.4, no hover look, a disabled radio", box, red,
       kDisabled | kHover,
       {Rect(ring, 14, Faded(t.Input)), chip, Rect(colour, 9, Faded(red))},
       {Hit("Teal", box, gfx::Role::kRadio, "disabled")}},
      {"flush: the colour inset 1, no gap", box, red, kFlush,
       {Rect(ring, 14, t.Input), Rect({11, 21, 26, 26}, 13, red)}, {radio}},
      {"transparent: Muted with the none stroke", box, {0.5f, 0.5f, 0.5f, 0}, 0,
       {Rect(ring, 14, t.Input), chip, Rect(colour, 9, t.Muted), "tris " + Hex(t.MutedForeground)},
       {radio}},
      {"out of the Tab order", box, red, kNoTab,
       {Rect(ring, 14, t.Input), chip, inside}, {Hit("Teal", box, gfx::Role::kRadio, "skiptab")}},
      {"wider than high: the square centred, the region over the bounds", {10, 20, 40, 28}, red, 0,
       {Rect({16, 20, 28, 28}, 14, t.Input), Rect({18, 22, 24, 24}, 12, t.Background),
        Rect({21, 25, 18, 18}, 9, red)},
       {Hit("Teal", {10, 20, 40, 28}, gfx::Role::kRadio)}},
      {"10 by 40 draws nothing", {10, 20, 10, 40}, red, 0, {}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas canvas;
    // Passing the swatch's own identity makes it the hovered or focused one; a zero identity
    // matches no named swatch. The last argument is true just for the focus cases, as Paint looks
    // at FocusVisible().
    canvas.SetInteraction(c.set & kHover ? id : gfx::ID{}, {}, c.set & kFocus ? id : gfx::ID{},
                          (c.set & kFocus) != 0);
    // The setters run on the temporary and change it in place, and Paint runs before it ends.
    BeginColorSwatch(&canvas, t, id, c.bounds, c.colour)
        .Label("Teal")
        .Selected((c.set & kSelected) != 0)
        .Disabled((c.set & kDisabled) != 0)
        .Flush((c.set & kFlush) != 0)
        .TabStop((c.set & kNoTab) == 0)
        .Paint();
    // Whole lists are compared, so an extra operation or a wrong order fails as well as a wrong
    // colour.
    EXPECT_EQ(Drawn(canvas), c.ops);
    EXPECT_EQ(Hits(canvas), c.hits);
  }
}

TEST(ColorSwatchTest, ALabelDefaultsToColorAndAZeroIdentityRecordsNoRegion) {
  const gfx::Theme t = gfx::LightTheme();
  gfx::Canvas canvas;
  BeginColorSwatch(&canvas, t, gfx::Scope{7}.At(3), {0, 0, 28, 28}, {0, 0, 1, 1}).Paint();
  // An assertion rather than an expectation, because the next line reads element 0.
  ASSERT_EQ(canvas.Hits().size(), 1u);
  EXPECT_EQ(canvas.Hits()[0].Label, "Color");

  gfx::Canvas unnamed;
  BeginColorSwatch(&unnamed, t, {}, {0, 0, 28, 28}, {0, 0, 1, 1}).Paint();
  // The ring, the gap and the colour are still drawn without an identity; just the region is left
  // out.
  EXPECT_EQ(Ops(unnamed).size(), 3u);
  EXPECT_TRUE(unnamed.Hits().empty());
  BeginColorSwatch(nullptr, t, {}, {0, 0, 28, 28}, {0, 0, 1, 1}).Paint();  // no canvas: nothing
}

// ---- The picker ----

TEST(ColorPickerTest, ThePanelsRoomByItsRowsAndTheWindow) {
  const gfx::Theme t = gfx::LightTheme();  // ControlHeight 32, GapItem 8, FontSizeM 14
  struct Case {
    const char* name;
    float window;
    bool alpha, error, live;
    ColorPickerHeights want;
  };
  // While the square is between its limits, the body is the window less the header: 300 − 85 = 215
  // in each 300 case, and any added row comes out of the square. The opacity row takes 16 + 8 =
  // 24; the error row takes 12 + 6 + 8 = 26. Live gives back 32 + 8 = 40.
  const Case cases[] = {
      // Fixed 2·32 + 3·8 + 16; the header takes 14 + 7 + 3·16 + 16 = 85.
      {"a 400 window: the square capped at 160", 400, false, false, false, {104, 160, 264}},
      {"a 300 window: what is left", 300, false, false, false, {104, 111, 215}},
      {"the opacity row", 300, true, false, false, {128, 87, 215}},
      {"the error row", 300, false, true, false, {130, 85, 215}},
      {"live: no button row", 300, false, false, true, {64, 151, 215}},
      {"a window too low: no square", 150, false, false, false, {104, 0, 104}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorPickerOptions o;
    // The width of 400 has no effect on the result; the heights depend on the window's height
    // alone.
    o.Window = {0, 0, 400, c.window};
    o.ShowAlpha = c.alpha;
    o.Live = c.live;
    if (c.error) o.Error = "Invalid color";
    const ColorPickerHeights h = colorPickerHeights(t, o);
    EXPECT_FLOAT_EQ(h.Fixed, c.want.Fixed);
    EXPECT_FLOAT_EQ(h.Square, c.want.Square);
    EXPECT_FLOAT_EQ(h.Body, c.want.Body);
  }
}

// An open picker in a 400 by 400 window, its trigger at the top right.
class ColorPickerPanelTest : public ::testing::Test {
 protected:
  ColorPickerPanelTest() {
    const gfx::Scope s{11};
    // The nine identities come from different keys, so Region can't confuse two controls.
    // TrapScope is taken from another scope.
    o_.IDs = {s.At(9), s.At(7), s.At(0), s.At(1), s.At(2), s.At(3), s.At(4), s.At(5), s.At(6)};
    // Hue 200, saturation 0.75, brightness 0.5 and alpha 0.6. The alpha matters only once a test
    // turns on ShowAlpha.
    o_.Value = {200, 0.75f, 0.5f, 0.6f};
    o_.Open = true;
    o_.Window = {0, 0, 400, 400};
    o_.Layer = 16;
    o_.TrapScope = gfx::Scope{12}.At(8);
    o_.Hex.ID = o_.IDs.Hex;
    o_.Hex.Value = "#204A60";
  }
  base::ColorPickerLayout Panel() {
    // Clears what an earlier call recorded, so regions found afterwards belong to this frame
    // alone.
    canvas_.Reset();
    canvas_.BeginFrame();
    // The bounds serve just as the popover's anchor here: PaintPanel doesn't draw the trigger.
    const base::ColorPickerLayout l =
        BeginColorPicker(&canvas_, t_, {340, 20, 32, 32}, o_).PaintPanel();
    canvas_.EndFrame();
    return l;
  }
  // The colours of the shaded vertices near p, in recording order.
  std::vector<gfx::Color> ColoursAt(gfx::Point p, float near = 0.6f) const {
    // Each colour is kept with its triangle's Order, because the list of triangles need not be in
    // drawing order.
    std::vector<std::pair<uint32_t, gfx::Color>> found;
    for (const gfx::Triangle& tri : canvas_.Triangles()) {
      // Gradients are the shaded triangles; flat ones are passed over.
      if (!tri.Shaded) continue;
      for (int k = 0; k < 3; ++k) {
        const gfx::Point q = tri.Points[static_cast<size_t>(k)];
        if (std::abs(q.X - p.X) > near || std::abs(q.Y - p.Y) > near) continue;
        // A triangle keeps its first vertex's colour in Color and the other two in Shade, so
        // vertex k reads Shade[k − 1].
        found.push_back({tri.Order, k == 0 ? tri.Color : tri.Shade[static_cast<size_t>(k - 1)]});
      }
    }
    // Puts the lowest layer first, which lets a caller take front() as the bottom colour and
    // back() as the top one. The stable sort keeps the list order among equal Orders.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<gfx::Color> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
  }
  // Gives the first match, or null when the control recorded no region. The pointer leads into the
  // canvas, so it must not be used after the next Panel().
  const gfx::Hit* Region(gfx::ID id) const {
    for (const gfx::Hit& h : canvas_.Hits()) {
      if (h.ID == id) return &h;
    }
    return nullptr;
  }
  static void ExpectColour(gfx::Color got, gfx::Color want) {
    EXPECT_NEAR(got.Red, want.Red, 1e-5f);
    EXPECT_NEAR(got.Green, want.Green, 1e-5f);
    EXPECT_NEAR(got.Blue, want.Blue, 1e-5f);
    EXPECT_NEAR(got.Alpha, want.Alpha, 1e-5f);
  }

  gfx::Canvas canvas_;
  gfx::Theme t_ = gfx::LightTheme();
  ColorPickerOptions o_;
};

TEST_F(ColorPickerPanelTest, TheLayoutFollowsTheRowsInTheBodysWidth) {
  const base::ColorPickerLayout l = Panel();
  const gfx::Rect b = l.Content;
  // A 400 window leaves more than 160 for the square, so it is capped: 104 + 160 = 264.
  EXPECT_FLOAT_EQ(b.Height, 264);
  // The panel's padding of 16 on each side leaves 248.
  EXPECT_FLOAT_EQ(b.Width, 280 - 2 * 16);
  EXPECT_EQ(l.SaturationArea, (gfx::Rect{b.X, b.Y, b.Width, 160}));
  // Each row starts a gap of 8 below the last: 160 + 8 = 168 for the hue bar, then 168 + 16 + 8 =
  // 192 for the hex field.
  EXPECT_EQ(l.HueStrip, (gfx::Rect{b.X, b.Y + 168, b.Width, 16}));
  // Without ShowAlpha the opacity strip stays an empty rectangle, and no region is recorded for it
  // below.
  EXPECT_EQ(l.AlphaStrip, gfx::Rect{});
  EXPECT_EQ(l.HexEntry, (gfx::Rect{b.X, b.Y + 192, b.Width, 32}));
  EXPECT_EQ(l.IDs.Apply, o_.IDs.Apply);

  // The regions: the sliders with their ranges, the three buttons in a row.
  const gfx::Hit* square = Region(o_.IDs.Saturation);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->Label, "Saturation and brightness");
  EXPECT_EQ(square->Role, gfx::Role::kSlider);
  EXPECT_EQ(square->Range, (gfx::ValueRange{75, 0, 100, 1, true}));  // 100 × 0.75 is exact
  const gfx::Hit* hue = Region(o_.IDs.Hue);
  ASSERT_NE(hue, nullptr);
  EXPECT_EQ(hue->Label, "Hue");
  EXPECT_EQ(hue->Range, (gfx::ValueRange{200, 0, 360, 1, true}));
  EXPECT_EQ(Region(o_.IDs.Alpha), nullptr);
  // (248 − 16) / 3 is not exact in binary, so the buttons' x and width are compared with a
  // tolerance, while their y and height are compared exactly.
  const float w = (b.Width - 16) / 3;
  const std::pair<gfx::ID, const char*> buttons[] = {
      {o_.IDs.Clear, "Clear"}, {o_.IDs.Cancel, "Cancel"}, {o_.IDs.Apply, "OK"}};
  for (size_t i = 0; i < 3; ++i) {
    const gfx::Hit* h = Region(buttons[i].first);
    ASSERT_NE(h, nullptr) << buttons[i].second;
    EXPECT_EQ(h->Label, buttons[i].second);
    EXPECT_NEAR(h->Bounds.X, b.X + static_cast<float>(i) * (w + 8), 1e-3f);
    EXPECT_NEAR(h->Bounds.Width, w, 1e-3f);
    // The hex field ends at 192 + 32 = 224 and a gap of 8 follows.
    EXPECT_EQ(h->Bounds.Y, b.Y + 232);
    EXPECT_EQ(h->Bounds.Height, 32);
    EXPECT_FALSE(h->Disabled);
  }

  // An invalid hex text disables OK; the opacity row and an error move the
  // hex field and the buttons down.
  o_.Hex.Invalid = true;
  o_.Error = "Invalid color";
  o_.ShowAlpha = true;
  // The added rows raise the fixed part to 104 + 24 + 26 = 154. The window still leaves 400 − 154
  // − 85 = 161, so the square stays at 160 and the offsets above it don't change.
  const base::ColorPickerLayout more = Panel();
  const gfx::Rect m = more.Content;
  EXPECT_TRUE(Region(o_.IDs.Apply)->Disabled);
  EXPECT_EQ(more.AlphaStrip, (gfx::Rect{m.X, m.Y + 192, m.Width, 16}));
  // 0.6 has no exact float form, so 100 times it is only near 60.
  EXPECT_NEAR(Region(o_.IDs.Alpha)->Range.Now, 60, 1e-4);
  EXPECT_EQ(Region(o_.IDs.Alpha)->Range.Max, 100);
  EXPECT_EQ(more.HexEntry.Y, m.Y + 216);
  // Below the hex field's top come its height of 32, a gap, the error line of 12 + 6 = 18 and
  // another gap.
  EXPECT_EQ(Region(o_.IDs.Apply)->Bounds.Y, m.Y + 216 + 32 + 8 + 18 + 8);

  // Live: no buttons.
  o_.Live = true;
  Panel();
  EXPECT_EQ(Region(o_.IDs.Clear), nullptr);
  EXPECT_EQ(Region(o_.IDs.Apply), nullptr);
}

TEST_F(ColorPickerPanelTest, TheHueBarsPiecesEndOnTheSectorColours) {
  const gfx::Rect bar = Panel().HueStrip;
  // Six bands have seven edges. At an inner edge the end of one band and the start of the next are
  // both found, so this also checks that neighbours meet in the same colour.
  for (int i = 0; i <= 6; ++i) {
    SCOPED_TRACE(i);
    const gfx::Color want = base::ColorPickerValue{60.0f * static_cast<float>(i), 1, 1, 1}.Color();
    const float x = bar.X + bar.Width * static_cast<float>(i) / 6;
    for (const float y : {bar.Y, bar.Y + bar.Height}) {
      const std::vector<gfx::Color> got = ColoursAt({x, y});
      // Without this the loop below would pass on an empty list.
      ASSERT_FALSE(got.empty());
      for (const gfx::Color& c : got) ExpectColour(c, want);
    }
  }
}

TEST_F(ColorPickerPanelTest, TheSquaresCornersAreWhiteBlackAndThePureHue) {
  const gfx::Rect sq = Panel().SaturationArea;
  const gfx::Color hue = base::ColorPickerValue{200, 1, 1, 1}.Color();
  const gfx::Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
  // The bottom corners are black whatever the hue, since the darkening is opaque there; at the top
  // it is fully clear and the sweep shows unchanged.
  const std::pair<gfx::Point, gfx::Color> corners[] = {
      {{sq.X, sq.Y}, white},
      {{sq.X + sq.Width, sq.Y}, hue},
      {{sq.X, sq.Y + sq.Height}, black},
      {{sq.X + sq.Width, sq.Y + sq.Height}, black},
  };
  for (const auto& [at, want] : corners) {
    SCOPED_TRACE(testing::Box({at.X, at.Y, 0, 0}));
    const std::vector<gfx::Color> got = ColoursAt(at);
    // Two gradients cover the square, so each corner needs a vertex from both before front() and
    // back() can be blended.
    ASSERT_GE(got.size(), 2u);
    // The darkening drawn over the white-to-hue sweep.
    ExpectColour(got.back().Over(got.front()), want);
  }
}

TEST(ColorPickerTriggerTest, TheChipByItsShapeColourAndState) {
  const gfx::Theme t = gfx::LightTheme();
  const gfx::ID trigger = gfx::Scope{11}.At(9);
  const gfx::Rect box{10, 10, 32, 32};
  struct Case {
    const char* name;
    bool round, empty, disabled, open;
    size_t texts;
    bool expanded;
  };
  // The round case is open with a usable window, so it would show a panel if PaintTrigger let one
  // through. Only the empty case has a text, the cross, as no icon is set.
  const Case cases[] = {
      {"square with a colour", false, false, false, false, 0, false},
      {"round and open", true, false, false, true, 0, true},
      {"empty: the cross", true, true, false, false, 1, false},
      {"disabled: covered", false, false, true, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorPickerOptions o;
    o.IDs.Trigger = trigger;
    o.Value = {0, 1, 1, 0.3f};  // red; its alpha counts only when shown
    o.Round = c.round;
    o.Empty = c.empty;
    o.Disabled = c.disabled;
    o.Open = c.open;
    o.Window = {0, 0, 400, 400};
    gfx::Canvas canvas;
    BeginColorPicker(&canvas, t, box, o).PaintTrigger();
    EXPECT_EQ(canvas.Texts().size(), c.texts);
    // The box inset by 5, where both the square and the round chip put their colour.
    const gfx::Rect area{15, 15, 22, 22};
    const bool shown = std::any_of(canvas.Rectangles().begin(), canvas.Rectangles().end(),
                                   [&](const gfx::Rectangle& r) {
                                     // Alpha is 1 although the value holds 0.3, because ShowAlpha
                                     // is off and the trigger then shows an opaque colour.
                                     return r.Bounds == area && r.Color == gfx::Color{1, 0, 0, 1};
                                   });
    // A disabled chip still counts as shown: its colour is recorded beneath the cover.
    EXPECT_EQ(shown, !c.empty);
    // The cover is told apart from the chip's own background, which has the same bounds, by its
    // alpha of 0.55.
    const bool covered = std::any_of(
        canvas.Rectangles().begin(), canvas.Rectangles().end(),
        [&](const gfx::Rectangle& r) { return r.Bounds == box && r.Color.Alpha == 0.55f; });
    EXPECT_EQ(covered, c.disabled);
    ASSERT_EQ(canvas.Hits().size(), 1u);  // the trigger only: no panel
    const gfx::Hit& h = canvas.Hits()[0];
    EXPECT_EQ(h.Label, "Choose color");
    EXPECT_EQ(h.Role, gfx::Role::kButton);
    EXPECT_EQ(h.Disabled, c.disabled);
    EXPECT_EQ(h.Expanded, c.expanded);
  }
}

}  // namespace
}  // namespace nodra::components
