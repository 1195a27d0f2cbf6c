// libFuzzer target of the DROPFILES reader (make fuzz): no read outside the
// block, and what it reads writes back to a block that reads the same.
#include <cstddef>
#include <cstdint>
#include <span>

#include "nodra/internal/platform/clipboard_files.h"
#include "support/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto files = nodra::platform::FilesFromDropFiles(std::span<const uint8_t>(data, size));
  NODRA_CHECK(files.size() <= nodra::platform::kMaxDropFiles, "clipboard fuzz: too many files");
  NODRA_CHECK(nodra::platform::FilesFromDropFiles(nodra::platform::DropFilesBytes(files)) == files,
              "clipboard fuzz: file list does not survive a round trip");
  return 0;
}
