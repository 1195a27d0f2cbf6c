/*
 * Runs a desktop application and keeps its window, status item and notification handles in step
 * with the backend. RunApplication picks a run hook or the installed backend, and either is handed
 * a function that calls startOnHost, which builds the Application and passes it to the caller's
 * start function. Application::OpenWindow wraps the configuration's callbacks so that backend
 * reports update the Window's atomic flags, then gives the configuration to the Host, where
 * NativeHost turns it into a platform request. Calls travel the other way from a Window through
 * its control to the platform window.
 */
#include "nodra/app/app.h"

#include <algorithm>

#include "nodra/app/config_internal.h"
#include "nodra/app/driver.h"
#include "nodra/app/faults.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/painter_internal.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/timer.h"
#include "nodra/leaks/leaks.h"

namespace nodra::app {

namespace {

// Raised in Application::OpenWindow and lowered when the window closes or fails to open, so a
// closed Window that a caller still holds is no longer counted.
leaks::Counter* const g_windows = packageStartup().windows;

// The mutex and the slot are built on first use and never deleted, so a SetBackendRun made from
// another source file's static initialiser, or a call during process exit, still finds them alive.
std::mutex& backendMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
BackendRun& backendSlot() {
  static auto* run = new BackendRun;
  return *run;
}

// Once per process: a window asked for a watermark its host cannot draw. The
// diagnostic event ("window", "watermark-unsupported", level 0) is below the
// reporting floor, so nothing is written.
void reportUnsupportedWatermark() {
  static std::once_flag once;
  std::call_once(once, [] {});
}

support::Error monitorsUnsupported() {
  return support::WrapMessage(kErrUnsupported, kErrUnsupported.Message() + ": listing monitors");
}

}  // namespace

int64_t openWindowCount() { return g_windows->Live(); }

// Replaces an earlier backend. RunApplication copies the slot when it starts, so a run in progress
// keeps the backend it began with.
void SetBackendRun(BackendRun run) {
  std::scoped_lock lock(backendMu());
  backendSlot() = std::move(run);
}

// ---- NativeHost and ResultWindow ----

std::shared_ptr<platform::Timers> Host::timers() { return platform::Timers::System(); }

NativeHost::NativeHost(std::shared_ptr<platform::Application> app)
    : NativeHost(std::move(app), platform::Timers::System()) {}

NativeHost::NativeHost(std::shared_ptr<platform::Application> app,
                       std::shared_ptr<platform::Timers> timers)
    : app_(std::move(app)), timers_(std::move(timers)) {}

void NativeHost::Post(std::function<void()> fn) { app_->Post(std::move(fn)); }
void NativeHost::Quit() { app_->Quit(); }
void NativeHost::SetDockBadge(const std::string& badge) { app_->SetDockBadge(badge); }
void NativeHost::SetProgress(float progress) { app_->SetProgress(progress); }
std::shared_ptr<platform::Timers> NativeHost::timers() { return timers_; }

support::Result<std::unique_ptr<StatusItemControl>> NativeHost::AddStatusItem(
    const StatusItemConfig& config) {
  platform::StatusItemConfig p;
  p.Tooltip = config.Tooltip;
  p.Icon = platformIcon(config.Icon);
  // The platform callback stays unset when the caller gave none. Wrapping an empty std::function
  // would throw std::bad_function_call on the first click.
  if (config.OnClick) {
    p.OnClick = [f = config.OnClick](const platform::StatusClick& c) {
      f(StatusClick{c.Button, StatusAnchor{c.Anchor, true}, c.PanelDismissed});
    };
  }
  if (config.Menu) {
    // The caller's function is called on each request, so the menu reflects the state at that
    // moment, not at the time the item was added.
    p.Menu = [f = config.Menu] { return platformMenu(f()); };
  }
  auto item = app_->AddStatusItem(p);
  if (!item) return support::Err(item.error());
  return std::unique_ptr<StatusItemControl>(std::make_unique<nativeStatusItem>(std::move(*item)));
}

support::Result<std::shared_ptr<WindowControl>> NativeHost::OpenWindow(
    Config config, std::shared_ptr<gfx::Canvas> canvas, std::function<void()> closed,
    std::function<void(bool)> visibility) {
  // Must be read before config is moved into prepareNativeWindow on the next line.
  bool watermark = !config.Watermark.Text.empty();
  ASSIGN_OR_RETURN(NativeWindow native, prepareNativeWindow(std::move(canvas), std::move(config)));
  platform::Config& p = native.config;
  // The captures are evaluated before the assignment, so built takes the handler already in
  // p.OnClosed and the new one chains it instead of losing it. The application's closed callback
  // runs last, after the cleanup and the window's own handler.
  p.OnClosed = [cleanup = native.cleanup, built = std::move(p.OnClosed),
                closed = std::move(closed)] {
    cleanup();
    if (built) built();
    if (closed) closed();
  };
  if (visibility) {
    p.OnVisibility = [gate = std::move(p.OnVisibility),
                      visibility = std::move(visibility)](bool v) {
      if (gate) gate(v);
      visibility(v);
    };
  }
  // The request is the backend's from here: the first frame's records and
  // the handlers move into the window instead of being copied.
  std::shared_ptr<platform::Waker> waker = p.Waker;
  auto window = app_->OpenWindowTaking(std::move(p));
  if (!window) {
    // A failed open is not left to OnClosed, so the cleanup is called directly.
    // Application::OpenWindow undoes its own bookkeeping when it receives the error.
    native.cleanup();
    return support::Err(window.error());
  }
  if (watermark && !platform::Capability<platform::WatermarkWindow>(window->get())) {
    reportUnsupportedWatermark();
  }
  return std::shared_ptr<WindowControl>(std::make_shared<ResultWindow>(
      std::move(*window), std::move(native.painter), std::move(waker)));
}

ResultWindow::ResultWindow(std::shared_ptr<platform::Window> window,
                           std::shared_ptr<Painter> painter, std::shared_ptr<platform::Waker> waker)
    : window_(std::move(window)), painter_(std::move(painter)), waker_(std::move(waker)) {}

void ResultWindow::Close() { window_->Close(); }
std::pair<gfx::Rect, bool> ResultWindow::Frame() { return window_->Frame(); }
void ResultWindow::Hide() { window_->Hide(); }
void ResultWindow::Show() { window_->Show(); }

void ResultWindow::requestRedraw() {
  if (waker_) waker_->WakeFor(platform::kReasonMenu);
}

support::Result<std::vector<Monitor>> ResultWindow::Monitors() {
  auto* lister = platform::Capability<platform::MonitorWindow>(window_.get());
  // Window::Monitors recognises this error and answers with the same one it gives for a control
  // that has no MonitorControl.
  if (!lister) return support::Err(platform::kErrFullscreenAllMonitorsUnsupported);
  return lister->Monitors();
}

std::pair<gfx::EventResult, bool> ResultWindow::runShortcut(const keymap::Chord& chord) {
  return painter_->menuShortcut(chord.Modifiers, chord.Char, chord.Key, chord.Button);
}

// ---- Window ----

std::shared_ptr<WindowControl> Window::control() const {
  // Copies the pointer so that callers use the control with the lock released. It is null until
  // Application::OpenWindow has stored it, so Close, Hide and Show called from a backend callback
  // during opening do nothing.
  std::scoped_lock lock(controlMu_);
  return control_;
}

// closed_ is set by the backend's closed report and not here, so Closed() can still read false
// after this returns. closeOnce_ keeps a second Close in that interval from reaching the backend.
// A call that arrives before the control is stored returns early and does not use up the flag.
void Window::Close() {
  auto c = control();
  if (!c || closed_.load()) return;
  std::call_once(closeOnce_, [&] { c->Close(); });
}

void Window::Hide() {
  auto c = control();
  if (!c || closed_.load()) return;
  // The exchange lets one Hide through per hidden period: of two calls in a row, the second sees
  // true and returns before touching the backend.
  if (hidden_.exchange(true)) return;
  active_.store(false);
  c->Hide();
}

void Window::Show() {
  auto c = control();
  if (!c || closed_.load()) return;
  // OnShow runs on the change from hidden to shown, while the backend is asked to show even a
  // window that is already visible. Clearing hidden_ first means that a visibility report caused
  // by c->Show() finds it false and does not run OnShow again.
  if (hidden_.exchange(false) && onShow_) onShow_();
  c->Show();
}

// Shares the exchange on hidden_ with Show, so whichever clears it first runs OnShow and the other
// does not. A report of false changes nothing here, because hidden_ is set by Hide alone.
void Window::nativeVisibility(bool shown) {
  // A window can be shown without Show (a second instance raises it); it
  // then counts as shown again, so that the next Hide reaches the backend.
  if (shown && !closed_.load() && hidden_.exchange(false) && onShow_) onShow_();
}

std::pair<gfx::Rect, bool> Window::Frame() const {
  auto c = control();
  if (!c || closed_.load()) return {gfx::Rect{}, false};
  return c->Frame();
}

support::Result<std::vector<Monitor>> Window::Monitors() const {
  auto c = control();
  if (!c || closed_.load()) return support::Err("app: window is closed");
  auto* lister = dynamic_cast<MonitorControl*>(c.get());
  if (!lister) return support::Err(monitorsUnsupported());
  auto monitors = lister->Monitors();
  if (!monitors) {
    if (support::Is(monitors.error(), platform::kErrFullscreenAllMonitorsUnsupported)) {
      return support::Err(monitorsUnsupported());
    }
    return support::Err(monitors.error());
  }
  std::vector<Monitor> out;
  out.reserve(monitors->size());
  for (const auto& m : *monitors) out.push_back({m.X, m.Y, m.Width, m.Height, m.Scale, m.Primary});
  return out;
}

void Window::requestRedraw() const {
  if (requestRedraw_) requestRedraw_();
}

std::pair<gfx::EventResult, bool> Window::runShortcut(const keymap::Chord& chord) const {
  if (!runShortcut_) return {gfx::EventResult{}, false};
  return runShortcut_(chord);
}

// ---- Application ----

void Application::setActive(const std::shared_ptr<Window>& w) {
  std::scoped_lock lock(mu_);
  active_ = w;
}

// Clears the pointer only if it still names this window. If A was active, B is activated and A
// then closes, active_ already names B and must stay.
void Application::forgetActive(const Window* w) {
  std::scoped_lock lock(mu_);
  if (active_.lock().get() == w) active_.reset();
}

// Stays true after the window closes, so a start function that opens a window and closes it at
// once still passes the check in startOnHost.
bool Application::hasOpenedWindow() const {
  std::scoped_lock lock(mu_);
  return openedAny_;
}

// Returns a copy, so the caller can close windows while iterating without disturbing the set. The
// order follows pointer values, not the order of opening.
std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::scoped_lock lock(mu_);
  return {windows_.begin(), windows_.end()};
}

