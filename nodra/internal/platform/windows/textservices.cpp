/*
 * Creates the DirectWrite factory, builds text formats and measures strings with it, and keeps a
 * process-wide collection of registered font files. initializeWrite must succeed before formats
 * are made or text is measured, because those paths use the factory unchecked; boxStrokes tests
 * for it itself. The measuring methods go through formatWeight, which reads the registry's
 * collection under a shared lock. registerFontFile builds a replacement collection under the
 * exclusive lock, during which DirectWrite calls back into the loader and enumerator for the
 * paths, and then swaps it in.
 */
#include "nodra/internal/platform/windows/textservices.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "support/utf.h"

namespace nodra::windows {
namespace {

// Layout width and height large enough that ordinary text does not wrap, so lines come from breaks
// in the text itself.
constexpr float kMeasureBox = 1000000;

// Null selects the entry point of dwrite.dll. It is atomic because a replacement may be installed
// while another thread is creating a factory.
std::atomic<createFactoryFunction> replacedCreateFactory{nullptr};


// The text as zero-terminated UTF-16.
std::wstring wide(std::string_view s) {
  // wchar_t is 16 bits on Windows, so the units copy over one for one, surrogate pairs included.
  std::u16string u = support::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

}  // namespace

// The registry is allocated once and never deleted, so references to it stay valid even while
// static objects are destroyed at exit.
fontRegistryState& fontRegistry() {
  static auto* registry = new fontRegistryState;
  return *registry;
}

createFactoryFunction replaceCreateFactory(createFactoryFunction f) {
  return replacedCreateFactory.exchange(f);
}

support::Status textServices::initializeWrite() {
  if (write) return support::Ok();
  createFactoryFunction create = replacedCreateFactory.load();
  if (!create) {
    create = systemDLL(L"dwrite.dll").FindAs<createFactoryFunction>("DWriteCreateFactory");
    if (!create) return support::Err(windowsCallError("DWriteCreateFactory"));
  }
  IUnknown* factory = nullptr;
  if (auto s = hresult(create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &factory));
      !s) {
    if (factory) factory->Release();
    return s;
  }
  // Adopt takes over the reference that creation returned, without adding another. The cast is
  // valid because IDWriteFactory was the interface asked for.
  write = ComPtr<IDWriteFactory>::Adopt(static_cast<IDWriteFactory*>(factory));
  return support::Ok();
}

support::Result<ComPtr<IDWriteTextFormat>> textServices::formatInterface(std::string_view family,
                                                                         bool italic, float size,
                                                                         float weight) {
  return formatWeight(family, interfaceWeight(weight), italic, size);
}

support::Result<ComPtr<IDWriteTextFormat>> textServices::formatWeight(std::string_view family,
                                                                      uint32_t weight, bool italic,
                                                                      float size) {
  // A name holding a NUL cannot be passed; it goes as no name.
  const std::wstring name = family.find('\0') == std::string_view::npos ? wide(family) : L"";
  fontRegistryState& registry = fontRegistry();
  // Held across CreateTextFormat so that a registration cannot release the collection while
  // DirectWrite is using it. A null collection means the system's.
  std::shared_lock lock(registry.mu);
  ComPtr<IDWriteTextFormat> format;
  RETURN_IF_ERROR(hresult(write->CreateTextFormat(
      name.c_str(), registry.collection, static_cast<DWRITE_FONT_WEIGHT>(weight),
      italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
      size, L"", format.Put())));
  return format;
}

support::Result<textMeasure> textServices::measureMonoIn(std::string_view family,
                                                         std::string_view text, float size,
                                                         float weight) {
  return measureWeightIn(family, text, monoWeight(weight), size);
}

support::Result<textMeasure> textServices::measureWeightIn(std::string_view family,
                                                           std::string_view text, uint32_t weight,
                                                           float size) {
  if (!validFontSize(size)) return support::Err("windows: invalid font size");
  ASSIGN_OR_RETURN(ComPtr<IDWriteTextFormat> format, formatWeight(family, weight, false, size));
  const std::u16string units = support::Utf8ToUtf16(text);
  ComPtr<IDWriteTextLayout> layout;
  RETURN_IF_ERROR(hresult(write->CreateTextLayout(reinterpret_cast<const WCHAR*>(units.data()),
                                                  static_cast<UINT32>(units.size()), format.Get(),
                                                  kMeasureBox, kMeasureBox, layout.Put())));
  DWRITE_TEXT_METRICS metrics{};
  RETURN_IF_ERROR(hresult(layout->GetMetrics(&metrics)));
  // Checked before the vector below is sized, which bounds that allocation by the line limit.
  if (metrics.lineCount > kTextLineLimit) {
    return support::Err("windows: text measurement exceeds line limit");
  }
  // At least one entry, so that reading lines[0] is valid even for a line count of 0.
  std::vector<DWRITE_LINE_METRICS> lines(std::max<UINT32>(metrics.lineCount, 1));
  UINT32 count = 0;
  RETURN_IF_ERROR(
      hresult(layout->GetLineMetrics(lines.data(), static_cast<UINT32>(lines.size()), &count)));
  return textMeasure{metrics.widthIncludingTrailingWhitespace, metrics.height, lines[0].baseline,
                     lines[0].height - lines[0].baseline};
}

boxStrokeWidths textServices::boxStrokes(std::string_view family, float size, float weight) {
  // Written as a negation so that a NaN size is turned away too.
  if (!(size > 0) || family.empty() || !write) return {};
  const std::wstring name = wide(family);
  fontRegistryState& registry = fontRegistry();
  std::shared_lock lock(registry.mu);
  ComPtr<IDWriteFontCollection> collection;
  if (registry.collection) {
    // The reference is taken under the lock, which in this branch stays held to the end of the
    // method. The system collection is not registry state, so the other branch lets the lock go
    // before asking for it.
    collection = ComPtr<IDWriteFontCollection>::Share(registry.collection);
  } else {
    lock.unlock();
    if (write->GetSystemFontCollection(collection.Put(), FALSE) < 0) return {};
  }
  UINT32 index = 0;
  BOOL exists = FALSE;
  if (collection->FindFamilyName(name.c_str(), &index, &exists) < 0 || !exists) return {};
  ComPtr<IDWriteFontFamily> fontFamily;
  if (collection->GetFontFamily(index, fontFamily.Put()) < 0) return {};
  ComPtr<IDWriteFont> font;
  if (fontFamily->GetFirstMatchingFont(static_cast<DWRITE_FONT_WEIGHT>(monoWeight(weight)),
                                       DWRITE_FONT_STRETCH_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                       font.Put()) < 0) {
    return {};
  }
  DWRITE_FONT_METRICS fontMetrics{};
  font->GetMetrics(&fontMetrics);
  if (fontMetrics.designUnitsPerEm == 0) return {};
  ComPtr<IDWriteFontFace> face;
  if (font->CreateFontFace(face.Put()) < 0) return {};
  const UINT32 codePoints[2] = {0x2502, 0x2503};
  UINT16 glyphs[2] = {};
  if (face->GetGlyphIndices(codePoints, 2, glyphs) < 0) return {};
  DWRITE_GLYPH_METRICS glyphMetrics[2] = {};
  if (face->GetDesignGlyphMetrics(glyphs, 2, glyphMetrics, FALSE) < 0) return {};
  float widths[2] = {};
  for (int i = 0; i < 2; ++i) {
    // Glyph index 0 is the font's missing-glyph shape; measuring it would report a width for a
    // rule the family does not have.
    if (glyphs[i] == 0) continue;
    // Ink is the advance less both side bearings, in 64-bit signed arithmetic because the advance
    // is unsigned and bearings may be negative. An advance of 1229 with bearings of 512 each
    // leaves 205 units; at 2048 units per em and size 16 that is about 1.6.
    const int64_t ink = int64_t(glyphMetrics[i].advanceWidth) - glyphMetrics[i].leftSideBearing -
                        glyphMetrics[i].rightSideBearing;
    if (ink > 0) widths[i] = float(ink) / float(fontMetrics.designUnitsPerEm) * size;
  }
  return {widths[0], widths[1]};
}

// initializeWrite tests only this pointer, so calling it after close makes the factory available
// again.
void textServices::close() { write.Reset(); }

void setFontFallback(IDWriteTextFormat* format, IDWriteFontFallback* fallback) {
  if (!fallback || !format) return;
  ComPtr<IDWriteTextFormat1> format1;
  // Where the format lacks this interface it is left as it was, and the caller is not told.
  if (format->QueryInterface(__uuidof(IDWriteTextFormat1), format1.PutVoid()) < 0) return;
  if (format1) (void)format1->SetFontFallback(fallback);
}

}  // namespace nodra::windows

