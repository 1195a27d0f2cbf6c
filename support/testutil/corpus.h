// For the tests that replay a fuzz target's committed corpus: every file of
// a folder under the source tree (found from KAVRI_SOURCE_DIR or the working
// directory), read whole and handed to the target's body.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

namespace support::testutil {

// Calls body with the bytes of each file of the folder (a path from the
// source root), each under a trace of its name; the number of files.
inline int ReplayCorpus(std::string_view folder,
                        const std::function<void(std::string_view)>& body) {
  const char* root = std::getenv("KAVRI_SOURCE_DIR");
  const std::filesystem::path dir = std::filesystem::path(root ? root : ".") / folder;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    body(bytes);
    ++inputs;
  }
  return inputs;
}

}  // namespace support::testutil
