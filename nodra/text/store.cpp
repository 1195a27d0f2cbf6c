#include "nodra/text/store.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "nodra/internal/bidi/bidi.h"
#include "nodra/internal/grapheme/grapheme.h"
#include "nodra/text/utf8.h"
#include "support/errors.h"
#include "support/format.h"

namespace nodra::text {
namespace {

struct Measured {
  StoreSums sums;
  int64_t bidi = 0;
};

// Counts a stretch of valid UTF-8.
Measured Measure(const char* p, int64_t n) {
  Measured m;
  m.sums.bytes = n;
  int64_t i = 0;
  while (i < n) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      m.sums.runes++;
      m.sums.units++;
      if (c == '\n') m.sums.newlines++;
      i++;
      continue;
    }
    DecodedValid d = DecodeValid(p + i);
    m.sums.runes++;
    m.sums.units += d.rune >= 0x10000 ? 2 : 1;
    if (bidi::NeedsBidiRune(static_cast<int32_t>(d.rune))) m.bidi++;
    i += d.size;
  }
  return m;
}

int64_t CountNewlines(const char* p, int64_t n) { return std::count(p, p + n, '\n'); }

// Position just past the nth rune starting at byte o (valid UTF-8, n runes exist).
int64_t Forward(const char* p, int64_t o, int64_t n) {
  while (n > 0) {
    o += Utf8Len(static_cast<unsigned char>(p[o]));
    n--;
  }
  return o;
}

int64_t Backward(const char* p, int64_t o, int64_t n) {
  while (n > 0) {
    o--;
    while (IsContinuation(p[o])) o--;
    n--;
  }
  return o;
}

}  // namespace

RuneStore::RuneStore(StoreOptions options) : options_(options) {
  SUPPORT_CHECK(options_.leaf_bytes >= 8, "text: leaf size below 8 bytes");
}

std::pair<RuneStore, bool> RuneStore::New(std::string_view text, StoreOptions options) {
  RuneStore s(options);
  bool valid = support::ValidUTF8(text);
  if (valid) {
    s.SplitLeaves(text.data(), static_cast<int64_t>(text.size()), s.leaves_);
  } else {
    ByteBuffer fixed;
    fixed.reserve(text.size() + text.size() / 2);
    while (!text.empty()) {
      support::DecodedRune d = support::DecodeRune(text);
      AppendUtf8(fixed, d.rune);
      text.remove_prefix(d.size);
    }
    s.SplitLeaves(fixed.data(), static_cast<int64_t>(fixed.size()), s.leaves_);
  }
  for (const StoreLeaf& leaf : s.leaves_) {
    s.total_.Add(leaf.sizes);
    s.bidi_ += leaf.bidi;
  }
  return {std::move(s), valid};
}

void RuneStore::SplitLeaves(const char* p, int64_t len, ZeroingVector<StoreLeaf>& out) const {
  if (len == 0) return;
  int64_t cut = Cut();
  int64_t n = std::max<int64_t>(1, (len + cut - 1) / cut);
  int64_t rest = len;
  int64_t pos = 0;
  for (int64_t i = 0; rest > 0; i++) {
    int64_t parts = std::max<int64_t>(1, n - i);
    int64_t size = std::min(rest, (rest + parts - 1) / parts);
    while (size < rest && IsContinuation(p[pos + size])) size++;
    StoreLeaf leaf;
    leaf.text.assign(p + pos, p + pos + size);
    Measured m = Measure(p + pos, size);
    leaf.sizes = m.sums;
    leaf.bidi = m.bidi;
    out.push_back(std::move(leaf));
    pos += size;
    rest -= size;
  }
}

// ---- prefix sums -------------------------------------------------------------

