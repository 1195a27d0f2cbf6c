// The emoji panel, its image favourites and the sticker windows, on the
// headless driver over a real store and a temporary data folder: the page
// opened with ui::OpenWindow (search, tabs, the favourites tab), the
// favourite files and their list in the settings record, and, on the App as
// Run builds it, the panel's clipboard writes and the stickers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "internal/emojidata/emojidata.h"
#include "internal/stablehash/stablehash.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/app_testutil.h"
#include "internal/uiapp/emoji.h"
#include "internal/uiapp/settings.h"
#include "internal/uiapp/sticker.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/page.h"
#include "nodra/gfx/canvas.h"
#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/ui/ui.h"
#include "support/format.h"
#include "support/image/image.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace kavri::uiapp {
namespace {

using namespace testing;
using nodra::gfx::Key;
using nodra::gfx::PointerButton;
using nodra::gfx::PointerEventKind;
using nodra::platform::AccessibilityNode;
using nodra::platform::HeadlessWindow;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void writeFile(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
// An image of the support package's test data (16 × 12).
std::string testImage(std::string_view name) {
  const char* root = std::getenv("KAVRI_SOURCE_DIR");
  EXPECT_NE(root, nullptr) << "KAVRI_SOURCE_DIR is not set";
  std::string dir = root != nullptr ? root : "";
#ifdef _WIN32
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
#endif
  std::string bytes = readFile(fs::path(dir) / "support/image/testdata" / name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}
std::string solidPNG(int w, int h, uint8_t shade) {
  support::image::Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 4), shade)};
  auto png = support::image::EncodePNG(img);
  EXPECT_TRUE(png);
  return png.value_or("");
}
std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// What the panel's and the stickers' tests stand on: the App's fixture with
// helpers for the windows of the driver.
class PanelFixture : public ShellFixture {
 protected:
  static bool shows(const HeadlessWindow& w, std::string_view text) {
    const auto t = texts(w);
    return std::ranges::find(t, text) != t.end();
  }
  // The published nodes named label, in tree order.
  static std::vector<AccessibilityNode> nodes(const HeadlessWindow& w, std::string_view label) {
    std::vector<AccessibilityNode> out;
    for (const AccessibilityNode& a : w.Accessibility()) {
      if (a.Label == label) out.push_back(a);
    }
    return out;
  }
  void click(HeadlessWindow& w, std::string_view label, size_t n = 0, int64_t clicks = 1) {
    const auto found = nodes(w, label);
    ASSERT_GT(found.size(), n) << label;
    const AccessibilityNode& a = found[n];
    clickAt(w, {a.X + a.Width / 2, a.Y + a.Height / 2}, clicks);
  }
  void clickAt(HeadlessWindow& w, nodra::gfx::Point p, int64_t clicks = 1) {
    nodra::base::SendPointer(w, PointerEventKind::kMove, p);
    for (int64_t c = 1; c <= clicks; ++c) {
      for (auto kind : {PointerEventKind::kDown, PointerEventKind::kUp}) {
        nodra::platform::PointerEvent e;
        e.Kind = kind;
        e.X = p.X;
        e.Y = p.Y;
        e.Button = PointerButton::kPrimary;
        e.ClickCount = c;
        ASSERT_TRUE(w.CallPointer(e));
      }
    }
    driver_.RunUntilIdle();
    redraw(w);
  }
  fs::path favorites() { return dir_.path() / "emoji_favorites"; }
};

// ---- The page, opened with ui::OpenWindow on the driver ----

class EmojiPageTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    if (HasFatalFailure()) return;
    bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
    application_ = app().app;
  }
  void TearDown() override {
    if (window_) window_->Close();
    driver_.RunUntilIdle();
    PanelFixture::TearDown();
  }

  // The panel on the store and data folder, with recording callbacks, in a
  // window tall enough to show every group.
  HeadlessWindow& open(int height = 7000) {
    model_ = NewEmojiPanelModel(db_, dir_.path().string());
    model_->Paste = [this](std::string_view text) -> support::Status {
      calls_.push_back("paste " + std::string(text));
      if (pasteFails_) return support::Err("clipboard busy");
      return support::Ok();
    };
    model_->PasteImage = [this](const std::string& path) -> support::Status {
      calls_.push_back("image " + path);
      auto png = favoriteClipboardPNG(path);
      if (!png) return support::Err(png.error());
      return support::Ok();
    };
    model_->RemoveFavourite = [this](const std::string& path) {
      calls_.push_back("remove " + path);
      model_->RemoveFavorite(path);
    };
    model_->AddFromClipboard = [this]() -> support::Status {
      calls_.push_back("add");
      return support::Err("uiapp: no image on the clipboard");
    };
    model_->OnChange = [this] { ++changes_; };
    nodra::ui::WindowSpec opening;
    opening.Window.Width = 560;
    opening.Window.Height = height;
    opening.Page.View = [m = model_](nodra::base::Ctx& ctx) { m->Page(ctx); };
    auto opened = nodra::ui::OpenWindow(*application_, std::move(opening));
    EXPECT_TRUE(opened) << opened.error().Message();
    window_ = opened.value_or(nullptr);
    HeadlessWindow& w = *driver_.backend().Opened().back();
    redraw(w);
    return w;
  }
  HeadlessWindow& w() { return *driver_.backend().Opened().back(); }

  // The emoji buttons shown, in order.
  std::vector<std::string> shownEmojis() {
    std::vector<std::string> out;
    for (const AccessibilityNode& a : w().Accessibility()) {
      if (emojidata::LowerNames(a.Label) != nullptr) out.push_back(a.Label);
    }
    return out;
  }
  // The group headings drawn, in order, in Chinese (the first "表情" is the
  // emoji tab's label).
  std::vector<std::string> headings() {
    static const char* const kAll[] = {"常用", "表情", "人物", "手势", "动物",
                                       "美食", "活动", "旅行", "物品", "符号"};
    std::vector<std::string> out;
    bool tab = true;
    for (const std::string& t : texts(w())) {
      if (tab && t == "表情") {
        tab = false;
        continue;
      }
      if (std::ranges::find(kAll, t) != std::end(kAll)) out.push_back(t);
    }
    return out;
  }
  void search(std::string query) {
    model_->Query = std::move(query);
    redraw(w());
  }
  std::string favorite(std::string_view name, std::string_view bytes) {
    fs::create_directories(favorites());
    writeFile(favorites() / name, bytes);
    return (favorites() / name).string();
  }

  nodra::app::Application* application_ = nullptr;
  std::shared_ptr<EmojiPanelModel> model_;
  std::shared_ptr<nodra::app::Window> window_;
  std::vector<std::string> calls_;
  bool pasteFails_ = false;
  int changes_ = 0;
};

