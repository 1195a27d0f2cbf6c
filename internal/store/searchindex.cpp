// The history's search index: its schema step, the planning of a search over
// it and the background build for a history that existed before it.
#include "internal/store/searchindex.h"

#include <sqlite3.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KAVRI_FIND_AVX2 1  // the AVX2 and AVX-512 searches, chosen at run time
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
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
// function of the stored values.
std::string Indexed(std::string_view column) {
  return fmt::format("CASE WHEN typeof({0}) = 'blob' THEN NULL ELSE lower({0}) END", column);
}

// The text the word index holds for a column value: as Indexed gives it, cut
// at the first NUL. The word tokenizer reads on past a NUL, where LIKE and
// the trigram tokenizer stop, so the cut keeps the words LIKE cannot see out.
// lower() keeps every character where it is, so the cut may be taken of the
// stored value.
std::string IndexedWords(std::string_view column) {
  return fmt::format(
      "CASE WHEN typeof({0}) = 'blob' THEN NULL WHEN instr({0}, char(0)) > 0 "
      "THEN lower(substr({0}, 1, instr({0}, char(0)) - 1)) ELSE lower({0}) END",
      column);
}

// What an index holds of the preview of the row `row` ("new", "old" or a
// table's name), given what it holds of a column and, for `tail`, of a
// shortened preview. Two forms of preview add little or nothing to what the
// content gives, and the build then tokenizes a third less or more:
//   - a preview that is the start of the content (mostly: the preview of a
//     text without line breaks, and the whole of a short one), ending where
//     a character of the content ends, is indexed as nothing: LIKE, the
//     tokenizers and the cut at a NUL read it as they read the content's
//     start, so each of its trigrams and words is the content's as well and
//     a search finds the row through the content;
//   - a preview that is such a start followed by "..." (a long text cut for
//     the list), holding no NUL, is indexed as `tail`: the trigram index
//     takes its last five characters (the only trigrams the content may
//     lack are the three that reach into the dots), the word index nothing
//     (its words are the content's but for the last, cut short, and the word
//     index may miss a word of a row: it counts rows that match for sure).
std::string IndexedPreview(std::string_view row, std::string (*indexed)(std::string_view),
                           std::string_view tail) {
  return fmt::format(
      "CASE WHEN typeof({0}.content) = 'text' AND typeof({0}.preview) = 'text' AND "
      "substr(CAST({0}.content AS BLOB), 1, length(CAST({0}.preview AS BLOB))) = "
      "CAST({0}.preview AS BLOB) AND "
      "substr(CAST({0}.content AS BLOB), length(CAST({0}.preview AS BLOB)) + 1, 1) "
      "NOT BETWEEN x'80' AND x'bf' THEN NULL "
      "WHEN typeof({0}.content) = 'text' AND typeof({0}.preview) = 'text' AND "
      "substr(CAST({0}.preview AS BLOB), -3) = x'2e2e2e' AND instr({0}.preview, char(0)) = 0 AND "
      "substr(CAST({0}.content AS BLOB), 1, length(CAST({0}.preview AS BLOB)) - 3) = "
      "substr(CAST({0}.preview AS BLOB), 1, length(CAST({0}.preview AS BLOB)) - 3) AND "
      "substr(CAST({0}.content AS BLOB), length(CAST({0}.preview AS BLOB)) - 2, 1) "
      "NOT BETWEEN x'80' AND x'bf' THEN {2} ELSE {1} END",
      row, indexed(fmt::format("{}.preview", row)), fmt::format(fmt::runtime(tail), row));
}

// The tails of a preview cut with "..." (IndexedPreview), {0} the row.
constexpr std::string_view kTrigramTail =
    "lower(substr({0}.preview, max(length({0}.preview) - 4, 1)))";
constexpr std::string_view kWordsTail = "NULL";

// One of the two indexes: its table, its state table and what it holds of a
// column.
struct IndexTables {
  std::string_view table;
  std::string_view state;
  std::string (*indexed)(std::string_view column);
  std::string_view tail;  // of a preview cut with "...", for IndexedPreview
  int words;              // the `words` argument of kavri_index_value for this index
};
const IndexTables kTrigrams{"clipboard_search", "clipboard_search_state", Indexed,
                            kTrigramTail, 0};
const IndexTables kWords{"clipboard_words", "clipboard_words_state", IndexedWords, kWordsTail, 1};

// The bound of a gap open upwards: every row to come is left to the build.
// While an index's gap is open so, its insert trigger has nothing to do and
// stands dropped (DeferIndexing drops it, the build step that closes the gap
// makes it again, each in the transaction that changes the state).
constexpr int64_t kOpenBound = INT64_MAX;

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
      IndexedPreview(row, ix.indexed, ix.tail), ix.indexed(fmt::format("{}.content", row)),
      Covered(fmt::format("{}.id", row)), ix.table, ix.state);
}

// The objects of one index as this build makes them: the statements that
// create its state table, its FTS5 table and its three triggers, in that
// order, and the one that seeds its state row. Every statement tolerates
// running again.
struct IndexObjects {
  std::string state;
  std::string table;
  std::array<std::string, 3> triggers;  // insert, delete, update
  std::string seed;
};

IndexObjects MakeIndexObjects(const IndexTables& ix, std::string create) {
  IndexObjects o;
  o.state = fmt::format(
      "CREATE TABLE IF NOT EXISTS {} ("
      "id INTEGER PRIMARY KEY CHECK (id = 1), "
      "bound INTEGER NOT NULL, "
      "built INTEGER NOT NULL)",
      ix.state);
  o.table = std::move(create);
  o.triggers[0] = fmt::format(
      "CREATE TRIGGER IF NOT EXISTS {}_insert AFTER INSERT ON clipboard_history BEGIN {} END",
      ix.table, IndexRow(ix, "new", false));
  o.triggers[1] = fmt::format(
      "CREATE TRIGGER IF NOT EXISTS {}_delete AFTER DELETE ON clipboard_history BEGIN {} END",
      ix.table, IndexRow(ix, "old", true));
  // Only a change of the searched texts (or of the id) touches the index:
  // use counts, pins and sort times do not.
  o.triggers[2] = fmt::format(
      "CREATE TRIGGER IF NOT EXISTS {}_update "
      "AFTER UPDATE OF id, preview, content ON clipboard_history "
      "WHEN old.id IS NOT new.id OR old.preview IS NOT new.preview "
      "OR old.content IS NOT new.content BEGIN {} {} END",
      ix.table, IndexRow(ix, "old", true), IndexRow(ix, "new", false));
  // Last, so that every row before it is left to the build. A new history
  // is complete at once.
  o.seed = fmt::format(
      "INSERT OR IGNORE INTO {} (id, bound, built) "
      "SELECT 1, COALESCE(MAX(id), 0), 0 FROM clipboard_history",
      ix.state);
  return o;
}

