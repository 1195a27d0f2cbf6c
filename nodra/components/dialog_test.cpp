// The dialog's geometry and its initial-focus rule, on a bare canvas.
#include "nodra/components/dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodra/base/repeat_testutil.h"
#include "nodra/components/button.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/textengine_testing.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

// Each case gives the expected panel as plain numbers, then checks the header, body, footer and
// close rectangles relative to that panel. The canvas is null and the description empty, so no
// description line adds to the header, which is as tall as the title alone.
TEST(DialogLayoutTest, SizesAndCentresThePanel) {
  const gfx::Theme theme = gfx::LightTheme();
  const gfx::Metrics& m = theme.Metrics;
  const float footer = BeginDialog(nullptr, theme, {}).footerHeight();
  const float pad = m.PadSurface + m.GapItem;
  const float title = m.FontSizeM + 3;  // size FontSizeM + 2, height size + 1
  struct Case {
    const char* name;
    gfx::Rect bounds;
    float width, height;
    bool hasBody;
    float body;
    gfx::Rect panel;
  };
  // The height of a panel that fits its content: the title, the padding above and below, the
  // footer, a body of 100, and three gaps on either side of that body.
  const float bodied = title + 2 * pad + footer + 100 + 6 * m.GapItem;
  // The panel is centred in the bounds and stays at least 16 from each edge. The default 448 by
  // 192 in 800 by 600 starts at (800 - 448) / 2 = 176 and (600 - 192) / 2 = 204. A window 300 wide
  // leaves 300 - 32 = 268, and the offset bounds give 100 + (800 - 300) / 2 = 350. At 20 by 20 the
  // size stops at 0 and the panel sits in the middle, at 10.
  const Case cases[] = {
      {"defaults in a wide window", {0, 0, 800, 600}, 0, 0, false, 0, {176, 204, 448, 192}},
      {"a narrow window", {0, 0, 300, 600}, 0, 0, false, 0, {16, 204, 268, 192}},
      {"own size, offset bounds", {100, 50, 800, 600}, 300, 100, false, 0, {350, 300, 300, 100}},
      {"a body of 100",
       {0, 0, 800, 600},
       0,
       0,
       true,
       100,
       {176, (600 - bodied) * 0.5f, 448, bodied}},
      {"a body capped by a short window", {0, 0, 800, 150}, 0, 0, true, 100, {176, 16, 448, 118}},
      {"a window smaller than the inset", {0, 0, 20, 20}, 0, 0, false, 0, {10, 10, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d = BeginDialog(nullptr, theme, c.bounds);
    d.Width = c.width;
    d.Height = c.height;
    d.HasBody = c.hasBody;
    d.BodyHeight = c.body;
    OverlayLines lines;
    EXPECT_TRUE(d.layout("", lines).empty());
    const DialogLayout& l = d.Layout();
    EXPECT_EQ(l.Panel, c.panel);
    EXPECT_EQ(l.Header, (gfx::Rect{c.panel.X + pad, c.panel.Y + pad,
                                   std::max(c.panel.Width - 2 * pad, 0.0f), title}));
    const float content = std::max(c.panel.Height - 2 * pad, 0.0f);
    EXPECT_EQ(l.Footer.Y + l.Footer.Height, c.panel.Y + pad + content);
    // Three of the six gaps lie above the body and the other three between it and the footer. A
    // short window takes its loss from the body, whose height stops at 0.
    EXPECT_EQ(l.Body.Y, l.Header.Y + title + 3 * m.GapItem);
    EXPECT_EQ(l.Body.Height, std::max(content - title - footer - 6 * m.GapItem, 0.0f));
    EXPECT_EQ(l.Close, (gfx::Rect{c.panel.X + c.panel.Width - m.PadSurface - m.ControlHeight,
                                  c.panel.Y + m.PadSurface, m.ControlHeight, m.ControlHeight}));
  }

  // No window: nothing at all; no close button: no close rectangle.
  Dialog none = BeginDialog(nullptr, theme, {0, 0, 0, 300});
  OverlayLines lines;
  EXPECT_TRUE(none.layout("Some words", lines).empty());
  EXPECT_EQ(none.Layout(), DialogLayout{});
  Dialog bare = BeginDialog(nullptr, theme, {0, 0, 800, 600}).WithoutCloseButton();
  bare.layout("", lines);
  EXPECT_EQ(bare.Layout().Close, gfx::Rect{});
}

// A dialog made without BeginDialog has no theme lent: it lays out as in
// the zero theme rather than reading through a null.
TEST(DialogLayoutTest, ADialogWithoutATheme) {
  const gfx::Theme zero{};
  Dialog lent = BeginDialog(nullptr, zero, {0, 0, 800, 600});
  Dialog none;
  none.Bounds = {0, 0, 800, 600};
  OverlayLines lines;
  lent.layout("", lines);
  none.layout("", lines);
  // Both dialogs have the same bounds, one lent the zero theme and one lent nothing. Equal layouts
  // show that a missing theme reads as the zero one, whose padding is 0.
  EXPECT_EQ(none.Layout(), lent.Layout());
  EXPECT_EQ(none.pad(), 0);
}

// A short sentence gives one line and 200 words give eight. The header's height must follow the
// number of lines returned, not the length of the text.
TEST(DialogLayoutTest, TheDescriptionWrapsIntoAtMostEightLines) {
  const gfx::Theme theme = gfx::LightTheme();
  const gfx::Metrics& m = theme.Metrics;
  gfx::Canvas canvas;
  const base::DialogHeader header = base::DialogHeader{}.Resolve(m);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "word ";
  for (const std::string& description : {std::string("Delete it?"), text}) {
    Dialog d = BeginDialog(&canvas, theme, {0, 0, 800, 600});
    OverlayLines lines;
    const size_t n = d.layout(description, lines).size();
    EXPECT_EQ(n, description == text ? 8u : 1u);
    EXPECT_EQ(d.Layout().Header.Height,
              header.TitleHeight + static_cast<float>(n) * (m.FontSizeM + 7) + header.TitleGap);
  }
}

// A wrap kept from an earlier pass (layoutInto) is taken while the text,
// its width and size and the canvas's text measure are as they were; any
// of them changed wraps again, as a layout without it would.
TEST(DialogLayoutTest, AKeptWrapIsTakenOnlyForTheSameTextMeasuredAlike) {
  const gfx::Theme theme = gfx::LightTheme(), larger = gfx::LightTheme().WithFontSize(20);
  const std::string description = "The entry and its history are removed for good, now and later.";
  struct inputs {
    gfx::Canvas* canvas;
    const gfx::Theme* theme;
    std::string text;
    float width = 0;
  };
  // The flag says whether the wrap must survive the change. The text case swaps 12 characters for
  // 12 others ("The entry an" for "Your entries"), so comparing lengths alone would keep the old
  // lines and fail.
  struct Case {
    const char* name;
    std::function<void(inputs&, gfx::testing::FullEngine&)> change;
    bool kept = false;
  };
  gfx::Canvas other;
  const Case cases[] = {
      {"nothing changed", [](inputs&, gfx::testing::FullEngine&) {}, true},
      {"a description of the same length",
       [](inputs& in, gfx::testing::FullEngine&) { in.text.replace(0, 12, "Your entries"); }},
      {"another width", [](inputs& in, gfx::testing::FullEngine&) { in.width = 300; }},
      {"another font size", [&](inputs& in, gfx::testing::FullEngine&) { in.theme = &larger; }},
      {"another font generation",
       [](inputs&, gfx::testing::FullEngine& e) {
         // The generation is raised together with the advance: the engine stays the same object,
         // so its identity alone would not show that the text now measures differently.
         e.advance = 3;
         ++e.generation;
       }},
      {"another canvas", [&](inputs& in, gfx::testing::FullEngine&) { in.canvas = &other; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas canvas;
    auto engine = std::make_shared<gfx::testing::FullEngine>();
    canvas.SetTextEngine(engine);
    inputs in{&canvas, &theme, description};
    // Reads the inputs by reference on each call, so a dialog built after the change has the
    // changed canvas, theme and width.
    const auto dialog = [&] {
      Dialog d = BeginDialog(in.canvas, *in.theme, {0, 0, 800, 600});
      d.Width = in.width;
      return d;
    };
    DialogWrap w;
    const size_t first = dialog().layoutInto(in.text, w).size();
    ASSERT_GE(first, 2u) << "the text wraps";
    w.lines[0] = "kept";  // what a wrap taken as it is answers
    c.change(in, *engine);
    Dialog d = dialog();
    const std::vector<std::string> lines = [&] {
      const std::span<const std::string> l = d.layoutInto(in.text, w);
      return std::vector<std::string>(l.begin(), l.end());
    }();
    if (c.kept) {
      EXPECT_EQ(lines.front(), "kept");
      continue;
    }
    // A separate buffer and dialog keep the reference free of the kept wrap: both the lines and
    // the rectangles must match a layout that never saw it.
    OverlayLines buffer;
    Dialog fresh = dialog();
    const std::span<const std::string> want = fresh.layout(in.text, buffer);
    EXPECT_EQ(lines, std::vector<std::string>(want.begin(), want.end()));
    EXPECT_EQ(d.Layout(), fresh.Layout());
  }
}

// Begin takes again what it painted in the last pass (DialogPainted) only
// while it would paint the same: each case changes one input between two
// passes, and the second pass records what a pass painted in full does.
TEST(DialogRepeatTest, TakesItsPaintingAgainOnlyWhileItWouldPaintTheSame) {
  const gfx::Theme light = gfx::LightTheme();
  gfx::Theme otherPanel = light;
  otherPanel.Popover = {0.2f, 0.3f, 0.4f, 1};
  // The light theme's panel and text colours under a dark background: only
  // the scrim differs.
  gfx::Theme dark = light;
  dark.Background = gfx::DarkTheme().Background;
  // The dialog's ids come from one gfx::Scope, while the case hovering Scope{9} names an element
  // outside it. That hover changes nothing the dialog paints, so all three pieces are still taken.
  const gfx::ID scope = gfx::Scope{7}.At(0), dismiss = gfx::Scope{7}.At(1),
                close = gfx::Scope{7}.At(2);
  struct inputs {
    std::string title = "Delete entry";
    std::string description = "The entry and its history are removed for good, now and later.";
    gfx::Rect bounds{0, 0, 800, 600};
    const gfx::Theme* theme = nullptr;
    bool disabled = false, noClose = false;
    gfx::ID hovered;
    float advance = 7;
    uint32_t fonts = 1;
  };
  struct Case {
    const char* name;
    std::function<void(inputs&)> change;
    uint32_t taken = 0;  // of the three pieces: the scrim, the dismiss region, the panel
  };
  // Hovering the close button affects only the panel, so the scrim and the dismiss region are
  // taken and the count is 2. The changes of text, window, flags, theme and font expect 0, even a
  // new title, which leaves the scrim looking the same.
  const Case cases[] = {
      {"nothing changed", [](inputs&) {}, 3},
      {"another element hovered", [](inputs& in) { in.hovered = gfx::Scope{9}.At(0); }, 3},
      {"a title of the same length", [](inputs& in) { in.title = "Remove entry"; }},
      {"a description of the same length",
       [](inputs& in) { in.description.replace(0, 12, "Your entries"); }},
      {"a smaller window", [](inputs& in) { in.bounds = {0, 0, 640, 480}; }},
      {"disabled", [](inputs& in) { in.disabled = true; }},
      {"without the close button", [](inputs& in) { in.noClose = true; }},
      {"the close button hovered", [&](inputs& in) { in.hovered = close; }, 2},
      {"another panel colour", [&](inputs& in) { in.theme = &otherPanel; }},
      {"a dark theme (another scrim)", [&](inputs& in) { in.theme = &dark; }},
      {"another font generation",
       [](inputs& in) {
         in.advance = 3;
         in.fonts = 2;
       }},
  };
  // As the framer and the painter do: the description wrapped once for
  // both (layoutInto), then painted.
  const auto paint = [&](gfx::Canvas& c, const inputs& in, DialogWrap& wrap,
                         DialogPainted* painted) {
    // The canvas is emptied, not replaced, so the second pass runs on the canvas that took the
    // first. The hover is set before the dialog paints, because the close button's look depends on
    // it.
    c.Reset();
    c.SetInteraction(in.hovered, {}, {}, false);
    Dialog d = BeginDialog(&c, *in.theme, in.bounds);
    d.Scope = scope;
    d.DismissID = dismiss;
    d.CloseID = close;
    d.disabled = in.disabled;
    d.noClose = in.noClose;
    // This must come before Begin, which is handed the result through Wrapped. The wrap belongs to
    // the caller and has to outlive the painting. A null Painted makes the pass paint everything.
    d.layoutInto(in.description, wrap);
    d.Wrapped = &wrap;
    d.Painted = painted;
    d.Begin(in.title, in.description);
    d.End();
  };
  const auto canvas = [](gfx::Canvas& c, const inputs& in) {
    auto engine = std::make_shared<gfx::testing::FullEngine>();
    engine->advance = in.advance;
    engine->generation = in.fonts;
    c.SetTextEngine(engine);
    return engine;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    inputs in{.theme = &light};
    gfx::Canvas c;
    const auto engine = canvas(c, in);
    DialogWrap wrap;
    DialogPainted painted;
    paint(c, in, wrap, &painted);
    k.change(in);
    engine->advance = in.advance;
    engine->generation = in.fonts;
    // Wrapped again where the description, width or measure changed.
    Dialog(BeginDialog(&c, *in.theme, in.bounds)).layoutInto(in.description, wrap);
    paint(c, in, wrap, &painted);
    EXPECT_EQ(painted.taken, k.taken);
    // The reference starts from a new canvas, a new wrap and no Painted, so nothing of the first
    // pass can reach it. A piece taken wrongly then shows as a difference between the two frames,
    // even where the count is as expected.
    gfx::Canvas full;
    canvas(full, in);
    DialogWrap fresh;
    paint(full, in, fresh, nullptr);
    base::ExpectSameFrame(base::RecordFrame(c), base::RecordFrame(full));
  }
}

// The footer is as tall as a footer button of the dialog's size: Button's
// own geometry in every size and theme.
TEST(DialogLayoutTest, TheFooterIsAsTallAsItsButtons) {
  for (const gfx::Theme& theme : {gfx::LightTheme(), gfx::DarkTheme().WithFontSize(20)}) {
    // The loop casts the numbers from 0 to kSquareLarge, so a size added after that one is not
    // covered until this bound moves.
    for (uint8_t size = 0; size <= static_cast<uint8_t>(style::Size::kSquareLarge); ++size) {
      SCOPED_TRACE(size);
      Dialog d = BeginDialog(nullptr, theme, {0, 0, 800, 600});
      d.ButtonSize = static_cast<style::Size>(size);
      Button b;
      b.Theme = theme;
      b.Size = d.ButtonSize;
      EXPECT_FLOAT_EQ(d.footerHeight(), b.geometry().Height);
    }
  }
}

// The target takes the initial focus in each case. What varies is whether its ring shows, which
// needs an enabled button recorded in the same scope as the one open at the call.
TEST(DialogFocusTest, TheRingShowsOnlyOnAnEnabledButtonOfTheScope) {
  const gfx::ID scope = gfx::Scope{1}.At(0), other = gfx::Scope{2}.At(0);
  struct Case {
    const char* name;
    gfx::Role role;
    bool disabled, focusableDisabled, inOther;
    bool visible;
  };
  const Case cases[] = {
      {"an enabled button", gfx::Role::kButton, false, false, false, true},
      {"a disabled button still focusable", gfx::Role::kButton, true, true, false, false},
      {"a text field", gfx::Role::kTextField, false, false, false, false},
      {"a button of another scope", gfx::Role::kButton, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas canvas;
    const gfx::ID target = gfx::Scope{3}.At(1);
    // The target's region is recorded first, under its own scope, and the dialog's scope is opened
    // afterwards. The ring depends on the region's role, state and scope, so the region must exist
    // before setDialogInitialFocus runs.
    canvas.PushFocusScope(c.inOther ? other : scope);
    gfx::HitOptions o;
    o.Role = c.role;
    o.Disabled = c.disabled;
    o.FocusableWhenDisabled = c.focusableDisabled;
    canvas.HitWithOptions(target, {0, 0, 10, 10}, "target", o);
    canvas.PopFocusScope();
    canvas.PushFocusScope(scope);
    setDialogInitialFocus(canvas, target);
    EXPECT_EQ(canvas.InitialFocus(), target);
    EXPECT_EQ(canvas.InitialFocusVisible(), c.visible);
    canvas.PopFocusScope();
  }
}

// The backdrop: black at 0.5 in a dark theme and 0.4 in a light one, over
// the whole of its bounds.
TEST(DialogScrimTest, DimsByTheme) {
  const gfx::Rect bounds{0, 0, 640, 480};
  struct Case {
    const char* name;
    gfx::Theme theme;
    float alpha;
  };
  const Case cases[] = {{"light", gfx::LightTheme(), 0.4f}, {"dark", gfx::DarkTheme(), 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas canvas;
    // With a default Presence the scrim's alpha must come out at the theme's full value, 0.4 or
    // 0.5, with no fade applied.
    beginScrim(canvas, gfx::ID{7}, gfx::Presence{}, bounds, c.theme);
    ASSERT_EQ(canvas.Rectangles().size(), 1u);
    const gfx::Rectangle& r = canvas.Rectangles()[0];
    EXPECT_TRUE(r.Bounds == bounds);
    EXPECT_FLOAT_EQ(r.Color.Red, 0);
    EXPECT_FLOAT_EQ(r.Color.Green, 0);
    EXPECT_FLOAT_EQ(r.Color.Blue, 0);
    EXPECT_FLOAT_EQ(r.Color.Alpha, c.alpha);
  }
}

// The scrim's and the close button's regions, enabled and disabled: a
// button each, the scrim a backdrop that takes no focus and lets no press
// through, the close button focusable unless disabled.
TEST(DialogRegionsTest, TheScrimAndTheCloseButtonRecordTheirRegions) {
  const gfx::Theme theme = gfx::LightTheme();
  const gfx::Scope s{4};
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled" : "enabled");
    gfx::Canvas canvas;
    Dialog d = BeginDialog(&canvas, theme, {0, 0, 800, 600});
    d.Scope = s.At(0);
    d.DismissID = s.At(1);
    d.CloseID = s.At(2);
    d.disabled = disabled;
    d.Begin("Delete entry", "The entry is removed.");
    d.End();
    struct Case {
      gfx::ID id;
      const char* label;
      bool backdrop, focusable;
    };
    // Of these two flags, disabling changes only the close button's focusability; the backdrop
    // takes no focus either way. Both regions must be recorded in both states, marked as disabled
    // rather than left out.
    const Case cases[] = {{d.DismissID, "Dismiss dialog", true, false},
                          {d.CloseID, "Close dialog", false, !disabled}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      const gfx::Hit* hit = nullptr;
      for (const gfx::Hit& h : canvas.Hits()) {
        if (h.ID == c.id) hit = &h;
      }
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->Label, c.label);
      EXPECT_EQ(hit->Role, gfx::Role::kButton);
      EXPECT_EQ(hit->Disabled, disabled);
      EXPECT_EQ(hit->Focusable, c.focusable);
      EXPECT_EQ(hit->Backdrop, c.backdrop);
      EXPECT_FALSE(hit->PassPrimary);
      EXPECT_FALSE(hit->PassSecondary);
      EXPECT_EQ(hit->Scope, d.Scope);
    }
  }
}

}  // namespace
}  // namespace nodra::components
