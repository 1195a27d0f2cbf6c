// Transfer archives: the textual history of one installation carried to
// another in one password-sealed file ("*.kavrifr"), without a sync server.
//
// Archive layout:
//   offset 0   7 bytes   "KAVRIFR"
//   offset 7   1 byte    format version 0x01
//   offset 8   16 bytes  salt (secure random)
//   offset 24  12 bytes  nonce (secure random)
//   offset 36  n + 16    AES-256-GCM ciphertext of the n-byte JSON document
//                        and its tag; the 36-byte header is the associated data
// The key is PBKDF2-HMAC-SHA-256 over the password's bytes and the salt, at
// 600,000 iterations, 32 bytes out; so every Seal and Unseal spends that time
// once. The document is {"entries":[...],"excluded":0} and at most 64 MiB.
//
// Everything runs on the caller's thread; no lock of its own (the store may
// be used from any thread). Failures are returned, never logged; a wrong
// password and a damaged archive cannot be told apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/store/store.h"
#include "support/errors.h"

namespace kavri::xfer {

inline constexpr std::string_view kMagic = "KAVRIFR";
inline constexpr uint8_t kVersion = 0x01;
inline constexpr size_t kHeaderSize = 36;
inline constexpr size_t kMaxDocumentSize = 64 << 20;  // 67,108,864
inline constexpr size_t kMinArchiveSize = kHeaderSize + 16;
inline constexpr size_t kMaxArchiveSize = kHeaderSize + kMaxDocumentSize + 16;
inline constexpr uint32_t kIterations = 600'000;
inline constexpr size_t kMinPassword = 12;    // bytes
inline constexpr size_t kMaxPassword = 1024;  // bytes
inline constexpr int kMaxExportEntries = 50'000;
inline constexpr int64_t kExportListLimit = 1'048'576;
// Entries an import inserts per transaction.
inline constexpr size_t kImportPageSize = 1000;

inline const support::Error kErrPasswordLength =
    support::New("xfer: password must be 12\u20131024 bytes");
inline const support::Error kErrTooLarge = support::New("xfer: archive exceeds 64 MiB");
inline const support::Error kErrInvalidSize = support::New("xfer: invalid archive size");
inline const support::Error kErrFormat =
    support::New("xfer: unsupported archive format or version");
inline const support::Error kErrWrongPassword =
    support::New("xfer: wrong password or damaged archive");

// The counts the shell shows after a transfer: after an export the written
// and left-out counts, after an import the inserted and skipped counts (and
// the failed insertions); after a failure all 0.
struct Report {
  int Transferred = 0;
  int Excluded = 0;
  int Failed = 0;
};

// What Export did. On failure `error` is set and the counts are those reached.
struct ExportResult {
  int written = 0;
  int excluded = 0;  // external entries, non-text kinds and those beyond 50,000
  std::optional<support::Error> error;
};

// What ImportXfer did. Records whose text the history already holds, and
// records of a kind an archive does not carry, are skipped. Insertions that
// failed are counted apart; when there is any, `error` says how many and
// names the first.
struct ImportResult {
  int imported = 0;
  int skipped = 0;
  int failed = 0;
  std::optional<support::Error> error;
};

// The archive bytes of the JSON document sealed under the password.
support::Result<std::string> Seal(std::string_view document, std::string_view password);

// The JSON document of the archive bytes.
support::Result<std::string> Unseal(std::string_view archive, std::string_view password);

// Writes up to 50,000 textual entries ("text", "code", "url", "rich_text",
// not external) in the store's listing order to `path`. The archive goes to a
// temporary file beside `path` that replaces it only once complete, so a
// failure leaves an existing archive as it was.
ExportResult Export(store::Store& history, std::string_view path, std::string_view password);

// Inserts the archive's entries that the history does not hold yet. Only the
// text kinds are accepted, and entries are stored as not external. The flag
// plays no part.
ImportResult ImportXfer(store::Store& history, std::string_view path, std::string_view password,
                        bool flag);

}  // namespace kavri::xfer
