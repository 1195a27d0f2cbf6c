/*
 * Checks the client and the head in two ways: tables of inputs and results for the functions that
 * need no server, and real requests against the servers that testserver provides. ServerTest runs
 * its cases on Apache, rclone and nginx; ApacheTest uses Apache alone, in part through a proxy
 * that answers chosen requests with a planted status and keeps a log of them. Both fixtures first
 * make a collection under a name from UniqueName and work below it. A fault has to be planted
 * before the request it is meant for, and the log is read afterwards to count attempts.
 */
#include "internal/webdav/webdav.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "support/http/testserver.h"
#include "support/testutil/handover.h"

namespace kavri::webdav {
namespace {

namespace ts = support::http::testserver;
using std::chrono::milliseconds;

// ---- addresses and names ----

TEST(URLFor, BuildsEncodedAddresses) {
  // The rows cover trimmed blanks and slashes, an empty base or path, the characters that stay and
  // those that are encoded. "a//b" keeps its empty segment, "%2e%2e" is encoded once more to
  // "%252e%252e", and a two-byte UTF-8 letter becomes two escapes.
  struct Case {
    std::string address, base, path, want;
  } cases[] = {
      {" https://dav.example/remote.php/ ", " /kavri-sync/ ", "ops/dev-1__1.json",
       "https://dav.example/remote.php/kavri-sync/ops/dev-1__1.json"},
      {"http://h", "a/b/c", "/head.json", "http://h/a/b/c/head.json"},
      {"http://h//", "", "devices", "http://h/devices"},
      {"http://h", "", "", "http://h"},
      {"http://h", "my sync", "", "http://h/my%20sync"},
      {"http://h", "x", "a b/c?d;e,f!(g)*'h", "http://h/x/a%20b/c%3Fd%3Be%2Cf%21%28g%29%2A%27h"},
      {"http://h", "x", "keep-_.~$&+:=@", "http://h/x/keep-_.~$&+:=@"},
      {"http://h", "x", "a//b", "http://h/x/a//b"},
      {"http://h", "x", "%2e%2e", "http://h/x/%252e%252e"},
      {"http://h", "x", "\xc3\xa9", "http://h/x/%C3%A9"},
  };
  // URLFor only puts text together, so the hosts in the table need not exist.
  for (const Case& c : cases) {
    auto client = NewClient(c.address, "u", "p", c.base);
    EXPECT_EQ(client->URLFor(c.path), c.want) << c.address << " " << c.base << " " << c.path;
  }
}

TEST(CollectionChain, Prefixes) {
  EXPECT_EQ(CollectionChain("blobs/ab/cd"),
            (std::vector<std::string>{"blobs", "blobs/ab", "blobs/ab/cd"}));
  EXPECT_EQ(CollectionChain("/devices/"), (std::vector<std::string>{"devices"}));
  EXPECT_TRUE(CollectionChain("").empty());
  // Trimming leaves nothing of a path made of slashes, so it counts as empty and not as a chain of
  // empty names.
  EXPECT_TRUE(CollectionChain("//").empty());
}

TEST(Paths, Builders) {
  EXPECT_EQ(DevicePath("dev-1"), "devices/dev-1.json");
  EXPECT_EQ(SettingsPathFor("dev-1"), "settings/dev-1.json");
  EXPECT_EQ("ops/" + OpsFilename("dev-1", 7), "ops/dev-1__00000000000000000007.json");
  // A negative number shares its file name with number 0.
  EXPECT_EQ(OpsFilename("d", -5), "d__00000000000000000000.json");
  // The largest int64_t has 19 digits, which leaves one zero in front and shows that the width is
  // enough for any number.
  EXPECT_EQ(OpsFilename("d", 9223372036854775807), "d__09223372036854775807.json");
  const std::string name(64, 'a');
  EXPECT_EQ(BlobRelPath("image", name), "blobs/aa/image_" + name + ".blob");
  // A one-character name is too short for a two-character prefix and goes under "xx".
  EXPECT_EQ(BlobRelPath("html", "c"), "blobs/xx/html_c.blob");
}

TEST(Paths, ValidDeviceIDAndBlobName) {
  // Lengths 128 and 129 stand on either side of the limit. "..." is allowed because only "." and
  // ".." have a meaning as path segments, while "a%2f" fails on its percent sign, before anyone
  // could decode it into a slash.
  struct Case {
    std::string id;
    bool ok;
  } ids[] = {
      {"dev-1", true},
      {"A.b_c-9", true},
      {std::string(128, 'x'), true},
      {"", false},
      {".", false},
      {"..", false},
      {"...", true},
      {std::string(129, 'x'), false},
      {"a/b", false},
      {"a\\b", false},
      {"a b", false},
      {"a%2f", false},
      {"caf\xc3\xa9", false},
  };
  for (const Case& c : ids) EXPECT_EQ(ValidDeviceID(c.id), c.ok) << support::Quote(c.id);

  // Sixteen digits four times over make the 64 that are required; the next two checks take one
  // away and add one.
  const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(ValidBlobName(hex));
  EXPECT_FALSE(ValidBlobName(hex.substr(1)));
  EXPECT_FALSE(ValidBlobName(hex + "0"));
  std::string upper = hex;
  // Position 10 holds an "a", so the digit keeps its value and only the case can be the reason for
  // the refusal.
  upper[10] = 'A';
  EXPECT_FALSE(ValidBlobName(upper));
  std::string dots = hex;
  // Three characters replace three, so the length stays 64 and the refusal must come from the dots
  // and the slash.
  dots.replace(0, 3, "../");
  EXPECT_FALSE(ValidBlobName(dots));
}

// ---- head ----

TEST(Head, Parse) {
  auto empty = ParseHead("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, SyncHead{});
  // Blank text is trimmed to nothing and read as a fresh head, not as invalid JSON.
  ASSERT_TRUE(ParseHead(" \n\t ").has_value());
  auto obj = ParseHead("{}");
  ASSERT_TRUE(obj.has_value());
  EXPECT_EQ(obj->UpdatedAt, 0);
  EXPECT_TRUE(obj->Devices.empty());
  // These four are refused as a whole: text that breaks off, an array in place of the object, a
  // string in place of a number, and a fraction where an integer is needed.
  EXPECT_FALSE(ParseHead("{").has_value());
  EXPECT_FALSE(ParseHead("[]").has_value());
  EXPECT_FALSE(ParseHead(R"({"updated_at":"5"})").has_value());
  EXPECT_FALSE(ParseHead(R"({"devices":{"a":{"latest_op_seq":1.5}}})").has_value());

  // The key "Updated_At" is taken despite its capitals, and "extra" and "more" are passed over. Of
  // the four devices "../evil" and "a b" fall to ValidDeviceID, while "gone" stays as an empty
  // place, which leaves two.
  auto h = ParseHead(R"( {"Updated_At":42,"extra":[1],"devices":{
      "dev-1":{"latest_op_seq":5,"snapshot_updated_at":9,"snapshot_op_seq":4,
               "settings_updated_at":3,"more":true},
      "gone":null,
      "../evil":{"latest_op_seq":1}, "a b":{"latest_op_seq":1}}} )");
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->UpdatedAt, 42);
  ASSERT_EQ(h->Devices.size(), 2u);
  // The values follow the field order of DeviceHead, in which the snapshot's time (9) comes before
  // its sequence number (4).
  EXPECT_EQ(h->Devices.at("dev-1"), (DeviceHead{5, 9, 4, 3}));
  EXPECT_FALSE(h->Devices.at("gone").has_value());
}