const IndexObjects& TrigramObjects() {
  // detail=none keeps only which rows hold a trigram, no positions: on
  // 100,000 rows of prose and code about a quarter of the database's size,
  // where positions took twice its size. So a text of more than three
  // characters is narrowed to the rows holding all its trigrams and
  // checked with LIKE. columnsize=0: nothing is ranked, so no sizes.
  static const IndexObjects o =
      MakeIndexObjects(kTrigrams,
                       "CREATE VIRTUAL TABLE IF NOT EXISTS clipboard_search USING fts5("
                       "preview, content, content='', columnsize=0, detail=none, "
                       "tokenize='trigram case_sensitive 1')");
  return o;
}

const IndexObjects& WordObjects() {
  // Words: the longest runs of ASCII letters, digits and bytes from 0x80 up,
  // ASCII letters lowered. Without positions (detail=none) it is a list of
  // rows for each distinct word, a few percent of the database.
  static const IndexObjects o = MakeIndexObjects(
      kWords,
      "CREATE VIRTUAL TABLE IF NOT EXISTS clipboard_words USING fts5("
      "preview, content, content='', columnsize=0, detail=none, tokenize='ascii')");
  return o;
}

// The text SQLite keeps in sqlite_master for a CREATE statement of ours: the
// statement without its "IF NOT EXISTS".
std::string StoredSql(std::string_view create) {
  constexpr std::string_view kIfNotExists = "IF NOT EXISTS ";
  std::string s(create);
  if (const size_t at = s.find(kIfNotExists); at != std::string::npos) {
    s.erase(at, kIfNotExists.size());
  }
  return s;
}

// The tables FTS5 keeps beside a contentless table without sizes.
constexpr std::array<std::string_view, 3> kShadowSuffixes = {"_data", "_idx", "_config"};

// Whether an index stands as this build makes it (or nothing of it stands,
// as in a new history or one from before it): its state table, FTS5
// table (with its shadow tables) and triggers exist with our definitions, its
// state row holds two integers, and the FTS5 table answers a query and takes
// a row. Only failures to read the schema or to take the probe back are
// errors. Runs inside the caller's write transaction.
enum class IndexShape { kIntact, kAbsent, kDamaged };

Result<IndexShape> LookAtIndex(Tx& q, const IndexTables& ix, const IndexObjects& o) {
  std::unordered_map<std::string, std::string> stored;  // name -> sql
  {
    // The state table, the FTS5 table, its shadow tables and the triggers all
    // begin with the FTS5 table's name.
    auto rows = q.Query(
        "SELECT name, COALESCE(sql, '') FROM sqlite_master "
        "WHERE name = ?1 OR substr(name, 1, length(?2)) = ?2",
        {ix.state, ix.table});
    if (!rows) return Err(rows.error());
    for (;;) {
      auto more = rows->Next();
      if (!more) return Err(more.error());
      if (!*more) break;
      stored.emplace(rows->Text(0), rows->Text(1));
    }
  }
  auto has = [&](std::string_view name, std::string_view create) {
    auto it = stored.find(std::string(name));
    return it != stored.end() && it->second == StoredSql(create);
  };
  if (stored.empty()) return IndexShape::kAbsent;
  if (!has(ix.state, o.state) || !has(ix.table, o.table)) return IndexShape::kDamaged;
  for (std::string_view suffix : kShadowSuffixes) {
    if (!stored.contains(fmt::format("{}{}", ix.table, suffix))) return IndexShape::kDamaged;
  }
  // The state row: absent, or anything but two integers, and what the index
  // holds cannot be told apart from what it lacks.
  bool open_gap = false;
  {
    auto state = q.QueryRow(fmt::format(
        "SELECT typeof(bound) = 'integer' AND typeof(built) = 'integer', "
        "bound = {} AND built < bound FROM {}",
        kOpenBound, ix.state));
    if (!state || state->Int64(0) == 0) return IndexShape::kDamaged;
    open_gap = state->Int64(1) != 0;
  }
  constexpr std::array<std::string_view, 3> kTriggerSuffixes = {"_insert", "_delete", "_update"};
  for (size_t i = 0; i < kTriggerSuffixes.size(); ++i) {
    const std::string name = fmt::format("{}{}", ix.table, kTriggerSuffixes[i]);
    // The insert trigger is away while the gap reaches past every row to
    // come (DeferIndexing): the build puts it back as it closes the gap.
    if (i == 0 && open_gap && !stored.contains(name)) continue;
    if (!has(name, o.triggers[i])) return IndexShape::kDamaged;
  }
  // A damaged FTS5 table (its configuration or structure record gone or
  // garbled) fails a query or a write; deeper damage is found by
  // RepairSearchIndex. The term is one trigram and one word; the row written
  // is taken back at once.
  if (!q.QueryRow(fmt::format("SELECT COUNT(*) FROM (SELECT rowid FROM {0} "
                              "WHERE {0} MATCH 'kav' LIMIT 1)",
                              ix.table))) {
    return IndexShape::kDamaged;
  }
  if (!q.Exec("SAVEPOINT kavri_probe")) return IndexShape::kDamaged;
  // FTS5 keeps a new row in memory until a savepoint or the commit writes
  // it out, reading the index's structure; the inner savepoint does that.
  bool written =
      q.Exec(fmt::format("INSERT INTO {} (rowid, preview, content) VALUES (-1, 'kav', 'kav')",
                         ix.table))
          .has_value();
  written = written && q.Exec("SAVEPOINT kavri_flush").has_value();
  if (written) {
    if (auto r = q.Exec("RELEASE kavri_flush"); !r) return Err(r.error());
  }
  auto undone = q.Exec("ROLLBACK TO kavri_probe");
  if (!undone) return Err(undone.error());
  if (auto r = q.Exec("RELEASE kavri_probe"); !r) return Err(r.error());
  return written ? IndexShape::kIntact : IndexShape::kDamaged;
}

