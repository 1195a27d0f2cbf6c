// Several devices, each with its own engine and history database, sharing one
// sync space on a real WebDAV server (Apache mod_dav on 127.0.0.1).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <set>
#include <thread>

#include "internal/clipops/pipeline.h"
#include "internal/e2e/e2e.h"
#include "internal/syncsvc/engine.h"
#include "internal/webdav/webdav.h"
#include "support/clock.h"
#include "support/http/http.h"
#include "support/http/testserver.h"
#include "support/json/json.h"
#include "support/testutil/stress.h"

namespace kavri::syncsvc {
namespace {

namespace fs = std::filesystem;
namespace ts = support::http::testserver;

fs::path MakeTempDir() {
  static std::atomic<int> counter{0};
  fs::path p = fs::temp_directory_path() /
               ("kavri-sync-test-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter.fetch_add(1)) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(p);
  return p;
}

// A tiny valid PNG header followed by distinct bytes.
std::string PngBytes(int seed, size_t size = 3000) {
  std::string d = "\x89PNG\r\n\x1a\n";
  for (size_t i = d.size(); i < size; ++i)
    d.push_back(static_cast<char>((i * 31 + seed * 7) & 0xff));
  return d;
}

// One device: a data folder, a history database and an engine.
struct Device {
  std::string id;
  fs::path dir;
  std::shared_ptr<store::Store> store;
  std::unique_ptr<Engine> engine;
  std::atomic<int64_t> offset{0};  // added to the wall clock
  std::atomic<int> notified{0};
  std::vector<std::string> states;
  std::mutex states_mu;

  ~Device() {
    engine.reset();
    if (store) (void)store->Close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  int64_t Capture(const std::string& type, const std::string& content) {
    store::Entry e;
    e.ContentType = type;
    e.Content = content;
    const int64_t now = support::NowMillis() + offset.load();
    e.Timestamp = e.CreatedAt = e.SortAt = now;
    e.Preview = content.substr(0, 50);
    e.SourceApp = "test";
    if (type == "image") {
      e.ContentHash = store::ImageHashOf(content).value_or(0);
      e.IsExternal = true;
      e.Preview = "[Image Content]";
    } else {
      e.ContentHash = store::CalcTextHash(content);
    }
    auto id = store->Insert(e);
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }

  std::optional<store::Entry> Find(const std::string& type, const std::string& content) {
    store::ListQuery q;
    q.ContentType = type;
    q.Limit = 100000;
    auto page = store->List(q);
    if (!page) return std::nullopt;
    for (auto& e : page->entries)
      if (e.Content == content) return e;
    return std::nullopt;
  }

  std::vector<store::Entry> All() {
    store::ListQuery q;
    q.Limit = 100000;
    auto page = store->List(q);
    return page ? page->entries : std::vector<store::Entry>{};
  }

  Status Sync(bool force = false) {
    auto r = engine->SyncOnce(force);
    EXPECT_TRUE(r.has_value()) << id << ": " << r.error().Message();
    return r.value_or(engine->Status());
  }
};

class SyncTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    auto s = ts::Get();
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    servers_ = *s;
    base_ = ts::UniqueName("sync");
    UseServer(servers_.apache_url);
    if (GetParam()) key_text_ = e2e::Generate();
  }

  std::shared_ptr<e2e::Keys> Keys() { return key_text_.empty() ? nullptr : e2e::Parse(key_text_); }

  // The server the devices added from now on talk to, with the base made.
  void UseServer(const std::string& url) {
    url_ = url;
    auto root = webdav::NewClient(url_, servers_.user, servers_.pass, "");
    ASSERT_TRUE(root->EnsureCollections({base_}).has_value());
  }

  std::unique_ptr<webdav::Client> Raw() {
    return webdav::NewClient(url_, servers_.user, servers_.pass, base_);
  }

  Device& AddDevice(const std::string& id, std::shared_ptr<e2e::Keys> keys = nullptr,
                    bool use_default_keys = true) {
    auto d = std::make_unique<Device>();
    d->id = id;
    d->dir = MakeTempDir();
    auto s = store::Open((d->dir / "kavri.db").string());
    EXPECT_TRUE(s.has_value());
    d->store = std::move(*s);
    devices_.push_back(std::move(d));
    Device& dev = *devices_.back();
    BuildEngine(dev, use_default_keys ? Keys() : std::move(keys));
    return dev;
  }

  void BuildEngine(Device& dev, std::shared_ptr<e2e::Keys> keys) {
    dev.engine.reset();
    Config cfg;
    cfg.DeviceID = dev.id;
    cfg.Enabled = true;
    cfg.URL = url_;
    cfg.User = servers_.user;
    cfg.Password = password_.empty() ? servers_.pass : password_;
    cfg.BasePath = base_;
    cfg.E2E = std::move(keys);
    cfg.Store = dev.store;
    cfg.DataDir = dev.dir.string();
    cfg.Notifier = [&dev] { dev.notified++; };
    cfg.NowFunc = [&dev] { return support::NowMillis() + dev.offset.load(); };
    cfg.OnStatus = [&dev](const Status& s) {
      std::scoped_lock lock(dev.states_mu);
      dev.states.push_back(s.State);
    };
    dev.engine = NewEngine(std::move(cfg));
  }

  std::optional<DeviceSnapshot> ReadSnapshot(const std::string& id) {
    auto data = Raw()->GetFound(webdav::DevicePath(id));
    if (!data || !*data) return std::nullopt;
    std::string plain = **data;
    if (auto k = Keys()) {
      auto o = k->Open(e2e::Kind::kDeviceSnapshot, plain);
      if (!o) return std::nullopt;
      plain = *o;
    }
    DeviceSnapshot s;
    if (!support::json::Unmarshal(plain, s)) return std::nullopt;
    return s;
  }

  ts::Servers servers_;
  std::string url_;
  std::string password_;  // empty: the servers' own
  std::string base_;
  std::string key_text_;
  std::vector<std::unique_ptr<Device>> devices_;
};

INSTANTIATE_TEST_SUITE_P(Keys, SyncTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "sealed" : "plain"; });

TEST_P(SyncTest, CapturesTravelToEveryDevice) {
  Device& a = AddDevice("dev-a");
  Device& b = AddDevice("dev-b");
  Device& c = AddDevice("dev-c");
  a.Capture("text", "hello from a");
  b.Capture("url", "https://example.test/b");
  for (Device* d : {&a, &b, &c}) EXPECT_EQ(d->Sync().State, "idle");
  for (Device* d : {&a, &b}) d->Sync();  // a sees b's first snapshot
  for (Device* d : {&a, &b, &c}) {
    EXPECT_TRUE(d->Find("text", "hello from a")) << d->id;
    EXPECT_TRUE(d->Find("url", "https://example.test/b")) << d->id;
  }
  EXPECT_GT(a.notified.load(), 0);

  // An incremental change travels in a change batch.
  c.Capture("code", "int main() {}");
  Status st = c.Sync();
  EXPECT_GE(st.Uploaded, 1);
  EXPECT_EQ(st.State, "idle");
  EXPECT_GT(st.LastSyncAt, 0);
  a.Sync();
  EXPECT_TRUE(a.Find("code", "int main() {}"));
  auto raw = Raw()->ListDevices("ops");
  ASSERT_TRUE(raw.has_value());
  bool found = false;
  for (const auto& n : *raw) found = found || n.starts_with("dev-c__");
  EXPECT_TRUE(found);
  if (GetParam()) {
    auto head = Raw()->GetFound("head.json");
    ASSERT_TRUE(head.has_value() && head->has_value());
    EXPECT_FALSE(e2e::IsSealed(**head));  // the head is always plain
    auto snap = Raw()->GetFound(webdav::DevicePath("dev-a"));
    ASSERT_TRUE(snap.has_value() && snap->has_value());
    EXPECT_TRUE(e2e::IsSealed(**snap));
  }
}

TEST_P(SyncTest, EditsPinsAndTagsTravelNotesStay) {
  Device& a = AddDevice("dev-a");
  Device& b = AddDevice("dev-b");
  const int64_t id = a.Capture("text", "shared words");
  a.Sync();
  b.Sync();
  ASSERT_TRUE(b.Find("text", "shared words"));

  const std::vector<std::string> tags = {"work", "later"};
  ASSERT_TRUE(a.store->SetTags(id, tags).has_value());
  ASSERT_TRUE(a.store->SetNote(id, "private note").has_value());
  a.Sync();  // tags travel in a change batch
  b.Sync();
  auto got = b.Find("text", "shared words");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Tags.size(), 2u);
  EXPECT_EQ(got->Note, "");

