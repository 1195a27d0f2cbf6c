// The about window: its page, the shell's opener, and the settings reset it
// offers.
#include "internal/uiapp/about.h"

#include <memory>
#include <string>
#include <utility>

#include "internal/i18n/i18n.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/links.h"
#include "nodra/app/files.h"
#include "nodra/base/page.h"
#include "nodra/ui/ui.h"

namespace kavri::uiapp {

namespace ui = nodra::ui;
using i18n::T;

void AboutModel::Page(nodra::base::Ctx& ctx) {
  ui::Column(ctx).Pad(24).Gap(8).FillWidth().Children([&] {
    ui::Text(ctx, T("about_version")).Muted().FontSize(12);
    ui::Text(ctx, Version.empty() ? std::string_view("devel") : std::string_view(Version))
        .Weight(0.15f);
    ui::Text(ctx, "").Muted().FontSize(6);
    ui::Text(ctx, T("about_links")).Muted().FontSize(12);
    if (ui::Button(ctx, kProjectSite).Ghost().Clicked()) (void)nodra::app::OpenURL(kHelpURL);
    if (ui::Button(ctx, T("feedback")).Ghost().Clicked()) (void)nodra::app::OpenURL(kIssuesURL);
    ui::Text(ctx, "").Muted().FontSize(10);
    ui::Text(ctx, T("about_reset_desc")).Muted().FontSize(12);
    // No confirmation: the history and the secrets stay.
    if (ui::Button(ctx, T("reset_defaults")).Outline().Clicked() && OnReset) OnReset();
  });
}

void App::openAbout() {
  nodra::app::Config c;
  c.Width = 480;
  c.Height = 420;
  c.Title = std::string(T("settings_about"));
  c.WindowMode = nodra::app::WindowMode::kFramed;
  auto model = std::make_shared<AboutModel>();
  model->Version = version.empty() ? "devel" : version;
  model->OnReset = [this] { resetSettings(); };
  if (aboutWindow) {
    aboutWindow->Show();
    return;
  }
  c.OnCloseRequest = [this](std::function<void()> done) {
    aboutWindow = nullptr;
    subWindowClose(std::move(done));
  };
  // Closed another way (the quit, a failure), it is forgotten all the same.
  c.OnClosed = [this, life = std::weak_ptr<const int>(life_)] {
    if (!life.expired()) aboutWindow = nullptr;
  };
  auto opened = openShellWindow(std::move(c), [model](nodra::base::Ctx& ctx) { model->Page(ctx); });
  // A window that cannot open is not reported; the next request tries again.
  if (!opened) return;
  aboutWindow = std::move(*opened);
  invalidate();
}

void App::resetSettings() {
  if (!Store) return;
  std::shared_ptr<Settings> fresh = LoadSettings(*Store);
  resetDefaults(*fresh);
  fresh->Save(*Store);
  // The language goes back to its default too: the texts follow it at once,
  // as they do when it is chosen in the settings window.
  i18n::Set(fresh->Language);
  setSettings(fresh);
  if (settingsModel) {
    settingsModel->Store = fresh;
    settingsModel->Rebase();
  }
  main.Settings = fresh;
  // Reloads the record once more, registers the hotkeys again and rebuilds
  // the network services. The system's autostart entry stays as it is: the
  // next start reads it back into the record.
  onSettingsSaved();
  invalidate();
}

}  // namespace kavri::uiapp
