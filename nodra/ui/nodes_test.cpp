/*
 * Checks the measurers and painters through whole page passes, and the look lookup, surface and
 * baseline helpers by direct calls on a frame. In the first group a test declares nodes in a
 * callback, Draw lays them out and paints them, and the test then reads the measured Pref from the
 * frame or the copies that recording content painters left in a static record. The registrations
 * and that record outlast a single test, so the record is emptied before each one. The second
 * group runs no layout or paint: it begins a frame, adds a node, writes by hand the Pref or Rect
 * the helper reads, and compares the answer.
 */
#include "nodra/ui/nodes.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodra/base/field.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::ui {
namespace {

using base::Ctx;
using base::Frame;
using base::Kind;
using base::Node;

constexpr uint32_t kDisabled = base::kFlagDisabled, kSmall = base::kFlagSmall,
                   kColor = base::kFlagColorSet, kNoBorder = base::kFlagBorderless,
                   kTextField = base::kFlagThemed;

// The measurers under test in the kind tables; their painters draw nothing,
// except the text area's, which runs the width settle of its painter.
class MeasureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The sizes here are those of unstyled fields: a field's look that an
    // earlier suite installed gives a themed text area its border. It comes
    // back afterwards for the suites that count on their installers having
    // run once.
    savedEntryLook_ = base::TextEntryLookHook;
    // Cleared before the first pass, because the expected text area heights below, such as 64 and
    // 65, are those without a look's border.
    base::TextEntryLookHook = nullptr;
    base::SetControlMeasurer(Kind::kInput, measureInputNode);
    base::SetControlMeasurer(Kind::kInputGroup, measureInputGroupNode);
    base::SetControlMeasurer(Kind::kTextarea, measureTextareaNode);
    base::SetControlMeasurer(Kind::kSegmented, measureSegmentedNode);
    base::SetControlMeasurer(Kind::kSplitter, measureSplitterNode);
    base::SetControlPainter(Kind::kSegmented, [](Frame&, Node&, gfx::Rect) {});
    // The recording painters capture nothing and reach their record through the static painted():
    // they are registered once for the suite, while gtest builds a new fixture object for each
    // test.
    base::SetControlPainter(Kind::kInput, [](Frame& f, Node& n, gfx::Rect) {
      paintInputControl(f, n,
                        [](gfx::Canvas&, gfx::Rect, gfx::Rect, const gfx::Theme&,
                           const base::InputSnapshot& s) { painted().inputs.push_back(s); });
    });
    base::SetControlPainter(Kind::kInputGroup, [](Frame& f, Node& n, gfx::Rect) {
      paintInputGroupControl(
          f, n, [](gfx::Canvas&, gfx::Rect, const gfx::Theme&, const base::InputGroupSnapshot&) {
            ++painted().groups;
          });
    });
    base::SetControlPainter(Kind::kTextarea, [](Frame& f, Node& n, gfx::Rect) {
      paintTextareaControl(f, n,
                           [](gfx::Canvas&, gfx::Rect, gfx::Rect, const gfx::Theme& theme,
                              const base::TextareaSnapshot& s) {
                             painted().areas.push_back(s);
                             // The node's colour reaches a text area through the theme copy and
                             // not through the snapshot, so the foreground is recorded beside it;
                             // both vectors grow together and share their indices.
                             painted().foregrounds.push_back(theme.Foreground);
                           });
    });
    base::SetControlPainter(Kind::kSplitter, paintSplitterControl);
  }
  static void TearDownTestSuite() { base::TextEntryLookHook = savedEntryLook_; }
  // The record is static and would otherwise still hold what the previous test painted, which
  // would upset the exact counts the tests expect.
  void SetUp() override { painted() = {}; }

  // Static because SetUpTestSuite runs before a fixture object exists and TearDownTestSuite after
  // the last one is gone.
  inline static decltype(base::TextEntryLookHook) savedEntryLook_;

  // What the content painters were handed, in paint order.
  struct Painted {
    // Held by value: the painter may hand over its per-thread scratch record, which the next
    // adjusted input overwrites, so a kept reference would show the wrong declaration.
    std::vector<base::InputSnapshot> inputs;
    std::vector<base::TextareaSnapshot> areas;
    std::vector<gfx::Color> foregrounds;
    int groups = 0;
  };
  static Painted& painted() {
    static Painted p;
    return p;
  }

  // One pass of declare in a 300 x 400 window; answers the frame.
  Frame& Pass(const std::function<void(Ctx&)>& declare, float width = 300) {
    // Draw runs declare and then the layout and paint passes, so by the time it returns the
    // measured sizes, the painted record and the retry count are all there to read. The frame
    // stays the page's own; node indices taken inside declare are used on it afterwards.
    page_->Draw(canvas_, declare, {0, 0, width, 400});
    return *page_->Holder().Frame;
  }

  // Declared before page_, whose retry callback writes it through this, so that it is initialised
  // before the page and destroyed after it.
  int retries_ = 0;
  // The retry callback only counts. A test that wants the further pass runs it itself with another
  // Pass.
  std::unique_ptr<base::Page> page_ =
      base::NewPage({.View = [](Ctx&) {}, .OnRetry = [this] { ++retries_; }});
  gfx::Canvas canvas_;
};

