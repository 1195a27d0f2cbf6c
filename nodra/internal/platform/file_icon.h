// The portable rules of file icons: how the shell's icon bitmap becomes
// premultiplied BGRA pixels of the asked size, and which paths may be looked
// up in the file system at all.
//
// Units: sides are pixels; pixel buffers are rows top to bottom without gaps,
// 4 bytes per pixel in the order blue, green, red, alpha.
//
// Threading: pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace nodra::platform {

// The sizes FileIconBGRA answers.
inline constexpr int kMaxFileIconSide = 512;

// Whether any pixel has a non-zero alpha byte: then the icon carries alpha.
bool iconHasAlpha(std::span<const uint8_t> bgra);

// For an icon with alpha: each colour c becomes c x a / 255 (truncated); the
// alpha stays.
void premultiplyIcon(std::span<uint8_t> bgra);

// Bytes per row of an icon mask as the system reads it out (one bit per
// pixel, rows aligned to 32 bits).
constexpr size_t fileIconMaskStride(int width) { return size_t((width + 31) / 32) * 4; }

// For an icon without alpha: every pixel becomes opaque, except where its
// bit of `mask` (rows of fileIconMaskStride(width) bytes, the leftmost pixel
// in the most significant bit) is 1: those become 0, 0, 0, 0. An empty mask
// (the icon has none) leaves every pixel opaque.
void applyIconMask(std::span<uint8_t> bgra, int width, int height, std::span<const uint8_t> mask);

// width x height pixels scaled to size x size by nearest neighbour: target
// row j and column k take source row height x j / size and column
// width x k / size.
std::vector<uint8_t> scaleIconNearest(std::span<const uint8_t> bgra, int width, int height,
                                      int size);

// How the icon of an absolute path may be asked for. A path the shell would
// reach over the network, or through a device name, is asked by its name
// alone, so that painting a row never opens a connection to a host that the
// path names; a path on a drive letter may be looked up once the drive is
// known not to be a network drive.
struct FileIconLookup {
  bool NameOnly = false;  // ask by the name alone, never look the path up
  char Drive = 0;         // 'A' to 'Z' when the path is on a drive letter
};

// Paths that begin with two separators (UNC paths, "\\?\UNC\", "\\.\",
// every "\\?\" form but "\\?\X:\") and the object-manager prefix "\??\" are
// NameOnly; "X:\..." and "\\?\X:\..." name drive X.
FileIconLookup fileIconLookup(std::string_view path);

}  // namespace nodra::platform
