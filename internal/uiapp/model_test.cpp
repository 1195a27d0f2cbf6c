/*
 * Drives MainModel, the list model behind the history window, against a real store in a temporary
 * directory. The fixture's model has its clock and outward callbacks replaced, so time moves only
 * when a test moves it and side effects land as strings in one ordered log. Most tests follow one
 * path: write rows to the store, refresh or search the model, then compare its entries and counts
 * with what the store should list. Store writes alone do not change the model's page, and several
 * tests rely on that gap between write and reload. The last test checks the icon outlines and
 * needs no model.
 */
#include "internal/uiapp/model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/clipops/pipeline.h"
#include "internal/i18n/i18n.h"
#include "internal/store/bulk.h"
#include "internal/store/store.h"
#include "internal/thumbs/thumbs.h"
#include "internal/uiapp/icons.h"
#include "internal/uiapp/model_testutil.h"
#include "support/format.h"
#include "support/image/image.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

using store::Entry;

// 2024-03-09 10:00:00 UTC.
constexpr int64_t kBase = 1709978400000;

// The members are destroyed in reverse order, so the model and db_ let go of the store before the
// temporary directory object that holds its file goes away. The callbacks capture this, which is
// sound because m_ lives inside the fixture.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language is process-wide, and the expected texts such as "Copied" and "All types" are
    // the English ones. TearDown sets a language again so that this choice does not carry over
    // into other tests.
    i18n::Set(i18n::kEn);
    auto opened = store::Open(dir_.File("history.db"), {});
    ASSERT_TRUE(opened) << opened.error().Message();
    db_ = std::shared_ptr<store::Store>(std::move(*opened));
    m_.Store = db_;
    m_.now = [this] { return clock_; };
    // All callbacks write to the same log, so a test can check the order of effects across them as
    // well as whether each one happened.
    m_.Notify = [this](std::string_view title, std::string_view body) {
      log_.push_back("notify " + std::string(title) + ": " + std::string(body));
    };
    m_.OnChange = [this] { log_.push_back("change"); };
    m_.HideAfterCopy = [this] { log_.push_back("hide"); };
    // The attempt is logged before the failure is decided, so a failed paste still leaves its
    // "paste" line. Tests switch the outcome with paste_fails_.
    m_.Paste = [this](const Entry& e) -> support::Status {
      log_.push_back("paste " + e.Content);
      if (paste_fails_) return support::Err(support::New("clipboard busy"));
      return support::Ok();
    };
  }
  void TearDown() override { i18n::Set(i18n::kZh); }

  // Inserts a text entry whose sort time is kBase + i seconds, so a larger i
  // lists first.
  int64_t add(const std::string& content, int i, bool pinned = false,
              std::vector<std::string> tags = {}, std::string type = "text") {
    Entry e;
    e.ContentType = std::move(type);
    e.Content = content;
    e.Preview = content;
    // Rows are one second apart: add("x", 2) gets kBase + 2000 in all three time fields.
    // PinnedOrder below steps by single milliseconds instead, and is 0 for a row that is not
    // pinned.
    e.Timestamp = e.CreatedAt = e.SortAt = kBase + int64_t{i} * 1000;
    e.IsPinned = pinned;
    e.PinnedOrder = pinned ? kBase + i : 0;
    e.Tags = std::move(tags);
    auto id = db_->Insert(e);
    EXPECT_TRUE(id) << id.error().Message();
    // A failed insert has already been recorded by the EXPECT, and the test goes on with id 0.
    return id ? *id : 0;
  }

  std::vector<std::string> contents() const {
    std::vector<std::string> out;
    for (const Entry& e : m_.Entries) out.push_back(e.Content);
    return out;
  }

  bool exists(int64_t id) { return static_cast<bool>(db_->Get(id)); }

  support::testutil::TempDir dir_;
  std::shared_ptr<store::Store> db_;
  MainModel m_;
  // One hour after kBase, so the clock starts later than the rows the tests add a few seconds
  // after kBase, and a time taken from it can be told from a row's own.
  int64_t clock_ = kBase + 3'600'000;
  std::vector<std::string> log_;
  bool paste_fails_ = false;
};

