// The image favourites of the emoji panel: their files, their list in the
// settings record, and the favourites tab.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "internal/i18n/i18n.h"
#include "internal/stablehash/stablehash.h"
#include "internal/thumbs/thumbs.h"
#include "internal/uiapp/emoji.h"
#include "internal/uiapp/settings.h"
#include "nodra/ui/ui.h"
#include "support/format.h"
#include "support/fs/fs.h"
#include "support/image/image.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::uiapp {

namespace fs = std::filesystem;
namespace ui = nodra::ui;
using nodra::base::Align;
using nodra::base::Ctx;

namespace {

// Set explicitly on folders made here, because a new folder's mode otherwise depends on the
// process umask.
constexpr auto kFolderPerms = fs::perms::owner_all | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec;  // 0755

// Makes the folder and its missing parents, each 0755.
support::Status makeFolder(const fs::path& dir) {
  // Recurses up to the nearest folder that exists, then creates downwards. With only /a present,
  // /a/b/c makes /a/b first, then /a/b/c. A folder that already exists keeps its permissions.
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return support::Ok();
  const fs::path parent = dir.parent_path();
  // A relative single name has an empty parent and a root is its own parent; both end the
  // recursion here.
  if (!parent.empty() && parent != dir) RETURN_IF_ERROR(makeFolder(parent));
  if (fs::create_directory(dir, ec)) {
    fs::permissions(dir, kFolderPerms, fs::perm_options::replace, ec);
    return support::Ok();
  }
  // create_directory also returns false, without an error, when the folder has appeared since the
  // first check. Asking again turns that case into success, and an existing non-folder into "not a
  // folder".
  std::error_code again;
  if (fs::is_directory(dir, again)) return support::Ok();
  return support::Err(support::Errorf("mkdir {}: {}", support::PathToUtf8(dir),
                                      ec ? ec.message() : std::string("not a folder")));
}

}  // namespace

// Returns the extension used in file names, or empty for an unsupported type. " JPEG " becomes
// "jpg", while ".png" gives empty, since a leading dot is not stripped.
std::string normaliseFavExt(std::string_view ext) {
  std::string e = support::unicode::ToLower(support::unicode::TrimSpace(ext));
  if (e == "jpeg") return "jpg";
  if (e == "png" || e == "jpg" || e == "gif" || e == "webp" || e == "avif") return e;
  return "";
}

// Stores the bytes under a name made from their hash and the normalised extension, and returns the
// full path. The type comes from ext alone; the bytes are not inspected.
support::Result<std::string> saveFavoriteBytes(std::string_view data_dir, std::string_view bytes,
                                               std::string_view ext) {
  const fs::path folder = support::PathFromUtf8(data_dir) / kFavoritesFolder;
  RETURN_IF_ERROR(makeFolder(folder));
  const std::string normal = normaliseFavExt(ext);
  if (normal.empty()) {
    return support::Err(support::Errorf("favorites: unsupported image type {}", support::Quote(ext)));
  }
  // Normalising first gives "jpeg" and "jpg" the same name for equal bytes, so they share one
  // file.
  const fs::path file =
      folder / support::PathFromUtf8(fmt::format("fav_{:x}.{}", stablehash::Bytes(bytes), normal));
  const std::string path = support::PathToUtf8(file);
  std::error_code ec;
  // Equal bytes have the same name: the file there already holds them.
  if (!fs::exists(file, ec)) RETURN_IF_ERROR(support::fs::WriteFileAtomic(path, bytes));
  return path;
}

// Lists what lies directly in the folder, without subfolders, in byte order. A missing folder is
// an empty list, as before the first favourite is saved; any other failure is an error.
support::Result<std::vector<std::string>> favoritePathsIn(std::string_view folder) {
  const fs::path dir = support::PathFromUtf8(folder);
  std::error_code ec;
  std::vector<std::string> out;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return out;
    return support::Err(support::Errorf("favorites: read {}: {}", folder, ec.message()));
  }
  // A failed increment sets ec and leaves the end iterator, so the loop stops and the check after
  // it reports the error instead of returning a partial list.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Kept apart from ec: an entry whose type can't be read is still listed and does not fail the
    // listing.
    std::error_code kind;
    if (it->is_directory(kind)) continue;
    out.push_back(support::PathToUtf8(it->path()));
  }
  if (ec) return support::Err(support::Errorf("favorites: read {}: {}", folder, ec.message()));
  // Directory iteration has no defined order; sorting makes the result repeatable.
  std::ranges::sort(out);  // std::string compares bytes as unsigned char
  return out;
}

