// The sync section of the settings page: WebDAV, MQTT, the end-to-end key,
// their QR panels (qr.cpp) and the sync status line. The passwords and the
// key go to the credential store (Secrets), never into the record.
#include <array>
#include <string>
#include <string_view>

#include "internal/e2e/e2e.h"
#include "internal/i18n/i18n.h"
#include "internal/uiapp/qr.h"
#include "internal/uiapp/settingspage.h"
#include "nodra/ui/ui.h"

namespace kavri::uiapp {

namespace ui = nodra::ui;
using i18n::T;
using nodra::base::Box;
using nodra::base::Ctx;

namespace {

// An empty string counts as blank too, since the search finds nothing: "" and " \n" are blank, "
// k" is not. The test trims nothing, so a key with spaces around it goes on to the parser as
// typed.
bool blankKey(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// One row of the content scope. The member pointer lets a single loop read and write a different
// flag of ContentPrefs for each row.
struct contentSwitch {
  std::string_view key;
  bool ContentPrefs::*field;
  std::string_view label, hint;
};
// The array order is the order on screen. Each key names its switch to seenSwitch, so keys must
// stay distinct; label and hint are text keys, translated when the row is declared.
constexpr std::array<contentSwitch, 3> kContentSwitches = {{
    {"syncText", &ContentPrefs::Text, "sync_content_text", "sync_content_text_hint"},
    {"syncImage", &ContentPrefs::Image, "sync_content_image", "sync_content_image_hint"},
    {"syncFile", &ContentPrefs::FilePath, "sync_content_file", "sync_content_file_hint"},
}};

}  // namespace

// Reads the whole set of secrets, replaces the one member and writes the set back, so saving one
// password keeps the other password and the key. Returns false when the write fails.
bool SettingsModel::saveSecret(std::string Secrets::*which, const std::string& value) {
  Secrets secrets = LoadSecrets();
  secrets.*which = value;
  const bool ok = secrets.SaveSecrets().has_value();
  // What the store holds now: the key as it was read, or as just written.
  if (ok || which != &Secrets::E2EKey) storedKey_ = secrets.E2EKey;
  storedKeyLoaded_ = true;
  return ok;
}

bool SettingsModel::syncGroup(Ctx& ctx) {
  Settings& s = *Store;
  bool changed = false;
  // 1: the passwords, once per process.
  if (!secretsLoaded) {
    // This one read also supplies the end-to-end key, so the per-opening read below is skipped in
    // the same pass.
    const Secrets secrets = LoadSecrets();
    webdavPassDraft = secrets.WebDAVPassword;
    mqttPassDraft = secrets.MQTTPassword;
    storedKey_ = secrets.E2EKey;
    storedKeyLoaded_ = true;
    secretsLoaded = true;
  }
  // The key the credential store holds, once per opening of the window.
  if (!storedKeyLoaded_) {
    storedKey_ = LoadSecrets().E2EKey;
    storedKeyLoaded_ = true;
  }

  // 2 to 10: WebDAV.
  sectionHeader(ctx, tr("sync_settings_group"));
  // The change is learned from seenSwitch, not from the switch declared after it, whose result is
  // unused. The other switches of this section follow the same pair of calls.
  if (seenSwitch("cloudSyncEnabled", s.CloudSyncEnabled)) changed = true;
  switchWithHint(ctx, s.CloudSyncEnabled, tr("cloud_sync_enable"), "");
  if (textSetting(ctx, s.CloudSyncURL, tr("cloud_sync_webdav_url"),
                  tr("cloud_sync_webdav_url_placeholder"), tr("cloud_sync_webdav_url_hint"))) {
    changed = true;
  }
  if (textSetting(ctx, s.CloudSyncUser, tr("cloud_sync_webdav_username"),
                  tr("cloud_sync_webdav_username_placeholder"),
                  tr("cloud_sync_webdav_username_hint"))) {
    changed = true;
  }
  // Shared by the WebDAV and MQTT passwords. The inner callback captures this lambda's parameters
  // by reference, so it may run only while secretSetting is running. It sets changed even when the
  // store refuses the password; failed then keeps the caption showing on each pass until a later
  // save succeeds.
  const auto password = [&](std::string& draft, bool& failed, std::string Secrets::*which,
                            std::string_view label, std::string_view placeholder,
                            std::string_view hint) {
    secretSetting(
        ctx, draft, tr(label), tr(placeholder),
        [&](const std::string& text) {
          failed = !saveSecret(which, text);
          changed = true;
        },
        tr(hint));
    if (failed) caption(ctx, tr("secret_reenter_hint"));
  };
  password(webdavPassDraft, webdavPassFailed, &Secrets::WebDAVPassword,
           "cloud_sync_webdav_password", "cloud_sync_webdav_password_placeholder",
           "cloud_sync_webdav_password_hint");
  if (textSetting(ctx, s.CloudSyncBasePath, tr("cloud_sync_webdav_base_path"), "kavri-sync",
                  tr("cloud_sync_webdav_base_path_hint"))) {
    changed = true;
  }
  if (numberSetting(ctx, s.CloudSyncIntervalSec, tr("cloud_sync_interval"), 5, 3600,
                    tr("cloud_sync_interval_hint"))) {
    changed = true;
  }
  if (numberSetting(ctx, s.CloudSyncSnapshotInterval, tr("cloud_sync_snapshot_interval"), 5, 1440,
                    tr("cloud_sync_snapshot_interval_hint"))) {
    changed = true;
  }
  if (contentPrefsRow(ctx)) changed = true;
  // 11: the WebDAV QR panel.
  {
    // The password comes from the draft because the settings record does not hold it. qrScratch_
    // is filled again for the MQTT panel further down, so its text belongs to this panel only
    // until then.
    const bool available = webdavQRInto(Store.get(), webdavPassDraft, qrScratch_);
    configQRPanel(ctx, "webdav", available, qrScratch_, "webdav_share_qr_title",
                  "webdav_share_qr_hint", "webdav_share_qr_empty");
  }

  // 12 to 19: MQTT.
  sectionHeader(ctx, tr("mqtt_settings"));
  if (seenSwitch("mqttEnabled", s.MqttEnabled)) changed = true;
  switchWithHint(ctx, s.MqttEnabled, tr("mqtt_enable"), "");
  if (textSetting(ctx, s.MqttServer, tr("mqtt_server"), "broker.example.com",
                  tr("mqtt_server_hint"))) {
    changed = true;
  }
  // The bounds passed are 1 and 65535, the usable TCP port numbers; 0 is left out.
  if (numberSetting(ctx, s.MqttPort, tr("mqtt_port"), 1, 65535, tr("mqtt_port_hint"))) {
    changed = true;
  }
  if (textSetting(ctx, s.MqttUser, tr("mqtt_username"), tr("mqtt_username_placeholder"),
                  tr("mqtt_username_hint"))) {
    changed = true;
  }
  password(mqttPassDraft, mqttPassFailed, &Secrets::MQTTPassword, "mqtt_password",
           "mqtt_password_placeholder", "mqtt_password_hint");
  if (textSetting(ctx, s.MqttTopic, tr("mqtt_topic"), "kavri/kavri_…", tr("mqtt_topic_hint"))) {
    changed = true;
  }
  if (seenSwitch("mqttNotification", s.MqttNotification)) changed = true;
  switchWithHint(ctx, s.MqttNotification, tr("mqtt_notification_enabled"), "");
  // 20: the MQTT QR panel.
  {
    const bool available = mqttQRInto(Store.get(), mqttPassDraft, qrScratch_);
    configQRPanel(ctx, "mqtt", available, qrScratch_, "mqtt_share_qr_title", "mqtt_share_qr_hint",
                  "mqtt_share_qr_empty");
  }

  // 21 to 23: the end-to-end key and its QR panel, on the key text the
  // credential store holds as this section last read or wrote it.
  sectionHeader(ctx, tr("e2e_encryption"));
  // Declared before the QR panel on purpose: a key confirmed in this pass has already reached
  // storedKey_ through saveSecret, so the panel gets the new key at once. An unconfirmed draft
  // never reaches the panel.
  e2eKeyRow(ctx);
  configQRPanel(ctx, "e2e", !storedKey_.empty(), storedKey_, "e2e_share_qr_title",
                "e2e_share_qr_hint", "e2e_share_qr_empty");

  // 24 and 25: the status.
  sectionHeader(ctx, tr("sync_status"));
  // The status line is made again only when the status or the language
  // changed since the last pass.
  const char* const locale = textsLocale_;
  if (SyncStatus) {
    syncStatusView st = SyncStatus();
    // The locale is compared as a pointer, not as text. The had flag covers the step from no
    // status source to one, where seen may still hold an equal but older status while the line
    // shows the disabled text.
    if (!status_.made || !status_.had || status_.locale != locale || !(st == status_.seen)) {
      statusLineOf(&st, status_.line);
      // The status is moved away here, so the line has to be built from it first.
      status_.seen = std::move(st);
      status_.had = true;
    }
  } else if (!status_.made || status_.had || status_.locale != locale) {
    statusLineOf(nullptr, status_.line);
    status_.had = false;
  }
  status_.made = true;
  status_.locale = locale;
  ui::Text(ctx, status_.line).Muted();
  return changed;
}

bool SettingsModel::contentPrefsRow(Ctx& ctx) {
  ui::Text(ctx, tr("cloud_sync_content_scope")).Muted();
  bool changed = false;
  // Every switch is declared on every pass, even after one has reported a change; leaving the loop
  // early would drop the remaining rows from the page.
  for (const contentSwitch& c : kContentSwitches) {
    bool& flag = Store->CloudSyncContent.*c.field;
    if (seenSwitch(c.key, flag)) changed = true;
    switchWithHint(ctx, flag, tr(c.label), tr(c.hint));
  }
  return changed;
}

void SettingsModel::e2eKeyRow(Ctx& ctx) {
  ui::Text(ctx, tr("e2e_key")).Muted();
  ui::Row(ctx).Gap(8).FillWidth().Items(nodra::base::Align::kCenter).Children([&] {
    const std::string_view label = tr("e2e_key");
    // The explicit ID is given to the field and to applyHint alike, which ties the label to this
    // very field.
    const nodra::base::Option id[] = {ui::WithID(ui::ID(ctx))};
    Box field = ui::TextField(ctx, &e2eDraft, label, tr("e2e_key_placeholder"), id).Grow(1);
    applyHint(field, id[0].ID, label, "");
    // Masked until revealed: no accessibility node and no copy carry it.
    if (!e2eRevealed) field.Secure();
    if (ui::Button(ctx, tr(e2eRevealed ? "hide" : "e2e_key_reveal")).Ghost().Clicked()) {
      e2eRevealed = !e2eRevealed;
    }
  });
  line_.assign(tr("e2e_fingerprint"));
  line_ += ": ";
  line_ += Store->E2EFingerprint;
  ui::Text(ctx, line_).Muted();
  ui::Row(ctx).Gap(8).Children([&] {
    // Only fills the draft. Nothing is stored or in use until the confirm button is clicked.
    if (ui::Button(ctx, tr("e2e_generate")).Clicked()) e2eDraft = e2e::Generate();
    // A click with a blank draft does nothing at all: the stored key stays and an earlier error
    // remains on screen.
    if (ui::Button(ctx, tr("confirm")).Clicked() && !blankKey(e2eDraft)) {
      if (applyE2EKey(e2eDraft)) {
        e2eError.clear();
        // Saved here because this row returns nothing, so a new fingerprint does not show in the
        // result of syncGroup.
        persist();
      } else {
        // keyRefused_ tells the two failures apart: the store would not take a valid key, or the
        // text was no key. It describes the latest applyE2EKey call only.
        e2eError.assign(tr(keyRefused_ ? "secret_reenter_hint" : "e2e_invalid"));
      }
    }
  });
  if (!e2eError.empty()) caption(ctx, e2eError);
}

// Parses first, stores second and publishes the fingerprint last, so a failure at either of the
// first two steps leaves the fingerprint unchanged.
bool SettingsModel::applyE2EKey(const std::string& text) {
  const std::shared_ptr<e2e::Keys> keys = e2e::Parse(text);
  keyRefused_ = false;
  if (!keys) return false;
  // A key the credential store refused is not in use: the fingerprint and
  // the draft stay as they are.
  if (!saveSecret(&Secrets::E2EKey, text)) {
    keyRefused_ = true;
    return false;
  }
  if (Store) Store->E2EFingerprint = keys->Fingerprint();
  if (backend) (void)backend->SettingSet("e2e_key_fingerprint", keys->Fingerprint());
  // The text parameter may be this same draft, as it is when called from e2eKeyRow, so it must not
  // be read after the clear.
  e2eDraft.clear();
  return true;
}

std::string SettingsModel::syncStatusLine() const {
  std::string out;
  statusLineInto(out);
  return out;
}

// Asks for a fresh status on every call and leaves the cached line of syncGroup alone.
void SettingsModel::statusLineInto(std::string& out) const {
  if (!SyncStatus) {
    statusLineOf(nullptr, out);
    return;
  }
  const syncStatusView st = SyncStatus();
  statusLineOf(&st, out);
}

// A null status reads as disabled. The output is cleared first, so a state not named below gives
// an empty line, and out must not be a string inside the status.
void SettingsModel::statusLineOf(const syncStatusView* status, std::string& out) {
  out.clear();
  if (status == nullptr) {
    out.assign(T("sync_status_disabled"));
    return;
  }
  const syncStatusView& st = *status;
  if (st.State == "idle") {
    out.assign(T("sync_status_idle"));
    // A time of 0 leaves out the last-sync part. With 3 uploaded, 2 received and none skipped, the
    // line is then the idle text followed by " ↑3 ↓2".
    if (st.LastSyncAt > 0) {
      out += " · ";
      out += T("sync_status_last");
      out += ": ";
      out += formatTimeMS(st.LastSyncAt);
    }
    out += " ↑";
    appendNumber(out, st.Uploaded);
    out += " ↓";
    appendNumber(out, st.Received);
    if (st.Skipped > 0) {
      out += " ⚠";
      appendNumber(out, st.Skipped);
    }
  } else if (st.State == "error") {
    out.assign(T("sync_status_error"));
    out += ": ";
    out += st.LastError;
  } else if (st.State == "syncing") {
    out.assign(T("sync_status_syncing"));
  } else if (st.State == "disabled") {
    out.assign(T("sync_status_disabled"));
  }
}

}  // namespace kavri::uiapp
