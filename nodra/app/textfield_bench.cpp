// Text-field costs of the window painter.
//
//   SyncUnchanged        syncTextInput on a focused field that did not change
//                        (allocations per call after warm-up: expected 0)
//   SyncTyped            a character typed into a focused field of N bytes,
//                        then two syncs (the first takes the change)
//   IndexAt              the focused field's IndexAt on a 2 000-character line
//   TextOffsetAtStyle    the canvas's own offset lookup on the same line, the
//                        bound IndexAt is held to (at most 10 % more)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

#include "nodra/app/config.h"
#include "nodra/app/config_internal.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/textfield_internal.h"
#include "nodra/internal/platform/timer.h"
#include "nodra/internal/platform/waker.h"
#include "support/bench/benchalloc.h"

namespace {

using nodra::app::Painter;
using support::bench::allocations;

const nodra::gfx::ID kField = nodra::gfx::Scope{3}.At(1);

struct FieldWindow {
  std::string line;
  nodra::text::Editor editor;
  std::shared_ptr<nodra::window::TextInput> field = std::make_shared<nodra::window::TextInput>();
  std::shared_ptr<Painter> painter;
  nodra::app::NativeWindow native;

  explicit FieldWindow(std::string text) : line(std::move(text)), editor(line) {
    field->Editor = &editor;
    nodra::app::Config c;
    c.Width = 4000;
    c.Height = 100;
    c.Paint = [](nodra::gfx::Canvas& canvas, nodra::gfx::Size) {
      nodra::gfx::HitOptions o;
      o.Role = nodra::gfx::Role::kTextField;
      o.Autofocus = true;
      o.TextBounds = {4, 4, 3990, 20};
      o.TextSize = 12;
      canvas.HitWithOptions(kField, {0, 0, 4000, 28}, "field", o);
    };
    c.TextInput = [f = field](const nodra::window::TextInputContext&) { return f; };
    c.Invalidator =
        std::make_shared<nodra::app::Invalidator>(std::make_shared<nodra::platform::Waker>(
            std::make_shared<nodra::platform::ManualTimers>()));
    auto made = nodra::app::prepareNativeWindow(nullptr, std::move(c));
    if (!made) std::abort();
    native = std::move(*made);
    painter = native.painter;
    for (int i = 0; i < 3; ++i) (void)painter->repaint(nodra::app::kReasonOpen);
  }
  ~FieldWindow() {
    if (native.cleanup) native.cleanup();
  }
};

std::string longLine() {
  std::string s;
  for (int i = 0; s.size() < 2000; ++i) s += (i % 7 == 6) ? ' ' : static_cast<char>('a' + i % 26);
  return s;
}

void SyncUnchanged(benchmark::State& state) {
  FieldWindow w(longLine());
  for (int i = 0; i < 10; ++i) nodra::app::syncTextInput(*w.painter);
  const int64_t before = allocations.load();
  for (auto _ : state) {
    auto r = nodra::app::syncTextInput(*w.painter);
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs/op"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(SyncUnchanged);

// Paragraphs of prose up to n bytes.
std::string prose(size_t n) {
  static constexpr std::string_view kParagraph =
      "The quick brown fox jumps over the lazy dog while the clipboard keeps every copy it "
      "has seen, and the history window finds any of them at once.\n";
  std::string s;
  while (s.size() + kParagraph.size() <= n) s += kParagraph;
  return s;
}

// One character typed into the middle of a focused field of N bytes, then
// syncTextInput: the record takes the change; an unchanged second sync.
void SyncTyped(benchmark::State& state) {
  FieldWindow w(prose(static_cast<size_t>(state.range(0))));
  w.editor.SetSelection(w.editor.RuneCount() / 2, w.editor.RuneCount() / 2);
  static constexpr std::string_view kTyped = "and some more words ";
  size_t typed = 0;
  const auto pass = [&] {
    w.editor.Insert(kTyped.substr(typed++ % kTyped.size(), 1));
    benchmark::DoNotOptimize(nodra::app::syncTextInput(*w.painter));
    benchmark::DoNotOptimize(nodra::app::syncTextInput(*w.painter));
  };
  for (int i = 0; i < 10; ++i) pass();
  const int64_t before = allocations.load();
  for (auto _ : state) pass();
  state.counters["allocs/op"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(SyncTyped)->Arg(100'000)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

void IndexAt(benchmark::State& state) {
  FieldWindow w(longLine());
  auto g = nodra::app::focusedTextGeometry(*w.painter);
  if (!g) std::abort();
  float x = 0;
  for (auto _ : state) {
    auto r = g->IndexAt(x, 10);
    benchmark::DoNotOptimize(r);
    x = x > 3000 ? 0 : x + 37;
  }
}
BENCHMARK(IndexAt);

void TextOffsetAtStyle(benchmark::State& state) {
  FieldWindow w(longLine());
  nodra::gfx::TextStyle style;
  style.Size = 12;
  float x = 0;
  for (auto _ : state) {
    auto r = w.painter->canvas->TextOffsetAtStyle(w.line, style, x);
    benchmark::DoNotOptimize(r);
    x = x > 3000 ? 0 : x + 37;
  }
}
BENCHMARK(TextOffsetAtStyle);

}  // namespace
