// The text overlay's steady state: a keystroke in a large field (answered at
// once, then the page frame merged), a caret blink and a pointer drag, with
// the allocations the overlay makes; and Dear ImGui's multi-line text input
// over the same text, as the peer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nodra/internal/platform/textoverlay.h"
#include "nodra/text/editor.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace nodra::platform {
namespace {

// Monospace measuring without bookkeeping, so the engine allocates nothing.
class benchEngine : public gfx::TextEngine {
 public:
  float Width(std::string_view text, float, float) override { return 7.0f * text.size(); }
  float Caret(std::string_view, float, float, int64_t index) override { return 7.0f * index; }
  int64_t OffsetAt(std::string_view, float, float, float x) override {
    return static_cast<int64_t>(x / 7);
  }
  std::vector<gfx::TextSpan>& Selection(std::vector<gfx::TextSpan>& buffer, std::string_view,
                                        float, float, int64_t from, int64_t to) override {
    buffer.push_back({7.0f * from, 7.0f * (to - from)});
    return buffer;
  }
};

struct benchSystem : TextOverlaySystem {
  TextOverlay* overlay = nullptr;
  int caretOnly = 0, frames = 0;
  bool WindowExists() override { return true; }
  uint32_t CaretBlinkTime() override { return 530; }
  support::Result<uintptr_t> StartCaretTimer(uint32_t) override { return uintptr_t{1}; }
  void KillCaretTimer(uintptr_t) override {}
  support::Status UpdateCaretInstance(std::span<const render::Rectangle>,
                                      render::Update u) override {
    if (u.Count == 1) ++caretOnly;
    return support::Ok();
  }
  void InvalidateWindow() override {}
  float WindowScale() override { return 1; }
  void FailWindow(const support::Error&) override { std::abort(); }
  bool WindowHasError() override { return false; }
  void ApplyTextFrame(support::Result<Frame> frame) override {
    auto r = overlay->prepareFrameWithCancel(true, nullptr, *frame);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r->Frame.Update);
    ++frames;
  }
  void UpdateIMEAssociation() override {}
  void PositionCompositionWindow() override {}
  void CancelNativeComposition() override {}
};

std::string fieldText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    for (int j = 0; j < 80; ++j) text += static_cast<char>('a' + (i + j) % 26);
    if (i + 1 < lines) text += '\n';
  }
  return text;
}

// One overlay focused on a field of `lines` lines with the caret in the
// middle; the handler answers each keystroke at once by lending one of two
// prepared states (the text with and without the typed text), saying how
// each follows the other as an editor's revision and delta do unless
// `whole`, and the redraw handler hands back a 2,000-rectangle page frame.
struct keystrokeRig {
  benchSystem system;
  Config config;
  TextOverlay overlay{system, config};
  std::vector<render::Rectangle> page = std::vector<render::Rectangle>(2000);
  TextState states[2];
  int next = 0;
  long handlerAllocations = 0;

  explicit keystrokeRig(int lines, bool whole = false, const std::string& typed = "x") {
    system.overlay = &overlay;
    config.DynamicTextInput = true;
    config.Rectangles = page;
    for (size_t i = 0; i < page.size(); ++i) page[i].Bounds = {float(i), 0, 4, 4};
    config.OnRedraw = [this] {
      Frame f;
      f.Rectangles = page;
      f.Update = {0, static_cast<int>(page.size()), false, false};
      return support::Result<Frame>(f);
    };
    const std::string text = fieldText(lines);
    const int64_t middle = static_cast<int64_t>(text.size() / 2);
    states[0].Value = text;
    states[0].Selection = {middle, middle};
    states[1].Value = text.substr(0, middle) + typed + text.substr(middle);
    const auto after = middle + static_cast<int64_t>(typed.size());  // ASCII
    states[1].Selection = {after, after};
    if (!whole) {
      const uint64_t a = text::NewRevision(), b = text::NewRevision();
      states[0].ValueRevision = a;
      states[0].ValueDelta = {b, a, middle, static_cast<int64_t>(text.size()) - middle};
      states[1].ValueRevision = b;
      states[1].ValueDelta = {a, b, middle, static_cast<int64_t>(text.size()) - middle};
    }
    auto input = std::make_shared<TextInput>();
    input->X = 10;
    input->Y = 10;
    input->Width = 400;
    input->Height = 20;
    input->FontSize = 12;
    input->Multiline = lines > 1;
    input->State = states[0];
    // The states are the handler's own: it lends them, as an editor's
    // field lends the state it keeps.
    input->OnEvent = [this](const TextEvent&) -> support::Result<LentTextState> {
      const long before = support::bench::allocations.load();
      const TextState& answer = states[next];
      next = 1 - next;
      handlerAllocations += support::bench::allocations.load() - before;
      return answer;
    };
    auto engine = std::make_shared<benchEngine>();
    if (!overlay.initializeText([engine] {
          return support::Result<std::shared_ptr<gfx::TextEngine>>(engine);
        })) {
      std::abort();
    }
    overlay.focused = true;
    Frame focus;
    focus.TextInput = {true, input};
    if (!overlay.prepareFrameWithCancel(false, nullptr, focus)) std::abort();
    next = 1;
  }
};

