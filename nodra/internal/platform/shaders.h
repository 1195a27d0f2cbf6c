// The renderer's GPU records and its four shaders.
//
// RectangleInstance is the 80-byte element of the structured buffer that the
// rectangle vertex shader reads (t0, stride 80); FrameConstants is the 80-byte
// constant buffer `Frame` (b0) of all four shaders. Both are little-endian
// 32-bit fields, laid out exactly as the GPU reads them (asserted below).
//
// RendererShaders() hands out the four shader programs as DXBC containers
// (vs_5_0 / ps_5_0), built by the in-house emitter (dxbc.h) on first use and
// kept for the life of the process. Units: logical pixels everywhere except
// the pixel shaders' SV_Position (device pixels); PixelSize converts.
//
// Shader interface, the same for both pairs: the vertex shaders make their
// vertices from SV_VertexID (six per quad: corners (0,0) (1,0) (0,1) (0,1)
// (1,0) (1,1)) and, for rectangles, SV_InstanceID + InstanceOffset; no input
// layout or vertex buffer is bound. Both vertex shaders write the same outputs:
//   o0 SV_Position, o1 COLOR, o2.xy LOCAL, o2.zw SIZE, o3.xy TEXCOORD,
//   o3.zw COVERC, o4.xy TRIA, o4.zw TRIB, o5.xy TRIC, o5.z RADIUS,
//   o6.x TRIMASK (uint, constant interpolation).
// The text pixel shader has two outputs (SV_Target0, SV_Target1) for
// dual-source blending; the rectangle pixel shader has one.
//
// Threading: RendererShaders() may be called from any thread; the programs are
// built once under a function-local static and never change. Their spans live
// for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nodra::platform {

struct Float4 {
  float X = 0, Y = 0, Z = 0, W = 0;
  bool operator==(const Float4&) const = default;
};

// One scene rectangle as the rectangle vertex shader reads it. What the five
// groups hold depends on the kind (plain/rounded rectangle, shadow, triangle);
// the fourth Style value is 0 for every non-triangle and at least 1 for a
// triangle.
struct RectangleInstance {
  Float4 Bounds;
  Float4 Color;
  Float4 Style;
  Float4 Shade1;
  Float4 Shade2;
};
static_assert(sizeof(RectangleInstance) == 80);
static_assert(offsetof(RectangleInstance, Bounds) == 0);
static_assert(offsetof(RectangleInstance, Color) == 16);
static_assert(offsetof(RectangleInstance, Style) == 32);
static_assert(offsetof(RectangleInstance, Shade1) == 48);
static_assert(offsetof(RectangleInstance, Shade2) == 64);

// The constant buffer `Frame`. Width, Height and PixelSize are set at the start
// of each draw, InstanceOffset before each rectangle batch, the text fields
// before each label.
struct FrameConstants {
  float Width = 0;              // viewport.x: target width in logical pixels
  float Height = 0;             // viewport.y
  uint32_t InstanceOffset = 0;  // first instance of the batch being drawn
  uint32_t TextMode = 0;        // 1: LCD text, 0: anything else
  Float4 Bounds;                // textBounds: x, y, width, height
  Float4 TextColor;             // LCD text or colour-span colour
  Float4 TextShape;             // width, height, image radius, image fade
  float PixelSize = 0;          // 1 / scale
  float Padding[3] = {0, 0, 0};
};
static_assert(sizeof(FrameConstants) == 80);
static_assert(offsetof(FrameConstants, Width) == 0);
static_assert(offsetof(FrameConstants, Height) == 4);
static_assert(offsetof(FrameConstants, InstanceOffset) == 8);
static_assert(offsetof(FrameConstants, TextMode) == 12);
static_assert(offsetof(FrameConstants, Bounds) == 16);
static_assert(offsetof(FrameConstants, TextColor) == 32);
static_assert(offsetof(FrameConstants, TextShape) == 48);
static_assert(offsetof(FrameConstants, PixelSize) == 64);
static_assert(offsetof(FrameConstants, Padding) == 68);

// The four programs in the order the renderer creates them. A renderer takes
// such a record, so tests can hand it other programs.
struct ShaderSet {
  std::span<const uint8_t> RectangleVertex;
  std::span<const uint8_t> RectangleFragment;
  std::span<const uint8_t> TextVertex;
  std::span<const uint8_t> TextFragment;
};

// The renderer's own four shaders (built on first call).
const ShaderSet& RendererShaders();

}  // namespace nodra::platform