TEST(Head, MarshalSortsAndKeepsEmptyPlaces) {
  SyncHead h;
  EXPECT_EQ(*h.Marshal(), R"({"updated_at":0,"devices":{}})");
  h.UpdatedAt = 7;
  h.Devices["b"] = DeviceHead{1, 2, 3, 4};
  h.Devices["a"] = std::nullopt;
  h.Devices["<&>"] = DeviceHead{};
  EXPECT_EQ(*h.Marshal(),
            R"({"updated_at":7,"devices":{"\u003c\u0026\u003e":{"latest_op_seq":0,)"
            R"("snapshot_updated_at":0,"snapshot_op_seq":0,"settings_updated_at":0},"a":null,)"
            R"("b":{"latest_op_seq":1,"snapshot_updated_at":2,"snapshot_op_seq":3,)"
            R"("settings_updated_at":4}}})");
  // Reading back goes through the identifier check, which drops "<&>"; the null of "a" survives as
  // an empty place.
  auto back = ParseHead(*h.Marshal());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Devices.at("b"), (DeviceHead{1, 2, 3, 4}));
  EXPECT_FALSE(back->Devices.at("a").has_value());
}

TEST(Head, Merge) {
  SyncHead mine;
  mine.UpdatedAt = 10;
  // Each side leads in two of the four counters, so taking over either side whole would fail the
  // check for {7, 9, 2, 8} below.
  mine.Devices["d"] = DeviceHead{7, 3, 1, 8};
  mine.Devices["mine-only"] = DeviceHead{1, 1, 1, 1};
  mine.Devices["place"] = std::nullopt;
  SyncHead theirs;
  theirs.UpdatedAt = 20;
  theirs.Devices["d"] = DeviceHead{5, 9, 2, 4};
  theirs.Devices["theirs-only"] = DeviceHead{2, 2, 2, 2};
  theirs.Devices["place"] = DeviceHead{3, 3, 3, 3};
  // An empty place carries no counters, so merging must not add the device at all.
  theirs.Devices["skip"] = std::nullopt;

  mine.Merge(&theirs);
  EXPECT_EQ(mine.UpdatedAt, 20);
  EXPECT_EQ(mine.Devices.at("d"), (DeviceHead{7, 9, 2, 8}));
  EXPECT_EQ(mine.Devices.at("mine-only"), (DeviceHead{1, 1, 1, 1}));
  EXPECT_EQ(mine.Devices.at("theirs-only"), (DeviceHead{2, 2, 2, 2}));
  EXPECT_EQ(mine.Devices.at("place"), (DeviceHead{3, 3, 3, 3}));
  EXPECT_FALSE(mine.Devices.contains("skip"));

  SyncHead before = mine;
  mine.Merge(nullptr);
  EXPECT_EQ(mine, before);
}

