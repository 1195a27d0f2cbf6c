// Settings sync: each device publishes its travelling settings with a change
// time per key; the newest other device's values that are newer than this
// device's own are applied key by key.
#include <algorithm>
#include <array>

#include "internal/syncsvc/engine.h"
#include "support/format.h"

namespace kavri::syncsvc {

namespace json = support::json;
using support::Result;

namespace {

// Matched as whole keys, so a setting that is missing here and does not start with "cloud_sync_"
// travels by default. The array size must equal the number of entries: a larger one would leave
// empty entries that match an empty key.
constexpr std::array<std::string_view, 20> kLocalOnlyKeys = {
    // credentials
    "e2e_key", "mqtt_password", "mqtt_username", "cloud_sync_api_key", "cloud_sync_webdav_password",
    // device-local
    "app.anon_id", "app.ping_id", "mqtt_client_id", "app.silent_start",
    "app.silent_start_mac_reset", "app.window_width", "app.window_height", "app.last_edge_dock",
    "app.last_ping_date", "app.emoji_favorites", "app.tag_manager_size", "file_server_port",
    "file_server_enabled", "file_transfer_path", "mqtt_last_retained_sha256"};

}  // namespace

// Applied both when collecting and when applying, so a listed key in another device's snapshot is
// not written here either.
bool SettingSyncEligible(std::string_view key) {
  if (key.starts_with("cloud_sync_")) return false;
  return std::find(kLocalOnlyKeys.begin(), kLocalOnlyKeys.end(), key) == kLocalOnlyKeys.end();
}

// RefreshSettingMtimes treats a stored fingerprint of any length but 16 as changed, so the two
// lengths must stay equal.
std::string SettingFingerprint(std::string_view value) { return Sha256Hex(value).substr(0, 16); }

// Stored by position as [fingerprint, time]; Read relies on this order.
void Write(json::Writer& w, const SettingMtime& m) {
  w.BeginArray();
  w.String(m.Fingerprint);
  w.Int64(m.ChangedAt);
  w.EndArray();
}

support::Status Read(json::Value& v, SettingMtime& m) {
  int index = 0;
  bool have_fp = false, have_time = false;
  RETURN_IF_ERROR(json::ReadArray(v, [&](json::Value& element) -> support::Status {
    const int i = index++;
    if (i == 0) {
      RETURN_IF_ERROR(json::Read(element, m.Fingerprint));
      have_fp = true;
    } else if (i == 1) {
      RETURN_IF_ERROR(json::Read(element, m.ChangedAt));
      have_time = true;
    }
    // Elements after the second are accepted and ignored.
    return support::Ok();
  }));
  if (!have_fp || !have_time) {
    return support::Err(
        support::WrapMessage(json::kErrType, "json: setting time needs two values"));
  }
  return support::Ok();
}

void Write(json::Writer& w, const SettingsSnapshot& s) {
  w.BeginObject();
  w.Member("device_id", s.DeviceID);
  w.Member("updated_at", s.UpdatedAt);
  w.Member("settings", s.Settings);
  // Without this member, a receiver dates each key by the snapshot's updated_at.
  if (!s.KeyUpdatedAt.empty()) w.Member("key_updated_at", s.KeyUpdatedAt);
  w.EndObject();
}

support::Status Read(json::Value& v, SettingsSnapshot& s) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "device_id")) return json::Read(value, s.DeviceID);
    if (json::KeyIs(key, "updated_at")) return json::Read(value, s.UpdatedAt);
    if (json::KeyIs(key, "settings")) return json::Read(value, s.Settings);
    if (json::KeyIs(key, "key_updated_at")) return json::Read(value, s.KeyUpdatedAt);
    return support::Ok();
  });
}

std::map<std::string, std::string> Engine::CollectSyncableSettings() {
  std::map<std::string, std::string> out;
  auto all = cfg_.Store->SettingsAll();
  if (!all) return out;
  for (auto& [key, value] : *all) {
    if (SettingSyncEligible(key)) out.emplace(key, std::move(value));
  }
  return out;
}

std::map<std::string, SettingMtime> Engine::LoadSettingMtimes() {
  std::map<std::string, SettingMtime> out;
  const std::string v = GetSetting(kKeySettingsMtimes);
  if (v.empty()) return out;
  (void)json::ReadMap(v, out);
  return out;
}

