#include "internal/clipwatch/watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>

#include "internal/clipops/paste.h"
#include "support/log.h"

namespace kavri::clipwatch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kWait = 10s;

// A clipboard the test controls: its reading, an optional gate that holds
// the reader (and so the capture) until opened, and the count of reads.
class FakeClipboard {
 public:
  Reader reader() {
    return [this] {
      std::unique_lock lock(mu_);
      ++reads_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !gate_closed_ || passes_ > 0; });
      if (gate_closed_) --passes_;
      return state_;
    };
  }
  void Set(ClipState s) {
    std::scoped_lock lock(mu_);
    state_ = std::move(s);
  }
  void SetText(std::string t) { Set(ClipState{.Kind = ClipKind::kText, .Text = std::move(t)}); }
  void Close() {
    std::scoped_lock lock(mu_);
    gate_closed_ = true;
  }
  void Open() {
    {
      std::scoped_lock lock(mu_);
      gate_closed_ = false;
    }
    cv_.notify_all();
  }
  // Lets n more readings through the closed gate.
  void Pass(int n) {
    {
      std::scoped_lock lock(mu_);
      passes_ += n;
    }
    cv_.notify_all();
  }
  bool WaitReads(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kWait, [&] { return reads_ >= n; });
  }
  int reads() {
    std::scoped_lock lock(mu_);
    return reads_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  ClipState state_;
  bool gate_closed_ = false;
  int passes_ = 0;
  int reads_ = 0;
};

// The reports of the watcher.
class Reports {
 public:
  OnData sink() {
    return [this](const store::Entry& e, bool dup) {
      std::scoped_lock lock(mu_);
      entries_.push_back({e, dup});
      cv_.notify_all();
    };
  }
  bool WaitCount(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kWait, [&] { return entries_.size() >= n; });
  }
  std::vector<std::pair<store::Entry, bool>> all() {
    std::scoped_lock lock(mu_);
    return entries_;
  }
  std::vector<std::string> contents() {
    std::scoped_lock lock(mu_);
    std::vector<std::string> out;
    for (auto& [e, dup] : entries_) out.push_back(e.Content);
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<store::Entry, bool>> entries_;
};

class FakeForeground : public platwin::ForegroundApp {
 public:
  platwin::AppSource Source() override { return source; }
  platwin::AppSource source;
};

// Stop() also serves the tests as a flush: a trigger given before it has set
// `pending` and the wake-up, and the task takes a ready wake-up before `done`,
// so it runs that capture before it ends.
class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("clipwatch-test-" + std::to_string(rd()));
    fs::create_directories(dir_);
    auto s = store::Open((dir_ / "kavri.db").string());
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    store_ = std::move(*s);
    pipeline_ = std::make_unique<clipops::Pipeline>(store_, dir_.string());
    foreground_ = std::make_shared<FakeForeground>();
    platwin::Platform plat;
    plat.Foreground = foreground_;
    watcher_ = Watcher::New(*pipeline_, plat, reports_.sink());
    watcher_->SetClipboard(clip_.reader());
  }
  void TearDown() override {
    clip_.Open();
    watcher_.reset();
    (void)store_->Close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A change by another program that the watcher must report: proves that
  // every earlier trigger has been handled.
  void Barrier(const std::string& text) {
    size_t before = reports_.all().size();
    clip_.SetText(text);
    watcher_->Trigger();
    ASSERT_TRUE(reports_.WaitCount(before + 1));
    ASSERT_EQ(reports_.contents().back(), text);
  }

  fs::path dir_;
  std::shared_ptr<store::Store> store_;
  std::unique_ptr<clipops::Pipeline> pipeline_;
  std::shared_ptr<FakeForeground> foreground_;
  FakeClipboard clip_;
  Reports reports_;
  std::unique_ptr<Watcher> watcher_;
};

