#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nodra/app/accessibility_internal.h"
#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/painter_internal.h"
#include "nodra/app/window_testutil.h"
#include "nodra/internal/framebuild/builder.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/internal/interaction/interaction.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/timer.h"
#include "support/log.h"

namespace nodra::framebuild {
// Shrinks the builder's instance store so that its next pass cannot be
// applied (the builder is a friend of this name).
struct BuilderTestAccess {
  static void SetStoreLimit(Builder& b, int64_t limit) {
    b.store_limit_ = limit;
    b.renderer_ = render::Store::WithInstanceLimit(limit);
  }
};
}  // namespace nodra::framebuild

namespace nodra::app {
namespace {

using gfx::ID;
using gfx::PointerButton;
using gfx::PointerEventKind;
using gfx::Rect;

// A test page: a few regions the test declares, with click and paint
// counts. The paint callback reads it through a shared pointer.
struct Page {
  struct Region {
    ID id;
    Rect bounds;
    gfx::HitOptions options;
    uint16_t layer = 0;
    bool shown = true;
  };
  std::vector<Region> regions;
  std::vector<ID> clicked;
  int paints = 0;
  std::vector<platform::Reason> reasons;    // the painter's reasons at each paint
  std::vector<ID> paintedFocus;             // the focus each pass was painted with
  std::function<void(gfx::Canvas&)> extra;  // more recording, after the regions
  Painter* painter = nullptr;

  void Paint(gfx::Canvas& c) {
    ++paints;
    if (painter) reasons.push_back(painter->reasons);
    paintedFocus.push_back(c.Focused());
    for (Region& r : regions) {
      if (!r.id.IsZero() && c.Clicked(r.id)) clicked.push_back(r.id);
    }
    for (const Region& r : regions) {
      if (!r.shown) continue;
      if (r.layer) c.PushLayer(r.layer);
      c.Fill(r.bounds, gfx::Color{0.2f, 0.2f, 0.2f, 1});
      c.HitWithOptions(r.id, r.bounds, "region", r.options);
      if (r.layer) c.PopLayer();
    }
    if (extra) extra(c);
  }
  int Clicks(ID id) const {
    return static_cast<int>(std::count(clicked.begin(), clicked.end(), id));
  }
};

ID Named(int i) { return gfx::Scope{7}.At(i); }

// The accessibility module's slot, filled for these tests with the plainest
// list: one node per hit. Counts rebuilds and patches.
struct AccessibilityCounts {
  int rebuilds = 0;
  int patches = 0;
};
AccessibilityCounts g_accessibility;

bool testAccessibility(Painter& p, bool patch) {
  ++(patch ? g_accessibility.patches : g_accessibility.rebuilds);
  std::vector<platform::AccessibilityNode> nodes;
  for (const gfx::Hit& h : p.canvas->Hits()) {
    platform::AccessibilityNode n;
    n.ID = h.ID;
    n.Label = h.Label;
    n.X = h.Bounds.X;
    n.Focused = h.ID == p.focus->Focused();
    nodes.push_back(n);
  }
  auto key = [](const platform::AccessibilityNode& n) {
    return std::tuple(n.ID, n.Label, n.X, n.Focused);
  };
  bool changed = nodes.size() != p.accessibility.size();
  for (size_t i = 0; !changed && i < nodes.size(); ++i) {
    changed = key(nodes[i]) != key(p.accessibility[i]);
  }
  if (changed) {
    p.accessibility.clear();
    for (platform::AccessibilityNode& n : nodes) p.accessibility.push_back(std::move(n));
  }
  return changed;
}

class PainterTest : public HeadlessWindowTest {
 protected:
  PainterTest() {
    g_accessibility = {};
    installed_ = std::exchange(thePainterHooks().rebuildAccessibility, &testAccessibility);
  }
  ~PainterTest() override { thePainterHooks().rebuildAccessibility = installed_; }

  // Opens a painting window over the page (through the same steps the
  // native host takes) on the driver's headless backend.
  void Open(Config c = {}) {
    if (!c.Paint) {
      c.Paint = [page = page_](gfx::Canvas& canvas, gfx::Size) { page->Paint(canvas); };
    }
    OpenWindow(std::move(c));
    if (HasFatalFailure()) return;
    page_->painter = painter_.get();
    painter_->setCursor = [this](Cursor c) -> support::Status {
      cursors_.push_back(c);
      return support::Ok();
    };
  }

  static platform::PointerEvent Pointer(PointerEventKind kind, float x, float y,
                                        PointerButton button = PointerButton::kPrimary) {
    platform::PointerEvent e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    e.Button = kind == PointerEventKind::kMove ? PointerButton::kNone : button;
    e.ClickCount = 1;
    return e;
  }
  // Sends a pointer event as the backend does (its frame applied).
  void Send(PointerEventKind kind, float x, float y,
            PointerButton button = PointerButton::kPrimary) {
    ASSERT_TRUE(window_->CallPointer(Pointer(kind, x, y, button)));
  }

  // PublishedHitsFollowEveryChange over that many regions.
  void publishedHitsFollowEveryChange(int regionCount, bool handsOver);

  std::shared_ptr<Page> page_ = std::make_shared<Page>();
  std::vector<Cursor> cursors_;
  // The slot as the package filled it, put back afterwards.
  bool (*installed_)(Painter&, bool) = nullptr;
};

// ---- Construction ----

TEST_F(PainterTest, OpensWithTheFirstFrameInTheRequest) {
  page_->regions = {{Named(1), {10, 10, 100, 30}}};
  Open();
  EXPECT_EQ(page_->paints, 1);
  // The request carries the builder's instances, labels and node list.
  EXPECT_EQ(window_->Rectangles().size(), painter_->frame->Rectangles().size());
  EXPECT_FALSE(window_->Rectangles().empty());
  EXPECT_EQ(window_->Accessibility().size(), 1u);
  EXPECT_EQ(painter_->size, (gfx::Size{400, 300}));
  EXPECT_TRUE(painter_->coalesceInput);
  EXPECT_TRUE(painter_->scheduleFrame);
  EXPECT_FALSE(painter_->trace);  // the frame trace is off in tests
}

TEST_F(PainterTest, TitlebarStrip) {
  struct Case {
    const char* name;
    WindowMode mode;
    float height;
    bool custom;
    float strip;
  };
  const Case cases[] = {
      {"framed window", WindowMode::kFramed, 40, false, 0},
      {"custom frame", WindowMode::kCustomFrame, 40, true, 40},
      {"custom frame without a height", WindowMode::kCustomFrame, 0, true, 28},
      {"custom frame with a negative height", WindowMode::kCustomFrame, -3, true, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    config.WindowMode = c.mode;
    config.TitlebarHeight = c.height;
    auto native = prepareNativeWindow(nullptr, config);
    ASSERT_TRUE(native.has_value());
    EXPECT_EQ(native->painter->customTitlebar, c.custom);
    EXPECT_EQ(native->painter->titlebarStrip, c.strip);
    native->cleanup();
  }
}

TEST_F(PainterTest, WindowWithoutPaint) {
  // It opens without painting, answers pointer events through its callback
  // only, and publishes no accessibility nodes.
  int pointers = 0;
  Config c;
  c.OnPointer = [&](const gfx::PointerEvent& e) {
    ++pointers;
    gfx::EventResult r;
    r.Repaint = e.Kind == PointerEventKind::kDown;
    return r;
  };
  auto native = prepareNativeWindow(nullptr, c);
  ASSERT_TRUE(native.has_value());
  const platform::Config& p = native->config;
  EXPECT_FALSE(p.SetFrameInterval);  // no frame timer
  EXPECT_FALSE(p.OnScroll);
  EXPECT_FALSE(p.OnResize);
  ASSERT_TRUE(p.OnPointer);
  for (auto kind : {PointerEventKind::kMove, PointerEventKind::kDown, PointerEventKind::kUp}) {
    auto f = p.OnPointer(Pointer(kind, 5, 5));
    ASSERT_TRUE(f.has_value());
    EXPECT_FALSE(f->Accessibility.has_value());
  }
  EXPECT_EQ(pointers, 3);
  auto f = p.OnRedraw();
  ASSERT_TRUE(f.has_value());
  EXPECT_FALSE(f->Accessibility.has_value());
  EXPECT_EQ(g_accessibility.rebuilds + g_accessibility.patches, 0);
  native->cleanup();
}

// ---- Clipboard ----

TEST_F(PainterTest, ClipboardWithoutServicesIsUnsupported) {
  Painter bare;
  auto read = bare.readClipboardText();
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(support::Is(read.error(), kErrUnsupported));
  EXPECT_EQ(read.error().Message(), "app: system integration is unsupported on this platform");
  auto wrote = bare.writeClipboardText("x");
  ASSERT_FALSE(wrote.has_value());
  EXPECT_TRUE(support::Is(wrote.error(), kErrUnsupported));
}

TEST_F(PainterTest, ClipboardWriterErrorsReachTheCaller) {
  Open();
  std::vector<std::string> written;
  const support::Error busy = support::New("platform: clipboard is busy");
  bool fail = true;
  painter_->setClipboardText = [&](const std::string& text) -> support::Status {
    if (fail) return support::Err(busy);
    written.push_back(text);
    return support::Ok();
  };
  painter_->clipboardReader = []() -> support::Result<std::string> { return std::string("held"); };
  auto st = painter_->writeClipboardText("cut text");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(support::Is(st.error(), busy));
  fail = false;
  EXPECT_TRUE(painter_->writeClipboardText("copied").has_value());
  EXPECT_EQ(written, std::vector<std::string>{"copied"});
  EXPECT_EQ(painter_->readClipboardText().value(), "held");
}

TEST_F(PainterTest, FailedClipboardWriteIsLoggedAndTheWindowStaysOpen) {
  Config c;
  c.OnPointer = [](const gfx::PointerEvent& e) {
    gfx::EventResult r;
    if (e.Kind == PointerEventKind::kDown) {
      r.ClipboardText = "copied";
      r.Handled = true;
    }
    return r;
  };
  Open(c);
  painter_->setClipboardText = [](const std::string&) -> support::Status {
    return support::Err("platform: clipboard is busy");
  };
  std::vector<std::string> lines;
  support::SetLogOutput([&](std::string_view line) { lines.emplace_back(line); });
  Send(PointerEventKind::kDown, 20, 20);
  support::SetLogOutput({});
  EXPECT_FALSE(window_->Closed());
  EXPECT_FALSE(window_->Error().has_value());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("app: clipboard write failed: platform: clipboard is busy"),
            std::string::npos)
      << lines[0];
}

TEST_F(PainterTest, TextHooksOutlivingThePainterAnswerNothing) {
  platform::TextHandler onEvent;
  std::function<std::string()> copy;
  {
    auto native = prepareNativeWindow(nullptr, Config{});
    ASSERT_TRUE(native.has_value());
    onEvent = native->painter->onTextEvent;
    copy = native->painter->clipboardText;
    // No text module: no field can take the event.
    auto state = onEvent(platform::TextEvent{});
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error().Message(), "app: native text event without an active handler");
    native->cleanup();
  }
  // The window and its painter are gone; the backend still holds the hooks.
  auto state = onEvent(platform::TextEvent{});
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error().Message(), "app: native text event without an active handler");
  EXPECT_EQ(copy(), "");
}

