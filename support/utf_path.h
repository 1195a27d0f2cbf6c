// UTF-8 text to a filesystem path and back (support/utf.cpp). Apart from
// support/utf.h so that the many files that only convert text do not parse
// <filesystem> (and the stream and locale headers it brings).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// UTF-8 text to a filesystem path and back, on every platform; neither ever
// fails. On Windows (where the native form is UTF-16) they use the converters
// of support/utf.h, so no ANSI code page is involved, an invalid byte becomes
// U+FFFD and an unpaired surrogate of a file name comes back as U+FFFD; on
// POSIX the bytes pass unchanged.
std::filesystem::path PathFromUtf8(std::string_view s);
std::string PathToUtf8(const std::filesystem::path& p);

}  // namespace support
