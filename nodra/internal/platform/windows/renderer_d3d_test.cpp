// The renderer on real windows and a real Direct3D 11 device (under Wine and
// Xvfb here): frames applied, drawn into the swap chain's back buffer and
// compared with the CPU reference; the driver choice, the shared device table,
// the composition fallback and the device report; failures made on purpose
// through the device creation entry point and the renderer's fault hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "nodra/internal/diag/diag.h"
#include "nodra/internal/platform/renderer.h"
#include "nodra/internal/platform/renderer_testutil.h"
#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/renderer.h"
#include "nodra/internal/platform/windows/xrelay_testutil.h"
#include "nodra/internal/shaderref/shaderref.h"
#include "support/clock.h"

namespace nodra::windows {
namespace {

using platform::CompositingKind;
using platform::Frame;
using platform::FrameOf;


// ---- Scenes ----

render::Rectangle box(float x, float y, float w, float h, scene::Color c, float radius = 0) {
  render::Rectangle r;
  r.Kind = scene::Kind::RoundedRectangle;
  r.Bounds = {x, y, w, h};
  r.Color = c;
  r.Radius = radius;
  return r;
}

// About `n` rectangles, shadows and triangles in runs of 10 over three layers;
// every fourth run clipped, one run clipped outside the target. Shapes are
// small, blurs short and alpha at 0.6 or more: each draw agrees within about
// two levels (a wide blur's falloff is the least exact), so where several
// such edges pile up on one pixel the differences of the two sides add up
// beyond that.
std::vector<render::Rectangle> scene300(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](float lo, float hi) {
    return lo + (hi - lo) * float(rng() % 10000) / 10000.0f;
  };
  std::vector<render::Rectangle> out;
  for (int i = 0; i < n; ++i) {
    int run = i / 10;
    scene::Color c{uniform(0, 1), uniform(0, 1), uniform(0, 1), uniform(0.6f, 1)};
    float x = std::floor(uniform(-10, 300)), y = std::floor(uniform(-10, 180));
    render::Rectangle r = box(x, y, std::floor(uniform(4, 24)), std::floor(uniform(4, 20)), c,
                              i % 3 == 0 ? 0 : std::floor(uniform(0, 8)));
    if (i % 7 == 3) {
      r.Kind = scene::Kind::Shadow;
      r.Shadow = {uniform(-3, 3), uniform(-3, 3), uniform(1, 3), uniform(-2, 3)};
    } else if (i % 7 == 5) {
      r.Kind = scene::Kind::Triangle;
      r.Points = {{{x, y},
                   {x + uniform(10, 30), y + uniform(0, 10)},
                   {x + uniform(0, 20), y + uniform(10, 30)}}};
      r.EdgeMask = uint8_t(rng() % 8);
    }
    r.Layer = uint16_t(run % 3);
    if (run % 4 == 1) {
      r.Clipped = true;
      r.Clip = {float(run % 5) * 40 + 0.4f, 20.6f, 120, 100};
    }
    if (run == 6) {
      r.Clipped = true;
      r.Clip = {400, 10, 50, 50};  // off the target
    }
    out.push_back(r);
  }
  return out;
}

// A grid of opaque squares, one per instance, all visible.
std::vector<render::Rectangle> grid(int n) {
  std::vector<render::Rectangle> out;
  for (int i = 0; i < n; ++i) {
    float x = float(i % 16) * 20, y = float(i / 16) * 20;
    out.push_back(
        box(x + 2, y + 2, 16, 16, {float(i % 5) / 4, float(i % 7) / 6, float(i % 3) / 2, 1}));
  }
  return out;
}

// ---- Pixels ----

// The top-left width x height of the back buffer, BGRA rows.
std::vector<uint8_t> readBackBuffer(Renderer& r, int width = kTargetWidth,
                                    int height = kTargetHeight) {
  ComPtr<ID3D11Texture2D> back;
  HRESULT hr = r.swapChain()->GetBuffer(0, __uuidof(ID3D11Texture2D), back.PutVoid());
  EXPECT_TRUE(SUCCEEDED(hr));
  if (FAILED(hr)) return {};
  D3D11_TEXTURE2D_DESC d{};
  back->GetDesc(&d);
  const std::vector<uint8_t> all = texturePixels(r.device(), r.context(), back.Get());
  EXPECT_FALSE(all.empty());
  if (all.empty()) return {};
  std::vector<uint8_t> out(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    std::memcpy(&out[size_t(y) * width * 4], &all[size_t(y) * d.Width * 4], size_t(width) * 4);
  }
  return out;
}

// Draws the applied state, compares it with the reference (at most two levels
// apart per channel; labels from the pixels `labels` recorded) and presents.
// A test's earlier draws are presented first, as a window presents every
// frame it draws: a back buffer drawn again before it was presented is no
// state a window meets, and in it Wine's Vulkan renderer loses the second
// draw's clear (the first drawing stays under the second).
void drawAndCompare(Renderer& r, const LabelRecorder* labels = nullptr) {
  ASSERT_TRUE(SUCCEEDED(r.swapChain()->Present(0, 0)));
  auto drawn = r.draw(kTargetWidth, kTargetHeight, 1);
  ASSERT_TRUE(drawn) << drawn.error().Message();
  std::vector<uint8_t> got = readBackBuffer(r);
  std::vector<uint8_t> want = reference(r, kTargetWidth, kTargetHeight, kTargetClear, 1, labels);
  ASSERT_EQ(got.size(), want.size());
  int bad = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::abs(int(got[i]) - int(want[i])) > 2) {
      if (bad++ < 5) {
        size_t p = i / 4;
        ADD_FAILURE() << "pixel (" << p % kTargetWidth << ", " << p / kTargetWidth << ") channel " << i % 4
                      << ": got " << int(got[i]) << ", want " << int(want[i]);
      }
    }
  }
  EXPECT_EQ(bad, 0) << "channels more than two levels apart";
  EXPECT_TRUE(SUCCEEDED(r.swapChain()->Present(0, 0)));
}

std::vector<platform::CompositingBatch> rectangleEntries(const Renderer& r) {
  std::vector<platform::CompositingBatch> out;
  for (const auto& e : r.compositingBatches()) {
    if (e.Kind == CompositingKind::kRectangles) out.push_back(e);
  }
  return out;
}

// Opens a renderer on `window` and presents an empty first frame, so that the
// back buffer has its target.
void open(Renderer& r, HWND window) {
  auto s = r.initialize(window, kTargetClear.Red, kTargetClear.Green, kTargetClear.Blue, kTargetClear.Alpha);
  ASSERT_TRUE(s) << s.error().Message();
  auto p = r.presentWithSync(kTargetWidth, kTargetHeight, 1, 1);
  ASSERT_TRUE(p) << p.error().Message();
}

// ---- Frames ----

// A frame of two labels and no rectangle change over `rectangles`.
Frame labelsOnly(std::span<const render::Rectangle> rectangles) {
  Frame f = FrameOf(rectangles, {0, 0, false, false});
  auto labels = std::make_shared<std::vector<platform::TextLabel>>(2);
  for (int i = 0; i < 2; ++i) {
    platform::TextLabel& t = (*labels)[size_t(i)];
    t.Value = i == 0 ? "one" : "two";
    t.X = float(20 + 100 * i);
    t.Y = 30;
    t.Width = 60;
    t.Height = 14;
    t.FontSize = 12;
    t.Color = {1, 1, 1, 1};
    t.Layer = uint16_t(i);
    t.ShapesBefore = uint32_t(10 * i);
  }
  f.TextLabels = std::move(labels);
  return f;
}

