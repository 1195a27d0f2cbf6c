/*
 * Checks version parsing, version order and two text formatters. A table of texts pins the parsed
 * fields or the exact error message, and a second test walks the chain of causes behind an
 * overflow. The order is tested first on a hand-written ascending list, then on random versions
 * that each carry a sort key built independently of the parser. The last test covers how durations
 * and single bytes are written in messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "nodra/update/feed.h"
#include "nodra/update/update_internal.h"

namespace nodra::update {
namespace {

TEST(Version, Grammar) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: a version
    uint64_t major, minor, patch;
    std::vector<std::string> pre;
  } cases[] = {
      {"1.2.3", nullptr, 1, 2, 3, {}},
      {"v1.2.3", nullptr, 1, 2, 3, {}},
      {"1.2.3-rc.1", nullptr, 1, 2, 3, {"rc", "1"}},
      {"1.2.3+build.7", nullptr, 1, 2, 3, {}},
      {"0.0.0-0.a-b.0a+x-1.007", nullptr, 0, 0, 0, {"0", "a-b", "0a"}},
      {"18446744073709551615.0.1", nullptr, 18446744073709551615ull, 0, 1, {}},
      {"1.2.3-rc-1", nullptr, 1, 2, 3, {"rc-1"}},
      {"1.2", "update: \"1.2\" is not a major.minor.patch version"},
      {"1.2.3.4", "update: \"1.2.3.4\" is not a major.minor.patch version"},
      {"01.2.3", "update: \"01.2.3\": version number \"01\" has a leading zero"},
      {"V1.2.3", "update: \"V1.2.3\": version number \"V1\" is not made of digits"},
      {"vv1.2.3", "update: \"vv1.2.3\": version number \"v1\" is not made of digits"},
      {"1..3", "update: \"1..3\": empty version number"},
      {"1.2.3-01", "update: \"1.2.3-01\": pre-release identifier \"01\" has a leading zero"},
      {"1.2.3-", "update: \"1.2.3-\": empty pre-release identifier"},
      {"1.2.3-a..b", "update: \"1.2.3-a..b\": empty pre-release identifier"},
      {"", "update: \"\" is not a version"},
      {"v", "update: \"v\" is not a version"},
      {"1.2.3+", "update: \"1.2.3+\": empty build metadata identifier"},
      {"1.2.3+a..b", "update: \"1.2.3+a..b\": empty build metadata identifier"},
      {"1.2.3-a!b", "update: \"1.2.3-a!b\": pre-release identifier \"a!b\" has '!'"},
      {"1.2.3+b_1", "update: \"1.2.3+b_1\": build metadata identifier \"b_1\" has '_'"},
      // The metadata is checked before the pre-release.
      {"1.2.3-a!+b!", "update: \"1.2.3-a!+b!\": build metadata identifier \"b!\" has '!'"},
      {"1.2.3-\xe9", "update: \"1.2.3-\\xe9\": pre-release identifier \"\\xe9\" has 'é'"},
      {"1.2.3- x", "update: \"1.2.3- x\": pre-release identifier \" x\" has ' '"},
      {"18446744073709551616.0.0",
       "update: \"18446744073709551616.0.0\": version number \"18446744073709551616\": value out "
       "of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    support::Result<Version> v = ParseVersion(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(v.has_value()) << v.error().Message();
      EXPECT_EQ(v->major, c.major);
      EXPECT_EQ(v->minor, c.minor);
      EXPECT_EQ(v->patch, c.patch);
      EXPECT_EQ(v->pre, c.pre);
    } else {
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error().Message(), c.error);
    }
  }
}

// The conversion error is kept, wrapped by the number rule and then by the
// version text.
TEST(Version, OutOfRangeIsWrappedTwice) {
  // 18446744073709551616 is one more than a uint64_t holds. The outer message comes from InText,
  // its cause from ParseNumber, and the innermost cause is the bare range error.
  support::Result<Version> v = ParseVersion("1.18446744073709551616.0");
  ASSERT_FALSE(v.has_value());
  const support::Error number = v.error().Cause();
  EXPECT_EQ(number.Message(), "version number \"18446744073709551616\": value out of range");
  EXPECT_EQ(number.Cause().Message(), "value out of range");
  EXPECT_FALSE(number.Cause().HasCause());
}

TEST(Version, CompareFollowsPrecedence) {
  // Each is lower than the next.
  const char* ascending[] = {"1.0.0-alpha",
                             "1.0.0-alpha.1",
                             "1.0.0-alpha.beta",
                             "1.0.0-beta",
                             "1.0.0-beta.2",
                             "1.0.0-beta.11",
                             "1.0.0-rc.1",
                             "1.0.0",
                             "1.0.1",
                             "1.1.0",
                             "2.0.0",
                             "10.0.0",
                             "18446744073709551615.0.0"};
  // Neighbours are compared in both directions, so a comparison that gives the wrong sign when its
  // arguments are swapped is caught too.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    EXPECT_EQ(Compare(ascending[i], ascending[i + 1]).value(), -1);
    EXPECT_EQ(Compare(ascending[i + 1], ascending[i]).value(), 1);
  }
  // A leading 'v' and build metadata take no part in the order, so these texts are equal as
  // versions though they differ as strings.
  EXPECT_EQ(Compare("v1.2.3", "1.2.3+build.5").value(), 0);
  EXPECT_EQ(Compare("1.2.3-rc.1+a", "1.2.3-rc.1+b").value(), 0);
  // Numeric identifiers by length first, then byte by byte.
  EXPECT_EQ(Compare("1.0.0-9", "1.0.0-10").value(), -1);
  EXPECT_EQ(Compare("1.0.0-999", "1.0.0-a").value(), -1);
  // Bytes decide, not the alphabet: 'B' is 0x42 and 'a' is 0x61.
  EXPECT_EQ(Compare("1.0.0-B", "1.0.0-a").value(), -1);

  // The left text is parsed first; its error comes back unchanged.
  support::Result<int> bad = Compare("1.2", "x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "update: \"1.2\" is not a major.minor.patch version");
  EXPECT_EQ(Compare("1.2.3", "x").error().Message(),
            "update: \"x\" is not a major.minor.patch version");
}

// Random versions against a naive model: numbers as numbers, a release after
// its pre-releases, identifiers as (numeric?, value, text) tuples.
TEST(Version, OrderAgreesWithANaiveModel) {
  // The seed is fixed and rng() is reduced with %, so the samples are the same on each run; the
  // standard fixes the output of mt19937 but not that of its distributions.
  std::mt19937 rng(20261217);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // key is the model: vectors of tuples compare lexicographically, and a key that is a prefix of
  // another is lower, as a shorter list of equal identifiers must be. For 1.0.2-rc.5 it is
  // (0,1,""), (0,0,""), (0,2,""), (0,0,""), (1,0,"rc"), (0,5,"").
  struct Sample {
    std::string text;
    std::vector<std::tuple<int, int, std::string>> key;
  };
  std::vector<Sample> samples;
  const char* words[] = {"alpha", "beta", "rc", "a", "b-1", "Z"};
  for (int i = 0; i < 300; ++i) {
    Sample s;
    const int nums[3] = {pick(3), pick(3), pick(3)};
    s.text =
        std::to_string(nums[0]) + "." + std::to_string(nums[1]) + "." + std::to_string(nums[2]);
    for (int n : nums) s.key.emplace_back(0, n, "");
    const int ids = pick(4) == 0 ? 0 : 1 + pick(3);
    std::string pre;
    std::vector<std::tuple<int, int, std::string>> pre_key;
    for (int k = 0; k < ids; ++k) {
      if (!pre.empty()) pre += ".";
      if (pick(2) == 0) {
        const int n = pick(12);
        pre += std::to_string(n);
        // Tag 0 puts a number below a word, which has tag 1, and the value then orders numbers as
        // numbers: 2 before 11.
        pre_key.emplace_back(0, n, "");
      } else {
        const char* w = words[pick(6)];
        pre += w;
        pre_key.emplace_back(1, 0, w);
      }
    }
    // A release sorts after every pre-release: mark it with a larger tag.
    s.key.emplace_back(ids == 0 ? 1 : 0, 0, "");
    s.key.insert(s.key.end(), pre_key.begin(), pre_key.end());
    if (ids > 0) s.text += "-" + pre;
    // Metadata and the 'v' go into the text but not the key, so samples with equal keys can have
    // different texts that Compare must call equal.
    if (pick(3) == 0) s.text += "+build." + std::to_string(pick(100));
    if (pick(2) == 0) s.text = "v" + s.text;
    samples.push_back(std::move(s));
  }
  auto cmp = [](const std::string& a, const std::string& b) { return Compare(a, b).value(); };
  for (size_t i = 0; i < samples.size(); ++i) {
    // Steps of 7 keep the work down: 300 samples against 43 give 12900 pairs, each compared both
    // ways.
    for (size_t j = 0; j < samples.size(); j += 7) {
      const Sample &a = samples[i], &b = samples[j];
      const int want = a.key < b.key ? -1 : b.key < a.key ? 1 : 0;
      ASSERT_EQ(cmp(a.text, b.text), want) << a.text << " vs " << b.text;
      ASSERT_EQ(cmp(b.text, a.text), -want) << a.text << " vs " << b.text;
    }
  }
  // Transitive: sorting with Compare gives the model's order.
  std::vector<Sample> by_compare = samples;
  std::stable_sort(by_compare.begin(), by_compare.end(),
                   [&](const Sample& a, const Sample& b) { return cmp(a.text, b.text) < 0; });
  for (size_t i = 0; i + 1 < by_compare.size(); ++i) {
    // Checked by key, since versions that differ only in 'v' or metadata may stand in either
    // order.
    ASSERT_FALSE(by_compare[i + 1].key < by_compare[i].key)
        << by_compare[i].text << " before " << by_compare[i + 1].text;
    // Entries two to five places further on must not be lower either, which a comparison that is
    // right only for adjacent entries could fail.
    for (size_t k = i + 2; k < std::min(by_compare.size(), i + 6); ++k)
      ASSERT_LE(cmp(by_compare[i].text, by_compare[k].text), 0);
  }
}

// Units below the largest one are kept even when zero, as in 1h0m0s; a fraction shows on the
// seconds, and 200 milliseconds, being under one second, is given in ms.
TEST(Version, DurationAndByteTexts) {
  struct Case {
    int64_t ms;
    const char* want;
  } durations[] = {{0, "0s"},           {200, "200ms"},      {1000, "1s"},
                   {1500, "1.5s"},      {60000, "1m0s"},     {3661000, "1h1m1s"},
                   {3600000, "1h0m0s"}, {61001, "1m1.001s"}, {-1500, "-1.5s"}};
  for (const Case& c : durations)
    EXPECT_EQ(FormatDuration(std::chrono::milliseconds(c.ms)), c.want) << c.ms;
  struct ByteCase {
    unsigned char b;
    const char* want;
  } bytes[] = {{'!', "'!'"},        {'\'', "'\\''"},     {'\\', "'\\\\'"},
               {'\n', "'\\n'"},     {0, "'\\x00'"},      {0x7f, "'\\x7f'"},
               {0x85, "'\\u0085'"}, {0xa0, "'\\u00a0'"}, {0xe9, "'é'"}};
  // int() makes the failure text show a number instead of a raw character.
  for (const ByteCase& c : bytes) EXPECT_EQ(QuoteByte(c.b), c.want) << int(c.b);
}

}  // namespace
}  // namespace nodra::update
