#include "nodra/internal/platform/textoverlay.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "nodra/gfx/textengine_testing.h"
#include "nodra/text/editor.h"

namespace nodra::platform {
namespace {

// The window as the overlay sees it; the frame application passes frames
// back through prepareFrameWithCancel as the real one does.
struct FakeSystem : TextOverlaySystem {
  TextOverlay* overlay = nullptr;
  bool exists = true;
  uint32_t blink = 500;
  bool timerFails = false;
  std::vector<uint32_t> timersStarted;
  std::vector<uintptr_t> timersKilled;
  std::vector<render::Update> caretUpdates;
  int invalidations = 0;
  float scale = 1;
  std::optional<support::Error> err;
  std::vector<TextFrameResult> applied;
  int associations = 0, positions = 0, cancels = 0;
  bool cancellingSeen = false;
  std::function<void()> onCancel;

  bool WindowExists() override { return exists; }
  uint32_t CaretBlinkTime() override { return blink; }
  support::Result<uintptr_t> StartCaretTimer(uint32_t interval) override {
    if (timerFails) return support::Err("start caret timer: failed");
    timersStarted.push_back(interval);
    return uintptr_t{1};
  }
  void KillCaretTimer(uintptr_t id) override { timersKilled.push_back(id); }
  support::Status UpdateCaretInstance(std::span<const render::Rectangle>,
                                      render::Update update) override {
    caretUpdates.push_back(update);
    return support::Ok();
  }
  void InvalidateWindow() override { ++invalidations; }
  float WindowScale() override { return scale; }
  void FailWindow(const support::Error& e) override {
    if (!err) err = e;
  }
  bool WindowHasError() override { return err.has_value(); }
  void ApplyTextFrame(support::Result<Frame> frame) override {
    if (!frame) return FailWindow(frame.error());
    auto r = overlay->prepareFrameWithCancel(true, [this] { CancelNativeComposition(); }, *frame);
    if (!r) {
      if (!support::Is(r.error(), kErrTextFrameSuperseded)) FailWindow(r.error());
      return;
    }
    applied.push_back(*r);
  }
  void UpdateIMEAssociation() override { ++associations; }
  void PositionCompositionWindow() override { ++positions; }
  void CancelNativeComposition() override {
    ++cancels;
    cancellingSeen = overlay->imeCancelling;
    if (onCancel) onCancel();
  }
};

render::Rectangle page(float tag) {
  render::Rectangle r;
  r.Kind = scene::Kind::RoundedRectangle;
  r.Bounds = {tag, 0, 1, 1};
  return r;
}

std::vector<render::Rectangle> pageOf(int n, float tag = 0) {
  std::vector<render::Rectangle> out;
  for (int i = 0; i < n; ++i) out.push_back(page(tag + static_cast<float>(i)));
  return out;
}

TextState stateOf(std::string value, int64_t start, int64_t end, bool reversed = false) {
  TextState s;
  s.Value = std::move(value);
  s.Selection = {start, end};
  s.SelectionReversed = reversed;
  return s;
}

// The overlay's copy of the focused input holds want's state in every field
// but the text, which it leaves to the overlay's own state (holding want's).
::testing::AssertionResult inputFollows(const TextOverlay& overlay, const TextState& want) {
  if (!overlay.textInput) return ::testing::AssertionFailure() << "no input";
  const TextState& held = overlay.textInput->State;
  if (!held.Value.empty()) {
    return ::testing::AssertionFailure() << "the input's copy holds the text \"" << held.Value << '"';
  }
  if (overlay.textState.Value != want.Value) {
    return ::testing::AssertionFailure() << "the state holds \"" << overlay.textState.Value << '"';
  }
  TextState whole = held;
  whole.Value = want.Value;
  if (!(whole == want)) return ::testing::AssertionFailure() << "the input's copy differs";
  return ::testing::AssertionSuccess();
}

// A field that types ASCII at the caret and takes selections; every event
// is recorded.
struct Field {
  std::vector<TextEvent> events;
  std::function<void()> during;  // runs inside OnEvent
  TextState state;

  std::shared_ptr<TextInput> input(TextState s, float x = 10, float width = 100) {
    state = std::move(s);
    auto in = std::make_shared<TextInput>();
    in->Target = gfx::IDFromBits(0x100000001);
    in->X = x;
    in->Y = 20;
    in->Width = width;
    in->Height = 20;
    in->FontSize = 10;
    in->Color = {1, 1, 1, 1};
    in->State = state;
    in->OnEvent = [this](const TextEvent& e) -> support::Result<LentTextState> {
      events.push_back(e);
      if (during) during();
      if (e.Kind == TextEventKind::kType) {
        const auto at = static_cast<size_t>(state.Selection.End);
        state.Value.insert(at, e.Text);
        state.Selection.Start = state.Selection.End = at + e.Text.size();
      } else if (e.Kind == TextEventKind::kSelect) {
        state.Selection = {std::min(e.Selection.Start, e.Selection.End),
                           std::max(e.Selection.Start, e.Selection.End)};
        state.SelectionReversed = e.Selection.End < e.Selection.Start;
      }
      return state;
    };
    return in;
  }
};

class OverlayTest : public ::testing::Test {
 protected:
  OverlayTest() : overlay(system, config) {
    system.overlay = &overlay;
    config.DynamicTextInput = true;
    config.Rectangles = pageOf(3);
    config.OnRedraw = [] { return support::Result<Frame>(Frame{}); };
    engine = std::make_shared<gfx::testing::PlainEngine>();
  }

  void open(std::shared_ptr<TextInput> input = nullptr) {
    config.TextInput = std::move(input);
    ASSERT_TRUE(overlay.initializeText([this] {
      return support::Result<std::shared_ptr<gfx::TextEngine>>(engine);
    }));
    overlay.focused = true;
  }

  // A frame that hands over (or removes) the field.
  support::Result<TextFrameResult> focus(std::shared_ptr<const TextInput> input,
                                         bool force = false) {
    Frame f;
    f.TextInput = {true, std::move(input)};
    return overlay.prepareFrameWithCancel(force, cancel, f);
  }

  const render::Rectangle& slot(int i) const {
    return overlay.textRectangles[static_cast<size_t>(overlay.baseRectangleCount + i)];
  }
  const TextLabel& label() const {
    return overlay.labels()->at(static_cast<size_t>(overlay.baseTextLabelCount));
  }

