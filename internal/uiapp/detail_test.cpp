// The detail pane, the tag manager and the note window, each on its own page
// in a headless window on the driver, over a real store file and real files
// in a temporary folder; and the text-file preview they read.
#include "internal/uiapp/detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/store/store.h"
#include "internal/uiapp/note.h"
#include "internal/uiapp/tags.h"
#include "nodra/app/driver.h"
#include "nodra/base/input_testutil.h"
#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/ui/ui.h"
#include "support/image/image.h"
#include "support/testutil/procio.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"

namespace kavri::uiapp {
namespace {

using nodra::gfx::Key;
using nodra::gfx::Modifiers;
using nodra::gfx::PointerEventKind;
using nodra::platform::AccessibilityRole;
using nodra::platform::HeadlessWindow;
using store::Entry;

void Put(const std::string& path, std::string_view data) {
  std::ofstream out(support::PathFromUtf8(path), std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A page of its own in a headless window on the driver, over a store file
// in a temporary folder, with English texts.
class PageTest : public ::testing::Test {
 protected:
  PageTest() : installed_(nodra::app::InstallDriver(driver_)) {}

  void SetUp() override {
    i18n::Set(i18n::kEn);
    auto opened = store::Open(dir_.File("kavri.db"));
    ASSERT_TRUE(opened) << opened.error().Message();
    db_ = std::shared_ptr<store::Store>(std::move(*opened));
  }
  void TearDown() override {
    if (window_) driver_.Quit();
    (void)db_->Close();
    i18n::Set(i18n::kZh);
  }

  void Open(std::function<void(nodra::base::Ctx&)> view, int width = 800, int height = 900) {
    auto st = driver_.Start([&](nodra::app::Application& app) -> support::Status {
      nodra::ui::WindowSpec request;
      request.Window.Width = width;
      request.Window.Height = height;
      request.Page.View = std::move(view);
      auto w = nodra::ui::OpenWindow(app, std::move(request));
      if (!w) return support::Err(w.error());
      return support::Ok();
    });
    ASSERT_TRUE(st) << st.error().Message();
    ASSERT_FALSE(driver_.backend().Opened().empty());
    window_ = driver_.backend().Opened().back();
    Redraw();
  }
  void Redraw() {
    ASSERT_TRUE(window_->CallRedraw());
    driver_.RunUntilIdle();
  }

  // The texts the last frame drew, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    if (window_->Labels()) {
      for (const auto& l : *window_->Labels()) out.push_back(l.Value);
    }
    return out;
  }
  bool Shows(std::string_view text) const {
    const auto t = Texts();
    return std::ranges::find(t, text) != t.end();
  }
  size_t Count(std::string_view text) const {
    return static_cast<size_t>(std::ranges::count(Texts(), text));
  }
  // The n-th accessibility node with the label (and the role, unless none).
  const nodra::platform::AccessibilityNode* Node(
      std::string_view label, AccessibilityRole role = AccessibilityRole::kButton,
      int n = 0) const {
    for (const auto& a : window_->Accessibility()) {
      if (a.Label == label && (role == AccessibilityRole::kNone || a.Role == role) && n-- == 0) {
        return &a;
      }
    }
    return nullptr;
  }
  const nodra::platform::AccessibilityNode* Multiline() const {
    for (const auto& a : window_->Accessibility()) {
      if (a.Multiline) return &a;
    }
    return nullptr;
  }
  // Clicks the button (or other element) named label, then redraws.
  void Click(std::string_view label, AccessibilityRole role = AccessibilityRole::kButton,
             int n = 0) {
    ClickNode(Node(label, role, n));
  }
  void ClickNode(const nodra::platform::AccessibilityNode* n) {
    ASSERT_NE(n, nullptr);
    const nodra::gfx::Point p{n->X + n->Width / 2, n->Y + n->Height / 2};
    nodra::base::SendPointer(*window_, PointerEventKind::kMove, p);
    nodra::base::SendPointer(*window_, PointerEventKind::kDown, p);
    nodra::base::SendPointer(*window_, PointerEventKind::kUp, p);
    driver_.RunUntilIdle();
    Redraw();
  }

  void Press(Key key, Modifiers mods = Modifiers::kNone) {
    nodra::platform::KeyEvent e;
    e.Key = key;
    e.Modifiers = mods;
    ASSERT_TRUE(window_->CallKey(e));
    driver_.RunUntilIdle();
    Redraw();
  }

  support::testutil::TempDir dir_;
  nodra::app::Driver driver_;
  nodra::app::DriverInstallation installed_;
  std::shared_ptr<store::Store> db_;
  std::shared_ptr<HeadlessWindow> window_;
};

// ---- The text-file preview ----

std::string Lines(int n, std::string_view word) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::string(word) + " " + std::to_string(i) + "\n";
  return s;
}

// 3-byte characters ("中"), `bytes` of them in all (a multiple of 3).
std::string Chinese(size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += "\xE4\xB8\xAD";
  return s;
}

TEST(ReadTextFilePreview, KeepsTheStartOfValidTextAndRefusesTheRest) {
  support::testutil::TempDir dir;
  struct Case {
    const char* name;
    std::string data;
    size_t keep;  // bytes of data the preview keeps
    bool truncated;
  };
  const Case cases[] = {
      {"ten bytes", "0123456789", 10, false},
      {"exactly the preview", std::string(kPreviewBytes, 'a'), kPreviewBytes, false},
      {"one byte more", std::string(kPreviewBytes + 1, 'a'), kPreviewBytes, true},
      {"200,000 ASCII bytes", std::string(200000, 'a'), kPreviewBytes, true},
      // 102,400 = 3 x 34,133 + 1: the cut falls after the first byte of a
      // character, which is dropped.
      {"200,000 bytes of 3-byte characters", Chinese(200001), 102399, true},
      {"a 4-byte character cut after 3", std::string(kPreviewBytes - 3, 'a') + "\xF0\x9F\x98\x80",
       kPreviewBytes - 3, true},
      {"a 2-byte character ending at the cut",
       std::string(kPreviewBytes - 2, 'a') + "\xC3\xA9"
                                             "b",
       kPreviewBytes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("case.txt");
    Put(path, c.data);
    auto got = ReadTextFilePreview(path);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Text, c.data.substr(0, c.keep));
    EXPECT_EQ(got->Truncated, c.truncated);
  }

  struct Refused {
    const char* name;
    std::string path;
    std::string message;  // the start of the error's text; empty: previewError
  };
  const std::string invalid = dir.File("invalid.txt");
  Put(invalid, "\xFF\xFE\x80\x80\xC0\xAF\xED\xA0\x80z" + std::string(200000, 'a'));
  const std::string latin1 = dir.File("latin1.txt");
  Put(latin1, "caf\xE9");
  std::vector<Refused> refused = {
      {"invalid first bytes", invalid, ""},
      {"Latin-1", latin1, ""},
      {"missing", dir.File("missing.txt"), "open " + dir.File("missing.txt")},
      {"folder", dir.str(), "read " + dir.str() + ": not a regular file"},
      {"UNC path", R"(\\host\share\notes.txt)", R"(preview \\host\share\notes.txt: network path)"},
      {"UNC path, forward", "//host/share/notes.txt",
       "preview //host/share/notes.txt: network path"},
      {"device namespace", R"(\\?\UNC\host\share\a.txt)", R"(preview \\?\UNC\host\share\a.txt)"},
  };
#ifdef _WIN32
  refused.push_back({"device", "NUL", ""});
#else
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  refused.push_back({"FIFO", fifo, "read " + fifo + ": not a regular file"});
  refused.push_back({"device", "/dev/zero", "read /dev/zero: not a regular file"});
#endif
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    auto got = ReadTextFilePreview(r.path);
    ASSERT_FALSE(got);
    if (r.message.empty()) {
      if (r.path != "NUL") {
        EXPECT_TRUE(support::Is(got.error(), previewError)) << got.error().Message();
      }
    } else {
      EXPECT_TRUE(got.error().Message().starts_with(r.message)) << got.error().Message();
    }
  }
}

