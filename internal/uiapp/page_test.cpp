// The history window's page in a headless window on the manual clock, over a
// real store file: the search debounce, the clear icon and the type chips,
// the empty list, paging, the rows (names, dividers, lead thumbnails, the
// actions and their notices), the split view, the selection follow-up, the
// context menu and the accessible names.
#include "nodra/base/page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/store/store.h"
#include "internal/thumbs/thumbs.h"
#include "internal/uiapp/model.h"
#include "internal/uiapp/model_testutil.h"
#include "internal/uiapp/page_testutil.h"
#include "nodra/app/window_testutil.h"
#include "nodra/base/frame.h"
#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/waker.h"
#include "nodra/ui/ui.h"
#include "support/clock.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

using nodra::app::kMs;
using nodra::gfx::PointerButton;
using nodra::gfx::PointerEventKind;
using nodra::platform::AccessibilityNode;
using store::Entry;

using testing::HistoryPageTest;
using testing::kPageClock;

// ---- Search and filters ----

TEST_F(HistoryPageTest, TypingReloadsOnceSixtyMillisecondsAfterTheLastKey) {
  add("apple pie", 1);
  add("banana", 2);
  Open();
  const int before = reloads_;
  for (const char* key : {"a", "p", "p"}) {
    Type(key);
    // Each edit asks for the frame that settles it, the first one too.
    const auto [delay, wanted] = canvas_->NextFrame();
    EXPECT_TRUE(wanted) << key;
    EXPECT_LE(delay, 60 * kMs) << key;
    timers_->Advance(20 * kMs);
  }
  EXPECT_EQ(m_.Search, "app");
  EXPECT_NE(m_.searchChangedAt, 0);
  EXPECT_EQ(reloads_, before) << "no reload while typing";
  const int64_t last = timers_->Now() - 20 * kMs;

  // No further input: the page's own frame request brings the reload.
  Handlers().FramePresented();  // the typed pass's frame is on screen
  for (int i = 0; i < 10 && reloads_ == before; ++i) ASSERT_TRUE(RedrawsBy(1));
  EXPECT_EQ(reloads_, before + 1);
  EXPECT_GE(timers_->Now() - last, 60 * kMs);
  ASSERT_EQ(m_.Entries.size(), 1u);
  EXPECT_EQ(m_.Entries[0].Content, "apple pie");
  RedrawsBy(3);  // the caret's blink, say
  EXPECT_EQ(reloads_, before + 1) << "settled once";
}

// A key typed on past the last match reloads in its own pass, without the
// store and without a debounce; after a write it waits for the debounce as
// any other edit, and the reload shows the new row.
TEST_F(HistoryPageTest, TypingPastTheLastMatchReloadsAtOnceUntilAWrite) {
  add("apple", 1);
  Open();
  Type("q");
  EXPECT_NE(m_.searchChangedAt, 0) << "the store's answer is not known yet";
  timers_->Advance(60 * kMs);
  Redraw();
  ASSERT_EQ(m_.searchChangedAt, 0);
  ASSERT_TRUE(m_.Entries.empty());
  const int before = reloads_;
  Type("x");
  EXPECT_EQ(m_.searchChangedAt, 0) << "nothing pending";
  EXPECT_EQ(reloads_, before + 1) << "reloaded by the typed pass";
  EXPECT_EQ(m_.Search, "qx");
  EXPECT_TRUE(m_.Entries.empty());
  EXPECT_TRUE(drew("No items"));

  add("qxy, added since", 2);
  Type("y");
  EXPECT_NE(m_.searchChangedAt, 0) << "written since: the store is asked after the debounce";
  EXPECT_EQ(reloads_, before + 1);
  timers_->Advance(60 * kMs);
  Redraw();
  EXPECT_EQ(m_.searchChangedAt, 0);
  ASSERT_EQ(m_.Entries.size(), 1u);
  EXPECT_EQ(m_.Entries[0].Content, "qxy, added since");
}