// Drops whatever stands of an index inside `tx`: its triggers, FTS5 table,
// shadow tables and state.
support::Status DropIndex(Tx& tx, const IndexTables& ix, const IndexObjects& o) {
  auto exec = [&](std::string_view sql) -> support::Status {
    auto r = tx.Exec(sql);
    if (!r) return Err(r.error());
    return support::Ok();
  };
  // The triggers first: while one names a broken FTS5 table, SQLite refuses
  // to drop the table's shadow tables.
  for (std::string_view suffix : {"_insert", "_delete", "_update"}) {
    RETURN_IF_ERROR(exec(fmt::format("DROP TRIGGER IF EXISTS {}{}", ix.table, suffix)));
  }
  if (!exec(fmt::format("DROP TABLE IF EXISTS {}", ix.table))) {
    // FTS5 cannot open a table whose shadow tables are gone or garbled, and
    // dropping it needs it opened: give it empty shadow tables first.
    for (std::string_view suffix : kShadowSuffixes) {
      RETURN_IF_ERROR(exec(fmt::format("DROP TABLE IF EXISTS {}{}", ix.table, suffix)));
    }
    // The records FTS5 opens a table with (its version, its empty
    // structure) come from a new table of the same definition.
    RETURN_IF_ERROR(
        exec(fmt::format("CREATE TABLE {}_data (id INTEGER PRIMARY KEY, block BLOB)", ix.table)));
    RETURN_IF_ERROR(exec(fmt::format(
        "CREATE TABLE {}_idx (segid, term, pgno, PRIMARY KEY (segid, term)) WITHOUT ROWID",
        ix.table)));
    RETURN_IF_ERROR(
        exec(fmt::format("CREATE TABLE {}_config (k PRIMARY KEY, v) WITHOUT ROWID", ix.table)));
    const std::string_view create = o.table;
    RETURN_IF_ERROR(exec(fmt::format("CREATE VIRTUAL TABLE temp.kavri_fresh{}",
                                     create.substr(create.find(" USING ")))));
    RETURN_IF_ERROR(
        exec(fmt::format("INSERT INTO {}_data SELECT * FROM temp.kavri_fresh_data", ix.table)));
    RETURN_IF_ERROR(
        exec(fmt::format("INSERT INTO {}_config SELECT * FROM temp.kavri_fresh_config", ix.table)));
    RETURN_IF_ERROR(exec("DROP TABLE temp.kavri_fresh"));
    RETURN_IF_ERROR(exec(fmt::format("DROP TABLE {}", ix.table)));
  }
  // Shadow tables left without their FTS5 table would keep it from being made.
  for (std::string_view suffix : kShadowSuffixes) {
    RETURN_IF_ERROR(exec(fmt::format("DROP TABLE IF EXISTS {}{}", ix.table, suffix)));
  }
  RETURN_IF_ERROR(exec(fmt::format("DROP TABLE IF EXISTS {}", ix.state)));
  return support::Ok();
}

// Sets an index up afresh inside `tx`: whatever stands of it is dropped
// (DropIndex) and made again empty, its state leaving every present row to
// the build.
support::Status ResetIndex(Tx& tx, const IndexTables& ix, const IndexObjects& o) {
  auto exec = [&](std::string_view sql) -> support::Status {
    auto r = tx.Exec(sql);
    if (!r) return Err(r.error());
    return support::Ok();
  };
  RETURN_IF_ERROR(DropIndex(tx, ix, o));
  RETURN_IF_ERROR(exec(o.state));
  RETURN_IF_ERROR(exec(o.table));
  for (const std::string& t : o.triggers) RETURN_IF_ERROR(exec(t));
  RETURN_IF_ERROR(exec(o.seed));
  return support::Ok();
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
  // A trigram whose middle character is no word byte (a space, a
  // punctuation mark) joins the end of one word to the start of the next:
  // it is far rarer than the trigrams inside words, which every row holding
  // both words has wherever they stand. A text with such trigrams names them
  // and its first and last trigram; the candidates are then hardly more than
  // with every trigram named, and each common trigram a query names costs
  // about a millisecond at 100,000 rows. The rarer trigrams come first.
  std::vector<size_t> bridges;
  for (size_t k = 0; k < count; ++k) {
    if (starts[k + 2] == starts[k + 1] + 1 && !IsWordByte(lowered[starts[k + 1]])) {
      bridges.push_back(k);
    }
  }
  std::vector<size_t> picked;
  if (!bridges.empty()) {
    const size_t room = kMaxTrigrams - 2;
    if (bridges.size() <= room) {
      picked = bridges;
    } else {
      for (size_t k = 0; k < room; ++k)
        picked.push_back(bridges[k * (bridges.size() - 1) / (room - 1)]);
    }
    picked.push_back(0);
    picked.push_back(count - 1);
  } else if (count <= 3 * (kMaxTrigrams - 1)) {
    // Trigrams that together cover every character: one every three
    // characters and the last. The ones in between add little: a row
    // holding these and not the rest is rare, and LIKE decides anyway.
    for (size_t k = 0; k < count; k += 3) picked.push_back(k);
    if (picked.back() != count - 1) picked.push_back(count - 1);
  } else {
    for (size_t k = 0; k < kMaxTrigrams; ++k)
      picked.push_back(k * (count - 1) / (kMaxTrigrams - 1));
  }
  std::vector<std::string_view> grams;
  for (size_t k : picked) {
    const std::string_view g =
        std::string_view(lowered).substr(starts[k], starts[k + 3] - starts[k]);
    if (std::find(grams.begin(), grams.end(), g) == grams.end()) grams.push_back(g);
  }
  // Without bridges, sorted by their bytes.
  if (bridges.empty()) std::sort(grams.begin(), grams.end());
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

namespace {

// ASCII letters lowered, every other byte as it is.
constexpr std::array<uint8_t, 256> kFolded = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[static_cast<size_t>(b)] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
  }
  return t;
}();

// Whether the lowered `p` is at `t` (m bytes each), the row's ASCII letters
// lowered.
bool FoldedEqual(const uint8_t* t, const uint8_t* p, size_t m) {
  for (size_t k = 0; k < m; ++k) {
    if (kFolded[t[k]] != p[k]) return false;
  }
  return true;
}

// The first place among `bits` (bit j: the place base + j, where the row
// holds the needle's first and last byte) where the whole needle stands, or
// npos.
size_t Verified(uint64_t bits, size_t base, const uint8_t* t, const uint8_t* p, size_t m) {
  while (bits != 0) {
    const auto j = static_cast<size_t>(std::countr_zero(bits));
    if (m <= 2 || FoldedEqual(t + base + j + 1, p + 1, m - 2)) return base + j;
    bits &= bits - 1;
  }
  return std::string_view::npos;
}

// What a row's byte is ORed with before it is compared with the needle's
// byte `c`: 0x20 for a lowered letter, which then matches that letter in
// either case; nothing for any other byte, which must match exactly.
constexpr char CaseBit(uint8_t c) { return c >= 'a' && c <= 'z' ? 0x20 : 0; }

