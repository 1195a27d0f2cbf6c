// The release feed of an application: its records, their validation rules,
// the choice of the download for a platform, and the version order.
//
// A feed is one JSON document per application and channel naming the latest
// release and one download (an asset) per system, architecture and packaging
// format. Every failure class of the package is one of the fixed errors below;
// other errors wrap one of them, and callers test them with support::Is, never
// by text. Times are Unix milliseconds; sizes are bytes.
//
// Everything here is a plain value or a pure function: safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"

namespace nodra::update {

// The feed, or a value taken from it, breaks a rule; also an install request
// that names a wrong file, format or platform.
extern const support::Error kErrInvalidFeed;
// The detached signature is missing, malformed or matches no trusted key.
extern const support::Error kErrBadSignature;
// The feed has no asset for the requested system and architecture.
extern const support::Error kErrNoDownload;
// A URL is not an absolute HTTPS URL with a host, carries credentials, or a
// request ended on a non-HTTPS URL.
extern const support::Error kErrNotHTTPS;
// A response or a declared download exceeds its limit.
extern const support::Error kErrTooLarge;
// A downloaded file has another length than the feed declares.
extern const support::Error kErrSizeMismatch;
// A downloaded file has another SHA-256 than the feed declares.
extern const support::Error kErrChecksumMismatch;
// A download stopped early: cancelled, stalled, a transient server answer or
// a network failure. The partial file stays for the next attempt.
extern const support::Error kErrInterrupted;
// The cause with which a download's own context is cancelled when nothing
// arrives for the stall time; callers receive kErrInterrupted.
extern const support::Error kErrStalled;
// This installation is updated by its package manager, not by the installer.
extern const support::Error kErrPackageManaged;
// The program's directory is not writable.
extern const support::Error kErrCannotReplace;
// A staged payload holds something other than regular files and directories.
extern const support::Error kErrUnsafeArchive;
// The installer's Authenticode check failed.
extern const support::Error kErrUntrusted;
// The feed's expiry time has passed; wraps kErrInvalidFeed.
extern const support::Error kErrFeedExpired;

// A delta from one earlier version: validated and carried, never applied.
struct Patch {
  std::string FromVersion;  // "from_version"
  std::string URL;
  int64_t Size = 0;
  std::string SHA256;  // 64 lower-case hexadecimal digits

  support::Status Validate() const;
};

// One download of a release.
struct Asset {
  std::string OS;      // darwin, windows or linux
  std::string Arch;    // amd64, arm64 or loong64
  std::string Format;  // zip, nsis or tar.gz
  std::string URL;
  int64_t Size = 0;
  std::string SHA256;  // 64 hexadecimal digits, either letter case
  std::vector<Patch> Patches;

  // The asset's own rules; the errors do not wrap kErrInvalidFeed (the feed
  // and the download add it).
  support::Status Validate() const;
};

struct Release {
  std::string Version;
  int64_t Date = 0;  // Unix milliseconds; only compared with Feed::Expires
  std::string NotesURL;
  std::map<std::string, std::string> MinOS;  // "min_os": system to version
  std::vector<update::Asset> Assets;
};

struct Feed {
  int64_t Schema = 0;
  std::string App;
  std::string Channel;
  std::optional<int64_t> Expires;  // Unix milliseconds
  Release Latest;

  // The first broken rule, as an error wrapping kErrInvalidFeed.
  support::Status Validate() const;
  // The download of the latest release for a platform: among the assets of
  // exactly that system and architecture, an installer program on windows
  // first, then zip, then tar.gz, then anything else; the first in feed order
  // wins a tie. kErrNoDownload ("...: windows/amd64") when none matches.
  support::Result<update::Asset> Asset(std::string_view os, std::string_view arch) const;
};

// The order of two version texts: -1, 0 or +1. A text that is not a version
// gives its parse error.
support::Result<int> Compare(std::string_view a, std::string_view b);

}  // namespace nodra::update
