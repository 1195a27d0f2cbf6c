/*
 * Talks to a WebDAV server over HTTP and keeps the JSON head in which devices record how far they
 * are. Requests go through Client::Do, which checks the path, builds the address, adds the account
 * and repeats transient failures; the methods on top of it choose verb, headers and body cap and
 * decide which statuses count as success. Files need their collection first on servers that do not
 * make parents, so EnsureCollections comes before Put. The head code sends nothing: ParseHead
 * reads text, Merge joins two heads and Marshal writes the result.
 */
#include "internal/webdav/webdav.h"

#include <condition_variable>
#include <mutex>
#include <pugixml.hpp>
#include <set>

#include "support/format.h"
#include "support/unicode/unicode.h"

namespace kavri::webdav {
namespace {

namespace http = support::http;
namespace json = support::json;

// Answers that are only checked for their status are kept up to this size.
constexpr int64_t kMaxDiscardedBody = 1048576;

// The result is a view into the caller's text and must not outlive it. Text made of `c` alone
// becomes empty: "//" gives "".
std::string_view TrimChar(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

std::string_view TrimRightChar(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// Empty pieces are kept: "a//b" gives "a", "" and "b", and empty input gives one empty piece, so
// the result has at least one element. The pieces are views into `s`.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// URL path-segment encoding: letters, digits and - _ . ~ $ & + : = @ stay.
void AppendSegment(std::string& out, std::string_view seg) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The bytes are taken as unsigned so that `c >> 4` stays within 0 to 15 above 0x7F too: 0xC3
  // picks digits 12 and 3 and gives "%C3". A signed char could index before the table.
  for (unsigned char c : seg) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~' || c == '$' || c == '&' ||
                      c == '+' || c == ':' || c == '=' || c == '@';
    // "%" is not among the kept characters, so text that looks encoded is encoded again: "%2e"
    // goes out as "%252e" and cannot turn into a dot when the server decodes it once.
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

// A path that would climb out of the sync space once the server resolves it.
bool UnsafePath(std::string_view path) {
  // Dots count only as a whole segment, so "..." and "a..b" pass. A backslash is refused anywhere
  // in a segment, because some systems read it as a separator.
  for (std::string_view seg : Split(path, '/'))
    if (seg == "." || seg == ".." || seg.find('\\') != std::string_view::npos) return true;
  return false;
}

// Other failures, such as 401, 403 or 501, would come out the same on a second try and go straight
// to the caller.
bool Retryable(int status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
         status == 504;
}

// Sleeps for `d` unless `stop` is requested first; false when stopped.
bool WaitOrStop(std::chrono::milliseconds d, const std::stop_token& stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // Nobody notifies this condition variable and the predicate stays false, so the wait ends on the
  // timeout or on the stop request, which the stop_token overload listens for.
  cv.wait_for(lock, stop, d, [] { return false; });
  // The token is asked because the result of wait_for is the predicate's value, false in both
  // cases.
  return !stop.stop_requested();
}

}  // namespace

// The key names must stay the same as in the matching Read, or a counter is lost between writing a
// head and reading it back.
void Write(json::Writer& w, const DeviceHead& d) {
  w.BeginObject();
  w.Member("latest_op_seq", d.LatestOpSeq);
  w.Member("snapshot_updated_at", d.SnapshotUpdatedAt);
  w.Member("snapshot_op_seq", d.SnapshotOpSeq);
  w.Member("settings_updated_at", d.SettingsUpdatedAt);
  w.EndObject();
}

// An unknown key is passed over with Ok, so a head with further fields still parses, though those
// fields are gone when it is written again. A key that is absent leaves its field as it was, 0 in
// a fresh DeviceHead.
support::Status Read(json::Value& v, DeviceHead& d) {
  return json::ReadObject(v, [&](std::string_view k, json::Value& value) -> support::Status {
    if (json::KeyIs(k, "latest_op_seq")) return json::Read(value, d.LatestOpSeq);
    if (json::KeyIs(k, "snapshot_updated_at")) return json::Read(value, d.SnapshotUpdatedAt);
    if (json::KeyIs(k, "snapshot_op_seq")) return json::Read(value, d.SnapshotOpSeq);
    if (json::KeyIs(k, "settings_updated_at")) return json::Read(value, d.SettingsUpdatedAt);
    return support::Ok();
  });
}

// Devices is a std::map, so the identifiers come out in byte order and equal heads give equal
// text.
void Write(json::Writer& w, const SyncHead& h) {
  w.BeginObject();
  w.Member("updated_at", h.UpdatedAt);
  w.Member("devices", h.Devices);
  w.EndObject();
}

support::Status Read(json::Value& v, SyncHead& h) {
  return json::ReadObject(v, [&](std::string_view k, json::Value& value) -> support::Status {
    if (json::KeyIs(k, "updated_at")) return json::Read(value, h.UpdatedAt);
    if (json::KeyIs(k, "devices")) return json::Read(value, h.Devices);
    return support::Ok();
  });
}

namespace {

// The prefix is the server's choice and pugixml does not resolve namespaces, so "D:href", "d:href"
// and "href" are all compared as "href".
std::string_view LocalName(const char* name) {
  std::string_view n(name);
  const size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

}  // namespace

std::unique_ptr<Client> NewClient(std::string_view address, std::string_view user,
                                  std::string_view pass, std::string_view base_path,
                                  ClientOptions options) {
  // The constructor is private and open to this friend function, which std::make_unique is not,
  // hence the plain new.
  std::unique_ptr<Client> c(new Client());
  c->base_url_ = std::string(TrimRightChar(support::unicode::TrimSpace(address), '/'));
  c->user_ = std::string(user);
  c->pass_ = std::string(pass);
  c->base_path_ = std::string(TrimChar(support::unicode::TrimSpace(base_path), '/'));
  c->options_ = std::move(options);
  c->http_ = std::make_unique<http::Client>();
  return c;
}

// Neither base_url_ nor base_path_ ends in "/", so every segment can bring its own in front. A
// trailing "/" of `path` survives as an empty last segment.
std::string Client::URLFor(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out = base_url_;
  for (std::string_view part : {std::string_view(base_path_), path}) {
    // Split would give one empty segment here and leave a stray "/" in the address.
    if (part.empty()) continue;
    for (std::string_view seg : Split(part, '/')) {
      out.push_back('/');
      AppendSegment(out, seg);
    }
  }
  return out;
}

// An error from here means a refused path, a failed transfer or a stop. A status, even 401 or 500,
// is returned as a response for the calling method to judge.
support::Result<http::Response> Client::Do(std::string_view method, std::string_view path,
                                           std::optional<std::string_view> body,
                                           std::string_view content_type, std::string_view depth,
                                           int64_t max_body) {
  std::string_view rel = path;
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  // This has to look at the path itself, because AppendSegment leaves dots as they are and URLFor
  // makes no check.
  if (UnsafePath(rel))
    return support::Err(fmt::format("webdav: invalid path {}", support::Quote(path)));
  http::Request req;
  req.method = std::string(method);
  req.url = URLFor(path);
  // A collection's address ends in "/". Apache, rclone and lighttpd take
  // MKCOL either way; nginx refuses it without ("MKCOL can create a
  // collection only", 409). Other methods keep the address as it is.
  if (method == "MKCOL" && !req.url.ends_with('/')) req.url.push_back('/');
  req.body = body;
  if (!content_type.empty()) req.headers.push_back({"Content-Type", std::string(content_type)});
  if (!depth.empty()) req.headers.push_back({"Depth", std::string(depth)});
  // One of the two is enough to send an account; with both empty the request goes out without one.
  if (!user_.empty() || !pass_.empty()) {
    req.user = user_;
    req.password = pass_;
  }
  req.timeout = options_.request_timeout;
  req.max_body = max_body;
  req.stop = options_.stop;

  // With the default waits, answers of 500, 502 and 200 take a pause of 500 ms, then one of 1000
  // ms, and the third response is returned. A transfer that fails without a status ends the loop
  // at once.
  for (int attempt = 1;; ++attempt) {
    ASSIGN_OR_RETURN(http::Response resp, http_->Do(req),
                     fmt::format("webdav: {} {}", method, path));
    // The third response is returned even when it is transient, so that the caller's message can
    // name its status.
    if (attempt >= 3 || !Retryable(resp.status)) return resp;
    std::chrono::milliseconds wait = attempt == 1 ? options_.first_wait : options_.second_wait;
    // The busy wait replaces either of the others. Two 503 answers at the default of 300000 ms
    // hold the caller for ten minutes unless the stop token ends it.
    if (resp.status == 429 || resp.status == 503) wait = options_.busy_wait;
    if (!WaitOrStop(wait, options_.stop))
      return support::Err(
          support::Wrap(http::kErrCanceled, fmt::format("webdav: {} {}", method, path)));
  }
}

std::vector<std::string> CollectionChain(std::string_view path) {
  path = TrimChar(path, '/');
  std::vector<std::string> out;
  // Split would turn the empty path into one empty segment, and the chain would then name the base
  // path itself.
  if (path.empty()) return out;
  const std::vector<std::string_view> segs = Split(path, '/');
  std::string prefix;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (i > 0) prefix.push_back('/');
    prefix.append(segs[i]);
    out.push_back(prefix);
  }
  return out;
}

// Parents come before children, as MKCOL fails below a missing parent. For "blobs/aa" and
// "blobs/bb" three requests go out, "blobs" being sent once. The first failure ends the call and
// leaves the collections made so far.
support::Status Client::EnsureCollections(const std::vector<std::string>& paths) {
  std::set<std::string> done;
  for (const std::string& p : paths) {
    for (const std::string& prefix : CollectionChain(p)) {
      if (!done.insert(prefix).second) continue;
      RETURN_IF_ERROR(Mkcol(prefix));
    }
  }
  return support::Ok();
}

support::Status Client::Mkcol(std::string_view path) {
  ASSIGN_OR_RETURN(http::Response resp, Do("MKCOL", path, std::nullopt, "", "", kMaxDiscardedBody));
  switch (resp.status) {
    case 200:
    case 201:
    case 204:
      return support::Ok();
    // 405 is the usual answer for a path that exists and 409 for a missing parent, but servers
    // differ, so a PROPFIND decides.
    case 405:
    case 409: {
      ASSIGN_OR_RETURN(bool collection, IsCollection(path));
      if (collection) return support::Ok();
      return support::Err(
          fmt::format("webdav: MKCOL {}: {} (not a collection)", path, resp.status_text));
    }
    case 403: {
      // Apache answers 403 to a MKCOL that loses the race against another
      // MKCOL of the same collection. When the collection is there now, it was
      // made meanwhile; otherwise the refusal stands as it came.
      ASSIGN_OR_RETURN(bool collection, IsCollection(path));
      if (collection) return support::Ok();
      return support::Err(fmt::format("webdav: MKCOL {}: {}", path, resp.status_text));
    }
    default:
      return support::Err(fmt::format("webdav: MKCOL {}: {}", path, resp.status_text));
  }
}

support::Result<bool> Client::IsCollection(std::string_view path) {
  // Depth "0" keeps the answer to the path itself, however many members it has.
  auto resp = Do("PROPFIND", path, std::nullopt, "application/xml", "0", kMaxDiscardedBody);
  // A stopped client says so; any other failure only means "not known to be".
  if (!resp && support::Is(resp.error(), http::kErrCanceled)) return support::Err(resp.error());
  return resp.has_value() && (resp->status == 207 || resp->status == 200);
}

// Looks at the last two segments of each href: the last is the name, the one before must be the
// collection asked for. For "devices", "/base/devices/x.json" gives "x.json", while the
// collection's own "/base/devices/" has the parent "base" and drops out.
support::Result<std::vector<std::string>> Client::ListDevices(std::string_view path) {
  ASSIGN_OR_RETURN(http::Response resp,
                   Do("PROPFIND", path, std::nullopt, "application/xml", "1", kMaxListingBytes));
  std::vector<std::string> names;
  if (resp.status == 404) return names;
  if (resp.status != 200 && resp.status != 207)
    return support::Err(fmt::format("webdav: PROPFIND {}: {}", path, resp.status_text));

  pugi::xml_document doc;
  // An answer cut at kMaxListingBytes fails here, so the caller gets an error and not a partial
  // list.
  pugi::xml_parse_result parsed = doc.load_buffer(resp.body.data(), resp.body.size());
  if (!parsed)
    return support::Err(support::Wrap(
        support::Errorf("XML syntax error at offset {}: {}", parsed.offset, parsed.description()),
        fmt::format("webdav: PROPFIND {}", path)));

  const std::string_view want_parent = [&] {
    std::string_view p = TrimChar(path, '/');
    const size_t slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
  }();
  const bool check_parent = !TrimChar(path, '/').empty();

  pugi::xml_node root = doc.document_element();
  for (pugi::xml_node response : root.children()) {
    if (response.type() != pugi::node_element || LocalName(response.name()) != "response") continue;
    std::optional<std::string> href;
    for (pugi::xml_node h : response.children()) {
      if (h.type() != pugi::node_element || LocalName(h.name()) != "href") continue;
      // The text of one element can be spread over several character and CDATA nodes, so they are
      // joined.
      std::string text;
      for (pugi::xml_node t : h.children())
        if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata) text += t.value();
      href = std::move(text);
    }
    if (!href) continue;
    // Collections end in "/" in a listing; without the trim the name of "devices/sub/" would be
    // empty.
    std::string_view h = TrimChar(*href, '/');
    if (h.empty()) continue;
    const size_t last = h.rfind('/');
    std::string_view name = last == std::string_view::npos ? h : h.substr(last + 1);
    if (check_parent) {
      if (last == std::string_view::npos) continue;
      std::string_view before = h.substr(0, last);
      const size_t prev = before.rfind('/');
      std::string_view parent = prev == std::string_view::npos ? before : before.substr(prev + 1);
      if (parent != want_parent) continue;
    }
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

support::Result<std::optional<std::string>> Client::GetFound(std::string_view path) {
  // One byte more than allowed is asked for, so a file of exactly 67108864 bytes passes while a
  // longer one shows itself by its size.
  ASSIGN_OR_RETURN(http::Response resp, Do("GET", path, std::nullopt, "", "", kMaxFileBytes + 1));
  if (static_cast<int64_t>(resp.body.size()) > kMaxFileBytes)
    return support::Err(
        fmt::format("webdav: GET {}: larger than {} MiB", path, kMaxFileBytes / 1048576));
  // An empty file is an optional holding "", a missing one an optional holding nothing; callers
  // must keep the two apart.
  if (resp.status == 200) return std::optional<std::string>(std::move(resp.body));
  if (resp.status == 404) return std::optional<std::string>();
  return support::Err(fmt::format("webdav: GET {}: {}", path, resp.status_text));
}

support::Status Client::PutType(std::string_view path, std::string_view data,
                                std::string_view content_type) {
  ASSIGN_OR_RETURN(http::Response resp, Do("PUT", path, data, content_type, "", kMaxDiscardedBody));
  if (resp.status == 200 || resp.status == 201 || resp.status == 204) return support::Ok();
  return support::Err(fmt::format("webdav: PUT {}: {}", path, resp.status_text));
}

support::Status Client::Put(std::string_view path, std::string_view data) {
  return PutType(path, data, "application/json");
}

support::Status Client::Delete(std::string_view path) {
  ASSIGN_OR_RETURN(http::Response resp,
                   Do("DELETE", path, std::nullopt, "", "", kMaxDiscardedBody));
  // Accepting 404 also covers a repeated attempt whose predecessor removed the file but was
  // answered with a transient status.
  if (resp.status == 200 || resp.status == 204 || resp.status == 404) return support::Ok();
  return support::Err(fmt::format("webdav: DELETE {}: {}", path, resp.status_text));
}

// ---- head ----

std::optional<SyncHead> ParseHead(std::string_view data) {
  data = support::unicode::TrimSpace(data);
  SyncHead head;
  if (data.empty()) return head;
  if (!json::Unmarshal(data, head).has_value()) return std::nullopt;
  // Identifiers end up in request paths: anything else is left out.
  std::erase_if(head.Devices, [](const auto& entry) { return !ValidDeviceID(entry.first); });
  return head;
}

support::Result<std::string> SyncHead::Marshal() const {
  ASSIGN_OR_RETURN(std::string text, json::Marshal(*this), "webdav: marshal head");
  return text;
}

// Taking the maximum field by field makes the order of merges irrelevant to the counters, and
// merging the same head twice changes nothing. {7, 3, 1, 8} with {5, 9, 2, 4} gives {7, 9, 2, 8}.
void SyncHead::Merge(const SyncHead* other) {
  if (other == nullptr) return;
  UpdatedAt = std::max(UpdatedAt, other->UpdatedAt);
  for (const auto& [id, theirs] : other->Devices) {
    // This must come before Devices[id], which would insert an empty place for the device.
    if (!theirs) continue;
    // A missing device is inserted as an empty place, so it and a null one are both filled by the
    // copy below.
    std::optional<DeviceHead>& mine = Devices[id];
    if (!mine) {
      mine = theirs;
      continue;
    }
    mine->LatestOpSeq = std::max(mine->LatestOpSeq, theirs->LatestOpSeq);
    mine->SnapshotUpdatedAt = std::max(mine->SnapshotUpdatedAt, theirs->SnapshotUpdatedAt);
    mine->SnapshotOpSeq = std::max(mine->SnapshotOpSeq, theirs->SnapshotOpSeq);
    mine->SettingsUpdatedAt = std::max(mine->SettingsUpdatedAt, theirs->SettingsUpdatedAt);
  }
}

// ---- names and paths ----

bool ValidDeviceID(std::string_view id) {
  if (id.empty() || id.size() > 128 || id == "." || id == "..") return false;
  // "/", "\" and "%" are outside the set, so an identifier stays a single path segment.
  for (unsigned char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool ValidBlobName(std::string_view name) {
  if (name.size() != 64) return false;
  for (unsigned char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string DevicePath(std::string_view device_id) {
  return fmt::format("devices/{}.json", device_id);
}

std::string SettingsPathFor(std::string_view device_id) {
  return fmt::format("settings/{}.json", device_id);
}

// Twenty digits hold the 19 of the largest int64_t, so one device's file names sort as text in the
// order of their numbers.
std::string OpsFilename(std::string_view device_id, int64_t seq) {
  return fmt::format("{}__{:020d}.json", device_id, seq < 0 ? 0 : seq);
}

// The first two characters spread the blobs over collections: a name starting with "ab" lies in
// "blobs/ab", which has to be made before the file is put there.
std::string BlobRelPath(std::string_view kind_word, std::string_view name) {
  const std::string_view prefix = name.size() < 2 ? std::string_view("xx") : name.substr(0, 2);
  return fmt::format("blobs/{}/{}_{}.blob", prefix, kind_word, name);
}

}  // namespace kavri::webdav
