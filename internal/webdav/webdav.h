// The WebDAV client of the sync engine and the shared head file "head.json".
//
// Every path given to a Client is relative to its base path, uses "/" between
// segments, and has its leading "/" ignored. Requests carry basic
// authentication, have a time limit each, and are retried on the transient
// statuses (408, 429, 500, 502, 503, 504) up to three attempts in all; a stop
// request ends a running request or a wait between attempts with an error
// that Is() http::kErrCanceled.
//
// Locking: a Client is used by one task at a time (its HTTP client serialises
// requests anyway); nothing in it changes after NewClient.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"
#include "support/http/http.h"
#include "support/json/json.h"

namespace kavri::webdav {

inline constexpr int64_t kMaxListingBytes = 1048576;  // PROPFIND answers are cut here
inline constexpr int64_t kMaxFileBytes = 67108864;    // GET answers above this fail

// Everything a Client is built with besides its address and account. The
// waits exist as options so that tests can shorten them.
struct ClientOptions {
  // Ends a running request and any wait between attempts.
  std::stop_token stop;
  std::chrono::milliseconds request_timeout{30000};
  std::chrono::milliseconds busy_wait{300000};  // after 429 and 503
  std::chrono::milliseconds first_wait{500};    // after the first attempt otherwise
  std::chrono::milliseconds second_wait{1000};  // after the second attempt otherwise
};

class Client {
 public:
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The full request address of a path in the sync space: the address, then
  // every segment of the base path and of the path, each percent-encoded as a
  // URL path segment.
  std::string URLFor(std::string_view path) const;

  // Makes every collection on the way to each path (not the base path itself,
  // which must exist), each prefix once per call.
  support::Status EnsureCollections(const std::vector<std::string>& paths);
  // The member names directly inside a collection, as they stand in the
  // listing (not percent-decoded); a missing collection lists as empty.
  support::Result<std::vector<std::string>> ListDevices(std::string_view path);
  // The file's bytes, or nothing when the server answers 404.
  support::Result<std::optional<std::string>> GetFound(std::string_view path);
  support::Status PutType(std::string_view path, std::string_view data,
                          std::string_view content_type);
  // PutType with "application/json".
  support::Status Put(std::string_view path, std::string_view data);
  // A missing file counts as deleted.
  support::Status Delete(std::string_view path);

 private:
  friend std::unique_ptr<Client> NewClient(std::string_view, std::string_view, std::string_view,
                                           std::string_view, ClientOptions);
  Client() = default;

  support::Result<support::http::Response> Do(std::string_view method, std::string_view path,
                                              std::optional<std::string_view> body,
                                              std::string_view content_type, std::string_view depth,
                                              int64_t max_body);
  support::Status Mkcol(std::string_view path);
  // Whether the path answers PROPFIND as a collection; fails only when the
  // stop token ended the request.
  support::Result<bool> IsCollection(std::string_view path);

  std::string base_url_;
  std::string user_;
  std::string pass_;
  std::string base_path_;
  ClientOptions options_;
  std::unique_ptr<support::http::Client> http_;
};

// The address is trimmed of white space and trailing "/", the base path of
// white space and of "/" at both ends; user name and password stay as given.
std::unique_ptr<Client> NewClient(std::string_view address, std::string_view user,
                                  std::string_view pass, std::string_view base_path,
                                  ClientOptions options = {});

// The prefixes of a path, shortest first ("a/b/c" gives "a", "a/b", "a/b/c").
std::vector<std::string> CollectionChain(std::string_view path);

// One device's counters in the head; each only grows.
struct DeviceHead {
  int64_t LatestOpSeq = 0;
  int64_t SnapshotUpdatedAt = 0;
  int64_t SnapshotOpSeq = 0;
  int64_t SettingsUpdatedAt = 0;

  friend bool operator==(const DeviceHead&, const DeviceHead&) = default;
};

// The body of "head.json". A device whose value is null is an empty place
// (std::nullopt) that merging fills and skips.
struct SyncHead {
  int64_t UpdatedAt = 0;
  std::map<std::string, std::optional<DeviceHead>> Devices;

  // Compact JSON with the device identifiers in sorted order.
  support::Result<std::string> Marshal() const;
  // Keeps the greater of every counter; devices only `other` has are copied
  // in. An absent other changes nothing.
  void Merge(const SyncHead* other);

  friend bool operator==(const SyncHead&, const SyncHead&) = default;
};

void Write(support::json::Writer& w, const DeviceHead& d);
support::Status Read(support::json::Value& v, DeviceHead& d);
void Write(support::json::Writer& w, const SyncHead& h);
support::Status Read(support::json::Value& v, SyncHead& h);

// Empty or blank data is a fresh head; invalid JSON is nothing. Devices whose
// identifiers are not valid device identifiers are left out.
std::optional<SyncHead> ParseHead(std::string_view data);

// Identifiers and names that come from the server end up in request paths, so
// they are checked before use: a device identifier is 1 to 128 bytes of
// [A-Za-z0-9._-] other than "." and ".."; a blob name is exactly 64 lower-case
// hexadecimal digits. Anything else is skipped by the callers.
bool ValidDeviceID(std::string_view id);
bool ValidBlobName(std::string_view name);

// Paths of the sync space (the identifiers must be valid).
std::string DevicePath(std::string_view device_id);       // "devices/<id>.json"
std::string SettingsPathFor(std::string_view device_id);  // "settings/<id>.json"
// "<id>__<seq as 20 digits>.json"; a negative number is written as 0.
std::string OpsFilename(std::string_view device_id, int64_t seq);
// "blobs/<first two characters of name, or xx>/<kind word>_<name>.blob"
std::string BlobRelPath(std::string_view kind_word, std::string_view name);

}  // namespace kavri::webdav
