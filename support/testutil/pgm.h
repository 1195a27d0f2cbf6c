// For tests only: the gray images that the tests' native fixtures write
// (binary 8-bit PGM), and the folder a fixture names in an environment
// variable, in a form this process can open. Include from tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace support::testutil {

struct GrayImage {
  int64_t width = 0, height = 0;
  std::vector<uint8_t> px;  // rows top-down, width bytes each
  uint8_t At(int64_t x, int64_t y) const { return px[static_cast<size_t>(y * width + x)]; }
};

// A binary 8-bit PGM (P5, maximum 255); none when the file is missing or
// holds anything else.
inline std::optional<GrayImage> ReadPGM(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  GrayImage g;
  if (!(in >> magic >> g.width >> g.height >> max) || magic != "P5" || max != 255) {
    return std::nullopt;
  }
  in.get();
  g.px.resize(static_cast<size_t>(g.width * g.height));
  if (!in.read(reinterpret_cast<char*>(g.px.data()), static_cast<std::streamsize>(g.px.size()))) {
    return std::nullopt;
  }
  return g;
}

// The folder named by the environment variable; under Wine a Unix path is
// reached through drive Z:. None when the variable is not set.
inline std::optional<std::string> FixtureDir(const char* variable) {
  const char* dir = std::getenv(variable);
  if (!dir) return std::nullopt;
#ifdef _WIN32
  return std::string("Z:") + dir;
#else
  return std::string(dir);
#endif
}

}  // namespace support::testutil
