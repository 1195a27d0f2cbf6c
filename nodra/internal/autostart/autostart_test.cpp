/*
 * Checks validation, quoting and command-line joining as plain text, without reaching a registry.
 * The tests walk tables of cases, and SCOPED_TRACE names the failing one. Set and Enabled are
 * called with requests that validate refuses, so those cases behave alike in every build; the
 * portable test alone gets past the checks, to the store functions that answer kErrUnsupported.
 */
#include "nodra/internal/autostart/autostart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodra::autostart {
namespace {

// One request and the exact error text expected from validate. Where a request breaks several
// rules, the text shows which check came first.
struct ValidateCase {
  const char* name;
  Entry entry;
  std::string want;  // "" for no error
};

TEST(AutostartValidate, FirstFailureWins) {
  // The explicit length keeps the embedded NUL; without it the string would stop after "a" and the
  // control character cases would test nothing.
  const std::string nul("a\0b", 3);
  const ValidateCase cases[] = {
      {"dotted id", {.ID = "name.app", .Executable = "C:\\app.exe"}, ""},
      {"every allowed character",
       {.ID = "Az09.-_", .Executable = "C:\\app.exe", .Arguments = {"--flag", "a\tb"}},
       ""},
      {"display name not examined",
       {.ID = "app", .DisplayName = std::string("x\r\n") + nul, .Executable = "x"},
       ""},
      {"empty id", {.ID = "", .Executable = "x"}, "autostart: invalid id \"\""},
      {"space", {.ID = "my app", .Executable = "x"}, "autostart: invalid id \"my app\""},
      {"slash", {.ID = "a/b", .Executable = "x"}, "autostart: invalid id \"a/b\""},
      {"backslash", {.ID = "a\\b", .Executable = "x"}, "autostart: invalid id \"a\\\\b\""},
      {"non-ASCII letter",
       {.ID = "caf\xc3\xa9", .Executable = "x"},
       "autostart: invalid id \"caf\xc3\xa9\""},
      {"id before executable", {.ID = "a b", .Executable = ""}, "autostart: invalid id \"a b\""},
      {"empty executable", {.ID = "app", .Executable = ""}, "autostart: an executable is required"},
      {"executable before control",
       {.ID = "app", .Executable = "", .Arguments = {"\n"}},
       "autostart: an executable is required"},
      {"NUL in executable",
       {.ID = "app", .Executable = nul},
       "autostart: the command contains a control character"},
      {"CR in argument",
       {.ID = "app", .Executable = "x", .Arguments = {"ok", "a\rb"}},
       "autostart: the command contains a control character"},
      {"LF in argument",
       {.ID = "app", .Executable = "x", .Arguments = {"\n"}},
       "autostart: the command contains a control character"},
  };
  for (const ValidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    support::Status st = validate(c.entry);
    if (c.want.empty()) {
      // gtest evaluates the streamed part only when the expectation fails, so error() is not read
      // from a successful status.
      EXPECT_TRUE(st.has_value()) << st.error().Message();
    } else {
      // ASSERT leaves the test here, because reading error() below needs a status that holds one.
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Message(), c.want);
      // Set and Enabled refuse before any store is touched.
      support::Status set = Set(c.entry, true);
      ASSERT_FALSE(set.has_value());
      EXPECT_EQ(set.error().Message(), c.want);
    }
  }
}

// Enabled fills in its own executable before calling validate, so the id is the one thing these
// cases can fail on. The newline in the last id breaks the character rule and appears escaped as
// \n in the message, because the id goes through support::Quote.
TEST(AutostartEnabled, OnlyTheIDRuleApplies) {
  struct Case {
    std::string id;
    std::string want;
  };
  const Case cases[] = {
      {"", "autostart: invalid id \"\""},
      {"a b", "autostart: invalid id \"a b\""},
      {"x\n", "autostart: invalid id \"x\\n\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    support::Result<bool> got = Enabled(c.id);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

#ifndef _WIN32
// The id and the executable pass validate, so the error must come from the store functions. Set is
// tried both ways because enabling and disabling call different ones.
TEST(AutostartPortable, ValidRequestsAreUnsupported) {
  Entry e{.ID = "app", .Executable = "/usr/bin/app"};
  support::Status on = Set(e, true);
  ASSERT_FALSE(on.has_value());
  EXPECT_TRUE(support::Is(on.error(), kErrUnsupported));
  support::Status off = Set(e, false);
  ASSERT_FALSE(off.has_value());
  EXPECT_TRUE(support::Is(off.error(), kErrUnsupported));
  support::Result<bool> en = Enabled("app");
  ASSERT_FALSE(en.has_value());
  EXPECT_TRUE(support::Is(en.error(), kErrUnsupported));
}
#endif

TEST(AutostartQuote, WindowsArgumentRules) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", "plain"},
      {"--flag=1", "--flag=1"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {" ", R"(" ")"},
      // Backslashes not before a quote and not at a wrapped end stay single.
      {R"(C:\dir\file)", R"(C:\dir\file)"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\Program Files\App\app.exe)", R"("C:\Program Files\App\app.exe")"},
      // A quote gets one backslash, and the backslashes before it double.
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a"b)", R"(a\"b)"},
      {R"(")", R"(\")"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\"b)", R"(a\\\\\"b)"},
      // A wrapped end doubles its run of backslashes before the closing quote.
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(a b\\)", R"("a b\\\\")"},
      {R"(\ \)", R"("\ \\")"},
      {R"(\)", R"(\)"},
      {R"(a\ "b")", R"("a\ \"b\"")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quoteArgument(c.in), c.want);
  }
}

// The id plays no part in the text. Empty arguments must show up as "", even at the end, or the
// started program would receive fewer arguments than were given.
TEST(AutostartCommandLine, JoinsQuotedPartsWithSingleSpaces) {
  struct Case {
    const char* name;
    Entry entry;
    std::string want;
  };
  const Case cases[] = {
      {"no arguments", {.ID = "a", .Executable = R"(C:\app.exe)"}, R"(C:\app.exe)"},
      {"spaced executable",
       {.ID = "a", .Executable = R"(C:\Program Files\Kavri\kavri.exe)", .Arguments = {"--hidden"}},
       R"("C:\Program Files\Kavri\kavri.exe" --hidden)"},
      {"empty and spaced arguments",
       {.ID = "a", .Executable = "app", .Arguments = {"", "two words", R"(dir with space\)", ""}},
       R"(app "" "two words" "dir with space\\" "")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commandLine(c.entry), c.want);
  }
}

}  // namespace
}  // namespace nodra::autostart
