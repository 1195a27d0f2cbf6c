/*
 * Turns a libcurl connect-only handle into a byte stream with deadlines and a Close that can
 * interrupt other threads. Dial makes the connection and any TLS handshake, then hands the handle
 * and its socket to a Stream. Read and Write try curl first under the mutex and, when it answers
 * CURLE_AGAIN, poll the socket outside the mutex and try again. Both are counted by Enter and
 * Leave, and Close waits for that count to reach zero before it frees the handle.
 */
#include "support/netstream/netstream.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

namespace support::netstream {
namespace {

constexpr size_t kReadBufferSize = 16 * 1024;
// A blocked Read or Write looks at the closed flag at least this often, in case
// shutting the socket down does not wake the wait on some system.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

// curl_global_init has to finish before a handle is made; call_once also holds back other threads
// dialling at the same time until it has.
void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum class WaitResult { kReady, kTimeout, kError };

// Waits until the socket is readable (or writable) or the slice ends.
WaitResult WaitSocket(curl_socket_t sock, bool for_write, std::chrono::milliseconds slice) {
  int ms = static_cast<int>(std::max<int64_t>(slice.count(), 0));
#ifdef _WIN32
  WSAPOLLFD pfd{};
  pfd.fd = sock;
  pfd.events = for_write ? POLLWRNORM : POLLRDNORM;
  int rc = WSAPoll(&pfd, 1, ms);
#else
  pollfd pfd{};
  pfd.fd = sock;
  pfd.events = for_write ? POLLOUT : POLLIN;
  int rc = poll(&pfd, 1, ms);
#endif
  if (rc > 0) return WaitResult::kReady;  // readiness, hang-up or error: let curl tell
  if (rc == 0) return WaitResult::kTimeout;
#ifdef _WIN32
  return WaitResult::kError;
#else
  // A signal cut the wait short: reported as a timeout, it sends the caller's loop back to check
  // the closed flag and the deadline.
  return errno == EINTR ? WaitResult::kTimeout : WaitResult::kError;
#endif
}

// Shuts down without closing, so the descriptor stays curl's and its number cannot be reused while
// another thread still polls it.
void ShutdownSocket(curl_socket_t sock) {
#ifdef _WIN32
  shutdown(sock, SD_BOTH);
#else
  shutdown(sock, SHUT_RDWR);
#endif
}

// A nonzero return makes curl give up with CURLE_ABORTED_BY_CALLBACK, which Dial turns into
// kErrCanceled.
int ProgressCallback(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* stop = static_cast<const std::stop_token*>(clientp);
  return stop->stop_requested() ? 1 : 0;
}

}  // namespace

struct Stream::Impl {
  CURL* curl = nullptr;
  curl_socket_t sock = CURL_SOCKET_BAD;
  std::string address;

  // Guards curl calls, `active` and `cleaned`.
  std::mutex mu;
  std::condition_variable idle;
  int active = 0;  // Reads and Writes inside the stream (calls or waits)
  bool cleaned = false;
  std::atomic<bool> closed{false};

  // Read buffer, used by the one reader only.
  std::vector<char> rbuf = std::vector<char>(kReadBufferSize);
  size_t rpos = 0;
  size_t rend = 0;

  // Frees the handle when Dial fails before a Stream exists; after Close the pointer is null.
  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }

  // Counts an operation in; false when the stream is closed.
  bool Enter() {
    std::scoped_lock lock(mu);
    if (closed.load() || cleaned) return false;
    ++active;
    return true;
  }
  void Leave() {
    std::scoped_lock lock(mu);
    if (--active == 0) idle.notify_all();
  }

  // Waits for the socket in slices until ready, the deadline or Close.
  support::Status Wait(bool for_write, const Deadline& deadline) {
    for (;;) {
      if (closed.load()) return Err(kErrClosed);
      auto slice = kWaitSlice;
      if (deadline) {
        // Rounding up keeps a timeout from being reported early: 0.4 ms left becomes a 1 ms wait,
        // not zero. With 250 ms left and a silent socket the waits are about 100, 100 and 50 ms.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0) return Err(kErrTimeout);
        slice = std::min(slice, left);
      }
      switch (WaitSocket(sock, for_write, slice)) {
        case WaitResult::kReady:
          return Ok();
        case WaitResult::kTimeout:
          continue;
        case WaitResult::kError:
          return Err(support::Errorf("netstream: wait on {}: socket error", address));
      }
    }
  }
};

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Stream::~Stream() { Close(); }

const std::string& Stream::Address() const { return impl_->address; }

bool Stream::Closed() const { return impl_->closed.load(); }