// What a case declares: one control node, its side records set, in a column.
struct NodeCase {
  const char* name;
  Kind kind;
  uint32_t flags = 0;
  // Zero means not set: the loop writes a value to the node only when it is positive, so a case
  // that leaves fontSize out exercises the fallback to the declaration's size and then to the
  // theme's.
  float fontSize = 0, lineH = 0, border = 0, pad = 0;
  float declaredSize = 0;  // input: the declaration's text size; text area: TextSize
  bool multiline = false;  // input group
  int32_t maxLines = 0;    // text area
  std::string value;       // text area
  std::string count;       // text area counter
  // Width first, then height.
  std::array<float, 2> want;
};

TEST_F(MeasureTest, PreferredSizes) {
  // Rows of a single character, broken by explicit newlines, make the row count ten without
  // depending on how wide the canvas measures text.
  const std::string tenLines = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10";
  // The plain input with border 1, padding 4 and font 12 has a line of 12 + 7 = 19, so it is 2 + 8
  // = 10 wide and 19 + 2 + 8 = 29 high. The same font in a text field gives 19 as well, which the
  // control height raises to 32, while a line of 30 with border 1 and padding 2 gives 36 and wins.
  // The text area case of 65 lies just above the minimum of 64, so the minimum cannot hide its
  // sum.
  const NodeCase cases[] = {
      {.name = "text field, font 12",
       .kind = Kind::kInput,
       .flags = kTextField,
       .fontSize = 12,
       .want = {0, 32}},
      {.name = "text field, tall line wins",
       .kind = Kind::kInput,
       .flags = kTextField | kSmall,
       .lineH = 30,
       .border = 1,
       .pad = 2,
       .want = {0, 36}},
      {.name = "plain input, font 12", .kind = Kind::kInput, .fontSize = 12, .want = {0, 19}},
      {.name = "plain input, border and padding",
       .kind = Kind::kInput,
       .flags = kDisabled | kColor,
       .fontSize = 12,
       .border = 1,
       .pad = 4,
       .want = {10, 29}},
      {.name = "plain input, no border",
       .kind = Kind::kInput,
       .flags = kNoBorder,
       .fontSize = 12,
       .border = 3,
       .want = {0, 19}},
      {.name = "plain input, the declaration's size",
       .kind = Kind::kInput,
       .declaredSize = 16,
       .want = {0, 23}},
      {.name = "plain input, the theme's size", .kind = Kind::kInput, .want = {0, 21}},
      {.name = "input group", .kind = Kind::kInputGroup, .want = {0, 32}},
      {.name = "multi-line input group",
       .kind = Kind::kInputGroup,
       .multiline = true,
       .want = {0, 64}},
      {.name = "plain text area", .kind = Kind::kTextarea, .pad = 3, .want = {6, 27}},
      {.name = "text area field, at least 64",
       .kind = Kind::kTextarea,
       .flags = kTextField,
       .count = "3/80",
       .want = {0, 64}},
      {.name = "text area field, insets and counter",
       .kind = Kind::kTextarea,
       .flags = kTextField,
       .lineH = 40,
       .pad = 2,
       .count = "3/80",
       .want = {0, 65}},
      {.name = "wrapping text area, rows past the limit",
       .kind = Kind::kTextarea,
       .flags = kTextField,
       .maxLines = 3,
       .value = tenLines,
       .want = {0, 79}},
      {.name = "wrapping text area, one row",
       .kind = Kind::kTextarea,
       .flags = kTextField,
       .maxLines = 3,
       .value = "1",
       .want = {0, 64}},
      {.name = "segmented, no options", .kind = Kind::kSegmented, .want = {8, 32}},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    base::TextareaLayout layout;
    // Rows count towards the height only once the layout has a width, and a fresh layout has 0.
    // Setting 200 beforehand makes the line limit take effect in the single pass each case runs.
    layout.SetBoxWidth(200);
    int32_t at = -1;
    Frame& f = Pass([&](Ctx& ctx) {
      Frame& fr = *ctx.f;
      base::Box b;
      switch (c.kind) {
        case Kind::kInput: {
          base::InputSnapshot s;
          s.Text.Size = c.declaredSize;
          b = fr.InputBase(s);
          break;
        }
        case Kind::kInputGroup:
          b = fr.Slot();
          fr.At(b.GetI()).Kind = Kind::kInputGroup;
          // Aux is the group's index in the frame's widget records, so it has to be taken from the
          // size before the push: with no groups yet it is 0, the place the new record then gets.
          fr.TextAt(b.GetI()).Aux = static_cast<int32_t>(base::WidgetsOf(fr).groups.size());
          base::WidgetsOf(fr).groups.push_back({.Multiline = c.multiline});
          break;
        case Kind::kTextarea: {
          base::TextareaSnapshot s;
          s.TextSize = c.declaredSize;
          s.Value = c.value;
          s.Count = c.count;
          s.Layout = &layout;
          b = fr.TextareaBase(s);
          break;
        }
        default:
          b = fr.Segmented({}, {});
          break;
      }
      at = b.GetI();
      // Added to whatever flags the builder set instead of replacing them. All of these writes
      // happen inside the callback, since the layout pass that follows is what reads them.
      fr.At(at).Flags |= c.flags;
      if (c.fontSize > 0) fr.TextAt(at).FontSize = c.fontSize;
      if (c.maxLines > 0) fr.TextAt(at).MaxLines = c.maxLines;
      if (c.lineH > 0) fr.RareAt(at).LineH = c.lineH;
      // The case with the no-border flag gets its width of 3 here too; its expected height of 19
      // shows that the flag overrides a width that is set.
      if (c.border > 0) b.Border(c.border, gfx::Color{0, 0, 0, 1});
      if (c.pad > 0) b.Pad(c.pad);
    });
    // Still -1 if the callback never ran; stopping here keeps the next line from indexing the
    // frame with it.
    ASSERT_GE(at, 0);
    // Pref and not Rect, because Pref is what the measurer wrote, while Rect is the outcome of
    // layout.
    EXPECT_EQ(f.WorkOf(at).Pref, c.want);
  }
}

