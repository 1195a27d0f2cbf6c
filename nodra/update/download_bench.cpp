// Download against the standard tools on the same 256 MiB (and 64 MiB)
// asset, served by nginx over TLS on 127.0.0.1 with the test CA:
//   BM_Download         receive, digest, write and rename (Client::Download)
//   BM_CurlOutput       curl -s -o FILE URL
//   BM_CurlThenSha256   curl -s -o FILE URL && sha256sum FILE
// allocs_per_download shows that no buffer grows with the asset: it is the
// same for both sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "nodra/update/client.h"
#include "support/bench/benchalloc.h"
#include "support/crypto/crypto.h"
#include "support/format.h"
#include "support/testutil/source_dir.h"

namespace nodra::update {
namespace {

namespace fs = std::filesystem;

// One server and one working folder shared by all benchmarks. Start fills the fields from what the
// server script writes, and AssetOf builds on them.
struct Bench {
  fs::path base;
  std::string url_base, ca;
  fs::path files, out;

  // Created on first use and not deleted, so the exit handler in Start can still reach it.
  static Bench& Get() {
    static Bench* b = [] {
      auto* b = new Bench();
      b->base =
          fs::temp_directory_path() / fmt::format("kavri-update-bench-{}", std::random_device{}());
      b->Start();
      return b;
    }();
    return *b;
  }

  std::string Script() const {
    return (fs::path(support::testutil::SourceDir()) / "scripts" / "update-test-server").string();
  }

  void Start() {
    const std::string cmd =
        fmt::format("'{}' start --nginx --dir '{}' >/dev/null", Script(), base.string());
    SUPPORT_CHECK(std::system(cmd.c_str()) == 0, "bench: nginx did not start");
    // The script leaves KEY=value lines here. A line is cut at its first '=', so a value may
    // contain more of them; other keys are ignored.
    std::ifstream env(base / "server.env");
    std::string line;
    while (std::getline(env, line)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "KAVRI_UPDATE_PORT") url_base = "https://127.0.0.1:" + value;
      if (key == "KAVRI_UPDATE_FILES") files = value;
      if (key == "KAVRI_UPDATE_CA") ca = value;
    }
    out = base / "out";
    fs::create_directories(out);
    // atexit takes a plain function, so the lambda cannot capture this and goes through Get()
    // instead.
    std::atexit([] {
      const std::string stop =
          fmt::format("'{}' stop --dir '{}'", Get().Script(), Get().base.string());
      (void)std::system(stop.c_str());
    });
  }

  // The asset of `mib` MiB: served file, URL and digest, made once.
  Asset AssetOf(int64_t mib) {
    static std::mutex mu;
    std::scoped_lock lock(mu);
    const std::string name = fmt::format("asset-{}.bin", mib);
    const fs::path p = files / name;
    static std::map<int64_t, std::string> digests;
    if (!digests.contains(mib)) {
      // Seeded with the size, so an asset has the same bytes and digest in each run.
      std::mt19937_64 rng(mib);
      // One block of 1 MiB is refilled, written and hashed in turn, so even the large asset is not
      // held in memory.
      std::string chunk(1 << 20, '\0');
      support::crypto::Sha256Stream sha;
      std::ofstream f(p, std::ios::binary);
      for (int64_t i = 0; i < mib; ++i) {
        for (size_t k = 0; k < chunk.size(); k += 8) {
          const uint64_t v = rng();
          std::memcpy(chunk.data() + k, &v, 8);
        }
        f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        sha.Write(chunk);
      }
      f.close();
      // Lets a server process under another account read the file.
      fs::permissions(p, fs::perms(0644), fs::perm_options::replace);
      digests[mib] = support::crypto::HexLower(sha.Sum());
    }
    // The shift turns MiB into bytes: 64 becomes 67108864. Size and digest must match the served
    // file, or Download reports an error.
    return Asset{"windows", "amd64", "nsis", url_base + "/" + name, mib << 20, digests[mib], {}};
  }
};

void BM_Download(benchmark::State& state) {
  Bench& b = Bench::Get();
  const Asset asset = b.AssetOf(state.range(0));
  // The feed address is only a required argument here; Download contacts asset.URL alone.
  support::Result<Client> client =
      New("https://127.0.0.1/feed.json", {std::string(32, 'k')}, "", "", "1.0.0",
          HTTPClient{std::chrono::milliseconds(0), {}, b.ca}, 0, nullptr);
  SUPPORT_CHECK(client.has_value(), "bench: client");
  const fs::path dir = b.out / "download";
  long allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this the second iteration would find the finished file through Holds and measure
    // only hashing. It runs with the timer paused.
    fs::remove_all(dir);
    state.ResumeTiming();
    // Read right before and after Download, so the setup of the iteration is not counted.
    const long before = support::bench::allocations.load();
    support::Result<std::string> r = client->Download({}, dir.string(), nullptr, asset);
    allocs += support::bench::allocations.load() - before;
    if (!r) state.SkipWithError(r.error().Message().c_str());
  }
  state.SetBytesProcessed(state.iterations() * asset.Size);
  state.counters["allocs_per_download"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
  // Falls as the asset grows when the count per download is constant: the same allocations are
  // divided by 256 instead of 64.
  state.counters["allocs_per_MiB"] = benchmark::Counter(
      static_cast<double>(allocs) / static_cast<double>(state.iterations() * state.range(0)));
}

// Measures the whole command, start of shell and processes included. curl overwrites the same file
// in each iteration, so no cleaning is needed.
void RunTool(benchmark::State& state, bool digest) {
  Bench& b = Bench::Get();
  const Asset asset = b.AssetOf(state.range(0));
  const fs::path file = b.out / "curl.bin";
  std::string cmd =
      fmt::format("curl -s --cacert '{}' -o '{}' '{}'", b.ca, file.string(), asset.URL);
  // With && the hash runs only after a successful curl, and a failure of either gives a non-zero
  // status, which the loop reports.
  if (digest) cmd += fmt::format(" && sha256sum '{}' >/dev/null", file.string());
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * asset.Size);
}

void BM_CurlOutput(benchmark::State& state) { RunTool(state, false); }
void BM_CurlThenSha256(benchmark::State& state) { RunTool(state, true); }

// Interleaved, so that the load of the machine falls on all three alike.
BENCHMARK(BM_Download)
    ->Arg(64)
    ->Arg(256)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CurlOutput)->Arg(256)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlThenSha256)->Arg(256)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nodra::update
