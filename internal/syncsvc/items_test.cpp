#include "internal/syncsvc/items.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/base64/base64.h"
#include "support/format.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::syncsvc {
namespace {

const std::string kPNGHead("\x89PNG\r\n\x1a\n", 8);

// 32-bit FNV-1a, written out here to check the hash on raw bytes.
int64_t Fnv(std::string_view data) {
  uint32_t h = 2166136261u;
  for (unsigned char c : data) h = (h ^ c) * 16777619u;
  return h == 0 ? 1 : h;
}

// A temporary folder that writes the files the tests read.
class TempDir : public support::testutil::TempDir {
 public:
  // Writes a file and returns its path as UTF-8 text.
  std::string Write(std::string_view name, std::string_view data) const {
    const std::string p = File(name);
    std::ofstream(support::PathFromUtf8(p), std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    return p;
  }
  std::string Image(std::string_view name, size_t size) const {
    std::string data = kPNGHead;
    data.resize(size, 'p');
    return Write(name, data);
  }
};

// "file://" address of a local path, with every space percent-encoded.
std::string FileURL(std::string path) {
  std::string out = "file://";
  if (path.empty() || path[0] != '/') out += "/";
  for (char c : path) {
    if (c == '\\')
      out += '/';
    else if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

// ---- JSON ----

TEST(ItemJSON, OmitRules) {
  EXPECT_EQ(ItemToJSON(Item{}),
            R"({"content_type":"","content":"","source_app":"","timestamp":0,"preview":""})");
  Item del;
  del.ContentType = "text";
  del.ContentHash = -5;
  del.DeletedAt = 9;
  del.Timestamp = 9;
  EXPECT_EQ(ItemToJSON(del),
            R"({"content_type":"text","content":"","content_hash":-5,"deleted_at":9,)"
            R"("source_app":"","timestamp":9,"preview":""})");
  Item full;
  full.ContentType = "rich_text";
  full.Content = "a<b>&c";
  full.ContentHash = 1;
  full.DeletedAt = 2;
  full.HTMLContent = "";
  full.ContentBlobHash = "cb";
  full.HTMLBlobHash = "hb";
  full.SourceApp = "app\n";
  full.Timestamp = 3;
  full.CreatedAt = 4;
  full.LastUsedAt = 5;
  full.SortAt = 6;
  full.Preview = "p\xff\xe2\x80\xa8";
  full.IsPinned = true;
  full.Tags = {"x", "y\""};
  full.UseCount = 7;
  full.PinnedOrder = 8;
  full.TagsUpdatedAt = 9;
  EXPECT_EQ(ItemToJSON(full),
            R"({"content_type":"rich_text","content":"a\u003cb\u003e\u0026c","content_hash":1,)"
            R"("deleted_at":2,"html_content":"","content_blob_hash":"cb","html_blob_hash":"hb",)"
            R"("source_app":"app\n","timestamp":3,"created_at":4,"last_used_at":5,"sort_at":6,)"
            R"("preview":"p\ufffd\u2028","is_pinned":true,"tags":["x","y\""],"use_count":7,)"
            R"("pinned_order":8,"tags_updated_at":9})");
  full.Preview = "p";
  auto back = ItemFromJSON(ItemToJSON(full));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, full);
}

TEST(ItemJSON, Reading) {
  auto it =
      ItemFromJSON(R"({"CONTENT_TYPE":"text","Content":"hi","unknown":{"a":[1]},"Tags":["t"],)"
                   R"("use_count":3,"is_pinned":true})");
  ASSERT_TRUE(it.has_value()) << it.error().Message();
  EXPECT_EQ(it->ContentType, "text");
  EXPECT_EQ(it->Content, "hi");
  EXPECT_EQ(it->Tags, std::vector<std::string>{"t"});
  EXPECT_EQ(it->UseCount, 3);
  EXPECT_TRUE(it->IsPinned);
  EXPECT_FALSE(it->HTMLContent.has_value());
  EXPECT_EQ(it->Timestamp, 0);

  auto empty_html = ItemFromJSON(R"({"html_content":""})");
  ASSERT_TRUE(empty_html.has_value());
  EXPECT_EQ(empty_html->HTMLContent, std::optional<std::string>(""));
  auto null_html = ItemFromJSON(R"({"html_content":null,"tags":null})");
  ASSERT_TRUE(null_html.has_value());
  EXPECT_FALSE(null_html->HTMLContent.has_value());

  for (const char* bad : {"[", "[]", R"({"timestamp":"1"})", R"({"use_count":2147483648})",
                          R"({"tags":[1]})", R"({"is_pinned":1})", R"({"timestamp":1.5})"})
    EXPECT_FALSE(ItemFromJSON(bad).has_value()) << bad;
}

// ---- hashes and keys ----

TEST(SyncContentHash, Fnv1aVectors) {
  struct Case {
    std::string type, content;
    int64_t want;
  } cases[] = {
      {"text", "", 2166136261},       {"text", "a", 3826002220},
      {"code", "foobar", 3214735720}, {"url", "IwPSdT", 1},  // FNV-1a of it is 0
      {"emoji_sync", "a", 0},         {"unknown", "a", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeSyncContentHash(c.type, c.content), c.want) << c.type << " " << c.content;
  }
  const int64_t lf = ComputeSyncContentHash("text", "a\nb\n");
  EXPECT_EQ(ComputeSyncContentHash("text", "a\r\nb\r\n"), lf);
  EXPECT_EQ(ComputeSyncContentHash("text", "a\rb\r"), lf);
  EXPECT_EQ(ComputeSyncContentHash("rich_text", "a\r\nb\r"), lf);
  EXPECT_NE(ComputeSyncContentHash("text", "a\n\nb\n"), lf);
}

TEST(SyncContentHash, ImagesHashTheirPictureBytes) {
  TempDir dir;
  const std::string pic = kPNGHead + "picture bytes";
  const std::string path = dir.Write("pic.png", pic);
  const std::string b64 = support::base64::Encode(pic);
  const int64_t want = Fnv(pic);  // over the raw bytes, CR LF and all

  EXPECT_EQ(ComputeSyncContentHash("image", path), want);
  EXPECT_EQ(ComputeSyncContentHash("image", "  " + path + "\n"), want);
  EXPECT_EQ(ComputeSyncContentHash("image", "data:image/png;base64," + b64), want);
  std::string broken = "data:image/png;base64," + b64.substr(0, 5) + "\r\n" + b64.substr(5);
  EXPECT_EQ(ComputeSyncContentHash("image", broken), want);
  const std::string url_safe =
      support::base64::Encode("\xfb\xff\xfe", support::base64::kURLEncoding);
  EXPECT_EQ(ComputeSyncContentHash("image", "data:x," + url_safe), Fnv("\xfb\xff\xfe"));
  // Not decodable: the text itself.
  EXPECT_EQ(ComputeSyncContentHash("image", "data:x,@@@"),
            ComputeSyncContentHash("text", "data:x,@@@"));
  EXPECT_EQ(ComputeSyncContentHash("image", "/no/such/file.png"),
            ComputeSyncContentHash("text", "/no/such/file.png"));
  EXPECT_EQ(ComputeSyncContentHash("image", dir.Write("empty.png", "")),
            ComputeSyncContentHash("text", ""));
  // A network path is never opened: its text is hashed.
  EXPECT_EQ(ComputeSyncContentHash("image", "\\\\host\\share\\a,b.png"),
            ComputeSyncContentHash("text", "\\\\host\\share\\a,b.png"));
}

TEST(SyncKey, Rules) {
  Item text;
  text.ContentType = "text";
  text.Content = "hello\r\n";
  Item text_lf = text;
  text_lf.Content = "hello\n";
  EXPECT_EQ(SyncKeyFor(text), SyncKeyFor(text_lf));
  EXPECT_EQ(SyncKeyFor(text), fmt::format("text:{}", ComputeSyncContentHash("text", "hello\n")));

  Item img;
  img.ContentType = "image";
  img.Content = "/elsewhere/img_1.png";
  img.ContentHash = 77;
  EXPECT_EQ(SyncKeyFor(img), "image:77");  // the file need not exist here
  img.ContentHash = 0;
  EXPECT_EQ(SyncKeyFor(img),
            fmt::format("image:{}", ComputeSyncContentHash("text", "/elsewhere/img_1.png")));

  Item del;
  del.ContentType = "url";
  del.ContentHash = -42;
  del.DeletedAt = 5;
  EXPECT_EQ(SyncKeyFor(del), "url:-42");

  Item emoji;
  emoji.ContentType = "emoji_sync";
  emoji.Content = "x";
  EXPECT_EQ(SyncKeyFor(emoji), "");
}

TEST(SyncDigest, ChangesWithWhatTravels) {
  Item base;
  base.ContentType = "text";
  base.Content = "c";
  base.Timestamp = 10;
  base.Preview = "c";
  base.SourceApp = "app";
  base.Tags = {"a"};
  const std::string d = SyncDigestFor(base);
  EXPECT_EQ(d, SyncDigestFor(base));
  EXPECT_EQ(d.find_first_not_of("-0123456789"), std::string::npos);

  std::vector<std::pair<const char*, void (*)(Item&)>> changes = {
      {"pin", [](Item& i) { i.IsPinned = true; }},
      {"use count", [](Item& i) { i.UseCount = 1; }},
      {"tag", [](Item& i) { i.Tags.push_back("b"); }},
      {"no tags", [](Item& i) { i.Tags.clear(); }},
      {"preview", [](Item& i) { i.Preview = "d"; }},
      {"source", [](Item& i) { i.SourceApp = "other"; }},
      {"html", [](Item& i) { i.HTMLContent = "<b>c</b>"; }},
      {"empty html", [](Item& i) { i.HTMLContent = ""; }},
      {"content", [](Item& i) { i.Content = "d"; }},
      {"time", [](Item& i) { i.Timestamp = 11; }},
      {"deleted", [](Item& i) { i.DeletedAt = 1; }},
      {"pinned order", [](Item& i) { i.PinnedOrder = 3; }},
  };
  for (auto& [name, change] : changes) {
    Item changed = base;
    change(changed);
    EXPECT_NE(SyncDigestFor(changed), d) << name;
  }
  Item blobs = base;
  blobs.ContentBlobHash = std::string(64, 'a');
  blobs.HTMLBlobHash = std::string(64, 'b');
  EXPECT_EQ(SyncDigestFor(blobs), d);
}

// ---- building items ----

store::Entry TextEntry(std::string content, int64_t ts, std::vector<std::string> tags = {}) {
  store::Entry e;
  e.ContentType = "text";
  e.Content = std::move(content);
  e.Timestamp = ts;
  e.Tags = std::move(tags);
  return e;
}

TEST(EntriesToItems, PreferencesSensitiveTagsAndFields) {
  ContentPrefs all{true, true, true, true};
  store::Entry e = TextEntry("hello", 100, {"work"});
  e.ID = 5;
  e.ContentHash = 999;
  e.HTMLContent = std::nullopt;
  e.SourceApp = "Editor";
  e.SourceAppPath = "C:\\editor.exe";
  e.Note = "note";
  e.LastUsedAt = 50;
  e.Preview = "hello";
  e.IsPinned = true;
  e.UseCount = 2;
  e.PinnedOrder = 4;
  e.TagsUpdatedAt = 60;
  e.IsExternal = true;
  std::vector<store::Entry> entries = {e};
  for (const char* tag : {"PASSWORD", "密码", "Sensitive", "password"})
    entries.push_back(TextEntry(std::string("secret ") + tag, 1, {tag}));
  entries.push_back(TextEntry("kept", 2, {"passwords"}));
  store::Entry emoji;
  emoji.ContentType = "emoji_sync";
  emoji.Content = "{}";
  emoji.Timestamp = 3;
  entries.push_back(emoji);
  store::Entry other;
  other.ContentType = "weird";
  entries.push_back(other);

  std::vector<Item> items = EntriesToItems(entries, all);
  ASSERT_EQ(items.size(), 3u);
  const Item& it = items[0];
  EXPECT_EQ(it.Content, "hello");
  EXPECT_EQ(it.ContentHash, ComputeSyncContentHash("text", "hello"));  // not the entry's
  EXPECT_EQ(it.CreatedAt, 100);
  EXPECT_EQ(it.SortAt, 100);
  EXPECT_EQ(it.SourceApp, "Editor");
  EXPECT_EQ(it.LastUsedAt, 50);
  EXPECT_TRUE(it.IsPinned);
  EXPECT_EQ(it.UseCount, 2);
  EXPECT_EQ(it.PinnedOrder, 4);
  EXPECT_EQ(it.TagsUpdatedAt, 60);
  EXPECT_EQ(it.DeletedAt, 0);
  EXPECT_EQ(items[1].Content, "kept");
  EXPECT_EQ(items[2].ContentType, "emoji_sync");
  EXPECT_EQ(items[2].ContentHash, 0);
  EXPECT_TRUE(CollapseBySyncKey(items).size() == 2);

  ContentPrefs text_only{true, false, false, false};
  EXPECT_EQ(EntriesToItems(entries, text_only).size(), 2u);
  EXPECT_TRUE(EntriesToItems(entries, ContentPrefs{}).empty());
}

TEST(EntriesToItems, ImageFileSizes) {
  TempDir dir;
  struct Case {
    std::string content;
    bool kept;
  } cases[] = {
      {dir.Image("exact.png", kMaxSyncedImageFile), true},
      {dir.Image("over.png", kMaxSyncedImageFile + 1), false},
      {dir.Write("empty.png", ""), false},
      {dir.Image("small.png", 100), true},
      {"/no/such/image.png", false},
      {"\\\\server\\share\\image.png", false},
      {"data:image/png;base64," + std::string(30000000, 'A'), true},
  };
  ContentPrefs images{false, true, false, false};
  for (const Case& c : cases) {
    store::Entry e;
    e.ContentType = "image";
    e.Content = c.content;
    e.Timestamp = 1;
    EXPECT_EQ(EntriesToItems({e}, images).size(), c.kept ? 1u : 0u) << c.content.substr(0, 60);
  }
}

TEST(NormalizeItem, TimesDeletionsAndRichHTML) {
  TempDir dir;
  const std::string img = dir.Image("i.png", 64);
  Item it;
  it.ContentType = "rich_text";
  it.Timestamp = 7;
  it.HTMLContent = "<img src=\"" + FileURL(img) + "\">";
  std::optional<Item> n = NormalizeItem(it);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->CreatedAt, 7);
  EXPECT_EQ(n->SortAt, 7);
  EXPECT_TRUE(n->HTMLContent->starts_with("<img src=\"data:image/png;base64,")) << *n->HTMLContent;

