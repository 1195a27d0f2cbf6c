// Merges racing a trim and deletes on one database file, as captures, the
// history limit and a user's or a remote deletion meet on a busy machine.
// Runs for a couple of seconds (KAVRI_STRESS_SECONDS for a longer soak).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/store/bulk.h"
#include "internal/store/store.h"
#include "internal/store/testutil.h"
#include "support/testutil/stress.h"

namespace kavri::store {
namespace {

using testing::CaptureRace;
using testing::StoreTest;

// A merge done the way the capture pipeline does it, straight on the store:
// find the equal row, raise it to the capture time in one read-and-write;
// insert the text as new when there is none or it vanished before the write.
support::Result<CaptureRace::Outcome> MergeOrInsert(Store& st, const std::string& text,
                                                    int64_t at) {
  auto ids = st.FindTextCandidates(text);
  if (!ids) return support::Err(ids.error());
  for (int64_t id : *ids) {
    auto merged = st.Modify(id, [&](Entry& e) {
      if (e.Content != text) return false;
      e.SortAt = e.Timestamp = at;
      e.UseCount++;
      return true;
    });
    if (merged && *merged) return CaptureRace::Outcome{id, true};
    if (!merged && !support::Is(merged.error(), kErrNotFound)) return support::Err(merged.error());
    break;  // vanished between the lookup and the write
  }
  Entry e;
  e.ContentType = "text";
  e.Content = e.Preview = text;
  e.ContentHash = CalcTextHash(text);
  e.Timestamp = e.CreatedAt = e.SortAt = at;
  auto id = st.Insert(e);
  if (!id) return support::Err(id.error());
  return CaptureRace::Outcome{*id, false};
}

class StoreStress : public StoreTest {};

// Searches shared with helper threads while writes land: each answer is
// one state of the history whole. Every write moves the phrase from the
// rows of one parity to those of the other, all over the history in one
// transaction, so a search that read some rows before a write and some
// after would give rows of both parities, or too many or too few.
TEST_F(StoreStress, SharedSearchesSeeOneStateWhileWritesLand) {
  constexpr int kRows = 400;
  {
    std::vector<Entry> entries;
    for (int i = 0; i < kRows; ++i) {
      Entry e = testing::PlainTextEntry(
          fmt::format("row {} meeting {}", i, i % 2 == 0 ? "tomorrow" : "later"), i);
      e.Preview = "p";
      entries.push_back(std::move(e));
    }
    testing::MustInsertAll(*store_, entries);  // indexed by the index's triggers
  }
  StoreTestPeer::SplitSearches(*store_, 2);
  const auto until = std::chrono::steady_clock::now() + support::testutil::StressDuration();
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    // Unsynced: many writes a second, so that they land inside searches.
    for (int g = 1; !stop.load(); ++g) {
      auto tx = store_->db().BeginUnsynced();
      ASSERT_TRUE(tx.has_value()) << tx.error().Message();
      auto r = tx->Exec(
          "UPDATE clipboard_history SET content = 'row ' || id || CASE WHEN id % 2 = ? "
          "THEN ' meeting tomorrow' ELSE ' meeting later' END",
          {g % 2});
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      ASSERT_TRUE(tx->Commit().has_value());
      ++writes;
    }
  });
  int searches = 0;
  std::vector<std::thread> readers;
  std::mutex mu;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      ListQuery q;
      q.Query = "meeting tomorrow";
      q.Limit = kRows;
      while (std::chrono::steady_clock::now() < until) {
        auto page = store_->List(q);
        ASSERT_TRUE(page.has_value()) << page.error().Message();
        ASSERT_EQ(page->total, kRows / 2);
        ASSERT_EQ(page->entries.size(), static_cast<size_t>(kRows / 2));
        const int64_t parity = page->entries[0].ID % 2;
        for (const Entry& e : page->entries) {
          ASSERT_EQ(e.ID % 2, parity) << "rows of two states in one answer";
          ASSERT_NE(e.Content.find("meeting tomorrow"), std::string::npos);
        }
        std::scoped_lock lock(mu);
        ++searches;
      }
    });
  }
  for (std::thread& t : readers) t.join();
  stop = true;
  writer.join();
  StoreTestPeer::SplitSearches(*store_, -1);
  std::printf("shared searches: %d against %d writes\n", searches, writes.load());
  EXPECT_GT(searches, 0);
  EXPECT_GT(writes.load(), 0);
}

