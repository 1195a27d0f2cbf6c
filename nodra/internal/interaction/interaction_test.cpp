/*
 * Checks the key and pointer trackers and the stateless queries without going through Focus. The
 * tracker tests are single sequences in which each expectation depends on the calls before it, so
 * steps cannot be reordered alone. The query tests are tables: one canvas is filled by hand, with
 * IDs chosen to match its hits, and each row asks one question of it.
 */
#include "nodra/internal/interaction/interaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/cursor.h"
#include "nodra/internal/interaction/interaction_testutil.h"

namespace nodra::interaction {
namespace {

using gfx::Key;
using gfx::PointerCursor;

// The ranges read position, minimum, maximum, step. From 10 by 5, 22 is 2.4 steps away and gives 2
// presses, 23 is 2.6 and gives 3, and 22.5 is exactly 2.5 and rounds up to 3.
TEST(SliderSteps, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    gfx::ValueRange range;
    double value;
    Key key;
    int64_t count;
  };
  const Case cases[] = {
      {"22 from 10 by 5", {10, 0, 100, 5}, 22, Key::kUp, 2},
      {"23 from 10 by 5", {10, 0, 100, 5}, 23, Key::kUp, 3},
      {"half rounds away from zero up", {10, 0, 100, 5}, 22.5, Key::kUp, 3},
      {"half rounds away from zero down", {10, 0, 100, 5}, -2.5 + 10, Key::kDown, 1},
      {"down", {50, 0, 100, 5}, 31, Key::kDown, 4},
      {"at the minimum", {10, 0, 100, 5}, 0, Key::kHome, 1},
      {"below the minimum", {10, 0, 100, 5}, -7, Key::kHome, 1},
      {"at the maximum", {10, 0, 100, 5}, 100, Key::kEnd, 1},
      {"no step counts by 1", {10, 0, 100, 0}, 14.4, Key::kUp, 4},
      {"negative step counts by 1", {10, 0, 100, -3}, 7, Key::kDown, 3},
      {"ten thousand steps capped", {0, -1e9, 1e9, 1}, 10000, Key::kUp, 200},
      {"already there", {10, 0, 100, 5}, 11, Key::kUp, 0},
      {"NaN value", {10, 0, 100, 5}, nan, Key::kNone, 0},
      {"NaN position", {nan, 0, 100, 5}, 20, Key::kNone, 0},
      {"NaN step counts by 1", {10, 0, 100, nan}, 13, Key::kUp, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SliderSteps(c.range, c.value), std::make_pair(c.key, c.count));
  }
}

TEST(Keys, TargetAndReleaseDue) {
  Keys k;
  // A press with code 0 is not tracked, so it holds nothing and NoteTarget below has nothing to
  // mark.
  EXPECT_EQ(k.Press(0, Key::kNone, "a", Id(1), {}), std::make_pair(false, false));
  k.NoteTarget(Id(9), false);
  EXPECT_FALSE(k.TakeDue());  // nothing held
  EXPECT_EQ(k.Press(30, Key::kNone, "a", Id(1), {}), std::make_pair(false, true));
  EXPECT_EQ(k.Press(31, Key::kNone, "s", Id(2), {}), std::make_pair(false, true));
  EXPECT_EQ(k.Target(), Id(1));  // the first held key's target
  // A repeat of a held key is still reported as tracked, but it does not count as another key.
  EXPECT_EQ(k.Press(30, Key::kNone, "a", Id(1), {}), std::make_pair(true, true));
  k.NoteTarget(Id(1), true);
  EXPECT_FALSE(k.TakeDue());
  // Key 31 was pressed on 2, yet the keyboard target is still 1 from the first key, so 2 counts as
  // a change.
  k.NoteTarget(Id(2), true);
  EXPECT_TRUE(k.TakeDue());
  EXPECT_FALSE(k.TakeDue());
  // The target is the right one here; the mark comes only from the field not wanting releases.
  k.NoteTarget(Id(1), false);
  EXPECT_TRUE(k.TakeDue());
  EXPECT_TRUE(k.Release(30).second);
  EXPECT_EQ(k.Len(), 1);
  EXPECT_EQ(k.Take().size(), 1u);
  EXPECT_EQ(k.Len(), 0);
  // Thirty-two held keys fill the tracker, and the next press is turned away as untracked.
  for (uint32_t code = 1; code <= 32; ++code) k.Press(code, Key::kNone, "", Id(3), {});
  EXPECT_EQ(k.Press(33, Key::kNone, "", Id(3), {}), std::make_pair(false, false));
}

TEST(Pointer, PressAndDelivery) {
  Pointer p;
  p.SetHovered(Id(1), gfx::Role::kButton);
  EXPECT_EQ(p.Delivery(), std::make_pair(Id(1), false));
  p.Down(gfx::PointerButton::kNone);
  EXPECT_EQ(p.Pressed(), Id(1));
  EXPECT_EQ(p.Button(), gfx::PointerButton::kPrimary);
  // The hover moves to another element during the press, which must not redirect the delivery.
  p.SetHovered(Id(2), gfx::Role::kLink);
  EXPECT_EQ(p.Delivery(), std::make_pair(Id(1), true));  // captured
  p.NoteHandled();
  EXPECT_TRUE(p.PressHandled());
  p.reset();
  EXPECT_EQ(p.Pressed(), ID{});
  EXPECT_EQ(p.Target(), ID{});
  EXPECT_EQ(p.Button(), gfx::PointerButton::kNone);
  EXPECT_FALSE(p.PressHandled());
  // The hover kept its latest value through the press, so delivery resumes at 2 and not at the
  // element that was pressed.
  EXPECT_EQ(p.Delivery(), std::make_pair(Id(2), false));
  EXPECT_EQ(p.HoveredRole(), gfx::Role::kLink);
}

// A 4 by 4 image at four bytes a pixel. The table compares shared pointers, so it checks that the
// same object comes back and not that the pixels match.
std::shared_ptr<const gfx::CursorImage> Image() {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(4 * 4 * 4, uint8_t{0});
  return gfx::NewCursorImage(4, 4, 0, 0, bytes, 1).value();
}

TEST(CursorForTarget, Table) {
  const auto own = Image();
  const auto atPoint = Image();
  gfx::Canvas canvas;
  canvas.Reset();
  canvas.HitWithOptions(Id(1), {0, 0, 10, 10}, "", {.Cursor = PointerCursor::kText});
  canvas.HitWithOptions(Id(2), {0, 0, 10, 10}, "",
                        {.Cursor = PointerCursor::kCustomImage, .CursorImage = own});
  // The callback answers by position, so the rows for ID 3 use x 8 for an image and x 1 for none.
  // It captures atPoint by reference, which therefore has to outlive its use through the canvas.
  canvas.HitWithOptions(Id(3), {0, 0, 10, 10}, "",
                        {.Cursor = PointerCursor::kCustomImage, .CursorImageAt = [&](gfx::Point p) {
                           return p.X > 5 ? atPoint : nullptr;
                         }});
  canvas.HitWithOptions(Id(4), {0, 0, 10, 10}, "", {.Cursor = PointerCursor::kCustomImage});
  // This value lies past kCustomImage, the highest that CursorForTarget accepts, and falls back to
  // the arrow.
  canvas.HitWithOptions(Id(5), {0, 0, 10, 10}, "", {.Cursor = PointerCursor{13}});
  canvas.HitWithOptions(Id(6), {0, 0, 10, 10}, "", {.Cursor = PointerCursor::kHand});
  // The disabled hit is painted later and shares ID 6 with the one before, so the search must pass
  // it and find the hand cursor below.
  canvas.HitWithOptions(Id(6), {0, 0, 10, 10}, "",
                        {.Cursor = PointerCursor::kWait, .Disabled = true});
  struct Case {
    const char* name;
    uint32_t hovered, pressed;
    float x;
    PointerCursor cursor;
    std::shared_ptr<const gfx::CursorImage> image;
  };
  const Case cases[] = {
      {"nothing", 0, 0, 1, PointerCursor::kArrow, nullptr},
      {"hovered", 1, 0, 1, PointerCursor::kText, nullptr},
      {"pressed wins", 1, 2, 1, PointerCursor::kCustomImage, own},
      {"callback image", 3, 0, 8, PointerCursor::kCustomImage, atPoint},
      {"callback gives none", 3, 0, 1, PointerCursor::kArrow, nullptr},
      {"custom without image", 4, 0, 1, PointerCursor::kArrow, nullptr},
      {"above 12", 5, 0, 1, PointerCursor::kArrow, nullptr},
      {"disabled topmost passed", 6, 0, 1, PointerCursor::kHand, nullptr},
      {"unknown id", 9, 0, 1, PointerCursor::kArrow, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 0 in the table means no element and is passed as the zero ID.
    auto [cursor, image] = CursorForTarget(canvas, c.hovered ? Id(c.hovered) : ID{},
                                           c.pressed ? Id(c.pressed) : ID{}, c.x, 1);
    EXPECT_EQ(cursor, c.cursor);
    EXPECT_EQ(image, c.image);
  }
}

// The first two hits share ID 1 and the first is disabled, so ID 1 is found at index 1. From there
// on each index equals its ID, which is why the rows repeat the number.
TEST(TextInputHit, Table) {
  gfx::Canvas canvas;
  canvas.Reset();
  canvas.HitWithOptions(Id(1), {0, 0, 10, 10}, "",
                        {.Role = gfx::Role::kTextField, .Disabled = true});
  canvas.HitWithOptions(Id(1), {0, 0, 10, 10}, "", {.Role = gfx::Role::kTextField});
  canvas.HitWithOptions(Id(2), {0, 0, 10, 10}, "", {.Role = gfx::Role::kButton});
  canvas.HitWithOptions(Id(3), {0, 0, 10, 10}, "", {.Role = gfx::Role::kCombobox});
  // Only the text bounds set this combobox apart from ID 3, which is not found.
  canvas.HitWithOptions(Id(4), {0, 0, 10, 10}, "",
                        {.Role = gfx::Role::kCombobox, .TextBounds = {1, 1, 5, 5}, .TextSize = 12});
  // TypeAhead alone is enough, without a text role.
  canvas.HitWithOptions(Id(5), {0, 0, 10, 10}, "", {.TypeAhead = true});
  canvas.HitWithOptions(Id(6), {0, 0, 10, 10}, "", {.Role = gfx::Role::kTerminal});
  struct Case {
    uint32_t id;
    int64_t index;
  };
  const Case cases[] = {{0, -1}, {1, 1}, {2, -1}, {3, -1}, {4, 4}, {5, 5}, {6, 6}, {9, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto [hit, index, found] = TextInputHit(canvas, c.id ? Id(c.id) : ID{});
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(found, c.index >= 0);
    // Without a match the returned hit is an empty one, so its ID is compared only when something
    // was found.
    if (found) {
      EXPECT_EQ(hit.ID, Id(c.id));
    }
  }
}

// A hit with no flags is a control, and each of the four flags on its own is enough to rule it
// out.
TEST(Control, Flags) {
  EXPECT_TRUE(Control(gfx::Hit{}));
  EXPECT_FALSE(Control(gfx::Hit{.IsLabel = true}));
  EXPECT_FALSE(Control(gfx::Hit{.Block = true}));
  EXPECT_FALSE(Control(gfx::Hit{.Backdrop = true}));
  EXPECT_FALSE(Control(gfx::Hit{.Container = true}));
}

}  // namespace
}  // namespace nodra::interaction
