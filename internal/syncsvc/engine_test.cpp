// The engine's bookkeeping, the merge of remote items, settings sync and the
// scheduling, on a real history database (no server needed).
#include "internal/syncsvc/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "support/clock.h"
#include "support/format.h"
#include "support/json/json.h"

namespace kavri::syncsvc {

bool operator==(const ContentPrefs& a, const ContentPrefs& b) {
  return a.Text == b.Text && a.Image == b.Image && a.FilePath == b.FilePath && a.Emoji == b.Emoji;
}

struct EngineTestPeer {
  static void SetBeforeUpdateHook(Engine& e, std::function<void(int64_t)> hook) {
    e.before_update_for_test_ = std::move(hook);
  }
};

namespace {

namespace fs = std::filesystem;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("kavri-engine-test-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter.fetch_add(1)));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto s = store::Open((dir_ / "kavri.db").string());
    ASSERT_TRUE(s.has_value());
    store_ = std::move(*s);
    engine_ = Build();
  }
  void TearDown() override {
    engine_.reset();
    (void)store_->Close();
    fs::remove_all(dir_);
  }

  std::unique_ptr<Engine> Build(std::string url = "") {
    Config cfg;
    cfg.DeviceID = "dev-1";
    cfg.Enabled = true;
    cfg.URL = std::move(url);
    cfg.Store = store_;
    cfg.DataDir = dir_.string();
    cfg.NowFunc = [this] { return clock_.NowMillis(); };
    return NewEngine(std::move(cfg));
  }

  int64_t Capture(const std::string& text, int64_t at, std::vector<std::string> tags = {}) {
    store::Entry e;
    e.ContentType = "text";
    e.Content = text;
    e.ContentHash = store::CalcTextHash(text);
    e.Timestamp = e.SortAt = e.CreatedAt = at;
    e.Preview = text;
    e.Tags = std::move(tags);
    auto id = store_->Insert(e);
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }

  static Item TextItem(const std::string& text, int64_t at) {
    Item it;
    it.ContentType = "text";
    it.Content = text;
    it.ContentHash = ComputeSyncContentHash("text", text);
    it.Timestamp = it.SortAt = it.CreatedAt = at;
    return it;
  }

  static Item Deletion(const std::string& type, int64_t hash, int64_t at) {
    return DeletionItem(store::Tombstone{type, hash, at});
  }

  std::optional<store::Entry> Find(const std::string& text) {
    auto id = store_->FindByContent(text, "text");
    if (!id || *id == 0) return std::nullopt;
    auto e = store_->Get(*id);
    if (!e) return std::nullopt;
    return *e;
  }

