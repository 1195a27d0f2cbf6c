/*
 * Tests the tray item at two depths. TrayTest runs an Application over the headless backend and
 * plays the system's part by calling the callbacks stored in the last received request, which
 * shows the conversion, the preview closing and the menu rebuilding. RecordingHost replaces the
 * host instead and counts what reaches the control, so that dropped and repeated calls show up as
 * unchanged counters. The icon checks and the menu conversion are tested directly, without an
 * application.
 */
#include "nodra/app/statusitem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nodra/app/app.h"
#include "nodra/app/driver.h"
#include "nodra/internal/platform/headless.h"

namespace nodra::app {
namespace {

StatusIcon Icon(int64_t size, size_t bytes) {
  return StatusIcon{size, std::vector<uint8_t>(bytes)};
}

TEST(StatusIconTest, Validate) {
  // Sizes out of range come with bytes that would not fail first: 1025 has its full 1025 x 1025 x
  // 4 bytes, and -3 has 36, which equals (-3) x (-3) x 4. Size 2^40 would overflow when squared,
  // so it must be refused before the product is formed. For size 16 the need is 1024 bytes, tried
  // one below and one above.
  struct Case {
    const char* name;
    int64_t size;
    size_t bytes;
    const char* want;  // empty: accepted
  } cases[] = {
      {"smallest", 1, 4, ""},
      {"largest", 1024, 4'194'304, ""},
      {"too large", 1025, 1025 * 1025 * 4,
       "app: status icon size must be between 1 and 1024 pixels, got 1025"},
      {"zero", 0, 0, "app: status icon size must be between 1 and 1024 pixels, got 0"},
      {"negative", -3, 36, "app: status icon size must be between 1 and 1024 pixels, got -3"},
      {"huge size, no pixels", int64_t{1} << 40, 0,
       "app: status icon size must be between 1 and 1024 pixels, got 1099511627776"},
      {"one byte short", 16, 1023,
       "app: status icon of 16 pixels needs 1024 bytes of RGBA, got 1023"},
      {"one byte over", 16, 1025,
       "app: status icon of 16 pixels needs 1024 bytes of RGBA, got 1025"},
      {"no pixels", 32, 0, "app: status icon of 32 pixels needs 4096 bytes of RGBA, got 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = Icon(c.size, c.bytes).validate();
    if (*c.want == '\0') {
      EXPECT_TRUE(st.has_value()) << st.error().Message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Message(), c.want);
    }
  }
}

TEST(PlatformMenuTest, NoRowsGiveNoStorage) {
  auto rows = platformMenu({});
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.capacity(), 0u);
}

// Rows at three levels keep their titles, flags, identifiers and callbacks.
TEST(PlatformMenuTest, NestedRowsKeepEveryField) {
  std::vector<std::string> chosen;
  // The callback keeps its own copy of title but writes to the test's chosen, so the order of
  // calls can be read after the rows have been converted.
  auto row = [&](std::string title, bool disabled, bool checked, std::vector<MenuItem> sub = {}) {
    MenuItem m;
    m.Title = title;
    m.Disabled = disabled;
    m.Checked = checked;
    m.Submenu = std::move(sub);
    m.ID = "id-" + title;
    m.OnSelect = [&chosen, title] { chosen.push_back(title); };
    return m;
  };
  MenuItem separator;
  separator.Separator = true;
  std::vector<MenuItem> menu = {
      row("open", false, false),
      separator,
      row("more", false, false,
          {row("a", true, false), row("deeper", false, true, {row("leaf", false, true)})}),
  };

  auto rows = platformMenu(menu);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Title, "open");
  EXPECT_EQ(rows[0].ID, "id-open");
  EXPECT_TRUE(rows[0].Submenu.empty());
  EXPECT_TRUE(rows[1].Separator);
  // The separator was given no callback, and an empty std::function must stay empty after
  // conversion, so that testing it still tells that there is nothing to call.
  EXPECT_FALSE(rows[1].OnSelect);
  ASSERT_EQ(rows[2].Submenu.size(), 2u);
  const platform::MenuItem& a = rows[2].Submenu[0];
  EXPECT_EQ(a.Title, "a");
  EXPECT_TRUE(a.Disabled);
  EXPECT_FALSE(a.Checked);
  const platform::MenuItem& deeper = rows[2].Submenu[1];
  EXPECT_TRUE(deeper.Checked);
  ASSERT_EQ(deeper.Submenu.size(), 1u);
  const platform::MenuItem& leaf = deeper.Submenu[0];
  EXPECT_EQ(leaf.Title, "leaf");
  EXPECT_EQ(leaf.ID, "id-leaf");
  EXPECT_TRUE(leaf.Checked);
  EXPECT_FALSE(leaf.Disabled);
  EXPECT_FALSE(leaf.Separator);

