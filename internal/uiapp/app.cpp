#include "internal/uiapp/app.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/mqttsvc/client.h"
#include "internal/mqttsvc/handler.h"
#include "internal/syncsvc/engine.h"
#include "internal/uiapp/appicons.h"
#include "nodra/app/appearance.h"
#include "nodra/app/autostart.h"
#include "nodra/app/services.h"
#include "nodra/ui/ui.h"
#include "support/image/image.h"
#include "support/log.h"

namespace kavri::uiapp {

namespace {

// The main window's template: framed, 760 by 520, at least 480 by 320.
nodra::app::Config mainTemplate() {
  nodra::app::Config c;
  c.Width = 760;
  c.Height = 520;
  c.MinWidth = 480;
  c.MinHeight = 320;
  c.WindowMode = nodra::app::WindowMode::kFramed;
  return c;
}

// Decodes an embedded PNG to straight-alpha RGBA; none when it fails or is
// not square.
std::optional<support::image::Image> decodeIcon(std::string_view png) {
  auto img = support::image::Decode(png);
  if (!img || img->width != img->height || img->width <= 0) return std::nullopt;
  return std::move(*img);
}

}  // namespace

// ---- poster ----

void poster::setInvalidator(std::shared_ptr<nodra::app::Invalidator> invalid) {
  std::scoped_lock lock(mu_);
  invalid_ = std::move(invalid);
}

void poster::setApplication(std::weak_ptr<nodra::app::Application> app) {
  std::scoped_lock lock(mu_);
  app_ = std::move(app);
}

void poster::stop() {
  std::scoped_lock lock(mu_);
  stopped_ = true;
  invalid_.reset();
  app_.reset();
}

bool poster::post(std::function<void()> fn) { return post(std::move(fn), true); }

bool poster::postToApplication(std::function<void()> fn) { return post(std::move(fn), false); }

bool poster::post(std::function<void()> fn, bool window) {
  std::shared_ptr<nodra::app::Invalidator> invalid;
  std::shared_ptr<nodra::app::Application> app;
  {
    std::scoped_lock lock(mu_);
    if (stopped_) return false;
    if (window) invalid = invalid_;
    app = app_.lock();
  }
  // Work queued before the stop but run after it is dropped: the stop comes
  // before the store and the App go away.
  auto guarded = [self = shared_from_this(), fn = std::move(fn)] {
    {
      std::scoped_lock lock(self->mu_);
      if (self->stopped_) return;
    }
    fn();
  };
  if (invalid && invalid->Post(guarded)) return true;
  if (!app) return false;
  app->Post(std::move(guarded));
  return true;
}

// ---- App ----

App::App() = default;
App::~App() { stopAll(); }

void App::invalidate() {
  if (invalid) invalid->Invalidate();
  if (settingsInvalid) settingsInvalid->Invalidate();
}

void App::notify(std::string_view title, std::string_view body) {
  (void)nodra::app::SendNotification(title, body);
}

nodra::gfx::Theme App::themePage(std::string_view name) {
  if (name == "light") return nodra::gfx::LightTheme();
  if (name == "dark") return nodra::gfx::DarkTheme();
  return nodra::app::SystemAppearance() == nodra::window::Appearance::kDark
             ? nodra::gfx::DarkTheme()
             : nodra::gfx::LightTheme();
}

void App::refreshTheme() {
  std::string name = "auto";
  if (settings && (settings->Theme == "light" || settings->Theme == "dark")) name = settings->Theme;
  nodra::gfx::Theme fresh = themePage(name);
  if (theme) {
    // The same theme (a save that left it, a system change the record
    // overrides): the pages keep what they made of it.
    if (*theme == fresh) return;
    *theme = fresh;
  } else {
    theme = std::make_shared<nodra::gfx::Theme>(fresh);
  }
  ++themeEpoch_;
  if (mainPage) mainPage->MarkThemeStale();
  invalidate();
}

nodra::app::WindowIcon App::windowIcon() {
  // Expanded from the pixels' runs (the PNG decodes to the same pixels),
  // eight pixels to a copy; the transparent runs stay as the zeroed start.
  constexpr size_t kBytes = size_t{kWindowIconSide} * kWindowIconSide * 4;
  std::vector<uint8_t> rgba(kBytes);
  const std::span<const unsigned char[4]> palette = windowIconPalette();
  size_t at = 0;
  for (const uint32_t run : windowIconRuns()) {
    const size_t bytes = size_t{run >> 8} * 4, colour = run & 0xFF;
    if (colour >= palette.size() || bytes > kBytes - at) return {};
    uint32_t pixel;
    std::memcpy(&pixel, palette[colour], 4);
    if (pixel != 0) {
      std::array<uint32_t, 8> eight;
      eight.fill(pixel);
      uint8_t* out = rgba.data() + at;
      size_t left = bytes;
      for (; left >= sizeof eight; left -= sizeof eight, out += sizeof eight) {
        std::memcpy(out, eight.data(), sizeof eight);
      }
      std::memcpy(out, eight.data(), left);
    }
    at += bytes;
  }
  if (at != kBytes) return {};
  return {.Size = kWindowIconSide, .RGBA = std::move(rgba), .ResourcePath = {}};
}

nodra::app::StatusIcon App::trayIcon() const {
  auto img = decodeIcon(trayPNG.empty() ? trayIconPNG() : trayPNG);
  if (!img) return {};
  return {.Size = img->width, .RGBA = std::move(img->rgba), .Template = false};
}

void App::applyPipelineSettings() {
  if (!Pipeline || !settings) return;
  clipops::PipelineOptions o;
  o.Dedup = settings->Dedup;
  o.Persistent = settings->Persistence;
  o.MaxHistory = settings->MaxHistory;
  o.Privacy.Enabled = settings->PrivacyProtection;
  o.Privacy.Kinds = settings->PrivacyKinds;
  o.Privacy.CustomRules = settings->PrivacyCustomRules;
  Pipeline->SetOptions(std::move(o));
}

void App::setSettings(std::shared_ptr<Settings> record) {
  settings = std::move(record);
  capture_files_.store(!settings || settings->CaptureFiles);
  capture_rich_.store(!settings || settings->CaptureRichText);
}

void App::playSound() {
  if (soundHook) {
    soundHook(0);
    return;
  }
  (void)nodra::app::PlaySystemSound(nodra::app::SystemSound::kDefault);
}

void App::playPasteSound() {
  if (settings && settings->SoundEnabled && settings->SoundPasteEnabled &&
      settings->SoundVolume > 0)
    playSound();
}

void App::playCopySound() {
  if (settings && settings->SoundEnabled && settings->SoundVolume > 0) playSound();
}

// ---- Start ----

void App::installModelCallbacks() {
  main.Store = Store;
  main.Settings = settings;
  main.SplitView = settings ? settings->SplitView : false;
  main.Notify = [this](std::string_view title, std::string_view body) { notify(title, body); };
  main.Paste = [this](const store::Entry& e) -> support::Status {
    RETURN_IF_ERROR(clipops::WriteClipboard(e, /*plain=*/false));
    if (settings && !settings->ClickCopyOnly && settings->AutoPaste && Plat.Paste) {
      RETURN_IF_ERROR(Plat.Paste->Paste(true));
      playPasteSound();
    }
    return support::Ok();
  };
  main.HideAfterCopy = [this] { hideMain(); };
  main.SessionEntries = [this] {
    return Pipeline ? Pipeline->SessionEntries() : std::vector<store::Entry>{};
  };
  main.OnSelectionChanged = [this](const store::Entry& e) { selectionChanged(e); };
  main.Unwatch = [this](int64_t id) { UnwatchEntryFile(id); };
  main.OpenSettings = [this] { openSettings(); };
  main.OpenNote = [this](const store::Entry& e) { openNoteFor(e); };
  main.TagMenu = [this](nodra::base::MenuItems& menu, const store::Entry& e) {
    tagSubmenu(menu, e);
  };
  wireDetail();
}

support::Status App::openMainWindow() {
  nodra::app::Config c = mainTemplate();
  c.Title = "Kavri " + (version.empty() ? std::string("devel") : version);
  c.Icon = mainIcon.valid() ? mainIcon.get() : windowIcon();
  c.Invalidator = invalid;
  c.OnCloseRequest = [this](std::function<void()>) { toggleMain(); };
  c.OnClosed = [this] { window = nullptr; };
  c.OnFrameChange = [this](nodra::gfx::Rect r) { onFrameChanged(r.X, r.Y, r.Width, r.Height); };
  nodra::base::PageConfig page;
  page.View = [this](nodra::base::Ctx& ctx) { main.Page(ctx); };
  // The page follows the shared theme: refreshTheme marks it stale.
  page.Appearance = [t = theme] {
    return *t == nodra::gfx::DarkTheme() ? nodra::window::Appearance::kDark
                                         : nodra::window::Appearance::kLight;
  };
  mainPage = nodra::ui::NewPage(std::move(page));
  c = nodra::ui::Configure(mainPage, std::move(c));
  ASSIGN_OR_RETURN(window, app->OpenWindow(std::move(c)), "kavri: open main window");
  return support::Ok();
}

support::Status App::boot(const Options& options) {
  version = options.Version;
  setSettings(LoadSettings(*Store));
  i18n::Set(settings->Language);

  theme = std::make_shared<nodra::gfx::Theme>(themePage(settings->Theme));
  unwatch_appearance_ = nodra::app::WatchSystemAppearance([this] {
    if (!settings || (settings->Theme != "light" && settings->Theme != "dark")) refreshTheme();
  });

  if (auto on = nodra::app::AutostartEnabled(kAutostartID); on && *on != settings->Autostart) {
    settings->Autostart = *on;
    settings->Save(*Store);
  }
  wireSettingsModel();
  applyPipelineSettings();
  installModelCallbacks();
  (void)store::ClearSessionRoot(DataDir);
  installHooks();
  wireNetwork();
  checkForUpdateAtBoot();

  invalid = std::make_shared<nodra::app::Invalidator>();
  posts_->setInvalidator(invalid);
  main.OnChange = [this] { invalidate(); };

  // The first page is loaded before the window opens, so that the frame
  // of its opening already shows the history (the first frame change
  // corrects the wide flag). It reads no change stamp: the store would open
  // a connection of its own for it (a second schema and page cache, a
  // quarter of a megabyte), which only a search's reload needs.
  main.WindowWide = true;
  if (Store) main.takeFirstPage(Store->List(main.firstPageQuery()));
  RETURN_IF_ERROR(openMainWindow());

  if (!options.NoTray) {
    ASSIGN_OR_RETURN(status, app->AddStatusItem(trayConfig()), "kavri: tray");
  }
  registerHotkeys();
  if (options.NoStartupCapture) Watcher->SkipInitial();
  RETURN_IF_ERROR(Watcher->Start(), "kavri: clipboard watch");
  auto listen = clipboardChangeHook ? clipboardChangeHook : nodra::app::OnClipboardChange;
  clipwatch::Watcher* w = Watcher.get();
  RETURN_IF_ERROR(listen([w] { w->Trigger(); }), "kavri: clipboard listener");
  clipboard_listening_ = true;
  return support::Ok();
}

support::Status App::start(nodra::app::Application& a, const Options& options) {
  app = application = &a;
  posts_->setApplication(a.weak_from_this());
  if (options.BeforeBoot) options.BeforeBoot(*this);
  return boot(options);
}

support::Status App::runApplication(const Options& options) {
  support::Status st = nodra::app::RunApplication(
      [this, &options](nodra::app::Application& a) { return start(a, options); });
  stopAll();
  app = application = nullptr;
  return st;
}

// ---- Windows ----

void App::toggleMain() {
  if (!window) return;
  if (window->Hidden()) {
    window->Show();
  } else {
    window->Hide();
  }
}

void App::hideMain() {
  if (window) window->Hide();
}

void App::subWindowClose(std::function<void()> done) {
  if (window) window->Show();
  if (done) done();
}

// ---- Settings and stop ----

void App::unregisterHotkeys() {
  for (auto& undo : hotkeys) undo();
  hotkeys.clear();
  hotkeys_for_.clear();
  hotkeys_whole_ = false;
}

void App::wireSettingsModel() {
  settingsModel = NewSettingsModel(Store, settings);
  settingsModel->OnSave = [this] { onSettingsSaved(/*settle=*/true); };
  settingsModel->SyncStatus = [this] { return syncStatusView(); };
  settingsModel->OnAutostart = [](bool enabled) {
    (void)nodra::app::SetAutostart(kAutostartID, kAutostartName, {}, enabled);
  };
}

void App::onSettingsSaved(bool settle) {
  // A save of the window that leaves the network running as it runs builds
  // nothing now and reads no secret: the rebuild waits for the edits to
  // settle. The record is the store's all the same (what another writer put
  // there comes along).
  const bool defer = settle && !saveTurnsNetworkOff();
  std::optional<Secrets> secrets;
  if (!defer) {
    cancelNetworkSettle();
    secrets = LoadSecrets();
  }
  // The same hotkeys, all in place: they stay. Otherwise every one is made
  // anew (a registration that failed is tried again).
  if (!hotkeysCurrent()) {
    unregisterHotkeys();
    registerHotkeys();
  }
  applyPipelineSettings();
  std::shared_ptr<Settings> fresh = secrets ? reloadWhileClosing(*secrets) : nullptr;
  setSettings(fresh ? std::move(fresh) : LoadSettings(*Store));
  if (settingsModel) {
    settingsModel->Store = settings;
    settingsModel->Rebase();
  }
  main.Settings = settings;
  main.SplitView = settings->SplitView;
  refreshTheme();
  if (defer) {
    settleNetwork();
  } else {
    // Only what the save changed of the network is built again.
    wire(/*always=*/false, &*secrets);
  }
  // The first history page is not loaded again: its rows come from the
  // store, the search and the type filter, none of which a save changes
  // (what the record changes of their look is read as they are drawn).
  invalidate();
}

bool App::saveTurnsNetworkOff() const {
  if (!settings) return false;
  const Settings& s = *settings;
  const bool sync_on = s.CloudSyncEnabled && !s.CloudSyncURL.empty();
  const bool mqtt_on = s.MqttEnabled && !s.MqttServer.empty();
  return (engine_for_ && engine_for_->On && !sync_on) ||
         (client_for_ && client_for_->On && !mqtt_on);
}

void App::settleNetwork() {
  cancelNetworkSettle();
  if (app == nullptr) return;
  // Every save of the window moves the rebuild on: it runs once, for the
  // record as the last save left it. stopAll cancels it.
  network_settle_cancel_ = app->PostAfter(kNetworkSettleNanos, [this] {
    network_settle_cancel_ = nullptr;
    wire(/*always=*/false, nullptr);
  });
}

void App::cancelNetworkSettle() {
  if (network_settle_cancel_) std::exchange(network_settle_cancel_, nullptr)();
}

void App::stopAll() {
  // A rebuild still waiting for the window's edits builds nothing now.
  cancelNetworkSettle();
  // Nor does a capture's check reload the page of a stopped shell.
  if (capture_check_cancel_) std::exchange(capture_check_cancel_, nullptr)();
  posts_->stop();
  // A running transfer still writes to the store: it ends first.
  if (transfer_.joinable()) transfer_.join();
  if (updates_) updates_->stop();
  if (Watcher) Watcher->Stop();
  unregisterHotkeys();
  if (clipboard_listening_) {
    auto listen = clipboardChangeHook ? clipboardChangeHook : nodra::app::OnClipboardChange;
    (void)listen(nullptr);
    clipboard_listening_ = false;
  }
  if (unwatch_appearance_) std::exchange(unwatch_appearance_, nullptr)();
  if (recovery_cancel_) std::exchange(recovery_cancel_, nullptr)();
  // Every engine ends (its run in progress included) before the store
  // closes; the client goes first, so that a notice the last run publishes
  // fails at once instead of waiting for its acknowledgement.
  stopEngine();
  closeClient();
  stopRunner();
  stopReaper();
}

void App::quit() {
  if (awakeSync) std::exchange(awakeSync, nullptr)();
  stopAll();
  if (app) app->Quit();
  app = application = nullptr;
}

void App::releaseProcess() {
  unregisterHotkeys();
  if (app) app->Quit();
}

}  // namespace kavri::uiapp