namespace nodra::windows {
namespace {

// The files of the registry as DirectWrite asks for them: the collection key
// is the address of a list of paths, which the enumerator copies.
class fileEnumerator final : public IDWriteFontFileEnumerator {
 public:
  fileEnumerator(IDWriteFactory* factory, std::vector<std::wstring> files)
      : factory_(ComPtr<IDWriteFactory>::Share(factory)), files_(std::move(files)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDWriteFontFileEnumerator)) {
      AddRef();
      *out = static_cast<IDWriteFontFileEnumerator*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object deletes itself.
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // The enumerator starts before the first file, so MoveNext must come before GetCurrentFontFile.
  // With two files, the first two calls create references and the third answers FALSE with S_OK,
  // leaving no current file.
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
    current_.Reset();
    if (next_ >= files_.size()) {
      *has = FALSE;
      return S_OK;
    }
    *has = TRUE;
    return factory_->CreateFontFileReference(files_[next_++].c_str(), nullptr, current_.Put());
  }
  // The pointer goes out with a reference of its own, which the caller releases; current_ keeps
  // the enumerator's until the next move.
  HRESULT STDMETHODCALLTYPE GetCurrentFontFile(IDWriteFontFile** file) override {
    *file = current_.Get();
    if (!*file) return E_FAIL;
    (*file)->AddRef();
    return S_OK;
  }

