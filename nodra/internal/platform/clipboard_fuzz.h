// The bodies of the clipboard conversions' fuzz targets (clipboard_dib_fuzz,
// clipboardpng_fuzz, clipboard_files_fuzz), shared with the test that
// replays their committed corpora. Each aborts when a result breaks its
// contract; bounds are checked by the sanitizers of the fuzz build.
#pragma once

#include <cstdint>
#include <span>

#include "nodra/internal/platform/clipboard_dib.h"
#include "nodra/internal/platform/clipboard_files.h"
#include "nodra/internal/platform/clipboardpng.h"
#include "support/errors.h"

namespace nodra::platform {

// Whatever the block, a PNG that comes out passes the clipboard's own check.
inline void FuzzDIBToPNG(std::span<const uint8_t> in) {
  auto png = DIBToPNG(in);
  if (png) {
    NODRA_CHECK(CheckClipboardPNG(*png).has_value(),
                "clipboard fuzz: DIBToPNG wrote a PNG the clipboard refuses");
  }
}

// A trimmed PNG is a prefix of its input; one that passes the check converts
// to a bitmap or fails cleanly.
inline void FuzzTrimClipboardPNG(std::span<const uint8_t> in) {
  auto trimmed = TrimClipboardPNG(in);
  if (trimmed) {
    NODRA_CHECK(
        trimmed->data() == in.data() && trimmed->size() >= 20 && trimmed->size() <= in.size(),
        "clipboard fuzz: trimmed PNG is not a prefix of its input");
    if (CheckClipboardPNG(*trimmed)) (void)PNGToDIB(*trimmed);
  }
}

// What the reader reads writes back to a block that reads the same.
inline void FuzzFilesFromDropFiles(std::span<const uint8_t> in) {
  const auto files = FilesFromDropFiles(in);
  NODRA_CHECK(files.size() <= kMaxDropFiles, "clipboard fuzz: too many files");
  NODRA_CHECK(FilesFromDropFiles(DropFilesBytes(files)) == files,
              "clipboard fuzz: file list does not survive a round trip");
}

}  // namespace nodra::platform
