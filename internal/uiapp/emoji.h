// The emoji panel: a picker of the embedded emoji catalogue, searchable by
// the emojis' names in all three languages whatever the interface's, and the
// user's image favourites (files named after their bytes' hash in the
// "emoji_favorites" folder of the data directory, listed in the settings
// record's EmojiFavorites).
//
// The model only declares the page and calls back: the shell puts texts and
// images on the clipboard (Paste, PasteImage), removes favourites, adds the
// clipboard's image and repaints. The favourites list is read once, when the
// model is made.
//
// Threading: user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/store/store.h"
#include "nodra/base/page.h"
#include "nodra/gfx/bitmap.h"
#include "support/errors.h"

namespace kavri::uiapp {

// The favourites' folder below the data directory.
inline constexpr std::string_view kFavoritesFolder = "emoji_favorites";
// The largest favourite file the paste reads, as for image attachments.
inline constexpr uint64_t kMaxFavoriteBytes = 67108864;
// The side the favourites' thumbnails fit within.
inline constexpr int kFavoriteThumbnailSide = 56;

struct EmojiPanelModel {
  std::shared_ptr<store::Store> Store;  // the settings record's store; may be null
  std::string DataDir;
  std::string Tab = "emoji";  // "emoji" or "favorites"
  std::string Query;          // the search field
  std::vector<std::string> Favorites;  // absolute paths, in display order

  std::function<support::Status(std::string_view text)> Paste;
  std::function<support::Status(const std::string& path)> PasteImage;
  std::function<void(const std::string& path)> RemoveFavourite;
  std::function<support::Status()> AddFromClipboard;
  std::function<void()> OnChange;

  // The window's declare function: the tab choice and the search field, then
  // the tab shown.
  void Page(nodra::base::Ctx& ctx);
  // Every group whose emojis match the query (all of them for an empty one),
  // each under its translated heading.
  void emojiPage(nodra::base::Ctx& ctx);
  // A ghost button labelled with the emoji, its name in the language as the
  // tooltip; a click inserts it.
  void emojiButton(nodra::base::Ctx& ctx, std::string_view emoji, int language);
  // The emoji's text or one of its three names, lower-cased, holds the
  // lower-cased query. Allocates nothing.
  static bool emojiMatches(std::string_view emoji, std::string_view query, int language);
  // Paste with the emoji (its error dropped), then OnChange.
  void insert(std::string_view emoji);

  // ---- Favourites (favorites.cpp) ----

  // Stores the bytes as a favourite file and appends its path when it is
  // new (then saves the list); the path either way.
  support::Result<std::string> AddFavorite(std::string_view bytes, std::string_view ext);
  // Drops every occurrence of the path and deletes its file (a failure is
  // ignored), then saves the list.
  void RemoveFavorite(const std::string& path);
  // Writes the list into a freshly loaded settings record; no other key of
  // the record is written back.
  void persistFavorites();
  // PasteImage with the path; when it is missing or fails, Paste with the
  // path as text (its error dropped). Then OnChange.
  void insertFileFavorite(const std::string& path);
  // The favourites tab: the clipboard button, then a grid of image buttons,
  // each with its remove button.
  void favoritesPage(nodra::base::Ctx& ctx);

  // The thumbnail of a favourite, made once per path for the model's life
  // (none when the file cannot be made one).
  const std::optional<nodra::gfx::Bitmap>& favoriteThumbnail(const std::string& path);

