/*
 * Checks what reaches the clipboard, the store and the keystroke service when entries are written
 * back or pasted. The fixture wires recording writers into the process-wide set and puts a fake
 * paste service into the platform, so a test can compare recorded calls, use counts and key flags
 * after each step. Both fakes can be told to fail, which shows where Paste stops. Because the
 * writers outlive a test, teardown replaces them, and the behaviour before any wiring is tested in
 * a separate process. The path splitter and the PNG conversion are also tested directly.
 */
#include "internal/clipops/paste.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/clipops/testutil.h"
#include "support/base64/base64.h"
#include "support/image/image.h"

namespace kavri::clipops {
namespace {

namespace fs = std::filesystem;
using store::Entry;
using testing::ImageFixture;
using testing::PathString;
using testing::WriteAll;

// Records what reaches the clipboard writers.
struct Clipboard {
  std::vector<std::string> calls;  // "text:...", "html:...|...", "image:<n bytes>", "files:a,b"
  std::string last_image;
  // Read at each call, so a test can make the writers fail after Wire has run. The call is
  // recorded even when the result is an error.
  support::Status fail = support::Ok();

  // The lambdas hold a pointer to this object, so they must be replaced before it is destroyed;
  // PasteTest does so in TearDown.
  void Wire() {
    WireClipboard(
        [this](std::string_view t) {
          // The view is copied into a string because it need not stay valid after the writer
          // returns.
          calls.push_back("text:" + std::string(t));
          return fail;
        },
        [this](std::string_view h, std::string_view t) {
          calls.push_back("html:" + std::string(h) + "|" + std::string(t));
          return fail;
        },
        [this](std::string_view png) {
          calls.push_back("image");
          // The call list gets just the word "image"; the bytes are kept here to be compared with
          // a fixture or decoded again.
          last_image = std::string(png);
          return fail;
        },
        [this](std::span<const std::string> paths) {
          std::string s = "files:";
          // Puts a comma before every path but the first: a and b become "files:a,b".
          for (size_t i = 0; i < paths.size(); ++i) s += (i ? "," : "") + paths[i];
          calls.push_back(s);
          return fail;
        });
  }
};

// Stands in for the keystroke service. It notes the flag of every request before giving its
// result, so a refused keystroke is counted too.
class FakePaste : public platwin::PasteInput {
 public:
  support::Status Paste(bool ctrl) override {
    ctrl_flags.push_back(ctrl);
    return result;
  }
  std::vector<bool> ctrl_flags;
  support::Status result = support::Ok();
};

class PasteTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first here and last in TearDown, so the store is set up before the
    // fakes are wired and outlasts their removal.
    StoreFixture::SetUp();
    clipboard_.Wire();
    paste_ = std::make_shared<FakePaste>();
    // The platform and the fixture share one fake, so a result set through paste_ later also
    // applies to calls made through plat_.
    plat_.Paste = paste_;
  }
  void TearDown() override {
    // Later tests see writers that record nothing.
    WireClipboard([](std::string_view) { return support::Ok(); },
                  [](std::string_view, std::string_view) { return support::Ok(); },
                  [](std::string_view) { return support::Ok(); },
                  [](std::span<const std::string>) { return support::Ok(); });
    StoreFixture::TearDown();
  }

  // Inserts an entry and returns it with its new identifier, which Paste needs to record a use. A
  // failed insert fails the test and leaves the identifier 0.
  Entry Stored(std::string type, std::string content,
               std::optional<std::string> html = std::nullopt) {
    Entry e;
    e.ContentType = std::move(type);
    e.Content = std::move(content);
    e.HTMLContent = std::move(html);
    // A small fixed time, so that a use stamped with the current clock in milliseconds is plainly
    // later.
    e.Timestamp = e.CreatedAt = e.SortAt = 100;
    auto id = store_->Insert(e);
    EXPECT_TRUE(id.has_value());
    e.ID = id.value_or(0);
    return e;
  }