TEST(ReadTextFilePreview, ReadsOnlyTheStartOfAHugeFile) {
  support::testutil::TempDir dir;
  const std::string path = dir.File("video.mkv");
  Put(path, "head");
  std::filesystem::resize_file(support::PathFromUtf8(path), uint64_t{3} << 30);  // sparse
  const std::optional<uint64_t> before = support::testutil::BytesReadByProcess();
  auto got = ReadTextFilePreview(path);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(got->Truncated);
  EXPECT_EQ(got->Text.size(), kPreviewBytes);
  if (before) {
    EXPECT_LT(*support::testutil::BytesReadByProcess() - *before, uint64_t{200} * 1024);
  }
}

// ---- The detail pane ----

class DetailTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    pane_.readPreview = [this](std::string_view path) {
      ++reads_;
      return ReadTextFilePreview(path);
    };
    pane_.now = [] { return int64_t{1710000000000}; };
  }
  void OpenPane(int height = 900) {
    Open(
        [this](nodra::base::Ctx& ctx) {
          inPass_ = true;
          pane_.DetailPane(ctx);
          inPass_ = false;
          ++passes_;
        },
        800, height);
  }
  // Every callback, recording what it was called with.
  void AllCallbacks() {
    auto record = [this](std::string what) {
      return [this, what](const Entry& e) { calls_.push_back(what + " " + std::to_string(e.ID)); };
    };
    pane_.Copy = record("copy");
    pane_.TogglePin = record("pin");
    pane_.Delete = record("delete");
    pane_.Open = record("open");
    pane_.Reveal = record("reveal");
    pane_.Sticker = [this](const Entry& e) {
      calls_.push_back((inPass_ ? "sticker in pass " : "sticker ") + std::to_string(e.ID));
    };
    pane_.SaveNote = [this](const Entry& e, std::string_view note) {
      ASSERT_TRUE(db_->SetNote(e.ID, note));
      calls_.push_back("note " + std::string(note));
    };
    // The shell's SetTags stores the tags; the page's next selection sync
    // hands the pane the stored row.
    pane_.SetTags = [this](const Entry& e, std::span<const std::string> tags) {
      ASSERT_TRUE(db_->SetTags(e.ID, tags));
      calls_.push_back("tags");
      Reselect();
    };
  }
  Entry Stored(std::string type, std::string content, std::vector<std::string> tags = {}) {
    Entry e;
    e.ContentType = std::move(type);
    e.Content = e.Preview = std::move(content);
    e.Timestamp = e.CreatedAt = e.SortAt = 1709978400000;
    e.Tags = std::move(tags);
    auto id = db_->Insert(e);
    EXPECT_TRUE(id) << id.error().Message();
    auto got = db_->Get(id.value_or(0));
    EXPECT_TRUE(got) << got.error().Message();
    return got ? *got : e;
  }
  void Select(const Entry& e) {
    pane_.Selected = e;
    pane_.NoteDraft = e.Note;
    pane_.TagInput.clear();
    pane_.noteID = e.ID;
  }
  // The selected entry as the store now holds it (a reload of the list).
  void Reselect() {
    auto got = db_->Get(pane_.Selected->ID);
    ASSERT_TRUE(got) << got.error().Message();
    pane_.Selected = *got;
  }
  std::string File(std::string_view name, std::string_view data) {
    const std::string path = dir_.File(std::string(name));
    Put(path, data);
    return path;
  }
  // Redraws until the pane has been declared n more times (bounded).
  void Passes(int n) {
    const int want = passes_ + n;
    for (int i = 0; i < 10 * n && passes_ < want; ++i) {
      window_->CallRedraw();
      driver_.RunUntilIdle();
    }
    ASSERT_GE(passes_, want);
  }

  DetailModel pane_;
  std::vector<std::string> calls_;
  int reads_ = 0;
  int passes_ = 0;
  bool inPass_ = false;
};

