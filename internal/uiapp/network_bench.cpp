// The network wiring against a local mosquitto (started here; run with
// KAVRI_SOURCE_DIR set to the repository root):
//  - MQTT to history: 1,000 texts published to the broker until each is
//    stored and the history model reloaded, beside 1,000 Pipeline::Capture
//    calls of the same texts in this binary (texts per second, "texts_per_s");
//  - one onSettingsSaved with a connected client (its time on the
//    user-interface thread) against a bare Stop and Close of a connected
//    client of the same configuration, paired and in turns of order
//    (medians "save_us" and "close_us", their "ratio"); the save changes a
//    setting of the client, so that it builds the client again;
//  - a save that changes no setting of the network, with a connected client.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/mqttsvc/client.h"
#include "internal/mqttsvc/testutil.h"
#include "internal/uiapp/app.h"
#include "nodra/app/driver.h"
#include "support/bench/benchalloc.h"
#include "support/netstream/testbroker.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

using Clock = std::chrono::steady_clock;
using support::netstream::testing::TestBroker;
namespace mt = mqttsvc::testing;

constexpr int kTexts = 1000;

TestBroker* Broker() { return support::netstream::testing::SharedBroker(); }

mqttsvc::Options BrokerOptions() {
  mqttsvc::Options o = mt::FastOptions();
  o.ping_interval = std::chrono::seconds(60);
  o.pong_timeout = std::chrono::seconds(120);
  o.ca_file = Broker()->Info().ca_file;
  return o;
}

// An App on the headless driver wired to the broker (TLS on its port).
struct Wired {
  explicit Wired(const std::string& topic) : installed(nodra::app::InstallDriver(driver)) {
    auto s = store::Open(dir.File("kavri.db"));
    if (!s) std::abort();
    db = std::move(*s);
    const auto& info = Broker()->Info();
    (void)db->SettingSet("app.max_history", "0");
    (void)db->SettingSet("app.language", "en");
    a.Store = db;
    a.DataDir = dir.path().string();
    a.Pipeline = std::make_shared<clipops::Pipeline>(db, a.DataDir);
    a.soundHook = [](int) {};
    a.mqttOptions = BrokerOptions();
    a.recovery = std::make_unique<RecoveryDetector>();
    a.recovery->route = [] { return std::string("192.0.2.10"); };
    (void)Secrets{.MQTTPassword = info.pass}.SaveSecrets();
    Options o{.NoTray = true, .NoStartupCapture = true, .Version = "0.2.0"};
    ok = bool(driver.Start([&](nodra::app::Application& running) { return a.start(running, o); }));
    if (!ok) return;
    Settings& st = *a.settings;
    st.MqttEnabled = true;
    st.MqttServer = "localhost";
    st.MqttPort = info.tls_port;
    st.MqttUser = info.user;
    st.MqttTopic = topic;
    st.MqttNotification = false;
    st.Save(*db);
    a.onSettingsSaved();
  }
  ~Wired() {
    a.quit();
    driver.RunUntilIdle();
    (void)db->Close();
  }
  // Until the client is connected and subscribed: a retained probe arrives.
  bool Ready(mqttsvc::Client& peer, const std::string& topic) {
    if (!peer.Publish(topic, "probe", 1, true)) return false;
    return Until([&] { return !a.main.Entries.empty() && a.main.Entries[0].Content == "probe"; });
  }
  template <class F>
  bool Until(F done) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      if (driver.RunUntilIdle() == 0) std::this_thread::yield();
    }
    return true;
  }

  nodra::app::Driver driver;
  nodra::app::DriverInstallation installed;
  support::testutil::TempDir dir;
  std::shared_ptr<store::Store> db;
  App a;
  bool ok = false;
};

std::unique_ptr<mqttsvc::Client> Peer(mt::Recorder& rec) {
  auto made = mqttsvc::Client::New(mt::ConfigFor(Broker()->Info(), true, "kavri_bench_peer"),
                                   BrokerOptions());
  if (!made) return nullptr;
  rec.Attach(**made);
  if (!(*made)->Dial()) return nullptr;
  return std::move(*made);
}

