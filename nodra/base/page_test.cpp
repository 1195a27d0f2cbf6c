#include "nodra/base/page.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/base/frame_internal.h"
#include "nodra/base/paint.h"
#include "nodra/base/paint_testing.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

#ifndef _WIN32
#include <ctime>
#endif

namespace nodra::base {

// What the sweeps leave of the page's identity maps.
struct pageTestPeer {
  static size_t bound(const Page& p) { return p.Bound.size(); }
  static size_t names(const Page& p) { return p.names.size(); }
};

namespace {

using gfx::PointerButton;
using gfx::PointerEventKind;

// A pointer event as the window's backend or the page sees it.
template <class Event = gfx::PointerEvent>
Event PointerAt(PointerEventKind kind, float x, float y) {
  Event e;
  e.Kind = kind;
  e.X = x;
  e.Y = y;
  e.Button = kind == PointerEventKind::kMove ? PointerButton::kNone : PointerButton::kPrimary;
  e.ClickCount = 1;
  return e;
}

TEST(PageTest, RootNames) {
  EXPECT_DEATH(NewPage({.Root = "~x"}),
               "ui: PageConfig.Root.~x.: names that start with '~' are the page's own");
  struct Case {
    std::string root, word;
  };
  for (const Case& c : {Case{"", "page"}, Case{"main", "main"}, Case{"a~b", "a~b"}}) {
    SCOPED_TRACE(c.root);
    auto page = NewPage({.Root = c.root});
    EXPECT_EQ(page->Epoch(), 0u);  // nothing made before init
    EXPECT_EQ(page->IdentityTree(), nullptr);
    auto tree = std::make_shared<gfx::Tree>();
    page->Init(tree);
    page->Init(std::make_shared<gfx::Tree>());  // once only
    EXPECT_EQ(page->IdentityTree(), tree);
    EXPECT_EQ(page->Epoch(), 1u);
    EXPECT_EQ(page->RootScope(), tree->Feature(c.word));
    // The page's own words are in the tree, each once.
    const int64_t scopes = tree->Len();
    const uint32_t ownWords = tree->Name("~new").value;
    EXPECT_EQ(tree->Name("~k0").value + 33, ownWords);
    EXPECT_EQ(tree->Name("~k30").value + 3, ownWords);
    EXPECT_EQ(tree->Name("~key").value + 2, ownWords);
    EXPECT_EQ(tree->Name("~menu").value + 1, ownWords);
    tree->Sub(page->RootScope(), tree->Name("~new"));
    EXPECT_EQ(tree->Len(), scopes);  // "~new" under the root exists already
  }
}

TEST(PageTest, ConfiguredTreeWinsOverTheHint) {
  auto own = std::make_shared<gfx::Tree>();
  auto page = NewPage({.Tree = own});
  page->Init(std::make_shared<gfx::Tree>());
  EXPECT_EQ(page->IdentityTree(), own);
}

TEST(PageTest, PaintNeedsAView) {
  auto page = NewPage({});
  gfx::Canvas canvas;
  EXPECT_DEATH(page->Paint(canvas, {100, 100}),
               "ui: Page.Paint needs PageConfig.View, the function that declares the page");
}

TEST(PageTest, DrawAndTheCanvasTree) {
  // A bare canvas takes the page's tree.
  {
    auto page = NewPage({});
    gfx::Canvas canvas;
    page->Draw(canvas, [](Ctx&) {}, {0, 0, 10, 10});
    EXPECT_EQ(canvas.Tree(), page->IdentityTree());
  }
  // A canvas whose tree holds scopes names the page's too.
  {
    auto page = NewPage({.Root = "main"});
    gfx::Canvas canvas;
    auto tree = std::make_shared<gfx::Tree>();
    tree->Feature("window");
    canvas.SetTree(tree);
    page->Draw(canvas, [](Ctx&) {}, {0, 0, 10, 10});
    EXPECT_EQ(page->IdentityTree(), tree);
    EXPECT_EQ(page->RootScope(), tree->Feature("main"));
  }
  // A page of another tree cannot draw onto it.
  {
    auto page = NewPage({});
    page->Init(std::make_shared<gfx::Tree>());
    gfx::Canvas canvas;
    auto tree = std::make_shared<gfx::Tree>();
    tree->Feature("window");
    canvas.SetTree(tree);
    EXPECT_DEATH(page->Draw(canvas, [](Ctx&) {}, {0, 0, 10, 10}),
                 "ui: Page.Draw: the canvas names its identities in another Tree than the "
                 "page's; give NewPage the canvas's Tree");
  }
}

TEST(PageTest, CtxNamesTheFrameOfThePass) {
  auto page = NewPage({});
  gfx::Canvas canvas;
  int runs = 0;
  page->Draw(canvas,
             [&](Ctx& ctx) {
               ++runs;
               EXPECT_EQ(ctx.page, page.get());
               EXPECT_EQ(ctx.Canvas(), &canvas);
               EXPECT_EQ(ctx.Bounds(), (gfx::Rect{5, 6, 70, 80}));
               EXPECT_EQ(ctx.Theme(), gfx::LightTheme());
               ASSERT_NE(ctx.f, nullptr);
               EXPECT_EQ(ctx.f->page, page.get());
               EXPECT_FALSE(ctx.f->done);
               EXPECT_EQ(ctx.f->Nodes.size(), 1u);
             },
             {5, 6, 70, 80});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(page->Epoch(), 2u);
  ASSERT_NE(page->Holder().Frame, nullptr);
  EXPECT_TRUE(page->Holder().Frame->done);
}

// A pending name is used by the next element; a second element drops it.
TEST(PageTest, PendingNameSurvivesOneAdd) {
  auto page = NewPage({});
  gfx::Canvas canvas;
  std::vector<bool> pending;
  page->Draw(canvas,
             [&](Ctx& ctx) {
               ctx.f->Add(Kind::kText);
               ctx.KeyInt(7);
               ctx.f->Add(Kind::kText);
               pending.push_back(ctx.nextSet);
               ctx.f->Add(Kind::kText);
               pending.push_back(ctx.nextSet);
             },
             {0, 0, 10, 10});
  EXPECT_EQ(pending, (std::vector<bool>{true, false}));
}

// A retry pass runs at once on the rewound canvas, once at most.
TEST(PageTest, Retry) {
  struct Case {
    const char* name;
    int asks;    // passes that ask for a retry
    bool spoil;  // the first pass cuts the canvas below the mark
    int views, retries;
    uint32_t epochs;
  };
  const Case cases[] = {
      {"none", 0, false, 1, 0, 1},
      {"one", 1, false, 2, 1, 2},
      {"asked again in the retry", 2, false, 2, 1, 2},
      {"the canvas cannot rewind", 1, true, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int retries = 0, views = 0;
    auto page = NewPage({.OnRetry = [&] { ++retries; }});
    gfx::Canvas canvas;
    const gfx::Mark empty = canvas.Mark();
    canvas.Fill({0, 0, 5, 5}, {1, 1, 1, 1});
    page->Draw(canvas, [](Ctx&) {}, {0, 0, 100, 100});
    const uint32_t epoch = page->Epoch();
    page->Draw(canvas,
               [&](Ctx& ctx) {
                 ++views;
                 ctx.Canvas()->Fill({0, 0, 1, 1}, {1, 0, 0, 1});
                 if (c.spoil) ctx.Canvas()->Rewind(empty);
                 if (views <= c.asks) ctx.page->RequestRetry();
               },
               {0, 0, 100, 100});
    EXPECT_EQ(views, c.views);
    EXPECT_EQ(retries, c.retries);
    EXPECT_EQ(page->Epoch() - epoch, c.epochs);
    // The first pass's drawing is gone: one fill of the view stands.
    if (!c.spoil) {
      EXPECT_EQ(canvas.Rectangles().size(), 2u);
    }
  }
}

TEST(PageTest, ThemeResolution) {
  int asked = 0;
  window::Appearance answer = window::Appearance::kDark;
  PageConfig config;
  config.Appearance = [&] {
    ++asked;
    return answer;
  };
  config.View = [](Ctx&) {};
  auto page = NewPage(config);
  gfx::Canvas canvas;
  // Drawn without a window: light, whatever the appearance.
  page->Draw(canvas, config.View, {0, 0, 10, 10});
  EXPECT_EQ(page->Theme(), gfx::LightTheme());
  EXPECT_EQ(page->ThemeEpoch(), 1u);
  EXPECT_EQ(asked, 1);
  page->Draw(canvas, config.View, {0, 0, 10, 10});
  EXPECT_EQ(asked, 1);  // not asked again until marked stale

  // Painted for a window: dark once the appearance is asked again.
  std::thread([&] { page->MarkThemeStale(); }).join();
  page->Paint(canvas, {10, 10});
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(page->Theme(), gfx::DarkTheme());
  EXPECT_EQ(page->ThemeEpoch(), 2u);

  // An unchanged answer keeps the epoch.
  std::thread([&] { page->MarkThemeStale(); }).join();
  page->Paint(canvas, {10, 10});
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(page->ThemeEpoch(), 2u);

  answer = window::Appearance::kLight;
  page->MarkThemeStale();
  page->Paint(canvas, {10, 10});
  EXPECT_EQ(page->Theme(), gfx::LightTheme());
  EXPECT_EQ(page->ThemeEpoch(), 3u);

  // A fixed theme is never asked about.
  gfx::Theme fixed = gfx::DarkTheme().WithRadius(2);
  config.Theme = fixed;
  asked = 0;
  auto themed = NewPage(config);
  gfx::Canvas other;
  themed->MarkThemeStale();
  themed->Paint(other, {10, 10});
  themed->Paint(other, {10, 10});
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(themed->Theme(), fixed);
  EXPECT_EQ(themed->ThemeEpoch(), 1u);
}

TEST(PageTest, PaintFillsTheWindow) {
  struct Case {
    std::optional<gfx::Color> background;
    gfx::Color want;
  };
  const gfx::Color red{1, 0, 0, 1};
  for (const Case& c : {Case{std::nullopt, gfx::LightTheme().Background}, Case{red, red}}) {
    auto page = NewPage({.View = [](Ctx&) {}, .Background = c.background});
    gfx::Canvas canvas;
    page->Paint(canvas, {120, 80});
    ASSERT_FALSE(canvas.Rectangles().empty());
    EXPECT_EQ(canvas.Rectangles()[0].Color, c.want);
  }
}

// The frame's paint hands the hint owner and side back, and leaves the hint
// under the page's pointer in hoverText.
TEST(PageTest, PaintRestoresTheHintOwnerAndFindsTheHoveredHint) {
  auto page = NewPage({});
  gfx::Canvas canvas;
  page->Init(nullptr);
  canvas.SetTree(page->IdentityTree());
  canvas.SetHoverHintOwner(gfx::Scope{77});
  canvas.SetHoverHintSide(2);
  std::vector<std::pair<gfx::Scope, uint8_t>> seen;
  PaintTooltipHook = [&](Frame& f) {
    seen.push_back({f.Surface->HoverHintOwner(), f.Surface->HoverHintSide()});
    f.Surface->SetHoverHintOwner(gfx::Scope{99});
  };
  const auto view = [&](Ctx& ctx) {
    ctx.Canvas()->HoverHint(page->RootScope(), "tip", {0, 0, 10, 10});
  };
  page->Draw(canvas, view, {0, 0, 50, 50});
  EXPECT_TRUE(page->HoveredText().Text.empty());  // the pointer is not in the window
  page->onPointer(PointerAt(PointerEventKind::kMove, 5, 5));
  page->Draw(canvas, view, {0, 0, 50, 50});
  PaintTooltipHook = nullptr;
  EXPECT_EQ(page->HoveredText().Text, "tip");
  EXPECT_EQ(canvas.HoverHintOwner(), gfx::Scope{77});
  EXPECT_EQ(canvas.HoverHintSide(), 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<gfx::Scope, uint8_t>{gfx::Scope{}, 0}));
  page->onPointer(PointerAt(PointerEventKind::kExit, 5, 5));
  EXPECT_TRUE(page->HoveredText().Text.empty());
}

TEST(PageTest, ClockOriginIsUnixZeroInTheLocalZone) {
  EXPECT_EQ(clockOrigin().UnixNanos, 0);
#ifndef _WIN32
  const std::time_t zero = 0;
  std::tm local{};
  ASSERT_NE(localtime_r(&zero, &local), nullptr);
  EXPECT_EQ(clockOrigin().OffsetSeconds, local.tm_gmtoff);
#endif
}

// ---- Through the window runtime ----

class PageWindowTest : public app::HeadlessWindowTest {
 protected:
  void Open(PageConfig config, app::Config window = {}) {
    page_ = NewPage(std::move(config));
    page_->Init(window.Tree);
    page_->Attach(window);
    OpenWindow(std::move(window));
  }
  void Send(PointerEventKind kind, float x, float y) {
    ASSERT_TRUE(window_->CallPointer(PointerAt<platform::PointerEvent>(kind, x, y)));
  }

