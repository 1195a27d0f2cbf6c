// One sync run: collections, head resolution, pulls, the change-batch push,
// full snapshots, the head upload and the clean-up of this device's batches.
#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "internal/syncsvc/engine.h"
#include "support/format.h"
#include "support/log.h"

namespace kavri::syncsvc {

namespace json = support::json;
using support::Err;
using support::Result;

namespace {

webdav::DeviceHead& HeadDevice(webdav::SyncHead& head, const std::string& device) {
  auto& slot = head.Devices[device];
  if (!slot) slot.emplace();
  return *slot;
}

// The stored head has at least every counter of the expected one.
bool HeadCovers(const webdav::SyncHead& stored, const webdav::SyncHead& expected) {
  // The comparison is one-sided: larger counters and devices unknown to the expected head are
  // fine, since another device may have merged this head and written its own on top. With 7
  // expected for LatestOpSeq, a stored 9 passes and a stored 6 fails.
  if (stored.UpdatedAt < expected.UpdatedAt) return false;
  for (const auto& [id, want] : expected.Devices) {
    if (!want) continue;
    auto it = stored.Devices.find(id);
    if (it == stored.Devices.end() || !it->second) return false;
    const auto& got = *it->second;
    if (got.LatestOpSeq < want->LatestOpSeq || got.SnapshotUpdatedAt < want->SnapshotUpdatedAt ||
        got.SnapshotOpSeq < want->SnapshotOpSeq || got.SettingsUpdatedAt < want->SettingsUpdatedAt)
      return false;
  }
  return true;
}

// Gives the key-to-digest shape that ReplaceLocalSyncIndex takes. The input is already collapsed
// to one item per key, so emplace drops nothing.
std::map<std::string, std::string> IndexOf(const std::map<std::string, Item>& collapsed) {
  std::map<std::string, std::string> index;
  for (const auto& [key, item] : collapsed) index.emplace(key, SyncDigestFor(item));
  return index;
}

}  // namespace

Result<std::vector<store::Entry>> Engine::FetchSyncable(int64_t cursor) {
  store::ListQuery q;
  q.Limit = kListAll;
  if (cursor > 0) q.Since = cursor;
  ASSIGN_OR_RETURN(store::ListPage page, cfg_.Store->List(q));
  // Without a cursor the query had no lower time bound, so entries with edited tags are in the
  // page already.
  if (cursor <= 0) return std::move(page.entries);
  // Tag edits are stamped in whole seconds while the cursor is in
  // milliseconds: look one second further back so that none is missed (an
  // edit seen twice costs nothing, the local index filters it out).
  auto edits = cfg_.Store->TagEditsSince(std::max<int64_t>(1, cursor - 1000));
  if (edits) {
    std::unordered_set<int64_t> have;
    have.reserve(page.entries.size());
    for (const auto& e : page.entries) have.insert(e.ID);
    for (auto& e : *edits) {
      // An entry that is both new and retagged must appear once: insert reports true only for an
      // ID the page does not hold yet.
      if (have.insert(e.ID).second) page.entries.push_back(std::move(e));
    }
  }
  return std::move(page.entries);
}

// Works as far as it can: a failed listing gives an empty head, and a device whose snapshot cannot
// be fetched, opened or parsed is left out. A device with a good snapshot but no readable settings
// keeps its snapshot counters.
webdav::SyncHead Engine::RebuildHead() {
  webdav::SyncHead head;
  auto names = client_->ListDevices("devices");
  if (!names) return head;
  for (const auto& name : *names) {
    const std::string id = DeviceIDFromName(name);
    if (!webdav::ValidDeviceID(id)) continue;
    auto data = client_->GetFound(webdav::DevicePath(id));
    if (!data || !*data) continue;
    auto plain = Open(e2e::Kind::kDeviceSnapshot, **data);
    if (!plain) continue;
    DeviceSnapshot snap;
    if (!json::UnmarshalInPlace(*plain, snap)) continue;
    auto& d = HeadDevice(head, id);
    // The snapshot is the only source here, so both counters get the same number. Batches the
    // device wrote after that snapshot are not looked for.
    d.LatestOpSeq = snap.LatestOpSeq;
    d.SnapshotOpSeq = snap.LatestOpSeq;
    d.SnapshotUpdatedAt = snap.UpdatedAt;
    auto sdata = client_->GetFound(webdav::SettingsPathFor(id));
    if (!sdata || !*sdata) continue;
    auto splain = Open(e2e::Kind::kSettings, **sdata);
    if (!splain) continue;
    SettingsSnapshot ss;
    if (!json::Unmarshal(*splain, ss)) continue;
    if (ss.UpdatedAt > 0) d.SettingsUpdatedAt = ss.UpdatedAt;
  }
  return head;
}

// Only a failed request is returned as an error. An absent or unparsable head.json leads to a
// rebuild from the device files, and head_rebuilt_from_files_ tells RunOnce which way was taken.
Result<webdav::SyncHead> Engine::ResolveHead(int64_t now) {
  head_rebuilt_from_files_ = false;
  ASSIGN_OR_RETURN(auto data, client_->GetFound("head.json"));
  if (data) {
    if (auto head = webdav::ParseHead(*data)) {
      if (HeadRebuildDue(now)) {
        webdav::SyncHead rebuilt = RebuildHead();
        // Merged, not replaced: the parsed head can name batches newer than the last snapshots,
        // which RebuildHead cannot know about.
        head->Merge(&rebuilt);
        SetSetting(kKeyLastHeadRebuild, fmt::format("{}", now));
      }
      return std::move(*head);
    }
  }
  // A missing or unreadable head: the space may be new, so every blob must be
  // written again.
  head_rebuilt_from_files_ = true;
  blob_cache_.clear();
  SaveBlobCache();
  webdav::SyncHead rebuilt = RebuildHead();
  SetSetting(kKeyLastHeadRebuild, fmt::format("{}", now));
  return rebuilt;
}

// There is no lock on head.json, so the write is checked by reading it back. If the stored head
// lacks a counter of ours, it is merged into head and the union is written again, up to three
// times. The caller's head therefore may hold more on return than it did on entry.
support::Status Engine::UploadHead(webdav::SyncHead& head, int64_t now) {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    head.UpdatedAt = now;
    ASSIGN_OR_RETURN(std::string text, head.Marshal());
    RETURN_IF_ERROR(client_->Put("head.json", text));
    ASSIGN_OR_RETURN(auto back, client_->GetFound("head.json"));
    // With no readable head to compare against, the accepted Put counts as success.
    if (!back) return support::Ok();
    auto stored = webdav::ParseHead(*back);
    if (!stored) return support::Ok();
    webdav::SyncHead expected;
    // The comparison uses the head as Merge takes it into an empty one, the same route counters
    // take when devices combine heads.
    expected.Merge(&head);
    if (HeadCovers(*stored, expected)) return support::Ok();
    head.Merge(&*stored);  // another device wrote in between
  }
  return Err(support::Errorf("webdav: head merge lost {} times", kAttempts));
}

