// The about window on the App as Run builds it, on the headless driver over a
// real store: one window however often it is asked for, the version, the two
// links of the build settings, and the reset to defaults.
#include "internal/uiapp/about.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/app_testutil.h"
#include "internal/uiapp/links.h"
#include "nodra/app/autostart.h"

namespace kavri::uiapp {
namespace {

using namespace testing;
using nodra::platform::HeadlessWindow;

using AboutTest = ShellWindowTest;

TEST_F(AboutTest, OneWindowFromTheTrayAndTheSettingsWindow) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  for (auto& row : app().trayMenu()) {
    if (row.ID == "about") row.OnSelect();
  }
  driver_.RunUntilIdle();
  auto about = window("About");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->config().Width, 480);
  EXPECT_EQ(about->config().Height, 420);
  EXPECT_EQ(about->config().MinWidth, 0);
  EXPECT_EQ(about->config().WindowMode, nodra::app::WindowMode::kFramed);
  EXPECT_EQ(about->config().Icon.Size, 256);
  EXPECT_NE(app().aboutWindow, nullptr);
  paint(*about);
  EXPECT_TRUE(shows(*about, "0.2.0"));
  app().aboutWindow->Hide();
  driver_.RunUntilIdle();

  // The settings window's About button asks again: the one window shows.
  app().openSettings();
  HeadlessWindow& settings = *window("Settings");
  tall(settings);
  paint(settings);
  click(settings, "About");
  EXPECT_EQ(windows("About"), 1);
  EXPECT_FALSE(app().aboutWindow->Hidden());

  // Closed, it is forgotten and the main window comes back; the next request
  // opens a new one.
  app().hideMain();
  driver_.RunUntilIdle();
  about->RequestClose();
  driver_.RunUntilIdle();
  EXPECT_EQ(app().aboutWindow, nullptr);
  EXPECT_FALSE(app().window->Hidden());
  app().openAbout();
  EXPECT_EQ(windows("About"), 1);
  EXPECT_NE(window("About"), about);
}

TEST_F(AboutTest, WithoutAVersionItShowsDevelAndItsLinksOpenTheBuildSettings) {
  bootOK({.NoStartupCapture = true, .Version = ""});
  app().openAbout();
  HeadlessWindow& w = *window("About");
  paint(w);
  EXPECT_TRUE(shows(w, "Current version"));
  EXPECT_TRUE(shows(w, "devel"));
  EXPECT_TRUE(shows(w, "Resources & feedback"));
  EXPECT_TRUE(shows(w, "Restore default settings and keep clipboard history."));
  click(w, kProjectSite);
  EXPECT_EQ(driver_.OpenedURL(), std::optional<std::string>(kHelpURL));
  click(w, "Feedback");
  EXPECT_EQ(driver_.OpenedURL(), std::optional<std::string>(kIssuesURL));
}

TEST_F(AboutTest, ResetRestoresTheDefaultsAndKeepsThemeSyncAndAutostart) {
  setting("app.hotkey", "Ctrl+Alt+K");
  setting("app.privacy_protection_kinds", "url,phone");
  setting("app.emoji_favorites", R"(["C:\\pics\\cat.png"])");
  setting("app.theme", "dark");
  setting("app.language", "en");
  setting("cloud_sync_webdav_url", "https://dav.example.com/dav/");
#ifdef _WIN32
  ASSERT_TRUE(nodra::app::SetAutostart(kAutostartID, kAutostartName, {}, true));
#endif
  const auto autostartBefore = nodra::app::AutostartEnabled(kAutostartID);
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  ASSERT_EQ(i18n::Current(), i18n::kEn);
  ASSERT_EQ(app().settings->OpenHotkey, "Ctrl+Alt+K");
  ASSERT_EQ(app().settings->EmojiFavorites.size(), 1u);
  app().openSettings();
  app().openAbout();
  HeadlessWindow& w = *window("About");
  paint(w);
  click(w, "Reset to Defaults");

  const std::vector<std::string> kinds = {"phone", "idcard", "email", "secret"};
  const Settings& now = *app().settings;
  EXPECT_EQ(now.OpenHotkey, "Alt+C");
  EXPECT_EQ(now.PrivacyKinds, kinds);
  EXPECT_TRUE(now.EmojiFavorites.empty());
  EXPECT_EQ(now.Theme, "dark");
  EXPECT_EQ(now.CloudSyncURL, "https://dav.example.com/dav/");
  // The default language, and the texts in it at once.
  EXPECT_EQ(now.Language, "zh");
  EXPECT_EQ(i18n::Current(), i18n::kZh);
  // Made current everywhere, and stored.
  EXPECT_EQ(app().settingsModel->Store, app().settings);
  EXPECT_EQ(app().main.Settings, app().settings);
  const auto stored = LoadSettings(*db_);
  EXPECT_EQ(stored->OpenHotkey, "Alt+C");
  EXPECT_EQ(stored->PrivacyKinds, kinds);
  EXPECT_TRUE(stored->EmojiFavorites.empty());
  EXPECT_EQ(stored->Theme, "dark");
  EXPECT_EQ(stored->CloudSyncURL, "https://dav.example.com/dav/");
  // The hotkeys were registered again: Alt+C opens the history.
  EXPECT_TRUE(press(Modifiers::kAlt, "C"));
  EXPECT_FALSE(press(Modifiers::kControl | Modifiers::kAlt, "K"));
  // The system's autostart entry is left as it was.
  const auto autostartAfter = nodra::app::AutostartEnabled(kAutostartID);
  EXPECT_EQ(autostartAfter.has_value(), autostartBefore.has_value());
  if (autostartBefore && autostartAfter) {
    EXPECT_EQ(*autostartAfter, *autostartBefore);
  }
#ifdef _WIN32
  EXPECT_TRUE(autostartAfter.value_or(false));
  ASSERT_TRUE(nodra::app::SetAutostart(kAutostartID, kAutostartName, {}, false));
#endif
}

}  // namespace
}  // namespace kavri::uiapp
