// Download decisions, names, free paths and chosen destinations, on real
// files in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "nodra/internal/platform/web.h"
#include "support/testutil/env.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::platform {
namespace {

namespace fs = std::filesystem;

// Walks through the order of precedence: with no callbacks the answer is no, a destination
// callback alone means yes, and a Download callback overrides that.
TEST(WebDownloadTest, WhetherADownloadMayHappen) {
  WebViewConfig c;
  EXPECT_FALSE(AllowDownload("https://x/f.zip", c));
  c.DownloadDestination = [](const std::string&, const std::string&) { return std::string(); };
  EXPECT_TRUE(AllowDownload("https://x/f.zip", c));
  std::string asked;
  // DownloadDestination is still set here, so the refusal can only come from this callback. It
  // also records the address to show that it is passed on unchanged.
  c.Download = [&](const std::string& url) {
    asked = url;
    return false;
  };
  EXPECT_FALSE(AllowDownload("https://x/f.zip", c));
  EXPECT_EQ(asked, "https://x/f.zip");
}

// Pairs of input and expected name. Near misses such as "COM0" and "CONSOLE" show that only exact
// device names get the underscore; " .. . " and "/" show inputs of which nothing remains.
TEST(WebDownloadTest, CleanNames) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"con.txt", "_con.txt"},
      {"Com3", "_Com3"},
      {"COM0", "COM0"},
      {"CONSOLE", "CONSOLE"},
      {"nul", "_nul"},
      {"lpt9.tar.gz", "_lpt9.tar.gz"},
      {"com\u00b9.txt", "_com\u00b9.txt"},
      {"LPT\u00b3", "_LPT\u00b3"},
      {"conin$", "_conin$"},
      {"CONOUT$.log", "_CONOUT$.log"},
      {"a:b|c?.txt", "a_b_c_.txt"},
      {"<x>\"y\"*", "_x__y__"},
      {"dir\\sub/file.bin", "file.bin"},
      {"folder/", "folder"},
      {"tab\there\x7f.txt", "tabhere.txt"},
      {" .. . ", ""},
      {"...hidden...", "hidden"},
      {"", ""},
      {"/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanDownloadName(c.in), c.out) << c.in;
}

TEST(WebDownloadTest, NamesFromTheAddress) {
  EXPECT_EQ(downloadPath("https://example.org/files/report%202024.pdf?x=1#y"), "report 2024.pdf");
  EXPECT_EQ(downloadPath("https://example.org/files/"), "");
  EXPECT_EQ(downloadPath("https://example.org"), "");
  // "%zz" has no hex digits and "%4" is one digit short, so both stay as written, as does the plus
  // sign.
  EXPECT_EQ(downloadPath("app://h/a+b%zz%4"), "a+b%zz%4");
  EXPECT_EQ(unescapePath("100%"), "100%");
  EXPECT_EQ(unescapePath("%41%62%2F"), "Ab/");
  EXPECT_EQ(unescapePath("plain+text"), "plain+text");

  EXPECT_EQ(DownloadFileName("file.zip", "https://x/other.zip"), "file.zip");
  EXPECT_EQ(DownloadFileName(". . ", "https://x/files/report%202024.pdf?x"), "report 2024.pdf");
  EXPECT_EQ(DownloadFileName("", "https://x/files/"), "download");
  // Both sources fail: the suggestion ".." cleans to nothing, and "%2e%2e" is first decoded to
  // ".." and then cleans to nothing as well.
  EXPECT_EQ(DownloadFileName("..", "https://x/%2e%2e"), "download");
}

// Gives each test its own temporary folder, with helpers that write and read whole files in binary
// mode so that line ends are not translated.
struct DownloadFiles : ::testing::Test {
  void write(const fs::path& p, std::string_view content) {
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The UTF-8 text of an entry in the folder, the form in which the functions under test take and
  // return paths.
  std::string at(std::string_view name) { return support::PathToUtf8(dir / name); }
  // Must stay declared before dir, whose initializer calls temp.path(); members are initialized in
  // order of declaration.
  support::testutil::TempDir temp;
  fs::path dir = temp.path();
};

// Each step creates the name that was last returned, which forces the next call to count one
// further.
TEST_F(DownloadFiles, FreeNamesCountUp) {
  std::string folder = support::PathToUtf8(dir);
  EXPECT_EQ(FreeDownloadPath(folder, "file.zip"), at("file.zip"));
  write(dir / "file.zip", "1");
  EXPECT_EQ(FreeDownloadPath(folder, "file.zip"), at("file (1).zip"));
  write(dir / "file (1).zip", "2");
  EXPECT_EQ(FreeDownloadPath(folder, "file.zip"), at("file (2).zip"));
  write(dir / "README", "r");
  EXPECT_EQ(FreeDownloadPath(folder, "README"), at("README (1)"));
  write(dir / "a.tar.gz", "t");
  EXPECT_EQ(FreeDownloadPath(folder, "a.tar.gz"), at("a.tar (1).gz"));
}

TEST_F(DownloadFiles, AChosenDestinationIsCheckedAndPrepared) {
  std::string target = at("sub/deeper/out.bin");
  // The blanks around the path are to be trimmed, and neither "sub" nor "deeper" exists yet, so
  // the call has to create both.
  downloadDestination d = PrepareDownloadDestination("  " + target + "\t");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(support::PathFromUtf8(d.destination), dir / "sub" / "deeper" / "out.bin");
  EXPECT_TRUE(fs::is_directory(dir / "sub" / "deeper"));
  fs::path tmp = support::PathFromUtf8(d.temporary);
  EXPECT_EQ(tmp.parent_path(), dir / "sub" / "deeper");
  std::string name = support::PathToUtf8(tmp.filename());
  EXPECT_TRUE(name.starts_with(".out.bin.nodra-download-")) << name;
  EXPECT_TRUE(name.ends_with(".tmp")) << name;
  // Preparation only picks the name; creating the file is left to whoever writes the download.
  EXPECT_FALSE(fs::exists(tmp));

  // Each preparation draws a new number.
  downloadDestination e = PrepareDownloadDestination(target);
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.temporary, d.temporary);