  // A pin travels with the next full snapshot; the pinned copy is newer.
  auto e = a.store->Get(id);
  ASSERT_TRUE(e.has_value());
  e->IsPinned = true;
  e->PinnedOrder = 7;
  e->SortAt = e->Timestamp = support::NowMillis() + 10;
  ASSERT_TRUE(a.store->Update(*e).has_value());
  a.Sync(true);
  b.Sync();
  got = b.Find("text", "shared words");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->IsPinned);
  EXPECT_EQ(got->PinnedOrder, 7);
}

TEST_P(SyncTest, DeletionsTravelBothWaysAndStayDeleted) {
  Device& a = AddDevice("dev-a");
  Device& b = AddDevice("dev-b");
  Device& c = AddDevice("dev-c");
  const int64_t x = a.Capture("text", "captured on a");
  b.Capture("text", "captured on b");
  for (Device* d : {&a, &b, &c, &a, &b}) d->Sync();
  for (Device* d : {&a, &b, &c}) {
    ASSERT_TRUE(d->Find("text", "captured on a")) << d->id;
    ASSERT_TRUE(d->Find("text", "captured on b")) << d->id;
  }

  // Deleted where it was captured: gone from the devices that got it by sync.
  ASSERT_TRUE(a.store->Delete(x).has_value());
  a.Sync();
  b.Sync();
  EXPECT_FALSE(b.Find("text", "captured on a"));

  // Deleted on a device that got it by sync: gone from the one that captured it.
  auto y = a.Find("text", "captured on b");
  ASSERT_TRUE(y);
  ASSERT_TRUE(a.store->Delete(y->ID).has_value());
  a.Sync();
  b.Sync();
  EXPECT_FALSE(b.Find("text", "captured on b"));

  // c still holds both and sends them again in a full snapshot: they stay deleted.
  c.Sync(true);
  for (Device* d : {&a, &b}) d->Sync();
  for (Device* d : {&a, &b}) {
    EXPECT_FALSE(d->Find("text", "captured on a")) << d->id;
    EXPECT_FALSE(d->Find("text", "captured on b")) << d->id;
  }
  // And c takes the deletions in too.
  c.Sync();
  EXPECT_FALSE(c.Find("text", "captured on a"));
  EXPECT_FALSE(c.Find("text", "captured on b"));
}

