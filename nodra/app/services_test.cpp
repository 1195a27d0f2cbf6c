/*
 * Drives the clipboard, sound and notification calls through three setups: nothing installed, a
 * RecordingDesktop standing in as the backend, and a headless Driver. The refusal table runs in
 * all three and expects the same message each time, while accepted calls are compared with the
 * exact Call the backend recorded or with the driver's clipboard state. Installations are scoped
 * objects, so the block in which one is declared decides which setup a call sees. The last tests
 * cover NotificationHandle, where closing by hand, by activation and by the application compete
 * for a single close of the control.
 */
#include "nodra/app/services.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "nodra/app/app.h"
#include "nodra/app/desktop_testutil.h"
#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/internal/platform/clipboardpng.h"
#include "nodra/internal/platform/platform.h"
#include "support/image/image.h"

namespace nodra::app {
namespace {

using testing::DesktopInstallation;
using testing::RecordingDesktop;
using Call = RecordingDesktop::Call;

// Encodes a uniform w x h image of four bytes per pixel. Casting w first makes the whole size
// product a size_t rather than an int.
std::vector<uint8_t> pngOf(int w, int h) {
  support::image::Image img{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0x80)};
  auto png = support::image::EncodePNG(img);
  EXPECT_TRUE(png.has_value());
  return {png->begin(), png->end()};
}

// A small PNG whose header claims w x h pixels (the check reads only the
// header).
std::vector<uint8_t> pngClaiming(uint32_t w, uint32_t h) {
  // Starting from a really encoded 1x1 image keeps the signature and the chunk layout valid, so
  // the claimed size is the only thing that is untrue.
  std::vector<uint8_t> png = pngOf(1, 1);
  auto put32 = [&](size_t at, uint32_t v) {
    // PNG integers are big-endian: 8193 is 0x2001 and is written as the bytes 00 00 20 01.
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  // Width and height follow the 8-byte signature, the 4-byte chunk length and the 4-byte type of
  // the IHDR chunk, which puts them at offsets 16 and 20.
  put32(16, w);
  put32(20, h);
  // The chunk's CRC-32 has to match the new sizes, or a reader that verifies it could refuse the
  // data for a reason other than its size. It covers the type and the 13 data bytes, offsets 12 to
  // 28, and is stored right behind them at 29.
  uint32_t c = 0xffffffffu;
  for (size_t i = 12; i < 29; ++i) {
    c ^= png[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
  }
  put32(29, c ^ 0xffffffffu);
  return png;
}

// pngClaiming overwrites bytes in place, so its result is as long as a plain 1x1 PNG whatever size
// it claims. The pixel-limit case uses this to predict the byte count the backend records.
size_t png1x1Size() { return pngOf(1, 1).size(); }

// Drops the value and keeps only success or the error, so that reads of different result types can
// share one list with the writes.
template <class T>
support::Status statusOf(const support::Result<T>& r) {
  if (r.has_value()) return support::Ok();
  return support::Err(r.error());
}

// The paths run from C:\files\f0.txt upwards and are absolute, so a list can be refused only for
// its length.
std::vector<std::string> manyPaths(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back("C:\\files\\f" + std::to_string(i) + ".txt");
  return out;
}

// ---- Start-up ----

TEST(StartupTest, AliasesAreThePortableValues) {
  // The cases hold references, so the comparison is made on the error objects themselves and not
  // on copies.
  struct Case {
    const char* name;
    const support::Error& alias;
    const support::Error& portable;
  } cases[] = {
      {"no files", kErrNoClipboardFiles, platform::kErrNoClipboardFiles},
      {"no image", kErrNoClipboardImage, platform::kErrNoClipboardImage},
      {"too large", kErrClipboardImageTooLarge, platform::kErrClipboardImageTooLarge},
      {"autostart", kErrAutostartUnsupported, autostart::kErrUnsupported},
      {"status area", kErrNoStatusArea, platform::kErrNoStatusArea},
      {"graphics", kErrNoGraphicsDriver, platform::kErrNoGraphicsDriver},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.alias.SameAs(c.portable));
    // A backend failure wrapped on its way up still tests equal.
    EXPECT_TRUE(support::Is(support::Wrap(c.portable, "windows: step"), c.alias));
  }
  EXPECT_EQ(kErrAutostartUnsupported.Message(), "autostart: not supported on this system");
  EXPECT_EQ(kErrDragPreviewUnsupported.Message(),
            "app: system integration is unsupported on this platform: drag preview");
  // The drag preview error matches kErrUnsupported through Is but is not the same error. Callers
  // that test for lack of support in general therefore need Is, since SameAs would miss it.
  EXPECT_TRUE(support::Is(kErrDragPreviewUnsupported, kErrUnsupported));
  EXPECT_FALSE(kErrDragPreviewUnsupported.SameAs(kErrUnsupported));
}

TEST(StartupTest, LeakCountersInStartOrder) {
  std::vector<std::string> names;
  for (auto* c : leaks::All()) names.push_back(c->Name());
  // A name that is not found yields names.size(), an index past every real one.
  auto at = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  // Once "app windows" is known to be present, the two order checks also prove the other names
  // present: a missing one would get the index names.size() and could not come before it.
  ASSERT_LT(at("app windows"), static_cast<long>(names.size()));
  EXPECT_LT(at("app drivers"), at("app driver appearance holds"));
  EXPECT_LT(at("app driver appearance holds"), at("app windows"));
  const auto& table = packageStartup().executableExtensions.at("windows");
  // An assertion that stops the test, because front() and back() below need a table that is not
  // empty.
  ASSERT_EQ(table.size(), 40u);
  EXPECT_EQ(table.front(), ".exe");
  EXPECT_EQ(table.back(), ".msixbundle");
}

// ---- Argument checks: the same refusals with a backend, a driver or
// neither, and nothing reaches either ----

struct Refusal {
  // The call is kept as a function so that the same request can be repeated under each setup.
  const char* name;
  std::function<support::Status()> call;
  std::string message;
};

std::vector<Refusal> refusals() {
  // Static storage lets the lambda below use the list without capturing it, and keeps the list
  // alive after this function has returned.
  static const std::vector<std::string> k4097 = manyPaths(4097);
  // Strings with an embedded NUL are built with an explicit length, since the plain constructor
  // would stop at the NUL and hide it. Several rows fix the order of checks: when both html and
  // text contain a NUL the html is named, and an empty html does not excuse a bad text.
  return {
      {"text with NUL", [] { return SetClipboardText(std::string("a\0b", 3)); },
       "app: clipboard text contains NUL"},
      {"html with NUL", [] { return SetClipboardHTML(std::string("<b>\0", 4), "x"); },
       "app: clipboard html contains NUL"},
      {"html checked before text",
       [] { return SetClipboardHTML(std::string("<\0", 2), std::string("\0", 1)); },
       "app: clipboard html contains NUL"},
      {"valid html, text with NUL",
       [] { return SetClipboardHTML("<b>x</b>", std::string("x\0", 2)); },
       "app: clipboard text contains NUL"},
      {"empty html, text with NUL", [] { return SetClipboardHTML("", std::string("\0", 1)); },
       "app: clipboard text contains NUL"},
      {"empty image", [] { return SetClipboardImage({}); },
       "app: no image to put on the clipboard"},
      {"image not a PNG",
       [] {
         // The data is not empty and starts like a real GIF, so it passes the check for a missing
         // image and fails on the format.
         std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
         return SetClipboardImage(gif);
       },
       "clipboard image is not a PNG"},
      {"image too many pixels", [] { return SetClipboardImage(pngClaiming(8193, 4096)); },
       "clipboard image is too large"},
      {"no files", [] { return SetClipboardFiles({}); }, "app: no files to put on the clipboard"},
      {"4097 files", [] { return SetClipboardFiles(k4097); },
       "app: the clipboard takes at most 4096 files"},
      {"relative second path",
       [] {
         // Positions in the message count from zero, so the relative second path is file 1. The
         // message quotes the path with its backslash escaped.
         std::vector<std::string> p = {"C:\\a.txt", "docs\\b.txt", "C:\\c.txt"};
         return SetClipboardFiles(p);
       },
       "app: clipboard file 1 is not an absolute path: \"docs\\\\b.txt\""},
      {"empty path",
       [] {
         // Two good paths come first, which shows that the check goes through the whole list and
         // reports the position of the bad entry.
         std::vector<std::string> p = {"C:\\a.txt", "C:\\b.txt", ""};
         return SetClipboardFiles(p);
       },
       "app: clipboard file 2 is not an absolute path: \"\""},
      {"path with NUL",
       [] {
         // The length 6 covers C, the colon, the backslash, a, the NUL and b. The path would be
         // absolute without the NUL, which the message shows as \x00.
         std::vector<std::string> p = {std::string("C:\\a\0b", 6)};
         return SetClipboardFiles(p);
       },
       "app: clipboard file 0 is not an absolute path: \"C:\\\\a\\x00b\""},
      {"drive without separator",
       [] {
         // On Windows a drive letter without a separator means a path relative to that drive's
         // current directory, so it does not count as absolute.
         std::vector<std::string> p = {"C:a.txt"};
         return SetClipboardFiles(p);
       },
       "app: clipboard file 0 is not an absolute path: \"C:a.txt\""},
      {"sound 5", [] { return PlaySystemSound(static_cast<SystemSound>(5)); },
       "app: invalid system sound 5"},
      {"sound 255", [] { return PlaySystemSound(static_cast<SystemSound>(255)); },
       "app: invalid system sound 255"},
      {"empty notification", [] { return SendNotification("", ""); }, "app: notification is empty"},
  };
}

TEST(ServiceChecksTest, RefusedBeforeAnyBackend) {
  for (const auto& r : refusals()) {
    SCOPED_TRACE(r.name);
    support::Status bare = r.call();
    ASSERT_FALSE(bare.has_value());
    EXPECT_EQ(bare.error().Message(), r.message);

    // Declared only after the first call, so that call ran with nothing installed. From here to
    // the end of the round the backend is present.
    DesktopInstallation desktop;
    support::Status backed = r.call();
    ASSERT_FALSE(backed.has_value());
    EXPECT_EQ(backed.error().Message(), r.message);
    EXPECT_TRUE(desktop->Calls().empty());

    // The driver is added while the backend is still installed, so the third call has both
    // available and must still be refused by the argument check.
    Driver driver;
    DriverInstallation installed = InstallDriver(driver);
    support::Status driven = r.call();
    ASSERT_FALSE(driven.has_value());
    EXPECT_EQ(driven.error().Message(), r.message);
    // A successful write raises the generation by one, so zero on a new driver means that no write
    // got through.
    EXPECT_EQ(driver.Clipboard().generation, 0u);
    EXPECT_TRUE(driver.Notifications().empty());
  }
}

// Callers tell these failures apart with Is, so the error has to stay recognisable and not only
// carry the right text.
TEST(ServiceChecksTest, ImageCheckErrorsKeepTheirIdentity) {
  // The limit is 8192 x 4096 = 33,554,432 pixels. A size of 1 x 33,554,433 is a single pixel over
  // it, and 8192 x 4097 is 33,562,624, so the product is what counts and not the length of a side.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const support::Error& want;
  } cases[] = {
      {"not a PNG", {1, 2, 3}, platform::kErrClipboardImageNotPNG},
      {"too many pixels", pngClaiming(1, 33'554'433), kErrClipboardImageTooLarge},
      {"one row over the limit", pngClaiming(8192, 4097), kErrClipboardImageTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::Status s = SetClipboardImage(c.data);
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(support::Is(s.error(), c.want));
  }
}

// ---- The backend: what each accepted call hands over ----

TEST(ServiceBackendTest, AcceptedCallsReachTheBackend) {
  const std::vector<uint8_t> png = pngOf(2, 3);
  // The largest list that is accepted; the refusal table holds the neighbouring case with one file
  // more.
  const std::vector<std::string> paths4096 = manyPaths(4096);
  // The recorder keeps arguments as strings: an image appears as its byte count and a sound as its
  // number, 4 for the question and 0 for the default. An empty html arrives as a plain text call,
  // and 8192 x 4096 pixels is still accepted.
  struct Case {
    const char* name;
    std::function<support::Status()> call;
    Call want;
  } cases[] = {
      {"text", [] { return SetClipboardText("hello"); }, {"SetClipboardText", {"hello", "plain"}}},
      {"empty text", [] { return SetClipboardText(""); }, {"SetClipboardText", {"", "plain"}}},
      {"html",
       [] { return SetClipboardHTML("<b>x</b>", "x"); },
       {"SetClipboardHTML", {"<b>x</b>", "x"}}},
      {"empty html is text",
       [] { return SetClipboardHTML("", "x"); },
       {"SetClipboardText", {"x", "plain"}}},
      {"image",
       [&] { return SetClipboardImage(png); },
       {"SetClipboardImage", {std::to_string(png.size())}}},
      {"image at the pixel limit",
       [] { return SetClipboardImage(pngClaiming(8192, 4096)); },
       {"SetClipboardImage", {std::to_string(png1x1Size())}}},
      {"4096 files",
       [&] { return SetClipboardFiles(paths4096); },
       {"SetClipboardFiles", paths4096}},
      {"UNC and forward separators",
       [] {
         // A share path and a drive path with a forward slash both count as absolute, and both
         // must arrive as written, with no separator changed.
         std::vector<std::string> p = {"\\\\server\\share\\a", "D:/b"};
         return SetClipboardFiles(p);
       },
       {"SetClipboardFiles", {"\\\\server\\share\\a", "D:/b"}}},
      {"sound question",
       [] { return PlaySystemSound(SystemSound::kQuestion); },
       {"PlaySystemSound", {"4"}}},
      {"sound default",
       [] { return PlaySystemSound(SystemSound::kDefault); },
       {"PlaySystemSound", {"0"}}},
      {"title only",
       [] { return SendNotification("Synced", ""); },
       {"SendNotification", {"Synced", ""}}},
      {"body only",
       [] { return SendNotification("", "3 new"); },
       {"SendNotification", {"", "3 new"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case starts with an empty call list, so the comparison below also
    // proves that exactly one backend call was made.
    DesktopInstallation desktop;
    ASSERT_TRUE(c.call().has_value());
    EXPECT_EQ(desktop->Calls(), std::vector<Call>{c.want});

    // The backend's failure comes back unchanged.
    desktop->failure = support::New("windows: play system sound: access denied");
    // Repeats an input that has just been accepted, so this failure can only come from the
    // backend.
    support::Status failed = c.call();
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().SameAs(*desktop->failure));
  }
}

// The inner block ends the installation, so everything after it runs without a backend.
TEST(ServiceBackendTest, ReadsAndNoBackend) {
  {
    DesktopInstallation desktop;
    desktop->clipboardText = "copied";
    desktop->image = {1, 2};
    desktop->files = {"C:\\x"};
    EXPECT_EQ(ClipboardText().value(), "copied");
    EXPECT_EQ(nativeClipboardText().value(), "copied");
    EXPECT_TRUE(HasClipboardImage());
    EXPECT_EQ(ClipboardImagePNG().value(), desktop->image);
    EXPECT_EQ(ClipboardFiles().value(), desktop->files);
    // The backend reports the platform's error, and the caller recognises it under the name that
    // this namespace gives it.
    desktop->failure = platform::kErrNoClipboardFiles;
    auto none = ClipboardFiles();
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(support::Is(none.error(), kErrNoClipboardFiles));
  }
  // No backend installed: every call that reaches it is unsupported; the
  // image query answers false.
  EXPECT_FALSE(HasClipboardImage());
  std::vector<std::string> one = {"C:\\x"};
  // The arguments would pass the checks, apart from the null cursor image, which gets the same
  // answer by its own rule. The result is therefore kErrUnsupported itself and not a complaint
  // about the input.
  std::vector<support::Status> statuses = {
      SetClipboardText("x"),
      SetClipboardHTML("<i>", "x"),
      SetClipboardImage(pngOf(1, 1)),
      SetClipboardFiles(one),
      PlaySystemSound(SystemSound::kError),
      SendNotification("t", "b"),
      nativeSetCursor(gfx::PointerCursor::kText),
      nativeSetCursorImage(nullptr),
      statusOf(ClipboardText()),
      statusOf(ClipboardImagePNG()),
      statusOf(ClipboardFiles()),
  };
  for (size_t i = 0; i < statuses.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(statuses[i].has_value());
    EXPECT_TRUE(statuses[i].error().SameAs(kErrUnsupported));
  }
}

// ---- Native bindings ----

TEST(NativeBindingsTest, ForwardToOneBackendCall) {
  DesktopInstallation desktop;
  ASSERT_TRUE(nativeSetCursor(gfx::PointerCursor::kText).has_value());
  // Four by four pixels of four bytes each, held by a shared pointer to constant data.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(4 * 4 * 4, 0xff);
  auto image = gfx::NewCursorImage(4, 4, 1, 1, bytes, 1).value();
  ASSERT_TRUE(nativeSetCursorImage(image).has_value());
  EXPECT_EQ(desktop->lastCursorImage, image.get());  // the image itself, not a copy
  desktop->clipboardText = "pasted";
  EXPECT_EQ(nativeClipboardText().value(), "pasted");
  // Comparing the whole list shows that each binding made one backend call, in this order.
  // SetCursorImage records no arguments, which is why the image was checked through
  // lastCursorImage.
  EXPECT_EQ(desktop->Calls(),
            (std::vector<Call>{{"SetCursorShape", {std::to_string(int(gfx::PointerCursor::kText))}},
                               {"SetCursorImage", {}},
                               {"ClipboardText", {}}}));

  // A null image is not offered to the backend: the painter falls back to
  // the arrow on the unsupported answer.
  auto null = nativeSetCursorImage(nullptr);
  ASSERT_FALSE(null.has_value());
  EXPECT_TRUE(null.error().SameAs(kErrUnsupported));

  // Valid input again, so each of the three bindings has to hand back the backend's own error.
  desktop->failure = support::New("windows: set cursor: failed");
  EXPECT_TRUE(nativeSetCursor(gfx::PointerCursor::kArrow).error().SameAs(*desktop->failure));
  EXPECT_TRUE(nativeSetCursorImage(image).error().SameAs(*desktop->failure));
  EXPECT_TRUE(nativeClipboardText().error().SameAs(*desktop->failure));
}

// With a driver and no backend, the public pair writes and reads the driver's clipboard while the
// native read finds nothing to ask.
TEST(NativeBindingsTest, ClipboardTextIgnoresTheDriver) {
  Driver driver;
  DriverInstallation installed = InstallDriver(driver);
  ASSERT_TRUE(SetClipboardText("headless").has_value());
  EXPECT_EQ(ClipboardText().value(), "headless");
  // The binding is the backend's read and nothing else.
  auto native = nativeClipboardText();
  ASSERT_FALSE(native.has_value());
  EXPECT_TRUE(native.error().SameAs(kErrUnsupported));
}

// ---- The headless driver ----

class HeadlessServicesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order and destroyed in reverse, so driver_ exists before it
  // is installed and outlives its installation. Keep driver_ declared ahead of installed_.
  HeadlessServicesTest() : installed_(InstallDriver(driver_)) {}
  Driver driver_;
  DriverInstallation installed_;
  // The backend must never be asked while a driver is installed (except for
  // sounds, which have no headless branch).
  DesktopInstallation desktop_;
};

TEST_F(HeadlessServicesTest, EveryClipboardWriteAndRead) {
  const std::vector<uint8_t> png = pngOf(3, 2);
  // Each row lists the complete state expected after the write, including what has to be gone: an
  // image leaves no text, and text leaves no image or files.
  struct Case {
    const char* name;
    std::function<support::Status()> write;
    std::string text;
    std::string html;
    bool image;
    std::vector<std::string> files;
  } cases[] = {
      {"text", [] { return SetClipboardText("plain"); }, "plain", "", false, {}},
      {"html", [] { return SetClipboardHTML("<p>x</p>", "x"); }, "x", "<p>x</p>", false, {}},
      {"empty html keeps no html",
       [] { return SetClipboardHTML("", "only"); },
       "only",
       "",
       false,
       {}},
      {"image clears the text", [&] { return SetClipboardImage(png); }, "", "", true, {}},
      {"files set the base names",
       [] {
         // Backslashes, a share path and forward slashes are mixed to show that the base name is
         // found after either separator. The names are joined by newlines, without one at the end.
         std::vector<std::string> p = {"C:\\docs\\a.txt", "\\\\srv\\share\\b.md", "D:/c/d.png"};
         return SetClipboardFiles(p);
       },
       "a.txt\nb.md\nd.png",
       "",
       false,
       {"C:\\docs\\a.txt", "\\\\srv\\share\\b.md", "D:/c/d.png"}},
  };
  uint64_t generation = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from a state every write must replace.
    driver_.SetClipboardHTML("<old>", "old");
    // Both flags are raised so that the checks below can tell a write that clears them from one
    // that leaves them alone.
    driver_.SetClipboardFlags(true, true);
    // Read after the preparation, because those driver calls may move the generation as well.
    generation = driver_.Clipboard().generation;

    ASSERT_TRUE(c.write().has_value());
    Driver::ClipboardState s = driver_.Clipboard();
    // One step exactly: a write that sets both html and text counts as a single clipboard change.
    EXPECT_EQ(s.generation, generation + 1);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.html, c.html);
    EXPECT_FALSE(s.rectangular);
    EXPECT_FALSE(s.sensitive);
    EXPECT_EQ(ClipboardText().value(), c.text);
    EXPECT_EQ(HasClipboardImage(), c.image);
    auto img = ClipboardImagePNG();
    // Reading an image that is not there must give the specific error, so the absent case is
    // checked as strictly as the present one.
    if (c.image) {
      EXPECT_EQ(img.value(), png);
    } else {
      ASSERT_FALSE(img.has_value());
      EXPECT_TRUE(img.error().SameAs(kErrNoClipboardImage));
    }
    auto files = ClipboardFiles();
    if (!c.files.empty()) {
      EXPECT_EQ(files.value(), c.files);
    } else {
      ASSERT_FALSE(files.has_value());
      EXPECT_TRUE(files.error().SameAs(kErrNoClipboardFiles));
    }
  }
  // Checked once after all the cases, so it covers the reads as well as the writes.
  EXPECT_TRUE(desktop_.operator->()->Calls().empty());
}

TEST_F(HeadlessServicesTest, WritesReleaseFilePromises) {
  int released = 0;
  // The second argument is the release callback, which the driver has to run when other content
  // replaces the promised files.
  driver_.SetClipboardPromises({{"later.txt"}}, [&] { ++released; });
  ASSERT_TRUE(SetClipboardText("x").has_value());
  EXPECT_EQ(released, 1);
  EXPECT_EQ(driver_.Clipboard().promises, 0u);
}

TEST_F(HeadlessServicesTest, NotificationsAndSounds) {
  ASSERT_TRUE(SendNotification("Synced", "").has_value());
  ASSERT_TRUE(SendNotification("", "3 new items").has_value());
  // The refused notification must leave no trace, so the list below holds just the two accepted
  // ones.
  EXPECT_FALSE(SendNotification("", "").has_value());
  EXPECT_EQ(driver_.Notifications(),
            (std::vector<Notification>{{"Synced", ""}, {"", "3 new items"}}));
  // Sounds have no headless branch.
  ASSERT_TRUE(PlaySystemSound(SystemSound::kWarning).has_value());
  // The recorder sees only the sound, as number 2, which also shows that neither notification
  // reached the backend.
  EXPECT_EQ((*desktop_).Calls(), (std::vector<Call>{{"PlaySystemSound", {"2"}}}));
}

// ---- Notification handles ----

struct AtomicCountingControl final : NotificationControl {
  // The counter belongs to the test because the handle owns the control, and the count must remain
  // readable whatever happens to it. It is atomic since the race test may close from either
  // thread.
  explicit AtomicCountingControl(std::atomic<int>* closes) : closes(closes) {}
  void Close() override { closes->fetch_add(1); }
  std::atomic<int>* closes;
};

TEST(NotificationHandleTest, ClosesOnceWhicheverComesFirst) {
  auto app = std::make_shared<Application>(nullptr);
  std::atomic<int> closes = 0;
  int ran = 0;
  auto twice =
      app->addNotification(std::make_unique<AtomicCountingControl>(&closes), [&] { ++ran; });
  twice->Close();
  twice->Close();
  EXPECT_EQ(closes.load(), 1);
  // An empty result means there is nothing to run, so an activation that arrives after a close is
  // dropped.
  EXPECT_FALSE(twice->finish(true));  // already closed: no callback

  auto activated =
      app->addNotification(std::make_unique<AtomicCountingControl>(&closes), [&] { ++ran; });
  // finish closes the control but only returns the callback; running it is left to the caller.
  auto callback = activated->finish(true);
  ASSERT_TRUE(callback);
  callback();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(closes.load(), 2);

  auto later =
      app->addNotification(std::make_unique<AtomicCountingControl>(&closes), [&] { ++ran; });
  // Two handles are closed already, so only the third adds to the count, which goes from 2 to 3.
  app->closeNotifications();
  EXPECT_EQ(closes.load(), 3);
  later->Close();  // after closeNotifications: nothing more
  EXPECT_EQ(closes.load(), 3);
  EXPECT_TRUE(later->closed());

  // The set stays closed: a new handle is closed at once.
  auto late =
      app->addNotification(std::make_unique<AtomicCountingControl>(&closes), [&] { ++ran; });
  // The control passed in is closed as well and not merely dropped, which brings the count to 4.
  // Its callback is not run, so ran stays at 1.
  EXPECT_TRUE(late->closed());
  EXPECT_EQ(closes.load(), 4);
  EXPECT_EQ(ran, 1);
}

// An activation finishing the handle on another thread while the
// application closes its notifications: the control closes exactly once
// and the callback comes back at most once. One helper thread serves every
// round, released together with the closing.
TEST(NotificationHandleTest, FinishRacesCloseNotifications) {
  constexpr int kRounds = 10'000;
  // Both counters start at 0 and rounds at 1, so neither side moves before it is released. handle
  // is a plain pointer: it is replaced only while the helper waits for go, and the store to go
  // publishes it.
  std::atomic<int> go{0}, done{0};
  std::shared_ptr<NotificationHandle> handle;
  std::atomic<int> callbacks = 0;
  std::thread activator([&] {
    for (int round = 1; round <= kRounds; ++round) {
      while (go.load() != round) std::this_thread::yield();
      // The callback runs before done is stored, so the count is final when the main thread reads
      // it.
      if (auto cb = handle->finish(true)) cb();
      done.store(round);
    }
  });
  for (int round = 1; round <= kRounds; ++round) {
    // Each round needs a new application, because a set of notifications that has been closed
    // stays closed.
    auto app = std::make_shared<Application>(nullptr);
    std::atomic<int> closes = 0;
    // The helper is waiting for the next round at this point, so the reset cannot collide with a
    // callback.
    callbacks = 0;
    handle = app->addNotification(std::make_unique<AtomicCountingControl>(&closes),
                                  [&] { ++callbacks; });
    go.store(round);
    // This runs against finish on the helper thread. If finish wins, the callback runs once; if
    // the closing wins, it does not run. That is why the callbacks are bounded while the closes
    // must be exactly 1.
    app->closeNotifications();
    while (done.load() != round) std::this_thread::yield();
    ASSERT_EQ(closes.load(), 1) << "round " << round;
    ASSERT_LE(callbacks.load(), 1) << "round " << round;
    ASSERT_TRUE(handle->closed());
  }
  // The helper leaves its loop after the last round, so the join returns.
  activator.join();
}

}  // namespace
}  // namespace nodra::app
