// The clipboard on Wine's real Win32 clipboard, bridged to the X clipboard of
// the test's display: what xclip puts there reads back through our readers,
// what our writers put there reads back through xclip byte for byte, and the
// raw blocks that other programs may write (odd sizes, markers, 8-bit file
// lists) are written by a window of the test itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nodra/internal/platform/clipboard_dib.h"
#include "nodra/internal/platform/clipboard_files.h"
#include "nodra/internal/platform/clipboard_testutil.h"
#include "nodra/internal/platform/clipboardpng.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "nodra/internal/platform/windows/desktop.h"
#include "nodra/internal/platform/windows/system.h"
// clang-format off
#include <shellapi.h>  // after <windows.h>, which system.h includes
// clang-format on
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/xrelay_testutil.h"
#include "support/image/image.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;
using platform::AsBytes;
using platform::ClipboardFixture;


std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }
std::string stringOf(std::span<const uint8_t> b) { return {b.begin(), b.end()}; }

// The UTF-16 units of the text as little-endian bytes, without a NUL.
std::string wideBytes(std::u16string_view units) {
  std::string out;
  for (char16_t u : units) {
    out += char(u & 0xFF);
    out += char(u >> 8);
  }
  return out;
}

// The text with every %XX escape decoded.
std::string percentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(uint8_t(s[i + 1])) &&
        std::isxdigit(uint8_t(s[i + 2]))) {
      out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// ---- A window of the test that writes raw blocks ----

class testWindow {
 public:
  testWindow() {
    hwnd_ = CreateWindowExW(0, L"STATIC", L"clipboard test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            nullptr, nullptr);
  }
  ~testWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

struct rawFormat {
  UINT format;
  std::string bytes;
};

// Empties the clipboard and writes the blocks, owned by a window of the test.
void writeRaw(const std::vector<rawFormat>& formats) {
  testWindow w;
  ASSERT_NE(w.get(), nullptr);
  ASSERT_TRUE(waitFor([&] { return OpenClipboard(w.get()) != 0; }));
  ASSERT_TRUE(EmptyClipboard());
  for (const rawFormat& f : formats) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, f.bytes.size());
    ASSERT_NE(h, nullptr);
    if (!f.bytes.empty()) {
      void* p = GlobalLock(h);
      std::memcpy(p, f.bytes.data(), f.bytes.size());
      GlobalUnlock(h);
    }
    EXPECT_NE(SetClipboardData(f.format, h), nullptr) << "format " << f.format;
  }
  CloseClipboard();
}

// The block of the format as it stands on the clipboard; none when absent.
std::optional<std::string> readRaw(UINT format) {
  if (!waitFor([] { return OpenClipboard(nullptr) != 0; })) return std::nullopt;
  std::optional<std::string> out;
  if (HANDLE h = GetClipboardData(format)) {
    if (const char* p = static_cast<const char*>(GlobalLock(h))) {
      out.emplace(p, GlobalSize(h));
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return out;
}

UINT registered(const wchar_t* name) { return RegisterClipboardFormatW(name); }

// ---- The X side ----

class ClipboardTest : public testing::Test {
 protected:
  void SetUp() override {
    if (xrelay::folder().empty())
      GTEST_SKIP() << "no X relay (run with wine-run --display --xinput)";
  }

  // Puts the bytes on the X clipboard as `target` and waits until the
  // Windows clipboard announces `format` after a change, and the import that
  // wrote it has closed the clipboard again (the formats the system makes
  // from the imported ones appear only then). A Windows write of an earlier
  // step may take the X selection back just after xclip took it, so the put
  // is tried again when Windows never sees it.
  void xPut(const std::string& target, const std::string& bytes, UINT format) {
    static int counter = 0;
    std::string name = "put-" + std::to_string(counter++);
    {
      std::ofstream f(xrelay::folder() + "/" + name, std::ios::binary);
      f << bytes;
    }
    std::string unix_path = xrelay::folder().substr(2) + "/" + name;
    for (int attempt = 0; attempt < 3; ++attempt) {
      DWORD before = GetClipboardSequenceNumber();
      std::optional<xrelay::Answer> a =
          xrelay::run({"xclip", "-selection", "clipboard", "-t", target, "-i", unix_path});
      ASSERT_TRUE(a && a->code == 0) << "xclip -i " << target;
      if (waitFor([&] {
            return GetClipboardSequenceNumber() != before && IsClipboardFormatAvailable(format) &&
                   GetOpenClipboardWindow() == nullptr;
          })) {
        return;
      }
    }
    FAIL() << "Windows never saw the X clipboard's " << target;
  }

  // What the X clipboard gives for `target`, once `good` accepts it (the
  // Windows write reaches X a moment later); the last reading otherwise.
  std::string xGetWhen(const std::string& target,
                       const std::function<bool(const std::string&)>& good) {
    std::string last;
    waitFor([&] {
      std::optional<xrelay::Answer> a =
          xrelay::run({"xclip", "-selection", "clipboard", "-t", target, "-o"});
      last = a ? a->out : std::string("<no answer>");
      return a && a->code == 0 && good(a->out);
    });
    return last;
  }
  std::string xGet(const std::string& target, const std::string& want) {
    return xGetWhen(target, [&](const std::string& got) { return got == want; });
  }
};

// ---- Text ----

TEST_F(ClipboardTest, TextTravelsBothWays) {
  const std::string text = "h\xC3\xA9llo, w\xC3\xB6rld \xF0\x9F\x98\x80";
  xPut("UTF8_STRING", text, CF_UNICODETEXT);
  support::Result<std::string> got = ClipboardText();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, text);

  const std::string back = "back to X: \xE4\xB8\xAD\xE6\x96\x87";
  ASSERT_TRUE(SetClipboardText(back));
  EXPECT_EQ(xGet("UTF8_STRING", back), back);
  EXPECT_EQ(readRaw(CF_UNICODETEXT), wideBytes(u"back to X: \u4E2D\u6587") + std::string(2, '\0'));
}

TEST_F(ClipboardTest, TextBlocksAsOtherProgramsWriteThem) {
  struct Case {
    const char* name;
    std::string block;  // CF_UNICODETEXT bytes
    std::string want;
    std::string error;
  } cases[] = {
      {"a NUL ends the text", wideBytes(u"a") + std::string(2, '\0') + wideBytes(u"b"), "a", ""},
      {"an unpaired surrogate", wideBytes(u"x") + std::string("\x00\xD8", 2) + std::string(2, '\0'),
       "x\xEF\xBF\xBD", ""},
      {"odd size", std::string("a\0b", 3), "", "windows: invalid clipboard text size 3"},
  };
  // (Wine ends a text block without a NUL by overwriting its last unit, and
  // refuses blocks of 0 bytes, so those two cases cannot be written here.)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeRaw({{CF_UNICODETEXT, c.block}});
    support::Result<std::string> got = ClipboardText();
    support::Result<std::pair<std::string, bool>> paste = ClipboardTextWithFormat();
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
      ASSERT_TRUE(paste) << paste.error().Message();
      EXPECT_EQ(paste->first, c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
      ASSERT_FALSE(paste);
      EXPECT_EQ(paste.error().Message(), c.error);
    }
  }
}

TEST_F(ClipboardTest, NoTextReadsAsEmpty) {
  writeRaw({{CF_DIB, std::string(4, '\0')}});
  support::Result<std::string> got = ClipboardText();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "");
  support::Result<std::pair<std::string, bool>> paste = ClipboardTextWithFormat();
  ASSERT_TRUE(paste) << paste.error().Message();
  EXPECT_EQ(paste->first, "");
  EXPECT_FALSE(paste->second);
}