TEST_F(MeasureTest, SegmentedAddsEachLabel) {
  const std::vector<base::SegmentOption> options = {{{}, "Day", false}, {{}, "Week", false}};
  int32_t at = -1;
  Frame& f = Pass([&](Ctx& ctx) { at = ctx.f->Segmented(options, {}).GetI(); });
  // Taken from the same canvas the pass measured with, so the test does not depend on the font's
  // actual widths. 14 is the theme's medium font size, and the 28 is added once per label.
  const float want = 8 + canvas_.TextWidthWeight("Day", 14, 0.15f) + 28 +
                     canvas_.TextWidthWeight("Week", 14, 0.15f) + 28;
  EXPECT_FLOAT_EQ(f.WorkOf(at).Pref[0], want);
  // Guards the comparison above: if the canvas measured both labels as 0 wide, the sum would be
  // just 8 + 56 = 64 and the test would say nothing about label widths.
  EXPECT_GT(want, 8 + 2 * 28);
}

TEST_F(MeasureTest, SplitterThicknessAcrossItsParent) {
  struct Case {
    const char* name;
    bool row;
    float thickness;
    std::array<float, 2> want;
  } cases[] = {
      {"column, thickness 0", false, 0, {0, 8}},
      {"column, thickness 12", false, 12, {0, 12}},
      {"row, thickness 0", true, 0, {8, 0}},
      {"row, thickness 6", true, 6, {6, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The splitter is given a pointer to this state, so it is declared outside the callback and
    // lives through the whole pass.
    base::SplitterState state;
    int32_t at = -1;
    Frame& f = Pass([&](Ctx& ctx) {
      const base::Box parent = c.row ? ctx.f->Row() : ctx.f->Column();
      parent.Children([&] {
        ctx.f->Text("first");
        at = ctx.f->Splitter(ctx.page->ControlID(3), &state).GetI();
        // The thickness is written straight into the splitter's record, found through the node's
        // Aux, before layout measures it. A 0 falls back to 8, and the parent decides the axis: 12
        // in a column gives {0, 12}, 6 in a row gives {6, 0}.
        base::WidgetsOf(*ctx.f)
            .splits[static_cast<size_t>(ctx.f->TextOf(ctx.f->At(at)).Aux)]
            .thickness = c.thickness;
        ctx.f->Text("second");
      });
    });
    EXPECT_EQ(f.WorkOf(at).Pref, c.want);
  }
}

// The node's flags and side records adjust the declaration the content
// painter gets.
TEST_F(MeasureTest, InputPainterAdjustsTheDeclaration) {
  const gfx::Color red{1, 0, 0, 1};
  struct Case {
    const char* name;
    uint32_t flags;
    bool readOnly, textEnd;
    gfx::Alignment alignment;
    float fontSize, weight;
    // Expected
    bool disabled, caret;
    gfx::Alignment wantAlignment;
    float size, wantWeight;
    bool colour, mono;
    // Last and defaulted, so that just the one case that needs it names it. That case has no node
    // flags at all, yet its caret must still go: a disabled declaration with a caret counts as one
    // to be adjusted.
    bool declaredDisabled = false;
  } cases[] = {
      {"as declared", 0, false, false, gfx::Alignment::kLeft, 0, 0, false, true,
       gfx::Alignment::kLeft, 13, 0.2f, false, false},
      {"disabled by the node", kDisabled, false, false, gfx::Alignment::kLeft, 0, 0, true, false,
       gfx::Alignment::kLeft, 13, 0.2f, false, false},
      {"read-only shows no caret", 0, true, false, gfx::Alignment::kLeft, 0, 0, false, false,
       gfx::Alignment::kLeft, 13, 0.2f, false, false},
      {"disabled as declared shows no caret", 0, false, false, gfx::Alignment::kLeft, 0, 0, true,
       false, gfx::Alignment::kLeft, 13, 0.2f, false, false, true},
      {"text end from the left", 0, false, true, gfx::Alignment::kLeft, 0, 0, false, true,
       gfx::Alignment::kEnd, 13, 0.2f, false, false},
      {"text end from the start", 0, false, true, gfx::Alignment::kStart, 0, 0, false, true,
       gfx::Alignment::kEnd, 13, 0.2f, false, false},
      {"text end keeps a centre", 0, false, true, gfx::Alignment::kCenter, 0, 0, false, true,
       gfx::Alignment::kCenter, 13, 0.2f, false, false},
      {"the node's font, weight and colour", kColor | kSmall, false, false, gfx::Alignment::kLeft,
       18, 0.5f, false, true, gfx::Alignment::kLeft, 18, 0.5f, true, false},
      {"monospace in the node's face", base::kFlagMono | kNoBorder, false, false,
       gfx::Alignment::kLeft, 0, 0, false, true, gfx::Alignment::kLeft, 13, 0.2f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp clears the record once per test, not per case, and the check below expects exactly one
    // input.
    painted() = {};
    Pass([&](Ctx& ctx) {
      base::InputSnapshot s;
      s.ReadOnly = c.readOnly;
      s.Disabled = c.declaredDisabled;
      // On in every case, so a missing caret in the result can come only from the adjustment.
      s.ShowCaret = true;
      s.Alignment = c.alignment;
      s.Text.Size = 13;
      s.Text.Weight = 0.2f;
      const int32_t i = ctx.f->InputBase(s).GetI();
      ctx.f->At(i).Flags |= c.flags;
      // The node's own size and weight are written only when the case gives them; otherwise the
      // declared 13 and 0.2 must come through unchanged.
      if (c.fontSize > 0) ctx.f->TextAt(i).FontSize = c.fontSize;
      if (c.weight > 0) ctx.f->TextAt(i).Weight = c.weight;
      if (c.flags & kColor) ctx.f->TextAt(i).Color = red;
      // Turns a left or start alignment into the end one, while an explicit centre stays as it is.
      if (c.textEnd) ctx.f->RareAt(i).TextEnd = true;
      if (c.flags & base::kFlagMono) ctx.f->RareAt(i).Face = gfx::MonoFace::kClassic;
    });
    ASSERT_EQ(painted().inputs.size(), 1u);
    const base::InputSnapshot& got = painted().inputs[0];
    EXPECT_EQ(got.Disabled, c.disabled);
    EXPECT_EQ(got.ShowCaret, c.caret);
    EXPECT_EQ(got.Alignment, c.wantAlignment);
    EXPECT_EQ(got.Text.Size, c.size);
    EXPECT_EQ(got.Text.Weight, c.wantWeight);
    // Compared as a yes or no, so that the cases without a colour are checked too. The monospace
    // case follows the coloured one and is adjusted in the same scratch record, so it also shows
    // that the earlier red, 18 and 0.5 do not carry over.
    EXPECT_EQ(got.Text.Color == red, c.colour);
    EXPECT_EQ(got.Text.Mono, c.mono);
    EXPECT_EQ(got.Text.MonoFace, c.mono ? gfx::MonoFace::kClassic : gfx::MonoFace::kDefault);
  }
}

TEST_F(MeasureTest, AnInputWithAddonsGoesToTheAddonsStep) {
  int addonCalls = 0;
  Pass([&](Ctx& ctx) {
    base::InputSnapshot s;
    s.Value = "with addons";
    const base::Box b = ctx.f->InputBase(s);
    b.Addons().end.Text = "3/80";
    // Set on the frame during declare, so it is in place when the paint pass reaches the inputs.
    // It receives the record itself by pointer, which is how the text of the end slot can be
    // checked.
    ctx.f->PaintAddonsFn = [&](Frame&, Node&, base::InputSnapshot got, base::FieldAddons* a) {
      ++addonCalls;
      EXPECT_EQ(got.Value, "with addons");
      EXPECT_EQ(a->end.Text, "3/80");
    };
    // The hook is set for this input as well, but its addons index is 0, which means none, so it
    // must still reach the content painter. Hence one call of each kind.
    ctx.f->InputBase({});  // and one without
  });
  EXPECT_EQ(addonCalls, 1);
  EXPECT_EQ(painted().inputs.size(), 1u);
}

TEST_F(MeasureTest, TextareaAndGroupPainters) {
  const gfx::Color teal{0, 0.5f, 0.5f, 1};
  Pass([&](Ctx& ctx) {
    base::TextareaSnapshot s;
    s.ShowCaret = true;
    s.TextWeight = 0.3f;
    int32_t i = ctx.f->TextareaBase(s).GetI();  // as declared
    i = ctx.f->TextareaBase(s).GetI();
    ctx.f->At(i).Flags |= kDisabled | kColor;
    ctx.f->TextAt(i).Color = teal;
    ctx.f->TextAt(i).FontSize = 17;
    // A weight of 0 normally reads as not set and leaves the declared 0.3 in force, as the first
    // area shows. With this mark the 0 counts and replaces it.
    ctx.f->TextAt(i).WeightSet = true;  // an explicit regular weight
    // Changed after the first two declarations, which keep their own copies, so the third area
    // alone is read-only.
    s.ReadOnly = true;
    ctx.f->TextareaBase(s);
    const int32_t g = ctx.f->Slot().GetI();
    ctx.f->At(g).Kind = Kind::kInputGroup;
    ctx.f->TextAt(g).Aux = static_cast<int32_t>(base::WidgetsOf(*ctx.f).groups.size());
    base::WidgetsOf(*ctx.f).groups.push_back({});
  });
  // Stops the test before the indexing below when an area was not painted.
  ASSERT_EQ(painted().areas.size(), 3u);
  const auto& a = painted().areas;
  EXPECT_TRUE(a[0].ShowCaret);
  EXPECT_EQ(a[0].TextWeight, 0.3f);
  EXPECT_EQ(painted().foregrounds[0], gfx::LightTheme().Foreground);
  EXPECT_TRUE(a[1].Disabled);
  EXPECT_FALSE(a[1].ShowCaret);
  EXPECT_EQ(a[1].TextSize, 17);
  EXPECT_EQ(a[1].TextWeight, 0);
  EXPECT_EQ(painted().foregrounds[1], teal);
  EXPECT_FALSE(a[2].ShowCaret);
  EXPECT_EQ(painted().groups, 1);
}

// A wrapping text area asks for one more pass when its width changed since
// the last paint, and none while the width stays.
TEST_F(MeasureTest, TextareaWidthSettlesOnTheSecondPass) {
  // Outlives the single passes: the box width one pass leaves here is what the next compares with.
  // The first pass goes from 0 to 300 and asks for a retry, the second finds 300 and stays quiet,
  // the third finds 240 and asks again.
  base::TextareaLayout layout;
  const auto declare = [&](Ctx& ctx) {
    base::TextareaSnapshot s;
    s.Value = "some text";
    s.Layout = &layout;
    // Filling the width ties the node to the window, so the width given to Pass is the one the
    // layout must end up with.
    const base::Box b = ctx.f->TextareaBase(s).FillWidth();
    ctx.f->TextAt(b.GetI()).MaxLines = 3;
  };
  Pass(declare, 300);
  EXPECT_EQ(retries_, 1);
  EXPECT_EQ(layout.BoxWidth(), 300);
  Pass(declare, 300);
  EXPECT_EQ(retries_, 1);
  Pass(declare, 240);
  EXPECT_EQ(retries_, 2);
  EXPECT_EQ(layout.BoxWidth(), 240);

  // Without a line limit the width is not followed.
  base::TextareaLayout unlimited;
  Pass([&](Ctx& ctx) {
    base::TextareaSnapshot s;
    s.Layout = &unlimited;
    ctx.f->TextareaBase(s).FillWidth();
  });
  EXPECT_EQ(retries_, 2);
  // Still the initial width: the settling step neither asks for a pass nor records a width when
  // there is no line limit.
  EXPECT_EQ(unlimited.BoxWidth(), 0);
}

// ---- Direct calls on a frame without a page ----

class FrameNodeTest : public ::testing::Test {
 protected:
  Frame& Begin(float scale) {
    // The scale goes on the canvas that the frame is begun with, since controlBaseline reads it
    // from there and not from an argument.
    canvas_.SetPixelScale(scale);
    return *view_.Begin(&canvas_, 0, 0, 400, 300, gfx::LightTheme());
  }

  gfx::Canvas canvas_;
  base::View view_;
};

TEST_F(FrameNodeTest, ControlBaseline) {
  struct Case {
    const char* name;
    Kind kind;
    float scale, height, fontSize;
    style::Size size = style::Size::kDefault;
    float want;
    bool ownRadius = false;  // a theme of its own that differs in its radius only
  } cases[] = {
      // floor(32 + 2 x 14 x 0.378) / 2
      {"button at scale 2, font 14", Kind::kButton, 2, 32, 14, style::Size::kDefault, 21},
      // No pixel scale counts as 2: floor(33 + 10.584) / 2.
      {"button without a scale", Kind::kButton, 0, 33, 14, style::Size::kDefault, 21.5},
      // floor(12 + 12 x 0.378) / 1: the badge's small font.
      {"badge at scale 1", Kind::kBadge, 1, 24, 0, style::Size::kDefault, 16},
      // Extra small buttons use the small font: floor(12 + 1.5 x 12 x 0.378) / 1.5
      {"extra small button", Kind::kButton, 1.5, 16, 0, style::Size::kExtraSmall, 12},
      // Toggles use FontSizeM: row ceil(20.25 x 2) = 41, floor(20.5 + 10.584) / 2
      {"toggle, fractional height", Kind::kToggle, 2, 20.25, 0, style::Size::kDefault, 15.5},
      // A radius of its own leaves the fonts the page's.
      {"extra small button, own radius", Kind::kButton, 1.5, 16, 0, style::Size::kExtraSmall, 12,
       true},
      {"badge, own radius", Kind::kBadge, 1, 24, 0, style::Size::kDefault, 16, true},
      {"button, own radius and font", Kind::kButton, 2, 32, 14, style::Size::kDefault, 21, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame& f = Begin(c.scale);
    const int32_t i = f.Add(c.kind);
    // Left at 0, the font comes from the kind and the button size: 12 for a badge or an extra
    // small button, 14 for a toggle.
    if (c.fontSize > 0) f.TextAt(i).FontSize = c.fontSize;
    f.TextAt(i).ButtonSize = c.size;
    if (c.ownRadius) {
      f.TextAt(i).Radius = 9;
      f.At(i).Flags |= base::kFlagRadiusSet;
      // Without this check the cases with their own radius could pass while still using the page's
      // theme, and would then not show that the fonts stay the same.
      ASSERT_TRUE(base::HasOwnTheme(f, f.At(i)));
    }
    // The height is given as the measured Pref; no layout has run and the node's Rect is not set
    // here.
    f.WorkOf(i).Pref = {0, c.height};
    EXPECT_FLOAT_EQ(controlBaseline(f, f.At(i)), c.want);
  }
}

// In a rectangle at 10, 20 of 100 x 40, the 14 box is centred at x = 10 + (100 - 14) / 2 = 53 and
// y = 20 + (40 - 14) / 2 = 33. A caption moves x to the left edge, 10. A fixed width of 20 gives x
// = 10 + 40 = 50 and leaves the height at 14.
TEST_F(FrameNodeTest, CheckboxSurface) {
  struct Case {
    const char* name;
    Kind kind;
    const char* caption;
    base::Dimension width;
    gfx::Rect want;
  } cases[] = {
      {"centred without caption", Kind::kCheckbox, "", {}, {53, 33, 14, 14}},
      {"at the left with a caption", Kind::kCheckbox, "Accept", {}, {10, 33, 14, 14}},
      {"a fixed width", Kind::kCheckbox, "", {base::DimKind::kPixels, 20}, {50, 33, 20, 14}},
      {"any other kind: its rectangle", Kind::kButton, "", {}, {10, 20, 100, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame& f = Begin(1);
    const int32_t i = f.Add(c.kind);
    if (*c.caption != 0) f.TextAt(i).Text = f.Intern(c.caption);
    Node& n = f.At(i);
    n.Size[0] = c.width;
    n.Rect = {10, 20, 100, 40};
    EXPECT_EQ(controlSurfaceRect(f, n), c.want);
  }
}

// The look hooks: the element's own recipe, then the page's Styles, then the
// built-in recipe, each told the node's variant and the state.
TEST_F(FrameNodeTest, LookLookupOrder) {
  // Makes a recipe that signs its result: Radius tells which recipe answered, and RingWidth
  // carries the variant it was called with.
  const auto look = [](float radius) {
    return [radius](const gfx::Theme&, style::Variant v, gfx::State) {
      style::ButtonLook l;
      l.Radius = radius;
      l.RingWidth = static_cast<float>(v);
      return l;
    };
  };
  struct Case {
    const char* name;
    bool own, styled;
    float wantButton, wantBadge;
  } cases[] = {
      {"built-in only", false, false, 1, 1},
      {"the page's styles", false, true, 2, 2},
      {"the element's own recipe first", true, true, 3, 2},
      {"own recipe without styles", true, false, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame& f = Begin(1);
    base::Styles styles;
    if (c.styled) {
      styles.Button = look(2);
      styles.Badge = look(2);
      styles.Switch = [](const gfx::Theme&, gfx::State, float on) {
        style::SwitchLook s;
        s.RingWidth = 2 + on;
        return s;
      };
      styles.TextEntry = [](const gfx::Theme&, gfx::State) {
        style::TextEntryLook t;
        t.Radius = 2;
        return t;
      };
    }
    // Set even in the cases without page styles, where the entries are empty: the lookup must then
    // pass over an empty entry, not just a null pointer.
    f.styles = &styles;
    const int32_t i = f.Add(Kind::kButton);
    f.TextAt(i).Variant = style::Variant::kDestructive;
    if (c.own) f.RichAt(i).buttonRecipe = look(3);
    Node& n = f.At(i);
    const style::ButtonLook button = frameButtonLook(f, n, f.Palette, {}, look(1));
    EXPECT_EQ(button.Radius, c.wantButton);
    EXPECT_EQ(button.RingWidth, 1);  // the destructive variant
    // The radius the geometry pass reads follows the same order.
    EXPECT_EQ(frameButtonRadius(f, n, f.Palette, [](const gfx::Theme&) { return 1.0f; }),
              c.wantButton);
    // The same node may carry a button recipe of its own, marked 3, but the badge lookup does not
    // consult it: the answer is 2 with page styles and 1 without.
    EXPECT_EQ(frameBadgeLook(f, n, f.Palette, {}, look(1)).Radius, c.wantBadge);
    const style::SwitchLook sw =
        frameSwitchLook(f, n, f.Palette, 0.5f, {}, [](const gfx::Theme&, gfx::State, float on) {
          style::SwitchLook s;
          s.RingWidth = 1 + on;
          return s;
        });
    // The fraction shows that the progress of 0.5 reached the recipe: 2 + 0.5 from the page's
    // entry, 1 + 0.5 from the built-in one.
    EXPECT_EQ(sw.RingWidth, c.styled ? 2.5f : 1.5f);
    const style::TextEntryLook entry =
        frameTextEntryLook(f, f.Palette, {}, [](const gfx::Theme&, gfx::State) {
          style::TextEntryLook t;
          t.Radius = 1;
          return t;
        });
    EXPECT_EQ(entry.Radius, c.styled ? 2 : 1);
  }
}

}  // namespace
}  // namespace nodra::ui
