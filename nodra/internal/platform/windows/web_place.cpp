// Pages over their native views: the page windows placed, shown and hidden
// with their controllers, shaped with rounded top corners and holes, and the
// cover windows that take the pointer over the page where the window draws
// above it and hand it to the framework window.
#include <windows.h>
#include <windowsx.h>

#include <mutex>

#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/windows/web_host.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {
namespace {

// The first view for a page, or null.
const platform::NativeView* viewOf(const std::vector<platform::NativeView>& views, uint32_t id) {
  for (const platform::NativeView& v : views) {
    if (v.ID == id) return &v;
  }
  return nullptr;
}

// Called for every new cover, but the class is registered only once per process, with the instance
// given by the first call.
void registerCoverClass(HINSTANCE instance) {
  static std::once_flag once;
  std::call_once(once, [instance] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = coverProc;  // no class style: no double clicks
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWebCoverClass;
    RegisterClassExW(&wc);
  });
}

// The region of the plan; the caller owns it.
HRGN regionOf(const platform::pageRegionPlan& plan) {
  HRGN region = CreateRectRgn(0, 0, plan.Width, plan.Height);
  if (!region) return nullptr;
  // CombineRgn overwrites its destination, so the union replaces the plain rectangle made above,
  // which stays in use only when one of the two parts can't be created. CreateRoundRectRgn takes
  // the full width and height of the corner ellipse, hence the doubling: a radius of 8 passes 16.
  if (plan.Radius > 0) {
    HRGN rounded = CreateRoundRectRgn(plan.Rounded.Left, plan.Rounded.Top, plan.Rounded.Right,
                                      plan.Rounded.Bottom, 2 * plan.Radius, 2 * plan.Radius);
    HRGN square =
        CreateRectRgn(plan.Square.Left, plan.Square.Top, plan.Square.Right, plan.Square.Bottom);
    if (rounded && square) CombineRgn(region, rounded, square, RGN_OR);
    if (rounded) DeleteObject(rounded);
    if (square) DeleteObject(square);
  }
  // Holes come off last, since the union above would discard earlier cuts. A hole whose region
  // can't be made is skipped and the page stays solid there.
  for (const platform::deviceRect& hole : plan.Holes) {
    HRGN cut = CreateRectRgn(hole.Left, hole.Top, hole.Right, hole.Bottom);
    if (!cut) continue;
    CombineRgn(region, region, cut, RGN_DIFF);
    DeleteObject(cut);
  }
  return region;
}

}  // namespace

// Without views the last ones are kept, yet each page is still laid out, because its holes also
// depend on the window's text rectangles and labels.
void webHost::frame(const std::optional<std::vector<platform::NativeView>>& views) {
  if (views) {
    // Element by element, so that each view's cover list keeps its storage.
    rects.resize(views->size());
    for (size_t i = 0; i < views->size(); ++i) rects[i] = (*views)[i];
  }
  for (auto& [id, page] : pages) layout(*page, false);
}

void webHost::layoutAll() {
  for (auto& [id, page] : pages) layout(*page, true);
}

// Covers sit at screen positions, so a move of the window leaves them behind. Emptying coverSet
// makes layoutCovers see a difference and place them again.
void webHost::moved() {
  for (auto& [id, page] : pages) {
    page->coverSet.clear();
    layout(*page, false);
  }
}

