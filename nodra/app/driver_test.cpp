/*
 * Exercises a driver through its own operations and, in the clipboard-change tests, through the
 * package services that reach it by the installed slot. The slot tests start with nothing
 * installed and expect the process-wide state back as it was once the handles are gone. Most other
 * tests use a fixture that keeps one driver installed, set state directly, then read it back
 * through snapshots such as the clipboard's state and generation. Posted work runs on the test
 * thread when a test steps the driver, so callback counts are checked after stepping.
 */
#include "nodra/app/driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "nodra/app/errors.h"
#include "nodra/app/services.h"

namespace nodra::app {
namespace {

// Members are destroyed in reverse order, so the installation is undone while the driver it points
// to still exists; swapping the two fields would break that. InstallDriver aborts when a driver is
// already installed, so tests on this fixture may construct further drivers but must not install
// them.
class DriverTest : public ::testing::Test {
 protected:
  DriverTest() : installed_(InstallDriver(driver_)) {}
  Driver driver_;
  DriverInstallation installed_;
};

TEST(DriverSlotTest, InstallFillsAndTheHandleUndoes) {
  Driver driver;
  // Constructing a driver leaves the slot, the flag and the hook alone; only installing it touches
  // them.
  EXPECT_EQ(installedDriver(), nullptr);
  EXPECT_FALSE(headlessMode());
  EXPECT_FALSE(runHook());
  EXPECT_FALSE(headlessAppearance().has_value());
  {
    DriverInstallation installed = InstallDriver(driver);
    EXPECT_EQ(installedDriver(), &driver.system());
    EXPECT_EQ(installedDriver()->driver, &driver);
    EXPECT_TRUE(headlessMode());
    EXPECT_TRUE(runHook());
    EXPECT_TRUE(headlessAppearance().has_value());
    DriverInstallation moved = std::move(installed);
    installed.reset();  // the moved-from handle undoes nothing
    EXPECT_EQ(installedDriver(), &driver.system());
  }
  EXPECT_EQ(installedDriver(), nullptr);
  EXPECT_FALSE(headlessMode());
  EXPECT_FALSE(runHook());
  // The counter follows living Driver objects, not installations: the handle is gone, yet the
  // local driver still counts as 1.
  EXPECT_EQ(liveDriverCount(), 1);
}

TEST(DriverSlotTest, AppearanceHolds) {
  EXPECT_FALSE(headlessAppearance().has_value());
  {
    AppearanceHold dark = HoldAppearance(window::Appearance::kDark);
    EXPECT_EQ(headlessAppearance(), window::Appearance::kDark);
    EXPECT_EQ(appearanceHoldCount(), 1);
    AppearanceHold moved = std::move(dark);
    // The move transfers the hold, so two handles still count as one. At the end of the block only
    // the moved-to handle releases it, taking the count from 1 to 0 and not below.
    EXPECT_EQ(appearanceHoldCount(), 1);
  }
  EXPECT_EQ(appearanceHoldCount(), 0);
  EXPECT_FALSE(headlessAppearance().has_value());
}

TEST(DriverSlotTest, RevealWithoutADriver) {
  support::Error err = revealNeedsDriverError();
  // The text holds "app: " twice because the wrapped error's message brings its own prefix.
  EXPECT_EQ(err.Message(),
            "app: reveal needs an active headless driver: app: system integration is unsupported "
            "on this platform");
  EXPECT_TRUE(support::Is(err, kErrUnsupported));
}

TEST_F(DriverTest, TextAndHTMLReplaceEverything) {
  int released = 0;
  driver_.SetClipboardFiles(std::vector<std::string>{"C:\\a.txt"});
  driver_.SetClipboardPromises({{"a.txt"}}, [&] { ++released; });
  driver_.SetClipboardFlags(true, true);
  // Taken after the set-up writes, so the differences of 1 and 2 below count just the HTML and
  // text writes.
  uint64_t gen = driver_.Clipboard().generation;

  driver_.SetClipboardHTML("<b>hi</b>", "hi");
  auto s = driver_.Clipboard();
  EXPECT_EQ(released, 1);
  EXPECT_EQ(s.promises, 0u);
  EXPECT_EQ(s.generation, gen + 1);
  EXPECT_EQ(s.text, "hi");
  EXPECT_EQ(s.html, "<b>hi</b>");
  EXPECT_TRUE(s.files.empty());
  EXPECT_FALSE(s.rectangular);
  EXPECT_FALSE(s.sensitive);
  EXPECT_EQ(driver_.ClipboardText(), "hi");

  driver_.SetClipboardText("plain");
  s = driver_.Clipboard();
  EXPECT_EQ(released, 1);  // released once
  EXPECT_EQ(s.generation, gen + 2);
  EXPECT_EQ(s.text, "plain");
  EXPECT_EQ(s.html, "");
}

TEST_F(DriverTest, ImageRow) {
  // Four bytes will do: the check for a real PNG belongs to the service, and the driver stores
  // what it is given.
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
  EXPECT_FALSE(driver_.HasClipboardImage());
  auto none = driver_.ClipboardImagePNG();
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(support::Is(none.error(), kErrNoClipboardImage));
  EXPECT_EQ(none.error().Message(), "clipboard holds no image");

  driver_.SetClipboardHTML("<i>x</i>", "x");
  driver_.SetClipboardFlags(true, true);
  driver_.SetClipboardImage(png);
  auto s = driver_.Clipboard();
  EXPECT_EQ(s.image, png);
  EXPECT_EQ(s.text, "");
  EXPECT_EQ(s.html, "");
  EXPECT_FALSE(s.rectangular);
  EXPECT_FALSE(s.sensitive);
  EXPECT_TRUE(driver_.HasClipboardImage());
  EXPECT_EQ(driver_.ClipboardImagePNG().value(), png);

  // Empty data drops only the image and the sensitive flag.
  driver_.SetClipboardText("kept");
  driver_.SetClipboardImage(png);
  driver_.SetClipboardFlags(true, true);
  uint64_t gen = driver_.Clipboard().generation;
  // An empty image still counts as a change, so the generation rises by one, while the rectangular
  // flag stays set.
  driver_.SetClipboardImage({});
  s = driver_.Clipboard();
  EXPECT_EQ(s.generation, gen + 1);
  EXPECT_TRUE(s.image.empty());
  EXPECT_FALSE(s.sensitive);
  EXPECT_TRUE(s.rectangular);
}

TEST_F(DriverTest, FilesRow) {
  auto none = driver_.ClipboardFiles();
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(support::Is(none.error(), kErrNoClipboardFiles));

  driver_.SetClipboardImage(std::vector<uint8_t>{1});
  driver_.SetClipboardFlags(true, true);
  driver_.SetClipboardFiles(
      std::vector<std::string>{"C:\\docs\\a.txt", "\\\\srv\\share\\b.png", "C:/x/c"});
  auto s = driver_.Clipboard();
  // Copying files also sets a text form: the last component of each path, joined by newlines. Both
  // separators count, so "C:/x/c" gives "c" and the share path gives "b.png".
  EXPECT_EQ(s.text, "a.txt\nb.png\nc");
  EXPECT_TRUE(s.image.empty());
  EXPECT_FALSE(s.rectangular);
  EXPECT_FALSE(s.sensitive);
  EXPECT_EQ(driver_.ClipboardFiles().value().size(), 3u);

  // A list over the limit is cut, not refused: 5000 paths leave 4096. Equal paths are kept as
  // separate entries, otherwise one would remain.
  std::vector<std::string> many(5000, "C:\\f");
  driver_.SetClipboardFiles(many);
  EXPECT_EQ(driver_.ClipboardFiles().value().size(), Driver::kMaxClipboardFiles);

  // No paths: only the list goes; the text stays.
  driver_.SetClipboardFlags(true, true);
  driver_.SetClipboardFiles({});
  s = driver_.Clipboard();
  EXPECT_TRUE(s.files.empty());
  EXPECT_FALSE(s.text.empty());
  EXPECT_TRUE(s.rectangular);
  EXPECT_FALSE(s.sensitive);
}

// The change callback runs on the user-interface thread (the stepping
// thread), once per change, whoever writes; an empty callback stops it.
TEST_F(DriverTest, ClipboardChangeCallback) {
  int calls = 0;
  ASSERT_TRUE(OnClipboardChange([&] { ++calls; }).has_value());
  ASSERT_TRUE(SetClipboardText("by the program").has_value());
  driver_.SetClipboardHTML("<b>x</b>", "x");
  driver_.SetClipboardFiles(std::vector<std::string>{"C:\\a.txt"});
  driver_.SetClipboardImage(std::vector<uint8_t>{1});
  EXPECT_EQ(calls, 0) << "posted, not run by the writer";
  driver_.RunUntilIdle();
  // Four writes give four calls: changes waiting in the queue are not merged into one. The first
  // write went through the service, the other three straight to the driver.
  EXPECT_EQ(calls, 4);

  ASSERT_TRUE(OnClipboardChange(nullptr).has_value());
  driver_.SetClipboardText("after the stop");
  driver_.RunUntilIdle();
  EXPECT_EQ(calls, 4);
}

// The wait sleeps until another thread posts and then runs what came; with
// nothing posted it gives up after its time-out, having run nothing.
TEST_F(DriverTest, WaitAndRunUntilIdleWakesForAnotherThreadsPost) {
  // Drains earlier work, so that the count of 1 returned by the wait can come only from the
  // writer's post.
  driver_.RunUntilIdle();
  int calls = 0;
  ASSERT_TRUE(OnClipboardChange([&] { ++calls; }).has_value());
  std::thread writer([this] { driver_.SetClipboardText("from another thread"); });
  // Ten seconds is just the upper bound, as a post ends the wait early. This must stay a non-fatal
  // check: a fatal one would return before the join, and destroying a joinable thread terminates
  // the process.
  EXPECT_EQ(driver_.WaitAndRunUntilIdle(std::chrono::seconds(10)), 1);
  writer.join();
  EXPECT_EQ(calls, 1);

  // Measured on the real clock, because the time-out is real time and the driver's manual clock
  // does not move during the wait.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(driver_.WaitAndRunUntilIdle(std::chrono::milliseconds(20)), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
  // The callback refers to the local counter, and the fixture's driver outlives this function, so
  // it is removed before the counter goes.
  ASSERT_TRUE(OnClipboardChange(nullptr).has_value());
}

TEST_F(DriverTest, SecretsAreSharedByEveryDriver) {
  const std::vector<uint8_t> v = {1, 2, 3};
  ASSERT_TRUE(driver_.StoreSecret("kavri", "sync", v).has_value());
  // Never installed, yet it finds the secret, since the table belongs to the process and not to a
  // driver. For the same reason the test deletes its entry before it ends.
  Driver other;
  EXPECT_EQ(other.LoadSecret("kavri", "sync").value(), v);
  auto missing = driver_.LoadSecret("kavri", "other");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(support::Is(missing.error(), kErrSecretNotFound));
  ASSERT_TRUE(driver_.DeleteSecret("kavri", "sync").has_value());
  EXPECT_FALSE(driver_.LoadSecret("kavri", "sync").has_value());
  // Deleting a secret that is already gone succeeds, unlike loading it.
  EXPECT_TRUE(driver_.DeleteSecret("kavri", "sync").has_value());
}

TEST_F(DriverTest, SleepHoldsCountPerReason) {
  auto first = driver_.PreventSleep("sync");
  auto second = driver_.PreventSleep("sync");
  EXPECT_EQ(driver_.SleepHolds("sync"), 2);
  first();
  EXPECT_EQ(driver_.SleepHolds("sync"), 1);
  first();  // a second release counts once
  EXPECT_EQ(driver_.SleepHolds("sync"), 1);
  second();
  EXPECT_EQ(driver_.SleepHolds("sync"), 0);
  // The entry is erased when its count reaches zero. SleepHolds would answer 0 either way, so the
  // map itself is examined.
  EXPECT_TRUE(driver_.system().sleep.empty());
}

TEST_F(DriverTest, NotificationsAndShell) {
  driver_.SendNotification("Synced", "");
  driver_.SendNotification("", "3 new items");
  EXPECT_EQ(driver_.Notifications(),
            (std::vector<Notification>{{"Synced", ""}, {"", "3 new items"}}));
  EXPECT_FALSE(driver_.OpenedURL());
  driver_.OpenURL("https://example.com/");
  driver_.OpenPath("C:\\a.txt");
  driver_.RevealPath("C:\\b.txt");
  EXPECT_EQ(driver_.OpenedURL(), "https://example.com/");
  EXPECT_EQ(driver_.OpenedPath(), "C:\\a.txt");
  EXPECT_EQ(Driver::RevealedPath(), "C:\\b.txt");
}

TEST_F(DriverTest, OpenFilesTakesQueuedAnswersInOrder) {
  OpenFileOptions req;
  req.Title = "Import";
  auto none = driver_.OpenFiles(req);
  ASSERT_FALSE(none.has_value());
  // With no answer queued the call fails at once instead of waiting, but the request is recorded
  // all the same.
  EXPECT_TRUE(support::Is(none.error(), kErrNoDriverResponse));
  ASSERT_TRUE(driver_.LastOpenFilesRequest());
  EXPECT_EQ(driver_.LastOpenFilesRequest()->Title, "Import");

  // Around the ring more than once.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < Driver::kRingSize; ++i) {
      // Numbered by round, so round 1 queues "10" to "17" and a stale answer from round 0 could
      // not pass for a new one.
      ASSERT_TRUE(driver_.QueueOpenFiles({std::to_string(round * 10 + i)}));
    }
    // A full ring refuses the ninth answer and keeps the eight it has, as the loop below confirms.
    EXPECT_FALSE(driver_.QueueOpenFiles({"overflow"}));
    for (int i = 0; i < Driver::kRingSize; ++i) {
      auto got = driver_.OpenFiles({});
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->at(0), std::to_string(round * 10 + i));
    }
  }
  // A queued error becomes the dialog's result, which is how a test plays a user who cancels.
  ASSERT_TRUE(driver_.QueueOpenFiles({}, kErrOperationCanceled));
  auto cancelled = driver_.OpenFiles({});
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(support::Is(cancelled.error(), kErrOperationCanceled));
}