  const ContentPrefs kAll{true, true, true, true};
  fs::path dir_;
  std::shared_ptr<store::Store> store_;
  support::ManualClock clock_{1700000000000};
  std::unique_ptr<Engine> engine_;
};

TEST_F(EngineTest, GetIntReadsTheLeadingNumber) {
  struct Case {
    const char* value;
    int64_t want;
  } cases[] = {{"42abc", 42}, {"abc", 0}, {"", 0}, {"  -17", -17}, {"+5x", 5}, {"7.9", 7}};
  for (const auto& c : cases) {
    engine_->SetSetting("k", c.value);
    EXPECT_EQ(engine_->GetInt("k"), c.want) << c.value;
  }
  EXPECT_EQ(engine_->GetInt("missing"), 0);
}

TEST_F(EngineTest, SnapshotIntervalIsClamped) {
  struct Case {
    const char* minutes;
    int64_t secs;
  } cases[] = {{"0", 43200}, {"", 43200}, {"-3", 43200}, {"3", 300}, {"60", 3600}, {"5000", 86400}};
  for (const auto& c : cases) {
    engine_->SetSetting(kKeySnapshotInterval, c.minutes);
    EXPECT_EQ(engine_->SnapshotIntervalSecs(), c.secs) << c.minutes;
  }
}

TEST_F(EngineTest, ContentPrefsAndWidening) {
  EXPECT_EQ(engine_->ContentPrefsNow(), (ContentPrefs{true, true, true, true}));
  engine_->SetSetting(kKeyPrefs, R"({"image":false})");
  EXPECT_EQ(engine_->ContentPrefsNow(), (ContentPrefs{true, false, true, true}));
  engine_->SetSetting(kKeyPrefs, "{not json");
  EXPECT_EQ(engine_->ContentPrefsNow(), (ContentPrefs{true, true, true, true}));

  // Nothing recorded: everything on is wider and is recorded.
  EXPECT_TRUE(engine_->PrefsWidened({true, true, true, true}));
  EXPECT_EQ(engine_->RecordedPrefs(), (ContentPrefs{true, true, true, true}));
  // Turning a switch off does not update the record; back on is no widening.
  EXPECT_FALSE(engine_->PrefsWidened({true, false, true, true}));
  EXPECT_FALSE(engine_->PrefsWidened({true, true, true, true}));

  engine_->SetSetting(kKeyPrefsApplied, R"({"text":true})");
  EXPECT_TRUE(engine_->PrefsWidened({true, true, false, false}));
  EXPECT_EQ(engine_->RecordedPrefs(), (ContentPrefs{true, true, false, false}));
}

TEST_F(EngineTest, JSONMapsAreTolerant) {
  engine_->SetSetting("m", R"({"a":1,"b":"x","c":3})");
  auto m = engine_->JSONMap("m");
  EXPECT_EQ(m["a"], 1);
  EXPECT_EQ(m["c"], 3);
  engine_->SetSetting("m", R"({"a":1,"b":2,)");
  m = engine_->JSONMap("m");
  EXPECT_EQ(m.size(), 2u);  // read before the fault

  StringSetMap sets{{"dev-2", {"1", "2"}}, {"dev-3", {}}};
  engine_->SaveStringSetMap("s", sets);
  EXPECT_EQ(engine_->GetSetting("s"), R"({"dev-2":{"1":true,"2":true},"dev-3":{}})");
  EXPECT_EQ(engine_->JSONStringSetMap("s"), sets);
}

TEST_F(EngineTest, BlobCacheKeepsTheNewest5000) {
  std::map<std::string, int64_t> cache;
  for (int i = 0; i < 5001; ++i) cache["blobs/aa/image_" + std::to_string(i) + ".blob"] = 1000 + i;
  engine_->SaveJSONMap(kKeyBlobCache, cache);
  auto e = Build("http://127.0.0.1:1/");
  ASSERT_EQ(e->blob_cache().size(), 5000u);
  EXPECT_FALSE(e->blob_cache().contains("blobs/aa/image_0.blob"));
  EXPECT_TRUE(e->blob_cache().contains("blobs/aa/image_5000.blob"));
}

TEST_F(EngineTest, SnapshotSchedule) {
  struct Case {
    int64_t interval, last, now;
    bool changed, want;
  } cases[] = {
      {0, 0, 1000, true, false},      // no interval
      {43200, 0, 1000, false, true},  // never pushed
      {43200, 1000, 1000 + 43200000, false, true},
      {43200, 1000, 1000 + 360000, true, true},    // changes, 6 min later
      {43200, 1000, 1000 + 360000, false, false},  // no changes
      {43200, 1000, 1000 + 299999, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShouldPushSnapshot(c.interval, c.last, c.now, c.changed), c.want)
        << c.interval << " " << c.last << " " << c.now << " " << c.changed;
  }
}

TEST_F(EngineTest, GateRefusesTheOtherForm) {
  auto keyed = [&] {
    Config cfg;
    cfg.DeviceID = "dev-1";
    cfg.Store = store_;
    cfg.E2E = e2e::Parse(e2e::Generate());
    return NewEngine(std::move(cfg));
  }();
  const std::string plain = R"({"device_id":"x"})";
  EXPECT_EQ(engine_->Open(e2e::Kind::kDeviceSnapshot, plain), plain);
  EXPECT_EQ(engine_->Open(e2e::Kind::kDeviceSnapshot, "abc"), "abc");
  EXPECT_FALSE(keyed->Open(e2e::Kind::kDeviceSnapshot, "abc"));
  EXPECT_FALSE(keyed->Open(e2e::Kind::kDeviceSnapshot, plain));
  const std::string sealed = keyed->Seal(plain, e2e::Kind::kDeviceSnapshot);
  EXPECT_EQ(keyed->Open(e2e::Kind::kDeviceSnapshot, sealed), plain);
  EXPECT_FALSE(keyed->Open(e2e::Kind::kOpsBatch, sealed));
  EXPECT_FALSE(engine_->Open(e2e::Kind::kDeviceSnapshot, sealed));
}

TEST_F(EngineTest, FileFormats) {
  EXPECT_EQ(webdav::OpsFilename("dev-1", 7), "dev-1__00000000000000000007.json");
  DeviceSnapshot empty{"dev-1", 5, 0, {}};
  EXPECT_EQ(*support::json::Marshal(empty), R"({"device_id":"dev-1","updated_at":5,"entries":[]})");
  DeviceSnapshot read;
  ASSERT_TRUE(support::json::Unmarshal(
      R"({"device_id":"d","updated_at":9,"latest_op_seq":3,"entries":null})", read));
  EXPECT_EQ(read.LatestOpSeq, 3);
  EXPECT_TRUE(read.Entries.empty());
  const Item del = Deletion("text", 77, 1234);
  EXPECT_EQ(ItemToJSON(del),
            R"({"content_type":"text","content":"","content_hash":77,"deleted_at":1234,)"
            R"("source_app":"","timestamp":1234,"preview":""})");
  SettingMtime m;
  ASSERT_TRUE(support::json::Unmarshal(R"(["abcd",12,"extra"])", m));
  EXPECT_EQ(m, (SettingMtime{"abcd", 12}));
  EXPECT_FALSE(support::json::Unmarshal(R"(["abcd"])", m));
  EXPECT_FALSE(support::json::Unmarshal(R"([1,2])", m));
  EXPECT_EQ(*support::json::Marshal(SettingMtime{"ab", 3}), R"(["ab",3])");
}

// ---- applying remote items ----

TEST_F(EngineTest, SensitiveTagsNeverTravel) {
  Item tagged = TextItem("pin 1234", 2000);
  tagged.Tags = {"Password"};
  Item upper = TextItem("other", 2000);
  upper.Tags = {"SENSITIVE"};
  EXPECT_EQ(engine_->ApplyRemoteChanges({tagged, upper}, kAll), 0);
  EXPECT_FALSE(Find("pin 1234"));

  // A local entry tagged 密码 is neither changed nor deleted.
  Capture("local secret", 1000, {"密码"});
  Item newer = TextItem("local secret", 5000);
  newer.Preview = "changed";
  EXPECT_EQ(engine_->ApplyRemoteChanges({newer}, kAll), 0);
  EXPECT_EQ(engine_->ApplyRemoteChanges(
                {Deletion("text", store::CalcTextHash("local secret"), 9000)}, kAll),
            0);
  auto e = Find("local secret");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Preview, "local secret");
}