// Times key on the rig once warm, with the overlay's own allocations (the
// handler's left out) per keystroke.
void timeKeystrokes(benchmark::State& state, keystrokeRig& rig, const TextEvent& key) {
  for (int i = 0; i < 4; ++i) rig.overlay.handleTextEvent(key);  // warm
  const long before = support::bench::allocations.load();
  rig.handlerAllocations = 0;
  for (auto _ : state) rig.overlay.handleTextEvent(key);
  const long overlay_allocs = support::bench::allocations.load() - before - rig.handlerAllocations;
  state.counters["overlay_allocs"] =
      benchmark::Counter(static_cast<double>(overlay_allocs), benchmark::Counter::kAvgIterations);
}

void BM_OverlayKeystroke(benchmark::State& state) {
  keystrokeRig rig(static_cast<int>(state.range(0)), state.range(1) != 0);
  const TextEvent key{.Kind = TextEventKind::kType, .Text = "x"};
  timeKeystrokes(state, rig, key);
}
// whole:1 answers without revisions, so that the overlay takes each value
// whole.
BENCHMARK(BM_OverlayKeystroke)
    ->Args({1, 0})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->ArgNames({"lines", "whole"});

// A line break typed in the middle of a line and taken back, by turns: the
// caret's line changes with every answer.
void BM_OverlayLineBreakKeystroke(benchmark::State& state) {
  keystrokeRig rig(static_cast<int>(state.range(0)), false, "\n");
  const TextEvent key{.Kind = TextEventKind::kCommand, .Command = kTextCommandNewLine};
  timeKeystrokes(state, rig, key);
}
BENCHMARK(BM_OverlayLineBreakKeystroke)->Arg(1)->Arg(1000)->ArgName("lines");

// The rig's handler alone: its answer lends a prepared state (the part of a
// keystroke the overlay does not own).
void BM_OverlayKeystrokeHandlerOnly(benchmark::State& state) {
  keystrokeRig rig(static_cast<int>(state.range(0)));
  const TextEvent key{.Kind = TextEventKind::kType, .Text = "x"};
  for (auto _ : state) {
    support::Result<LentTextState> answer = rig.overlay.textInput->OnEvent(key);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_OverlayKeystrokeHandlerOnly)->Arg(1)->Arg(1000)->ArgName("lines");

void BM_OverlayCaretBlink(benchmark::State& state) {
  keystrokeRig rig(1000);
  rig.overlay.setCaretVisible(false);
  rig.overlay.setCaretVisible(true);
  const int frames = rig.system.frames;
  const long before = support::bench::allocations.load();
  for (auto _ : state) rig.overlay.caretTimerTick(1);
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
  // Every tick hands over only the caret slot, never a frame.
  if (rig.system.frames != frames) state.SkipWithError("a blink made a frame");
}
BENCHMARK(BM_OverlayCaretBlink);

void BM_OverlayPointerDrag(benchmark::State& state) {
  keystrokeRig rig(1000);
  PointerEvent press;
  press.Kind = gfx::PointerEventKind::kDown;
  press.Button = gfx::PointerButton::kPrimary;
  press.X = 50;
  press.Y = 15;
  press.ClickCount = 1;
  rig.overlay.textPointerEvent(press);
  PointerEvent move = press;
  move.Kind = gfx::PointerEventKind::kMove;
  float x = 50;
  rig.overlay.textPointerEvent(move);
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    move.X = x = x > 300 ? 20 : x + 3;
    auto r = rig.overlay.textPointerEvent(move);
    benchmark::DoNotOptimize(r.first);
  }
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OverlayPointerDrag);

// Dear ImGui: one frame of a focused InputTextMultiline over the same text
// receiving one typed letter.
void BM_ImGuiInputTextMultilineKeystroke(benchmark::State& state) {
  ImGuiContext* context = support::bench::NewHeadlessImGui();
  const std::string text = fieldText(static_cast<int>(state.range(0)));
  std::vector<char> buffer(text.size() + (1 << 20));
  auto reset = [&] {
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
  };
  reset();
  int typed = 0;
  auto frame = [&](bool focus) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("field");
    if (focus) ImGui::SetKeyboardFocusHere();
    ImGui::InputTextMultiline("##text", buffer.data(), buffer.size(), ImVec2(780, 560));
    ImGui::End();
    ImGui::Render();
  };
  frame(true);
  frame(false);
  for (auto _ : state) {
    ImGui::GetIO().AddInputCharacter('x');
    frame(false);
    if (++typed == (1 << 19)) {
      state.PauseTiming();
      reset();
      typed = 0;
      state.ResumeTiming();
    }
  }
  ImGui::DestroyContext(context);
}
BENCHMARK(BM_ImGuiInputTextMultilineKeystroke)->Arg(1)->Arg(1000)->ArgName("lines");

}  // namespace
}  // namespace nodra::platform