void RuneStore::Sum() {
  if (tree_valid_) return;
  auto n = static_cast<int64_t>(leaves_.size());
  tree_.assign(n + 1, StoreSums{});
  for (int64_t i = 1; i <= n; i++) {
    tree_[i].Add(leaves_[i - 1].sizes);
    int64_t j = i + (i & -i);
    if (j <= n) tree_[j].Add(tree_[i]);
  }
  tree_high_ = n > 0 ? static_cast<int64_t>(std::bit_floor(static_cast<uint64_t>(n))) : 0;
  tree_valid_ = true;
}

StoreSums RuneStore::Prefix(int64_t k) const {
  StoreSums s;
  for (int64_t i = k; i > 0; i -= i & -i) s.Add(tree_[i]);
  return s;
}

void RuneStore::TreeAdd(int64_t k, const StoreSums& delta) {
  auto n = static_cast<int64_t>(leaves_.size());
  for (int64_t i = k + 1; i <= n; i += i & -i) tree_[i].Add(delta);
}

template <class F>
std::pair<int64_t, StoreSums> RuneStore::FindLeaf(int64_t x, F field) const {
  auto n = static_cast<int64_t>(leaves_.size());
  int64_t pos = 0;
  StoreSums acc;
  for (int64_t step = tree_high_; step > 0; step >>= 1) {
    int64_t next = pos + step;
    if (next <= n && field(acc) + field(tree_[next]) <= x) {
      pos = next;
      acc.Add(tree_[next]);
    }
  }
  return {pos, acc};
}

void RuneStore::Edited(int64_t k, int64_t o, bool structural) {
  if (structural) tree_valid_ = false;
  if (k < cursor_.leaf || (k == cursor_.leaf && o < cursor_.offset) ||
      cursor_.leaf >= static_cast<int64_t>(leaves_.size())) {
    cursor_ = StoreCursor{};
  }
  read_ = 0;
  read_start_ = 0;
  read_end_ = -1;
}

// ---- seeking -----------------------------------------------------------------

std::pair<int64_t, int64_t> RuneStore::Seek(int64_t i) {
  auto n = static_cast<int64_t>(leaves_.size());
  int64_t k;
  int64_t base;
  if (cursor_.leaf >= 0 && cursor_.leaf < n && i >= cursor_.base.runes &&
      i < cursor_.base.runes + leaves_[cursor_.leaf].sizes.runes) {
    k = cursor_.leaf;
    base = cursor_.base.runes;
  } else {
    Sum();
    auto [leaf, acc] = FindLeaf(i, [](const StoreSums& s) { return s.runes; });
    k = leaf;
    base = acc.runes;
    if (k != cursor_.leaf) cursor_ = StoreCursor{k, base, 0, acc};
  }
  int64_t offset = Walk(k, base, i);
  cursor_.leaf = k;
  cursor_.index = i;
  cursor_.offset = offset;
  return {k, offset};
}

int64_t RuneStore::Walk(int64_t k, int64_t base, int64_t i) {
  const StoreLeaf& leaf = leaves_[k];
  // A leaf of ASCII alone has one byte a rune.
  if (leaf.sizes.runes == leaf.sizes.bytes) return i - base;
  const char* p = leaf.text.data();
  int64_t end = base + leaf.sizes.runes;
  // Candidates: cursor, leaf start, leaf end (ties in that order).
  int64_t from_index = base;
  int64_t from_offset = 0;
  int64_t best = i - base;
  if (cursor_.leaf == k) {
    int64_t d = std::abs(i - cursor_.index);
    if (d <= best) {
      best = d;
      from_index = cursor_.index;
      from_offset = cursor_.offset;
    }
  }
  if (end - i < best) {
    from_index = end;
    from_offset = leaf.sizes.bytes;
  }
  if (i >= from_index) return Forward(p, from_offset, i - from_index);
  return Backward(p, from_offset, from_index - i);
}

std::pair<int64_t, int64_t> RuneStore::SeekEdge(int64_t i) {
  if (i < total_.runes) return Seek(i);
  auto last = static_cast<int64_t>(leaves_.size()) - 1;
  return {last, leaves_[last].sizes.bytes};
}