TEST_F(EmojiPageTest, EveryGroupUnderItsHeadingInTheInterfacesLanguage) {
  i18n::Set(i18n::kEn);
  open();
  EXPECT_EQ(shownEmojis().size(), 374u);
  const std::vector<std::string> drawn = texts(w());
  for (const char* heading : {"Frequently Used", "Smileys", "People", "Gestures", "Animals",
                              "Food", "Activities", "Travel", "Objects", "Symbols"}) {
    EXPECT_EQ(std::ranges::count(drawn, heading), 1) << heading;
  }
  EXPECT_EQ(model_->Tab, "emoji");
  EXPECT_EQ(nodes(w(), "Emoji").size(), 1u);
  EXPECT_EQ(nodes(w(), "Favorites").size(), 1u);
  // The interface in another language: the next repaint's headings and tabs
  // are in it, and back.
  i18n::Set(i18n::kZh);
  redraw(w());
  EXPECT_EQ(headings(), (std::vector<std::string>{"常用", "表情", "人物", "手势", "动物", "美食",
                                                  "活动", "旅行", "物品", "符号"}));
  EXPECT_EQ(nodes(w(), "Emoji").size(), 0u);
  i18n::Set(i18n::kEn);
  redraw(w());
  EXPECT_EQ(headings(), std::vector<std::string>{});
  EXPECT_EQ(std::ranges::count(texts(w()), "Symbols"), 1);
  EXPECT_EQ(nodes(w(), "Emoji").size(), 1u);

  // A click pastes the emoji and asks for a repaint; a failing paste shows
  // nothing and repaints all the same.
  click(w(), "🐶");
  pasteFails_ = true;
  click(w(), "🐱");
  EXPECT_EQ(calls_, (std::vector<std::string>{"paste 🐶", "paste 🐱"}));
  EXPECT_EQ(changes_, 2);
}

