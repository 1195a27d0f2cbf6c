// The DirectWrite layer under the process text engine: the shared factory,
// text formats at a relative or a DirectWrite weight, measuring one string in
// a family, the ink widths of the box-drawing vertical rules, the system font
// fallback on a format, and the process-wide registry of registered fonts.
//
// Units: sizes, widths and heights in the unit of the size given (logical
// pixels when the canvas asks). Weights: see platform/textservices.h.
//
// Threading: the shared factory may be used from any thread; textServices
// takes no lock of its own (the engine calls it under its mutex). The font
// registry's reader-writer lock is taken for reading around every use of its
// collection and for writing only by a registration.
#pragma once

#include <windows.h>
// DirectWrite's headers need windows.h first.
#include <dwrite.h>
#include <dwrite_2.h>

#include <cmath>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/textservices.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "support/errors.h"

namespace nodra::windows {

using platform::chosenWeight;
using platform::isSingleCharacter;
using platform::monoFamily;
using platform::nativeFontWeight;

// Registered fonts: a private collection (none until a font is registered)
// and a generation raised by every registration.
struct fontRegistryState {
  std::shared_mutex mu;
  IDWriteFontCollection* collection = nullptr;  // owned; guarded by mu
  uint32_t generation = 0;                      // guarded by mu
  std::vector<std::wstring> files;              // what collection holds; guarded by mu
};
fontRegistryState& fontRegistry();

// One measured string.
struct textMeasure {
  float width = 0;  // including trailing white space
  float height = 0;
  float ascent = 0;
  float descent = 0;
};

// Ink widths of U+2502 and U+2503; 0 where the family lacks the glyph.
struct boxStrokeWidths {
  float light = 0;
  float heavy = 0;
};

class textServices {
 public:
  // Creates the shared factory once; later calls do nothing.
  support::Status initializeWrite();
  // A format for interface text at a relative weight. The caller owns it.
  support::Result<ComPtr<IDWriteTextFormat>> formatInterface(std::string_view family, bool italic,
                                                             float size, float weight);
  // A format at a DirectWrite weight, in the registered collection when there
  // is one, else in the system's.
  support::Result<ComPtr<IDWriteTextFormat>> formatWeight(std::string_view family, uint32_t weight,
                                                          bool italic, float size);
  // Measures text in a monospace family at a relative weight.
  support::Result<textMeasure> measureMonoIn(std::string_view family, std::string_view text,
                                             float size, float weight);
  // Measures text at a DirectWrite weight: "windows: invalid font size" for
  // a size that is not above 0 and finite, "windows: text measurement exceeds
  // line limit" beyond 1024 lines.
  support::Result<textMeasure> measureWeightIn(std::string_view family, std::string_view text,
                                               uint32_t weight, float size);
  // Never fails: any failure gives (0, 0).
  boxStrokeWidths boxStrokes(std::string_view family, float size, float weight);
  void close();

  uint32_t interfaceWeight(float weight) const {
    return chosenWeight(mainWeight, boldWeight, nativeFontWeight(weight));
  }
  uint32_t monoWeight(float weight) const {
    return chosenWeight(monoMainWeight, monoBoldWeight, nativeFontWeight(weight));
  }

  // The factory; its CreateTextFormat and CreateTextLayout are called
  // directly.
  ComPtr<IDWriteFactory> write;
  // Replacement weights; 0 keeps the native mapping.
  uint32_t mainWeight = 0, boldWeight = 0;
  uint32_t monoMainWeight = 0, monoBoldWeight = 0;
};

// Adds the font file at path (UTF-8) to the registry's private collection,
// made anew with every file registered so far, and raises its generation.
support::Status registerFontFile(IDWriteFactory* factory, std::string_view path);

// Sets fallback on the format when both it and IDWriteTextFormat1 are there.
void setFontFallback(IDWriteTextFormat* format, IDWriteFontFallback* fallback);

// The most lines one measurement or layout may have.
inline constexpr uint32_t kTextLineLimit = 1024;

// A font size DirectWrite can lay out: positive and finite.
inline bool validFontSize(float size) { return size > 0 && std::isfinite(size); }

// The factory entry point, replaceable so that tests can make it fail.
using createFactoryFunction = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
// Installs f (null restores dwrite.dll's own) and answers the one before.
createFactoryFunction replaceCreateFactory(createFactoryFunction f);

}  // namespace nodra::windows
