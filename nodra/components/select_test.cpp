// The select recorded onto a canvas: the trigger's text, chevron and
// combobox region, the list's width rule and records, the rows and scroll
// actions with their heights, the check, headings, glyphs, what Bare,
// ContentOnly and ChildContent leave out, and the glyph painter.
#include "nodra/components/select.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nodra/components/components_testutil.h"

namespace nodra::components {
namespace {

// Also the bounds expected of the backdrop. The default list runs from y 46 to 198, so it fits
// inside with room to spare.
const gfx::Rect kSelectWindow{0, 0, 400, 300};
const gfx::Rect kSelectTrigger{20, 10, 160, 32};

// Worked out here rather than through detail::HalfAlpha, so a change to that helper shows up as a
// mismatch. The colour channels stay as they are.
gfx::Color Half(gfx::Color c) {
  c.Alpha *= 0.5f;
  return c;
}

// Holds the canvas, theme and identities the tests draw with, plus lookups that read the records
// back. Googletest builds a new fixture for each test, but a test that loops over cases on the
// shared canvas must call Reset itself, or records of one case would satisfy the checks of the
// next.
class SelectComponentTest : public ::testing::Test {
 protected:
  // With no transition time, the recorded colours and rectangles can be compared exactly instead
  // of being caught partway through a change.
  SelectComponentTest() { theme.Transition.Duration = 0; }

  // A closed, enabled select with a chosen value; each test changes just the fields it is about.
  // The list's width of 100 is deliberately under the minimum, so the width rule is at work in the
  // tests that open it.
  SelectOptions Options() {
    SelectOptions o;
    o.ID = scope.At(5);
    o.Label = "Language";
    o.Value = "English";
    o.Placeholder = "Choose a language";
    o.Hint = "The interface language";
    o.Window = kSelectWindow;
    o.Layer = 20;
    o.DismissID = scope.At(6);
    o.ListID = scope.At(7);
    // The list starts 4 below the trigger, which ends at y 42. Its height is three rows of 32, the
    // 4 free at top and bottom, and two scroll actions of 24: 96 + 8 + 48 = 152.
    o.ListBounds = {20, 46, 100, 3 * 32 + 8 + 48};
    return o;
  }
  Select Begin(const SelectOptions& o, gfx::Rect r = kSelectTrigger) {
    return BeginSelect(&canvas, r.X, r.Y, r.Width, r.Height, theme, o);
  }
  // Finds the first region with the identity. The pointer looks into the canvas's own records, so
  // look it up after the drawing is done and do not use it after Reset.
  const gfx::Hit* HitOf(gfx::ID id) const {
    for (const gfx::Hit& h : canvas.Hits()) {
      if (h.ID == id) return &h;
    }
    return nullptr;
  }
  // Matches the whole string and returns the first hit, so a label used by both the trigger and a
  // row would find the trigger's, which is drawn first. Tests that add an "English" row therefore
  // clear the trigger's value.
  const gfx::Text* TextOf(std::string_view value) const {
    for (const gfx::Text& t : canvas.Texts()) {
      if (t.Value == value) return &t;
    }
    return nullptr;
  }
  // The colours of the triangle runs (icons, chevrons, checks) inside r.
  std::vector<gfx::Color> MarksIn(gfx::Rect r) const {
    // A triangle counts only when all three points lie in r, with 0.01 of slack for rounding.
    // Neighbours of one colour collapse into a single entry, so a chevron made of many triangles
    // gives one colour, and an empty result means no mark lies wholly inside.
    std::vector<gfx::Color> out;
    for (const gfx::Triangle& t : canvas.Triangles()) {
      bool inside = true;
      for (const gfx::Point& p : t.Points) {
        inside = inside && p.X >= r.X - 0.01f && p.X <= r.X + r.Width + 0.01f &&
                 p.Y >= r.Y - 0.01f && p.Y <= r.Y + r.Height + 0.01f;
      }
      if (inside && (out.empty() || !(out.back() == t.Color))) out.push_back(t.Color);
    }
    return out;
  }

