/*
 * Answers every openBackend call with kErrUnsupported, using neither path nor watch.
 */
#include "nodra/internal/filewatch/backend.h"

namespace nodra::filewatch {

support::Result<std::unique_ptr<backend>> openBackend(std::string_view, Watch&) {
  return support::Err(kErrUnsupported);
}

}  // namespace nodra::filewatch
