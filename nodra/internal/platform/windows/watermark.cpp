// The watermark overlay: its window class and procedure, the tile and the
// tiled picture drawn with the overlay's own Direct2D and DirectWrite
// rasterizer, and the window steps that keep it over the client area.
#include "nodra/internal/platform/windows/watermark.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/watermark.h"
#include "nodra/internal/platform/windows/grid.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/utf.h"

namespace nodra::windows {

namespace {

using support::Err;
using support::Status;
using support::Wrap;

// A layout box of 2^20 pixels each way, so that text of ordinary length stays on one line instead
// of wrapping.
constexpr float kWatermarkLayoutLimit = 1048576;
constexpr UINT kMoveOnly = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;   // 0x15
constexpr UINT kRestackOnly = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;  // 0x13

// Packs the error into an exception pointer without throwing, the form in which ReportFault takes
// it.
void reportWatermarkFault(const char* site, const support::Error& err) {
  platform::ReportFault(site, std::make_exception_ptr(std::runtime_error(err.Message())));
}

// A pixel offset of the insets, held inside int: insets are only known to be
// finite and not negative, and a huge one leaves no area anyway.
int pixelOffset(double v) { return int(std::clamp(v, double(INT_MIN), double(INT_MAX))); }

// Whether the tile must be drawn again for w: anything but the angle and
// the insets changed, or the scale.
bool tileChanged(const watermarkOverlay& o, const platform::Watermark& w, float scale) {
  // Compares with the settings of the last finished render. A missing rasterizer counts as a
  // change because the tile's pixels live in it.
  const platform::Watermark& last = o.config;
  return !o.rasterizer || w.Text != last.Text || w.FontFamily != last.FontFamily ||
         w.Color != last.Color || w.FontSize != last.FontSize || w.FontWeight != last.FontWeight ||
         w.TileWidth != last.TileWidth || w.TileHeight != last.TileHeight || scale != o.scale;
}

}  // namespace

// ---- The window class ----

LRESULT CALLBACK watermarkProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

support::Status registerWatermarkClass(HINSTANCE instance) {
  // Both statics are shared by all windows: the first caller's instance registers the class, and
  // later callers read the stored outcome. call_once makes concurrent callers wait until failed is
  // settled.
  static std::once_flag once;
  static std::optional<support::Error> failed;
  std::call_once(once, [instance] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = watermarkProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWatermarkClass;
    if (RegisterClassExW(&wc) == 0) {
      failed = Wrap(systemError(GetLastError()), "windows: register watermark");
    }
  });
  if (failed) return Err(*failed);
  return support::Ok();
}

// ---- Drawing ----

Status watermarkOverlay::renderTile(const platform::Watermark& w, float s) {
  const auto [tw, th] = platform::WatermarkTileSize(w, s);
  if (tw == 0 || th == 0) return Err("windows: invalid watermark tile");
  // The rasterizer must exist by now; render creates it before calling here.
  directTarget& t = *rasterizer->translucent;
  const uint32_t weight = uint32_t(platform::watermarkWeight(w.FontWeight));
  ASSIGN_OR_RETURN(
      ComPtr<IDWriteTextFormat> format,
      rasterizer->engine->services().formatWeight(w.FontFamily.empty() ? "Segoe UI" : w.FontFamily,
                                                  weight, false, w.FontSize * s));
  const std::u16string units = support::Utf8ToUtf16(w.Text);
  if (units.empty()) return Err("windows: watermark text is empty");
  ComPtr<IDWriteTextLayout> layout;
  RETURN_IF_ERROR(hresult(rasterizer->engine->writeFactory()->CreateTextLayout(
      reinterpret_cast<const WCHAR*>(units.data()), UINT32(units.size()), format.Get(),
      kWatermarkLayoutLimit, kWatermarkLayoutLimit, layout.Put())));
  DWRITE_TEXT_METRICS m{};
  // The metrics centre the text: an advance of 120 in a tile 200 wide starts at 40 (with left 0),
  // and one of 260 starts at -30, losing 30 pixels at either side to the clip.
  RETURN_IF_ERROR(hresult(layout->GetMetrics(&m)));
  // The tile's own colour: each channel sRGB-encoded, the alpha as given.
  const d2dColor colour{platform::watermarkSRGB(w.Color.Red),
                        platform::watermarkSRGB(w.Color.Green),
                        platform::watermarkSRGB(w.Color.Blue), float(w.Color.Alpha)};
  RETURN_IF_ERROR(beginPass(t, tw, th, kAntialiasGrayscale, {0, 0, 0, 0}, colour));
  // The scratch may be larger than the tile, so the clip keeps long text within the part that is
  // later copied.
  t.pushClipRect(0, 0, tw, th);
  // Centred: the advance (trailing white space included) across, the line
  // box down.
  t.drawTextLayout(layout.Get(), kDrawNoOptions,
                   (float(tw) - m.widthIncludingTrailingWhitespace) * 0.5f - m.left,
                   0.5f * (float(th) - m.height) - m.top);
  t.popClip();
  RETURN_IF_ERROR(t.end());
  // Finishes batched GDI work before render reads the scratch's pixels straight from memory.
  GdiFlush();
  tileWidth = tw;
  tileHeight = th;
  ++tiles;
  return support::Ok();
}

