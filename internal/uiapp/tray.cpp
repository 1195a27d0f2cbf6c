// The tray item and its menu.
#include <string>
#include <utility>

#include "internal/i18n/i18n.h"
#include "internal/syncsvc/engine.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/links.h"
#include "nodra/app/files.h"

namespace kavri::uiapp {

// Builds the tray item and carries out what its menu rows ask for. The config hands over callbacks
// instead of a finished menu, so the rows are made anew at each call and show the pause and sync
// state of that moment. Except for the help row's, the callbacks hold `this`, so the App must
// outlive the tray item.
nodra::app::StatusItemConfig App::trayConfig() {
  nodra::app::StatusItemConfig c;
  c.Tooltip = trayTooltip();
  c.Icon = trayIcon();
  c.OnClick = [this](const nodra::app::StatusClick&) { toggleMain(); };
  c.Menu = [this] { return trayMenu(); };
  return c;
}

std::vector<nodra::app::MenuItem> App::trayMenu() {
  auto row = [](std::string id, std::string_view key, std::function<void()> select) {
    nodra::app::MenuItem m;
    m.ID = std::move(id);
    m.Title = std::string(i18n::T(key));
    m.OnSelect = std::move(select);
    return m;
  };
  nodra::app::MenuItem separator;
  separator.Separator = true;
  std::vector<nodra::app::MenuItem> rows;
  rows.push_back(row("open", "tray_open", [this] { toggleMain(); }));
  rows.push_back(row("emoji", "emoji_panel", [this] { openEmojiPanel(); }));
  rows.push_back(row("tags", "tag_manager", [this] { openTagManager(); }));
  rows.push_back(row("settings", "tray_settings", [this] { openSettings(); }));
  rows.push_back(row("sync_now", "sync_now", [this] { syncNow(); }));
  // Changes the row just pushed, so it must directly follow that push.
  rows.back().Disabled = !Sync.load();
  rows.push_back(row("pause", "tray_pause", [this] { togglePause(); }));
  rows.back().Checked = paused;
  rows.push_back(row("clear", "clear_history", [this] { clearFromTray(); }));
  rows.push_back(separator);
  rows.push_back(row("update", "tray_check_update", [this] { checkForUpdate(); }));
  rows.push_back(row("help", "tray_help", [] { (void)nodra::app::OpenURL(kHelpURL); }));
  rows.push_back(row("about", "settings_about", [this] { openAbout(); }));
  rows.push_back(separator);
  rows.push_back(row("quit", "tray_quit", [this] { quit(); }));
  return rows;
}

void App::clearFromTray() {
  int64_t n = main.ClearHistory();
  // Nothing cleared, or a negative count: no notice and no invalidate.
  if (n <= 0) return;
  notify(i18n::T("clear_history"), std::to_string(n));
  invalidate();
}

void App::togglePause() {
  paused = !paused;
  // The flag flips even without a watcher, so the menu's check mark still follows it.
  if (Watcher) Watcher->SetPaused(paused);
}

void App::syncNow() {
  // The row's Disabled flag dates from when the menu was built, so the engine is looked up again
  // here.
  if (auto engine = Sync.load()) engine->RequestSync();
}

}  // namespace kavri::uiapp