TEST_F(WatcherTest, StartCapturesWhatTheClipboardHolds) {
  clip_.SetText("at start");
  foreground_->source = {"notepad.exe", "C:\\Windows\\notepad.exe", true};
  ASSERT_TRUE(watcher_->Start().has_value());
  ASSERT_TRUE(reports_.WaitCount(1));
  auto [entry, dup] = reports_.all()[0];
  EXPECT_EQ(entry.Content, "at start");
  EXPECT_FALSE(dup);
  EXPECT_GT(entry.ID, 0);
  EXPECT_EQ(entry.SourceApp, "notepad.exe");
  EXPECT_EQ(entry.SourceAppPath, std::optional<std::string>("C:\\Windows\\notepad.exe"));
  EXPECT_GT(entry.Timestamp, 1600000000000);  // the current time in Unix milliseconds

  // A failed source lookup leaves the source empty.
  foreground_->source = {"ignored.exe", "C:\\ignored.exe", false};
  Barrier("second");
  EXPECT_EQ(reports_.all().back().first.SourceApp, "");
  EXPECT_FALSE(reports_.all().back().first.SourceAppPath.has_value());
}

TEST_F(WatcherTest, BurstDuringOneCaptureGivesExactlyOneMore) {
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  clip_.SetText("burst");
  clip_.Close();
  watcher_->Trigger();
  ASSERT_TRUE(clip_.WaitReads(1));  // the first capture is inside the reader
  for (int i = 0; i < 10; ++i) watcher_->Trigger();
  clip_.Open();
  watcher_->Stop();
  EXPECT_EQ(clip_.reads(), 2);
  // The second reading repeats the first under no change counter: it reaches
  // the pipeline, which merges it.
  auto reports = reports_.all();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_FALSE(reports[0].second);
  EXPECT_TRUE(reports[1].second);
}

TEST_F(WatcherTest, OwnWritesAreSkipped) {
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  watcher_->MarkOwnWrite();
  clip_.SetText("written by us");
  watcher_->Trigger();
  watcher_->Stop();  // flush
  EXPECT_TRUE(reports_.all().empty());
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  Barrier("written by someone else");
  EXPECT_EQ(reports_.contents(), std::vector<std::string>{"written by someone else"});
  EXPECT_EQ(clip_.reads(), 2);  // the own write was read, then dropped
}

// Two writes of ours in a row while the task is busy: the capture that
// starts after the second mark but before that write's notice covers the
// first write's notice; the second notice asks for one more capture, which
// is ours too. (A single flag took both marks for one, and that capture
// stored the program's own write: an entry deleted after its paste came
// back.)
TEST_F(WatcherTest, AMarkMadeWhileACaptureStartsWaitsForItsOwnNotice) {
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  clip_.SetText("copied elsewhere");
  clip_.Close();
  watcher_->Trigger();
  ASSERT_TRUE(clip_.WaitReads(1));  // that capture is inside the reader
  watcher_->MarkOwnWrite();
  clip_.SetText("our first write");
  watcher_->Trigger();  // its notice
  watcher_->MarkOwnWrite();
  clip_.SetText("our second write");  // its notice comes later
  clip_.Pass(1);
  ASSERT_TRUE(clip_.WaitReads(2));  // the capture of the first notice has started
  watcher_->Trigger();               // the second write's notice
  clip_.Open();
  watcher_->Stop();  // flush
  EXPECT_EQ(clip_.reads(), 3);
  EXPECT_EQ(reports_.all().size(), 1u) << "only the other program's copy";

  // A copy by another program after our write, both noticed before the
  // task gets to them: the reading is that copy, and it is stored.
  const size_t before = reports_.all().size();
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  clip_.Close();
  clip_.SetText("held");
  watcher_->Trigger();
  ASSERT_TRUE(clip_.WaitReads(4));
  watcher_->MarkOwnWrite();
  clip_.SetText("ours");
  watcher_->Trigger();
  clip_.SetText("theirs after ours");
  watcher_->Trigger();
  clip_.Open();
  watcher_->Stop();
  EXPECT_EQ(clip_.reads(), 5);
  ASSERT_EQ(reports_.all().size(), before + 2) << "the held capture and the copy after ours";
  EXPECT_EQ(reports_.contents().back(), "theirs after ours");
}