class RendererFrames : public testing::TestWithParam<bool> {};

TEST_P(RendererFrames, MatchReferenceThroughChangesGrowthAndShrink) {
  const bool low_memory = GetParam();
  TestWindow window;
  Renderer r;
  r.SetLowMemoryUploads(low_memory);
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));

  auto rects = scene300(300, 1);
  ASSERT_TRUE(r.apply(FrameOf(rects, {0, 300, true, false})));
  EXPECT_EQ(r.capacity(), 300);
  // The layers are sorted, the clipped batches keep their clips, and the
  // batch clipped off the target is in the list (and drawn as nothing).
  bool off_target = false;
  for (const auto& e : r.compositingBatches()) {
    off_target |= e.Clipped && e.Clip.X == 400;
  }
  EXPECT_TRUE(off_target);
  {
    SCOPED_TRACE("first frame");
    drawAndCompare(r);
  }

  for (int i = 140; i < 160; ++i) rects[size_t(i)].Color = {1, 0.5f, 0, 0.8f};
  ASSERT_TRUE(r.apply(FrameOf(rects, {140, 20, false, false})));
  {
    SCOPED_TRACE("middle colour change");
    drawAndCompare(r);
  }

  auto more = scene300(420, 2);
  std::copy(rects.begin(), rects.end(), more.begin());
  ASSERT_TRUE(r.apply(FrameOf(more, {300, 120, false, false})));
  EXPECT_EQ(r.capacity(), 600);
  {
    SCOPED_TRACE("growth");
    drawAndCompare(r);
  }

  more.resize(250);
  ASSERT_TRUE(r.apply(FrameOf(more, {250, 0, false, true})));
  EXPECT_EQ(r.capacity(), 600);
  {
    SCOPED_TRACE("shrink");
    drawAndCompare(r);
  }
  EXPECT_EQ(r.lowMemoryUploads(), low_memory) << "no fallback was needed";

  // Labels with an empty update, over an array whose colours moved on since:
  // nothing is stored, made or uploaded, and the rectangle entries of the
  // draw list stay as they were.
  LabelRecorder recorder;
  recorder.Attach(r);
  int gpu_steps = 0;
  r.SetFaultHook([&](std::string_view) {
    ++gpu_steps;
    return S_OK;
  });
  const auto instances = r.rectangles().instances;
  const std::vector<platform::CompositingBatch> list = rectangleEntries(r);
  for (auto& x : more) x.Color = {0, 1, 0, 1};
  ASSERT_TRUE(r.apply(labelsOnly(more)));
  EXPECT_EQ(gpu_steps, 0);
  EXPECT_EQ(r.capacity(), 600);
  ASSERT_EQ(r.rectangles().instances.size(), instances.size());
  EXPECT_EQ(0, std::memcmp(r.rectangles().instances.data(), instances.data(),
                           instances.size() * sizeof(instances[0])));
  EXPECT_EQ(rectangleEntries(r), list);
  {
    SCOPED_TRACE("labels only");
    drawAndCompare(r, &recorder);
    EXPECT_EQ(recorder.uploads, 2);
  }
}

// A window whose first frame carries labels and no rectangles: no instance
// buffer is made, nothing is uploaded, the draw list is empty and the target
// shows the clear colour.
TEST_P(RendererFrames, LabelsOnlyFirstFrame) {
  TestWindow window;
  Renderer r;
  r.SetLowMemoryUploads(GetParam());
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  int gpu_steps = 0;
  r.SetFaultHook([&](std::string_view) {
    ++gpu_steps;
    return S_OK;
  });
  LabelRecorder recorder;
  recorder.Attach(r);
  ASSERT_TRUE(r.apply(labelsOnly({})));
  EXPECT_EQ(gpu_steps, 0);
  EXPECT_EQ(r.capacity(), 0);
  EXPECT_TRUE(r.rectangles().instances.empty());
  EXPECT_TRUE(rectangleEntries(r).empty());
  drawAndCompare(r, &recorder);
  EXPECT_EQ(recorder.uploads, 2);
}

INSTANTIATE_TEST_SUITE_P(UploadModes, RendererFrames, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LowMemory" : "Default"; });

TEST(RendererPresent, ZeroSizeAndHeadroom) {
  TestWindow window;
  Renderer r;
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  uint64_t frames = r.frameNumber();
  EXPECT_TRUE(r.presentWithSync(0, 200, 1, 1));
  EXPECT_EQ(r.frameNumber(), frames) << "a zero-sized client draws nothing";

  r.SetResizeHeadroom(true);
  ASSERT_TRUE(r.presentWithSync(330, 200, 0, 1));
  EXPECT_EQ(r.bufferWidth(), 384);
  EXPECT_EQ(r.bufferHeight(), 256);
  ASSERT_TRUE(r.presentWithSync(300, 190, 0, 1));
  EXPECT_EQ(r.bufferWidth(), 384) << "headroom buffers never shrink";
  ASSERT_TRUE(r.presentWithSync(300, 190, 1, 1));
  EXPECT_EQ(r.bufferWidth(), 300);
  EXPECT_EQ(r.bufferHeight(), 190);
}

// ---- Driver choice and the device table ----

// Every test of this program that opens windows draws with one device per
// driver type: under Wine a new device and the first present on it cost
// seconds, and without the hold the table lets the device go with the last
// window of each test. The DeviceChoice tests turn the hold off, since they
// count the devices made.
class SharedDeviceHold : public testing::Environment {
 public:
  void SetUp() override { HoldSharedDevicesForTest(true); }
  void TearDown() override { HoldSharedDevicesForTest(false); }
};
[[maybe_unused]] testing::Environment* const shared_device_hold =
    testing::AddGlobalTestEnvironment(new SharedDeviceHold);

std::vector<D3D_DRIVER_TYPE> created;
std::vector<D3D_DRIVER_TYPE> refused;

HRESULT WINAPI recordingCreate(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software,
                               UINT flags, const D3D_FEATURE_LEVEL* levels, UINT count, UINT sdk,
                               ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                               ID3D11DeviceContext** context) {
  created.push_back(type);
  if (std::find(refused.begin(), refused.end(), type) != refused.end()) {
    return DXGI_ERROR_UNSUPPORTED;
  }
  auto real = systemDLL(L"d3d11.dll").FindAs<PFN_D3D11_CREATE_DEVICE>("D3D11CreateDevice");
  return real(adapter, type, software, flags, levels, count, sdk, device, level, context);
}

class DeviceChoice : public testing::Test {
 protected:
  void SetUp() override {
    HoldSharedDevicesForTest(false);
    created.clear();
    refused.clear();
    SetCreateDeviceForTest(recordingCreate);
  }
  void TearDown() override {
    SetCreateDeviceForTest(nullptr);
    _putenv_s("NODRA_SOFTWARE_RENDERING", "");
    diag::SetHandler(nullptr);
    EXPECT_EQ(SharedDeviceUsers(D3D_DRIVER_TYPE_HARDWARE), 0);
    EXPECT_EQ(SharedDeviceUsers(D3D_DRIVER_TYPE_WARP), 0);
    HoldSharedDevicesForTest(true);
  }
};

constexpr D3D_DRIVER_TYPE kHW = D3D_DRIVER_TYPE_HARDWARE, kWARP = D3D_DRIVER_TYPE_WARP;

TEST_F(DeviceChoice, SoftwareRenderingVariable) {
  struct Case {
    const char* value;  // null: unset
    bool composited;
    bool refuse_hardware;
    std::vector<D3D_DRIVER_TYPE> want;
    bool software;
  };
  const Case cases[] = {
      {"1", false, false, {kWARP}, true},
      {"1", true, false, {kWARP, kWARP}, true},  // composition attempt, then the window path
      {"10", false, false, {kHW}, false},
      {"1 ", false, false, {kHW}, false},
      {"true", false, false, {kHW}, false},
      {nullptr, false, false, {kHW}, false},
      {nullptr, false, true, {kHW, kWARP}, true},
      {"true", false, true, {kHW, kWARP}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.value ? c.value : "(unset)") << " composited "
                                    << c.composited << " hardware refused " << c.refuse_hardware);
    created.clear();
    refused = c.refuse_hardware ? std::vector{kHW} : std::vector<D3D_DRIVER_TYPE>{};
    _putenv_s("NODRA_SOFTWARE_RENDERING", c.value ? c.value : "");
    TestWindow window(c.composited ? WS_EX_NOREDIRECTIONBITMAP : 0);
    Renderer r;
    r.SetComposition(c.composited);
    auto s = r.initialize(window.get(), 0, 0, 0, 1);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(created, c.want);
    EXPECT_EQ(r.software(), c.software);
  }
}

