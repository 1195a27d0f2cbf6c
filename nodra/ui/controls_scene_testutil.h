// The rectangles a page pass recorded on a canvas, taken the renderer's way:
// through the frame builder into instance records, grouped into batches, each
// with the scissor the renderer gives it on a width x height target at scale
// 1. The Cairo peer and the Direct3D scenes both draw from these.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/internal/framebuild/builder.h"
#include "nodra/internal/platform/renderer.h"

namespace nodra::ui::testing_scene {

struct Batch {
  uint32_t First = 0, Count = 0;
  render::Scissor Scissor;
};

struct Scene {
  std::vector<platform::RectangleInstance> Instances;
  std::vector<Batch> Batches;
};

// Two snapshots of "hello world": a focused field with its caret after
// "hello" and a field with "hello" selected (the focus is the caller's:
// the canvas's interaction names caretField).
struct FocusedFields {
  base::InputSnapshot caret, selected;
};
inline FocusedFields focusedFields(gfx::ID caretField, gfx::ID selectedField) {
  FocusedFields f;
  f.caret.ID = caretField;
  f.caret.Value = f.selected.Value = "hello world";
  f.caret.ShowCaret = true;
  f.caret.Caret = 5;
  f.selected.ID = selectedField;
  f.selected.SelectionStart = 0;
  f.selected.SelectionEnd = 5;
  return f;
}

// The scene of the canvas's last frame; batches with an empty scissor are
// left out, as the renderer leaves them.
inline Scene sceneOf(gfx::Canvas& canvas, int width, int height) {
  Scene out;
  framebuild::Builder builder = framebuild::Builder::New(canvas);
  auto frame = builder.Build();
  EXPECT_TRUE(frame.has_value());
  if (!frame) return out;
  platform::RendererRectangles rects;
  EXPECT_TRUE(rects.storeRectangles(*frame).has_value());
  for (const render::Batch& b : rects.rectangleBatches) {
    platform::CompositingBatch cb;
    cb.Layer = b.Layer;
    cb.Clipped = b.Clipped;
    cb.Clip = b.Clip;
    cb.First = b.First;
    cb.Count = b.Count;
    const render::Scissor s = platform::rectangleScissor(cb, width, height, 1);
    if (!s.Ok) continue;
    out.Batches.push_back({static_cast<uint32_t>(b.First), static_cast<uint32_t>(b.Count), s});
  }
  out.Instances = std::move(rects.instances);
  return out;
}

}  // namespace nodra::ui::testing_scene
