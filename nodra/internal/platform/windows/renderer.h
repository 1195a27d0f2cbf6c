// The Direct3D 11 renderer of one native window: device, presentation surface
// (a swap chain bound to the window, or a DirectComposition swap chain for a
// composited window, falling back to the first), the fixed pipeline objects,
// frame application (the CPU copy of the instance array, the GPU instance
// buffer and its uploads) and drawing and presenting.
//
// Devices are shared: every renderer that draws with one driver type uses one
// process-wide device and immediate context, counted by the renderers that
// hold it. The DXGI, Direct3D and DirectComposition entry points are bound by
// name from dxgi.dll, d3d11.dll and dcomp.dll in the system directory.
//
// Upload modes: by default the CPU writes GPU resources with
// UpdateSubresource; in low-memory mode only through mapped dynamic resources
// written with discard and copies on the GPU. The first low-memory failure
// turns the mode off for good, and the operation is done once more.
//
// Labels: each frame's label list is matched to the texture slots of the
// last (platform::LabelSlots), so that unchanged labels keep their textures;
// the draw loop rasterises a label only when its content, scale or window
// changed, and rewrites a texture of the same size in place. Text comes from
// the label rasterizer shared by every window renderer (rasterizer.h). Plain
// labels with the same picture share one immutable texture of their ink from
// the picture cache (pictures.cpp), and every drawing pass first draws the
// plain labels that need pixels in batches, one Direct2D pass per batch and
// form (batch.cpp). Labels naming a shared texture draw nothing yet.
//
// Units: sizes and scissors are device pixels, instance and constant fields
// logical pixels; scale is device pixels per logical pixel.
//
// Threading: a renderer is owned by its window and used only on the window's
// user-interface thread. The device table is the one shared state, under its
// own lock, taken only inside acquireWindowDevice and releaseWindowDevice.
// close and releaseDevice may be called twice and after a failed initialize.
#pragma once

#include <d3d11.h>
#include <d3d11_1.h>
#include <dcomp.h>
#include <dxgi1_2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "nodra/internal/platform/labels.h"
#include "nodra/internal/platform/pictures.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/renderer.h"
#include "nodra/internal/platform/shaders.h"
#include "nodra/internal/platform/windows/batch.h"
#include "nodra/internal/platform/windows/labels.h"
#include "nodra/internal/platform/windows/rasterizer.h"
#include "nodra/internal/platform/windows/shared.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "support/clock.h"
#include "support/errors.h"

namespace nodra::windows {

// Every failure of a low-memory upload wraps this value.
inline const support::Error kErrLowMemoryUpload = support::New("low-memory D3D11 upload failed");
// "low-memory D3D11 upload failed: <cause>", recognised by Is.
support::Error lowMemoryUploadError(const support::Error& cause);

// Usage and CPU access of a resource that the CPU rewrites.
struct ResourceUsage {
  D3D11_USAGE Usage = D3D11_USAGE_DEFAULT;
  UINT CPUAccess = 0;
};

// A label texture of width x height: one B8G8R8A8 level the shaders read,
// written as `usage` allows.
D3D11_TEXTURE2D_DESC labelTextureDesc(int width, int height, ResourceUsage usage);

// Clears WS_EX_NOREDIRECTIONBITMAP of the window, when set, and tells the
// window its frame changed: it presents through its redirection surface again.
void restoreWindowRedirection(HWND window);

// For tests: replaces D3D11CreateDevice for the whole process (null restores
// the system's), and reads the shared device table.
void SetCreateDeviceForTest(PFN_D3D11_CREATE_DEVICE create);
int SharedDeviceUsers(D3D_DRIVER_TYPE type);
bool SharedDeviceHeld(D3D_DRIVER_TYPE type);
// For tests: while the hold is on, the table keeps each shared device it has
// made after its last renderer lets it go (a user that is not a renderer, so
// SharedDeviceUsers does not count it), and the next window of the process
// reuses it instead of making a new one. Turning the hold off releases every
// device that no renderer holds. Off unless a test turns it on.
void HoldSharedDevicesForTest(bool hold);

class Renderer {
 public:
  // For tests: asked before the named step of an upload or buffer creation
  // ("create instance buffer", "create scene upload buffer",
  // "map scene upload buffer", "create label texture", "map label texture",
  // "present");
  // a failing HRESULT fails the step as if the system had answered it.
  using FaultHook = std::function<HRESULT(std::string_view step)>;
  // For tests: told of every label upload, before it reaches the GPU.
  using UploadHook = std::function<void(int slot, std::span<const uint8_t> pixels, int width,
                                        int height, bool lcd)>;

