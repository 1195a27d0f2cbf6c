/*
 * Measures and paints the control nodes of a frame and answers where their surface and baseline
 * lie. The measurers leave a preferred width and height in the node's work record, and the
 * baseline later reads that height, so it needs a measured node. The input, input group and
 * textarea painters pass a shared control routine a callback that draws the content, while widgets
 * and splitters go back to the frame. A textarea with a line limit is measured at the width stored
 * when its layout was last settled, and settling asks for another layout when that width has
 * changed.
 */
#include "nodra/ui/nodes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "nodra/base/field.h"
#include "nodra/components/components.h"
#include "nodra/components/input.h"
#include "nodra/components/inputgroup.h"
#include "nodra/components/textarea.h"
#include "nodra/gfx/wrap.h"
#include "nodra/ui/controls_internal.h"

namespace nodra::ui {
namespace {

using base::Frame;
using base::Node;

bool has(const Node& node, uint32_t flag) { return (node.Flags & flag) != 0; }

// Pad entries 1 and 3 are the horizontal sides, 0 and 2 the vertical ones.
float padX(const Frame& f, const Node& node) {
  const auto& pad = f.FlexOf(node).Pad;
  return pad[1] + pad[3];
}
float padY(const Frame& f, const Node& node) {
  const auto& pad = f.FlexOf(node).Pad;
  return pad[0] + pad[2];
}

// Returns a reference into the frame's work record: index 0 is the width, index 1 the height.
// Assigning through it is how a measurer delivers its result.
std::array<float, 2>& prefOf(Frame& f, const Node& node) { return f.WorkOf(f.IndexOf(node)).Pref; }

// The declaration at the node's Aux in one of the frame's per-pass lists;
// the page runtime guarantees that a control node's Aux indexes its list.
template <class List>
auto& declOf(const Frame& f, const Node& node, List& list) {
  const auto aux = static_cast<size_t>(f.TextOf(node).Aux);
  return list[aux];
}

}  // namespace

// ---- Measurers ----

void measureInputNode(Frame& f, Node& node) {
  const float b = controlBorder(f, node);
  const float line = f.InputLine(node);
  auto& pref = prefOf(f, node);
  pref = {2 * b + padX(f, node), line + 2 * b + padY(f, node)};
  if (has(node, base::kFlagThemed)) {
    // A themed input states no width of its own. ControlHeight is a floor: with 36, a line of 20
    // and a border of 1 still give 36, and only taller content raises it.
    pref = {0, std::max(f.Palette.Metrics.ControlHeight, line + 2 * b + padY(f, node))};
  }
}

void measureInputGroupNode(Frame& f, Node& node) {
  const base::Widgets& w = base::WidgetsOf(f);
  const bool multiline = declOf(f, node, w.groups).Multiline;
  // The multiline height equals the floor a themed textarea gets below.
  prefOf(f, node) = {0, multiline ? 64.0f : f.Palette.Metrics.ControlHeight};
}

void measureTextareaNode(Frame& f, Node& node) {
  const base::Widgets& w = base::WidgetsOf(f);
  const base::TextareaSnapshot& d = declOf(f, node, w.textareas);
  const gfx::Metrics& m = f.Palette.Metrics;
  const float font = d.TextSize > 0 ? d.TextSize : m.FontSizeM;
  const float lineH = f.RareOf(node).LineH;
  // Without a line height on the node, a font size of 14 gives lines of 21.
  const float line = lineH > 0 ? lineH : font + 7;
  const float b = controlBorder(f, node);
  auto& pref = prefOf(f, node);
  pref = {2 * b + padX(f, node), 2 * b + padY(f, node) + line};
  if (!has(node, base::kFlagThemed)) return;
  // A negative bottom inset counts as 0, and a non-empty count reserves one more row of text.
  const float insets =
      d.InsetTop + std::max(0.0f, d.InsetBottom) + (d.Count.empty() ? 0 : m.FontSizeM + 7);
  pref = {0, std::max(64.0f, 2 * b + padY(f, node) + line + insets)};
  const int32_t maxLines = f.TextOf(node).MaxLines;
  // The estimate of one line stands unless there is a line limit, a surface and a layout whose
  // width settleTextareaWidth has already stored. Without that width, wrapping can't be computed.
  if (maxLines < 1 || d.Layout == nullptr || d.Layout->BoxWidth() <= 0 || f.Surface == nullptr) {
    return;
  }
  // An editor's text is fitted a range at a time, never made one string.
  text::Editor* editor = d.LayoutEditor();
  const float h =
      editor != nullptr
          ? d.Layout->ContentHeightUpTo(*f.Surface, *editor, d.NoWrap, maxLines,
                                        d.Layout->BoxWidth(), f.Palette)
          : d.Layout->ContentHeightUpTo(*f.Surface, d.LayoutText(), d.NoWrap, maxLines,
                                        d.Layout->BoxWidth(), f.Palette, d.LayoutRevision(),
                                        d.LayoutDelta());
  // The height follows the text up to the line limit but never drops below 64. With lines of 21
  // and a limit of 5 the cap is 121: a text height of 80 stays 80, 300 becomes 121 and 30 becomes
  // 64. With a limit of 2 the cap is 58, and the floor wins.
  pref[1] = std::max(64.0f, std::min(h, 16 + static_cast<float>(maxLines) * line));
}

void measureSegmentedNode(Frame& f, Node& node) {
  base::Widgets& w = base::WidgetsOf(f);
  const float size = f.Palette.Metrics.FontSizeM;
  const base::segmented& d = declOf(f, node, w.segmented);
  // Widths measured through the pass's canvas are kept for the painter.
  const bool keep = f.Surface != nullptr && d.start >= 0 &&
                    static_cast<size_t>(d.start) + static_cast<size_t>(d.count) <= w.choices.size();
  if (keep) {
    // New entries start at -1, which no measured label has.
    if (w.choiceWidths.size() < w.choices.size()) w.choiceWidths.resize(w.choices.size(), -1);
    const void* engine = f.Surface->TextEngineInUse();
    const uint32_t generation = f.Surface->FontGeneration();
    // Kept widths hold only for one text engine, font generation and size. A change in any of them
    // drops them all.
    if (engine != w.choiceKeptEngine || generation != w.choiceKeptGeneration ||
        size != w.choiceKeptSize) {
      w.choiceKept.clear();
      w.choiceKeptEngine = engine;
      w.choiceKeptGeneration = generation;
      w.choiceKeptSize = size;
    }
    // This must follow the clearing above, so that every index the loop uses has a slot again.
    if (w.choiceKept.size() < w.choices.size()) w.choiceKept.resize(w.choices.size());
  }
  // The total is 8 plus 28 and the label width for each option: labels of 30 and 42 give 8 + 58 +
  // 70 = 136.
  float width = 8;
  size_t k = static_cast<size_t>(std::max(d.start, 0));
  for (const base::SegmentOption& o : w.Options(d)) {
    float label;
    if (keep) {
      base::Widgets::keptChoiceWidth& kept = w.choiceKept[k];
      // Slots go by position in the pass's choices, so the same slot may meet a different option
      // next time. The label comparison keeps a width from being reused for other text.
      if (kept.width >= 0 && kept.label == o.Label) {
        label = kept.width;
      } else {
        label = controlTextWidth(f, o.Label, size, 0.15f);
        kept.label.assign(o.Label);
        kept.width = label;
      }
      w.choiceWidths[k++] = label;
    } else {
      label = controlTextWidth(f, o.Label, size, 0.15f);
    }
    width += label + 28;
  }
  prefOf(f, node) = {width, f.Palette.Metrics.ControlHeight};
}

void measureWidgetNode(Frame& f, Node& node) { f.MeasureWidget(&node); }

void measureSplitterNode(Frame& f, Node& node) {
  const base::Widgets& w = base::WidgetsOf(f);
  const float declared = declOf(f, node, w.splits).thickness;
  const float t = declared > 0 ? declared : 8;
  // A node without a parent, or listed as its own parent, counts as lying in a row. In a column
  // the thickness is the height, elsewhere the width.
  const bool column = node.Parent >= 0 && node.Parent != f.IndexOf(node) &&
                      f.At(node.Parent).Dir == base::Direction::kColumn;
  prefOf(f, node) = column ? std::array<float, 2>{0, t} : std::array<float, 2>{t, 0};
}

// ---- Painters ----

void adjustInput(const Frame& f, const Node& node, base::InputSnapshot& s) {
  // The node's disabled flag is merged first because the caret test reads the merged value.
  // TextEnd moves only left or start alignment, so centred text stays centred.
  const base::nodeText& t = f.TextOf(node);
  if (has(node, base::kFlagDisabled)) s.Disabled = true;
  if (s.Disabled || s.ReadOnly) s.ShowCaret = false;
  if (f.RareOf(node).TextEnd &&
      (s.Alignment == gfx::Alignment::kLeft || s.Alignment == gfx::Alignment::kStart)) {
    s.Alignment = gfx::Alignment::kEnd;
  }
  if (t.FontSize > 0) s.Text.Size = t.FontSize;
  if (t.Weight > 0) s.Text.Weight = t.Weight;
  if (has(node, base::kFlagColorSet)) s.Text.Color = t.Color;
  if (has(node, base::kFlagMono)) {
    s.Text.Mono = true;
    s.Text.MonoFace = f.RareOf(node).Face;
  }
}

// Tells whether adjustInput would have anything to apply, without touching the snapshot. It
// repeats that function's conditions one by one, so a change to either must be made in both.
bool inputAdjusts(const Frame& f, const Node& node, const base::InputSnapshot& s) {
  const base::nodeText& t = f.TextOf(node);
  const bool disabled = s.Disabled || has(node, base::kFlagDisabled);
  return (has(node, base::kFlagDisabled) && !s.Disabled) ||
         ((disabled || s.ReadOnly) && s.ShowCaret) ||
         (f.RareOf(node).TextEnd &&
          (s.Alignment == gfx::Alignment::kLeft || s.Alignment == gfx::Alignment::kStart)) ||
         t.FontSize > 0 || t.Weight > 0 || has(node, base::kFlagColorSet) ||
         has(node, base::kFlagMono);
}

void adjustTextarea(const Frame& f, const Node& node, base::TextareaSnapshot& s) {
  const base::nodeText& t = f.TextOf(node);
  if (has(node, base::kFlagDisabled)) s.Disabled = true;
  if (s.Disabled || s.ReadOnly) s.ShowCaret = false;
  if (t.FontSize > 0) s.TextSize = t.FontSize;
  // WeightSet lets an explicit weight of 0 replace the snapshot's; otherwise 0 means that the node
  // has none.
  if (t.WeightSet || t.Weight != 0) s.TextWeight = t.Weight;
}

void settleTextareaWidth(Frame& f, Node& node) {
  const base::Widgets& w = base::WidgetsOf(f);
  base::TextareaLayout* layout = declOf(f, node, w.textareas).Layout;
  if (f.TextOf(node).MaxLines <= 0 || layout == nullptr) return;
  // The comparison has to come before the new width is stored, or a change would go unnoticed.
  // Once the width repeats, no further layout is requested from here.
  if (node.Rect.Width != layout->BoxWidth()) f.RequestRelayout();
  layout->SetBoxWidth(node.Rect.Width);
}

void paintInputNode(Frame& f, Node& node, gfx::Rect) {
  paintInputControl(f, node,
                    [](gfx::Canvas& c, gfx::Rect r, gfx::Rect content, const gfx::Theme& theme,
                       const base::InputSnapshot& s) {
                      components::PaintInputContent(&c, r, content, theme, s);
                    });
}

void paintInputGroupNode(Frame& f, Node& node, gfx::Rect) {
  paintInputGroupControl(
      f, node,
      [](gfx::Canvas& c, gfx::Rect r, const gfx::Theme& theme, const base::InputGroupSnapshot& s) {
        components::PaintInputGroup(&c, r, theme, s);
      });
}

void paintTextareaNode(Frame& f, Node& node, gfx::Rect) {
  paintTextareaControl(f, node,
                       [](gfx::Canvas& c, gfx::Rect r, gfx::Rect content, const gfx::Theme& theme,
                          const base::TextareaSnapshot& s) {
                         components::PaintTextareaContent(&c, r, content, theme, s);
                       });
}

// Draws the field's content between its two addons. One layout call divides the node's rectangle
// into all three parts, so the content gets what the addons leave. With no surface or no addons,
// nothing is drawn, not even the content.
void paintAddons(Frame& f, Node& node, const base::InputSnapshot& s, base::FieldAddons* addons) {
  if (f.Surface == nullptr || addons == nullptr) return;
  gfx::Canvas& c = *f.Surface;
  const bool disabled = has(node, base::kFlagDisabled) || s.Disabled;
  const components::InputAddonsRects r =
      components::InputAddonsLayout(&c, node.Rect, f.Palette, addons->start, addons->end);
  components::PaintInputAddon(c, f.Palette, addons->start, r.Start, true, disabled);
  components::PaintInputContent(&c, node.Rect, r.Content, f.Palette, s);
  components::PaintInputAddon(c, f.Palette, addons->end, r.End, false, disabled);
}

void paintWidgetControl(Frame& f, Node& node, gfx::Rect) { f.PaintWidget(&node); }

void paintSplitterControl(Frame& f, Node& node, gfx::Rect) { f.PaintSplitter(node); }

// ---- Surfaces and baselines ----

gfx::Rect controlSurfaceRect(Frame& f, Node& node) {
  if (node.Kind == base::Kind::kCheckbox) return checkboxSurfaceRect(f, node);
  if (node.Kind == base::Kind::kSwitch) {
    // The rectangle is kept with the index of its node, so a reader can check which switch it
    // belongs to.
    f.switchSurface = switchSurfaceRect(f, node);
    f.switchSurfaceOf = f.IndexOf(node);
    return f.switchSurface;
  }
  return node.Rect;
}

// Each axis is resolved separately: a pixel size on the node wins, otherwise the box is 14 scaled
// units. The box is centred vertically, and horizontally only when there is no label: in a node at
// 10 and 100 wide, a box of 14 starts at 53, or at 10 with a label.
gfx::Rect checkboxSurfaceRect(Frame& f, Node& node) {
  const float box = 14 * components::Unit(f.Palette.Metrics.ControlHeight);
  const auto side = [&](size_t axis) {
    const base::Dimension& d = node.Size[axis];
    return d.Kind == base::DimKind::kPixels ? d.Value : box;
  };
  const float w = side(0), h = side(1);
  const gfx::Rect& r = node.Rect;
  const float x = f.TextOf(node).Text.empty() ? r.X + (r.Width - w) / 2 : r.X;
  return {x, r.Y + (r.Height - h) / 2, w, h};
}

float controlBaseline(Frame& f, Node& node) {
  // A font size of the control's own is its font. Without one the page's
  // metrics are the control's (a theme of its own then differs only in its
  // radius), read in place.
  float font = f.TextOf(node).FontSize;
  if (!(font > 0)) {
    const gfx::Metrics& m = f.Palette.Metrics;
    switch (node.Kind) {
      case base::Kind::kBadge:
        font = m.FontSizeS;
        break;
      case base::Kind::kToggle:
        font = m.FontSizeM;
        break;
      default:
        font = style::ButtonGeometry(f.TextOf(node).ButtonSize, m).FontSize;
        break;
    }
  }
  // With no surface or no positive scale, 2 pixels per unit are assumed.
  float s = f.Surface != nullptr ? f.Surface->PixelScale() : 0;
  if (!(s > 0)) s = 2;
  const double row = std::ceil(static_cast<double>(prefOf(f, node)[1]) * s);
  // Works in device pixels and rounds down to a whole one. At scale 2, height 36 and font 14, the
  // row is 72, and 36 + 10.584 rounds down to 46, giving a baseline of 23. The tiny addend keeps a
  // sum that should be whole from falling a pixel short through floating-point error.
  return static_cast<float>(std::floor(row * 0.5 + double{s} * font * 0.378 + 0.000001) / s);
}

}  // namespace nodra::ui