Status watermarkOverlay::render(const platform::Watermark& w, int w_px, int h_px, bool retile,
                                float s) {
  if (!rasterizer) {
    ASSIGN_OR_RETURN(rasterizer, newDirectRasterizer());
  }
  if (retile) {
    RETURN_IF_ERROR(renderTile(w, s));
    // Both still hold the former tile; dropping them makes the block below build them from the new
    // pixels.
    brush.Reset();
    bitmap.Reset();
  }
  if (!target) {
    ASSIGN_OR_RETURN(target, newDirectTarget(rasterizer->factory.Get(), kAlphaPremultiplied));
  }
  RETURN_IF_ERROR(target->bind(w_px, h_px));
  // Also reached after suspend, which drops the brush but leaves the tile's pixels in the
  // rasterizer, so the text needn't be drawn again.
  if (!brush) {
    const textBitmap* tile = rasterizer->translucent->scratch.get();
    if (!tile || tileWidth <= 0 || tileHeight <= 0 || tile->Width < tileWidth ||
        tile->Height < tileHeight) {
      return Err("windows: invalid watermark tile");
    }
    D2D1_BITMAP_PROPERTIES props{};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    // At 96 dpi one Direct2D unit is one pixel, so the tile isn't rescaled.
    props.dpiX = props.dpiY = 96;
    // The row pitch comes from the scratch's width, not the tile's: with a scratch 256 wide and a
    // tile 200 wide, each row takes 800 bytes and the next starts 1024 further on.
    if (HRESULT hr = target->target->CreateBitmap(
            D2D1_SIZE_U{UINT32(tileWidth), UINT32(tileHeight)}, tile->Pixels,
            UINT32(tile->Width) * 4, &props, bitmap.Put());
        FAILED(hr)) {
      return Err(Wrap(hresultError(hr), "windows: create watermark tile"));
    }
    const D2D1_BITMAP_BRUSH_PROPERTIES brush_props{D2D1_EXTEND_MODE_WRAP, D2D1_EXTEND_MODE_WRAP,
                                                   D2D1_BITMAP_INTERPOLATION_MODE_LINEAR};
    if (HRESULT hr =
            target->target->CreateBitmapBrush(bitmap.Get(), &brush_props, nullptr, brush.Put());
        FAILED(hr)) {
      // Keeps the pair together: without a brush, no bitmap stays behind.
      bitmap.Reset();
      return Err(hresultError(hr));
    }
  }
  // The pattern turns about the overlay's top-left corner.
  const double a = double(w.Angle) * 3.14159265358979323846 / 180;
  const float c = float(std::cos(a)), sn = float(std::sin(a));
  // With y pointing down, a positive angle turns clockwise: at 90 degrees c is 0 and sn is 1, so
  // the point (1, 0) goes to (0, 1), straight below the corner.
  const D2D1_MATRIX_3X2_F turn{c, sn, -sn, c, 0, 0};
  // Set on each render, because a change of angle alone keeps the existing brush.
  brush->SetTransform(&turn);
  RETURN_IF_ERROR(beginPass(*target, w_px, h_px, kAntialiasGrayscale, {0, 0, 0, 0}, {0, 0, 0, 0}));
  const D2D1_RECT_F all{0, 0, float(w_px), float(h_px)};
  target->target->FillRectangle(&all, brush.Get());
  RETURN_IF_ERROR(target->end());
  GdiFlush();
  // Recorded after the pass has ended without error; tileChanged and syncWatermark compare against
  // these two to decide how much to redraw.
  config = w;
  scale = s;
  ++renders;
  return support::Ok();
}

