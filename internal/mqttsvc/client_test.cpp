#include "internal/mqttsvc/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "internal/mqttsvc/handler.h"
#include "internal/mqttsvc/testutil.h"
#include "support/netstream/netstream.h"
#include "support/netstream/testbroker.h"

namespace kavri::mqttsvc {
namespace {

using namespace std::chrono_literals;
using support::netstream::testing::TestBroker;
using testing::ConfigFor;
using testing::FastOptions;
using testing::Recorder;

std::string UniqueName(std::string_view prefix) {
  static std::atomic<int> n{0};
  static const unsigned salt = std::random_device{}();
  return fmt::format("{}{:08x}_{}", prefix, salt, n++);
}

class BrokerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    broker_ = TestBroker::Start(&error).release();
    ASSERT_NE(broker_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(broker_, nullptr); }

  const support::netstream::testing::BrokerInfo& Info() const { return broker_->Info(); }

  std::unique_ptr<Client> MakeClient(bool tls = false, Options o = FastOptions(),
                                     std::string id = "") {
    if (id.empty()) id = UniqueName("kavri_t");
    if (tls) o.ca_file = Info().ca_file;
    auto c = Client::New(ConfigFor(Info(), tls, id), o);
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
  }

  // A connected client whose callbacks go to `rec`.
  std::unique_ptr<Client> Connected(Recorder& rec, bool tls = false, Options o = FastOptions()) {
    auto c = MakeClient(tls, o);
    rec.Attach(*c);
    auto st = c->Dial();
    EXPECT_TRUE(st.has_value()) << st.error().Message();
    return c;
  }

  // Whether the broker's log gets a line with `needle` within the timeout.
  bool BrokerLogged(const std::string& needle, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string text;
    for (;;) {
      std::ifstream in(broker_->Dir() / "broker.log");
      std::stringstream ss;
      ss << in.rdbuf();
      text = ss.str();
      if (text.find(needle) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);  // polling a file another process writes
    }
  }

  static TestBroker* broker_;
};
TestBroker* BrokerTest::broker_ = nullptr;

#define REQUIRE_CONTROL()                                                              \
  do {                                                                                 \
    if (!broker_->Controllable()) GTEST_SKIP() << "needs a broker this test controls"; \
  } while (0)

TEST_F(BrokerTest, WrongPasswordNamesTheConnackCode) {
  Config cfg = ConfigFor(Info(), false, UniqueName("kavri_bad"));
  cfg.Pass = "wrong";
  auto c = Client::New(cfg, FastOptions());
  ASSERT_TRUE(c.has_value());
  auto st = (*c)->Dial();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "mqtt: CONNACK refused (code 5)");
  EXPECT_FALSE((*c)->Connected());
}

TEST_F(BrokerTest, ConnectsOverTcpAndTls) {
  struct Case {
    std::string name;
    bool tls, with_ca, insecure, ok;
  } cases[] = {
      {"tcp", false, false, false, true},
      {"tls with the test CA", true, true, false, true},
      {"tls insecure", true, false, true, true},
      {"tls against the system roots", true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tls && !c.with_ca && !c.insecure && testing::UnderWine()) continue;
    Config cfg = ConfigFor(Info(), c.tls, UniqueName("kavri_c"));
    cfg.TLSInsecure = c.insecure;
    Options o = FastOptions();
    if (c.with_ca) o.ca_file = Info().ca_file;
    auto client = std::move(*Client::New(cfg, o));
    Recorder rec;
    rec.Attach(*client);
    int connects = 0;
    client->OnConnect([&] { ++connects; });
    auto st = client->Dial();
    ASSERT_EQ(st.has_value(), c.ok) << (st ? "" : st.error().Message());
    EXPECT_EQ(client->Connected(), c.ok);
    EXPECT_EQ(connects, c.ok ? 1 : 0);
    EXPECT_EQ(rec.Statuses(), c.ok ? std::vector<bool>{true} : std::vector<bool>{});
    if (!c.ok) {
      EXPECT_EQ(st.error().Message().rfind("mqtt: dial: netstream: dial ", 0), 0u)
          << st.error().Message();
      continue;
    }
    // The connection carries traffic both ways.
    const std::string topic = UniqueName("t/conn/");
    ASSERT_TRUE(client->Subscribe(topic).has_value());
    ASSERT_TRUE(client->Publish(topic, "over " + c.name, 1, false).has_value());
    ASSERT_TRUE(rec.WaitMessages(1));
    EXPECT_EQ(rec.Messages()[0].payload, "over " + c.name);
    EXPECT_TRUE(client->Close().has_value());
    EXPECT_TRUE(rec.WaitStatus(false));
  }
}

