/*
 * Drives Pipeline::Capture with hand-built readings and checks the returned entry against what the
 * store or the session list then holds. The helpers at the top build one reading per clipboard
 * kind, and the fixture gives a test its own store, temporary data directory and pipeline with
 * default options. Tests change options through Configure and capture through MustCapture, or call
 * the pipeline directly where an error or an empty result matters. The races with other tasks are
 * replayed on one thread: a hook set through PipelineTestPeer changes the store between the
 * duplicate lookup and the write of the merge.
 */
#include "internal/clipops/pipeline.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/clipops/testutil.h"
#include "internal/stablehash/stablehash.h"

namespace kavri::clipops {
namespace {

namespace fs = std::filesystem;
using store::Entry;
using testing::ImageFixture;
using testing::PathString;
using testing::ReadAll;
using testing::WriteAll;

// The capture time becomes Timestamp, CreatedAt and SortAt of a new entry. Tests that look at
// merging or order pass distinct times, since a merge takes SortAt from the reading but CreatedAt
// from the stored row.
CaptureInput Text(std::string text, int64_t at = 1000) {
  CaptureInput in;
  in.Kind = ClipKind::kText;
  in.Text = std::move(text);
  in.CapturedAt = at;
  return in;
}

// This kind is stored as rich_text without content detection, so the text may look like a link or
// code and the type stays the same.
CaptureInput Rich(std::string text, std::string html, int64_t at = 1000) {
  CaptureInput in;
  in.Kind = ClipKind::kHTML;
  in.Text = std::move(text);
  in.HTML = std::move(html);
  in.CapturedAt = at;
  return in;
}

// The extension counts only when the bytes' own signature is not recognised.
CaptureInput ImageBytes(std::string bytes, std::string ext = "png", int64_t at = 1000) {
  CaptureInput in;
  in.Kind = ClipKind::kImage;
  in.ImageBytes = std::move(bytes);
  in.ImagesExt = std::move(ext);
  in.CapturedAt = at;
  return in;
}

// The paths need not exist. The pipeline reads from disk only when the list is a single path with
// an image extension.
CaptureInput Files(std::vector<std::string> files, int64_t at = 1000) {
  CaptureInput in;
  in.Kind = ClipKind::kFiles;
  in.Files = std::move(files);
  in.CapturedAt = at;
  return in;
}

class PipelineTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // The pipeline needs store_ and dir_, so it is built after the base SetUp. A new one per test
    // also restarts the session ids at -1 and puts the options back to their defaults.
    pipeline_ = std::make_unique<Pipeline>(store_, dir_.str());
  }

  // A failed capture is recorded and an empty result returned, so the test runs on to its other
  // checks. The message reads r.error() only when the check fails, because gtest evaluates
  // streamed values only then.
  CaptureResult MustCapture(CaptureInput in) {
    auto r = pipeline_->Capture(std::move(in));
    EXPECT_TRUE(r.has_value()) << r.error().Message();
    return r.has_value() ? *r : CaptureResult{};
  }

  // SetOptions replaces the whole record, so the current options are read first and edited;
  // options a test set earlier survive. The read and the write take the lock separately, which is
  // enough with one thread.
  void Configure(auto&& edit) {
    PipelineOptions o = pipeline_->Options();
    edit(o);
    pipeline_->SetOptions(o);
  }

  std::string Attachments() const { return PathString(dir_.path() / "attachments"); }

  std::unique_ptr<Pipeline> pipeline_;
};

// The shell may drop its handle while a task still captures: the pipeline's
// share keeps the store open until the pipeline goes.
TEST_F(PipelineTest, KeepsTheStoreItShares) {
  // A weak_ptr does not own the store, so expired() tells whether the pipeline's share is the last
  // one.
  const std::weak_ptr<store::Store> shared = store_;
  store_.reset();
  ASSERT_FALSE(shared.expired());
  auto r = pipeline_->Capture(Text("still stored"));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_GT(r->Entry.ID, 0);
  pipeline_.reset();
  // Nothing else may hold a share once the pipeline is gone, or the store would stay open.
  EXPECT_TRUE(shared.expired());
}

TEST_F(PipelineTest, EmptyReadingsStoreNothing) {
  // A rich reading is empty only when both its text and its HTML are blank, so both are blank
  // here.
  CaptureInput blank_rich = Rich(" \n", "\t");
  CaptureInput no_image = ImageBytes("");
  CaptureInput no_files = Files({});
  // The no-break space counts as blank too, not just ASCII white space.
  CaptureInput other_kind = Text(" \u00a0\r\n");
  other_kind.Kind = static_cast<ClipKind>(7);  // handled as plain text
  for (CaptureInput in : {Text("  \r\n  "), Text(""), blank_rich, no_image, no_files, other_kind}) {
    auto r = pipeline_->Capture(in);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    // The comparison is with a default Entry, so not even the capture time of 1000 may show up in
    // the result.
    EXPECT_EQ(r->Entry, Entry{});
    EXPECT_FALSE(r->Duplicate);
  }
  EXPECT_EQ(RowCount(), 0);
  // The empty check comes before the step that writes attachments, so an empty image leaves no
  // folder behind.
  EXPECT_FALSE(fs::exists(dir_.path() / "attachments"));
}

