// The sync engine: keeps one device's history and settings in step with the
// other devices that share a WebDAV sync space.
//
// The shell builds one Engine per configuration (NewEngine), starts its task
// (Start) and asks for runs (RequestSync); SyncOnce runs one sync run and
// turns its result into the Status the tray and the settings window show.
//
// Locking: mu_ guards status_, running_ and pending_ only; OnStatus is called
// after mu_ is released. Status, RequestSync and Stop may be called from any
// thread. Everything else (blob_cache_, tomb_index_, texts_, the WebDAV client) is
// touched only inside a run, which holds the process-wide run lock of its
// store, so two engines on one store (an old one still finishing while its
// replacement starts) never run at the same time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/e2e/e2e.h"
#include "internal/store/bulk.h"
#include "internal/store/store.h"
#include "internal/syncsvc/items.h"
#include "internal/webdav/webdav.h"
#include "support/channel.h"
#include "support/errors.h"
#include "support/json/json.h"

namespace kavri::syncsvc {

// Where the engine keeps its bookkeeping keys. Errors of SettingSet are
// ignored by the engine throughout.
class SettingsKey {
 public:
  virtual ~SettingsKey() = default;
  // The value, nullopt when the key is missing.
  virtual support::Result<std::optional<std::string>> SettingGet(std::string_view key) = 0;
  virtual support::Status SettingSet(std::string_view key, std::string_view value) = 0;
};

// The history store's settings table as a SettingsKey, which shares the store.
std::shared_ptr<SettingsKey> StoreSettingsKey(std::shared_ptr<store::Store> store);

struct Status {
  std::string State;  // "disabled", "syncing", "idle", "error"; empty for a new engine
  bool Running = false;
  int64_t LastSyncAt = 0;
  std::string LastError;
  int64_t Uploaded = 0;
  int64_t Received = 0;
  int64_t Skipped = 0;

