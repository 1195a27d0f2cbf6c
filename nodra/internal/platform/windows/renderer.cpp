/*
 * Draws a window's rectangles and text labels with Direct3D 11 and presents them through a swap
 * chain, hosted by DirectComposition or tied directly to the window. Renderers for the same driver
 * type share one device from a mutex-guarded table, counted in and out. apply moves a frame into
 * the instance buffer, label slots and compositing batches; presentWithSync sizes the buffers,
 * then draw replays those batches. Where uploads through dynamic resources fail, the error carries
 * kErrLowMemoryUpload, and apply, draw and resource creation switch to default-usage resources and
 * try once more. releaseDevice drops GPU state but keeps the stored rectangles; close drops those
 * too.
 */
#include "nodra/internal/platform/windows/renderer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "nodra/internal/diag/diag.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

using platform::kInstanceBytes;
using support::Err;
using support::Error;
using support::Status;
using support::Wrap;

using CreateFactoryFunc = HRESULT(WINAPI*)(REFIID, void**);
using CreateCompositionFunc = HRESULT(WINAPI*)(IDXGIDevice*, REFIID, void**);

// The one level asked for: a driver that can't offer 11_0 fails device creation, and the next
// driver type gets its turn.
constexpr D3D_FEATURE_LEVEL kFeatureLevel = D3D_FEATURE_LEVEL_11_0;
constexpr UINT kSDKVersion = 7;
// Extended style bit of a window without a redirection surface; restoreWindowRedirection takes it
// off when the DirectComposition path is given up.
constexpr LONG_PTR kNoRedirectionBitmap = 0x200000;
// No size, no move, no z-order change, no activation, frame changed.
constexpr UINT kFrameChanged = 55;

// Null means the system's D3D11CreateDevice. Atomic, so it can be swapped without taking the
// device table's lock.
std::atomic<PFN_D3D11_CREATE_DEVICE> create_device_override{nullptr};

// The entry points are looked up by name at run time, so the callers test the pointer for null and
// report an error instead of calling it.
PFN_D3D11_CREATE_DEVICE systemCreateDevice() {
  return systemDLL(L"d3d11.dll").FindAs<PFN_D3D11_CREATE_DEVICE>("D3D11CreateDevice");
}
CreateFactoryFunc systemCreateFactory() {
  return systemDLL(L"dxgi.dll").FindAs<CreateFactoryFunc>("CreateDXGIFactory1");
}
CreateCompositionFunc systemCreateComposition() {
  return systemDLL(L"dcomp.dll").FindAs<CreateCompositionFunc>("DCompositionCreateDevice");
}

PFN_D3D11_CREATE_DEVICE createDeviceFunc() {
  if (auto f = create_device_override.load()) return f;
  return systemCreateDevice();
}

// S_OK, which GetDeviceRemovedReason gives for a working device, is not a loss, and neither is any
// code outside these four.
bool isLossReason(HRESULT hr) {
  return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_HUNG ||
         hr == DXGI_ERROR_DEVICE_RESET || hr == DXGI_ERROR_DRIVER_INTERNAL_ERROR;
}

// The process-wide device table: index 0 hardware, 1 WARP.
struct SharedWindowDevice {
  // Device and context are set together and cleared together; acquireWindowDevice treats an entry
  // with a device as complete.
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  // Number of acquisitions not yet given back. The device is dropped when it reaches 0, unless
  // heldForTest is set.
  int count = 0;
};
struct DeviceTable {
  // Guards the entries and heldForTest. It stays locked while a device is being created, so two
  // windows starting together end up sharing one device instead of making two.
  std::mutex mutex;
  SharedWindowDevice entries[2];
  bool heldForTest = false;  // HoldSharedDevicesForTest
};
// Releases the entry's device when no renderer holds it and no test keeps it.
void releaseIfUnused(SharedWindowDevice& entry, bool kept) {
  if (entry.count > 0 || kept) return;
  entry.context.Reset();
  entry.device.Reset();
  entry.count = 0;
}
// Never deleted, so a renderer torn down while the process exits still finds a live mutex and
// table.
DeviceTable& sharedWindowDevices() {
  static auto* table = new DeviceTable();  // lives for the process
  return *table;
}
// Every type other than WARP lands in entry 0, so a new driver type would need an entry of its
// own.
SharedWindowDevice& entryFor(DeviceTable& table, D3D_DRIVER_TYPE type) {
  return table.entries[type == D3D_DRIVER_TYPE_WARP ? 1 : 0];
}

// The order is the order of preference: callers stop at the first type that works, so WARP is
// reached only after hardware has failed or when software is asked for.
std::vector<D3D_DRIVER_TYPE> driverTypes(bool software) {
  if (software) return {D3D_DRIVER_TYPE_WARP};
  return {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP};
}

Error stepError(HRESULT hr, std::string_view step) { return Wrap(hresultError(hr), step); }

D3D11_BLEND_DESC blendDesc(D3D11_BLEND destination, D3D11_BLEND alpha_destination) {
  D3D11_BLEND_DESC d{};
  d.AlphaToCoverageEnable = FALSE;
  d.IndependentBlendEnable = FALSE;
  auto& t = d.RenderTarget[0];
  t.BlendEnable = TRUE;
  t.SrcBlend = D3D11_BLEND_ONE;
  t.DestBlend = destination;
  t.BlendOp = D3D11_BLEND_OP_ADD;
  t.SrcBlendAlpha = D3D11_BLEND_ONE;
  t.DestBlendAlpha = alpha_destination;
  t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  t.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  return d;
}

// Two flip-sequential B8G8R8A8 buffers that the GPU renders into, one sample.
DXGI_SWAP_CHAIN_DESC1 swapChainDesc(UINT width, UINT height, DXGI_SCALING scaling,
                                    DXGI_ALPHA_MODE alpha) {
  DXGI_SWAP_CHAIN_DESC1 d{};
  d.Width = width;
  d.Height = height;
  d.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  d.Stereo = FALSE;
  // Flip-model swap chains don't accept multisampled buffers.
  d.SampleDesc = {1, 0};
  d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  // Two is the least that a flip-model swap chain accepts.
  d.BufferCount = 2;
  // Composition swap chains must use STRETCH. The window's own chain uses NONE, so that old
  // contents aren't stretched while the window is being resized.
  d.Scaling = scaling;
  d.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  d.AlphaMode = alpha;
  d.Flags = 0;
  return d;
}

}  // namespace

// Tags the cause with kErrLowMemoryUpload, which support::Is looks for before a retry. The cause
// itself lives on only as text in the message, so nothing further up can match on it.
Error lowMemoryUploadError(const Error& cause) {
  return support::WrapMessage(
      kErrLowMemoryUpload, fmt::format("{}: {}", kErrLowMemoryUpload.Message(), cause.Message()));
}

void restoreWindowRedirection(HWND window) {
  LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  if ((style & kNoRedirectionBitmap) == 0) return;
  SetWindowLongPtrW(window, GWL_EXSTYLE, style & ~kNoRedirectionBitmap);
  // Windows caches parts of the window style; the frame-changed call makes it take up the new
  // value.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, kFrameChanged);
}

