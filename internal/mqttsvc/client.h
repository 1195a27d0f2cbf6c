// The system's own MQTT 3.1.1 client: one connection to the user's broker over
// TCP or TLS, kept alive from a loop that runs on a task of its own. It
// reconnects with a growing delay, subscribes at QoS 1, publishes at QoS 0 or 1,
// sends PINGREQ every minute and hands every incoming message to one callback.
// Every connection asks for a clean session; no will is sent; QoS 2 is never
// requested.
//
// Tasks: the caller's `Run` task, and per connection one read task and one
// keep-alive task, each carrying the generation of its connection; a task whose
// generation is no longer current ends. `Subscribe` and `Publish` may be called
// from any task.
//
// Locking: `mu_` guards every member below it except `write_mu_`; it is never
// held while the write lock is taken, a stream is read or written, or a
// callback runs. `write_mu_` is held while one whole packet is written, so each
// packet's bytes are contiguous whichever task writes. Writes have a deadline
// (`Options::write_timeout`); a write that misses it drops the connection, so a
// stalled broker cannot hold the writers.
//
// Callbacks: `OnMessage` runs on the read task, one message at a time in
// arrival order, and the PUBACK of a QoS 1 message is sent after it returns;
// `OnStatus` on the task that connected or noticed the loss; `OnConnect` on
// the task that called `Dial` (the `Run` task), after both connection tasks
// have started. Callbacks must not call `Close`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/clock.h"
#include "support/errors.h"

namespace support::netstream {
class Stream;
}

namespace kavri::mqttsvc {

inline const support::Error kErrNotConnected = support::New("mqtt: not connected");
inline const support::Error kErrSubackTimeout = support::New("mqtt: SUBACK timeout");
inline const support::Error kErrPubackTimeout = support::New("mqtt: PUBACK timeout");
// Dial found the client stopped (by Stop or Close) or its connection replaced
// (by Restart) before the connection was in place; nothing is left open.
inline const support::Error kErrStopped = support::New("mqtt: client stopped");

struct Config {
  // Broker host name or address literal, without scheme.
  std::string Host;
  // TCP port; 0 becomes 1883.
  int Port = 0;
  // Credentials; an empty value is not sent.
  std::string User;
  std::string Pass;
  std::string ClientID;
  // The user's topic as configured; the client does not read it.
  std::string Topic;
  bool SSL = false;
  // With TLS, accept any server certificate.
  bool TLSInsecure = false;
};

// Time limits of the client. The defaults are the product's; tests shorten
// them.
struct Options {
  std::chrono::milliseconds dial_timeout{10000};       // TCP connect and TLS handshake
  std::chrono::milliseconds handshake_timeout{10000};  // waiting for CONNACK
  std::chrono::milliseconds ack_timeout{10000};        // SUBACK and PUBACK
  std::chrono::milliseconds write_timeout{10000};      // one whole packet
  std::chrono::milliseconds ping_check{5000};          // how often the PINGRESP age is checked
  std::chrono::milliseconds ping_interval{60000};      // PINGREQ
  std::chrono::milliseconds pong_timeout{120000};      // no PINGRESP for longer: connection lost
  std::chrono::milliseconds watch_interval{200};       // Run looks at the connection this often
  std::chrono::milliseconds backoff_base{5000};        // first wait after a failure
  std::chrono::milliseconds backoff_cap{60000};        // longest wait
  std::chrono::milliseconds stable_after{60000};       // a connection this long resets the back-off
  // With TLS, trust this PEM file instead of the system's roots (tests only).
  std::string ca_file;
  // The clock of PINGRESP ages; null: the wall clock. Tests pass a manual
  // clock so that a slow machine cannot make a pong late.
  const support::Clock* clock = nullptr;
};

using MessageFunc =
    std::function<void(std::string_view topic, std::string_view payload, bool retained)>;
using StatusFunc = std::function<void(bool connected)>;
using ConnectFunc = std::function<void()>;

class Client {
 public:
  // A client for the configuration; fails when Host is empty. Does not connect.
  static support::Result<std::unique_ptr<Client>> New(Config cfg, Options options = {});
  // Closes the client (see Close) and joins its tasks.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void OnMessage(MessageFunc fn);
  void OnConnect(ConnectFunc fn);
  void OnStatus(StatusFunc fn);
  bool Connected() const;

