// Kavri's application object and its start: Run opens the history store,
// settles the single instance and runs the application; App owns the store,
// the capture pipeline, the clipboard watcher, the Windows services, the
// history model, the main window, the tray item, the hotkey registrations and
// the network services, and `boot` wires them together on the user-interface
// thread.
//
// Threading: every member of App is read and written on the user-interface
// thread, with two exceptions. Work that starts elsewhere (a capture report,
// a hotkey press) reaches App only through `poster` (thread-safe; after the
// stop it drops what it is given), and the clipboard reader on the watcher's
// task reads the two capture switches from atomics that setSettings
// republishes at every swap of the settings record. The pipeline and the
// watcher lock for themselves. The transfer task (transfer.cpp) touches only
// the store and the poster, and hands a Ditto import's progress over in a
// slot under progressMu_; stopAll joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/clipops/paste.h"
#include "internal/clipops/pipeline.h"
#include "internal/clipwatch/watch.h"
#include "internal/mqttsvc/client.h"
#include "internal/platwin/platform.h"
#include "internal/store/store.h"
#include "internal/uiapp/model.h"
#include "internal/uiapp/network.h"
#include "internal/uiapp/settings.h"
#include "internal/uiapp/settingspage.h"
#include "internal/uiapp/update.h"
#include "nodra/app/app.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/statusitem.h"
#include "nodra/app/watch.h"
#include "nodra/base/page.h"
#include "nodra/gfx/input.h"
#include "nodra/gfx/theme.h"
#include "nodra/update/client.h"
#include "support/channel.h"
#include "support/clock.h"
#include "support/errors.h"

namespace kavri::syncsvc {
class Engine;
}
namespace kavri::mqttsvc {
class Handler;
}  // namespace kavri::mqttsvc

namespace kavri::uiapp {

struct EmojiPanelModel;
struct StickerModel;

// Where the main window is docked: the monitor edge it was pushed against.
enum class dockEdge { kNone = 0, kTop = 1, kLeft = 2, kRight = 3 };
// The least width of the split view's wide layout, and how near an edge the
// window must come to dock there (logical pixels).
inline constexpr float kWideLayoutWidth = 550;
inline constexpr float kDockMargin = 10;

// The edge the frame is pushed against on the monitor: left when its left
// side is within margin of the monitor's, right likewise, top when its
// bottom lies within margin below the monitor's top (the window is almost
// wholly above it); none when both left and right hold; else the first of
// top, left, right that holds.
dockEdge edgeTuck(nodra::gfx::Rect frame, const nodra::app::Monitor& monitor, float margin);

// The autostart entry of the per-user Run key.
inline constexpr std::string_view kAutostartID = "name.kavri";
inline constexpr std::string_view kAutostartName = "Kavri";

class App;

// The argument of Run. The program passes only Version.
struct Options {
  std::string DataDir;  // empty: userDataDir()
  // Replaces the four Windows services, all four together; absent: the
  // built-in ones (none in the portable build).
  std::optional<platwin::Platform> Platform;
  bool NoTray = false;
  bool NoStartupCapture = false;
  std::string Version;  // empty is shown as "devel"
  // The single-instance answer; absent: ask the system (the portable build
  // has no other instance to find).
  std::optional<bool> FirstInstance;
  // For a test that runs the whole program: called on the user-interface
  // thread with the App just before its start-up sequence (the App lives
  // until the application's run has returned). The program leaves it empty.
  std::function<void(App&)> BeforeBoot;
};

// The home directory: USERPROFILE on Windows, HOME elsewhere.
support::Result<std::string> homeDir();
// APPDATA when set and not empty, else <home>/AppData/Roaming.
support::Result<std::string> appDataDir();
// <appDataDir()>/kavri.
support::Result<std::string> userDataDir();

// Opens the store, answers the single-instance question and runs the
// application until its message loop ends; the store is closed on every
// path after the application's tasks have stopped.
support::Status Run(Options options);

// Hands work from any thread to the user-interface thread: to the main
// window's invalidator while it takes it, else to the application's queue;
// after stop() nothing more is handed on. `mu_` guards the two targets.
class poster : public std::enable_shared_from_this<poster> {
 public:
  void setInvalidator(std::shared_ptr<nodra::app::Invalidator> invalid);
  void setApplication(std::weak_ptr<nodra::app::Application> app);
  void stop();
  // False when the work was dropped (stopped, or no target yet).
  bool post(std::function<void()> fn);
  // To the application's queue only (the hotkey handlers and the capture
  // report: their work must not wait for a repaint, which a hidden window
  // never makes and frame pacing may hold back).
  bool postToApplication(std::function<void()> fn);