TEST_F(EngineTest, OtherTypesAndSwitchedOffTypesChangeNothing) {
  Item odd = TextItem("x", 1000);
  odd.ContentType = "sticker";
  Item img;
  img.ContentType = "image";
  img.Content = "data:image/png;base64,iVBORw0KGgo=";
  img.Timestamp = 1000;
  EXPECT_EQ(engine_->ApplyRemoteChanges({odd, img}, ContentPrefs{true, false, true, true}), 0);
  EXPECT_TRUE(store_->List({}).value().entries.empty());
}

TEST_F(EngineTest, NewEntriesFromItems) {
  Item text = TextItem(std::string(300, 'a'), 2000);
  text.Tags = {"t"};
  text.UseCount = 4;
  Item img;
  img.ContentType = "image";
  img.Content = "data:image/png;base64,iVBORw0KGgo=";
  img.Timestamp = 3000;
  EXPECT_EQ(engine_->ApplyRemoteChanges({text, img}, kAll), 2);
  auto e = Find(std::string(300, 'a'));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Preview, std::string(200, 'a'));
  EXPECT_EQ(e->UseCount, 4);
  EXPECT_EQ(e->SortAt, 2000);
  // The row carries the store's own hash, like a captured one.
  EXPECT_EQ(e->ContentHash, store::CalcTextHash(std::string(300, 'a')));
  auto id = store_->FindByContent(img.Content, "image");
  ASSERT_TRUE(id.has_value() && *id != 0);
  auto ie = store_->Get(*id);
  EXPECT_EQ(ie->Preview, "[Image Content]");
  EXPECT_TRUE(ie->IsExternal);
}

