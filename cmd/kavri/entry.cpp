/*
 * Brackets one run of the program with its logging: Entry derives the log path from the home
 * folder, opens the file, then logs the start, faults and outcome around options.Run. Log target
 * and fault handler are set through free functions, so they are put in place before the run and
 * reset after it. A log that cannot be opened does not stop the start.
 */
#include "cmd/kavri/entry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "nodra/app/faults.h"
#include "support/log.h"
#include "support/utf.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kavri::entry {

namespace {

// Opens the start-up log write-only, created when missing (0644), truncated.
// The folder is not created. Null when it cannot be opened.
std::FILE* openLog(const std::string& path) {
#ifdef _WIN32
  std::u16string wide = support::Utf8ToUtf16(path);
  int fd = _wopen(reinterpret_cast<const wchar_t*>(wide.c_str()),
                  _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* f = _fdopen(fd, "wb");
  // Once _fdopen succeeds the stream owns the descriptor, and fclose releases both; only on
  // failure must it be closed here.
  if (!f) _close(fd);
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w");
  if (!f) ::close(fd);
#endif
  return f;
}

}  // namespace

std::string startupLogPath(std::string_view home) {
  if (home.empty()) return {};
  std::filesystem::path p(support::Utf8ToUtf16(home));
  p = p / "AppData" / "Roaming" / "kavri" / "kavri-startup.log";
  return support::Utf16ToUtf8(p.u16string());
}

int Entry(const EntryOptions& options) {
  // "devel" appears only in the log line; the run gets options.Version unchanged, even when empty.
  std::string version = options.Version.empty() ? "devel" : options.Version;
  support::SetLogOutput(options.Stderr);
  std::string path = startupLogPath(options.Home);
  std::FILE* log = path.empty() ? nullptr : openLog(path);
  if (log) {
    support::SetLogFile(log);
    support::Logf("=== kavri {} starting, log at {} ===", version, path);
  }
  nodra::app::SetFaultHandler([](const nodra::app::Fault& f) {
    support::Logf("fault in {}: {}\n{}", f.Where, f.Message,
                  std::string_view(reinterpret_cast<const char*>(f.Stack.data()), f.Stack.size()));
  });

  uiapp::Options run_options;
  run_options.Version = options.Version;
  support::Status st = options.Run(std::move(run_options));

  int status = 0;
  if (!st) {
    support::LogLine(st.error().Message());
    status = 1;
  } else {
    support::LogLine("=== kavri exited cleanly ===");
  }
  nodra::app::SetFaultHandler(nullptr);
  // Redirects the log before fclose, so that a later line does not reach a closed stream.
  support::SetLogOutput(options.Stderr);
  if (log) std::fclose(log);
  return status;
}

}  // namespace kavri::entry
