/*
 * Implements the reference-counted picture cache, its key hash and the pixel scan for ink bounds.
 * A picture enters through store with one reference, gains more through acquire, and joins the
 * tail of a doubly linked idle list when release drops the last one. Eviction takes pictures from
 * the head of that list, so one in use is never destroyed by it. The idle byte total must change
 * together with the list, and unlink leaves that to its callers.
 */
#include "nodra/internal/platform/pictures.h"

#include <bit>
#include <cstring>

namespace nodra::platform {
namespace {

// FNV-1a over the text, then the fields mixed in one by one.
uint64_t mixHash(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

}  // namespace

size_t pictureKeyHash::operator()(const labelPictureKeyView& k) const {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : k.value) h = (h ^ c) * 1099511628211ull;
  const pictureKeyFields& f = k.fields;
  // Adding zero turns −0 into +0: equal keys must hash alike.
  for (double c : f.color) h = mixHash(h, std::bit_cast<uint64_t>(c + 0.0));
  h = mixHash(h, std::bit_cast<uint32_t>(f.size + 0.0f));
  h = mixHash(h, std::bit_cast<uint32_t>(f.weight + 0.0f));
  h = mixHash(h, std::bit_cast<uint32_t>(f.scale + 0.0f));
  // Going through uint32_t stops a negative int from sign-extending over the other half of the
  // word.
  h = mixHash(h, uint64_t(uint32_t(f.width)) << 32 | uint32_t(f.height));
  h = mixHash(h, uint64_t(uint32_t(f.skip)) << 32 | uint32_t(f.baseline));
  h = mixHash(h, uint64_t(f.fontGeneration) << 32 | f.nativeGeneration);
  h = mixHash(h, uint64_t(f.renderingGeneration) << 2 | uint64_t(f.italic) << 1 | f.allowLCD);
  return size_t(h);
}

int64_t pictureCost(size_t text_length, int width, int height) {
  // Widening before multiplying keeps the pixel product out of int range limits. Ten bytes of text
  // and 100 × 20 pixels cost 10 + 8000 + 320 = 8330.
  return int64_t(text_length) + int64_t(width) * height * 4 + 320;
}

void labelPicture::release() {
  // The picture may be destroyed during this call, so nothing may touch it afterwards.
  if (cache) cache->release(this);
}

labelPicture* labelPictureCache::acquire(const labelPictureKeyView& key) {
  if (!entries_ || !key.usable()) return nullptr;
  auto it = entries_->find(key);
  if (it == entries_->end()) return nullptr;
  labelPicture* p = it->second.get();
  // No references means the picture is in the idle list; it must leave before it is handed out, or
  // eviction could destroy it while in use.
  if (p->refs == 0) {
    unlink(p);
    idleBytes_ -= p->bytes;
  }
  ++p->refs;
  return p;
}

labelPicture* labelPictureCache::store(const labelPictureKeyView& key,
                                       std::unique_ptr<labelPicture> picture) {
  if (!key.usable()) return nullptr;
  if (labelPicture* known = acquire(key)) return known;
  if (!entries_) entries_ = std::make_unique<Map>();
  labelPicture* p = picture.get();
  // The text is copied before the map entry is made, because the entry's key views this copy.
  // Width and height must already be set, as the cost is fixed here.
  p->key.value.assign(key.value);
  p->key.fields = key.fields;
  p->cache = this;
  p->refs = 1;
  p->bytes = pictureCost(p->key.value.size(), p->width, p->height);
  p->previous = p->next = nullptr;
  entries_->emplace(p->key.view(), std::move(picture));
  return p;
}

void labelPictureCache::release(labelPicture* p) {
  // A surplus release is ignored, so a picture is not linked into the idle list twice.
  if (!p || p->refs <= 0) return;
  if (--p->refs > 0) return;
  p->previous = newest_;
  p->next = nullptr;
  if (newest_) {
    newest_->next = p;
  } else {
    oldest_ = p;
  }
  newest_ = p;
  idleBytes_ += p->bytes;
  // This can destroy p itself: a 2048 × 1024 picture costs more than the limit on its own.
  evict(kIdlePictureBytes);
}

void labelPictureCache::unlink(labelPicture* p) {
  if (p->previous) {
    p->previous->next = p->next;
  } else if (oldest_ == p) {
    // The ends move only if they point at p, so unlinking a picture that is not in the list
    // changes nothing.
    oldest_ = p->next;
  }
  if (p->next) {
    p->next->previous = p->previous;
  } else if (newest_ == p) {
    newest_ = p->previous;
  }
  p->previous = p->next = nullptr;
}

void labelPictureCache::evict(int64_t limit) {
  while (oldest_ && idleBytes_ > limit) {
    labelPicture* p = oldest_;
    unlink(p);
    idleBytes_ -= p->bytes;
    // The entry owns the picture: erasing it releases the texture. Found
    // first, as the entry's key views the picture's own text.
    auto it = entries_->find(p->key.view());
    if (it != entries_->end()) entries_->erase(it);
  }
  if (entries_ && entries_->empty()) entries_.reset();
}

InkBox picturePixelBounds(std::span<const uint8_t> pixels, int width, int height) {
  int x0 = width, x1 = 0, y0 = height, y1 = 0;
  const size_t row = size_t(width > 0 ? width : 0) * 4;
  for (int y = 0; y < height; ++y) {
    const uint8_t* r = pixels.data() + size_t(y) * row;
    // Whole pixels as 32-bit words: a pixel counts when any byte is set.
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x) {
      uint32_t v;
      std::memcpy(&v, r + size_t(x) * 4, 4);
      if (v != 0) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    // Stops at first, which is known to hold ink, so last is always found. Ink in columns 1 and 2
    // gives x0 = 1 and x1 = 3.
    for (int x = width - 1; x >= first; --x) {
      uint32_t v;
      std::memcpy(&v, r + size_t(x) * 4, 4);
      if (v != 0) {
        last = x;
        break;
      }
    }
    x0 = first < x0 ? first : x0;
    x1 = last + 1 > x1 ? last + 1 : x1;
    y0 = y < y0 ? y : y0;
    y1 = y + 1;
  }
  // Any row with ink sets y1 to at least 1, so zero means there was none.
  if (y1 == 0) return {};
  return {x0, y0, x1, y1};
}

bool allowLCD(bool has_window, bool composition, double background_alpha) {
  return (has_window && !composition) || background_alpha >= 1;
}

}  // namespace nodra::platform
