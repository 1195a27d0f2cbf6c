#include "support/http/testserver.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/http/http.h"
#include "support/testutil/source_dir.h"

namespace support::http::testserver {
namespace {

namespace fs = std::filesystem;

support::Result<Servers> ReadServers(const std::string& path) {
  ASSIGN_OR_RETURN(auto env, ReadEnvFile(path));
  Servers s;
  s.apache_url = env["KAVRI_WEBDAV_APACHE_URL"];
  s.rclone_url = env["KAVRI_WEBDAV_RCLONE_URL"];
  s.nginx_url = env["KAVRI_WEBDAV_NGINX_URL"];
  s.proxy_url = env["KAVRI_WEBDAV_PROXY_URL"];
  s.user = env["KAVRI_WEBDAV_USER"];
  s.pass = env["KAVRI_WEBDAV_PASS"];
  if (s.apache_url.empty() || s.rclone_url.empty() || s.nginx_url.empty() || s.proxy_url.empty())
    return support::Err(fmt::format("testserver: {} is incomplete", path));
  return s;
}

#ifndef _WIN32
std::string g_started_dir;  // servers this process started itself
std::string g_script;

void StopStarted() {
  if (g_started_dir.empty()) return;
  const std::string cmd = fmt::format("'{}' stop --dir '{}'", g_script, g_started_dir);
  (void)std::system(cmd.c_str());
}
#endif

support::Result<Servers> StartOrFind() {
  if (const char* env = std::getenv("KAVRI_WEBDAV_SERVERS"); env != nullptr && *env != '\0')
    return ReadServers(env);
#ifdef _WIN32
  return support::Err("testserver: KAVRI_WEBDAV_SERVERS is not set (run the tests with ctest)");
#else
  const char* src = std::getenv("KAVRI_SOURCE_DIR");
  fs::path root = src != nullptr ? fs::path(src) : fs::path(support::testutil::SourceDir());
  g_script = (root / "scripts" / "webdav-test-server").string();
  std::error_code ec;
  fs::path dir =
      fs::temp_directory_path(ec) /
      fmt::format("kavri-webdav-{}-{}", static_cast<long>(::getpid()), std::random_device{}());
  const std::string cmd = fmt::format("'{}' start --dir '{}' >/dev/null", g_script, dir.string());
  if (std::system(cmd.c_str()) != 0) return support::Err("testserver: starting the servers failed");
  g_started_dir = dir.string();
  std::atexit(StopStarted);
  return ReadServers((dir / "servers.env").string());
#endif
}

support::Result<std::string> Control(const Servers& s, std::string_view method,
                                     const std::string& path_and_query) {
  Client client;
  Request req;
  req.method = std::string(method);
  req.url = s.proxy_url + path_and_query;
  req.timeout = std::chrono::seconds(10);
  ASSIGN_OR_RETURN(Response resp, client.Do(req), "testserver");
  if (resp.status != 200) return support::Err("testserver: proxy control: " + resp.status_text);
  return resp.body;
}

}  // namespace

std::string NativePath(std::string p) {
#ifdef _WIN32
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
#endif
  return p;
}

support::Result<std::map<std::string, std::string>> ReadEnvFile(const std::string& path) {
  std::ifstream in(NativePath(path));
  if (!in) return support::Err(fmt::format("testserver: cannot read {}", path));
  std::map<std::string, std::string> env;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

std::string EscapeQuery(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/')
      out.push_back(static_cast<char>(c));
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

support::Result<Servers> Get() {
  static std::mutex mu;
  static std::optional<support::Result<Servers>> cached;
  std::scoped_lock lock(mu);
  if (!cached) cached = StartOrFind();
  return *cached;
}

support::Status AddFault(const Servers& s, std::string_view match, int status, int count,
                         int delay_ms) {
  ASSIGN_OR_RETURN(std::string body,
                   Control(s, "POST",
                           fmt::format("/__fault/add?match={}&status={}&count={}&delay_ms={}",
                                       EscapeQuery(match), status, count, delay_ms)));
  return support::Ok();
}

support::Result<std::vector<std::string>> FaultLog(const Servers& s, std::string_view match) {
  ASSIGN_OR_RETURN(std::string body,
                   Control(s, "GET", fmt::format("/__fault/log?match={}", EscapeQuery(match))));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    if (end > start) lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

support::Status ClearFaults(const Servers& s, std::string_view match) {
  ASSIGN_OR_RETURN(std::string body,
                   Control(s, "POST", fmt::format("/__fault/clear?match={}", EscapeQuery(match))));
  return support::Ok();
}

std::string UniqueName(std::string_view prefix) {
  static std::atomic<int> counter{0};
  static const unsigned seed = std::random_device{}();
  return fmt::format("{}-{}-{:08x}", prefix, counter.fetch_add(1), seed);
}

}  // namespace support::http::testserver
