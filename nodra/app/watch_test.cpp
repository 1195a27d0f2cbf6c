/*
 * Checks WatchDirectory from argument checks to real change reports. The first tests need no
 * backend; the last two are alternatives chosen by platform, one expecting kErrUnsupported and the
 * other watching a temporary folder on Windows. There the wake callback counts under a mutex while
 * the test thread waits, drains names with Changes and then closes.
 */
#include "nodra/app/watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "nodra/app/errors.h"

namespace nodra::app {
namespace {

TEST(WatchDirectory, NeedsAWakeFunction) {
  support::Result<DirectoryWatch> w = WatchDirectory(".", nullptr);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Message(), "app: WatchDirectory needs a wake function");
}

TEST(WatchDirectory, AnEmptyWatchClosesAndHasNoChanges) {
  DirectoryWatch w;
  EXPECT_TRUE(w.Close().has_value());
  DirectoryChanges c = w.Changes();
  EXPECT_TRUE(c.Names.empty());
  EXPECT_FALSE(c.Resync);
}

#ifndef _WIN32
TEST(WatchDirectory, UnsupportedWithoutABackend) {
  support::Result<DirectoryWatch> w =
      WatchDirectory(std::filesystem::temp_directory_path().string(), [] {});
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(w.error().SameAs(kErrUnsupported)) << w.error().Message();
}
#else
// A real watch of a temporary folder: a written file wakes once and comes
// back as its name; changes in a subdirectory are not reported; a missing
// folder is the backend's error unchanged.
TEST(WatchDirectory, ReportsChangedNames) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() /
                 ("kavri-app-watch-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  // Both folders exist before the watch opens, so their creation is not among the awaited changes.
  fs::create_directories(dir / "sub");
  std::mutex mu;
  std::condition_variable cv;
  int wakes = 0;
  // The callback borrows mu, cv and wakes. They are declared before w and so destroyed after it,
  // when its destructor has already ended the watch task.
  support::Result<DirectoryWatch> w = WatchDirectory(dir.string(), [&] {
    std::scoped_lock lock(mu);
    wakes++;
    cv.notify_all();
  });
  ASSERT_TRUE(w.has_value()) << w.error().Message();
  std::ofstream(dir / "sub" / "inner.txt") << "x";
  std::ofstream(dir / "notes.txt") << "hello";
  {
    std::unique_lock lock(mu);
    // The predicate also catches a wake that came before this wait began.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return wakes > 0; }));
  }
  // Gather until the file's name came (it may follow the subdirectory's).
  std::vector<std::string> names;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::find(names.begin(), names.end(), "notes.txt") == names.end() &&
         std::chrono::steady_clock::now() < deadline) {
    DirectoryChanges c = w->Changes();
    EXPECT_FALSE(c.Resync);
    names.insert(names.end(), c.Names.begin(), c.Names.end());
    std::unique_lock lock(mu);
    // No predicate here: a wake or 20 ms, whichever comes first, leads to another drain.
    cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "notes.txt"), names.end());
  // A change inside the subdirectory would carry a separator, as in "sub/inner.txt"; the bare name
  // "sub" is allowed.
  for (const std::string& n : names) EXPECT_EQ(n.find('/'), std::string::npos) << n;
  EXPECT_TRUE(w->Close().has_value());
  EXPECT_TRUE(w->Close().has_value());
  fs::remove_all(dir);

  support::Result<DirectoryWatch> missing = WatchDirectory((dir / "missing").string(), [] {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message().rfind("filewatch: CreateFile ", 0), 0u)
      << missing.error().Message();
}
#endif

}  // namespace
}  // namespace nodra::app
