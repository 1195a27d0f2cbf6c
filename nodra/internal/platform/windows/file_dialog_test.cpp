// The common item dialogs under Wine, driven through the X relay: without a
// window manager a dialog has no title bar, so the test finds its X window
// by the request's unique title, focuses it and types into its file name
// box. Wine's dialogs start from options 0 and read a save checkbox as
// unticked after OK, so the OR of the options and the ampersands of the
// label are checked on the dialog's own records (a small COM object of the
// test, and the checkbox's window text). The result steps are handed COM
// objects of the test too, for counts and lengths no dialog can make.
#include "nodra/internal/platform/windows/file_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nodra/internal/platform/windows/desktop.h"
#include "nodra/internal/platform/windows/utf16.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "nodra/internal/platform/windows/xrelay_testutil.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;

// ---- COM objects of the test ----

// The IUnknown of a test object that lives on the stack: counts
// references, frees nothing.
template <class I>
class stackObject : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(I)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }
  std::atomic<int> refs{1};
};

// A shell item whose file-system path is given (or whose lookup fails).
class testItem final : public stackObject<IShellItem> {
 public:
  explicit testItem(std::wstring path, HRESULT answer = S_OK)
      : path_(std::move(path)), answer_(answer) {}
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN kind, LPWSTR* out) override {
    *out = nullptr;
    if (kind != SIGDN_FILESYSPATH) return E_INVALIDARG;
    if (answer_ < 0) return answer_;
    const size_t bytes = (path_.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    memcpy(*out, path_.c_str(), bytes);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }

 private:
  std::wstring path_;
  HRESULT answer_;
};

