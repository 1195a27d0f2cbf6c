// Capture into a store of 100,000 entries, and the privacy rules on a text at
// their length bound.
#include <benchmark/benchmark.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <filesystem>
#include <random>

#include "internal/clipops/pipeline.h"
#include "internal/store/benchseed.h"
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
    store::SeedTextRows(*st, kSeedRows);
    pipeline = std::make_unique<Pipeline>(st, dir.string());
  }
  ~Bench() {
    pipeline.reset();
    (void)st->Close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::shared_ptr<store::Store> st;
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

// A copy of a text already in the history: the duplicate lookup and the
// merge's write into the stored row (the seeded rows, taken in turn).
void CaptureRecopy(benchmark::State& state) {
  Bench& b = Shared();
  static int64_t n = 0;
  for (auto _ : state) {
    CaptureInput in;
    in.Text = "seeded history entry number " + std::to_string(n % kSeedRows);
    in.CapturedAt = 3'000'000 + ++n;
    auto r = b.pipeline->Capture(std::move(in));
    if (!r || !r->Duplicate) state.SkipWithError("no merge");
  }
}
BENCHMARK(CaptureRecopy)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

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

// The peer of SensitiveRulesSplit/0: the same five built-in patterns (the
// password kind runs none) in one RE2::Set, matched directly.
void SensitiveRulesRE2Set(benchmark::State& state) {
  RE2::Options opts;
  opts.set_log_errors(false);
  RE2::Set set(opts, RE2::UNANCHORED);
  for (
      const char* p : {
          R"((?i)(?:[a-zA-Z][a-zA-Z0-9+\-.]*://|www\.)\S+)",
          R"((?:\+?86)?[-\s(]*1[3-9]\d{1}[-\s)]*\d{4}[-\s]*\d{4})",
          R"(\b[1-9]\d{5}[1-9]\d{3}((0\d)|(1[0-2]))(([012]\d)|3[0-1])\d{3}([0-9Xx])\b)",
          R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})",
          R"((?i)(?:(?:sk|hf|ghp|gho|xoxb|xoxp|xapp|github_pat)[-_][A-Za-z0-9_-]{20,})"
          R"(|(?:password|secret|token|bearer|api[_-]?key|access[_-]?key)[\s:=]+[A-Za-z0-9_-]{16,}))",
      }) {
    if (set.Add(p, nullptr) < 0) std::abort();
  }
  if (!set.Compile()) std::abort();
  std::string text = Filler(kMaxSensitiveTextBytes);
  if (set.Match(text, nullptr)) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(set.Match(text, nullptr));
}
BENCHMARK(SensitiveRulesRE2Set)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavri::clipops
