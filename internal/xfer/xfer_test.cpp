/*
 * Checks the sealing, exporting and importing of password-encrypted clipboard archives, with real
 * store databases in a temporary folder. The seal tests work on strings alone and fix the
 * archive's byte layout, its size limits and its errors. The fixture tests send entries from a
 * store through Export into a file, or seal a hand-written document, and bring it back through
 * ImportXfer, then compare counts, JSON text and stored rows. SQL triggers and damaged files bring
 * about the failures. On systems other than Windows, a last test has Python read and write the
 * same layout independently.
 */
#include "internal/xfer/xfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/format.h"
#include "support/testutil/tempdir.h"

namespace kavri::xfer {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using support::testutil::TempDir;

// Binary mode matters: in text mode Windows would turn each newline byte of the ciphertext into
// two bytes. An existing file is replaced as a whole.
void WriteBytes(const std::string& p, std::string_view data) {
  std::ofstream out(fs::path(p), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadBytes(const std::string& p) {
  std::ifstream in(fs::path(p), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 21 bytes, so within the accepted 12 to 1024. It must hold no single quote, since the Python test
// puts it between single quotes on a shell command line.
const std::string kPassword = "correct horse battery";

TEST(SealTest, RoundTripsWithFreshSaltAndNonce) {
  const std::string doc = R"({"entries":[],"excluded":0})";
  auto a = Seal(doc, kPassword);
  auto b = Seal(doc, kPassword);
  ASSERT_TRUE(a.has_value()) << a.error().Message();
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  // The 52 bytes are 8 of magic and version, 16 of salt, 12 of nonce and 16 of authentication tag.
  // The ciphertext is as long as the document, so these 27 bytes of JSON give a 79-byte archive.
  EXPECT_EQ(a->size(), doc.size() + 52);
  EXPECT_EQ(a->substr(0, 8), std::string("KAVRIFR\x01"));
  EXPECT_NE(a->substr(8, 16), b->substr(8, 16));    // salt
  EXPECT_NE(a->substr(24, 12), b->substr(24, 12));  // nonce
  EXPECT_NE(*a, *b);
  for (const std::string* archive : {&*a, &*b}) {
    auto opened = Unseal(*archive, kPassword);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    EXPECT_EQ(*opened, doc);
  }
  // The smallest archive holds an empty document.
  auto empty = Seal("", kPassword);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->size(), 52u);
  // The fallback "x" keeps a failed Unseal from passing for the empty document.
  EXPECT_EQ(Unseal(*empty, kPassword).value_or("x"), "");
}

// Authenticated decryption cannot tell a wrong key from altered data, so both give the same error.
// Only the first 8 bytes, compared before decryption, have a message of their own.
TEST(SealTest, RefusesWrongPasswordsAndChangedBytes) {
  auto archive = Seal("{\"entries\":[]}", kPassword);
  ASSERT_TRUE(archive.has_value());
  auto wrong = Unseal(*archive, "another password");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(support::Is(wrong.error(), kErrWrongPassword));
  EXPECT_EQ(wrong.error().Message(), "xfer: wrong password or damaged archive");

  // One byte of the salt, the nonce, the ciphertext and the tag.
  for (size_t at :
       {size_t{8}, size_t{23}, size_t{24}, size_t{35}, size_t{36}, archive->size() - 1}) {
    // Offsets 8 and 23 are the first and last byte of the salt, 24 and 35 those of the nonce, 36
    // is the first ciphertext byte and the last offset ends the tag. Each round starts from an
    // undamaged copy, so just one bit is wrong at a time.
    std::string damaged = *archive;
    damaged[at] ^= 0x01;
    auto r = Unseal(damaged, kPassword);
    ASSERT_FALSE(r.has_value()) << "byte " << at;
    EXPECT_TRUE(support::Is(r.error(), kErrWrongPassword)) << "byte " << at;
  }
  // The magic and the version.
  for (size_t at : {size_t{0}, size_t{6}, size_t{7}}) {
    // Offsets 0 and 6 lie in the seven letters, 7 is the version byte, which the flip turns from 1
    // into 0.
    std::string damaged = *archive;
    damaged[at] ^= 0x01;
    auto r = Unseal(damaged, kPassword);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "xfer: unsupported archive format or version") << "byte " << at;
  }
}

// The size is judged before the content: the empty data and the run of 'K' bytes have no valid
// magic either, yet the size error is what comes back. 51 is one byte less than the archive of an
// empty document.
TEST(SealTest, SizeBounds) {
  auto archive = Seal("{}", kPassword);
  ASSERT_TRUE(archive.has_value());
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"51 bytes", archive->substr(0, 51)},
      {"one byte over the largest archive", std::string(kMaxArchiveSize + 1, 'K')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Unseal(c.data, kPassword);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "xfer: invalid archive size");
  }
  // Seal refuses an oversized document itself, so the limit is met when writing and not first when
  // someone tries to open the archive.
  auto big = Seal(std::string(kMaxDocumentSize + 1, ' '), kPassword);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(), "xfer: archive exceeds 64 MiB");
}

