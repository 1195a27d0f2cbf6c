/*
 * Drives the URL, dialog, path and file reference services and checks both their results and what
 * reaches the layer behind them. A DesktopInstallation puts a recording backend in place whose
 * Calls() lists what arrived, while InstallDriver puts in a Driver that answers by itself and
 * keeps the requests for inspection. With a driver installed, URLs, dialogs and opened or revealed
 * paths go to it, but file icons still go to the backend. An installation lasts until it is reset
 * or leaves scope, so the checks for kErrUnsupported need none alive.
 */
#include "nodra/app/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "nodra/app/desktop_testutil.h"
#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "support/testutil/tempdir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace nodra::app {
namespace {

using testing::DesktopInstallation;
using testing::RecordingDesktop;
using Call = RecordingDesktop::Call;

// ---- Path rules ----

TEST(PathRulesTest, AbsoluteByTheWindowsRules) {
  // A drive counts only as one letter, a colon and a separator, and a double separator only with a
  // host name after it. So "//server/share" passes, while "\\" and "\\\x" have no host and fail.
  struct Case {
    std::string path;
    bool absolute;
  } cases[] = {
      {"C:\\x", true},
      {"c:/x", true},
      {"Z:\\", true},
      {"C:", false},  // the drive's current folder
      {"C:x", false},
      {"\\\\server\\share\\x", true},
      {"//server/share", true},
      {"\\\\?\\C:\\x", true},
      {"\\\\.\\pipe\\x", true},
      {"\\x", false},  // rooted without a drive
      {"/x", false},
      {"x\\y", false},
      {"", false},
      {"\\\\", false},
      {"\\\\\\x", false},
      {"1:\\x", false},
      {"CC:\\x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isAbsoluteWindowsPath(c.path), c.absolute);
  }
}

// Cleaning works element by element: in C:\a\.\b\..\c the dot is dropped and ".." removes b, which
// leaves C:\a\c. The root is a floor, and for a network path it includes the share, so
// \\srv\share\a\..\.. stops at \\srv\share\. A trailing separator survives only on a root.
TEST(PathRulesTest, CleanCases) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"C:\\a\\b", "C:\\a\\b"},
      {"C:/a//b/", "C:\\a\\b"},
      {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
      {"C:\\..\\..\\a", "C:\\a"},  // nothing above the root
      {"C:\\a\\..", "C:\\"},
      {"C:\\", "C:\\"},
      {"\\\\srv\\share\\a\\..\\..", "\\\\srv\\share\\"},
      {"//srv/share/x/./y", "\\\\srv\\share\\x\\y"},
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},  // literal paths stay
      {"\\\\.\\pipe\\a\\..", "\\\\.\\pipe\\a\\.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanWindowsPath(c.in), c.want);
  }
}

