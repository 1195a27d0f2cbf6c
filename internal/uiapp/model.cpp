#include "internal/uiapp/model.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <utility>

#include "internal/i18n/i18n.h"
#include "internal/thumbs/thumbs.h"
#include "nodra/app/files.h"
#include "nodra/base/page.h"
#include "nodra/gfx/canvas.h"
#include "support/unicode/unicode.h"

namespace kavri::uiapp {

namespace {

const support::Error kErrNoStore = support::New("uiapp: no history store");

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Whether a session entry belongs on the first page: its type matches the
// filter (any when empty) and, for a search, its preview or content holds
// the text as it is typed (case-sensitive, unlike the store's match).
bool sessionMatch(const store::Entry& e, std::string_view type, std::string_view query) {
  if (!type.empty() && e.ContentType != type) return false;
  return query.empty() || contains(e.Preview, query) || contains(e.Content, query);
}

// Whether every row that holds `grown` holds `shorter` too under the store's
// match (the text anywhere in a row's content or preview, ASCII letters in
// either case, every other character exactly): `grown` is `shorter` with more
// after it, cut between two characters as SQLite's LIKE reads UTF-8 (a lead
// byte takes every continuation byte after it, so a cut before one would
// change the last character of `shorter`), and holding no NUL (where a LIKE
// pattern ends).
bool narrows(std::string_view shorter, std::string_view grown) {
  if (!grown.starts_with(shorter)) return false;
  if (grown.size() > shorter.size() &&
      (static_cast<unsigned char>(grown[shorter.size()]) & 0xC0) == 0x80) {
    return false;
  }
  return grown.find('\0') == std::string_view::npos;
}

bool hasFiles(std::string_view type) {
  return type == "image" || type == "file" || type == "video";
}

}  // namespace

bool MainModel::loadPage(int64_t offset) {
  if (!Store) return false;
  // A page settled in a replay is shown first: later pages count from it.
  takeSettledPage();
  // The stamp is read before the store is asked: a write after the reading
  // moves it, whether or not the answer saw that write.
  std::optional<int64_t> stamp;
  if (offset == 0) {
    if (auto s = Store->ChangeStamp()) stamp = *s;
  }
  return loadWith(offset, stamp);
}

store::ListQuery MainModel::pageQuery(int64_t offset) const {
  store::ListQuery q;
  q.Query = std::string(support::unicode::TrimSpace(Search));
  q.ContentType = Type;
  q.Offset = offset == 0 ? 0 : std::max<int64_t>(0, offset - sessionKept_);
  q.Limit = kPageSize;
  return q;
}

store::ListQuery MainModel::firstPageQuery() const { return pageQuery(0); }

void MainModel::takeFirstPage(support::Result<store::ListPage> page) {
  applyPage(0, std::nullopt, std::move(page), /*skipped=*/false);
}

MainModel::fetched MainModel::fetch(int64_t offset, std::optional<int64_t> stamp) {
  const bool none =
      stamp && knownNone(support::unicode::TrimSpace(Search)) && none_.stamp == *stamp;
  if (none) return {store::ListPage{}, true};
  return {Store->List(pageQuery(offset)), false};
}

bool MainModel::loadWith(int64_t offset, std::optional<int64_t> stamp) {
  fetched f = fetch(offset, stamp);
  return applyPage(offset, stamp, std::move(f.page), f.none);
}

void MainModel::noteFirstPage(std::optional<int64_t> stamp, const store::ListPage& page,
                              bool none) {
  // A skipped reload keeps the shorter query, which more queries extend.
  if (none) return;
  if (stamp && page.total == 0) {
    none_.store = Store;
    none_.query.assign(support::unicode::TrimSpace(Search));
    none_.type.assign(Type);
    none_.stamp = *stamp;
  } else {
    none_.store.reset();
  }
}

bool MainModel::applyPage(int64_t offset, std::optional<int64_t> stamp,
                          support::Result<store::ListPage> page, bool none) {
  if (!page) return false;  // the list stays as it was; no message
  if (offset != 0) {
    // A range insert grows the storage geometrically: a reserve of the exact
    // size here would copy every loaded row on each further page.
    Entries.insert(Entries.end(), std::make_move_iterator(page->entries.begin()),
                   std::make_move_iterator(page->entries.end()));
    Loaded = static_cast<int64_t>(Entries.size());
    Total = page->total + sessionKept_;
    return true;
  }
  noteFirstPage(stamp, *page, none);
  settledPage_.reset();  // this answer is the newer one
  showFirstPage(firstPageOf(std::move(*page)));
  return true;
}

MainModel::firstPage MainModel::firstPageOf(store::ListPage&& page) const {
  firstPage out;
  if (SessionEntries) {
    const std::string_view query = support::unicode::TrimSpace(Search);
    std::vector<store::Entry> session = SessionEntries();
    for (auto it = session.rbegin(); it != session.rend(); ++it) {
      if (sessionMatch(*it, Type, query)) out.rows.push_back(std::move(*it));
    }
  }
  out.sessionKept = static_cast<int64_t>(out.rows.size());
  out.total = page.total + out.sessionKept;
  if (out.rows.empty()) {
    // The page is the list: its rows are not moved one by one.
    out.rows = std::move(page.entries);
  } else {
    out.rows.reserve(out.rows.size() + page.entries.size());
    for (auto& e : page.entries) out.rows.push_back(std::move(e));
  }
  return out;
}

void MainModel::showFirstPage(firstPage&& page) {
  sessionKept_ = page.sessionKept;
  Entries = std::move(page.rows);
  Loaded = static_cast<int64_t>(Entries.size());
  Total = page.total;
}

void MainModel::takeSettledPage() {
  if (!settledPage_) return;
  firstPage page = std::move(*settledPage_);
  settledPage_.reset();
  showFirstPage(std::move(page));
}

void MainModel::settleInPaint(nodra::base::Page& page, nodra::gfx::Canvas* canvas) {
  // A page settled while a replay stood after all (its retry refused): a
  // new pass shows it.
  if (settledPage_) {
    page.RequestRetry();
    return;
  }
  if (searchChangedAt == 0 || canvas == nullptr) return;
  if (!SearchSettled()) {
    canvas->RequestFrameIn(SearchSettlesIn() * 1'000'000);  // the canvas counts nanoseconds
    return;
  }
  if (!Store) return;
  std::optional<int64_t> stamp;
  if (auto s = Store->ChangeStamp()) stamp = *s;
  fetched f = fetch(0, stamp);
  if (!f.page) return;  // the list stays as it was; no message
  noteFirstPage(stamp, *f.page, f.none);
  firstPage settled = firstPageOf(std::move(*f.page));
  // The frame painted shows the rows and the totals of the pass replayed:
  // it stands when they are these. Otherwise the rows must not change
  // under the painting (its texts are views of them): the next pass takes
  // them.
  if (settled.total == Total && settled.sessionKept == sessionKept_ &&
      Loaded == static_cast<int64_t>(Entries.size()) && settled.rows == Entries) {
    settledPage_.reset();
    return;
  }
  settledPage_ = std::move(settled);
  page.RequestRetry();
  canvas->RequestFrame();  // should the replay stand after all, a pass soon shows the page
}

bool MainModel::knownNone(std::string_view query) const {
  // The same control block, not merely the same address: a store opened
  // where a freed one was is another store.
  if (none_.store.owner_before(Store) || Store.owner_before(none_.store)) return false;
  if (none_.store.expired() || none_.type != Type) return false;
  return narrows(none_.query, query);
}

bool MainModel::ApplyKnownSearch() {
  if (!Store || !knownNone(support::unicode::TrimSpace(Search))) return false;
  auto stamp = Store->ChangeStamp();
  if (!stamp || *stamp != none_.stamp) return false;
  searchChangedAt = 0;
  loadWith(0, *stamp);
  return true;
}

void MainModel::Refresh() { loadPage(0); }

bool MainModel::TakeCaptured(const store::Entry& e, bool created) {
  // A stored, unpinned row on an unfiltered page without session rows: the
  // store lists it first among the unpinned rows (the newest sort time).
  if (!Store || e.ID <= 0 || e.IsPinned || !Search.empty() || !Type.empty() || typeDirty ||
      searchChangedAt != 0 || settledPage_ || sessionKept_ != 0 || Loaded != static_cast<int64_t>(Entries.size())) {
    return false;
  }
  const int64_t total = Total + (created ? 1 : 0);
  // A history over its limit was trimmed after the insert, and which rows
  // went only the store knows.
  if (Settings && Settings->MaxHistory > 0 && total > Settings->MaxHistory) return false;
  // The pinned rows lead. Rows with is_pinned below 0 (other tools' rows)
  // come after the unpinned ones and read as pinned too: the leading pinned
  // rows are the pinned group only where an unpinned row follows them.
  size_t at = 0;
  while (at < Entries.size() && Entries[at].IsPinned) ++at;
  auto merged = Entries.end();
  for (auto it = Entries.begin() + static_cast<std::ptrdiff_t>(at); it != Entries.end(); ++it) {
    if (it->ID == e.ID) {
      merged = it;
      break;
    }
  }
  // The first unpinned row the entry goes above, the merged row aside.
  const auto next = [&]() -> const store::Entry* {
    for (size_t i = at; i < Entries.size(); ++i) {
      if (Entries.begin() + static_cast<std::ptrdiff_t>(i) != merged) return &Entries[i];
    }
    return nullptr;
  }();
  const int64_t kept = static_cast<int64_t>(Entries.size()) - (merged != Entries.end() ? 1 : 0);
  if (next == nullptr) {
    // No unpinned row besides the entry: its place is known only on a page
    // without pinned rows that holds the whole history.
    if (at != 0 || kept != total - 1) return false;
  } else if (next->IsPinned || e.SortAt < next->SortAt ||
             (e.SortAt == next->SortAt && e.ID < next->ID)) {
    return false;
  }
  // The reload's page: kPageSize rows of the total, which the loaded rows and
  // the entry must cover.
  const int64_t rows = std::min(kept + 1, kPageSize);
  if (rows != std::min(total, kPageSize)) return false;

  if (merged != Entries.end()) Entries.erase(merged);
  if (static_cast<int64_t>(Entries.size()) >= kPageSize) {
    Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(kPageSize - 1), Entries.end());
  }
  store::Entry& put = *Entries.insert(Entries.begin() + static_cast<std::ptrdiff_t>(at), e);
  put.ImageHash = 0;  // the store keeps none
  Loaded = static_cast<int64_t>(Entries.size());
  Total = total;
  // A write came: the stamp of a known empty answer has moved on anyway.
  none_.store.reset();
  return true;
}