// ---- Repaint and publication ----

TEST_F(PainterTest, UnchangedRepaintPublishesNothingNew) {
  page_->regions = {{Named(1), {10, 10, 100, 30}}, {Named(2), {10, 50, 100, 30}}};
  page_->extra = [](gfx::Canvas& c) { c.NativeView(5, {200, 10, 50, 50}); };
  Open();
  const int rebuilds = g_accessibility.rebuilds;
  const std::vector<gfx::Hit> published(painter_->publishedHits().begin(),
                                        painter_->publishedHits().end());
  const int64_t reused = painter_->reusedHits;
  ASSERT_EQ(window_->NativeViews().size(), 1u);

  auto f = Handlers().OnRedraw();
  ASSERT_TRUE(f.has_value());
  EXPECT_FALSE(f->Accessibility.has_value());
  EXPECT_FALSE(f->NativeViews.has_value());
  EXPECT_FALSE(f->TextLabels);
  EXPECT_EQ(g_accessibility.rebuilds, rebuilds);
  EXPECT_EQ(g_accessibility.patches, 0);
  ASSERT_EQ(painter_->publishedHits().size(), published.size());
  for (size_t i = 0; i < published.size(); ++i) {
    EXPECT_TRUE(sameHit(painter_->publishedHits()[i], published[i]));
  }
  EXPECT_EQ(painter_->reusedHits, reused + 1);  // the regions were reused

  // A changed label patches the list instead of rebuilding it.
  page_->regions[1].options.Value = "changed";
  f = Handlers().OnRedraw();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(g_accessibility.patches, 1);
  EXPECT_EQ(g_accessibility.rebuilds, rebuilds);
  // One more region rebuilds it, and the frame carries the new list.
  page_->regions.push_back({Named(3), {10, 90, 100, 30}});
  f = Handlers().OnRedraw();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(g_accessibility.rebuilds, rebuilds + 1);
  ASSERT_TRUE(f->Accessibility.has_value());
  EXPECT_EQ(f->Accessibility->size(), 3u);
}

