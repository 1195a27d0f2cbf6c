// The portable half of the Direct3D renderer: everything the Windows renderer
// (nodra/internal/platform/windows/renderer.h) decides without a GPU.
//
// - Instance packing: one render::Rectangle becomes one 80-byte
//   RectangleInstance (shaders.h), the record the rectangle vertex shader
//   reads; an icon's record becomes one per triangle.
// - RendererRectangles: the CPU copy of the GPU instance array, the per
//   instance layer and clip used for batching, and the batches; storeRectangles
//   takes a frame's changed range into them, and planFrame makes frame
//   application's CPU decisions (what is stored, grown, uploaded, regrouped).
// - The instance buffer's growth rule (nextInstanceCapacity) and its limit.
// - The values the target is cleared to (clearValues).
// - The draw list (groupCompositingLayers): rectangle batches and labels
//   merged in paint order, one layer at a time.
// - Scissors of rectangle batches and labels, and the swap chain's buffer size
//   during and outside a live resize.
//
// Units: bounds and clips are logical pixels; scissors, targets and buffer
// sizes device pixels; scale is device pixels per logical pixel. Byte sizes
// are 64-bit (the instance limit times 80 does not fit an int).
//
// Threading: plain values owned by one renderer, used on its user-interface
// thread; nothing here locks.
//
// Views and storage: the lists of RendererRectangles and the draw list handed
// to groupCompositingLayers keep their capacity from frame to frame; spans
// read from them are valid until the next storeRectangles / regrouping.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "nodra/gfx/geometry.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/shaders.h"
#include "nodra/internal/render/store.h"
#include "nodra/internal/scene/scene.h"
#include "support/errors.h"

namespace nodra::platform {

// ---- Instance packing ----

// The last two vectors and the mode of a triangle instance.
struct PackedTriangle {
  Float4 First;    // Shade1: coverage points Q0, Q1, or the second vertex colour
  Float4 Second;   // Shade2: Q2 and the coverage edge mask, or the third colour
  float Mode = 0;  // 1 + (edge mask AND 15), plus 16 when it carries coverage
};

// The triangle mode's low bits: the three anti-aliased edges and the extra
// stroke line (bit 3). Higher bits of a rectangle's EdgeMask are not packed,
// so neither 255 (which would wrap the mode to 0, a rectangle) nor a stray 16
// (which would claim coverage the vectors do not hold) reach the shader.
inline constexpr uint8_t kPackedEdgeBits = 15;
inline constexpr uint8_t kCoverageModeBit = 16;

PackedTriangle PackTriangleCoverage(const render::Rectangle& rect);
RectangleInstance makeRectangleInstance(const render::Rectangle& rect);

// ---- The CPU copy and its batches ----

// The largest instance count whose byte size (80 per record) fits 32 bits.
inline constexpr int64_t kMaxInstances = 53'687'091;
inline constexpr int64_t kInstanceBytes = sizeof(RectangleInstance);

inline constexpr std::string_view kInvalidRectangleUpdate = "windows: invalid rectangle update";
inline constexpr std::string_view kGrewOutsideSuffix =
    "windows: rectangle count grew outside a suffix update";
inline constexpr std::string_view kShrankOutsideSuffix =
    "windows: rectangle count shrank outside a suffix update";
inline constexpr std::string_view kBufferExceedsLimit =
    "windows: rectangle buffer exceeds device limit";

// A range of instances.
struct InstanceRange {
  int First = 0;
  int Count = 0;
  bool operator==(const InstanceRange&) const = default;
};

// What one attempt at applying a frame does, decided before any GPU work.
struct FramePlan {
  bool Rectangles = false;  // the update was not empty, and was stored
  bool Labels = false;      // the frame carries labels (present, even empty)
  int64_t GrowTo = 0;       // the instance buffer is made this large first; 0: it is not
  InstanceRange Upload;     // the instances to upload: all of them after a growth
  // The draw list is rebuilt when either store ran.
  bool Regroup() const { return Rectangles || Labels; }
  bool operator==(const FramePlan&) const = default;
};

struct RendererRectangles {
  // One per instance: a record's, or one per triangle of an icon's record
  // (render::IconTriangle), in the records' order.
  std::vector<RectangleInstance> instances;
  // Per record of the last frame, the index of its first instance, and the
  // instance count after the last one (empty before the first frame).
  std::vector<uint32_t> firstInstance;
  // Per instance only Layer, Clipped and Clip; the input of GroupBatches.
  // Kept as the three fields alone rather than whole rectangles with the rest
  // zero: regrouping reads all of them, and reads an eighth of the bytes.
  std::vector<render::BatchKey> rectangleClips;
  std::vector<render::Batch> rectangleBatches;