// ---- against real servers ----

struct Server {
  const char* name;
  // A pointer to a member, because the parameters are fixed when the suite is instantiated while
  // the address is known only once ts::Get has returned.
  std::string ts::Servers::*url;
};

class ServerTest : public ::testing::TestWithParam<Server> {
 protected:
  // A fatal failure here keeps GoogleTest from running the test body, so the tests can rely on
  // servers_ and base_ being set.
  void SetUp() override {
    auto s = ts::Get();
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    servers_ = *s;
    base_ = ts::UniqueName("dav");
    // The base path must exist: made through a client without one.
    auto root = NewClient(Url(), servers_.user, servers_.pass, "");
    auto st = root->EnsureCollections({base_});
    ASSERT_TRUE(st.has_value()) << st.error().Message();
  }

  std::string Url() const { return servers_.*(GetParam().url); }
  std::unique_ptr<Client> Make(std::string_view base, ClientOptions o = {}) {
    return NewClient(Url(), servers_.user, servers_.pass, base, std::move(o));
  }

  ts::Servers servers_;
  std::string base_;
};

TEST_P(ServerTest, CollectionsWhenSomeExistAlready) {
  auto c = Make(base_);
  ASSERT_TRUE(c->EnsureCollections({"devices", "ops"}).has_value());
  // Again: every MKCOL meets an existing collection (405 on Apache).
  auto st = c->EnsureCollections({"devices", "ops", "blobs/ab", "blobs/cd", "settings"});
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  // The file lies two levels below "blobs". The listing asks for depth 1, so "ab" is expected and
  // "x.blob" is not.
  ASSERT_TRUE(c->Put("blobs/ab/x.blob", "x").has_value());
  auto names = c->ListDevices("blobs");
  ASSERT_TRUE(names.has_value()) << names.error().Message();
  // The order of a listing is up to the server, so the names are sorted before they are compared.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"ab", "cd"}));
}

