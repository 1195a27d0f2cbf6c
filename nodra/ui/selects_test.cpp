// The installed select painter, measurer and look on a page in a headless
// window: the identity names the runtime's clicks rely on, the list's width,
// the window of rows with its scroll actions, the frame's row rectangles,
// the disabled trigger, the preferred size, the page's own look and the
// list's motion.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/base/frame.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/page.h"
#include "nodra/base/select.h"
#include "nodra/style/style.h"
#include "nodra/ui/controls_testutil.h"
#include "nodra/ui/page_testutil.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

using base::Ctx;
using gfx::PointerEventKind;

// Only the alpha is halved; the colour channels stay, as the painter is expected to draw disabled
// content.
gfx::Color HalfOf(gfx::Color c) {
  c.Alpha *= 0.5f;
  return c;
}

// A page with one select bound to the fixture's value and options. Declare runs on each pass and
// reads the fields, so a test sets them before Open, or changes them and calls Redraw. Choosing an
// option writes to value, which is how the tests see a choice.
class SelectPageTest : public PageWindowTest {
 protected:
  SelectPageTest() {
    // Other suites empty the slots; the installer's body runs once.
    installControls();
    useSelect();
    fillSelect();
  }
  void Declare(Ctx& ctx) override {
    base::Row(ctx).Children([&] {
      base::Box b =
          ui::Select(ctx, &value, std::span<const std::string>(options)).Label("Language");
      if (triggerWidth > 0) b.Width(triggerWidth);
      if (fontSize > 0) b.FontSize(fontSize);
      if (disabled) ctx.f->At(b.GetI()).Flags |= base::kFlagDisabled;
      // paintSelect takes the node's text as the placeholder. Since a label is set too, this text
      // does not become the trigger's accessible label.
      ctx.f->TextAt(b.GetI()).Text = ctx.f->Intern("Choose a language");
      // The index belongs to the pass that declared the node, so it is noted anew each time.
      node = b.GetI();
    });
  }

  base::Frame& F() { return *page_->Holder().Frame; }
  base::SelectState& State() { return *page_->selects.at(0); }
  // The declaration lives in the frame's widget records; fetch it again after a Redraw instead of
  // keeping the reference.
  base::SelectDecl& Decl() { return base::WidgetsOf(F()).selects[0]; }
  // The names follow the painter's numbering: options from 0, then for n options the trigger at n,
  // the backdrop at n + 1, the list at n + 2 and the scroll actions at n + 3 and n + 4.
  gfx::ID Name(int name) { return State().scope.At(name); }
  // Null means that the last pass recorded no region for the identity, which the tests use to show
  // that a part is absent. The pointer is into the canvas's records, so look it up again after a
  // Redraw.
  const gfx::Hit* HitOf(gfx::ID id) {
    for (const gfx::Hit& h : canvas_->Hits()) {
      if (h.ID == id) return &h;
    }
    return nullptr;
  }
  const gfx::Hit* ListContainer() {
    for (const gfx::Hit& h : canvas_->Hits()) {
      if (h.Container && h.Role == gfx::Role::kListbox) return &h;
    }
    return nullptr;
  }
  // Returns the first text drawn with exactly this value; with the list open, the chosen label can
  // stand both in the trigger and in its row.
  const gfx::Text* TextOf(std::string_view value) {
    for (const gfx::Text& t : canvas_->Texts()) {
      if (t.Value == value) return &t;
    }
    return nullptr;
  }
  // Presses at the centre of the region recorded by the last pass, then redraws so that the next
  // lookup sees the effect. A missing region fails the test but returns only from this helper, so
  // the caller's later lines still run.
  void Click(gfx::ID id) {
    const gfx::Hit* h = HitOf(id);
    ASSERT_NE(h, nullptr);
    const gfx::Point p{h->Bounds.X + h->Bounds.Width / 2, h->Bounds.Y + h->Bounds.Height / 2};
    base::SendPointer(*window_, PointerEventKind::kMove, p);
    base::SendPointer(*window_, PointerEventKind::kDown, p);
    base::SendPointer(*window_, PointerEventKind::kUp, p);
    Redraw();
  }
  // The frame's row rectangles of the select, by row.
  std::vector<gfx::Rect> Rows() {
    const base::SelectDecl& d = Decl();
    std::vector<gfx::Rect> out;
    // A negative start means the declaration has no row rectangles, and the empty result then
    // fails a caller's size check.
    if (d.rects < 0) return out;
    const auto rows = base::WidgetsOf(F()).rows.span();
    for (size_t i = 0; i < d.labels.size(); ++i) {
      out.push_back(d.RowRect(rows, static_cast<int>(i)));
    }
    return out;
  }

