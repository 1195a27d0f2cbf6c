// What the package's own sources and tests share beyond the public headers:
// the parsed version, the URL rule, the message helpers, the feed's JSON
// reader, and the steps of the client and the download.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nodra/update/client.h"
#include "nodra/update/feed.h"
#include "support/crypto/crypto.h"
#include "support/errors.h"
#include "support/http/http.h"

namespace support::json {
class Value;
}

namespace nodra::update {

// A parsed version: the three core numbers and the pre-release identifiers
// (empty for a release). Build metadata is checked and dropped.
struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;
};

support::Result<Version> ParseVersion(std::string_view text);
// -1, 0 or +1 by semantic-version precedence.
int CompareVersions(const Version& a, const Version& b);

// Passes only an absolute https URL with a host and no user information; the
// errors wrap kErrNotHTTPS.
support::Status CheckHTTPS(std::string_view url);

// A duration as messages print it: "1m0s", "1.5s", "200ms", "1h1m1s", "0s".
std::string FormatDuration(std::chrono::milliseconds d);
// One byte as a quoted character: '!', '\n', '\x00', 'é' for 0xe9.
std::string QuoteByte(unsigned char b);

// The feed's JSON reader: member names without regard to case, unknown ones
// skipped, a wrong type or an out-of-range number a failure.
support::Status Read(support::json::Value& v, Feed& feed);

// ---------------------------------------------------------------------------
// The client