// A window's labels follow its size: the labels published after a resize
// are those of the texts painted at the new size, whether the texts moved
// (a centred title), only their clip changed (a label cut at the right
// edge), or nothing of them changed (a label at the top left); a repaint
// at the same size publishes no new labels.
TEST_F(PainterTest, ResizedWindowPublishesTheLabelsOfItsNewSize) {
  Config c;
  c.Paint = [](gfx::Canvas& canvas, gfx::Size size) {
    const gfx::TextStyle style{.Size = 12, .Color = {0, 0, 0, 1}};
    canvas.Label("left", {0, 0, 60, 16}, style);
    canvas.LabelCenter("title", {0, 20, size.Width, 16}, style);
    canvas.Clip({0, 0, size.Width, size.Height});
    canvas.Label("cut at the edge", {350, 40, 200, 16}, style);
    canvas.Unclip();
  };
  OpenWindow(std::move(c));
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    platform::Size size;
  };
  const Case cases[] = {
      {"wider", {500, 300, 1}},
      {"taller: only the clip of the cut label", {500, 400, 1}},
      {"the same size", {500, 400, 1}},
      {"narrower again", {400, 300, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(window_->CallResize(k.size));  // repaints at the new size
    ASSERT_EQ(painter_->size, (gfx::Size{k.size.Width, k.size.Height}));
    auto f = Handlers().OnRedraw();
    ASSERT_TRUE(f.has_value());
    EXPECT_FALSE(f->TextLabels) << "a repaint at the same size changes nothing";
    const auto labels = painter_->frame->Labels();
    const auto texts = canvas_->Texts();
    ASSERT_EQ(labels->size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(texts[i].Value);
      const platform::TextLabel& l = (*labels)[i];
      EXPECT_EQ(l.Value, texts[i].Value);
      EXPECT_EQ(l.Y, texts[i].Bounds.Y);
      EXPECT_NEAR(l.X, texts[i].Bounds.X, 0.5f);
      EXPECT_EQ(l.Clipped, texts[i].HasClip && texts[i].Bounds.X + texts[i].Bounds.Width >
                                                   texts[i].ClipOf.X + texts[i].ClipOf.Width);
      if (l.Clipped) {
        EXPECT_EQ(l.Clip.Width, k.size.Width);
        EXPECT_EQ(l.Clip.Height, k.size.Height);
      }
    }
  }
}

// Publication hands the canvas's hits over without copying them; whichever
// way they are taken (swapped in before the next pass, or copied when the
// canvas keeps its previous frame), the published list is the last
// published frame's while the next pass records, and an event pass that
// publishes nothing leaves it as it was.
TEST_F(PainterTest, PublishedHitsStayTheLastPublishedFrameWhileTheNextRecords) {
  struct Case {
    const char* name;
    bool keepPrevious;
  };
  const Case cases[] = {
      {"handed over by a swap", false},
      {"copied from a canvas that keeps its previous frame", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    page_ = std::make_shared<Page>();
    if (c.keepPrevious) canvas_->KeepPrevious();
    page_->regions = {{Named(1), {10, 10, 100, 30}}, {Named(2), {10, 50, 100, 30}}};
    std::vector<std::vector<ID>> seen;  // the published IDs during each pass
    auto ids = [](std::span<const gfx::Hit> hits) {
      std::vector<ID> out;
      for (const gfx::Hit& h : hits) out.push_back(h.ID);
      return out;
    };
    page_->extra = [&](gfx::Canvas&) {
      if (painter_) seen.push_back(ids(painter_->publishedHits()));  // not while opening
    };
    Open();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(ids(painter_->publishedHits()), (std::vector<ID>{Named(1), Named(2)}));

    // The next frame records other hits into the canvas.
    page_->regions[1].id = Named(3);
    seen.clear();
    ASSERT_TRUE(window_->CallRedraw());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (std::vector<ID>{Named(1), Named(2)}));
    EXPECT_EQ(ids(painter_->publishedHits()), (std::vector<ID>{Named(1), Named(3)}));
    EXPECT_EQ(ids(painter_->canvas->Hits()), (std::vector<ID>{Named(1), Named(3)}));

    // A click's event pass records without publishing.
    page_->regions.push_back({Named(4), {10, 90, 100, 30}});
    seen.clear();
    Send(PointerEventKind::kMove, 20, 20);
    Send(PointerEventKind::kDown, 20, 20);
    Send(PointerEventKind::kUp, 20, 20);
    EXPECT_EQ(page_->Clicks(Named(1)), 1);
    EXPECT_EQ(ids(painter_->canvas->Hits()), (std::vector<ID>{Named(1), Named(3), Named(4)}));
    EXPECT_EQ(ids(painter_->publishedHits()), (std::vector<ID>{Named(1), Named(3)}));
    for (const auto& during : seen) {
      EXPECT_EQ(during, (std::vector<ID>{Named(1), Named(3)}));
    }
    // The next frame publishes them, and the one after compares against them.
    ASSERT_TRUE(window_->CallRedraw());
    EXPECT_EQ(ids(painter_->publishedHits()), (std::vector<ID>{Named(1), Named(3), Named(4)}));
    const int rebuilds = g_accessibility.rebuilds;
    auto f = Handlers().OnRedraw();
    ASSERT_TRUE(f.has_value());
    EXPECT_FALSE(f->Accessibility.has_value());
    EXPECT_EQ(g_accessibility.rebuilds, rebuilds);
  }
}

TEST_F(PainterTest, FocusSettlesWithinTwoExtraPasses) {
  // Each focused element reveals the next one and asks for focus on it, so
  // every focus change needs one more layout.
  struct Case {
    const char* name;
    int chain;
    ID settled;      // focused after the frame
    ID lastPainted;  // the focus the last pass of the frame was painted with
  };
  const Case cases[] = {
      {"two steps settle", 2, Named(1), Named(1)},
      {"a third change waits", 3, Named(2), Named(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = std::make_shared<Page>();
    Config config;
    const int chain = c.chain;
    config.Paint = [page, chain](gfx::Canvas& canvas, gfx::Size) {
      page->Paint(canvas);
      int level = -1;
      for (int i = 0; i < chain; ++i) {
        if (canvas.Focused() == Named(i)) level = i;
      }
      const int shown = std::min(level + 2, chain);
      for (int i = 0; i < shown; ++i) {
        canvas.HitWithOptions(Named(i), {10, 10.0f + 40 * i, 100, 30}, "step", {});
      }
      canvas.RequestFocus(Named(shown - 1));
    };
    page_ = page;
    canvas_ = std::make_shared<gfx::Canvas>();  // each window its own
    Open(config);
    EXPECT_EQ(page->paints, 3);  // the pass and at most two more
    EXPECT_EQ(painter_->focus->Focused(), c.settled);
    EXPECT_EQ(page->paintedFocus.back(), c.lastPainted);
    page->paintedFocus.clear();
    ASSERT_TRUE(Handlers().OnRedraw().has_value());
    ASSERT_FALSE(page->paintedFocus.empty());
    EXPECT_EQ(page->paintedFocus.front(), c.settled);  // the next frame paints it
    cleanup_();
    driver_.backend().CloseAll();
  }
}

TEST_F(PainterTest, AFocusGrantedDuringThePassNeedsNoSecondPassWhenItIsSettledOn) {
  // The opening pass grants the focus as it records an autofocus field
  // (Canvas::GrantFocus). Only a grant the window does not settle on costs
  // a second pass, which paints the focus settled on: the field disabled
  // (nothing takes the focus), or the grant naming an element with no hit
  // (the field's own autofocus takes it).
  struct Case {
    const char* name;
    bool disabled;
    ID granted;
    int paints;
    ID settled;
  };
  const Case cases[] = {
      {"granted and settled on", false, Named(1), 1, Named(1)},
      {"refused: disabled", true, Named(1), 2, ID{}},
      {"refused: no such element", false, Named(5), 2, Named(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = std::make_shared<Page>();
    gfx::HitOptions o;
    o.Role = gfx::Role::kTextField;
    o.Autofocus = true;
    o.Disabled = c.disabled;
    page->regions = {{Named(1), {10, 10, 100, 30}, o}};
    const ID granted = c.granted;
    page->extra = [granted](gfx::Canvas& canvas) {
      if (!canvas.Focused().IsZero()) return;
      canvas.RequestFocus(granted);
      canvas.GrantFocus(granted);
    };
    page_ = page;
    canvas_ = std::make_shared<gfx::Canvas>();
    Open();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(page->paints, c.paints);
    EXPECT_EQ(painter_->focus->Focused(), c.settled);
    // The published frame was painted with what focus settled on.
    EXPECT_EQ(painter_->canvas->Interaction().Focused, c.settled);
    cleanup_();
    driver_.backend().CloseAll();
  }
}

TEST_F(PainterTest, NativeViewsClippedAwayGiveAnEmptyList) {
  bool clipped = false;
  page_->extra = [&](gfx::Canvas& c) {
    c.Clip(clipped ? Rect{0, 0, 20, 20} : Rect{0, 0, 400, 300});
    c.NativeView(9, {100, 100, 50, 50});
    c.Unclip();
  };
  page_->regions = {{Named(1), {120, 120, 10, 10}, {}, 3}};  // above the view
  Open();
  ASSERT_EQ(window_->NativeViews().size(), 1u);
  const platform::NativeView& v = window_->NativeViews()[0];
  EXPECT_EQ(v.ID, 9u);
  EXPECT_EQ(v.Bounds, (Rect{100, 100, 50, 50}));
  EXPECT_EQ(v.Covers, (std::vector<Rect>{{120, 120, 10, 10}}));

  clipped = true;
  auto f = Handlers().OnRedraw();
  ASSERT_TRUE(f.has_value());
  ASSERT_TRUE(f->NativeViews.has_value());
  EXPECT_TRUE(f->NativeViews->empty());
  window_->Apply(*f);
  EXPECT_TRUE(window_->NativeViews().empty());
  f = Handlers().OnRedraw();
  ASSERT_TRUE(f.has_value());
  EXPECT_FALSE(f->NativeViews.has_value());  // still none: unchanged
}

TEST_F(PainterTest, PointerMoveWithAFrameTimerUpdatesTheCursorAndWaitsForTheTimer) {
  gfx::HitOptions hand;
  hand.Cursor = gfx::PointerCursor::kHand;
  page_->regions = {{Named(1), {10, 10, 100, 30}, hand}};
  Open();
  const int paints = page_->paints;
  const int redraws = window_->Redraws();
  auto f = Handlers().OnPointer(Pointer(PointerEventKind::kMove, 20, 20));
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->Empty());
  EXPECT_EQ(page_->paints, paints);  // nothing painted yet
  EXPECT_EQ(cursors_, std::vector<Cursor>{Cursor::kHand});
  EXPECT_EQ(painter_->pointer->Hovered(), Named(1));
  ASSERT_TRUE(RedrawsBy(1));  // the frame comes from the timer
  EXPECT_EQ(window_->Redraws(), redraws + 1);
  EXPECT_GT(page_->paints, paints);
  EXPECT_EQ(window_->Rectangles().size(), painter_->frame->Rectangles().size());
}

TEST_F(PainterTest, BuilderFailureIsOneErrorAndNoFrame) {
  page_->regions = {{Named(1), {10, 10, 100, 30}}};
  Open();
  const std::vector<gfx::Hit> published(painter_->publishedHits().begin(),
                                        painter_->publishedHits().end());
  framebuild::BuilderTestAccess::SetStoreLimit(*painter_->frame, 3);
  page_->extra = [](gfx::Canvas& c) {
    for (int i = 0; i < 10; ++i) c.Fill({float(i) * 20, 200, 10, 10}, {1, 0, 0, 1});
  };
  page_->regions.push_back({Named(2), {10, 50, 100, 30}});
  const size_t applied = window_->Rectangles().size();
  (void)window_->CallRedraw();
  // The window keeps that one error and closes; nothing of the pass was
  // applied and the published record is the last good one.
  EXPECT_TRUE(window_->Closed());
  ASSERT_TRUE(window_->Error().has_value());
  EXPECT_EQ(window_->Error()->Message().rfind("app: render state is inconsistent: ", 0), 0u)
      << window_->Error()->Message();
  EXPECT_EQ(window_->Rectangles().size(), applied);
  EXPECT_EQ(painter_->publishedHits().size(), published.size());
}

TEST_F(PainterTest, TrimShrinksOnlyFourTimesOversizedListsAbove4096) {
  Open();
  struct Case {
    const char* name;
    size_t capacity, length;
    size_t want;
  };
  const Case cases[] = {
      {"at 4096", 4096, 10, 4096},
      {"one above, a quarter full", 4097, 1025, 4097},
      {"one above, under a quarter", 4097, 1024, 2048},
      {"nearly empty", 8192, 10, 64},
      {"empty", 8192, 0, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    painter_->publishedOnCanvas = false;
    painter_->publishedSlots = {};
    painter_->publishedSlots.reserve(c.capacity);
    for (size_t i = 0; i < c.length; ++i) painter_->publishedSlots.Next();
    painter_->accessibility = {};
    painter_->accessibility.reserve(c.capacity);
    for (size_t i = 0; i < c.length; ++i) painter_->accessibility.Next();
    painter_->publishedReturns = {};
    painter_->publishedReturns.reserve(c.capacity);
    painter_->publishedReturns.resize(c.length);
    painter_->trim();
    EXPECT_EQ(painter_->publishedSlots.capacity(), c.want);
    EXPECT_EQ(painter_->accessibility.capacity(), c.want);
    EXPECT_EQ(painter_->publishedReturns.capacity(), c.want);
    EXPECT_EQ(painter_->publishedSlots.size(), c.length);
  }

  struct Labels {
    const char* name;
    int64_t peak;
    int entries;
    bool dropped;
  };
  const Labels labels[] = {
      {"peak at 4096", 4096, 0, false},
      {"above 4096, a quarter left", 5000, 1250, false},
      {"above 4096, under a quarter", 5000, 1249, true},
  };
  for (const Labels& c : labels) {
    SCOPED_TRACE(c.name);
    painter_->labelNames.clear();
    for (int i = 0; i < c.entries; ++i) painter_->labelNames[Named(i)] = "x";
    painter_->labelNamePeak = c.peak;
    painter_->trim();
    EXPECT_EQ(painter_->labelNames.empty(), c.dropped || c.entries == 0);
    EXPECT_EQ(painter_->labelNamePeak, c.dropped ? 0 : c.peak);
  }
}

// The node list keeps the entries it gives up behind its length. The next
// trim lets those go of their text selections and long strings, also when
// the list grew past its last length and shrank again in between, but keeps
// the short strings' storage for the next growth; once the length has
// stayed put for the hold, the kept entries are emptied.
TEST_F(PainterTest, NodeListKeepsShortStringsBehindItsLength) {
  Open();
  const std::string shortName = "Grinning Face With Big Eyes";  // beyond the inline buffer
  const std::string longName(200, 'x');
  gfx::FrameList<platform::AccessibilityNode>& nodes = painter_->accessibility;
  nodes.clear();
  for (int i = 0; i < 4; ++i) {
    platform::AccessibilityNode& n = nodes.Next();
    n = {};
    n.ID = Named(1);
    n.Label = shortName;
    n.Value = longName;
    n.TextSelection = std::make_shared<const gfx::TextSelection>();
  }
  painter_->tails.accessibility.grew(4);
  painter_->trim();

  struct step {
    const char* name;
    bool regrown;  // grown back to 4 and cut again before the trim
  };
  for (const step c : {step{"shrunk", false}, step{"regrown and shrunk", true}}) {
    SCOPED_TRACE(c.name);
    if (c.regrown) {
      nodes.Regain(4);
      for (size_t i = 1; i < 4; ++i) {
        nodes[i].Value = longName;
        nodes[i].TextSelection = std::make_shared<const gfx::TextSelection>();
      }
      painter_->tails.accessibility.grew(4);
    }
    const char* kept = nodes[1].Label.data();
    const std::weak_ptr<const gfx::TextSelection> selection = nodes[3].TextSelection;
    nodes.Truncate(1);
    painter_->trim();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_NE(nodes[0].TextSelection, nullptr);  // the entry in use is left alone
    EXPECT_EQ(nodes[0].Value, longName);
    EXPECT_TRUE(selection.expired());
    for (size_t i = 1; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(nodes[i].Label.capacity(), shortName.size());
      EXPECT_LT(nodes[i].Value.capacity(), longName.size());
      EXPECT_EQ(nodes[i].TextSelection, nullptr);
    }
    EXPECT_EQ(nodes[1].Label.data(), kept);  // in place for the next growth
  }

  // The hold: the length stayed put since the last trim.
  for (int i = 1; i < 120; ++i) painter_->trim();
  EXPECT_GE(nodes[1].Label.capacity(), shortName.size());
  painter_->trim();
  for (size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nodes[i], platform::AccessibilityNode{});
    EXPECT_LT(nodes[i].Label.capacity(), shortName.size());
  }
  EXPECT_EQ(nodes[0].Label, shortName);
}

// ---- Hit comparison ----

TEST(SameHitTest, EveryFieldCounts) {
  // Each mutation changes one field; whether it also changes the region.
  auto image = std::make_shared<const std::vector<uint8_t>>(4, 0xff);
  auto cursor = gfx::NewCursorImage(1, 1, 0, 0, image, 1).value();
  auto selection = std::make_shared<const gfx::TextSelection>();
  struct Case {
    const char* name;
    std::function<void(gfx::Hit&)> change;
    bool region;
  };
  const Case cases[] = {
      {"id", [](gfx::Hit& h) { h.ID = Named(99); }, true},
      {"bounds", [](gfx::Hit& h) { h.Bounds.Width += 0.0001f; }, true},
      {"label", [](gfx::Hit& h) { h.Label = "other"; }, false},
      {"value", [](gfx::Hit& h) { h.Value = "v"; }, false},
      {"hint", [](gfx::Hit& h) { h.Hint = "h"; }, false},
      {"scope", [](gfx::Hit& h) { h.Scope = Named(5); }, true},
      {"layer", [](gfx::Hit& h) { h.Layer = 2; }, true},
      {"role", [](gfx::Hit& h) { h.Role = gfx::Role::kLink; }, true},
      {"cursor", [](gfx::Hit& h) { h.Cursor = gfx::PointerCursor::kHand; }, false},
      {"cursor callback", [](gfx::Hit& h) { h.CursorImageAt = 1; }, false},
      {"cursor image", [&](gfx::Hit& h) { h.CursorImage = cursor; }, false},
      {"text selection", [&](gfx::Hit& h) { h.TextSelection = selection; }, false},
      {"disabled", [](gfx::Hit& h) { h.Disabled = true; }, true},
      {"focusable when disabled", [](gfx::Hit& h) { h.FocusableDisabled = true; }, true},
      {"secondary when disabled", [](gfx::Hit& h) { h.SecondaryWhenDisabled = true; }, true},
      {"checked", [](gfx::Hit& h) { h.Checked = true; }, false},
      {"mixed", [](gfx::Hit& h) { h.Mixed = true; }, false},
      {"selected", [](gfx::Hit& h) { h.Selected = true; }, false},
      {"multi-selectable", [](gfx::Hit& h) { h.MultiSelectable = true; }, false},
      {"sort", [](gfx::Hit& h) { h.Sort = gfx::SortDirection::kAscending; }, false},
      {"expanded", [](gfx::Hit& h) { h.Expanded = true; }, false},
      {"expandable", [](gfx::Hit& h) { h.Expandable = true; }, false},
      {"multiline", [](gfx::Hit& h) { h.Multiline = true; }, false},
      {"read-only", [](gfx::Hit& h) { h.ReadOnly = true; }, false},
      {"invalid", [](gfx::Hit& h) { h.Invalid = true; }, false},
      {"secure", [](gfx::Hit& h) { h.Secure = true; }, false},
      {"focusable", [](gfx::Hit& h) { h.Focusable = false; }, true},
      {"description", [](gfx::Hit& h) { h.Description = "d"; }, false},
      {"level", [](gfx::Hit& h) { h.Level = 2; }, false},
      {"position in set", [](gfx::Hit& h) { h.PosInSet = 2; }, false},
      {"set size", [](gfx::Hit& h) { h.SetSize = 3; }, false},
      {"live", [](gfx::Hit& h) { h.Live = gfx::LiveRegion::kPolite; }, false},
      {"range", [](gfx::Hit& h) { h.Range.Now = 1; }, false},
      {"skip tab", [](gfx::Hit& h) { h.SkipTab = true; }, true},
      {"dialog footer", [](gfx::Hit& h) { h.DialogFooter = Named(4); }, true},
      {"autofocus", [](gfx::Hit& h) { h.Autofocus = true; }, true},
      {"block", [](gfx::Hit& h) { h.Block = true; }, true},
      {"block surface", [](gfx::Hit& h) { h.BlockSurface = true; }, true},
      {"container", [](gfx::Hit& h) { h.Container = true; }, true},
      {"presentational", [](gfx::Hit& h) { h.Presentational = true; }, true},
      {"label flag", [](gfx::Hit& h) { h.IsLabel = true; }, true},
      {"backdrop", [](gfx::Hit& h) { h.Backdrop = true; }, true},
      {"takes edge", [](gfx::Hit& h) { h.TakesEdge = true; }, true},
      {"moves window", [](gfx::Hit& h) { h.MovesWindow = true; }, true},
      {"passes secondary", [](gfx::Hit& h) { h.PassSecondary = true; }, true},
      {"passes primary", [](gfx::Hit& h) { h.PassPrimary = true; }, true},
      {"hides native overlays", [](gfx::Hit& h) { h.HideNativeOverlays = true; }, false},
      {"navigation keys", [](gfx::Hit& h) { h.NavigationKeys = true; }, false},
      {"type-ahead", [](gfx::Hit& h) { h.TypeAhead = true; }, false},
      {"text record", [](gfx::Hit& h) { h.Text = 1; }, false},
  };
  gfx::Hit base;
  base.ID = Named(1);
  base.Bounds = {1, 2, 3, 4};
  base.Label = "label";
  base.Focusable = true;
  EXPECT_TRUE(sameHit(base, base));
  EXPECT_TRUE(sameRegionHit(base, base));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Hit changed = base;
    c.change(changed);
    EXPECT_FALSE(sameHit(base, changed));
    EXPECT_EQ(sameRegionHit(base, changed), !c.region);
  }
  // The same shared records are the same; equal copies are not.
  gfx::Hit a = base, b = base;
  a.TextSelection = selection;
  b.TextSelection = std::make_shared<const gfx::TextSelection>(*selection);
  EXPECT_FALSE(sameHit(a, b));
  b.TextSelection = selection;
  EXPECT_TRUE(sameHit(a, b));
}

// Publication copies only the hits that changed into the published record
// while few did, and hands the canvas's list over when many did: either way
// the record is the hits of the last pass after every repaint, and the
// accessibility list the one a walk over them builds.
TEST_F(PainterTest, PublishedHitsFollowEveryChange) {
  // A short list is copied whatever changed; a longer one is handed over
  // when its length changes.
  // Regions come and go at random: the longer list keeps about half of
  // its regions shown, still more than kCopiedHits.
  for (const int regions : {40, 4 * static_cast<int>(kCopiedHits)}) {
    SCOPED_TRACE(regions);
    Close();
    page_ = std::make_shared<Page>();
    publishedHitsFollowEveryChange(regions, regions > static_cast<int>(kCopiedHits));
  }
}

void PainterTest::publishedHitsFollowEveryChange(int regionCount, bool handsOver) {
  thePainterHooks().rebuildAccessibility = installed_;  // the real list
  std::mt19937 rng(20261217);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int i = 0; i < regionCount; ++i) {
    page_->regions.push_back({Named(i + 1), {float(i % 16) * 20, float(i / 16) * 20, 18, 18}});
  }
  Open();
  ASSERT_FALSE(HasFatalFailure());
  int copied = 0, handedOver = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    auto& regions = page_->regions;
    const int edits = pick(4) == 0 ? 20 + pick(20) : pick(3);
    for (int e = 0; e < edits; ++e) {
      Page::Region& r = regions[pick(static_cast<int>(regions.size()))];
      switch (pick(6)) {
        case 0:
          r.options.Value = std::to_string(pick(5));
          break;
        case 1:
          r.options.Checked = !r.options.Checked;
          break;
        case 2:
          r.bounds.Y += 1;
          break;
        case 3:
          r.options.Hint = pick(2) ? "" : "a hint of more than sixteen bytes";
          break;
        case 4:
          r.shown = !r.shown;
          break;
        default:
          r.options.Disabled = !r.options.Disabled;
          break;
      }
    }
    if (pick(20) == 0) regions.push_back({Named(100 + round), {0, 200, 10, 10}});
    const bool tracked = painter_->publishedTracked;
    const std::vector<platform::AccessibilityNode> before = NodesOf(*painter_);
    auto f = Handlers().OnRedraw();
    ASSERT_TRUE(f.has_value());
    const std::span<const gfx::Hit> hits = painter_->canvas->Hits();
    const std::span<const gfx::Hit> published = painter_->publishedHits();
    ASSERT_EQ(published.size(), hits.size());
    for (size_t i = 0; i < hits.size(); ++i) ASSERT_TRUE(sameHit(published[i], hits[i])) << i;
    if (painter_->publishedTracked && tracked) ++copied;
    if (painter_->publishedOnCanvas) ++handedOver;
    const std::vector<platform::AccessibilityNode> nodes = NodesOf(*painter_);
    SetNodes(*painter_, before);
    rebuildSemantics(*painter_);
    ASSERT_EQ(NodesOf(*painter_), nodes);
  }
  EXPECT_GT(copied, 100);
  if (handsOver) {
    EXPECT_GT(handedOver, 20);
  } else {
    EXPECT_EQ(handedOver, 0);
  }
  thePainterHooks().rebuildAccessibility = &testAccessibility;
}

// A frame that changed the length of a short hit list (a search that
// emptied a list) copies it into the published record: the next frame finds
// the canvas's slots as the last one left them, so a page can repeat the
// painting of what held still. A longer one is handed over, and the next
// frame records into other slots.
TEST_F(PainterTest, AShortListOfANewLengthIsCopiedALongerOneHandedOver) {
  for (const size_t regions : {kCopiedHits, kCopiedHits + 1}) {
    SCOPED_TRACE(regions);
    const bool long_ = regions > kCopiedHits;
    Close();
    page_ = std::make_shared<Page>();
    for (int i = 0; i + 1 < static_cast<int>(regions); ++i) {
      page_->regions.push_back({Named(i + 1), {float(i % 8) * 20, float(i / 8) * 20, 18, 18}});
    }
    Open();
    ASSERT_FALSE(HasFatalFailure());
    page_->regions.push_back({Named(1000), {0, 300, 10, 10}});
    ASSERT_TRUE(window_->CallRedraw());
    ASSERT_EQ(painter_->canvas->Hits().size(), regions);
    EXPECT_EQ(painter_->publishedOnCanvas, long_);
    const uint32_t slots = painter_->canvas->Stamp().slots;
    ASSERT_TRUE(window_->CallRedraw());  // nothing changed
    EXPECT_EQ(painter_->canvas->Stamp().slots != slots, long_);
    const std::span<const gfx::Hit> hits = painter_->canvas->Hits();
    const std::span<const gfx::Hit> published = painter_->publishedHits();
    ASSERT_EQ(published.size(), hits.size());
    for (size_t i = 0; i < hits.size(); ++i) EXPECT_TRUE(sameHit(published[i], hits[i])) << i;
  }
}

// A frame whose hits all equal the published ones, after a frame that
// handed the canvas's list over, leaves the published copy tracked: the
// frames after it compare only the slots the canvas marks as changed, and
// still publish every change.
TEST_F(PainterTest, AnUnchangedFrameAfterAHandOverTracksThePublishedHits) {
  // More regions than the published copy takes changed ones (kMaxDirtyHits).
  constexpr int kRegions = 2 * kMaxDirtyHits;
  for (int i = 0; i < kRegions; ++i) {
    page_->regions.push_back({Named(i + 1), {float(i % 8) * 20, float(i / 8) * 20, 18, 18}});
  }
  Open();
  ASSERT_FALSE(HasFatalFailure());
  // Every region moves: too many changes to copy, so the list is handed over.
  for (Page::Region& r : page_->regions) r.bounds.Y += 1;
  ASSERT_TRUE(window_->CallRedraw());
  ASSERT_TRUE(painter_->publishedOnCanvas);
  // Nothing changes: the list is swapped back and found equal.
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_FALSE(painter_->publishedOnCanvas);
  EXPECT_TRUE(painter_->publishedTracked);
  // One change after it is published, through the tracked slots.
  page_->regions[7].bounds.X += 3;
  const AccessibilityCounts before = g_accessibility;
  auto f = Handlers().OnRedraw();
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->Accessibility.has_value());
  EXPECT_EQ(g_accessibility.rebuilds + g_accessibility.patches,
            before.rebuilds + before.patches + 1);
  ASSERT_EQ(painter_->accessibility.size(), static_cast<size_t>(kRegions));
  EXPECT_EQ(painter_->accessibility[7].X, page_->regions[7].bounds.X);
  EXPECT_TRUE(painter_->publishedTracked);
  const std::span<const gfx::Hit> hits = painter_->canvas->Hits();
  const std::span<const gfx::Hit> published = painter_->publishedHits();
  ASSERT_EQ(published.size(), hits.size());
  for (size_t i = 0; i < hits.size(); ++i) EXPECT_TRUE(sameHit(published[i], hits[i])) << i;
  EXPECT_EQ(published[7].Bounds.X, page_->regions[7].bounds.X);
}

