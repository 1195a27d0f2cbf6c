// The history window's model: the page of entries shown, the search text and
// type filter, the paging counters, the row thumbnails, the split view, and
// the actions on one entry (copy or paste, pin, delete, clear).
//
// It reaches the database only through its Store and never writes the
// clipboard itself: copying and pasting go through the Paste callback the
// application object installs. Every callback may be left empty; an empty
// callback is skipped.
//
// Threading: one model per process, read and written only on the
// user-interface thread. Work of other threads reaches it through functions
// posted to that thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/store/store.h"
#include "internal/uiapp/detail.h"
#include "internal/uiapp/settings.h"
#include "nodra/base/frame.h"
#include "nodra/base/list.h"
#include "nodra/gfx/bitmap.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/icon.h"
#include "support/clock.h"
#include "support/errors.h"

namespace nodra::base {
class Ctx;
class Page;
struct MenuItems;
}  // namespace nodra::base
namespace nodra::gfx {
class Canvas;
}  // namespace nodra::gfx

namespace kavri::uiapp {

// Rows a page asks the store for.
inline constexpr int64_t kPageSize = 100;
// The quiet time after the last search edit before the list reloads.
inline constexpr int64_t kSearchDebounceMillis = 60;
// The longer side of a row's image thumbnail, and a file row's icon size.
inline constexpr int kLeadThumbnailSide = 320;
inline constexpr int kLeadFileIconSize = 32;
// The one query of ClearHistory lists at most this many rows.
inline constexpr int64_t kClearListLimit = 1048576;

class MainModel {
 public:
  std::shared_ptr<store::Store> Store;  // may be null: every store step then fails quietly
  nodra::base::ListState List;
  std::string Search;
  std::string Type;  // "" for all, else a value of TypeChoices
  std::vector<store::Entry> Entries;
  int64_t Total = 0;
  int64_t Loaded = 0;
  bool searchFocused = false;
  bool typeDirty = false;
  bool WindowWide = false;

  std::function<void(std::string_view title, std::string_view body)> Notify;
  std::function<void()> OnChange;
  std::function<support::Status(const store::Entry&)> Paste;
  std::function<void()> OpenSettings;
  std::function<void(const store::Entry&)> OpenNote;
  std::function<void(nodra::base::MenuItems&, const store::Entry&)> TagMenu;
  std::function<void()> HideAfterCopy;
  std::function<void(const store::Entry&)> OnSelectionChanged;
  std::function<void(int64_t id)> Unwatch;
  std::function<std::vector<store::Entry>()> SessionEntries;

  std::unordered_map<int64_t, nodra::gfx::Bitmap> leadCache;
  std::shared_ptr<uiapp::Settings> Settings;  // may be null
  bool SplitView = false;
  nodra::base::SplitterState Split;
  DetailModel Detail;
  int64_t searchChangedAt = 0;  // Unix ms of a pending search edit; 0 none

  // The clock of the debounce, pins and uses; replaceable by tests.
  std::function<int64_t()> now = support::NowMillis;

  // Loads one page of kPageSize rows at `offset`: offset 0 replaces Entries
  // (merging the matching session entries in front), a further offset
  // appends. A failing store changes nothing (false).
  bool loadPage(int64_t offset);
  // The first page in two steps, for a start that asks the store beside other
  // work: firstPageQuery is the query of loadPage(0) (read it on the model's
  // thread; the store's List of it may run on any thread and touches nothing
  // of the model), takeFirstPage applies the store's answer on the model's
  // thread as loadPage(0) does. The store's change stamp is not read: a
  // first page so loaded records no search skip (ApplyKnownSearch), and the
  // store opens no connection for the stamp until a later reload reads it.
  store::ListQuery firstPageQuery() const;
  void takeFirstPage(support::Result<store::ListPage> page);
  void Refresh();
  // A capture's stored entry (`created`: a new row, not one merged into an
  // existing row) put on the first page where the store's reload would put
  // it, without asking the store: at the head of the unpinned rows, the
  // merged row taken out, the page cut to kPageSize and Total counted on.
  // Only where that place and count are certain: the page unfiltered (no
  // search, no type, no pending edit), no session entries on it, the entry
  // unpinned and newer than the page's first unpinned row, the history under
  // its limit; false otherwise, with nothing changed (Refresh then).
  // RefreshChanged confirms it against the store.
  bool TakeCaptured(const store::Entry& e, bool created);
  // Refresh, and whether it changed the rows or the counts (false when the
  // store failed and the list stayed).
  bool RefreshChanged();
  // The next page, while Loaded is below Total.
  void LoadMore();
  void ApplySearch(std::string_view text);
  // Reloads the first page at once, clearing a pending search edit, when
  // the store's answer to Search is known without asking it: Search only
  // grew at its end from a search the store answered with no row (same
  // type), and nothing was written since. Whether it did; otherwise nothing
  // changes. An edit the page can settle so needs no debounce.
  bool ApplyKnownSearch();
  void TouchSearch();
  // Whether a pending search edit is at least kSearchDebounceMillis old; when
  // it is, the pending mark is cleared.
  bool SearchSettled();
  // Milliseconds until a pending search edit settles (0 when it has or none
  // is pending): the page asks its canvas for a frame after that.
  int64_t SearchSettlesIn() const;

