// The headless backend: a platform Application and Window with no desktop.
//
// It behaves like the Windows backend where the runtime can see it: a window
// keeps the first frame of its Config and applies every frame a handler
// returns (instance records copied, since their view ends at the producer's
// next pass; labels, accessibility nodes and native views replaced only when
// the frame carries them); when the Config has both a Waker and OnRedraw the
// window binds a wake function to the Waker that keeps one redraw request
// pending; Post is a locked first-in first-out queue; Quit destroys every
// window (Waker unbound, the window's first error kept as the run's, then
// OnClosed). A handler's error closes its window.
//
// Tests drive it from the thread that plays the user-interface thread: they
// call the window's handlers through Call* (which apply the returned frame as
// the backend would), simulate native events (NativeShow, NativeMinimize,
// ...), drain the queue with RunUntilIdle or block in Run until the last
// window is gone, and read the applied state and the counters.
//
// Threading: Post, Quit, Wake and Close/Hide/Show/Frame of a window may be
// called from any thread (Close, Hide and Show are queued for the
// user-interface thread, as the Windows backend posts them); everything else
// on the user-interface thread. Counters are atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

class HeadlessApplication;

class HeadlessWindow final : public Window,
                             public MonitorWindow,
                             public std::enable_shared_from_this<HeadlessWindow> {
 public:
  HeadlessWindow(HeadlessApplication* app, Config config);

  // Window (any thread).
  void Close() override;
  std::pair<gfx::Rect, bool> Frame() override;
  void Hide() override;
  void Show() override;

  // MonitorWindow: one primary 1920 x 1080 monitor at scale 1, unless a
  // test set another answer.
  support::Result<std::vector<Monitor>> Monitors() override;
  support::Status SetFullscreenAllMonitors(bool on) override;

  // ---- Test-facing, user-interface thread ----

  // The window's copy of its Config (handlers included); the records of its
  // first frame (rectangles, accessibility nodes, native views) have moved to
  // the applied state below, and the icon keeps its size without its pixels.
  const Config& config() const { return config_; }

  // Applies a frame as the backend does after a handler.
  void Apply(const platform::Frame& frame);
  // Calls a handler and applies its frame; an error closes the window.
  // False when the handler is absent or the window is closed.
  bool CallRedraw();
  bool CallPointer(const PointerEvent& e);
  bool CallKey(const KeyEvent& e);
  bool CallScroll(const ScrollEvent& e);
  bool CallResize(const Size& s);
  // Native state changes: report them through the Config's callbacks.
  void NativeShow();  // shown without Show (a second instance raised it)
  void NativeMinimize(bool minimized);
  void NativeMaximize(bool maximized);
  void NativeActivate();
  void NativeDeactivate();
  // The user asked to close: OnCloseRequest when set, else the window closes.
  void RequestClose();
  // Sets the client rectangle Frame reports (logical pixels).
  void SetFrame(gfx::Rect rect);
  // Sets what Monitors answers from now on.
  void SetMonitors(support::Result<std::vector<Monitor>> monitors);

  // The applied state.
  const std::vector<render::Rectangle>& Rectangles() const { return rectangles_; }
  const platform::TextLabels& Labels() const { return labels_; }
  const std::vector<AccessibilityNode>& Accessibility() const { return accessibility_; }
  const std::vector<NativeView>& NativeViews() const { return native_views_; }
  const std::shared_ptr<const platform::TextInput>& TextInput() const { return text_input_; }
  bool Visible() const { return visible_.load(); }
  bool Minimized() const { return minimized_; }
  bool Closed() const { return closed_.load(); }
  const std::optional<support::Error>& Error() const { return error_; }

  // Counters: redraws run, and Show, Hide and Close requests received.
  int Redraws() const { return redraws_.load(); }
  int Shows() const { return shows_.load(); }
  int Hides() const { return hides_.load(); }
  int Closes() const { return closes_.load(); }

 private:
  friend class HeadlessApplication;
  // Keeps the first error and closes the window.
  void Fail(const support::Error& err);
  // Destroys the window on the user-interface thread (idempotent).
  void Destroy();

  HeadlessApplication* app_;  // outlives its windows
  Config config_;
  bool bound_ = false;
  std::atomic<bool> redraw_pending_{false};
  std::vector<render::Rectangle> rectangles_;
  platform::TextLabels labels_;
  std::vector<AccessibilityNode> accessibility_;
  std::vector<NativeView> native_views_;
  std::shared_ptr<const platform::TextInput> text_input_;
  std::atomic<bool> visible_{false};
  bool minimized_ = false;
  std::atomic<bool> closed_{false};
  std::optional<support::Error> error_;
  std::mutex frame_mu_;
  gfx::Rect frame_;
  support::Result<std::vector<Monitor>> monitors_ =
      std::vector<Monitor>{Monitor{0, 0, 1920, 1080, 1, true}};  // guarded by frame_mu_
  std::atomic<int> redraws_{0}, shows_{0}, hides_{0}, closes_{0};
};

