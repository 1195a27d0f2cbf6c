#include "support/netstream/netstream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "support/netstream/testbroker.h"

namespace support::netstream {
namespace {

using namespace std::chrono_literals;
using testing::TestBroker;

// A CONNECT packet for the test user, keep-alive 60 s, clean session.
std::string ConnectPacket(std::string_view user, std::string_view pass) {
  auto str = [](std::string_view s) {
    std::string out;
    out.push_back(static_cast<char>(s.size() >> 8));
    out.push_back(static_cast<char>(s.size() & 0xFF));
    out.append(s);
    return out;
  };
  std::string body = str("MQTT");
  body += std::string("\x04\xC2\x00\x3C", 4);
  body += str("netstream-test") + str(user) + str(pass);
  std::string pkt = "\x10";
  pkt.push_back(static_cast<char>(body.size()));
  return pkt + body;
}

class NetstreamTest : public ::testing::Test {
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

  DialOptions Plain() const {
    DialOptions o;
    o.host = broker_->Info().host;
    o.port = broker_->Info().port;
    o.timeout = 5s;
    return o;
  }
  DialOptions Tls() const {
    DialOptions o = Plain();
    o.port = broker_->Info().tls_port;
    o.tls = true;
    return o;
  }
  // Sends CONNECT and expects the CONNACK of an accepted login.
  void ExpectMqttLogin(Stream& s) {
    const auto& info = broker_->Info();
    ASSERT_TRUE(s.Write(ConnectPacket(info.user, info.pass), After(5s)).has_value());
    char ack[4];
    auto st = s.ReadFull(ack, After(5s));
    ASSERT_TRUE(st.has_value()) << st.error().Message();
    EXPECT_EQ(std::string(ack, 4), std::string("\x20\x02\x00\x00", 4));
  }

