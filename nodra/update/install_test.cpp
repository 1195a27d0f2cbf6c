#include "nodra/update/install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nodra/app/errors.h"
#include "nodra/update/update_internal.h"
#include "support/crypto/crypto.h"
#include "support/testutil/env.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::update {
namespace {

namespace fs = std::filesystem;
using support::testutil::TempDir;

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(support::PathFromUtf8(path), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Sha(std::string_view bytes) {
  return support::crypto::HexLower(support::crypto::Sha256(bytes));
}

// What a replaced helper starter was given.
struct StartCall {
  int64_t pid = 0;
  std::string installer, program;
  std::vector<std::string> args;
};

// Restores the seams and the starter when it goes; records the starter's
// calls (which succeed unless told to fail).
class Seamed {
 public:
  Seamed() : saved_(Seams()) {
    previous_ = ReplaceHelperStarter(
        [this](int64_t pid, const std::string& installer, const std::string& program,
               const std::vector<std::string>& args) -> support::Status {
          calls.push_back({pid, installer, program, args});
          if (fail) return support::Err("no such program");
          return support::Ok();
        });
  }
  ~Seamed() {
    Seams() = saved_;
    ReplaceHelperStarter(std::move(previous_));
  }
  std::vector<StartCall> calls;
  bool fail = false;

 private:
  InstallSeams saved_;
  HelperStarter previous_;
};

// An nsis asset for the bytes.
Asset AssetFor(std::string_view bytes) {
  Asset a;
  a.OS = "windows";
  a.Arch = "amd64";
  a.Format = "nsis";
  a.URL = "https://example.com/setup.exe";
  a.Size = static_cast<int64_t>(bytes.size());
  a.SHA256 = Sha(bytes);
  return a;
}

TEST(InstallValidate, ChecksTheRequestInOrder) {
  TempDir dir;
  const std::string bytes = "installer bytes";
  const std::string setup = dir.File("setup.exe");
  WriteBytes(setup, bytes);
  fs::create_directory(dir.path() / "folder");
  std::error_code ec;
  fs::create_symlink(support::PathFromUtf8(setup), dir.path() / "link.exe", ec);
  const bool have_links = !ec;
  const Asset good = AssetFor(bytes);
  auto with = [&](auto change) {
    InstallOptions o{.Artifact = setup, .Asset = good, .Version = "1.4.0"};
    change(o);
    return o;
  };
  Asset upper = good;
  for (char& c : upper.SHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* name;
    InstallOptions options;
    std::string want;  // the whole message; empty: passes
    const support::Error* is = nullptr;
    bool needs_links = false;
  } cases[] = {
      {"neither", InstallOptions{.Version = "1.4.0"},
       "update: install needs exactly one of the downloaded artifact and a staged payload"},
      {"both", with([&](InstallOptions& o) { o.Payload = dir.str(); }),
       "update: install needs exactly one of the downloaded artifact and a staged payload"},
      {"artifact link", with([&](InstallOptions& o) { o.Artifact = dir.File("link.exe"); }),
       "update: invalid feed: " + dir.File("link.exe") + " is a link", &kErrInvalidFeed, true},
      {"payload link", with([&](InstallOptions& o) {
         o.Artifact.clear();
         o.Payload = dir.File("link.exe");
       }),
       "update: invalid feed: " + dir.File("link.exe") + " is a link", &kErrInvalidFeed, true},
      {"not a regular file", with([&](InstallOptions& o) { o.Artifact = dir.File("folder"); }),
       "update: invalid feed: " + dir.File("folder") + " is not a regular file", &kErrInvalidFeed},
      {"size", with([&](InstallOptions& o) { o.Asset.Size = 16; }),
       "update: download does not match its declared size: " + setup +
           " is 15 bytes, the feed declared 16",
       &kErrSizeMismatch},
      {"digest", with([&](InstallOptions& o) { o.Asset.SHA256 = std::string(64, 'a'); }),
       "update: download does not match its checksum: " + setup, &kErrChecksumMismatch},
      {"digest in capitals", with([&](InstallOptions& o) { o.Asset = upper; }), ""},
      {"no version", with([&](InstallOptions& o) { o.Version.clear(); }),
       "update: install needs the version it installs"},
      {"bad version", with([&](InstallOptions& o) { o.Version = "1.4"; }),
       "update: \"1.4\" is not a major.minor.patch version"},
      {"format", with([&](InstallOptions& o) { o.Asset.Format = "msi"; }),
       "update: invalid feed: format \"msi\"", &kErrInvalidFeed},
      {"linux asset", with([&](InstallOptions& o) { o.Asset.OS = "linux"; }),
       "update: invalid feed: archive is for linux, not windows", &kErrInvalidFeed},
      {"arm64 asset", with([&](InstallOptions& o) { o.Asset.Arch = "arm64"; }),
       "update: invalid feed: archive is for arm64, not amd64", &kErrInvalidFeed},
      {"no platform named", with([&](InstallOptions& o) { o.Asset.OS = o.Asset.Arch = ""; }), ""},
      {"zip passes here", with([&](InstallOptions& o) { o.Asset.Format = "zip"; }), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_links && !have_links) continue;
    support::Status s = c.options.Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(s) << s.error().Message();
      continue;
    }
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.want);
    if (c.is != nullptr) {
      EXPECT_TRUE(support::Is(s.error(), *c.is));
    }
  }

