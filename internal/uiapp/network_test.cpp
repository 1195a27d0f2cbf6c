#include "internal/uiapp/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/e2e/e2e.h"
#include "internal/mqttsvc/client.h"
#include "internal/mqttsvc/handler.h"
#include "internal/mqttsvc/testutil.h"
#include "internal/syncsvc/engine.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/app_testutil.h"
#include "internal/webdav/webdav.h"
#include "nodra/app/sleep.h"
#include "nodra/app/watch.h"
#include "support/base64/base64.h"
#include "support/http/testserver.h"
#include "support/netstream/testbroker.h"
#include "support/testutil/env.h"
#include "support/utf.h"
#include "support/utf_path.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kavri::uiapp {
namespace {

using namespace testing;
namespace mt = mqttsvc::testing;
namespace ts = support::http::testserver;
using support::netstream::testing::TestBroker;

// ---- Identity ----

TEST(Identity, ShortHashIsFNV1aFromTheProgramsBasis) {
  // The vectors pin the basis: stored device identities depend on it.
  struct Case {
    std::string text, hash;
  };
  const Case cases[] = {
      {"", "6b61767269c0ffee"},
      {"a", "379bd369b2f23ffd"},
      {"foobar", "df1ce90d5cfe4597"},
      {"kavri-machine-guid", "fa20b01798904871"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shortHash(c.text), c.hash);
  }
  EXPECT_EQ(shortHash(""), fmt::format("{:016x}", kShortHashBasis));
}

TEST(Identity, DeviceIDForms) {
  EXPECT_EQ(newDeviceIDFrom("4c4c4544-0031-3010", 1), "dev-" + shortHash("4c4c4544-0031-3010"));
  // Without a machine identity: the digits of the time's hash, each as its
  // two hexadecimal digits.
  const int64_t now = 1709978400123;
  std::string id = newDeviceIDFrom("", now);
  ASSERT_EQ(id.size(), 4u + 32u) << id;
  EXPECT_TRUE(id.starts_with("dev-"));
  std::string decoded;
  for (size_t i = 4; i < id.size(); i += 2) {
    std::string pair = id.substr(i, 2);
    int v = std::stoi(pair, nullptr, 16);
    EXPECT_TRUE((v >= 0x30 && v <= 0x39) || (v >= 0x61 && v <= 0x66)) << pair;
    decoded += static_cast<char>(v);
  }
  EXPECT_EQ(decoded, shortHash(std::to_string(now)));
}

TEST(Identity, MachineIdentity) {
  auto guid = machineGUID();
  ASSERT_TRUE(guid) << guid.error().Message();
#ifdef _WIN32
  // Wine's prefix has one, in the registry's GUID form.
  EXPECT_TRUE(guid->Found);
  EXPECT_EQ(guid->ID.size(), 36u) << guid->ID;
  EXPECT_EQ(machineID(), guid->ID);
#else
  EXPECT_FALSE(guid->Found);
  EXPECT_EQ(machineID(), hostName());
#endif
}

// ---- Status texts ----

TEST(StatusText, TrayTooltips) {
  i18n::Set(i18n::kEn);
  // formatTimeMS of an instant and of nothing.
  EXPECT_EQ(formatTimeMS(0), "");
  EXPECT_EQ(formatTimeMS(-1000), "");
  const int64_t at = 1709978405000;
  std::string clock = formatTimeMS(at);
  ASSERT_EQ(clock.size(), 8u) << clock;
  EXPECT_EQ(clock[2], ':');
  EXPECT_EQ(clock[5], ':');
  EXPECT_EQ(clock.substr(6), "05");
  struct Case {
    syncStatusView status;
    std::string tooltip;
  };
  const Case cases[] = {
      {{.State = "idle", .Uploaded = 3, .Received = 5}, "Kavri · Up to date · ↑3 ↓5"},
      {{.State = "idle", .LastSyncAt = at, .Uploaded = 0, .Received = 12},
       "Kavri · Up to date · Last synced: " + clock + " · ↑0 ↓12"},
      {{.State = "error", .LastError = "webdav: 401"}, "Kavri · Sync failed: webdav: 401"},
      {{.State = "syncing", .Uploaded = 9}, "Kavri · Syncing"},
      {{.State = "disabled"}, "Kavri"},
      {{}, "Kavri"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tooltip);
    EXPECT_EQ(trayTooltipFor(c.status), c.tooltip);
  }
  i18n::Set(i18n::kZh);
}

#ifndef _WIN32
TEST(StatusText, ClockTimeIsLocal) {
  {
    support::testutil::ScopedEnv tz({"TZ"}, "UTC");
    tzset();
    EXPECT_EQ(formatTimeMS(1709978405000), "10:00:05");
    EXPECT_EQ(formatTimeMS(1709946307000), "01:05:07");
    support::testutil::SetEnv("TZ", "Asia/Shanghai");
    tzset();
    EXPECT_EQ(formatTimeMS(1709978405000), "18:00:05");
  }
  tzset();
}
#endif

// ---- Sealed MQTT texts ----

std::string sealedText(const std::string& key_text, const std::string& msg, int64_t now,
                       const std::string& id) {
  auto keys = e2e::Parse(key_text);
  std::string json = fmt::format(R"({{"msg":"{}","timestamp":{},"id":"{}"}})", msg, now, id);
  return "kve1:" +
         support::base64::Encode(keys->Seal(e2e::Kind::kMQTT, json), support::base64::kStdEncoding);
}

TEST(OpenMQTT, ByKeyText) {
  const std::string key = e2e::Generate();
  const int64_t now = 1709978400000;
  const std::string sealed = sealedText(key, "hi", now, "id-1");
  EXPECT_EQ(openMQTTFor(""), nullptr);
  // A damaged key opens nothing, sealed or not.
  auto broken = openMQTTFor("not a key");
  ASSERT_NE(broken, nullptr);
  for (const std::string& text : {sealed, std::string("plain text")}) {
    EXPECT_EQ(broken(text, now).Code, mqttsvc::Rejector::kCannotOpen);
  }
  auto open = openMQTTFor(key);
  ASSERT_NE(open, nullptr);
  mqttsvc::OpenResult r = open(sealed, now);
  EXPECT_EQ(r.Code, mqttsvc::Rejector::kAccepted);
  EXPECT_NE(r.Plaintext.find("\"hi\""), std::string::npos) << r.Plaintext;
  EXPECT_EQ(open(sealed, now).Code, mqttsvc::Rejector::kIDMissingOrSeen);
  EXPECT_EQ(open(sealedText(key, "late", now, "id-2"), now + 600001).Code,
            mqttsvc::Rejector::kOutsideWindow);
  EXPECT_EQ(open("plain text", now).Code, mqttsvc::Rejector::kNotSealed);
}

// ---- Network recovery ----

TEST(Recovery, Observe) {
  constexpr int64_t kS = 1'000'000'000;
  int64_t steady = 1000 * kS, wall = 5000 * kS;
  std::string route;
  RecoveryDetector d;
  d.now = [&] { return steady; };
  d.wall = [&] { return wall; };
  d.route = [&] { return route; };
  struct Step {
    const char* what;
    int64_t steady_ns, wall_ns;  // advances before the poll
    std::string route;
    bool force, recover;
  };
  const Step steps[] = {
      {"first poll learns the route", 0, 0, "10.0.0.2", false, false},
      {"same route, 5 s later", 5 * kS, 5 * kS, "10.0.0.2", false, false},
      {"route changed", 5 * kS, 5 * kS, "10.0.0.3", false, true},
      {"changed again 5 s later: too soon, kept", 5 * kS, 5 * kS, "10.0.0.4", false, false},
      {"still due 9.999999999 s after", 5 * kS - 1, 5 * kS, "10.0.0.4", false, false},
      {"due 10 s after", 1, 1, "10.0.0.4", false, true},
      {"no route neither triggers nor is learnt", 5 * kS, 5 * kS, "", false, false},
      {"the old route again", 5 * kS, 5 * kS, "10.0.0.4", false, false},
      {"a 20 s gap is no stall", 20 * kS, 20 * kS, "10.0.0.4", false, false},
      {"slept: wall 21 s, steady 1 s", 1 * kS, 21 * kS, "10.0.0.4", false, true},
      {"forced too soon", 5 * kS, 5 * kS, "10.0.0.4", true, false},
      {"the forced one comes with the next poll", 5 * kS, 5 * kS, "10.0.0.4", false, true},
      {"forced", 10 * kS, 10 * kS, "10.0.0.4", true, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    steady += s.steady_ns;
    wall += s.wall_ns;
    route = s.route;
    EXPECT_EQ(d.Observe(s.force), s.recover);
  }
}

TEST(Recovery, DefaultRouteOfLoopback) {
  EXPECT_EQ(defaultRouteTo("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(defaultRouteTo("not an address"), "");
}

// ---- Keep-awake ----

TEST_F(AppTest, KeepAwakeHolds) {
  App& a = app();
  auto held = [&] { return driver_.SleepHolds("sync"); };
  for (bool first_goes_first : {true, false}) {
    SCOPED_TRACE(first_goes_first);
    auto one = a.holdAwake("sync");
    EXPECT_EQ(held(), 1);
    auto two = a.holdAwake("sync");
    EXPECT_EQ(held(), 1) << "one inhibition for every holder";
    (first_goes_first ? one : two)();
    EXPECT_EQ(held(), 1);
    (first_goes_first ? two : one)();
    EXPECT_EQ(held(), 0);
    EXPECT_EQ(a.awakeCount, 0);
  }

  // A release function gives its hold back once.
  auto one = a.holdAwake("sync");
  auto two = a.holdAwake("sync");
  one();
  one();
  EXPECT_EQ(a.awakeCount, 1);
  EXPECT_EQ(held(), 1);
  two();
  EXPECT_EQ(held(), 0);

  // A refused reason still counts, with no inhibition to release.
  auto refused = a.holdAwake("");
  EXPECT_EQ(a.awakeCount, 1);
  EXPECT_FALSE(a.awakeHold);
  auto more = a.holdAwake("sync");
  EXPECT_EQ(held(), 0) << "the count was already above 0";
  refused();
  more();
  EXPECT_EQ(a.awakeCount, 0);

  // Every holder lets go while the system is asked: the new inhibition goes.
  a.preventSleepHook = [&](const std::string& reason) {
    a.releaseAwake();
    return nodra::app::PreventSleep(reason);
  };
  (void)a.holdAwake("sync");
  EXPECT_EQ(a.awakeCount, 0);
  EXPECT_EQ(held(), 0);
  EXPECT_FALSE(a.awakeHold);
}

// ---- Entry files ----

class EntryFiles : public AppTest {
 protected:
  // A file the path services accept in this build: on POSIX a Windows name
  // in the working folder (the services follow the Windows rules), else a
  // real path.
  std::string file(const std::string& name) {
#ifdef _WIN32
    std::string path = support::PathToUtf8(dir_.path() / name);
#else
    if (!moved_) {
      old_ = fs::current_path();
      fs::current_path(dir_.path());
      moved_ = true;
    }
    std::string path = "C:\\" + name;
#endif
    std::ofstream(support::PathFromUtf8(path)) << "x";
    return path;
  }
  void TearDown() override {
    if (moved_) fs::current_path(old_);
    AppTest::TearDown();
  }
  bool moved_ = false;
  fs::path old_;
};

TEST_F(EntryFiles, OpenAndReveal) {
  App& a = app();
  const std::string first = file("first.txt"), second = file("second.txt");
  const std::string pic = file("pic.png"), clip = file("clip.mp4");
  struct Case {
    std::string type, content;
    std::string path;  // what is opened and revealed; "" for nothing
    bool fails = false;
  };
  // Each case that opens nothing follows one that opened another path.
  const Case cases[] = {
      {"file", first + "\n" + second + "\n" + pic, first},
      {"image", pic, pic},
      {"video", clip, clip},
      {"text", first, ""},
      {"url", pic, ""},
      {"file", "", ""},
      {"file", "\n" + first, ""},
      {"image", file("gone.png") + ".missing", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.content);
    Entry e{.ContentType = c.type, .Content = c.content};
    auto opened = driver_.OpenedPath();
    auto revealed = Driver::RevealedPath();
    support::Status open = a.OpenEntry(e), reveal = a.RevealEntry(e);
    EXPECT_EQ(open.has_value(), !c.fails);
    EXPECT_EQ(reveal.has_value(), !c.fails);
    EXPECT_EQ(driver_.OpenedPath(), c.path.empty() ? opened : std::optional(c.path));
    EXPECT_EQ(Driver::RevealedPath(), c.path.empty() ? revealed : std::optional(c.path));
  }
  // A replaced opener gets the entry instead.
  std::vector<std::string> given;
  a.OpenEntryWith = [&](const Entry& e) {
    given.push_back(e.Content);
    return support::Ok();
  };
  auto opened = driver_.OpenedPath();
  ASSERT_TRUE(a.OpenEntry({.ContentType = "image", .Content = clip}));
  ASSERT_TRUE(a.OpenEntry({.ContentType = "text", .Content = clip}));
  EXPECT_EQ(given, std::vector<std::string>{clip});
  EXPECT_EQ(driver_.OpenedPath(), opened);
}

TEST_F(AppTest, SelectionWatchFollowsTheSelectedFile) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  App& a = app();
  fs::create_directories(dir_.path() / "one");
  fs::create_directories(dir_.path() / "two");
  auto at = [&](const char* rel) { return support::PathToUtf8(dir_.path() / rel); };
  const Entry first{.ID = 7, .ContentType = "image", .Content = at("one/a.png")};
  const Entry second{
      .ID = 8, .ContentType = "file", .Content = at("two/b.txt") + "\n" + at("one/c")};
  const Entry text{.ID = 9, .ContentType = "text", .Content = at("two/b.txt")};
  auto watched = [&] {
    std::vector<int64_t> ids;
    for (auto& [id, w] : a.watches) ids.push_back(id);
    return ids;
  };
  if (!nodra::app::WatchDirectory(support::PathToUtf8(dir_.path()), [] {})) {
    // No directory watch in this build: no selection leaves a watch.
    a.main.OnSelectionChanged(first);
    EXPECT_TRUE(watched().empty());
    EXPECT_EQ(a.watchedID, 0);
    GTEST_SKIP() << "directories cannot be watched in this build";
  }
  a.main.OnSelectionChanged(first);
  EXPECT_EQ(watched(), std::vector<int64_t>{7});
  EXPECT_EQ(a.watchPaths[7], first.Content);
  a.main.OnSelectionChanged(second);
  EXPECT_EQ(watched(), std::vector<int64_t>{8});
  EXPECT_EQ(a.watchedID, 8);
  a.main.OnSelectionChanged(second);  // the same again keeps its watch
  EXPECT_EQ(watched(), std::vector<int64_t>{8});
  a.main.OnSelectionChanged(text);
  EXPECT_TRUE(watched().empty());
  EXPECT_EQ(a.watchedID, 0);
  // A folder that cannot be watched leaves the entry unwatched.
  a.main.OnSelectionChanged({.ID = 10, .ContentType = "image", .Content = at("none/x.png")});
  EXPECT_TRUE(watched().empty());
  EXPECT_EQ(a.watchedID, 0);
  // A path that may name another host is not watched, and the watch before
  // it ends. (The device form of the same local path, which a watch would
  // reach here without any host, shows that the path is never opened.)
  a.main.OnSelectionChanged(second);
#ifdef _WIN32
  const std::string remote = R"(\\.\)" + first.Content;
#else
  const std::string remote = "/" + first.Content;
#endif
  a.main.OnSelectionChanged({.ID = 11, .ContentType = "image", .Content = remote});
  EXPECT_TRUE(watched().empty());
  EXPECT_EQ(a.watchedID, 0);

  // A change in the watched folder reaches the model on this thread.
  add("a row", 1);
  a.main.OnSelectionChanged(first);
  a.main.leadCache[7] = {};
  ASSERT_TRUE(a.main.Entries.empty());
  std::ofstream(dir_.path() / "one" / "a.png") << "changed";
  ASSERT_TRUE(WaitFor(driver_, [&] { return !a.main.leadCache.contains(7); }));
  EXPECT_EQ(a.main.Entries.size(), 1u) << "the first page reloaded";
  // The model's Unwatch (a deleted entry) ends it.
  a.main.Unwatch(7);
  EXPECT_TRUE(watched().empty());
}

// ---- Wiring ----

// The App against the suite's broker (TLS on its port, the test CA) and the
// project's WebDAV servers.
class NetworkTest : public AppTest {
 protected:
  static void SetUpTestSuite() {
    std::string err;
    broker_ = TestBroker::Start(&err).release();
    if (!broker_) broker_error_ = err;
  }
  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
  }

  void SetUp() override {
    AppTest::SetUp();
    ASSERT_NE(broker_, nullptr) << broker_error_;
    topic_ = ts::UniqueName("kavri-test/clip");
    setting("app.capture_rich_text", "true");  // each reading asks the HTML reader
  }
  void TearDown() override {
    // The peer's loop ends and is joined before the peer goes: it still
    // holds the client's lock on its way out of Run.
    if (peer_) peer_->Stop();
    if (peer_run_.joinable()) peer_run_.join();
    peer_.reset();
    AppTest::TearDown();
    (void)Secrets{}.SaveSecrets();
  }

  const support::netstream::testing::BrokerInfo& info() const { return broker_->Info(); }

  // The settings of MQTT on the broker, and the client options of the tests.
  void useBroker(Settings& s) {
    s.MqttEnabled = true;
    s.MqttServer = "localhost";  // the test certificate's name
    s.MqttPort = info().tls_port;
    s.MqttUser = info().user;
    s.MqttTopic = topic_;
    mqttsvc::Options o = mt::FastOptions();
    o.ca_file = info().ca_file;
    app().mqttOptions = o;
  }
  void useWebDAV(Settings& s, const std::string& url) {
    s.CloudSyncEnabled = true;
    s.CloudSyncURL = url;
    s.CloudSyncUser = servers().user;
    s.CloudSyncBasePath = ts::UniqueName("uiapp");
    // The engine makes the folders inside its base, not the base.
    auto root = webdav::NewClient(url, servers().user, servers().pass, "");
    ASSERT_TRUE(root->EnsureCollections({s.CloudSyncBasePath}).has_value());
  }
  void secrets(const std::string& e2e_key = "") {
    Secrets sec{.WebDAVPassword = servers().pass, .MQTTPassword = info().pass, .E2EKey = e2e_key};
    ASSERT_TRUE(sec.SaveSecrets());
  }
  const ts::Servers& servers() {
    if (!servers_) {
      auto got = ts::Get();
      EXPECT_TRUE(got) << got.error().Message();
      servers_ = got.value_or(ts::Servers{});
    }
    return *servers_;
  }

  // A second device on the broker.
  mqttsvc::Client& peer() {
    if (!peer_) {
      mqttsvc::Options o = mt::FastOptions();
      o.ca_file = info().ca_file;
      auto made = mqttsvc::Client::New(mt::ConfigFor(info(), true, ts::UniqueName("peer")), o);
      EXPECT_TRUE(made);
      peer_ = std::move(*made);
      rec_peer_.Attach(*peer_);
      peer_run_ = std::jthread([c = peer_.get()] { c->Run(); });
      EXPECT_TRUE(rec_peer_.WaitStatus(true));
    }
    return *peer_;
  }
  void publish(const std::string& topic, const std::string& payload, bool retain = false) {
    auto st = peer().Publish(topic, payload, 1, retain);
    ASSERT_TRUE(st) << st.error().Message();
  }

  // Wires the network and waits until the App takes the topic's retained
  // text: its subscription is in place.
  void wireAndWait(const std::string& ready = "ready") {
    publish(topic_, ready, /*retain=*/true);
    app().wireNetwork();
    ASSERT_TRUE(WaitFor(driver_, [&] {
      auto c = contents();
      return std::find(c.begin(), c.end(), ready) != c.end();
    })) << log();
  }

  // Boots and wires MQTT (and WebDAV sync) until the subscription is in
  // place; with `saved` the settings go to the store first, so that a save
  // rewires the same.
  App& bootWired(bool webdav, bool saved = false, const std::string& ready = "ready") {
    bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
    App& a = app();
    useBroker(*a.settings);
    if (webdav) useWebDAV(*a.settings, servers().apache_url);
    if (saved) a.settings->Save(*db_);
    secrets();
    wireAndWait(ready);
    return a;
  }

  std::optional<Entry> top() {
    auto page = db_->List({});
    if (!page || page->entries.empty()) return std::nullopt;
    return page->entries[0];
  }

  static inline TestBroker* broker_ = nullptr;
  static inline std::string broker_error_;
  std::optional<ts::Servers> servers_;
  std::string topic_;
  mt::Recorder rec_peer_;
  std::unique_ptr<mqttsvc::Client> peer_;
  std::jthread peer_run_;
};

TEST_F(NetworkTest, WiringBySettings) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  i18n::Set(i18n::kEn);
  App& a = app();
  const std::string valid = e2e::Generate();
  const std::string fingerprint = e2e::Parse(valid)->Fingerprint();
  struct Service {
    const char* name;
    bool on;
    std::string where;
  };
  const Service syncs[] = {{"sync off", false, ""},
                           {"sync on, no URL", true, ""},
                           {"sync on", true, "http://127.0.0.1:9/dav"},
                           {"sync off, URL", false, "http://127.0.0.1:9/dav"}};
  const Service mqtts[] = {{"mqtt off", false, ""},
                           {"mqtt on, no server", true, ""},
                           {"mqtt on", true, "127.0.0.1"},
                           {"mqtt off, server", false, "127.0.0.1"}};
  const int ports[] = {1883, 443, 8883, 8884};
  enum class Key { kNone, kValid, kBroken };
  a.mqttOptions = mt::FastOptions();
  for (const Service& sy : syncs) {
    for (const Service& mq : mqtts) {
      for (int port : ports) {
        for (Key key : {Key::kNone, Key::kValid, Key::kBroken}) {
          SCOPED_TRACE(::testing::Message() << sy.name << ", " << mq.name << ", port " << port
                                            << ", key " << static_cast<int>(key));
          Settings& s = *a.settings;
          s.CloudSyncEnabled = sy.on;
          s.CloudSyncURL = sy.where;
          s.MqttEnabled = mq.on;
          s.MqttServer = mq.where;
          s.MqttPort = port;
          s.MqttTopic = topic_;
          ASSERT_TRUE((Secrets{.E2EKey = key == Key::kNone    ? ""
                                         : key == Key::kValid ? valid
                                                              : "not a key"}
                           .SaveSecrets()));
          size_t logged = log().size();
          a.wireNetwork();
          const bool sync = sy.on && !sy.where.empty();
          const bool mqtt = mq.on && !mq.where.empty();
          auto engine = a.Sync.load();
          EXPECT_EQ(engine != nullptr, sync && key != Key::kBroken);
          if (engine) {
            EXPECT_EQ(engine->config().URL, sy.where);
            EXPECT_EQ(engine->config().E2E != nullptr, key == Key::kValid);
            if (key == Key::kValid) {
              EXPECT_EQ(engine->config().E2E->Fingerprint(), fingerprint);
            }
          }
          engine.reset();
          auto client = a.MQTT.load();
          EXPECT_EQ(client != nullptr, mqtt);
          EXPECT_EQ(a.mqttH.load() != nullptr, mqtt);
          if (client) {
            EXPECT_EQ(client->config().SSL, port != 1883);
            EXPECT_FALSE(client->config().TLSInsecure);
            EXPECT_EQ(client->config().ClientID, a.mqttClientID());
          }
          const bool broken_sync = sync && key == Key::kBroken;
          syncStatusView view = a.syncStatusView();
          EXPECT_EQ(view.State, broken_sync ? "error" : a.Sync.load() ? "" : "disabled");
          EXPECT_EQ(view.LastError, broken_sync ? "e2e key unparseable" : "");
          EXPECT_EQ(a.trayTooltip(),
                    broken_sync ? "Kavri · Sync failed: e2e key unparseable" : "Kavri");
          EXPECT_EQ(
              log().find("kavri: e2e key unparseable; sync stays off", logged) != std::string::npos,
              key == Key::kBroken && (sync || mqtt));
          EXPECT_EQ(log().find("plaintext"), std::string::npos);
        }
      }
    }
  }
  i18n::Set(i18n::kZh);
}

// What the router takes by the stored key: with a key only sealed texts,
// with a damaged one nothing, without one the plain texts.
TEST_F(NetworkTest, RouterOpenerByKey) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  App& a = app();
  const std::string key = e2e::Generate(), other = e2e::Generate();
  struct Case {
    const char* name;
    std::string key;
    bool plain, sealed;  // taken
  };
  const Case cases[] = {
      {"none", "", true, false},
      {"valid", key, false, true},
      {"damaged", "not a key", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings& s = *a.settings;
    s.MqttEnabled = true;
    s.MqttServer = "127.0.0.1";
    s.MqttPort = 1;  // nothing listens: the router alone is at work
    s.MqttTopic = topic_;
    ASSERT_TRUE(Secrets{.E2EKey = c.key}.SaveSecrets());
    a.wireNetwork();
    auto router = a.mqttH.load();
    ASSERT_NE(router, nullptr);
    const int64_t now = support::NowMillis();
    const std::string plain = fmt::format("plain {}", ++n);
    const std::string sealed_msg = fmt::format("sealed {}", n);
    const std::string foreign_msg = fmt::format("foreign {}", n);
    router->Message(topic_, plain, false);
    router->Message(topic_, sealedText(key, sealed_msg, now, fmt::format("id-{}", n)), false);
    router->Message(topic_, sealedText(other, foreign_msg, now, fmt::format("o-{}", n)), false);
    auto c_ = contents();
    auto has = [&](const std::string& t) { return std::find(c_.begin(), c_.end(), t) != c_.end(); };
    EXPECT_EQ(has(plain), c.plain);
    EXPECT_EQ(has(sealed_msg), c.sealed);
    EXPECT_FALSE(has(foreign_msg));
  }
}

TEST_F(NetworkTest, TextFromTheBrokerReachesClipboardAndHistory) {
  App& a = bootWired(/*webdav=*/false);
  EXPECT_EQ(a.mqttClientID().size(), 22u);

  int reads = html_->reads.load();
  publish(topic_, "line one\r\nline two\r\n\r\nend");
  const std::string want = "line one\nline two\n\nend";
  ASSERT_TRUE(WaitFor(driver_, [&] { return top() && top()->Content == want; }));
  EXPECT_EQ(driver_.ClipboardText(), want);
  // The watcher reads that change and drops it as the program's own: a
  // capture of it would have merged into the row as the foreground app's.
  ASSERT_TRUE(WaitFor(driver_, [&] { return html_->reads.load() > reads; }));
  driver_.RunUntilIdle();
  EXPECT_EQ(top()->SourceApp, "mqtt");
  EXPECT_EQ(contents().size(), 2u);
  ASSERT_TRUE(WaitFor(driver_, [&] {
    return !a.main.Entries.empty() && a.main.Entries[0].Content == want;
  })) << "the history list reloaded";
  EXPECT_EQ(driver_.Notifications().back(),
            (nodra::app::Notification{"Kavri", "line one line two end"}));

  // A text the clipboard refuses: no write, the mark taken back, still
  // captured and notified.
  const std::string nul("with\0nul", 8);
  publish(topic_, nul);
  ASSERT_TRUE(WaitFor(driver_, [&] { return top() && top()->Content == nul; }));
  EXPECT_EQ(driver_.ClipboardText(), want);
  ASSERT_TRUE(WaitFor(driver_, [&] { return driver_.Notifications().size() == 3; }));
  EXPECT_EQ(driver_.Notifications().back().Body, nul);
  driver_.SetClipboardText("the user's next copy");
  ASSERT_TRUE(WaitFor(driver_, [&] { return top() && top()->Content == "the user's next copy"; }));
  EXPECT_EQ(top()->SourceApp, "notepad.exe");
}

TEST_F(NetworkTest, RetainedTextIsNotTakenAgainAfterARebuild) {
  App& a = bootWired(/*webdav=*/false, /*saved=*/true, "retained one");
  const std::string digest = mqttsvc::sha256Hex("retained one");
  EXPECT_EQ(db_->SettingGet("mqtt_last_retained_sha256").value(), std::optional(digest));

  const uint64_t writes = driver_.Clipboard().generation;
  const auto old_router = a.mqttH.load();
  a.settings->MqttNotification = !a.settings->MqttNotification;
  a.settings->Save(*db_);
  a.onSettingsSaved();  // a new client and router
  ASSERT_NE(a.mqttH.load(), old_router);
  EXPECT_EQ(a.mqttH.load()->RetainedDigest(), digest);
  ASSERT_TRUE(WaitFor(driver_, [&] { return a.MQTT.load()->Connected(); }));
  publish(topic_, "retained two", true);
  ASSERT_TRUE(WaitFor(driver_, [&] { return top() && top()->Content == "retained two"; }));
  EXPECT_EQ(driver_.Clipboard().generation, writes + 1) << "only the new retained text was written";
  EXPECT_EQ(contents(), (std::vector<std::string>{"retained two", "retained one"}));
}

TEST_F(NetworkTest, NoticesBetweenDevices) {
  App& a = bootWired(/*webdav=*/true);
  const std::string notices = mqttsvc::NotificationTopic(topic_);
  auto scope = mqttsvc::WebDAVScope(a.settings->CloudSyncURL, a.settings->CloudSyncUser,
                                    a.settings->CloudSyncBasePath);
  ASSERT_TRUE(scope);
  auto engine = a.Sync.load();
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Status().LastSyncAt, 0) << "no run before a wake";

