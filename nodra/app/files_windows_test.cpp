// The file services on real files under Wine: the test's folder lies on the
// Unix side, reached through drive Z:, and the Windows path rule is compared
// with the system's own PathIsRelativeW and PathIsUNCW.
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "nodra/app/desktop_testutil.h"
#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/app/files.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::app {
namespace {

using testing::DesktopInstallation;
using testing::RecordingDesktop;
using Call = RecordingDesktop::Call;

std::wstring wide(const std::string& s) {
  std::u16string u = support::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

bool driveWithSeparator(const std::string& p) {
  return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
         (p[2] == '\\' || p[2] == '/');
}

TEST(WindowsPathRuleTest, AgreesWithTheSystem) {
  struct Case {
    std::string path;
    bool absolute;
    // The shell's path tests know only backslashes; the file system takes
    // forward slashes as well, and so does the rule.
    bool forwardSlashes = false;
  } cases[] = {
      {"C:\\Windows", true},
      {"z:\\tmp\\x.txt", true},
      {"C:\\", true},
      {"C:", false},
      {"C:Windows", false},
      {"\\\\server\\share\\x", true},
      {"\\\\server\\share", true},
      {"\\\\server", true},
      {"\\\\", false},       // no host
      {"\\\\\\x", false},    // an empty host
      {"\\Windows", false},  // rooted without a drive
      {"\\", false},
      {"Windows\\System32", false},
      {".\\x", false},
      {"..\\x", false},
      {"x", false},
      {"\\\\?\\C:\\Windows", true},  // device paths
      {"\\\\.\\COM1", true},
      {"\\\\?\\UNC\\server\\share", true},
      {"C:/x", true, true},
      {"//server/share", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isAbsoluteWindowsPath(c.path), c.absolute);
    if (c.forwardSlashes) continue;
    const std::wstring w = wide(c.path);
    const bool unc = PathIsUNCW(w.c_str());
    const bool relative = PathIsRelativeW(w.c_str());
    // Absolute: the system's UNC and device paths that name a host, and the
    // paths it does not call relative that carry a drive and its separator.
    // A rooted path without a drive ("\Windows") is not relative to the
    // system, but depends on the current drive; "C:" and "C:Windows" on the
    // drive's current folder.
    const bool named = c.path.size() > 2 && c.path[2] != '\\';
    const bool system = (unc && named) || (!relative && driveWithSeparator(c.path));
    EXPECT_EQ(system, c.absolute) << "PathIsUNCW " << unc << ", PathIsRelativeW " << relative;
  }
}

// A fresh folder under Z:\tmp (the Unix /tmp), removed afterwards.
class ZDriveFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ =
        "Z:\\tmp\\kavri-services-" + std::to_string(rd()) + "-" + std::to_string(GetTickCount64());
    ASSERT_TRUE(std::filesystem::create_directories(support::PathFromUtf8(dir_)));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(support::PathFromUtf8(dir_), ec);
  }
  std::string file(const std::string& name, std::string_view content = "x") {
    std::string p = dir_ + "\\" + name;
    std::ofstream(support::PathFromUtf8(p), std::ios::binary) << content;
    return p;
  }
  std::string dir_;
  Driver driver_;
  DriverInstallation installed_ = InstallDriver(driver_);
};

