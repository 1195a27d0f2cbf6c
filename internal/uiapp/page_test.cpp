// The history window's page in a headless window on the manual clock, over a
// real store file: the search debounce, the clear icon and the type chips,
// the empty list, paging, the rows (names, dividers, lead thumbnails, the
// actions and their notices), the split view, the selection follow-up, the
// context menu and the accessible names.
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
#include "nodra/app/window_testutil.h"
#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/waker.h"
#include "nodra/ui/ui.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

using nodra::app::kMs;
using nodra::gfx::PointerButton;
using nodra::gfx::PointerEventKind;
using nodra::platform::AccessibilityNode;
using store::Entry;

// 2024-03-09 10:00:00 UTC.
constexpr int64_t kPageClock = 1709978400000;

class HistoryPageTest : public nodra::app::HeadlessWindowTest {
 protected:
  HistoryPageTest() {
    i18n::Set(i18n::kEn);
    auto opened = store::Open(dir_.File("history.db"), {});
    EXPECT_TRUE(opened) << opened.error().Message();
    if (opened) db_ = std::shared_ptr<store::Store>(std::move(*opened));
    m_.Store = db_;
    m_.now = [this] { return kPageClock + timers_->Now() / kMs; };
    m_.Notify = [this](std::string_view title, std::string_view body) {
      log_.push_back("notify " + std::string(title) + ": " + std::string(body));
    };
    m_.Paste = [this](const Entry& e) -> support::Status {
      log_.push_back("paste " + e.Content);
      if (pasteFails_) return support::Err(support::New("clipboard busy"));
      return support::Ok();
    };
    m_.HideAfterCopy = [this] { window_->Hide(); };
    // Called by every reload of the first page: it counts them.
    m_.SessionEntries = [this] {
      ++reloads_;
      return std::vector<Entry>{};
    };
  }
  ~HistoryPageTest() override {
    Close();
    i18n::Set(i18n::kZh);
  }

  // A text entry sorted kPageClock + i seconds, so a larger i lists first.
  int64_t add(const std::string& content, int i, std::string type = "text",
              std::string preview = "\x01", bool pinned = false) {
    Entry e;
    e.ContentType = std::move(type);
    e.Content = content;
    e.Preview = preview == "\x01" ? content : preview;
    e.SourceApp = "notepad.exe";
    e.Timestamp = e.CreatedAt = e.SortAt = kPageClock + int64_t{i} * 1000;
    e.IsPinned = pinned;
    e.PinnedOrder = pinned ? kPageClock + i : 0;
    auto id = db_->Insert(e);
    EXPECT_TRUE(id) << id.error().Message();
    return id ? *id : 0;
  }
  void addRows(int n) {
    for (int i = 0; i < n; ++i) add("row " + std::to_string(i), i);
  }

  // Opens the window on the page, the model loaded as start-up loads it.
  void Open(int width = 760, int height = 520) {
    m_.Refresh();
    nodra::base::PageConfig config;
    config.View = [this](nodra::base::Ctx& ctx) { m_.Page(ctx); };
    config.Theme = theme_;
    page_ = nodra::ui::NewPage(std::move(config));
    nodra::app::Config window;
    window.Width = width;
    window.Height = height;
    window.Invalidator = std::make_shared<nodra::app::Invalidator>(
        std::make_shared<nodra::platform::Waker>(timers_));
    OpenWindow(nodra::ui::Configure(page_, std::move(window)));
    ManualCanvasClock();
    Redraw();
  }
  // Two passes: the second shows what the first's clicks changed.
  void Redraw() {
    ASSERT_TRUE(window_->CallRedraw());
    ASSERT_TRUE(window_->CallRedraw());
  }
  void Pointer(PointerEventKind kind, float x, float y,
               PointerButton button = PointerButton::kPrimary, int64_t clicks = 1) {
    nodra::platform::PointerEvent e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    e.Button = kind == PointerEventKind::kMove ? PointerButton::kNone : button;
    e.ClickCount = clicks;
    ASSERT_TRUE(window_->CallPointer(e));
  }
  void ClickAt(float x, float y, int64_t clicks = 1,
               PointerButton button = PointerButton::kPrimary) {
    Pointer(PointerEventKind::kMove, x, y);
    for (int64_t c = 1; c <= clicks; ++c) {
      Pointer(PointerEventKind::kDown, x, y, button, c);
      Pointer(PointerEventKind::kUp, x, y, button, c);
    }
    Redraw();
  }
  // Clicks the centre of the n-th published node named label.
  void Click(std::string_view label, int64_t clicks = 1, size_t n = 0) {
    const AccessibilityNode* a = node(label, n);
    ASSERT_NE(a, nullptr) << label;
    ClickAt(a->X + a->Width / 2, a->Y + a->Height / 2, clicks);
  }
  void Type(std::string text) {
    nodra::platform::TextEvent e;
    e.Kind = nodra::platform::TextEventKind::kType;
    e.Text = std::move(text);
    ASSERT_TRUE(painter_->onTextEvent(e).has_value());
    ASSERT_TRUE(window_->CallRedraw());
  }

  const AccessibilityNode* node(std::string_view label, size_t n = 0) const {
    for (const AccessibilityNode& a : window_->Accessibility()) {
      if (a.Label == label && n-- == 0) return &a;
    }
    return nullptr;
  }
  size_t count(std::string_view label) const {
    const auto& nodes = window_->Accessibility();
    return static_cast<size_t>(std::count_if(
        nodes.begin(), nodes.end(), [&](const AccessibilityNode& a) { return a.Label == label; }));
  }
  bool drew(std::string_view text) const {
    const auto texts = canvas_->Texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const nodra::gfx::Text& t) { return t.Value == text; });
  }
  nodra::base::Frame& frame() { return *page_->Holder().Frame; }
  const auto& popovers() { return nodra::base::WidgetsOf(frame()).popovers; }
  // The declared node with identity id, or null.
  const nodra::base::Node* declared(nodra::gfx::ID id) {
    for (const nodra::base::Node& n : frame().Nodes) {
      if (n.ID == id) return &n;
    }
    return nullptr;
  }
  // Declared dividers: one-pixel containers in the theme's border colour.
  int dividers() {
    int n = 0;
    nodra::base::Frame& f = frame();
    for (const nodra::base::Node& node : f.Nodes) {
      if (node.Kind != nodra::base::Kind::kContainer || node.Txt == 0) continue;
      // A hairline across the row, under its content.
      if (f.TextOf(node).Background == theme_.Border && node.Size[1].Value == 1) ++n;
    }
    return n;
  }
  int uses(int64_t id) {
    auto e = db_->Get(id);
    return e ? e->UseCount : -1;
  }

  support::testutil::TempDir dir_;
  std::shared_ptr<store::Store> db_;
  MainModel m_;
  nodra::gfx::Theme theme_ = nodra::gfx::LightTheme();
  std::shared_ptr<nodra::base::Page> page_;
  std::vector<std::string> log_;
  bool pasteFails_ = false;
  int reloads_ = 0;
};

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
  EXPECT_EQ(f.RichOf(*action).tooltip, "Unpin");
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
    EXPECT_GE(told.size(), 2u) << "told on every pass";
    // A draft of the same entry survives reloads; another entry resets it.
    m_.Detail.NoteDraft = "unsaved";
    m_.Refresh();
    Redraw();
    EXPECT_EQ(m_.Detail.NoteDraft, "unsaved");
    Click("second");
    EXPECT_EQ(m_.Detail.Selected->Content, "second");
    EXPECT_EQ(m_.Detail.NoteDraft, "");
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
