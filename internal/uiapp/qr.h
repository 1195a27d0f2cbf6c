// The configuration QR codes of the settings window's sync section: the
// payloads that carry this device's WebDAV and MQTT settings (passwords
// included) to the mobile app, and the code's picture.
//
// Payloads: compact JSON, members in alphabetical order, "<", ">" and "&"
// written as \u003c, \u003e and \u0026 (support/json's writer). The WebDAV
// payload is {"base_path","password","url","user"}, the MQTT payload
// {"password","port","server","topic","user"} with the port as a number; the
// end-to-end key's payload is the stored key text itself (no JSON).
//
// Pictures: level M exactly, a quiet zone of 4 modules, N x N pixels where N
// is the larger of the size asked for and the modules across; every pixel
// opaque black or opaque white.
//
// Threading: pure functions, any thread. The *Into forms write into the
// caller's buffer (cleared first), so a caller that keeps its buffer builds
// a payload without allocating once the buffer is large enough.
#pragma once

#include <string>
#include <string_view>

#include "internal/uiapp/settings.h"
#include "nodra/gfx/bitmap.h"
#include "support/errors.h"

namespace kavri::uiapp {

// The size qrBitmap is asked for by the settings page (pixels).
inline constexpr int kQRSize = 72;
// Modules of white around the code on every side.
inline constexpr int kQRQuietZone = 4;

struct qrPayload {
  bool available = false;
  std::string payload;  // empty when not available
};

// Not available without a record or with an empty CloudSyncURL.
qrPayload webdavQR(const Settings* settings, std::string_view password);
// Available only when MqttServer and MqttTopic are both set.
qrPayload mqttQR(const Settings* settings, std::string_view password);
// The same into out; the result is the availability (out is empty when not
// available).
bool webdavQRInto(const Settings* settings, std::string_view password, std::string& out);
bool mqttQRInto(const Settings* settings, std::string_view password, std::string& out);

// The code of text as a picture of at least size x size pixels; a text no
// QR version holds is the error.
support::Result<nodra::gfx::Bitmap> qrBitmap(std::string_view text, int size);

}  // namespace kavri::uiapp
