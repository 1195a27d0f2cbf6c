// The history's search index: its schema step, the planning of a search over
// it and the background build for a history that existed before it.
#include "internal/store/searchindex.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "support/format.h"
#include "support/log.h"

namespace kavri::store {

using support::Err;
using support::Result;

namespace detail {
namespace {

// The text the index holds for a column value: what LIKE sees of it, with
// ASCII letters lowered as lower() does (without ICU, lower() changes only
// A-Z). LIKE matches no blob (SQLITE_LIKE_DOESNT_MATCH_BLOBS, as Debian and our
// Windows build compile SQLite), so a blob is indexed as nothing. The
// tokenizer stops at the first NUL, as LIKE does. A row is removed from the
// index with the same values it was added with, so this must stay a pure
// function of the stored value.
std::string Indexed(std::string_view column) {
  return fmt::format("CASE WHEN typeof({0}) = 'blob' THEN NULL ELSE lower({0}) END", column);
}

// The text the word index holds for a column value: as Indexed gives it, cut
// at the first NUL. The word tokenizer reads on past a NUL, where LIKE and
// the trigram tokenizer stop, so the cut keeps the words LIKE cannot see out.
std::string IndexedWords(std::string_view column) {
  const std::string v = fmt::format("lower({})", column);
  return fmt::format(
      "CASE WHEN typeof({0}) = 'blob' THEN NULL WHEN instr({1}, char(0)) > 0 "
      "THEN substr({1}, 1, instr({1}, char(0)) - 1) ELSE {1} END",
      column, v);
}

// One of the two indexes: its table, its state table and what it holds of a
// column.
struct IndexTables {
  std::string_view table;
  std::string_view state;
  std::string (*indexed)(std::string_view column);
};
const IndexTables kTrigrams{"clipboard_search", "clipboard_search_state", Indexed};
const IndexTables kWords{"clipboard_words", "clipboard_words_state", IndexedWords};

// The covering condition, over the state row, for the id expression.
std::string Covered(std::string_view id) { return fmt::format("{0} <= built OR {0} > bound", id); }

// The trigger statement that adds the row ("new" or "old") to the index, or
// with `remove` takes it out (FTS5's delete command, given the values the row
// was added with), when the row is covered.
std::string IndexRow(const IndexTables& ix, std::string_view row, bool remove) {
  return fmt::format(
      "INSERT INTO {6} ({0}rowid, preview, content) "
      "SELECT {1}{2}.id, {3}, {4} FROM {7} WHERE {5};",
      remove ? fmt::format("{}, ", ix.table) : "", remove ? "'delete', " : "", row,
      ix.indexed(fmt::format("{}.preview", row)), ix.indexed(fmt::format("{}.content", row)),
      Covered(fmt::format("{}.id", row)), ix.table, ix.state);
}

// The statements that set up an index: its state, then its triggers (named
// after `trigger`), then the state row. `create` makes the FTS5 table.
std::vector<std::string> IndexStep(const IndexTables& ix, std::string_view trigger,
                                   std::string create) {
  std::vector<std::string> t;
  t.emplace_back(
      fmt::format("CREATE TABLE IF NOT EXISTS {} ("
                  "id INTEGER PRIMARY KEY CHECK (id = 1), "
                  "bound INTEGER NOT NULL, "
                  "built INTEGER NOT NULL)",
                  ix.state));
  t.push_back(std::move(create));
  t.emplace_back(fmt::format(
      "CREATE TRIGGER IF NOT EXISTS {}_insert AFTER INSERT ON clipboard_history BEGIN {} END",
      trigger, IndexRow(ix, "new", false)));
  t.emplace_back(fmt::format(
      "CREATE TRIGGER IF NOT EXISTS {}_delete AFTER DELETE ON clipboard_history BEGIN {} END",
      trigger, IndexRow(ix, "old", true)));
  // Only a change of the searched texts (or of the id) touches the index:
  // use counts, pins and sort times do not.
  t.emplace_back(
      fmt::format("CREATE TRIGGER IF NOT EXISTS {}_update "
                  "AFTER UPDATE OF id, preview, content ON clipboard_history "
                  "WHEN old.id IS NOT new.id OR old.preview IS NOT new.preview "
                  "OR old.content IS NOT new.content BEGIN {} {} END",
                  trigger, IndexRow(ix, "old", true), IndexRow(ix, "new", false)));
  // Last, so that every row before it is left to the build: a row written
  // between the triggers and this finds no state row, and the triggers
  // leave it alone. A new history is complete at once.
  t.emplace_back(
      fmt::format("INSERT OR IGNORE INTO {} (id, bound, built) "
                  "SELECT 1, COALESCE(MAX(id), 0), 0 FROM clipboard_history",
                  ix.state));
  return t;
}

// Whether the byte is part of a word for the word index's tokenizer: ASCII
// letters and digits, and every byte from 0x80 up.
bool IsWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The index cuts words to this many bytes, so a text this long or longer is
// never looked up as a word.
constexpr size_t kMaxWordBytes = 32768;

// Decodes one character as SQLite does (its LIKE and the FTS5 tokenizers read
// alike): a byte from 0xC0 up takes every continuation byte after it; any
// other byte stands alone. Gives the character's value and moves `i` past it.
uint32_t ReadChar(std::string_view s, size_t& i) {
  static constexpr std::array<uint8_t, 64> kTrans1 = {
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c,
      0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
      0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
      0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x00, 0x01, 0x02, 0x03,
      0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
  };
  uint32_t c = static_cast<uint8_t>(s[i++]);
  if (c >= 0xc0) {
    c = kTrans1[c - 0xc0];
    while (i < s.size() && (static_cast<uint8_t>(s[i]) & 0xc0) == 0x80) {
      c = (c << 6) + (0x3f & static_cast<uint8_t>(s[i++]));
    }
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
  }
  return c;
}

}  // namespace

std::span<const std::string_view> SearchIndexStep() {
  // detail=none keeps only which rows hold a trigram, no positions: on
  // 100,000 rows of prose and code about a quarter of the database's size,
  // where positions took twice its size. So a text of more than three
  // characters is narrowed to the rows holding all its trigrams and
  // checked with LIKE. columnsize=0: nothing is ranked, so no sizes.
  static const std::vector<std::string> texts =
      IndexStep(kTrigrams, "clipboard_search",
                "CREATE VIRTUAL TABLE IF NOT EXISTS clipboard_search USING fts5("
                "preview, content, content='', columnsize=0, detail=none, "
                "tokenize='trigram case_sensitive 1')");
  static const std::vector<std::string_view> views(texts.begin(), texts.end());
  return views;
}

std::span<const std::string_view> SearchWordsStep() {
  // Words: the longest runs of ASCII letters, digits and bytes from 0x80 up,
  // ASCII letters lowered. Without positions (detail=none) it is a list of
  // rows for each distinct word, a few percent of the database.
  static const std::vector<std::string> texts =
      IndexStep(kWords, "clipboard_words",
                "CREATE VIRTUAL TABLE IF NOT EXISTS clipboard_words USING fts5("
                "preview, content, content='', columnsize=0, detail=none, tokenize='ascii')");
  static const std::vector<std::string_view> views(texts.begin(), texts.end());
  return views;
}

IndexedSearch PlanIndexedSearch(std::string_view text) {
  IndexedSearch plan;
  if (text.find('\0') != std::string_view::npos) return plan;
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Character starts, as SQLite reads them, and whether every character has
  // a value below U+10000. The tokenizer writes values from 2^21 up (only
  // invalid UTF-8 decodes to them) cut to 21 bits, so they can share the
  // bytes of a four-byte character: below U+10000 every value has bytes of
  // its own.
  std::vector<size_t> starts;
  bool below_10000 = true;
  for (size_t i = 0; i < lowered.size();) {
    starts.push_back(i);
    if (ReadChar(lowered, i) >= 0x10000) below_10000 = false;
  }
  if (starts.size() < 3) return plan;
  starts.push_back(lowered.size());
  const size_t count = starts.size() - 3;  // trigrams
  // Trigrams that together cover every character: one every three
  // characters and the last. Each common trigram a query names costs about
  // as much as the rest of the search, and the ones in between add little:
  // a row holding these and not the rest is rare, and LIKE decides anyway.
  std::vector<size_t> picked;
  if (count <= 3 * (kMaxTrigrams - 1)) {
    for (size_t k = 0; k < count; k += 3) picked.push_back(k);
    if (picked.back() != count - 1) picked.push_back(count - 1);
  } else {
    for (size_t k = 0; k < kMaxTrigrams; ++k)
      picked.push_back(k * (count - 1) / (kMaxTrigrams - 1));
  }
  std::vector<std::string_view> grams;
  for (size_t k : picked) {
    grams.push_back(std::string_view(lowered).substr(starts[k], starts[k + 3] - starts[k]));
  }
  std::sort(grams.begin(), grams.end());
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  for (std::string_view g : grams) {
    if (!plan.match.empty()) plan.match += " AND ";
    plan.match.push_back('"');
    for (char c : g) {
      if (c == '"') plan.match.push_back('"');
      plan.match.push_back(c);
    }
    plan.match.push_back('"');
  }
  plan.usable = true;
  plan.exact = count == 1 && below_10000;
  // A text that is one word: a row holding it as a whole word matches. The
  // word ends at a byte that is no word byte (ASCII) or at the end, so its
  // characters are read alike in the text and in the row.
  if (!plan.exact && lowered.size() < kMaxWordBytes &&
      std::all_of(lowered.begin(), lowered.end(), IsWordByte)) {
    plan.word = '"' + lowered + '"';
  }
  return plan;
}

Result<bool> SearchIndexComplete(Querier& q) {
  auto rows = q.QueryRow(
      "SELECT (SELECT built >= bound FROM clipboard_search_state) AND "
      "(SELECT built >= bound FROM clipboard_words_state)");
  if (!rows) return Err(support::Wrap(rows.error(), "store: search index state"));
  return !rows->IsNull(0) && rows->Int64(0) != 0;  // NULL: a state row not set up yet
}

namespace {

// One step of the build of one index, inside `tx`. Gives true when that
// index is complete afterwards.
Result<bool> BuildStep(Tx& tx, const IndexTables& ix, int64_t max_rows) {
  int64_t built = 0;
  int64_t bound = 0;
  {
    auto state = tx.QueryRow(fmt::format("SELECT built, bound FROM {}", ix.state));
    if (!state) return Err(state.error());
    built = state->Int64(0);
    bound = state->Int64(1);
  }
  if (built >= bound) return true;
  int64_t upto = bound;
  {
    // The id of the last row of this step; none past it means the rest.
    auto last = tx.QueryRow(
        "SELECT id FROM clipboard_history WHERE id > ? AND id <= ? ORDER BY id LIMIT 1 OFFSET ?",
        {built, bound, std::max<int64_t>(max_rows, 1) - 1});
    if (last) {
      upto = last->Int64(0);
    } else if (!support::Is(last.error(), kErrNoRows)) {
      return Err(last.error());
    }
  }
  if (auto r = tx.Exec(fmt::format("INSERT INTO {} (rowid, preview, content) "
                                   "SELECT id, {}, {} FROM clipboard_history "
                                   "WHERE id > ? AND id <= ?",
                                   ix.table, ix.indexed("preview"), ix.indexed("content")),
                       {built, upto});
      !r) {
    return Err(r.error());
  }
  if (auto r = tx.Exec(fmt::format("UPDATE {} SET built = ?", ix.state), {upto}); !r) {
    return Err(r.error());
  }
  return upto >= bound;
}

}  // namespace

Result<bool> BuildSearchIndexStep(DB& db, int64_t max_rows) {
  auto tx = db.Begin();
  if (!tx) return Err(support::Wrap(tx.error(), "store: build search index"));
  // The trigram index first, then the words: each step works on one of them.
  auto trigrams = BuildStep(*tx, kTrigrams, max_rows);
  if (!trigrams) return Err(support::Wrap(trigrams.error(), "store: build search index"));
  Result<bool> words = false;
  if (*trigrams) {
    words = BuildStep(*tx, kWords, max_rows);
    if (!words) return Err(support::Wrap(words.error(), "store: build search index"));
  }
  if (auto s = tx->Commit(); !s) return Err(support::Wrap(s.error(), "store: build search index"));
  return *trigrams && *words;
}

}  // namespace detail

Result<bool> Store::SearchIndexComplete() { return detail::SearchIndexComplete(*db_); }

void Store::startSearchIndexBuild() {
  search_build_ = std::jthread([db = db_.get()](std::stop_token stop) {
    // A pause between steps lets the capture pipeline's writes in: a writer
    // waiting for the lock retries only every few milliseconds.
    constexpr auto kPause = std::chrono::milliseconds(2);
    constexpr auto kRetry = std::chrono::seconds(2);
    std::mutex mu;
    std::condition_variable_any cv;
    bool logged = false;
    while (!stop.stop_requested()) {
      auto done = detail::BuildSearchIndexStep(*db, detail::kSearchBuildBatch);
      if (done && *done) return;
      if (!done) {
        if (support::Is(done.error(), kErrDatabaseClosed)) return;
        if (!logged) support::Logf("{} (retrying)", done.error().Message());
        logged = true;
      }
      std::unique_lock lock(mu);
      const std::chrono::milliseconds wait = done ? kPause : kRetry;
      cv.wait_for(lock, stop, wait, [] { return false; });
    }
  });
}

void Store::stopSearchIndexBuild() {
  if (search_build_.joinable()) {
    search_build_.request_stop();
    search_build_.join();
  }
}

}  // namespace kavri::store
