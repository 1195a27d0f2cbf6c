// Test support for the renderer's shaders under Direct3D 11 (Windows build
// only): the system's shader compiler and disassembler (d3dcompiler_47.dll,
// loaded by name), an offscreen harness that draws with the renderer's
// pipeline state into a small B8G8R8A8 target and reads the pixels back,
// the CPU reference of what a renderer's draw list shows, and a window of the
// target's size for the renderer tests.
//
// Threading: one harness per thread; nothing here is shared.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nodra/internal/platform/shaders.h"
#include "nodra/internal/platform/windows/renderer.h"

namespace nodra::windows {

using platform::FrameConstants;
using platform::RectangleInstance;
using platform::ShaderSet;

// The system's compiler entry points; absent when the DLL is missing.
struct Compiler {
  // Compiles HLSL for `profile`; the blob, or the compiler's message.
  bool Compile(const std::string& source, const char* profile,
               std::vector<uint8_t>& blob, std::string& message) const;
  // The disassembly text of a blob, or "" when it is refused.
  std::string Disassemble(std::span<const uint8_t> blob) const;

  void* compile = nullptr;
  void* disassemble = nullptr;
};
std::optional<Compiler> LoadCompiler();

// Under Wine, WINE_D3D_CONFIG=renderer=vulkan puts Direct3D 11 on Vulkan
// (the shaders then go through vkd3d-shader); without a Vulkan driver there
// is no device at all. The reason to skip a device test in such a run, or ""
// when it can run.
std::string MissingVulkanDriver();

// A scissor rectangle in device pixels.
struct PixelRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// One draw of the harness.
struct HarnessDraw {
  bool text = false;
  FrameConstants constants;
  PixelRect scissor;
  // Rectangles: DrawInstanced(6, count, 0, first) with InstanceOffset taken
  // from `constants`.
  uint32_t first = 0, count = 0;
  // Text: the label texture (BGRA, premultiplied), width x height.
  std::vector<uint8_t> texture;
  int texture_width = 0, texture_height = 0;
};

class Harness {
 public:
  static constexpr int kSize = 96;
  ~Harness();

  // Makes the device (hardware, then WARP; the device creation is retried
  // once), the target and the pipeline state of the renderer.
  std::string Init(const ShaderSet& shaders);

  // Clears to transparent black, uploads `instances`, runs the draws and
  // returns the target's pixels, BGRA rows of kSize * 4 bytes.
  std::string Draw(std::span<const RectangleInstance> instances,
                   std::span<const HarnessDraw> draws,
                   std::vector<uint8_t>& pixels);

  ID3D11Device* device() const { return device_; }

 private:
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* view_ = nullptr;
  ID3D11Texture2D* staging_ = nullptr;
  ID3D11VertexShader* rectangle_vertex_ = nullptr;
  ID3D11PixelShader* rectangle_fragment_ = nullptr;
  ID3D11VertexShader* text_vertex_ = nullptr;
  ID3D11PixelShader* text_fragment_ = nullptr;
  ID3D11Buffer* constants_ = nullptr;
  ID3D11BlendState* blend_ = nullptr;
  ID3D11BlendState* text_blend_ = nullptr;
  ID3D11RasterizerState* raster_ = nullptr;
  ID3D11SamplerState* sampler_ = nullptr;
};

// The target the renderer and window tests draw into, and its clear colour.
inline constexpr int kTargetWidth = 320, kTargetHeight = 200;
inline constexpr platform::Color kTargetClear = {0.1, 0.2, 0.3, 1.0};

// A shown top-level window whose client area is the target's size, with the
// messages of its showing dispatched.
class TestWindow {
 public:
  explicit TestWindow(DWORD ex_style = 0);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  HWND get() const { return handle_; }

 private:
  HWND handle_ = nullptr;
};

// The last pixels the renderer uploaded for each label slot, recorded
// through its upload hook from Attach on.
struct LabelRecorder {
  struct Upload {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    bool lcd = false;
  };
  void Attach(Renderer& r);
  std::vector<Upload> slots;
  int uploads = 0;
};

// The pixels of a B8G8R8A8 texture, read back through a staging copy: BGRA
// rows of its width × 4 bytes (empty when the copy fails).
std::vector<uint8_t> texturePixels(ID3D11Device* device, ID3D11DeviceContext* context,
                                   ID3D11Texture2D* texture);

// What the draw list of `r` gives on the CPU for a width x height target:
// the clear colour, then every entry in order with its scissor: rectangle
// entries from the instances, label entries from the pixels `labels`
// recorded for each slot's texture (none: such label entries are left out);
// a slot drawing a shared picture draws the picture's own texture.
// BGRA rows of width * 4 bytes.
std::vector<uint8_t> reference(const Renderer& r, int width, int height, platform::Color clear,
                               float scale = 1, const LabelRecorder* labels = nullptr);

}  // namespace nodra::windows
