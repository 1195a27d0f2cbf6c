/*
 * Checks the scroll-step rules, the mapping from keys to modifier bits and the trace names of
 * pointer events. The scroll and key cases are tables, each row run under its own trace so that a
 * failure identifies the row. Scroll distances are compared exactly, infinite ones included, so
 * even a change in the order of the float operations can fail a row.
 */
#include "nodra/gfx/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nodra::gfx {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ScrollStepTest, Table) {
  enum Axis { kY, kX };
  enum Op { kStep, kStepIn };
  struct Case {
    const char* name;
    Axis axis;
    Op op;
    float delta, pages;
    bool precise;
    float step, viewport;
    float want;
  };
  // A viewport of 400 has a page of 350. With step 20 that is 17.5 steps, cut to 17, hence 340,
  // while two pages are 35 whole steps, hence 700. A step of 500 and a negative viewport both give
  // a count of 0, which is raised to 1, hence one full step.
  const Case cases[] = {
      {"coarse notch below a line", kY, kStep, 16, 0, false, 40, 0, 40},
      {"coarse notch below a line, up", kY, kStep, -16, 0, false, 40, 0, -40},
      {"coarse notch above a line", kY, kStep, 120, 0, false, 40, 0, 120},
      {"precise delta unchanged", kY, kStep, 16, 0, true, 40, 0, 16},
      {"step 0 unchanged", kY, kStep, 16, 0, false, 0, 0, 16},
      {"negative step unchanged", kY, kStep, -16, 0, false, -5, 0, -16},
      {"zero delta unchanged", kY, kStep, 0, 0, false, 40, 0, 0},
      {"x axis", kX, kStep, 3, 0, false, 40, 0, 40},
      {"page: 17 whole steps of 350", kY, kStepIn, 5, 1, false, 20, 400, 340},
      {"page up", kY, kStepIn, -5, -1, false, 20, 400, -340},
      {"page x axis", kX, kStepIn, 5, 1, false, 20, 400, 340},
      {"page sign follows the delta", kY, kStepIn, -5, 1, false, 20, 400, -340},
      {"two pages", kY, kStepIn, 5, 2, false, 20, 400, 700},
      {"page below one step", kY, kStepIn, 5, 1, false, 500, 400, 500},
      {"page of a negative viewport", kY, kStepIn, 5, 1, false, 20, -400, 20},
      {"no pages: wheel step", kY, kStepIn, 16, 0, false, 40, 400, 40},
      {"pages but zero delta: wheel step", kY, kStepIn, 0, 1, false, 40, 400, 0},
      {"pages but step 0: wheel step", kY, kStepIn, 16, 1, false, 0, 400, 16},
      // Step counts beyond every integer type stay floats.
      {"huge pages", kY, kStepIn, 5, 3e38f, false, 20, 400, kInf},
      {"huge pages, up", kY, kStepIn, -5, -1e30f, false, 20, 400,
       -(std::trunc(1e30f * 350.0f / 20.0f) * 20.0f)},
      {"tiny step", kY, kStepIn, 5, 1, false, 1e-30f, 400, std::trunc(350.0f / 1e-30f) * 1e-30f},
      {"infinite pages", kY, kStepIn, 5, kInf, false, 20, 400, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new event per row leaves the other axis at 0, so a method reading the wrong delta returns
    // 0.
    ScrollEvent e;
    (c.axis == kY ? e.DeltaY : e.DeltaX) = c.delta;
    e.Pages = c.pages;
    e.Precise = c.precise;
    float got;
    if (c.op == kStep) {
      got = c.axis == kY ? e.StepY(c.step) : e.StepX(c.step);
    } else {
      got = c.axis == kY ? e.StepYIn(c.step, c.viewport) : e.StepXIn(c.step, c.viewport);
    }
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(ScrollPage(400), 350);
  EXPECT_EQ(ScrollPage(-1), 0);
}

TEST(KeyTest, ModifierBits) {
  struct Case {
    Key key;
    bool modifier;
    Modifiers bit;
  };
  // F12 (27) and Caps Lock (36) sit just outside the modifier range 28 to 35. Inside it, left and
  // right neighbours share a bit: 30 and 31 both give (k - 28) / 2 = 1, and 1 << 1 is kControl.
  const Case cases[] = {
      {Key::kNone, false, Modifiers::kNone},
      {Key::kTab, false, Modifiers::kNone},
      {Key::kF12, false, Modifiers::kNone},
      {Key::kLeftShift, true, Modifiers::kShift},
      {Key::kRightShift, true, Modifiers::kShift},
      {Key::kLeftControl, true, Modifiers::kControl},
      {Key::kRightControl, true, Modifiers::kControl},
      {Key::kLeftAlt, true, Modifiers::kAlt},
      {Key::kRightAlt, true, Modifiers::kAlt},
      {Key::kLeftWindows, true, Modifiers::kWindows},
      {Key::kRightWindows, true, Modifiers::kWindows},
      {Key::kCapsLock, false, Modifiers::kNone},
      {static_cast<Key>(0xFFFF), false, Modifiers::kNone},
  };
  for (const Case& c : cases) {
    // A scoped enum has no stream output of its own, so the trace prints the key's number.
    SCOPED_TRACE(static_cast<int>(c.key));
    EXPECT_EQ(IsModifier(c.key), c.modifier);
    EXPECT_EQ(Modifier(c.key), c.bit);
  }
  EXPECT_EQ(static_cast<int>(Modifier(Key::kRightWindows)), 8);
  EXPECT_EQ(static_cast<int>(Key::kF1), 16);
  EXPECT_EQ(static_cast<int>(Key::kF12), 27);
  EXPECT_TRUE(Has(Modifiers::kShift | Modifiers::kAlt, Modifiers::kAlt));
  // All the bits asked for must be held; Shift alone does not satisfy Shift with Alt.
  EXPECT_FALSE(Has(Modifiers::kShift, Modifiers::kShift | Modifiers::kAlt));
}

TEST(PointerEventKindTest, TraceNames) {
  EXPECT_EQ(String(PointerEventKind::kDown), "down");
  EXPECT_EQ(String(PointerEventKind::kMove), "move");
  EXPECT_EQ(String(PointerEventKind::kUp), "up");
  EXPECT_EQ(String(PointerEventKind::kExit), "exit");
  EXPECT_EQ(String(PointerEventKind::kCancel), "cancel");
  EXPECT_EQ(String(PointerEventKind::kNone), "");
  // 9 fits the enum's uint8_t but names no kind, so it takes the default branch.
  EXPECT_EQ(String(static_cast<PointerEventKind>(9)), "");
}

}  // namespace
}  // namespace nodra::gfx
