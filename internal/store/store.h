// The history database: every persistent state of the clipboard history (rows,
// tags, saved tag names, settings, sync tombstones and the local sync index)
// lives in one SQLite database, reached only through a Store.
//
// Locking: a Store has no lock and no cache of its own. Every operation is one
// statement or one short transaction on a pool of at most four connections, so
// a Store may be used from any thread at the same time; callers beyond four
// wait for a free connection. Writers of this process take their turn in the
// order they came (db.h); on a database file every connection uses the
// write-ahead journal and waits up to 5000 ms for a lock held by a writer of
// another process. A private in-memory database (empty path) has no busy
// time-out. One task of its own: when the search index is incomplete (a
// history from before it, an index Open found missing or damaged, rows a bulk
// import left to it) or a search found it failing, a background task checks
// and builds it in short write transactions until it is complete or Close
// stops it (searchindex.h); it waits a while for more work before it ends.
// A long search on a database file shares the reading of its candidates with
// up to two helper threads of its own, on connections of the pool that are
// free at that moment (it never waits for one), in the snapshot of the
// search; they end before List returns.
//
// Error texts begin "store: " (or "attachments: " for attachment files); an
// entry that does not exist is kErrNotFound ("store: entry not found"). Errors
// of the database itself are returned as SQLite reports them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "internal/store/db.h"
#include "support/errors.h"

namespace kavri::store {

// Get of an id that no row has.
inline const support::Error kErrNotFound = support::New("store: entry not found");

// One history row, passed and returned by value. All times are Unix
// milliseconds.
struct Entry {
  int64_t ID = 0;           // row id, assigned on insert
  std::string ContentType;  // "text", "code", "url", "rich_text", "image", "file", "video", ...
  std::string Content;      // the text; for images the attachment path or a data URL
  std::optional<std::string> HTMLContent;  // HTML of rich text; absent is NULL
  std::string SourceApp;
  std::optional<std::string> SourceAppPath;  // absent is NULL
  int64_t Timestamp = 0;                     // latest capture of this content
  int64_t CreatedAt = 0;                     // first creation
  int64_t LastUsedAt = 0;                    // last paste or copy from the history; 0 for never
  int64_t SortAt = 0;                        // places the entry in the list, newest first
  std::string Preview;
  bool IsPinned = false;
  int64_t ContentHash = 0;  // stable content hash; 0 when not set
  std::vector<std::string> Tags;
  std::string Note;
  int32_t UseCount = 0;
  bool IsExternal = false;  // Content names a file rather than holding the data
  int64_t PinnedOrder = 0;  // order among pinned entries, larger first
  std::string ItemHotkey;
  bool ItemHotkeyGlobal = false;
  std::string MoveToGroupHotkey;
  bool MoveToGroupHotkeyGlobal = false;
  int64_t TagsUpdatedAt = 0;  // last change of the tags
  int64_t ImageHash = 0;      // in memory only, from capture to persistence; never stored

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Filter and page of List.
struct ListQuery {
  std::string Query;        // search text (untrimmed); empty for no search
  std::string ContentType;  // empty for all types
  std::string Tag;          // exact tag name; empty for all
  bool NotesOnly = false;
  int64_t Offset = 0;  // rows to skip
  int64_t Limit = 0;   // page size; 0 or less means 100
  int64_t Since = 0;   // sort time (created time when sort time is 0) at or after; <= 0 for none
};

// One page of List and the number of rows the filter matches.
struct ListPage {
  std::vector<Entry> entries;
  int64_t total = 0;
};

// What TrimTo did: the rows it deleted and, when it stopped on a failure, that
// failure (the rows deleted before it stay deleted).
struct TrimResult {
  int64_t deleted = 0;
  std::optional<support::Error> error;
};

// One tag as the tag manager and menus show it.
struct TagInfo {
  std::string Name;
  std::string Color;  // empty when none
  int64_t Count = 0;  // entries carrying the tag
};

// A deleted content, remembered for sync.
struct Tombstone {
  std::string ContentType;
  int64_t ContentHash = 0;
  int64_t DeletedAt = 0;

