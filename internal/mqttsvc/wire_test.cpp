/*
 * Pins down the bytes that the packet functions produce and accept, mostly as tables of input and
 * expected result. Bytes spells out packets, and Source plays the connection, handing ReadPacket a
 * fixed string and counting what was consumed. Packets to send are compared whole; received ones
 * come through ReadPacket or are built directly as a Packet before they are parsed. The last test
 * leaves the pure functions and checks what a Client answers before it has connected.
 */
#include "internal/mqttsvc/wire.h"

#include <gtest/gtest.h>

#include "internal/mqttsvc/client.h"

namespace kavri::mqttsvc::wire {
namespace {

using namespace std::chrono_literals;

// Taking ints lets values above 0x7F be listed without a cast, and push_back keeps zero bytes, at
// which a plain string literal would end.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// Reads from a fixed byte string; running past its end is an error.
struct Source {
  std::string data;
  size_t pos = 0;
  // Either fills the whole span and advances pos, or fails and leaves pos alone. Since pos never
  // passes data.size(), the unsigned subtraction cannot wrap.
  support::Status operator()(std::span<char> b) {
    if (data.size() - pos < b.size()) return support::Err("source: end of data");
    std::copy_n(data.data() + pos, b.size(), b.data());
    pos += b.size();
    return support::Ok();
  }
};

// The flags are 0x02 for a clean session, plus 0x80 for a user name and 0x40 for a password, so
// both together give 0xC2. A password without a user name is left out: the flags stay 0x02 and no
// tail follows.
TEST(WireTest, ConnectFlagsFollowTheCredentials) {
  struct Case {
    std::string user, pass;
    uint8_t flags;
    std::string tail;  // after the client identifier
  } cases[] = {
      {"", "", 0x02, ""},
      {"u", "", 0x82, Bytes({0, 1}) + "u"},
      {"", "p", 0x02, ""},
      {"u", "pw", 0xC2, Bytes({0, 1}) + "u" + Bytes({0, 2}) + "pw"},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.User = c.user;
    cfg.Pass = c.pass;
    cfg.ClientID = "kavri_0123456789abcdef";
    // 0x00 0x3C is the keep-alive of 60 seconds, and 0, 22 is the length of the client identifier.
    // The longest body is 34 + 7 = 41 bytes, so one length byte is enough below.
    std::string body =
        Bytes({0, 4}) + "MQTT" + Bytes({4, c.flags, 0x00, 0x3C, 0, 22}) + cfg.ClientID + c.tail;
    EXPECT_EQ(EncodeConnect(cfg), Bytes({0x10, static_cast<int>(body.size())}) + body)
        << "user " << c.user << " pass " << c.pass;
  }
}

TEST(WireTest, SentPacketsHaveTheirFixedForms) {
  // The length 8 is 2 for the identifier, 2 for the filter's length, 3 for the filter and 1 for
  // the requested QoS.
  EXPECT_EQ(EncodeSubscribe(0x0102, "a/b"), Bytes({0x82, 8, 1, 2, 0, 3}) + "a/b" + Bytes({1}));
  EXPECT_EQ(EncodePublish("t", "hi", 0, false, 7), Bytes({0x30, 5, 0, 1}) + "thi");
  EXPECT_EQ(EncodePublish("t", "hi", 0, true, 7), Bytes({0x31, 5, 0, 1}) + "thi");
  // QoS 1 sets bit 0x02 in the first byte and puts the identifier between topic and payload, so
  // the length grows from 5 to 7.
  EXPECT_EQ(EncodePublish("t", "hi", 1, false, 0xABCD),
            Bytes({0x32, 7, 0, 1}) + "t" + Bytes({0xAB, 0xCD}) + "hi");
  EXPECT_EQ(EncodePublish("t", "hi", 1, true, 1),
            Bytes({0x33, 7, 0, 1}) + "t" + Bytes({0, 1}) + "hi");
  // Any QoS but 1 goes as QoS 0.
  EXPECT_EQ(EncodePublish("t", "", 2, false, 9), Bytes({0x30, 3, 0, 1}) + "t");
  EXPECT_EQ(EncodePuback(0x1234), Bytes({0x40, 2, 0x12, 0x34}));
  EXPECT_EQ(EncodePingreq(), Bytes({0xC0, 0}));
  EXPECT_EQ(EncodeDisconnect(), Bytes({0xE0, 0}));
}

// The top bit of a byte says that another follows, so the cases sit where a byte is added: 127
// fits in one, 128 becomes 0x80 0x01. 268435455 is the most that four bytes can hold.
TEST(WireTest, LengthsUseSevenBitGroups) {
  struct Case {
    uint32_t n;
    std::string bytes;
  } cases[] = {
      {0, Bytes({0})},
      {127, Bytes({0x7F})},
      {128, Bytes({0x80, 0x01})},
      {16383, Bytes({0xFF, 0x7F})},
      {16384, Bytes({0x80, 0x80, 0x01})},
      {1048576, Bytes({0x80, 0x80, 0x40})},
      {268435455, Bytes({0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeLength(c.n), c.bytes) << c.n;
  // A long payload carries its length in several bytes.
  std::string pkt = EncodePublish("t", std::string(300, 'x'), 0, false, 0);
  // The remaining length is 2 + 1 + 300 = 303 = 2 * 128 + 47, so the low group is 47 | 0x80 = 0xAF
  // and the next one is 2.
  EXPECT_EQ(pkt.substr(0, 3), Bytes({0x30, 0xAF, 0x02}));
}

// The two oversized inputs carry no body, so their error also shows that the length is checked
// before the body is read; otherwise Source would report the end of its data.
TEST(WireTest, ReadPacketHonoursTheCeiling) {
  struct Case {
    std::string name;
    std::string input;
    std::string error;  // empty: success
    size_t body = 0;
  } cases[] = {
      {"empty body", Bytes({0xD0, 0x00}), "", 0},
      {"short body", Bytes({0x40, 0x02, 0x00, 0x05}), "", 2},
      {"largest length", Bytes({0x30, 0xFF, 0xFF, 0xFF, 0x7F}),
       "mqtt: packet of 268435455 bytes exceeds the ceiling"},
      {"one over the ceiling", Bytes({0x30, 0x81, 0x80, 0x40}),
       "mqtt: packet of 1048577 bytes exceeds the ceiling"},
      {"exactly the ceiling", Bytes({0x30, 0x80, 0x80, 0x40}) + std::string(1048576, 'x'), "",
       1048576},
      {"truncated body", Bytes({0x30, 0x05, 1, 2}), "source: end of data"},
      {"nothing", "", "source: end of data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source src{c.input};
    // std::ref makes ReadPacket advance this src; std::function would otherwise hold a copy and
    // pos would stay 0 here.
    auto p = ReadPacket(std::ref(src));
    if (c.error.empty()) {
      ASSERT_TRUE(p.has_value()) << p.error().Message();
      EXPECT_EQ(p->header, static_cast<uint8_t>(c.input[0]));
      EXPECT_EQ(p->body.size(), c.body);
      EXPECT_EQ(src.pos, c.input.size());
    } else {
      ASSERT_FALSE(p.has_value());
      EXPECT_EQ(p.error().Message(), c.error);
    }
  }
  // At most four length bytes are read: a fifth is left alone.
  Source src{Bytes({0x30, 0x80, 0x80, 0x80, 0x00, 0x99})};
  auto p = ReadPacket(std::ref(src));
  ASSERT_TRUE(p.has_value());
  // The first byte and four length bytes make 5; the length decodes to zero, so no body is read
  // and 0x99 stays behind.
  EXPECT_EQ(src.pos, 5u);
}

TEST(WireTest, ConnackVerdicts) {
  struct Case {
    std::string packet;
    std::string error;
  } cases[] = {
      {Bytes({0x20, 0x02, 0x00, 0x00}), ""},
      {Bytes({0x20, 0x02, 0x01, 0x00}), ""},  // session present is not examined
      {Bytes({0x20, 0x02, 0x00, 0x05}), "mqtt: CONNACK refused (code 5)"},
      {Bytes({0x20, 0x02, 0x00, 0x04}), "mqtt: CONNACK refused (code 4)"},
      {Bytes({0x20, 0x01, 0x00}), "mqtt: short CONNACK"},
      {Bytes({0x90, 0x03, 0x00, 0x01, 0x00}), "mqtt: expected CONNACK, got 144"},
  };
  // Every input is a complete packet, so a failure can only be CheckConnack's verdict. A wrong
  // type is reported as the whole first byte: 0x90 shows as 144, not 9.
  for (const auto& c : cases) {
    Source src{c.packet};
    auto p = ReadPacket(std::ref(src));
    ASSERT_TRUE(p.has_value());
    auto st = CheckConnack(*p);
    if (c.error.empty()) {
      EXPECT_TRUE(st.has_value()) << st.error().Message();
    } else {
      ASSERT_FALSE(st.has_value()) << c.error;
      EXPECT_EQ(st.error().Message(), c.error);
    }
  }
}

TEST(WireTest, IncomingPublishIsTakenApartOrDropped) {
  struct Case {
    std::string name;
    Packet packet;
    bool valid;
    Publish want;
  } cases[] = {
      {"qos 0", {0x30, Bytes({0, 1}) + "tpay"}, true, {"t", "pay", false, 0, 0}},
      {"retained", {0x31, Bytes({0, 1}) + "t"}, true, {"t", "", true, 0, 0}},
      {"qos 1",
       {0x32, Bytes({0, 2}) + "ab" + Bytes({0x01, 0x02}) + "x"},
       true,
       {"ab", "x", false, 1, 0x0102}},
      {"empty body", {0x30, ""}, false, {}},
      {"one byte", {0x30, Bytes({0})}, false, {}},
      {"topic longer than the body", {0x30, Bytes({0, 5}) + "abcd"}, false, {}},
      {"qos 1 without identifier", {0x32, Bytes({0, 1}) + "t" + Bytes({7})}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParsePublish(c.packet);
    ASSERT_EQ(got.has_value(), c.valid);
    // A dropped packet has no fields to compare.
    if (!got) continue;
    EXPECT_EQ(got->topic, c.want.topic);
    EXPECT_EQ(got->payload, c.want.payload);
    EXPECT_EQ(got->retained, c.want.retained);
    EXPECT_EQ(got->qos, c.want.qos);
    EXPECT_EQ(got->id, c.want.id);
  }
}

TEST(WireTest, AcknowledgementsNameTheirIdentifier) {
  auto puback = ParseAck({0x40, Bytes({0x12, 0x34})});
  ASSERT_TRUE(puback.has_value());
  EXPECT_EQ(puback->id, 0x1234);
  EXPECT_EQ(puback->code, 0);
  auto suback = ParseAck({0x90, Bytes({0x00, 0x07, 0x80})});
  ASSERT_TRUE(suback.has_value());
  EXPECT_EQ(suback->id, 7);
  EXPECT_EQ(suback->code, 0x80);
  EXPECT_FALSE(ParseAck({0x40, Bytes({0x12})}).has_value());
  // Two bytes are enough for a PUBACK, but a SUBACK also needs its code byte.
  EXPECT_FALSE(ParseAck({0x90, Bytes({0x00, 0x07})}).has_value());
}

TEST(WireTest, PacketIdentifiersWrapToOne) {
  EXPECT_EQ(NextPacketID(0), 1);
  EXPECT_EQ(NextPacketID(1), 2);
  EXPECT_EQ(NextPacketID(65534), 65535);
  // Zero is not a valid packet identifier in MQTT, so the wrap skips it.
  EXPECT_EQ(NextPacketID(65535), 1);
}

TEST(WireTest, BackoffDoublesUpToTheCap) {
  const std::chrono::milliseconds want[] = {5s, 10s, 20s, 40s, 60s, 60s, 60s};
  for (int attempt = 1; attempt <= 7; ++attempt) {
    // The fourth attempt waits 5s << 3 = 40s; the fifth would wait 5s << 4 = 80s and is capped at
    // 60s.
    EXPECT_EQ(BackoffDelay(attempt, 5s, 60s), want[attempt - 1]) << attempt;
  }
  EXPECT_EQ(BackoffDelay(100, 5s, 60s), 60s);
  EXPECT_EQ(BackoffDelay(5, 10ms, 1000ms), 160ms);  // the shift stops at 4
}

TEST(ClientNewTest, NeedsAHostAndDefaultsThePort) {
  EXPECT_FALSE(Client::New(Config{}).has_value());
  Config cfg;
  cfg.Host = "::1";
  auto c = Client::New(cfg);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ((*c)->config().Port, 1883);
  EXPECT_FALSE((*c)->Connected());
  // Without a connection both calls fail at once, and a QoS 0 publish reports the error too
  // instead of being dropped silently.
  EXPECT_TRUE(support::Is((*c)->Subscribe("x").error(), kErrNotConnected));
  EXPECT_TRUE(support::Is((*c)->Publish("x", "y", 1, false).error(), kErrNotConnected));
  EXPECT_EQ((*c)->Publish("x", "y", 0, false).error().Message(), "mqtt: not connected");
}

}  // namespace
}  // namespace kavri::mqttsvc::wire