 private:
  // The emoji tab's geometry as the last layout left it: the grids' width
  // and the heights of a heading and of a row of buttons. A pass declares
  // only the headings and rows near the scrolled viewport and stands spacers
  // of these heights in for the rest; all zero until a pass declared a group
  // and measured it.
  struct tabMetrics {
    float width = 0, heading = 0, row = 0;
    bool operator==(const tabMetrics&) const = default;
  };
  // What one pass declared of the tab, read back by the scroll area's draw
  // hook once the pass is laid out.
  struct tabPass {
    tabMetrics used;            // the geometry the pass assumed (zero: none, it learns them)
    float top = 0, bottom = 0;  // the declared items' extent in content coordinates
    bool toStart = true, toEnd = true;  // the first and the last item were declared
    bool learning = false;  // without metrics: groups with matches follow the one declared
    int32_t heading = -1, grid = -1;    // a declared heading and grid (node indexes), -1 none
    float total = 0;                    // the content's height
    const nodra::base::ScrollState* scroll = nullptr;  // the area's state
  };
  // The groups' matches of the pass's query (recomputed when it changes).
  void match(std::string_view trimmed);
  // Declares the matches into the scroll area: the first group with matches
  // without metrics, else what lies near the viewport between two spacers.
  void declareGroups(nodra::base::Ctx& ctx, nodra::base::Box area, int language);
  // The draw hook's step: learns the metrics from the laid-out nodes and asks
  // for one more pass when this one assumed others, had none and left groups
  // out, or left part of the viewport undeclared.
  void learn(nodra::base::Frame& f, nodra::base::Page* page);
  // One emoji button with its tooltip; a click inserts the emoji.
  void button(nodra::base::Ctx& ctx, std::string_view emoji, std::string_view tooltip);
  // The page's texts in the interface's language, looked up again when the
  // language is another than the one they were looked up in.
  void localise();

  std::string query_;            // the pass's query, trimmed and lower-cased
  std::string typed_;            // the trimmed query the matches below are for
  std::vector<uint64_t> found_;  // scratch: the index's set of matching entries
  bool matched_ = false;
  // Per group, the positions of its matching emojis (kept_ from the end of
  // the previous group's to keptEnd_[group]).
  std::vector<uint16_t> kept_;
  std::vector<uint32_t> keptEnd_;
  tabMetrics metrics_;
  tabPass pass_;
  // localise's texts (views of the translation tables and the catalogue)
  // and the language they are in.
  std::string textsLocale_;
  std::array<std::string_view, 2> tabLabels_{};
  std::string_view searchHint_;
  std::vector<std::string_view> headings_;  // per group
  std::unordered_map<std::string, std::optional<nodra::gfx::Bitmap>> thumbnails_;
};

// A model on the "emoji" tab whose favourites are the settings record's
// EmojiFavorites, then the files of the favourites folder not among them, in
// sorted order (the merged list is saved only by the next change).
std::shared_ptr<EmojiPanelModel> NewEmojiPanelModel(std::shared_ptr<store::Store> store,
                                                    std::string data_dir);

// Stores the bytes as <data_dir>/emoji_favorites/fav_<hash>.<ext>, the hash
// being stablehash::Bytes in lower-case hexadecimal; the folder is made with
// its parents (0755), the file (0644) only when no file of that name exists.
// Errors: the folder's or the write's, or `favorites: unsupported image type
// "<ext as given>"`.
support::Result<std::string> saveFavoriteBytes(std::string_view data_dir, std::string_view bytes,
                                               std::string_view ext);
// Trimmed and lower-cased: png, jpg, gif, webp and avif stay, jpeg becomes
// jpg, anything else gives "".
std::string normaliseFavExt(std::string_view ext);
// The files (not folders) of the folder as paths, in byte order; a missing
// folder gives none.
support::Result<std::vector<std::string>> favoritePathsIn(std::string_view folder);
// favoritePathsIn of the data directory's favourites folder; none on error.
std::vector<std::string> listFavoritePaths(std::string_view data_dir);
// Deletes the file; a missing one is no error.
support::Status removeFile(std::string_view path);
// The favourite at path as PNG bytes for the clipboard: a regular file of at
// most kMaxFavoriteBytes; PNG as it is, JPEG, GIF (its first frame), WebP and
// BMP decoded and encoded as PNG. Other content (AVIF among it) fails.
support::Result<std::string> favoriteClipboardPNG(std::string_view path);

}  // namespace kavri::uiapp
