// The select: a trigger showing the chosen option (or a placeholder) with a
// chevron and, while open, the floating list of options under it.
//
// The page runtime decides everything (the chosen option, whether the list
// is open, which window of rows shows, what a click on each identity means);
// this file only draws. A caller begins the select, and when it is open adds
// the optional "Scroll up" action, the shown rows in order, the optional
// "Scroll down" action, and ends it. The list embeds the menu surface
// (menu.h): its rows, clip, scroll registration and end are the surface's.
//
// A Select lives for one paint pass and keeps nothing of its own; its
// options and items view the caller's strings, which must live until the
// call that takes them returns. Layers, focus scopes and clips are pushed
// and popped in pairs within BeginSelect, each row and End.
//
// Units: logical pixels. Threading: user-interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "nodra/base/frame.h"
#include "nodra/base/menu.h"
#include "nodra/components/menu.h"
#include "nodra/gfx/bitmap.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/interaction.h"
#include "nodra/gfx/theme.h"
#include "nodra/style/style.h"

namespace nodra::components {

// The glyph of an option or of the trigger; the first one present is drawn.
struct SelectGlyph {
  gfx::Icon Icon;
  gfx::Bitmap Image;
  std::string_view Text;  // a short text, such as one character
};

// What BeginSelect draws.
struct SelectOptions {
  gfx::ID ID;                    // the trigger; zero: not interactive, no region
  std::string_view Label;        // accessible name of the trigger and the list
  std::string_view Value;        // the chosen option's label; empty: none
  std::string_view Placeholder;  // shown while Value is empty
  std::string_view Hint;
  bool Open = false;
  bool Disabled = false;
  bool Invalid = false;
  uint8_t Size = 0;  // 0 default, 1 small, 2 extra small
  SelectGlyph Glyph;
  gfx::Rect ListBounds;                    // where the runtime laid out the list
  uint16_t Layer = 0;                      // of the open list
  gfx::ID ListID;                          // the list: focus scope and focus trap
  gfx::ID DismissID;                       // the backdrop that closes the list; the escape target
  gfx::Rect Window;                        // backdrop and overlay clip
  base::MenuScroll* MenuScroll = nullptr;  // optional; its TabCloses is set
  bool Bare = false;                       // only hit, accessibility, focus and presence records
  bool ContentOnly = false;                // the runtime paints the trigger's surface
  bool ChildContent = false;               // the trigger's content is child elements: chevron only
  gfx::Rect ContentRect;                   // the trigger's content box, when its width is above 0
  float FontSize = 0;                      // 0 or less: the geometry's
  float Weight = 0;
  gfx::Color Foreground, Chevron;
  bool HasForeground = false, HasChevron = false;
};

// One row of the list.
struct SelectItem {
  gfx::ID ID;  // zero: no region
  std::string_view Label, Value, Hint;
  bool Selected = false, Disabled = false, Heading = false;
  SelectGlyph Glyph;
};

class Select {
 public:
  Select() = default;
  // One row: its rectangle, or the zero rectangle when it is not shown.
  gfx::Rect AddItem(const SelectItem& item);
  // The scroll actions above and below the rows, 24 high.
  gfx::Rect AddScrollUp(gfx::ID id, bool disabled);
  gfx::Rect AddScrollDown(gfx::ID id, bool disabled);
  // Closes the list when it was begun.
  void End();
  // The list rectangle; zero while closed.
  gfx::Rect ContentBounds() const { return list_; }
  bool IsOpen() const { return open_; }

  friend Select BeginSelect(gfx::Canvas* canvas, float x, float y, float width, float height,
                            const gfx::Theme& theme, const SelectOptions& options);

 private:
  explicit Select(const SelectOptions& options) : options_(options) {}
  gfx::Rect addScrollAction(gfx::ID id, const gfx::Icon& icon, std::string_view label,
                            bool disabled);
  void paintItem(gfx::Rect row, const SelectItem& item);
  void beginList();

  gfx::Canvas* canvas_ = nullptr;
  gfx::Rect trigger_, list_;
  SelectOptions options_;
  // Made when the list opens (holding the theme): a closed select, the
  // common case, builds no surface and copies no theme.
  std::optional<menuSurface> surface_;
  bool open_ = false;
  float fontSize_ = 0;  // the geometry's
};

// Draws the trigger and, when open, begins the list. A height of 0 or less
// takes the geometry's; no canvas or an empty trigger draws nothing.
Select BeginSelect(gfx::Canvas* canvas, float x, float y, float width, float height,
                   const gfx::Theme& theme, const SelectOptions& options);

// BeginSelect for a closed select (options.Open false): the trigger, with
// no Select to end.
void PaintSelectTrigger(gfx::Canvas* canvas, float x, float y, float width, float height,
                        const gfx::Theme& theme, const SelectOptions& options);
// The trigger in r, fontSize the geometry's.
void paintSelectTrigger(gfx::Canvas& canvas, const gfx::Theme& theme, const SelectOptions& options,
                        gfx::Rect r, float fontSize);

// The geometry's size of a select's Size: 1 small, 2 extra small, else the
// default.
style::Size SelectGeometrySize(uint8_t size);

// The built-in select look: the text-entry look of the state, Foreground
// text (MutedForeground for a placeholder) and a MutedForeground chevron,
// both at half alpha when disabled.
base::SelectLook selectRecipe(const gfx::Theme& theme, gfx::State state, bool placeholder);
base::SelectLook SelectRecipe(const gfx::Theme& theme, gfx::State state, bool placeholder);

// Draws a glyph in the box; whether anything was drawn. An icon is drawn
// min(width, height) square at the box's left, a bitmap scaled to fit and
// centred, a text centred at the font size.
bool paintSelectIcon(gfx::Canvas& canvas, const SelectGlyph& glyph, float x, float y, float width,
                     float height, gfx::Color colour, float fontSize);

// The trigger's and the scroll actions' chevrons (view box 24, stroke 2).
const gfx::Icon& SelectChevronDown();
const gfx::Icon& SelectChevronUp();

}  // namespace nodra::components
