// Fixtures of the clipboard conversion tests: files under
// testdata/clipboard, found from KAVRI_SOURCE_DIR or the working directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

namespace nodra::platform {

inline std::string ClipboardFixture(const std::string& name) {
  const char* root = std::getenv("KAVRI_SOURCE_DIR");
  std::filesystem::path dir = root ? std::filesystem::path(root) : std::filesystem::path();
  std::ifstream in(dir / "nodra/internal/platform/testdata/clipboard" / name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace nodra::platform
