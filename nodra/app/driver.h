// The headless driver: a host that drives windows without a desktop (the
// headless backend of the platform layer under a NativeHost, so the whole
// runtime path runs) and answers the system services from its own state, so
// that an application can be exercised without touching the real clipboard,
// credential store, dialogs or shell.
//
// Each system service of the package runs its own checks first, then asks
// installedDriver(); with a driver it calls the matching operation below and
// never the backend. InstallDriver fills the process-wide slot, sets the
// headless-mode flag and installs the run hook through which RunApplication
// runs on the driver; the returned handle undoes all three.
//
// Stepping, on the test thread (which plays the user-interface thread):
// Start runs the start function on the driver's host; RunUntilIdle runs the
// posted work; Advance moves the driver's manual clock (firing delayed posts
// and timers) and then runs the posted work; Quit quits the application and
// runs the closing; Result is the run's result.
//
// Threading: the service operations may be called from any thread. The
// clipboard state, the dialog rings, the opened address and path, and the
// notifications are guarded by `mu_`; the shortcut bindings and the sleep
// holds by the system record's own locks; the secret table and the revealed
// path are process-wide, each under its own lock. No lock is held while a
// callback runs. Stepping operations: the test thread only. Install a driver
// before, and remove it after, any thread uses the services.
#pragma once

#include <array>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nodra/app/app.h"
#include "nodra/app/records.h"
#include "nodra/app/shortcut.h"
#include "nodra/gfx/input.h"
#include "nodra/window/appearance.h"
#include "support/errors.h"

namespace nodra::platform {
class HeadlessApplication;
class ManualTimers;
}  // namespace nodra::platform

namespace nodra::app {

// ---- Records of the services the driver answers ----

struct Notification {
  std::string Title;
  std::string Body;
  bool operator==(const Notification&) const = default;
};

struct FileFilter {
  std::string Name;
  std::string Pattern;
};

struct OpenFileOptions {
  std::string Title;
  std::vector<FileFilter> Filters;
  bool AllowMultiple = false;
  bool ShowHiddenFiles = false;
};

struct SaveFileOptions {
  std::string Title;
  std::string SuggestedName;
  std::string DefaultExtension;  // without its dot
  std::vector<FileFilter> Filters;
};

// ---- The driver's records ----

struct driverOpenPathsResponse {
  std::vector<std::string> paths;
  std::optional<support::Error> err;
};

struct driverSaveFileResponse {
  std::string path;
  bool checked = false;
  bool withCheckbox = false;
  std::optional<support::Error> err;
};

struct driverGlobalBinding {
  GlobalShortcut shortcut;
  std::function<void()> pressed;
  uint64_t id = 0;  // tells two bindings apart for their unregister functions
};

class Driver;

// The part of a driver the services reach through the installed slot.
struct DriverSystem {
  std::mutex globalMu;  // guards globalBindings and nextBinding
  std::vector<driverGlobalBinding> globalBindings;
  uint64_t nextBinding = 1;
  Driver* driver = nullptr;  // the owning driver
  // Guarded by the owning driver's mutex:
  std::vector<uint8_t> clipboardImage;  // PNG bytes
  std::vector<std::string> clipboardFiles;
  std::vector<FilePromise> clipboardPromises;
  std::function<void()> promiseReleased;
  std::string clipboardHTML;
  std::mutex sleepMu;  // guards sleep
  std::map<std::string, int> sleep;
};

class Driver {
 public:
  static constexpr int kRingSize = 8;
  static constexpr size_t kMaxClipboardFiles = 4096;

  Driver();
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // ---- Stepping (test thread) ----

  // Runs start on the driver's host as RunApplication does; a failed start
  // closes the windows it opened and becomes the result.
  support::Status Start(const std::function<support::Status(Application&)>& start);
  // Runs posted work until none is left; returns how many functions ran.
  int RunUntilIdle();
  // Sleeps until another thread posts work or `timeout` of real time has
  // passed, as the user-interface thread waits in its loop, then runs the
  // posted work; returns how many functions ran. The manual clock stays.
  int WaitAndRunUntilIdle(std::chrono::nanoseconds timeout);
  // Moves the manual clock by delta_ns, then runs the posted work.
  void Advance(int64_t delta_ns);
  // Quits the running application and runs the closing.
  void Quit();
  // The run's result: the start's error, else the first window error.
  support::Status Result() const;
  // The run hook's body: start on the host, then run until the last window
  // is gone.
  support::Status Run(const std::function<support::Status(std::shared_ptr<Host>)>& start);