  Renderer() = default;
  ~Renderer() { close(); }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Set by the window before initialize.
  void SetComposition(bool on) { composition_ = on; }
  void SetLowMemoryUploads(bool on) { lowMemoryUploads_ = on; }
  // Switched by the start and end of a live move or size.
  void SetResizeHeadroom(bool on) { resizeHeadroom_ = on; }
  // For tests: other shader programs, and failures made on purpose.
  void SetShaders(const platform::ShaderSet& shaders) { shaders_ = shaders; }
  void SetFaultHook(FaultHook hook) { fault_hook_ = std::move(hook); }
  void SetUploadHook(UploadHook hook) { upload_hook_ = std::move(hook); }
  // The clock of the rasterizer's hand-outs (the system's by default).
  void SetClock(const support::Clock* clock) { clock_ = clock; }
  // For tests and benchmarks: no label uses the picture cache, or no label
  // is drawn in a batch (nothing else sets these).
  void SetNoLabelPicturesForTest(bool on) { noLabelPictures_ = on; }
  void SetNoLabelBatchForTest(bool on) { noLabelBatch_ = on; }

  // ---- Device, presentation surface and pipeline objects ----

  // Stores the window and the clear colour, then makes device, surface and
  // pipeline objects. NODRA_SOFTWARE_RENDERING exactly "1" forces WARP. On
  // error nothing shared is left held.
  support::Status initialize(HWND window, double red, double green, double blue, double alpha);
  support::Status createDeviceAndResources(bool software);
  // A reference on the shared device of the type, made when needed; the
  // HRESULT of the creation (S_OK on success).
  HRESULT acquireWindowDevice(D3D_DRIVER_TYPE type);
  void releaseWindowDevice();
  support::Status createWindowSwapChain();
  support::Status createCompositionDevice(bool software);
  bool initializeComposition(bool software);
  void releaseComposition();
  support::Status createResources();
  support::Status createResourcesWithFallback();
  void releasePipelineResources();
  // Reports once per process which device the windows draw with.
  void describeDevice();
  // The adapter's description, and whether it is known.
  std::pair<std::string, bool> adapterName();
  bool deviceLost();
  // Device-loss recovery and the idle trim (recovery.cpp): makes device and
  // resources again (WARP when software) and uploads the CPU copy of the
  // instances; gives back idle pictures, the rasterizer's idle scratch and
  // the driver's memory.
  support::Status recover(bool software);
  void trim();
  // ---- Shared textures (shared.cpp) ----

  // Hands the adapter's identifier to the video registry (after every device
  // creation).
  void publishAdapterLUID();
  // The label's shared texture, opened or found and acquired for this draw;
  // none when it cannot be had (reported to its producer).
  sharedTexture* sharedView(const platform::TextLabel& L);
  // Opens the label's texture into the map; hr is the failing call's result.
  support::Result<sharedTexture*> openShared(const platform::TextLabel& L, HRESULT& hr);
  // Holds the texture's keyed mutex for this draw; none when busy or failed.
  sharedTexture* acquireShared(sharedTexture* t);
  // Draws a label showing a shared texture (or the last one it showed).
  support::Status drawSharedTexture(labelTexture& t, int width, int height, float scale);
  // The end of a draw: every acquired mutex is released, then textures
  // retired or idle (or, with all, every one) are closed.
  void sweepShared(bool all);
  // For tests: the opener of shared handles, a device without
  // ID3D11Device1, and the open textures.
  void SetSharedOpenerForTest(SharedOpener opener) { opener_ = std::move(opener); }
  void SetNoDevice1ForTest(bool on) { noDevice1_ = on; }
  const std::unordered_map<uint64_t, std::unique_ptr<sharedTexture>>& sharedTextures() const {
    return shared_;
  }
  uint64_t sharedDraws() const { return sharedDraws_; }

  // For tests: deviceLost() answers true until the next device creation.
  void SetDeviceLostForTest(bool on) { lostForTest_ = on; }
  // Calls of IDXGIDevice3::Trim, for tests.
  uint64_t deviceTrims() const { return deviceTrims_; }
  // Releases every device object; the CPU copies (instances, batches) stay.
  void releaseDevice();
  // Final release: the CPU copies and their storage go too.
  void close();
  bool usesComposition() const { return composition_; }
  // The colour frames start from (a backdrop material clears to none).
  void SetClearColor(const platform::Color& color) { color_ = color; }
  // Marks every text label (not a bitmap label) for rasterising again.
  void rasterizeTextLabelsAgain() {
    for (labelTexture& t : labels_) {
      if (t.label.Bitmap.empty()) t.stale = true;
    }
  }