// Null restores the system function. Devices already in the table are not replaced; the function
// is consulted when an entry has no usable device.
void SetCreateDeviceForTest(PFN_D3D11_CREATE_DEVICE create) { create_device_override = create; }

int SharedDeviceUsers(D3D_DRIVER_TYPE type) {
  DeviceTable& table = sharedWindowDevices();
  std::scoped_lock lock(table.mutex);
  return entryFor(table, type).count;
}

// Can be true with no users at all, while HoldSharedDevicesForTest keeps the device.
bool SharedDeviceHeld(D3D_DRIVER_TYPE type) {
  DeviceTable& table = sharedWindowDevices();
  std::scoped_lock lock(table.mutex);
  return bool(entryFor(table, type).device);
}

// Ending the hold drops devices without users at once; one still in use goes later, when its last
// renderer gives it back.
void HoldSharedDevicesForTest(bool hold) {
  DeviceTable& table = sharedWindowDevices();
  std::scoped_lock lock(table.mutex);
  table.heldForTest = hold;
  for (SharedWindowDevice& entry : table.entries) releaseIfUnused(entry, table.heldForTest);
}

// ---- Device, presentation surface and pipeline objects ----

Status Renderer::initialize(HWND window, double red, double green, double blue, double alpha) {
  window_ = window;
  color_ = {red, green, blue, alpha};
  const char* env = std::getenv("NODRA_SOFTWARE_RENDERING");
  // Only the exact text "1" asks for WARP; unset, "0" or "true" leave hardware first.
  bool software = env != nullptr && std::string_view(env) == "1";
  Status s = createDeviceAndResources(software);
  // A pipeline failure returns with the device still held: give it back, so
  // that an abandoned window leaves nothing shared behind.
  if (!s) releaseDevice();
  return s;
}

// Tries DirectComposition first, then a window swap chain on each driver type in turn. A failed
// device or swap chain moves on to the next type, while a pipeline failure is returned at once,
// with the device still held for initialize to give back.
Status Renderer::createDeviceAndResources(bool software) {
  lostForTest_ = false;
  if (initializeComposition(software)) return support::Ok();
  // A starting value: driverTypes gives at least one type, so a failed attempt replaces this
  // before it could be reported.
  Error last = support::New("no Direct3D driver type was tried");
  for (D3D_DRIVER_TYPE type : driverTypes(software)) {
    HRESULT hr = acquireWindowDevice(type);
    if (FAILED(hr)) {
      last = hresultError(hr);
      continue;
    }
    if (Status s = createWindowSwapChain(); !s) {
      // The swap chain goes before the device, and the count is given back before the next type
      // takes one. Otherwise windowDevice_ would be overwritten and the first entry's count could
      // not be returned.
      swap_.Reset();
      releaseWindowDevice();
      last = s.error();
      continue;
    }
    Status s = createResourcesWithFallback();
    if (s) {
      describeDevice();
      publishAdapterLUID();
    }
    return s;
  }
  return Err(support::WrapMessage(
      platform::kErrNoGraphicsDriver,
      fmt::format("create D3D11 device and swap chain, hardware and software (WARP) both failed: "
                  "{}: {}",
                  platform::kErrNoGraphicsDriver.Message(), last.Message())));
}

// Takes one count on the table's device for this type, creating the device if the entry is empty.
// Each success must be matched by one releaseWindowDevice. On failure the renderer's own members
// are left as they were.
HRESULT Renderer::acquireWindowDevice(D3D_DRIVER_TYPE type) {
  DeviceTable& table = sharedWindowDevices();
  std::scoped_lock lock(table.mutex);
  SharedWindowDevice& entry = entryFor(table, type);
  // A lost device is replaced for newcomers, while renderers still on it keep their own
  // references. Say two windows hold lost device A (count 2): a third resets the count to 0,
  // creates B and counts 1. When the first two let go of A, no entry matches it, so B's count
  // stays 1.
  if (entry.device && isLossReason(entry.device->GetDeviceRemovedReason())) {
    entry.context.Reset();
    entry.device.Reset();
    entry.count = 0;
  }
  if (!entry.device) {
    PFN_D3D11_CREATE_DEVICE create = createDeviceFunc();
    if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    D3D_FEATURE_LEVEL level = kFeatureLevel;
    HRESULT hr = create(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, &level, 1,
                        kSDKVersion, entry.device.Put(), nullptr, entry.context.Put());
    // Success without both objects is treated as a failure too, so that a half-filled entry never
    // stays in the table.
    if (FAILED(hr) || !entry.device || !entry.context) {
      entry.context.Reset();
      entry.device.Reset();
      return FAILED(hr) ? hr : E_POINTER;
    }
  }
  device_ = entry.device;
  context_ = entry.context;
  // A plain pointer kept for identity: releaseWindowDevice uses it to find the entry to count
  // down, after device_ has already been reset.
  windowDevice_ = entry.device.Get();
  ++entry.count;
  software_ = type == D3D_DRIVER_TYPE_WARP;
  return S_OK;
}

// Undoes acquireWindowDevice. Taking windowDevice_ out with exchange makes a second call harmless
// to the count.
void Renderer::releaseWindowDevice() {
  if (context_ && windowDevice_) {
    // Bindings on the context keep this window's objects alive, so they are cleared and the
    // pending work is flushed. The context is shared with other windows, which works because
    // drawOnce binds its state anew on each draw.
    context_->ClearState();
    context_->Flush();
  }
  context_.Reset();
  device_.Reset();
  ID3D11Device* held = std::exchange(windowDevice_, nullptr);
  if (!held) return;
  DeviceTable& table = sharedWindowDevices();
  std::scoped_lock lock(table.mutex);
  for (SharedWindowDevice& entry : table.entries) {
    // No match means the entry was refilled after a device loss; the count there belongs to others
    // and must not change.
    if (entry.device.Get() != held) continue;
    if (--entry.count < 0) entry.count = 0;
    releaseIfUnused(entry, table.heldForTest);
    break;
  }
}

Status Renderer::createWindowSwapChain() {
  CreateFactoryFunc create = systemCreateFactory();
  ComPtr<IDXGIFactory2> factory;
  HRESULT hr = create ? create(__uuidof(IDXGIFactory2), factory.PutVoid())
                      : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  if (FAILED(hr)) return Err(stepError(hr, "create DXGI factory"));
  // Size 0 x 0: taken from the window.
  DXGI_SWAP_CHAIN_DESC1 d = swapChainDesc(0, 0, DXGI_SCALING_NONE, DXGI_ALPHA_MODE_UNSPECIFIED);
  // Needs device_ from acquireWindowDevice. The two nulls ask for a windowed chain that isn't
  // restricted to one output.
  hr = factory->CreateSwapChainForHwnd(device_.Get(), window_, &d, nullptr, nullptr, swap_.Put());
  if (FAILED(hr)) return Err(stepError(hr, "create swap chain for window"));
  DXGI_RGBA background{float(color_.Red), float(color_.Green), float(color_.Blue),
                       float(color_.Alpha)};
  swap_->SetBackgroundColor(&background);  // not every system has it; nothing depends on it
  return support::Ok();
}

