// Cursor images as Windows cursors: rescaled to the window's scale, drawn
// into a 32-bit top-down bitmap with a 1-bit mask, shared between the window
// that shows them and a two-slot cache; and the closed hand.
#include "nodra/internal/platform/windows/cursors.h"

#include <cstring>
#include <mutex>

#include "nodra/internal/platform/cursorpixels.h"
#include "nodra/internal/platform/windows/desktop.h"
#include "nodra/internal/platform/windows/icon.h"

namespace nodra::windows {

namespace procs {
Procedure<DestroyIconFunc> DestroyIcon{L"user32.dll", "DestroyIcon"};
}  // namespace procs

sharedCursor systemCursor(HCURSOR handle) {
  if (!handle) return nullptr;
  // The deleter does nothing because the handle belongs to the system; the share only lets such
  // cursors travel as the same type as made ones.
  return sharedCursor(handle, [](HCURSOR) {});
}

sharedCursor madeCursor(HCURSOR handle) {
  if (!handle) return nullptr;
  // The procedure is fetched when the last share goes, not when the cursor is made, so a
  // replacement installed in between sees the handle too.
  return sharedCursor(handle, [](HCURSOR h) { procs::DestroyIcon.Get()(h); });
}

namespace {

// The cursor made last and the one before it. The image is known by its
// address and its pixels, whose share the cache keeps, so a new image at a
// freed image's address cannot pass for it.
struct customCursorCache {
  std::mutex mu;
  sharedCursor customCursor;
  sharedCursor retiredCursor;
  // Only compared, never dereferenced, so it may outlive the image it points to.
  const gfx::CursorImage* customCursorImage = nullptr;
  std::shared_ptr<const std::vector<uint8_t>> customCursorPixels;
  float customCursorScale = 0;
};
customCursorCache& cursorCache() {
  // Never deleted, so no cursor is destroyed by static destructors at process exit.
  static auto* cache = new customCursorCache;
  return *cache;
}

struct grabbingCursorState {
  std::mutex mu;
  // Records an attempt, not a success: after a failure it is true while grabbingHandle stays empty
  // and grabbingErr is set.
  bool grabbingMade = false;
  std::shared_ptr<const gfx::CursorImage> grabbingImage;
  sharedCursor grabbingHandle;
  std::optional<support::Error> grabbingErr;
};
grabbingCursorState& grabbingCursor() {
  static auto* state = new grabbingCursorState;
  return *state;
}

}  // namespace

support::Result<HCURSOR> newCursorHandle(const gfx::CursorImage& image, float scale) {
  platform::ScaledCursor px = platform::CursorPixels(image, false, scale);

  HDC screen = GetDC(nullptr);
  struct releaseScreen {
    HDC dc;
    ~releaseScreen() {
      if (dc) ReleaseDC(nullptr, dc);
    }
  } release_screen{screen};

  BITMAPV4HEADER header = topDownBGRAHeader(px.Width, px.Height);
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header),
                                    DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!colour || !bits) {
    // Read before DeleteObject, which could overwrite the error code.
    DWORD code = GetLastError();
    if (colour) DeleteObject(colour);
    return support::Err(windowsCallError("create the cursor bitmap", code));
  }
  struct deleteBitmap {
    HBITMAP b;
    ~deleteBitmap() {
      if (b) DeleteObject(b);
    }
  } delete_colour{colour};
  // One block copy is enough because 32-bit rows need no padding: a row 5 pixels wide takes 20
  // bytes, already a multiple of four. The pixels must fill no more than Width x Height x 4 bytes.
  std::memcpy(bits, px.Pixels.data(), px.Pixels.size());

  HBITMAP mask = CreateBitmap(int(px.Width), int(px.Height), 1, 1, nullptr);
  if (!mask) return support::Err(windowsCallError("create the cursor mask", GetLastError()));
  deleteBitmap delete_mask{mask};

  ICONINFO info{};
  // FALSE asks for a cursor rather than an icon, which is what makes the hotspot below count.
  info.fIcon = FALSE;
  info.xHotspot = DWORD(px.HotX);
  info.yHotspot = DWORD(px.HotY);
  info.hbmMask = mask;
  info.hbmColor = colour;
  // CreateIconIndirect copies both bitmaps, so the guards can delete them on return and the cursor
  // stays valid.
  HICON cursor = CreateIconIndirect(&info);
  if (!cursor) return support::Err(windowsCallError("create the cursor", GetLastError()));
  return cursor;
}

