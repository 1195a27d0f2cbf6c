/*
 * Checks how the MQTT handler names topics and spaces, reads payloads and routes messages. The
 * first tests call the free functions that derive the notice topic and the WebDAV scope, write
 * notices, format numbers and pick a text out of JSON. The NoticeReceiver tests then cover which
 * notices count as new, and the HandlerTest cases send whole messages through a handler whose
 * callbacks fill a Sinks record. There a message goes by its topic either to the notice check or
 * through opening, extraction and the blank check to the ingest callback. Tests share only
 * constants, and each builds its own receiver or handler because both remember what they have
 * seen.
 */
#include "internal/mqttsvc/handler.h"

#include <gtest/gtest.h>

#include "internal/e2e/e2e.h"
#include "support/base64/base64.h"

namespace kavri::mqttsvc {
namespace {

const std::string kScope = sha256Hex("scope of the test space");
// A well-formed event id of 36 characters in lower case; the rejection cases below each spoil one
// property of it.
const std::string kEvent = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// Writes a notice by hand, with the keys in the order EncodeNotice uses, so receiver tests don't
// depend on the encoder. The arguments go in unescaped, so they must not need JSON escapes. The
// default device differs from the local ids used in the tests, because a notice from the own
// device is refused.
std::string NoticeJSON(const std::string& event_id = kEvent, const std::string& device = "other",
                       const std::string& scope = kScope) {
  return fmt::format(
      R"({{"v":1,"kind":"webdav_changed","scope":"{}","device_id":"{}","event_id":"{}"}})", scope,
      device, event_id);
}

// Space is trimmed before slashes: " clip/me/ \n" becomes "clip/me/" and then "clip/me", which is
// hashed. Case and a leading slash stay, as MQTT treats such topics as different.
TEST(NotificationTopicTest, IgnoresSurroundingSpaceAndTrailingSlashes) {
  const std::string want = "kavri-sync/v1/" + sha256Hex("clip/me") + "/changed";
  EXPECT_EQ(NotificationTopic("clip/me"), want);
  EXPECT_EQ(NotificationTopic("  clip/me\t"), want);
  EXPECT_EQ(NotificationTopic("clip/me///"), want);
  EXPECT_EQ(NotificationTopic(" clip/me/ \n"), want);
  EXPECT_NE(NotificationTopic("Clip/Me"), want);
  EXPECT_NE(NotificationTopic("/clip/me"), want);
}

TEST(WebDAVScopeTest, NamesOneSyncSpace) {
  // The scope is the hash of URL, user and base folder joined by newlines, after normalising.
  // Devices that spell the same space differently must arrive at this one value, or they would
  // refuse each other's notices. Scheme and host lose their case, and port 443, outer spaces and
  // trailing slashes go, as do the login, query and fragment inside the URL. The path keeps its
  // case.
  const std::string plain = sha256Hex("https://dav.example.com/remote.php/dav\nalice\nkavri/space");
  struct Case {
    std::string url, user, base;
    bool same;
  } cases[] = {
      {"https://dav.example.com/remote.php/dav", "alice", "kavri/space", true},
      {"https://DAV.Example.COM:443/remote.php/dav/", "alice", "kavri/space", true},
      {"  HTTPS://dav.example.com/remote.php/dav// ", " alice ", "/kavri/space/", true},
      {"https://bob:pw@dav.example.com/remote.php/dav?x=1#top", "alice", "kavri/space", true},
      {"https://dav.example.com:8443/remote.php/dav", "alice", "kavri/space", false},
      {"http://dav.example.com/remote.php/dav", "alice", "kavri/space", false},
      {"https://dav.example.com/remote.php/DAV", "alice", "kavri/space", false},
      {"https://dav.example.com/remote.php/dav", "bob", "kavri/space", false},
      {"https://dav.example.com/remote.php/dav", "alice", "kavri", false},
  };
  for (const auto& c : cases) {
    auto s = WebDAVScope(c.url, c.user, c.base);
    // Stops the test on an empty result, since the next line dereferences it.
    ASSERT_TRUE(s.has_value()) << c.url;
    // Comparing the equality with the flag lets one loop check spellings that must match and
    // spaces that must stay apart.
    EXPECT_EQ(*s == plain, c.same) << c.url << " " << c.user << " " << c.base;
  }
  // The default port of the other scheme is kept; IPv6 brackets are dropped.
  EXPECT_EQ(WebDAVScope("http://h:80/d", "", ""), WebDAVScope("http://h/d", "", ""));
  // Port 443 is the default for https only, so under http it remains part of the scope.
  EXPECT_NE(WebDAVScope("http://h:443/d", "", ""), WebDAVScope("http://h/d", "", ""));
  EXPECT_EQ(*WebDAVScope("http://[::1]:8080/dav/", "u", "b"),
            sha256Hex("http://::1:8080/dav\nu\nb"));
  // The path counts in its percent-encoded form.
  EXPECT_EQ(*WebDAVScope("https://h/a%20b", "", ""), sha256Hex("https://h/a%20b\n\n"));
  // The two raw UTF-8 bytes are encoded to %C3%BC, while the %20 above stays as it is and does not
  // turn into %2520.
  EXPECT_EQ(*WebDAVScope("https://h/\xC3\xBC", "", ""), sha256Hex("https://h/%C3%BC\n\n"));

  for (std::string bad : {"", "   ", "ftp://dav.example.com/x", "dav.example.com/dav",
                          "http://a b/", "webdav://h/"}) {
    // An empty, blank, scheme-less or malformed URL, or one of another scheme, gives no scope at
    // all instead of the hash of some odd text.
    EXPECT_FALSE(WebDAVScope(bad, "alice", "kavri").has_value()) << bad;
  }
}

TEST(EncodeNoticeTest, WritesTheFieldsInOrderWithAFreshEventID) {
  auto a = EncodeNotice(kScope, "dev-1");
  auto b = EncodeNotice(kScope, "dev-1");
  ASSERT_TRUE(a.has_value() && b.has_value());
  const std::string prefix = R"({"v":1,"kind":"webdav_changed","scope":")" + kScope +
                             R"(","device_id":"dev-1","event_id":")";
  // rfind with position 0 can match only at the start, so this is a starts-with test.
  ASSERT_EQ(a->rfind(prefix, 0), 0u) << *a;
  // After the prefix come 36 characters of event id and the closing quote and brace. The exact
  // size also keeps the fixed offsets below in range.
  ASSERT_EQ(a->size(), prefix.size() + 36 + 2);
  EXPECT_EQ(a->substr(a->size() - 2), "\"}");
  // The groups have 8, 4, 4, 4 and 12 characters with dashes between, so the third group starts at
  // 8+1+4+1 = 14 and the fourth at 19.
  const std::string id = a->substr(prefix.size(), 36);
  EXPECT_EQ(id[14], '4');                                          // version 4
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);  // variant
  EXPECT_NE(*a, *b);
  // Another device of the space takes it; the sender does not.
  NoticeReceiver r;
  EXPECT_TRUE(r.Accept(*a, false, kScope, "dev-2"));
  // The second notice has an event id this receiver has not met, so the refusal comes from the
  // device id and not from the duplicate check.
  EXPECT_FALSE(r.Accept(*b, false, kScope, "dev-1"));
  // Text is escaped as the system's JSON is everywhere.
  auto odd = EncodeNotice(kScope, "a<b>&\"c\"\n\xFF");
  ASSERT_TRUE(odd.has_value());
  EXPECT_NE(odd->find(R"("device_id":"a\u003cb\u003e\u0026\"c\"\n\ufffd")"), std::string::npos)
      << *odd;
}

// Each rejected case departs from a valid notice in one respect, so a failure points at one rule.
// The limits are tested on both sides: 128 and 129 bytes of device id, 1024 and 1025 bytes of
// payload.
TEST(NoticeReceiverTest, RejectsWhatIsNotANewNoticeOfThisSpace) {
  const std::string own = "own-device";
  struct Case {
    std::string name;
    std::string payload;
    bool retained;
    bool accepted;
  } cases[] = {
      {"valid", NoticeJSON(), false, true},
      {"upper-case hex digits", NoticeJSON("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), false, true},
      {"keys in any case, others ignored",
       fmt::format(
           R"({{"V":1,"KIND":"webdav_changed","Scope":"{}","Device_ID":"x","Event_Id":"{}","extra":[1]}})",
           kScope, kEvent),
       false, true},
      {"device id of 128 bytes", NoticeJSON(kEvent, std::string(128, 'd')), false, true},
      {"retained", NoticeJSON(), true, false},
      {"longer than 1024 bytes",
       NoticeJSON(kEvent, "x") + std::string(1025 - NoticeJSON(kEvent, "x").size(), ' '), false,
       false},
      {"not JSON", "wake up", false, false},
      {"a JSON array", "[1]", false, false},
      {"version 2",
       fmt::format(
           R"({{"v":2,"kind":"webdav_changed","scope":"{}","device_id":"x","event_id":"{}"}})",
           kScope, kEvent),
       false, false},
      {"version as text",
       fmt::format(
           R"({{"v":"1","kind":"webdav_changed","scope":"{}","device_id":"x","event_id":"{}"}})",
           kScope, kEvent),
       false, false},
      {"another kind",
       fmt::format(
           R"({{"v":1,"kind":"webdav_deleted","scope":"{}","device_id":"x","event_id":"{}"}})",
           kScope, kEvent),
       false, false},
      {"another scope", NoticeJSON(kEvent, "other", sha256Hex("elsewhere")), false, false},
      {"no device id",
       fmt::format(R"({{"v":1,"kind":"webdav_changed","scope":"{}","event_id":"{}"}})", kScope,
                   kEvent),
       false, false},
      {"device id of 129 bytes", NoticeJSON(kEvent, std::string(129, 'd')), false, false},
      {"own device id", NoticeJSON(kEvent, own), false, false},
      {"event id of 35 characters", NoticeJSON(kEvent.substr(0, 35)), false, false},
      {"event id with a dash out of place", NoticeJSON("0a1b2c3d4-e5f-4a6b-8c7d-9e0f1a2b3c4d"),
       false, false},
      {"event id with a letter beyond f", NoticeJSON("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g"), false,
       false},
  };
  for (const auto& c : cases) {
    // A fresh receiver for each case is needed because many share kEvent; a common one would
    // refuse the later valid cases as repeats.
    NoticeReceiver r;
    EXPECT_EQ(r.Accept(c.payload, c.retained, kScope, own), c.accepted) << c.name;
  }
  std::string exactly = NoticeJSON(kEvent, "x");
  // JSON allows trailing spaces, so the padding changes the length and nothing else.
  exactly += std::string(1024 - exactly.size(), ' ');
  NoticeReceiver r;
  EXPECT_TRUE(r.Accept(exactly, false, kScope, own)) << "exactly 1024 bytes";
}

// The memory is ordered by when an id was accepted. A refused repeat must not move its id to the
// front: if it did, kEvent would still be remembered at the end and the last check would fail.
TEST(NoticeReceiverTest, RemembersTheLast256EventIDs) {
  NoticeReceiver r;
  EXPECT_TRUE(r.Accept(NoticeJSON(), false, kScope, "own"));
  EXPECT_FALSE(r.Accept(NoticeJSON(), false, kScope, "own"));
  // Together with kEvent these 255 make 256 remembered ids, so the memory is exactly full.
  for (int i = 0; i < 255; ++i) {
    // The counter is padded to 12 hex digits to keep the id well formed, so 254 gives a last group
    // of 0000000000fe.
    ASSERT_TRUE(r.Accept(NoticeJSON(fmt::format("00000000-0000-4000-8000-{:012x}", i)), false,
                         kScope, "own"));
  }
  EXPECT_FALSE(r.Accept(NoticeJSON(), false, kScope, "own"));  // still among the last 256
  // The 257th id pushes out the oldest, which is kEvent.
  ASSERT_TRUE(r.Accept(NoticeJSON("ffffffff-0000-4000-8000-000000000000"), false, kScope, "own"));
  EXPECT_TRUE(r.Accept(NoticeJSON(), false, kScope, "own"));  // forgotten, so new again
}

TEST(FormatNumberTest, WritesNumbersAsTheSenderMeantThem) {
  struct Case {
    double v;
    std::string want;
  } cases[] = {
      {42, "42"},
      {-7, "-7"},
      {0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1500000, "1500000"},
      {1234567.5, "1.2345675e+06"},
      {123456.7, "123456.7"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {1.5e-7, "1.5e-07"},
      {1e20, "1e+20"},                                   // integral but beyond int64
      {9223372036854775807.0, "9.223372036854776e+18"},  // 2^63: outside int64
      {-9223372036854775808.0, "-9223372036854775808"},
      {1e21, "1e+21"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.v), c.want) << c.want;
}

// The order of preference is fixed and does not follow the document: "msg" wins over a "message"
// that stands before it. Null, objects and arrays are passed over, while numbers and booleans
// become text. Key case matters here, unlike in notices. If the payload is not a JSON object as a
// whole, or no key is usable, the trimmed payload itself is the text; a string taken from a key is
// not trimmed.
TEST(ExtractMessageTextTest, TakesTheFirstUsableKey) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  plain text \n", "plain text"},
      {R"({"msg":"hello"})", "hello"},
      {R"({"text":12})", "12"},
      {R"({"content":1.5})", "1.5"},
      {R"({"msg":null,"body":true})", "true"},
      {R"({"message":false})", "false"},
      {R"({"msg":{"a":1},"content":[1],"body":"third"})", "third"},
      {R"({"message":"last","msg":"first"})", "first"},
      {R"({"Msg":"wrong case","other":1})", R"({"Msg":"wrong case","other":1})"},
      {R"(  {"none":"of them"}  )", R"({"none":"of them"})"},
      {R"({"msg": "  spaced  "})", "  spaced  "},
      {"{not json at all ", "{not json at all"},
      {R"({"msg":"a"} trailing)", R"({"msg":"a"} trailing)"},
      {R"(["msg","array"])", R"(["msg","array"])"},
      {R"({"msg":"caf\u00e9 \"q\""})", "caf\xC3\xA9 \"q\""},
      {R"({"text":1e400})", R"({"text":1e400})"},
  };
  for (const auto& c : cases) EXPECT_EQ(extractMessageText(c.in), c.want) << c.in;
}

