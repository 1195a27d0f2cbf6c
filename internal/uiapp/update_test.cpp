// Kavri's update policy against the update tests' HTTPS server, with signed
// feeds, a clock of the test's own and the install step's helper replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/uiapp/app.h"
#include "internal/uiapp/app_testutil.h"
#include "nodra/app/driver.h"
#include "nodra/update/install.h"
#include "nodra/update/update_testing.h"
#include "support/base64/base64.h"
#include "support/crypto/crypto.h"
#include "support/testutil/env.h"

namespace kavri::uiapp {
namespace {

namespace fs = std::filesystem;
using nodra::app::Notification;
using nodra::update::testing::GetServer;
using nodra::update::testing::KeyPair;
using nodra::update::testing::UniqueName;

constexpr int64_t kStart = 1'780'000'000'000;  // 2026-05-28
constexpr int64_t kSixHours = 21'600'000;

// The worker's clock: it moves only when the test says. Every wait of the
// worker returns at the next move, so that the worker looks at its due times
// again; the test counts the waits in which the worker went idle to know when
// it is idle again after a move or a request.
//
// A move and the start of a wait are ordered by this timer's own lock: a wait
// that starts after a move sees the moved clock (and, when a check is due by
// it, returns at once without counting as idle); one that started before it
// has left its lock and cv with the timer, and the move wakes it through
// them. The worker's first wait may start while the test moves the clock
// (the worker task starts with the App), so the timer cannot rely on knowing
// them beforehand.
class ManualTimer final : public UpdateTimer {
 public:
  int64_t Now() override {
    std::scoped_lock l(mu_);
    return now_;
  }
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                 std::stop_token stop, std::optional<int64_t> deadline,
                 const std::function<bool()>& woken) override {
    int64_t moves = 0;
    {
      std::scoped_lock l(mu_);
      worker_mu_ = lock.mutex();
      worker_cv_ = &cv;
      if (woken() || (deadline && now_ >= *deadline)) return;  // not idle: work is due
      moves = moves_;
      ++idle_;
    }
    idle_cv_.notify_all();
    cv.wait(lock, stop, [&] {
      std::scoped_lock l(mu_);
      return woken() || (deadline && now_ >= *deadline) || moves_ != moves;
    });
  }

  // The idle waits entered so far.
  int64_t idle() {
    std::scoped_lock l(mu_);
    return idle_;
  }
  // Moves the clock and wakes the worker; returns the idle waits entered
  // before the move.
  int64_t Advance(int64_t ms) {
    std::mutex* mu = nullptr;
    std::condition_variable_any* cv = nullptr;
    int64_t before = 0;
    {
      std::scoped_lock l(mu_);
      before = idle_;
      now_ += ms;
      ++moves_;
      mu = worker_mu_;
      cv = worker_cv_;
    }
    if (cv == nullptr) return before;  // no wait started yet: the first sees the move
    // The worker holds its lock from its look at the clock until its wait
    // sleeps: taking it here puts the notice after that.
    { std::scoped_lock worker(*mu); }
    cv->notify_all();
    return before;
  }
  // Waits (bounded) until the worker has gone idle after `after` idle waits.
  bool Settle(int64_t after) {
    std::unique_lock l(mu_);
    return idle_cv_.wait_for(l, std::chrono::seconds(60), [&] { return idle_ > after; });
  }