std::shared_ptr<Window> Application::activeWindow() const {
  std::scoped_lock lock(mu_);
  return active_.lock();
}

// windows_ owns the window until it closes, so the caller may drop the returned handle. The
// callbacks given to the backend hold the window and the application weakly; strong references
// could form a cycle through the control that the window keeps.
support::Result<std::shared_ptr<Window>> Application::OpenWindow(
    Config config, std::shared_ptr<gfx::Canvas> canvas) {
  if (!host_) return support::Err("app: application is not running");
  auto w = std::make_shared<Window>();
  w->onShow_ = config.OnShow;
  std::weak_ptr<Window> weak = w;
  std::weak_ptr<Application> self = weak_from_this();

  // The invalidator's queue runs before each wake-driven repaint and closes
  // with the window.
  std::shared_ptr<Invalidator> inv = config.Invalidator;
  attachPosts(config);

  {
    // Registered before the host is asked to open, so that a close reported during opening finds
    // the entry to erase. Inserted afterwards, such a window would stay in the set.
    std::scoped_lock lock(mu_);
    windows_.insert(w);
  }
  g_windows->Acquire();
  // Copies of forget go into the closed callback and the failure path below, and both may run. The
  // shared flag makes them release the counter once between them; it sits behind a pointer because
  // a once_flag cannot be copied.
  auto forgotten = std::make_shared<std::once_flag>();
  auto forget = [self, weak, forgotten] {
    std::call_once(*forgotten, [&] {
      // Released before the weak pointers are checked, so the count drops even when the
      // application or the window is already gone.
      g_windows->Release();
      auto app = self.lock();
      auto win = weak.lock();
      if (!app || !win) return;
      // Locked after win was taken, so the lock is released before win lets go. If that is the
      // last reference, the window is destroyed outside mu_.
      std::scoped_lock lock(app->mu_);
      app->windows_.erase(win);
    });
  };
  auto closed = [self, weak, forget] {
    if (auto win = weak.lock()) {
      win->closed_.store(true);
      if (auto app = self.lock()) app->forgetActive(win.get());
    }
    forget();
  };

  // State reports from the backend.
  config.OnActivate = [self, weak, f = std::move(config.OnActivate)] {
    // The state is recorded before the caller's handler runs, so a handler that reads Active() or
    // activeWindow() sees the new values.
    if (auto win = weak.lock()) {
      win->active_.store(true);
      if (auto app = self.lock()) app->setActive(win);
    }
    if (f) f();
  };
  // Clears the window's own flag but leaves the application's pointer, so activeWindow() still
  // names the last activated window after focus is lost. Minimizing and closing do clear that
  // pointer.
  config.OnDeactivate = [weak, f = std::move(config.OnDeactivate)] {
    if (auto win = weak.lock()) win->active_.store(false);
    return f ? f() : gfx::EventResult{};
  };
  config.OnMinimize = [self, weak, f = std::move(config.OnMinimize)](bool minimized) {
    if (auto win = weak.lock()) {
      win->minimized_.store(minimized);
      // Restoring a window does not mark it active; that waits for OnActivate.
      if (minimized) {
        win->active_.store(false);
        if (auto app = self.lock()) app->forgetActive(win.get());
      }
    }
    if (f) f(minimized);
  };
  config.OnMaximize = [weak, f = std::move(config.OnMaximize)](bool maximized) {
    if (auto win = weak.lock()) win->maximized_.store(maximized);
    if (f) f(maximized);
  };
  config.OnFullscreen = [weak, f = std::move(config.OnFullscreen)](bool on) {
    if (auto win = weak.lock()) win->fullscreen_.store(on);
    if (f) f(on);
  };
  auto visibility = [weak](bool shown) {
    if (auto win = weak.lock()) win->nativeVisibility(shown);
  };

  auto control = host_->OpenWindow(std::move(config), std::move(canvas), closed, visibility);
  if (!control) {
    // Taken aside earlier because config has been moved into the host by now. Together with forget
    // this undoes the steps made before the open.
    if (inv) inv->closePosts();
    forget();
    return support::Err(control.error());
  }
  // Menu support is optional for a control. Without it both functions stay empty, so
  // Window::requestRedraw does nothing and runShortcut answers false.
  if (auto* menu = dynamic_cast<MenuControl*>(control->get())) {
    std::weak_ptr<WindowControl> c = *control;
    w->requestRedraw_ = [c, menu] {
      if (c.lock()) menu->requestRedraw();
    };
    w->runShortcut_ = [c, menu](const keymap::Chord& chord) {
      if (!c.lock()) return std::pair<gfx::EventResult, bool>{gfx::EventResult{}, false};
      return menu->runShortcut(chord);
    };
  }
  {
    std::scoped_lock lock(w->controlMu_);
    w->control_ = std::move(*control);
  }
  {
    std::scoped_lock lock(mu_);
    openedAny_ = true;
  }
  return w;
}

