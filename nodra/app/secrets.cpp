/*
 * Stores, loads and deletes small byte values under a service and an account name. The three entry
 * points share one path: a bad argument returns before any store is asked, a driver's answer goes
 * back as it is, and a backend's error passes through secretError on its way out.
 */
#include "nodra/app/secrets.h"

#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/app/seam.h"
#include "nodra/internal/platform/desktop.h"
#include "nodra/internal/platform/platform.h"

namespace nodra::app {

namespace {

support::Status checkKeys(const std::string& service, const std::string& account) {
  // The service goes first, so when both names are bad the message speaks of the service.
  RETURN_IF_ERROR(validateSecretKey(service, "service"));
  return validateSecretKey(account, "account");
}

support::Status mapped(support::Status st) {
  if (st) return st;
  return support::Err(secretError(st.error()));
}

}  // namespace

support::Status validateSecretKey(std::string_view key, std::string_view what) {
  // The limit counts bytes, not characters: 256 pass and 257 fail. The search covers the whole
  // view, so a NUL in the middle is found too.
  if (key.empty() || key.size() > kMaxSecretKeyBytes || key.find('\0') != std::string_view::npos) {
    return support::Err(support::Errorf("app: a secret's {} is 1 to 256 bytes without NUL", what));
  }
  return support::Ok();
}

support::Status validateSecretValue(std::span<const uint8_t> value) {
  if (value.empty() || value.size() > kMaxSecretValueBytes) {
    return support::Err(support::Errorf("app: a secret is 1 to {} bytes, got {}",
                                        kMaxSecretValueBytes, value.size()));
  }
  return support::Ok();
}

// Is also matches a wrapped error. Returning the bare value drops the backend's added text and
// lets callers compare directly.
support::Error secretError(const support::Error& err) {
  if (support::Is(err, platform::kErrSecretNotFound)) return kErrSecretNotFound;
  if (support::Is(err, platform::kErrNoSecretStore)) return kErrNoSecretStore;
  if (support::Is(err, platform::kErrSecretStoreFull)) return kErrSecretStoreFull;
  if (support::Is(err, platform::kErrSecretAccessDenied)) return kErrPermissionDenied;
  // A missing desktop service is still possible here and becomes kErrUnsupported.
  return backendError(err);
}

support::Status StoreSecret(const std::string& service, const std::string& account,
                            std::span<const uint8_t> value) {
  RETURN_IF_ERROR(checkKeys(service, account));
  RETURN_IF_ERROR(validateSecretValue(value));
  if (DriverSystem* system = installedDriver()) {
    return system->driver->StoreSecret(service, account, value);
  }
  ASSIGN_OR_RETURN(auto backend, desktopBackend());
  return mapped(backend->StoreSecret(service, account, value));
}

support::Result<std::vector<uint8_t>> LoadSecret(const std::string& service,
                                                 const std::string& account) {
  RETURN_IF_ERROR(checkKeys(service, account));
  if (DriverSystem* system = installedDriver()) {
    return system->driver->LoadSecret(service, account);
  }
  ASSIGN_OR_RETURN(auto backend, desktopBackend());
  auto value = backend->LoadSecret(service, account);
  // mapped takes a Status, so a Result with a value needs its error translated here.
  if (!value) return support::Err(secretError(value.error()));
  return value;
}

support::Status DeleteSecret(const std::string& service, const std::string& account) {
  RETURN_IF_ERROR(checkKeys(service, account));
  if (DriverSystem* system = installedDriver()) {
    return system->driver->DeleteSecret(service, account);
  }
  ASSIGN_OR_RETURN(auto backend, desktopBackend());
  return mapped(backend->DeleteSecret(service, account));
}

}  // namespace nodra::app
