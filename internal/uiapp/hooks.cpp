// The clipboard hooks: the reader and change counter of the watcher, the four
// writers of the capture core, and the capture report.
#include <string>
#include <utility>

#include "internal/uiapp/app.h"
#include "nodra/app/driver.h"
#include "nodra/app/services.h"
#include "support/unicode/unicode.h"

#ifdef _WIN32
#include "internal/platwin/platwin.h"
#endif

namespace kavri::uiapp {

clipwatch::ClipState App::readClipboard() {
  clipwatch::ClipState s;
  if (capture_files_.load()) {
    if (auto files = nodra::app::ClipboardFiles(); files && !files->empty()) {
      s.Kind = clipwatch::ClipKind::kFiles;
      s.Files = std::move(*files);
      return s;
    }
  }
  if (nodra::app::HasClipboardImage()) {
    if (auto png = nodra::app::ClipboardImagePNG(); png && !png->empty()) {
      s.Kind = clipwatch::ClipKind::kImage;
      s.ImageBytes.assign(png->begin(), png->end());
      s.ImagesExt = "png";
      return s;
    }
  }
  if (capture_rich_.load() && Plat.HTML) {
    platwin::ClipboardHTML html = Plat.HTML->ReadHTML();
    if (html.Found && !support::unicode::TrimSpace(html.HTML).empty()) {
      if (auto text = nodra::app::ClipboardText()) {
        s.Kind = clipwatch::ClipKind::kHTML;
        s.Text = std::move(*text);
        s.HTML = std::move(html.HTML);
        return s;
      }
    }
  }
  s.Kind = clipwatch::ClipKind::kText;
  if (auto text = nodra::app::ClipboardText();
      text && !support::unicode::TrimSpace(*text).empty()) {
    s.Text = std::move(*text);
  }
  return s;
}

int64_t App::clipboardSequence() {
#ifdef _WIN32
  // Under the headless driver the clipboard is the driver's, whose changes
  // the system's counter never sees: the counter is "not available", so that
  // the same content copied again is not taken for a repeated notice.
  if (nodra::app::headlessMode()) return 0;
  return platwin::ClipboardSequence();
#else
  return 0;
#endif
}

support::Status App::writeOwn(const std::function<support::Status()>& write) {
  uint64_t mark = Watcher ? Watcher->MarkOwnWrite() : 0;
  support::Status st = write();
  // A refused write makes no change, so the mark would swallow the user's
  // next copy instead.
  if (!st && Watcher) Watcher->CancelOwnWrite(mark);
  return st;
}

void App::onCaptured(bool created, const store::Entry& entry) {
  // A blank reading (an emptied clipboard, the start on an empty one) stores
  // nothing: no sound, and the page stays as loaded.
  if (entry.ID == 0) return;
  // Straight to the application's queue, which wakes the user-interface
  // thread at once: the window's queue runs only at its next repaint, which
  // frame pacing may hold back for most of a frame after the last one. The
  // page takes the entry first (from the report where its place is certain,
  // else by a reload); the model's change notice then asks for the repaint
  // that shows it, and the sound goes with it.
  posts_->postToApplication([this, created, entry] {
    if (main.TakeCaptured(entry, created)) {
      checkCapturesSoon();
    } else {
      main.Refresh();
    }
    if (main.OnChange) main.OnChange();
    playCopySound();
  });
}

void App::checkCapturesSoon() {
  if (capture_check_cancel_ || app == nullptr) return;
  capture_check_cancel_ = app->PostAfter(kCaptureCheckNanos, [this] {
    capture_check_cancel_ = nullptr;
    if (main.RefreshChanged() && main.OnChange) main.OnChange();
  });
}

void App::installHooks() {
  // The writers are process-wide; once this App has stopped they still write
  // but mark nothing.
  std::weak_ptr<const int> alive = life_;
  auto own = [this, alive](const std::function<support::Status()>& write) {
    if (alive.expired()) return write();
    return writeOwn(write);
  };
  clipops::WireClipboard(
      [own](std::string_view text) {
        return own([&] { return nodra::app::SetClipboardText(text); });
      },
      [own](std::string_view html, std::string_view text) {
        return own([&] { return nodra::app::SetClipboardHTML(html, text); });
      },
      [own](std::string_view png) {
        return own([&] {
          return nodra::app::SetClipboardImage(std::span<const uint8_t>(
              reinterpret_cast<const uint8_t*>(png.data()), png.size()));
        });
      },
      [own](std::span<const std::string> paths) {
        return own([&] { return nodra::app::SetClipboardFiles(paths); });
      });
  Watcher = clipwatch::Watcher::New(
      *Pipeline, Plat,
      [this](const store::Entry& e, bool duplicate) { onCaptured(!duplicate, e); });
  Watcher->SetClipboard([this] { return readClipboard(); });
  Watcher->SetSequence(&App::clipboardSequence);
}

}  // namespace kavri::uiapp