bool ShowsImage(const HeadlessWindow& w, int width, int height) {
  if (!w.Labels()) return false;
  return std::ranges::any_of(*w.Labels(), [&](const nodra::platform::TextLabel& l) {
    return l.BitmapWidth == width && l.BitmapHeight == height;
  });
}

std::string Png(int width, int height) {
  support::image::Image img{width, height,
                            std::vector<uint8_t>(static_cast<size_t>(width * height * 4), 200)};
  auto png = support::image::EncodePNG(img);
  EXPECT_TRUE(png) << png.error().Message();
  return png.value_or("");
}

TEST_F(DetailTest, ShowsTheContentByType) {
  AllCallbacks();
  std::string ascii = Lines(30000, "row");
  ascii.resize(200000);
  const std::string big = File("big.txt", ascii);
  const std::string small = File("small.txt", "0123456789");
  const std::string cjk = File("cjk.txt", Chinese(200001));
  const std::string missing = dir_.File("missing.txt");
  const std::string pic = File("pic.png", Png(400, 200));
#ifdef _WIN32
  ASSERT_EQ(missing.substr(1, 2), ":\\") << "a drive path";
  const std::string device = "NUL";
  const std::string share = R"(\\host\share\clip.txt)";
  const std::string sharedPic = R"(\\host\share\pic.png)";
#else
  const std::string device = dir_.File("fifo");
  ASSERT_EQ(::mkfifo(device.c_str(), 0600), 0);
  // Here two leading slashes name the local files: a pane that opened a
  // path of another host would show them.
  const std::string share = "/" + small;
  const std::string sharedPic = "/" + pic;
#endif
  const std::string huge = File("huge.mkv", "head\n");
  std::filesystem::resize_file(support::PathFromUtf8(huge), uint64_t{3} << 30);  // sparse

  Entry blank = Stored("rich_text", "  ");
  Entry sheet = Stored("rich_text", "a\tb\n1\t2");
  sheet.HTMLContent = "<table><tr><td>a</td><td>b</td></tr></table>";
  sheet.SourceApp = "EXCEL.EXE";
  Entry html = Stored("rich_text", "Hello rich");
  html.HTMLContent = "<p>Hello <b>rich</b></p>";

  struct Case {
    const char* name;
    std::optional<Entry> entry;
    std::vector<std::string> shown;
    std::vector<std::string> absent;  // also as the start of any text
    bool open = true;                 // the Open callback is set
    int reads = 0;                    // file previews read
    size_t richLabels = 0;            // "Rich Text" shown this often (type label and fallback)
  };
  const std::string truncatedLine = "Showing the first ";
  const Case cases[] = {
      {"no selection", std::nullopt, {"Select an item to see its details"}, {"Copy", "Note"}},
      {"100-line text", Stored("text", Lines(100, "line")), {"line 1", "line 40…"}, {"line 41"}},
      {"200,000-byte ASCII file",
       Stored("file", big),
       {"row 1", "row 40…", "Showing the first 102400 characters"},
       {"row 41"},
       true,
       1},
      {"10-byte file",
       Stored("file", small + "\nsecond.txt"),
       {"0123456789"},
       {truncatedLine},
       true,
       1},
      {"file of 3-byte characters",
       Stored("video", cjk),
       {"Showing the first 34133 characters"},
       {},
       true,
       1},
      {"missing file",
       Stored("file", missing),
       {missing, "Open file", "Show in folder"},
       {},
       true,
       1},
      {"missing file without Open",
       Stored("file", missing + "\nsecond.txt"),
       {missing, "second.txt"},
       {"Open file", "Show in folder"},
       false,
       1},
      {"a 3 GiB video",
       Stored("video", huge),
       {"head", "Showing the first 102400 characters"},
       {},
       true,
       1},
      {"a FIFO or device", Stored("file", device), {device, "Open file"}, {}, true, 1},
      {"a path of another host",
       Stored("file", share),
       {share, "Open file", "Show in folder"},
       {"0123456789"}},
      {"an image on another host", Stored("image", sharedPic), {"[Image Content]"}, {}},
      {"rich text, blank", blank, {}, {}, true, 0, 2},
      {"rich text, a spreadsheet's table", sheet, {}, {"a\tb", "a"}, true, 0, 2},
      {"rich text, ordinary HTML", html, {"Hello rich"}, {}, true, 0, 1},
      {"image without a thumbnail",
       Stored("image", dir_.File("gone.png")),
       {"[Image Content]"},
       {}},
      {"image as a data address",
       Stored("image", "data:image/png;base64,AAAA"),
       {"[Image Content]"},
       {}},
  };
  OpenPane(1400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pane_.Open = c.open
                     ? [this](const Entry& e) { calls_.push_back("open " + std::to_string(e.ID)); }
                     : std::function<void(const Entry&)>{};
    pane_.Selected = c.entry;
    reads_ = 0;
    Redraw();
    for (const std::string& t : c.shown)
      EXPECT_TRUE(Shows(t)) << t << "\n"
                            << [&] {
                                 std::string all;
                                 for (auto& x : Texts()) all += "[" + x + "]";
                                 return all;
                               }();
    for (const std::string& t : c.absent) {
      EXPECT_FALSE(std::ranges::any_of(Texts(), [&](const std::string& s) {
        return s.starts_with(t);
      })) << t;
    }
    EXPECT_EQ(reads_, c.reads);
    if (c.richLabels != 0) {
      EXPECT_EQ(Count("Rich Text"), c.richLabels);
    }
  }
  // Nothing but the empty state without an entry.
  pane_.Selected.reset();
  Redraw();
  EXPECT_EQ(Texts(), std::vector<std::string>{"Select an item to see its details"});

  // An image's thumbnail at 320 pixels, its own size.
  Select(Stored("image", pic));
  Redraw();
  EXPECT_TRUE(ShowsImage(*window_, 320, 160));
  EXPECT_FALSE(Shows("[Image Content]"));
}