  // A missing file reads as the system says.
  support::Status missing =
      with([&](InstallOptions& o) { o.Artifact = dir.File("gone.exe"); }).Validate();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("update: lstat " + dir.File("gone.exe") + ": "))
      << missing.error().Message();
}

TEST(Install, RefusesBeforeAnythingStarts) {
  TempDir dir;
  Seamed seams;
  Seams().program_path = dir.File("app/kavri.exe");
  fs::create_directory(dir.path() / "app");
  const std::string bytes = "installer bytes";
  bool quit = false;
  auto quitter = [&] { quit = true; };
  for (const char* name : {"setup.exe", "Setup.EXE", "setup.exe.zip"})
    WriteBytes(dir.File(name), bytes);

  EXPECT_EQ(
      Install(nullptr,
              {.Artifact = dir.File("setup.exe"), .Asset = AssetFor(bytes), .Version = "1.4.0"})
          .error()
          .Message(),
      "update: install needs a quit function");

  Asset zip = AssetFor(bytes);
  zip.Format = "zip";
  support::Status s =
      Install(quitter, {.Artifact = dir.File("setup.exe"), .Asset = zip, .Version = "1.4.0"});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(),
            "update: invalid feed: windows needs an NSIS installer, not \"zip\"");

  s = Install(
      quitter,
      {.Artifact = dir.File("setup.exe.zip"), .Asset = AssetFor(bytes), .Version = "1.4.0"});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(),
            "update: invalid feed: " + dir.File("setup.exe.zip") + " is not an .exe installer");
  EXPECT_TRUE(support::Is(s.error(), kErrInvalidFeed));

  // Setup.EXE passes the extension test and reaches the Authenticode check:
  // natively there is none, so the update is not trusted.
  std::vector<std::string> stages;
  s = Install(quitter, {.Artifact = dir.File("Setup.EXE"),
                        .Asset = AssetFor(bytes),
                        .Version = "1.4.0",
                        .Progress = [&](std::string_view st) { stages.emplace_back(st); }});
#ifdef _WIN32
  // A file of no program form passes WinVerifyTrust: the helper starts.
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(quit);
  ASSERT_EQ(seams.calls.size(), 1u);
  EXPECT_EQ(seams.calls[0].installer, dir.File("Setup.EXE"));
  EXPECT_EQ(seams.calls[0].program, support::PathToUtf8(dir.path() / "app" / "kavri.exe"));
  EXPECT_EQ(seams.calls[0].pid, ProcessID());
  EXPECT_EQ(stages, (std::vector<std::string>{"verifying installer", "checking install directory",
                                              "starting installer"}));
#else
  ASSERT_FALSE(s);
  EXPECT_TRUE(support::Is(s.error(), kErrUntrusted));
  EXPECT_TRUE(support::Is(s.error(), app::kErrUnsupported));
  EXPECT_EQ(s.error().Message(),
            "update: the update's signature is not trusted: " + app::kErrUnsupported.Message());
  EXPECT_EQ(stages, (std::vector<std::string>{"verifying installer"}));
  EXPECT_FALSE(quit);
  EXPECT_TRUE(seams.calls.empty());
#endif
}

#ifdef _WIN32
TEST(Install, UnwritableProgramFolderStartsNothing) {
  TempDir dir;
  Seamed seams;
  // The program's folder is under a file: nothing can be made there, also
  // for a test that runs with every right.
  WriteBytes(dir.File("plain"), "x");
  Seams().program_path = dir.File("plain/kavri.exe");
  const std::string bytes = "installer bytes";
  WriteBytes(dir.File("setup.exe"), bytes);
  bool quit = false;
  support::Status s =
      Install([&] { quit = true; },
              {.Artifact = dir.File("setup.exe"), .Asset = AssetFor(bytes), .Version = "1.4.0"});
  ASSERT_FALSE(s);
  EXPECT_TRUE(support::Is(s.error(), kErrCannotReplace));
  EXPECT_TRUE(s.error().Message().starts_with(
      "update: the application cannot be replaced: " + dir.File("plain") + " is not writable: "))
      << s.error().Message();
  EXPECT_FALSE(quit);
  EXPECT_TRUE(seams.calls.empty());

  // A failing start is reported and quit is not called.
  Seams().program_path = dir.File("kavri.exe");
  seams.fail = true;
  s = Install([&] { quit = true; },
              {.Artifact = dir.File("setup.exe"), .Asset = AssetFor(bytes), .Version = "1.4.0"});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "update: start the installer helper: no such program");
  EXPECT_FALSE(quit);
}
#endif

