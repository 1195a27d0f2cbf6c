// The files of the sync space (device snapshots and change batches) and the
// end-to-end gate every file but the head passes through.
#include "internal/syncsvc/engine.h"

namespace kavri::syncsvc {

namespace json = support::json;

// Strips the suffix only when the whole ".json" is there: "laptop.json" gives "laptop", while
// "laptop" comes back unchanged. A bare ".json" gives an empty id, so callers run the result
// through ValidDeviceID before building a path from it.
std::string DeviceIDFromName(std::string_view name) {
  if (name.size() > 4 && name.ends_with(".json")) name.remove_suffix(5);
  return std::string(name);
}

void Write(json::Writer& w, const DeviceSnapshot& s) {
  w.BeginObject();
  w.Member("device_id", s.DeviceID);
  w.Member("updated_at", s.UpdatedAt);
  // A zero counter is left out of the file; on the way back Read then simply leaves the field of s
  // as it was.
  if (s.LatestOpSeq != 0) w.Member("latest_op_seq", s.LatestOpSeq);
  w.Member("entries", s.Entries);
  w.EndObject();
}

support::Status Read(json::Value& v, DeviceSnapshot& s) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "device_id")) return json::Read(value, s.DeviceID);
    if (json::KeyIs(key, "updated_at")) return json::Read(value, s.UpdatedAt);
    if (json::KeyIs(key, "latest_op_seq")) return json::Read(value, s.LatestOpSeq);
    if (json::KeyIs(key, "entries")) return json::Read(value, s.Entries);
    return support::Ok();
  });
}

void Write(json::Writer& w, const OpsBatch& b) {
  w.BeginObject();
  w.Member("device_id", b.DeviceID);
  w.Member("seq", b.Seq);
  w.Member("updated_at", b.UpdatedAt);
  w.Member("entries", b.Entries);
  w.EndObject();
}

support::Status Read(json::Value& v, OpsBatch& b) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "device_id")) return json::Read(value, b.DeviceID);
    if (json::KeyIs(key, "seq")) return json::Read(value, b.Seq);
    if (json::KeyIs(key, "updated_at")) return json::Read(value, b.UpdatedAt);
    if (json::KeyIs(key, "entries")) return json::Read(value, b.Entries);
    return support::Ok();
  });
}

// Carries only type, hash and times, no content. The positive DeletedAt is what lets the deletion
// of an image through Travels, which otherwise demands a blob or a data address.
Item DeletionItem(const store::Tombstone& t) {
  Item it;
  it.ContentType = t.ContentType;
  it.ContentHash = t.ContentHash;
  it.DeletedAt = t.DeletedAt;
  it.Timestamp = t.DeletedAt;
  return it;
}

std::string Engine::Seal(std::string_view data, e2e::Kind kind) const {
  if (!cfg_.E2E) return std::string(data);
  return cfg_.E2E->Seal(kind, data);
}

std::optional<std::string> Engine::Open(e2e::Kind kind, std::string_view data) const {
  if (cfg_.E2E) {
    // Plain data is refused once encryption is on, and sealed data is refused below when it is
    // off, so the two never mix. Callers treat the empty result as a file to pass over, not as a
    // failed run.
    if (!e2e::IsSealed(data)) return std::nullopt;
    return cfg_.E2E->Open(kind, data);
  }
  if (e2e::IsSealed(data)) return std::nullopt;
  return std::string(data);
}

support::Status Engine::PutJSON(std::string_view path, std::string_view data, e2e::Kind kind) {
  return client_->Put(path, Seal(data, kind));
}

}  // namespace kavri::syncsvc