  // ---- Frame application ----

  support::Status apply(const platform::Frame& frame);
  support::Status applyOnce(const platform::Frame& frame);
  support::Result<platform::InstanceRange> storeRectangles(const platform::Frame& frame);
  // Matches the frame's labels to the slots of the last frame; an empty list
  // removes every label.
  void storeLabels(const platform::TextLabels& labels);
  support::Status growInstanceBuffer(int64_t n);
  support::Status uploadInstances(int64_t first, int64_t count);
  support::Status writeFrame(const platform::FrameConstants& constants);
  // Rewrites a label texture of width x height from BGRA rows of width * 4
  // bytes; refuses an array shorter than that before any GPU call.
  support::Status writeLabel(ID3D11Texture2D* texture, std::span<const uint8_t> pixels, int width,
                             int height);
  ResourceUsage mutableResourceUsage() const;
  support::Status disableLowMemoryUploads();

  // ---- Labels ----

  // Whether the slot must be rasterised again for the window skip, width.
  bool needsRaster(int slot, int skip, int width, float scale);
  support::Status rasterize(int slot, int viewport, float scale);
  // Writes or makes the slot's texture from width x height BGRA pixels.
  support::Status uploadLabel(int slot, std::span<const uint8_t> pixels, int skip, int width,
                              int height, float scale);
  // The shared rasterizer for a window renderer (joining it on the first
  // call), a private one otherwise.
  support::Result<windows::directRasterizer*> directRasterizer();
  // Closes the rasterizer so that the next use makes a fresh one (fonts or
  // text settings changed).
  void forgetRasterizer();
  // Leaves the shared rasterizer, closing it with its last user.
  void leaveRasterizer();
  // Gives back the rasterizer's scratch: a private one's at once, the shared
  // one's once kRasterizerIdleMillis passed since its last hand-out.
  void trimRasterizer(int64_t now_millis);

  // The rasterizer this renderer already has (the shared one for a window
  // renderer, else its private one), or null; never makes one.
  windows::directRasterizer* madeRasterizer() const;
  // Subpixel text is allowed (platform::allowLCD of this renderer).
  bool lcdAllowed() const;

  // The picture cache's steps (pictures.cpp). A plain label's key, none when
  // the label may not use pictures or a field is not a number.
  std::optional<platform::labelPictureKeyView> pictureKey(int slot, int skip, int width,
                                                          int height, float scale) const;
  // The slot takes a cached picture of its current window when there is one.
  bool reuseLabelPicture(int slot, int viewport, float scale);
  // Stores the ink of width x height window pixels as a picture (or shares
  // the one already stored under the key) and lets the slot use it.
  support::Status uploadLabelPicture(int slot, std::span<const uint8_t> pixels, int width,
                                     int height, const platform::labelPictureKeyView& key);
  bool pictureChanged(int slot, int skip, int width, float scale);
  // Whether the line's ink ends inside a window of `width` columns from 0.
  bool pictureHasCompleteInk(int slot, int skip, int width, float scale);
  // Fonts or font smoothing changed: every label is drawn again, no older
  // picture is reused and the rasterizer is made anew.
  void invalidateText();
  // Draws the labels of this pass that need pixels in batches (batch.cpp).
  support::Status prepareLabels(int viewport, float scale);

  // ---- Drawing and presenting ----

  support::Status draw(int width, int height, float scale);
  support::Status drawOnce(int width, int height, float scale);
  // Sizes the buffers to the client (with headroom in a live resize at sync
  // 0), draws and presents. A zero-sized client does nothing.
  support::Status presentWithSync(int width, int height, int sync, float scale);
  void setScissor(const render::Scissor& scissor);

  // ---- State, for the window layer and tests ----

  bool software() const { return software_; }
  bool lowMemoryUploads() const { return lowMemoryUploads_; }
  int64_t capacity() const { return capacity_; }
  int bufferWidth() const { return bufferWidth_; }
  int bufferHeight() const { return bufferHeight_; }
  uint64_t frameNumber() const { return frameNumber_; }
  ID3D11Device* device() const { return device_.Get(); }
  ID3D11DeviceContext* context() const { return context_.Get(); }
  IDXGISwapChain1* swapChain() const { return swap_.Get(); }
  const platform::RendererRectangles& rectangles() const { return rectangles_; }
  std::span<const platform::CompositingBatch> compositingBatches() const {
    return compositingBatches_;
  }
  std::span<const labelTexture> labelTextures() const { return labels_; }
  std::span<const int> labelOrder() const { return labelOrder_; }
  // Counters for tests and benchmarks: labels rasterised, label textures
  // made and label textures rewritten in place.
  uint64_t labelRasterizations() const { return labelRasterizations_; }
  uint64_t labelTexturesMade() const { return labelTexturesMade_; }
  uint64_t labelWrites() const { return labelWrites_; }
  uint32_t textGeneration() const { return textGeneration_; }
  const platform::labelPictureCache& labelPictures() const { return labelPictures_; }