TEST_F(ClipboardTest, WritersRefuseTextWithNUL) {
  using namespace std::string_literals;
  using namespace std::string_view_literals;
  support::Status s = SetClipboardText("a\0b"sv);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "windows: encode clipboard text: invalid argument");
  s = SetClipboardHTML("<b>x</b>", "a\0b"sv);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "windows: encode clipboard text: invalid argument");
  const std::string paths[] = {"C:\\a\0b"s};
  s = SetClipboardFiles(paths);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "windows: encode clipboard file names: invalid argument");
}

// ---- Column blocks ----

TEST_F(ClipboardTest, TheColumnFlagFollowsTheMarkers) {
  ASSERT_TRUE(SetClipboardRectangularText("col"));
  support::Result<std::pair<std::string, bool>> got = ClipboardTextWithFormat();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->first, "col");
  EXPECT_TRUE(got->second);
  EXPECT_EQ(readRaw(registered(L"MSDEVColumnSelect")), std::string(1, '\0'));
  EXPECT_EQ(readRaw(registered(L"Borland IDE Block Type")), std::string(1, '\2'));

  // A plain write empties the clipboard first: the markers go.
  ASSERT_TRUE(SetClipboardText("plain"));
  got = ClipboardTextWithFormat();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->first, "plain");
  EXPECT_FALSE(got->second);

  const UINT borland = registered(L"Borland IDE Block Type");
  struct Case {
    const char* name;
    std::string marker;
    bool want;
  } cases[] = {
      {"one byte 2", std::string(1, '\2'), true},
      {"one byte 1", std::string(1, '\1'), false},
      {"two bytes", std::string("\2\2", 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeRaw({{CF_UNICODETEXT, wideBytes(u"b") + std::string(2, '\0')}, {borland, c.marker}});
    got = ClipboardTextWithFormat();
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->first, "b");
    EXPECT_EQ(got->second, c.want);
  }
}

