#include "internal/clipwatch/watch.h"

#include <algorithm>

#include "support/clock.h"
#include "support/log.h"

namespace kavri::clipwatch {
namespace {

std::string itoaPayload(size_t n) { return std::to_string(n); }

std::string_view tailBytes(std::string_view b, size_t n) {
  return b.size() <= n ? b : b.substr(b.size() - n);
}

}  // namespace

std::string payloadOf(const ClipState& s) {
  // The body goes into the key in place: the text is not copied twice.
  std::string_view body = s.Text;
  std::string digest;
  if (body.empty()) body = s.HTML;
  if (body.empty() && !s.Files.empty()) body = s.Files[0];
  if (body.empty() && !s.ImageBytes.empty()) {
    std::string_view img = s.ImageBytes;
    digest = itoaPayload(img.size());
    digest += ':';
    digest += img.substr(0, std::min<size_t>(64, img.size()));
    digest += ':';
    digest += tailBytes(img, 32);
    body = digest;
  }
  const std::string length = itoaPayload(body.size());
  std::string key;
  key.reserve(3 + length.size() + body.size());
  key += static_cast<char>(s.Kind);
  key += ':';
  key += length;
  key += ':';
  key += body;
  return key;
}

Watcher::Watcher(clipops::Pipeline& pipeline, platwin::Platform plat, OnData on_data)
    : pipeline_(pipeline),
      plat_(std::move(plat)),
      on_data_(std::move(on_data)),
      read_([] { return ClipState{}; }) {}

std::unique_ptr<Watcher> Watcher::New(clipops::Pipeline& pipeline, platwin::Platform plat,
                                      OnData on_data) {
  return std::make_unique<Watcher>(pipeline, std::move(plat), std::move(on_data));
}

Watcher::~Watcher() { Stop(); }

void Watcher::SetClipboard(Reader read) {
  std::scoped_lock lock(mu_);
  read_ = std::move(read);
}

void Watcher::SetSequence(Sequence seq) {
  std::scoped_lock lock(mu_);
  seq_ = std::move(seq);
}

uint64_t Watcher::MarkOwnWrite() {
  std::scoped_lock lock(mu_);
  own_prev_ = own_upto_;
  own_upto_ = trigger_ + 1;
  return ++own_mark_;
}

void Watcher::CancelOwnWrite(uint64_t mark) {
  std::scoped_lock lock(mu_);
  // The marks before this one stay: their writes were made.
  if (own_mark_ == mark && own_upto_ > consumed_) own_upto_ = own_prev_;
}

void Watcher::SkipInitial() {
  std::scoped_lock lock(mu_);
  skip_initial_ = true;
}

void Watcher::SetPaused(bool paused) {
  std::scoped_lock lock(mu_);
  paused_ = paused;
}

void Watcher::closeDoneAndJoin() {
  {
    std::scoped_lock lock(wake_mu_);
    done_ = true;
  }
  wake_cv_.notify_all();
  if (task_.joinable()) task_.join();
}

support::Status Watcher::Start() {
  std::scoped_lock life(life_mu_);
  bool was_stopped;
  {
    std::scoped_lock lock(mu_);
    was_stopped = stopped_;
    stopped_ = true;
  }
  if (!was_stopped || task_.joinable()) closeDoneAndJoin();
  bool skip;
  {
    std::scoped_lock lock(mu_);
    stopped_ = false;
    skip = skip_initial_;
    skip_initial_ = false;
  }
  {
    std::scoped_lock lock(wake_mu_);
    done_ = false;  // a fresh, open `done` for the new task
  }
  task_ = std::thread([this] { loop(); });
  if (!skip) Trigger();
  return support::Ok();
}

void Watcher::Stop() {
  std::scoped_lock life(life_mu_);
  {
    std::scoped_lock lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  closeDoneAndJoin();
}

void Watcher::Trigger() {
  {
    std::scoped_lock lock(mu_);
    if (stopped_) return;
    // A change noticed during a pause is dropped now, as its capture would
    // be: the task may get to it only after the pause has ended, and would
    // then store what was copied during the pause. It spends an own-write
    // mark as a paused capture does.
    ++trigger_;
    if (paused_) {
      consumed_ = trigger_;
      return;
    }
    pending_ = true;
  }
  {
    std::scoped_lock lock(wake_mu_);
    running_ = true;  // a second signal while one is queued is dropped
  }
  wake_cv_.notify_one();
}

void Watcher::loop() {
  for (;;) {
    {
      // When a signal and `done` are both ready the signal is taken, so a
      // trigger given before Stop still gets its capture.
      std::unique_lock lock(wake_mu_);
      wake_cv_.wait(lock, [&] { return running_ || done_; });
      if (!running_) return;
      running_ = false;
    }
    for (;;) {
      uint64_t upto;
      {
        // The triggers this capture covers are counted as `pending` is
        // taken: a later one asks for the next capture.
        std::scoped_lock lock(mu_);
        if (!pending_) break;
        pending_ = false;
        upto = trigger_;
      }
      capture(upto);
      std::scoped_lock lock(mu_);
      if (stopped_) break;
    }
  }
}

void Watcher::capture(uint64_t upto) {
  Reader read;
  Sequence seq;
  bool own_write;
  bool paused;
  {
    std::scoped_lock lock(mu_);
    read = read_;
    seq = seq_;
    // Our write when a mark in force waits for the last trigger covered or
    // a later one (the write may be on the clipboard before its notice); a
    // trigger after the marked one is another program's copy, which the
    // reading then holds.
    own_write = own_upto_ > consumed_ && own_upto_ >= upto;
    paused = paused_;
    consumed_ = std::max(consumed_, upto);
  }
  if (paused) return;

  ClipState state = read ? read() : ClipState{};
  std::string payload = payloadOf(state);

  if (seq) {
    int64_t now = seq();
    if (now != 0) {
      bool unchanged;
      {
        std::scoped_lock lock(mu_);
        int64_t prev = last_seq_;
        last_seq_ = now;
        unchanged = now == prev && payload == last_payload_;
      }
      if (unchanged) return;
    }
  }
  // Neither our own writes nor what a careful source keeps out of histories
  // is stored, thumbnailed or synced.
  if (own_write || state.NotForHistory) return;
  {
    std::scoped_lock lock(mu_);
    last_payload_ = std::move(payload);
  }

  clipops::CaptureInput in;
  in.Kind = state.Kind;
  in.Text = std::move(state.Text);
  in.HTML = std::move(state.HTML);
  in.ImageBytes = std::move(state.ImageBytes);
  in.ImagesExt = std::move(state.ImagesExt);
  in.Files = std::move(state.Files);
  in.CapturedAt = support::NowMillis();
  if (plat_.Foreground) {
    platwin::AppSource src = plat_.Foreground->Source();
    if (src.OK) {
      in.SourceApp = std::move(src.Name);
      in.SourceAppPath = std::move(src.Path);
    }
  }

  auto result = pipeline_.Capture(std::move(in));
  if (!result.has_value()) {
    support::Logf("clipwatch: capture: {}", result.error());
    return;
  }
  if (on_data_) on_data_(result->Entry, result->Duplicate);
}

}  // namespace kavri::clipwatch
