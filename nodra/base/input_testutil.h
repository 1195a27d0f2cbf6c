// For tests only: input as a headless window's backend sends it, and a
// painter that records a control's hit region, for the page's window tests.
#pragma once

#include <gtest/gtest.h>

#include "nodra/base/paint.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/input.h"
#include "nodra/internal/platform/headless.h"

namespace nodra::base {

// One pointer event at p: a single click's count, no button for a move.
inline void SendPointer(platform::HeadlessWindow& window, gfx::PointerEventKind kind, gfx::Point p,
                        gfx::PointerButton button = gfx::PointerButton::kPrimary) {
  platform::PointerEvent e;
  e.Kind = kind;
  e.X = p.X;
  e.Y = p.Y;
  e.Button = kind == gfx::PointerEventKind::kMove ? gfx::PointerButton::kNone : button;
  e.ClickCount = 1;
  ASSERT_TRUE(window.CallPointer(e));
}

// A painter for the kind that records the node's hit region and draws
// nothing, and a measurer that leaves its size to the declaration.
inline void InstallHitPainter(Kind kind) {
  SetControlPainter(kind, [](Frame& f, Node& n, gfx::Rect r) {
    f.Canvas()->HitWithOptions(n.ID, r, f.TextOf(n).Label, {});
  });
  SetControlMeasurer(kind, [](Frame&, Node&) {});
}

}  // namespace nodra::base
