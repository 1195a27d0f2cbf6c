/*
 * Builds the error values that the package's failures are matched against, and the texts for
 * durations and single bytes. The errors are namespace constants made at program start in the
 * order written, and other code adds detail by wrapping them. The two text functions keep no
 * state: one turns milliseconds into hours, minutes and seconds, the other turns a byte into a
 * quoted character for messages such as the hexadecimal check's.
 */
#include <cstdint>
#include <string>

#include "nodra/update/feed.h"
#include "nodra/update/update_internal.h"
#include "support/format.h"

namespace nodra::update {

// Defined together in this one file, so that kErrFeedExpired is made after
// the error it wraps.
const support::Error kErrInvalidFeed = support::New("update: invalid feed");
const support::Error kErrBadSignature = support::New("update: feed signature does not verify");
const support::Error kErrNoDownload = support::New("update: no download for this platform");
const support::Error kErrNotHTTPS = support::New("update: URL must be https");
const support::Error kErrTooLarge = support::New("update: response is larger than allowed");
const support::Error kErrSizeMismatch =
    support::New("update: download does not match its declared size");
const support::Error kErrChecksumMismatch =
    support::New("update: download does not match its checksum");
const support::Error kErrInterrupted = support::New("update: download interrupted");
const support::Error kErrStalled = support::New("update: download stalled");
const support::Error kErrPackageManaged =
    support::New("update: the application is updated by its package manager");
const support::Error kErrCannotReplace = support::New("update: the application cannot be replaced");
const support::Error kErrUnsafeArchive = support::New("update: archive is not safe to unpack");
const support::Error kErrUntrusted = support::New("update: the update's signature is not trusted");
// "%w: the feed has expired" around kErrInvalidFeed.
const support::Error kErrFeedExpired =
    support::WrapMessage(kErrInvalidFeed, kErrInvalidFeed.Message() + ": the feed has expired");

std::string FormatDuration(std::chrono::milliseconds d) {
  int64_t ms = d.count();
  if (ms == 0) return "0s";
  std::string out;
  // Adding one before negating keeps the lowest int64_t in range, where a plain -ms would
  // overflow: -1500 becomes 1499, then 1500.
  uint64_t u = ms < 0 ? static_cast<uint64_t>(-(ms + 1)) + 1 : static_cast<uint64_t>(ms);
  if (ms < 0) out.push_back('-');
  if (u < 1000) return out + fmt::format("{}ms", u);
  // For 3723045 ms this gives 1, 2, 3 and 45, printed as "1h2m3.045s".
  const uint64_t hours = u / 3'600'000, minutes = u / 60'000 % 60, seconds = u / 1000 % 60,
                 frac = u % 1000;
  if (hours > 0) out += fmt::format("{}h", hours);
  // Zero minutes are kept once hours are printed, so 3600000 ms reads "1h0m0s".
  if (hours > 0 || minutes > 0) out += fmt::format("{}m", minutes);
  out += fmt::format("{}", seconds);
  if (frac > 0) {
    // Padding to three digits keeps the place value: 45 becomes "045", not "45". The trimming loop
    // must stop, because a nonzero frac has a nonzero digit.
    std::string f = fmt::format("{:03}", frac);
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  out.push_back('s');
  return out;
}

std::string QuoteByte(unsigned char b) {
  switch (b) {
    case '\a':
      return "'\\a'";
    case '\b':
      return "'\\b'";
    case '\f':
      return "'\\f'";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    case '\v':
      return "'\\v'";
    case '\\':
      return "'\\\\'";
    case '\'':
      return "'\\''";
    default:
      break;
  }
  if (b >= 0x20 && b < 0x7f) return std::string{'\'', static_cast<char>(b), '\''};
  if (b < 0x20 || b == 0x7f) return fmt::format("'\\x{:02x}'", b);
  // A byte above ASCII is printed as the code point of the same number.
  if (b < 0xa1 || b == 0xad) return fmt::format("'\\u{:04x}'", b);
  // The two bytes are the UTF-8 form of the code point: 0xe9 gives 0xc3 0xa9.
  return std::string{'\'', static_cast<char>(0xc0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3f)),
                     '\''};
}

}  // namespace nodra::update
