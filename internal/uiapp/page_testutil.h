// The history window's page in a headless window on the manual clock, over a
// real store file in a temporary folder: the fixture of the page's tests and
// of the detail pane's tests in split view.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/store/store.h"
#include "internal/uiapp/model.h"
#include "nodra/app/window_testutil.h"
#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/waker.h"
#include "nodra/ui/ui.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp::testing {

// 2024-03-09 10:00:00 UTC.
inline constexpr int64_t kPageClock = 1709978400000;

class HistoryPageTest : public nodra::app::HeadlessWindowTest {
 protected:
  using Entry = store::Entry;
  using AccessibilityNode = nodra::platform::AccessibilityNode;
  using PointerButton = nodra::gfx::PointerButton;
  using PointerEventKind = nodra::gfx::PointerEventKind;

  HistoryPageTest() {
    i18n::Set(i18n::kEn);
    auto opened = store::Open(dir_.File("history.db"), {});
    EXPECT_TRUE(opened) << opened.error().Message();
    if (opened) db_ = std::shared_ptr<store::Store>(std::move(*opened));
    m_.Store = db_;
    m_.now = [this] { return kPageClock + timers_->Now() / nodra::app::kMs; };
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
      if (node.Kind != nodra::base::Kind::kContainer) continue;
      // A hairline across the row, under its content.
      if (f.BackgroundOf(node) == theme_.Border && node.Size[1].Value == 1) ++n;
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

}  // namespace kavri::uiapp::testing
