// The directory backend under Wine's real Win32 with an independent writer:
// the files change from the Linux side (a shell that Wine runs as a Unix
// process) in a temporary folder that the watch sees through drive Z:.
// Every wait is for a condition, bounded by a generous deadline.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "nodra/internal/filewatch/watch.h"
#include "nodra/internal/platform/faults.h"
#include "support/utf.h"

namespace nodra::filewatch {
namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 30s;

std::wstring wide(std::string_view s) {
  std::u16string u = support::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

bool exists(const std::string& linux_path) {
  return GetFileAttributesW(wide("Z:" + linux_path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits until pred holds, checking whenever `changed` is notified and at
// least every 20 ms; false when the deadline passes first.
bool waitUntil(std::mutex& mu, std::condition_variable& changed, const std::function<bool()>& pred,
               std::chrono::steady_clock::duration limit = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mu);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    changed.wait_for(lock, 20ms);
  }
  return true;
}

// A temporary folder on the Linux side with the watched directory "w" and a
// control folder for the writer's completion marks; a watch on it that
// records every wake and every name the task posts (through the skip
// function, which sees each name before the queue does).
class DirectoryWatchTest : public testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ =
        "/tmp/kavri-filewatch-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++n);
    {
      std::scoped_lock lock(mu_);
      parts_.clear();
      wakes_ = 0;
    }
    ASSERT_TRUE(exists("/bin/sh")) << "the Linux side is not reachable through Z:";
    shell("rm -rf '" + root_ + "' && mkdir -p '" + root_ + "/w'", false);
  }
  void TearDown() override {
    release();
    watch_.reset();
    shell("rm -rf '" + root_ + "'", false);
  }

  std::string dir() const { return root_ + "/w"; }
  std::string winDir() const {
    std::string p = "Z:" + dir();
    for (char& c : p) c = c == '/' ? '\\' : c;
    return p;
  }

  // Runs script in /bin/sh inside the watched directory (or /tmp) and waits
  // for it to end with status 0.
  void shell(const std::string& script, bool in_dir = true) {
    // The shell's status goes to a mark file beside the root, outside
    // anything watched.
    const std::string mark = root_ + ".done-" + std::to_string(++shells_);
    const std::string where = in_dir ? dir() : "/tmp";
    const std::string line = "PATH=/usr/local/bin:/usr/bin:/bin; cd '" + where + "' && { " +
                             script + " ; } ; echo $? > '" + mark + ".tmp' && mv '" + mark +
                             ".tmp' '" + mark + "'";
    std::wstring cmd = L"Z:\\bin\\sh -c \"" + wide(line) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    // A Unix process gives no handle to wait on: wait for its mark instead.
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    std::mutex mu;
    std::condition_variable never;
    ASSERT_TRUE(waitUntil(mu, never, [&] { return exists(mark); }))
        << "shell did not end: " << script;
    const std::wstring win_mark = wide("Z:" + mark);
    std::string status;
    std::getline(std::ifstream(std::filesystem::path(win_mark)), status);
    DeleteFileW(win_mark.c_str());
    EXPECT_EQ(status, "0") << "shell failed: " << script;
  }

  void open(bool tree = false) {
    auto w = openWatch(
        winDir(), tree,
        [this](std::string_view part) {
          std::scoped_lock lock(mu_);
          parts_.emplace_back(part);
          changed_.notify_all();
          return false;
        },
        [this] {
          std::unique_lock lock(mu_);
          wakes_++;
          changed_.notify_all();
          changed_.wait(lock, [this] { return !hold_; });
        });
    ASSERT_TRUE(w.has_value()) << w.error().Message();
    watch_ = std::move(*w);
  }

  bool seenPart(const std::string& part) {
    return waitUntil(mu_, changed_, [&] {
      for (const std::string& p : parts_) {
        if (p == part) return true;
      }
      return false;
    });
  }
  int wakes() {
    std::scoped_lock lock(mu_);
    return wakes_;
  }
  // Drains until the names hold `last` or a resync comes (then the names
  // are what came before it); the names in
  // arrival order across the drains.
  Changes drainThrough(const std::string& last) {
    Changes all;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      Changes c = watch_->Drain();
      all.Names.insert(all.Names.end(), c.Names.begin(), c.Names.end());
      all.Resync = all.Resync || c.Resync;
      for (const std::string& n : all.Names) {
        if (n == last) return all;
      }
      if (all.Resync) return all;
      std::unique_lock lock(mu_);
      changed_.wait_for(lock, 20ms);
    }
    return all;
  }
  void release() {
    std::scoped_lock lock(mu_);
    hold_ = false;
    changed_.notify_all();
  }

