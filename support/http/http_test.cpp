#include "support/http/http.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/http/testserver.h"

namespace support::http {
namespace {

using testserver::Servers;

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = testserver::Get();
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    servers_ = *s;
    dir_ = testserver::UniqueName("http");
    Request mk = Authed("MKCOL", servers_.apache_url + "/" + dir_);
    auto r = client_.Do(mk);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    ASSERT_EQ(r->status, 201);
  }

  Request Authed(std::string method, std::string url) {
    Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.user = servers_.user;
    r.password = servers_.pass;
    r.timeout = std::chrono::seconds(30);
    return r;
  }

  Servers servers_;
  std::string dir_;
  Client client_;
};

TEST_F(HttpTest, PutGetPropfindDeleteWithBasicAuth) {
  const std::string url = servers_.apache_url + "/" + dir_ + "/file.bin";
  std::string payload(100000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);

  Request put = Authed("PUT", url);
  put.body = payload;
  put.headers.push_back({"Content-Type", "application/octet-stream"});
  auto r = client_.Do(put);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->status_text, "201 Created");

  r = client_.Do(Authed("GET", url));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->status_text, "200 OK");
  EXPECT_EQ(r->body, payload);
  EXPECT_FALSE(r->truncated);
  EXPECT_EQ(r->HeaderValue("content-length"), "100000");

  Request find = Authed("PROPFIND", servers_.apache_url + "/" + dir_);
  find.headers = {{"Depth", "1"}, {"Content-Type", "application/xml"}};
  r = client_.Do(find);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 207);
  EXPECT_NE(r->body.find("file.bin"), std::string::npos);

  r = client_.Do(Authed("DELETE", url));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 204);
  r = client_.Do(Authed("GET", url));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status_text, "404 Not Found");
}

TEST_F(HttpTest, EmptyBodyIsSent) {
  const std::string url = servers_.apache_url + "/" + dir_ + "/empty";
  Request put = Authed("PUT", url);
  put.body = std::string_view();
  auto r = client_.Do(put);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->status, 201);
  r = client_.Do(Authed("GET", url));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "");
}

TEST_F(HttpTest, WrongOrMissingCredentialsGet401) {
  Request bad = Authed("GET", servers_.apache_url + "/" + dir_ + "/");
  bad.password = "wrong";
  auto r = client_.Do(bad);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->status_text, "401 Unauthorized");

  Request none;
  none.url = servers_.apache_url + "/" + dir_ + "/";
  r = client_.Do(none);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 401);
}

TEST_F(HttpTest, BodyCapCutsTheAnswer) {
  const std::string url = servers_.apache_url + "/" + dir_ + "/big";
  const std::string payload(3 * 1024 * 1024, 'x');
  Request put = Authed("PUT", url);
  put.body = payload;
  ASSERT_TRUE(client_.Do(put).has_value());

  struct Case {
    int64_t cap;
    size_t want_size;
    bool truncated;
  } cases[] = {
      {-1, payload.size(), false},
      {static_cast<int64_t>(payload.size()), payload.size(), false},
      {static_cast<int64_t>(payload.size()) - 1, payload.size() - 1, true},
      {1000, 1000, true},
      {0, 0, true},
  };
  for (const Case& c : cases) {
    Request get = Authed("GET", url);
    get.max_body = c.cap;
    auto r = client_.Do(get);
    ASSERT_TRUE(r.has_value()) << c.cap << ": " << r.error().Message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.size(), c.want_size) << c.cap;
    EXPECT_EQ(r->truncated, c.truncated) << c.cap;
  }
  // The connection still works after a cut answer.
  auto r = client_.Do(Authed("GET", url));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body.size(), payload.size());
}

TEST_F(HttpTest, StreamsTheBodyAndStopsWhenTheCallbackSaysSo) {
  const std::string url = servers_.apache_url + "/" + dir_ + "/stream";
  const std::string payload(2 * 1024 * 1024, 'y');
  Request put = Authed("PUT", url);
  put.body = payload;
  ASSERT_TRUE(client_.Do(put).has_value());

  size_t got = 0;
  Request get = Authed("GET", url);
  get.on_body = [&](std::string_view chunk) {
    got += chunk.size();
    return true;
  };
  auto r = client_.Do(get);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(got, payload.size());
  EXPECT_TRUE(r->body.empty());

  got = 0;
  get.on_body = [&](std::string_view chunk) {
    got += chunk.size();
    return false;
  };
  r = client_.Do(get);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kErrCanceled));
  EXPECT_LT(got, payload.size());
}

// The headers reach on_headers before the first body byte; refusing them
// ends the request without reading the body.
TEST_F(HttpTest, HeadersComeBeforeTheBody) {
  const std::string url = servers_.apache_url + "/" + dir_ + "/headers";
  Request put = Authed("PUT", url);
  put.body = std::string_view("0123456789");
  ASSERT_TRUE(client_.Do(put).has_value());

  std::vector<std::string> events;
  Request get = Authed("GET", url);
  get.on_headers = [&](const Response& r) {
    events.push_back(
        fmt::format("headers {} {}", r.status, r.HeaderValue("Content-Length").value_or("?")));
    return true;
  };
  get.on_body = [&](std::string_view chunk) {
    events.push_back(fmt::format("body {}", chunk));
    return true;
  };
  int polls = 0;
  get.on_poll = [&] {
    ++polls;
    return true;
  };
  ASSERT_TRUE(client_.Do(get).has_value());
  EXPECT_EQ(events, (std::vector<std::string>{"headers 200 10", "body 0123456789"}));
  EXPECT_GT(polls, 0);

  events.clear();
  get.on_headers = [&](const Response&) { return false; };
  auto r = client_.Do(get);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kErrCanceled));
  EXPECT_TRUE(events.empty());

  get.on_headers = nullptr;
  get.on_poll = [] { return false; };
  r = client_.Do(get);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kErrCanceled));
}

