/*
 * Runs an application on an in-memory backend with a manual clock, and keeps clipboard, dialogs,
 * secrets and shortcuts in plain memory. InstallDriver() publishes one Driver through a
 * process-wide slot, a headless flag and a run hook; resetting the DriverInstallation withdraws
 * them, which must happen before the Driver is destroyed. Clipboard, dialog and notification state
 * belongs to a Driver and is guarded by mu_, while secrets, the revealed path and appearance holds
 * are shared by the whole process. Callbacks are taken out under a lock and run after it is
 * dropped, so they may call back into the Driver.
 */
#include "nodra/app/driver.h"

#include "nodra/leaks/leaks.h"

#include <algorithm>
#include <thread>

#include "nodra/app/errors.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/timer.h"

namespace nodra::app {

namespace {

std::atomic<DriverSystem*> g_slot{nullptr};
std::atomic<int32_t> g_headless{0};
// Both counters are fetched during start-up of the namespace-scope objects, so packageStartup()
// has to work before main.
leaks::Counter* const g_drivers = packageStartup().drivers;
leaks::Counter* const g_holds = packageStartup().driverAppearanceHolds;

// Allocated once and deliberately not freed, so the mutex is still usable by code that runs during
// static destruction. The other function-local singletons below work the same way.
std::mutex& hookMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
RunHook& hookSlot() {
  static auto* hook = new RunHook;
  return *hook;
}

// One value serves all holds: the latest HoldAppearance() call sets held, and count says how many
// holds are still out.
struct AppearanceHolds {
  std::mutex mu;
  int64_t count = 0;
  window::Appearance held = window::Appearance::kUnknown;
};
AppearanceHolds& holds() {
  static auto* h = new AppearanceHolds;
  return *h;
}

// Keyed by the pair, not a joined string, so ("ab", "c") and ("a", "bc") stay separate entries.
struct SecretTable {
  std::mutex mu;
  std::map<std::pair<std::string, std::string>, std::vector<uint8_t>> values;
  int64_t calls = 0;
};
SecretTable& secrets() {
  static auto* t = new SecretTable;
  return *t;
}

struct Revealed {
  std::mutex mu;
  std::string path;
  bool set = false;
};
Revealed& revealed() {
  static auto* r = new Revealed;
  return *r;
}

// The last element of a path by the Windows rules (either separator).
std::string baseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// ---- Slots ----

DriverSystem* installedDriver() { return g_slot.load(std::memory_order_acquire); }
bool headlessMode() { return g_headless.load(std::memory_order_acquire) != 0; }

// Returns a copy, so the caller can run the hook, which may block for the whole run, without
// holding hookMu().
RunHook runHook() {
  std::scoped_lock lock(hookMu());
  return hookSlot();
}

DriverInstallation InstallDriver(Driver& driver) {
  DriverSystem* expected = nullptr;
  // The exchange that fills the slot is the condition of the check itself, so it must be evaluated
  // in every build. It succeeds only from null, which is what limits the process to one installed
  // driver.
  NODRA_CHECK(g_slot.compare_exchange_strong(expected, &driver.system()),
              "app: a headless driver is already installed");
  g_headless.store(1);
  {
    std::scoped_lock lock(hookMu());
    // The hook refers to the driver without owning it, so the driver must outlive the
    // installation.
    hookSlot() = [&driver](const std::function<support::Status(std::shared_ptr<Host>)>& start) {
      return driver.Run(start);
    };
  }
  return DriverInstallation(&driver);
}

DriverInstallation& DriverInstallation::operator=(DriverInstallation&& o) noexcept {
  if (this != &o) {
    // What this object already holds is given up before the other's is taken; the self-assignment
    // test above keeps an object from uninstalling itself.
    reset();
    driver_ = std::exchange(o.driver_, nullptr);
  }
  return *this;
}

// The slot is cleared last. While it is occupied InstallDriver() fails its check, so a new driver
// cannot set its hook and flag only to have them wiped by the rest of this reset. A second call
// finds driver_ null and does nothing.
void DriverInstallation::reset() {
  if (!driver_) return;
  {
    std::scoped_lock lock(hookMu());
    hookSlot() = nullptr;
  }
  g_headless.store(0);
  g_slot.store(nullptr);
  driver_ = nullptr;
}

AppearanceHold HoldAppearance(window::Appearance appearance) {
  auto& h = holds();
  std::scoped_lock lock(h.mu);
  ++h.count;
  g_holds->Acquire();
  h.held = appearance;
  AppearanceHold hold;
  hold.held_ = true;
  return hold;
}

AppearanceHold& AppearanceHold::operator=(AppearanceHold&& o) noexcept {
  if (this != &o) {
    reset();
    held_ = std::exchange(o.held_, false);
  }
  return *this;
}

void AppearanceHold::reset() {
  if (!held_) return;
  // Cleared first so that a repeated reset cannot lower the count twice.
  held_ = false;
  auto& h = holds();
  std::scoped_lock lock(h.mu);
  --h.count;
  g_holds->Release();
}

std::optional<window::Appearance> headlessAppearance() {
  // Worked out before h.mu is taken, so hookMu() is not locked inside it.
  bool hooked = installedDriver() != nullptr || static_cast<bool>(runHook());
  auto& h = holds();
  std::scoped_lock lock(h.mu);
  // An installed driver or hook is enough for an answer even with no hold; if none was ever taken
  // that answer is kUnknown, not an empty optional.
  if (h.count > 0 || hooked) return h.held;
  return std::nullopt;
}

int64_t appearanceHoldCount() {
  auto& h = holds();
  std::scoped_lock lock(h.mu);
  return h.count;
}

int64_t liveDriverCount() { return g_drivers->Live(); }

support::Error revealNeedsDriverError() {
  return support::WrapMessage(
      kErrUnsupported, "app: reveal needs an active headless driver: " + kErrUnsupported.Message());
}

// ---- Driver: running ----

Driver::Driver()
    : timers_(std::make_shared<platform::ManualTimers>()),
      backend_(std::make_shared<platform::HeadlessApplication>()),
      host_(std::make_shared<NativeHost>(backend_, timers_)) {
  system_.driver = this;
  g_drivers->Acquire();
}

Driver::~Driver() {
  NODRA_CHECK(installedDriver() != &system_,
              "app: a headless driver was destroyed while installed");
  {
    // The release functions from PreventSleep() and RegisterGlobalShortcut() hold this same mutex
    // while they use the Driver. Taking it here waits for one in progress and turns later ones
    // into no-ops.
    std::scoped_lock lock(lifetime_->mu);
    lifetime_->alive = false;
  }
  g_drivers->Release();
}

platform::HeadlessApplication& Driver::backend() { return *backend_; }
platform::ManualTimers& Driver::clock() { return *timers_; }

// Hands &app_ to startOnHost(), and Quit() later picks its route by whether app_ is set. A failed
// start closes everything on the backend and is remembered, so Result() reports it from then on.
support::Status Driver::Start(const std::function<support::Status(Application&)>& start) {
  support::Status st = startOnHost(host_, start, &app_);
  if (!st) {
    backend_->CloseAll();
    startResult_ = st;
  }
  return st;
}

int Driver::RunUntilIdle() { return backend_->RunUntilIdle(); }

int Driver::WaitAndRunUntilIdle(std::chrono::nanoseconds timeout) {
  // The relative timeout becomes a steady_clock deadline, so this waits in real time and is not
  // affected by Advance().
  return backend_->WaitAndRunUntilIdle(std::chrono::steady_clock::now() + timeout);
}

// Moves the manual clock and then drains the backend, so work the step queued there has run before
// this returns.
void Driver::Advance(int64_t delta_ns) {
  timers_->Advance(delta_ns);
  RunUntilIdle();
}

void Driver::Quit() {
  if (app_) {
    app_->Quit();
  } else {
    // Without an application the backend is told directly, so a Driver that was never started can
    // still quit.
    backend_->Quit();
  }
  RunUntilIdle();
}

support::Status Driver::Result() const {
  // A failed start takes precedence over whatever the backend reports.
  if (startResult_) return *startResult_;
  if (auto err = backend_->Result()) return support::Err(*err);
  return support::Ok();
}

// The blocking counterpart of Start(), reached through the installed hook. It hands over the host
// and leaves app_ alone, then stays in the backend's loop until that returns.
support::Status Driver::Run(const std::function<support::Status(std::shared_ptr<Host>)>& start) {
  support::Status st = start(host_);
  if (!st) {
    backend_->CloseAll();
    startResult_ = st;
    return st;
  }
  backend_->Run();
  return Result();
}

// ---- Driver: clipboard ----

std::function<void()> Driver::releasePromisesLocked() {
  system_.clipboardPromises.clear();
  return std::exchange(system_.promiseReleased, nullptr);
}

std::string Driver::ClipboardText() const {
  std::scoped_lock lock(mu_);
  return clipboard_;
}

// Goes through the HTML setter with empty HTML, so plain text also replaces any image, files and
// promises.
void Driver::SetClipboardText(const std::string& text) { SetClipboardHTML("", text); }

void Driver::SetClipboardHTML(const std::string& html, const std::string& text) {
  std::function<void()> released;
  {
    std::scoped_lock lock(mu_);
    released = releasePromisesLocked();
    // Goes up on each content write, even when the new content equals the old, so a reader can
    // tell that a write took place.
    ++clipboardGeneration_;
    clipboard_ = text;
    system_.clipboardImage.clear();
    system_.clipboardFiles.clear();
    system_.clipboardHTML = html;
    clipboardRectangular_ = false;
    clipboardSensitive_ = false;
  }
  if (released) released();
  clipboardChanged();
}

void Driver::SetClipboardImage(std::span<const uint8_t> png) {
  std::function<void()> released;
  {
    std::scoped_lock lock(mu_);
    released = releasePromisesLocked();
    ++clipboardGeneration_;
    // An empty image removes only the stored image and the sensitive mark; text, HTML and files
    // stay. A non-empty one replaces all the other formats.
    if (png.empty()) {
      system_.clipboardImage.clear();
      clipboardSensitive_ = false;
    } else {
      system_.clipboardImage.assign(png.begin(), png.end());
      system_.clipboardFiles.clear();
      clipboard_.clear();
      system_.clipboardHTML.clear();
      clipboardRectangular_ = false;
      clipboardSensitive_ = false;
    }
  }
  if (released) released();
  clipboardChanged();
}

void Driver::SetClipboardFiles(std::span<const std::string> paths) {
  std::function<void()> released;
  {
    std::scoped_lock lock(mu_);
    released = releasePromisesLocked();
    ++clipboardGeneration_;
    clipboardSensitive_ = false;
    if (paths.empty()) {
      system_.clipboardFiles.clear();
    } else {
      // Paths beyond kMaxClipboardFiles are dropped silently, and the text below is built from the
      // kept ones only.
      auto kept = paths.first(std::min(paths.size(), kMaxClipboardFiles));
      system_.clipboardFiles.assign(kept.begin(), kept.end());
      system_.clipboardImage.clear();
      clipboard_.clear();
      // The files also appear as text, one base name per line: "C:\a\x.txt" and "b/y.txt" give
      // "x.txt", a newline, "y.txt", with no newline at the end.
      for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) clipboard_ += '\n';
        clipboard_ += baseName(kept[i]);
      }
      system_.clipboardHTML.clear();
      clipboardRectangular_ = false;
    }
  }
  if (released) released();
  clipboardChanged();
}

