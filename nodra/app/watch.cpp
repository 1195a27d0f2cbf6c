#include "nodra/app/watch.h"

#include <utility>

#include "nodra/app/errors.h"

namespace nodra::app {

support::Result<DirectoryWatch> WatchDirectory(std::string_view path, std::function<void()> wake) {
  if (!wake) return support::Err("app: WatchDirectory needs a wake function");
  auto w = filewatch::openWatch(path, false, nullptr, std::move(wake));
  if (!w) {
    if (support::Is(w.error(), filewatch::kErrUnsupported)) return support::Err(kErrUnsupported);
    return support::Err(std::move(w).error());
  }
  return DirectoryWatch(std::move(*w));
}

}  // namespace nodra::app