TEST_F(DeviceChoice, RefusedShaderIsNotRetriedWithWARP) {
  static const uint8_t broken[] = {'n', 'o', 't', ' ', 'a', ' ', 's', 'h', 'a', 'd', 'e', 'r'};
  platform::ShaderSet shaders = platform::RendererShaders();
  shaders.RectangleVertex = broken;
  TestWindow window;
  Renderer r;
  r.SetShaders(shaders);
  auto s = r.initialize(window.get(), 0, 0, 0, 1);
  ASSERT_FALSE(s);
  EXPECT_TRUE(
      s.error().Message().starts_with("create shader 0: windows: system call failed with "
                                      "HRESULT 0x"))
      << s.error().Message();
  EXPECT_EQ(created, std::vector{kHW});
  // Nothing shared is left behind, and closing after the failure is safe.
  EXPECT_EQ(SharedDeviceUsers(kHW), 0);
  r.close();
  r.close();
}

TEST_F(DeviceChoice, NoDriverAtAll) {
  refused = {kHW, kWARP};
  TestWindow window;
  Renderer r;
  auto s = r.initialize(window.get(), 0, 0, 0, 1);
  ASSERT_FALSE(s);
  EXPECT_TRUE(support::Is(s.error(), platform::kErrNoGraphicsDriver));
  EXPECT_EQ(s.error().Message(),
            "create D3D11 device and swap chain, hardware and software (WARP) both failed: "
            "platform: no graphics driver: windows: system call failed with HRESULT 0x887a0004");
  EXPECT_EQ(created, (std::vector{kHW, kWARP}));
  r.releaseDevice();
  r.close();
}

TEST_F(DeviceChoice, WindowsShareOneDevice) {
  TestWindow a, b;
  Renderer ra, rb;
  ASSERT_TRUE(ra.initialize(a.get(), 0, 0, 0, 1));
  ASSERT_TRUE(rb.initialize(b.get(), 0, 0, 0, 1));
  EXPECT_EQ(created, std::vector{kHW}) << "the second window reuses the device";
  EXPECT_EQ(ra.device(), rb.device());
  EXPECT_EQ(SharedDeviceUsers(kHW), 2);
  ra.close();
  EXPECT_EQ(SharedDeviceUsers(kHW), 1);
  EXPECT_TRUE(SharedDeviceHeld(kHW));
  rb.close();
  rb.close();
  EXPECT_EQ(SharedDeviceUsers(kHW), 0);
  EXPECT_FALSE(SharedDeviceHeld(kHW));
}

TEST_F(DeviceChoice, HeldDeviceOutlivesItsLastWindowUntilLetGo) {
  HoldSharedDevicesForTest(true);
  for (int i = 0; i < 2; ++i) {
    TestWindow window;
    Renderer r;
    ASSERT_TRUE(r.initialize(window.get(), 0, 0, 0, 1));
    r.close();
    EXPECT_EQ(SharedDeviceUsers(kHW), 0);
    EXPECT_TRUE(SharedDeviceHeld(kHW)) << "window " << i;
  }
  EXPECT_EQ(created, std::vector{kHW}) << "the second window reuses the kept device";
  HoldSharedDevicesForTest(false);
  EXPECT_FALSE(SharedDeviceHeld(kHW));

  // Letting go leaves a device that a renderer still holds alone.
  HoldSharedDevicesForTest(true);
  TestWindow window;
  Renderer r;
  ASSERT_TRUE(r.initialize(window.get(), 0, 0, 0, 1));
  HoldSharedDevicesForTest(false);
  EXPECT_TRUE(SharedDeviceHeld(kHW));
  EXPECT_EQ(SharedDeviceUsers(kHW), 1);
  r.close();
  EXPECT_FALSE(SharedDeviceHeld(kHW));
}

TEST_F(DeviceChoice, CompositedWindowFallsBackOnceAndDraws) {
  std::vector<diag::Event> events;
  diag::SetHandler([&](const diag::Event& e) { events.push_back(e); });
  TestWindow window(WS_EX_NOREDIRECTIONBITMAP);
  Renderer r;
  r.SetComposition(true);
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  EXPECT_FALSE(r.usesComposition());
  EXPECT_EQ(GetWindowLongPtrW(window.get(), GWL_EXSTYLE) & WS_EX_NOREDIRECTIONBITMAP, 0);
  int fallbacks = 0;
  for (const auto& e : events) {
    if (e.Code != "composition-fallback") continue;
    ++fallbacks;
    EXPECT_EQ(e.Subsystem, "render");
    EXPECT_EQ(e.Level, 2);
    EXPECT_EQ(e.Message,
              "DirectComposition could not be made, so the window presents through its own swap "
              "chain");
    ASSERT_EQ(e.Attrs.size(), 1u);
    EXPECT_EQ(e.Attrs[0].Key, "error");
    EXPECT_FALSE(e.Attrs[0].Value.Text.empty());
  }
  EXPECT_EQ(fallbacks, 1);
  auto rects = grid(40);
  ASSERT_TRUE(r.apply(FrameOf(rects, {0, 40, true, false})));
  drawAndCompare(r);
}