  gfx::Canvas canvas;
  gfx::Theme theme = gfx::LightTheme();
  // Numbers from 0 up are rows, 5 to 7 the trigger, backdrop and list, 13 and 14 the scroll
  // actions. Keep new ones apart, since HitOf returns the first match.
  gfx::Scope scope{9};
};

TEST_F(SelectComponentTest, TriggerShowsValueOrPlaceholderAndRecordsACombobox) {
  // The value goes in and shown is the text expected on the canvas; the two differ only in the
  // placeholder case.
  struct Case {
    const char* name;
    std::string_view value;
    bool disabled, invalid, open;
    std::string_view shown;
    gfx::Color text, chevron;
  };
  const gfx::Theme& t = theme;
  const Case cases[] = {
      {"chosen", "English", false, false, false, "English", t.Foreground, t.MutedForeground},
      {"placeholder", "", false, false, false, "Choose a language", t.MutedForeground,
       t.MutedForeground},
      {"disabled", "English", true, false, false, "English", Half(t.Foreground),
       Half(t.MutedForeground)},
      {"invalid and open", "English", false, true, true, "English", t.Foreground,
       t.MutedForeground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Reset();
    SelectOptions o = Options();
    o.Value = c.value;
    o.Disabled = c.disabled;
    o.Invalid = c.invalid;
    o.Open = c.open;
    Select s = Begin(o);
    // Called for the closed cases as well, where it must do nothing.
    s.End();

    const gfx::Text* text = TextOf(c.shown);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Style.Color, c.text);
    EXPECT_EQ(text->Style.Size, theme.Metrics.FontSizeM);
    const float inset = theme.Metrics.TextInsetX();
    EXPECT_EQ(text->Bounds.X, kSelectTrigger.X + inset);
    // The numbers are written out because the constants are private to select.cpp: 25 is the
    // chevron's inset and 6 the gap before it.
    EXPECT_EQ(text->Bounds.Width, kSelectTrigger.Width - inset - 25 - 6);
    // A single entry shows that the chevron was drawn in one colour and that no other mark falls
    // in its box.
    EXPECT_EQ(MarksIn({kSelectTrigger.X + kSelectTrigger.Width - 25, kSelectTrigger.Y, 16,
                       kSelectTrigger.Height}),
              std::vector<gfx::Color>{c.chevron});

    const gfx::Hit* hit = HitOf(o.ID);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->Role, gfx::Role::kCombobox);
    EXPECT_EQ(hit->Bounds, kSelectTrigger);
    EXPECT_EQ(hit->Label, "Language");
    // For the placeholder case an empty value is expected here although text is on screen: the
    // region must not report the placeholder as a choice.
    EXPECT_EQ(hit->Value, c.value);
    EXPECT_EQ(hit->Hint, "The interface language");
    EXPECT_EQ(hit->Disabled, c.disabled);
    EXPECT_EQ(hit->Invalid, c.invalid);
    EXPECT_EQ(hit->Expanded, c.open);
  }
}

TEST_F(SelectComponentTest, DegenerateTriggersDrawNothing) {
  SelectOptions o = Options();
  // Asking for an open list shows that a trigger that cannot be drawn suppresses its list too.
  o.Open = true;
  struct Case {
    const char* name;
    gfx::Canvas* canvas;
    float width, height;
  };
  const Case cases[] = {{"no canvas", nullptr, 160, 32}, {"no width", &canvas, 0, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Reset();
    Select s = BeginSelect(c.canvas, 20, 10, c.width, c.height, theme, o);
    EXPECT_FALSE(s.IsOpen());
    // The surface was never made, so the call has to return before reaching for it.
    EXPECT_EQ(s.AddItem({.ID = scope.At(0), .Label = "English"}), gfx::Rect{});
    s.End();
    EXPECT_TRUE(canvas.Hits().empty());
    EXPECT_TRUE(canvas.Texts().empty());
  }
  // A height of 0 or less takes the geometry's: small is 4 lower, extra
  // small 8 lower.
  for (const auto& [size, less] : {std::pair{1, 4.0f}, {2, 8.0f}}) {
    canvas.Reset();
    o.Size = static_cast<uint8_t>(size);
    // The height of -1 makes BeginSelect use the geometry's, and the region's bounds below show
    // which one it took.
    Select s = BeginSelect(&canvas, 20, 10, 160, -1, theme, o);
    s.End();
    ASSERT_NE(HitOf(o.ID), nullptr);
    // Measured against the theme's control height, so the check holds if the theme changes its
    // default but keeps the steps of 4 and 8.
    EXPECT_EQ(HitOf(o.ID)->Bounds.Height, theme.Metrics.ControlHeight - less);
  }
}

// A closed select's trigger painted alone records what BeginSelect records
// for it, in every form of the options.
TEST_F(SelectComponentTest, TheTriggerAloneDrawsAsAClosedSelect) {
  const SelectOptions base = Options();
  // Copies the plain options and applies one change, so a failing case points at the fields named
  // in its own lambda.
  const auto with = [&](auto change) {
    SelectOptions o = base;
    change(o);
    return o;
  };
  const std::vector<std::pair<std::string, SelectOptions>> cases = {
      {"plain", base},
      {"placeholder", with([](SelectOptions& o) { o.Value = {}; })},
      {"disabled and invalid", with([](SelectOptions& o) { o.Disabled = o.Invalid = true; })},
      {"no identity", with([](SelectOptions& o) { o.ID = {}; })},
      {"bare", with([](SelectOptions& o) { o.Bare = true; })},
      {"content only", with([](SelectOptions& o) {
         // Sets all the overrides at once, with values unlike the theme's, so that one ignored by
         // only one of the two painters would show as a difference.
         o.ContentOnly = true;
         o.ContentRect = {30, 10, 100, 32};
         o.Foreground = {0.2f, 0.3f, 0.4f, 1};
         o.Chevron = {0.5f, 0.1f, 0.1f, 0.5f};
         o.HasForeground = o.HasChevron = true;
         o.Weight = 0.2f;
         o.FontSize = 17;
       })},
      {"child content", with([](SelectOptions& o) { o.ChildContent = o.ContentOnly = true; })},
      {"a text glyph", with([](SelectOptions& o) { o.Glyph.Text = "A"; })},
      {"small", with([](SelectOptions& o) { o.Size = 1; })},
  };
  for (const auto& [name, o] : cases) {
    // At -1 both painters must work out the height themselves, which matters most for the small
    // case, where it is 4 lower.
    for (const float height : {32.0f, -1.0f}) {
      SCOPED_TRACE(name + (height < 0 ? " at the geometry's height" : ""));
      // Separate canvases prepared by the same calls, so a difference in the records can only come
      // from the painter used.
      gfx::Canvas alone, begun;
      for (gfx::Canvas* c : {&alone, &begun}) {
        c->Reset();
        c->BeginFrame();
      }
      PaintSelectTrigger(&alone, 20, 10, 160, height, theme, o);
      Select s = BeginSelect(&begun, 20, 10, 160, height, theme, o);
      s.End();
      EXPECT_EQ(Ops(alone), Ops(begun));
      // An assertion rather than an expectation: the loop below indexes both lists with one
      // counter, and unequal sizes would read past the end.
      ASSERT_EQ(alone.Hits().size(), begun.Hits().size());
      for (size_t i = 0; i < alone.Hits().size(); ++i) {
        EXPECT_TRUE(gfx::SameBits(alone.Hits()[i], begun.Hits()[i])) << i;
      }
      EXPECT_EQ(alone.Triangles().size(), begun.Triangles().size());
    }
  }
  gfx::Canvas none;
  none.Reset();
  // With a null canvas the call only has to return; the zero width on a real canvas must leave it
  // empty.
  PaintSelectTrigger(nullptr, 20, 10, 160, 32, theme, base);
  PaintSelectTrigger(&none, 20, 10, 0, 32, theme, base);
  EXPECT_TRUE(none.Hits().empty());
  EXPECT_TRUE(none.Texts().empty());
}

TEST_F(SelectComponentTest, ListIsAtLeast144AndAsWideAsTheTrigger) {
  struct Case {
    float listWidth, triggerWidth, listHeight;
    bool open;
    float want;
  };
  // In the first row 100 and 120 both lose to the minimum of 144, in the second the trigger wins,
  // and in the third the requested width wins.
  const Case cases[] = {
      {100, 120, 80, true, 144},
      {100, 200, 80, true, 200},
      {300, 160, 80, true, 300},
      {300, 160, 0, false, 0},  // an empty height leaves the list closed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.listWidth << " " << c.triggerWidth);
    canvas.Reset();
    SelectOptions o = Options();
    o.Open = true;
    o.ListBounds.Width = c.listWidth;
    o.ListBounds.Height = c.listHeight;
    Select s = Begin(o, {20, 10, c.triggerWidth, 32});
    EXPECT_EQ(s.IsOpen(), c.open);
    // The last case expects 0, not 300: the width is worked out before the height is checked, but
    // the rectangle is stored only for a list that opens.
    EXPECT_EQ(s.ContentBounds().Width, c.want);
    s.End();
  }
}

TEST_F(SelectComponentTest, OpenListRecordsBackdropContainerAndTrap) {
  SelectOptions o = Options();
  o.Open = true;
  Select s = Begin(o);
  const gfx::Rect list = s.ContentBounds();
  // Checked before End to show that opening the list sets the trap and the escape target.
  EXPECT_EQ(canvas.TrappedFocusScope(), o.ListID);
  EXPECT_EQ(canvas.EscapeTarget(), o.DismissID);
  s.End();

  // Looked up after End, when no more regions are added that could move the records.
  const gfx::Hit* backdrop = HitOf(o.DismissID);
  ASSERT_NE(backdrop, nullptr);
  EXPECT_EQ(backdrop->Label, "Dismiss select");
  EXPECT_EQ(backdrop->Bounds, kSelectWindow);
  EXPECT_EQ(backdrop->Role, gfx::Role::kButton);
  EXPECT_TRUE(backdrop->Backdrop);
  EXPECT_TRUE(backdrop->PassSecondary);
  EXPECT_FALSE(backdrop->Focusable);
  EXPECT_EQ(backdrop->Layer, 20);
  // The container and the blocking region are recorded over the same rectangle without an identity
  // of their own to look up, so the search goes through the regions and accepts them as one record
  // or two.
  bool container = false, blocks = false;
  for (const gfx::Hit& h : canvas.Hits()) {
    container |=
        h.Container && h.Role == gfx::Role::kListbox && h.Label == "Language" && h.Bounds == list;
    blocks |= h.Block && h.Bounds == list;
  }
  EXPECT_TRUE(container);
  EXPECT_TRUE(blocks);
  // The popup panel: Popover fill over the list.
  bool panel = false;
  // The layer is compared too, so a rectangle of the same colour outside the open list does not
  // pass for the panel.
  for (const gfx::Rectangle& r : canvas.Rectangles()) {
    panel |= r.Color == theme.Popover && r.Layer == 20;
  }
  EXPECT_TRUE(panel);
}

TEST_F(SelectComponentTest, RowsAndScrollActionsStackInTheBand) {
  SelectOptions o = Options();
  o.Open = true;
  // With no value the trigger shows its placeholder, so the text "English" found below can only be
  // the row's.
  o.Value = "";
  Select s = Begin(o);
  const gfx::Rect list = s.ContentBounds();  // 144 x 152
  // Rows sit 4 inside the list at each side, hence 8 less in width.
  const float x = list.X + 4, w = list.Width - 8;
  // The scroll action comes first because position follows call order. It takes 4 to 28 within the
  // list, the rows begin at 28, 60 and 92, and the second action ends at 148, where the band of a
  // list 152 high is full.
  EXPECT_EQ(s.AddScrollUp(scope.At(13), true), (gfx::Rect{x, list.Y + 4, w, 24}));
  // Four labels for three rows that fit; the last one is for the row that must be refused.
  const char* labels[] = {"English", "Deutsch", "Français", "Italiano"};
  std::vector<gfx::Rect> rows;
  for (int i = 0; i < 3; ++i) {
    rows.push_back(s.AddItem({.ID = scope.At(i), .Label = labels[i], .Selected = i == 1}));
  }
  EXPECT_EQ(rows[0], (gfx::Rect{x, list.Y + 28, w, 32}));
  EXPECT_EQ(rows[1], (gfx::Rect{x, list.Y + 60, w, 32}));
  EXPECT_EQ(rows[2], (gfx::Rect{x, list.Y + 92, w, 32}));
  EXPECT_EQ(s.AddScrollDown(scope.At(14), false), (gfx::Rect{x, list.Y + 124, w, 24}));
  EXPECT_EQ(s.AddItem({.ID = scope.At(3), .Label = labels[3]}), gfx::Rect{});  // past the band
  s.End();
  // The identity is a new one, so the refusal comes from End and not from the label or number
  // having been used.
  EXPECT_EQ(s.AddItem({.ID = scope.At(4), .Label = "late"}), gfx::Rect{});

  const gfx::Hit* up = HitOf(scope.At(13));
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->Label, "Scroll up");
  EXPECT_EQ(up->Role, gfx::Role::kMenuItem);
  EXPECT_TRUE(up->Disabled);
  // The action was added as disabled, so its chevron is at half alpha.
  EXPECT_EQ(MarksIn(up->Bounds), std::vector<gfx::Color>{Half(theme.MutedForeground)});
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const gfx::Hit* h = HitOf(scope.At(i));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Role, gfx::Role::kOption);
    EXPECT_EQ(h->Label, labels[i]);
    EXPECT_EQ(h->Selected, i == 1);
    // Region and row are equal because no scroll bar takes width from a list whose rows all fit.
    EXPECT_EQ(h->Bounds, rows[static_cast<size_t>(i)]);
    // The check only on the chosen row, in the box at its right.
    const gfx::Rect r = rows[static_cast<size_t>(i)];
    // The same box is examined on each row, so a check drawn on an unselected one would be
    // counted.
    const std::vector<gfx::Color> check = MarksIn({r.X + r.Width - 24, r.Y, 14, r.Height});
    EXPECT_EQ(check.size(), i == 1 ? 1u : 0u);
    const gfx::Text* text = TextOf(labels[i]);
    ASSERT_NE(text, nullptr);
    // The label starts 8 in and gives up 40 in all, whether or not the row shows a check, so
    // labels do not change width with the choice.
    EXPECT_EQ(text->Bounds, (gfx::Rect{r.X + 8, r.Y, r.Width - 40, 32}));
    EXPECT_EQ(text->Style.Color, theme.PopoverForeground);
  }
  // A refused row must leave no region behind, or it could be clicked without being seen.
  EXPECT_EQ(HitOf(scope.At(3)), nullptr);
}