  friend bool operator==(const Status&, const Status&) = default;
};

struct Config {
  std::string DeviceID;
  bool Enabled = false;
  std::string URL;  // empty: no WebDAV client, every run reports "disabled"
  std::string User;
  std::string Password;
  std::string BasePath;
  std::shared_ptr<e2e::Keys> E2E;  // null: everything is written in plain JSON
  // Shared with the shell: the engine's task and a run still finishing keep
  // the store alive for as long as the engine lives. Null: every run reports
  // "disabled".
  std::shared_ptr<store::Store> Store;
  std::string DataDir;                   // downloaded images go to DataDir/attachments
  std::shared_ptr<SettingsKey> Secrets;  // bookkeeping keys; null: the store's settings
  std::function<void()> Notifier;        // after a run that wrote to the sync space
  std::function<int64_t()> NowFunc;      // null: the wall clock
  std::function<void(const Status&)> OnStatus;
};

// ---- files of the sync space ----

// devices/<device>.json
struct DeviceSnapshot {
  std::string DeviceID;
  int64_t UpdatedAt = 0;
  int64_t LatestOpSeq = 0;  // left out when 0
  std::vector<Item> Entries;
};
void Write(support::json::Writer& w, const DeviceSnapshot& s);
support::Status Read(support::json::Value& v, DeviceSnapshot& s);

// ops/<device>__<seq>.json
struct OpsBatch {
  std::string DeviceID;
  int64_t Seq = 0;
  int64_t UpdatedAt = 0;
  std::vector<Item> Entries;
};
void Write(support::json::Writer& w, const OpsBatch& b);
support::Status Read(support::json::Value& v, OpsBatch& b);

// settings/<device>.json
struct SettingsSnapshot {
  std::string DeviceID;
  int64_t UpdatedAt = 0;
  std::map<std::string, std::string> Settings;
  std::map<std::string, int64_t> KeyUpdatedAt;  // left out when empty
};
void Write(support::json::Writer& w, const SettingsSnapshot& s);
support::Status Read(support::json::Value& v, SettingsSnapshot& s);

// What a device remembers of one of its own settings; JSON [fingerprint, time].
struct SettingMtime {
  std::string Fingerprint;
  int64_t ChangedAt = 0;
  friend bool operator==(const SettingMtime&, const SettingMtime&) = default;
};
void Write(support::json::Writer& w, const SettingMtime& m);
support::Status Read(support::json::Value& v, SettingMtime& m);

// The deletion item of a tombstone.
Item DeletionItem(const store::Tombstone& t);

// First 16 characters of the lower-case hexadecimal SHA-256 of the value.
std::string SettingFingerprint(std::string_view value);
// Whether a setting travels to other devices (credentials, sync bookkeeping
// and device-local keys do not).
bool SettingSyncEligible(std::string_view key);
// 64 lower-case hexadecimal characters of the SHA-256 digest.
std::string Sha256Hex(std::string_view data);
// "cloud_sync_content_prefs" JSON form.
void Write(support::json::Writer& w, const ContentPrefs& p);
support::Status Read(support::json::Value& v, ContentPrefs& p);
// Current switches against an earlier set: some switch is on now that was off then.
bool Widens(const ContentPrefs& now, const ContentPrefs& then);
// Whether a full snapshot is due (interval in seconds, times in ms).
bool ShouldPushSnapshot(int64_t interval_secs, int64_t last, int64_t now, bool changed);
// The device id named by a member of "devices" or "settings": the name
// without its ".json".
std::string DeviceIDFromName(std::string_view name);

// ---- bookkeeping keys ----
inline constexpr std::string_view kKeyCursor = "cloud_sync_cursor";
inline constexpr std::string_view kKeyLocalSeq = "cloud_sync_webdav_local_seq";
inline constexpr std::string_view kKeyLastSnapshotPush = "cloud_sync_webdav_last_snapshot_push_at";
// The "latest_op_seq" of this device's last full snapshot; with the two keys
// above it lets a run see that the head lost this device's counters (another
// device overwrote it right after the read-back) and publish them again.
inline constexpr std::string_view kKeySnapshotOpSeq = "cloud_sync_webdav_snapshot_op_seq";
inline constexpr std::string_view kKeyE2EFingerprint = "cloud_sync_e2e_fingerprint";
inline constexpr std::string_view kKeyLastHeadRebuild = "cloud_sync_webdav_last_head_rebuild_at";
inline constexpr std::string_view kKeyBlobCache = "cloud_sync_webdav_blob_cache";
inline constexpr std::string_view kKeySnapshotCursors = "cloud_sync_webdav_snapshot_cursor_map";
inline constexpr std::string_view kKeySnapshotDigests = "cloud_sync_webdav_snapshot_digests";
inline constexpr std::string_view kKeyOpCursors = "cloud_sync_webdav_op_cursor_map";
inline constexpr std::string_view kKeyPrefsApplied = "cloud_sync_content_prefs_applied";
inline constexpr std::string_view kKeyPrefs = "cloud_sync_content_prefs";
inline constexpr std::string_view kKeySnapshotInterval = "cloud_sync_snapshot_interval_min";
inline constexpr std::string_view kKeySettingsAppliedAt = "cloud_sync_settings_applied_at";
inline constexpr std::string_view kKeySettingsMtimes = "cloud_sync_settings_mtimes";

inline constexpr size_t kMaxBlobCache = 5000;
inline constexpr size_t kOpsBatchSize = 400;
inline constexpr int64_t kListAll = 1048576;
// How far before the cursor (the start of the last successful run) a run
// looks for local changes. A change may carry a time from before a run
// started and still commit after that run read the changes: a capture takes
// its time first and then waits for the pipeline's lock (behind other
// captures, their attachment writes and trims) and for the database's busy
// wait of up to 5 s per statement. Reading such a window again costs little:
// an item that is unchanged against the local sync index is not sent again,
// and what is sent twice (an item applied from another device in the same
// window) merges with the equal entry on arrival.
inline constexpr int64_t kCursorLookbackMillis = 10 * 60 * 1000;
inline constexpr int64_t kContentBlobThreshold = 12288;
inline constexpr int64_t kHTMLBlobThreshold = 24576;
inline constexpr int kMaxSnapshotAdvances = 24;
// A change-batch walk stops after this many missing batches in a row and
// resumes there in the next run, so a huge "latest_op_seq" in the head cannot
// make one run read without end.
inline constexpr int64_t kMaxConsecutiveHoles = 64;

using StringSetMap = std::map<std::string, std::set<std::string>>;
using TombKey = std::pair<std::string, int64_t>;

// The ticks of the engine task: one every `interval` (interval_secs, 0 or less
// meaning 120 s) from the start. Ticks missed while a run took longer coalesce
// into one, and the next comes a whole interval later. Times are the task's
// steady clock; tests give their own.
struct TickSchedule {
  using Clock = std::chrono::steady_clock;
  TickSchedule(int interval_secs, Clock::time_point start);
  // Whether a tick is due at `now`; when it is, the next one is scheduled.
  bool Due(Clock::time_point now);