TEST_F(BrokerTest, PublishesAtQos0And1ToItsOwnSubscription) {
  Recorder rec;
  auto c = Connected(rec);
  const std::string topic = UniqueName("t/self/");
  ASSERT_TRUE(c->Subscribe(topic).has_value());
  ASSERT_TRUE(c->Publish(topic, "one", 1, false).has_value());
  ASSERT_TRUE(c->Publish(topic, "zero", 0, false).has_value());
  ASSERT_TRUE(rec.WaitMessages(2));
  auto m = rec.Messages();
  EXPECT_EQ(m[0].topic, topic);
  EXPECT_EQ(m[0].payload, "one");
  EXPECT_EQ(m[1].payload, "zero");
  EXPECT_FALSE(m[0].retained);
  // Binary payloads pass unchanged.
  const std::string binary("\x00\xFF\r\n kve1", 9);
  ASSERT_TRUE(c->Publish(topic, binary, 1, false).has_value());
  ASSERT_TRUE(rec.WaitMessages(3));
  EXPECT_EQ(rec.Messages()[2].payload, binary);
}

#ifndef _WIN32
TEST_F(BrokerTest, Qos1TravelsBothWaysWithIndependentClients) {
  Recorder rec;
  auto c = Connected(rec);
  const std::string topic = UniqueName("t/both/");
  ASSERT_TRUE(c->Subscribe(topic).has_value());

  // Ours to mosquitto_sub, delivered at QoS 1.
  testing::MosquittoSub sub(Info(), topic, 1);
  ASSERT_TRUE(sub.WaitLine("Subscribed"));
  ASSERT_TRUE(c->Publish(topic, "to sub", 1, false).has_value());
  std::string line;
  ASSERT_TRUE(sub.WaitLine("MSG=", &line));
  EXPECT_EQ(line.substr(line.find("MSG=")), "MSG=" + topic + "|1|to sub\n");

  // mosquitto_pub to ours. The broker keeps one unacknowledged message in
  // flight, so the later ones arrive only when each was acknowledged.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(testing::MosquittoPub(Info(), topic, fmt::format("from pub {}", i), 1, false));
  }
  ASSERT_TRUE(rec.WaitMessages(4));  // our own "to sub" came back too
  auto m = rec.Messages();
  EXPECT_EQ(m[1].payload, "from pub 0");
  EXPECT_EQ(m[2].payload, "from pub 1");
  EXPECT_EQ(m[3].payload, "from pub 2");
}
#endif

TEST_F(BrokerTest, RetainedTextIsTakenOnceAcrossReconnections) {
  const std::string topic = UniqueName("t/retained/");
  {
    Recorder prec;
    auto publisher = Connected(prec);
    ASSERT_TRUE(publisher->Publish(topic, "kept text", 1, true).has_value());
    ASSERT_TRUE(publisher->Close().has_value());
  }
  std::vector<std::string> ingested, digests;
  auto handler = NewHandler(
      "this-device", topic, [&](const std::string& t) { ingested.push_back(t); }, [] {},
      [&](const std::string& d) { digests.push_back(d); });

  Recorder rec;
  Options o = FastOptions();
  o.backoff_base = 30s;  // Restart must not wait for it
  auto c = MakeClient(false, o);
  rec.Attach(*c);
  c->OnMessage([&](std::string_view t, std::string_view p, bool r) {
    handler->Message(t, p, r);
    rec.Add([&] { rec.messages_.push_back({std::string(t), std::string(p), r}); });
  });
  c->OnConnect([&] {
    (void)c->Subscribe(topic);
    rec.Add([&] { ++rec.connects; });
  });
  std::thread run([&] { c->Run(); });
  ASSERT_TRUE(rec.WaitMessages(1));
  EXPECT_TRUE(rec.Messages()[0].retained);
  c->Restart();  // the broker hands the retained text again
  ASSERT_TRUE(rec.WaitMessages(2));
  EXPECT_TRUE(rec.Messages()[1].retained);
  EXPECT_TRUE(c->Close().has_value());
  run.join();
  EXPECT_EQ(ingested, std::vector<std::string>{"kept text"});
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests[0], sha256Hex("kept text"));

  // Clear the retained message again.
  Recorder crec;
  auto cleaner = Connected(crec);
  ASSERT_TRUE(cleaner->Publish(topic, "", 1, true).has_value());
}

