// Helpers of the benchmarks that show the detail pane with a file preview.
#pragma once

#include <string>

#include "internal/uiapp/detail.h"

namespace kavri::uiapp::bench {

// kPreviewBytes of words and short lines, as a text file would hold: the
// preview the pane shows of a longer file.
inline std::string PreviewText() {
  std::string s;
  for (int i = 0; s.size() < kPreviewBytes; ++i) {
    s += "line " + std::to_string(i) + " of the selected file with some words to wrap";
    s += i % 3 == 0 ? "\n" : " ";
  }
  s.resize(kPreviewBytes);
  return s;
}

}  // namespace kavri::uiapp::bench