TEST_F(EmojiPageTest, TheSearchMatchesEveryLanguagesNamesWhateverTheInterfaces) {
  i18n::Set(i18n::kZh);
  open();
  struct Case {
    std::string query;
    std::vector<std::string> emojis;  // shown, in order
    std::vector<std::string> headings;
  };
  const Case cases[] = {
      // English names while the interface is Chinese.
      {"cat", {"🐱", "🐈‍⬛"}, {"动物"}},
      {"CAT", {"🐱", "🐈‍⬛"}, {"动物"}},
      {"  Cat Face ", {"🐱"}, {"动物"}},
      // Traditional Chinese names (Simplified Chinese writes 猫).
      {"貓", {"🐱", "🐼", "🦉", "🐈‍⬛"}, {"动物"}},
      // The emoji's own text.
      {"🐶", {"🐶"}, {"动物"}},
      // A frequently used emoji shows in both of its groups.
      {"grinning face", {"😅", "😀", "😀", "😃", "😄"}, {"常用", "表情"}},
      {"zzzz", {}, {}},
      // A query with a line break inside matches no name, though its halves
      // end one of the cat face's names and begin the next.
      {"脸\n貓", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    search(c.query);
    EXPECT_EQ(shownEmojis(), c.emojis);
    EXPECT_EQ(headings(), c.headings);
  }
  search("");
  EXPECT_EQ(shownEmojis().size(), 374u);
  EXPECT_EQ(headings().size(), 10u);
}

// A query's matches, in file order, by the plain rule: the emoji's text or
// one of its lower-cased names holds the trimmed, lower-cased query.
std::vector<std::string> plainMatches(std::string_view query) {
  const std::string lower = support::unicode::ToLower(support::unicode::TrimSpace(query));
  std::vector<std::string> out;
  for (const emojidata::Group& g : emojidata::Groups()) {
    for (const std::string& e : g.Emojis) {
      if (EmojiPanelModel::emojiMatches(e, lower, 0)) out.push_back(e);
    }
  }
  return out;
}

TEST_F(EmojiPageTest, TypingOnAndTakingBackShowTheQuerysMatches) {
  open();
  for (const char* query : {"c", "ca", "cat", "Cat", "ca", "c", "", "f", "fa", "face", "a"}) {
    SCOPED_TRACE(query);
    search(query);
    EXPECT_EQ(shownEmojis(), plainMatches(query));
  }
}

// The page searches through an index of the names; what it shows must be
// what the plain rule matches, for queries cut from every language's names
// and the emojis' texts at any byte (a part of a character included), of
// one, two and more bytes, across two names, and for none of them.
TEST_F(EmojiPageTest, TheSearchShowsWhatThePlainRuleMatchesForAnyQuery) {
  open();
  std::vector<std::string> queries = {" ",        "\n",    "a\nb", "️",  "\u200d",
                                      "CAT FACE", "Face ", "zz",   "qj",   "ca cat",
                                      "🐱🐶",       "猫脸x", "ÉÀ",   "\xff", "e\xe2"};
  std::vector<std::string> cut;
  for (const emojidata::Group& g : emojidata::Groups()) {
    for (const std::string& e : g.Emojis) {
      std::vector<std::string> parts = {e};
      if (const auto* names = emojidata::LowerNames(e))
        parts.insert(parts.end(), names->begin(), names->end());
      for (size_t p = 0; p < parts.size(); ++p) {
        const std::string& t = parts[p];
        for (size_t at = 0; at < t.size(); ++at) {
          for (size_t n : {1, 2, 3, 4, 7}) {
            if (at + n <= t.size()) cut.push_back(t.substr(at, n));
          }
        }
        // The end of one part and the start of the next, which no text
        // holds joined unless a name does.
        if (p + 1 < parts.size() && !t.empty() && !parts[p + 1].empty()) {
          cut.push_back(t.substr(t.size() - 1) + parts[p + 1].substr(0, 2));
          cut.push_back(t.substr(t.size() - 1) + parts[p + 1].substr(0, 1));
        }
      }
      cut.push_back(parts.back());
    }
  }
  std::ranges::sort(cut);
  cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
  // Every cut, and a spread of them typed in capitals.
  for (size_t i = 0; i < cut.size(); ++i) {
    queries.push_back(cut[i]);
    if (i % 13 == 0) queries.push_back(support::unicode::ToUpper(cut[i]));
  }
  for (const std::string& q : queries) {
    SCOPED_TRACE(q);
    search(q);
    ASSERT_EQ(shownEmojis(), plainMatches(q));
  }
}

TEST(EmojiMatches, NamesLowerCasedAndTheEmojisText) {
  struct Case {
    const char* emoji;
    const char* query;
    bool match;
  };
  const Case cases[] = {
      {"🐱", "cat", true},       {"🐱", "貓", true},   {"🐱", "猫脸", true},
      {"🐱", "dog", false},      {"🐱", "🐱", true},   {"🦖", "🦖", true},
      {"🦖", "dinosaur", false}, {"😀", "", true},     {"❤️", "red heart", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.emoji) + " " + c.query);
    EXPECT_EQ(EmojiPanelModel::emojiMatches(c.emoji, c.query, 0), c.match);
  }
}

// The page's first pass has no metrics yet and declares the first group
// only, then its retry what the viewport shows: the first Draw's buttons
// are those of every later one.
TEST(EmojiTab, TheFirstDrawShowsTheViewportsButtons) {
  i18n::Set(i18n::kEn);
  EmojiPanelModel m;
  const std::function<void(nodra::base::Ctx&)> view = [&](nodra::base::Ctx& ctx) { m.Page(ctx); };
  auto page = nodra::ui::NewPage({.View = view});
  nodra::gfx::Canvas canvas;
  const auto buttons = [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, 560, 480});
    std::vector<std::string> out;
    for (const nodra::gfx::Hit& h : canvas.Hits()) {
      if (emojidata::LowerNames(h.Label) != nullptr) out.push_back(h.Label);
    }
    return out;
  };
  const std::vector<std::string> first = buttons();
  const std::vector<std::string> later = buttons();
  EXPECT_GT(later.size(), 40u);
  EXPECT_LT(later.size(), 374u);
  EXPECT_EQ(first, later);
}

TEST_F(EmojiPageTest, TheFavouritesTabKeepsTheQueryAndIsNotFiltered) {
  const std::string a = favorite("fav_1.png", solidPNG(20, 10, 200));
  const std::string b = favorite("fav_2.png", "not an image");
  open();
  search("zzzz");
  click(w(), "Favorites");
  EXPECT_EQ(model_->Tab, "favorites");
  EXPECT_EQ(model_->Query, "zzzz");
  EXPECT_EQ(nodes(w(), a).size(), 1u);
  EXPECT_EQ(nodes(w(), b).size(), 1u);
  EXPECT_EQ(nodes(w(), "✕").size(), 2u);
  EXPECT_TRUE(shows(w(), "🖼")) << "the unreadable one";
  EXPECT_TRUE(shownEmojis().empty());
}