// The wide tests of FindFolded, each for `places` (n - m + 1) of at least its
// width: a block of places at a time is tested for the needle's first and
// last byte (m - 1 bytes further on), and the last block is laid to end at
// the last place, over places tested before, which it leaves out. So no
// byte is read past the row's end and no place is tested one at a time.
// Block gives the bits of a block's places (bit j: the place at + j).
#if defined(__SSE2__) || defined(_M_X64)
struct Probe16 {
  __m128i first, last, first_or, last_or;
  Probe16(const uint8_t* p, size_t m)
      : first(_mm_set1_epi8(static_cast<char>(p[0]))),
        last(_mm_set1_epi8(static_cast<char>(p[m - 1]))),
        first_or(_mm_set1_epi8(CaseBit(p[0]))),
        last_or(_mm_set1_epi8(CaseBit(p[m - 1]))) {}
  uint64_t Block(const uint8_t* t, size_t at, size_t m) const {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at + m - 1));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_or), first),
                                      _mm_cmpeq_epi8(_mm_or_si128(b, last_or), last));
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
  }
};

size_t Find16(const uint8_t* t, size_t places, const uint8_t* p, size_t m) {
  const Probe16 probe(p, m);
  size_t i = 0;
  for (; i + 16 <= places; i += 16) {
    if (const uint64_t bits = probe.Block(t, i, m); bits != 0) {
      if (const size_t at = Verified(bits, i, t, p, m); at != std::string_view::npos) return at;
    }
  }
  if (i == places) return std::string_view::npos;
  const size_t from = places - 16;
  return Verified(probe.Block(t, from, m) >> (i - from), i, t, p, m);
}
#endif

#if KAVRI_FIND_AVX2
__attribute__((target("avx2"))) size_t Find32(const uint8_t* t, size_t places, const uint8_t* p,
                                              size_t m) {
  const __m256i first = _mm256_set1_epi8(static_cast<char>(p[0]));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(p[m - 1]));
  const __m256i first_or = _mm256_set1_epi8(CaseBit(p[0]));
  const __m256i last_or = _mm256_set1_epi8(CaseBit(p[m - 1]));
#define KAVRI_BLOCK32(at)                                                                       \
  static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(           \
      _mm256_cmpeq_epi8(                                                                        \
          _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + (at))),       \
                          first_or),                                                            \
          first),                                                                               \
      _mm256_cmpeq_epi8(                                                                        \
          _mm256_or_si256(                                                                      \
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + (at) + m - 1)), last_or), \
          last)))))
  size_t i = 0;
  // Two blocks a round: one branch for 64 places.
  for (; i + 64 <= places; i += 64) {
    if (const uint64_t bits = KAVRI_BLOCK32(i) | KAVRI_BLOCK32(i + 32) << 32; bits != 0) {
      if (const size_t at = Verified(bits, i, t, p, m); at != std::string_view::npos) return at;
    }
  }
  for (; i + 32 <= places; i += 32) {
    if (const uint64_t bits = KAVRI_BLOCK32(i); bits != 0) {
      if (const size_t at = Verified(bits, i, t, p, m); at != std::string_view::npos) return at;
    }
  }
  if (i == places) return std::string_view::npos;
  const size_t from = places - 32;
  return Verified(KAVRI_BLOCK32(from) >> (i - from), i, t, p, m);
#undef KAVRI_BLOCK32
}

__attribute__((target("avx512f,avx512bw"))) size_t Find64(const uint8_t* t, size_t places,
                                                          const uint8_t* p, size_t m) {
  const __m512i first = _mm512_set1_epi8(static_cast<char>(p[0]));
  const __m512i last = _mm512_set1_epi8(static_cast<char>(p[m - 1]));
  const __m512i first_or = _mm512_set1_epi8(CaseBit(p[0]));
  const __m512i last_or = _mm512_set1_epi8(CaseBit(p[m - 1]));
#define KAVRI_BLOCK64(at)                                                                    \
  (_mm512_cmpeq_epi8_mask(_mm512_or_si512(_mm512_loadu_si512(t + (at)), first_or), first) & \
   _mm512_cmpeq_epi8_mask(_mm512_or_si512(_mm512_loadu_si512(t + (at) + m - 1), last_or), last))
  size_t i = 0;
  for (; i + 64 <= places; i += 64) {
    if (const uint64_t bits = KAVRI_BLOCK64(i); bits != 0) {
      if (const size_t at = Verified(bits, i, t, p, m); at != std::string_view::npos) return at;
    }
  }
  if (i == places) return std::string_view::npos;
  const size_t from = places - 64;
  return Verified(KAVRI_BLOCK64(from) >> (i - from), i, t, p, m);
#undef KAVRI_BLOCK64
}
#endif

// Asked while the program's statics are set up, maybe before the runtime's
// own look at the processor: hence the explicit __builtin_cpu_init.
FindWidth MachineFindWidth() {
#if KAVRI_FIND_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw")) return FindWidth::k64;
  if (__builtin_cpu_supports("avx2")) return FindWidth::k32;
#endif
#if defined(__SSE2__) || defined(_M_X64)
  return FindWidth::k16;
#else
  return FindWidth::kBytewise;
#endif
}

const FindWidth kMachineFindWidth = MachineFindWidth();

// The position of the first occurrence of the lowered needle `p` (m bytes)
// in `t` (n bytes), its ASCII letters compared without regard to case, or
// npos; with blocks of places no wider than `widest`.
size_t FindFoldedIn(const uint8_t* t, size_t n, const uint8_t* p, size_t m, FindWidth widest) {
  if (m == 0) return 0;
  if (n < m) return std::string_view::npos;
  const size_t places = n - m + 1;
#if KAVRI_FIND_AVX2
  if (widest >= FindWidth::k64 && places >= 64) return Find64(t, places, p, m);
  if (widest >= FindWidth::k32 && places >= 32) return Find32(t, places, p, m);
#endif
#if defined(__SSE2__) || defined(_M_X64)
  if (widest >= FindWidth::k16 && places >= 16) return Find16(t, places, p, m);
#endif
  for (size_t i = 0; i < places; ++i) {
    if (kFolded[t[i]] == p[0] && FoldedEqual(t + i + 1, p + 1, m - 1)) return i;
  }
  return std::string_view::npos;
}

void ContainsFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  const int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (type == SQLITE_BLOB) return sqlite3_result_int(ctx, 0);
  const auto* lowered = sqlite3_value_text(argv[1]);
  if (lowered == nullptr) return sqlite3_result_null(ctx);
  const std::string_view needle(reinterpret_cast<const char*>(lowered),
                                static_cast<size_t>(sqlite3_value_bytes(argv[1])));
  const auto* t = sqlite3_value_text(argv[0]);  // a number as its text, as LIKE reads it
  if (t == nullptr) return sqlite3_result_error_nomem(ctx);
  const auto n = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
  const size_t at = FindFoldedIn(t, n, reinterpret_cast<const uint8_t*>(needle.data()),
                                 needle.size(), kMachineFindWidth);
  // What follows a NUL is out of LIKE's sight.
  const bool found = at != std::string_view::npos && std::memchr(t, 0, at) == nullptr;
  sqlite3_result_int(ctx, found ? 1 : 0);
}

// What the indexes hold of a column value, as the triggers' SQL gives it
// (Indexed, IndexedWords, IndexedPreview), computed in one pass for the
// build's steps, where the SQL's CASE, casts, instr and lower took about a
// sixth of the work. They must agree with the SQL byte for byte: a row is
// taken out of the index by the delete trigger with the values the SQL gives,
// so a row built with other values would leave pairs behind. Values that give
// the same set of trigrams are not enough: FTS5 takes a row out of a term
// only when the delete tokenizes it as the insert did, repeats included. A
// row added as "xaaay" and deleted as "xaaaaaaay" (same trigrams) still
// matched "aaa" afterwards, and the integrity check called the table
// malformed. So the build cannot shorten runs of a character, though on
// repetitive texts the repeated trigrams are most of what it costs.

// The byte length of what IndexedWords keeps of the text `t` (n bytes): the
// characters before the first NUL, counted as SQLite's instr and substr count
// them. instr starts a character at every byte but a continuation byte;
// substr takes a byte and, when it is 0xC0 or above, the continuation bytes
// after it. For valid UTF-8 both give every byte before the NUL; for stray
// continuation bytes substr gives fewer, and so must this.
size_t WordsCut(const uint8_t* t, size_t n) {
  const auto* nul = static_cast<const uint8_t*>(std::memchr(t, 0, n));
  if (nul == nullptr) return n;
  const auto at = static_cast<size_t>(nul - t);
  size_t chars = 0;  // instr's characters before the NUL
  for (size_t i = 0; i < at; ++i) {
    if (i == 0 || (t[i] & 0xc0) != 0x80) ++chars;
  }
  size_t end = 0;
  for (; chars > 0 && end < n && t[end] != 0; --chars) {
    if (t[end++] >= 0xc0) {
      while (end < n && (t[end] & 0xc0) == 0x80) ++end;
    }
  }
  return end;
}

// kavri_index_value(value, words): what the trigram index (words 0, as
// Indexed) or the word index (words 1, as IndexedWords) holds of a column
// value.
void ResultIndexed(sqlite3_context* ctx, sqlite3_value* v, bool words) {
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL || type == SQLITE_BLOB) return sqlite3_result_null(ctx);
  const auto* t = sqlite3_value_text(v);  // a number as its text, as lower() reads it
  if (t == nullptr) return sqlite3_result_error_nomem(ctx);
  size_t n = static_cast<size_t>(sqlite3_value_bytes(v));
  if (words) n = WordsCut(t, n);
  auto* out = static_cast<char*>(sqlite3_malloc64(n + 1));
  if (out == nullptr) return sqlite3_result_error_nomem(ctx);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(kFolded[t[i]]);
  out[n] = '\0';
  sqlite3_result_text64(ctx, out, n, sqlite3_free, SQLITE_UTF8);
}

void IndexValueFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  ResultIndexed(ctx, argv[0], sqlite3_value_int(argv[1]) != 0);
}

// kavri_index_preview(content, preview, words): what an index holds of the
// preview, as IndexedPreview gives it: nothing when the preview is the
// content's start ending where one of its characters ends; for such a start
// followed by "..." and no NUL, its last five characters (as SQLite's length
// and substr count them) for the trigram index and nothing for the word
// index; else as kavri_index_value.
void IndexPreviewFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  const bool words = sqlite3_value_int(argv[2]) != 0;
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
    // The bytes of each, as CAST(... AS BLOB) gives them.
    const auto* c = static_cast<const uint8_t*>(sqlite3_value_blob(argv[0]));
    const auto cn = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(argv[1]));
    const auto pn = static_cast<size_t>(sqlite3_value_bytes(argv[1]));
    if ((cn > 0 && c == nullptr) || (pn > 0 && p == nullptr)) {
      return sqlite3_result_error_nomem(ctx);
    }
    // The content's start, up to `n` bytes of the preview, ending where a
    // character of the content ends. An empty content is no start of
    // anything: SQLite's substr gives NULL for an empty blob, so the SQL
    // indexes the preview.
    auto starts_content = [&](size_t n) {
      return cn > 0 && n <= cn && (n == 0 || std::memcmp(c, p, n) == 0) &&
             (n == cn || (c[n] & 0xc0) != 0x80);
    };
    if (starts_content(pn)) return sqlite3_result_null(ctx);
    if (pn >= 3 && std::memcmp(p + pn - 3, "...", 3) == 0 && std::memchr(p, 0, pn) == nullptr &&
        starts_content(pn - 3)) {
      if (words) return sqlite3_result_null(ctx);
      // The characters' starts as SQLite's length and substr read them: a
      // byte, and after one from 0xC0 up the continuation bytes that follow.
      size_t chars = 0;
      for (size_t i = 0; i < pn; ++chars) {
        if (p[i++] >= 0xc0) {
          while (i < pn && (p[i] & 0xc0) == 0x80) ++i;
        }
      }
      size_t skip = chars > 5 ? chars - 5 : 0;  // substr from max(chars - 4, 1)
      size_t at = 0;
      for (; skip > 0; --skip) {
        if (p[at++] >= 0xc0) {
          while (at < pn && (p[at] & 0xc0) == 0x80) ++at;
        }
      }
      const size_t n = pn - at;
      auto* out = static_cast<char*>(sqlite3_malloc64(n + 1));
      if (out == nullptr) return sqlite3_result_error_nomem(ctx);
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(kFolded[p[at + i]]);
      out[n] = '\0';
      return sqlite3_result_text64(ctx, out, n, sqlite3_free, SQLITE_UTF8);
    }
  }
  ResultIndexed(ctx, argv[1], words);
}

// A LIKE pattern longer than this fails ("pattern too complex"); a text that
// long keeps LIKE, so that it fails alike.
constexpr size_t kMaxContainsBytes = 24000;

}  // namespace

