#include "nodra/ui/controls_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nodra/app/invalidator.h"
#include "nodra/app/window_testutil.h"
#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/paint.h"
#include "nodra/components/badge.h"
#include "nodra/components/button.h"
#include "nodra/components/segmented.h"
#include "nodra/components/components_testutil.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/textengine_testing.h"
#include "nodra/gfx/theme.h"
#include "nodra/ui/controls_testutil.h"
#include "nodra/ui/nodes.h"
#include "nodra/internal/platform/waker.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

namespace t = components::testing;
using base::Frame;
using base::Node;

constexpr int64_t kMs = 1'000'000;

class ControlNodeTest : public ::testing::Test {
 protected:
  ControlNodeTest() {
    installControls();
    canvas_.SetClock([this] { return now_; });
  }
  // One pass of declare over a 400 x 300 window, in a frame of the canvas.
  Frame& Pass(const std::function<void(Frame&)>& declare) {
    canvas_.Reset();
    canvas_.BeginFrame();
    Frame& f = *view_.Begin(&canvas_, 0, 0, 400, 300, theme_);
    declare(f);
    f.End();
    canvas_.EndFrame();
    return f;
  }

  gfx::Canvas canvas_;
  base::View view_;
  gfx::Theme theme_ = gfx::LightTheme();
  int64_t now_ = 5000 * kMs;
};

gfx::ID Id(int i) { return gfx::Scope{21}.At(i); }

TEST_F(ControlNodeTest, ButtonSizes) {
  theme_.Metrics.ControlHeight = 24;
  struct Case {
    style::Size size;
    float height, width;  // width 0: 2 × padding + the label; text sizes at least font + 7
    float pad;
  };
  const Case cases[] = {
      {style::Size::kDefault, 24, 0, 14},     {style::Size::kExtraSmall, 20, 0, 8},
      {style::Size::kSmall, 21, 0, 14},       {style::Size::kLarge, 28, 0, 14},
      {style::Size::kSquare, 24, 24, 0},      {style::Size::kSquareExtraSmall, 20, 20, 0},
      {style::Size::kSquareSmall, 20, 20, 0}, {style::Size::kSquareLarge, 28, 28, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.size));
    int32_t i = 0;
    Frame& f = Pass([&](Frame& f) {
      f.Row().Children([&] {
        i = f.Button(Id(1), "Apply").GetI();
        f.TextAt(i).ButtonSize = c.size;
      });
    });
    const Node& n = f.At(i);
    const float font = c.size == style::Size::kExtraSmall || c.size == style::Size::kSquareExtraSmall
                           ? theme_.Metrics.FontSizeS
                           : theme_.Metrics.FontSizeM;
    const float label = canvas_.TextWidthWeight("Apply", font, 0.15f);
    EXPECT_EQ(n.Rect.Height, c.height);
    EXPECT_NEAR(n.Rect.Width, c.width > 0 ? c.width : label + 2 * c.pad, 0.01f);
  }
}