  // The entry at `row` of Entries; none outside 0 .. Loaded - 1.
  std::optional<store::Entry> EntryAt(int64_t row) const;
  // Paste, then one recorded use; Paste's error stops it before the use.
  support::Status CopyEntry(const store::Entry& e);
  // CopyEntry with its notice: "Copied" only when the copy worked, the
  // failure notice otherwise. The row's copy action and the detail pane's
  // Copy both come here.
  support::Status CopyWithNotice(const store::Entry& e);
  // Copies or pastes the entry of `row`, then reloads and hides the window
  // (whether or not the copy worked); a row outside the list does nothing.
  void activate(int64_t row);
  // The after-paste policy of the settings (move to top, delete), then
  // Refresh and OnChange; nothing at all without settings. Call it only after
  // a successful paste.
  void AfterPaste(const store::Entry& e);
  void TogglePin(const store::Entry& e);
  void DeleteEntry(const store::Entry& e);
  // Deletes every entry neither pinned nor tagged; gives how many went.
  int64_t ClearHistory();
  // Drops the row picture of the entry and what the detail pane keeps of it.
  void InvalidateLead(int64_t id);
  // The thumbnail or file icon at the head of a row; none when it cannot be
  // made (tried again on the next call: only successes are cached).
  std::optional<nodra::gfx::Bitmap> RowLead(const store::Entry& e);

  // The time column: "09:05:07" today, "Yesterday" since yesterday's local
  // midnight, else "2024-03-09" (the comparisons with midnight are strict).
  std::string TimeLabel(const store::Entry& e) const;
  // The same at the time `now` (Unix ms); the detail pane's header uses it.
  static std::string TimeLabelAt(const store::Entry& e, int64_t now);
  // The same on the day `day` holds (its midnights taken by the caller).
  static std::string TimeLabelOn(const store::Entry& e, const LocalDay& day);
  static std::string_view TypeLabel(std::string_view type);
  static const std::vector<std::string>& TypeChoices();

  // ---- The history window's page (page.cpp) ----

  // Declares the whole window for one pass: the pending reloads, the top bar
  // with the search field, the type chips, the list (with the detail pane
  // beside it in split view) and "Load More".
  void Page(nodra::base::Ctx& ctx);
  // Declares the list's row r: the meta and preview lines, the lead
  // thumbnail, the three actions, the divider and the context menu.
  void row(const nodra::base::ListRow& r);
  // Activates the row the list reported submitted (a double click or the
  // list's submit key) since the last pass.
  void handleSubmitted();
  // Points the detail pane at the list's selected row (split view with
  // arrow-key selection on only), telling OnSelectionChanged when that row's
  // entry is another one than the pane showed (or came back with other
  // content).
  void syncSelection();