// Both ends of the range are allowed: 12 and 1024 bytes pass, 11 and 1025 do not. The non-ASCII
// rows tell bytes from characters, as four characters of three UTF-8 bytes each are enough while
// five of two bytes are not.
TEST(SealTest, PasswordLengthCountsBytes) {
  struct Case {
    std::string password;
    bool ok;
  } cases[] = {
      {std::string(11, 'p'), false},
      {std::string(12, 'p'), true},
      {std::string(1024, 'p'), true},
      {std::string(1025, 'p'), false},
      {"密码密码", true},  // 4 characters, 12 bytes
      {"ééééé", false},    // 5 characters, 10 bytes
      {"", false},
  };
  for (const Case& c : cases) {
    auto sealed = Seal("{}", c.password);
    EXPECT_EQ(sealed.has_value(), c.ok) << c.password.size() << " bytes";
    if (!c.ok) {
      // The EXPECT above lets the test run on after a mismatch, so this stops it before error() is
      // called on a result that holds a value.
      ASSERT_FALSE(sealed.has_value());
      EXPECT_EQ(sealed.error().Message(), "xfer: password must be 12\u20131024 bytes");
      EXPECT_TRUE(support::Is(sealed.error(), kErrPasswordLength));
    } else {
      ASSERT_TRUE(sealed.has_value());
      EXPECT_EQ(Unseal(*sealed, c.password).value_or(""), "{}");
    }
  }
  // Opening checks the length too, before any decryption.
  auto sealed = Seal("{}", kPassword);
  ASSERT_TRUE(sealed.has_value());
  // The archive itself is intact, so a length error here, in place of the wrong-password one,
  // shows that the length was looked at first.
  auto r = Unseal(*sealed, "short");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrPasswordLength));
}

