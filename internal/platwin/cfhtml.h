// The Windows HTML clipboard format ("HTML Format", CF_HTML): an ASCII header
// of "Key:value" lines whose offsets count bytes from the start of the data,
// followed by the HTML with the fragment between "<!--StartFragment-->" and
// "<!--EndFragment-->". Programs write it inconsistently (wrong or missing
// offsets, UTF-16 instead of UTF-8, a fragment whose opening "<" is cut off);
// ParseCFHTML gets usable HTML out of such data. Portable, pure functions.
#pragma once

#include <string>
#include <string_view>

namespace kavri::platwin {

struct CFHTMLResult {
  std::string HTML;  // UTF-8 (UTF-16 data is converted)
  bool Found = false;
};

// The HTML of one "HTML Format" block (bytes as they came); Found is false
// when none can be had.
CFHTMLResult ParseCFHTML(std::string_view data);

// The data of a clipboard text block whose memory may be larger than what was
// written: everything before its terminator (the first NUL byte, or for
// UTF-16LE data the first NUL unit at an even offset). A block without a
// terminator is returned whole.
std::string_view ClipboardBlockData(std::string_view block);

}  // namespace kavri::platwin
