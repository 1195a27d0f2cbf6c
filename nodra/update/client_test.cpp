/*
 * Runs New, Check and ParsePublicKey against an HTTPS test server and compares their answers and
 * exact error texts. FeedText writes a feed as JSON; the fixture signs it, publishes it with its
 * signature and builds a client that trusts the server's certificate and reads a fixed clock. Most
 * cases then change one thing, such as the signature, a server fault or a feed field, and look at
 * what Check returns. Cases publish under paths of their own, so that a fault or request log
 * belongs to one case. The signature must be made over the very bytes published, or Check stops
 * there and the later rules go untested.
 */
#include "nodra/update/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "nodra/update/update_internal.h"
#include "nodra/update/update_testing.h"
#include "support/base64/base64.h"
#include "support/clock.h"

namespace nodra::update {
namespace {

using testing::GetServer;
using testing::KeyPair;

// Whole seconds, so the expiry cases can spell out their times: kNow - 1000 is 20:26:39Z.
constexpr int64_t kNow = 1'780'000'000'000;  // 2026-05-28T20:26:40Z

// Tests ask for the same stem more than once and rely on getting a new path each time. The leading
// slash suits server_.URL and is cut off again in Publish.
std::string UniquePath(std::string_view stem) {
  return "/" + testing::UniqueName(stem) + ".json";
}

// The defaults make a feed that the default client of Make accepts as newer, 1.3.0 against 1.2.3,
// so a case sets just the field it is about. The values go into the JSON unescaped and must hold
// no quotes or backslashes.
struct FeedText {
  std::string version = "1.3.0";
  std::string app = "name.kavri";
  std::optional<std::string> channel = "stable";
  std::optional<int64_t> expires;
  // One day before kNow, in milliseconds.
  int64_t date = kNow - 86'400'000;

  std::string Json() const {
    std::string out = fmt::format("{{\"schema\":1,\"app\":\"{}\"", app);
    // An unset channel or expiry leaves the whole field out, which is how a feed without it is
    // tested.
    if (channel) out += fmt::format(",\"channel\":\"{}\"", *channel);
    if (expires) out += fmt::format(",\"expires\":\"{}\"", support::FormatRFC3339(*expires));
    // Doubled braces are how fmt writes a single one. No test here downloads the asset, so its
    // size and digest need only the right form.
    out += fmt::format(
        ",\"latest\":{{\"version\":\"{}\",\"date\":\"{}\",\"assets\":[{{\"os\":\"windows\","
        "\"arch\":\"amd64\",\"format\":\"nsis\",\"url\":\"https://example.com/setup.exe\","
        "\"size\":10,\"sha256\":\"{}\"}}]}}}}",
        version, support::FormatRFC3339(date), std::string(64, 'a'));
    return out;
  }
};

class ClientTest : public ::testing::Test {
 protected:
  const testing::Server& server_ = GetServer();
  // Signs the feeds of the test; Make trusts its public half unless the test passes other keys.
  KeyPair key_;

  // The redirect rule stays empty, so the limit that HTTPSOnly sets by itself is the one under
  // test.
  HTTPClient Http() const { return HTTPClient{std::chrono::seconds(30), {}, server_.ca}; }

  // Serves body at path and its signature document at path + ".sig".
  void Publish(const std::string& path, std::string_view body, std::string_view sig_text) const {
    // The signature's name must match what SignatureURLFor derives, which for a path without a
    // query is the path plus ".sig".
    server_.Put(path.substr(1), body);
    server_.Put(path.substr(1) + ".sig", sig_text);
  }
  std::string Signed(std::string_view body) const {
    return support::base64::Encode(key_.Sign(body)) + "\n";
  }

