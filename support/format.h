// Formatting over fmt, printing values the way this system's messages show them.
#pragma once

// fmt is linked (Debian's libfmt natively, the same version built once for
// Windows), not compiled header-only into every file that prints.
#include <fmt/format.h>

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
