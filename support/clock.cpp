/*
 * Converts between Unix milliseconds, calendar fields and text. The UTC direction is pure integer
 * arithmetic and needs no time zone data, while the local functions go through the C library and
 * fall back to UTC when it cannot convert. The formatters print the fields from UtcTime or
 * LocalTime, and ParseRFC3339 goes the other way through DaysFromCivil. Divisions of instants
 * round down, which keeps times before 1970 in the right second and day.
 */
#include "support/clock.h"

#include <chrono>
#include <ctime>

#include "support/format.h"

namespace support {

namespace {

constexpr int64_t kMillisPerDay = 86'400'000;

// C++ division truncates toward zero, so a negative inexact quotient is lowered by one: -1 /
// 86'400'000 gives 0, corrected to -1. b must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // (153 * mp + 2) / 5 is the number of days before month mp, with March as 0: 0, 31, 61 and so
  // on. For 29 February mp is 11, giving 337 + 29 - 1 = 365.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + doe - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, because it indexes the table unchecked.
int DaysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ToLocalTm(int64_t unix_seconds, std::tm& tm) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  // Where time_t is narrower than 64 bits, a value that does not survive the round trip is refused
  // instead of wrapped.
  if (static_cast<int64_t>(t) != unix_seconds) return false;
#if defined(_WIN32)
  return localtime_s(&tm, &t) == 0;
#else
  return localtime_r(&t, &tm) != nullptr;
#endif
}

}  // namespace

int64_t NowMillis() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  return duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The static is built on the first call, which C++ makes thread-safe, and the reference stays
// valid until static destruction at exit.
const Clock& DefaultClock() {
  static const SystemClock clock;
  return clock;
}

CivilTime UtcTime(int64_t unix_millis) {
  // Split into whole days and the time of day, both floored, so that instants
  // before 1970 land on the right calendar day.
  int64_t days = FloorDiv(unix_millis, kMillisPerDay);
  // Lies in 0 to 86'399'999 even for negative input: -1 gives day -1 and rest 86'399'999, which is
  // 23:59:59.999.
  int64_t rest = unix_millis - days * kMillisPerDay;
  CivilTime c;
  c.millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  c.second = static_cast<int>(rest % 60);
  rest /= 60;
  c.minute = static_cast<int>(rest % 60);
  c.hour = static_cast<int>(rest / 60);
  // days % 7 can be as low as -6, and adding 11 makes it positive. Day 0 gives 11 % 7 = 4, day -1
  // gives 10 % 7 = 3.
  c.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday

  // Civil date from a day count (Howard Hinnant's algorithm).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out of doe before dividing by 365. For day 0, doe is 135080 and yoe is
  // (135080 - 92 + 3 - 0) / 365 = 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March. Day 0 has doy 306, so mp is 1532 / 153 = 10, which becomes January;
  // the year is then 369 + 1600 + 1 = 1970.
  const int64_t mp = (5 * doy + 2) / 153;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  return c;
}

CivilTime LocalTime(int64_t unix_millis) {
  const int64_t secs = FloorDiv(unix_millis, 1000);
  std::tm tm{};
  if (!ToLocalTm(secs, tm)) return UtcTime(unix_millis);
  CivilTime c;
  c.year = static_cast<int64_t>(tm.tm_year) + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  // Since secs was rounded down, this is 0 to 999: for -1 it is -1 + 1000 = 999.
  c.millisecond = static_cast<int>(unix_millis - secs * 1000);
  c.weekday = tm.tm_wday;
  return c;
}

int64_t StartOfLocalDay(int64_t unix_millis) {
  std::tm tm{};
  if (!ToLocalTm(FloorDiv(unix_millis, 1000), tm)) {
    return FloorDiv(unix_millis, kMillisPerDay) * kMillisPerDay;
  }
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;  // let the C library decide whether summer time applies at midnight
  const std::time_t midnight = std::mktime(&tm);
  // mktime reports failure as -1, and the UTC day start is used then, as above.
  if (midnight == static_cast<std::time_t>(-1)) {
    return FloorDiv(unix_millis, kMillisPerDay) * kMillisPerDay;
  }
  return static_cast<int64_t>(midnight) * 1000;
}

std::string FormatRFC3339(int64_t unix_millis) {
  const CivilTime c = UtcTime(unix_millis);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

std::string FormatRFC3339Millis(int64_t unix_millis) {
  const CivilTime c = UtcTime(unix_millis);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", c.year, c.month, c.day, c.hour,
                     c.minute, c.second, c.millisecond);
}

Result<int64_t> ParseRFC3339(std::string_view text) {
  auto fail = [&] { return Err(Errorf("time: cannot parse {} as RFC 3339", Quote(text))); };
  size_t pos = 0;
  // Reads exactly n decimal digits.
  auto digits = [&](int n, int64_t& out) {
    if (pos + n > text.size()) return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
      const char ch = text[pos + i];
      if (ch < '0' || ch > '9') return false;
      out = out * 10 + (ch - '0');
    }
    pos += n;
    return true;
  };
  auto literal = [&](char ch) {
    if (pos >= text.size() || text[pos] != ch) return false;
    ++pos;
    return true;
  };
  int64_t year, month, day, hour, minute, second;
  if (!digits(4, year) || !literal('-') || !digits(2, month) || !literal('-') || !digits(2, day) ||
      !literal('T') || !digits(2, hour) || !literal(':') || !digits(2, minute) || !literal(':') ||
      !digits(2, second)) {
    return fail();
  }
  // The month is tested first, as DaysInMonth relies on it.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, static_cast<int>(month)) ||
      hour > 23 || minute > 59 || second > 59) {
    return fail();
  }
  int64_t millis = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const size_t start = pos;
    // Weights the digits 100, 10, 1 and then 0: ".1" gives 100, and digits past the third add
    // nothing however many follow.
    int64_t scale = 100;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      millis += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return fail();
  }
  int64_t offset_minutes = 0;
  // A match has already moved pos past the Z and leaves the offset at 0, so the branch is empty.
  if (literal('Z')) {
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int64_t oh, om;
    if (!digits(2, oh) || !literal(':') || !digits(2, om) || oh > 23 || om > 59) return fail();
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return fail();
  }
  if (pos != text.size()) return fail();
  const int64_t days = DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day));
  // The offset is subtracted because the text gives local time: 15:04:05+07:00 is 08:04:05 UTC.
  const int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
  return secs * 1000 + millis;
}

std::string FormatLocalLogTime(int64_t unix_millis) {
  const CivilTime c = LocalTime(unix_millis);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

}  // namespace support
