/*
 * Keeps one MQTT broker connection open and reconnects with a growing delay when it is lost. Run
 * calls Dial, which opens a stream, does the handshake and starts a read and a ping thread for it.
 * Subscribe and QoS 1 Publish register a waiter in pending_, write their packet and sleep on cv_
 * until the read thread matches the acknowledgement. mu_ guards the shared state and write_mu_
 * keeps packets whole. generation_ numbers the connections, so a thread of an old one cannot tear
 * down its successor. Close must run before the object goes, because it joins the threads.
 */
#include "internal/mqttsvc/client.h"

#include <algorithm>
#include <utility>

#include "internal/mqttsvc/wire.h"
#include "support/clock.h"
#include "support/netstream/netstream.h"

namespace kavri::mqttsvc {

namespace netstream = support::netstream;
using Clock = std::chrono::steady_clock;

support::Result<std::unique_ptr<Client>> Client::New(Config cfg, Options options) {
  // An empty host is the only setting refused here; port 0 counts as unset and becomes 1883.
  if (cfg.Host.empty()) return support::Err("mqtt: broker host is empty");
  if (cfg.Port == 0) cfg.Port = 1883;
  return std::unique_ptr<Client>(new Client(std::move(cfg), std::move(options)));
}

Client::Client(Config cfg, Options options) : cfg_(std::move(cfg)), opts_(std::move(options)) {}

Client::~Client() { (void)Close(); }

void Client::OnMessage(MessageFunc fn) {
  // ReadLoop copies the function under mu_ for each message, so a replacement takes effect from
  // the next message on.
  std::scoped_lock lock(mu_);
  on_message_ = std::move(fn);
}

void Client::OnConnect(ConnectFunc fn) {
  std::scoped_lock lock(mu_);
  on_connect_ = std::move(fn);
}

void Client::OnStatus(StatusFunc fn) {
  std::scoped_lock lock(mu_);
  on_status_ = std::move(fn);
}

// Dates the pongs only; the loops' timers use the steady clock, so a clock given in the options
// does not move them.
int64_t Client::NowMs() const {
  return opts_.clock ? opts_.clock->NowMillis() : support::NowMillis();
}

int64_t Client::LastPongForTest() const {
  std::scoped_lock lock(mu_);
  return last_pong_;
}

size_t Client::WaitingForTest() const {
  std::scoped_lock lock(mu_);
  // A waiter is in pending_ before its packet is written; sent is set only in AwaitAck, so this
  // counts callers that have finished writing.
  return static_cast<size_t>(std::count_if(pending_.begin(), pending_.end(),
                                           [](const auto& p) { return p.second->sent; }));
}

bool Client::Connected() const {
  std::scoped_lock lock(mu_);
  return connected_;
}

// ---- connecting ----

support::Status Client::Dial() {
  netstream::DialOptions o;
  o.host = cfg_.Host;
  o.port = cfg_.Port;
  o.tls = cfg_.SSL;
  o.tls_insecure = cfg_.TLSInsecure;
  o.ca_file = opts_.ca_file;
  o.timeout = opts_.dial_timeout;
  {
    // A stop source cannot be reset, so each dial gets its own. Making it under the same lock as
    // the stopped_ check leaves no gap: Stop either comes first and is seen here, or finds this
    // source and cancels the dial.
    std::scoped_lock lock(mu_);
    if (stopped_) return support::Err(kErrStopped);
    dial_stop_ = std::stop_source();
    o.stop = dial_stop_.get_token();
  }
  auto dialled = netstream::Dial(o);
  if (!dialled) {
    if (support::Is(dialled.error(), netstream::kErrCanceled)) return support::Err(kErrStopped);
    return support::Err(support::Wrap(dialled.error(), "mqtt: dial"));
  }
  StreamPtr stream = std::move(*dialled);

  uint64_t gen = 0;
  StreamPtr previous;
  {
    // The stream goes into conn_ before the handshake so that Close and Restart can find and close
    // it meanwhile. gen stays 0 when the client was stopped during the dial.
    std::scoped_lock lock(mu_);
    if (!stopped_) {
      gen = ++generation_;
      previous = std::exchange(conn_, stream);
      connected_ = false;
    }
  }
  if (gen == 0) {  // stopped while connecting: keep nothing open
    stream->Close();
    return support::Err(kErrStopped);
  }
  cv_.notify_all();
  if (previous && previous != stream) previous->Close();

  if (auto hs = Handshake(stream, gen); !hs) {
    stream->Close();
    {
      std::scoped_lock lock(mu_);
      // Restart may have moved generation_ on during the handshake; conn_ is then no longer this
      // attempt's to clear.
      if (generation_ == gen) {
        conn_.reset();
        connected_ = false;
      }
    }
    cv_.notify_all();
    return hs;
  }

  StatusFunc on_status;
  ConnectFunc on_connect;
  {
    std::scoped_lock lock(mu_);
    if (stopped_ || generation_ != gen) {
      // Close or Restart came during the handshake.
      if (generation_ == gen) conn_.reset();
      gen = 0;
    } else {
      connected_ = true;
      // Counts the connection itself as a pong, so PingLoop measures the silence from now and not
      // from the previous connection's last pong.
      last_pong_ = NowMs();
      on_status = on_status_;
      on_connect = on_connect_;
    }
  }
  if (gen == 0) {
    stream->Close();
    return support::Err(kErrStopped);
  }
  // Callbacks run without mu_, so they may call methods that lock it. This one may therefore have
  // stopped or restarted the client, hence the second check before the threads start. gen is set
  // to 0 there to mean "started"; otherwise SetDisconnected takes back the status just reported,
  // unless Restart has already moved on.
  if (on_status) on_status(true);
  JoinFinishedTasks();
  {
    std::scoped_lock lock(mu_);
    if (!stopped_ && generation_ == gen) {
      StartTasksLocked(gen);
      gen = 0;
    }
  }
  if (gen != 0) {
    SetDisconnected(gen);
    return support::Err(kErrStopped);
  }
  // Comes after the read thread has started: a Subscribe made in this callback needs ReadLoop to
  // deliver its SUBACK.
  if (on_connect) on_connect();
  return support::Ok();
}

support::Status Client::Handshake(const StreamPtr& stream, uint64_t gen) {
  RETURN_IF_ERROR(WriteTo(stream, gen, wire::EncodeConnect(cfg_)), "mqtt: send CONNECT");
  // One deadline covers all reads of the CONNACK, so a reply arriving in small pieces gets no
  // extra time. Reading here is possible because ReadLoop does not run yet.
  const netstream::Deadline deadline = netstream::After(opts_.handshake_timeout);
  ASSIGN_OR_RETURN(wire::Packet p, wire::ReadPacket([&](std::span<char> b) {
                     return stream->ReadFull(b, deadline);
                   }));
  return wire::CheckConnack(p);
}

// ---- writing ----

support::Status Client::Write(std::string_view packet) {
  StreamPtr stream;
  uint64_t gen;
  {
    // Stream and generation are taken together, so a failed write is charged to the connection it
    // was made on, even if Dial replaces conn_ meanwhile.
    std::scoped_lock lock(mu_);
    if (!conn_) return support::Err(kErrNotConnected);
    stream = conn_;
    gen = generation_;
  }
  return WriteTo(stream, gen, packet);
}

support::Status Client::WriteTo(const StreamPtr& stream, uint64_t gen, std::string_view packet) {
  support::Status st;
  {
    // Callers, PingLoop and ReadLoop's acknowledgements all write here; the lock keeps their
    // packets from mixing. It is released before SetDisconnected, whose status callback may itself
    // write.
    std::scoped_lock wlock(write_mu_);
    st = stream->Write(packet, netstream::After(opts_.write_timeout));
  }
  // Part of the packet may be on the wire: the stream is of no further use.
  if (!st) SetDisconnected(gen);
  return st;
}

// ---- acknowledgements ----

std::pair<uint16_t, std::shared_ptr<Client::Waiter>> Client::AllocID() {
  // The caller holds mu_. Packet numbers have 16 bits and come round again, so a slot may pass to
  // a newer waiter; that is why erasing elsewhere first compares the pointer.
  next_id_ = wire::NextPacketID(next_id_);
  auto w = std::make_shared<Waiter>();
  pending_[next_id_] = w;
  return {next_id_, w};
}

bool Client::Ending() const {
  std::scoped_lock lock(mu_);
  return stopped_ || closed_;
}

void Client::DropWaiter(uint16_t id, const std::shared_ptr<Waiter>& w) {
  std::scoped_lock lock(mu_);
  auto it = pending_.find(id);
  if (it != pending_.end() && it->second == w) pending_.erase(it);
}

support::Status Client::AwaitAck(uint16_t id, const std::shared_ptr<Waiter>& w,
                                 const support::Error& timeout) {
  std::unique_lock lock(mu_);
  // The acknowledgement may already have come: done is then set and the wait returns at once. A
  // lost connection does not end the wait, which then lasts until ack_timeout.
  w->sent = true;
  cv_.wait_for(lock, opts_.ack_timeout, [&] { return w->done || stopped_ || closed_; });
  if (w->done) return support::Ok();
  auto it = pending_.find(id);
  if (it != pending_.end() && it->second == w) pending_.erase(it);
  // The client's owner waits for a task that waits here (the connect
  // callback's subscriptions on the Run task, the sync engine's change
  // notice): once it has stopped the client it must not wait out the time.
  return support::Err(stopped_ || closed_ ? kErrStopped : timeout);
}

support::Status Client::Subscribe(std::string_view filter) {
  uint16_t id;
  std::shared_ptr<Waiter> w;
  {
    std::scoped_lock lock(mu_);
    if (stopped_) return support::Err(kErrStopped);
    if (!conn_) return support::Err(kErrNotConnected);
    // Registered before the write, since the SUBACK can arrive before Write returns.
    std::tie(id, w) = AllocID();
  }
  if (auto st = Write(wire::EncodeSubscribe(id, filter)); !st) {
    DropWaiter(id, w);
    if (Ending()) return support::Err(kErrStopped);
    return support::Err(support::Wrap(st.error(), "mqtt: send SUBSCRIBE"));
  }
  RETURN_IF_ERROR(AwaitAck(id, w, kErrSubackTimeout));
  // 0x80 is the SUBACK code for a refused filter. ReadLoop sets code and done under one lock, so
  // code is final once AwaitAck succeeds.
  if (w->code == 0x80) {
    return support::Err(support::Errorf("mqtt: subscription refused ({})", filter));
  }
  return support::Ok();
}

support::Status Client::Publish(std::string_view topic, std::string_view payload, uint8_t qos,
                                bool retain) {
  uint16_t id = 0;
  std::shared_ptr<Waiter> w;
  {
    std::scoped_lock lock(mu_);
    if (stopped_) return support::Err(kErrStopped);
    if (!conn_) return support::Err(kErrNotConnected);
    // Other QoS values keep id 0 and no waiter, and return as soon as the packet is written.
    if (qos == 1) std::tie(id, w) = AllocID();
  }
  const std::string packet = wire::EncodePublish(topic, payload, qos, retain, id);
  // A failed write drops its connection, so the second attempt can succeed only if Dial has
  // installed a new one by then. It reuses the id and waiter, and if it fails too the first error
  // is reported, as the one that tells the cause.
  if (auto first = Write(packet); !first) {
    if (auto again = Write(packet); !again) {
      if (w) DropWaiter(id, w);
      if (Ending()) return support::Err(kErrStopped);
      return support::Err(support::Wrap(first.error(), "mqtt: send PUBLISH"));
    }
  }
  if (!w) return support::Ok();
  RETURN_IF_ERROR(AwaitAck(id, w, kErrPubackTimeout));
  return support::Ok();
}

// ---- connection tasks ----

void Client::StartTasksLocked(uint64_t gen) {
  // The caller holds mu_. The count rises before the threads exist, so Close cannot see zero while
  // one is starting. Each done flag is shared by the thread and its tasks_ entry.
  running_tasks_ += 2;
  auto read_done = std::make_shared<bool>(false);
  auto ping_done = std::make_shared<bool>(false);
  tasks_.push_back({std::thread([this, gen, read_done] { ReadLoop(gen, read_done); }), read_done});
  tasks_.push_back({std::thread([this, gen, ping_done] { PingLoop(gen, ping_done); }), ping_done});
}

void Client::TaskEnded(const std::shared_ptr<bool>& done) {
  {
    std::scoped_lock lock(mu_);
    *done = true;
    --running_tasks_;
  }
  cv_.notify_all();
}

void Client::JoinFinishedTasks() {
  std::vector<Task> finished;
  {
    std::scoped_lock lock(mu_);
    // Unfinished tasks move to the front and stay. With finished, running, finished, the running
    // one is kept and the other two are joined, outside mu_, so Dial never waits for a thread
    // still busy in a callback.
    auto split =
        std::stable_partition(tasks_.begin(), tasks_.end(), [](const Task& t) { return !*t.done; });
    std::move(split, tasks_.end(), std::back_inserter(finished));
    tasks_.erase(split, tasks_.end());
  }
  for (auto& t : finished) t.thread.join();
}

void Client::ReadLoop(uint64_t gen, std::shared_ptr<bool> done) {
  for (;;) {
    StreamPtr stream;
    {
      std::scoped_lock lock(mu_);
      if (!conn_ || generation_ != gen) break;
      stream = conn_;
    }
    // Has no deadline: an idle connection may stay silent, and closing the stream is what ends a
    // blocked read.
    auto p = wire::ReadPacket([&](std::span<char> b) { return stream->ReadFull(b); });
    if (!p) {
      SetDisconnected(gen);
      break;
    }
    switch (p->Type()) {
      case wire::kPublish: {
        auto msg = wire::ParsePublish(*p);
        if (!msg) break;
        MessageFunc on_message;
        {
          std::scoped_lock lock(mu_);
          on_message = on_message_;
        }
        // Runs on the read thread, so no further packet is read until it returns. A callback that
        // waits for an acknowledgement here would wait out its timeout.
        if (on_message) on_message(msg->topic, msg->payload, msg->retained);
        // Acknowledged on the connection it came on, after the callback.
        if (msg->qos == 1) (void)WriteTo(stream, gen, wire::EncodePuback(msg->id));
        break;
      }
      case wire::kPuback:
      case wire::kSuback: {
        auto ack = wire::ParseAck(*p);
        if (!ack) break;
        {
          std::scoped_lock lock(mu_);
          auto it = pending_.find(ack->id);
          // The waiter has timed out or was dropped; a late acknowledgement is ignored. PUBACK and
          // SUBACK share one lookup because their ids come from the same counter.
          if (it == pending_.end()) break;
          it->second->done = true;
          it->second->code = ack->code;
          pending_.erase(it);
        }
        cv_.notify_all();
        break;
      }
      case wire::kPingresp: {
        std::scoped_lock lock(mu_);
        last_pong_ = NowMs();
        break;
      }
      default:
        break;
    }
  }
  TaskEnded(done);
}

void Client::PingLoop(uint64_t gen, std::shared_ptr<bool> done) {
  auto next_check = Clock::now() + opts_.ping_check;
  auto next_ping = Clock::now() + opts_.ping_interval;
  std::unique_lock lock(mu_);
  auto ended = [&] { return stopped_ || generation_ != gen || !connected_; };
  for (;;) {
    // Two timers share one wait. With a check every 10 s and a ping every 30 s it wakes at 10, 20
    // and 30 s, and does both at 30.
    const auto wake = std::min(next_check, next_ping);
    cv_.wait_until(lock, wake, [&] { return ended() || Clock::now() >= wake; });
    if (ended()) break;
    const auto now = Clock::now();
    if (now >= next_check) {
      next_check += opts_.ping_check;
      // The limit itself still passes: with a timeout of 90000 and a last pong at 10000, 100000 is
      // alive and 100001 is not.
      if (last_pong_ > 0 && NowMs() - last_pong_ > opts_.pong_timeout.count()) {
        lock.unlock();
        SetDisconnected(gen);
        lock.lock();
        break;
      }
    }
    if (now >= next_ping) {
      next_ping += opts_.ping_interval;
      StreamPtr stream = conn_;
      lock.unlock();
      auto st = WriteTo(stream, gen, wire::EncodePingreq());
      lock.lock();
      if (!st) break;
    }
  }
  *done = true;
  // Same ending as TaskEnded, written out because mu_ is already held here.
  --running_tasks_;
  lock.unlock();
  cv_.notify_all();
}

void Client::SetDisconnected(uint64_t gen) {
  StreamPtr stream;
  bool was_connected = false;
  StatusFunc on_status;
  {
    std::scoped_lock lock(mu_);
    // Reader, pinger and writers may all report the same loss. The first takes conn_ and clears
    // connected_, so on_status(false) runs at most once per connection, on the thread that
    // noticed.
    if (gen != generation_) return;
    stream = std::move(conn_);
    conn_.reset();
    was_connected = connected_;
    connected_ = false;
    on_status = on_status_;
  }
  cv_.notify_all();
  if (stream) stream->Close();
  if (was_connected && on_status) on_status(false);
}

// ---- the loop and its controls ----

void Client::Run() {
  int attempts = 0;
  for (;;) {
    {
      std::scoped_lock lock(mu_);
      if (stopped_) return;
    }
    if (auto st = Dial(); !st) {
      ++attempts;
    } else {
      const auto start = Clock::now();
      {
        std::unique_lock lock(mu_);
        for (;;) {
          if (stopped_) return;
          if (!connected_) break;
          cv_.wait_for(lock, opts_.watch_interval,
                       [&] { return restart_signal_ || stopped_ || !connected_; });
          restart_signal_ = false;
        }
      }
      // Only a connection that lasted stable_after clears the count. After four failures, a short
      // one makes attempts 5, a long one makes it 1.
      if (Clock::now() - start >= opts_.stable_after) attempts = 0;
      ++attempts;
    }
    const auto delay = wire::BackoffDelay(attempts, opts_.backoff_base, opts_.backoff_cap);
    std::unique_lock lock(mu_);
    // The watch loop above may already have consumed restart_signal_; restart_pending_ survives it
    // and skips the delay.
    if (std::exchange(restart_pending_, false)) continue;
    cv_.wait_for(lock, delay, [&] { return stop_signal_ || restart_signal_; });
    if (std::exchange(stop_signal_, false)) return;
    restart_signal_ = false;
  }
}

void Client::Restart() {
  StreamPtr stream;
  {
    std::scoped_lock lock(mu_);
    stop_signal_ = false;
    restart_signal_ = false;
    stopped_ = false;
    stream = std::move(conn_);
    conn_.reset();
    // Makes the old threads' generation stale, so they end and their SetDisconnected does nothing.
    // No thread is started here: if Run has returned, the caller must call it again.
    ++generation_;
    connected_ = false;
  }
  cv_.notify_all();
  if (stream) stream->Close();
  {
    std::scoped_lock lock(mu_);
    restart_pending_ = true;
    restart_signal_ = true;
  }
  cv_.notify_all();
}

void Client::Stop() {
  {
    std::scoped_lock lock(mu_);
    // Only sets flags, wakes the waiters and cancels a dial; the stream and the threads are left
    // to Close.
    stopped_ = true;
    stop_signal_ = true;
    dial_stop_.request_stop();
  }
  cv_.notify_all();
}

support::Status Client::Close() {
  bool was_stopped;
  StreamPtr stream;
  uint64_t gen;
  {
    std::scoped_lock lock(mu_);
    was_stopped = stopped_;
    stopped_ = true;
    closed_ = true;
    stream = conn_;
    gen = generation_;
    dial_stop_.request_stop();
  }
  cv_.notify_all();
  if (!was_stopped && stream) (void)WriteTo(stream, gen, wire::EncodeDisconnect());
  // Makes ReadLoop's blocked read fail, without which the wait below would not end.
  if (stream) stream->Close();
  std::vector<Task> tasks;
  {
    std::unique_lock lock(mu_);
    stop_signal_ = true;
    restart_signal_ = true;
    cv_.notify_all();
    // Waiting releases mu_, which the tasks need in order to finish. Close must not be called from
    // a callback on one of those threads, as it would wait for itself. Run is signalled but not
    // waited for.
    cv_.wait(lock, [&] { return running_tasks_ == 0; });
    tasks = std::move(tasks_);
    tasks_.clear();
  }
  for (auto& t : tasks) t.thread.join();
  return support::Ok();
}

}  // namespace kavri::mqttsvc