// Builds the chain from device to swap chain to visual tree. An error returns at once with the
// earlier objects still in the members; initializeComposition clears them through releaseDevice.
Status Renderer::createCompositionDevice(bool software) {
  CreateFactoryFunc create_factory = systemCreateFactory();
  CreateCompositionFunc create_composition = systemCreateComposition();
  // Checks the system's own Direct3D function even when a test override is set, so an override
  // alone doesn't make composition available.
  if (!systemCreateDevice() || !create_factory || !create_composition) {
    return Err("DirectComposition is unavailable");
  }
  HRESULT hr = E_FAIL;
  // Only device creation moves on to the next driver type; a failure further down gives up
  // composition as a whole.
  for (D3D_DRIVER_TYPE type : driverTypes(software)) {
    hr = acquireWindowDevice(type);
    if (SUCCEEDED(hr)) break;
  }
  RETURN_IF_ERROR(hresult(hr));
  ComPtr<IDXGIFactory2> factory;
  RETURN_IF_ERROR(hresult(create_factory(__uuidof(IDXGIFactory2), factory.PutVoid())));
  // 1 x 1 until the first present sizes the buffers to the window.
  DXGI_SWAP_CHAIN_DESC1 d =
      swapChainDesc(1, 1, DXGI_SCALING_STRETCH, DXGI_ALPHA_MODE_PREMULTIPLIED);
  RETURN_IF_ERROR(
      hresult(factory->CreateSwapChainForComposition(device_.Get(), &d, nullptr, swap_.Put())));
  // No DXGI device is passed because DirectComposition needs one only for surfaces of its own, and
  // here the visual shows a swap chain.
  RETURN_IF_ERROR(hresult(
      create_composition(nullptr, __uuidof(IDCompositionDevice), compositionDevice_.PutVoid())));
  // TRUE puts the visual tree above the window's child windows.
  RETURN_IF_ERROR(
      hresult(compositionDevice_->CreateTargetForHwnd(window_, TRUE, compositionTarget_.Put())));
  RETURN_IF_ERROR(hresult(compositionDevice_->CreateVisual(compositionVisual_.Put())));
  RETURN_IF_ERROR(hresult(compositionVisual_->SetContent(swap_.Get())));
  RETURN_IF_ERROR(hresult(compositionTarget_->SetRoot(compositionVisual_.Get())));
  // Changes to the visual tree are only queued until Commit; without it the window would show
  // nothing.
  return hresult(compositionDevice_->Commit());
}

// Returns true when the window is fully set up through DirectComposition. On failure it returns
// false with everything undone and composition_ cleared, so the window path starts fresh and
// presentWithSync, lcdAllowed and the clear colour follow the new mode.
bool Renderer::initializeComposition(bool software) {
  if (!composition_) return false;
  Status s = createCompositionDevice(software);
  if (s) s = createResourcesWithFallback();
  if (s) {
    describeDevice();
    publishAdapterLUID();
    return true;
  }
  // Also gives back the count on the shared device; the window path takes its own, and two for one
  // renderer would keep the device from ever reaching 0.
  releaseDevice();
  composition_ = false;
  restoreWindowRedirection(window_);
  diag::Report(2, "render", "composition-fallback",
               "DirectComposition could not be made, so the window presents through its own swap "
               "chain",
               {{"error", diag::Value::OfText(s.error().Message())}});
  return false;
}

void Renderer::releaseComposition() {
  compositionVisual_.Reset();
  compositionTarget_.Reset();
  compositionDevice_.Reset();
}

// Creates the shaders, frame constants and fixed states. A failure leaves the objects made so far
// in place, which is why createResourcesWithFallback releases them before trying again.
Status Renderer::createResources() {
  const platform::ShaderSet& sh = shaders_;
  HRESULT hr = device_->CreateVertexShader(sh.RectangleVertex.data(), sh.RectangleVertex.size(),
                                           nullptr, rectangleVertex_.Put());
  if (FAILED(hr)) return Err(stepError(hr, "create shader 0"));
  hr = device_->CreatePixelShader(sh.RectangleFragment.data(), sh.RectangleFragment.size(), nullptr,
                                  rectangleFragment_.Put());
  if (FAILED(hr)) return Err(stepError(hr, "create shader 1"));
  hr = device_->CreateVertexShader(sh.TextVertex.data(), sh.TextVertex.size(), nullptr,
                                   textVertex_.Put());
  if (FAILED(hr)) return Err(stepError(hr, "create shader 2"));
  hr = device_->CreatePixelShader(sh.TextFragment.data(), sh.TextFragment.size(), nullptr,
                                  textFragment_.Put());
  if (FAILED(hr)) return Err(stepError(hr, "create shader 3"));

  auto constants = createConstants(mutableResourceUsage());
  if (!constants) {
    Error e = Wrap(constants.error(), "create frame constants");
    // Tagged only while dynamic uploads are on, as the tag asks the caller to turn them off and
    // repeat.
    return Err(lowMemoryUploads_ ? lowMemoryUploadError(e) : e);
  }
  constants_ = std::move(*constants);

  D3D11_BLEND_DESC blend = blendDesc(D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA);
  RETURN_IF_ERROR(hresult(device_->CreateBlendState(&blend, blend_.Put())));
  // Dual-source blending: the pixel shader's second output says, per channel, how much of the
  // background to cover. With 0.25 in its red channel, 0.75 of the red behind stays, whatever
  // green and blue do. That separate weight per channel is what LCD text needs.
  D3D11_BLEND_DESC text = blendDesc(D3D11_BLEND_INV_SRC1_COLOR, D3D11_BLEND_INV_SRC1_ALPHA);
  RETURN_IF_ERROR(hresult(device_->CreateBlendState(&text, textBlend_.Put())));

  D3D11_RASTERIZER_DESC raster{};
  raster.FillMode = D3D11_FILL_SOLID;
  raster.CullMode = D3D11_CULL_NONE;
  raster.FrontCounterClockwise = FALSE;
  raster.DepthBias = 0;
  raster.DepthBiasClamp = 0;
  raster.SlopeScaledDepthBias = 0;
  raster.DepthClipEnable = TRUE;
  // Without this the rectangles given to RSSetScissorRects are ignored, and neither batch clipping
  // nor the cutting of coloured text spans would work.
  raster.ScissorEnable = TRUE;
  raster.MultisampleEnable = FALSE;
  raster.AntialiasedLineEnable = FALSE;
  RETURN_IF_ERROR(hresult(device_->CreateRasterizerState(&raster, raster_.Put())));

  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  // Clamping keeps linear filtering at a label's edge from mixing in pixels of the opposite edge.
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.MipLODBias = 0;
  sampler.MaxAnisotropy = 0;
  sampler.ComparisonFunc = D3D11_COMPARISON_FUNC(0);
  sampler.MinLOD = 0;
  sampler.MaxLOD = 3.4028234663852886e38f;
  RETURN_IF_ERROR(hresult(device_->CreateSamplerState(&sampler, sampler_.Put())));

  device1_ = device_.As<ID3D11Device1>();  // absent: shared textures are refused
  return support::Ok();
}