TEST_F(BrokerTest, PacketsUpToTheCeilingArriveAndLargerOnesDropTheConnection) {
  const std::string topic = UniqueName("t/big/");
  Recorder rec;
  auto receiver = Connected(rec);
  ASSERT_TRUE(receiver->Subscribe(topic).has_value());
  Recorder srec;
  auto sender = Connected(srec);
  // Delivered at QoS 0: remaining length = 2 + topic + payload.
  const size_t payload = 1048576 - 2 - topic.size();
  ASSERT_TRUE(sender->Publish(topic, std::string(payload, 'a'), 0, false).has_value());
  ASSERT_TRUE(rec.WaitMessages(1));
  EXPECT_EQ(rec.Messages()[0].payload.size(), payload);
  EXPECT_TRUE(receiver->Connected());

  ASSERT_TRUE(sender->Publish(topic, std::string(payload + 1, 'b'), 0, false).has_value());
  ASSERT_TRUE(rec.WaitStatus(false));
  EXPECT_FALSE(receiver->Connected());
  EXPECT_EQ(rec.Messages().size(), 1u);
}

TEST_F(BrokerTest, RestartDialsAgainWithoutWaiting) {
  Options o = FastOptions();
  o.backoff_base = 30s;
  o.backoff_cap = 60s;
  auto c = MakeClient(false, o);
  Recorder rec;
  rec.Attach(*c);
  c->OnConnect([&] { rec.Add([&] { ++rec.connects; }); });
  std::thread run([&] { c->Run(); });
  ASSERT_TRUE(rec.WaitFor([&] { return rec.connects == 1; }));
  c->Restart();
  ASSERT_TRUE(rec.WaitFor([&] { return rec.connects == 2; }, 5s));
  EXPECT_TRUE(c->Connected());
  EXPECT_TRUE(c->Close().has_value());
  run.join();
  EXPECT_FALSE(c->Connected());
}

TEST_F(BrokerTest, CloseSaysGoodbyeButStopThenCloseSendsNothing) {
  for (bool stop_first : {false, true}) {
    const std::string id = UniqueName(stop_first ? "kavri_stopclose" : "kavri_close");
    auto c = MakeClient(false, FastOptions(), id);
    ASSERT_TRUE(c->Dial().has_value());
    if (stop_first) c->Stop();
    EXPECT_TRUE(c->Close().has_value());
    EXPECT_FALSE(c->Connected());
    // mosquitto's words for a DISCONNECT and for a connection just closed.
    if (stop_first) {
      EXPECT_TRUE(BrokerLogged("Client " + id + " closed its connection."));
    } else {
      EXPECT_TRUE(BrokerLogged("Client " + id + " disconnected."));
    }
  }
}

TEST_F(BrokerTest, StopEndsRunAndRunStaysStopped) {
  auto c = MakeClient();
  Recorder rec;
  rec.Attach(*c);
  c->OnConnect([&] { rec.Add([&] { ++rec.connects; }); });
  auto run = std::async(std::launch::async, [&] { c->Run(); });
  ASSERT_TRUE(rec.WaitFor([&] { return rec.connects == 1; }));
  c->Stop();
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(c->Connected());  // Stop leaves the stream open
  EXPECT_TRUE(c->Close().has_value());
  EXPECT_FALSE(c->Connected());
  EXPECT_FALSE(c->Dial().has_value());
}