// A naive model of the hit comparison: every pair is looked at, the dirty
// list is every differing ID once in order.
hitDiff naiveDiff(const std::vector<gfx::Hit>& now, const std::vector<gfx::Hit>& published) {
  hitDiff d;
  d.known = true;
  if (now.size() != published.size()) return d;
  d.same = d.sameRegions = d.patchable = true;
  for (size_t i = 0; i < now.size(); ++i) {
    const gfx::Hit &a = now[i], &b = published[i];
    const bool equal = a.ID == b.ID && a.Bounds == b.Bounds && a.Label == b.Label &&
                       a.Checked == b.Checked && a.IsLabel == b.IsLabel &&
                       a.Backdrop == b.Backdrop && a.Value == b.Value;
    if (equal) continue;
    d.same = false;
    if (a.ID != b.ID || a.Bounds != b.Bounds || a.IsLabel != b.IsLabel ||
        a.Backdrop != b.Backdrop) {
      d.sameRegions = false;
    }
    if (a.ID != b.ID || a.IsLabel != b.IsLabel || a.Backdrop != b.Backdrop) d.patchable = false;
    if (std::find(d.dirty.begin(), d.dirty.end(), a.ID) == d.dirty.end()) d.dirty.push_back(a.ID);
  }
  if (d.dirty.size() > kMaxDirtyHits) d.patchable = false;
  return d;
}