// The device report runs once per process, so it is checked in a process of
// its own: the test binary started again with only this test.
TEST(DeviceReport, OncePerProcess) {
  const char* child = std::getenv("NODRA_RENDERER_REPORT_CHILD");
  if (!child || std::string_view(child) != "1") {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=DeviceReport.*";
    SetEnvironmentVariableW(L"NODRA_RENDERER_REPORT_CHILD", L"1");
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &si, &pi);
    SetEnvironmentVariableW(L"NODRA_RENDERER_REPORT_CHILD", nullptr);
    ASSERT_TRUE(started);
    DWORD waited = WaitForSingleObject(pi.hProcess, 180'000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the child did not end within 3 minutes";
    EXPECT_EQ(code, 0u) << "the child's test failed";
    return;
  }
  std::vector<diag::Event> events;
  diag::SetHandler([&](const diag::Event& e) { events.push_back(e); });
  TestWindow a, b;
  Renderer ra, rb;
  ASSERT_TRUE(ra.initialize(a.get(), 0, 0, 0, 1));
  ASSERT_TRUE(rb.initialize(b.get(), 0, 0, 0, 1));
  diag::SetHandler(nullptr);
  ASSERT_EQ(events.size(), 1u);
  const diag::Event& e = events[0];
  EXPECT_EQ(e.Level, 1);
  EXPECT_EQ(e.Subsystem, "render");
  EXPECT_EQ(e.Code, "device");
  EXPECT_EQ(e.Message, "the window draws with Direct3D 11");
  ASSERT_GE(e.Attrs.size(), 3u);
  EXPECT_EQ(e.Attrs[0].Key, "driver");
  EXPECT_EQ(e.Attrs[0].Value.Text, ra.software() ? "warp" : "hardware");
  EXPECT_EQ(e.Attrs[1].Key, "present");
  EXPECT_EQ(e.Attrs[1].Value.Text, "window");
  EXPECT_EQ(e.Attrs[2].Key, "feature-level");
  EXPECT_EQ(e.Attrs[2].Value.Text, "11_0");
  if (e.Attrs.size() > 3) {
    EXPECT_EQ(e.Attrs[3].Key, "adapter");
    EXPECT_EQ(e.Attrs[3].Value.Text, ra.adapterName().first);
  }
}

// ---- Failures made on purpose ----

// Fails the named step the given number of times, then lets it pass.
struct Failing {
  std::string step;
  int times = 1;
  HRESULT operator()(std::string_view s) {
    if (s != step || times == 0) return S_OK;
    --times;
    return E_OUTOFMEMORY;
  }
};

TEST(RendererFailures, FailedGrowthRegrowsBeforeTheNextUpload) {
  TestWindow window;
  Renderer r;
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  auto rects = grid(10);
  ASSERT_TRUE(r.apply(FrameOf(rects, {0, 10, true, false})));
  EXPECT_EQ(r.capacity(), 10);

  r.SetFaultHook(Failing{"create instance buffer"});
  rects = grid(30);
  auto s = r.apply(FrameOf(rects, {10, 20, false, false}));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "windows: system call failed with HRESULT 0x8007000e");
  EXPECT_EQ(r.capacity(), 0) << "the old capacity names a buffer that is gone";

  // A shrinking frame that fits the old capacity regrows before it uploads.
  rects.resize(8);
  ASSERT_TRUE(r.apply(FrameOf(rects, {8, 0, false, true})));
  EXPECT_EQ(r.capacity(), 8);
  drawAndCompare(r);

  // The limit refusal after the release also leaves no capacity behind.
  s = r.growInstanceBuffer(platform::kMaxInstances + 1);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), platform::kBufferExceedsLimit);
  EXPECT_EQ(r.capacity(), 0);
}

TEST(RendererFailures, FailedStagingBufferFallsBackAndUploadsEverything) {
  TestWindow window;
  Renderer r;
  r.SetLowMemoryUploads(true);
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  auto rects = grid(10);
  ASSERT_TRUE(r.apply(FrameOf(rects, {0, 10, true, false})));
  EXPECT_TRUE(r.lowMemoryUploads());

  // Growth needs a larger staging buffer, whose creation fails: the frame is
  // applied again in the default mode, with every instance uploaded.
  r.SetFaultHook(Failing{"create scene upload buffer"});
  rects = grid(30);
  ASSERT_TRUE(r.apply(FrameOf(rects, {10, 20, false, false})));
  EXPECT_FALSE(r.lowMemoryUploads());
  EXPECT_EQ(r.capacity(), 30);
  drawAndCompare(r);

  // The mode stays off.
  rects[3].Color = {1, 1, 1, 1};
  ASSERT_TRUE(r.apply(FrameOf(rects, {3, 1, false, false})));
  EXPECT_FALSE(r.lowMemoryUploads());
  drawAndCompare(r);
}

TEST(RendererFailures, WriteLabelRefusesShortPixels) {
  for (bool low_memory : {false, true}) {
    SCOPED_TRACE(low_memory ? "low-memory mode" : "default mode");
    TestWindow window;
    Renderer r;
    r.SetLowMemoryUploads(low_memory);
    ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
    const D3D11_TEXTURE2D_DESC d = labelTextureDesc(4, 4, r.mutableResourceUsage());
    ComPtr<ID3D11Texture2D> texture;
    ASSERT_TRUE(SUCCEEDED(r.device()->CreateTexture2D(&d, nullptr, texture.Put())));

    std::vector<uint8_t> pixels(63, 0x80);
    auto s = r.writeLabel(texture.Get(), pixels, 4, 4);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), "windows: label pixels hold 63 bytes, 4 x 4 needs 64");
    EXPECT_FALSE(r.writeLabel(texture.Get(), pixels, 0, 4));
    pixels.resize(64, 0x80);
    EXPECT_TRUE(r.writeLabel(texture.Get(), pixels, 4, 4));
    EXPECT_EQ(r.lowMemoryUploads(), low_memory);
  }
}

// ---- Labels ----

platform::TextLabel plainLabel(std::string value, float x, float y, float width = 100) {
  platform::TextLabel t;
  t.Value = std::move(value);
  t.X = x;
  t.Y = y;
  t.Width = width;
  t.Height = 22;
  t.FontSize = 16;
  t.Color = {1, 1, 1, 1};
  return t;
}

// A bitmap label of w x h pixels, a gradient of premultiplied colours.
platform::TextLabel bitmapLabel(float x, float y, int w, int h, float drawn_w, float drawn_h) {
  auto px = std::make_shared<std::vector<uint8_t>>(size_t(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    uint8_t* p = &(*px)[size_t(i) * 4];
    p[0] = uint8_t(i % w * 255 / w);
    p[1] = uint8_t(i / w * 255 / h);
    p[2] = 200;
    p[3] = 255;
  }
  platform::TextLabel t;
  t.X = x;
  t.Y = y;
  t.Width = drawn_w;
  t.Height = drawn_h;
  t.Bitmap = {px, 0, px->size()};
  t.BitmapWidth = w;
  t.BitmapHeight = h;
  t.BitmapStride = int64_t(w) * 4;
  t.BitmapID = 1;
  return t;
}

Frame labelFrame(std::vector<platform::TextLabel> labels,
                 std::span<const render::Rectangle> rectangles = {},
                 render::Update update = {0, 0, false, false}) {
  Frame f = FrameOf(rectangles, update);
  f.TextLabels = std::make_shared<std::vector<platform::TextLabel>>(std::move(labels));
  return f;
}

// Pixels of `box` (device pixels) in BGRA rows `width` wide that differ from
// the clear colour by more than 40 levels in some channel.
int inkIn(const std::vector<uint8_t>& px, int width, int left, int top, int right, int bottom) {
  const uint8_t clear[3] = {uint8_t(kTargetClear.Blue * 255 + 0.5),
                            uint8_t(kTargetClear.Green * 255 + 0.5),
                            uint8_t(kTargetClear.Red * 255 + 0.5)};
  int n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const uint8_t* p = &px[(size_t(y) * width + x) * 4];
      bool ink = false;
      for (int c = 0; c < 3; ++c) ink |= std::abs(int(p[c]) - int(clear[c])) > 40;
      n += ink;
    }
  }
  return n;
}