// Gives each test its own folder with one open store, kavri.db. Tests that import into a second
// database open it through OpenStore, which leaves closing to TearDown.
class XferTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = OpenStore("kavri.db"); }
  // Closing is checked here because a destructor could not report a failed Close to the test.
  void TearDown() override {
    for (auto& s : stores_) EXPECT_TRUE(s->Close().has_value());
  }

  // The fixture keeps ownership. The returned pointer stays good when more stores are opened,
  // because a growing vector moves the unique_ptrs and not the stores they point to.
  store::Store* OpenStore(std::string_view name) {
    auto s = store::Open(dir_.File(name));
    EXPECT_TRUE(s.has_value()) << s.error().Message();
    stores_.push_back(std::move(*s));
    return stores_.back().get();
  }

  // Builds an entry whose three times are all set to at, so a larger at is listed earlier. The
  // preview is cut from e.Content because content has been moved from by then. It is cut at 20
  // bytes, not characters.
  static store::Entry Text(std::string content, int64_t at, std::string type = "text") {
    store::Entry e;
    e.ContentType = std::move(type);
    e.Content = std::move(content);
    e.Preview = e.Content.substr(0, 20);
    e.SourceApp = "app";
    e.Timestamp = at;
    e.CreatedAt = at;
    e.SortAt = at;
    return e;
  }

  // EXPECT and not ASSERT, since gtest's ASSERT macros work only in functions returning void. A
  // failed insert is therefore recorded, returns 0 and lets the test go on.
  int64_t MustInsert(store::Store* s, const store::Entry& e) {
    auto id = s->Insert(e);
    EXPECT_TRUE(id.has_value()) << id.error().Message();
    return id.value_or(0);
  }

  // The JSON document inside an archive file.
  std::string Document(const std::string& path) {
    auto doc = Unseal(ReadBytes(path), kPassword);
    EXPECT_TRUE(doc.has_value()) << doc.error().Message();
    return doc.value_or("");
  }

  // Seals a hand-written document into a file.
  std::string ArchiveFile(std::string_view name, std::string_view doc) {
    // Seal takes the document as plain bytes without parsing it, so malformed JSON can be sealed
    // too. ImportFailuresGiveZeroCounts relies on that.
    auto sealed = Seal(doc, kPassword);
    EXPECT_TRUE(sealed.has_value());
    const std::string path = dir_.File(name);
    WriteBytes(path, sealed.value_or(""));
    return path;
  }

  // Returns the entries in listing order, up to 1000. The callers store three at most; tests with
  // whole pages of entries count rows in SQL instead.
  std::vector<store::Entry> All(store::Store* s) {
    store::ListQuery q;
    q.Limit = 1000;
    auto page = s->List(q);
    EXPECT_TRUE(page.has_value());
    return page ? page->entries : std::vector<store::Entry>{};
  }

  // Declared before stores_ so that it is destroyed after them: the databases are gone before the
  // folder they lie in.
  TempDir dir_;
  std::vector<std::unique_ptr<store::Store>> stores_;
  store::Store* store_ = nullptr;
};

TEST_F(XferTest, ExportWritesTheRecordsWithTheirOmitRules) {
  // Nearly every exported field gets a value of its own, such as 2000, 3000, 3500 and 4000 for the
  // four times, so that two swapped fields would show in the JSON.
  store::Entry full = Text("full <b>&</b>", 3000, "rich_text");
  full.HTMLContent = "<b>x</b>";
  full.SourceAppPath = "C:\\app.exe";
  full.LastUsedAt = 3500;
  full.CreatedAt = 2000;
  full.SortAt = 4000;
  full.Tags = {"work"};
  full.Note = "n";
  full.UseCount = 3;
  full.IsPinned = true;
  full.PinnedOrder = 9;
  MustInsert(store_, full);
  // The counterpart with empty and zero fields. In the JSON below, its created_at, sort_at, tags,
  // note and similar fields are missing, while source_app, preview and is_pinned are written even
  // when empty or false.
  store::Entry bare = Text("bare", 1000);
  bare.CreatedAt = 0;
  bare.SortAt = 0;
  bare.Preview = "";
  bare.SourceApp = "";
  MustInsert(store_, bare);

  const std::string path = dir_.File("out.kavrifr");
  ExportResult r = Export(*store_, path, kPassword);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.written, 2);
  EXPECT_EQ(r.excluded, 0);
  EXPECT_EQ(
      Document(path),
      "{\"entries\":["
      "{\"content_type\":\"rich_text\",\"content\":\"full \\u003cb\\u003e\\u0026\\u003c/"
      "b\\u003e\",\"html_content\":\"\\u003cb\\u003ex\\u003c/b\\u003e\",\"source_app\":"
      "\"app\",\"source_app_path\":\"C:\\\\app.exe\",\"timestamp\":3000,\"created_at\":2000,"
      "\"last_used_at\":3500,\"sort_at\":4000,\"preview\":\"full \\u003cb\\u003e\\u0026\\u003c/"
      "b\\u003e\",\"is_pinned\":true,\"tags\":[\"work\"],\"note\":\"n\",\"use_count\":3,"
      "\"pinned_order\":9},"
      "{\"content_type\":\"text\",\"content\":\"bare\",\"source_app\":\"\",\"timestamp\":1000,"
      "\"preview\":\"\",\"is_pinned\":false}"
      "],\"excluded\":0}");