  // An empty key list stands for key_ here, so the case of no keys has to call New directly.
  support::Result<Client> Make(const std::string& path, std::string app = "name.kavri",
                               std::string channel = "stable", std::string current = "1.2.3",
                               std::vector<std::string> keys = {}) const {
    if (keys.empty()) keys = {key_.Public()};
    return New(server_.URL(path), keys, app, channel, current, Http(), 0, [] { return kNow; });
  }
};

TEST_F(ClientTest, NewRefusesBadArgumentsBeforeAnyRequest) {
  const std::string path = UniquePath("new");
  const std::string key = key_.Public();
  // want is the whole error text and is the error it must wrap; a null pointer skips that
  // comparison.
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> keys;
    std::string current;
    const char* want;
    const support::Error* is;
  } cases[] = {
      {"http",
       "http://127.0.0.1:" + std::to_string(server_.port) + path,
       {key},
       "1.0.0",
       nullptr,
       &kErrNotHTTPS},
      {"credentials", "https://u:p@127.0.0.1/" + path, {key}, "1.0.0", nullptr, &kErrNotHTTPS},
      {"no keys", server_.URL(path), {}, "1.0.0", "update: no public keys", nullptr},
      {"31 bytes",
       server_.URL(path),
       {key, std::string(31, 'k')},
       "1.0.0",
       "update: public key 1 is 31 bytes, want 32",
       nullptr},
      {"current",
       server_.URL(path),
       {key},
       "1.0",
       "update: \"1.0\" is not a major.minor.patch version",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same Http() settings would reach the server, so the empty log after the loop shows that
    // New fails before sending anything.
    support::Result<Client> r = New(c.url, c.keys, "", "", c.current, Http(), 0, nullptr);
    ASSERT_FALSE(r.has_value());
    if (c.want != nullptr) {
      EXPECT_EQ(r.error().Message(), c.want);
    }
    if (c.is != nullptr) {
      EXPECT_TRUE(support::Is(r.error(), *c.is)) << r.error().Message();
    }
  }
  EXPECT_TRUE(server_.Log(path).empty());

  // The defaults: a missing asset limit is 512 MiB; the signature URL keeps
  // the query where it was.
  support::Result<Client> c = New("https://example.com/f/feed.json?ch=1#top", {key}, "", "",
                                  "1.0.0", std::nullopt, -5, nullptr);
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(ConfigOf(*c).max_asset, 536'870'912);
  EXPECT_EQ(ConfigOf(*c).signature_url, "https://example.com/f/feed.json.sig?ch=1#top");
  // The two timeouts differ just because no HTTP client was passed; a given one would be copied to
  // both. New does not set the stall time, so the last value is the config's own default.
  EXPECT_EQ(ConfigOf(*c).feed_http.timeout, std::chrono::seconds(30));
  EXPECT_EQ(ConfigOf(*c).asset_http.timeout, std::chrono::seconds(0));
  EXPECT_EQ(ConfigOf(*c).stall, std::chrono::seconds(60));
}

TEST_F(ClientTest, SignatureDocuments) {
  const std::string body = FeedText{}.Json();
  KeyPair other;
  const std::string sig = key_.Sign(body);
  // The feed stays the same and the signature document varies. The 63 bytes are valid base64 and
  // fail on length; the signature by another key has the right length, gets as far as VerifyAny
  // and so yields the bare message without a detail.
  struct Case {
    const char* name;
    std::string doc;
    const char* want;  // nullptr: verifies
  } cases[] = {
      {"padded with a line feed", support::base64::Encode(sig) + "\n", nullptr},
      {"unpadded with blanks",
       "  " + support::base64::Encode(sig, support::base64::kRawStdEncoding) + " \r\n", nullptr},
      {"63 bytes", support::base64::Encode(sig.substr(0, 63)),
       "update: feed signature does not verify: signature is 63 bytes, want 64"},
      {"empty", " \n", "update: feed signature does not verify: signature is empty"},
      {"not base64", "*not base64*",
       "update: feed signature does not verify: signature is not base64"},
      {"another key", support::base64::Encode(other.Sign(body)),
       "update: feed signature does not verify"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = UniquePath("sig");
    Publish(path, body, c.doc);
    support::Result<Client> client = Make(path);
    ASSERT_TRUE(client.has_value()) << client.error().Message();
    // An empty stop token can never be stopped, so the check runs to its end.
    support::Result<std::optional<Feed>> r = client->Check({});
    if (c.want == nullptr) {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ((*r)->Latest.Version, "1.3.0");
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_TRUE(support::Is(r.error(), kErrBadSignature));
  }
}

// The key that signed comes second in the list, so VerifyAny must go on after the first one fails.
TEST_F(ClientTest, TheSecondKeyAndTheExactBytes) {
  KeyPair first;
  const std::string body = FeedText{}.Json();
  const std::string path = UniquePath("keys");
  Publish(path, body, Signed(body));
  support::Result<Client> c =
      Make(path, "name.kavri", "stable", "1.2.3", {first.Public(), key_.Public()});
  ASSERT_TRUE(c.has_value());
  support::Result<std::optional<Feed>> r = c->Check({});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->has_value());

  // One blank more, the same signature.
  std::string changed = body;
  // The blank goes after the comma behind the schema number. The JSON means the same as before, so
  // just a check of the exact bytes can refuse it.
  changed.insert(changed.find(',') + 1, " ");
  const std::string path2 = UniquePath("keys");
  Publish(path2, changed, Signed(body));
  r = Make(path2)->Check({});
  ASSERT_FALSE(r.has_value());
  // SameAs asks for kErrBadSignature itself, not an error that wraps it: the signature document is
  // well formed and simply does not match.
  EXPECT_TRUE(r.error().SameAs(kErrBadSignature)) << r.error().Message();
}

TEST_F(ClientTest, RedirectsAndFailures) {
  const std::string body = FeedText{}.Json();
  // Publishes a good feed under a new path, then lets fault spoil it before the first request.
  // Application and channel are empty and the running version is low, so a check that gets through
  // yields a feed.
  auto check = [&](const std::function<void(const std::string&)>& fault,
                   HTTPClient http) -> support::Result<std::optional<Feed>> {
    const std::string path = UniquePath("redirect");
    Publish(path, body, Signed(body));
    fault(path);
    support::Result<Client> c =
        New(server_.URL(path), {key_.Public()}, "", "", "1.0.0", http, 0, [] { return kNow; });
    if (!c) return support::Err(c.error());
    return c->Check({});
  };

  support::Result<std::optional<Feed>> r =
      check([&](const std::string& p) { server_.Fault(p, "redirect-http"); }, Http());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrNotHTTPS)) << r.error().Message();
  EXPECT_NE(r.error().Message().find("redirected to http://127.0.0.1:"), std::string::npos)
      << r.error().Message();