// The client area as the window shows it, BGRA rows (alpha not compared).
// Where the X relay serves the run this is the X display's own copy of the
// window: Wine's Vulkan renderer presents straight to the X window, past
// GDI, whose copy of the window then stays black. Without the relay, through
// the window's DC.
std::vector<uint8_t> windowPixels(HWND window, int width, int height) {
  if (!xrelay::folder().empty()) {
    static int shots = 0;
    const std::string title =
        "renderer test " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++shots);
    SetWindowTextA(window, title.c_str());
    // The screenshot waits on the window, whose messages this thread pumps
    // meanwhile (the relay's answer is bounded).
    std::future<std::optional<std::vector<uint8_t>>> pending =
        std::async(std::launch::async, [&] { return xrelay::clientPixels(window, title); });
    while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    std::optional<std::vector<uint8_t>> shot = pending.get();
    if (shot && shot->size() == size_t(width) * height * 4) return *shot;
    ADD_FAILURE() << "no screenshot of the window: " << xrelay::last_error() << " "
                  << xrelay::lastFailure();
    return std::vector<uint8_t>(size_t(width) * height * 4);
  }
  HDC screen = GetDC(window);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, section);
  BitBlt(dc, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  std::vector<uint8_t> out(static_cast<uint8_t*>(bits),
                           static_cast<uint8_t*>(bits) + size_t(width) * height * 4);
  SelectObject(dc, old);
  DeleteObject(section);
  DeleteDC(dc);
  ReleaseDC(window, screen);
  return out;
}

// The client area matches `want` within two levels per colour channel. The X
// window may take a present before it is mapped (no window manager), and that
// frame never reaches the screen: after each read that differs the same frame
// is presented again, until the screen shows it or 60 s have passed (Wine's
// Vulkan renderer on a software driver can take over ten seconds to show a
// new window's first frame; the default renderer shows it at once).
void expectOnScreen(Renderer& r, HWND window, const std::vector<uint8_t>& want) {
  auto mismatches = [&](const std::vector<uint8_t>& got) {
    int bad = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (i % 4 == 3) continue;  // GDI leaves alpha alone
      bad += std::abs(int(got[i]) - int(want[i])) > 2;
    }
    return bad;
  };
  std::vector<uint8_t> got;
  for (const DWORD deadline = GetTickCount() + 60000;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    got = windowPixels(window, kTargetWidth, kTargetHeight);
    if (mismatches(got) == 0 || GetTickCount() > deadline) break;
    auto again = r.presentWithSync(kTargetWidth, kTargetHeight, 1, 1);
    ASSERT_TRUE(again) << again.error().Message();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  int bad = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (i % 4 == 3) continue;
    if (std::abs(int(got[i]) - int(want[i])) > 2 && bad++ < 5) {
      ADD_FAILURE() << "pixel (" << i / 4 % kTargetWidth << ", " << i / 4 / kTargetWidth
                    << ") channel " << i % 4 << ": got " << int(got[i]) << ", want "
                    << int(want[i]);
    }
  }
  EXPECT_EQ(bad, 0);
}

// The same against the reference fed the pixels the renderer uploaded;
// presenting again uploads nothing.
void expectOnScreen(Renderer& r, HWND window, const LabelRecorder& recorder) {
  const int uploads = recorder.uploads;
  ASSERT_NO_FATAL_FAILURE(expectOnScreen(
      r, window, reference(r, kTargetWidth, kTargetHeight, kTargetClear, 1, &recorder)));
  EXPECT_EQ(recorder.uploads, uploads);
}

// A frame as the user sees it: rectangles on three layers and 20 labels
// (Latin and Chinese text, grey and white, a bitmap reduced and one kept,
// a clipped label, labels between rectangle layers) presented and read back
// from the window, against the reference fed the pixels the renderer
// uploaded. Every label shows ink.
TEST(RendererLabels, FrameOnScreenMatchesTheReference) {
  TestWindow window;
  Renderer r;
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  LabelRecorder recorder;
  recorder.Attach(r);

  std::vector<render::Rectangle> rects;
  for (int i = 0; i < 12; ++i) {
    render::Rectangle b = box(float(i % 4) * 80, float(i / 4) * 66, 76, 60,
                              {0.2f + 0.05f * float(i), 0.3f, 0.5f, 1}, 6);
    b.Layer = uint16_t(i / 4);  // layers 0, 1, 2
    rects.push_back(b);
  }
  std::vector<platform::TextLabel> labels;
  const char* texts[] = {"Settings", "剪贴板历史", "Copy 剪贴", "History", "Paste"};
  for (int i = 0; i < 16; ++i) {
    platform::TextLabel t = plainLabel(texts[i % 5], float(i % 4) * 80 + 4, float(i / 4) * 50 + 4, 72);
    if (i % 3 == 1) t.Color = {0.7, 0.7, 0.7, 1};
    t.Layer = uint16_t(i % 3);
    t.ShapesBefore = uint32_t(i % 3 * 4 + 2);  // in the middle of its layer's rectangles
    labels.push_back(t);
  }
  platform::TextLabel clipped = plainLabel("Clipped label text", 10, 170, 200);
  clipped.OriginX = -40;
  clipped.Clipped = true;
  clipped.Clip = {10, 165, 90, 30};
  clipped.Layer = 2;
  clipped.ShapesBefore = 12;
  labels.push_back(clipped);
  labels.push_back(bitmapLabel(250, 150, 40, 40, 20, 20));  // reduced to 20 x 20
  labels.push_back(bitmapLabel(200, 150, 16, 16, 32, 32));  // kept at 16 x 16, enlarged
  platform::TextLabel between = plainLabel("Between", 120, 170, 80);
  between.Layer = 1;
  between.ShapesBefore = 6;
  labels.push_back(between);
  ASSERT_EQ(labels.size(), 20u);

  ASSERT_TRUE(r.apply(labelFrame(labels, rects, {0, int(rects.size()), true, false})));
  auto p = r.presentWithSync(kTargetWidth, kTargetHeight, 1, 1);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(recorder.uploads, 20);
  ASSERT_NO_FATAL_FAILURE(expectOnScreen(r, window.get(), recorder));
  // Every label has ink in its texture, and the reference shows it.
  for (size_t slot = 0; slot < recorder.slots.size(); ++slot) {
    const auto& u = recorder.slots[slot];
    int inked = 0;
    for (size_t i = 3; i < u.pixels.size(); i += 4) inked += u.pixels[i] > 128;
    EXPECT_GT(inked, 3) << "label slot " << slot;
  }
  // The clipped label starts its texture at the clip's left edge.
  EXPECT_EQ(r.labelTextures()[16].skip, 40);
}

