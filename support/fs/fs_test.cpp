/*
 * Tests the file readers, the atomic writer and the temporary-folder maker on real files, each
 * test in a testutil::TempDir of its own. Put and Slurp reach the disk through plain streams, so a
 * mistake in the functions under test cannot hide itself. The tables pair a file with a limit or
 * an expected error, and the two readers run on the same rows where their results can be compared.
 * POSIX and Windows add their own special files.
 */
#include "support/fs/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/testutil/env.h"
#include "support/testutil/procio.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace support::fs {
namespace {

namespace stdfs = std::filesystem;

// The stream closes on return, so a reader opened afterwards sees all the bytes. Binary mode keeps
// Windows from changing line ends.
void Put(const std::string& path, std::string_view data) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string Slurp(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted, because directory_iterator gives entries in no set order.
std::vector<std::string> Names(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(PathToUtf8(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ReadRegularFile, ReadsFilesUpToTheLimitAndThePrefixReaderCutsLongerOnes) {
  testutil::TempDir dir;
  struct Case {
    const char* name;
    std::string data;
    uint64_t max;
  };
  // A size equal to the limit passes, so the empty file is read even with limit 0: the reader
  // makes room for 0 + min(65536, 0 - 0 + 1) = 1 byte, reads end of file and returns nothing. "one
  // byte over" has 11 bytes against 10 and is refused.
  const Case cases[] = {
      {"empty", "", 0},
      {"small", "hello", 100},
      {"exactly the limit", std::string(70000, 'x'), 70000},
      {"binary with NULs", std::string("a\0b\0c", 5), 5},
      {"past one read buffer", std::string(200000, 'y'), 1 << 20},
      {"one byte over", "0123456789a", 10},
      {"limit 0", "abc", 0},
      {"over, past one read buffer", std::string(200000, 'z'), 150000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".bin");
    Put(path, c.data);
    auto whole = ReadRegularFile(path, c.max);
    if (c.data.size() <= c.max) {
      ASSERT_TRUE(whole.has_value()) << whole.error().Message();
      EXPECT_EQ(*whole, c.data);
    } else {
      ASSERT_FALSE(whole.has_value());
      EXPECT_TRUE(Is(whole.error(), kErrFileTooLarge)) << whole.error().Message();
    }
    auto prefix = ReadRegularFilePrefix(path, c.max);
    ASSERT_TRUE(prefix.has_value()) << prefix.error().Message();
    EXPECT_EQ(*prefix, c.data.substr(0, c.max));
  }
}

TEST(ReadRegularFile, RefusesWhatIsNoRegularFileOrTooLarge) {
  testutil::TempDir dir;
  const std::string over = dir.File("over.bin");
  Put(over, std::string(101, 'z'));
  // A sparse file far above the limit: refused from its size, not read.
  const std::string huge = dir.File("huge.bin");
  Put(huge, "");
  // 4 GiB is 2^32: a size kept in 32 bits would become 0 and slip under the limit.
  stdfs::resize_file(PathFromUtf8(huge), uint64_t{4} << 30);
  const std::string sub = dir.File("sub");
  stdfs::create_directory(PathFromUtf8(sub));

  struct Case {
    const char* name;
    std::string path;
    const Error* sentinel;  // nullptr: any error
    // Together with the path this is how the message must begin; the check is skipped when it is
    // empty. A missing file fails while opening, hence "open " in its row.
    const char* verb = "read ";
  };
  std::vector<Case> cases = {
      {"over the limit", over, &kErrFileTooLarge},
      {"sparse 4 GiB", huge, &kErrFileTooLarge},
      {"directory", sub, &kErrNotRegularFile},
      {"missing", dir.File("missing.bin"), nullptr, "open "},
  };
#ifdef _WIN32
  cases.push_back({"device NUL", "NUL", nullptr, ""});
#else
  // With no writer, a reader that opened this in blocking mode would hang the test, so finishing
  // at all is part of the check.
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({"FIFO without a writer", fifo, &kErrNotRegularFile});
  cases.push_back({"endless device", "/dev/zero", &kErrNotRegularFile});
  cases.push_back({"null device", "/dev/null", &kErrNotRegularFile});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Result<std::string>> got = {ReadRegularFile(c.path, 100)};
    // The prefix reader cuts long files instead; it refuses the rest alike.
    if (c.sentinel != &kErrFileTooLarge) got.push_back(ReadRegularFilePrefix(c.path, 100));
    for (const Result<std::string>& r : got) {
      ASSERT_FALSE(r.has_value());
      if (*c.verb != '\0') {
        EXPECT_TRUE(r.error().Message().starts_with(c.verb + c.path)) << r.error().Message();
      }
      if (c.sentinel != nullptr) {
        EXPECT_TRUE(Is(r.error(), *c.sentinel)) << r.error().Message();
      }
    }
  }
}

TEST(ReadRegularFilePrefix, ReadsNoFurtherThanTheLimit) {
  testutil::TempDir dir;
  // A sparse file of 3 GiB: its first 102,401 bytes, and about that much read.
  const std::string huge = dir.File("huge.bin");
  Put(huge, "head");
  stdfs::resize_file(PathFromUtf8(huge), uint64_t{3} << 30);
  // The count may be unavailable; without it the last check is skipped.
  const std::optional<uint64_t> before = testutil::BytesReadByProcess();
  auto got = ReadRegularFilePrefix(huge, 102401);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->size(), 102401u);
  EXPECT_EQ(got->substr(0, 5), std::string("head\0", 5));
  if (before) {
    // 200 KiB is 204,800 bytes, about twice the 102,401 asked for, which leaves room for other
    // reads by the process, while reading on through the 3 GiB would exceed it.
    EXPECT_LT(*testutil::BytesReadByProcess() - *before, uint64_t{200} * 1024);
  }
}

TEST(WriteFileAtomic, WritesAndReplacesLeavingNoTemporaryFile) {
  testutil::TempDir dir;
  const std::string path = dir.File("out.bin");
  // 21 bytes, against 9 in the second version: an overwrite in place without truncation would
  // leave old bytes at the end.
  ASSERT_TRUE(WriteFileAtomic(path, "first version, longer").has_value());
  EXPECT_EQ(Slurp(path), "first version, longer");

  // The length is given because a view made from "\0" alone would be empty.
  const std::string_view parts[] = {"head", std::string_view("\0", 1), "tail"};
  ASSERT_TRUE(WriteFileAtomic(path, parts).has_value());
  EXPECT_EQ(Slurp(path), std::string("head\0tail", 9));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.bin"});
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif
}

TEST(WriteFileAtomic, FailureKeepsTheOldFileAndNoTemporaryFile) {
  testutil::TempDir dir;
  // The destination is a non-empty folder: the rename fails after the
  // temporary file was written.
  const std::string busy = dir.File("busy");
  stdfs::create_directory(PathFromUtf8(busy));
  Put(dir.File("busy/keep.txt"), "kept");
  auto s = WriteFileAtomic(busy, "new");
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().Message().starts_with("rename ")) << s.error().Message();
  EXPECT_EQ(Slurp(dir.File("busy/keep.txt")), "kept");
  // The temporary file is made beside the destination, so a leftover would show up in this
  // listing.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"busy"});

  // A missing folder: nothing can be written.
  auto missing = WriteFileAtomic(dir.File("no/such/out.bin"), "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Message().starts_with("write ")) << missing.error().Message();
}

TEST(MakeTempDir, MakesNewPrivateFoldersInTheTemporaryFolder) {
  testutil::TempDir root;
  std::optional<testutil::ScopedEnv> temp;
  // temp_directory_path looks at different variables on POSIX and Windows, so all three point to
  // the test's folder.
  temp.emplace(std::initializer_list<const char*>{"TMPDIR", "TMP", "TEMP"}, root.str());
  Result<std::string> a = MakeTempDir("kavri-update");
  Result<std::string> b = MakeTempDir("kavri-update");
  ASSERT_TRUE(a) << a.error().Message();
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_NE(*a, *b);
  EXPECT_EQ(PathFromUtf8(*a).parent_path(), root.path());
  EXPECT_TRUE(PathToUtf8(PathFromUtf8(*a).filename()).starts_with("kavri-update"));
  EXPECT_TRUE(stdfs::is_directory(PathFromUtf8(*b)));
#ifndef _WIN32
  EXPECT_EQ(stdfs::status(PathFromUtf8(*a)).permissions() & stdfs::perms::all, stdfs::perms(0700));
#endif
  // A temporary folder that is gone.
  temp.reset();
  // This folder is not created; both the lookup of the folder and the mkdir in it report errors
  // that begin with "mkdtemp ".
  temp.emplace(std::initializer_list<const char*>{"TMPDIR", "TMP", "TEMP"}, root.File("gone"));
  Result<std::string> c = MakeTempDir("x-");
  temp.reset();
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Message().starts_with("mkdtemp ")) << c.error().Message();
}

}  // namespace
}  // namespace support::fs