// An image item names a file of the other device's (or whatever the peer
// chose). Such a path is never opened: the item matches a local entry by its
// hash alone, the entry keeps its own file, and an unmatched one makes no entry.
TEST_F(EngineTest, PeerImagePathsAreMatchedByHashNeverOpened) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(500, '\x05');
  auto own = store::WriteAttachment((dir_ / "attachments").string(), png, "png");
  ASSERT_TRUE(own.has_value());
  const int64_t own_hash = store::ImageHashOf(*own).value();
  store::Entry local;
  local.ContentType = "image";
  local.Content = *own;
  local.ContentHash = own_hash;
  local.Preview = "[Image Content]";
  local.IsExternal = true;
  local.Timestamp = local.SortAt = local.CreatedAt = 1000;
  const int64_t local_id = store_->Insert(local).value();

  // The same bytes under a path outside this device's attachments.
  const fs::path peer = dir_ / "peer-folder" / "same.png";
  fs::create_directories(peer.parent_path());
  { std::ofstream(peer, std::ios::binary) << png; }
  auto item = [&](int64_t hash, int64_t at) {
    Item it;
    it.ContentType = "image";
    it.Content = peer.string();
    it.ContentHash = hash;
    it.Timestamp = it.SortAt = at;
    it.IsPinned = true;
    return it;
  };

  // Another hash: reading the file would find the local entry; it is not read.
  EXPECT_EQ(engine_->ApplyRemoteChanges({item(999, 2000)}, kAll), 0);
  auto e = store_->Get(local_id);
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->IsPinned);
  EXPECT_EQ(store_->List({}).value().total, 1);

  // The local entry's hash: merged, and the entry keeps its own file.
  EXPECT_EQ(engine_->ApplyRemoteChanges({item(own_hash, 3000)}, kAll), 1);
  e = store_->Get(local_id);
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->IsPinned);
  EXPECT_EQ(e->Content, *own);
  EXPECT_EQ(e->SortAt, 3000);
  EXPECT_EQ(store_->List({}).value().total, 1);
}

TEST_F(EngineTest, OlderItemsKeepThePinButRaiseCounts) {
  const int64_t id = Capture("words", 5000, {"a", "b"});
  Item older = TextItem("words", 4000);
  older.IsPinned = true;
  older.UseCount = 9;
  older.LastUsedAt = 4500;
  older.Tags = {"b", "a"};
  EXPECT_EQ(engine_->ApplyRemoteChanges({older}, kAll), 1);
  auto e = store_->Get(id).value();
  EXPECT_FALSE(e.IsPinned);
  EXPECT_EQ(e.UseCount, 9);
  EXPECT_EQ(e.LastUsedAt, 4500);
  EXPECT_EQ(e.Tags, (std::vector<std::string>{"a", "b"}));  // same set: unchanged
  older.Tags = {"a"};
  EXPECT_EQ(engine_->ApplyRemoteChanges({older}, kAll), 1);
  EXPECT_EQ(store_->Get(id).value().Tags, (std::vector<std::string>{"a"}));
  older.Tags = {};
  EXPECT_EQ(engine_->ApplyRemoteChanges({older}, kAll), 0);  // no tags never clears
}

