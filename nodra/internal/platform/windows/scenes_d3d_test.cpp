// Scenes drawn by the renderer's shaders on Direct3D 11 (under Wine here) and
// by the CPU reference; every pixel of the 96 x 96 target agrees within two
// levels per channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "nodra/internal/platform/shaders.h"
#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/shaderref/shaderref.h"

namespace nodra::windows {
namespace {

using namespace nodra::platform;  // the records and the emitter

constexpr int kSize = Harness::kSize;

// Draws index into the one instance array, so several batches can share it. Text draws carry their
// own texture and leave the array empty.
struct Scene {
  std::string name;
  float scale = 1;
  std::vector<RectangleInstance> instances;
  std::vector<HarnessDraw> draws;
};

FrameConstants SceneFrame(float scale) {
  return shaderref::FrameFor(kSize, kSize, scale);
}

PixelRect Whole() { return {0, 0, kSize, kSize}; }

// One instanced draw of instances [first, first + count), as the renderer
// does it: InstanceOffset and the start instance both `first`.
HarnessDraw Batch(float scale, uint32_t first, uint32_t count,
                  PixelRect scissor = Whole()) {
  HarnessDraw d;
  d.constants = SceneFrame(scale);
  d.constants.InstanceOffset = first;
  d.first = first;
  d.count = count;
  d.scissor = scissor;
  return d;
}

// Style.W stays 0 here and in Shadow, while Tri stores its edge mask plus one there.
RectangleInstance Rect(float x, float y, float w, float h, Float4 color,
                       float radius = 0) {
  RectangleInstance r;
  r.Bounds = {x, y, w, h};
  r.Color = color;
  r.Style = {radius, 0, 0, 0};
  return r;
}

// Starts from Rect, so the radius stays in Style.X; blur goes into Style.Z, and offset and spread
// into Shade1.
RectangleInstance Shadow(float x, float y, float w, float h, Float4 color,
                         float radius, float ox, float oy, float spread,
                         float blur) {
  RectangleInstance r = Rect(x, y, w, h, color, radius);
  r.Style.Z = blur;
  r.Shade1 = {ox, oy, spread, 0};
  return r;
}

// Corners a and b fill Bounds, and c is split over Style.X and Style.Z. Style.W holds the edge
// mask plus one, so mask 7 is stored as 8 and mask 0 as 1, which differs from the 0 of a plain
// rectangle. A second or third colour with a negative X means "not given" and is replaced by the
// first, which makes a triangle of one colour.
RectangleInstance Tri(float ax, float ay, float bx, float by, float cx,
                      float cy, Float4 color, uint32_t edge_mask,
                      Float4 color_b = {-1, 0, 0, 0},
                      Float4 color_c = {-1, 0, 0, 0}) {
  RectangleInstance r;
  r.Bounds = {ax, ay, bx, by};
  r.Color = color;
  r.Style = {cx, 0, cy, float((edge_mask + 1) % 256)};
  r.Shade1 = color_b.X < 0 ? color : color_b;
  r.Shade2 = color_c.X < 0 ? color : color_c;
  return r;
}

// A triangle whose coverage comes from the stroke triangle q.
RectangleInstance CoverageTri(float ax, float ay, float bx, float by, float cx,
                              float cy, Float4 color, uint32_t edge_mask,
                              const float q[6], uint32_t q_mask) {
  // Bit 16 in the mask marks this kind: edge mask 0 is stored as 17. The shade fields hold the
  // corners of q and its mask in place of colours, so such a triangle has a single colour.
  RectangleInstance r;
  r.Bounds = {ax, ay, bx, by};
  r.Color = color;
  r.Style = {cx, 0, cy, float(((edge_mask | 16) + 1) % 256)};
  r.Shade1 = {q[0], q[1], q[2], q[3]};
  r.Shade2 = {q[4], q[5], float(q_mask), 0};
  return r;
}

// A 4 x 4 premultiplied BGRA label.
std::vector<uint8_t> Label() {
  std::vector<uint8_t> t(4 * 4 * 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Falls from 255 at the top left to 15 at the bottom right, so it never leaves the byte
      // range.
      uint8_t a = static_cast<uint8_t>(255 - 40 * (x + y));
      uint8_t* p = &t[(y * 4 + x) * 4];
      // No colour byte exceeds alpha, as premultiplied data requires. Blue grows with x and green
      // falls with y, so a flipped or transposed texture would show: the texel at 3,0 has alpha
      // 135, blue 135, green 135 and red 67.
      p[0] = static_cast<uint8_t>(a * x / 3);        // b
      p[1] = static_cast<uint8_t>(a * (3 - y) / 3);  // g
      p[2] = static_cast<uint8_t>(a / 2);            // r
      p[3] = a;
    }
  }
  return t;
}

// The size goes into the constants twice, in Bounds and again in TextShape next to radius and
// fade. No instances are involved, so first and count are left alone.
HarnessDraw Text(float scale, Float4 bounds, float radius, float fade,
                 uint32_t mode, Float4 color, PixelRect scissor = Whole()) {
  HarnessDraw d;
  d.text = true;
  d.constants = SceneFrame(scale);
  d.constants.Bounds = bounds;
  d.constants.TextShape = {bounds.Z, bounds.W, radius, fade};
  d.constants.TextMode = mode;
  d.constants.TextColor = color;
  d.scissor = scissor;
  d.texture = Label();
  d.texture_width = 4;
  d.texture_height = 4;
  return d;
}

// Four scenes for each of three scales come first, then two single ones.
// ABatchReadsItsOwnInstances picks index 12, the first after the loop, so a scene added before it
// shifts that index.
std::vector<Scene> Scenes() {
  std::vector<Scene> out;
  // Blue and green are partly transparent, so a wrong blend or draw order shows where shapes
  // overlap.
  const Float4 red = {0.9f, 0.2f, 0.1f, 1}, blue = {0.1f, 0.3f, 0.8f, 0.6f},
               green = {0.2f, 0.7f, 0.3f, 0.8f};
  for (float s : {1.0f, 1.5f, 2.0f}) {
    std::string at = " at scale " + std::to_string(s).substr(0, 3);
    // The coordinates are fractional, so edges cut through pixels and partial coverage is compared
    // too. The last rectangle's radius of 100 is far more than half its width of 12.2.
    out.push_back({"rectangles" + at,
                   s,
                   {Rect(3.3f, 4.2f, 20.4f, 11.1f, red),
                    Rect(10.15f, 9.35f, 25.3f, 18.6f, blue, 5.5f),
                    Rect(28.2f, 3.1f, 12.2f, 30.3f, green, 100)},
                   {Batch(s, 0, 3)}});
    out.push_back(
        {"shadows" + at,
         s,
         {Shadow(8.2f, 8.3f, 20.1f, 14.2f, {0, 0, 0, 0.7f}, 4, 2, 3, 1.5f, 4),
          Shadow(26.1f, 20.4f, 12.2f, 12.1f, {0.2f, 0.1f, 0.5f, 1}, 0, -1, 0,
                 -2, 2.5f),
          Shadow(6.2f, 28.1f, 14.3f, 8.2f, {0.5f, 0, 0, 0.9f}, 20, 0, 0, 3, 1)},
         {Batch(s, 0, 3)}});
    // The stroke triangle that gives the CoverageTri below its coverage; its corners differ from
    // those of the triangle being drawn.
    const float q[6] = {20.2f, 25.1f, 40.3f, 27.2f, 24.1f, 44.3f};
    out.push_back(
        {"triangles" + at,
         s,
         {
             Tri(3.1f, 3.3f, 28.2f, 6.1f, 12.4f, 24.2f, red, 7),     // pushed
             Tri(30.2f, 3.2f, 46.1f, 5.4f, 38.3f, 4.1f, blue, 7),    // thin
             Tri(4.3f, 27.2f, 18.1f, 44.2f, 2.2f, 40.3f, green, 5),  // partial
             Tri(26.2f, 8.3f, 44.1f, 20.2f, 30.4f, 22.3f, red, 7,
                 {0.1f, 0.9f, 0.2f, 1}, {0.2f, 0.1f, 0.9f, 0.5f}),  // colours
             CoverageTri(18.2f, 24.1f, 44.3f, 24.2f, 22.1f, 46.2f, blue, 0, q,
                         1 | 4 | 8),  // stroke coverage with the extra line
             Tri(10.1f, 10.1f, 20.1f, 20.1f, 30.1f, 30.1f, red, 7),  // flat
         },
         {Batch(s, 0, 6)}});
    out.push_back({"text" + at,
                   s,
                   {},
                   {Text(s, {4.2f, 5.1f, 30.3f, 18.2f}, 0, 0, 0, {}),
                    Text(s, {6.3f, 26.2f, 36.1f, 14.2f}, 5, 0.3f, 0, {}),
                    Text(s, {38.1f, 4.3f, 8.2f, 30.1f}, 3, 0, 1,
                         {0.9f, 0.2f, 0.3f, 0.8f})}});
  }
  // A batch taken from the middle of the instance array: the shader adds
  // InstanceOffset to an SV_InstanceID that does not count the start
  // instance. Drawing instance 0 or 4 here would show.
  out.push_back({"batch with instance offset",
                 1,
                 {Rect(0.2f, 0.3f, 90.1f, 90.2f, {1, 0, 0, 1}),
                  Rect(60.2f, 60.3f, 30.1f, 30.2f, {0, 1, 0, 1}),
                  Rect(5.2f, 5.3f, 20.1f, 20.2f, {0, 0, 1, 1}),
                  Rect(30.2f, 30.3f, 20.1f, 20.2f, {1, 1, 0, 0.5f}),
                  Rect(50.2f, 5.3f, 40.1f, 40.2f, {0, 1, 1, 1})},
                 {Batch(1, 2, 2)}});
  // Each instance gets its own batch and scissor, given as left, top, right, bottom. The second
  // batch starts at instance 1 and cuts off the rows above 30, so a scissor kept from the first
  // draw would show.
  out.push_back({"scissored batches",
                 1.5f,
                 {Rect(2.2f, 2.3f, 60.1f, 60.2f, {0.3f, 0.6f, 0.9f, 0.8f}, 6),
                  Tri(3.1f, 3.3f, 58.2f, 10.1f, 20.4f, 55.2f, red, 7)},
                 {Batch(1.5f, 0, 1, {10, 12, 70, 50}),
                  Batch(1.5f, 1, 1, {0, 30, 96, 96})}});
  return out;
}

// Finds the largest difference first and checks it once, so a bad scene gives one message with the
// whole pixel and not thousands. Both buffers must use the same byte order, four bytes a pixel
// without row padding.
void ExpectSame(const std::vector<uint8_t>& gpu, const shaderref::Target& ref,
                int tolerance) {
  int worst = 0, wx = 0, wy = 0, wc = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      for (int c = 0; c < 4; ++c) {
        int g = gpu[(size_t(y) * kSize + x) * 4 + c];
        int r = ref.At(x, y)[c];
        // The strict comparison keeps the first of several equal differences in row order.
        if (std::abs(g - r) > worst) {
          worst = std::abs(g - r), wx = x, wy = y, wc = c;
        }
      }
    }
  }
  const uint8_t* g = &gpu[(size_t(wy) * kSize + wx) * 4];
  const uint8_t* r = ref.At(wx, wy);
  EXPECT_LE(worst, tolerance)
      << "pixel " << wx << "," << wy << " byte " << wc << ": gpu " << int(g[0])
      << " " << int(g[1]) << " " << int(g[2]) << " " << int(g[3])
      << ", reference " << int(r[0]) << " " << int(r[1]) << " " << int(r[2])
      << " " << int(r[3]);
}

