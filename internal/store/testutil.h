// Test helpers: a temporary folder removed at the end of the test and a store
// on a real database file inside it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "internal/store/internal.h"
#include "internal/store/store.h"

namespace kavri::store {

struct StoreTestPeer {
  static void SetTrimChosenHook(Store& s, std::function<void(std::span<const int64_t>)> hook) {
    s.trim_chosen_for_test_ = std::move(hook);
  }
};

}  // namespace kavri::store

namespace kavri::store::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("kavri-store-test-" + std::to_string(rd()) + "-" + std::to_string(stamp) + "-" +
             std::to_string(counter.fetch_add(1)));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The UTF-8 path of a name inside the folder.
  std::string File(std::string_view name) const {
    return detail::PathToUtf8(path_ / detail::PathFromUtf8(name));
  }

 private:
  std::filesystem::path path_;
};

// A store on "kavri.db" in a fresh temporary folder.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Open(dir_.File("kavri.db"));
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    store_ = std::move(*s);
  }
  void TearDown() override {
    if (store_) {
      EXPECT_TRUE(store_->Close().has_value());
    }
  }

  // A plain text entry at the given sort time.
  static Entry TextEntry(std::string content, int64_t at) {
    Entry e;
    e.ContentType = "text";
    e.Preview = content.substr(0, 50);
    e.ContentHash = CalcTextHash(content);
    e.Content = std::move(content);
    e.SourceApp = "test";
    e.Timestamp = at;
    e.CreatedAt = at;
    e.SortAt = at;
    return e;
  }

  int64_t MustInsert(const Entry& e) {
    auto id = store_->Insert(e);
    EXPECT_TRUE(id.has_value()) << id.error().Message();
    return id.value_or(0);
  }

  int64_t CountRows(std::string_view sql) {
    auto n = store_->db().QueryInt(sql);
    EXPECT_TRUE(n.has_value()) << n.error().Message();
    return n.value_or(-1);
  }

  TempDir dir_;
  std::unique_ptr<Store> store_;
};

}  // namespace kavri::store::testing