// A theme of the button's own (a radius or a font size of its own) sizes it
// by the page's metrics with its own font.
TEST_F(ControlNodeTest, ButtonSizesWithAThemeOfItsOwn) {
  theme_.Metrics.ControlHeight = 24;
  struct Case {
    const char* name;
    style::Size size;
    float radius, font;  // 0: none of its own
    float height, labelFont, pad;
  };
  const Case cases[] = {
      {"own radius", style::Size::kDefault, 9, 0, 24, theme_.Metrics.FontSizeM, 14},
      {"own radius, extra small", style::Size::kExtraSmall, 9, 0, 20, theme_.Metrics.FontSizeS, 8},
      {"own font: font + 7 high", style::Size::kDefault, 0, 20, 27, 20, 14},
      {"own radius and font", style::Size::kSmall, 3, 18, 25, 18, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t i = 0;
    Frame& f = Pass([&](Frame& f) {
      f.Row().Children([&] {
        i = f.Button(Id(1), "Apply").GetI();
        f.TextAt(i).ButtonSize = c.size;
        if (c.font > 0) f.TextAt(i).FontSize = c.font;
        if (c.radius > 0) {
          f.TextAt(i).Radius = c.radius;
          f.At(i).Flags |= base::kFlagRadiusSet;
        }
      });
    });
    const Node& n = f.At(i);
    ASSERT_TRUE(base::HasOwnTheme(f, n));
    EXPECT_EQ(n.Rect.Height, c.height);
    EXPECT_NEAR(n.Rect.Width, canvas_.TextWidthWeight("Apply", c.labelFont, 0.15f) + 2 * c.pad,
                0.01f);
  }
}


constexpr gfx::PathCommand kSquarePath[] = {
    {gfx::PathCommandKind::kMove, {0, 0}, {}, {}}, {gfx::PathCommandKind::kLine, {16, 0}, {}, {}},
    {gfx::PathCommandKind::kLine, {16, 16}, {}, {}}, {gfx::PathCommandKind::kLine, {0, 16}, {}, {}},
    {gfx::PathCommandKind::kClose, {}, {}, {}}};
const gfx::Icon kSquare{16, 0, 0, {}, {}, kSquarePath, {}};

// The bounding box of every triangle drawn in colour c.
gfx::Rect inkOf(const gfx::Canvas& canvas, gfx::Color c) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const gfx::Triangle& t : canvas.Triangles()) {
    if (t.Color != c) continue;
    for (const gfx::Point& p : t.Points) {
      x0 = std::min(x0, p.X), y0 = std::min(y0, p.Y), x1 = std::max(x1, p.X), y1 = std::max(y1, p.Y);
    }
  }
  return x1 < x0 ? gfx::Rect{} : gfx::Rect{x0, y0, x1 - x0, y1 - y0};
}

