// Test helpers shared by the clipops tests: a temporary folder with a real
// history database, and the image fixtures of support/image.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "internal/clipops/pipeline.h"
#include "internal/store/store.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::clipops {

struct PipelineTestPeer {
  // Runs after a lookup found the equal entry (given merged with the reading)
  // and before the merge is stored.
  static void SetMergeFoundHook(Pipeline& p, std::function<void(const store::Entry&)> hook) {
    p.merge_found_for_test_ = std::move(hook);
  }
};

}  // namespace kavri::clipops

namespace kavri::clipops::testing {

// The UTF-8 text of a path.
inline std::string PathString(const std::filesystem::path& p) { return support::PathToUtf8(p); }

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteAll(const std::filesystem::path& p, std::string_view data) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string ImageFixture(const std::string& name) {
  const char* root = std::getenv("KAVRI_SOURCE_DIR");
  std::filesystem::path dir =
      std::filesystem::path(root ? root : ".") / "support" / "image" / "testdata";
  std::string data = ReadAll(dir / name);
  EXPECT_FALSE(data.empty()) << "missing fixture " << name;
  return data;
}

// A fresh folder under the system temporary directory, removed afterwards.
using support::testutil::TempDir;

// A store on "kavri.db" in a temporary data directory.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Open(PathString(dir_.path() / "kavri.db"));
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    store_ = std::move(*s);
  }
  void TearDown() override {
    if (store_) (void)store_->Close();
  }

  int64_t RowCount() {
    store::ListQuery q;
    q.Limit = 1;
    auto page = store_->List(q);
    EXPECT_TRUE(page.has_value());
    return page.has_value() ? page->total : -1;
  }

  std::vector<store::Entry> AllRows() {
    store::ListQuery q;
    q.Limit = 100000;
    auto page = store_->List(q);
    EXPECT_TRUE(page.has_value());
    return page.has_value() ? page->entries : std::vector<store::Entry>{};
  }

  TempDir dir_;
  std::shared_ptr<store::Store> store_;
};

}  // namespace kavri::clipops::testing
