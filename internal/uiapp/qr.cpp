// The configuration QR codes: payloads, pictures and the settings page's
// panels. A panel encodes its code once per payload: each pass rebuilds the
// payload into a kept buffer and compares it with the one last encoded.
#include "internal/uiapp/qr.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <qrcodegen/qrcodegen.hpp>
#include <utility>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/uiapp/settingspage.h"
#include "nodra/ui/ui.h"
#include "support/json/json.h"

namespace kavri::uiapp {

namespace ui = nodra::ui;
using i18n::T;
using nodra::base::Ctx;

// The order of the Key calls is the order of the members in the text, so a new member must be
// added at its alphabetical place. Only the URL decides availability: an empty user, password or
// base path is still written, as "".
bool webdavQRInto(const Settings* s, std::string_view password, std::string& out) {
  out.clear();
  if (s == nullptr || s->CloudSyncURL.empty()) return false;
  support::json::Writer w(out);
  w.BeginObject();
  w.Key("base_path");
  w.String(s->CloudSyncBasePath);
  w.Key("password");
  w.String(password);
  w.Key("url");
  w.String(s->CloudSyncURL);
  w.Key("user");
  w.String(s->CloudSyncUser);
  w.EndObject();
  return true;
}

// Server and topic must both be set; the port is written as it stands and doesn't affect the
// result.
bool mqttQRInto(const Settings* s, std::string_view password, std::string& out) {
  out.clear();
  if (s == nullptr || s->MqttServer.empty() || s->MqttTopic.empty()) return false;
  support::json::Writer w(out);
  w.BeginObject();
  w.Key("password");
  w.String(password);
  w.Key("port");
  w.Int64(s->MqttPort);
  w.Key("server");
  w.String(s->MqttServer);
  w.Key("topic");
  w.String(s->MqttTopic);
  w.Key("user");
  w.String(s->MqttUser);
  w.EndObject();
  return true;
}

qrPayload webdavQR(const Settings* settings, std::string_view password) {
  qrPayload p;
  p.available = webdavQRInto(settings, password, p.payload);
  return p;
}

qrPayload mqttQR(const Settings* settings, std::string_view password) {
  qrPayload p;
  p.available = mqttQRInto(settings, password, p.payload);
  return p;
}

support::Result<nodra::gfx::Bitmap> qrBitmap(std::string_view text, int size) {
  using qrcodegen::QrCode;
  using qrcodegen::QrSegment;
  std::optional<QrCode> code;
  try {
    // encodeText would raise the level whenever the text still fits; the
    // level is M exactly.
    const std::string z(text);
    // makeSegments reads up to a terminating NUL, which a string_view doesn't promise, hence the
    // copy. The -1 lets the library pick the mask, and false keeps it from raising the level.
    code.emplace(QrCode::encodeSegments(QrSegment::makeSegments(z.c_str()), QrCode::Ecc::MEDIUM,
                                        QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false));
  } catch (const qrcodegen::data_too_long& e) {
    return support::Err(support::Errorf("uiapp: qr code: {}", e.what()));
  }
  const int modules = code->getSize();
  const int m = modules + 2 * kQRQuietZone;
  // Never fewer pixels than modules, so none is lost. With size 72, version 11 (61 + 8 = 69
  // modules) gives 72 pixels and version 12 (65 + 8 = 73) gives 73.
  const int n = std::max(size, m);
  const int stride = 4 * n;
  auto pix = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(stride) * n);
  // Module of each pixel column (and row: the picture is square).
  std::vector<int> at(static_cast<size_t>(n));
  // Rounding down gives modules of uneven width when n isn't a multiple of m. For m = 29 and n =
  // 72, pixel 9 maps to 261 / 72 - 4 = -1, still quiet zone, and pixel 10 to 290 / 72 - 4 = 0, the
  // first module of the code.
  for (int i = 0; i < n; ++i) at[static_cast<size_t>(i)] = i * m / n - kQRQuietZone;
  for (int y = 0; y < n; ++y) {
    uint8_t* row = pix->data() + static_cast<size_t>(y) * stride;
    const int my = at[static_cast<size_t>(y)];
    for (int x = 0; x < n; ++x) {
      const int mx = at[static_cast<size_t>(x)];
      // getModule answers false (light) outside the code: the quiet zone.
      const uint8_t v = code->getModule(mx, my) ? 0 : 255;
      uint8_t* p = row + static_cast<size_t>(x) * 4;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  nodra::gfx::Bitmap b;
  b.Pix = std::move(pix);
  b.Width = b.Height = n;
  b.Stride = stride;
  return b;
}

// ---- The panels ----

SettingsModel::qrPanel& SettingsModel::qrPanelOf(std::string_view panel) {
  auto it = qrPanels_.find(panel);
  if (it == qrPanels_.end()) it = qrPanels_.emplace(std::string(panel), qrPanel{}).first;
  return it->second;
}

// Availability is tested before the revealed flag, which stays set: a revealed panel that loses
// its settings shows the empty text, and its code again once they return.
void SettingsModel::configQRPanel(Ctx& ctx, std::string_view panel, bool available,
                                  std::string_view payload, std::string_view title_key,
                                  std::string_view hint_key, std::string_view empty_key) {
  caption(ctx, tr(title_key));
  if (!available) {
    ui::Text(ctx, tr(empty_key)).Muted().FontSize(11);
    return;
  }
  const auto revealed = qrRevealed.find(panel);
  if (revealed != qrRevealed.end() && revealed->second) {
    qrPanel& p = qrPanelOf(panel);
    // The flag tells a panel never encoded from one whose last payload was empty.
    if (!p.encoded || p.payload != payload) {
      p.payload.assign(payload);
      // Set before the outcome is known, so a payload too long for a code isn't tried again until
      // it changes.
      p.encoded = true;
      ++qrEncodes;
      auto bitmap = qrBitmap(payload, kQRSize);
      // A failure drops the previous picture, so a code for an older payload is never shown.
      p.bitmap = bitmap ? std::optional<nodra::gfx::Bitmap>(std::move(*bitmap)) : std::nullopt;
    }
    if (p.bitmap) ui::Image(ctx, *p.bitmap);
    ui::Text(ctx, tr(hint_key)).Muted().FontSize(11);
    return;
  }
  // The click only sets the flag; the code appears on the next pass.
  if (ui::Button(ctx, tr("config_qr_reveal")).Ghost().Clicked())
    qrRevealed[std::string(panel)] = true;
  ui::Text(ctx, tr("config_qr_reveal_hint")).Muted().FontSize(11);
}

}  // namespace kavri::uiapp