TEST_F(StoreStress, MergesAgainstTrimAndDeletes) {
  CaptureRace race(
      *store_,
      [&](const std::string& text, int64_t at) { return MergeOrInsert(*store_, text, at); },
      {.duration = support::testutil::StressDuration()});
  race.Run().ExpectSound("store stress");
  // No tag rows of rows that are gone.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags WHERE entry_id NOT IN "
                      "(SELECT id FROM clipboard_history)"),
            0);
}

// Writers of one process take their turn: eight capturing threads, a sync
// apply's stream of single-entry writes (10,000 entries) and an import's
// large transactions (20,000 rows, a page of 500 per transaction) at once,
// for the stress duration. SQLite's own busy wait lets later writers jump
// ahead, so without the turns a writer could wait out the whole time-out and
// fail with "database is locked"; no write may fail here.
TEST_F(StoreStress, WritersTakeTheirTurn) {
  const auto deadline = std::chrono::steady_clock::now() + support::testutil::StressDuration();
  auto more = [&] { return std::chrono::steady_clock::now() < deadline; };
  std::atomic<int64_t> clock{1'700'000'000'000};
  std::atomic<int64_t> captures{0}, applied{0}, imported{0}, busy{0}, failed{0};
  std::mutex mu;
  std::vector<std::string> examples;
  auto fail = [&](std::string_view who, const support::Error& e) {
    (e.Message().find("database is locked") != std::string::npos ? busy : failed)++;
    std::scoped_lock lock(mu);
    if (examples.size() < 8) examples.push_back(std::string(who) + ": " + e.Message());
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; more(); ++n) {
        // Every other copy is one of a shared set, which merges.
        const std::string text =
            n % 2 == 0 ? fmt::format("shared {}", n % 40) : fmt::format("copy {}-{}", t, n);
        auto r = MergeOrInsert(*store_, text, clock++);
        if (r) {
          ++captures;
        } else {
          fail("capture", r.error());
        }
      }
    });
  }
  threads.emplace_back([&] {  // sync: look up each entry, merge or insert it
    for (int i = 0; i < 10'000 && more(); ++i) {
      const std::string text = fmt::format("remote {}", i % 2'000);
      auto found = store_->FindByContent(text, "text");
      if (!found) {
        fail("apply lookup", found.error());
        continue;
      }
      support::Status s = support::Ok();
      if (*found != 0) {
        auto r = store_->Modify(*found, [](Entry& e) {
          e.UseCount++;
          return true;
        });
        if (!r) s = support::Err(r.error());
      } else {
        Entry e;
        e.ContentType = "text";
        e.Content = e.Preview = text;
        e.ContentHash = CalcTextHash(text);
        e.Timestamp = e.CreatedAt = e.SortAt = clock++;
        auto id = store_->Insert(e);
        if (!id) s = support::Err(id.error());
      }
      if (s) {
        ++applied;
      } else {
        fail("apply", s.error());
      }
    }
  });
  threads.emplace_back([&] {  // import: pages of 500 new rows in one transaction each
    auto import = TextImport::Start(*store_);
    if (!import) return fail("import start", import.error());
    for (int page = 0; page < 40 && more(); ++page) {
      auto tx = store_->db().Begin();
      if (!tx) {
        fail("import begin", tx.error());
        continue;
      }
      bool ok = true;
      for (int i = 0; i < 500 && ok; ++i) {
        const std::string text = fmt::format("imported {}", page * 500 + i);
        auto id = import->Find(*tx, text, "text");
        if (id && *id == 0) {
          Entry e;
          e.ContentType = "text";
          e.Content = e.Preview = text;
          e.Timestamp = e.CreatedAt = e.SortAt = 1 + page * 500 + i;
          auto inserted = import->Insert(*tx, e);
          if (!inserted) id = support::Err(inserted.error());
        }
        if (!id) {
          fail("import", id.error());
          ok = false;
        }
      }
      if (!ok) continue;
      if (auto c = tx->Commit(); !c) {
        fail("import commit", c.error());
      } else {
        imported += 500;
      }
    }
  });
  for (auto& th : threads) th.join();
  std::cout << "writers: captures " << captures << ", applied " << applied << ", imported "
            << imported << ", busy " << busy << ", failed " << failed << "\n";
  for (const std::string& e : examples) ADD_FAILURE() << e;
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(captures, 0);
  EXPECT_GT(applied, 0);
  EXPECT_GT(imported, 0);
}

}  // namespace
}  // namespace kavri::store