// An entry that is handed to the model directly and never inserted. The tests that list such
// entries give them negative ids, which keeps them apart from stored rows, and the time fields
// keep their defaults.
Entry sessionEntry(int64_t id, const std::string& content, const std::string& type = "text") {
  Entry e;
  e.ID = id;
  e.ContentType = type;
  e.Content = content;
  e.Preview = content;
  return e;
}

// The first page holds rows 149 down to 50 and the second the remaining 50. Total is 150 from the
// first page on, because it counts all matches and not just the loaded ones.
TEST_F(ModelTest, PagesOfAHundredAppendInStoreOrder) {
  for (int i = 0; i < 150; ++i) add("row " + std::to_string(i), i);
  m_.Refresh();
  ASSERT_EQ(m_.Loaded, 100);
  EXPECT_EQ(m_.Total, 150);
  EXPECT_EQ(m_.Entries.front().Content, "row 149");
  m_.LoadMore();
  ASSERT_EQ(m_.Loaded, 150);
  EXPECT_EQ(m_.Total, 150);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(m_.Entries[i].Content, "row " + std::to_string(149 - i));
  m_.LoadMore();  // everything is loaded: nothing more
  EXPECT_EQ(m_.Loaded, 150);
}

TEST_F(ModelTest, SessionEntriesLeadTheFirstPageOnly) {
  for (int i = 0; i < 150; ++i) add("row " + std::to_string(i), i);
  // The callback returns the entries oldest first and the model lists them in reverse, so s3 comes
  // out on top.
  m_.SessionEntries = [] {
    return std::vector<Entry>{sessionEntry(-1, "s1"), sessionEntry(-2, "s2"),
                              sessionEntry(-3, "s3")};
  };
  m_.Refresh();
  // Three session entries plus a full page of 100 stored rows: session entries do not use up
  // places on the page.
  ASSERT_EQ(m_.Loaded, 103);
  EXPECT_EQ(m_.Total, 153);
  EXPECT_EQ(m_.Entries[0].Content, "s3");
  EXPECT_EQ(m_.Entries[1].Content, "s2");
  EXPECT_EQ(m_.Entries[2].Content, "s1");
  EXPECT_EQ(m_.Entries[3].Content, "row 149");
  // The next page has to start after the 100 stored rows, not after all 103 loaded entries.
  // Starting at 103 would skip rows 49, 48 and 47.
  m_.LoadMore();
  ASSERT_EQ(m_.Loaded, 153);
  EXPECT_EQ(m_.Total, 153);
  // The stored rows follow one another with no repeat and no gap.
  for (int i = 0; i < 150; ++i) {
    EXPECT_EQ(m_.Entries[3 + i].Content, "row " + std::to_string(149 - i)) << i;
  }
}