// ---- queries -----------------------------------------------------------------

char32_t RuneStore::At(int64_t i) {
  auto [k, o] = Seek(i);
  return DecodeValid(leaves_[k].text.data() + o).rune;
}

RuneList& RuneStore::AppendSlice(RuneList& list, int64_t start, int64_t end) {
  if (start >= end) return list;
  auto [k, o] = Seek(start);
  int64_t left = end - start;
  list.reserve(list.size() + left);
  while (left > 0) {
    const StoreLeaf& leaf = leaves_[k];
    const char* p = leaf.text.data();
    auto len = static_cast<int64_t>(leaf.text.size());
    while (o < len && left > 0) {
      DecodedValid d = DecodeValid(p + o);
      list.push_back(d.rune);
      o += d.size;
      left--;
    }
    k++;
    o = 0;
  }
  return list;
}

RuneList RuneStore::Slice(int64_t start, int64_t end) {
  RuneList list;
  if (end > start) list.reserve(end - start);
  AppendSlice(list, start, end);
  return list;
}

TextString RuneStore::String() {
  TextString out;
  out.reserve(total_.bytes);
  WriteBytes(out, 0, total_.bytes);
  return out;
}

void RuneStore::WriteBytes(TextString& out, int64_t from, int64_t to) {
  if (from >= to) return;
  Sum();
  auto [k, acc] = FindLeaf(from, [](const StoreSums& s) { return s.bytes; });
  int64_t off = from - acc.bytes;
  int64_t left = to - from;
  while (left > 0) {
    const StoreLeaf& leaf = leaves_[k];
    int64_t take = std::min(left, static_cast<int64_t>(leaf.text.size()) - off);
    out.append(leaf.text.data() + off, take);
    left -= take;
    k++;
    off = 0;
  }
}

int64_t RuneStore::ByteOffset(int64_t i) {
  if (i <= 0) return 0;
  if (i >= total_.runes) return total_.bytes;
  auto [k, o] = Seek(i);
  return cursor_.base.bytes + o;
}

int64_t RuneStore::RuneIndex(int64_t b) {
  if (b <= 0) return 0;
  if (b >= total_.bytes) return total_.runes;
  Sum();
  auto [k, acc] = FindLeaf(b, [](const StoreSums& s) { return s.bytes; });
  const char* p = leaves_[k].text.data();
  int64_t rel = b - acc.bytes;
  if (leaves_[k].sizes.runes == leaves_[k].sizes.bytes) return acc.runes + rel;
  // Runes whose last byte lies before b: rune starts before b, less one when b
  // falls inside a rune.
  int64_t starts = 0;
  for (int64_t j = 0; j < rel; j++) {
    if (!IsContinuation(p[j])) starts++;
  }
  if (IsContinuation(p[rel])) starts--;
  return acc.runes + starts;
}

std::pair<int64_t, bool> RuneStore::RuneAtUTF16(int64_t u) {
  if (u <= 0) return {0, true};
  if (u >= total_.units) return {total_.runes, u == total_.units};
  Sum();
  auto [k, acc] = FindLeaf(u, [](const StoreSums& s) { return s.units; });
  const char* p = leaves_[k].text.data();
  int64_t index = acc.runes;
  int64_t count = acc.units;
  int64_t o = 0;
  while (count < u) {
    auto c = static_cast<unsigned char>(p[o]);
    int64_t size = Utf8Len(c);
    int64_t w = size == 4 ? 2 : 1;
    if (count + w > u) return {index, false};
    count += w;
    index++;
    o += size;
  }
  return {index, true};
}