TEST_F(EmojiPageTest, TheFavouritesTab) {
  open();
  model_->Tab = "favorites";
  redraw(w());
  // None yet: the hint and the clipboard button, whose failure shows nothing.
  EXPECT_TRUE(shows(w(), "No favorites yet"));
  click(w(), "Favourite clipboard image");
  EXPECT_EQ(calls_, std::vector<std::string>{"add"});
  EXPECT_EQ(changes_, 0);

  const std::string good = model_->AddFavorite(solidPNG(120, 60, 90), "png").value_or("");
  const std::string bad = model_->AddFavorite("not an image", "png").value_or("");
  ASSERT_FALSE(good.empty() || bad.empty());
  calls_.clear();
  redraw(w());
  EXPECT_FALSE(shows(w(), "No favorites yet"));
  // The thumbnail fits within 56 pixels and is made once for the model.
  const auto& thumb = model_->favoriteThumbnail(good);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->Width, 56);
  EXPECT_EQ(thumb->Height, 28);
  const void* pixels = thumb->Pix.get();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(w().CallRedraw());
  EXPECT_EQ(model_->favoriteThumbnail(good)->Pix.get(), pixels);
  EXPECT_FALSE(model_->favoriteThumbnail(bad));

  // A click pastes the image; the unreadable one's path goes as text.
  click(w(), good);
  click(w(), bad);
  EXPECT_EQ(calls_, (std::vector<std::string>{"image " + good, "image " + bad, "paste " + bad}));
  EXPECT_EQ(changes_, 2);

  // "✕" removes without asking: the file, the list's item, the thumbnail.
  calls_.clear();
  click(w(), "✕", 0);
  EXPECT_EQ(calls_, std::vector<std::string>{"remove " + good});
  EXPECT_EQ(model_->Favorites, std::vector<std::string>{bad});
  EXPECT_FALSE(fs::exists(good));
  EXPECT_EQ(changes_, 3);
  EXPECT_EQ(nodes(w(), "✕").size(), 1u);
}

// ---- A window shorter than the tab ----

class EmojiScrollTest : public EmojiPageTest {
 protected:
  struct Placed {
    std::string label;
    float y = 0, height = 0, x = 0;
  };
  // The emoji buttons shown, in order, with where they are (cut to what
  // the scroll area shows).
  std::vector<Placed> placed() {
    std::vector<Placed> out;
    for (const AccessibilityNode& a : w().Accessibility()) {
      if (emojidata::LowerNames(a.Label) != nullptr) out.push_back({a.Label, a.Y, a.Height, a.X});
    }
    return out;
  }
  // The scroll area's top and bottom in a window of that height, unscrolled:
  // the first heading's top and the page's padding above the window's end.
  std::pair<float, float> viewport(float height) {
    for (const auto& l : *w().Labels()) {
      if (l.Value == "Frequently Used") return {l.Y, height - 16};
    }
    ADD_FAILURE() << "no first heading";
    return {0, 0};
  }
  // A precise wheel over the tab: the frame of its one repaint.
  void wheel(float dy) {
    nodra::platform::ScrollEvent e;
    e.X = 200;
    e.Y = 300;
    e.DeltaY = dy;
    e.Precise = true;
    ASSERT_TRUE(w().CallScroll(e));
    ASSERT_TRUE(w().CallRedraw());
  }
  // The window resized, then two more passes; with once, the frame of the
  // resize's own repaint.
  void resize(float width, float height, bool once = false) {
    ASSERT_TRUE(w().CallResize({.Width = width, .Height = height, .Scale = 1}));
    driver_.RunUntilIdle();
    if (!once) redraw(w());
  }
  // What a window tall enough for every button shows at that width, in
  // the tab's content coordinates (0: the top of the first heading).
  std::vector<Placed> reference(float width, float top) {
    resize(width, 7000);
    std::vector<Placed> all = placed();
    EXPECT_EQ(all.size(), 374u);
    for (Placed& p : all) p.y -= top;
    return all;
  }
  // The reference at the offset, cut to the viewport [top, bottom).
  static std::vector<Placed> at(const std::vector<Placed>& all, float offset, float top,
                                float bottom) {
    std::vector<Placed> out;
    for (const Placed& p : all) {
      const float y0 = std::max(top + p.y - offset, top);
      const float y1 = std::min(top + p.y - offset + p.height, bottom);
      if (y1 > y0) out.push_back({p.label, y0, y1 - y0, p.x});
    }
    return out;
  }
  static void expectSame(const std::vector<Placed>& got, const std::vector<Placed>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].label, want[i].label);
      EXPECT_NEAR(got[i].x, want[i].x, 0.01);
      EXPECT_NEAR(got[i].y, want[i].y, 0.01);
      EXPECT_NEAR(got[i].height, want[i].height, 0.01);
    }
  }
};

