// The registry side under the real Win32 registry (Wine in the tests), read
// back by an independent reader (reg.exe), and the quoting checked against
// the system's own command-line splitter.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <random>
#include <string>
#include <vector>

#include "nodra/internal/autostart/autostart.h"
#include "support/utf.h"

namespace nodra::autostart {
namespace {

std::wstring wide(std::string_view s) {
  std::u16string u = support::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

// The cast relies on wchar_t and char16_t both being 16 bits wide, as they are on Windows.
std::string narrow(std::wstring_view w) {
  return support::Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// What run brings back. If the process cannot be started, exit_code stays 0 and text stays empty,
// so regQuery reports unexpected output instead of taking the value for missing.
struct Output {
  DWORD exit_code = 0;
  std::string text;
};

// Runs a command line with its standard output (and error) read into text,
// waiting at most 60 s for it to end.
Output run(std::wstring command) {
  Output out;
  // TRUE makes both pipe ends inheritable, which the child needs in order to write to its end.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) {
    ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
    return out;
  }
  // The child has no use for the read end, so inheritance is switched off again for that one.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line buffer, so it gets the function's own mutable
  // copy of the string.
  BOOL ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                           nullptr, nullptr, &si, &pi);
  // The parent's copy of the write end must go before reading starts. While it stays open the pipe
  // still has a writer, and ReadFile would never see the end of the output.
  CloseHandle(write_end);
  if (!ok) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    CloseHandle(read_end);
    return out;
  }
  // The output is drained before the wait: a child that fills the pipe blocks until someone reads,
  // and would never end if the parent waited first.
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(read_end, buf, sizeof(buf), &n, nullptr) && n > 0) out.text.append(buf, n);
  CloseHandle(read_end);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0) << "reg.exe did not end";
  GetExitCodeProcess(pi.hProcess, &out.exit_code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return out;
}

constexpr char kRunKeyPath[] = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)";

// The data reg.exe shows for the Run value named id, or nothing with
// found=false when it reports no such value.
struct RegValue {
  bool found = false;
  std::string type;
  std::string data;
};

// Finds the value through reg.exe, so the check does not rest on the code under test. The id goes
// onto the command line unquoted and must hold no space, which is true of the names freshID builds
// here.
RegValue regQuery(const std::string& id) {
  Output o = run(wide(fmt::format("reg.exe query \"{}\" /v {}", kRunKeyPath, id)));
  RegValue v;
  // A nonzero exit code is read as "no such value"; the text is not examined.
  if (o.exit_code != 0) return v;
  // "    <id>    REG_SZ    <data>\r\n"
  std::string head = "    " + id + "    ";
  size_t at = o.text.find(head);
  if (at == std::string::npos) {
    ADD_FAILURE() << "unexpected reg.exe output:\n" << o.text;
    return v;
  }
  // Fields are separated by four spaces. For id app the head is 4 + 3 + 4 = 11 characters, so with
  // the head at 0 the type starts at 11, REG_SZ ends at 17 and the data starts at 21.
  at += head.size();
  size_t type_end = o.text.find("    ", at);
  // The data runs to the line break and not to the next gap, so spaces inside a command are kept.
  size_t line_end = o.text.find_first_of("\r\n", type_end);
  v.found = true;
  v.type = o.text.substr(at, type_end - at);
  v.data = o.text.substr(type_end + 4, line_end - (type_end + 4));
  return v;
}

// A fresh value name for each use, so runs and tests never share one.
std::string freshID(std::string_view what) {
  // The counter separates names within one process and the process id separates concurrent runs.
  // The first call with "reg" in process 1234 ends in reg-1234_1, using only characters that
  // validate accepts.
  static int n = 0;
  return fmt::format("kavri-test.{}-{}_{}", what, GetCurrentProcessId(), ++n);
}