TEST_P(SyncTest, ImagesAndLongTextsGoThroughBlobs) {
  Device& a = AddDevice("dev-a");
  Device& b = AddDevice("dev-b");
  const std::string png = PngBytes(3, 50000);
  fs::create_directories(a.dir / "attachments");
  const fs::path img = a.dir / "attachments" / "img_test.png";
  {
    std::ofstream out(img, std::ios::binary);
    out << png;
  }
  a.Capture("image", img.string());
  const std::string long_text(20000, 'L');
  a.Capture("text", long_text + "end");
  a.Sync();
  b.Sync();

  // The image and the long text, each under the prefix collection of its
  // name (sealed names are keyed by the run's own key: both may share one).
  auto blobs = Raw()->ListDevices("blobs");
  ASSERT_TRUE(blobs.has_value());
  size_t files = 0;
  for (const std::string& prefix : *blobs) {
    auto in = Raw()->ListDevices("blobs/" + prefix);
    ASSERT_TRUE(in.has_value()) << prefix;
    files += in->size();
  }
  EXPECT_GE(files, 2u);
  auto text = b.Find("text", long_text + "end");
  EXPECT_TRUE(text);
  store::ListQuery q;
  q.ContentType = "image";
  auto images = b.store->List(q);
  ASSERT_TRUE(images.has_value());
  ASSERT_EQ(images->entries.size(), 1u);
  const std::string path = images->entries[0].Content;
  EXPECT_TRUE(path.starts_with((b.dir / "attachments").string())) << path;
  std::ifstream in(path, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, png);

  // The snapshot carries blob names, not the data.
  auto snap = ReadSnapshot("dev-a");
  ASSERT_TRUE(snap);
  for (const auto& it : snap->Entries) {
    EXPECT_FALSE(it.ContentBlobHash.empty());
    EXPECT_TRUE(it.Content.empty());
  }
  // A second snapshot writes no blob again.
  const auto cache = a.engine->blob_cache();
  a.Sync(true);
  EXPECT_EQ(a.engine->blob_cache(), cache);
}

// A received image is named as capture names the same bytes, by their
// signature: a JPEG is one "img_<hash>.jpg" on every device, never also a
// ".jpeg" file, and a BMP stays ".bmp".
TEST_P(SyncTest, ReceivedImagesAreNamedAsCaptureNamesThem) {
  Device& a = AddDevice("dev-a");
  Device& b = AddDevice("dev-b");
  struct Case {
    std::string bytes;
    const char* ext;
  };
  const Case cases[] = {
      {"\xff\xd8\xff\xe0" + PngBytes(4, 4000).substr(8), "jpg"},
      {"BM" + PngBytes(5, 4000).substr(8), "bmp"},
      {PngBytes(6, 4000), "png"},
  };
  for (const Case& c : cases) {
    auto path = store::WriteAttachment((a.dir / "attachments").string(), c.bytes, c.ext);
    ASSERT_TRUE(path.has_value());
    a.Capture("image", *path);
  }
  a.Sync();
  b.Sync();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    // What capture on b would write for the same bytes.
    auto want = store::WriteAttachment((b.dir / "attachments").string(), c.bytes, c.ext);
    ASSERT_TRUE(want.has_value());
    EXPECT_TRUE(b.Find("image", *want)) << *want;
  }
  size_t files = 0;
  for (const auto& f : fs::directory_iterator(b.dir / "attachments")) files += f.is_regular_file();
  EXPECT_EQ(files, std::size(cases));
}

// nginx is the strictest of the servers (MKCOL only on an address ending in
// "/", PUT only into a collection that exists): two devices sync texts,
// images and deletions through it.
TEST_P(SyncTest, TwoDevicesThroughNginx) {
  UseServer(servers_.nginx_url);
  Device& a = AddDevice("dev-a");
  Device& b = AddDevice("dev-b");
  auto img = store::WriteAttachment((a.dir / "attachments").string(), PngBytes(8, 30000), "png");
  ASSERT_TRUE(img.has_value());
  a.Capture("image", *img);
  a.Capture("text", "through nginx");
  const int64_t gone = a.Capture("text", "deleted later");
  EXPECT_EQ(a.Sync().State, "idle");
  EXPECT_EQ(b.Sync().State, "idle");
  EXPECT_TRUE(b.Find("text", "through nginx"));
  EXPECT_TRUE(b.Find("text", "deleted later"));
  store::ListQuery q;
  q.ContentType = "image";
  ASSERT_EQ(b.store->List(q).value().entries.size(), 1u);

  b.Capture("text", "answer from b");
  ASSERT_TRUE(a.store->Delete(gone).has_value());
  a.Sync();
  b.Sync();
  a.Sync();
  EXPECT_TRUE(a.Find("text", "answer from b"));
  EXPECT_FALSE(b.Find("text", "deleted later"));
}

// A failed request's text already begins "webdav: "; the status says it once.
TEST_P(SyncTest, FailedRunNamesWebdavOnce) {
  password_ = "not the password";
  Device& a = AddDevice("dev-a");
  auto r = a.engine->SyncOnce(false);
  ASSERT_FALSE(r.has_value());
  const std::string& text = a.engine->Status().LastError;
  EXPECT_TRUE(text.starts_with("webdav: ")) << text;
  EXPECT_EQ(text.find("webdav: webdav: "), std::string::npos) << text;
  EXPECT_NE(text.find("MKCOL devices: 401"), std::string::npos) << text;
}