// A terminal page: 10 monospace rows of coloured runs (bright and dark,
// some GDI, some Direct2D), drawn in the LCD form with colour spans,
// presented and read back from the window against the reference.
TEST(RendererLabels, TerminalPageOnScreenMatchesTheReference) {
  TestWindow window;
  Renderer r;
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  LabelRecorder recorder;
  recorder.Attach(r);
  const gfx::Color colours[] = {{1, 1, 1, 1}, {0.9f, 0.3f, 0.2f, 1}, {0.2f, 0.8f, 0.3f, 1},
                                {0.1f, 0.1f, 0.4f, 1}, {1, 0.9f, 0.2f, 1}};
  const char* words[] = {"ls -la", "src/", "main.cpp", "\xe5\x89\xaa\xe8\xb4\xb4", "42"};
  std::vector<platform::TextLabel> labels;
  for (int row = 0; row < 10; ++row) {
    platform::TextLabel t = plainLabel("", 4, float(row) * 19 + 4, 312);
    t.Height = 18;
    t.FontSize = 14;
    t.Mono = true;
    t.CellWidth = 8;
    int column = 0;
    for (int k = 0; k < 4; ++k) {
      const std::string word = words[(row + k) % 5];
      const bool wide = (unsigned char)word[0] > 126;
      gfx::TextRun run;
      run.Column = column;
      run.Bytes = int(word.size());
      run.Cells = wide ? 4 : int(word.size());
      run.Color = colours[(row * 3 + k) % 5];
      run.Weight = k == 2 ? 0.4f : 0;
      t.Value += word;
      t.Runs.push_back(run);
      column += run.Cells + 1;
    }
    labels.push_back(t);
  }
  ASSERT_TRUE(r.apply(labelFrame(labels)));
  auto p = r.presentWithSync(kTargetWidth, kTargetHeight, 1, 1);
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_EQ(recorder.uploads, 10);
  for (size_t slot = 0; slot < recorder.slots.size(); ++slot) {
    const auto& u = recorder.slots[slot];
    EXPECT_TRUE(u.lcd) << "label slot " << slot;
    int inked = 0;
    for (size_t i = 3; i < u.pixels.size(); i += 4) inked += u.pixels[i] > 128;
    EXPECT_GT(inked, 20) << "label slot " << slot;
    EXPECT_GE(r.labelTextures()[slot].spans.size(), 3u) << "label slot " << slot;
  }
  ASSERT_NO_FATAL_FAILURE(expectOnScreen(r, window.get(), recorder));
}

