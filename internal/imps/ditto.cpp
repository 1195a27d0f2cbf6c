#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include "internal/clipops/classify.h"
#include "internal/imps/imps.h"
#include "internal/store/bulk.h"
#include "internal/store/db.h"
#include "support/clock.h"
#include "support/format.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::imps {
namespace {

namespace fs = std::filesystem;
using support::Err;
using support::PathFromUtf8;
using support::PathToUtf8;
using support::Result;
using support::Status;

// Ditto may be writing its database while we read it.
constexpr int kBusyTimeoutMs = 5000;

// The file's modification time in Unix milliseconds.
std::optional<int64_t> ModifiedMillis(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  const auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

// A read-only connection to the database file. The path is handed to SQLite
// as a plain file name, never as a "file:" address, so "#", "?" or "%" in it
// are just characters of the name; it is made absolute first so that not even
// a relative name starting with "file:" can be read as an address.
Result<std::unique_ptr<store::DB>> OpenReadOnly(std::string_view path) {
  std::error_code ec;
  fs::path abs = fs::absolute(PathFromUtf8(path), ec);
  if (ec) return Err(support::Errorf("abs {}: {}", path, ec.message()));
  store::DBConfig config;
  config.source = PathToUtf8(abs);
  config.uri = false;
  config.read_only = true;
  config.trusted_schema = false;  // somebody else's file
  config.max_open = 1;
  config.max_idle = 1;
  config.busy_timeout_ms = kBusyTimeoutMs;
  ASSIGN_OR_RETURN(auto db, store::DB::Open(std::move(config)));
  if (Status s = db->Ping(); !s) {
    (void)db->Close();
    return Err(s.error());
  }
  return db;
}

// Closes the handle on every way out.
struct Closer {
  store::DB* db;
  ~Closer() {
    if (db) (void)db->Close();
  }
};

bool HasTable(store::DB& db, std::string_view table) {
  auto v = db.QueryInt(
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE)",
      {table});
  return v && *v == 1;
}

// The lower-case column names of the table, or nullopt when they cannot be
// read.
std::optional<std::set<std::string>> ColumnNames(store::DB& db, std::string_view table) {
  auto rows = db.Query(
      "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", {table});
  if (!rows) return std::nullopt;
  std::set<std::string> names;
  for (;;) {
    auto more = rows->Next();
    if (!more) return std::nullopt;
    if (!*more) break;
    if (rows->ColumnCount() < 6) return std::nullopt;
    names.insert(support::unicode::ToLower(rows->TextView(1)));
  }
  return names;
}

bool HasColumns(store::DB& db, std::string_view table,
                std::initializer_list<std::string_view> want) {
  auto names = ColumnNames(db, table);
  if (!names) return false;
  return std::all_of(want.begin(), want.end(), [&](std::string_view c) {
    return names->contains(support::unicode::ToLower(c));
  });
}

bool CanImportDB(store::DB& db) {
  return HasTable(db, "Main") && HasColumns(db, "Main", {"lID", "mText"});
}

// Windows-1252 for the bytes 0x80 to 0x9F; the others are Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// "CF_UNICODETEXT" data: UTF-16LE up to its terminating NUL.
std::string FromUnicodeText(std::string_view blob) {
  std::u16string units;
  units.reserve(blob.size() / 2);
  for (size_t i = 0; i + 1 < blob.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(static_cast<uint8_t>(blob[i]) |
                                             static_cast<uint8_t>(blob[i + 1]) << 8);
    if (u == 0) break;
    units.push_back(u);
  }
  return support::Utf16ToUtf8(units);
}

// "CF_TEXT" data: bytes of the system's ANSI code page up to the NUL. The
// code page of the machine that wrote them is not recorded; UTF-8 is kept as
// it is and anything else is read as Windows-1252, the Western default.
std::string FromAnsiText(std::string_view blob) {
  blob = blob.substr(0, blob.find('\0'));
  if (support::ValidUTF8(blob)) return std::string(blob);
  std::string out;
  out.reserve(blob.size() + blob.size() / 2);
  for (char c : blob) {
    const uint8_t b = static_cast<uint8_t>(c);
    char32_t r = b;
    if (b >= 0x80 && b < 0xA0) r = kCp1252High[b - 0x80];
    support::AppendRune(out, r);
  }
  return out;
}

struct DittoRow {
  int64_t id = 0;
  int64_t timestamp = 0;
  std::string text;
  bool pinned = false;
  bool has_text = true;  // false: the clip has no text format
};

// Ditto's lDate is Unix seconds.
int64_t SecondsToMillis(int64_t s) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1000;
  return s > kMax ? std::numeric_limits<int64_t>::max() : s * 1000;
}