int64_t RuneStore::LineStart(int64_t i) {
  i = std::min(i, total_.runes);
  if (i <= 0) return 0;
  auto [k, o] = SeekEdge(i);
  while (true) {
    const StoreLeaf& leaf = leaves_[k];
    const char* p = leaf.text.data();
    bool whole = o == static_cast<int64_t>(leaf.text.size());
    if (!whole || leaf.sizes.newlines > 0) {
      for (int64_t j = o - 1; j >= 0; j--) {
        if (p[j] == '\n') return i - CountRunes(p + j + 1, o - j - 1);
      }
    }
    if (k == 0) return 0;
    i -= whole ? leaf.sizes.runes : CountRunes(p, o);
    k--;
    o = static_cast<int64_t>(leaves_[k].text.size());
  }
}

int64_t RuneStore::LineEnd(int64_t i) {
  if (i >= total_.runes) return total_.runes;
  i = std::max<int64_t>(i, 0);
  auto [k, o] = Seek(i);
  auto n = static_cast<int64_t>(leaves_.size());
  while (k < n) {
    const StoreLeaf& leaf = leaves_[k];
    const char* p = leaf.text.data();
    auto len = static_cast<int64_t>(leaf.text.size());
    if (o == 0 && leaf.sizes.newlines == 0) {
      i += leaf.sizes.runes;
    } else {
      const void* hit = std::memchr(p + o, '\n', len - o);
      if (hit != nullptr) {
        auto at = static_cast<const char*>(hit) - p;
        return i + CountRunes(p + o, at - o);
      }
      i += CountRunes(p + o, len - o);
    }
    k++;
    o = 0;
  }
  return total_.runes;
}

int64_t RuneStore::Line(int64_t i) {
  if (i <= 0) return 0;
  if (i >= total_.runes) return total_.newlines;
  auto [k, o] = Seek(i);
  return cursor_.base.newlines + CountNewlines(leaves_[k].text.data(), o);
}

int64_t RuneStore::Next(int64_t i) {
  if (i >= total_.runes) return total_.runes;
  i = std::max<int64_t>(i, 0);
  StoreText view = GraphemeText();
  int64_t b = ByteOffset(i);
  int64_t c = grapheme::NextIn(view, b);
  return i + view.Runes(b, c);
}

int64_t RuneStore::Prev(int64_t i) {
  if (i <= 0) return 0;
  i = std::min(i, total_.runes);
  StoreText view = GraphemeText();
  int64_t b = ByteOffset(i);
  int64_t c = grapheme::PrevIn(view, b);
  return i - view.Runes(c, b);
}

StoreText RuneStore::GraphemeText() {
  Sum();
  return StoreText(this);
}

// ---- replacing ---------------------------------------------------------------

