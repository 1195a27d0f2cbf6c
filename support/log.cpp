#include "support/log.h"

#include <mutex>

#include "support/clock.h"

namespace support {

namespace {

struct Logger {
  std::mutex mu;
  std::function<void(std::string_view)> sink;
  std::FILE* file = nullptr;
};

// Set while this thread runs the sink, so that a sink that logs (or fails a
// check) writes to standard error instead of deadlocking on the logger's lock.
thread_local bool in_sink = false;

Logger& TheLogger() {
  static Logger* logger = new Logger();  // never destroyed: logging works during exit
  return *logger;
}

}  // namespace

void SetLogOutput(std::function<void(std::string_view)> sink) {
  Logger& l = TheLogger();
  std::scoped_lock lock(l.mu);
  l.sink = std::move(sink);
  l.file = nullptr;
}

void SetLogFile(std::FILE* file) {
  Logger& l = TheLogger();
  std::scoped_lock lock(l.mu);
  l.sink = nullptr;
  l.file = file;
}

void LogLine(std::string_view message) {
  std::string line = FormatLocalLogTime(NowMillis());
  line.push_back(' ');
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  if (in_sink) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    return;
  }
  Logger& l = TheLogger();
  std::scoped_lock lock(l.mu);
  if (l.sink) {
    struct SinkScope {
      SinkScope() { in_sink = true; }
      ~SinkScope() { in_sink = false; }
    } scope;
    l.sink(line);
    return;
  }
  std::FILE* out = l.file ? l.file : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace support