TEST_F(DetailTest, HeaderActionsAndHiddenControls) {
  AllCallbacks();
  const Entry image = Stored("image", File("pic.png", Png(8, 8)));
  const Entry pinned = [&] {
    Entry e = Stored("text", "pinned text");
    EXPECT_TRUE(db_->SetPinned(e.ID, true, 1));
    return *db_->Get(e.ID);
  }();
  Select(pinned);
  OpenPane();
  EXPECT_TRUE(Shows("Text"));
  EXPECT_TRUE(Shows("Unpin"));
  EXPECT_EQ(Node("Pin to Screen"), nullptr) << "only images";
  Click("Copy");
  Click("Unpin");
  Click("Delete");
  const std::string id = std::to_string(pinned.ID);
  EXPECT_EQ(calls_, (std::vector<std::string>{"copy " + id, "pin " + id, "delete " + id}));

  // "Pin to Screen" for an image: its callback runs once the pass that saw
  // the click has been painted, with the entry.
  calls_.clear();
  Select(image);
  Redraw();
  EXPECT_TRUE(Shows("Pin"));
  Click("Pin to Screen");
  EXPECT_EQ(calls_, std::vector<std::string>{"sticker " + std::to_string(image.ID)});

  // Without callbacks: no buttons, no tag field, no note editor.
  pane_ = DetailModel{};
  Select(image);
  Redraw();
  for (const char* hidden :
       {"Copy", "Pin", "Delete", "Pin to Screen", "Add Tag", "Note", "Confirm"}) {
    EXPECT_FALSE(Shows(hidden)) << hidden;
  }
  EXPECT_TRUE(Shows("Image"));
}