bool MainModel::RefreshChanged() {
  std::vector<store::Entry> shown = std::move(Entries);
  const int64_t loaded = Loaded, total = Total;
  if (!loadPage(0)) {
    Entries = std::move(shown);
    return false;
  }
  const bool changed = Loaded != loaded || Total != total || Entries != shown;
  // Unchanged, no pass follows: the painted frame's texts are views of the
  // rows it was declared with, so those stay.
  if (!changed) Entries = std::move(shown);
  return changed;
}

void MainModel::LoadMore() {
  if (Loaded < Total) loadPage(Loaded);
}

void MainModel::ApplySearch(std::string_view text) {
  Search = std::string(text);
  searchChangedAt = 0;
  Refresh();
}

void MainModel::TouchSearch() { searchChangedAt = now(); }

bool MainModel::SearchSettled() {
  if (searchChangedAt == 0) return false;
  if (now() - searchChangedAt < kSearchDebounceMillis) return false;
  searchChangedAt = 0;
  return true;
}

int64_t MainModel::SearchSettlesIn() const {
  if (searchChangedAt == 0) return 0;
  return std::max<int64_t>(0, kSearchDebounceMillis - (now() - searchChangedAt));
}

std::optional<store::Entry> MainModel::EntryAt(int64_t row) const {
  if (row < 0 || row >= Loaded || row >= static_cast<int64_t>(Entries.size())) return std::nullopt;
  return Entries[static_cast<size_t>(row)];
}