// Returns the buffer instead of storing it, so disableLowMemoryUploads can keep the old one when
// creation fails.
support::Result<ComPtr<ID3D11Buffer>> Renderer::createConstants(ResourceUsage usage) {
  D3D11_BUFFER_DESC d{};
  // Direct3D requires constant buffer sizes in multiples of 16 bytes, so fields added to
  // FrameConstants must keep to that.
  d.ByteWidth = sizeof(platform::FrameConstants);
  d.Usage = usage.Usage;
  d.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  d.CPUAccessFlags = usage.CPUAccess;
  ComPtr<ID3D11Buffer> buffer;
  HRESULT hr = device_->CreateBuffer(&d, nullptr, buffer.Put());
  if (FAILED(hr)) return Err(hresultError(hr));
  return buffer;
}

Status Renderer::createResourcesWithFallback() {
  Status s = createResources();
  // Repeats only for the tagged error, and not on a lost device, where a second attempt could not
  // succeed either.
  if (s || !support::Is(s.error(), kErrLowMemoryUpload) || deviceLost()) return s;
  // Must be cleared before the second attempt, because mutableResourceUsage reads it to choose the
  // buffer's usage.
  lowMemoryUploads_ = false;
  releasePipelineResources();
  return createResources();
}

// Drops just what createResources makes; the device, swap chain and instance buffer stay for the
// next attempt.
void Renderer::releasePipelineResources() {
  device1_.Reset();
  constants_.Reset();
  blend_.Reset();
  textBlend_.Reset();
  raster_.Reset();
  sampler_.Reset();
  rectangleVertex_.Reset();
  rectangleFragment_.Reset();
  textVertex_.Reset();
  textFragment_.Reset();
}

// Reports once per process. The first call uses up the flag even when it returns early, so later
// windows or devices add no report.
void Renderer::describeDevice() {
  static std::once_flag reported;
  std::call_once(reported, [&] {
    if (!diag::Accepts(1) || !device_) return;
    // The level packs major and minor into hex digits: D3D_FEATURE_LEVEL_11_0 is 0xB000, so the
    // shift by 12 gives 11 and the next digit 0, printed as "11_0".
    unsigned level = unsigned(device_->GetFeatureLevel());
    std::vector<diag::Attr> attrs = {
        {"driver", diag::Value::OfText(software_ ? "warp" : "hardware")},
        {"present", diag::Value::OfText(composition_ ? "direct-composition" : "window")},
        {"feature-level",
         diag::Value::OfText(fmt::format("{}_{}", level >> 12, (level >> 8) & 15))},
    };
    if (auto [name, known] = adapterName(); known) {
      attrs.push_back({"adapter", diag::Value::OfText(std::move(name))});
    }
    diag::Report(1, "render", "device", "the window draws with Direct3D 11", std::move(attrs));
  });
}

// Goes from the Direct3D device over its DXGI device to the adapter. The second value is false
// when a step fails, so an unknown adapter can't be mistaken for one with an empty name.
std::pair<std::string, bool> Renderer::adapterName() {
  if (!device_) return {"", false};
  ComPtr<IDXGIDevice> dxgi = device_.As<IDXGIDevice>();
  if (!dxgi) return {"", false};
  ComPtr<IDXGIAdapter> adapter;
  if (FAILED(dxgi->GetAdapter(adapter.Put())) || !adapter) return {"", false};
  DXGI_ADAPTER_DESC desc{};
  if (FAILED(adapter->GetDesc(&desc))) return {"", false};
  // The description is a fixed array, so the search for the terminating zero is bounded by its
  // size and a name that fills it is taken whole.
  size_t n = 0;
  while (n < std::size(desc.Description) && desc.Description[n] != 0) ++n;
  return {support::Utf16ToUtf8(
              std::u16string_view(reinterpret_cast<const char16_t*>(desc.Description), n)),
          true};
}

// A renderer without a device does not count as lost, so false doesn't prove that there is a
// device.
bool Renderer::deviceLost() {
  if (lostForTest_) return true;
  if (!device_) return false;
  return isLossReason(device_->GetDeviceRemovedReason());
}

// Lets go of everything tied to the device but keeps the stored rectangles, labels and batches,
// which need no device.
void Renderer::releaseDevice() {
  sweepShared(true);
  device1_.Reset();
  if (context_) {
    // The context holds references to whatever is bound; without this, the back buffer and label
    // textures would outlive the resets below.
    context_->ClearState();
    context_->Flush();
  }
  // The slots give their pictures back, then every picture goes.
  for (labelTexture& t : labels_) t.dropTexture();
  labelPictures_.evict(0);
  // Tells the next planFrame that no instance buffer exists.
  capacity_ = 0;
  width_ = height_ = 0;
  bufferWidth_ = bufferHeight_ = 0;
  releaseComposition();
  upload_.Reset();
  uploadCapacity_ = 0;
  target_.Reset();
  swap_.Reset();
  view_.Reset();
  buffer_.Reset();
  constants_.Reset();
  blend_.Reset();
  textBlend_.Reset();
  raster_.Reset();
  sampler_.Reset();
  rectangleVertex_.Reset();
  rectangleFragment_.Reset();
  textVertex_.Reset();
  textFragment_.Reset();
  // Last, because the device is freed here if this was its only user, and by then nothing made
  // from it should still hold it. Its own flush lets the objects dropped above really go.
  releaseWindowDevice();
}

void Renderer::close() {
  for (labelTexture& t : labels_) t.close();
  labelPictures_.evict(0);
  batch_ = {};
  // Gives back this renderer's count on the shared text rasterizer, which releaseDevice leaves
  // alone.
  leaveRasterizer();
  labels_ = {};
  slots_.reset();
  labelPlacements_ = {};
  labelOrder_ = {};
  rectangles_.Reset();
  // Swapping with an empty vector frees the memory; clear would keep the capacity.
  std::vector<platform::CompositingBatch>().swap(compositingBatches_);
  releaseDevice();
}

// ---- Frame application ----

Status Renderer::apply(const platform::Frame& frame) {
  Status s = applyOnce(frame);
  // The retry happens at most once: with dynamic uploads off, the upload paths no longer produce
  // the tagged error. A lost device is left to the caller, since it needs a new device and not
  // another upload.
  if (s || !support::Is(s.error(), kErrLowMemoryUpload) || deviceLost()) return s;
  RETURN_IF_ERROR(disableLowMemoryUploads());
  return applyOnce(frame);
}

Status Renderer::applyOnce(const platform::Frame& frame) {
  ASSIGN_OR_RETURN(platform::FramePlan plan, rectangles_.planFrame(frame, capacity_));
  // A grown buffer starts out empty, so the upload must follow at once. Without growth, only the
  // range named by the plan is rewritten.
  if (plan.GrowTo > 0) {
    RETURN_IF_ERROR(growInstanceBuffer(plan.GrowTo));
    if (Status s = uploadInstances(plan.Upload.First, plan.Upload.Count); !s) {
      // The new buffer holds nothing yet: count it as a failed growth, so
      // that the next attempt regrows it and uploads everything.
      capacity_ = 0;
      return s;
    }
  } else if (plan.Upload.Count > 0) {
    RETURN_IF_ERROR(uploadInstances(plan.Upload.First, plan.Upload.Count));
  }
  // Comes before the grouping below, which reads the placements and drawing order stored here.
  if (plan.Labels) storeLabels(frame.TextLabels);
  // When nothing that affects the order changed, compositingBatches_ from the previous frame stays
  // in use.
  if (!plan.Regroup()) return support::Ok();
  platform::groupCompositingLayers(rectangles_.rectangleBatches, labelPlacements_, labelOrder_,
                                   compositingBatches_);
  return support::Ok();
}

