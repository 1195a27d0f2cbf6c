// Pulling the other devices' snapshots and change batches.
#include <algorithm>

#include "internal/syncsvc/engine.h"
#include "support/http/http.h"
#include "support/unicode/unicode.h"

namespace kavri::syncsvc {

namespace json = support::json;
using support::Result;

namespace {

struct Candidate {
  std::string device;
  int64_t at = 0;
};

// Whether a remote item may enter this device. Besides the sensitive tags and
// the switches: a live image must come as a blob or a data address, never as
// a path of the other device's (which this device would open).
bool Travels(const Item& item, const ContentPrefs& prefs) {
  if (HasSensitiveTag(item.Tags) || !prefs.Includes(item.ContentType)) return false;
  if (item.ContentType == "image" && item.DeletedAt <= 0 && item.ContentBlobHash.empty() &&
      !support::unicode::TrimSpace(item.Content).starts_with("data:"))
    return false;
  return true;
}

// The run was stopped (Engine::Stop): every request from here on fails the
// same way, so what could not be fetched is left for the next run.
bool Stopped(const support::Error& err) { return support::Is(err, support::http::kErrCanceled); }

}  // namespace

Result<int64_t> Engine::PullSnapshots(const webdav::SyncHead& head, const ContentPrefs& prefs,
                                      syncsvc::Status& status) {
  std::map<std::string, int64_t> cursors;
  StringSetMap digests;
  if (!PrefsWidened(prefs)) {
    cursors = JSONMap(kKeySnapshotCursors);
    digests = JSONStringSetMap(kKeySnapshotDigests);
  }

  std::vector<Candidate> candidates;
  std::set<std::string> seen;
  // Snapshots already read while looking for devices the head lacks.
  std::map<std::string, DeviceSnapshot> read_ahead;
  for (const auto& [id, d] : head.Devices) {
    if (id == cfg_.DeviceID || !d || d->SnapshotUpdatedAt <= 0) continue;
    candidates.push_back({id, d->SnapshotUpdatedAt});
    seen.insert(id);
  }
  ASSIGN_OR_RETURN(std::vector<std::string> names, client_->ListDevices("devices"));
  for (const auto& name : names) {
    const std::string id = DeviceIDFromName(name);
    if (id == cfg_.DeviceID || seen.contains(id)) continue;
    seen.insert(id);
    if (!webdav::ValidDeviceID(id)) continue;
    auto data = client_->GetFound(webdav::DevicePath(id));
    if (!data || !*data) continue;
    auto plain = Open(e2e::Kind::kDeviceSnapshot, **data);
    if (!plain) continue;
    DeviceSnapshot snap;
    if (!json::UnmarshalInPlace(*plain, snap) || snap.UpdatedAt <= 0) continue;
    candidates.push_back({id, snap.UpdatedAt});
    read_ahead.emplace(id, std::move(snap));
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.at != b.at) return a.at > b.at;
    return a.device < b.device;
  });

  int64_t count = 0;
  std::vector<std::pair<std::string, int64_t>> advances;
  std::optional<support::Error> stopped;
  for (const auto& c : candidates) {
    if (static_cast<int>(advances.size()) >= kMaxSnapshotAdvances) break;
    if (!webdav::ValidDeviceID(c.device)) continue;
    auto cur = cursors.find(c.device);
    const int64_t cursor = cur == cursors.end() ? 0 : cur->second;
    // The head names the time of the device's latest snapshot: one already
    // applied is not downloaded again.
    if (c.at <= cursor && !read_ahead.contains(c.device)) continue;
    DeviceSnapshot snap;
    if (auto ra = read_ahead.find(c.device); ra != read_ahead.end()) {
      snap = std::move(ra->second);
    } else {
      auto data = client_->GetFound(webdav::DevicePath(c.device));
      if (!data || !*data) {
        ++status.Skipped;
        continue;
      }
      auto plain = Open(e2e::Kind::kDeviceSnapshot, **data);
      if (!plain || !json::UnmarshalInPlace(*plain, snap)) {
        ++status.Skipped;
        continue;
      }
    }
    if (snap.UpdatedAt <= cursor) continue;
    const std::set<std::string>& previous = digests[c.device];
    std::set<std::string> next;
    std::vector<Item> apply;
    for (auto& item : snap.Entries) {
      if (!Travels(item, prefs)) continue;
      std::string digest = SyncDigestFor(item);
      next.insert(digest);
      if (previous.contains(digest)) continue;
      if (auto hydrated = HydrateItemBlobs(item); !hydrated) {
        if (Stopped(hydrated.error())) {
          stopped = hydrated.error();
          break;
        }
        next.erase(digest);
        continue;
      }
      apply.push_back(std::move(item));
    }
    // Stopped: nothing of this snapshot is applied and its cursor does not
    // move, so the next run reads it whole again.
    if (stopped) break;
    digests[c.device] = std::move(next);
    cursors[c.device] = snap.UpdatedAt;
    count += ApplyRemoteChanges(apply, prefs);
    if (snap.LatestOpSeq > 0) advances.emplace_back(c.device, snap.LatestOpSeq);
  }
  FlushBlobCache();
  SaveJSONMap(kKeySnapshotCursors, cursors);
  SaveStringSetMap(kKeySnapshotDigests, digests);
  if (!advances.empty()) {
    auto ops = JSONMap(kKeyOpCursors);
    for (const auto& [device, seq] : advances) ops[device] = std::max(ops[device], seq);
    SaveJSONMap(kKeyOpCursors, ops);
  }
  if (stopped) return support::Err(*stopped);
  return count;
}

