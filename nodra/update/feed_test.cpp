#include "nodra/update/feed.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "nodra/update/update_internal.h"
#include "support/json/json.h"

namespace nodra::update {
namespace {

const std::string kDigest(64, 'a');

Asset MakeAsset(std::string os, std::string arch, std::string format) {
  Asset a;
  a.OS = std::move(os);
  a.Arch = std::move(arch);
  a.Format = std::move(format);
  a.URL = "https://example.com/app-" + a.OS + "." + a.Format;
  a.Size = 1000;
  a.SHA256 = kDigest;
  return a;
}

Patch MakePatch(std::string from) {
  return Patch{std::move(from), "https://example.com/p", 10, kDigest};
}

Feed ValidFeed() {
  Feed f;
  f.Schema = 1;
  f.App = "name.kavri";
  f.Channel = "stable";
  f.Latest.Version = "1.2.3";
  f.Latest.Date = 1'700'000'000'000;
  f.Latest.Assets = {MakeAsset("windows", "amd64", "nsis"), MakeAsset("linux", "amd64", "tar.gz")};
  return f;
}

TEST(Feed, ValidationRulesInOrder) {
  struct Case {
    const char* name;
    std::function<void(Feed&)> change;
    const char* want;  // nullptr: valid
  } cases[] = {
      {"valid", [](Feed&) {}, nullptr},
      {"schema 2", [](Feed& f) { f.Schema = 2; }, "update: invalid feed: schema is 2, want 1"},
      // The schema rule comes before everything else.
      {"schema before app",
       [](Feed& f) {
         f.Schema = 0;
         f.App = "";
       },
       "update: invalid feed: schema is 0, want 1"},
      {"app empty", [](Feed& f) { f.App = ""; }, "update: invalid feed: app is empty"},
      {"app blank", [](Feed& f) { f.App = " \t\u3000"; }, "update: invalid feed: app is empty"},
      {"channel with blank", [](Feed& f) { f.Channel = "stable beta"; },
       "update: invalid feed: channel \"stable beta\" contains a space"},
      {"channel with tab", [](Feed& f) { f.Channel = "a\tb"; },
       "update: invalid feed: channel \"a\\tb\" contains a space"},
      {"channel with line feed", [](Feed& f) { f.Channel = "a\n"; },
       "update: invalid feed: channel \"a\\n\" contains a space"},
      {"empty channel", [](Feed& f) { f.Channel = ""; }, nullptr},
      {"latest version", [](Feed& f) { f.Latest.Version = "1.2"; },
       "update: invalid feed: latest: update: \"1.2\" is not a major.minor.patch version"},
      {"expires equal to date", [](Feed& f) { f.Expires = f.Latest.Date; },
       "update: invalid feed: expires is not after the release date"},
      {"expires before date", [](Feed& f) { f.Expires = f.Latest.Date - 1000; },
       "update: invalid feed: expires is not after the release date"},
      {"expires a second later", [](Feed& f) { f.Expires = f.Latest.Date + 1000; }, nullptr},
      {"notes over http", [](Feed& f) { f.Latest.NotesURL = "http://example.com/notes"; },
       "update: invalid feed: notes_url: update: URL must be https: \"http://example.com/notes\""},
      {"notes over https", [](Feed& f) { f.Latest.NotesURL = "https://example.com/notes"; },
       nullptr},
      {"min_os key",
       [](Feed& f) {
         f.Latest.MinOS = {{"windows", "10"}, {"plan9", "4"}};
       },
       "update: invalid feed: min_os names \"plan9\""},
      {"min_os known",
       [](Feed& f) {
         f.Latest.MinOS = {{"windows", "10"}, {"darwin", "x"}};
       },
       nullptr},
      {"no assets", [](Feed& f) { f.Latest.Assets.clear(); },
       "update: invalid feed: latest has no assets"},
      {"windows tar.gz",
       [](Feed& f) { f.Latest.Assets[0] = MakeAsset("windows", "amd64", "tar.gz"); },
       "update: invalid feed: asset 0: windows installs an nsis installer or a zip, not "
       "\"tar.gz\""},
      {"second asset index", [](Feed& f) { f.Latest.Assets[1].Size = 0; },
       "update: invalid feed: asset 1: size must be positive"},
      {"asset twice", [](Feed& f) { f.Latest.Assets.push_back(f.Latest.Assets[0]); },
       "update: invalid feed: asset windows/amd64/nsis appears twice"},
      {"nsis beside zip",
       [](Feed& f) { f.Latest.Assets.push_back(MakeAsset("windows", "amd64", "zip")); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feed f = ValidFeed();
    c.change(f);
    support::Status s = f.Validate();
    if (c.want == nullptr) {
      EXPECT_TRUE(s.has_value()) << s.error().Message();
      continue;
    }
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(), c.want);
    EXPECT_TRUE(support::Is(s.error(), kErrInvalidFeed));
    // Reported with %v: the inner cause is text only.
    EXPECT_FALSE(support::Is(s.error(), kErrNotHTTPS));
  }
}

TEST(Feed, AssetAndPatchRules) {
  struct Case {
    const char* name;
    std::function<void(Asset&)> change;
    const char* want;
  } cases[] = {
      {"valid", [](Asset&) {}, nullptr},
      {"os", [](Asset& a) { a.OS = "Windows"; }, "os \"Windows\" is not darwin, windows or linux"},
      {"arch", [](Asset& a) { a.Arch = "x86"; }, "arch \"x86\" is not amd64, arm64 or loong64"},
      {"format", [](Asset& a) { a.Format = "msi"; }, "format \"msi\" is not zip, nsis or tar.gz"},
      {"darwin nsis",
       [](Asset& a) {
         a.OS = "darwin";
         a.Format = "nsis";
       },
       "darwin installs a zip, not \"nsis\""},
      {"linux zip",
       [](Asset& a) {
         a.OS = "linux";
         a.Format = "zip";
       },
       "linux installs a tar.gz, not \"zip\""},
      {"windows zip", [](Asset& a) { a.Format = "zip"; }, nullptr},
      {"url", [](Asset& a) { a.URL = "http://example.com/a"; },
       "update: URL must be https: \"http://example.com/a\""},
      {"size", [](Asset& a) { a.Size = -1; }, "size must be positive"},
      {"digest short", [](Asset& a) { a.SHA256 = std::string(63, 'a'); },
       "sha256 must be 64 hexadecimal digits"},
      {"digest not hex", [](Asset& a) { a.SHA256 = std::string(63, 'a') + "g"; },
       "sha256: encoding/hex: invalid byte: U+0067 'g'"},
      {"digest upper case", [](Asset& a) { a.SHA256 = std::string(64, 'F'); }, nullptr},
      {"patch upper case digest",
       [](Asset& a) {
         a.Patches = {MakePatch("1.0.0")};
         a.Patches[0].SHA256 = std::string(64, 'F');
       },
       "patch from 1.0.0: sha256 must be 64 lowercase hexadecimal digits"},
      {"patch digest not hex",
       [](Asset& a) {
         a.Patches = {MakePatch("1.0.0")};
         a.Patches[0].SHA256 = std::string(63, 'a') + "z";
       },
       "patch from 1.0.0: sha256: encoding/hex: invalid byte: U+007A 'z'"},
      {"patch version empty", [](Asset& a) { a.Patches = {MakePatch("")}; },
       "patch from_version: update: \"\" is not a version"},
      {"patch url",
       [](Asset& a) {
         a.Patches = {MakePatch("1.0.0")};
         a.Patches[0].URL = "ftp://example.com/p";
       },
       "patch from 1.0.0: update: URL must be https: \"ftp://example.com/p\""},
      {"patch size",
       [](Asset& a) {
         a.Patches = {MakePatch("1.0.0")};
         a.Patches[0].Size = 0;
       },
       "patch from 1.0.0: size must be positive"},
      {"patches twice",
       [](Asset& a) {
         a.Patches = {MakePatch("1.0.0"), MakePatch("1.0.0")};
       },
       "patches from 1.0.0 appear twice"},
      {"two patches",
       [](Asset& a) {
         a.Patches = {MakePatch("1.0.0"), MakePatch("1.1.0")};
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Asset a = MakeAsset("windows", "amd64", "nsis");
    c.change(a);
    support::Status s = a.Validate();
    if (c.want == nullptr) {
      EXPECT_TRUE(s.has_value()) << s.error().Message();
      continue;
    }
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(), c.want);
    EXPECT_FALSE(support::Is(s.error(), kErrInvalidFeed));
  }
  // The URL errors pass through as they are: an asset's unchanged, a patch's wrapped.
  Asset a = MakeAsset("windows", "amd64", "nsis");
  a.URL = "http://x/";
  EXPECT_TRUE(support::Is(a.Validate().error(), kErrNotHTTPS));
  a = MakeAsset("windows", "amd64", "nsis");
  a.Patches = {MakePatch("1.0.0")};
  a.Patches[0].URL = "http://x/";
  EXPECT_TRUE(support::Is(a.Validate().error(), kErrNotHTTPS));
}

TEST(Feed, CheckHTTPS) {
  struct Case {
    const char* url;
    const char* want;  // nullptr: passes; "" any error
  } cases[] = {
      {"https://example.com/feed.json", nullptr},
      {"HTTPS://example.com/feed.json", nullptr},
      {"https://example.com:8443/a?b#c", nullptr},
      {"http://example.com/feed.json",
       "update: URL must be https: \"http://example.com/feed.json\""},
      {"https://user:pass@example.com/feed.json",
       "update: URL must be https: \"https://user:pass@example.com/feed.json\" has credentials"},
      {"https://user@example.com/",
       "update: URL must be https: \"https://user@example.com/\" has credentials"},
      {"https:///feed.json", "update: URL must be https: \"https:///feed.json\""},
      {"https:/feed.json", "update: URL must be https: \"https:/feed.json\""},
      {"https:feed.json", "update: URL must be https: \"https:feed.json\""},
      {"https://", ""},
      {"/feed.json", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    support::Status s = CheckHTTPS(c.url);
    if (c.want == nullptr) {
      EXPECT_TRUE(s.has_value()) << s.error().Message();
      continue;
    }
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(support::Is(s.error(), kErrNotHTTPS)) << s.error().Message();
    if (*c.want != '\0') {
      EXPECT_EQ(s.error().Message(), c.want);
    }
  }
}

TEST(Feed, AssetChoiceByRank) {
  struct Case {
    const char* name;
    std::vector<Asset> assets;
    const char* os;
    const char* arch;
    int want;  // index, or -1 for none
  } cases[] = {
      {"nsis after zip",
       {MakeAsset("windows", "amd64", "zip"), MakeAsset("windows", "amd64", "nsis")},
       "windows",
       "amd64",
       1},
      {"only zip", {MakeAsset("windows", "amd64", "zip")}, "windows", "amd64", 0},
      {"other arch ignored",
       {MakeAsset("windows", "arm64", "nsis"), MakeAsset("windows", "amd64", "zip")},
       "windows",
       "amd64",
       1},
      {"first of equal rank",
       {MakeAsset("linux", "amd64", "tar.gz"), MakeAsset("linux", "amd64", "tar.gz")},
       "linux",
       "amd64",
       0},
      {"zip before tar.gz",
       {MakeAsset("linux", "amd64", "tar.gz"), MakeAsset("linux", "amd64", "zip")},
       "linux",
       "amd64",
       1},
      {"exact texts", {MakeAsset("windows", "amd64", "nsis")}, "Windows", "amd64", -1},
      {"none", {MakeAsset("linux", "amd64", "tar.gz")}, "windows", "amd64", -1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feed f = ValidFeed();
    for (size_t i = 0; i < c.assets.size(); ++i) c.assets[i].URL += std::to_string(i);
    f.Latest.Assets = c.assets;
    support::Result<Asset> a = f.Asset(c.os, c.arch);
    if (c.want < 0) {
      ASSERT_FALSE(a.has_value());
      EXPECT_TRUE(support::Is(a.error(), kErrNoDownload));
      EXPECT_EQ(a.error().Message(),
                std::string("update: no download for this platform: ") + c.os + "/" + c.arch);
    } else {
      ASSERT_TRUE(a.has_value()) << a.error().Message();
      EXPECT_EQ(a->URL, c.assets[c.want].URL);
    }
  }
}

TEST(Feed, JsonReading) {
  const std::string text = R"({"Schema":1,"APP":"name.kavri","channel":"stable","extra":[1,{"a":2}],
    "expires":"2026-01-02T03:04:05Z",
    "latest":{"version":"1.2.3","date":"2026-01-01T00:00:00+01:00","notes_url":"https://n/",
      "min_os":{"windows":"10.0"},
      "assets":[{"os":"windows","arch":"amd64","format":"nsis","url":"https://e/a.exe",
        "size":9223372036854775807,"sha256":"AB","patches":[{"from_version":"1.0.0","size":3}]}]}})";
  Feed f;
  ASSERT_TRUE(support::json::Unmarshal(text, f).has_value());
  EXPECT_EQ(f.Schema, 1);
  EXPECT_EQ(f.App, "name.kavri");
  EXPECT_EQ(f.Channel, "stable");
  ASSERT_TRUE(f.Expires.has_value());
  EXPECT_EQ(*f.Expires, 1767323045000);
  EXPECT_EQ(f.Latest.Date, 1767222000000);
  EXPECT_EQ(f.Latest.NotesURL, "https://n/");
  EXPECT_EQ(f.Latest.MinOS.at("windows"), "10.0");
  ASSERT_EQ(f.Latest.Assets.size(), 1u);
  EXPECT_EQ(f.Latest.Assets[0].Size, INT64_MAX);
  ASSERT_EQ(f.Latest.Assets[0].Patches.size(), 1u);
  EXPECT_EQ(f.Latest.Assets[0].Patches[0].Size, 3);

  Feed missing;
  ASSERT_TRUE(support::json::Unmarshal(R"({"schema":1,"expires":null})", missing).has_value());
  EXPECT_FALSE(missing.Expires.has_value());
  EXPECT_TRUE(missing.Channel.empty());

  const char* bad[] = {
      R"({"schema":"1"})",
      R"({"latest":{"assets":[{"size":9223372036854775808}]}})",
      R"({"schema":1.5})",
      R"({"expires":"yesterday"})",
      R"({"latest":{"min_os":{"windows":10}}})",
      R"({"schema":1)",
  };
  for (const char* b : bad) {
    Feed g;
    EXPECT_FALSE(support::json::Unmarshal(b, g).has_value()) << b;
  }
}

}  // namespace
}  // namespace nodra::update