// A rich-text entry whose HTML is too long to travel inside the item goes
// through an "html" blob and arrives whole, with its text.
TEST_P(SyncTest, LongHtmlCrossesThroughABlob) {
  Device& a = AddDevice("dev-a");
  Device& b = AddDevice("dev-b");
  std::string html = "<p>";
  while (static_cast<int64_t>(html.size()) <= kHTMLBlobThreshold) html += "<b>bold</b> &amp; more ";
  html += "</p>";
  store::Entry e;
  e.ContentType = "rich_text";
  e.Content = "bold & more";
  e.HTMLContent = html;
  e.ContentHash = store::CalcTextHash(e.Content);
  e.Timestamp = e.CreatedAt = e.SortAt = support::NowMillis();
  e.Preview = e.Content;
  ASSERT_TRUE(a.store->Insert(e).has_value());
  a.Sync();
  b.Sync();
  auto got = b.Find("rich_text", "bold & more");
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->HTMLContent.has_value());
  EXPECT_EQ(*got->HTMLContent, html);
  // The snapshot names the blob and carries no HTML itself.
  auto snap = ReadSnapshot("dev-a");
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->Entries.size(), 1u);
  EXPECT_FALSE(snap->Entries[0].HTMLBlobHash.empty());
  EXPECT_FALSE(snap->Entries[0].HTMLContent.has_value());
}

TEST_P(SyncTest, SettingsTravelKeyByKeyCredentialsStay) {
  Device& a = AddDevice("dev-a");
  Device& b = AddDevice("dev-b");
  ASSERT_TRUE(b.store->SettingSet("theme", "light").has_value());
  a.Sync();
  b.Sync();
  ASSERT_TRUE(a.store->SettingSet("theme", "dark").has_value());
  ASSERT_TRUE(a.store->SettingSet("mqtt_password", "hunter2").has_value());
  ASSERT_TRUE(a.store->SettingSet("e2e_key", "the-key-text").has_value());
  ASSERT_TRUE(a.store->SettingSet("app.window_width", "999").has_value());
  a.offset = 1000;
  a.Sync(true);
  b.offset = 2000;
  Status st = b.Sync();
  EXPECT_GE(st.Received, 1);
  auto theme = b.store->SettingGet("theme");
  ASSERT_TRUE(theme.has_value() && theme->has_value());
  EXPECT_EQ(**theme, "dark");
  for (const char* k : {"mqtt_password", "e2e_key", "app.window_width"}) {
    auto v = b.store->SettingGet(k);
    ASSERT_TRUE(v.has_value());
    EXPECT_FALSE(v->has_value()) << k;
  }
  if (!GetParam()) {
    auto raw = Raw()->GetFound(webdav::SettingsPathFor("dev-a"));
    ASSERT_TRUE(raw.has_value() && raw->has_value());
    EXPECT_EQ((*raw)->find("hunter2"), std::string::npos);
    EXPECT_EQ((*raw)->find("the-key-text"), std::string::npos);
    EXPECT_NE((*raw)->find("\"theme\":\"dark\""), std::string::npos);
  }
}

TEST_P(SyncTest, WrongKeyCountsSkippedAndDoesNotFail) {
  Device& a = AddDevice("dev-a");
  a.Capture("text", "sealed or not");
  a.Sync();
  // The other device has a different key (or one when a has none).
  Device& b = AddDevice("dev-b", e2e::Parse(e2e::Generate()), false);
  Status st = b.Sync();
  EXPECT_EQ(st.State, "idle");
  EXPECT_GE(st.Skipped, 1);
  EXPECT_FALSE(b.Find("text", "sealed or not"));
}

TEST_P(SyncTest, HeadSurvivesTwoDevicesUploadingAtOnce) {
  Device& a = AddDevice("dev-a");
  Device& b = AddDevice("dev-b");
  // The collections exist (Apache answers a MKCOL that races another one for
  // the same collection with 403).
  ASSERT_TRUE(Raw()->EnsureCollections({"devices", "settings", "ops", "blobs"}).has_value());
  for (int round = 0; round < 4; ++round) {
    a.Capture("text", "a" + std::to_string(round));
    b.Capture("text", "b" + std::to_string(round));
    auto fa = std::async(std::launch::async, [&] { return a.engine->SyncOnce(round == 0); });
    auto fb = std::async(std::launch::async, [&] { return b.engine->SyncOnce(round == 0); });
    auto ra = fa.get();
    auto rb = fb.get();
    EXPECT_TRUE(ra.has_value()) << ra.error().Message();
    EXPECT_TRUE(rb.has_value()) << rb.error().Message();
  }
  // A counter lost to the other device's write is published again by the
  // device's next run.
  a.Sync();
  b.Sync();
  auto data = Raw()->GetFound("head.json");
  ASSERT_TRUE(data.has_value() && data->has_value());
  auto head = webdav::ParseHead(**data);
  ASSERT_TRUE(head);
  for (Device* d : {&a, &b}) {
    ASSERT_TRUE(head->Devices.contains(d->id)) << d->id;
    ASSERT_TRUE(head->Devices[d->id]);
    EXPECT_EQ(head->Devices[d->id]->LatestOpSeq, d->engine->GetInt(kKeyLocalSeq)) << d->id;
    EXPECT_GT(head->Devices[d->id]->SnapshotUpdatedAt, 0);
  }
  // Everything arrives.
  a.Sync();
  b.Sync();
  for (int round = 0; round < 4; ++round) {
    EXPECT_TRUE(a.Find("text", "b" + std::to_string(round)));
    EXPECT_TRUE(b.Find("text", "a" + std::to_string(round)));
  }
}

