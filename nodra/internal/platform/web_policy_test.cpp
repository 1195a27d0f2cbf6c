// The rules of hosted pages: names of load errors and process failures, the
// runtime's codes mapped onto them, the navigation state over sequences of
// events, the addresses opened outside and the documents that may message
// the host; and the profile and data folder of a page.
#include "nodra/internal/platform/web_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nodra/internal/platform/web.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::platform {
namespace {

// Checks the rules of hosted pages with tables of inputs and wanted results, without a browser
// running. The tests of names and statuses walk the numbers by index, which ties the order of
// their arrays to the enum and status values. The navigation test replays Step sequences on one
// state per case and compares its fields after each step, so a wrong flag shows where it first
// appears. The profile test shares one counter between its calls, so the order of its expectations
// matters.
TEST(WebPolicyTest, NamesOfLoadErrorsAndProcessFailures) {
  const char* loads[] = {"no error",        "unknown error",          "cancelled",
                         "timed out",       "host name not found",    "server unreachable",
                         "connection lost", "bad server response",    "certificate refused",
                         "redirect failed", "authentication required"};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(String(WebLoadError(i)), loads[i]);
  // 11 is the first value past the table, so a name added to the table without an entry in this
  // list fails here.
  EXPECT_EQ(String(WebLoadError(11)), "web load error 11");
  EXPECT_EQ(String(WebLoadError(255)), "web load error 255");
  const char* failures[] = {"no failure",    "crashed",           "killed",         "unresponsive",
                            "launch failed", "host process gone", "unknown failure"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(String(WebProcessFailure(i)), failures[i]);
  EXPECT_EQ(String(WebProcessFailure(7)), "web process failure 7");
  WebLoadError code = WebLoadError::kHostNameNotFound;
  WebProcessFailure failure = WebProcessFailure::kKilled;
  // The pointer overloads must give the same names as the overloads that take a value.
  EXPECT_EQ(String(&code), "host name not found");
  EXPECT_EQ(String(&failure), "killed");
}

TEST(WebPolicyTest, TheRuntimesErrorStatusesMapToLoadErrors) {
  using E = WebLoadError;
  // The position is the status: want[0] belongs to status 0, want[18] to the last listed one.
  // kUnknown at index 16 holds the place of a status without an error of its own; without it the
  // two authentication entries would move down by one.
  const E want[] = {E::kUnknown,
                    E::kCertificateRefused,
                    E::kCertificateRefused,
                    E::kCertificateRefused,
                    E::kCertificateRefused,
                    E::kCertificateRefused,
                    E::kServerUnreachable,
                    E::kTimedOut,
                    E::kBadServerResponse,
                    E::kConnectionLost,
                    E::kConnectionLost,
                    E::kConnectionLost,
                    E::kServerUnreachable,
                    E::kHostNameNotFound,
                    E::kCancelled,
                    E::kRedirectFailed,
                    E::kUnknown,
                    E::kAuthenticationRequired,
                    E::kAuthenticationRequired};
  for (int32_t status = 0; status < int32_t(std::size(want)); ++status) {
    EXPECT_EQ(webLoadErrorOf(status), want[status]) << status;
  }
  // One step past each end of the listed statuses, where the default branch must answer.
  EXPECT_EQ(webLoadErrorOf(19), E::kUnknown);
  EXPECT_EQ(webLoadErrorOf(-1), E::kUnknown);
}

TEST(WebPolicyTest, ProcessFailureKindsAndReasons) {
  using F = WebProcessFailure;
  // An empty `want` stands for a failure the page does not report. The pairs {1, -1} and {1, 6}
  // cover an exit without a reason and the first reason past the listed ones; {0, 3} and {2, 3}
  // show that the reason is ignored for those kinds.
  struct Case {
    int32_t kind, reason;
    std::optional<F> want;
  } cases[] = {
      {0, -1, F::kHostProcessGone}, {0, 3, F::kHostProcessGone}, {1, 0, F::kCrashed},
      {1, 3, F::kCrashed},          {1, 1, F::kUnresponsive},    {1, 2, F::kKilled},
      {1, 5, F::kKilled},           {1, 4, F::kLaunchFailed},    {1, -1, F::kUnknown},
      {1, 6, F::kUnknown},          {2, -1, F::kUnresponsive},   {2, 3, F::kUnresponsive},
      {3, 3, std::nullopt},  // a frame's render process
      {6, 3, std::nullopt},  // the GPU process
      {9, -1, std::nullopt},        {42, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // All pairs share one assertion, so the trace names the failing one, such as "1/5".
    SCOPED_TRACE(testing::Message() << c.kind << "/" << c.reason);
    EXPECT_EQ(webProcessFailureOf(c.kind, c.reason), c.want);
  }
}

// One event of a navigation sequence and what the state says after it.
struct Step {
  // kStart and kFrameStart both call started(); they differ only in its main_frame argument.
  enum Kind { kStart, kFrameStart, kComplete, kFailure, kClose } kind;
  // Read for the two start kinds only; in other steps the tables write it just to reach the fields
  // after it.
  bool allowed = true;
  // Stays false for kFailure and kClose, whose transitions return nothing.
  bool reported = false;  // what the transition answers
  bool loading = false, refused = false;
  // Last in the struct so that most steps can leave it out and thereby expect kNone.
  WebProcessFailure failure = WebProcessFailure::kNone;
};

// Steps are written as kind, allowed, reported, loading, refused, failure. In the refused case the
// start answers false and sets `refused`, the completion answers false and clears it, and the next
// start and completion both answer true.
TEST(WebPolicyTest, TheNavigationStateOverSequences) {
  using F = WebProcessFailure;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"allowed, then completed",
       {{Step::kStart, true, true, true, false}, {Step::kComplete, true, true, false, false}}},
      {"refused: neither start nor completion is reported, then the next goes normally",
       {{Step::kStart, false, false, false, true},
        {Step::kComplete, true, false, false, false},
        {Step::kStart, true, true, true, false},
        {Step::kComplete, true, true, false, false}}},
      {"a refused frame leaves the main frame's state",
       {{Step::kStart, true, true, true, false},
        {Step::kFrameStart, false, false, true, false},
        {Step::kFrameStart, true, false, true, false},
        {Step::kComplete, true, true, false, false}}},
      {"a refusal is cleared by the next allowed start",
       {{Step::kStart, false, false, false, true}, {Step::kStart, true, true, true, false}}},
      {"a process failure ends the load until the next start",
       {{Step::kStart, true, true, true, false},
        {Step::kFailure, true, false, false, false, F::kCrashed},
        {Step::kStart, true, true, true, false, F::kNone}}},
      {"closing ends the load",
       {{Step::kStart, true, true, true, false}, {Step::kClose, true, false, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept over all steps of a case and made anew for the next one, so that a leftover refusal or
    // failure carries over within a sequence but not between cases.
    webNavigationState state;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      // Reset for each step: failed() and closed() give no answer, and the comparison below then
      // expects false.
      bool reported = false;
      switch (s.kind) {
        case Step::kStart:
          reported = state.started(true, s.allowed);
          break;
        case Step::kFrameStart:
          reported = state.started(false, s.allowed);
          break;
        case Step::kComplete:
          reported = state.completed();
          break;
        case Step::kFailure:
          state.failed(s.failure);
          break;
        case Step::kClose:
          state.closed();
          break;
      }
      EXPECT_EQ(reported, s.reported);
      EXPECT_EQ(state.loading, s.loading);
      EXPECT_EQ(state.refused, s.refused);
      EXPECT_EQ(state.processFailure, s.failure);
    }
  }
}

TEST(WebPolicyTest, OpenableAddresses) {
  struct Case {
    std::string address;
    bool want;
  } cases[] = {
      {"https://example.org/", true},
      {"HTTPS://EXAMPLE.ORG/", true},
      {"http://example.org", true},
      {"mailto:someone@example.org", true},
      {"MailTo:x", true},
      {"ftp://example.org/file", false},
      {"app://assets/index.html", false},
      {"/relative/path", false},
      {"javascript:alert(1)", false},
      {"https:/one-slash", false},
      {"", false},
      {"https://x/\r\nfoo", false},
      {"https://x/\tfoo", false},
      {std::string("https://x/\0foo", 14), false},
      {"https://x/\x7f", false},
      {"https://x/caf\xc3\xa9", true},  // UTF-8 is encoded on the way out, not refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(OpenableURL(c.address), c.want);
  }
}

// An address that is already encoded must come back unchanged, so the valid "%41" stays while the
// stray "%" signs turn into "%25". The two UTF-8 bytes of one accented letter give two escapes.
TEST(WebPolicyTest, ExternalAddressesArePercentEncoded) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"https://example.org/a?b=c#d", "https://example.org/a?b=c#d"},
      {"https://example.org/a b", "https://example.org/a%20b"},
      {"https://example.org/%41%zz%", "https://example.org/%41%25zz%25"},
      {"https://example.org/\"x\"<y>", "https://example.org/%22x%22%3Cy%3E"},
      {"https://x/caf\xc3\xa9", "https://x/caf%C3%A9"},
      {"mailto:a@b.c?subject=hi there", "mailto:a@b.c?subject=hi%20there"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeExternalURL(c.in), c.want) << c.in;
}

// Port 443 written out equals no port for https, 8443 does not. Two equal about:blank addresses
// share an origin, while two equal texts that do not parse have none and are refused.
TEST(WebPolicyTest, OnlyTheTopDocumentsOriginMessagesTheHost) {
  struct Case {
    const char* source;
    const char* top;
    // Empty for a page without an application scheme, where a shared origin is enough. With "app",
    // an ordinary https host is refused even against itself, and so is a virtual host made for the
    // scheme "other".
    const char* scheme;
    bool want;
  } cases[] = {
      {"https://example.org/page", "https://example.org/other?x#y", "", true},
      {"https://EXAMPLE.org/page", "https://example.org/", "", true},
      {"https://example.org:443/", "https://example.org/", "", true},
      {"https://example.org:8443/", "https://example.org/", "", false},
      {"https://frame.example.net/", "https://example.org/", "", false},
      {"http://example.org/", "https://example.org/", "", false},
      {"about:blank", "about:blank", "", true},
      {"about:blank", "https://example.org/", "", false},
      {"not an address", "not an address", "", false},
      // A page with a scheme hears only its own virtual hosts.
      {"https://mfzxgzluom.app.nodra.invalid/index.html", "https://mfzxgzluom.app.nodra.invalid/",
       "app", true},
      {"https://example.org/", "https://example.org/", "app", false},
      {"https://mfzxgzluom.other.nodra.invalid/", "https://mfzxgzluom.other.nodra.invalid/", "app",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " in " << c.top);
    EXPECT_EQ(webMessageAllowed(c.source, c.top, c.scheme), c.want);
  }
  // Path, query and fragment go, and port 8080 stays because it is not the default of https.
  EXPECT_EQ(webOrigin("HTTPS://Example.ORG:8080/a/b?c#d"), "https://example.org:8080");
  // Without an authority the whole address up to the fragment is the origin.
  EXPECT_EQ(webOrigin("data:text/html,hi#frag"), "data:text/html,hi");
}

TEST(WebPolicyTest, ProfilesOfPartitionsAndEphemeralPages) {
  // Starts at zero, and the first generated name ends in 1, so the number is taken after counting
  // up.
  std::atomic<uint64_t> counter{0};
  WebViewConfig plain, ephemeral, partition, both;
  ephemeral.Ephemeral = true;
  partition.Partition = "work";
  both.Partition = "work";
  both.Ephemeral = true;
  // Neither ephemeral nor in a partition: a default profile, and the counter does not move.
  EXPECT_EQ(controllerProfile(plain, 512, counter), (webProfile{}));
  EXPECT_EQ(controllerProfile(ephemeral, 512, counter),
            (webProfile{"nodra-ephemeral-512-1", true, true}));
  // The same arguments as before must give a new name, so that two ephemeral pages of one process
  // do not share a profile.
  EXPECT_EQ(controllerProfile(ephemeral, 512, counter),
            (webProfile{"nodra-ephemeral-512-2", true, true}));
  EXPECT_EQ(controllerProfile(partition, 512, counter), (webProfile{"work", false, true}));
  // The partition's name is used instead of a generated one, while the page remains ephemeral.
  EXPECT_EQ(controllerProfile(both, 512, counter), (webProfile{"work", true, true}));
  EXPECT_EQ(counter.load(), 2u);  // only unnamed ephemeral pages count
}

TEST(WebPolicyTest, UserDataFolderNames) {
  namespace fs = std::filesystem;
  // Expected paths are joined by std::filesystem and turned into UTF-8 here, so the test does not
  // depend on the platform's separator.
  auto path = [](const fs::path& p) { return support::PathToUtf8(p); };
  fs::path base = support::PathFromUtf8("/cache");
  // A given name is used in place of the executable's, which would have been "tool".
  EXPECT_EQ(webUserDataFolder("/cache", "NodraMain", "C:\\apps\\tool.exe"),
            path(base / "NodraMain" / "WebView2"));
  // The file name has to be found behind backslashes as well as slashes, whichever platform runs
  // the test.
  EXPECT_EQ(webUserDataFolder("/cache", "", "C:\\apps\\tool.exe"),
            path(base / "tool" / "WebView2"));
  // The dot in the folder "v1.2" must not be taken for the start of an extension.
  EXPECT_EQ(webUserDataFolder("/cache", "", "/opt/v1.2/tool"), path(base / "tool" / "WebView2"));
  // Only the last extension is cut off, so "tool.tar.gz" leaves "tool.tar".
  EXPECT_EQ(webUserDataFolder("/cache", "", "/opt/tool.tar.gz"),
            path(base / "tool.tar" / "WebView2"));
  // With neither a name nor an executable, the folder level between is left out instead of being
  // empty.
  EXPECT_EQ(webUserDataFolder("/cache", "", ""), path(base / "WebView2"));
}

}  // namespace
}  // namespace nodra::platform