  // Another device's notice wakes the engine.
  auto st = peer().Subscribe(notices);
  ASSERT_TRUE(st) << st.error().Message();
  publish(notices, mqttsvc::EncodeNotice(*scope, "dev-another").value());
  ASSERT_TRUE(WaitFor(driver_, [&] { return engine->Status().LastSyncAt > 0; }))
      << log() << engine->Status().State << engine->Status().LastError;

  // That run wrote (the history's text went up): it tells the others. The
  // peer hears its own notice on the topic too, possibly after this one: the
  // wait is for the app's.
  const auto ours = [&](const auto& m) {
    return m.topic == notices && m.payload.find(a.deviceID()) != std::string::npos;
  };
  ASSERT_TRUE(rec_peer_.WaitFor([&] { return std::ranges::any_of(rec_peer_.messages_, ours); }));
  std::string payload;
  for (auto& m : rec_peer_.Messages()) {
    if (ours(m)) payload = m.payload;
  }
  EXPECT_NE(payload.find("\"kind\":\"webdav_changed\""), std::string::npos) << payload;
  engine.reset();
}

// Saving while the receive task writes texts to the clipboard and captures
// them: closing the old client waits for that task on this thread, so the
// task must never wait for this thread.
TEST_F(NetworkTest, SaveWhileTextsArrive) {
  App& a = bootWired(/*webdav=*/false, /*saved=*/true);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(peer().Publish(topic_, fmt::format("burst {}", i), 0, false));
  }
  // Each save changes the client's settings: each closes the client.
  for (int i = 0; i < 2; ++i) {
    const auto old = a.MQTT.load();
    a.settings->MqttNotification = !a.settings->MqttNotification;
    a.settings->Save(*db_);
    a.onSettingsSaved();
    ASSERT_NE(a.MQTT.load(), old);
  }
  ASSERT_TRUE(WaitFor(driver_, [&] { return a.MQTT.load()->Connected(); }));
  publish(topic_, "after the saves", true);
  ASSERT_TRUE(WaitFor(driver_, [&] { return top() && top()->Content == "after the saves"; }));
}

