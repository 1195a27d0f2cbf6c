// The numbered schema steps and the runner that applies the missing ones.
//
// Steps are never wrapped in a transaction: every statement tolerates running
// again (IF NOT EXISTS, INSERT OR IGNORE, the add-column guard, the WHERE of
// step 14), so a step whose number was not recorded simply runs again at the
// next open. The schema only grows; never drop or rename anything here.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace kavri::store {

using support::Err;
using support::Result;
using support::Status;

namespace detail {
namespace {

using Step = std::span<const std::string_view>;

constexpr std::string_view kStep1[] = {
    "CREATE TABLE IF NOT EXISTS clipboard_history ("
    "id INTEGER PRIMARY KEY, "
    "content_type TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "source_app TEXT NOT NULL, "
    "timestamp INTEGER NOT NULL, "
    "preview TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
};
// SQLite adds a NOT NULL column only with a non-null default, so each such column here has one.
// Rows that already exist get content_hash 0, a value the duplicate lookup therefore has to probe
// as well. html_content has no default and stays NULL for them.
constexpr std::string_view kStep2[] = {
    "ALTER TABLE clipboard_history ADD COLUMN is_pinned INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE clipboard_history ADD COLUMN tags TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE clipboard_history ADD COLUMN use_count INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE clipboard_history ADD COLUMN pinned_order INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE clipboard_history ADD COLUMN content_hash INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE clipboard_history ADD COLUMN html_content TEXT",
};
constexpr std::string_view kStep3[] = {
    "ALTER TABLE clipboard_history ADD COLUMN is_external INTEGER NOT NULL DEFAULT 0",
};
// OR IGNORE leaves a tag that is already saved untouched, its color included, when the step runs
// again.
constexpr std::string_view kStep4[] = {
    "CREATE TABLE IF NOT EXISTS saved_tags (name TEXT PRIMARY KEY, color TEXT)",
    "INSERT OR IGNORE INTO saved_tags (name) VALUES ('sensitive')",
    "INSERT OR IGNORE INTO saved_tags (name) VALUES ('\u5bc6\u7801')",
};
constexpr std::string_view kStep5[] = {
    "CREATE INDEX IF NOT EXISTS idx_clipboard_history_pinned_order_time "
    "ON clipboard_history (is_pinned, pinned_order, timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_clipboard_history_type_hash "
    "ON clipboard_history (content_type, content_hash)",
    "CREATE INDEX IF NOT EXISTS idx_clipboard_history_timestamp ON clipboard_history (timestamp)",
};
// The primary key allows a tag once per entry and starts with entry_id, so finding entries by tag
// needs the separate index on tag. No foreign key ties the rows to clipboard_history: code that
// deletes an entry has to deal with its tag rows itself.
constexpr std::string_view kStep6[] = {
    "CREATE TABLE IF NOT EXISTS entry_tags ("
    "entry_id INTEGER NOT NULL, "
    "tag TEXT NOT NULL, "
    "PRIMARY KEY (entry_id, tag))",
    "CREATE INDEX IF NOT EXISTS idx_entry_tags_tag ON entry_tags (tag)",
    "CREATE INDEX IF NOT EXISTS idx_entry_tags_entry ON entry_tags (entry_id)",
};
constexpr std::string_view kStep7[] = {
    "CREATE TABLE IF NOT EXISTS cloud_sync_tombstones ("
    "content_type TEXT NOT NULL, "
    "content_hash INTEGER NOT NULL, "
    "deleted_at INTEGER NOT NULL, "
    "PRIMARY KEY (content_type, content_hash))",
    "CREATE INDEX IF NOT EXISTS idx_cloud_sync_tombstones_deleted_at "
    "ON cloud_sync_tombstones (deleted_at)",
};
constexpr std::string_view kStep8[] = {
    "CREATE TABLE IF NOT EXISTS cloud_sync_local_index ("
    "sync_key TEXT PRIMARY KEY, "
    "digest TEXT NOT NULL)",
};
constexpr std::string_view kStep9[] = {
    "ALTER TABLE clipboard_history ADD COLUMN source_app_path TEXT",
};
// A value already stored under this key wins over the default written here.
constexpr std::string_view kStep10[] = {
    "INSERT OR IGNORE INTO settings (key, value) VALUES ('cloud_sync_content_prefs', "
    "'{\"text\":true,\"image\":true,\"file_path\":true,\"emoji\":true}')",
};
constexpr std::string_view kStep11[] = {
    "ALTER TABLE clipboard_history ADD COLUMN note TEXT NOT NULL DEFAULT ''",
};
constexpr std::string_view kStep12[] = {
    "CREATE INDEX IF NOT EXISTS idx_clipboard_history_list_order "
    "ON clipboard_history (is_pinned DESC, pinned_order DESC, timestamp DESC, id DESC)",
    "CREATE INDEX IF NOT EXISTS idx_clipboard_history_type_list_order "
    "ON clipboard_history (content_type, is_pinned DESC, pinned_order DESC, timestamp DESC, "
    "id DESC)",
};
// The item_hotkey index is partial: rows with the default '' take no space in it, and SQLite uses
// it only for queries whose condition implies a non-empty hotkey.
constexpr std::string_view kStep13[] = {
    "ALTER TABLE clipboard_history ADD COLUMN item_hotkey TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE clipboard_history ADD COLUMN item_hotkey_global INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE clipboard_history ADD COLUMN last_used_at INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE clipboard_history ADD COLUMN move_to_group_hotkey TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE clipboard_history ADD COLUMN move_to_group_hotkey_global INTEGER NOT NULL "
    "DEFAULT 0",
    "CREATE INDEX IF NOT EXISTS idx_clipboard_history_last_used_at "
    "ON clipboard_history (last_used_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_clipboard_history_item_hotkey "
    "ON clipboard_history (item_hotkey) WHERE item_hotkey <> ''",
};
// The order matters: the indexes and the UPDATE name columns that the first two statements add.
// The UPDATE sets both columns when either is 0, so a row with timestamp 300, created_at 0 and
// sort_at 500 ends with 300 in both. Rows with both set are left alone, which makes a second run
// harmless.
constexpr std::string_view kStep14[] = {
    "ALTER TABLE clipboard_history ADD COLUMN created_at INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE clipboard_history ADD COLUMN sort_at INTEGER NOT NULL DEFAULT 0",
    "CREATE INDEX IF NOT EXISTS idx_clipboard_history_sort_order "
    "ON clipboard_history (is_pinned DESC, sort_at DESC, id DESC)",
    "CREATE INDEX IF NOT EXISTS idx_clipboard_history_type_sort_order "
    "ON clipboard_history (content_type, is_pinned DESC, sort_at DESC, id DESC)",
    "UPDATE clipboard_history SET created_at = timestamp, sort_at = timestamp "
    "WHERE created_at = 0 OR sort_at = 0",
};
constexpr std::string_view kStep15[] = {
    "ALTER TABLE clipboard_history ADD COLUMN tags_updated_at INTEGER NOT NULL DEFAULT 0",
};
// Unlike the step 14 indexes this one does not lead with is_pinned, so a newest-first read across
// pinned and unpinned rows can follow it without sorting.
constexpr std::string_view kStep20[] = {
    "CREATE INDEX IF NOT EXISTS idx_clipboard_history_recent "
    "ON clipboard_history (sort_at DESC, id DESC)",
};

// Decodes the one UTF-8 character at byte i and sets len to its size in bytes. An invalid byte
// decodes as kRuneError with size 1 and counts as part of a word; the size test keeps it apart
// from a real U+FFFD, which takes three bytes.
bool IsSpaceAt(std::string_view s, size_t i, size_t& len) {
  const support::DecodedRune r = support::DecodeRune(s.substr(i));
  len = r.size;
  return r.size > 0 && !(r.rune == support::kRuneError && r.size == 1) &&
         support::unicode::IsWhiteSpace(r.rune);
}

// Words of s separated by runs of white space.
std::vector<std::string_view> Fields(std::string_view s) {
  // The views point into s, so they are valid only while its characters are.
  std::vector<std::string_view> out;
  size_t i = 0;
  // start is the byte offset of the word being read, or npos between words. For "a  b" it is 0,
  // then npos from the first space on, then 3.
  size_t start = std::string_view::npos;
  while (i < s.size()) {
    size_t len = 1;
    if (IsSpaceAt(s, i, len)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    // IsSpaceAt has replaced len, so a multi-byte character is stepped over whole.
    i += len;
  }
  // A word that runs to the end of s has no space after it to close it in the loop.
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

// Folds only a to z; any other byte, including those of multi-byte characters, must match exactly.
bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// A step's position is its version number, so the empty entries 16 to 19 are what keeps kStep20 at
// version 20. New steps go at the end, with the array size raised to match; inserting or removing
// one would renumber steps that databases have already recorded. The array is static, so the
// returned span stays valid.
std::span<const std::span<const std::string_view>> migrations() {
  // Steps 21 and 22 once added the search index and the word index. They
  // are recorded only: the indexes are set up by Open whenever they are
  // missing or damaged, whatever this list holds (EnsureSearchIndex), since
  // a database whose list another build or a restore wrote may say 21 and
  // 22 without them.
  static const std::array<Step, 22> kMigrations = {
      Step(kStep1),  Step(kStep2),  Step(kStep3),  Step(kStep4),  Step(kStep5),  Step(kStep6),
      Step(kStep7),  Step(kStep8),  Step(kStep9),  Step(kStep10), Step(kStep11), Step(kStep12),
      Step(kStep13), Step(kStep14), Step(kStep15), Step(),        Step(),        Step(),
      Step(),        Step(kStep20), Step(),        Step(),
  };
  return kMigrations;
}

// Recognises an add-column statement by its words alone, without parsing the SQL; anything else
// comes back with ok false. Column names in the steps need to be unquoted, since quotes would stay
// in the result and match no column.
AddedColumn addedColumn(std::string_view stmt) {
  constexpr std::string_view kPrefix = "ALTER TABLE ";
  const std::string_view trimmed = support::unicode::TrimSpace(stmt);
  if (trimmed.size() < kPrefix.size() ||
      !EqualFoldASCII(trimmed.substr(0, kPrefix.size()), kPrefix)) {
    return {};
  }
  // With the prefix gone, "clipboard_history ADD COLUMN note TEXT" splits into table, ADD, COLUMN,
  // name and type. SQLite also accepts ADD without COLUMN, but that form is not recognised here
  // and would run unguarded, so steps must spell the word out.
  const std::vector<std::string_view> words = Fields(trimmed.substr(kPrefix.size()));
  if (words.size() < 4 || !support::unicode::EqualFold(words[1], "ADD") ||
      !support::unicode::EqualFold(words[2], "COLUMN")) {
    return {};
  }
  std::string_view column = words[3];
  while (!column.empty() && column.front() == '(') column.remove_prefix(1);
  while (!column.empty() && column.back() == '(') column.remove_suffix(1);
  // The names are copied because the words are only views into stmt.
  return AddedColumn{std::string(words[0]), std::string(column), true};
}

}  // namespace detail

// The comparison is exact, case included, so a step must spell a column the same way wherever it
// names it. An unknown table gives no rows and so false, which leaves the ALTER TABLE itself to
// report the error.
Result<bool> Store::hasColumn(std::string_view table, std::string_view column) {
  // The table-valued form of PRAGMA table_info takes the table name as a bound
  // parameter; its rows are (cid, name, type, notnull, dflt_value, pk).
  auto rows = db_->Query("SELECT name FROM pragma_table_info(?)", {table});
  if (!rows) return Err(rows.error());
  for (;;) {
    auto more = rows->Next();
    if (!more) return Err(more.error());
    if (!*more) return false;
    if (rows->TextView(0) == column) return true;
  }
}

// SQLite has no IF NOT EXISTS for ADD COLUMN and fails on a duplicate, so this check is what lets
// a half-finished step run again. Statements other than add-column go straight to Exec and must
// tolerate repetition themselves.
Status Store::execIfNewColumn(std::string_view stmt) {
  const detail::AddedColumn added = detail::addedColumn(stmt);
  if (added.ok) {
    auto exists = hasColumn(added.table, added.column);
    if (!exists) return Err(exists.error());
    // A column that exists counts as success, so the rest of the step still runs.
    if (*exists) return support::Ok();
  }
  auto r = db_->Exec(stmt);
  if (!r) return Err(r.error());
  return support::Ok();
}

// Brings the schema up to the last step, running the missing ones in ascending order and stopping
// at the first failure. Statements that ran before the failure keep their effect.
Status Store::migrate() {
  if (auto r = db_->Exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
                         "version INTEGER PRIMARY KEY, "
                         "applied_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
      !r) {
    return Err(support::Wrap(r.error(), "store: schema_migrations"));
  }
  // MAX over an empty table is NULL, turned into 0 so that a new database runs every step. Only
  // the highest number counts: a gap below it is never filled in.
  auto current = db_->QueryInt("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!current) return Err(support::Wrap(current.error(), "store: migration version"));

  const auto steps = detail::migrations();
  for (size_t i = 0; i < steps.size(); ++i) {
    const int64_t version = static_cast<int64_t>(i) + 1;
    // With 20 recorded, steps 1 to 20 are skipped and 21 and 22 follow. A database with a higher
    // number than this list holds passes through unchanged.
    if (version <= *current) continue;
    // An empty step has no statements and goes straight to being recorded.
    for (std::string_view stmt : steps[i]) {
      if (auto s = execIfNewColumn(stmt); !s) {
        return Err(support::Wrap(s.error(), fmt::format("store: migration {}", version)));
      }
    }
    // Recorded only after all its statements succeeded; written earlier, a step that then failed
    // would be skipped at the next open and its columns or indexes would stay missing.
    if (auto r = db_->Exec("INSERT INTO schema_migrations (version) VALUES (?)", {version}); !r) {
      return Err(support::Wrap(r.error(), fmt::format("store: record migration {}", version)));
    }
  }
  return support::Ok();
}

}  // namespace kavri::store