  // Nine redirects make ten requests, the longest chain allowed: at the ninth, via holds 9 URLs,
  // still below 10.
  r = check([&](const std::string& p) { server_.Fault(p, "redirect", "9"); }, Http());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->has_value());

  // Keeps the path that check made up, to read its log afterwards.
  std::string ten;
  r = check(
      [&](const std::string& p) {
        ten = p;
        server_.Fault(p, "redirect", "10");
      },
      Http());
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("stopped after 10 redirects"), std::string::npos)
      << r.error().Message();
  // Ten requests and no more: the tenth redirect is refused before its target is fetched.
  EXPECT_EQ(server_.Log(ten).size(), 10u);

  // A redirect rule of the caller's own decides after the https test.
  HTTPClient strict = Http();
  // Refuses each target it is asked about. The single redirect here would pass under the default
  // limit, so the error can come just from this rule.
  strict.redirect = [](const std::string&, const std::vector<std::string>&) -> support::Status {
    return support::Err("no redirects here");
  };
  r = check([&](const std::string& p) { server_.Fault(p, "redirect", "1"); }, strict);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("no redirects here"), std::string::npos);

  r = check([&](const std::string& p) { server_.Fault(p, "status", "404"); }, Http());
  ASSERT_FALSE(r.has_value());
  // The URL in the middle varies, so the start and the status text are tested apart.
  EXPECT_EQ(r.error().Message().substr(0, 8), "update: ");
  EXPECT_NE(r.error().Message().find(": 404 Not Found"), std::string::npos) << r.error().Message();

  // A server whose certificate the trusted CA did not sign.
  HTTPClient other = Http();
  other.ca_file = server_.other_ca;
  r = check([](const std::string&) {}, other);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), support::http::kErrCertificate)) << r.error().Message();
}

