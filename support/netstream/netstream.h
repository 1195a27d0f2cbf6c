// TCP and TLS byte streams over libcurl's connect-only mode.
//
// Dial opens a TCP connection, or TLS over one, with one time limit on the
// connection and the TLS handshake together. With TLS the server name is the
// host given, and the certificate is checked against the system's roots (the
// Windows certificate store under Schannel, the system CA bundle with OpenSSL)
// unless `tls_insecure` is set.
//
// Locking: a Stream allows one Read and one Write at the same time, from two
// tasks, plus Close from any task. The curl handle is reached only under the
// stream's mutex and only by calls that do not block; waiting for the socket
// happens outside that mutex. Close wakes a blocked Read or Write, which then
// fails with kErrClosed, and returns once neither is inside the stream, so the
// socket is released when Close returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "support/errors.h"

namespace support::netstream {

// A read or write did not finish before its deadline, or Dial ran out of time.
inline const support::Error kErrTimeout = support::New("netstream: i/o timeout");
// The stream was closed by this side.
inline const support::Error kErrClosed = support::New("netstream: use of closed connection");
// The peer ended the stream.
inline const support::Error kErrEOF = support::New("EOF");
// Dial was ended by its stop token.
inline const support::Error kErrCanceled = support::New("netstream: dial canceled");

using Clock = std::chrono::steady_clock;
// When a read or write gives up; no value means never.
using Deadline = std::optional<Clock::time_point>;

inline Deadline After(Clock::duration d) { return Clock::now() + d; }

struct DialOptions {
  // Host name or address literal, without brackets or scheme.
  std::string host;
  int port = 0;
  bool tls = false;
  // With TLS: accept any server certificate and any name (the user's explicit
  // choice for brokers with self-made certificates).
  bool tls_insecure = false;
  // With TLS: trust the certificates of this PEM file instead of the system's
  // roots. Only tests use it (a CA that the test made).
  std::string ca_file;
  // One limit for the TCP connection and the TLS handshake together.
  std::chrono::milliseconds timeout{10000};
  // A stop request ends a Dial in progress with kErrCanceled.
  std::stop_token stop;
};

class Stream {
 public:
  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads at least one byte (at most buf.size()). Fails with kErrEOF when the
  // peer ended the stream, kErrTimeout at the deadline, kErrClosed after Close.
  support::Result<size_t> Read(std::span<char> buf, Deadline deadline = std::nullopt);
  // Reads exactly buf.size() bytes.
  support::Status ReadFull(std::span<char> buf, Deadline deadline = std::nullopt);
  // Writes all of data. After kErrTimeout part of the data may have been sent;
  // the stream is then unusable and should be closed.
  support::Status Write(std::string_view data, Deadline deadline = std::nullopt);
  // Ends the connection; idempotent, callable from any task.
  void Close();
  bool Closed() const;
  // "host:port" as dialled (IPv6 literals in brackets).
  const std::string& Address() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Connects as the options say. Errors: kErrTimeout (wrapped) when the limit
// passed, kErrCanceled when stopped, otherwise "netstream: dial ADDR: reason".
support::Result<std::unique_ptr<Stream>> Dial(const DialOptions& options);

// "host:port", with the host in square brackets when it contains a colon.
std::string JoinHostPort(std::string_view host, int port);

}  // namespace support::netstream