// Splits the items into numbered files starting after seq: with seq 10 and three batches they are
// 11, 12 and 13. A failed Put does not end the push; its keys are returned so that the caller does
// not index those items as sent. The number of a failed batch is not reused, and PullOps on the
// other side counts it as a hole and moves on.
Result<std::set<std::string>> Engine::PushOpsBatches(const std::vector<Item>& items, int64_t seq,
                                                     bool& wrote) {
  std::set<std::string> failed;
  for (size_t i = 0; i < items.size(); i += kOpsBatchSize) {
    OpsBatch batch;
    batch.DeviceID = cfg_.DeviceID;
    // The number must equal the one in the file name, and DeviceID the one in the path, or PullOps
    // discards the batch.
    batch.Seq = seq + static_cast<int64_t>(i / kOpsBatchSize) + 1;
    batch.UpdatedAt = Now();
    const size_t end = std::min(items.size(), i + kOpsBatchSize);
    batch.Entries.assign(items.begin() + i, items.begin() + end);
    ASSIGN_OR_RETURN(std::string text, json::Marshal(batch));
    auto put = client_->Put("ops/" + webdav::OpsFilename(cfg_.DeviceID, batch.Seq),
                            Seal(text, e2e::Kind::kOpsBatch));
    if (!put) {
      for (const auto& it : batch.Entries) {
        std::string key = SyncKeyFor(it);
        if (!key.empty()) failed.insert(std::move(key));
      }
      continue;
    }
    wrote = true;
  }
  return failed;
}