TextCondition MatchText(std::string_view text) {
  const bool ascii = !text.empty() && text.size() <= kMaxContainsBytes &&
                     std::all_of(text.begin(), text.end(), [](char c) {
                       const auto u = static_cast<unsigned char>(c);
                       return u != 0 && u < 0x80;
                     });
  TextCondition c;
  if (ascii) {
    c.sql = "(kavri_contains(content, ?) OR kavri_contains(preview, ?))";
    c.arg.reserve(text.size());
    for (char ch : text) c.arg.push_back(static_cast<char>(kFolded[static_cast<uint8_t>(ch)]));
    return c;
  }
  c.sql = "(content LIKE ? ESCAPE '\\' OR preview LIKE ? ESCAPE '\\')";
  c.arg.reserve(text.size() + 2);
  c.arg.push_back('%');
  for (char ch : text) {
    if (ch == '\\' || ch == '%' || ch == '_') c.arg.push_back('\\');
    c.arg.push_back(ch);
  }
  c.arg.push_back('%');
  return c;
}

FindWidth WidestFind() { return kMachineFindWidth; }

size_t FindFolded(std::string_view text, std::string_view lowered, FindWidth widest) {
  return FindFoldedIn(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                      reinterpret_cast<const uint8_t*>(lowered.data()), lowered.size(),
                      std::min(widest, kMachineFindWidth));
}

namespace {

// How far one step of the build goes, for kavri_build_take.
struct StepLimit {
  int64_t rows_left = 0;  // rows the step may still take of the index it works on
  bool timed = false;     // whether the times below and `db` count
  std::chrono::steady_clock::time_point deadline;     // the step ends here
  std::chrono::steady_clock::time_point yield_after;  // from here, also for a waiting writer
  const DB* db = nullptr;                             // whose waiting writers
  std::stop_token stop;                               // ends the step when stop is asked
  uint32_t since_look = 0;
  int64_t last = 0;      // the id of the last row taken
  bool stopped = false;  // a row was left: every later one is left too
};

// How far the build's statement on this thread may go (kavri_build_take);
// none outside a build step.
thread_local StepLimit* t_step_limit = nullptr;

// kavri_build_take(id): 1 when the build's step takes the row `id` (the rows
// come in the order of their ids), 0 from the first row it leaves on: past
// the step's rows, past its deadline, or, once it has run kSearchBuildMinTurn,
// when another writer waits for its turn. So a long step ends for a waiting
// capture within a few rows, and its rows taken are the lowest ids of the
// range. 1 for every row outside a step.
void BuildTakeFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  StepLimit* l = t_step_limit;
  if (l == nullptr) return sqlite3_result_int(ctx, 1);
  if (l->stopped) return sqlite3_result_int(ctx, 0);
  if (l->rows_left <= 0) {
    l->stopped = true;
    return sqlite3_result_int(ctx, 0);
  }
  // The clock and the writer queue are looked at every few rows: a row takes
  // a few microseconds, a look well under one.
  if (l->timed && (++l->since_look & 15) == 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= l->deadline || l->stop.stop_requested() ||
        (now >= l->yield_after && l->db != nullptr && l->db->WaitingWriters() > 0)) {
      l->stopped = true;
      return sqlite3_result_int(ctx, 0);
    }
  }
  --l->rows_left;
  l->last = sqlite3_value_int64(argv[0]);
  sqlite3_result_int(ctx, 1);
}

}  // namespace

int RegisterSearchFunctions(sqlite3* db) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int rc = sqlite3_create_function_v2(db, "kavri_contains", 2, kFlags, nullptr, ContainsFunction,
                                      nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "kavri_index_value", 2, kFlags, nullptr,
                                    IndexValueFunction, nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "kavri_index_preview", 3, kFlags, nullptr,
                                    IndexPreviewFunction, nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    // Not deterministic (it counts rows and looks at the clock), and only for
    // the build's own statements, never a trigger's or a view's.
    rc = sqlite3_create_function_v2(db, "kavri_build_take", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                    nullptr, BuildTakeFunction, nullptr, nullptr, nullptr);
  }
  return rc;
}

namespace {

struct IndexParts {
  const IndexTables& tables;
  const IndexObjects& objects;
};

std::array<IndexParts, 2> Indexes() {
  return {IndexParts{kTrigrams, TrigramObjects()}, IndexParts{kWords, WordObjects()}};
}

}  // namespace

support::Status EnsureSearchIndex(DB& db) {
  // One write transaction: another process opening the history at the same
  // moment sees the index either as it was or as set up here.
  auto tx = db.Begin();
  if (!tx) return Err(support::Wrap(tx.error(), "store: search index"));
  for (const IndexParts& ix : Indexes()) {
    auto shape = LookAtIndex(*tx, ix.tables, ix.objects);
    if (!shape) return Err(support::Wrap(shape.error(), "store: search index"));
    if (*shape == IndexShape::kIntact) continue;
    if (*shape == IndexShape::kDamaged) {
      support::Logf("store: search index {} is incomplete or damaged; building it anew",
                    ix.tables.table);
    }
    RETURN_IF_ERROR(ResetIndex(*tx, ix.tables, ix.objects), "store: search index reset");
  }
  RETURN_IF_ERROR(tx->Commit(), "store: search index");
  return support::Ok();
}

support::Status DropSearchIndex(DB& db) {
  auto tx = db.Begin();
  if (!tx) return Err(support::Wrap(tx.error(), "store: drop search index"));
  for (const IndexParts& ix : Indexes()) {
    RETURN_IF_ERROR(DropIndex(*tx, ix.tables, ix.objects), "store: drop search index");
  }
  RETURN_IF_ERROR(tx->Commit(), "store: drop search index");
  return support::Ok();
}

Result<bool> RepairSearchIndex(DB& db) {
  bool reset = false;
  for (const IndexParts& ix : Indexes()) {
    // Reads the whole index (about a second for 100,000 rows) under the
    // write lock, so it runs only once a search found the index failing.
    auto check =
        db.Exec(fmt::format("INSERT INTO {0} ({0}) VALUES ('integrity-check')", ix.tables.table));
    if (check) continue;
    if (support::Is(check.error(), kErrDatabaseClosed)) return Err(check.error());
    support::Logf("store: search index {} is damaged ({}); building it anew", ix.tables.table,
                  check.error().Message());
    auto tx = db.Begin();
    if (!tx) return Err(support::Wrap(tx.error(), "store: search index repair"));
    RETURN_IF_ERROR(ResetIndex(*tx, ix.tables, ix.objects), "store: search index repair");
    RETURN_IF_ERROR(tx->Commit(), "store: search index repair");
    reset = true;
  }
  return reset;
}

