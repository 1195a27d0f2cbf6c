// The application and its run loop: RunApplication turns the calling thread
// into the user-interface thread, runs the backend's message loop on it and
// hands the start function a running Application, through which windows
// open, work is posted to the user-interface thread (at once or after a
// delay) and the run quits. Each open window is a Window handle whose state
// lives in atomic flags.
//
// A Host is the backend adapter of an Application: NativeHost wraps the
// platform Application; the headless driver (driver.h) installs a run hook
// whose host is a NativeHost over the headless backend.
//
// Threading: Post, PostAfter and Quit of Application and Close, Hide, Show,
// Frame, Monitors and the flag readers of Window may be called from any
// thread; OpenWindow and AddStatusItem run on the user-interface thread.
// `mu_` of Application guards its window set, active window and openedAny;
// it is held only for those updates, never while calling out. OnShow runs on
// the thread that called Show, or on the user-interface thread when the
// backend reports that the window was shown natively.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "nodra/app/config.h"
#include "nodra/app/errors.h"
#include "nodra/app/records.h"
#include "nodra/app/statusitem.h"
#include "nodra/gfx/canvas.h"
#include "nodra/keymap/keymap.h"
#include "support/errors.h"

namespace nodra::platform {
class Application;
class Timers;
class Waker;
class Window;
}  // namespace nodra::platform

namespace nodra::app {

// ---- What a host hands back ----

// An opened window as its host sees it.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void Close() = 0;
  virtual std::pair<gfx::Rect, bool> Frame() = 0;
  virtual void Hide() = 0;
  virtual void Show() = 0;
};

// Optional control capability: listing monitors.
class MonitorControl {
 public:
  virtual ~MonitorControl() = default;
  virtual support::Result<std::vector<Monitor>> Monitors() = 0;
};

// Optional control capability: the hooks of application menu handling.
class MenuControl {
 public:
  virtual ~MenuControl() = default;
  // Asks the window for a redraw with reason menu.
  virtual void requestRedraw() = 0;
  // Runs a key chord as a menu shortcut in the window (user-interface
  // thread): the result, not yet applied, and whether a callback took it.
  virtual std::pair<gfx::EventResult, bool> runShortcut(const keymap::Chord& chord) = 0;
};

// The backend adapter of an Application.
class Host {
 public:
  virtual ~Host() = default;
  virtual support::Result<std::unique_ptr<StatusItemControl>> AddStatusItem(
      const StatusItemConfig& config) = 0;
  // Opens a window. `closed` runs once when the native window is gone;
  // `visibility` runs on the user-interface thread whenever the backend
  // reports the window shown (true) or hidden (false).
  virtual support::Result<std::shared_ptr<WindowControl>> OpenWindow(
      Config config, std::shared_ptr<gfx::Canvas> canvas, std::function<void()> closed,
      std::function<void(bool)> visibility) = 0;
  virtual void Post(std::function<void()> fn) = 0;
  virtual void Quit() = 0;
  virtual void SetDockBadge(const std::string& badge) = 0;
  virtual void SetProgress(float progress) = 0;
  // The timer service delayed posts and the windows' timers run on: the
  // process-wide one unless a host says otherwise.
  virtual std::shared_ptr<platform::Timers> timers();
};

// The host over a platform Application.
class NativeHost final : public Host {
 public:
  // A host on the process-wide timer service.
  explicit NativeHost(std::shared_ptr<platform::Application> app);
  NativeHost(std::shared_ptr<platform::Application> app, std::shared_ptr<platform::Timers> timers);

  support::Result<std::unique_ptr<StatusItemControl>> AddStatusItem(
      const StatusItemConfig& config) override;
  support::Result<std::shared_ptr<WindowControl>> OpenWindow(
      Config config, std::shared_ptr<gfx::Canvas> canvas, std::function<void()> closed,
      std::function<void(bool)> visibility) override;
  void Post(std::function<void()> fn) override;
  void Quit() override;
  void SetDockBadge(const std::string& badge) override;
  void SetProgress(float progress) override;
  std::shared_ptr<platform::Timers> timers() override;

 private:
  std::shared_ptr<platform::Application> app_;
  std::shared_ptr<platform::Timers> timers_;
};

// The WindowControl NativeHost returns.
class ResultWindow final : public WindowControl, public MonitorControl, public MenuControl {
 public:
  ResultWindow(std::shared_ptr<platform::Window> window, std::shared_ptr<Painter> painter,
               std::shared_ptr<platform::Waker> waker);

  void Close() override;
  std::pair<gfx::Rect, bool> Frame() override;
  void Hide() override;
  void Show() override;
  support::Result<std::vector<Monitor>> Monitors() override;
  void requestRedraw() override;
  std::pair<gfx::EventResult, bool> runShortcut(const keymap::Chord& chord) override;
  const std::shared_ptr<platform::Window>& window() const { return window_; }

 private:
  std::shared_ptr<platform::Window> window_;
  std::shared_ptr<Painter> painter_;
  std::shared_ptr<platform::Waker> waker_;
};

// ---- The application's handles ----

class Application;

// The platform side of one desktop notification.
class NotificationControl {
 public:
  virtual ~NotificationControl() = default;
  virtual void Close() = 0;
};