  std::vector<std::string> options = {"English", "Deutsch", "Français", "Italiano", "Español"};
  std::string value = "Deutsch";
  float triggerWidth = 0, fontSize = 0;
  bool disabled = false;
  int32_t node = -1;
};

TEST_F(SelectPageTest, IdentityNamesCarryTheRuntimesClicks) {
  Open(400, 400);
  const int n = 5;
  const gfx::Hit* trigger = HitOf(Name(n));
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->Role, gfx::Role::kCombobox);
  EXPECT_EQ(trigger->Label, "Language");
  EXPECT_EQ(trigger->Value, "Deutsch");
  EXPECT_FALSE(trigger->Expanded);
  // A closed select records no regions for its rows.
  EXPECT_EQ(HitOf(Name(0)), nullptr);

  Click(Name(n));
  ASSERT_TRUE(State().Open);
  ASSERT_NE(HitOf(Name(n)), nullptr);
  EXPECT_TRUE(HitOf(Name(n))->Expanded);
  for (int i = 0; i < n; ++i) {
    const gfx::Hit* row = HitOf(Name(i));
    ASSERT_NE(row, nullptr) << i;
    EXPECT_EQ(row->Role, gfx::Role::kOption);
    EXPECT_EQ(row->Label, options[static_cast<size_t>(i)]);
    // The value "Deutsch" is option 1, so only that row is selected.
    EXPECT_EQ(row->Selected, i == 1);
  }
  const gfx::Hit* backdrop = HitOf(Name(n + 1));
  ASSERT_NE(backdrop, nullptr);
  EXPECT_EQ(backdrop->Label, "Dismiss select");
  // Escape and a click on the backdrop share one identity and so dismiss in the same way.
  EXPECT_EQ(canvas_->EscapeTarget(), Name(n + 1));
  EXPECT_EQ(canvas_->TrappedFocusScope(), Name(n + 2));
  ASSERT_NE(ListContainer(), nullptr);
  EXPECT_EQ(ListContainer()->Label, "Language");
  EXPECT_EQ(HitOf(Name(n + 3)), nullptr);  // every row shows: no scroll actions

  // Dismissing closes the list and must leave the value as it was.
  Click(Name(n + 1));
  EXPECT_FALSE(State().Open);
  EXPECT_EQ(value, "Deutsch");
  EXPECT_EQ(HitOf(Name(n + 1)), nullptr);

  Click(Name(n));
  Click(Name(3));
  EXPECT_FALSE(State().Open);
  EXPECT_EQ(value, "Italiano");
  ASSERT_NE(TextOf("Italiano"), nullptr);
  EXPECT_EQ(TextOf("Italiano")->Style.Color, gfx::LightTheme().Foreground);

  // A value outside the options shows the placeholder and exposes no value.
  value = "Klingon";
  // The value was changed from outside, so a new pass is needed to look it up among the options
  // again.
  Redraw();
  ASSERT_NE(TextOf("Choose a language"), nullptr);
  EXPECT_EQ(TextOf("Choose a language")->Style.Color, gfx::LightTheme().MutedForeground);
  EXPECT_EQ(HitOf(Name(n))->Value, "");
}

