/*
 * Turns raw change records into a bounded queue of distinct names that a reader drains.
 * parseNotifications decodes each record and hands its name to post, or gives up with postResync.
 * Both decide under mu_ whether the queue was quiet and call wake_ only after unlocking, so a wake
 * function may itself call Drain. Close sets closed_ before it stops the backend, so a post that
 * takes the lock later is dropped.
 */
#include "nodra/internal/filewatch/watch.h"

#include <algorithm>
#include <utility>

#include "nodra/internal/filewatch/backend.h"
#include "support/utf.h"

namespace nodra::filewatch {

Watch::Watch(WakeFunc wake, bool tree, SkipFunc skip)
    : wake_(std::move(wake)), tree_(tree), skip_(std::move(skip)), seen_(kSlots, 0) {
  NODRA_CHECK(wake_ != nullptr, "filewatch: a wake function is required");
  names_.reserve(kMaxNames);
}

Watch::~Watch() { (void)Close(); }

size_t Watch::slotOf(std::string_view name, size_t hash) const {
  // Linear probing from the hash's low bits: hash 2049 starts at slot 1 of 2048. At most 1024
  // slots are taken, so an empty one ends the loop.
  size_t slot = hash & (kSlots - 1);
  while (uint32_t at = seen_[slot]) {
    const Name& n = names_[at - 1];
    if (n.hash == hash && nameAt(at - 1) == name) return slot;
    slot = (slot + 1) & (kSlots - 1);
  }
  return slot;
}

void Watch::clearLocked() {
  // seen_ is all zeros whenever names_ is empty, so clearing an empty queue skips the fill.
  if (!names_.empty()) std::fill(seen_.begin(), seen_.end(), 0);
  names_.clear();
  arena_.clear();
}

void Watch::post(std::string_view name) {
  if (skip_) {
    for (size_t start = 0;;) {
      size_t end = name.find('/', start);
      // For "sub/inner" skip_ sees "sub", then "inner"; at the last component end is npos and
      // substr clamps the length.
      if (skip_(name.substr(start, end - start))) return;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  const size_t hash = std::hash<std::string_view>{}(name);
  bool wake = false;
  {
    std::scoped_lock lock(mu_);
    if (closed_ || resync_) return;
    // resync_ is false here, so no names means quiet; this must be read before the push below.
    const bool quiet = names_.empty();
    const size_t slot = slotOf(name, hash);
    if (seen_[slot] != 0) return;
    // Tested after the duplicate check, so a repeated name never overflows a full queue; the
    // 1025th distinct one does.
    if (names_.size() >= kMaxNames) {
      clearLocked();
      resync_ = true;
    } else {
      names_.push_back({uint32_t(arena_.size()), uint32_t(name.size()), hash});
      arena_.append(name);
      seen_[slot] = uint32_t(names_.size());
    }
    wake = quiet;
  }
  if (wake) wake_();
}

void Watch::postResync() {
  bool wake = false;
  {
    std::scoped_lock lock(mu_);
    if (closed_) return;
    wake = names_.empty() && !resync_;
    clearLocked();
    resync_ = true;
  }
  if (wake) wake_();
}

void Watch::Drain(Changes& out) {
  std::scoped_lock lock(mu_);
  out.Names.resize(names_.size());
  for (size_t i = 0; i < names_.size(); i++) out.Names[i].assign(nameAt(uint32_t(i)));
  out.Resync = resync_;
  clearLocked();
  resync_ = false;
}

Changes Watch::Drain() {
  Changes out;
  Drain(out);
  return out;
}

support::Status Watch::Close() {
  std::unique_ptr<backend> back;
  {
    std::scoped_lock lock(mu_);
    if (closed_) return support::Ok();
    closed_ = true;
    // Moved out under the lock but closed after it: the task may need mu_ in post before it can
    // end.
    back = std::move(back_);
    clearLocked();
  }
  if (back) back->close();
  return support::Ok();
}

support::Result<std::unique_ptr<Watch>> openWatch(std::string_view path, bool tree, SkipFunc skip,
                                                  WakeFunc wake) {
  if (!wake) return support::Err("filewatch: a wake function is required");
  auto w = std::make_unique<Watch>(std::move(wake), tree, std::move(skip));
  ASSIGN_OR_RETURN(std::unique_ptr<backend> back, openBackend(path, *w));
  std::scoped_lock lock(w->mu_);
  w->back_ = std::move(back);
  return w;
}

namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Appends the UTF-16LE name of `units` code units at p to out as UTF-8, with
// "\" turned into "/"; an unpaired surrogate becomes U+FFFD.
void appendName(const uint8_t* p, size_t units, std::string& out) {
  for (size_t i = 0; i < units; i++) {
    char32_t u = char32_t(p[2 * i]) | char32_t(p[2 * i + 1]) << 8;
    if (u < 0x80) {
      out.push_back(u == '\\' ? '/' : char(u));
      continue;
    }
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      char32_t lo = char32_t(p[2 * i + 2]) | char32_t(p[2 * i + 3]) << 8;
      if (lo >= 0xDC00 && lo < 0xE000) {
        // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        support::AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i++;
        continue;
      }
    }
    support::AppendRune(out, u);  // an unpaired surrogate appends U+FFFD
  }
}

}  // namespace

void parseNotifications(Watch& w, std::span<const uint8_t> buf) {
  constexpr size_t kHeader = 12;
  std::string name;
  const uint8_t* p = buf.data();
  size_t left = buf.size();
  while (left >= kHeader) {
    const uint32_t next = le32(p);
    const uint32_t action = le32(p + 4);
    const uint32_t size = le32(p + 8);
    // left is at least kHeader here, so the subtraction cannot wrap.
    if (size % 2 != 0 || size > left - kHeader) {
      w.postResync();
      return;
    }
    if (action >= 1 && action <= 5 && size >= 2) {
      name.clear();
      appendName(p + kHeader, size / 2, name);
      w.post(name);
    }
    if (next == 0 || next > left) return;
    // next is nonzero and at most left, so left shrinks on every pass and the loop ends.
    p += next;
    left -= next;
  }
}

}  // namespace nodra::filewatch
