// One window's pass, canvas recording + Build + Trim, at pixel scale 1.5
// over 5 000 rectangles (2 000 rounded), 500 triangles, 200 shadows, 1 500
// texts of 30 bytes and 50 images: an unchanged pass, a hover pass (two
// rectangles recoloured), a scroll pass (everything moves by one pixel, so
// every label is rebuilt) and a first frame (a new builder). Beside them,
// Dear ImGui's whole frame for the same content (headless: display size set,
// font atlas built, NewFrame, AddRectFilled with rounding, AddTriangleFilled,
// AddText, AddImage, Render; it has no box shadows). Allocations are counted
// over the measured passes after two warm ones.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/icon_test.h"
#include "nodra/internal/framebuild/builder.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::framebuild::Builder;
using nodra::gfx::Bitmap;
using nodra::gfx::Canvas;
using nodra::gfx::Color;
using nodra::gfx::Rect;
using support::bench::allocations;

constexpr int kRectangles = 5000;
constexpr int kTriangles = 500;
constexpr int kShadows = 200;
constexpr int kTexts = 1500;
constexpr int kImages = 50;
constexpr int kHoverA = 1200, kHoverB = 3400;  // the recoloured rectangles

struct Content {
  std::vector<Rect> boxes;
  std::vector<float> radii;
  std::vector<std::string> texts;
  Bitmap bitmap;
  Content() {
    for (int i = 0; i < kRectangles; ++i) {
      boxes.push_back({float(i % 100) * 19.0f, float(i / 100) * 21.0f, 16, 18});
      radii.push_back(i % 5 < 2 ? 4.0f : 0.0f);  // 2 000 rounded
    }
    for (int i = 0; i < kTexts; ++i) {
      std::string t = "label " + std::to_string(i) + " of the bench list";
      t.resize(30, '.');
      texts.push_back(t);
    }
    bitmap.Pix = std::make_shared<const std::vector<uint8_t>>(32 * 32 * 4, 0x80);
    bitmap.Width = bitmap.Height = 32;
    bitmap.Stride = 128;
    bitmap.ID = 77;
    bitmap.Version = 1;
  }
};
const Content& content() {
  static const Content c;
  return c;
}

const Color kFill{0.2f, 0.3f, 0.4f, 1}, kHover{0.9f, 0.3f, 0.1f, 1}, kInk{1, 1, 1, 1};

void Record(Canvas& canvas, float dy, bool hover) {
  const Content& c = content();
  canvas.Reset();
  canvas.SetPixelScale(1.5f);
  canvas.BeginFrame();
  for (int i = 0; i < kRectangles; ++i) {
    Rect b = c.boxes[i];
    b.Y += dy;
    const Color colour = hover && (i == kHoverA || i == kHoverB) ? kHover : kFill;
    if (c.radii[i] > 0) {
      canvas.Rounded(b, c.radii[i], colour);
    } else {
      canvas.Fill(b, colour);
    }
  }
  for (int i = 0; i < kTriangles; ++i) {
    const float x = float(i % 50) * 38, y = float(i / 50) * 40 + dy;
    canvas.AppendTriangle(
        {.Points = {{{x, y}, {x + 12, y}, {x, y + 12}}}, .Color = kInk, .EdgeMask = 7});
  }
  for (int i = 0; i < kShadows; ++i) {
    canvas.Shadow({float(i % 20) * 90, float(i / 20) * 100 + dy, 60, 40}, 6, {0, 2, 8, 0},
                  {0, 0, 0, 0.3f});
  }
  for (int i = 0; i < kTexts; ++i) {
    canvas.Label(c.texts[i], {float(i % 10) * 190, float(i / 10) * 14 + dy, 180, 14},
                 {.Size = 12, .Color = kInk});
  }
  for (int i = 0; i < kImages; ++i) {
    canvas.DrawBitmap(c.bitmap, {float(i % 10) * 40, float(i / 10) * 40 + dy, 32, 32});
  }
  canvas.EndFrame();
}