TEST_F(HttpTest, TimeLimitEndsASlowAnswer) {
  const std::string match = dir_ + "/slow";
  ASSERT_TRUE(testserver::AddFault(servers_, match, 0, 1, 3000).has_value());
  Request get = Authed("GET", servers_.proxy_url + "/" + match);
  get.timeout = std::chrono::milliseconds(300);
  auto r = client_.Do(get);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kErrTimeout)) << r.error().Message();
  EXPECT_EQ(r.error().Message().rfind("http: GET http://127.0.0.1:", 0), 0u) << r.error().Message();
}

TEST_F(HttpTest, StopTokenEndsARunningRequest) {
  const std::string match = dir_ + "/held";
  ASSERT_TRUE(testserver::AddFault(servers_, match, 0, 1, 20000).has_value());
  std::stop_source stop;
  Request get = Authed("GET", servers_.proxy_url + "/" + match);
  get.stop = stop.get_token();
  // The proxy holds the answer for 20 s; the stop comes while the request
  // waits for it (or, on a slow machine, before it is sent: canceled either way).
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = client_.Do(get);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kErrCanceled)) << r.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));

  // A request whose token is already stopped is not sent.
  r = client_.Do(get);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kErrCanceled));
}

TEST(HttpErrors, TransportFailureNamesTheRequestWithoutCredentials) {
  Client client;
  Request req;
  req.url = "http://someone:secret@127.0.0.1:1/x";
  req.timeout = std::chrono::seconds(5);
  auto r = client.Do(req);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message().rfind("http: GET http://127.0.0.1:1/x: ", 0), 0u)
      << r.error().Message();
  EXPECT_EQ(r.error().Message().find("secret"), std::string::npos);
}

TEST(HttpErrors, OnlyHttpSchemes) {
  Client client;
  Request req;
  req.url = "file:///etc/hostname";
  auto r = client.Do(req);
  EXPECT_FALSE(r.has_value());
}

TEST(ParseURL, Parts) {
  struct Case {
    const char* text;
    const char* scheme;
    bool has_user;
    const char* host;
    const char* path;
    const char* raw_path;
    const char* query;  // nullptr: none
    const char* fragment;
  } cases[] = {
      {"HTTPS://Example.com:8443/a%20b/c?x=1#top", "https", false, "Example.com", "/a b/c",
       "/a%20b/c", "x=1", "top"},
      {"https://u:p@h/", "https", true, "h", "/", "/", nullptr, nullptr},
      {"https://u@h", "https", true, "h", "/", "/", nullptr, nullptr},
      {"https://h/a/./b/../c", "https", false, "h", "/a/./b/../c", "/a/./b/../c", nullptr, nullptr},
      {"ftp://h/x", "ftp", false, "h", "/x", "/x", nullptr, nullptr},
      {"https:///x?q", "https", false, "", "/x", "/x", "q", nullptr},
      {"https:x", "https", false, "", "x", "x", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<URL> u = ParseURL(c.text);
    ASSERT_TRUE(u.has_value()) << u.error().Message();
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->has_user, c.has_user);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->raw_path, c.raw_path);
    EXPECT_EQ(u->query.has_value(), c.query != nullptr);
    if (c.query != nullptr) {
      EXPECT_EQ(*u->query, c.query);
    }
    EXPECT_EQ(u->fragment.has_value(), c.fragment != nullptr);
  }
  for (const char* bad : {"", "no scheme", "https://h:99999/", "https://a b/"}) {
    Result<URL> u = ParseURL(bad);
    ASSERT_FALSE(u.has_value()) << bad;
    EXPECT_EQ(u.error().Message().rfind("parse \"", 0), 0u) << u.error().Message();
  }

  Result<URL> u = ParseURL("https://h/f/feed.json?ch=1#x");
  ASSERT_TRUE(u.has_value());
  u->raw_path += ".sig";
  EXPECT_EQ(JoinURL(*u).value(), "https://h/f/feed.json.sig?ch=1#x");
  EXPECT_EQ(ResolveURL("https://h/a/b?q", "c?d").value(), "https://h/a/c?d");
  EXPECT_EQ(ResolveURL("https://h/a/b", "/x").value(), "https://h/x");
  EXPECT_EQ(ResolveURL("https://h/a/b", "http://o/y").value(), "http://o/y");
}

TEST(RedactURL, DropsUserInfo) {
  EXPECT_EQ(RedactURL("https://u:p@host:8/a@b"), "https://host:8/a@b");
  EXPECT_EQ(RedactURL("https://host/a@b"), "https://host/a@b");
  EXPECT_EQ(RedactURL("no scheme@x"), "no scheme@x");
}

}  // namespace
}  // namespace support::http