TEST_F(SelectComponentTest, HeadingsReserveARowAndTheKeyboardSeesOnlyOptions) {
  // The select holds only a pointer to it, so it must outlive the whole pass; what the list wrote
  // is read after End.
  base::MenuScroll scroll;
  SelectOptions o = Options();
  o.Open = true;
  o.Value = "";
  o.MenuScroll = &scroll;
  Select s = Begin(o);
  s.AddScrollUp(scope.At(13), false);
  // Given an identity on purpose, to show below that a heading records no region even then.
  const gfx::Rect heading = s.AddItem({.ID = scope.At(0), .Label = "Europe", .Heading = true});
  const gfx::Rect option = s.AddItem({.ID = scope.At(1), .Label = "English", .Disabled = true});
  s.AddScrollDown(scope.At(14), false);
  s.End();

  // A heading takes a full row of 32, the same as an option.
  EXPECT_EQ(option.Y, heading.Y + 32);
  EXPECT_EQ(HitOf(scope.At(0)), nullptr);
  const gfx::Text* text = TextOf("Europe");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Style.Color, theme.MutedForeground);
  EXPECT_EQ(text->Style.Size, theme.Metrics.FontSizeS);
  EXPECT_EQ(text->Style.Weight, 0.15f);
  EXPECT_EQ(text->Bounds.X, heading.X + 8);
  // A disabled option draws at half alpha and says so.
  ASSERT_NE(TextOf("English"), nullptr);
  EXPECT_EQ(TextOf("English")->Style.Color, Half(theme.PopoverForeground));
  ASSERT_NE(HitOf(scope.At(1)), nullptr);
  EXPECT_TRUE(HitOf(scope.At(1))->Disabled);

  // Set by the list, as the default is not touched by the test.
  EXPECT_TRUE(scroll.TabCloses);
  // Just the option is listed: the heading and both scroll actions take height but are no keyboard
  // items. A disabled option is listed too, with its flag.
  ASSERT_EQ(scroll.Items.size(), 1u);
  EXPECT_EQ(scroll.Items[0].ID, scope.At(1));
  EXPECT_TRUE(scroll.Items[0].Disabled);
  // Measured from the start of the rows' band, not from the canvas: 24 for the action above plus
  // 32 for the heading.
  EXPECT_EQ(scroll.Items[0].Top, 24 + 32);
}