 private:
  std::mutex mu_;
  bool post(std::function<void()> fn, bool window);

  std::shared_ptr<nodra::app::Invalidator> invalid_;
  std::weak_ptr<nodra::app::Application> app_;
  bool stopped_ = false;
};

// The modifier bits and the lower-case key of a hotkey text such as
// "Ctrl+Shift+K"; errors "empty hotkey" and "unknown modifier %q".
support::Result<std::pair<nodra::gfx::Modifiers, std::string>> parseHotkey(std::string_view text);

class App {
 public:
  App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  std::shared_ptr<store::Store> Store;
  std::shared_ptr<clipops::Pipeline> Pipeline;
  std::unique_ptr<clipwatch::Watcher> Watcher;
  platwin::Platform Plat;
  std::string DataDir;

  MainModel main;
  std::shared_ptr<nodra::app::Window> window;  // null once closed
  std::shared_ptr<nodra::app::StatusItem> status;
  std::shared_ptr<nodra::app::Invalidator> invalid;
  nodra::app::Application* app = nullptr;  // both set by the start function
  nodra::app::Application* application = nullptr;
  std::vector<std::function<void()>> hotkeys;  // unregister functions, in order
  std::shared_ptr<Settings> settings;
  // The settings window's model: made by boot, kept for the process.
  std::unique_ptr<SettingsModel> settingsModel;
  std::function<support::Status(const store::Entry&)> OpenEntryWith;  // may be empty
  // The watched entry file (filled by the entry-file watch).
  std::map<int64_t, std::shared_ptr<nodra::app::DirectoryWatch>> watches;
  std::map<int64_t, std::string> watchPaths;
  int64_t watchedID = 0;
  // Built by the network wiring and replaced only on the user-interface
  // thread; other tasks load them (a whole old or a whole new reference).
  std::atomic<std::shared_ptr<syncsvc::Engine>> Sync;
  std::atomic<std::shared_ptr<mqttsvc::Client>> MQTT;
  std::atomic<std::shared_ptr<mqttsvc::Handler>> mqttH;
  std::optional<clipops::SeqQueue> seqQueue;
  std::optional<clipops::SeqPaster> seqPaster;
  bool paused = false;
  std::string version;
  // The last incoming-text notice of the network services; notifyMu guards
  // both (the MQTT receive task writes them).
  std::mutex notifyMu;
  std::string lastNotified;
  int64_t lastNotifiedAt = 0;  // Unix ms
  // The network-recovery poll (created by startRecoveryLoop when missing).
  std::unique_ptr<RecoveryDetector> recovery;
  bool recoveryStarted = false;
  // Keep-awake holds: awakeMu guards awakeCount and awakeHold.
  std::mutex awakeMu;
  int awakeCount = 0;
  std::function<void()> awakeHold;
  std::function<void()> awakeSync;  // the hold of a running sync
  bool updateBootDone = false;
  std::string transferWarn;
  // The last import's and the last transfer's reports (none until one ran).
  std::optional<imps::Report> importReport;
  std::optional<xfer::Report> transferReport;
  std::shared_ptr<nodra::app::Window> emojiWindow, tagWindow, aboutWindow;
  std::shared_ptr<EmojiPanelModel> emojiModel;          // the open emoji panel's model
  std::vector<std::shared_ptr<StickerModel>> stickers;  // the open stickers, in opening order
  std::shared_ptr<nodra::app::Window> settingsWindow;
  std::shared_ptr<nodra::app::Invalidator> settingsInvalid;
  std::shared_ptr<nodra::gfx::Theme> theme;     // shared by every page; changed in place
  std::shared_ptr<nodra::base::Page> mainPage;  // the history page of the main window
  dockEdge docked = dockEdge::kNone;            // the edge the main window was last docked at