// Texture work follows content: the same frame again rasterises and makes
// nothing, a move rasterises nothing, a same-size change rewrites in place.
TEST(RendererLabels, ReuseFollowsContent) {
  TestWindow window;
  Renderer r;
  r.SetNoLabelPicturesForTest(true);  // private textures, rewritten in place
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  LabelRecorder recorder;
  recorder.Attach(r);
  std::vector<platform::TextLabel> labels = {plainLabel("Settings", 10, 10),
                                             plainLabel("剪贴板历史", 10, 50),
                                             bitmapLabel(150, 20, 30, 30, 30, 30)};
  struct Step {
    const char* name;
    std::function<void(std::vector<platform::TextLabel>&)> change;
    uint64_t rasterized, made, written;
  };
  const Step steps[] = {
      {"first frame", [](auto&) {}, 3, 3, 0},
      {"the same labels again", [](auto&) {}, 0, 0, 0},
      {"moved", [](auto& l) { for (auto& t : l) t.X += 7; }, 0, 0, 0},
      {"one text changed, same size", [](auto& l) { l[0].Value = "Settingz"; }, 1, 0, 1},
      {"one label taller", [](auto& l) { l[1].Height = 30; }, 1, 1, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(labels);
    const uint64_t rasterized = r.labelRasterizations(), made = r.labelTexturesMade(),
                   written = r.labelWrites();
    ASSERT_TRUE(r.apply(labelFrame(labels)));
    ASSERT_NO_FATAL_FAILURE(drawAndCompare(r, &recorder));
    EXPECT_EQ(r.labelRasterizations() - rasterized, step.rasterized);
    EXPECT_EQ(r.labelTexturesMade() - made, step.made);
    EXPECT_EQ(r.labelWrites() - written, step.written);
  }
}

TEST(RendererLabels, LowMemoryFailureRemakesTexturesWithDefaultUsage) {
  TestWindow window;
  Renderer r;
  r.SetLowMemoryUploads(true);
  r.SetNoLabelPicturesForTest(true);  // pictures are immutable in every mode
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  auto usage = [&](int slot) {
    D3D11_TEXTURE2D_DESC d{};
    r.labelTextures()[size_t(slot)].texture->GetDesc(&d);
    return d.Usage;
  };
  ASSERT_TRUE(r.apply(labelFrame({plainLabel("Settings", 10, 10)})));
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  EXPECT_EQ(usage(0), D3D11_USAGE_DYNAMIC);

  int failures = 1;
  r.SetFaultHook([&](std::string_view step) {
    return step == "create label texture" && failures-- > 0 ? E_OUTOFMEMORY : S_OK;
  });
  const uint64_t made = r.labelTexturesMade();
  ASSERT_TRUE(r.apply(labelFrame({plainLabel("Settings", 10, 10), plainLabel("Paste", 10, 50)})));
  auto s = r.draw(kTargetWidth, kTargetHeight, 1);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_FALSE(r.lowMemoryUploads());
  EXPECT_EQ(r.labelTexturesMade() - made, 2u) << "the dynamic texture is made again";
  EXPECT_EQ(usage(0), D3D11_USAGE_DEFAULT);
  EXPECT_EQ(usage(1), D3D11_USAGE_DEFAULT);
}

TEST(RendererLabels, RasterizeErrorsNameTheSlot) {
  TestWindow window;
  Renderer r;
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  platform::TextLabel nan = plainLabel("Settings", 10, 10);
  nan.FontSize = std::numeric_limits<float>::quiet_NaN();
  platform::TextLabel shortBitmap = bitmapLabel(10, 40, 8, 8, 8, 8);
  shortBitmap.Bitmap.Length -= 1;
  struct Case {
    const char* name;
    std::vector<platform::TextLabel> labels;
    const char* message;
  };
  const Case cases[] = {
      {"font size", {nan}, "rasterize label 0: windows: invalid label font size"},
      {"bitmap", {plainLabel("ok", 10, 10), shortBitmap},
       "rasterize label 1: windows: short bitmap payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(r.apply(labelFrame(c.labels)));
    auto s = r.draw(kTargetWidth, kTargetHeight, 1);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.message);
  }
}

// A wide label whose visible part lies beyond the target keeps its label
// while it has nothing to show, so that widening the window before the next
// label list shows it.
TEST(RendererLabels, WideLabelBeyondTheTargetShowsWhenWidened) {
  TestWindow window;
  Renderer r;
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  platform::TextLabel wide = plainLabel("Settings", 1000, 10, 20000);
  wide.Height = 40;
  ASSERT_TRUE(r.apply(labelFrame({wide})));
  ASSERT_TRUE(r.presentWithSync(800, 60, 1, 1));
  EXPECT_FALSE(r.labelTextures()[0].view) << "nothing to show at 800";
  EXPECT_EQ(r.labelTextures()[0].label.Value, "Settings");
  ASSERT_TRUE(r.presentWithSync(1600, 60, 1, 1));
  // The buffer read is the one being drawn: draw it again before reading.
  ASSERT_TRUE(r.draw(1600, 60, 1));
  const std::vector<uint8_t> px = readBackBuffer(r, 1600, 60);
  EXPECT_GT(inkIn(px, 1600, 1000, 0, 1100, 60), 20);
  EXPECT_EQ(inkIn(px, 1600, 0, 0, 1000, 60), 0);
}

// One rasterizer serves every window renderer and goes with the last; its
// scratch is given back only after two idle seconds.
TEST(RendererLabels, SharedRasterizerAndItsTrim) {
  ASSERT_FALSE(sharedRasterizer().rasterizer) << "no renderer holds one yet";
  support::ManualClock clock(10000);
  TestWindow w1, w2;
  auto a = std::make_unique<Renderer>();
  auto b = std::make_unique<Renderer>();
  a->SetClock(&clock);
  b->SetClock(&clock);
  ASSERT_NO_FATAL_FAILURE(open(*a, w1.get()));
  ASSERT_NO_FATAL_FAILURE(open(*b, w2.get()));
  for (Renderer* r : {a.get(), b.get()}) {
    ASSERT_TRUE(r->apply(labelFrame({plainLabel("Settings", 10, 10)})));
    ASSERT_TRUE(r->draw(kTargetWidth, kTargetHeight, 1));
  }
  directRasterizer* shared = sharedRasterizer().rasterizer.get();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(sharedRasterizer().users, 2);
  ASSERT_GT(shared->outputCapacity(), 0u);

  a->trimRasterizer(10000 + 1900);
  EXPECT_GT(shared->outputCapacity(), 0u) << "1.9 s after the hand-out";
  a->trimRasterizer(10000 + 2000);
  EXPECT_EQ(shared->outputCapacity(), 0u) << "2 s after the hand-out";
  EXPECT_EQ(shared->opaqueTarget()->width, 0);

  a.reset();
  EXPECT_EQ(sharedRasterizer().rasterizer.get(), shared);
  EXPECT_EQ(sharedRasterizer().users, 1);
  b.reset();
  EXPECT_FALSE(sharedRasterizer().rasterizer) << "closed with the last user";
  EXPECT_EQ(sharedRasterizer().users, 0);

  Renderer c;
  ASSERT_NO_FATAL_FAILURE(open(c, w1.get()));
  ASSERT_TRUE(c.apply(labelFrame({plainLabel("Settings", 10, 10)})));
  ASSERT_TRUE(c.draw(kTargetWidth, kTargetHeight, 1));
  EXPECT_TRUE(sharedRasterizer().rasterizer) << "a later window makes a new one";
}

// ---- Label pictures and batches ----

// Direct2D passes drawn so far by the shared rasterizer's targets.
int directPasses() {
  const directRasterizer* r = sharedRasterizer().rasterizer.get();
  if (!r) return 0;
  int n = 0;
  for (const directTarget* t : {r->opaqueTarget(), r->translucentTarget(), r->batchOpaque.get(),
                                r->batchTranslucent.get()}) {
    if (t) n += t->draws;
  }
  return n;
}

// Batched pixels are those of the same label rasterised alone, in both
// forms; plain labels take one pass per form instead of one per label.
TEST(RendererPictures, BatchesMatchLabelsDrawnAlone) {
  TestWindow window;
  std::vector<platform::TextLabel> labels = {
      plainLabel("Settings", 10, 10), plainLabel("剪贴板历史", 10, 40),
      plainLabel("Copy \U0001F600 emoji", 10, 70),  // translucent: a colour glyph
      plainLabel("Dark text", 10, 100), plainLabel("Mixed colour", 10, 130)};
  labels[3].Color = {0.1, 0.2, 0.3, 1};  // black on white
  labels[4].Color = {0.8, 0.2, 0.9, 1};  // not batched
  auto uploads = [&](bool batch) {
    Renderer r;
    r.SetNoLabelBatchForTest(!batch);
    EXPECT_NO_FATAL_FAILURE(open(r, window.get()));
    LabelRecorder recorder;
    recorder.Attach(r);
    EXPECT_TRUE(r.apply(labelFrame(labels)));
    const int before = directPasses();
    auto s = r.draw(kTargetWidth, kTargetHeight, 1);
    EXPECT_TRUE(s) << s.error().Message();
    // Batched: one opaque and one translucent pass, and the mixed label alone
    // in two (its bright and its dark channels).
    if (batch) {
      EXPECT_EQ(directPasses() - before, 4);
    }
    for (size_t i = 0; i < labels.size(); ++i) {
      EXPECT_TRUE(r.labelTextures()[i].picture) << "label " << i;
    }
    return recorder.slots;
  };
  const auto batched = uploads(true), alone = uploads(false);
  ASSERT_EQ(batched.size(), labels.size());
  ASSERT_EQ(alone.size(), labels.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(labels[i].Value);
    ASSERT_EQ(batched[i].pixels.size(), alone[i].pixels.size());
    EXPECT_EQ(batched[i].lcd, alone[i].lcd);
    int ink = 0, off = 0;
    for (size_t b = 0; b < alone[i].pixels.size(); ++b) {
      ink += alone[i].pixels[b] > 128;
      off += std::abs(int(batched[i].pixels[b]) - int(alone[i].pixels[b])) > 1;
    }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(off, 0);
  }
  EXPECT_FALSE(batched[2].lcd) << "the emoji label is translucent";
  EXPECT_TRUE(batched[0].lcd);

  std::vector<platform::TextLabel> forty;
  for (int i = 0; i < 40; ++i) {
    forty.push_back(plainLabel("Label " + std::to_string(i), float(i % 4) * 80, float(i / 4) * 20));
  }
  for (bool batch : {true, false}) {
    SCOPED_TRACE(batch ? "batched" : "one by one");
    Renderer r;
    r.SetNoLabelBatchForTest(!batch);
    ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
    ASSERT_TRUE(r.apply(labelFrame(forty)));
    const int before = directPasses();
    ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
    EXPECT_EQ(directPasses() - before, batch ? 1 : 40);
    EXPECT_EQ(r.labelRasterizations(), 40u);
  }
}

// Equal labels share one picture; a picture dropped by every label stays
// idle and comes back without rasterising.
TEST(RendererPictures, SharingAndReuse) {
  TestWindow window;
  Renderer r;
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  const platform::TextLabel a = plainLabel("Paste", 10, 10), b = plainLabel("Paste", 150, 60);
  ASSERT_TRUE(r.apply(labelFrame({a, b})));
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  const platform::labelPicture* p = r.labelTextures()[0].picture;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(r.labelTextures()[1].picture, p);
  EXPECT_EQ(p->refs, 2);
  EXPECT_EQ(r.labelTexturesMade(), 1u);
  EXPECT_LT(p->width * p->height, 100 * 22 / 2) << "only the ink box is kept";
  ASSERT_NO_FATAL_FAILURE(drawAndCompare(r));

  ASSERT_TRUE(r.apply(labelFrame({a})));
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  EXPECT_EQ(r.labelTextures()[0].picture, p);
  EXPECT_EQ(p->refs, 1) << "dropping one keeps it";

  ID3D11ShaderResourceView* view = r.labelTextures()[0].view.Get();
  ASSERT_TRUE(r.apply(labelFrame({})));
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  EXPECT_EQ(r.labelPictures().oldest(), p) << "hidden: idle";
  EXPECT_EQ(r.labelPictures().idleBytes(), p->bytes);
  const uint64_t rasterized = r.labelRasterizations();
  ASSERT_TRUE(r.apply(labelFrame({b})));
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  // The label's slot in this frame (labels of one layer draw in frame order).
  auto shown = [&]() -> const labelTexture& { return r.labelTextures()[size_t(r.labelOrder()[0])]; };
  EXPECT_EQ(r.labelRasterizations(), rasterized) << "shown again: nothing rasterised";
  EXPECT_EQ(shown().picture, p);
  EXPECT_EQ(shown().view.Get(), view);
  EXPECT_EQ(r.labelPictures().idleBytes(), 0);

  ASSERT_TRUE(r.apply(labelFrame({plainLabel("    ", 10, 10)})));
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  const platform::labelPicture* spaces = shown().picture;
  ASSERT_NE(spaces, nullptr);
  EXPECT_EQ((std::array{spaces->x, spaces->y, spaces->width, spaces->height}),
            (std::array{0, 0, 1, 1}));

  r.close();
  EXPECT_EQ(r.labelPictures().size(), 0u) << "closing empties the cache";
}

// A picture holding all of its line's ink stays valid while its label grows
// wider; one cut short by its window does not.
TEST(RendererPictures, CompleteInk) {
  TestWindow window;
  Renderer r;
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  platform::TextLabel label = plainLabel("Paste", 10, 10, 100);
  platform::TextLabel cut = plainLabel("A label cut short", 10, 50, 40);
  ASSERT_TRUE(r.apply(labelFrame({label, cut})));
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  const platform::labelPicture* p = r.labelTextures()[0].picture;
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->complete);
  ASSERT_NE(r.labelTextures()[1].picture, nullptr);
  EXPECT_FALSE(r.labelTextures()[1].picture->complete);

  label.Width = 200;
  const uint64_t rasterized = r.labelRasterizations();
  ASSERT_TRUE(r.apply(labelFrame({label, cut})));
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  EXPECT_EQ(r.labelRasterizations(), rasterized);
  EXPECT_EQ(r.labelTextures()[0].picture, p);
  cut.Width = 60;
  ASSERT_TRUE(r.apply(labelFrame({label, cut})));
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  EXPECT_EQ(r.labelRasterizations(), rasterized + 1) << "the cut label shows more ink";
}

