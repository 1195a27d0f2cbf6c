// Time as int64_t Unix milliseconds, an injectable clock, and the conversions
// callers need: UTC RFC 3339 text and local calendar fields.
//
// Clock is the seam for tests: code that reads the time takes a `const Clock&`
// (or a std::function<int64_t()> built from one) and tests hand it a
// ManualClock. ManualClock is safe to read and move from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/errors.h"

namespace support {

// The wall clock in Unix milliseconds.
int64_t NowMillis();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMillis() const = 0;
};

// The wall clock.
class SystemClock final : public Clock {
 public:
  int64_t NowMillis() const override { return support::NowMillis(); }
};

// The process-wide SystemClock, for callers that were given no clock.
const Clock& DefaultClock();

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t start_millis = 0) : now_(start_millis) {}
  int64_t NowMillis() const override { return now_.load(std::memory_order_acquire); }
  void Set(int64_t millis) { now_.store(millis, std::memory_order_release); }
  // Moves the clock by delta (which may be negative) and returns the new time.
  int64_t Advance(int64_t delta_millis) {
    return now_.fetch_add(delta_millis, std::memory_order_acq_rel) + delta_millis;
  }

 private:
  std::atomic<int64_t> now_;
};

// Calendar fields of an instant; month and day count from 1.
struct CivilTime {
  int64_t year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 4;  // 0 is Sunday

  bool operator==(const CivilTime&) const = default;
};

// The UTC calendar fields of unix_millis (any int64 value, before 1970 too).
CivilTime UtcTime(int64_t unix_millis);
// The local calendar fields of unix_millis in the process's time zone. Where
// the C library cannot convert the instant (Windows before 1970), the UTC
// fields are returned.
CivilTime LocalTime(int64_t unix_millis);
// Unix milliseconds of the local midnight that starts the local day holding
// unix_millis (on a day whose midnight is skipped by a clock change, the first
// instant of that day).
int64_t StartOfLocalDay(int64_t unix_millis);

// "2006-01-02T15:04:05Z": UTC, whole seconds (fractions are dropped).
std::string FormatRFC3339(int64_t unix_millis);
// "2006-01-02T15:04:05.000Z": UTC with three digits of milliseconds.
std::string FormatRFC3339Millis(int64_t unix_millis);
// Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction of any length (cut to
// milliseconds) and "Z" or a "+hh:mm"/"-hh:mm" offset. Anything else is the
// error `time: cannot parse "..." as RFC 3339`.
Result<int64_t> ParseRFC3339(std::string_view text);

// The log's timestamp: "2006/01/02 15:04:05" in local time.
std::string FormatLocalLogTime(int64_t unix_millis);

}  // namespace support