TEST_F(PipelineTest, PlainTextBecomesOneRow) {
  CaptureInput in = Text("let x = 1;\r\nlet y = 2;", 5000);
  in.SourceApp = "code.exe";
  in.SourceAppPath = "C:\\Apps\\code.exe";
  CaptureResult r = MustCapture(in);
  EXPECT_FALSE(r.Duplicate);
  EXPECT_GT(r.Entry.ID, 0);
  EXPECT_EQ(r.Entry.ContentType, "code");
  EXPECT_EQ(r.Entry.Content, "let x = 1;\nlet y = 2;");  // line ends normalised
  // The preview is built before the plain text's line ends are normalised, so CR LF has to shrink
  // to one space here without that help.
  EXPECT_EQ(r.Entry.Preview, "let x = 1; let y = 2;");
  // The hash covers the normalised text. Hashing the raw CR LF form would keep a later LF copy
  // from being found by its hash.
  EXPECT_EQ(r.Entry.ContentHash, store::CalcTextHash("let x = 1;\nlet y = 2;"));
  EXPECT_EQ(r.Entry.Timestamp, 5000);
  EXPECT_EQ(r.Entry.CreatedAt, 5000);
  EXPECT_EQ(r.Entry.SortAt, 5000);
  EXPECT_FALSE(r.Entry.IsExternal);
  EXPECT_FALSE(r.Entry.HTMLContent.has_value());

  auto stored = store_->Get(r.Entry.ID);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->Content, r.Entry.Content);
  EXPECT_EQ(stored->SourceApp, "code.exe");
  EXPECT_EQ(stored->SourceAppPath, std::optional<std::string>("C:\\Apps\\code.exe"));
  EXPECT_EQ(stored->ContentHash, r.Entry.ContentHash);

  // No source path given: the column stays NULL.
  CaptureResult r2 = MustCapture(Text("www.example.com"));
  EXPECT_EQ(r2.Entry.ContentType, "url");
  EXPECT_FALSE(store_->Get(r2.Entry.ID)->SourceAppPath.has_value());
}

TEST_F(PipelineTest, RichText) {
  CaptureResult r = MustCapture(Rich("Hello\r\nworld", "<p>Hello</p>\r\n<p>world</p>"));
  EXPECT_EQ(r.Entry.ContentType, "rich_text");
  EXPECT_EQ(r.Entry.Content, "Hello\nworld");
  // Only the text is normalised for storage. The HTML keeps its CR LF and is normalised just for
  // comparing two entries.
  EXPECT_EQ(r.Entry.HTMLContent, std::optional<std::string>("<p>Hello</p>\r\n<p>world</p>"));
  EXPECT_EQ(r.Entry.Preview, "Hello world");
  EXPECT_EQ(r.Entry.ContentHash, store::CalcTextHash("Hello\nworld"));

  // A blank text with HTML is captured with empty content.
  CaptureResult blank = MustCapture(Rich("  ", "<p>Hi &amp; bye</p>"));
  EXPECT_EQ(blank.Entry.ContentType, "rich_text");
  EXPECT_EQ(blank.Entry.Content, "  ");
  // Two spaces are not an empty text, so the preview shows them as two middle dots and does not
  // turn to the HTML. The capture below, with a truly empty text, gets its preview from the HTML
  // with the entity decoded.
  EXPECT_EQ(blank.Entry.Preview, "\u00b7\u00b7");
  CaptureResult empty = MustCapture(Rich("", "<p>Hi &amp; bye</p>"));
  EXPECT_EQ(empty.Entry.Content, "");
  EXPECT_EQ(empty.Entry.Preview, "Hi & bye");
  EXPECT_EQ(store_->Get(empty.Entry.ID)->HTMLContent,
            std::optional<std::string>("<p>Hi &amp; bye</p>"));
}

