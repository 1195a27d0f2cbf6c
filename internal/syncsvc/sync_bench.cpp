// Sync runs against the local Apache mod_dav test server:
//   FirstSync: a second, empty device takes in a 10,000-entry history (1,000
//   of them images) that the first device has pushed.
//   Incremental: a run that sends 10 new entries of a 100,000-entry history.
// "peak_rss_mb" is the process's peak resident set during the timed runs
// (the peak is reset before them).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/syncsvc/engine.h"
#include "internal/syncsvc/items.h"
#include "internal/webdav/webdav.h"
#include "support/clock.h"
#include "support/format.h"
#include "support/http/testserver.h"

namespace kavri::syncsvc {
namespace {

namespace fs = std::filesystem;
namespace ts = support::http::testserver;

void ResetPeakRSS() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double PeakRSSMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

struct Device {
  fs::path dir;
  std::shared_ptr<store::Store> store;
  std::unique_ptr<Engine> engine;
  ~Device() {
    engine.reset();
    if (store) (void)store->Close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::unique_ptr<Device> NewDevice(const ts::Servers& s, const std::string& base,
                                  const std::string& id) {
  static std::atomic<int> n{0};
  auto d = std::make_unique<Device>();
  d->dir =
      fs::temp_directory_path() /
      ("kavri-sync-bench-" + std::to_string(std::random_device{}()) + "-" + std::to_string(n++));
  fs::create_directories(d->dir / "attachments");
  d->store = std::move(*store::Open((d->dir / "kavri.db").string()));
  Config cfg;
  cfg.DeviceID = id;
  cfg.Enabled = true;
  cfg.URL = s.apache_url;
  cfg.User = s.user;
  cfg.Password = s.pass;
  cfg.BasePath = base;
  cfg.Store = d->store;
  cfg.DataDir = d->dir.string();
  d->engine = NewEngine(std::move(cfg));
  return d;
}

// `texts` text rows and `images` image rows (files of 2 KiB) in one transaction.
void Fill(Device& d, int texts, int images, int64_t& at) {
  std::mt19937_64 rng(static_cast<uint64_t>(at));
  auto tx = d.store->db().Begin();
  if (!tx) std::abort();
  for (int i = 0; i < texts + images; ++i) {
    ++at;
    const bool image = i < images;
    std::string content;
    int64_t hash = 0;
    if (image) {
      std::string png = "\x89PNG\r\n\x1a\n";
      for (int k = 0; k < 2048; ++k) png.push_back(static_cast<char>(rng()));
      const fs::path p = d.dir / "attachments" / ("img_" + std::to_string(i) + ".png");
      std::ofstream(p, std::ios::binary) << png;
      content = p.string();
      hash = store::ImageHashOf(content).value_or(0);
    } else {
      content = "entry " + std::to_string(i) + " " + std::to_string(rng());
      hash = store::CalcTextHash(content);
    }
    auto r = tx->Exec(
        "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, preview, "
        "created_at, sort_at, content_hash, is_external) VALUES (?, ?, 'bench', ?, ?, ?, ?, ?, ?)",
        {std::string_view(image ? "image" : "text"), content, at,
         std::string_view(image ? "[Image Content]" : content), at, at, hash, image});
    if (!r) std::abort();
  }
  if (!tx->Commit()) std::abort();
}

std::string NewSpace(const ts::Servers& s) {
  const std::string base = ts::UniqueName("bench");
  auto root = webdav::NewClient(s.apache_url, s.user, s.pass, "");
  if (!root->EnsureCollections({base})) std::abort();
  return base;
}

// What both benchmarks share. On a fresh space of the test server a first
// device, "bench-a", pushes a history of `texts` text and `images` image
// entries. Before each timed run, untimed, next(servers, space, first) readies
// the device to sync and returns it; the run is its SyncOnce(false). Counters:
// `counter`, the `field` of the last run's status, and "peak_rss_mb", the
// highest peak resident set over the runs.
template <class Next>
void TimeSyncs(benchmark::State& state, int texts, int images, const char* counter,
               int64_t Status::*field, Next next) {
  auto s = ts::Get();
  if (!s) {
    state.SkipWithError("no WebDAV test server");
    return;
  }
  const std::string base = NewSpace(*s);
  auto a = NewDevice(*s, base, "bench-a");
  int64_t at = support::NowMillis() - 20000000;
  Fill(*a, texts, images, at);
  if (!a->engine->SyncOnce(true)) std::abort();
  double peak = 0;
  int64_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Device& d = next(*s, base, *a);
    ResetPeakRSS();
    state.ResumeTiming();
    auto r = d.engine->SyncOnce(false);
    state.PauseTiming();
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    count = (*r).*field;
    peak = std::max(peak, PeakRSSMiB());
    state.ResumeTiming();
  }
  state.counters[counter] = static_cast<double>(count);
  state.counters["peak_rss_mb"] = peak;
}

// Each run: a new, empty device takes in the whole history.
void BM_FirstSync(benchmark::State& state) {
  std::unique_ptr<Device> b;
  TimeSyncs(state, 9000, 1000, "received", &Status::Received,
            [&](const ts::Servers& s, const std::string& base, Device&) -> Device& {
              b.reset();  // the previous run's device
              b = NewDevice(s, base, "bench-b-" + std::to_string(std::random_device{}()));
              return *b;
            });
}
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Each run: the first device sends 10 new entries.
void BM_Incremental(benchmark::State& state) {
  TimeSyncs(state, 100000, 0, "uploaded", &Status::Uploaded,
            [](const ts::Servers&, const std::string&, Device& a) -> Device& {
              int64_t now = support::NowMillis();
              Fill(a, 10, 0, now);
              return a;
            });
}
BENCHMARK(BM_Incremental)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Applying a remote batch of 10,000 new text entries (about 200 bytes each)
// to an empty history, no server involved: index:1 with the search index,
// timed until its build has taken the batch (build_wait_ms of it after the
// apply returned); index:0 without it, beside.
void BM_ApplyRemote10k(benchmark::State& state) {
  constexpr int kItems = 10'000;
  std::vector<Item> items;
  for (int i = 0; i < kItems; ++i) {
    Item it;
    it.ContentType = "text";
    it.Content = fmt::format("remote entry {} {}", i, std::string(180, 'a' + i % 26));
    it.ContentHash = ComputeSyncContentHash("text", it.Content);
    it.Timestamp = it.SortAt = it.CreatedAt = 1'700'000'000'000 + i;
    items.push_back(std::move(it));
  }
  const ContentPrefs all{true, true, true, true};
  double waited = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<Device>();
    d->dir = fs::temp_directory_path() /
             ("kavri-sync-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(d->dir);
    auto opened = store::Open((d->dir / "kavri.db").string(),
                              store::OpenOptions{.search_index = state.range(0) != 0});
    if (!opened) std::abort();
    d->store = std::move(*opened);
    Config cfg;
    cfg.DeviceID = "bench-apply";
    cfg.Store = d->store;
    cfg.DataDir = d->dir.string();
    d->engine = NewEngine(std::move(cfg));
    state.ResumeTiming();
    if (d->engine->ApplyRemoteChanges(items, all) != kItems) {
      state.SkipWithError("apply failed");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    while (d->store->SearchIndexOn() && !d->store->SearchIndexComplete().value_or(true)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waited =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.counters["build_wait_ms"] = waited;
}
BENCHMARK(BM_ApplyRemote10k)
    ->ArgName("index")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace kavri::syncsvc

BENCHMARK_MAIN();