  std::unique_ptr<Page> page_;
};

TEST_F(PageWindowTest, AttachTakesOverTheWindowAndKeepsItsHandlers) {
  int keys = 0;
  app::Config window;
  window.OnKey = [&](const gfx::KeyEvent&) {
    ++keys;
    gfx::EventResult r;
    r.Handled = true;
    return r;
  };
  int views = 0;
  Open({.View = [&](Ctx&) { ++views; }}, window);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_GE(views, 1);
  EXPECT_EQ(canvas_->Tree(), page_->IdentityTree());
  const gfx::Color background = gfx::LightTheme().Background;
  ASSERT_FALSE(window_->Rectangles().empty());
  EXPECT_EQ(window_->Rectangles()[0].Color.Red, background.Red);
  EXPECT_EQ(window_->Rectangles()[0].Color.Blue, background.Blue);

  platform::KeyEvent key;
  key.Key = gfx::Key::kEnter;
  ASSERT_TRUE(window_->CallKey(key));
  EXPECT_EQ(keys, 1);
}

// A click delivered with a repaint that retries is seen by the first pass
// only.
TEST_F(PageWindowTest, ARetriedClickIsSeenOnce) {
  const gfx::ID button = gfx::Scope{7}.At(1);
  std::vector<bool> clicks;
  bool retry = false;
  Open({.View = [&](Ctx& ctx) {
    gfx::Canvas& c = *ctx.Canvas();
    clicks.push_back(c.Clicked(button));
    c.Fill({10, 10, 100, 30}, {0.2f, 0.2f, 0.2f, 1});
    c.HitWithOptions(button, {10, 10, 100, 30}, "Go", {});
    if (retry && clicks.size() % 2 == 1) ctx.page->RequestRetry();
  }});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(window_->CallRedraw());
  Send(PointerEventKind::kMove, 20, 20);
  Send(PointerEventKind::kDown, 20, 20);
  clicks.clear();
  retry = true;
  Send(PointerEventKind::kUp, 20, 20);
  // The click's event pass: its first run sees the click, its retry does not.
  ASSERT_GE(clicks.size(), 2u);
  EXPECT_EQ(std::count(clicks.begin(), clicks.end(), true), 1);
  EXPECT_TRUE(clicks[0]);
  EXPECT_FALSE(clicks[1]);
}

// ---- Identity ----

class IdentityTest : public ::testing::Test {
 protected:
  IdentityTest() { InstallQuietControls({Kind::kButton, Kind::kSwitch}); }
  ~IdentityTest() override { ResetControlSlots(); }
  void Pass(const std::function<void(Ctx&)>& view) { page_->Draw(canvas_, view, {0, 0, 400, 300}); }
  gfx::ID IDOf(Ctx& ctx, const Box& b) { return ctx.f->At(b.GetI()).ID; }
  gfx::Scope Fresh() {
    const auto& tree = page_->IdentityTree();
    return tree->Sub(page_->RootScope(), tree->Name("~new"));
  }