  // The main window's icon, decoded on a task of its own while Run opens the
  // store; without it (an App started another way) boot decodes it.
  std::future<nodra::app::WindowIcon> mainIcon;

  // ---- Seams for tests (set before boot) ----

  // Plays a system sound by number.
  std::function<void(int)> soundHook;
  // The tray icon's PNG bytes (the embedded icon).
  std::string_view trayPNG;
  // The framework's clipboard-change registration.
  std::function<support::Status(std::function<void()>)> clipboardChangeHook;
  // Asked before each secondary window opens, with its title; an error
  // stands for the framework's refusal.
  std::function<support::Status(std::string_view title)> openWindowHook;
  // The framework's PreventSleep.
  std::function<support::Result<std::function<void()>>(const std::string&)> preventSleepHook;
  // The time limits (and test CA) of the MQTT clients the wiring builds.
  mqttsvc::Options mqttOptions;
  // The clock of the MQTT texts' capture times and notices, Unix ms.
  std::function<int64_t()> nowMS = support::NowMillis;

  // ---- Start (user-interface thread) ----

  // The start-up sequence; only the four failures of the main window, the
  // tray, the watcher and the clipboard listener end it.
  support::Status boot(const Options& options);
  // The start function: keeps the application, then boot.
  support::Status start(nodra::app::Application& a, const Options& options);
  // Runs the application with start as its start function, then stopAll.
  // The caller closes the store.
  support::Status runApplication(const Options& options);

  void invalidate();
  void notify(std::string_view title, std::string_view body);
  static nodra::gfx::Theme themePage(std::string_view name);
  void refreshTheme();
  static nodra::app::WindowIcon windowIcon();
  // From trayPNG, or the embedded icon; empty when it does not decode.
  nodra::app::StatusIcon trayIcon() const;
  void applyPipelineSettings();
  // Makes the record current and republishes the capture switches.
  void setSettings(std::shared_ptr<Settings> record);

  // ---- Clipboard hooks ----

  clipwatch::ClipState readClipboard();  // watcher's task
  static int64_t clipboardSequence();
  void onCaptured(bool created, const store::Entry& entry);  // any task
  // The reload that confirms the captures put on the page without the store
  // (MainModel::TakeCaptured), kCaptureCheckNanos after the first of them:
  // the frame that shows a capture is not held back by it, and a correction
  // it finds is drawn when the window's frame pacing lets the next frame
  // start (kFrameFloor, about 4.2 ms, after the last), as it would be had it
  // run at once. One pending check covers every capture before it runs.
  void checkCapturesSoon();
  static constexpr int64_t kCaptureCheckNanos = 2'000'000;
  std::function<bool()> capture_check_cancel_;
  // Mark, write, and take the mark back when the framework refused.
  support::Status writeOwn(const std::function<support::Status()>& write);

  // ---- Hotkeys and paste ----

  void registerHotkeys();
  void quickPaste(int position);
  void sequentialPaste();
  void pasteNextSequential(bool plain);
  void pasteLatestPlain();

  // ---- Tray ----

  nodra::app::StatusItemConfig trayConfig();
  std::vector<nodra::app::MenuItem> trayMenu();
  void clearFromTray();
  void togglePause();
  void syncNow();

  // ---- Windows ----

