// A small HTTP client over libcurl: any method (WebDAV's MKCOL and PROPFIND
// too), basic authentication, a time limit per request, a cap on the answer
// body, streaming of the answer, and cancellation by a stop token.
//
// Locking: a Client serialises its requests with its own mutex; one request
// runs at a time per Client and the connection is kept for the next one. Use
// one Client per task that needs parallel requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"

namespace support::http {

// The request was ended by its stop token (or by the body callback).
inline const support::Error kErrCanceled = support::New("http: request canceled");
// The request's time limit passed.
inline const support::Error kErrTimeout = support::New("http: request timed out");
// The server's TLS certificate did not verify (unknown issuer, wrong name,
// expired).
inline const support::Error kErrCertificate =
    support::New("http: server certificate verification failed");

struct Header {
  std::string name;
  std::string value;
};

struct Response;

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent as the request body when set (an empty body sends Content-Length 0).
  // The bytes must stay valid until Do returns.
  std::optional<std::string_view> body;
  // Extra request headers. A "Content-Type" here replaces curl's default.
  std::vector<Header> headers;
  // Basic authentication; sent only to the host of `url`.
  std::optional<std::string> user;
  std::optional<std::string> password;
  // Time limit for the whole request (connection, sending, reading the
  // answer); zero means none.
  std::chrono::milliseconds timeout{0};
  // At most this many answer bytes are taken; a longer answer is cut there,
  // the transfer ends and Response::truncated is set. Negative: no cap.
  int64_t max_body = -1;
  // When set, the answer body goes here piece by piece instead of into
  // Response::body; returning false ends the request with kErrCanceled.
  std::function<bool(std::string_view)> on_body;
  // A stop request ends the transfer (also while connecting) with kErrCanceled.
  std::stop_token stop;
  // Redirects are not followed unless this is above zero.
  int max_redirects = 0;
  // With TLS: trust the certificates of this PEM file instead of the system's
  // roots (tests with a CA of their own; Schannel takes it too).
  std::string ca_file;
  // Called once per answer that is not a 1xx, after its headers and before
  // its first body byte, with the status, status text and headers filled in
  // (the body still empty); returning false ends the request with
  // kErrCanceled. Lets a caller decide where the body goes.
  std::function<bool(const Response&)> on_headers;
  // Called where the transfer polls for its stop token (often while data
  // flows, about once a second while it waits); returning false ends the
  // request with kErrCanceled. For watchdogs such as a stall deadline.
  std::function<bool()> on_poll;
};

struct Response {
  int status = 0;
  // The status line after the protocol: the code, a blank and the reason
  // phrase ("404 Not Found"). A reason-less line gets the standard phrase.
  std::string status_text;
  // Headers of the final answer, in arrival order.
  std::vector<Header> headers;
  std::string body;
  // The answer was longer than Request::max_body.
  bool truncated = false;

  // The first header of that name (ASCII case-insensitive), if any.
  std::optional<std::string_view> HeaderValue(std::string_view name) const;
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one request. Any answer status is a success here; only transport
  // failures, the time limit (kErrTimeout) and cancellation (kErrCanceled) are
  // errors, with texts "http: METHOD URL: reason" (credentials in the URL are
  // left out).
  support::Result<Response> Do(const Request& request);

 private:
  struct Impl;
  std::mutex mu_;
  std::unique_ptr<Impl> impl_;
};

// The standard reason phrase of a status code ("Not Found"), or "" for an
// unknown code.
std::string_view ReasonPhrase(int status);

// The URL with any "user:password@" part removed, for messages.
std::string RedactURL(std::string_view url);

// A URL split by curl's parser (any scheme is accepted).
struct URL {
  std::string scheme;  // lower case
  // User information before the host; has_user also when it is empty ("@").
  bool has_user = false;
  std::string user;
  std::optional<std::string> password;
  std::string host;
  std::string port;                     // as written, "" when absent
  std::string path;                     // percent-decoded; "/" when absent
  std::string raw_path;                 // as written (percent-encoded)
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'
};

// Errors read "parse \"TEXT\": curl's reason".
support::Result<URL> ParseURL(std::string_view text);
// The URL text of the parts (raw_path is used, not path).
support::Result<std::string> JoinURL(const URL& url);
// The reference (absolute, or relative as in a Location header) resolved
// against base.
support::Result<std::string> ResolveURL(std::string_view base, std::string_view reference);

}  // namespace support::http
