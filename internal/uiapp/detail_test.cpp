// The detail pane (in the history page's split view, and on a page of its own
// where a case needs only the pane), the tag manager and the note window, in
// headless windows over a real store file and real files in a temporary
// folder; and the text-file preview the pane reads.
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
#include "internal/uiapp/model_testutil.h"
#include "internal/uiapp/note.h"
#include "internal/uiapp/page_testutil.h"
#include "internal/uiapp/settings.h"
#include "internal/uiapp/tags.h"
#include "nodra/app/driver.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/page.h"
#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/ui/ui.h"
#include "support/image/image.h"
#include "support/testutil/procio.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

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
    pane_.now = [] { return int64_t{1710000000000}; };
  }
  void OpenPane(int height = 900) {
    Open(
        [this](nodra::base::Ctx& ctx) {
          inPass_ = true;
          pane_.DetailPane(ctx);
          inPass_ = false;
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

  DetailModel pane_;
  std::vector<std::string> calls_;
  bool inPass_ = false;
};

std::string Png(int width, int height) {
  support::image::Image img{width, height,
                            std::vector<uint8_t>(static_cast<size_t>(width * height * 4), 200)};
  auto png = support::image::EncodePNG(img);
  EXPECT_TRUE(png) << png.error().Message();
  return png.value_or("");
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

// ---- The pane in the history page's split view ----

// The history page in a wide window with SplitView and ArrowKeySelection on,
// its list over the store, the pane's callbacks wired to the store as the
// shell wires them (a tag edit stores the tags and reloads the list).
class SplitPaneTest : public testing::HistoryPageTest {
 protected:
  SplitPaneTest() {
    auto settings = std::make_shared<Settings>();
    settings->ArrowKeySelection = true;
    m_.Settings = settings;
    m_.SplitView = m_.WindowWide = true;
    DetailModel& pane = m_.Detail;
    pane.now = [] { return testing::kPageClock; };
    pane.readPreview = [this](std::string_view path) {
      ++reads_;
      return ReadTextFilePreview(path);
    };
    pane.Open = [this](const Entry& e) { calls_.push_back("open " + std::to_string(e.ID)); };
    pane.Reveal = [this](const Entry& e) { calls_.push_back("reveal " + std::to_string(e.ID)); };
    pane.Sticker = [this](const Entry& e) { calls_.push_back("sticker " + std::to_string(e.ID)); };
    pane.SetTags = [this](const Entry& e, std::span<const std::string> tags) {
      ASSERT_TRUE(db_->SetTags(e.ID, tags));
      calls_.push_back("tags");
      m_.Refresh();
    };
    pane.SaveNote = [this](const Entry& e, std::string_view note) {
      ASSERT_TRUE(db_->SetNote(e.ID, note));
      m_.Refresh();
    };
  }
  void OpenWide() { Open(1200, 1400); }

  // Stores the entry (its preview its content), listed after those stored
  // before it; gives it as stored.
  Entry Keep(Entry e) {
    if (e.Preview.empty()) e.Preview = e.Content;
    e.Timestamp = e.CreatedAt = e.SortAt = testing::kPageClock - 1000 * kept_++;
    auto id = db_->Insert(e);
    EXPECT_TRUE(id) << id.error().Message();
    auto got = db_->Get(id.value_or(0));
    EXPECT_TRUE(got) << got.error().Message();
    return got ? *got : e;
  }
  Entry Keep(std::string type, std::string content, std::vector<std::string> tags = {}) {
    return Keep(Entry{
        .ContentType = std::move(type), .Content = std::move(content), .Tags = std::move(tags)});
  }
  std::string File(std::string_view name, std::string_view data) {
    const std::string path = dir_.File(std::string(name));
    Put(path, data);
    return path;
  }
  // Selects the list's row of the entry, as a click or an arrow key does,
  // and redraws.
  void SelectRow(int64_t id) {
    const auto at = std::ranges::find(m_.Entries, id, &Entry::ID);
    ASSERT_NE(at, m_.Entries.end()) << "entry " << id << " is not listed";
    m_.List.Select(static_cast<int>(at - m_.Entries.begin()));
    Redraw();
  }
  Entry& Listed(int64_t id) { return *std::ranges::find(m_.Entries, id, &Entry::ID); }

  // The detail side: right of the splitter, as high as it.
  nodra::gfx::Rect PaneArea() const {
    const AccessibilityNode* bar = node("Details");
    EXPECT_NE(bar, nullptr) << "split view";
    if (bar == nullptr) return {};
    return {bar->X + bar->Width, bar->Y, 1e6f, bar->Height};
  }
  static bool Inside(const nodra::gfx::Rect& area, float x, float y) {
    return x >= area.X && y >= area.Y && y < area.Y + area.Height;
  }
  // The texts the last pass drew in the pane, in order.
  std::vector<std::string> PaneTexts() const {
    const nodra::gfx::Rect area = PaneArea();
    std::vector<std::string> out;
    for (const nodra::gfx::Text& t : canvas_->Texts()) {
      if (Inside(area, t.Bounds.X, t.Bounds.Y)) out.push_back(t.Value);
    }
    return out;
  }
  bool PaneShows(std::string_view text) const {
    const std::vector<std::string> texts = PaneTexts();
    return std::ranges::find(texts, text) != texts.end();
  }
  bool PaneShowsImage(float width, float height) const {
    const nodra::gfx::Rect area = PaneArea();
    return std::ranges::any_of(canvas_->Images(), [&](const nodra::gfx::Image& i) {
      return Inside(area, i.Bounds.X, i.Bounds.Y) && i.Bounds.Width == width &&
             i.Bounds.Height == height;
    });
  }
  // The n-th node of the pane with the label and the role.
  const AccessibilityNode* PaneNode(std::string_view label, int n = 0,
                                    AccessibilityRole role = AccessibilityRole::kButton) const {
    const nodra::gfx::Rect area = PaneArea();
    for (const AccessibilityNode& a : window_->Accessibility()) {
      if (Inside(area, a.X, a.Y) && a.Label == label && a.Role == role && n-- == 0) return &a;
    }
    return nullptr;
  }
  void PaneClick(std::string_view label, int n = 0) {
    const AccessibilityNode* a = PaneNode(label, n);
    ASSERT_NE(a, nullptr) << label;
    ClickAt(a->X + a->Width / 2, a->Y + a->Height / 2);
  }

  int reads_ = 0;
  std::vector<std::string> calls_;
  int64_t kept_ = 0;
};

TEST_F(SplitPaneTest, ShowsTheContentByType) {
  std::string ascii = Lines(30000, "row");
  ascii.resize(200000);
  const std::string big = File("big.txt", ascii);
  const std::string small = File("small.txt", "0123456789");
  const std::string cjk = File("cjk.txt", Chinese(200001));
  const std::string missing = dir_.File("missing.txt");
  const std::string pic = dir_.File("pic.png");
  testing::WritePNG(pic, 400, 200);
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

  struct Case {
    const char* name;
    Entry entry;
    std::vector<std::string> shown;
    std::vector<std::string> absent;  // also as the start of any text
    bool open = true;                 // the Open callback is set
    int reads = 0;                    // file previews read
    size_t richLabels = 0;            // "Rich Text" shown this often (type label and fallback)
  };
  const std::string truncatedLine = "Showing the first ";
  const Case cases[] = {
      {"100-line text", Keep("text", Lines(100, "line")), {"line 1", "line 40…"}, {"line 41"}},
      {"200,000-byte ASCII file",
       Keep("file", big),
       {"row 1", "row 40…", "Showing the first 102400 characters"},
       {"row 41"},
       true,
       1},
      {"10-byte file",
       Keep("file", small + "\nsecond.txt"),
       {"0123456789"},
       {truncatedLine},
       true,
       1},
      {"file of 3-byte characters",
       Keep("video", cjk),
       {"Showing the first 34133 characters"},
       {},
       true,
       1},
      {"missing file",
       Keep("file", missing),
       {missing, "Open file", "Show in folder"},
       {},
       true,
       1},
      {"missing file without Open",
       Keep("file", missing + "\nsecond.txt"),
       {missing, "second.txt"},
       {"Open file", "Show in folder"},
       false,
       1},
      {"a 3 GiB video",
       Keep("video", huge),
       {"head", "Showing the first 102400 characters"},
       {},
       true,
       1},
      {"a FIFO or device", Keep("file", device), {device, "Open file"}, {}, true, 1},
      {"a path of another host",
       Keep("file", share),
       {share, "Open file", "Show in folder"},
       {"0123456789"}},
      {"an image on another host", Keep("image", sharedPic), {"[Image Content]"}, {}},
      {"rich text, blank", Keep("rich_text", "  "), {}, {}, true, 0, 2},
      {"rich text, a spreadsheet's table",
       Keep({.ContentType = "rich_text",
             .Content = "a\tb\n1\t2",
             .HTMLContent = "<table><tr><td>a</td><td>b</td></tr></table>",
             .SourceApp = "EXCEL.EXE"}),
       {},
       {"a\tb", "a"},
       true,
       0,
       2},
      {"rich text, ordinary HTML",
       Keep({.ContentType = "rich_text",
             .Content = "Hello rich",
             .HTMLContent = "<p>Hello <b>rich</b></p>"}),
       {"Hello rich"},
       {},
       true,
       0,
       1},
      {"image without a thumbnail",
       Keep("image", dir_.File("gone.png")),
       {"[Image Content]", "Pin to Screen"},
       {}},
      {"image as a data address",
       Keep("image", "data:image/png;base64,AAAA"),
       {"[Image Content]"},
       {}},
  };
  const Entry image = Keep("image", pic);
  OpenWide();
  // Nothing but the empty state before a row is selected.
  EXPECT_EQ(PaneTexts(), std::vector<std::string>{"Select an item to see its details"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_.Detail.Open =
        c.open ? [this](const Entry& e) { calls_.push_back("open " + std::to_string(e.ID)); }
               : std::function<void(const Entry&)>{};
    reads_ = 0;
    SelectRow(c.entry.ID);
    const std::vector<std::string> texts = PaneTexts();
    for (const std::string& t : c.shown) {
      EXPECT_TRUE(std::ranges::find(texts, t) != texts.end())
          << t << "\n"
          << [&] {
               std::string all;
               for (const std::string& x : texts) all += "[" + x + "]";
               return all;
             }();
    }
    for (const std::string& t : c.absent) {
      EXPECT_FALSE(std::ranges::any_of(texts, [&](const std::string& s) {
        return s.starts_with(t);
      })) << t;
    }
    EXPECT_EQ(reads_, c.reads);
    if (c.richLabels != 0) {
      EXPECT_EQ(std::ranges::count(texts, "Rich Text"), c.richLabels);
    }
    if (c.entry.ContentType != "image") {
      EXPECT_EQ(PaneNode("Pin to Screen"), nullptr) << "only images";
    }
  }

  // An image's thumbnail at 320 pixels, its own size, and "Pin to Screen".
  SelectRow(image.ID);
  EXPECT_TRUE(PaneShowsImage(320, 160));
  EXPECT_FALSE(PaneShows("[Image Content]"));
  calls_.clear();
  PaneClick("Pin to Screen");
  EXPECT_EQ(calls_, std::vector<std::string>{"sticker " + std::to_string(image.ID)});

  // The row's entry gone from the list (a reload after a delete elsewhere):
  // the pane empties.
  m_.Entries.pop_back();
  Redraw();
  EXPECT_EQ(PaneTexts(), std::vector<std::string>{"Select an item to see its details"});
}

TEST_F(SplitPaneTest, TagsAreAddedOnceAndDroppedByTheirBadgeAndTheDraftStays) {
  const Entry e = Keep("text", "tagged", {"work"});
  Keep("text", "another");
  OpenWide();
  SelectRow(e.ID);
  // An unsaved note survives the list reloads of the tag edits and a reload
  // of its own, while the same entry stays selected.
  m_.Detail.NoteDraft = "unsaved note";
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
    m_.Detail.TagInput = s.input;
    Redraw();
    PaneClick("Add Tag");
    EXPECT_EQ(db_->Get(e.ID)->Tags, s.tags);
    EXPECT_EQ(m_.Detail.Selected->Tags, s.tags) << "the pane shows the reloaded row";
    EXPECT_EQ(m_.Detail.TagInput, s.left);
  }
  EXPECT_EQ(std::ranges::count(calls_, "tags"), 2);
  m_.Refresh();
  Redraw();
  EXPECT_EQ(m_.Detail.NoteDraft, "unsaved note");
  EXPECT_TRUE(PaneShows("unsaved note"));

  // A badge click drops that tag only, and every tag equal to it (the store
  // keeps no repeated tag: the entry comes with them from elsewhere).
  PaneClick("home");
  EXPECT_EQ(db_->Get(e.ID)->Tags, (std::vector<std::string>{"Work", "work"}));
  std::vector<std::string> set;
  m_.Detail.SetTags = [&](const Entry&, std::span<const std::string> tags) {
    set.assign(tags.begin(), tags.end());
  };
  Listed(e.ID).Tags = {"work", "Work", "home", "work"};
  Redraw();
  ASSERT_NE(PaneNode("work", 1), nullptr);
  PaneClick("work", 1);
  EXPECT_EQ(set, (std::vector<std::string>{"Work", "home"}));

  // Another entry takes its own note and an empty tag field.
  m_.Detail.TagInput = "half typed";
  const Entry third = Keep("text", "third");
  m_.Refresh();
  SelectRow(third.ID);
  EXPECT_EQ(m_.Detail.NoteDraft, "");
  EXPECT_EQ(m_.Detail.TagInput, "");
}

TEST_F(SplitPaneTest, WhatItShowsIsReadOnceUntilTheEntryOrItsFileChanges) {
  const std::string path = File("notes.txt", "first version");
  const Entry e = Keep("file", path);
  const Entry plain = Keep("text", "plain");
  OpenWide();
  SelectRow(e.ID);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(window_->CallRedraw());
  EXPECT_EQ(reads_, 1);
  EXPECT_TRUE(PaneShows("first version"));

  // The entry's file changed (the folder watch names it to the model).
  Put(path, "second version");
  m_.InvalidateLead(e.ID);
  Redraw();
  EXPECT_EQ(reads_, 2);
  EXPECT_TRUE(PaneShows("second version"));

  // Another entry's invalidation and a reload of the same rows keep it.
  m_.InvalidateLead(plain.ID);
  m_.Refresh();
  Redraw();
  EXPECT_EQ(reads_, 2);

  // A reload that brings the entry back with other content, and a move to
  // another entry and back, make it anew: while another entry was selected
  // its file was not watched, and may have changed.
  const std::string other = File("other.txt", "other file");
  ASSERT_TRUE(
      db_->db().Exec("UPDATE clipboard_history SET content = ? WHERE id = ?", {other, e.ID}));
  m_.Refresh();
  Redraw();
  EXPECT_EQ(reads_, 3);
  EXPECT_TRUE(PaneShows("other file"));
  SelectRow(plain.ID);
  Put(other, "changed meanwhile");
  SelectRow(e.ID);
  EXPECT_EQ(reads_, 4);
  EXPECT_TRUE(PaneShows("changed meanwhile"));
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