TEST(DiffHitsTest, AgreesWithThePairwiseModel) {
  std::mt19937 rng(20261217);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int patchable = 0, unpatchable = 0, over = 0;
  hitDiff got;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const int n = pick(4) == 0 ? pick(5) : 40 + pick(120);
    std::vector<gfx::Hit> published(n);
    for (int i = 0; i < n; ++i) {
      published[i].ID = Named(pick(3) == 0 ? pick(8) : i);  // repeated IDs too
      published[i].Bounds = {float(i), 0, 10, 10};
      published[i].Label = "label";
    }
    std::vector<gfx::Hit> now = published;
    const int rate = 1 + pick(100);  // changes per hundred hits
    for (gfx::Hit& h : now) {
      if (pick(100) >= rate) continue;
      switch (pick(3) == 0 ? pick(3) : pick(7)) {
        case 0:
          h.Label = "new";
          break;
        case 1:
          h.Checked = !h.Checked;
          break;
        case 2:
          h.Value = "v";
          break;
        case 3:
          h.Bounds.Y += 1;
          break;
        case 4:
          h.ID = Named(1000 + pick(4));
          break;
        case 5:
          h.IsLabel = true;
          break;
        case 6:
          h.Backdrop = true;
          break;
      }
    }
    if (pick(10) == 0 && !now.empty()) now.pop_back();
    const hitDiff want = naiveDiff(now, published);
    // The positions that differ, and a change record that names them among
    // others: told which positions may differ, the walk finds the same.
    std::vector<uint32_t> differ;
    std::vector<uint64_t> words((now.size() + 63) / 64);
    for (size_t i = 0; i < now.size() && now.size() == published.size(); ++i) {
      if (!sameHit(now[i], published[i])) differ.push_back(static_cast<uint32_t>(i));
      if (!sameHit(now[i], published[i]) || pick(10) == 0) words[i / 64] |= uint64_t{1} << (i % 64);
    }
    const gfx::HitChanges changes{.Words = words, .From = now.size() - pick(3) * now.size() / 4};
    for (const gfx::HitChanges* filter : {static_cast<const gfx::HitChanges*>(nullptr), &changes}) {
      SCOPED_TRACE(filter ? "only the changed positions" : "every position");
      diffHitLists(now, published, got, filter);
      EXPECT_TRUE(got.known);
      EXPECT_EQ(got.same, want.same);
      EXPECT_EQ(got.sameRegions, want.sameRegions);
      EXPECT_EQ(got.patchable, want.patchable);
      if (want.patchable) {
        EXPECT_EQ(got.dirty, want.dirty);
      }
      EXPECT_EQ(got.differAll, now.size() != published.size() ||
                                   differ.size() > std::max<size_t>(kMaxDirtyHits, now.size() / 4));
      if (!got.differAll) {
        EXPECT_EQ(got.differ, differ);
      }
    }
    if (want.patchable) {
      ++patchable;
    } else {
      ++unpatchable;
      if (want.dirty.size() > kMaxDirtyHits) ++over;
    }
  }
  // The rounds reached every outcome.
  EXPECT_GT(patchable, 100);
  EXPECT_GT(unpatchable, 100);
  EXPECT_GT(over, 10);
}