#ifndef _WIN32
  // Mode 0644: the owner may write, everyone may read. The mask leaves out the special bits above
  // the nine permission bits.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
#endif
}

TEST_F(XferTest, ExportLeavesOutOtherKindsAndExternalEntries) {
  MustInsert(store_, Text("t", 10));
  MustInsert(store_, Text("c()", 11, "code"));
  MustInsert(store_, Text("https://x", 12, "url"));
  MustInsert(store_, Text("r", 13, "rich_text"));
  MustInsert(store_, Text("/tmp/a.png", 14, "image"));
  MustInsert(store_, Text("/tmp/a.txt", 15, "file"));
  MustInsert(store_, Text("/tmp/a.mp4", 16, "video"));
  // Its kind is text, so only the external flag can keep it out.
  store::Entry external = Text("/tmp/big.txt", 17);
  external.IsExternal = true;
  MustInsert(store_, external);

  const std::string path = dir_.File("kinds.kavrifr");
  ExportResult r = Export(*store_, path, kPassword);
  ASSERT_FALSE(r.error) << r.error->Message();
  // Text, code, url and rich_text are written. Image, file, video and the external text are
  // counted as excluded.
  EXPECT_EQ(r.written, 4);
  EXPECT_EQ(r.excluded, 4);
  const std::string doc = Document(path);
  // The field inside the document stays 0 although four entries were left out; the real count is
  // given in ExportResult only.
  EXPECT_THAT(doc, HasSubstr("\"excluded\":0}"));
  for (const char* gone : {"a.png", "a.txt", "a.mp4", "big.txt"}) {
    EXPECT_THAT(doc, ::testing::Not(HasSubstr(gone)));
  }
}