support::Result<platform::InstanceRange> Renderer::storeRectangles(const platform::Frame& frame) {
  return rectangles_.storeRectangles(frame);
}

void Renderer::storeLabels(const platform::TextLabels& labels) {
  if (!slots_) slots_ = std::make_unique<platform::LabelSlots>();
  // Each slot's placement is written with the slot, while its label is at
  // hand; a closed slot's is cleared as its label is.
  slots_->Store(
      labels ? std::span<const platform::TextLabel>(*labels) : std::span<const platform::TextLabel>(),
      [this](int slot, const platform::TextLabel& label) {
        // labels_ and labelPlacements_ grow together and share their index: slot 4 arriving at
        // three entries makes both five long. The other callback relies on this when it clears
        // both.
        if (size_t(slot) >= labels_.size()) {
          labels_.resize(size_t(slot) + 1);
          labelPlacements_.resize(labels_.size());
        }
        labels_[size_t(slot)].update(label);
        labelPlacements_[size_t(slot)] = {label.Layer, label.ShapesBefore};
      },
      [this](int slot) {
        labels_[size_t(slot)].close();
        labelPlacements_[size_t(slot)] = {};
      });
  const std::span<const int> order = slots_->Order();
  // Text batches refer to positions in this list, not to slots: drawOnce looks up labelOrder_[pos]
  // to find the slot to draw.
  labelOrder_.assign(order.begin(), order.end());
}

