/*
 * Tests the attachment functions and the text hash against real files in temporary folders.
 * WriteAttachment is checked for its file names, for skipping content that is already stored, for
 * simultaneous writers and for its error text. ImageHashOf must give the hash of the same bytes
 * whether they come from a file or a data URL, and nothing for unusable content. ClearSessionRoot
 * must leave an empty session folder and its neighbours untouched.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/stablehash/stablehash.h"
#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "internal/store/testutil.h"
#include "support/base64/base64.h"
#include "support/testutil/handover.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kavri::store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string ReadAll(const fs::path& p) {
  // Binary mode keeps Windows from translating line ends, so the comparison sees the stored bytes.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(detail::PathToUtf8(e.path().filename()));
  // Directory iteration has no fixed order.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TextHash, LineEndsAreNormalised) {
  // This is the value of Text("a\nb"), so the line end must become a single LF before hashing.
  EXPECT_EQ(static_cast<uint64_t>(CalcTextHash("a\r\nb")), 0x3f6f0735e841332dULL);
  EXPECT_EQ(CalcTextHash("a\r\nb"), CalcTextHash("a\nb"));
  EXPECT_EQ(CalcTextHash("a\rb"), CalcTextHash("a\nb"));
  EXPECT_EQ(CalcTextHash("x\r"), CalcTextHash("x\n"));
  // Read from the left this is a lone CR, a CRLF pair and a lone LF: three line ends, not four.
  EXPECT_EQ(CalcTextHash("\r\r\n\n"), CalcTextHash("\n\n\n"));
  EXPECT_EQ(CalcTextHash("abc"), -1222198482973350627LL);
  EXPECT_NE(CalcTextHash("a\n\nb"), CalcTextHash("a\nb"));
}

TEST(Magic, ImageExtensions) {
  struct Case {
    std::string data;
    const char* want;
  };
  // Accepted signatures stand next to inputs cut one byte short, such as the 7-byte PNG and the
  // 11-byte RIFF header. Samples with NUL bytes are given an explicit length, because a plain
  // literal would end at the first NUL.
  const Case cases[] = {
      {"GIF87a....", "gif"},
      {"GIF8", "gif"},
      {"GIF", ""},
      {std::string("\x89PNG\r\n\x1a\n", 8) + "rest", "png"},
      {std::string("\x89PNG\r\n\x1a", 7), ""},
      {"\xff\xd8\xff", "jpg"},
      {"\xff\xd8", ""},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), ""},
      {std::string("RIFF\0\0\0\0WEB", 11), ""},
      {"BM", "bmp"},
      {"B", ""},
      {"", ""},
      {"plain text", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageExtensionFromMagic(c.data), c.want) << c.data;
}

TEST(Attachments, NamedByTheHashOfTheBytes) {
  TempDir dir;
  const std::string root = dir.File("attachments");
  auto path = WriteAttachment(root, "abc", "png");
  ASSERT_TRUE(path.has_value()) << path.error().Message();
  // The hexadecimal part is Bytes("abc") printed in lower case; the extension is passed by the
  // caller and not derived from the content, which is no PNG here.
  EXPECT_EQ(detail::PathFromUtf8(*path), detail::PathFromUtf8(root) / "img_4aa3e4b34416e6c9.png");
  EXPECT_EQ(ReadAll(detail::PathFromUtf8(*path)), "abc");
  // No leading zeros, no sign.
  const std::string data = "x";
  auto other = WriteAttachment(root, data, "gif");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(detail::PathToUtf8(detail::PathFromUtf8(*other).filename()),
            fmt::format("img_{:x}.gif", stablehash::Bytes(data)));
  auto dot = WriteAttachment(root, "empty ext", "");
  ASSERT_TRUE(dot.has_value());
  // The dot belongs to the name format, so an empty extension still leaves it at the end.
  EXPECT_TRUE(dot->ends_with("."));
  // Only the final files remain: no temporary file is left.
  for (const std::string& n : Names(detail::PathFromUtf8(root)))
    EXPECT_TRUE(n.starts_with("img_")) << n;
}

TEST(Attachments, SameBytesAreWrittenOnce) {
  TempDir dir;
  const std::string root = dir.File("a");
  auto first = WriteAttachment(root, "image bytes", "png");
  ASSERT_TRUE(first.has_value());
  const fs::path p = detail::PathFromUtf8(*first);
  // Mark the file so a rewrite would show.
  const auto old_time = fs::last_write_time(p) - std::chrono::hours(1);
  // A whole hour back is far more than the resolution of file times, so a rewrite could not end up
  // with the same time.
  fs::last_write_time(p, old_time);
  auto second = WriteAttachment(root, "image bytes", "png");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(fs::last_write_time(p), old_time);

  // Right name, wrong size: replaced.
  { std::ofstream(p, std::ios::binary | std::ios::trunc) << "short"; }
  // The file now has 5 bytes and the data 11, so the size check fails and the content is written
  // again.
  auto third = WriteAttachment(root, "image bytes", "png");
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(ReadAll(p), "image bytes");
}

// Writers of the same bytes at the same moment (the capture task and the
// sync task) all succeed and leave one whole file.
TEST(Attachments, ConcurrentWritesOfTheSameBytes) {
  TempDir dir;
  const std::string root = dir.File("att");
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  support::testutil::StartLine start(kThreads);
  // Each thread writes only its own slots, and they are read after the joins, so no lock is
  // needed.
  std::vector<std::string> errors(kThreads);
  std::vector<std::vector<std::string>> paths(kThreads, std::vector<std::string>(kRounds));
  auto data_of = [](int round) {
    // Round 0 gives 65536 times 'a', round 1 gives 65537 times 'b', and so on up to 't'. The
    // contents differ between rounds but agree between threads, which is why 20 files are expected
    // from 160 calls.
    return std::string(64 * 1024 + round, static_cast<char>('a' + round));
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const std::string data = data_of(r);
        EXPECT_TRUE(start.arriveAndWait());  // every round's file is new to all writers
        auto p = WriteAttachment(root, data, "png");
        if (!p) {
          errors[t] = p.error().Message();
        } else {
          paths[t][r] = *p;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(errors[t], "") << t;
    // Writers that lost the race must return the same path as the one whose file stayed.
    EXPECT_EQ(paths[t], paths[0]) << t;
  }
  for (int r = 0; r < kRounds; ++r) {
    EXPECT_EQ(ReadAll(detail::PathFromUtf8(paths[0][r])), data_of(r)) << r;
  }
  // One file per content, no temporary file left.
  EXPECT_EQ(Names(detail::PathFromUtf8(root)).size(), static_cast<size_t>(kRounds));
}

TEST(Attachments, DirectoryThatCannotBeCreated) {
  TempDir dir;
  { std::ofstream(dir.path() / "file") << "x"; }
  // The parent "file" is a regular file, so no folder can be made below it.
  auto p = WriteAttachment(dir.File("file/sub"), "abc", "png");
  ASSERT_FALSE(p.has_value());
  EXPECT_TRUE(p.error().Message().starts_with("attachments: mkdir: ")) << p.error().Message();
}

TEST(Attachments, ImageHashOf) {
  TempDir dir;
  // Only the signature is real PNG data; the hash is taken over raw bytes and the image is not
  // decoded.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\x07');
  const int64_t want = static_cast<int64_t>(stablehash::Bytes(png));
  auto file = WriteAttachment(dir.File("att"), png, "png");
  ASSERT_TRUE(file.has_value());

  std::string b64 = support::base64::Encode(png);
  std::string broken;
  // The 108 bytes encode to 144 characters, which gives seven lines of 20 and one of 4, each ended
  // by CRLF. ImageHashOf must drop these line ends before it decodes.
  for (size_t i = 0; i < b64.size(); i += 20) broken += b64.substr(i, 20) + "\r\n";

  struct Case {
    std::string content;
    std::optional<int64_t> want;
  };
  // Content is trimmed first, then read as a data URL if it starts with lower-case "data:", and
  // otherwise as a path. A missing comma, an empty payload and bad base64 all give no hash.
  const Case cases[] = {
      {*file, want},
      {" \n\t" + *file + "\n  ", want},
      {"data:image/png;base64," + b64, want},
      {"data:image/png;base64," + broken, want},
      {"data:," + b64, want},  // the media type is not looked at
      {"data:image/png;base64", std::nullopt},
      {"data:image/png;base64,", std::nullopt},
      {"data:image/png;base64,\r\n", std::nullopt},
      {"data:image/png;base64,!!!!", std::nullopt},
      {"DATA:image/png;base64," + b64, std::nullopt},  // a path, which does not exist
      {detail::PathToUtf8(dir.path()), std::nullopt},  // a directory
      {dir.File("missing.png"), std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageHashOf(c.content), c.want) << c.content;
}

// An image row keeps the user's path when capture refused the file (too large),
// and a path can name anything: the hash reads regular files of at most 64 MiB
// and nothing else, and never waits.
TEST(Attachments, ImageHashOfReadsOnlyBoundedRegularFiles) {
  TempDir dir;
  const std::string at_limit = dir.File("at-limit.png");
  const std::string over = dir.File("over.png");
  { std::ofstream(detail::PathFromUtf8(at_limit)) << "x"; }
  { std::ofstream(detail::PathFromUtf8(over)) << "x"; }
  // Sparse: the zero bytes cost no disk.
  fs::resize_file(detail::PathFromUtf8(at_limit), kMaxImageHashBytes);
  // One byte over the limit must give no hash at all, not the hash of a shortened read.
  fs::resize_file(detail::PathFromUtf8(over), kMaxImageHashBytes + 1);
  // Growing a file fills it with zero bytes, so the expected content is the 'x' followed by zeros.
  std::string at_limit_bytes(kMaxImageHashBytes, '\0');
  at_limit_bytes[0] = 'x';
  EXPECT_EQ(ImageHashOf(at_limit), static_cast<int64_t>(stablehash::Bytes(at_limit_bytes)));
  at_limit_bytes = {};
  EXPECT_EQ(ImageHashOf(over), std::nullopt);
#ifndef _WIN32
  const std::string fifo = dir.File("pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing has the pipe open for writing, so an ordinary blocking open for reading would hang the
  // test here.
  EXPECT_EQ(ImageHashOf(fifo), std::nullopt);
  // This device has no end, so reading until the end of the file would not finish.
  EXPECT_EQ(ImageHashOf("/dev/zero"), std::nullopt);
#else
  // NUL is the null device of Windows, which can be opened by name but is not a regular file.
  EXPECT_EQ(ImageHashOf("NUL"), std::nullopt);
#endif
}

TEST(Attachments, ClearSessionRoot) {
  TempDir dir;
  const std::string data_dir = dir.File("data");
  // A missing folder is no failure; it is created.
  ASSERT_TRUE(ClearSessionRoot(data_dir).has_value());
  const fs::path session = detail::PathFromUtf8(data_dir) / "session";
  EXPECT_TRUE(fs::is_directory(session));

  fs::create_directories(session / "attachments");
  { std::ofstream(session / "attachments" / "img_1.png") << "x"; }
  { std::ofstream(detail::PathFromUtf8(data_dir) / "kavri.db") << "keep"; }
  // The folder now holds a subfolder with a file, so this call takes the removal path, unlike the
  // last call below. The database beside it lies outside "session" and must survive.
  ASSERT_TRUE(ClearSessionRoot(data_dir).has_value());
  EXPECT_TRUE(fs::is_directory(session));
  EXPECT_TRUE(fs::is_empty(session));
  EXPECT_TRUE(fs::exists(detail::PathFromUtf8(data_dir) / "kavri.db"));
  // An empty folder stays a folder.
  ASSERT_TRUE(ClearSessionRoot(data_dir).has_value());
  EXPECT_TRUE(fs::is_directory(session));
}

}  // namespace
}  // namespace kavri::store
