// Runtime versions, proxy texts and the environment registry's lifecycle
// over a start function that the tests finish by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodra/internal/platform/web.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::platform {
namespace {

// Checks the text functions against fixed tables and strings, then drives a registry by hand
// through RegistryFixture. There, join asks withEnvironment for a page's environment, the registry
// calls the start function, and the fixture stores what it was given in starts. The test plays the
// runtime by passing that entry to registry.finish with an object or an error, and the callback
// made by record writes the answer into a Delivery. Pages then go through leave, and objects the
// registry gives back end up in released.
TEST(WebVersionTest, ParsesUpToFourNumbers) {
  struct Case {
    std::string text;
    webViewVersion version;
    bool ok;
  } cases[] = {
      {"120.0.2210.91", {120, 0, 2210, 91}, true},
      {"120.0", {120, 0, 0, 0}, true},
      {" 101.0.1210.39\t", {101, 0, 1210, 39}, true},
      {"1.2.3.4.x", {1, 2, 3, 4}, true},  // parts after the fourth are ignored
      {"120.x.1", {}, false},
      {"120.-1", {}, false},
      {"", {}, false},
      {"   ", {}, false},
      {"120..1", {}, false},
      {"99999999999999999999", {}, false},
  };
  for (const Case& c : cases) {
    auto [v, ok] = parseWebViewVersion(c.text);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.version) << c.text;
    }
  }
}

TEST(WebVersionTest, TheFolderNameAndTheMinimum) {
  // Slashes of both kinds and repeated trailing ones are passed over before the last component is
  // read: "/opt/runtime/101.0//" yields "101.0".
  EXPECT_EQ(installVersionFromFolder("C:\\Runtime\\120.0.2210.91\\"),
            (std::pair<std::string, bool>{"120.0.2210.91", true}));
  EXPECT_EQ(installVersionFromFolder("/opt/runtime/101.0//"),
            (std::pair<std::string, bool>{"101.0", true}));
  EXPECT_FALSE(installVersionFromFolder("C:\\Runtime\\EBWebView").second);
  EXPECT_FALSE(installVersionFromFolder("").second);

  auto below = [](std::string_view text) {
    return webViewVersionLess(parseWebViewVersion(text).first, kWebViewPartitionVersion);
  };
  // Missing parts count as zero and the first differing number decides: 101.0.1211 is 101.0.1211.0
  // and passes on its third part, while 100.9999.9999.9999 loses on its first.
  EXPECT_TRUE(below("101.0.1210.38"));
  EXPECT_FALSE(below("101.0.1210.39"));
  EXPECT_FALSE(below("101.0.1211"));
  EXPECT_TRUE(below("100.9999.9999.9999"));
  EXPECT_FALSE(below("102"));

  EXPECT_EQ(webViewArchitectureFolder("amd64"), "x64");
  EXPECT_EQ(webViewArchitectureFolder("arm64"), "arm64");
  EXPECT_EQ(webViewArchitectureFolder("386"), "x86");
  EXPECT_EQ(webViewArchitectureFolder("riscv64"), "");
}

