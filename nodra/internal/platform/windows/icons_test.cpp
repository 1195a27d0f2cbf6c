// Window icons and the taskbar identity of real windows under Wine. Wine's
// property store takes values but cannot give them back, so the window gets
// a recording store from a replaced SHGetPropertyStoreForWindow.
#include "nodra/internal/platform/windows/icons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodra/internal/platform/windowicon.h"
#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/icon_testutil.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"

namespace nodra::windows {
namespace {

// The text is a copy, because the variant's pointer need not outlive the SetValue call.
struct propertyWrite {
  DWORD id;
  VARTYPE kind;
  std::wstring text;
  bool operator==(const propertyWrite&) const = default;
};

// An IPropertyStore that keeps what SetValue was given.
class recordingStore final : public IPropertyStore {
 public:
  std::vector<propertyWrite> writes;
  int handedOut = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IPropertyStore)) {
      *out = static_cast<IPropertyStore*>(this);
      // By COM's rules the caller receives its own reference, which it must release; the test
      // counts on this balance at the end.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Reaching zero deletes nothing: the recorder is a member of replacedStore, and the count exists
  // only to be checked.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetCount(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY, PROPVARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
    EXPECT_EQ(key.fmtid, kAppUserModelFormat);
    // Kinds other than strings are recorded with empty text, so a cleared property appears as
    // VT_EMPTY and L"".
    writes.push_back({key.pid, value.vt, value.vt == VT_LPWSTR ? value.pwszVal : L""});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }
  ULONG refs() const { return refs_; }

 private:
  ULONG refs_ = 1;  // the test's own
};

// The replacement is a lambda turned into a plain function pointer, which cannot capture, so it
// finds the recorder here. That allows one replacedStore at a time.
recordingStore* store = nullptr;

class replacedStore {
 public:
  replacedStore() {
    store = &recorder;
    ReplaceProcedure(
        procs::SHGetPropertyStoreForWindow, +[](HWND, REFIID iid, void** out) -> HRESULT {
          ++store->handedOut;
          return store->QueryInterface(iid, out);
        });
  }
  ~replacedStore() {
    // The procedure is reset before the pointer goes null, since the replacement function
    // dereferences it.
    ReplaceProcedure(procs::SHGetPropertyStoreForWindow, procs::PropertyStoreFunc(nullptr));
    store = nullptr;
  }
  recordingStore recorder;
};

// A 24 x 24 icon: a plain background around a coloured mark.
platform::WindowIcon testIcon(uint8_t red) {
  platform::WindowIcon icon;
  icon.Size = 24;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      // The mark is 12 x 12, from 6 to 17 both ways. Only its red varies, so icons made with
      // different reds differ in their pixels.
      const bool mark = x >= 6 && x < 18 && y >= 6 && y < 18;
      const uint8_t p[4] = {mark ? red : uint8_t(240), uint8_t(mark ? 40 : 240),
                            uint8_t(mark ? 90 : 240), 255};
      icon.RGBA.insert(icon.RGBA.end(), p, p + 4);
    }
  }
  return icon;
}

// The BGRA a handle made from the tile keeps: transparent pixels all zero.
std::vector<uint8_t> expectedBGRA(const platform::WindowIcon& tile) {
  std::vector<uint8_t> out(tile.RGBA.size());
  for (size_t i = 0; i < out.size(); i += 4) {
    // The vector starts zeroed, so skipping a transparent pixel leaves its four bytes at 0; the
    // others get red and blue swapped.
    if (tile.RGBA[i + 3] == 0) continue;
    out[i] = tile.RGBA[i + 2];
    out[i + 1] = tile.RGBA[i + 1];
    out[i + 2] = tile.RGBA[i];
    out[i + 3] = tile.RGBA[i + 3];
  }
  return out;
}

// A window of the class, with the test icon naming a resource file.
platform::Config iconWindow(const std::string& window_class) {
  // The class decides the taskbar identity: "Kavri Icons" is expected as "Kavri.Icons", while a
  // single space is expected to give none.
  platform::Config c;
  c.Title = "icons";
  c.Class = window_class;
  c.Width = 120;
  c.Height = 80;
  c.ClearColor = kTargetClear;
  c.Icon = testIcon(200);
  c.Icon.ResourcePath = "C:\\Kavri\\kavri.exe";
  return c;
}

// The handle still belongs to the window, so callers must not destroy it.
HICON windowIcon(HWND h, WPARAM which) {
  return reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, which, 0));
}