TEST(TrustAnswer, PassesValidAndUnsignedFilesOnly) {
  struct Case {
    uint32_t answer;
    const char* want;  // nullptr: passes
  } cases[] = {
      {0, nullptr},
      {0x800B0100u, nullptr},                               // no signature
      {0x800B0003u, nullptr},                               // no program form
      {0x800B0001u, nullptr},                               // no provider
      {0x80096010u, "WinVerifyTrust returned 0x80096010"},  // digest does not match
      {0x800B0109u, "WinVerifyTrust returned 0x800B0109"},  // untrusted root
      {0x800B010Cu, "WinVerifyTrust returned 0x800B010C"},  // revoked
      {0x1u, "WinVerifyTrust returned 0x00000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    support::Status s = TrustAnswer(c.answer);
    if (c.want == nullptr) {
      EXPECT_TRUE(s);
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Message(), c.want);
    }
  }
}

TEST(CheckWritable, ProbesAndLeavesNothing) {
  TempDir dir;
  ASSERT_TRUE(CheckWritable(dir.str()));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  WriteBytes(dir.File("plain"), "x");
  for (const std::string& where : {dir.File("plain"), dir.File("missing/deeper")}) {
    SCOPED_TRACE(where);
    support::Status s = CheckWritable(where);
    ASSERT_FALSE(s);
    EXPECT_TRUE(support::Is(s.error(), kErrCannotReplace));
    EXPECT_TRUE(s.error().Message().starts_with(
        "update: the application cannot be replaced: " + where + " is not writable: open " + where))
        << s.error().Message();
  }
}

TEST(FileSHA256, HashesTheWholeFile) {
  TempDir dir;
  const std::string big(200'000, 'k');  // more than one read
  WriteBytes(dir.File("big"), big);
  support::Result<std::string> sum = FileSHA256(dir.File("big"));
  ASSERT_TRUE(sum) << sum.error().Message();
  EXPECT_EQ(*sum, Sha(big));
  EXPECT_FALSE(FileSHA256(dir.File("none")));
}

TEST(CommandLineArgument, QuotesAsTheSystemSplits) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain", "plain"},
      {R"(C:\dir\)", R"(C:\dir\)"},  // no blank: unchanged, backslashes too
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"v\vtab", "\"v\vtab\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(C:\with space\)", R"("C:\with space\\")"},
      {R"(C:\with space\\)", R"("C:\with space\\\\")"},
      {R"(mid\\dle one)", R"("mid\\dle one")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CommandLineArgument(c.in), c.want);
  }
}

TEST(PowerShellLiteral, DoublesEveryQuoteThatEndsALiteral) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "''"},
      {R"(C:\Program Files\Kavri)", R"('C:\Program Files\Kavri')"},
      {"O'Brien", "'O''Brien'"},
      {"O\u2019Brien", "'O\u2019\u2019Brien'"},
      {"\u2018a\u201Ab\u201B", "'\u2018\u2018a\u201A\u201Ab\u201B\u201B'"},
      {"\u201C\u201D", "'\u201C\u201D'"},  // double typographic quotes do not end it
      {"$(Remove-Item x); `n", "'$(Remove-Item x); `n'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PowerShellLiteral(c.in), c.want);
  }
}

TEST(PowerShellArgumentList, QuotesForTheCommandLineThenForPowerShell) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{}, "@()"},
      {{"--minimized"}, "@('--minimized')"},
      {{"has blank", R"(say "hi")", R"(C:\ends\)"},
       R"(@('"has blank"','"say \"hi\""','C:\ends\'))"},
      {{"it's"}, "@('it''s')"},
      {{""}, R"(@('""'))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(PowerShellArgumentList(c.args), c.want);
  }
}

TEST(HelperScript, WaitsRunsTheInstallerAndStartsTheProgram) {
  EXPECT_EQ(
      HelperScript(4242, R"(C:\Temp\kavri-update1\Kavri Setup.exe)",
                   R"(C:\Users\O'Brien\Kavri\kavri.exe)", {}),
      "Wait-Process -Id 4242 -ErrorAction SilentlyContinue; "
      R"(Start-Process -FilePath 'C:\Temp\kavri-update1\Kavri Setup.exe' -ArgumentList '/S' -Wait; )"
      R"(Start-Process -FilePath 'C:\Users\O''Brien\Kavri\kavri.exe')");
  EXPECT_EQ(HelperScript(7, R"(C:\s.exe)", R"(C:\k.exe)", {"--from-update", "a b"}),
            "Wait-Process -Id 7 -ErrorAction SilentlyContinue; "
            R"(Start-Process -FilePath 'C:\s.exe' -ArgumentList '/S' -Wait; )"
            R"(Start-Process -FilePath 'C:\k.exe' -ArgumentList @('--from-update','"a b"'))");
}

}  // namespace
}  // namespace nodra::update
