// For tests: how long a stress test hammers. The test command runs each one
// for a couple of seconds; a longer soak (the ThreadSanitizer target, a night
// run) sets KAVRI_STRESS_SECONDS. Stress tests loop until this deadline and
// stop by themselves; none of them sleeps.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

namespace support::testutil {

// KAVRI_STRESS_SECONDS when it holds a positive number of seconds, else
// `fallback`.
inline std::chrono::milliseconds StressDuration(
    std::chrono::milliseconds fallback = std::chrono::milliseconds(2000)) {
  const char* env = std::getenv("KAVRI_STRESS_SECONDS");
  if (env == nullptr || *env == '\0') return fallback;
  char* end = nullptr;
  const double secs = std::strtod(env, &end);
  if (end == env || !(secs > 0) || secs > 86400) return fallback;
  return std::chrono::milliseconds(static_cast<int64_t>(secs * 1000));
}

}  // namespace support::testutil