  Clipboard clipboard_;
  std::shared_ptr<FakePaste> paste_;
  platwin::Platform plat_;
};

// Runs each content type through Paste without a keystroke. The entries are never inserted, yet
// Paste must succeed, so recording a use for an entry without a row is no error. The plain flag
// changes the outcome for rich text alone: the code entry ignores its HTML even with plain off,
// and an unknown type is written as text. The file case splits into five lines, of which three are
// blank; the space inside the second path stays.
TEST_F(PasteTest, WritesByContentType) {
  struct Case {
    Entry entry;
    bool plain;
    std::string want;
  } cases[] = {
      {Entry{.ContentType = "rich_text", .Content = "t", .HTMLContent = "<b>t</b>"}, false,
       "html:<b>t</b>|t"},
      {Entry{.ContentType = "rich_text", .Content = "t", .HTMLContent = "<b>t</b>"}, true,
       "text:t"},
      {Entry{.ContentType = "rich_text", .Content = "t"}, false, "text:t"},
      {Entry{.ContentType = "text", .Content = "hello"}, false, "text:hello"},
      {Entry{.ContentType = "code", .Content = "x;", .HTMLContent = "<i>x</i>"}, false, "text:x;"},
      {Entry{.ContentType = "url", .Content = "www.x"}, true, "text:www.x"},
      {Entry{.ContentType = "emoji_sync", .Content = "e"}, false, "text:e"},
      {Entry{.ContentType = "file", .Content = "\n  C:\\a.txt \n\n\tC:\\b c.txt\n  "}, false,
       "files:C:\\a.txt,C:\\b c.txt"},
      {Entry{.ContentType = "video", .Content = "D:\\m.mp4"}, true, "files:D:\\m.mp4"},
  };
  for (const auto& c : cases) {
    clipboard_.calls.clear();
    auto s = Paste(plat_, *store_, c.entry, c.plain, false);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    // Comparing the whole list also proves that exactly one writer ran.
    EXPECT_EQ(clipboard_.calls, std::vector<std::string>{c.want}) << c.entry.ContentType;
  }
  clipboard_.calls.clear();
  // WriteClipboard takes the same path as Paste but has no store, so the two forms of rich text
  // are checked through it as well.
  ASSERT_TRUE(WriteClipboard(
                  Entry{.ContentType = "rich_text", .Content = "t", .HTMLContent = "<b>t</b>"}, false)
                  .has_value());
  EXPECT_EQ(clipboard_.calls, std::vector<std::string>{"html:<b>t</b>|t"});
  clipboard_.calls.clear();
  ASSERT_TRUE(WriteClipboard(
                  Entry{.ContentType = "rich_text", .Content = "t", .HTMLContent = "<b>t</b>"}, true)
                  .has_value());
  EXPECT_EQ(clipboard_.calls, std::vector<std::string>{"text:t"});

  // Absent writers keep the installed ones.
  WireClipboard({}, {}, {}, {});
  clipboard_.calls.clear();
  // Had the empty functions been installed, this call would still succeed but record nothing; the
  // list below tells the two apart.
  ASSERT_TRUE(WriteText("kept").has_value());
  EXPECT_EQ(clipboard_.calls, std::vector<std::string>{"text:kept"});
}

// An empty content and one of blank lines both yield no paths, and the error must come before the
// files writer is called.
TEST_F(PasteTest, BlankFileListFails) {
  for (std::string content : {"", " \n\t\n "}) {
    auto s = WriteClipboard(Entry{.ContentType = "file", .Content = content}, false);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(), "clipops: empty file list");
  }
  EXPECT_TRUE(clipboard_.calls.empty());
}