  FakeSystem system;
  Config config;
  TextOverlay overlay;
  std::shared_ptr<gfx::testing::PlainEngine> engine;
  std::function<void()> cancel = [this] { system.CancelNativeComposition(); };
  Field field;
};

TEST(TextOverlayValidation, Messages) {
  TextInput ok;
  ok.Width = ok.Height = ok.FontSize = 1;
  static const TextState kEmpty;
  ok.OnEvent = [](const TextEvent&) { return support::Result<LentTextState>(kEmpty); };
  struct Case {
    std::function<void(TextInput&)> change;
    std::string want;  // empty: valid
  } cases[] = {
      {[](TextInput&) {}, ""},
      {[](TextInput& i) { i.Width = 0; }, "windows: text input dimensions and font size must be positive"},
      {[](TextInput& i) { i.Height = -1; }, "windows: text input dimensions and font size must be positive"},
      {[](TextInput& i) { i.FontSize = 0; }, "windows: text input dimensions and font size must be positive"},
      {[](TextInput& i) { i.OnEvent = nullptr; }, "windows: text input handler is required"},
      {[](TextInput& i) { i.State = stateOf("abc", 2, 9); },
       "windows: invalid text selection {Start:2 End:9} for 3 runes"},
      {[](TextInput& i) { i.State = stateOf("中文", 2, 1); },
       "windows: invalid text selection {Start:2 End:1} for 2 runes"},
      {[](TextInput& i) {
         i.State = stateOf("abc", 0, 0);
         i.State.Composing = true;
         i.State.Composition = {-1, 2};
       },
       "windows: invalid text composition {Start:-1 End:2} for 3 runes"},
      // A stale composition range is not checked while not composing.
      {[](TextInput& i) {
         i.State = stateOf("abc", 0, 0);
         i.State.Composition = {5, 9};
       },
       ""},
  };
  for (const auto& c : cases) {
    TextInput in = ok;
    c.change(in);
    const support::Status s = validateTextInput(&in);
    EXPECT_EQ(s ? std::string() : s.error().Message(), c.want);
  }
  EXPECT_TRUE(validateTextInput(nullptr));
}

// The Part's layout cases: what the overlay draws for a field.
TEST_F(OverlayTest, VisualsTable) {
  struct Case {
    std::string name;
    std::function<void(TextInput&)> setup;
    std::string label;
    float caretX;  // NaN: no caret drawn
    float selectionX, selectionWidth;  // width 0: no highlight
  };
  const float none = std::nanf("");
  const Case cases[] = {
      // Three bullets of three bytes each, 7 units a byte in the plain engine.
      {"secure", [](TextInput& i) { i.Secure = true; i.State = stateOf("abc", 0, 3); },
       "\u2022\u2022\u2022", 10 + 63, 10, 63},
      // Only the caret's line is drawn; the selection starts at its start.
      {"two lines", [](TextInput& i) { i.State = stateOf("ab\ncd", 1, 5); }, "cd", 10 + 14, 10, 14},
      {"crlf", [](TextInput& i) { i.State = stateOf("ab\r\ncd", 4, 4); }, "cd", 10, 0, 0},
      {"caret before the break", [](TextInput& i) { i.State = stateOf("ab\ncd", 2, 2); }, "ab",
       10 + 14, 0, 0},
      {"centred", [](TextInput& i) { i.Alignment = gfx::Alignment::kCenter; i.State = stateOf("ab", 2, 2); },
       "ab", 10 + 43 + 14, 0, 0},
      // Right aligned: the caret at the end sits at X + Width - 2.
      {"right", [](TextInput& i) { i.Alignment = gfx::Alignment::kRight; i.State = stateOf("ab", 2, 2); },
       "ab", 10 + 100 - 2, 0, 0},
      {"other alignment", [](TextInput& i) { i.Alignment = gfx::Alignment::kStart; i.State = stateOf("ab", 0, 0); },
       "ab", 10, 0, 0},
      {"placed ignores alignment", [](TextInput& i) {
         i.Placed = true; i.Alignment = gfx::Alignment::kCenter; i.State = stateOf("ab", 0, 0); },
       "ab", 10, 0, 0},
      {"hidden overlays", [](TextInput& i) { i.HideNativeOverlays = true; i.State = stateOf("ab", 0, 2); },
       "ab", none, 0, 0},
      {"reversed caret at start", [](TextInput& i) { i.State = stateOf("abcd", 1, 3, true); }, "abcd",
       10 + 7, 10 + 7, 14},
  };
  open();
  for (const auto& c : cases) {
    auto in = field.input(stateOf("", 0, 0));
    c.setup(*in);
    auto r = focus(in, true);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_EQ(label().Value, c.label) << c.name;
    if (std::isnan(c.caretX)) {
      EXPECT_EQ(slot(TextOverlay::kCaretSlot), render::Rectangle{}) << c.name;
    } else {
      EXPECT_FLOAT_EQ(slot(TextOverlay::kCaretSlot).Bounds.X, c.caretX) << c.name;
      EXPECT_FLOAT_EQ(slot(TextOverlay::kCaretSlot).Bounds.Width, 2) << c.name;
      EXPECT_TRUE(slot(TextOverlay::kCaretSlot).Clipped) << c.name;
    }
    if (c.selectionWidth == 0) {
      EXPECT_EQ(slot(TextOverlay::kSelectionSlot), render::Rectangle{}) << c.name;
    } else {
      EXPECT_FLOAT_EQ(slot(TextOverlay::kSelectionSlot).Bounds.X, c.selectionX) << c.name;
      EXPECT_FLOAT_EQ(slot(TextOverlay::kSelectionSlot).Bounds.Width, c.selectionWidth) << c.name;
      EXPECT_FLOAT_EQ(slot(TextOverlay::kSelectionSlot).Color.Alpha, 0.34f) << c.name;
    }
    // The label is clipped to the box and draws above every rectangle.
    EXPECT_TRUE(label().Clipped);
    EXPECT_EQ(label().ShapesBefore, overlay.textRectangles.size());
  }
}

TEST_F(OverlayTest, ScrollsPastTheRightEdgeAndBack) {
  open();
  auto in = field.input(stateOf(std::string(20, 'x'), 20, 20));
  ASSERT_TRUE(focus(in));
  // Caret at 140 in a 100-wide box: scrolled so the caret sits at Width - 2.
  EXPECT_FLOAT_EQ(overlay.textScroll, 42);
  EXPECT_FLOAT_EQ(slot(TextOverlay::kCaretSlot).Bounds.X, 10 + 98);
  EXPECT_FLOAT_EQ(label().X, 10 - 42);
  EXPECT_FLOAT_EQ(label().Width, 142);  // max(scroll + Width, w + 2)
  overlay.handleTextEvent(TextEvent{.Kind = TextEventKind::kType, .Text = "yy"});
  EXPECT_FLOAT_EQ(overlay.textScroll, 56);
  TextEvent home{.Kind = TextEventKind::kSelect};
  home.Selection = {0, 0};
  overlay.handleTextEvent(home);
  EXPECT_FLOAT_EQ(overlay.textScroll, 0);
  EXPECT_FLOAT_EQ(slot(TextOverlay::kCaretSlot).Bounds.X, 10);
}

TEST_F(OverlayTest, CompositionUnderlines) {
  open();
  auto in = field.input(stateOf("abcdef", 4, 4));
  in->State.Composing = true;
  in->State.Composition = {1, 4};
  overlay.imeHasTarget = true;
  overlay.imeTarget = {1, 2};
  ASSERT_TRUE(focus(in));
  // b = floor(0.5 * 20 + 0.378 * 10 + 1e-6) = 13; u = 20 + min(17, 13 + 2).
  EXPECT_FLOAT_EQ(slot(TextOverlay::kCompositionSlot).Bounds.Y, 35);
  EXPECT_FLOAT_EQ(slot(TextOverlay::kCompositionSlot).Bounds.X, 10 + 7);
  EXPECT_FLOAT_EQ(slot(TextOverlay::kCompositionSlot).Bounds.Width, 21);
  EXPECT_FLOAT_EQ(slot(TextOverlay::kCompositionSlot).Bounds.Height, 1.5f);
  EXPECT_FLOAT_EQ(slot(TextOverlay::kTargetSlot).Bounds.X, 10 + 14);
  EXPECT_FLOAT_EQ(slot(TextOverlay::kTargetSlot).Bounds.Width, 7);
  EXPECT_FLOAT_EQ(slot(TextOverlay::kTargetSlot).Bounds.Height, 3);
  // A target past the text is not drawn.
  overlay.imeTarget = {1, 9};
  ASSERT_TRUE(overlay.updateTextVisuals());
  EXPECT_EQ(slot(TextOverlay::kTargetSlot), render::Rectangle{});
}

TEST_F(OverlayTest, TerminalLabelUsesCells) {
  open();
  auto in = field.input(stateOf("a中b", 2, 2));
  in->Terminal = true;
  in->CellWidth = 8;
  ASSERT_TRUE(focus(in));
  EXPECT_TRUE(label().Mono);
  EXPECT_EQ(label().Value, "a中b");
  ASSERT_EQ(label().Runs.size(), 3u);
  EXPECT_EQ(label().Runs[2].Column, 3);
  // Terminal fields draw neither caret nor selection and do not blink.
  EXPECT_EQ(slot(TextOverlay::kCaretSlot), render::Rectangle{});
  EXPECT_TRUE(system.timersStarted.empty());
  EXPECT_FLOAT_EQ(overlay.alignedCaretX(2), 10 + 24);
}

TEST_F(OverlayTest, CaretBlink) {
  struct Case {
    uint32_t blink;
    bool timer;
  } cases[] = {{500, true}, {0xFFFFFFFF, false}, {0, false}};
  for (const auto& c : cases) {
    FakeSystem sys;
    Config cfg = config;
    TextOverlay o(sys, cfg);
    sys.overlay = &o;
    sys.blink = c.blink;
    ASSERT_TRUE(o.initializeText([this] {
      return support::Result<std::shared_ptr<gfx::TextEngine>>(engine);
    }));
    o.focused = true;
    Frame f;
    f.TextInput = {true, field.input(stateOf("ab", 1, 1))};
    ASSERT_TRUE(o.prepareFrameWithCancel(false, nullptr, f));
    EXPECT_EQ(sys.timersStarted.size(), c.timer ? 1u : 0u) << c.blink;
    EXPECT_TRUE(o.caretVisible);
    if (!c.timer) continue;
    // A tick flips the caret and hands over only the caret slot.
    EXPECT_TRUE(o.caretTimerTick(1));
    EXPECT_FALSE(o.caretVisible);
    ASSERT_EQ(sys.caretUpdates.size(), 1u);
    EXPECT_EQ(sys.caretUpdates[0], (render::Update{3 + TextOverlay::kCaretSlot, 1, false, false}));
    EXPECT_EQ(sys.invalidations, 1);
    EXPECT_EQ(o.textRectangles[3 + TextOverlay::kCaretSlot], render::Rectangle{});
    EXPECT_FALSE(o.caretTimerTick(7));  // another timer
  }
  // A failing timer is answered as the frame's error.
  system.timerFails = true;
  open();
  auto r = focus(field.input(stateOf("ab", 1, 1)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "start caret timer: failed");
}

// A typed character restarts the running blink timer by starting it again
// (the system resets a timer started again with its id), without killing it
// first; a field that stops blinking, or a failed restart, leaves none.
TEST_F(OverlayTest, TextEventsRestartTheRunningBlinkTimerWithOneStart) {
  open();
  ASSERT_TRUE(focus(field.input(stateOf("ab", 2, 2))));
  ASSERT_EQ(system.timersStarted.size(), 1u);
  overlay.caretVisible = false;
  for (int i = 0; i < 3; ++i) {
    TextEvent e;
    e.Kind = TextEventKind::kType;
    e.Text = "c";
    overlay.handleTextEvent(e);
  }
  EXPECT_EQ(system.timersStarted, (std::vector<uint32_t>{500, 500, 500, 500}));
  EXPECT_TRUE(system.timersKilled.empty());
  EXPECT_TRUE(overlay.caretVisible);
  EXPECT_EQ(overlay.caretTimer, 1u);
  // Unfocused: the timer goes.
  overlay.focused = false;
  ASSERT_TRUE(overlay.restartCaretTimer());
  EXPECT_EQ(system.timersKilled, (std::vector<uintptr_t>{1}));
  EXPECT_EQ(overlay.caretTimer, 0u);
  // A restart that fails leaves no timer behind.
  overlay.focused = true;
  ASSERT_TRUE(overlay.restartCaretTimer());
  system.timerFails = true;
  EXPECT_FALSE(overlay.restartCaretTimer());
  EXPECT_EQ(system.timersKilled, (std::vector<uintptr_t>{1, 1}));
  EXPECT_EQ(overlay.caretTimer, 0u);
}

TEST_F(OverlayTest, FrameRectangleUpdates) {
  open();
  struct Case {
    std::string name;
    int length;
    render::Update update;
    std::string error;  // empty: accepted
  } cases[] = {
      {"growth as a suffix", 5, {3, 2}, ""},
      {"growth from inside the page", 5, {2, 3}, ""},
      {"growth not a suffix", 5, {2, 2}, "windows: canvas rectangle count grew outside a suffix update"},
      {"shrink without rebuild", 2, {0, 2}, "windows: canvas rectangle count shrank without rebuild"},
      {"range past the array", 3, {2, 2}, "windows: invalid canvas rectangle update"},
      {"negative first", 3, {-1, 1}, "windows: invalid canvas rectangle update"},
      {"shrink flag is a rebuild", 2, {0, 0, false, true}, ""},
      {"partial", 3, {1, 1}, ""},
  };
  for (const auto& c : cases) {
    overlay.baseRectangleCount = 3;
    overlay.textRectangles = pageOf(3);
    const auto rects = pageOf(c.length, 100);
    Frame f;
    f.Rectangles = rects;
    f.Update = c.update;
    auto r = overlay.prepareFrameWithCancel(false, cancel, f);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Message(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_TRUE(r->Draw) << c.name;
    EXPECT_EQ(overlay.baseRectangleCount, c.length) << c.name;
  }
  // The Part's case: 10 grown to 12 with {10, 2} is taken, {9, 2} is not.
  overlay.baseRectangleCount = 10;
  overlay.textRectangles = pageOf(10);
  const auto twelve = pageOf(12, 50);
  Frame bad;
  bad.Rectangles = twelve;
  bad.Update = {9, 2};
  EXPECT_FALSE(overlay.prepareFrameWithCancel(false, cancel, bad));
  Frame good = bad;
  good.Update = {10, 2};
  auto r = overlay.prepareFrameWithCancel(false, cancel, good);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Frame.Update, (render::Update{0, 12, true, false}));
  EXPECT_EQ(overlay.textRectangles[11].Bounds.X, 61);
}

TEST_F(OverlayTest, CountZeroFramesKeepThePage) {
  open(field.input(stateOf("ab", 1, 1)));
  ASSERT_EQ(overlay.textRectangles.size(), 3u + TextOverlay::kSlots);
  Frame none;
  auto r = overlay.prepareFrameWithCancel(false, cancel, none);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->Draw);
  EXPECT_EQ(r->Frame.TextLabels, nullptr);
  r = overlay.prepareFrameWithCancel(true, cancel, none);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Draw);
  EXPECT_EQ(r->Frame.Update, (render::Update{3, TextOverlay::kSlots, false, false}));
  EXPECT_EQ(r->Frame.Rectangles.size(), 7u);
  ASSERT_NE(r->Frame.TextLabels, nullptr);
  EXPECT_EQ(r->Frame.TextLabels->size(), 1u);
  // A partial page update merged with the overlay's range.
  const auto rects = pageOf(3, 100);
  Frame partial;
  partial.Rectangles = rects;
  partial.Update = {0, 1};
  r = overlay.prepareFrameWithCancel(true, cancel, partial);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Frame.Update, (render::Update{0, 7, false, false}));
  EXPECT_EQ(overlay.textRectangles[0].Bounds.X, 100);
  EXPECT_EQ(overlay.textRectangles[1].Bounds.X, 1);
}