TEST_P(SyncTest, SnapshotsOnTheIntervalAndOnAKeyChange) {
  Device& a = AddDevice("dev-a");
  a.Sync();  // first run: always a snapshot
  auto first = ReadSnapshot("dev-a");
  ASSERT_TRUE(first);

  a.Capture("text", "one");
  a.Sync();  // local change 0 min after the snapshot: change batch only
  EXPECT_EQ(ReadSnapshot("dev-a")->UpdatedAt, first->UpdatedAt);

  // No local change, nothing due: nothing written, no notice.
  const int notified = a.notified.load();
  a.Sync();
  EXPECT_EQ(a.notified.load(), notified);

  a.offset = 720LL * 60 * 1000 + 1000;  // the default interval later
  a.Sync();
  auto second = ReadSnapshot("dev-a");
  ASSERT_TRUE(second);
  EXPECT_GT(second->UpdatedAt, first->UpdatedAt);

  // Another key: the next run writes a snapshot under it.
  key_text_ = e2e::Generate();
  BuildEngine(a, Keys());
  a.Sync();
  auto raw = Raw()->GetFound(webdav::DevicePath("dev-a"));
  ASSERT_TRUE(raw.has_value() && raw->has_value());
  EXPECT_TRUE(e2e::IsSealed(**raw));
  auto third = ReadSnapshot("dev-a");
  ASSERT_TRUE(third);
  EXPECT_GT(third->UpdatedAt, second->UpdatedAt);
}