  // ".." elements are resolved.
  downloadDestination f = PrepareDownloadDestination(at("sub/../sub//x.bin"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(support::PathFromUtf8(f.destination), dir / "sub" / "x.bin");

  // Empty, blank and relative paths, trailing separators, and existing folders. at("sub") is
  // refused because the first preparation above created it as a folder, and "sub/.." resolves to
  // the test folder itself.
  for (std::string refused : {std::string(""), std::string("   "), std::string("relative/x.bin"),
                              at("sub") + "/", at("sub") + "\\", at("sub"), at("sub/..")}) {
    EXPECT_FALSE(PrepareDownloadDestination(refused).ok) << refused;
  }
  // A folder that cannot be made: its parent is a file.
  write(dir / "plain", "x");
  // "plain" exists, so nothing is missing and nothing is created; makeDownloadFolder then fails
  // because it is not a folder.
  EXPECT_FALSE(PrepareDownloadDestination(at("plain/x.bin")).ok);
}

// Covers both outcomes of a commit: the new content takes the place of the old, or the rename
// fails and only the temporary file is lost.
TEST_F(DownloadFiles, CommittingReplacesOrDeletes) {
  write(dir / "dest.txt", "old");
  write(dir / ".dest.txt.tmp", "new");
  ASSERT_TRUE(CommitDownloadDestination(at(".dest.txt.tmp"), at("dest.txt")).has_value());
  EXPECT_EQ(read(dir / "dest.txt"), "new");
  EXPECT_FALSE(fs::exists(dir / ".dest.txt.tmp"));

  // A destination that cannot take the file: the temporary file goes, the
  // destination stays as it was.
  fs::create_directory(dir / "taken");
  // A file inside makes "taken" a folder that a file cannot be renamed onto, and its content shows
  // afterwards that nothing there was touched.
  write(dir / "taken" / "inside", "keep");
  write(dir / ".t.tmp", "new");
  support::Status s = CommitDownloadDestination(at(".t.tmp"), at("taken"));
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().Message().starts_with("rename ")) << s.error().Message();
  EXPECT_FALSE(fs::exists(dir / ".t.tmp"));
  EXPECT_EQ(read(dir / "taken" / "inside"), "keep");
  // An empty temporary name is turned away before any rename, so dest.txt is not involved.
  EXPECT_FALSE(CommitDownloadDestination("", at("dest.txt")).has_value());
}

TEST_F(DownloadFiles, TheDownloadsFolderAndItsCreation) {
  {
    // Both variables are set because DownloadsFolder reads USERPROFILE on Windows and HOME
    // elsewhere.
    support::testutil::ScopedEnv home({"HOME", "USERPROFILE"}, support::PathToUtf8(dir));
    EXPECT_EQ(DownloadsFolder(), at("Downloads"));
  }
  {
    support::testutil::ScopedEnv home({"HOME", "USERPROFILE"}, "");
    // Without a home the temporary folder is returned as it is. Comparing paths rather than texts
    // leaves the spelling of separators out of it.
    EXPECT_EQ(support::PathFromUtf8(DownloadsFolder()), fs::temp_directory_path());
  }
  ASSERT_TRUE(makeDownloadFolder(at("a/b/c")).has_value());
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
#ifndef _WIN32
  // Checks a folder in the middle of the chain: each folder that was created gets owner-only
  // access, not just the innermost one.
  EXPECT_EQ(fs::status(dir / "a" / "b").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  ASSERT_TRUE(makeDownloadFolder(at("a/b/c")).has_value());  // already there
  write(dir / "file", "x");
  // The entry exists, so there is nothing to create, and the closing folder check has to report
  // the error.
  EXPECT_FALSE(makeDownloadFolder(at("file")).has_value());
}

}  // namespace
}  // namespace nodra::platform
