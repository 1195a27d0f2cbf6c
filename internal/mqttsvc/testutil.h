// Test helpers of the MQTT package: fast client options, a recorder of
// callbacks with bounded waits, the command-line clients of mosquitto, and (on
// POSIX) a scripted fake broker for the packets no real broker sends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/mqttsvc/client.h"
#include "support/netstream/testbroker.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kavri::mqttsvc::testing {

using namespace std::chrono_literals;

// Short limits so that a test sees time-outs, pings and back-off in moments.
inline Options FastOptions() {
  Options o;
  o.dial_timeout = 5s;
  o.handshake_timeout = 5s;
  o.ack_timeout = 5s;
  o.write_timeout = 2s;
  o.ping_check = 50ms;
  o.ping_interval = 100ms;
  o.pong_timeout = 400ms;
  o.watch_interval = 20ms;
  o.backoff_base = 50ms;
  o.backoff_cap = 400ms;
  o.stable_after = 60s;
  return o;
}

struct Received {
  std::string topic;
  std::string payload;
  bool retained;
};

// Collects what the callbacks report; waits are bounded.
class Recorder {
 public:
  void Attach(Client& c) {
    c.OnMessage([this](std::string_view t, std::string_view p, bool r) {
      Add([&] { messages_.push_back({std::string(t), std::string(p), r}); });
    });
    c.OnStatus([this](bool up) { Add([&] { statuses_.push_back(up); }); });
  }
  void Add(const std::function<void()>& f) {
    {
      std::scoped_lock lock(mu_);
      f();
    }
    cv_.notify_all();
  }
  // Waits until pred (called under the lock) holds; false after the timeout.
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, pred);
  }
  bool WaitMessages(size_t n, std::chrono::milliseconds timeout = 10s) {
    return WaitFor([&] { return messages_.size() >= n; }, timeout);
  }
  bool WaitStatus(bool up, std::chrono::milliseconds timeout = 10s) {
    return WaitFor([&] { return !statuses_.empty() && statuses_.back() == up; }, timeout);
  }
  std::vector<Received> Messages() {
    std::scoped_lock lock(mu_);
    return messages_;
  }
  std::vector<bool> Statuses() {
    std::scoped_lock lock(mu_);
    return statuses_;
  }
  int connects = 0;  // for OnConnect handlers that count under Add()

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Received> messages_;
  std::vector<bool> statuses_;
};

// Wine's Schannel leaves unchecked the certificates that the caller does not
// check itself (a real Windows checks them against the system store).
inline bool UnderWine() {
#ifdef _WIN32
  return std::getenv("WINEPREFIX") != nullptr || std::getenv("WINEDEBUG") != nullptr;
#else
  return false;
#endif
}

inline Config ConfigFor(const support::netstream::testing::BrokerInfo& info, bool tls,
                        std::string client_id) {
  Config cfg;
  // The test certificate names "localhost" (and 127.0.0.1, which curl's
  // Schannel name check does not match).
  cfg.Host = tls ? "localhost" : info.host;
  cfg.Port = tls ? info.tls_port : info.port;
  cfg.User = info.user;
  cfg.Pass = info.pass;
  cfg.ClientID = std::move(client_id);
  cfg.SSL = tls;
  return cfg;
}

#ifndef _WIN32
// mosquitto_pub with the test user; true on success.
inline bool MosquittoPub(const support::netstream::testing::BrokerInfo& info,
                         const std::string& topic, const std::string& message, int qos,
                         bool retain) {
  std::string cmd = fmt::format(
      "mosquitto_pub -h {} -p {} -u '{}' -P '{}' -V mqttv311 -q {} {} -t '{}' -m '{}'", info.host,
      info.port, info.user, info.pass, qos, retain ? "-r" : "", topic, message);
  return std::system(cmd.c_str()) == 0;
}

