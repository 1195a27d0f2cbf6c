// Test support: the WebDAV test servers of scripts/webdav-test-server.
//
// Under ctest the servers are a fixture (support/http/testservers.cmake) and
// the environment variable KAVRI_WEBDAV_SERVERS names their servers.env file.
// A test binary run by hand on Linux starts them itself, once per process, in
// a temporary folder, and stops them when the process exits.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"

namespace support::http::testserver {

struct Servers {
  std::string apache_url;  // Apache mod_dav, DAV on every path
  std::string rclone_url;  // rclone serve webdav
  std::string nginx_url;   // nginx with the DAV and dav-ext modules, the strict one
  std::string proxy_url;   // fault-injecting proxy in front of Apache
  std::string user;
  std::string pass;
};

// The running servers (started on first use when needed).
support::Result<Servers> Get();

// The next `count` requests through the proxy whose path contains `match` are
// answered with `status` after `delay_ms`; status 0 forwards them after the
// delay (a slow server).
support::Status AddFault(const Servers& s, std::string_view match, int status, int count,
                         int delay_ms = 0);
// "METHOD PATH STATUS" for every request the proxy saw whose path contains
// `match`, oldest first.
support::Result<std::vector<std::string>> FaultLog(const Servers& s, std::string_view match);
// Forgets the faults and the log lines of `match`.
support::Status ClearFaults(const Servers& s, std::string_view match);

// Helpers for the test servers of other packages too:
// A Unix path as this build opens it (Wine shows the Unix root as Z:).
std::string NativePath(std::string path);
// The KEY=VALUE lines of a server's env file (a Unix path).
support::Result<std::map<std::string, std::string>> ReadEnvFile(const std::string& path);
// s for a URL query: letters, digits and "-_./" as they are, the rest %XX.
std::string EscapeQuery(std::string_view s);

// A path segment unique to this process and call, to keep tests apart on the
// shared servers ("<prefix>-<n>-<random>").
std::string UniqueName(std::string_view prefix);

}  // namespace support::http::testserver