// The clean agrees with Python's ntpath.normpath on random absolute paths.
TEST(PathRulesTest, CleanAgreesWithNtpath) {
#ifdef _WIN32
  // The skip returns from the test, so the rest is compiled on Windows but not run there.
  GTEST_SKIP() << "python3 runs in the native build";
#endif
  // A fixed seed gives the same paths on every run, so a mismatch can be reproduced.
  std::mt19937 rng(20261217);
  // The empty element produces doubled separators, and "..." is an ordinary name that must not be
  // taken for a step upwards.
  const char* const elements[] = {"a", "bc", ".", "..", "", "...", "x y", "d.txt", "é"};
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  std::vector<std::string> paths;
  for (int i = 0; i < 10'000; ++i) {
    std::string p;
    // The roots are all absolute and cover both separators, both letter cases and network shares.
    switch (pick(3)) {
      case 0:
        p = "C:\\";
        break;
      case 1:
        p = "d:/";
        break;
      default:
        p = pick(2) ? "\\\\srv\\share\\" : "//host/vol/";
        break;
    }
    // Between 0 and 7 elements follow; with 0 the bare root itself is compared.
    int n = pick(8);
    for (int k = 0; k < n; ++k) {
      if (k > 0) p += pick(3) == 0 ? '/' : '\\';
      p += elements[pick(std::size(elements))];
    }
    if (pick(4) == 0) p += '\\';
    paths.push_back(p);
  }
  support::testutil::TempDir dir;
  const std::string in = dir.File("paths.txt"), out = dir.File("normalized.txt");
  {
    // Binary mode keeps the line ends as single newlines, which the script splits on.
    std::ofstream f(in, std::ios::binary);
    for (const auto& p : paths) f << p << '\n';
  }
  // One Python process normalizes the whole list, which is much cheaper than one per path. Every
  // input line ends in a newline, so the split leaves an empty last piece that [:-1] drops. The
  // empty newline argument stops Python from translating line ends on output.
  const std::string command =
      "python3 -c 'import ntpath,sys\n"
      "src=open(sys.argv[1],encoding=\"utf-8\").read().split(\"\\n\")[:-1]\n"
      "open(sys.argv[2],\"w\",encoding=\"utf-8\",newline=\"\").write("
      "\"\".join(ntpath.normpath(p)+\"\\n\" for p in src))' " +
      in + " " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream f(out, std::ios::binary);
  std::string line;
  // The index outlives the loop so that the count can be checked afterwards; without that, an
  // output file that is empty or cut short would pass.
  size_t i = 0;
  for (; std::getline(f, line) && i < paths.size(); ++i) {
    ASSERT_EQ(cleanWindowsPath(paths[i]), line) << "path " << paths[i];
  }
  EXPECT_EQ(i, paths.size());
}

// ---- OpenURL ----

struct URLCase {
  std::string url;
  std::string error;   // "" when accepted
  std::string opened;  // what reaches the shell when accepted
};

// Both the desktop and the headless test walk this table, so the two routes must accept, reject
// and encode alike. The static is built on the first call and handed out by reference.
const std::vector<URLCase>& urlCases() {
  // Strings with an embedded NUL are given their length, since a plain literal would end at the
  // NUL. The scheme is judged first: ftp with a NUL reports the scheme, https with a NUL reports
  // the NUL. A percent sign stays only before two hex digits, so %41 is kept, while %4 at the end
  // becomes %254.
  static const std::vector<URLCase> cases = {
      {"https://example.com/a", "", "https://example.com/a"},
      {"HTTPS://Example.COM/Path", "", "HTTPS://Example.COM/Path"},
      {"Http://x", "", "Http://x"},
      {"MailTo:someone@example.com", "", "MailTo:someone@example.com"},
      {"mailto:a@b.c?subject=Hi%20there", "", "mailto:a@b.c?subject=Hi%20there"},
      {"ftp://example.com", "app: external URL must use http, https, or mailto", ""},
      {"file:///C:/x", "app: external URL must use http, https, or mailto", ""},
      {"https:/one-slash", "app: external URL must use http, https, or mailto", ""},
      {"mailto", "app: external URL must use http, https, or mailto", ""},
      {" https://x", "app: external URL must use http, https, or mailto", ""},
      {"", "app: external URL must use http, https, or mailto", ""},
      {std::string("ftp://x\0y", 9), "app: external URL must use http, https, or mailto", ""},
      {std::string("https://x\0y", 11), "app: external URL contains NUL", ""},
      {"https://x/\n--flag", "app: external URL contains a control character", ""},
      {"https://x/\t", "app: external URL contains a control character", ""},
      {"https://x/\x7f", "app: external URL contains a control character", ""},
      {"https://x/\x1b[0m", "app: external URL contains a control character", ""},
      // Bytes the handler's command line could split on are encoded.
      {"https://x/a b", "", "https://x/a%20b"},
      {"https://x/\" --new-window \"", "", "https://x/%22%20--new-window%20%22"},
      {"https://x/caf\xc3\xa9", "", "https://x/caf%C3%A9"},
      {"https://x/<a>{b}|c\\d^e`f", "", "https://x/%3Ca%3E%7Bb%7D%7Cc%5Cd%5Ee%60f"},
      {"https://x/%41%2f%E2%82%AC", "", "https://x/%41%2f%E2%82%AC"},
      {"https://x/100%", "", "https://x/100%25"},
      {"https://x/%4", "", "https://x/%254"},
      {"https://x/%zz%4g", "", "https://x/%25zz%254g"},
      {"https://user:pw@example.com:8443/p/a-t_h.~?q=[1]&r=(2)*+,;=!$'#frag", "",
       "https://user:pw@example.com:8443/p/a-t_h.~?q=[1]&r=(2)*+,;=!$'#frag"},
  };
  return cases;
}

