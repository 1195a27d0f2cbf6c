/*
 * Checks the time conversions against fixed instants, then the clocks, then the local-time
 * functions. The UTC and parsing tests give the same result in any time zone, and one local test
 * holds only relations that suit the zone of the machine. Exact local results are tested in the
 * BerlinTime fixture, which sets TZ for the length of a test and restores it; it is left out on
 * Windows.
 */
#include "support/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace support {
namespace {

// The cases sit on both sides of a boundary: the epoch, the end of February in a leap and a common
// century year, and years 1 and 9999. The last field is the weekday, with Sunday as 0.
TEST(Clock, UtcFieldsAcrossEpochAndLeapDays) {
  struct Case {
    int64_t millis;
    CivilTime want;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0, 4}},
      {-1, {1969, 12, 31, 23, 59, 59, 999, 3}},
      {-86'400'000, {1969, 12, 31, 0, 0, 0, 0, 3}},
      {1136214245123, {2006, 1, 2, 15, 4, 5, 123, 1}},
      {951782400000, {2000, 2, 29, 0, 0, 0, 0, 2}},
      {4107542399000, {2100, 2, 28, 23, 59, 59, 0, 0}},
      {4107542400000, {2100, 3, 1, 0, 0, 0, 0, 1}},  // 2100 is no leap year
      {-62135596800000, {1, 1, 1, 0, 0, 0, 0, 1}},
      {253402300799999, {9999, 12, 31, 23, 59, 59, 999, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(UtcTime(c.millis), c.want) << c.millis;
}

TEST(Clock, FormatRFC3339) {
  // 999 milliseconds are dropped, not rounded up to the next second.
  EXPECT_EQ(FormatRFC3339(1136214245999), "2006-01-02T15:04:05Z");
  EXPECT_EQ(FormatRFC3339Millis(1136214245009), "2006-01-02T15:04:05.009Z");
  EXPECT_EQ(FormatRFC3339(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatRFC3339Millis(-1), "1969-12-31T23:59:59.999Z");
}

TEST(Clock, ParseRFC3339) {
  struct Case {
    std::string text;
    int64_t want;
  } good[] = {
      {"2006-01-02T15:04:05Z", 1136214245000},
      {"2006-01-02T15:04:05.1Z", 1136214245100},
      {"2006-01-02T15:04:05.123456789Z", 1136214245123},
      {"2006-01-02T15:04:05+07:00", 1136189045000},
      {"2006-01-02T15:04:05.5-01:30", 1136219645500},
      {"1969-12-31T23:59:59.999Z", -1},
      {"2000-02-29T00:00:00Z", 951782400000},
  };
  // Offsets move the result the opposite way: +07:00 takes 25'200'000 ms off 1136214245000, and
  // -01:30 with .5 adds 5'400'000 + 500.
  for (const Case& c : good) {
    SCOPED_TRACE(c.text);
    Result<int64_t> r = ParseRFC3339(c.text);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, c.want);
  }
  const std::string bad[] = {
      "",
      "2006-01-02 15:04:05Z",
      "2006-01-02T15:04:05",
      "2006-01-02T15:04:05.Z",
      "2006-01-02T15:04:05Zjunk",
      "2006-01-02T15:04:05+7:00",
      "2006-01-02T15:04:05+0700",
      "2006-02-29T00:00:00Z",
      "2006-13-01T00:00:00Z",
      "2006-01-02T24:00:00Z",
      "2006-01-02T23:60:00Z",
      "2006-01-02T23:59:60Z",
      "06-01-02T15:04:05Z",
  };
  // The inputs cover wrong punctuation, a missing zone, an empty fraction, trailing text, short
  // fields and values out of range, including second 60. The message must quote the input.
  for (const std::string& text : bad) {
    Result<int64_t> r = ParseRFC3339(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().Message(), "time: cannot parse " + Quote(text) + " as RFC 3339");
  }
  // Formatting with milliseconds and parsing back must lose nothing, before 1970 too.
  for (int64_t ms : {int64_t{0}, int64_t{1136214245123}, int64_t{-1}, int64_t{253402300799999}}) {
    EXPECT_EQ(*ParseRFC3339(FormatRFC3339Millis(ms)), ms);
  }
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(1000);
  // Reads through the base class, as code under test would, while the test moves the same object.
  const Clock& c = clock;
  EXPECT_EQ(c.NowMillis(), 1000);
  EXPECT_EQ(clock.Advance(250), 1250);
  EXPECT_EQ(clock.Advance(-50), 1200);
  clock.Set(7);
  EXPECT_EQ(c.NowMillis(), 7);
}

TEST(Clock, SystemClockIsWallClock) {
  const int64_t before = NowMillis();
  const int64_t now = DefaultClock().NowMillis();
  const int64_t after = NowMillis();
  // The reading is bracketed by two others, which assumes that the wall clock is not set back in
  // between.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_GT(now, 1'600'000'000'000);  // after September 2020
}

TEST(Clock, LocalDayStartsAtLocalMidnight) {
  for (int64_t t : {int64_t{1136214245123}, NowMillis(), int64_t{1719793800000}}) {
    const CivilTime local = LocalTime(t);
    const int64_t start = StartOfLocalDay(t);
    EXPECT_LE(start, t);
    // A local day can last 25 hours when summer time ends, so 24 would be too tight.
    EXPECT_LT(t - start, 25 * 3'600'000);
    const CivilTime midnight = LocalTime(start);
    EXPECT_EQ(midnight.year, local.year);
    EXPECT_EQ(midnight.month, local.month);
    EXPECT_EQ(midnight.day, local.day);
    EXPECT_EQ(midnight.hour, 0);
    EXPECT_EQ(midnight.minute, 0);
    EXPECT_EQ(midnight.second, 0);
    // The instant before midnight belongs to the previous day.
    EXPECT_NE(LocalTime(start - 1).day, local.day);
  }
}

#if !defined(_WIN32)
// Central European time with its summer-time rules, set through TZ for one test.
class BerlinTime : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (had_tz_) old_tz_ = old;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library take up the changed TZ; TearDown needs the same call after restoring it.
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Tells an unset TZ from one set to an empty string, so that TearDown can remove the variable
  // again.
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(BerlinTime, LocalFieldsAndLogStamp) {
  // 15:04:05 UTC is one hour later locally in January; the July case below is two hours ahead,
  // 00:30 becoming 02:30.
  EXPECT_EQ(FormatLocalLogTime(1136214245000), "2006/01/02 16:04:05");
  const CivilTime summer = LocalTime(1719793800123);  // 2024-07-01T00:30:00.123Z
  EXPECT_EQ(summer, (CivilTime{2024, 7, 1, 2, 30, 0, 123, 1}));
  EXPECT_EQ(LocalTime(-1).hour, 0);  // 1970-01-01T00:59:59 local
}

TEST_F(BerlinTime, DayStartAcrossClockChanges) {
  // 2024-03-31 has 23 hours, 2024-10-27 has 25.
  EXPECT_EQ(StartOfLocalDay(*ParseRFC3339("2024-03-31T12:00:00+02:00")),
            *ParseRFC3339("2024-03-31T00:00:00+01:00"));
  // The given instant and its midnight have different offsets, so subtracting the local time of
  // day would be an hour off. The same holds for the March case.
  EXPECT_EQ(StartOfLocalDay(*ParseRFC3339("2024-10-27T23:59:59+01:00")),
            *ParseRFC3339("2024-10-27T00:00:00+02:00"));
  // An instant that already is midnight maps to itself.
  EXPECT_EQ(StartOfLocalDay(*ParseRFC3339("2024-10-27T00:00:00+02:00")),
            *ParseRFC3339("2024-10-27T00:00:00+02:00"));
}
#endif

}  // namespace
}  // namespace support
