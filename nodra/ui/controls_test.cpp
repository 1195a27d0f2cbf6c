#include "nodra/ui/controls_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/paint.h"
#include "nodra/components/badge.h"
#include "nodra/components/button.h"
#include "nodra/components/components_testutil.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::ui {
namespace {

namespace t = components::testing;
using base::Frame;
using base::Node;

constexpr int64_t kMs = 1'000'000;

void installControls() {
  base::SetControlMeasurer(base::Kind::kButton, [](Frame& f, Node& n) {
    const gfx::Size s = measureButton(f, n);
    f.WorkOf(f.IndexOf(n)).Pref = {s.Width, s.Height};
  });
  base::SetControlPainter(base::Kind::kButton, [](Frame& f, Node& n, gfx::Rect) { paintButton(f, n); });
  base::ButtonLookHook = [](Frame&, Node& n, const gfx::Theme& theme, gfx::State s) {
    return components::ButtonRecipe(theme, n.Kind == base::Kind::kButton ? style::Variant{} : style::Variant{}, s);
  };
  base::SetControlMeasurer(base::Kind::kBadge, measureBadgeNode);
  base::SetControlPainter(base::Kind::kBadge, [](Frame& f, Node& n, gfx::Rect) { paintBadge(f, n); });
  base::SetControlMeasurer(base::Kind::kSwitch, measureSwitchNode);
  base::SetControlPainter(base::Kind::kSwitch, [](Frame& f, Node& n, gfx::Rect) { paintSwitch(f, n); });
  base::ControlSurfaceHook = [](Frame& f, Node& n) {
    return n.Kind == base::Kind::kSwitch ? switchSurfaceRect(f, n) : n.Rect;
  };
}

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

}  // namespace
}  // namespace nodra::ui