void RuneStore::Replace(int64_t start, int64_t end, std::span<const char32_t> runes) {
  scratch_.clear();
  for (char32_t r : runes) AppendUtf8(scratch_, r);
  const char* ins = scratch_.data();
  auto ins_len = static_cast<int64_t>(scratch_.size());

  if (leaves_.empty()) {
    SplitLeaves(ins, ins_len, leaves_);
    for (const StoreLeaf& leaf : leaves_) {
      total_.Add(leaf.sizes);
      bidi_ += leaf.bidi;
    }
    Edited(0, 0, true);
    return;
  }

  auto [li, lo] = SeekEdge(start);
  auto [ri, ro] = SeekEdge(end);

  if (li == ri) {
    StoreLeaf& leaf = leaves_[li];
    auto len = static_cast<int64_t>(leaf.text.size());
    int64_t size = len - (ro - lo) + ins_len;
    if (size <= options_.leaf_bytes && (size > 0 || leaves_.size() == 1)) {
      Measured removed = Measure(leaf.text.data() + lo, ro - lo);
      Measured added = Measure(ins, ins_len);
      if (ro - lo >= ins_len) {
        std::copy(ins, ins + ins_len, leaf.text.begin() + lo);
        leaf.text.erase(leaf.text.begin() + lo + ins_len, leaf.text.begin() + ro);
      } else {
        std::copy(ins, ins + (ro - lo), leaf.text.begin() + lo);
        leaf.text.insert(leaf.text.begin() + ro, ins + (ro - lo), ins + ins_len);
      }
      StoreSums delta = added.sums;
      delta.Sub(removed.sums);
      leaf.sizes.Add(delta);
      leaf.bidi += added.bidi - removed.bidi;
      total_.Add(delta);
      bidi_ += added.bidi - removed.bidi;
      if (tree_valid_) TreeAdd(li, delta);
      Edited(li, lo, false);
      return;
    }
  }

  ByteBuffer merged;
  const StoreLeaf& right = leaves_[ri];
  merged.reserve(lo + ins_len + (right.text.size() - ro));
  merged.insert(merged.end(), leaves_[li].text.begin(), leaves_[li].text.begin() + lo);
  merged.insert(merged.end(), ins, ins + ins_len);
  merged.insert(merged.end(), right.text.begin() + ro, right.text.end());
  int64_t last = ri;
  if (static_cast<int64_t>(merged.size()) < MergeBelow() &&
      last + 1 < static_cast<int64_t>(leaves_.size()) &&
      static_cast<int64_t>(merged.size() + leaves_[last + 1].text.size()) <= options_.leaf_bytes) {
    last++;
    merged.insert(merged.end(), leaves_[last].text.begin(), leaves_[last].text.end());
  }
  ZeroingVector<StoreLeaf> fresh;
  SplitLeaves(merged.data(), static_cast<int64_t>(merged.size()), fresh);
  for (int64_t k = li; k <= last; k++) {
    total_.Sub(leaves_[k].sizes);
    bidi_ -= leaves_[k].bidi;
  }
  for (const StoreLeaf& leaf : fresh) {
    total_.Add(leaf.sizes);
    bidi_ += leaf.bidi;
  }
  // Put the new leaves in place of li .. last, reusing slots where possible.
  int64_t old_count = last - li + 1;
  auto new_count = static_cast<int64_t>(fresh.size());
  int64_t common = std::min(old_count, new_count);
  // As many leaves as before: the prefix sums move by each leaf's change and
  // stay current, so the next query rebuilds nothing.
  bool same_count = new_count == old_count;
  for (int64_t j = 0; j < common; j++) {
    if (same_count && tree_valid_) {
      StoreSums delta = fresh[j].sizes;
      delta.Sub(leaves_[li + j].sizes);
      TreeAdd(li + j, delta);
    }
    leaves_[li + j] = std::move(fresh[j]);
  }
  if (new_count < old_count) {
    leaves_.erase(leaves_.begin() + li + common, leaves_.begin() + li + old_count);
  } else if (new_count > old_count) {
    leaves_.insert(leaves_.begin() + li + common, std::make_move_iterator(fresh.begin() + common),
                   std::make_move_iterator(fresh.end()));
  }
  Edited(li, 0, !same_count);
}

// ---- grapheme view -----------------------------------------------------------

int64_t StoreText::Len() const { return s_->total_.bytes; }

int64_t StoreText::Find(int64_t a) const {
  RuneStore& s = *s_;
  auto n = static_cast<int64_t>(s.leaves_.size());
  if (s.read_end_ >= 0) {
    if (a >= s.read_start_ && a < s.read_end_) return s.read_;
    if (a >= s.read_end_ && s.read_ + 1 < n) {
      int64_t end = s.read_end_ + static_cast<int64_t>(s.leaves_[s.read_ + 1].text.size());
      if (a < end) {
        s.read_++;
        s.read_start_ = s.read_end_;
        s.read_end_ = end;
        return s.read_;
      }
    }
    if (a < s.read_start_ && s.read_ > 0) {
      int64_t start = s.read_start_ - static_cast<int64_t>(s.leaves_[s.read_ - 1].text.size());
      if (a >= start) {
        s.read_--;
        s.read_end_ = s.read_start_;
        s.read_start_ = start;
        return s.read_;
      }
    }
  }
  auto [k, acc] = s.FindLeaf(a, [](const StoreSums& x) { return x.bytes; });
  s.read_ = k;
  s.read_start_ = acc.bytes;
  s.read_end_ = acc.bytes + static_cast<int64_t>(s.leaves_[k].text.size());
  return k;
}

