// The clipboard fuzz targets' committed corpora (seeds from the fixtures and
// every input a fuzzer kept) replayed through the targets' own bodies; under
// the sanitizer build a regression shows as a report here.
#include "nodra/internal/platform/clipboard_fuzz.h"

#include <gtest/gtest.h>

#include <string>

#include "support/testutil/corpus.h"

namespace nodra::platform {
namespace {

TEST(ClipboardFuzz, ReplaysTheCorpora) {
  struct Target {
    const char* name;
    void (*body)(std::span<const uint8_t>);
  } targets[] = {{"clipboard_dib_fuzz", FuzzDIBToPNG},
                 {"clipboardpng_fuzz", FuzzTrimClipboardPNG},
                 {"clipboard_files_fuzz", FuzzFilesFromDropFiles}};
  for (const Target& t : targets) {
    const int inputs = support::testutil::ReplayCorpus(
        std::string("nodra/internal/platform/testdata/fuzz/") + t.name,
        [&](std::string_view bytes) {
          t.body({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        });
    EXPECT_GT(inputs, 0) << t.name;
  }
}

}  // namespace
}  // namespace nodra::platform
