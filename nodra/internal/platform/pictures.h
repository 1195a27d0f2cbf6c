// Portable half of the label picture cache: the key a plain label's picture
// is found by, the cache of immutable pictures (every picture in use or idle,
// the idle ones in a list, least recently released first, bounded by their
// cost), and the ink box a picture keeps of its label window's pixels.
//
// A picture holds its GPU texture through an opaque handle that the backend
// fills; the cache only keeps it alive and drops it when the picture is
// evicted. The cache owns its pictures; label slots hold plain pointers and
// give their reference back with release.
//
// Lookups take a key view whose text is a string_view into the label: a hit
// or a miss allocates nothing; only store copies the text.
//
// Threading: one thread (the window's user-interface thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nodra::platform {

// Every field of a picture key but its text. Floating fields compare as
// numbers, so a not-a-number field never equals anything, not even itself.
struct pictureKeyFields {
  double color[4] = {};  // red, green, blue, alpha
  float size = 0;        // FontSize × scale, device pixels
  float weight = 0;
  float scale = 0;
  int width = 0, height = 0;  // the label window
  int skip = 0;               // the window's first column
  int baseline = 0;
  uint32_t fontGeneration = 0;       // the label's
  uint32_t nativeGeneration = 0;     // the text engine's
  uint32_t renderingGeneration = 0;  // the renderer's text generation
  bool italic = false;
  bool allowLCD = false;
  bool operator==(const pictureKeyFields&) const = default;
};

// A key whose text lives elsewhere (the label's).
struct labelPictureKeyView {
  std::string_view value;
  pictureKeyFields fields;
  // Keys with a not-a-number field are never stored or looked up.
  bool usable() const { return fields == fields; }
};

// The key a picture is stored under; owns its text.
struct labelPictureKey {
  std::string value;
  pictureKeyFields fields;
  labelPictureKeyView view() const { return {value, fields}; }
};

inline bool operator==(const labelPictureKeyView& a, const labelPictureKeyView& b) {
  return a.fields == b.fields && a.value == b.value;
}

struct pictureKeyHash {
  using is_transparent = void;
  size_t operator()(const labelPictureKeyView& k) const;
  size_t operator()(const labelPictureKey& k) const { return (*this)(k.view()); }
};

struct pictureKeyEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return view(a) == view(b);
  }

 private:
  static labelPictureKeyView view(const labelPictureKeyView& k) { return k; }
  static labelPictureKeyView view(const labelPictureKey& k) { return k.view(); }
};

class labelPictureCache;

// One immutable picture: the ink box of a label window, on the GPU.
struct labelPicture {
  labelPictureKey key;
  labelPictureCache* cache = nullptr;  // the cache that holds it (outlives it)
  // The backend's texture and view; destroyed with the picture.
  std::shared_ptr<void> texture;
  int x = 0, y = 0, width = 1, height = 1;  // the ink box in the label window
  bool lcd = false;                         // per-channel coverage
  bool complete = false;                    // the line's ink ends inside the window
  int refs = 0;                             // label slots using it
  int64_t bytes = 0;                        // its cost
  labelPicture* previous = nullptr;         // idle list neighbours
  labelPicture* next = nullptr;

  // Gives back one slot's reference (the cache's release).
  void release();
};

// A picture's cost: its text, its pixels and 320 bytes of bookkeeping.
int64_t pictureCost(size_t text_length, int width, int height);

// Idle pictures above this many bytes are evicted on every release.
inline constexpr int64_t kIdlePictureBytes = 8388608;

class labelPictureCache {
 public:
  // Keyed by a view of each picture's own key: the picture is never moved
  // and its key never changes, so the text is held once.
  using Map = std::unordered_map<labelPictureKeyView, std::unique_ptr<labelPicture>,
                                 pictureKeyHash, pictureKeyEqual>;

  labelPictureCache() = default;
  ~labelPictureCache() = default;
  labelPictureCache(const labelPictureCache&) = delete;
  labelPictureCache& operator=(const labelPictureCache&) = delete;

  // The picture of the key with one more reference (taken out of the idle
  // list when it was idle), or null.
  labelPicture* acquire(const labelPictureKeyView& key);
  // Enters a new picture under its key (text copied) with one reference.
  // When the key is already present that picture is acquired instead and
  // `picture` dropped.
  labelPicture* store(const labelPictureKeyView& key, std::unique_ptr<labelPicture> picture);
  // One reference less; at none the picture becomes the newest idle one and
  // idle pictures beyond kIdlePictureBytes are evicted.
  void release(labelPicture* picture);
  // Destroys the least recently released idle pictures until at most
  // `limit` idle bytes remain; an empty map is dropped.
  void evict(int64_t limit);
  // Takes an idle picture out of the idle list (its cost stays counted).
  void unlink(labelPicture* picture);

  const Map* entries() const { return entries_.get(); }
  size_t size() const { return entries_ ? entries_->size() : 0; }
  labelPicture* oldest() const { return oldest_; }
  labelPicture* newest() const { return newest_; }
  int64_t idleBytes() const { return idleBytes_; }

 private:
  std::unique_ptr<Map> entries_;
  labelPicture* oldest_ = nullptr;
  labelPicture* newest_ = nullptr;
  int64_t idleBytes_ = 0;
};

// The smallest box (x0, y0) .. (x1, y1) (exclusive) of the pixels whose four
// bytes are not all zero, in width × height BGRA rows of width × 4 bytes;
// (0, 0, 1, 1) when every pixel is zero.
struct InkBox {
  int X0 = 0, Y0 = 0, X1 = 1, Y1 = 1;
  bool operator==(const InkBox&) const = default;
};
InkBox picturePixelBounds(std::span<const uint8_t> pixels, int width, int height);

// Subpixel text is allowed when the renderer has a window and does not
// present through composition, or when its background is opaque.
bool allowLCD(bool has_window, bool composition, double background_alpha);

}  // namespace nodra::platform