  static TestBroker* broker_;
};
TestBroker* NetstreamTest::broker_ = nullptr;

TEST(JoinHostPortTest, BracketsAddressesWithColons) {
  struct Case {
    std::string host;
    int port;
    std::string want;
  } cases[] = {
      {"broker.example", 1883, "broker.example:1883"},
      {"127.0.0.1", 8883, "127.0.0.1:8883"},
      {"::1", 1883, "[::1]:1883"},
      {"fe80::1%eth0", 1, "[fe80::1%eth0]:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinHostPort(c.host, c.port), c.want) << c.host;
}

TEST_F(NetstreamTest, PlainTcpCarriesBytesBothWays) {
  auto s = Dial(Plain());
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ((*s)->Address(), fmt::format("127.0.0.1:{}", broker_->Info().port));
  ExpectMqttLogin(**s);
}

// Wine's Schannel leaves unchecked the certificates that the caller does not
// check itself; a real Windows checks them against the system store.
bool UnderWine() {
#ifdef _WIN32
  return std::getenv("WINEPREFIX") != nullptr || std::getenv("WINEDEBUG") != nullptr;
#else
  return false;
#endif
}

TEST_F(NetstreamTest, TlsVerifiesAgainstTheGivenCa) {
  DialOptions o = Tls();
  // The certificate names "localhost" and 127.0.0.1; Schannel's name check in
  // curl matches DNS names only.
  o.host = "localhost";
  o.ca_file = broker_->Info().ca_file;
  auto s = Dial(o);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  ExpectMqttLogin(**s);
}

TEST_F(NetstreamTest, TlsRefusesACertificateTheGivenCaDidNotSign) {
  // A CA file that does not hold the broker's CA.
  DialOptions o = Tls();
  o.host = "localhost";
  o.ca_file =
      (std::filesystem::path(broker_->Info().ca_file).parent_path() / "other-ca.pem").string();
  auto s = Dial(o);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message().rfind("netstream: dial localhost:", 0), 0u) << s.error().Message();
}

TEST_F(NetstreamTest, TlsRefusesACertificateTheSystemRootsDoNotKnow) {
  if (UnderWine()) GTEST_SKIP() << "Wine does not check server certificates for Schannel";
  auto s = Dial(Tls());
  ASSERT_FALSE(s.has_value());
  EXPECT_NE(s.error().Message().find(
                fmt::format("netstream: dial 127.0.0.1:{}: ", broker_->Info().tls_port)),
            std::string::npos)
      << s.error().Message();
}

TEST_F(NetstreamTest, TlsInsecureAcceptsAnyCertificate) {
  DialOptions o = Tls();
  o.tls_insecure = true;
  auto s = Dial(o);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  ExpectMqttLogin(**s);
}

TEST_F(NetstreamTest, RefusedConnectionIsAnError) {
  // The TLS port speaks no plain MQTT, but a port nobody listens on refuses.
  DialOptions o = Plain();
  o.port = 1;
  auto s = Dial(o);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message().rfind("netstream: dial 127.0.0.1:1: ", 0), 0u)
      << s.error().Message();
}

TEST_F(NetstreamTest, ReadDeadlinePasses) {
  for (bool tls : {false, true}) {
    DialOptions o = tls ? Tls() : Plain();
    o.tls_insecure = tls;
    auto s = Dial(o);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    char b[1];
    auto start = Clock::now();
    auto r = (*s)->Read(b, After(200ms));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(Is(r.error(), kErrTimeout)) << r.error().Message();
    EXPECT_GE(Clock::now() - start, 190ms);
  }
}

TEST_F(NetstreamTest, CloseWakesABlockedReader) {
  for (bool tls : {false, true}) {
    DialOptions o = tls ? Tls() : Plain();
    o.tls_insecure = tls;
    auto s = Dial(o);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    Stream* stream = s->get();
    auto reader = std::async(std::launch::async, [stream] {
      char b[1];
      return stream->Read(b);
    });
    EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
    stream->Close();
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    auto r = reader.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(Is(r.error(), kErrClosed)) << r.error().Message();
    EXPECT_TRUE(stream->Closed());
    EXPECT_TRUE(Is(stream->Write("x").error(), kErrClosed));
    stream->Close();  // a second Close is harmless
  }
}

TEST_F(NetstreamTest, PeerHangUpIsEndOfStream) {
  auto s = Dial(Plain());
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  // Packet type 0 is reserved: the broker drops the connection.
  ASSERT_TRUE((*s)->Write(std::string("\x00\x00", 2), After(5s)).has_value());
  char b[16];
  auto r = (*s)->Read(b, After(5s));
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(Is(r.error(), kErrTimeout)) << r.error().Message();
}

TEST_F(NetstreamTest, WriteDeadlinePassesWhenThePeerStalls) {
  if (!broker_->Controllable()) GTEST_SKIP() << "needs a broker this test can pause";
  auto s = Dial(Plain());
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  ExpectMqttLogin(**s);
  ASSERT_TRUE(broker_->Pause());
  // A PUBLISH far larger than the socket buffers of both ends.
  std::string big(64 << 20, 'x');
  auto start = Clock::now();
  auto st = (*s)->Write(big, After(500ms));
  auto took = Clock::now() - start;
  ASSERT_TRUE(broker_->Resume());
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(Is(st.error(), kErrTimeout)) << st.error().Message();
  // Far above the limits under test: this only catches a call that hangs,
  // and a loaded machine or Wine does not reach it.
  EXPECT_LT(took, 60s);
}

TEST_F(NetstreamTest, DialEndsAtItsLimitOrWhenStopped) {
  if (!broker_->Controllable()) GTEST_SKIP() << "needs a broker this test can pause";
  // A paused broker completes no TLS handshake.
  ASSERT_TRUE(broker_->Pause());
  DialOptions o = Tls();
  o.tls_insecure = true;
  o.timeout = 300ms;
  auto timed = Dial(o);
  std::stop_source stop;
  o.timeout = 30s;
  o.stop = stop.get_token();
  auto stopper = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(200ms);  // let Dial reach the handshake
    stop.request_stop();
  });
  auto start = Clock::now();
  auto stopped = Dial(o);
  auto took = Clock::now() - start;
  stopper.wait();
  ASSERT_TRUE(broker_->Resume());
  ASSERT_FALSE(timed.has_value());
  EXPECT_TRUE(Is(timed.error(), kErrTimeout)) << timed.error().Message();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(Is(stopped.error(), kErrCanceled)) << stopped.error().Message();
  // Far above the limits under test: this only catches a call that hangs,
  // and a loaded machine or Wine does not reach it.
  EXPECT_LT(took, 60s);
}

}  // namespace
}  // namespace support::netstream