TEST_F(DriverTest, SaveFileLeavesACheckboxAnswerQueued) {
  // The third field marks an answer meant for a dialog with a checkbox, which SaveFile does not
  // return.
  ASSERT_TRUE(driver_.QueueSaveFile({"C:\\out.json", true, true, {}}));
  SaveFileOptions req;
  req.SuggestedName = "export.json";
  auto got = driver_.SaveFile(req);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(support::Is(got.error(), kErrNoDriverResponse));
  EXPECT_EQ(driver_.LastSaveFileRequest()->SuggestedName, "export.json");
  got = driver_.SaveFile(req);  // still not taken
  EXPECT_FALSE(got.has_value());

  // Each driver has its own ring, so the checkbox answer queued above cannot come first here.
  Driver plain;
  ASSERT_TRUE(plain.QueueSaveFile({"C:\\out.json", false, false, {}}));
  EXPECT_EQ(plain.SaveFile({}).value(), "C:\\out.json");
  EXPECT_FALSE(plain.SaveFile({}).has_value());
}

// The undo functions a driver hands out may be called after it is gone.
TEST(DriverLifetimeTest, UndoFunctionsOutliveTheDriver) {
  std::function<void()> release, unregister;
  {
    Driver driver;
    release = driver.PreventSleep("sync");
    auto u = driver.RegisterGlobalShortcut({gfx::Modifiers::kAlt, "F5"}, [] {});
    ASSERT_TRUE(u.has_value());
    unregister = *u;
  }
  // The driver's destructor has cleared the shared alive flag, so both calls return without
  // touching the destroyed system record.
  release();
  unregister();
}