  std::unique_ptr<Page> page_ = NewPage({});
  gfx::Canvas canvas_;
};

TEST_F(IdentityTest, PositionalNamesCountPerKind) {
  std::vector<gfx::ID> buttons;
  bool on = false;
  for (const bool withSwitch : {false, true}) {
    Pass([&](Ctx& ctx) {
      Row(ctx).Children([&] {
        buttons.push_back(IDOf(ctx, Button(ctx, "A")));
        if (withSwitch) Switch(ctx, &on, "");
        buttons.push_back(IDOf(ctx, Button(ctx, "B")));
      });
    });
  }
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_EQ(buttons[0].name.value, 1u << 24);
  EXPECT_EQ(buttons[1].name.value, (1u << 24) | 1);
  EXPECT_EQ(buttons[2], buttons[0]);
  EXPECT_EQ(buttons[3], buttons[1]);
  const auto& tree = page_->IdentityTree();
  EXPECT_EQ(buttons[0].scope, tree->Sub(page_->RootScope(), gfx::Name{0}));  // the row's scope
}

// A parent's first kind counts in its own record, the others in a counter
// set; past 65,535 names of that kind the set takes the count over. Every
// order of kinds gives each kind the positions 0, 1, 2, ... of its own.
TEST_F(IdentityTest, PositionalNamesCountPerKindInEveryOrderAndPastTheRecordsCounter) {
  struct Case {
    const char* name;
    std::vector<uint8_t> kinds;
  } cases[] = {
      {"one kind", std::vector<uint8_t>(5, 1)},
      {"a second kind after the first", {1, 1, 4, 1, 4, 4, 1}},
      {"the second kind first", {4, 1, 1, 4}},
      {"past the record's counter", [] {
         std::vector<uint8_t> k(70000, 1);
         for (size_t i = 65530; i < k.size(); i += 3) k[i] = 4;
         return k;
       }()},
      {"one kind past the record's counter", std::vector<uint8_t>(66000, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<gfx::ID> ids;
      Pass([&](Ctx& ctx) {
        Row(ctx).Children([&] {
          for (const uint8_t k : c.kinds) ids.push_back(ctx.page->ControlID(k));
        });
      });
      std::array<uint32_t, 31> next{};
      ASSERT_EQ(ids.size(), c.kinds.size());
      for (size_t i = 0; i < ids.size(); ++i) {
        const uint32_t want = (uint32_t{c.kinds[i]} << 24) | next[c.kinds[i]]++;
        if (ids[i].name.value != want) {
          ADD_FAILURE() << "call " << i << " of kind " << int{c.kinds[i]} << ": "
                        << ids[i].name.value << " != " << want;
          break;
        }
      }
    }
  }
}

TEST_F(IdentityTest, KeyedRowsFollowTheirKeys) {
  std::map<int64_t, gfx::ID> first, second;
  const auto rows = [&](std::vector<int64_t> keys, std::map<int64_t, gfx::ID>& out) {
    Pass([&](Ctx& ctx) {
      for (const int64_t k : keys) {
        ctx.KeyInt(k);
        Row(ctx).Children([&] { out[k] = IDOf(ctx, Button(ctx, "x")); });
      }
    });
  };
  rows({1, 2, 3}, first);
  rows({3, 1, 2}, second);
  EXPECT_EQ(first, second);
  EXPECT_NE(first[1], first[2]);
  // Later passes find each row's scope step kept for its node's index,
  // which the reordered rows take in turn.
  for (int pass = 0; pass < 2; ++pass) {
    std::map<int64_t, gfx::ID> later;
    rows({2, 3, 1}, later);
    EXPECT_EQ(later, first) << pass;
  }
}

// Integer keys wider than 32 bits are keys of their own, not their low
// bits': beside the narrow key they end in, each keeps its identity.
TEST_F(IdentityTest, WideIntegerKeysAreNotTheirLowBits) {
  const std::vector<int64_t> keys = {5, (int64_t{1} << 32) + 5, -(int64_t{1} << 32) + 5,
                                     INT64_MIN + 5, INT32_MAX, int64_t{INT32_MAX} + 1};
  std::vector<std::vector<gfx::ID>> passes;
  for (int p = 0; p < 3; ++p) {
    std::vector<gfx::ID>& ids = passes.emplace_back();
    Pass([&](Ctx& ctx) {
      for (const int64_t k : keys) {
        Row(ctx.KeyInt(k)).Children([&] { ids.push_back(IDOf(ctx, Button(ctx, "x"))); });
      }
    });
  }
  EXPECT_EQ(std::set<gfx::ID>(passes[0].begin(), passes[0].end()).size(), keys.size());
  EXPECT_EQ(passes[1], passes[0]);
  EXPECT_EQ(passes[2], passes[0]);
}

TEST_F(IdentityTest, DuplicateKeysDie) {
  EXPECT_DEATH(Pass([](Ctx& ctx) {
                 for (int i = 0; i < 2; ++i) Row(ctx.Key("a"));
               }),
               "ui: two siblings have the key \"a\" in one paint; key rows by something unique");
  EXPECT_DEATH(Pass([](Ctx& ctx) {
                 for (int i = 0; i < 2; ++i) Row(ctx.KeyInt(-3));
               }),
               "ui: two siblings have the key -3 in one paint; key rows by something unique");
  // A text key is printed quoted and escaped, so that a tab or a quote in it shows.
  EXPECT_DEATH(Pass([](Ctx& ctx) {
                 for (int i = 0; i < 2; ++i) Row(ctx.Key("a\tb"));
               }),
               "ui: two siblings have the key \"a\\\\tb\" in one paint");
}

// Runs of consecutive keys are found through the slot after the last key;
// every other order must name rows exactly as a lookup does: each key keeps
// its identity from pass to pass, and no two keys of a pass share one.
TEST_F(IdentityTest, KeyRunsGapsAndReversalsKeepTheirIdentities) {
  const auto run = [](int64_t from, int64_t to) {
    std::vector<int64_t> keys;
    for (int64_t k = from; from <= to ? k <= to : k >= to; k += from <= to ? 1 : -1) {
      keys.push_back(k);
    }
    return keys;
  };
  const auto join = [](std::vector<int64_t> a, const std::vector<int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* name;
    std::vector<std::vector<int64_t>> passes;
  } cases[] = {
      {"a run, then with a gap", {run(0, 99), join(run(0, 40), run(60, 99))}},
      {"a run, then reversed", {run(0, 99), run(99, 0)}},
      {"reversed, then a run", {run(-50, 49), run(49, -50)}},
      {"a run shifted by one", {run(0, 99), run(1, 100), run(0, 99)}},
      {"steps of sixteen between runs", {join(run(0, 20), run(160, 180)), run(0, 200)}},
      {"a run with rows inserted and removed",
       {run(0, 63), join(join(run(0, 10), {500, 501}), run(20, 63)), run(0, 63)}},
  };
  for (const auto& c : cases) {
    page_ = NewPage({});
    std::map<int64_t, gfx::ID> last;
    for (size_t p = 0; p < c.passes.size(); ++p) {
      std::map<int64_t, gfx::ID> now;
      Pass([&](Ctx& ctx) {
        for (const int64_t k : c.passes[p]) {
          Row(ctx.KeyInt(k)).Children([&] { now[k] = IDOf(ctx, Button(ctx, "x")); });
        }
      });
      std::set<gfx::ID> distinct;
      for (const auto& [k, id] : now) {
        ASSERT_TRUE(distinct.insert(id).second) << c.name << ": pass " << p << " key " << k;
        // A key declared in the pass before keeps its identity.
        const auto before = last.find(k);
        if (before != last.end()) {
          ASSERT_EQ(id, before->second) << c.name << ": pass " << p << " key " << k;
        }
      }
      last = std::move(now);
    }
  }
  // A key repeated inside a run dies, and so does one repeated after the
  // run has moved on.
  for (const auto& keys : {std::vector<int64_t>{0, 1, 2, 2, 3}, std::vector<int64_t>{4, 5, 6, 7, 5}}) {
    page_ = NewPage({});
    const auto view = [&](Ctx& ctx) {
      for (const int64_t k : keys) Row(ctx.KeyInt(k));
    };
    EXPECT_DEATH(Pass([&](Ctx& ctx) {
                   for (const int64_t k : run(0, 9)) Row(ctx.KeyInt(k));
                 });
                 Pass(view),
                 "two siblings have the key");
  }
}

// A keyed row after the frame's End is refused as any element is, also
// where the key shortcut (keyRun) would have made it.
TEST_F(IdentityTest, KeyedRowsAfterEndAreRefused) {
  const auto rows = [](Ctx& ctx, int to) {
    for (int k = 0; k < to; ++k) Row(ctx.KeyInt(k)).Height(20);
  };
  Pass([&](Ctx& ctx) { rows(ctx, 11); });
  EXPECT_DEATH(Pass([&](Ctx& ctx) {
                 rows(ctx, 10);
                 ctx.f->End();
                 Row(ctx.KeyInt(10));
               }),
               "an element was declared after the page was laid out");
}

// Integer keys under the parent of the last keyed row take a shortcut past
// the naming walk; a row keyed under another parent, while a memo records,
// by text, or under a parent whose scope was set since, must be named as
// the walk names it. Each case's second pass declares the keys `moved` in
// another place than its first pass did: they take identities no row of
// the first pass had, and the rest keep theirs.
TEST_F(IdentityTest, KeyShortcutsStopWhereTheirParentScopeOrMemoChanges) {
  struct row {
    std::string key;  // an integer, else a text key
    gfx::ID id;
  };
  const auto keyOf = [](Ctx& ctx, const std::string& k) -> Ctx& {
    if (!k.empty() && std::isdigit(static_cast<unsigned char>(k[0])))
      return ctx.KeyInt(std::stoi(k));
    return ctx.Key(k);
  };
  // Declares rows keyed by keys[from..to) into out under the frame's parent.
  const auto rows = [&](Ctx& ctx, const std::vector<std::string>& keys, size_t from, size_t to,
                        std::vector<row>& out) {
    for (size_t i = from; i < to; ++i) {
      Row(keyOf(ctx, keys[i])).Children([&] {
        out.push_back({keys[i], IDOf(ctx, Button(ctx, "x"))});
      });
    }
  };
  const std::vector<std::string> ten = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  memoEntry memo;
  const struct {
    const char* name;
    std::function<void(Ctx&, std::vector<row>&)> first, second;
    std::set<std::string> moved;
  } cases[] = {
      {"into a second column",
       [&](Ctx& ctx, std::vector<row>& out) {
         Column(ctx).Children([&] { rows(ctx, ten, 0, 10, out); });
         Column(ctx);
       },
       [&](Ctx& ctx, std::vector<row>& out) {
         Column(ctx).Children([&] { rows(ctx, ten, 0, 5, out); });
         Column(ctx).Children([&] { rows(ctx, ten, 5, 10, out); });
       },
       {"5", "6", "7", "8", "9"}},
      {"a text key where an integer key was",
       [&](Ctx& ctx, std::vector<row>& out) {
         rows(ctx, {"0", "1", "2", "3"}, 0, 4, out);
       },
       [&](Ctx& ctx, std::vector<row>& out) {
         rows(ctx, {"1", "2", "3", "x"}, 0, 4, out);
       },
       {"x"}},
      {"the parent given another scope",
       [&](Ctx& ctx, std::vector<row>& out) {
         Column(ctx).Children([&] { rows(ctx, ten, 0, 10, out); });
       },
       [&](Ctx& ctx, std::vector<row>& out) {
         const Box column = Column(ctx);
         column.Children([&] {
           rows(ctx, ten, 0, 5, out);
           const auto& tree = ctx.page->IdentityTree();
           ctx.page->SetScope(column.GetI(), tree->Sub(ctx.page->RootScope(), gfx::Name{77}));
           rows(ctx, ten, 5, 10, out);
         });
       },
       {"5", "6", "7", "8", "9"}},
      {"a memo recording from the middle of a run",
       [&](Ctx& ctx, std::vector<row>& out) { rows(ctx, ten, 0, 10, out); },
       [&](Ctx& ctx, std::vector<row>& out) {
         rows(ctx, ten, 0, 5, out);
         ctx.page->recording.push_back(&memo);
         rows(ctx, ten, 5, 10, out);
         ctx.page->recording.clear();
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page_ = NewPage({});
    memo.reset();
    std::map<std::string, gfx::ID> before;
    for (int pass = 0; pass < 2; ++pass) {  // warm: the second pass finds every key
      std::vector<row> got;
      Pass([&](Ctx& ctx) { c.first(ctx, got); });
      for (const row& r : got) before[r.key] = r.id;
    }
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<row> got;
      memo.reset();
      Pass([&](Ctx& ctx) { c.second(ctx, got); });
      std::set<gfx::ID> distinct;
      for (const row& r : got) {
        EXPECT_TRUE(distinct.insert(r.id).second) << "key " << r.key;
        const auto was = before.find(r.key);
        if (c.moved.contains(r.key)) {
          // Not the identity of any row of the first passes.
          for (const auto& [k, id] : before) EXPECT_NE(r.id, id) << "key " << r.key << " as " << k;
        } else {
          ASSERT_NE(was, before.end()) << "key " << r.key;
          EXPECT_EQ(r.id, was->second) << "key " << r.key;
        }
      }
    }
    // The memo was told of the keys declared while it recorded.
    if (std::string_view(c.name).starts_with("a memo")) {
      ASSERT_EQ(memo.intKeys.size(), 5u);
      EXPECT_EQ(memo.intKeys.front().number, 5);
    }
  }
}

// Keyed rows under the parent of the last keyed row are made in one step
// (Page::keyedContainer); what they are made of must be what Add and Name
// make: the same links under their parent and the same names, also where
// the parent's first child was taken out of the flow, a key went stale on
// another node before its row, nodes without naming records came before
// it, or it stands past the nodes of the last pass.
TEST_F(IdentityTest, KeyedRowsMadeInOneStepLinkAndNameAsAddDoes) {
  struct Case {
    const char* name;
    // Declares the rows under a column; the last of them is the probe.
    std::function<void(Ctx&, Box& probe, int pass)> rows;
    // The same rows without the shortcut's conditions: a reference.
    std::function<void(Ctx&, Box& probe, int pass)> plain;
  };
  const auto run = [](Ctx& ctx, int from, int to) {
    for (int k = from; k < to; ++k) Row(ctx.KeyInt(k));
  };
  const auto named = [](Ctx& ctx) {
    const Box t = ctx.f->Text("t");
    const auto& tree = ctx.page->IdentityTree();
    ctx.page->SetScope(t.GetI(), tree->Sub(ctx.page->RootScope(), gfx::Name{9}));
  };
  const Case cases[] = {
      // The text is given a scope of its own: it has a naming record, as
      // the row's would be. The key had a row in the pass before.
      {"a key gone stale on a named text before its row",
       [&](Ctx& ctx, Box& probe, int pass) {
         run(ctx, 0, pass == 0 ? 11 : 10);
         if (pass == 1) ctx.KeyInt(10);
         named(ctx);
         probe = Row(ctx);
       },
       [&](Ctx& ctx, Box& probe, int pass) {
         for (int k = 0; k < (pass == 0 ? 11 : 10); ++k) Row(ctx.Key(std::to_string(k)));
         named(ctx);
         probe = Row(ctx);
       }},
      {"rows past the slots of the last pass",
       [&](Ctx& ctx, Box& probe, int pass) {
         for (int k = 0; k < (pass == 0 ? 0 : 20); ++k) Column(ctx);
         run(ctx, 0, 10);
         probe = Row(ctx.KeyInt(10));
       },
       [&](Ctx& ctx, Box& probe, int pass) {
         for (int k = 0; k < (pass == 0 ? 0 : 20); ++k) Column(ctx);
         for (int k = 0; k < 10; ++k) Row(ctx.Key(std::to_string(k)));
         probe = Row(ctx.Key("10"));
       }},
      // The frame's row names nothing: its button is named under the
      // column, also when it is declared after the keyed row (whose record
      // comes after the unnamed ones), where a keyed row stood in the pass
      // before.
      {"an unnamed row before a keyed one",
       [&](Ctx& ctx, Box& probe, int pass) {
         run(ctx, 0, 10);
         const Box unnamed = pass == 0 ? Row(ctx.KeyInt(20)) : ctx.f->Row();
         Row(ctx.KeyInt(10));
         probe = unnamed;
       },
       [&](Ctx& ctx, Box& probe, int pass) {
         for (int k = 0; k < 10; ++k) Row(ctx.Key(std::to_string(k)));
         const Box unnamed = pass == 0 ? Row(ctx.Key("20")) : ctx.f->Row();
         Row(ctx.Key("10"));
         probe = unnamed;
       }},
      {"the first row taken out of the flow",
       [&](Ctx& ctx, Box& probe, int) {
         Row(ctx.KeyInt(0)).Absolute();
         run(ctx, 1, 5);
         probe = Row(ctx.KeyInt(5));
       },
       [&](Ctx& ctx, Box& probe, int) {
         Row(ctx.Key("0")).Absolute();
         for (int k = 1; k < 5; ++k) Row(ctx.Key(std::to_string(k)));
         probe = Row(ctx.Key("5"));
       }},
      // Rows after a sibling with no children leave their records to be
      // written when something reads them: here the names under the probe,
      // declared after the column.
      {"a row amid rows with no children",
       [&](Ctx& ctx, Box& probe, int) {
         run(ctx, 0, 5);
         probe = Row(ctx.KeyInt(5));
         run(ctx, 6, 10);
       },
       [&](Ctx& ctx, Box& probe, int) {
         for (int k = 0; k < 5; ++k) Row(ctx.Key(std::to_string(k)));
         probe = Row(ctx.Key("5"));
         for (int k = 6; k < 10; ++k) Row(ctx.Key(std::to_string(k)));
       }},
      {"a row with no children taken out of the flow amid others",
       [&](Ctx& ctx, Box& probe, int) {
         run(ctx, 0, 3);
         probe = Row(ctx.KeyInt(3)).Absolute();
         run(ctx, 4, 8);
       },
       [&](Ctx& ctx, Box& probe, int) {
         for (int k = 0; k < 3; ++k) Row(ctx.Key(std::to_string(k)));
         probe = Row(ctx.Key("3")).Absolute();
         for (int k = 4; k < 8; ++k) Row(ctx.Key(std::to_string(k)));
       }},
      // The text names nothing; the rows after it are keyed again.
      {"an unnamed text after rows with no children",
       [&](Ctx& ctx, Box& probe, int) {
         run(ctx, 0, 2);
         probe = Row(ctx.KeyInt(2));
         run(ctx, 3, 5);
         ctx.f->Text("t");
         run(ctx, 5, 9);
       },
       [&](Ctx& ctx, Box& probe, int) {
         for (int k = 0; k < 2; ++k) Row(ctx.Key(std::to_string(k)));
         probe = Row(ctx.Key("2"));
         for (int k = 3; k < 5; ++k) Row(ctx.Key(std::to_string(k)));
         ctx.f->Text("t");
         for (int k = 5; k < 9; ++k) Row(ctx.Key(std::to_string(k)));
       }},
      // A scope given to a row with no children (the first whose record
      // waits) replaces its record; the rows after it are keyed under the
      // column still.
      {"a row with no children given a scope of its own",
       [&](Ctx& ctx, Box& probe, int) {
         run(ctx, 0, 1);
         const Box scoped = Row(ctx.KeyInt(1));
         const auto& tree = ctx.page->IdentityTree();
         ctx.page->SetScope(scoped.GetI(), tree->Sub(ctx.page->RootScope(), gfx::Name{9}));
         run(ctx, 2, 6);
         probe = Row(ctx.KeyInt(6));
         run(ctx, 7, 9);
       },
       [&](Ctx& ctx, Box& probe, int) {
         for (int k = 0; k < 1; ++k) Row(ctx.Key(std::to_string(k)));
         const Box scoped = Row(ctx.Key("1"));
         const auto& tree = ctx.page->IdentityTree();
         ctx.page->SetScope(scoped.GetI(), tree->Sub(ctx.page->RootScope(), gfx::Name{9}));
         for (int k = 2; k < 6; ++k) Row(ctx.Key(std::to_string(k)));
         probe = Row(ctx.Key("6"));
         for (int k = 7; k < 9; ++k) Row(ctx.Key(std::to_string(k)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The column's children in link order and the identities of a button
    // in a keyed row under the probe and of one beside it, for each declaration
    // on a page of its own (text and integer keys take their slots from one
    // pool, in order).
    struct shaped {
      std::vector<int32_t> links;
      gfx::ID button, keyed;
    };
    const auto shape = [&](const std::function<void(Ctx&, Box&, int)>& rows) {
      page_ = NewPage({});
      shaped s;
      for (int pass = 0; pass < 2; ++pass) {
        s.links.clear();
        Pass([&](Ctx& ctx) {
          Box probe;
          const Box column = Column(ctx).Children([&] { rows(ctx, probe, pass); });
          Frame& f = *ctx.f;
          for (int32_t i = f.At(column.GetI()).First; i != -1; i = f.At(i).Next) {
            s.links.push_back(i);
          }
          // The key first: Name reads the probe's record.
          probe.Children([&] {
            Row(ctx.KeyInt(100)).Children([&] { s.keyed = IDOf(ctx, Button(ctx, "y")); });
            s.button = IDOf(ctx, Button(ctx, "x"));
          });
          EXPECT_LE(f.Nodes.size(), f.Nodes.Slots());
        });
      }
      return s;
    };
    const shaped got = shape(c.rows);
    const shaped want = shape(c.plain);
    EXPECT_EQ(got.links, want.links);
    EXPECT_EQ(got.button, want.button);
    EXPECT_EQ(got.keyed, want.keyed);
  }
}

// A page of rows and bound switches alone leaves End's walk of the hit
// checks out; a row given Hit without a size (here one whose record waits,
// on the keyed rows' one-step path) is still checked.
TEST_F(IdentityTest, EndChecksAnUnsizedHitAmongNodesItNeedNotWalk) {
  bool on = false;
  const gfx::Scope scope{9};
  const auto view = [&](bool sized) {
    return [&, sized](Ctx& ctx) {
      for (int k = 0; k < 4; ++k) {
        const Box row = Row(ctx.KeyInt(k));
        if (sized || k != 2) row.Height(20);
        row.Hit(scope.At(k), "row");
      }
      Switch(ctx, &on, "");
    };
  };
  Pass(view(true));
  Pass(view(true));
  EXPECT_DEATH(Pass(view(false)), "given Hit.row. has no Children and no size");
}

TEST_F(IdentityTest, BoundSwitchesKeepTheirIdentities) {
  bool shared = false;
  std::vector<std::vector<gfx::ID>> passes;
  for (int p = 0; p < 2; ++p) {
    std::vector<gfx::ID>& ids = passes.emplace_back();
    Pass([&](Ctx& ctx) {
      ids.push_back(IDOf(ctx, Switch(ctx, &shared, "one")));
      ids.push_back(IDOf(ctx, Switch(ctx, &shared, "two")));
    });
  }
  EXPECT_NE(passes[0][0], passes[0][1]);
  EXPECT_EQ(passes[0], passes[1]);
}

// A bound switch takes the binding the call in its place found in the pass
// before when its pointer is the same; whatever the order, each pointer's
// switches keep their identities from pass to pass and no two switches of
// a pass share one.
TEST_F(IdentityTest, BoundSwitchesKeepTheirIdentitiesThroughReorders) {
  std::deque<bool> values(5);
  const std::vector<std::vector<int>> passes = {
      {0, 1, 2, 3}, {0, 1, 2, 3}, {3, 2, 1, 0}, {0, 1, 2, 3}, {0, 1, 1, 2, 3},
      {0, 1, 1, 2, 3}, {1, 0, 1, 2, 3}, {0, 2}, {0, 1, 2, 3}, {4, 0, 1, 2, 3},
      {0, 1, 2, 3, 4}};
  std::map<int, std::vector<gfx::ID>> last;
  for (size_t p = 0; p < passes.size(); ++p) {
    std::map<int, std::vector<gfx::ID>> now;
    std::set<gfx::ID> distinct;
    Pass([&](Ctx& ctx) {
      for (const int v : passes[p]) {
        const gfx::ID id = IDOf(ctx, Switch(ctx, &values[static_cast<size_t>(v)], ""));
        now[v].push_back(id);
        EXPECT_TRUE(distinct.insert(id).second) << "pass " << p << " value " << v;
      }
    });
    for (const auto& [v, ids] : now) {
      const auto before = last.find(v);
      if (before != last.end() && before->second.size() == ids.size()) {
        EXPECT_EQ(ids, before->second) << "pass " << p << " value " << v;
      }
    }
    last = std::move(now);
  }
}

// A switch bound as in the last pass still counts its positional name, also
// as the second kind its parent names: a new switch after it takes the
// next one. (The first bind of a pass takes the full lookup: c.)
TEST_F(IdentityTest, ABoundSwitchCountsItsPlace) {
  bool a = false, b = false, c = false;
  gfx::ID aID, bID;
  gfx::Scope rowScope;
  for (int pass = 0; pass < 3; ++pass) {
    Pass([&](Ctx& ctx) {
      Switch(ctx, &c, "");
      const Box row = Row(ctx);
      row.Children([&] {
        Button(ctx, "x");
        const gfx::ID id = IDOf(ctx, Switch(ctx, &a, ""));
        if (pass == 0) aID = id;
        EXPECT_EQ(id, aID) << pass;
        if (pass == 2) bID = IDOf(ctx, Switch(ctx, &b, ""));
      });
      rowScope = ctx.page->IdentityTree()->Sub(ctx.page->RootScope(), gfx::Name{0});
    });
  }
  EXPECT_EQ(aID, (gfx::ID{rowScope, gfx::Name{3u << 24}}));
  EXPECT_EQ(bID, (gfx::ID{rowScope, gfx::Name{(3u << 24) | 1}}));
}

// A new bool where a long-standing switch stood takes a fresh name.
TEST_F(IdentityTest, ANewPointerDoesNotTakeALongStandingPlace) {
  bool old = false, fresh = false;
  gfx::ID oldID, freshID;
  for (int p = 0; p < 2; ++p) Pass([&](Ctx& ctx) { oldID = IDOf(ctx, Switch(ctx, &old, "")); });
  Pass([&](Ctx& ctx) { freshID = IDOf(ctx, Switch(ctx, &fresh, "")); });
  EXPECT_NE(freshID, oldID);
  EXPECT_EQ(freshID.scope, Fresh());
  // A switch new in the last pass gives its place up at once.
  bool third = false;
  gfx::ID thirdID;
  Pass([&](Ctx& ctx) { thirdID = IDOf(ctx, Switch(ctx, &third, "")); });
  EXPECT_EQ(thirdID, oldID);
}

// A bool left unbound for a pass gives its binding up: back after it, in a
// place another switch holds, it takes a fresh name, not its old one.
TEST_F(IdentityTest, ABoolUnboundForAPassLosesItsIdentity) {
  bool a = false, b = false;
  gfx::ID first, back;
  Pass([&](Ctx& ctx) {
    first = IDOf(ctx, Switch(ctx, &a, ""));
    Switch(ctx, &b, "");
  });
  Pass([&](Ctx& ctx) { Switch(ctx, &b, ""); });
  Pass([&](Ctx& ctx) {
    Switch(ctx, &b, "");
    back = IDOf(ctx, Switch(ctx, &a, ""));
  });
  EXPECT_NE(back, first);
  EXPECT_EQ(back.scope, Fresh());
}

// Bindings and names that passes stop claiming are swept: a new bool under a
// new row each pass leaves the maps at what the last three passes hold,
// while a pass that claims every entry again leaves them as they are.
TEST_F(IdentityTest, UnclaimedBindingsAndNamesAreSwept) {
  std::deque<bool> values(12);
  bool steady = false;
  for (int p = 0; p < 12; ++p) {
    Pass([&](Ctx& ctx) {
      Switch(ctx, &steady, "");
      ctx.Key("row" + std::to_string(p));
      Row(ctx).Children([&] { Switch(ctx, &values[static_cast<size_t>(p)], ""); });
    });
  }
  EXPECT_EQ(pageTestPeer::bound(*page_), 2u);  // this pass's two
  EXPECT_EQ(pageTestPeer::names(*page_), 4u);  // the steady one and the last three rows'
  for (int p = 0; p < 3; ++p) {
    Pass([&](Ctx& ctx) {
      Switch(ctx, &steady, "");
      ctx.Key("row11");
      Row(ctx).Children([&] { Switch(ctx, &values[11], ""); });
    });
  }
  EXPECT_EQ(pageTestPeer::bound(*page_), 2u);
  EXPECT_EQ(pageTestPeer::names(*page_), 2u);
}

TEST_F(IdentityTest, SwitchCaptionsAndBinds) {
  bool a = false, b = true;
  Pass([&](Ctx& ctx) {
    const Node& plain = ctx.f->At(Switch(ctx, &a, "").GetI());
    EXPECT_TRUE(ctx.f->TextOf(plain).Text.empty());
    EXPECT_TRUE(ctx.f->TextOf(plain).Label.empty());
    EXPECT_FALSE(plain.Flags & kFlagOn);
    EXPECT_FALSE(ctx.f->captionFn);
    const Box captioned = Switch(ctx, &b, "Wi-Fi");
    const Node& n = ctx.f->At(captioned.GetI());
    EXPECT_EQ(ctx.f->TextOf(n).Text, "Wi-Fi");
    EXPECT_EQ(ctx.f->TextOf(n).Label, "Wi-Fi");
    EXPECT_TRUE(n.Flags & kFlagOn);
    EXPECT_TRUE(ctx.f->captionFn);
    ASSERT_EQ(ctx.f->Binds.size(), 2u);
    EXPECT_EQ(ctx.f->Binds[1].flag, &b);
    EXPECT_EQ(ctx.f->BindOf(captioned.GetI()), 2);
    EXPECT_EQ(ctx.f->Nodes[static_cast<size_t>(captioned.GetI())].Ext, 0);  // no side record
    EXPECT_TRUE(ctx.f->settleFn);
  });
}

TEST(SlotPoolTest, FreedSlotsReturnTwoPassesLaterInOrder) {
  slotPool pool;
  EXPECT_EQ(pool.take(1), 0u);
  EXPECT_EQ(pool.take(1), 1u);
  EXPECT_EQ(pool.take(1), 2u);
  pool.give(2, 5);
  pool.give(0, 5);              // out of order within one pass
  EXPECT_EQ(pool.take(6), 3u);  // freed one pass ago: not yet
  EXPECT_EQ(pool.take(7), 0u);
  EXPECT_EQ(pool.take(7), 2u);
  EXPECT_EQ(pool.take(7), 4u);
  // The consumed head is compacted away.
  for (uint32_t e = 10; e < 200; ++e) {
    pool.give(pool.take(e), e);
    ASSERT_LE(pool.free.size(), 4u);
  }
}

// A list of 40 keyed rows, scrolled one row a pass and now and then jumping
// from its end to its top (every row replaced in one pass): once the first
// passes have made the pool's room, neither jump nor scroll reallocates it,
// and the slots handed out stay bounded.
TEST(SlotPoolTest, RowsReplacedInOnePassReallocateNothingOnceWarm) {
  constexpr int kRows = 40;
  slotPool pool;
  std::deque<uint32_t> live;
  uint32_t epoch = 1;
  // One pass: the pool prepared, `fresh` new rows taken, as many old ones
  // given back at its end.
  const auto pass = [&](int fresh) {
    pool.prepare();
    std::vector<uint32_t> gone(live.begin(), live.begin() + std::min<int>(fresh, live.size()));
    for (int i = 0; i < fresh; ++i) live.push_back(pool.take(epoch));
    for (const uint32_t slot : gone) {
      pool.give(slot, epoch);
      live.pop_front();
    }
    ++epoch;
  };
  pass(kRows);
  for (int i = 0; i < 3; ++i) pass(1);
  const freeSlot* const storage = pool.free.data();
  const size_t capacity = pool.free.capacity();
  for (int jump = 0; jump < 20; ++jump) {
    pass(kRows);
    for (int i = 0; i < 30; ++i) pass(1);
    ASSERT_EQ(pool.free.data(), storage) << "jump " << jump;
    ASSERT_EQ(pool.free.capacity(), capacity);
  }
  EXPECT_EQ(live.size(), size_t{kRows});
  EXPECT_LE(pool.Next, uint32_t{2 * kRows + 4});
}

TEST_F(IdentityTest, AKeyBackAfterAPassGetsANewSlot) {
  std::map<int64_t, gfx::ID> seen;
  const auto keyed = [&](std::vector<int64_t> keys) {
    Pass([&](Ctx& ctx) {
      for (const int64_t k : keys) {
        ctx.KeyInt(k);
        Row(ctx).Children([&] { seen[k] = IDOf(ctx, Button(ctx, "x")); });
      }
    });
  };
  keyed({1, 2});
  const gfx::ID one = seen[1];
  keyed({2});
  keyed({1, 2});
  EXPECT_NE(seen[1], one);
}

// Keyed rows in patterns that crowd an open-addressing table (consecutive
// numbers, steps of 16 and of 1024, negative and far-apart numbers, two
// parents), scrolled, thinned and jumped over many passes: a key declared in
// consecutive passes keeps its identity, a key back after a pass without it
// gets another, and no two keys of a pass share one.
TEST_F(IdentityTest, KeyedRowsKeepTheirIdentitiesThroughChurn) {
  struct Case {
    const char* name;
    int64_t step, base;
  };
  for (const Case& c : {Case{"consecutive", 1, 0}, Case{"steps of 16", 16, 5},
                        Case{"steps of 1024", 1024, 0}, Case{"negative", -3, -1},
                        Case{"far apart", int64_t{1} << 40, 7}}) {
    SCOPED_TRACE(c.name);
    page_ = NewPage({});
    std::map<std::pair<int, int64_t>, gfx::ID> last;  // (parent, key) of the last pass
    for (int pass = 0; pass < 40; ++pass) {
      // 300 rows from a start that scrolls by 7 a pass, jumping back every
      // tenth pass; every third row left out on odd passes.
      const int64_t first = pass % 10 == 9 ? 0 : pass * 7;
      std::map<std::pair<int, int64_t>, gfx::ID> now;
      Pass([&](Ctx& ctx) {
        for (int parent = 0; parent < 2; ++parent) {
          Row(ctx).Children([&] {
            for (int64_t r = first; r < first + 300; ++r) {
              if (pass % 2 == 1 && r % 3 == 0) continue;
              const int64_t key = c.base + r * c.step;
              Row(ctx.KeyInt(key)).Children([&] {
                now[{parent, key}] = IDOf(ctx, Button(ctx, "x"));
              });
            }
          });
        }
      });
      std::set<gfx::ID> distinct;
      for (const auto& [key, id] : now) {
        ASSERT_TRUE(distinct.insert(id).second) << "pass " << pass << " key " << key.second;
        const auto before = last.find(key);
        if (before != last.end()) {
          ASSERT_EQ(id, before->second) << "pass " << pass << " key " << key.second;
        }
      }
      last = std::move(now);
    }
  }
}

// The integer-key table against a map: entries found, added and removed
// through runs that wrap around the end of the array and that removals
// shift back, a few entries of a run or most of it at once.
TEST(IntKeyTableTest, AgreesWithAMap) {
  intKeyTable table;
  std::map<std::pair<uint32_t, int64_t>, uint32_t> model;
  uint64_t seed = 12345;
  const auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
  };
  for (uint32_t round = 1; round <= 60; ++round) {
    // New keys: runs of neighbours, numbers in steps of 64 (which share
    // their slot within a group of 64) and strays.
    for (int i = 0; i < 200; ++i) {
      const uint32_t parent = 1 + static_cast<uint32_t>(next() % 3);
      const int64_t number = i % 3 == 0   ? static_cast<int64_t>(next() % 64)
                             : i % 3 == 1 ? static_cast<int64_t>(next() % 256) * 64
                                          : static_cast<int64_t>(next()) - (int64_t{1} << 30);
      bool made = false;
      keyEntry& e = table.findOrAdd(intKey{gfx::Scope{parent}, number}, made);
      const auto [it, added] = model.try_emplace({parent, number}, round);
      ASSERT_EQ(made, added);
      if (made) e = {round, round};
      ASSERT_EQ(e.slot, it->second);
    }
    // Drop about a third, old and new alike, as a sweep does; every fourth
    // round the tail of each run of neighbours instead (a grid's last rows
    // gone: most of a run emptied at once).
    const auto dropped = [&](uint32_t parent, int64_t number) {
      if (round % 4 == 0) return number >= 0 && number < 64 && number >= 20 + parent;
      return (static_cast<uint64_t>(number) * 2654435761u + parent + round) % 3 == 0;
    };
    size_t asked = 0;
    const size_t held = table.size();
    table.eraseIf([&](const intKeyTable::entry& e) {
      ++asked;
      if (!dropped(e.key.Parent.value, e.key.number)) return false;
      EXPECT_EQ(model.count({e.key.Parent.value, e.key.number}), 1u);
      return true;
    });
    ASSERT_EQ(asked, held) << "round " << round;  // once for each entry
    ASSERT_TRUE(table.heldAgreesForTest()) << "round " << round;
    std::erase_if(model, [&](const auto& m) { return dropped(m.first.first, m.first.second); });
    ASSERT_EQ(table.size(), model.size()) << "round " << round;
    for (const auto& [key, slot] : model) {
      bool made = true;
      const keyEntry& e = table.findOrAdd(intKey{gfx::Scope{key.first}, key.second}, made);
      ASSERT_FALSE(made) << "round " << round << " key " << key.second;
      ASSERT_EQ(e.slot, slot);
    }
    // Every few rounds the array grows well past its keys, as a sweep's
    // spare room leaves it: mostly empty, its runs far apart.
    if (round % 10 == 0) table.reserve(4 * table.size() + 1000);
    ASSERT_TRUE(table.heldAgreesForTest()) << "round " << round;
  }
  // With room reserved, adding up to it does not grow the array.
  table.reserve(table.size() + 500);
  const size_t room = table.room();
  for (int64_t k = 0; k < 500; ++k) {
    bool made = false;
    table.findOrAdd(intKey{gfx::Scope{9}, k}, made);
  }
  EXPECT_EQ(table.room(), room);
}

TEST_F(IdentityTest, TypedState) {
  int* a = nullptr;
  int* b = nullptr;
  double* c = nullptr;
  const auto ask = [&](Ctx& ctx) {
    a = ctx.page->stateIn<int>(gfx::Scope{3}, "menu");
    b = ctx.page->stateIn<int>(gfx::Scope{3}, "menu");
    c = ctx.page->stateIn<double>(gfx::Scope{3}, "menu");
  };
  Pass(ask);
  EXPECT_NE(a, b);
  EXPECT_NE(static_cast<void*>(a), static_cast<void*>(c));
  *a = 7;
  int* kept = a;
  Pass(ask);
  EXPECT_EQ(a, kept);
  EXPECT_EQ(*a, 7);
  for (int i = 0; i < 3; ++i) Pass([](Ctx&) {});
  Pass(ask);
  EXPECT_EQ(*a, 0);
}

// A pass that asks for the same states in another order, skips one for a
// pass, asks twice where it asked once or records a memo gets the states
// by their scope, name, type and order among that name's calls, whatever
// the previous pass asked in that place.
TEST_F(IdentityTest, TypedStateFollowsItsNameNotItsCallOrder) {
  struct step {
    std::string name;
    std::vector<std::pair<uint32_t, int>> asks;  // (scope, which int* slot)
    bool record = false;
  };
  // Slots 0..2 name (scope 1), (scope 2) and the second ask of scope 1.
  const std::vector<step> steps = {
      {"first", {{1, 0}, {2, 1}}},
      {"same order", {{1, 0}, {2, 1}}},
      {"swapped", {{2, 1}, {1, 0}}},
      {"twice", {{1, 0}, {1, 2}, {2, 1}}},
      {"the second first", {{2, 1}, {1, 0}, {1, 2}}},
      {"one skipped", {{2, 1}}},
      {"back", {{1, 0}, {2, 1}}},
      {"recorded", {{1, 0}, {2, 1}}, true},
      {"after the record", {{1, 0}, {2, 1}}},
  };
  std::array<int*, 3> kept{};
  memoEntry memo;
  for (const step& st : steps) {
    SCOPED_TRACE(st.name);
    std::array<int*, 3> got{};
    Pass([&](Ctx& ctx) {
      if (st.record) ctx.page->recording.push_back(&memo);
      for (const auto& [scope, slot] : st.asks) {
        got[static_cast<size_t>(slot)] = ctx.page->stateIn<int>(gfx::Scope{scope}, "menu");
      }
      if (st.record) ctx.page->recording.clear();
    });
    for (const auto& [scope, slot] : st.asks) {
      const auto k = static_cast<size_t>(slot);
      if (kept[k] == nullptr) {
        kept[k] = got[k];
        *got[k] = slot + 10;
      }
      EXPECT_EQ(got[k], kept[k]) << "slot " << slot;
      EXPECT_EQ(*got[k], slot + 10) << "slot " << slot;
    }
    if (st.record) EXPECT_EQ(memo.States.size(), st.asks.size());
  }
  // A name asked for under another type, or another name in the same place,
  // is another state.
  int* other = nullptr;
  double* typed = nullptr;
  Pass([&](Ctx& ctx) {
    other = ctx.page->stateIn<int>(gfx::Scope{1}, "list");
    typed = ctx.page->stateIn<double>(gfx::Scope{2}, "menu");
  });
  EXPECT_EQ(*other, 0);
  EXPECT_EQ(*typed, 0);
  // Forgotten after three passes without it, even from the place it held.
  for (int i = 0; i < 3; ++i) Pass([](Ctx&) {});
  int* again = nullptr;
  Pass([&](Ctx& ctx) { again = ctx.page->stateIn<int>(gfx::Scope{1}, "menu"); });
  EXPECT_EQ(*again, 0);
}

}  // namespace
}  // namespace nodra::base