int round_ = 0;  // every round's texts are new

void BM_MQTTToHistory(benchmark::State& state) {
  if (!Broker()) return state.SkipWithError("no broker");
  const std::string topic = "bench/texts/" + std::to_string(++round_);
  Wired w(topic);
  if (!w.ok) return state.SkipWithError("start failed");
  mt::Recorder rec;
  auto peer = Peer(rec);
  if (!peer || !w.Ready(*peer, topic)) return state.SkipWithError("not connected");
  for (auto _ : state) {
    const int base = ++round_ * kTexts;
    for (int i = 0; i < kTexts; ++i) {
      if (!peer->Publish(topic, "text " + std::to_string(base + i), 0, false)) {
        return state.SkipWithError("publish");
      }
    }
    const std::string last = "text " + std::to_string(base + kTexts - 1);
    if (!w.Until(
            [&] { return !w.a.main.Entries.empty() && w.a.main.Entries[0].Content == last; })) {
      return state.SkipWithError("texts did not arrive");
    }
  }
  state.counters["texts_per_s"] =
      benchmark::Counter(double(kTexts) * state.iterations(), benchmark::Counter::kIsRate);
  (void)peer->Close();
}
BENCHMARK(BM_MQTTToHistory)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CaptureSameTexts(benchmark::State& state) {
  support::testutil::TempDir dir;
  auto s = store::Open(dir.File("kavri.db"));
  if (!s) return state.SkipWithError("store");
  std::shared_ptr<store::Store> db = std::move(*s);
  clipops::Pipeline pipeline(db, dir.path().string());
  for (auto _ : state) {
    const int base = ++round_ * kTexts;
    for (int i = 0; i < kTexts; ++i) {
      clipops::CaptureInput in;
      in.Text = "text " + std::to_string(base + i);
      in.SourceApp = "mqtt";
      in.CapturedAt = 2'000'000'000'000 + base + i;
      if (!pipeline.Capture(std::move(in))) return state.SkipWithError("capture");
    }
  }
  state.counters["texts_per_s"] =
      benchmark::Counter(double(kTexts) * state.iterations(), benchmark::Counter::kIsRate);
  (void)db->Close();
}
BENCHMARK(BM_CaptureSameTexts)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A connected client of the App's configuration, as the App wires one: its
// loop on a thread of its own and the two subscriptions of its connect
// callback.
struct BareClient {
  explicit BareClient(const std::string& topic) {
    auto made = mqttsvc::Client::New(mt::ConfigFor(Broker()->Info(), true, "kavri_bench_close"),
                                     BrokerOptions());
    if (!made) return;
    client = std::move(*made);
    client->OnConnect([this, topic] {
      (void)client->Subscribe(topic);
      (void)client->Subscribe(mqttsvc::NotificationTopic(topic));
      subscribed = true;
    });
    run = std::thread([c = client] { c->Run(); });
  }
  ~BareClient() {
    if (client) {
      client->Stop();
      (void)client->Close();
    }
    if (run.joinable()) run.join();
  }
  bool Ready() {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!(client && client->Connected() && subscribed)) {
      if (Clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  std::shared_ptr<mqttsvc::Client> client;
  std::atomic<bool> subscribed{false};
  std::thread run;
};

// Until the App's client is connected and its subscriptions are answered
// (the user saves long after the client connected).
bool Settled(Wired& w) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  int quiet = 0;
  while (quiet < 20) {
    if (Clock::now() > deadline) return false;
    auto c = w.a.MQTT.load();
    if (c && c->Connected() && c->WaitingForTest() == 0) {
      ++quiet;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      quiet = 0;
      w.driver.RunUntilIdle();
      std::this_thread::yield();
    }
  }
  return true;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One save with a connected client (its time on the user-interface thread)
// against a bare Stop and Close of a connected client of the same
// configuration, paired: every iteration measures one of each, in turns of
// order, so both see the machine in the same state. The counters are the
// medians of each ("save_us", "close_us"), their ratio ("ratio", the figure:
// at most 1.2), the median of the per-pair ratios ("pair_ratio") and the
// allocations of one save and of one close (every thread of the process).
void BM_SaveAgainstBareClose(benchmark::State& state) {
  if (!Broker()) return state.SkipWithError("no broker");
  const std::string topic = "bench/save/" + std::to_string(++round_);
  Wired w(topic);
  if (!w.ok) return state.SkipWithError("start failed");
  mt::Recorder rec;
  auto peer = Peer(rec);
  if (!peer || !w.Ready(*peer, topic)) return state.SkipWithError("not connected");
  std::vector<double> save_us, close_us, pair;
  std::vector<double> save_allocs, close_allocs;
  bool save_first = true;
  for (auto _ : state) {
    state.PauseTiming();
    BareClient bare(topic);
    if (!bare.Ready() || !Settled(w)) return state.SkipWithError("no connection");
    double save = 0, close = 0;
    // The settings window has written one changed setting of the client's
    // (the notices switch): the save builds the client again.
    w.a.settings->MqttNotification = !w.a.settings->MqttNotification;
    w.a.settings->Save(*w.db);
    auto time_save = [&] {
      const long allocs = support::bench::allocations.load();
      const auto t0 = Clock::now();
      w.a.onSettingsSaved();
      save = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      save_allocs.push_back(double(support::bench::allocations.load() - allocs));
    };
    auto time_close = [&] {
      const long allocs = support::bench::allocations.load();
      const auto t0 = Clock::now();
      bare.client->Stop();
      (void)bare.client->Close();
      close = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      close_allocs.push_back(double(support::bench::allocations.load() - allocs));
    };
    if (save_first) {
      time_save();
      time_close();
    } else {
      time_close();
      time_save();
    }
    save_first = !save_first;
    save_us.push_back(save);
    close_us.push_back(close);
    pair.push_back(save / close);
    state.ResumeTiming();
  }
  const double save_median = Median(save_us), close_median = Median(close_us);
  state.counters["save_us"] = save_median;
  state.counters["close_us"] = close_median;
  state.counters["ratio"] = close_median > 0 ? save_median / close_median : 0;
  state.counters["pair_ratio"] = Median(pair);
  state.counters["save_allocs"] = Median(save_allocs);
  state.counters["close_allocs"] = Median(close_allocs);
  (void)peer->Close();
}
BENCHMARK(BM_SaveAgainstBareClose)->Unit(benchmark::kMillisecond)->Iterations(200);

// A save that changes no setting of the network (the paste sound), with a
// connected client: its time on the user-interface thread ("save_us",
// median) and its allocations.
void BM_SaveOfAnotherSetting(benchmark::State& state) {
  if (!Broker()) return state.SkipWithError("no broker");
  const std::string topic = "bench/save/" + std::to_string(++round_);
  Wired w(topic);
  if (!w.ok) return state.SkipWithError("start failed");
  mt::Recorder rec;
  auto peer = Peer(rec);
  if (!peer || !w.Ready(*peer, topic)) return state.SkipWithError("not connected");
  std::vector<double> save_us, save_allocs;
  for (auto _ : state) {
    state.PauseTiming();
    if (!Settled(w)) return state.SkipWithError("no connection");
    w.a.settings->SoundPasteEnabled = !w.a.settings->SoundPasteEnabled;
    w.a.settings->Save(*w.db);
    const long allocs = support::bench::allocations.load();
    const auto t0 = Clock::now();
    w.a.onSettingsSaved();
    save_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    save_allocs.push_back(double(support::bench::allocations.load() - allocs));
    state.ResumeTiming();
  }
  state.counters["save_us"] = Median(save_us);
  state.counters["save_allocs"] = Median(save_allocs);
  (void)peer->Close();
}
BENCHMARK(BM_SaveOfAnotherSetting)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace kavri::uiapp
