// Test helpers: a temporary folder removed at the end of the test, a store on
// a real database file inside it, and the capture race that the stress tests
// of the store and of the capture pipeline run against it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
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
  // Every search that can split takes `helpers` helper threads at once (-1:
  // as the store decides); `starts` runs in each helper before it begins its
  // transaction.
  static void SplitSearches(Store& s, int helpers, std::function<void()> starts = {}) {
    s.split_helpers_for_test_ = helpers;
    s.split_helper_starts_for_test_ = std::move(starts);
  }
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

// Rows a test needs to pass the limit of bound parameters every connection
// of the store holds (kMaxBoundParameters, SQLite's default, whatever the
// library was built with): a statement with one parameter per row fails at
// this many. Just over the limit, so that the test stays quick.
inline constexpr int kMoreThanBoundParameters = 33'000;

// Inserts the entries (without tags) in one transaction: one commit for all,
// where each commit waits for the disk (slow under Wine).
inline void MustInsertAll(Store& s, const std::vector<Entry>& entries) {
  auto tx = s.db().Begin();
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  for (const Entry& e : entries) {
    ASSERT_TRUE(e.Tags.empty());
    auto id = detail::InsertEntry(*tx, e);
    ASSERT_TRUE(id.has_value()) << id.error().Message();
  }
  auto done = tx->Commit();
  ASSERT_TRUE(done.has_value()) << done.error().Message();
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

// Every write to clipboard_history in commit order, kept by triggers that a
// test adds to its own database file: what each insert and update wrote and
// which rows were deleted. Writes of one commit are logged inside it, so the
// log shows exactly what landed.
struct WriteLog {
  static support::Status Install(Store& s) {
    static constexpr std::string_view kSchema[] = {
        "CREATE TABLE test_write_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, op TEXT NOT NULL, "
        "row_id INTEGER NOT NULL, sort_at INTEGER, content TEXT)",
        "CREATE INDEX test_write_log_row ON test_write_log (row_id)",
        "CREATE TRIGGER test_log_insert AFTER INSERT ON clipboard_history BEGIN "
        "INSERT INTO test_write_log (op, row_id, sort_at, content) "
        "VALUES ('insert', NEW.id, NEW.sort_at, NEW.content); END",
        "CREATE TRIGGER test_log_update AFTER UPDATE ON clipboard_history BEGIN "
        "INSERT INTO test_write_log (op, row_id, sort_at, content) "
        "VALUES ('update', NEW.id, NEW.sort_at, NEW.content); END",
        "CREATE TRIGGER test_log_delete AFTER DELETE ON clipboard_history BEGIN "
        "INSERT INTO test_write_log (op, row_id, sort_at, content) "
        "VALUES ('delete', OLD.id, OLD.sort_at, OLD.content); END",
    };
    for (std::string_view sql : kSchema) {
      if (auto r = s.db().Exec(sql); !r) return support::Err(r.error());
    }
    return support::Ok();
  }

  // Whether an insert or update of row `id` with this sort time and content
  // committed.
  static support::Result<bool> Wrote(Store& s, int64_t id, int64_t sort_at,
                                     std::string_view content) {
    auto n = s.db().QueryInt(
        "SELECT COUNT(*) FROM test_write_log WHERE row_id = ? AND op IN ('insert', 'update') "
        "AND sort_at = ? AND content = ?",
        {id, sort_at, content});
    if (!n) return support::Err(n.error());
    return *n > 0;
  }

  // The sort time row `id` had when it was first deleted after the write of
  // it with this sort time and content; none when it was not deleted since.
  static support::Result<std::optional<int64_t>> SortAtWhenDeleted(Store& s, int64_t id,
                                                                   int64_t sort_at,
                                                                   std::string_view content) {
    auto rows = s.db().Query(
        "SELECT sort_at FROM test_write_log WHERE row_id = ?1 AND op = 'delete' AND seq > "
        "(SELECT MIN(seq) FROM test_write_log WHERE row_id = ?1 AND op IN ('insert', 'update') "
        "AND sort_at = ?2 AND content = ?3) ORDER BY seq LIMIT 1",
        {id, sort_at, content});
    if (!rows) return support::Err(rows.error());
    auto more = rows->Next();
    if (!more) return support::Err(more.error());
    if (!*more) return std::optional<int64_t>();
    return std::optional<int64_t>(rows->Int64(0));
  }

  // What the log shows of row `id` for a report: each write of it in commit
  // order, and at its last deletion how many live rows sorted above it.
  static std::string History(Store& s, int64_t id) {
    std::string out;
    auto rows = s.db().Query(
        "SELECT seq, op, sort_at, content FROM test_write_log WHERE row_id = ? ORDER BY seq", {id});
    int64_t deleted_at_seq = 0;
    int64_t deleted_sort_at = 0;
    while (rows && rows->Next().value_or(false)) {
      out += "\n  #" + rows->Text(0) + " " + rows->Text(1) + " sort_at " + rows->Text(2) + " \"" +
             rows->Text(3) + "\"";
      if (rows->Text(1) == "delete") {
        deleted_at_seq = rows->Int64(0);
        deleted_sort_at = rows->Int64(2);
      }
    }
    if (deleted_at_seq == 0) return out;
    // The live rows just before the deletion: every row whose last write
    // before it was not a deletion, at the sort time that write gave it.
    auto above = s.db().QueryInt(
        "SELECT COUNT(*) FROM test_write_log w WHERE w.seq = (SELECT MAX(seq) FROM "
        "test_write_log v WHERE v.row_id = w.row_id AND v.seq < ?1) AND w.op <> 'delete' AND "
        "w.sort_at > ?2",
        {deleted_at_seq, deleted_sort_at});
    auto live = s.db().QueryInt(
        "SELECT COUNT(*) FROM test_write_log w WHERE w.seq = (SELECT MAX(seq) FROM "
        "test_write_log v WHERE v.row_id = w.row_id AND v.seq < ?1) AND w.op <> 'delete'",
        {deleted_at_seq});
    if (above && live) {
      out += "\n  at its deletion " + std::to_string(*live) + " rows were live, " +
             std::to_string(*above) + " of them sorted above it";
    }
    return out;
  }
};

// The capture race: `capturers` threads capture texts (one in five copies
// again a text that sits at the trim edge, one of the oldest rows) while one
// thread trims the history to `limit` rows and another deletes rows at the
// same edge (one per few captures), as a user or a remote deletion would.
// After every capture that reports success, its row is checked: a write of
// exactly that row, sort time and text must have committed (a merge into a
// row that vanished writes nothing), and the row must still be there with
// its text unless the deleter took it or enough captures handed out later
// times than its sort time came to push it to the trim edge legitimately
// (CheckGone). A capture's time is taken before it waits for the database,
// so its row may land far behind the newest.
struct CaptureRace {
  struct Outcome {
    int64_t id = 0;
    bool duplicate = false;
  };
  // Captures `text` taken at `at` (unique, rising) into `store`.
  using CaptureFn = std::function<support::Result<Outcome>(const std::string& text, int64_t at)>;

  struct Report {
    int64_t captures = 0;
    int64_t duplicates = 0;
    int64_t failed_captures = 0;
    int64_t trimmed = 0;
    int64_t deleted = 0;
    int64_t faults = 0;
    int64_t busy_retries = 0;  // writes that found the database locked for the whole busy time-out
    int64_t longest_wait = 0;  // most captures committed between one's clock and its commit
    double seconds = 0;
    std::vector<std::string> examples;  // the first faults and failures, for the log

    // Prints the figures and fails the test on any fault or failure, or when
    // the race did not race (nothing merged, trimmed or deleted).
    void ExpectSound(std::string_view who) const {
      std::cout << who << ": " << Summary() << "\n";
      for (const auto& what : examples) ADD_FAILURE() << what;
      EXPECT_EQ(faults, 0);
      EXPECT_EQ(failed_captures, 0);
      EXPECT_GT(captures, 0);
      EXPECT_GT(duplicates, 0);
      EXPECT_GT(trimmed, 0);
      EXPECT_GT(deleted, 0);
    }

    std::string Summary() const {
      return "captures " + std::to_string(captures) + " (merged " + std::to_string(duplicates) +
             "), trimmed " + std::to_string(trimmed) + ", deleted " + std::to_string(deleted) +
             ", failed captures " + std::to_string(failed_captures) + ", faults " +
             std::to_string(faults) + ", busy retries " + std::to_string(busy_retries) +
             ", longest wait " + std::to_string(longest_wait) + " captures, in " +
             std::to_string(seconds) + " s";
    }
  };

  struct Options {
    int capturers = 6;
    int64_t limit = 500;
    std::chrono::milliseconds duration{2000};
  };

  CaptureRace(Store& store, CaptureFn capture, Options options)
      : store(store),
        capture(std::move(capture)),
        capturers(options.capturers),
        limit(options.limit),
        duration(options.duration) {}

  Report Run() {
    Report report;
    if (auto s = WriteLog::Install(store); !s) {
      ADD_FAILURE() << s.error().Message();
      return report;
    }
    // The history starts full: `limit` rows, oldest first.
    {
      auto tx = store.db().Begin();
      if (!tx) {
        ADD_FAILURE() << tx.error().Message();
        return report;
      }
      for (int64_t i = 0; i < limit; ++i) {
        const std::string text = "seed " + std::to_string(i);
        Entry e;
        e.ContentType = "text";
        e.Content = e.Preview = text;
        e.ContentHash = CalcTextHash(text);
        e.Timestamp = e.CreatedAt = e.SortAt = clock_++;
        if (auto id = detail::InsertEntry(*tx, e); !id) {
          ADD_FAILURE() << id.error().Message();
          return report;
        }
      }
      if (auto s = tx->Commit(); !s) {
        ADD_FAILURE() << s.error().Message();
        return report;
      }
    }

    first_capture_clock_ = clock_;
    const auto start = std::chrono::steady_clock::now();
    deadline_ = start + duration;
    // A slow machine (Wine, a sanitizer, a loaded CI) goes on past the
    // duration until the race has raced, within a bound.
    hard_deadline_ = deadline_ + std::chrono::seconds(60);
    std::vector<std::thread> threads;
    for (int t = 0; t < capturers; ++t) {
      threads.emplace_back([&, t] {
        CaptureLoop(t, report);
        std::scoped_lock lock(mu_);
        ++capturers_done_;
        done_cv_.notify_all();
      });
    }
    threads.emplace_back([&] {
      while (KeepGoing()) {
        TrimResult r = store.TrimTo(limit);
        std::scoped_lock lock(mu_);
        report.trimmed += r.deleted;
        Progress(report);
        if (r.error && IsBusy(*r.error)) {
          ++report.busy_retries;
        } else if (r.error) {
          Note(report, "trim: " + r.error->Message());
        }
      }
    });
    threads.emplace_back([&] { DeleteLoop(report); });
    for (auto& th : threads) th.join();
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
  }

 private:
  // A text at the trim edge: one of the ten oldest rows.
  std::string EdgeText(std::mt19937& rng) {
    auto rows = store.db().Query(
        "SELECT content FROM clipboard_history ORDER BY sort_at ASC, id ASC LIMIT 10");
    std::vector<std::string> oldest;
    if (rows) {
      while (rows->Next().value_or(false)) oldest.push_back(rows->Text(0));
    }
    if (oldest.empty()) return "seed 0";
    return oldest[std::uniform_int_distribution<size_t>(0, oldest.size() - 1)(rng)];
  }

  // A write that waited out the whole busy time-out while the others kept the
  // database's write lock. SQLite's busy wait polls rather than queues, so on
  // a starved machine (two cores, a build beside the tests) one writer among
  // eight can lose every poll for the time-out's five seconds. That is the
  // store's documented answer to contention, not a fault of the race: the
  // write is tried again (nothing of it landed) until the hard deadline.
  static bool IsBusy(const support::Error& e) {
    return e.Message().find("database is locked") != std::string::npos;
  }

  bool Retrying(Report& report) {
    std::scoped_lock lock(mu_);
    ++report.busy_retries;
    return std::chrono::steady_clock::now() < hard_deadline_;
  }

  void Note(Report& report, std::string what) {  // under mu_
    if (report.examples.size() < 8) report.examples.push_back(std::move(what));
  }

  // Until the duration is over and the race has done each of its moves, or
  // the bound is reached.
  bool KeepGoing() const {
    const auto now = std::chrono::steady_clock::now();
    return now < deadline_ || (!enough_.load() && now < hard_deadline_);
  }

  void Progress(const Report& report) {  // under mu_
    if (report.duplicates >= kMinMerges && report.trimmed > 0 && report.deleted > 0) enough_ = true;
  }

  void CaptureLoop(int thread, Report& report) {
    std::mt19937 rng(static_cast<unsigned>(thread) * 7919u + 1u);
    int64_t n = 0;
    while (KeepGoing()) {
      const std::string text = std::uniform_int_distribution<int>(0, 4)(rng) == 0
                                   ? EdgeText(rng)
                                   : "copy " + std::to_string(thread) + "-" + std::to_string(n++);
      const int64_t at = TakeClock();
      auto got = capture(text, at);
      while (!got && IsBusy(got.error()) && Retrying(report)) got = capture(text, at);
      if (!got) {
        std::scoped_lock lock(mu_);
        ++report.failed_captures;
        Note(report, "capture failed: " + got.error().Message());
        continue;
      }
      const int64_t done_before = done_.fetch_add(1);
      done_cv_.notify_all();
      std::string fault;
      auto wrote = WriteLog::Wrote(store, got->id, at, text);
      if (!wrote) {
        fault = "write log: " + wrote.error().Message();
      } else if (!*wrote) {
        fault = "row " + std::to_string(got->id) + " reported for \"" + text +
                "\" but no write of it landed";
      } else if (auto row = store.Get(got->id); !row || row->Content != text) {
        fault = CheckGone(got->id, at, text);
      }
      {
        std::scoped_lock lock(mu_);
        // How many captures committed while this one waited between its clock
        // and its commit: how far behind the newest its row landed.
        report.longest_wait = std::max(report.longest_wait, done_before - DoneAtClock(at));
      }
      std::scoped_lock lock(mu_);
      ++report.captures;
      if (got->duplicate) ++report.duplicates;
      Progress(report);
      if (!fault.empty()) {
        ++report.faults;
        Note(report, std::move(fault));
      }
    }
  }

  // Hands out the next capture time, noting how many captures had reported
  // success before it: every capture with a later time counts after that.
  int64_t TakeClock() {
    std::scoped_lock lock(clock_mu_);
    done_at_clock_.push_back(done_.load());
    return clock_++;
  }

  // done_ when capture time `at` was handed out; 0 for the seeds' times.
  int64_t DoneAtClock(int64_t at) {
    std::scoped_lock lock(clock_mu_);
    const int64_t i = at - first_capture_clock_;
    if (i < 0 || i >= static_cast<int64_t>(done_at_clock_.size())) return 0;
    return done_at_clock_[static_cast<size_t>(i)];
  }

  // Row `id`, written with `text` at `at`, is gone or holds another text: a
  // fault unless the deleter asked for it or the trim could rightly take it.
  //
  // The trim takes a row when at least `limit` rows sort above it. Each of
  // those got its sort time (above the row's) from a capture handed out a
  // later time than the row's, and every such capture either counts in done_
  // since that time was handed out or has committed and not yet counted (at
  // most one per other capturer). So the trim was right only if done_ grew by
  // limit - capturers + 1 since the row's sort time at its deletion was
  // handed out. That time is read from the write log, not taken as `at`: a
  // capture waits between its clock and its commit while others commit, and
  // a later merge of the same text that was handed out an earlier time puts
  // the row back to that time.
  std::string CheckGone(int64_t id, int64_t at, const std::string& text) {
    const std::string what = "row " + std::to_string(id) + " of \"" + text + "\"";
    auto deleted = WriteLog::SortAtWhenDeleted(store, id, at, text);
    if (!deleted) return "write log: " + deleted.error().Message();
    if (!*deleted) {
      return what + " changed with no deletion after its write" + WriteLog::History(store, id);
    }
    const int64_t done_since = done_.load() - DoneAtClock(**deleted);
    {
      std::scoped_lock lock(mu_);
      if (deleted_ids_.contains(id)) return {};
    }
    if (done_since >= limit - capturers + 1) return {};
    return what + " was trimmed with " + std::to_string(done_since) +
           " captures since its sort time" + WriteLog::History(store, id);
  }

  // One deletion per few captures, so that the trim has rows to trim too.
  void DeleteLoop(Report& report) {
    std::mt19937 rng(4242);
    for (int64_t next = 0; KeepGoing(); next += kCapturesPerDelete) {
      {
        std::unique_lock lock(mu_);
        done_cv_.wait(lock, [&] { return done_.load() >= next || capturers_done_ == capturers; });
        if (capturers_done_ == capturers) return;
      }
      auto ids = store.FindTextCandidates(EdgeText(rng));
      if (!ids || ids->empty()) continue;
      {
        std::scoped_lock lock(mu_);
        deleted_ids_.insert(ids->front());  // before the delete can land
      }
      auto r = store.Delete(ids->front());
      while (!r && IsBusy(r.error()) && Retrying(report)) r = store.Delete(ids->front());
      std::scoped_lock lock(mu_);
      if (r) {
        ++report.deleted;
        Progress(report);
      } else {
        Note(report, "delete: " + r.error().Message());
      }
    }
  }

  Store& store;
  const CaptureFn capture;
  const int capturers;
  const int64_t limit;
  const std::chrono::milliseconds duration;
  std::mutex clock_mu_;
  int64_t clock_ = 1'700'000'000'000;   // guarded by clock_mu_: the next capture or seed time
  int64_t first_capture_clock_ = 0;     // set before the capturers start
  std::vector<int64_t> done_at_clock_;  // guarded by clock_mu_: DoneAtClock from it on
  static constexpr int64_t kCapturesPerDelete = 4;
  static constexpr int64_t kMinMerges = 10;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point hard_deadline_;
  std::atomic<bool> enough_{false};  // merged, trimmed and deleted enough
  int capturers_done_ = 0;           // guarded by mu_
  std::atomic<int64_t> done_{0};     // captures that reported success
  std::mutex mu_;
  std::condition_variable done_cv_;  // done_ grew
  std::set<int64_t> deleted_ids_;    // guarded by mu_; every id the deleter asked to delete
};

}  // namespace kavri::store::testing