TEST_F(PipelineTest, ImageBytesOfEachFormatBecomeAttachments) {
  struct Case {
    const char* fixture;
    const char* ext;
  } cases[] = {
      {"quad.png", "png"},   {"quad.jpg", "jpg"},         {"quad.gif", "gif"},
      {"quad24.bmp", "bmp"}, {"quad-lossy.webp", "webp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string bytes = ImageFixture(c.fixture);
    // The reader claims "png" for every format, so the expected names ending in jpg, gif, bmp and
    // webp prove that the signature in the bytes wins over the claim.
    CaptureResult r = MustCapture(ImageBytes(bytes, "png"));
    uint64_t h = stablehash::Bytes(bytes);
    // The file name is the content hash in lower-case hex without padding, so equal bytes of one
    // format always give the same path.
    std::string want =
        PathString(dir_.path() / "attachments" / fmt::format("img_{:x}.{}", h, c.ext));
    EXPECT_EQ(r.Entry.ContentType, "image");
    EXPECT_EQ(r.Entry.Content, want);
    EXPECT_TRUE(r.Entry.IsExternal);
    EXPECT_EQ(r.Entry.Preview, "[Image Content]");
    // The hash is unsigned and the column signed. The cast keeps the bits, so a hash of 2^63 or
    // more is stored as a negative number.
    EXPECT_EQ(r.Entry.ContentHash, static_cast<int64_t>(h));
    // The path string is UTF-8. Going through u8string keeps the conversion independent of the
    // platform's narrow encoding.
    EXPECT_EQ(ReadAll(fs::path(std::u8string(want.begin(), want.end()))), bytes);
    EXPECT_EQ(store_->Get(r.Entry.ID)->ContentHash, static_cast<int64_t>(h));
    EXPECT_FALSE(r.Duplicate);
  }
  EXPECT_EQ(RowCount(), 5);

  // The same bytes again merge into the row found by their hash.
  std::string png = ImageFixture("quad.png");
  CaptureResult again = MustCapture(ImageBytes(png, "png", 2000));
  EXPECT_TRUE(again.Duplicate);
  // The stored row had a use count of 0 and a merge adds one. SortAt moves to 2000 because Merge
  // does not carry over the stored sort time.
  EXPECT_EQ(again.Entry.UseCount, 1);
  EXPECT_EQ(again.Entry.SortAt, 2000);
  EXPECT_EQ(RowCount(), 5);
}

TEST_F(PipelineTest, UnrecognisedImageBytesTakeTheReadersExtension) {
  // None of these bytes has a known signature, so the reader's extension decides: it is trimmed
  // and lower-cased, " JPEG " becomes jpg, and "tiff" or an empty one falls back to png.
  struct Case {
    std::string bytes, ext, want;
  } cases[] = {
      {"not an image 1", " JPEG ", "jpg"}, {"not an image 2", "tiff", "png"},
      {"not an image 3", "", "png"},       {"not an image 4", "WebP", "webp"},
      {"not an image 5", "gif", "gif"},    {"not an image 6", "bmp", "bmp"},
  };
  for (const auto& c : cases) {
    CaptureResult r = MustCapture(ImageBytes(c.bytes, c.ext));
    EXPECT_TRUE(r.Entry.Content.ends_with("." + c.want)) << c.ext << " " << r.Entry.Content;
  }
}

TEST_F(PipelineTest, FailedAttachmentWriteEndsTheCapture) {
  // A file where the attachment folder should be makes every write fail.
  WriteAll(dir_.path() / "attachments", "in the way");
  std::string png = ImageFixture("quad.png");
  // The second round shows that the first failure left nothing behind that the same image could
  // merge into.
  for (int i = 0; i < 2; ++i) {
    auto r = pipeline_->Capture(ImageBytes(png));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Message().starts_with("clipops: write image attachment: attachments: "))
        << r.error().Message();
  }
  EXPECT_EQ(RowCount(), 0);

  fs::remove(dir_.path() / "attachments");
  CaptureResult ok = MustCapture(ImageBytes(png));
  // A duplicate here would mean that one of the failed captures had stored a row after all.
  EXPECT_FALSE(ok.Duplicate);
  EXPECT_FALSE(ok.Entry.Content.empty());
  EXPECT_EQ(RowCount(), 1);
}

TEST_F(PipelineTest, FileListsAndVideos) {
  // A type other than "file" needs exactly one path, so two images or two videos are a plain file
  // list. In "C:\\a.b\\readme" the last dot is at index 4 and the last separator at index 6, so
  // the dot belongs to a folder and the path has no extension.
  struct Case {
    std::vector<std::string> files;
    std::string type;
  } cases[] = {
      {{"D:\\Clips\\Movie.MP4"}, "video"},
      {{"/home/u/clip.webm"}, "video"},
      {{"C:\\a.b\\readme"}, "file"},
      {{"C:\\docs\\report.pdf"}, "file"},
      {{"C:\\x\\a.png", "C:\\x\\b.png"}, "file"},
      {{"C:\\v\\a.mkv", "C:\\v\\b.mkv"}, "file"},
  };
  for (const auto& c : cases) {
    CaptureResult r = MustCapture(Files(c.files));
    EXPECT_EQ(r.Entry.ContentType, c.type) << c.files[0];
    std::string joined = c.files[0];
    for (size_t i = 1; i < c.files.size(); ++i) joined += "\n" + c.files[i];
    EXPECT_EQ(r.Entry.Content, joined);
    EXPECT_TRUE(r.Entry.IsExternal);
    // Files and videos get no hash. Their duplicates are looked up by content and type instead, as
    // the repeated list below shows.
    EXPECT_EQ(r.Entry.ContentHash, 0);
  }
  CaptureResult two = MustCapture(Files({"C:\\a.txt", "C:\\b.txt"}));
  EXPECT_EQ(two.Entry.Preview, "C:\\a.txt C:\\b.txt");

  // The same list again merges (looked up by content and type).
  CaptureResult again = MustCapture(Files({"C:\\a.txt", "C:\\b.txt"}, 3000));
  EXPECT_TRUE(again.Duplicate);
  EXPECT_EQ(again.Entry.ID, two.Entry.ID);
}

TEST_F(PipelineTest, SingleImageFileIsCopiedIntoAttachments) {
  std::string jpg = ImageFixture("quad.jpg");
  // The copy's extension comes from the file name here, not from the bytes: ".jpeg" loses its dot
  // and becomes jpg.
  fs::path user = dir_.path() / "user" / "x.jpeg";
  WriteAll(user, jpg);
  CaptureResult r = MustCapture(Files({PathString(user)}));
  EXPECT_EQ(r.Entry.ContentType, "image");
  uint64_t h = stablehash::Bytes(jpg);
  EXPECT_EQ(r.Entry.Content,
            PathString(dir_.path() / "attachments" / fmt::format("img_{:x}.jpg", h)));
  EXPECT_TRUE(r.Entry.IsExternal);
  EXPECT_EQ(r.Entry.ContentHash, static_cast<int64_t>(h));
  EXPECT_EQ(r.Entry.Preview, "[Image Content]");

  // A file already inside the attachment folder is left where it is.
  CaptureResult inside = MustCapture(Files({r.Entry.Content}, 2000));
  EXPECT_EQ(inside.Entry.Content, r.Entry.Content);
  EXPECT_TRUE(inside.Duplicate);  // same image row, found by its hash

  // A missing file and an empty file leave the entry pointing at the user's file.
  fs::path missing = dir_.path() / "user" / "gone.png";
  fs::path empty = dir_.path() / "user" / "empty.gif";
  WriteAll(empty, "");
  // These captures succeed, unlike a failed write of image bytes, because the user's path is still
  // a usable entry without a copy.
  for (const fs::path& p : {missing, empty}) {
    CaptureResult u = MustCapture(Files({PathString(p)}));
    EXPECT_EQ(u.Entry.ContentType, "image");
    EXPECT_EQ(u.Entry.Content, PathString(p));
    EXPECT_TRUE(u.Entry.IsExternal);
  }
}

