// Sticker windows: one image entry of the history shown by itself in a small
// window, so that it stays in view. The shell opens them (App::openSticker)
// and keeps the open models in App::stickers; the model keeps a copy of the
// entry, so deleting the entry closes nothing.
//
// The page looks at the image file once per pass (one status call): the
// picture is made again when the file's size or modification time changed,
// and dropped once the file is gone, so the fallback text shows.
//
// Threading: user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "internal/store/store.h"
#include "nodra/gfx/bitmap.h"

namespace nodra::app {
class Window;
}

namespace nodra::base {
class Ctx;
}  // namespace nodra::base

namespace kavri::uiapp {

// The side the sticker's picture fits within.
inline constexpr int kStickerSide = 320;

// The picture of an image entry with content: the thumbnail of its file
// fitted within kStickerSide; none for another entry or a file that makes no
// thumbnail.
std::optional<nodra::gfx::Bitmap> stickerBitmap(const store::Entry& entry);

struct StickerModel {
  std::shared_ptr<store::Store> Store;
  store::Entry Entry;             // a copy of the image entry shown
  std::function<void()> OnClose;  // closes this sticker (set by the shell)
  std::weak_ptr<nodra::app::Window> window;

  // The window's declare function: the picture (or "No favorites yet"), the
  // hint, and the area whose double click closes the sticker.
  void Page(nodra::base::Ctx& ctx);

  // The picture the last pass showed.
  const std::optional<nodra::gfx::Bitmap>& picture() const { return picture_; }

 private:
  struct stamp {
    int64_t size = -1;
    int64_t modified = 0;
    bool operator==(const stamp&) const = default;
  };
  // Brings the picture up to the file as it is now.
  void refresh();

  bool looked_ = false;        // a pass has looked at the file
  std::optional<stamp> seen_;  // the file as the picture was made of it
  std::optional<nodra::gfx::Bitmap> picture_;
};

}  // namespace kavri::uiapp