TEST_F(ControlNodeTest, ButtonStatesReachTheLook) {
  struct Case {
    const char* name;
    bool dark;
    style::Variant variant;
    bool hovered, pressed, disabled, focus;
    style::ButtonLook (*want)(const gfx::Theme&);
  };
  const Case cases[] = {
      {"default hovered", false, style::Variant::kDefault, true, false, false, false,
       [](const gfx::Theme& t) {
         style::ButtonLook l{.Foreground = t.PrimaryForeground, .Border = t.Border, .Filled = true,
                             .Radius = t.Metrics.RadiusControl};
         l.Background = t.Primary;
         l.Background.Alpha *= 0.8f;
         return l;
       }},
      {"ghost pressed, dark", true, style::Variant::kGhost, true, true, false, false,
       [](const gfx::Theme& t) {
         style::ButtonLook l{.Foreground = t.Foreground, .Border = t.Input, .Filled = true,
                             .Radius = t.Metrics.RadiusControl};
         l.Background = t.Muted;
         l.Background.Alpha *= 0.8f;
         return l;
       }},
      {"secondary disabled and hovered: rest colours at half alpha", false,
       style::Variant::kSecondary, true, false, true, false,
       [](const gfx::Theme& t) {
         style::ButtonLook l{.Background = t.Secondary, .Foreground = t.SecondaryForeground,
                             .Border = t.Border, .Filled = true, .Radius = t.Metrics.RadiusControl};
         l.Background.Alpha *= 0.5f, l.Foreground.Alpha *= 0.5f, l.Border.Alpha *= 0.5f;
         return l;
       }},
      {"link hovered: underlined, not filled", false, style::Variant::kLink, true, false, false,
       false,
       [](const gfx::Theme& t) {
         return style::ButtonLook{.Background = t.Primary, .Foreground = t.Primary,
                                  .Border = t.Border, .Underlined = true,
                                  .Radius = t.Metrics.RadiusControl};
       }},
      {"destructive outline with focus", true, style::Variant::kDestructiveOutline, false, false,
       false, true,
       [](const gfx::Theme& t) {
         style::ButtonLook l{.Background = t.Background, .Foreground = t.Danger,
                             .Filled = true, .Bordered = true, .Radius = t.Metrics.RadiusControl};
         l.Border = t.Ring;
         l.Ring = t.Ring;
         l.Ring.Alpha *= 0.5f;
         l.RingWidth = 2;
         l.RingRadius = t.Metrics.RadiusControl + 2;
         return l;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    theme_ = c.dark ? gfx::DarkTheme() : gfx::LightTheme();
    canvas_.SetInteraction(c.hovered ? Id(1) : gfx::ID{}, c.pressed ? Id(1) : gfx::ID{},
                           c.focus ? Id(1) : gfx::ID{}, c.focus);
    Frame& f = Pass([&](Frame& f) {
      const int32_t i = f.Button(Id(1), "Send").GetI();
      f.TextAt(i).Variant = c.variant;
      if (c.disabled) f.At(i).Flags |= base::kFlagDisabled;
    });
    EXPECT_EQ(f.buttonPainted, c.want(theme_));
  }
  // The link's underline: a 1-pixel bar under the label in the label's colour.
  const gfx::Color link = gfx::LightTheme().Primary;
  bool underline = false;
  for (const gfx::Rectangle& r : canvas_.Rectangles()) underline |= r.Bounds.Height == 1;
  EXPECT_FALSE(underline);  // the last case is no link
  theme_ = gfx::LightTheme();
  canvas_.SetInteraction(Id(1), {}, {}, false);
  Pass([&](Frame& f) { f.TextAt(f.Button(Id(1), "Docs").GetI()).Variant = style::Variant::kLink; });
  for (const gfx::Rectangle& r : canvas_.Rectangles()) {
    if (r.Bounds.Height == 1 && r.Color == link) underline = true;
  }
  EXPECT_TRUE(underline);
}

TEST_F(ControlNodeTest, TranslucentFocusRingIsAnOutline) {
  theme_.Background.Alpha = 0.5f;
  canvas_.SetInteraction({}, {}, Id(1), true);
  Frame& f = Pass([&](Frame& f) { f.Row().Children([&] { f.Button(Id(1), "Go"); }); });
  EXPECT_TRUE(f.buttonPainted.RingOutline);
  const gfx::Rect r = f.At(2).Rect;
  gfx::Color ring = theme_.Ring;
  ring.Alpha *= 0.5f;
  EXPECT_EQ(t::Box(inkOf(canvas_, ring)), t::Box({r.X - 2, r.Y - 2, r.Width + 4, r.Height + 4}));
}

TEST_F(ControlNodeTest, ButtonIconsAndHints) {
  struct Case {
    float height;
    float icon;
  };
  for (const Case c : {Case{20, 12}, Case{24, 16}, Case{8, 0}}) {
    SCOPED_TRACE(c.height);
    Pass([&](Frame& f) {
      f.Row().Children([&] {
        const int32_t i = f.Button(Id(1), "Close").Height(c.height).GetI();
        f.TextAt(i).ButtonSize = style::Size::kSquare;
        f.RichAt(i).icon = kSquare;
      });
    });
    const gfx::Rect ink = inkOf(canvas_, theme_.PrimaryForeground);
    EXPECT_EQ(ink.Width, c.icon);
    EXPECT_EQ(ink.Height, c.icon);
    EXPECT_TRUE(canvas_.Texts().empty());
    EXPECT_EQ(t::Hits(canvas_), (std::vector<std::string>{t::Hit(
                                    "Close", {0, 0, c.height, c.height}, gfx::Role::kButton,
                                    "hint=\"Close\"")}));
  }
}

// Where a button's label goes: alone it is centred in the button from the
// width the measurer took, or starts at the button's left edge when wider
// than the padded box, which then clips it; beside an icon the two are
// centred together, the label after the icon and the gap.
TEST_F(ControlNodeTest, ButtonLabelPlacement) {
  struct Case {
    const char* name;
    float width;  // 0: the button's own
    bool icon;
  };
  const Case cases[] = {
      {"a label alone", 0, false},
      {"a label alone in a wide button", 200, false},
      {"a label wider than the padded box", 40, false},
      {"an icon and a label", 0, true},
      {"an icon and a label in a wide button", 200, true},
      {"an icon and a label wider than the padded box", 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t i = 0;
    Frame& f = Pass([&](Frame& f) {
      f.Row().Children([&] {
        base::Box b = f.Button(Id(1), "Export");
        if (c.width > 0) b.Width(c.width);
        i = b.GetI();
        if (c.icon) f.RichAt(i).icon = kSquare;
      });
    });
    const Node& n = f.At(i);
    if (c.width > 0) ASSERT_EQ(n.Rect.Width, c.width);
    const float label = canvas_.TextWidthWeight("Export", theme_.Metrics.FontSizeM, 0.15f);
    const float icon = c.icon ? style::ButtonIconExtent(n.Rect.Height) + f.FlexOf(n).Gap : 0;
    // The padding is even: the content centres on the button.
    const float total = std::min(n.Rect.Width, label + icon);
    const float x = n.Rect.X + std::max((n.Rect.Width - total) / 2, 0.0f) + icon;
    ASSERT_EQ(canvas_.Texts().size(), 1u);
    const gfx::Text& text = canvas_.Texts()[0];
    EXPECT_EQ(text.Value, "Export");
    EXPECT_NEAR(text.Bounds.X, x, 0.01f);
    const gfx::Rect content = f.ContentRect(n);
    const bool clipped = content.Width < label + icon;
    EXPECT_EQ(clipped, c.width == 40 || c.width == 50);
    EXPECT_EQ(text.HasClip, clipped);
    if (clipped) EXPECT_EQ(t::Box(text.ClipOf), t::Box(content));
  }
}

// A label is measured once a pass, by the measurer: the painter places it
// from that width, where the canvas alone would centre it, and a frame
// without a canvas keeps no width for a canvas's painter.
TEST_F(ControlNodeTest, LabelsAreMeasuredOncePerPass) {
  auto engine = std::make_shared<gfx::testing::PlainEngine>();
  canvas_.SetTextEngine(engine);
  const style::SegmentOption options[] = {
      {Id(10), "Left", false}, {Id(11), "Centre", false}, {Id(12), "Right", false}};
  const auto declare = [&](Frame& f) {
    f.Row().Children([&] {
      f.Button(Id(1), "Save");
      f.TextAt(f.Button(Id(2), "Delete").GetI()).Variant = style::Variant::kLink;
      f.Badge("new");
    });
    f.Segmented(options, Id(10)).Width(300);
  };
  engine->widthCalls = 0;
  Pass(declare);
  // The three labels of the row and the three segments, each once.
  EXPECT_EQ(engine->widthCalls, 6);
  // A label changed: its button is measured again; the others' measures
  // (and the label widths their painters place from) are the last pass's,
  // as are the segments' widths (the next test).
  engine->widthCalls = 0;
  Frame& f = Pass([&](Frame& f) {
    f.Row().Children([&] {
      f.Button(Id(1), "Save");
      f.TextAt(f.Button(Id(2), "Deleted").GetI()).Variant = style::Variant::kLink;
      f.Badge("new");
    });
    f.Segmented(options, Id(10)).Width(300);
  });
  EXPECT_EQ(engine->widthCalls, 1);
  // The middle segment's label where LabelAligned would have centred it.
  gfx::Rect segmented;
  for (const Node& n : f.Nodes) {
    if (n.Kind == base::Kind::kSegmented) segmented = n.Rect;
  }
  const gfx::Rect middle = components::segmentBounds(segmented, 1, 3);
  int centred = 0;
  for (const gfx::Text& text : canvas_.Texts()) {
    if (text.Value != "Centre") continue;
    ++centred;
    EXPECT_EQ(text.Bounds.X,
              canvas_.LabelOriginX("Centre", text.Style, gfx::Alignment::kCenter, middle));
    EXPECT_EQ(text.Bounds.Width, middle.Width);
  }
  EXPECT_EQ(centred, 1);
  // Where LabelAligned would have centred it in the button.
  ASSERT_FALSE(canvas_.Texts().empty());
  const gfx::Text& save = canvas_.Texts()[0];
  ASSERT_EQ(save.Value, "Save");
  const gfx::Rect r = f.At(2).Rect;
  EXPECT_EQ(save.Bounds.X, canvas_.LabelOriginX("Save", save.Style, gfx::Alignment::kCenter,
                                                {r.X, save.Bounds.Y, r.Width, save.Bounds.Height}));
  EXPECT_EQ(save.Bounds.Width, r.Width);
  // Measured without a canvas, by the reference metrics: nothing is kept
  // for a canvas's painter.
  Frame& bare = *view_.Begin(nullptr, 0, 0, 400, 300, theme_);
  declare(bare);
  bare.End();
  EXPECT_FALSE(bare.WorkOf(2).LabelMeasured);
}

// A label measured by one button is looked up when other buttons show it:
// labels that move to new buttons (a filtered grid) ask the engine nothing,
// while a new label, or new fonts, are measured.
TEST_F(ControlNodeTest, MovedLabelsAreLookedUp) {
  auto engine = std::make_shared<gfx::testing::FullEngine>();
  canvas_.SetTextEngine(engine);
  const auto pass = [&](std::initializer_list<const char*> labels, int first) {
    engine->widthCalls = 0;
    Frame& f = Pass([&](Frame& f) {
      f.Row().Children([&] {
        int id = first;
        for (const char* label : labels) f.Button(Id(id++), label);
      });
    });
    std::vector<float> widths;
    for (const Node& n : f.Nodes) {
      if (n.Kind == base::Kind::kButton) widths.push_back(n.Rect.Width);
    }
    return widths;
  };
  const std::vector<float> first = pass({"Catamaran", "Caravan", "Cakewalk"}, 1);
  EXPECT_EQ(engine->widthCalls, 3);
  // Other buttons, the labels in another order: nothing measured, each the
  // width it had.
  const std::vector<float> moved = pass({"Cakewalk", "Catamaran"}, 50);
  EXPECT_EQ(engine->widthCalls, 0);
  EXPECT_EQ(moved, (std::vector<float>{first[2], first[0]}));
  pass({"Catamaran", "Camel"}, 60);
  EXPECT_EQ(engine->widthCalls, 1) << "the new label";
  engine->advance = 9;  // new fonts announce a generation
  ++engine->generation;
  const std::vector<float> wider = pass({"Cakewalk", "Catamaran"}, 70);
  EXPECT_EQ(engine->widthCalls, 2);
  EXPECT_EQ(wider[0] - moved[0], 2 * 8);
}

// A segment's label width is kept across passes while its label, the
// canvas's engine, font generation and size stay; any change measures again.
TEST_F(ControlNodeTest, KeptSegmentWidthsFollowLabelsAndFonts) {
  auto engine = std::make_shared<gfx::testing::FullEngine>();
  canvas_.SetTextEngine(engine);
  std::vector<std::string> labels = {"Day", "Week"};
  const auto pass = [&] {
    Frame& f = Pass([&](Frame& f) {
      f.Row().Children([&] { f.Choice(gfx::Scope{30}, labels, 0); });
    });
    for (const Node& n : f.Nodes) {
      if (n.Kind == base::Kind::kSegmented) return n.Rect.Width;
    }
    ADD_FAILURE() << "no segmented control";
    return 0.0f;
  };
  // 8 + (label + 28) a segment, 7 a byte.
  const auto wide = [](float advance, size_t bytes) {
    return 8 + 2 * 28 + advance * static_cast<float>(bytes);
  };
  EXPECT_EQ(pass(), wide(7, 7));
  engine->widthCalls = 0;
  EXPECT_EQ(pass(), wide(7, 7));
  EXPECT_EQ(engine->widthCalls, 0);

  labels[1] = "Fortnight";  // one label changed: that one measured
  EXPECT_EQ(pass(), wide(7, 12));
  EXPECT_EQ(engine->widthCalls, 1);

  engine->advance = 9;  // new fonts announce a generation
  ++engine->generation;
  engine->widthCalls = 0;
  EXPECT_EQ(pass(), wide(9, 12));
  EXPECT_EQ(engine->widthCalls, 2);

  auto other = std::make_shared<gfx::testing::PlainEngine>();  // another engine
  other->advance = 5;
  canvas_.SetTextEngine(other);
  EXPECT_EQ(pass(), wide(5, 12));
  EXPECT_EQ(other->widthCalls, 2);

  theme_.Metrics.FontSizeM += 2;  // another size
  other->widthCalls = 0;
  pass();
  EXPECT_EQ(other->widthCalls, 2);
}

TEST_F(ControlNodeTest, BadgeNodes) {
  Frame& f = Pass([&](Frame& f) {
    f.Row().Children([&] {
      f.TextAt(f.Badge("urgent").GetI()).Variant = style::Variant::kDestructiveOutline;
      f.TextAt(f.Badge("tag").GetI()).Variant = style::Variant::kOutline;
    });
  });
  const gfx::Rect urgent = f.At(2).Rect, tag = f.At(3).Rect;
  const float font = theme_.Metrics.FontSizeS;
  EXPECT_NEAR(urgent.Width, canvas_.TextWidthWeight("urgent", font, 0.15f) + 18, 0.01f);
  EXPECT_EQ(urgent.Height, 20);
  gfx::Color danger = theme_.Danger;
  danger.Alpha = 0.1f;
  std::vector<std::string> want = {
      t::Rect(urgent, 10, danger),
      // Centred in the content box widened into the padding: the whole badge.
      t::Centred(canvas_, "urgent", urgent, font, 0.15f, theme_.Danger),
  };
  std::vector<std::string> got = t::Ops(canvas_);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2), want);
  // The outline badge: a transparent fill, its border in Border.
  const gfx::Rectangle* border = nullptr;
  for (const gfx::Rectangle& r : canvas_.Rectangles()) {
    if (r.Bounds == tag) border = &r;
  }
  ASSERT_NE(border, nullptr);
  EXPECT_EQ(t::Hex(border->Color), t::Hex(theme_.Border.Over(theme_.Background)));
}

TEST_F(ControlNodeTest, SwitchNodes) {
  int32_t plain = 0, captioned = 0, loading = 0;
  Frame& f = Pass([&](Frame& f) {
    f.Column().Children([&] {
      plain = f.Switch(Id(1), true).GetI();
      captioned = f.Switch(Id(2), false).GetI();
      // As base::Switch declares a caption.
      f.TextAt(captioned).Text = f.TextAt(captioned).Label = f.Intern("Sync");
      f.captionFn = base::paintCaption;
      loading = f.Switch(Id(3), false).GetI();
      f.TextAt(loading).Loading = true;
      f.RareAt(loading).hitExact = true;
    });
  });
  const Node& a = f.At(plain);
  EXPECT_EQ(a.Rect.Width, 64);
  EXPECT_EQ(a.Rect.Height, 40);
  const float caption = canvas_.TextWidthWeight("Sync", theme_.Metrics.FontSizeM, 0.15f);
  EXPECT_NEAR(f.At(captioned).Rect.Width, 40 + 8 + caption, 0.01f);
  // The surface centred in the node without a caption, at its left edge with one.
  EXPECT_EQ(switchSurfaceRect(f, f.At(plain)), (gfx::Rect{a.Rect.X + 12, a.Rect.Y + 8, 40, 24}));
  const gfx::Rect c = f.At(captioned).Rect;
  EXPECT_EQ(switchSurfaceRect(f, f.At(captioned)), (gfx::Rect{c.X, c.Y + 8, 40, 24}));
  // The runtime painted the tracks; the painter the thumbs and regions.
  const gfx::Rect l = f.At(loading).Rect;
  EXPECT_EQ(t::Hits(canvas_),
            (std::vector<std::string>{
                t::Hit("", {a.Rect.X, a.Rect.Y, 64, 40}, gfx::Role::kSwitch, "checked"),
                // The runtime's caption, a label of the switch beside its track.
                t::Hit("Sync", {c.X + 48, c.Y + (c.Height - 21) / 2, c.Width - 48, 21},
                       gfx::Role::kButton),
                t::Hit("Sync", {c.X - 12, c.Y, 64, 40}, gfx::Role::kSwitch),
                // Loading: skipped by Tab, not disabled; over the node, as asked.
                t::Hit("", l, gfx::Role::kSwitch, "skiptab"),
            }));
  bool thumb = false;
  for (const gfx::Rectangle& r : canvas_.Rectangles()) {
    thumb |= r.Bounds == gfx::Rect{a.Rect.X + 12 + 20, a.Rect.Y + 12, 16, 16} &&
             r.Color == gfx::Color{1, 1, 1, 1};
  }
  EXPECT_TRUE(thumb);
}

// Pages bound by ui::Configure in a headless window on the manual clock.
class ControlPageTest : public app::HeadlessWindowTest {
 protected:
  void Open(std::function<void(Ctx&)> view) {
    page_ = ui::NewPage({.View = std::move(view), .Theme = gfx::LightTheme()});
    app::Config c;
    c.Invalidator = std::make_shared<app::Invalidator>(std::make_shared<platform::Waker>(timers_));
    OpenWindow(ui::Configure(page_, std::move(c)));
    ManualCanvasClock();
  }
  // Which spoke of the spinner drawn in colour c is opaque; -1 without one.
  int opaqueSpoke(gfx::Color c) const {
    int spoke = -1, n = -1;
    float alpha = -1;
    uint32_t order = 0;
    for (const gfx::Triangle& t : canvas_->Triangles()) {
      if (t.Color.Red != c.Red || t.Color.Green != c.Green || t.Color.Blue != c.Blue) continue;
      if (n < 0 || t.Order != order) {
        // A new spoke starts with a new order number or a new alpha.
        if (n < 0 || t.Color.Alpha != alpha) ++n;
      }
      order = t.Order;
      if (t.Color.Alpha != alpha) alpha = t.Color.Alpha;
      if (t.Color.Alpha == c.Alpha) spoke = n;
    }
    return spoke;
  }

  std::shared_ptr<base::Page> page_;
};

TEST_F(ControlPageTest, LoadingButtonSpinsEvery100ms) {
  Open([](Ctx& ctx) {
    const Box b = ui::Button(ctx, "Saving");
    ctx.f->TextAt(b.GetI()).Loading = true;
  });
  ASSERT_TRUE(window_->CallRedraw());
  const gfx::Color colour = gfx::LightTheme().PrimaryForeground;
  std::vector<int> phases;
  for (int k = 0; k < 9; ++k) {
    const int64_t now = canvas_->Now();
    const int spoke = opaqueSpoke(colour);
    EXPECT_EQ(spoke, static_cast<int>((now / (100 * app::kMs)) % 8)) << "at " << now;
    phases.push_back(spoke);
    ASSERT_TRUE(RedrawsBy(1));
  }
  // Over 800 ms and more each step shows once and the phase wraps.
  std::vector<int> sorted(phases.begin(), phases.begin() + 8);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(phases[8], phases[0]);
}

TEST_F(ControlPageTest, ReducedMotionStopsTheSpinner) {
  Open([](Ctx& ctx) {
    const Box b = ui::Button(ctx, "Saving");
    ctx.f->TextAt(b.GetI()).Loading = true;
  });
  // The window's first paint, before the setting, asked for one frame.
  canvas_->SetReduceMotion(true);
  ASSERT_TRUE(RedrawsBy(1));
  timers_->Advance(250 * app::kMs);
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_EQ(opaqueSpoke(gfx::LightTheme().PrimaryForeground), 0);
  EXPECT_FALSE(RedrawsBy(1));  // none asked since
}

TEST_F(ControlPageTest, SegmentKeysSkipDisabledSegments) {
  const gfx::Scope scope{77};
  gfx::ID chosen = scope.At(0);
  Open([&](Ctx& ctx) {
    useSegmented();
    const style::SegmentOption options[] = {
        {scope.At(0), "One", false}, {scope.At(1), "Two", true}, {scope.At(2), "Three", false}};
    ctx.f->Segmented(options, chosen).Width(300);
  });
  ASSERT_TRUE(window_->CallRedraw());
  const std::vector<std::string> hits = t::Hits(*canvas_);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[1].find("disabled") != std::string::npos, true);
  // Tab reaches the one stop, the selected segment; Right passes the disabled one.
  ASSERT_TRUE(window_->CallKey({.Key = gfx::Key::kTab}));
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_EQ(canvas_->Focused(), scope.At(0));
  ASSERT_TRUE(window_->CallKey({.Key = gfx::Key::kRight}));
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_EQ(canvas_->Focused(), scope.At(2));
  ASSERT_TRUE(window_->CallKey({.Key = gfx::Key::kLeft}));
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_EQ(canvas_->Focused(), scope.At(0));
}

}  // namespace
}  // namespace nodra::ui