  friend bool operator==(const Tombstone&, const Tombstone&) = default;
};

struct OpenOptions {
  // With false the search index is dropped and not kept: every search reads
  // the rows. For measuring what the index costs the writers beside what it
  // saves the searches; the next Open with true builds it in the background.
  bool search_index = true;
};

class Store {
 public:
  // Use Open.
  explicit Store(std::unique_ptr<DB> db);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Closes the pool; every later operation fails with kErrDatabaseClosed.
  support::Status Close();

  // --- Entries -------------------------------------------------------------

  // Inserts the entry (ID and ImageHash ignored) and, when it has tags, sets
  // them with SetTags, which stamps TagsUpdatedAt. Gives the new row id. A
  // capture on its own is indexed by the search index's triggers in the same
  // transaction; one that follows the one before within a moment
  // (detail::kSearchIndexGather), and any while a bulk writer left every
  // row to come to the index's background build, is left to the build
  // (detail::DeferIndexing), which takes the rows of a burst together.
  support::Result<int64_t> Insert(const Entry& e);
  // Insert for a writer of many rows (sync's apply of a remote batch): the
  // row is left to the search index's background build instead of its
  // triggers where the index's state allows (detail::DeferIndexing), and
  // searches stay exact meanwhile. The build is not started; the writer
  // starts it when it is done (BuildSearchIndexNow), so that it does not
  // take turns with the writer's rows.
  support::Result<int64_t> InsertBulk(const Entry& e);
  // Rewrites the row e.ID and its tags in one transaction (TagsUpdatedAt as
  // given). A missing row (never there, or deleted by another task since the
  // caller read it) is kErrNotFound, wrapped "store: update", and nothing is
  // written.
  support::Status Update(const Entry& e);
  // Reads row `id` with its tags and, in the same write transaction, hands it
  // to `change`; when that gives true, writes the entry as `change` left it
  // (ID kept, TagsUpdatedAt as left) as Update does. So nothing written by
  // another task between the read and the write (a pin, a tag, a note, a
  // hotkey) is undone: every read-modify-write of a whole row goes through
  // here. `change` runs holding the write lock and one of the pool's
  // connections, so it must not call the Store. Gives whether it wrote; a
  // missing row is kErrNotFound, wrapped "store: modify".
  support::Result<bool> Modify(int64_t id, const std::function<bool(Entry&)>& change);
  // Deletes the row and its tags, leaving a tombstone when its type and hash
  // are set. Deleting a missing id succeeds. Attachment files stay.
  support::Status Delete(int64_t id);
  // kErrNotFound when no row has the id.
  support::Result<Entry> Get(int64_t id);
  // Pinned entries first (most recently pinned first), then the others newest
  // first. Total counts every row the filter matches.
  support::Result<ListPage> List(const ListQuery& q);
  support::Status SetPinned(int64_t id, bool pinned, int64_t order);
  // use_count + 1, last_used_at and sort_at = at.
  support::Status BumpUse(int64_t id, int64_t at);
  // sort_at = at.
  support::Status TouchSortAt(int64_t id, int64_t at);
  // use_count + 1, last_used_at = at.
  support::Status TouchUse(int64_t id, int64_t at);
  support::Status SetNote(int64_t id, std::string_view note);
  // Deletes the oldest unpinned, untagged rows, each in its own transaction,
  // until at most `limit` rows remain or no such row is left. A row pinned or
  // tagged meanwhile, or whose sort time changed since it was chosen (a
  // capture merged into it), is never deleted. A limit of 0 or less does
  // nothing.
  TrimResult TrimTo(int64_t limit);
  // Rows of the text kinds whose content hash or content equals the text,
  // newest first.
  support::Result<std::vector<int64_t>> FindTextCandidates(std::string_view text);
  // The id of a row of that type holding the same content (0 for none). A
  // failed lookup counts as none; never fails.
  support::Result<int64_t> FindByContent(std::string_view content, std::string_view content_type);

  // A stamp of the history's state: two equal readings mean no write to the
  // database was committed in between, by any path of this Store, by another
  // Store on the same file or by another process (DB::DataVersion). So a
  // caller that read it before a List knows that answer still holds while
  // the stamp stays. A read costs no write turn and no pooled connection.
  support::Result<int64_t> ChangeStamp();

  // --- Tags ----------------------------------------------------------------