 private:
  friend class labelBatch;

  // Scratch state of every draw.
  struct DrawScratch {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    D3D11_BOX copyBox{};
    float clear[4] = {};
    D3D11_VIEWPORT viewport{};
    D3D11_RECT scissor{};
    platform::FrameConstants frame;
    ID3D11ShaderResourceView* empty = nullptr;
  };

  HRESULT fault(std::string_view step) const { return fault_hook_ ? fault_hook_(step) : S_OK; }
  support::Result<ComPtr<ID3D11Buffer>> createConstants(ResourceUsage usage);
  // Steps b to h of the draw loop for one label.
  support::Status drawLabel(int slot, int width, int height, float scale);

  DrawScratch drawScratch_;
  bool composition_ = false;
  ComPtr<IDCompositionDevice> compositionDevice_;
  ComPtr<IDCompositionTarget> compositionTarget_;
  ComPtr<IDCompositionVisual> compositionVisual_;
  bool software_ = false;
  HWND window_ = nullptr;
  ComPtr<ID3D11Device> device_;
  ComPtr<ID3D11DeviceContext> context_;
  ComPtr<IDXGISwapChain1> swap_;
  ComPtr<ID3D11RenderTargetView> target_;
  ComPtr<ID3D11Device1> device1_;
  ComPtr<ID3D11VertexShader> rectangleVertex_;
  ComPtr<ID3D11PixelShader> rectangleFragment_;
  ComPtr<ID3D11VertexShader> textVertex_;
  ComPtr<ID3D11PixelShader> textFragment_;
  ComPtr<ID3D11Buffer> buffer_;
  ComPtr<ID3D11ShaderResourceView> view_;
  ComPtr<ID3D11Buffer> constants_;
  ComPtr<ID3D11BlendState> blend_;
  ComPtr<ID3D11BlendState> textBlend_;
  ComPtr<ID3D11RasterizerState> raster_;
  ComPtr<ID3D11SamplerState> sampler_;
  ComPtr<ID3D11Buffer> upload_;
  int64_t uploadCapacity_ = 0;  // bytes
  bool lowMemoryUploads_ = false;
  platform::RendererRectangles rectangles_;
  // The label store: the slots, their matching, per slot its layer and
  // position among the instances, and the slots in drawing order.
  std::vector<labelTexture> labels_;
  std::unique_ptr<platform::LabelSlots> slots_;
  std::vector<platform::LabelPlacement> labelPlacements_;
  std::vector<int> labelOrder_;
  uint32_t textGeneration_ = 0;
  bool noLabelPictures_ = false;
  bool noLabelBatch_ = false;
  // Every picture of the renderer's slots; close() and releaseDevice() give
  // the slots' references back before emptying it.
  platform::labelPictureCache labelPictures_;
  labelBatch batch_;
  std::unique_ptr<windows::directRasterizer> direct_;  // of a renderer without a window
  bool joinedText_ = false;
  const support::Clock* clock_ = &support::DefaultClock();
  uint64_t labelRasterizations_ = 0, labelTexturesMade_ = 0, labelWrites_ = 0;
  std::vector<platform::CompositingBatch> compositingBatches_;
  platform::Color color_;
  int64_t capacity_ = 0;  // records of buffer_
  int width_ = 0, height_ = 0;
  int bufferWidth_ = 0, bufferHeight_ = 0;
  bool resizeHeadroom_ = false;
  uint64_t frameNumber_ = 0;
  // The shared table's device this renderer holds a reference on; identity
  // only, never dereferenced.
  ID3D11Device* windowDevice_ = nullptr;
  platform::ShaderSet shaders_ = platform::RendererShaders();
  FaultHook fault_hook_;
  UploadHook upload_hook_;
  // Shared textures: the map owns them; the draw's acquired list names them.
  void closeShared(std::unordered_map<uint64_t, std::unique_ptr<sharedTexture>>::iterator it);
  std::unordered_map<uint64_t, std::unique_ptr<sharedTexture>> shared_;
  std::vector<sharedTexture*> acquired_;
  SharedOpener opener_;
  bool noDevice1_ = false;
  uint64_t sharedDraws_ = 0;
  bool lostForTest_ = false;
  uint64_t deviceTrims_ = 0;
};

}  // namespace nodra::windows
