// The engine object: configuration, status, bookkeeping keys and their JSON
// maps, and the content preferences.
#include "internal/syncsvc/engine.h"

#include <algorithm>
#include <limits>

#include "support/clock.h"
#include "support/crypto/crypto.h"
#include "support/unicode/unicode.h"

namespace kavri::syncsvc {

namespace json = support::json;

namespace {

// Adapts a store to SettingsKey. Both calls answer a null store with an error instead of
// dereferencing it, so an Engine built without a store can still read its keys and simply finds
// them empty.
class StoreKey final : public SettingsKey {
 public:
  explicit StoreKey(std::shared_ptr<store::Store> s) : s_(std::move(s)) {}
  support::Result<std::optional<std::string>> SettingGet(std::string_view key) override {
    if (s_ == nullptr) return support::Err("syncsvc: no store");
    return s_->SettingGet(key);
  }
  support::Status SettingSet(std::string_view key, std::string_view value) override {
    if (s_ == nullptr) return support::Err("syncsvc: no store");
    return s_->SettingSet(key, value);
  }

 private:
  const std::shared_ptr<store::Store> s_;
};

}  // namespace

std::shared_ptr<SettingsKey> StoreSettingsKey(std::shared_ptr<store::Store> store) {
  return std::make_shared<StoreKey>(std::move(store));
}

// ---- content preferences ----

void Write(json::Writer& w, const ContentPrefs& p) {
  w.BeginObject();
  w.Member("text", p.Text);
  w.Member("image", p.Image);
  w.Member("file_path", p.FilePath);
  w.Member("emoji", p.Emoji);
  w.EndObject();
}

// A member missing from the JSON leaves the field as the caller set it, and unknown keys are
// skipped, so the starting value of p decides what absent switches mean.
support::Status Read(json::Value& v, ContentPrefs& p) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "text")) return json::Read(value, p.Text);
    if (json::KeyIs(key, "image")) return json::Read(value, p.Image);
    if (json::KeyIs(key, "file_path")) return json::Read(value, p.FilePath);
    if (json::KeyIs(key, "emoji")) return json::Read(value, p.Emoji);
    return support::Ok();
  });
}

bool Widens(const ContentPrefs& now, const ContentPrefs& then) {
  return (now.Text && !then.Text) || (now.Image && !then.Image) ||
         (now.FilePath && !then.FilePath) || (now.Emoji && !then.Emoji);
}

std::string Sha256Hex(std::string_view data) {
  auto d = support::crypto::Sha256(data);
  return support::crypto::HexLower(std::span<const uint8_t>(d.data(), d.size()));
}

// The interval is in seconds, the times in milliseconds. With interval 3600, an unchanged device
// is due after 3600000 ms, a changed one already after 300000 ms; a last of 0 counts as never
// pushed.
bool ShouldPushSnapshot(int64_t interval_secs, int64_t last, int64_t now, bool changed) {
  if (interval_secs <= 0) return false;
  if (last <= 0) return true;
  if (now - last >= interval_secs * 1000) return true;
  return changed && now - last >= 300000;
}

// ---- the engine ----

std::unique_ptr<Engine> NewEngine(Config cfg) {
  // The constructor is private, so make_unique could not reach it; this friend function can.
  return std::unique_ptr<Engine>(new Engine(std::move(cfg)));
}

