// MQTT 3.1.1 packets as the client writes and reads them: building the packets
// it sends, reading one packet with the size ceiling, and taking apart the
// packets it receives. Pure functions; the client (client.h) does the I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/errors.h"

namespace kavri::mqttsvc {

struct Config;

namespace wire {

// Packet types, the high four bits of the first byte.
inline constexpr uint8_t kConnack = 0x2;
inline constexpr uint8_t kPublish = 0x3;
inline constexpr uint8_t kPuback = 0x4;
inline constexpr uint8_t kSuback = 0x9;
inline constexpr uint8_t kPingresp = 0xD;

// The largest remaining length read; longer packets end the connection.
inline constexpr uint32_t kMaxPacketSize = 1048576;
// The keep-alive announced in CONNECT, in seconds.
inline constexpr uint16_t kKeepAliveSeconds = 60;

struct Packet {
  uint8_t header = 0;  // packet type and flags
  std::string body;
  uint8_t Type() const { return header >> 4; }
};

// Reads exactly the bytes of the span, or fails.
using ReadFullFunc = std::function<support::Status(std::span<char>)>;

// One packet: the first byte, at most four length bytes, then the body. A
// length above kMaxPacketSize fails with "mqtt: packet of %d bytes exceeds the
// ceiling"; errors of `read_full` are returned unchanged.
support::Result<Packet> ReadPacket(const ReadFullFunc& read_full);

// The standard variable-length integer (7 bits per byte, low group first).
std::string EncodeLength(uint32_t n);

std::string EncodeConnect(const Config& cfg);
std::string EncodeSubscribe(uint16_t id, std::string_view filter);
// QoS 1 when qos is 1 (then `id` is written), otherwise QoS 0.
std::string EncodePublish(std::string_view topic, std::string_view payload, uint8_t qos,
                          bool retain, uint16_t id);
std::string EncodePuback(uint16_t id);
std::string EncodePingreq();
std::string EncodeDisconnect();

// The handshake's verdict on the first packet the broker sent.
support::Status CheckConnack(const Packet& p);

// A received PUBLISH; nothing when the packet is malformed.
struct Publish {
  std::string topic;
  std::string payload;
  bool retained = false;
  uint8_t qos = 0;
  uint16_t id = 0;  // QoS 1 only
};
std::optional<Publish> ParsePublish(const Packet& p);

// An acknowledgement: the identifier and the SUBACK code (0 for a PUBACK);
// nothing when the body is too short.
struct Ack {
  uint16_t id = 0;
  uint8_t code = 0;
};
std::optional<Ack> ParseAck(const Packet& p);

// The identifier after `last`: 1 to 65535, wrapping to 1.
uint16_t NextPacketID(uint16_t last);

// The wait before the next connection attempt: base shifted left by the
// smaller of (attempts - 1) and 4, capped at `cap`.
std::chrono::milliseconds BackoffDelay(int attempts, std::chrono::milliseconds base,
                                       std::chrono::milliseconds cap);

}  // namespace wire
}  // namespace kavri::mqttsvc
