// Images on the clipboard: read as "PNG", else a version-5 or plain bitmap
// converted to PNG; written as a CF_DIB with the PNG bytes beside it.
#include <cstring>

#include "nodra/internal/platform/clipboard_dib.h"
#include "nodra/internal/platform/clipboardpng.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/system.h"

namespace nodra::windows {

namespace {
// The most bytes of a "PNG" block before trimming (32 MiB + 1 KiB).
constexpr uint64_t kMaxPNGBlockBytes = (uint64_t{32} << 20) + 1024;
}  // namespace

// Needs no open clipboard, so it can run before one is opened. A PNG id of 0 means the format
// could not be registered, and only the bitmap formats count then.
bool HasClipboardImage() {
  UINT png = registeredPNGFormat();
  return (png != 0 && IsClipboardFormatAvailable(png)) || IsClipboardFormatAvailable(CF_DIBV5) ||
         IsClipboardFormatAvailable(CF_DIB);
}

// The caller must hold the clipboard open. The handle still belongs to the clipboard, so it is
// unlocked after the copy and never freed here. The size is checked before the copy, so an
// oversized block costs no allocation.
support::Result<std::vector<uint8_t>> clipboardBytes(UINT format, uint64_t maximum) {
  HANDLE h = GetClipboardData(format);
  if (!h) return support::Err(windowsCallError("read clipboard", GetLastError()));
  SIZE_T size = GlobalSize(h);
  if (size == 0) return support::Err(platform::kErrNoClipboardImage);
  if (uint64_t(size) > maximum) return support::Err(platform::kErrClipboardImageTooLarge);
  const void* p = GlobalLock(h);
  if (!p) return support::Err(windowsCallError("lock clipboard image", GetLastError()));
  // One allocation, filled by the copy (no zeroing pass first).
  const auto* from = static_cast<const uint8_t*>(p);
  std::vector<uint8_t> bytes(from, from + size);
  GlobalUnlock(h);
  return bytes;
}

support::Result<std::vector<uint8_t>> ClipboardImagePNG() {
  // Cleared first, so that a read which fails early does not keep the mark of the one before. The
  // real value is read under the same open as the image, so both describe the same contents.
  setLastReadNotForHistory(false);
  std::scoped_lock lock(clipboardMutex());
  if (!HasClipboardImage()) return support::Err(platform::kErrNoClipboardImage);
  ASSIGN_OR_RETURN(openClipboard open, openClipboard::open(nullptr, kClipboardOpenAttempts));
  setLastReadNotForHistory(notForHistoryOpen());
  // Holds the latest failure only: when a damaged PNG is followed by a bitmap that cannot be
  // converted, the bitmap's error is returned.
  std::optional<support::Error> last;
  if (UINT png = registeredPNGFormat(); png != 0 && IsClipboardFormatAvailable(png)) {
    support::Result<std::vector<uint8_t>> bytes = clipboardBytes(png, kMaxPNGBlockBytes);
    if (bytes) {
      support::Result<std::span<const uint8_t>> trimmed = platform::TrimClipboardPNG(*bytes);
      if (!trimmed) {
        last = trimmed.error();
      } else if (support::Status ok = platform::CheckClipboardPNG(*trimmed); !ok) {
        last = ok.error();
      } else {
        // The trimmed span points into these bytes, and resize keeps the leading ones, which drops
        // padding after the image without a second copy.
        bytes->resize(trimmed->size());
        return std::move(*bytes);
      }
    } else {
      last = bytes.error();
    }
  }
  // The version-5 bitmap goes first because its header can describe alpha. A failure in one format
  // moves on to the next.
  for (UINT format : {UINT(CF_DIBV5), UINT(CF_DIB)}) {
    if (!IsClipboardFormatAvailable(format)) continue;
    support::Result<std::vector<uint8_t>> bytes = clipboardBytes(format, platform::kMaxClipboardDIBBytes);
    if (!bytes) {
      last = bytes.error();
      continue;
    }
    support::Result<std::vector<uint8_t>> png = platform::DIBToPNG(*bytes);
    if (png) return png;
    last = png.error();
  }
  return support::Err(last ? *last : platform::kErrNoClipboardImage);
}

support::Status SetClipboardImage(std::span<const uint8_t> png) {
  // Checking and converting come before the open, so a bad PNG leaves the clipboard untouched.
  RETURN_IF_ERROR(platform::CheckClipboardPNG(png));
  ASSIGN_OR_RETURN(std::vector<uint8_t> dib, platform::PNGToDIB(png));
  std::scoped_lock lock(clipboardMutex());
  ASSIGN_OR_RETURN(openClipboard open, openClipboardForWrite(activeOwnerWindow()));
  if (!EmptyClipboard()) return support::Err(windowsCallError("empty clipboard", GetLastError()));
  RETURN_IF_ERROR(setClipboardBlock(CF_DIB, dib));
  // The bitmap alone is a complete write, so a failure to add the PNG is ignored.
  if (UINT format = registeredPNGFormat()) (void)setClipboardBlock(format, png);
  return support::Ok();
}

}  // namespace nodra::windows