// Removes this device's batches numbered up to and including up_to. A failed listing or delete is
// ignored; whatever stays behind matches again at the next clean-up.
void Engine::CleanupLocalOps(std::string_view collection, int64_t up_to) {
  if (up_to < 1) return;
  auto names = client_->ListDevices(collection);
  if (!names) return;
  const std::string prefix = cfg_.DeviceID + "__";
  for (const auto& name : *names) {
    if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
    // For device "laptop", "laptop__12.json" has 15 characters: minus 8 for the prefix and 5 for
    // the suffix leaves the 2 of "12". The prefix ends in an underscore and the suffix has none,
    // so they cannot overlap and the subtraction cannot wrap.
    const std::string_view digits =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 5);
    int64_t n = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole middle part must be a number. This also spares a device whose id merely begins
    // with our prefix: "laptop__2__5.json" leaves "2__5", where parsing stops at the underscore.
    if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty()) continue;
    if (n <= up_to) (void)client_->Delete(std::string(collection) + "/" + name);
  }
}

// Files go up first and the head last, so the head does not announce a batch or snapshot before it
// is written. An early return keeps the bookkeeping saved so far, and the next run builds on it.
Result<syncsvc::Status> Engine::RunOnce(bool force, int64_t now) {
  if (!webdav::ValidDeviceID(cfg_.DeviceID)) {
    return Err(support::Errorf("syncsvc: invalid device id {}", support::Quote(cfg_.DeviceID)));
  }
  syncsvc::Status st;
  st.State = "idle";
  st.Running = true;
  bool wrote = false;
  blob_prefixes_.clear();

  // 1. Collections, 2. head. The client's errors already name the request
  // ("webdav: MKCOL devices: ..."), and the status prefixes "webdav: " only
  // where it is missing, so they pass on as they are.
  RETURN_IF_ERROR(client_->EnsureCollections({"devices", "settings", "ops", "blobs"}));
  ASSIGN_OR_RETURN(webdav::SyncHead head, ResolveHead(now), "syncsvc: resolve head");

  // 3. Local sequence number.
  const int64_t stored_seq = GetInt(kKeyLocalSeq);
  int64_t seq = stored_seq;
  if (auto it = head.Devices.find(cfg_.DeviceID); it != head.Devices.end() && it->second) {
    // The head can be ahead of the local setting, for instance when local settings were lost. With
    // 4 stored and 9 in the head, the next batch must be 10: reusing 5 to 9 would overwrite files
    // that other devices' cursors have already passed.
    seq = std::max({seq, it->second->LatestOpSeq, it->second->SnapshotOpSeq});
  }
  if (seq != stored_seq) SetSetting(kKeyLocalSeq, fmt::format("{}", seq));

  // Two devices that write the head at nearly the same time can each read
  // back their own head and the later write wins: the other device's counters
  // are lost. What this device published is in its bookkeeping, so a head
  // that lacks it is repaired by this run. (A head rebuilt from the files
  // already holds what the files prove.)
  if (!head_rebuilt_from_files_) {
    const int64_t snap_at = GetInt(kKeyLastSnapshotPush);
    // Capped at seq so that the repaired head cannot claim a snapshot covering batches beyond the
    // latest one.
    const int64_t snap_seq = std::min(GetInt(kKeySnapshotOpSeq), seq);
    auto it = head.Devices.find(cfg_.DeviceID);
    const webdav::DeviceHead have =
        it != head.Devices.end() && it->second ? *it->second : webdav::DeviceHead{};
    // Times are compared only once a snapshot has been pushed; before that there is nothing to
    // claim. Example: seq 12 against a head saying 11 is behind, and the block below raises it to
    // 12.
    const bool behind =
        (seq > 0 && have.LatestOpSeq < seq) ||
        (snap_at > 0 && (have.SnapshotUpdatedAt < snap_at || have.SettingsUpdatedAt < snap_at ||
                         have.SnapshotOpSeq < snap_seq));
    if (behind) {
      auto& d = HeadDevice(head, cfg_.DeviceID);
      d.LatestOpSeq = std::max(d.LatestOpSeq, seq);
      if (snap_at > 0) {
        d.SnapshotUpdatedAt = std::max(d.SnapshotUpdatedAt, snap_at);
        d.SettingsUpdatedAt = std::max(d.SettingsUpdatedAt, snap_at);
        d.SnapshotOpSeq = std::max(d.SnapshotOpSeq, snap_seq);
      }
      // Forces the head upload even if this run finds no local change.
      wrote = true;
    }
  }

  // 4. Preferences, 5. pulls.
  const ContentPrefs prefs = ContentPrefsNow();
  // Snapshots must come before batches: applying one moves that device's batch cursor up to the
  // number the snapshot covers, and PullOps skips a device whose cursor is still below it. After a
  // snapshot at 20, PullOps starts with batch 21.
  ASSIGN_OR_RETURN(int64_t from_snapshots, PullSnapshots(head, prefs, st),
                   "syncsvc: pull snapshots");
  ASSIGN_OR_RETURN(int64_t from_settings, PullSettings(head, st), "syncsvc: pull settings");
  ASSIGN_OR_RETURN(int64_t from_ops, PullOps(head, prefs), "syncsvc: pull change batches");
  st.Received = from_snapshots + from_settings + from_ops;

  // 6. Local changes, from a little before the cursor: changes whose time
  // came before the last run's start may have committed after it read.
  const int64_t stored_cursor = GetInt(kKeyCursor);
  // Zero stays zero and means a full listing. A stored cursor is kept at 1 or more after the
  // subtraction, or a small one would turn an incremental run into a full one.
  const int64_t cursor =
      stored_cursor > 0 ? std::max<int64_t>(1, stored_cursor - kCursorLookbackMillis) : 0;
  ASSIGN_OR_RETURN(std::vector<store::Entry> entries, FetchSyncable(cursor),
                   "syncsvc: local changes");
  std::vector<Item> items = EntriesToItems(entries, prefs);
  entries.clear();
  // clear alone keeps the capacity; this asks for the memory back before the batches are built.
  entries.shrink_to_fit();
  ASSIGN_OR_RETURN(std::vector<store::Tombstone> tombs,
                   cfg_.Store->TombstonesSince(std::max<int64_t>(cursor, 0)),
                   "syncsvc: local deletions");
  for (const auto& t : tombs) items.push_back(DeletionItem(t));
  ASSIGN_OR_RETURN(auto index, cfg_.Store->LocalSyncIndex(), "syncsvc: local index");
  // Deletions and entries pass the same index comparison, which also drops what the look-back read
  // a second time.
  std::vector<Item> changed = CollectLocalIncremental(items, index).Changed;
  items.clear();
  items.shrink_to_fit();

  // 7. Blobs of the changed items.
  if (!changed.empty()) {
    // Keys reported by PushBlobs lose their index entry, so an older digest no longer stands for
    // them.
    for (const auto& key : PushBlobs(changed)) index.erase(key);
  }
  // 8. Change batches.
  if (!changed.empty()) {
    ASSIGN_OR_RETURN(std::set<std::string> failed, PushOpsBatches(changed, seq, wrote),
                     "syncsvc: push change batches");
    // Rounds up, and must agree with the numbering in PushOpsBatches: with a batch size of 100,
    // 250 items give (250 + 99) / 100 = 3. Failed batches count too, as their numbers are used up.
    seq += static_cast<int64_t>((changed.size() + kOpsBatchSize - 1) / kOpsBatchSize);
    // Saved before the head upload. Should a later step fail, the next run finds its head entry
    // below this number and repairs it in step 3.
    SetSetting(kKeyLocalSeq, fmt::format("{}", seq));
    int64_t written = 0;
    for (const auto& it : changed) {
      std::string key = SyncKeyFor(it);
      // A failed item keeps whatever digest the index had, so the new version is not recorded as
      // sent.
      if (!key.empty() && failed.contains(key)) continue;
      ++written;
      if (!key.empty()) index.insert_or_assign(std::move(key), SyncDigestFor(it));
    }
    RETURN_IF_ERROR(cfg_.Store->ReplaceLocalSyncIndex(index), "syncsvc: save local index");
    auto& d = HeadDevice(head, cfg_.DeviceID);
    d.LatestOpSeq = std::max(d.LatestOpSeq, seq);
    st.Skipped += static_cast<int64_t>(failed.size());
    st.Uploaded = written;
  }

  // 9. A full snapshot?
  bool snapshot = force;
  // A changed encryption setup calls for a new snapshot whatever the interval says. The
  // fingerprint is stored only after the snapshot is up, so a failed attempt is due again next
  // run.
  if (!snapshot) snapshot = E2EChanged();
  if (!snapshot) {
    snapshot = ShouldPushSnapshot(SnapshotIntervalSecs(), GetInt(kKeyLastSnapshotPush), now,
                                  !changed.empty());
  }
  // Must stay below ShouldPushSnapshot, which needs to know whether anything changed.
  changed.clear();

  // 10. Full snapshot.
  if (snapshot) {
    store::ListQuery q;
    q.Limit = kListAll;
    ASSIGN_OR_RETURN(store::ListPage all, cfg_.Store->List(q), "syncsvc: list entries");
    DeviceSnapshot snap;
    snap.DeviceID = cfg_.DeviceID;
    snap.UpdatedAt = now;
    // Tells receivers which batches this snapshot already covers; PullSnapshots moves their batch
    // cursor to it. It therefore has to be the number after this run's own batches.
    snap.LatestOpSeq = seq;
    snap.Entries = EntriesToItems(all.entries, prefs);
    all.entries.clear();
    all.entries.shrink_to_fit();
    // Blobs go up before the JSON that refers to them, so that a receiver of the snapshot can
    // fetch them.
    const std::set<std::string> failed = PushBlobs(snap.Entries);
    {
      // The inner block frees the encoded text, which can be as large as the whole history, before
      // the remaining steps.
      ASSIGN_OR_RETURN(std::string text, json::Marshal(snap), "syncsvc: encode device snapshot");
      RETURN_IF_ERROR(PutJSON(webdav::DevicePath(cfg_.DeviceID), text, e2e::Kind::kDeviceSnapshot),
                      "syncsvc: put device snapshot");
    }
    // Local housekeeping only: the snapshot is already stored, so a failure is logged and the run
    // goes on.
    if (auto purged = cfg_.Store->PurgeTombstones(now); !purged) {
      support::Logf("kavri: tombstone purge: {}", purged.error());
    }
    auto& d = HeadDevice(head, cfg_.DeviceID);
    d.LatestOpSeq = std::max(d.LatestOpSeq, seq);
    d.SnapshotOpSeq = std::max(d.SnapshotOpSeq, seq);
    d.SnapshotUpdatedAt = std::max(d.SnapshotUpdatedAt, now);
    ASSIGN_OR_RETURN(int64_t settings_sent, PushSettingsSnapshot(now),
                     "syncsvc: push settings snapshot");
    auto& d2 = HeadDevice(head, cfg_.DeviceID);
    d2.SettingsUpdatedAt = std::max(d2.SettingsUpdatedAt, now);
    wrote = true;
    // Recorded only after both the device and the settings snapshot went through, so an earlier
    // failure leaves the old time standing. It is also written ahead of the head upload: if that
    // fails, step 3 of the next run restores the head from these values.
    SetSetting(kKeyLastSnapshotPush, fmt::format("{}", now));
    SetSetting(kKeyE2EFingerprint, Fingerprint());
    SetSetting(kKeySnapshotOpSeq, fmt::format("{}", seq));
    // The index is replaced as a whole by what the snapshot holds. Items whose blobs failed are
    // left out and so do not count as sent.
    RETURN_IF_ERROR(cfg_.Store->ReplaceLocalSyncIndex(IndexOf(CollapseBySyncKey(
                        failed.empty() ? snap.Entries : WithoutSyncKeys(snap.Entries, failed)))),
                    "syncsvc: save local index");
    st.Skipped += static_cast<int64_t>(failed.size());
    // Only allowed once the snapshot is stored, since from here on it stands in for the deleted
    // batches.
    CleanupLocalOps("ops", HeadDevice(head, cfg_.DeviceID).LatestOpSeq);
    // Added to the batch count, so an item sent both ways counts twice: 3 changed items, 50
    // snapshot entries and 1 setting give 54.
    st.Uploaded += static_cast<int64_t>(snap.Entries.size()) + settings_sent;
  }

  // 11. Head and change notice.
  if (wrote) {
    // The notice follows the head, because a device reacting to it reads the head first to learn
    // what is new. With nothing written, neither happens.
    RETURN_IF_ERROR(UploadHead(head, now), "syncsvc: upload head");
    if (cfg_.Notifier) cfg_.Notifier();
  }
  return st;
}

}  // namespace kavri::syncsvc