 private:
  // Session entries kept on the first page, for the offsets of later pages.
  int64_t sessionKept_ = 0;
  // A first page the store answered with no row, and the store's change
  // stamp read before it was asked: while the stamp stays, a query that only
  // grew at its end from that one (same type) matches no stored row either,
  // and its reload skips the store (a search typed on past its last match).
  struct storeNone {
    std::weak_ptr<store::Store> store;  // expired or another store: none known
    std::string query, type;
    int64_t stamp = 0;
  };
  storeNone none_;
  // Whether the store's answer to the first page of `query` (trimmed, with
  // Type) is known to be empty while its stamp stays none_.stamp.
  bool knownNone(std::string_view query) const;
  // loadPage with the store's change stamp read before (offset 0 only;
  // none when it could not be read).
  bool loadWith(int64_t offset, std::optional<int64_t> stamp);
  // The store's query of the page at `offset`.
  store::ListQuery pageQuery(int64_t offset) const;
  // The store's answer to the page at `offset` (the known empty one, without
  // asking the store, when `none`), with the change stamp read before.
  struct fetched {
    support::Result<store::ListPage> page;
    bool none = false;
  };
  fetched fetch(int64_t offset, std::optional<int64_t> stamp);
  // The rest of loadWith once the store answered (`none`: the answer is
  // the known empty one, the store was not asked).
  // Whether the page was applied (false: the store failed, nothing changed).
  bool applyPage(int64_t offset, std::optional<int64_t> stamp,
                 support::Result<store::ListPage> page, bool none);
  // Records what the store's answer to the first page tells of later
  // searches (none_).
  void noteFirstPage(std::optional<int64_t> stamp, const store::ListPage& page, bool none);
  // A first page as the list shows it: the matching session entries, then
  // the store's rows; Total counts both.
  struct firstPage {
    std::vector<store::Entry> rows;
    int64_t total = 0, sessionKept = 0;
  };
  firstPage firstPageOf(store::ListPage&& page) const;
  void showFirstPage(firstPage&& page);
  // The paint-time half of the search debounce, run by every paint of the
  // list, a replay of the last pass's paint too: while an edit is pending
  // it asks the canvas for the frame that settles it (asked while painting,
  // the request leaves the pass fit for a replay: the typed pass is replayed
  // at that frame when nothing else changed). An edit settled in a replay
  // reloads there; when the store's first page is what the list shows, the
  // replayed frame stands, else the page is kept in settledPage_ and a new
  // pass is asked for, which shows it.
  void settleInPaint(nodra::base::Page& page, nodra::gfx::Canvas* canvas);
  std::optional<firstPage> settledPage_;
  // Shows settledPage_, when one waits.
  void takeSettledPage();
  // The day of the pass's rows' time column.
  LocalDay passDay_;
  // The page's texts from the localisation tables (views of them), looked up
  // again only when the locale changes: a pass of the page would otherwise
  // look up some twenty texts, and a row its type's label.
  struct pageTexts {
    std::string_view locale;  // the locale they are of; empty before the first pass
    std::string_view unknown, copy, pin, unpin, remove, editNote, yesterday;
    std::string_view placeholder, clearSearch, settings, search, noItems, detailPane, loadMore;
    std::array<std::string_view, 8> types;  // TypeLabel of each of TypeChoices, in its order
  };
  pageTexts texts_;
  // Brings texts_ to the current locale.
  void takeTexts();
  // TypeLabel(type) from texts_.
  std::string_view typeLabel(std::string_view type) const;
  // The rows' clock times and dates as last written, by entry (its ID's hash
  // picks the slot): a row keeps its label while its entry's time and the
  // day stay, wherever the entry moved in the list (a copy moves every row
  // down by one), sparing the pass a local-time conversion and a formatting
  // per row. Entries that share a slot write it in turn.
  struct timeSlot {
    int64_t id = 0;
    int64_t at = std::numeric_limits<int64_t>::min(), today = 0;
    uint8_t size = 0;
    std::array<char, 15> text{};
  };
  std::array<timeSlot, 64> timeSlots_{};
  // The time label of the row showing e, valid until that slot is written
  // again (the row's text takes a copy at once).
  std::string_view rowTime(const store::Entry& e);
  void dropThumbnails(const store::Entry& e);
  void forget(const store::Entry& e);
};

// One square icon button of the history page, 26 x 26 with its icon at
// 18 x 18 in `normal`, in `hover` while the pointer is over it and in the
// pass it is clicked; the label names it and is its tooltip. Whether it was
// clicked in this pass.
bool iconAction(nodra::base::Ctx& ctx, const nodra::gfx::Icon& icon, nodra::gfx::Color normal,
                nodra::gfx::Color hover, std::string_view label);
// The file-name preview of an image entry: the text after the content's
// last slash or backslash, or "Image" when that is empty. A view of e's
// content or of the localisation tables.
std::string_view imageLabel(const store::Entry& e);

}  // namespace kavri::uiapp