TEST_F(OverlayTest, LabelsFollowThePage) {
  auto page_labels = std::make_shared<std::vector<TextLabel>>(2);
  (*page_labels)[0].Value = "one";
  config.TextLabels = page_labels;
  open(field.input(stateOf("ab", 1, 1)));
  ASSERT_EQ(overlay.labels()->size(), 3u);
  EXPECT_EQ((*overlay.labels())[0].Value, "one");
  EXPECT_EQ((*overlay.labels())[2].Value, "ab");
  // The page's new labels are followed by the overlay's.
  auto next = std::make_shared<std::vector<TextLabel>>(1);
  (*next)[0].Value = "new";
  Frame f;
  f.TextLabels = next;
  auto r = overlay.prepareFrameWithCancel(false, cancel, f);
  ASSERT_TRUE(r);
  ASSERT_NE(r->Frame.TextLabels, nullptr);
  ASSERT_EQ(r->Frame.TextLabels->size(), 2u);
  EXPECT_EQ((*r->Frame.TextLabels)[0].Value, "new");
  EXPECT_EQ((*r->Frame.TextLabels)[1].Value, "ab");
  // A list handed out is never written again while someone holds it.
  const TextLabels held = r->Frame.TextLabels;
  for (int i = 0; i < 3; ++i) {
    overlay.handleTextEvent(TextEvent{.Kind = TextEventKind::kType, .Text = "z"});
  }
  EXPECT_EQ((*held)[1].Value, "ab");
  EXPECT_EQ(label().Value, "azzzb");
  // A page that grows moves the overlay's label behind the new rectangles.
  const auto grown = pageOf(5, 200);
  Frame grow;
  grow.Rectangles = grown;
  grow.Update = {0, 5, true, false};
  r = overlay.prepareFrameWithCancel(false, cancel, grow);
  ASSERT_TRUE(r);
  ASSERT_NE(r->Frame.TextLabels, nullptr);
  EXPECT_EQ(r->Frame.TextLabels->back().ShapesBefore, 5u + TextOverlay::kSlots);
  // It comes after the instances the page's records stand for: an icon's
  // record one per triangle, brought by a changed range or by a whole page.
  const scene::Painted four{std::vector<scene::PaintedTriangle>(4)};
  std::vector<render::Rectangle> iconed = grown;
  iconed[1].Kind = scene::Kind::Icon;
  iconed[1].Painted = &four;
  Frame partial;
  partial.Rectangles = iconed;
  partial.Update = {1, 1, false, false};
  r = overlay.prepareFrameWithCancel(false, cancel, partial);
  ASSERT_TRUE(r);
  ASSERT_NE(r->Frame.TextLabels, nullptr) << "the label moved";
  EXPECT_EQ(r->Frame.TextLabels->back().ShapesBefore, 8u + TextOverlay::kSlots);
  partial.Update = {0, 5, true, false};
  r = overlay.prepareFrameWithCancel(false, cancel, partial);
  ASSERT_TRUE(r);
  ASSERT_NE(r->Frame.TextLabels, nullptr);
  EXPECT_EQ(r->Frame.TextLabels->back().ShapesBefore, 8u + TextOverlay::kSlots);
  iconed[1] = grown[1];
  partial.Update = {1, 1, false, false};
  r = overlay.prepareFrameWithCancel(false, cancel, partial);
  ASSERT_TRUE(r);
  ASSERT_NE(r->Frame.TextLabels, nullptr);
  EXPECT_EQ(r->Frame.TextLabels->back().ShapesBefore, 5u + TextOverlay::kSlots);
  // Switched off: the page's own list, as it came.
  r = focus(nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Frame.TextLabels.get(), next.get());
  EXPECT_EQ(overlay.textRectangles.size(), 5u);
}