// ---- HTML ----

TEST_F(ClipboardTest, HTMLBlockAndItsFragmentOnX) {
  ASSERT_TRUE(SetClipboardHTML("hello", "hello text"));
  std::optional<std::string> block = readRaw(registered(L"HTML Format"));
  ASSERT_TRUE(block);
  ASSERT_EQ(block->size(), 180u);
  EXPECT_EQ(block->substr(0, 105),
            "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000180\r\n"
            "StartFragment:0000000139\r\nEndFragment:0000000144\r\n");
  EXPECT_EQ(block->substr(105, 34), "<html><body>\r\n<!--StartFragment-->");
  EXPECT_EQ(block->substr(139, 5), "hello");
  EXPECT_EQ(block->substr(144), "<!--EndFragment-->\r\n</body>\r\n</html>");
  EXPECT_EQ(readRaw(CF_UNICODETEXT), wideBytes(u"hello text") + std::string(2, '\0'));
  // Wine hands X the fragment its offsets name: an independent reading of them.
  EXPECT_EQ(xGet("text/html", "hello"), "hello");

  support::Status big = SetClipboardHTML(std::string((size_t{64} << 20) + 1, 'x'), "t");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Message(), "windows: clipboard html exceeds 64 MiB");
}

TEST_F(ClipboardTest, HTMLFromXIsAnHTMLFormatBlock) {
  const UINT html = registered(L"HTML Format");
  xPut("text/html", "<b>bold</b>", html);
  std::optional<std::string> block = readRaw(html);
  ASSERT_TRUE(block);
  EXPECT_NE(block->find("<b>bold</b>"), std::string::npos) << *block;
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

// ---- Images ----

TEST_F(ClipboardTest, PNGFromXReadsBackWhole) {
  const std::string png = ClipboardFixture("source.png");
  xPut("image/png", png, registered(L"PNG"));
  EXPECT_TRUE(HasClipboardImage());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  // On a loaded machine Wine once answered the first read just after it
  // announced the X selection with no image at all: the test reads until
  // the block comes (bounded), as it checks the bytes, not that moment.
  support::Result<std::vector<uint8_t>> got = ClipboardImagePNG();
  waitFor([&] {
    if (!got) got = ClipboardImagePNG();
    return got.has_value();
  });
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(stringOf(*got), png);
}

TEST_F(ClipboardTest, BitmapFromXBecomesPNG) {
  const std::string bmp = ClipboardFixture("rgb24.bmp");
  xPut("image/bmp", bmp, CF_DIB);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIBV5));
  support::Result<std::vector<uint8_t>> got = ClipboardImagePNG();
  ASSERT_TRUE(got) << got.error().Message();
  auto want = support::image::Decode(bmp);
  ASSERT_TRUE(want) << want.error().Message();
  auto img = support::image::Decode(
      std::string_view(reinterpret_cast<const char*>(got->data()), got->size()));
  ASSERT_TRUE(img) << img.error().Message();
  EXPECT_EQ(img->width, want->width);
  EXPECT_EQ(img->height, want->height);
  EXPECT_EQ(img->rgba, want->rgba);
}