Engine::Engine(Config cfg) : cfg_(std::move(cfg)) {
  if (!cfg_.NowFunc) cfg_.NowFunc = [] { return support::NowMillis(); };
  // Must come before the JSONMap call below, which reads through cfg_.Secrets.
  if (!cfg_.Secrets) cfg_.Secrets = StoreSettingsKey(cfg_.Store);
  if (cfg_.URL.empty()) return;
  // Stop ends the run's request in progress and its waits between attempts
  // (up to five minutes after a busy answer).
  client_ = webdav::NewClient(cfg_.URL, cfg_.User, cfg_.Password, cfg_.BasePath,
                              {.stop = run_stop_.get_token()});
  blob_cache_ = JSONMap(kKeyBlobCache);
  if (blob_cache_.size() > kMaxBlobCache) {
    std::vector<std::pair<int64_t, std::string>> by_time;
    by_time.reserve(blob_cache_.size());
    for (auto& [path, at] : blob_cache_) by_time.emplace_back(at, path);
    // Moves the newest kMaxBlobCache entries to the front without sorting them; the size check
    // above keeps the middle iterator in range. With 5001 entries the oldest one is dropped. A
    // forgotten path costs only another upload in PutBlobIfAbsent.
    std::nth_element(by_time.begin(), by_time.begin() + kMaxBlobCache, by_time.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    by_time.resize(kMaxBlobCache);
    blob_cache_.clear();
    for (auto& [at, path] : by_time) blob_cache_.emplace(std::move(path), at);
  }
}

Engine::~Engine() {
  // Comes before the join, which would otherwise wait for a request or a retry pause to run its
  // course.
  run_stop_.request_stop();
  if (task_.joinable()) {
    task_.request_stop();
    stop_.Notify();
    task_.join();
  }
}

syncsvc::Status Engine::Status() const {
  std::scoped_lock lock(mu_);
  return status_;
}

void Engine::SetStatus(const syncsvc::Status& s) {
  {
    std::scoped_lock lock(mu_);
    status_ = s;
  }
  // Called outside the lock because a callback that asks for Status() would lock the same
  // non-recursive mutex again.
  if (cfg_.OnStatus) cfg_.OnStatus(s);
}

// A failed read, a missing key and an empty value all come back as "", so callers cannot tell them
// apart.
std::string Engine::GetSetting(std::string_view key) {
  if (!cfg_.Secrets) return "";
  auto v = cfg_.Secrets->SettingGet(key);
  if (!v || !v->has_value()) return "";
  return **v;
}

// Reads a leading number and ignores what follows: " -12x" gives -12, while "" and "abc" give 0.
// Values out of range stop at the nearest int64_t limit.
int64_t Engine::GetInt(std::string_view key) {
  const std::string v = GetSetting(key);
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r' ||
                          v[i] == '\v' || v[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  int64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    const int d = v[i] - '0';
    // Tests before multiplying, since signed overflow is undefined. At n = 922337203685477580 a
    // next digit of 7 still fits, but 8 lowers the bound to 922337203685477579 and saturates.
    if (n > (std::numeric_limits<int64_t>::max() - d) / 10) {
      return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    n = n * 10 + d;
  }
  return negative ? -n : n;
}

void Engine::SetSetting(std::string_view key, std::string_view value) {
  if (cfg_.Secrets) (void)cfg_.Secrets->SettingSet(key, value);
}

std::map<std::string, int64_t> Engine::JSONMap(std::string_view key) {
  std::map<std::string, int64_t> out;
  const std::string v = GetSetting(key);
  if (v.empty()) return out;
  (void)json::ReadMap(v, out);  // entries read before a fault stay
  return out;
}

void Engine::SaveJSONMap(std::string_view key, const std::map<std::string, int64_t>& m) {
  auto text = json::Marshal(m);
  if (text) SetSetting(key, *text);
}

StringSetMap Engine::JSONStringSetMap(std::string_view key) {
  StringSetMap out;
  const std::string v = GetSetting(key);
  if (v.empty()) return out;
  std::map<std::string, std::map<std::string, bool>> raw;
  (void)json::ReadMap(v, raw);
  for (auto& [device, set] : raw) {
    // Creates the device's entry even when none of its digests is on, so the device stays in the
    // result with an empty set.
    auto& dst = out[device];
    for (auto& [digest, on] : set) {
      if (on) dst.insert(digest);
    }
  }
  return out;
}

void Engine::SaveStringSetMap(std::string_view key, const StringSetMap& m) {
  json::Writer w;
  w.BeginObject();
  for (const auto& [device, set] : m) {
    w.Key(device);
    w.BeginObject();
    for (const auto& digest : set) w.Member(digest, true);
    w.EndObject();
  }
  w.EndObject();
  // If writing failed, the value stored earlier stays.
  if (w.status()) SetSetting(key, w.str());
}

ContentPrefs Engine::ContentPrefsNow() {
  const ContentPrefs all{true, true, true, true};
  const std::string v = GetSetting(kKeyPrefs);
  if (v.empty()) return all;
  // Starts with everything on, so {"image":false} turns off images alone. Unreadable JSON returns
  // the untouched set, not a half-filled p.
  ContentPrefs p = all;
  if (!json::Unmarshal(v, p)) return all;
  return p;
}

ContentPrefs Engine::RecordedPrefs() {
  ContentPrefs p;
  const std::string v = GetSetting(kKeyPrefsApplied);
  if (!v.empty()) (void)json::Unmarshal(v, p);
  return p;
}

// Reports a widening once: the new set is recorded here, so the next call with the same switches
// returns false. The caller has to act on the first true.
bool Engine::PrefsWidened(const ContentPrefs& now) {
  const ContentPrefs recorded = RecordedPrefs();
  const bool widened = Widens(now, recorded);
  const bool none = !recorded.Text && !recorded.Image && !recorded.FilePath && !recorded.Emoji;
  if (widened || none) {
    if (auto text = json::Marshal(now)) SetSetting(kKeyPrefsApplied, *text);
  }
  return widened;
}

int64_t Engine::SnapshotIntervalSecs() {
  int64_t minutes = GetInt(kKeySnapshotInterval);
  // Unset or non-positive means 720 minutes, or 43200 s. Other values are clamped: 3 becomes 5
  // minutes (300 s), 5000 becomes 1440 (86400 s).
  if (minutes <= 0) minutes = 720;
  minutes = std::clamp<int64_t>(minutes, 5, 1440);
  return minutes * 60;
}

std::string Engine::Fingerprint() const { return cfg_.E2E ? cfg_.E2E->Fingerprint() : ""; }

void Engine::SaveBlobCache() {
  blob_cache_dirty_ = false;
  SaveJSONMap(kKeyBlobCache, blob_cache_);
}

// Blob names depend on the key, or on plain SHA-256 without one, so cached paths say nothing about
// blobs under the new key. The stored fingerprint is not updated here; the answer stays true until
// it is.
bool Engine::E2EChanged() {
  if (GetSetting(kKeyE2EFingerprint) == Fingerprint()) return false;
  blob_cache_.clear();
  SaveBlobCache();
  return true;
}

bool Engine::HeadRebuildDue(int64_t now) {
  const int64_t last = GetInt(kKeyLastHeadRebuild);
  // Allows a rebuild at most every five minutes, and at once when none is recorded.
  return last <= 0 || now - last >= 300000;
}

}  // namespace kavri::syncsvc