// What the user sets on an entry while a remote change to it is being applied
// stays beside what the change brings: the merge is decided on the row as it
// stands when it is written.
TEST_F(EngineTest, RemoteChangeKeepsWhatTheUserSetMeanwhile) {
  struct Case {
    std::string name;
    int64_t item_at;  // the entry's sort time is 5000
    bool item_pinned;
    bool pinned;  // afterwards
  };
  const Case cases[] = {
      {"an older item, the user pins", 4000, false, true},
      {"a newer pinned item", 6000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t id = Capture("words " + c.name, 5000);
    Item item = TextItem("words " + c.name, c.item_at);
    item.IsPinned = c.item_pinned;
    item.PinnedOrder = c.item_pinned ? 3 : 0;
    item.UseCount = 9;
    item.Preview = "remote preview";
    EngineTestPeer::SetBeforeUpdateHook(*engine_, [&](int64_t at) {
      ASSERT_EQ(at, id);
      ASSERT_TRUE(store_->SetPinned(id, true, 8).has_value());
      ASSERT_TRUE(store_->SetTags(id, std::vector<std::string>{"mine"}).has_value());
      ASSERT_TRUE(store_->SetNote(id, "my note").has_value());
    });
    EXPECT_EQ(engine_->ApplyRemoteChanges({item}, kAll), 1);
    EngineTestPeer::SetBeforeUpdateHook(*engine_, nullptr);
    auto e = store_->Get(id).value();
    EXPECT_EQ(e.IsPinned, c.pinned);
    EXPECT_EQ(e.PinnedOrder, 8);  // the flags agreed, so the order stays the user's
    EXPECT_EQ(e.Tags, (std::vector<std::string>{"mine"}));
    EXPECT_EQ(e.Note, "my note");
    EXPECT_EQ(e.UseCount, 9);
    EXPECT_EQ(e.Preview, "remote preview");
  }
}

TEST_F(EngineTest, DeletionTimesAndTombstones) {
  Capture("gone", 1500);
  const int64_t later = Capture("kept", 3000);
  // deleted_at 1000, sort time 2000: entries up to 2000 go, the tombstone is at 2000.
  Item del = Deletion("text", store::CalcTextHash("gone"), 1000);
  del.SortAt = 2000;
  EXPECT_EQ(engine_->ApplyRemoteChanges({del}, kAll), 1);
  EXPECT_FALSE(Find("gone"));
  bool found = false;
  // The Result is kept in a variable: a range-for over value() of a temporary
  // would walk a vector already destroyed.
  const auto tombstones = store_->TombstonesSince(0);
  ASSERT_TRUE(tombstones.has_value());
  for (const auto& t : *tombstones) {
    if (t.ContentHash == store::CalcTextHash("gone") && t.DeletedAt >= 2000) found = true;
  }
  EXPECT_TRUE(found);
  Item del_kept = Deletion("text", store::CalcTextHash("kept"), 2000);
  EXPECT_EQ(engine_->ApplyRemoteChanges({del_kept}, kAll), 0);
  EXPECT_TRUE(store_->Get(later).has_value());

  // A copy older than the tombstone stays out; a later one comes back.
  ASSERT_TRUE(store_->RecordTombstone("text", store::CalcTextHash("back"), 5000).has_value());
  EXPECT_EQ(engine_->ApplyRemoteChanges({TextItem("back", 4000)}, kAll), 0);
  EXPECT_FALSE(Find("back"));
  EXPECT_EQ(engine_->ApplyRemoteChanges({TextItem("back", 6000)}, kAll), 1);
  EXPECT_TRUE(Find("back"));
  const auto after = store_->TombstonesSince(0);
  ASSERT_TRUE(after.has_value());
  for (const auto& t : *after) {
    EXPECT_NE(t.ContentHash, store::CalcTextHash("back"));
  }
}

// A row or tombstone is found by every hash it can be known by.
TEST_F(EngineTest, BothHashDomainsMatch) {
  struct Case {
    const char* name;
    bool row_stores_sync_hash;  // a row inserted by an earlier version
  } cases[] = {{"row with the store hash", false}, {"row with the sync hash", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "content " + std::to_string(n++);
    store::Entry e;
    e.ContentType = "text";
    e.Content = text;
    e.ContentHash =
        c.row_stores_sync_hash ? ComputeSyncContentHash("text", text) : store::CalcTextHash(text);
    e.Timestamp = e.SortAt = 1000;
    ASSERT_TRUE(store_->Insert(e).has_value());
    EXPECT_EQ(engine_->ApplyRemoteChanges({Deletion("text", e.ContentHash, 2000)}, kAll), 1);
    EXPECT_FALSE(Find(text));
    // The copy another device sends again (with the sync hash) stays out.
    EXPECT_EQ(engine_->ApplyRemoteChanges({TextItem(text, 1500)}, kAll), 0);
    EXPECT_FALSE(Find(text));
  }
  // The deletion made where the entry was captured (store hash) reaches a
  // row inserted from sync.
  Item remote = TextItem("from elsewhere", 1000);
  ASSERT_EQ(engine_->ApplyRemoteChanges({remote}, kAll), 1);
  EXPECT_EQ(engine_->ApplyRemoteChanges(
                {Deletion("text", store::CalcTextHash("from elsewhere"), 2000)}, kAll),
            1);
  EXPECT_FALSE(Find("from elsewhere"));
  // A tombstone in the store's domain keeps the item (sync hash) out.
  ASSERT_TRUE(store_->RecordTombstone("text", store::CalcTextHash("tomb"), 9000).has_value());
  EXPECT_EQ(engine_->ApplyRemoteChanges({TextItem("tomb", 8000)}, kAll), 0);
}

// A batch finds each text the history holds, whatever hash its row carries
// (the store's, the sync domain's of an earlier version, none), and a text
// it brought itself earlier in the batch: every text ends up in one row.
TEST_F(EngineTest, BatchFindsTextsUnderAnyHashAndItsOwn) {
  struct Held {
    const char* text;
    int64_t hash;
  } held[] = {
      {"held with the store hash", store::CalcTextHash("held with the store hash")},
      {"held with the sync hash", ComputeSyncContentHash("text", "held with the sync hash")},
      {"held with no hash", 0},
  };
  for (const Held& h : held) {
    store::Entry e;
    e.ContentType = "text";
    e.Content = h.text;
    e.ContentHash = h.hash;
    e.Timestamp = e.SortAt = e.CreatedAt = 1000;
    ASSERT_TRUE(store_->Insert(e).has_value());
  }
  std::vector<Item> batch;
  for (const Held& h : held) batch.push_back(TextItem(h.text, 2000));
  batch.push_back(TextItem("twice in the batch", 2000));
  batch.push_back(TextItem("new", 2000));
  batch.push_back(TextItem("twice in the batch", 3000));
  engine_->ApplyRemoteChanges(batch, kAll);
  for (const char* text : {"held with the store hash", "held with the sync hash",
                           "held with no hash", "twice in the batch", "new"}) {
    auto n = store_->db().QueryInt("SELECT COUNT(*) FROM clipboard_history WHERE content = ?",
                                   {std::string_view(text)});
    EXPECT_EQ(n.value_or(-1), 1) << text;
  }
  auto twice = Find("twice in the batch");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->SortAt, 3000) << "the second copy merged into the row the first made";
}

TEST_F(EngineTest, TagEditsJustBeforeTheCursorAreLocalChanges) {
  const int64_t id = Capture("tagged", 1000);
  const std::vector<std::string> tags = {"x"};
  ASSERT_TRUE(store_->SetTags(id, tags).has_value());
  const int64_t stamped = store_->Get(id).value().TagsUpdatedAt;  // whole seconds
  // The run that saw the edit started within the same second, after it.
  auto got = engine_->FetchSyncable(stamped + 700);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].ID, id);
}

