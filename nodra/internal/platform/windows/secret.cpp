/*
 * Stores, loads and deletes byte secrets with the Win32 credential calls. Each of the three entry
 * points first builds its target name with secretTarget, so a text that cannot be converted
 * returns its error before the system is touched. When CredWriteW, CredReadW or CredDeleteW then
 * fails, the GetLastError code goes through secretError, which picks a portable platform value or
 * wraps the system's error. DeleteSecret alone turns one of those values, the missing entry, back
 * into success.
 */
#include "nodra/internal/platform/windows/secret.h"

#include <wincred.h>

#include <algorithm>

#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/utf16.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {
namespace {

constexpr DWORD kAccessDenied = ERROR_ACCESS_DENIED;           // 5
constexpr DWORD kNotEnoughMemory = ERROR_NOT_ENOUGH_MEMORY;    // 8
constexpr DWORD kNotFound = ERROR_NOT_FOUND;                   // 1168
constexpr DWORD kNoSuchLogonSession = ERROR_NO_SUCH_LOGON_SESSION;  // 1312

// "%w: %s: %v": the portable value, the operation and the system's message.
support::Error portable(const support::Error& value, std::string_view operation, DWORD code) {
  return support::WrapMessage(
      value, fmt::format("{}: {}: {}", value.Message(), operation, systemMessage(code)));
}

}  // namespace

support::Result<std::wstring> secretTarget(std::string_view service, std::string_view account) {
  ASSIGN_OR_RETURN(std::wstring s, utf16z(service));
  ASSIGN_OR_RETURN(std::wstring a, utf16z(account));
  return s + L":" + a;
}

// The same code can mean different things per operation: 1168 on "read" is a missing entry, while
// 1168 on "write" means there is no store to write to. The operation string is compared as text,
// so callers must pass exactly "write" for the write cases to apply.
support::Error secretError(std::string_view operation, DWORD code) {
  const bool write = operation == "write";
  switch (code) {
    case kAccessDenied:
      return portable(platform::kErrSecretAccessDenied, operation, code);
    case kNotEnoughMemory:
      if (write) return portable(platform::kErrSecretStoreFull, operation, code);
      // Running out of memory on a read or delete says nothing about a full store, so it falls to
      // the general wrap below.
      break;
    case kNotFound:
      if (write) return portable(platform::kErrNoSecretStore, operation, code);
      return platform::kErrSecretNotFound;
    case kNoSuchLogonSession:
      return portable(platform::kErrNoSecretStore, operation, code);
  }
  return support::Wrap(systemError(code), fmt::format("windows: credential {}", operation));
}

support::Status StoreSecret(const std::string& service, const std::string& account,
                            std::span<const uint8_t> value) {
  // No credential without a blob is ever written.
  if (value.empty()) return support::Err("windows: a secret needs at least one byte");
  ASSIGN_OR_RETURN(std::wstring target, secretTarget(service, account));
  // CREDENTIALW takes bare pointers, so target and user must stay alive and unchanged until
  // CredWriteW returns.
  ASSIGN_OR_RETURN(std::wstring user, utf16z(account));
  CREDENTIALW c{};
  c.Flags = 0;
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = target.data();
  c.CredentialBlobSize = DWORD(value.size());
  c.CredentialBlob = const_cast<BYTE*>(value.data());
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  c.UserName = user.data();
  if (!CredWriteW(&c, 0)) return support::Err(secretError("write", GetLastError()));
  return support::Ok();
}

support::Result<std::vector<uint8_t>> LoadSecret(const std::string& service,
                                                 const std::string& account) {
  ASSIGN_OR_RETURN(std::wstring target, secretTarget(service, account));
  CREDENTIALW* c = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &c)) {
    return support::Err(secretError("read", GetLastError()));
  }
  // Starting from the error lets an entry with and without bytes share the one CredFree below.
  support::Result<std::vector<uint8_t>> out = support::Err("windows: the credential is empty");
  if (c->CredentialBlobSize > 0 && c->CredentialBlob) {
    out = std::vector<uint8_t>(c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize);
  }
  // The blob lies in the block CredReadW allocated, so it must be copied out before this call.
  CredFree(c);
  return out;
}

support::Status DeleteSecret(const std::string& service, const std::string& account) {
  ASSIGN_OR_RETURN(std::wstring target, secretTarget(service, account));
  if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
    support::Error err = secretError("delete", GetLastError());
    if (support::Is(err, platform::kErrSecretNotFound)) return support::Ok();
    return support::Err(err);
  }
  return support::Ok();
}

}  // namespace nodra::windows