// A folder that can't be read counts as empty here, so the panel still opens.
std::vector<std::string> listFavoritePaths(std::string_view data_dir) {
  const fs::path folder = support::PathFromUtf8(data_dir) / kFavoritesFolder;
  auto paths = favoritePathsIn(support::PathToUtf8(folder));
  return paths ? *std::move(paths) : std::vector<std::string>{};
}

// A file already gone counts as removed.
support::Status removeFile(std::string_view path) {
  std::error_code ec;
  fs::remove(support::PathFromUtf8(path), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return support::Err(support::Errorf("remove {}: {}", path, ec.message()));
  }
  return support::Ok();
}

// Gives the image as PNG. PNG bytes pass through without being decoded, unknown formats are
// refused before decoding, and every other detected format is decoded and encoded again.
support::Result<std::string> favoriteClipboardPNG(std::string_view path) {
  ASSIGN_OR_RETURN(std::string bytes, support::fs::ReadRegularFile(path, kMaxFavoriteBytes));
  switch (support::image::DetectFormat(bytes)) {
    case support::image::Format::kPNG:
      return bytes;
    case support::image::Format::kUnknown:
      return support::Err(support::Errorf("favorites: {} is no image the clipboard takes",
                                          support::Quote(path)));
    default:
      break;
  }
  ASSIGN_OR_RETURN(support::image::Image img, support::image::Decode(bytes),
                   fmt::format("favorites: {}", support::Quote(path)));
  return support::image::EncodePNG(img);
}

// Merges two sources: the recorded list keeps its order, then files on disk that it lacks follow
// in byte order. A record of b, a with files a, b, c gives b, a, c. Without a store only the files
// count. The merged list is not saved here.
std::shared_ptr<EmojiPanelModel> NewEmojiPanelModel(std::shared_ptr<store::Store> store,
                                                    std::string data_dir) {
  auto m = std::make_shared<EmojiPanelModel>();
  m->Store = std::move(store);
  m->DataDir = std::move(data_dir);
  if (m->Store) m->Favorites = LoadSettings(*m->Store)->EmojiFavorites;
  for (std::string& p : listFavoritePaths(m->DataDir)) {
    if (std::ranges::find(m->Favorites, p) == m->Favorites.end()) {
      m->Favorites.push_back(std::move(p));
    }
  }
  return m;
}

// Bytes already in the list return their existing path and save nothing, because equal content and
// type lead to the same file name.
support::Result<std::string> EmojiPanelModel::AddFavorite(std::string_view bytes,
                                                          std::string_view ext) {
  ASSIGN_OR_RETURN(std::string path, saveFavoriteBytes(DataDir, bytes, ext));
  if (std::ranges::find(Favorites, path) == Favorites.end()) {
    Favorites.push_back(path);
    persistFavorites();
  }
  return path;
}

void EmojiPanelModel::RemoveFavorite(const std::string& path) {
  const std::string gone = path;  // path may be an item of the list
  // The shift overwrites items in place: when path refers to the first of a, b, c, it reads b
  // after this line. Everything below must therefore use the copy.
  const auto removed = std::ranges::remove(Favorites, gone);
  const bool held = removed.begin() != Favorites.end();
  Favorites.erase(removed.begin(), removed.end());
  // The file is deleted only if the path was in the list, so a path that was never a favourite
  // can't remove a file.
  if (held) (void)removeFile(gone);
  thumbnails_.erase(gone);
  persistFavorites();
}

// Loads the record and replaces only the favourites, so the other settings are written back as
// loaded. Without a store the list lives in memory only.
void EmojiPanelModel::persistFavorites() {
  if (!Store) return;
  std::shared_ptr<Settings> record = LoadSettings(*Store);
  record->EmojiFavorites = Favorites;
  record->Save(*Store);
}