TEST_F(EmojiScrollTest, EveryOffsetShowsWhatTheWholeTabShowsThere) {
  i18n::Set(i18n::kEn);
  open(480);
  const auto [top, bottom] = viewport(480);
  ASSERT_GT(bottom - top, 300);
  for (const float width : {560.0f, 330.0f}) {
    SCOPED_TRACE(width);
    const std::vector<Placed> all = reference(width, top);
    const float content = all.back().y + all.back().height;
    const float end = content - (bottom - top);
    resize(width, 480);
    wheel(-100000);
    expectSame(placed(), at(all, 0, top, bottom));
    // Steps that end rows and headings at every distance from the edges,
    // then past the end.
    for (float wheeled = 173; wheeled < end + 400; wheeled += 173) {
      wheel(173);
      const float offset = std::min(wheeled, end);
      SCOPED_TRACE(offset);
      expectSame(placed(), at(all, offset, top, bottom));
    }
    // At the end the last group's buttons fill the bottom.
    const std::vector<Placed> last = placed();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().label, emojidata::Groups().back().Emojis.back());
    EXPECT_NEAR(last.back().y + last.back().height, bottom, 0.01);
    EXPECT_TRUE(shows(w(), "Symbols"));
  }
  // Narrowed while scrolled: the resize's own frame shows the rows of the
  // narrower grid, and so does the frame after a taller window's.
  const std::vector<Placed> narrow = reference(300, top);
  resize(560, 480);
  wheel(-100000);
  wheel(700);
  resize(300, 480, true);
  expectSame(placed(), at(narrow, 700, top, bottom));
  resize(300, 700, true);
  expectSame(placed(), at(narrow, 700, top, 700 - 16));
}

// The window grown while the tab shows its end: the layout brings the offset
// back to the new end, and the resize's own frame shows what the whole tab
// shows there, the rows above the old viewport among it.
TEST_F(EmojiScrollTest, GrowingTheWindowAtTheEndShowsTheRowsAboveInItsFrame) {
  i18n::Set(i18n::kEn);
  open(480);
  const float top = viewport(480).first;
  const std::vector<Placed> all = reference(560, top);
  const float content = all.back().y + all.back().height;
  for (const float height : {520.0f, 800.0f}) {
    SCOPED_TRACE(height);
    resize(560, 480);
    wheel(100000);
    resize(560, height, true);
    const float bottom = height - 16;
    expectSame(placed(), at(all, content - (bottom - top), top, bottom));
  }
}

TEST_F(EmojiScrollTest, AClickAfterScrollingInsertsThatEmoji) {
  i18n::Set(i18n::kEn);
  open(480);
  wheel(1234);
  const std::vector<Placed> middle = placed();
  ASSERT_GT(middle.size(), 40u);
  click(w(), middle[40].label);
  wheel(100000);
  const std::string last = emojidata::Groups().back().Emojis.back();
  click(w(), last);
  EXPECT_EQ(calls_, (std::vector<std::string>{"paste " + middle[40].label, "paste " + last}));
  EXPECT_EQ(changes_, 2);
}

TEST_F(EmojiScrollTest, TabGoesRoundTheShownButtonsWithoutScrolling) {
  i18n::Set(i18n::kEn);
  open(480);
  wheel(900);
  const std::vector<std::string> before = shownEmojis();
  nodra::platform::KeyEvent tab;
  tab.Key = Key::kTab;
  std::vector<std::string> focused;
  for (size_t i = 0; i < before.size() + 8; ++i) {
    ASSERT_TRUE(w().CallKey(tab));
    driver_.RunUntilIdle();
    for (const AccessibilityNode& a : w().Accessibility()) {
      if (a.Focused && emojidata::LowerNames(a.Label) != nullptr) focused.push_back(a.Label);
    }
  }
  // Every shown button once, in order, and round again to the first.
  ASSERT_GT(focused.size(), before.size());
  EXPECT_EQ(std::vector<std::string>(focused.begin(), focused.begin() + before.size()), before);
  EXPECT_EQ(focused[before.size()], before[0]);
  EXPECT_EQ(shownEmojis(), before);
}

TEST_F(EmojiScrollTest, ASearchWhileScrolledShowsItsMatches) {
  i18n::Set(i18n::kEn);
  open(480);
  wheel(100000);
  search("cat");
  EXPECT_EQ(shownEmojis(), (std::vector<std::string>{"🐱", "🐈‍⬛"}));
  search("");
  const std::vector<std::string> shown = shownEmojis();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], emojidata::Groups()[0].Emojis[0]);
}

// ---- Favourite files and the list ----

TEST_F(EmojiPageTest, FavouriteFilesAreNamedByTheirBytes) {
  const std::string png = solidPNG(4, 4, 10);
  const std::string dir = (dir_.path() / "nested" / "data").string();
  auto first = saveFavoriteBytes(dir, png, "png");
  ASSERT_TRUE(first) << first.error().Message();
  const std::string name = fmt::format("fav_{:x}.png", stablehash::Bytes(png));
  EXPECT_EQ(fs::path(*first), fs::path(dir) / "emoji_favorites" / name);
  EXPECT_EQ(readFile(*first), png);
#ifndef _WIN32
  EXPECT_EQ(fs::status(fs::path(dir) / "emoji_favorites").permissions() & fs::perms::mask,
            static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(*first).permissions() & fs::perms::mask, static_cast<fs::perms>(0644));
#endif
  // The same bytes again: the same file, left as it is.
  writeFile(*first, "kept");
  EXPECT_EQ(saveFavoriteBytes(dir, png, "PNG").value_or(""), *first);
  EXPECT_EQ(readFile(*first), "kept");

  EXPECT_EQ(fs::path(saveFavoriteBytes(dir, png, " JPEG ").value_or("")).extension(), ".jpg");
  auto bmp = saveFavoriteBytes(dir, png, "bmp");
  ASSERT_FALSE(bmp);
  EXPECT_EQ(bmp.error().Message(), "favorites: unsupported image type \"bmp\"");
  // A folder that cannot be made.
  writeFile(dir_.path() / "file", "x");
  EXPECT_FALSE(saveFavoriteBytes((dir_.path() / "file").string(), png, "png"));

  const std::pair<const char*, const char*> exts[] = {
      {"png", "png"}, {" JPEG ", "jpg"}, {"jpg", "jpg"}, {"GIF", "gif"}, {"webp", "webp"},
      {"avif", "avif"}, {"bmp", ""},     {"", ""},       {"tiff", ""},
  };
  for (const auto& [ext, want] : exts) EXPECT_EQ(normaliseFavExt(ext), want) << ext;
}