// ---- routing ----

struct Sinks {
  // Texts in the order the handler passed them on, after opening and extraction.
  std::vector<std::string> ingested;
  // Counts accepted notices, so a repeat or an invalid one leaves it unchanged.
  int notices = 0;
  // Hex SHA-256 of each retained payload newly taken, in order.
  std::vector<std::string> digests;
};

const std::string kTopic = "clip/me";

// The callbacks hold a reference to the sinks, so these must outlive the handler; the tests
// declare them first. With no opener the handler acts as if no key were set.
std::unique_ptr<Handler> MakeHandler(Sinks& s, OpenFunc opener = nullptr, NowFunc now = nullptr) {
  auto h = NewHandler(
      "own", kTopic, [&s](const std::string& t) { s.ingested.push_back(t); }, [&s] { ++s.notices; },
      [&s](const std::string& d) { s.digests.push_back(d); }, std::move(opener), std::move(now));
  // Must be the scope NoticeJSON writes, since a notice for another scope is refused.
  h->SetScope(kScope);
  return h;
}

TEST(HandlerTest, NoticesWakeTheEngineOnce) {
  Sinks s;
  auto h = MakeHandler(s);
  const std::string notice_topic = NotificationTopic(kTopic);
  h->Message(notice_topic, NoticeJSON(), false);
  // The same event id again, as when a broker delivers a message twice.
  h->Message(notice_topic, NoticeJSON(), false);
  EXPECT_EQ(s.notices, 1);
  // An invalid notice on the notice topic is not a clipboard text either.
  h->Message(notice_topic, "hello", false);
  EXPECT_EQ(s.notices, 1);
  EXPECT_TRUE(s.ingested.empty());
  // Notices of another topic, and other sync traffic, are ignored.
  h->Message(NotificationTopic("someone/else"), NoticeJSON("11111111-2222-4333-8444-555555555555"),
             false);
  h->Message("kavri-sync/", "text", false);
  h->Message("kavri-sync/v2/other", "text", false);
  // The foreign notice had an event id not used before, so it was its topic that kept the count at
  // 1 and not the duplicate check.
  EXPECT_EQ(s.notices, 1);
  EXPECT_TRUE(s.ingested.empty());
  // "kavri-sync" without the slash is an ordinary topic.
  h->Message("kavri-sync", "ordinary", false);
  EXPECT_EQ(s.ingested, std::vector<std::string>{"ordinary"});
}