void retireCustomCursor(sharedCursor handle, const gfx::CursorImage& image, float scale) {
  customCursorCache& c = cursorCache();
  // The order matters: the last cursor moves to the retired slot before it is overwritten. After
  // cursors 1, 2 and 3 the slots hold 3 and 2, and 1 has lost its cache share.
  c.retiredCursor = std::move(c.customCursor);
  c.customCursor = std::move(handle);
  c.customCursorImage = &image;
  c.customCursorPixels = image.Pixels();
  c.customCursorScale = scale;
}

support::Status SetCursorImage(const gfx::CursorImage& image) {
  windowState* s = currentWindow.load();
  HWND hwnd = s ? s->window.load() : nullptr;
  if (!hwnd) return support::Err("windows: cursor requires a running window");
  // A scale not yet set, or otherwise not positive, counts as 1.
  float scale = s->scale > 0 ? s->scale : 1;

  customCursorCache& c = cursorCache();
  std::scoped_lock lock(c.mu);
  // Reuse needs the same image object, pixel buffer and scale, and this window must already show
  // the cached cursor. A second window given the same image therefore gets a handle of its own,
  // and so does going back to the retired image, since that slot is never matched.
  if (c.customCursor && c.customCursorImage == &image && c.customCursorPixels == image.Pixels() &&
      c.customCursorScale == scale && s->cursor.load() == c.customCursor) {
    return support::Ok();
  }
  ASSIGN_OR_RETURN(HCURSOR made, newCursorHandle(image, scale));
  sharedCursor handle = madeCursor(made);
  // Stored before the post, so the new cursor is in place when the message is handled. This drops
  // the window's share of its previous cursor, which the cache may still hold.
  s->cursor.store(handle);
  if (!PostMessageW(hwnd, wmAppSetCursor, 0, 0)) {
    // The window keeps the cursor (it shows it at the next WM_SETCURSOR);
    // the cache does not.
    return support::Err(windowsCallError("apply cursor", GetLastError()));
  }
  // Reached only after a successful post. After a failed one the window's cursor differs from the
  // cached one, so repeating the call makes a handle and posts again.
  retireCustomCursor(std::move(handle), image, scale);
  return support::Ok();
}

support::Result<sharedCursor> grabbingCursorHandle() {
  grabbingCursorState& g = grabbingCursor();
  // Held while the cursor is made, so callers arriving together wait and get the same handle.
  std::scoped_lock lock(g.mu);
  if (!g.grabbingMade) {
    g.grabbingMade = true;
    auto pixels = platform::grabbingCursorPixels();
    auto bytes = std::make_shared<const std::vector<uint8_t>>(pixels.begin(), pixels.end());
    auto image = gfx::NewCursorImage(platform::kGrabbingCursorSide, platform::kGrabbingCursorSide,
                                     platform::kGrabbingHotX, platform::kGrabbingHotY, bytes, 1);
    if (!image) {
      g.grabbingErr = image.error();
    } else if (auto made = newCursorHandle(**image, 1); !made) {
      g.grabbingErr = made.error();
    } else {
      g.grabbingImage = *image;
      g.grabbingHandle = madeCursor(*made);
    }
  }
  if (g.grabbingErr) return support::Err(*g.grabbingErr);
  return g.grabbingHandle;
}

void closeGrabbingCursor() {
  grabbingCursorState& g = grabbingCursor();
  std::scoped_lock lock(g.mu);
  // A caller that still holds a share keeps its cursor alive past this point; the next
  // grabbingCursorHandle makes another.
  g.grabbingHandle.reset();
  g.grabbingImage.reset();
  g.grabbingErr.reset();
  g.grabbingMade = false;
}

void forgetCustomCursors() {
  customCursorCache& c = cursorCache();
  std::scoped_lock lock(c.mu);
  // Dropping a last share runs DestroyIcon under the cache lock, so a replacement procedure must
  // not call back into the cache.
  c.customCursor.reset();
  c.retiredCursor.reset();
  c.customCursorImage = nullptr;
  c.customCursorPixels.reset();
  c.customCursorScale = 0;
}

support::Status windowsDesktop::SetCursorImage(const gfx::CursorImage& image) {
  // The qualification is needed: the bare name would find this method and recurse.
  return windows::SetCursorImage(image);
}

}  // namespace nodra::windows
