// Capture into a store of 100,000 entries, and the privacy rules on a text at
// their length bound.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "internal/clipops/pipeline.h"
#include "internal/clipops/sensitive.h"
#include "support/image/image.h"

namespace kavri::clipops {
namespace {

namespace fs = std::filesystem;

constexpr int kSeedRows = 100000;

// One data directory and store for all capture benchmarks, seeded once.
struct Bench {
  Bench() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("clipops-bench-" + std::to_string(rd()));
    fs::create_directories(dir);
    auto s = store::Open((dir / "kavri.db").string());
    if (!s) std::abort();
    st = std::move(*s);
    auto tx = st->db().Begin();
    if (!tx) std::abort();
    for (int i = 0; i < kSeedRows; ++i) {
      std::string content = "seeded history entry number " + std::to_string(i);
      int64_t at = 1000 + i;
      auto r = tx->Exec(
          "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, preview, "
          "content_hash, created_at, sort_at) VALUES ('text', ?, 'bench.exe', ?, ?, ?, ?, ?)",
          {content, at, content, store::CalcTextHash(content), at, at});
      if (!r) std::abort();
    }
    if (!tx->Commit()) std::abort();
    pipeline = std::make_unique<Pipeline>(st.get(), dir.string());
  }
  ~Bench() {
    pipeline.reset();
    (void)st->Close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::unique_ptr<store::Store> st;
  std::unique_ptr<Pipeline> pipeline;
};

Bench& Shared() {
  static Bench b;
  return b;
}

std::string Filler(size_t n) {
  std::string s;
  s.reserve(n);
  std::mt19937 rng(42);
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "eps ", "zeta, "};
  while (s.size() < n) s += words[rng() % 6];
  s.resize(n);
  return s;
}

void CaptureText(benchmark::State& state) {
  Bench& b = Shared();
  std::string body = Filler(static_cast<size_t>(state.range(0)));
  static int64_t n = 0;  // across runs too: every capture is a new text
  for (auto _ : state) {
    CaptureInput in;
    in.Text = body;
    in.Text.replace(0, 24, fmt::format("{:>24}", ++n));
    in.CapturedAt = 2'000'000 + n;
    auto r = b.pipeline->Capture(std::move(in));
    if (!r) state.SkipWithError(r.error().Message().c_str());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CaptureText)
    ->ArgName("bytes")
    ->Arg(1 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The store's share of a text capture: the duplicate lookup over the text kinds.
void FindTextCandidates(benchmark::State& state) {
  Bench& b = Shared();
  std::string text = Filler(1024);
  for (auto _ : state) {
    auto ids = b.st->FindTextCandidates(text);
    if (!ids) state.SkipWithError(ids.error().Message().c_str());
  }
}
BENCHMARK(FindTextCandidates)->Unit(benchmark::kMillisecond);

void CapturePNG(benchmark::State& state) {
  Bench& b = Shared();
  // Noise does not compress: about 4 MB of PNG.
  support::image::Image img;
  img.width = 1024;
  img.height = 1024;
  img.rgba.resize(size_t{1024} * 1024 * 4);
  std::mt19937 rng(7);
  for (auto& p : img.rgba) p = static_cast<uint8_t>(rng());
  auto png = support::image::EncodePNG(img);
  if (!png) std::abort();
  state.counters["png_bytes"] = static_cast<double>(png->size());
  static int64_t n = 0;
  for (auto _ : state) {
    CaptureInput in;
    in.Kind = ClipKind::kImage;
    in.ImageBytes = *png;
    // Distinct bytes per capture (past the signature): a new attachment each time.
    std::string tag = fmt::format("{:016x}", ++n);
    in.ImageBytes.replace(in.ImageBytes.size() - 40, tag.size(), tag);
    in.ImagesExt = "png";
    in.CapturedAt = 3'000'000 + n;
    auto r = b.pipeline->Capture(std::move(in));
    if (!r) state.SkipWithError(r.error().Message().c_str());
  }
}
BENCHMARK(CapturePNG)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void SensitiveRules(benchmark::State& state) {
  SensitiveInfo rules;
  rules.Enabled = true;
  rules.Kinds = {"url", "phone", "idcard", "email", "secret", "password"};
  for (int i = 0; i < 10; ++i) {
    rules.CustomRules.push_back(fmt::format(R"(order-{}\d{{6}}|ticket #[A-Z]{{3}}{}\b)", i, i));
  }
  std::string text = Filler(kMaxSensitiveTextBytes);  // matches none of the rules
  if (ContainsSensitiveInfo(text, rules)) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(ContainsSensitiveInfo(text, rules));
}
BENCHMARK(SensitiveRules)->Unit(benchmark::kMicrosecond);

// One rule at a time: 0 all built-in kinds, 1 to 6 each built-in kind alone
// (6 is "password", which runs no pattern), 7 the ten custom rules alone.
void SensitiveRulesSplit(benchmark::State& state) {
  SensitiveInfo rules;
  rules.Enabled = true;
  if (state.range(0) == 0) rules.Kinds = {"url", "phone", "idcard", "email", "secret", "password"};
  if (state.range(0) >= 1 && state.range(0) <= 6) {
    const char* k[] = {"url", "phone", "idcard", "email", "secret", "password"};
    rules.Kinds = {k[state.range(0) - 1]};
  }
  if (state.range(0) == 7) {
    for (int i = 0; i < 10; ++i) {
      rules.CustomRules.push_back(fmt::format(R"(order-{}\d{{6}}|ticket #[A-Z]{{3}}{}\b)", i, i));
    }
  }
  std::string text = Filler(kMaxSensitiveTextBytes);
  for (auto _ : state) benchmark::DoNotOptimize(ContainsSensitiveInfo(text, rules));
}
BENCHMARK(SensitiveRulesSplit)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavri::clipops
