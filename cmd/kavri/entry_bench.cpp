// Kavri's start on a history of 100,000 entries, on the headless driver.
//
//   EntryToFirstFrame/I   the entry function, from its call until the main
//                         window has published its first frame with the
//                         history page (the frame of its opening or of a
//                         redraw, showing the newest text row), over a
//                         profile whose history holds 100,000 text
//                         rows (I = 0) or 10 % image rows, each newest tenth
//                         row an image with its picture file (I = 10).
//                         Counters: "live_kb", the heap the start keeps at
//                         that frame (support::bench::liveBytes, every block
//                         of the C allocator); "thumbs_kb" and
//                         "thumbs_share", the row thumbnails' pixels among
//                         it; "rss_mb", the process's resident size then
//                         (the benchmark's own memory included);
//                         "records_kb", the window's instance records among
//                         it (the headless window's applied copy; the frame
//                         builder's store holds as many again).
//   OpenAndFirstList/I    the peer: store::Open of the same file plus the
//                         first page's List, in this binary, with the same
//                         counters (the store and the page alive when they
//                         are read).
//   EntryAgainstOpen/I    the two in turn, a start then a bare open, so that
//                         both meet the same machine load: the start's
//                         median and live heap ("median_ms", "live_kb"),
//                         the bare open's ("open_median_ms", "open_live_kb")
//                         and the ratios ("x_time", "x_live").
//
// Goals: EntryToFirstFrame at most 1.3 times OpenAndFirstList; its live heap
// at most 1.5 times the peer's for the text history (I = 0); for I = 10 the
// figure and the thumbnails' share are reported.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmd/kavri/entry.h"
#include "internal/store/benchseed.h"
#include "internal/store/store.h"
#include "internal/uiapp/app.h"
#include "nodra/app/driver.h"
#include "nodra/internal/platform/headless.h"
#include "support/bench/benchalloc.h"
#include "support/image/image.h"
#include "support/testutil/tempdir.h"