TEST_F(ClipboardTest, AnImageWriteIsABitmapAndThePNGOnX) {
  const std::string png = ClipboardFixture("source.png");
  ASSERT_TRUE(SetClipboardImage(AsBytes(png)));
  support::Result<std::vector<uint8_t>> dib = platform::PNGToDIB(AsBytes(png));
  ASSERT_TRUE(dib);
  EXPECT_EQ(readRaw(CF_DIB), stringOf(*dib));
  EXPECT_EQ(readRaw(registered(L"PNG")), png);
  EXPECT_EQ(xGet("image/png", png), png);
  // image/bmp: the 14-byte file header, then our block.
  std::string bmp = xGetWhen("image/bmp", [&](const std::string& got) {
    return got.size() >= 14 && got.substr(14) == stringOf(*dib);
  });
  ASSERT_GE(bmp.size(), 14u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(bmp.substr(14), stringOf(*dib));

  support::Status bad = SetClipboardImage(AsBytes(std::string("not a png")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "clipboard image is not a PNG");
}

TEST_F(ClipboardTest, TheImageReaderFallsBackAndNamesTheLastFailure) {
  const std::string png = ClipboardFixture("source.png");
  const std::string cut = png.substr(0, png.size() - 12);  // no IEND
  const std::string bmp = ClipboardFixture("rgb24.bmp");
  const UINT png_format = registered(L"PNG");

  // A "PNG" without IEND beside a good CF_DIB: the bitmap's PNG.
  writeRaw({{png_format, cut}, {CF_DIB, bmp.substr(14)}});
  support::Result<std::vector<uint8_t>> got = ClipboardImagePNG();
  ASSERT_TRUE(got) << got.error().Message();
  support::Result<std::vector<uint8_t>> want = platform::DIBToPNG(AsBytes(bmp).subspan(14));
  ASSERT_TRUE(want);
  EXPECT_EQ(*got, *want);

  // Padding after IEND is cut.
  writeRaw({{png_format, png + std::string(100, '\0')}});
  got = ClipboardImagePNG();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(stringOf(*got), png);

  struct Case {
    const char* name;
    std::vector<rawFormat> formats;
    std::string error;
  } cases[] = {
      {"a cut PNG alone", {{png_format, cut}}, "clipboard PNG is truncated"},
      {"a run-length bitmap",
       {{CF_DIB, ClipboardFixture("rle8.bmp").substr(14)}},
       "clipboard bitmap is run-length encoded"},
      {"no image at all",
       {{CF_UNICODETEXT, wideBytes(u"t") + std::string(2, '\0')}},
       "clipboard holds no image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeRaw(c.formats);
    got = ClipboardImagePNG();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.error);
  }
  EXPECT_FALSE(HasClipboardImage());
}

// ---- Files ----

TEST_F(ClipboardTest, FileListsBothWays) {
  // Files that exist, so that Wine offers them to X.
  std::string dir = xrelay::folder();
  for (const char* name : {"b.txt", "c.png"}) std::ofstream(dir + "/" + name) << name;
  std::string win_dir = dir;
  std::replace(win_dir.begin(), win_dir.end(), '/', '\\');
  const std::string paths[] = {win_dir + "\\b.txt", win_dir + "\\c.png"};
  ASSERT_TRUE(SetClipboardFiles(paths));

  EXPECT_EQ(readRaw(CF_UNICODETEXT), wideBytes(u"b.txt\r\nc.png") + std::string(2, '\0'));
  EXPECT_EQ(readRaw(registered(L"Preferred DropEffect")), std::string("\1\0\0\0", 4));
  // The shell's own reading of our CF_HDROP.
  ASSERT_TRUE(waitFor([] { return OpenClipboard(nullptr) != 0; }));
  HDROP drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
  ASSERT_NE(drop, nullptr);
  ASSERT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  for (UINT i = 0; i < 2; ++i) {
    wchar_t name[MAX_PATH];
    ASSERT_GT(DragQueryFileW(drop, i, name, MAX_PATH), 0u);
    EXPECT_EQ(support::Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)), paths[i]);
  }
  CloseClipboard();
  support::Result<std::vector<std::string>> back = ClipboardFiles();
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, std::vector<std::string>(std::begin(paths), std::end(paths)));

  // Wine percent-encodes every byte of the paths.
  const std::string unix_dir = dir.substr(2);
  const std::string uris = "file://" + unix_dir + "/b.txt\r\nfile://" + unix_dir + "/c.png\r\n";
  EXPECT_EQ(
      percentDecoded(xGetWhen("text/uri-list",
                              [&](const std::string& got) { return percentDecoded(got) == uris; })),
      uris);

  // From X: a wide list of Z:\ paths.
  std::ofstream(dir + "/x y.txt") << "x";
  xPut("text/uri-list", "file://" + unix_dir + "/x%20y.txt\r\n", CF_HDROP);
  support::Result<std::vector<std::string>> got = ClipboardFiles();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, std::vector<std::string>{win_dir + "\\x y.txt"});
}

