// The one object through which an application talks to its release feed.
//
// New builds a Client from the feed's HTTPS URL, the trusted Ed25519 public
// keys, the application identifier, the channel and the running version.
// Check fetches the feed and its detached signature (the feed URL with ".sig"
// after its path), proves the feed's exact bytes against the keys, decodes and
// validates it, refuses an expired feed or one for another application or
// channel, and answers with the feed only when its latest release is newer
// than the running version. Download fetches an asset of the feed into a
// folder, resuming an earlier partial file, and proves its length and SHA-256
// before it gets its final name.
//
// Every request is a GET with the User-Agent "nodra-update/1", over HTTPS
// only, also after redirects. Cancellation is the caller's stop token: a
// stopped Check or Download returns at once (within about a second) with an
// error.
//
// Threads: a Client never changes after New; any number of threads may call
// Check and Download at once. Download blocks its caller; the progress
// callback runs on that thread. Two downloads of the same partial file in one
// process take turns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/update/feed.h"
#include "support/errors.h"

namespace nodra::update {

// How the client sends its requests.
struct HTTPClient {
  // Limit on one whole request (connection, headers and body); zero: none.
  std::chrono::milliseconds timeout{0};
  // Decides each redirect: the target URL and the URLs requested so far in
  // this chain, the first request first. An error refuses the redirect. None:
  // at most 10 requests in one chain.
  std::function<support::Status(const std::string& target, const std::vector<std::string>& via)>
      redirect;
  // A PEM file of trusted certificates in place of the system's roots (tests).
  std::string ca_file;
};

// Bytes done and bytes in all, called on the downloading thread.
using ProgressFunc = std::function<void(int64_t done, int64_t total)>;

struct ClientConfig;  // update_internal.h

class Client {
 public:
  // The feed, or none when the running version is current (equal or newer).
  support::Result<std::optional<Feed>> Check(std::stop_token stop) const;

  // Fetches the asset into dir (created with its parents when missing) and
  // returns the final file's path. A file already there with the declared
  // length and digest is used without any request.
  support::Result<std::string> Download(std::stop_token stop, std::string_view dir,
                                        ProgressFunc progress, const Asset& asset) const;

 private:
  friend support::Result<Client> New(std::string_view, const std::vector<std::string>&,
                                     std::string_view, std::string_view, std::string_view,
                                     std::optional<HTTPClient>, int64_t, std::function<int64_t()>);
  friend const ClientConfig& ConfigOf(const Client& c);
  friend void SetStall(Client& c, std::chrono::milliseconds stall);
  explicit Client(std::shared_ptr<const ClientConfig> config) : config_(std::move(config)) {}

  std::shared_ptr<const ClientConfig> config_;
};

// Builds a client. keys are raw 32-byte Ed25519 public keys (ParsePublicKey
// reads their text forms); app and channel, when not empty, must equal the
// feed's; current is the running version. Without an HTTP client the feed
// requests get 30 seconds each and the asset requests no overall limit (the
// stall time bounds them); max_asset of 0 or less means 512 MiB; no clock
// (Unix milliseconds) means the system clock.
support::Result<Client> New(std::string_view feed_url, const std::vector<std::string>& keys,
                            std::string_view app, std::string_view channel,
                            std::string_view current, std::optional<HTTPClient> http,
                            int64_t max_asset, std::function<int64_t()> now);

// A public key written as base64 (with or without padding) or hexadecimal,
// with white space around it allowed, as the 32 raw bytes New takes.
support::Result<std::string> ParsePublicKey(std::string_view text);

}  // namespace nodra::update
