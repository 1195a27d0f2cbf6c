// Secrets in the system credential store, addressed by a service and an
// account name (the Windows backend keeps a generic credential whose target is
// "service:account", persisted for the local machine).
//
// Limits: the service and the account are 1 to 256 bytes without NUL; a value
// is 1 to 2048 bytes of any content. The checks run first, then an installed
// headless driver answers from its table, else the desktop backend
// (kErrUnsupported when there is none). The backend's credential-store errors
// come back as the bare values of errors.h (kErrSecretNotFound,
// kErrNoSecretStore, kErrSecretStoreFull, kErrPermissionDenied); any other
// failure comes back unchanged.
//
// Threading: any thread. The returned bytes are the caller's own copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"

namespace nodra::app {

inline constexpr size_t kMaxSecretKeyBytes = 256;
inline constexpr size_t kMaxSecretValueBytes = 2048;

support::Status StoreSecret(const std::string& service, const std::string& account,
                            std::span<const uint8_t> value);
// kErrSecretNotFound when there is no such secret.
support::Result<std::vector<uint8_t>> LoadSecret(const std::string& service,
                                                 const std::string& account);
// A missing secret is not an error.
support::Status DeleteSecret(const std::string& service, const std::string& account);

// The check of a service or an account name; `what` is "service" or
// "account" and names it in the message.
support::Status validateSecretKey(std::string_view key, std::string_view what);
support::Status validateSecretValue(std::span<const uint8_t> value);
// The backend's credential-store errors as the package's bare values.
support::Error secretError(const support::Error& err);

}  // namespace nodra::app
