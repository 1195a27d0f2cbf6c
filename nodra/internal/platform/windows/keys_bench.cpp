// The cost of one key through the message loop's filter, translation and the
// window procedure, against a bare Win32 window whose procedure is
// DefWindowProcW: a typed letter offered as a shortcut and typed into a
// focused field, a field's editing command, a modifier tap, and a key taken by
// an open menu. Each iteration posts one press and its release and drains the
// queue (the character message translation makes included); "allocs" counts
// allocations per iteration once warm, "translations" the calls of the
// layout's translation (ToUnicodeEx) per iteration, "messages" the key
// messages an iteration dispatches and "max_translations" the most calls any
// one of them made. Focused fields measure with the process's DirectWrite
// engine, as in the application.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "nodra/internal/platform/keycodes.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/bench/benchalloc.h"

namespace nodra::windows {
namespace {

// Calls of the layout's translation, counted, and the key messages
// dispatched with the most calls one of them made.
long translations = 0;
long messages = 0;
long maxTranslations = 0;
int WINAPI countingToUnicodeEx(UINT vk, UINT scan, const BYTE* state, LPWSTR buf, int size,
                               UINT flags, HKL layout) {
  ++translations;
  return ToUnicodeEx(vk, scan, state, buf, size, flags, layout);
}

struct key {
  UINT vk;
  uint32_t scan;
};

// One case: the keys pressed in turn (one a step) and the window's set-up.
struct keyCase {
  std::vector<key> keys;
  std::function<void(platform::Config&)> configure;
  std::function<void(windowState&)> prepare;
};

// Posts the press and release of the key to hwnd and drains the queue
// through the application's dispatch.
void pressAndRelease(windowsApplication* app, HWND hwnd, key k) {
  PostMessageW(hwnd, WM_KEYDOWN, k.vk, LPARAM(platform::RebuiltKeyLParam(k.scan, 0, false, false)));
  PostMessageW(hwnd, WM_KEYUP, k.vk, LPARAM(platform::RebuiltKeyLParam(k.scan, 0, true, false)));
  MSG msg;
  while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) {
    const long before = translations;
    if (app) {
      app->dispatch(msg);
    } else {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ++messages;
    maxTranslations = std::max(maxTranslations, translations - before);
  }
}

void runKeys(benchmark::State& state, const keyCase& c) {
  SetTextEngineSource(textEngineProvider);
  support::Status run =
      RunApplication([&](std::shared_ptr<platform::Application> a) -> support::Status {
        auto& app = static_cast<windowsApplication&>(*a);
        platform::Config cfg;
        cfg.Title = "keys bench";
        cfg.Width = 160;
        cfg.Height = 100;
        cfg.OnKey = [](const platform::KeyEvent& e) -> support::Result<platform::Frame> {
          benchmark::DoNotOptimize(e.Key);
          return platform::Frame{};
        };
        cfg.OnShortcut =
            [](const platform::KeyEvent& e) -> support::Result<platform::ShortcutResult> {
          benchmark::DoNotOptimize(e.Text.data());
          return platform::ShortcutResult{};
        };
        auto field = std::make_shared<platform::TextInput>();
        field->Width = 140;
        field->Height = 20;
        field->FontSize = 12;
        field->State.Value = "typed";
        field->OnEvent =
            [](const platform::TextEvent& e) -> support::Result<platform::LentTextState> {
          static const platform::TextState kEmpty;
          benchmark::DoNotOptimize(e.Kind);
          return kEmpty;
        };
        cfg.TextInput = field;
        if (c.configure) c.configure(cfg);
        ASSIGN_OR_RETURN(auto w, app.OpenWindow(cfg));
        auto s = static_cast<nativeWindow&>(*w).state();
        HWND h = s->window.load();
        if (c.prepare) c.prepare(*s);
        size_t step = 0;
        auto next = [&] {
          const key k = c.keys[step++ % c.keys.size()];
          pressAndRelease(&app, h, k);
        };
        for (int i = 0; i < 16; ++i) next();  // warm
        const long before = support::bench::allocations.load();
        translations = messages = maxTranslations = 0;
        toUnicodeEx = countingToUnicodeEx;
        for (auto _ : state) next();
        toUnicodeEx = ToUnicodeEx;
        state.counters["allocs"] =
            benchmark::Counter(double(support::bench::allocations.load() - before),
                               benchmark::Counter::kAvgIterations);
        // Per iteration: a press, its character and its release.
        state.counters["translations"] =
            benchmark::Counter(double(translations), benchmark::Counter::kAvgIterations);
        state.counters["messages"] =
            benchmark::Counter(double(messages), benchmark::Counter::kAvgIterations);
        state.counters["max_translations"] = double(maxTranslations);
        DestroyWindow(h);
        return support::Ok();
      });
  if (!run) state.SkipWithError(run.error().Message().c_str());
}

void BM_KeyLetterOfferedAndTyped(benchmark::State& state) {
  runKeys(state, {{{'A', 0x1E}}, nullptr, nullptr});
}
BENCHMARK(BM_KeyLetterOfferedAndTyped);

// The same punctuation key again and again: its chord text is the one kept.
void BM_KeyPunctuationOfferedAndTyped(benchmark::State& state) {
  runKeys(state, {{{VK_OEM_2, 0x35}}, nullptr, nullptr});
}
BENCHMARK(BM_KeyPunctuationOfferedAndTyped);

// Two punctuation keys in turn: every offer translates its key.
void BM_KeyPunctuationPairOfferedAndTyped(benchmark::State& state) {
  runKeys(state, {{{VK_OEM_2, 0x35}, {VK_OEM_1, 0x27}}, nullptr, nullptr});
}
BENCHMARK(BM_KeyPunctuationPairOfferedAndTyped);

void BM_KeyFieldCommand(benchmark::State& state) {
  runKeys(state, {{{VK_LEFT, 0x4B}}, nullptr, nullptr});
}
BENCHMARK(BM_KeyFieldCommand);

void BM_KeyModifierTap(benchmark::State& state) {
  runKeys(state, {{{VK_SHIFT, 0x2A}}, [](platform::Config& c) { c.ModifierTaps = true; }, nullptr});
}
BENCHMARK(BM_KeyModifierTap);

// An open menu of a focused window.
void openMenu(platform::Config& c) {
  c.CaptureMenuKeys = [] { return true; };
}
void focusMenu(windowState& s) {
  s.focused = true;
  s.syncMenuKeyboard();
}

void BM_KeyTakenByMenu(benchmark::State& state) {
  runKeys(state, {{{VK_DOWN, 0x50}}, openMenu, focusMenu});
}
BENCHMARK(BM_KeyTakenByMenu);

// Punctuation keys in turn taken by an open menu: each goes to OnShortcut
// with its translated text.
void BM_KeyPunctuationTakenByMenu(benchmark::State& state) {
  runKeys(state, {{{VK_OEM_2, 0x35}, {VK_OEM_1, 0x27}}, openMenu, focusMenu});
}
BENCHMARK(BM_KeyPunctuationTakenByMenu);

LRESULT CALLBACK bareProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// The same press and release through a window that only has DefWindowProcW.
void BM_KeyBareWin32(benchmark::State& state) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW c{};
  c.cbSize = sizeof(c);
  c.lpfnWndProc = bareProc;
  c.hInstance = instance;
  c.lpszClassName = L"KeysBenchBare";
  RegisterClassExW(&c);
  HWND h = CreateWindowExW(0, L"KeysBenchBare", L"bare", WS_OVERLAPPEDWINDOW, 0, 0, 160, 100,
                           nullptr, nullptr, instance, nullptr);
  for (int i = 0; i < 16; ++i) pressAndRelease(nullptr, h, {'A', 0x1E});
  for (auto _ : state) pressAndRelease(nullptr, h, {'A', 0x1E});
  DestroyWindow(h);
  UnregisterClassW(L"KeysBenchBare", instance);
}
BENCHMARK(BM_KeyBareWin32);

}  // namespace
}  // namespace nodra::windows