class HeadlessApplication final : public Application {
 public:
  HeadlessApplication() = default;
  ~HeadlessApplication() override;

  // Application.
  support::Result<std::shared_ptr<StatusItem>> AddStatusItem(
      const StatusItemConfig& config) override;
  support::Result<std::shared_ptr<Window>> OpenWindow(const Config& config) override;
  // Takes the Config: its first frame's records become the window's applied
  // state without a copy.
  support::Result<std::shared_ptr<Window>> OpenWindowTaking(Config&& config) override;
  void Post(std::function<void()> fn) override;
  void Quit() override;
  void SetDockBadge(const std::string&) override {}
  void SetProgress(float) override {}

  // ---- Test-facing, user-interface thread ----

  // Runs queued functions in order until the queue is empty; functions
  // queued meanwhile run too. Returns how many ran.
  int RunUntilIdle();
  // Waits, as Run does, until a function is queued or `deadline` has
  // passed, then runs the queue as RunUntilIdle does. Returns how many ran.
  int WaitAndRunUntilIdle(std::chrono::steady_clock::time_point deadline);
  // Runs queued functions as they come until no window is open.
  void Run();
  // Destroys every window at once (the end of a failed start).
  void CloseAll();
  // The first window error of the run, if any.
  std::optional<support::Error> Result() const;
  // Windows opened and not yet destroyed, in opening order.
  std::vector<std::shared_ptr<HeadlessWindow>> Windows() const;
  // Every window opened during the run, closed ones included.
  const std::vector<std::shared_ptr<HeadlessWindow>>& Opened() const { return opened_; }
  const std::vector<StatusItemConfig>& StatusItems() const { return status_items_; }
  // The tooltip each status item shows now (its config's until set).
  std::vector<std::string> StatusTooltips() const;

 private:
  friend class HeadlessWindow;
  void Forget(HeadlessWindow* window, const std::optional<support::Error>& err);

  mutable std::mutex mu_;  // guards incoming_, waiting_, live_, result_ and status_tooltips_
  std::condition_variable cv_;
  // Posted functions: producers append to incoming_; the user-interface
  // thread swaps it with draining_ and runs that batch. Both keep their
  // capacity, so a warm queue allocates nothing per post.
  std::vector<std::function<void()>> incoming_;
  std::vector<std::function<void()>> draining_;  // user-interface thread
  bool waiting_ = false;                         // Run sleeps on cv_
  std::vector<std::shared_ptr<HeadlessWindow>> live_;
  std::optional<support::Error> result_;
  std::vector<std::shared_ptr<HeadlessWindow>> opened_;  // user-interface thread
  std::vector<StatusItemConfig> status_items_;           // user-interface thread
  std::vector<std::string> status_tooltips_;
};

}  // namespace nodra::platform