TEST_F(ClientTest, WhatTheFeedMustSay) {
  struct Case {
    const char* name;
    FeedText feed;
    std::string channel = "stable";
    std::string current = "1.2.3";
    const char* want;  // "" gives a feed, nullptr no feed, else the error text
  };
  FeedText base;
  // Changes a copy, so that base stays as it is for the other cases.
  auto with = [&](auto change) {
    FeedText f = base;
    change(f);
    return f;
  };
  // Versions are ordered with a pre-release below its release: 1.2.3-rc.1 is no update for 1.2.3,
  // but 1.2.3 is one for 1.2.3-beta. An absent channel reads as empty and so differs from
  // "stable", while a client with an empty channel takes a feed of any channel.
  const Case cases[] = {
      {"newer", base, "stable", "1.2.3", ""},
      {"equal", with([](FeedText& f) { f.version = "1.2.3"; }), "stable", "1.2.3", nullptr},
      {"pre-release of the running numbers", with([](FeedText& f) { f.version = "1.2.3-rc.1"; }),
       "stable", "1.2.3", nullptr},
      {"older", with([](FeedText& f) { f.version = "1.0.0"; }), "stable", "1.2.3", nullptr},
      {"running a pre-release", with([](FeedText& f) { f.version = "1.2.3"; }), "stable",
       "1.2.3-beta", ""},
      {"other app", with([](FeedText& f) { f.app = "other"; }), "stable", "1.2.3",
       "update: invalid feed: feed is for \"other\", not \"name.kavri\""},
      {"no channel", with([](FeedText& f) { f.channel.reset(); }), "stable", "1.2.3",
       "update: invalid feed: feed channel is \"\", not \"stable\""},
      {"any channel", with([](FeedText& f) { f.channel = "beta"; }), "", "1.2.3", ""},
      {"expires in a second", with([](FeedText& f) { f.expires = kNow + 1000; }), "stable", "1.2.3",
       ""},
      {"expired a second ago", with([](FeedText& f) { f.expires = kNow - 1000; }), "stable",
       "1.2.3", "update: invalid feed: the feed has expired (expired 2026-05-28T20:26:39Z)"},
      {"expires now", with([](FeedText& f) { f.expires = kNow; }), "stable", "1.2.3",
       "update: invalid feed: the feed has expired (expired 2026-05-28T20:26:40Z)"},
      {"invalid", with([](FeedText& f) { f.version = "2"; }), "stable", "1.2.3",
       "update: invalid feed: latest: update: \"2\" is not a major.minor.patch version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = UniquePath("policy");
    const std::string body = c.feed.Json();
    Publish(path, body, Signed(body));
    support::Result<Client> client = Make(path, "name.kavri", c.channel, c.current);
    ASSERT_TRUE(client.has_value()) << client.error().Message();
    support::Result<std::optional<Feed>> r = client->Check({});
    // The null test must come first, as the second half reads through want.
    if (c.want == nullptr || *c.want == '\0') {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      // True for "", where a feed is due, and false for nullptr, where none is.
      EXPECT_EQ(r->has_value(), c.want != nullptr);
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_TRUE(support::Is(r.error(), kErrInvalidFeed));
    // The case's name tells whether kErrFeedExpired is due, so the refused expiry cases must keep
    // names that start with "expire". The passing "expires in a second" has left the loop by then.
    // An expired feed matches both errors, as the line above asks for kErrInvalidFeed in each
    // refusal.
    EXPECT_EQ(support::Is(r.error(), kErrFeedExpired), std::string(c.name).starts_with("expire"));
  }

  // An undecodable feed names the reader's complaint.
  const std::string path = UniquePath("policy");
  // Signed properly, so that Check gets past the signature and fails in the JSON reader, on text
  // where a number belongs.
  const std::string body = R"({"schema":"1"})";
  Publish(path, body, Signed(body));
  support::Result<std::optional<Feed>> r = Make(path)->Check({});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrInvalidFeed));
  // A match at position 0 means the message starts so; the rest is the JSON reader's own wording.
  EXPECT_EQ(r.error().Message().rfind("update: invalid feed: json: ", 0), 0u)
      << r.error().Message();
}

