/*
 * Runs windows without a display by keeping what each frame would have drawn and by running posted
 * functions on the thread that drains the queue. OpenWindowTaking moves the Config into a window,
 * ties its Waker to a posted redraw and lists the window as live. Handlers return frames that
 * Apply merges into the kept state; a failed handler goes through Fail and Destroy to Forget,
 * which records the run's first error and delists the window. The application's mutex is held only
 * around its shared lists, not while a posted function or a window callback runs, so those may
 * post, open or close freely.
 */
#include "nodra/internal/platform/headless.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace nodra::platform {

// ---- HeadlessWindow ----

HeadlessWindow::HeadlessWindow(HeadlessApplication* app, Config config)
    : app_(app), config_(std::move(config)) {
  // The first frame becomes the applied state; the kept Config holds the
  // window's settings and handlers, not a second copy of its records.
  rectangles_ = std::move(config_.Rectangles);
  // Assigning an empty value leaves no records in the kept Config, whatever the move left behind.
  // Labels and text input are copied instead, so they stay in both places.
  config_.Rectangles = {};
  labels_ = config_.TextLabels;
  accessibility_ = std::move(config_.Accessibility);
  config_.Accessibility = {};
  native_views_ = std::move(config_.NativeViews);
  config_.NativeViews = {};
  text_input_ = config_.TextInput;
  // The icon's pixels are taken at the opening, as the Windows backend makes
  // its native icons from them then; its size and resource path stay.
  config_.Icon.RGBA = std::vector<uint8_t>();
  frame_ = {0, 0, static_cast<float>(config_.Width), static_cast<float>(config_.Height)};
}

// The request is counted even on a closed window. The queued function holds a shared pointer, so
// the window lives until it runs; two requests before a drain queue two Destroy calls, and the
// second returns at once.
void HeadlessWindow::Close() {
  closes_.fetch_add(1);
  if (closed_.load()) return;
  app_->Post([self = shared_from_this()] { self->Destroy(); });
}

std::pair<gfx::Rect, bool> HeadlessWindow::Frame() {
  if (closed_.load()) return {gfx::Rect{}, false};
  std::scoped_lock lock(frame_mu_);
  return {frame_, true};
}

void HeadlessWindow::Hide() {
  hides_.fetch_add(1);
  if (closed_.load()) return;
  app_->Post([self = shared_from_this()] {
    // Checked again here because the window may have been closed or hidden between the post and
    // this run. OnVisibility therefore hears only of real changes.
    if (self->closed_.load() || !self->visible_.load()) return;
    self->visible_.store(false);
    if (self->config_.OnVisibility) self->config_.OnVisibility(false);
  });
}

void HeadlessWindow::Show() {
  shows_.fetch_add(1);
  if (closed_.load()) return;
  app_->Post([self = shared_from_this()] {
    if (self->closed_.load() || self->visible_.load()) return;
    self->visible_.store(true);
    if (self->config_.OnVisibility) self->config_.OnVisibility(true);
  });
}

support::Result<std::vector<Monitor>> HeadlessWindow::Monitors() {
  std::scoped_lock lock(frame_mu_);
  return monitors_;
}

void HeadlessWindow::SetMonitors(support::Result<std::vector<Monitor>> monitors) {
  std::scoped_lock lock(frame_mu_);
  monitors_ = std::move(monitors);
}

// Refuses whichever way the switch is asked to go, and changes no state.
support::Status HeadlessWindow::SetFullscreenAllMonitors(bool) {
  return support::Err(kErrFullscreenAllMonitorsUnsupported);
}

