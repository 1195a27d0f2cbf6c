/*
 * Tests how a Config is normalised, what platform request comes out of it, and how the process
 * text engine is provided. Table cases edit a fresh Config, pass it through normalize or
 * prepareNativeWindow and compare the result, often calling the request's handlers directly in the
 * backend's place. The redraw tests open a headless window and read the reasons from the painter's
 * frame trace. Two tests change process-wide state, the desktop services and the text engine
 * provider, and put it back at their end for the tests that follow.
 */
#include "nodra/app/config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nodra/app/config_internal.h"
#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/painter_internal.h"
#include "nodra/app/textengine.h"
#include "nodra/app/window_testutil.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/internal/platform/desktop.h"
#include "nodra/internal/platform/headless.h"

namespace nodra::app {

// Reaches into the timer's private state to stage a race that cannot be timed reliably from
// outside.
struct FrameTimerTestPeer {
  // Reasons a request gathered after the firing that would have carried them.
  static void orphan(FrameTimer& timer, platform::Reason reasons) {
    // An armed timer would carry the reasons itself, and they would not be orphans. A failure here
    // returns from this helper only, not from the calling test.
    ASSERT_FALSE(timer.armed_.load());
    // Adds to the gathered bits instead of replacing them, as reasons from several requests pile
    // up.
    timer.reasons_.fetch_or(reasons);
  }
};

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NormalizeTest, DefaultsAndRefusals) {
  struct Case {
    const char* name;
    // A plain function pointer, so the edits capture nothing, and each starts from a default
    // Config.
    void (*edit)(Config&);
    const char* error;  // empty: succeeds
  };
  const Case cases[] = {
      {"zero configuration", [](Config&) {}, ""},
      {"negative width", [](Config& c) { c.Width = -5; },
       "app: window dimensions must be positive, got -5x600"},
      {"negative height",
       [](Config& c) {
         c.Height = -1;
         // A given width, to show that the message prints it as 10 and not as the default 960.
         c.Width = 10;
       },
       "app: window dimensions must be positive, got 10x-1"},
      {"negative minimum", [](Config& c) { c.MinHeight = -1; },
       "app: minimum window dimensions must not be negative"},
      {"clear colour above 1",
       [](Config& c) {
         c.ClearColor = {1.5, 0, 0, 1};
       },
       "app: clear color components must be between 0 and 1"},
      {"clear colour NaN",
       [](Config& c) {
         // NaN differs from everything, so this colour is not taken for an unset one and reaches
         // the range check, where its comparisons fail.
         c.ClearColor = {0, kNaN, 0, 1};
       },
       "app: clear color components must be between 0 and 1"},
      {"transparent with a NaN colour",
       [](Config& c) {
         // Transparency lets an all-zero colour through, but does not excuse the channels from the
         // range check.
         c.Transparent = true;
         c.ClearColor = {0, 0, 0, kNaN};
       },
       "app: clear color components must be between 0 and 1"},
      {"16-pixel icon",
       [](Config& c) {
         // 16*16*4 = 1024 bytes, exactly the length asked for; the next case has one fewer.
         c.Icon = {16, std::vector<uint8_t>(1024)};
       },
       ""},
      {"16-pixel icon one byte short",
       [](Config& c) {
         c.Icon = {16, std::vector<uint8_t>(1023)};
       },
       "app: window icon must be Size*Size*4 bytes with Size between 1 and 1024, got size 16 and "
       "1023 bytes"},
      {"bytes without a size",
       [](Config& c) {
         // Size 0 is valid only without pixels, so four bytes with no size are refused.
         c.Icon = {0, std::vector<uint8_t>(4)};
       },
       "app: window icon must be Size*Size*4 bytes with Size between 1 and 1024, got size 0 and 4 "
       "bytes"},
      {"icon too large",
       [](Config& c) {
         // One past the largest size: the range alone refuses it, whatever the number of bytes.
         c.Icon = {1025, {}};
       },
       "app: window icon must be Size*Size*4 bytes with Size between 1 and 1024, got size 1025 "
       "and 0 bytes"},
      {"relative icon resource", [](Config& c) { c.Icon.ResourcePath = "icons/app.ico"; },
       "app: icon resource must be an absolute path without NUL"},
      {"watermark error unchanged", [](Config& c) { c.Watermark.Text = "a\r"; },
       "watermark: text must be a bounded single line and family name at most 1024 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config in;
    c.edit(in);
    // normalize works on its own copy, so in keeps the values the case gave it.
    auto got = normalize(in);
    if (*c.error == 0) {
      // The streamed text is evaluated only when the check fails, which is when got does hold an
      // error.
      EXPECT_TRUE(got.has_value()) << got.error().Message();
    } else {
      ASSERT_FALSE(got.has_value());
      // Compares the whole message, so a change of wording in normalize has to be made here too.
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
}

TEST(NormalizeTest, FillsDefaults) {
  auto got = normalize(Config{});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Title, "Nodra");
  EXPECT_EQ(got->Width, 960);
  EXPECT_EQ(got->Height, 600);
  EXPECT_EQ(got->ClearColor, (Color{0.055, 0.065, 0.09, 1}));
  // An empty watermark comes back without defaults; the last part of this test shows that they are
  // filled in once there is a text.
  EXPECT_EQ(got->Watermark, Watermark{});

  // The width is given and too small; the height is not given. The result shows that the minimum
  // applies after the defaults: 100 becomes 300, and 0 becomes 600 and then 700.
  Config narrow;
  narrow.Width = 100;
  narrow.MinWidth = 300;
  narrow.MinHeight = 700;
  got = normalize(narrow);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Width, 300);
  EXPECT_EQ(got->Height, 700);

  Config watermark;
  watermark.Watermark.Text = "Draft";
  got = normalize(watermark);
  ASSERT_TRUE(got.has_value());
  // Neither value was set above; both come from the platform's normalisation, triggered by the
  // text.
  EXPECT_EQ(got->Watermark.FontSize, 12);
  EXPECT_EQ(got->Watermark.TileWidth, 240);
}

TEST(NormalizeTest, TransparentBlackStaysTransparent) {
  Config transparent;
  transparent.Transparent = true;
  Config overlay;
  overlay.WindowMode = WindowMode::kClickThroughOverlay;
  // Either condition alone is enough to keep the zero colour. In an opaque framed window the same
  // colour would become the default one.
  for (const Config& c : {transparent, overlay}) {
    auto got = normalize(c);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->ClearColor, Color{});
  }
}

