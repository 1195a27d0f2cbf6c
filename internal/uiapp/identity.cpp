// The device identity, the opener of sealed MQTT texts, the sync status texts
// and the default route.
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "internal/e2e/e2e.h"
#include "internal/i18n/i18n.h"
#include "internal/uiapp/network.h"
#include "support/format.h"

#ifdef _WIN32
#include "internal/platwin/platwin.h"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kavri::uiapp {

// Hashes the bytes in order with wrapping 64-bit arithmetic and returns 16 zero-padded hex digits,
// so the length is fixed whatever the input.
std::string shortHash(std::string_view text) {
  uint64_t h = kShortHashBasis;
  // The unsigned type matters: a byte above 0x7F held in a signed char would sign-extend and flip
  // the upper bits of h too.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return fmt::format("{:016x}", h);
}

support::Result<MachineGUIDResult> machineGUID() {
#ifdef _WIN32
  ASSIGN_OR_RETURN(std::string id, platwin::MachineGUID());
  return MachineGUIDResult{.ID = std::move(id), .Found = true};
#else
  return MachineGUIDResult{};
#endif
}

std::string hostName() {
#ifdef _WIN32
  return platwin::HostName();
#else
  char buf[256] = {};
  // The size passed leaves the last byte zero, so a truncated name still ends in a NUL.
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
#endif
}

std::string machineID() {
  // A failed lookup, an absent GUID and an empty one all fall through to the host name, which may
  // itself be empty.
  if (auto guid = machineGUID(); guid && guid->Found && !guid->ID.empty()) return guid->ID;
  return hostName();
}

// A known machine gives the same ID on every call, 20 characters long. Without one the ID depends
// on the clock, so a later call gives another.
std::string newDeviceIDFrom(std::string_view machine, int64_t now_ms) {
  if (!machine.empty()) return "dev-" + shortHash(machine);
  std::string out = "dev-";
  // Hex-encodes the hash's digits as characters, not its value: "0a" becomes "3061". The 16 digits
  // thus give 32, and the ID has 36 characters.
  for (unsigned char c : shortHash(std::to_string(now_ms))) out += fmt::format("{:02x}", c);
  return out;
}

std::string newDeviceID() {
  return newDeviceIDFrom(machineID(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// An empty key gives a null function, which callers must test for before calling; an unparsable
// key gives a function that rejects every text.
mqttsvc::OpenFunc openMQTTFor(std::string_view key_text) {
  if (key_text.empty()) return nullptr;
  std::shared_ptr<e2e::Keys> keys = e2e::Parse(key_text);
  if (!keys) {
    return [](std::string_view, int64_t) {
      return mqttsvc::OpenResult{.Plaintext = {}, .Code = mqttsvc::Rejector::kCannotOpen};
    };
  }
  // The lambda's shared pointer keeps the keys alive as long as any copy of the function.
  return [keys](std::string_view text, int64_t now_ms) {
    e2e::MqttOpenResult r = keys->OpenMqttText(text, now_ms);
    // The cast carries the number over unchanged, so both code enumerations must keep the same
    // numbering.
    return mqttsvc::OpenResult{.Plaintext = std::move(r.Plaintext),
                               .Code = static_cast<mqttsvc::Rejector>(r.Code)};
  };
}

std::string formatTimeMS(int64_t ms) {
  if (ms <= 0) return "";
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &secs) != 0) return "";
#else
  if (localtime_r(&secs, &local) == nullptr) return "";
#endif
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

// A state other than the three tested leaves the bare title.
std::string trayTooltipFor(const syncStatusView& s) {
  std::string out(i18n::T("tray_tooltip"));
  const std::string_view sep = " · ";
  if (s.State == "idle") {
    out += fmt::format("{}{}", sep, i18n::T("sync_status_idle"));
    if (s.LastSyncAt > 0) {
      out += fmt::format("{}{}: {}", sep, i18n::T("sync_status_last"), formatTimeMS(s.LastSyncAt));
    }
    out += fmt::format("{}↑{} ↓{}", sep, s.Uploaded, s.Received);
  } else if (s.State == "error") {
    out += fmt::format("{}{}: {}", sep, i18n::T("sync_status_error"), s.LastError);
  } else if (s.State == "syncing") {
    out += fmt::format("{}{}", sep, i18n::T("sync_status_syncing"));
  }
  return out;
}

std::string defaultRouteTo(std::string_view address) {
  std::string out;
#ifdef _WIN32
  out = platwin::DefaultRouteTo(address);
#else
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(80);
  // Takes a dotted IPv4 literal only; host names are not resolved. The string copy supplies the
  // terminating NUL a view may lack.
  if (inet_pton(AF_INET, std::string(address).c_str(), &to.sin_addr) != 1) return "";
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return "";
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // Connecting a datagram socket sends no packet: it makes the system pick a route, and
  // getsockname then reads the local address chosen for it.
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) out = text;
  }
  close(s);
#endif
  // An unbound local address names no route.
  if (out == "0.0.0.0") out.clear();
  return out;
}

// The target lies in a block reserved for documentation; it serves only to select a route.
std::string defaultRoute() { return defaultRouteTo("192.0.2.1"); }

}  // namespace kavri::uiapp