TEST(OpenURLTest, ChecksAndEncodingReachTheShell) {
  for (const auto& c : urlCases()) {
    SCOPED_TRACE(c.url);
    // A new backend for each row starts with an empty call list, so the checks below see this
    // row's calls alone.
    DesktopInstallation desktop;
    support::Status s = OpenURL(c.url);
    if (!c.error.empty()) {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Message(), c.error);
      // A rejected address must stop before the backend, not merely return an error.
      EXPECT_TRUE(desktop->Calls().empty());
      continue;
    }
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    EXPECT_EQ(desktop->Calls(), (std::vector<Call>{{"OpenURL", {c.opened}}}));
  }
}

TEST(OpenURLTest, HeadlessDriverRecordsTheAddress) {
  for (const auto& c : urlCases()) {
    SCOPED_TRACE(c.url);
    // The driver is declared before its installation, so it is destroyed after it and stays valid
    // for as long as it is installed.
    Driver driver;
    DriverInstallation installed = InstallDriver(driver);
    support::Status s = OpenURL(c.url);
    EXPECT_EQ(s.has_value(), c.error.empty());
    if (c.error.empty()) {
      EXPECT_EQ(driver.OpenedURL(), c.opened);
    } else {
      // A rejected address leaves no record in the driver either.
      EXPECT_FALSE(driver.OpenedURL().has_value());
    }
  }
}

TEST(OpenURLTest, BackendFailureAndNoBackend) {
  // Neither a driver nor a desktop is installed yet, which is what makes this call unsupported.
  support::Status none = OpenURL("https://x");
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().SameAs(kErrUnsupported));
  DesktopInstallation desktop;
  desktop->failure = support::New("windows: open external URL (code 2)");
  support::Status s = OpenURL("https://x");
  ASSERT_FALSE(s.has_value());
  // The backend's own error comes back, not a new one wrapped around it.
  EXPECT_TRUE(s.error().SameAs(*desktop->failure));
}

// ---- Dialogs ----