  // Replaces the entry's tags (blank tags get no tag row but stay in the
  // column text) and stamps tags_updated_at with the database's current
  // second times 1000. A missing row is no failure and gets no tag rows, so
  // none can pass to a later entry that reuses its id.
  support::Status SetTags(int64_t id, std::span<const std::string> tags);
  // Saved tags and used tags with their counts, ordered by name (byte order).
  support::Result<std::vector<store::TagInfo>> TagInfo();
  // Saves the name; an existing name is no failure.
  support::Status CreateTag(std::string_view name);
  // Moves every entry and the saved tag from old to new (merging into an
  // existing new). Renaming a tag to itself changes nothing.
  support::Status RenameTag(std::string_view old_name, std::string_view new_name);
  // Removes the tag everywhere; gives the number of entries that carried it.
  support::Result<int64_t> DeleteTagFromAll(std::string_view name);
  // Entries whose tags changed at or after `since`, oldest change first, with
  // their tags. A time of 0 or less gives none.
  support::Result<std::vector<Entry>> TagEditsSince(int64_t since);

  // --- Settings and sync bookkeeping ---------------------------------------

  // The value, or nullopt when the key was never stored.
  support::Result<std::optional<std::string>> SettingGet(std::string_view key);
  // Replaces any earlier value.
  support::Status SettingSet(std::string_view key, std::string_view value);
  support::Result<std::map<std::string, std::string>> SettingsAll();
  // Upsert keeping the later time.
  support::Status RecordTombstone(std::string_view content_type, int64_t content_hash,
                                  int64_t deleted_at);
  // Tombstones at or after the time, oldest first.
  support::Result<std::vector<Tombstone>> TombstonesSince(int64_t since);
  // Removes the tombstone when its time is at or before `at`.
  support::Status PurgeTombstone(std::string_view content_type, int64_t content_hash, int64_t at);
  // Removes every tombstone strictly before the time; gives how many.
  support::Result<int64_t> PurgeTombstones(int64_t before);
  support::Result<std::map<std::string, std::string>> LocalSyncIndex();
  // Replaces the whole index in one transaction.
  support::Status ReplaceLocalSyncIndex(const std::map<std::string, std::string>& index);

  // --- Search index --------------------------------------------------------

  // Whether the search index covers every row. Until it does (a history from
  // before the index, while the background build runs), searches read every
  // row; the results are the same either way.
  support::Result<bool> SearchIndexComplete();
  // Starts the background build of the search index unless it runs: for a
  // bulk writer that left its rows to it (detail::DeferIndexing).
  void BuildSearchIndexSoon();
  // As BuildSearchIndexSoon, for a bulk writer that has committed the rows
  // it left to the build so far: the build begins at once, without the
  // moment it waits for captures to gather, so that it takes them while the
  // writer prepares its next rows.
  void BuildSearchIndexNow();
  // Whether a bulk writer starts the build after each of its commits
  // (BuildSearchIndexNow), so that it takes the rows while the writer
  // prepares its next ones, or only once the writer is done: on a single
  // processor the two would only take turns, and the build's short steps
  // between the writer's transactions cost it more segments to write and
  // merge (a Ditto import of 100,000 clips: about 7 % more of the build's
  // work than one build after it) for nothing.
  bool BuildsBesideBulkWriters() const { return build_beside_bulk_; }
  // Whether the store keeps the search index (OpenOptions::search_index).
  bool SearchIndexOn() const { return search_index_; }

  // The pool, for tests and tools that read the schema directly.
  DB& db() { return *db_; }

 private:
  friend support::Result<std::unique_ptr<Store>> Open(std::string_view path,
                                                      const OpenOptions& options);

  support::Status migrate();
  support::Status execIfNewColumn(std::string_view stmt);
  support::Result<bool> hasColumn(std::string_view table, std::string_view column);