bool Driver::HasClipboardImage() const {
  std::scoped_lock lock(mu_);
  return !system_.clipboardImage.empty();
}

support::Result<std::vector<uint8_t>> Driver::ClipboardImagePNG() const {
  std::scoped_lock lock(mu_);
  // An empty vector stands for no image, so an empty result is never returned as a success.
  if (system_.clipboardImage.empty()) return support::Err(kErrNoClipboardImage);
  return system_.clipboardImage;
}

support::Result<std::vector<std::string>> Driver::ClipboardFiles() const {
  std::scoped_lock lock(mu_);
  if (system_.clipboardFiles.empty()) return support::Err(kErrNoClipboardFiles);
  return system_.clipboardFiles;
}

// Call this after writing the content, because the content setters empty the promises and run the
// stored callback.
void Driver::SetClipboardPromises(std::vector<platform::FilePromise> promises,
                                  std::function<void()> released) {
  std::scoped_lock lock(mu_);
  system_.clipboardPromises = std::move(promises);
  system_.promiseReleased = std::move(released);
}

// SetClipboardHTML() resets both flags, so flags meant for a text must be set after it.
void Driver::SetClipboardFlags(bool rectangular, bool sensitive) {
  std::scoped_lock lock(mu_);
  clipboardRectangular_ = rectangular;
  clipboardSensitive_ = sensitive;
}