TEST(DialogTest, FilterChecksForBothDialogs) {
  // The index in a message counts from 0, so a bad third filter is reported as filter 2. Within
  // one filter the check for empty fields comes before the one for NUL, as the last row shows.
  struct Case {
    const char* name;
    std::vector<FileFilter> filters;
    std::string error;
  } cases[] = {
      {"none", {}, ""},
      {"valid", {{"Text", "*.txt"}, {"Images", "*.png;*.jpg"}}, ""},
      {"empty pattern at 2",
       {{"Text", "*.txt"}, {"Images", "*.png"}, {"All", ""}},
       "app: file filter 2 requires name and pattern"},
      {"empty name at 0", {{"", "*.txt"}}, "app: file filter 0 requires name and pattern"},
      {"NUL in pattern at 1",
       {{"Text", "*.txt"}, {"Bad", std::string("*.a\0b", 5)}},
       "app: file filter 1 contains NUL"},
      {"NUL in name", {{std::string("T\0", 2), "*.t"}}, "app: file filter 0 contains NUL"},
      {"empty comes before NUL",
       {{std::string("\0", 1), ""}},
       "app: file filter 0 requires name and pattern"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopInstallation desktop;
    // Both answers are set even for rows that must fail, so an error there cannot come from a
    // missing answer.
    desktop->openResult = {{"C:\\a.txt"}, false};
    desktop->saveResult = {"C:\\b.txt", false, false};
    auto opened = OpenFiles({"Open", c.filters, false, false});
    auto saved = SaveFile({"Save", "b.txt", "txt", c.filters});
    if (c.error.empty()) {
      EXPECT_TRUE(opened.has_value());
      EXPECT_TRUE(saved.has_value());
      // One call for each dialog.
      EXPECT_EQ(desktop->Calls().size(), 2u);
    } else {
      ASSERT_FALSE(opened.has_value());
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(opened.error().Message(), c.error);
      EXPECT_EQ(saved.error().Message(), c.error);
      EXPECT_TRUE(desktop->Calls().empty());
    }
  }
}

TEST(DialogTest, BackendAnswersAndCancel) {
  DesktopInstallation desktop;
  std::vector<FileFilter> filters = {{"Text", "*.txt"}};

  desktop->openResult = {{"C:\\a.txt", "C:\\b.txt"}, false};
  EXPECT_EQ(OpenFiles({"Pick", filters, true, true}).value(), desktop->openResult.Paths);
  desktop->saveResult = {"C:\\out.md", false, false};
  EXPECT_EQ(SaveFile({"Export", "notes", "md", filters}).value(), "C:\\out.md");
  // Requests are recorded as flat strings with each filter as name=pattern, so the Text filter
  // shows up as Text=*.txt in both records.
  EXPECT_EQ(desktop->Calls(),
            (std::vector<Call>{
                {"OpenFiles", {"Pick", "multiple", "Text=*.txt"}},
                {"SaveFile", {"Export", "notes", "md", "", "unchecked", "Text=*.txt"}},
            }));

  // A cancel is an error, never an empty success, even when the backend
  // also handed back paths.
  desktop->openResult = {{"C:\\stale.txt"}, true};
  desktop->saveResult = {"C:\\stale.md", false, true};
  // An empty request is valid: no filters means nothing to check, so the call reaches the backend
  // and its cancel.
  auto opened = OpenFiles({});
  auto saved = SaveFile({});
  ASSERT_FALSE(opened.has_value());
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(opened.error().SameAs(kErrOperationCanceled));
  EXPECT_TRUE(saved.error().SameAs(kErrOperationCanceled));

  // The canceled results from above are still set, so this also shows that a backend failure takes
  // precedence over a cancel.
  desktop->failure = support::New("windows: initialize COM apartment: denied");
  EXPECT_TRUE(OpenFiles({}).error().SameAs(*desktop->failure));
  EXPECT_TRUE(SaveFile({}).error().SameAs(*desktop->failure));
}

TEST(DialogTest, NoBackendIsUnsupported) {
  EXPECT_TRUE(OpenFiles({}).error().SameAs(kErrUnsupported));
  EXPECT_TRUE(SaveFile({}).error().SameAs(kErrUnsupported));
}

TEST(DialogTest, HeadlessQueuedAndMissing) {
  Driver driver;
  DriverInstallation installed = InstallDriver(driver);
  DesktopInstallation desktop;  // never asked

  // With nothing queued the dialog fails at once instead of waiting, but the driver still keeps
  // the request, as the title check shows.
  auto missing = OpenFiles({"First", {{"Text", "*.txt"}}, true, false});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().SameAs(kErrNoDriverResponse));
  ASSERT_TRUE(driver.LastOpenFilesRequest().has_value());
  EXPECT_EQ(driver.LastOpenFilesRequest()->Title, "First");

  // Answers are used up in the order they were queued: the first call gets the path, the second
  // the cancel.
  ASSERT_TRUE(driver.QueueOpenFiles({"C:\\one.txt"}));
  ASSERT_TRUE(driver.QueueOpenFiles({}, kErrOperationCanceled));
  EXPECT_EQ(OpenFiles({}).value(), std::vector<std::string>{"C:\\one.txt"});
  EXPECT_TRUE(OpenFiles({}).error().SameAs(kErrOperationCanceled));

  // A checkbox answer is not taken by SaveFile, which has no checkbox.
  ASSERT_TRUE(driver.QueueSaveFile({"C:\\c.txt", true, true, std::nullopt}));
  auto skipped = SaveFile({"Save", "c", "txt", {}});
  ASSERT_FALSE(skipped.has_value());
  EXPECT_TRUE(skipped.error().SameAs(kErrNoDriverResponse));
  EXPECT_EQ(driver.LastSaveFileRequest()->SuggestedName, "c");

  Driver plain;
  // The first installation is released before the second driver goes in, so two are never
  // installed at once. The new driver has a queue of its own, free of the checkbox answer above.
  installed.reset();
  DriverInstallation second = InstallDriver(plain);
  ASSERT_TRUE(plain.QueueSaveFile({"C:\\d.txt", false, false, std::nullopt}));
  EXPECT_EQ(SaveFile({}).value(), "C:\\d.txt");
  // The one queued answer was taken by the call before, so it is not given out twice.
  EXPECT_TRUE(SaveFile({}).error().SameAs(kErrNoDriverResponse));
  EXPECT_TRUE(desktop->Calls().empty());
}