  std::string root_;
  int shells_ = 0;
  std::unique_ptr<Watch> watch_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> parts_;  // guarded by mu_
  int wakes_ = 0;                   // guarded by mu_
  bool hold_ = false;               // guarded by mu_: the wake blocks while set
};

TEST_F(DirectoryWatchTest, BurstsAreDeduplicatedWithOneWake) {
  struct Case {
    const char* name;
    std::string setup;  // before the watch opens
    std::string burst;
    // Once the watch has seen this name, `then` runs (a subdirectory made by
    // the burst is watched from the moment its name came).
    std::string seen;
    std::string then;
    bool tree;
    std::set<std::string> want;     // exactly these names (the end mark aside)
    std::set<std::string> allowed;  // may come as well
  };
  const Case cases[] = {
      {"one file written 100 times",
       "",
       "for i in $(seq 100); do echo $i >> a.txt; done; touch b.txt",
       "",
       "",
       false,
       {"a.txt", "b.txt"},
       {}},
      {"renames and removals",
       "echo x > old.txt; echo y > gone.txt",
       "mv old.txt new.txt; rm gone.txt",
       "",
       "",
       false,
       {"old.txt", "new.txt", "gone.txt"},
       {}},
      {"no subtree",
       "mkdir old",
       "mkdir sub; touch old/inner",
       "sub",
       "touch sub/inner; echo x > sub/inner; echo x > old/inner; touch top",
       false,
       {"sub", "top"},
       {"old"}},
      {"subtree names with slashes",
       "",
       "mkdir sub",
       "sub",
       "echo x > sub/inner; mkdir sub/deeper",
       true,
       {"sub", "sub/inner", "sub/deeper"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (!c.setup.empty()) shell(c.setup);
    open(c.tree);
    if (c.seen.empty()) {
      shell(c.burst + "; touch zz-end");
    } else {
      shell(c.burst);
      ASSERT_TRUE(seenPart(c.seen));
      shell(c.then + "; touch zz-end");
    }
    ASSERT_TRUE(seenPart("zz-end"));
    EXPECT_EQ(wakes(), 1);
    Changes got = drainThrough("zz-end");
    EXPECT_FALSE(got.Resync);
    std::set<std::string> names(got.Names.begin(), got.Names.end());
    EXPECT_EQ(names.size(), got.Names.size()) << "a name came twice";
    names.erase("zz-end");
    for (const std::string& a : c.allowed) names.erase(a);
    EXPECT_EQ(names, c.want);
  }
}

TEST_F(DirectoryWatchTest, TheWatchedDirectoryGoingAwayIsAResync) {
  struct Case {
    const char* name;
    std::string script;  // run in the root
  };
  const Case cases[] = {
      {"deleted", "rm -rf w"},
      {"renamed", "mv w w-moved"},
      {"replaced", "mv w w-old && mkdir w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    open();
    shell("cd .. && " + c.script);
    Changes got = drainThrough("");
    EXPECT_TRUE(got.Resync);
    EXPECT_TRUE(got.Names.empty());
    // The task has ended; the watch stays silent and still closes.
    if (exists(dir())) shell("touch later");
    EXPECT_TRUE(watch_->Close().has_value());
    EXPECT_FALSE(watch_->Drain().Resync);
  }
}

TEST_F(DirectoryWatchTest, OverflowingTheBoundIsOneResync) {
  open();
  shell("for i in $(seq 2000); do : > f$i; done");
  ASSERT_TRUE(seenPart("f2000"));
  Changes got = watch_->Drain();
  EXPECT_TRUE(got.Resync);
  EXPECT_TRUE(got.Names.empty());
  EXPECT_EQ(wakes(), 1);
}

// More than the 64 KiB buffer holds, written while no read is outstanding
// (the task is held in the wake function): the system drops the changes and
// says so (Windows with a 0-byte result, Wine 8 with ERROR_NOTIFY_ENUM_DIR).
// Either is a resync, and the watch goes on.
TEST_F(DirectoryWatchTest, DroppedChangesAreAResyncAndTheWatchGoesOn) {
  {
    std::scoped_lock lock(mu_);
    hold_ = true;
  }
  open();
  shell("touch first");
  ASSERT_TRUE(waitUntil(mu_, changed_, [this] { return wakes_ == 1; }));
  const std::string pad(200, 'n');
  shell("for i in $(seq 300); do : > " + pad + "$i; done");
  release();
  Changes got = drainThrough(pad + "300");
  ASSERT_TRUE(got.Resync) << "all " << got.Names.size()
                          << " names came although they overflowed the buffer";
  shell("touch after");
  EXPECT_TRUE(seenPart("after"));
  EXPECT_EQ(drainThrough("after").Names, std::vector<std::string>{"after"});
}

TEST_F(DirectoryWatchTest, ClosesPromptlyWithAReadPending) {
  open();
  shell("touch one");
  ASSERT_TRUE(seenPart("one"));
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    (void)watch_->Close();
    closed = true;
    changed_.notify_all();
  });
  bool done = waitUntil(
      mu_, changed_, [&] { return closed.load(); }, 10s);
  if (!done) {
    ADD_FAILURE() << "Close did not return within 10 s";
    closer.detach();
    std::abort();
  }
  closer.join();
  // Closed: no more wakes, nothing queued.
  shell("touch two");
  EXPECT_EQ(wakes(), 1);
  EXPECT_TRUE(watch_->Drain().Names.empty());
}

TEST_F(DirectoryWatchTest, OpenFailures) {
  shell("echo x > plain.txt");
  struct Case {
    const char* name;
    std::string path;
    std::string prefix;  // of the message
  };
  const Case cases[] = {
      {"missing", winDir() + "\\missing", "filewatch: CreateFile " + winDir() + "\\missing: "},
      {"a regular file", winDir() + "\\plain.txt",
       "filewatch: ReadDirectoryChangesW " + winDir() + "\\plain.txt: "},
      {"NUL inside", winDir() + std::string("\0x", 2),
       "filewatch: CreateFile " + winDir() + std::string("\0x", 2) + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = openWatch(c.path, false, nullptr, [] {});
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().Message().substr(0, c.prefix.size()), c.prefix) << w.error().Message();
  }
}

// A wake function that throws ends the task: the failure is reported as a
// fault of the watch task and the queue is left with the resync mark.
TEST_F(DirectoryWatchTest, AThrowingWakeIsAFaultAndAResync) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<platform::Fault> faults;
  platform::SetFaultHandler([&](const platform::Fault& f) {
    std::scoped_lock lock(mu);
    faults.push_back(f);
    cv.notify_all();
  });
  auto w = openWatch(winDir(), false, nullptr, [] { throw std::runtime_error("wake failed"); });
  ASSERT_TRUE(w.has_value()) << w.error().Message();
  shell("touch one");
  bool reported = waitUntil(mu, cv, [&] { return !faults.empty(); });
  platform::SetFaultHandler(nullptr);
  ASSERT_TRUE(reported);
  EXPECT_EQ(faults[0].Where, "filewatch: watch task");
  EXPECT_EQ(faults[0].Message, "wake failed");
  Changes got = (*w)->Drain();
  EXPECT_TRUE(got.Resync);
  EXPECT_TRUE((*w)->Close().has_value());
}