  std::chrono::seconds interval;
  Clock::time_point next;
};

class Engine {
 public:
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Stops the task and waits for it (and so for a run in progress).
  ~Engine();

  // A copy of the current status.
  syncsvc::Status Status() const;

  // Starts the engine task: a run on every tick of the interval (0 or less
  // means 120 s) and on every wake; none at start. Called once.
  void Start(int interval_secs);
  // One more run, without blocking; coalesces with a wake already waiting.
  void RequestSync();
  // How many times RequestSync was called (any thread).
  int64_t Wakes() const { return wakes_.load(); }
  // Asks the task to end, without blocking. A run in progress ends at once
  // with an error that Is() http::kErrCanceled (its request in progress and
  // any wait between attempts are cut short), and so does every later run.
  // What the run had not finished stays for the next engine of the store:
  // unsent changes stay out of the local sync index and the cursor does not
  // move; remote changes it could not apply are read again.
  void Stop();
  // One sync run unless one is in progress (then the request is served by one
  // extra run afterwards). `force` writes a full device snapshot.
  support::Result<syncsvc::Status> SyncOnce(bool force);

  // ---- operations of the engine's own files (and their tests) ----

  const Config& config() const { return cfg_; }
  webdav::Client* client() { return client_.get(); }

  void SetStatus(const syncsvc::Status& s);
  std::string GetSetting(std::string_view key);
  int64_t GetInt(std::string_view key);
  void SetSetting(std::string_view key, std::string_view value);
  std::map<std::string, int64_t> JSONMap(std::string_view key);
  void SaveJSONMap(std::string_view key, const std::map<std::string, int64_t>& m);
  StringSetMap JSONStringSetMap(std::string_view key);
  void SaveStringSetMap(std::string_view key, const StringSetMap& m);
  ContentPrefs ContentPrefsNow();
  ContentPrefs RecordedPrefs();
  bool PrefsWidened(const ContentPrefs& now);
  int64_t SnapshotIntervalSecs();
  std::string Fingerprint() const;
  bool E2EChanged();
  bool HeadRebuildDue(int64_t now);
  int64_t Now() const { return cfg_.NowFunc(); }
  const std::map<std::string, int64_t>& blob_cache() const { return blob_cache_; }

  // The end-to-end gate.
  std::string Seal(std::string_view data, e2e::Kind kind) const;
  std::optional<std::string> Open(e2e::Kind kind, std::string_view data) const;
  support::Status PutJSON(std::string_view path, std::string_view data, e2e::Kind kind);

  // The run.
  support::Result<syncsvc::Status> RunOnce(bool force, int64_t now);
  support::Result<webdav::SyncHead> ResolveHead(int64_t now);
  webdav::SyncHead RebuildHead();
  support::Status UploadHead(webdav::SyncHead& head, int64_t now);
  support::Result<std::vector<store::Entry>> FetchSyncable(int64_t cursor);
  support::Result<std::set<std::string>> PushOpsBatches(const std::vector<Item>& items, int64_t seq,
                                                        bool& wrote);
  void CleanupLocalOps(std::string_view collection, int64_t up_to);