TEST_F(ZDriveFiles, OpenPathOnRealFiles) {
  file("report.PS1XML");
  file("Tool.Lnk");
  file("notes.exe.txt");
  file("setup.exe");
  file("Readme.md");
  std::filesystem::create_directory(support::PathFromUtf8(dir_ + "\\folder"));
  struct Case {
    std::string name;   // inside the folder
    std::string error;  // "" when opened; "%s" stands for the quoted full path
  } cases[] = {
      {"report.PS1XML", "app: the file would be run, not opened: report.PS1XML"},
      {"Tool.Lnk", "app: the file would be run, not opened: Tool.Lnk"},
      {"notes.exe.txt", ""},
      {"Readme.md", ""},
      // Windows opens setup.exe for these names.
      {"setup.exe.", "app: the file would be run, not opened: setup.exe."},
      {"setup.exe ", "app: the file would be run, not opened: setup.exe "},
      {"setup.exe. . ", "app: the file would be run, not opened: setup.exe. . "},
      {"Readme.md::$DATA", "app: %s is not a regular file"},
      {"Readme.md:hidden.exe", "app: %s is not a regular file"},
      {"folder", "app: %s is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "\\" + c.name;
    DesktopInstallation desktop;  // never asked while the driver is installed
    support::Status s = OpenPath(path);
    if (c.error.empty()) {
      ASSERT_TRUE(s.has_value()) << s.error().Message();
      EXPECT_EQ(driver_.OpenedPath(), path);
      continue;
    }
    ASSERT_FALSE(s.has_value());
    std::string want = c.error;
    if (auto at = want.find("%s"); at != std::string::npos) {
      want.replace(at, 2, support::Quote(path));
    } else {
      EXPECT_TRUE(support::Is(s.error(), kErrWouldRun));
    }
    EXPECT_EQ(s.error().Message(), want);
    EXPECT_TRUE(desktop->Calls().empty());
  }

  // Without a driver the backend opens the path as it was given.
  installed_.reset();
  DesktopInstallation desktop;
  const std::string readme = dir_ + "\\Readme.md";
  ASSERT_TRUE(OpenPath(readme).has_value());
  EXPECT_EQ(desktop->Calls(), (std::vector<Call>{{"OpenURL", {readme}}}));
}

// Wine 8 makes no symbolic links (CreateSymbolicLinkW answers success and
// creates nothing) and shows a Unix link as the file it points to, so the
// test runs only where the system shows a link as a reparse point; the
// native build covers links through lstat.
TEST_F(ZDriveFiles, SymbolicLinks) {
  const std::string target = file("target.txt");
  const std::string link = dir_ + "\\link.txt";
  CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), 0);
  const DWORD attributes = GetFileAttributesW(wide(link).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "this system shows no symbolic links";
  }
  support::Status s = OpenPath(link);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "app: " + support::Quote(link) + " is not a regular file");
  // Revealing does not follow the link: a dangling link is still revealed.
  std::filesystem::remove(support::PathFromUtf8(target));
  ASSERT_TRUE(RevealPath(link).has_value());
  EXPECT_EQ(Driver::RevealedPath(), link);
}

TEST_F(ZDriveFiles, RevealPathCleansFirst) {
  file("a.txt");
  std::filesystem::create_directory(support::PathFromUtf8(dir_ + "\\sub"));
  struct Case {
    std::string given, revealed;
  } cases[] = {
      {dir_ + "\\sub\\..\\a.txt", dir_ + "\\a.txt"},
      {dir_ + "/./sub//", dir_ + "\\sub"},
      {dir_, dir_},
      {"Z:\\", "Z:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    support::Status s = RevealPath(c.given);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    EXPECT_EQ(Driver::RevealedPath(), c.revealed);
  }
  support::Status missing = RevealPath(dir_ + "\\sub\\..\\gone.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Message().starts_with("lstat " + dir_ + "\\gone.txt: "))
      << missing.error().Message();

  // Without a driver the backend gets the cleaned path.
  installed_.reset();
  DesktopInstallation desktop;
  ASSERT_TRUE(RevealPath(dir_ + "\\sub\\.\\..\\a.txt").has_value());
  EXPECT_EQ(desktop->Calls(), (std::vector<Call>{{"RevealPath", {dir_ + "\\a.txt"}}}));
}

TEST_F(ZDriveFiles, DropOfThreePathsWithOneDeleted) {
  const std::string a = file("one.txt", "12345"), b = file("two.txt"), c = file("three.txt", "");
  std::filesystem::remove(support::PathFromUtf8(b));
  std::vector<std::string> paths = {a, b, c};
  auto files = fileDropFilesFromPaths(paths);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]->Name(), "one.txt");
  EXPECT_EQ(files[0]->Size(), 5);
  EXPECT_EQ(files[1]->Name(), "three.txt");
  EXPECT_EQ(files[1]->Size(), 0);
  auto* ref = dynamic_cast<FileRef*>(files[0].get());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->Path(), a);
  EXPECT_EQ(ref->ReadAll().value(), (std::vector<uint8_t>{'1', '2', '3', '4', '5'}));
}

}  // namespace
}  // namespace nodra::app
