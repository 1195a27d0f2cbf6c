// One scene per painting family through the renderer's shaders on Direct3D
// 11: buttons (a default, a hovered ghost and an outline with its elevation
// shadow), switches (one halfway through its thumb's motion, one on), a
// segmented control with a selected and a disabled segment, two focused
// fields (one with its caret, one with a selection: their surface, ring,
// selection and caret rectangles), and the colour picker's gradients (its
// saturation square and hue bar), painted by the
// installed painters on a page pass, taken through the frame builder into
// rectangle instances and their batches, drawn by the harness and by the CPU
// reference; every pixel of the 96 x 96 target agrees within two levels per
// channel. Labels take the renderer's text path and are not part of these
// scenes: the controls carry none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/paint.h"
#include "nodra/components/color.h"
#include "nodra/components/components_testutil.h"
#include "nodra/components/input.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/icon_test.h"
#include "nodra/gfx/theme.h"
#include "nodra/internal/framebuild/builder.h"
#include "nodra/internal/platform/renderer.h"
#include "nodra/internal/platform/shaders.h"
#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/shaderref/shaderref.h"
#include "nodra/style/style.h"
#include "nodra/ui/controls_internal.h"
#include "nodra/ui/controls_scene_testutil.h"
#include "nodra/ui/controls_testutil.h"
#include "nodra/ui/nodes.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

using windows::Harness;
using windows::HarnessDraw;
using windows::MissingVulkanDriver;

constexpr int kSize = Harness::kSize;
constexpr int64_t kMs = 1'000'000;

// A page of one family on a headless canvas: `declare` runs on every pass;
// `settle` runs between the passes (a state change, the clock moving on).
struct Page {
  gfx::Theme theme = gfx::LightTheme();
  gfx::Canvas canvas;
  base::View view;
  int64_t now = 1000 * kMs;

  Page() {
    theme.Transition.Duration = 150 * kMs;
    canvas.SetPixelScale(1);
    canvas.SetClock([this] { return now; });
  }
  void Pass(const std::function<void(base::Frame&)>& declare) {
    canvas.Reset();
    canvas.BeginFrame();
    base::Frame& f = *view.Begin(&canvas, 0, 0, kSize, kSize, theme);
    f.Column().Gap(8).Pad(4).Children([&] { declare(f); });
    f.End();
    canvas.EndFrame();
  }
};

void expectSame(const std::vector<uint8_t>& gpu, const shaderref::Target& ref, int tolerance) {
  int worst = 0, wx = 0, wy = 0, wc = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      for (int c = 0; c < 4; ++c) {
        const int d = std::abs(int{gpu[(size_t(y) * kSize + x) * 4 + c]} - int{ref.At(x, y)[c]});
        if (d > worst) worst = d, wx = x, wy = y, wc = c;
      }
    }
  }
  EXPECT_LE(worst, tolerance) << "pixel " << wx << "," << wy << " byte " << wc << ": gpu "
                              << int{gpu[(size_t(wy) * kSize + wx) * 4 + wc]} << ", reference "
                              << int{ref.At(wx, wy)[wc]};
}

class ControlSceneTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = MissingVulkanDriver(); !why.empty()) GTEST_SKIP() << why;
    installControls();
    ASSERT_EQ(harness_.Init(platform::RendererShaders()), "");
  }

  // Draws the canvas's last frame on the device and on the CPU and compares.
  void ExpectAgreement(gfx::Canvas& canvas) {
    const testing_scene::Scene scene = testing_scene::sceneOf(canvas, kSize, kSize);
    ASSERT_FALSE(scene.Batches.empty());
    shaderref::Target ref(kSize, kSize);
    const std::vector<HarnessDraw> draws = drawsOf(scene, &ref);
    std::vector<uint8_t> pixels;
    ASSERT_EQ(harness_.Draw(scene.Instances, draws, pixels), "");
    expectSame(pixels, ref, 2);
    // Agreeing on an empty target would prove nothing.
    int drawn = 0;
    for (size_t i = 3; i < pixels.size(); i += 4) drawn += pixels[i] != 0;
    EXPECT_GT(drawn, 1000);
  }

  // The draws of a scene's batches, filled into the CPU reference when one is
  // given.
  static std::vector<HarnessDraw> drawsOf(const testing_scene::Scene& scene,
                                          shaderref::Target* ref) {
    std::vector<HarnessDraw> draws;
    for (const testing_scene::Batch& b : scene.Batches) {
      HarnessDraw d;
      d.constants = shaderref::FrameFor(kSize, kSize, 1);
      d.constants.InstanceOffset = b.First;
      d.first = b.First;
      d.count = b.Count;
      d.scissor = {b.Scissor.Left, b.Scissor.Top, b.Scissor.Right, b.Scissor.Bottom};
      draws.push_back(d);
      if (ref != nullptr) {
        shaderref::DrawRectangles(*ref, d.constants, scene.Instances, b.First, b.Count,
                                  {d.scissor.Left, d.scissor.Top, d.scissor.Right,
                                   d.scissor.Bottom});
      }
    }
    return draws;
  }

  Harness harness_;
};

// Cached icons go through the frame builder as units: one scene node per
// icon, its triangles written from one list. A window applying the frames
// update by update (the renderer's CPU copy) must draw on the device what
// the same triangles recorded one by one draw on the CPU reference, while
// the icons stand still, move, change colour, are cut by the clip and leave
// it.
TEST_F(ControlSceneTest, IconsDrawnAsUnits) {
  static const gfx::Icon icon = gfx::testing::StrokedIcon(gfx::testing::TwoContours());
  struct Pass {
    const char* name;
    float dy;
    gfx::Color tint;
    gfx::Rect clip;
  };
  const gfx::Color ink{0.1f, 0.2f, 0.6f, 1}, red{0.8f, 0.1f, 0.1f, 1};
  const Pass passes[] = {
      {"still", 0, ink, {0, 0, 96, 96}},
      {"unchanged", 0, ink, {0, 0, 96, 96}},
      {"moved", 3, ink, {0, 0, 96, 96}},
      {"recoloured", 3, red, {0, 0, 96, 96}},
      {"cut by the clip", 3, red, {0, 10, 96, 60}},
      {"moved under the clip", -5, red, {0, 10, 96, 60}},
      {"back", 0, ink, {0, 0, 96, 96}},
  };
  const auto draw = [](gfx::Canvas& c, const Pass& pass) {
    c.Reset();
    c.SetPixelScale(1);
    c.BeginFrame();
    c.Fill({0, 0, float(kSize), float(kSize)}, {1, 1, 1, 1});
    c.Clip(pass.clip);
    for (int row = 0; row < 4; ++row) {
      for (int k = 0; k < 3; ++k) {
        c.DrawIcon(icon, {6.0f + 30 * k, 4.0f + 24 * row + pass.dy, 18, 18}, pass.tint);
      }
    }
    c.Unclip();
    c.EndFrame();
  };
  gfx::Canvas canvas;
  framebuild::Builder builder = framebuild::Builder::New(canvas);
  platform::RendererRectangles window;
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.name);
    draw(canvas, pass);
    auto frame = builder.Build();
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(window.storeRectangles(*frame).has_value());
    testing_scene::Scene shown;
    shown.Instances = window.instances;
    for (const render::Batch& b : window.rectangleBatches) {
      platform::CompositingBatch cb;
      cb.Layer = b.Layer, cb.Clipped = b.Clipped, cb.Clip = b.Clip;
      cb.First = b.First, cb.Count = b.Count;
      const render::Scissor sc = platform::rectangleScissor(cb, kSize, kSize, 1);
      if (sc.Ok) {
        shown.Batches.push_back({uint32_t(b.First), uint32_t(b.Count), sc});
      }
    }
    // The same pass recorded triangle by triangle, on a fresh builder.
    gfx::Canvas eager;
    draw(eager, pass);
    (void)eager.Triangles();
    const testing_scene::Scene copied = testing_scene::sceneOf(eager, kSize, kSize);
    shaderref::Target ref(kSize, kSize);
    drawsOf(copied, &ref);
    std::vector<uint8_t> pixels;
    ASSERT_EQ(harness_.Draw(shown.Instances, drawsOf(shown, nullptr), pixels), "");
    expectSame(pixels, ref, 2);
    int inked = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) inked += pixels[i + 2] < 200 || pixels[i] < 200;
    EXPECT_GT(inked, 100);
    builder.Trim();
  }
}