grapheme::Rune StoreText::At(int64_t i) const {
  int64_t k = Find(i);
  DecodedValid d = DecodeValid(s_->leaves_[k].text.data() + (i - s_->read_start_));
  return {static_cast<int32_t>(d.rune), static_cast<int32_t>(d.size)};
}

grapheme::Rune StoreText::Before(int64_t i) const {
  int64_t k = Find(i - 1);
  const char* p = s_->leaves_[k].text.data();
  int64_t o = i - s_->read_start_;
  int64_t b = o - 1;
  while (b > 0 && IsContinuation(p[b])) b--;
  DecodedValid d = DecodeValid(p + b);
  return {static_cast<int32_t>(d.rune), static_cast<int32_t>(d.size)};
}

int64_t StoreText::Runes(int64_t a, int64_t b) const {
  int64_t count = 0;
  while (a < b) {
    int64_t k = Find(a);
    const char* p = s_->leaves_[k].text.data();
    int64_t from = a - s_->read_start_;
    int64_t to = std::min(b, s_->read_end_) - s_->read_start_;
    count += CountRunes(p + from, to - from);
    a = s_->read_start_ + to;
  }
  return count;
}

// ---- wiping and checks -------------------------------------------------------

void RuneStore::ZeroBuffers() {
  for (StoreLeaf& leaf : leaves_) ZeroAll(leaf.text);
  ZeroAll(scratch_);
}

std::string RuneStore::CheckInvariantsForTest() {
  StoreSums total;
  int64_t bidi = 0;
  auto n = static_cast<int64_t>(leaves_.size());
  for (int64_t k = 0; k < n; k++) {
    const StoreLeaf& leaf = leaves_[k];
    std::string_view text(leaf.text.data(), leaf.text.size());
    if (!support::ValidUTF8(text)) return fmt::format("leaf {} is not valid UTF-8", k);
    if (static_cast<int64_t>(text.size()) > options_.leaf_bytes)
      return fmt::format("leaf {} holds {} bytes", k, text.size());
    if (text.empty() && n > 1) return fmt::format("leaf {} is empty", k);
    Measured m = Measure(text.data(), static_cast<int64_t>(text.size()));
    if (!(m.sums == leaf.sizes) || m.bidi != leaf.bidi)
      return fmt::format("leaf {} counts are stale", k);
    total.Add(m.sums);
    bidi += m.bidi;
  }
  if (!(total == total_) || bidi != bidi_) return "store totals are stale";
  if (tree_valid_) {
    StoreSums acc;
    for (int64_t k = 0; k <= n; k++) {
      if (!(Prefix(k) == acc)) return fmt::format("prefix sum {} is stale", k);
      if (k < n) acc.Add(leaves_[k].sizes);
    }
  }
  if (cursor_.leaf >= 0) {
    if (cursor_.leaf >= n) return "cursor beyond the leaves";
    StoreSums acc;
    for (int64_t k = 0; k < cursor_.leaf; k++) acc.Add(leaves_[k].sizes);
    if (!(acc == cursor_.base)) return "cursor base is stale";
    const StoreLeaf& leaf = leaves_[cursor_.leaf];
    if (cursor_.offset > static_cast<int64_t>(leaf.text.size())) return "cursor offset too large";
    if (cursor_.offset < static_cast<int64_t>(leaf.text.size()) &&
        IsContinuation(leaf.text[cursor_.offset]))
      return "cursor inside a rune";
    if (acc.runes + CountRunes(leaf.text.data(), cursor_.offset) != cursor_.index)
      return "cursor index is stale";
  }
  return "";
}

}  // namespace nodra::text
