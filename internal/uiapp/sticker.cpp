#include "internal/uiapp/sticker.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>

#include "internal/i18n/i18n.h"
#include "internal/thumbs/thumbs.h"
#include "nodra/base/page.h"
#include "nodra/ui/ui.h"
#include "support/fs/fs.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::uiapp {

namespace ui = nodra::ui;
using nodra::base::Align;
using nodra::base::Ctx;

namespace {

bool showsImage(const store::Entry& e) { return e.ContentType == "image" && !e.Content.empty(); }

}  // namespace

std::optional<nodra::gfx::Bitmap> stickerBitmap(const store::Entry& entry) {
  if (!showsImage(entry) || support::fs::IsNetworkPath(entry.Content)) return std::nullopt;
  auto made = thumbs::Thumbnail(entry.Content, kStickerSide);
  if (!made) return std::nullopt;
  return *std::move(made);
}

void StickerModel::refresh() {
  // One status call a pass: the size and modification time of a regular
  // file, or nothing.
  std::optional<stamp> now;
  if (showsImage(Entry) && !support::fs::IsNetworkPath(Entry.Content)) {
    const auto p = support::PathFromUtf8(Entry.Content);
#ifdef _WIN32
    struct _stat64 st {};
    if (_wstat64(p.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG) {
      now = stamp{static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)};
    }
#else
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      now = stamp{static_cast<int64_t>(st.st_size),
                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
#endif
  }
  if (looked_ && now == seen_) return;
  // The thumbnail cache is keyed by the path alone: a file that changed
  // under it (or came back) is made anew; the first look may use it.
  if (looked_ && now) thumbs::RemoveCached(Entry.Content);
  looked_ = true;
  seen_ = now;
  picture_ = now ? stickerBitmap(Entry) : std::nullopt;
}

void StickerModel::Page(Ctx& ctx) {
  refresh();
  ui::Column(ctx).Fill().Items(Align::kCenter).Justify(Align::kCenter).Gap(8).Children([&] {
    if (picture_) {
      ui::Image(ctx, *picture_)
          .Size(static_cast<float>(picture_->Width), static_cast<float>(picture_->Height));
    } else {
      ui::Text(ctx, i18n::T("emoji_favorites_empty")).Muted();
    }
    ui::Text(ctx, i18n::T("close_sticker")).Muted().FontSize(11);
    const nodra::gfx::ID id = ui::ID(ctx);
    const auto area = ui::Column(ctx).FillWidth().Grow(1).Hit(id, i18n::T("close_sticker"));
    if (area.DoubleClicked() && OnClose) ctx.After(OnClose);
  });
}

}  // namespace kavri::uiapp