// A change whose time was taken before a run started but that committed after
// the run read the local changes (a capture waiting for the pipeline's lock
// and the database) travels with the next run's change batch, not only with
// the next full snapshot hours later.
TEST_P(SyncTest, ChangeCommittedDuringARunTravelsWithTheNextRun) {
  struct Case {
    const char* name;
    bool merge;  // the late change merges into a row the first run sent
  };
  const Case cases[] = {{"a new capture", false}, {"a merge into a sent row", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base_ = ts::UniqueName("sync");
    UseServer(servers_.apache_url);
    Device& a = AddDevice(std::string("dev-a-") + (c.merge ? "merge" : "new"));
    Device& b = AddDevice(std::string("dev-b-") + (c.merge ? "merge" : "new"));
    const std::string text = std::string("late ") + c.name;
    const int64_t sent = c.merge ? a.Capture("text", text) : 0;
    if (c.merge) {  // the row is older than the run
      auto e = a.store->Get(sent).value();
      e.SortAt = e.Timestamp = e.CreatedAt = e.SortAt - 60'000;
      ASSERT_TRUE(a.store->Update(e).has_value());
    }

    // a's runs read their start from this clock; the late change commits
    // when the first run is done with reading (its change notice comes last).
    std::atomic<int64_t> clock{support::NowMillis()};
    const int64_t first_start = clock.load();
    std::atomic<bool> committed{false};
    Config cfg = a.engine->config();
    cfg.NowFunc = [&] { return clock.load(); };
    cfg.Notifier = [&] {
      if (committed.exchange(true)) return;
      const int64_t taken = first_start - 5;  // before the run started
      if (c.merge) {
        auto e = a.store->Get(sent).value();
        e.SortAt = e.Timestamp = taken;
        e.UseCount++;
        ASSERT_TRUE(a.store->Update(e).has_value());
      } else {
        store::Entry e;
        e.ContentType = "text";
        e.Content = e.Preview = text;
        e.ContentHash = store::CalcTextHash(text);
        e.SourceApp = "test";
        e.Timestamp = e.CreatedAt = e.SortAt = taken;
        ASSERT_TRUE(a.store->Insert(e).has_value());
      }
    };
    a.engine = NewEngine(cfg);

    ASSERT_EQ(a.Sync().State, "idle");  // first run: a full snapshot
    ASSERT_TRUE(committed.load());
    clock += 60'000;  // a minute later: no snapshot is due
    const Status second = a.Sync();
    EXPECT_EQ(second.Uploaded, 1);
    EXPECT_EQ(ReadSnapshot(a.id)->UpdatedAt, first_start);  // it came in a change batch
    b.Sync();
    auto got = b.Find("text", text);
    ASSERT_TRUE(got) << "the late change never left dev-a";
    EXPECT_EQ(got->SortAt, first_start - 5);
    // Read again by the following run, it is not sent a second time.
    clock += 60'000;
    EXPECT_EQ(a.Sync().Uploaded, 0);
    a.engine.reset();  // before the clock and the flag go
  }
}

// Two devices capture through their pipelines from several threads (each
// capture takes its time first, then waits for the pipeline's lock as the
// watcher's does) while each device's engine syncs without pause. Afterwards
// every text captured on one device is on the other. Runs for a few seconds
// (KAVRI_STRESS_SECONDS for longer, at most 4 minutes: after 5 minutes of
// changes a full snapshot is written, which would carry a text the change
// batches missed and hide the fault).
class SyncStress : public SyncTest {};
INSTANTIATE_TEST_SUITE_P(Keys, SyncStress, ::testing::Values(false),
                         [](const auto&) { return "plain"; });

TEST_P(SyncStress, TwoDevicesCaptureWhileTheySync) {
  constexpr int kCapturers = 3;
  constexpr int kBurst = 8;  // captures per capturer and run
  const auto duration = std::min<std::chrono::milliseconds>(
      support::testutil::StressDuration(std::chrono::seconds(3)), std::chrono::minutes(4));
  struct Side {
    Device* dev;
    std::unique_ptr<clipops::Pipeline> pipeline;
    std::mutex mu;
    std::vector<std::string> texts;       // guarded by mu; captured successfully
    int64_t failed_captures = 0;          // guarded by mu
    int64_t runs = 0;                     // guarded by mu; runs started
    std::condition_variable run_started;  // runs grew
    std::atomic<int64_t> failed_runs{0};
  };
  Side sides[2];
  sides[0].dev = &AddDevice("dev-a");
  sides[1].dev = &AddDevice("dev-b");
  for (Side& side : sides) {
    side.pipeline = std::make_unique<clipops::Pipeline>(side.dev->store, side.dev->dir.string());
    ASSERT_EQ(side.dev->Sync().State, "idle");  // each writes its first snapshot now
  }

  const auto deadline = std::chrono::steady_clock::now() + duration;
  std::vector<std::thread> threads;
  for (Side& side : sides) {
    for (int t = 0; t < kCapturers; ++t) {
      // A burst of captures whenever a run of the device starts, so that
      // captures and runs overlap and each run has a few changes to send.
      threads.emplace_back([&side, t, deadline] {
        int n = 0;
        for (int64_t seen = 0; std::chrono::steady_clock::now() < deadline;) {
          for (int k = 0; k < kBurst; ++k, ++n) {
            clipops::CaptureInput in;
            in.Text = side.dev->id + " " + std::to_string(t) + "-" + std::to_string(n);
            in.CapturedAt = support::NowMillis();
            auto r = side.pipeline->Capture(in);
            std::scoped_lock lock(side.mu);
            if (r) {
              side.texts.push_back(in.Text);
            } else {
              ++side.failed_captures;
            }
          }
          std::unique_lock lock(side.mu);
          side.run_started.wait_until(lock, deadline, [&] { return side.runs > seen; });
          seen = side.runs;
        }
      });
    }
    threads.emplace_back([&side, deadline] {
      while (std::chrono::steady_clock::now() < deadline) {
        {
          std::scoped_lock lock(side.mu);
          side.runs++;
        }
        side.run_started.notify_all();
        if (!side.dev->engine->SyncOnce(false)) side.failed_runs++;
      }
    });
  }
  for (auto& th : threads) th.join();

  // The devices settle: each sends what is left and takes the other's.
  for (Side* side : {&sides[0], &sides[1], &sides[0]}) side->dev->Sync();
  int64_t missing = 0;
  for (int i = 0; i < 2; ++i) {
    Side& from = sides[i];
    Device& to = *sides[1 - i].dev;
    std::set<std::string> have;
    for (const auto& e : to.All()) have.insert(e.Content);
    for (const auto& text : from.texts) {
      if (have.contains(text)) continue;
      if (++missing <= 5) ADD_FAILURE() << "\"" << text << "\" never reached " << to.id;
    }
  }
  std::cout << "sync stress: captures " << sides[0].texts.size() << " + " << sides[1].texts.size()
            << ", runs " << sides[0].runs << " + " << sides[1].runs << ", failed runs "
            << sides[0].failed_runs + sides[1].failed_runs << ", missing " << missing << " in "
            << std::chrono::duration<double>(duration).count() << " s\n";
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(sides[0].failed_captures + sides[1].failed_captures, 0);
  EXPECT_EQ(sides[0].failed_runs + sides[1].failed_runs, 0);
  EXPECT_GT(sides[0].runs + sides[1].runs, 2);
}

// Files another device (or a hostile server) may hold.
class HostileSpaceTest : public SyncTest {
 protected:
  void PutBatch(const std::string& device, int64_t file_seq, const OpsBatch& batch) {
    auto text = support::json::Marshal(batch);
    ASSERT_TRUE(text.has_value());
    std::string data = *text;
    if (auto k = Keys()) data = k->Seal(e2e::Kind::kOpsBatch, data);
    ASSERT_TRUE(Raw()->EnsureCollections({"ops"}).has_value());
    ASSERT_TRUE(Raw()->Put("ops/" + webdav::OpsFilename(device, file_seq), data).has_value());
  }
  void PutHead(const std::string& json) { ASSERT_TRUE(Raw()->Put("head.json", json).has_value()); }
  static Item TextItem(const std::string& text) {
    Item it;
    it.ContentType = "text";
    it.Content = text;
    it.Timestamp = it.SortAt = it.CreatedAt = support::NowMillis();
    it.ContentHash = ComputeSyncContentHash("text", text);
    return it;
  }
};

INSTANTIATE_TEST_SUITE_P(Keys, HostileSpaceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "sealed" : "plain"; });

