// The install step's Windows calls under Wine: Authenticode on real signed
// files, the helper's command line as the started program receives it, and
// the system's PowerShell started by its full path.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nodra/update/install.h"
#include "nodra/update/update_internal.h"
#include "support/http/testserver.h"
#include "support/testutil/env.h"
#include "support/testutil/tempdir.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::update {
namespace {

namespace fs = std::filesystem;
using support::testutil::TempDir;

// Binary mode keeps the bytes as they are on disk, which the Size of the asset and the
// NUL-separated record both depend on. A file that can't be opened reads as an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder of scripts/authenticode-test-files' output.
fs::path AuthenticodeFiles() {
  // An unset variable gives an empty path, which the test treats as a failure and not as a reason
  // to skip.
  const char* dir = std::getenv("KAVRI_AUTHENTICODE_FILES");
  if (dir == nullptr) return {};
  return support::PathFromUtf8(support::http::testserver::NativePath(dir));
}

TEST(VerifyAuthenticode, RefusesOnlyABrokenSignature) {
  const fs::path files = AuthenticodeFiles();
  ASSERT_FALSE(files.empty()) << "KAVRI_AUTHENTICODE_FILES is not set (run under ctest)";
  // A file named "skipped" in the folder stands for test files that were not made; its text
  // becomes the skip message.
  if (fs::exists(files / "skipped")) GTEST_SKIP() << ReadAll(files / "skipped");
  struct Case {
    const char* file;
    const char* want;  // nullptr: passes
  } cases[] = {
      {"unsigned.exe", nullptr},  // no signature: the feed's digest pins it
      {"signed.exe", nullptr},
      {"notes.txt", nullptr},  // no program form
      {"tampered.exe", "WinVerifyTrust returned 0x80096010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    support::Status s = VerifyAuthenticode(support::PathToUtf8(files / c.file));
    if (c.want == nullptr) {
      EXPECT_TRUE(s) << s.error().Message();
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Message(), c.want);
    }
  }

  // Install refuses the tampered installer before anything starts.
  TempDir dir;
  fs::copy_file(files / "tampered.exe", dir.path() / "setup.exe");
  const std::string bytes = ReadAll(dir.path() / "setup.exe");
  // Seams() and the helper starter outlive this test, so the old values are kept here and put back
  // before the first assertion that can end the test.
  InstallSeams saved = Seams();
  Seams().program_path = dir.File("kavri.exe");
  int started = 0;
  // The fake starter reports success, so an Install that missed the bad signature would run on,
  // raise the count and call quit. The lambda holds references to locals and must not stay
  // registered after the test returns.
  HelperStarter previous = ReplaceHelperStarter(
      [&](int64_t, const std::string&, const std::string&, const std::vector<std::string>&) {
        ++started;
        return support::Ok();
      });
  // Size is the copied file's real length, so the size gives no ground for refusal and the
  // signature is what decides.
  Asset asset{.OS = "windows",
              .Arch = "amd64",
              .Format = "nsis",
              .URL = "https://example.com/setup.exe",
              .Size = int64_t(bytes.size())};
  bool quit = false;
  support::Status s =
      Install([&] { quit = true; },
              {.Artifact = dir.File("setup.exe"), .Asset = asset, .Version = "1.4.0"});
  // Restoring comes before ASSERT_FALSE because a failed ASSERT returns at once and would leave
  // the starter with a dangling reference to started.
  ReplaceHelperStarter(std::move(previous));
  Seams() = saved;
  ASSERT_FALSE(s);
  EXPECT_TRUE(support::Is(s.error(), kErrUntrusted));
  // The text after the prefix is the one VerifyAuthenticode gave for the same file in the table
  // above.
  EXPECT_EQ(s.error().Message(),
            "update: the update's signature is not trusted: WinVerifyTrust returned 0x80096010");
  EXPECT_EQ(started, 0);
  EXPECT_FALSE(quit);
}

// Starts the helpers with the argument recorder in PowerShell's place.
class HelperProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    recorder_ = support::PathToUtf8(fs::path(self).parent_path() / KAVRI_ARGV_RECORDER);
    // The seams are saved before helper_program is overwritten, so TearDown restores the value
    // from before the test.
    saved_ = Seams();
    Seams().helper_program = recorder_;
    record_ = dir_.path() / "argv";
    // The started recorder inherits this variable and learns from it where to write its record.
    support::testutil::SetEnv("KAVRI_ARGV_RECORD", support::PathToUtf8(record_));
  }
  void TearDown() override {
    Seams() = saved_;
    support::testutil::SetEnv("KAVRI_ARGV_RECORD", "");
  }

  // The arguments the recorder received, once it has written them. The
  // record is renamed into place whole, yet under Wine a read right after it
  // appeared has once come back empty: an empty record (it always holds the
  // program's name) is read again until the deadline.
  std::vector<std::string> Received() {
    // On a timeout the loop falls through with an empty record, so the comparison in the test
    // fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string record;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(record_) && !(record = ReadAll(record_)).empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> args;
    size_t start = 0;
    // A NUL ends an argument rather than separating two, so empty ones survive: "a\0\0b\0" gives
    // "a", "" and "b". Text after the last NUL is dropped.
    for (size_t nul; (nul = record.find('\0', start)) != std::string::npos; start = nul + 1)
      args.push_back(record.substr(start, nul - start));
    // The test starts several helpers in a row; without the removal the next call would read the
    // previous record.
    fs::remove(record_);
    return args;
  }
  // The script is one single argument after -Command. Tests build it a second time from the same
  // inputs, so the script builders must return the same text for the same input.
  std::vector<std::string> Expected(const std::string& script) const {
    return {recorder_,  "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
            "-Command", script};
  }

  TempDir dir_;
  InstallSeams saved_;
  std::string recorder_;
  fs::path record_;
};