TEST_F(OverlayTest, PointerSelection) {
  open();
  struct Step {
    std::string name;
    PointerEvent e;
    int64_t offset;  // byte offset the engine answers
    bool handled;
    text::Range selection;  // of the event
  };
  const auto press = [](float x, int64_t clicks, gfx::Modifiers mods = gfx::Modifiers::kNone,
                        gfx::PointerButton b = gfx::PointerButton::kPrimary) {
    PointerEvent e;
    e.Kind = gfx::PointerEventKind::kDown;
    e.Button = b;
    e.X = x;
    e.Y = 25;
    e.ClickCount = clicks;
    e.Modifiers = mods;
    return e;
  };
  PointerEvent move;
  move.Kind = gfx::PointerEventKind::kMove;
  move.X = 30;
  move.Y = 25;
  PointerEvent release = move;
  release.Kind = gfx::PointerEventKind::kUp;
  const Step steps[] = {
      {"press", press(20, 1), 3, true, {3, 3}},
      {"drag", move, 8, true, {3, 8}},
      {"release", release, 8, false, {}},
      {"move without drag", move, 8, false, {}},
      {"double click selects the word", press(20, 2), 7, true, {6, 11}},
      {"drag from the word's start", move, 2, true, {6, 2}},
      {"triple click selects all", press(20, 3), 7, true, {0, 11}},
      {"secondary press", press(20, 1, gfx::Modifiers::kNone, gfx::PointerButton::kSecondary), 7,
       false, {}},
      {"press outside the box", press(200, 1), 7, false, {}},
      {"edge of the box counts", press(110, 1), 11, true, {11, 11}},
      {"offset past the line is clamped", press(20, 1), 99, true, {11, 11}},
  };
  for (const auto& s : steps) {
    if (s.name == "press") {
      ASSERT_TRUE(focus(field.input(stateOf("hello world", 0, 0))));
    }
    engine->offsetAnswer = s.offset;
    auto [handled, e] = overlay.textPointerEvent(s.e);
    EXPECT_EQ(handled, s.handled) << s.name;
    if (!handled) continue;
    EXPECT_EQ(e.Kind, TextEventKind::kSelect) << s.name;
    EXPECT_EQ(e.Selection, s.selection) << s.name;
  }
  // The last press began a drag; a press outside the box stops it.
  EXPECT_TRUE(overlay.textDragging);
  EXPECT_FALSE(overlay.textPointerEvent(press(200, 1)).first);
  EXPECT_FALSE(overlay.textDragging);
  // Shift extends from the current selection's anchor (End when reversed).
  ASSERT_TRUE(focus(field.input(stateOf("hello world", 2, 5, true))));
  engine->offsetAnswer = 8;
  auto [handled, e] = overlay.textPointerEvent(press(20, 1, gfx::Modifiers::kShift));
  ASSERT_TRUE(handled);
  EXPECT_EQ(e.Selection, (text::Range{5, 8}));
  // Secure fields select everything on a double click.
  auto secure = field.input(stateOf("abc", 0, 0));
  secure->Secure = true;
  ASSERT_TRUE(focus(secure));
  std::tie(handled, e) = overlay.textPointerEvent(press(20, 2));
  ASSERT_TRUE(handled);
  EXPECT_EQ(e.Selection, (text::Range{0, 3}));
  // No selection while composing.
  overlay.imeComposing = true;
  EXPECT_FALSE(overlay.textPointerEvent(press(20, 1)).first);
}

