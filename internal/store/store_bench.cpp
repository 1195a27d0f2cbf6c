// Benchmarks on a 100,000-entry history file of clipboard-like texts. The
// searches are measured beside the plain LIKE search on the same file
// (BM_PlainLike_*); the machine is shared, so compare figures of one run.
//
//   internal_store_bench                              all of them
//   internal_store_bench --benchmark_filter=ListAll   the full listing alone, so
//                                                     that its peak memory is its own
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/searchindex.h"
#include "internal/store/store.h"
#include "support/bench/cputime.h"
#include "support/format.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace kavri::store {
namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 100'000;

const char* const kWords[] = {
    "the",      "of",      "and",       "to",       "in",      "is",       "that",    "for",
    "it",       "as",      "was",       "with",     "be",      "by",       "on",      "not",
    "he",       "this",    "are",       "or",       "his",     "from",     "at",      "which",
    "but",      "have",    "an",        "had",      "they",    "you",      "were",    "their",
    "one",      "all",     "we",        "can",      "her",     "has",      "there",   "been",
    "function", "return",  "const",     "string",   "value",   "error",    "server",  "config",
    "https://", "example", "com",       "password", "meeting", "tomorrow", "invoice", "address",
    "window",   "history", "clipboard", "project",  "report",  "budget",   "update",  "review",
};

