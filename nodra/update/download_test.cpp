/*
 * Runs downloads against a local HTTPS test server and judges them by the file left on disk, the
 * progress steps and the server's log of ranges and statuses. The fixture serves 5000 fixed bytes
 * under a fresh name; a test then places a partial file or sets a server fault, runs the client
 * and compares. Some tests call SetUp again midway to get a new name with an empty log, while the
 * folder and the recorded steps carry over. The plain tests at the end call the helpers directly:
 * the keyed lock, the file name, the range check, the check of a finished file and the opening of
 * a partial one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nodra/update/client.h"
#include "nodra/update/update_internal.h"
#include "nodra/update/update_testing.h"
#include "support/crypto/crypto.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace nodra::update {
namespace {

namespace fs = std::filesystem;
using testing::GetServer;
using Steps = std::vector<std::pair<int64_t, int64_t>>;

// Gives the int64 pair type that steps_ holds, so that EXPECT_EQ can compare plain numbers with
// it.
std::pair<int64_t, int64_t> Step(int64_t done, int64_t total) { return {done, total}; }

// The same seed gives the same bytes on every platform, as the standard fixes the output of
// mt19937.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

std::string Digest(std::string_view bytes) {
  return support::crypto::HexLower(support::crypto::AsBytes(support::crypto::Sha256(bytes)));
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#ifndef _WIN32
// Only the permission bits. A file that cannot be examined gives 0, which no test expects.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}
#endif

// Each test serves its own asset under a path of its own, into a folder of
// its own.
class DownloadTest : public ::testing::Test {
 protected:
  const testing::Server& server_ = GetServer();
  support::testutil::TempDir temp_;
  fs::path dir_ = temp_.path() / "updates";
  std::string name_;
  // Far below the 64 KiB block of Transfer, so the whole body reaches the file in one flush at the
  // end and progress has few steps.
  std::string bytes_ = RandomBytes(5000, 7);
  Asset asset_;
  std::mutex mu_;
  Steps steps_;

  void SetUp() override {
    static std::atomic<int> n{0};
    // The counter separates the tests of one process, the random part separates processes that
    // might share a server.
    name_ = fmt::format("asset-{}-{:08x}.exe", n.fetch_add(1), std::random_device{}());
    server_.Put(name_, bytes_);
    asset_ = Asset{"windows",
                   "amd64",
                   "nsis",
                   server_.URL("/" + name_),
                   static_cast<int64_t>(bytes_.size()),
                   Digest(bytes_),
                   {}};
  }

  // An empty ca means the one that signed the test server. The stall limit is cut to one second so
  // that the silence tests end soon.
  Client MakeClient(std::string ca = "") {
    support::Result<Client> c =
        New("https://example.com/feed.json", {std::string(32, 'k')}, "", "", "1.0.0",
            HTTPClient{std::chrono::milliseconds(0), {}, ca.empty() ? server_.ca : ca}, 0, nullptr);
    SUPPORT_CHECK(c.has_value(), "test client");
    SetStall(*c, std::chrono::seconds(1));
    return *c;
  }

  ProgressFunc Record() {
    return [this](int64_t done, int64_t total) {
      std::scoped_lock lock(mu_);
      steps_.emplace_back(done, total);
    };
  }

  // A progress function passed in replaces Record. steps_ then stays empty, and ExpectDone would
  // fail on it.
  support::Result<std::string> Run(ProgressFunc progress = nullptr, std::stop_token stop = {}) {
    return MakeClient().Download(stop, support::PathToUtf8(dir_), progress ? progress : Record(),
                                 asset_);
  }

  // Must follow the name DownloadFile builds. asset_.SHA256 is in lower case already, so no
  // conversion is needed.
  fs::path Partial() const { return dir_ / (".nodra-update-" + asset_.SHA256 + ".part"); }
  fs::path Final() const { return dir_ / name_; }
  void PutPartial(std::string_view bytes) {
    fs::create_directories(dir_);
    WriteFile(Partial(), bytes);
  }
  std::vector<std::string> Log() const { return server_.Log("/" + name_); }
  // A log line as the server writes it; "-" as the range stands for a request without a Range
  // header.
  std::string Line(std::string_view range, int status) const {
    return fmt::format("GET /{} {} {}", name_, range, status);
  }

  // Checks the returned path, the content, that the partial file is gone and that progress ended
  // at the full size. A failed ASSERT leaves only this helper, and the test goes on.
  void ExpectDone(const support::Result<std::string>& r) {
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(fs::path(support::PathFromUtf8(*r)), Final());
    EXPECT_EQ(ReadFile(Final()), bytes_);
    EXPECT_FALSE(fs::exists(Partial()));
    std::scoped_lock lock(mu_);
    ASSERT_FALSE(steps_.empty());
    EXPECT_EQ(steps_.back(), std::make_pair(asset_.Size, asset_.Size));
  }
};

TEST_F(DownloadTest, FreshDownload) {
  ExpectDone(Run());
  EXPECT_EQ(Log(), std::vector<std::string>{Line("-", 200)});
  // FetchFile reports the starting point before it sends the request.
  EXPECT_EQ(steps_.front(), Step(0, 5000));
#ifndef _WIN32
  EXPECT_EQ(Mode(dir_), 0755u);
  EXPECT_EQ(Mode(Final()), 0644u);
#endif
  // Present and proven: used without any request.
  steps_.clear();
  ExpectDone(Run());
  EXPECT_EQ(Log().size(), 1u);
  // The second run ends at Holds, which reports the full size once and sends nothing, so the log
  // keeps its single line.
  EXPECT_EQ(steps_, (Steps{{5000, 5000}}));
}

TEST_F(DownloadTest, ResumesWithARangeRequest) {
  PutPartial(std::string_view(bytes_).substr(0, 1000));
  ExpectDone(Run());
  EXPECT_EQ(Log(), std::vector<std::string>{Line("bytes=1000-", 206)});
  EXPECT_EQ(steps_.front(), Step(1000, 5000));
  // A step below 1000 would mean that the transfer had started over.
  for (const auto& [done, total] : steps_) EXPECT_GE(done, 1000);
}

// Answers that make the download start over from byte 0.
TEST_F(DownloadTest, StartsOverWhenTheRangeIsIgnoredOrGarbled) {
  // want_log holds range and status of each expected request. A 200 to a range needs one request,
  // since its body is used directly; the other two cases need a second one without a range.
  struct Case {
    const char* name;
    std::string kind, value;
    std::vector<std::string> want_log;
  } cases[] = {
      {"200 to a range", "ignore-range", "", {"bytes=1000- 200"}},
      {"another range", "content-range", "bytes 0-4999/5000", {"bytes=1000- 206", "- 200"}},
      {"416 to a resume", "range-416", "", {"bytes=1000- 416", "- 200"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // a fresh asset path
    steps_.clear();
    PutPartial(std::string_view(bytes_).substr(0, 1000));
    server_.Fault("/" + name_, c.kind, c.value);
    ExpectDone(Run());
    std::vector<std::string> want;
    for (const std::string& l : c.want_log) want.push_back(fmt::format("GET /{} {}", name_, l));
    EXPECT_EQ(Log(), want);
    ASSERT_GE(steps_.size(), 2u);
    // The first step is FetchFile reporting the 1000 bytes found, the second is start_over falling
    // back to 0.
    EXPECT_EQ(steps_[0], Step(1000, 5000));
    EXPECT_EQ(steps_[1], Step(0, 5000));
  }
}

// After a start over the attempt is not a resumed one: a wrong digest then
// is final, with no second attempt.
TEST_F(DownloadTest, AStartOverIsNotResumed) {
  PutPartial(std::string_view(bytes_).substr(0, 1000));
  server_.Fault("/" + name_, "ignore-range");
  // Starts as true, so the check below shows that FetchFile really cleared it. FetchFile is called
  // directly because Download does not reveal the flag.
  bool resumed = true;
  const Client client = MakeClient();
  support::Status s = FetchFile({}, ConfigOf(client), asset_.URL, asset_.Size, asset_.SHA256,
                                Record(), support::PathToUtf8(Partial()), resumed);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_FALSE(resumed);
  // Still under its partial name: the rename belongs to DownloadFile.
  EXPECT_EQ(ReadFile(Partial()), bytes_);
}

// At offset 0 there is no range to give up, so Transfer returns the 416 as a final error and does
// not ask again.
TEST_F(DownloadTest, A416FromTheStartFails) {
  server_.Fault("/" + name_, "range-416");
  support::Result<std::string> r = Run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            fmt::format("update: {}: 416 Requested Range Not Satisfiable", asset_.URL));
  EXPECT_FALSE(support::Is(r.error(), kErrInterrupted));
  EXPECT_FALSE(fs::exists(Partial()));  // empty at the end of the attempt
}

// The file has 5005 bytes. OpenPartial reads 5001 of them, sees that it is too long and empties
// it, so the request carries no range.
TEST_F(DownloadTest, AnOverlongPartialIsCutBeforeTheRequest) {
  PutPartial(bytes_ + "extra");
  ExpectDone(Run());
  EXPECT_EQ(Log(), std::vector<std::string>{Line("-", 200)});
  EXPECT_EQ(steps_.front(), Step(0, 5000));
}

// The 1000 wrong bytes and 4000 right ones add up to 5000, so only the digest reveals the mistake.
// As the attempt was resumed, DownloadFile makes a second one from byte 0.
TEST_F(DownloadTest, AWrongResumedFileIsFetchedOnceMore) {
  PutPartial(RandomBytes(1000, 99));  // not a prefix of the asset
  ExpectDone(Run());
  EXPECT_EQ(Log(), (std::vector<std::string>{Line("bytes=1000-", 206), Line("-", 200)}));

  // When the second attempt fails too, the mismatch is the answer.
  SetUp();
  // Changes the name of the partial file too, so it must come before PutPartial.
  asset_.SHA256 = Digest("something else");
  PutPartial(std::string_view(bytes_).substr(0, 1000));
  support::Result<std::string> r = Run();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrChecksumMismatch)) << r.error().Message();
  // The message carries the digest of the bytes received, not the one that was asked for.
  EXPECT_EQ(r.error().Message(), "update: download does not match its checksum: " + Digest(bytes_));
  EXPECT_EQ(Log(), (std::vector<std::string>{Line("bytes=1000-", 206), Line("-", 200)}));
  EXPECT_FALSE(fs::exists(Partial()));
  EXPECT_FALSE(fs::exists(Final()));
}

TEST_F(DownloadTest, OneByteMoreThanDeclared) {
  // The server now sends 5001 bytes while asset_ still declares 5000. Transfer takes up to size +
  // 1, so the message can state 5001.
  server_.Put(name_, bytes_ + "!");
  support::Result<std::string> r = Run();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrSizeMismatch));
  EXPECT_EQ(
      r.error().Message(),
      "update: download does not match its declared size: got 5001 bytes, feed declares 5000");
  EXPECT_FALSE(fs::exists(Partial()));
  // Fewer bytes than declared, the body ending normally, is a mismatch too.
  SetUp();
  server_.Put(name_, bytes_.substr(0, 4000));
  r = Run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(
      r.error().Message(),
      "update: download does not match its declared size: got 4000 bytes, feed declares 5000");
}

// The server sends 2000 bytes and then nothing. After one second poll stops the request, and the
// tail still in the buffer is written before the error is returned.
TEST_F(DownloadTest, SilenceIsAStall) {
  server_.Fault("/" + name_, "silence", "2000");
  support::Result<std::string> r = Run();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrInterrupted));
  EXPECT_EQ(r.error().Message(),
            fmt::format("update: download interrupted: {}: nothing arrived for 1s", asset_.URL));
  // What arrived stays for the next attempt, which resumes from it.
  EXPECT_EQ(ReadFile(Partial()), bytes_.substr(0, 2000));
#ifndef _WIN32
  // The wider mode is set only after the digest matched.
  EXPECT_EQ(Mode(Partial()), 0600u);
#endif
  ExpectDone(Run());
  // Only the missing 3000 bytes are asked for, and the digest continues from the 2000 on disk.
  EXPECT_EQ(Log().back(), Line("bytes=2000-", 206));
}

// The 2000 bytes are less than a block, so progress reports them only in the last flush, after the
// stall has ended the request. The callback then requests the stop, and interruption looks at the
// caller's stop before the stall, hence "context canceled".
TEST_F(DownloadTest, CancellingAnActiveDownload) {
  server_.Fault("/" + name_, "silence", "2000");
  std::stop_source stop;
  support::Result<std::string> r = Run(
      [&](int64_t done, int64_t) {
        if (done == 2000) stop.request_stop();
      },
      stop.get_token());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrInterrupted));
  EXPECT_TRUE(support::Is(r.error(), kErrContextCanceled));
  EXPECT_EQ(r.error().Message(), "update: download interrupted: context canceled");
}

TEST_F(DownloadTest, AWrongFinalFileIsReplaced) {
  fs::create_directories(dir_);
  // Type and length pass in Holds, so only the hash can refuse the file. The rename then replaces
  // it.
  WriteFile(Final(), RandomBytes(5000, 3));  // the right length, another digest
  ExpectDone(Run());
  EXPECT_EQ(Log().size(), 1u);
}

// These statuses are neither 206 nor 416, so Transfer returns before start_over and the 1000 bytes
// stay. interrupted separates the ones worth another try from the final ones.
TEST_F(DownloadTest, AnswersThatKeepThePartial) {
  struct Case {
    const char* name;
    std::string kind, value;
    bool interrupted;
    std::string want;  // message, "" to skip
  } cases[] = {
      {"503", "status", "503", true,
       "update: download interrupted: URL: update: URL: 503 Service Unavailable"},
      {"429", "status", "429", true, ""},
      {"404", "status", "404", false, "update: URL: 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    PutPartial(std::string_view(bytes_).substr(0, 1000));
    server_.Fault("/" + name_, c.kind, c.value);
    support::Result<std::string> r = Run();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(support::Is(r.error(), kErrInterrupted), c.interrupted) << r.error().Message();
    if (!c.want.empty()) {
      std::string want = c.want;
      // Puts the real address in place of each "URL". The loop ends only because the address does
      // not contain that text itself.
      for (size_t at; (at = want.find("URL")) != std::string::npos;)
        want.replace(at, 3, asset_.URL);
      EXPECT_EQ(r.error().Message(), want);
    }
    EXPECT_EQ(ReadFile(Partial()), bytes_.substr(0, 1000));
  }
}

// Transfer returns a certificate error and a redirect away from https as they are, without
// wrapping them as interruptions, because trying again would not help.
TEST_F(DownloadTest, RefusalsComeBackUnchanged) {
  // A certificate from another CA.
  support::Result<std::string> r =
      MakeClient(server_.other_ca).Download({}, support::PathToUtf8(dir_), nullptr, asset_);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), support::http::kErrCertificate)) << r.error().Message();
  EXPECT_FALSE(support::Is(r.error(), kErrInterrupted));

  // A redirect away from https.
  server_.Fault("/" + name_, "redirect-http");
  r = Run();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrNotHTTPS)) << r.error().Message();
  EXPECT_FALSE(support::Is(r.error(), kErrInterrupted));

  // A redirect within https is followed.
  server_.Fault("/" + name_, "redirect", "2");
  ExpectDone(Run());
}

// Nothing listens on port 1: a network failure is an interruption, and the
// partial file stays.
TEST_F(DownloadTest, ANetworkFailureIsAnInterruption) {
  PutPartial(std::string_view(bytes_).substr(0, 1000));
  asset_.URL = "https://127.0.0.1:1/" + name_;
  support::Result<std::string> r = Run();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrInterrupted)) << r.error().Message();
  // rfind with position 0 tests for a prefix. The rest of the message comes from the system and
  // differs between platforms.
  EXPECT_EQ(r.error().Message().rfind(
                fmt::format("update: download interrupted: {}: update: http: GET {}: ", asset_.URL,
                            asset_.URL),
                0),
            0u)
      << r.error().Message();
  EXPECT_EQ(ReadFile(Partial()), bytes_.substr(0, 1000));
}

// Both refusals, the bad format and the size limit, come before the first request, which the empty
// log confirms.
TEST_F(DownloadTest, TheAssetIsCheckedFirst) {
  Asset bad = asset_;
  bad.Format = "msi";
  support::Result<std::string> r =
      MakeClient().Download({}, support::PathToUtf8(dir_), nullptr, bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrInvalidFeed));
  EXPECT_EQ(r.error().Message(), "update: invalid feed: format \"msi\" is not zip, nsis or tar.gz");

  support::Result<Client> small =
      New("https://example.com/feed.json", {std::string(32, 'k')}, "", "", "1.0.0",
          HTTPClient{std::chrono::milliseconds(0), {}, server_.ca}, 4999, nullptr);
  r = small->Download({}, support::PathToUtf8(dir_), nullptr, asset_);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrTooLarge));
  EXPECT_EQ(r.error().Message(),
            "update: response is larger than allowed: archive is 5000 bytes, limit is 4999");
  EXPECT_TRUE(Log().empty());

  small = New("https://example.com/feed.json", {std::string(32, 'k')}, "", "", "1.0.0",
              HTTPClient{std::chrono::milliseconds(0), {}, server_.ca}, 5000, nullptr);
  // A limit equal to the size is accepted.
  ExpectDone(small->Download({}, support::PathToUtf8(dir_), Record(), asset_));
}

// The first progress call comes from FetchFile, when the lock on the partial file is already held.
// The second download therefore waits in Lock and then finds the finished file, which is why the
// log shows one request.
TEST_F(DownloadTest, TwoDownloadsOfOneAsset) {
  std::promise<void> second_started;
  std::shared_future<void> started = second_started.get_future().share();
  std::future<support::Result<std::string>> second;
  bool launched = false;
  // The first holds the partial file while the second is started.
  support::Result<std::string> first = Run([&](int64_t, int64_t) {
    // Progress is called several times, but the second download is to be started once.
    if (launched) return;
    launched = true;
    second = std::async(std::launch::async, [&] {
      second_started.set_value();
      return MakeClient().Download({}, support::PathToUtf8(dir_), nullptr, asset_);
    });
    // Waits only until the other thread runs, not until its download ends; that would be a
    // deadlock, as it needs the lock held here.
    started.wait();
  });
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  support::Result<std::string> r = second.get();
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(*r, *first);
  EXPECT_EQ(ReadFile(Final()), bytes_);
  EXPECT_EQ(Log().size(), 1u);
}

TEST(KeyedLock, AWaiterHonoursCancellation) {
  support::testutil::TempDir temp;
  const std::string path = support::PathToUtf8(temp.path() / "a.part");
  KeyedLock& lock = ProcessKeyedLock();
  support::Result<KeyedLock::Held> held = lock.Lock({}, path);
  ASSERT_TRUE(held.has_value());
  std::stop_source stop;
  // Asked for on another thread, since the lock is not recursive and would block this one.
  auto waiter = std::async(std::launch::async, [&] { return lock.Lock(stop.get_token(), path); });
  // Still not ready after 50 ms: the waiter is blocked by the holder.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  stop.request_stop();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  support::Result<KeyedLock::Held> r = waiter.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrInterrupted));
  EXPECT_EQ(r.error().Message(), "update: download interrupted: context canceled");

  // Released, the key is free again.
  { KeyedLock::Held gone = std::move(*held); }
  auto next = std::async(std::launch::async, [&] { return lock.Lock({}, path); });
  ASSERT_EQ(next.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(next.get().has_value());
}

// Covers trailing slashes, dot names, characters Windows refuses and addresses without a path. The
// %3A and %5C cases show that the checks see the decoded path; query and fragment play no part in
// the name.
TEST(AssetFileName, Names) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://example.com/dl/kavri-setup.exe", "kavri-setup.exe"},
      {"https://example.com/releases/download/", "download"},
      {"https://example.com/releases/download//", "download"},
      {"https://example.com/a/.", "update-archive"},
      {"https://example.com/a/..", "update-archive"},
      {"https://example.com/a/c:d", "update-archive"},
      {"https://example.com/a/c%3Ad", "update-archive"},
      {"https://example.com/a/x%5Cy.zip", "y.zip"},
      {"https://example.com/a/%22q%22", "update-archive"},
      {"https://example.com/a/b.zip?name=c/d#e", "b.zip"},
      {"https://example.com", "update-archive"},
      {"https://example.com/", "update-archive"},
      {"not a url", "update-archive"},
  };
  for (const Case& c : cases) {
    Asset a;
    a.URL = c.url;
    EXPECT_EQ(AssetFileName(a), c.want) << c.url;
  }
}

TEST(RangeFrom, ExactTexts) {
  struct Case {
    const char* header;
    bool want;
  } cases[] = {
      {"bytes 1000-4999/5000", true},   {"bytes 1000-4999/*", true},
      {"bytes 0-4999/5000", false},     {"bytes 1000-4998/5000", false},
      {"bytes 1000-4999/5001", false},  {"bytes  1000-4999/5000", false},
      {"bytes=1000-4999/5000", false},  {"bytes 1000-4999/5000 ", false},
      {"bytes 01000-4999/5000", false}, {"", false},
  };
  // Offset 1000 and size 5000, so the only accepted last position is 4999.
  for (const Case& c : cases) EXPECT_EQ(RangeFrom(c.header, 1000, 5000), c.want) << c.header;
}

TEST(Holds, OnlyARegularFileWithTheBytes) {
  support::testutil::TempDir temp;
  const std::string bytes = RandomBytes(3000, 1);
  std::string digest = Digest(bytes);
  const fs::path file = temp.path() / "f";
  WriteFile(file, bytes);
  const std::string name = support::PathToUtf8(file);
  EXPECT_TRUE(Holds(name, 3000, digest));
  // Turns the digest to upper case; the comparison must not depend on the letter case.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(Holds(name, 3000, digest));
  EXPECT_FALSE(Holds(name, 2999, digest));
  EXPECT_FALSE(Holds(name, 3000, Digest("other")));
  EXPECT_FALSE(Holds(support::PathToUtf8(temp.path() / "missing"), 3000, digest));
  // A folder passes neither as a file nor as an empty one: the type is checked before the length.
  EXPECT_FALSE(Holds(support::PathToUtf8(temp.path()), 0, Digest("")));
#ifndef _WIN32
  fs::create_symlink(file, temp.path() / "link");
  // The link leads to the right bytes but is refused, since Holds examines the link itself.
  EXPECT_FALSE(Holds(support::PathToUtf8(temp.path() / "link"), 3000, digest));
#endif
}

TEST(OpenPartial, ReadsWhatIsThereAndClearsWhatIsNotAFile) {
  support::testutil::TempDir temp;
  const fs::path p = temp.path() / "x.part";
  // A folder where the partial file goes: removed when empty, else an error.
  fs::create_directories(p / "inner");
  // The folder is not empty, so remove fails and OpenPartial returns the error instead of deleting
  // its content.
  support::Result<OpenedPartial> o = OpenPartial(support::PathToUtf8(p), 10);
  ASSERT_FALSE(o.has_value());
  EXPECT_EQ(o.error().Message().rfind("update: remove ", 0), 0u) << o.error().Message();
  fs::remove(p / "inner");
  // Now the folder is empty, so it is removed and a regular file is created in its place.
  o = OpenPartial(support::PathToUtf8(p), 10);
  ASSERT_TRUE(o.has_value()) << o.error().Message();
  EXPECT_EQ(o->offset, 0);
  EXPECT_TRUE(fs::is_regular_file(p));
#ifndef _WIN32
  EXPECT_EQ(Mode(p), 0600u);
#endif
  // Leaves three bytes behind, as an interrupted attempt would, for the next OpenPartial to find.
  ASSERT_TRUE(o->file.Write("abc").has_value());
  ASSERT_TRUE(o->file.Close().has_value());
  o = OpenPartial(support::PathToUtf8(p), 10);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->offset, 3);
  // The digest already covers the three bytes found, so a transfer has to add only what follows
  // them.
  EXPECT_EQ(o->digest->Sum(), support::crypto::Sha256("abc"));
  ASSERT_TRUE(o->file.Close().has_value());
  o = OpenPartial(support::PathToUtf8(p), 2);  // longer than the asset: cut
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->offset, 0);
  EXPECT_EQ(o->digest->Sum(), support::crypto::Sha256(""));
  ASSERT_TRUE(o->file.Close().has_value());
  EXPECT_EQ(fs::file_size(p), 0u);
}

}  // namespace
}  // namespace nodra::update
