// The caption buttons of a custom-drawn frame, through the headless backend:
// style defaults, glyphs, colours by hover and press, regions, actions,
// modals, Tab and resize edges.
#include "nodra/app/windowcontrols_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/window_testutil.h"
#include "nodra/internal/interaction/interaction.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/timer.h"

namespace nodra::app {
namespace {

using gfx::ID;
using gfx::PointerEventKind;

// Open sizes the window with these, and the helpers below derive the cell positions from them.
constexpr float kWidth = 400, kHeight = 300;

// Runs withDefaults over clear colours on both sides of the brightness limit and over styles with
// one field set, expecting that field to survive and the others to be filled.
TEST(WindowControlsStyleTest, Defaults) {
  const gfx::Color red{0.5f, 0, 0, 1};
  const gfx::Color clearRed{0.5f, 0, 0, 0};  // alpha 0 alone is not zero
  struct Case {
    const char* name;
    double r, g, b;
    WindowControlsStyle in;
    // The grey expected in Foreground, Hover and Pressed, which differ only in alpha.
    float s;
    gfx::Color close;
  };
  WindowControlsStyle onlyClose;
  onlyClose.Close = red;
  WindowControlsStyle transparentClose;
  transparentClose.Close = clearRed;
  const Case cases[] = {
      {"white", 1, 1, 1, {}, 0.1f, {0.77f, 0.17f, 0.11f, 1}},
      {"black", 0, 0, 0, {}, 0.95f, {0.77f, 0.17f, 0.11f, 1}},
      // 0.7152 of green alone is above one half: light.
      {"green", 0, 0.75, 0, {}, 0.1f, {0.77f, 0.17f, 0.11f, 1}},
      {"red", 0.9, 0, 0, {}, 0.95f, {0.77f, 0.17f, 0.11f, 1}},
      {"only close set", 1, 1, 1, onlyClose, 0.1f, red},
      {"transparent close", 0, 0, 0, transparentClose, 0.95f, clearRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowControlsStyle s = c.in.withDefaults(c.r, c.g, c.b);
    EXPECT_EQ(s.Foreground, (gfx::Color{c.s, c.s, c.s, 1}));
    EXPECT_EQ(s.Hover, (gfx::Color{c.s, c.s, c.s, 0.1f}));
    EXPECT_EQ(s.Pressed, (gfx::Color{c.s, c.s, c.s, 0.18f}));
    EXPECT_EQ(s.Close, c.close);
    EXPECT_EQ(s.CloseForeground, (gfx::Color{1, 1, 1, 1}));
    EXPECT_EQ(s.Minimize, "Minimize");
    EXPECT_EQ(s.Maximize, "Maximize");
    EXPECT_EQ(s.Restore, "Restore");
    EXPECT_EQ(s.CloseName, "Close");
  }
  // A name given by the caller is kept as it is, here with a non-ASCII letter.
  WindowControlsStyle named;
  named.CloseName = "Schließen";
  EXPECT_EQ(named.withDefaults(0, 0, 0).CloseName, "Schließen");
}

// Compares each glyph command by command. A close command carries no point of its own, so its
// expected coordinates are 0, 0.
TEST(CaptionGlyphTest, Paths) {
  using K = gfx::PathCommandKind;
  struct Step {
    K kind;
    float x, y;
  };
  struct Case {
    const char* name;
    captionGlyph glyph;
    std::vector<Step> want;
  };
  const Case cases[] = {
      {"minimize", captionGlyph::kMinimize, {{K::kMove, 0, 5}, {K::kLine, 10, 5}}},
      {"maximize",
       captionGlyph::kMaximize,
       {{K::kMove, 0.5, 0.5},
        {K::kLine, 9.5, 0.5},
        {K::kLine, 9.5, 9.5},
        {K::kLine, 0.5, 9.5},
        {K::kClose, 0, 0}}},
      {"restore",
       captionGlyph::kRestore,
       {{K::kMove, 2.5, 2.5},
        {K::kLine, 2.5, 0.5},
        {K::kLine, 9.5, 0.5},
        {K::kLine, 9.5, 7.5},
        {K::kLine, 7.5, 7.5},
        {K::kMove, 0.5, 2.5},
        {K::kLine, 7.5, 2.5},
        {K::kLine, 7.5, 9.5},
        {K::kLine, 0.5, 9.5},
        {K::kClose, 0, 0}}},
      {"close",
       captionGlyph::kClose,
       {{K::kMove, 0, 0}, {K::kLine, 10, 10}, {K::kMove, 10, 0}, {K::kLine, 0, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = glyphPath(c.glyph);
    // Stops here on a length mismatch, since the loop indexes both sequences by the same i.
    ASSERT_EQ(path.size(), c.want.size());
    for (size_t i = 0; i < path.size(); ++i) {
      EXPECT_EQ(path[i].Kind, c.want[i].kind) << i;
      EXPECT_EQ(path[i].Point, (gfx::Point{c.want[i].x, c.want[i].y})) << i;
    }
  }
  // Only the middle button depends on the maximized state; minimize and close are asked with true
  // and keep their glyphs.
  EXPECT_EQ(glyphOf(0, true), captionGlyph::kMinimize);
  EXPECT_EQ(glyphOf(1, false), captionGlyph::kMaximize);
  EXPECT_EQ(glyphOf(1, true), captionGlyph::kRestore);
  EXPECT_EQ(glyphOf(2, true), captionGlyph::kClose);
}

// A window with a custom-drawn frame over a page with one button (and, when
// asked, a modal dialog that traps focus), on the headless backend; the
// test fills the window actions as the backend would.
class WindowControlsTest : public HeadlessWindowTest {
 protected:
  const ID kButton = gfx::Scope{12}.At(1);
  const ID kModal = gfx::Scope{12}.At(2);
  const ID kDialogButton = gfx::Scope{12}.At(3);

  // Opens a custom-frame window, finds the controls its painter made and installs counting
  // actions. Width, height, mode and Paint of the passed configuration are overwritten, while the
  // clear colour and control style pass through.
  void Open(Config c = {}) {
    c.WindowMode = WindowMode::kCustomFrame;
    c.Paint = [this](gfx::Canvas& canvas, gfx::Size) {
      ++paints_;
      canvas.HitWithOptions(kButton, {10, 100, 60, 30}, "button", {});
      // Read on every paint, so a test that sets modal_ gets the dialog from the next pass on.
      if (modal_) {
        canvas.PushFocusScope(kModal);
        canvas.TrapFocus(kModal);
        canvas.HitWithOptions(kDialogButton, {100, 100, 60, 30}, "ok", {});
        canvas.PopFocusScope();
      }
    };
    c.Width = int64_t(kWidth);
    c.Height = int64_t(kHeight);
    OpenWindow(std::move(c));
    // A borrowed pointer: the painter owns the controls, so it must not be used once the window is
    // closed, until the next Open sets it again.
    controls_ = dynamic_cast<drawnWindowControls*>(painter_->controls.get());
    ASSERT_NE(controls_, nullptr);
    // The window's configuration and the controls share this one object, so filling it after
    // opening is enough for a click to find the callbacks.
    actions_ = Handlers().Actions;
    ASSERT_TRUE(actions_);
    actions_->Minimize = [this] { ++minimized_; };
    actions_->ToggleMaximize = [this] { ++toggled_; };
    actions_->RequestClose = [this] { ++closed_; };
    actions_->Maximized = [this] { return maximized_; };
  }

  // Delivers one pointer event. A move carries no button and other kinds the primary one, so a
  // full click is a move, a down and an up at the same place. A failed ASSERT leaves only this
  // helper, not the calling test.
  void Send(PointerEventKind kind, float x, float y) {
    platform::PointerEvent e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    e.Button =
        kind == PointerEventKind::kMove ? gfx::PointerButton::kNone : gfx::PointerButton::kPrimary;
    e.ClickCount = 1;
    ASSERT_TRUE(window_->CallPointer(e));
  }
  void Repaint() { ASSERT_TRUE(painter_->repaint(platform::kReasonInvalidate).has_value()); }
  // The centre of button i.
  static float CellX(int i) { return kWidth - float(3 - i) * kCaptionButtonWidth + 23; }
  // The caption hits of the last pass.
  std::vector<gfx::Hit> CaptionHits() {
    // Asks the controls which hits are theirs, so the page's button and the dialog's are left out
    // and the recording order is kept.
    std::vector<gfx::Hit> out;
    for (const gfx::Hit& h : painter_->canvas->Hits()) {
      if (controls_->control(h.ID) >= 0) out.push_back(h);
    }
    return out;
  }
  // The background fill of button i in the last pass, if any.
  std::optional<gfx::Color> Background(int i) {
    // Matches the fill by its left edge within 1 px. Cells lie 46 px apart, so a neighbour's fill
    // cannot match, and an unfilled button gives no value.
    const float x = kWidth - float(3 - i) * kCaptionButtonWidth;
    for (const gfx::Rectangle& r : painter_->canvas->Rectangles()) {
      if (r.Layer == kCaptionLayer && r.Bounds.X <= x + 1 && r.Bounds.X >= x - 1) return r.Color;
    }
    return std::nullopt;
  }
  // The glyph colours of the last pass (one per caption triangle).
  std::vector<gfx::Color> GlyphColors() {
    std::vector<gfx::Color> out;
    for (const gfx::Triangle& t : painter_->canvas->Triangles()) {
      if (t.Layer == kCaptionLayer) out.push_back(t.Color);
    }
    return out;
  }

  drawnWindowControls* controls_ = nullptr;
  std::shared_ptr<platform::WindowActions> actions_;
  int paints_ = 0;
  bool modal_ = false;
  // Calls seen by each window action; the tests check that a click counts once and an abandoned
  // press not at all.
  int minimized_ = 0, toggled_ = 0, closed_ = 0;
  bool maximized_ = false;
};

// Checks what one pass records for each button, then that keyboard focus passes the buttons by.
TEST_F(WindowControlsTest, RegionsInTheTopLayerNeverFocused) {
  Open();
  Repaint();
  EXPECT_EQ(controls_->height(), 28);  // no height configured
  auto& tree = painter_->canvas->Tree();
  const gfx::Scope scope = tree->Feature("nodra.window-controls");
  // Builds the expected IDs independently from the same tree and names, in button order.
  const ID want[] = {ID{scope, tree->Name("minimize")}, ID{scope, tree->Name("maximize")},
                     ID{scope, tree->Name("close")}};
  const char* labels[] = {"Minimize", "Maximize", "Close"};
  auto hits = CaptionHits();
  ASSERT_EQ(hits.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hits[size_t(i)].ID, want[i]);
    EXPECT_EQ(controls_->control(want[i]), i);
    // The first cell starts at 400 - 3 * 46 = 262, and the cells run on without gaps.
    EXPECT_EQ(hits[size_t(i)].Bounds, (gfx::Rect{262 + 46 * float(i), 0, 46, 28}));
    EXPECT_EQ(hits[size_t(i)].Label, labels[i]);
    EXPECT_EQ(hits[size_t(i)].Role, gfx::Role::kButton);
    EXPECT_EQ(hits[size_t(i)].Layer, kCaptionLayer);
    EXPECT_FALSE(hits[size_t(i)].Focusable);
  }
  // Neither a zero ID nor one of the page's may be taken for a caption button, since activate acts
  // on whatever index comes back.
  EXPECT_EQ(controls_->control(ID{}), -1);
  EXPECT_EQ(controls_->control(kButton), -1);
  // The same tree keeps the same IDs.
  controls_->identify(tree);
  EXPECT_EQ(controls_->ids()[2], want[2]);

  // Tab cycles through the page and never lands on a caption button.
  for (int i = 0; i < 6; ++i) {
    platform::KeyEvent tab;
    tab.Key = gfx::Key::kTab;
    ASSERT_TRUE(window_->CallKey(tab));
    EXPECT_EQ(controls_->control(painter_->focus->Focused()), -1) << i;
  }
  // The page's button is the one region that can take focus, so it holds it after any number of
  // Tabs.
  EXPECT_EQ(painter_->focus->Focused(), kButton);
}

// Opens one window per clear colour, and with no pointer over the strip also expects bare glyphs
// without fills.
TEST_F(WindowControlsTest, GlyphColoursFollowTheClearColour) {
  struct Case {
    const char* name;
    Color clear;
    float s;
  };
  // The weighted brightness is 0.95 in the first case and about 0.054 in the second, well to
  // either side of 0.5.
  const Case cases[] = {
      {"light", {0.95, 0.95, 0.95, 1}, 0.1f},
      {"dark", {0.05, 0.05, 0.1, 1}, 0.95f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    config.ClearColor = c.clear;
    Open(config);
    Repaint();
    auto glyphs = GlyphColors();
    // Without a triangle the colour loop would pass having checked nothing.
    ASSERT_FALSE(glyphs.empty());
    for (const gfx::Color& g : glyphs) {
      EXPECT_NEAR(g.Red, c.s, 1e-6);
      EXPECT_NEAR(g.Blue, c.s, 1e-6);
    }
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Background(i)) << i;
    // Each case needs a window of its own, because the clear colour is handed over when the
    // controls are made.
    Close();
  }
}

// A style that sets one colour must not lose the rest: close uses the given blue, while minimize
// still gets the default hover.
TEST_F(WindowControlsTest, OnlyCloseSetKeepsTheOtherDefaults) {
  Config config;
  config.ClearColor = {1, 1, 1, 1};
  config.WindowControls = [] {
    WindowControlsStyle s;
    s.Close = {0, 0, 1, 0.5f};
    return s;
  };
  Open(config);
  Send(PointerEventKind::kMove, CellX(2), 10);
  Repaint();
  // Hovering leaves the style's alpha of 0.5 alone; only a press scales it.
  EXPECT_EQ(Background(2), (gfx::Color{0, 0, 1, 0.5f}));
  Send(PointerEventKind::kMove, CellX(0), 10);
  Repaint();
  // White is a light clear colour, so the hover fill is the dark grey 0.1 at alpha 0.1.
  EXPECT_EQ(Background(0), (gfx::Color{0.1f, 0.1f, 0.1f, 0.1f}));
}

// Puts the pointer on one button per case and expects a fill there and on no other button.
TEST_F(WindowControlsTest, HoverAndPressColours) {
  Open();  // the default clear colour is dark
  const gfx::Color close{0.77f, 0.17f, 0.11f, 1};
  struct Case {
    const char* name;
    int button;
    bool press;
    gfx::Color background;
  };
  const Case cases[] = {
      {"hovered minimize", 0, false, {0.95f, 0.95f, 0.95f, 0.1f}},
      {"pressed maximize", 1, true, {0.95f, 0.95f, 0.95f, 0.18f}},
      {"hovered close", 2, false, close},
      {"pressed close", 2, true, {close.Red, close.Green, close.Blue, close.Alpha * 0.8f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The move comes first so that the button is hovered before it is pressed, as with a real
    // pointer.
    Send(PointerEventKind::kMove, CellX(c.button), 10);
    if (c.press) Send(PointerEventKind::kDown, CellX(c.button), 10);
    Repaint();
    EXPECT_EQ(Background(c.button), c.background);
    for (int i = 0; i < 3; ++i) {
      if (i != c.button) {
        EXPECT_FALSE(Background(i)) << i;
      }
    }
    if (c.button == 2) {
      // White glyph on the close colour.
      for (const gfx::Triangle& t : painter_->canvas->Triangles()) {
        // The close cell starts at 400 - 46 = 354, so caption triangles beyond that belong to its
        // glyph.
        if (t.Layer == kCaptionLayer && t.Points[0].X > kWidth - 46) {
          EXPECT_NEAR(t.Color.Red, 1, 1e-6);
        }
      }
    }
    // Letting go away from the button gives up the click and clears the press before the next
    // case.
    if (c.press) Send(PointerEventKind::kMove, 200, 200);  // release off the button
    if (c.press) Send(PointerEventKind::kUp, 200, 200);
  }
  // The counters only ever grow, so a sum of 0 means that each one is 0.
  EXPECT_EQ(minimized_ + toggled_ + closed_, 0);  // no click landed
}

// Clicks every button once, then takes the actions away in two steps, first one callback and then
// the whole object.
TEST_F(WindowControlsTest, ClicksRunEachActionOnce) {
  Open();
  for (int i = 0; i < 3; ++i) {
    Send(PointerEventKind::kMove, CellX(i), 10);
    Send(PointerEventKind::kDown, CellX(i), 10);
    Send(PointerEventKind::kUp, CellX(i), 10);
  }
  EXPECT_EQ(minimized_, 1);
  EXPECT_EQ(toggled_, 1);
  EXPECT_EQ(closed_, 1);
  // Without actions nothing runs.
  actions_->Minimize = nullptr;
  // The cleared callback sits in the object the controls share, so activate must test it: calling
  // an empty std::function throws.
  controls_->activate(controls_->ids()[0]);
  controls_->setActions(nullptr);
  // With the action object gone, close has nothing to call, and the count checked below stays at
  // 1.
  controls_->activate(controls_->ids()[2]);
  EXPECT_FALSE(controls_->maximized());
  EXPECT_EQ(closed_, 1);
}

// Follows the window from maximized to normal: the middle button changes its label, and the left
// resize edge is offered only in the normal state.
TEST_F(WindowControlsTest, MaximizedShowsRestoreAndTracksNoEdge) {
  Open();
  maximized_ = true;
  Repaint();
  auto hits = CaptionHits();
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[1].Label, "Restore");
  // Two pixels from the left side is close enough to count as the edge in a normal window, as the
  // second move shows.
  Send(PointerEventKind::kMove, 2, 150);
  EXPECT_EQ(painter_->edge, platform::WindowEdge::kNone);
  maximized_ = false;
  // The edge is already checked before the explicit repaint below, while the label is checked
  // after it.
  Send(PointerEventKind::kMove, 2, 160);
  EXPECT_EQ(painter_->edge, platform::WindowEdge::kLeft);
  Repaint();
  EXPECT_EQ(CaptionHits()[1].Label, "Maximize");
}

TEST_F(WindowControlsTest, ButtonsWorkWhileAModalTrapsFocus) {
  // Set before Open, so that no pass is recorded without the trap.
  modal_ = true;
  Open();
  Repaint();
  ASSERT_EQ(painter_->canvas->TrappedFocusScope(), kModal);
  // The page's own button is outside the trap: pressing it does nothing.
  auto hits = CaptionHits();
  ASSERT_EQ(hits.size(), 3u);
  // Paint pushed the trapped scope around the buttons, so their hits belong to the modal and stay
  // reachable by pointer.
  EXPECT_EQ(hits[2].Scope, kModal);
  Send(PointerEventKind::kMove, CellX(2), 10);
  EXPECT_EQ(painter_->pointer->Hovered(), controls_->ids()[2]);
  Send(PointerEventKind::kDown, CellX(2), 10);
  Send(PointerEventKind::kUp, CellX(2), 10);
  // The click passes through the normal pointer path, so the trap let the hover, the press and the
  // release through.
  EXPECT_EQ(closed_, 1);
}

}  // namespace
}  // namespace nodra::app
