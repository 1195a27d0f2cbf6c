/*
 * Produces BGRA pixels two ways, from Direct3D 11 draws and from a CPU model, in the same tightly
 * packed row layout so that they can be compared byte by byte. Shader blobs go into Harness::Init,
 * which builds the device and the fixed pipeline objects; Harness::Draw uses these directly, so
 * Init must have returned an empty string first. On the CPU side, LabelRecorder keeps what the
 * renderer passes to its upload hook, and reference() replays the renderer's batches with those
 * pixels into a shaderref target. Attach therefore has to run before the uploads that reference()
 * is to see.
 */
#include "nodra/internal/platform/windows/d3dtest.h"

#include <d3dcommon.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "nodra/internal/platform/renderer.h"
#include "nodra/internal/shaderref/shaderref.h"
#include "support/format.h"

namespace nodra::windows {
namespace {

using CompileFn = HRESULT(WINAPI*)(const void*, SIZE_T, const char*,
                                   const void*, void*, const char*, const char*,
                                   UINT, UINT, ID3DBlob**, ID3DBlob**);
using DisassembleFn = HRESULT(WINAPI*)(const void*, SIZE_T, UINT, const char*,
                                       ID3DBlob**);

// Takes the pointer by reference and nulls it, so a second call on the same variable does nothing.
// The cleanup paths rely on this and on null being accepted: they release objects that may not
// have been created.
template <class T>
void Release(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// The cast to unsigned makes the code print in its usual form: E_FAIL gives 0x80004005, where the
// signed value would print as a negative hex number.
std::string Failed(const char* what, HRESULT hr) {
  return fmt::format("{} failed with HRESULT {:#x}", what,
                     static_cast<uint32_t>(hr));
}

// The few Vulkan declarations that counting devices needs (vulkan-1.dll's
// exports; the ABI of the Vulkan headers, which the Windows build lacks).
struct VkInstanceCreateInfo {
  // The order and widths of these fields are what the loader reads, so none may be moved, dropped
  // or resized.
  uint32_t sType = 1;  // VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO
  const void* pNext = nullptr;
  uint32_t flags = 0;
  const void* pApplicationInfo = nullptr;
  // With a count of 0 the name array is not read and may stay null; the same holds for the
  // extensions below.
  uint32_t enabledLayerCount = 0;
  const char* const* ppEnabledLayerNames = nullptr;
  uint32_t enabledExtensionCount = 0;
  const char* const* ppEnabledExtensionNames = nullptr;
};
using VkCreateInstanceFn = int32_t(WINAPI*)(const VkInstanceCreateInfo*, const void*, void**);
using VkEnumeratePhysicalDevicesFn = int32_t(WINAPI*)(void*, uint32_t*, void**);
using VkDestroyInstanceFn = void(WINAPI*)(void*, const void*);

// The number of Vulkan devices vulkan-1.dll reports (-1: no loader).
int VulkanDevices() {
  HMODULE dll = LoadLibraryW(L"vulkan-1.dll");
  if (dll == nullptr) return -1;
  const auto proc = [dll](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(dll, name));
  };
  auto create = reinterpret_cast<VkCreateInstanceFn>(proc("vkCreateInstance"));
  auto enumerate =
      reinterpret_cast<VkEnumeratePhysicalDevicesFn>(proc("vkEnumeratePhysicalDevices"));
  auto destroy = reinterpret_cast<VkDestroyInstanceFn>(proc("vkDestroyInstance"));
  // Stays -1 when the library loads but lacks one of the three exports, so the caller treats that
  // like a missing loader. Once all three are found the result starts at 0, and a failed instance
  // creation or enumeration counts as no devices.
  int devices = -1;
  if (create != nullptr && enumerate != nullptr && destroy != nullptr) {
    const VkInstanceCreateInfo info;
    void* instance = nullptr;
    devices = 0;
    if (create(&info, nullptr, &instance) == 0) {
      uint32_t count = 0;
      // With a null array the call only writes the number of devices into count. A result of 0 is
      // VK_SUCCESS.
      if (enumerate(instance, &count, nullptr) == 0) devices = int(count);
      destroy(instance, nullptr);
    }
  }
  // The three function pointers are invalid after this, so the instance has to be destroyed before
  // it.
  FreeLibrary(dll);
  return devices;
}

}  // namespace

// Loads Vulkan only when the variable asks for it, so a run on native Windows or on Wine's default
// renderer returns "" without touching the loader.
std::string MissingVulkanDriver() {
  char config[512];
  const DWORD n = GetEnvironmentVariableA("WINE_D3D_CONFIG", config, sizeof config);
  // The call returns 0 for an unset variable, and the needed size, which is not below the
  // buffer's, when the value does not fit. In both cases config holds no usable text, and the
  // answer is that Vulkan was not asked for.
  if (n == 0 || n >= sizeof config ||
      std::string_view(config, n).find("renderer=vulkan") == std::string_view::npos) {
    return "";
  }
  const int devices = VulkanDevices();
  if (devices > 0) return "";
  return devices < 0 ? "Wine's Vulkan renderer is asked for, but vulkan-1.dll is missing"
                     : "Wine's Vulkan renderer is asked for, but there is no Vulkan driver "
                       "(Debian: mesa-vulkan-drivers)";
}

std::optional<Compiler> LoadCompiler() {
  HMODULE dll = LoadLibraryW(L"d3dcompiler_47.dll");
  if (dll == nullptr) return std::nullopt;
  // The library stays loaded after a successful return, because Compiler holds bare addresses into
  // it. They are stored untyped and cast back to CompileFn and DisassembleFn at each call, so
  // those signatures must match the exports exactly.
  Compiler c;
  c.compile = reinterpret_cast<void*>(GetProcAddress(dll, "D3DCompile"));
  c.disassemble =
      reinterpret_cast<void*>(GetProcAddress(dll, "D3DDisassemble"));
  if (c.compile == nullptr || c.disassemble == nullptr) return std::nullopt;
  return c;
}

bool Compiler::Compile(const std::string& source, const char* profile,
                       std::vector<uint8_t>& blob, std::string& message) const {
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  // The entry point has to be called "main", and "case" is the source name that shows up in the
  // compiler's messages. No macros, include handler or flags are passed, so a source with #include
  // does not compile.
  HRESULT hr = reinterpret_cast<CompileFn>(compile)(
      source.data(), source.size(), "case", nullptr, nullptr, "main", profile,
      0, 0, &code, &errors);
  // The compiler can fill this blob on success too, with warnings, so a non-empty message does not
  // mean failure; the return value decides.
  if (errors != nullptr) {
    message.assign(static_cast<const char*>(errors->GetBufferPointer()),
                   errors->GetBufferSize());
  }
  Release(errors);
  if (FAILED(hr) || code == nullptr) {
    Release(code);
    if (message.empty()) message = Failed("D3DCompile", hr);
    return false;
  }
  const auto* p = static_cast<const uint8_t*>(code->GetBufferPointer());
  // Copies the bytecode out, since the blob's memory goes away with the release below.
  blob.assign(p, p + code->GetBufferSize());
  Release(code);
  return true;
}

std::string Compiler::Disassemble(std::span<const uint8_t> blob) const {
  ID3DBlob* text = nullptr;
  HRESULT hr = reinterpret_cast<DisassembleFn>(disassemble)(
      blob.data(), blob.size(), 0, nullptr, &text);
  if (FAILED(hr) || text == nullptr) {
    Release(text);
    return "";
  }
  // The reported size can include the terminating NUL, which std::string would keep as a
  // character; the loop below strips trailing NULs so that the text compares and prints normally.
  std::string out(static_cast<const char*>(text->GetBufferPointer()),
                  text->GetBufferSize());
  Release(text);
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// Works after an Init that stopped halfway, as members not yet created are null. The rest goes in
// reverse order of creation, with the context and device last.
Harness::~Harness() {
  // Drops the references the context holds on bound state, so that the releases below can really
  // free the objects.
  if (context_ != nullptr) context_->ClearState();
  Release(sampler_);
  Release(raster_);
  Release(text_blend_);
  Release(blend_);
  Release(constants_);
  Release(text_fragment_);
  Release(text_vertex_);
  Release(rectangle_fragment_);
  Release(rectangle_vertex_);
  Release(staging_);
  Release(view_);
  Release(target_);
  Release(context_);
  Release(device_);
}

std::string Harness::Init(const ShaderSet& shaders) {
  HRESULT hr = E_FAIL;
  // Only feature level 11_0 is requested, so a driver that cannot give it fails here instead of
  // handing back a lower level.
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  // Device creation failed now and then under Wine (DXGI_ERROR_UNSUPPORTED);
  // one retry per driver type.
  for (D3D_DRIVER_TYPE type :
       {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    // Tries hardware twice, then WARP twice, and stops at the first device. If all four attempts
    // fail, hr holds the error of the last WARP attempt.
    for (int attempt = 0; attempt < 2 && device_ == nullptr; ++attempt) {
      hr = D3D11CreateDevice(nullptr, type, nullptr, 0, &level, 1,
                             D3D11_SDK_VERSION, &device_, nullptr, &context_);
    }
    if (device_ != nullptr) break;
  }
  if (device_ == nullptr) return Failed("D3D11CreateDevice", hr);

  D3D11_TEXTURE2D_DESC td = {};
  td.Width = kSize;
  td.Height = kSize;
  td.MipLevels = 1;
  td.ArraySize = 1;
  td.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  td.SampleDesc.Count = 1;
  td.Usage = D3D11_USAGE_DEFAULT;
  td.BindFlags = D3D11_BIND_RENDER_TARGET;
  hr = device_->CreateTexture2D(&td, nullptr, &target_);
  if (FAILED(hr)) return Failed("CreateTexture2D", hr);
  hr = device_->CreateRenderTargetView(target_, nullptr, &view_);
  if (FAILED(hr)) return Failed("CreateRenderTargetView", hr);
  // The same description is reused for the staging texture because CopyResource needs both
  // textures to agree in size, format, mip levels and sample count. A staging texture may have no
  // bind flags, so they are cleared.
  td.Usage = D3D11_USAGE_STAGING;
  td.BindFlags = 0;
  td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  hr = device_->CreateTexture2D(&td, nullptr, &staging_);
  if (FAILED(hr)) return Failed("CreateTexture2D (staging)", hr);

  hr = device_->CreateVertexShader(shaders.RectangleVertex.data(),
                                   shaders.RectangleVertex.size(), nullptr,
                                   &rectangle_vertex_);
  if (FAILED(hr)) return Failed("create shader 0", hr);
  hr = device_->CreatePixelShader(shaders.RectangleFragment.data(),
                                  shaders.RectangleFragment.size(), nullptr,
                                  &rectangle_fragment_);
  if (FAILED(hr)) return Failed("create shader 1", hr);
  hr = device_->CreateVertexShader(shaders.TextVertex.data(),
                                   shaders.TextVertex.size(), nullptr,
                                   &text_vertex_);
  if (FAILED(hr)) return Failed("create shader 2", hr);
  hr = device_->CreatePixelShader(shaders.TextFragment.data(),
                                  shaders.TextFragment.size(), nullptr,
                                  &text_fragment_);
  if (FAILED(hr)) return Failed("create shader 3", hr);

  D3D11_BUFFER_DESC cd = {};
  // Direct3D 11 requires a constant buffer size that is a multiple of 16, so a FrameConstants of
  // another size makes CreateBuffer fail.
  cd.ByteWidth = sizeof(FrameConstants);
  cd.Usage = D3D11_USAGE_DEFAULT;
  cd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  hr = device_->CreateBuffer(&cd, nullptr, &constants_);
  if (FAILED(hr)) return Failed("CreateBuffer (constants)", hr);

  D3D11_BLEND_DESC bd = {};
  auto& rt = bd.RenderTarget[0];
  rt.BlendEnable = TRUE;
  // Source-over for premultiplied colour: result = source + destination * (1 - source alpha). A
  // source of 0.25 at alpha 0.5 over a destination of 1.0 gives 0.25 + 0.5 = 0.75.
  rt.SrcBlend = D3D11_BLEND_ONE;
  rt.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  rt.BlendOp = D3D11_BLEND_OP_ADD;
  rt.SrcBlendAlpha = D3D11_BLEND_ONE;
  rt.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
  rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  hr = device_->CreateBlendState(&bd, &blend_);
  if (FAILED(hr)) return Failed("CreateBlendState", hr);
  // rt refers into bd, so this changes only the destination factors and keeps the rest.
  // Dual-source blending takes them from the pixel shader's second output, one per channel, which
  // lets red, green and blue cover the target by different amounts, as subpixel text needs.
  rt.DestBlend = D3D11_BLEND_INV_SRC1_COLOR;
  rt.DestBlendAlpha = D3D11_BLEND_INV_SRC1_ALPHA;
  hr = device_->CreateBlendState(&bd, &text_blend_);
  if (FAILED(hr)) return Failed("CreateBlendState (text)", hr);

  D3D11_RASTERIZER_DESC rd = {};
  rd.FillMode = D3D11_FILL_SOLID;
  // Without culling, the winding order of the triangles does not matter.
  rd.CullMode = D3D11_CULL_NONE;
  rd.DepthClipEnable = TRUE;
  // Without this the scissor rectangles that Draw sets for each draw would have no effect.
  rd.ScissorEnable = TRUE;
  hr = device_->CreateRasterizerState(&rd, &raster_);
  if (FAILED(hr)) return Failed("CreateRasterizerState", hr);

  D3D11_SAMPLER_DESC sd = {};
  sd.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sd.MaxLOD = 3.4028234663852886e38f;
  hr = device_->CreateSamplerState(&sd, &sampler_);
  if (FAILED(hr)) return Failed("CreateSamplerState", hr);
  return "";
}

// Returns "" on success. On an error pixels is left as it was, and the objects made for this call
// are released before returning.
std::string Harness::Draw(std::span<const RectangleInstance> instances,
                          std::span<const HarnessDraw> draws,
                          std::vector<uint8_t>& pixels) {
  ID3D11Buffer* buffer = nullptr;
  ID3D11ShaderResourceView* buffer_view = nullptr;
  // A buffer of size 0 cannot be created, so with no instances buffer_view stays null and
  // rectangle draws bind an empty slot.
  if (!instances.empty()) {
    D3D11_BUFFER_DESC bd = {};
    bd.ByteWidth = static_cast<UINT>(instances.size_bytes());
    bd.Usage = D3D11_USAGE_DEFAULT;
    bd.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    bd.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    bd.StructureByteStride = sizeof(RectangleInstance);
    D3D11_SUBRESOURCE_DATA init = {instances.data(), 0, 0};
    HRESULT hr = device_->CreateBuffer(&bd, &init, &buffer);
    if (FAILED(hr)) return Failed("CreateBuffer (instances)", hr);
    D3D11_SHADER_RESOURCE_VIEW_DESC vd = {};
    // A view of a structured buffer must have an unknown format; the element size comes from
    // StructureByteStride.
    vd.Format = DXGI_FORMAT_UNKNOWN;
    vd.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    vd.Buffer.FirstElement = 0;
    vd.Buffer.NumElements = static_cast<UINT>(instances.size());
    hr = device_->CreateShaderResourceView(buffer, &vd, &buffer_view);
    if (FAILED(hr)) {
      Release(buffer);
      return Failed("CreateShaderResourceView (instances)", hr);
    }
  }
  const float clear[4] = {0, 0, 0, 0};
  context_->ClearRenderTargetView(view_, clear);
  context_->OMSetRenderTargets(1, &view_, nullptr);
  context_->RSSetState(raster_);
  D3D11_VIEWPORT vp = {0, 0, kSize, kSize, 0, 1};
  context_->RSSetViewports(1, &vp);
  // No vertex buffer or input layout is set here: six vertices make two triangles, and the vertex
  // shaders have only system values such as the vertex index to place them by.
  context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context_->VSSetConstantBuffers(0, 1, &constants_);
  context_->PSSetConstantBuffers(0, 1, &constants_);
  std::string error;
  for (const HarnessDraw& d : draws) {
    D3D11_RECT sc = {d.scissor.Left, d.scissor.Top, d.scissor.Right,
                     d.scissor.Bottom};
    context_->RSSetScissorRects(1, &sc);
    // The one constant buffer is rewritten for every draw. The context keeps the order of updates
    // and draws, so each draw sees its own values.
    context_->UpdateSubresource(constants_, 0, nullptr, &d.constants, 0, 0);
    if (!d.text) {
      context_->OMSetBlendState(blend_, nullptr, 0xFFFFFFFF);
      context_->VSSetShader(rectangle_vertex_, nullptr, 0);
      context_->PSSetShader(rectangle_fragment_, nullptr, 0);
      context_->VSSetShaderResources(0, 1, &buffer_view);
      // Direct3D does not add d.first to SV_InstanceID, which starts at 0 in each draw. The
      // position in the instance buffer therefore has to be given in d.constants as InstanceOffset
      // as well.
      context_->DrawInstanced(6, d.count, 0, d.first);
      continue;
    }
    D3D11_TEXTURE2D_DESC td = {};
    td.Width = d.texture_width;
    td.Height = d.texture_height;
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // Rows are tightly packed, so the texture vector must hold at least texture_width *
    // texture_height * 4 bytes; the driver reads that many from the bare pointer.
    D3D11_SUBRESOURCE_DATA init = {d.texture.data(),
                                   static_cast<UINT>(d.texture_width * 4), 0};
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* texture_view = nullptr;
    HRESULT hr = device_->CreateTexture2D(&td, &init, &texture);
    if (SUCCEEDED(hr)) {
      hr = device_->CreateShaderResourceView(texture, nullptr, &texture_view);
    }
    // Leaves the loop instead of returning, so that the instance buffer and its view are still
    // unbound and released below.
    if (FAILED(hr)) {
      Release(texture);
      error = Failed("label texture", hr);
      break;
    }
    context_->OMSetBlendState(text_blend_, nullptr, 0xFFFFFFFF);
    context_->VSSetShader(text_vertex_, nullptr, 0);
    context_->PSSetShader(text_fragment_, nullptr, 0);
    context_->PSSetSamplers(0, 1, &sampler_);
    context_->PSSetShaderResources(1, 1, &texture_view);
    context_->Draw(6, 0);
    // A bound view is kept alive by the context, so the slot is emptied before the texture is
    // released.
    ID3D11ShaderResourceView* none = nullptr;
    context_->PSSetShaderResources(1, 1, &none);
    Release(texture_view);
    Release(texture);
  }
  ID3D11ShaderResourceView* none = nullptr;
  context_->VSSetShaderResources(0, 1, &none);
  Release(buffer_view);
  Release(buffer);
  if (!error.empty()) return error;

  // The CPU cannot map the render target itself, so it is copied to the staging texture. Map then
  // waits until the GPU has finished the draws and the copy.
  context_->CopyResource(staging_, target_);
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  HRESULT hr = context_->Map(staging_, 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) return Failed("Map", hr);
  pixels.resize(size_t{kSize} * kSize * 4);
  // The driver may pad rows, so they are copied one by one. A row has 96 * 4 = 384 bytes; with a
  // RowPitch of 512, row 2 is read at offset 1024 and written at 768.
  for (int y = 0; y < kSize; ++y) {
    std::memcpy(&pixels[size_t(y) * kSize * 4],
                static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                kSize * 4);
  }
  context_->Unmap(staging_, 0);
  return "";
}

namespace {
uint8_t unorm(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }
}  // namespace

std::vector<uint8_t> texturePixels(ID3D11Device* device, ID3D11DeviceContext* context,
                                   ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC d{};
  // Starting from the texture's own description keeps size, format and mip levels equal, which
  // CopyResource requires. Only the usage and flags change, because a staging texture accepts
  // neither bind flags nor sharing flags.
  texture->GetDesc(&d);
  d.Usage = D3D11_USAGE_STAGING;
  d.BindFlags = 0;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  d.MiscFlags = 0;
  ComPtr<ID3D11Texture2D> staging;
  if (FAILED(device->CreateTexture2D(&d, nullptr, staging.Put()))) return {};
  context->CopyResource(staging.Get(), texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return {};
  // Assumes 4 bytes per pixel, and reads only subresource 0, the largest mip level.
  std::vector<uint8_t> out(size_t(d.Width) * d.Height * 4);
  for (UINT y = 0; y < d.Height; ++y) {
    std::memcpy(&out[size_t(y) * d.Width * 4],
                static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                size_t(d.Width) * 4);
  }
  context->Unmap(staging.Get(), 0);
  return out;
}

void LabelRecorder::Attach(Renderer& r) {
  // The hook captures this, so the recorder must stay at the same address for as long as the
  // renderer can call it.
  r.SetUploadHook([this](int slot, std::span<const uint8_t> pixels, int width, int height,
                         bool lcd) {
    // Slots may arrive in any order: a first upload to slot 3 makes four entries, with 0 to 2
    // empty. A later upload to the same slot overwrites the entry, while uploads goes on counting.
    if (size_t(slot) >= slots.size()) slots.resize(size_t(slot) + 1);
    Upload& u = slots[size_t(slot)];
    u.pixels.assign(pixels.begin(), pixels.begin() + size_t(width) * size_t(height) * 4);
    u.width = width;
    u.height = height;
    u.lcd = lcd;
    ++uploads;
  });
}

namespace {

// One label of the draw list as the text pair draws it: its texture at its
// quad, each colour span on its own columns.
void referenceLabel(shaderref::Target& t, const labelTexture& slot,
                    const LabelRecorder::Upload& upload, int width, int height, float scale) {
  const platform::TextLabel& L = slot.label;
  const render::Scissor s = platform::labelScissor(width, height, scale, L.Clipped, L.Clip);
  if (!s.Ok) return;
  platform::FrameConstants f = shaderref::FrameFor(width, height, scale);
  const gfx::Rect q = slot.quad(scale);
  f.Bounds = {q.X, q.Y, q.Width, q.Height};
  // A label with its own quad gets a corner radius of 0; ImageRadius counts only for the others.
  f.TextShape = {L.Width, L.Height, L.HasQuad ? 0 : L.ImageRadius, L.ImageFade};
  if (slot.lcd) {
    f.TextMode = 1;
    f.TextColor = {float(L.Color.Red), float(L.Color.Green), float(L.Color.Blue),
                   float(L.Color.Alpha)};
  }
  const shaderref::Texture texture{upload.width, upload.height, upload.pixels};
  if (slot.spans.empty()) {
    shaderref::DrawLabel(t, f, texture, {s.Left, s.Top, s.Right, s.Bottom});
    return;
  }
  // Span columns are relative to the label's pixel origin plus skip. With x0 = 40 and a scissor
  // from 0 to 100, a span 0..30 draws columns 40..70, and a span 50..90 is cut to 90..100.
  const int64_t x0 = slot.pixelOrigin(scale).X + slot.skip;
  for (const colorSpan& span : slot.spans) {
    const int left = int(std::max<int64_t>(s.Left, x0 + span.left));
    const int right = int(std::min<int64_t>(s.Right, x0 + span.right));
    // A span wholly outside the scissor ends up empty or reversed and is skipped.
    if (left >= right) continue;
    f.TextColor = {span.color.R, span.color.G, span.color.B, span.color.A};
    shaderref::DrawLabel(t, f, texture, {left, s.Top, right, s.Bottom});
  }
}

}  // namespace

// Replays the batches in list order, since later entries blend over earlier ones. For pictures it
// also uses the renderer's device context, so it has to run where that context may be used.
std::vector<uint8_t> reference(const Renderer& r, int width, int height, platform::Color clear,
                               float scale, const LabelRecorder* labels) {
  shaderref::Target t(width, height);
  for (size_t i = 0; i < t.bgra.size(); i += 4) {
    // Bytes are in B, G, R, A order, like the Direct3D target. The clear colour is stored as
    // given, without multiplying by alpha.
    t.bgra[i] = unorm(clear.Blue);
    t.bgra[i + 1] = unorm(clear.Green);
    t.bgra[i + 2] = unorm(clear.Red);
    t.bgra[i + 3] = unorm(clear.Alpha);
  }
  const auto& instances = r.rectangles().instances;
  for (const platform::CompositingBatch& e : r.compositingBatches()) {
    if (e.Kind != platform::CompositingKind::kRectangles) {
      // For label batches First and Count index labelOrder, which gives the slot; for rectangle
      // batches they index the instances directly.
      for (int64_t pos = e.First; pos < e.First + e.Count; ++pos) {
        const int slot = r.labelOrder()[size_t(pos)];
        const labelTexture& l = r.labelTextures()[size_t(slot)];
        if (!l.view || l.label.TextureID != 0) continue;
        if (l.picture) {
          const D3D11_TEXTURE2D_DESC d = [&] {
            D3D11_TEXTURE2D_DESC desc{};
            l.texture->GetDesc(&desc);
            return desc;
          }();
          // Puts the picture's pixels into the same form as a recorded upload, so referenceLabel
          // handles both alike. The texture is read back again for each entry that draws it.
          const LabelRecorder::Upload own{texturePixels(r.device(), r.context(), l.texture.Get()),
                                          int(d.Width), int(d.Height), l.lcd};
          referenceLabel(t, l, own, width, height, scale);
          continue;
        }
        if (!labels || size_t(slot) >= labels->slots.size()) continue;
        referenceLabel(t, l, labels->slots[size_t(slot)], width, height, scale);
      }
      continue;
    }
    render::Scissor s = platform::rectangleScissor(e, width, height, scale);
    if (!s.Ok) continue;
    platform::FrameConstants f = shaderref::FrameFor(width, height, scale);
    f.InstanceOffset = uint32_t(e.First);
    shaderref::DrawRectangles(t, f, instances, uint32_t(e.First), uint32_t(e.Count),
                              {s.Left, s.Top, s.Right, s.Bottom});
  }
  return t.bgra;
}

TestWindow::TestWindow(DWORD ex_style) {
  // A class name can be registered only once per process, so the static runs this for the first
  // window and later ones reuse the class.
  static const ATOM atom = [] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"NodraRendererTest";
    return RegisterClassExW(&c);
  }();
  (void)atom;
  RECT r{0, 0, kTargetWidth, kTargetHeight};
  // Grows the client size to the outer size. The frame makes left and top negative, hence the
  // differences below: with 8 pixels on each side, -8..328 gives a width of 336 for a client width
  // of 320.
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, ex_style);
  handle_ = CreateWindowExW(ex_style, L"NodraRendererTest", L"renderer test", WS_OVERLAPPEDWINDOW,
                            0, 0, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  // Shows the window without activating it, so a test run does not take the focus.
  ShowWindow(handle_, SW_SHOWNOACTIVATE);
  // A null window in the loop below takes messages for any window of this thread, so whatever is
  // queued at this point is handled before the constructor returns.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// Windows lets only the creating thread destroy a window, so the object has to end on the thread
// that made it.
TestWindow::~TestWindow() { DestroyWindow(handle_); }

}  // namespace nodra::windows