TEST(HandlerTest, TextsAreExtractedAndBlankOnesDropped) {
  Sinks s;
  auto h = MakeHandler(s);
  for (std::string p : {"  first  ", R"({"msg":"second"})", R"({"text":12})"}) {
    h->Message(kTopic, p, false);
  }
  // Nothing of these would be worth putting on the clipboard.
  for (std::string p : {"", "   ", "\t\r\n\xE3\x80\x80", R"({"msg":""})", R"({"text":"  "})",
                        R"(  {"body":"\u2003"} )"}) {
    h->Message(kTopic, p, false);
  }
  EXPECT_EQ(s.ingested, (std::vector<std::string>{"first", "second", "12"}));
}

// Passing a sealed text on would put ciphertext on the clipboard. The mark is "kve1:" with its
// colon and in lower case, looked for after surrounding space is trimmed.
TEST(HandlerTest, WithoutAKeySealedTextsAreDropped) {
  Sinks s;
  auto h = MakeHandler(s);
  h->Message(kTopic, "kve1:AAAA", false);
  h->Message(kTopic, "  kve1:anything  ", false);
  h->Message(kTopic, "KVE1:shouted", false);  // not the sealed form
  h->Message(kTopic, "kve1", false);          // too short to be sealed
  h->Message(kTopic, "kve1-no-colon", false);
  EXPECT_EQ(s.ingested, (std::vector<std::string>{"KVE1:shouted", "kve1", "kve1-no-colon"}));
}

