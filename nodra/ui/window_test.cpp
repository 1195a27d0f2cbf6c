/*
 * Tests the binding of page and window at two levels. The plain tests call NewPage and Configure
 * and inspect the configuration that comes back, running its OnClosed by hand. The fixture tests
 * open real window objects on a headless backend and drive redraws, keys and closing through the
 * native window. The count of appearance watches is shared by the whole process, so a test that
 * starts a watch has to see it released before it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "nodra/app/appearance.h"
#include "nodra/app/driver.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/window_testutil.h"
#include "nodra/gfx/interaction.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/timer.h"
#include "nodra/internal/platform/waker.h"
#include "nodra/ui/ui.h"
#include "nodra/ui/window_internal.h"
#include "support/format.h"

namespace nodra::ui {
namespace {

using platform::HeadlessWindow;

// A page that declares one line of text.
PageConfig TextPage() {
  return {.View = [](Ctx& ctx) { ui::Text(ctx, "hello"); }};
}

// Pages opened through OpenWindow inside the driver's start function.
class OpenTest : public ::testing::Test {
 protected:
  // driver_ is declared before installed_, so it exists when it is installed and outlives the
  // installation.
  OpenTest() : installed_(app::InstallDriver(driver_)) {}
  // Quits while the members are still alive, as they are destroyed only after this body.
  ~OpenTest() override { driver_.Quit(); }

  // Opens the window of request in a started application; answers OpenWindow's
  // result and the page it made.
  support::Result<std::shared_ptr<app::Window>> Open(WindowSpec request) {
    // A placeholder failure: if the start function never runs, the caller gets this error and not
    // a window.
    support::Result<std::shared_ptr<app::Window>> opened = support::Err("not started");
    auto st = driver_.Start([&](app::Application& application) -> support::Status {
      // The internal openWindow is used because it also answers the page. The lambda holds request
      // and opened by reference, so it has to run before Start returns.
      opened = openWindow(application, std::move(request), &page_);
      // A start that opens nothing ends the run: keep one window open.
      if (!opened) RETURN_IF_ERROR(application.OpenWindow({}));
      return support::Ok();
    });
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(st.has_value()) << st.error().Message();
    return opened;
  }
  // Needs an open window. After a failed request, the first one is the empty window that Open
  // added.
  HeadlessWindow& Native() { return *driver_.backend().Windows()[0]; }

  app::Driver driver_;
  app::DriverInstallation installed_;
  std::shared_ptr<base::Page> page_;
};

TEST(NewPageTest, KeepsAppearanceAndAlwaysWrapsOnRetry) {
  auto page = ui::NewPage(TextPage());
  // The default appearance comes from openWindow, so a page made directly has none.
  EXPECT_FALSE(page->GetConfig().Appearance);
  // Stops here if the wrapper is missing, since calling an empty std::function throws.
  ASSERT_TRUE(page->GetConfig().OnRetry);
  page->GetConfig().OnRetry();  // counts the retry when tracing, then nothing

  int retries = 0;
  PageConfig counted = TextPage();
  counted.OnRetry = [&] { ++retries; };
  auto other = ui::NewPage(std::move(counted));
  other->GetConfig().OnRetry();
  // Exactly one call: the wrapper passes the retry on once, after its own trace count.
  EXPECT_EQ(retries, 1);
}

TEST(ConfigureTest, TreeComesFromThePage) {
  // No tree anywhere: the page makes one and the window names in it.
  auto page = ui::NewPage(TextPage());
  app::Config c = ui::Configure(page, {});
  ASSERT_TRUE(c.Tree);
  EXPECT_EQ(c.Tree, page->IdentityTree());

  // The page's own tree wins over none in the window.
  auto tree = std::make_shared<gfx::Tree>();
  PageConfig own = TextPage();
  own.Tree = tree;
  auto withTree = ui::NewPage(std::move(own));
  EXPECT_EQ(ui::Configure(withTree, {}).Tree, tree);

  // The window's tree is taken by a page without one.
  auto window = std::make_shared<gfx::Tree>();
  auto fresh = ui::NewPage(TextPage());
  // Both sides are checked, the configuration here and the page below, because they must name
  // elements in the same tree.
  EXPECT_EQ(ui::Configure(fresh, {.Tree = window}).Tree, window);
  EXPECT_EQ(fresh->IdentityTree(), window);
}

TEST(ConfigureTest, ProgrammingErrors) {
  // The statement runs in a child process. NewPage accepts a page without View, and the stop comes
  // from Configure. The expected text is matched as a regular expression.
  EXPECT_DEATH(ui::Configure(ui::NewPage({}), {}),
               "ui: Configure needs PageConfig.View, the function that declares the page");
  PageConfig own = TextPage();
  own.Tree = std::make_shared<gfx::Tree>();
  // Two trees that are both set and differ are the one combination refused. A missing tree on
  // either side is filled from the other.
  EXPECT_DEATH(ui::Configure(ui::NewPage(std::move(own)), {.Tree = std::make_shared<gfx::Tree>()}),
               "ui: Configure: the app.Config has another Tree than the page's; give NewPage "
               "the window's Tree");
}

TEST(ConfigureTest, TextMenu) {
  const gfx::TextMenuLabels chinese{"剪切", "复制", "粘贴", "全选"};
  // Only the first label is set, so this menu can be confused neither with the page's four labels
  // nor with the empty default.
  const auto window = std::make_shared<const gfx::TextMenuLabels>(gfx::TextMenuLabels{"W"});
  // Each row takes one path through the choice of menu. In the first, CanvasMenus beats an
  // EditMenu that is also given. In the last, the window's menu beats the same EditMenu.
  struct Case {
    const char* name;
    bool canvasMenus;
    std::optional<gfx::TextMenuLabels> editMenu;
    std::shared_ptr<const gfx::TextMenuLabels> given;
    std::optional<gfx::TextMenuLabels> want;  // none: unset
  } cases[] = {
      {"canvas menus leave it unset", true, chinese, nullptr, std::nullopt},
      {"four empty labels by default", false, std::nullopt, nullptr, gfx::TextMenuLabels{}},
      {"the page's edit menu", false, chinese, nullptr, chinese},
      {"the window's own stays", false, chinese, window, gfx::TextMenuLabels{"W"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageConfig pc = TextPage();
    pc.CanvasMenus = c.canvasMenus;
    pc.EditMenu = c.editMenu;
    const app::Config got = ui::Configure(ui::NewPage(std::move(pc)), {.TextMenu = c.given});
    // No menu and a menu of four empty labels are different results, so the first is tested by the
    // pointer alone.
    if (!c.want) {
      EXPECT_FALSE(got.TextMenu);
    } else {
      ASSERT_TRUE(got.TextMenu);
      EXPECT_EQ(got.TextMenu->Cut, c.want->Cut);
      EXPECT_EQ(got.TextMenu->Copy, c.want->Copy);
      EXPECT_EQ(got.TextMenu->Paste, c.want->Paste);
      EXPECT_EQ(got.TextMenu->SelectAll, c.want->SelectAll);
    }
  }
}

TEST(ConfigureTest, Invalidator) {
  const auto pageOwn = std::make_shared<app::Invalidator>();
  const auto windowOwn = std::make_shared<app::Invalidator>();
  PageConfig pc = TextPage();
  pc.Invalidator = pageOwn;
  // Both sides bring an invalidator and the page's is kept. The next two checks remove one
  // candidate at a time: first the window's is used, then a new one is made.
  EXPECT_EQ(ui::Configure(ui::NewPage(std::move(pc)), {.Invalidator = windowOwn}).Invalidator,
            pageOwn);
  EXPECT_EQ(ui::Configure(ui::NewPage(TextPage()), {.Invalidator = windowOwn}).Invalidator,
            windowOwn);
  const app::Config made = ui::Configure(ui::NewPage(TextPage()), {});
  EXPECT_TRUE(made.Invalidator);
  EXPECT_NE(made.Invalidator, windowOwn);
}

TEST(ConfigureTest, AppearanceWatchOnlyWithoutATheme) {
  // A watch left over from an earlier test would shift every count below, so the test stops unless
  // it starts from zero.
  ASSERT_EQ(appearanceWatchCount(), 0);
  PageConfig themed = TextPage();
  themed.FollowSystemTheme = true;
  // A fixed theme leaves nothing to follow, so no watch is made although FollowSystemTheme is set.
  themed.Theme = gfx::DarkTheme();
  app::Config fixed = ui::Configure(ui::NewPage(std::move(themed)), {});
  EXPECT_EQ(appearanceWatchCount(), 0);

  PageConfig following = TextPage();
  following.FollowSystemTheme = true;
  app::Config watched = ui::Configure(ui::NewPage(std::move(following)), {});
  EXPECT_EQ(appearanceWatchCount(), 1);
  // Stands in for the window closing. The count goes from 1 to 0 because the chain releases the
  // watch.
  watched.OnClosed();
  EXPECT_EQ(appearanceWatchCount(), 0);
  watched.OnClosed();  // a second close releases nothing more
  EXPECT_EQ(appearanceWatchCount(), 0);
  fixed.OnClosed();
}

TEST_F(OpenTest, SuppliesTheSystemAppearance) {
  // Held before the opening and until the test ends, so the page cannot see the machine's real
  // setting.
  app::AppearanceHold dark = app::HoldAppearance(window::Appearance::kDark);
  auto opened = Open({.Page = TextPage()});
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  ASSERT_TRUE(page_->GetConfig().Appearance);
  // The page stores the function, not its answer, so calling it now gives the appearance held at
  // this moment.
  EXPECT_EQ(page_->GetConfig().Appearance(), window::Appearance::kDark);
  EXPECT_TRUE(Native().CallRedraw());
  EXPECT_EQ(page_->Theme(), gfx::DarkTheme());
}

TEST_F(OpenTest, ApplicationHandlersBehindThePage) {
  std::vector<gfx::Key> keys;
  int painted = 0;
  WindowSpec request{.Page = TextPage()};
  // Reached only for keys the page leaves unhandled. F5 means nothing to a page of plain text.
  request.Window.OnKey = [&](const gfx::KeyEvent& e) {
    keys.push_back(e.Key);
    return gfx::EventResult{};
  };
  request.Window.Paint = [&](gfx::Canvas&, gfx::Size) { ++painted; };
  ASSERT_TRUE(Open(std::move(request)).has_value());
  EXPECT_TRUE(Native().CallRedraw());
  EXPECT_TRUE(Native().CallKey({.Key = gfx::Key::kF5}));
  EXPECT_EQ(keys, std::vector<gfx::Key>{gfx::Key::kF5});
  // The redraw above ran the page's painting in place of the configuration's Paint.
  EXPECT_EQ(painted, 0);
  ASSERT_TRUE(Native().Labels());  // the page's text
  EXPECT_FALSE(Native().Labels()->empty());
}

// A page of the constructors whose families paint already opens, paints
// and closes through OpenWindow (a kind without its painter or measurer
// would stop the program).
TEST_F(OpenTest, DeclaredPageOpensPaintsAndCloses) {
  // The view captures these locals by reference, so the window is closed and the driver run until
  // idle before they go out of scope.
  base::SplitterState split;
  std::string language = "English";
  const std::vector<std::string> languages = {"English", "中文"};
  std::vector<gfx::ID> ids;
  int passes = 0;
  WindowSpec request;
  request.Page.View = [&](Ctx& ctx) {
    ++passes;
    // A redraw may declare the page more than once. Clearing keeps just the last pass's
    // identities, so the size is 2 however many passes ran.
    ids.clear();
    ui::Column(ctx).Children([&] {
      ui::Text(ctx, "title");
      ui::Divider(ctx);
      ui::Row(ctx).Children([&] {
        ui::Paragraph(ctx, "a long paragraph of text", 2);
        ui::Splitter(ctx, &split);
        ui::Grid(ctx, 40).Children([&] { ui::Text(ctx, "cell"); });
      });
      ui::Scroll(ctx).Children([&] { ui::Text(ctx, "inside"); });
      // The span is spelled out because template deduction does not convert a vector to a span of
      // const T.
      ui::Select(ctx, &language, std::span<const std::string>(languages), ui::ID(ctx));
      ids.push_back(ui::ID(ctx));
      ids.push_back(ui::ID(ctx));
    });
  };
  int closed = 0;
  request.Window.OnClosed = [&] { ++closed; };
  auto opened = Open(std::move(request));
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  ASSERT_TRUE(Native().CallRedraw());
  EXPECT_GE(passes, 1);
  // Checked with ASSERT because the lines below index both elements.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_FALSE(ids[0].IsZero());
  EXPECT_NE(ids[0], ids[1]);
  ASSERT_TRUE(Native().Labels());
  EXPECT_FALSE(Native().Labels()->empty());
  (*opened)->Close();
  driver_.RunUntilIdle();
  EXPECT_EQ(closed, 1);
  // A requested stop is how these tests see that the page was closed. The fixture's pointer keeps
  // the page readable after its window has gone.
  EXPECT_TRUE(page_->EffectToken().stop_requested());
}

TEST(ConstructorTest, BadgeIsForAPage) {
  // A context made by hand belongs to no page's pass.
  Ctx outside;
  EXPECT_DEATH(ui::Badge(outside, "new"), "ui: Badge is for a page");
}

TEST(ConstructorTest, SharedValues) {
  EXPECT_TRUE(support::Is(ui::kErrOperationCanceled, app::kErrOperationCanceled));
  EXPECT_EQ(ui::kErrOperationCanceled.Message(), "app: operation canceled");
  // Addresses are compared because ReferenceTime must be the runtime's own record and not a copy
  // of it.
  EXPECT_EQ(&ui::ReferenceTime, &base::clockOrigin());
  EXPECT_EQ(ui::WithID(gfx::Scope{}.At(3)).ID, gfx::Scope{}.At(3));
  // The forwards of the families that paint later compile for their values.
  [[maybe_unused]] auto* field = &ui::TextField<std::string>;
  [[maybe_unused]] auto* area = &ui::TextArea<base::Field>;
  // Naming T alone picks the overload without a label function. Taking the address instantiates
  // the template without calling it.
  [[maybe_unused]] auto* choice = &ui::Choice<std::string>;
}

// The chain runs page closed, watch released, the application's OnClosed.
TEST_F(OpenTest, ClosingOrder) {
  std::vector<std::string> events;
  // A stop_callback needs its token when constructed and cannot be moved, and the page exists only
  // after the opening, so it is filled in later. It is declared after events and so is destroyed
  // before it.
  std::optional<std::stop_callback<std::function<void()>>> onPageClosed;
  WindowSpec request{.Page = TextPage()};
  request.Page.FollowSystemTheme = true;
  request.Window.OnClosed = [&] {
    // Recording the count together with the name shows where the release fell between the two
    // events.
    events.push_back(fmt::format("application, watches {}", appearanceWatchCount()));
  };
  ASSERT_TRUE(Open(std::move(request)).has_value());
  EXPECT_EQ(appearanceWatchCount(), 1);
  // Registered before the close, because a callback added to an already stopped token runs at
  // once. It runs inside the stop request, so it sees the count as the page closes.
  onPageClosed.emplace(page_->EffectToken(), std::function<void()>([&] {
                         events.push_back(fmt::format("page, watches {}", appearanceWatchCount()));
                       }));
  Native().Close();
  driver_.RunUntilIdle();
  // The page closes while its watch is still held, count 1. The release brings it to 0, and then
  // the application's handler runs.
  EXPECT_EQ(events, (std::vector<std::string>{"page, watches 1", "application, watches 0"}));
}

// The runtime runs no OnClosed for a window that never opened: the page is
// closed and its watch released all the same.
TEST_F(OpenTest, FailedOpenUndoesThePage) {
  app::Config bad;
  // An icon of side 2 in RGBA takes 2 x 2 x 4 = 16 bytes. With 3 given, the runtime refuses the
  // window.
  bad.Icon.Size = 2;
  bad.Icon.RGBA = {1, 2, 3};
  int closed = 0;
  bad.OnClosed = [&] { ++closed; };
  // Copies bad after its OnClosed is set, so both attempts below would count a close in the same
  // variable.
  WindowSpec request{.Window = bad, .Page = TextPage()};
  request.Page.FollowSystemTheme = true;
  std::optional<support::Error> direct;
  support::Result<std::shared_ptr<app::Window>> opened = support::Err("not started");
  auto st = driver_.Start([&](app::Application& application) -> support::Status {
    // Opens the same configuration without the facade, to get the runtime's own error for
    // comparison.
    auto plain = application.OpenWindow(bad);
    EXPECT_FALSE(plain.has_value());
    if (!plain) direct = plain.error();
    opened = openWindow(application, std::move(request), &page_);
    RETURN_IF_ERROR(application.OpenWindow({}));
    return support::Ok();
  });
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  ASSERT_FALSE(opened.has_value());
  ASSERT_TRUE(direct);
  EXPECT_EQ(opened.error().Message(), direct->Message());
  // The page is answered although the opening failed, which lets the test look at its state.
  ASSERT_TRUE(page_);
  EXPECT_TRUE(page_->EffectToken().stop_requested());
  EXPECT_EQ(appearanceWatchCount(), 0);
  // The cleanup closes the page and releases the watch directly, without running the application's
  // handler.
  EXPECT_EQ(closed, 0);
}

// A page bound by Configure in a window on a manual clock: a change of the
// system appearance marks the theme stale and wakes the window once.
class AppearanceTest : public app::HeadlessWindowTest {};

TEST_F(AppearanceTest, ChangeRedrawsOnceInTheNewTheme) {
  app::AppearanceHold light = app::HoldAppearance(window::Appearance::kLight);
  PageConfig pc = TextPage();
  pc.FollowSystemTheme = true;
  // Given by hand because Configure leaves Appearance as it is; only openWindow supplies the
  // default.
  pc.Appearance = systemAppearance;
  auto page = ui::NewPage(std::move(pc));
  app::Config c;
  // Built on the fixture's timers, so wakes follow the manual clock. The page has no invalidator
  // of its own, so Configure keeps this one.
  c.Invalidator = std::make_shared<app::Invalidator>(std::make_shared<platform::Waker>(timers_));
  // This is the fixture's OpenWindow, which takes a finished configuration, and not the one in ui.
  OpenWindow(ui::Configure(page, std::move(c)));
  ManualCanvasClock();
  ASSERT_TRUE(window_->CallRedraw());
  EXPECT_EQ(page->Theme(), gfx::LightTheme());
  // With no redraw pending here, the next one can only come from the appearance change.
  ASSERT_FALSE(RedrawsBy(1));  // at rest

  app::AppearanceHold dark = app::HoldAppearance(window::Appearance::kDark);
  // Makes the runtime look at the appearance again, which leads to the watch's callback: theme
  // marked stale, then window woken.
  app::appearanceMaybeChanged();
  ASSERT_TRUE(RedrawsBy(1));
  EXPECT_EQ(page->Theme(), gfx::DarkTheme());
  // One change gives one redraw, and the new theme does not keep the window awake.
  EXPECT_FALSE(RedrawsBy(1));
}

}  // namespace
}  // namespace nodra::ui