 private:
  // Starts at 1 for the reference that CreateEnumeratorFromKey hands to its caller.
  std::atomic<ULONG> refs_{1};
  ComPtr<IDWriteFactory> factory_;
  std::vector<std::wstring> files_;
  size_t next_ = 0;
  ComPtr<IDWriteFontFile> current_;
};

// One loader for the process, registered with each factory that asks; it
// lives as long as the process.
class collectionLoader final : public IDWriteFontCollectionLoader {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDWriteFontCollectionLoader)) {
      *out = static_cast<IDWriteFontCollectionLoader*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts, since the loader is a static object that no release may delete. This is also why
  // QueryInterface need not add a reference.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateEnumeratorFromKey(IDWriteFactory* factory, const void* key,
                                                    UINT32 size,
                                                    IDWriteFontFileEnumerator** out) override {
    // The key is the bytes of a pointer, not the list itself. They are copied out with memcpy
    // because the key buffer need not be aligned for a pointer.
    if (size != sizeof(const std::vector<std::wstring>*)) return E_INVALIDARG;
    const std::vector<std::wstring>* files = nullptr;
    std::memcpy(&files, key, sizeof files);
    *out = new (std::nothrow) fileEnumerator(factory, *files);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
};

collectionLoader theLoader;
// The factory the loader was last registered with, compared by address only and holding no
// reference. Registering the same loader twice with one factory is an error in DirectWrite.
IDWriteFactory* loaderRegisteredWith = nullptr;  // guarded by the registry's lock

}  // namespace

support::Status registerFontFile(IDWriteFactory* factory, std::string_view path) {
  if (!factory) return support::Err("windows: no DirectWrite factory");
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    return support::Err("windows: invalid font file path");
  }
  fontRegistryState& registry = fontRegistry();
  // Held until the registration ends, including while DirectWrite calls the loader and enumerator.
  // Those must not take this lock, or the thread would deadlock on itself.
  std::unique_lock lock(registry.mu);
  if (loaderRegisteredWith != factory) {
    RETURN_IF_ERROR(hresult(factory->RegisterFontCollectionLoader(&theLoader)));
    loaderRegisteredWith = factory;
  }
  // The file must exist and be a font DirectWrite can read.
  const std::wstring file = wide(path);
  {
    ComPtr<IDWriteFontFile> reference;
    RETURN_IF_ERROR(
        hresult(factory->CreateFontFileReference(file.c_str(), nullptr, reference.Put())));
    BOOL supported = FALSE;
    DWRITE_FONT_FILE_TYPE fileType{};
    DWRITE_FONT_FACE_TYPE faceType{};
    UINT32 faces = 0;
    RETURN_IF_ERROR(hresult(reference->Analyze(&supported, &fileType, &faceType, &faces)));
    if (!supported) return support::Err("windows: not a supported font file");
  }
  // DirectWrite may ask for the files again later, so each collection's list
  // stays for the life of the process (one small list per registration).
  auto* files = new std::vector<std::wstring>(registry.files);
  files->push_back(file);
  const std::vector<std::wstring>* key = files;
  ComPtr<IDWriteFontCollection> collection;
  RETURN_IF_ERROR(
      hresult(factory->CreateCustomFontCollection(&theLoader, &key, sizeof key, collection.Put())));
  // The registry changes only from here on, after each fallible DirectWrite call has succeeded, so
  // a failed registration leaves the previous files, collection and generation in force.
  registry.files = *files;
  if (registry.collection) registry.collection->Release();
  registry.collection = collection.Get();
  // The local smart pointer drops its reference on return, so the registry needs one of its own.
  registry.collection->AddRef();
  ++registry.generation;
  return support::Ok();
}

}  // namespace nodra::windows