// A write that failed takes its mark back, so the user's next copy is
// captured; a newer mark than the one cancelled stays in force.
TEST_F(WatcherTest, CancelledOwnWriteMarks) {
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  uint64_t mark = watcher_->MarkOwnWrite();
  watcher_->CancelOwnWrite(mark);
  Barrier("copied after a failed write");

  uint64_t older = watcher_->MarkOwnWrite();
  uint64_t newer = watcher_->MarkOwnWrite();
  EXPECT_NE(older, newer);
  watcher_->CancelOwnWrite(older);  // not the mark in force: nothing changes
  clip_.SetText("our second write");
  watcher_->Trigger();
  watcher_->Stop();  // flush
  EXPECT_EQ(reports_.contents(), std::vector<std::string>{"copied after a failed write"});

  // A cancel after the capture consumed the mark leaves a later copy alone.
  watcher_->CancelOwnWrite(newer);
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  Barrier("copied elsewhere");
}

TEST_F(WatcherTest, ReadingsMarkedNotForHistoryAreDropped) {
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  Barrier("before");
  const ClipState marked[] = {
      {.Kind = ClipKind::kText, .Text = "hunter2", .NotForHistory = true},
      {.Kind = ClipKind::kImage, .ImageBytes = "png bytes", .ImagesExt = "png", .NotForHistory = true},
      {.Kind = ClipKind::kFiles, .Files = {"C:\\vault.kdbx"}, .NotForHistory = true},
  };
  for (const ClipState& m : marked) {
    clip_.Set(m);
    watcher_->Trigger();
    watcher_->Stop();  // flush
    watcher_->SkipInitial();
    ASSERT_TRUE(watcher_->Start().has_value());
  }
  EXPECT_EQ(reports_.contents(), std::vector<std::string>{"before"});
  EXPECT_EQ(clip_.reads(), 4);
  // The marked text is not the last reading: copied again without a marker it
  // is captured.
  Barrier("hunter2");
}

TEST_F(WatcherTest, UnchangedReadingsAreSkipped) {
  std::atomic<int64_t> seq{5};
  watcher_->SetSequence([&] { return seq.load(); });
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  clip_.SetText("same");
  watcher_->Trigger();
  ASSERT_TRUE(reports_.WaitCount(1));
  watcher_->Trigger();  // the counter and the reading unchanged: dropped
  watcher_->Stop();     // flush
  EXPECT_EQ(clip_.reads(), 2);
  EXPECT_EQ(reports_.all().size(), 1u);
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  seq = 6;
  Barrier("same");  // the counter changed: the user copied it again
  EXPECT_EQ(reports_.contents(), (std::vector<std::string>{"same", "same"}));
  EXPECT_TRUE(reports_.all().back().second);  // merged by the pipeline

  // The counter unchanged but a different reading (formats rendered late).
  Barrier("late format");
  EXPECT_EQ(reports_.all().size(), 3u);
}

TEST_F(WatcherTest, OwnWriteStillAdvancesTheCounter) {
  std::atomic<int64_t> seq{1};
  watcher_->SetSequence([&] { return seq.load(); });
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  Barrier("first");
  // Our own write of the same text: skipped, and it leaves the key alone.
  seq = 2;
  watcher_->MarkOwnWrite();
  watcher_->Trigger();
  watcher_->Stop();
  ASSERT_TRUE(watcher_->Start().has_value());  // initial capture: counter 2, same key
  watcher_->Stop();
  EXPECT_EQ(reports_.all().size(), 1u);
  EXPECT_EQ(clip_.reads(), 3);
}