namespace {

// Copies the records into the kept vector, whose storage grows geometrically
// past its first size: a run of ever larger frames reallocates now and then,
// not at every frame.
template <class T>
void keepRecords(std::vector<T>& kept, std::span<const T> records) {
  // With room for 100 records, a frame of 101 reserves 200. The storage never shrinks here, as
  // assign keeps the capacity.
  if (kept.capacity() < records.size()) {
    kept.reserve(std::max(records.size(), 2 * kept.capacity()));
  }
  kept.assign(records.begin(), records.end());
}

// Brings the kept instances up to a frame's as a renderer uploads them:
// the records its update names (all of them for a rebuild or into an empty
// list), since the frame promises that every other record is unchanged at
// its index. What a frame adds beyond the kept records is copied whole, and
// a frame of another length without an update (one made by hand) is taken
// whole.
void keepUpdated(std::vector<render::Rectangle>& kept, std::span<const render::Rectangle> records,
                 const render::Update& u) {
  const size_t old_len = kept.size(), len = records.size();
  if (u.Rebuild || old_len == 0 || (u.Empty() && len != old_len)) {
    keepRecords(kept, records);
    return;
  }
  // Same length and no update means nothing changed, so the records are not even compared.
  if (u.Empty()) return;
  const auto clamp = [len](int64_t v) { return static_cast<size_t>(std::clamp<int64_t>(v, 0, static_cast<int64_t>(len))); };
  size_t first = clamp(u.First);
  // The sum is taken in 64 bits so that a large First plus Count cannot overflow before it is
  // clamped. A negative Count gives end == first, an empty range.
  size_t end = std::max(first, clamp(int64_t{u.First} + u.Count));
  // New records are copied even if the update does not name them. Going from 10 to 12 records with
  // First 11 and Count 1 gives the range 10 to 12, so index 10 is not left default-made.
  if (len > old_len) first = std::min(first, old_len), end = len;
  if (kept.capacity() < len) kept.reserve(std::max(len, 2 * kept.capacity()));
  // Resizing also drops the tail when the frame is shorter; end was clamped to the new length, so
  // the copy stays inside both lists.
  kept.resize(len);
  std::copy(records.begin() + static_cast<ptrdiff_t>(first),
            records.begin() + static_cast<ptrdiff_t>(end), kept.begin() + static_cast<ptrdiff_t>(first));
}

}  // namespace

void HeadlessWindow::Apply(const platform::Frame& frame) {
  // A frame with neither rectangles nor an update leaves the kept ones in place; emptying the list
  // takes an update that is not empty.
  if (!frame.Rectangles.empty() || !frame.Update.Empty())
    keepUpdated(rectangles_, frame.Rectangles, frame.Update);
  if (frame.TextLabels) labels_ = frame.TextLabels;
  if (frame.Accessibility) keepRecords(accessibility_, *frame.Accessibility);
  if (frame.NativeViews) native_views_ = *frame.NativeViews;
  // The Changed flag decides, not the pointer, so a change to no text input is applied as well.
  if (frame.TextInput.Changed) text_input_ = frame.TextInput.Input;
}

bool HeadlessWindow::CallRedraw() {
  if (closed_.load() || !config_.OnRedraw) return false;
  // Counted before the handler runs, so a redraw that fails counts too. The result is true in that
  // case as well: it tells that the handler ran, not that it succeeded.
  redraws_.fetch_add(1);
  auto frame = config_.OnRedraw();
  if (!frame) {
    Fail(frame.error());
    return true;
  }
  Apply(*frame);
  return true;
}

// Expands to the whole body of a Call method, so its returns leave that method. The last return
// has no semicolon because the place of use supplies it.
#define NODRA_HEADLESS_CALL(handler, arg)       \
  if (closed_.load() || !handler) return false; \
  auto frame = handler(arg);                    \
  if (!frame) {                                 \
    Fail(frame.error());                        \
    return true;                                \
  }                                             \
  Apply(*frame);                                \
  return true

bool HeadlessWindow::CallPointer(const PointerEvent& e) {
  NODRA_HEADLESS_CALL(config_.OnPointer, e);
}
bool HeadlessWindow::CallKey(const KeyEvent& e) { NODRA_HEADLESS_CALL(config_.OnKey, e); }
bool HeadlessWindow::CallScroll(const ScrollEvent& e) { NODRA_HEADLESS_CALL(config_.OnScroll, e); }
bool HeadlessWindow::CallResize(const Size& s) { NODRA_HEADLESS_CALL(config_.OnResize, s); }
#undef NODRA_HEADLESS_CALL

// Acts at once instead of through the queue and leaves the Show counter alone, which tells a
// native show from a requested one.
void HeadlessWindow::NativeShow() {
  if (closed_.load() || visible_.load()) return;
  visible_.store(true);
  if (config_.OnVisibility) config_.OnVisibility(true);
}

void HeadlessWindow::NativeMinimize(bool minimized) {
  if (closed_.load()) return;
  // Stored before the callback, so a handler that asks Minimized() sees the new state. Repeated
  // equal values are reported again.
  minimized_ = minimized;
  if (config_.OnMinimize) config_.OnMinimize(minimized);
}

void HeadlessWindow::NativeMaximize(bool maximized) {
  if (closed_.load()) return;
  if (config_.OnMaximize) config_.OnMaximize(maximized);
}