// ---- settings ----

// A remote batch leaves its new rows to the search index's build, which
// starts when the batch is applied: searches give the exact total meanwhile
// and after, when the index has every row.
TEST_F(EngineTest, AppliedBatchIsSearchableAndEndsUpIndexed) {
  Capture("local note abc", 500);
  std::vector<Item> batch;
  for (int i = 0; i < 120; ++i) {
    batch.push_back(TextItem(fmt::format("remote {} {}", i, i % 3 == 0 ? "abc" : "xyz"), 1000 + i));
  }
  EXPECT_EQ(engine_->ApplyRemoteChanges(batch, kAll), 120);
  Capture("captured abc", 5000);
  auto total = [&] {
    store::ListQuery q;
    q.Query = "abc";
    auto page = store_->List(q);
    EXPECT_TRUE(page.has_value()) << page.error().Message();
    return page ? page->total : -1;
  };
  EXPECT_EQ(total(), 42);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!store_->SearchIndexComplete().value_or(false)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the index never took the batch";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(total(), 42);
  auto indexed = store_->db().QueryInt(
      "SELECT COUNT(*) FROM clipboard_search WHERE clipboard_search MATCH 'abc'");
  ASSERT_TRUE(indexed.has_value()) << indexed.error().Message();
  EXPECT_EQ(*indexed, 42);
}