TEST_F(NetworkTest, NoSecretInTheLog) {
  const std::string key = e2e::Generate();
  App& a = app();
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  useBroker(*a.settings);
  useWebDAV(*a.settings, servers().apache_url);
  a.settings->Save(*db_);
  secrets(key);
  a.onSettingsSaved();
  ASSERT_TRUE(WaitFor(driver_, [&] { return a.MQTT.load()->Connected(); }));
  a.syncNow();
  ASSERT_TRUE(WaitFor(driver_, [&] {
    auto e = a.Sync.load();
    return e && e->Status().LastSyncAt > 0;
  }));
  a.quit();
  driver_.RunUntilIdle();
  const std::string l = log();
  for (const std::string& secret : {servers().pass, info().pass, key}) {
    EXPECT_EQ(l.find(secret), std::string::npos) << l;
  }
}

// A save builds again only the half of the network its changes touch; the
// other goes on as it runs (same object, same connection loop).
TEST_F(AppTest, SaveRebuildsWhatItsChangesTouch) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  App& a = app();
  a.mqttOptions = mt::FastOptions();
  Settings& s = *a.settings;
  s.CloudSyncEnabled = true;
  s.CloudSyncURL = "http://127.0.0.1:9/dav";  // nothing listens
  s.MqttEnabled = true;
  s.MqttServer = "127.0.0.1";
  s.MqttPort = 1;
  s.MqttTopic = "kavri/saves";
  ASSERT_TRUE((Secrets{.WebDAVPassword = "dav", .MQTTPassword = "mq"}.SaveSecrets()));
  s.Save(*db_);
  a.onSettingsSaved();
  ASSERT_NE(a.Sync.load(), nullptr);
  ASSERT_NE(a.MQTT.load(), nullptr);

  const std::string key = e2e::Generate();
  struct Case {
    const char* what;
    std::function<void(Settings&)> change;
    bool engine, client;  // built again
  };
  const Case cases[] = {
      {"nothing", [](Settings&) {}, false, false},
      {"a setting of neither", [](Settings& r) { r.SoundPasteEnabled = !r.SoundPasteEnabled; },
       false, false},
      {"the sync interval", [](Settings& r) { r.CloudSyncIntervalSec += 5; }, true, false},
      {"the WebDAV user", [](Settings& r) { r.CloudSyncUser += "x"; }, true, true},  // scope
      {"the WebDAV password",
       [](Settings&) {
         Secrets sec = LoadSecrets();
         sec.WebDAVPassword += "x";
         ASSERT_TRUE(sec.SaveSecrets());
       },
       true, false},
      {"the MQTT port", [](Settings& r) { r.MqttPort = r.MqttPort == 1 ? 2 : 1; }, false, true},
      {"the MQTT password",
       [](Settings&) {
         Secrets sec = LoadSecrets();
         sec.MQTTPassword += "x";
         ASSERT_TRUE(sec.SaveSecrets());
       },
       false, true},
      {"the notices switch", [](Settings& r) { r.MqttNotification = !r.MqttNotification; }, false,
       true},
      {"the topic (the engine's notices too)", [](Settings& r) { r.MqttTopic += "/x"; }, true,
       true},
      {"the end-to-end key",
       [&](Settings&) {
         Secrets sec = LoadSecrets();
         sec.E2EKey = key;
         ASSERT_TRUE(sec.SaveSecrets());
       },
       true, true},
      {"MQTT off", [](Settings& r) { r.MqttEnabled = false; }, false, true},
      {"nothing, MQTT off", [](Settings&) {}, false, false},
      {"sync off", [](Settings& r) { r.CloudSyncEnabled = false; }, true, false},
      {"both on again",
       [](Settings& r) {
         r.CloudSyncEnabled = true;
         r.MqttEnabled = true;
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto engine = a.Sync.load();
    const auto client = a.MQTT.load();
    const auto router = a.mqttH.load();
    const uint64_t generation = a.syncGeneration();
    c.change(*a.settings);
    a.settings->Save(*db_);
    a.onSettingsSaved();
    const auto now_engine = a.Sync.load();
    const auto now_client = a.MQTT.load();
    EXPECT_EQ(now_engine != engine || a.syncGeneration() != generation, c.engine);
    EXPECT_EQ(now_client != client, c.client);
    EXPECT_EQ(a.mqttH.load() != router, c.client);
    EXPECT_EQ(now_engine != nullptr, a.settings->CloudSyncEnabled);
    EXPECT_EQ(now_client != nullptr, a.settings->MqttEnabled);
  }
  // A save that closes the client reads the record on another task
  // meanwhile: the fresh record is the store's, with what another writer put
  // there (a settings snapshot) and without what the window's record holds
  // but the store does not (its write failed).
  ASSERT_TRUE(db_->SettingSet("app.theme", "dark"));
  const auto before = a.MQTT.load();
  const int64_t port = a.settings->MqttPort;
  a.settings->MqttPort = port + 10;  // not written
  a.onSettingsSaved();
  ASSERT_NE(a.MQTT.load(), before) << "the client stopped at the start is built again";
  EXPECT_EQ(a.MQTT.load()->config().Port, port);
  EXPECT_EQ(a.settings->MqttPort, port);
  EXPECT_EQ(a.settings->Theme, "dark");
  EXPECT_EQ(a.settingsModel->Store, a.settings);

  // The device identity is read once and kept.
  const std::string id = a.deviceID();
  ASSERT_TRUE(db_->SettingSet("app.anon_id", "dev-other"));
  EXPECT_EQ(a.deviceID(), id);
  EXPECT_EQ(a.mqttClientID(), "kavri_" + shortHash(id));
}

// ---- Notices of received texts ----

TEST_F(AppTest, IncomingNotices) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  App& a = app();
  int64_t now = 1709978400000;
  a.nowMS = [&] { return now; };
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "字";
  std::string cut;
  for (int i = 0; i < 120; ++i) cut += "字";
  struct Case {
    const char* what;
    std::string text;
    int64_t after_ms;
    std::string body;  // "" for no notice
  };
  const Case cases[] = {
      {"white space collapses", "  one\t two\n\n three \u3000", 0, "one two three"},
      {"the same within 10 s", "one two\nthree", 9999, ""},
      {"the same 10 s later", "one two three", 1, "one two three"},
      {"another text", "four", 0, "four"},
      {"200 code points", long_text, 0, cut + "…"},
      {"the cut text again", long_text + " tail", 100, ""},
      {"120 code points stay whole", cut, 0, cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    now += c.after_ms;
    size_t before = driver_.Notifications().size();
    a.notifyIncoming(c.text);
    settle();
    auto got = driver_.Notifications();
    if (c.body.empty()) {
      EXPECT_EQ(got.size(), before);
    } else {
      ASSERT_EQ(got.size(), before + 1);
      EXPECT_EQ(got.back(), (nodra::app::Notification{"Kavri", c.body}));
    }
  }
}

// ---- Sync status, keep-awake and the tooltip ----

TEST_F(AppTest, SyncStatusHoldsTheSystemAwake) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  i18n::Set(i18n::kEn);
  App& a = app();
  auto rewire = [&] {
    a.settings->CloudSyncEnabled = true;
    a.settings->CloudSyncURL = "http://127.0.0.1:9/dav";  // no run is asked for
    a.wireNetwork();
    return a.Sync.load()->config().OnStatus;
  };
  auto tooltip = [&] { return driver_.backend().StatusTooltips().at(0); };
  auto report = rewire();
  report({.State = "syncing", .Running = true});
  settle();
  EXPECT_EQ(driver_.SleepHolds("sync"), 1);
  report({.State = "syncing", .Running = true});
  settle();
  EXPECT_EQ(a.awakeCount, 1) << "one hold for a run";
  report({.State = "idle"});
  settle();
  EXPECT_EQ(driver_.SleepHolds("sync"), 0);
  EXPECT_FALSE(a.awakeSync);
  report({.State = "syncing"});
  settle();
  EXPECT_EQ(driver_.SleepHolds("sync"), 1);

  // The next engine's report settles the hold; the replaced engine's
  // reports refresh the tooltip but take no hold.
  auto old = report;
  report = rewire();
  report({.State = "idle"});
  settle();
  EXPECT_EQ(driver_.SleepHolds("sync"), 0);
  old({.State = "syncing"});
  settle();
  EXPECT_EQ(driver_.SleepHolds("sync"), 0);
  EXPECT_EQ(tooltip(), "Kavri") << "the current engine has not run yet";

  // Quitting while a run goes releases its hold.
  report({.State = "syncing"});
  settle();
  EXPECT_EQ(driver_.SleepHolds("sync"), 1);
  a.quit();
  EXPECT_EQ(driver_.SleepHolds("sync"), 0);
  i18n::Set(i18n::kZh);
}