TEST_F(DetailTest, TagsAreAddedOnceAndDroppedByTheirBadge) {
  AllCallbacks();
  Select(Stored("text", "tagged", {"work"}));
  OpenPane();
  struct Step {
    const char* input;
    std::vector<std::string> tags;  // stored afterwards
    std::string left;               // TagInput afterwards
  };
  const Step steps[] = {
      {" work ", {"work"}, ""},        // an identical tag exists: nothing changes
      {"   ", {"work"}, "   "},        // blank: nothing, and the field keeps it
      {"Work", {"Work", "work"}, ""},  // another tag (the store lists tags in byte order)
      {" home\t", {"Work", "home", "work"}, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.input);
    pane_.TagInput = s.input;
    Redraw();
    Click("Add Tag");
    EXPECT_EQ(db_->Get(pane_.Selected->ID)->Tags, s.tags);
    EXPECT_EQ(pane_.TagInput, s.left);
  }
  EXPECT_EQ(std::ranges::count(calls_, "tags"), 2);

  // A badge click drops every tag equal to it, and only those (the store
  // keeps no repeated tag: the entry comes with them from elsewhere).
  std::vector<std::string> set;
  pane_.SetTags = [&](const Entry&, std::span<const std::string> tags) {
    set.assign(tags.begin(), tags.end());
  };
  pane_.Selected->Tags = {"work", "Work", "home", "work"};
  Redraw();
  ASSERT_EQ(Count("work"), 2u);
  Click("work", AccessibilityRole::kButton, 1);
  EXPECT_EQ(set, (std::vector<std::string>{"Work", "home"}));
}