TEST_F(EmojiPageTest, TheFolderIsListedInByteOrderFilesOnly) {
  EXPECT_EQ(favoritePathsIn((dir_.path() / "none").string()).value_or(std::vector<std::string>{"x"}),
            std::vector<std::string>{});
  EXPECT_TRUE(listFavoritePaths((dir_.path() / "none").string()).empty());
  favorite("fav_b.png", "b");
  favorite("fav_A.png", "a");
  favorite("fav_a.gif", "a");
  fs::create_directories(favorites() / "sub");
  const auto listed = listFavoritePaths(dir_.path().string());
  std::vector<std::string> names;
  for (const auto& p : listed) names.push_back(fs::path(p).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"fav_A.png", "fav_a.gif", "fav_b.png"}));
  EXPECT_TRUE(removeFile((favorites() / "fav_b.png").string()));
  EXPECT_TRUE(removeFile((favorites() / "fav_b.png").string())) << "already gone";
  EXPECT_FALSE(fs::exists(favorites() / "fav_b.png"));
}

TEST_F(EmojiPageTest, TheListStartsWithTheSavedOnesThenTheFolders) {
  const std::string saved = favorite("fav_9.png", "9");
  const std::string gone = (favorites() / "fav_gone.png").string();
  setting("app.emoji_favorites",
          "[" + support::Quote(saved) + "," + support::Quote(gone) + "]");
  const std::string by_hand = favorite("fav_1.png", "1");
  open();
  EXPECT_EQ(model_->Favorites, (std::vector<std::string>{saved, gone, by_hand}));
  // The merged list is not saved until a change.
  EXPECT_EQ(LoadSettings(*db_)->EmojiFavorites, (std::vector<std::string>{saved, gone}));

  // Adding the same bytes twice lists them once.
  const std::string png = solidPNG(3, 3, 1);
  const std::string added = model_->AddFavorite(png, "png").value_or("");
  EXPECT_EQ(model_->AddFavorite(png, "png").value_or(""), added);
  EXPECT_EQ(std::ranges::count(model_->Favorites, added), 1);
  EXPECT_EQ(LoadSettings(*db_)->EmojiFavorites, model_->Favorites);
  EXPECT_FALSE(model_->AddFavorite(png, "bmp"));
  EXPECT_EQ(model_->Favorites.size(), 4u);

  // A favourite deleted by hand still leaves the list.
  model_->RemoveFavorite(gone);
  model_->RemoveFavorite(model_->Favorites[0]);
  EXPECT_EQ(model_->Favorites, (std::vector<std::string>{by_hand, added}));
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_EQ(LoadSettings(*db_)->EmojiFavorites, model_->Favorites);
}

TEST_F(EmojiPageTest, SavingTheListWritesNoOtherKey) {
  open();
  // Another writer changes keys after the panel opened; one is in a form the
  // record would write otherwise ("85" for 0.85).
  setting("app.theme", "dark");
  setting("app.sound_volume", "85");
  model_->AddFavorite(solidPNG(2, 2, 0), "png").value();
  EXPECT_EQ(db_->SettingGet("app.theme").value_or(std::nullopt), "dark");
  EXPECT_EQ(db_->SettingGet("app.sound_volume").value_or(std::nullopt), "85");
  EXPECT_EQ(LoadSettings(*db_)->EmojiFavorites.size(), 1u);
}

