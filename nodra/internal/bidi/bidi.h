// The Unicode bidirectional algorithm (UAX #9) for one paragraph of UTF-8
// text: explicit embeddings, overrides and isolates to depth 125, isolating
// run sequences, weak and neutral types, paired brackets, implicit levels,
// and per line the reset of trailing white space and the visual order of
// level runs.
//
// A Resolver is caller-owned scratch that keeps its buffers between calls: a
// warm Resolver allocates nothing for a text no longer than before. A
// Resolver and the Paragraphs it returns belong to one thread; NeedsBidi,
// NeedsBidiRune and BaseDirection are free of state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "nodra/internal/uniprops/uniprops.h"

namespace nodra::bidi {

using uniprops::BidiClass;

// 0 auto (first strong character), 1 left-to-right, 2 right-to-left.
enum class Direction : uint8_t { kAuto = 0, kLeftToRight = 1, kRightToLeft = 2 };

// One visual run of a line: the byte range of its code points in the
// paragraph text (logical order inside the run) and its embedding level; an
// odd level is drawn right to left.
struct Run {
  int64_t Start = 0;
  int64_t End = 0;
  uint8_t Level = 0;
  friend bool operator==(const Run&, const Run&) = default;
};

class Resolver;

// The resolved levels of one paragraph. It views the Resolver's buffers and
// is valid only until the next Resolve on the same Resolver.
class Paragraph {
 public:
  uint8_t Level = 0;  // paragraph embedding level: 0 left-to-right, 1 right-to-left

  // Number of code points (an invalid byte counts as one).
  int Len() const { return static_cast<int>(levels_.size()); }
  // Resolved level of code point i (before the line rules).
  uint8_t LevelAt(int i) const { return levels_[static_cast<size_t>(i)]; }
  std::span<const uint8_t> Levels() const { return levels_; }
  // Byte offset of code point i; Offset(Len()) is the text length.
  int64_t Offset(int i) const { return offs_[static_cast<size_t>(i)]; }
  // Index of the code point that holds byte offset off (clamped to
  // 0..Len()).
  int RuneIndex(int64_t off) const;

 private:
  friend class Resolver;
  std::span<const uint8_t> levels_;
  std::span<const int32_t> offs_;
  std::span<const BidiClass> orig_;
  bool plain_ = false;  // nothing needed the rules: every level is 0
};

// True when r is at or above U+0580, outside U+3000..U+AFFF and of class R,
// AL, AN, or an explicit embedding, override or isolate code.
bool NeedsBidiRune(int32_t r);
// True when any code point of s passes NeedsBidiRune.
bool NeedsBidi(std::string_view s);
// kRightToLeft when the first strong character of s outside isolates is R or
// AL; kLeftToRight otherwise (also without strong characters).
Direction BaseDirection(std::string_view s);

class Resolver {
 public:
  // Resolves s (its first 2^30 bytes) as one paragraph. A paragraph
  // separator inside takes the paragraph level but does not end the
  // paragraph. Invalid bytes read as U+FFFD.
  Paragraph Resolve(std::string_view s, Direction dir);

  // The visual runs, left to right, of the line of p (the last Paragraph
  // this Resolver returned) made of the code points starting in the byte
  // range [start, end). Written into dst from its start (dst is cleared
  // first; its capacity is reused); the result views dst.
  std::span<const Run> LineRuns(int64_t start, int64_t end, std::vector<Run>& dst,
                                const Paragraph& p);

 private:
  // The directional override of an embedding level.
  enum class Override : uint8_t { kNeutral, kLeftToRight, kRightToLeft };
  struct Status {
    uint8_t level;
    Override override;
    bool isolate;
  };
  struct Pair {
    int32_t open;
    int32_t close;
  };

  void MatchIsolates();
  BidiClass FirstStrong(int32_t from, int32_t to) const;
  void Explicit(uint8_t para_level);
  void Sequences(uint8_t para_level);
  // kWhole: the sequence is every code point (no explicit codes, no BN).
  template <bool kWhole>
  void ResolveSequence(uint8_t para_level);
  template <bool kWhole>
  void ResolveBrackets(uint8_t level, BidiClass sos);
  template <bool kWhole>
  size_t SeqIndex(size_t j) const {
    if constexpr (kWhole) {
      return j;
    } else {
      return static_cast<size_t>(idx_[static_cast<size_t>(seq_[j])]);
    }
  }

  size_t n_ = 0;  // code points of the current text
  std::vector<int32_t> runes_;
  std::vector<int32_t> offs_;
  std::vector<BidiClass> orig_;
  std::vector<BidiClass> types_;
  std::vector<uint8_t> levels_;
  std::vector<uint8_t> elev_;
  std::vector<int32_t> match_;
  std::vector<int32_t> pos_;
  std::vector<int32_t> idx_;
  std::vector<int32_t> run_start_;
  std::vector<int32_t> run_of_;
  std::vector<int32_t> seq_;
  std::vector<int32_t> stk_;
  std::vector<BidiClass> st_;
  std::vector<Pair> pairs_;
  std::vector<uint8_t> line_;
  std::array<Status, 128> stack_{};
};

}  // namespace nodra::bidi