  // Called out of menu order, from the third level and then the first, to show that these rows
  // kept their own callbacks.
  leaf.OnSelect();
  rows[0].OnSelect();
  EXPECT_EQ(chosen, (std::vector<std::string>{"leaf", "open"}));
}

// A status item added through a headless run: the host is the native host
// over the headless backend, which keeps the converted request.
class TrayTest : public ::testing::Test {
 protected:
  TrayTest() : installed_(InstallDriver(driver_)) {
    auto st = driver_.Start([&](Application& app) -> support::Status {
      ASSIGN_OR_RETURN(window_, app.OpenWindow(Config{}));
      return support::Ok();
    });
    // EXPECT is used because GoogleTest's ASSERT macros return from the function with a value-less
    // return statement, which they cannot do in a constructor.
    EXPECT_TRUE(st.has_value()) << st.error().Message();
  }
  // Ends the run, so that no window outlives the test.
  ~TrayTest() override { driver_.Quit(); }

  Application& App() { return *driver_.application(); }
  // The request the backend received last.
  const platform::StatusItemConfig& Backend() { return driver_.backend().StatusItems().back(); }

  // Opens a preview window and makes it the item's open preview; stops
  // counts the calls of its stop function.
  std::shared_ptr<statusPreview> OpenPreview(StatusItem& item, int* stops) {
    auto preview = std::make_shared<statusPreview>();
    auto w = App().OpenWindow(Config{});
    EXPECT_TRUE(w.has_value());
    preview->window = *w;
    // Opened().back() is the window just made, so previewNative_ follows the newest preview and
    // its close count belongs to that window alone. The pointer does not own the window.
    previewNative_ = driver_.backend().Opened().back().get();
    preview->stop = [stops] { ++*stops; };
    item.setPreview(preview);
    return preview;
  }

  Driver driver_;
  // Declared after driver_, because members are built in declaration order and the installation
  // takes the driver; it is likewise destroyed before the driver.
  DriverInstallation installed_;
  std::shared_ptr<Window> window_;
  platform::HeadlessWindow* previewNative_ = nullptr;
};

TEST_F(TrayTest, ABadIconNeverReachesTheBackend) {
  StatusItemConfig c;
  c.Icon = Icon(16, 1023);
  auto item = App().AddStatusItem(c);
  ASSERT_FALSE(item.has_value());
  EXPECT_EQ(item.error().Message(),
            "app: status icon of 16 pixels needs 1024 bytes of RGBA, got 1023");
  EXPECT_TRUE(driver_.backend().StatusItems().empty());
}

TEST_F(TrayTest, TheBackendGetsTheTooltipTheIconAndAConvertedClick) {
  std::vector<StatusClick> clicks;
  StatusItemConfig c;
  c.Tooltip = "Kavri";
  c.Icon = Icon(2, 16);
  // Byte 5 is the green value of the second pixel; one non-zero byte makes the later comparison
  // tell this picture from a blank one.
  c.Icon.RGBA[5] = 200;
  c.Icon.Template = true;
  c.OnClick = [&](const StatusClick& click) { clicks.push_back(click); };
  auto item = App().AddStatusItem(c);
  ASSERT_TRUE(item.has_value()) << item.error().Message();

  EXPECT_EQ(Backend().Tooltip, "Kavri");
  EXPECT_EQ(Backend().Icon.Size, 2);
  EXPECT_EQ(Backend().Icon.RGBA, c.Icon.RGBA);
  EXPECT_TRUE(Backend().Icon.Template);
  EXPECT_FALSE(Backend().Menu);

  // The rectangle goes in plainly, and the application's click must carry it in Anchor.Rect with
  // Set true. The trailing true is the dismissed-panel flag.
  Backend().OnClick({gfx::PointerButton::kSecondary, {10, 20, 16, 16}, true});
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].Button, gfx::PointerButton::kSecondary);
  EXPECT_EQ(clicks[0].Anchor.Rect, (platform::ScreenRect{10, 20, 16, 16}));
  EXPECT_TRUE(clicks[0].Anchor.Set);
  EXPECT_TRUE(clicks[0].PanelDismissed);
}

