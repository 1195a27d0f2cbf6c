// What the package's own sources and tests share beyond the public headers:
// the parsed version, the URL rule, the message helpers, the feed's JSON
// reader, and the steps of the client and the download.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/update/feed.h"
#include "support/errors.h"

namespace support::json {
class Value;
}

namespace nodra::update {

// A parsed version: the three core numbers and the pre-release identifiers
// (empty for a release). Build metadata is checked and dropped.
struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;
};

support::Result<Version> ParseVersion(std::string_view text);
// -1, 0 or +1 by semantic-version precedence.
int CompareVersions(const Version& a, const Version& b);

// Passes only an absolute https URL with a host and no user information; the
// errors wrap kErrNotHTTPS.
support::Status CheckHTTPS(std::string_view url);

// A duration as messages print it: "1m0s", "1.5s", "200ms", "1h1m1s", "0s".
std::string FormatDuration(std::chrono::milliseconds d);
// One byte as a quoted character: '!', '\n', '\x00', 'é' for 0xe9.
std::string QuoteByte(unsigned char b);

// The feed's JSON reader: member names without regard to case, unknown ones
// skipped, a wrong type or an out-of-range number a failure.
support::Status Read(support::json::Value& v, Feed& feed);

}  // namespace nodra::update
