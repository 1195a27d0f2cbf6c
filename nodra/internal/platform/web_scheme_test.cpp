// The application scheme: the address splitter, the virtual hosts both ways
// (with a property test over random hosts), serving and framing.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "nodra/internal/platform/web.h"
#include "support/base64/base64.h"

namespace nodra::platform {
namespace {

// Spelling is kept as written in scheme and host, and only schemeIs ignores case. rawPath keeps
// its escapes while path is decoded, so "/a%20b/c" is also read as "/a b/c".
TEST(WebAddressTest, SplitsTheGenericSyntax) {
  webAddress a;
  ASSERT_TRUE(parseWebAddress("App+1://us:pw@Assets.Example:8080/a%20b/c?q=1&r#frag", a));
  EXPECT_EQ(a.scheme, "App+1");
  EXPECT_TRUE(a.schemeIs("app+1"));
  EXPECT_FALSE(a.opaque);
  EXPECT_EQ(a.userinfo, "us:pw");
  EXPECT_EQ(a.host, "Assets.Example");
  EXPECT_EQ(a.port, "8080");
  EXPECT_EQ(a.hostPort(), "Assets.Example:8080");
  EXPECT_EQ(a.rawPath, "/a%20b/c");
  EXPECT_EQ(a.path, "/a b/c");
  EXPECT_EQ(a.query, "q=1&r");
  EXPECT_EQ(a.fragment, "frag");

  ASSERT_TRUE(parseWebAddress("mailto:someone@example.org", a));
  EXPECT_TRUE(a.opaque);
  ASSERT_TRUE(parseWebAddress("app://[::1]:9/x", a));
  EXPECT_EQ(a.host, "[::1]");
  EXPECT_EQ(a.port, "9");
  // A bare "?" or "#" gives empty text, so the two flags are what tells an empty query or fragment
  // from an absent one.
  ASSERT_TRUE(parseWebAddress("app://host?#", a));
  EXPECT_EQ(a.rawPath, "");
  EXPECT_TRUE(a.hasQuery);
  EXPECT_TRUE(a.hasFragment);
  EXPECT_EQ(a.query, "");

  // One rule broken per entry: no scheme, a scheme starting with a digit, escapes that are not two
  // hex digits, a port with a letter, a space or "<" in the host, a control byte, a bracket left
  // open or followed by text, and a space in the scheme.
  for (std::string_view bad :
       {"", "noscheme", "1app://x/", "app://x/%zz", "app://x/%4", "app://x:80a/", "app://ho st/",
        "app://x/\x01", "app://[::1/", "app://[::1]x/", "ap p://x/", "app://x<y/"}) {
    EXPECT_FALSE(parseWebAddress(bad, a)) << bad;
  }
}

// Pins the fixed pairs of app and https addresses. "assets" is 6 bytes, or 48 bits, which take 10
// base32 characters of 5 bits, the last one padded with two zero bits.
TEST(WebSchemeTest, TheDocumentedMappings) {
  // assets is MFZXGZLUOM in base32.
  EXPECT_EQ(webSchemeHost("app", "assets"), "mfzxgzluom.app.nodra.invalid");
  EXPECT_EQ(mapWebSchemeAddress("app", "app://assets/index.html"),
            "https://mfzxgzluom.app.nodra.invalid/index.html");
  // Scheme and host are matched without regard to case, so "Assets" shares the virtual host of
  // "assets". Query and fragment are carried over untouched.
  EXPECT_EQ(mapWebSchemeAddress("app", "APP://Assets/index.html?x=1#top"),
            "https://mfzxgzluom.app.nodra.invalid/index.html?x=1#top");
  EXPECT_EQ(appWebSchemeAddress("app", "https://mfzxgzluom.app.nodra.invalid/index.html"),
            "app://assets/index.html");
  // The path comes back without its leading slash. The second value only says whether the address
  // belongs to the scheme.
  EXPECT_EQ(webSchemeResourcePath("app", "https://mfzxgzluom.app.nodra.invalid/index.html"),
            (std::pair<std::string, bool>{"index.html", true}));
  // The unmapped form belongs too; query, fragment and host are not served.
  EXPECT_EQ(webSchemeResourcePath("app", "app://other/a/b%20c.js?v=2#x"),
            (std::pair<std::string, bool>{"a/b c.js", true}));

  // Empty host: the label "0", and back to an empty host.
  EXPECT_EQ(mapWebSchemeAddress("app", "app:///x"), "https://0.app.nodra.invalid/x");
  // The base32 alphabet is A to Z and 2 to 7, so "0" cannot be the encoding of a real host and the
  // way back is unambiguous.
  EXPECT_EQ(appWebSchemeAddress("app", "https://0.app.nodra.invalid/x"), "app:///x");

  // Unchanged: another scheme, opaque, unparsable, no name.
  for (std::string_view same :
       {"https://example.org/", "app:opaque", "app://x/%zz", "other://assets/"}) {
    EXPECT_EQ(mapWebSchemeAddress("app", same), same);
  }
  EXPECT_EQ(mapWebSchemeAddress("", "app://assets/"), "app://assets/");
  EXPECT_EQ(appWebSchemeAddress("", "https://mfzxgzluom.app.nodra.invalid/"),
            "https://mfzxgzluom.app.nodra.invalid/");
  EXPECT_FALSE(webSchemeResourcePath("app", "https://example.org/index.html").second);
  // A host that does not parse back as a host: the address mapped back is
  // what is split, so its path gains what the host held.
  EXPECT_EQ(
      webSchemeResourcePath("app", "https://" + webSchemeHost("app", "x/evil") + "/index.html"),
      (std::pair<std::string, bool>{"evil/index.html", true}));
  EXPECT_FALSE(webSchemeResourcePath("App", "app://assets/index.html").second);
  // An opaque address of the right scheme has no path to serve, so it does not belong either.
  EXPECT_FALSE(webSchemeResourcePath("app", "app:index.html").second);
}

// A DNS label holds at most 63 characters, so the 160 are cut into 63, 63 and 34. A host of 100
// bytes fills whole groups of 5, so the expected text has no padding to strip.
TEST(WebSchemeTest, LongHostsAreCutIntoLabelsOf63) {
  std::string host(100, 'h');  // 160 characters of base32
  std::string v = webSchemeHost("app", host);
  std::string encoded = support::base64::Base32Encode(host);
  // The virtual host is lower case while base32 is written in capitals. The cast is needed because
  // tolower is undefined for negative char values.
  for (char& c : encoded) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(v, encoded.substr(0, 63) + "." + encoded.substr(63, 63) + "." + encoded.substr(126) +
                   ".app.nodra.invalid");
}

// Each host has exactly one virtual host, the one webSchemeHost writes, and other spellings are
// left alone. If "mfzxgzluon" were accepted too, which differs from the real label only in the two
// unused bits, one application host would have two web origins.
TEST(WebSchemeTest, ForgedVirtualHostsAreNotMappedBack) {
  const std::string good = "https://mfzxgzluom.app.nodra.invalid/x";
  // 40 bytes are 320 bits, so 64 characters, one more than a label can hold. That makes it the
  // shortest host whose encoding has a dot inside it.
  std::string long_host = webSchemeHost("app", std::string(40, 'a'));  // 64 characters: 63 + 1
  std::string joined = long_host;
  // Index 63 is the dot after the first full label.
  joined.erase(63, 1);  // the same base32, one label of 64
  std::string split = long_host;
  // The labels become 10, 53 and 1 characters long, each within the limit, so length alone cannot
  // refuse this one.
  split.insert(10, ".");  // the same base32, split elsewhere
  for (std::string forged : {
           std::string("https://MFZXGZLUOM.app.nodra.invalid/x"),      // upper case
           std::string("https://mfzxg.zluom.app.nodra.invalid/x"),     // re-split
           std::string("https://mfzxgzluon.app.nodra.invalid/x"),      // unused bits set
           std::string("https://mfzxgzluo.app.nodra.invalid/x"),       // no byte count
           std::string("https://mfzxgzluom.App.nodra.invalid/x"),      // the name in another case
           std::string("https://mfzxgzluom.app.nodra.invalid:443/x"),  // a port
           std::string("https://.app.nodra.invalid/x"),
           std::string("https://app.nodra.invalid/x"),
           std::string("http://mfzxgzluom.app.nodra.invalid/x"),
           "https://" + joined + "/x",
           "https://" + split + "/x",
       }) {
    // Refusal has no error value: appWebSchemeAddress hands its input back, and
    // webSchemeResourcePath reports false.
    EXPECT_EQ(appWebSchemeAddress("app", forged), forged) << forged;
    EXPECT_FALSE(webSchemeResourcePath("app", forged).second) << forged;
  }
  // The unaltered forms do map back, which shows that the refusals above come from the
  // alterations.
  EXPECT_EQ(appWebSchemeAddress("app", good), "app://assets/x");
  EXPECT_EQ(appWebSchemeAddress("app", "https://" + long_host + "/"),
            "app://" + std::string(40, 'a') + "/");
}

// Random hosts (with ports, long, empty) mapped to https and back give the
// address they came from, lowered.
TEST(WebSchemeTest, MappingThereAndBackIsIdentity) {
  // The seed is fixed and mt19937 is fully specified, so a failing round comes back on the next
  // run. Using % instead of a library distribution keeps the values the same across standard
  // libraries.
  std::mt19937 rng(93);
  // Lower case only, because mapping lowers the host and the comparison below is exact. "/", "?",
  // "#", "@", ":" and "%" are left out since they would change how the address splits.
  const std::string chars = "abcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=";
  for (int round = 0; round < 2000; ++round) {
    // About a quarter of the rounds draw 0 to 199 characters and the rest 0 to 19. From 40 bytes
    // on, the encoding needs more than one label, so both shapes are covered, as is the empty
    // host.
    size_t len = rng() % 4 == 0 ? rng() % 200 : rng() % 20;
    std::string host;
    for (size_t i = 0; i < len; ++i) host += chars[rng() % chars.size()];
    // A port on the virtual host itself is refused in the forged list above, so this one has to
    // travel inside the encoded labels to survive the round trip.
    if (rng() % 3 == 0) host += ":" + std::to_string(rng() % 65536);
    std::string address = "app://" + host + "/p/" + std::to_string(round) + "?q#f";
    std::string mapped = mapWebSchemeAddress("app", address);
    // An address that cannot be mapped is returned as it was, so a changed result is the sign that
    // mapping happened.
    ASSERT_NE(mapped, address) << address;
    webAddress a;
    ASSERT_TRUE(parseWebAddress(mapped, a)) << mapped;
    EXPECT_TRUE(a.host.ends_with(".app.nodra.invalid"));
    // Walks the host from dot to dot and measures the label before each one. The final "invalid"
    // has no dot after it and is not measured.
    for (size_t start = 0, dot; (dot = a.host.find('.', start)) != std::string_view::npos;
         start = dot + 1) {
      EXPECT_LE(dot - start, 63u) << mapped;
    }
    EXPECT_EQ(appWebSchemeAddress("app", mapped), address) << mapped;
    auto [path, belongs] = webSchemeResourcePath("app", mapped);
    EXPECT_TRUE(belongs);
    EXPECT_EQ(path, "p/" + std::to_string(round));
  }
}

// The check works on the decoded path, so "%2e%2e%2fsecret" is judged as "../secret" and refused.
// Only a whole ".." segment counts, which is why "x..y/z" passes. Backslashes, NUL bytes and drive
// letters in any segment are refused as well.
TEST(WebSchemeTest, PathsThatMustNotReachTheApplication) {
  struct Case {
    std::string address;
    bool allowed;
  } cases[] = {
      {"app://a/index.html", true},
      {"app://a/css/site.css", true},
      {"app://a/./x", true},
      {"app://a/x..y/z", true},
      {"app://a/%2e%2e%2fsecret", false},
      {"app://a/x/../secret", false},
      {"app://a/..", false},
      {"app://a/a%5cb", false},
      {"app://a/%00", false},
      {"app://a/C:%5cx", false},
      {"app://a/x/c:/y", false},
  };
  for (const Case& c : cases) {
    auto [path, belongs] = webSchemeResourcePath("app", c.address);
    // Refused paths still belong to the scheme, so a caller needs both answers: belongs for whose
    // address it is, and webSchemePathAllowed for whether to serve it.
    ASSERT_TRUE(belongs) << c.address;
    EXPECT_EQ(webSchemePathAllowed(path), c.allowed) << c.address << " -> " << path;
  }
}

// The match is exact: capitals, plain http, another scheme's name or a trailing path all give an
// empty result. Passed on to AnswerWebResponse, an empty origin adds no
// Access-Control-Allow-Origin header.
TEST(WebSchemeTest, OnlyVirtualHostsOfTheSchemeAreAllowedOrigins) {
  EXPECT_EQ(webSchemeOrigin("app", "https://mfzxgzluom.app.nodra.invalid"),
            "https://mfzxgzluom.app.nodra.invalid");
  for (std::string_view other :
       {"https://example.org", "null", "", "https://mfzxgzluom.other.nodra.invalid",
        "http://mfzxgzluom.app.nodra.invalid", "https://MFZXGZLUOM.app.nodra.invalid",
        "https://mfzxgzluom.app.nodra.invalid/path"}) {
    EXPECT_EQ(webSchemeOrigin("app", other), "") << other;
  }
}

// The first letter and each letter after "-" become capitals and the rest lower case, so "_"
// starts no new word and "x_y" gives "X_y". A character not allowed in an HTTP token makes the
// whole name empty, which means refused.
TEST(WebHeaderTest, CanonicalNamesAndRefusedOnes) {
  struct Case {
    std::string name, canonical;
  } cases[] = {
      {"content-type", "Content-Type"},
      {"CONTENT-LENGTH", "Content-Length"},
      {"x-a-b", "X-A-B"},
      {"etag", "Etag"},
      {"x_y", "X_y"},
      {"a1-b2", "A1-B2"},
      {"-lead", "-Lead"},
      {"", ""},
      {"has space", ""},
      {"colon:", ""},
      {"tab\t", ""},
      {"caf\xc3\xa9", ""},
      {"del\x7f", ""},
      {"a(b", ""},
      {"a{b}", ""},
      {"a/b", ""},
      {"a@b", ""},
      {"a=b", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(headerName(c.name), c.canonical) << c.name;
}

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Lists have to be written in name order, because the answer's headers come out sorted and the
// vectors are compared element by element.
std::vector<WebHeader> headers(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<WebHeader> out;
  for (auto [n, v] : list) out.push_back({n, v});
  return out;
}

// Status 0 leaves the choice to found: 200 or 404. 42 and 1000 become 500, while 299 is kept with
// an empty reason. 204 and 304 lose their body, so their Content-Length is 0.
TEST(WebAnswerTest, StatusTypeBodyAndHeaders) {
  struct Case {
    const char* what;
    int64_t status;
    std::string mime;
    // The application's headers replace the defaults of the same canonical name, and an empty
    // value removes the default. A bad name, or a value with CR, LF or NUL, drops that header,
    // since a line break would start a new header line.
    std::map<std::string, std::string> in;
    std::string body;
    bool found;
    // A non-empty origin adds two defaults, Access-Control-Allow-Origin and "Vary: Origin", the
    // latter so that caches keep answers for different origins apart. Each is overridden or
    // removed on its own: emptying the first leaves Vary in place.
    std::string origin;
    int64_t wantStatus;
    std::string reason;
    std::vector<WebHeader> want;
    std::string wantBody;
  } cases[] = {
      {"found",
       0,
       "text/html",
       {},
       "<p>",
       true,
       "",
       200,
       "OK",
       headers({{"Content-Length", "3"}, {"Content-Type", "text/html"}}),
       "<p>"},
      {"not found",
       0,
       "",
       {},
       "",
       false,
       "",
       404,
       "Not Found",
       headers({{"Content-Length", "0"}, {"Content-Type", "text/plain"}}),
       ""},
      {"not found with a body",
       0,
       "",
       {},
       "gone",
       false,
       "",
       404,
       "Not Found",
       headers({{"Content-Length", "4"}, {"Content-Type", "text/plain"}}),
       "gone"},
      {"no type",
       200,
       "",
       {},
       "x",
       true,
       "",
       200,
       "OK",
       headers({{"Content-Length", "1"}, {"Content-Type", "application/octet-stream"}}),
       "x"},
      {"out of range",
       42,
       "text/plain",
       {},
       "",
       true,
       "",
       500,
       "Internal Server Error",
       headers({{"Content-Length", "0"}, {"Content-Type", "text/plain"}}),
       ""},
      {"too large",
       1000,
       "text/plain",
       {},
       "",
       true,
       "",
       500,
       "Internal Server Error",
       headers({{"Content-Length", "0"}, {"Content-Type", "text/plain"}}),
       ""},
      {"no content",
       204,
       "text/plain",
       {},
       "dropped",
       true,
       "",
       204,
       "No Content",
       headers({{"Content-Length", "0"}, {"Content-Type", "text/plain"}}),
       ""},
      {"not modified",
       304,
       "text/plain",
       {},
       "dropped",
       true,
       "",
       304,
       "Not Modified",
       headers({{"Content-Length", "0"}, {"Content-Type", "text/plain"}}),
       ""},
      {"not in the table",
       299,
       "text/plain",
       {},
       "",
       true,
       "",
       299,
       "",
       headers({{"Content-Length", "0"}, {"Content-Type", "text/plain"}}),
       ""},
      {"the application's headers",
       200,
       "text/plain",
       {{"content-type", "text/css"},
        {"bad name", "x"},
        {"X-Line", "a\nb"},
        {"X-Cr", "a\rb"},
        {"X-Nul", std::string("a\0b", 3)},
        {"cache-control", "no-store"},
        {"content-length", "99"}},
       "abc",
       true,
       "",
       200,
       "OK",
       headers(
           {{"Cache-Control", "no-store"}, {"Content-Length", "99"}, {"Content-Type", "text/css"}}),
       "abc"},
      {"an empty value removes",
       200,
       "text/plain",
       {{"Content-Type", ""}},
       "",
       true,
       "",
       200,
       "OK",
       headers({{"Content-Length", "0"}}),
       ""},
      {"an origin of the scheme",
       200,
       "text/plain",
       {},
       "",
       true,
       "https://mfzxgzluom.app.nodra.invalid",
       200,
       "OK",
       headers({{"Access-Control-Allow-Origin", "https://mfzxgzluom.app.nodra.invalid"},
                {"Content-Length", "0"},
                {"Content-Type", "text/plain"},
                {"Vary", "Origin"}}),
       ""},
      {"the application's own origin header wins",
       200,
       "text/plain",
       {{"access-control-allow-origin", "*"}, {"Vary", "Accept"}},
       "",
       true,
       "https://mfzxgzluom.app.nodra.invalid",
       200,
       "OK",
       headers({{"Access-Control-Allow-Origin", "*"},
                {"Content-Length", "0"},
                {"Content-Type", "text/plain"},
                {"Vary", "Accept"}}),
       ""},
      {"an empty origin header removes the default",
       200,
       "text/plain",
       {{"Access-Control-Allow-Origin", ""}},
       "",
       true,
       "https://mfzxgzluom.app.nodra.invalid",
       200,
       "OK",
       headers({{"Content-Length", "0"}, {"Content-Type", "text/plain"}, {"Vary", "Origin"}}),
       ""},
  };
  for (const Case& c : cases) {
    WebAnswer a = AnswerWebResponse(c.status, c.mime, c.in, bytes(c.body), c.found, c.origin);
    EXPECT_EQ(a.Status, c.wantStatus) << c.what;
    EXPECT_EQ(a.Reason, c.reason) << c.what;
    EXPECT_EQ(a.Headers, c.want) << c.what;
    EXPECT_EQ(a.Data, bytes(c.wantBody)) << c.what;
    // ContentType has to follow the header finally sent, not the type passed in: "text/css" when
    // the application overrides it, and empty when the application removes it.
    std::string type;
    for (const WebHeader& h : c.want) {
      if (h.Name == "Content-Type") type = h.Value;
    }
    EXPECT_EQ(a.ContentType, type) << c.what;
  }
}

TEST(WebAnswerTest, TheHeaderBlockAndTheStatusTable) {
  WebAnswer a = AnswerWebResponse(0, "text/html", {{"X-A", "1"}}, bytes("hi"), true);
  // CRLF stands between headers only, with none after the last.
  EXPECT_EQ(a.HeaderBlock(), "Content-Length: 2\r\nContent-Type: text/html\r\nX-A: 1");
  EXPECT_EQ(WebAnswer{}.HeaderBlock(), "");
  int known = 0;
  // Counts the codes that have a text, so adding a status to the table means changing the 18
  // below.
  for (int64_t code = 100; code <= 999; ++code) known += webStatusText(code).empty() ? 0 : 1;
  EXPECT_EQ(known, 18);
  EXPECT_EQ(webStatusText(416), "Range Not Satisfiable");
  EXPECT_EQ(webStatusText(308), "Permanent Redirect");
}

// Covers the order of choice: no scheme or no callback finds nothing, Serve is used when it is
// alone, and Respond is preferred once set.
TEST(WebServeTest, RespondWinsOverServe) {
  WebScheme s;
  EXPECT_FALSE(ServeWebScheme(nullptr, "x").Found);
  EXPECT_FALSE(ServeWebScheme(&s, "x").Found);
  // Holds the last callback to run and the path it was given.
  std::string asked;
  s.Serve = [&](const std::string& path) {
    asked = "serve " + path;
    return WebContent{"text/css", bytes("a{}"), true};
  };
  ServedWebContent got = ServeWebScheme(&s, "site.css");
  EXPECT_EQ(asked, "serve site.css");
  EXPECT_TRUE(got.Found);
  // Serve has no status to give, so it stays 0, which AnswerWebResponse later turns into 200 or
  // 404.
  EXPECT_EQ(got.Response.Status, 0);
  EXPECT_EQ(got.Response.MIME, "text/css");
  EXPECT_EQ(got.Response.Data, bytes("a{}"));
  EXPECT_TRUE(got.Response.Headers.empty());

  // Serve is still set here, so "respond index.html" shows which of the two was chosen.
  s.Respond = [&](const WebRequest& r) {
    asked = "respond " + r.Path;
    return std::pair<WebResponse, bool>{WebResponse{201, "text/plain", {{"X", "1"}}, bytes("ok")},
                                        false};
  };
  got = ServeWebScheme(&s, "index.html");
  EXPECT_EQ(asked, "respond index.html");
  // Found is passed through as the callback gave it, even beside a status of 201.
  EXPECT_FALSE(got.Found);
  EXPECT_EQ(got.Response.Status, 201);
  EXPECT_EQ(got.Response.Headers.at("X"), "1");
}

}  // namespace
}  // namespace nodra::platform