TEST_F(DriverTest, GlobalShortcutBindings) {
  const GlobalShortcut a{gfx::Modifiers::kControl | gfx::Modifiers::kShift, "V"};
  const GlobalShortcut b{gfx::Modifiers::kAlt, "F1"};
  int pressedA = 0, pressedB = 0;
  auto ua = driver_.RegisterGlobalShortcut(a, [&] { ++pressedA; });
  ASSERT_TRUE(ua.has_value());
  // A duplicate is refused and the first binding stays in force, as the press below shows.
  auto dup = driver_.RegisterGlobalShortcut(a, [] {});
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().Message(), "app: global shortcut is already registered");
  auto ub = driver_.RegisterGlobalShortcut(b, [&] { ++pressedB; });
  ASSERT_TRUE(ub.has_value());

  EXPECT_TRUE(driver_.PressGlobalShortcut(a));
  // The callback ran on another thread, but the press returns only after it has finished, so a
  // plain int can be read here.
  EXPECT_EQ(pressedA, 1);
  (*ua)();
  EXPECT_FALSE(driver_.PressGlobalShortcut(a));
  // Unregistering once more must not remove a later binding of the same keys.
  auto again = driver_.RegisterGlobalShortcut(a, [&] { pressedA += 10; });
  ASSERT_TRUE(again.has_value());
  (*ua)();
  EXPECT_TRUE(driver_.PressGlobalShortcut(a));
  // The first binding added 1 and the later one 10. The stale unregister function compares binding
  // ids, not keys, so it left the later one in place.
  EXPECT_EQ(pressedA, 11);
  EXPECT_TRUE(driver_.PressGlobalShortcut(b));
  EXPECT_EQ(pressedB, 1);
}

}  // namespace
}  // namespace nodra::app
