// Test helpers: a temporary folder removed at the end of the test and a store
// on a real database file inside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "support/testutil/tempdir.h"

namespace kavri::store {

struct StoreTestPeer {
  static void SetTrimChosenHook(Store& s, std::function<void(std::span<const int64_t>)> hook) {
    s.trim_chosen_for_test_ = std::move(hook);
  }
  // Stops the background build of the search index (if it runs), so that a
  // test can drive its steps.
  static void StopSearchIndexBuild(Store& s) { s.stopSearchIndexBuild(); }
};

}  // namespace kavri::store

namespace kavri::store::testing {

// A fresh folder removed at the end; File(name) gives the UTF-8 path of a
// name inside it.
using support::testutil::TempDir;

// Runs one statement, failing the test (not stopping it) when it fails.
inline void MustExec(Querier& q, std::string_view sql, std::initializer_list<Arg> args = {}) {
  auto r = q.Exec(sql, args);
  ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().Message();
}

// The rows of a query, each as its columns' texts joined with "|" (NULL as
// "NULL").
inline std::vector<std::string> Strings(Querier& q, std::string_view sql,
                                        std::initializer_list<Arg> args = {}) {
  std::vector<std::string> out;
  auto rows = q.Query(sql, args);
  EXPECT_TRUE(rows.has_value()) << sql << ": " << (rows ? "" : rows.error().Message());
  while (rows) {
    auto more = rows->Next();
    EXPECT_TRUE(more.has_value());
    if (!more.value_or(false)) break;
    std::string line;
    for (int i = 0; i < rows->ColumnCount(); ++i) {
      if (i > 0) line += "|";
      line += rows->IsNull(i) ? "NULL" : rows->Text(i);
    }
    out.push_back(line);
  }
  return out;
}

// A plain text entry at the given sort time.
inline Entry PlainTextEntry(std::string content, int64_t at) {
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
    return PlainTextEntry(std::move(content), at);
  }

  // An entry with every field set, tags aside (a pinned, external rich-text
  // entry with a note and both hotkeys).
  static Entry FullEntry() {
    Entry e;
    e.ContentType = "rich_text";
    e.Content = "Hello <b>world</b>";
    e.HTMLContent = "<b>world</b>";
    e.SourceApp = "editor";
    e.SourceAppPath = "C:\\Program Files\\Editor\\editor.exe";
    e.Timestamp = 1'700'000'000'123;
    e.CreatedAt = 1'700'000'000'001;
    e.LastUsedAt = 1'700'000'000'500;
    e.SortAt = 1'700'000'000'777;
    e.Preview = "Hello world";
    e.IsPinned = true;
    e.ContentHash = -42;
    e.Note = "remember";
    e.UseCount = 3;
    e.IsExternal = true;
    e.PinnedOrder = 99;
    e.ItemHotkey = "Ctrl+Alt+1";
    e.ItemHotkeyGlobal = true;
    e.MoveToGroupHotkey = "Ctrl+Shift+G";
    e.MoveToGroupHotkeyGlobal = true;
    e.TagsUpdatedAt = 5;
    e.ImageHash = 1234;  // never stored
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