  // The headless backend and the manual clock; their callers include
  // nodra/internal/platform/headless.h and timer.h, as tests may.
  platform::HeadlessApplication& backend();
  platform::ManualTimers& clock();
  const std::shared_ptr<Host>& host() const { return host_; }
  // The application Start made, or null.
  Application* application() const { return app_.get(); }
  DriverSystem& system() { return system_; }

  // ---- Clipboard ----

  std::string ClipboardText() const;
  void SetClipboardText(const std::string& text);
  void SetClipboardHTML(const std::string& html, const std::string& text);
  // The service has checked that the bytes are a PNG.
  void SetClipboardImage(std::span<const uint8_t> png);
  void SetClipboardFiles(std::span<const std::string> paths);
  bool HasClipboardImage() const;
  support::Result<std::vector<uint8_t>> ClipboardImagePNG() const;
  support::Result<std::vector<std::string>> ClipboardFiles() const;
  // Test-facing: offers file promises; released runs when they are dropped.
  void SetClipboardPromises(std::vector<FilePromise> promises, std::function<void()> released);
  // Test-facing: describes the held text.
  void SetClipboardFlags(bool rectangular, bool sensitive);

  struct ClipboardState {
    std::string text;
    bool rectangular = false;
    bool sensitive = false;
    uint64_t generation = 0;
    std::string html;
    std::vector<uint8_t> image;
    std::vector<std::string> files;
    size_t promises = 0;
  };
  ClipboardState Clipboard() const;
  // The clipboard-change callback (OnClipboardChange): posted to the
  // user-interface thread after every change of the clipboard above, whether
  // a test or the program made it; an empty function stops it.
  void SetClipboardChangeCallback(std::function<void()> callback);

  // ---- Secrets (one table for every driver of the process) ----

  support::Status StoreSecret(const std::string& service, const std::string& account,
                              std::span<const uint8_t> value);
  support::Result<std::vector<uint8_t>> LoadSecret(const std::string& service,
                                                   const std::string& account);
  support::Status DeleteSecret(const std::string& service, const std::string& account);
  // Test-facing: how many store, load and delete calls the table answered,
  // process-wide (a benchmark counts a page pass's credential-store reads).
  static int64_t SecretCalls();

  // ---- Keep-awake ----

  // Holds the reason; the release function undoes it once (and nothing
  // once the driver is gone).
  std::function<void()> PreventSleep(const std::string& reason);
  // The hold count of a reason (0 when not held).
  int SleepHolds(const std::string& reason);

  // ---- Notifications, shell ----

  void SendNotification(const std::string& title, const std::string& body);
  std::vector<Notification> Notifications() const;
  void OpenURL(const std::string& url);
  void OpenPath(const std::string& path);
  std::optional<std::string> OpenedURL() const;
  std::optional<std::string> OpenedPath() const;
  // Process-wide: the path is kept for whichever driver is installed.
  void RevealPath(const std::string& path);
  static std::optional<std::string> RevealedPath();

  // ---- Dialogs ----

  support::Result<std::vector<std::string>> OpenFiles(const OpenFileOptions& options);
  support::Result<std::string> SaveFile(const SaveFileOptions& options);
  // Test-facing: queue the next answers; false when the ring is full.
  bool QueueOpenFiles(std::vector<std::string> paths, std::optional<support::Error> err = {});
  bool QueueSaveFile(driverSaveFileResponse response);
  std::optional<OpenFileOptions> LastOpenFilesRequest() const;
  std::optional<SaveFileOptions> LastSaveFileRequest() const;

  // ---- Global shortcuts ----

  // Binds a shortcut (already normalised by the service); the unregister
  // function removes exactly this binding, once (and nothing once the driver
  // is gone).
  support::Result<std::function<void()>> RegisterGlobalShortcut(const GlobalShortcut& shortcut,
                                                                std::function<void()> pressed);
  // Test-facing: presses the shortcut. The bound callback runs on a relay
  // thread of its own, as a system hotkey's does, never on the calling
  // (user-interface) thread; this waits until it has returned. False when
  // nothing is bound to the shortcut.
  bool PressGlobalShortcut(const GlobalShortcut& shortcut);