support::Result<std::shared_ptr<StatusItem>> Application::AddStatusItem(
    const StatusItemConfig& config) {
  if (!host_) return support::Err("app: application is not running");
  RETURN_IF_ERROR(config.Icon.validate());
  auto item = std::make_shared<StatusItem>(weak_from_this());
  // The backend keeps the wrapped callbacks and the item keeps the backend's
  // control, so the callbacks reach the item weakly.
  std::weak_ptr<StatusItem> weak = item;
  StatusItemConfig wrapped;
  wrapped.Tooltip = config.Tooltip;
  wrapped.Icon = config.Icon;
  if (config.OnClick) {
    wrapped.OnClick = [weak, f = config.OnClick](const StatusClick& click) {
      if (auto i = weak.lock()) i->closePreview();
      f(click);
    };
  }
  if (config.Menu) {
    wrapped.Menu = [weak, f = config.Menu] {
      if (auto i = weak.lock()) i->closePreview();
      return f();
    };
  }
  // The item exists before its control because the wrapped callbacks need something to refer to.
  // If the host fails, the item is dropped and the error returned.
  ASSIGN_OR_RETURN(item->control_, host_->AddStatusItem(wrapped));
  return item;
}

void Application::Post(std::function<void()> fn) {
  if (!host_ || !fn) return;
  host_->Post(std::move(fn));
}