TEST_F(BrokerTest, DialRacingCloseLeavesNothingRunning) {
  // Close at many points of the connection's life: before, during and after
  // the dial and handshake.
  std::mt19937 rng(7);
  for (int i = 0; i < 30; ++i) {
    auto c = MakeClient(i % 2 == 1);
    Recorder rec;
    rec.Attach(*c);
    std::atomic<bool> closed{false};
    std::atomic<int> connects_after_close{0};
    c->OnConnect([&] {
      if (closed) ++connects_after_close;
    });
    std::thread run([&] { c->Run(); });
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));  // the race point
    EXPECT_TRUE(c->Close().has_value());
    closed = true;
    run.join();
    EXPECT_FALSE(c->Connected()) << i;
    auto s = rec.Statuses();
    EXPECT_EQ(std::count(s.begin(), s.end(), true), std::count(s.begin(), s.end(), false)) << i;
    EXPECT_EQ(connects_after_close, 0) << i;
  }
}

TEST_F(BrokerTest, DialInterruptedByCloseReturnsPromptly) {
  REQUIRE_CONTROL();
  // A paused broker completes TCP connections in the kernel but answers
  // nothing: TLS stops in its handshake, TCP in the MQTT handshake.
  ASSERT_TRUE(broker_->Pause());
  for (bool tls : {true, false}) {
    Options o = FastOptions();
    o.dial_timeout = 30s;
    o.handshake_timeout = 30s;
    auto c = MakeClient(tls, o);
    Recorder rec;
    rec.Attach(*c);
    bool connected_callback = false;
    c->OnConnect([&] { connected_callback = true; });
    auto dial = std::async(std::launch::async, [&] { return c->Dial(); });
    ASSERT_EQ(dial.wait_for(300ms), std::future_status::timeout) << tls;
    EXPECT_TRUE(c->Close().has_value());
    ASSERT_EQ(dial.wait_for(5s), std::future_status::ready) << tls;
    EXPECT_FALSE(dial.get().has_value());
    EXPECT_FALSE(c->Connected());
    EXPECT_FALSE(connected_callback);
    EXPECT_TRUE(rec.Statuses().empty());
  }
  ASSERT_TRUE(broker_->Resume());
}

TEST_F(BrokerTest, HandshakeWithoutAnswerTimesOut) {
  REQUIRE_CONTROL();
  ASSERT_TRUE(broker_->Pause());
  Options o = FastOptions();
  o.handshake_timeout = 300ms;
  auto c = MakeClient(false, o);
  auto st = c->Dial();
  ASSERT_TRUE(broker_->Resume());
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(support::Is(st.error(), support::netstream::kErrTimeout)) << st.error().Message();
  EXPECT_FALSE(c->Connected());
}

TEST_F(BrokerTest, AcknowledgementsTimeOut) {
  REQUIRE_CONTROL();
  Options o = FastOptions();
  o.ack_timeout = 300ms;
  o.pong_timeout = 60s;
  Recorder rec;
  auto c = Connected(rec, false, o);
  ASSERT_TRUE(broker_->Pause());
  auto pub = c->Publish("t/ack", "x", 1, false);
  auto sub = c->Subscribe("t/ack");
  ASSERT_TRUE(broker_->Resume());
  ASSERT_FALSE(pub.has_value());
  EXPECT_EQ(pub.error().Message(), "mqtt: PUBACK timeout");
  ASSERT_FALSE(sub.has_value());
  EXPECT_EQ(sub.error().Message(), "mqtt: SUBACK timeout");
  EXPECT_TRUE(c->Publish("t/ack", "x", 0, false).has_value());  // QoS 0 waits for nothing
}