TEST_F(PasteTest, ImageAttachmentsAreWrittenAsPNG) {
  std::string png = ImageFixture("quad.png");
  fs::path png_path = dir_.path() / "attachments" / "a.png";
  WriteAll(png_path, png);
  ASSERT_TRUE(WriteClipboard(Entry{.ContentType = "image", .Content = PathString(png_path)}, false)
                  .has_value());
  EXPECT_EQ(clipboard_.last_image, png);  // PNG goes through unchanged

  // The format is judged by the bytes, and each of these fails the PNG check and is transcoded.
  for (const char* f : {"quad.jpg", "quad.gif", "quad24.bmp", "quad-lossless.webp"}) {
    SCOPED_TRACE(f);
    std::string src = ImageFixture(f);
    fs::path p = dir_.path() / "attachments" / f;
    WriteAll(p, src);
    ASSERT_TRUE(
        WriteClipboard(Entry{.ContentType = "image", .Content = PathString(p)}, false).has_value());
    EXPECT_EQ(support::image::DetectFormat(clipboard_.last_image), support::image::Format::kPNG);
    // PNG keeps pixels exactly, so decoding the source and decoding the written image must agree,
    // even for the JPEG, whose own loss lies before both.
    auto want = support::image::Decode(src);
    auto got = support::image::Decode(clipboard_.last_image);
    ASSERT_TRUE(want.has_value() && got.has_value());
    EXPECT_EQ(got->width, want->width);
    EXPECT_EQ(got->rgba, want->rgba);
  }
}

TEST_F(PasteTest, ImageDataAddressesAreDecoded) {
  std::string png = ImageFixture("quad.png");
  std::string b64 = support::base64::Encode(png);
  // A line break inside the payload, as in wrapped base64, must be removed before decoding; the
  // result is the original file byte for byte.
  std::string wrapped = b64.substr(0, 40) + "\r\n" + b64.substr(40);
  ASSERT_TRUE(WriteClipboard(
                  Entry{.ContentType = "image", .Content = "data:image/png;base64," + wrapped}, false)
                  .has_value());
  EXPECT_EQ(clipboard_.last_image, png);

  // The space in front and the line feed behind must not hide the "data:" prefix, and the decoded
  // GIF still has to be transcoded.
  std::string gif = ImageFixture("quad.gif");
  ASSERT_TRUE(WriteClipboard(
                  Entry{.ContentType = "image",
                        .Content = " data:image/gif;base64," + support::base64::Encode(gif) + "\n"}, false)
                  .has_value());
  EXPECT_EQ(support::image::DetectFormat(clipboard_.last_image), support::image::Format::kPNG);

  // The first has no comma, the second nothing after it, and the third a payload outside the
  // base64 alphabet. All three fail while reading, so they share one prefix.
  for (std::string bad : {"data:image/png;base64", "data:image/png;base64,", "data:,!!!!"}) {
    auto s = WriteClipboard(Entry{.ContentType = "image", .Content = bad}, false);
    ASSERT_FALSE(s.has_value()) << bad;
    EXPECT_TRUE(s.error().Message().starts_with("clipops: read image attachment: "))
        << s.error().Message();
  }
}

TEST_F(PasteTest, ImageFailures) {
  // The row exists but its file was never written, so reading fails before anything else can
  // happen.
  Entry gone = Stored("image", PathString(dir_.path() / "attachments" / "gone.png"));
  auto s = Paste(plat_, *store_, gone, false, true);
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().Message().starts_with("clipops: read image attachment: "))
      << s.error().Message();
  EXPECT_TRUE(clipboard_.calls.empty());
  EXPECT_EQ(store_->Get(gone.ID)->UseCount, 0);  // a failed write is no use
  EXPECT_TRUE(paste_->ctrl_flags.empty());

  // The name ends in .png but the content does not start like one, so it goes to toPNG; the
  // decoder's message follows the prefix of the transcoding step.
  fs::path junk = dir_.path() / "attachments" / "junk.png";
  WriteAll(junk, "not an image at all");
  auto t = WriteClipboard(Entry{.ContentType = "image", .Content = PathString(junk)}, false);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().Message(), "clipops: transcode image attachment: image: unknown format");
}