TEST_F(OverlayTest, TypingGoesThroughTheHandlerAndRedraws) {
  int redraws = 0;
  config.OnRedraw = [&redraws] {
    ++redraws;
    return support::Result<Frame>(Frame{});
  };
  open();
  ASSERT_TRUE(focus(field.input(stateOf("ab", 2, 2))));
  EXPECT_TRUE(inputFollows(overlay, stateOf("ab", 2, 2)));
  const uint64_t revision = overlay.textRevision;
  overlay.handleTextEvent(TextEvent{.Kind = TextEventKind::kType, .Text = "c"});
  EXPECT_TRUE(inputFollows(overlay, stateOf("abc", 3, 3)));
  EXPECT_EQ(overlay.textRevision, revision + 1);
  EXPECT_EQ(redraws, 1);
  ASSERT_EQ(system.applied.size(), 1u);
  EXPECT_TRUE(system.applied[0].Draw);
  EXPECT_EQ(label().Value, "abc");
  // A handler error and a redraw error each close the window.
  overlay.textInput->OnEvent = [](const TextEvent&) -> support::Result<LentTextState> {
    return support::Err("field: broken");
  };
  overlay.handleTextEvent(TextEvent{.Kind = TextEventKind::kType, .Text = "d"});
  ASSERT_TRUE(system.err);
  EXPECT_EQ(system.err->Message(), "field: broken");
  system.err.reset();
  ASSERT_TRUE(focus(field.input(stateOf("ab", 2, 2))));
  config.OnRedraw = [] { return support::Result<Frame>(support::Err("page: redraw failed")); };
  overlay.handleTextEvent(TextEvent{.Kind = TextEventKind::kType, .Text = "d"});
  ASSERT_TRUE(system.err);
  EXPECT_EQ(system.err->Message(), "page: redraw failed");
}

TEST_F(OverlayTest, AnsweredStateIsValidated) {
  open();
  ASSERT_TRUE(focus(field.input(stateOf("ab", 2, 2))));
  field.during = [this] { field.state.Selection = {0, 7}; };
  auto r = overlay.textEventFrameWithCancel(cancel, TextEvent{.Kind = TextEventKind::kCommand});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "windows: invalid text selection {Start:0 End:7} for 2 runes");
  EXPECT_EQ(overlay.textState.Value, "ab");
}