namespace {

// A gap open upwards starts above the newest row as it was when the gap
// opened. When the newest rows are deleted while it stands open, SQLite
// gives their ids again (max(id) + 1) to the rows that come next: below the
// gap, where the rows count as indexed, yet with the insert trigger dropped
// nothing indexes them. So before rows are written into an open gap, it is
// lowered to start at the newest row there is: no row stands between the
// two, and every row to come is above it, the build's. A gap closed since
// (built reached the open bound) stays closed.
Status LowerOpenGaps(Tx& tx) {
  for (const IndexTables* ix : {&kTrigrams, &kWords}) {
    // The bare MAX(id) is one look at the table's last row; wrapped in
    // COALESCE it would read the whole table.
    auto r = tx.Exec(fmt::format(
        "UPDATE {1} SET built = IFNULL((SELECT MAX(id) FROM clipboard_history), 0) "
        "WHERE bound = {0} AND built < bound AND "
        "built > IFNULL((SELECT MAX(id) FROM clipboard_history), 0)",
        kOpenBound, ix->state));
    if (!r) return Err(r.error());
  }
  return support::Ok();
}

}  // namespace

Result<bool> DeferIndexing(Tx& tx) {
  // A gap (built, bound] the triggers leave alone and the build fills: open
  // one reaching up past every row to come when the index is complete (all
  // rows so far covered), or widen one that ends at the newest row. A gap
  // below rows the triggers indexed cannot widen; the rows are then indexed
  // by the triggers. Any state this leaves is sound: the build closes the gap
  // whenever it gets there, and a row above a closed gap is covered again.
  // Mostly both gaps already reach up past every row (the rows before in
  // this import opened them): one read, nothing to write.
  // The same read tells whether a gap starts above the newest row (see
  // LowerOpenGaps), which is rare: the statement that lowers it runs only then.
  {
    auto open = tx.QueryRow(fmt::format(
        "SELECT (SELECT bound = {0} AND built < bound FROM clipboard_search_state) AND "
        "(SELECT bound = {0} AND built < bound FROM clipboard_words_state), "
        "(SELECT built FROM clipboard_search_state) > newest OR "
        "(SELECT built FROM clipboard_words_state) > newest "
        "FROM (SELECT IFNULL((SELECT MAX(id) FROM clipboard_history), 0) AS newest)",
        kOpenBound));
    if (!open) return Err(open.error());
    if (!open->IsNull(0) && open->Int64(0) != 0) {
      if (!open->IsNull(1) && open->Int64(1) != 0) RETURN_IF_ERROR(LowerOpenGaps(tx));
      return true;
    }
  }
  bool any = false;
  for (const IndexTables* ix : {&kTrigrams, &kWords}) {
    auto r = tx.Exec(
        fmt::format("UPDATE {1} SET built = CASE WHEN built >= bound THEN "
                    "(SELECT COALESCE(MAX(id), 0) FROM clipboard_history) ELSE built END, "
                    "bound = {0} WHERE built >= bound OR (bound <> {0} AND "
                    "bound = (SELECT COALESCE(MAX(id), 0) FROM clipboard_history))",
                    kOpenBound, ix->state));
    if (!r) return Err(r.error());
    bool open = r->rows_affected > 0;
    if (!open) {
      auto state = tx.QueryRow(
          fmt::format("SELECT bound = {} AND built < bound FROM {}", kOpenBound, ix->state));
      if (!state) return Err(state.error());
      open = state->Int64(0) != 0;
    }
    if (open) {
      // Every row to come is the build's: the insert trigger would only
      // find that out again for each of them, at a cost of several
      // microseconds a row.
      if (auto d = tx.Exec(fmt::format("DROP TRIGGER IF EXISTS {}_insert", ix->table)); !d) {
        return Err(d.error());
      }
    }
    any = any || open;
  }
  if (any) RETURN_IF_ERROR(LowerOpenGaps(tx));
  return any;
}

Result<bool> IndexingDeferred(Tx& tx) {
  auto open = tx.QueryRow(fmt::format(
      "SELECT COALESCE((SELECT bound = {0} AND built < bound FROM clipboard_search_state), 0) OR "
      "COALESCE((SELECT bound = {0} AND built < bound FROM clipboard_words_state), 0)",
      kOpenBound));
  if (!open) return Err(open.error());
  if (open->Int64(0) == 0) return false;
  RETURN_IF_ERROR(LowerOpenGaps(tx));
  return true;
}

Result<bool> SearchIndexComplete(Querier& q) {
  auto rows = q.QueryRow(
      "SELECT (SELECT built >= bound FROM clipboard_search_state) AND "
      "(SELECT built >= bound FROM clipboard_words_state)");
  if (!rows) return Err(support::Wrap(rows.error(), "store: search index state"));
  return !rows->IsNull(0) && rows->Int64(0) != 0;  // NULL: a state row not set up yet
}

Result<IndexState> ReadIndexState(Querier& q) {
  auto row = q.QueryRow(
      "SELECT t.built, t.bound, (SELECT built >= bound FROM clipboard_words_state) "
      "FROM clipboard_search_state AS t");
  IndexState st;
  if (!row) {
    if (support::Is(row.error(), kErrNoRows)) return st;  // not set up yet
    return Err(support::Wrap(row.error(), "store: search index state"));
  }
  if (!row->IsInteger(0) || !row->IsInteger(1)) return st;
  st.trigrams_usable = true;
  const int64_t built = row->Int64(0);
  const int64_t bound = row->Int64(1);
  if (built < bound) st.trigram_gap = IndexGap{built, bound};
  st.words_complete = !row->IsNull(2) && row->Int64(2) != 0;
  return st;
}