// The handles the process holds, found by probing every handle value (Wine's
// GetProcessHandleCount always answers 0).
int openHandles() {
  int n = 0;
  for (uintptr_t v = 4; v < (1u << 13); v += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) n++;
  }
  return n;
}

// Opening and closing, failed opens and a task that ended by itself leave
// no handle behind.
TEST_F(DirectoryWatchTest, NoHandleOutlivesAWatch) {
  shell("echo x > plain.txt");
  auto cycle = [&] {
    auto ok = openWatch(winDir(), false, nullptr, [] {});
    ASSERT_TRUE(ok.has_value()) << ok.error().Message();
    EXPECT_TRUE((*ok)->Close().has_value());
    EXPECT_FALSE(openWatch(winDir() + "\\missing", false, nullptr, [] {}).has_value());
    EXPECT_FALSE(openWatch(winDir() + "\\plain.txt", false, nullptr, [] {}).has_value());
  };
  // A watch whose task ends by itself (its directory is moved away) before
  // Close. The directory is made and moved through Win32 here: Wine keeps
  // one handle for every Unix process it starts, which the count would see.
  const std::wstring gone = wide(winDir() + "\\gone");
  const std::wstring moved = wide(winDir() + "\\moved");
  auto ended = [&] {
    ASSERT_TRUE(CreateDirectoryW(gone.c_str(), nullptr));
    // A lock of its own: a lock's first contention may give it a handle
    // that it keeps until it goes.
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<bool> woken{false};
    auto w = openWatch(winDir() + "\\gone", false, nullptr, [&] {
      woken = true;
      cv.notify_all();
    });
    ASSERT_TRUE(w.has_value()) << w.error().Message();
    ASSERT_TRUE(MoveFileW(gone.c_str(), moved.c_str()));
    EXPECT_TRUE(waitUntil(mu, cv, [&] { return woken.load(); }));
    EXPECT_TRUE((*w)->Drain().Resync);
    EXPECT_TRUE((*w)->Close().has_value());
    EXPECT_TRUE(RemoveDirectoryW(moved.c_str()));
  };
  // The first round may set up what the system keeps for the process.
  cycle();
  ended();
  const int before = openHandles();
  // A path that leaks leaks every round; the system itself may make one
  // handle for the process at any moment (a lock's first contention).
  constexpr int kRounds = 5;
  for (int i = 0; i < kRounds; i++) {
    cycle();
    ended();
  }
  EXPECT_LE(openHandles(), before + 1);
}

// A volume root has no parent to guard it; the watch runs all the same.
TEST_F(DirectoryWatchTest, VolumeRootRunsUnguarded) {
  wchar_t system_dir[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system_dir, MAX_PATH), 2u);
  std::string drive =
      support::Utf16ToUtf8(std::u16string(reinterpret_cast<char16_t*>(system_dir), 2)) + "\\";
  std::atomic<int> wakes{0};
  std::mutex mu;
  std::condition_variable cv;
  auto w = openWatch(drive, false, nullptr, [&] {
    wakes++;
    cv.notify_all();
  });
  ASSERT_TRUE(w.has_value()) << w.error().Message();
  std::wstring file = wide(drive) + L"kavri-filewatch-" + std::to_wstring(GetCurrentProcessId());
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(waitUntil(mu, cv, [&] { return wakes.load() > 0; }));
  CloseHandle(h);
  Changes got = (*w)->Drain();
  EXPECT_FALSE(got.Resync);
  EXPECT_TRUE((*w)->Close().has_value());
}

}  // namespace
}  // namespace nodra::filewatch
