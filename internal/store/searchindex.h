// The search index of the history: a trigram index over every row's preview
// and content that narrows a search to the rows that can match, so that a
// search no longer reads the whole history.
//
// A search matches a row when its text occurs in the preview or the content,
// ASCII letters compared without regard to case and everything else exactly
// (SQLite's LIKE). The index holds, for each row, the trigrams (three
// consecutive characters) of both texts with ASCII letters lowered, exactly as
// SQLite's lower() gives them. A row whose lowered text holds the lowered
// search text holds all of its trigrams, so the rows the index gives for a
// text of three or more characters are a superset of the matches; for a text
// of exactly three characters below U+10000 they are the matches themselves.
// Shorter texts, and texts holding a NUL (which ends SQLite's view of a
// pattern), are searched by reading every row.
//
// A second index holds the words of both texts (the longest runs of ASCII
// letters, digits and bytes from 0x80 up, ASCII letters lowered, cut at the
// first NUL). A row holding the search text as a whole word matches for
// sure, so for a text that is one word the rows the word index gives are a
// subset of the matches, and the trigram index's rows a superset: when the
// two counts agree, that is the total, without reading a row. Which it does
// whenever no longer word holds the text (rows with "password" but none with
// "passwords" or "mypassword").
//
// Tables: `clipboard_search`, a contentless FTS5 table with the columns
// preview and content, rowid = clipboard_history.id; and
// `clipboard_search_state`, one row (bound, built); the same pair for the
// words: `clipboard_words` and `clipboard_words_state`. They are this
// build's own and are not part of the numbered schema steps (steps 21 and 22
// are recorded, but another build may number its steps otherwise, and a
// restore may keep the list without the tables): every Open looks at what
// stands and sets up what is missing or damaged (EnsureSearchIndex). Triggers
// on clipboard_history keep each index up to date for every row it covers:
// id <= built (the background build has been there) or id > bound (the row
// came after the index did). Rows in between are indexed by the background
// build when it reaches them, with the values they hold then; writers of new
// rows widen that gap to take in their rows (DeferIndexing). While a gap
// reaches up past every row to come, the index's insert trigger has nothing
// to do and is dropped; the build step that closes the gap makes it again
// (both in the transaction that changes the state, so a history left in
// between opens as it is and the build goes on). A preview that is the
// start of its content adds nothing to the index and is left out; one that
// is such a start cut with "..." adds only the trigrams that reach into the
// dots (and no word). An index is complete when built >= bound; until both
// are, a search reads the rows of the trigram index's gap besides the ones
// the index gives.
//
// Threads: everything here runs on the connections of the Store's pool and may
// be called from any thread. The background build is a task owned by the Store
// (started by Open when the index is not complete and by writers that left
// rows to it, stopped by Close; idle, it waits kSearchIndexLinger for more
// before it ends); each of its steps is one write transaction of about
// kSearchBuildStepTime.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/store/db.h"
#include "support/errors.h"