// An array that claims `count` items and hands out its items in turn (an
// index without one fails).
class testItems final : public stackObject<IShellItemArray> {
 public:
  testItems(DWORD count, std::vector<IShellItem*> items)
      : count_(count), items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* out) override {
    *out = count_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemAt(DWORD i, IShellItem** out) override {
    *out = nullptr;
    if (i >= items_.size()) return E_FAIL;
    *out = items_[i];
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumItems(IEnumShellItems**) override { return E_NOTIMPL; }

 private:
  DWORD count_;
  std::vector<IShellItem*> items_;
};

// An open dialog that records how it is configured and answers its results.
class testDialog final : public stackObject<IFileOpenDialog> {
 public:
  FILEOPENDIALOGOPTIONS own = 0;
  std::optional<FILEOPENDIALOGOPTIONS> options;
  std::optional<std::wstring> title;
  std::optional<std::vector<std::pair<std::wstring, std::wstring>>> types;
  IShellItemArray* results = nullptr;

  HRESULT STDMETHODCALLTYPE Show(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFileTypes(UINT n, const COMDLG_FILTERSPEC* specs) override {
    types.emplace();
    for (UINT i = 0; i < n; ++i) types->emplace_back(specs[i].pszName, specs[i].pszSpec);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFileTypeIndex(UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFileTypeIndex(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Advise(IFileDialogEvents*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS o) override {
    options = o;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS* o) override {
    *o = own;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFolder(IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFolder(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentSelection(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR t) override {
    title = t;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOkButtonLabel(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFileNameLabel(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResult(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddPlace(IShellItem*, FDAP) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultExtension(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close(HRESULT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetClientGuid(REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClearClientData() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFilter(IShellItemFilter*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResults(IShellItemArray** out) override {
    *out = results;
    if (!results) return E_FAIL;
    results->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSelectedItems(IShellItemArray**) override { return E_NOTIMPL; }
};

TEST(ConfigureFileDialogTest, AddsTheRequestsOptionsAndSetsOnlyWhatIsGiven) {
  const DialogFilter filters[] = {{"Text", "*.txt;*.md"}, {"All", "*.*"}};
  testDialog d;
  d.own = FOS_FORCESHOWHIDDEN;
  ASSERT_TRUE(configureFileDialog(&d, "Pick", filters, kOpenSeveralOptions).has_value());
  EXPECT_EQ(d.options, FOS_FORCESHOWHIDDEN | 0x1A48u);
  EXPECT_EQ(d.title, L"Pick");
  using types = std::vector<std::pair<std::wstring, std::wstring>>;
  EXPECT_EQ(d.types, (types{{L"Text", L"*.txt;*.md"}, {L"All", L"*.*"}}));

  testDialog bare;
  ASSERT_TRUE(configureFileDialog(&bare, "", {}, kSaveOptions).has_value());
  EXPECT_EQ(bare.options, 0x84Au);
  EXPECT_FALSE(bare.title.has_value());
  EXPECT_FALSE(bare.types.has_value());

  // A text holding a NUL is refused before the shell sees it.
  testDialog refused;
  support::Status s = configureFileDialog(&refused, std::string("a\0b", 3), {}, kSaveOptions);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "invalid argument");
  EXPECT_FALSE(refused.title.has_value());
  const DialogFilter bad[] = {{"Text", "*.txt"}, {std::string("A\0ll", 4), "*.*"}};
  s = configureFileDialog(&refused, "", bad, kSaveOptions);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "invalid argument");
  EXPECT_FALSE(refused.types.has_value());
}

TEST(DialogResultsTest, PathsInOrderAndEachFailureNamed) {
  testItem a(L"C:\\one\\a.txt"), b(L"C:\\two\\b\u00e9.txt"), lost(L"", E_FAIL);
  struct Case {
    const char* name;
    DWORD count;
    std::vector<IShellItem*> items;
    std::vector<std::string> want;
    const char* err;
  } cases[] = {
      {"two", 2, {&a, &b}, {"C:\\one\\a.txt", "C:\\two\\b\u00e9.txt"}, nullptr},
      {"none", 0, {}, {}, nullptr},
      {"the limit",
       1024,
       {},
       {},
       "windows: get open file result 0: windows: system call failed "
       "with HRESULT 0x80004005"},
      {"over the limit", 1025, {&a}, {}, "windows: open file result count 1025 exceeds limit"},
      {"a missing item",
       2,
       {&a},
       {},
       "windows: get open file result 1: windows: system call "
       "failed with HRESULT 0x80004005"},
      {"an item without a path",
       1,
       {&lost},
       {},
       "windows: get file system path: windows: system "
       "call failed with HRESULT 0x80004005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testItems items(c.count, c.items);
    testDialog d;
    d.results = &items;
    support::Result<std::vector<std::string>> got = dialogResults(&d);
    if (c.err) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.err);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
    // Every reference handed out was given back.
    EXPECT_EQ(items.refs.load(), 1);
  }
  EXPECT_EQ(a.refs.load(), 1);
  EXPECT_EQ(b.refs.load(), 1);
  testDialog empty;
  support::Result<std::vector<std::string>> got = dialogResults(&empty);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(),
            "windows: get open file results: windows: system call failed with HRESULT 0x80004005");
}

TEST(ShellItemPathTest, AtMostTheLimitOfUnits) {
  testItem at_limit(std::wstring(kMaxShellPathUnits, L'a'));
  support::Result<std::string> got = shellItemPath(&at_limit);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->size(), size_t(kMaxShellPathUnits));
  testItem over(std::wstring(kMaxShellPathUnits + 1, L'a'));
  got = shellItemPath(&over);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "windows: file system path exceeds limit");
}

// ---- The real dialogs ----

// Runs a dialog request on a thread of its own (which enters its own
// apartment) and drives the dialog titled `title` through the X relay: it
// is focused, then each xdotool command runs in turn. The thread is let go,
// so a dialog that never closes fails its test without stopping the run:
// the request owns everything it uses.
template <class R>
class dialogDriver {
 public:
  template <class F>
  dialogDriver(std::string title, F request) : title_(std::move(title)) {
    auto answer = std::make_shared<std::promise<R>>();
    result_ = answer->get_future();
    std::promise<DWORD> thread;
    std::future<DWORD> thread_id = thread.get_future();
    std::thread([request = std::move(request), answer, thread = std::move(thread)]() mutable {
      thread.set_value(GetCurrentThreadId());
      answer->set_value(request());
    }).detach();
    thread_ = thread_id.get();
  }
  ~dialogDriver() {
    if (result_.valid()) closeDialog();
  }

  // Focuses the dialog and runs the commands; false (with a failure) when
  // one could not run.
  bool drive(const std::vector<std::vector<std::string>>& commands) {
    std::string id;
    const bool found = waitFor([&] {
      std::optional<xrelay::Answer> a =
          xrelay::run({"xdotool", "search", "--name", "^" + title_ + "$"});
      if (!a || a->code != 0 || a->out.empty()) return false;
      id = a->out.substr(0, a->out.find('\n'));
      return true;
    });
    if (!found) {
      ADD_FAILURE() << "no X window named " << title_;
      return false;
    }
    // The window is found as soon as it exists; it takes the focus once it
    // is mapped.
    if (!waitFor([&] {
          std::optional<xrelay::Answer> a = xrelay::run({"xdotool", "windowfocus", "--sync", id});
          return a && a->code == 0;
        })) {
      ADD_FAILURE() << "the dialog " << title_ << " took no focus";
      return false;
    }
    for (const std::vector<std::string>& c : commands) {
      if (!xdo(c)) return false;
    }
    return true;
  }

  // The request's answer; a dialog still open after the wait is closed and
  // the test fails.
  std::optional<R> answer() {
    if (result_.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "the dialog " << title_ << " did not close";
      closeDialog();
      return std::nullopt;
    }
    return result_.get();
  }

  // The dialog's window (on the request's thread), or null.
  HWND window() const {
    struct find {
      std::wstring title;
      HWND found = nullptr;
    } f{*utf16z(title_)};
    EnumThreadWindows(
        thread_,
        [](HWND h, LPARAM p) -> BOOL {
          auto* f = reinterpret_cast<find*>(p);
          wchar_t text[256] = {};
          GetWindowTextW(h, text, 256);
          if (f->title == text) {
            f->found = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
  }

 private:
  bool xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::optional<xrelay::Answer> a = xrelay::run(args);
    if (!a || a->code != 0) {
      ADD_FAILURE() << "xdotool " << args[1] << " failed";
      return false;
    }
    return true;
  }
  void closeDialog() {
    EnumThreadWindows(
        thread_,
        [](HWND h, LPARAM) -> BOOL {
          PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
          return TRUE;
        },
        0);
    result_.wait_for(30s);
  }

  std::string title_;
  std::future<R> result_;
  DWORD thread_ = 0;
};

using openAnswer = support::Result<platform::OpenDialogResult>;
using saveAnswer = support::Result<platform::SaveDialogResult>;

std::vector<std::string> typed(const std::string& text) { return {"type", "--delay", "10", text}; }
const std::vector<std::string> kReturn = {"key", "Return"};
const std::vector<std::string> kEscape = {"key", "Escape"};

class FileDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    if (xrelay::folder().empty())
      GTEST_SKIP() << "no X relay (run with wine-run --display --xinput)";
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      std::ofstream(support::PathFromUtf8(dir_.File(name))) << name;
    }
  }
  // A title no other window has.
  static std::string title(const char* what) {
    static std::atomic<int> n{0};
    return std::string("kavri ") + what + " " + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(n++);
  }
  static std::vector<DialogFilter> filters() {
    return {{"Text files", "*.txt"}, {"All files", "*.*"}};
  }
  support::testutil::TempDir dir_;
};

TEST_F(FileDialogTest, OpenOneFile) {
  const std::string t = title("open one");
  dialogDriver<openAnswer> d(t, [t, f = filters()] { return OpenFiles(t, f, false); });
  ASSERT_TRUE(d.drive({typed(dir_.File("b.txt")), kReturn}));
  std::optional<openAnswer> got = d.answer();
  ASSERT_TRUE(got && got->has_value()) << (got ? (*got).error().Message() : "");
  EXPECT_FALSE((*got)->Cancelled);
  EXPECT_EQ((*got)->Paths, std::vector<std::string>{dir_.File("b.txt")});
}

TEST_F(FileDialogTest, OpenSeveralFilesInTheirOrder) {
  const std::string t = title("open several");
  dialogDriver<openAnswer> d(t, [t, f = filters()] { return OpenFiles(t, f, true); });
  ASSERT_TRUE(
      d.drive({typed(dir_.str()), kReturn, typed("\"c.txt\" \"a.txt\" \"b.txt\""), kReturn}));
  std::optional<openAnswer> got = d.answer();
  ASSERT_TRUE(got && got->has_value()) << (got ? (*got).error().Message() : "");
  EXPECT_EQ((*got)->Paths,
            (std::vector<std::string>{dir_.File("c.txt"), dir_.File("a.txt"), dir_.File("b.txt")}));
}

TEST_F(FileDialogTest, CancellingIsAnAnswerNotAnError) {
  {
    const std::string t = title("open cancelled");
    dialogDriver<openAnswer> d(t, [t, f = filters()] { return OpenFiles(t, f, true); });
    ASSERT_TRUE(d.drive({kEscape}));
    std::optional<openAnswer> got = d.answer();
    ASSERT_TRUE(got && got->has_value()) << (got ? (*got).error().Message() : "");
    EXPECT_TRUE((*got)->Cancelled);
    EXPECT_TRUE((*got)->Paths.empty());
  }
  {
    const std::string t = title("save cancelled");
    dialogDriver<saveAnswer> d(
        t, [t, f = filters()] { return saveFile(t, "x", "txt", f, "", false); });
    ASSERT_TRUE(d.drive({kEscape}));
    std::optional<saveAnswer> got = d.answer();
    ASSERT_TRUE(got && got->has_value()) << (got ? (*got).error().Message() : "");
    EXPECT_TRUE((*got)->Cancelled);
    EXPECT_EQ((*got)->Path, "");
  }
}

// The shell adds the extension to a typed name without one; the label's
// ampersand is doubled in the checkbox's text, so that it shows as itself.
TEST_F(FileDialogTest, SaveAddsTheExtensionAndShowsTheCheckbox) {
  const std::string t = title("save");
  dialogDriver<saveAnswer> d(
      t, [t, f = filters()] { return saveFile(t, "report", "txt", f, "Keep & share", true); });
  std::wstring checkbox;
  ASSERT_TRUE(d.drive({}));
  ASSERT_TRUE(waitFor([&] { return d.window() != nullptr; }));
  EnumChildWindows(
      d.window(),
      [](HWND h, LPARAM p) -> BOOL {
        wchar_t text[256] = {};
        GetWindowTextW(h, text, 256);
        if (wcsstr(text, L"share")) {
          *reinterpret_cast<std::wstring*>(p) = text;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&checkbox));
  EXPECT_EQ(checkbox, L"Keep && share");
  ASSERT_TRUE(d.drive({{"key", "End", "shift+Home"}, typed(dir_.File("out")), kReturn}));
  std::optional<saveAnswer> got = d.answer();
  ASSERT_TRUE(got && got->has_value()) << (got ? (*got).error().Message() : "");
  EXPECT_FALSE((*got)->Cancelled);
  EXPECT_EQ((*got)->Path, dir_.File("out.txt"));
}

// Accepting the suggested name as it is offered.
TEST_F(FileDialogTest, SaveTakesTheSuggestedName) {
  const std::string t = title("save suggested");
  dialogDriver<saveAnswer> d(t, [t] { return saveFile(t, "report", "txt", {}, "", false); });
  ASSERT_TRUE(d.drive({kReturn}));
  std::optional<saveAnswer> got = d.answer();
  ASSERT_TRUE(got && got->has_value()) << (got ? (*got).error().Message() : "");
  EXPECT_TRUE((*got)->Path.ends_with("\\report.txt")) << (*got)->Path;
  EXPECT_FALSE((*got)->Checked);
}

TEST(FileDialogRefusalTest, ATitleWithANulFailsBeforeTheDialogShows) {
  const std::string title("a\0b", 3);
  const std::vector<DialogFilter> filters = {{"Text", "*.txt"}};
  dialogDriver<openAnswer> open("", [=] { return OpenFiles(title, filters, false); });
  dialogDriver<saveAnswer> save(
      "", [=] { return NewDesktopServices()->SaveFile(title, "x", "txt", filters, "", false); });
  std::optional<openAnswer> o = open.answer();
  std::optional<saveAnswer> s = save.answer();
  ASSERT_TRUE(o && s);
  ASSERT_FALSE(o->has_value());
  EXPECT_EQ(o->error().Message(), "invalid argument");
  ASSERT_FALSE(s->has_value());
  EXPECT_EQ(s->error().Message(), "invalid argument");
}

// Every text a dialog takes is checked before a dialog is made, before COM
// is even asked: on a thread of the multithreaded apartment, where making a
// dialog fails with the apartment's error, each still answers "invalid
// argument".
TEST(FileDialogRefusalTest, EveryTextWithANulIsRefusedBeforeADialogIsMade) {
  const std::string nul("a\0b", 3);
  const std::vector<DialogFilter> plain = {{"Text", "*.txt"}};
  const std::vector<DialogFilter> badName = {{nul, "*.txt"}}, badPattern = {{"Text", nul}};
  struct Case {
    const char* name;
    std::string title, suggested, extension, checkbox;
    const std::vector<DialogFilter>* filters;
  } cases[] = {
      {"suggested name", "t", nul, "txt", "", &plain},
      {"extension", "t", "x", nul, "", &plain},
      {"checkbox label", "t", "x", "txt", nul, &plain},
      {"filter name", "t", "x", "txt", "", &badName},
      {"filter pattern", "t", "x", "txt", "", &badPattern},
  };
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      saveAnswer got = saveFile(c.title, c.suggested, c.extension, *c.filters, c.checkbox, false);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), "invalid argument");
    }
    openAnswer open = OpenFiles("t", badPattern, false);
    ASSERT_FALSE(open.has_value());
    EXPECT_EQ(open.error().Message(), "invalid argument");
    CoUninitialize();
  }).join();
}

TEST(FileDialogRefusalTest, AMultithreadedThreadGetsTheApartmentsError) {
  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    openAnswer got = OpenFiles("t", {}, false);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(),
              "windows: initialize COM apartment: windows: system call failed with HRESULT "
              "0x80010106");
    CoUninitialize();
  }).join();
}

}  // namespace
}  // namespace nodra::windows
