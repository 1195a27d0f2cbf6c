// The rune and UTF-16 ranges, how two texts of an editor relate, and the
// input-method composition's phase and identity: the small values that the
// window's and the platform's text-input records name. Apart from editor.h,
// so that those records (and every file that includes them) need not parse
// the Editor.
#pragma once

#include <cstdint>

namespace nodra::text {

// A range of rune indexes.
struct Range {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const Range&) const = default;
};

// A range in UTF-16 code units, as an input method reports it.
struct UTF16Range {
  int64_t Start = 0;
  int64_t Length = 0;
};

// How two texts of one editor relate: the text of revision From and that of
// revision To share Prefix bytes at the front and Suffix bytes at the back
// (Prefix + Suffix never exceeds either length). From is 0 when unknown.
struct TextDelta {
  uint64_t From = 0;
  uint64_t To = 0;
  int64_t Prefix = 0;
  int64_t Suffix = 0;
};

// The phase of an input-method event. The platform's phases pass through
// unchanged; the system itself sends these two.
enum CompositionPhase : uint8_t {};
inline constexpr CompositionPhase kCompositionCommit{3};
inline constexpr CompositionPhase kCompositionCancel{4};

struct CompositionIdentity {
  uint64_t source = 0;
  bool operator==(const CompositionIdentity&) const = default;
};

}  // namespace nodra::text