TEST(WebProxyTest, ArgumentsAndHost) {
  // The port and the brackets of an IPv6 address are cut off, which gives the bare form that the
  // EXCLUDE rule below needs.
  EXPECT_EQ(proxyHost("[::1]:1080"), "::1");
  EXPECT_EQ(proxyHost("proxy.example:1080"), "proxy.example");
  EXPECT_EQ(proxyHost("nocolon"), "nocolon");
  EXPECT_EQ(proxyBrowserArguments("", "direct"), "--no-proxy-server");
  EXPECT_EQ(proxyBrowserArguments("  --a --b  ", "direct"), "--a --b --no-proxy-server");
  // The resolver rule makes host lookups fail except for the proxy's own host, so names are left
  // to the SOCKS proxy, and <-loopback> takes away Chromium's built-in bypass for local addresses.
  // The rule holds spaces, so the entire switch stands in quotes.
  EXPECT_EQ(proxyBrowserArguments("", "127.0.0.1:1080"),
            "--proxy-server=socks5://127.0.0.1:1080 --proxy-bypass-list=<-loopback> "
            "\"--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1\" "
            "--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
  EXPECT_EQ(proxyBrowserArguments("--x", "[::1]:9"),
            "--x --proxy-server=socks5://[::1]:9 --proxy-bypass-list=<-loopback> "
            "\"--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE ::1\" "
            "--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
  EXPECT_EQ(support::PathFromUtf8(proxyFolder("data", 2)),
            support::PathFromUtf8("data") / "Proxy2");
}

TEST(WebProxyTest, OnlyAHostAndPortPass) {
  // The text becomes part of a browser command line, so a quote or space that could end the switch
  // and begin another is refused. Ports run from 1 to 65535, and an IPv6 address needs brackets to
  // tell its last group from the port.
  struct Case {
    std::string proxy;
    bool ok;
  } cases[] = {
      {"", true},
      {"direct", true},
      {"127.0.0.1:1080", true},
      {"proxy.example.org:65535", true},
      {"localhost:1", true},
      {"[::1]:1080", true},
      {"[2001:db8::7:1]:80", true},
      {"[::ffff:1.2.3.4]:80", true},
      {"1.2.3.4:1080\" --remote-debugging-port=9", false},
      {"1.2.3.4:1080 --x", false},
      {"host name:80", false},
      {"host:0", false},
      {"host:65536", false},
      {"host:", false},
      {"host", false},
      {":80", false},
      {"-host:80", false},
      {"[::1:80", false},
      {"[1:2:3:4:5:6:7:8:9]:80", false},
      {"[::1::2]:80", false},
      {"::1:80", false},
      {"DIRECT", false},
  };
  for (const Case& c : cases) {
    support::Status s = checkWebViewProxy(c.proxy);
    EXPECT_EQ(s.has_value(), c.ok) << c.proxy;
    if (!c.ok && !s.has_value()) {
      EXPECT_EQ(s.error().Message(), "windows: invalid web view proxy " + support::Quote(c.proxy));
    }
  }
}

// The registry over a start function that records its calls; the tests
// finish the creations by hand, as the runtime's completion would.
struct RegistryFixture : ::testing::Test {
  struct Start {
    std::shared_ptr<webEnvironment> environment;
    std::string folder;
  };
  std::vector<Start> starts;
  std::vector<uintptr_t> released;
  std::vector<std::string> heldFolders;
  // When set, start fails at once (as a missing runtime would).
  std::optional<support::Error> failStart;
  // Declared after the lists its callbacks use: members are destroyed in reverse order, so the
  // registry goes first while those lists still exist.
  webEnvironments registry{
      [this](const std::shared_ptr<webEnvironment>& e, const std::string& folder) {
        starts.push_back({e, folder});
        // finish runs here while withEnvironment is still on the stack, so the registry has to
        // accept an answer from inside its own start call.
        if (failStart) registry.finish(e, 0, failStart);
      },
      [this](uintptr_t object) { released.push_back(object); },
      [this](const std::string& folder) {
        return std::find(heldFolders.begin(), heldFolders.end(), folder) != heldFolders.end();
      }};

  // What one page was told. calls separates no answer from an answer of zero and shows a callback
  // that ran twice.
  struct Delivery {
    uintptr_t object = 0;
    std::optional<support::Error> failed;
    int calls = 0;
  };
  webEnvironmentReady record(Delivery& d) {
    // d is held by reference, so the Delivery has to live as long as the registry may still
    // answer.
    return [&d](uintptr_t object, const std::optional<support::Error>& failed) {
      d.object = object;
      d.failed = failed;
      d.calls++;
    };
  }
  std::shared_ptr<webEnvironment> join(const std::string& folder, const std::string& proxy,
                                       Delivery& d) {
    auto e = registry.withEnvironment(folder, proxy, record(d));
    EXPECT_TRUE(e.has_value()) << e.error().Message();
    return e.has_value() ? *e : nullptr;
  }
};

TEST_F(RegistryFixture, PagesOfOneFolderShareOneCreation) {
  Delivery a, b, c;
  auto first = join("data", "", a);
  auto second = join("data", "", b);
  EXPECT_EQ(first, second);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].folder, "data");
  EXPECT_EQ(first->pages, 2);
  EXPECT_EQ(a.calls + b.calls, 0);  // both wait for the creation
  EXPECT_EQ(first->waiting.size(), 2u);

  registry.finish(starts[0].environment, 0x1000, std::nullopt);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(a.object, 0x1000u);
  EXPECT_EQ(b.object, 0x1000u);
  EXPECT_TRUE(first->waiting.empty());

  // A created environment answers at once; a direct one stays when its
  // pages leave.
  auto third = join("data", "", c);
  EXPECT_EQ(c.calls, 1);
  EXPECT_EQ(c.object, 0x1000u);
  first->leave();
  second->leave();
  third->leave();
  EXPECT_EQ(registry.find(first->key), first);
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(starts.size(), 1u);
}