// The debounce's frame replays the typed pass when the reload finds the rows
// the list shows (no new pass, the rows kept); other rows get the pass that
// shows them.
TEST_F(HistoryPageTest, TheDebounceFrameReplaysThePassWhileTheRowsStay) {
  add("apple pie", 1);
  add("apple tart", 2);
  add("banana", 3);
  Open();
  const auto settle = [&] {
    const int before = reloads_;
    Handlers().FramePresented();  // the typed pass's frame is on screen
    for (int i = 0; i < 20 && reloads_ == before; ++i) ASSERT_TRUE(RedrawsBy(1));
    EXPECT_EQ(reloads_, before + 1);
    EXPECT_EQ(m_.searchChangedAt, 0);
  };
  Type("app");
  settle();
  ASSERT_EQ(m_.Entries.size(), 2u);
  struct Case {
    std::string typed;
    std::vector<std::string> want, gone;
    bool replayed;
  };
  const Case cases[] = {
      {"l", {"apple tart", "apple pie"}, {"banana"}, true},  // "appl": the same rows
      {"e p", {"apple pie"}, {"apple tart", "banana"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(m_.Search + c.typed);
    const Entry* rows = m_.Entries.data();
    const uint64_t replays = page_->Kept().reused;
    Type(c.typed);
    settle();
    std::vector<std::string> shown;
    for (const Entry& e : m_.Entries) shown.push_back(e.Content);
    EXPECT_EQ(shown, c.want);
    EXPECT_EQ(m_.Total, static_cast<int64_t>(c.want.size()));
    EXPECT_EQ(page_->Kept().reused > replays, c.replayed);
    EXPECT_EQ(m_.Entries.data() == rows, c.replayed);
    // The published frame shows them, and no other.
    for (const std::string& w : c.want) EXPECT_NE(node(w), nullptr) << w;
    for (const std::string& g : c.gone) EXPECT_EQ(node(g), nullptr) << g;
  }
}

TEST_F(HistoryPageTest, TheClearIconReloadsAtOnceAndGoes) {
  add("apple", 1);
  add("banana", 2);
  Open();
  EXPECT_EQ(node("Clear search"), nullptr) << "nothing to clear";
  m_.ApplySearch("apple");
  Redraw();
  ASSERT_EQ(m_.Entries.size(), 1u);
  const int before = reloads_;
  Click("Clear search");
  EXPECT_EQ(reloads_, before + 1);
  EXPECT_EQ(m_.Search, "");
  EXPECT_EQ(m_.Entries.size(), 2u);
  EXPECT_EQ(node("Clear search"), nullptr);
  EXPECT_EQ(m_.searchChangedAt, 0) << "no second reload pending";
}

TEST_F(HistoryPageTest, OnlyAnotherChipReloads) {
  add("hello", 1);
  add("int main()", 2, "code");
  Open();
  for (const std::string& v : MainModel::TypeChoices()) {
    EXPECT_NE(node(MainModel::TypeLabel(v)), nullptr) << v;
  }
  const int before = reloads_;
  Click("All types");
  EXPECT_EQ(reloads_, before) << "the chosen chip";
  Click("Code");
  EXPECT_EQ(m_.Type, "code");
  EXPECT_EQ(reloads_, before + 1);
  ASSERT_EQ(m_.Entries.size(), 1u);
  EXPECT_EQ(m_.Entries[0].Content, "int main()");
}

// ---- The list ----

TEST_F(HistoryPageTest, AnEmptyHistorySaysSoWithoutSplitViewOrLoadMore) {
  m_.SplitView = m_.WindowWide = true;
  Open(1000, 520);
  EXPECT_TRUE(drew("No items"));
  EXPECT_EQ(node("Details"), nullptr) << "no split view";
  EXPECT_EQ(node("Load More"), nullptr);
}

TEST_F(HistoryPageTest, LoadMoreShowsWhileRowsAreLeft) {
  struct Case {
    int rows;
    bool shown;
  };
  for (const Case c : {Case{100, false}, Case{101, true}}) {
    SCOPED_TRACE(c.rows);
    addRows(c.rows - static_cast<int>(m_.Total));
    Open();
    EXPECT_EQ(node("Load More") != nullptr, c.shown);
    if (c.shown) {
      Click("Load More");
      EXPECT_EQ(m_.Loaded, 101);
      EXPECT_EQ(node("Load More"), nullptr);
    }
    Close();
  }
}

// A search whose rows fit one page takes "Load More" away, and the list
// grows into its room in that same pass: it declares the rows the grown
// list shows, and two more below them, in that very frame.
TEST_F(HistoryPageTest, ASearchThatEndsLoadMoreFillsTheGrownListAtOnce) {
  addRows(150);
  Open();
  ASSERT_NE(node("Load More"), nullptr);
  const nodra::base::ScrollState& scroll = *m_.List.list.Scroll;
  const float before = scroll.Viewport;
  Type("row 1");  // row 1, rows 10 to 19 and rows 100 to 149
  timers_->Advance(60 * kMs);
  ASSERT_TRUE(window_->CallRedraw());
  ASSERT_EQ(m_.Entries.size(), 61u);
  EXPECT_EQ(node("Load More"), nullptr);
  EXPECT_GT(scroll.Viewport, before);
  EXPECT_GE(m_.List.list.Last, m_.List.rowAt(scroll.Offset + scroll.Viewport) + 2);
}

TEST_F(HistoryPageTest, EveryRowButTheLastHasADivider) {
  addRows(3);
  Open();
  EXPECT_EQ(dividers(), 2);
}

TEST_F(HistoryPageTest, RowsAreNamedByTheirPreview) {
  struct Case {
    const char* type;
    const char* content;
    const char* preview;
    const char* name;
  };
  const Case cases[] = {
      {"image", "/home/me/shots/cat.png", "[Image Content]", "cat.png"},
      {"image", "C:\\Users\\me\\dog.jpg", "[Image Content]", "dog.jpg"},
      {"image", "/home/me/shots/", "[Image Content]", "Image"},
      {"image", "", "", "Image"},
      {"code", "x = 1", "", "Code"},
      {"text", "plain words", "plain words", "plain words"},
  };
  int i = 0;
  for (const Case& c : cases) add(c.content, i--, c.type, c.preview);
  Open();
  for (const Case& c : cases) EXPECT_NE(node(c.name), nullptr) << c.content;
}

TEST_F(HistoryPageTest, ARowWithoutASourceShowsUnknown) {
  Entry e;
  e.ContentType = "text";
  e.Content = e.Preview = "from nowhere";
  e.SortAt = kPageClock;
  ASSERT_TRUE(db_->Insert(e));
  add("from notepad", 1);
  Open();
  EXPECT_TRUE(drew("Unknown"));
  EXPECT_TRUE(drew("notepad.exe"));
}

// The page keeps its texts from pass to pass: a change of language has to
// show on the next pass all the same, in the field, the chips, the list and
// the rows.
TEST_F(HistoryPageTest, AChangeOfLanguageShowsOnTheNextPass) {
  add("hello", 1);
  Open();
  ASSERT_NE(node("Settings"), nullptr);
  ASSERT_TRUE(drew("Text"));
  i18n::Set(i18n::kZh);
  Redraw();
  EXPECT_EQ(node("Settings"), nullptr);
  for (const char* key : {"search_placeholder", "settings", "all_types", "copy", "delete"}) {
    EXPECT_NE(node(i18n::T(key)), nullptr) << key;
  }
  EXPECT_TRUE(drew(i18n::T("type_text"))) << "the row's type";
  EXPECT_FALSE(drew("Text"));
}

// The time column keeps the day's midnights from pass to pass: it has to take
// them again when the clock passes midnight and when it steps back.
TEST_F(HistoryPageTest, TheTimeColumnFollowsTheClockAcrossMidnight) {
  add("at ten", 0);
  int64_t clock = kPageClock;
  m_.now = [&] { return clock; };
  Open();
  const Entry& e = m_.Entries.at(0);
  const int64_t hour = 3'600'000;
  const int64_t tomorrow = support::StartOfLocalDay(support::StartOfLocalDay(kPageClock) + 26 * hour);
  const int64_t after = support::StartOfLocalDay(tomorrow + 26 * hour);
  struct Case {
    int64_t at;
    const char* what;
  };
  for (const Case& c : {Case{kPageClock, "today"}, Case{tomorrow - 1, "the day's last instant"},
                        Case{tomorrow, "the next midnight"}, Case{after, "two days on"},
                        Case{kPageClock + hour, "back on the first day"}}) {
    clock = c.at;
    Redraw();
    const std::string want = MainModel::TimeLabelAt(e, c.at);
    EXPECT_TRUE(drew(want)) << c.what << ": " << want;
  }
}

// A row's time label is kept from pass to pass: once the list reloads, a row
// that shows another entry shows that entry's time.
TEST_F(HistoryPageTest, ARowShowsTheTimeOfTheEntryItNowHolds) {
  add("newer", 5);
  add("older", -3 * 86'400);
  m_.now = [] { return kPageClock + 10'000; };
  Open();
  ASSERT_EQ(m_.Entries.size(), 2u);
  const Entry newer = m_.Entries.at(0), older = m_.Entries.at(1);
  const std::string newerLabel = MainModel::TimeLabelAt(newer, kPageClock + 10'000);
  const std::string olderLabel = MainModel::TimeLabelAt(older, kPageClock + 10'000);
  ASSERT_NE(newerLabel, olderLabel);
  EXPECT_TRUE(drew(newerLabel));
  EXPECT_TRUE(drew(olderLabel));

  m_.DeleteEntry(newer);
  Redraw();
  ASSERT_EQ(m_.Entries.size(), 1u);
  EXPECT_FALSE(drew(newerLabel));
  EXPECT_TRUE(drew(olderLabel));
}

// The time labels are kept by entry: rows that all moved down under a new
// entry, and entries that share a slot (here all one ID) each show their
// own entry's time.
TEST_F(HistoryPageTest, EveryRowShowsItsOwnEntrysTime) {
  for (int i = 0; i < 30; ++i) add("row " + std::to_string(i), -i * 61);
  m_.now = [] { return kPageClock + 10'000; };
  Open(760, 2400);
  const auto allDrawn = [&](const char* what) {
    for (const Entry& e : m_.Entries) {
      const std::string want = MainModel::TimeLabelAt(e, kPageClock + 10'000);
      EXPECT_TRUE(drew(want)) << what << ": " << e.Content << " " << want;
    }
  };
  allDrawn("opened");
  ASSERT_GT(m_.List.list.Last - m_.List.list.First + 1, 20) << "a tall window shows many rows";

  Entry top = m_.Entries.front();
  top.ID = 1'000;
  top.SortAt = kPageClock + 7'000;
  top.Content = top.Preview = "new on top";
  m_.Entries.insert(m_.Entries.begin(), top);
  m_.Entries.pop_back();
  Redraw();
  allDrawn("moved down");

  // Every row the same ID, so the same slot: each still shows its own time.
  for (Entry& e : m_.Entries) e.ID = 42;
  Redraw();
  allDrawn("one ID");
}

// ---- Actions ----

TEST_F(HistoryPageTest, DoubleClickPastesAndHidesTheCopyIconCopiesAndStays) {
  const int64_t id = add("hello", 1);
  Open();
  Click("Copy");
  EXPECT_EQ(log_, (std::vector<std::string>{"paste hello", "notify Kavri: Copied"}));
  EXPECT_EQ(uses(id), 1);
  EXPECT_EQ(window_->Hides(), 0);

  log_.clear();
  Click("hello", 2);
  Redraw();
  EXPECT_EQ(log_, (std::vector<std::string>{"paste hello", "notify Kavri: Copied"}));
  EXPECT_EQ(uses(id), 2);
  EXPECT_EQ(window_->Hides(), 1);
}

TEST_F(HistoryPageTest, AFailedCopyTellsSoAndRecordsNoUse) {
  const int64_t id = add("hello", 1);
  pasteFails_ = true;
  Open();
  Click("Copy");
  EXPECT_EQ(log_, (std::vector<std::string>{"paste hello", "notify Kavri: Copy failed"}));
  EXPECT_EQ(uses(id), 0);
}

TEST_F(HistoryPageTest, PinAndDeleteActOnTheirRow) {
  const int64_t keep = add("keep", 2);
  const int64_t drop = add("drop", 1);
  int changes = 0;
  m_.OnChange = [&] { ++changes; };
  Open();
  Click("Pin", 1, 1);  // the second row's
  EXPECT_TRUE(db_->Get(drop)->IsPinned);
  EXPECT_EQ(m_.Entries.front().ID, drop) << "pinned rows list first";
  Click("Delete", 1, 1);  // now the row of "keep"
  EXPECT_FALSE(db_->Get(keep));
  EXPECT_EQ(m_.Entries.size(), 1u);
  EXPECT_EQ(changes, 2);
}

TEST_F(HistoryPageTest, APinnedRowsIconIsInTheWarningColourAndSaysUnpin) {
  add("pinned", 2, "text", "\x01", /*pinned=*/true);
  add("plain", 1);
  Open();
  const AccessibilityNode* unpin = node("Unpin");
  ASSERT_NE(unpin, nullptr);
  EXPECT_EQ(count("Pin"), 1u);
  const nodra::base::Node* action = declared(unpin->ID);
  ASSERT_NE(action, nullptr);
  nodra::base::Frame& f = frame();
  EXPECT_EQ(f.TooltipOf(*action), "Unpin");
  const nodra::base::Node& icon = f.Nodes[static_cast<size_t>(action->First)];
  EXPECT_EQ(icon.Kind, nodra::base::Kind::kIcon);
  EXPECT_EQ(f.TextOf(icon).Color, theme_.WarningColor());

  const nodra::base::Node* plain = declared(node("Pin")->ID);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(f.TextOf(f.Nodes[static_cast<size_t>(plain->First)]).Color, theme_.MutedForeground);
}

TEST_F(HistoryPageTest, SettingsAndEditNoteOpenAfterThePass) {
  add("hello", 1);
  std::vector<std::string> opened;
  m_.OpenNote = [&](const Entry& e) { opened.push_back(e.Content); };
  m_.OpenSettings = [&] { opened.push_back("settings"); };
  Open();
  Click("Settings");
  EXPECT_EQ(opened, (std::vector<std::string>{"settings"}));
  opened.clear();
  const AccessibilityNode* row = node("hello");
  ASSERT_NE(row, nullptr);
  ClickAt(row->X + 20, row->Y + row->Height / 2, 1, PointerButton::kSecondary);
  Click("Edit Note");
  EXPECT_EQ(opened, (std::vector<std::string>{"hello"}));
}

// ---- Lead thumbnails ----

TEST_F(HistoryPageTest, AThumbnailShowsItsPopoverWhileHoveredAndSelectsOnClick) {
  const std::string path = dir_.File("wide.png");
  testing::WritePNG(path, 640, 160);
  add(path, 2, "image", "[Image Content]");
  add("words", 1);
  m_.SplitView = true;
  Open();
  // The row and its thumbnail both carry the file name.
  const AccessibilityNode* thumb = node("wide.png", 1);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->Width, 56);
  EXPECT_EQ(thumb->Height, 14);
  EXPECT_TRUE(popovers().empty());

  Pointer(PointerEventKind::kMove, thumb->X + 10, thumb->Y + 5);
  Redraw();
  ASSERT_EQ(popovers().size(), 1u);
  const nodra::base::PopoverSpec& asked = popovers()[0].asked;
  // The row's lead is the 320-pixel thumbnail, fitted within 360 without
  // enlarging, and the popover is 24 wider.
  EXPECT_EQ(asked.Width, 320 + 24);
  EXPECT_EQ(asked.Side, 1);
  EXPECT_TRUE(asked.Instant);
  EXPECT_TRUE(asked.NoDismiss);

  Pointer(PointerEventKind::kMove, 700, 500);
  Redraw();
  EXPECT_TRUE(popovers().empty()) << "closed when the pointer leaves";

  Click("wide.png", 1, 1);
  EXPECT_EQ(m_.List.Selected(), 0);
  ASSERT_TRUE(m_.Detail.Selected);
  EXPECT_EQ(m_.Detail.Selected->Content, path);
}

// ---- Split view and selection ----

TEST_F(HistoryPageTest, TheSplitterStartsAtFourTwentyAndKeepsBothMinima) {
  addRows(5);
  m_.SplitView = m_.WindowWide = true;
  constexpr int kWidth = 1000;
  Open(kWidth, 520);
  const AccessibilityNode* list = node("Search...");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Width, 420);

  const auto drag = [&](float dx) {
    const AccessibilityNode* bar = node("Details");
    ASSERT_NE(bar, nullptr);
    const float x = bar->X + bar->Width / 2, y = bar->Y + bar->Height / 2;
    Pointer(PointerEventKind::kMove, x, y);
    Pointer(PointerEventKind::kDown, x, y);
    Pointer(PointerEventKind::kMove, x + dx, y);
    Pointer(PointerEventKind::kUp, x + dx, y);
    Redraw();
  };
  drag(-400);
  EXPECT_EQ(node("Search...")->Width, 280);
  drag(900);
  const AccessibilityNode* bar = node("Details");
  ASSERT_NE(bar, nullptr);
  EXPECT_GE(kWidth - 8 - (bar->X + bar->Width), 240) << "the detail side keeps 240";
  EXPECT_GT(node("Search...")->Width, 420);
}

TEST_F(HistoryPageTest, TheDetailPaneFollowsTheSelectionOnlyWithArrowKeySelection) {
  for (const bool arrows : {true, false}) {
    SCOPED_TRACE(arrows);
    if (m_.Total == 0) {
      add("first", 2);
      add("second", 1);
    }
    auto settings = std::make_shared<Settings>();
    settings->ArrowKeySelection = arrows;
    m_.Settings = settings;
    m_.SplitView = true;
    m_.Detail = {};
    m_.List = {};
    std::vector<std::string> told;
    m_.OnSelectionChanged = [&](const Entry& e) { told.push_back(e.Content); };
    Open();
    Click("first");
    if (!arrows) {
      EXPECT_FALSE(m_.Detail.Selected);
      EXPECT_TRUE(told.empty());
      Close();
      continue;
    }
    ASSERT_TRUE(m_.Detail.Selected);
    EXPECT_EQ(m_.Detail.Selected->Content, "first");
    EXPECT_EQ(told, std::vector<std::string>{"first"}) << "told of the move, not of every pass";
    // A draft of the same entry survives reloads; another entry resets it.
    m_.Detail.NoteDraft = "unsaved";
    m_.Refresh();
    Redraw();
    EXPECT_EQ(m_.Detail.NoteDraft, "unsaved");
    Click("second");
    EXPECT_EQ(m_.Detail.Selected->Content, "second");
    EXPECT_EQ(m_.Detail.NoteDraft, "");
    EXPECT_EQ(told, (std::vector<std::string>{"first", "second"}));
    Close();
  }
}

// ---- Accessibility ----

TEST_F(HistoryPageTest, TheFieldChipsRowsAndActionsAreNamed) {
  addRows(3);
  Open();
  const AccessibilityNode* field = node("Search clipboard...");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->Focused) << "the search field takes the first focus";
  for (const std::string& v : MainModel::TypeChoices()) {
    EXPECT_EQ(count(MainModel::TypeLabel(v)), 1u) << v;
  }
  EXPECT_NE(node("Settings"), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_NE(node("row " + std::to_string(i)), nullptr) << i;
  for (const char* action : {"Copy", "Pin", "Delete"}) EXPECT_EQ(count(action), 3u) << action;
}

}  // namespace
}  // namespace kavri::uiapp
