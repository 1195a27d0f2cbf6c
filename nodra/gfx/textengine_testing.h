// A scripted text engine for the tests of the canvas's text operations: it
// offers every optional interface, counts what it is asked and answers from
// fields the test sets. Not thread-safe; one test at a time.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/gfx/textengine.h"

namespace nodra::gfx::testing {

// Only the base interface, so that italic text must be measured upright.
class PlainEngine : public virtual TextEngine {
 public:
  float advance = 7;                // width per byte
  std::set<std::string> zeroWidth;  // texts measured 0 wide
  int64_t offsetAnswer = 0;         // what OffsetAt returns
  std::vector<int64_t> caretAsked;  // the indices Caret was asked
  int widthCalls = 0;

  float Width(std::string_view text, float, float) override {
    ++widthCalls;
    if (zeroWidth.contains(std::string(text))) return 0;
    return advance * static_cast<float>(text.size());
  }
  float Caret(std::string_view, float, float, int64_t index) override {
    caretAsked.push_back(index);
    return advance * static_cast<float>(index);
  }
  int64_t OffsetAt(std::string_view, float, float, float) override { return offsetAnswer; }
  std::vector<TextSpan>& Selection(std::vector<TextSpan>& buffer, std::string_view, float, float,
                                   int64_t from, int64_t to) override {
    buffer.push_back({advance * static_cast<float>(from), advance * static_cast<float>(to - from)});
    return buffer;
  }
};

class FullEngine : public PlainEngine,
                   public StyledTextEngine,
                   public MonoCellEngine,
                   public FontFamilyAware {
 public:
  float italicWidth = 99;
  int styledCalls = 0;
  MonoCellMetrics cell;  // all zero: the canvas keeps its defaults
  int cellCalls = 0;
  uint32_t generation = 1;

  float WidthStyle(std::string_view, float, float, bool) override {
    ++styledCalls;
    return italicWidth;
  }
  float CaretStyle(std::string_view, float, float, bool, int64_t index) override {
    ++styledCalls;
    return 1000 + static_cast<float>(index);
  }
  int64_t OffsetAtStyle(std::string_view, float, float, bool, float) override {
    ++styledCalls;
    return offsetAnswer;
  }
  std::vector<TextSpan>& SelectionStyle(std::vector<TextSpan>& buffer, std::string_view, float,
                                        float, bool, int64_t from, int64_t to) override {
    ++styledCalls;
    buffer.push_back({static_cast<float>(from), static_cast<float>(to)});
    return buffer;
  }
  MonoCellMetrics MonoCell(float, gfx::MonoFace) override {
    ++cellCalls;
    return cell;
  }
  uint32_t FontGeneration() override { return generation; }
  void SetFontFamily(std::string_view) override {}
};

}  // namespace nodra::gfx::testing
