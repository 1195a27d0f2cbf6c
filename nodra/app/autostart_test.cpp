/*
 * Checks the autostart calls against the real executable path and, on Windows, the current user's
 * actual registry; elsewhere well-formed calls must answer that autostart is unsupported.
 * Malformed ids and arguments are expected to fail with the same messages on either platform, so
 * those checks have to come before the registry is needed.
 */
#include "nodra/app/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "nodra/app/errors.h"
#include "nodra/internal/autostart/autostart.h"
#include "support/utf.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace nodra::app {
namespace {

TEST(Autostart, ExecutablePathIsTheRunningProgram) {
  support::Result<std::string> exe = executablePath();
  ASSERT_TRUE(exe.has_value()) << exe.error().Message();
  std::filesystem::path p(exe->begin(), exe->end());
  EXPECT_TRUE(p.is_absolute()) << *exe;
  EXPECT_TRUE(std::filesystem::is_regular_file(p)) << *exe;
  // Ties the test to the name of the test binary: renaming that target means changing this text.
  EXPECT_NE(p.filename().string().find("nodra_app_test"), std::string::npos) << *exe;
}

TEST(Autostart, EntryChecksComeBackUnchanged) {
  struct Case {
    std::string id;
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {"", {}, "autostart: invalid id \"\""},
      {"my app", {}, "autostart: invalid id \"my app\""},
      {"app", {"ok", "line\nbreak"}, "autostart: the command contains a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    support::Status st = SetAutostart(c.id, "Kavri", c.args, true);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), c.want);
  }
  support::Result<bool> en = AutostartEnabled("a/b");
  ASSERT_FALSE(en.has_value());
  EXPECT_EQ(en.error().Message(), "autostart: invalid id \"a/b\"");
}

#ifndef _WIN32
TEST(Autostart, UnsupportedWithoutTheRegistry) {
  support::Status st = SetAutostart("kavri", "Kavri", {"--hidden"}, true);
  ASSERT_FALSE(st.has_value());
  // Compared with the app's error, which shows that the lower package's error was translated on
  // the way up.
  EXPECT_TRUE(st.error().SameAs(kErrUnsupported)) << st.error().Message();
  support::Result<bool> en = AutostartEnabled("kavri");
  ASSERT_FALSE(en.has_value());
  EXPECT_TRUE(en.error().SameAs(kErrUnsupported)) << en.error().Message();
}
#else
TEST(Autostart, RegistersTheRunningExecutable) {
  // The process id keeps test runs that overlap from touching each other's entry.
  const std::string id = "kavri-app-test-" + std::to_string(GetCurrentProcessId());
  support::Result<std::string> exe = executablePath();
  ASSERT_TRUE(exe.has_value());
  // The space forces quoting and the trailing backslash then stands before the closing quote,
  // where the Windows argument rules require it to be doubled.
  const std::vector<std::string> args = {"--start-hidden", "C:\\a dir\\"};

  ASSERT_TRUE(SetAutostart(id, "Kavri", args, true).has_value());
  support::Result<bool> on = AutostartEnabled(id);
  ASSERT_TRUE(on.has_value()) << on.error().Message();
  EXPECT_TRUE(*on);

  // Widening char by char is enough because the id is plain ASCII.
  std::u16string wid(id.begin(), id.end());
  wchar_t buf[2048] = {};
  // RegGetValueW takes the size in bytes, not in characters.
  DWORD size = sizeof(buf);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                         reinterpret_cast<const wchar_t*>(wid.c_str()), RRF_RT_REG_SZ, nullptr, buf,
                         &size),
            ERROR_SUCCESS);
  std::u16string got(reinterpret_cast<const char16_t*>(buf));
  // DisplayName is left out, since the registered command must not depend on it.
  autostart::Entry want{.ID = id, .Executable = *exe, .Arguments = args};
  EXPECT_EQ(support::Utf16ToUtf8(got), autostart::commandLine(want));

  ASSERT_TRUE(SetAutostart(id, "Kavri", args, false).has_value());
  // The second removal finds nothing registered and must succeed as well.
  ASSERT_TRUE(SetAutostart(id, "Kavri", args, false).has_value());
  support::Result<bool> off = AutostartEnabled(id);
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(*off);
}
#endif

}  // namespace
}  // namespace nodra::app
