// The frame builder: turns a window's recorded canvas into a platform Frame.
//
// Each pass, Build culls the canvas's primitives against their clips, diffs
// the kept shapes against a retained scene (one root child per unit, matched
// by position after the unchanged prefix and suffix), drains the scene into
// the GPU instance store, stamps every instance with its platform layer and
// clip, and rebuilds the text and image labels only when their content
// changed.
//
// A unit is a kept rectangle, triangle or shadow, or a cached icon its clip
// leaves any of: one icon node showing the canvas's painted list itself
// (shared, never copied), which the store keeps as one record, stamped with
// the clip when it cuts the icon, that stands for its triangle instances (the
// labels count them among the instances before them). Rings are culled triangle by
// triangle.
//
// Units: logical pixels, except where a label says whole pixels (rounded
// positions and sizes) or bitmap pixels (image sources).
//
// Threading: user-interface thread only, no locks; one builder per window,
// never shared. The builder reads the canvas between its EndFrame and its
// next Reset; the only thing it changes there is the canvas's cell-glyph
// cache (Canvas::CellGlyphGeometry).
//
// Lifetimes: a Frame's Rectangles view stays valid until the next Build of
// the same builder. Trim may be called while that frame is still to be
// applied: a compaction resync in Trim parks the replaced instance store
// instead of freeing it, and the parked store is let go only when the next
// Build starts; capacity trimming never touches the instance store. The
// frame's TextLabels list is shared and immutable once handed out; a later
// label build refills a list only when nobody else still holds it. Labels
// carry their own copies of text and runs and share image pixels with the
// canvas images, so nothing a frame shows can be changed by a trim.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/frame_list.h"
#include "nodra/gfx/primitives.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/render/store.h"
#include "nodra/internal/scene/scene.h"
#include "support/errors.h"

namespace nodra::framebuild {

// ---- Rounding shared with the window runtime's text-input box ----

// 0 below 0 (and for NaN), else v + 0.5 truncated toward zero, saturating at
// the largest 32-bit integer.
int32_t RoundPixel(float v);
// floor(v + 0.5) in 64-bit floating point, saturated to 32 bits; NaN gives 0.
int32_t RoundPosition(float v);
// v - RoundPosition(v).
float RoundingRemainder(float v);
// When found: the box with its position rounded by RoundPosition and its
// size by RoundPixel; otherwise the box as given.
std::pair<gfx::Rect, bool> RoundPresenceRect(gfx::Rect rect, bool found);

// ---- Reused-list helpers (the window runtime uses them for its lists too) ----

// Resets the slots from the list's length up to the previous tail to empty
// values when the storage holds them; returns the length, the new tail.
template <class T>
int64_t ReleaseTail(gfx::FrameList<T>& list, int64_t tail) {
  const auto len = static_cast<int64_t>(list.size());
  if (len < tail && static_cast<int64_t>(list.capacity()) >= tail) {
    list.Release(static_cast<size_t>(len), static_cast<size_t>(tail));
  }
  return len;
}

// Storage above 4096 slots holding fewer than a quarter of them moves to new
// storage of max(2 x length, 64) slots; otherwise the list is left alone.
template <class T>
void TrimCapacity(gfx::FrameList<T>& list) {
  list.Shrink();
}
template <class T>
void TrimCapacity(std::vector<T>& list) {
  gfx::ShrinkVector(list);
}

// ---- Cell-glyph replacement in label text ----

// The label text and runs a label shows: the text's own, or those of the
// cell-glyph replacement (gfx::ReplaceCellGlyphs) the builder remembers.
struct CellReplacement {
  std::string_view value;
  std::span<const gfx::TextRun> runs;
};

// ---- Content comparison ----

// Whether two images show the same bitmap (the upload decision of image
// labels): textures by identity, bitmaps by ID, version, size, source and the
// very same pixel storage; an ID of 0 never matches.
bool SameImageBitmap(const gfx::Image& a, const gfx::Image& b);
// Whether two kept image lists produce the same labels.
bool sameImages(std::span<const gfx::Image> a, std::span<const gfx::Image> b);
// FNV-seeded mix of every field of every run; narrows memo look-ups only.
uint64_t runsDigest(std::span<const gfx::TextRun> runs);

// ---- Scene records of kept triangles ----

// The triangle's two shade colours with the on flag, or an all-zero shade.
scene::Shade sceneShade(const gfx::Triangle& t);
// A new scene copy of the triangle's stroke coverage, or null.
std::shared_ptr<const scene::StrokeCoverage> sceneStrokeCoverage(const gfx::Triangle& t);

// ---- Geometry of culling ----

struct Visibility {
  bool visible = false;
  bool cuts = false;
};
Visibility clipVisibility(gfx::Rect box, gfx::Rect clip);
std::pair<bool, gfx::Rect> intersectVisible(gfx::Rect box, gfx::Rect clip);
gfx::Rect triangleBounds(gfx::Point p0, gfx::Point p1, gfx::Point p2);
gfx::Rect quadBounds(const std::array<gfx::Point, 4>& quad);
bool textClipVisible(const gfx::Text& text);
// Whether the text's clip cuts into `box` (its bounds, or the box its label
// paints) or into its quad.
bool textClipCuts(gfx::Rect box, const gfx::Text& text);
gfx::Rect deviceBounds(gfx::Rect box, float scale);
bool wholePixels(float width, float height);

// Memo of cell-glyph replacements in label text: two generations of at most
// 256 entries; an entry lives while it is used at least once a generation.
// Entries are immutable and shared with the labels built from them.
class cellReplaceMemo {
 public:
  static constexpr size_t kGeneration = 256;
  struct Entry {
    std::vector<gfx::TextRun> inRuns;
    std::string outValue;
    std::vector<gfx::TextRun> outRuns;
  };
  struct Key {
    std::string value;
    uint64_t runs = 0;
    bool operator==(const Key&) const = default;
  };

