// The settings record: every user setting of Kavri, kept as text values in
// the settings table of the history store, and the three secrets, kept in the
// system credential store under the service "kavri".
//
// LoadSettings builds a fresh record from the defaults and the stored values
// and never fails: an absent or unreadable key keeps its default. The record
// remembers, per key, the written form of the value it read (an absent or
// unreadable key: its default's); Save writes only the keys whose written form
// differs from that, so values another writer (the sync engine applying
// another device's snapshot, another window's fresh record) stored meanwhile
// are not overwritten by a record that never changed them. Each write is a
// statement of its own; a failed write is skipped and tried again by the next
// Save.
//
// No secret is ever written to the settings table or a log: the table holds
// only the end-to-end key's fingerprint (`e2e_key_fingerprint`). `Secrets` has
// no formatter on purpose.
//
// Threading: a record is not locked. Save, LoadSecrets and SaveSecrets run on
// the user-interface thread, and LoadSettings there too, or on another task
// that hands the new record over before anyone uses it; the shell and the window
// models share one record through the shared_ptr until the next reload
// replaces it. The store may be written by other tasks at the same time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/syncsvc/items.h"
#include "support/errors.h"

namespace kavri::store {
class Store;
}

namespace kavri::uiapp {

// Which kinds of entries sync; its JSON form ("cloud_sync_content_prefs") is
// the engine's own Write and Read (internal/syncsvc/engine.h).
using ContentPrefs = syncsvc::ContentPrefs;

// The number of keys of the settings table the record reads and writes.
inline constexpr size_t kSettingsKeyCount = 42;

struct Settings {
  std::string Language = "zh";  // "zh", "en" or "tw"
  std::string OpenHotkey = "Alt+C";
  std::string SearchHotkey = "Alt+F";
  bool Autostart = false;
  bool Dedup = true;
  bool Persistence = true;   // false: session mode, captures kept in memory only
  int64_t MaxHistory = 500;  // 0: no limit
  bool AutoPaste = false;
  bool SplitView = false;
  bool DeleteAfterPaste = false;
  bool MoveToTopAfterPaste = false;
  bool ClickCopyOnly = false;
  bool PrivacyProtection = false;
  // Any of "url", "phone", "idcard", "email", "secret", "password".
  std::vector<std::string> PrivacyKinds = {"phone", "idcard", "email", "secret"};
  std::vector<std::string> PrivacyCustomRules;  // one regular expression each
  bool SequentialMode = false;
  std::string SequentialHotkey = "Alt+V";
  std::string PlainPasteHotkey = "Alt+Shift+V";
  std::string QuickPasteModifier = "disabled";
  bool ArrowKeySelection = true;
  bool CaptureFiles = true;
  bool CaptureRichText = false;
  std::vector<std::string> EmojiFavorites;  // absolute paths, in display order
  bool SoundEnabled = true;
  bool SoundPasteEnabled = true;
  double SoundVolume = 1;      // 0 to 1
  std::string Theme = "auto";  // "auto", "light" or "dark"
  bool EdgeDocking = false;
  bool CloudSyncEnabled = false;
  std::string CloudSyncURL;
  std::string CloudSyncUser;
  std::string CloudSyncBasePath = "kavri-sync";
  int64_t CloudSyncIntervalSec = 120;
  int64_t CloudSyncSnapshotInterval = 720;  // minutes
  ContentPrefs CloudSyncContent{true, true, true, true};
  bool MqttEnabled = false;
  std::string MqttServer;  // host name, without scheme
  int64_t MqttPort = 443;
  std::string MqttUser;
  std::string MqttTopic;
  bool MqttNotification = true;
  std::string E2EFingerprint;  // "XXXX-XXXX", empty when none

  // Writes every key whose written form differs from that of the value the
  // record read or last wrote, in the table's order, one statement each;
  // failures are skipped (and tried again by the next Save).
  void Save(store::Store& store);

 private:
  friend std::shared_ptr<Settings> LoadSettings(store::Store& store);
  // Per key, in write order: the written form of the value as read or last
  // written by this record.
  std::array<std::optional<std::string>, kSettingsKeyCount> stored_;
};

// A new record from the defaults and the settings table; never fails.
std::shared_ptr<Settings> LoadSettings(store::Store& store);

// The content preferences stored under "cloud_sync_content_prefs": all four
// on when absent, empty or not a JSON object of the four members.
ContentPrefs loadContentPrefs(store::Store& store);

// Sets the fields the about window's reset covers to their defaults; leaves
// the theme, the sound fields, edge docking, every sync and MQTT field and
// the fingerprint as they are. The caller saves.
void resetDefaults(Settings& settings);

// ---- The secrets ----

// In the credential store under service "kavri", accounts "webdav_password",
// "mqtt_password" and "e2e_key". Deliberately without a formatter.
struct Secrets {
  std::string WebDAVPassword;
  std::string MQTTPassword;
  std::string E2EKey;  // the end-to-end key text as entered or generated

  // Stores each non-empty secret and deletes each empty one, all three in
  // order. The first failure is returned (the later secrets are still
  // written): a value over 2048 bytes is refused and the stored one stays.
  support::Status SaveSecrets() const;
};

// The three secrets; a failed read or an empty value gives the empty text.
Secrets LoadSecrets();

// ---- Reading rules, one stored value at a time (nullopt: absent) ----

// Flag: present is true exactly for "true" and "1"; absent keeps the default.
bool boolSetting(const std::optional<std::string>& value, bool fallback);
// As boolSetting, except that an empty value also keeps the default.
bool settingBoolDefault(const std::optional<std::string>& value, bool fallback);
// Integer within [lo, hi]: the number atoiUI reads, clamped; no number or
// absent gives the fallback (which is not clamped).
int64_t settingIntClamped(const std::optional<std::string>& value, int64_t fallback, int64_t lo,
                          int64_t hi);
// The leading decimal integer of the text: blanks skipped, an optional sign,
// the digits; what follows is ignored. Saturates at the int64 bounds;
// nullopt when there is no digit.
std::optional<int64_t> atoiUI(std::string_view text);
// Split at "," (splitCSV) or at line feeds (splitLines), each part trimmed of
// blanks, empty parts dropped.
std::vector<std::string> splitCSV(std::string_view text);
std::vector<std::string> splitLines(std::string_view text);
// A JSON array of texts; null or anything malformed gives the empty list.
std::vector<std::string> jsonList(std::string_view text);

// The stored `app.sound_volume` as a fraction: not a number (or NaN) gives 1,
// a value above 1 is a percentage capped at 100, below 0 gives 0.
double soundVolumeFromSetting(std::string_view text);

}  // namespace kavri::uiapp