TEST(DiffHitsTest, SixtyFourDirtyIDsStillPatch) {
  std::vector<gfx::Hit> published(100);
  for (int i = 0; i < 100; ++i) published[i].ID = Named(i);
  for (size_t dirty : {size_t{64}, size_t{65}}) {
    SCOPED_TRACE(dirty);
    std::vector<gfx::Hit> now = published;
    for (size_t i = 0; i < dirty; ++i) now[i].Label = "changed";
    hitDiff d;
    diffHitLists(now, published, d);
    EXPECT_FALSE(d.same);
    EXPECT_TRUE(d.sameRegions);
    EXPECT_EQ(d.patchable, dirty <= 64);
  }
}

// ---- Pointer dispatch ----

class PointerTest : public PainterTest {
 protected:
  const ID kButton = Named(1);
  void SetUp() override { page_->regions = {{kButton, {10, 10, 100, 30}}}; }
  // Opens with an onPointer that records what it gets and answers `answer`.
  void OpenRecording() {
    Config c;
    c.OnPointer = [this](const gfx::PointerEvent& e) {
      events_.push_back(e);
      return answer_ ? answer_(e) : gfx::EventResult{};
    };
    Open(c);
  }
  std::vector<gfx::PointerEvent> events_;
  std::function<gfx::EventResult(const gfx::PointerEvent&)> answer_;
};

TEST_F(PointerTest, OutAndBackInClicksOnce) {
  OpenRecording();
  Send(PointerEventKind::kMove, 20, 20);
  Send(PointerEventKind::kDown, 20, 20);
  Send(PointerEventKind::kExit, -5, 20);
  EXPECT_TRUE(painter_->pointerOutside);
  Send(PointerEventKind::kMove, 20, 20);
  EXPECT_FALSE(painter_->pointerOutside);
  EXPECT_EQ(page_->Clicks(kButton), 0);
  Send(PointerEventKind::kUp, 20, 20);
  EXPECT_EQ(page_->Clicks(kButton), 1);
  // Moves during the press were captured by the pressed button.
  ASSERT_GE(events_.size(), 3u);
  EXPECT_TRUE(events_[events_.size() - 2].Captured);
  EXPECT_EQ(events_[events_.size() - 2].Target, kButton);
}

TEST_F(PointerTest, ReleaseOutsideSendsAnExitAndOnlyItsRepaintCounts) {
  answer_ = [this](const gfx::PointerEvent& e) {
    gfx::EventResult r;
    if (e.Kind == PointerEventKind::kExit) {
      r.Repaint = true;
      r.Activate = kButton;  // not applied: only the repaint flag counts
      r.Blur = true;
    }
    return r;
  };
  OpenRecording();
  Send(PointerEventKind::kMove, 20, 20);
  Send(PointerEventKind::kDown, 20, 20);
  Send(PointerEventKind::kExit, -5, 20);
  events_.clear();
  Send(PointerEventKind::kUp, -5, 20);
  EXPECT_EQ(page_->Clicks(kButton), 0);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].Kind, PointerEventKind::kUp);
  EXPECT_TRUE(events_[0].Captured);
  const gfx::PointerEvent& exit = events_[1];
  EXPECT_EQ(exit.Kind, PointerEventKind::kExit);
  EXPECT_TRUE(exit.Target.IsZero());
  EXPECT_EQ(exit.X, 0);
  EXPECT_EQ(exit.Y, 0);
  EXPECT_EQ(exit.Viewport, (gfx::Size{400, 300}));
  EXPECT_FALSE(painter_->pointerOutside);
  EXPECT_TRUE(painter_->pointer->Target().IsZero());
  EXPECT_EQ(painter_->focus->Focused(), kButton);  // focused by the press, not blurred
}

TEST_F(PointerTest, HandledPressNeverClicks) {
  struct Case {
    const char* name;
    PointerEventKind handled;  // the kind the callback takes
    int clicks;
  };
  const Case cases[] = {
      {"nothing handled", PointerEventKind::kNone, 1},
      {"press handled", PointerEventKind::kDown, 0},
      {"move during the press handled", PointerEventKind::kMove, 0},
      {"release handled", PointerEventKind::kUp, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_->clicked.clear();
    answer_ = [&](const gfx::PointerEvent& e) {
      gfx::EventResult r;
      r.Handled = e.Kind == c.handled && (e.Kind != PointerEventKind::kMove || e.Captured);
      return r;
    };
    if (!window_) OpenRecording();
    Send(PointerEventKind::kMove, 20, 20);
    Send(PointerEventKind::kDown, 20, 20);
    Send(PointerEventKind::kMove, 22, 20);
    Send(PointerEventKind::kUp, 22, 20);
    EXPECT_EQ(page_->Clicks(kButton), c.clicks);
  }
}

TEST_F(PointerTest, PassThroughPressClicksThenPressesWhatLiesBelow) {
  const ID backdrop = Named(2);
  gfx::HitOptions pass;
  pass.Backdrop = true;
  pass.PassPrimary = true;
  pass.SkipFocus = true;
  page_->regions.push_back({backdrop, {0, 0, 400, 300}, pass, 5});
  // Clicking the backdrop dismisses it (as a menu's backdrop does).
  page_->extra = [this, backdrop](gfx::Canvas&) {
    if (page_->Clicks(backdrop) > 0) page_->regions[1].shown = false;
  };
  OpenRecording();
  Send(PointerEventKind::kMove, 20, 20);
  EXPECT_EQ(painter_->pointer->Hovered(), backdrop);
  Send(PointerEventKind::kDown, 20, 20);
  EXPECT_EQ(page_->Clicks(backdrop), 1);
  EXPECT_EQ(painter_->pointer->Pressed(), kButton);  // the second step pressed it
  Send(PointerEventKind::kUp, 20, 20);
  EXPECT_EQ(page_->Clicks(kButton), 1);
  EXPECT_EQ(page_->Clicks(backdrop), 1);
}

TEST_F(PointerTest, Wheel) {
  std::vector<gfx::ScrollEvent> scrolls;
  bool handle = false;
  Config c;
  c.OnScroll = [&](const gfx::ScrollEvent& e) {
    scrolls.push_back(e);
    gfx::EventResult r;
    r.Handled = handle;
    return r;
  };
  Open(c);
  struct Case {
    const char* name;
    gfx::ScrollPhase phase;
    float dy;
    bool handled;
    size_t calls;  // onScroll calls so far
    float offset;  // scrollY afterwards
    bool frame;    // a frame was asked for (timer)
  };
  const Case cases[] = {
      {"zero deltas change nothing", gfx::ScrollPhase::kNone, 0, false, 0, 0, false},
      {"a gesture end still reaches onScroll", gfx::ScrollPhase::kEnded, 0, false, 1, 0, false},
      {"down 10", gfx::ScrollPhase::kNone, 10, false, 2, 10, true},
      {"handled leaves the offset", gfx::ScrollPhase::kNone, 10, true, 3, 10, false},
      {"up 30 clamps at 0", gfx::ScrollPhase::kNone, -30, false, 4, 0, true},
      {"no upper bound", gfx::ScrollPhase::kNone, 100000, false, 5, 100000, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    handle = k.handled;
    platform::ScrollEvent e;
    e.Phase = k.phase;
    e.X = 20;
    e.Y = 20;
    e.DeltaY = k.dy;
    auto f = Handlers().OnScroll(e);
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(f->Empty());
    EXPECT_EQ(scrolls.size(), k.calls);
    EXPECT_EQ(painter_->scrollY, k.offset);
    EXPECT_EQ(RedrawsBy(1), k.frame);  // a frame only when something moved
  }
  EXPECT_EQ(scrolls[0].Phase, gfx::ScrollPhase::kEnded);
  EXPECT_EQ(scrolls[0].Viewport, (gfx::Size{400, 300}));
}

TEST_F(PointerTest, ResizeAndRescale) {
  int resized = 0;
  Config c;
  c.OnResize = [&](gfx::Size) { ++resized; };
  Open(c);
  struct Case {
    const char* name;
    platform::Size size;
    int resized;
    platform::Reason reasons;
  };
  const Case cases[] = {
      {"first report", {400, 300, 1}, 0, kReasonResize | kReasonScale},
      {"a new size", {500, 300, 1}, 1, kReasonResize},
      {"the same size at a new scale", {500, 300, 2}, 1, kReasonResize | kReasonScale},
      {"nothing new", {500, 300, 2}, 1, kReasonResize},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    page_->reasons.clear();
    ASSERT_TRUE(window_->CallResize(k.size));
    EXPECT_EQ(resized, k.resized);
    ASSERT_FALSE(page_->reasons.empty());
    EXPECT_EQ(page_->reasons.front(), k.reasons);
    EXPECT_EQ(painter_->scale, k.size.Scale);
  }
}

TEST_F(PointerTest, FullscreenPressesAnswerNothing) {
  gfx::HitOptions edge;
  edge.TakesEdge = true;
  page_->regions[0].options = edge;
  Open();
  EXPECT_EQ(Handlers().PressAt(20, 20), platform::PressKind::kTarget);
  EXPECT_TRUE(Handlers().EdgeClaimAt(20, 20));
  Handlers().OnFullscreen(true);
  EXPECT_TRUE(painter_->fullscreen);
  for (float x : {0.0f, 20.0f, 399.0f}) {
    EXPECT_EQ(Handlers().PressAt(x, 20), platform::PressKind::kNothing);
    EXPECT_FALSE(Handlers().EdgeClaimAt(x, 20));
  }
  Handlers().OnFullscreen(false);
  EXPECT_EQ(Handlers().PressAt(20, 20), platform::PressKind::kTarget);
}

TEST_F(PointerTest, CustomCursorFallsBackToTheArrow) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(4 * 4 * 4, 0xff);
  gfx::HitOptions custom;
  custom.Cursor = gfx::PointerCursor::kCustomImage;
  custom.CursorImage = gfx::NewCursorImage(4, 4, 0, 0, bytes, 1).value();
  page_->regions[0].options = custom;
  gfx::HitOptions hand;
  hand.Cursor = gfx::PointerCursor::kHand;
  page_->regions.push_back({Named(2), {10, 100, 100, 30}, hand});
  Open();
  int images = 0;
  support::Error refusal = kErrUnsupported;
  painter_->setCursorImage = [&](const std::shared_ptr<const gfx::CursorImage>& image) {
    ++images;
    EXPECT_EQ(image, custom.CursorImage);
    return support::Status(support::Err(refusal));
  };
  Send(PointerEventKind::kMove, 20, 20);
  EXPECT_EQ(images, 1);
  EXPECT_EQ(cursors_, std::vector<Cursor>{Cursor::kArrow});
  EXPECT_EQ(painter_->cursor, Cursor::kCustomImage);  // remembered as applied
  Send(PointerEventKind::kMove, 25, 20);
  EXPECT_EQ(images, 1);  // nothing new to apply
  Send(PointerEventKind::kMove, 20, 110);
  EXPECT_EQ(cursors_, (std::vector<Cursor>{Cursor::kArrow, Cursor::kHand}));

  // Another failure of the image setter is the handler's error.
  refusal = support::New("platform: bad cursor");
  auto f = Handlers().OnPointer(Pointer(PointerEventKind::kMove, 20, 20));
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().Message(), "platform: bad cursor");
}

