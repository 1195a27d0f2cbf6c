// A CPU reference of the renderer's shading, for tests only.
//
// It draws what the four shaders and the fixed pipeline state draw, in plain
// float code written from the shading formulas (it shares no code with the
// bytecode builder): the vertex stage (quads from vertex numbers, box mode and
// pushed edges of triangles), a rasterizer that samples pixel centres with the
// top-left rule on 1/256-pixel snapped vertices, every pixel-shader case, the
// premultiplied `blend` and the dual-source `textBlend` states, scissors, and
// round-to-nearest UNORM8 writes into a B8G8R8A8 target.
//
// Units: instance and constant fields are logical pixels, the target and the
// scissors device pixels (logical x PixelSize^-1).
//
// Threading: plain functions over caller-owned data; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nodra/internal/platform/shaders.h"

namespace nodra::shaderref {

using platform::Float4;
using platform::FrameConstants;
using platform::RectangleInstance;

// A B8G8R8A8 UNORM target, rows of width * 4 bytes.
struct Target {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;

  Target(int w, int h) : width(w), height(h), bgra(size_t(w) * h * 4, 0) {}
  const uint8_t* At(int x, int y) const {
    return &bgra[(size_t(y) * width + x) * 4];
  }
};

struct Scissor {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A label texture: B8G8R8A8, premultiplied, rows of width * 4 bytes.
struct Texture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
};

// What the vertex stage hands to the pixel stage.
struct Varyings {
  float position[4] = {};
  float color[4] = {};
  float local[2] = {};
  float size[2] = {};
  float texcoord[2] = {};
  float coverc[2] = {};
  float tria[2] = {};
  float trib[2] = {};
  float tric[2] = {};
  float radius = 0;
  uint32_t trimask = 0;
};

// The constants at the start of a draw into a width x height target at
// `scale`: Width and Height in logical pixels, PixelSize = 1 / scale, the rest
// 0.
FrameConstants FrameFor(int width, int height, float scale);

// The vertex stages for vertex number `vertex` (0..5).
Varyings RectangleVertex(const FrameConstants& frame,
                         const RectangleInstance& r, uint32_t vertex);
Varyings TextVertex(const FrameConstants& frame, uint32_t vertex);

// The pixel stages: `in` interpolated at the pixel centre `centre` (device
// pixels), `local_dx`/`local_dy` the screen derivatives of in.local[0].
// Results are premultiplied (r, g, b, a).
Float4 RectangleFragment(const FrameConstants& frame, const Varyings& in,
                         const float centre[2], float local_dx, float local_dy);
void TextFragment(const FrameConstants& frame, const Varyings& in,
                  const Texture& texture, Float4& out0, Float4& out1);

// One instanced rectangle draw: DrawInstanced(6, count, 0, first), with
// frame.InstanceOffset selecting the records (SV_InstanceID counts from 0).
void DrawRectangles(Target& target, const FrameConstants& frame,
                    std::span<const RectangleInstance> instances,
                    uint32_t first, uint32_t count, Scissor scissor);
// One label draw: Draw(6, 0) with the text pair and the dual-source blend.
void DrawLabel(Target& target, const FrameConstants& frame,
               const Texture& texture, Scissor scissor);

}  // namespace nodra::shaderref