support::Status MainModel::CopyEntry(const store::Entry& e) {
  if (Paste) {
    if (auto s = Paste(e); !s) return s;
  }
  if (!Store) return support::Err(kErrNoStore);
  return Store->TouchUse(e.ID, now());
}

support::Status MainModel::CopyWithNotice(const store::Entry& e) {
  auto s = CopyEntry(e);
  if (Notify) {
    Notify(i18n::T("app_name"), i18n::T(s ? "copied_to_clipboard" : "copy_failed"));
  }
  return s;
}

void MainModel::activate(int64_t row) {
  const std::optional<store::Entry> e = EntryAt(row);
  if (!e) return;
  if (CopyEntry(*e)) {
    if (Notify) Notify(i18n::T("app_name"), i18n::T("copied_to_clipboard"));
    AfterPaste(*e);
  }
  Refresh();
  if (OnChange) OnChange();
  if (HideAfterCopy) HideAfterCopy();
}

void MainModel::AfterPaste(const store::Entry& e) {
  if (!Settings) return;
  if (Store) {
    // Store failures are ignored: the list reloads with whatever is there.
    if (Settings->MoveToTopAfterPaste) (void)Store->TouchSortAt(e.ID, now());
    if (Settings->DeleteAfterPaste && !e.IsPinned && e.Tags.empty()) (void)Store->Delete(e.ID);
  }
  Refresh();
  if (OnChange) OnChange();
}