TEST_F(EngineTest, SettingsEligibility) {
  for (const char* k : {"e2e_key", "mqtt_password", "cloud_sync_interval_sec", "app.window_width",
                        "mqtt_client_id", "cloud_sync_webdav_password", "file_server_port"})
    EXPECT_FALSE(SettingSyncEligible(k)) << k;
  for (const char* k : {"e2e_key_fingerprint", "app.theme", "theme", "E2E_KEY"})
    EXPECT_TRUE(SettingSyncEligible(k)) << k;
}

TEST_F(EngineTest, SettingsApplyPerKeyLastWriterWins) {
  ASSERT_TRUE(store_->SettingSet("a", "local-a").has_value());
  ASSERT_TRUE(store_->SettingSet("b", "local-b").has_value());
  ASSERT_TRUE(store_->SettingSet("same", "v").has_value());
  clock_.Set(100);
  auto first = engine_->RefreshSettingMtimes(100);
  EXPECT_EQ(first["a"].ChangedAt, 0);  // never kept times: all old
  clock_.Set(500);
  ASSERT_TRUE(store_->SettingSet("a", "edited").has_value());
  engine_->RefreshSettingMtimes(500);  // "a" changed at 500

  SettingsSnapshot snap;
  snap.UpdatedAt = 700;
  snap.Settings = {{"a", "remote-a"}, {"b", "remote-b"}, {"same", "v"}, {"e2e_key", "k"}};
  snap.KeyUpdatedAt = {{"a", 500}, {"b", 501}, {"same", 600}};
  clock_.Set(800);
  EXPECT_EQ(engine_->ApplySettingsSnapshot(snap), 1);
  EXPECT_EQ(store_->SettingGet("a").value(), "edited");  // 500 is not newer than 500
  EXPECT_EQ(store_->SettingGet("b").value(), "remote-b");
  EXPECT_FALSE(store_->SettingGet("e2e_key").value().has_value());
  auto t = engine_->LoadSettingMtimes();
  EXPECT_EQ(t["same"].ChangedAt, 600);  // equal value: only the time moves
  EXPECT_EQ(t["b"].ChangedAt, 501);

  // Without key times the snapshot's own time counts; a local edit made
  // since the last refresh is stamped now and survives.
  ASSERT_TRUE(store_->SettingSet("b", "edited-b").has_value());
  SettingsSnapshot old;
  old.UpdatedAt = 700;
  old.Settings = {{"b", "remote-b2"}};
  clock_.Set(900);
  EXPECT_EQ(engine_->ApplySettingsSnapshot(old), 0);
  EXPECT_EQ(store_->SettingGet("b").value(), "edited-b");
}

// ---- scheduling ----

TEST_F(EngineTest, DisabledEnginesReportDisabled) {
  auto r = engine_->SyncOnce(false);  // no URL
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->State, "disabled");
  EXPECT_FALSE(r->Running);
  Config cfg;
  cfg.URL = "http://127.0.0.1:1/";
  cfg.Store = store_;
  cfg.Enabled = false;
  auto off = NewEngine(cfg);
  EXPECT_EQ(off->SyncOnce(false)->State, "disabled");
  EXPECT_EQ(NewEngine(Config{})->Status().State, "");
}

