// Concealment of secret values and the monospace cell width of a rune.
//
// The display form of a value shows one bullet (U+2022) per rune, carriage
// returns and line feeds excepted, which stay so that the concealed text keeps
// its lines. Each byte of an invalid UTF-8 sequence counts as one rune. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nodra::text {

// The display form of value.
std::string Bullets(std::string_view value);
// Byte offset in the display form of byte offset o of the value (clamped; an
// offset inside a rune maps to that rune's start).
int64_t BulletOffset(std::string_view value, int64_t o);
// Byte offset in the value of byte offset d of the display form; an offset
// inside a bullet maps to the start of its rune, past the end to the length.
int64_t ValueOffset(std::string_view value, int64_t d);

// Monospace cells a rune occupies: 0 for marks, 2 for wide runes, else 1.
int CellWidth(char32_t r);

}  // namespace nodra::text
