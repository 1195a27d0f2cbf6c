// The network wiring of the application object: the sync engine and the
// MQTT client built from the settings, their callbacks, the road of a text
// received over MQTT, the change notice, and the sync status of the tray.
//
// The callbacks that run on the engine's and the client's tasks read only the
// atomically published Sync, MQTT and mqttH and the values wireNetwork
// captured for them; everything else they reach by posting through the
// poster.
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal/i18n/i18n.h"
#include "internal/mqttsvc/client.h"
#include "internal/mqttsvc/handler.h"
#include "internal/syncsvc/engine.h"
#include "internal/uiapp/app.h"
#include "nodra/app/services.h"
#include "support/log.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace kavri::uiapp {

namespace {

constexpr std::string_view kAnonIDKey = "app.anon_id";
constexpr std::string_view kRetainedDigestKey = "mqtt_last_retained_sha256";
constexpr int kPlainMQTTPort = 1883;
constexpr size_t kNoticeRunes = 120;
constexpr int64_t kNoticeRepeatMillis = 10000;

std::string crlfToLF(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// The words of the text joined by single blanks, cut to kNoticeRunes code
// points with "…".
std::string noticeBody(std::string_view text) {
  std::string out;
  size_t runes = 0;
  bool gap = false, cut = false;
  while (!text.empty()) {
    support::DecodedRune d = support::DecodeRune(text);
    std::string_view bytes = text.substr(0, d.size);
    text.remove_prefix(d.size);
    if (support::unicode::IsWhiteSpace(d.rune)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) {
      if (runes == kNoticeRunes) {
        cut = true;
        break;
      }
      out += ' ';
      ++runes;
    }
    gap = false;
    if (runes == kNoticeRunes) {
      cut = true;
      break;
    }
    out += bytes;
    ++runes;
  }
  if (cut) out += "…";
  return out;
}

}  // namespace

// ---- Identity ----

std::string App::deviceID() {
  // Only this function writes the key (sync leaves it local), so the value
  // read or stored once stays the device's for the process.
  if (!device_id_.empty()) return device_id_;
  if (Store) {
    if (auto v = Store->SettingGet(kAnonIDKey); v && *v && !(*v)->empty()) {
      device_id_ = std::move(**v);
      return device_id_;
    }
  }
  std::string id = newDeviceID();
  if (Store && Store->SettingSet(kAnonIDKey, id)) device_id_ = id;
  return id;
}

std::string App::mqttClientID() { return "kavri_" + shortHash(deviceID()); }

// ---- Wiring ----

void App::reap(std::function<void()> end) {
  if (!reaper_.joinable()) {
    reaper_ = std::thread([this] {
      while (auto next = reap_queue_.Receive()) (*next)();
    });
  }
  // Closed (stopAll has run): the caller ends it itself. Both run on the
  // user-interface thread.
  if (reap_queue_.Closed()) {
    end();
    return;
  }
  (void)reap_queue_.Send(std::move(end));
}

void App::reapEngine(std::shared_ptr<syncsvc::Engine> engine) {
  reap([engine = std::move(engine)]() mutable {
    // Other tasks hold an engine only around a call that does not block (a
    // wake, a status copy): let them finish, so that the wait for the run in
    // progress happens here and never on their task.
    while (engine.use_count() > 1) std::this_thread::yield();
    engine.reset();
  });
}

void App::stopReaper() {
  reap_queue_.Close();
  if (reaper_.joinable()) reaper_.join();
}

void App::stopEngine() {
  engine_for_.reset();
  ++sync_gen_;
  if (auto old = Sync.exchange(nullptr)) {
    old->Stop();
    reapEngine(std::move(old));
  }
}

void App::closeClient() {
  client_for_.reset();
  std::shared_ptr<mqttsvc::Handler> router = mqttH.exchange(nullptr);
  if (auto old = MQTT.exchange(nullptr)) {
    old->Stop();
    (void)old->Close();
  }
  // Close has ended the receive task (the loop itself returns on the runner
  // once the stop has reached it), so the router has seen every retained
  // text of its client: the next router starts from its digest.
  if (router) carried_digest_ = router->RetainedDigest();
}

std::shared_ptr<Settings> App::reloadWhileClosing(const Secrets& secrets) {
  if (!Store || !settings || !client_for_ || !client_for_->On) return nullptr;
  if (clientInputsFor(*settings, secrets) == *client_for_) return nullptr;
  // The runner takes the job once the client's loop has returned (the stop
  // in closeClient), and reads the record while this thread closes the
  // client.
  auto loaded = std::make_shared<std::promise<std::shared_ptr<Settings>>>();
  std::future<std::shared_ptr<Settings>> fresh = loaded->get_future();
  if (!onRunner([loaded, db = Store] { loaded->set_value(LoadSettings(*db)); })) return nullptr;
  closeClient();
  return fresh.get();
}

bool App::onRunner(std::function<void()> job) {
  // One task runs the connection loops in turn (a client's loop returns
  // once it is stopped, and the next client's starts after it), so that a
  // save starts no thread on this thread; it also reads the record for a
  // save that closes the client meanwhile.
  if (!mqtt_runner_.joinable() && !mqtt_runs_.Closed()) {
    mqtt_runner_ = std::thread([this] {
      while (auto next = mqtt_runs_.Receive()) (*next)();
    });
  }
  return mqtt_runs_.Send(std::move(job));
}

bool App::runClient(std::shared_ptr<mqttsvc::Client> client) {
  return onRunner([client = std::move(client)] { client->Run(); });
}

void App::stopRunner() {
  mqtt_runs_.Close();
  if (mqtt_runner_.joinable()) mqtt_runner_.join();
}

void App::wireNetwork() { wire(/*always=*/true, nullptr); }

App::engineInputs App::engineInputsFor(const Settings& s, const Secrets& secrets) {
  return {.On = s.CloudSyncEnabled && !s.CloudSyncURL.empty(),
          .URL = s.CloudSyncURL,
          .User = s.CloudSyncUser,
          .Password = secrets.WebDAVPassword,
          .BasePath = s.CloudSyncBasePath,
          .Key = secrets.E2EKey,
          .IntervalSec = s.CloudSyncIntervalSec,
          .Topic = s.MqttTopic};
}

App::clientInputs App::clientInputsFor(const Settings& s, const Secrets& secrets) {
  return {.On = s.MqttEnabled && !s.MqttServer.empty(),
          .Server = s.MqttServer,
          .Port = s.MqttPort,
          .User = s.MqttUser,
          .Password = secrets.MQTTPassword,
          .Topic = s.MqttTopic,
          .Notification = s.MqttNotification,
          .Key = secrets.E2EKey,
          .ScopeURL = s.CloudSyncURL,
          .ScopeUser = s.CloudSyncUser,
          .ScopeBasePath = s.CloudSyncBasePath};
}

void App::wire(bool always, const Secrets* loaded) {
  if (!Store || !settings) return;
  const Settings& s = *settings;
  Secrets own;
  const Secrets& secrets = loaded ? *loaded : (own = LoadSecrets());
  const bool sync_on = s.CloudSyncEnabled && !s.CloudSyncURL.empty();
  const bool mqtt_on = s.MqttEnabled && !s.MqttServer.empty();
  const std::string topic = s.MqttTopic;

  // What each half is built from. The device identity and the data folder
  // stay for the process; the retained digest is the router's own record.
  engineInputs engine_in = engineInputsFor(s, secrets);
  clientInputs client_in = clientInputsFor(s, secrets);
  // A save that changes nothing a half is built from keeps that half: its
  // connection, its subscriptions and its schedule go on undisturbed. A
  // client that could not be made is tried again.
  const bool keep_engine = !always && engine_for_ == engine_in;
  const bool keep_client = !always && client_for_ == client_in && (!mqtt_on || MQTT.load());
  if (keep_engine && keep_client) {
    startRecoveryLoop();
    return;
  }

  std::shared_ptr<e2e::Keys> keys;
  bool broken = false;
  if (!secrets.E2EKey.empty()) {
    keys = e2e::Parse(secrets.E2EKey);
    broken = keys == nullptr;
  }
  // A damaged key keeps everything closed: no engine (it would write in
  // plain JSON) and a router that opens nothing.
  if (broken && (sync_on || mqtt_on))
    support::LogLine("kavri: e2e key unparseable; sync stays off");

  const std::optional<std::string> scope =
      mqttsvc::WebDAVScope(s.CloudSyncURL, s.CloudSyncUser, s.CloudSyncBasePath);

  if (!keep_engine) {
    stopEngine();
    e2e_broken_ = sync_on && broken;
    if (sync_on && !broken) {
      const std::string device = deviceID();
      const uint64_t gen = sync_gen_.load();
      syncsvc::Config cfg;
      cfg.DeviceID = device;
      cfg.Enabled = true;
      cfg.URL = s.CloudSyncURL;
      cfg.User = s.CloudSyncUser;
      cfg.Password = secrets.WebDAVPassword;
      cfg.BasePath = s.CloudSyncBasePath;
      cfg.E2E = keys;
      cfg.Store = Store;
      cfg.DataDir = DataDir;
      cfg.Secrets = syncsvc::StoreSettingsKey(Store);
      cfg.Notifier = [this, device, scope, topic] {
        if (scope) publishNotice(device, *scope, topic);
      };
      cfg.OnStatus = [this, p = posts_, gen](const syncsvc::Status& st) {
        refreshTrayTooltip();
        p->post([this, gen, state = st.State] { onSyncStatus(gen, state); });
      };
      std::shared_ptr<syncsvc::Engine> engine = syncsvc::NewEngine(std::move(cfg));
      Sync.store(engine);
      engine->Start(static_cast<int>(s.CloudSyncIntervalSec));
    }
    engine_for_ = std::move(engine_in);
  }

  if (keep_client) {
    startRecoveryLoop();
    return;
  }
  closeClient();
  if (mqtt_on) {
    mqttsvc::Config mc;
    mc.Host = s.MqttServer;
    mc.Port = static_cast<int>(s.MqttPort);
    mc.User = s.MqttUser;
    mc.Pass = secrets.MQTTPassword;
    mc.ClientID = mqttClientID();
    mc.Topic = topic;
    // TLS on every port but the registered plain MQTT port: the password and
    // the texts never cross the network in the clear by a port's accident.
    mc.SSL = (mc.Port == 0 ? kPlainMQTTPort : mc.Port) != kPlainMQTTPort;
    mc.TLSInsecure = false;
    auto made = mqttsvc::Client::New(std::move(mc), mqttOptions);
    if (!made) {
      support::Logf("kavri: mqtt: {}", made.error());
    } else {
      std::shared_ptr<mqttsvc::Client> client = std::move(*made);
      const bool notice = s.MqttNotification;
      std::shared_ptr<mqttsvc::Handler> router = mqttsvc::NewHandler(
          deviceID(), topic, [this, notice](const std::string& text) { ingestMQTT(text, notice); },
          [this] {
            if (auto engine = Sync.load()) engine->RequestSync();
          },
          [db = Store](const std::string& digest) {
            (void)db->SettingSet(kRetainedDigestKey, digest);
          },
          openMQTTFor(secrets.E2EKey), support::NowMillis);
      if (scope) router->SetScope(*scope);
      router->SetOwnTopic(topic);
      client->OnMessage([router](std::string_view t, std::string_view payload, bool retained) {
        router->Message(t, payload, retained);
      });
      // The callback lives inside the client and runs only on its loop.
      client->OnConnect([c = client.get(), topic] {
        if (auto st = c->Subscribe(topic); !st) {
          support::Logf("kavri: mqtt subscribe {}: {}", topic, st.error());
        }
        if (auto st = c->Subscribe(mqttsvc::NotificationTopic(topic)); !st) {
          support::Logf("kavri: mqtt subscribe notice: {}", st.error());
        }
      });
      if (carried_digest_) {
        router->SetRetainedDigest(*std::exchange(carried_digest_, std::nullopt));
      } else if (auto d = Store->SettingGet(kRetainedDigestKey); d && *d) {
        router->SetRetainedDigest(**d);
      }
      if (runClient(client)) {
        MQTT.store(client);
        mqttH.store(router);
      } else {
        // Stopped (stopAll has run): nothing starts any more.
        client->Stop();
        (void)client->Close();
      }
    }
  }
  client_for_ = std::move(client_in);
  startRecoveryLoop();
}

void App::onSyncStatus(uint64_t generation, const std::string& state) {
  if (generation != sync_gen_.load()) return;
  if (state == "syncing") {
    if (!awakeSync) awakeSync = holdAwake("sync");
  } else if (awakeSync) {
    std::exchange(awakeSync, nullptr)();
  }
}

// ---- Received texts ----

void App::ingestMQTT(const std::string& received, bool notice) {
  std::string text = crlfToLF(received);
  // The clipboard write never waits for the user-interface thread: wiring
  // the network again closes this client there and waits for this task.
  (void)writeOwn([&] { return nodra::app::SetClipboardText(text); });
  if (!Pipeline) return;
  clipops::CaptureInput in;
  in.Kind = clipops::ClipKind::kText;
  in.Text = text;
  in.SourceApp = "mqtt";
  in.CapturedAt = nowMS();
  auto captured = Pipeline->Capture(std::move(in));
  if (!captured) return;
  if (captured->Entry.ID != 0) onCaptured(!captured->Duplicate, captured->Entry);
  if (notice) notifyIncoming(text);
}

void App::notifyIncoming(const std::string& text) {
  std::string body = noticeBody(text);
  {
    std::scoped_lock lock(notifyMu);
    const int64_t now = nowMS();
    if (body == lastNotified && now - lastNotifiedAt < kNoticeRepeatMillis) return;
    lastNotified = body;
    lastNotifiedAt = now;
  }
  posts_->post([this, body = std::move(body)] {
    std::string title(i18n::T("app_name"));
    if (main.Notify) {
      main.Notify(title, body);
    } else {
      notify(title, body);
    }
  });
}

void App::publishNotice(const std::string& device_id, const std::string& scope,
                        const std::string& topic) {
  std::shared_ptr<mqttsvc::Client> client = MQTT.load();
  if (!client) return;
  auto notice = mqttsvc::EncodeNotice(scope, device_id);
  if (!notice) return;
  (void)client->Publish(mqttsvc::NotificationTopic(topic), *notice, 1, false);
}

// ---- Status ----

uiapp::syncStatusView App::syncStatusView() {
  std::shared_ptr<syncsvc::Engine> engine = Sync.load();
  if (!engine) {
    if (e2e_broken_) return {.State = "error", .LastError = "e2e key unparseable"};
    return {.State = "disabled"};
  }
  syncsvc::Status st = engine->Status();
  return {.State = st.State,
          .LastSyncAt = st.LastSyncAt,
          .LastError = st.LastError,
          .Uploaded = st.Uploaded,
          .Received = st.Received,
          .Skipped = st.Skipped};
}

std::string App::trayTooltip() { return trayTooltipFor(syncStatusView()); }

void App::refreshTrayTooltip() {
  posts_->post([this] {
    if (status && !status->removed()) status->SetTooltip(trayTooltip());
  });
}

}  // namespace kavri::uiapp