void Driver::SetClipboardChangeCallback(std::function<void()> callback) {
  std::scoped_lock lock(mu_);
  clipboardChange_ = std::move(callback);
}

void Driver::clipboardChanged() {
  std::function<void()> callback;
  {
    std::scoped_lock lock(mu_);
    callback = clipboardChange_;
  }
  // Posted to the host instead of called here, so the callback does not run inside the setter that
  // caused the change.
  if (callback) host_->Post(std::move(callback));
}

// All fields are copied under one lock, so they describe the same moment. Promises are given only
// as a count.
Driver::ClipboardState Driver::Clipboard() const {
  std::scoped_lock lock(mu_);
  return {clipboard_,
          clipboardRectangular_,
          clipboardSensitive_,
          clipboardGeneration_,
          system_.clipboardHTML,
          system_.clipboardImage,
          system_.clipboardFiles,
          system_.clipboardPromises.size()};
}

// ---- Driver: secrets ----

support::Status Driver::StoreSecret(const std::string& service, const std::string& account,
                                    std::span<const uint8_t> value) {
  auto& t = secrets();
  std::scoped_lock lock(t.mu);
  ++t.calls;
  // Creates the entry or overwrites an existing one.
  t.values[{service, account}].assign(value.begin(), value.end());
  return support::Ok();
}

