// Kavri's update policy: when to look for a release, and what to do with it.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "internal/i18n/i18n.h"
#include "internal/uiapp/app.h"
#include "nodra/update/install.h"
#include "support/fs/fs.h"
#include "support/log.h"
#include "support/utf.h"
#include "support/utf_path.h"

#ifndef KAVRI_UPDATE_HOST
// Schedules release checks and carries a found release through to the installer. App methods set
// due times or a request flag on a worker made at first use; its loop picks one check at a time
// and calls back into the App with the lock released. A check builds a client, reads the feed,
// picks the Windows asset, then downloads and installs it. Notices and the quit go through
// `posts_`, because checks run on the worker's thread.
#define KAVRI_UPDATE_HOST "example.com"
#endif
#ifndef KAVRI_UPDATE_KEY
#define KAVRI_UPDATE_KEY ""
#endif

namespace kavri::uiapp {
namespace {

namespace update = nodra::update;

constexpr std::string_view kUpdateApp = "name.kavri.kavri";
constexpr std::string_view kUpdateChannel = "stable";
constexpr int64_t kFirstCheckMs = 15'000;
constexpr int64_t kPollMs = 21'600'000;  // six hours

class systemTimer final : public UpdateTimer {
 public:
  int64_t Now() override { return support::NowMillis(); }
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                 std::stop_token stop, std::optional<int64_t> deadline,
                 const std::function<bool()>& woken) override {
    if (!deadline) {
      cv.wait(lock, stop, woken);
      return;
    }
    // In slices of at most a minute, so that a change of the wall clock is
    // seen within one.
    while (!stop.stop_requested() && !woken()) {
      // Read again for each slice: with 150 seconds left it waits 60, 60 and 30. A clock set
      // forward past the deadline ends the wait at the next slice, and one set back lengthens it.
      const int64_t left = *deadline - Now();
      if (left <= 0) return;
      cv.wait_for(lock, stop, std::chrono::milliseconds(std::min<int64_t>(left, 60'000)), woken);
    }
  }
};

// Removes a folder with all it holds when it goes, unless kept.
class folderGuard {
 public:
  explicit folderGuard(std::string dir) : dir_(std::move(dir)) {}
  ~folderGuard() {
    if (dir_.empty()) return;
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(support::PathFromUtf8(dir_), ec);
  }
  folderGuard(const folderGuard&) = delete;
  folderGuard& operator=(const folderGuard&) = delete;
  void keep() { dir_.clear(); }

 private:
  std::string dir_;
};

}  // namespace

std::shared_ptr<UpdateTimer> systemUpdateTimer() { return std::make_shared<systemTimer>(); }

// ---- The worker ----

updateWorker::updateWorker(App& app, std::shared_ptr<UpdateTimer> timer)
    : app_(app), timer_(std::move(timer)), thread_([this](std::stop_token st) { run(st); }) {}

updateWorker::~updateWorker() { stop(); }

void updateWorker::armBoot(int64_t at) { arm(boot_due_, at); }

void updateWorker::armPoll(int64_t at) { arm(poll_due_, at); }

// Replaces an earlier due time. `changed_` makes the sleeping worker work out its deadline anew;
// without it, a worker waiting for a time six hours off would sleep past one set 15 seconds ahead.
void updateWorker::arm(std::optional<int64_t>& due, int64_t at) {
  std::scoped_lock lock(mu_);
  due = at;
  changed_ = true;
  cv_.notify_all();
}

// A flag, not a queue: several requests made before the worker looks become one check.
void updateWorker::request() {
  std::scoped_lock lock(mu_);
  requested_ = true;
  cv_.notify_all();
}

void updateWorker::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop.
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void updateWorker::run(std::stop_token stop) {
  enum class Check { kUser, kBoot, kPoll };
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    // One update has reached the installer: nothing more until the end.
    if (app_.updateInstalled()) {
      timer_->WaitUntil(lock, cv_, stop, std::nullopt, [] { return false; });
      continue;
    }
    const int64_t now = timer_->Now();
    Check check;
    if (requested_) {
      // Cleared before the check runs, so a request made meanwhile sets it again and gets its own
      // check.
      requested_ = false;
      check = Check::kUser;
    } else if (boot_due_ && now >= *boot_due_) {
      boot_due_.reset();
      check = Check::kBoot;
    } else if (poll_due_ && now >= *poll_due_) {
      poll_due_.reset();
      check = Check::kPoll;
    } else {
      // The earlier of the two due times: 15,000 and 21,600,000 give 15,000. With neither set, the
      // wait has no deadline and ends on a request, a newly set time or a stop.
      std::optional<int64_t> next = boot_due_;
      if (poll_due_ && (!next || *poll_due_ < *next)) next = poll_due_;
      changed_ = false;
      timer_->WaitUntil(lock, cv_, stop, next, [this] { return requested_ || changed_; });
      continue;
    }
    // The check must run unlocked: updatePollTick ends in armPoll, which takes `mu_` on this same
    // thread and would deadlock.
    lock.unlock();
    switch (check) {
      case Check::kUser:
        app_.checkForUpdateNow(stop);
        break;
      case Check::kBoot:
        app_.autoUpdate(stop);
        break;
      case Check::kPoll:
        app_.updatePollTick(stop);
        break;
    }
    lock.lock();
  }
}

// ---- The policy ----

bool App::developmentBuild() const { return version.empty() || version == "devel"; }

std::string App::updateFeedURL() const {
  if (!testFeedURL.empty()) return testFeedURL;
  return "https://" KAVRI_UPDATE_HOST "/kavri/latest.json";
}

updateWorker& App::updates() {
  // Making the worker starts its thread, and a replacement `updateTimer` counts only if set before
  // this first use.
  if (!updates_)
    updates_ =
        std::make_unique<updateWorker>(*this, updateTimer ? updateTimer : systemUpdateTimer());
  return *updates_;
}

void App::updateNotice(std::string key, std::string suffix) {
  // The strings are moved into the task because it may run after the caller has returned.
  posts_->post([this, key = std::move(key), suffix = std::move(suffix)] {
    notify(i18n::T("app_name"), std::string(i18n::T(key)) + suffix);
  });
}

std::optional<update::Client> App::updateClientWith(std::string_view feed_url) {
  std::string current = version.empty() ? "devel" : version;
  // Ranks a development build below every normal release, so an asked-for check can find one.
  if (current == "devel") current = "v0.0.0";
  std::vector<std::string> keys;
  const std::string key_text =
      testPublicKey.empty() ? std::string(KAVRI_UPDATE_KEY) : testPublicKey;
  // A key that does not parse is logged and the key list stays empty; update::New then refuses,
  // which gives the second log line and no client.
  if (support::Result<std::string> key = update::ParsePublicKey(key_text); key) {
    keys.push_back(std::move(*key));
  } else {
    support::Logf("kavri: update key: {}", key.error());
  }
  support::Result<update::Client> client =
      update::New(feed_url, keys, kUpdateApp, kUpdateChannel, current, testFeedHTTP, 0, nullptr);
  if (!client) {
    support::Logf("kavri: update client: {}", client.error());
    return std::nullopt;
  }
  return std::move(*client);
}

void App::checkForUpdateAtBoot() {
  if (updateBootDone) return;
  updateBootDone = true;
  // Armed for development builds too, but autoUpdate returns at once for them.
  updates().armBoot(updates().now() + kFirstCheckMs);
  pollForUpdates();
}

void App::pollForUpdates() {
  if (developmentBuild()) return;
  updates().armPoll(updates().now() + kPollMs);
}

void App::updatePollTick(std::stop_token stop) {
  autoUpdate(stop);
  // Armed after the check, so the six hours count from its end: a check of two minutes moves the
  // next one two minutes later.
  pollForUpdates();
}

void App::checkForUpdate() { updates().request(); }

std::function<void()> App::updateQuit() {
  return [this] { posts_->post([this] { quit(); }); };
}

void App::autoUpdate(std::stop_token stop) {
  if (developmentBuild()) return;
  runUpdateCheck(stop, /*asked=*/false);
}

void App::checkForUpdateNow(std::stop_token stop) { runUpdateCheck(stop, /*asked=*/true); }

// The silent check and the asked-for one differ in what they tell: the silent
// one says nothing about the feed and logs under "auto-update".
void App::runUpdateCheck(std::stop_token stop, bool asked) {
  std::optional<update::Client> client = updateClientWith(updateFeedURL());
  if (!client) return;
  // Two layers: a failed result means the check went wrong, an empty optional inside a good one
  // means there is no newer release.
  support::Result<std::optional<update::Feed>> feed = client->Check(stop);
  if (!feed) {
    if (asked) support::Logf("kavri: check update: {}", feed.error());
    return;
  }
  if (!*feed) {
    if (asked) updateNotice("update_up_to_date", "");
    return;
  }
  support::Result<update::Asset> asset = (*feed)->Asset("windows", "amd64");
  if (!asset) {
    support::Logf("kavri: {}: {}", asked ? "update asset" : "auto-update asset", asset.error());
    return;
  }
  const std::string latest = (*feed)->Latest.Version;
  updateNotice(asked ? "new_version_found" : "update_downloading", ": " + latest);
  support::Status st = installUpdate(stop, latest, updateQuit(), *asset);
  if (st) return;
  // These two errors are told to the user even after a silent check; other failures are just
  // logged.
  if (support::Is(st.error(), update::kErrPackageManaged) ||
      support::Is(st.error(), update::kErrCannotReplace)) {
    updateNotice("update_error_message", "");
  } else {
    support::Logf("kavri: {}: {}", asked ? "install update" : "auto-update install", st.error());
  }
}

support::Status App::installUpdate(std::stop_token stop, const std::string& latest,
                                   std::function<void()> quit_fn, const update::Asset& asset) {
  ASSIGN_OR_RETURN(std::string dir, support::fs::MakeTempDir("kavri-update"));
  // From here until keep(), each return removes the folder, including after a failed or
  // interrupted download.
  folderGuard guard(dir);
  std::optional<update::Client> client = updateClientWith(updateFeedURL());
  if (!client) return support::Err("uiapp: no update client");
  // Tested before the download, so a zip release fetches no asset.
  if (asset.Format == "zip") return support::Err(update::kErrPackageManaged);
  ASSIGN_OR_RETURN(std::string file, client->Download(stop, dir, nullptr, asset));
  // The installer file must outlast this function, so the folder is released from the guard before
  // Install gets its path.
  guard.keep();
  update::InstallOptions o;
  o.Artifact = file;
  o.Asset = asset;
  o.Version = latest;
  o.App = std::string(kUpdateApp);
  support::Status st = update::Install(std::move(quit_fn), o);
  // Read by the worker's loop through updateInstalled(), which then picks no further checks.
  if (st) update_installed_.store(true);
  return st;
}

}  // namespace kavri::uiapp
