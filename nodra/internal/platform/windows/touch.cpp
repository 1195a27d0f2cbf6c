// Touch contacts: WM_POINTER messages of touch pointers as the platform's
// pointer events. Other pointer types go on to the default procedure, which
// turns them into mouse messages.
#include "nodra/internal/platform/windows/wheel.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

namespace procs {
Procedure<PointerTypeFunc> GetPointerType{L"user32.dll", "GetPointerType"};
Procedure<PointerInfoFunc> GetPointerInfo{L"user32.dll", "GetPointerInfo"};
}  // namespace procs

namespace {

gfx::PointerEventKind touchKind(UINT msg) {
  switch (msg) {
    case WM_POINTERDOWN:
      return gfx::PointerEventKind::kDown;
    case WM_POINTERUP:
      return gfx::PointerEventKind::kUp;
    case WM_POINTERCAPTURECHANGED:
      return gfx::PointerEventKind::kCancel;
    default:
      return gfx::PointerEventKind::kMove;
  }
}

}  // namespace

bool windowState::touchPointer(UINT msg, WPARAM wparam) {
  UINT32 id = LOWORD(wparam);
  auto type_of = procs::GetPointerType.Find();
  POINTER_INPUT_TYPE type = PT_POINTER;
  if (!type_of || !type_of(id, &type) || type != PT_TOUCH) return false;

  HWND hwnd = window.load();
  platform::PointerEvent e;
  e.Kind = touchKind(msg);
  e.Modifiers = modifiers();
  e.Device = gfx::PointerDevice::kTouch;
  e.PointerID = int32_t(id);
  if (e.Kind != gfx::PointerEventKind::kCancel) {
    auto info_of = procs::GetPointerInfo.Find();
    POINTER_INFO info{};
    if (!info_of || !info_of(id, &info)) return true;
    // A contact that hovers without touching is nobody's business.
    if (e.Kind == gfx::PointerEventKind::kMove &&
        (info.pointerFlags & POINTER_FLAG_INCONTACT) == 0) {
      return true;
    }
    float sc = scale > 0 ? scale : 1;
    POINT p = info.ptPixelLocation;
    ScreenToClient(hwnd, &p);
    e.X = float(p.x) / sc;
    e.Y = float(p.y) / sc;
    e.ScreenX = float(info.ptPixelLocation.x) / sc;
    e.ScreenY = float(info.ptPixelLocation.y) / sc;
    if (e.Kind != gfx::PointerEventKind::kMove) e.Button = gfx::PointerButton::kPrimary;
  }
  if (e.Kind == gfx::PointerEventKind::kDown &&
      config.WindowMode != platform::WindowMode::kNotification) {
    SetFocus(hwnd);
  }
  if (config.OnPointer) {
    ++pointerEvents;
    (void)applyHandlerFrame(config.OnPointer(e));
  }
  return true;
}

}  // namespace nodra::windows