// Finds changes by comparing fingerprints, so a key's time is when a refresh noticed the new
// value, not when it was set. For example, "theme" first seen at 1000 gets time 0; if its value
// has changed by a refresh at 5000, it gets 5000.
std::map<std::string, SettingMtime> Engine::RefreshSettingMtimes(int64_t now) {
  auto table = LoadSettingMtimes();
  // Tests the stored text, not the parsed table: values that predate the first table get time 0
  // and so yield to any remote value with a positive time.
  const bool never = GetSetting(kKeySettingsMtimes).empty();
  bool changed = false;
  for (const auto& [key, value] : CollectSyncableSettings()) {
    const std::string fp = SettingFingerprint(value);
    auto it = table.find(key);
    if (it == table.end() || it->second.Fingerprint.size() != 16 || it->second.Fingerprint != fp) {
      table[key] = SettingMtime{fp, never ? 0 : now};
      changed = true;
    }
  }
  // The first table is saved even when empty, so that settings added later are stamped with the
  // current time instead of 0.
  if (changed || never) {
    if (auto text = json::Marshal(table)) SetSetting(kKeySettingsMtimes, *text);
  }
  return table;
}

Result<int64_t> Engine::PushSettingsSnapshot(int64_t now) {
  SettingsSnapshot snap;
  snap.Settings = CollectSyncableSettings();
  const auto mtimes = RefreshSettingMtimes(now);
  snap.DeviceID = cfg_.DeviceID;
  snap.UpdatedAt = now;
  for (const auto& [key, value] : snap.Settings) {
    if (auto it = mtimes.find(key); it != mtimes.end())
      snap.KeyUpdatedAt[key] = it->second.ChangedAt;
  }
  ASSIGN_OR_RETURN(std::string text, json::Marshal(snap));
  RETURN_IF_ERROR(PutJSON(webdav::SettingsPathFor(cfg_.DeviceID), text, e2e::Kind::kSettings));
  return static_cast<int64_t>(snap.Settings.size());
}

// Takes at most one snapshot per run, from the device with the newest settings time. The strict
// comparison gives a tie to the lowest ID: with "a" and "c" both at 500, "a" is read.
Result<int64_t> Engine::PullSettings(const webdav::SyncHead& head, syncsvc::Status& status) {
  const int64_t applied_at = GetInt(kKeySettingsAppliedAt);
  const std::string* best = nullptr;
  int64_t best_at = 0;
  for (const auto& [id, d] : head.Devices) {  // ascending byte order
    if (id == cfg_.DeviceID || !d || d->SettingsUpdatedAt <= 0) continue;
    if (d->SettingsUpdatedAt > best_at) {
      best = &id;
      best_at = d->SettingsUpdatedAt;
    }
  }
  if (best == nullptr || best_at <= applied_at || !webdav::ValidDeviceID(*best)) return 0;
  ASSIGN_OR_RETURN(auto data, client_->GetFound(webdav::SettingsPathFor(*best)));
  if (!data) return 0;
  auto plain = Open(e2e::Kind::kSettings, *data);
  SettingsSnapshot snap;
  if (!plain || !json::UnmarshalInPlace(*plain, snap)) {
    // The applied time stays as it was, so a later run tries this snapshot again.
    ++status.Skipped;
    return 0;
  }
  // The head and the file are separate, so the time inside the file decides and is the one
  // recorded.
  if (snap.UpdatedAt <= applied_at) return 0;
  const int64_t n = ApplySettingsSnapshot(snap);
  SetSetting(kKeySettingsAppliedAt, fmt::format("{}", snap.UpdatedAt));
  return n;
}

int64_t Engine::ApplySettingsSnapshot(const SettingsSnapshot& snapshot) {
  // Stamps local edits not yet noticed, so that an older remote value cannot overwrite them.
  auto table = RefreshSettingMtimes(Now());
  int64_t count = 0;
  for (const auto& [key, value] : snapshot.Settings) {
    if (!SettingSyncEligible(key)) continue;
    auto kt = snapshot.KeyUpdatedAt.find(key);
    const int64_t remote = kt != snapshot.KeyUpdatedAt.end() ? kt->second : snapshot.UpdatedAt;
    auto lt = table.find(key);
    const int64_t local = lt == table.end() ? 0 : lt->second.ChangedAt;
    // A tie keeps the local value; two devices that both hold a key at time 0 each keep their own.
    if (local >= remote) continue;
    auto current = cfg_.Store->SettingGet(key);
    if (current && current->has_value() && **current == value) {
      // Equal values only take over the remote time and are not counted as applied.
      table[key] = SettingMtime{SettingFingerprint(value), remote};
      continue;
    }
    if (cfg_.Store->SettingSet(key, value)) {
      // Keeps the remote time and the new fingerprint; otherwise the next refresh would take the
      // applied value for a local edit and stamp it as newer than its source.
      table[key] = SettingMtime{SettingFingerprint(value), remote};
      ++count;
    }
  }
  if (auto text = json::Marshal(table)) SetSetting(kKeySettingsMtimes, *text);
  return count;
}

}  // namespace kavri::syncsvc
