// HTML on the clipboard: the "HTML Format" block (a header of offsets, then
// the fragment between its markers) beside the plain text.
#include <fmt/format.h>

#include <cstring>

#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/system.h"

namespace nodra::windows {

namespace {
constexpr size_t kMaxHTMLBytes = size_t{64} << 20;
constexpr std::string_view kBefore = "<html><body>\r\n<!--StartFragment-->";
constexpr std::string_view kAfter = "<!--EndFragment-->\r\n</body>\r\n</html>";

// Zero padding to ten digits gives the header the same length whatever the offsets are, so cfHTML
// can measure it with zeros first. Offsets under the 64 MiB limit need eight digits at most.
std::string header(size_t start_html, size_t end_html, size_t start_fragment,
                   size_t end_fragment) {
  return fmt::format(
      "Version:0.9\r\nStartHTML:{:010d}\r\nEndHTML:{:010d}\r\nStartFragment:{:010d}\r\n"
      "EndFragment:{:010d}\r\n",
      start_html, end_html, start_fragment, end_fragment);
}
}  // namespace

std::vector<uint8_t> cfHTML(std::string_view html) {
  // The header's length, with every number ten digits wide.
  const size_t head = header(0, 0, 0, 0).size();
  // Offsets count bytes from the start of the block, and each end is one past the last byte. For
  // "hello" the header takes 105 bytes, so the fragment runs from 139 to 144 and the block ends at
  // 180.
  const size_t start_fragment = head + kBefore.size();
  const size_t end_fragment = start_fragment + html.size();
  const size_t end_html = end_fragment + kAfter.size();
  std::string h = header(head, end_html, start_fragment, end_fragment);
  std::vector<uint8_t> block(end_html);
  uint8_t* p = block.data();
  auto put = [&p](std::string_view s) {
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p += s.size();
  };
  put(h);
  put(kBefore);
  put(html);
  put(kAfter);
  return block;
}

// The caller must already hold the clipboard open and have emptied it.
support::Status registeredSetClipboardHTML(std::span<const uint8_t> block) {
  UINT format = registeredHTMLFormat();
  if (format == 0) return support::Err(support::New("windows: register clipboard format failed"));
  return setClipboardBlock(format, block);
}

support::Status SetClipboardHTML(std::string_view html, std::string_view text) {
  if (html.size() > kMaxHTMLBytes) {
    return support::Err(support::New("windows: clipboard html exceeds 64 MiB"));
  }
  // Both blocks are built before the clipboard is opened, so text that cannot be encoded leaves
  // the old contents in place and the clipboard is held only briefly.
  ASSIGN_OR_RETURN(std::vector<uint8_t> units, utf16Block(text, "encode clipboard text"));
  std::vector<uint8_t> block = cfHTML(html);
  std::scoped_lock lock(clipboardMutex());
  ASSIGN_OR_RETURN(openClipboard open, openClipboard::open(activeOwnerWindow(), 1));
  if (!EmptyClipboard()) return support::Err(windowsCallError("empty clipboard", GetLastError()));
  RETURN_IF_ERROR(setClipboardBlock(CF_UNICODETEXT, units));
  return registeredSetClipboardHTML(block);
}

}  // namespace nodra::windows