TEST_P(ServerTest, MissingBasePathIsAnError) {
  auto c = Make(base_ + "/missing");
  // The base path is not part of the chain, so nothing makes "missing". MKCOL is answered 409, the
  // PROPFIND that follows finds no collection either, and the message keeps the status of the
  // MKCOL.
  auto st = c->EnsureCollections({"devices"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "webdav: MKCOL devices: 409 Conflict (not a collection)");
}

TEST_P(ServerTest, ListFilesAndCollections) {
  auto c = Make(base_);
  // One path is enough for both levels, since its chain holds "devices" and "devices/sub".
  ASSERT_TRUE(c->EnsureCollections({"devices/sub"}).has_value());
  ASSERT_TRUE(c->Put("devices/dev-1.json", "{}").has_value());
  ASSERT_TRUE(c->Put("devices/a b.json", "{}").has_value());
  auto names = c->ListDevices("devices");
  ASSERT_TRUE(names.has_value()) << names.error().Message();
  std::sort(names->begin(), names->end());
  // Names stay as the href has them, so the blank is still "%20", and "sub" has lost the "/" that
  // marks a collection.
  EXPECT_EQ(*names, (std::vector<std::string>{"a%20b.json", "dev-1.json", "sub"}));

  auto missing = c->ListDevices("nothing-here");
  ASSERT_TRUE(missing.has_value()) << missing.error().Message();
  EXPECT_TRUE(missing->empty());
}

TEST_P(ServerTest, GetPutDelete) {
  auto c = Make(base_);
  auto absent = c->GetFound("head.json");
  ASSERT_TRUE(absent.has_value()) << absent.error().Message();
  // The outer result says that the request went well, the inner optional that there is no such
  // file.
  EXPECT_FALSE(absent->has_value());

  const std::string data = "{\"updated_at\":1,\"devices\":{}}";
  ASSERT_TRUE(c->Put("head.json", data).has_value());
  auto got = c->GetFound("/head.json");
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, data);

  // Overwrites the file with no bytes at all, which must read back as a file that exists and is
  // empty.
  ASSERT_TRUE(c->PutType("head.json", "", "application/octet-stream").has_value());
  got = c->GetFound("head.json");
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(**got, "");

  ASSERT_TRUE(c->Delete("head.json").has_value());
  ASSERT_TRUE(c->Delete("head.json").has_value());  // missing counts as deleted
  got = c->GetFound("head.json");
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value());

  if (std::string_view(GetParam().name) != "apache") return;  // rclone makes parents
  auto st = c->Put("no-such-dir/x.json", "{}");
  ASSERT_FALSE(st.has_value());
  // Searching at position 0 alone makes this a test of the beginning, so the wording after the
  // code 409 is left open.
  EXPECT_EQ(st.error().Message().rfind("webdav: PUT no-such-dir/x.json: 409", 0), 0u)
      << st.error().Message();
}

TEST_P(ServerTest, BasePathWithSpacesAndSlashes) {
  auto root = Make(base_);
  ASSERT_TRUE(root->EnsureCollections({"kavri sync/a b"}).has_value());
  // The same base written with blanks and slashes around it. The outer ones are trimmed and the
  // inner blanks are encoded, so the address matches the collection made through `root`.
  auto c = Make(" /" + base_ + "/kavri sync/a b/ ");
  EXPECT_EQ(c->URLFor("ops/x"), Url() + "/" + base_ + "/kavri%20sync/a%20b/ops/x");
  ASSERT_TRUE(c->EnsureCollections({"ops"}).has_value());
  ASSERT_TRUE(c->Put("ops/d__1.json", "[]").has_value());
  auto names = c->ListDevices("ops");
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::string>{"d__1.json"}));
  // Read through the other client by the longer path, which shows that the base path is nothing
  // more than a prefix of the address.
  auto got = root->GetFound("kavri sync/a b/ops/d__1.json");
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(**got, "[]");
}

TEST_P(ServerTest, WrongCredentials) {
  // 401 is not a transient status, so each call below fails on its first answer, with the verb and
  // the relative path in the message.
  auto c = NewClient(Url(), servers_.user, "wrong", base_);
  auto got = c->GetFound("head.json");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "webdav: GET head.json: 401 Unauthorized");
  // For MKCOL a 401 goes to the default branch, so no PROPFIND follows and the message has no
  // "(not a collection)".
  auto st = c->EnsureCollections({"devices"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "webdav: MKCOL devices: 401 Unauthorized");
  auto list = c->ListDevices("devices");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().Message(), "webdav: PROPFIND devices: 401 Unauthorized");
  st = c->Put("x.json", "{}");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "webdav: PUT x.json: 401 Unauthorized");
  st = c->Delete("x.json");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "webdav: DELETE x.json: 401 Unauthorized");
}

