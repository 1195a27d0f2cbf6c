// The window core against bare Win32 in the same run: a key press
// (SendInput) to the presented frame through RunApplication against a bare
// window presenting the same frame with the same renderer on WM_KEYDOWN
// (median and 99th percentile), and the same with the two windows pressed in
// turn, for a plain window and for a letter and an editing command in a
// focused field with OnShortcut set; a posted callback's round trip against
// PostMessageW's to a bare window, and 1,000 of each from another thread;
// the presents a second of the size loop at 240 size changes a second; and
// the allocations per pointer move, key, redraw and post once warm; the
// custom frame's WM_NCHITTEST against DefWindowProcW's of a framed window,
// and its allocations per hit test and move; a wheel notch (SendInput) to
// the presented frame against a bare window, the allocations per wheel
// message and touch move, and DragOver on a window's drop target against a
// bare IDropTarget; and entering fullscreen to its first present at the
// monitor's size against a plain resize to that size. Run
// under Wine on a display by `make bench-windows`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "nodra/internal/platform/windows/drop.h"
#include "nodra/internal/platform/windows/drop_testutil.h"
#include "nodra/internal/platform/windows/wheel.h"
#include "nodra/internal/platform/windows/backdrop.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/bench/benchalloc.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int kWindowWidth = 320, kWindowHeight = 200;
constexpr platform::Color kClear = {0.1, 0.2, 0.3, 1.0};

// The frame both key loops present: 20 opaque rectangles placed by `variant`
// (0 or 1), made once.
const std::vector<render::Rectangle>& scene(int variant) {
  static const auto scenes = [] {
    std::array<std::vector<render::Rectangle>, 2> out;
    for (int v = 0; v < 2; ++v) {
      for (int i = 0; i < 20; ++i) {
        render::Rectangle r;
        r.Kind = scene::Kind::RoundedRectangle;
        r.Bounds = {float((i * 37 + v * 53) % 280), float((i * 23 + v * 31) % 170),
                    12 + float(i % 4) * 6, 10 + float(i % 3) * 5};
        r.Color = {float(i % 5) / 4, float((i + v) % 7) / 6, float(i % 3) / 2, 1};
        out[v].push_back(r);
      }
    }
    return out;
  }();
  return scenes[variant & 1];
}

platform::Frame sceneFrame(int variant) {
  platform::Frame f;
  f.Update.Rebuild = true;
  f.Update.Count = 20;
  f.Rectangles = scene(variant);
  return f;
}

platform::Config benchWindow(const char* title) {
  platform::Config c;
  c.Title = title;
  c.Width = kWindowWidth;
  c.Height = kWindowHeight;
  c.ClearColor = kClear;
  return c;
}

// An auto-reset event that one thread sets and another waits for.
struct event {
  HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ~event() { CloseHandle(h); }
  void set() { SetEvent(h); }
  bool wait() { return WaitForSingleObject(h, 5000) == WAIT_OBJECT_0; }
};

// Runs the backend with one window of `cfg`; `body` runs on another thread
// once the window has presented, while the user-interface thread pumps, and
// the window closes after it.
void fromAnotherThread(platform::Config cfg, benchmark::State& state,
                       const std::function<void(windowsApplication&, windowState&)>& body) {
  event presented;
  std::atomic<bool> first{true};
  auto chained = cfg.FramePresented;
  cfg.FramePresented = [&, chained] {
    if (first.exchange(false)) presented.set();
    if (chained) chained();
  };
  std::thread driver;
  support::Status s =
      RunApplication([&](std::shared_ptr<platform::Application> a) -> support::Status {
        auto& app = static_cast<windowsApplication&>(*a);
        ASSIGN_OR_RETURN(std::shared_ptr<platform::Window> w, app.OpenWindow(cfg));
        std::shared_ptr<windowState> st = static_cast<nativeWindow&>(*w).state();
        driver = std::thread([&, w, st] {
          if (presented.wait()) {
            body(app, *st);
          } else {
            state.SkipWithError("the window never presented");
          }
          w->Close();
        });
        return support::Ok();
      });
  if (driver.joinable()) driver.join();
  if (!s) state.SkipWithError(s.error().Message().c_str());
}

// Runs the backend with one window of `cfg`; `body` runs on the
// user-interface thread in a posted callback, and the window closes after it.
void onTheUIThread(platform::Config cfg, benchmark::State& state,
                   const std::function<void(windowState&)>& body) {
  support::Status s =
      RunApplication([&](std::shared_ptr<platform::Application> a) -> support::Status {
        auto& app = static_cast<windowsApplication&>(*a);
        ASSIGN_OR_RETURN(std::shared_ptr<platform::Window> w, app.OpenWindow(cfg));
        std::shared_ptr<windowState> st = static_cast<nativeWindow&>(*w).state();
        app.Post([&, w, st] {
          body(*st);
          w->Close();
        });
        return support::Ok();
      });
  if (!s) state.SkipWithError(s.error().Message().c_str());
}

