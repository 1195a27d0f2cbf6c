// The instance store at 100 000 instances, against Dear ImGui rebuilding a
// draw list of as many plain rectangles every frame (the anchor: no peer keeps
// a retained instance array like this one).
//
// Each case times one frame as the frame builder runs it: the scene calls,
// the drain and Apply. What only restores the starting state between frames
// is not timed. "allocs" is the allocation count of the timed part per frame,
// after a warm-up frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "nodra/internal/render/store.h"
#include "nodra/internal/scene/scene.h"
#include "support/bench/benchalloc.h"

#ifdef KAVRI_HAVE_IMGUI
#include <imgui.h>

#include "support/bench/imguipeer.h"
#endif

namespace nodra::render {
namespace {

using scene::ID;
using Clock = std::chrono::steady_clock;

constexpr int kInstances = 100'000;
constexpr scene::Color kRed{1, 0, 0, 1};
constexpr scene::Color kBlue{0, 0, 1, 1};

scene::Rect BoxOf(int i) {
  return {static_cast<float>(i % 400), static_cast<float>(i / 400), 8, 8};
}

// A scene of kInstances rounded rectangles under the root and the store
// that has applied it.
struct World {
  scene::Scene scene = scene::Scene::NewWithCapacity(kInstances + 1024);
  Store store;
  std::vector<scene::Change> changes;
  std::vector<ID> ids;

  World() {
    changes.reserve(kInstances + 1024);
    ID previous = 0;
    for (int i = 0; i < kInstances; ++i) {
      previous = scene.InsertRoundedRectangle(scene.Root(), previous, BoxOf(i), kRed, 2).first;
      ids.push_back(previous);
    }
    Frame();
  }
  void Frame() {
    changes.clear();
    scene.DrainChanges(changes);
    auto u = store.Apply(changes);
    if (!u) std::abort();
    benchmark::DoNotOptimize(*u);
  }
  ID Insert(ID previous, int i) {
    return scene.InsertRoundedRectangle(scene.Root(), previous, BoxOf(i), kBlue, 2).first;
  }
};

// Runs `timed` once untimed to warm up, then per iteration times it, counts
// its allocations, and runs `restore` untimed.
template <class Timed, class Restore>
void Measure(benchmark::State& state, Timed timed, Restore restore) {
  timed();
  restore();
  long allocs = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    long before = support::bench::allocations.load();
    auto start = Clock::now();
    timed();
    auto end = Clock::now();
    allocs += support::bench::allocations.load() - before;
    ++frames;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    restore();
  }
  state.counters["allocs"] = static_cast<double>(allocs) / static_cast<double>(frames);
}

void BM_RewriteInPlace100(benchmark::State& state) {
  World w;
  bool blue = false;
  Measure(
      state,
      [&] {
        blue = !blue;
        for (int k = 0; k < 100; ++k) {
          int i = k * (kInstances / 100);
          w.scene.SetRoundedRectangle(w.ids[i], BoxOf(i), blue ? kBlue : kRed, 2);
        }
        w.Frame();
      },
      [] {});
}

void BM_Append100Chained(benchmark::State& state) {
  World w;
  std::vector<ID> added;
  Measure(
      state,
      [&] {
        ID previous = w.ids.back();
        added.clear();
        for (int k = 0; k < 100; ++k) added.push_back(previous = w.Insert(previous, k));
        w.Frame();
      },
      [&] {
        for (ID id : added) w.scene.Remove(id);
        w.Frame();
      });
}

void BM_InsertMiddle(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  World w;
  std::vector<ID> added;
  Measure(
      state,
      [&] {
        added.clear();
        for (int k = 0; k < n; ++k) {
          int i = (k + 1) * (kInstances / (n + 1));
          added.push_back(w.Insert(w.ids[i], i));
        }
        w.Frame();
      },
      [&] {
        for (ID id : added) w.scene.Remove(id);
        w.Frame();
      });
}

void BM_DeleteScattered100(benchmark::State& state) {
  World w;
  // Which model positions to remove, spread over the whole array; the
  // removed ones come back at the end (a chained append) so that the array
  // keeps its length.
  std::vector<int> at;
  for (int k = 0; k < 100; ++k) at.push_back(k * (kInstances / 100) + 7);
  Measure(
      state,
      [&] {
        for (int i : at) w.scene.Remove(w.ids[i]);
        w.Frame();
      },
      [&] {
        for (int i : at) w.ids[i] = 0;
        std::erase(w.ids, ID{0});
        ID previous = w.ids.back();
        for (int k = 0; k < 100; ++k) w.ids.push_back(previous = w.Insert(previous, k));
        w.Frame();
      });
}

void BM_FirstFrame(benchmark::State& state) {
  scene::Scene s = scene::Scene::NewWithCapacity(kInstances + 1);
  ID previous = 0;
  for (int i = 0; i < kInstances; ++i) {
    previous = s.InsertRoundedRectangle(s.Root(), previous, BoxOf(i), kRed, 2).first;
  }
  std::vector<scene::Change> changes;
  s.DrainChanges(changes);
  for (auto _ : state) {
    Store store;
    auto u = store.Apply(changes);
    benchmark::DoNotOptimize(u);
  }
}

void BM_GroupBatches50Runs(benchmark::State& state) {
  std::vector<Rectangle> rects(kInstances);
  const int run = kInstances / 50;
  for (int i = 0; i < kInstances; ++i) {
    rects[i].Layer = static_cast<uint16_t>((i / run) % 2 == 0 ? 1 : 0);
    rects[i].Clipped = (i / run) % 3 == 0;
    rects[i].Clip = {0, 0, 100, 100};
  }
  std::vector<Batch> batches;
  GroupBatches(batches, rects);
  long before = support::bench::allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(GroupBatches(batches, rects).data());
  }
  state.counters["allocs"] = static_cast<double>(support::bench::allocations.load() - before) /
                             static_cast<double>(state.iterations());
  state.counters["batches"] = static_cast<double>(batches.size());
}

#ifdef KAVRI_HAVE_IMGUI
void BM_ImGuiRebuild100k(benchmark::State& state) {
  support::bench::NewHeadlessImGui();
  ImGuiIO& io = ImGui::GetIO();
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // more than 64k vertices
  auto frame = [] {
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    for (int i = 0; i < kInstances; ++i) {
      scene::Rect b = BoxOf(i);
      list->AddRectFilled(ImVec2(b.X, b.Y), ImVec2(b.X + b.Width, b.Y + b.Height), 0xFF0000FF);
    }
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  };
  frame();
  long before = support::bench::allocations.load();
  for (auto _ : state) frame();
  state.counters["allocs"] = static_cast<double>(support::bench::allocations.load() - before) /
                             static_cast<double>(state.iterations());
  ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiRebuild100k)->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK(BM_RewriteInPlace100)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append100Chained)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertMiddle)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteScattered100)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupBatches50Runs)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nodra::render