void HeadlessWindow::NativeActivate() {
  if (closed_.load()) return;
  if (config_.OnActivate) config_.OnActivate();
}

void HeadlessWindow::NativeDeactivate() {
  if (closed_.load() || !config_.OnDeactivate) return;
  auto frame = config_.OnDeactivate();
  if (!frame) return Fail(frame.error());
  Apply(*frame);
}

void HeadlessWindow::RequestClose() {
  if (closed_.load()) return;
  if (!config_.OnCloseRequest) return Destroy();
  // The handler decides if and when to call the function it gets. That call goes through Close, so
  // it is counted and queued, whereas a window without a handler is destroyed right here and not
  // counted.
  config_.OnCloseRequest([self = shared_from_this()] { self->Close(); });
}

void HeadlessWindow::SetFrame(gfx::Rect rect) {
  std::scoped_lock lock(frame_mu_);
  frame_ = rect;
}

void HeadlessWindow::Fail(const support::Error& err) {
  // The error is stored before Destroy, which hands it to Forget; a later error does not replace
  // it.
  if (!error_) error_ = err;
  Destroy();
}

void HeadlessWindow::Destroy() {
  // The exchange lets exactly one call through, so OnClosed runs once even if it or a queued Close
  // leads back here.
  if (closed_.exchange(true)) return;
  // The window stays alive through OnClosed: Forget drops the application's
  // reference.
  auto keep = shared_from_this();
  visible_.store(false);
  // A Config may carry a Waker without OnRedraw, and such a window never bound it; bound_ keeps it
  // from unbinding.
  if (bound_) {
    config_.Waker->Unbind();
    bound_ = false;
  }
  // Forget comes before OnClosed, so a callback that lists the windows or reads the run's result
  // already finds this one gone and its error recorded.
  app_->Forget(this, error_);
  if (config_.OnClosed) config_.OnClosed();
}

// ---- HeadlessApplication ----

HeadlessApplication::~HeadlessApplication() = default;

std::vector<std::string> HeadlessApplication::StatusTooltips() const {
  std::scoped_lock lock(mu_);
  return status_tooltips_;
}

support::Result<std::shared_ptr<StatusItem>> HeadlessApplication::AddStatusItem(
    const StatusItemConfig& config) {
  // Holds a plain pointer to the application, which must outlive the item. Remove erases nothing,
  // so the index stays valid for the whole run.
  struct Item final : StatusItem {
    Item(HeadlessApplication* app, size_t index) : app_(app), index_(index) {}
    void RefreshMenu() override {}
    void Remove() override {}
    bool SetHover(std::function<void(const StatusHover&)>) override { return false; }
    support::Status SetIcon(const StatusIcon&) override { return support::Ok(); }
    void SetTooltip(const std::string& tooltip) override {
      std::scoped_lock lock(app_->mu_);
      app_->status_tooltips_[index_] = tooltip;
    }
    HeadlessApplication* app_;
    size_t index_;
  };
  // The configs and tooltips grow together, one entry each per item, so the same index serves both
  // lists.
  status_items_.push_back(config);
  {
    std::scoped_lock lock(mu_);
    status_tooltips_.push_back(config.Tooltip);
  }
  return std::shared_ptr<StatusItem>(std::make_shared<Item>(this, status_items_.size() - 1));
}

support::Result<std::shared_ptr<Window>> HeadlessApplication::OpenWindow(const Config& config) {
  return OpenWindowTaking(Config(config));
}