support::Result<std::vector<uint8_t>> Driver::LoadSecret(const std::string& service,
                                                         const std::string& account) {
  auto& t = secrets();
  std::scoped_lock lock(t.mu);
  // Counted before the lookup, so a miss counts too.
  ++t.calls;
  auto it = t.values.find({service, account});
  if (it == t.values.end()) return support::Err(kErrSecretNotFound);
  return it->second;
}

support::Status Driver::DeleteSecret(const std::string& service, const std::string& account) {
  auto& t = secrets();
  std::scoped_lock lock(t.mu);
  ++t.calls;
  // Erasing a missing key does nothing, so deleting twice still returns Ok.
  t.values.erase({service, account});
  return support::Ok();
}

int64_t Driver::SecretCalls() {
  auto& t = secrets();
  std::scoped_lock lock(t.mu);
  return t.calls;
}

// ---- Driver: keep-awake ----

std::function<void()> Driver::PreventSleep(const std::string& reason) {
  {
    std::scoped_lock lock(system_.sleepMu);
    ++system_.sleep[reason];
  }
  auto once = std::make_shared<std::once_flag>();
  return [this, life = lifetime_, reason, once] {
    std::call_once(*once, [&] {
      // Kept locked until the release is done, so the Driver cannot finish its destructor in
      // between. The order is life->mu first, then sleepMu.
      std::scoped_lock alive(life->mu);
      if (!life->alive) return;
      std::scoped_lock lock(system_.sleepMu);
      auto it = system_.sleep.find(reason);
      if (it == system_.sleep.end()) return;
      // The last hold removes the entry, so the map lists only reasons still in use.
      if (--it->second < 1) system_.sleep.erase(it);
    });
  };
}

int Driver::SleepHolds(const std::string& reason) {
  std::scoped_lock lock(system_.sleepMu);
  auto it = system_.sleep.find(reason);
  return it == system_.sleep.end() ? 0 : it->second;
}

// ---- Driver: notifications and shell ----

void Driver::SendNotification(const std::string& title, const std::string& body) {
  std::scoped_lock lock(mu_);
  notifications_.push_back({title, body});
}

std::vector<Notification> Driver::Notifications() const {
  std::scoped_lock lock(mu_);
  return notifications_;
}

void Driver::OpenURL(const std::string& url) {
  std::scoped_lock lock(mu_);
  openedURL_ = url;
  // A separate flag tells an opened empty URL from none at all; only the latest URL is kept.
  hasOpenedURL_ = true;
}

void Driver::OpenPath(const std::string& path) {
  std::scoped_lock lock(mu_);
  openedPath_ = path;
  hasOpenedPath_ = true;
}

std::optional<std::string> Driver::OpenedURL() const {
  std::scoped_lock lock(mu_);
  if (!hasOpenedURL_) return std::nullopt;
  return openedURL_;
}

std::optional<std::string> Driver::OpenedPath() const {
  std::scoped_lock lock(mu_);
  if (!hasOpenedPath_) return std::nullopt;
  return openedPath_;
}

// Stored for the whole process, so the path can still be read after the Driver that was in use is
// gone.
void Driver::RevealPath(const std::string& path) {
  auto& r = revealed();
  std::scoped_lock lock(r.mu);
  r.path = path;
  r.set = true;
}

std::optional<std::string> Driver::RevealedPath() {
  auto& r = revealed();
  std::scoped_lock lock(r.mu);
  if (!r.set) return std::nullopt;
  return r.path;
}

// ---- Driver: dialogs ----

