// The network wiring against a local mosquitto (started here; run with
// KAVRI_SOURCE_DIR set to the repository root):
//  - MQTT to history: 1,000 texts published to the broker until each is
//    stored and the history model reloaded, beside 1,000 Pipeline::Capture
//    calls of the same texts in this binary (texts per second, "texts_per_s");
//  - one onSettingsSaved with a connected client (its time on the
//    user-interface thread), beside a bare Client::Close of the same
//    connection ("median_us", "p99_us").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/mqttsvc/client.h"
#include "internal/mqttsvc/testutil.h"
#include "internal/uiapp/app.h"
#include "nodra/app/driver.h"
#include "support/bench/percentiles.h"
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

// The user-interface thread's time of one save with a connected client.
void BM_SaveWithConnectedClient(benchmark::State& state) {
  if (!Broker()) return state.SkipWithError("no broker");
  const std::string topic = "bench/save/" + std::to_string(++round_);
  Wired w(topic);
  if (!w.ok) return state.SkipWithError("start failed");
  mt::Recorder rec;
  auto peer = Peer(rec);
  if (!peer || !w.Ready(*peer, topic)) return state.SkipWithError("not connected");
  std::vector<double> us;
  for (auto _ : state) {
    state.PauseTiming();
    if (!w.Until([&] {
          auto c = w.a.MQTT.load();
          return c && c->Connected();
        })) {
      return state.SkipWithError("no connection");
    }
    state.ResumeTiming();
    const auto t0 = Clock::now();
    w.a.onSettingsSaved();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  support::bench::SetPercentiles(state, us);
  (void)peer->Close();
}
BENCHMARK(BM_SaveWithConnectedClient)->Unit(benchmark::kMicrosecond)->Iterations(50);

// A bare Stop and Close of a connected client of the same configuration.
void BM_CloseConnectedClient(benchmark::State& state) {
  if (!Broker()) return state.SkipWithError("no broker");
  const auto& info = Broker()->Info();
  std::vector<double> us;
  for (auto _ : state) {
    state.PauseTiming();
    auto made =
        mqttsvc::Client::New(mt::ConfigFor(info, true, "kavri_bench_close"), BrokerOptions());
    if (!made) return state.SkipWithError("client");
    std::shared_ptr<mqttsvc::Client> c = std::move(*made);
    std::thread run([c] { c->Run(); });
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!c->Connected() && Clock::now() < deadline) std::this_thread::yield();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    c->Stop();
    (void)c->Close();
    run.join();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  support::bench::SetPercentiles(state, us);
}
BENCHMARK(BM_CloseConnectedClient)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
}  // namespace kavri::uiapp
