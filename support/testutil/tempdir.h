// For tests: a fresh folder under the system temporary directory, removed with
// all it holds when the object goes. Paths are given and returned as UTF-8
// text, as everywhere in Kavri. Only std::filesystem is used, so the helper
// serves the Windows build as well. Link it with TEST_DEPS support/testutil.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "support/utf.h"
#include "support/utf_path.h"

namespace support::testutil {

class TempDir {
 public:
  // <temp>/kavri-test-<random>-<clock>-<count>: unique among the test
  // processes that run at once and within each of them.
  TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    const auto root = std::filesystem::temp_directory_path();
    do {
      const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
      path_ = root / ("kavri-test-" + std::to_string(rd()) + "-" + std::to_string(stamp) + "-" +
                      std::to_string(counter.fetch_add(1)));
    } while (!std::filesystem::create_directories(path_));
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as UTF-8 text.
  std::string str() const { return PathToUtf8(path_); }
  // The UTF-8 path of a name inside the folder; the name is UTF-8 text and
  // may hold separators.
  std::string File(std::string_view name) const { return PathToUtf8(path_ / PathFromUtf8(name)); }

 private:
  std::filesystem::path path_;
};

}  // namespace support::testutil