// 60,000 rows written straight into the table (the store's inserts would
// only make the test slow); the newest 50,000 in listing order are taken.
TEST_F(XferTest, ExportStopsAtFiftyThousandEntries) {
  {
    // One transaction for all the rows, since a commit for each of them would be far slower.
    auto tx = store_->db().Begin();
    ASSERT_TRUE(tx.has_value());
    for (int i = 1; i <= 60'000; ++i) {
      // Each row's times equal its number, so entry 60000 is the newest and entry 10001 the last
      // that fits under the cap.
      auto r = tx->Exec(
          "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, preview, "
          "created_at, sort_at) VALUES ('text', ?, '', ?, '', ?, ?)",
          {fmt::format("entry {}", i), i, i, i});
      ASSERT_TRUE(r.has_value()) << r.error().Message();
    }
    ASSERT_TRUE(tx->Commit().has_value());
  }
  MustInsert(store_, Text("/img.png", 1, "image"));
  const std::string path = dir_.File("cap.kavrifr");
  ExportResult r = Export(*store_, path, kPassword);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.written, 50'000);
  // 10,000 rows beyond the cap and the one image.
  EXPECT_EQ(r.excluded, 10'001);
  const std::string doc = Document(path);
  EXPECT_THAT(doc, HasSubstr("\"content\":\"entry 60000\""));
  EXPECT_THAT(doc, HasSubstr("\"content\":\"entry 10001\""));
  EXPECT_THAT(doc, ::testing::Not(HasSubstr("\"content\":\"entry 10000\"")));
  EXPECT_THAT(doc, HasSubstr("],\"excluded\":0}"));
}

TEST_F(XferTest, FailedExportKeepsTheExistingArchive) {
  MustInsert(store_, Text("first", 1));
  const std::string path = dir_.File("keep.kavrifr");
  ASSERT_FALSE(Export(*store_, path, kPassword).error);
  const std::string before = ReadBytes(path);

  // Sealing fails: nothing is written.
  ExportResult bad = Export(*store_, path, "short");
  ASSERT_TRUE(bad.error);
  EXPECT_TRUE(support::Is(*bad.error, kErrPasswordLength));
  EXPECT_EQ(ReadBytes(path), before);

  // The final step fails (the destination is a folder that cannot be
  // replaced): the folder stays and no temporary file is left behind.
  const std::string folder = dir_.File("folder.kavrifr");
  // The subfolder makes the destination non-empty, so no rename can put a file in its place.
  fs::create_directories(fs::path(folder) / "inside");
  ExportResult blocked = Export(*store_, folder, kPassword);
  ASSERT_TRUE(blocked.error);
  // The entry was already counted when the last step failed, so written is 1 even though no
  // archive came out.
  EXPECT_EQ(blocked.written, 1);
  EXPECT_TRUE(fs::is_directory(fs::path(folder) / "inside"));
  int files = 0;
  for (const auto& f : fs::directory_iterator(dir_.path())) {
    // Adds 1 for each name containing ".tmp". The iterator looks only at the top of the folder,
    // next to the destinations.
    files += f.path().filename().string().find(".tmp") != std::string::npos;
  }
  EXPECT_EQ(files, 0);
  EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(XferTest, ImportRoundTripAndSecondImportSkipsAll) {
  store::Entry a = Text("alpha", 100);
  a.Tags = {"t1", "t2"};
  a.Note = "note";
  a.UseCount = 4;
  a.LastUsedAt = 150;
  a.SourceAppPath = "/bin/app";
  store::Entry b = Text("print(1)", 200, "code");
  b.IsPinned = true;
  b.PinnedOrder = 7;
  store::Entry c = Text("<i>x</i>", 300, "rich_text");
  c.HTMLContent = "<i>x</i>";
  for (const auto& e : {a, b, c}) MustInsert(store_, e);
  const std::string path = dir_.File("trip.kavrifr");
  ASSERT_FALSE(Export(*store_, path, kPassword).error);

  // An empty second store is needed: in the source store all three texts are already present and
  // would be skipped.
  store::Store* other = OpenStore("other.db");
  ImportResult r = ImportXfer(*other, path, kPassword, true);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.imported, 3);
  EXPECT_EQ(r.skipped, 0);
  EXPECT_EQ(r.failed, 0);
  auto got = All(other);
  auto want = All(store_);
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < got.size(); ++i) {
    // Copies, so that the fields that are not carried can be set to zero on both sides and
    // everything else compared with a single ==.
    store::Entry g = got[i], w = want[i];
    // Not carried: identifiers, hashes and the tag-edit time. The importer
    // stores the text hash, as capture does.
    EXPECT_EQ(g.ContentHash, store::CalcTextHash(g.Content)) << g.Content;
    g.ID = w.ID = 0;
    g.ContentHash = w.ContentHash = 0;
    g.TagsUpdatedAt = w.TagsUpdatedAt = 0;
    EXPECT_EQ(g, w) << w.Content;
  }

  ImportResult again = ImportXfer(*other, path, kPassword, true);
  ASSERT_FALSE(again.error);
  EXPECT_EQ(again.imported, 0);
  EXPECT_EQ(again.skipped, 3);
  EXPECT_EQ(All(other).size(), 3u);
}

TEST_F(XferTest, ImportReadsRecordsTolerantly) {
  // Shows what the reader puts up with: keys in another letter case or order, an unknown key with
  // a nested value, missing times and an excluded number that does not match.
  const std::string path = ArchiveFile(
      "hand.kavrifr",
      R"({"Entries":[{"timestamp":5,"CONTENT_TYPE":"text","Content":"five","unknown":[1,{"a":2}]},)"
      R"({"content_type":"url","content":"https://k","timestamp":6,"created_at":2,"sort_at":9}],)"
      R"("excluded":12345})");
  ImportResult r = ImportXfer(*store_, path, kPassword, true);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.imported, 2);
  auto all = All(store_);
  ASSERT_EQ(all.size(), 2u);
  // First because its sort_at of 9 is above the 5 of the other record.
  EXPECT_EQ(all[0].Content, "https://k");
  EXPECT_EQ(all[0].CreatedAt, 2);
  EXPECT_EQ(all[0].SortAt, 9);
  EXPECT_EQ(all[1].Content, "five");
  EXPECT_EQ(all[1].Timestamp, 5);
  // The record has no created_at or sort_at, so both take its timestamp, 5.
  EXPECT_EQ(all[1].CreatedAt, 5);
  EXPECT_EQ(all[1].SortAt, 5);
}

