// One canvas frame at pixel scale 1.5 (10 000 rectangles of which 1 000
// rounded, 300 shadows, 200 images, 2 000 hits with 30-byte labels), Reset,
// record, Trim, with keeping of the previous frame off and on; and the
// rectangles alone beside Dear ImGui's frame for the same rectangles
// (headless: display size set, font atlas built, NewFrame, AddRectFilled,
// Render). Allocations are counted over the measured frames, after two warm
// frames.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::gfx::Bitmap;
using nodra::gfx::Canvas;
using nodra::gfx::Color;
using nodra::gfx::ID;
using nodra::gfx::Name;
using nodra::gfx::Rect;
using nodra::gfx::Scope;
using support::bench::allocations;

constexpr int kRectangles = 10000;
constexpr int kRounded = 1000;  // every tenth rectangle
constexpr int kShadows = 300;
constexpr int kImages = 200;
constexpr int kHits = 2000;

Rect Box(int i) {
  // A grid of small boxes at fractional positions, so that snapping works.
  return {static_cast<float>(i % 100) * 12.3f + 0.4f, static_cast<float>(i / 100) * 9.7f + 0.2f,
          10.6f, 7.3f};
}

Color Colour(int i) { return {(i % 7) / 7.0f, (i % 5) / 5.0f, (i % 3) / 3.0f, 1}; }

// The rectangles both sides draw, made once so that the loops measure only
// the drawing.
struct Input {
  Input() {
    for (int i = 0; i < kRectangles; ++i) {
      boxes.push_back(Box(i));
      colours.push_back(Colour(i));
      Color c = colours.back();
      packed.push_back(ImGui::ColorConvertFloat4ToU32(ImVec4(c.Red, c.Green, c.Blue, c.Alpha)));
      radii.push_back(i % (kRectangles / kRounded) == 0 ? 4.0f : 0.0f);
    }
  }
  std::vector<Rect> boxes;
  std::vector<Color> colours;
  std::vector<ImU32> packed;
  std::vector<float> radii;
};
const Input& Inputs() {
  static const Input input;
  return input;
}

void RecordRectangles(Canvas& canvas) {
  const Input& in = Inputs();
  for (int i = 0; i < kRectangles; ++i) {
    if (in.radii[i] > 0) {
      canvas.Rounded(in.boxes[i], in.radii[i], in.colours[i]);
    } else {
      canvas.Fill(in.boxes[i], in.colours[i]);
    }
  }
}

struct Scene {
  Scene() {
    for (int i = 0; i < kImages; ++i) {
      Bitmap b;
      b.Pix = std::make_shared<const std::vector<uint8_t>>(32 * 32 * 4);
      b.Width = 32;
      b.Height = 32;
      b.Stride = 32 * 4;
      b.ID = static_cast<uint64_t>(i + 1);
      bitmaps.push_back(b);
    }
    for (int i = 0; i < kHits; ++i) {
      labels.push_back("label " + std::string(24 - std::to_string(i).size(), 'x') +
                       std::to_string(i));  // 30 bytes
    }
  }
  void Frame(Canvas& canvas) const {
    canvas.Reset();
    canvas.SetPixelScale(1.5f);
    canvas.Clip({0, 0, 1300, 1000});
    RecordRectangles(canvas);
    for (int i = 0; i < kShadows; ++i) {
      canvas.Shadow(Box(i * 33), 4, {0, 2, 6, 0}, {0, 0, 0, 0.2f});
    }
    for (int i = 0; i < kImages; ++i) canvas.DrawBitmap(bitmaps[i], Box(i * 50));
    static const nodra::gfx::HitOptions kPlain;
    for (int i = 0; i < kHits; ++i) {
      canvas.HitWithOptions(ID{Scope{2}, Name{static_cast<uint32_t>(i)}}, Box(i * 5), labels[i],
                            kPlain);
    }
    canvas.Unclip();
    canvas.Trim();
  }
  std::vector<Bitmap> bitmaps;
  std::vector<std::string> labels;
};

void Frame(benchmark::State& state) {
  const bool keep = state.range(0) != 0;
  Scene scene;
  Canvas canvas;
  if (keep) canvas.KeepPrevious();
  scene.Frame(canvas);
  scene.Frame(canvas);
  long before = allocations.load();
  for (auto _ : state) {
    scene.Frame(canvas);
    benchmark::DoNotOptimize(canvas.Rectangles().data());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(Frame)->ArgName("keep")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Reset and the 10 000 rectangles.
void CanvasRectangles(benchmark::State& state) {
  Canvas canvas;
  canvas.SetPixelScale(1.5f);
  canvas.Reset();
  RecordRectangles(canvas);
  long before = allocations.load();
  for (auto _ : state) {
    canvas.Reset();
    canvas.SetPixelScale(1.5f);
    RecordRectangles(canvas);
    benchmark::DoNotOptimize(canvas.Rectangles().data());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(CanvasRectangles)->Unit(benchmark::kMicrosecond);

// Dear ImGui's frame for the same rectangles. Its draw lists use 16-bit
// indices, so the rectangles are spread over windows of 1 000 each (an
// anti-aliased square takes 8 vertices, a rounded one a few dozen).
void ImGuiRectangles(benchmark::State& state) {
  ImGuiContext* context = support::bench::NewHeadlessImGui();
  constexpr int kWindows = kRectangles / 1000;
  const char* names[kWindows] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  const Input& in = Inputs();
  auto frame = [&] {
    ImGui::NewFrame();
    for (int w = 0; w < kWindows; ++w) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1300, 1000));
      ImGui::Begin(names[w], nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                       ImGuiWindowFlags_NoBackground);
      ImDrawList* list = ImGui::GetWindowDrawList();
      for (int i = w * 1000; i < (w + 1) * 1000; ++i) {
        const Rect& b = in.boxes[i];
        list->AddRectFilled(ImVec2(b.X, b.Y), ImVec2(b.X + b.Width, b.Y + b.Height), in.packed[i],
                            in.radii[i]);
      }
      ImGui::End();
    }
    ImGui::Render();
  };
  frame();
  frame();
  long before = allocations.load();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
  ImGui::DestroyContext(context);
}
BENCHMARK(ImGuiRectangles)->Unit(benchmark::kMicrosecond);

}  // namespace
