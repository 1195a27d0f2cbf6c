// Widget identity: stable names for the elements of a window across passes.
//
// An ID is a Scope (a node of an identity Tree) and a Name inside it. A Name is
// either a position (bit 31 clear: the i-th child) or an interned word (bit 31
// set: the low 31 bits index the tree's words). Scopes are made on demand from
// (parent, name) pairs and memoised, so the same path of names always gives the
// same scope within one tree; two trees give unrelated numbers for one path.
//
// A Tree only grows (scopes and words are never removed) and lives as long as
// its window. It belongs to the user-interface thread and takes no lock.
// Looking up a known scope or word allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nodra::gfx {

struct ID;

// A name inside a scope: a position or an interned word.
struct Name {
  uint32_t value = 0;

  // (position, true) for a positional name; (0, false) for a word.
  std::pair<int64_t, bool> Index() const {
    if (value & 0x80000000u) return {0, false};
    return {static_cast<int64_t>(value), true};
  }
  friend auto operator<=>(const Name&, const Name&) = default;
};

// The positional name i; a negative index or one above 2^31 - 1 becomes 0.
inline Name Index(int64_t i) {
  if (i < 0 || i > 0x7fffffff) return Name{0};
  return Name{static_cast<uint32_t>(i)};
}

// A node of an identity tree. 0 is no scope, 1 the reserved root; a tree hands
// out scopes from 2 upward.
struct Scope {
  uint32_t value = 0;

  bool IsZero() const { return value == 0; }
  // The i-th positional child name in this scope.
  ID At(int64_t i) const;
  friend auto operator<=>(const Scope&, const Scope&) = default;
};

// An element's identity. Any ID whose scope is 0 is none, whatever its name.
struct ID {
  gfx::Scope scope;
  gfx::Name name;

  bool IsZero() const { return scope.IsZero(); }
  // The 64-bit form: scope in the high 32 bits, name in the low 32 bits.
  uint64_t Bits() const { return (uint64_t{scope.value} << 32) | name.value; }
  // The position of this ID's name when it lies in the given (non-zero) scope;
  // (0, false) for another scope, scope 0 or a word.
  std::pair<int64_t, bool> In(gfx::Scope s) const {
    if (s.IsZero() || scope != s) return {0, false};
    return name.Index();
  }
  friend auto operator<=>(const ID&, const ID&) = default;
};

inline ID Scope::At(int64_t i) const { return ID{*this, gfx::Index(i)}; }

inline ID IDFromBits(uint64_t bits) {
  return ID{gfx::Scope{static_cast<uint32_t>(bits >> 32)}, gfx::Name{static_cast<uint32_t>(bits)}};
}

// The identity tree of one window. Methods are named after what they give:
// inside the class the types are written gfx::Name and gfx::Scope because the
// member functions Name and Sub hide them.
class Tree {
 public:
  // Interns a word (any string, the empty one included; compared byte for
  // byte) and returns its name. The first word of a tree is 0x80000000.
  gfx::Name Name(std::string_view word);
  // The child scope of (parent, name), made on first use. The parent must be 0
  // or a scope of this tree; anything else is misuse and aborts.
  gfx::Scope Sub(gfx::Scope parent, gfx::Name name);
  // A top-level scope named by a word: Sub(0, Name(word)).
  gfx::Scope Feature(std::string_view word);
  // Number of scopes made (nodes minus the two reserved ones); 0 when empty.
  int64_t Len() const;

 private:
  struct treeNode {
    gfx::Scope parent;
    gfx::Name name;
    gfx::Scope feature;  // the top-level scope this node descends from
    uint16_t depth = 0;  // 0 for a top-level node
    gfx::Scope mount;    // never set in this system
    gfx::Scope local;    // never set in this system
  };
  struct treeStep {
    gfx::Scope parent;
    gfx::Name name;
    bool operator==(const treeStep&) const = default;
  };
  struct stepHash {
    size_t operator()(const treeStep& s) const {
      return std::hash<uint64_t>{}((uint64_t{s.parent.value} << 32) | s.name.value);
    }
  };
  struct wordHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::vector<treeNode> nodes_;
  std::unordered_map<treeStep, gfx::Scope, stepHash> index_;
  std::unordered_map<std::string, gfx::Name, wordHash, std::equal_to<>> words_;
  std::vector<std::string> text_;                              // the words in the order interned
  std::unordered_map<treeStep, gfx::Scope, stepHash> mounts_;  // never filled here
  // The steps last looked up, in front of index_: a page asks for the same
  // scopes pass after pass. Direct-mapped on the step's bits; scope 0 marks
  // an empty entry (no step leads to scope 0). Steps are never removed, so
  // an entry stays true.
  struct recentStep {
    uint64_t step = 0;
    uint32_t scope = 0;
  };
  static constexpr size_t kRecentSteps = 1024;
  std::array<recentStep, kRecentSteps> recent_{};

  friend struct TreePeer;  // tests read the nodes
};

}  // namespace nodra::gfx

template <>
struct std::hash<nodra::gfx::Scope> {
  size_t operator()(nodra::gfx::Scope s) const noexcept { return std::hash<uint32_t>{}(s.value); }
};

template <>
struct std::hash<nodra::gfx::Name> {
  size_t operator()(nodra::gfx::Name n) const noexcept { return std::hash<uint32_t>{}(n.value); }
};

template <>
struct std::hash<nodra::gfx::ID> {
  size_t operator()(const nodra::gfx::ID& id) const noexcept {
    return std::hash<uint64_t>{}(id.Bits());
  }
};