  // The connection loop; returns when the client is stopped.
  void Run();
  // One connection attempt with handshake; on success starts the connection's
  // tasks and calls the connect callback before returning.
  support::Status Dial();
  // Subscribes one filter at QoS 1 and waits for the SUBACK.
  support::Status Subscribe(std::string_view filter);
  // Publishes at QoS 1 (waiting for the PUBACK) when qos is 1, else at QoS 0.
  support::Status Publish(std::string_view topic, std::string_view payload, uint8_t qos,
                          bool retain);
  // Drops the current connection and makes the loop dial again at once.
  void Restart();
  // Marks the client stopped and wakes the loop; the stream stays open. A
  // Subscribe or Publish waiting for its acknowledgement returns kErrStopped
  // at once (what it wrote may still reach the broker), and later ones return
  // kErrStopped without sending (until a Restart).
  void Stop();
  // Ends the connection (with DISCONNECT unless already stopped) and waits for
  // the connection tasks; a Subscribe or Publish waiting for its
  // acknowledgement returns kErrStopped at once. Always succeeds.
  support::Status Close();

  const Config& config() const { return cfg_; }
  // When the last PINGRESP (or the CONNACK) came, by the options' clock.
  int64_t LastPongForTest() const;
  // How many Subscribe and Publish calls have written their packet and wait
  // for its acknowledgement.
  size_t WaitingForTest() const;

 private:
  using StreamPtr = std::shared_ptr<support::netstream::Stream>;
  struct Waiter {
    bool done = false;
    bool sent = false;  // its packet is written: it waits for the acknowledgement
    uint8_t code = 0;
  };
  struct Task {
    std::thread thread;
    std::shared_ptr<bool> done;  // set under mu_ as the task's last act
  };

  Client(Config cfg, Options options);

  support::Status Handshake(const StreamPtr& stream, uint64_t gen);
  // Writes one packet to the current connection ("mqtt: not connected" when
  // there is none).
  support::Status Write(std::string_view packet);
  // Writes one packet to `stream`, the connection of generation `gen`. A failed
  // write (the deadline included) drops that connection.
  support::Status WriteTo(const StreamPtr& stream, uint64_t gen, std::string_view packet);
  std::pair<uint16_t, std::shared_ptr<Waiter>> AllocID();  // under mu_
  void DropWaiter(uint16_t id, const std::shared_ptr<Waiter>& w);
  // The owner stopped or closed the client: a write that failed meanwhile
  // reports the stop, as the waits for acknowledgements do.
  bool Ending() const;
  // Waits for the waiter, the acknowledgement time-out (`timeout`), Stop or
  // Close (both kErrStopped: the owner is ending the client).
  support::Status AwaitAck(uint16_t id, const std::shared_ptr<Waiter>& w,
                           const support::Error& timeout);
  void ReadLoop(uint64_t gen, std::shared_ptr<bool> done);
  void PingLoop(uint64_t gen, std::shared_ptr<bool> done);
  void SetDisconnected(uint64_t gen);
  int64_t NowMs() const;
  void TaskEnded(const std::shared_ptr<bool>& done);  // takes mu_
  void StartTasksLocked(uint64_t gen);
  void JoinFinishedTasks();

  const Config cfg_;
  const Options opts_;

  mutable std::mutex mu_;
  std::condition_variable cv_;  // every change below is announced here
  std::mutex write_mu_;
  StreamPtr conn_;
  bool connected_ = false;
  int64_t last_pong_ = 0;
  uint64_t generation_ = 0;
  MessageFunc on_message_;
  StatusFunc on_status_;
  ConnectFunc on_connect_;
  // The one-slot signal queues `stop` and `restart`.
  bool stop_signal_ = false;
  bool restart_signal_ = false;
  bool restart_pending_ = false;
  bool stopped_ = false;
  bool closed_ = false;         // Close has begun: no acknowledgement can come
  std::stop_source dial_stop_;  // ends a Dial in progress on Stop and Close
  std::map<uint16_t, std::shared_ptr<Waiter>> pending_;
  uint16_t next_id_ = 0;
  int running_tasks_ = 0;  // the wait group of read and keep-alive tasks
  std::vector<Task> tasks_;
};

}  // namespace kavri::mqttsvc
