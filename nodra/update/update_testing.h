// For the package's tests: the HTTPS test server of scripts/update-test-server
// and Ed25519 signing with libgcrypt.
//
// Under ctest the server is a fixture and KAVRI_UPDATE_SERVER names its
// server.env file (the Windows build's tests read it through Wine's Z: drive).
// A test binary run by hand on Linux starts the server itself, once per
// process, and stops it at exit.
#pragma once

#include <gcrypt.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/crypto/crypto.h"
#include "support/errors.h"
#include "support/format.h"
#include "support/http/http.h"
#include "support/http/testserver.h"
#include "support/testutil/source_dir.h"

namespace nodra::update::testing {

using support::http::testserver::EscapeQuery;
using support::http::testserver::NativePath;

struct Server {
  int port = 0;
  std::string files;     // the folder the server serves
  std::string ca;        // the CA that signed the server's certificate
  std::string other_ca;  // a CA that signed nothing here

  // Schannel's name check matches DNS names only, so the Windows build names
  // the server "localhost"; the certificate names 127.0.0.1 too.
  std::string Base() const {
#ifdef _WIN32
    return fmt::format("https://localhost:{}", port);
#else
    return fmt::format("https://127.0.0.1:{}", port);
#endif
  }
  std::string URL(std::string_view path) const { return Base() + std::string(path); }