TEST_F(PipelineTest, ImageFileAboveSixtyFourMebibytesIsNotCopied) {
  fs::path big = dir_.path() / "user" / "big.png";
  WriteAll(big, "\x89PNG\r\n\x1a\n");
  // The limit is 64 * 1024 * 1024 = 67108864 bytes and is inclusive, so one byte more is the
  // smallest size that is refused.
  fs::resize_file(big, kMaxImageFileBytes + 1);  // sparse where the system allows it
  CaptureResult r = MustCapture(Files({PathString(big)}));
  EXPECT_EQ(r.Entry.Content, PathString(big));
  EXPECT_TRUE(r.Entry.IsExternal);
  // The hash is set only together with a successful copy, so it stays 0.
  EXPECT_EQ(r.Entry.ContentHash, 0);
  EXPECT_FALSE(fs::exists(dir_.path() / "attachments") &&
               !fs::is_empty(dir_.path() / "attachments"));
}

TEST_F(PipelineTest, SameTextTwiceMerges) {
  CaptureResult first = MustCapture(Text("hello", 1000));
  CaptureInput second_in = Text("hello", 2000);
  second_in.SourceApp = "other.exe";
  CaptureResult second = MustCapture(second_in);
  EXPECT_FALSE(first.Duplicate);
  EXPECT_TRUE(second.Duplicate);
  EXPECT_EQ(second.Entry.ID, first.Entry.ID);
  // A new row starts at 0 uses, so the second copy makes it 1 and the third one at the end of this
  // test makes it 2.
  EXPECT_EQ(second.Entry.UseCount, first.Entry.UseCount + 1);
  EXPECT_EQ(second.Entry.SortAt, 2000);
  EXPECT_EQ(second.Entry.Timestamp, 2000);
  EXPECT_EQ(second.Entry.CreatedAt, 1000);
  // The source app comes from the latest reading. Merge restores only the fields that belong to
  // the row, such as its creation time.
  EXPECT_EQ(second.Entry.SourceApp, "other.exe");
  EXPECT_EQ(RowCount(), 1);
  auto stored = store_->Get(first.Entry.ID);
  EXPECT_EQ(stored->UseCount, 1);
  EXPECT_EQ(stored->SortAt, 2000);
  EXPECT_EQ(stored->CreatedAt, 1000);

  // CR LF and LF forms of one text are the same content.
  CaptureResult a = MustCapture(Text("x\r\ny", 3000));
  // Both forms are normalised before the lookup, so each is stored and compared as "x\ny".
  CaptureResult b = MustCapture(Text("x\ny", 4000));
  EXPECT_TRUE(b.Duplicate);
  EXPECT_EQ(a.Entry.ID, b.Entry.ID);
  EXPECT_EQ(MustCapture(Text("hello", 5000)).Entry.UseCount, 2);
}

TEST_F(PipelineTest, MergeKeepsTheStoredRowsOwnFields) {
  CaptureResult first = MustCapture(Text("keep me", 1000));
  // The values set below differ from the defaults, so a field that Merge stops copying shows up as
  // a failed check. A new user-owned field in Merge needs a value and a check here as well.
  Entry e = *store_->Get(first.Entry.ID);
  e.Note = "a note";
  e.IsPinned = true;
  e.PinnedOrder = 77;
  e.LastUsedAt = 1500;
  e.ItemHotkey = "Ctrl+1";
  e.ItemHotkeyGlobal = true;
  e.MoveToGroupHotkey = "Ctrl+2";
  e.MoveToGroupHotkeyGlobal = true;
  e.TagsUpdatedAt = 1234;
  ASSERT_TRUE(store_->Update(e).has_value());

  CaptureResult r = MustCapture(Text("keep me", 2000));
  EXPECT_TRUE(r.Duplicate);
  EXPECT_EQ(r.Entry.Note, "a note");
  EXPECT_TRUE(r.Entry.IsPinned);
  EXPECT_EQ(r.Entry.PinnedOrder, 77);
  EXPECT_EQ(r.Entry.LastUsedAt, 1500);
  EXPECT_EQ(r.Entry.ItemHotkey, "Ctrl+1");
  EXPECT_TRUE(r.Entry.ItemHotkeyGlobal);
  EXPECT_EQ(r.Entry.MoveToGroupHotkey, "Ctrl+2");
  EXPECT_TRUE(r.Entry.MoveToGroupHotkeyGlobal);
  EXPECT_EQ(r.Entry.TagsUpdatedAt, 1234);
  Entry stored = *store_->Get(first.Entry.ID);
  EXPECT_EQ(stored.Note, "a note");
  EXPECT_EQ(stored.SortAt, 2000);
}

