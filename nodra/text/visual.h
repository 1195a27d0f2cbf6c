// What the editor's visual caret step needs of the bidirectional algorithm.
//
// The step resolves the caret's line as one paragraph with automatic direction
// and walks its visual runs. The resolver is passed in (Editor::SetLineBidi) so
// that the editor does not depend on a particular implementation; the bidi
// package provides the real one, tests a small fake.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace nodra::text {

// One visual run of a line: byte range [Start, End) of the line text and its
// embedding level (odd is right-to-left).
struct VisualRun {
  int64_t Start = 0;
  int64_t End = 0;
  uint8_t Level = 0;
};

class LineBidi {
 public:
  virtual ~LineBidi() = default;
  // Resolves line as one paragraph with automatic direction and writes its
  // runs over the whole line into runs (storage reused), in visual order from
  // left to right. Returns the paragraph level (0 left-to-right, 1
  // right-to-left).
  virtual uint8_t ResolveLine(std::string_view line, std::vector<VisualRun>& runs) = 0;
};

}  // namespace nodra::text