TEST(HandlerTest, WithAnOpenerOnlyOpenedTextsAreTaken) {
  Sinks s;
  // Records what the opener is asked and with which time, to show that plain texts reach it too.
  std::vector<std::pair<std::string, int64_t>> calls;
  auto opener = [&](std::string_view text, int64_t now) -> OpenResult {
    calls.emplace_back(std::string(text), now);
    // The opened plaintext is JSON that still goes through extraction, so "opened" arrives and not
    // the object around it.
    if (text == "kve1:good")
      return {R"({"msg":"opened","timestamp":1,"id":"a"})", Rejector::kAccepted};
    // Opening succeeds here, but the text inside is blank and is dropped like an unsealed one.
    if (text == "kve1:blank") return {R"({"msg":" ","timestamp":1,"id":"b"})", Rejector::kAccepted};
    if (text == "kve1:old") return {"", Rejector::kOutsideWindow};
    return {"", Rejector::kNotSealed};
  };
  // A fixed clock lets the test check that the handler hands its own time to the opener.
  auto h = MakeHandler(s, opener, [] { return int64_t{1234}; });
  for (std::string p : {"kve1:good", "kve1:old", "plain text", "kve1:blank"})
    h->Message(kTopic, p, false);
  EXPECT_EQ(s.ingested, std::vector<std::string>{"opened"});
  // Four calls for four messages, the plain one included. It must hold before the first entry is
  // read.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], (std::pair<std::string, int64_t>{"kve1:good", 1234}));
}