TEST_P(HostileSpaceTest, BatchWithAnotherSeqIsIgnored) {
  Device& b = AddDevice("dev-b");
  OpsBatch wrong{"dev-x", 5, support::NowMillis(), {TextItem("from a renamed batch")}};
  PutBatch("dev-x", 1, wrong);
  OpsBatch right{"dev-x", 2, support::NowMillis(), {TextItem("from a proper batch")}};
  PutBatch("dev-x", 2, right);
  PutHead(R"({"updated_at":1,"devices":{"dev-x":{"latest_op_seq":2,"snapshot_updated_at":0,)"
          R"("snapshot_op_seq":0,"settings_updated_at":0}}})");
  b.Sync();
  EXPECT_FALSE(b.Find("text", "from a renamed batch"));
  EXPECT_TRUE(b.Find("text", "from a proper batch"));
}

TEST_P(HostileSpaceTest, HugeLatestOpSeqIsWalkedInBoundedSteps) {
  Device& b = AddDevice("dev-b");
  PutHead(R"({"updated_at":1,"devices":{"dev-x":{"latest_op_seq":9000000000000000000,)"
          R"("snapshot_updated_at":0,"snapshot_op_seq":0,"settings_updated_at":0}}})");
  Status st = b.Sync();
  EXPECT_EQ(st.State, "idle");
  EXPECT_EQ(b.engine->JSONMap(kKeyOpCursors)["dev-x"], kMaxConsecutiveHoles);
  b.Sync();
  EXPECT_EQ(b.engine->JSONMap(kKeyOpCursors)["dev-x"], 2 * kMaxConsecutiveHoles);
  // A real batch within reach is still taken.
  OpsBatch batch{
      "dev-x", 2 * kMaxConsecutiveHoles + 3, support::NowMillis(), {TextItem("beyond the holes")}};
  PutBatch("dev-x", batch.Seq, batch);
  b.Sync();
  EXPECT_TRUE(b.Find("text", "beyond the holes"));
}

TEST_P(HostileSpaceTest, DotDotDeviceIDsAreNeverUsed) {
  Device& b = AddDevice("dev-b");
  PutHead(R"({"updated_at":1,"devices":{"..":{"latest_op_seq":3,"snapshot_updated_at":5,)"
          R"("snapshot_op_seq":0,"settings_updated_at":5}}})");
  ASSERT_TRUE(Raw()->EnsureCollections({"devices"}).has_value());
  ASSERT_TRUE(Raw()->Put("devices/...json", "{}").has_value());
  Status st = b.Sync();
  EXPECT_EQ(st.State, "idle");
  auto data = Raw()->GetFound("head.json");
  ASSERT_TRUE(data.has_value() && data->has_value());
  EXPECT_EQ((*data)->find("\"..\""), std::string::npos);

  // This device's own id is checked before anything is written.
  Device& bad = AddDevice("..");
  auto r = bad.engine->SyncOnce(false);
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(bad.engine->Status().State, "error");
  EXPECT_TRUE(bad.engine->Status().LastError.starts_with("webdav: syncsvc: invalid device id"));
}

TEST_P(HostileSpaceTest, RemoteImagePathsAreNeverOpened) {
  Device& b = AddDevice("dev-b");
  fs::path local = b.dir / "secret.png";
  {
    std::ofstream out(local, std::ios::binary);
    out << PngBytes(9);
  }
  std::vector<Item> items;
  for (std::string path : {local.string(), std::string("//192.0.2.1/share/x.png"),
                           std::string("\\\\192.0.2.1\\share\\x.png")}) {
    Item it;
    it.ContentType = "image";
    it.Content = path;
    it.ContentHash = 12345;
    it.Timestamp = it.SortAt = support::NowMillis();
    items.push_back(it);
  }
  Item ok;
  ok.ContentType = "image";
  ok.Content = "data:image/png;base64,iVBORw0KGgo=";
  ok.Timestamp = ok.SortAt = support::NowMillis();
  items.push_back(ok);
  OpsBatch batch{"dev-x", 1, support::NowMillis(), items};
  PutBatch("dev-x", 1, batch);
  PutHead(R"({"updated_at":1,"devices":{"dev-x":{"latest_op_seq":1,"snapshot_updated_at":0,)"
          R"("snapshot_op_seq":0,"settings_updated_at":0}}})");
  b.Sync();
  store::ListQuery q;
  q.ContentType = "image";
  auto images = b.store->List(q);
  ASSERT_TRUE(images.has_value());
  ASSERT_EQ(images->entries.size(), 1u);
  EXPECT_TRUE(images->entries[0].Content.starts_with("data:image/png"));
}

