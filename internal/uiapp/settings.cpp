/*
 * Turns the key/value rows of the store into a typed settings record and back, and keeps three
 * secrets apart from them in the system's secret storage. One table, kKeys, pairs each key with a
 * reader and a writer. Loading starts from a default record, runs each reader over its row, and
 * remembers the written form of the result in stored_. Saving runs the writers again and sends
 * only texts that differ from that memory, so stored_ has to follow what the store really holds.
 * The parsing helpers fall back or clamp on bad text instead of reporting errors.
 */
#include "internal/uiapp/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <system_error>

#include "internal/store/store.h"
#include "internal/syncsvc/engine.h"
#include "nodra/app/secrets.h"
#include "support/json/json.h"

namespace kavri::uiapp {

namespace json = support::json;

namespace {

using Stored = std::optional<std::string>;

// Shared by trim and atoiUI, so lists and numbers agree on what counts as a blank.
constexpr std::string_view kBlanks = " \t\n\r\v\f";
constexpr std::string_view kSecretService = "kavri";
constexpr std::string_view kDefaultBasePath = "kavri-sync";

// The result is a view into the caller's text and lives only as long as that text does. Text of
// blanks alone gives an empty view.
std::string_view trim(std::string_view s) {
  const size_t start = s.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(kBlanks) - start + 1);
}

// Empty pieces are dropped after trimming: " a, ,b," split at the comma gives "a" and "b", and
// empty text gives no items.
std::vector<std::string> splitTrimmed(std::string_view text, char sep) {
  std::vector<std::string> out;
  for (;;) {
    const size_t at = text.find(sep);
    // With no separator left, at is npos and substr takes the whole rest, so the last piece is
    // handled before the return below.
    std::string_view part = trim(text.substr(0, at));
    if (!part.empty()) out.emplace_back(part);
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

// Undoes splitTrimmed only for items that are trimmed, not empty and free of sep; an item holding
// sep comes back as two.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

bool presentNonEmpty(const Stored& v) { return v && !v->empty(); }

std::string boolText(bool b) { return b ? "true" : "false"; }

std::string decimal(int64_t n) { return std::to_string(n); }

// Fixed notation without a precision: the shortest text that reads back as
// the same double, never with an exponent ("0.35", "1", "0.0000001").
std::string volumeText(double v) {
  // Fixed notation can be long: the largest doubles have 309 digits before the point and the
  // smallest need over 320 characters, so 400 holds any finite value.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "1";
  return std::string(buf, r.ptr);
}

// The history limit: ASCII digits only, at least one; 0 means no limit.
int64_t readMaxHistory(const Stored& v, int64_t fallback) {
  // Stricter than atoiUI: a sign, a blank or a trailing letter anywhere makes the whole text count
  // as unreadable, so "-5", " 10" and "10x" all give the fallback.
  if (!v || v->empty()) return fallback;
  int64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return fallback;
    const int64_t digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined. Once n sits at the maximum it
    // stays there, but the loop goes on, so a later character that is no digit still gives the
    // fallback.
    if (n > (std::numeric_limits<int64_t>::max() - digit) / 10) {
      n = std::numeric_limits<int64_t>::max();
    } else {
      n = n * 10 + digit;
    }
  }
  return n;
}

// Absent, empty or malformed text turns every kind of content on. The untouched copy is returned
// on failure, so whatever a broken parse left in p is dropped.
ContentPrefs contentPrefsFrom(const Stored& v) {
  const ContentPrefs all{true, true, true, true};
  if (!presentNonEmpty(v)) return all;
  ContentPrefs p = all;
  if (!json::Unmarshal(*v, p)) return all;
  return p;
}

// One key of the table: how the record reads it and its written form
// (nullopt: not written this time).
struct Key {
  // The lambdas in the table capture nothing, which is what lets them convert to plain function
  // pointers. A reader must cope with nullopt, because LoadSettings calls it for absent keys too.
  std::string_view name;
  void (*read)(Settings&, const Stored&);
  std::optional<std::string> (*write)(const Settings&);
};

// R1 texts may be empty: a stored empty text is kept, and an absent key clears the field whatever
// its default was.
#define KAVRI_TEXT_R1(key, field)                                               \
  Key {                                                                         \
    key, [](Settings& s, const Stored& v) { s.field = v.value_or(""); },        \
        [](const Settings& s) -> std::optional<std::string> { return s.field; } \
  }
// R2 texts may not be empty: an absent or empty row leaves the field as it was, so saving an empty
// text brings the default back at the next load.
#define KAVRI_TEXT_R2(key, field)                                               \
  Key {                                                                         \
    key,                                                                        \
        [](Settings& s, const Stored& v) {                                      \
          if (presentNonEmpty(v)) s.field = *v;                                 \
        },                                                                      \
        [](const Settings& s) -> std::optional<std::string> { return s.field; } \
  }
// rule is boolSetting or settingBoolDefault, which differ only for a stored empty text. The
// field's present value, the default during loading, is passed as the fallback.
#define KAVRI_FLAG(key, field, rule)                                                      \
  Key {                                                                                   \
    key, [](Settings& s, const Stored& v) { s.field = rule(v, s.field); },                \
        [](const Settings& s) -> std::optional<std::string> { return boolText(s.field); } \
  }
// The bounds are applied while reading; the writer puts out the field as it stands.
#define KAVRI_INT(key, field, lo, hi)                                                           \
  Key {                                                                                         \
    key, [](Settings& s, const Stored& v) { s.field = settingIntClamped(v, s.field, lo, hi); }, \
        [](const Settings& s) -> std::optional<std::string> { return decimal(s.field); }        \
  }

// A list: split when present and not empty, joined with sep.
#define KAVRI_LIST(key, field, split, sep)                                                 \
  Key {                                                                                    \
    key,                                                                                   \
        [](Settings& s, const Stored& v) {                                                 \
          if (presentNonEmpty(v)) s.field = split(*v);                                     \
        },                                                                                 \
        [](const Settings& s) -> std::optional<std::string> { return join(s.field, sep); } \
  }

// The keys in the order Save writes them; LoadSettings starts from a
// default record, so each reader's fallback is the field's default.
const std::array<Key, kSettingsKeyCount> kKeys = {{
    KAVRI_TEXT_R2("app.language", Language),
    {"app.theme",
     [](Settings& s, const Stored& v) {
       // An absent key keeps the default, while any stored text other than the two known names,
       // the empty one included, becomes "auto".
       if (v) s.Theme = (*v == "dark" || *v == "light") ? *v : "auto";
     },
     [](const Settings& s) -> std::optional<std::string> { return s.Theme; }},
    KAVRI_TEXT_R2("app.hotkey", OpenHotkey),
    KAVRI_TEXT_R2("app.search_hotkey", SearchHotkey),
    KAVRI_FLAG("app.autostart", Autostart, boolSetting),
    KAVRI_FLAG("app.deduplication", Dedup, boolSetting),
    KAVRI_FLAG("app.persistence", Persistence, boolSetting),
    {"app.max_history",
     [](Settings& s, const Stored& v) { s.MaxHistory = readMaxHistory(v, s.MaxHistory); },
     [](const Settings& s) -> std::optional<std::string> {
       // 0 is "no limit" and is stored; a negative limit is no setting.
       if (s.MaxHistory < 0) return std::nullopt;
       return decimal(s.MaxHistory);
     }},
    KAVRI_FLAG("app.auto_paste", AutoPaste, boolSetting),
    KAVRI_FLAG("app.split_view", SplitView, settingBoolDefault),
    KAVRI_FLAG("app.delete_after_paste", DeleteAfterPaste, settingBoolDefault),
    KAVRI_FLAG("app.move_to_top_after_paste", MoveToTopAfterPaste, boolSetting),
    KAVRI_FLAG("app.click_copy_only", ClickCopyOnly, settingBoolDefault),
    KAVRI_FLAG("app.privacy_protection", PrivacyProtection, settingBoolDefault),
    KAVRI_LIST("app.privacy_protection_kinds", PrivacyKinds, splitCSV, ","),
    KAVRI_LIST("app.privacy_protection_custom_rules", PrivacyCustomRules, splitLines, "\n"),
    KAVRI_FLAG("app.sequential_mode", SequentialMode, settingBoolDefault),
    KAVRI_TEXT_R2("app.sequential_hotkey", SequentialHotkey),
    KAVRI_TEXT_R2("app.plain_paste_hotkey", PlainPasteHotkey),
    KAVRI_TEXT_R2("app.quick_paste_modifier", QuickPasteModifier),
    KAVRI_FLAG("app.arrow_key_selection", ArrowKeySelection, settingBoolDefault),
    KAVRI_FLAG("app.capture_files", CaptureFiles, settingBoolDefault),
    KAVRI_FLAG("app.capture_rich_text", CaptureRichText, settingBoolDefault),
    {"app.emoji_favorites",
     [](Settings& s, const Stored& v) {
       // Broken JSON is not the same as an absent row here: jsonList then gives an empty list,
       // which replaces the field.
       if (presentNonEmpty(v)) s.EmojiFavorites = jsonList(*v);
     },
     [](const Settings& s) -> std::optional<std::string> {
       // An empty list is written as null.
       std::optional<std::vector<std::string>> list;
       if (!s.EmojiFavorites.empty()) list = s.EmojiFavorites;
       auto text = json::Marshal(list);
       if (!text) return std::nullopt;
       return std::move(*text);
     }},
    KAVRI_FLAG("app.sound_enabled", SoundEnabled, boolSetting),
    KAVRI_FLAG("app.sound_paste_enabled", SoundPasteEnabled, boolSetting),
    {"app.sound_volume",
     [](Settings& s, const Stored& v) {
       if (presentNonEmpty(v)) s.SoundVolume = soundVolumeFromSetting(*v);
     },
     [](const Settings& s) -> std::optional<std::string> { return volumeText(s.SoundVolume); }},
    KAVRI_FLAG("app.edge_docking", EdgeDocking, boolSetting),
    KAVRI_FLAG("cloud_sync_enabled", CloudSyncEnabled, boolSetting),
    KAVRI_TEXT_R1("cloud_sync_webdav_url", CloudSyncURL),
    KAVRI_TEXT_R1("cloud_sync_webdav_username", CloudSyncUser),
    {"cloud_sync_webdav_base_path",
     [](Settings& s, const Stored& v) {
       // Unlike the other cloud texts, this one is never empty after loading: an absent row and an
       // empty one both take the default path.
       s.CloudSyncBasePath = v.value_or("");
       if (s.CloudSyncBasePath.empty()) s.CloudSyncBasePath = kDefaultBasePath;
     },
     [](const Settings& s) -> std::optional<std::string> { return s.CloudSyncBasePath; }},
    KAVRI_INT("cloud_sync_interval_sec", CloudSyncIntervalSec, 5, 3600),
    KAVRI_INT("cloud_sync_snapshot_interval_min", CloudSyncSnapshotInterval, 5, 1440),
    {"cloud_sync_content_prefs",
     [](Settings& s, const Stored& v) { s.CloudSyncContent = contentPrefsFrom(v); },
     [](const Settings& s) -> std::optional<std::string> {
       auto text = json::Marshal(s.CloudSyncContent);
       // nullopt makes Save pass over the key, so the row already in the store stays.
       if (!text) return std::nullopt;
       return std::move(*text);
     }},
    KAVRI_FLAG("mqtt_enabled", MqttEnabled, boolSetting),
    KAVRI_TEXT_R1("mqtt_server", MqttServer),
    KAVRI_INT("mqtt_port", MqttPort, 1, 65535),
    KAVRI_TEXT_R1("mqtt_username", MqttUser),
    KAVRI_TEXT_R1("mqtt_topic", MqttTopic),
    KAVRI_FLAG("mqtt_notification_enabled", MqttNotification, boolSetting),
    KAVRI_TEXT_R1("e2e_key_fingerprint", E2EFingerprint),
}};

#undef KAVRI_TEXT_R1
#undef KAVRI_TEXT_R2
#undef KAVRI_FLAG
#undef KAVRI_INT
#undef KAVRI_LIST

// A key that cannot be read counts as absent.
Stored get(store::Store& store, std::string_view key) {
  auto v = store.SettingGet(key);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// The three accounts, in the order they are read and written.
struct Account {
  // The member pointer lets LoadSecrets and SaveSecrets share one loop over the accounts; a
  // further secret needs a row in kAccounts and a field in Secrets.
  std::string_view name;
  std::string Secrets::*field;
};
constexpr Account kAccounts[] = {
    {"webdav_password", &Secrets::WebDAVPassword},
    {"mqtt_password", &Secrets::MQTTPassword},
    {"e2e_key", &Secrets::E2EKey},
};

}  // namespace

// ---- Reading rules ----

bool boolSetting(const std::optional<std::string>& value, bool fallback) {
  // Only these two exact spellings are true. Any other present text is false, even an empty one or
  // "TRUE"; the fallback serves absent keys alone.
  if (!value) return fallback;
  return *value == "true" || *value == "1";
}

bool settingBoolDefault(const std::optional<std::string>& value, bool fallback) {
  // An empty text counts as absent here, where boolSetting would call it false.
  if (!value || value->empty()) return fallback;
  return boolSetting(value, fallback);
}

// Reads a leading number and ignores what follows: " 42px" gives 42, "-7" gives -7, and "px" or a
// lone sign gives nullopt. Values beyond 64 bits stop at the nearest limit instead of failing.
std::optional<int64_t> atoiUI(std::string_view text) {
  size_t i = text.find_first_not_of(kBlanks);
  if (i == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digits = i;
  // Accumulated as a negative number, whose range is the wider one.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t n = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int64_t digit = text[i] - '0';
    if (saturated) continue;
    // The division truncates toward zero, which makes the test exact. With n at
    // -922337203685477580, a digit 8 passes and lands on kMin itself, while a digit 9 compares
    // against -922337203685477579 and saturates.
    if (n < (kMin + digit) / 10) {
      saturated = true;
      n = kMin;
    } else {
      n = n * 10 - digit;
    }
  }
  if (i == digits) return std::nullopt;
  if (negative) return n;
  // kMin has no positive counterpart, so negating it would overflow; "9223372036854775808"
  // therefore becomes the maximum.
  if (n == kMin) return std::numeric_limits<int64_t>::max();
  return -n;
}

int64_t settingIntClamped(const std::optional<std::string>& value, int64_t fallback, int64_t lo,
                          int64_t hi) {
  // The fallback is returned as given, without clamping; only a number that was read is forced
  // into the range. For the MQTT port, "70000" becomes 65535 and "0" becomes 1. lo must not exceed
  // hi, as std::clamp requires.
  if (!value) return fallback;
  const std::optional<int64_t> n = atoiUI(*value);
  if (!n) return fallback;
  return std::clamp(*n, lo, hi);
}

std::vector<std::string> splitCSV(std::string_view text) { return splitTrimmed(text, ','); }

std::vector<std::string> splitLines(std::string_view text) { return splitTrimmed(text, '\n'); }

std::vector<std::string> jsonList(std::string_view text) {
  std::vector<std::string> list;
  // A parse that fails partway returns an empty list, not the items read so far.
  if (!json::Unmarshal(text, list)) return {};
  return list;
}

// The result lies between 0 and 1. Numbers above 1 are taken as percentages: "0.35" stays 0.35,
// "35" becomes 0.35 and "250" is capped to 1. Unreadable text means full volume.
double soundVolumeFromSetting(std::string_view text) {
  std::string_view number = text;
  // std::from_chars accepts no leading plus, so it is removed first. "+-5" is left alone, or it
  // would pass as -5.
  if (number.starts_with('+') && number.size() > 1 && number[1] != '-') number.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(number.data(), number.data() + number.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: read it by its sign and size.
    v = std::strtod(std::string(number).c_str(), nullptr);
  } else if (r.ec != std::errc() || r.ptr != number.data() + number.size()) {
    // The whole text must be a number: "50%" stops before the percent sign and ends here.
    return 1;
  }
  // from_chars accepts "nan", and since every comparison with NaN is false, it would slip through
  // the range checks below.
  if (std::isnan(v)) return 1;
  // The cap comes before the division, so an infinity from strtod, as for "1e999", ends as 1.
  if (v > 1) return std::min(v, 100.0) / 100;
  if (v < 0) return 0;
  return v;
}

// ---- The record ----

namespace {

// The indices of kKeys in the order of their names, the order in which the
// table's rows arrive from SettingsAll.
const std::array<uint8_t, kSettingsKeyCount>& keysByName() {
  // Sorted once, at the first call. Indices are sorted instead of the keys, because kKeys has to
  // keep the order in which Save writes. An index is one byte, which limits the table to 256 keys.
  static const std::array<uint8_t, kSettingsKeyCount> order = [] {
    std::array<uint8_t, kSettingsKeyCount> o{};
    for (size_t i = 0; i < o.size(); ++i) o[i] = static_cast<uint8_t>(i);
    std::sort(o.begin(), o.end(),
              [](uint8_t a, uint8_t b) { return kKeys[a].name < kKeys[b].name; });
    return o;
  }();
  return order;
}

}  // namespace

std::shared_ptr<Settings> LoadSettings(store::Store& store) {
  auto s = std::make_shared<Settings>();
  // One query for every stored key (the start reads the record before its
  // first frame); should it fail, each key is asked for on its own.
  auto all = store.SettingsAll();
  // Indexed like kKeys, not by name order; an entry left as nullopt means the key is absent.
  std::array<Stored, kSettingsKeyCount> values;
  if (all) {
    // Both sides sorted by name: one walk finds every key's row.
    auto row = all->begin();
    // The row position only moves forward, so rows of names outside the table are stepped over and
    // a key whose name sorts before the current row stays absent. Were either side out of order,
    // stored values would be missed and read as defaults.
    for (uint8_t i : keysByName()) {
      const std::string_view name = kKeys[i].name;
      while (row != all->end() && std::string_view(row->first) < name) ++row;
      // The matched row is not stepped past here; the next key's name is greater, so the loop
      // above does it. Only the value is moved out, and the name stays valid for that comparison.
      if (row != all->end() && row->first == name) values[i] = std::move(row->second);
    }
  } else {
    for (size_t i = 0; i < kKeys.size(); ++i) values[i] = get(store, kKeys[i].name);
  }
  for (size_t i = 0; i < kKeys.size(); ++i) {
    // Runs for absent keys as well, since some readers act on them, such as the one that fills in
    // the default base path.
    kKeys[i].read(*s, values[i]);
    // What the record holds of the key, in its written form: a stored text
    // that reads as the same value ("00300", an absent key and its default)
    // is no change of the record's.
    s->stored_[i] = kKeys[i].write(*s);
  }
  return s;
}

void Settings::Save(store::Store& store) {
  for (size_t i = 0; i < kKeys.size(); ++i) {
    std::optional<std::string> text = kKeys[i].write(*this);
    // nullopt leaves both the row and the remembered text alone. An unchanged key costs no write,
    // even when its row is spelled differently, as "00300" for 300.
    if (!text || stored_[i] == text) continue;
    // The memory is updated only after a successful write, so a failed key still differs and is
    // tried again at the next Save.
    if (store.SettingSet(kKeys[i].name, *text)) stored_[i] = std::move(text);
  }
}

// Reads the one row straight from the store, so changes in a Settings record show up here only
// after Save.
ContentPrefs loadContentPrefs(store::Store& store) {
  return contentPrefsFrom(get(store, "cloud_sync_content_prefs"));
}

// Resets only the fields listed: theme, sound, edge docking, cloud sync, MQTT and the key
// fingerprint keep their values. stored_ is left alone too, so the next Save writes just the
// fields that the reset changed; until then the store is untouched.
void resetDefaults(Settings& s) {
  const Settings d;
  s.Language = d.Language;
  s.OpenHotkey = d.OpenHotkey;
  s.SearchHotkey = d.SearchHotkey;
  s.Autostart = d.Autostart;
  s.Dedup = d.Dedup;
  s.Persistence = d.Persistence;
  s.MaxHistory = d.MaxHistory;
  s.AutoPaste = d.AutoPaste;
  s.SplitView = d.SplitView;
  s.DeleteAfterPaste = d.DeleteAfterPaste;
  s.MoveToTopAfterPaste = d.MoveToTopAfterPaste;
  s.ClickCopyOnly = d.ClickCopyOnly;
  s.PrivacyProtection = d.PrivacyProtection;
  s.PrivacyKinds = d.PrivacyKinds;
  s.PrivacyCustomRules = d.PrivacyCustomRules;
  s.SequentialMode = d.SequentialMode;
  s.SequentialHotkey = d.SequentialHotkey;
  s.PlainPasteHotkey = d.PlainPasteHotkey;
  s.QuickPasteModifier = d.QuickPasteModifier;
  s.ArrowKeySelection = d.ArrowKeySelection;
  s.CaptureFiles = d.CaptureFiles;
  s.CaptureRichText = d.CaptureRichText;
  s.EmojiFavorites = d.EmojiFavorites;
}

// ---- The secrets ----

Secrets LoadSecrets() {
  Secrets out;
  const std::string service(kSecretService);
  for (const Account& a : kAccounts) {
    auto bytes = nodra::app::LoadSecret(service, std::string(a.name));
    // A secret that cannot be loaded leaves its field empty, and the loop goes on to the other
    // accounts.
    if (bytes) out.*a.field = std::string(bytes->begin(), bytes->end());
  }
  return out;
}

// Tries every account even after a failure and returns the first error, in the order of kAccounts.
// An empty field deletes its account instead of storing an empty secret.
support::Status Secrets::SaveSecrets() const {
  support::Status first = support::Ok();
  const std::string service(kSecretService);
  for (const Account& a : kAccounts) {
    const std::string& value = this->*a.field;
    const std::string account(a.name);
    support::Status st =
        value.empty()
            ? nodra::app::DeleteSecret(service, account)
            : nodra::app::StoreSecret(
                  service, account,
                  std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
    // first is still Ok only until one error has been kept; later ones are dropped. The wrapped
    // text names the account and the operation, never the value.
    if (!st && first) {
      first =
          support::Err(support::Wrap(st.error(), value.empty() ? "uiapp: delete secret " + account
                                                               : "uiapp: store secret " + account));
    }
  }
  return first;
}

}  // namespace kavri::uiapp