// A handler that hands over a new field while it runs: its own answer is
// dropped without error; the newer field stands.
TEST_F(OverlayTest, OvertakenHandlerAnswerIsDropped) {
  open();
  ASSERT_TRUE(focus(field.input(stateOf("ab", 2, 2))));
  Field other;
  auto replacement = other.input(stateOf("other", 0, 0));
  field.during = [&] { ASSERT_TRUE(focus(replacement)); };
  auto r = overlay.textEventFrameWithCancel(cancel, TextEvent{.Kind = TextEventKind::kType, .Text = "x"});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Draw);
  EXPECT_TRUE(r->Frame.Empty());
  EXPECT_EQ(overlay.textState.Value, "other");
  EXPECT_FALSE(system.err);
}

// A new composition identity cancels the system composition; a cancel that
// provokes a newer change drops the older result.
TEST_F(OverlayTest, IdentityChangeCancelsAndMayBeOvertaken) {
  open();
  auto in = field.input(stateOf("ab", 2, 2));
  ASSERT_TRUE(focus(in));
  overlay.imeComposing = true;
  overlay.imeHasTarget = true;
  field.during = [this] { field.state.CompositionIdentity.source = 5; };
  const uint64_t epoch = overlay.imeEpoch;
  auto r = overlay.textEventFrameWithCancel(cancel, TextEvent{.Kind = TextEventKind::kType, .Text = "x"});
  ASSERT_TRUE(r);
  EXPECT_EQ(system.cancels, 1);
  EXPECT_TRUE(system.cancellingSeen);
  EXPECT_FALSE(overlay.imeCancelling);
  EXPECT_FALSE(overlay.imeComposing);
  EXPECT_FALSE(overlay.imeHasTarget);
  EXPECT_GT(overlay.imeEpoch, epoch);
  // Now the cancellation itself hands over a field.
  Field other;
  auto replacement = other.input(stateOf("newer", 0, 0));
  overlay.imeComposing = true;
  field.during = [this] { field.state.CompositionIdentity.source = 6; };
  system.onCancel = [&] {
    system.onCancel = nullptr;
    ASSERT_TRUE(focus(replacement));
  };
  r = overlay.textEventFrameWithCancel(cancel, TextEvent{.Kind = TextEventKind::kType, .Text = "y"});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Frame.Empty());
  EXPECT_EQ(overlay.textState.Value, "newer");
}

// A field change during a composition cancels it; a cancellation that is
// overtaken makes the frame's input superseded (a named error).
TEST_F(OverlayTest, FieldChangeDuringComposition) {
  open();
  auto in = field.input(stateOf("ab", 2, 2));
  ASSERT_TRUE(focus(in));
  overlay.imeComposing = true;
  Field other;
  ASSERT_TRUE(focus(other.input(stateOf("cd", 0, 0))));
  EXPECT_EQ(system.cancels, 1);
  EXPECT_FALSE(overlay.imeComposing);
  overlay.imeComposing = true;
  Field third;
  auto newest = third.input(stateOf("newest", 0, 0));
  system.onCancel = [&] {
    system.onCancel = nullptr;
    ASSERT_TRUE(focus(newest));
  };
  auto r = focus(field.input(stateOf("ef", 0, 0)));
  ASSERT_FALSE(r);
  EXPECT_TRUE(support::Is(r.error(), kErrTextFrameSuperseded));
  EXPECT_EQ(overlay.textState.Value, "newest");
}

TEST_F(OverlayTest, DynamicInputMustBeAllowed) {
  config.DynamicTextInput = false;
  open();
  EXPECT_EQ(overlay.textEngine, nullptr);  // no input, no dynamic ones: no engine fetched
  auto r = focus(field.input(stateOf("ab", 0, 0)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "windows: dynamic text input update is disabled");
  // Same field, same state: only the policy generation moves when CanCut is set.
  config.DynamicTextInput = true;
  auto in = field.input(stateOf("ab", 0, 0));
  ASSERT_TRUE(focus(in));
  const uint64_t revision = overlay.textRevision, policy = overlay.textPolicyGeneration;
  ASSERT_TRUE(focus(in));
  EXPECT_EQ(overlay.textRevision, revision);
  EXPECT_EQ(overlay.textPolicyGeneration, policy);
  auto cut = std::make_shared<TextInput>(*in);
  cut->CanCut = [] { return true; };
  ASSERT_TRUE(focus(cut));
  EXPECT_EQ(overlay.textRevision, revision);
  EXPECT_EQ(overlay.textPolicyGeneration, policy + 1);
}

TEST_F(OverlayTest, EngineErrorFailsCreation) {
  config.DynamicTextInput = true;
  const support::Status s = overlay.initializeText(
      [] { return support::Result<std::shared_ptr<gfx::TextEngine>>(support::Err("engine: none")); });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "engine: none");
}

// The caret's line against a rune-by-rune model, over texts long enough to
// take the eight-byte path and every separator next to near misses (tab,
// 0x0E, 0x09).
TEST_F(OverlayTest, CaretLineAgainstModel) {
  open();
  const char32_t alphabet[] = {U'a', U'b', U'\n', U'\r', 0x0B, 0x0C, U'\t', 0x0E, 0x85, 0x2028,
                               0x2029, 0xE9, 0x4E2D};
  auto separator = [](char32_t r) {
    return (r >= 0x0A && r <= 0x0D) || r == 0x85 || r == 0x2028 || r == 0x2029;
  };
  std::mt19937 rng(9);
  for (int round = 0; round < 2000; ++round) {
    std::u32string runes;
    const int n = static_cast<int>(rng() % 120);
    for (int i = 0; i < n; ++i) {
      // Mostly letters, so that long separator-free stretches occur.
      runes.push_back(rng() % 4 ? U'a' + static_cast<char32_t>(rng() % 26)
                                : alphabet[rng() % std::size(alphabet)]);
    }
    std::string value;
    for (char32_t r : runes) support::AppendRune(value, r);
    const int64_t caret = n == 0 ? 0 : static_cast<int64_t>(rng() % (n + 1));
    int64_t first = 0, last = n;
    for (int64_t j = 0; j < n; ++j) {
      if (!separator(runes[j])) continue;
      if (j < caret) {
        first = j + 1;
      } else {
        last = j;
        break;
      }
    }
    std::string want;
    for (int64_t j = first; j < last; ++j) support::AppendRune(want, runes[j]);
    overlay.textState = stateOf(value, caret, caret);
    overlay.textRevision++;  // a new state
    const textLine line = overlay.layoutLine(overlay.textState.Value);
    ASSERT_EQ(line.Text, want) << round;
    ASSERT_EQ(line.Start, first) << round;
    ASSERT_EQ(line.Count, last - first) << round;
  }
}

