// Unicode character categories, White_Space, the Han script, lower-casing and case folding
// (Unicode 18.0). Every function takes any 32-bit value: values above
// U+10FFFF are unassigned and map to themselves. Strings are UTF-8; an invalid
// byte stands for itself (see each function). No state, no allocation except
// where a std::string is returned; any thread may call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace support::unicode {

// The 30 general categories. The numbering groups the major classes so that
// each of them is a contiguous range.
enum class Category : uint8_t {
  // Unassigned (noncharacters included).
  kCn = 0,
  // Letters.
  kLu,
  kLl,
  kLt,
  kLm,
  kLo,
  // Marks.
  kMn,
  kMc,
  kMe,
  // Numbers.
  kNd,
  kNl,
  kNo,
  // Punctuation.
  kPc,
  kPd,
  kPs,
  kPe,
  kPi,
  kPf,
  kPo,
  // Symbols.
  kSm,
  kSc,
  kSk,
  kSo,
  // Separators.
  kZs,
  kZl,
  kZp,
  // Control, format, surrogate, private use.
  kCc,
  kCf,
  kCs,
  kCo,
};

Category GeneralCategory(char32_t r);

// The White_Space property (25 code points: TAB..CR, SPACE, NEL, NBSP, ...).
bool IsWhiteSpace(char32_t r);

// The Han script (Script=Han: ideographs, radicals, U+3005, U+3007, ...).
bool IsHan(char32_t r);

// The meanings of Go's unicode package.
bool IsLetter(char32_t r);          // L
bool IsMark(char32_t r);            // M
bool IsNumber(char32_t r);          // N
bool IsPunct(char32_t r);           // P
bool IsSymbol(char32_t r);          // S
bool IsSpaceSeparator(char32_t r);  // Zs
bool IsControl(char32_t r);         // Cc
bool IsGraphic(char32_t r);         // L, M, N, P, S, Zs
bool IsPrint(char32_t r);           // L, M, N, P, S and U+0020 only (also strconv.IsPrint)

// Simple lower-case mapping of one code point (r itself when it has none).
char32_t ToLowerRune(char32_t r);
// Every code point whose simple lower-case mapping is lower: lower itself
// first when it maps to itself, then the others in code point order. Returns
// how many there are; the first out.size() of them are written to out.
int LowerPreimages(char32_t lower, std::span<char32_t> out);
// Full lower-casing: the unconditional lower-case mappings of the special
// casing data (U+0130 becomes "i" + U+0307), else the simple mapping. Invalid
// bytes are copied unchanged.
std::string ToLower(std::string_view s);

// Simple upper-case mapping of one code point (r itself when it has none).
char32_t ToUpperRune(char32_t r);
// Upper-casing by the simple mapping, code point by code point, like Go's
// strings.ToUpper ("ß" stays "ß", "ı" becomes "I"). Invalid bytes are copied
// unchanged.
std::string ToUpper(std::string_view s);

// Simple case folding (statuses C and S) of one code point.
char32_t SimpleFold(char32_t r);
// Whether a and b are equal under simple case folding, code point by code
// point, like Go's strings.EqualFold (every invalid byte reads as U+FFFD).
bool EqualFold(std::string_view a, std::string_view b);

// s without leading and trailing White_Space; an invalid byte is not space.
std::string_view TrimSpace(std::string_view s);
// Whether s is empty or all White_Space.
bool IsBlank(std::string_view s);

}  // namespace support::unicode