// A feed signed by openssl, an independent signer.
TEST_F(ClientTest, FeedSignedByOpenssl) {
  const std::string body = testing::ReadTestData("openssl-feed.json");
  ASSERT_FALSE(body.empty());
  support::Result<std::string> key = ParsePublicKey(testing::ReadTestData("openssl-key.txt"));
  ASSERT_TRUE(key.has_value()) << key.error().Message();
  const std::string path = UniquePath("openssl");
  // The stored signature covers the exact bytes of openssl-feed.json, so any edit of that file,
  // even of its line ends, needs a new signature.
  Publish(path, body, testing::ReadTestData("openssl-feed.json.sig"));
  support::Result<std::optional<Feed>> r =
      Make(path, "name.kavri", "stable", "1.9.9", {*key})->Check({});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->Latest.Version, "2.0.0");
}

// Exactly 1 MiB is read (the document signed by openssl, padded with blanks
// after the object); one byte more is refused, also when the server announces
// no length.
TEST_F(ClientTest, FeedSizeLimit) {
  std::string body = testing::ReadTestData("openssl-feed.json");
  ASSERT_FALSE(body.empty());
  // The stored 1 MiB signature covers the document with this padding, so the size and the blank
  // must stay as they are.
  body.resize(1'048'576, ' ');
  support::Result<std::string> key = ParsePublicKey(testing::ReadTestData("openssl-key.txt"));
  ASSERT_TRUE(key.has_value());
  std::string path = UniquePath("size");
  Publish(path, body, testing::ReadTestData("openssl-feed-1mib.sig"));
  support::Result<std::optional<Feed>> r =
      Make(path, "name.kavri", "stable", "1.9.9", {*key})->Check({});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->has_value());

  body.push_back(' ');
  path = UniquePath("size");
  // An empty signature will do, because Check fetches the feed first and stops at its size.
  Publish(path, body, "");
  // Without an announced length the refusal must come from counting the bytes read.
  server_.Fault(path, "chunked");
  r = Make(path, "name.kavri", "stable", "1.9.9", {*key})->Check({});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(support::Is(r.error(), kErrTooLarge)) << r.error().Message();
  EXPECT_EQ(r.error().Message(), "update: response is larger than allowed: " + server_.URL(path));
}

TEST(ParsePublicKey, Forms) {
  std::string key(32, '\0');
  // Multiplying by the odd 9 gives 32 different bytes, wrapping past 255: i = 28 gives 253, i = 29
  // gives 6. A swapped or lost byte therefore shows, and the hexadecimal form contains letters for
  // the capitals case.
  for (int i = 0; i < 32; ++i) key[i] = static_cast<char>(i * 9 + 1);
  const std::string hex = support::crypto::HexLower(key);
  std::string upper = hex;
  // std::toupper needs a value in the range of unsigned char, hence the inner cast.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The 43 underscores have the length of an unpadded key but lie outside the standard base64
  // alphabet. The 62 hexadecimal digits give 31 bytes, and read as base64 they do not give 32
  // either.
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"padded", support::base64::Encode(key), true},
      {"unpadded", support::base64::Encode(key, support::base64::kRawStdEncoding), true},
      {"hex", hex, true},
      {"hex in capitals with blanks", " " + upper + "\n", true},
      {"31 bytes", support::base64::Encode(key.substr(0, 31)), false},
      {"31 bytes of hex", hex.substr(0, 62), false},
      {"url alphabet", std::string(43, '_'), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Result<std::string> r = ParsePublicKey(c.text);
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(*r, key);
    } else {
      ASSERT_FALSE(r.has_value());
      // The message is the same for each refusal, as ParsePublicKey drops the errors of the single
      // decoders.
      EXPECT_EQ(r.error().Message(),
                "update: public key: must be base64 or hexadecimal of 32 bytes");
    }
  }
}

}  // namespace
}  // namespace nodra::update
