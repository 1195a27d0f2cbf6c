// Benchmarks of transforming recorded content, presence exits and rounded
// clip cuts. "allocs_per_frame" counts allocations after warm-up; the pose
// frame with stroke-coverage triangles shows the one copy each of those makes.
#include <benchmark/benchmark.h>

#include <numbers>

#include "nodra/gfx/canvas.h"
#include "support/bench/benchalloc.h"

namespace nodra::gfx {

// Texts are recorded directly: the text recording API lives elsewhere.
struct TransformTestAccess {
  static void AddText(Canvas& c, Rect bounds) {
    Text& t = c.frame_.texts.Next();
    t.Bounds = bounds;
    t.HasQuad = false;
    t.Style.Color = {0, 0, 0, 1};
    t.Order = c.nextOrder();
  }
};

namespace {

constexpr Color kRed{1, 0, 0, 1};
constexpr int64_t kMs = 1'000'000;

// Warms frame up, runs it per iteration and counts allocations per frame.
template <typename Frame>
int64_t Measure(benchmark::State& state, Frame&& frame) {
  for (int warm = 0; warm < 3; ++warm) frame();
  const long before = support::bench::allocations.load();
  int64_t frames = 0;
  for (auto _ : state) {
    frame();
    ++frames;
  }
  state.counters["allocs_per_frame"] =
      double(support::bench::allocations.load() - before) / double(frames);
  return frames;
}

void PoseFrame(Canvas& canvas, int64_t& clock, bool coverage, bool pose) {
  static const auto shared = std::make_shared<const StrokeCoverage>();
  clock += 16 * kMs;
  canvas.Reset();
  canvas.BeginFrame();
  if (pose) canvas.BeginPose(ID{}, 0, Pose{.Fade = 0.2f, .Rotate = 0.3f}, {}, {400, 300});
  for (int i = 0; i < 1000; i++) {
    canvas.Fill({float(i % 40) * 20, float(i / 40) * 20, 18, 18}, kRed);
  }
  for (int i = 0; i < 500; i++) {
    const float x = float(i % 25) * 30, y = float(i / 25) * 30;
    canvas.AppendTriangle(Triangle{.Points = {{{x, y}, {x + 10, y}, {x, y + 10}}},
                                   .Color = kRed,
                                   .EdgeMask = 7,
                                   .Coverage = coverage ? shared : nullptr});
  }
  for (int i = 0; i < 500; i++) {
    TransformTestAccess::AddText(canvas, {float(i % 20) * 40, float(i / 20) * 16, 36, 14});
  }
  if (pose) canvas.EndPose();
  canvas.EndFrame();
}

void RunPose(benchmark::State& state, bool coverage, bool pose) {
  Canvas canvas;
  int64_t clock = 0;
  canvas.SetClock([&clock] { return clock; });
  Measure(state, [&] { PoseFrame(canvas, clock, coverage, pose); });
}

// The whole frame of 2 000 items with and without the turned, faded pose:
// the difference is EndPose.
void BM_PoseRotate2000(benchmark::State& state) { RunPose(state, false, true); }
void BM_Record2000NoPose(benchmark::State& state) { RunPose(state, false, false); }
void BM_PoseRotate2000Coverage(benchmark::State& state) { RunPose(state, true, true); }
BENCHMARK(BM_PoseRotate2000);
BENCHMARK(BM_Record2000NoPose);
BENCHMARK(BM_PoseRotate2000Coverage);

// A 300-item popover leaving over an hour: every frame replays its snapshot.
void BM_PresenceExitReplay300(benchmark::State& state) {
  Canvas canvas;
  int64_t clock = 0;
  canvas.SetClock([&clock] { return clock; });
  const Presence presence{.Motion = {.Duration = 3'600'000 * kMs}, .Fade = true, .SlideOut = {0, 8}};
  const ID popup{Scope{5}, Index(1)};
  for (int f = 0; f < 2; f++) {
    clock += 16 * kMs;
    canvas.Reset();
    canvas.BeginFrame();
    canvas.BeginPresence(popup, 0, presence, {100, 100});
    for (int i = 0; i < 300; i++) canvas.Fill({float(i % 10) * 20, float(i / 10) * 20, 18, 18}, kRed);
    canvas.EndPresence();
    canvas.EndFrame();
  }
  const auto frame = [&] {
    clock += 16 * kMs;
    canvas.Reset();
    canvas.BeginFrame();
    canvas.EndFrame();
  };
  Measure(state, frame);
  state.counters["replayed"] = double(canvas.Rectangles().size());
}
BENCHMARK(BM_PresenceExitReplay300);

// 1 000 rectangles reaching the corners of a radius-12 rounded clip.
void BM_FillRoundedCorners1000(benchmark::State& state) {
  Canvas canvas;
  const auto frame = [&] {
    canvas.Reset();
    canvas.ClipRounded({0, 0, 200, 120}, 12);
    for (int i = 0; i < 1000; i++) {
      const float d = float(i % 8);
      canvas.Fill({(i & 1) ? 150 + d : -d, (i & 2) ? 80 + d : -d, 50, 40}, kRed);
    }
    canvas.Unclip();
  };
  const int64_t frames = Measure(state, frame);
  state.counters["ns_per_rect"] = benchmark::Counter(
      double(frames) * 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FillRoundedCorners1000);

}  // namespace
}  // namespace nodra::gfx