void webHost::layout(windowsWeb& page, bool force) {
  if (page.closed || !page.window || !page.controller) return;
  const platform::NativeView* view = viewOf(rects, page.id);
  if (!view) {
    // The shown flag lets the hiding calls run once, not on each frame without a view.
    if (page.shown) {
      for (HWND cover : page.covers) {
        if (cover) procs::ShowWindow.Get()(cover, SW_HIDE);
      }
      procs::ShowWindow.Get()(page.window, SW_HIDE);
      page.controller->put_IsVisible(FALSE);
      page.shown = false;
    }
    return;
  }
  const float scale = state.scale > 0 ? state.scale : 1;
  const platform::deviceRect device = platform::deviceRectOf(view->Bounds, scale);
  // The covers came away with the page: they come back with it.
  if (!page.shown) page.coverSet.clear();
  // Must come before the cuts are gathered: layoutCovers uses the same cuts buffer as scratch
  // space.
  layoutCovers(page, *view);
  cuts.clear();
  platform::NativeCuts(*view, state.text.rectangles(),
                       state.text.labels()
                           ? std::span<const platform::TextLabel>(*state.text.labels())
                           : std::span<const platform::TextLabel>(),
                       cuts);
  // An unchanged frame ends here, before any call on the page window or controller; layoutAll gets
  // past it with force.
  if (!force && page.shown && device == page.device && cuts == page.cutsSet) return;
  page.cutsSet.assign(cuts.begin(), cuts.end());
  page.device = device;
  page.shown = true;
  procs::SetWindowPos.Get()(page.window, HWND_TOP, device.Left, device.Top, device.Width(),
                            device.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
  page.controller->put_IsVisible(TRUE);
  // The controller's bounds are relative to the page window: a page at 20,30 to 920,730 gets
  // 0,0,900,700.
  page.controller->put_Bounds(RECT{0, 0, device.Width(), device.Height()});
  platform::planPageRegion(*view, scale, page.config.TopCornerRadius, device, page.cutsSet, region);
  if (HRGN shaped = regionOf(region)) {
    // The system owns the region from here.
    if (!procs::SetWindowRgn.Get()(page.window, shaped, TRUE)) DeleteObject(shaped);
  }
}

void webHost::layoutCovers(windowsWeb& page, const platform::NativeView& view) {
  cuts.clear();
  platform::NativeCovers(view, cuts);
  if (cuts == page.coverSet) return;
  page.coverSet.assign(cuts.begin(), cuts.end());
  // Covers are popups placed in screen coordinates, so the client origin is added: with the origin
  // at 200,100, a cover at 40,40 goes to 240,140.
  HWND owner = state.window.load();
  POINT origin{0, 0};
  if (owner) ClientToScreen(owner, &origin);
  const float scale = state.scale > 0 ? state.scale : 1;
  for (size_t j = 0; j < page.coverSet.size(); ++j) {
    // A failed creation stores null, so covers[j] still matches coverSet[j] and that slot isn't
    // tried again.
    if (page.covers.size() == j) page.covers.push_back(newCover());
    HWND cover = page.covers[j];
    if (!cover) continue;
    const platform::deviceRect d = platform::deviceRectOf(page.coverSet[j], scale);
    procs::SetWindowPos.Get()(cover, HWND_TOP, origin.x + d.Left, origin.y + d.Top, d.Width(),
                              d.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  // Surplus windows are hidden and kept for reuse: going from three covers to one hides slots 1
  // and 2.
  for (size_t j = page.coverSet.size(); j < page.covers.size(); ++j) {
    if (page.covers[j]) procs::ShowWindow.Get()(page.covers[j], SW_HIDE);
  }
  state.raiseWatermark();
}

// The cover starts hidden at one pixel until layoutCovers places it. As a popup it is owned by the
// framework window, which is what GetParent returns in coverProc.
HWND webHost::newCover() {
  HINSTANCE instance = state.application ? state.application->instance : GetModuleHandleW(nullptr);
  registerCoverClass(instance);
  HWND cover =
      CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW, kWebCoverClass, L"",
                      WS_POPUP, 0, 0, 1, 1, state.window.load(), nullptr, instance, nullptr);
  if (!cover) return nullptr;
  // All but invisible, and still under the pointer.
  SetLayeredWindowAttributes(cover, 0, 1, LWA_ALPHA);
  state.raiseWatermark();
  return cover;
}

// Hidden covers stay in the lists but can't match, because WindowFromPoint passes over hidden
// windows.
bool webHost::pointerOverCover() {
  POINT at{};
  if (!GetCursorPos(&at)) return false;
  HWND under = WindowFromPoint(at);
  if (!under) return false;
  for (auto& [id, page] : pages) {
    for (HWND cover : page->covers) {
      if (cover && cover == under) return true;
    }
  }
  return false;
}

LRESULT CALLBACK coverProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    switch (msg) {
      case WM_ERASEBKGND:
        return 1;
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONUP:
      case WM_XBUTTONDOWN:
      case WM_XBUTTONUP: {
        HWND owner = GetParent(hwnd);
        if (!owner) return 0;
        // Button and move positions are relative to the cover, so they go through screen
        // coordinates to the owner's: 5,6 in a cover at 240,140 is 245,146 on screen, and 45,46
        // for an owner whose client origin is 200,100.
        POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ClientToScreen(hwnd, &at);
        ScreenToClient(owner, &at);
        // The casts keep the low 16 bits, so negative positions survive: -3 is packed as 65533 and
        // GET_X_LPARAM reads -3 again.
        PostMessageW(owner, msg, wparam, MAKELPARAM(uint16_t(at.x), uint16_t(at.y)));
        return 0;
      }
      // Wheel messages already carry screen coordinates, so lparam passes on unchanged.
      case WM_MOUSEWHEEL:
      case WM_MOUSEHWHEEL:
        if (HWND owner = GetParent(hwnd)) PostMessageW(owner, msg, wparam, lparam);
        return 0;
      default:
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
  } catch (...) {
    // An exception must not unwind out of a window procedure into the system code that called it,
    // so it is reported and ends here.
    platform::ReportFault("web cover window procedure", std::current_exception());
    return 0;
  }
}

}  // namespace nodra::windows
