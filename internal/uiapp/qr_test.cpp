// The configuration QR codes: the payloads byte for byte, the pictures (read
// back by an independent decoder, zbarimg, where it runs), and the three
// panels of the settings page on the headless driver over a real store.
#include "internal/uiapp/qr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/e2e/e2e.h"
#include "internal/uiapp/settingspage_testutil.h"
#include "support/image/image.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

using testing::SettingsPageTest;

// ---- Payloads ----

TEST(QRPayloadTest, PayloadsAreCompactSortedAndEscaped) {
  Settings mqtt;
  mqtt.MqttServer = "broker";
  mqtt.MqttPort = 8883;
  mqtt.MqttTopic = "kavri/desk";
  Settings dav;
  dav.CloudSyncURL = "https://dav.example.com/remote.php/dav/files/me/";
  dav.CloudSyncUser = "me";
  dav.CloudSyncBasePath = "kavri-sync";
  Settings bare;
  Settings serverOnly;
  serverOnly.MqttServer = "broker";
  Settings topicOnly;
  topicOnly.MqttTopic = "kavri/desk";
  Settings userNoURL;
  userNoURL.CloudSyncUser = "me";

  struct Case {
    std::string name;
    bool webdav;  // else MQTT
    const Settings* settings;
    std::string password;
    bool available;
    std::string payload;
  };
  const Case cases[] = {
      {"the MQTT example", false, &mqtt, "", true,
       R"({"password":"","port":8883,"server":"broker","topic":"kavri/desk","user":""})"},
      {"a WebDAV password with & < > a quote and CJK", true, &dav, "a&b<c>d\"e密码", true,
       R"({"base_path":"kavri-sync","password":"a\u0026b\u003cc\u003ed\"e密码",)"
       R"("url":"https://dav.example.com/remote.php/dav/files/me/","user":"me"})"},
      {"no WebDAV URL, user and password set", true, &userNoURL, "secret", false, ""},
      {"no settings record", true, nullptr, "secret", false, ""},
      {"no record for MQTT", false, nullptr, "", false, ""},
      {"a server without a topic", false, &serverOnly, "pw", false, ""},
      {"a topic without a server", false, &topicOnly, "pw", false, ""},
      {"defaults", false, &bare, "", false, ""},
  };
  std::string reused = "left over";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qrPayload p =
        c.webdav ? webdavQR(c.settings, c.password) : mqttQR(c.settings, c.password);
    EXPECT_EQ(p.available, c.available);
    EXPECT_EQ(p.payload, c.payload);
    const bool into = c.webdav ? webdavQRInto(c.settings, c.password, reused)
                               : mqttQRInto(c.settings, c.password, reused);
    EXPECT_EQ(into, c.available);
    EXPECT_EQ(reused, c.payload) << "the buffer is cleared first";
  }
}

// ---- Pictures ----

// The dark modules of the picture's code, read back by sampling the first
// pixel of each module.
struct Modules {
  int m = 0;  // modules across, quiet zone included
  int n = 0;  // pixels across
  const nodra::gfx::Bitmap* b = nullptr;
  // Module (x, y) of the code proper (the quiet zone starts at -4).
  bool dark(int x, int y) const {
    const int col = ((x + kQRQuietZone) * n + m - 1) / m;
    const int row = ((y + kQRQuietZone) * n + m - 1) / m;
    return (*b->Pix)[static_cast<size_t>(row) * b->Stride + static_cast<size_t>(col) * 4] == 0;
  }
};

// The symbol's size from its picture: the quiet zone's 4 light modules, then
// the finder pattern's dark run of 7 modules along the top-left row.
int modulesAcross(const nodra::gfx::Bitmap& b) {
  for (int version = 1; version <= 40; ++version) {
    const int size = version * 4 + 17;
    Modules mods{size + 2 * kQRQuietZone, b.Width, &b};
    if (b.Width != std::max(kQRSize, mods.m)) continue;
    // A finder pattern at the corner: dark ring, light ring, dark centre.
    if (mods.dark(0, 0) && mods.dark(6, 6) && !mods.dark(1, 1) && mods.dark(3, 3) &&
        !mods.dark(7, 7) && mods.dark(size - 1, 0) && mods.dark(0, size - 1)) {
      return mods.m;
    }
  }
  return 0;
}

