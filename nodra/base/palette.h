// The frame's palette: a theme that numbers its changes.
//
// A frame keeps looks it worked out from its palette (the themed defaults of
// its controls) under the palette's generation. For that to be safe the
// palette can change only in a way that moves the generation: a ThemeSlot's
// fields read as the theme's (slot.Primary, slot.Metrics.FontSizeM), but are
// const; the one way to change the slot is to assign it a whole theme, and
// every assignment gives it a new generation. Nothing that assigns has to
// remember anything.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/motion.h"
#include "nodra/gfx/theme.h"

namespace nodra::base {

class ThemeSlot {
 public:
  ThemeSlot() = default;
  // Copies keep the generation: they hold the same theme. The field views
  // are bound to the slot's own theme, never copied.
  ThemeSlot(const ThemeSlot& other) : theme_(other.theme_), generation_(other.generation_) {}
  ThemeSlot& operator=(const ThemeSlot& other) { return *this = other.theme_; }
  // Every assignment is a new generation, even of an equal theme: comparing
  // would cost as much as what the generation saves.
  ThemeSlot& operator=(const gfx::Theme& theme) {
    theme_ = theme;
    generation_ = next();
    return *this;
  }

  // Trades themes with other: a change like an assignment.
  void Swap(gfx::Theme& other) {
    std::swap(theme_, other);
    generation_ = next();
  }

  const gfx::Theme& Theme() const { return theme_; }
  operator const gfx::Theme&() const { return theme_; }  // NOLINT: reads as a theme
  // Drawn afresh from one process-wide count on every change, so two slots
  // share a generation only while one is a copy of the other; never 0.
  uint64_t Generation() const { return generation_; }

  gfx::Theme WithOpacity(float opacity) const { return theme_.WithOpacity(opacity); }
  gfx::Theme WithFontSize(float size) const { return theme_.WithFontSize(size); }
  gfx::Theme WithRadius(float radius) const { return theme_.WithRadius(radius); }
  gfx::Color WarningColor() const { return theme_.WarningColor(); }
  bool operator==(const gfx::Theme& theme) const { return theme_ == theme; }

 private:
  static uint64_t next() { return count_.fetch_add(1, std::memory_order_relaxed); }

  static inline std::atomic<uint64_t> count_{2};
  gfx::Theme theme_;
  uint64_t generation_ = 1;  // every default slot's: the default theme

 public:
  // The theme's fields, read-only (gfx::Theme's order).
  const gfx::Color &Background = theme_.Background, &Foreground = theme_.Foreground;
  const gfx::Color &Card = theme_.Card, &CardForeground = theme_.CardForeground,
                   &CardElevated = theme_.CardElevated;
  const gfx::Color &Popover = theme_.Popover, &PopoverForeground = theme_.PopoverForeground;
  const gfx::Color &Muted = theme_.Muted, &MutedForeground = theme_.MutedForeground;
  const gfx::Color &Border = theme_.Border, &Hover = theme_.Hover, &Input = theme_.Input;
  const gfx::Color &Primary = theme_.Primary, &PrimaryForeground = theme_.PrimaryForeground;
  const gfx::Color &Selection = theme_.Selection, &SelectionForeground = theme_.SelectionForeground;
  const gfx::Color &Secondary = theme_.Secondary, &SecondaryForeground = theme_.SecondaryForeground;
  const gfx::Color &Accent = theme_.Accent, &AccentForeground = theme_.AccentForeground;
  const gfx::Color &Ring = theme_.Ring, &Success = theme_.Success, &Danger = theme_.Danger,
                   &DangerForeground = theme_.DangerForeground, &Warning = theme_.Warning;
  const std::array<gfx::Color, 5>& Chart = theme_.Chart;
  const gfx::Metrics& Metrics = theme_.Metrics;
  const gfx::Motion& Transition = theme_.Transition;
  const int64_t& TooltipDelay = theme_.TooltipDelay;
};

// Looks worked out from a palette, each kept under the palette's generation
// and a key of everything else it was worked out from: a direct-mapped table
// of N entries (a power of two), so a look of another generation, or one
// pushed out by another key, is a miss. Fixed size: keeping allocates nothing.
template <class Look, size_t N>
class LookCache {
  static_assert(N >= 2 && std::has_single_bit(N));

 public:
  // The look kept for (generation, key), or null.
  const Look* Find(uint64_t generation, uint64_t key) const {
    const entry& e = entries_[slot(key)];
    return e.generation == generation && e.key == key ? &e.look : nullptr;
  }
  const Look& Keep(uint64_t generation, uint64_t key, const Look& look) {
    entry& e = entries_[slot(key)];
    e.generation = generation;
    e.key = key;
    e.look = look;
    return e.look;
  }

 private:
  struct entry {
    uint64_t generation = 0;  // no slot's
    uint64_t key = 0;
    Look look{};
  };
  static size_t slot(uint64_t key) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(N)));
  }
  std::array<entry, N> entries_{};
};

}  // namespace nodra::base
