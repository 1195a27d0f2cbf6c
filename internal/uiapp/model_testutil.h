// Helpers of the history model's and page's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/image/image.h"

namespace kavri::uiapp::testing {

// A PNG of w x h grey pixels at path.
inline void WritePNG(const std::string& path, int w, int h) {
  support::image::Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 200)};
  auto png = support::image::EncodePNG(img);
  ASSERT_TRUE(png);
  std::ofstream(std::filesystem::path(path), std::ios::binary) << *png;
}

}  // namespace kavri::uiapp::testing