// Works in two steps: the timer fires on the timer service, then posts a second function to the
// host, which checks cancelled just before running fn. The timer holds the host weakly, so a
// pending delay does not keep it alive, and a firing after the host is gone is dropped. A delay of
// -250 is raised to 0.
std::function<bool()> Application::PostAfter(int64_t delay_ns, std::function<void()> fn) {
  if (!host_ || !fn) return [] { return false; };
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<Host> host = host_;
  auto timer = host_->timers()->AfterFunc(std::max<int64_t>(delay_ns, 0),
                                          [host, cancelled, fn = std::move(fn)] {
                                            auto h = host.lock();
                                            if (!h) return;
                                            h->Post([cancelled, fn] {
                                              if (!cancelled->load()) fn();
                                            });
                                          });
  return [timer, cancelled] {
    // Set before Stop, so a timer that fires in between is still suppressed. If the timer has
    // fired but its post is waiting, Stop cannot help and this flag is what skips fn.
    cancelled->store(true);
    return timer->Stop();
  };
}

void Application::Quit() {
  if (!host_) return;
  // Also makes addNotification close later arrivals at once. The second call at the end of
  // RunApplication then finds an empty set.
  closeNotifications();
  host_->Quit();
}

std::shared_ptr<NotificationHandle> Application::addNotification(
    std::unique_ptr<NotificationControl> control, std::function<void()> callback) {
  auto handle = std::make_shared<NotificationHandle>(std::move(control), weak_from_this(),
                                                     std::move(callback));
  bool closed;
  {
    // Reading the flag and inserting under one lock means a handle racing with closeNotifications
    // either lands in the set it takes or sees the flag. Close waits until the lock is released,
    // because finish locks the same non-recursive mutex.
    std::scoped_lock lock(mu_);
    closed = notificationsClosed_;
    if (!closed) notifications_.insert(handle);
  }
  if (closed) handle->Close();
  return handle;
}