TEST_F(NetworkTest, TooltipFollowsTheEngine) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  i18n::Set(i18n::kEn);
  App& a = app();
  auto tooltip = [&] { return driver_.backend().StatusTooltips().at(0); };
  EXPECT_EQ(tooltip(), "Kavri");
  useWebDAV(*a.settings, servers().apache_url);
  secrets();
  a.wireNetwork();
  add("one", 1);
  a.syncNow();
  ASSERT_TRUE(WaitFor(driver_, [&] {
    return tooltip().starts_with("Kavri · Up to date · Last synced: ");
  })) << tooltip();
  EXPECT_EQ(tooltip(), trayTooltipFor(a.syncStatusView()));
  EXPECT_EQ(driver_.SleepHolds("sync"), 0) << "released after the run";
  EXPECT_FALSE(a.trayMenu()[4].Disabled) << "sync now";
  i18n::Set(i18n::kZh);
}

// Quitting while the engine waits out a busy server (the retry would come
// five minutes later) and the client is connected: the quit ends promptly,
// and the change the stopped run did not send goes with the next start's
// first run.
TEST_F(NetworkTest, QuitWhileARunWaitsOnABusyServerKeepsItsChanges) {
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  App& a = app();
  useBroker(*a.settings);
  useWebDAV(*a.settings, servers().proxy_url);
  secrets();
  wireAndWait();
  add("kept for the next start", 1);
  const std::string busy = a.settings->CloudSyncBasePath + "/devices";
  ASSERT_TRUE(ts::AddFault(servers(), busy, 503, 1).has_value());
  syncsvc::Config next_start = a.Sync.load()->config();
  a.syncNow();
  ASSERT_TRUE(WaitFor(driver_, [&] {
    auto answered = ts::FaultLog(servers(), busy);
    return answered && !answered->empty();
  }));
  const auto start = std::chrono::steady_clock::now();
  a.quit();
  // Far below the wait under test, far above a loaded machine's delay.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  auto cursor = db_->SettingGet(syncsvc::kKeyCursor);
  ASSERT_TRUE(cursor.has_value());
  EXPECT_FALSE(cursor->has_value()) << "the stopped run moved no cursor";
  next_start.OnStatus = nullptr;
  next_start.Notifier = nullptr;
  auto run = syncsvc::NewEngine(std::move(next_start))->SyncOnce(false);
  ASSERT_TRUE(run.has_value()) << run.error().Message();
  EXPECT_GE(run->Uploaded, 1);
  (void)ts::ClearFaults(servers(), a.settings->CloudSyncBasePath);
}