// A mosquitto_sub that runs while the object lives and reports "topic|qos|payload"
// lines.
class MosquittoSub {
 public:
  MosquittoSub(const support::netstream::testing::BrokerInfo& info, const std::string& topic,
               int count) {
    std::string cmd = fmt::format(
        "stdbuf -oL mosquitto_sub -h {} -p {} -u '{}' -P '{}' -V mqttv311 -q 1 -d -C {} -W 20 -t "
        "'{}' "
        "-F 'MSG=%t|%q|%p'",
        info.host, info.port, info.user, info.pass, count, topic);
    pipe_ = popen(cmd.c_str(), "r");
  }
  ~MosquittoSub() {
    if (pipe_ != nullptr) pclose(pipe_);
  }
  // Reads lines until one contains `needle`; false at the end of output.
  bool WaitLine(const std::string& needle, std::string* line_out = nullptr) {
    char buf[4096];
    while (pipe_ != nullptr && std::fgets(buf, sizeof buf, pipe_) != nullptr) {
      std::string line(buf);
      if (line.find(needle) != std::string::npos) {
        if (line_out) *line_out = line;
        return true;
      }
    }
    return false;
  }

 private:
  std::FILE* pipe_ = nullptr;
};

// A TCP socket listening on 127.0.0.1 at a port the system picks; `port`
// gets that port.
inline int ListenLoopback(int backlog, int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, backlog);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// A listening socket on 127.0.0.1 that plays the broker's side by script.
class FakeBroker {
 public:
  FakeBroker() { listen_fd_ = ListenLoopback(4, port_); }
  ~FakeBroker() {
    if (conn_fd_ >= 0) close(conn_fd_);
    close(listen_fd_);
  }
  int Port() const { return port_; }

  bool Accept(std::chrono::milliseconds timeout = 5s) {
    if (!Wait(listen_fd_, timeout)) return false;
    if (conn_fd_ >= 0) close(conn_fd_);
    conn_fd_ = accept(listen_fd_, nullptr, nullptr);
    return conn_fd_ >= 0;
  }
  // One whole packet as raw bytes; nothing on end of stream or time-out.
  std::optional<std::string> ReadPacket(std::chrono::milliseconds timeout = 5s) {
    std::string out;
    if (!ReadN(out, 1, timeout)) return std::nullopt;
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) {
      if (!ReadN(out, 1, timeout)) return std::nullopt;
      const auto b = static_cast<uint8_t>(out.back());
      len |= (b & 0x7Fu) << (7 * i);
      if ((b & 0x80) == 0) break;
    }
    if (!ReadN(out, len, timeout)) return std::nullopt;
    return out;
  }
  // True when the peer has closed (after reading and discarding what is left).
  bool WaitClosed(std::chrono::milliseconds timeout = 5s) {
    std::string sink;
    while (ReadN(sink, 1, timeout)) {
    }
    return eof_;
  }
  // Bytes that arrive before the peer closes, within the timeout.
  std::string Drain(std::chrono::milliseconds timeout = 5s) {
    std::string out;
    while (ReadN(out, 1, timeout)) {
    }
    return out;
  }
  bool Send(std::string_view bytes) {
    return ::send(conn_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  bool eof() const { return eof_; }

 private:
  static bool Wait(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(timeout.count())) > 0;
  }
  bool ReadN(std::string& out, size_t n, std::chrono::milliseconds timeout) {
    while (n > 0) {
      if (!Wait(conn_fd_, timeout)) return false;
      char buf[4096];
      ssize_t got = recv(conn_fd_, buf, std::min(n, sizeof buf), 0);
      if (got <= 0) {
        eof_ = true;
        return false;
      }
      out.append(buf, got);
      n -= got;
    }
    return true;
  }

  int listen_fd_ = -1;
  int conn_fd_ = -1;
  int port_ = 0;
  bool eof_ = false;
};
#endif

}  // namespace kavri::mqttsvc::testing