// Replays the draws in their order with the same constants and scissors the harness gets, so
// blending builds up in the same sequence.
shaderref::Target Reference(const Scene& scene) {
  shaderref::Target t(kSize, kSize);
  for (const HarnessDraw& d : scene.draws) {
    shaderref::Scissor sc = {d.scissor.Left, d.scissor.Top, d.scissor.Right,
                             d.scissor.Bottom};
    if (d.text) {
      shaderref::Texture tex{d.texture_width, d.texture_height, d.texture};
      shaderref::DrawLabel(t, d.constants, tex, sc);
    } else {
      shaderref::DrawRectangles(t, d.constants, scene.instances, d.first,
                                d.count, sc);
    }
  }
  return t;
}

class SceneTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip or a fatal failure in SetUp keeps the test body from running, so the tests can rely
    // on an initialised harness. Init and Draw report success as an empty string.
    if (const std::string why = MissingVulkanDriver(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(harness_.Init(RendererShaders()), "");
  }
  Harness harness_;
};

TEST_F(SceneTest, EveryPixelAgreesWithTheReference) {
  for (const Scene& scene : Scenes()) {
    SCOPED_TRACE(scene.name);
    std::vector<uint8_t> pixels;
    ASSERT_EQ(harness_.Draw(scene.instances, scene.draws, pixels), "");
    ExpectSame(pixels, Reference(scene), 2);
    // Agreeing on an empty target would prove nothing.
    int drawn = 0;
    // Counts the pixels with any alpha: byte 3 is the first alpha, and each pixel takes four
    // bytes.
    for (size_t i = 3; i < pixels.size(); i += 4) drawn += pixels[i] != 0;
    EXPECT_GT(drawn, 400);
  }
}