  Item del = it;
  del.DeletedAt = 9;
  del.CreatedAt = 3;
  n = NormalizeItem(del);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->CreatedAt, 3);
  EXPECT_EQ(n->HTMLContent, it.HTMLContent);  // deletions are returned before rewriting

  Item gone;
  gone.ContentType = "image";
  gone.Content = "/no/such.png";
  gone.DeletedAt = 1;
  EXPECT_TRUE(NormalizeItem(gone).has_value());
}

// ---- lists ----

Item Keyed(std::string content, int64_t ts, std::string source = "") {
  Item it;
  it.ContentType = "text";
  it.Content = std::move(content);
  it.Timestamp = ts;
  it.SourceApp = std::move(source);
  return it;
}

TEST(Collapse, KeepsNewestAndLaterAmongEquals) {
  std::vector<Item> items = {Keyed("a", 5, "first"),   Keyed("a", 9, "newest"),
                             Keyed("a", 3, "old"),     Keyed("b\n", 4, "one"),
                             Keyed("b\r\n", 4, "two"), Keyed("b\r", 4, "three")};
  Item emoji;
  emoji.ContentType = "emoji_sync";
  items.push_back(emoji);
  auto table = CollapseBySyncKey(items);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(SyncKeyFor(Keyed("a", 0))).SourceApp, "newest");
  EXPECT_EQ(table.at(SyncKeyFor(Keyed("b\n", 0))).SourceApp, "three");
}

