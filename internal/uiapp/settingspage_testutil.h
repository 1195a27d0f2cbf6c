// The settings page's tests' fixture: the page in a window of the headless
// driver over a real store. Clicks and typing go through the window's
// handlers, the record is saved to the store's settings table and the secrets
// to the driver's credential table. The shell's save callback is played by
// the fixture: it counts the save, reloads the record and rebases the model,
// as the shell does.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/i18n/i18n.h"
#include "internal/store/store.h"
#include "internal/uiapp/settingspage.h"
#include "nodra/app/driver.h"
#include "nodra/app/secrets.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/textinput.h"
#include "nodra/ui/ui.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"

namespace kavri::uiapp::testing {

using nodra::app::Driver;
using nodra::gfx::Key;
using nodra::platform::AccessibilityNode;

// The window is tall enough to show every row without scrolling.
inline constexpr int kPageWidth = 640, kPageHeight = 5200;

class SettingsPageTest : public ::testing::Test {
 protected:
  SettingsPageTest() : installed_(nodra::app::InstallDriver(driver_)) {}

  void SetUp() override {
    auto opened = store::Open((dir_.path() / "kavri.db").string());
    ASSERT_TRUE(opened) << opened.error().Message();
    db_ = std::shared_ptr<store::Store>(std::move(*opened));
    set("app.language", "en");
    i18n::Set(i18n::kEn);
    // The credential table is the process's: start without secrets.
    ASSERT_TRUE(Secrets{}.SaveSecrets());
  }

  void TearDown() override {
    driver_.Quit();
    model_.reset();
    (void)db_->Close();
    i18n::Set(i18n::kZh);
  }

  void set(const std::string& key, const std::string& value) {
    ASSERT_TRUE(db_->SettingSet(key, value));
  }
  std::optional<std::string> get(const std::string& key) {
    auto v = db_->SettingGet(key);
    return v ? *v : std::nullopt;
  }
  std::string secret(const std::string& account) {
    auto v = nodra::app::LoadSecret("kavri", account);
    return v ? std::string(v->begin(), v->end()) : "";
  }

  // The model on a fresh record, its save callback playing the shell's, and
  // the window opened on its page. `fill` sets callbacks before the open.
  void Open(const std::function<void(SettingsModel&)>& fill = {}) {
    record_ = LoadSettings(*db_);
    model_ = NewSettingsModel(db_, record_);
    model_->OnSave = [this] {
      ++saves_;
      record_ = LoadSettings(*db_);
      model_->Store = record_;
      model_->Rebase();
    };
    if (fill) fill(*model_);
    SettingsModel* m = model_.get();
    auto st = driver_.Start([m](nodra::app::Application& a) -> support::Status {
      nodra::ui::WindowSpec opening;
      opening.Window.Title = "Settings";
      opening.Window.Width = kPageWidth;
      opening.Window.Height = kPageHeight;
      opening.Page.View = [m](nodra::base::Ctx& ctx) { m->Page(ctx); };
      opening.Page.Theme = nodra::gfx::LightTheme();
      auto w = nodra::ui::OpenWindow(a, std::move(opening));
      if (!w) return support::Err(w.error());
      return support::Ok();
    });
    ASSERT_TRUE(st) << st.error().Message();
    auto opened = driver_.backend().Opened();
    ASSERT_FALSE(opened.empty());
    win_ = opened.back();
    Redraw();
  }

  void Redraw() { ASSERT_TRUE(win_->CallRedraw()); }

  // The last element so labelled when `last`, else the first.
  const AccessibilityNode* Node(std::string_view label, bool last = false) const {
    const AccessibilityNode* found = nullptr;
    for (const AccessibilityNode& n : win_->Accessibility()) {
      if (n.Label != label) continue;
      found = &n;
      if (!last) break;
    }
    return found;
  }
  bool Shows(std::string_view text) const {
    if (!win_->Labels()) return false;
    for (const auto& l : *win_->Labels()) {
      if (l.Value == text) return true;
    }
    return false;
  }

  const AccessibilityNode* NodeOf(nodra::gfx::ID id) const {
    for (const AccessibilityNode& n : win_->Accessibility()) {
      if (n.ID == id) return &n;
    }
    return nullptr;
  }
  void ClickNode(nodra::gfx::ID id) {
    const AccessibilityNode* n = NodeOf(id);
    ASSERT_NE(n, nullptr) << "no element " << id.Bits();
    ClickAt(n->X + n->Width / 2, n->Y + n->Height / 2);
  }
  // A key pressed, then one pass.
  void Press(Key key) {
    nodra::platform::KeyEvent e;
    e.Key = key;
    if (key == Key::kSpace) e.Text = " ";
    ASSERT_TRUE(win_->CallKey(e));
    Redraw();
  }

  // A click in the middle of the labelled element; no pass after it.
  void Click(std::string_view label, bool last = false) {
    const AccessibilityNode* n = Node(label, last);
    ASSERT_NE(n, nullptr) << "no element " << label;
    ClickAt(n->X + n->Width / 2, n->Y + n->Height / 2);
  }
  void ClickAt(float x, float y) {
    for (auto kind : {nodra::gfx::PointerEventKind::kMove, nodra::gfx::PointerEventKind::kDown,
                      nodra::gfx::PointerEventKind::kUp}) {
      nodra::platform::PointerEvent e;
      e.Kind = kind;
      e.X = x;
      e.Y = y;
      e.Button = kind == nodra::gfx::PointerEventKind::kMove ? nodra::gfx::PointerButton::kNone
                                                             : nodra::gfx::PointerButton::kPrimary;
      e.ClickCount = 1;
      ASSERT_TRUE(win_->CallPointer(e));
    }
  }
  // Focuses the labelled field and replaces its whole text, as an input
  // method would; then one pass.
  void Enter(std::string_view label, const std::string& text, bool last = false) {
    Click(label, last);
    ASSERT_FALSE(HasFatalFailure());
    Redraw();
    ASSERT_TRUE(win_->TextInput()) << "no text input for " << label;
    const std::string& now = win_->TextInput()->State.Value;
    const auto runes = static_cast<int64_t>(support::RuneCount(now));
    nodra::platform::TextEvent e;
    e.Kind = nodra::platform::TextEventKind::kType;
    e.Text = text;
    e.HasReplacement = true;
    e.Replacement = {0, runes};
    ASSERT_TRUE(win_->TextInput()->OnEvent);
    ASSERT_TRUE(win_->TextInput()->OnEvent(e).has_value());
    Redraw();
  }

  support::testutil::TempDir dir_;
  Driver driver_;
  nodra::app::DriverInstallation installed_;
  std::shared_ptr<store::Store> db_;
  std::shared_ptr<Settings> record_;
  std::unique_ptr<SettingsModel> model_;
  std::shared_ptr<nodra::platform::HeadlessWindow> win_;
  int saves_ = 0;
};

}  // namespace kavri::uiapp::testing