TEST_F(ModelTest, SearchAndTypeFilters) {
  add("Hello World", 1);
  add("goodbye", 2);
  add("https://example.com/hello", 3, false, {}, "url");
  m_.SessionEntries = [] {
    return std::vector<Entry>{sessionEntry(-1, "say hello"), sessionEntry(-2, "HELLO there"),
                              sessionEntry(-3, "http://hello", "url")};
  };
  struct Case {
    std::string search, type;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // Blanks search for nothing: everything, session entries unfiltered.
      {"   ",
       "",
       {"http://hello", "HELLO there", "say hello", "https://example.com/hello", "goodbye",
        "Hello World"}},
      // Stored rows match regardless of ASCII case, session entries only as typed.
      {"hello", "", {"http://hello", "say hello", "https://example.com/hello", "Hello World"}},
      {" HELLO ", "", {"HELLO there", "https://example.com/hello", "Hello World"}},
      {"hello", "url", {"http://hello", "https://example.com/hello"}},
      {"", "url", {"http://hello", "https://example.com/hello"}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    // Type is a plain field that the model reads when it loads, so it has to be set before
    // ApplySearch.
    m_.Type = c.type;
    m_.ApplySearch(c.search);
    EXPECT_EQ(contents(), c.want) << "search " << support::Quote(c.search) << " type " << c.type;
    // Every result here fits on one page, so Total, session entries included, must equal the
    // number of entries listed.
    EXPECT_EQ(m_.Total, static_cast<int64_t>(c.want.size()));
  }
}

// A search typed on past its last match needs no store to stay empty; a
// write between the keystrokes, on any path that can add a matching row (or
// a session entry that appears), makes the next keystroke reload and show it.
TEST_F(ModelTest, ASearchPastItsLastMatchShowsWhatWasWrittenSince) {
  const int64_t edited = add("unrelated", 1);
  // Captured by reference below, so an entry pushed here by the last case appears in the model's
  // next load without setting the callback again.
  std::vector<Entry> session;
  m_.SessionEntries = [&] { return session; };
  const auto entry = [](const std::string& content) {
    Entry e;
    e.ContentType = "text";
    e.Content = e.Preview = content;
    e.Timestamp = e.CreatedAt = e.SortAt = kBase + 60'000;
    return e;
  };
  struct Case {
    std::string name;
    // Returns void because the ASSERT macros need that. A failed ASSERT inside a writer leaves
    // only the writer, and the checks after the call still run.
    std::function<void(const Entry&)> write;
  };
  const Case cases[] = {
      {"a capture", [&](const Entry& e) { ASSERT_TRUE(db_->Insert(e)); }},
      {"sync's apply",
       [&](const Entry& e) {
         ASSERT_TRUE(db_->InsertBulk(e));
         db_->BuildSearchIndexSoon();
       }},
      {"an import",
       [&](const Entry& e) {
         auto import = store::TextImport::Start(*db_);
         ASSERT_TRUE(import) << import.error().Message();
         store::BulkTx bulk(db_->db());
         auto tx = bulk.Get();
         ASSERT_TRUE(tx) << tx.error().Message();
         ASSERT_TRUE(import->Insert(**tx, e, bulk.serial()));
         ASSERT_TRUE(bulk.Commit());
       }},
      {"another connection on the file",
       [&](const Entry& e) {
         // The row is written through a second Store on the same file, so the model's own Store
         // object takes no part in the write and the change must be noticed some other way.
         auto other = store::Open(dir_.File("history.db"), {});
         ASSERT_TRUE(other) << other.error().Message();
         ASSERT_TRUE((*other)->Insert(e));
         ASSERT_TRUE((*other)->Close());
       }},
      {"an edit of a row",
       [&](const Entry& e) {
         // Adds no row: the existing "unrelated" row is rewritten so that it starts to match.
         auto row = db_->Get(edited);
         ASSERT_TRUE(row);
         row->Content = row->Preview = e.Content;
         ASSERT_TRUE(db_->Update(*row));
       }},
      {"a session entry", [&](const Entry& e) { session.push_back(e); }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // Each case gets its own word, so rows left by earlier cases never match. For i = 0 the
    // searches are "zqa", "zqa1" and "zqa12", and the row written before the last one reads "row
    // of zqa12".
    const std::string word = "zq" + std::string(1, static_cast<char>('a' + i));
    m_.ApplySearch(word);
    ASSERT_EQ(m_.Total, 0);
    m_.ApplySearch(word + "1");  // the store's answer is known: still none
    EXPECT_EQ(m_.Total, 0);
    EXPECT_EQ(m_.Loaded, 0);
    EXPECT_TRUE(m_.Entries.empty());
    c.write(entry("row of " + word + "12"));
    m_.ApplySearch(word + "12");
    EXPECT_EQ(contents(), std::vector<std::string>{"row of " + word + "12"});
    EXPECT_EQ(m_.Total, 1);
    EXPECT_EQ(m_.Loaded, 1);
  }
}

// The store is asked again unless the new search only grew at its end, cut
// between two characters, under the same type: a search that lost its end,
// one whose added bytes complete its last character, and another type can
// all match rows the empty one did not.
TEST_F(ModelTest, ASearchThatDidNotOnlyGrowAsksTheStoreAgain) {
  add("zebra", 1);
  add("caf\xC3\xA9", 2);  // "café"
  add("zqz", 3);
  struct Case {
    std::string first, firstType, then;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"zeq", "", "ze", {"zebra"}},
      {"caf\xC3", "", "caf\xC3\xA9", {"caf\xC3\xA9"}},
      {"zq", "code", "zqz", {"zqz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(support::Quote(c.first) + " then " + support::Quote(c.then));
    m_.Type = c.firstType;
    m_.ApplySearch(c.first);
    ASSERT_EQ(m_.Total, 0);
    // The type changes before the second search. In the last case the text only grows, from "zq"
    // to "zqz", but the first answer was for "code" alone and says nothing about the text row
    // "zqz".
    m_.Type = "";
    m_.ApplySearch(c.then);
    EXPECT_EQ(contents(), c.want);
    EXPECT_EQ(m_.Total, static_cast<int64_t>(c.want.size()));
  }
}

// A capture put on the page from its report lists what the store's reload
// lists (the reload confirms it: RefreshChanged is false), or, where its
// place or the count is not certain, is left to the reload with nothing
// changed.
TEST_F(ModelTest, ACaptureTakenFromItsReportIsWhatTheReloadLists) {
  struct Case {
    const char* name;
    int rows, pinned;  // unpinned rows "row i" at i s, pinned "pin i" after them
    std::string text;  // the capture ("row 2" merges into that row)
    int at;            // its time, seconds after kBase
    int64_t limit;     // the history limit (0 none)
    // The page's state before it.
    std::function<void(MainModel&)> set;
    bool taken;
    bool confirmed = true;  // the reload lists the same
  };
  const auto none = [](MainModel&) {};
  // The two limit cases mark the boundary: three rows and a new one make four, which a limit of 4
  // still holds, while a limit of 3 is exceeded and the capture is left to the reload. In "older
  // than the first row" the capture's time is 1 s, behind "row 2" at 2 s, so it does not belong on
  // top.
  const std::vector<Case> cases = {
      {"new on a short page", 3, 0, "new", 500, 0, none, true},
      {"new on a full page", 150, 0, "new", 500, 0, none, true},
      {"merged from the page", 5, 0, "row 2", 500, 0, none, true},
      {"merged from beyond the page", 150, 0, "row 3", 500, 0, none, true},
      {"under the pinned rows", 3, 2, "new", 500, 0, none, true},
      {"into an empty history", 0, 0, "new", 500, 0, none, true},
      {"under the limit", 3, 0, "new", 500, 4, none, true},
      {"a page of pinned rows alone", 0, 2, "new", 500, 0, none, false},
      {"older than the first row", 3, 0, "new", 1, 0, none, false},
      {"merged into a pinned row", 3, 1, "pin 0", 500, 0, none, false},
      {"over the limit", 3, 0, "new", 500, 3, none, false},
      {"a search", 3, 0, "new", 500, 0, [](MainModel& m) { m.Search = "row"; }, false},
      {"a type filter", 3, 0, "new", 500, 0, [](MainModel& m) { m.Type = "text"; }, false},
      {"a pending search edit", 3, 0, "new", 500, 0,
       [](MainModel& m) { m.searchChangedAt = kBase; }, false},
      {"session rows on the page", 3, 0, "new", 500, 0,
       [](MainModel& m) {
         m.SessionEntries = [] { return std::vector<Entry>{sessionEntry(-1, "kept")}; };
         // The callback alone changes nothing on the page; the refresh puts the session row there
         // before the capture arrives.
         m.Refresh();
       },
       false},
      // A row another writer added that the page has not seen: the page takes
      // the capture all the same, and the reload brings the row.
      {"a write the page has not seen", 3, 0, "new", 500, 0, none, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own database file, so no rows or counts carry over. Replacing db_ makes
    // add() write to the new store, and a local model is used because m_ still points at the store
    // from SetUp.
    auto opened = store::Open(dir_.File("capture-" + std::to_string(n++) + ".db"), {});
    ASSERT_TRUE(opened) << opened.error().Message();
    db_ = std::shared_ptr<store::Store>(std::move(*opened));
    for (int i = 0; i < c.rows; ++i) add("row " + std::to_string(i), i);
    for (int i = 0; i < c.pinned; ++i) add("pin " + std::to_string(i), c.rows + i, true);
    MainModel m;
    m.Store = db_;
    m.now = [this] { return clock_; };
    auto settings = std::make_shared<Settings>();
    settings->MaxHistory = c.limit;
    m.Settings = settings;
    m.Refresh();
    // The state is changed after the refresh and the snapshot is taken after the change, so a
    // refused capture is compared with the page exactly as the case left it.
    c.set(m);
    // At 400 s this row is newer than the case's three rows, at 0 to 2 s, and older than the
    // capture at 500 s. The reload must therefore list it second, at index 1.
    if (!c.confirmed) add("unseen", 400);
    const std::vector<Entry> before = m.Entries;
    const int64_t total = m.Total;

    clipops::Pipeline pipeline(db_, dir_.str());
    // The pipeline and the model get the same limit: the model has to judge from its own setting
    // whether the capture went over it.
    pipeline.SetOptions({.MaxHistory = c.limit});
    auto got = pipeline.Capture(
        {.Text = c.text, .SourceApp = "app.exe", .CapturedAt = kBase + int64_t{c.at} * 1000});
    ASSERT_TRUE(got) << got.error().Message();
    // The second argument tells whether the history grew. A capture that merged into an existing
    // row moves that row and must leave Total as it was.
    ASSERT_EQ(m.TakeCaptured(got->Entry, !got->Duplicate), c.taken);
    if (!c.taken) {
      EXPECT_EQ(m.Entries, before);
      EXPECT_EQ(m.Total, total);
      continue;
    }
    ASSERT_GT(m.Entries.size(), static_cast<size_t>(c.pinned));
    EXPECT_EQ(m.Entries[static_cast<size_t>(c.pinned)].Content, c.text) << "under the pinned rows";
    // A confirmed page keeps the very rows the last pass was declared with
    // (its texts are views of them): no pass follows to take new ones.
    const char* shown = m.Entries[static_cast<size_t>(c.pinned)].Content.data();
    EXPECT_EQ(m.RefreshChanged(), !c.confirmed);
    if (c.confirmed) {
      // Addresses are compared, not texts, so a page replaced by equal copies would fail here.
      EXPECT_EQ(m.Entries[static_cast<size_t>(c.pinned)].Content.data(), shown);
    } else {
      EXPECT_EQ(m.Entries[1].Content, "unseen");
    }
  }
}

// With the store closed the search cannot load. The old entries and total stay, and the empty log
// shows that neither a notice nor a change was sent.
TEST_F(ModelTest, AFailingStoreKeepsTheList) {
  add("kept", 1);
  m_.Refresh();
  ASSERT_EQ(m_.Loaded, 1);
  ASSERT_TRUE(db_->Close());
  m_.ApplySearch("other");
  EXPECT_EQ(contents(), std::vector<std::string>{"kept"});
  EXPECT_EQ(m_.Total, 1);
  EXPECT_TRUE(log_.empty());
}

TEST_F(ModelTest, SearchDebounceSettlesAfterSixtyMilliseconds) {
  EXPECT_FALSE(m_.SearchSettled());  // nothing pending
  m_.TouchSearch();
  clock_ += 20;
  m_.TouchSearch();  // a second edit starts the wait again
  // 59 ms after the second edit is 79 ms after the first, so a wait counted from the first edit
  // would already be over.
  clock_ += 59;
  EXPECT_FALSE(m_.SearchSettled());
  EXPECT_EQ(m_.SearchSettlesIn(), 1);
  clock_ += 1;
  // Reports the end of the wait once: the call that returns true also clears searchChangedAt,
  // which is why the same question is answered with false right after.
  EXPECT_TRUE(m_.SearchSettled());
  EXPECT_EQ(m_.searchChangedAt, 0);
  EXPECT_FALSE(m_.SearchSettled());
  m_.TouchSearch();
  m_.ApplySearch("x");  // applying clears a pending edit
  EXPECT_EQ(m_.searchChangedAt, 0);
}

TEST_F(ModelTest, ActivateCopiesNotifiesAppliesThePolicyAndHides) {
  m_.Settings = std::make_shared<Settings>();
  m_.Settings->DeleteAfterPaste = true;
  const int64_t id = add("a", 1);
  m_.Refresh();

  m_.activate(1);  // past the end: nothing at all
  EXPECT_TRUE(log_.empty());

  paste_fails_ = true;
  m_.activate(0);
  // Even a failed copy sends a change and hides the window, but there is no notice and the row
  // stays.
  EXPECT_EQ(log_, (std::vector<std::string>{"paste a", "change", "hide"}));
  EXPECT_TRUE(exists(id)) << "a failed paste must not run the after-paste policy";
  EXPECT_EQ(db_->Get(id)->UseCount, 0);

  log_.clear();
  paste_fails_ = false;
  m_.activate(0);
  // One of the two changes comes from the reload after the policy deleted the row, the other from
  // activate itself, as in the failed run above.
  EXPECT_EQ(log_, (std::vector<std::string>{"paste a", "notify Kavri: Copied", "change", "change",
                                            "hide"}));
  EXPECT_FALSE(exists(id));
  EXPECT_EQ(m_.Loaded, 0);
}

TEST_F(ModelTest, CopyWithNoticeTellsFailure) {
  const int64_t id = add("a", 1);
  m_.Refresh();
  paste_fails_ = true;
  EXPECT_FALSE(m_.CopyWithNotice(m_.Entries[0]));
  EXPECT_EQ(log_, (std::vector<std::string>{"paste a", "notify Kavri: Copy failed"}));
  EXPECT_EQ(db_->Get(id)->UseCount, 0) << "no use is recorded for a failed copy";
  log_.clear();
  paste_fails_ = false;
  EXPECT_TRUE(m_.CopyWithNotice(m_.Entries[0]));
  EXPECT_EQ(log_, (std::vector<std::string>{"paste a", "notify Kavri: Copied"}));
  auto after = db_->Get(id);
  EXPECT_EQ(after->UseCount, 1);
  // The time of use is the model's replaced clock, not the system's.
  EXPECT_EQ(after->LastUsedAt, clock_);
}

// Pinned or tagged rows are never deleted, but they can still move to the top. For a plain row
// with both settings on, deletion wins: {false, false, true, true} ends with the row gone.
TEST_F(ModelTest, AfterPastePolicy) {
  struct Case {
    bool pinned, tagged, move, del;
    bool kept, moved;
  };
  const Case cases[] = {
      {false, false, false, false, true, false}, {false, false, true, false, true, true},
      {false, false, false, true, false, false}, {false, false, true, true, false, false},
      {true, false, true, true, true, true},     {false, true, true, true, true, true},
      {true, true, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pinned " << c.pinned << " tagged " << c.tagged << " move "
                                    << c.move << " delete " << c.del);
    const int64_t id = add(
        "e", 1, c.pinned, c.tagged ? std::vector<std::string>{"work"} : std::vector<std::string>{});
    m_.Settings = std::make_shared<Settings>();
    m_.Settings->MoveToTopAfterPaste = c.move;
    m_.Settings->DeleteAfterPaste = c.del;
    m_.Refresh();
    // Each case deletes its row at the end, so exactly one is loaded here.
    ASSERT_EQ(m_.Loaded, 1);
    clock_ += 1000;
    log_.clear();
    m_.AfterPaste(m_.Entries[0]);
    EXPECT_EQ(log_, std::vector<std::string>{"change"});
    EXPECT_EQ(exists(id), c.kept);
    if (c.kept) {
      // A moved row takes the model's current time as its sort time; an unmoved one keeps kBase +
      // 1000.
      EXPECT_EQ(db_->Get(id)->SortAt == clock_, c.moved);
    }
    (void)db_->Delete(id);
  }
  // Without settings nothing happens, not even a reload.
  m_.Settings = nullptr;
  m_.Refresh();
  // Inserted after the refresh, so Loaded would turn from 0 to 1 if AfterPaste reloaded the list.
  const int64_t f = add("f", 2);
  log_.clear();
  m_.Settings = nullptr;
  m_.AfterPaste(Entry{.ID = f});
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(m_.Loaded, 0) << "the list was not reloaded";
}

TEST_F(ModelTest, PinAndDelete) {
  const int64_t older = add("older", 1);
  add("newer", 2);
  m_.Refresh();
  ASSERT_EQ(contents(), (std::vector<std::string>{"newer", "older"}));
  m_.TogglePin(m_.Entries[1]);
  EXPECT_EQ(contents(), (std::vector<std::string>{"older", "newer"}));
  EXPECT_TRUE(m_.Entries[0].IsPinned);
  // Pinning stamps the row with the model's clock, and unpinning sets the stamp back to 0.
  EXPECT_EQ(m_.Entries[0].PinnedOrder, clock_);
  m_.TogglePin(m_.Entries[0]);
  EXPECT_EQ(contents(), (std::vector<std::string>{"newer", "older"}));
  EXPECT_EQ(db_->Get(older)->PinnedOrder, 0);

  std::vector<int64_t> unwatched;
  m_.Unwatch = [&](int64_t id) { unwatched.push_back(id); };
  // A planted bitmap shows that deleting a row also drops its cached picture, which would
  // otherwise stay under an id no longer in use.
  m_.leadCache[older] = nodra::gfx::Bitmap{};
  m_.DeleteEntry(m_.Entries[1]);
  EXPECT_EQ(contents(), std::vector<std::string>{"newer"});
  EXPECT_EQ(unwatched, std::vector<int64_t>{older});
  EXPECT_FALSE(m_.leadCache.contains(older));
}

using uiapp::testing::WritePNG;

// Counts the files in the .thumbs folder beside the pictures. If that folder does not exist, ec is
// set and the count is 0, so a removed folder and an empty one look the same.
size_t cachedThumbnails(const std::string& folder) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(std::filesystem::path(folder) / ".thumbs", ec);
       !ec && it != std::filesystem::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

TEST_F(ModelTest, ClearHistoryKeepsPinnedAndTaggedAndDropsThumbnails) {
  for (int i = 0; i < 5; ++i) add("pinned " + std::to_string(i), i, true);
  for (int i = 0; i < 3; ++i) add("tagged " + std::to_string(i), i, false, {"t"});
  for (int i = 0; i < 18; ++i) add("other " + std::to_string(i), i);
  const std::string a = dir_.File("a.png"), b = dir_.File("b.png");
  WritePNG(a, 400, 200);
  WritePNG(b, 30, 30);
  const int64_t img = add(a, 30, false, {}, "image");
  // A file entry holds one path per line, here with blanks around the second. The thumbnail of
  // b.png belongs to this entry alone, so it is dropped only if the line is split off and trimmed.
  const int64_t files = add(a + "\n  " + b + "  \n", 31, false, {}, "file");
  ASSERT_TRUE(thumbs::Thumbnail(a, 320));
  ASSERT_TRUE(thumbs::Thumbnail(b, 320));
  ASSERT_EQ(cachedThumbnails(dir_.str()), 2u);
  std::vector<int64_t> unwatched;
  m_.Unwatch = [&](int64_t id) { unwatched.push_back(id); };
  m_.leadCache[img] = nodra::gfx::Bitmap{};

  // 18 plain rows, the image and the file entry make 20 deleted; 5 pinned and 3 tagged rows make
  // the 8 that stay.
  EXPECT_EQ(m_.ClearHistory(), 20);
  EXPECT_EQ(m_.Loaded, 8);
  EXPECT_EQ(m_.Total, 8);
  for (const Entry& e : m_.Entries) EXPECT_TRUE(e.IsPinned || !e.Tags.empty()) << e.Content;
  EXPECT_EQ(cachedThumbnails(dir_.str()), 0u);
  EXPECT_EQ(unwatched.size(), 20u);
  EXPECT_FALSE(m_.leadCache.contains(img));
  EXPECT_FALSE(exists(files));

  ASSERT_TRUE(db_->Close());
  EXPECT_EQ(m_.ClearHistory(), 0) << "a failing list deletes nothing";
}

TEST_F(ModelTest, RowLeadCachesOnlySuccesses) {
  const std::string path = dir_.File("pic.png");
  Entry image = sessionEntry(7, path, "image");
  EXPECT_FALSE(m_.RowLead(image)) << "the file is missing";
  EXPECT_TRUE(m_.leadCache.empty());
  WritePNG(path, 640, 160);
  auto lead = m_.RowLead(image);  // tried again, now with a file
  ASSERT_TRUE(lead);
  // The picture is scaled to fit 320 and keeps its shape: 640 by 160 becomes 320 by 80.
  EXPECT_EQ(lead->Width, 320);
  EXPECT_EQ(lead->Height, 80);
  std::filesystem::remove(std::filesystem::path(path));
  // With both the picture and its thumbnail on disk gone, the next lead can come only from
  // leadCache. Once InvalidateLead drops that too, the lookup fails.
  thumbs::RemoveCached(path);
  EXPECT_TRUE(m_.RowLead(image)) << "kept in the cache";
  m_.InvalidateLead(7);
  EXPECT_FALSE(m_.RowLead(image));

  for (const Entry& none :
       {sessionEntry(8, "data:image/png;base64,AAAA", "image"), sessionEntry(9, "", "image"),
        sessionEntry(10, "", "file"), sessionEntry(11, path, "text")}) {
    EXPECT_FALSE(m_.RowLead(none)) << none.ContentType << " " << none.Content;
  }
  EXPECT_TRUE(m_.leadCache.empty());
}

// A fixed zone eight hours east of UTC without summer time, for one test.
class FixedZone : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    const char* old = std::getenv("TZ");
    // Copied at once, because changing the environment may invalidate the pointer getenv returned.
    // had_ keeps an unset TZ apart from an empty one, so that TearDown can restore either.
    if (old) old_ = old;
    had_ = old != nullptr;
    // The sign in a POSIX TZ string is reversed: -8 means eight hours ahead of UTC.
    setZone("XST-8");
  }
  void TearDown() override {
    if (had_) {
      setZone(old_.c_str());
    } else {
      setZone(nullptr);
    }
    ModelTest::TearDown();
  }
  static void setZone(const char* zone) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, so a null zone unsets it here as unsetenv
    // does in the other branch. The C library is then told to read TZ again.
    _putenv_s("TZ", zone ? zone : "");
    _tzset();
#else
    if (zone) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }
  bool had_ = false;
  std::string old_;
};

TEST_F(FixedZone, TimeLabels) {
  // 2024-03-09 15:30:00 local (07:30 UTC).
  constexpr int64_t kMidnight = 1709913600000;  // 2024-03-09 00:00 local
  clock_ = kMidnight + 15 * 3'600'000 + 30 * 60'000;
  struct Case {
    int64_t at;
    std::string want;
  };
  // Both midnights belong to the older side: kMidnight reads "Yesterday" and one millisecond later
  // reads as a time, while exactly one day earlier already reads as a date. The last case goes
  // back 400 days: 366 to 2023-03-09, across the leap day, and 34 more to 2023-02-03.
  const Case cases[] = {
      {kMidnight + 1, "00:00:00"},
      {kMidnight + 9 * 3'600'000 + 5 * 60'000 + 7'000, "09:05:07"},
      {kMidnight, "Yesterday"},
      {kMidnight - 1, "Yesterday"},  // 23:59:59.999 yesterday
      {kMidnight - 86'400'000 + 1, "Yesterday"},
      {kMidnight - 86'400'000, "2024-03-08"},
      {kMidnight - 400LL * 86'400'000, "2023-02-03"},
  };
  for (const Case& c : cases) {
    Entry e;
    e.SortAt = c.at;
    EXPECT_EQ(m_.TimeLabel(e), c.want) << c.at;
  }
}

TEST_F(ModelTest, TypeLabelsAndChoices) {
  const std::vector<std::string> want = {"",          "text",  "code", "url",
                                         "rich_text", "image", "file", "video"};
  EXPECT_EQ(MainModel::TypeChoices(), want);
  const std::vector<std::string> labels = {"All types", "Text",  "Code", "URL",
                                           "Rich Text", "Image", "File", "Video"};
  // The two lists run in parallel, so a new type needs its place in both. The empty type stands
  // for no filter, and a type without a label is shown under its own name.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(MainModel::TypeLabel(want[i]), labels[i]);
  EXPECT_EQ(MainModel::TypeLabel("sticker"), "sticker");
}

TEST(Icons, StrokedOnTheTwentyFourUnitGrid) {
  for (const nodra::gfx::Icon* icon : {&CopyIcon(), &PinIcon(), &DeleteIcon(), &ClearIcon()}) {
    EXPECT_EQ(icon->ViewBox, 24);
    EXPECT_EQ(icon->Stroke, 2);
    EXPECT_EQ(icon->Cap, nodra::gfx::StrokeCap::kRound);
    EXPECT_EQ(icon->Join, nodra::gfx::StrokeJoin::kRound);
    ASSERT_FALSE(icon->Commands.empty());
    EXPECT_EQ(icon->Commands.front().Kind, nodra::gfx::PathCommandKind::kMove);
    for (const auto& c : icon->Commands) {
      // A close command brings no new point, so there is nothing to measure.
      if (c.Kind == nodra::gfx::PathCommandKind::kClose) continue;
      std::vector<nodra::gfx::Point> points{c.Point};
      // A quadratic curve stays within the triangle of its end points and control point, so
      // checking the control point as well keeps the whole curve inside the bounds.
      if (c.Kind == nodra::gfx::PathCommandKind::kQuadratic) points.push_back(c.Control1);
      for (const auto& p : points) {
        // Inside the grid with room for half the stroke.
        EXPECT_GE(p.X, 1);
        EXPECT_LE(p.X, 23);
        EXPECT_GE(p.Y, 1);
        EXPECT_LE(p.Y, 23);
      }
    }
  }
}

}  // namespace
}  // namespace kavri::uiapp