// One interactive desktop notification of the application. It closes
// exactly once, by Close, by the application's closeNotifications or by an
// activation (finish(true), which hands back the callback to run).
// Threading: any thread; `mu_` guards the fields and is never held while the
// control closes.
class NotificationHandle {
 public:
  NotificationHandle(std::unique_ptr<NotificationControl> control,
                     std::weak_ptr<Application> application, std::function<void()> callback)
      : control_(std::move(control)),
        application_(std::move(application)),
        callback_(std::move(callback)) {}

  // Closes the notification without running its callback.
  void Close() { (void)finish(false); }
  // The once-only close; the callback when run is true and this call closed.
  std::function<void()> finish(bool run);
  bool closed() const {
    std::scoped_lock lock(mu_);
    return closed_;
  }

 private:
  mutable std::mutex mu_;
  bool closed_ = false;
  bool queued_ = false;  // an activation is on its way to the user-interface thread
  std::unique_ptr<NotificationControl> control_;
  std::weak_ptr<Application> application_;
  std::function<void()> callback_;
};

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void Close();
  void Hide();
  void Show();
  std::pair<gfx::Rect, bool> Frame() const;
  bool Hidden() const { return hidden_.load(); }
  bool Minimized() const { return minimized_.load(); }
  bool Maximized() const { return maximized_.load(); }
  bool Active() const { return active_.load(); }
  bool Closed() const { return closed_.load(); }
  bool Fullscreen() const { return fullscreen_.load(); }
  bool Topmost() const { return topmost_.load(); }
  support::Result<std::vector<Monitor>> Monitors() const;
  // Asks the window for a redraw with reason menu, when its host offers it.
  void requestRedraw() const;
  // Runs a key chord as a menu shortcut in the window, when its host offers
  // it (user-interface thread); otherwise nothing runs. The caller applies
  // the result.
  std::pair<gfx::EventResult, bool> runShortcut(const keymap::Chord& chord) const;

 private:
  friend class Application;
  // The backend reported the window shown or hidden (user-interface thread).
  void nativeVisibility(bool shown);
  std::shared_ptr<WindowControl> control() const;

  std::once_flag closeOnce_;
  mutable std::mutex controlMu_;  // guards control_ (set once, from opening)
  std::shared_ptr<WindowControl> control_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> hidden_{false};
  std::atomic<bool> active_{false};
  std::function<void()> onShow_;
  std::atomic<bool> minimized_{false};
  std::atomic<bool> maximized_{false};
  std::atomic<bool> fullscreen_{false};
  std::mutex topmostMu_;
  std::atomic<bool> topmost_{false};
  std::function<void()> requestRedraw_;
  std::function<std::pair<gfx::EventResult, bool>(const keymap::Chord&)> runShortcut_;
};

class Application : public std::enable_shared_from_this<Application> {
 public:
  explicit Application(std::shared_ptr<Host> host) : host_(std::move(host)) {}

  // Opens a window (user-interface thread). A null canvas gets a fresh one.
  support::Result<std::shared_ptr<Window>> OpenWindow(Config config,
                                                      std::shared_ptr<gfx::Canvas> canvas = {});
  support::Result<std::shared_ptr<StatusItem>> AddStatusItem(const StatusItemConfig& config);
  void Post(std::function<void()> fn);
  // Runs fn on the user-interface thread after delay_ns (at once for a
  // negative delay). The cancel function stops it, returning whether the
  // timer was stopped before it fired; a cancel after the firing still
  // prevents a run that has not happened yet.
  std::function<bool()> PostAfter(int64_t delay_ns, std::function<void()> fn);
  void Quit();

  // Registers an open notification; after closeNotifications a new one is
  // closed at once.
  std::shared_ptr<NotificationHandle> addNotification(std::unique_ptr<NotificationControl> control,
                                                      std::function<void()> callback);
  // Closes every open notification (when quitting and when the run ends).
  void closeNotifications();

  // Whether a window opened successfully during the run.
  bool hasOpenedWindow() const;
  // Windows opened and not yet closed.
  std::vector<std::shared_ptr<Window>> windows() const;
  std::shared_ptr<Window> activeWindow() const;

 private:
  void setActive(const std::shared_ptr<Window>& w);
  void forgetActive(const Window* w);

  std::shared_ptr<Host> host_;
  mutable std::mutex mu_;
  std::set<std::shared_ptr<Window>> windows_;
  std::weak_ptr<Window> active_;
  bool openedAny_ = false;
  std::set<std::shared_ptr<NotificationHandle>> notifications_;
  bool notificationsClosed_ = false;
  friend class NotificationHandle;
};

// Runs the application: the calling thread becomes the user-interface
// thread; start receives the running Application. The result is start's
// error, "app: application opened no windows", the first window error, or
// success.
support::Status RunApplication(std::function<support::Status(Application&)> start);

// The backend's run: the portable build has no native backend and answers
// kErrUnsupported; the Windows backend installs its own.
using BackendRun = std::function<support::Status(
    std::function<support::Status(std::shared_ptr<platform::Application>)> start)>;
void SetBackendRun(BackendRun run);

// The shared start of every run: makes the Application on host, calls start
// and checks that a window opened. `made` receives the Application.
support::Status startOnHost(const std::shared_ptr<Host>& host,
                            const std::function<support::Status(Application&)>& start,
                            std::shared_ptr<Application>* made);

// The live windows the leak counter "app windows" counts.
int64_t openWindowCount();

}  // namespace nodra::app
