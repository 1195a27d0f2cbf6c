/*
 * Runs the program's entry routine inside the test process and checks its exit status, the version
 * it hands on and the lines it logs. Home points at a temporary folder, Run is a lambda in place
 * of the application, and Stderr gathers lines in a string. In the table test the log file or the
 * gathered text loses its time stamps in Lines and is then compared whole, which pins the order of
 * the lines as well as their wording.
 */
#include "cmd/kavri/entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nodra/app/faults.h"
#include "support/log.h"
#include "support/testutil/tempdir.h"

namespace kavri::entry {
namespace {

namespace fs = std::filesystem;

// The lines of a log text without their date and time prefix
// ("2006/01/02 15:04:05 "); continuation lines are kept as they are.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The prefix is 20 characters long, and the size test comes first so that the three indexes
    // are in range. A line with nothing after its prefix is exactly 20 long and is kept whole.
    bool stamped = line.size() > 20 && line[4] == '/' && line[7] == '/' && line[13] == ':';
    out.push_back(stamped ? line.substr(20) : line);
  }
  return out;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StartupLogPath, UnderTheHomeFolder) {
  EXPECT_EQ(startupLogPath(""), "");
  fs::path want = fs::path("home") / "AppData" / "Roaming" / "kavri" / "kavri-startup.log";
  EXPECT_EQ(fs::path(startupLogPath("home")), want);
}

TEST(Entry, LinesAndStatus) {
  struct Case {
    const char* name;
    bool folder;  // the start-up log's folder exists
    std::string version;
    bool run_fails;
    std::vector<std::string> log;  // "" stands for the path in the first line
    int status;
  };
  const Case cases[] = {
      {"clean run", true, "0.2.0", false,
       {"=== kavri 0.2.0 starting, log at @ ===", "run", "=== kavri exited cleanly ==="}, 0},
      {"failed run", true, "0.2.0", true,
       {"=== kavri 0.2.0 starting, log at @ ===", "run", "kavri: open store: disk on fire"}, 1},
      {"no version", true, "", false,
       {"=== kavri devel starting, log at @ ===", "run", "=== kavri exited cleanly ==="}, 0},
      {"first start: no folder yet", false, "0.2.0", false,
       {"run", "=== kavri exited cleanly ==="}, 0},
      {"no folder, failed run", false, "", true, {"run", "kavri: open store: disk on fire"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::testutil::TempDir home;
    fs::path log_path = fs::path(startupLogPath(home.path().string()));
    if (c.folder) {
      fs::create_directories(log_path.parent_path());
      // Old content makes the whole-file comparison below fail if Entry appends to a previous log
      // instead of replacing it. The temporary stream closes at the end of this statement, before
      // Entry runs.
      std::ofstream(log_path) << "a much longer line from the previous run that must go\n";
    }
    std::string stderr_text;
    // Some cases pass an empty version, so a non-empty start value tells a Run that got "" from a
    // Run that was never called.
    std::string run_version = "unset";
    int status = Entry({
        .Home = home.path().string(),
        .Version = c.version,
        .Run = [&](uiapp::Options o) -> support::Status {
          run_version = o.Version;
          // Goes through the shared log function, so it lands among the expected lines only if
          // Entry has set the log's target before calling Run.
          support::LogLine("run");
          if (c.run_fails) return support::Err("kavri: open store: disk on fire");
          return support::Ok();
        },
        .Stderr = [&](std::string_view line) { stderr_text += line; },
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(run_version, c.version) << "Run gets the raw version";
    std::vector<std::string> want = c.log;
    for (auto& l : want) {
      // The temporary folder differs from run to run, so the expected line carries '@' until the
      // real path is known.
      if (auto at = l.find('@'); at != std::string::npos) l.replace(at, 1, log_path.string());
    }
    if (c.folder) {
      EXPECT_EQ(Lines(ReadFile(log_path)), want);
      EXPECT_EQ(stderr_text, "");
#ifndef _WIN32
      EXPECT_EQ(fs::status(log_path).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read);
#endif
    } else {
      EXPECT_FALSE(fs::exists(log_path)) << "the entry does not create the folder";
      // With no folder to write to, the lines reach Stderr and the one naming the log path is
      // absent.
      EXPECT_EQ(Lines(stderr_text), want);
    }
  }
}

TEST(Entry, NoHomeFolderLogsToStderr) {
  std::string stderr_text;
  int status = Entry({.Home = "",
                      .Run = [](uiapp::Options) { return support::Ok(); },
                      .Stderr = [&](std::string_view line) { stderr_text += line; }});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Lines(stderr_text), std::vector<std::string>{"=== kavri exited cleanly ==="});
}

// A fault reported while Kavri runs is one log entry: the site and message,
// then the stack on the following lines.
TEST(Entry, FaultsGoToTheLog) {
  support::testutil::TempDir home;
  fs::path log_path = fs::path(startupLogPath(home.path().string()));
  fs::create_directories(log_path.parent_path());
  int status = Entry({.Home = home.path().string(), .Run = [](uiapp::Options) {
                        nodra::app::ReportFault(
                            "window procedure",
                            std::make_exception_ptr(std::runtime_error("bad pointer")));
                        return support::Ok();
                      }});
  // Run returned Ok after reporting, so the fault is logged without changing the exit status.
  EXPECT_EQ(status, 0);
  std::vector<std::string> lines = Lines(ReadFile(log_path));
  // Start, fault and exit lines make at least three. ASSERT ends the test here, before lines[1] is
  // read from a shorter vector.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "fault in window procedure: bad pointer");
  EXPECT_EQ(lines.back(), "=== kavri exited cleanly ===");
}

}  // namespace
}  // namespace kavri::entry