  void toggleMain();
  void hideMain();
  void subWindowClose(std::function<void()> done);
  // The main window's frame changed (dock.cpp): the history page's wide
  // flag, and with edge docking on, hiding at a monitor edge and showing
  // once moved away.
  void onFrameChanged(float x, float y, float width, float height);
  // The monitor holding the centre of the main window's frame, else the
  // first primary one, else the first; none when the list fails or is empty.
  std::optional<nodra::app::Monitor> currentMonitor(const nodra::app::Window& w);
  // The centre of the main window's frame; (0, 0) without a window or frame.
  nodra::gfx::Point frameCenter();
  // The secondary windows (shell.cpp). The tag manager and the settings
  // window exist at most once (tagWindow, settingsWindow): asked again, the
  // open one is shown. Every note request opens a window of its own. A
  // window that cannot open is logged; the next request tries again.
  void openTagManager();
  // The emoji panel exists at most once (emojiWindow); its pastes are marked
  // as the program's own writes.
  void openEmojiPanel();
  // A sticker window for an image entry with content (any other entry opens
  // nothing); every request opens one. Its double click and Escape close it
  // alone, its close request shows the main window too.
  void openSticker(const store::Entry& entry);
  void openSettings();
  void openNoteFor(const store::Entry& entry);
  // Fills the detail pane's callbacks of the history model.
  void wireDetail();
  // The row menu's tag rows (the history model's TagMenu), declared on
  // every pass of an open row menu.
  void tagSubmenu(nodra::base::MenuItems& menu, const store::Entry& entry);

  // ---- Settings and stop ----

  // Applies a saved record: hotkeys, capture options, the reloaded record,
  // the theme and the network. A save of the settings window (settle)
  // rebuilds the network only once the window's edits have settled
  // (kNetworkSettleNanos after the last such save), so that typing a URL
  // or a server builds no engine or client per keystroke; one that turns a
  // running engine or client off does so at once. Every other save (and a
  // direct call) wires the network at once.
  void onSettingsSaved(bool settle = false);
  // How long the settings window's edits must rest before its saves rebuild
  // the network.
  static constexpr int64_t kNetworkSettleNanos = 500'000'000;
  // A rebuild of the network waits for the window's edits to settle.
  bool networkSettling() const { return static_cast<bool>(network_settle_cancel_); }
  void quit();
  void releaseProcess();
  // Stops every task and registration that could reach the store; safe to
  // call more than once.
  void stopAll();

  void playPasteSound();
  void playCopySound();

  // ---- Network wiring and device identity ----

  // Stops the current engine and client and builds new ones from the
  // settings record and the secrets; starts the recovery poll.
  void wireNetwork();
  // app.anon_id, made and stored on first use.
  std::string deviceID();
  // "kavri_" + shortHash(deviceID()).
  std::string mqttClientID();
  // One text the MQTT router accepted (the receive task): clipboard, history,
  // notice.
  void ingestMQTT(const std::string& text, bool notice);
  // The notice of a received text (any task; its own lock).
  void notifyIncoming(const std::string& text);
  // One change notice on the notice topic (the engine's task).
  void publishNotice(const std::string& device_id, const std::string& scope,
                     const std::string& topic);
  // The current engine's status; "disabled" without one ("error" when the
  // stored key does not parse).
  uiapp::syncStatusView syncStatusView();
  std::string trayTooltip();
  // Any task: sets the tray's tooltip on the user-interface thread.
  void refreshTrayTooltip();
  // The wiring generation of the current engine; a report of another one is
  // no longer the current engine's.
  uint64_t syncGeneration() const { return sync_gen_.load(); }

  // ---- Keep-awake ----

  // Counts one hold and keeps the system awake while any is held; the
  // release function gives this hold back once (any thread).
  std::function<void()> holdAwake(const std::string& reason);
  void releaseAwake();

  // ---- Entry files ----

  support::Status OpenEntry(const store::Entry& e);
  support::Status RevealEntry(const store::Entry& e);
  void WatchEntryFile(int64_t id, const std::string& path, std::function<void()> change);
  void UnwatchEntryFile(int64_t id);
  // The history model's OnSelectionChanged.
  void selectionChanged(const store::Entry& e);

  // ---- Network recovery ----

  void startRecoveryLoop();

  // ---- Data transfer (transfer.cpp) ----
  //
  // The dialogs, DiscoverSources and CanImport run on the user-interface
  // thread; the export, the archive import and the Ditto import run on the
  // transfer task, one at a time: a request while one runs does nothing. The
  // outcome (the reports, the history's reload, a repaint) is posted back.

  void exportData(const std::string& password);
  void pickImportFile(const std::string& password);
  void importData(const std::string& path, const std::string& password);
  void openImport();
  // From the start of a transfer until its outcome has been taken in.
  bool transferBusy() const { return transferBusy_; }
  // The running transfer is a Ditto import.
  bool importBusy() const { return transferBusy_ && importBusy_; }

