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
// to a bitmap or fails cleanly. A bitmap the direct decoder gives is libpng's
// byte for byte; its one refusal of its own is a stream's wrong checksum.
inline void FuzzTrimClipboardPNG(std::span<const uint8_t> in) {
  auto trimmed = TrimClipboardPNG(in);
  if (trimmed) {
    NODRA_CHECK(
        trimmed->data() == in.data() && trimmed->size() >= 20 && trimmed->size() <= in.size(),
        "clipboard fuzz: trimmed PNG is not a prefix of its input");
    if (CheckClipboardPNG(*trimmed)) (void)PNGToDIB(*trimmed);
  }
  // The direct decoder takes the input as it comes, untrimmed, as the
  // clipboard hands it over.
  if (auto direct = PNGToDIBDirect(in)) {
    if (*direct) {
      auto libpng = PNGToDIBLibpng(in);
      NODRA_CHECK(libpng.has_value() && *libpng == **direct,
                  "clipboard fuzz: the direct PNG decoder and libpng disagree");
    } else {
      NODRA_CHECK(direct->error().Message() ==
                      "clipboard PNG cannot be decoded: IDAT: incorrect data check",
                  "clipboard fuzz: the direct PNG decoder refused a file of its own accord");
    }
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
