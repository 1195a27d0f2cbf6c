// The text-engine contract of the canvas: the interfaces a platform text
// engine answers, the selection span and monospace cell records, and the
// process-wide registry of extra monospace families.
//
// Units: sizes, widths and x positions are logical pixels (32-bit floats);
// text offsets are UTF-8 byte offsets into the string passed.
//
// An engine is one object shared by every window of the process (held as
// shared_ptr<TextEngine>); the canvas calls it only on its painting thread,
// so an engine shared by several windows guards its own state. Answers must
// be pure functions of the arguments and the engine's font generation. The
// canvas never asks Width of an empty string and clamps whatever OffsetAt
// returns.
//
// The optional interfaces (StyledTextEngine, MonoCellEngine, FontFamilyAware)
// derive virtually from TextEngine, so one engine class may offer any of
// them; the canvas finds them with EngineAs.
//
// The registry may be written and read from any thread (a mutex guards it);
// entries are never removed, so the views it hands out live as long as the
// process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/gfx/text_style.h"

namespace nodra::gfx {

// One horizontal piece of a selection, from the start of the line.
struct TextSpan {
  float X = 0;
  float Width = 0;
  bool operator==(const TextSpan&) const = default;
};

// An engine's metrics of a monospace face at one size.
struct MonoCellMetrics {
  float Advance = 0;  // cell advance
  float Ascent = 0;
  float Descent = 0;
  float LineGap = 0;
  float Rule = 0;       // thickness of a light rule
  float HeavyRule = 0;  // thickness of a heavy rule

  // Ascent + Descent + LineGap.
  float Line() const { return Ascent + Descent + LineGap; }
  // Line rounded to a whole number, halves away from zero.
  float CellHeight() const;
  // The baseline of the cell on a whole pixel, with the extra height from
  // rounding the line shared equally above and below.
  float CellBaseline() const;
};

// What every engine answers.
class TextEngine {
 public:
  virtual ~TextEngine() = default;
  // Advance width of one line of text.
  virtual float Width(std::string_view text, float size, float weight) = 0;
  // X of the caret before byte offset index.
  virtual float Caret(std::string_view text, float size, float weight, int64_t index) = 0;
  // Byte offset nearest to x (any integer; the caller clamps it).
  virtual int64_t OffsetAt(std::string_view text, float size, float weight, float x) = 0;
  // Appends the spans covering the bytes from..to to buffer (more than one
  // when bidirectional text splits the range) and returns buffer.
  virtual std::vector<TextSpan>& Selection(std::vector<TextSpan>& buffer, std::string_view text,
                                           float size, float weight, int64_t from, int64_t to) = 0;
};

// An engine that measures italic text itself.
class StyledTextEngine : public virtual TextEngine {
 public:
  virtual float WidthStyle(std::string_view text, float size, float weight, bool italic) = 0;
  virtual float CaretStyle(std::string_view text, float size, float weight, bool italic,
                           int64_t index) = 0;
  virtual int64_t OffsetAtStyle(std::string_view text, float size, float weight, bool italic,
                                float x) = 0;
  virtual std::vector<TextSpan>& SelectionStyle(std::vector<TextSpan>& buffer,
                                                std::string_view text, float size, float weight,
                                                bool italic, int64_t from, int64_t to) = 0;
};

// An engine that knows the cell metrics of its monospace faces.
class MonoCellEngine : public virtual TextEngine {
 public:
  virtual MonoCellMetrics MonoCell(float size, gfx::MonoFace face) = 0;
};

// An engine that tracks font changes.
class FontFamilyAware : public virtual TextEngine {
 public:
  // Raised by the engine whenever fonts or text settings change.
  virtual uint32_t FontGeneration() = 0;
  virtual void SetFontFamily(std::string_view name) = 0;
};

// The optional interface I of an engine, or null (also for a null engine).
template <class I>
I* EngineAs(TextEngine* engine) {
  return dynamic_cast<I*>(engine);
}

// An extra monospace family of the registry.
struct MonoFamily {
  std::string Name;
  bool Classic = false;
  std::vector<std::string> Fallbacks;
};

// Adds a family to the process-wide registry for good and returns its face
// (2 for the first entry). The program itself registers none.
gfx::MonoFace RegisterMonoFamily(MonoFamily family);
// Whether face names a registry entry (2 and up).
bool MonoRegistered(gfx::MonoFace face);
// The entry's family name; empty for faces 0 and 1 and faces without an entry.
std::string_view MonoFamilyName(gfx::MonoFace face);
// True for face 1 and for entries with the classic flag.
bool MonoIsClassic(gfx::MonoFace face);
// The entry's fallback family names; empty without an entry.
std::span<const std::string> MonoFallbacks(gfx::MonoFace face);

}  // namespace nodra::gfx