TEST_F(HelperProcessTest, TheScriptArrivesByteForByte) {
  const std::string base = dir_.str();
  // The inputs aim at two layers of quoting. On the Windows command line a backslash before a
  // closing quote would escape it, as in "C:\ends in blank\". In PowerShell the typographic quotes
  // U+2018 to U+201B also delimit single-quoted strings, so they could end a literal early.
  struct Case {
    const char* name;
    std::string installer, program;
    std::vector<std::string> args;
  } cases[] = {
      {"blanks",
       base + R"(\Kavri Setup 1.4.exe)",
       base + R"(\Program Files\kavri.exe)",
       {"two words"}},
      {"quotes and backslashes",
       base + R"(\setup.exe)",
       base + R"(\kavri.exe)",
       {R"(say "hi")", R"(C:\ends\)", R"(C:\ends in blank\)", ""}},
      {"typographic quotes",
       base + "\\O\u2019Brien\u2018s \u201Asetup\u201B.exe",
       base + "\\O'Brien\\kavri.exe",
       {"\u2019; Remove-Item x"}},
      {"code",
       base + R"(\$(calc)`n;x.exe)",
       base + R"(\a;b\kavri.exe)",
       {"$(Stop-Process)", "`$x", "a;b", "'; exit; '"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartHelper(ProcessID(), c.installer, c.program, c.args));
    EXPECT_EQ(Received(), Expected(HelperScript(ProcessID(), c.installer, c.program, c.args)));
  }
  // The trailing backslash and the blank put the hard command-line case into a path as well as
  // into the arguments.
  const std::string staging = base + R"(\nodra-update-payload-1 x\)";
  const std::string program = base + "\\O\u2019Brien\\kavri.exe";
  ASSERT_TRUE(StartPayloadHelper(ProcessID(), staging, base, program, "v1.4.0", {"a \"b\""}));
  EXPECT_EQ(Received(), Expected(PayloadHelperScript(ProcessID(), staging, base, program, "v1.4.0",
                                                     {"a \"b\""})));
}

TEST_F(HelperProcessTest, TheSystemPowerShellStartsByItsFullPath) {
  // With the seam empty, HelperProgram has to find the system's PowerShell itself.
  Seams().helper_program.clear();
  support::Result<std::string> program = HelperProgram();
  ASSERT_TRUE(program) << program.error().Message();
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  // Windows paths ignore case, so both sides are lowered: C:\windows\system32 must give
  // c:\windows\system32\windowspowershell\v1.0\powershell.exe.
  EXPECT_EQ(support::unicode::ToLower(*program),
            support::unicode::ToLower(support::PathToUtf8(std::wstring(system, n))) +
                "\\windowspowershell\\v1.0\\powershell.exe");
  // Wine's PowerShell is a stub that runs nothing: the helper's paths still
  // name only this test's folder.
  support::Status s = StartHelper(ProcessID(), dir_.File("setup.exe"), dir_.File("kavri.exe"), {});
  EXPECT_TRUE(s) << s.error().Message();

  Seams().helper_program = dir_.File("missing.exe");
  s = StartHelper(ProcessID(), dir_.File("setup.exe"), dir_.File("kavri.exe"), {});
  ASSERT_FALSE(s);
  // Only the prefix is compared, since the rest is the system's own error text.
  EXPECT_TRUE(s.error().Message().starts_with("windows: start " + dir_.File("missing.exe") + ": "))
      << s.error().Message();
}

}  // namespace
}  // namespace nodra::update