void MainModel::TogglePin(const store::Entry& e) {
  if (Store) {
    const bool pin = !e.IsPinned;
    (void)Store->SetPinned(e.ID, pin, pin ? now() : 0);
  }
  Refresh();
}

void MainModel::dropThumbnails(const store::Entry& e) {
  if (!hasFiles(e.ContentType)) return;
  std::string_view rest = e.Content;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = support::unicode::TrimSpace(rest.substr(0, nl));
    if (!line.empty()) thumbs::RemoveCached(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
}

void MainModel::forget(const store::Entry& e) {
  dropThumbnails(e);
  InvalidateLead(e.ID);
  if (Unwatch) Unwatch(e.ID);
}

void MainModel::DeleteEntry(const store::Entry& e) {
  if (Store) (void)Store->Delete(e.ID);
  forget(e);
  Refresh();
}

int64_t MainModel::ClearHistory() {
  if (!Store) return 0;
  store::ListQuery q;
  q.Limit = kClearListLimit;
  auto all = Store->List(q);
  if (!all) return 0;
  int64_t deleted = 0;
  for (const store::Entry& e : all->entries) {
    if (e.IsPinned || !e.Tags.empty()) continue;
    if (!Store->Delete(e.ID)) continue;
    forget(e);
    ++deleted;
  }
  Refresh();
  return deleted;
}

void MainModel::InvalidateLead(int64_t id) {
  leadCache.erase(id);
  Detail.InvalidateLead(id);
}

std::optional<nodra::gfx::Bitmap> MainModel::RowLead(const store::Entry& e) {
  // Asked for every row of every pass: the type as a view, whose compares
  // test the sizes first (most rows are text).
  const std::string_view type = e.ContentType;
  const bool image = type == "image";
  if (!image && type != "file" && type != "video") return std::nullopt;
  if (e.Content.empty()) return std::nullopt;
  if (image && e.Content.starts_with("data:")) return std::nullopt;
  if (auto it = leadCache.find(e.ID); it != leadCache.end()) return it->second;
  support::Result<nodra::gfx::Bitmap> made =
      image ? thumbs::Thumbnail(e.Content, kLeadThumbnailSide)
            : nodra::app::FileIcon(std::string_view(e.Content).substr(0, e.Content.find('\n')),
                                   kLeadFileIconSize);
  if (!made) return std::nullopt;  // nothing cached: the next pass tries again
  leadCache.emplace(e.ID, *made);
  return *std::move(made);
}

namespace {

// Writes v as `digits` decimal digits, zero-padded; v fits them.
char* writeDigits(char* out, int64_t v, int digits) {
  for (int k = digits; k-- > 0;) {
    out[k] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + digits;
}

// Writes the label of an instant at `at` that is not yesterday's: the clock
// time ("09:05:07") after today's midnight, else the date ("2024-03-09").
// Gives its length.
size_t writeStamp(int64_t at, int64_t today, std::array<char, 15>& out) {
  const support::CivilTime t = support::LocalTime(at);
  char* p = out.data();
  if (at > today) {
    p = writeDigits(p, t.hour, 2);
    *p++ = ':';
    p = writeDigits(p, t.minute, 2);
    *p++ = ':';
    p = writeDigits(p, t.second, 2);
    return static_cast<size_t>(p - out.data());
  }
  if (t.year < 0 || t.year > 9999) {
    const int n = std::snprintf(out.data(), out.size(), "%04lld-%02d-%02d",
                                static_cast<long long>(t.year), t.month, t.day);
    return n < 0 ? 0 : std::min(static_cast<size_t>(n), out.size() - 1);
  }
  p = writeDigits(p, t.year, 4);
  *p++ = '-';
  p = writeDigits(p, t.month, 2);
  *p++ = '-';
  p = writeDigits(p, t.day, 2);
  return static_cast<size_t>(p - out.data());
}

}  // namespace

void LocalDay::Take(int64_t at) {
  if (at >= Today && at < Tomorrow) return;
  Today = support::StartOfLocalDay(at);
  Yesterday = support::StartOfLocalDay(Today - 1);
  // A local day lasts 23 to 25 hours: 26 hours on is always tomorrow.
  constexpr int64_t kPastTomorrowsStart = 26 * 3'600'000;
  Tomorrow = support::StartOfLocalDay(Today + kPastTomorrowsStart);
}

std::string MainModel::TimeLabel(const store::Entry& e) const { return TimeLabelAt(e, now()); }

std::string MainModel::TimeLabelAt(const store::Entry& e, int64_t now) {
  LocalDay day;
  day.Today = support::StartOfLocalDay(now);
  day.Yesterday = support::StartOfLocalDay(day.Today - 1);
  return TimeLabelOn(e, day);
}

std::string MainModel::TimeLabelOn(const store::Entry& e, const LocalDay& day) {
  if (e.SortAt <= day.Today && e.SortAt > day.Yesterday) {
    return std::string(i18n::T("ft_yesterday"));
  }
  std::array<char, 15> text;
  return std::string(text.data(), writeStamp(e.SortAt, day.Today, text));
}

std::string_view MainModel::rowTime(const store::Entry& e) {
  if (e.SortAt <= passDay_.Today && e.SortAt > passDay_.Yesterday) return texts_.yesterday;
  constexpr size_t kSlots = std::tuple_size_v<decltype(timeSlots_)>;
  static_assert((kSlots & (kSlots - 1)) == 0, "the slot count is a power of two");
  const auto hash = static_cast<uint64_t>(e.ID) * 0x9E3779B97F4A7C15ull;
  timeSlot& slot = timeSlots_[static_cast<size_t>(hash >> 32) & (kSlots - 1)];
  if (slot.id != e.ID || slot.at != e.SortAt || slot.today != passDay_.Today) {
    slot.size = static_cast<uint8_t>(writeStamp(e.SortAt, passDay_.Today, slot.text));
    slot.id = e.ID;
    slot.at = e.SortAt;
    slot.today = passDay_.Today;
  }
  return {slot.text.data(), slot.size};
}

std::string_view MainModel::TypeLabel(std::string_view type) {
  struct Row {
    std::string_view type, key;
  };
  static constexpr Row kRows[] = {
      {"", "all_types"},     {"text", "type_text"},           {"code", "type_code"},
      {"url", "type_url"},   {"rich_text", "type_rich_text"}, {"image", "type_image"},
      {"file", "type_file"}, {"video", "type_video"},
  };
  for (const Row& r : kRows) {
    if (r.type == type) return i18n::T(r.key);
  }
  return type;
}

const std::vector<std::string>& MainModel::TypeChoices() {
  static const std::vector<std::string> kChoices = {"",          "text",  "code", "url",
                                                    "rich_text", "image", "file", "video"};
  return kChoices;
}

void MainModel::takeTexts() {
  const i18n::Locale locale = i18n::Current();
  if (locale == texts_.locale) return;
  texts_ = {.locale = locale,
            .unknown = i18n::T("source_unknown"),
            .copy = i18n::T("copy"),
            .pin = i18n::T("pin"),
            .unpin = i18n::T("unpin"),
            .remove = i18n::T("delete"),
            .editNote = i18n::T("edit_note"),
            .yesterday = i18n::T("ft_yesterday"),
            .placeholder = i18n::T("search_placeholder"),
            .clearSearch = i18n::T("clear_search"),
            .settings = i18n::T("settings"),
            .search = i18n::T("search"),
            .noItems = i18n::T("no_items"),
            .detailPane = i18n::T("detail_pane"),
            .loadMore = i18n::T("load_more"),
            .types = {}};
  const std::vector<std::string>& choices = TypeChoices();
  static_assert(std::tuple_size_v<decltype(texts_.types)> == 8);
  for (size_t i = 0; i < choices.size() && i < texts_.types.size(); ++i) {
    texts_.types[i] = TypeLabel(choices[i]);
  }
}

std::string_view MainModel::typeLabel(std::string_view type) const {
  const std::vector<std::string>& choices = TypeChoices();
  for (size_t i = 0; i < choices.size() && i < texts_.types.size(); ++i) {
    if (std::string_view(choices[i]) == type) return texts_.types[i];
  }
  return TypeLabel(type);
}

}  // namespace kavri::uiapp