  // Takes the frame's changed range into the CPU copy and regroups the
  // batches; answers the range of instances to upload (the frame's update
  // names records: an icon's record makes one instance per triangle, and
  // where the records of the range make another number of instances than
  // before, every instance after them moves and goes up too). On error
  // nothing changes.
  support::Result<InstanceRange> storeRectangles(const Frame& frame);
  // Frame application's CPU part, for a GPU buffer of `capacity` records:
  // stores the rectangles when the update is not empty (an empty update
  // leaves the copy and the batches as they are), then plans the upload: a
  // buffer below the new length grows (nextInstanceCapacity) and takes the
  // whole array, else the changed range goes up when it is not empty. On
  // error nothing changes.
  support::Result<FramePlan> planFrame(const Frame& frame, int64_t capacity);
  // Drops every list and its storage.
  void Reset();
};

// The capacity the instance buffer grows to for `length` records when it holds
// `capacity`: twice the old capacity, at least the length, at most
// kMaxInstances. A length above the limit is answered unchanged, for the
// buffer's creation to refuse.
int64_t nextInstanceCapacity(int64_t capacity, int64_t length);

// The four values the target is cleared to for the window's clear colour (not
// premultiplied). A window presented through composition takes premultiplied
// colour, so its red, green and blue are multiplied by alpha; any other
// window's are cleared as they are.
std::array<float, 4> clearValues(const Color& color, bool composited);

// ---- The draw list ----

enum class CompositingKind : uint8_t { kRectangles = 1, kLabels = 2 };

// One entry of the draw list. Rectangles: First and Count select instances,
// Clipped and Clip come from the batch. Labels: First and Count select
// positions in the label order; the clip is unused.
struct CompositingBatch {
  CompositingKind Kind = CompositingKind::kRectangles;
  uint16_t Layer = 0;
  bool Clipped = false;
  scene::Rect Clip;
  int First = 0;
  int Count = 0;
  bool operator==(const CompositingBatch&) const = default;
};

// What the draw list reads of one label texture.
struct LabelPlacement {
  uint16_t Layer = 0;
  uint32_t ShapesBefore = 0;  // instances painted before the label
};

// Fills `storage` (from length 0, capacity kept) with the draw list and
// returns it. `batches` are sorted by layer, `order` names indices of `labels`
// stably sorted by layer. Within a layer a label comes after exactly the
// instances that precede it; layers are drawn in increasing order.
std::vector<CompositingBatch>& groupCompositingLayers(std::span<const render::Batch> batches,
                                                      std::span<const LabelPlacement> labels,
                                                      std::span<const int> order,
                                                      std::vector<CompositingBatch>& storage);

// ---- Scissors and buffer sizes ----

// (0, 0, width, height) without a clip, else render::ScissorOf of the clip.
render::Scissor rectangleScissor(const CompositingBatch& batch, int width, int height, float scale);
// (0, 0, width, height) without a clip, else the clip rounded outwards
// (floor of the near edges, ceiling of the far ones), clamped to the target.
// A NaN edge gives an empty scissor.
render::Scissor labelScissor(int width, int height, float scale, bool clipped,
                             const gfx::Rect& clip);

// The swap chain's buffer size for a client of width x height.
struct BufferPlan {
  bool Resize = false;
  int Width = 0, Height = 0;
  bool operator==(const BufferPlan&) const = default;
};
// Headroom (a live resize presented at once, not composited): resize only when
// there is no target or the client outgrew a buffer dimension, to each
// dimension rounded up to a multiple of 64. Otherwise resize to exactly the
// client when there is no target or the size differs.
BufferPlan planBuffers(bool has_target, int buffer_width, int buffer_height, int width, int height,
                       bool headroom);

}  // namespace nodra::platform
