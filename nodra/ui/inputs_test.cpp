// The text-entry painters on a page in a headless window: focus by Tab,
// text typed through the platform's text path, the caret and the selection
// in the recorded frame, the field addons, and what a secure field hands
// the accessibility list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodra/app/invalidator.h"
#include "nodra/app/window_testutil.h"
#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/components/components_testutil.h"
#include "nodra/components/input.h"
#include "nodra/components/marks.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"
#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/waker.h"
#include "nodra/ui/install_internal.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

class InputPageTest : public app::HeadlessWindowTest {
 protected:
  // The field's kinds and hooks, whichever fixture emptied the slots before.
  InputPageTest() { fillField(); }

  void Open(std::function<void(Ctx&)> view) {
    page_ = ui::NewPage({.View = std::move(view), .Theme = theme_});
    app::Config c;
    c.Invalidator = std::make_shared<app::Invalidator>(std::make_shared<platform::Waker>(timers_));
    OpenWindow(ui::Configure(page_, std::move(c)));
    ASSERT_FALSE(HasFatalFailure());
    Redraw();
  }
  void Redraw() {
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(window_->CallRedraw());
  }
  void Type(std::string text) {
    platform::TextEvent e;
    e.Kind = platform::TextEventKind::kType;
    e.Text = std::move(text);
    ASSERT_TRUE(painter_->onTextEvent(e).has_value());
    Redraw();
  }
  // Selects runes [start, end) through the platform's text path.
  void Select(int64_t start, int64_t end) {
    platform::TextEvent e;
    e.Kind = platform::TextEventKind::kSelect;
    e.Selection = {start, end};
    ASSERT_TRUE(painter_->onTextEvent(e).has_value());
    Redraw();
  }
  void Key(gfx::Key key, gfx::Modifiers modifiers = gfx::Modifiers::kNone) {
    ASSERT_TRUE(window_->CallKey({.Key = key, .Modifiers = modifiers}));
    ASSERT_TRUE(window_->CallKey({.Key = key, .Modifiers = modifiers, .Release = true}));
    Redraw();
  }
  bool drew(std::string_view text) const {
    const auto& texts = canvas_->Texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const gfx::Text& t) { return t.Value == text; });
  }
  // The 1-pixel-wide rectangles in Foreground: the carets.
  size_t carets() const {
    size_t n = 0;
    for (const gfx::Rect& r : components::testing::RectsIn(*canvas_, theme_.Foreground)) {
      if (r.Width == 1) ++n;
    }
    return n;
  }
  size_t selections() const {
    return components::testing::RectsIn(*canvas_, components::selectionColors(theme_, false).first)
        .size();
  }
  const platform::AccessibilityNode* node(std::string_view label) const {
    for (const auto& n : window_->Accessibility()) {
      if (n.Label == label) return &n;
    }
    return nullptr;
  }

  gfx::Theme theme_ = gfx::LightTheme();
  std::shared_ptr<base::Page> page_;
};

TEST_F(InputPageTest, TypingShowsTheTextTheCaretAndTheSelection) {
  std::string name = "ab", notes = "first";
  Open([&](Ctx& ctx) {
    ui::TextField(ctx, &name, "Name", "Your name").Size(240, 32);
    ui::TextArea(ctx, &notes, "Notes", "").Size(240, 100);
  });
  EXPECT_TRUE(drew("ab"));
  EXPECT_EQ(carets(), 0u);

  // The field takes the focus and the typed text.
  Key(gfx::Key::kTab);
  Type("c");
  EXPECT_EQ(name, "abc");
  EXPECT_TRUE(drew("abc"));
  EXPECT_EQ(carets(), 1u);
  // A selection shows without the caret; collapsed, the caret is back.
  Select(1, 3);
  EXPECT_EQ(selections(), 1u);
  EXPECT_EQ(carets(), 0u);
  Select(3, 3);
  EXPECT_EQ(selections(), 0u);
  EXPECT_EQ(carets(), 1u);

  // Then the area.
  Key(gfx::Key::kTab);
  Type(" row");
  EXPECT_EQ(notes, "first row");
  EXPECT_TRUE(drew("first row"));
  EXPECT_EQ(carets(), 1u);
  EXPECT_EQ(selections(), 0u);
  const platform::AccessibilityNode* area = node("Notes");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->Value, "first row");
}

TEST_F(InputPageTest, SecureFieldsKeepTheirValueOutOfTheAccessibilityList) {
  std::string pin = "1234", phrase = "open sesame";
  Open([&](Ctx& ctx) {
    ui::TextField(ctx, &pin, "PIN", "").Size(240, 32).Secure();
    ui::TextArea(ctx, &phrase, "Phrase", "").Size(240, 100).Secure();
  });
  Key(gfx::Key::kTab);
  Type("5");
  EXPECT_EQ(pin, "12345");
  Select(0, 2);
  EXPECT_EQ(selections(), 1u);
  EXPECT_TRUE(drew(components::inputMask("12345")));
  EXPECT_FALSE(drew("12345"));
  for (std::string_view label : {"PIN", "Phrase"}) {
    SCOPED_TRACE(label);
    const platform::AccessibilityNode* n = node(label);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->Secure);
    EXPECT_TRUE(n->Value.empty());
    EXPECT_FALSE(n->Selection.Valid);
    EXPECT_EQ(n->TextSelection, nullptr);
  }
  for (const gfx::Hit& h : canvas_->Hits()) {
    if (h.Secure) {
      EXPECT_TRUE(h.Value.empty()) << h.Label;
    }
  }
}

TEST_F(InputPageTest, AddonsAroundTheFieldsText) {
  std::string amount = "12";
  Open([&](Ctx& ctx) {
    const base::Box b = ui::TextField(ctx, &amount, "Amount", "").Size(240, 32);
    base::FieldAddons& a = b.Addons();
    a.start.Kind = 4;
    a.start.Icon = components::spinnerSpokePaths()[0];
    a.end.Kind = 1;
    a.end.Text = "2/10";
  });
  // The counter in the end slot, the value after the icon's slot (25 wide)
  // and the 6-pixel inset, the icon drawn in its slot.
  const auto& texts = canvas_->Texts();
  const auto at = [&](std::string_view v) {
    return std::find_if(texts.begin(), texts.end(),
                        [&](const gfx::Text& t) { return t.Value == v; });
  };
  ASSERT_NE(at("12"), texts.end());
  ASSERT_NE(at("2/10"), texts.end());
  const auto field = std::find_if(canvas_->Hits().begin(), canvas_->Hits().end(),
                                  [](const gfx::Hit& h) { return h.Label == "Amount"; });
  ASSERT_NE(field, canvas_->Hits().end());
  const gfx::Rect r = field->Bounds;
  EXPECT_FLOAT_EQ(r.Width, 240);
  EXPECT_FLOAT_EQ(at("12")->Bounds.X, r.X + 25 + 6);
  EXPECT_EQ(at("2/10")->Style.Color, theme_.MutedForeground);
  // Centred in its slot, which ends at the field's right edge.
  const float countW = canvas_->TextWidthWeight("2/10", 14, 0.15f);
  EXPECT_FLOAT_EQ(at("2/10")->Bounds.X, r.X + 240 - (countW + 9) + (countW + 6 - countW) / 2 - 3);
  EXPECT_FALSE(canvas_->Triangles().empty());
}

}  // namespace
}  // namespace nodra::ui