// What the user (or sync) sets on an entry between a capture's duplicate
// lookup and the merge's write stays: the merge is made from the row as it
// stands when it is written, and the use count counts this copy on top of
// whatever was counted meanwhile.
TEST_F(PipelineTest, MergeKeepsWhatWasSetAfterTheLookup) {
  struct Case {
    std::string name;
    bool pinned_before;
    std::vector<std::string> tags_before;
    // Stands for another task. It works on the store directly and runs while the capture holds the
    // pipeline's lock, so it must not call the pipeline: the mutex is not recursive and the test
    // would hang.
    std::function<void(store::Store&, int64_t)> meanwhile;
    bool pinned;
    std::vector<std::string> tags;
    std::string note;
    std::string hotkey;
    int32_t use_count;
  };
  const Case cases[] = {
      {"pinned, tagged, noted, given a hotkey and pasted",
       false,
       {},
       [](store::Store& st, int64_t id) {
         // An ASSERT inside this lambda ends only the lambda. The capture and the checks after it
         // still run.
         ASSERT_TRUE(st.SetPinned(id, true, 7).has_value());
         ASSERT_TRUE(st.SetTags(id, std::vector<std::string>{"work"}).has_value());
         ASSERT_TRUE(st.SetNote(id, "a note").has_value());
         ASSERT_TRUE(
             st.db()
                 .Exec("UPDATE clipboard_history SET item_hotkey = 'Ctrl+1' WHERE id = ?", {id})
                 .has_value());
         // The row starts with 1 use, this one makes it 2 and the merge 3. A merge written from
         // the count read at the lookup would end at 2 and lose this use.
         ASSERT_TRUE(st.TouchUse(id, 4000).has_value());
       },
       true,
       {"work"},
       "a note",
       "Ctrl+1",
       3},
      {"unpinned and untagged",
       true,
       {"work"},
       [](store::Store& st, int64_t id) {
         ASSERT_TRUE(st.SetPinned(id, false, 0).has_value());
         ASSERT_TRUE(st.SetTags(id, std::vector<std::string>{}).has_value());
       },
       false,
       {},
       "",
       "",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry e;
    e.ContentType = "text";
    // The case name is part of the text, so the second case cannot merge into the first case's
    // row.
    e.Content = e.Preview = "re-copied " + c.name;
    e.ContentHash = store::CalcTextHash(e.Content);
    e.Timestamp = e.CreatedAt = e.SortAt = 100;
    e.IsPinned = c.pinned_before;
    e.PinnedOrder = c.pinned_before ? 5 : 0;
    e.Tags = c.tags_before;
    e.UseCount = 1;
    const int64_t id = store_->Insert(e).value();
    PipelineTestPeer::SetMergeFoundHook(*pipeline_, [&](const Entry& merged) {
      // The hook receives the reading after Merge, so it already carries the id of the stored row.
      ASSERT_EQ(merged.ID, id);
      c.meanwhile(*store_, id);
    });
    CaptureResult r = MustCapture(Text(e.Content, 5000));
    // The hook refers to locals of this loop round, so it has to be removed before they go out of
    // scope.
    PipelineTestPeer::SetMergeFoundHook(*pipeline_, nullptr);
    EXPECT_TRUE(r.Duplicate);
    // The row is read afresh, so these checks cover what was written and not just what the capture
    // returned.
    Entry row = store_->Get(id).value();
    EXPECT_EQ(row.IsPinned, c.pinned);
    EXPECT_EQ(row.PinnedOrder, c.pinned ? 7 : 0);
    EXPECT_EQ(row.Tags, c.tags);
    EXPECT_EQ(row.Note, c.note);
    EXPECT_EQ(row.ItemHotkey, c.hotkey);
    EXPECT_EQ(row.UseCount, c.use_count);
    EXPECT_EQ(row.SortAt, 5000);
    // The capture gives the entry as it was written.
    EXPECT_EQ(r.Entry.IsPinned, c.pinned);
    EXPECT_EQ(r.Entry.Tags, c.tags);
    EXPECT_EQ(r.Entry.UseCount, c.use_count);
  }
}

TEST_F(PipelineTest, PlainTextMergesIntoStoredRichText) {
  CaptureResult rich = MustCapture(Rich("a", "<b>a</b>", 1000));
  // HTML is compared only when both sides are rich text, so the plain copy matches on its text
  // alone. Merge then takes over the stored type and HTML; otherwise copying the bare text would
  // wipe the formatting.
  CaptureResult plain = MustCapture(Text("a", 2000));
  EXPECT_TRUE(plain.Duplicate);
  EXPECT_EQ(plain.Entry.ID, rich.Entry.ID);
  EXPECT_EQ(plain.Entry.ContentType, "rich_text");
  EXPECT_EQ(plain.Entry.HTMLContent, std::optional<std::string>("<b>a</b>"));
  Entry stored = *store_->Get(rich.Entry.ID);
  EXPECT_EQ(stored.ContentType, "rich_text");
  EXPECT_EQ(stored.HTMLContent, std::optional<std::string>("<b>a</b>"));
  EXPECT_EQ(RowCount(), 1);
}

TEST_F(PipelineTest, RichTextWithDifferentHTMLStaysApart) {
  CaptureResult a = MustCapture(Rich("same", "<b>same</b>"));
  CaptureResult b = MustCapture(Rich("same", "<i>same</i>"));
  EXPECT_FALSE(b.Duplicate);
  EXPECT_NE(a.Entry.ID, b.Entry.ID);
  // HTML compared with normalised line ends.
  CaptureResult c = MustCapture(Rich("same", "<i>same</i>\r\n"));
  CaptureResult d = MustCapture(Rich("same", "<i>same</i>\n"));
  EXPECT_TRUE(d.Duplicate);
  EXPECT_EQ(c.Entry.ID, d.Entry.ID);
  // The trailing line end makes the third reading differ from the second, and the fourth equals
  // the third: four captures, three rows.
  EXPECT_EQ(RowCount(), 3);
}

TEST_F(PipelineTest, TextKindsMergeAcrossTypes) {
  // Stored earlier as "code"; the same text is detected as "url" now.
  const std::string text = "https://example.com/a;b";
  Entry code;
  code.ContentType = "code";
  code.Content = text;
  code.ContentHash = store::CalcTextHash(text);
  code.Preview = text;
  code.Timestamp = code.CreatedAt = code.SortAt = 500;
  auto id = store_->Insert(code);
  ASSERT_TRUE(id.has_value());

  CaptureResult r = MustCapture(Text(text, 2000));
  EXPECT_TRUE(r.Duplicate);
  EXPECT_EQ(r.Entry.ID, *id);
  // With no rich text involved the reading's type wins, so a merge also brings an older row up to
  // the current detection.
  EXPECT_EQ(r.Entry.ContentType, "url");
  EXPECT_EQ(store_->Get(*id)->ContentType, "url");

  // A file row never merges with a text of the same content.
  CaptureResult f = MustCapture(Files({"C:\\x.txt"}));
  CaptureResult t = MustCapture(Text("C:\\x.txt"));
  // The two contents are equal, but "file" is not a text kind, and types outside that group must
  // match exactly.
  EXPECT_FALSE(t.Duplicate);
  EXPECT_NE(f.Entry.ID, t.Entry.ID);
}

TEST_F(PipelineTest, TagsAreUnioned) {
  Entry e;
  e.ContentType = "text";
  e.Content = "mail me at a@b.cc";
  e.ContentHash = store::CalcTextHash(e.Content);
  e.Tags = {"work", "later"};
  e.Timestamp = e.CreatedAt = e.SortAt = 100;
  auto id = store_->Insert(e);
  ASSERT_TRUE(id.has_value());

  // Without a new tag the stored tags stay.
  CaptureResult plain = MustCapture(Text("mail me at a@b.cc", 200));
  EXPECT_TRUE(plain.Duplicate);
  // Merge puts the stored tags first and appends new ones, so the expected list is built on the
  // order in which the store returns them.
  std::vector<std::string> stored_order = store_->Get(*id)->Tags;  // as the store reads them

  Configure([](PipelineOptions& o) {
    o.Privacy.Enabled = true;
    o.Privacy.Kinds = {"email"};
  });
  CaptureResult r = MustCapture(Text("mail me at a@b.cc", 300));
  EXPECT_TRUE(r.Duplicate);
  std::vector<std::string> want = stored_order;
  want.push_back("sensitive");
  EXPECT_EQ(r.Entry.Tags, want);
  std::vector<std::string> got = store_->Get(*id)->Tags;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"later", "sensitive", "work"}));

  // Capturing it again does not add the tag twice.
  CaptureResult again = MustCapture(Text("mail me at a@b.cc", 400));
  // The privacy rule tags each new reading afresh, so it is the check for present tags in Merge
  // that keeps this at one.
  EXPECT_EQ(std::count(again.Entry.Tags.begin(), again.Entry.Tags.end(), "sensitive"), 1);
}

