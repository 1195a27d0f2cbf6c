// The clipboard fuzz targets' committed corpora (seeds from the fixtures and
// every input a fuzzer kept) replayed through the targets' own bodies; under
// the sanitizer build a regression shows as a report here.
#include "nodra/internal/platform/clipboard_fuzz.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace nodra::platform {
namespace {

TEST(ClipboardFuzz, ReplaysTheCorpora) {
  const char* root = std::getenv("KAVRI_SOURCE_DIR");
  const std::filesystem::path dir =
      std::filesystem::path(root ? root : ".") / "nodra/internal/platform/testdata/fuzz";
  struct Target {
    const char* name;
    void (*body)(std::span<const uint8_t>);
  } targets[] = {{"clipboard_dib_fuzz", FuzzDIBToPNG},
                 {"clipboardpng_fuzz", FuzzTrimClipboardPNG},
                 {"clipboard_files_fuzz", FuzzFilesFromDropFiles}};
  for (const Target& t : targets) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / t.name)) {
      SCOPED_TRACE(entry.path().filename().string());
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
      t.body(bytes);
      ++inputs;
    }
    EXPECT_GT(inputs, 0) << t.name;
  }
}

}  // namespace
}  // namespace nodra::platform