// Brush and bitmap were made by the target and go before it. The zero size and missing target make
// the next syncWatermark with a visible area render again.
void watermarkOverlay::suspend() {
  if (window) ShowWindow(window, SW_HIDE);
  brush.Reset();
  bitmap.Reset();
  target.reset();
  width = height = 0;
}

void watermarkOverlay::close() {
  suspend();
  rasterizer.reset();
  // An owner's destruction may have taken the overlay with it already.
  if (window && IsWindow(window)) DestroyWindow(window);
  // Lets close run twice, by hand and then from the destructor.
  window = nullptr;
}

// ---- The window's steps ----

support::Result<std::unique_ptr<watermarkOverlay>> windowState::newWatermark() {
  RETURN_IF_ERROR(registerWatermarkClass(application->instance));
  // Passing the framework window as owner keeps the popup above it and destroys it along with it.
  // It starts hidden at 1 × 1; syncWatermark gives it a picture and size before showing it.
  HWND overlay = CreateWindowExW(kWatermarkExStyle, kWatermarkClass, L"", WS_POPUP, 0, 0, 1, 1,
                                 window.load(), nullptr, application->instance, nullptr);
  if (!overlay) return Err(Wrap(systemError(GetLastError()), "windows: create watermark"));
  auto o = std::make_unique<watermarkOverlay>();
  o->window = overlay;
  return o;
}

// Brings the overlay in line with config and the window's state: no visible text destroys it, a
// minimized or hidden window or an empty area suspends it, and otherwise it is moved or redrawn,
// then shown and raised.
Status windowState::syncWatermark() {
  const platform::Watermark& w = config.Watermark;
  // Written as a negated comparison so that a NaN alpha also counts as invisible.
  if (w.Text.empty() || !(w.Color.Alpha > 0)) {
    watermark.reset();
    return support::Ok();
  }
  HWND h = window.load();
  {
    // Until creation stores the handle, the opening itself syncs.
    std::scoped_lock lock(pendingWatermark.mu);
    if (!ready || !h || pendingWatermark.handle != h) return support::Ok();
  }
  if (!watermark) {
    ASSIGN_OR_RETURN(watermark, newWatermark());
  }
  watermarkOverlay& o = *watermark;
  if (minimized || hiddenByShow) {
    o.suspend();
    return support::Ok();
  }
  RECT client{};
  if (!GetClientRect(h, &client)) return Err(windowsCallError("GetClientRect", GetLastError()));
  const double s = scale;
  // Edges round inward, so the picture never reaches into the insets. At scale 1.25, insets of 10
  // are 12.5 pixels: left becomes 13, and in a client area 801 wide right becomes 788, leaving
  // 775.
  const double left = std::ceil(double(w.Insets.Left) * s);
  const double top = std::ceil(double(w.Insets.Top) * s);
  const double right = std::floor(double(client.right) - double(w.Insets.Right) * s);
  const double bottom = std::floor(double(client.bottom) - double(w.Insets.Bottom) * s);
  const double width = std::max(0.0, right - left), height = std::max(0.0, bottom - top);
  // Tested while still in double: huge insets end here, before the conversions to LONG and int
  // below could overflow.
  if (!(width > 0) || !(height > 0)) {
    o.suspend();
    return support::Ok();
  }
  // Inside the client area from here on.
  POINT at{LONG(left), LONG(top)};
  if (!ClientToScreen(h, &at)) return Err(windowsCallError("ClientToScreen", GetLastError()));
  const int wpx = int(width), hpx = int(height);
  const bool retile = tileChanged(o, w, scale);
  // When nothing but the position differs, as while the window is dragged, the layered window
  // keeps its picture and is just moved.
  if (w == o.config && scale == o.scale && wpx == o.width && hpx == o.height && o.target) {
    SetWindowPos(o.window, nullptr, at.x, at.y, 0, 0, kMoveOnly);
  } else {
    if (Status st = o.render(w, wpx, hpx, retile, scale); !st) {
      o.suspend();
      return st;
    }
    SIZE size{wpx, hpx};
    POINT source{0, 0};
    // The constant alpha of 255 leaves the per-pixel alpha in charge; AC_SRC_ALPHA expects
    // premultiplied colours, which is why the target is created premultiplied.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (!UpdateLayeredWindow(o.window, nullptr, &at, &size, o.target->scratch->dc, &source, 0,
                             &blend, ULW_ALPHA)) {
      return Err(Wrap(systemError(GetLastError()), "windows: present watermark"));
    }
    // Both are at least 1 here, so the zeros left by suspend never match a real size.
    o.width = wpx;
    o.height = hpx;
  }
  ShowWindow(o.window, SW_SHOWNOACTIVATE);
  raiseWatermark();
  return support::Ok();
}

