// The Windows clipboard: reading and writing text (plain and column blocks),
// HTML with its text, PNG images (with a CF_DIB beside them) and file lists.
// The byte conversions (bitmaps, PNG, DROPFILES) are the portable ones of
// nodra/internal/platform.
//
// Errors: failed system calls read "windows: <step> failed" or
// "windows: <step>: <system message>" (windowsCallError); the readers'
// "nothing there" answers are platform::kErrNoClipboardImage and
// platform::kErrNoClipboardFiles, an oversized image block
// platform::kErrClipboardImageTooLarge.
//
// Threading: any thread. Every reader and writer but HasClipboardImage holds
// the process-wide clipboard lock (clipboardMutex) from before it opens the
// clipboard until after it has closed it, so at most one clipboard operation
// of the process has it open at a time; the clipboard is never left open
// between calls. Pauses between open attempts (10 ms) are taken under the
// lock, so a busy clipboard holds it for about 50 ms. The registered format
// identifiers are safe to read from any thread; the two column-block ones
// are cached under the lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/errors.h"

namespace nodra::windows {

// ---- The operations ----

// The clipboard's Unicode text up to its first NUL; "" when it holds none.
// A busy clipboard is tried five times (a copy is read right after other
// programs saw the change, while they may still hold the clipboard).
support::Result<std::string> ClipboardText();
// The text and whether it is a column block ("MSDEVColumnSelect", or a
// "Borland IDE Block Type" byte 2); text-field paste. One open attempt.
support::Result<std::pair<std::string, bool>> ClipboardTextWithFormat();
// Whether "PNG", CF_DIBV5 or CF_DIB is announced; never opens the clipboard.
bool HasClipboardImage();
// The image as PNG: the "PNG" block trimmed and checked, else CF_DIBV5, else
// CF_DIB converted. The last failure, or kErrNoClipboardImage.
support::Result<std::vector<uint8_t>> ClipboardImagePNG();
// The paths of the CF_HDROP file list, in block order; kErrNoClipboardFiles
// without one (an 8-bit list included).
support::Result<std::vector<std::string>> ClipboardFiles();

// Whether the last ClipboardText, ClipboardImagePNG or ClipboardFiles of the
// calling thread found a marker by which the content's source asks that it be
// kept out of clipboard histories ("ExcludeClipboardContentFromMonitorProcessing"
// announced, or "CanIncludeInClipboardHistory" or "CanUploadToCloudClipboard"
// holding the 4-byte value 0). Read while the content was read, in the same
// open; false before any read and after a read that failed to open.
bool lastClipboardReadNotForHistory();

// Each write empties the clipboard first; the owner is activeOwnerWindow().
support::Status SetClipboardText(std::string_view text);
// The text with the column-block markers ("MSDEVColumnSelect" byte 0,
// "Borland IDE Block Type" byte 2).
support::Status SetClipboardRectangularText(std::string_view text);
// CF_UNICODETEXT and "HTML Format" (the fragment wrapped by cfHTML).
support::Status SetClipboardHTML(std::string_view html, std::string_view text);
// CF_DIB of the checked PNG, and the PNG bytes as "PNG" (best effort).
support::Status SetClipboardImage(std::span<const uint8_t> png);
// CF_HDROP; the file names as CF_UNICODETEXT and "Preferred DropEffect" 1
// beside it (best effort).
support::Status SetClipboardFiles(std::span<const std::string> paths);

// ---- Internal steps (shared by the clipboard sources and their tests) ----

// The process-wide clipboard lock.
std::mutex& clipboardMutex();

// Registered format identifiers; 0 when the registration failed (the format
// is then never read or written). Registered once per process.
UINT registeredPNGFormat();
UINT registeredHTMLFormat();
UINT registeredDropEffectFormat();
// The three markers of careful sources.
UINT registeredExcludeFormat();
UINT registeredHistoryFormat();
UINT registeredCloudFormat();

// The two column-block formats, registered on demand under the clipboard lock
// and cached once registered; a failure is tried again on the next call.
struct columnFormats {
  UINT column = 0;   // "MSDEVColumnSelect"
  UINT borland = 0;  // "Borland IDE Block Type"
};
support::Result<columnFormats> rectangularClipboardFormats();

// The owner of writes: the handle of the window that last received a
// message while IsWindow accepts it, else null.
HWND activeOwnerWindow();

// The tries of the readers that ride out a busy clipboard, and of the image
// writer.
inline constexpr int kClipboardOpenAttempts = 5;

// The open clipboard; closed when this goes.
class openClipboard {
 public:
  openClipboard() = default;
  openClipboard(openClipboard&& o) noexcept : open_(std::exchange(o.open_, false)) {}
  openClipboard& operator=(openClipboard&&) = delete;
  ~openClipboard() {
    if (open_) CloseClipboard();
  }

  // Opens with the owner in up to `attempts` tries, pausing 10 ms after each
  // failure; then "open clipboard" with the last failure's error.
  static support::Result<openClipboard> open(HWND owner, int attempts);

 private:
  bool open_ = false;
};
// The image writer's open: the owner, five attempts.
support::Result<openClipboard> openClipboardForWrite(HWND owner);

// Tests only: called after each failed open attempt with its number (1 for
// the first), before the pause; null restores the default (nothing).
void setOpenFailureHook(std::function<void(int)> hook);

// A global memory block allocated by a writer; freed when this goes unless
// the clipboard accepted it (release()).
class globalBlock {
 public:
  globalBlock() = default;
  explicit globalBlock(HGLOBAL h) : h_(h) {}
  globalBlock(globalBlock&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  globalBlock& operator=(globalBlock&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  ~globalBlock() {
    if (h_) GlobalFree(h_);
  }
  HGLOBAL get() const { return h_; }
  // The clipboard owns the block now.
  void release() { h_ = nullptr; }

 private:
  HGLOBAL h_ = nullptr;
};

// GMEM_MOVEABLE | GMEM_ZEROINIT block of exactly the bytes (steps `alloc`
// and `lock`).
support::Result<globalBlock> filledBlock(std::span<const uint8_t> bytes, std::string_view alloc,
                                         std::string_view lock);
// Hands one block of the bytes to the open clipboard under the format.
support::Status setClipboardBlock(UINT format, std::span<const uint8_t> bytes);
// CF_UNICODETEXT of the open clipboard, up to its first NUL unit.
support::Result<std::string> clipboardTextOpen();
// A copy of the format's block of the open clipboard, at most `maximum`
// bytes; kErrNoClipboardImage for an empty block.
support::Result<std::vector<uint8_t>> clipboardBytes(UINT format, uint64_t maximum);
// Writes the text, with the column markers when `column`.
support::Status setClipboardText(std::string_view text, bool column);
// A one-byte block holding value.
support::Result<globalBlock> allocateColumnClipboardMarker(uint8_t value);
// Whether the block is one byte holding 2.
bool borlandClipboardMarker(HANDLE block);
// The "HTML Format" block of the fragment.
std::vector<uint8_t> cfHTML(std::string_view html);
// Writes the block under "HTML Format" to the open clipboard.
support::Status registeredSetClipboardHTML(std::span<const uint8_t> block);
// The text as UTF-16 with its NUL as little-endian bytes; "windows: <what>:
// invalid argument" for text holding a NUL.
support::Result<std::vector<uint8_t>> utf16Block(std::string_view text, std::string_view what);
// Whether the open clipboard carries a careful source's marker.
bool notForHistoryOpen();
// Records the mark of the calling thread's reading.
void setLastReadNotForHistory(bool marked);

}  // namespace nodra::windows