  // The entry for a text and its runs (digest from runsDigest), or null; a hit
  // in the older generation moves the entry into the current one.
  std::shared_ptr<const Entry> find(std::string_view value, uint64_t digest,
                                    std::span<const gfx::TextRun> runs);
  void store(Key key, std::shared_ptr<const Entry> entry);
  void reset();
  size_t currentSize() const { return current_.size(); }
  size_t previousSize() const { return previous_.size(); }

 private:
  struct KeyView {
    std::string_view value;
    uint64_t runs = 0;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(const Key& k) const { return (*this)(KeyView{k.value, k.runs}); }
    size_t operator()(const KeyView& k) const;
  };
  struct Eq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.runs == b.runs && std::string_view(a.value) == std::string_view(b.value);
    }
  };
  using Map = std::unordered_map<Key, std::shared_ptr<const Entry>, Hash, Eq>;
  Map current_;
  Map previous_;
};

// The lists the culling step reads: the canvas's five primitive lists, its
// text runs and its pixel scale. Canvas() fills it from a finished canvas;
// tests may fill it by hand, with runs indexed by RunFirst.
struct Primitives {
  std::span<const gfx::Rectangle> Rectangles;
  std::span<const gfx::Triangle> Triangles;
  std::span<const gfx::Shadow> Shadows;
  std::span<const gfx::Image> Images;
  std::span<const gfx::Text> Texts;
  std::span<const gfx::TextRun> Runs;
  float PixelScale = 0;
  uint32_t FontGeneration = 0;
  const gfx::Canvas* canvas = nullptr;  // when set, runs come from it
  // When set, Triangles holds its plain triangles only and the triangles it
  // holds by reference are read from it in place (gfx::TriangleList).
  const gfx::TriangleList* TriangleRuns = nullptr;

  static Primitives Of(const gfx::Canvas& canvas);
  // The text's runs when the lists hold all of them, else empty.
  std::span<const gfx::TextRun> RunsOf(const gfx::Text& text) const;
};

class Builder {
 public:
  // A builder for a window whose canvas is still empty; the canvas must
  // outlive it.
  static Builder New(gfx::Canvas& canvas);
  explicit Builder(gfx::Canvas& canvas);
  Builder(Builder&&) = default;