TEST_F(ControlSceneTest, Buttons) {
  Page page;
  const gfx::Scope scope{50};
  page.canvas.SetInteraction(scope.At(2), {}, {}, false);
  const auto declare = [&](base::Frame& f) {
    f.Row().Gap(8).Children([&] {
      f.Button(scope.At(1), "").Width(40);
      const int32_t ghost = f.Button(scope.At(2), "").Width(40).GetI();
      f.TextAt(ghost).Variant = style::Variant::kGhost;
    });
    const int32_t outline = f.Button(scope.At(3), "").Width(88).GetI();
    f.TextAt(outline).Variant = style::Variant::kOutline;
  };
  page.Pass(declare);
  page.Pass(declare);  // the hover's fade starts on the pass that sees it
  page.now += 500 * kMs;
  page.Pass(declare);
  ExpectAgreement(page.canvas);
}

TEST_F(ControlSceneTest, Switches) {
  Page page;
  const gfx::Scope scope{51};
  bool on = false;
  float p = 0;
  const auto declare = [&](base::Frame& f) {
    f.Switch(scope.At(1), on);
    f.Switch(scope.At(2), true);
    p = page.canvas.Animate(scope.At(1), 0, on ? 1 : 0, style::MotionFor(page.theme));
  };
  page.Pass(declare);
  on = true;
  page.Pass(declare);
  page.now += 60 * kMs;
  page.Pass(declare);
  ASSERT_GT(p, 0.1f);
  ASSERT_LT(p, 0.9f);
  ExpectAgreement(page.canvas);
}

TEST_F(ControlSceneTest, SegmentedControl) {
  Page page;
  const gfx::Scope scope{52};
  const style::SegmentOption options[] = {
      {scope.At(1), "", false}, {scope.At(2), "", true}, {scope.At(3), "", false}};
  const auto declare = [&](base::Frame& f) { f.Segmented(options, scope.At(1)).Width(88); };
  page.Pass(declare);
  page.Pass(declare);
  ExpectAgreement(page.canvas);
}

TEST_F(ControlSceneTest, FocusedFieldsSurfaceSelectionAndCaret) {
  useField();
  Page page;
  const gfx::Scope scope{53};
  const gfx::ID caretField = scope.At(1), selectedField = scope.At(2);
  page.canvas.SetInteraction({}, {}, caretField, true);
  const testing_scene::FocusedFields fields = testing_scene::focusedFields(caretField, selectedField);
  page.Pass([&](base::Frame& f) {
    for (const base::InputSnapshot* s : {&fields.caret, &fields.selected}) {
      const base::Box b = f.InputBase(*s).Width(88).Height(32);
      f.At(b.GetI()).Flags |= base::kFlagThemed;
    }
  });
  // The caret (1 px wide) and the selection are among what is drawn, not
  // only the fields' surfaces.
  bool caretDrawn = false;
  for (const gfx::Rect& r : components::testing::RectsIn(page.canvas, page.theme.Foreground)) {
    caretDrawn |= r.Width == 1;
  }
  EXPECT_TRUE(caretDrawn);
  EXPECT_FALSE(
      components::testing::RectsIn(page.canvas, components::selectionColors(page.theme, false).first)
          .empty());
  ExpectAgreement(page.canvas);
}

TEST_F(ControlSceneTest, ColorPickerGradients) {
  Page page;
  page.Pass([&](base::Frame& f) {
    components::pickerSquare(*f.Surface, {4, 4, 88, 56}, 200);
    components::pickerHueBar(*f.Surface, {4, 68, 88, 16});
  });
  ExpectAgreement(page.canvas);
}

}  // namespace
}  // namespace nodra::ui