// Mixed lengths up to 10 KB: mostly short snippets, some paragraphs, a few
// long documents.
std::string MakeText(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> pick(0, 99);
  const int bucket = pick(rng);
  size_t target;
  if (bucket < 60) {
    target = std::uniform_int_distribution<size_t>(8, 120)(rng);
  } else if (bucket < 85) {
    target = std::uniform_int_distribution<size_t>(120, 1000)(rng);
  } else if (bucket < 97) {
    target = std::uniform_int_distribution<size_t>(1000, 4000)(rng);
  } else {
    target = std::uniform_int_distribution<size_t>(4000, 10000)(rng);
  }
  std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
  std::string s;
  while (s.size() < target) {
    if (!s.empty()) s.push_back(rng() % 12 == 0 ? '\n' : ' ');
    s += kWords[word(rng)];
  }
  s.resize(std::min(s.size(), size_t{10'000}));
  return s;
}

std::string PreviewOf(const std::string& text) {
  std::string p = text.substr(0, 100);
  for (char& c : p) {
    if (c == '\n') c = ' ';
  }
  return p;
}

class Fixture {
 public:
  static Fixture& Get() {
    static Fixture f;
    return f;
  }
  Store& store() { return *store_; }
  std::mt19937_64& rng() { return rng_; }
  int64_t next_time() { return ++time_; }

  // A copy of the history opened without the search index, made on first
  // use.
  Store& unindexed() {
    if (!unindexed_) {
      const fs::path file = dir_ / "unindexed.db";
      std::error_code ec;
      fs::remove(file, ec);
      if (!store_->db().Exec("VACUUM INTO ?", {detail::PathToUtf8(file)})) std::abort();
      auto s = Open(detail::PathToUtf8(file), OpenOptions{.search_index = false});
      if (!s) std::abort();
      unindexed_ = std::move(*s);
    }
    return *unindexed_;
  }

  // Adds n rows at the newest end, in one transaction.
  void AddRows(int n) {
    auto tx = store_->db().Begin();
    if (!tx) std::abort();
    for (int i = 0; i < n; ++i) {
      const std::string text = MakeText(rng_);
      const int64_t at = next_time();
      auto r = tx->Exec(
          "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, preview, "
          "created_at, sort_at, content_hash) VALUES ('text', ?, 'bench', ?, ?, ?, ?, ?)",
          {text, at, PreviewOf(text), at, at, CalcTextHash(text)});
      if (!r) std::abort();
    }
    if (!tx->Commit()) std::abort();
  }

 private:
  Fixture() : rng_(20240601) {
    // KAVRI_BENCH_DB_DIR keeps the database (for a look with other tools) and
    // reuses one that an earlier run kept there.
    const char* keep = std::getenv("KAVRI_BENCH_DB_DIR");
    keep_ = keep != nullptr && *keep != '\0';
    dir_ = keep_ ? fs::path(keep)
                 : fs::temp_directory_path() /
                       ("kavri-store-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    const bool reuse = keep_ && fs::exists(dir_ / "kavri.db");
    auto s = Open(detail::PathToUtf8(dir_ / "kavri.db"));
    if (!s) std::abort();
    store_ = std::move(*s);
    time_ = 1'700'000'000'000;
    if (reuse) {  // a database kept by an earlier run
      time_ = store_->db().QueryInt("SELECT MAX(sort_at) FROM clipboard_history").value_or(time_);
      // One from an older schema is indexed in the background first.
      while (!store_->SearchIndexComplete().value_or(true)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return;
    }
    AddRows(kEntries);
    // A few pinned rows and 5% tagged ones, as a real history has.
    auto tx = store_->db().Begin();
    if (!tx) std::abort();
    if (!tx->Exec("UPDATE clipboard_history SET is_pinned = 1, pinned_order = id "
                  "WHERE id % 5000 = 0")) {
      std::abort();
    }
    if (!tx->Exec("INSERT INTO entry_tags (entry_id, tag) SELECT id, 'work' FROM "
                  "clipboard_history WHERE id % 20 = 1")) {
      std::abort();
    }
    if (!tx->Exec("UPDATE clipboard_history SET tags = '[\"work\"]' WHERE id % 20 = 1")) {
      std::abort();
    }
    if (!tx->Commit()) std::abort();
    if (!store_->db().Exec("PRAGMA wal_checkpoint(TRUNCATE)")) std::abort();
  }
  ~Fixture() {
    if (unindexed_) (void)unindexed_->Close();
    (void)store_->Close();
    std::error_code ec;
    if (!keep_) fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  bool keep_ = false;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Store> unindexed_;
  std::mt19937_64 rng_;
  int64_t time_ = 0;
};

void ListFirstPage(benchmark::State& state, const std::string& query) {
  Store& s = Fixture::Get().store();
  ListQuery q;
  q.Query = query;
  int64_t total = 0;
  for (auto _ : state) {
    auto page = s.List(q);
    if (!page) {
      state.SkipWithError(page.error().Message().c_str());
      return;
    }
    total = page->total;
    benchmark::DoNotOptimize(page->entries.data());
  }
  state.counters["total"] = static_cast<double>(total);
}

// The search terms, from common to none: "the" is in 71% of the rows, every
// other word in about 44%, the two-word phrase in 3%.
constexpr const char* kCommonTerm = "the";
constexpr const char* kLongCommonTerm = "password";
constexpr const char* kPhrase = "meeting tomorrow";
constexpr const char* kNoMatch = "zqxjv";
constexpr const char* kShortTerm = "th";  // under three characters: read every row

void BM_ListFirstPage_NoQuery(benchmark::State& state) { ListFirstPage(state, ""); }
void BM_ListFirstPage_CommonTerm(benchmark::State& state) { ListFirstPage(state, kCommonTerm); }
void BM_ListFirstPage_LongCommonTerm(benchmark::State& state) {
  ListFirstPage(state, kLongCommonTerm);
}
void BM_ListFirstPage_Phrase(benchmark::State& state) { ListFirstPage(state, kPhrase); }
void BM_ListFirstPage_NoMatch(benchmark::State& state) { ListFirstPage(state, kNoMatch); }
void BM_ListFirstPage_ShortTerm(benchmark::State& state) { ListFirstPage(state, kShortTerm); }
// A long search shares its work with helper threads (as many as the
// processors it may run on allow): the time is the wall clock's, the CPU
// time the whole process's.
#define KAVRI_LIST_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
KAVRI_LIST_BENCH(BM_ListFirstPage_NoQuery);
KAVRI_LIST_BENCH(BM_ListFirstPage_CommonTerm);
KAVRI_LIST_BENCH(BM_ListFirstPage_LongCommonTerm);
KAVRI_LIST_BENCH(BM_ListFirstPage_Phrase);
KAVRI_LIST_BENCH(BM_ListFirstPage_NoMatch);
KAVRI_LIST_BENCH(BM_ListFirstPage_ShortTerm);

// A search while the build of the trigram index has the newest 5,000 rows
// still to take (as after a bulk import): the index answers for the rest and
// only those rows are read. The rows stay in the index meanwhile, which
// changes nothing of the work; the state is put back after the runs.
void ListFirstPagePending(benchmark::State& state, const std::string& query) {
  Store& s = Fixture::Get().store();
  auto saved = s.db().QueryRow("SELECT built, bound FROM clipboard_search_state");
  if (!saved) {
    state.SkipWithError(saved.error().Message().c_str());
    return;
  }
  const int64_t built = saved->Int64(0);
  const int64_t bound = saved->Int64(1);
  saved->Close();
  if (!s.db().Exec("UPDATE clipboard_search_state SET "
                   "bound = (SELECT MAX(id) FROM clipboard_history), "
                   "built = (SELECT MAX(id) FROM clipboard_history) - 5000")) {
    state.SkipWithError("cannot set the index's state");
    return;
  }
  ListFirstPage(state, query);
  if (!s.db().Exec("UPDATE clipboard_search_state SET built = ?, bound = ?", {built, bound})) {
    std::abort();
  }
}
void BM_ListFirstPage_Pending5k_CommonTerm(benchmark::State& state) {
  ListFirstPagePending(state, kCommonTerm);
}
void BM_ListFirstPage_Pending5k_Phrase(benchmark::State& state) {
  ListFirstPagePending(state, kPhrase);
}
KAVRI_LIST_BENCH(BM_ListFirstPage_Pending5k_CommonTerm);
KAVRI_LIST_BENCH(BM_ListFirstPage_Pending5k_Phrase);

// The peer: the plain LIKE search as a listing states it, the total and the
// first page of 100 in the listing order, on the same database.
void PlainLike(benchmark::State& state, const std::string& query) {
  Store& s = Fixture::Get().store();
  std::string pattern = "%";
  for (char c : query) {
    if (c == '\\' || c == '%' || c == '_') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  const std::string where =
      " FROM clipboard_history WHERE (preview LIKE ?1 ESCAPE '\\' OR content LIKE ?1 ESCAPE "
      "'\\')";
  const std::string page_sql = fmt::format(
      "SELECT {}{} ORDER BY is_pinned DESC, CASE WHEN is_pinned <> 0 THEN pinned_order ELSE "
      "sort_at END DESC, sort_at DESC, id DESC LIMIT 100",
      detail::kEntryColumns, where);
  int64_t total = 0;
  for (auto _ : state) {
    auto n = s.db().QueryRow("SELECT COUNT(*)" + where, {pattern});
    if (!n) {
      state.SkipWithError(n.error().Message().c_str());
      return;
    }
    total = n->Int64(0);
    n->Close();
    auto rows = s.db().Query(page_sql, {pattern});
    if (!rows) {
      state.SkipWithError(rows.error().Message().c_str());
      return;
    }
    std::vector<Entry> page;
    while (rows->Next().value_or(false)) {
      auto e = detail::scanEntry(*rows);
      if (e) page.push_back(std::move(*e));
    }
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["total"] = static_cast<double>(total);
}
void BM_PlainLike_CommonTerm(benchmark::State& state) { PlainLike(state, kCommonTerm); }
void BM_PlainLike_LongCommonTerm(benchmark::State& state) { PlainLike(state, kLongCommonTerm); }
void BM_PlainLike_Phrase(benchmark::State& state) { PlainLike(state, kPhrase); }
void BM_PlainLike_NoMatch(benchmark::State& state) { PlainLike(state, kNoMatch); }
BENCHMARK(BM_PlainLike_CommonTerm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLike_LongCommonTerm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLike_Phrase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLike_NoMatch)->Unit(benchmark::kMillisecond);

// What the search indexes cost on disk, beside the rest of the database (in
// MiB, from the pages each table and index takes).
void BM_SearchIndexDiskCost(benchmark::State& state) {
  Store& s = Fixture::Get().store();
  auto mib = [&](const std::string& where) -> std::optional<double> {
    auto row = s.db().QueryRow("SELECT COALESCE(SUM(pgsize), 0) FROM dbstat" + where);
    if (!row) {
      state.SkipWithError(row.error().Message().c_str());
      return std::nullopt;
    }
    return static_cast<double>(row->Int64(0)) / (1024.0 * 1024.0);
  };
  std::optional<double> trigrams, words, all;
  for (auto _ : state) {
    trigrams = mib(" WHERE name LIKE 'clipboard\\_search%' ESCAPE '\\'");
    words = mib(" WHERE name LIKE 'clipboard\\_words%' ESCAPE '\\'");
    all = mib("");
    if (!trigrams || !words || !all) return;
  }
  state.counters["trigram_MiB"] = *trigrams;
  state.counters["words_MiB"] = *words;
  state.counters["rest_MiB"] = *all - *trigrams - *words;
}
BENCHMARK(BM_SearchIndexDiskCost)->Unit(benchmark::kMillisecond)->Iterations(1);

// The background build's work for the whole history, step by step, its steps
// as long as the task's.
void BM_SearchIndexBuild_100k(benchmark::State& state) {
  Store& s = Fixture::Get().store();
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!s.db().Exec("INSERT INTO clipboard_search (clipboard_search) VALUES ('delete-all')") ||
        !s.db().Exec("UPDATE clipboard_search_state SET built = 0, "
                     "bound = (SELECT COALESCE(MAX(id), 0) FROM clipboard_history)") ||
        !s.db().Exec("INSERT INTO clipboard_words (clipboard_words) VALUES ('delete-all')") ||
        !s.db().Exec("UPDATE clipboard_words_state SET built = 0, "
                     "bound = (SELECT COALESCE(MAX(id), 0) FROM clipboard_history)")) {
      state.SkipWithError("cannot reset the index");
      return;
    }
    state.ResumeTiming();
    steps = 0;
    for (;;) {
      auto done = detail::BuildSearchIndexTurn(s.db());
      if (!done) {
        state.SkipWithError(done.error().Message().c_str());
        return;
      }
      ++steps;
      if (*done) break;
    }
  }
  state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_SearchIndexBuild_100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// `n` new texts to insert (of MakeText, or of exactly 1024 bytes with
// `one_kb`), their times set by the caller.
std::vector<Entry> NewTexts(Fixture& f, int n, bool one_kb) {
  std::vector<Entry> entries;
  for (int i = 0; i < n; ++i) {
    Entry e;
    e.ContentType = "text";
    e.Content = MakeText(f.rng());
    if (one_kb) {
      while (e.Content.size() < 1024) e.Content += " " + MakeText(f.rng());
      e.Content.resize(1024);
    }
    e.Preview = PreviewOf(e.Content);
    e.ContentHash = CalcTextHash(e.Content);
    e.SourceApp = "bench";
    entries.push_back(std::move(e));
  }
  return entries;
}

// Inserts, one per run, 256 new texts in turn (NewTexts) into `s`; then
// trims back to the size the other benchmarks expect.
void TimeInserts(benchmark::State& state, Store& s, bool one_kb) {
  Fixture& f = Fixture::Get();
  std::vector<Entry> entries = NewTexts(f, 256, one_kb);
  size_t i = 0;
  for (auto _ : state) {
    Entry& e = entries[i++ % entries.size()];
    e.Timestamp = e.CreatedAt = e.SortAt = f.next_time();
    auto id = s.Insert(e);
    if (!id) {
      state.SkipWithError(id.error().Message().c_str());
      return;
    }
  }
  (void)s.TrimTo(kEntries);  // after the timed loop
}

void BM_Insert(benchmark::State& state) { TimeInserts(state, Fixture::Get().store(), false); }
BENCHMARK(BM_Insert)->Unit(benchmark::kMicrosecond);

// Captures of 1 KB texts one right after the other (a burst) into the
// 100,000-row history, with the search index (index:1) and without it
// (index:0, a copy of the history opened without the index). The time is
// mostly the commit's flush to disk; the CPU time is the whole process's,
// since the rows of a burst are indexed by the index's task on a thread of
// its own, several in a step. A capture on its own: BM_Insert1KB_Single.
void BM_Insert1KB(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  TimeInserts(state, state.range(0) != 0 ? f.store() : f.unindexed(), true);
}
BENCHMARK(BM_Insert1KB)
    ->ArgName("index")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

// One capture of a 1 KB text at a time, as a user copies: each insert is
// followed by the indexing of its row, done once (by the capture's own
// triggers, or by a build step of the index's task), and the next capture
// comes 100 ms after it began. The CPU time is the whole process's, both
// included; index:0 is the same insert into the copy without the index.
// The wait polls the index's state every 20 ms (a read of its two state
// rows each time) and then sleeps, which costs no CPU time. capture_us is
// the median wall time of the Insert itself: what a user's capture takes,
// the index's triggers and the commit's flush to disk included.
void BM_Insert1KB_Single(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  Store& s = state.range(0) != 0 ? f.store() : f.unindexed();
  std::vector<Entry> entries = NewTexts(f, 64, true);
  std::vector<double> took;  // each Insert's wall time, its commit's flush included
  took.reserve(std::min<size_t>(static_cast<size_t>(state.max_iterations), 4096));
  size_t i = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    Entry& e = entries[i++ % entries.size()];
    e.Timestamp = e.CreatedAt = e.SortAt = f.next_time();
    auto id = s.Insert(e);
    took.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began)
            .count());
    if (!id) {
      state.SkipWithError(id.error().Message().c_str());
      return;
    }
    if (state.range(0) != 0) {
      while (!s.SearchIndexComplete().value_or(true)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    std::this_thread::sleep_until(began + std::chrono::milliseconds(100));
  }
  if (!took.empty()) {
    std::sort(took.begin(), took.end());
    state.counters["capture_us"] = took[took.size() / 2];  // the median
  }
  (void)s.TrimTo(kEntries);  // after the timed loop
}
BENCHMARK(BM_Insert1KB_Single)
    ->ArgName("index")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

// The median of `v` (reordered); 0 for none.
double Median(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The lone capture of BM_Insert1KB_Single with the index and without it,
// alternated capture by capture (which goes first alternates too), so that
// both meet the same disk: its flush time drifts by milliseconds from one
// minute to the next here, more than the index costs, and runs of one after
// the other compare the disk's moods. Each iteration is one capture into
// each store, each 100 ms after the one before. Per capture: wall_*_us, the
// Insert's wall time (what a user's capture takes, the flush included), and
// cpu_*_us, the inserting thread's CPU time in it (a lone capture's indexing
// runs in its own transaction, by the triggers); medians, and their ratios
// with the index (on) over without (off).
void BM_Insert1KB_SinglePaired(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  Store* const stores[2] = {&f.unindexed(), &f.store()};  // off, on
  std::vector<Entry> entries = NewTexts(f, 64, true);
  std::vector<double> wall[2];
  std::vector<double> cpu[2];
  size_t i = 0;
  bool on_first = false;
  for (auto _ : state) {
    Entry& e = entries[i++ % entries.size()];
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (turn == 0) == on_first ? 1 : 0;
      Store& s = *stores[which];
      e.Timestamp = e.CreatedAt = e.SortAt = f.next_time();
      const auto began = std::chrono::steady_clock::now();
      const double cpu0 = support::bench::ThreadCpuMs();
      auto id = s.Insert(e);
      cpu[which].push_back((support::bench::ThreadCpuMs() - cpu0) * 1e3);
      wall[which].push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began)
              .count());
      if (!id) {
        state.SkipWithError(id.error().Message().c_str());
        return;
      }
      while (which == 1 && !s.SearchIndexComplete().value_or(true)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::this_thread::sleep_until(began + std::chrono::milliseconds(100));
    }
    on_first = !on_first;
  }
  const double wall_off = Median(wall[0]);
  const double wall_on = Median(wall[1]);
  const double cpu_off = Median(cpu[0]);
  const double cpu_on = Median(cpu[1]);
  state.counters["wall_off_us"] = wall_off;
  state.counters["wall_on_us"] = wall_on;
  state.counters["wall_ratio"] = wall_off > 0 ? wall_on / wall_off : 0;
  state.counters["cpu_off_us"] = cpu_off;
  state.counters["cpu_on_us"] = cpu_on;
  state.counters["cpu_ratio"] = cpu_off > 0 ? cpu_on / cpu_off : 0;
  (void)f.store().TrimTo(kEntries);  // after the timed loop
  (void)f.unindexed().TrimTo(kEntries);
}
BENCHMARK(BM_Insert1KB_SinglePaired)->Iterations(100)->Unit(benchmark::kMillisecond);

// The store's share of capturing a new 1 KB text: the duplicate lookup over
// the text kinds, which finds nothing.
void BM_FindTextCandidates_1KB(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  std::string text;
  while (text.size() < 1024) text += MakeText(f.rng()) + "\n";
  text.resize(1024);
  for (auto _ : state) {
    auto ids = f.store().FindTextCandidates(text);
    if (!ids) {
      state.SkipWithError(ids.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(ids->size());
  }
}
BENCHMARK(BM_FindTextCandidates_1KB)->Unit(benchmark::kMicrosecond);

void BM_TrimTo_100100_To_100000(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  Store& s = f.store();
  int64_t deleted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)s.TrimTo(kEntries);
    f.AddRows(100);
    state.ResumeTiming();
    TrimResult r = s.TrimTo(kEntries);
    if (r.error) {
      state.SkipWithError(r.error->Message().c_str());
      return;
    }
    deleted = r.deleted;
  }
  state.counters["deleted"] = static_cast<double>(deleted);
}
BENCHMARK(BM_TrimTo_100100_To_100000)->Unit(benchmark::kMillisecond)->Iterations(10);

double MaxRssMB() {
#ifdef _WIN32
  return 0;
#else
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
#endif
}

void BM_ListAll_100k(benchmark::State& state) {
  Store& s = Fixture::Get().store();
  const double before = MaxRssMB();
  ListQuery q;
  q.Limit = 1 << 20;
  size_t rows = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto page = s.List(q);
    if (!page) {
      state.SkipWithError(page.error().Message().c_str());
      return;
    }
    rows = page->entries.size();
    bytes = 0;
    for (const Entry& e : page->entries) bytes += e.Content.size() + e.Preview.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["text_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MB"] = MaxRssMB();
  state.counters["rss_before_MB"] = before;
}
BENCHMARK(BM_ListAll_100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavri::store