namespace {

// One step of the build of one index, inside `tx`, as far as `limit` lets
// it go (its rows taken are the lowest ids of the gap). Gives true when that
// index is complete afterwards.
Result<bool> BuildStep(Tx& tx, const IndexTables& ix, const IndexObjects& o, StepLimit& limit) {
  int64_t built = 0;
  int64_t bound = 0;
  {
    auto state = tx.QueryRow(fmt::format("SELECT built, bound FROM {}", ix.state));
    if (!state) return Err(state.error());
    built = state->Int64(0);
    bound = state->Int64(1);
  }
  if (built >= bound) return true;
  // The texts as the triggers' SQL gives them (kavri_index_value and
  // kavri_index_preview, its one-pass form). One statement for the whole
  // step: FTS5 writes out the rows it holds in memory as a segment of the
  // index at every statement of a transaction as at its commit, and each
  // segment costs its share of later merges, so the step's length is decided
  // row by row inside the statement (kavri_build_take), not by statements.
  limit.last = built;
  if (auto r = tx.Exec(fmt::format("INSERT INTO {0} (rowid, preview, content) "
                                   "SELECT id, kavri_index_preview(content, preview, {1}), "
                                   "kavri_index_value(content, {1}) FROM clipboard_history "
                                   "WHERE id > ? AND id <= ? AND kavri_build_take(id) ORDER BY id",
                                   ix.table, ix.words),
                       {built, bound});
      !r) {
    return Err(r.error());
  }
  // Every row of the gap taken: the gap is closed, up to its bound.
  const int64_t upto = limit.stopped ? limit.last : bound;
  if (upto == built) return false;
  if (auto r = tx.Exec(fmt::format("UPDATE {} SET built = ?", ix.state), {upto}); !r) {
    return Err(r.error());
  }
  if (upto < bound) return false;
  // Closed: rows to come are the insert trigger's again (DeferIndexing may
  // have dropped it with the gap open).
  if (auto r = tx.Exec(o.triggers[0]); !r) return Err(r.error());
  return true;
}

// Sets the step limit of this thread for its lifetime.
class StepScope {
 public:
  explicit StepScope(StepLimit& l) { t_step_limit = &l; }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;
  ~StepScope() { t_step_limit = nullptr; }
};

Result<bool> BuildStepOfBoth(DB& db, int64_t max_rows, StepLimit& limit) {
  // The step's commit does not wait for the disk: a step that a crash of the
  // system takes back goes with the state row it moved, and is built again.
  auto tx = db.BeginUnsynced();
  if (!tx) return Err(support::Wrap(tx.error(), "store: build search index"));
  const StepScope scope(limit);
  // The trigram index first, then the words: each step works on one of them,
  // or on the words after it closed the trigram index's gap.
  limit.rows_left = std::max<int64_t>(max_rows, 1);
  auto trigrams = BuildStep(*tx, kTrigrams, TrigramObjects(), limit);
  if (!trigrams) return Err(support::Wrap(trigrams.error(), "store: build search index"));
  Result<bool> words = false;
  if (*trigrams && !limit.stopped) {
    limit.rows_left = std::max<int64_t>(max_rows, 1);
    words = BuildStep(*tx, kWords, WordObjects(), limit);
    if (!words) return Err(support::Wrap(words.error(), "store: build search index"));
  }
  if (auto s = tx->Commit(); !s) return Err(support::Wrap(s.error(), "store: build search index"));
  return *trigrams && *words;
}

}  // namespace

Result<bool> BuildSearchIndexStep(DB& db, int64_t max_rows) {
  StepLimit limit;
  return BuildStepOfBoth(db, max_rows, limit);
}

Result<bool> BuildSearchIndexTurn(DB& db, std::stop_token stop) {
  StepLimit limit;
  limit.stop = std::move(stop);
  limit.timed = true;
  const auto now = std::chrono::steady_clock::now();
  limit.deadline = now + kSearchBuildStepTime;
  limit.yield_after = now + kSearchBuildMinTurn;
  limit.db = &db;
  return BuildStepOfBoth(db, std::numeric_limits<int64_t>::max(), limit);
}

}  // namespace detail

Result<bool> Store::SearchIndexComplete() {
  if (!search_index_) return false;
  return detail::SearchIndexComplete(*db_);
}

void Store::BuildSearchIndexSoon() { runSearchIndexTask(/*repair=*/false); }

void Store::BuildSearchIndexNow() { runSearchIndexTask(/*repair=*/false, /*now=*/true); }

void Store::runSearchIndexTask(bool repair, bool now) {
  std::scoped_lock lock(search_mu_);
  if (search_stopped_ || !search_index_) return;
  if (repair) search_repair_ = true;
  if (now) search_now_ = true;
  search_more_ = true;
  if (search_running_) {
    search_cv_.notify_all();
    return;
  }
  if (search_build_.joinable()) search_build_.join();  // it has ended
  search_running_ = true;
  search_build_ = std::jthread([this](std::stop_token stop) { searchIndexTask(stop); });
}

void Store::searchIndexTask(std::stop_token stop) {
  // Steps follow each other without a pause: a capture that comes during a
  // step holds an earlier turn in the writer queue than the next step, so it
  // goes first.
  constexpr auto kRetry = std::chrono::seconds(2);
  bool logged = false;
  bool closed = false;
  std::unique_lock lock(search_mu_);
  auto wait = [&](auto how_long) {
    search_cv_.wait_for(lock, stop, how_long, [] { return false; });
  };
  while (!stop.stop_requested()) {
    // Captures gather, unless a bulk writer has committed all it has for now.
    if (!search_repair_ && !search_now_) {
      search_cv_.wait_for(lock, stop, detail::kSearchIndexGather, [&] { return search_now_; });
    }
    if (stop.stop_requested()) break;
    const bool repair = std::exchange(search_repair_, false);
    search_more_ = false;
    search_now_ = false;
    lock.unlock();
    if (repair) {
      auto reset = detail::RepairSearchIndex(*db_);
      if (!reset && support::Is(reset.error(), kErrDatabaseClosed)) closed = true;
      if (!reset && !closed) support::Logf("{}", reset.error().Message());
    }
    while (!closed && !stop.stop_requested()) {
      auto done = detail::BuildSearchIndexTurn(*db_, stop);
      if (done && *done) break;
      if (done) continue;
      if (support::Is(done.error(), kErrDatabaseClosed)) {
        closed = true;
        break;
      }
      if (!logged) support::Logf("{} (retrying)", done.error().Message());
      logged = true;
      lock.lock();
      wait(kRetry);
      lock.unlock();
    }
    lock.lock();
    if (closed) break;
    // Rows left to the build, or a repair asked for, since this round began:
    // another round. Else wait a while for more.
    if (!search_more_ && !search_repair_ &&
        !search_cv_.wait_for(lock, stop, detail::kSearchIndexLinger,
                             [&] { return search_more_ || search_repair_; })) {
      break;
    }
  }
  search_running_ = false;
}

void Store::stopSearchIndexBuild() {
  std::jthread task;
  {
    std::scoped_lock lock(search_mu_);
    search_stopped_ = true;
    task = std::move(search_build_);
  }
  if (task.joinable()) {
    task.request_stop();
    task.join();
  }
}

}  // namespace kavri::store