// ---- The recovery poll ----

TEST_F(NetworkTest, RecoveryPollRestartsAndWakesOnce) {
  App& a = bootWired(/*webdav=*/true);
  a.wireNetwork();  // a second wiring starts no second poll
  auto client = a.MQTT.load();
  mt::Recorder statuses;
  client->OnStatus([&](bool up) { statuses.Add([&] { statuses.statuses_.push_back(up); }); });
  auto engine = a.Sync.load();
  ASSERT_EQ(engine->Status().LastSyncAt, 0);
  constexpr int64_t kPoll = 5'000'000'000;
  driver_.Advance(kPoll);  // learns the route
  ASSERT_TRUE(a.recovery->lastPoll);
  EXPECT_FALSE(a.recovery->lastRecovery);
  route_ = "192.0.2.11";
  driver_.Advance(kPoll);
  ASSERT_TRUE(a.recovery->lastRecovery);
  // Restart drops the connection quietly; the new one reports itself.
  ASSERT_TRUE(statuses.WaitStatus(true)) << "the client reconnected";
  EXPECT_EQ(statuses.Statuses(), std::vector<bool>{true});
  ASSERT_TRUE(WaitFor(driver_, [&] { return engine->Status().LastSyncAt > 0; })) << "woken";
  const int64_t recovered = *a.recovery->lastRecovery;
  driver_.Advance(kPoll);
  EXPECT_EQ(*a.recovery->lastRecovery, recovered) << "nothing changed since";

  client->OnStatus(nullptr);
  client.reset();
  engine.reset();
  a.quit();
  const int64_t polled = *a.recovery->lastPoll;
  route_ = "192.0.2.12";
  driver_.Advance(kPoll);
  driver_.Advance(kPoll);
  EXPECT_EQ(*a.recovery->lastPoll, polled) << "no poll after the quit";
}