TEST_F(ClipboardTest, FileListsThatReadAsNone) {
  std::string narrow(20, '\0');
  narrow[0] = 20;  // offset; the wide flag stays 0
  narrow += std::string("C:\\a\0\0", 6);
  struct Case {
    const char* name;
    std::vector<rawFormat> formats;
    std::string error;
  } cases[] = {
      {"an 8-bit list", {{CF_HDROP, narrow}}, "clipboard holds no files"},
      {"no list",
       {{CF_UNICODETEXT, wideBytes(u"t") + std::string(2, '\0')}},
       "clipboard holds no files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeRaw(c.formats);
    support::Result<std::vector<std::string>> got = ClipboardFiles();
    ASSERT_FALSE(got);
    EXPECT_TRUE(support::Is(got.error(), platform::kErrNoClipboardFiles)) << got.error().Message();
  }
}

// ---- The owner of writes ----

TEST_F(ClipboardTest, WritesAreOwnedByTheCurrentWindowWhileItLives) {
  windowState state(nullptr, platform::Config{});
  testWindow w;
  state.window.store(w.get());
  windowState* before = currentWindow.exchange(&state);
  ASSERT_TRUE(SetClipboardText("owned"));
  EXPECT_EQ(GetClipboardOwner(), w.get());

  HWND gone = CreateWindowExW(0, L"STATIC", L"gone", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(gone, nullptr);
  state.window.store(gone);
  DestroyWindow(gone);
  ASSERT_TRUE(SetClipboardText("no owner"));
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  currentWindow.store(before);
  support::Result<std::string> got = ClipboardText();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "no owner");
}

// ---- A busy clipboard ----

// Another thread holds the clipboard open with a window of its own (two
// opens without an owner do not conflict under Wine) until the reader's
// `release_after`-th failed open, or throughout when that is 0.
struct busyClipboard {
  explicit busyClipboard(int release_after) {
    holder = std::thread([this, release_after] {
      testWindow w;
      bool opened = waitFor([&] { return OpenClipboard(w.get()) != 0; });
      {
        std::unique_lock lock(mu);
        held = opened;
        cv.notify_all();
        cv.wait_for(lock, 30s, [&] { return release; });
      }
      if (opened) CloseClipboard();
      std::scoped_lock lock(mu);
      closed = true;
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    cv.wait_for(lock, 30s, [&] { return held; });
    setOpenFailureHook([this, release_after](int attempt) {
      ++failures;
      if (attempt != release_after) return;
      std::unique_lock lock(mu);
      release = true;
      cv.notify_all();
      cv.wait_for(lock, 30s, [&] { return closed; });
    });
  }
  ~busyClipboard() {
    setOpenFailureHook(nullptr);
    {
      std::scoped_lock lock(mu);
      release = true;
      cv.notify_all();
    }
    holder.join();
  }

  std::mutex mu;
  std::condition_variable cv;
  bool held = false, release = false, closed = false;
  std::atomic<int> failures{0};
  std::thread holder;
};

TEST_F(ClipboardTest, TheTextReaderRidesOutABusyClipboard) {
  ASSERT_TRUE(SetClipboardText("copied"));
  {
    busyClipboard busy(2);
    ASSERT_TRUE(busy.held);
    support::Result<std::string> got = ClipboardText();
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, "copied");
    EXPECT_EQ(busy.failures.load(), 2);
  }
  {
    busyClipboard busy(0);
    ASSERT_TRUE(busy.held);
    support::Result<std::string> got = ClipboardText();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Message().starts_with("windows: open clipboard"))
        << got.error().Message();
    EXPECT_EQ(busy.failures.load(), 5);
    // The text-field paste and the writers try once.
    busy.failures = 0;
    support::Result<std::pair<std::string, bool>> paste = ClipboardTextWithFormat();
    ASSERT_FALSE(paste);
    EXPECT_TRUE(paste.error().Message().starts_with("windows: open clipboard"));
    support::Status write = SetClipboardText("x");
    ASSERT_FALSE(write);
    EXPECT_TRUE(write.error().Message().starts_with("windows: open clipboard"));
    EXPECT_EQ(busy.failures.load(), 2);
  }
}

TEST_F(ClipboardTest, FourThreadsOfOurOwnNeverFindTheClipboardBusy) {
  const std::string png = ClipboardFixture("source.png");
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<std::string> failures;
  auto note = [&](const support::Error& e) {
    if (e.Message().find("open clipboard") == std::string::npos) return;
    std::scoped_lock lock(mu);
    failures.push_back(e.Message());
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; !stop.load(); ++i) {
        switch ((t + i) % 4) {
          case 0:
            if (auto s = SetClipboardText("t" + std::to_string(i)); !s) note(s.error());
            break;
          case 1:
            if (auto r = ClipboardText(); !r) note(r.error());
            break;
          case 2:
            if (auto s = SetClipboardImage(AsBytes(png)); !s) note(s.error());
            break;
          default:
            if (auto r = ClipboardTextWithFormat(); !r) note(r.error());
        }
      }
    });
  }
  std::this_thread::sleep_for(2s);  // the run's length, not a wait for an event
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures[0];
}