// The owner stops or closes the client while a publish and a subscription
// wait for acknowledgements that a stalled broker does not send: both return
// kErrStopped at once, and the text already written still reaches a
// subscriber once the broker goes on.
TEST_F(BrokerTest, StopAndCloseEndTheWaitsForAcknowledgements) {
  REQUIRE_CONTROL();
  Options o = FastOptions();
  o.ack_timeout = 60s;
  o.ping_interval = 60s;  // no keep-alive verdict while the broker is paused
  o.pong_timeout = 120s;
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "Close" : "Stop");
    const std::string topic = UniqueName("t/ending/");
    Recorder rec_peer, rec;
    auto peer = Connected(rec_peer, false, o);
    ASSERT_TRUE(peer->Subscribe(topic).has_value());
    auto c = Connected(rec, false, o);
    ASSERT_TRUE(broker_->Pause());
    auto pub =
        std::async(std::launch::async, [&] { return c->Publish(topic, "in flight", 1, false); });
    auto sub = std::async(std::launch::async, [&] { return c->Subscribe(topic + "/x"); });
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (c->WaitingForTest() < 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(c->WaitingForTest(), 2u);
    if (close) {
      ASSERT_TRUE(c->Close().has_value());
    } else {
      c->Stop();
    }
    // Far below the acknowledgement time, far above a loaded machine's delay.
    const bool pub_done = pub.wait_for(5s) == std::future_status::ready;
    const bool sub_done = sub.wait_for(5s) == std::future_status::ready;
    ASSERT_TRUE(broker_->Resume());
    ASSERT_TRUE(pub_done && sub_done);
    for (auto* waited : {&pub, &sub}) {
      auto st = waited->get();
      ASSERT_FALSE(st.has_value());
      EXPECT_TRUE(support::Is(st.error(), kErrStopped)) << st.error().Message();
    }
    // A stopped client sends nothing new.
    auto later = c->Publish(topic, "after the stop", 1, false);
    ASSERT_FALSE(later.has_value());
    EXPECT_TRUE(support::Is(later.error(), kErrStopped)) << later.error().Message();
    EXPECT_EQ(c->WaitingForTest(), 0u);
    ASSERT_TRUE(rec_peer.WaitMessages(1));
    EXPECT_EQ(rec_peer.Messages()[0].payload, "in flight");
    EXPECT_TRUE(c->Close().has_value());
    EXPECT_TRUE(peer->Close().has_value());
  }
}

TEST_F(BrokerTest, KeepAliveHoldsTheConnectionAndDetectsADeadBroker) {
  REQUIRE_CONTROL();
  // PINGRESP ages are read from a manual clock, so a slow machine cannot make
  // a pong late, and the limit is passed exactly when the test says so.
  support::ManualClock clock(1'000'000);
  Options o = FastOptions();
  o.ping_interval = 50ms;
  o.ping_check = 10ms;
  o.pong_timeout = 600ms;
  o.clock = &clock;
  Recorder rec;
  auto c = Connected(rec, false, o);
  ASSERT_TRUE(c->Connected());
  // Polls every 5 ms until `pred` holds, for at most 10 s.
  auto poll = [](const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  };
  auto pong_at = [&](int64_t t) { return poll([&] { return c->LastPongForTest() == t; }); };
  ASSERT_TRUE(pong_at(1'000'000));  // the CONNACK counts as the first answer
  // Each PINGRESP restarts the age: twice 500 ms is more than the limit, but
  // a pong came in between.
  ASSERT_TRUE(pong_at(clock.Advance(500)));
  ASSERT_TRUE(pong_at(clock.Advance(500)));
  EXPECT_TRUE(c->Connected());

  // A broker that stops answering. Ages count from the last pong that came (one
  // may still have been on its way when the broker stopped); the clock never
  // moves back.
  ASSERT_TRUE(broker_->Pause());
  auto age_to = [&](int64_t age) {
    clock.Set(std::max(clock.NowMillis(), c->LastPongForTest() + age));
  };
  // At the limit the connection still stands (the checks run every 10 ms).
  age_to(600);
  EXPECT_FALSE(rec.WaitStatus(false, 200ms));
  EXPECT_TRUE(c->Connected());
  // One millisecond past it, the connection is lost.
  const bool lost = poll([&] {
    age_to(601);
    return !c->Connected();
  });
  ASSERT_TRUE(broker_->Resume());
  ASSERT_TRUE(lost);
  EXPECT_TRUE(rec.WaitStatus(false));
}

TEST_F(BrokerTest, StalledBrokerCannotHoldTheWriters) {
  REQUIRE_CONTROL();
  Options o = FastOptions();
  o.write_timeout = 500ms;
  o.pong_timeout = 60s;
  Recorder rec;
  auto c = Connected(rec, false, o);
  ASSERT_TRUE(broker_->Pause());
  const std::string big(8 << 20, 'x');  // more than the socket buffers hold
  const auto start = std::chrono::steady_clock::now();
  auto first = std::async(std::launch::async, [&] { return c->Publish("t/stall", big, 0, false); });
  auto second =
      std::async(std::launch::async, [&] { return c->Publish("t/stall", big, 0, false); });
  const bool first_done = first.wait_for(10s) == std::future_status::ready;
  const bool second_done = second.wait_for(10s) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(broker_->Resume());
  ASSERT_TRUE(first_done && second_done);
  EXPECT_FALSE(first.get().has_value() && second.get().has_value());
  // Far above the limits under test: this only catches a call that hangs,
  // and a loaded machine or Wine does not reach it.
  EXPECT_LT(took, 60s);
  EXPECT_TRUE(rec.WaitStatus(false));
  EXPECT_FALSE(c->Connected());
}

