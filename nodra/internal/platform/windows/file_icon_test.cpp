// File icons from Wine's shell: 32-bit icons with alpha, 32 x 32 large and
// 16 x 16 small; a fresh prefix gives every type the same generic icon, for
// existing files and (by attributes) missing ones alike.
#include "nodra/internal/platform/windows/file_icon.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nodra/internal/platform/file_icon.h"
#include "nodra/internal/platform/windows/file_icon_testutil.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

// Neither SetUp nor TearDown clears these totals, so a test sets one to 0 before the calls whose
// count it checks.
std::atomic<int> g_attribute_lookups{0};
std::atomic<int> g_drive_queries{0};

// Counts the lookup, then gives the system's real answer, so existing and missing files still take
// their different ways through existsLocally.
DWORD WINAPI countedAttributes(const wchar_t* path) {
  g_attribute_lookups.fetch_add(1);
  return ::GetFileAttributesW(path);
}

// Drive Q: is a network drive.
UINT WINAPI drivesWithARemoteQ(const wchar_t* root) {
  g_drive_queries.fetch_add(1);
  // Comparing with the upper-case letter is enough: driveType indexes its table by letter - 'A'
  // and builds the root from that same letter.
  if (root[0] == L'Q') return DRIVE_REMOTE;
  return ::GetDriveTypeW(root);
}

// Runs each test in a single-threaded apartment with a real text file on disk and with both lookup
// procedures replaced by counting ones.
class FileIconTest : public testing::Test {
 protected:
  void SetUp() override {
    // S_FALSE, for an apartment the thread has already entered, is not negative and passes; it too
    // must be balanced by the CoUninitialize in TearDown.
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 0);
    wchar_t dir[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, dir), 0u);
    // The process id keeps test processes running at the same time from deleting each other's
    // file.
    file_ = std::wstring(dir) + L"nodra-file-icon-" + std::to_wstring(GetCurrentProcessId()) +
            L".txt";
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test asks for its icon.
    std::ofstream(file_.c_str()) << "text";
    std::u16string units(file_.begin(), file_.end());
    file_utf8_ = support::Utf16ToUtf8(units);
    ReplaceProcedure(procs::GetFileAttributesW, &countedAttributes);
    ReplaceProcedure(procs::GetDriveTypeW, &drivesWithARemoteQ);
    // A type remembered less than two seconds ago would be answered from the table and never reach
    // the replacement.
    forgetDriveTypes();
  }
  void TearDown() override {
    ReplaceProcedure<procs::FileAttributesFunc>(procs::GetFileAttributesW, nullptr);
    ReplaceProcedure<procs::DriveTypeFunc>(procs::GetDriveTypeW, nullptr);
    // Otherwise Q: could stay remembered as a network drive after the replacement is gone.
    forgetDriveTypes();
    DeleteFileW(file_.c_str());
    CoUninitialize();
  }
  // The shell's icon of the file, premultiplied as the result is.
  std::vector<uint8_t> shellPixels(UINT flags, int* side) {
    // Without SHGFI_USEFILEATTRIBUTES the shell reads the file itself, as FileIconBGRA does for a
    // path that exists.
    rawShellIcon raw = readShellIcon(file_.c_str(), 0, flags);
    EXPECT_TRUE(raw.ok);
    EXPECT_EQ(raw.width, raw.height);
    EXPECT_TRUE(platform::iconHasAlpha(raw.bgra)) << "Wine's icons carry alpha";
    platform::premultiplyIcon(raw.bgra);
    *side = raw.width;
    return raw.bgra;
  }

  std::wstring file_;
  std::string file_utf8_;
};