 private:
  // Under mu_: drops the clipboard promises; the release callback to run
  // once the lock is gone.
  std::function<void()> releasePromisesLocked();
  // After a change of the clipboard, outside mu_: posts the change callback.
  void clipboardChanged();

  std::shared_ptr<platform::ManualTimers> timers_;
  std::shared_ptr<platform::HeadlessApplication> backend_;
  std::shared_ptr<Host> host_;
  std::shared_ptr<Application> app_;
  std::optional<support::Status> startResult_;
  DriverSystem system_;
  // Shared with the undo functions the driver hands out (sleep releases,
  // shortcut unregisters), which may outlive it: under `mu` they touch
  // system_ only while `alive`; the destructor clears it first.
  struct lifetime {
    std::mutex mu;
    bool alive = true;
  };
  std::shared_ptr<lifetime> lifetime_ = std::make_shared<lifetime>();

  mutable std::mutex mu_;  // guards everything below and the clipboard of system_
  std::string clipboard_;
  bool clipboardRectangular_ = false;
  bool clipboardSensitive_ = false;
  uint64_t clipboardGeneration_ = 0;
  std::function<void()> clipboardChange_;
  std::vector<Notification> notifications_;
  std::string openedURL_;
  bool hasOpenedURL_ = false;
  std::string openedPath_;
  bool hasOpenedPath_ = false;
  std::array<driverOpenPathsResponse, kRingSize> openFilesResponses_;
  int openFilesHead_ = 0, openFilesCount_ = 0;
  OpenFileOptions lastOpenFilesRequest_;
  bool hasOpenFilesRequest_ = false;
  std::array<driverSaveFileResponse, kRingSize> saveFileResponses_;
  int saveFileHead_ = 0, saveFileCount_ = 0;
  SaveFileOptions lastSaveFileRequest_;
  bool hasSaveFileRequest_ = false;
};

// ---- The process-wide slots ----

// The installed driver's system record, or null (read without a lock).
DriverSystem* installedDriver();
// Whether the process runs headless (the flag is non-zero).
bool headlessMode();

using RunHook = std::function<support::Status(
    const std::function<support::Status(std::shared_ptr<Host>)>& start)>;
// The installed run hook, or an empty function.
RunHook runHook();

// Undoes InstallDriver when destroyed or reset.
class DriverInstallation {
 public:
  DriverInstallation() = default;
  explicit DriverInstallation(Driver* driver) : driver_(driver) {}
  DriverInstallation(DriverInstallation&& o) noexcept
      : driver_(std::exchange(o.driver_, nullptr)) {}
  DriverInstallation& operator=(DriverInstallation&& o) noexcept;
  ~DriverInstallation() { reset(); }
  void reset();

 private:
  Driver* driver_ = nullptr;
};

// Installs the driver: the slot, the headless-mode flag and the run hook.
// Misuse (a driver already installed) aborts.
[[nodiscard]] DriverInstallation InstallDriver(Driver& driver);

// Holds the appearance SystemAppearance answers while headless.
class AppearanceHold {
 public:
  AppearanceHold() = default;
  AppearanceHold(AppearanceHold&& o) noexcept : held_(std::exchange(o.held_, false)) {}
  AppearanceHold& operator=(AppearanceHold&& o) noexcept;
  ~AppearanceHold() { reset(); }
  void reset();

 private:
  friend AppearanceHold HoldAppearance(window::Appearance appearance);
  bool held_ = false;
};
[[nodiscard]] AppearanceHold HoldAppearance(window::Appearance appearance);

// The appearance to answer instead of asking the system: the held one while
// a hold, a driver or the run hook is in place; none otherwise.
std::optional<window::Appearance> headlessAppearance();

// "app: reveal needs an active headless driver: %w" wrapping kErrUnsupported:
// RevealPath's answer when the process is headless but no driver is installed.
support::Error revealNeedsDriverError();

// The leak counters "app drivers" and "app driver appearance holds".
int64_t liveDriverCount();
int64_t appearanceHoldCount();

}  // namespace nodra::app