TEST_P(ServerTest, PathsThatClimbOutAreRefused) {
  auto c = Make(base_);
  // Do refuses these before it builds a request, so the message names no verb and is the same for
  // the three servers. The last one has no "/" and is caught by its backslashes.
  for (const char* p : {"devices/../head.json", "..", "blobs/./x", "a\\..\\b"}) {
    auto got = c->GetFound(p);
    ASSERT_FALSE(got.has_value()) << p;
    EXPECT_EQ(got.error().Message(), "webdav: invalid path " + support::Quote(p));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerTest,
                         ::testing::Values(Server{"apache", &ts::Servers::apache_url},
                                           Server{"rclone", &ts::Servers::rclone_url},
                                           Server{"nginx", &ts::Servers::nginx_url}),
                         [](const auto& info) { return std::string(info.param.name); });

class ApacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = ts::Get();
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    servers_ = *s;
    base_ = ts::UniqueName("dav");
    auto root = NewClient(servers_.apache_url, servers_.user, servers_.pass, "");
    ASSERT_TRUE(root->EnsureCollections({base_}).has_value());
  }
  // Faults that a test planted and did not use up are taken away here. The result is dropped, as a
  // failed clean-up says nothing about the client.
  void TearDown() override { (void)ts::ClearFaults(servers_, base_); }

  // Requests made this way bypass the proxy, so they use up no planted fault and do not show in
  // the log. Tests prepare files with it and then count what the proxied client sends.
  std::unique_ptr<Client> Direct() {
    return NewClient(servers_.apache_url, servers_.user, servers_.pass, base_);
  }
  // Through the fault proxy, with the waits shortened.
  std::unique_ptr<Client> Proxied(ClientOptions o = {}) {
    // Only an untouched default is shortened, so a test can ask for a busy wait of its own, as
    // StopEndsTheLongWait does with 120000 ms. The other two waits are replaced in any case.
    if (o.busy_wait == milliseconds(300000)) o.busy_wait = milliseconds(30);
    o.first_wait = milliseconds(5);
    o.second_wait = milliseconds(10);
    return NewClient(servers_.proxy_url, servers_.user, servers_.pass, base_, std::move(o));
  }
  std::vector<std::string> Log(std::string_view file) {
    auto log = ts::FaultLog(servers_, base_ + "/" + std::string(file));
    // An ASSERT cannot stand here because the function returns a value; when the log cannot be
    // read, the failure is noted and an empty list goes back.
    EXPECT_TRUE(log.has_value());
    return log.value_or(std::vector<std::string>{});
  }

  ts::Servers servers_;
  std::string base_;
};

TEST_F(ApacheTest, LargeFilesAndTheCap) {
  // 64 MiB each way: under Wine on a loaded two-core machine a transfer can
  // outlast the client's usual 30 s, which is not what this test is about.
  ClientOptions o;
  o.request_timeout = std::chrono::minutes(5);
  auto c = NewClient(servers_.apache_url, servers_.user, servers_.pass, base_, std::move(o));
  // Exactly the cap, which must still pass.
  std::string data(kMaxFileBytes, 'z');
  // One byte that differs from the rest, so the comparison also notices data that arrives shifted.
  data[12345] = 'q';
  auto put = c->PutType("big.blob", data, "application/octet-stream");
  ASSERT_TRUE(put.has_value()) << put.error().Message();
  auto got = c->GetFound("big.blob");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, data);

  // With one byte more the upload still works, since the cap holds for GET alone; reading the file
  // back is what fails.
  data.push_back('!');
  put = c->PutType("bigger.blob", data, "application/octet-stream");
  ASSERT_TRUE(put.has_value()) << put.error().Message();
  got = c->GetFound("bigger.blob");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "webdav: GET bigger.blob: larger than 64 MiB");
}