// ---- OpenPath, RevealPath and FileIcon: the checks before the file ----

support::Status iconStatus(std::string_view path, int size) {
  auto b = FileIcon(path, size);
  if (b.has_value()) return support::Ok();
  return support::Err(b.error());
}

TEST(PathServicesTest, ArgumentChecks) {
  struct Case {
    const char* name;
    // The call is stored rather than made in the table, because it must run after the driver and
    // desktop of its row are installed.
    std::function<support::Status()> call;
    std::string error;
  } cases[] = {
      {"open NUL", [] { return OpenPath(std::string("C:\\a\0.txt", 9)); },
       "app: path contains NUL"},
      {"open relative", [] { return OpenPath("docs\\a.txt"); },
       "app: \"docs\\\\a.txt\" is not an absolute path"},
      {"open rooted", [] { return OpenPath("\\a.txt"); },
       "app: \"\\\\a.txt\" is not an absolute path"},
      {"open empty", [] { return OpenPath(""); }, "app: \"\" is not an absolute path"},
      {"reveal NUL", [] { return RevealPath(std::string("\0", 1)); },
       "app: reveal path contains NUL"},
      {"reveal relative", [] { return RevealPath("a/b"); }, "app: \"a/b\" is not an absolute path"},
      {"icon NUL", [] { return iconStatus(std::string("C:\\\0", 4), 16); },
       "app: file icon path contains NUL"},
      {"icon relative", [] { return iconStatus("x.txt", 16); },
       "app: file icon path \"x.txt\" is not absolute"},
      {"icon size 0", [] { return iconStatus("C:\\x.txt", 0); },
       "app: file icon size 0 is outside 1..512"},
      {"icon size 513", [] { return iconStatus("C:\\x.txt", 513); },
       "app: file icon size 513 is outside 1..512"},
      {"icon size -1", [] { return iconStatus("C:\\x.txt", -1); },
       "app: file icon size -1 is outside 1..512"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are installed so that a request slipping past the checks would show up in one of them.
    Driver driver;
    DriverInstallation installed = InstallDriver(driver);
    DesktopInstallation desktop;
    support::Status s = c.call();
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(), c.error);
    EXPECT_TRUE(desktop->Calls().empty());
    EXPECT_FALSE(driver.OpenedPath().has_value());
  }
}

TEST(PathServicesTest, MissingFileIsTheStatusError) {
  Driver driver;
  DriverInstallation installed = InstallDriver(driver);
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one list.
  for (auto call : {+[](std::string_view p) { return OpenPath(p); },
                    +[](std::string_view p) { return RevealPath(p); }}) {
    support::Status s = call("C:\\kavri-missing\\nothing.txt");
    ASSERT_FALSE(s.has_value());
    // Only the start is compared, because the rest is the system's own wording.
    EXPECT_TRUE(s.error().Message().starts_with("lstat C:\\kavri-missing\\nothing.txt: "))
        << s.error().Message();
  }
  EXPECT_FALSE(driver.OpenedPath().has_value());
}

