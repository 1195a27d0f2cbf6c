// The secondary windows of the shell and the callbacks through which the
// history window's detail pane and row menu act on the store.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/emoji.h"
#include "internal/uiapp/note.h"
#include "internal/uiapp/sticker.h"
#include "internal/uiapp/tags.h"
#include "nodra/app/files.h"
#include "nodra/app/services.h"
#include "nodra/base/menu.h"
#include "nodra/ui/ui.h"
#include "support/log.h"
#include "support/utf.h"

namespace kavri::uiapp {

namespace {

// A secondary window's template: framed, at the framework's default place.
nodra::app::Config windowTemplate(int64_t width, int64_t height, std::string_view title) {
  nodra::app::Config c;
  c.Width = width;
  c.Height = height;
  c.Title = std::string(title);
  c.WindowMode = nodra::app::WindowMode::kFramed;
  return c;
}

// Runs fn once the menu's pass has been painted (a click is acted on after
// the pass that reported it), or at once outside a painted pass.
void afterPass(const nodra::base::MenuItems& menu, std::function<void()> fn) {
  nodra::gfx::Canvas* canvas = menu.f != nullptr ? menu.f->Surface : nullptr;
  if (canvas != nullptr && (canvas->EventPass() || canvas->HasPointerEvent())) {
    canvas->AfterPaint(std::move(fn));
    return;
  }
  fn();
}

}  // namespace

support::Result<std::shared_ptr<nodra::app::Window>> App::openShellWindow(
    nodra::app::Config config, std::function<void(nodra::base::Ctx&)> view) {
  if (app == nullptr) return support::Err("app: application is not running");
  if (openWindowHook) RETURN_IF_ERROR(openWindowHook(config.Title));
  config.Icon = windowIcon();
  nodra::ui::WindowSpec request;
  request.Window = std::move(config);
  request.Page.View = [this, view = std::move(view),
                       seen = themeEpoch_](nodra::base::Ctx& ctx) mutable {
    // The shared theme changed since this page last took it: the pass runs
    // once more on the new one.
    if (seen != themeEpoch_) {
      seen = themeEpoch_;
      if (ctx.page != nullptr) ctx.page->MarkThemeStale();
      if (ctx.f != nullptr) ctx.f->RequestRelayout();
    }
    view(ctx);
  };
  request.Page.Appearance = [t = theme] {
    return t && *t == nodra::gfx::DarkTheme() ? nodra::window::Appearance::kDark
                                              : nodra::window::Appearance::kLight;
  };
  return nodra::ui::OpenWindow(*app, std::move(request));
}

void App::openTagManager() {
  if (tagWindow) {
    tagWindow->Show();
    return;
  }
  auto model = std::make_shared<TagManagerModel>();
  model->Store = Store;
  model->reload();
  model->OnChange = [this] {
    main.loadPage(0);
    invalidate();
  };
  model->Notify = [this](std::string_view title, std::string_view body) { notify(title, body); };
  nodra::app::Config c = windowTemplate(560, 480, i18n::T("tag_manager"));
  c.OnCloseRequest = [this](std::function<void()> done) {
    tagWindow = nullptr;
    subWindowClose(std::move(done));
  };
  // Closed another way (the quit, a failure), it is forgotten all the same,
  // so that the next request opens a new one.
  c.OnClosed = [this, life = std::weak_ptr<const int>(life_)] {
    if (!life.expired()) tagWindow = nullptr;
  };
  auto opened = openShellWindow(std::move(c), [model](nodra::base::Ctx& ctx) { model->Page(ctx); });
  if (!opened) {
    support::Logf("kavri: tag manager: {}", opened.error());
    return;
  }
  tagWindow = std::move(*opened);
}

void App::openEmojiPanel() {
  if (emojiWindow) {
    emojiWindow->Show();
    return;
  }
  std::shared_ptr<EmojiPanelModel> model = NewEmojiPanelModel(Store, DataDir);
  EmojiPanelModel* m = model.get();  // the model's callbacks live in the model
  model->Paste = [this](std::string_view text) {
    return writeOwn([&] { return nodra::app::SetClipboardText(text); });
  };
  // The file is read (and made a PNG) before the mark: a failure leaves no
  // mark that would swallow the user's next copy.
  model->PasteImage = [this](const std::string& path) -> support::Status {
    ASSIGN_OR_RETURN(const std::string png, favoriteClipboardPNG(path));
    return writeOwn([&] {
      return nodra::app::SetClipboardImage(std::span<const uint8_t>(
          reinterpret_cast<const uint8_t*>(png.data()), png.size()));
    });
  };
  model->RemoveFavourite = [m](const std::string& path) { m->RemoveFavorite(path); };
  model->AddFromClipboard = [m]() -> support::Status {
    auto png = nodra::app::ClipboardImagePNG();
    if (!png) return support::Err("uiapp: no image on the clipboard");
    const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
    RETURN_IF_ERROR(m->AddFavorite(bytes, "png"));
    return support::Ok();
  };
  model->OnChange = [this] { invalidate(); };
  nodra::app::Config c = windowTemplate(560, 480, i18n::T("emoji_panel"));
  c.OnCloseRequest = [this](std::function<void()> done) {
    emojiWindow = nullptr;
    emojiModel = nullptr;
    subWindowClose(std::move(done));
  };
  c.OnClosed = [this, life = std::weak_ptr<const int>(life_)] {
    if (life.expired()) return;
    emojiWindow = nullptr;
    emojiModel = nullptr;
  };
  auto opened = openShellWindow(std::move(c), [model](nodra::base::Ctx& ctx) { model->Page(ctx); });
  if (!opened) {
    support::Logf("kavri: emoji panel: {}", opened.error());
    return;
  }
  emojiWindow = std::move(*opened);
  emojiModel = std::move(model);
}

void App::openSticker(const store::Entry& entry) {
  if (entry.ContentType != "image" || entry.Content.empty()) return;
  auto model = std::make_shared<StickerModel>();
  model->Store = Store;
  model->Entry = entry;
  // Takes out the first item that is this very model.
  auto unlist = [this, life = std::weak_ptr<const int>(life_), m = model.get()] {
    if (life.expired()) return;
    const auto it = std::ranges::find_if(stickers, [m](const auto& s) { return s.get() == m; });
    if (it != stickers.end()) stickers.erase(it);
  };
  nodra::app::Config c = windowTemplate(420, 320, "Kavri Sticker");
  c.MinWidth = 160;
  c.MinHeight = 120;
  c.OnCloseRequest = [this, unlist](std::function<void()> done) {
    unlist();
    subWindowClose(std::move(done));
  };
  // Closed another way (the quit), it leaves the list all the same.
  c.OnClosed = unlist;
  // Escape closes it as its double click does.
  c.OnKey = [m = std::weak_ptr<StickerModel>(model)](const nodra::gfx::KeyEvent& e) {
    nodra::gfx::EventResult r;
    auto model = m.lock();
    if (model && e.Key == nodra::gfx::Key::kEscape && model->OnClose) {
      model->OnClose();
      r.Handled = true;
    }
    return r;
  };
  auto opened = openShellWindow(std::move(c), [model](nodra::base::Ctx& ctx) { model->Page(ctx); });
  if (!opened) return;  // silently: nothing was listed
  model->window = *opened;
  model->OnClose = [unlist, window = std::weak_ptr<nodra::app::Window>(*opened)] {
    unlist();
    if (auto w = window.lock()) w->Close();
  };
  stickers.push_back(std::move(model));
}

void App::openSettings() {
  if (!settingsModel) return;
  if (settingsWindow) {
    settingsWindow->Show();
    return;
  }
  SettingsModel& m = *settingsModel;
  m.DataDir = DataDir;
  // The system's handler opens regular files only: the file manager is
  // shown on the data folder itself, with the database selected.
  m.OpenDataFolder = [this] {
    const std::filesystem::path db =
        std::filesystem::path(support::Utf8ToUtf16(DataDir)) / u"kavri.db";
    (void)nodra::app::RevealPath(support::Utf16ToUtf8(db.u16string()));
  };
  m.ImportReport = [this] { return importReport; };
  m.TransferReport = [this] { return transferReport; };
  m.TransferWarn = [this] { return transferWarn; };
  m.OpenImport = [this] { openImport(); };
  m.ExportData = [this](const std::string& password) { exportData(password); };
  m.PickImportFile = [this](const std::string& password) { pickImportFile(password); };
  m.ImportData = [this](const std::string& password, const std::string& path) {
    importData(path, password);
  };
  m.TransferBusy = [this] { return transferBusy(); };
  m.ImportBusy = [this] { return importBusy(); };
  m.OpenAbout = [this] { openAbout(); };
  // ClearHistory reloads the first page itself.
  m.ClearHistory = [this] { return main.ClearHistory(); };
  m.OnKeyRecorded = [&m](const nodra::gfx::KeyEvent& e) { return m.recordHotkey(e); };

  auto invalidator = std::make_shared<nodra::app::Invalidator>();
  nodra::app::Config c = windowTemplate(640, 720, i18n::T("settings"));
  c.Invalidator = invalidator;
  // While a hotkey is being recorded, the key is the recording's.
  c.OnKey = [this](const nodra::gfx::KeyEvent& e) {
    nodra::gfx::EventResult r;
    if (settingsModel && !settingsModel->recordingHotkey.empty() && settingsModel->OnKeyRecorded &&
        settingsModel->OnKeyRecorded(e)) {
      invalidate();
      r.Handled = true;
    }
    return r;
  };
  c.OnCloseRequest = [this](std::function<void()> done) { subWindowClose(std::move(done)); };
  c.OnClosed = [this, life = std::weak_ptr<const int>(life_)] {
    if (life.expired()) return;
    settingsWindow = nullptr;
    settingsInvalid = nullptr;
  };
  m.Opened();
  auto opened = openShellWindow(std::move(c), [&m](nodra::base::Ctx& ctx) { m.Page(ctx); });
  if (!opened) {
    support::Logf("kavri: settings window: {}", opened.error());
    return;
  }
  settingsWindow = std::move(*opened);
  settingsInvalid = std::move(invalidator);
}

void App::openNoteFor(const store::Entry& entry) {
  auto model = std::make_shared<NoteModel>();
  model->Store = Store;
  model->Entry = entry;
  model->Text = entry.Note;
  // The note window's save does not wake the sync engine.
  model->OnSave = [this, id = entry.ID](std::string_view text) {
    if (Store) (void)Store->SetNote(id, text);
    main.loadPage(0);
    invalidate();
  };
  nodra::app::Config c = windowTemplate(480, 320, i18n::T("edit_note"));
  c.OnCloseRequest = [this](std::function<void()> done) { subWindowClose(std::move(done)); };
  auto opened = openShellWindow(std::move(c), [model](nodra::base::Ctx& ctx) { model->Page(ctx); });
  if (!opened) {
    support::Logf("kavri: note window: {}", opened.error());
    return;
  }
  model->Close = [window = std::weak_ptr<nodra::app::Window>(*opened)] {
    if (auto w = window.lock()) w->Close();
  };
}

void App::wireDetail() {
  DetailModel& d = main.Detail;
  d.Copy = [this](const store::Entry& e) {
    (void)main.CopyWithNotice(e);
    main.loadPage(0);
    invalidate();
  };
  d.TogglePin = [this](const store::Entry& e) {
    main.TogglePin(e);
    invalidate();
  };
  d.Delete = [this](const store::Entry& e) {
    main.DeleteEntry(e);
    invalidate();
  };
  d.Open = [this](const store::Entry& e) { (void)OpenEntry(e); };
  d.Reveal = [this](const store::Entry& e) { (void)RevealEntry(e); };
  d.SaveNote = [this](const store::Entry& e, std::string_view note) {
    if (Store) (void)Store->SetNote(e.ID, note);
    syncNow();
    main.loadPage(0);
    invalidate();
  };
  d.SetTags = [this](const store::Entry& e, std::span<const std::string> tags) {
    if (Store) (void)Store->SetTags(e.ID, tags);
    syncNow();
    main.loadPage(0);
    invalidate();
  };
  d.Sticker = [this](const store::Entry& e) { openSticker(e); };
}

void App::tagSubmenu(nodra::base::MenuItems& menu, const store::Entry& entry) {
  if (Store) {
    if (auto tags = Store->TagInfo()) {
      for (const store::TagInfo& tag : *tags) {
        const bool held = std::ranges::find(entry.Tags, tag.Name) != entry.Tags.end();
        if (!menu.Item(tag.Name).Checked(held).Clicked()) continue;
        std::vector<std::string> next;
        next.reserve(entry.Tags.size() + 1);
        for (const std::string& t : entry.Tags) {
          if (t != tag.Name) next.push_back(t);
        }
        if (!held) next.push_back(tag.Name);
        // The reload replaces the list the row's entry lives in: after the pass.
        afterPass(menu, [this, id = entry.ID, next = std::move(next)] {
          if (Store) (void)Store->SetTags(id, next);
          syncNow();
          main.loadPage(0);
          invalidate();
        });
      }
    }
  }
  menu.Separator();
  if (menu.Item(i18n::T("tag_manager")).Clicked()) afterPass(menu, [this] { openTagManager(); });
}

}  // namespace kavri::uiapp
