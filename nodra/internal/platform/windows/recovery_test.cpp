// Device-loss recovery and the idle trim of a real window: losses are made
// through the renderer's fault hook and its test override of deviceLost, the
// rebuild itself runs for real.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "nodra/internal/diag/diag.h"
#include "nodra/internal/platform/renderer_testutil.h"
#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/renderer.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "support/clock.h"

namespace nodra::windows {
namespace {

render::Rectangle square(int i) {
  render::Rectangle r;
  r.Kind = scene::Kind::RoundedRectangle;
  r.Bounds = {float(i % 8) * 20 + 2, float(i / 8) * 20 + 2, 16, 16};
  r.Color = {float(i % 5) / 4, float(i % 7) / 6, float(i % 3) / 2, 1};
  return r;
}

std::vector<render::Rectangle> squares(int n) {
  std::vector<render::Rectangle> out;
  for (int i = 0; i < n; ++i) out.push_back(square(i));
  return out;
}

// Draws the renderer's state and counts the channels more than two levels
// from its CPU reference.
int differsFromReference(Renderer& r, int width, int height) {
  if (!r.draw(width, height, 1)) return -1;
  ComPtr<ID3D11Texture2D> back;
  if (FAILED(r.swapChain()->GetBuffer(0, __uuidof(ID3D11Texture2D), back.PutVoid()))) return -1;
  D3D11_TEXTURE2D_DESC d{};
  back->GetDesc(&d);
  const std::vector<uint8_t> all = texturePixels(r.device(), r.context(), back.Get());
  const std::vector<uint8_t> want = reference(r, width, height, kTargetClear);
  if (all.empty()) return -1;
  int bad = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 4; ++x) {
      if (std::abs(int(all[size_t(y) * d.Width * 4 + x]) - int(want[size_t(y) * width * 4 + x])) > 2) ++bad;
    }
  }
  return bad;
}

struct events {
  std::vector<diag::Event> list;
  const diag::Event* last(const std::string& code) const {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->Code == code) return &*it;
    }
    return nullptr;
  }
  std::string attr(const std::string& code, const std::string& key) const {
    const diag::Event* e = last(code);
    if (!e) return "<no event>";
    for (const diag::Attr& a : e->Attrs) {
      if (a.Key == key) return a.Value.String();
    }
    return "<no attribute>";
  }
};

// The driver types of the device creations, through the system's creation.
std::vector<D3D_DRIVER_TYPE> g_created;
HRESULT WINAPI recordDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                            const D3D_FEATURE_LEVEL* levels, UINT n, UINT sdk, ID3D11Device** device,
                            D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
  g_created.push_back(type);
  return D3D11CreateDevice(adapter, type, software, flags, levels, n, sdk, device, level, context);
}

HRESULT WINAPI refuseDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                            UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**) {
  return E_OUTOFMEMORY;
}