// One entry is pasted five times, and the use count shows how far each call got: 1, 2, 3 and 4
// after the calls whose write succeeds, then still 4 when the writer fails.
TEST_F(PasteTest, PasteRecordsTheUseAndSendsTheKeystroke) {
  Entry e = Stored("text", "hi");
  ASSERT_TRUE(Paste(plat_, *store_, e, false, true).has_value());
  Entry after = *store_->Get(e.ID);
  EXPECT_EQ(after.UseCount, 1);
  EXPECT_GT(after.LastUsedAt, 100);
  // A use also moves the entry's sort position to the time of that use.
  EXPECT_EQ(after.SortAt, after.LastUsedAt);
  EXPECT_EQ(paste_->ctrl_flags, std::vector<bool>{true});

  // Paste off: the use is recorded, no keystroke.
  ASSERT_TRUE(Paste(plat_, *store_, e, true, false).has_value());
  EXPECT_EQ(store_->Get(e.ID)->UseCount, 2);
  EXPECT_EQ(paste_->ctrl_flags.size(), 1u);

  // No paste-input service: the use is recorded, nothing sent.
  ASSERT_TRUE(Paste(platwin::Platform{}, *store_, e, false, true).has_value());
  EXPECT_EQ(store_->Get(e.ID)->UseCount, 3);

  // A failing keystroke is returned after the write and the use.
  paste_->result = support::Err("keys: refused");
  auto s = Paste(plat_, *store_, e, false, true);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "clipops: paste keystroke: keys: refused");
  // The use was stored before the keystroke was refused and is not taken back.
  EXPECT_EQ(store_->Get(e.ID)->UseCount, 4);

  // A failing writer stops everything.
  paste_->result = support::Ok();
  clipboard_.fail = support::Err("clipboard: busy");
  auto w = Paste(plat_, *store_, e, false, true);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Message(), "clipops: write text: clipboard: busy");
  EXPECT_EQ(store_->Get(e.ID)->UseCount, 4);
  // One flag from the first paste and one from the refused keystroke; the failed write added none.
  EXPECT_EQ(paste_->ctrl_flags.size(), 2u);
}

// An entry with identifier -1 lives in memory and has no row. Recording its use must neither fail
// nor create one.
TEST_F(PasteTest, SessionEntryIsWrittenWithoutAUse) {
  Entry session{.ID = -1, .ContentType = "text", .Content = "in memory"};
  ASSERT_TRUE(Paste(plat_, *store_, session, false, false).has_value());
  EXPECT_EQ(clipboard_.calls, std::vector<std::string>{"text:in memory"});
  EXPECT_EQ(RowCount(), 0);
}

TEST_F(PasteTest, FailedUseRecordingSendsNothing) {
  Entry e = Stored("text", "x");
  // Closing the store makes recording the use fail after the clipboard write has already
  // succeeded.
  ASSERT_TRUE(store_->Close().has_value());
  auto s = Paste(plat_, *store_, e, false, true);
  ASSERT_FALSE(s.has_value());
  // Paste hands on this error without a prefix of its own, unlike the errors of the writers and
  // the keystroke.
  EXPECT_TRUE(s.error().Message().starts_with("store: bump use: ")) << s.error().Message();
  EXPECT_TRUE(paste_->ctrl_flags.empty());
}