TEST_F(ApacheTest, ListingAnswersAreCutAtOneMiB) {
  // Two files carrying 600 kB properties each make the listing answer
  // longer than 1 MiB; the cut answer does not parse.
  auto c = Direct();
  ASSERT_TRUE(c->EnsureCollections({"big"}).has_value());
  // Client has no PROPPATCH, so the properties are set with the plain HTTP client on the address
  // that URLFor gives.
  support::http::Client http;
  for (const char* name : {"a", "b"}) {
    ASSERT_TRUE(c->Put(fmt::format("big/{}", name), "").has_value());
    const std::string body =
        "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:Z=\"urn:kavri-test\">"
        "<D:set><D:prop><Z:pad>" +
        std::string(600000, 'x') + "</Z:pad></D:prop></D:set></D:propertyupdate>";
    support::http::Request req;
    req.method = "PROPPATCH";
    req.url = c->URLFor(fmt::format("big/{}", name));
    req.body = body;
    req.headers = {{"Content-Type", "application/xml"}};
    req.user = servers_.user;
    req.password = servers_.pass;
    auto r = http.Do(req);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    // PROPPATCH answers 207 Multi-Status, and the start of the body is shown on failure because it
    // carries the reason.
    ASSERT_EQ(r->status, 207) << r->body.substr(0, 300);
  }
  // A PROPFIND without a body asks for all properties, so both pads come back: 1200000 bytes
  // against a cap of 1048576. With one file left, 600000 bytes and some markup fit.
  auto names = c->ListDevices("big");
  ASSERT_FALSE(names.has_value()) << names->size();
  EXPECT_EQ(names.error().Message().rfind("webdav: PROPFIND big: XML syntax error", 0), 0u)
      << names.error().Message();
  // One of them alone stays under the cap.
  ASSERT_TRUE(c->Delete("big/b").has_value());
  names = c->ListDevices("big");
  ASSERT_TRUE(names.has_value()) << names.error().Message();
  EXPECT_EQ(*names, std::vector<std::string>{"a"});
}

TEST_F(ApacheTest, OwnEntryAndOtherCollectionsAreNotListed) {
  // A listing answer may name things outside the collection; only direct
  // members count. The collection's own href ends in "devices/".
  auto c = Direct();
  // Two collections share the last segment "devices", which is the part that ListDevices compares.
  ASSERT_TRUE(c->EnsureCollections({"devices", "other/devices"}).has_value());
  ASSERT_TRUE(c->Put("devices/x.json", "{}").has_value());
  auto names = c->ListDevices("devices");
  ASSERT_TRUE(names.has_value());
  // The collection's own href has `base_` as its parent and is left out, so the file remains.
  EXPECT_EQ(*names, (std::vector<std::string>{"x.json"}));
  // The outer slashes are trimmed before the comparison. The file in the other "devices" must not
  // turn up here.
  names = c->ListDevices("/other/devices/");
  ASSERT_TRUE(names.has_value());
  EXPECT_TRUE(names->empty());
}

TEST_F(ApacheTest, BlobsCollectionIsMadeOncePerCall) {
  auto c = Proxied();
  // Both chains begin with "blobs", and the set in EnsureCollections lets the second one skip it.
  // The count below would be 2 without that.
  ASSERT_TRUE(c->EnsureCollections({"blobs/aa", "blobs/bb"}).has_value());
  std::vector<std::string> log = Log("blobs");
  EXPECT_EQ(std::count(log.begin(), log.end(), "MKCOL /" + base_ + "/blobs/ 201"), 1) << log.size();
  // The set lives for one call, so a second call asks the server again.
  ASSERT_TRUE(c->EnsureCollections({"blobs/aa"}).has_value());
  log = Log("blobs");
  // Every call checks again: MKCOL answered 405, then PROPFIND. MKCOL names
  // the collection with its trailing "/" (nginx takes no other form), the
  // other methods as given.
  EXPECT_EQ(std::count(log.begin(), log.end(), "MKCOL /" + base_ + "/blobs/ 405"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "PROPFIND /" + base_ + "/blobs 207"), 1);
}