 private:
  std::mutex mu_;  // guards everything below
  std::condition_variable idle_cv_;
  int64_t now_ = kStart;
  int64_t moves_ = 0;
  std::mutex* worker_mu_ = nullptr;
  std::condition_variable_any* worker_cv_ = nullptr;
  int64_t idle_ = 0;
};

struct AssetText {
  std::string format = "nsis";
  std::string url;
  size_t size = 0;
  std::string sha256;
};

class UpdateTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    fs::create_directories(temp_);
    temp_env_.emplace(std::initializer_list<const char*>{"TMPDIR", "TMP", "TEMP"},
                      support::PathToUtf8(temp_));
    AppFixture::SetUp();
    feed_ = "/" + UniqueName("latest") + ".json";
  }

  void TearDown() override {
    AppFixture::TearDown();
    temp_env_.reset();
  }

  // Publishes a signed feed of the latest version with these assets.
  void publish(const std::string& latest, const std::vector<AssetText>& assets) {
    std::string list;
    for (const AssetText& a : assets) {
      if (!list.empty()) list += ",";
      list += fmt::format(
          "{{\"os\":\"windows\",\"arch\":\"amd64\",\"format\":\"{}\",\"url\":\"{}\",\"size\":{},"
          "\"sha256\":\"{}\"}}",
          a.format, a.url, a.size, a.sha256);
    }
    const std::string body = fmt::format(
        "{{\"schema\":1,\"app\":\"name.kavri.kavri\",\"channel\":\"stable\",\"latest\":"
        "{{\"version\":\"{}\",\"date\":\"2026-05-01T00:00:00Z\",\"assets\":[{}]}}}}",
        latest, list);
    server_.Put(feed_.substr(1), body);
    server_.Put(feed_.substr(1) + ".sig", support::base64::Encode(key_.Sign(body)));
  }
  // Serves bytes as an asset; its text names them (or another digest).
  AssetText serve(std::string_view bytes, std::string name = "Kavri-Setup.exe") {
    const std::string path = "/" + UniqueName("asset") + "-" + name;
    server_.Put(path.substr(1), bytes);
    return {.format = "nsis",
            .url = server_.URL(path),
            .size = bytes.size(),
            .sha256 = support::crypto::HexLower(support::crypto::Sha256(bytes))};
  }
  static std::string pathOf(const AssetText& a) { return a.url.substr(a.url.find('/', 8)); }

  App& app() {
    if (!a_) {
      newApp();
      a_->soundHook = [](int) {};
      a_->testFeedURL = server_.URL(feed_);
      a_->testFeedHTTP = nodra::update::HTTPClient{std::chrono::seconds(30), {}, server_.ca};
      a_->testPublicKey = support::base64::Encode(key_.Public());
      a_->updateTimer = timer_;
    }
    return *a_;
  }
  void boot(std::string version) {
    App& a = app();
    Options o{.NoTray = true, .Version = std::move(version)};
    auto st = driver_.Start([&](nodra::app::Application& running) { return a.start(running, o); });
    ASSERT_TRUE(st) << st.error().Message();
  }
  // Moves the clock, waits for the worker to be idle again, runs the posts.
  void advance(int64_t ms) {
    ASSERT_TRUE(timer_->Settle(timer_->Advance(ms)));
    driver_.RunUntilIdle();
  }
  // The tray's "Check for Updates…" row.
  void ask() {
    const int64_t before = timer_->idle();
    bool found = false;
    for (const nodra::app::MenuItem& row : app().trayMenu()) {
      if (row.ID != "update") continue;
      found = true;
      row.OnSelect();
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(timer_->Settle(before));
    driver_.RunUntilIdle();
  }
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const Notification& n : driver_.Notifications()) {
      EXPECT_EQ(n.Title, "Kavri");
      out.push_back(n.Body);
    }
    return out;
  }
  size_t feedRequests() { return server_.Log(feed_).size(); }
  std::vector<fs::path> updateFolders() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(temp_))
      if (e.path().filename().string().starts_with("kavri-update")) out.push_back(e.path());
    return out;
  }

  const nodra::update::testing::Server& server_ = GetServer();
  KeyPair key_;
  fs::path temp_ = dir_.path() / "temp";
  std::optional<support::testutil::ScopedEnv> temp_env_;
  std::shared_ptr<ManualTimer> timer_ = std::make_shared<ManualTimer>();
  std::string feed_;
};

const std::string kErrorNotice =
    "Something went wrong while updating, possibly due to the network or system permissions. Try "
    "downloading the latest version from the website.";

