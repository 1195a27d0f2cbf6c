#include "support/log.h"

#include <ctime>
#include <mutex>

namespace support {

namespace {

struct Logger {
  std::mutex mu;
  std::function<void(std::string_view)> sink;
  std::FILE* file = nullptr;
};

Logger& TheLogger() {
  static Logger* logger = new Logger();  // never destroyed: logging works during exit
  return *logger;
}

std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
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
  std::string line = Timestamp();
  line.push_back(' ');
  line.append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  Logger& l = TheLogger();
  std::scoped_lock lock(l.mu);
  if (l.sink) {
    l.sink(line);
    return;
  }
  std::FILE* out = l.file ? l.file : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace support