// Passes of record(n), Build, seen(frame, n), Trim: two to warm up, then the
// measured ones, with the allocations per pass.
template <typename Record, typename Seen>
void MeasurePasses(benchmark::State& state, Canvas& canvas, Builder& builder, Record&& record,
                   Seen&& seen) {
  int n = 0;
  auto pass = [&] {
    record(n);
    auto frame = builder.Build();
    if (!frame) {
      state.SkipWithError("build failed");
      return;
    }
    seen(*frame, n);
    benchmark::DoNotOptimize(frame->Rectangles.data());
    builder.Trim();
    canvas.Trim();
    ++n;
  };
  pass();
  pass();
  const long before = allocations.load();
  for (auto _ : state) pass();
  state.counters["allocs/pass"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

// mode 0 unchanged, 1 hover (toggled each pass), 2 scroll (1 px each pass).
void Pass(benchmark::State& state, int mode) {
  Canvas canvas;
  Builder builder = Builder::New(canvas);
  nodra::render::Update hover_update;
  MeasurePasses(
      state, canvas, builder,
      [&](int n) { Record(canvas, mode == 2 ? float(n % 2) : 0, mode == 1 && n % 2 == 1); },
      [&](const nodra::platform::Frame& frame, int n) {
        if (mode == 1 && n % 2 == 1) hover_update = frame.Update;
      });
  if (mode == 1) {
    state.counters["update.first"] = hover_update.First;
    state.counters["update.count"] = hover_update.Count;
  }
}
void Unchanged(benchmark::State& s) { Pass(s, 0); }
void Hover(benchmark::State& s) { Pass(s, 1); }
void Scroll(benchmark::State& s) { Pass(s, 2); }

// The canvas recording alone, to tell the builder's share of a pass.
void RecordingOnly(benchmark::State& state) {
  Canvas canvas;
  Record(canvas, 0, false);
  for (auto _ : state) {
    Record(canvas, 0, false);
    canvas.Trim();
  }
}

// A new builder's first frame; "live_kb" is the heap the builder keeps
// once it has built it (its scene, instance store and lists).
void FirstFrame(benchmark::State& state) {
  Canvas canvas;
  Record(canvas, 0, false);
  long long kept = 0;
  for (auto _ : state) {
    Record(canvas, 0, false);
    const long long live0 = support::bench::liveBytes.load();
    Builder builder = Builder::New(canvas);
    auto frame = builder.Build();
    benchmark::DoNotOptimize(frame->Rectangles.data());
    builder.Trim();
    kept = support::bench::liveBytes.load() - live0;
    canvas.Trim();
  }
  state.counters["live_kb"] = static_cast<double>(kept) / 1024.0;
}

// Dear ImGui's frame for the same content. Its draw lists use 16-bit
// indices, so the content is spread over windows well under 65 535 vertices.
void ImGuiFrame(benchmark::State& state) {
  ImGuiContext* context = support::bench::NewHeadlessImGui();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplayFramebufferScale = ImVec2(1.5f, 1.5f);
  const Content& c = content();
  const ImU32 fill = ImGui::ColorConvertFloat4ToU32(ImVec4(kFill.Red, kFill.Green, kFill.Blue, 1));
  const ImU32 ink = IM_COL32_WHITE;
  char names[64][8];
  for (int i = 0; i < 64; ++i) snprintf(names[i], sizeof names[i], "w%d", i);
  int window = 0;
  auto begin = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1920, 1080));
    ImGui::Begin(names[window++], nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoBackground);
    return ImGui::GetWindowDrawList();
  };
  auto frame = [&] {
    window = 0;
    ImGui::NewFrame();
    for (int w = 0; w < kRectangles / 500; ++w) {
      ImDrawList* list = begin();
      for (int i = w * 500; i < (w + 1) * 500; ++i) {
        const Rect& b = c.boxes[i];
        list->AddRectFilled(ImVec2(b.X, b.Y), ImVec2(b.X + b.Width, b.Y + b.Height), fill,
                            c.radii[i]);
      }
      ImGui::End();
    }
    ImDrawList* list = begin();
    for (int i = 0; i < kTriangles; ++i) {
      const float x = float(i % 50) * 38, y = float(i / 50) * 40;
      list->AddTriangleFilled(ImVec2(x, y), ImVec2(x + 12, y), ImVec2(x, y + 12), ink);
    }
    for (int i = 0; i < kImages; ++i) {
      const float x = float(i % 10) * 40, y = float(i / 10) * 40;
      list->AddImage(io.Fonts->TexID, ImVec2(x, y), ImVec2(x + 32, y + 32));
    }
    ImGui::End();
    for (int w = 0; w < kTexts / 100; ++w) {
      ImDrawList* texts = begin();
      for (int i = w * 100; i < (w + 1) * 100; ++i) {
        texts->AddText(ImVec2(float(i % 10) * 190, float(i / 10) * 14), ink, c.texts[i].data(),
                       c.texts[i].data() + c.texts[i].size());
      }
      ImGui::End();
    }
    ImGui::Render();
  };
  frame();
  frame();
  const long before = allocations.load();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
  ImGui::DestroyContext(context);
}

// The whole frame of the icon and outline benchmarks of nodra/gfx: 200
// cached 16 px icons (127 triangles each) or 100 rounded outlines 100 x 40
// (radius 8, width 1: 64 triangles each) at pixel scale 1, recorded, built
// and trimmed; unchanged passes, or passes that move everything by a pixel
// (every instance rewritten). The recording alone is the gfx benchmark.
void IconPass(benchmark::State& state, bool outlines, bool moving) {
  Canvas canvas;
  Builder builder = Builder::New(canvas);
  static const nodra::gfx::Icon icon =
      nodra::gfx::testing::StrokedIcon(nodra::gfx::testing::TwoContours());
  const auto record = [&](int n) {
    const float d = moving ? float(n % 2) : 0;
    canvas.Reset();
    canvas.SetPixelScale(1);
    if (outlines) {
      for (int i = 0; i < 100; i++) {
        canvas.RoundedOutline({float(i % 10) * 110 + d, float(i / 10) * 50, 100, 40}, 8, 1,
                              {0.2f, 0.2f, 0.2f, 1});
      }
    } else {
      for (int i = 0; i < 200; i++) {
        canvas.DrawIcon(icon, {float(i % 20) * 20 + d, float(i / 20) * 20, 16, 16},
                        {0.1f, 0.1f, 0.1f, 1});
      }
    }
  };
  MeasurePasses(state, canvas, builder, record, [](const nodra::platform::Frame&, int) {});
  state.counters["instances"] = static_cast<double>(builder.Rectangles().size());
}
void Icons200Unchanged(benchmark::State& s) { IconPass(s, false, false); }
void Icons200Moving(benchmark::State& s) { IconPass(s, false, true); }
void Outlines100Unchanged(benchmark::State& s) { IconPass(s, true, false); }
void Outlines100Moving(benchmark::State& s) { IconPass(s, true, true); }
BENCHMARK(Icons200Unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(Icons200Moving)->Unit(benchmark::kMicrosecond);
BENCHMARK(Outlines100Unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(Outlines100Moving)->Unit(benchmark::kMicrosecond);

BENCHMARK(Unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(Hover)->Unit(benchmark::kMicrosecond);
BENCHMARK(Scroll)->Unit(benchmark::kMicrosecond);
BENCHMARK(RecordingOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(FirstFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiFrame)->Unit(benchmark::kMicrosecond);

}  // namespace