  // Blobs.
  std::set<std::string> PushBlobs(std::vector<Item>& items);
  support::Status UploadItemBlobs(Item& item);
  support::Status PutBlobIfAbsent(const std::string& path, std::string_view data);
  std::string BlobName(std::string_view data) const;
  support::Status HydrateItemBlobs(Item& item);

  // Applying remote changes.
  int64_t ApplyRemoteChanges(const std::vector<Item>& items, const ContentPrefs& prefs);
  // Merges the item into entry `id` as it stands, in one write transaction;
  // with `keep_content` the entry keeps its own content (a peer's path).
  bool UpdateFromSync(int64_t id, int64_t sort_time, const Item& item, bool keep_content = false);
  // The field-by-field merge of UpdateFromSync on the entry; gives whether
  // anything changed.
  bool MergeItem(store::Entry& e, int64_t sort_time, const Item& item) const;
  int64_t DeleteMatching(std::string_view content_type, int64_t hash, int64_t deleted_at);
  std::map<TombKey, int64_t> LoadTombIndex();
  int64_t TombstoneDeletedAt(std::string_view content_type, int64_t hash);
  // What an item's content is as far as files go: text, an image data
  // address, an attachment this device wrote, or a path named by the peer
  // (never opened).
  enum class ContentKind { kText, kImageData, kOwnAttachment, kForeignPath };
  ContentKind KindOf(const Item& item) const;
  std::string AttachmentDir() const;
  int64_t StoreHashOf(const Item& item) const;
  int64_t SyncHashOf(const Item& item) const;
  std::vector<int64_t> KnownHashes(const Item& item, int64_t hash) const;
  support::Result<int64_t> FindLocal(const Item& item, std::span<const int64_t> hashes);

  // Settings sync.
  std::map<std::string, std::string> CollectSyncableSettings();
  std::map<std::string, SettingMtime> LoadSettingMtimes();
  std::map<std::string, SettingMtime> RefreshSettingMtimes(int64_t now);
  support::Result<int64_t> PushSettingsSnapshot(int64_t now);
  support::Result<int64_t> PullSettings(const webdav::SyncHead& head, syncsvc::Status& status);
  int64_t ApplySettingsSnapshot(const SettingsSnapshot& snapshot);

  // Pulling.
  support::Result<int64_t> PullSnapshots(const webdav::SyncHead& head, const ContentPrefs& prefs,
                                         syncsvc::Status& status);
  support::Result<int64_t> PullOps(const webdav::SyncHead& head, const ContentPrefs& prefs);

 private:
  friend std::unique_ptr<Engine> NewEngine(Config cfg);
  explicit Engine(Config cfg);
  void SaveBlobCache();
  void RememberBlob(const std::string& path);
  void FlushBlobCache();
  void Loop(std::stop_token stop, int interval_secs);

  Config cfg_;
  // Requested by Stop and the destructor; the WebDAV client's stop token.
  std::stop_source run_stop_;
  std::unique_ptr<webdav::Client> client_;
  mutable std::mutex mu_;
  support::Signal wake_;
  std::atomic<int64_t> wakes_{0};
  support::Signal stop_;
  syncsvc::Status status_;  // guarded by mu_
  bool running_ = false;    // guarded by mu_
  bool pending_ = false;    // guarded by mu_
  std::map<std::string, int64_t> blob_cache_;
  bool blob_cache_dirty_ = false;  // changed since it was last saved
  std::optional<std::map<TombKey, int64_t>> tomb_index_;
  // The history's texts, for the lookups of one ApplyRemoteChanges (made at
  // its first text item).
  std::optional<store::TextImport> texts_;
  // Tests only (through EngineTestPeer): runs in UpdateFromSync before the
  // entry is read and written.
  std::function<void(int64_t)> before_update_for_test_;
  friend struct EngineTestPeer;
  std::set<std::string> blob_prefixes_;   // prefix collections made in this run
  bool head_rebuilt_from_files_ = false;  // the last ResolveHead found no usable head
  std::jthread task_;
};

// Never fails.
std::unique_ptr<Engine> NewEngine(Config cfg);

}  // namespace kavri::syncsvc