// Options longer than a pass reads whole: a label changed in place is
// painted at once among the shown rows, and a letter typed to a label
// changed in place outside the rows read moves the focus to it.
TEST_F(SelectPageTest, ALongListPaintsAndTypesToLabelsChangedInPlace) {
  options.clear();
  for (size_t k = 0; k < 3 * base::SelectState::kSweep; ++k) {
    options.push_back("Option " + std::to_string(k));
  }
  value = options[0];
  Open(400, 400);
  const int n = static_cast<int>(options.size());
  Click(Name(n));
  ASSERT_TRUE(State().Open);
  ASSERT_NE(HitOf(Name(1)), nullptr);
  options[1][0] = 'X';  // the same string and size, another byte
  Redraw();
  EXPECT_NE(TextOf("Xption 1"), nullptr);
  EXPECT_EQ(TextOf("Option 1"), nullptr);
  EXPECT_EQ(HitOf(Name(1))->Label, "Xption 1");

  // Closing by Escape gives the focus back to the trigger, which then receives the typed letter.
  ASSERT_TRUE(window_->CallKey({.Key = gfx::Key::kEscape}));
  Redraw();
  ASSERT_FALSE(State().Open);
  ASSERT_EQ(canvas_->Focused(), Name(n)) << "the trigger has the keys";
  // The index lies 100 past the kSweep labels that start at sweepAt, wrapped to the list's length,
  // so a sweep of that size from there does not reach it.
  const size_t far = (State().sweepAt + base::SelectState::kSweep + 100) % options.size();
  // No other label starts with a z, so the letter has a single match.
  options[far] = "Zebra";
  ASSERT_TRUE(window_->CallKey({.Key = gfx::Key::kNone, .Text = "z"}));
  Redraw();
  Redraw();
  EXPECT_TRUE(State().Open);
  EXPECT_NE(TextOf("Zebra"), nullptr);
  EXPECT_EQ(canvas_->Focused(), Name(static_cast<int>(far)));
}

TEST_F(SelectPageTest, ListIsAtLeast144AndNeverNarrowerThanTheTrigger) {
  struct Case {
    float trigger;
    float atLeast;
  };
  // Under a trigger of 80 the floor of 144 decides the width; a trigger of 320 is over the floor
  // and decides it itself.
  for (const Case& c : {Case{80, 144}, Case{320, 320}}) {
    SCOPED_TRACE(c.trigger);
    triggerWidth = c.trigger;
    Open(400, 400);
    Click(State().triggerID());
    ASSERT_NE(ListContainer(), nullptr);
    const gfx::Rect list = ListContainer()->Bounds;
    EXPECT_GE(list.Width, c.atLeast);
    EXPECT_GE(list.Width, F().At(node).Rect.Width);
    // The list's rectangle goes back to the popup node.
    EXPECT_EQ(F().At(Decl().popup).Rect, list);
    Close();
  }
}

// Rows are 32 high and actions 24, so three rows and both actions take 3 × 32 + 2 × 24 = 144 of
// the window's 180.
TEST_F(SelectPageTest, FiveOptionsWithRoomForThreeScrollByActions) {
  Open(400, 180);  // room for three rows and the two actions
  Click(State().triggerID());
  ASSERT_TRUE(State().Open);
  ASSERT_EQ(State().Visible, 3);
  struct Step {
    int first;
    bool upDisabled, downDisabled;
  };
  const int n = 5;
  // One click on the down action goes from row 0 to row 2, the last start that still fills three
  // of five rows; there the up action becomes enabled and the down action disabled.
  for (const Step& s : {Step{0, true, false}, Step{2, false, true}}) {
    SCOPED_TRACE(s.first);
    ASSERT_EQ(State().First, s.first);
    const gfx::Hit* up = HitOf(Name(n + 3));
    const gfx::Hit* down = HitOf(Name(n + 4));
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(up->Label, "Scroll up");
    EXPECT_EQ(down->Label, "Scroll down");
    EXPECT_EQ(up->Disabled, s.upDisabled);
    EXPECT_EQ(down->Disabled, s.downDisabled);
    EXPECT_EQ(up->Bounds.Height, 24);
    EXPECT_EQ(down->Bounds.Height, 24);
    const std::vector<gfx::Rect> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      // With first at 2, rows 2 to 4 are shown; rows 0 and 1 must read as zero height and have no
      // region.
      const bool shown = i >= s.first && i < s.first + 3;
      EXPECT_EQ(rows[static_cast<size_t>(i)].Height, shown ? 32 : 0);
      EXPECT_EQ(HitOf(Name(i)) != nullptr, shown);
      if (shown) {
        // Row 3 with first at 2 starts 24 + 32 = 56 below the top of the up action.
        EXPECT_EQ(rows[static_cast<size_t>(i)].Y, up->Bounds.Y + 24 + 32 * (i - s.first));
      }
    }
    EXPECT_EQ(down->Bounds.Y, up->Bounds.Y + 24 + 3 * 32);
    // Moves the window on for the next step. After the last step the click falls on the disabled
    // action, and nothing is checked after it.
    Click(Name(n + 4));
  }
}