support::Result<std::vector<std::string>> Driver::OpenFiles(const OpenFileOptions& options) {
  std::scoped_lock lock(mu_);
  // Stored before the queue is looked at, so the request can be inspected even when no response
  // was waiting.
  lastOpenFilesRequest_ = options;
  hasOpenFilesRequest_ = true;
  if (openFilesCount_ == 0) return support::Err(kErrNoDriverResponse);
  driverOpenPathsResponse r = std::move(openFilesResponses_[openFilesHead_]);
  // Resets the used slot so it keeps no old paths or error until it is written again.
  openFilesResponses_[openFilesHead_] = {};
  openFilesHead_ = (openFilesHead_ + 1) % kRingSize;
  --openFilesCount_;
  if (r.err) return support::Err(*r.err);
  // A member of a local is not moved implicitly, so without std::move the paths would be copied.
  return std::move(r.paths);
}

support::Result<std::string> Driver::SaveFile(const SaveFileOptions& options) {
  std::scoped_lock lock(mu_);
  lastSaveFileRequest_ = options;
  hasSaveFileRequest_ = true;
  // A checkbox response at the head is refused but left in place, so plain responses queued behind
  // it are not reached until it is taken.
  if (saveFileCount_ == 0 || saveFileResponses_[saveFileHead_].withCheckbox) {
    return support::Err(kErrNoDriverResponse);
  }
  driverSaveFileResponse r = std::move(saveFileResponses_[saveFileHead_]);
  saveFileResponses_[saveFileHead_] = {};
  saveFileHead_ = (saveFileHead_ + 1) % kRingSize;
  --saveFileCount_;
  if (r.err) return support::Err(*r.err);
  return std::move(r.path);
}

bool Driver::QueueOpenFiles(std::vector<std::string> paths, std::optional<support::Error> err) {
  std::scoped_lock lock(mu_);
  if (openFilesCount_ == kRingSize) return false;
  // The free slot lies count places after the head, wrapping round: in a ring of 4 with head 3 and
  // count 2 it is (3 + 2) % 4 = 1. The full test above keeps this from overwriting an unread
  // response.
  openFilesResponses_[(openFilesHead_ + openFilesCount_) % kRingSize] = {std::move(paths),
                                                                         std::move(err)};
  ++openFilesCount_;
  return true;
}

// Plain and checkbox responses share this one queue and are kept in order; false means it is full
// and the response was not stored.
bool Driver::QueueSaveFile(driverSaveFileResponse response) {
  std::scoped_lock lock(mu_);
  if (saveFileCount_ == kRingSize) return false;
  saveFileResponses_[(saveFileHead_ + saveFileCount_) % kRingSize] = std::move(response);
  ++saveFileCount_;
  return true;
}

std::optional<OpenFileOptions> Driver::LastOpenFilesRequest() const {
  std::scoped_lock lock(mu_);
  if (!hasOpenFilesRequest_) return std::nullopt;
  return lastOpenFilesRequest_;
}

std::optional<SaveFileOptions> Driver::LastSaveFileRequest() const {
  std::scoped_lock lock(mu_);
  if (!hasSaveFileRequest_) return std::nullopt;
  return lastSaveFileRequest_;
}

// ---- Driver: global shortcuts ----

support::Result<std::function<void()>> Driver::RegisterGlobalShortcut(
    const GlobalShortcut& shortcut, std::function<void()> pressed) {
  uint64_t id;
  {
    std::scoped_lock lock(system_.globalMu);
    for (const auto& b : system_.globalBindings) {
      // Refusing duplicates means a press can match one binding at most.
      if (b.shortcut == shortcut) return support::Err("app: global shortcut is already registered");
    }
    id = system_.nextBinding++;
    system_.globalBindings.push_back({shortcut, std::move(pressed), id});
  }
  auto once = std::make_shared<std::once_flag>();
  return std::function<void()>([this, life = lifetime_, id, once] {
    std::call_once(*once, [&] {
      std::scoped_lock alive(life->mu);
      if (!life->alive) return;
      std::scoped_lock lock(system_.globalMu);
      // Removal goes by id, so it takes out only the binding this call added.
      std::erase_if(system_.globalBindings, [&](const auto& b) { return b.id == id; });
    });
  });
}

bool Driver::PressGlobalShortcut(const GlobalShortcut& shortcut) {
  std::function<void()> pressed;
  {
    std::scoped_lock lock(system_.globalMu);
    for (const auto& b : system_.globalBindings) {
      // Copied so that it can run after the unlock; it may then register or release shortcuts
      // itself.
      if (b.shortcut == shortcut) pressed = b.pressed;
    }
  }
  if (!pressed) return false;
  // The callback runs on a thread of its own, not the caller's, yet join() means it has finished
  // on return. It must not wait for the calling thread, which is blocked here.
  std::thread relay(std::move(pressed));
  relay.join();
  return true;
}

}  // namespace nodra::app