// zbarimg's reading of the picture written as PNG; none when the tool does
// not run here (it is a Linux program).
std::optional<std::string> zbarRead(const nodra::gfx::Bitmap& b, const std::filesystem::path& png) {
#ifdef _WIN32
  (void)b;
  (void)png;
  return std::nullopt;
#else
  // Each pixel as a square of 4: a code of one pixel a module is read no
  // better than a phone camera reads a screen. Black and white read the
  // same in RGBA.
  constexpr int kScale = 4;
  support::image::Image img;
  img.width = b.Width * kScale;
  img.height = b.Height * kScale;
  img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const uint8_t* from = b.Pix->data() + static_cast<size_t>(y / kScale) * b.Stride +
                            static_cast<size_t>(x / kScale) * 4;
      std::copy(from, from + 4, img.rgba.data() + (static_cast<size_t>(y) * img.width + x) * 4);
    }
  }
  auto encoded = support::image::EncodePNG(img);
  if (!encoded) return std::nullopt;
  std::ofstream(png, std::ios::binary) << *encoded;
  const std::string command = "zbarimg --quiet --raw -Sbinary " + png.string() + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (pclose(p) != 0) return "zbarimg found no code";
  return out;
#endif
}

TEST(QRBitmapTest, CodesAreLevelMBlackOnWhiteAndReadBackExactly) {
  support::testutil::TempDir dir;
  struct Case {
    std::string name, text;
  };
  const Case cases[] = {
      {"short ASCII", "kavri"},
      {"the MQTT example",
       R"({"password":"","port":8883,"server":"broker","topic":"kavri/desk","user":""})"},
      {"CJK",
       R"({"base_path":"同步","password":"密码\u0026","url":"https://例子.测试/dav/","user":"用户"})"},
      {"a long key-sized text, larger than 72 modules",
       std::string(600, 'k') + "qx1IIZfmjD7Au64zjjaDXN92kqg1KlU39VYD3-wpvXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = qrBitmap(c.text, kQRSize);
    ASSERT_TRUE(made) << made.error().Message();
    const nodra::gfx::Bitmap& b = *made;
    ASSERT_TRUE(b.Pix);
    EXPECT_EQ(b.Width, b.Height);
    EXPECT_EQ(b.Stride, 4 * b.Width);
    EXPECT_EQ(b.ID, 0u);
    EXPECT_EQ(b.Version, 0u);
    ASSERT_EQ(b.Pix->size(), static_cast<size_t>(b.Stride) * b.Height);
    bool blackAndWhite = true;
    for (size_t i = 0; i < b.Pix->size(); i += 4) {
      const uint8_t* p = b.Pix->data() + i;
      const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
      const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
      blackAndWhite = blackAndWhite && p[3] == 255 && (black || white);
    }
    EXPECT_TRUE(blackAndWhite);
    const int m = modulesAcross(b);
    ASSERT_GT(m, 0) << "no code of any version fills the picture";
    EXPECT_EQ(b.Width, std::max(kQRSize, m));
    // The format information's first two bits beside the top-left finder
    // (modules (0, 8) and (1, 8), under the mask 0x5412) are dark, light for
    // level M alone.
    Modules mods{m, b.Width, &b};
    EXPECT_TRUE(mods.dark(0, 8));
    EXPECT_FALSE(mods.dark(1, 8));
    // The quiet zone is white all round.
    for (int i = -kQRQuietZone; i < m - kQRQuietZone; ++i) {
      EXPECT_FALSE(mods.dark(i, -1) || mods.dark(-1, i) || mods.dark(i, m - 2 * kQRQuietZone) ||
                   mods.dark(m - 2 * kQRQuietZone, i))
          << "module " << i;
    }
    if (auto read = zbarRead(b, dir.path() / "code.png")) {
      EXPECT_EQ(*read, c.text);
    }
  }
}

TEST(QRBitmapTest, ATextNoVersionHoldsIsTheError) {
  auto made = qrBitmap(std::string(3000, 'x'), kQRSize);
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().Message().find("uiapp: qr code: "), std::string::npos)
      << made.error().Message();
}

// ---- The panels ----

class QRPanelTest : public SettingsPageTest {
 protected:
  // The pictures the last pass drew.
  std::vector<nodra::platform::TextLabel> images() const {
    std::vector<nodra::platform::TextLabel> out;
    if (!win_->Labels()) return out;
    for (const auto& l : *win_->Labels()) {
      if (l.BitmapWidth > 0) out.push_back(l);
    }
    return out;
  }
  int revealButtons() const {
    int n = 0;
    for (const auto& a : win_->Accessibility()) n += a.Label == "Show QR code";
    return n;
  }
  // Every panel available: a WebDAV URL, a broker with a topic, a stored key.
  void allAvailable() {
    set("cloud_sync_webdav_url", "https://dav.example.com/dav/");
    set("cloud_sync_webdav_username", "me");
    set("mqtt_server", "broker");
    set("mqtt_topic", "kavri/desk");
    ASSERT_TRUE((Secrets{"dav password", "mqtt password", e2e::Generate()}.SaveSecrets()));
  }
};

TEST_F(QRPanelTest, PanelsWithoutTheirSettingsShowOnlyTitleAndEmptyText) {
  // A user and a password, but no URL; a broker without a topic; no key.
  set("cloud_sync_webdav_username", "me");
  set("mqtt_server", "broker");
  ASSERT_TRUE((Secrets{"dav password", "", ""}.SaveSecrets()));
  Open();
  EXPECT_TRUE(Shows("Scan on Mobile"));
  EXPECT_TRUE(Shows("Scan to import"));
  EXPECT_TRUE(Shows("Enter the WebDAV URL to generate a scannable config QR."));
  EXPECT_TRUE(Shows("Enter host and topic to generate a scannable MQTT config QR."));
  EXPECT_TRUE(Shows("Shown once a key is set or generated."));
  EXPECT_EQ(revealButtons(), 0);
  EXPECT_FALSE(
      Shows("The code contains the password. Show it only when nobody can see or "
            "record your screen."));
  EXPECT_TRUE(images().empty());
}

TEST_F(QRPanelTest, RevealingOnePanelShowsItsCodeAloneAndEncodesItOnce) {
  allAvailable();
  Open();
  ASSERT_EQ(revealButtons(), 3);
  EXPECT_TRUE(images().empty());
  Click("Show QR code");  // the first: WebDAV
  Redraw();
  EXPECT_EQ(revealButtons(), 2);
  EXPECT_TRUE(model_->qrRevealed["webdav"]);
  EXPECT_FALSE(model_->qrRevealed["mqtt"]);
  EXPECT_FALSE(model_->qrRevealed["e2e"]);
  EXPECT_TRUE(
      Shows("Scan with Kavri mobile Settings to fill WebDAV config. The QR includes the "
            "password — don’t share screenshots."));
  auto shown = images();
  ASSERT_EQ(shown.size(), 1u);
  // The picture is the code of the panel's payload.
  auto want = qrBitmap(webdavQR(record_.get(), "dav password").payload, kQRSize);
  ASSERT_TRUE(want);
  EXPECT_EQ(shown[0].BitmapWidth, want->Width);
  ASSERT_TRUE(shown[0].Bitmap.Pix);
  EXPECT_TRUE(std::equal(want->Pix->begin(), want->Pix->end(), shown[0].Bitmap.Bytes().begin()));
  EXPECT_EQ(model_->qrEncodes, 1);

  // Unchanged passes neither encode nor hand the renderer new pixels.
  const auto pixels = shown[0].Bitmap.Pix;
  for (int i = 0; i < 100; ++i) Redraw();
  EXPECT_EQ(model_->qrEncodes, 1);
  ASSERT_EQ(images().size(), 1u);
  EXPECT_EQ(images()[0].Bitmap.Pix, pixels);

  // A changed URL is a new payload: encoded again, once.
  Enter("WebDAV URL", "https://other.example.com/dav/");
  Redraw();
  Redraw();
  EXPECT_EQ(model_->qrEncodes, 2);
  ASSERT_EQ(images().size(), 1u);
  EXPECT_NE(images()[0].Bitmap.Pix, pixels);
}

TEST_F(QRPanelTest, APayloadTheEncoderRefusesShowsTheHintWithoutACode) {
  allAvailable();
  Open();
  // The key panel, the third: reveal it, then make the WebDAV payload too
  // long for any code and reveal that one too.
  Click("Show QR code", /*last=*/true);
  Redraw();
  EXPECT_TRUE(model_->qrRevealed["e2e"]);
  ASSERT_EQ(images().size(), 1u);
  EXPECT_TRUE(
      Shows("Scan with the mobile app to import the key.\nThe code IS the key; do not "
            "share the screenshot."));
  model_->webdavPassDraft = std::string(3000, 'p');
  Click("Show QR code");
  Redraw();
  EXPECT_TRUE(model_->qrRevealed["webdav"]);
  EXPECT_EQ(images().size(), 1u) << "only the key's code";
  EXPECT_TRUE(
      Shows("Scan with Kavri mobile Settings to fill WebDAV config. The QR includes the "
            "password — don’t share screenshots."));
  const int64_t encodes = model_->qrEncodes;
  Redraw();
  EXPECT_EQ(model_->qrEncodes, encodes) << "a refused payload is not tried on every pass";
}

}  // namespace
}  // namespace kavri::uiapp