namespace kavri::entry {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 100'000;

// The resident size of this process in bytes (/proc/self/statm).
long long residentBytes() {
  std::ifstream in("/proc/self/statm");
  long long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// A profile folder as the program finds it: HOME, APPDATA and the data
// folder with its history file, made once per kind.
class Profile {
 public:
  static Profile& Get(int images_every) {
    static Profile text(0), images(10);
    return images_every ? images : text;
  }
  std::string home() const { return dir_.str(); }
  std::string roaming() const { return support::PathToUtf8(dir_.path() / "AppData" / "Roaming"); }
  std::string db() const { return support::PathToUtf8(data_ / "kavri.db"); }

  // Points the process's HOME and APPDATA at the profile.
  void use() const {
    setenv("HOME", home().c_str(), 1);
    setenv("APPDATA", roaming().c_str(), 1);
  }

 private:
  explicit Profile(int images_every) : data_(dir_.path() / "AppData" / "Roaming" / "kavri") {
    fs::create_directories(data_);
    auto s = store::Open(db());
    if (!s) std::abort();
    std::shared_ptr<store::Store> st = std::move(*s);
    store::SeedTextRows(*st, kRows);
    // No history limit: the seeded rows stay. No sound at a capture.
    if (!st->SettingSet("app.max_history", "0")) std::abort();
    if (images_every) {
      // A screenshot-sized picture per image row of the first page, one
      // shared by the older ones (only the first page is shown).
      support::image::Image img{.width = 1280, .height = 720};
      img.rgba.resize(size_t{1280} * 720 * 4);
      for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<uint8_t>(i * 7 / 5);
      auto png = support::image::EncodePNG(img);
      if (!png) std::abort();
      auto tx = st->db().Begin();
      if (!tx) std::abort();
      int made = 0;
      for (int i = kRows - 1; i >= 0; i -= images_every) {
        const fs::path file = data_ / ("picture-" + std::to_string(made < 10 ? made : 10) + ".png");
        if (made <= 10) {
          std::ofstream(file, std::ios::binary) << *png;
        }
        ++made;
        auto r = tx->Exec(
            "UPDATE clipboard_history SET content_type = 'image', content = ?, preview = '' "
            "WHERE sort_at = ?",
            {support::PathToUtf8(file), int64_t{1000} + i});
        if (!r) std::abort();
      }
      if (!tx->Commit()) std::abort();
    }
    store::IndexSeededRows(*st);
    if (!st->Close()) std::abort();
  }

  support::testutil::TempDir dir_;
  fs::path data_;
};

// The newest text row of both histories (the newest row of the one with
// images is an image): the first page shows it.
constexpr std::string_view kShownRow = "seeded history entry number 99998";

// The window's last published frame (the one of its opening, or of its last
// redraw) has a label with this text.
bool shows(const nodra::platform::HeadlessWindow& w, std::string_view text) {
  if (!w.Labels()) return false;
  for (const auto& l : *w.Labels()) {
    if (l.Value == text) return true;
  }
  return false;
}

struct Start {
  double seconds = 0;
  long long live = 0, thumbs = 0, rss = 0, records = 0;
  bool ok = false;
};

// One start through the entry function until the first frame of the main
// window, which then quits.
Start startOnce(const Profile& profile) {
  profile.use();
  nodra::app::Driver driver;
  auto installed = nodra::app::InstallDriver(driver);
  Start out;
  const long long live0 = support::bench::liveBytes.load();
  const auto t0 = Clock::now();
  EntryOptions options;
  options.Home = profile.home();
  options.Run = [&](uiapp::Options o) {
    o.BeforeBoot = [&](uiapp::App& a) {
      // Posted now, it runs once the start has returned, and again after
      // each turn of the queue until the main window has shown a frame.
      auto check = std::make_shared<std::function<void()>>();
      *check = [&, check] {
        const auto& opened = driver.backend().Opened();
        const bool drawn = !opened.empty() && shows(*opened.front(), kShownRow);
        if (!drawn) {
          a.app->Post(*check);
          return;
        }
        out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        out.live = support::bench::liveBytes.load() - live0;
        out.rss = residentBytes();
        out.records = static_cast<long long>(opened.front()->Rectangles().size() *
                                             sizeof(nodra::render::Rectangle));
        for (const auto& [id, bitmap] : a.main.leadCache) {
          if (bitmap.Pix) out.thumbs += static_cast<long long>(bitmap.Pix->size());
        }
        out.ok = true;
        a.quit();
      };
      a.app->Post(*check);
    };
    return uiapp::Run(std::move(o));
  };
  options.Stderr = [](std::string_view) {};
  if (Entry(options) != 0) out.ok = false;
  return out;
}

void report(benchmark::State& state, const std::vector<Start>& runs) {
  Start sum;
  for (const Start& r : runs) {
    sum.live += r.live;
    sum.thumbs += r.thumbs;
    sum.rss += r.rss;
    sum.records += r.records;
  }
  const double n = runs.empty() ? 1 : static_cast<double>(runs.size());
  state.counters["live_kb"] = sum.live / n / 1024.0;
  state.counters["thumbs_kb"] = sum.thumbs / n / 1024.0;
  state.counters["thumbs_share"] = sum.live ? static_cast<double>(sum.thumbs) / sum.live : 0;
  state.counters["rss_mb"] = sum.rss / n / (1024.0 * 1024.0);
  state.counters["records_kb"] = sum.records / n / 1024.0;
}

void BM_EntryToFirstFrame(benchmark::State& state) {
  const Profile& profile = Profile::Get(static_cast<int>(state.range(0)));
  (void)startOnce(profile);  // warm: the file in the page cache, the fonts loaded
  std::vector<Start> runs;
  for (auto _ : state) {
    Start s = startOnce(profile);
    if (!s.ok) {
      state.SkipWithError("the start failed or showed no frame");
      return;
    }
    state.SetIterationTime(s.seconds);
    runs.push_back(s);
  }
  report(state, runs);
}
BENCHMARK(BM_EntryToFirstFrame)
    ->Arg(0)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// store::Open of the profile's file plus the first page's List, both alive
// when the heap is read; ok false with the error's text in `error`.
Start openOnce(const Profile& profile, std::string& error) {
  Start s;
  const long long live0 = support::bench::liveBytes.load();
  const auto t0 = Clock::now();
  auto opened = store::Open(profile.db());
  if (!opened) {
    error = opened.error().Message();
    return s;
  }
  auto page = (*opened)->List({});
  if (!page) {
    error = page.error().Message();
    (void)(*opened)->Close();
    return s;
  }
  s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  s.live = support::bench::liveBytes.load() - live0;
  s.rss = residentBytes();
  s.ok = true;
  benchmark::DoNotOptimize(page);
  (void)(*opened)->Close();
  return s;
}

void BM_OpenAndFirstList(benchmark::State& state) {
  const Profile& profile = Profile::Get(static_cast<int>(state.range(0)));
  std::vector<Start> runs;
  std::string error;
  for (auto _ : state) {
    Start s = openOnce(profile, error);
    if (!s.ok) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(s.seconds);
    runs.push_back(s);
  }
  report(state, runs);
}
BENCHMARK(BM_OpenAndFirstList)
    ->Arg(0)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_EntryAgainstOpen(benchmark::State& state) {
  const Profile& profile = Profile::Get(static_cast<int>(state.range(0)));
  (void)startOnce(profile);  // warm, as EntryToFirstFrame
  std::vector<Start> starts, opens;
  std::vector<double> start_ms, open_ms;
  std::string error;
  for (auto _ : state) {
    Start s = startOnce(profile);
    if (!s.ok) {
      state.SkipWithError("the start failed or showed no frame");
      return;
    }
    Start o = openOnce(profile, error);
    if (!o.ok) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(s.seconds);
    starts.push_back(s);
    opens.push_back(o);
    start_ms.push_back(s.seconds * 1e3);
    open_ms.push_back(o.seconds * 1e3);
  }
  report(state, starts);
  double open_live = 0;
  for (const Start& o : opens) open_live += static_cast<double>(o.live);
  open_live /= opens.empty() ? 1 : static_cast<double>(opens.size());
  const double median = medianOf(start_ms), open_median = medianOf(open_ms);
  state.counters["median_ms"] = median;
  state.counters["open_median_ms"] = open_median;
  state.counters["open_live_kb"] = open_live / 1024.0;
  if (open_median > 0) state.counters["x_time"] = median / open_median;
  if (open_live > 0) state.counters["x_live"] = state.counters["live_kb"] * 1024.0 / open_live;
}
BENCHMARK(BM_EntryAgainstOpen)
    ->Arg(0)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
}  // namespace kavri::entry