TEST_F(PointerTest, CursorFollowsTheHitsOfTheLatestPass) {
  gfx::HitOptions hand;
  hand.Cursor = gfx::PointerCursor::kHand;
  page_->regions[0].options = hand;
  Open();
  Send(PointerEventKind::kMove, 20, 20);
  Send(PointerEventKind::kMove, 21, 20);
  EXPECT_EQ(cursors_, std::vector<Cursor>{Cursor::kHand});
  // The same element asks for another cursor: the next pass applies it.
  page_->regions[0].options.Cursor = gfx::PointerCursor::kText;
  ASSERT_TRUE(Handlers().OnRedraw().has_value());
  EXPECT_EQ(cursors_, (std::vector<Cursor>{Cursor::kHand, Cursor::kText}));
  Send(PointerEventKind::kMove, 300, 200);  // off the element
  EXPECT_EQ(cursors_.back(), Cursor::kArrow);
}

TEST_F(PointerTest, HoverOnlyPasses) {
  std::vector<bool> hoverOnly;
  page_->extra = [&](gfx::Canvas& c) { hoverOnly.push_back(c.HoverOnly()); };
  Open();
  struct Case {
    const char* name;
    platform::Reason reasons;
    bool hoverOnly;
  };
  const Case cases[] = {
      {"pointer", kReasonPointer, true},
      {"pointer and animation", kReasonPointer | kReasonAnimation, true},
      {"timer", kReasonTimer, true},
      {"pointer and key", kReasonPointer | kReasonKey, false},
      {"resize", kReasonResize, false},
      {"no reason", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hoverOnly.clear();
    ASSERT_TRUE(painter_->repaint(c.reasons).has_value());
    ASSERT_FALSE(hoverOnly.empty());
    EXPECT_EQ(hoverOnly.front(), c.hoverOnly);
    EXPECT_EQ(painter_->reasons, 0u);  // only set inside a repaint
  }
}

TEST_F(PointerTest, AnimationAsksTheTimerForAFrame) {
  int frames = 3;
  page_->extra = [&](gfx::Canvas& c) {
    if (frames > 0) c.RequestFrame();
  };
  Open();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    --frames;
    ASSERT_TRUE(RedrawsBy(1));
  }
  EXPECT_FALSE(RedrawsBy(1));  // no more requests, no more frames
}

TEST_F(PointerTest, CancelEndsThePress) {
  OpenRecording();
  Send(PointerEventKind::kMove, 20, 20);
  Send(PointerEventKind::kDown, 20, 20);
  Send(PointerEventKind::kCancel, 20, 20);
  EXPECT_TRUE(painter_->pointer->Target().IsZero());
  EXPECT_TRUE(painter_->pointer->Hovered().IsZero());
  EXPECT_FALSE(painter_->pointerPresent);
  Send(PointerEventKind::kUp, 20, 20);
  EXPECT_EQ(page_->Clicks(kButton), 0);
}

TEST_F(PointerTest, FocusLossAndDeactivationEndThePress) {
  int deactivated = 0;
  Config c;
  c.OnPointer = [this](const gfx::PointerEvent& e) {
    events_.push_back(e);
    return gfx::EventResult{};
  };
  c.OnKey = [](const gfx::KeyEvent&) { return gfx::EventResult{}; };
  c.OnDeactivate = [&] {
    ++deactivated;
    return gfx::EventResult{};
  };
  Open(c);
  ASSERT_TRUE(Handlers().OnFocusLost);
  for (bool deactivate : {false, true}) {
    SCOPED_TRACE(deactivate ? "deactivate" : "focus lost");
    Send(PointerEventKind::kMove, 20, 20);
    Send(PointerEventKind::kDown, 20, 20);
    events_.clear();
    const int paints = page_->paints;
    auto f = deactivate ? Handlers().OnDeactivate() : Handlers().OnFocusLost();
    ASSERT_TRUE(f.has_value());
    EXPECT_GT(page_->paints, paints);  // a press was running: repainted
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].Kind, PointerEventKind::kExit);
    EXPECT_TRUE(events_[0].Target.IsZero());
    EXPECT_TRUE(painter_->pointer->Target().IsZero());
    // Nothing running: nothing to repaint.
    f = deactivate ? Handlers().OnDeactivate() : Handlers().OnFocusLost();
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(f->Empty());
  }
  EXPECT_EQ(deactivated, 2);
}

TEST_F(PointerTest, HeldKeysDueForReleaseGoBeforeTheNextFrame) {
  std::vector<gfx::KeyEvent> keys;
  Config c;
  c.OnKey = [&](const gfx::KeyEvent& e) {
    keys.push_back(e);
    gfx::EventResult r;
    r.Repaint = true;
    return r;
  };
  Open(c);
  painter_->keys->Press(30, gfx::Key::kNone, "a", kButton, {});
  painter_->keys->Press(31, gfx::Key::kNone, "b", kButton, {});
  painter_->keys->NoteTarget(Named(9), true);  // another target: due
  const int redraws = window_->Redraws();
  ASSERT_TRUE(Handlers().OnRedraw().has_value());
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].Text, "b");  // the last pressed first
  EXPECT_EQ(keys[1].Text, "a");
  for (const gfx::KeyEvent& k : keys) {
    EXPECT_TRUE(k.Release);
    EXPECT_EQ(k.Target, kButton);
  }
  EXPECT_EQ(painter_->keys->Len(), 0);
  Handlers().FramePresented();  // the direct redraw's frame is on screen
  ASSERT_TRUE(RedrawsBy(1));    // their repaint came through the timer
  EXPECT_GT(window_->Redraws(), redraws);
}