TEST(RendererPictures, TextInvalidation) {
  TestWindow window;
  Renderer r;
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  const std::vector<platform::TextLabel> labels = {plainLabel("Settings", 10, 10),
                                                   plainLabel("History", 10, 40)};
  ASSERT_TRUE(r.apply(labelFrame(labels)));
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  ASSERT_NE(r.madeRasterizer(), nullptr);
  const uint32_t generation = r.textGeneration();
  const uint64_t rasterized = r.labelRasterizations();
  r.invalidateText();
  EXPECT_EQ(r.textGeneration(), generation + 1);
  EXPECT_EQ(r.madeRasterizer(), nullptr) << "the rasterizer is made anew";
  EXPECT_TRUE(r.labelTextures()[0].stale);
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  EXPECT_EQ(r.labelRasterizations() - rasterized, 2u) << "every label rasterised again";
  EXPECT_NE(r.madeRasterizer(), nullptr);
  for (const labelTexture& t : r.labelTextures()) {
    ASSERT_NE(t.picture, nullptr);
    EXPECT_EQ(t.picture->key.fields.renderingGeneration, generation + 1);
  }
  // The older pictures were released, not reused: idle until evicted.
  int idle = 0;
  for (const platform::labelPicture* p = r.labelPictures().oldest(); p; p = p->next, ++idle) {
    EXPECT_EQ(p->key.fields.renderingGeneration, generation);
  }
  EXPECT_EQ(idle, 2);
  ASSERT_NO_FATAL_FAILURE(drawAndCompare(r));
}

// A failed picture texture or view reaches the draw and caches nothing; a
// failed batch uploads nothing and the next draw shows its labels.
TEST(RendererPictures, Failures) {
  TestWindow window;
  for (const char* step : {"create label picture texture", "create label picture view"}) {
    SCOPED_TRACE(step);
    Renderer r;
    ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
    r.SetFaultHook([&](std::string_view s) { return s == step ? E_OUTOFMEMORY : S_OK; });
    ASSERT_TRUE(r.apply(labelFrame({plainLabel("Settings", 10, 10)})));
    auto s = r.draw(kTargetWidth, kTargetHeight, 1);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().Message().find("create label picture"), std::string::npos)
        << s.error().Message();
    EXPECT_EQ(r.labelPictures().size(), 0u);
    EXPECT_FALSE(r.labelTextures()[0].view);
  }
  Renderer r;
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  LabelRecorder recorder;
  recorder.Attach(r);
  bool fail = true;
  r.SetFaultHook([&](std::string_view s) {
    return s == "end label batch" && fail ? D2DERR_RECREATE_TARGET : S_OK;
  });
  ASSERT_TRUE(r.apply(labelFrame({plainLabel("Settings", 10, 10), plainLabel("Paste", 10, 40)})));
  ASSERT_FALSE(r.draw(kTargetWidth, kTargetHeight, 1));
  EXPECT_EQ(recorder.uploads, 0) << "nothing of the batch is uploaded";
  EXPECT_EQ(r.labelPictures().size(), 0u);
  EXPECT_FALSE(r.labelTextures()[0].view);
  fail = false;
  ASSERT_TRUE(r.draw(kTargetWidth, kTargetHeight, 1));
  EXPECT_EQ(recorder.uploads, 2);
  ASSERT_NO_FATAL_FAILURE(drawAndCompare(r, &recorder));
}

// 300 labels of 60 texts, read back from the window.
TEST(RendererPictures, ManySharedLabelsOnScreen) {
  TestWindow window;
  Renderer r;
  ASSERT_NO_FATAL_FAILURE(open(r, window.get()));
  const char* words[] = {"Copy", "Paste", "剪贴", "History", "Pin", "Edit"};
  std::vector<platform::TextLabel> labels;
  for (int i = 0; i < 300; ++i) {
    platform::TextLabel t = plainLabel(std::string(words[i % 6]) + std::to_string(i % 60 / 6),
                                       float(i % 10) * 32, float(i / 10) * 6.5f, 40);
    t.Height = 14;
    t.FontSize = 10;
    if (i % 6 >= 3) t.Color = {0.9, 0.8, 0.3, 1};  // mixed channels: drawn alone
    labels.push_back(t);
  }
  ASSERT_TRUE(r.apply(labelFrame(labels)));
  auto p = r.presentWithSync(kTargetWidth, kTargetHeight, 1, 1);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(r.labelPictures().size(), 60u);
  EXPECT_EQ(r.labelTexturesMade(), 60u);
  const std::vector<uint8_t> want = reference(r, kTargetWidth, kTargetHeight, kTargetClear, 1);
  ASSERT_NO_FATAL_FAILURE(expectOnScreen(r, window.get(), want));
}

}  // namespace
}  // namespace nodra::windows