namespace kavri::store::detail {

// Makes sure both indexes stand as this build makes them, whatever the
// schema's numbered steps say: an index with a part missing (its state, its
// FTS5 table or shadow tables, a trigger), a part of another definition, or
// an FTS5 table that cannot be opened is set up afresh, empty, with every
// present row left to the background build. An intact index is left as it
// is. Run by Open after the schema steps; fails only when the schema cannot
// be read or the reset cannot be written.
support::Status EnsureSearchIndex(DB& db);

// Drops both indexes (their tables, triggers and state), for a store opened
// without them (OpenOptions): writes then cost no index, and a later Open
// with them builds them afresh in the background.
support::Status DropSearchIndex(DB& db);

// Checks both indexes through and through (FTS5's integrity check, about a
// second for 100,000 rows, holding the write lock) and sets a damaged one up
// afresh as EnsureSearchIndex does. Gives whether one was reset.
support::Result<bool> RepairSearchIndex(DB& db);

// How a search text can use the index.
struct IndexedSearch {
  // False: the text is too short (under three characters) or holds a NUL, and
  // is searched by reading every row.
  bool usable = false;
  // The rows the index gives are exactly the rows LIKE matches, so the LIKE
  // need not be evaluated.
  bool exact = false;
  // The FTS5 query over clipboard_search: trigrams of the lowered text,
  // joined with AND: for a text of several words, the trigrams that bridge
  // one word to the next and the first and last trigram; else trigrams that
  // cover all of its characters (at most kMaxTrigrams of them, spread over
  // the text).
  std::string match;
  // The FTS5 query over clipboard_words naming the text as one word, when
  // the text is one word (every byte a word byte) and `exact` is false;
  // else empty. The rows it gives all match.
  std::string word;
};

// The condition "the preview or the content holds the search text" as LIKE
// decides it (ASCII letters without regard to case, a blob never, a number
// as its text, nothing after a NUL), for a WHERE clause: `sql` names the
// parameter twice, both times bound to `arg`. For a text of ASCII only it is
// kavri_contains, a case-folding substring search many times faster than
// LIKE (an ASCII character of the text can only be that byte of the row, so
// the bytes decide as LIKE's characters do); else LIKE itself. The content
// is asked first: reading it walks its overflow pages once by the fast road
// and leaves their list for the preview, a later column, where asking the
// preview first walks them page by page through the cache; and a row whose
// content holds the text needs no look at its preview.
struct TextCondition {
  std::string sql;
  std::string arg;
};
TextCondition MatchText(std::string_view text);

// The substring search of kavri_contains: the first place where `lowered`
// (its ASCII letters lowered) stands in `text`, the text's ASCII letters
// compared without regard to case and every other byte exactly; npos where
// it stands nowhere, 0 for an empty `lowered`. It tests a block of places at
// a time for the needle's first and last byte, blocks as wide as the
// processor allows (WidestFind) or `widest`, whichever is narrower (the
// tests take every road).
enum class FindWidth { kBytewise = 1, k16 = 16, k32 = 32, k64 = 64 };
FindWidth WidestFind();
size_t FindFolded(std::string_view text, std::string_view lowered, FindWidth widest);

// Registers on a connection of the history (for DBConfig::on_connect):
// kavri_contains(value, text): 1 when the value (text, or a number as text)
// holds `text` before its first NUL with ASCII letters compared without
// regard to case and every other byte exactly, `text` given with its letters
// lowered; 0 for a blob; NULL for NULL.
// kavri_index_value(value, words) and kavri_index_preview(content, preview,
// words): what the trigram index (words 0) or the word index (words 1) holds
// of a row's content and preview, byte for byte what the triggers' SQL gives,
// in one pass; the build's steps use them.
int RegisterSearchFunctions(sqlite3* db);

// Trigrams a query names at most; more only cost time, since a text of more
// than three characters is checked with LIKE anyway.
inline constexpr size_t kMaxTrigrams = 12;

IndexedSearch PlanIndexedSearch(std::string_view text);

// For a writer of many new rows (a bulk import, sync's apply of a batch),
// inside its write transaction before it inserts: leaves the rows it is about to insert to
// the background build instead of the index's triggers (which cost a row
// more than the insert itself, and far more than the build's share of a
// large step), when the index's state allows it. Gives whether either index
// leaves new rows to the build; either way the index stays exact: searches
// read the rows the build has not taken yet. The caller then starts the
// build (Store::BuildSearchIndexSoon).
support::Result<bool> DeferIndexing(Tx& tx);

// For a writer of one new row (a capture), inside its write transaction:
// whether either index's gap reaches up past every row to come (a bulk
// writer's, DeferIndexing), which leaves the row to the build. Where no gap
// is open so, the index's triggers take the row and nothing is changed.
// Where one is, it is lowered as DeferIndexing lowers it.
support::Result<bool> IndexingDeferred(Tx& tx);

// Whether both indexes cover every row, read on `q` (inside the caller's
// snapshot when `q` is a transaction).
support::Result<bool> SearchIndexComplete(Querier& q);

// The rows an index leaves to its build: built < id <= bound.
struct IndexGap {
  int64_t built = 0;
  int64_t bound = 0;
};

// What a search can take of the indexes, read inside the caller's snapshot.
struct IndexState {
  bool trigrams_usable = false;          // its state row is set up
  std::optional<IndexGap> trigram_gap;   // the rows it lacks, if any
  bool words_complete = false;
  bool complete() const { return trigrams_usable && !trigram_gap && words_complete; }
};
support::Result<IndexState> ReadIndexState(Querier& q);

// One step of the build: in one write transaction, indexes at most `max_rows`
// uncovered rows (lowest ids first) of the trigram index, or once that is
// complete of the word index, and moves its `built` past them. Gives true
// when both are complete afterwards.
support::Result<bool> BuildSearchIndexStep(DB& db, int64_t max_rows);

// One step of the background build, as BuildSearchIndexStep's but of as many
// rows as it takes in kSearchBuildStepTime; it ends early, within a few rows,
// when `stop` is asked or, once it has held the write turn for
// kSearchBuildMinTurn, when another writer of the DB waits for its turn.
support::Result<bool> BuildSearchIndexTurn(DB& db, std::stop_token stop = {});

// The length of a step of the background build. A long step costs the build
// far less: each step is one commit (whose checkpoint of the journal waits
// for the disk) and at least one segment of each index, and segments cost
// their share of FTS5's later merges. The build of a history of 100,000
// texts took 6.1 s of CPU time in steps of 40 ms, 5.9 s in steps of 250 ms
// and 5.3 s (and a second less of waiting) in steps of a second. A writer
// of this process that comes meanwhile waits at most about
// kSearchBuildMinTurn (the step then ends at once); one of another process,
// for up to a whole step, well within its busy time-out.
inline constexpr std::chrono::milliseconds kSearchBuildStepTime{1000};
inline constexpr std::chrono::milliseconds kSearchBuildMinTurn{10};

// How long the task waits after it is asked to build before its first step,
// so that the rows of a moment left to it (by bulk writers, or captures
// while a gap is open) are taken in one step; and how long an idle task waits for more before it ends.
inline constexpr std::chrono::milliseconds kSearchIndexGather{50};
inline constexpr std::chrono::seconds kSearchIndexLinger{10};

}  // namespace kavri::store::detail