// Takes each command through the full cycle: absent, enabled, replaced, disabled. Every state is
// read through reg.exe as well as Enabled, apart from the first, which only Enabled checks, and
// the replacement, which only reg.exe reads.
TEST(AutostartRegistry, EnableQueryDisableReadBackByRegExe) {
  struct Case {
    const char* name;
    std::string executable;
    std::vector<std::string> arguments;
    std::string want;  // the command line as stored
  };
  const Case cases[] = {
      {"plain", R"(C:\kavri\kavri.exe)", {}, R"(C:\kavri\kavri.exe)"},
      {"spaces",
       R"(C:\Program Files\Kavri\kavri.exe)",
       {"--start-hidden", "two words"},
       R"("C:\Program Files\Kavri\kavri.exe" --start-hidden "two words")"},
      {"quotes", R"(C:\k.exe)", {R"(say "hi")", R"(a"b)"}, R"(C:\k.exe "say \"hi\"" a\"b)"},
      {"trailing backslashes",
       R"(C:\k.exe)",
       {R"(C:\my dir\)", R"(C:\plain\)"},
       R"(C:\k.exe "C:\my dir\\" C:\plain\)"},
      {"empty arguments", R"(C:\k.exe)", {"", "x", ""}, R"(C:\k.exe "" x "")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry e{.ID = freshID("reg"),
            .DisplayName = "Kavri",
            .Executable = c.executable,
            .Arguments = c.arguments};
    // Checked before anything is written, so a quoting error shows up as such and not as a
    // registry mismatch.
    ASSERT_EQ(commandLine(e), c.want);

    support::Result<bool> before = Enabled(e.ID);
    ASSERT_TRUE(before.has_value()) << before.error().Message();
    EXPECT_FALSE(*before);

    support::Status on = Set(e, true);
    ASSERT_TRUE(on.has_value()) << on.error().Message();
    support::Result<bool> after = Enabled(e.ID);
    ASSERT_TRUE(after.has_value()) << after.error().Message();
    EXPECT_TRUE(*after);

    RegValue v = regQuery(e.ID);
    EXPECT_TRUE(v.found);
    EXPECT_EQ(v.type, "REG_SZ");
    EXPECT_EQ(v.data, c.want);

    // The stored length counts the terminator.
    DWORD type = 0, size = 0;
    HKEY key = nullptr;
    // Set has already created the key if it was missing, so a plain open is enough here.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                            0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, wide(e.ID).c_str(), nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, DWORD(REG_SZ));
    // The size is in bytes: C:\k.exe "" x "" is 16 units long, so (16 + 1) * 2 = 34.
    EXPECT_EQ(size, (wide(c.want).size() + 1) * sizeof(wchar_t));

    // Enabling again replaces the value.
    Entry changed = e;
    // The copy keeps the same id, so Set writes to the same value name.
    changed.Arguments = {"--other"};
    ASSERT_TRUE(Set(changed, true).has_value());
    EXPECT_EQ(regQuery(e.ID).data, commandLine(changed));

    // e no longer matches the stored command, which came from changed; deleting goes by the id
    // alone.
    support::Status off = Set(e, false);
    ASSERT_TRUE(off.has_value()) << off.error().Message();
    EXPECT_FALSE(regQuery(e.ID).found);
    support::Result<bool> gone = Enabled(e.ID);
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(*gone);
  }
}

TEST(AutostartRegistry, MissingValueIsNoError) {
  Entry e{.ID = freshID("missing"), .Executable = R"(C:\k.exe)"};
  // The value was never written, so the first round deletes something that never existed and the
  // second repeats the delete.
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    support::Status off = Set(e, false);
    EXPECT_TRUE(off.has_value()) << off.error().Message();
    support::Result<bool> en = Enabled(e.ID);
    ASSERT_TRUE(en.has_value()) << en.error().Message();
    EXPECT_FALSE(*en);
  }
}

// Covers text whose length changes in conversion: the two-byte UTF-8 letter in the path becomes
// one UTF-16 unit, and the four-byte character in the argument becomes a surrogate pair of two. A
// length counted in UTF-8 bytes would not fit the stored data.
TEST(AutostartRegistry, NonASCIICommandStoredAsUTF16) {
  Entry e{.ID = freshID("wide"),
          .Executable = "C:\\Programme\\K\xc3\xa4vri\\k.exe",
          .Arguments = {"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"}};
  ASSERT_TRUE(Set(e, true).has_value());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                          0, KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  wchar_t buf[512] = {};
  // size goes in as the buffer's capacity in bytes and comes back as the number of bytes stored.
  DWORD size = sizeof(buf), type = 0;
  EXPECT_EQ(RegQueryValueExW(key, wide(e.ID).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf),
                             &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Without this guard a size of 0 would make the index below wrap around.
  ASSERT_GE(size, sizeof(wchar_t));
  EXPECT_EQ(buf[size / sizeof(wchar_t) - 1], L'\0');
  // The terminator is left out of the view, since commandLine returns text without one.
  EXPECT_EQ(narrow(std::wstring_view(buf, size / sizeof(wchar_t) - 1)), commandLine(e));
  EXPECT_TRUE(Set(e, false).has_value());
}

// The quoting against CommandLineToArgvW: every random argument list comes
// back unchanged.
TEST(AutostartQuote, SystemSplitterGivesBackTheArguments) {
  // Backslashes, quotes, spaces and tabs are what the quoting rules turn on. Backslash and quote
  // are listed more than once so that runs of backslashes before quotes and at the end of an
  // argument come up often.
  const std::vector<std::string> pieces = {"\\",
                                           "\\",
                                           "\\\\",
                                           "\"",
                                           "\"",
                                           " ",
                                           "\t",
                                           "",
                                           "a",
                                           "b",
                                           "x y",
                                           "\xc3\xa9",
                                           "\xe6\x97\xa5\xe6\x9c\xac",
                                           "\xf0\x9f\x98\x80",
                                           "--flag=",
                                           "C:\\dir\\"};
  // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
  std::mt19937 rng(20261217);
  // The splitter reads the program name by simpler rules, in which a backslash does not escape a
  // quote. This path holds no quote and does not end in a backslash, so both sets of rules give
  // the same result.
  const std::string exe = R"(C:\Program Files\Kavri\kavri.exe)";
  for (int round = 0; round < 10000; round++) {
    // Zero to five arguments of zero to six pieces each; an argument of no pieces is empty and
    // must survive as "".
    std::vector<std::string> args(rng() % 6);
    for (std::string& a : args) {
      int n = int(rng() % 7);
      for (int i = 0; i < n; i++) a += pieces[rng() % pieces.size()];
    }
    Entry e{.ID = "x", .Executable = exe, .Arguments = args};
    std::string line = commandLine(e);
    int argc = 0;
    // The pointers and strings come back in one block, so a single LocalFree releases them, after
    // the strings are copied into got.
    wchar_t** argv = CommandLineToArgvW(wide(line).c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> got;
    for (int i = 0; i < argc; i++) got.push_back(narrow(argv[i]));
    LocalFree(argv);
    // argv includes the program name, so the expected list starts with exe.
    std::vector<std::string> want = {exe};
    want.insert(want.end(), args.begin(), args.end());
    ASSERT_EQ(got, want) << "round " << round << ": " << line;
  }
}

}  // namespace
}  // namespace nodra::autostart