TEST_F(BrokerTest, ReconnectsWithBackoffAfterTheBrokerRestarts) {
  REQUIRE_CONTROL();
  const std::string topic = UniqueName("t/reconnect/");
  auto c = MakeClient();
  Recorder rec;
  rec.Attach(*c);
  c->OnConnect([&] {
    auto st = c->Subscribe(topic);
    rec.Add([&] { rec.connects += st.has_value() ? 1 : 0; });
  });
  std::thread run([&] { c->Run(); });
  ASSERT_TRUE(rec.WaitFor([&] { return rec.connects == 1; }));
  ASSERT_TRUE(broker_->Stop());
  ASSERT_TRUE(rec.WaitStatus(false));
  // Several attempts fail while the broker is away.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(broker_->StartAgain());
  ASSERT_TRUE(rec.WaitFor([&] { return rec.connects == 2; }));
  ASSERT_TRUE(c->Publish(topic, "after restart", 1, false).has_value());
  ASSERT_TRUE(rec.WaitMessages(1));
  EXPECT_EQ(rec.Messages()[0].payload, "after restart");
  EXPECT_TRUE(c->Close().has_value());
  run.join();
}

#ifndef _WIN32
// ---- packets no real broker sends, from a scripted one ----

std::string B(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

class FakeBrokerTest : public ::testing::Test {
 protected:
  // Dials the fake broker, which answers the CONNECT with `connack`.
  support::Status DialWith(Client& c, const std::string& connack) {
    auto dial = std::async(std::launch::async, [&] { return c.Dial(); });
    EXPECT_TRUE(fake_.Accept());
    connect_ = fake_.ReadPacket().value_or("");
    if (!connack.empty()) fake_.Send(connack);
    return dial.get();
  }
  // No PINGREQ gets between the packets a test expects.
  static Options QuietOptions() {
    Options o = FastOptions();
    o.ping_interval = std::chrono::minutes(10);
    o.pong_timeout = std::chrono::minutes(20);
    return o;
  }
  std::unique_ptr<Client> NewClient(Options o = QuietOptions()) {
    Config cfg;
    cfg.Host = "127.0.0.1";
    cfg.Port = fake_.Port();
    cfg.ClientID = "kavri_fake";
    cfg.User = "u";
    return std::move(*Client::New(cfg, o));
  }
  testing::FakeBroker fake_;
  std::string connect_;
};

TEST_F(FakeBrokerTest, HandshakeFailuresAreReportedAndTheStreamClosed) {
  auto c = NewClient();
  auto st = DialWith(*c, B({0x90, 0x03, 0, 1, 0}));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "mqtt: expected CONNACK, got 144");
  EXPECT_EQ(connect_, B({0x10, 25, 0, 4}) + "MQTT" + B({4, 0x82, 0, 60, 0, 10}) + "kavri_fake" +
                          B({0, 1}) + "u");
  EXPECT_TRUE(fake_.WaitClosed());

  testing::FakeBroker quiet;
  Options o = FastOptions();
  o.handshake_timeout = 200ms;
  Config cfg;
  cfg.Host = "127.0.0.1";
  cfg.Port = quiet.Port();
  auto silent = std::move(*Client::New(cfg, o));
  auto dial = std::async(std::launch::async, [&] { return silent->Dial(); });
  ASSERT_TRUE(quiet.Accept());
  auto r = dial.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), support::netstream::kErrTimeout)) << r.error().Message();
  EXPECT_TRUE(quiet.WaitClosed());
}