TEST(NativeWindowConfigTest, BlurIsClampedAndDrivesTheBackdrop) {
  struct Case {
    int64_t radius;
    bool dark;
    int want_radius;
    BackdropStyle want_backdrop;
  };
  // A radius over the limit, one below zero, one within the range and zero itself. Where the
  // clamped radius is 0, the backdrop is none and the dark flag is dropped, although the blur
  // asked for dark.
  const Case cases[] = {
      {250, true, 100, {BackdropKind::kTransientWindow, true}},
      {-3, true, 0, {BackdropKind::kNone, false}},
      {40, false, 40, {BackdropKind::kTransientWindow, false}},
      {0, true, 0, {BackdropKind::kNone, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    Config config;
    // Captures the case by reference, which holds because the request is used only within this
    // turn of the loop.
    config.WindowBlur = [&] { return BlurStyle{c.radius, c.dark}; };
    auto native = prepareNativeWindow(nullptr, config);
    ASSERT_TRUE(native.has_value());
    // Stops before the call below, since calling an empty std::function throws.
    ASSERT_TRUE(native->config.WindowBlur);
    EXPECT_EQ(native->config.WindowBlur(), c.want_radius);
    ASSERT_TRUE(native->config.WindowMaterials.WindowBackdrop);
    EXPECT_EQ(native->config.WindowMaterials.WindowBackdrop(), c.want_backdrop);
  }

  // With both callbacks given, the explicit backdrop has to win; the blur alone would have given a
  // light transient one.
  Config explicit_backdrop;
  explicit_backdrop.WindowBlur = [] { return BlurStyle{50, false}; };
  explicit_backdrop.WindowBackdrop = [] {
    return BackdropStyle{BackdropKind::kTabbedWindow, true};
  };
  auto native = prepareNativeWindow(nullptr, explicit_backdrop);
  ASSERT_TRUE(native.has_value());
  EXPECT_EQ(native->config.WindowMaterials.WindowBackdrop(),
            (BackdropStyle{BackdropKind::kTabbedWindow, true}));

  // Without callbacks the request's own must stay empty, not become functions that return nothing
  // useful.
  native = prepareNativeWindow(nullptr, Config{});
  ASSERT_TRUE(native.has_value());
  EXPECT_FALSE(native->config.WindowBlur);
  EXPECT_FALSE(native->config.WindowMaterials.WindowBackdrop);
}

TEST(NativeWindowConfigTest, CopiesTheRequest) {
  Config c;
  c.Title = "History";
  c.Class = "Kavri.History";
  // Both sides lie above their minimums, so normalising leaves them alone and the comparison below
  // tests the copying only.
  c.Width = 400;
  c.Height = 300;
  c.MinWidth = 200;
  c.MinHeight = 100;
  c.Origin = gfx::Point{12, 34};
  c.Maximized = true;
  c.WindowMode = WindowMode::kPanel;
  c.TitlebarHeight = 40;
  c.TrafficLightScale = 1.5f;
  c.ClearColor = {0.1, 0.2, 0.3, 1};
  c.D3D11LowMemoryUploads = true;
  c.Anchor = {{1, 2, 3, 4}, true};
  c.Watermark.Text = "Draft";
  c.Icon = {16, std::vector<uint8_t>(1024)};
  // A pattern that differs from byte to byte, wrapping at 256 (index 37 gives 259, stored as 3),
  // so lost, blank or shifted pixels would show.
  for (size_t i = 0; i < c.Icon.RGBA.size(); ++i) c.Icon.RGBA[i] = static_cast<uint8_t>(i * 7);
  // Passes a copy, so c still has its pixels for the comparison below, though prepareNativeWindow
  // moves them out of its own Config.
  auto native = prepareNativeWindow(nullptr, c);
  ASSERT_TRUE(native.has_value());
  // Refers into native, so these checks have to come before native is assigned again.
  const platform::Config& p = native->config;
  EXPECT_EQ(p.Title, "History");
  EXPECT_EQ(p.Class, "Kavri.History");
  EXPECT_EQ(p.Width, 400);
  EXPECT_EQ(p.Height, 300);
  EXPECT_EQ(p.MinWidth, 200);
  EXPECT_EQ(p.MinHeight, 100);
  EXPECT_TRUE(p.HasOrigin);
  EXPECT_EQ(p.Origin, (gfx::Point{12, 34}));
  EXPECT_TRUE(p.Maximized);
  EXPECT_EQ(p.WindowMode, WindowMode::kPanel);
  EXPECT_EQ(p.TitlebarHeight, 40);
  EXPECT_EQ(p.TrafficLightScale, 1.5f);
  EXPECT_EQ(p.ClearColor, (Color{0.1, 0.2, 0.3, 1}));
  EXPECT_TRUE(p.D3D11LowMemoryUploads);
  EXPECT_TRUE(p.HasAnchor);
  EXPECT_EQ(p.Anchor, (platform::ScreenRect{1, 2, 3, 4}));
  EXPECT_EQ(p.Watermark.Text, "Draft");
  EXPECT_EQ(p.Watermark.TileHeight, 180);  // the normalised watermark
  EXPECT_EQ(p.Icon.Size, 16);
  EXPECT_EQ(p.Icon.RGBA, c.Icon.RGBA);  // the pixels, moved through and not lost

  // A default Config must leave both flags off, or a backend could not tell "not given" from a
  // position of zero.
  native = prepareNativeWindow(nullptr, Config{});
  ASSERT_TRUE(native.has_value());
  EXPECT_FALSE(native->config.HasOrigin);
  EXPECT_FALSE(native->config.HasAnchor);
}

TEST(NativeWindowConfigTest, WakerAndRedrawHandlers) {
  // Neither Paint nor an Invalidator: no Waker, and a redraw repaints.
  auto plain = prepareNativeWindow(nullptr, Config{});
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->config.Waker);
  ASSERT_TRUE(plain->config.OnRedraw);
  // Called directly, with no window open. Nothing paints, so the frame is a success without
  // content.
  auto frame = plain->config.OnRedraw();
  ASSERT_TRUE(frame.has_value());
  EXPECT_TRUE(frame->Empty());

  Config painting;
  // An empty function is enough: only whether Paint is set decides if the window gets its own
  // Waker.
  painting.Paint = [](gfx::Canvas&, gfx::Size) {};
  auto own = prepareNativeWindow(nullptr, painting);
  ASSERT_TRUE(own.has_value());
  ASSERT_TRUE(own->config.Waker);
  // No backend has reported a frame interval yet, so the setup spacing still holds.
  EXPECT_EQ(own->config.Waker->Spacing(), kBuildWakerSpacing);

  Config invalidated;
  invalidated.Invalidator = std::make_shared<Invalidator>();
  int woke = 0;
  invalidated.OnWake = [&] { ++woke; };
  auto shared = prepareNativeWindow(nullptr, invalidated);
  ASSERT_TRUE(shared.has_value());
  // Compares pointers: the window has to share the Invalidator's Waker, or invalidations would
  // wake something the window does not listen to.
  EXPECT_EQ(shared->config.Waker, invalidated.Invalidator->Waker());
  // No wake was raised before this call; the handler runs OnWake regardless of the reasons it
  // finds.
  ASSERT_TRUE(shared->config.OnRedraw().has_value());
  EXPECT_EQ(woke, 1);  // OnWake runs at the start of a wake-driven redraw
}

// The system's reduced-motion setting reaches the canvas of every prepared
// window; without a backend motion is not reduced.
TEST(NativeWindowConfigTest, TheCanvasReducesMotionWhenTheSystemAsks) {
  class motionDesktop final : public platform::DesktopServices {
   public:
    std::optional<bool> AppsUseDarkTheme() override { return std::nullopt; }
    bool HighContrast() override { return false; }
    bool ReduceMotion() override { return reduce; }
    bool reduce = false;
  };
  auto desktop = std::make_shared<motionDesktop>();
  platform::SetDesktopServices(desktop);
  for (bool reduce : {true, false}) {
    SCOPED_TRACE(reduce);
    // The same object changes its answer between cases, so the setting must be read again for
    // every window prepared.
    desktop->reduce = reduce;
    auto canvas = std::make_shared<gfx::Canvas>();
    // Starts from the opposite value, so a canvas that was left alone would fail the check.
    canvas->SetReduceMotion(!reduce);
    ASSERT_TRUE(prepareNativeWindow(canvas, Config{}).has_value());
    EXPECT_EQ(canvas->ReduceMotion(), reduce);
  }
  // Removes the services both for the last case below and for later tests, which share them. The
  // canvas there starts at true, so false has to come from the missing backend.
  platform::SetDesktopServices(nullptr);
  auto canvas = std::make_shared<gfx::Canvas>();
  canvas->SetReduceMotion(true);
  ASSERT_TRUE(prepareNativeWindow(canvas, Config{}).has_value());
  EXPECT_FALSE(canvas->ReduceMotion());
}

// Why each published frame was drawn, as the frame trace of a window opened
// on the headless driver records it: both redraw handlers, called the way the
// backend calls them, after `before` ran.
TEST(NativeWindowConfigTest, RedrawReasonsInTheFrameTrace) {
  struct Case {
    const char* name;
    bool invalidator;                 // else neither Paint nor an Invalidator: no Waker
    std::string redraw, text_redraw;  // the reasons of the two frames
  };
  const Case cases[] = {
      {"no Waker: both handlers repaint with reason system", false, "system", "system"},
      {"a Waker: the wake's reasons, and text", true, "invalidate", "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver driver;
    Config config;
    if (c.invalidator) config.Invalidator = std::make_shared<Invalidator>();
    auto native = prepareNativeWindow(nullptr, config);
    ASSERT_TRUE(native.has_value());
    EXPECT_EQ(static_cast<bool>(native->config.Waker), c.invalidator);
    std::vector<std::string> frames;
    // Put on after the request was made, so the request has no trace wrappers and no WakeTrace;
    // the painter still reports its frames, as it holds the trace itself.
    native->painter->trace = frametrace::Window::NewWindow([&](std::string_view line) {
      if (line.find(" frame ") != std::string_view::npos) frames.emplace_back(line);
    });
    auto opened = driver.backend().OpenWindow(native->config);
    ASSERT_TRUE(opened.has_value());
    auto window = std::dynamic_pointer_cast<platform::HeadlessWindow>(*opened);
    ASSERT_TRUE(window);

    // Leaves its reason with the Waker that OnRedraw asks. The first case has no Waker, and its
    // redraw counts as the system's.
    if (c.invalidator) config.Invalidator->Invalidate();
    ASSERT_TRUE(window->CallRedraw());
    // The text handler is called by hand and its frame applied to the window, standing in for the
    // backend.
    auto text = window->config().OnTextRedraw();
    ASSERT_TRUE(text.has_value());
    window->Apply(*text);

    ASSERT_EQ(frames.size(), 2u);
    // The space at the end of the pattern keeps "invalidate" from also matching a longer list of
    // reasons that begins with it.
    EXPECT_NE(frames[0].find("frame 1 reason=" + c.redraw + " "), std::string::npos) << frames[0];
    EXPECT_NE(frames[1].find("frame 2 reason=" + c.text_redraw + " "), std::string::npos)
        << frames[1];
    // Without Paint there is no frame timer; cleanup then finds its slot empty and does nothing.
    native->cleanup();
    driver.backend().CloseAll();
  }
}

// A painting window on the headless driver whose frame trace is on from the
// start, as with NODRA_TRACE set, keeping the trace's frame and skip lines.
class TracedWindowTest : public HeadlessWindowTest {
 protected:
  // Takes the steps of prepareNativeWindow apart, because the trace has to be on the painter
  // before nativeWindowConfig decides on its trace wrappers and WakeTrace.
  void OpenTraced() {
    Config config;
    config.Paint = [](gfx::Canvas&, gfx::Size) {};
    // The Waker is built on the test's own clock, which the frame timer takes over from it, so
    // time moves only when a test advances it.
    config.Invalidator = std::make_shared<Invalidator>(std::make_shared<platform::Waker>(timers_));
    invalidator_ = config.Invalidator;
    auto normalized = normalize(config);
    ASSERT_TRUE(normalized.has_value());
    auto made = newPainter(canvas_, *normalized);
    ASSERT_TRUE(made.has_value());
    painter_ = *made;
    // The tests open one window after another on the same fixture, so lines of the previous case
    // must go.
    lines_.clear();
    // Comes after the painter was made, so the opening frame is not traced and the first redraw is
    // frame 1.
    painter_->trace = frametrace::Window::NewWindow([this](std::string_view line) {
      if (line.find(" frame ") != std::string_view::npos ||
          line.find(" skip ") != std::string_view::npos) {
        lines_.emplace_back(line);
      }
    });
    NativeConfig native = nativeWindowConfig(*normalized, painter_);
    ASSERT_TRUE(native.timer);
    timer_ = native.timer;
    cleanup_ = [t = native.timer] { t->stop(); };
    auto opened = driver_.backend().OpenWindow(native.config);
    ASSERT_TRUE(opened.has_value());
    window_ = std::dynamic_pointer_cast<platform::HeadlessWindow>(*opened);
    ASSERT_TRUE(window_);
  }
  // Runs the backend's queued redraws, presenting as a display would; the
  // number of trace lines they gave.
  size_t RunRedraws() {
    const size_t before = lines_.size();
    const int redraws = window_->Redraws();
    driver_.backend().RunUntilIdle();
    // Reports a present only if a redraw was run; otherwise the frame timer would hear of a frame
    // that was never asked for.
    if (window_->Redraws() > redraws) Handlers().FramePresented();
    return lines_.size() - before;
  }

  std::shared_ptr<Invalidator> invalidator_;
  std::shared_ptr<FrameTimer> timer_;
  std::vector<std::string> lines_;
};

// A hidden window skips its redraws, and its frame trace says so with the
// reasons the frame would have had; shown again, it catches up with one
// visibility wake.
TEST_F(TracedWindowTest, SkippedRedrawsInTheFrameTrace) {
  struct Case {
    const char* name;
    bool hidden;
    platform::Reason wake;            // 0: a wake with no reason
    std::string redraw, text_redraw;  // the two handlers' trace lines
    std::string shown;                // the redraw after Show; empty: none
  };
  const Case cases[] = {
      {"shown: both paint", false, platform::kReasonInvalidate, "frame 1 reason=invalidate ",
       "frame 2 reason=text ", ""},
      {"hidden: both skip with their reasons", true, platform::kReasonInvalidate,
       "skip hidden reason=invalidate\n", "skip hidden reason=text\n",
       "frame 1 reason=visibility "},
      {"hidden: a wake without reasons skips as system", true, 0, "skip hidden reason=system\n",
       "skip hidden reason=text\n", "frame 1 reason=visibility "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the window of the previous case before the fixture's members are filled again.
    Close();
    OpenTraced();
    if (c.hidden) {
      window_->Hide();
      // Lets the backend work off what hiding queued, so that only the wake below gives a trace
      // line.
      driver_.backend().RunUntilIdle();
      ASSERT_FALSE(window_->Visible());
    }

    // With 0 the Waker has no reason to hand over, and the wake handler puts the redraw down to
    // the system before it asks the gate. That is why the skip line says system.
    invalidator_->Waker()->WakeFor(c.wake);
    ASSERT_EQ(RunRedraws(), 1u);
    // Goes through the same gate as OnRedraw, so a hidden window has to log a skip here too.
    auto text = Handlers().OnTextRedraw();
    ASSERT_TRUE(text.has_value());
    window_->Apply(*text);
    // RunRedraws had no part in the text frame, so its present is reported by hand.
    Handlers().FramePresented();
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_NE(lines_[0].find(c.redraw), std::string::npos) << lines_[0];
    EXPECT_NE(lines_[1].find(c.text_redraw), std::string::npos) << lines_[1];

    window_->Show();
    driver_.backend().RunUntilIdle();
    timers_->Advance(platform::kFrameFloor);  // the catch-up wake is paced
    // A window that was visible all along has nothing to catch up on, so showing it again must not
    // cause a redraw.
    ASSERT_EQ(RunRedraws(), c.shown.empty() ? 0u : 1u);
    if (!c.shown.empty()) {
      // Still frame 1 after two skipped redraws: a skip does not use up a frame number.
      EXPECT_NE(lines_[2].find(c.shown), std::string::npos) << lines_[2];
    }
  }
}

// Reasons the frame timer gathered after a firing took its reasons (a request
// racing the firing) would be carried by no firing: the next redraw adopts
// them. An armed timer keeps its own for its firing.
TEST_F(TracedWindowTest, OrphanedFrameReasonsReachTheNextRedraw) {
  struct Case {
    const char* name;
    bool armed;          // a frame request is armed; else the reasons are orphaned
    std::string wake;    // the reasons of the invalidated redraw
    std::string firing;  // of a redraw after the timer fired; empty: none fires
  };
  const Case cases[] = {
      {"orphaned: the wake's redraw carries them", false, "animation,invalidate", ""},
      {"armed: they wait for the firing", true, "invalidate", "animation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    OpenTraced();
    if (c.armed) {
      // An ordinary request with no delay: it arms the timer, and its reason belongs to the firing
      // still to come.
      timer_->request(0, kReasonAnimation);
    } else {
      FrameTimerTestPeer::orphan(*timer_, kReasonAnimation);
    }
    invalidator_->Invalidate();
    ASSERT_EQ(RunRedraws(), 1u);
    // Orphaned, the animation reason joins the invalidation in frame 1. Armed, the same redraw
    // must show the invalidation alone, or the reason would be counted twice.
    EXPECT_NE(lines_[0].find("frame 1 reason=" + c.wake + " "), std::string::npos) << lines_[0];

    // Moves the clock far enough for an armed timer to fire; in the orphaned case nothing is
    // armed, so no redraw may follow.
    timers_->Advance(platform::kSetupSpacing);
    ASSERT_EQ(RunRedraws(), c.firing.empty() ? 0u : 1u);
    if (!c.firing.empty()) {
      // The firing's reason arrives as plain "animation", because a traced window notes reasons
      // unchanged.
      EXPECT_NE(lines_[1].find("frame 2 reason=" + c.firing + " "), std::string::npos) << lines_[1];
    }
    EXPECT_EQ(timer_->orphans(), 0u);  // nothing left over
  }
}

TEST(NativeWindowConfigTest, WebReadyReachesOnReady) {
  Config c;
  // No Paint is set: the web host is wired up in a window that does not paint as well.
  c.Web = std::make_shared<WebHost>();
  int ready = 0;
  c.Web->OnReady = [&] { ++ready; };
  auto native = prepareNativeWindow(nullptr, c);
  ASSERT_TRUE(native.has_value());
  ASSERT_TRUE(native->config.Web);
  // The application's host and the request must share one object, so that what the backend does to
  // it is seen on both sides.
  EXPECT_EQ(c.Web->native, native->config.Web);
  // Plays the backend's part. The callback holds the WebHost weakly, and c keeps it alive here.
  native->config.Web->Ready();
  EXPECT_EQ(ready, 1);
}

}  // namespace
}  // namespace nodra::app

namespace nodra::app {
namespace {

// An engine that measures nothing: the provider only hands it out.
class NullEngine : public gfx::TextEngine {
 public:
  float Width(std::string_view, float, float) override { return 0; }
  float Caret(std::string_view, float, float, int64_t) override { return 0; }
  int64_t OffsetAt(std::string_view, float, float, float) override { return 0; }
  std::vector<gfx::TextSpan>& Selection(std::vector<gfx::TextSpan>& buffer, std::string_view, float,
                                        float, int64_t, int64_t) override {
    // Hands back the caller's buffer untouched: the returned reference has to outlive the call,
    // and the caller owns that vector.
    return buffer;
  }
};

TEST(TextEngineTest, MadeOnceByTheInstalledProvider) {
  // Relies on no provider being installed when the test starts; the error has to be the
  // unsupported one, not just any.
  auto none = theTextEngine();
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(support::Is(none.error(), kErrUnsupported));

  int made = 0;
  std::shared_ptr<gfx::TextEngine> engine = std::make_shared<NullEngine>();
  // The provider in place before is kept, so that it can be put back at the end. The new one
  // counts its calls, which shows whether the engine is made more than once.
  TextEngineProvider previous = SetTextEngineProvider([&] {
    ++made;
    return support::Result<std::shared_ptr<gfx::TextEngine>>(engine);
  });
  EXPECT_EQ(theTextEngine().value(), engine);
  // Preparing a window asks for the engine as well, so the count of 1 below covers two requests.
  ASSERT_TRUE(prepareNativeWindow(nullptr, Config{}).has_value());
  EXPECT_EQ(made, 1);

  // A failing provider's error is kept like an engine.
  SetTextEngineProvider([&] {
    ++made;
    return support::Result<std::shared_ptr<gfx::TextEngine>>(support::Err("text: no fonts"));
  });
  EXPECT_EQ(theTextEngine().error().Message(), "text: no fonts");
  // The second request must be answered from the kept error, without calling the provider again.
  EXPECT_EQ(theTextEngine().error().Message(), "text: no fonts");
  EXPECT_EQ(made, 2);
  // The test's provider refers to a local variable, so it must not stay installed after the test
  // returns.
  SetTextEngineProvider(std::move(previous));
}

}  // namespace
}  // namespace nodra::app
