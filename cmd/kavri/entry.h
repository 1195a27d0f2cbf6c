// The program's entry: points the standard log at the start-up log, installs
// the fault handler, runs Kavri and turns the result into the exit status.
// main() only calls Entry with the real home folder, uiapp::Run and standard
// error; tests call it with their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/uiapp/app.h"
#include "support/errors.h"

namespace kavri::entry {

// The program's version.
inline constexpr std::string_view kVersion = "0.2.0";

// <home>/AppData/Roaming/kavri/kavri-startup.log; empty when the home folder
// is unknown (empty).
std::string startupLogPath(std::string_view home);

struct EntryOptions {
  std::string Home;  // empty: unknown
  std::string Version{kVersion};
  std::function<support::Status(uiapp::Options)> Run = uiapp::Run;
  // Where the log goes while no start-up log is open; empty: standard error.
  std::function<void(std::string_view)> Stderr;
};

// The five steps of the start; the process's exit status (0 or 1).
int Entry(const EntryOptions& options);

}  // namespace kavri::entry