  // One pass: the frame for the canvas as recorded now. A failed store
  // update is repaired by one resync; when that fails too the error comes
  // back and nothing of the pass is published (the runtime reports it as an
  // inconsistent render state). The new scene and store stay for the next
  // pass.
  support::Result<platform::Frame> Build();
  // Rebuilds scene and store from this pass's kept shapes.
  support::Result<render::Update> Resync();
  // After a pass, before the backend applies its frame: compaction and
  // buffer release. Keeps everything the frame views alive (see above).
  void Trim();

  // The store's whole instance list; valid until the next Build.
  std::span<const render::Rectangle> Rectangles() const;
  // The labels of the last label build (never null).
  platform::TextLabels Labels() const { return labels_; }
  // The layer plus the layer shift of a pass with a backdrop; 0xFFFF stays.
  uint16_t PlatformLayer(uint16_t layer) const;
  // Once, at window creation: every label carrying pixel bytes uploads.
  void MarkInitialBitmapUploads();
  // Records this pass's label content as the last one.
  void saveContent();
  int64_t Resyncs() const { return resyncs_; }

 private:
  friend struct BuilderTestAccess;

  // One unit of the pass's paint order, one scene node each: a rectangle,
  // triangle or shadow, or a whole icon run (an icon node, whose instances
  // are its triangles).
  struct shapeRef {
    int32_t index = 0;
    bool triangle = false;
    bool shadow = false;
    bool run = false;  // index into clippedRuns_
  };
  // A painted icon kept whole: the shared list's triangles moved by origin,
  // all of the list's layer and clip. The scene's icon node takes the same
  // list (its triangles), so no copy is made for it.
  struct keptRun {
    gfx::PaintedIconList list;
    gfx::Point origin;
    uint16_t layer = 0;
    uint32_t unit = 0;  // its index in order_
    // An icon its clip cuts: every instance carries the clip (the list's
    // ClipOf), as a cut triangle recorded alone does.
    bool clipped = false;
    gfx::Rect clip{};
  };
  // What culling needs of a painted list, worked out once per list: the box
  // of its triangles (relative to the run's origin) and whether any has an
  // antialiased edge. Holding the list keeps its address, the memo's key,
  // from being reused.
  struct runExtent {
    gfx::PaintedIconList list;
    gfx::Rect box;
    bool edges = false;
  };

  struct instanceState {
    uint16_t layer = 0;
    bool clipped = false;
    scene::Rect clip;
  };
  struct Tails {
    int64_t labels = 0, lastTexts = 0, lastImages = 0, clippedImages = 0;
  };
  struct Range {
    int first = 0;
    int end = 0;
  };

  support::Result<platform::Frame> build(const Primitives& in);
  void resetScene();
  support::Result<render::Update> resync();
  support::Result<render::Update> drainAndApply();

  // Culling.
  void applyClipping(const Primitives& in);
  void appendRectangle(const gfx::Rectangle& r);
  void appendTriangle(const gfx::Triangle& t, float scale);
  void appendTriangleRun(const gfx::TriangleList& list, const gfx::TriangleRun& run, float scale);
  const runExtent* extentOf(const gfx::PaintedIconList& list);
  // Appends a unit of `nodes` instances to order_.
  void pushUnit(shapeRef ref, size_t nodes) {
    order_.push_back(ref);
    nodes_ += nodes;
  }
  void appendShadow(const gfx::Shadow& s);
  void appendImage(const gfx::Image& image, float scale);
  // `at` is the text's index in the pass's text list.
  void appendText(const gfx::Text& text, uint32_t at, const Primitives& in, float scale);
  // A text the last build kept, taken over unchanged (textsKept_).
  void keepText(const gfx::Text& text, const Primitives& in, float scale);
  void appendCellGlyphs(const gfx::Text& text, const Primitives& in, float scale);

  // Diffing.
  void syncShapes();
  bool drawnBy(const render::Rectangle& instance, const shapeRef& ref) const;
  bool sameRun(const keptRun& shown, const keptRun& kept) const;
  // Whether unit `unit` of the pass is what a shown unit of the scene shows.
  // `was` is the shown unit's icon (null when it is none), `at` the index of
  // its record.
  bool sameUnit(size_t unit, const keptRun* was, std::span<const render::Rectangle> instances,
                size_t at) const;
  size_t unitNodes(size_t unit) const;
  void setShape(scene::ID id, const shapeRef& ref);
  void setRectangle(scene::ID id, const gfx::Rectangle& r);
  scene::ID insertShape(scene::ID parent, scene::ID previous, const shapeRef& ref);

