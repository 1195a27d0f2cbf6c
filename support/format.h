// Formatting over fmt, printing values the way this system's messages show them.
#pragma once

// fmt is linked (Debian's libfmt natively, the same version built once for
// Windows), not compiled header-only into every file that prints. Only its
// core is included here (fmt::format, format_to, print): <fmt/format.h> costs
// every file that includes this one about half a CPU second more to parse, and
// a file that needs it (fmt::join, memory buffers, a formatter that forwards to
// a built-in one inline) includes it itself.
#include <fmt/core.h>

#include <string>
#include <string_view>

namespace support {

// Go-style %q: a double-quoted string with \a \b \f \n \r \t \v \\ \" escapes,
// \xNN for invalid UTF-8 bytes and for control bytes, \uNNNN / \UNNNNNNNN for
// other non-printable code points; printable text stays as it is.
std::string Quote(std::string_view s);

// Go's %v of an int64 / uint64 and friends are plain decimal; these exist so
// call sites read like the messages they produce.
template <class... Args>
std::string Sprintf(fmt::format_string<Args...> f, Args&&... args) {
  return fmt::format(f, std::forward<Args>(args)...);
}

}  // namespace support
