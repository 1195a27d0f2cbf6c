// Opening and closing the history database.
#include "internal/store/store.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "internal/store/internal.h"
#include "internal/store/searchindex.h"
#include "support/clock.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <cerrno>
#endif

namespace kavri::store {

using support::Err;
using support::Result;
using support::Status;

namespace fs = std::filesystem;

namespace {

// Numbers the private in-memory databases of this process, from 1.
std::atomic<uint64_t> memory_db_counter{0};

// How much of a database file each connection maps: more than a history of
// 100,000 long texts takes; the rest of a larger file is read as usual.
constexpr int64_t kMmapSize = int64_t{256} << 20;

}  // namespace

namespace detail {

int64_t nowMillis() { return support::NowMillis(); }

Status MkdirAll(const fs::path& dir, unsigned mode) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return support::Ok();
  const fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto s = MkdirAll(parent, mode); !s) return s;
  }
#ifdef _WIN32
  (void)mode;
  fs::create_directory(dir, ec);
  std::error_code again;
  if (ec && !fs::is_directory(dir, again)) {
    return Err(support::Errorf("mkdir {}: {}", PathToUtf8(dir), ec.message()));
  }
#else
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0) {
    const int err = errno;
    if (!(err == EEXIST && fs::is_directory(dir, ec))) {
      return Err(
          support::Errorf("mkdir {}: {}", PathToUtf8(dir), std::generic_category().message(err)));
    }
  }
#endif
  return support::Ok();
}

}  // namespace detail

Store::Store(std::unique_ptr<DB> db) : db_(std::move(db)) {}

Store::~Store() {
  stopSearchIndexBuild();
  if (db_) (void)db_->Close();
}

Status Store::Close() {
  stopSearchIndexBuild();
  RETURN_IF_ERROR(db_->Close(), "store: close");
  return support::Ok();
}

Result<int64_t> Store::ChangeStamp() {
  auto v = db_->DataVersion();
  if (!v) return Err(support::Wrap(v.error(), "store: change stamp"));
  return *v;
}

Result<std::unique_ptr<Store>> Open(std::string_view path) { return Open(path, OpenOptions{}); }

namespace {

// Helper threads a long search takes at most (Store::search_helpers_): with
// the search's own, three of the pool's four connections, one left for the
// others.
constexpr int kMaxSearchHelpers = 2;

// The helpers worth starting: one fewer than the processors the process may
// run on, as they are when the store opens (asking costs more than a short
// search: glibc reads a file of /sys for the processors online).
// The processors this process may run on.
int Processors() {
  int cpus = 0;
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) cpus = CPU_COUNT(&set);
#endif
  if (cpus == 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
  return cpus;
}

int SearchHelperThreads() { return std::clamp(Processors() - 1, 0, kMaxSearchHelpers); }

}  // namespace

Result<std::unique_ptr<Store>> Open(std::string_view path, const OpenOptions& options) {
  DBConfig config;
  config.max_open = 4;
  // A long search reads on three at once (its own and two helpers'), which
  // stay open for the next.
  config.max_idle = 3;
  if (!path.empty()) {
    const fs::path dir = detail::PathFromUtf8(path).parent_path();
    if (!dir.empty() && dir != ".") {
      if (auto s = detail::MkdirAll(dir, 0755); !s) {
        return Err(support::Wrap(s.error(), "store: create data dir"));
      }
    }
    config.source = std::string(path);
    config.busy_timeout_ms = 5000;
    config.wal = true;
    config.foreign_keys = true;
    // A search reads every row (LIKE uses no index). Through the page cache
    // (2 MB) that is a read and a copy of each page of the file on every
    // search; mapped, the pages are read in place from the OS cache, which
    // halves the time of a search over a large history. The connections of
    // the pool share the mapping's pages.
    config.mmap_size = kMmapSize;
    // A write inside a transaction keeps, for its own rollback, the pages it
    // changes that the transaction had changed before; through the search
    // index's triggers a row touches two dozen pages, past the 64 KiB that
    // stay in memory, and each went to a temporary file: 24 file writes for
    // every row of a bulk import. In memory it holds what one statement
    // touches.
    config.temp_in_memory = true;
  } else {
    const uint64_t n = memory_db_counter.fetch_add(1, std::memory_order_relaxed) + 1;
    config.source = fmt::format("file:kavri-mem-{}?mode=memory&cache=shared", n);
    config.uri = true;
  }
  config.on_connect = detail::RegisterSearchFunctions;
  auto db = DB::Open(std::move(config));
  if (!db) return Err(support::Wrap(db.error(), "store: open"));
  auto store = std::make_unique<Store>(std::move(*db));
  if (auto s = store->migrate(); !s) {
    (void)store->Close();
    return Err(s.error());
  }
  store->search_index_ = options.search_index;
  store->build_beside_bulk_ = Processors() != 1;  // 0: not known
  if (!path.empty()) store->search_helpers_ = SearchHelperThreads();
  if (!options.search_index) {
    if (auto s = detail::DropSearchIndex(*store->db_); !s) {
      (void)store->Close();
      return Err(s.error());
    }
    return store;
  }
  // The search index is set up whatever the steps recorded; a history from
  // before it, or one whose index was missing or damaged, gets it in the
  // background, and searches read every row until it is complete.
  if (auto s = detail::EnsureSearchIndex(*store->db_); !s) {
    (void)store->Close();
    return Err(s.error());
  }
  auto complete = store->SearchIndexComplete();
  if (!complete) {
    (void)store->Close();
    return Err(complete.error());
  }
  if (!*complete) store->runSearchIndexTask(/*repair=*/false);
  return store;
}

}  // namespace kavri::store