TEST_F(WatcherTest, CounterOfZeroOrNoneLetsEveryTriggerThrough) {
  for (bool install : {false, true}) {
    SCOPED_TRACE(install);
    if (install) watcher_->SetSequence([] { return int64_t{0}; });
    size_t before = reports_.all().size();
    clip_.SetText("again and again");
    ASSERT_TRUE(watcher_->Start().has_value());
    watcher_->Trigger();
    watcher_->Stop();
    watcher_->SkipInitial();
    ASSERT_TRUE(watcher_->Start().has_value());
    watcher_->Trigger();
    watcher_->Stop();
    EXPECT_GE(reports_.all().size(), before + 2);
  }
}

TEST_F(WatcherTest, PauseSpendsTheOwnWriteMark) {
  clip_.SetText("while paused");
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  watcher_->SetPaused(true);
  watcher_->MarkOwnWrite();
  watcher_->Trigger();
  watcher_->Stop();  // the paused capture has run
  EXPECT_EQ(clip_.reads(), 0);
  EXPECT_TRUE(reports_.all().empty());

  watcher_->SetPaused(false);
  ASSERT_TRUE(watcher_->Start().has_value());  // the initial capture is not an own write
  watcher_->Stop();
  EXPECT_EQ(reports_.contents(), std::vector<std::string>{"while paused"});
}

// A change noticed during a pause while the task is still busy with an
// earlier one: the task reaches it only after the pause has ended, and must
// not read the clipboard for it then.
TEST_F(WatcherTest, ChangeNoticedDuringAPauseIsNotCapturedAfterIt) {
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  clip_.SetText("before the pause");
  clip_.Close();
  watcher_->Trigger();
  ASSERT_TRUE(clip_.WaitReads(1));  // the task is inside the reader
  watcher_->SetPaused(true);
  watcher_->Trigger();
  watcher_->SetPaused(false);
  clip_.Open();
  watcher_->Stop();
  EXPECT_EQ(clip_.reads(), 1);
  EXPECT_EQ(reports_.contents(), std::vector<std::string>{"before the pause"});
}

TEST_F(WatcherTest, StopJoinsAndLaterTriggersAreIgnored) {
  clip_.SetText("x");
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  watcher_->Stop();
  watcher_->Stop();  // twice is harmless
  watcher_->Trigger();
  watcher_->Trigger();
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());  // nothing was pending, no initial capture
  watcher_->Stop();
  EXPECT_EQ(clip_.reads(), 0);

  // The skip applies to one Start only.
  ASSERT_TRUE(watcher_->Start().has_value());
  ASSERT_TRUE(reports_.WaitCount(1));
  // Start while running ends the running task first.
  ASSERT_TRUE(watcher_->Start().has_value());
  ASSERT_TRUE(reports_.WaitCount(2));
  watcher_->Stop();
  EXPECT_EQ(clip_.reads(), 2);
}

TEST_F(WatcherTest, StopWaitsForTheRunningCapture) {
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  clip_.SetText("slow");
  clip_.Close();
  watcher_->Trigger();
  ASSERT_TRUE(clip_.WaitReads(1));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    watcher_->Stop();
    stopped = true;
  });
  EXPECT_FALSE(stopped.load());  // held by the capture inside the reader
  clip_.Open();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(reports_.contents(), std::vector<std::string>{"slow"});
}

TEST_F(WatcherTest, EmptyClipboardReportsTheEmptyEntry) {
  ASSERT_TRUE(watcher_->Start().has_value());
  ASSERT_TRUE(reports_.WaitCount(1));
  EXPECT_EQ(reports_.all()[0].first, store::Entry{});
  EXPECT_FALSE(reports_.all()[0].second);
}