// A crafted archive must not plant entries that point at files.
TEST_F(XferTest, ImportTakesOnlyTextKindsAndNeverExternal) {
  const std::string path = ArchiveFile(
      "crafted.kavrifr",
      R"({"entries":[)"
      R"({"content_type":"image","content":"/etc/passwd","timestamp":1,"is_external":true},)"
      R"({"content_type":"file","content":"C:\\Windows\\system32","timestamp":2},)"
      R"({"content_type":"video","content":"/x.mp4","timestamp":3},)"
      R"({"content_type":"text","content":"/home/u/.ssh/id_rsa","timestamp":4,"is_external":true}]})");
  ImportResult r = ImportXfer(*store_, path, kPassword, true);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.imported, 1);
  // Refused kinds count as skipped, not failed, so the import as a whole reports no error.
  EXPECT_EQ(r.skipped, 3);
  auto all = All(store_);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].ContentType, "text");
  // The flag in the record is ignored. The path in its content is stored as ordinary text.
  EXPECT_FALSE(all[0].IsExternal);
}

TEST_F(XferTest, ImportReportsFailedInsertsApart) {
  // The database refuses one of the texts.
  auto trigger = store_->db().Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON clipboard_history WHEN NEW.content = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  ASSERT_TRUE(trigger.has_value()) << trigger.error().Message();
  // Already in the store with time 1, while the archive has it with time 3: the duplicate is
  // recognised by its text, whatever its time.
  MustInsert(store_, Text("held", 1));
  const std::string path = ArchiveFile(
      "fail.kavrifr", R"({"entries":[{"content_type":"text","content":"ok","timestamp":1},)"
                      R"({"content_type":"text","content":"boom","timestamp":2},)"
                      R"({"content_type":"text","content":"held","timestamp":3}]})");
  ImportResult r = ImportXfer(*store_, path, kPassword, true);
  EXPECT_EQ(r.imported, 1);
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(r.failed, 1);
  // The error is set even though one entry was imported, so a caller has to read the counts along
  // with it.
  ASSERT_TRUE(r.error);
  EXPECT_THAT(r.error->Message(), HasSubstr("xfer: 1 of 3 entries could not be inserted"));
  EXPECT_THAT(r.error->Message(), HasSubstr("refused by test"));
}

// A text met twice in one archive, within one page, is inserted once; the
// same text as another kind is another entry.
TEST_F(XferTest, ImportInsertsATextOnceWithinOneArchive) {
  const std::string path = ArchiveFile(
      "twice.kavrifr", R"({"entries":[{"content_type":"text","content":"same","timestamp":1},)"
                       R"({"content_type":"text","content":"same","timestamp":2},)"
                       R"({"content_type":"code","content":"same","timestamp":3},)"
                       R"({"content_type":"text","content":"other","timestamp":4},)"
                       R"({"content_type":"text","content":"same","timestamp":5}]})");
  ImportResult r = ImportXfer(*store_, path, kPassword, true);
  ASSERT_FALSE(r.error) << r.error->Message();
  // The text "same" from time 1, the code "same" and "other" go in; the texts from times 2 and 5
  // are skipped.
  EXPECT_EQ(r.imported, 3);
  EXPECT_EQ(r.skipped, 2);
  auto all = All(store_);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].Timestamp, 1);  // the first of the two
}