#ifndef _WIN32
// On POSIX a Windows path is one name in the working folder ("C:\x.txt"
// names the file C:\x.txt there), so the status checks of OpenPath and
// RevealPath run on real entries of a temporary folder: links, folders and
// pipes among them.
class WindowsNamesOnPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working folder belongs to the whole process, so the old one is saved before the change
    // and put back in TearDown.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    std::ofstream("C:\\plain.txt") << "x";
    std::filesystem::create_directory("C:\\folder");
    std::filesystem::create_symlink("C:\\plain.txt", "C:\\link.txt");
    // The target is never created, so this link exists but leads nowhere.
    std::filesystem::create_symlink("C:\\missing.txt", "C:\\dangling.txt");
    // A fatal failure in SetUp keeps the test body from running without the pipe.
    ASSERT_EQ(::mkfifo("C:\\pipe", 0600), 0);
  }
  // Runs before the members are destroyed, so the process has left the temporary folder by the
  // time dir_ goes away.
  void TearDown() override { std::filesystem::current_path(old_); }
  support::testutil::TempDir dir_;
  std::filesystem::path old_;
  Driver driver_;
  // Must stay below driver_: members are built in order of declaration and destroyed in reverse.
  DriverInstallation installed_ = InstallDriver(driver_);
};

TEST_F(WindowsNamesOnPosix, OnlyRegularFilesOpen) {
  // The link row fails although its target is a regular file, because the status is taken of the
  // link itself.
  struct Case {
    std::string path;
    bool opens;
  } cases[] = {
      {"C:\\plain.txt", true},     {"C:\\folder", false},
      {"C:\\link.txt", false},  // a link to a regular file
      {"C:\\dangling.txt", false}, {"C:\\pipe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    support::Status s = OpenPath(c.path);
    if (c.opens) {
      ASSERT_TRUE(s.has_value()) << s.error().Message();
      EXPECT_EQ(driver_.OpenedPath(), c.path);
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Message(), "app: " + support::Quote(c.path) + " is not a regular file");
    }
  }
}

TEST_F(WindowsNamesOnPosix, RevealDoesNotFollowTheLink) {
  // Unlike OpenPath, revealing accepts any kind of entry, as long as it exists.
  for (std::string p : {"C:\\dangling.txt", "C:\\link.txt", "C:\\folder", "C:\\pipe"}) {
    SCOPED_TRACE(p);
    support::Status s = RevealPath(p);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    // The record is read through the class, not through driver_. The paths differ from row to row,
    // so a value left by the row before cannot pass.
    EXPECT_EQ(Driver::RevealedPath(), p);
  }
}

TEST_F(WindowsNamesOnPosix, WithoutADriverTheBackendReveals) {
  // Removing the fixture's driver is what lets the call through to the backend.
  installed_.reset();
  DesktopInstallation desktop;
  ASSERT_TRUE(RevealPath("C:\\folder").has_value());
  EXPECT_EQ(desktop->Calls(), (std::vector<Call>{{"RevealPath", {"C:\\folder"}}}));
}
#endif

TEST(FileIconTest, SizesAndTheBitmap) {
  // Both ends of the allowed range and one size in between.
  for (int size : {1, 16, 512}) {
    SCOPED_TRACE(size);
    // No headless branch: the backend is asked with a driver installed.
    Driver driver;
    DriverInstallation installed = InstallDriver(driver);
    DesktopInstallation desktop;
    // Four bytes for each pixel: size 16 needs 16 * 16 * 4 = 1024 bytes.
    desktop->icon.assign(size_t(size) * size * 4, 0x7f);
    auto b = FileIcon("C:\\docs\\a.pdf", size);
    ASSERT_TRUE(b.has_value()) << b.error().Message();
    EXPECT_EQ(b->Width, size);
    EXPECT_EQ(b->Height, size);
    // Rows are packed without padding, so 16 pixels take 64 bytes.
    EXPECT_EQ(b->Stride, 4 * size);
    EXPECT_EQ(b->ID, 0u);
    EXPECT_EQ(b->Version, 0u);
    ASSERT_TRUE(b->Pix);
    EXPECT_EQ(*b->Pix, desktop->icon);
    EXPECT_EQ(desktop->Calls(),
              (std::vector<Call>{{"FileIconBGRA", {"C:\\docs\\a.pdf", std::to_string(size)}}}));
  }
  // The loop's installations are gone by now, so there is no backend to ask.
  EXPECT_TRUE(FileIcon("C:\\x", 16).error().SameAs(kErrUnsupported));
  DesktopInstallation desktop;
  desktop->failure = support::New("windows: file icon: no icon");
  EXPECT_TRUE(FileIcon("C:\\x", 16).error().SameAs(*desktop->failure));
}

