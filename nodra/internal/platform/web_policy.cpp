// The names, code maps, navigation state and address rules of hosted pages.
#include "nodra/internal/platform/web_policy.h"

#include <array>

#include "nodra/internal/platform/web.h"
#include "support/errors.h"
#include "support/format.h"

namespace nodra::platform {
namespace {

// Turns the numeric codes of page events into named errors, keeps a page's load flags, and decides
// which addresses may leave the page or message the host. The two name tables are indexed by
// enumerator value, so their order has to follow the enums. webOrigin rests on parseWebAddress,
// and webMessageAllowed compares two of its results before it asks webSchemeOrigin about the
// application scheme. State lives in webNavigationState alone; the free functions work from their
// arguments and constant tables.
constexpr std::array<std::string_view, 11> kLoadErrorNames = {
    "no error",        "unknown error",           "cancelled",
    "timed out",       "host name not found",     "server unreachable",
    "connection lost", "bad server response",     "certificate refused",
    "redirect failed", "authentication required",
};

constexpr std::array<std::string_view, 7> kProcessFailureNames = {
    "no failure",    "crashed",           "killed",          "unresponsive",
    "launch failed", "host process gone", "unknown failure",
};

// ASCII only and independent of the locale; bytes from 0x80 up pass through unchanged.
char policyLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool policyHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string String(WebLoadError code) {
  auto n = static_cast<size_t>(code);
  // The bound check lets a value outside the enum be named too: 11 is one past the last entry and
  // gives "web load error 11".
  if (n < kLoadErrorNames.size()) return std::string(kLoadErrorNames[n]);
  return fmt::format("web load error {}", n);
}

std::string String(const WebLoadError* code) {
  NODRA_CHECK(code != nullptr, "platform: String of a null WebLoadError");
  return String(*code);
}

std::string String(WebProcessFailure failure) {
  auto n = static_cast<size_t>(failure);
  if (n < kProcessFailureNames.size()) return std::string(kProcessFailureNames[n]);
  return fmt::format("web process failure {}", n);
}

std::string String(const WebProcessFailure* failure) {
  NODRA_CHECK(failure != nullptr, "platform: String of a null WebProcessFailure");
  return String(*failure);
}

WebLoadError webLoadErrorOf(int32_t status) {
  switch (status) {
    case 1:  // certificate common name is incorrect
    case 2:  // certificate expired
    case 3:  // client certificate contains errors
    case 4:  // certificate revoked
    case 5:  // certificate is invalid
      return WebLoadError::kCertificateRefused;
    case 6:   // server unreachable
    case 12:  // cannot connect
      return WebLoadError::kServerUnreachable;
    case 7:
      return WebLoadError::kTimedOut;
    case 8:  // invalid server response
      return WebLoadError::kBadServerResponse;
    case 9:   // connection aborted
    case 10:  // connection reset
    case 11:  // disconnected
      return WebLoadError::kConnectionLost;
    case 13:
      return WebLoadError::kHostNameNotFound;
    case 14:
      return WebLoadError::kCancelled;
    case 15:
      return WebLoadError::kRedirectFailed;
    case 17:  // valid authentication credentials required
    case 18:  // valid proxy authentication required
      return WebLoadError::kAuthenticationRequired;
    default:  // unknown (0), unexpected error (16), anything else
      return WebLoadError::kUnknown;
  }
}

std::optional<WebProcessFailure> webProcessFailureOf(int32_t kind, int32_t reason) {
  switch (kind) {
    case 0:  // the browser process exited
      return WebProcessFailure::kHostProcessGone;
    case 1:  // a render process exited
      // The reason counts for this kind alone: kind 0 with reason 3 is still kHostProcessGone. An
      // exit without a reason (-1) ends in kUnknown.
      switch (reason) {
        case 0:  // unexpected
        case 3:  // crashed
          return WebProcessFailure::kCrashed;
        case 1:
          return WebProcessFailure::kUnresponsive;
        case 2:  // terminated
        case 5:  // out of memory
          return WebProcessFailure::kKilled;
        case 4:
          return WebProcessFailure::kLaunchFailed;
        default:
          return WebProcessFailure::kUnknown;
      }
    case 2:  // a render process stopped answering
      return WebProcessFailure::kUnresponsive;
    default:
      // Empty rather than kUnknown, so that a caller can tell a kind that is not reported from a
      // render process that exited for an unlisted reason.
      return std::nullopt;
  }
}

bool webNavigationState::started(bool main_frame, bool allowed) {
  // Leaves before a flag is touched, so a refused frame cannot mark the main frame's load as
  // refused.
  if (!main_frame) return false;
  if (!allowed) {
    // Outlives this call: completed() reads the flag to keep the matching completion unreported,
    // then clears it.
    refused = true;
    loading = false;
    return false;
  }
  refused = false;
  loading = true;
  // Of the transitions, only an allowed start forgets an earlier process failure; a refusal, a
  // completion and closing leave it in place.
  processFailure = WebProcessFailure::kNone;
  return true;
}

bool webNavigationState::completed() {
  loading = false;
  if (refused) {
    refused = false;
    return false;
  }
  return true;
}

void webNavigationState::failed(WebProcessFailure failure) {
  processFailure = failure;
  // `refused` stays as it is, so a completion that still follows a refused start goes unreported.
  loading = false;
}

bool OpenableURL(std::string_view address) {
  for (char c : address) {
    // Without the cast, a signed char from 0x80 up would be negative, count as below 0x20, and
    // refuse UTF-8 addresses.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  // Only the address is folded, so a prefix must be given in lower case.
  auto starts = [&](std::string_view prefix) {
    if (address.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (policyLower(address[i]) != prefix[i]) return false;
    }
    return true;
  };
  return starts("https://") || starts("http://") || starts("mailto:");
}

std::string encodeExternalURL(std::string_view url) {
  static constexpr std::string_view kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
      "-._~"                 // unreserved
      ":/?#[]@!$&'()*+,;=";  // reserved
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    char c = url[i];
    // The bound keeps both digits inside the text. In "%41%zz%" the first "%" is copied and its
    // digits follow through the next branch; the other two become "%25", one for lack of hex
    // digits, one for lack of text.
    if (c == '%' && i + 2 < url.size() && policyHex(url[i + 1]) && policyHex(url[i + 2])) {
      out += c;
    } else if (c != '%' && kAllowed.find(c) != std::string_view::npos) {
      out += c;
    } else {
      // Unsigned, so that both halves index kHex from 0 to 15: byte 0xC3 gives "%C3".
      auto b = static_cast<uint8_t>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string webOrigin(std::string_view address) {
  webAddress a;
  if (!parseWebAddress(address, a)) return {};
  std::string out;
  for (char c : a.scheme) out += policyLower(c);
  // Only the scheme is folded here; path and query keep their case, since they are what tells one
  // such address from another.
  if (a.opaque) {
    out += ':';
    out += a.rawPath;
    if (a.hasQuery) {
      out += '?';
      out += a.query;
    }
    return out;
  }
  out += "://";
  for (char c : a.host) out += policyLower(c);
  // `out` already starts with the lower-cased scheme, and the colon keeps "http:" from matching an
  // https address. The port is compared as text.
  const bool default_port = (out.starts_with("https:") && a.port == "443") ||
                            (out.starts_with("http:") && a.port == "80");
  if (a.hasPort && !a.port.empty() && !default_port) {
    out += ':';
    out += a.port;
  }
  return out;
}

bool webMessageAllowed(std::string_view source, std::string_view top,
                       std::string_view scheme_name) {
  std::string origin = webOrigin(source);
  // Two addresses that do not parse would have equal, empty origins, so emptiness is refused
  // before the comparison.
  if (origin.empty() || origin != webOrigin(top)) return false;
  // webSchemeOrigin accepts a bare origin only, which is why it gets the result of webOrigin and
  // not `source` with its path.
  return scheme_name.empty() || !webSchemeOrigin(scheme_name, origin).empty();
}

}  // namespace nodra::platform
