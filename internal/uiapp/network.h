// The shell's side of the network services: the device identity, the opener
// of sealed MQTT texts, the sync status as the settings window and the tray
// show it, and the detector behind the network-recovery poll.
//
// Times: Unix milliseconds, except RecoveryDetector's sources, which give
// nanoseconds (`now` on a steady clock, `wall` on the wall clock).
//
// Threading: the free functions keep no state and may be called from any
// thread. A RecoveryDetector is not locked: the recovery poll uses it on the
// user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/mqttsvc/handler.h"
#include "support/errors.h"

namespace kavri::uiapp {

// The offset basis of shortHash. It shapes every stored device identity
// derived from a machine, so it never changes.
inline constexpr uint64_t kShortHashBasis = 0x6b61767269c0ffeeULL;

// 64-bit FNV-1a over the bytes of the text from kShortHashBasis, as 16
// lower-case hexadecimal digits.
std::string shortHash(std::string_view text);

// The machine's MachineGuid from the registry key SOFTWARE\Microsoft\Cryptography
// of HKEY_LOCAL_MACHINE; not found (and no error) outside Windows.
struct MachineGUIDResult {
  std::string ID;
  bool Found = false;
};
support::Result<MachineGUIDResult> machineGUID();

// The computer's host name; empty when it cannot be had.
std::string hostName();

// machineGUID when it can be read and is not empty, else the host name, else
// the empty text.
std::string machineID();

// "dev-" + shortHash(machine) for a machine identity; without one, "dev-" +
// the bytes of shortHash(decimal now_ms) in hexadecimal (32 digits).
std::string newDeviceIDFrom(std::string_view machine, int64_t now_ms);
// newDeviceIDFrom(machineID(), now).
std::string newDeviceID();

// The opener of sealed MQTT texts for a stored key text: none for an empty
// text; for a text that does not parse, an opener that refuses every text (a
// damaged key must not let unsealed texts through); else one that opens with
// the key's keys.
mqttsvc::OpenFunc openMQTTFor(std::string_view key_text);

// The local wall-clock time of the instant as "09:05:07"; empty for 0 or less.
std::string formatTimeMS(int64_t ms);

// What the settings window and the tray show of the sync engine.
struct syncStatusView {
  std::string State;       // "disabled", "syncing", "idle" or "error"
  int64_t LastSyncAt = 0;  // Unix ms, 0 when none
  std::string LastError;
  int64_t Uploaded = 0;
  int64_t Received = 0;
  int64_t Skipped = 0;
  friend bool operator==(const syncStatusView&, const syncStatusView&) = default;
};

// The tray's tooltip for a status: the product name, then the state.
std::string trayTooltipFor(const syncStatusView& status);

// The local address of the route towards `address` (port 80) as text, learnt
// by connecting a UDP socket (nothing is sent); empty on any failure.
std::string defaultRouteTo(std::string_view address);
// The route towards 192.0.2.1 (a documentation address, RFC 5737: the connect
// only picks the route).
std::string defaultRoute();

// Tells when the network services should start over: the route's local
// address changed, or more than 20 s of wall-clock time passed between two
// polls (a sleep or a stall). Recoveries are at least 10 s apart on the
// steady clock; one that comes too early waits for a later poll.
struct RecoveryDetector {
  std::string network;                  // the last route identity
  std::optional<int64_t> lastPoll;      // wall ns
  std::optional<int64_t> lastRecovery;  // steady ns
  bool pending = false;
  std::function<int64_t()> now;        // steady clock, ns
  std::function<int64_t()> wall;       // wall clock, ns
  std::function<std::string()> route;  // the route identity, "" for none

  RecoveryDetector();
  // Whether to recover now; force adds a due recovery.
  bool Observe(bool force);
};

}  // namespace kavri::uiapp
