// Device-loss recovery and the idle trim: the renderer's rebuild from its CPU
// copies and its trim, and the window's frame application and present that
// recover a lost device, and its trim timer.
#include <dxgi1_3.h>

#include <utility>

#include "nodra/internal/diag/diag.h"
#include "nodra/internal/platform/recovery.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

// ---- The renderer ----

support::Status Renderer::recover(bool software) {
  releaseDevice();
  RETURN_IF_ERROR(createDeviceAndResources(software));
  // Labels are rasterised again when next drawn (a slot without a view always
  // needs it); the instances go up again from the CPU copy.
  const auto n = static_cast<int64_t>(rectangles_.instances.size());
  if (n == 0) return support::Ok();
  RETURN_IF_ERROR(growInstanceBuffer(n));
  return uploadInstances(0, n);
}

void Renderer::trim() {
  labelPictures_.evict(0);
  trimRasterizer(clock_->NowMillis());
  if (!device_ || !context_) return;
  context_->Flush();
  ComPtr<IDXGIDevice3> dxgi;
  if (FAILED(device_->QueryInterface(__uuidof(IDXGIDevice3), dxgi.PutVoid())) || !dxgi) return;
  dxgi->Trim();
  ++deviceTrims_;
}

// ---- The window ----

support::Status windowState::recoverDevice(const support::Error& cause) {
  const platform::RecoveryAction action = devices.Next(clock->NowMillis());
  if (action == platform::RecoveryAction::GiveUp) {
    if (diag::Accepts(3)) {
      diag::Report(3, "render", "device-lost", "the graphics device was lost again and again",
                   {{"error", diag::Value::OfText(cause.Message())}});
    }
    return support::Err(support::Wrap(cause, "windows: the graphics device was lost again and again"));
  }
  const bool software = action == platform::RecoveryAction::RebuildSoftware;
  if (support::Status s = renderer.recover(software); !s) {
    if (diag::Accepts(3)) {
      diag::Report(3, "render", "device-recovery-failed", "the graphics device could not be made again",
                   {{"error", diag::Value::OfText(s.error().Message())},
                    {"cause", diag::Value::OfText(cause.Message())}});
    }
    return support::Err(support::WrapMessage(
        s.error(), cause,
        fmt::format("windows: the graphics device was lost and could not be made again: {} ({})",
                    s.error().Message(), cause.Message())));
  }
  if (diag::Accepts(2)) {
    diag::Report(2, "render", "device-recovered", "the graphics device was lost and made again",
                 {{"software", diag::Value{diag::ValueKind::kBool, software ? 1u : 0u, {}}}});
  }
  // The new device presents through new objects: the backdrop is decided and
  // applied anew.
  backdropAfterRecovery();
  return support::Ok();
}

support::Status windowState::applyFrame(const platform::Frame& frame) {
  support::Status s = renderer.apply(frame);
  if (s || !renderer.deviceLost()) return s;
  RETURN_IF_ERROR(recoverDevice(s.error()));
  return renderer.apply(frame);
}

support::Status windowState::presentWithSync(int width, int height, int sync) {
  support::Status s = renderer.presentWithSync(width, height, sync, scale);
  if (!s && renderer.deviceLost()) {
    RETURN_IF_ERROR(recoverDevice(s.error()));
    s = renderer.presentWithSync(width, height, sync, scale);
  }
  if (!s) return s;
  paintPending = false;
  // Wine loses the frame it painted while showing the window when the
  // swap chain presents during that show (the WM_SIZE of ShowWindow): the
  // title bar stays black until the next activation change. The frame is
  // painted again with the next paint.
  if (std::exchange(frameAfterShow, false)) {
    if (HWND h = window.load()) RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
  }
  if (config.FramePresented) config.FramePresented();
  return s;
}

void windowState::scheduleTrim() {
  lastPresent = clock->NowMillis();
  HWND h = window.load();
  if (trimArmed || !h) return;
  if (SetTimer(h, kTrimTimer, UINT(platform::kTrimIdleMillis), nullptr) != 0) trimArmed = true;
}

void windowState::handleTrimTimer() {
  HWND h = window.load();
  const int64_t rest = platform::TrimRearmMillis(clock->NowMillis() - lastPresent);
  if (rest == 0) {
    if (h) KillTimer(h, kTrimTimer);
    trimArmed = false;
    renderer.trim();
    return;
  }
  if (h) SetTimer(h, kTrimTimer, UINT(rest), nullptr);
}

}  // namespace nodra::windows