void Application::closeNotifications() {
  std::set<std::shared_ptr<NotificationHandle>> open;
  {
    std::scoped_lock lock(mu_);
    notificationsClosed_ = true;
    // The handles are moved to a local set first, since finish locks mu_ and erases from
    // notifications_. The local set also keeps them alive while they close.
    open.swap(notifications_);
  }
  for (const auto& n : open) n->Close();
}

// The first caller sets closed_ and takes the fields; later callers get an empty function, so the
// control closes once. This mutex is released before the application's is taken, so the two are
// never held together here. The callback is returned instead of called, leaving the caller to
// choose where it runs, and with run false it is discarded.
std::function<void()> NotificationHandle::finish(bool run) {
  std::function<void()> callback;
  std::unique_ptr<NotificationControl> control;
  std::shared_ptr<Application> app;
  {
    std::scoped_lock lock(mu_);
    if (closed_) return nullptr;
    closed_ = true;
    callback = std::move(callback_);
    control = std::move(control_);
    app = application_.lock();
    application_.reset();
  }
  if (app) {
    std::scoped_lock lock(app->mu_);
    std::erase_if(app->notifications_, [&](const auto& n) { return n.get() == this; });
  }
  if (control) control->Close();
  return run ? callback : nullptr;
}

// ---- RunApplication ----

support::Status startOnHost(const std::shared_ptr<Host>& host,
                            const std::function<support::Status(Application&)>& start,
                            std::shared_ptr<Application>* made) {
  auto app = std::make_shared<Application>(host);
  // Handed out before start runs, so that RunApplication can close notifications even when start
  // returns an error.
  if (made) *made = app;
  if (start) RETURN_IF_ERROR(start(*app));
  if (!app->hasOpenedWindow()) return support::Err("app: application opened no windows");
  return support::Ok();
}

support::Status RunApplication(std::function<support::Status(Application&)> start) {
  attendFaults();
  std::shared_ptr<Application> slot;
  // However the run ends, the notifications still open are closed.
  struct CloseAtEnd {
    std::shared_ptr<Application>& app;
    ~CloseAtEnd() {
      if (app) app->closeNotifications();
    }
  } close_at_end{slot};
  // A run hook takes precedence over the installed backend. The function passed on refers to start
  // and slot by reference, so it must not be called after RunApplication returns.
  if (RunHook hook = runHook()) {
    return hook([&](std::shared_ptr<Host> host) { return startOnHost(host, start, &slot); });
  }
  BackendRun backend;
  {
    std::scoped_lock lock(backendMu());
    // Copied so that the mutex is free during the run; otherwise a SetBackendRun would block until
    // the run ended.
    backend = backendSlot();
  }
  if (!backend) return support::Err(kErrUnsupported);
  return backend([&](std::shared_ptr<platform::Application> native) {
    return startOnHost(std::make_shared<NativeHost>(std::move(native)), start, &slot);
  });
}

}  // namespace nodra::app
