// The detail pane of the history window's split view: the selected entry in
// full (type, time, content as text, image, file preview or rich-text image
// fallback), its tags and its note, with copy, pin, delete and "pin to
// screen". Also the text-file preview the pane shows for file entries.
//
// What the pane shows of an entry is made once and kept: the file preview
// (text and truncation line, or its failure), the thumbnail or icon, and the
// rich-text decision, keyed by the entry's identifier and content. It is
// made on the first pass that shows the entry and dropped when another entry
// is shown, when a reload brings the entry back with other content, and when
// InvalidateLead names it (the entry's file changed). A pass over a kept
// entry reads no file and allocates nothing.
//
// Paths of other hosts (support::fs::IsNetworkPath) are never opened: no
// preview, thumbnail or icon is read for them, and the pane offers "Open
// file" and "Show in folder", which act only on the user's click.
//
// Threading: user-interface thread only, like the history model that holds
// the pane. ReadTextFilePreview may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/store/store.h"
#include "nodra/gfx/bitmap.h"
#include "support/clock.h"
#include "support/errors.h"

namespace nodra::base {
class Ctx;
}  // namespace nodra::base

namespace kavri::uiapp {

// ---- Text-file preview ----

// Bytes of a file the preview keeps.
inline constexpr size_t kPreviewBytes = 102400;
// Lines of a paragraph the pane shows at most.
inline constexpr int64_t kDetailMaxLines = 40;
// The side of an image entry's thumbnail, and a rich-text fallback's icon.
inline constexpr int kDetailThumbnailSide = 320;
inline constexpr int kDetailIconSize = 64;

// The preview's own failure: the kept bytes are not UTF-8 text.
inline const support::Error previewError = support::New("not valid UTF-8");

struct TextFilePreview {
  std::string Text;        // valid UTF-8, at most kPreviewBytes bytes
  bool Truncated = false;  // the file is longer than Text
};

// The start of the text file at path: at most kPreviewBytes bytes, read
// from a regular file only and never more than one byte past them. When
// the cut falls inside a character it is moved back to that character's
// start, so a long valid file always previews. Errors: the read's (missing,
// not a regular file, unreadable), previewError for bytes that are not
// UTF-8, and "preview <path>: network path" for a path of another host,
// which is refused without touching it.
support::Result<TextFilePreview> ReadTextFilePreview(std::string_view path);

// ---- The pane ----

// The local midnights that start a day, yesterday and tomorrow, for time
// labels. Take moves them to the day of `at` only when `at` lies outside the
// day they hold: converting civil time back to an instant re-reads the zone
// (a file status call) each time.
struct LocalDay {
  int64_t Today = 0, Yesterday = 0;
  int64_t Tomorrow = std::numeric_limits<int64_t>::min();
  void Take(int64_t at);
};

struct DetailModel {
  // The entry shown; none shows the empty state. Assigning a copy of the
  // same entry pass after pass reuses the strings' storage.
  std::optional<store::Entry> Selected;

  // Each callback that is absent hides its control.
  std::function<void(const store::Entry&)> Copy;
  std::function<void(const store::Entry&)> TogglePin;
  std::function<void(const store::Entry&)> Delete;
  std::function<void(const store::Entry&)> Open;
  std::function<void(const store::Entry&)> Reveal;
  std::function<void(const store::Entry&, std::string_view note)> SaveNote;
  std::function<void(const store::Entry&, std::span<const std::string> tags)> SetTags;
  // Runs after the pass that reported the click has been painted.
  std::function<void(const store::Entry&)> Sticker;

  std::string NoteDraft;  // bound to the note editor
  std::string TagInput;   // bound to the tag field
  int64_t noteID = 0;     // the entry NoteDraft was taken from

  // The clock of the header's time label, and the reader of file previews;
  // replaceable by tests.
  std::function<int64_t()> now = support::NowMillis;
  std::function<support::Result<TextFilePreview>(std::string_view path)> readPreview =
      ReadTextFilePreview;

  // Declares the pane for one pass (Selected or the empty state).
  void DetailPane(nodra::base::Ctx& ctx);
  // The content view of the entry, by its type.
  void contentPane(nodra::base::Ctx& ctx, const store::Entry& e);
  // The image fallback of a rich-text entry.
  void richImageFallback(nodra::base::Ctx& ctx, const store::Entry& e);
  // Drops what the pane keeps of the entry, so the next pass makes it anew.
  void InvalidateLead(int64_t id);

  // The note editor's keys: Ctrl+Enter saves NoteDraft as Confirm does,
  // Escape brings back the entry's stored note. Called by the editor's key
  // route; also usable by a window's own key handler.
  void saveNote();
  void cancelNote();

 private:
  // What the pane shows of one entry, made once (see the file comment).
  struct shown {
    bool made = false;
    int64_t id = 0;
    std::string type, content;
    std::optional<std::string> html;
    bool previewOK = false;
    TextFilePreview preview;
    std::string truncatedLine;                  // "Showing the first N characters"
    std::optional<nodra::gfx::Bitmap> picture;  // thumbnail or icon
    bool richFallback = false;
  };
  shown shown_;
  LocalDay day_;  // of the header's time label
  std::vector<std::string> tags_;  // scratch of the tag edits

  // A click of this pass, acted on once the pane is declared.
  enum class action {
    kNone,
    kCopy,
    kPin,
    kDelete,
    kSticker,
    kOpen,
    kReveal,
    kDropTag,
    kAddTag,
    kNote
  };
  action pending_ = action::kNone;
  std::string_view pendingTag_;  // the clicked badge's tag, in Selected's tags

  const shown& shownFor(const store::Entry& e);
  void header(nodra::base::Ctx& ctx, const store::Entry& e);
  void tagsRow(nodra::base::Ctx& ctx, const store::Entry& e);
  void noteEditor(nodra::base::Ctx& ctx);
  void act(nodra::base::Ctx& ctx, const store::Entry& e);
};

// The 320-pixel thumbnail of an image entry; none when the content is empty,
// a data address, a path of another host, or no readable image.
std::optional<nodra::gfx::Bitmap> thumbnailFor(const store::Entry& e);

// One tag badge of font size 11; true when it was clicked in this pass.
bool tagChip(nodra::base::Ctx& ctx, std::string_view tag);

}  // namespace kavri::uiapp