TEST_F(SelectComponentTest, BareAndContentOnlyDrawOnlyTheirShare) {
  // The first three flags go into the options; the last three say what should be left of the
  // trigger. The list's panel and text depend on bare alone and are checked against it.
  struct Case {
    const char* name;
    bool bare, contentOnly, childContent;
    bool surface, text, chevron;
  };
  // The last case sets two flags: contentOnly removes the surface and childContent removes the
  // text, leaving the chevron.
  const Case cases[] = {
      {"full", false, false, false, true, true, true},
      {"bare", true, false, false, false, false, false},
      {"content only", false, true, false, false, true, true},
      {"child content", false, true, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Reset();
    SelectOptions o = Options();
    o.Open = true;
    o.Bare = c.bare;
    o.ContentOnly = c.contentOnly;
    o.ChildContent = c.childContent;
    Select s = Begin(o);
    const gfx::Rect list = s.ContentBounds();
    s.AddItem({.ID = scope.At(0), .Label = "Deutsch", .Selected = true});
    s.End();

    bool surface = false, panel = false;
    for (const gfx::Rectangle& r : canvas.Rectangles()) {
      // Tells the trigger's surface by position: a rectangle that starts above the list and
      // reaches below the trigger's top edge. The panel is told by its colour instead.
      surface |= r.Bounds.Y < list.Y && r.Bounds.Y + r.Bounds.Height > kSelectTrigger.Y;
      panel |= r.Color == theme.Popover;
    }
    EXPECT_EQ(surface, c.surface);
    // ContentOnly and ChildContent concern the trigger only, so the panel is expected with them.
    EXPECT_EQ(panel, !c.bare);
    EXPECT_EQ(TextOf("English") != nullptr, c.text);
    EXPECT_EQ(TextOf("Deutsch") != nullptr, !c.bare);
    EXPECT_EQ(
        !MarksIn({kSelectTrigger.X + kSelectTrigger.Width - 25, kSelectTrigger.Y, 16, 32}).empty(),
        c.chevron);
    // Every case records the regions.
    EXPECT_NE(HitOf(o.ID), nullptr);
    EXPECT_NE(HitOf(o.DismissID), nullptr);
    EXPECT_NE(HitOf(scope.At(0)), nullptr);
  }
}

TEST_F(SelectComponentTest, GivenColoursAndContentBoxReplaceTheLook) {
  SelectOptions o = Options();
  o.ContentOnly = true;
  // Y and height differ from the trigger's 10 and 32, so the bounds checked below show that only X
  // and width are taken from this box.
  o.ContentRect = {40, 12, 90, 28};
  o.Foreground = {1, 0, 0, 1};
  o.Chevron = {0, 0, 1, 1};
  // Both flags are needed: without them the colours set above would be ignored.
  o.HasForeground = o.HasChevron = true;
  o.FontSize = 18;
  o.Weight = 0.3f;
  Select s = Begin(o);
  s.End();
  const gfx::Text* text = TextOf("English");
  ASSERT_NE(text, nullptr);
  // X 40 and width 90 come from the content box and the rest from the trigger. No inset and no
  // chevron room are taken off a given box.
  EXPECT_EQ(text->Bounds, (gfx::Rect{40, kSelectTrigger.Y, 90, kSelectTrigger.Height}));
  EXPECT_EQ(text->Style.Color, o.Foreground);
  EXPECT_EQ(text->Style.Size, 18);
  EXPECT_EQ(text->Style.Weight, 0.3f);
  EXPECT_EQ(MarksIn({kSelectTrigger.X + kSelectTrigger.Width - 25, kSelectTrigger.Y, 16,
                     kSelectTrigger.Height}),
            std::vector<gfx::Color>{o.Chevron});
}

TEST_F(SelectComponentTest, ATextGlyphIsCentredAndShiftsTheLabel) {
  SelectOptions o = Options();
  o.Open = true;
  o.Glyph.Text = "A";
  Select s = Begin(o);
  // The row's glyph and label differ from the trigger's, so each text can be found by its string
  // alone.
  const gfx::Rect row = s.AddItem({.ID = scope.At(0), .Label = "Deutsch", .Glyph = {.Text = "D"}});
  s.End();
  const float inset = theme.Metrics.TextInsetX();
  struct Case {
    const char* glyph;
    const char* label;
    // The value in width is used below as the height of the glyph's box, which is 16 wide.
    float x, width;
    gfx::Rect labelBox;
    gfx::Color colour;
  };
  // The trigger's label loses 31 for the chevron (25 + 6) and 24 for the glyph. In the row, 8 + 24
  // puts the label at 32, and 40 + 24 leaves it 64 narrower than the row.
  const Case cases[] = {
      {"A",
       "English",
       kSelectTrigger.X + inset,
       kSelectTrigger.Height,
       {kSelectTrigger.X + inset + 24, kSelectTrigger.Y, kSelectTrigger.Width - inset - 31 - 24,
        kSelectTrigger.Height},
       theme.Foreground},
      {"D",
       "Deutsch",
       row.X + 8,
       row.Height,
       {row.X + 32, row.Y, row.Width - 64, row.Height},
       theme.PopoverForeground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glyph);
    const gfx::Text* glyph = TextOf(c.glyph);
    ASSERT_NE(glyph, nullptr);
    const float top = c.labelBox.Y;
    // Centred works out the expected record from the box, font size and weight, so the comparison
    // covers the glyph's position as well as its style.
    EXPECT_EQ(testing::Text(glyph->Value, glyph->Bounds, glyph->Style.Size, glyph->Style.Weight,
                            glyph->Style.Color),
              testing::Centred(canvas, c.glyph, {c.x, top, 16, c.width}, theme.Metrics.FontSizeM,
                               0.15f, c.colour));
    const gfx::Text* label = TextOf(c.label);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Bounds, c.labelBox);
  }
}