// A page whose transaction fails is redone entry by entry, counting the
// failure; the texts inserted that way are found on later pages.
TEST_F(XferTest, ImportRedoesAFailedPageEntryByEntry) {
  auto trigger = store_->db().Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON clipboard_history WHEN NEW.content = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  ASSERT_TRUE(trigger.has_value()) << trigger.error().Message();
  // The image is skipped and takes no place on a page. "boom", "again" and the fillers numbered
  // from 2 to kImportPageSize - 1 then make exactly one full page.
  std::string doc = R"({"entries":[{"content_type":"image","content":"/a.png","timestamp":1},)"
                    R"({"content_type":"text","content":"boom","timestamp":1},)"
                    R"({"content_type":"text","content":"again","timestamp":2})";
  for (size_t i = 2; i < kImportPageSize; ++i) {
    // The doubled braces are fmt's way of writing a literal brace.
    doc += fmt::format(R"(,{{"content_type":"text","content":"filler {}","timestamp":3}})", i);
  }
  // The second page.
  doc += R"(,{"content_type":"text","content":"again","timestamp":4})"
         R"(,{"content_type":"text","content":"after","timestamp":5}]})";
  ImportResult r = ImportXfer(*store_, ArchiveFile("pages.kavrifr", doc), kPassword, true);
  // "again", kImportPageSize - 2 fillers and "after". The image and the second "again" are the two
  // skipped, which with the failed "boom" gives the kImportPageSize + 3 of the message.
  EXPECT_EQ(r.imported, static_cast<int>(kImportPageSize));
  EXPECT_EQ(r.skipped, 2);
  EXPECT_EQ(r.failed, 1);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->Message(),
            fmt::format("xfer: 1 of {} entries could not be inserted: store: insert: refused by "
                        "test",
                        kImportPageSize + 3));
  auto n = store_->db().QueryInt("SELECT COUNT(*) FROM clipboard_history");
  EXPECT_EQ(n.value_or(-1), static_cast<int64_t>(kImportPageSize));
}

// Pages share a transaction: a failure on a later page takes the entries of
// the earlier pages of that transaction with it; they are brought in again
// one by one, each counted once, and a text of theirs met again later is
// still skipped.
TEST_F(XferTest, ImportRedoesTheEarlierPagesOfAFailedTransaction) {
  auto trigger = store_->db().Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON clipboard_history WHEN NEW.content = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  ASSERT_TRUE(trigger.has_value()) << trigger.error().Message();
  // "again" and the kImportPageSize + 9 fillers fill the first page and ten places of the second,
  // so "boom" fails only after a whole page has gone in.
  std::string doc = R"({"entries":[{"content_type":"text","content":"again","timestamp":1})";
  for (size_t i = 1; i < kImportPageSize + 10; ++i) {
    doc += fmt::format(R"(,{{"content_type":"text","content":"filler {}","timestamp":3}})", i);
  }
  // On the second page.
  doc += R"(,{"content_type":"text","content":"boom","timestamp":4})"
         R"(,{"content_type":"text","content":"again","timestamp":5}]})";
  ImportResult r = ImportXfer(*store_, ArchiveFile("pages.kavrifr", doc), kPassword, true);
  EXPECT_EQ(r.imported, static_cast<int>(kImportPageSize + 10));
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(r.failed, 1);
  // The rows are counted in the table as well, because the import's own count would not reveal
  // entries lost in the rollback or inserted twice.
  auto n = store_->db().QueryInt("SELECT COUNT(*) FROM clipboard_history");
  EXPECT_EQ(n.value_or(-1), static_cast<int64_t>(kImportPageSize + 10));
}