TEST_F(DetailTest, TheNoteIsSavedOnlyOnConfirmAndItsDraftSurvivesAReload) {
  AllCallbacks();
  Entry e = Stored("text", "with a note");
  ASSERT_TRUE(db_->SetNote(e.ID, "stored"));
  Select(*db_->Get(e.ID));
  OpenPane();
  ASSERT_TRUE(Shows("stored"));

  // A draft stays through a reload of the list that keeps the entry selected.
  pane_.NoteDraft = "draft one";
  Redraw();
  Reselect();
  Redraw();
  EXPECT_EQ(pane_.NoteDraft, "draft one");
  EXPECT_TRUE(Shows("draft one"));
  EXPECT_EQ(db_->Get(e.ID)->Note, "stored") << "not saved without Confirm";
  Click("Confirm");
  EXPECT_EQ(db_->Get(e.ID)->Note, "draft one");

  // The keys the placeholder promises, in the focused editor.
  Reselect();
  ClickNode(Multiline());
  pane_.NoteDraft = "draft two";
  Redraw();
  Press(Key::kEscape);
  EXPECT_EQ(pane_.NoteDraft, "draft one") << "back to the stored note";
  EXPECT_EQ(db_->Get(e.ID)->Note, "draft one");
  pane_.NoteDraft = "draft three";
  Redraw();
  Press(Key::kEnter);  // without Ctrl: the editor's own key
  EXPECT_EQ(db_->Get(e.ID)->Note, "draft one");
  Press(Key::kEnter, Modifiers::kControl);
  EXPECT_EQ(db_->Get(e.ID)->Note, "draft three");
  EXPECT_EQ(calls_, (std::vector<std::string>{"note draft one", "note draft three"}));
}

TEST_F(DetailTest, WhatItShowsIsReadOnceUntilTheEntryOrItsFileChanges) {
  const std::string path = File("notes.txt", "first version");
  Entry e = Stored("file", path);
  Select(e);
  OpenPane();
  Passes(100);
  EXPECT_EQ(reads_, 1);
  EXPECT_TRUE(Shows("first version"));

  // The entry's file changed (the folder watch names it).
  Put(path, "second version");
  pane_.InvalidateLead(e.ID);
  Passes(3);
  EXPECT_EQ(reads_, 2);
  EXPECT_TRUE(Shows("second version"));

  // Another entry's invalidation keeps it.
  pane_.InvalidateLead(e.ID + 1000);
  Passes(3);
  EXPECT_EQ(reads_, 2);

  // A reload that brings the entry back with other content, and a move to
  // another entry and back, make it anew.
  const std::string other = File("other.txt", "other file");
  pane_.Selected->Content = other;
  Passes(3);
  EXPECT_EQ(reads_, 3);
  EXPECT_TRUE(Shows("other file"));
  Select(Stored("text", "plain"));
  Passes(3);
  pane_.Selected = e;
  Passes(3);
  EXPECT_EQ(reads_, 4);
}

// ---- The tag manager ----

class TagManagerTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Start without the tags a new store saves.
    for (const std::string& name : StoredNames()) ASSERT_TRUE(db_->DeleteTagFromAll(name));
    model_.Store = db_;
    model_.OnChange = [this] { ++changes_; };
    model_.Notify = [this](std::string_view title, std::string_view body) {
      notices_.push_back(std::string(title) + ": " + std::string(body));
    };
  }
  void OpenManager() {
    model_.reload();
    Open([this](nodra::base::Ctx& ctx) { model_.Page(ctx); });
  }
  // Entries carrying the tag.
  void Tagged(const std::string& tag, int n) {
    for (int i = 0; i < n; ++i) {
      Entry e;
      e.ContentType = "text";
      e.Content = e.Preview = tag + " entry " + std::to_string(i);
      e.Tags = {tag};
      e.Timestamp = e.CreatedAt = e.SortAt = 1709978400000 + i;
      ASSERT_TRUE(db_->Insert(e));
    }
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& t : model_.Tags) out.push_back(t.Name);
    return out;
  }
  std::vector<std::string> StoredNames() {
    auto tags = db_->TagInfo();
    EXPECT_TRUE(tags) << tags.error().Message();
    std::vector<std::string> out;
    for (const auto& t : tags.value_or(std::vector<store::TagInfo>{})) out.push_back(t.Name);
    return out;
  }

  TagManagerModel model_;
  int changes_ = 0;
  std::vector<std::string> notices_;
};

TEST(TagManagerModel, ParseColor) {
  using nodra::gfx::Color;
  struct Case {
    const char* text;
    Color want;
  };
  const Case cases[] = {
      {"#f00", {1, 0, 0, 1}},
      {"#FF0000", {1, 0, 0, 1}},
      {" #abc ", {0xaa / 255.0f, 0xbb / 255.0f, 0xcc / 255.0f, 1}},
      {"#00ff0080", {}},  // alpha forms are not accepted
      {"#f00f", {}},
      {"red", {}},
      {"#ggg", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TagManagerModel::parseColor(c.text), c.want);
  }
}

TEST_F(TagManagerTest, ListsByCountThenNameAndCreatesTrimmedNames) {
  Tagged("b", 3);
  Tagged("a", 3);
  Tagged("c", 7);
  OpenManager();
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "a", "b"}));
  std::vector<std::string> drawn;
  for (const std::string& t : Texts()) {
    if (t.size() == 1) drawn.push_back(t);
  }
  EXPECT_EQ(drawn, (std::vector<std::string>{"c", "7", "a", "3", "b", "3"}));

  model_.NewName = "  ";
  Redraw();
  Click("Confirm");
  EXPECT_EQ(model_.NewName, "  ") << "a blank name stays in the field";
  EXPECT_EQ(changes_, 0);
  model_.NewName = " x ";
  Redraw();
  Click("Confirm");
  EXPECT_EQ(model_.NewName, "");
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "a", "b", "x"}));
  EXPECT_TRUE(Shows("x"));
}

