// What the package's own sources and tests share beyond the public headers:
// the parsed version, the URL rule, the message helpers, the feed's JSON
// reader, and the steps of the client and the download.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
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
#include "nodra/update/install.h"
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

// Creates dir and its missing parents with permissions 0755.
support::Status MakeDirs(const std::filesystem::path& dir);

// The file name of an asset: the last element of its URL's path, or
// "update-archive" when that is no safe file name.
std::string AssetFileName(const Asset& asset);

// The length and the lower-case hexadecimal SHA-256 of a file's first limit
// bytes (all of it when limit is negative).
struct FileDigest {
  int64_t size = 0;
  std::string sha256;
};
support::Result<FileDigest> HashFile(std::string_view path, int64_t limit);

// True when path is a regular file of exactly size bytes whose SHA-256 is
// digest (either letter case).
bool Holds(std::string_view path, int64_t size, std::string_view digest);

// True when a Content-Range header is exactly "bytes OFFSET-(SIZE-1)/SIZE"
// (or "/*").
bool RangeFrom(std::string_view header, int64_t offset, int64_t size);

// An open file (binary, not inherited by child processes): a partial file of
// the download, a file the install step reads or a copy it writes.
class File {
 public:
  File() = default;
  File(File&& o) noexcept : fd_(o.fd_), name_(std::move(o.name_)) { o.fd_ = -1; }
  File& operator=(File&& o) noexcept {
    if (this != &o) {
      (void)Close();
      fd_ = std::exchange(o.fd_, -1);
      name_ = std::move(o.name_);
    }
    return *this;
  }
  ~File() { (void)Close(); }

  // A partial file: read and write, created with 0600 when missing.
  static support::Result<File> Open(std::string_view path);
  // Read only.
  static support::Result<File> OpenRead(std::string_view path);
  // Write only, with permissions perms when it is created: emptied when it
  // exists, or refused when exclusive.
  static support::Result<File> Create(std::string_view path, int perms, bool exclusive);
  support::Result<size_t> Read(char* buf, size_t n);
  support::Status Write(std::string_view data);
  support::Status Truncate();  // to 0 bytes, position 0
  support::Status Seek(int64_t offset);
  support::Status Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

 private:
  // Opens path with the system's flags; mode applies when it is created.
  static support::Result<File> OpenWith(std::string_view path, int flags, int mode);
  int fd_ = -1;
  std::string name_;
};

struct OpenedPartial {
  File file;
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
  ProgressWriter(File& file, support::crypto::Sha256Stream& digest, int64_t total, int64_t done,
                 const ProgressFunc& progress)
      : file_(file), digest_(digest), total_(total), done_(done), progress_(progress) {}
  support::Status Write(std::string_view data);
  int64_t done() const { return done_; }

 private:
  File& file_;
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
                                         File& file, const ProgressFunc& progress,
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

// ---------------------------------------------------------------------------
// The install step

// The running system's names the install step accepts.
inline constexpr std::string_view kInstallOS = "windows";
inline constexpr std::string_view kInstallArch = "amd64";

// The Windows step after Validate: a payload goes to InstallPayload; an
// installer is checked again, verified, and handed to the helper.
support::Status InstallStep(const std::function<void()>& quit, const InstallOptions& options);
// The lower-case hexadecimal SHA-256 of the whole file.
support::Result<std::string> FileSHA256(std::string_view path);
// What a WinVerifyTrust answer means: success for a valid signature and for
// files without one (0x800B0100, 0x800B0003, 0x800B0001); anything else is
// "WinVerifyTrust returned 0x%08X".
support::Status TrustAnswer(uint32_t answer);
support::Status VerifyAuthenticode(std::string_view path);
// Creates, closes and removes a probe file in dir; kErrCannotReplace when
// any of it fails.
support::Status CheckWritable(std::string_view dir);
support::Status StartHelper(int64_t pid, const std::string& installer, const std::string& program,
                            const std::vector<std::string>& args);
std::string HelperScript(int64_t pid, std::string_view installer, std::string_view program,
                         const std::vector<std::string>& args);
// "@(" and the arguments, each quoted for the Windows command line and then
// written as a PowerShell literal, joined by ",", and ")".
std::string PowerShellArgumentList(const std::vector<std::string>& args);
// One argument quoted as the system's command-line parser splits it.
std::string CommandLineArgument(std::string_view arg);
// A PowerShell single-quoted literal: every quote character PowerShell ends
// a literal at (', U+2018, U+2019, U+201A, U+201B) is doubled inside.
std::string PowerShellLiteral(std::string_view text);

// The absolute, cleaned form of path ("update: resolve %s: %w").
support::Result<std::string> AbsolutePath(std::string_view path);
// Starts the system's PowerShell hidden with the script as its command.
support::Status StartPowerShell(const std::string& script);

// This process's id.
int64_t ProcessID();
// The running program's absolute path (the seam's when set).
support::Result<std::string> ProgramPath();
// The helper's program: the system's PowerShell (the seam's when set).
support::Result<std::string> HelperProgram();
// Starts program hidden with the arguments, every one (the program's name
// included) quoted by CommandLineArgument.
support::Status StartHidden(const std::string& program, const std::vector<std::string>& args);

// The system calls: the Windows backend's in the Windows build
// (system_windows.cpp); nodra::app::kErrUnsupported elsewhere
// (system_other.cpp).
support::Result<uint32_t> SystemVerifyTrust(std::string_view path);
support::Status SystemStartHidden(std::string_view program, std::string_view command_line);
support::Result<std::string> SystemDirectory();

// The package's own tests replace what the system would answer.
struct InstallSeams {
  std::string program_path;    // the running program's path; empty: the system's
  std::string helper_program;  // the helper's program; empty: the system's PowerShell
};
InstallSeams& Seams();

// ---------------------------------------------------------------------------
// The staged payload

support::Status InstallPayload(const std::function<void()>& quit, const InstallOptions& options);
// A new private copy of the payload in the temporary folder.
support::Result<std::string> StagePayloadDir(std::string_view payload);
// Copies regular files and directories (0700 added to each); anything else
// is kErrUnsafeArchive.
support::Status CopyTree(std::string_view source, std::string_view target);
support::Status CopyRegularFile(std::string_view source, std::string_view destination, int perms);
support::Status StartPayloadHelper(int64_t pid, const std::string& staging,
                                   const std::string& program_dir, const std::string& program,
                                   const std::string& version,
                                   const std::vector<std::string>& args);
std::string PayloadHelperScript(int64_t pid, std::string_view staging, std::string_view program_dir,
                                std::string_view program, std::string_view version,
                                const std::vector<std::string>& args);
// The installed starters (the built-in ones unless a test replaced them).
HelperStarter CurrentHelperStarter();
PayloadHelperStarter CurrentPayloadHelperStarter();

}  // namespace nodra::update