TEST_F(WatcherTest, CaptureErrorsAreLoggedAndNotReported) {
  std::mutex log_mu;
  std::vector<std::string> lines;
  support::SetLogOutput([&](std::string_view line) {
    std::scoped_lock lock(log_mu);
    lines.emplace_back(line);
  });
  ASSERT_TRUE(store_->Close().has_value());
  clip_.SetText("cannot be stored");
  ASSERT_TRUE(watcher_->Start().has_value());
  watcher_->Stop();
  support::SetLogOutput({});
  EXPECT_TRUE(reports_.all().empty());
  std::scoped_lock lock(log_mu);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" clipwatch: capture: "), std::string::npos) << lines[0];
}

// The shell's writers mark their change as the program's own before they
// write, so pasting an entry back is not captured again; a copy by another
// program afterwards is.
TEST_F(WatcherTest, WritesThroughTheInstalledWritersAreNotCaptured) {
  clipops::WireClipboard(
      [this](std::string_view text) {
        watcher_->MarkOwnWrite();
        clip_.SetText(std::string(text));
        watcher_->Trigger();  // the system's change notice
        return support::Ok();
      },
      {}, {}, {});
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  store::Entry e{.ContentType = "text", .Content = "pasted back"};
  ASSERT_TRUE(clipops::WriteClipboard(e, /*plain=*/false).has_value());
  watcher_->Stop();  // flush
  EXPECT_TRUE(reports_.all().empty());
  EXPECT_EQ(clip_.reads(), 1);
  watcher_->SkipInitial();
  ASSERT_TRUE(watcher_->Start().has_value());
  Barrier("copied elsewhere");
  clipops::WireClipboard([](std::string_view) { return support::Ok(); }, {}, {}, {});
}

TEST(PayloadOf, Keys) {
  std::string img(200, 'x');
  std::string img2 = img;
  img2[100] = 'y';  // the same size, first 64 and last 32 bytes
  std::string img3 = img;
  img3[10] = 'y';
  EXPECT_EQ(payloadOf(ClipState{.Kind = ClipKind::kImage, .ImageBytes = img}),
            payloadOf(ClipState{.Kind = ClipKind::kImage, .ImageBytes = img2}));
  EXPECT_NE(payloadOf(ClipState{.Kind = ClipKind::kImage, .ImageBytes = img}),
            payloadOf(ClipState{.Kind = ClipKind::kImage, .ImageBytes = img3}));
  EXPECT_EQ(payloadOf(ClipState{.Kind = ClipKind::kImage, .ImageBytes = "abc"}),
            std::string("\x02:9:3:abc:abc", 13));
  EXPECT_EQ(payloadOf(ClipState{.Kind = ClipKind::kText, .Text = "hi"}), std::string("\0:2:hi", 6));
  EXPECT_EQ(payloadOf(ClipState{.Kind = ClipKind::kHTML, .HTML = "<b>"}), "\x01:3:<b>");
  EXPECT_EQ(payloadOf(ClipState{.Kind = ClipKind::kHTML, .Text = "t", .HTML = "<b>"}), "\x01:1:t");
  EXPECT_EQ(payloadOf(ClipState{.Kind = ClipKind::kFiles, .Files = {"C:\\a", "C:\\b"}}),
            "\x03:4:C:\\a");
  EXPECT_EQ(payloadOf(ClipState{}), std::string("\0:0:", 4));
  // The same text under different kinds differs.
  EXPECT_NE(payloadOf(ClipState{.Kind = ClipKind::kText, .Text = "t"}),
            payloadOf(ClipState{.Kind = ClipKind::kHTML, .Text = "t"}));
  std::string key = payloadOf(ClipState{.Kind = ClipKind::kImage, .ImageBytes = img});
  EXPECT_EQ(key, "\x02:" + std::to_string(3 + 1 + 64 + 1 + 32) + ":200:" + std::string(64, 'x') +
                     ":" + std::string(32, 'x'));
}

}  // namespace
}  // namespace kavri::clipwatch
