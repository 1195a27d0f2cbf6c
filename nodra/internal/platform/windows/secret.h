// Secrets in the Windows Credential Manager: one generic credential per
// service and account, whose target name is "service:account" and whose user
// name is the account, persisted for this user on this machine. The value is
// opaque bytes, stored as they are.
//
// Errors: a missing credential on load is the bare platform::kErrSecretNotFound
// (a delete of a missing one succeeds); the system's other refusals wrap
// platform::kErrNoSecretStore, kErrSecretAccessDenied or kErrSecretStoreFull
// ("platform: the secret store is full: write: <system message>"), else
// "windows: credential <operation>: <system message>"; a stored entry without
// bytes loads as "windows: the credential is empty"; a service or account
// holding a NUL is kErrTextHoldsNul ("invalid argument"), before any system
// call; an empty value is "windows: a secret needs at least one byte".
//
// Threading: no state; any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"

namespace nodra::windows {

// Replaces the value of the credential (at least one byte).
support::Status StoreSecret(const std::string& service, const std::string& account,
                            std::span<const uint8_t> value);
// A fresh copy of the stored bytes.
support::Result<std::vector<uint8_t>> LoadSecret(const std::string& service,
                                                 const std::string& account);
support::Status DeleteSecret(const std::string& service, const std::string& account);

// "service:account" as UTF-16.
support::Result<std::wstring> secretTarget(std::string_view service, std::string_view account);
// The error of a failed credential call: operation is "write", "read" or
// "delete", code the system error.
support::Error secretError(std::string_view operation, DWORD code);

}  // namespace nodra::windows