support::Result<size_t> Stream::Read(std::span<char> buf, Deadline deadline) {
  Impl& s = *impl_;
  if (buf.empty()) return size_t{0};
  // Bytes left from an earlier receive go out first, without curl, the mutex or a look at the
  // deadline.
  if (s.rpos < s.rend) {
    size_t n = std::min(buf.size(), s.rend - s.rpos);
    std::memcpy(buf.data(), s.rbuf.data() + s.rpos, n);
    s.rpos += n;
    return n;
  }
  if (!s.Enter()) return Err(kErrClosed);
  // Leave() takes the mutex itself, so the inner lock scope must end before this guard is
  // destroyed, also on an early return.
  struct Guard {
    Impl& s;
    ~Guard() { s.Leave(); }
  } guard{s};
  for (;;) {
    size_t got = 0;
    CURLcode rc;
    {
      std::scoped_lock lock(s.mu);
      if (s.closed.load()) return Err(kErrClosed);
      // Receives before any wait, since bytes already held inside the TLS layer would not make the
      // socket readable.
      rc = curl_easy_recv(s.curl, s.rbuf.data(), s.rbuf.size(), &got);
    }
    if (rc == CURLE_OK) {
      // curl reports an orderly end by the peer as success with zero bytes.
      if (got == 0) return Err(kErrEOF);
      size_t n = std::min(buf.size(), got);
      std::memcpy(buf.data(), s.rbuf.data(), n);
      // With a 100-byte buf and 300 bytes received, 100 are returned, and rpos = 100 and rend =
      // 300 leave 200 for the next Read.
      s.rpos = n;
      s.rend = got;
      return n;
    }
    if (rc != CURLE_AGAIN) {
      if (s.closed.load()) return Err(kErrClosed);
      return Err(support::Errorf("netstream: read {}: {}", s.address, curl_easy_strerror(rc)));
    }
    RETURN_IF_ERROR(s.Wait(false, deadline));
  }
}

// The deadline is a point in time, so it covers all the reads together. On an error the bytes
// already read are in buf, but their number is not reported.
support::Status Stream::ReadFull(std::span<char> buf, Deadline deadline) {
  size_t done = 0;
  while (done < buf.size()) {
    ASSIGN_OR_RETURN(size_t n, Read(buf.subspan(done), deadline));
    done += n;
  }
  return Ok();
}

support::Status Stream::Write(std::string_view data, Deadline deadline) {
  Impl& s = *impl_;
  if (!s.Enter()) return Err(kErrClosed);
  struct Guard {
    Impl& s;
    ~Guard() { s.Leave(); }
  } guard{s};
  size_t done = 0;
  while (done < data.size()) {
    size_t sent = 0;
    CURLcode rc;
    {
      std::scoped_lock lock(s.mu);
      if (s.closed.load()) return Err(kErrClosed);
      rc = curl_easy_send(s.curl, data.data() + done, data.size() - done, &sent);
    }
    if (rc == CURLE_OK) {
      done += sent;
      continue;
    }
    if (rc != CURLE_AGAIN) {
      if (s.closed.load()) return Err(kErrClosed);
      return Err(support::Errorf("netstream: write {}: {}", s.address, curl_easy_strerror(rc)));
    }
    RETURN_IF_ERROR(s.Wait(true, deadline));
  }
  return Ok();
}

void Stream::Close() {
  Impl& s = *impl_;
  std::unique_lock lock(s.mu);
  if (s.cleaned) return;
  // Only the first Close shuts the socket down; the flag is set before the wait, so that Enter
  // admits nobody new.
  if (!s.closed.exchange(true) && s.sock != CURL_SOCKET_BAD) ShutdownSocket(s.sock);
  // A Read or Write still inside leaves within one wait slice.
  s.idle.wait(lock, [&] { return s.active == 0; });
  // The wait releases the mutex, so another Close may have done the cleanup meanwhile.
  if (s.cleaned) return;
  s.cleaned = true;
  curl_easy_cleanup(s.curl);
  s.curl = nullptr;
  s.sock = CURL_SOCKET_BAD;
}

std::string JoinHostPort(std::string_view host, int port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

support::Result<std::unique_ptr<Stream>> Dial(const DialOptions& o) {
  EnsureCurl();
  auto impl = std::make_unique<Stream::Impl>();
  impl->address = JoinHostPort(o.host, o.port);
  impl->curl = curl_easy_init();
  if (impl->curl == nullptr)
    return Err(support::Errorf("netstream: dial {}: no curl handle", impl->address));
  CURL* c = impl->curl;
  std::string url = (o.tls ? "https://" : "http://") + impl->address;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::stop_token stop = o.stop;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A broker is reached directly, never through a proxy of the environment.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // At least 1, because curl reads 0 as its own default limit.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<int64_t>(o.timeout.count(), 1)));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
  if (o.tls) {
    // The stream carries no HTTP: offer no application protocol, so that a
    // server cannot pick HTTP/2 and curl sends nothing of its own.
    curl_easy_setopt(c, CURLOPT_SSL_ENABLE_ALPN, 0L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (o.tls_insecure) {
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    } else if (!o.ca_file.empty()) {
      curl_easy_setopt(c, CURLOPT_CAINFO, o.ca_file.c_str());
      // A CA made for a test publishes no revocation list.
      curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
    }
  }
  CURLcode rc = curl_easy_perform(c);
  // errbuf and stop live in this call only, while the handle lives on in the Stream, so their
  // addresses are taken back.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
    // Checked before the timeout, so a stop request wins when both happened.
    if (rc == CURLE_ABORTED_BY_CALLBACK || stop.stop_requested()) return Err(kErrCanceled);
    std::string text = fmt::format("netstream: dial {}: {}", impl->address, reason);
    // Wrapping keeps the error recognisable as kErrTimeout while the text names the address.
    if (rc == CURLE_OPERATION_TIMEDOUT) return Err(support::WrapMessage(kErrTimeout, text));
    return Err(text);
  }
  curl_socket_t sock = CURL_SOCKET_BAD;
  rc = curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &sock);
  if (rc != CURLE_OK || sock == CURL_SOCKET_BAD)
    return Err(support::Errorf("netstream: dial {}: no socket", impl->address));
  impl->sock = sock;
  return std::make_unique<Stream>(std::move(impl));
}

}  // namespace support::netstream