inline constexpr const char* kUserAgent = "nodra-update/1";
inline constexpr int64_t kDefaultMaxAsset = 536'870'912;
inline constexpr int64_t kMaxManifest = 1'048'576;
inline constexpr int64_t kMaxSignature = 4096;
inline constexpr std::chrono::milliseconds kDefaultStall{60'000};
inline constexpr std::chrono::milliseconds kFeedTimeout{30'000};

// The error of a call whose caller's stop token was requested.
extern const support::Error kErrContextCanceled;

struct ClientConfig {
  std::string feed_url;
  std::string signature_url;
  std::vector<std::string> keys;  // 32 bytes each
  std::string app;
  std::string channel;
  std::string current;
  HTTPClient feed_http;
  HTTPClient asset_http;
  int64_t max_asset = kDefaultMaxAsset;
  int64_t max_manifest = kMaxManifest;
  std::chrono::milliseconds stall = kDefaultStall;
  std::function<int64_t()> now;
};

const ClientConfig& ConfigOf(const Client& c);
// Tests shorten the stall time.
void SetStall(Client& c, std::chrono::milliseconds stall);

// A copy of the client whose redirect rule first refuses any target that is
// not https, then asks the client's own rule, else stops after 10 requests.
HTTPClient HTTPSOnly(const HTTPClient& client);

// The final answer of a GET and the URL that produced it.
struct Answer {
  support::http::Response response;
  std::string url;
};

// Sends req (its url, stop token and limits replaced) as a GET with the user
// agent, following redirects by the client's rule: a redirect answer never
// reaches req's callbacks. A refused redirect reads `Get "TARGET": reason`.
support::Result<Answer> Send(std::stop_token stop, const HTTPClient& client, std::string url,
                             support::http::Request req);

// The document at url, at most limit bytes.
support::Result<std::string> Fetch(std::stop_token stop, const HTTPClient& client,
                                   std::string_view url, int64_t limit);
support::Result<std::string> SignatureURLFor(std::string_view url);
// The 64 signature bytes of a fetched signature document.
support::Result<std::string> DecodeSignature(std::string_view text);
bool VerifyAny(const std::vector<std::string>& keys, std::string_view message,
               std::string_view signature);

// ---------------------------------------------------------------------------
// The download

// The process-wide lock of partial files: one download at a time works on a
// given partial file. held maps the absolute path to the signal its holder
// raises on release.
class KeyedLock {
 public:
  // Releases the key when it goes.
  class Held {
   public:
    Held() = default;
    Held(Held&& o) noexcept : owner_(o.owner_), key_(std::move(o.key_)) { o.owner_ = nullptr; }
    Held& operator=(Held&&) = delete;
    ~Held();

   private:
    friend class KeyedLock;
    Held(KeyedLock* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    KeyedLock* owner_ = nullptr;
    std::string key_;
  };

  // Waits for the key of path; a stop request while waiting gives an error
  // wrapping kErrInterrupted and kErrContextCanceled.
  support::Result<Held> Lock(std::stop_token stop, std::string_view path);

 private:
  struct Signal {
    bool raised = false;
    std::condition_variable_any cv;
  };
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Signal>> held_;
};

KeyedLock& ProcessKeyedLock();

// The file name of an asset: the last element of its URL's path, or
// "update-archive" when that is no safe file name.
std::string AssetFileName(const Asset& asset);

// True when path is a regular file of exactly size bytes whose SHA-256 is
// digest (either letter case).
bool Holds(std::string_view path, int64_t size, std::string_view digest);

// True when a Content-Range header is exactly "bytes OFFSET-(SIZE-1)/SIZE"
// (or "/*").
bool RangeFrom(std::string_view header, int64_t offset, int64_t size);

// An open partial file (read and write, binary).
class PartialFile {
 public:
  PartialFile() = default;
  PartialFile(PartialFile&& o) noexcept : fd_(o.fd_), name_(std::move(o.name_)) { o.fd_ = -1; }
  PartialFile& operator=(PartialFile&& o) noexcept {
    if (this != &o) {
      (void)Close();
      fd_ = std::exchange(o.fd_, -1);
      name_ = std::move(o.name_);
    }
    return *this;
  }
  ~PartialFile() { (void)Close(); }

  static support::Result<PartialFile> Open(std::string_view path);
  support::Result<size_t> Read(char* buf, size_t n);
  support::Status Write(std::string_view data);
  support::Status Truncate();  // to 0 bytes, position 0
  support::Status Seek(int64_t offset);
  support::Status Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
};

struct OpenedPartial {
  PartialFile file;
  int64_t offset = 0;
  std::unique_ptr<support::crypto::Sha256Stream> digest;
};

// Opens (creating with 0600) the partial file and reads what it holds into
// a running digest; a file longer than size is cut to 0.
support::Result<OpenedPartial> OpenPartial(std::string_view path, int64_t size);

// The destination of the body: every write goes to the file and the running
// digest, then done grows and the callback hears (done, total).
class ProgressWriter {
 public:
  ProgressWriter(PartialFile& file, support::crypto::Sha256Stream& digest, int64_t total,
                 int64_t done, const ProgressFunc& progress)
      : file_(file), digest_(digest), total_(total), done_(done), progress_(progress) {}
  support::Status Write(std::string_view data);
  int64_t done() const { return done_; }

 private:
  PartialFile& file_;
  support::crypto::Sha256Stream& digest_;
  int64_t total_;
  int64_t done_;
  const ProgressFunc& progress_;
};

// The response body seen as a reader: every non-empty piece calls alive; a
// read that ends with an error other than the normal end sets failed.
struct WatchedReader {
  std::function<void()> alive;
  bool failed = false;
};

struct TransferResult {
  int64_t offset = 0;
  bool resumed = false;
};

// The request of the asset from offset ("Range: bytes=OFFSET-" above 0) with
// the asset client; req carries the caller's callbacks.
support::Result<Answer> RequestFrom(std::stop_token stop, const ClientConfig& config,
                                    std::string_view url, int64_t offset,
                                    support::http::Request req);
support::Result<TransferResult> Transfer(std::stop_token stop, const ClientConfig& config,
                                         std::string_view url, int64_t size, int64_t offset,
                                         PartialFile& file, const ProgressFunc& progress,
                                         support::crypto::Sha256Stream& digest);
// One attempt on the partial file; resumed tells whether it resumed one
// (also on failure).
support::Status FetchFile(std::stop_token stop, const ClientConfig& config, std::string_view url,
                          int64_t size, std::string_view digest, const ProgressFunc& progress,
                          std::string_view partial_path, bool& resumed);
support::Result<std::string> DownloadFile(std::stop_token stop, const ClientConfig& config,
                                          std::string_view url, int64_t size,
                                          std::string_view digest, const ProgressFunc& progress,
                                          std::string_view name, std::string_view dir);

}  // namespace nodra::update