// ---- Two engines of one device ----

#ifndef _WIN32
// A stand-in WebDAV server that keeps the first request waiting until it is
// released and answers every request with 403 (no retry); it counts the requests in
// flight.
class HoldingServer {
 public:
  HoldingServer() {
    fd_ = mt::ListenLoopback(16, port_);
    accept_ = std::thread([this] { Accept(); });
  }
  ~HoldingServer() {
    Release();
    {
      std::scoped_lock lock(mu_);
      closing_ = true;
    }
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    accept_.join();
    for (auto& t : conns_) t.join();
  }
  std::string URL() const { return fmt::format("http://127.0.0.1:{}/dav", port_); }
  void Release() {
    {
      std::scoped_lock lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }
  // Waits until the first request is held.
  bool WaitHeld() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return held_; });
  }
  bool Held() {
    std::scoped_lock lock(mu_);
    return held_ && !released_;
  }
  bool WaitRequests(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_ >= n; });
  }
  int MaxInFlight() {
    std::scoped_lock lock(mu_);
    return max_in_flight_;
  }
  int Requests() {
    std::scoped_lock lock(mu_);
    return requests_;
  }
  // Waits until the held request ends by its client hanging up.
  bool WaitAbandoned() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return abandoned_; });
  }

 private:
  void Accept() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        std::scoped_lock lock(mu_);
        if (closing_) return;
        continue;
      }
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::scoped_lock lock(mu_);
      conns_.emplace_back([this, c] { Serve(c); });
    }
  }
  void Serve(int c) {
    std::string in;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = recv(c, buf, sizeof buf, 0);
      if (got <= 0) {
        close(c);
        return;
      }
      in.append(buf, got);
    }
    bool hold = false;
    {
      std::scoped_lock lock(mu_);
      ++requests_;
      max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
      if (requests_ == 1) held_ = hold = true;
    }
    cv_.notify_all();
    // The held request ends with the release or when its client gives up
    // (a stopped engine cancels its request), and after a minute at most, so
    // that a client that never gives up fails its test instead of hanging it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (hold && std::chrono::steady_clock::now() < limit) {
      {
        std::scoped_lock lock(mu_);
        if (released_) break;
      }
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && recv(c, buf, sizeof buf, MSG_PEEK) <= 0) {
        std::scoped_lock lock(mu_);
        abandoned_ = true;
        break;
      }
    }
    {
      std::scoped_lock lock(mu_);
      --in_flight_;
    }
    cv_.notify_all();
    const std::string reply =
        "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false, released_ = false, closing_ = false, abandoned_ = false;
  int requests_ = 0, in_flight_ = 0, max_in_flight_ = 0;
  std::vector<std::thread> conns_;
  std::thread accept_;
};

