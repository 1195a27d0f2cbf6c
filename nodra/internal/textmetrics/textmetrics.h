// Reference text metrics: the width of UTF-8 text without any font, from
// built-in advance widths in units of 1/2048 em (Latin, Greek, Cyrillic,
// punctuation, currency, arrows and operators at four weights; nineteen
// script rows with Arabic joining forms, Indic conjuncts and subjoined
// consonants; Hangul jamo composition; broad classes for everything else),
// and on those widths the caret x of a byte offset, the spans of a selection
// and the byte offset nearest an x position on a single line, respecting
// grapheme clusters and bidirectional order.
//
// Sizes are font sizes in the caller's units; x positions and widths come
// back in the same units. Weight is the relative font weight (0 regular;
// 0.1, 0.2 and 0.35 and up are heavier). Offsets are byte offsets.
//
// Any thread may call any function at any time: the tables are read-only and
// the bidi scratch of a call comes from a thread-safe pool.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace nodra::textmetrics {

// One horizontal piece of a selection, X from the line's left edge.
struct Span {
  float X = 0;
  float Width = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// Width of text at a font size and weight.
float Width(std::string_view text, float size, float weight);
// Whether the first strong character of text is right-to-left.
bool RightToLeft(std::string_view text);
// Whether text holds any character that needs bidi handling.
bool Bidirectional(std::string_view text);
// Baseline row of a label box of height device pixels at a font size in
// device pixels: floor(0.5 height + 0.378 size + 1e-6).
int LabelBaseline(int height, double size);

// X position of the caret at offset (clamped, moved down to a cluster
// boundary).
float Caret(std::string_view text, int64_t offset, float size, float weight);
// Appends the spans covering the byte range [start, end) to dst and returns
// dst; spans that touch the last one of dst extend it.
std::vector<Span>& Selection(std::vector<Span>& dst, std::string_view text, int64_t start,
                             int64_t end, float size, float weight);
// Byte offset, at a cluster boundary, of the caret position nearest x.
int64_t OffsetAt(std::string_view text, float size, float weight, float x);
// Byte offset, at a cluster boundary, nearest x, where prefix(i) is the width
// of the first i bytes (not decreasing along the text). Halfway between two
// boundaries the lower one wins; trailing zero-width clusters are stepped
// back over. prefix is called only on the calling thread.
int64_t NearestBoundary(std::string_view text, const std::function<float(int64_t)>& prefix,
                        float x);

namespace detail {
// Weight index of a weight: 3 at 0.35 and up, 2 at 0.2, 1 at 0.1, else 0.
int WeightIndex(float weight);
// Sum of the advances of text in 1/2048 em at weight index w.
int64_t Units(std::string_view text, int w);
}  // namespace detail

}  // namespace nodra::textmetrics