// Dispatches what is queued for `h` (only its messages: the posted callback
// that runs the benchmark is still draining the application's queue).
void pumpWindow(HWND h) {
  MSG m;
  while (PeekMessageW(&m, h, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// ---- A bare Win32 window on its own thread ----

// A window of its own class with a plain GetMessage loop; `onMessage` sees
// every message first and answers true when it handled it.
class bareWindow {
 public:
  using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM)>;
  explicit bareWindow(Handler handler) : handler_(std::move(handler)) {
    event ready;
    thread_ = std::thread([this, &ready] {
      RECT r{0, 0, kWindowWidth, kWindowHeight};
      AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
      hwnd_ = CreateWindowExW(0, className(), L"bare", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
      ready.set();
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    });
    ready.wait();
  }
  ~bareWindow() {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }

  // The bare class, registered once; a window of it made without a
  // handler is DefWindowProcW alone.
  static const wchar_t* className() {
    static const ATOM atom = [] {
      WNDCLASSEXW c{};
      c.cbSize = sizeof(c);
      c.lpfnWndProc = proc;
      c.hInstance = GetModuleHandleW(nullptr);
      c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      c.lpszClassName = L"NodraBenchBare";
      return RegisterClassExW(&c);
    }();
    (void)atom;
    return L"NodraBenchBare";
  }

 private:
  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      SetWindowLongPtrW(h, GWLP_USERDATA,
                        LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<bareWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && self->handler_ && self->handler_(h, msg, wparam, lparam)) return 0;
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(h, msg, wparam, lparam);
  }

  Handler handler_;
  HWND hwnd_ = nullptr;
  std::thread thread_;
};

// ---- Key press to presented frame ----

// Makes `h` the foreground window with the focus, as the
// user's click would.
void focus(HWND h) {
  SetForegroundWindow(h);
  DWORD owner = GetWindowThreadProcessId(h, nullptr);
  DWORD self = GetCurrentThreadId();
  AttachThreadInput(self, owner, TRUE);
  SetFocus(h);
  AttachThreadInput(self, owner, FALSE);
}

void pressTab() {
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = VK_TAB;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

// Times inputs (`send`) until `presented` follows each (after a warm-up: the
// first press waits for the focus to settle); the latencies' median and 99th
// percentile in microseconds become counters.
void timeInputs(benchmark::State& state, event& presented, void (*send)()) {
  for (int i = 0; i < 20; ++i) {
    send();
    if (!presented.wait()) {
      state.SkipWithError("an input presented nothing");
      return;
    }
  }
  std::vector<double> us;
  us.reserve(100000);
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    send();
    if (!presented.wait()) {
      state.SkipWithError("an input presented nothing");
      return;
    }
    const std::chrono::duration<double> d = clock_type::now() - t0;
    state.SetIterationTime(d.count());
    us.push_back(d.count() * 1e6);
  }
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}
// Puts the pointer in the middle of `h`'s client area.
void pointAt(HWND h) {
  POINT p{kWindowWidth / 2, kWindowHeight / 2};
  ClientToScreen(h, &p);
  SetCursorPos(p.x, p.y);
}

// The handler a backend loop sets: it answers the next scene and arms the
// present that ends the timed input.
using sceneHandler = std::function<platform::Frame()>;

// Runs the backend with one window whose handler of the timed input (set by
// `wire` to call its argument) arms the present that sets `presented`;
// `body` runs on another thread once the window has presented.
void withArmedBackend(benchmark::State& state, const char* title,
                      const std::function<void(platform::Config&, sceneHandler)>& wire,
                      const std::function<void(windowState&, event& presented)>& body) {
  event presented;
  std::atomic<bool> armed{false};
  int variant = 0;
  platform::Config cfg = benchWindow(title);
  wire(cfg, [&] {
    armed = true;
    return sceneFrame(++variant);
  });
  cfg.FramePresented = [&] {
    if (armed.exchange(false)) presented.set();
  };
  fromAnotherThread(cfg, state, [&](windowsApplication&, windowState& st) { body(st, presented); });
}

// Times `send` to the presented frame through RunApplication; `wire` sets
// the window's handler of that input to call its argument. `point` puts the
// pointer over the window first.
void timeBackend(benchmark::State& state, const char* title, void (*send)(), bool point,
                 const std::function<void(platform::Config&, sceneHandler)>& wire) {
  withArmedBackend(state, title, wire, [&](windowState& st, event& presented) {
    focus(st.window.load());
    if (point) pointAt(st.window.load());
    timeInputs(state, presented, send);
  });
}

// A bare window on its own thread presenting the next scene with its own
// renderer at every `message`.
class barePresenter {
 public:
  explicit barePresenter(UINT message)
      : message_(message),
        window_([this](HWND h, UINT msg, WPARAM, LPARAM) { return handle(h, msg); }) {}
  bool ok() const { return !failed_; }
  HWND hwnd() const { return window_.hwnd(); }
  event presented;

 private:
  bool handle(HWND h, UINT msg) {
    if (msg == WM_CREATE) {
      failed_ = !renderer_.initialize(h, kClear.Red, kClear.Green, kClear.Blue, kClear.Alpha);
      return false;
    }
    if (msg == WM_DESTROY) renderer_.close();
    if (msg != message_ || failed_) return false;
    RECT c{};
    GetClientRect(h, &c);
    if (renderer_.apply(sceneFrame(++variant_)) &&
        renderer_.presentWithSync(c.right, c.bottom, 1, 1)) {
      presented.set();
    }
    return true;
  }

  const UINT message_;
  Renderer renderer_;
  int variant_ = 0;
  bool failed_ = false;
  bareWindow window_;  // last: its thread uses the members above
};

// The same for a bare window presenting the same frame with the same
// renderer on `message`.
void timeBareWin32(benchmark::State& state, UINT message, void (*send)(), bool point) {
  barePresenter bare(message);
  if (!bare.ok()) {
    state.SkipWithError("no renderer");
    return;
  }
  focus(bare.hwnd());
  if (point) pointAt(bare.hwnd());
  timeInputs(state, bare.presented, send);
}

void BM_KeyToPresentBackend(benchmark::State& state) {
  timeBackend(state, "bench key backend", pressTab, false,
              [](platform::Config& cfg, sceneHandler next) {
                cfg.OnKey = [next](const platform::KeyEvent&) -> support::Result<platform::Frame> {
                  return next();
                };
              });
}
BENCHMARK(BM_KeyToPresentBackend)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KeyToPresentBareWin32(benchmark::State& state) {
  timeBareWin32(state, WM_KEYDOWN, pressTab, false);
}
BENCHMARK(BM_KeyToPresentBareWin32)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- Key press to presented frame, the backend and the bare loop in turn ----

// Other work on the machine moves both figures above by milliseconds within
// seconds, so these cases press keys into the backend's window and into a bare
// window in turn, in blocks of kBlockKeys timed keys; the focus moves between
// blocks, and the first kSettleKeys keys of each block, which it may still
// disturb, are not timed. The bare window presents the same frame with the
// same renderer at WM_KEYDOWN, as above, for the same key. Counters: the
// backend's median and 99th percentile in microseconds, the bare window's,
// the backend's over the bare window's, and the keys lost to a focus change.
constexpr int kBlockKeys = 20, kSettleKeys = 2, kBlocks = 30;

// A key pressed and released (SendInput) with its scan code, as a keyboard
// sends it.
template <WORD vk, WORD scan>
void pressKey() {
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[0].ki.wScan = in[1].ki.wScan = scan;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

// Focuses `h` and waits (bounded) until its thread has it as its focus, so
// that the keys sent next reach it.
bool focusAndWait(HWND h) {
  const DWORD thread = GetWindowThreadProcessId(h, nullptr);
  const auto deadline = clock_type::now() + 5s;
  for (int tries = 0; clock_type::now() < deadline; ++tries) {
    if (tries % 50 == 0) focus(h);
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (GetForegroundWindow() == h && GetGUIThreadInfo(thread, &info) && info.hwndFocus == h) {
      return true;
    }
    Sleep(1);
  }
  return false;
}

// The median and 99th percentile of `us`, sorted in place.
std::pair<double, double> medianAndP99(std::vector<double>& us) {
  if (us.empty()) return {0, 0};
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// Times `send` to the presented frame in the backend's window (`wire` sets
// its handler of that input to call its argument) and in a bare window, in
// turn; one iteration is one block of each, its time the backend's mean.
void timePairedKeys(benchmark::State& state, const char* title, void (*send)(),
                    const std::function<void(platform::Config&, sceneHandler)>& wire) {
  withArmedBackend(state, title, wire, [&](windowState& st, event& presented) {
    barePresenter bare(WM_KEYDOWN);
    if (!bare.ok()) {
      state.SkipWithError("no renderer");
      return;
    }
    std::vector<double> ours, theirs;
    ours.reserve(size_t(kBlocks + 1) * kBlockKeys);
    theirs.reserve(ours.capacity());
    // Presses a block into `h`, adding the timed latencies to `into`; false
    // when the focus did not move or keys kept presenting nothing. Under Wine
    // a focus change reaches the X server and comes back as focus events a
    // little later, and a key sent meanwhile can be lost: the untimed keys
    // are sent again (the focus asked for again) until kSettleKeys in a row
    // presented, and a timed key that presented nothing within a second is
    // counted in `lost` and settled again.
    int lost = 0;
    auto settle = [&](HWND h, event& shown) {
      for (int settled = 0, tries = 0; settled < kSettleKeys; ++tries) {
        if (tries == 10 || (settled == 0 && !focusAndWait(h))) return false;
        ResetEvent(presented.h);
        ResetEvent(bare.presented.h);
        send();
        settled = WaitForSingleObject(shown.h, 500) == WAIT_OBJECT_0 ? settled + 1 : 0;
      }
      return true;
    };
    auto block = [&](HWND h, event& shown, std::vector<double>& into) {
      if (!settle(h, shown)) return false;
      for (int i = 0; i < kBlockKeys;) {
        const auto t0 = clock_type::now();
        send();
        if (WaitForSingleObject(shown.h, 1000) != WAIT_OBJECT_0) {
          if (++lost > kBlocks || !settle(h, shown)) return false;
          continue;
        }
        const std::chrono::duration<double, std::micro> d = clock_type::now() - t0;
        into.push_back(d.count());
        ++i;
      }
      return true;
    };
    // Warm: both windows have drawn and taken the focus once.
    if (!block(st.window.load(), presented, ours) || !block(bare.hwnd(), bare.presented, theirs)) {
      state.SkipWithError("a key presented nothing, or the focus did not move");
      return;
    }
    ours.clear();
    theirs.clear();
    for (auto _ : state) {
      const size_t from = ours.size();
      if (!block(st.window.load(), presented, ours) ||
          !block(bare.hwnd(), bare.presented, theirs)) {
        state.SkipWithError("a key presented nothing, or the focus did not move");
        return;
      }
      double sum = 0;
      for (size_t i = from; i < ours.size(); ++i) sum += ours[i];
      state.SetIterationTime(sum / kBlockKeys * 1e-6);
    }
    const auto [median, p99] = medianAndP99(ours);
    const auto [bare_median, bare_p99] = medianAndP99(theirs);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["bare_median_us"] = bare_median;
    state.counters["bare_p99_us"] = bare_p99;
    state.counters["median_ratio"] = bare_median > 0 ? median / bare_median : 0;
    state.counters["p99_ratio"] = bare_p99 > 0 ? p99 / bare_p99 : 0;
    state.counters["lost_keys"] = lost;
  });
}

// A plain window whose OnKey answers the scene (the case of
// BM_KeyToPresentBackend).
void BM_KeyToPresentPaired(benchmark::State& state) {
  timePairedKeys(
      state, "bench key paired", pressKey<VK_TAB, 0x0F>,
      [](platform::Config& cfg, sceneHandler next) {
        cfg.OnKey = [next](const platform::KeyEvent&) -> support::Result<platform::Frame> {
          return next();
        };
      });
}
BENCHMARK(BM_KeyToPresentPaired)
    ->Iterations(kBlocks)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A window with a focused field, measured with the process's DirectWrite
// engine; OnShortcut answers unhandled and OnKey an empty frame, so a letter
// is offered, then typed into the field, and an editing command goes to the
// field; the field's redraw answers the scene. With `changes` the field's
// answer alternates between two values, so that its line is laid out and
// drawn again at every key; without, it keeps its value (the caret and the
// key path alone).
void timeFieldKeys(benchmark::State& state, const char* title, void (*send)(), bool changes) {
  SetTextEngineSource(textEngineProvider);
  timePairedKeys(state, title, send, [changes](platform::Config& cfg, sceneHandler next) {
    cfg.OnKey = [](const platform::KeyEvent&) -> support::Result<platform::Frame> {
      return platform::Frame{};
    };
    cfg.OnShortcut = [](const platform::KeyEvent&) -> support::Result<platform::ShortcutResult> {
      return platform::ShortcutResult{};
    };
    auto field = std::make_shared<platform::TextInput>();
    field->X = 20;
    field->Y = 20;
    field->Width = 200;
    field->Height = 24;
    field->FontSize = 14;
    field->State.Value = "typed text";
    field->State.Selection = {10, 10};
    auto answers = std::make_shared<int>(0);
    auto answer = std::make_shared<platform::TextState>();
    field->OnEvent = [changes, answers,
                      answer](const platform::TextEvent&) -> support::Result<platform::LentTextState> {
      platform::TextState& st = *answer;
      st.Value = changes && (++*answers & 1) ? "typed texts" : "typed text";
      st.Selection = {int64_t(st.Value.size()), int64_t(st.Value.size())};
      return st;
    };
    cfg.TextInput = field;
    cfg.OnTextRedraw = std::move(next);
  });
}

// A letter, the field's line kept (0) or changed (1).
void BM_FieldLetterToPresentPaired(benchmark::State& state) {
  timeFieldKeys(state, "bench field letter", pressKey<'A', 0x1E>, state.range(0) != 0);
}
BENCHMARK(BM_FieldLetterToPresentPaired)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kBlocks)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// An editing command of the field (Left).
void BM_FieldCommandToPresentPaired(benchmark::State& state) {
  timeFieldKeys(state, "bench field command", pressKey<VK_LEFT, 0x4B>, false);
}
BENCHMARK(BM_FieldCommandToPresentPaired)
    ->Iterations(kBlocks)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// ---- Posting ----

void BM_PostRoundTripBackend(benchmark::State& state) {
  fromAnotherThread(benchWindow("bench post"), state, [&](windowsApplication& app, windowState&) {
    event ran;
    for (int i = 0; i < 100; ++i) {  // warm: the queue's vectors have grown
      app.Post([&ran] { ran.set(); });
      ran.wait();
    }
    const long before = support::bench::allocations.load();
    for (auto _ : state) {
      app.Post([&ran] { ran.set(); });
      ran.wait();
    }
    state.counters["allocs"] = benchmark::Counter(
        double(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
  });
}
BENCHMARK(BM_PostRoundTripBackend)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PostMessageRoundTripBareWin32(benchmark::State& state) {
  event ran;
  bareWindow bare([&](HWND, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_USER) return false;
    ran.set();
    return true;
  });
  for (auto _ : state) {
    PostMessageW(bare.hwnd(), WM_USER, 0, 0);
    ran.wait();
  }
}
BENCHMARK(BM_PostMessageRoundTripBareWin32)->UseRealTime()->Unit(benchmark::kMicrosecond);

constexpr int kBurst = 1000;

void BM_Post1000Backend(benchmark::State& state) {
  fromAnotherThread(benchWindow("bench posts"), state, [&](windowsApplication& app, windowState&) {
    event done;
    int count = 0;  // user-interface thread only
    auto burst = [&] {
      for (int i = 0; i < kBurst; ++i) {
        app.Post([&count, &done] {
          if (++count == kBurst) {
            count = 0;
            done.set();
          }
        });
      }
      done.wait();
    };
    burst();  // warm
    for (auto _ : state) burst();
  });
}
BENCHMARK(BM_Post1000Backend)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PostMessage1000BareWin32(benchmark::State& state) {
  event done;
  int count = 0;
  bareWindow bare([&](HWND, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_USER) return false;
    if (++count == kBurst) {
      count = 0;
      done.set();
    }
    return true;
  });
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) PostMessageW(bare.hwnd(), WM_USER, 0, 0);
    done.wait();
  }
}
BENCHMARK(BM_PostMessage1000BareWin32)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- The size loop ----

// One second of a live resize asking for 240 size changes a second, paced by
// the window's real resize timer (60 Hz here): presents and OnResize calls a
// second, the size changes the thread kept up with, and whether the size the
// loop ended at was presented.
void BM_SizeLoopPacing(benchmark::State& state) {
  int presents = 0, resizes = 0, last_presented = 0, loops = 0;
  double seconds = 0;
  int loop_presents = 0, loop_resizes = 0;
  platform::Config cfg = benchWindow("bench size loop");
  cfg.FramePresented = [&] { ++presents; };
  cfg.OnResize = [&](const platform::Size&) -> support::Result<platform::Frame> {
    ++resizes;
    return sceneFrame(resizes);
  };
  onTheUIThread(cfg, state, [&](windowState& st) {
    HWND h = st.window.load();
    RECT start{};
    GetWindowRect(h, &start);
    constexpr int kChanges = 240;
    for (auto _ : state) {
      const int presents_before = presents;
      const int resizes_before = resizes;
      SendMessageW(h, WM_ENTERSIZEMOVE, 0, 0);
      const auto t0 = clock_type::now();
      for (int i = 1; i <= kChanges; ++i) {
        const int grow = i % 40;
        SetWindowPos(h, nullptr, 0, 0, start.right - start.left + grow * 3,
                     start.bottom - start.top + grow * 2,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        const auto due = t0 + i * std::chrono::microseconds(1000000 / kChanges);
        for (;;) {
          pumpWindow(h);
          const auto now = clock_type::now();
          if (now >= due) break;
          const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
          MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(ms), QS_ALLINPUT);
        }
      }
      const std::chrono::duration<double> d = clock_type::now() - t0;
      SendMessageW(h, WM_EXITSIZEMOVE, 0, 0);
      pumpWindow(h);
      RECT client{};
      GetClientRect(h, &client);
      last_presented +=
          st.renderer.bufferWidth() == client.right && st.renderer.bufferHeight() == client.bottom;
      ++loops;
      state.SetIterationTime(d.count());
      seconds += d.count();
      loop_presents += presents - presents_before;
      loop_resizes += resizes - resizes_before;
    }
    state.counters["presents_per_s"] = seconds > 0 ? loop_presents / seconds : 0;
    state.counters["resizes_per_s"] = seconds > 0 ? loop_resizes / seconds : 0;
    state.counters["changes_per_s"] = seconds > 0 ? loops * kChanges / seconds : 0;
    state.counters["last_size_presented"] = loops ? double(last_presented) / loops : 0;
    state.counters["interval_ms"] =
        st.resizeTimerInterval ? st.resizeTimerInterval : st.resizeMonitorInterval;
  });
}
BENCHMARK(BM_SizeLoopPacing)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- Allocations of the backend once warm ----

// Runs `step` on the user-interface thread: warm first, then measured, with
// the allocations per step as a counter. The handlers answer empty frames, so
// what is counted is the backend's own.
void countedSteps(benchmark::State& state, platform::Config cfg,
                  const std::function<void(windowState&, int64_t)>& step) {
  onTheUIThread(std::move(cfg), state, [&](windowState& st) {
    for (int64_t i = 0; i < 200; ++i) step(st, i);
    int64_t i = 0;
    const long before = support::bench::allocations.load();
    for (auto _ : state) step(st, i++);
    state.counters["allocs"] = benchmark::Counter(
        double(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
  });
}

// What a message sent on its own thread costs at all: a bare window's
// DefWindowProcW, the floor under the three below.
void BM_SendMessageBareWin32(benchmark::State& state) {
  onTheUIThread(benchWindow("bench send"), state, [&](windowState&) {
    HWND h = CreateWindowExW(0, bareWindow::className(), L"bare here", WS_OVERLAPPEDWINDOW, 0, 0,
                             100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    for (auto _ : state) SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    DestroyWindow(h);
  });
}
BENCHMARK(BM_SendMessageBareWin32);

void BM_PointerMove(benchmark::State& state) {
  platform::Config cfg = benchWindow("bench pointer");
  cfg.OnPointer = [](const platform::PointerEvent&) -> support::Result<platform::Frame> {
    return platform::Frame{};
  };
  countedSteps(state, cfg, [](windowState& st, int64_t i) {
    SendMessageW(st.window.load(), WM_MOUSEMOVE, 0, MAKELPARAM(10 + i % 100, 20 + i % 50));
  });
}
BENCHMARK(BM_PointerMove);

void BM_Key(benchmark::State& state) {
  platform::Config cfg = benchWindow("bench key");
  cfg.OnKey = [](const platform::KeyEvent&) -> support::Result<platform::Frame> {
    return platform::Frame{};
  };
  countedSteps(state, cfg, [](windowState& st, int64_t) {
    SendMessageW(st.window.load(), WM_KEYDOWN, VK_TAB, 0);
  });
}
BENCHMARK(BM_Key);

// A cross-thread redraw request as the runtime makes it (the waker bound to
// the window's redraw queue), run to its presented frame.
void BM_Redraw(benchmark::State& state) {
  auto waker = std::make_shared<platform::Waker>();
  waker->SetSpacing(0);
  int redraws = 0;
  platform::Config cfg = benchWindow("bench redraw");
  cfg.Waker = waker;
  cfg.OnRedraw = [&]() -> support::Result<platform::Frame> {
    ++redraws;
    waker->Redrawing();
    return platform::Frame{};
  };
  countedSteps(state, cfg, [&](windowState& st, int64_t) {
    const int before = redraws;
    waker->Wake();
    HWND h = st.window.load();
    while (redraws == before) {
      pumpWindow(h);
      if (redraws == before) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  });
}
BENCHMARK(BM_Redraw);

// ---- The custom frame's hit test ----

// A page of ten regions across a 400 x 300 window: the title bar's draggable
// strip, controls in it, the maximize button, and the body.
platform::PressKind tenRegions(float x, float y) {
  if (y < 28) {
    if (x >= 308 && x < 354) return platform::PressKind::kTarget;
    for (int i = 0; i < 4; ++i) {
      if (x >= 20 + i * 40 && x < 50 + i * 40) return platform::PressKind::kTarget;
    }
    return x < 200 ? platform::PressKind::kMovesBelowBackdrop : platform::PressKind::kMovesWindow;
  }
  if (y < 60 && x < 100) return platform::PressKind::kTarget;
  if (y > 260 && x > 300) return platform::PressKind::kTarget;
  return platform::PressKind::kNothing;
}

// A grid of screen points over the window rectangle of `h`, packed.
std::vector<LPARAM> pointGrid(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  std::vector<LPARAM> points;
  for (LONG y = r.top; y < r.bottom; y += 7) {
    for (LONG x = r.left; x < r.right; x += 7) points.push_back(MAKELPARAM(WORD(x), WORD(y)));
  }
  return points;
}

// A 400 x 300 custom-frame window over that page, with window actions.
platform::Config customFrameWindow(const char* title) {
  platform::Config cfg = benchWindow(title);
  cfg.Width = 400;
  cfg.Height = 300;
  cfg.WindowMode = platform::WindowMode::kCustomFrame;
  cfg.Actions = std::make_shared<platform::WindowActions>();
  cfg.PressAt = tenRegions;
  return cfg;
}

void BM_HitTestCustomFrame(benchmark::State& state) {
  platform::Config cfg = customFrameWindow("bench hit test");
  cfg.EdgeClaimAt = [](float, float) { return false; };
  onTheUIThread(cfg, state, [&](windowState& st) {
    HWND h = st.window.load();
    const std::vector<LPARAM> points = pointGrid(h);
    size_t i = 0;
    const long before = support::bench::allocations.load();
    for (auto _ : state) {
      benchmark::DoNotOptimize(windowProc(h, WM_NCHITTEST, 0, points[i]));
      if (++i == points.size()) i = 0;
    }
    state.counters["allocs"] = benchmark::Counter(
        double(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
  });
}
BENCHMARK(BM_HitTestCustomFrame);

void BM_HitTestDefWindowProcFramed(benchmark::State& state) {
  onTheUIThread(benchWindow("bench hit test framed"), state, [&](windowState&) {
    RECT r{0, 0, 400, 300};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND h = CreateWindowExW(
        0, bareWindow::className(), L"framed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
        r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    const std::vector<LPARAM> points = pointGrid(h);
    size_t i = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(DefWindowProcW(h, WM_NCHITTEST, 0, points[i]));
      if (++i == points.size()) i = 0;
    }
    DestroyWindow(h);
  });
}
BENCHMARK(BM_HitTestDefWindowProcFramed);

// Allocations per non-client move over the maximize button and per client
// move with a caption press pending (below the drag threshold).
void BM_CustomFrameMoves(benchmark::State& state) {
  platform::Config cfg = customFrameWindow("bench frame moves");
  cfg.OnPointer = [](const platform::PointerEvent&) -> support::Result<platform::Frame> {
    return platform::Frame{};
  };
  countedSteps(state, cfg, [](windowState& st, int64_t i) {
    HWND h = st.window.load();
    POINT button{320, 10};
    ClientToScreen(h, &button);
    windowProc(h, WM_NCMOUSEMOVE, HTMAXBUTTON, MAKELPARAM(WORD(button.x), WORD(button.y)));
    st.captionPress = {true, 100, 10};
    windowProc(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100 + i % 3, 10));
  });
}
BENCHMARK(BM_CustomFrameMoves);

// ---- Wheel, touch and drop ----

// One wheel notch at the pointer, which stands over the focused window.
void notch() {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_WHEEL;
  in.mi.mouseData = DWORD(-WHEEL_DELTA);
  SendInput(1, &in, sizeof(in));
}

void BM_WheelToPresentBackend(benchmark::State& state) {
  timeBackend(
      state, "bench wheel backend", notch, true, [](platform::Config& cfg, sceneHandler next) {
        cfg.OnScroll = [next](const platform::ScrollEvent&) -> support::Result<platform::Frame> {
          return next();
        };
      });
}
BENCHMARK(BM_WheelToPresentBackend)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WheelToPresentBareWin32(benchmark::State& state) {
  timeBareWin32(state, WM_MOUSEWHEEL, notch, true);
}
BENCHMARK(BM_WheelToPresentBareWin32)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WheelMessage(benchmark::State& state) {
  platform::Config cfg = benchWindow("bench wheel");
  cfg.OnScroll = [](const platform::ScrollEvent&) -> support::Result<platform::Frame> {
    return platform::Frame{};
  };
  countedSteps(state, cfg, [](windowState& st, int64_t i) {
    HWND h = st.window.load();
    POINT p{10 + int(i % 100), 20};
    ClientToScreen(h, &p);
    SendMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, i % 2 ? WHEEL_DELTA : -WHEEL_DELTA),
                 MAKELPARAM(WORD(p.x), WORD(p.y)));
  });
}
BENCHMARK(BM_WheelMessage);

// A touch contact that moves, through pointer procedures that answer it
// (Wine has no touch input).
BOOL WINAPI benchPointerType(UINT32, POINTER_INPUT_TYPE* type) {
  *type = PT_TOUCH;
  return TRUE;
}
BOOL WINAPI benchPointerInfo(UINT32 id, POINTER_INFO* info) {
  *info = POINTER_INFO{};
  info->pointerType = PT_TOUCH;
  info->pointerId = id;
  info->pointerFlags = POINTER_FLAG_INCONTACT;
  info->ptPixelLocation = {150, 160};
  return TRUE;
}

void BM_TouchMove(benchmark::State& state) {
  auto type = ReplaceProcedure(procs::GetPointerType, &benchPointerType);
  auto info = ReplaceProcedure(procs::GetPointerInfo, &benchPointerInfo);
  platform::Config cfg = benchWindow("bench touch");
  cfg.OnPointer = [](const platform::PointerEvent&) -> support::Result<platform::Frame> {
    return platform::Frame{};
  };
  countedSteps(state, cfg, [](windowState& st, int64_t) {
    SendMessageW(st.window.load(), WM_POINTERUPDATE, MAKEWPARAM(1, 0), 0);
  });
  ReplaceProcedure(procs::GetPointerType, type);
  ReplaceProcedure(procs::GetPointerInfo, info);
}
BENCHMARK(BM_TouchMove);

// DragOver called straight on a window's drop target (a file drag entered
// first) with a page that accepts, against a bare target that only answers
// the effect; the allocations per call as a counter.
void BM_DragOverBackend(benchmark::State& state) {
  platform::Config cfg = benchWindow("bench drag over");
  cfg.OnFileDrop = [](const platform::FileDropEvent&) -> support::Result<platform::FileDropResult> {
    platform::FileDropResult r;
    r.Accepted = true;
    return r;
  };
  bool (*was)() = processElevated;
  processElevated = [] { return false; };
  onTheUIThread(cfg, state, [&](windowState& st) {
    dropTarget* t = st.drop;
    if (!t) {
      state.SkipWithError("no drop target");
      return;
    }
    auto* data = new droptest::dataObject(droptest::offer::files, droptest::helperPaths());
    DWORD effect = DROPEFFECT_COPY;
    t->table->DragEnter(t, data, MK_LBUTTON, POINTL{120, 130}, &effect);
    for (int i = 0; i < 200; ++i) t->table->DragOver(t, MK_LBUTTON, POINTL{120 + i, 130}, &effect);
    const long before = support::bench::allocations.load();
    LONG x = 0;
    for (auto _ : state) {
      effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
      t->table->DragOver(t, MK_LBUTTON, POINTL{120 + (x++ & 63), 130}, &effect);
      benchmark::DoNotOptimize(effect);
    }
    state.counters["allocs"] = benchmark::Counter(
        double(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
    t->table->DragLeave(t);
    data->Release();
  });
  processElevated = was;
}
BENCHMARK(BM_DragOverBackend);

// The point conversion every drag report makes (ScreenToClient), the floor
// under BM_DragOverBackend.
void BM_DragPointConversion(benchmark::State& state) {
  onTheUIThread(benchWindow("bench drag point"), state, [&](windowState& st) {
    HWND h = st.window.load();
    LONG x = 0;
    for (auto _ : state) {
      POINT p{120 + (x++ & 63), 130};
      ScreenToClient(h, &p);
      benchmark::DoNotOptimize(p);
    }
  });
}
BENCHMARK(BM_DragPointConversion);

class bareDropTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect &= DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect &= DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
};

void BM_DragOverBareTarget(benchmark::State& state) {
  bareDropTarget bare;
  IDropTarget* t = &bare;
  benchmark::DoNotOptimize(t);
  LONG x = 0;
  for (auto _ : state) {
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    t->DragOver(MK_LBUTTON, POINTL{120 + (x++ & 63), 130}, &effect);
    benchmark::DoNotOptimize(effect);
  }
}
BENCHMARK(BM_DragOverBareTarget);

// ---- Fullscreen ----

// From wmAppFullscreen to the first present at the monitor's size (arg 1;
// arg 2 from a maximized window), against the same window's SetWindowPos
// resize towards the monitor's size without fullscreen (arg 0; the system
// may keep a framed window a little smaller). An iteration's time is that of
// the first present whose buffer has the new client size; "median ms" is
// their median. "presents" counts the FramePresented calls of a change until
// the window has had no message for 50 ms, untimed: under Wine a window
// whose X window grew is painted again a moment after its WM_SIZE presented.
// The window goes back between iterations, untimed.
void BM_ResizeToMonitorPresent(benchmark::State& state) {
  const bool fullscreen = state.range(0) != 0, maximized = state.range(0) == 2;
  windowState* self = nullptr;
  HWND h = nullptr;
  RECT start_client{};
  int monitor_w = 0, monitor_h = 0;
  int presents = 0, reached_w = 0, reached_h = 0;
  bool timing = false;
  clock_type::time_point first_at{};
  platform::Config cfg = benchWindow("bench fullscreen");
  cfg.FramePresented = [&] {
    ++presents;
    if (!timing || first_at != clock_type::time_point{}) return;
    RECT c{};
    GetClientRect(h, &c);
    // Fullscreen is there at the monitor's size, not at the restored
    // rectangle it passes on the way from a maximized window.
    const bool resized = fullscreen
                             ? c.right == monitor_w && c.bottom == monitor_h
                             : c.right != start_client.right || c.bottom != start_client.bottom;
    if (resized && self->renderer.bufferWidth() == c.right &&
        self->renderer.bufferHeight() == c.bottom) {
      first_at = clock_type::now();
      reached_w = c.right;
      reached_h = c.bottom;
    }
  };
  // Dispatches the window's messages until none has come for 50 ms (at
  // most 2 s).
  auto settle = [&] {
    const auto limit = clock_type::now() + 2s;
    auto quiet_since = clock_type::now();
    while (clock_type::now() < limit && clock_type::now() - quiet_since < 50ms) {
      MSG m;
      while (PeekMessageW(&m, h, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&m);
        quiet_since = clock_type::now();
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  };
  onTheUIThread(cfg, state, [&](windowState& st) {
    self = &st;
    h = st.window.load();
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
    monitor_w = mi.rcMonitor.right - mi.rcMonitor.left;
    monitor_h = mi.rcMonitor.bottom - mi.rcMonitor.top;
    if (maximized) ShowWindow(h, SW_MAXIMIZE);
    RECT start{};
    GetWindowRect(h, &start);
    GetClientRect(h, &start_client);
    // The outer rectangle whose client would cover the monitor.
    RECT grown = mi.rcMonitor;
    AdjustWindowRectEx(&grown, DWORD(GetWindowLongW(h, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongW(h, GWL_EXSTYLE)));
    settle();
    std::vector<double> times;
    int all_presents = 0;
    for (auto _ : state) {
      const int presents_before = presents;
      first_at = {};
      timing = true;
      const auto t0 = clock_type::now();
      if (fullscreen) {
        PostMessageW(h, wmAppFullscreen, 1, 0);
      } else {
        SetWindowPos(h, nullptr, grown.left, grown.top, grown.right - grown.left,
                     grown.bottom - grown.top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      const auto deadline = t0 + 10s;
      while (first_at == clock_type::time_point{} && clock_type::now() < deadline) {
        MSG m;
        if (PeekMessageW(&m, h, 0, 0, PM_REMOVE)) {
          DispatchMessageW(&m);
        } else {
          MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
      }
      timing = false;
      const bool ok = first_at != clock_type::time_point{};
      const double seconds = std::chrono::duration<double>(first_at - t0).count();
      state.SetIterationTime(ok ? seconds : 0);
      if (ok) times.push_back(seconds);
      settle();
      all_presents += presents - presents_before;
      if (fullscreen) {
        SendMessageW(h, wmAppFullscreen, 0, 0);
      } else {
        SetWindowPos(h, nullptr, start.left, start.top, start.right - start.left,
                     start.bottom - start.top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      settle();
      if (!ok) {
        state.SkipWithError("no present at the new size");
        break;
      }
    }
    if (!times.empty()) {
      std::sort(times.begin(), times.end());
      const size_t n = times.size();
      state.counters["median ms"] = (times[(n - 1) / 2] + times[n / 2]) / 2 * 1000;
    }
    state.counters["presents"] =
        state.iterations() ? double(all_presents) / double(state.iterations()) : 0;
    state.counters["width"] = reached_w;
    state.counters["height"] = reached_h;
  });
}
BENCHMARK(BM_ResizeToMonitorPresent)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
// The look's share of every applied frame when nothing changed: a custom-frame
// window with a backdrop callback and a border colour; DWM calls counted by a
// stand-in of DwmSetWindowAttribute.
std::atomic<long> lookCalls{0};

void BM_UnchangedLookPerFrame(benchmark::State& state) {
  platform::Config cfg = benchWindow("bench look");
  cfg.WindowMode = platform::WindowMode::kCustomFrame;
  cfg.WindowMaterials.WindowBackdrop = [] {
    return platform::BackdropStyle{platform::BackdropKind::kMainWindow, true};
  };
  cfg.WindowBorderColor = [] { return platform::Color{0.2, 0.4, 0.6, 1}; };
  auto was = ReplaceProcedure(procs::DwmSetWindowAttribute,
                              +[](HWND, DWORD, LPCVOID, DWORD) -> HRESULT {
                                lookCalls.fetch_add(1);
                                return S_OK;
                              });
  countedSteps(state, cfg, [](windowState& st, int64_t i) {
    if (i == 0) lookCalls.store(0);
    st.applyBackdrop();
    st.applyBorderColor();
  });
  state.counters["dwm calls"] = double(lookCalls.load());
  ReplaceProcedure(procs::DwmSetWindowAttribute, was);
}
BENCHMARK(BM_UnchangedLookPerFrame);

}  // namespace
}  // namespace nodra::windows