constexpr std::string_view kMainPageSQL =
    "SELECT lID, COALESCE(lDate,0), COALESCE(mText,''), COALESCE(lDontAutoDelete,0) "
    "FROM Main WHERE lID > ? ORDER BY lID LIMIT 250";

// With the Data table: the text formats of each clip, and no group rows.
constexpr std::string_view kDataPageSQL =
    "SELECT m.lID, COALESCE(m.lDate,0), COALESCE(m.lDontAutoDelete,0), "
    "(SELECT d.ooData FROM Data d WHERE d.lParentID = m.lID "
    "AND d.strClipBoardFormat = 'CF_UNICODETEXT' ORDER BY d.lID LIMIT 1), "
    "(SELECT d.ooData FROM Data d WHERE d.lParentID = m.lID "
    "AND d.strClipBoardFormat = 'CF_TEXT' ORDER BY d.lID LIMIT 1) "
    "FROM Main m WHERE m.lID > ?{} ORDER BY m.lID LIMIT 250";

// CR LF becomes LF; a lone CR stays.
std::string JoinCrLf(std::string text) {
  if (text.find('\r') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// A row of the source with the entry it becomes (RowEntry), made before its
// transaction begins.
struct PreparedRow {
  int64_t id = 0;
  std::optional<store::Entry> entry;
  bool preview_left = false;  // entry's Preview not made yet (see RowEntry)
};

// The entry a row becomes: none when it has no text or only white space.
// The preview, which costs more than the rest, is left to WithPreview when
// `known` (the import's texts) may hold the text already: in a re-import
// nearly every row is such a duplicate, whose preview is never needed.
PreparedRow RowEntry(const DittoRow& row, const store::TextImport* known) {
  PreparedRow out{.id = row.id};
  if (!row.has_text) return out;
  std::string text = JoinCrLf(row.text);
  if (support::unicode::IsBlank(text)) return out;
  store::Entry& e = out.entry.emplace();
  e.ContentType = clipops::DetectContentType(text);
  e.Content = std::move(text);
  // The text hash, as capture stores it: a later import of the same file
  // finds the row through the hash index, and its deletion leaves a
  // tombstone.
  e.ContentHash = store::CalcTextHash(e.Content);
  out.preview_left = known != nullptr && known->MayHold(e.ContentType, e.ContentHash);
  if (!out.preview_left) {
    e.Preview = clipops::BuildEntryPreview(e.ContentType, e.Content, std::nullopt);
  }
  e.Timestamp = row.timestamp;
  e.CreatedAt = row.timestamp;
  e.SortAt = row.timestamp;
  e.IsPinned = row.pinned;
  return out;
}

// The row's entry with its preview made, for its insert.
const store::Entry& WithPreview(PreparedRow& row) {
  store::Entry& e = *row.entry;
  if (std::exchange(row.preview_left, false)) {
    e.Preview = clipops::BuildEntryPreview(e.ContentType, e.Content, std::nullopt);
  }
  return e;
}

// One row through the store's own lookup and insert. A row it inserts is
// entered in `bulk` (when there is one), so later pages still find its text.
void ImportOne(store::Store& history, PreparedRow& row, store::TextImport* bulk,
               Report& report) {
  if (!row.entry) {
    ++report.Unsupported;
    return;
  }
  auto found = history.FindByContent(row.entry->Content, row.entry->ContentType);
  if (found && *found != 0) {
    ++report.Duplicates;
    return;
  }
  const store::Entry& e = WithPreview(row);
  if (auto inserted = history.Insert(e); inserted) {
    ++report.Imported;
    if (bulk) bulk->Inserted(e);
  } else {
    ++report.Failed;
    report.Warnings.push_back(fmt::format("lID {}: {}", row.id, inserted.error()));
  }
}

// Imports the rows inside the bulk transaction `tx` (BulkTx::serial `serial`), through the store's
// bulk lookup and insert (FindByContent's answer and Insert's writes; a
// commit for many pages instead of one per row, which would bound the import
// to the disk's flush rate), adding what it came to to `counts`. Gives false,
// with `counts` unchanged, when any statement fails: the caller then rolls
// the transaction back and takes its rows one by one, which counts and lists
// each failure as it happens.
bool ImportPageInto(store::Tx& tx, uint64_t serial, std::span<PreparedRow> rows,
                    store::TextImport& bulk, Report& counts) {
  Report counted;
  for (PreparedRow& row : rows) {
    if (!row.entry) {
      ++counted.Unsupported;
      continue;
    }
    auto found = bulk.Find(tx, row.entry->Content, row.entry->ContentType);
    if (!found) return false;
    if (*found != 0) {
      ++counted.Duplicates;
      continue;
    }
    if (!bulk.Insert(tx, WithPreview(row), serial)) return false;
    ++counted.Imported;
  }
  counts.Imported += counted.Imported;
  counts.Duplicates += counted.Duplicates;
  counts.Unsupported += counted.Unsupported;
  return true;
}

// The pages of one import, their entries made outside any transaction and
// queued until store::kBulkCommitRows of them are, then written in bulk
// transactions (store::BulkTx) and committed. So the history's write turn is
// held only while rows are written: the search index's build, started at
// each commit (TextImport::Committed; on more than one processor), takes the
// committed rows while the next pages are read and prepared. A transaction
// that fails (a statement or its commit) leaves nothing, and its rows are
// then taken one by one.
class PageWriter {
 public:
  PageWriter(store::Store& history, store::TextImport* bulk, Report& report)
      : history_(history), bulk_(bulk), tx_(history.db()), report_(report) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;
  ~PageWriter() { Finish(); }

  void Add(std::span<const DittoRow> page) {
    if (bulk_ == nullptr) {
      for (const DittoRow& row : page) {
        PreparedRow prepared = RowEntry(row, nullptr);
        ImportOne(history_, prepared, bulk_, report_);
      }
      return;
    }
    if (queued_.empty()) queued_.reserve(static_cast<size_t>(store::kBulkCommitRows) + kPageSize);
    for (const DittoRow& row : page) queued_.push_back(RowEntry(row, bulk_));
    if (queued_.size() >= static_cast<size_t>(store::kBulkCommitRows)) Finish();
  }

  // Writes the queued rows and commits them.
  void Finish() {
    size_t at = 0;
    while (at < queued_.size()) {
      const size_t n = std::min(static_cast<size_t>(kPageSize), queued_.size() - at);
      auto tx = tx_.Get();
      const bool written =
          tx && ImportPageInto(**tx, tx_.serial(), std::span(queued_).subspan(at, n), *bulk_,
                               pending_);
      at += n;
      if (!written) {
        tx_.Rollback();
        Redo(at);
      } else if (tx_.Wrote(static_cast<int64_t>(n))) {
        Commit(at);
      }
    }
    Commit(at);
    queued_.clear();
    held_ = 0;
  }

  // The report with the rows of the open transaction.
  Report Progress() const {
    Report r = report_;
    r.Imported += pending_.Imported;
    r.Duplicates += pending_.Duplicates;
    r.Unsupported += pending_.Unsupported;
    return r;
  }

 private:
  // Commits the open transaction, which holds the queued rows from held_ up
  // to `upto`.
  void Commit(size_t upto) {
    if (!tx_.open()) return;
    if (!tx_.Commit()) return Redo(upto);
    report_.Imported += pending_.Imported;
    report_.Duplicates += pending_.Duplicates;
    report_.Unsupported += pending_.Unsupported;
    pending_ = Report{};
    held_ = upto;
    bulk_->Committed();
  }

  // The rows of a transaction that was rolled back (from held_ up to
  // `upto`), one by one.
  void Redo(size_t upto) {
    pending_ = Report{};
    for (size_t i = held_; i < upto; ++i) {
      ImportOne(history_, queued_[i], bulk_, report_);
    }
    held_ = upto;
  }

  store::Store& history_;
  store::TextImport* bulk_;
  store::BulkTx tx_;
  Report& report_;
  Report pending_;                  // what the rows of the open transaction came to
  std::vector<PreparedRow> queued_;  // rows not yet committed
  size_t held_ = 0;                 // queued_ before it is committed or redone
};

}  // namespace

bool CanImport(std::string_view path) {
  auto db = OpenReadOnly(path);
  if (!db) return false;
  Closer closer{db->get()};
  return CanImportDB(**db);
}

std::vector<Source> DiscoverSources(std::span<const std::string> folders) {
  std::vector<fs::path> candidates;
  if (!folders.empty()) {
    for (const std::string& f : folders)
      candidates.push_back(PathFromUtf8(f) / "Ditto" / "Ditto.db");
  } else {
    struct Known {
      const char* var;
      std::initializer_list<const char*> parts;
    };
    const Known known[] = {
        {"APPDATA", {"Ditto", "Ditto.db"}},
        {"LOCALAPPDATA", {"Ditto_WindowsApp", "Ditto.db"}},
        {"LOCALAPPDATA", {"Ditto_ChocolateyApp", "Ditto.db"}},
        {"ProgramFiles", {"Ditto", "Ditto.db"}},
        {"ProgramFiles(x86)", {"Ditto", "Ditto.db"}},
        {"ChocolateyInstall", {"lib", "ditto", "tools", "Ditto.db"}},
    };
    for (const Known& k : known) {
      const char* v = std::getenv(k.var);
      if (v == nullptr || *v == '\0') continue;
      fs::path p = PathFromUtf8(v);
      for (const char* part : k.parts) p /= part;
      candidates.push_back(std::move(p));
    }
  }

  std::vector<Source> out;
  std::set<std::string> seen;
  for (const fs::path& p : candidates) {
    const std::string utf8 = PathToUtf8(p);
    if (!seen.insert(support::unicode::ToLower(utf8)).second) continue;
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) continue;
    if (!CanImport(utf8)) continue;
    out.push_back(Source{"Ditto", utf8, ModifiedMillis(p).value_or(0)});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Source& a, const Source& b) { return a.ModifiedAt > b.ModifiedAt; });
  return out;
}