// Coverage is read from alpha. One layer of 0.5 gives 127.5, rounded to 128; a gap would leave 0,
// and blending both triangles over each other would give 0.75, about 191.
TEST_F(SceneTest, TrianglesSharingAHardDiagonalCoverEachPixelOnce) {
  // A square split along a diagonal through pixel centres into two hard-edged
  // triangles of alpha 0.5: no seam, no double cover.
  const Float4 half = {1, 1, 1, 0.5f};
  // Both triangles run along the same edge from 10,10 to 40,40, through centres such as 10.5,10.5,
  // so exactly one of them must claim each of those pixels.
  Scene scene{"split square",
              1,
              {Tri(10, 10, 40, 10, 40, 40, half, 0),
               Tri(10, 10, 40, 40, 10, 40, half, 0)},
              {Batch(1, 0, 2)}};
  std::vector<uint8_t> pixels;
  ASSERT_EQ(harness_.Draw(scene.instances, scene.draws, pixels), "");
  shaderref::Target ref = Reference(scene);
  ExpectSame(pixels, ref, 2);
  // The outer edges lie on whole coordinates, so every pixel from 10 to 39 is fully inside the
  // square and none needs an exception.
  for (int y = 10; y < 40; ++y) {
    for (int x = 10; x < 40; ++x) {
      int a = pixels[(size_t(y) * kSize + x) * 4 + 3];
      // The GPU may round 127.5 either way and gets one level of room; the reference must give
      // exactly 128.
      ASSERT_NEAR(a, 128, 1) << "pixel " << x << "," << y;
      ASSERT_EQ(ref.At(x, y)[3], 128) << "reference pixel " << x << "," << y;
    }
  }
}

