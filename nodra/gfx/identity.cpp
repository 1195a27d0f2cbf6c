/*
 * Interns words as numbered names and hands out scope numbers for (parent, name) steps. A step is
 * looked up first in a small direct-mapped table, then in the full index, and only then becomes a
 * new node whose position is its scope number.
 */
#include "nodra/gfx/identity.h"

#include "support/errors.h"

namespace nodra::gfx {

gfx::Name Tree::Name(std::string_view word) {
  if (auto it = words_.find(word); it != words_.end()) return it->second;
  // Takes the size before the word is appended, so the low bits are the word's own index.
  gfx::Name name{static_cast<uint32_t>(text_.size()) | 0x80000000u};
  text_.emplace_back(word);
  words_.emplace(std::string(word), name);
  return name;
}

gfx::Scope Tree::Sub(gfx::Scope parent, gfx::Name name) {
  const uint64_t step = (uint64_t{parent.value} << 32) | name.value;
  // The top 10 bits of the product pick one of 1024 slots; the full step is compared, since steps
  // can share a slot.
  recentStep& recent = recent_[(step * 0x9E3779B97F4A7C15ull) >> 54];
  static_assert(kRecentSteps == size_t{1} << 10);
  if (recent.scope != 0 && recent.step == step) return gfx::Scope{recent.scope};
  if (auto it = index_.find(treeStep{parent, name}); it != index_.end()) {
    recent = {step, it->second.value};
    return it->second;
  }
  if (nodes_.empty()) {
    // Node 0 stands for "no scope", node 1 is the reserved root.
    nodes_.push_back(treeNode{});
    nodes_.push_back(treeNode{.feature = gfx::Scope{1}});
  }
  // Checked only for new steps, as a remembered step had a valid parent when it was made.
  NODRA_CHECK(parent.value < nodes_.size(), "gfx: scope {} is not in this tree", parent.value);
  gfx::Scope scope{static_cast<uint32_t>(nodes_.size())};
  treeNode node{.parent = parent, .name = name};
  if (parent.IsZero()) {
    node.feature = scope;
  } else {
    const treeNode& p = nodes_[parent.value];
    node.feature = p.feature;
    node.depth = static_cast<uint16_t>(p.depth + 1);
  }
  nodes_.push_back(node);
  index_.emplace(treeStep{parent, name}, scope);
  recent = {step, scope.value};
  return scope;
}

gfx::Scope Tree::Feature(std::string_view word) { return Sub(gfx::Scope{}, Name(word)); }

int64_t Tree::Len() const { return nodes_.empty() ? 0 : static_cast<int64_t>(nodes_.size()) - 2; }

}  // namespace nodra::gfx
