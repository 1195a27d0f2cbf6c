// The standard log: one process-wide logger. Each line is
// "2006/01/02 15:04:05 message" in local time. The destination is standard
// error until SetLogOutput names another; writes from any thread are serialised.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "support/format.h"

namespace support {

// Sends later log lines to `sink` (called under the logger's lock with one
// whole line including its newline). A line logged from inside the sink goes
// to standard error. An empty function restores standard error.
void SetLogOutput(std::function<void(std::string_view)> sink);

// Sends later log lines to an open C stream (not closed by the logger).
void SetLogFile(std::FILE* file);

// Writes one line; a missing trailing newline is added.
void LogLine(std::string_view message);

template <class... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  LogLine(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace support