// ---- Careful sources ----

TEST_F(ClipboardTest, AReadingCarriesTheMarkersOfCarefulSources) {
  const UINT exclude = registered(L"ExcludeClipboardContentFromMonitorProcessing");
  const UINT history = registered(L"CanIncludeInClipboardHistory");
  const UINT cloud = registered(L"CanUploadToCloudClipboard");
  const std::string text = wideBytes(u"secret") + std::string(2, '\0');
  const std::string zero(4, '\0'), one("\1\0\0\0", 4);
  struct Case {
    const char* name;
    std::vector<rawFormat> formats;
    bool marked;
  } cases[] = {
      {"no marker", {{CF_UNICODETEXT, text}}, false},
      {"excluded", {{CF_UNICODETEXT, text}, {exclude, std::string(1, '\0')}}, true},
      {"excluded, with a value", {{CF_UNICODETEXT, text}, {exclude, one}}, true},
      {"not for the history", {{CF_UNICODETEXT, text}, {history, zero}}, true},
      {"not for the cloud", {{CF_UNICODETEXT, text}, {cloud, zero}}, true},
      {"history allowed", {{CF_UNICODETEXT, text}, {history, one}}, false},
      {"cloud allowed", {{CF_UNICODETEXT, text}, {cloud, one}}, false},
  };
  windowsDesktop desktop;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeRaw(c.formats);
    support::Result<std::string> got = desktop.ClipboardText();
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, "secret");
    EXPECT_EQ(desktop.ClipboardNotForHistory(), c.marked);
  }
  // The image and file readers carry the mark too.
  const std::string png = ClipboardFixture("source.png");
  writeRaw({{registered(L"PNG"), png}, {history, zero}});
  ASSERT_TRUE(desktop.ClipboardImagePNG());
  EXPECT_TRUE(desktop.ClipboardNotForHistory());
  const std::string paths[] = {"C:\\a.txt"};
  writeRaw({{CF_HDROP, stringOf(platform::DropFilesBytes(paths))}, {exclude, one}});
  ASSERT_TRUE(desktop.ClipboardFiles());
  EXPECT_TRUE(desktop.ClipboardNotForHistory());
  // A reading without a marker clears it.
  writeRaw({{CF_UNICODETEXT, text}});
  ASSERT_TRUE(desktop.ClipboardText());
  EXPECT_FALSE(desktop.ClipboardNotForHistory());
}

// ---- The desktop services ----

TEST_F(ClipboardTest, TheDesktopServicesWriteColumnBlocksWhenAsked) {
  windowsDesktop desktop;
  ASSERT_TRUE(desktop.SetClipboardText("c", /*column_block=*/true));
  support::Result<std::pair<std::string, bool>> got = ClipboardTextWithFormat();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->second);
  ASSERT_TRUE(desktop.SetClipboardText("c", /*column_block=*/false));
  got = ClipboardTextWithFormat();
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->second);
}

}  // namespace
}  // namespace nodra::windows