TEST_F(AppTest, SavesDuringARunNeitherWaitNorOverlapRuns) {
  HoldingServer server;
  // An engine outside the App holds the store's run lock while its request
  // waits on the server; nothing the App does stops it. The App's engines
  // stop at once on a save, but a run of theirs that waits for the lock
  // cannot end before the lock is free.
  syncsvc::Config outside_cfg;
  outside_cfg.DeviceID = "dev-outside";
  outside_cfg.Enabled = true;
  outside_cfg.URL = server.URL();
  outside_cfg.Store = db_;
  outside_cfg.DataDir = dir_.path().string();
  auto outside = syncsvc::NewEngine(std::move(outside_cfg));
  auto outside_run = std::async(std::launch::async, [&] { return outside->SyncOnce(false); });
  ASSERT_TRUE(server.WaitHeld());

  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  App& a = app();
  a.settings->CloudSyncEnabled = true;
  a.settings->CloudSyncURL = server.URL();
  a.settings->Save(*db_);
  a.onSettingsSaved();
  std::weak_ptr<syncsvc::Engine> first = a.Sync.load();
  a.syncNow();
  ASSERT_TRUE(WaitFor(driver_, [&] {
    auto e = first.lock();
    return e && e->Status().State == "syncing";
  }));

  // Two saves (each of another sync interval, so each makes a new engine)
  // while the first engine's run waits for the lock; the second engine is
  // asked for a run that must wait for it too.
  const auto save_new_interval = [&] {
    ++a.settings->CloudSyncIntervalSec;
    a.settings->Save(*db_);
    a.onSettingsSaved();
  };
  save_new_interval();
  std::weak_ptr<syncsvc::Engine> second = a.Sync.load();
  ASSERT_NE(second.lock(), first.lock());
  a.syncNow();
  save_new_interval();
  ASSERT_NE(a.Sync.load(), second.lock());
  EXPECT_TRUE(server.Held()) << "the saves returned while the first run still waited";

  server.Release();
  ASSERT_EQ(outside_run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Each run that reaches the server sends two requests (the refused MKCOL
  // and the PROPFIND that checks it): the outside engine's and the current
  // engine's.
  a.syncNow();  // the current engine's run
  ASSERT_TRUE(server.WaitRequests(4))
      << a.Sync.load()->Status().State << " " << a.Sync.load()->Status().LastError;
  a.quit();
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(second.expired());
  EXPECT_EQ(server.MaxInFlight(), 1) << "no two runs at once";
  EXPECT_EQ(server.Requests(), 4) << "the stopped engines sent nothing";
}

// Quitting while the App's engine waits on its request: the stopped engine
// gives the request up, and the quit ends promptly.
TEST_F(AppTest, QuitEndsARequestInProgress) {
  HoldingServer server;
  bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
  App& a = app();
  a.settings->CloudSyncEnabled = true;
  a.settings->CloudSyncURL = server.URL();
  a.settings->Save(*db_);
  a.onSettingsSaved();
  a.syncNow();
  ASSERT_TRUE(server.WaitHeld());
  const auto start = std::chrono::steady_clock::now();
  a.quit();
  // Far below the request's time limit, far above a loaded machine's delay.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(server.WaitAbandoned()) << "the request ended by its client";
}
#endif

}  // namespace
}  // namespace kavri::uiapp