TEST(CollectLocalIncremental, ComparesWithTheIndex) {
  std::vector<Item> items = {Keyed("c", 30), Keyed("a", 10), Keyed("b", 20), Keyed("a", 5)};
  Item emoji;
  emoji.ContentType = "emoji_sync";
  items.push_back(emoji);

  LocalIncremental all = CollectLocalIncremental(items, {});
  ASSERT_EQ(all.Changed.size(), 3u);
  EXPECT_EQ(all.Changed[0].Content, "a");
  EXPECT_EQ(all.Changed[1].Content, "b");
  EXPECT_EQ(all.Changed[2].Content, "c");
  EXPECT_EQ(all.Collapsed.size(), 3u);

  std::map<std::string, std::string> index;
  for (const auto& [key, it] : all.Collapsed) index[key] = SyncDigestFor(it);
  EXPECT_TRUE(CollectLocalIncremental(items, index).Changed.empty());

  items[2].IsPinned = true;  // "b" changed
  index.erase(SyncKeyFor(Keyed("c", 0)));
  LocalIncremental some = CollectLocalIncremental(items, index);
  ASSERT_EQ(some.Changed.size(), 2u);
  EXPECT_EQ(some.Changed[0].Content, "b");
  EXPECT_EQ(some.Changed[1].Content, "c");
}