TEST_F(PasteTest, SequentialPasteSkipsDeletedEntries) {
  Entry five = Stored("text", "five");
  Entry nine = Stored("text", "nine");
  Entry seven = Stored("text", "seven");
  // The deleted entry stays in the queue below, so the paster meets an identifier that no longer
  // loads.
  ASSERT_TRUE(store_->Delete(nine.ID).has_value());
  int marks = 0;
  SeqPaster p{.Store = store_, .Plat = plat_, .Plain = true, .MarkOwn = [&] { ++marks; }};
  // Four identifiers: the first call takes one and leaves 3, the second skips the deleted one,
  // pastes the next and leaves 1, and the third uses up -1 without a paste.
  SeqQueue q{.IDs = {five.ID, nine.ID, seven.ID, -1}};
  EXPECT_EQ(q.Len(), 4u);

  EXPECT_TRUE(p.PasteNext(q));
  EXPECT_EQ(clipboard_.calls.back(), "text:five");
  EXPECT_EQ(q.Len(), 3u);
  EXPECT_TRUE(p.PasteNext(q));
  EXPECT_EQ(clipboard_.calls.back(), "text:seven");
  EXPECT_EQ(q.Len(), 1u);
  EXPECT_FALSE(p.PasteNext(q));  // the session id never loads
  EXPECT_EQ(q.Len(), 0u);
  // A queue that is already empty gives false rather than reaching Next, which requires an entry.
  EXPECT_FALSE(p.PasteNext(q));
  // Two pastes succeeded, so there are two marks; skipped identifiers and empty queues add none.
  EXPECT_EQ(marks, 2);
  EXPECT_EQ(paste_->ctrl_flags, (std::vector<bool>{true, true}));
  EXPECT_EQ(store_->Get(five.ID)->UseCount, 1);

  // A failed paste gives false and consumes the identifier.
  clipboard_.fail = support::Err("clipboard: busy");
  SeqQueue one{.IDs = {five.ID, seven.ID}};
  EXPECT_FALSE(p.PasteNext(one));
  // The failed call stops at its entry instead of trying the next one, so the second identifier is
  // still waiting.
  EXPECT_EQ(one.IDs, std::vector<int64_t>{seven.ID});
  EXPECT_EQ(marks, 2);
}

TEST(SplitPaths, TrimsAndDropsBlankLines) {
  // Trimming follows Unicode: the no-break spaces around b go, as does the carriage return before
  // the line feed. The empty second line is dropped.
  EXPECT_EQ(splitPaths(" a \n\n\u00a0b\u00a0\r\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(splitPaths("").empty());
}

TEST(ToPNG, RejectsWhatCannotBeDecoded) {
  // A GIF signature with nothing after it is recognisable but cannot be decoded.
  auto r = toPNG("GIF89a");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("image: ")) << r.error().Message();
  std::string big = ImageFixture("quad.png");
  ASSERT_GE(big.size(), 24u);  // its header's width and height are rewritten below
  // Bytes 16 to 19 hold the width and 20 to 23 the height, high byte first. Setting bytes 18 and
  // 22 to 0x7f and the others to zero gives 0x7f00 twice. At four bytes a pixel that would be over
  // 4 GB.
  for (int i = 16; i < 24; ++i) big[i] = i % 4 == 2 ? '\x7f' : '\0';  // 32512 x 32512
  auto huge = toPNG(big);
  ASSERT_FALSE(huge.has_value());
  // The pixel data is still that of the small fixture, so the error has to come from the size in
  // the header.
  EXPECT_TRUE(support::Is(huge.error(), support::image::kErrTooLarge));
}

}  // namespace
}  // namespace kavri::clipops

namespace kavri::clipops {
namespace {

// The writers are process-wide and stay once installed, so the state before
// the shell installs them is seen in a fresh process ("threadsafe" death tests
// run the test again in a new one): each writer then writes nothing and
// reports success, and Paste still records the use.
TEST(PasteBeforeWiring, SucceedsWritesNothingAndRecordsTheUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit code carries the result: 0 when every check held, 1 when one did not, 2 when
  // the store did not open.
  EXPECT_EXIT(
      {
        auto s = store::Open("");
        if (!s) std::exit(2);
        Entry e;
        e.ContentType = "text";
        e.Content = "before wiring";
        e.Timestamp = e.CreatedAt = e.SortAt = 100;
        e.ID = (*s)->Insert(e).value_or(0);
        const bool pasted = Paste(platwin::Platform{}, **s, e, false, true).has_value();
        const bool written = WriteText("x").has_value() && WriteHTML("<b>x</b>", "x").has_value() &&
                             WriteImage("png").has_value() &&
                             WriteFiles(std::vector<std::string>{"a"}).has_value();
        auto after = (*s)->Get(e.ID);
        std::exit(pasted && written && after && after->UseCount == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kavri::clipops