// The cases lie on both sides of the threshold: 9 and 16 come from the 16-pixel icon, while 17, 32
// and 64 come from the 32-pixel one.
TEST_F(FileIconTest, SmallSizesUseTheSmallIconAndOthersTheLargeOneScaled) {
  int small_side = 0, large_side = 0;
  const std::vector<uint8_t> small = shellPixels(SHGFI_SMALLICON, &small_side);
  const std::vector<uint8_t> large = shellPixels(SHGFI_LARGEICON, &large_side);
  ASSERT_EQ(small_side, 16);
  ASSERT_EQ(large_side, 32);
  ASSERT_NE(small.size(), large.size());
  struct Case {
    int size;
    const std::vector<uint8_t>* from;
    int side;
  } cases[] = {{16, &small, 16}, {9, &small, 16}, {17, &large, 32}, {32, &large, 32},
               {64, &large, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    support::Result<std::vector<uint8_t>> got = FileIconBGRA(file_utf8_, c.size);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    // For 16 and 32 FileIconBGRA returns the pixels without scaling, so equality here also needs
    // scaleIconNearest to change nothing when the sides match.
    EXPECT_EQ(*got, platform::scaleIconNearest(*c.from, c.side, c.side, c.size));
  }
}

TEST_F(FileIconTest, BadArgumentsAreRefusedBeforeTheShell) {
  struct Case {
    // A std::string built with an explicit length of 10 carries the NUL inside the third path; a
    // plain literal would end at "C:\a".
    std::string path;
    int size;
    std::string text;
  } cases[] = {{file_utf8_, 0, "windows: file icon size 0 is outside 1..512"},
               {file_utf8_, 513, "windows: file icon size 513 is outside 1..512"},
               {std::string("C:\\a\0b.txt", 10), 32, "windows: file icon path: invalid argument"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_attribute_lookups = 0;
    support::Result<std::vector<uint8_t>> got = FileIconBGRA(c.path, c.size);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.text);
    // A count of zero shows that the size check and the UTF-16 conversion both come before
    // existsLocally.
    EXPECT_EQ(g_attribute_lookups.load(), 0);
  }
}

// Paths that would reach a host are never looked up and get the icon of
// their extension, as a missing local file does.
TEST_F(FileIconTest, NetworkPathsAreAskedByNameOnly) {
  // The missing file on C: sets the reference icon: its one lookup fails, so the shell is asked by
  // attributes, as it is for the network paths below.
  g_attribute_lookups = 0;
  support::Result<std::vector<uint8_t>> generic = FileIconBGRA("C:\\no such folder\\x.txt", 32);
  ASSERT_TRUE(generic.has_value()) << generic.error().Message();
  EXPECT_EQ(g_attribute_lookups.load(), 1);
  struct Case {
    std::string path;
    int lookups;
  } cases[] = {{R"(\\host\share\x.txt)", 0},
               {R"(//host/share/x.txt)", 0},
               {R"(\\?\UNC\host\share\x.txt)", 0},
               {R"(\\.\host\x.txt)", 0},
               {R"(Q:\reports\x.txt)", 0},
               {R"(\\?\Q:\reports\x.txt)", 0},
               {file_utf8_, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    g_attribute_lookups = 0;
    support::Result<std::vector<uint8_t>> got = FileIconBGRA(c.path, 32);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(g_attribute_lookups.load(), c.lookups);
    EXPECT_EQ(*got, *generic);
  }
  g_drive_queries = 0;
  ASSERT_TRUE(FileIconBGRA(R"(\\host\share\x.txt)", 32).has_value());
  // A path naming a host is settled before driveType, so not even the drive's type is asked.
  EXPECT_EQ(g_drive_queries.load(), 0);
  // A drive's type is asked once for many rows.
  forgetDriveTypes();
  // The first call stores the type in slot 'Q' - 'A' = 16; the lower-case path finds it there
  // while it is under 2000 ms old, so the total stays at 1.
  ASSERT_TRUE(FileIconBGRA(R"(Q:\a.txt)", 32).has_value());
  ASSERT_TRUE(FileIconBGRA(R"(q:\b\c.txt)", 32).has_value());
  EXPECT_EQ(g_drive_queries.load(), 1);
}

// The calling thread needs no apartment of its own: the request enters one.
TEST_F(FileIconTest, AThreadWithoutAnApartmentGetsTheIcon) {
  support::Result<std::vector<uint8_t>> here = FileIconBGRA(file_utf8_, 32);
  ASSERT_TRUE(here.has_value()) << here.error().Message();
  // Starts as an error, so the assertion below fails unless the thread stores a result.
  support::Result<std::vector<uint8_t>> there = support::Err("not run");
  // The new thread never calls CoInitializeEx itself, and the immediate join makes its result safe
  // to read here.
  std::thread([&] { there = FileIconBGRA(file_utf8_, 32); }).join();
  ASSERT_TRUE(there.has_value()) << there.error().Message();
  EXPECT_EQ(*there, *here);
}

}  // namespace
}  // namespace nodra::windows