  support::Result<std::vector<std::string>> entryTags(int64_t id);
  support::Result<std::unordered_map<int64_t, std::vector<std::string>>> tagsForEntries(
      std::span<const int64_t> ids);
  // Deletes one row in its own transaction. When `trimming` (a trim's
  // choice) the row is deleted only while it is still unpinned, untagged and,
  // when `sort_at` is given, at that sort time; gives whether a row was
  // deleted.
  support::Result<bool> deleteRow(int64_t id, bool trimming, std::optional<int64_t> sort_at);
  // Insert without starting the search index's build; `deferred` tells
  // whether the row was left to it. A `bulk` writer leaves it to the build
  // where it can; else only an open gap does.
  support::Result<int64_t> insertRow(const Entry& e, bool bulk, bool& deferred);

  // Starts the background task of the search index unless it runs (else
  // tells it there is more): it builds the index until complete, first
  // checking it through and setting a damaged one up afresh when `repair` (a
  // search found it failing). More rows or a repair asked for while the task
  // runs are taken before it ends; an idle task waits a while for more
  // (detail::kSearchIndexLinger) before it ends.
  void runSearchIndexTask(bool repair, bool now = false);
  void searchIndexTask(std::stop_token stop);
  // Stops and joins the task for good (the build resumes at the next Open).
  void stopSearchIndexBuild();

  std::unique_ptr<DB> db_;
  bool search_index_ = true;  // set by Open
  // The search index task on the pool; stopped before the pool closes.
  std::mutex search_mu_;
  std::jthread search_build_;    // guarded by search_mu_
  bool search_running_ = false;  // guarded by search_mu_
  bool search_repair_ = false;   // guarded by search_mu_
  bool search_more_ = false;     // guarded by search_mu_: rows left since the task looked
  bool search_now_ = false;      // guarded by search_mu_: BuildSearchIndexNow since it looked
  // When the last single insert (a capture) began, in steady-clock ticks:
  // captures that follow each other within kSearchIndexGather leave their
  // rows to the build, which takes them together.
  std::atomic<int64_t> last_capture_{INT64_MIN / 2};
  std::condition_variable_any search_cv_;  // signals search_more_ and search_repair_
  bool search_stopped_ = false;  // guarded by search_mu_
  // The helper threads a long search may share its work with (set by Open):
  // on a database file, whose connections read in WAL mode side by side, one
  // fewer than the processors (two at most); -1 in memory, where searches
  // never split.
  int search_helpers_ = -1;
  bool build_beside_bulk_ = true;  // more than one processor (BuildsBesideBulkWriters)
  // Tests only (through StoreTestPeer): runs inside TrimTo after the rows to
  // delete were chosen and before the first of them is deleted.
  std::function<void(std::span<const int64_t>)> trim_chosen_for_test_;
  // Tests only: from 0 up, the helpers of every search that can split,
  // whatever the processors, taken at once however short the search; and
  // what each helper runs before it begins its transaction.
  int split_helpers_for_test_ = -1;
  std::function<void()> split_helper_starts_for_test_;
  friend struct StoreTestPeer;
};

// Opens (creating when needed) the database at `path` and brings its schema up
// to date; an empty path opens a private in-memory database.
support::Result<std::unique_ptr<Store>> Open(std::string_view path);
support::Result<std::unique_ptr<Store>> Open(std::string_view path, const OpenOptions& options);

// --- Content hash and attachment files ---------------------------------------

// stablehash::Text of the text after CR LF and then lone CR became LF, read
// as a signed value.
int64_t CalcTextHash(std::string_view text);

// "gif", "png", "jpg", "webp", "bmp" from the data's signature, else "".
std::string ImageExtensionFromMagic(std::string_view data);

// Stores the bytes once in `dir` as "img_<hex of stablehash::Bytes>.<ext>" and
// gives the file's path. An existing file of that name and size is kept. Safe
// to call from several threads and processes at once.
support::Result<std::string> WriteAttachment(std::string_view dir, std::string_view data,
                                             std::string_view ext);

// The largest image file ImageHashOf reads (64 MiB, the largest image capture
// copies); a larger file, or anything that is not a regular file, has no hash.
inline constexpr uint64_t kMaxImageHashBytes = 67108864;

// The stablehash::Bytes hash of the image an image entry's content refers to
// (a data URL or a file path), read as a signed value; nullopt when there is
// none.
std::optional<int64_t> ImageHashOf(std::string_view content);

// Removes and recreates the folder "session" in the data directory.
support::Status ClearSessionRoot(std::string_view data_dir);

}  // namespace kavri::store