  // Stamping.
  instanceState shapeState(const shapeRef& ref) const;
  Range stampState();
  Range stampBySlot();
  render::Update widenUpdate(render::Update update, Range range) const;

  // Labels.
  void syncLabels(const Primitives& in);
  void appendTextLabel(uint32_t gen, uint32_t before, const gfx::Text& text, const Primitives& in);
  void appendImageLabel(int32_t index, uint32_t before);
  void appendTextureLabel(int32_t index, uint32_t before, const gfx::Image& image);
  bool bitmapUpload(const gfx::Image& image) const;
  [[gnu::always_inline]] platform::TextLabel& nextLabel();
  // nextLabel past the list's length: one more label.
  [[gnu::noinline]] platform::TextLabel& growLabels();
  std::vector<platform::TextLabel>& writableLabels();

  // Content tracking.
  bool sameAsLastContent(const Primitives& in) const;
  void saveContent(const Primitives& in);
  CellReplacement replaceCellGlyphs(std::string_view value, std::span<const gfx::TextRun> runs);

  gfx::Canvas& canvas_;
  scene::Scene graph_;
  render::Store renderer_;
  render::Store retired_;  // replaced by a trim's resync; kept until the next Build
  int64_t store_limit_ = render::Store::kInstanceLimit;
  std::vector<scene::Change> changes_;
  int64_t resyncs_ = 0;
  gfx::FrameList<scene::ID> shapeIDs_;
  platform::TextLabels labels_;
  std::shared_ptr<std::vector<platform::TextLabel>> label_store_[2];
  std::vector<platform::TextLabel>* building_ = nullptr;
  size_t building_len_ = 0;
  gfx::FrameList<gfx::Text> lastTexts_;
  gfx::FrameList<gfx::TextRun> lastRuns_;
  uint32_t lastFontGeneration_ = 0;
  gfx::FrameList<gfx::Image> lastImages_;
  gfx::FrameList<int32_t> labelImage_;
  gfx::FrameList<int32_t> lastLabelImage_;
  gfx::FrameList<uint32_t> lastTextBefores_, lastImageBefores_;
  std::vector<instanceState> stateBySlot_;
  uint16_t layerShift_ = 0;
  cellReplaceMemo cellReplace_;
  gfx::FrameList<gfx::TextRun> overhangRuns_;
  gfx::FrameList<gfx::Rectangle> clipped_;
  gfx::FrameList<gfx::Triangle> clippedPaths_;
  gfx::FrameList<gfx::Shadow> clippedSoft_;
  gfx::FrameList<shapeRef> order_;
  // The pass's instances (an icon counts its triangles): the labels' count
  // of instances painted before them.
  size_t nodes_ = 0;
  gfx::FrameList<keptRun> clippedRuns_;
  // What the scene shows (shapeIDs_ names its nodes, the store holds one
  // record for each): the last pass's clippedRuns_ and its number of units.
  gfx::FrameList<keptRun> shownRuns_;
  size_t shownUnits_ = 0;
  std::unordered_map<const gfx::PaintedIcon*, runExtent> runExtents_;
  gfx::FrameList<gfx::Rectangle> blocks_;
  gfx::FrameList<gfx::Triangle> strokes_;
  // The texts the clip keeps, by their index in the pass's text list (they
  // are read there, not copied: lastTexts_ holds the one copy a label
  // build saves).
  gfx::FrameList<uint32_t> clippedTexts_;
  gfx::FrameList<gfx::Image> clippedImages_;
  gfx::FrameList<uint32_t> clippedTextBefores_, clippedImageBefores_;
  Tails tails_;
  // The canvas frame the last build read, whether that build's kept texts
  // (clippedTexts_) are the canvas's and the last label content holds them
  // (lastTexts_), and whether this build takes them over as they are: the
  // canvas says its texts have not changed since that frame.
  uint32_t builtEpoch_ = 0;
  bool textsSaved_ = false;
  bool textsKept_ = false;
};

}  // namespace nodra::framebuild
