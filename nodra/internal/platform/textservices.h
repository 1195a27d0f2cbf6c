// The portable half of the DirectWrite text services: the mapping from the
// framework's relative font weight to a DirectWrite weight, the families of
// the monospace faces, whether a text is one user-perceived character, and
// the baseline row of a text label's bitmap.
//
// Weights: relative 0 is regular, positive bolder, negative lighter; the
// answers are DirectWrite weights (400 regular, 700 bold).
//
// Threading: every function is free of state and may be called from any
// thread; monoFamily reads the monospace face registry, which takes its own
// lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "nodra/gfx/text_style.h"

namespace nodra::platform {

struct TextLabel;

// 700 from 0.35 up, 600 from 0.2, 500 from 0.1, 300 at -0.2 and below, else
// 400 (not-a-number too).
uint32_t nativeFontWeight(float weight);
// main when native is at most 500 and main is set, bold when native is at
// least 600 and bold is set, else native. 0 means "not set".
uint32_t chosenWeight(uint32_t main, uint32_t bold, uint32_t native);

// The family of a monospace face: a registered entry's own name, "Courier
// New" for face 1 and classic entries, else "Consolas". The view lives as
// long as the process.
std::string_view monoFamily(gfx::MonoFace face);

// True when the text is exactly one rune apart from later nonspacing and
// enclosing marks and format characters (an invalid byte counts as U+FFFD).
bool isSingleCharacter(std::string_view text);

// The row of the label's baseline in a bitmap of `height` rows drawn at
// `scale` device pixels per logical pixel: the label's own Baseline when it
// and FontSize are set, else the font-independent label baseline.
int TextBaseline(int height, float scale, const TextLabel& label);

}  // namespace nodra::platform