TEST_F(TagManagerTest, RenameEndsRenameModeAndOnlyAFailureNotifies) {
  Tagged("alpha", 2);
  Tagged("beta", 1);
  OpenManager();
  Click("Rename", AccessibilityRole::kButton, 1);  // beta's row
  EXPECT_EQ(model_.Renaming, "beta");
  EXPECT_EQ(model_.RenameTo, "beta");
  EXPECT_EQ(Node("Delete", AccessibilityRole::kButton, 1), nullptr) << "the row edits instead";

  for (const char* unchanged : {"beta", "   "}) {
    SCOPED_TRACE(unchanged);
    model_.Renaming = "beta";
    model_.RenameTo = unchanged;
    Redraw();
    Click("Confirm", AccessibilityRole::kButton, 1);  // the add row's comes first
    EXPECT_EQ(model_.Renaming, "");
    EXPECT_EQ(model_.RenameTo, "");
    EXPECT_EQ(changes_, 0) << "the store is not touched";
  }

  model_.Renaming = "beta";
  model_.RenameTo = " gamma ";
  Redraw();
  Click("Confirm", AccessibilityRole::kButton, 1);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(changes_, 1);
  EXPECT_TRUE(notices_.empty());

  // A store that fails: its text is the notice's body, rename mode ends
  // and the list on screen stays.
  auto closed = store::Open(dir_.File("closed.db"));
  ASSERT_TRUE(closed);
  ASSERT_TRUE((*closed)->Close());
  model_.Store = std::shared_ptr<store::Store>(std::move(*closed));
  model_.Renaming = "alpha";
  model_.RenameTo = "delta";
  model_.commitRename("alpha");
  ASSERT_EQ(notices_.size(), 1u);
  auto direct = model_.Store->RenameTag("alpha", "delta");
  ASSERT_FALSE(direct);
  EXPECT_EQ(notices_[0], "Kavri: " + direct.error().Message());
  EXPECT_EQ(model_.Renaming, "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "gamma"}));
}

TEST_F(TagManagerTest, DeleteRemovesTheTagFromEveryEntry) {
  Tagged("gone", 3);
  Tagged("kept", 1);
  OpenManager();
  Click("Delete");  // "gone" has the most entries: the first row
  EXPECT_EQ(StoredNames(), std::vector<std::string>{"kept"});
  auto page = db_->List({});
  ASSERT_TRUE(page);
  for (const Entry& e : page->entries) {
    EXPECT_EQ(std::ranges::count(e.Tags, "gone"), 0) << e.Content;
  }
  EXPECT_EQ(changes_, 1);
  Click("Delete");
  EXPECT_TRUE(Shows("No items"));
}

// ---- The note window ----

class NoteTest : public PageTest {
 protected:
  void OpenNote(std::string note) {
    model_.Store = db_;
    model_.Entry.ID = 7;
    model_.Entry.Note = note;
    model_.Text = std::move(note);
    model_.OnSave = [this](std::string_view text) { saved_.emplace_back(text); };
    model_.Close = [this] { ++closes_; };
    Open([this](nodra::base::Ctx& ctx) { model_.Page(ctx); }, 420, 320);
  }
  NoteModel model_;
  std::vector<std::string> saved_;
  int closes_ = 0;
};

TEST_F(NoteTest, ConfirmStoresAndCancelDrops) {
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> saved;
  };
  const Case cases[] = {
      {"Confirm with an empty text", [this] { Click("Confirm"); }, {""}},
      {"Cancel", [this] { Click("Cancel"); }, {}},
      {"Escape", [this] { Press(Key::kEscape); }, {}},
      {"Ctrl+Enter", [this] { Press(Key::kEnter, Modifiers::kControl); }, {""}},
  };
  OpenNote("old note");
  EXPECT_TRUE(Shows("Edit Note"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    saved_.clear();
    closes_ = 0;
    model_.Text.clear();
    Redraw();
    ClickNode(Multiline());  // the keys act in the focused editor
    c.act();
    EXPECT_EQ(saved_, c.saved);
    EXPECT_EQ(closes_, 1);
  }
  // The text as edited reaches OnSave.
  saved_.clear();
  model_.Text = "new note";
  Redraw();
  Press(Key::kEnter, Modifiers::kControl);
  EXPECT_EQ(saved_, std::vector<std::string>{"new note"});

  // Offered as a shortcut before the field sees it (as the Windows backend
  // offers Ctrl+Enter), the chord is taken there; other chords are not.
  saved_.clear();
  closes_ = 0;
  ASSERT_TRUE(window_->config().OnShortcut);
  nodra::platform::KeyEvent e;
  e.Key = Key::kEnter;
  e.Modifiers = Modifiers::kControl;
  auto taken = window_->config().OnShortcut(e);
  ASSERT_TRUE(taken) << taken.error().Message();
  EXPECT_TRUE(taken->Handled);
  EXPECT_EQ(saved_, std::vector<std::string>{"new note"});
  e.Modifiers = Modifiers::kShift;
  taken = window_->config().OnShortcut(e);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(taken->Handled);
  EXPECT_EQ(closes_, 1);
}

}  // namespace
}  // namespace kavri::uiapp