// One window for every case: its device is lost in apply, lost in present
// three more times (the third loss within 30 seconds moves to WARP, the
// fourth gives up), a present fails for another reason, the trim timer runs,
// the window is hidden, and finally a device cannot be made again.
TEST(DeviceRecoveryWindowTest, RecoversTrimsAndGivesUp) {
  // The window-test program keeps one device across its windows; this test
  // counts the devices its window makes, so it starts without a kept one.
  HoldSharedDevicesForTest(false);
  struct rehold {
    ~rehold() { HoldSharedDevicesForTest(true); }
  } rehold_after;
  events seen;
  diag::Installation handler = diag::InstallHandler([&](const diag::Event& e) {
    if (e.Subsystem == "render") seen.list.push_back(e);
  });
  support::ManualClock clock(1'000'000);
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c;
    c.Title = "recovery";
    c.Width = 160;
    c.Height = 100;
    c.ClearColor = kTargetClear;
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    auto state = static_cast<nativeWindow&>(*w).state();
    app.Post([&, state, w] {
      // The cases stop at their first fatal failure; the window closes after
      // them in every case.
      auto cases = [&] {
      windowState& st = *state;
      Renderer& r = st.renderer;
      HWND h = st.window.load();
      RECT client{};
      GetClientRect(h, &client);
      const int width = client.right, height = client.bottom;
      st.clock = &clock;
      r.SetClock(&clock);
      int presented = 0;
      st.config.FramePresented = [&] { ++presented; };
      // Fails the named step once as a lost device.
      std::map<std::string, HRESULT, std::less<>> failOnce;
      r.SetFaultHook([&](std::string_view step) -> HRESULT {
        auto it = failOnce.find(step);
        if (it == failOnce.end()) return S_OK;
        HRESULT hr = it->second;
        failOnce.erase(it);
        if (hr == DXGI_ERROR_DEVICE_REMOVED) r.SetDeviceLostForTest(true);
        return hr;
      });

      // A loss while growing the instance buffer: the frame is applied again
      // on the new device and draws as the CPU copy says.
      const std::vector<render::Rectangle> first = squares(8), second = squares(40);
      ASSERT_TRUE(st.applyFrame(platform::FrameOf(first, {0, 8, true, false})));
      EXPECT_EQ(differsFromReference(r, width, height), 0);
      SetCreateDeviceForTest(&recordDevice);
      st.backdrop.applied = st.backdrop.policyKnown = true;
      failOnce["create instance buffer"] = DXGI_ERROR_DEVICE_REMOVED;
      support::Status applied = st.applyFrame(platform::FrameOf(second, {0, 40, true, false}));
      ASSERT_TRUE(applied) << applied.error().Message();
      EXPECT_EQ(g_created, std::vector<D3D_DRIVER_TYPE>{D3D_DRIVER_TYPE_HARDWARE}) << "a new device";
      EXPECT_FALSE(r.deviceLost());
      EXPECT_EQ(r.rectangles().instances.size(), 40u);
      ASSERT_TRUE(st.presentWithSync(width, height, 0));
      EXPECT_EQ(differsFromReference(r, width, height), 0);
      EXPECT_EQ(seen.attr("device-recovered", "software"), "false");
      // Decided anew (this window has no backdrop, so they stay cleared).
      EXPECT_FALSE(st.backdrop.applied);
      EXPECT_FALSE(st.backdrop.policyKnown);

      // Losses in present at +10 s and +20 s: the second loss rebuilds as
      // before, the third within 30 seconds on WARP; each present is
      // repeated and counts.
      const struct {
        int64_t at;
        bool software;
      } losses[] = {{10'000, false}, {20'000, true}};
      for (const auto& loss : losses) {
        clock.Set(1'000'000 + loss.at);
        failOnce["present"] = DXGI_ERROR_DEVICE_REMOVED;
        const int was = presented;
        support::Status p = st.presentWithSync(width, height, 0);
        ASSERT_TRUE(p) << p.error().Message();
        EXPECT_EQ(presented, was + 1);
        EXPECT_EQ(r.software(), loss.software) << "loss at " << loss.at;
        EXPECT_EQ(seen.attr("device-recovered", "software"), loss.software ? "true" : "false");
      }
      EXPECT_EQ(st.devices.count, 3);
      EXPECT_EQ(g_created, (std::vector<D3D_DRIVER_TYPE>{D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_HARDWARE,
                                                         D3D_DRIVER_TYPE_WARP}));

      // The fourth at +25 s gives up.
      clock.Set(1'025'000);
      failOnce["present"] = DXGI_ERROR_DEVICE_REMOVED;
      const int was = presented;
      support::Status gave_up = st.presentWithSync(width, height, 0);
      ASSERT_FALSE(gave_up);
      EXPECT_TRUE(gave_up.error().Message().starts_with(
          "windows: the graphics device was lost again and again: "))
          << gave_up.error().Message();
      EXPECT_EQ(seen.attr("device-lost", "error").empty(), false);
      EXPECT_EQ(presented, was);
      r.SetDeviceLostForTest(false);  // the loss was made up: the device works

      // Another failure of present: returned, no recovery, not presented.
      const size_t events_before = seen.list.size();
      failOnce["present"] = E_FAIL;
      EXPECT_FALSE(st.presentWithSync(width, height, 0));
      EXPECT_EQ(presented, was);
      EXPECT_EQ(seen.list.size(), events_before);
      EXPECT_EQ(st.devices.count, 4);

      // The trim timer: armed once; a tick 1.5 s after the last present
      // re-arms, one at 2 s trims.
      platform::Frame labelled = platform::FrameOf(second, {0, 0, false, false});
      auto labels = std::make_shared<std::vector<platform::TextLabel>>(1);
      (*labels)[0].Value = "trim";
      (*labels)[0].X = 10;
      (*labels)[0].Y = 10;
      (*labels)[0].Width = 60;
      (*labels)[0].Height = 16;
      (*labels)[0].FontSize = 12;
      (*labels)[0].Color = {1, 1, 1, 1};
      labelled.TextLabels = labels;
      ASSERT_TRUE(st.applyFrame(labelled));
      ASSERT_TRUE(st.presentWithSync(width, height, 0));
      platform::Frame unlabelled = platform::FrameOf(second, {0, 0, false, false});
      unlabelled.TextLabels = std::make_shared<std::vector<platform::TextLabel>>();
      ASSERT_TRUE(st.applyFrame(unlabelled));
      ASSERT_TRUE(st.presentWithSync(width, height, 0));
      EXPECT_GT(r.labelPictures().idleBytes(), 0) << "the label's picture went idle";

      clock.Set(2'000'000);
      st.trimArmed = false;
      st.scheduleTrim();
      st.scheduleTrim();
      EXPECT_TRUE(st.trimArmed);
      const uint64_t trims = r.deviceTrims();
      clock.Advance(1500);
      st.handleTrimTimer();
      EXPECT_TRUE(st.trimArmed);
      EXPECT_EQ(r.deviceTrims(), trims);
      clock.Advance(500);
      st.handleTrimTimer();
      EXPECT_FALSE(st.trimArmed);
      EXPECT_EQ(r.deviceTrims(), trims + 1) << "IDXGIDevice3::Trim";
      EXPECT_EQ(r.labelPictures().idleBytes(), 0);

      // Hiding trims at once.
      ShowWindow(h, SW_HIDE);
      EXPECT_EQ(r.deviceTrims(), trims + 2);

      // A loss, a quiet minute later, whose device cannot be made again.
      clock.Advance(60'000);
      SetCreateDeviceForTest(&refuseDevice);
      failOnce["present"] = DXGI_ERROR_DEVICE_REMOVED;
      support::Status failed = st.presentWithSync(width, height, 0);
      SetCreateDeviceForTest(nullptr);
      ASSERT_FALSE(failed);
      EXPECT_TRUE(failed.error().Message().starts_with(
          "windows: the graphics device was lost and could not be made again: "))
          << failed.error().Message();
      EXPECT_TRUE(failed.error().Message().ends_with("(" + seen.attr("device-recovery-failed", "cause") + ")"));
      EXPECT_NE(seen.attr("device-recovery-failed", "error"), "<no attribute>");
      };
      cases();
      SetCreateDeviceForTest(nullptr);
      state->renderer.SetFaultHook(nullptr);
      w->Close();
    });
    return support::Ok();
  });
  ASSERT_TRUE(s) << s.error().Message();
}

}  // namespace
}  // namespace nodra::windows