void windowState::syncWatermarkReported() {
  if (Status st = syncWatermark(); !st) reportWatermarkFault("window watermark", st.error());
}

// HWND_TOP alone doesn't move a window between the topmost and ordinary bands, so the overlay
// follows its owner: HWND_TOPMOST if the owner is topmost, HWND_NOTOPMOST if just the overlay
// still is.
void windowState::raiseWatermark() {
  if (!watermark || !watermark->window) return;
  HWND h = window.load();
  HWND after = HWND_TOP;
  if (h && (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0) {
    after = HWND_TOPMOST;
  } else if ((GetWindowLongPtrW(watermark->window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0) {
    after = HWND_NOTOPMOST;
  }
  SetWindowPos(watermark->window, after, 0, 0, 0, 0, kRestackOnly);
}

void windowState::moveWatermark() {
  HWND h = window.load();
  if (!watermark || !watermark->window || !h || minimized || hiddenByShow) return;
  const gfx::Insets& insets = config.Watermark.Insets;
  // Must round as syncWatermark does, or the overlay would shift by a pixel between a move and the
  // next sync. There is no area check here, hence the clamping.
  POINT at{pixelOffset(std::ceil(double(insets.Left) * scale)),
           pixelOffset(std::ceil(double(insets.Top) * scale))};
  if (ClientToScreen(h, &at)) SetWindowPos(watermark->window, nullptr, at.x, at.y, 0, 0, kMoveOnly);
}

void windowState::applyWatermark() {
  platform::Watermark next;
  {
    std::scoped_lock lock(pendingWatermark.mu);
    // Three quick requests post three messages; the first one handled takes the latest value, and
    // the others find nothing pending. The lock ends with this block because syncWatermark locks
    // the same mutex, which isn't recursive.
    if (!std::exchange(pendingWatermark.pending, false)) return;
    next = std::move(pendingWatermark.value);
  }
  platform::Watermark previous = std::exchange(config.Watermark, std::move(next));
  Status st = syncWatermark();
  if (st) return;
  // Puts the former settings back and syncs once more; a failure of that second attempt is
  // reported ahead of the original one.
  config.Watermark = std::move(previous);
  if (Status again = syncWatermark(); !again) {
    reportWatermarkFault("restore window watermark", again.error());
  }
  reportWatermarkFault("window watermark", st.error());
}

void windowState::closeWatermark() {
  {
    std::scoped_lock lock(pendingWatermark.mu);
    // Cleared under the lock before the overlay goes, so that a later SetWatermark answers "window
    // is closed" instead of posting to a dying window.
    pendingWatermark.handle = nullptr;
    pendingWatermark.pending = false;
  }
  watermark.reset();
}

support::Status nativeWindow::SetWatermark(const platform::Watermark& w) {
  ASSIGN_OR_RETURN(platform::Watermark normalized, platform::NormalizeWatermark(w));
  if (!state_) return Err("windows: window is closed");
  watermarkRequest& request = state_->pendingWatermark;
  std::scoped_lock lock(request.mu);
  if (!request.handle) return Err("windows: window is closed");
  request.value = std::move(normalized);
  request.pending = true;
  // Posted with the lock still held, so closeWatermark can't clear the handle between the check
  // and the post.
  PostMessageW(request.handle, wmAppWatermark, 0, 0);
  return support::Ok();
}

}  // namespace nodra::windows