// The old and the new engine of one store: only one run at a time.
TEST_P(SyncTest, TwoEnginesOnOneStoreRunOneAtATime) {
  Device& a = AddDevice("dev-a");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> in_first{false};
  {
    Config cfg = a.engine->config();
    cfg.Notifier = [&] {
      in_first = true;
      released.wait();
    };
    a.engine = NewEngine(cfg);
  }
  std::atomic<int> second_entered{0};
  Config cfg2 = a.engine->config();
  cfg2.Notifier = nullptr;
  cfg2.NowFunc = [&] {
    second_entered++;
    return support::NowMillis();
  };
  auto second = NewEngine(cfg2);

  auto first_run = std::async(std::launch::async, [&] { return a.engine->SyncOnce(true); });
  for (int i = 0; i < 2000 && !in_first; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(in_first);
  auto second_run = std::async(std::launch::async, [&] { return second->SyncOnce(false); });
  for (int i = 0; i < 2000 && second->Status().State != "syncing"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(second->Status().State, "syncing");
  // The second run waits for the store's run lock before it reads the clock.
  EXPECT_EQ(second_run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(second_entered.load(), 0);
  release.set_value();
  EXPECT_TRUE(first_run.get().has_value());
  EXPECT_TRUE(second_run.get().has_value());
  EXPECT_GT(second_entered.load(), 0);
}

// Waits (bounded) until the fault proxy has answered a request whose path
// contains `match` (its log line comes with the answer).
bool ProxyAnswered(const ts::Servers& s, const std::string& match) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    auto log = ts::FaultLog(s, match);
    if (log && !log->empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Stop ends a run that waits on the server (a busy answer, whose retry comes
// five minutes later, or an answer that does not come) at once, and the next
// engine of the store sends what the stopped run did not.
TEST_P(SyncTest, StopEndsARunWaitingOnTheServerAndKeepsItsChanges) {
  struct Case {
    const char* name;
    const char* answered;  // the request answered before the stop comes
    const char* faulted;
    int status;  // 0: forwarded after the delay
    int delay_ms;
  } cases[] = {
      // First, on a fresh space: MKCOL devices/ is made, MKCOL settings/ waits.
      {"no answer", "/devices", "/settings", 0, 120000},
      {"busy answer", "/devices", "/devices", 503, 0},
  };
  UseServer(servers_.proxy_url);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Device& a = AddDevice(std::string("dev-") + (tc.status ? "busy" : "slow"));
    const std::string text = std::string("captured before the stop: ") + tc.name;
    a.Capture("text", text);
    ASSERT_TRUE(ts::ClearFaults(servers_, base_).has_value());
    ASSERT_TRUE(ts::AddFault(servers_, base_ + tc.faulted, tc.status, 1, tc.delay_ms).has_value());
    auto run = std::async(std::launch::async, [&] { return a.engine->SyncOnce(false); });
    ASSERT_TRUE(ProxyAnswered(servers_, base_ + tc.answered));
    a.engine->Stop();
    // Far below the waits under test, far above a loaded machine's delay.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto got = run.get();
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(support::Is(got.error(), support::http::kErrCanceled)) << got.error().Message();
    EXPECT_EQ(a.engine->Status().State, "error");
    EXPECT_EQ(a.notified.load(), 0);
    // A later run of the stopped engine sends nothing either.
    EXPECT_FALSE(a.engine->SyncOnce(false).has_value());
    ASSERT_TRUE(ts::ClearFaults(servers_, base_).has_value());

    BuildEngine(a, Keys());
    EXPECT_GE(a.Sync().Uploaded, 1);
    Device& b = AddDevice(a.id + "-peer");
    b.Sync();
    EXPECT_TRUE(b.Find("text", text));
  }
}

// A run stopped while it fetches the blobs of a remote change applies
// nothing of that snapshot or batch and leaves its cursor, so the next engine
// reads it again and takes the change.
TEST_P(SyncTest, StopWhileFetchingBlobsLeavesTheRemoteChangeForTheNextRun) {
  for (bool from_batch : {false, true}) {
    SCOPED_TRACE(from_batch ? "change batch" : "snapshot");
    base_ = ts::UniqueName("sync");  // a space of its own
    UseServer(servers_.apache_url);
    const std::string suffix = from_batch ? "-batch" : "-snap";
    Device& a = AddDevice("dev-a" + suffix);
    UseServer(servers_.proxy_url);
    Device& b = AddDevice("dev-b" + suffix);
    // The change comes in a's first snapshot, or (a has written one before,
    // which b has read) in a change batch alone.
    if (from_batch) {
      a.Capture("text", "first");
      a.Sync();
    }
    b.Sync();
    // Its text and its HTML each travel as a blob, fetched in that order.
    store::Entry e;
    e.ContentType = "rich_text";
    e.Content = std::string(20000, 'B') + suffix;
    e.HTMLContent = "<p>" + std::string(30000, 'h') + "</p>";
    e.ContentHash = store::CalcTextHash(e.Content);
    e.Timestamp = e.CreatedAt = e.SortAt = support::NowMillis();
    e.Preview = e.Content.substr(0, 50);
    ASSERT_TRUE(a.store->Insert(e).has_value());
    a.Sync();
    const std::string text_blob =
        base_ + "/" + webdav::BlobRelPath("content", a.engine->BlobName(e.Content));
    const std::string html_blob =
        base_ + "/" + webdav::BlobRelPath("html", a.engine->BlobName(*e.HTMLContent));
    ASSERT_TRUE(ts::AddFault(servers_, html_blob, 0, 1, 120000).has_value());
    // The text blob's answer: the snapshot or the batch is read, and the stop
    // comes while the blobs are fetched.
    auto run = std::async(std::launch::async, [&] { return b.engine->SyncOnce(false); });
    ASSERT_TRUE(ProxyAnswered(servers_, text_blob));
    b.engine->Stop();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto got = run.get();
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(support::Is(got.error(), support::http::kErrCanceled)) << got.error().Message();
    EXPECT_FALSE(b.Find("rich_text", e.Content));
    ASSERT_TRUE(ts::ClearFaults(servers_, html_blob).has_value());

    BuildEngine(b, Keys());
    b.Sync();
    auto taken = b.Find("rich_text", e.Content);
    EXPECT_TRUE(taken);
    if (taken) {
      EXPECT_EQ(taken->HTMLContent, e.HTMLContent);
    }
  }
}

}  // namespace
}  // namespace kavri::syncsvc