ImportResult Import(store::Store& history, std::string_view /*data_dir*/, std::string_view path,
                    const Progress& progress) {
  ImportResult result;
  Report& report = result.Report;
  auto fail = [&](support::Error e) {
    result.Error = std::move(e);
    return result;
  };

  auto opened = OpenReadOnly(path);
  if (!opened) return fail(support::Wrap(opened.error(), fmt::format("imps: open {}", path)));
  store::DB& db = **opened;
  Closer closer{&db};
  if (!HasTable(db, "Main")) return fail(support::Errorf("imps: {} has no Main table", path));

  // Where Ditto keeps each clip's formats, the text comes from them.
  const bool with_data =
      HasTable(db, "Data") && HasColumns(db, "Data", {"lParentID", "strClipBoardFormat", "ooData"});
  std::string page_sql(kMainPageSQL);
  if (with_data) {
    const bool has_group_flag = HasColumns(db, "Main", {"bIsGroup"});
    page_sql = fmt::format(kDataPageSQL,
                           has_group_flag ? " AND COALESCE(m.bIsGroup,0) = 0" : std::string());
  }

  const int64_t file_time = ModifiedMillis(PathFromUtf8(path)).value_or(support::NowMillis());
  const int64_t max_id = db.QueryInt("SELECT COALESCE(MAX(lID),0) FROM Main").value_or(0);

  // Without the texts of the history, every row goes through the store.
  auto started = store::TextImport::Start(history);
  store::TextImport* bulk = started ? &*started : nullptr;

  int64_t last_id = 0;
  // Before `result` is given back, the queued rows are written and committed
  // (and counted): on every return, also that of a failed read.
  PageWriter writer(history, bulk, report);
  auto fail_read = [&](support::Error e) {
    writer.Finish();
    return fail(std::move(e));
  };
  // The next page is read before a page is written, so that the last page is
  // known as such (and committed before its progress report) also when the
  // source's rows fill their pages exactly.
  auto read_page = [&](std::vector<DittoRow>& page) -> std::optional<support::Error> {
    page.clear();
    page.reserve(kPageSize);
    auto rows = db.Query(page_sql, {last_id});
    if (!rows) return support::Wrap(rows.error(), "imps: read Main");
    for (;;) {
      auto more = rows->Next();
      if (!more) {
        rows->Close();
        return support::Wrap(more.error(), "imps: scan row");
      }
      if (!*more) break;
      DittoRow row;
      row.id = rows->Int64(0);
      const int64_t date = rows->Int64(1);
      if (with_data) {
        row.pinned = rows->Int64(2) != 0;
        if (!rows->IsNull(3)) {
          row.text = FromUnicodeText(rows->TextView(3));
        } else if (!rows->IsNull(4)) {
          row.text = FromAnsiText(rows->TextView(4));
        } else {
          row.has_text = false;
        }
      } else {
        row.text = rows->Text(2);
        row.pinned = rows->Int64(3) != 0;
      }
      if (date >= 1) {
        row.timestamp = SecondsToMillis(date);
      } else if (file_time > 0) {
        row.timestamp = file_time - std::max<int64_t>(0, max_id - row.id);
      } else {
        row.timestamp = date;
      }
      page.push_back(std::move(row));
    }
    rows->Close();
    if (!page.empty()) last_id = page.back().id;
    return std::nullopt;
  };
  std::vector<DittoRow> page;
  std::vector<DittoRow> next;
  if (auto e = read_page(page)) return fail_read(std::move(*e));
  for (;;) {
    if (page.empty()) {
      writer.Finish();
      return result;
    }
    bool last = page.size() < static_cast<size_t>(kPageSize);
    if (!last) {
      if (auto e = read_page(next)) {
        // The page read before the failure is still brought in.
        report.Scanned += static_cast<int>(page.size());
        writer.Add(page);
        return fail_read(std::move(*e));
      }
      last = next.empty();
    }
    report.Scanned += static_cast<int>(page.size());
    writer.Add(page);
    if (last) writer.Finish();
    if (progress) progress(writer.Progress());
    if (last) return result;
    std::swap(page, next);
  }
}

}  // namespace kavri::imps
