/*
 * Pins down which texts ContainsSensitiveInfo flags, mostly through tables of near misses that
 * differ from a match in one respect. Kinds builds an enabled rule set and Check runs a table
 * against it, so a test that names one kind exercises that rule alone. Later tests cover what the
 * rules share: the size limit, the "data:" exemption, custom expressions and the combined scan.
 * The compiled rules live in a process-wide cache, so repeated calls with equal rules also
 * exercise the cached path.
 */
#include "internal/clipops/sensitive.h"

#include <gtest/gtest.h>

#include <string>

namespace kavri::clipops {
namespace {

// Enabled is off by default, so it has to be set here or each expected match would fail.
// CustomRules stays empty unless the test fills it.
SensitiveInfo Kinds(std::vector<std::string> kinds) {
  SensitiveInfo s;
  s.Enabled = true;
  s.Kinds = std::move(kinds);
  return s;
}

struct Case {
  std::string text;
  bool want;
};

void Check(const SensitiveInfo& rules, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    // PrintToString escapes control characters, which keeps a failing password case readable in
    // the log.
    EXPECT_EQ(ContainsSensitiveInfo(c.text, rules), c.want) << testing::PrintToString(c.text);
  }
}

// The text holds a match for several kinds, so the switch alone explains the first result. With no
// kinds and no custom rules the compiled list is empty, and there is nothing left to match.
TEST(ContainsSensitiveInfo, DisabledOrEmptyRulesNeverMatch) {
  SensitiveInfo all = Kinds({"url", "phone", "idcard", "email", "secret", "password"});
  all.Enabled = false;
  EXPECT_FALSE(ContainsSensitiveInfo("mail a@b.cc https://x.y 13812345678", all));
  EXPECT_FALSE(ContainsSensitiveInfo("mail a@b.cc https://x.y", Kinds({})));
}

TEST(ContainsSensitiveInfo, Url) {
  Check(Kinds({"url"}), {
                            {"see https://example.com/x", true},
                            {"x-y://z", true},
                            {"go to WwW.a", true},
                            {"www.x", true},
                            {"www. x", false},    // no non-space after the dot
                            {"1http://x", true},  // the scheme starts at "h"
                            {"://x", false},
                            {"-://x", false},
                            {"http://", false},
                            {"wwwx.com", false},
                        });
  // Names are compared exactly.
  EXPECT_FALSE(ContainsSensitiveInfo("https://example.com", Kinds({"URL"})));
  EXPECT_FALSE(ContainsSensitiveInfo("https://example.com", Kinds({"url "})));
}

// The digits are read as groups of 3, 4 and 4, with an optional 86 in front. Spaces, hyphens and
// brackets may stand between the first two groups, but a dot may not, so "138.1234.5678" fails.
TEST(ContainsSensitiveInfo, Phone) {
  Check(Kinds({"phone"}), {
                              {"+86 138-1234-5678", true},
                              {"13812345678", true},
                              {"call (138) 1234 5678 now", true},
                              {"8619912345678", true},
                              {"12812345678", false},  // second digit 2
                              {"1381234567", false},   // ten digits
                              {"138.1234.5678", false},
                          });
}

// The number splits as region 110105, year 1949, month 12, day 31, serial 002 and a final digit or
// X. The final character is not checked against the others: the same 17 digits pass with both "X"
// and "1". Word boundaries on both sides reject longer runs.
TEST(ContainsSensitiveInfo, IDCard) {
  Check(Kinds({"idcard"}), {
                               {"11010519491231002X", true},
                               {"id: 110105194912310021 ok", true},
                               {"110105194901010021", true},
                               {"110105194912300021", true},    // day 30
                               {"110105194912310021x", false},  // glued to a letter
                               {"1101051949123100211", false},  // glued to a digit
                               {"x110105194912310021", false},
                               {"010105194912310021", false},  // region starts with 0
                               {"110105094912310021", false},  // year starts with 0
                               {"110105194913310021", false},  // month 13
                               {"110105194912320021", false},  // day 32
                               {"11010519491231002Y", false},
                               // The day class holds 0, 1 and 2 only, not "|".
                               {"110105194912|1002X", false},
                           });
}

TEST(ContainsSensitiveInfo, Email) {
  Check(Kinds({"email"}), {
                              {"write to a.b+c@ex-ample.co.uk", true},
                              {"x@y.cn", true},
                              {"x@y.c", false},
                              {"x@y", false},
                              {"@y.com", false},
                          });
}

TEST(ContainsSensitiveInfo, SecretPrefixes) {
  const std::string tail20 = "abcdefghij0123456789";
  const std::string tail19 = "abcdefghij012345678";
  std::vector<Case> cases;
  // Each prefix is tried on both sides of the 20-character minimum and with both separators, so
  // dropping one from the pattern shows up as a failure.
  for (std::string prefix : {"sk", "hf", "ghp", "gho", "xoxb", "xoxp", "xapp", "github_pat"}) {
    cases.push_back({prefix + "-" + tail20, true});
    cases.push_back({prefix + "_" + tail20, true});
    cases.push_back({"x" + prefix + "_" + tail20, true});  // no word boundary asked for
    cases.push_back({prefix + "_" + tail19, false});
    cases.push_back({prefix + tail20 + tail20, false});  // no separator
  }
  cases.push_back({"SK-" + tail20, true});  // any letter case
  // "_" belongs to the value's characters, so "live_" simply counts towards the length: 25
  // characters follow "sk_".
  cases.push_back({"sk_live_" + tail20, true});
  cases.push_back({"GHP_" + tail20, true});
  cases.push_back({"pk_" + tail20, false});  // not one of the eight
  // Twenty letters in all, but the space cuts them into runs of 10, and the minimum applies to one
  // unbroken run.
  cases.push_back({"sk-" + std::string(10, 'a') + " " + std::string(10, 'b'), false});
  SensitiveInfo rules = Kinds({"secret"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ContainsSensitiveInfo(c.text, rules), c.want);
  }
}

// The separator is a run of spaces, colons or equals signs, so " = " counts as one. Inside "api
// key" at most one "_" or "-" is allowed, which rules out both the space and the double
// underscore. In the "!" case the run of value characters stops at 15, one short of the minimum.
TEST(ContainsSensitiveInfo, SecretWords) {
  const std::string v16 = "abcdefghijklmnop";
  const std::string v15 = "abcdefghijklmno";
  Check(Kinds({"secret"}), {
                               {"api_key: " + v16, true},
                               {"apikey=" + v16, true},
                               {"API-KEY " + v16, true},
                               {"access_key:" + v16, true},
                               {"accesskey = " + v16, true},
                               {"password=" + v16, true},
                               {"Bearer " + v16, true},
                               {"mysecret:" + v16, true},  // inside a longer word
                               {"token=" + v15, false},
                               {"api key: " + v16, false},  // a space between the words
                               {"api__key: " + v16, false},
                               {"token" + v16, false},  // no separator
                               {"token: " + v15 + "!", false},
                           });
}

// Length is counted in code points and the four character classes are ASCII. The control-character
// literals are split in two because a hex escape would otherwise swallow the "1" that follows.
TEST(ContainsSensitiveInfo, Password) {
  Check(Kinds({"password"}),
        {
            {"Abcdefg1", false},  // no special character
            {"Abcdef!1", true},
            {"Abc def!1", false},
            {"Abcdef!1\u00a0", false},  // NBSP is white space
            {"Ab!1", false},
            {"Abc!1xy", false},                            // seven characters
            {"A!1" + std::string(61, 'a'), true},          // 64 characters
            {"A!1" + std::string(62, 'a'), false},         // 65 characters
            {"\u0416\u0416\u0416\u0416A\u0436b1!", true},  // Cyrillic counts nothing
            {"\u0416\u0416\u0416\u0416\u0416\u0416a1!", false},
            {"Abcdef\x01"
             "1",
             true},  // a control character is special
            {"Abcdef\x7f"
             "1",
             false},                      // DEL counts for nothing
            {"Abc\xff\xff\xff!1", true},  // invalid bytes count one each
        });
  // Long in bytes, short in characters: 64 characters in 244 bytes match, 65
  // in 248 do not.
  std::string emoji;
  for (int i = 0; i < 60; ++i) emoji += "\U0001F600";
  // "A!1a" already supplies all four classes, so only the count decides. Both texts stay within
  // the 256-byte shortcut, which means the code point count has to reject the second.
  Check(Kinds({"password"}), {{"A!1a" + emoji, true}, {"A!1a" + emoji + "\U0001F600", false}});
}

TEST(ContainsSensitiveInfo, LengthAndDataBounds) {
  SensitiveInfo rules = Kinds({"email"});
  std::string base = "a@b.cc ";
  // The address stands at the start of both texts, so the one extra byte is the only reason for
  // the second to fail.
  std::string at_limit = base + std::string(5000 - base.size(), 'x');
  std::string over = at_limit + "x";
  ASSERT_EQ(at_limit.size(), 5000u);
  EXPECT_TRUE(ContainsSensitiveInfo(at_limit, rules));
  EXPECT_FALSE(ContainsSensitiveInfo(over, rules));

  SensitiveInfo all = Kinds({"url", "phone", "idcard", "email", "secret", "password"});
  // "." matches nearly any text, so only the "data:" prefix can explain the first result. The
  // leading space in the second text defeats that check, as the prefix must be at the very start.
  all.CustomRules = {"."};
  EXPECT_FALSE(ContainsSensitiveInfo("data:text/plain,a@b.cc https://x 13812345678", all));
  EXPECT_TRUE(ContainsSensitiveInfo(" data:text/plain,a@b.cc", all));
}

TEST(ContainsSensitiveInfo, CustomRules) {
  SensitiveInfo rules;
  rules.Enabled = true;
  // The first two expressions do not compile. They must neither disable the valid third one nor
  // make the call fail.
  rules.CustomRules = {"[", "(?P<x", "order-\\d{4}"};
  EXPECT_TRUE(ContainsSensitiveInfo("see order-1234", rules));
  EXPECT_FALSE(ContainsSensitiveInfo("see order-12", rules));
  // The invalid rule stays skipped on later calls (it is cached as invalid).
  EXPECT_TRUE(ContainsSensitiveInfo("order-9999", rules));
  // \d and \s are ASCII classes.
  rules.CustomRules = {"^\\d+$"};
  EXPECT_FALSE(ContainsSensitiveInfo("\u0661\u0662", rules));  // Arabic-Indic digits
  EXPECT_TRUE(ContainsSensitiveInfo("12", rules));
  rules.CustomRules = {"a\\sb"};
  // A no-break space is outside RE2's \s, although the password rule does treat it as white space.
  EXPECT_FALSE(ContainsSensitiveInfo("a\u00a0b", rules));
  EXPECT_TRUE(ContainsSensitiveInfo("a\tb", rules));
}

TEST(ContainsSensitiveInfo, RulesWithLargeAutomataStillMatch) {
  // "The 25th letter from the end is a": its automaton has up to 2^25 states,
  // built lazily while a varied text is scanned; the built-in and custom
  // patterns scanned together must still give each one's answer.
  SensitiveInfo rules = Kinds({"email", "url"});
  // An "a", 24 more letters, then the end of the text: the match hinges on the 25th letter from
  // the end.
  rules.CustomRules = {"a[ab]{24}$"};
  std::string noise;
  // The remainder modulo 5 and then 2 gives an irregular mix of both letters, the same on each
  // run. 4000 letters plus the endings stay below the 5000-byte limit, beyond which nothing would
  // be scanned.
  for (int k = 0; k < 4000; ++k) noise += "ab"[(k * 7919 + k / 3) % 5 % 2];
  std::string hit = "a" + std::string(24, 'b');
  std::string miss = "b" + std::string(24, 'a');
  // Repeating the calls with the same rules covers the freshly compiled set as well as the cached
  // one.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ContainsSensitiveInfo(noise + hit, rules));
    EXPECT_FALSE(ContainsSensitiveInfo(noise + miss, rules));
    // The text now ends in "n", so the custom rule cannot match and the e-mail pattern must be
    // what answers.
    EXPECT_TRUE(ContainsSensitiveInfo(noise + miss + " x@y.cn", rules));
  }
}

// Kinds are looked up by name against a fixed table, so their position has no effect. "password"
// is tested apart from the patterns: here the space makes it fail, and "email" still has to be
// tried. An unknown name such as "bogus" adds no pattern.
TEST(ContainsSensitiveInfo, OrderOfKindsDoesNotMatter) {
  const std::string text = "mail a@b.cc";
  EXPECT_TRUE(ContainsSensitiveInfo(text, Kinds({"password", "email"})));
  EXPECT_TRUE(ContainsSensitiveInfo(text, Kinds({"email", "url"})));
  EXPECT_FALSE(ContainsSensitiveInfo(text, Kinds({"url", "phone", "secret", "bogus"})));
}

}  // namespace
}  // namespace kavri::clipops
