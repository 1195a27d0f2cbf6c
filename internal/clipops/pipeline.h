// The capture pipeline: one clipboard reading in, one history entry out.
//
// Capture decides the content type and preview, stores image payloads as
// attachment files, tags texts that match the privacy rules, merges the
// reading with an equal earlier entry (in session mode the in-memory session
// entries first, then the database) or inserts a new one, trims the history
// after an insert (never after a merge) and gives the entry back. With
// persistence off (session mode) the entry stays in memory, at most
// kMaxSessionEntries of them with negative ids, and the database is not
// written.
//
// Locking: one mutex serialises whole captures, option changes and
// SessionEntries, so a capture sees one consistent set of options and the
// store operations of two captures never interleave. It is held while the
// store and the file system are called; nothing calls back into the pipeline.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/clipops/sensitive.h"
#include "internal/store/store.h"
#include "support/errors.h"

namespace kavri::clipops {

// Session mode keeps at most this many entries; the oldest goes first.
inline constexpr size_t kMaxSessionEntries = 500;
// A single image file larger than this is not copied into the attachments.
inline constexpr int64_t kMaxImageFileBytes = 64 * 1024 * 1024;

// What a reading holds. The watcher's ClipKind is this type. A value outside
// the four is handled as kText.
enum class ClipKind : int {
  kText = 0,   // plain text
  kHTML = 1,   // HTML with its text
  kImage = 2,  // image bytes
  kFiles = 3,  // file list
};

// One reading of the clipboard, as the watcher or the MQTT ingest hands it.
struct CaptureInput {
  ClipKind Kind = ClipKind::kText;
  std::string Text;                // kinds 0 and 1
  std::string HTML;                // kind 1
  std::string ImageBytes;          // kind 2, the encoded image
  std::string ImagesExt;           // the reader's extension for the image bytes, without a dot
  std::vector<std::string> Files;  // kind 3
  std::string SourceApp;           // empty when none was found
  std::string SourceAppPath;       // empty when none was found
  int64_t CapturedAt = 0;          // Unix milliseconds
};

// What Capture gives: the entry as stored (or kept in the session) and whether
// the reading was merged with an equal earlier entry. An empty reading gives
// the empty Entry and false.
struct CaptureResult {
  store::Entry Entry;
  bool Duplicate = false;
};

// The options the shell applies from its settings record.
struct PipelineOptions {
  int64_t MaxHistory = 0;  // rows; 0 or less means no limit
  bool Dedup = true;       // merge a reading with an equal earlier entry
  bool Persistent = true;  // false is session mode
  SensitiveInfo Privacy;
};

// "url", "code", "text" and "rich_text": the kinds whose content is the text
// itself, hashed with CalcTextHash, looked at by the privacy rules, and that
// merge with one another.
bool IsTextType(std::string_view content_type);

class Pipeline {
 public:
  // The pipeline shares the store with the shell, so the tasks that capture
  // through it never reach a closed-and-freed store. Dedup and persistence
  // start on, MaxHistory at 0 and the privacy rules off.
  Pipeline(std::shared_ptr<store::Store> store, std::string data_dir);
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Replaces all options at once, under the lock.
  void SetOptions(PipelineOptions options);
  PipelineOptions Options() const;

  // Errors: "clipops: write image attachment: %w" when image bytes cannot be
  // stored, and the store's own errors of FindTextCandidates, Get, Modify and
  // Insert. On an error nothing is written and no entry is given. A merge is
  // written from the equal row as it stands at that moment, so what another
  // task set on it meanwhile (pin, tags, note, hotkeys) stays. An equal
  // entry that another task deletes (or changes) while the capture merges
  // into it is looked for once more; when it is gone again the reading is
  // inserted as new (not a duplicate). A success always names a row that was
  // written.
  support::Result<CaptureResult> Capture(CaptureInput in);

  // A copy of the session entries, oldest first.
  std::vector<store::Entry> SessionEntries() const;

  const std::string& DataDir() const { return data_dir_; }

 private:
  store::Entry discover(const CaptureInput& in) const;
  support::Status transform(const CaptureInput& in, store::Entry& e) const;
  support::Result<bool> dedup(store::Entry& e);
  bool matchSession(store::Entry& e) const;
  // `e` is the entry to store (for a duplicate, merged with the row dedup
  // read); `reading` the capture before any merge.
  support::Status persist(store::Entry& e, bool duplicate, const store::Entry& reading);
  int64_t nextSessionID();
  void trim();

  const std::shared_ptr<store::Store> store_;
  const std::string data_dir_;
  // Tests only (through PipelineTestPeer): runs after a lookup found the
  // equal entry and merged the reading with it, before the merge is stored.
  std::function<void(const store::Entry&)> merge_found_for_test_;
  friend struct PipelineTestPeer;

  mutable std::mutex mu_;
  PipelineOptions options_;           // guarded by mu_
  std::deque<store::Entry> session_;  // guarded by mu_; oldest first
  int64_t session_seq_ = 0;           // guarded by mu_; the last session id handed out
};

}  // namespace kavri::clipops
