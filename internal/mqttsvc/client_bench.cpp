// Benchmarks against a local mosquitto (started here; run with KAVRI_SOURCE_DIR
// set to the repository root).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "internal/mqttsvc/client.h"
#include "internal/mqttsvc/testutil.h"
#include "support/bench/percentiles.h"
#include "support/netstream/testbroker.h"

namespace kavri::mqttsvc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::netstream::testing::TestBroker;

TestBroker* Broker() { return support::netstream::testing::SharedBroker(); }

// Publish a 1 KB message at QoS 1 (waiting for its PUBACK) to a topic the
// same client subscribes, until the broker has delivered it back.
void BM_RoundTrip1KBQos1(benchmark::State& state) {
  TestBroker* broker = Broker();
  if (broker == nullptr) return state.SkipWithError("no broker");
  const bool tls = state.range(0) != 0;
  Options o = testing::FastOptions();
  o.ping_interval = 60s;
  o.pong_timeout = 120s;
  if (tls) o.ca_file = broker->Info().ca_file;
  auto client = std::move(*Client::New(testing::ConfigFor(broker->Info(), tls, "kavri_bench"), o));
  testing::Recorder rec;
  rec.Attach(*client);
  if (!client->Dial()) return state.SkipWithError("dial failed");
  if (!client->Subscribe("bench/rt")) return state.SkipWithError("subscribe failed");
  const std::string payload(1024, 'p');
  std::vector<double> us;
  size_t n = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!client->Publish("bench/rt", payload, 1, false)) return state.SkipWithError("publish");
    if (!rec.WaitMessages(++n, 5s)) return state.SkipWithError("no delivery");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  support::bench::SetPercentiles(state, us);
  (void)client->Close();
}
BENCHMARK(BM_RoundTrip1KBQos1)->Arg(0)->Arg(1)->ArgName("tls")->Unit(benchmark::kMicrosecond);

// From the start of the broker's restart (its own start-up included) to the
// client connected and subscribed once more, with back-off of 50 ms doubling
// to at most 400 ms.
void BM_ResubscribeAfterBrokerRestart(benchmark::State& state) {
  TestBroker* broker = Broker();
  if (broker == nullptr) return state.SkipWithError("no broker");
  auto client = std::move(*Client::New(testing::ConfigFor(broker->Info(), false, "kavri_bench_re"),
                                       testing::FastOptions()));
  testing::Recorder rec;
  rec.Attach(*client);
  client->OnConnect([&] {
    if (client->Subscribe("bench/re")) rec.Add([&] { ++rec.connects; });
  });
  std::thread run([&] { client->Run(); });
  if (!rec.WaitFor([&] { return rec.connects == 1; })) state.SkipWithError("no first connection");
  std::vector<double> us;
  int want = 1;
  for (auto _ : state) {
    broker->Stop();
    rec.WaitStatus(false);
    std::this_thread::sleep_for(200ms);  // a few failed attempts while the broker is away
    const auto start = Clock::now();
    broker->StartAgain();
    ++want;
    if (!rec.WaitFor([&] { return rec.connects >= want; }, 10s)) {
      state.SkipWithError("no reconnection");
      break;
    }
    const double t = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    us.push_back(t);
    state.SetIterationTime(t / 1e6);
  }
  support::bench::SetPercentiles(state, us);
  (void)client->Close();
  run.join();
}
BENCHMARK(BM_ResubscribeAfterBrokerRestart)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavri::mqttsvc

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  delete kavri::mqttsvc::Broker();
  benchmark::Shutdown();
  return 0;
}
