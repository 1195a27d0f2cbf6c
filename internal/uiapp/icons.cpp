#include "internal/uiapp/icons.h"

#include <span>

namespace kavri::uiapp {

namespace {

using nodra::gfx::PathCommand;
using nodra::gfx::PathCommandKind;

constexpr PathCommand M(float x, float y) { return {PathCommandKind::kMove, {x, y}, {}, {}}; }
constexpr PathCommand L(float x, float y) { return {PathCommandKind::kLine, {x, y}, {}, {}}; }
// A quarter turn round a corner at (cx, cy), ending at (x, y).
constexpr PathCommand Q(float cx, float cy, float x, float y) {
  return {PathCommandKind::kQuadratic, {x, y}, {cx, cy}, {}};
}
constexpr PathCommand Z() { return {PathCommandKind::kClose, {}, {}, {}}; }

// Two sheets: the front one a rounded square, the one behind showing only
// its top and left edges.
constexpr PathCommand kCopy[] = {
    M(10, 8),  L(19, 8),        Q(21, 8, 21, 10), L(21, 19),      Q(21, 21, 19, 21),
    L(10, 21), Q(8, 21, 8, 19), L(8, 10),         Q(8, 8, 10, 8), Z(),
    M(4, 16),  L(4, 5),         Q(4, 3, 6, 3),    L(16, 3),
};

// A push pin: the cap, the body widening to its collar, and the needle.
constexpr PathCommand kPin[] = {
    M(8, 3),   L(16, 3),                                            //
    M(9, 3),   L(9, 9),   L(6, 14), L(18, 14), L(15, 9), L(15, 3),  //
    M(12, 14), L(12, 21),
};

// A bin: the lid with its handle, the tapering body and two ribs.
constexpr PathCommand kDelete[] = {
    M(4, 6),   L(20, 6),                        //
    M(9, 6),   L(9, 3),   L(15, 3),  L(15, 6),  //
    M(6, 6),   L(7, 21),  L(17, 21), L(18, 6),  //
    M(10, 10), L(10, 17),                       //
    M(14, 10), L(14, 17),
};

constexpr PathCommand kClear[] = {M(6, 6), L(18, 18), M(18, 6), L(6, 18)};

nodra::gfx::Icon lineIcon(std::span<const PathCommand> commands) {
  nodra::gfx::Icon icon;
  icon.ViewBox = 24;
  icon.Stroke = 2;
  icon.Cap = nodra::gfx::StrokeCap::kRound;
  icon.Join = nodra::gfx::StrokeJoin::kRound;
  icon.Commands = commands;
  return icon;
}

}  // namespace

const nodra::gfx::Icon& CopyIcon() {
  static const nodra::gfx::Icon icon = lineIcon(kCopy);
  return icon;
}
const nodra::gfx::Icon& PinIcon() {
  static const nodra::gfx::Icon icon = lineIcon(kPin);
  return icon;
}
const nodra::gfx::Icon& DeleteIcon() {
  static const nodra::gfx::Icon icon = lineIcon(kDelete);
  return icon;
}
const nodra::gfx::Icon& ClearIcon() {
  static const nodra::gfx::Icon icon = lineIcon(kClear);
  return icon;
}

}  // namespace kavri::uiapp