TEST_F(ApacheTest, RefusedMkcolSucceedsWhenTheCollectionExists) {
  // Apache refuses with 403 a MKCOL that lost the race against another MKCOL
  // of the same collection; the refusal is checked against the collection.
  struct Case {
    const char* path;
    bool exists;        // made directly before the refused MKCOL
    std::string error;  // empty: success
  } cases[] = {
      {"raced", true, ""},
      {"refused", false, "webdav: MKCOL refused: 403 Forbidden"},
  };
  auto direct = Direct();
  auto c = Proxied();
  for (const Case& tc : cases) {
    // Made without the proxy, so the log begins with the refused MKCOL and the planted fault is
    // still there for it.
    if (tc.exists) {
      ASSERT_TRUE(direct->EnsureCollections({tc.path}).has_value()) << tc.path;
    }
    const std::string match = base_ + "/" + tc.path;
    // Planted for one answer, so the PROPFIND after the refusal gets the server's real one.
    ASSERT_TRUE(ts::AddFault(servers_, match, 403, 1).has_value());
    auto st = c->EnsureCollections({tc.path});
    const std::vector<std::string> log = Log(tc.path);
    // Fatal, because the next lines index the first two entries.
    ASSERT_GE(log.size(), 2u) << tc.path;
    EXPECT_EQ(log[0], "MKCOL /" + match + "/ 403") << tc.path;
    // The status is left open, as it depends on whether the collection exists.
    EXPECT_EQ(log[1].rfind("PROPFIND /" + match + " ", 0), 0u) << log[1];
    if (tc.error.empty()) {
      EXPECT_TRUE(st.has_value()) << tc.path << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st.has_value()) << tc.path;
      EXPECT_EQ(st.error().Message(), tc.error);
    }
  }
}

TEST_F(ApacheTest, ConcurrentEnsureCollectionsOnAFreshBase) {
  // Several devices setting up the same new sync folder at once: every one
  // of them succeeds, whichever MKCOL of a collection comes first.
  constexpr int kThreads = 8;
  const std::vector<std::string> paths = {"devices", "ops", "blobs/ab", "blobs/cd", "settings"};
  for (int round = 0; round < 5; ++round) {
    // Nothing has made this base yet. The clients below have an empty base path and carry it in
    // their paths, so the threads also compete for the base itself.
    const std::string base = fmt::format("{}/fresh{}", base_, round);
    // Sized before the threads start, and each thread writes its own element alone, so no lock is
    // needed.
    std::vector<support::Status> results(kThreads, support::Ok());
    {
      support::testutil::StartLine start(kThreads);
      // Declared after `start`, so it is destroyed first: the jthreads are joined while `start` is
      // still alive, and the end of the block guarantees that the results are complete before they
      // are read.
      std::vector<std::jthread> threads;
      for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
          // Each thread has a client of its own, since one Client serves one task at a time.
          // Client and paths are ready before the start line, so that the requests begin close
          // together.
          auto c = NewClient(servers_.apache_url, servers_.user, servers_.pass, "");
          std::vector<std::string> full;
          for (const std::string& p : paths) full.push_back(base + "/" + p);
          ASSERT_TRUE(start.arriveAndWait());
          results[i] = c->EnsureCollections(full);
        });
      }
    }
    for (int i = 0; i < kThreads; ++i) {
      EXPECT_TRUE(results[i].has_value())
          << "round " << round << " thread " << i << ": " << results[i].error().Message();
    }
    auto c = NewClient(servers_.apache_url, servers_.user, servers_.pass, base);
    auto names = c->ListDevices("blobs");
    ASSERT_TRUE(names.has_value()) << names.error().Message();
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"ab", "cd"})) << "round " << round;
  }
}

