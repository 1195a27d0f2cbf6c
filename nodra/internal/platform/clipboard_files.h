// The DROPFILES block of a clipboard file list (CF_HDROP), read and written as
// plain bytes. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nodra::platform {

// The most names a file list gives; later names are ignored.
inline constexpr size_t kMaxDropFiles = 4096;

// The paths of a wide-character DROPFILES block, as UTF-8 (an unpaired
// surrogate becomes U+FFFD). A block that is too short, narrow, has its list
// offset outside the block or an odd count of list bytes gives no paths; a
// last name without its closing NUL is dropped.
std::vector<std::string> FilesFromDropFiles(std::span<const uint8_t> block);

// A wide-character DROPFILES block of the paths: the 20-byte header, each path
// in UTF-16 (invalid UTF-8 becomes U+FFFD) with its NUL, and one more NUL.
std::vector<uint8_t> DropFilesBytes(std::span<const std::string> paths);

}  // namespace nodra::platform