Result<int64_t> Engine::PullOps(const webdav::SyncHead& head, const ContentPrefs& prefs) {
  auto ops = JSONMap(kKeyOpCursors);
  int64_t count = 0;
  for (const auto& [id, d] : head.Devices) {  // ascending byte order
    if (id == cfg_.DeviceID || !d || d->LatestOpSeq <= 0) continue;
    if (!webdav::ValidDeviceID(id)) continue;
    int64_t pos = ops.contains(id) ? ops[id] : 0;
    if (pos < d->SnapshotOpSeq) continue;  // covered by a snapshot not applied yet
    int64_t holes = 0;
    for (int64_t n = pos + 1; n <= d->LatestOpSeq && n > 0; ++n) {
      auto data = client_->GetFound("ops/" + webdav::OpsFilename(id, n));
      if (!data) {
        SaveJSONMap(kKeyOpCursors, ops);
        return support::Err(data.error());
      }
      std::optional<OpsBatch> batch;
      if (*data) {
        if (auto plain = Open(e2e::Kind::kOpsBatch, **data)) {
          batch.emplace();
          // A batch must name the device and the number of its file.
          if (!json::UnmarshalInPlace(*plain, *batch) || batch->DeviceID != id || batch->Seq != n)
            batch.reset();
        }
      }
      if (!batch) {
        pos = n;
        if (++holes >= kMaxConsecutiveHoles) break;  // resume here next run
        continue;
      }
      holes = 0;
      std::vector<Item> apply;
      for (auto& item : batch->Entries) {
        if (!Travels(item, prefs)) continue;
        if (auto hydrated = HydrateItemBlobs(item); !hydrated) {
          // Stopped: nothing of this batch is applied and the cursor stays
          // before it, so the next run reads it whole again.
          if (Stopped(hydrated.error())) {
            FlushBlobCache();
            SaveJSONMap(kKeyOpCursors, ops);
            return support::Err(hydrated.error());
          }
          continue;
        }
        apply.push_back(std::move(item));
      }
      count += ApplyRemoteChanges(apply, prefs);
      pos = std::max(pos, n);
      ops[id] = pos;
      SaveJSONMap(kKeyOpCursors, ops);
    }
    if (ops[id] < pos) ops[id] = pos;
  }
  FlushBlobCache();
  SaveJSONMap(kKeyOpCursors, ops);
  return count;
}

}  // namespace kavri::syncsvc
