// Import from Ditto: finds Ditto's SQLite database where its installers put
// it and copies its textual clips into the history as new entries, skipping
// texts the history already holds.
//
// Ditto's database is opened read-only, without URI parsing of its path, on
// one connection that waits up to 5 s for a lock (Ditto may be writing), and
// is never written. Where the database has Ditto's `Data` table, a clip's text
// is its "CF_UNICODETEXT" data (else its "CF_TEXT" data), group rows are not
// read, and clips without a text format count as unsupported; `Main.mText`
// is only Ditto's description of a clip (cut to 500 characters, a format name
// or a file list), so it is used only for a database that has no `Data`
// table.
//
// Everything runs on the caller's thread, one statement at a time; the
// progress callback runs on that thread between pages. No lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/store/store.h"
#include "support/errors.h"

namespace kavri::imps {

// Rows read (and inserted) per page.
inline constexpr int kPageSize = 250;

// One importable database.
struct Source {
  std::string Name;        // always "Ditto"
  std::string Path;        // the database file
  int64_t ModifiedAt = 0;  // the file's modification time, Unix milliseconds
};

// The counters of one import.
struct Report {
  std::string Source = "Ditto";
  int Scanned = 0;                    // rows read
  int Imported = 0;                   // rows inserted as new entries
  int Duplicates = 0;                 // rows whose text the history already holds
  int Unsupported = 0;                // rows without text, or whose text is blank
  int Failed = 0;                     // rows whose insertion failed
  std::vector<std::string> Warnings;  // "lID <id>: <error>" per failed row, in row order

  friend bool operator==(const Report&, const Report&) = default;
};

// What Import did: the report as far as it got, and the error that ended it.
struct ImportResult {
  imps::Report Report;
  std::optional<support::Error> Error;
};

using Progress = std::function<void(imps::Report)>;

// The importable databases: with folders, "<folder>/Ditto/Ditto.db" for each;
// without, Ditto's known install locations from the environment (APPDATA,
// LOCALAPPDATA, ProgramFiles, ProgramFiles(x86), ChocolateyInstall). Newest
// first; a path that differs from an earlier one only in case is skipped.
std::vector<Source> DiscoverSources(std::span<const std::string> folders);

// Whether the file opens read-only as a database whose table Main has the
// columns lID and mText.
bool CanImport(std::string_view path);

// Copies the clips of the Ditto database at `path` into the history, a page
// of 250 rows at a time, calling `progress` (when set) with the report after
// every page. `data_dir` plays no part.
ImportResult Import(store::Store& history, std::string_view data_dir, std::string_view path,
                    const Progress& progress = nullptr);

}  // namespace kavri::imps
