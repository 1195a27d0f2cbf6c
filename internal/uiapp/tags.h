// The tag manager window: every tag with its colour and the number of
// entries that carry it, and creating, renaming and deleting tags, directly
// on the history store. The model reloads itself after each of its own
// changes, not when tags change elsewhere.
//
// Threading: user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/store/store.h"
#include "nodra/gfx/geometry.h"

namespace nodra::base {
class Ctx;
}  // namespace nodra::base

namespace kavri::uiapp {

struct TagManagerModel {
  std::shared_ptr<store::Store> Store;  // may be null: every store step then does nothing
  std::vector<store::TagInfo> Tags;     // in display order
  std::string NewName;                  // bound to the "add tag" field
  std::string Renaming;                 // the tag whose row is in rename mode; empty for none
  std::string RenameTo;                 // bound to the rename field
  std::function<void()> OnChange;       // tags changed: the shell reloads the history
  std::function<void(std::string_view title, std::string_view body)> Notify;

  // Reads the tags: by entry count, highest first, then by name in byte
  // order. A failed read keeps Tags as it was.
  void reload();
  // The window's declare function.
  void Page(nodra::base::Ctx& ctx);
  // Applies RenameTo to the tag old_name and ends rename mode, whatever
  // happens. A blank or unchanged name touches nothing; a failed rename is
  // the one failure shown, as a notice with the store's text.
  void commitRename(std::string_view old_name);
  void changed();

  // "#RGB" or "#RRGGBB", surrounding spaces ignored, fully opaque; anything
  // else (alpha forms included) is the transparent colour.
  static nodra::gfx::Color parseColor(std::string_view text);
  // The key of the tag row at a position: the position itself.
  static int64_t int64Key(int64_t row) { return row; }
};

}  // namespace kavri::uiapp
