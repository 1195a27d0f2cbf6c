/*
 * Turns MQTT 3.1.1 packets into bytes and back, keeping no state between calls. The encoders build
 * a body and let Frame put the header byte and length before it. In the other direction ReadPacket
 * pulls one packet through the caller's read function, and CheckConnack, ParsePublish or ParseAck
 * then interprets it. These check the body's size before they read from it, as GetU16 does not.
 */
#include "internal/mqttsvc/wire.h"

#include <algorithm>

#include "internal/mqttsvc/client.h"

namespace kavri::mqttsvc::wire {
namespace {

void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xFF));
}

// The length prefix has 16 bits, so s must not exceed 65535 bytes.
void PutString(std::string& out, std::string_view s) {
  PutU16(out, static_cast<uint16_t>(s.size()));
  out.append(s);
}

// The bytes pass through uint8_t because a signed char from 0x80 up would spread its sign over the
// result. The caller makes sure that at + 1 is inside b.
uint16_t GetU16(std::string_view b, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) |
                               static_cast<uint8_t>(b[at + 1]));
}

std::string Frame(uint8_t header, std::string_view body) {
  std::string out;
  // Room for the header byte and up to four length bytes.
  out.reserve(body.size() + 5);
  out.push_back(static_cast<char>(header));
  out += EncodeLength(static_cast<uint32_t>(body.size()));
  out.append(body);
  return out;
}

}  // namespace

// Seven bits go into each byte, lowest first, and the high bit says that more follow: 200 gives C8
// 01. The loop runs at least once, so 0 still yields one byte.
std::string EncodeLength(uint32_t n) {
  std::string out;
  do {
    uint8_t b = n & 0x7F;
    n >>= 7;
    if (n > 0) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (n > 0);
  return out;
}

support::Result<Packet> ReadPacket(const ReadFullFunc& read_full) {
  Packet p;
  char b = 0;
  RETURN_IF_ERROR(read_full(std::span<char>(&b, 1)));
  p.header = static_cast<uint8_t>(b);
  uint64_t length = 0;
  for (int i = 0; i < 4; ++i) {
    RETURN_IF_ERROR(read_full(std::span<char>(&b, 1)));
    length |= static_cast<uint64_t>(static_cast<uint8_t>(b) & 0x7F) << (7 * i);
    if ((static_cast<uint8_t>(b) & 0x80) == 0) break;
  }
  // Checked before the resize, so a length claimed by the peer cannot force a huge allocation.
  if (length > kMaxPacketSize) {
    return support::Err(support::Errorf("mqtt: packet of {} bytes exceeds the ceiling", length));
  }
  p.body.resize(length);
  if (length > 0) RETURN_IF_ERROR(read_full(std::span<char>(p.body.data(), p.body.size())));
  return p;
}

std::string EncodeConnect(const Config& cfg) {
  uint8_t flags = 0x02;  // clean session
  const bool with_user = !cfg.User.empty();
  // MQTT 3.1.1 forbids a password without a user name, so a lone password is left out. The flags
  // must match the strings appended below; with both present they are 0xC2.
  const bool with_pass = with_user && !cfg.Pass.empty();
  if (with_user) flags |= 0x80;
  if (with_pass) flags |= 0x40;
  std::string body;
  PutString(body, "MQTT");
  body.push_back(0x04);  // protocol level 3.1.1
  body.push_back(static_cast<char>(flags));
  PutU16(body, kKeepAliveSeconds);
  PutString(body, cfg.ClientID);
  if (with_user) PutString(body, cfg.User);
  if (with_pass) PutString(body, cfg.Pass);
  return Frame(0x10, body);
}

std::string EncodeSubscribe(uint16_t id, std::string_view filter) {
  std::string body;
  PutU16(body, id);
  PutString(body, filter);
  body.push_back(0x01);  // requested QoS
  return Frame(0x82, body);
}

// Any qos other than 1 is sent as QoS 0, and id is then unused. QoS 1 with retain gives the header
// 0x33.
std::string EncodePublish(std::string_view topic, std::string_view payload, uint8_t qos,
                          bool retain, uint16_t id) {
  uint8_t header = 0x30;
  if (qos == 1) header |= 0x02;
  if (retain) header |= 0x01;
  std::string body;
  body.reserve(topic.size() + payload.size() + 4);
  PutString(body, topic);
  if (qos == 1) PutU16(body, id);
  body.append(payload);
  return Frame(header, body);
}

std::string EncodePuback(uint16_t id) {
  std::string body;
  PutU16(body, id);
  return Frame(0x40, body);
}

// The explicit size keeps the zero length byte, at which a plain C string would end.
std::string EncodePingreq() { return std::string("\xC0\x00", 2); }
std::string EncodeDisconnect() { return std::string("\xE0\x00", 2); }

support::Status CheckConnack(const Packet& p) {
  if (p.header != 0x20) {
    return support::Err(support::Errorf("mqtt: expected CONNACK, got {}", p.header));
  }
  if (p.body.size() < 2) return support::Err("mqtt: short CONNACK");
  const uint8_t code = static_cast<uint8_t>(p.body[1]);
  if (code != 0) return support::Err(support::Errorf("mqtt: CONNACK refused (code {})", code));
  return support::Ok();
}

std::optional<Publish> ParsePublish(const Packet& p) {
  std::string_view b = p.body;
  if (b.size() < 2) return std::nullopt;
  const size_t topic_len = GetU16(b, 0);
  if (topic_len + 2 > b.size()) return std::nullopt;
  Publish out;
  out.topic = std::string(b.substr(2, topic_len));
  size_t at = 2 + topic_len;
  out.qos = (p.header >> 1) & 3;
  if (out.qos == 1) {
    if (at + 2 > b.size()) return std::nullopt;
    out.id = GetU16(b, at);
    at += 2;
  }
  // The checks above keep at within the size; when they are equal, the payload is empty.
  out.payload = std::string(b.substr(at));
  out.retained = (p.header & 0x01) != 0;
  return out;
}

std::optional<Ack> ParseAck(const Packet& p) {
  std::string_view b = p.body;
  if (p.Type() == kPuback) {
    if (b.size() < 2) return std::nullopt;
    return Ack{GetU16(b, 0), 0};
  }
  if (p.Type() == kSuback) {
    if (b.size() < 3) return std::nullopt;
    // The last byte is the broker's return code for the filter; a PUBACK has none and reports 0.
    return Ack{GetU16(b, 0), static_cast<uint8_t>(b.back())};
  }
  return std::nullopt;
}

// Packet id 0 is not allowed in MQTT, so 65535 is followed by 1.
uint16_t NextPacketID(uint16_t last) {
  uint16_t next = static_cast<uint16_t>(last + 1);
  return next == 0 ? 1 : next;
}

std::chrono::milliseconds BackoffDelay(int attempts, std::chrono::milliseconds base,
                                       std::chrono::milliseconds cap) {
  // The delay doubles up to 16 times the base. With a base of 50 ms, attempt 3 waits 200 ms, and
  // attempt 6 would wait 800 ms but for a cap of 400 ms. Zero attempts count like one.
  const int shift = std::clamp(attempts - 1, 0, 4);
  return std::min(base * (int64_t{1} << shift), cap);
}

}  // namespace kavri::mqttsvc::wire
