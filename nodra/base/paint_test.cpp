#include "nodra/base/paint.h"

#include <gtest/gtest.h>

#include <vector>

#include "nodra/base/frame.h"
#include "nodra/base/paint_testing.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::base {
namespace {

class PaintTablesTest : public ::testing::Test {
 protected:
  PaintTablesTest() { ResetControlSlots(); }
  ~PaintTablesTest() override { ResetControlSlots(); }
  Frame& Begin() { return *view_.Begin(&canvas_, 0, 0, 400, 300, gfx::LightTheme()); }

  gfx::Canvas canvas_;
  View view_;
};

TEST_F(PaintTablesTest, AControlWithoutItsMeasurerOrPainterStops) {
  const gfx::ID go = gfx::Scope{3}.At(0);
  EXPECT_DEATH(
      {
        Frame& f = Begin();
        f.Button(go, "Go");
        f.End();
      },
      "ui: a Button has no measurer installed: a host that drives package base directly must "
      "call ui.InstallPainters... a page that declares controls through ui.. functions installs "
      "each kind as it is declared");
  SetControlMeasurer(Kind::kButton, [](Frame&, Node&) {});
  EXPECT_DEATH(
      {
        Frame& f = Begin();
        f.Button(go, "Go");
        f.End();
      },
      "ui: a Button has no painter installed");
  // A button with children is laid out as its children; it still paints.
  EXPECT_DEATH(
      {
        Frame& f = Begin();
        f.Button(go, "Go").Children([&] { f.Text("Go"); });
        f.End();
      },
      "ui: a Button has no painter installed");
}

TEST_F(PaintTablesTest, ThePageRuntimesOwnKindsNeedNoEntries) {
  Frame& f = Begin();
  f.Row().Children([&] {
    f.Text("text");
    f.Icon({});
    f.Image({});
    f.Slot();
  });
  f.Column();
  f.Add(static_cast<Kind>(30));  // beyond the table: passes
  f.Popup().Children([&] { f.Text("in a popup"); });
  f.End();
  EXPECT_TRUE(f.done);
}

TEST_F(PaintTablesTest, SetControlPainterReplacesTheEntry) {
  std::vector<int> calls;
  SetControlMeasurer(Kind::kBadge, [&](Frame&, Node&) { calls.push_back(0); });
  SetControlPainter(Kind::kBadge, [&](Frame&, Node&, gfx::Rect) { calls.push_back(1); });
  SetControlPainter(Kind::kBadge, [&](Frame&, Node&, gfx::Rect) { calls.push_back(2); });
  Frame& f = Begin();
  f.Badge("new");
  f.End();
  EXPECT_EQ(calls, (std::vector<int>{0, 2}));
}

TEST_F(PaintTablesTest, EmptyHooksAnswerNothing) {
  Frame& f = Begin();
  Node& n = f.At(f.Button(gfx::Scope{3}.At(0), "Go").GetI());
  EXPECT_EQ(f.buttonLook(n, {}), style::ButtonLook{});
  EXPECT_EQ(f.TextEntryLook({}), style::TextEntryLook{});
  EXPECT_FALSE(f.Dialog(DialogSpec{}).Valid());
  f.paintSelect(n);
  f.paintTooltip();
  style::ButtonLook look;
  look.Radius = 3;
  ButtonLookHook = [&](Frame&, Node&, const gfx::Theme& theme, gfx::State s) {
    EXPECT_EQ(theme, gfx::LightTheme());
    EXPECT_TRUE(s.Hovered);
    return look;
  };
  gfx::State hovered;
  hovered.Hovered = true;
  EXPECT_EQ(f.buttonLook(n, hovered).Radius, 3);
}

}  // namespace
}  // namespace nodra::base