TEST(WithoutSyncKeys, DropsListedKeys) {
  Item emoji;
  emoji.ContentType = "emoji_sync";
  std::vector<Item> items = {Keyed("a", 1), emoji, Keyed("b", 2), Keyed("a", 3)};
  EXPECT_EQ(WithoutSyncKeys(items, {}), items);
  std::vector<Item> kept = WithoutSyncKeys(items, {SyncKeyFor(Keyed("a", 0)), "text:1"});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].ContentType, "emoji_sync");
  EXPECT_EQ(kept[1].Content, "b");
}

// ---- data addresses ----

TEST(DataURL, MimePayloadAndBase64) {
  EXPECT_EQ(ImageMime("\xFF\xD8\xFF"), "jpeg");
  EXPECT_EQ(ImageMime("GIF89a"), "gif");
  EXPECT_EQ(ImageMime(std::string("RIFF\0\0\0\0WEBP", 12)), "webp");
  EXPECT_EQ(ImageMime("ab"), "png");
  EXPECT_EQ(ImageMime(kPNGHead), "png");
  EXPECT_EQ(ImageMime("\xFF\xD8"), "png");  // jpeg needs three bytes
  EXPECT_EQ(DataURLPayload("data:abc"), std::optional<std::string_view>("abc"));
  EXPECT_EQ(DataURLPayload("data:image/png;base64,QUJD"), std::optional<std::string_view>("QUJD"));
  EXPECT_EQ(DataURLPayload("xdata:a,b"), std::nullopt);
  EXPECT_EQ(EncodeBase64("\xfb\xff"), "+/8=");
  EXPECT_EQ(*DecodeBase64Any("+/8="), "\xfb\xff");
  EXPECT_EQ(*DecodeBase64Any("-_8="), "\xfb\xff");
  EXPECT_FALSE(DecodeBase64Any("-_8").has_value());
}

class RichHTMLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    png_ = kPNGHead + "tiny png";
    png_path_ = dir_.Write("my pic.png", png_);
    png_data_ = "data:image/png;base64," + support::base64::Encode(png_);
    jpeg_path_ = dir_.Write("photo.jpg", "\xFF\xD8\xFF\xE0 jfif");
    text_path_ = dir_.Write("secret.txt", "password=hunter2");
    fake_path_ = dir_.Write("fake.png", "not an image at all");
  }
  TempDir dir_;
  std::string png_, png_path_, png_data_, jpeg_path_, text_path_, fake_path_;
};

TEST_F(RichHTMLTest, ImgSources) {
  const std::string url = FileURL(png_path_);
  struct Case {
    std::string html, want;
  } cases[] = {
      {"<p>x</p><img src=\"" + url + "\" alt=\"a\">tail",
       "<p>x</p><img src=\"" + png_data_ + "\" alt=\"a\">tail"},
      {"<img SRC='" + url + "?v=2#frag'>", "<img SRC='" + png_data_ + "'>"},
      {"<img src=" + png_path_ + "\">", "<img src=\"" + png_data_ + "\">"},
      {"<img src=\"" + url + "\"><img src=\"" + url + "\">",
       "<img src=\"" + png_data_ + "\"><img src=\"" + png_data_ + "\">"},
      {"<img src=\"https://example.com/a.png\">", "<img src=\"https://example.com/a.png\">"},
      {"<img src=\"data:image/gif;base64,R0lG\">", "<img src=\"data:image/gif;base64,R0lG\">"},
      {"<img src=\"" + url + "\"", "<img src=\"" + url + "\""},    // no ">" after it
      {"<IMG src=\"" + url + "\">", "<IMG src=\"" + url + "\">"},  // "<img" is exact case
      {"<img alt=x>", "<img alt=x>"},
      {"<img src=\"" + url, "<img src=\"" + url},
  };
  for (const Case& c : cases) EXPECT_EQ(RewriteRichHTMLResources(c.html), c.want) << c.html;

  const std::string jpeg = RewriteRichHTMLResources("<img src=\"" + FileURL(jpeg_path_) + "\">");
  EXPECT_TRUE(jpeg.starts_with("<img src=\"data:image/jpeg;base64,")) << jpeg;
}