TEST_F(UpdateTest, TheSameVersionIsSilentAutomaticallyAndUpToDateOnRequest) {
  publish("0.2.0", {serve("installer")});
  boot("0.2.0");
  advance(15'000);
  EXPECT_EQ(feedRequests(), 1u);
  EXPECT_TRUE(bodies().empty());
  ask();
  EXPECT_EQ(bodies(), std::vector<std::string>{"Up to date"});
  EXPECT_EQ(log(), "");
}

TEST_F(UpdateTest, ADevelopmentBuildChecksOnlyWhenAsked) {
  const AssetText missing{.url = server_.URL("/" + UniqueName("gone") + "/Setup.exe"),
                          .size = 10,
                          .sha256 = std::string(64, 'a')};
  publish("0.0.1", {missing});
  boot("devel");
  advance(15'000);
  advance(kSixHours);
  EXPECT_EQ(feedRequests(), 0u);
  ask();
  // Any release is newer than v0.0.0; the download then fails, logged only.
  EXPECT_EQ(bodies(), std::vector<std::string>{"New Version Found: 0.0.1"});
  EXPECT_NE(log().find("kavri: install update: update: " + missing.url + ": 404"),
            std::string::npos)
      << log();
  EXPECT_TRUE(updateFolders().empty());
}

TEST_F(UpdateTest, AZipOnlyReleaseIsPackageManaged) {
  AssetText zip = serve("archive", "kavri.zip");
  zip.format = "zip";
  publish("0.3.0", {zip});
  boot("0.2.0");
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* first;
  } cases[] = {
      {"automatic", [&] { advance(15'000); }, "Downloading update...: 0.3.0"},
      {"asked", [&] { ask(); }, "New Version Found: 0.3.0"},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    const std::vector<std::string> all = bodies();
    ASSERT_EQ(all.size(), seen + 2);
    EXPECT_EQ(all[seen], c.first);
    EXPECT_EQ(all[seen + 1], kErrorNotice);
    seen = all.size();
    EXPECT_TRUE(server_.Log(pathOf(zip)).empty()) << "nothing is downloaded";
    EXPECT_TRUE(updateFolders().empty());
  }
  EXPECT_EQ(log(), "");
}

TEST_F(UpdateTest, BootArmsOneCheckAndOnePollChain) {
  publish("0.2.0", {serve("installer")});
  boot("0.2.0");                 // the first call
  app().checkForUpdateAtBoot();  // does nothing
  EXPECT_TRUE(app().updateBootDone);
  advance(14'999);
  EXPECT_EQ(feedRequests(), 0u);
  advance(1);
  EXPECT_EQ(feedRequests(), 1u);
  // Six hours after the schedule, then six hours after each periodic check.
  advance(kSixHours - 15'000 - 1);
  EXPECT_EQ(feedRequests(), 1u);
  advance(1);
  EXPECT_EQ(feedRequests(), 2u);
  advance(kSixHours - 1);
  EXPECT_EQ(feedRequests(), 2u);
  advance(1);
  EXPECT_EQ(feedRequests(), 3u);
  EXPECT_TRUE(bodies().empty());
}

TEST_F(UpdateTest, AChecksumMismatchIsOnlyLogged) {
  AssetText asset = serve("installer bytes");
  asset.sha256 = std::string(64, 'b');
  publish("0.3.0", {asset});
  boot("0.2.0");
  advance(15'000);
  EXPECT_EQ(bodies(), std::vector<std::string>{"Downloading update...: 0.3.0"});
  EXPECT_NE(log().find("kavri: auto-update install: update: download does not match its checksum"),
            std::string::npos)
      << log();
  EXPECT_EQ(server_.Log(pathOf(asset)).size(), 1u);
  EXPECT_TRUE(updateFolders().empty());
}

TEST_F(UpdateTest, AnEmptyBuiltInKeySendsNothing) {
  publish("0.3.0", {serve("installer")});
  app().testPublicKey.clear();  // the tree's key is empty
  boot("0.2.0");
  advance(15'000);
  ask();
  EXPECT_EQ(feedRequests(), 0u);
  EXPECT_TRUE(bodies().empty());
  for (const char* line : {"kavri: update key: update: public key: must be base64 or hexadecimal "
                           "of 32 bytes\n",
                           "kavri: update client: update: no public keys\n"}) {
    EXPECT_NE(log().find(line), std::string::npos) << log();
  }
}

TEST_F(UpdateTest, ARequestDuringAnAutomaticCheckWaitsForIt) {
  publish("0.2.0", {serve("installer")});
  // The automatic check's feed request is redirected once; the redirect rule
  // holds it there until the test lets it go. The rule lives in the App,
  // past this body: it shares its state, and leaving the body (a failed
  // assertion too) lets the request go, so that the tear-down's stop never
  // waits on a held worker.
  struct Hold {
    testing::Gate inside;
    testing::Gate released;
    std::atomic<int> held{0};
  };
  const auto hold = std::make_shared<Hold>();
  struct ReleaseAtExit {
    Hold& h;
    ~ReleaseAtExit() { h.released.open(); }
  } release_at_exit{*hold};
  app().testFeedHTTP->redirect = [hold](const std::string&, const std::vector<std::string>& via) {
    if (hold->held.fetch_add(1) == 0) {
      hold->inside.open();
      EXPECT_TRUE(hold->released.wait()) << "the test let the request go";
    }
    return via.size() < 10 ? support::Ok() : support::Status(support::Err("too many"));
  };
  server_.Fault(feed_, "redirect", "1");
  boot("0.2.0");
  const int64_t before = timer_->Advance(15'000);
  ASSERT_TRUE(hold->inside.wait()) << "the automatic check reached the feed";
  app().checkForUpdate();  // while the automatic check runs
  driver_.RunUntilIdle();
  EXPECT_TRUE(bodies().empty());
  hold->released.open();
  // The automatic check ends silently, then the asked one runs.
  ASSERT_TRUE(timer_->Settle(before));
  driver_.RunUntilIdle();
  EXPECT_EQ(bodies(), std::vector<std::string>{"Up to date"});
  EXPECT_EQ(hold->held.load(), 1);
}

TEST_F(UpdateTest, StopAllInterruptsADownload) {
  AssetText asset = serve(std::string(4096, 'x'));
  publish("0.3.0", {asset});
  server_.Fault(pathOf(asset), "silence", "100");
  boot("0.2.0");
  timer_->Advance(15'000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server_.Log(pathOf(asset)).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server_.Log(pathOf(asset)).size(), 1u);
  app().stopAll();  // returns once the worker has ended
  EXPECT_NE(log().find("kavri: auto-update install: update: download interrupted"),
            std::string::npos)
      << log();
  EXPECT_TRUE(updateFolders().empty());
}

#ifdef _WIN32
TEST_F(UpdateTest, AnInstalledUpdateQuitsAndKeepsItsFolder) {
  // Not a program: WinVerifyTrust lets a file of no program form pass.
  AssetText asset = serve("installer bytes");
  publish("0.3.0", {asset});
  std::vector<std::string> started;
  nodra::update::HelperStarter previous =
      nodra::update::ReplaceHelperStarter([&](int64_t, const std::string& installer,
                                              const std::string&, const std::vector<std::string>&) {
        started.push_back(installer);
        return support::Ok();
      });
  boot("0.2.0");
  advance(15'000);
  nodra::update::ReplaceHelperStarter(std::move(previous));
  EXPECT_EQ(bodies(), std::vector<std::string>{"Downloading update...: 0.3.0"});
  ASSERT_EQ(started.size(), 1u) << log();
  EXPECT_TRUE(fs::exists(support::PathFromUtf8(started[0])));
  ASSERT_EQ(updateFolders().size(), 1u);
  EXPECT_EQ(app().app, nullptr) << "quit ran";
  // No second update reaches the installer in this run.
  const size_t requests = feedRequests();
  app().checkForUpdate();
  EXPECT_EQ(feedRequests(), requests);
}
#endif

}  // namespace
}  // namespace kavri::uiapp