// Replaces the buffer without copying the old contents, so the caller has to upload them again. n
// counts instances, not bytes.
Status Renderer::growInstanceBuffer(int64_t n) {
  view_.Reset();
  buffer_.Reset();
  // Until the new buffer exists nothing can be uploaded into it.
  capacity_ = 0;
  // Checked before the byte size below is narrowed to 32 bits.
  if (n > platform::kMaxInstances) return Err(std::string(platform::kBufferExceedsLimit));
  D3D11_BUFFER_DESC d{};
  d.ByteWidth = UINT(n * kInstanceBytes);
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  d.CPUAccessFlags = 0;
  // A structured buffer takes its element size from the stride, which is why the view below has an
  // unknown format and counts whole instances.
  d.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
  d.StructureByteStride = UINT(kInstanceBytes);
  // A failing code from fault takes the place of the real call, so the cleanup below runs just as
  // it would after a driver failure.
  HRESULT hr = fault("create instance buffer");
  if (SUCCEEDED(hr)) hr = device_->CreateBuffer(&d, nullptr, buffer_.Put());
  if (FAILED(hr)) {
    buffer_.Reset();
    return Err(hresultError(hr));
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = DXGI_FORMAT_UNKNOWN;
  v.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
  v.Buffer.FirstElement = 0;
  v.Buffer.NumElements = UINT(n);
  hr = device_->CreateShaderResourceView(buffer_.Get(), &v, view_.Put());
  if (FAILED(hr)) {
    view_.Reset();
    buffer_.Reset();
    return Err(hresultError(hr));
  }
  // Set only once buffer and view both exist; after any earlier return it is still 0 and the next
  // plan starts from no buffer.
  capacity_ = n;
  return support::Ok();
}

// Copies a range of instances to the same place in the GPU buffer. Both arguments count instances,
// and the range must fit the current capacity_.
Status Renderer::uploadInstances(int64_t first, int64_t count) {
  const int64_t offset = first * kInstanceBytes;
  const int64_t length = count * kInstanceBytes;
  const auto* source = reinterpret_cast<const uint8_t*>(rectangles_.instances.data());
  if (!lowMemoryUploads_) {
    D3D11_BOX& box = drawScratch_.copyBox;
    // For a buffer the box is in bytes along x, with an exclusive right end: first 2 and count 3
    // cover 2 * kInstanceBytes up to, but not including, 5 * kInstanceBytes.
    box = {UINT(offset), 0, 0, UINT(offset + length), 1, 1};
    context_->UpdateSubresource(buffer_.Get(), 0, &box, source + offset, 0, 0);
    return support::Ok();
  }
  // The upload buffer is kept between calls and replaced only by a larger one, so small updates
  // reuse it.
  if (uploadCapacity_ < length) {
    D3D11_BUFFER_DESC d{};
    d.ByteWidth = UINT(length);
    d.Usage = D3D11_USAGE_DYNAMIC;
    // Direct3D wants at least one bind flag on a dynamic buffer; this one is never bound and
    // serves as a copy source.
    d.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ComPtr<ID3D11Buffer> upload;
    HRESULT hr = fault("create scene upload buffer");
    if (SUCCEEDED(hr)) hr = device_->CreateBuffer(&d, nullptr, upload.Put());
    if (FAILED(hr)) return Err(lowMemoryUploadError(stepError(hr, "create scene upload buffer")));
    upload_ = std::move(upload);
    uploadCapacity_ = length;
  }
  D3D11_MAPPED_SUBRESOURCE& mapped = drawScratch_.mapped;
  HRESULT hr = fault("map scene upload buffer");
  // Discard hands out fresh memory, so the CPU needn't wait for copies still in flight. The old
  // contents are gone, hence the data is written from byte 0.
  if (SUCCEEDED(hr)) hr = context_->Map(upload_.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
  if (FAILED(hr)) return Err(lowMemoryUploadError(stepError(hr, "map scene upload buffer")));
  std::memcpy(mapped.pData, source + offset, size_t(length));
  context_->Unmap(upload_.Get(), 0);
  D3D11_BOX& box = drawScratch_.copyBox;
  // The range sits at the start of the upload buffer and only the destination is offset; using
  // offset here as well would read past the written data.
  box = {0, 0, 0, UINT(length), 1, 1};
  context_->CopySubresourceRegion(buffer_.Get(), 0, UINT(offset), 0, 0, upload_.Get(), 0, &box);
  return support::Ok();
}

// Called many times within a draw. Each write replaces the whole buffer, and draws already issued
// keep the values they were issued with, so one buffer serves every batch and label.
Status Renderer::writeFrame(const platform::FrameConstants& constants) {
  if (!lowMemoryUploads_) {
    context_->UpdateSubresource(constants_.Get(), 0, nullptr, &constants, 0, 0);
    return support::Ok();
  }
  D3D11_MAPPED_SUBRESOURCE& mapped = drawScratch_.mapped;
  HRESULT hr = context_->Map(constants_.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
  if (FAILED(hr)) return Err(lowMemoryUploadError(stepError(hr, "map frame constants")));
  std::memcpy(mapped.pData, &constants, sizeof(constants));
  context_->Unmap(constants_.Get(), 0);
  return support::Ok();
}

Status Renderer::writeLabel(ID3D11Texture2D* texture, std::span<const uint8_t> pixels, int width,
                            int height) {
  // Computed in 64 bits, so large sizes don't wrap. A 100 x 20 label has rows of 400 bytes and
  // needs 8000.
  const int64_t row = int64_t(width) * 4;
  const int64_t need = row * height;
  if (width <= 0 || height <= 0 || int64_t(pixels.size()) < need) {
    return Err(support::Errorf("windows: label pixels hold {} bytes, {} x {} needs {}",
                               pixels.size(), width, height, need));
  }
  if (!lowMemoryUploads_) {
    context_->UpdateSubresource(texture, 0, nullptr, pixels.data(), UINT(row), 0);
    return support::Ok();
  }
  D3D11_MAPPED_SUBRESOURCE& mapped = drawScratch_.mapped;
  HRESULT hr = fault("map label texture");
  if (SUCCEEDED(hr)) hr = context_->Map(texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
  if (FAILED(hr)) return Err(lowMemoryUploadError(stepError(hr, "map label texture")));
  auto* out = static_cast<uint8_t*>(mapped.pData);
  // The driver may pad rows. With rows of 400 bytes and a pitch of 512, the second row starts at
  // byte 512 in the texture but at 400 in the source, so a single copy would slant the picture.
  if (int64_t(mapped.RowPitch) == row) {
    std::memcpy(out, pixels.data(), size_t(std::min<int64_t>(int64_t(pixels.size()), need)));
  } else {
    for (int64_t i = 0; i < height; ++i) {
      std::memcpy(out + i * mapped.RowPitch, pixels.data() + i * row, size_t(row));
    }
  }
  context_->Unmap(texture, 0);
  return support::Ok();
}

// Used for the frame constants and the label textures, which must match how writeFrame and
// writeLabel fill them: Map needs dynamic usage, while UpdateSubresource doesn't accept it.
ResourceUsage Renderer::mutableResourceUsage() const {
  if (lowMemoryUploads_) return {D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE};
  return {D3D11_USAGE_DEFAULT, 0};
}

// Moves from dynamic to default usage. Everything dynamic has to go, as the other upload path
// can't write to it.
Status Renderer::disableLowMemoryUploads() {
  if (!lowMemoryUploads_) return support::Ok();
  upload_.Reset();
  uploadCapacity_ = 0;
  // Dynamic label textures go; the next draw makes them with default usage.
  // Those borrowed from the picture cache are immutable and stay.
  for (labelTexture& t : labels_) {
    if (!t.picture) t.dropTexture();
  }
  // Made before the flag changes, so that after a failure the old constants and the old upload
  // path still belong together.
  auto constants = createConstants({D3D11_USAGE_DEFAULT, 0});
  if (!constants) return Err(Wrap(constants.error(), "create default frame constants"));
  lowMemoryUploads_ = false;
  constants_ = std::move(*constants);
  return support::Ok();
}

// ---- Drawing and presenting ----

Status Renderer::draw(int width, int height, float scale) {
  Status s = drawOnce(width, height, scale);
  if (s || !support::Is(s.error(), kErrLowMemoryUpload) || deviceLost()) return s;
  RETURN_IF_ERROR(disableLowMemoryUploads());
  // Starts again with the clear, so whatever the first attempt had drawn is covered.
  return drawOnce(width, height, scale);
}

Status Renderer::drawOnce(int width, int height, float scale) {
  ++frameNumber_;
  // Every way out ends the draw: shared textures acquired during it are
  // released, then the idle ones closed.
  struct endOfDraw {
    Renderer& r;
    ~endOfDraw() { r.sweepShared(false); }
  } end{*this};
  // A failure here returns before this method has cleared or bound anything.
  RETURN_IF_ERROR(prepareLabels(width, scale));
  DrawScratch& s = drawScratch_;
  ID3D11DeviceContext* c = context_.Get();

  const std::array<float, 4> clear = platform::clearValues(color_, composition_);
  std::copy(clear.begin(), clear.end(), s.clear);
  c->ClearRenderTargetView(target_.Get(), s.clear);

  ID3D11RenderTargetView* target = target_.Get();
  // Bound anew for each draw, because presenting a flip-model swap chain unbinds its back buffer.
  c->OMSetRenderTargets(1, &target, nullptr);
  c->OMSetBlendState(blend_.Get(), nullptr, 0xFFFFFFFF);
  c->RSSetState(raster_.Get());
  // Covers the window's size, which can be smaller than the buffers when presentWithSync asks for
  // headroom.
  s.viewport = {0, 0, float(width), float(height), 0, 1};
  c->RSSetViewports(1, &s.viewport);
  // Also resets the value that setScissor compares against, so the comparison matches what the
  // context really has.
  s.scissor = {0, 0, width, height};
  c->RSSetScissorRects(1, &s.scissor);
  c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

  s.frame = {};
  // Shaders work in unscaled units: 1920 pixels at scale 1.5 are 1280 units wide, and one pixel is
  // about 0.667 units.
  s.frame.Width = float(width) / scale;
  s.frame.Height = float(height) / scale;
  s.frame.PixelSize = 1 / scale;
  RETURN_IF_ERROR(writeFrame(s.frame));
  ID3D11Buffer* constants = constants_.Get();
  c->VSSetConstantBuffers(0, 1, &constants);
  c->PSSetConstantBuffers(0, 1, &constants);

  bool have_previous = false;
  platform::CompositingKind previous = platform::CompositingKind::kRectangles;
  for (const platform::CompositingBatch& entry : compositingBatches_) {
    // Shaders, blending and resources are bound only when the kind changes: for rectangles,
    // rectangles, text, that is at the first and third batch.
    const bool switched = !have_previous || previous != entry.Kind;
    have_previous = true;
    previous = entry.Kind;
    if (entry.Kind == platform::CompositingKind::kRectangles) {
      if (switched) {
        c->OMSetBlendState(blend_.Get(), nullptr, 0xFFFFFFFF);
        c->VSSetShader(rectangleVertex_.Get(), nullptr, 0);
        c->PSSetShader(rectangleFragment_.Get(), nullptr, 0);
        ID3D11ShaderResourceView* view = view_.Get();
        c->VSSetShaderResources(0, 1, &view);
      }
      render::Scissor scissor = platform::rectangleScissor(entry, width, height, scale);
      if (!scissor.Ok) continue;
      setScissor(scissor);
      // The instance number a vertex shader sees starts at 0 in each draw, whatever start instance
      // is passed. For First 10 and Count 4 it runs from 0 to 3, and the offset of 10 leads to
      // instances 10 to 13.
      s.frame.InstanceOffset = uint32_t(entry.First);
      RETURN_IF_ERROR(writeFrame(s.frame));
      // Six vertices make the two triangles of a rectangle; no vertex buffer is bound, so
      // positions come from the instance data.
      c->DrawInstanced(6, UINT(entry.Count), 0, UINT(entry.First));
    } else {
      if (switched) {
        c->OMSetBlendState(textBlend_.Get(), nullptr, 0xFFFFFFFF);
        c->VSSetShader(textVertex_.Get(), nullptr, 0);
        c->PSSetShader(textFragment_.Get(), nullptr, 0);
        ID3D11SamplerState* sampler = sampler_.Get();
        c->PSSetSamplers(0, 1, &sampler);
      }
      for (int64_t pos = entry.First; pos < entry.First + entry.Count; ++pos) {
        RETURN_IF_ERROR(drawLabel(labelOrder_[size_t(pos)], width, height, scale));
      }
    }
  }
  // Takes off the last label's view and the instance view, so the context doesn't keep them alive
  // after the draw.
  c->PSSetShaderResources(1, 1, &s.empty);
  c->VSSetShaderResources(0, 1, &s.empty);
  return support::Ok();
}

// Skips the call when the rectangle is unchanged. This holds only as long as scissor changes on
// the context go through drawScratch_.scissor.
void Renderer::setScissor(const render::Scissor& scissor) {
  D3D11_RECT r{scissor.Left, scissor.Top, scissor.Right, scissor.Bottom};
  D3D11_RECT& last = drawScratch_.scissor;
  if (r.left == last.left && r.top == last.top && r.right == last.right &&
      r.bottom == last.bottom) {
    return;
  }
  last = r;
  context_->RSSetScissorRects(1, &last);
}

Status Renderer::presentWithSync(int width, int height, int sync, float scale) {
  // A window without area, such as a minimized one, counts as presented.
  if (width <= 0 || height <= 0) return support::Ok();
  // Headroom is asked for only when presenting without waiting for vertical sync, through the
  // window's own swap chain.
  const bool headroom = resizeHeadroom_ && sync == 0 && !composition_;
  platform::BufferPlan plan =
      platform::planBuffers(bool(target_), bufferWidth_, bufferHeight_, width, height, headroom);
  if (plan.Resize) {
    // ResizeBuffers fails while anything still refers to a back buffer, so the target is unbound,
    // released and flushed first.
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    target_.Reset();
    context_->Flush();
    // Zero buffers and an unknown format mean that the existing count and format are kept.
    HRESULT hr =
        swap_->ResizeBuffers(0, UINT(plan.Width), UINT(plan.Height), DXGI_FORMAT_UNKNOWN, 0);
    if (FAILED(hr)) return Err(stepError(hr, "resize swap chain"));
    ComPtr<ID3D11Texture2D> texture;
    hr = swap_->GetBuffer(0, __uuidof(ID3D11Texture2D), texture.PutVoid());
    if (FAILED(hr)) return Err(stepError(hr, "get swap-chain texture"));
    RETURN_IF_ERROR(
        hresult(device_->CreateRenderTargetView(texture.Get(), nullptr, target_.Put())));
    // Recorded only once the new target exists; after a failure above, target_ is null and the
    // next planBuffers call is told so.
    bufferWidth_ = plan.Width;
    bufferHeight_ = plan.Height;
  }
  width_ = width;
  height_ = height;
  RETURN_IF_ERROR(draw(width, height, scale));
  HRESULT hr = fault("present");
  if (SUCCEEDED(hr)) hr = swap_->Present(UINT(sync), 0);
  return hresult(hr);
}

}  // namespace nodra::windows

namespace nodra::windows {

// ---- Labels ----

D3D11_TEXTURE2D_DESC labelTextureDesc(int width, int height, ResourceUsage usage) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = UINT(width);
  d.Height = UINT(height);
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  d.SampleDesc = {1, 0};
  d.Usage = usage.Usage;
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  d.CPUAccessFlags = usage.CPUAccess;
  d.MiscFlags = 0;
  return d;
}

// Brings one label to the screen: a shared texture takes its own path, and otherwise the texture
// is remade if needsRaster says so, then drawn as one quad or once per colour span.
Status Renderer::drawLabel(int slot, int width, int height, float scale) {
  labelTexture& t = labels_[size_t(slot)];
  const platform::TextLabel& L = t.label;
  if (L.TextureID != 0) return drawSharedTexture(t, width, height, scale);
  if (L.Width <= 0 || L.Height <= 0 || (L.Value.empty() && L.Bitmap.empty())) {
    t.dropTexture();
    return support::Ok();
  }
  // Nothing to show at this width: only the texture goes. The label stays,
  // so that a wider target shows it before the next label list arrives (a
  // live resize presents the old frame at the new size).
  const platform::LabelWindow w = t.window(width, scale);
  if (!w.Ok) {
    t.dropTexture();
    return support::Ok();
  }
  if (needsRaster(slot, int(w.Skip), int(w.Width), scale)) {
    if (Status r = rasterize(slot, width, scale); !r) {
      return Err(Wrap(r.error(), fmt::format("rasterize label {}", slot)));
    }
  }
  if (!t.view) return support::Ok();  // too large for a texture: not drawn
  const render::Scissor scissor = platform::labelScissor(width, height, scale, L.Clipped, L.Clip);
  if (!scissor.Ok) return support::Ok();

  DrawScratch& s = drawScratch_;
  ID3D11DeviceContext* c = context_.Get();
  const gfx::Rect q = t.quad(scale);
  s.frame.Bounds = {q.X, q.Y, q.Width, q.Height};
  s.frame.TextShape = {L.Width, L.Height, L.HasQuad ? 0 : L.ImageRadius, L.ImageFade};
  s.frame.TextMode = 0;
  // An lcd texture gets its colour from the constants, so one colour applies per draw.
  if (t.lcd) {
    s.frame.TextMode = 1;
    s.frame.TextColor = {float(L.Color.Red), float(L.Color.Green), float(L.Color.Blue),
                         float(L.Color.Alpha)};
  }
  ID3D11ShaderResourceView* view = t.view.Get();
  c->PSSetShaderResources(1, 1, &view);
  if (!t.spans.empty()) {
    // Span edges count from the texture's left side, which lies skip pixels into the label. With
    // origin 20 and skip 5, a span from 10 to 30 covers 35 to 55, and a scissor ending at 50 cuts
    // it to 35 to 50. The whole quad is drawn each time, and the scissor leaves just that span.
    const int64_t x0 = t.pixelOrigin(scale).X + t.skip;
    for (const colorSpan& span : t.spans) {
      render::Scissor part = scissor;
      part.Left = int(std::max<int64_t>(scissor.Left, x0 + span.left));
      part.Right = int(std::min<int64_t>(scissor.Right, x0 + span.right));
      if (part.Left >= part.Right) continue;
      s.frame.TextColor = {span.color.R, span.color.G, span.color.B, span.color.A};
      RETURN_IF_ERROR(writeFrame(s.frame));
      setScissor(part);
      c->Draw(6, 0);
    }
    return support::Ok();
  }
  RETURN_IF_ERROR(writeFrame(s.frame));
  setScissor(scissor);
  c->Draw(6, 0);
  return support::Ok();
}

// Decides whether the current texture still fits the label, the scale and the visible window.
// Missing, stale or differently scaled textures are always remade; bitmaps are judged by their own
// size.
bool Renderer::needsRaster(int slot, int skip, int width, float scale) {
  const labelTexture& t = labels_[size_t(slot)];
  if (!t.view || t.stale || t.scale != scale) return true;
  if (!t.label.Bitmap.empty()) {
    return platform::BitmapTextureStale(t.width, t.height, scale, t.label);
  }
  // A complete picture also serves wider windows: if it ends at pixel 120, a width of 200 doesn't
  // call for a new one. At a width of 100 the exact comparison below decides.
  if (t.picture && t.picture->complete && skip == 0 &&
      width >= t.picture->x + t.picture->width) {
    return pictureChanged(slot, 0, width, scale);
  }
  if (skip == t.skip && width == t.width) return pictureChanged(slot, skip, width, scale);
  return true;
}

// Fills the slot's texture, from the picture cache if possible, and otherwise from the label's
// bitmap or the text rasterizer.
Status Renderer::rasterize(int slot, int viewport, float scale) {
  if (reuseLabelPicture(slot, viewport, scale)) return support::Ok();
  labelTexture& t = labels_[size_t(slot)];
  const platform::LabelWindow w = t.window(viewport, scale);
  int64_t width = w.Width;
  // Rounded up so that the last partly covered row isn't cut off: 18 units at scale 1.25 are 22.5
  // pixels and give 23 rows.
  int64_t height = int64_t(std::ceil(double(t.label.Height * scale)));
  const bool bitmap = !t.label.Bitmap.empty();
  if (bitmap && w.Ok) {
    const platform::BitmapExtent e = platform::BitmapTextureExtent(scale, t.label);
    width = e.Width;
    height = e.Height;
  }
  // Not an error: without a view, drawLabel skips the label and the rest of the frame is still
  // drawn.
  if (!w.Ok || !platform::LabelTextureFits(width, height)) {
    t.dropTexture();
    t.scale = scale;
    return support::Ok();
  }
  // Cleared before either path, so that a slot which held LCD or multicoloured text doesn't draw
  // its next content in that mode.
  t.lcd = false;
  t.spans.clear();
  ++labelRasterizations_;
  if (bitmap) {
    ASSIGN_OR_RETURN(std::vector<uint8_t> pixels, bitmapPixels(width, height, t.label));
    return uploadLabel(slot, pixels, 0, int(width), int(height), scale);
  }
  ASSIGN_OR_RETURN(windows::directRasterizer * r, directRasterizer());
  const bool lcd_allowed = lcdAllowed();
  // A span owns no memory, so the pixels are uploaded below before the rasterizer is used again.
  std::span<const uint8_t> pixels;
  bool lcd = false;
  Status s =
      r->rasterize(int(width), int(height), lcd_allowed, int(w.Skip), scale, t.label, pixels, lcd);
  t.lcd = lcd;
  RETURN_IF_ERROR(s);
  const std::span<const colorSpan> spans = r->colorSpans();
  t.spans.insert(t.spans.end(), spans.begin(), spans.end());
  return uploadLabel(slot, pixels, int(w.Skip), int(width), int(height), scale);
}

// Passes pixels on in one of three ways: into the picture cache when the label has a key, into the
// slot's existing texture when the size is the same, or into a new texture.
Status Renderer::uploadLabel(int slot, std::span<const uint8_t> pixels, int skip, int width,
                             int height, float scale) {
  labelTexture& t = labels_[size_t(slot)];
  if (upload_hook_) upload_hook_(slot, pixels, width, height, t.lcd);
  if (const auto key = pictureKey(slot, skip, width, height, scale)) {
    return uploadLabelPicture(slot, pixels, width, height, *key);
  }
  // A picture is immutable: the slot makes its own texture instead.
  if (t.picture) t.dropTexture();
  if (t.texture && t.view && t.width == width && t.height == height) {
    RETURN_IF_ERROR(writeLabel(t.texture.Get(), pixels, width, height));
    ++labelWrites_;
    t.scale = scale;
  } else {
    t.view.Reset();
    t.texture.Reset();
    // CreateTexture2D reads height rows from the pointer without knowing the length, so a short
    // buffer has to be refused here.
    if (int64_t(pixels.size()) < int64_t(width) * height * 4) {
      return Err(support::Errorf("windows: label pixels hold {} bytes, {} x {} needs {}",
                                 pixels.size(), width, height, int64_t(width) * height * 4));
    }
    const D3D11_TEXTURE2D_DESC d = labelTextureDesc(width, height, mutableResourceUsage());
    const D3D11_SUBRESOURCE_DATA data{pixels.data(), UINT(width) * 4, 0};
    auto failed = [&](HRESULT hr, std::string_view step) {
      Error e = stepError(hr, step);
      return Err(lowMemoryUploads_ ? lowMemoryUploadError(e) : e);
    };
    HRESULT hr = fault("create label texture");
    if (SUCCEEDED(hr)) hr = device_->CreateTexture2D(&d, &data, t.texture.Put());
    if (FAILED(hr)) {
      t.texture.Reset();
      return failed(hr, "create mutable label texture");
    }
    hr = device_->CreateShaderResourceView(t.texture.Get(), nullptr, t.view.Put());
    if (FAILED(hr)) {
      t.view.Reset();
      t.texture.Reset();
      return failed(hr, "create mutable label texture view");
    }
    ++labelTexturesMade_;
    t.scale = scale;
    t.width = width;
    t.height = height;
  }
  // Reached only after success. A failed creation leaves no view and a failed write leaves stale
  // untouched, so needsRaster judges the slot by its true state.
  t.skip = skip;
  t.stale = false;
  return support::Ok();
}

bool Renderer::lcdAllowed() const {
  return platform::allowLCD(window_ != nullptr, usesComposition(), color_.Alpha);
}

// Looks without creating: null means that no rasterizer has been made yet or that it was dropped.
windows::directRasterizer* Renderer::madeRasterizer() const {
  if (!window_) return direct_.get();
  return sharedRasterizer().rasterizer.get();
}

// Renderers with a window share one rasterizer, and one without a window makes its own. The result
// is borrowed and stays valid until forgetRasterizer or the last leaveRasterizer.
support::Result<windows::directRasterizer*> Renderer::directRasterizer() {
  if (!window_) {
    if (!direct_) {
      ASSIGN_OR_RETURN(direct_, newDirectRasterizer());
    }
    return direct_.get();
  }
  sharedRasterizerState& shared = sharedRasterizer();
  // Counts each renderer once, however often it rasterizes. The count is taken even if creation
  // then fails, and leaveRasterizer gives it back either way.
  if (!joinedText_) {
    joinedText_ = true;
    ++shared.users;
  }
  if (!shared.rasterizer) {
    ASSIGN_OR_RETURN(shared.rasterizer, newDirectRasterizer());
  }
  // Any window's use renews this time, so trimRasterizer measures idleness across all of them.
  shared.used = clock_->NowMillis();
  return shared.rasterizer.get();
}

// Drops the shared rasterizer for every window but leaves the user count alone; the next
// directRasterizer call makes a new one.
void Renderer::forgetRasterizer() {
  if (!window_) {
    direct_.reset();
    return;
  }
  sharedRasterizer().rasterizer.reset();
}

// Can be called repeatedly: joinedText_ lets the count drop once per join, and the last user to
// leave frees the shared rasterizer.
void Renderer::leaveRasterizer() {
  direct_.reset();
  if (!joinedText_) return;
  joinedText_ = false;
  sharedRasterizerState& shared = sharedRasterizer();
  if (--shared.users <= 0) {
    shared.users = 0;
    shared.rasterizer.reset();
  }
}

void Renderer::trimRasterizer(int64_t now_millis) {
  if (!window_) {
    if (direct_) direct_->releaseScratch();
    return;
  }
  sharedRasterizerState& shared = sharedRasterizer();
  if (!shared.rasterizer) return;
  // A gap equal to the limit already counts as idle. Only scratch memory is released; the
  // rasterizer itself stays ready for the next label.
  if (now_millis - shared.used < kRasterizerIdleMillis) return;
  shared.rasterizer->releaseScratch();
}

}  // namespace nodra::windows
