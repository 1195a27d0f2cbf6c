// Installing a downloaded and proven update on Windows.
//
// Install checks the request and the file again (length and SHA-256 against
// the feed's asset), checks the installer's Authenticode signature (a broken
// or untrusted one is refused; an unsigned installer passes, the signed feed's
// digest pins it), makes sure the program's own directory is writable, starts
// a hidden PowerShell helper that waits for this process to exit, runs the
// installer silently and starts the program again, and then calls the quit
// function. A request may name a staged payload directory instead: its files
// are copied to a private staging directory and the helper replaces the
// program's files in place, with a backup and a rollback.
//
// The helper is the system's own PowerShell (powershell.exe under
// WindowsPowerShell\v1.0 in the system directory), never one found on the search path:
// the program's directory is writable, so a copy planted there would run.
//
// Every check fails before anything is started and before quit is called.
// Callers test kErrCannotReplace, kErrUntrusted, kErrSizeMismatch,
// kErrChecksumMismatch and kErrInvalidFeed (feed.h) with support::Is.
//
// Threads: Install runs on the caller's thread, blocks it for the checks (the
// digest reads the whole file) and calls quit on it. The test seams below are
// set before any install runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/update/feed.h"
#include "support/errors.h"

namespace nodra::update {

// An install request. Exactly one of Artifact and Payload is set.
struct InstallOptions {
  std::string Artifact;           // the downloaded installer
  std::string Payload;            // an unpacked payload directory
  update::Asset Asset;            // the feed's asset the file was made from
  std::string Version;            // the version being installed; required
  std::string App;                // the application identifier (not read on Windows)
  std::vector<std::string> Args;  // for the program when it starts again
  // Told "verifying installer", "checking install directory", "starting
  // installer" (or, for a payload, "checking install directory", "staging",
  // "replacing") before each long step; may be empty.
  std::function<void(std::string_view stage)> Progress;

  // The request's own rules, in order: exactly one of the two paths; the file
  // (no link, a regular file, the declared length and digest) or the payload
  // (no link); the version; the format; the platform (windows, amd64).
  support::Status Validate() const;
};

// Validates, then installs; on success the helper runs and quit was called.
support::Status Install(std::function<void()> quit, const InstallOptions& options);

// ---- Test seams ----

// Starts the installer's helper: this process's id, the installer and the
// program (absolute paths), the program's arguments.
using HelperStarter = std::function<support::Status(int64_t pid, const std::string& installer,
                                                    const std::string& program,
                                                    const std::vector<std::string>& args)>;
// Starts the payload's helper: this process's id, the staging directory, the
// program's directory and path, the version, the program's arguments.
using PayloadHelperStarter = std::function<support::Status(
    int64_t pid, const std::string& staging, const std::string& program_dir,
    const std::string& program, const std::string& version, const std::vector<std::string>& args)>;

// Replace the starters (an empty function restores the built-in one); each
// returns the starter it displaces.
HelperStarter ReplaceHelperStarter(HelperStarter starter);
PayloadHelperStarter ReplacePayloadHelperStarter(PayloadHelperStarter starter);

}  // namespace nodra::update