// The caret line of a value by the rules (a separator at the caret ends
// the line before it): its text, first rune and rune count.
struct modelLine {
  std::string text;
  int64_t first = 0, count = 0;
};
modelLine caretLineOf(const std::u32string& runes, int64_t caret) {
  auto separator = [](char32_t r) {
    return (r >= 0x0A && r <= 0x0D) || r == 0x85 || r == 0x2028 || r == 0x2029;
  };
  const auto n = static_cast<int64_t>(runes.size());
  int64_t first = 0, last = n;
  for (int64_t j = 0; j < n; ++j) {
    if (!separator(runes[static_cast<size_t>(j)])) continue;
    if (j < caret) {
      first = j + 1;
    } else {
      last = j;
      break;
    }
  }
  modelLine out{{}, first, last - first};
  for (int64_t j = first; j < last; ++j)
    support::AppendRune(out.text, runes[static_cast<size_t>(j)]);
  return out;
}

// Answers that say how their value follows the held one are taken by the
// change alone; whatever the hint (right, absent, naming another revision,
// the same revision, cutting a rune in two), the state, the input's copy,
// the caret line, the label and the validation come out as for the whole
// answer.
TEST_F(OverlayTest, AnswersWithTheirChangeAgainstModel) {
  open();
  const char32_t alphabet[] = {U'a', U'b', U'\n', U'\r', 0x85, 0x2028, 0xE8, 0xE9, 0x4E2D, 0x4E2E};
  std::mt19937 rng(17);
  auto randomRunes = [&](int n) {
    std::u32string out;
    for (int i = 0; i < n; ++i) {
      out.push_back(rng() % 3 ? U'a' + static_cast<char32_t>(rng() % 3)
                              : alphabet[rng() % std::size(alphabet)]);
    }
    return out;
  };
  auto utf8 = [](const std::u32string& runes) {
    std::string out;
    for (char32_t r : runes) support::AppendRune(out, r);
    return out;
  };
  std::u32string runes = randomRunes(40);
  TextState held = stateOf(utf8(runes), 3, 3);
  held.ValueRevision = text::NewRevision();
  TextState answer;
  auto in = field.input(held);
  in->Width = 4000;
  in->OnEvent = [&answer](const TextEvent&) -> support::Result<LentTextState> {
    return answer;
  };
  ASSERT_TRUE(focus(in));
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    std::u32string next = runes;
    const int kind = static_cast<int>(rng() % 10);
    if (kind >= 2) {  // an edit of a random range
      const size_t a = rng() % (next.size() + 1);
      const size_t b = a + rng() % (next.size() - a + 1);
      next.replace(a, std::min<size_t>(b - a, 6), randomRunes(static_cast<int>(rng() % 4)));
      if (next.size() > 200) next.resize(100);
    }
    answer = TextState{};
    answer.Value = utf8(next);
    const auto n = static_cast<int64_t>(next.size());
    const int64_t caret = static_cast<int64_t>(rng() % (next.size() + 1));
    answer.Selection = {caret, caret};
    const bool invalid = rng() % 25 == 0;
    if (invalid) answer.Selection = {0, n + 1};
    // The byte ends the two values share, as an editor reports them (a
    // multi-byte rune may be cut).
    const std::string& before = held.Value;
    size_t prefix = 0, suffix = 0;
    while (prefix < before.size() && prefix < answer.Value.size() &&
           before[prefix] == answer.Value[prefix]) {
      ++prefix;
    }
    while (suffix < before.size() - prefix && suffix < answer.Value.size() - prefix &&
           before[before.size() - 1 - suffix] == answer.Value[answer.Value.size() - 1 - suffix]) {
      ++suffix;
    }
    const bool same = kind < 2;
    const int hint = static_cast<int>(rng() % 6);
    answer.ValueRevision = same ? held.ValueRevision : text::NewRevision();
    if (!same) {
      answer.ValueDelta = {held.ValueRevision, answer.ValueRevision, static_cast<int64_t>(prefix),
                           static_cast<int64_t>(suffix)};
    }
    if (hint == 4) answer.ValueRevision = 0;                               // no hint
    if (hint == 5 && !same) answer.ValueDelta.From = text::NewRevision();  // another text's
    overlay.handleTextEvent(TextEvent{.Kind = TextEventKind::kType, .Text = "x"});
    if (invalid) {
      ASSERT_TRUE(system.err);
      EXPECT_EQ(system.err->Message(),
                "windows: invalid text selection {Start:0 End:" + std::to_string(n + 1) + "} for " +
                    std::to_string(n) + " runes");
      system.err.reset();
      EXPECT_EQ(overlay.textState, held);
      continue;
    }
    ASSERT_FALSE(system.err) << system.err->Message();
    runes = next;
    held = answer;
    ASSERT_EQ(overlay.textState, answer);
    ASSERT_TRUE(inputFollows(overlay, answer));
    const modelLine want = caretLineOf(runes, caret);
    const textLine line = overlay.layoutLine(overlay.textState.Value);
    ASSERT_EQ(line.Text, want.text);
    ASSERT_EQ(line.Start, want.first);
    ASSERT_EQ(line.Count, want.count);
    ASSERT_EQ(label().Value, want.text);
  }
}