// Runs real keys through the handler: sender and receiver are parsed from one key text, like two
// devices sharing it, and the stranger has a key of its own.
TEST(HandlerTest, OpensTextsSealedWithTheSharedKey) {
  const std::string key_text = e2e::Generate();
  auto sender = e2e::Parse(key_text);
  auto receiver = e2e::Parse(key_text);
  auto stranger = e2e::Parse(e2e::Generate());
  ASSERT_TRUE(sender && receiver && stranger);
  const int64_t now = 1700000000000;
  // Builds the sealed form of a text: the prefix followed by the base64 of the sealed JSON.
  auto seal = [&](e2e::Keys& k, const std::string& json) {
    return std::string(e2e::kMqttPrefix) + support::base64::Encode(k.Seal(e2e::Kind::kMQTT, json));
  };
  Sinks s;
  auto h = MakeHandler(
      s,
      [receiver](std::string_view text, int64_t t) {
        auto r = receiver->OpenMqttText(text, t);
        // The cast carries the code over by number, so both enumerations must give the same values
        // to the same outcomes.
        return OpenResult{r.Plaintext, static_cast<Rejector>(r.Code)};
      },
      [now] { return now; });
  const std::string first =
      seal(*sender, fmt::format(R"({{"timestamp":{},"id":"m1","msg":"secret"}})", now));
  h->Message(kTopic, first, false);
  h->Message(kTopic, first, false);  // a replay
  h->Message(kTopic, seal(*stranger, fmt::format(R"({{"timestamp":{},"id":"m2","msg":"x"}})", now)),
             false);
  // Key and id are fine here; the message is dropped because its timestamp lies 600001 behind the
  // clock given to the handler.
  h->Message(
      kTopic,
      seal(*sender, fmt::format(R"({{"timestamp":{},"id":"m3","msg":"late"}})", now - 600001)),
      false);
  // Once there is an opener, unsealed text is refused, so nobody without the key can write to the
  // clipboard this way.
  h->Message(kTopic, "not sealed", false);
  // A number inside a sealed message is turned into text just as in a plain one, giving "7".
  h->Message(kTopic, seal(*sender, fmt::format(R"({{"timestamp":{},"id":"m4","text":7}})", now)),
             false);
  EXPECT_EQ(s.ingested, (std::vector<std::string>{"secret", "7"}));
}