TEST_F(SelectPageTest, ADisabledSelectDrawsAtHalfAlphaAndSaysSo) {
  disabled = true;
  Open(400, 300);
  const gfx::Theme theme = gfx::LightTheme();
  const gfx::Hit* trigger = HitOf(State().triggerID());
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->Role, gfx::Role::kCombobox);
  EXPECT_TRUE(trigger->Disabled);
  ASSERT_NE(TextOf("Deutsch"), nullptr);
  EXPECT_EQ(TextOf("Deutsch")->Style.Color, HalfOf(theme.Foreground));
  const gfx::Rect r = F().At(node).Rect;
  bool chevron = false;
  for (const gfx::Triangle& t : canvas_->Triangles()) {
    // The chevron is found by place: its first point lies 9 to 25 pixels from the trigger's right
    // edge. The flag keeps the test from passing when no triangle is there.
    if (t.Points[0].X >= r.X + r.Width - 25 && t.Points[0].X <= r.X + r.Width - 9) {
      EXPECT_EQ(t.Color, HalfOf(theme.MutedForeground));
      chevron = true;
    }
  }
  EXPECT_TRUE(chevron);
}

TEST_F(SelectPageTest, PreferredWidthFitsTheWidestOption) {
  const gfx::Metrics m = gfx::LightTheme().Metrics;
  for (const float size : {0.0f, 18.0f}) {
    SCOPED_TRACE(size);
    // Zero leaves the size to the theme, where measureSelect can use WidestOption; a size other
    // than FontSizeM makes it measure each label. Both must agree with the plain loop below. The
    // options have no icons, so no glyph column is added.
    fontSize = size;
    Open(600, 300);
    float widest = 0;
    for (const std::string& o : options) {
      widest = std::max(widest, canvas_->TextWidth(o, size > 0 ? size : m.FontSizeM, 0));
    }
    EXPECT_FLOAT_EQ(F().At(node).Rect.Width, style::SelectDefaultWidth(m, widest));
    // A larger font widens the select but does not raise it: the height comes from the size's
    // geometry.
    EXPECT_EQ(F().At(node).Rect.Height, m.ControlHeight);
    Close();
  }
}

TEST_F(SelectPageTest, ThePagesLookReplacesTheBuiltInOne) {
  const gfx::Color text{0.8f, 0.1f, 0.1f, 1}, chevron{0.1f, 0.1f, 0.8f, 1};
  base::Styles styles;
  // Starts true, so that the false expected at the end also proves that the page's function was
  // called.
  bool placeholderSeen = true;
  styles.Select = [&](const gfx::Theme& theme, gfx::State, bool placeholder) {
    placeholderSeen = placeholder;
    base::SelectLook look;
    look.Text = text;
    look.Chevron = chevron;
    return look;
  };
  Open(400, 300, gfx::LightTheme(), styles);
  ASSERT_NE(TextOf("Deutsch"), nullptr);
  EXPECT_EQ(TextOf("Deutsch")->Style.Color, text);
  EXPECT_FALSE(placeholderSeen);
  bool chevronSeen = false;
  for (const gfx::Triangle& t : canvas_->Triangles()) chevronSeen |= t.Color == chevron;
  EXPECT_TRUE(chevronSeen);
}

TEST_F(SelectPageTest, AZeroTransitionOpensWithoutMotion) {
  struct Case {
    int64_t duration;
    bool still;
  };
  // With no duration the first frame shows the finished list; with 150 ms that frame must still
  // differ from it in place or strength.
  for (const Case& c : {Case{0, true}, Case{150'000'000, false}}) {
    SCOPED_TRACE(c.duration);
    gfx::Theme theme = gfx::LightTheme();
    theme.Transition.Duration = c.duration;
    Open(400, 400, theme);
    Click(State().triggerID());
    ASSERT_NE(ListContainer(), nullptr);
    const gfx::Rect list = ListContainer()->Bounds;
    // The first frame of the list: the panel where it belongs, opaque.
    bool still = false;
    for (const gfx::Rectangle& r : canvas_->Rectangles()) {
      // Comparing the whole colour includes the alpha, so a panel still fading in does not count.
      // The top may be up to one pixel below the list's.
      still |= r.Color == theme.Popover && r.Bounds.Y >= list.Y && r.Bounds.Y <= list.Y + 1;
    }
    EXPECT_EQ(still, c.still);
    Close();
  }
}

}  // namespace
}  // namespace nodra::ui