TEST_F(RichHTMLTest, OnlyLocalImageFilesAreRead) {
  // Files without an image signature, network paths and relative paths stay
  // as they are.
  const std::string cases[] = {
      "<img src=\"" + FileURL(text_path_) + "\">",
      "<img src=\"" + FileURL(fake_path_) + "\">",
      "<img src=\"" + text_path_ + "\">",
      "<img src=\"\\\\host\\share\\pic.png\">",
      "<img src=\"//host/share/pic.png\">",
      "<img src=\"file://host/share/pic.png\">",
      "<img src=\"file:////host/share/pic.png\">",
      "<img src=\"file:///%5C%5Chost/share/pic.png\">",
      "<img src=\"/%5Chost/share/pic.png\">",
      "<img src=\"file:%2F%2Fhost/share/pic.png\">",
      "<img src=\"my pic.png\">",
      "<img src=\"./my pic.png\">",
      "<img src=\"" + FileURL(png_path_) + "%00.txt\">",
      "<img src=\"asset://localhost/x.png\">",
  };
  for (const std::string& html : cases) EXPECT_EQ(RewriteRichHTMLResources(html), html) << html;
}

TEST_F(RichHTMLTest, FallbackMarker) {
  const std::string small = dir_.Image("small.png", 1024);
  const std::string big = dir_.Image("big.png", 9000000);
  const std::string small_data = ToDataURLFromPath(small, kMaxInlinedImage);
  ASSERT_FALSE(small_data.empty());
  struct Case {
    std::string html, want;
  } cases[] = {
      {"<b>x</b><!--KAVRI_RICH_IMAGE: " + small + " -->",
       "<b>x</b><!--KAVRI_RICH_IMAGE:" + small_data + "-->"},
      {"<!--KAVRI_RICH_IMAGE:" + big + "-->", "<!--KAVRI_RICH_IMAGE:" + big + "-->"},
      {"<!--KAVRI_RICH_IMAGE:/a.png--><!--KAVRI_RICH_IMAGE:" + small + "-->",
       "<!--KAVRI_RICH_IMAGE:/a.png--><!--KAVRI_RICH_IMAGE:" + small_data + "-->"},
      {"<!--KAVRI_RICH_IMAGE:" + small, "<!--KAVRI_RICH_IMAGE:" + small},
      {"<!--KAVRI_RICH_IMAGE:   -->", "<!--KAVRI_RICH_IMAGE:   -->"},
      {"<!--KAVRI_RICH_IMAGE:data:image/png;base64,AA-->",
       "<!--KAVRI_RICH_IMAGE:data:image/png;base64,AA-->"},
      {"<!--KAVRI_RICH_IMAGE:http://asset.localhost/x.png-->",
       "<!--KAVRI_RICH_IMAGE:http://asset.localhost/x.png-->"},
      {"<!--KAVRI_RICH_IMAGE:" + text_path_ + "-->", "<!--KAVRI_RICH_IMAGE:" + text_path_ + "-->"},
      {"<!--KAVRI_RICH_IMAGE:\\\\host\\share\\x.png-->",
       "<!--KAVRI_RICH_IMAGE:\\\\host\\share\\x.png-->"},
      {"<!--KAVRI_RICH_IMAGE:small.png-->", "<!--KAVRI_RICH_IMAGE:small.png-->"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RewriteRichHTMLResources(c.html), c.want) << c.html.substr(0, 80);
}

TEST_F(RichHTMLTest, ToDataURLFromPathLimits) {
  const std::string exact = dir_.Image("exact.png", 5000);
  EXPECT_FALSE(ToDataURLFromPath(exact, 5000).empty());
  EXPECT_TRUE(ToDataURLFromPath(exact, 4999).empty());
  EXPECT_TRUE(ToDataURLFromPath(dir_.Write("zero.png", ""), 5000).empty());
  EXPECT_TRUE(ToDataURLFromPath("/no/such/file.png", 5000).empty());
  EXPECT_EQ(ToDataURLFromPath(png_path_, 5000), png_data_);
}

}  // namespace
}  // namespace kavri::syncsvc
