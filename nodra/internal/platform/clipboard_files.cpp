/*
 * Reads a DROPFILES block into UTF-8 paths and writes paths back into one. The reader settles the
 * header's flag and list offset before it touches the list, then walks it in 16-bit units; the
 * writer emits the one layout the reader accepts, so its output can be read straight back.
 */
#include "nodra/internal/platform/clipboard_files.h"

#include <string_view>

#include "support/utf.h"

namespace nodra::platform {
namespace {

constexpr size_t kDropFilesHeader = 20;

// Little-endian on any host. The caller makes sure that four bytes exist at `at`.
uint32_t dropLE32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

}  // namespace

std::vector<std::string> FilesFromDropFiles(std::span<const uint8_t> block) {
  std::vector<std::string> files;
  if (block.size() < kDropFilesHeader) return files;
  // Any non-zero byte of the flag marks wide characters.
  if (dropLE32(block, 16) == 0) return files;
  const uint32_t offset = dropLE32(block, 0);
  // The offset is compared with the size before the subtraction, which would otherwise wrap. A
  // 32-byte block with offset 20 leaves 12 bytes, six units.
  if (offset < kDropFilesHeader || offset > block.size() || (block.size() - offset) % 2 != 0) {
    return files;
  }
  const auto list = block.subspan(offset);
  const size_t units = list.size() / 2;
  auto unit = [&](size_t i) { return static_cast<char16_t>(list[2 * i] | list[2 * i + 1] << 8); };
  std::u16string name;
  size_t i = 0;
  while (i < units && files.size() < kMaxDropFiles) {
    // An empty name ends the list, whatever follows it.
    if (unit(i) == 0) break;
    name.clear();
    while (i < units && unit(i) != 0) name.push_back(unit(i++));
    if (i == units) break;  // no NUL before the end: dropped
    ++i;
    files.push_back(support::Utf16ToUtf8(name));
  }
  return files;
}

std::vector<uint8_t> DropFilesBytes(std::span<const std::string> paths) {
  std::vector<uint8_t> out(kDropFilesHeader, 0);
  out[0] = kDropFilesHeader;
  out[16] = 1;
  auto put = [&](char16_t u) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  for (const std::string& p : paths) {
    for (char16_t u : support::Utf8ToUtf16(p)) put(u);
    put(0);
  }
  put(0);
  return out;
}

}  // namespace nodra::platform