TEST_F(RegistryFixture, AFailureIsKeptForEveryLaterPage) {
  Delivery a, b;
  auto e = join("data", "", a);
  registry.finish(starts[0].environment, 0,
                  support::New("windows: create the WebView2 environment: HRESULT 0x80004005"));
  EXPECT_EQ(a.calls, 1);
  ASSERT_TRUE(a.failed);
  EXPECT_EQ(a.object, 0u);
  join("data", "", b);
  EXPECT_EQ(b.calls, 1);
  ASSERT_TRUE(b.failed);
  EXPECT_TRUE(b.failed->SameAs(*a.failed));
  EXPECT_EQ(starts.size(), 1u);  // never started again
}

TEST_F(RegistryFixture, AStartThatFailsAtOnceAnswersBeforeReturning) {
  // Set before join so that the start callback fails. join still gets an environment, because the
  // error travels through the page's callback and not the return value.
  failStart = support::New("the WebView2 runtime is not installed");
  Delivery a;
  auto e = join("data", "", a);
  EXPECT_EQ(a.calls, 1);
  ASSERT_TRUE(a.failed);
  EXPECT_EQ(a.failed->Message(), "the WebView2 runtime is not installed");
}

TEST_F(RegistryFixture, ProxiesTakeFreeSlotsAndLeaveWithTheirLastPage) {
  Delivery a, b, c, d;
  heldFolders.push_back(proxyFolder("data", 1));  // a running browser holds Proxy1
  auto p = join("data", "127.0.0.1:1080", a);
  auto q = join("data", "127.0.0.1:1081", b);
  // Proxy1 is reported in use, so p gets 2, and with 2 taken by p, q gets 3.
  EXPECT_EQ(p->slot, 2);
  EXPECT_EQ(q->slot, 3);
  heldFolders.clear();
  auto direct = join("data", "", c);
  EXPECT_EQ(direct->slot, 0);
  // With the hold gone, 1 is the lowest free slot although 2 and 3 are in use. Another folder has
  // its own numbering.
  EXPECT_EQ(registry.freeProxySlot("data"), 1);
  EXPECT_EQ(registry.freeProxySlot("other"), 1);

  registry.finish(p, 0x2000, std::nullopt);
  EXPECT_EQ(a.object, 0x2000u);
  // p has a single page, so this leave releases the object, clears it and drops the key.
  p->leave();
  EXPECT_EQ(released, std::vector<uintptr_t>{0x2000});
  EXPECT_EQ(p->object, 0u);
  EXPECT_EQ(registry.find(p->key), nullptr);

  // The slot is free again, and the next page makes a fresh environment.
  auto again = join("data", "127.0.0.1:1080", d);
  EXPECT_NE(again, p);
  EXPECT_EQ(again->slot, 1);
  EXPECT_EQ(starts.size(), 4u);
}

TEST_F(RegistryFixture, ALateArrivalOfALeftProxyEnvironmentIsReleased) {
  Delivery a;
  auto p = join("data", "[::1]:1080", a);
  p->leave();  // the page closes while the creation runs
  EXPECT_EQ(registry.find(p->key), nullptr);
  EXPECT_TRUE(released.empty());
  registry.finish(starts[0].environment, 0x3000, std::nullopt);
  // No page is left to use the object, so the registry releases it on arrival instead of storing
  // it.
  EXPECT_EQ(released, std::vector<uintptr_t>{0x3000});
  EXPECT_EQ(p->object, 0u);
  EXPECT_EQ(a.calls, 1);  // the waiting page hears of it, with no object
  EXPECT_EQ(a.object, 0u);
  // Zero with no error is a third outcome, apart from an object and a failure, and a page's
  // callback has to cope with it.
  EXPECT_FALSE(a.failed);
}

TEST_F(RegistryFixture, AnInvalidProxyMakesNothing) {
  Delivery a;
  auto e = registry.withEnvironment("data", "1.2.3.4:1080\" --remote-debugging-port=9", record(a));
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().Message(),
            "windows: invalid web view proxy \"1.2.3.4:1080\\\" --remote-debugging-port=9\"");
  EXPECT_EQ(a.calls, 0);
  EXPECT_TRUE(starts.empty());
  // The key is the folder, a zero byte and the proxy text. The length 5 keeps the zero byte, where
  // a plain C string would stop before it and look up another key.
  EXPECT_EQ(registry.find(std::string("data\0", 5) + "1.2.3.4:1080\" --remote-debugging-port=9"),
            nullptr);
}

}  // namespace
}  // namespace nodra::platform
