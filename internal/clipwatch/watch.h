// The clipboard watcher: runs the capture of clipboard changes on a task of
// its own, so the user-interface thread (which receives the system's change
// notice and calls Trigger) never waits for a clipboard read, a file write or
// the database.
//
// Each trigger makes the task read the clipboard through the installed Reader,
// drop the reading when it is the program's own write (MarkOwnWrite), when its
// source marked it as not for histories (ClipState::NotForHistory), or when
// the change counter is unchanged and the reading repeats the last one handed
// on, ask the platform for the source application, run the capture pipeline
// and report the result. Any number of triggers that arrive while a capture
// runs cause exactly one more capture after it.
//
// Locking: mu_ guards the fields marked below and is held only to read or
// write them, never while the reader, the counter, the platform, the pipeline
// or the report run (they run on the task, one capture at a time). Trigger
// never blocks. Start and Stop serialise on life_mu_ and join the task
// outside mu_; the task never takes life_mu_. Lock order: life_mu_, then mu_ or
// wake_mu_ (never both of the last two at once).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/clipops/pipeline.h"
#include "internal/platwin/platform.h"
#include "internal/store/store.h"

namespace kavri::clipwatch {

// What a reading holds: the pipeline's set (text, HTML with its text, image
// bytes, file list).
using ClipKind = clipops::ClipKind;

// One reading of the system clipboard.
struct ClipState {
  ClipKind Kind = ClipKind::kText;
  std::string Text;                // kinds 0 and 1
  std::string HTML;                // kind 1
  std::string ImageBytes;          // kind 2
  std::string ImagesExt;           // extension of the image encoding, without a dot
  std::vector<std::string> Files;  // kind 3
  // The source marked the content as not for clipboard histories (a
  // password manager's copy): dropped like the program's own writes.
  bool NotForHistory = false;
};

// Reads the clipboard; never fails (a failed or empty read is an empty
// reading). Runs on the watcher's task.
using Reader = std::function<ClipState()>;
// The system clipboard's change counter; 0 means not available. Runs on the
// watcher's task.
using Sequence = std::function<int64_t()>;
// The capture report: the entry and the duplicate flag. Runs on the watcher's
// task and must hand user-interface work to that thread.
using OnData = std::function<void(const store::Entry& entry, bool duplicate)>;

// The payload key of a reading, compared only with the previous one: the kind
// as one character, ":", the body's byte length, ":" and the body (the text,
// else the HTML, else the first file path, else a digest of the image bytes:
// their count, ":", the first 64 bytes, ":", the last 32 bytes).
std::string payloadOf(const ClipState& s);

class Watcher {
 public:
  // The pipeline must outlive the watcher. Only the platform's Foreground
  // service is used; `on_data` may be empty.
  Watcher(clipops::Pipeline& pipeline, platwin::Platform plat, OnData on_data);
  static std::unique_ptr<Watcher> New(clipops::Pipeline& pipeline, platwin::Platform plat,
                                      OnData on_data);
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  // Stops and joins the task.
  ~Watcher();

  void SetClipboard(Reader read);
  void SetSequence(Sequence seq);
  // The capture of the next change notice is the program's own write and is
  // skipped (and so is one that reads the clipboard before that notice
  // comes). The mark names this request, for CancelOwnWrite.
  uint64_t MarkOwnWrite();
  // Takes back the mark while it is still the latest one and not yet spent
  // (the write it announced failed, so no change of ours is coming); the
  // marks before it stay. A later mark, or a capture that already spent
  // it, is left alone.
  void CancelOwnWrite(uint64_t mark);
  // The next Start makes no initial capture.
  void SkipInitial();
  // A paused watcher keeps its task; a change noticed during the pause is
  // dropped when it is noticed, and each capture returns at once.
  void SetPaused(bool paused);

  // Starts the task, ending a running one first, and (unless SkipInitial was
  // called before) captures what the clipboard holds now. Cannot fail.
  support::Status Start();
  // Ends the task and waits for it. Triggers are ignored until the next Start.
  void Stop();
  // Asks for a capture; never blocks.
  void Trigger();

 private:
  void loop();
  void closeDoneAndJoin();
  // The capture of the triggers up to count `upto`.
  void capture(uint64_t upto);

  clipops::Pipeline& pipeline_;
  const platwin::Platform plat_;
  const OnData on_data_;

  std::mutex mu_;
  Reader read_;                // guarded by mu_
  Sequence seq_;               // guarded by mu_; may be empty
  int64_t last_seq_ = 0;       // guarded by mu_
  // Own writes are told apart by the triggers they cause: every accepted
  // Trigger counts in trigger_; a mark expects the next one (own_upto_ is
  // the count the latest mark waits for, own_prev_ what it was before that
  // mark, for CancelOwnWrite), and a capture covers the triggers up to the
  // count it took when it started (consumed_). A mark is in force while
  // own_upto_ > consumed_. A single flag lost a mark made between the
  // capture's start and the trigger of its write: the capture took both
  // writes for one, and the second write's trigger was captured.
  uint64_t trigger_ = 0;       // guarded by mu_
  uint64_t own_upto_ = 0;      // guarded by mu_
  uint64_t own_prev_ = 0;      // guarded by mu_
  uint64_t consumed_ = 0;      // guarded by mu_
  uint64_t own_mark_ = 0;      // guarded by mu_; the last mark handed out
  bool paused_ = false;        // guarded by mu_
  std::string last_payload_;   // guarded by mu_
  bool pending_ = false;       // guarded by mu_
  bool stopped_ = false;       // guarded by mu_
  bool skip_initial_ = false;  // guarded by mu_

  // The task's wake-up: `running_` is the one-slot queue (set by Trigger,
  // taken by the task) and `done_` is closed to end the task. Both are guarded
  // by wake_mu_, a leaf lock held only to read or write them. (A plain
  // condition variable rather than a stop-token wait: the latter was seen to
  // miss the stop under mingw-w64 and Wine.)
  std::mutex wake_mu_;
  std::condition_variable wake_cv_;
  bool running_ = false;  // guarded by wake_mu_
  bool done_ = false;     // guarded by wake_mu_

  std::mutex life_mu_;
  std::thread task_;  // guarded by life_mu_; 0 or 1 running task
};

}  // namespace kavri::clipwatch