  // Writes a file the server serves under "/" + name.
  void Put(std::string_view name, std::string_view bytes) const {
    std::ofstream out(std::filesystem::path(files) / std::string(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  support::Result<std::string> Control(std::string_view method, const std::string& what) const {
    support::http::Client client;
    support::http::Request req;
    req.method = std::string(method);
    req.url = Base() + what;
    req.ca_file = ca;
    req.timeout = std::chrono::seconds(10);
    if (method == "POST") req.body = std::string_view();
    ASSIGN_OR_RETURN(support::http::Response resp, client.Do(req));
    if (resp.status != 200) return support::Err("update test server: " + resp.status_text);
    return resp.body;
  }

  // The next count requests for path get the fault (see the script).
  void Fault(std::string_view path, std::string_view kind, std::string_view value = "",
             int count = 1) const {
    support::Result<std::string> r =
        Control("POST", fmt::format("/__control/fault?path={}&kind={}&value={}&count={}",
                                    EscapeQuery(path), kind, EscapeQuery(value), count));
    SUPPORT_CHECK(r.has_value(), "update test server: fault not set");
  }

  // "METHOD PATH RANGE STATUS" for each request of path.
  std::vector<std::string> Log(std::string_view path) const {
    support::Result<std::string> body =
        Control("GET", fmt::format("/__control/log?path={}", EscapeQuery(path)));
    SUPPORT_CHECK(body.has_value(), "update test server: no log");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < body->size()) {
      size_t end = body->find('\n', start);
      if (end == std::string::npos) end = body->size();
      if (end > start) lines.push_back(body->substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
};

namespace detail {
inline std::string& StartedDir() {
  static std::string dir;
  return dir;
}
inline std::string Script() {
  const char* src = std::getenv("KAVRI_SOURCE_DIR");
  return (std::filesystem::path(src != nullptr ? src : support::testutil::SourceDir()) / "scripts" /
          "update-test-server")
      .string();
}
inline void StopStarted() {
#ifndef _WIN32
  if (StartedDir().empty()) return;
  const std::string cmd = fmt::format("'{}' stop --dir '{}'", Script(), StartedDir());
  (void)std::system(cmd.c_str());
#endif
}

inline support::Result<Server> ReadEnv(const std::string& path) {
  ASSIGN_OR_RETURN(auto env, support::http::testserver::ReadEnvFile(path));
  Server s;
  s.port = std::atoi(env["KAVRI_UPDATE_PORT"].c_str());
  s.files = NativePath(env["KAVRI_UPDATE_FILES"]);
  s.ca = NativePath(env["KAVRI_UPDATE_CA"]);
  s.other_ca = NativePath(env["KAVRI_UPDATE_OTHER_CA"]);
  if (s.port == 0 || s.files.empty() || s.ca.empty())
    return support::Err(fmt::format("update test server: {} is incomplete", path));
  return s;
}

inline support::Result<Server> StartOrFind() {
  if (const char* env = std::getenv("KAVRI_UPDATE_SERVER"); env != nullptr && *env != '\0')
    return ReadEnv(env);
#ifdef _WIN32
  return support::Err("update test server: KAVRI_UPDATE_SERVER is not set (run under ctest)");
#else
  std::error_code ec;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path(ec) /
      fmt::format("kavri-update-{}-{}", static_cast<long>(::getpid()), std::random_device{}());
  const std::string cmd = fmt::format("'{}' start --dir '{}' >/dev/null", Script(), dir.string());
  if (std::system(cmd.c_str()) != 0) return support::Err("update test server: start failed");
  StartedDir() = dir.string();
  std::atexit(StopStarted);
  return ReadEnv((dir / "server.env").string());
#endif
}
}  // namespace detail

// A name no other test of any process running at once gives a served file:
// "<stem>-<count>-<random>".
inline std::string UniqueName(std::string_view stem) {
  static std::atomic<int> n{0};
  static const unsigned seed = std::random_device{}();
  return fmt::format("{}-{}-{:08x}", stem, n.fetch_add(1), seed);
}

// A file of nodra/update/testdata, read whole (empty when missing).
inline std::string ReadTestData(std::string_view name) {
  const char* src = std::getenv("KAVRI_SOURCE_DIR");
  const std::string root = NativePath(src != nullptr ? src : support::testutil::SourceDir());
  std::ifstream in(std::filesystem::path(root) / "nodra/update/testdata" / std::string(name),
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The running server (started on first use when needed).
inline const Server& GetServer() {
  static std::once_flag once;
  static std::optional<Server> server;
  std::call_once(once, [] {
    support::Result<Server> s = detail::StartOrFind();
    SUPPORT_CHECK(s.has_value(), "update test server: not available");
    server = *s;
  });
  return *server;
}

// A fresh Ed25519 key pair; Sign gives the 64-byte pure signature. A test key
// is transient: it comes from the strong random source, not the very strong
// one (whose entropy collector libgcrypt never frees).
class KeyPair {
 public:
  KeyPair() {
    support::crypto::EnsureInitialized();
    gcry_sexp_t params = nullptr, key = nullptr;
    gcry_sexp_build(&params, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa transient-key)))");
    SUPPORT_CHECK(gcry_pk_genkey(&key, params) == 0, "test: Ed25519 key generation");
    gcry_sexp_release(params);
    private_ = gcry_sexp_find_token(key, "private-key", 0);
    gcry_sexp_t q = gcry_sexp_find_token(private_, "q", 0);
    size_t n = 0;
    const char* data = gcry_sexp_nth_data(q, 1, &n);
    public_.assign(data, n);
    // libgcrypt may prefix the point with 0x40.
    if (public_.size() == 33) public_.erase(0, 1);
    gcry_sexp_release(q);
    gcry_sexp_release(key);
  }
  ~KeyPair() { gcry_sexp_release(private_); }
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;

  const std::string& Public() const { return public_; }

  std::string Sign(std::string_view message) const {
    static const char kEmpty = 0;
    gcry_sexp_t data = nullptr, sig = nullptr;
    gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                    static_cast<int>(message.size()), message.empty() ? &kEmpty : message.data());
    SUPPORT_CHECK(gcry_pk_sign(&sig, data, private_) == 0, "test: Ed25519 signing");
    gcry_sexp_release(data);
    std::string out;
    for (const char* part : {"r", "s"}) {
      gcry_sexp_t t = gcry_sexp_find_token(sig, part, 0);
      size_t n = 0;
      const char* bytes = gcry_sexp_nth_data(t, 1, &n);
      // Each half is 32 bytes; a shorter one lost leading zero bytes.
      out.append(32 - std::min<size_t>(n, 32), '\0');
      out.append(bytes, n);
      gcry_sexp_release(t);
    }
    gcry_sexp_release(sig);
    return out;
  }

 private:
  gcry_sexp_t private_ = nullptr;
  std::string public_;
};

}  // namespace nodra::update::testing
