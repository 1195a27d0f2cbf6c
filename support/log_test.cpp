/*
 * Checks the process-wide logger from its callers' side: the shape of a line, whole lines under
 * concurrent writers, a sink that logs, and output to a C stream. The fixture's tests route lines
 * into a vector through a sink and read a copy back, while the plain tests install and remove
 * their own destination. The destination is global state, so each test puts standard error back
 * before it ends.
 */
#include "support/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/clock.h"

namespace support {
namespace {

// Collects the lines the logger hands to its sink; restores standard error.
class LogCapture : public testing::Test {
 protected:
  void SetUp() override {
    SetLogOutput([this](std::string_view line) {
      std::scoped_lock lock(mu_);
      lines_.emplace_back(line);
    });
  }
  // The sink holds this fixture's address, so it has to be removed before the fixture is
  // destroyed.
  void TearDown() override { SetLogOutput(nullptr); }

  std::vector<std::string> Lines() {
    std::scoped_lock lock(mu_);
    return lines_;
  }

  // Lines() does not take the logger's lock, so this mutex keeps its copy apart from a sink call
  // in progress.
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(LogCapture, LineHasLocalTimestampAndOneNewline) {
  const std::string before = FormatLocalLogTime(NowMillis());
  Logf("kavri: started {} of {}", 1, Quote("x"));
  LogLine("already ends\n");
  LogLine("");
  const std::string after = FormatLocalLogTime(NowMillis());

  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::regex shape(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_search(line, shape)) << line;
    ASSERT_GE(line.size(), 20u);
    // Same fixed-width layout, so text order is time order.
    const std::string stamp = line.substr(0, 19);
    // Equality has to pass, because stamps count whole seconds and the calls can fall within one.
    EXPECT_LE(before, stamp);
    EXPECT_GE(after, stamp);
  }
  EXPECT_EQ(lines[0].substr(20), "kavri: started 1 of \"x\"\n");
  EXPECT_EQ(lines[1].substr(20), "already ends\n");
  // An empty message leaves only the 19-character stamp, a space and the newline, so the cut is at
  // 19 to show the space too.
  EXPECT_EQ(lines[2].substr(19), " \n");
}

TEST_F(LogCapture, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 500;
  {
    // Leaving this block joins the threads, so every line is in before Lines() is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        // A long body makes torn writes likely if the lock were missing.
        const std::string body(200, static_cast<char>('a' + t));
        for (int i = 0; i < kLinesEach; ++i) Logf("t{} n{} {}", t, i, body);
      });
    }
  }
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesEach));
  // Group 3 takes the first body letter and the back-reference demands 199 more of it, 200 in all,
  // so a body mixed from two threads does not match.
  const std::regex whole(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} t(\d) n(\d+) ([a-h])\3{199}\n$)");
  std::vector<std::vector<int>> seen(kThreads);
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(m[3].str()[0], 'a' + t);
    seen[t].push_back(std::stoi(m[2]));
  }
  // Each thread's lines arrive in the order it wrote them.
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kLinesEach));
    for (int i = 0; i < kLinesEach; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(Log, SinkThatLogsDoesNotDeadlock) {
  std::vector<std::string> lines;
  SetLogOutput([&](std::string_view line) {
    lines.emplace_back(line);
    if (lines.size() == 1) LogLine("from inside the sink");  // goes to standard error
  });
  testing::internal::CaptureStderr();
  LogLine("outer");
  LogLine("second");
  const std::string err = testing::internal::GetCapturedStderr();
  // The sink refers to the local vector, and a failing ASSERT returns at once, so the sink is
  // removed first.
  SetLogOutput(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], testing::EndsWith(" outer\n"));
  EXPECT_THAT(lines[1], testing::EndsWith(" second\n"));
  EXPECT_THAT(err, testing::EndsWith(" from inside the sink\n"));
}

TEST(Log, FileOutputAndRestore) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("support_log_test_" + std::to_string(NowMillis()));
  std::FILE* f = std::fopen(path.string().c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  SetLogFile(f);
  LogLine("to the file");
  SetLogOutput(nullptr);
  testing::internal::CaptureStderr();
  LogLine("to stderr");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::EndsWith(" to stderr\n"));

  // Switching an update stream from writing to reading needs a repositioning call.
  std::rewind(f);
  char buf[256] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::filesystem::remove(path);
  const std::string got(buf, n);
  EXPECT_TRUE(std::regex_match(got, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d to the file\n)")))
      << got;
}

}  // namespace
}  // namespace support