TEST_F(ApacheTest, RetriesTransientStatuses) {
  auto direct = Direct();
  ASSERT_TRUE(direct->Put("f.json", "payload").has_value());
  const std::string match = base_ + "/f.json";
  auto c = Proxied();

  // `attempts` is the number of requests the proxy must have seen. After 408 and 502 the third
  // request gets the real file; after three 504 answers the third of them is reported; 401, 403
  // and 404 end the call with one request.
  struct Case {
    std::vector<int> faults;  // statuses injected in order before the real answer
    int attempts;
    std::string error;  // empty: success with the payload
  } cases[] = {
      {{500}, 2, ""},
      {{408, 502}, 3, ""},
      {{504, 504, 504}, 3, "webdav: GET f.json: 504 Gateway Timeout"},
      {{503, 503, 503}, 3, "webdav: GET f.json: 503 Service Unavailable"},
      {{429}, 2, ""},
      {{404}, 1, "not found"},
      {{401}, 1, "webdav: GET f.json: 401 Unauthorized"},
      {{403}, 1, "webdav: GET f.json: 403 Forbidden"},
  };
  for (const Case& tc : cases) {
    // Cleared for each row, because faults or log entries left from the row before would spoil the
    // count of attempts.
    ASSERT_TRUE(ts::ClearFaults(servers_, match).has_value());
    for (int status : tc.faults) ASSERT_TRUE(ts::AddFault(servers_, match, status, 1).has_value());
    auto got = c->GetFound("f.json");
    const std::string label = fmt::format("faults {}", fmt::join(tc.faults, ","));
    EXPECT_EQ(Log("f.json").size(), static_cast<size_t>(tc.attempts)) << label;
    if (tc.error.empty()) {
      ASSERT_TRUE(got.has_value()) << label << ": " << got.error().Message();
      ASSERT_TRUE(got->has_value()) << label;
      EXPECT_EQ(**got, "payload") << label;
    } else if (tc.error == "not found") {
      ASSERT_TRUE(got.has_value()) << label;
      EXPECT_FALSE(got->has_value()) << label;
    } else {
      ASSERT_FALSE(got.has_value()) << label;
      EXPECT_EQ(got.error().Message(), tc.error) << label;
    }
  }
  // The body is sent again on every attempt.
  ASSERT_TRUE(ts::AddFault(servers_, base_ + "/put.json", 500, 2).has_value());
  ASSERT_TRUE(c->Put("put.json", "again").has_value());
  auto got = direct->GetFound("put.json");
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(**got, "again");
  // Two planted 500 answers and the real one.
  EXPECT_EQ(Log("put.json").size(), 3u);
}

TEST_F(ApacheTest, StopEndsTheLongWait) {
  ASSERT_TRUE(Direct()->Put("g.json", "x").has_value());
  std::stop_source stop;
  ClientOptions o;
  o.stop = stop.get_token();
  // Not the default, so Proxied leaves it alone. It is twice the 60 seconds allowed below, so
  // ending in time shows that the wait was cut short.
  o.busy_wait = milliseconds(120000);
  auto c = Proxied(o);
  ASSERT_TRUE(ts::AddFault(servers_, base_ + "/g.json", 503, 3).has_value());
  // The stop comes while the client waits after the first 503 (or before it
  // sends; it ends with the same error either way).
  std::jthread stopper([&] {
    // Looks for the first request every 10 ms for about five seconds at most; the stop is
    // requested after that in any case, so the test cannot hang here.
    for (int i = 0; i < 500 && Log("g.json").empty(); ++i)
      std::this_thread::sleep_for(milliseconds(10));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto got = c->GetFound("g.json");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(support::Is(got.error(), support::http::kErrCanceled)) << got.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  // A second entry would mean that the client went on to another attempt after the stop.
  EXPECT_EQ(Log("g.json").size(), 1u);
}

// A stop while the client checks whether a refused MKCOL's path is a
// collection ends the call with the stop, not with a refusal.
TEST_F(ApacheTest, StopDuringTheCollectionCheckEndsWithTheStop) {
  std::stop_source stop;
  ClientOptions o;
  o.stop = stop.get_token();
  auto c = Proxied(o);
  // The MKCOL ("c/") is refused; the PROPFIND ("c") that follows is held.
  ASSERT_TRUE(ts::AddFault(servers_, base_ + "/c/", 405, 1).has_value());
  ASSERT_TRUE(ts::AddFault(servers_, base_ + "/c", 0, 1, 60000).has_value());
  // Runs on a thread of its own, as the call blocks in the held PROPFIND while this thread
  // requests the stop.
  auto made = std::async(std::launch::async, [&] { return c->EnsureCollections({"c"}); });
  // Stopping before the MKCOL is answered would end the call there and leave the collection check
  // untested, so this waits up to about 30 seconds for its log entry.
  for (int i = 0; i < 3000 && Log("c/").empty(); ++i) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_EQ(Log("c/").size(), 1u);
  stop.request_stop();
  ASSERT_EQ(made.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto st = made.get();
  ASSERT_FALSE(st.has_value());
  // IsCollection turns other failures into "not a collection"; a stop has to pass through Mkcol as
  // it is, so that callers can tell it from a refusal.
  EXPECT_TRUE(support::Is(st.error(), support::http::kErrCanceled)) << st.error().Message();
}

}  // namespace
}  // namespace kavri::webdav