  // ---- About and reset (about.cpp) ----

  // Opens the about window, or shows the open one (aboutWindow).
  void openAbout();
  // The settings reset of the about window: the reset record saved and made
  // current everywhere; the autostart entry is left as it is.
  void resetSettings();

  // The poster of the other threads.
  const std::shared_ptr<poster>& posts() const { return posts_; }

  // ---- Update checks (update.cpp) ----
  //
  // The checks run on the update worker (update.h), which reads only
  // `version` and the four update seams below; they do not change after boot.

  // The feed's HTTP client (a test CA); absent: the update package's own.
  std::optional<nodra::update::HTTPClient> testFeedHTTP;
  // The trusted key as text; empty: the built-in one (KAVRI_UPDATE_KEY).
  std::string testPublicKey;
  // The feed's address; empty: https://<KAVRI_UPDATE_HOST>/kavri/latest.json.
  std::string testFeedURL;
  // The worker's clock and waits; null: the system's.
  std::shared_ptr<UpdateTimer> updateTimer;

  // A client for the feed, or none (logged) when the key or the URL is bad.
  std::optional<nodra::update::Client> updateClientWith(std::string_view feed_url);
  // Once per run: a silent check 15 seconds on, and the periodic checks.
  void checkForUpdateAtBoot();
  // Arms the next periodic check, six hours on (release builds only).
  void pollForUpdates();
  // The tray's check: handed to the worker, which runs it after any check
  // under way; its notices come from there.
  void checkForUpdate();
  // Worker thread: the periodic check, then the next one armed; the silent
  // check; the asked-for check.
  void updatePollTick(std::stop_token stop);
  void autoUpdate(std::stop_token stop);
  void checkForUpdateNow(std::stop_token stop);
  // Worker thread: downloads the asset into a new "kavri-update" folder and
  // hands it to the install step with quit_fn; the folder goes on every path
  // that ends before the install step and stays once it ran.
  support::Status installUpdate(std::stop_token stop, const std::string& latest,
                                std::function<void()> quit_fn, const nodra::update::Asset& asset);
  // An install step has succeeded in this run.
  bool updateInstalled() const { return update_installed_.load(); }

 private:
  void unregisterHotkeys();
  void registerHotkey(std::string_view name, const std::string& text, std::function<void()> action);
  // The hotkey texts of the record, in the order registerHotkeys takes them
  // (each followed by a line feed).
  void hotkeyTexts(std::string& out) const;
  // The registrations in `hotkeys` all took and were made for the record's
  // texts (compared in place: a save neither copies the record nor builds
  // the texts).
  bool hotkeysCurrent() const;
  // What the registrations in `hotkeys` were made for: the texts, and whether
  // every one of them took (a save with the same texts keeps them then; on
  // Windows each registration starts and each unregistration ends a thread
  // pair, which the user-interface thread waits for).
  std::string hotkeys_for_;
  bool hotkeys_whole_ = false;
  void installModelCallbacks();
  void installHooks();
  support::Status openMainWindow();
  // Opens a secondary window from its template: the window icon, the page
  // on the shared theme, then the page configuration.
  support::Result<std::shared_ptr<nodra::app::Window>> openShellWindow(
      nodra::app::Config config, std::function<void(nodra::base::Ctx&)> view);
  void playSound();

  // Makes the settings model on the store and the current record, saving
  // through onSettingsSaved.
  void wireSettingsModel();