TEST_F(PipelineTest, PrivacyTagsOnlyTextKinds) {
  Configure([](PipelineOptions& o) {
    o.Privacy.Enabled = true;
    o.Privacy.Kinds = {"email", "url"};
  });
  // The texts differ in their first letter so that no capture merges with another. A merge would
  // inherit the stored "sensitive" tag and spoil the last check, made with the rules off.
  EXPECT_EQ(MustCapture(Text("x a@b.cc")).Entry.Tags, std::vector<std::string>{"sensitive"});
  EXPECT_EQ(MustCapture(Rich("y a@b.cc", "<p>y</p>")).Entry.Tags,
            std::vector<std::string>{"sensitive"});
  // The path contains an address, but files are not a text kind and the rules do not look at them.
  EXPECT_TRUE(MustCapture(Files({"C:\\a@b.cc\\x.txt"})).Entry.Tags.empty());
  EXPECT_TRUE(MustCapture(Text("nothing here")).Entry.Tags.empty());
  Configure([](PipelineOptions& o) { o.Privacy.Enabled = false; });
  EXPECT_TRUE(MustCapture(Text("z a@b.cc")).Entry.Tags.empty());
}

TEST_F(PipelineTest, HistoryLimitTrimsAfterInsertOnly) {
  Configure([](PipelineOptions& o) { o.MaxHistory = 3; });
  for (int i = 0; i < 3; ++i) MustCapture(Text("t" + std::to_string(i), 1000 + i));
  EXPECT_EQ(RowCount(), 3);
  // The insert makes four rows and the trim cuts them back to three, dropping t0 with the oldest
  // time, 1000.
  MustCapture(Text("t3", 2000));
  EXPECT_EQ(RowCount(), 3);
  std::vector<std::string> contents;
  for (const Entry& e : AllRows()) contents.push_back(e.Content);
  EXPECT_EQ(contents, (std::vector<std::string>{"t3", "t2", "t1"}));

  // Four rows while unlimited; a merge under limit 3 trims nothing.
  Configure([](PipelineOptions& o) { o.MaxHistory = 0; });
  MustCapture(Text("t4", 3000));
  Configure([](PipelineOptions& o) { o.MaxHistory = 3; });
  // A merge adds no row and returns before the trim, so all four rows stay although the limit is
  // three again.
  EXPECT_TRUE(MustCapture(Text("t2", 4000)).Duplicate);
  EXPECT_EQ(RowCount(), 4);
}