// ---- File references ----

void writeFile(const std::string& path, std::string_view content) {
  // Binary mode matters because the tests compare exact byte counts. The stream closes on return,
  // so the size is final when the caller goes on.
  std::ofstream f(support::PathFromUtf8(path), std::ios::binary);
  f << content;
}

TEST(FileRefTest, DroppedPathsThatStillExist) {
  support::testutil::TempDir dir;
  const std::string a = dir.File("a.txt"), b = dir.File("gone.bin"), c = dir.File("sub");
  writeFile(a, "hello");
  writeFile(b, "x");
  std::filesystem::create_directory(support::PathFromUtf8(c));
  std::filesystem::remove(support::PathFromUtf8(b));  // deleted before the drop is handled

  std::vector<std::string> paths = {a, b, c};
  auto files = fileDropFilesFromPaths(paths);
  // The deleted path is left out without an error and the others keep their order, so the folder
  // moves up to index 1.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]->Name(), "a.txt");
  EXPECT_EQ(files[0]->Size(), 5);
  EXPECT_FALSE(files[0]->IsDir());
  EXPECT_EQ(files[1]->Name(), "sub");
  EXPECT_TRUE(files[1]->IsDir());

  auto* ref = dynamic_cast<FileRef*>(files[0].get());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->Path(), a);
  EXPECT_EQ(ref->ReadAll().value(), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  // Reads are clipped to the 5 bytes of the file: offset 1 with count 3 gives "ell", and offset 10
  // is a success with no bytes. In the INT64_MAX row, offset plus count would overflow, so the
  // limit has to come from what is left after the offset. A negative offset or count is refused.
  struct Read {
    int64_t offset, count;
    bool started;
    std::string bytes;
  } reads[] = {
      {1, 3, true, "ell"},        {0, 0, true, ""},
      {3, INT64_MAX, true, "lo"},  // no buffer of the asked size
      {10, 5, true, ""},          {-1, 2, false, ""},
      {0, -2, false, ""},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.count));
    // An optional tells a callback with zero bytes from no callback at all.
    std::optional<std::string> got;
    support::Status started =
        ref->Read(r.offset, r.count, [&](std::span<const uint8_t> bytes, support::Status s) {
          EXPECT_TRUE(s.has_value());
          got.emplace(bytes.begin(), bytes.end());
        });
    EXPECT_EQ(started.has_value(), r.started);
    if (r.started) {
      // Checked right after Read returns, so the callback must have run within the call.
      EXPECT_EQ(got, r.bytes);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

TEST(FileRefTest, ReferenceFromPathAndTheEmptyRef) {
  support::testutil::TempDir dir;
  const std::string a = dir.File("data.csv");
  writeFile(a, "1,2,3\n");
  auto [ref, ok] = nativeFileRefFromPath(a);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ref->Name(), "data.csv");
  EXPECT_EQ(ref->Size(), 6);
  EXPECT_EQ(ref->path(), a);

  // A missing file gives false together with a null reference, so callers must test the flag
  // before using it.
  auto [none, exists] = nativeFileRefFromPath(dir.File("missing"));
  EXPECT_FALSE(exists);
  EXPECT_EQ(none, nullptr);

  // A reference without a file answers its getters with empty values, and only reading reports an
  // error.
  FileRef empty;
  EXPECT_EQ(empty.Name(), "");
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_FALSE(empty.IsDir());
  EXPECT_EQ(empty.Path(), "");
  EXPECT_FALSE(empty.ReadAll().has_value());
}

}  // namespace
}  // namespace nodra::app
