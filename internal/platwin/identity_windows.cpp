// The machine's identity and its default route, for the device identity and
// the network-recovery poll.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h.
#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>

#include "internal/platwin/platwin.h"
#include "support/errors.h"
#include "support/format.h"
#include "support/utf.h"

namespace kavri::platwin {

// KEY_WOW64_64KEY makes a 32-bit process read the 64-bit registry view instead of being redirected
// to its own.
support::Result<std::string> MachineGUID() {
  HKEY key = nullptr;
  LSTATUS st = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                             KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
  if (st != ERROR_SUCCESS) {
    return support::Err(support::Errorf("platwin: open Cryptography key: error {}", st));
  }
  wchar_t buf[256] = {};
  // In bytes, both as the capacity passed in and as the length returned; a value too long for the
  // buffer ends in the read error below.
  DWORD size = sizeof buf;
  DWORD type = 0;
  st = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  // Closed before the status is examined, so the error returns below do not leak the key.
  RegCloseKey(key);
  if (st != ERROR_SUCCESS) {
    return support::Err(support::Errorf("platwin: read MachineGuid: error {}", st));
  }
  if (type != REG_SZ) return support::Err("platwin: read MachineGuid: not a string value");
  // Registry strings may be stored with or without a terminating NUL, so the length is trimmed
  // rather than reduced by one.
  size_t chars = size / sizeof(wchar_t);
  while (chars > 0 && buf[chars - 1] == L'\0') --chars;
  return support::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buf), chars));
}

std::string HostName() {
  wchar_t buf[256] = {};
  // Counted in characters here, not bytes; on success it holds the length without the NUL.
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &size)) return "";
  return support::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buf), size));
}

// Returns the local IPv4 address the system would use to reach the given one, or an empty string
// on failure. Connecting a UDP socket sends nothing; it only picks the route and binds the local
// address, which getsockname reads.
std::string DefaultRouteTo(std::string_view address) {
  static std::once_flag started;
  static bool ready = false;
  std::call_once(started, [] {
    WSADATA data;
    ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  if (!ready) return "";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(80);
  // inet_pton needs a terminated string, which a string_view does not promise. It takes numeric
  // addresses only, so a host name gives an empty result.
  std::string addr(address);
  if (inet_pton(AF_INET, addr.c_str(), &to.sin_addr) != 1) return "";
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return "";
  std::string out;
  sockaddr_in local{};
  int len = sizeof local;
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) out = text;
  }
  closesocket(s);
  return out;
}

}  // namespace kavri::platwin