TEST_F(EmojiPageTest, TheClipboardPNGOfEachKind) {
  struct Case {
    std::string name;
    std::string bytes;
    bool ok;
  };
  const std::string png = testImage("quad.png");
  const Case cases[] = {
      {"fav_p.png", png, true},
      {"fav_j.jpg", testImage("quad.jpg"), true},
      {"fav_g.gif", testImage("quad.gif"), true},
      {"fav_w.webp", testImage("quad-lossy.webp"), true},
      {"fav_b.bmp", testImage("quad.bmp"), true},
      // No decoder for AVIF here: the panel pastes its path.
      {"fav_a.avif", std::string("\0\0\0\x1c" "ftypavif\0\0\0\0", 16), false},
      {"fav_x.png", "garbage", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = favoriteClipboardPNG(favorite(c.name, c.bytes));
    ASSERT_EQ(out.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(support::image::DetectFormat(*out), support::image::Format::kPNG);
    auto img = support::image::Decode(*out);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 16);
    EXPECT_EQ(img->height, 12);
  }
  EXPECT_EQ(favoriteClipboardPNG(favorites().string() + "/fav_p.png").value_or(""), png)
      << "a PNG as it is";
  EXPECT_FALSE(favoriteClipboardPNG(favorites().string())) << "a folder";
  EXPECT_FALSE(favoriteClipboardPNG((favorites() / "missing.png").string()));
}

// ---- The panel in the shell ----

class EmojiShellTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    if (HasFatalFailure()) return;
    bootOK({.NoStartupCapture = true, .Version = "0.2.0"});
    // Counts the watcher's readings of the clipboard.
    app().Watcher->SetClipboard([this] {
      ++reads_;
      return app().readClipboard();
    });
  }
  // The panel, tall enough to show every group.
  HeadlessWindow& panel() {
    app().openEmojiPanel();
    auto w = titled("Stickers");
    EXPECT_EQ(w.size(), 1u);
    EXPECT_TRUE(w.at(0)->CallResize({560, 7000}));
    redraw(*w.at(0));
    return *w.at(0);
  }
  // Clicks a node whose click writes the clipboard, and waits until the
  // watcher has read (and dropped) that change.
  void clickWriting(HeadlessWindow& w, std::string_view label) {
    const int reads = reads_.load();
    click(w, label);
    ASSERT_TRUE(WaitFor(driver_, [&] { return reads_.load() == reads + 1; })) << label;
  }
  std::atomic<int> reads_{0};
  // The clipboard takes a text from outside; true once it is the newest row.
  bool copiedFromOutside(const std::string& text) {
    driver_.SetClipboardText(text);
    return WaitFor(driver_, [&] { return !contents().empty() && contents()[0] == text; });
  }
};

TEST_F(EmojiShellTest, PastesAreTheProgramsOwnWrites) {
  HeadlessWindow& w = panel();
  clickWriting(w, "🐶");
  EXPECT_EQ(driver_.ClipboardText(), "🐶");
  ASSERT_TRUE(copiedFromOutside("after the emoji"));

  // A refused text takes its mark back: the next copy is captured.
  EmojiPanelModel& m = *app().emojiModel;
  EXPECT_FALSE(m.Paste(std::string_view("nul\0inside", 10)));
  ASSERT_TRUE(copiedFromOutside("after the refusal"));
  EXPECT_EQ(contents(), (std::vector<std::string>{"after the refusal", "after the emoji"}))
      << "the emoji itself was not captured";

  // No image on the clipboard.
  auto added = m.AddFromClipboard();
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().Message(), "uiapp: no image on the clipboard");
  // With one, it becomes a PNG favourite; the panel repaints.
  const std::string png = solidPNG(8, 8, 77);
  driver_.SetClipboardImage(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(m.AddFromClipboard());
  ASSERT_EQ(m.Favorites.size(), 1u);
  EXPECT_EQ(fs::path(m.Favorites[0]).extension(), ".png");
  EXPECT_EQ(LoadSettings(*db_)->EmojiFavorites, m.Favorites);
}

TEST_F(EmojiShellTest, AFavouriteIsPastedAsAPNGOrElseAsItsPath) {
  fs::create_directories(favorites());
  writeFile(favorites() / "fav_1.jpg", testImage("quad.jpg"));
  writeFile(favorites() / "fav_2.gif", testImage("quad.gif"));
  writeFile(favorites() / "fav_3.webp", testImage("quad-lossy.webp"));
  writeFile(favorites() / "fav_4.avif", std::string("\0\0\0\x1c" "ftypavif\0\0\0\0", 16));
  writeFile(favorites() / "fav_5.png", "unreadable");
  HeadlessWindow& w = panel();
  app().emojiModel->Tab = "favorites";
  redraw(w);
  const std::vector<std::string> paths = app().emojiModel->Favorites;
  ASSERT_EQ(paths.size(), 5u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(paths[i]);
    clickWriting(w, paths[i]);
    auto img = support::image::Decode(bytesOf(driver_.Clipboard().image));
    ASSERT_TRUE(img) << "a PNG on the clipboard";
    EXPECT_EQ(support::image::DetectFormat(bytesOf(driver_.Clipboard().image)),
              support::image::Format::kPNG);
    EXPECT_EQ(img->width, 16);
    EXPECT_EQ(img->height, 12);
  }
  for (size_t i = 3; i < 5; ++i) {
    SCOPED_TRACE(paths[i]);
    clickWriting(w, paths[i]);
    EXPECT_EQ(driver_.ClipboardText(), paths[i]);
  }
  // Every write was the program's own, and none left a mark behind.
  ASSERT_TRUE(copiedFromOutside("after the favourites"));
  EXPECT_EQ(contents(), std::vector<std::string>{"after the favourites"});
}

// ---- Stickers ----

class StickerTest : public EmojiShellTest {
 protected:
  // An image entry whose file is a PNG in the data folder.
  Entry imageEntry(int w = 40, int h = 30) {
    image_ = dir_.path() / "sticker.png";
    writeFile(image_, solidPNG(w, h, 120));
    Entry e;
    e.ID = 7;
    e.ContentType = "image";
    e.Content = image_.string();
    return e;
  }
  std::vector<std::shared_ptr<HeadlessWindow>> stickers() { return titled("Kavri Sticker"); }
  fs::path image_;
};