TEST_F(TrayTest, WithoutCallbacksTheBackendGetsNone) {
  StatusItemConfig c;
  c.Icon = Icon(1, 4);
  ASSERT_TRUE(App().AddStatusItem(c).has_value());
  // AddStatusItem wraps the callbacks to close previews first, yet a missing one must stay empty
  // rather than become a wrapper around nothing.
  EXPECT_FALSE(Backend().OnClick);
  EXPECT_FALSE(Backend().Menu);
}

// The menu function decides the rows afresh at every opening.
TEST_F(TrayTest, TheMenuIsBuiltAtEveryOpening) {
  bool paused = false;
  int selected = 0;
  StatusItemConfig c;
  c.Icon = Icon(1, 4);
  // paused is captured by reference, so the same function gives one row now and none after the
  // flag changes.
  c.Menu = [&] {
    std::vector<MenuItem> rows;
    if (paused) return rows;
    MenuItem pause;
    pause.Title = "Pause";
    pause.ID = "pause";
    pause.OnSelect = [&] { ++selected; };
    rows.push_back(pause);
    return rows;
  };
  ASSERT_TRUE(App().AddStatusItem(c).has_value());

  auto rows = Backend().Menu();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ID, "pause");
  rows[0].OnSelect();
  EXPECT_EQ(selected, 1);

  paused = true;
  EXPECT_TRUE(Backend().Menu().empty());
}

// Clicks and menu openings close an open hover preview before the
// application's callback runs.
TEST_F(TrayTest, ClicksAndMenusCloseAnOpenPreviewFirst) {
  std::shared_ptr<StatusItem> item;
  int stops = 0;
  std::vector<std::string> seen;
  StatusItemConfig c;
  c.Icon = Icon(1, 4);
  c.OnClick = [&](const StatusClick&) {
    // Both counts are read inside the callback, so the text records what had happened before it
    // ran, not after the whole click.
    seen.push_back("click: stops " + std::to_string(stops) + ", closes " +
                   std::to_string(previewNative_->Closes()));
  };
  c.Menu = [&] {
    seen.push_back("menu: stops " + std::to_string(stops) + ", closes " +
                   std::to_string(previewNative_->Closes()));
    return std::vector<MenuItem>{};
  };
  auto added = App().AddStatusItem(c);
  ASSERT_TRUE(added.has_value());
  item = *added;

  auto first = OpenPreview(*item, &stops);
  Backend().OnClick({gfx::PointerButton::kPrimary, {}, false});
  driver_.RunUntilIdle();
  EXPECT_TRUE(first->window->Closed());
  EXPECT_FALSE(first->stop);

  OpenPreview(*item, &stops);
  (void)Backend().Menu();
  // stops runs across both previews and goes 1, 2, while closes belongs to the newest window and
  // so is 1 both times.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"click: stops 1, closes 1", "menu: stops 2, closes 1"}));

  // Without a preview the callbacks run alone.
  item->setPreview(nullptr);
  Backend().OnClick({gfx::PointerButton::kPrimary, {}, false});
  // The third click adds a line to seen but no stop, because the preview slot is empty.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(stops, 2);
}

TEST_F(TrayTest, ClosingAPreviewTwiceStopsAndClosesOnce) {
  StatusItemConfig c;
  c.Icon = Icon(1, 4);
  auto item = App().AddStatusItem(c);
  ASSERT_TRUE(item.has_value());
  int stops = 0;
  auto preview = OpenPreview(**item, &stops);
  preview->close();
  driver_.RunUntilIdle();
  // By now stop is empty and the window reports closed, so both halves of close are skipped.
  preview->close();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(previewNative_->Closes(), 1);
  EXPECT_EQ(preview->item.lock(), nullptr);  // the test made it without an item
}