// Tries the image paste first; if that hook is unset or returns false, the path itself goes to
// Paste. OnChange runs whatever the outcome.
void EmojiPanelModel::insertFileFavorite(const std::string& path) {
  if (!(PasteImage && PasteImage(path)) && Paste) (void)Paste(path);
  if (OnChange) OnChange();
}

// Makes each thumbnail on first use and caches it by path. A failure is cached as an empty value,
// so it is not tried again on every pass. The reference points into the cache and must not be kept
// across RemoveFavorite, which erases the item.
const std::optional<nodra::gfx::Bitmap>& EmojiPanelModel::favoriteThumbnail(
    const std::string& path) {
  auto it = thumbnails_.find(path);
  if (it == thumbnails_.end()) {
    std::optional<nodra::gfx::Bitmap> made;
    // Network paths get no thumbnail, so drawing the panel doesn't reach out to another host.
    if (!support::fs::IsNetworkPath(path)) {
      if (auto b = thumbs::Thumbnail(path, kFavoriteThumbnailSide)) made = *std::move(b);
    }
    it = thumbnails_.emplace(path, std::move(made)).first;
  }
  return it->second;
}

void EmojiPanelModel::favoritesPage(Ctx& ctx) {
  // What a click of this pass asks for, done once the grid is declared (it
  // views Favorites).
  enum class action { kNone, kAdd, kInsert, kRemove };
  action a = action::kNone;
  // Meaningful only with kInsert and kRemove, which set it together with the action.
  size_t at = 0;
  // Shared by the empty and the filled layout. The button exists only while the hook is set, which
  // is why the kAdd case can call it unchecked.
  auto clipboardButton = [&] {
    if (AddFromClipboard && ui::Button(ctx, i18n::T("emoji_favourite_clipboard")).Ghost().Clicked()) {
      a = action::kAdd;
    }
  };
  if (Favorites.empty()) {
    ui::Column(ctx).Fill().Items(Align::kCenter).Justify(Align::kCenter).Gap(10).Children([&] {
      ui::Text(ctx, i18n::T("emoji_favorites_empty")).Muted();
      clipboardButton();
    });
  } else {
    clipboardButton();
    ui::Scroll(ctx).FillWidth().Grow(1).Children([&] {
      ui::Grid(ctx, 64).FillWidth().Gap(6).Children([&] {
        for (size_t i = 0; i < Favorites.size(); ++i) {
          const std::string& path = Favorites[i];
          ctx.KeyInt(static_cast<int64_t>(i));
          ui::Column(ctx).Items(Align::kCenter).Gap(2).Children([&] {
            const std::optional<nodra::gfx::Bitmap>& thumb = favoriteThumbnail(path);
            const auto button = ui::Button(ctx, path).Ghost().Tooltip(path);
            button.Children([&] {
              if (thumb) {
                ui::Image(ctx, *thumb).Size(static_cast<float>(thumb->Width),
                                            static_cast<float>(thumb->Height));
              } else {
                ui::Text(ctx, "🖼");
              }
            });
            if (button.Clicked()) a = action::kInsert, at = i;
            // Shown only with a removal hook, so kRemove can't arise without one.
            if (RemoveFavourite &&
                ui::Button(ctx, "✕").Ghost().Tooltip(i18n::T("delete")).Clicked()) {
              a = action::kRemove, at = i;
            }
          });
        }
      });
    });
  }

  switch (a) {
    case action::kNone:
      return;
    case action::kAdd:
      if (AddFromClipboard() && OnChange) OnChange();
      return;
    case action::kInsert:
      // Passes a copy, as the paste hooks run outside code that could change Favorites.
      insertFileFavorite(std::string(Favorites[at]));
      return;
    case action::kRemove: {
      // Copied before the call, because the hook may erase this very item from the list.
      const std::string path = Favorites[at];
      RemoveFavourite(path);
      if (OnChange) OnChange();
      return;
    }
  }
}

}  // namespace kavri::uiapp