TEST_F(StickerTest, OnlyAnImageEntryWithContentOpensOne) {
  app().openSticker({.ID = 1, .ContentType = "text", .Content = "words"});
  app().openSticker({.ID = 2, .ContentType = "image", .Content = ""});
  EXPECT_TRUE(stickers().empty());
  EXPECT_TRUE(app().stickers.empty());

  // The detail pane's "Pin to Screen" opens one.
  ASSERT_TRUE(app().main.Detail.Sticker);
  app().main.Detail.Sticker(imageEntry());
  ASSERT_EQ(stickers().size(), 1u);
  const auto& c = stickers()[0]->config();
  EXPECT_EQ(c.Width, 420);
  EXPECT_EQ(c.Height, 320);
  EXPECT_EQ(c.MinWidth, 160);
  EXPECT_EQ(c.MinHeight, 120);
  EXPECT_EQ(c.WindowMode, nodra::app::WindowMode::kFramed);
  EXPECT_EQ(c.Icon.Size, 256);
  ASSERT_EQ(app().stickers.size(), 1u);
  EXPECT_EQ(app().stickers[0]->Entry.Content, image_.string());

  // A refused window is not listed, and nothing is logged.
  app().openWindowHook = [](std::string_view) { return support::Status(support::Err("no")); };
  app().openSticker(imageEntry());
  EXPECT_EQ(app().stickers.size(), 1u);
  EXPECT_EQ(log().find("sticker"), std::string::npos) << log();
}

TEST_F(StickerTest, EachClosesApartAndOnlyTheFramesCloseShowsTheMainWindow) {
  const Entry e = imageEntry();
  app().openSticker(e);
  app().openSticker(e);
  app().openSticker(e);
  auto windows = stickers();
  ASSERT_EQ(windows.size(), 3u);
  const std::vector<std::shared_ptr<StickerModel>> models = app().stickers;
  app().hideMain();
  driver_.RunUntilIdle();
  ASSERT_TRUE(app().window->Hidden());
  const int shows = main()->Shows();

  // A double click below the hint closes the second alone; the main window
  // stays hidden.
  HeadlessWindow& second = *windows[1];
  redraw(second);
  const auto area = nodes(second, "Close Sticker (Esc / Double-click)");
  ASSERT_EQ(area.size(), 1u);
  clickAt(second, {area[0].X + area[0].Width / 2, area[0].Y + area[0].Height - 4}, 2);
  EXPECT_TRUE(second.Closed());
  EXPECT_FALSE(windows[0]->Closed() || windows[2]->Closed());
  EXPECT_EQ(app().stickers, (std::vector<std::shared_ptr<StickerModel>>{models[0], models[2]}));
  EXPECT_EQ(main()->Shows(), shows);
  EXPECT_TRUE(app().window->Hidden());

  // Escape closes the third the same way.
  nodra::platform::KeyEvent esc;
  esc.Key = Key::kEscape;
  redraw(*windows[2]);
  ASSERT_TRUE(windows[2]->CallKey(esc));
  driver_.RunUntilIdle();
  EXPECT_TRUE(windows[2]->Closed());
  EXPECT_EQ(app().stickers, std::vector<std::shared_ptr<StickerModel>>{models[0]});
  EXPECT_TRUE(app().window->Hidden());

  // The frame's close shows the main window.
  windows[0]->RequestClose();
  driver_.RunUntilIdle();
  EXPECT_TRUE(windows[0]->Closed());
  EXPECT_TRUE(app().stickers.empty());
  EXPECT_FALSE(app().window->Hidden());
}

TEST_F(StickerTest, ThePictureFollowsTheFileAndIsMadeOncePerChange) {
  app().openSticker(imageEntry(40, 30));
  HeadlessWindow& w = *stickers().at(0);
  const StickerModel& m = *app().stickers.at(0);
  redraw(w);
  ASSERT_TRUE(m.picture());
  EXPECT_EQ(m.picture()->Width, 40);
  const void* pixels = m.picture()->Pix.get();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(w.CallRedraw());
  EXPECT_EQ(m.picture()->Pix.get(), pixels) << "not made again while the file stays";
  EXPECT_FALSE(shows(w, "No favorites yet"));

  // Replaced by another picture: the next pass shows it.
  writeFile(image_, solidPNG(64, 16, 30));
  redraw(w);
  ASSERT_TRUE(m.picture());
  EXPECT_EQ(m.picture()->Width, 64);
  EXPECT_EQ(m.picture()->Height, 16);

  // Deleted: the fallback text on the next repaint.
  fs::remove(image_);
  redraw(w);
  EXPECT_FALSE(m.picture());
  EXPECT_TRUE(shows(w, "No favorites yet"));
  EXPECT_TRUE(shows(w, "Close Sticker (Esc / Double-click)"));

  // Another file in its place: that picture, not the cached one.
  writeFile(image_, solidPNG(20, 50, 60));
  redraw(w);
  ASSERT_TRUE(m.picture());
  EXPECT_EQ(m.picture()->Width, 20);
  EXPECT_FALSE(shows(w, "No favorites yet"));
}

}  // namespace
}  // namespace kavri::uiapp