TEST_F(SceneTest, ABatchReadsItsOwnInstances) {
  Scene scene = Scenes()[12];
  // Catches a change in the scene order before the pixel checks below fail for an unclear reason.
  ASSERT_EQ(scene.name, "batch with instance offset");
  std::vector<uint8_t> pixels;
  ASSERT_EQ(harness_.Draw(scene.instances, scene.draws, pixels), "");
  auto at = [&](int x, int y) { return &pixels[(size_t(y) * kSize + x) * 4]; };
  // Byte 0 is blue. Instance 2 covers 5.2 to 25.3 both ways; the red instance 0 also covers this
  // pixel but would leave blue at 0.
  EXPECT_EQ(at(10, 10)[0], 255);  // instance 2: blue
  EXPECT_EQ(at(40, 40)[3], 128);  // instance 3: yellow at half alpha
  // Instances 0 and 1 both cover 70,70, and instances 0 and 4 both cover 70,20, so a batch
  // starting too early or running too long leaves alpha at one of the two.
  EXPECT_EQ(at(70, 70)[3], 0);    // instances 0, 1 and 4 not drawn
  EXPECT_EQ(at(70, 20)[3], 0);
}

TEST_F(SceneTest, InvalidTrianglesDrawNothing) {
  const Float4 red = {1, 0, 0, 1};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The last case has finite corners, but the distance from -3e38 to 3e38 is 6e38, beyond the
  // float maximum of about 3.4e38, so the overflow arises only in the arithmetic.
  const std::vector<RectangleInstance> cases = {
      Tri(10.1f, 10.1f, 20.1f, 20.1f, 30.1f, 30.1f, red, 7),  // collinear
      Tri(10.1f, 10.1f, 10.1f, 10.1f, 10.1f, 10.1f, red, 0),  // a point
      Tri(10.1f, 10.1f, nan, 40.2f, 30.3f, 12.4f, red, 7),
      Tri(10.1f, 10.1f, 50.2f, inf, 30.3f, 12.4f, red, 0),
      Tri(-3e38f, 10.1f, 3e38f, 40.2f, 30.3f, 3e38f, red, 7),  // area overflows
  };
  // Each case is drawn alone into its own target, so a failure points to a single triangle.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<RectangleInstance> one = {cases[i]};
    HarnessDraw draw = Batch(1, 0, 1);
    std::vector<uint8_t> pixels;
    ASSERT_EQ(harness_.Draw(one, {&draw, 1}, pixels), "");
    // Every byte must be exactly zero, without the tolerance used elsewhere: even a faint trace of
    // an invalid triangle fails.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), pixels.size());
    Scene scene{"invalid", 1, one, {draw}};
    shaderref::Target ref = Reference(scene);
    // The reference is held to the same rule on its own, since two renderers drawing the same
    // wrong pixels would still agree.
    EXPECT_EQ(std::count(ref.bgra.begin(), ref.bgra.end(), 0), ref.bgra.size());
  }
}

}  // namespace
}  // namespace nodra::windows