support::Result<std::shared_ptr<Window>> HeadlessApplication::OpenWindowTaking(Config&& config) {
  // Checked before the window is made, so a refused Config binds no Waker and adds nothing to the
  // lists.
  RETURN_IF_ERROR(NormalizeWatermark(config.Watermark), "headless: open window");
  auto w = std::make_shared<HeadlessWindow>(this, std::move(config));
  if (w->config_.Waker && w->config_.OnRedraw) {
    // The Waker's function holds only a weak pointer; a shared one would form a cycle, as the
    // window's Config holds the Waker.
    std::weak_ptr<HeadlessWindow> weak = w;
    w->config_.Waker->Bind([this, weak] {
      auto self = weak.lock();
      // Only the wake that turns the flag from false to true posts. Ten wakes before a drain cause
      // one redraw.
      if (!self || self->redraw_pending_.exchange(true)) return;
      Post([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the redraw, so a wake raised inside OnRedraw queues another one. Clearing
        // it afterwards would lose that wake.
        self->redraw_pending_.store(false);
        self->CallRedraw();
      });
    });
    w->bound_ = true;
  }
  {
    std::scoped_lock lock(mu_);
    live_.push_back(w);
  }
  opened_.push_back(w);
  if (w->config_.Transparent && w->config_.OnTransparentChange) {
    w->config_.OnTransparentChange(false);
  }
  if (w->config_.SetFrameInterval) w->config_.SetFrameInterval(0);
  if (w->config_.Web && w->config_.Web->Ready) {
    // Open is replaced before Ready is posted, so a Ready handler that tries to open a web view
    // gets this error. Posting also delays Ready until after this method has returned.
    w->config_.Web->Open = [](const WebViewConfig&) -> support::Result<std::shared_ptr<WebView>> {
      return support::Err("headless: web views are unsupported");
    };
    Post([web = w->config_.Web] { web->Ready(); });
  }
  w->visible_.store(true);
  w->minimized_ = false;
  // Runs before the caller has the window pointer, but the window is already live and visible, so
  // a handler can find it through Windows().
  if (w->config_.OnVisibility) w->config_.OnVisibility(true);
  return std::shared_ptr<Window>(w);
}

void HeadlessApplication::Post(std::function<void()> fn) {
  // Calling an empty std::function throws, so it is dropped here rather than failing later in the
  // drain.
  if (!fn) return;
  std::unique_lock lock(mu_);
  // Only the post that makes the queue non-empty has to wake the sleeper; later ones find it
  // already signalled. Both values are read under the lock that the waiter holds when it sets
  // waiting_.
  bool wake = incoming_.empty() && waiting_;
  incoming_.push_back(std::move(fn));
  lock.unlock();
  if (wake) cv_.notify_one();
}

void HeadlessApplication::Quit() {
  Post([this] { CloseAll(); });
}

int HeadlessApplication::RunUntilIdle() {
  int ran = 0;
  for (;;) {
    {
      std::scoped_lock lock(mu_);
      if (incoming_.empty()) return ran;
      // The batch runs without the lock, so its functions may post. With two queued functions, one
      // of which posts a third, the loop makes two rounds and returns 3. A posted function must
      // not call this method itself, as the swap would replace the batch being walked.
      std::swap(incoming_, draining_);
    }
    for (auto& fn : draining_) {
      fn();
      ++ran;
    }
    draining_.clear();
  }
}

int HeadlessApplication::WaitAndRunUntilIdle(std::chrono::steady_clock::time_point deadline) {
  {
    std::unique_lock lock(mu_);
    waiting_ = true;
    // Returns at once if something is already queued. When the deadline passes first, the queue is
    // empty and the result is 0.
    cv_.wait_until(lock, deadline, [&] { return !incoming_.empty(); });
    waiting_ = false;
  }
  return RunUntilIdle();
}

void HeadlessApplication::Run() {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      waiting_ = true;
      // Losing the last window ends the wait but not yet the loop: functions still queued run
      // first, and the next round returns.
      cv_.wait(lock, [&] { return !incoming_.empty() || live_.empty(); });
      waiting_ = false;
      if (incoming_.empty()) return;  // no window left
      std::swap(incoming_, draining_);
    }
    for (auto& fn : draining_) fn();
    draining_.clear();
  }
}

void HeadlessApplication::CloseAll() {
  // Windows() returns a copy, which is needed because each Destroy erases from live_ and takes the
  // mutex again through Forget.
  for (auto& w : Windows()) w->Destroy();
}

std::optional<support::Error> HeadlessApplication::Result() const {
  std::scoped_lock lock(mu_);
  return result_;
}

std::vector<std::shared_ptr<HeadlessWindow>> HeadlessApplication::Windows() const {
  std::scoped_lock lock(mu_);
  return live_;
}

void HeadlessApplication::Forget(HeadlessWindow* window, const std::optional<support::Error>& err) {
  std::unique_lock lock(mu_);
  // Across all windows the first error wins, as it does within one window.
  if (err && !result_) result_ = *err;
  std::erase_if(live_, [&](const auto& w) { return w.get() == window; });
  bool last = live_.empty();
  lock.unlock();
  // Run also waits for live_ to become empty, a change that no Post announces, so it has to be
  // signalled here.
  if (last) cv_.notify_all();
}

}  // namespace nodra::platform
