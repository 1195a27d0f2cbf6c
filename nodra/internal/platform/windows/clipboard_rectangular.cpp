// Column-block text: the "MSDEVColumnSelect" and "Borland IDE Block Type"
// markers beside CF_UNICODETEXT, written by a column copy and read by
// text-field paste.
#include <cstring>

#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/system.h"

namespace nodra::windows {

namespace {
// Cached once registered; read and written only under the clipboard lock.
columnFormats cached_formats;
}  // namespace

// The caller must hold the clipboard lock. An id of 0 means not registered yet, and each is cached
// by itself, so after a failure the next call retries only what is still missing.
support::Result<columnFormats> rectangularClipboardFormats() {
  if (cached_formats.column == 0) {
    UINT id = RegisterClipboardFormatW(L"MSDEVColumnSelect");
    if (id == 0) {
      return support::Err(windowsCallError("register column clipboard format", GetLastError()));
    }
    cached_formats.column = id;
  }
  if (cached_formats.borland == 0) {
    UINT id = RegisterClipboardFormatW(L"Borland IDE Block Type");
    if (id == 0) {
      return support::Err(windowsCallError("register Borland clipboard format", GetLastError()));
    }
    cached_formats.borland = id;
  }
  return cached_formats;
}

// The block starts zeroed, so a marker of 0 needs no lock or write.
support::Result<globalBlock> allocateColumnClipboardMarker(uint8_t value) {
  globalBlock block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1));
  if (!block.get()) {
    return support::Err(windowsCallError("allocate column clipboard marker", GetLastError()));
  }
  if (value != 0) {
    auto* p = static_cast<uint8_t*>(GlobalLock(block.get()));
    if (!p) return support::Err(windowsCallError("lock column clipboard marker", GetLastError()));
    *p = value;
    GlobalUnlock(block.get());
  }
  return block;
}

// Accepts a null handle, so the result of GetClipboardData can be passed straight in. The block
// must be exactly one byte: a single 2 is a column block, while a single 1 or the two bytes 2, 2
// are not.
bool borlandClipboardMarker(HANDLE block) {
  if (!block || GlobalSize(block) != 1) return false;
  const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
  if (!p) return false;
  bool two = *p == 2;
  GlobalUnlock(block);
  return two;
}

support::Result<std::pair<std::string, bool>> ClipboardTextWithFormat() {
  std::scoped_lock lock(clipboardMutex());
  // Tries to open once, unlike the image reader, so a paste into a busy clipboard fails at once.
  ASSIGN_OR_RETURN(openClipboard open, openClipboard::open(nullptr, 1));
  std::pair<std::string, bool> none{std::string(), false};
  // A clipboard without text is an empty success, not an error, and its column flag is false
  // whatever markers are there.
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return none;
  ASSIGN_OR_RETURN(std::string text, clipboardTextOpen());
  ASSIGN_OR_RETURN(columnFormats formats, rectangularClipboardFormats());
  // The first marker counts by its presence alone, whatever it holds, while the Borland one must
  // also hold the value 2. Its data is fetched only when the first is absent, and needs the
  // clipboard still open.
  bool column = IsClipboardFormatAvailable(formats.column) ||
                (IsClipboardFormatAvailable(formats.borland) &&
                 borlandClipboardMarker(GetClipboardData(formats.borland)));
  return std::pair<std::string, bool>{std::move(text), column};
}

support::Status SetClipboardRectangularText(std::string_view text) {
  return setClipboardText(text, true);
}

}  // namespace nodra::windows