  // Network wiring (user-interface thread).
  // wireNetwork with always; else (a save) only the engine or the client
  // whose settings or secrets differ from what it was built from, the other
  // staying as it runs. The secrets as the caller read them (null: read
  // here).
  void wire(bool always, const Secrets* secrets);
  // What the current engine and client were built from (none once stopped).
  struct engineInputs {
    bool On = false;
    std::string URL, User, Password, BasePath, Key;
    int64_t IntervalSec = 0;
    std::string Topic;  // of the change notices
    friend bool operator==(const engineInputs&, const engineInputs&) = default;
  };
  struct clientInputs {
    bool On = false;
    std::string Server;
    int64_t Port = 0;
    std::string User, Password, Topic;
    bool Notification = false;
    std::string Key;
    std::string ScopeURL, ScopeUser, ScopeBasePath;  // the router's scope
    friend bool operator==(const clientInputs&, const clientInputs&) = default;
  };
  static engineInputs engineInputsFor(const Settings& s, const Secrets& secrets);
  static clientInputs clientInputsFor(const Settings& s, const Secrets& secrets);
  std::optional<engineInputs> engine_for_;
  std::optional<clientInputs> client_for_;
  // The retained digest of the last router closed, for the next one.
  std::optional<std::string> carried_digest_;
  // For a save whose record (as the settings window wrote it) changes the
  // running client's settings: the fresh record, read on the runner while
  // this thread closes the client (which the wiring then builds anew).
  // Null when the save closes no client; the caller reads the record then.
  std::shared_ptr<Settings> reloadWhileClosing(const Secrets& secrets);
  std::string device_id_;  // deviceID's, once read or stored
  void stopEngine();
  void closeClient();
  // Hands a job (a client's loop) to the runner; false once stopRunner has
  // run.
  bool onRunner(std::function<void()> job);
  bool runClient(std::shared_ptr<mqttsvc::Client> client);
  // Ends the runner (after the last client was closed).
  void stopRunner();
  void onSyncStatus(uint64_t generation, const std::string& state);
  void recoveryPoll();
  // Runs the ends of old network tasks in turn, off the user-interface
  // thread: the destruction of a stopped engine (it waits for its run in
  // progress).
  void reap(std::function<void()> end);
  void reapEngine(std::shared_ptr<syncsvc::Engine> engine);
  void stopReaper();

  std::shared_ptr<poster> posts_ = std::make_shared<poster>();
  // Held only by the App: what outlives it (the process-wide writers) checks
  // it before reaching the App.
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
  std::atomic<bool> capture_files_{true};
  std::atomic<bool> capture_rich_{true};
  std::function<void()> unwatch_appearance_;
  // Counts the changes of the shared theme; a secondary page that has seen
  // an older count takes the theme again.
  uint64_t themeEpoch_ = 0;
  bool clipboard_listening_ = false;

  // Update checks (update.cpp).
  bool developmentBuild() const;
  std::string updateFeedURL() const;
  updateWorker& updates();  // made on first use
  void runUpdateCheck(std::stop_token stop, bool asked);
  void updateNotice(std::string key, std::string suffix);  // any thread
  std::function<void()> updateQuit();                      // posts quit
  std::unique_ptr<updateWorker> updates_;
  std::atomic<bool> update_installed_{false};
  std::atomic<uint64_t> sync_gen_{0};
  bool e2e_broken_ = false;  // the stored key does not parse; sync stays off
  // The task that runs the clients' connection loops, one after another
  // (the current client's last), and what is handed to it, in order. Each
  // of its jobs returns once its client is stopped (or, a record read,
  // without waiting).
  std::thread mqtt_runner_;
  support::Channel<std::function<void()>> mqtt_runs_;
  support::Channel<std::function<void()>> reap_queue_;
  std::thread reaper_;  // started with the first end handed over
  std::function<bool()> recovery_cancel_;
  // The pending rebuild of a settings window's save (onSettingsSaved).
  std::function<bool()> network_settle_cancel_;
  void settleNetwork();
  void cancelNetworkSettle();
  // The save turns off an engine or a client that runs.
  bool saveTurnsNetworkOff() const;

  // Data transfer (transfer.cpp): the task, and what the user-interface
  // thread knows of it.
  void startTransfer(bool ditto, std::function<void()> release,
                     std::function<std::function<void()>()> work);
  void takeImportProgress();
  std::thread transfer_;
  bool transferBusy_ = false;
  bool importBusy_ = false;
  // The latest progress of a Ditto import, from the task; progressMu_ guards
  // both. One repaint is posted while the slot waits to be taken.
  std::mutex progressMu_;
  std::optional<imps::Report> progress_;
  bool progressPosted_ = false;
};

}  // namespace kavri::uiapp
