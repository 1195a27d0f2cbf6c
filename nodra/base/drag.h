// Drag and file-drop regions: DragState tracks one gesture from a press on a
// declared drag source to a release over a declared drop target, and
// FileDropState is a region that takes files dragged in from outside the
// window. Declarations fill them every pass (Frame, epoch, sources and
// targets; frame, node, declared) and register them in the page's `drags`
// and `fileDrops`; the page's pointer and file-drop handlers drive them.
//
// Positions are window coordinates in logical pixels. A node index refers to
// the frame the state names, valid until that frame's next Begin.
//
// Threading: user-interface thread only; drop, accept and OnMove run inside
// the page's pointer handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"

namespace nodra::base {

class Frame;

// The region of a source or target: an explicit rectangle (part) or the
// laid-out rectangle of a node grown by its hit outset.
struct dragRegion {
  int32_t Node = 0;
  gfx::Rect Rect;
  bool part = false;
};
struct dragSource {
  gfx::ID ID;
  dragRegion region;
};
struct dragTarget {
  gfx::ID ID;
  dragRegion region;
  std::function<bool(gfx::ID source, gfx::ID target)> accept;  // may be empty: accepts all
  std::function<void(gfx::ID source, gfx::ID target)> drop;
};

class DragState {
 public:
  base::Frame* Frame = nullptr;
  std::function<void(const gfx::PointerEvent&)> OnMove;  // may be empty
  uint32_t gen = 0;
  uint32_t epoch = 0;  // the page pass that declared it
  std::vector<dragSource> sources;
  std::vector<dragTarget> targets;
  bool pressed = false;
  bool active = false;  // moved at least 4 px since the press
  bool cancelled = false;
  gfx::ID candidate, source, target;
  gfx::Point start, at;

  // A primary press on a source arms the state; true when it did.
  bool press(const gfx::PointerEvent& event);
  // The next event of the gesture: its result and whether the gesture ended.
  std::pair<gfx::EventResult, bool> pointer(const gfx::PointerEvent& event);
  // Ends an active drag; the rest of a pressed gesture is swallowed.
  void Cancel();
  void reset();
  // The last declared target under the point that accepts source; zero none.
  gfx::ID targetAt(gfx::ID src, float x, float y) const;
  gfx::Rect regionRect(const dragRegion& region) const;
  // The last declared target of that identity, or null.
  const dragTarget* targetOf(gfx::ID id) const;
};

class FileDropState {
 public:
  base::Frame* frame = nullptr;
  uint32_t gen = 0;
  uint32_t epoch = 0;
  int32_t node = 0;
  bool declared = false;  // declared in the current pass
  bool over = false;      // files are being dragged over it
  std::vector<std::shared_ptr<gfx::FileDropFile>> files;
  std::vector<std::string> paths;

  bool contains(float x, float y) const;
};

// The rectangle of node grown by its hit outset (top, right, bottom, left).
gfx::Rect nodeHitRect(const Frame& f, int32_t node);
// Left and top edges inclusive, right and bottom exclusive.
inline bool insideRect(gfx::Rect r, float x, float y) {
  return x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height;
}

}  // namespace nodra::base