TEST_F(PipelineTest, DedupOffMakesEveryReadingNew) {
  Configure([](PipelineOptions& o) { o.Dedup = false; });
  CaptureResult a = MustCapture(Text("same"));
  CaptureResult b = MustCapture(Text("same"));
  EXPECT_FALSE(b.Duplicate);
  // With Dedup off no lookup is made, so even readings with the same text and time get separate
  // rows.
  EXPECT_NE(a.Entry.ID, b.Entry.ID);
  EXPECT_EQ(RowCount(), 2);
}

TEST_F(PipelineTest, SessionModeKeepsEntriesInMemory) {
  Configure([](PipelineOptions& o) { o.Persistent = false; });
  CaptureResult a = MustCapture(Text("one", 1000));
  CaptureResult b = MustCapture(Text("two", 2000));
  // Session ids count down from -1. The sign keeps them apart from database ids, and the merge
  // relies on it to tell a session match from a stored row.
  EXPECT_EQ(a.Entry.ID, -1);
  EXPECT_EQ(b.Entry.ID, -2);
  // The hash is computed only on the way to the database.
  EXPECT_EQ(a.Entry.ContentHash, 0);

  // A repeat merges in place: same id, one more use, list order unchanged.
  CaptureResult again = MustCapture(Text("one", 3000));
  EXPECT_TRUE(again.Duplicate);
  EXPECT_EQ(again.Entry.ID, -1);
  EXPECT_EQ(again.Entry.UseCount, 1);
  EXPECT_EQ(again.Entry.CreatedAt, 1000);
  EXPECT_EQ(again.Entry.SortAt, 3000);
  std::vector<Entry> session = pipeline_->SessionEntries();
  // The entry is replaced where it stands, so the list stays in order of first capture: SortAt
  // 3000 remains ahead of 2000.
  ASSERT_EQ(session.size(), 2u);
  EXPECT_EQ(session[0].ID, -1);
  EXPECT_EQ(session[0].SortAt, 3000);
  EXPECT_EQ(session[1].ID, -2);

  // Images go to the session folder.
  CaptureResult img = MustCapture(ImageBytes(ImageFixture("quad.gif")));
  // Images draw from the same counter as texts.
  EXPECT_EQ(img.Entry.ID, -3);
  EXPECT_TRUE(img.Entry.Content.starts_with(PathString(dir_.path() / "session" / "attachments")))
      << img.Entry.Content;

  EXPECT_EQ(RowCount(), 0);
}

TEST_F(PipelineTest, SessionModeHoldsAtMostFiveHundred) {
  Configure([](PipelineOptions& o) { o.Persistent = false; });
  for (int i = 1; i <= 501; ++i) MustCapture(Text("entry " + std::to_string(i), i));
  std::vector<Entry> session = pipeline_->SessionEntries();
  ASSERT_EQ(session.size(), kMaxSessionEntries);
  // Captures 1 to 501 get ids -1 to -501. The last one makes 501 entries, over the limit of 500,
  // so the front one with id -1 is dropped.
  EXPECT_EQ(session.front().ID, -2);
  EXPECT_EQ(session.front().Content, "entry 2");
  EXPECT_EQ(session.back().ID, -501);
  EXPECT_EQ(RowCount(), 0);
  // The dropped first entry is gone: the same text is a new entry now.
  CaptureResult r = MustCapture(Text("entry 1", 1000));
  EXPECT_FALSE(r.Duplicate);
  // The counter never goes back, so a returning text does not get its old id -1.
  EXPECT_EQ(r.Entry.ID, -502);
}

TEST_F(PipelineTest, SessionReadingEqualToAStoredRow) {
  CaptureResult stored = MustCapture(Text("shared", 1000));
  Entry e = *store_->Get(stored.Entry.ID);
  e.Note = "from db";
  e.IsPinned = true;
  e.PinnedOrder = 9;
  ASSERT_TRUE(store_->Update(e).has_value());
  ASSERT_TRUE(store_->SetTags(e.ID, std::vector<std::string>{"keep"}).has_value());
  // Taken after both changes, so the comparison below covers the whole row.
  Entry before = *store_->Get(e.ID);

  Configure([](PipelineOptions& o) { o.Persistent = false; });
  CaptureResult r = MustCapture(Text("shared", 2000));
  EXPECT_TRUE(r.Duplicate);
  // No session entry matches, so the lookup goes on to the database and the reading is merged with
  // the row. The row's positive id is not a session id, so the result is added to the session
  // under a new one, still marked as a duplicate.
  EXPECT_EQ(r.Entry.ID, -1);
  EXPECT_EQ(r.Entry.Note, "from db");
  EXPECT_TRUE(r.Entry.IsPinned);
  EXPECT_EQ(r.Entry.Tags, std::vector<std::string>{"keep"});
  EXPECT_EQ(r.Entry.UseCount, before.UseCount + 1);
  EXPECT_EQ(*store_->Get(e.ID), before);  // the row is not touched

  // Switching persistence back on keeps the session list.
  Configure([](PipelineOptions& o) { o.Persistent = true; });
  // SetOptions changes only the options and leaves the session entries alone.
  EXPECT_EQ(pipeline_->SessionEntries().size(), 1u);
}

