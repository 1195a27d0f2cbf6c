// For the file-drop tests and their drag helper: a shell drop block
// (DROPFILES in global memory), a data object that offers a file list, only
// text, or a file list that cannot be read, and a drop source that drops at
// the button's release.
//
// Threading: the objects belong to the thread that made them.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <ole2.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace nodra::windows::droptest {

// A DROPFILES block of wide paths at the client point `at`, in movable
// global memory; null when it cannot be had.
inline HGLOBAL makeDropFiles(const std::vector<std::wstring>& paths, POINT at) {
  size_t units = 1;  // the list's final NUL
  for (const std::wstring& p : paths) units += p.size() + 1;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + units * 2);
  if (!h) return nullptr;
  auto* block = static_cast<DROPFILES*>(GlobalLock(h));
  block->pFiles = sizeof(DROPFILES);
  block->pt = at;
  block->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(block) + sizeof(DROPFILES));
  for (const std::wstring& p : paths) {
    std::memcpy(out, p.c_str(), (p.size() + 1) * 2);
    out += p.size() + 1;
  }
  GlobalUnlock(h);
  return h;
}

enum class offer {
  files,       // CF_HDROP
  text,        // CF_UNICODETEXT only
  unreadable,  // says it has CF_HDROP, but GetData fails
};

// The reference count and QueryInterface of a test object of one interface
// I (iid_of its identifier); made with a count of 1, freed at 0.
template <class I, const IID& iid_of>
class comObject : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_of)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~comObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// A data object with one format.
class dataObject final : public comObject<IDataObject, IID_IDataObject> {
 public:
  dataObject(offer o, std::vector<std::wstring> paths) : offer_(o), paths_(std::move(paths)) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    if (offer_ == offer::unreadable) return E_UNEXPECTED;
    HGLOBAL h = nullptr;
    if (offer_ == offer::files) {
      h = makeDropFiles(paths_, POINT{0, 0});
    } else {
      const wchar_t text[] = L"dragged text";
      h = GlobalAlloc(GMEM_MOVEABLE, sizeof(text));
      if (h) {
        std::memcpy(GlobalLock(h), text, sizeof(text));
        GlobalUnlock(h);
      }
    }
    if (!h) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = h;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    CLIPFORMAT mine = offer_ == offer::text ? CLIPFORMAT(CF_UNICODETEXT) : CLIPFORMAT(CF_HDROP);
    if (format->cfFormat != mine || (format->tymed & TYMED_HGLOBAL) == 0) return DV_E_FORMATETC;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  offer offer_;
  std::vector<std::wstring> paths_;
};

// Drops when the left button is released, cancels on Escape.
class dropSource final : public comObject<IDropSource, IID_IDropSource> {
 public:
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    if ((keys & MK_LBUTTON) == 0) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// The two paths the helper's file drags carry.
inline std::vector<std::wstring> helperPaths() {
  return {L"C:\\windows\\win.ini", L"C:\\users\\Public\\drop test \u00e9.txt"};
}

}  // namespace nodra::windows::droptest