TEST_F(XferTest, ImportFailuresGiveZeroCounts) {
  MustInsert(store_, Text("x", 1));
  const std::string good = dir_.File("good.kavrifr");
  ASSERT_FALSE(Export(*store_, good, kPassword).error);
  const std::string archive = ReadBytes(good);

  const std::string truncated = dir_.File("truncated.kavrifr");
  WriteBytes(truncated, archive.substr(0, 51));
  const std::string cut_tag = dir_.File("cut.kavrifr");
  // Still longer than 52 bytes, so it passes the size check and fails at the tag.
  WriteBytes(cut_tag, archive.substr(0, archive.size() - 1));
  const std::string oversized = dir_.File("oversized.kavrifr");
  WriteBytes(oversized, archive);
  fs::resize_file(oversized, kMaxArchiveSize + 1);  // sparse: never read
  // Sealed with the right password, so it decrypts properly and fails only in the JSON parser.
  const std::string not_json = ArchiveFile("notjson.kavrifr", "{\"entries\":[");

  struct Case {
    const char* name;
    std::string path;
    std::string password;
    std::string message_start;
  } cases[] = {
      {"missing file", dir_.File("missing.kavrifr"), kPassword, "xfer: read archive: open "},
      {"wrong password", good, "not the password", "xfer: wrong password or damaged archive"},
      {"51 bytes", truncated, kPassword, "xfer: invalid archive size"},
      {"tag cut short", cut_tag, kPassword, "xfer: wrong password or damaged archive"},
      {"oversized", oversized, kPassword, "xfer: invalid archive size"},
      {"damaged JSON", not_json, kPassword, "xfer: read document: json: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportResult r = ImportXfer(*store_, c.path, c.password, true);
    ASSERT_TRUE(r.error);
    // Only the start is compared, as the system's or the parser's own words follow it in some
    // cases.
    EXPECT_TRUE(r.error->Message().starts_with(c.message_start)) << r.error->Message();
    EXPECT_EQ(r.imported + r.skipped + r.failed, 0);
  }
}

#ifndef _WIN32
// An independent reading of the layout with Python's cryptography package:
// it opens an archive of ours and seals one we must open.
TEST_F(XferTest, PythonCryptographyAgrees) {
  // A missing python3 and a missing package both give a non-zero status, and the test is skipped
  // rather than failed.
  if (std::system("python3 -c 'import cryptography' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with the cryptography package is not installed";
  }
  MustInsert(store_, Text("héllo 世界", 42));
  const std::string ours = dir_.File("ours.kavrifr");
  ASSERT_FALSE(Export(*store_, ours, kPassword).error);
  const std::string theirs = dir_.File("theirs.kavrifr");
  const std::string opened = dir_.File("opened.json");
  const std::string script = dir_.File("check.py");
  // The script restates the format: a 32-byte key from PBKDF2-HMAC-SHA256 with 600,000 rounds,
  // then AES-GCM with the 36 header bytes as associated data, which is why a changed salt or nonce
  // is noticed. AESGCM appends the tag to the ciphertext itself. A change to the layout or the key
  // derivation has to be made here as well.
  WriteBytes(script, R"PY(
import json, os, sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

ours, theirs, opened, password = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].encode()

def key(salt):
    return PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt,
                      iterations=600000).derive(password)

data = open(ours, "rb").read()
assert data[:8] == b"KAVRIFR\x01", data[:8]
doc = AESGCM(key(data[8:24])).decrypt(data[24:36], data[36:], data[:36])
open(opened, "wb").write(doc)

salt, nonce = os.urandom(16), os.urandom(12)
header = b"KAVRIFR\x01" + salt + nonce
plain = json.dumps({"entries": [{"content_type": "text", "content": "from python",
                                 "timestamp": 7}], "excluded": 0}).encode()
open(theirs, "wb").write(header + AESGCM(key(salt)).encrypt(nonce, plain, header))
)PY");
  // The single quotes keep the spaces of the password within one argument.
  const std::string cmd =
      fmt::format("python3 '{}' '{}' '{}' '{}' '{}'", script, ours, theirs, opened, kPassword);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_THAT(ReadBytes(opened), HasSubstr("\"content\":\"héllo 世界\""));

  store::Store* other = OpenStore("other.db");
  ImportResult r = ImportXfer(*other, theirs, kPassword, true);
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.imported, 1);
  auto all = All(other);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Content, "from python");
  // The Python record has no sort_at, so its timestamp stands in.
  EXPECT_EQ(all[0].SortAt, 7);
}
#endif

}  // namespace
}  // namespace kavri::xfer