TEST_F(FakeBrokerTest, SubackCodes) {
  auto c = NewClient();
  ASSERT_TRUE(DialWith(*c, B({0x20, 2, 0, 0})).has_value());
  struct Case {
    uint8_t code;
    std::string error;
  } cases[] = {{0x80, "mqtt: subscription refused (f/x)"}, {0x00, ""}, {0x01, ""}};
  uint16_t id = 1;  // a client's first identifier is 1
  for (const auto& k : cases) {
    auto sub = std::async(std::launch::async, [&] { return c->Subscribe("f/x"); });
    auto pkt = fake_.ReadPacket();
    ASSERT_TRUE(pkt.has_value());
    EXPECT_EQ(*pkt, B({0x82, 8, id >> 8, id & 0xFF, 0, 3}) + "f/x" + B({1}));
    fake_.Send(B({0x90, 3, id >> 8, id & 0xFF, k.code}));
    auto st = sub.get();
    if (k.error.empty()) {
      EXPECT_TRUE(st.has_value()) << int(k.code);
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Message(), k.error);
    }
    ++id;
  }
}

// Close ends the waits for acknowledgements that can no longer come: the
// owner joins the task that waits (the connect callback's subscriptions run
// on the Run task), and it must not wait out the acknowledgement time.
TEST_F(FakeBrokerTest, CloseEndsTheWaitsForAcknowledgements) {
  Options o = QuietOptions();
  o.ack_timeout = std::chrono::minutes(10);
  auto c = NewClient(o);
  ASSERT_TRUE(DialWith(*c, B({0x20, 2, 0, 0})).has_value());
  auto sub = std::async(std::launch::async, [&] { return c->Subscribe("f/x"); });
  ASSERT_TRUE(fake_.ReadPacket().has_value()) << "SUBSCRIBE";
  auto pub = std::async(std::launch::async, [&] { return c->Publish("f/x", "x", 1, false); });
  ASSERT_TRUE(fake_.ReadPacket().has_value()) << "PUBLISH";
  ASSERT_TRUE(c->Close().has_value());
  for (auto* waiting : {&sub, &pub}) {
    ASSERT_EQ(waiting->wait_for(20s), std::future_status::ready);
    auto st = waiting->get();
    ASSERT_FALSE(st.has_value());
    EXPECT_TRUE(support::Is(st.error(), kErrStopped)) << st.error().Message();
  }
}

TEST_F(FakeBrokerTest, IncomingQos1IsAcknowledgedAfterTheCallback) {
  auto c = NewClient();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  c->OnMessage([&](std::string_view, std::string_view, bool) {
    if (calls++ == 0) released.wait();
  });
  ASSERT_TRUE(DialWith(*c, B({0x20, 2, 0, 0})).has_value());
  fake_.Send(B({0x32, 6, 0, 1}) + "t" + B({0x0A, 0x0B}) + "x");
  // While the callback runs, nothing is acknowledged.
  EXPECT_FALSE(fake_.ReadPacket(300ms).has_value());
  release.set_value();
  EXPECT_EQ(fake_.ReadPacket(), B({0x40, 2, 0x0A, 0x0B}));
  // A topic longer than its packet: no callback, no PUBACK.
  fake_.Send(B({0x32, 5, 0, 9}) + "abc");
  fake_.Send(B({0x32, 5, 0, 1}) + "t" + B({0, 5}));
  EXPECT_EQ(fake_.ReadPacket(), B({0x40, 2, 0, 5}));
  EXPECT_EQ(calls, 2);
}

TEST_F(FakeBrokerTest, CloseWritesDisconnectUnlessStopped) {
  for (bool stop_first : {false, true}) {
    testing::FakeBroker fake;
    Config cfg;
    cfg.Host = "127.0.0.1";
    cfg.Port = fake.Port();
    auto c = std::move(*Client::New(cfg, FastOptions()));
    auto dial = std::async(std::launch::async, [&] { return c->Dial(); });
    ASSERT_TRUE(fake.Accept());
    ASSERT_TRUE(fake.ReadPacket().has_value());
    fake.Send(B({0x20, 2, 0, 0}));
    ASSERT_TRUE(dial.get().has_value());
    if (stop_first) c->Stop();
    EXPECT_TRUE(c->Close().has_value());
    EXPECT_EQ(fake.Drain(), stop_first ? "" : B({0xE0, 0x00})) << stop_first;
    EXPECT_TRUE(fake.eof());
  }
}
#endif

}  // namespace
}  // namespace kavri::mqttsvc
