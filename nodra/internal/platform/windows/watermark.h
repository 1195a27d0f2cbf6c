// The watermark overlay of a framework window: one line of text drawn once
// into a tile, the tile repeated over the client area (less the insets) by a
// rotated wrapping bitmap brush, and the picture handed to a layered,
// click-through, never-activated popup owned by the window. The overlay
// covers whatever the renderer and child windows draw, and moves, hides and
// restacks with its owner. The window steps that drive it (sync, move,
// raise, the pending request) are members of windowState (watermark.cpp).
//
// Units: pixel sizes are device pixels; the watermark's own sizes are
// logical pixels, times the window scale.
//
// Threading: the overlay belongs to the user-interface thread. The request
// record is filled by any thread under its mutex.
#pragma once

#include <windows.h>
// Direct2D's headers need windows.h first.
#include <d2d1.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/windows/rasterizer.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "support/errors.h"

namespace nodra::windows {

// The overlay's window class.
inline constexpr wchar_t kWatermarkClass[] = L"NodraWatermark";
// WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW.
inline constexpr DWORD kWatermarkExStyle = 0x080800A0;

// A watermark waiting for wmAppWatermark. `handle` is the window once its
// creation finished and null after its destruction: requests are posted
// only while it is set.
struct watermarkRequest {
  std::mutex mu;
  HWND handle = nullptr;
  platform::Watermark value;
  bool pending = false;
};

class watermarkOverlay {
 public:
  watermarkOverlay() = default;
  ~watermarkOverlay() { close(); }
  watermarkOverlay(const watermarkOverlay&) = delete;
  watermarkOverlay& operator=(const watermarkOverlay&) = delete;

  // Draws the overlay picture of width × height pixels into the target's
  // scratch: the tile first when `retile` (or when there is none yet), then
  // the rotated tile pattern from the top-left corner.
  support::Status render(const platform::Watermark& w, int width, int height, bool retile,
                         float scale);
  // Draws the text centred into one tile of the rasterizer's translucent
  // target.
  support::Status renderTile(const platform::Watermark& w, float scale);
  // Hides the overlay and gives back its drawing resources; the rasterizer
  // (with the tile's pixels) and the window stay.
  void suspend();
  // Suspends, closes the rasterizer and destroys the window.
  void close();

  HWND window = nullptr;
  std::unique_ptr<directRasterizer> rasterizer;
  std::unique_ptr<directTarget> target;  // premultiplied; its scratch is the picture
  ComPtr<ID2D1Bitmap> bitmap;            // the tile
  ComPtr<ID2D1BitmapBrush> brush;        // over bitmap, wrapping both ways
  platform::Watermark config;            // last rendered
  float scale = 0;                       // last rendered
  int width = 0, height = 0;             // last presented; 0 after suspension
  int tileWidth = 0, tileHeight = 0;
  // How many pictures and tiles were drawn (for tests and benchmarks).
  uint64_t renders = 0, tiles = 0;
};

// The overlay's window procedure: no background, no activation, and every
// point transparent to hit tests.
LRESULT CALLBACK watermarkProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Registers kWatermarkClass once per process; a failed registration is kept
// and answered to every later call ("windows: register watermark: %w").
support::Status registerWatermarkClass(HINSTANCE instance);

}  // namespace nodra::windows