// The shared ends an answer names are bytes; a rune they cut in two (or an
// invalid byte they join to a rune) still counts as it does in the whole
// value: the validation's count says so.
TEST_F(OverlayTest, AnswerChangesCountWholeRunes) {
  struct Case {
    const char* name;
    std::string before, after;
    int64_t prefix, suffix;
  };
  const Case cases[] = {
      {"ascii insert", "abcd", "abXcd", 2, 2},
      {"a rune cut by the front", "a\xC3\xA9z", "a\xC3\xA8z", 2, 1},
      {"an invalid lead completed", "\xC3\x41", "\xC3\xA9", 1, 0},
      {"a rune completed at the back", "A\xA9", "\xC3\xA9", 0, 1},
      {"a separator cut", "ab\u2028cd", "ab\u20ACcd", 3, 2},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextState held = stateOf(c.before, 0, 0);
    held.ValueRevision = text::NewRevision();
    auto in = field.input(held);
    TextState answer = stateOf(c.after, 0, 99);
    answer.ValueRevision = text::NewRevision();
    answer.ValueDelta = {held.ValueRevision, answer.ValueRevision, c.prefix, c.suffix};
    in->OnEvent = [&answer](const TextEvent&) -> support::Result<LentTextState> {
    return answer;
  };
    ASSERT_TRUE(focus(in));
    auto r = overlay.textEventFrameWithCancel(cancel, TextEvent{.Kind = TextEventKind::kType});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "windows: invalid text selection {Start:0 End:99} for " +
                                       std::to_string(support::RuneCount(c.after)) + " runes");
    answer.Selection = {0, 0};
    ASSERT_TRUE(overlay.textEventFrameWithCancel(cancel, TextEvent{.Kind = TextEventKind::kType}));
    EXPECT_EQ(overlay.textState.Value, c.after);
    EXPECT_TRUE(inputFollows(overlay, answer));
    // No separator is left: the caret line is the whole value.
    EXPECT_EQ(overlay.layoutLine(overlay.textState.Value).Text, c.after);
  }
}

// The answered state is the handler's, lent for the call: the overlay's
// state and the input's copy are its own, taken whole or by the changed
// middle, and the handler's later changes of what it lent reach neither.
TEST_F(OverlayTest, LentAnswerIsCopied) {
  open();
  for (const bool by_change : {false, true}) {
    SCOPED_TRACE(by_change);
    TextState held = stateOf("abcd", 0, 0);
    held.ValueRevision = text::NewRevision();
    auto lent = std::make_shared<TextState>(stateOf("abXcd", 3, 3));
    if (by_change) {
      lent->ValueRevision = text::NewRevision();
      lent->ValueDelta = {held.ValueRevision, lent->ValueRevision, 2, 2};
    }
    auto in = field.input(held);
    in->OnEvent = [lent](const TextEvent&) -> support::Result<LentTextState> { return *lent; };
    ASSERT_TRUE(focus(in));
    ASSERT_TRUE(overlay.textEventFrameWithCancel(cancel, TextEvent{.Kind = TextEventKind::kType}));
    const TextState answered = *lent;
    *lent = stateOf("changed later", 1, 1);
    EXPECT_EQ(overlay.textState, answered);
    EXPECT_TRUE(inputFollows(overlay, answered));
    ASSERT_TRUE(overlay.prepareFrameWithCancel(true, cancel, Frame{}));
    EXPECT_EQ(label().Value, "abXcd");
    EXPECT_EQ(overlay.textCaret(), 3);
  }
}

TEST(MergeRenderUpdates, Property) {
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    auto any = [&] {
      render::Update u;
      if (rng() % 4 == 0) return u;
      u.First = static_cast<int>(rng() % 20);
      u.Count = static_cast<int>(rng() % 10);
      u.Rebuild = rng() % 5 == 0;
      return u;
    };
    const render::Update a = any(), b = any();
    const render::Update m = mergeRenderUpdates(a, b);
    EXPECT_FALSE(m.Shrink);
    if (a.Empty()) {
      EXPECT_EQ(m, b);
      continue;
    }
    if (b.Empty()) {
      EXPECT_EQ(m, a);
      continue;
    }
    EXPECT_EQ(m.Rebuild, a.Rebuild || b.Rebuild);
    for (const auto& u : {a, b}) {
      EXPECT_LE(m.First, u.First);
      EXPECT_GE(m.First + m.Count, u.First + u.Count);
    }
    if (m.Rebuild) {
      EXPECT_EQ(m.First, 0);
    }
  }
}

// Random frames against a plain model: the page's rectangles followed by the
// overlay's four slots. A renderer that applies each prepared update to its
// own copy always ends equal to the stored array, and the page part equals
// the model.
TEST_F(OverlayTest, PrepareFrameAgainstModel) {
  open();
  std::mt19937 rng(5);
  std::vector<render::Rectangle> model = pageOf(3);
  std::vector<render::Rectangle> renderer = overlay.textRectangles;
  float tag = 1000;
  for (int step = 0; step < 3000; ++step) {
    std::vector<render::Rectangle> rects = model;
    Frame f;
    const int pick = static_cast<int>(rng() % 6);
    const int n = static_cast<int>(model.size());
    if (pick == 0) {  // rebuild to any length
      rects = pageOf(static_cast<int>(rng() % 12), tag);
      f.Update = {0, static_cast<int>(rects.size()), true, false};
    } else if (pick == 1 && n > 0) {  // partial
      const int first = static_cast<int>(rng() % n);
      const int count = 1 + static_cast<int>(rng() % (n - first));
      for (int i = first; i < first + count; ++i) rects[i] = page(tag + i);
      f.Update = {first, count, false, false};
    } else if (pick == 2) {  // suffix growth
      const int first = n == 0 ? 0 : static_cast<int>(rng() % (n + 1));
      const int grow = 1 + static_cast<int>(rng() % 3);
      rects.resize(n + grow);
      for (int i = first; i < n + grow; ++i) rects[i] = page(tag + i);
      f.Update = {first, n + grow - first, false, false};
    } else if (pick == 3) {  // the field comes or goes
      f.TextInput = {true, rng() % 2 ? field.input(stateOf("abc", 1, 2)) : nullptr};
    }  // else nothing changes
    tag += 100;
    f.Rectangles = rects;
    const bool force = rng() % 2 == 0;
    auto r = overlay.prepareFrameWithCancel(force, cancel, f);
    ASSERT_TRUE(r) << step << ": " << r.error().Message();
    if (!f.Update.Empty()) model = rects;
    const render::Update& u = r->Frame.Update;
    if (u.Rebuild) {
      renderer.assign(r->Frame.Rectangles.begin(), r->Frame.Rectangles.begin() + u.Count);
    } else if (!u.Empty()) {
      ASSERT_EQ(renderer.size(), r->Frame.Rectangles.size()) << step;
      std::copy_n(r->Frame.Rectangles.begin() + u.First, u.Count, renderer.begin() + u.First);
    }
    ASSERT_EQ(renderer, overlay.textRectangles) << step;
    ASSERT_EQ(overlay.baseRectangleCount, static_cast<int>(model.size())) << step;
    ASSERT_TRUE(std::equal(model.begin(), model.end(), overlay.textRectangles.begin())) << step;
    ASSERT_EQ(overlay.textRectangles.size(), model.size() + (overlay.textEnabled ? 4 : 0)) << step;
  }
}

}  // namespace
}  // namespace nodra::platform