TEST_F(PointerTest, ActivationSchedulesAFrameAndCallsOnActivate) {
  int activated = 0;
  Config c;
  c.OnActivate = [&] { ++activated; };
  Open(c);
  Handlers().OnActivate();
  EXPECT_EQ(activated, 1);
  EXPECT_TRUE(painter_->canvas->WindowActive());
  EXPECT_TRUE(RedrawsBy(1));
}

TEST_F(PointerTest, FileDrop) {
  const std::filesystem::path dir = testing::TempDir();
  const std::filesystem::path file = dir / "painter_drop.txt";
  { std::ofstream(file) << "dropped"; }
  std::vector<gfx::FileDropEvent> drops;
  bool accept = false;
  Config c;
  c.OnFileDrop = [&](const gfx::FileDropEvent& e) {
    drops.push_back(e);
    gfx::EventResult r;
    r.Handled = accept;
    r.Repaint = accept;
    return r;
  };
  Open(c);
  ASSERT_TRUE(Handlers().OnFileDrop);
  struct Case {
    const char* name;
    gfx::FileDropPhase phase;
    bool accept;
    bool target;
  };
  const Case cases[] = {
      {"over", gfx::FileDropPhase::kOver, false, true},
      {"leave", gfx::FileDropPhase::kLeave, false, false},
      {"drop", gfx::FileDropPhase::kDrop, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    accept = k.accept;
    platform::FileDropEvent e;
    e.Phase = k.phase;
    e.X = 20;
    e.Y = 20;
    e.Paths = {file.string(), (dir / "gone.txt").string()};
    auto r = Handlers().OnFileDrop(e);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->Accepted, k.accept);
    EXPECT_TRUE(r->Frame.Empty());  // repaints go to the timer
    const gfx::FileDropEvent& got = drops.back();
    EXPECT_EQ(got.Target == kButton, k.target);
    EXPECT_EQ(got.Paths.size(), 2u);
    ASSERT_EQ(got.Files.size(), 1u);  // the missing path is skipped
    EXPECT_EQ(got.Files[0]->Name(), "painter_drop.txt");
    EXPECT_EQ(RedrawsBy(1), k.accept);
  }
  std::filesystem::remove(file);

  // Without OnFileDrop there is no handler.
  page_ = std::make_shared<Page>();
  cleanup_();
  driver_.backend().CloseAll();
  canvas_ = std::make_shared<gfx::Canvas>();
  Open();
  EXPECT_FALSE(Handlers().OnFileDrop);
}

TEST_F(PointerTest, TraceLinesForEventsAndFrames) {
  Open();
  std::vector<std::string> lines;
  painter_->trace =
      frametrace::Window::NewWindow([&](std::string_view line) { lines.emplace_back(line); });
  Send(PointerEventKind::kMove, 20, 20);
  ASSERT_TRUE(Handlers().OnRedraw().has_value());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find("move"), std::string::npos) << lines[0];
  // The frame line names why it was drawn.
  const bool framed = std::any_of(lines.begin() + 1, lines.end(), [](const std::string& l) {
    return l.find("system") != std::string::npos;
  });
  EXPECT_TRUE(framed);
}

TEST_F(PointerTest, Pinch) {
  Open();
  gfx::PinchEvent e;
  e.X = 20;
  e.Y = 20;
  e.Scale = 1.5f;
  EXPECT_FALSE(painter_->applyPinch(e));  // no callback
  std::vector<gfx::PinchEvent> pinches;
  bool repaint = false;
  painter_->onPinch = [&](const gfx::PinchEvent& p) {
    pinches.push_back(p);
    gfx::EventResult r;
    r.Repaint = repaint;
    return r;
  };
  EXPECT_FALSE(painter_->applyPinch(e));
  repaint = true;
  EXPECT_TRUE(painter_->applyPinch(e));
  ASSERT_EQ(pinches.size(), 2u);
  EXPECT_EQ(pinches[0].Target, kButton);
  EXPECT_EQ(pinches[0].Viewport, (gfx::Size{400, 300}));
  EXPECT_EQ(pinches[0].Scale, 1.5f);
}

TEST_F(PointerTest, WebRepaintAsksTheTimerForAFrame) {
  Config c;
  c.Web = std::make_shared<WebHost>();
  Open(c);
  ASSERT_TRUE(c.Web->repaint);
  EXPECT_FALSE(RedrawsBy(1));
  c.Web->repaint();
  EXPECT_TRUE(RedrawsBy(1));
}

// Caption buttons as the title-bar module would make them: three regions at
// the right end of the strip, above the page.
struct FakeControls final : windowControls {
  int paints = 0;
  std::vector<int> activated;
  bool isMaximized = false;
  std::shared_ptr<platform::WindowActions> actions;
  float strip = 0;
  static ID Button(int i) { return gfx::Scope{40}.At(i); }
  void paint(gfx::Canvas& canvas, float width, float) override {
    ++paints;
    canvas.PushLayer(65535);
    gfx::HitOptions options;
    options.SkipFocus = true;
    for (int i = 0; i < 3; ++i) {
      canvas.HitWithOptions(Button(i), {width - float(3 - i) * 46, 0, 46, strip}, "caption",
                            options);
    }
    canvas.PopLayer();
  }
  int control(ID id) const override {
    for (int i = 0; i < 3; ++i) {
      if (id == Button(i)) return i;
    }
    return -1;
  }
  void activate(ID id) override { activated.push_back(control(id)); }
  bool maximized() const override { return isMaximized; }
  void setActions(std::shared_ptr<platform::WindowActions> a) override { actions = std::move(a); }
};
FakeControls* g_controls = nullptr;

class TitlebarTest : public PointerTest {
 protected:
  TitlebarTest() : installed_((packageStartup(), thePainterHooks().makeWindowControls)) {
    thePainterHooks().makeWindowControls = [](std::function<WindowControlsStyle()>, Color,
                                              float height) -> std::unique_ptr<windowControls> {
      auto c = std::make_unique<FakeControls>();
      c->strip = height;
      g_controls = c.get();
      return c;
    };
  }
  ~TitlebarTest() override {
    thePainterHooks().makeWindowControls = installed_;
    g_controls = nullptr;
  }
  void OpenCustom() {
    Config c;
    c.WindowMode = WindowMode::kCustomFrame;
    Open(c);
    ASSERT_NE(g_controls, nullptr);
  }
  decltype(painterHooks::makeWindowControls) installed_;  // the start-up's
};

TEST_F(TitlebarTest, ControlsArePaintedAndClickedExceptInFullscreen) {
  OpenCustom();
  EXPECT_EQ(painter_->titlebarStrip, 28);
  EXPECT_EQ(g_controls->paints, page_->paints);  // over every pass of the page
  EXPECT_EQ(g_controls->actions, Handlers().Actions);
  ASSERT_TRUE(Handlers().Actions);
  ASSERT_TRUE(Handlers().OnResize);

  // A click on the close button runs it and is not delivered to the page.
  const float closeX = 400 - 46 + 10;
  Send(PointerEventKind::kMove, closeX, 10);
  Send(PointerEventKind::kDown, closeX, 10);
  Send(PointerEventKind::kUp, closeX, 10);
  EXPECT_EQ(g_controls->activated, std::vector<int>{2});
  EXPECT_TRUE(page_->clicked.empty());

  // Fullscreen: no buttons are drawn, so nothing there to press.
  Handlers().OnFullscreen(true);
  const int drawn = g_controls->paints;
  ASSERT_TRUE(Handlers().OnRedraw().has_value());
  EXPECT_EQ(g_controls->paints, drawn);
  Send(PointerEventKind::kMove, closeX, 12);
  Send(PointerEventKind::kDown, closeX, 12);
  Send(PointerEventKind::kUp, closeX, 12);
  EXPECT_EQ(g_controls->activated, std::vector<int>{2});
}

TEST_F(TitlebarTest, ResizeEdgesPickTheCursor) {
  OpenCustom();
  struct Case {
    const char* name;
    float x, y;
    bool maximized;
    platform::WindowEdge edge;
    Cursor cursor;
  };
  const Case cases[] = {
      {"middle", 200, 150, false, platform::WindowEdge::kNone, Cursor::kArrow},
      {"left", 2, 150, false, platform::WindowEdge::kLeft, Cursor::kResizeLeftRight},
      {"right", 398, 150, false, platform::WindowEdge::kRight, Cursor::kResizeLeftRight},
      {"bottom", 200, 297, false, platform::WindowEdge::kBottom, Cursor::kResizeUpDown},
      {"bottom left", 2, 297, false, platform::WindowEdge::kBottomLeft, Cursor::kResizeDiagonalUp},
      {"bottom right", 398, 297, false, platform::WindowEdge::kBottomRight,
       Cursor::kResizeDiagonalDown},
      {"maximized", 2, 150, true, platform::WindowEdge::kNone, Cursor::kArrow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_controls->isMaximized = c.maximized;
    Send(PointerEventKind::kMove, c.x, c.y);
    EXPECT_EQ(painter_->edge, c.edge);
    EXPECT_EQ(painter_->cursor, c.cursor);
  }
}

}  // namespace
}  // namespace nodra::app