// A host whose status control records what reaches it.
class RecordingHost final : public Host {
 public:
  struct Seen {
    std::atomic<int> tooltips{0};
    std::string lastTooltip;  // written by whichever thread forwards
    std::atomic<int> removes{0};
    std::atomic<int> icons{0};
  };
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  std::optional<support::Error> fail;

  support::Result<std::unique_ptr<StatusItemControl>> AddStatusItem(
      const StatusItemConfig&) override {
    if (fail) return support::Err(*fail);
    struct Control final : StatusItemControl {
      explicit Control(std::shared_ptr<Seen> s) : seen(std::move(s)) {}
      void RefreshMenu() override {}
      void Remove() override { ++seen->removes; }
      support::Status SetIcon(const StatusIcon&) override {
        ++seen->icons;
        return support::Ok();
      }
      void SetTooltip(const std::string& t) override {
        // The text is stored before the counter is raised; the plain string relies on the test
        // joining the writing thread before it reads.
        seen->lastTooltip = t;
        ++seen->tooltips;
      }
      std::shared_ptr<Seen> seen;
    };
    return std::unique_ptr<StatusItemControl>(std::make_unique<Control>(seen));
  }
  support::Result<std::shared_ptr<WindowControl>> OpenWindow(Config, std::shared_ptr<gfx::Canvas>,
                                                             std::function<void()>,
                                                             std::function<void(bool)>) override {
    return support::Err("test: no windows");
  }
  // Posted work is dropped, so a call that depended on the queue would not reach the control.
  void Post(std::function<void()>) override {}
  void Quit() override {}
  void SetDockBadge(const std::string&) override {}
  void SetProgress(float) override {}
};

TEST(StatusItemTest, TooltipsIconsAndRemoval) {
  auto host = std::make_shared<RecordingHost>();
  auto app = std::make_shared<Application>(host);
  StatusItemConfig c;
  c.Icon = Icon(1, 4);
  auto added = app->AddStatusItem(c);
  ASSERT_TRUE(added.has_value());
  std::shared_ptr<StatusItem> item = *added;
  // The item holds a weak reference, so this works while the test's app pointer keeps the
  // application alive.
  EXPECT_EQ(item->application(), app);

  // From another thread, as a background task updates it.
  std::thread([&] { item->SetTooltip("3 new entries"); }).join();
  EXPECT_EQ(host->seen->tooltips, 1);
  EXPECT_EQ(host->seen->lastTooltip, "3 new entries");

  auto bad = item->SetIcon(Icon(0, 0));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(),
            "app: status icon size must be between 1 and 1024 pixels, got 0");
  // The count stays at 0 since StatusItem::SetIcon returns on the failed check before it touches
  // the control.
  EXPECT_EQ(host->seen->icons, 0);
  EXPECT_TRUE(item->SetIcon(Icon(2, 16)).has_value());
  EXPECT_EQ(host->seen->icons, 1);

  item->Remove();
  item->Remove();
  EXPECT_TRUE(item->removed());
  EXPECT_EQ(host->seen->removes, 1);
  item->SetTooltip("after removal");
  // Setting an icon on a removed item is a success, not an error; the unchanged icon count below
  // shows that nothing was forwarded.
  EXPECT_TRUE(item->SetIcon(Icon(2, 16)).has_value());
  EXPECT_EQ(host->seen->tooltips, 1);
  EXPECT_EQ(host->seen->lastTooltip, "3 new entries");
  EXPECT_EQ(host->seen->icons, 1);
}

TEST(StatusItemTest, BackendFailuresComeBackUnchanged) {
  auto host = std::make_shared<RecordingHost>();
  host->fail = kErrNoStatusArea;
  auto app = std::make_shared<Application>(host);
  StatusItemConfig c;
  c.Icon = Icon(1, 4);
  auto item = app->AddStatusItem(c);
  ASSERT_FALSE(item.has_value());
  // Identity is compared, not just text, so callers can still recognise kErrNoStatusArea after the
  // error has passed through the application.
  EXPECT_TRUE(item.error().SameAs(kErrNoStatusArea));
}

}  // namespace
}  // namespace nodra::app
