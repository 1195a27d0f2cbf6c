// Benchmarks' seeding: `n` plain text rows written straight into the history
// table in one transaction ("seeded history entry number <i>", sort times
// 1000 + i, source "bench.exe"), far faster than one Insert each. Aborts on
// any failure: a benchmark without its rows measures nothing. IndexSeededRows
// then gives them the search index the store keeps.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "internal/store/store.h"

namespace kavri::store {

inline void SeedTextRows(Store& s, int n) {
  auto tx = s.db().Begin();
  if (!tx) std::abort();
  for (int i = 0; i < n; ++i) {
    std::string content = "seeded history entry number " + std::to_string(i);
    int64_t at = 1000 + i;
    auto r = tx->Exec(
        "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, preview, "
        "content_hash, created_at, sort_at) VALUES ('text', ?, 'bench.exe', ?, ?, ?, ?, ?)",
        {content, at, content, CalcTextHash(content), at, at});
    if (!r) std::abort();
  }
  if (!tx->Commit()) std::abort();
}

// Builds the search index of rows written straight into the table and waits
// (at most a minute) until it covers them all, so that the build does not
// run beside what a benchmark measures. Aborts when it does not finish.
inline void IndexSeededRows(Store& s) {
  s.BuildSearchIndexSoon();
  for (int i = 0; i < 12'000 && !s.SearchIndexComplete().value_or(false); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!s.SearchIndexComplete().value_or(false)) std::abort();
}

}  // namespace kavri::store