TEST_F(SelectComponentTest, GlyphPainterDrawsTheFirstPresentKind) {
  static const std::array<gfx::PathCommand, 2> line{{
      {gfx::PathCommandKind::kMove, {4, 4}},
      {gfx::PathCommandKind::kLine, {20, 20}},
  }};
  // A diagonal stroke from 4 to 20 in a view box of 24 stays clear of the edges, so its width
  // cannot spill over the square checked at the end.
  gfx::Icon icon;
  icon.ViewBox = 24;
  icon.Stroke = 2;
  icon.Commands = line;
  gfx::Bitmap wide;  // 2 x 1 pixels
  wide.Width = 2;
  wide.Height = 1;
  // Two pixels of four bytes make a row of 8, and with a single row the whole buffer is 8 bytes.
  wide.Stride = 8;
  wide.Pix = std::make_shared<const std::vector<uint8_t>>(8, uint8_t{255});
  // The copy keeps the 2 by 1 size and only its pixel pointer is replaced, so wide is unchanged.
  // It passes the painter's own size and null checks, which leaves the refusal to the canvas.
  gfx::Bitmap torn = wide;  // fewer bytes than its size needs
  torn.Pix = std::make_shared<const std::vector<uint8_t>>(4, uint8_t{255});
  struct Case {
    const char* name;
    SelectGlyph glyph;
    bool drawn;
    // The triangle count only tells none from some, as the number a stroke needs is not fixed
    // here; images and texts are compared exactly.
    size_t tris, images, texts;
  };
  // The first case carries all three kinds and the second two, so a painter that tried them in
  // another order, or drew more than one, would fail.
  const Case cases[] = {
      {"icon before the rest", {.Icon = icon, .Image = wide, .Text = "x"}, true, 1, 0, 0},
      {"bitmap", {.Image = wide, .Text = "x"}, true, 0, 1, 0},
      {"torn bitmap", {.Image = torn}, false, 0, 0, 0},
      {"text", {.Text = "x"}, true, 0, 0, 1},
      {"nothing", {}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Reset();
    EXPECT_EQ(paintSelectIcon(canvas, c.glyph, 10, 10, 16, 32, theme.Foreground, 14), c.drawn);
    EXPECT_EQ(canvas.Triangles().empty(), c.tris == 0);
    EXPECT_EQ(canvas.Images().size(), c.images);
    EXPECT_EQ(canvas.Texts().size(), c.texts);
  }
  // The bitmap is scaled to the box's width and centred across its height.
  canvas.Reset();
  // Has to stop the test on failure, because the next line reads the first image.
  ASSERT_TRUE(paintSelectIcon(canvas, {.Image = wide}, 10, 10, 16, 32, theme.Foreground, 14));
  // The scale is min(16 / 2, 32 / 1) = 8, giving 16 by 8, and the top is 10 + (32 - 8) / 2 = 22.
  EXPECT_EQ(canvas.Images()[0].Bounds, (gfx::Rect{10, 22, 16, 8}));
  // The icon is min(width, height) square at the box's left, centred across.
  canvas.Reset();
  ASSERT_TRUE(paintSelectIcon(canvas, {.Icon = icon}, 10, 10, 16, 32, theme.Foreground, 14));
  for (const gfx::Triangle& t : canvas.Triangles()) {
    for (const gfx::Point& p : t.Points) {
      // The square is 16 high and starts at 10 + (32 - 16) / 2 = 18, so it ends at 34; the 0.01
      // allows for rounding.
      EXPECT_GE(p.Y, 18 - 0.01f);
      EXPECT_LE(p.Y, 34 + 0.01f);
    }
  }
}

}  // namespace
}  // namespace nodra::components
