#include "internal/uiapp/network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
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
#include "nodra/app/sleep.h"
#include "nodra/app/watch.h"
#include "support/base64/base64.h"
#include "support/http/testserver.h"
#include "support/netstream/testbroker.h"
#include "support/utf.h"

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
  const char* kept = std::getenv("TZ");
  std::string old = kept ? kept : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(formatTimeMS(1709978405000), "10:00:05");
  EXPECT_EQ(formatTimeMS(1709946307000), "01:05:07");
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  EXPECT_EQ(formatTimeMS(1709978405000), "18:00:05");
  if (kept) {
    setenv("TZ", old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
#endif

// ---- Sealed MQTT texts ----

std::string sealedText(const std::string& key_text, const std::string& msg, int64_t now,
                       const std::string& id) {
  auto keys = e2e::Parse(key_text);
  std::string json = fmt::format(R"({{"msg":"{}","timestamp":{},"id":"{}"}})", msg, now, id);
  return "kve1:" + support::base64::Encode(keys->Seal(e2e::Kind::kMQTT, json),
                                           support::base64::kStdEncoding);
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
  const Entry second{.ID = 8, .ContentType = "file", .Content = at("two/b.txt") + "\n" + at("one/c")};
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

}  // namespace
}  // namespace kavri::uiapp