// A broker sends its retained message again on every new subscription, so without the digest each
// reconnect would put an old text back on the clipboard.
TEST(HandlerTest, RetainedTextsAreTakenOnce) {
  Sinks s;
  auto h = MakeHandler(s);
  h->Message(kTopic, "kept", true);
  h->Message(kTopic, "kept", true);
  EXPECT_EQ(s.ingested, std::vector<std::string>{"kept"});
  EXPECT_EQ(s.digests, std::vector<std::string>{sha256Hex("kept")});
  EXPECT_EQ(h->RetainedDigest(), sha256Hex("kept"));
  // Not retained: taken every time.
  h->Message(kTopic, "kept", false);
  h->Message(kTopic, "kept", false);
  // One retained text and two live ones: the digest does not hold back a live message with the
  // same payload.
  EXPECT_EQ(s.ingested.size(), 3u);
  // A new retained text replaces the digest; the old one then counts as new.
  h->Message(kTopic, "newer", true);
  h->Message(kTopic, "kept", true);
  // Only the latest digest is kept, so "kept", "newer" and "kept" again are each taken and
  // reported.
  EXPECT_EQ(s.digests.size(), 3u);
  EXPECT_EQ(s.ingested.size(), 5u);

  // The digest of the raw payload is what counts, restored from the settings.
  Sinks t;
  auto restored = MakeHandler(t);
  // The hash covers the JSON as received and not the extracted "x".
  restored->SetRetainedDigest(sha256Hex(R"({"msg":"x"})"));
  restored->Message(kTopic, R"({"msg":"x"})", true);
  EXPECT_TRUE(t.ingested.empty());
  // Neither restoring a digest nor matching it reports it again.
  EXPECT_TRUE(t.digests.empty());
}

}  // namespace
}  // namespace kavri::mqttsvc
