// The rules of a hosted page's events: the names of load errors and process
// failures, the runtime's error and failure codes mapped onto them, the
// page's navigation state and its transitions, which addresses may be opened
// outside the page, and which documents may message the host. The Windows
// backend applies them to the runtime's events (web_events.cpp there).
//
// Threading: pure functions and plain values; any thread. A page's
// webNavigationState belongs to the user-interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

// "no error", "unknown error", ... ; any other value "web load error <n>".
std::string String(WebLoadError code);
std::string String(const WebLoadError* code);
// "no failure", "crashed", ... ; any other value "web process failure <n>".
std::string String(WebProcessFailure failure);
std::string String(const WebProcessFailure* failure);

// The load error of the runtime's web error status (its
// COREWEBVIEW2_WEB_ERROR_STATUS value); unknown values are kUnknown.
WebLoadError webLoadErrorOf(int32_t web_error_status);

// The runtime's reason of a failed process when it gives none.
inline constexpr int32_t kNoProcessFailureReason = -1;
// The failure of a process failure kind and reason (the runtime's
// COREWEBVIEW2_PROCESS_FAILED_KIND and _REASON values); none for kinds the
// page does not report (frame renderers, utility, GPU and plug-in processes).
std::optional<WebProcessFailure> webProcessFailureOf(int32_t kind, int32_t reason);

// The navigation state of a page. A main-frame navigation that starts
// allowed sets `loading` and clears `refused` and `processFailure`; one that
// is refused sets `refused` and clears `loading`. Its completion clears
// `loading` and is reported unless it ends a refused navigation. A reported
// process failure ends the load. Frame navigations change nothing.
struct webNavigationState {
  bool loading = false;
  bool refused = false;
  WebProcessFailure processFailure = WebProcessFailure::kNone;

  // A navigation started; true when its start is to be reported.
  bool started(bool main_frame, bool allowed);
  // The main frame's navigation completed; true when to be reported.
  bool completed();
  void failed(WebProcessFailure failure);
  void closed() { loading = false; }
};

// Whether an address may be opened outside the page: https, http or mailto
// in any letter case, and no NUL or other control character.
bool OpenableURL(std::string_view address);

// The address with every byte outside the URL character set (unreserved,
// reserved and "%") percent-encoded, and every "%" that does not start a
// two-hex-digit escape written as %25: what an address handed to the
// system's opener looks like.
std::string encodeExternalURL(std::string_view url);

// The origin of an address: scheme and host in lower case with the port
// (left out when it is the scheme's default), as "scheme://host:port"; an
// address without an authority (about:blank, data:) is its own origin
// without the fragment; an address that does not parse has none ("").
std::string webOrigin(std::string_view address);

// Whether a message posted by the document at `source` reaches the host of a
// view whose top-level document is at `top`: the two share an origin and,
// for a page with an application scheme (`scheme_name` not empty), the
// source is on a virtual host of that scheme.
bool webMessageAllowed(std::string_view source, std::string_view top, std::string_view scheme_name);

}  // namespace nodra::platform
