/*
 * Exercises the payload path of an update from Install down to the point where a helper process
 * would start. The fixture redirects the temporary folder, the program's path and the helper
 * starter, so a test writes files under payload(), calls install(), and then reads the effects:
 * the recorded starter call, what is left in the temporary folder, the progress stages and the
 * quit flag. Two tests call StagePayloadDir directly, and the last compares the generated
 * PowerShell script with a stored text. The redirects outlive a single test object, so TearDown
 * has to put them back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "nodra/app/errors.h"
#include "nodra/update/install.h"
#include "nodra/update/update_internal.h"
#include "nodra/update/update_testing.h"
#include "support/testutil/env.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::update {
namespace {

namespace fs = std::filesystem;
using support::testutil::TempDir;

// Creates missing parent folders first, so one call can build a nested payload. It throws when a
// parent exists as a plain file, which is why a test removes such a file before writing below that
// path.
void Write(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A payload beside a temporary folder of its own (the staging directories
// land there), the program's path set to a folder of the fixture, and the
// payload helper's starter recorded.
class PayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist before the variables point at it: the standard temporary folder
    // lookup fails on a missing one, and staged() iterates over it.
    fs::create_directories(temp_);
    fs::create_directories(app_dir());
    temp_env_.emplace(std::initializer_list<const char*>{"TMPDIR", "TMP", "TEMP"},
                      support::PathToUtf8(temp_));
    saved_ = Seams();
    Seams().program_path = support::PathToUtf8(app_dir() / "kavri.exe");
    // The lambda captures this, so it must not stay installed after the fixture is gone.
    previous_ = ReplacePayloadHelperStarter(
        [this](int64_t pid, const std::string& staging, const std::string& dir,
               const std::string& program, const std::string& version,
               const std::vector<std::string>& args) -> support::Status {
          // One flat row per call: pid, staging, folder, program and version at indexes 0 to 4,
          // then the arguments. The row is added before the failure check, so a refused start is
          // recorded too.
          calls_.push_back({std::to_string(pid), staging, dir, program, version});
          calls_.back().insert(calls_.back().end(), args.begin(), args.end());
          if (starter_fails_) return support::Err("no such program");
          return support::Ok();
        });
  }
  // Runs even when an ASSERT ended the test early, so the next test starts from the original
  // seams, starter and environment.
  void TearDown() override {
    Seams() = saved_;
    ReplacePayloadHelperStarter(std::move(previous_));
    temp_env_.reset();
  }

  fs::path payload() const { return root_.path() / "payload"; }
  fs::path app_dir() const { return root_.path() / "app"; }
  // The staging directories left in the temporary folder.
  std::vector<fs::path> staged() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(temp_)) out.push_back(e.path());
    return out;
  }
  // Runs the whole install step on payload(). Without stages the Progress callback stays empty, so
  // the calls that pass none also cover an install nobody listens to.
  support::Status install(std::vector<std::string>* stages = nullptr) {
    InstallOptions o;
    o.Payload = support::PathToUtf8(payload());
    o.Asset.Format = "zip";
    o.Version = "v1.4.0";
    o.Args = {"--updated"};
    // Each stage name arrives as a view and is stored as an owned string, since the view need not
    // outlive the callback.
    if (stages != nullptr) o.Progress = [stages](std::string_view s) { stages->emplace_back(s); };
    return Install([this] { quit_ = true; }, o);
  }

  TempDir root_;
  // Initialized from root_, so root_ must stay declared above it.
  fs::path temp_ = root_.path() / "temp";
  std::optional<support::testutil::ScopedEnv> temp_env_;
  InstallSeams saved_;
  PayloadHelperStarter previous_;
  std::vector<std::vector<std::string>> calls_;
  bool starter_fails_ = false;
  bool quit_ = false;
};

TEST_F(PayloadTest, StagesACopyAndHandsItToTheHelper) {
  Write(payload() / "kavri.exe", "new program");
  Write(payload() / "lib" / "data.bin", "data");
  std::vector<std::string> stages;
  support::Status s = install(&stages);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(quit_);
  EXPECT_EQ(stages,
            (std::vector<std::string>{"checking install directory", "staging", "replacing"}));
  // Fatal on purpose: the next statement indexes the first entry. The count also relies on the
  // tests putting nothing else into the temporary folder.
  ASSERT_EQ(staged().size(), 1u);
  const fs::path staging = staged()[0];
  EXPECT_TRUE(staging.filename().string().starts_with("nodra-update-payload-"));
  EXPECT_EQ(Read(staging / "kavri.exe"), "new program");
  EXPECT_EQ(Read(staging / "lib" / "data.bin"), "data");
  ASSERT_EQ(calls_.size(), 1u);
  // The helper gets the id of this process, the staged copy rather than the original payload, and
  // the caller's arguments last.
  EXPECT_EQ(calls_[0], (std::vector<std::string>{
                           std::to_string(ProcessID()), support::PathToUtf8(staging),
                           support::PathToUtf8(app_dir()),
                           support::PathToUtf8(app_dir() / "kavri.exe"), "v1.4.0", "--updated"}));
  EXPECT_TRUE(fs::is_empty(app_dir()));  // the probe went again
}

TEST_F(PayloadTest, RefusesBeforeCopyingAnything) {
  // No file named like the program.
  Write(payload() / "other.exe", "x");
  support::Status s = install();
  ASSERT_FALSE(s);
  // The expected name comes from the last element of the seam's program path, not from the
  // payload.
  EXPECT_EQ(s.error().Message(), "update: invalid feed: the payload does not hold kavri.exe");
  EXPECT_TRUE(support::Is(s.error(), kErrInvalidFeed));

  // Not a directory.
  fs::remove_all(payload());
  Write(payload(), "a file");
  s = install();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(),
            "update: invalid feed: " + support::PathToUtf8(payload()) + " is not a directory");

  // The program's folder cannot be written (it lies under a file).
  fs::remove(payload());
  Write(payload() / "kavri.exe", "x");
  Write(root_.path() / "plain", "x");
  // The file name stays kavri.exe, so the payload passes the name check and only the folder
  // "plain", which is a file, can cause the refusal.
  Seams().program_path = support::PathToUtf8(root_.path() / "plain" / "kavri.exe");
  s = install();
  ASSERT_FALSE(s);
  EXPECT_TRUE(support::Is(s.error(), kErrCannotReplace)) << s.error().Message();

  // Nothing is reset between the three attempts, so these checks cover all of them together.
  EXPECT_TRUE(staged().empty());
  EXPECT_TRUE(calls_.empty());
  EXPECT_FALSE(quit_);
}

TEST_F(PayloadTest, AFailingStartRemovesTheStagingDirectory) {
  Write(payload() / "kavri.exe", "x");
  starter_fails_ = true;
  support::Status s = install();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "update: start the update helper: no such program");
  // The starter was reached, so staging had already succeeded and the empty folder below shows a
  // cleanup, not a copy that never began.
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_TRUE(staged().empty());
  EXPECT_FALSE(quit_);

#ifndef _WIN32
  // The built-in starter has no system to start a helper on here.
  ReplacePayloadHelperStarter(nullptr);
  s = install();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(),
            "update: start the update helper: " + app::kErrUnsupported.Message());
  EXPECT_TRUE(staged().empty());
  EXPECT_FALSE(quit_);
#endif
}

TEST_F(PayloadTest, ALinkIsUnsafeAndLeavesNoStagingDirectory) {
  Write(payload() / "kavri.exe", "x");
  Write(payload() / "a" / "file", "x");
  std::error_code ec;
  // The target is a regular file inside the payload, so the refusal is about the link itself and
  // not about where it leads.
  fs::create_symlink(payload() / "a" / "file", payload() / "a" / "link", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  support::Result<std::string> staging = StagePayloadDir(support::PathToUtf8(payload()));
  ASSERT_FALSE(staging);
  EXPECT_TRUE(support::Is(staging.error(), kErrUnsafeArchive));
  EXPECT_EQ(staging.error().Message(), "update: archive is not safe to unpack: " +
                                           support::PathToUtf8(payload() / "a" / "link") +
                                           " is not a regular file or directory");
  EXPECT_TRUE(staged().empty());

  support::Status s = install();
  ASSERT_FALSE(s);
  EXPECT_TRUE(support::Is(s.error(), kErrUnsafeArchive));
  // Install puts its own prefix before the staging error, yet the wrapped error must still match
  // kErrUnsafeArchive.
  EXPECT_TRUE(s.error().Message().starts_with("update: staging the payload: "));
  EXPECT_TRUE(staged().empty());
  EXPECT_FALSE(quit_);
}

#ifndef _WIN32
int Perms(const fs::path& p) {
  // The mask keeps the nine permission bits (0777) and drops set-user-ID, set-group-ID and sticky
  // bits.
  return static_cast<int>(fs::status(p).permissions() & fs::perms::all);
}

TEST_F(PayloadTest, CopiesPermissionsAndOpensFoldersToTheOwner) {
  Write(payload() / "kavri.exe", "x");
  Write(payload() / "ro" / "notes", "read only");
  Write(payload() / "shared" / "tool", "#!");
  fs::create_directories(payload() / "empty");
  fs::permissions(payload() / "kavri.exe", fs::perms(0755));
  fs::permissions(payload() / "ro" / "notes", fs::perms(0440));
  fs::permissions(payload() / "shared" / "tool", fs::perms(0750));
  // Folder modes are set after the files are written: once "ro" is 0500, an owner without root
  // rights can no longer create entries in it.
  fs::permissions(payload() / "ro", fs::perms(0500));
  fs::permissions(payload() / "empty", fs::perms(0050));
  fs::permissions(payload() / "shared", fs::perms(0775));
  support::Result<std::string> staging = StagePayloadDir(support::PathToUtf8(payload()));
  // Restored before the ASSERT, which may return early; otherwise an ordinary user could not
  // delete "ro/notes" when the fixture's folder is cleaned up.
  fs::permissions(payload() / "ro", fs::perms(0700));
  fs::permissions(payload() / "empty", fs::perms(0700));
  ASSERT_TRUE(staging) << staging.error().Message();
  const fs::path s = support::PathFromUtf8(*staging);
  struct Case {
    const char* rel;
    int want;
  } cases[] = {
      {"kavri.exe", 0755}, {"ro/notes", 0440}, {"shared/tool", 0750},
      {"ro", 0700},        {"empty", 0750},    {"shared", 0775},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(Perms(s / c.rel), c.want);
  }
  EXPECT_EQ(Read(s / "ro" / "notes"), "read only");
}
#endif

// The script cannot run here (Wine's PowerShell is a stub): every change to
// it shows as a change of the golden text, made and read on purpose.
TEST(PayloadHelperScript, MatchesTheGoldenText) {
  const std::string golden = testing::ReadTestData("payload-helper.golden.ps1");
  // ReadTestData gives an empty string for a missing file, so this tells a file that was not found
  // from a script that differs.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(
      PayloadHelperScript(4242, R"(C:\Temp\nodra-update-payload-1)", "C:\\Users\\O’Brien\\Kavri",
                          "C:\\Users\\O’Brien\\Kavri\\kavri.exe", "Vv1.4.0", {"--updated", "a b"}),
      golden);
  // No arguments: an empty list; an empty version stays empty (and is not
  // registered).
  const std::string bare = PayloadHelperScript(1, "s", "d", "p", "", {});
  // Searching for both lines as one string also fixes their order and the line break between them.
  EXPECT_NE(bare.find("$version = ''\n$arguments = @()\n"), std::string::npos);
}

}  // namespace
}  // namespace nodra::update