// GetIconInfo fails on a destroyed handle. On success it hands out copies of both bitmaps, which
// have to be deleted here.
bool iconAlive(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return false;
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return true;
}

// Follows one window through its life: icons and identity at opening, a replacement, a refused
// replacement, and the cleanup at closing.
TEST(WindowIconsTest, TilesOfTheSystemSizesAndTheTaskbarIdentity) {
  replacedStore replaced;
  recordingStore& rec = replaced.recorder;
  // The sizes 16 and 64 below rest on these metrics, the big tile being twice 32. Other metrics
  // stop the test here and not in a confusing pixel comparison.
  ASSERT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
  ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32);
  // Kept outside the lambda so that the handles can be tested after the window is gone.
  HICON first[2] = {}, second[2] = {};
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    const platform::Config c = iconWindow("Kavri Icons");
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    windowState& st = *static_cast<nativeWindow&>(*w).state();
    HWND h = st.window.load();
    struct tileCase {
      WPARAM which;
      int n;
    };
    for (const tileCase& t : {tileCase{ICON_SMALL, 16}, tileCase{ICON_BIG, 64}}) {
      SCOPED_TRACE(t.n);
      HICON icon = windowIcon(h, t.which);
      // The window and its state must name the same handle, or a later replacement would destroy
      // the wrong one.
      EXPECT_EQ(icon, st.icons[t.which]);
      const iconBits bits = readIcon(icon);
      EXPECT_EQ(bits.width, t.n);
      EXPECT_EQ(bits.height, t.n);
      EXPECT_EQ(bits.colour, expectedBGRA(platform::TileMark(c.Icon, t.n)));
      first[t.which] = icon;
    }
    // Writes are compared in order: the icon resource with index 0 appended, then the identity.
    const std::vector<propertyWrite> written = {{3, VT_LPWSTR, L"C:\\Kavri\\kavri.exe,0"},
                                                {5, VT_LPWSTR, L"Kavri.Icons"}};
    EXPECT_EQ(rec.writes, written);
    EXPECT_TRUE(st.taskbarIconSet);

    // A later icon replaces both handles and destroys the old ones; an
    // unusable one changes nothing.
    {
      std::scoped_lock lock(st.pendingIcon.mu);
      st.pendingIcon.icon = testIcon(20);
    }
    // SendMessageW returns after the window has handled the message, so the new handles can be
    // read at once.
    SendMessageW(h, wmAppIcon, 0, 0);
    for (WPARAM which : {ICON_SMALL, ICON_BIG}) {
      second[which] = windowIcon(h, which);
      EXPECT_NE(second[which], first[which]);
      EXPECT_FALSE(iconAlive(first[which]));
    }
    EXPECT_EQ(readIcon(second[ICON_SMALL]).colour,
              expectedBGRA(platform::TileMark(testIcon(20), 16)));
    {
      std::scoped_lock lock(st.pendingIcon.mu);
      st.pendingIcon.icon = testIcon(20);
      // Side 1025 no longer fits the 24 x 24 pixels, and the icon must be refused; the window
      // keeps its second handle.
      st.pendingIcon.icon.Size = 1025;
    }
    SendMessageW(h, wmAppIcon, 0, 0);
    EXPECT_EQ(windowIcon(h, ICON_SMALL), second[ICON_SMALL]);

    // Drops the writes made at opening, so the list checked at the end holds what closing wrote.
    rec.writes.clear();
    w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_FALSE(iconAlive(second[ICON_SMALL]));
  EXPECT_FALSE(iconAlive(second[ICON_BIG]));
  const std::vector<propertyWrite> cleared = {{3, VT_EMPTY, L""}, {5, VT_EMPTY, L""}};
  EXPECT_EQ(rec.writes, cleared);
  // The one reference left is the recorder's starting count.
  EXPECT_EQ(rec.refs(), 1u) << "every store handed out is released";
}

// The tiles do not depend on the identity, so the window still has its big icon. The store is not
// asked for at opening, and since taskbarIconSet stays false, not at closing either.
TEST(WindowIconsTest, AnEmptyIdentityTouchesNoStore) {
  replacedStore replaced;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    const platform::Config c = iconWindow(" ");
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    EXPECT_NE(windowIcon(static_cast<nativeWindow&>(*w).state()->window.load(), ICON_BIG), nullptr);
    w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(replaced.recorder.handedOut, 0);
}

}  // namespace
}  // namespace nodra::windows