// The equal row may be deleted by another task (a trim, a user's delete, a
// remote deletion) after the lookup found it and before the merge rewrites
// it. The capture must never report a row that was not written: it looks once
// more and merges into another equal row, or stores the copy as new.
TEST_F(PipelineTest, MergeIntoARowDeletedMeanwhile) {
  struct Case {
    const char* name;
    bool files;      // a file list (found by content) rather than a text
    int equal_rows;  // stored rows equal to the reading, newest last
    int deletions;   // how many merges in a row lose their row
    bool duplicate;  // the capture ends merged (into the older row) or new
  };
  // A capture makes two lookups at most. With both equal rows deleted, the first pass loses the
  // newer row, the second the older one, and the third skips the lookup and inserts. With a single
  // row, the second lookup finds nothing and the insert follows at once.
  const Case cases[] = {
      {"the only equal row", false, 1, 1, false},
      {"the newer of two equal rows", false, 2, 1, true},
      {"both equal rows, one after the other", false, 2, 2, false},
      {"the equal row of a file list", true, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own database, so the total at the end counts only its own rows.
    testing::TempDir dir;
    auto opened = store::Open(PathString(dir.path() / "kavri.db"));
    ASSERT_TRUE(opened.has_value());
    std::shared_ptr<store::Store> st = std::move(*opened);
    Pipeline p(st, dir.str());
    std::vector<int64_t> ids;
    for (int i = 0; i < c.equal_rows; ++i) {
      store::Entry e;
      e.ContentType = c.files ? "file" : i == 0 ? "text" : "code";  // equal kinds, two rows
      e.Content = e.Preview = c.files ? "C:\\a.txt" : "hello";
      e.ContentHash = c.files ? 0 : store::CalcTextHash("hello");
      // The rising times make the last inserted row the newest, which the lookup is expected to
      // offer first.
      e.Timestamp = e.CreatedAt = e.SortAt = 100 + i;
      e.Note = "note " + std::to_string(i);
      ids.push_back(st->Insert(e).value());
    }
    int deletions = 0;
    std::vector<int64_t> deleted;
    PipelineTestPeer::SetMergeFoundHook(p, [&](const Entry& merged) {
      // Once the planned deletions are done the hook does nothing, so a later merge can succeed.
      if (deletions == c.deletions) return;
      ++deletions;
      deleted.push_back(merged.ID);
      // The merge then finds no row to rewrite and reports "not found", which sends the capture
      // round its loop again.
      ASSERT_TRUE(st->Delete(merged.ID).has_value());
    });
    auto r = p.Capture(c.files ? Files({"C:\\a.txt"}, 5000) : Text("hello", 5000));
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->Duplicate, c.duplicate);
    EXPECT_EQ(deleted.size(), static_cast<size_t>(c.deletions));
    if (c.equal_rows == 2) {
      EXPECT_EQ(deleted.front(), ids.back());  // newest first
    }
    auto row = st->Get(r->Entry.ID);
    ASSERT_TRUE(row.has_value()) << "the capture names row " << r->Entry.ID
                                 << ", which does not exist";
    EXPECT_EQ(row->Content, c.files ? "C:\\a.txt" : "hello");
    EXPECT_EQ(row->SortAt, 5000);
    if (c.duplicate) {
      EXPECT_EQ(r->Entry.ID, ids.front());
      EXPECT_EQ(row->Note, "note 0");
      // The older row had no uses, so one merge gives 1. The lost merge into the newer row is not
      // counted.
      EXPECT_EQ(row->UseCount, 1);
    } else {
      // A new entry: nothing of the deleted rows carries over.
      EXPECT_EQ(row->Note, "");
      EXPECT_EQ(row->CreatedAt, 5000);
      // Each pass starts again from the untouched reading, so the note and the count from a lost
      // merge do not leak into the new row.
      EXPECT_EQ(row->UseCount, 0);
    }
    store::ListQuery q;
    // The sum is 1 in all four cases, for example 2 - 1 + 0 for the newer of two rows and 2 - 2 +
    // 1 for both.
    EXPECT_EQ(st->List(q).value().total, c.equal_rows - c.deletions + (c.duplicate ? 0 : 1));
    (void)st->Close();
  }
}

TEST_F(PipelineTest, StoreFailuresEndTheCapture) {
  MustCapture(Text("before"));
  ASSERT_TRUE(store_->Close().has_value());
  // The two kinds take different paths. For a text, a failed candidate lookup ends the capture;
  // for a file list, a failed lookup counts as no match, and the insert after it has to report the
  // error.
  for (CaptureInput in : {Text("text after close"), Files({"C:\\f.txt"})}) {
    auto r = pipeline_->Capture(in);
    EXPECT_FALSE(r.has_value());
  }
}

}  // namespace
}  // namespace kavri::clipops