TEST_F(EngineTest, FailedRunShowsErrorAndKeepsTheCursor) {
  Config cfg;
  cfg.DeviceID = "dev-1";
  cfg.Enabled = true;
  cfg.URL = "http://127.0.0.1:1/";  // nothing listens
  cfg.Store = store_;
  std::vector<std::string> states;
  cfg.OnStatus = [&](const Status& s) { states.push_back(s.State); };
  auto e = NewEngine(cfg);
  auto r = e->SyncOnce(false);
  EXPECT_FALSE(r.has_value());
  const Status s = e->Status();
  EXPECT_EQ(s.State, "error");
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.LastSyncAt, 0);
  EXPECT_EQ(s.Uploaded + s.Received + s.Skipped, 0);
  // The client says which request failed, and the status says "webdav" once.
  EXPECT_TRUE(s.LastError.starts_with("webdav: MKCOL devices: http: MKCOL ")) << s.LastError;
  EXPECT_EQ(states, (std::vector<std::string>{"syncing", "error"}));
  EXPECT_EQ(e->GetSetting(kKeyCursor), "");
}

TEST_F(EngineTest, RequestsDuringARunGiveOneMoreRun) {
  Config cfg;
  cfg.DeviceID = "dev-1";
  cfg.Enabled = true;
  cfg.URL = "http://127.0.0.1:1/";
  cfg.Store = store_;
  std::atomic<int> runs{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The clock is read once per run, inside it: hold the first run there.
  cfg.NowFunc = [&] {
    if (runs.fetch_add(1) == 0) released.wait();
    return support::NowMillis();
  };
  auto e = NewEngine(cfg);
  e->Start(3600);
  e->RequestSync();
  for (int i = 0; i < 2000 && runs.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(runs.load(), 1);
  // Three requests while the run is in progress: SyncOnce from outside sets
  // the pending flag, wakes coalesce.
  for (int i = 0; i < 3; ++i) {
    auto r = e->SyncOnce(false);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->State, "syncing");
    e->RequestSync();
  }
  release.set_value();
  for (int i = 0; i < 2000 && runs.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(runs.load(), 2);
  e->Stop();
  e.reset();  // joins the task
  EXPECT_EQ(runs.load(), 2);
}

}  // namespace
}  // namespace kavri::syncsvc

namespace kavri::syncsvc {
namespace {

// The schedule on a manual clock: without an interval a tick every 120 s from
// the start; ticks missed during a long run coalesce into one, and the next
// comes a whole interval after it.
TEST(TickScheduleTest, DefaultIntervalAndCoalescedTicks) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const TickSchedule::Clock::time_point t0{};
  struct Case {
    const char* name;
    int interval_secs;
    seconds want;
  };
  for (const Case& c : {Case{"zero", 0, seconds(120)}, Case{"negative", -5, seconds(120)},
                        Case{"given", 30, seconds(30)}}) {
    SCOPED_TRACE(c.name);
    TickSchedule s(c.interval_secs, t0);
    EXPECT_EQ(s.interval, c.want);
    EXPECT_FALSE(s.Due(t0));
    EXPECT_FALSE(s.Due(t0 + c.want - milliseconds(1)));
    EXPECT_TRUE(s.Due(t0 + c.want));
    EXPECT_FALSE(s.Due(t0 + c.want));  // one tick, taken once
    EXPECT_EQ(s.next, t0 + 2 * c.want);
    // A run that took ten intervals: one tick, then a whole interval.
    const auto late = t0 + 12 * c.want + milliseconds(5);
    EXPECT_TRUE(s.Due(late));
    EXPECT_FALSE(s.Due(late + c.want - milliseconds(1)));
    EXPECT_EQ(s.next, late + c.want);
  }
}

}  // namespace
}  // namespace kavri::syncsvc
