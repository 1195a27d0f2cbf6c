// The directory backend behind openWatch: directory_windows.cpp on Windows,
// kErrUnsupported elsewhere (directory_other.cpp).
#pragma once

#include <memory>
#include <string_view>

#include "nodra/internal/filewatch/watch.h"
#include "support/errors.h"

namespace nodra::filewatch {

// Opens the system side of w for the directory at path and starts its task,
// which posts to w until the backend is closed. w must outlive the backend.
support::Result<std::unique_ptr<backend>> openBackend(std::string_view path, Watch& w);

}  // namespace nodra::filewatch
