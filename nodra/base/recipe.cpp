// Control recipes and looks: the geometry defaults a pass gives its themed
// controls before layout, the look defaults each painted control takes from
// its theme, and the state looks that change an element's look while it is
// hovered, pressed or focused.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/paint.h"
#include "nodra/style/style.h"

namespace nodra::base {

namespace {

// Stands for no fill, and is the colour a newly gained ring fades in from.
constexpr gfx::Color kTransparent{};

// Motion channels of the state-look weights.
constexpr uint8_t kHoverChannel = 250, kPressedChannel = 251, kFocusVisibleChannel = 252,
                  kFocusedChannel = 253;
// The channel of a switch's on-progress.
constexpr uint8_t kSwitchChannel = 0;

bool set(const Node& n, uint32_t flag) { return (n.Flags & flag) != 0; }

// A value into MinS only for an automatic axis without a minimum.
void minimum(Frame& f, const Node& n, size_t axis, float v) {
  // The test reads through FlexOf, and FlexAt is called only when there is a value to write. That
  // matters because FlexAt gives a node that shares a default record a copy of its own. A declared
  // minimum or a sized axis is left alone.
  if (n.Size[axis].Kind == DimKind::kAuto && f.FlexOf(n).MinS[axis] == 0 && v != 0) {
    f.FlexAt(n).MinS[axis] = v;
  }
}

// Left and right padding, each unless declared. A node that still shares
// its default record keeps it while the value is the one it holds, and
// else shares a padded copy of it with the nodes padded alike.
void padX(Frame& f, Node& n, float v) {
  // The sides are ordered top, right, bottom, left, so 1 is right and 3 is left. Both comparisons
  // are made before anything is written, since the reference points at the old record and the node
  // may be moved to another one below.
  const std::array<float, 4>& pad = f.FlexOf(n).Pad;
  const bool right = !(n.PadSet & kPadRight) && pad[1] != v;
  const bool left = !(n.PadSet & kPadLeft) && pad[3] != v;
  if (!right && !left) return;
  // Indexes below kOwnFlex are shared records, which must not be changed in place. When
  // sharePadded has no slot left, the node falls through and gets its own record.
  if (n.Flx < kOwnFlex && f.sharePadded(n, right ? v : pad[1], left ? v : pad[3])) return;
  nodeFlex& flex = f.FlexAt(n);  // one look-up, and one copy of a shared default
  if (right) flex.Pad[1] = v;
  if (left) flex.Pad[3] = v;
}

float weightOr(const Frame& f, const Node& n, float fallback) {
  const nodeText& t = f.TextOf(n);
  // A weight of zero counts as declared only when WeightSet is there to say so. A weight other
  // than zero counts either way.
  return t.WeightSet || t.Weight != 0 ? t.Weight : fallback;
}

// The ring a look gives, unless the element has one of its own.
bool takeRing(const extraRare& extra, gfx::Color ring, float width, resolved& look) {
  // The false result matters to callers: they set the ring's style, such as ringUnder, only when
  // the look's ring was taken, so a declared ring keeps its own.
  if (extra.ringWidth > 0 || width <= 0) return false;
  look.ring = ring;
  look.ringWidth = width;
  return true;
}

// ---- Kept looks ----

// A look's key beside the palette's generation: the node's kind and variant,
// the state's flags, and what else the hook is given (a switch's progress,
// a select's placeholder). The twelve flags are gathered eight bytes at a
// time: a multiply moves each byte's bit (a bool is 0 or 1) into the top
// byte. A flag added to gfx::State must be added here.
static_assert(sizeof(gfx::State) == 12 && std::is_trivially_copyable_v<gfx::State>);
// The parts lie side by side: flags in the low 16 bits, variant from bit 16, kind from bit 24 and
// more from bit 32. In the gather, byte k sits at bit 8k and meets the factor's bit 56 - 7k, which
// lands at 56 + k. Byte 3 goes from bit 24 to bit 59, and the shift by 56 leaves it as bit 3. No
// two products share a bit, so nothing carries.
uint64_t lookKey(Kind kind, style::Variant variant, const gfx::State& s, uint32_t more = 0) {
  constexpr uint64_t kGather = 0x0102040810204080ull;
  uint64_t low = 0, high = 0;
  std::memcpy(&low, &s, 8);
  std::memcpy(&high, reinterpret_cast<const unsigned char*>(&s) + 8, 4);
  const uint64_t flags = (low * kGather) >> 56 | ((high * kGather) >> 56) << 8;
  return uint64_t{more} << 32 | uint64_t{static_cast<uint8_t>(kind)} << 24 |
         uint64_t{static_cast<uint8_t>(variant)} << 16 | flags;
}

// The look make gives, kept in cache under (generation, key) when keep is
// set, else asked every time.
//
// The hook's call, and the cache's fill on a miss, stand out of line: a
// warm pass finds every look kept, and the painters' code around the calls
// stays in fewer instruction-cache lines.
template <class Look, size_t N, class Make>
[[gnu::cold, gnu::noinline]] Look askedLook(LookCache<Look, N>& cache, bool keep,
                                            uint64_t generation, uint64_t key, Make& make) {
  // A look that may not be kept is returned without touching the cache, so it cannot replace an
  // entry made from the shared palette.
  if (!keep) return make();
  return cache.Keep(generation, key, make());
}

// Callers clear keep when the look depends on something the generation and key do not name, such
// as a node's own theme. Keeping such a look would hand it to other controls with the same key.
template <class Look, size_t N, class Make>
Look keptLook(LookCache<Look, N>& cache, bool keep, uint64_t generation, uint64_t key,
              Make&& make) {
  if (keep) [[likely]] {
    if (const Look* kept = cache.Find(generation, key)) [[likely]] return *kept;
  }
  return askedLook(cache, keep, generation, key, make);
}

}  // namespace

// ---- Looks ----

namespace {

// A copy of the look with one field changed and its bit set.
template <class F>
Look changed(const Look& look, uint8_t bit, F&& change) {
  // The builder methods are const and work on a copy, so calls can be chained and a stored look
  // can serve as the base of several others. The bit is what tells a field set to zero, such as an
  // opacity of 0, from one never set.
  Look l = look;
  change(l);
  l.set |= bit;
  return l;
}

}  // namespace

Look Look::Background(gfx::Color c) const {
  return changed(*this, kBackground, [&](Look& l) { l.lookBackground = c; });
}
Look Look::Border(gfx::Color c) const {
  return changed(*this, kBorder, [&](Look& l) { l.lookBorder = c; });
}
Look Look::Color(gfx::Color c) const {
  return changed(*this, kColor, [&](Look& l) { l.lookColor = c; });
}
Look Look::Dashed(bool dashed) const {
  return changed(*this, kDashed, [&](Look& l) { l.lookDashed = dashed; });
}
Look Look::Opacity(float opacity) const {
  return changed(*this, kOpacity, [&](Look& l) { l.lookOpacity = opacity; });
}
// Colour and width share one bit, so a ring is always changed as a pair.
Look Look::Ring(gfx::Color c, float width) const {
  return changed(*this, kRing, [&](Look& l) {
    l.lookRing = c;
    l.lookRingWidth = width;
  });
}
Look Look::Shadow(gfx::ShadowLevel level) const {
  return changed(*this, kShadow, [&](Look& l) { l.lookShadow = level; });
}

// The weight t says how far the state has come in. Colours, ring width and opacity are blended by
// it, while dashed and shadow have no value in between and switch over at one half. Fields whose
// bit is not set keep the element's value.
void resolved::apply(const Look& look, float t) {
  if (t <= 0 || look.set == 0) return;
  if (look.set & Look::kBackground) background = background.Mix(look.lookBackground, t);
  if (look.set & Look::kBorder) border = border.Mix(look.lookBorder, t);
  if (look.set & Look::kColor) color = color.Mix(look.lookColor, t);
  if ((look.set & Look::kDashed) && t >= 0.5f) dashed = look.lookDashed;
  if (look.set & Look::kRing) {
    // A ring the element did not have takes its full width at once and
    // fades in by colour.
    if (ringWidth <= 0) {
      // With a look's ring of width 2 and t at 0.25, the width becomes 2 here and the blend below
      // leaves it at 2, while the colour is a quarter of the way from transparent.
      ring = kTransparent;
      ringWidth = look.lookRingWidth;
    }
    ring = ring.Mix(look.lookRing, t);
    // An element with a ring of 1 going to 3 has 2 at half weight. From full weight on, the look's
    // value is taken directly, so no rounding is left over.
    ringWidth = t >= 1 ? look.lookRingWidth : ringWidth + (look.lookRingWidth - ringWidth) * t;
  }
  if ((look.set & Look::kShadow) && t >= 0.5f) shadow = look.lookShadow;
  if (look.set & Look::kOpacity) {
    opacity = t >= 1 ? look.lookOpacity : opacity + (look.lookOpacity - opacity) * t;
  }
}

stateLooks* Box::States() const {
  Check();
  base::Extra& e = f_->Extra(i_);
  // States holds an index plus one, and zero means the element has none. Since the entry is
  // appended first, the new size is already the value to store.
  if (e.States == 0) {
    // Copied from a constant: assigning a temporary builds it first.
    static constexpr stateLooks kNoStates{};
    f_->States.Next() = kNoStates;
    e.States = static_cast<int32_t>(f_->States.size());
  }
  // The pointer leads into the frame's list, which may move when it grows. Use it at once and do
  // not hold it while other elements get state looks.
  return &f_->States[static_cast<size_t>(e.States - 1)];
}
Box Box::Hover(const Look& look) const {
  Check();
  base::Extra& e = f_->Extra(i_);
  if (e.States == 0) [[likely]] {
    // The element's first state look, mostly its only one: the record is
    // written once, with this look, not cleared and then written again.
    if (stateLooks* s = f_->States.TryNext()) [[likely]] {
      e.States = static_cast<int32_t>(f_->States.size());
      s->hover = look;
      s->follow = 0;
      s->more = 0;
      s->motion = gfx::Motion{};
      s->animated = false;
      return *this;
    }
  }
  States()->hover = look;
  return *this;
}
// Pressed and focus looks live in a second record, so an element with only a hover look does not
// pay for them.
stateMore* Box::MoreStates() const {
  stateLooks* s = States();
  if (s->more == 0) {
    // Unlike States this index is stored as it is, with zero meaning none. It relies on StateMores
    // already holding an entry at position 0, or the first record would read as missing. The size
    // is taken before the append, when it equals the new index.
    s->more = static_cast<int32_t>(f_->StateMores.size());
    static constexpr stateMore kNoMore{};
    f_->StateMores.Next() = kNoMore;
  }
  return &f_->StateMores[static_cast<size_t>(s->more)];
}
Box Box::Press(const Look& look) const {
  MoreStates()->pressed = look;
  return *this;
}
// Focus applies while focus is visible, and Focused below applies whenever the element has the
// focus, visible or not. When both are in effect, resolve lays this one on top.
Box Box::Focus(const Look& look) const {
  MoreStates()->focus = look;
  return *this;
}
Box Box::Focused(const Look& look) const {
  MoreStates()->Focused = look;
  return *this;
}
Box Box::Follow(Box other) const {
  other.Check();
  // Stored plus one, so that zero can mean the element follows its own state. resolve takes the
  // one off again.
  States()->follow = other.GetI() + 1;
  return *this;
}
Box Box::Animate(const gfx::Motion& motion) const {
  stateLooks* s = States();
  // The motion applies to all of the element's state looks. Without the animated flag their
  // weights jump between 0 and 1.
  s->motion = motion;
  s->animated = true;
  return *this;
}
Box Box::Glide(const gfx::Motion& motion, float shiftX, float shiftY) const {
  Check();
  extraRich& e = f_->RichAt(i_);
  e.glide = motion;
  e.glided = true;
  e.glideScroll = {shiftX, shiftY};
  return *this;
}

// ---- Themes of controls ----

namespace {

// Works on a copy, so the palette stays as it is. A font size counts when above zero, but a radius
// counts by its flag, so a declared radius of 0 is honoured.
gfx::Theme ownThemeOf(const gfx::Theme& palette, const nodeText& text, const Node& node) {
  gfx::Theme t = palette;
  if (text.FontSize > 0) t = t.WithFontSize(text.FontSize);
  if (set(node, kFlagRadiusSet)) t = t.WithRadius(text.Radius);
  return t;
}

}  // namespace

gfx::Theme Frame::OwnTheme(const Node& node) const {
  // Built from the current palette, including any fade. RecipeTheme below builds from the unfaded
  // one instead.
  return ownThemeOf(Palette, TextOf(node), node);
}

// Inside a translucent subtree the palette is faded for the painters that
// read it, but a control's look is worked out from the palette as it was
// outside: the paint step fades the look by the subtree's opacity, and a
// look from the faded palette would be faded twice. The looks then keep
// the generation of that palette.
const gfx::Theme& Frame::unfadedPalette() const {
  return scratch.palettes.empty() ? Palette.Theme() : scratch.palettes.front();
}

// This must change places with unfadedPalette under the same condition. Kept looks are found by
// this generation, and a mismatch would store looks from one palette under the number of another.
uint64_t Frame::unfadedGeneration() const {
  return scratch.palettes.empty() ? Palette.Generation() : scratch.unfadedGeneration;
}

// The result is either the shared palette itself or the single scratch theme, which the next call
// for a node with its own theme overwrites. Callers compare the address with unfadedPalette to
// decide whether a look may be kept, so a copy must not be returned in its place.
const gfx::Theme* Frame::RecipeTheme(const Node& node) {
  if (!HasOwnTheme(*this, node)) return &unfadedPalette();
  if (scratch.theme.empty()) scratch.theme.emplace_back();
  scratch.theme[0] = ownThemeOf(unfadedPalette(), TextOf(node), node);
  return &scratch.theme[0];
}

// ---- Geometry pass ----

bool Frame::sharePadded(Node& node, float right, float left) {
  // Padding is compared by its bits, so only exactly equal values share a record. Two badges with
  // the same default record and a side padding of 9 end up on one slot: the first fills it and the
  // second finds it here.
  const paddedFlex key{node.Flx, std::bit_cast<uint32_t>(right), std::bit_cast<uint32_t>(left)};
  for (int32_t k = 0; k < paddedFlexCount; ++k) {
    const paddedFlex& p = paddedFlexes[static_cast<size_t>(k)];
    if (p.from == key.from && p.right == key.right && p.left == key.left) {
      node.Flx = kPaddedFlex + k;
      return true;
    }
  }
  // With the slots used up the node is left unchanged, and padX gives it a record of its own.
  if (paddedFlexCount == kSharedFlexSlots) return false;
  const int32_t at = kPaddedFlex + paddedFlexCount;
  nodeFlex& slot = Flexes[static_cast<size_t>(at)];
  slot = Flexes[static_cast<size_t>(node.Flx)];
  slot.Pad[1] = right;
  slot.Pad[3] = left;
  // Entry k of the key table describes the record at kPaddedFlex + k. The key and the record have
  // to be added together to keep the two in step.
  paddedFlexes[static_cast<size_t>(paddedFlexCount++)] = key;
  node.Flx = at;
  return true;
}

// Hands a control's text values down its subtree. A container's own size, weight or line height
// replaces the one it was given for everything beneath it: with 14 from the button and a row set
// to 12, texts in the row get 12 and their neighbours 14. Values declared on a text are never
// overwritten.
void Frame::buttonTextDefaults(const Node& node, float size, float weight, float lineHeight) {
  for (int32_t c = node.First; c != -1; c = Nodes[static_cast<size_t>(c)].Next) {
    Node& child = Nodes[static_cast<size_t>(c)];
    if (child.Kind == Kind::kButton) continue;  // a nested button keeps its own
    const float ownLine = RareOf(child).LineH;
    const float s = TextOf(child).FontSet ? TextOf(child).FontSize : size;
    const float w = TextOf(child).WeightSet ? TextOf(child).Weight : weight;
    const float l = ownLine > 0 ? ownLine : lineHeight;
    if (child.Kind == Kind::kText) {
      if (!TextOf(child).FontSet) TextAt(child).FontSize = size;
      if (!TextOf(child).WeightSet) TextAt(child).Weight = weight;
      // A line height of zero means none was given, and the text then keeps its natural one.
      if (ownLine <= 0 && lineHeight > 0) RareAt(c).LineH = lineHeight;
    }
    if (Nodes[static_cast<size_t>(c)].First != -1)
      buttonTextDefaults(Nodes[static_cast<size_t>(c)], s, w, l);
  }
}

void Frame::applyButtonRecipe(Node& node) {
  const gfx::Theme& theme = *RecipeTheme(node);
  const extraRare& e = RareOf(node);
  // A declared radius wins. Otherwise the radius hook is asked, then the full look for a control
  // at rest, and with neither hook the corners are square.
  if (!set(node, kFlagRadiusSet)) {
    // The radius hook costs less than a look kept: it is asked every time.
    const float radius = ButtonRadiusHook ? ButtonRadiusHook(*this, node, theme)
                         : ButtonLookHook ? ButtonLookHook(*this, node, theme, {}).Radius
                                          : 0;
    if (TextOf(node).Radius != radius) TextAt(node).Radius = radius;
  }
  const style::ButtonBox box = style::ButtonGeometry(TextOf(node).ButtonSize, theme.Metrics);
  padX(*this, node, box.Square ? 0 : box.PadX);
  // A button without this flag gets only its radius and side padding. Text defaults and the
  // minimum height are for buttons with children.
  if (!set(node, kFlagChildren)) return;
  const float size = TextOf(node).FontSize;
  // The button's own size and weight come before those of the recipe, and 0.15 is the weight when
  // none was declared.
  buttonTextDefaults(node, size > 0 ? size : box.FontSize, weightOr(*this, node, 0.15f), e.LineH);
  minimum(*this, node, 1, box.Height);
}

// Runs before layout, since the padding, border widths and minimum sizes it fills in decide the
// rectangles. Unthemed nodes are passed over.
void Frame::applyRecipes() {
  for (size_t i = 0; i < Nodes.size(); ++i) {
    Node& n = Nodes[i];
    if (set(n, kFlagThemed)) applyRecipe(n);
  }
}

// Half of the switch's height, which gives round ends. Without a height in pixels it follows the
// control height: at 32 the unit is 1, so a normal switch is 24 high with radius 12 and a small
// one 16 with radius 8.
float Frame::switchRadius(const Node& n) {
  float h = n.Size[1].Value;
  if (n.Size[1].Kind != DimKind::kPixels) {
    const float unit = RecipeTheme(n)->Metrics.ControlHeight / 32;
    h = set(n, kFlagSmall) ? unit * 16 : unit * 24;
  }
  return 0.5f * h;
}

void Frame::applyRecipe(Node& n) {
  {
    if (n.Kind == Kind::kButton) {
      applyButtonRecipe(n);
      return;
    }
    // A switch has no recipe: its one themed value, the radius, is set where
    // paint reads it (switchRadius).
    if (n.Kind == Kind::kSwitch) return;
    const gfx::Theme& theme = *RecipeTheme(n);
    const gfx::Metrics& m = theme.Metrics;
    const float unit = m.ControlHeight / 32;
    // Only looks made from the shared palette may be kept. A node with its own font size or radius
    // gets a scratch theme, which the key knows nothing of.
    const bool keep = &theme == &unfadedPalette();
    const uint64_t generation = unfadedGeneration();
    // The state is empty because geometry must not change with hover or focus. A badge or checkbox
    // at rest has the same key in the look pass, so the entry made here serves there as well.
    const uint64_t key = lookKey(n.Kind, TextOf(n).Variant, {});
    const bool radiusSet = set(n, kFlagRadiusSet), borderSet = set(n, kFlagBorderSet);
    const extraRare& e = RareOf(n);
    const auto size = static_cast<uint8_t>(TextOf(n).ButtonSize);
    switch (n.Kind) {
      case Kind::kCheckbox: {
        const style::CheckboxLook look =
            CheckboxLookHook ? keptLook(looks.checkbox, keep, generation, key,
                                        [&] { return CheckboxLookHook(*this, n, theme, {}); })
                             : style::CheckboxLook{};
        if (!radiusSet) TextAt(n).Radius = look.Radius;
        // A checkbox gets a border of at least 1, even from a look that gives none.
        if (!borderSet) FlexAt(n).BorderWidth = std::max(look.BorderWidth, 1.0f);
        break;
      }
      case Kind::kInput:
      case Kind::kTextarea: {
        // The hook is not given the node, so inputs and textareas share one entry, under the
        // input's kind.
        const style::TextEntryLook look =
            TextEntryLookHook
                ? keptLook(looks.entry, keep, generation, lookKey(Kind::kInput, {}, {}),
                           [&] { return TextEntryLookHook(*this, theme, {}); })
                : style::TextEntryLook{};
        if (!radiusSet) TextAt(n).Radius = look.Radius;
        if (!borderSet) FlexAt(n).BorderWidth = look.BorderWidth;
        if (!set(n, kFlagPadSet)) {
          const float v = n.Kind == Kind::kTextarea ? 8 : 0;
          // The border width was written just above and is taken off here, so border and padding
          // together make the inset. A textarea with a border of 1 gets 7 of padding, and its text
          // starts 8 from the edge, as ContentRect has it.
          FlexAt(n).Pad[0] = FlexAt(n).Pad[2] = std::max(v - FlexOf(n).BorderWidth, 0.0f);
          FlexAt(n).Pad[1] = FlexAt(n).Pad[3] =
              std::max(m.TextInsetX() - FlexOf(n).BorderWidth, 0.0f);
        }
        if (n.Kind == Kind::kTextarea && FlexOf(n).MinS[1] == 0) FlexAt(n).MinS[1] = 64;
        break;
      }
      case Kind::kTabs: {
        const style::ButtonLook look =
            TabsLookHook ? keptLook(looks.button, keep, generation, key,
                                    [&] { return TabsLookHook(*this, n, theme, {}); })
                         : style::ButtonLook{};
        if (!radiusSet) TextAt(n).Radius = look.Radius;
        for (size_t side = 0; side < 4; ++side) {
          // Bit side of PadSet stands for Pad[side], so a strip with only some sides declared
          // still gets 3 on the others. With all four at the default the minimum height below is 3
          // + 30 + 3 = 36.
          if (!(n.PadSet & (1u << side))) FlexAt(n).Pad[side] = 3;
        }
        // Underlined strips space their tabs 4 apart; the tab declaration
        // carries no line style yet, so every strip is a plain one.
        minimum(*this, n, 1, FlexOf(n).Pad[0] + 30 + FlexOf(n).Pad[2]);
        break;
      }
      case Kind::kSelect: {
        const SelectLook look =
            SelectLookHook ? keptLook(looks.select, keep, generation, key,
                                      [&] { return SelectLookHook(*this, n, theme, false, {}); })
                           : SelectLook{};
        if (!radiusSet) TextAt(n).Radius = look.Trigger.Radius;
        if (!borderSet) FlexAt(n).BorderWidth = look.Trigger.BorderWidth;
        // With a control height of 32 this gives 24 for size 1, 28 for size 2 and 32 for the
        // others.
        minimum(*this, n, 1,
                size == 1   ? m.ControlHeight - 8
                : size == 2 ? m.ControlHeight - 4
                            : m.ControlHeight);
        if (set(n, kFlagChildren)) {
          buttonTextDefaults(n,
                             TextOf(n).FontSize > 0 ? TextOf(n).FontSize
                             : size == 1            ? m.FontSizeS
                                                    : m.FontSizeM,
                             weightOr(*this, n, 0), e.LineH);
        }
        break;
      }
      case Kind::kBadge: {
        const style::ButtonLook look =
            BadgeLookHook ? keptLook(looks.button, keep, generation, key,
                                     [&] { return BadgeLookHook(*this, n, theme, {}); })
                          : style::ButtonLook{};
        if (!radiusSet) TextAt(n).Radius = look.Radius;
        // Badge measures scale with the control height. At 32 a badge has 9 of padding on each
        // side and is at least 20 high, and at 40 these become 11.25 and 25.
        padX(*this, n, unit * 9);
        if (set(n, kFlagChildren)) {
          buttonTextDefaults(n, TextOf(n).FontSize > 0 ? TextOf(n).FontSize : m.FontSizeS,
                             weightOr(*this, n, 0.15f), e.LineH);
        }
        minimum(*this, n, 1, unit * 20);
        break;
      }
      case Kind::kToggle: {
        const style::ButtonLook look =
            ToggleLookHook ? keptLook(looks.button, keep, generation, key,
                                      [&] { return ToggleLookHook(*this, n, theme, {}); })
                           : style::ButtonLook{};
        if (!radiusSet) TextAt(n).Radius = look.Radius;
        padX(*this, n, 10);
        if (set(n, kFlagChildren)) {
          buttonTextDefaults(n, TextOf(n).FontSize > 0 ? TextOf(n).FontSize : m.FontSizeM,
                             weightOr(*this, n, 0.15f), e.LineH);
        }
        // At a control height of 32, size 2 gives 28, size 3 gives 36 and the others 32, never
        // below 20. The same value is the minimum on both axes, so a toggle with little content is
        // square and not narrower than it is high.
        const float h = std::max(size == 2   ? m.ControlHeight - 4
                                 : size == 3 ? m.ControlHeight + 4
                                             : m.ControlHeight,
                                 20.0f);
        minimum(*this, n, 0, h);
        minimum(*this, n, 1, h);
        break;
      }
      default:
        break;
    }
  }
}

// ---- Look pass ----

void Frame::themedButtonDefaults(Node& node, const base::Extra& extra, resolved& look,
                                 const style::ButtonLook& button, const gfx::Theme& theme) {
  // Badges, toggles and buttons all come through here, but only a button's look is recorded, so
  // the others do not overwrite it.
  if (node.Kind == Kind::kButton) buttonPainted = button;
  const bool backgroundSet = set(node, kFlagBackgroundSet);
  if (!backgroundSet) look.background = button.Filled ? button.Background : kTransparent;
  gfx::Color border = button.Border;
  const bool filledBordered = button.Bordered && button.Filled;
  const bool opaque = theme.Background.Alpha >= 1;
  // Over an opaque window the final colours can be worked out in advance. Over a translucent one
  // they cannot, so fill and border keep their alpha and separateBorder asks for the border to be
  // drawn by itself.
  if (filledBordered && opaque) {
    // Composited over the window's background, the border and fill can be
    // drawn as one shape.
    if (!backgroundSet) look.background = look.background.Over(theme.Background);
    border = border.Over(theme.Background);
  }
  if (!set(node, kFlagBorderSet)) {
    look.border = border;
    // Only a filled look sets the width. A border without a fill takes its colour here but keeps
    // the width that resolve read from the flex record.
    if (filledBordered) {
      look.borderWidth = 1;
      look.separateBorder = !opaque;
    }
  }
  if (!set(node, kFlagShadowSet)) look.shadow = button.Shadow;
  if (takeRing(RareOf(extra), button.Ring, button.RingWidth, look)) {
    look.ringUnder = !button.RingOutline;
    // Zero lets paintRing use the full ring width as its line. With an outline the line is 2,
    // whatever room the ring takes up.
    look.ringOutlineWidth = button.RingOutline ? 2 : 0;
  }
  if (!set(node, kFlagColorSet)) look.color = button.Foreground;
}

void Frame::themedDefaults(Node& node, const base::Extra& extra, resolved& look) {
  const gfx::Theme& theme = *RecipeTheme(node);
  const bool disabled = Disabled(node);
  gfx::State state;
  // Without a surface or an ID there is no input state to ask for, and the control is painted as
  // at rest.
  if (Surface != nullptr && !node.ID.IsZero()) {
    const gfx::State c = Surface->StateOf(node.ID);
    state.Hovered = c.Hovered;
    state.Pressed = c.Pressed;
    state.FocusVisible = c.FocusVisible;
    state.Focused = c.Focused;  // read by inputs only; cleared below otherwise
  }
  const bool focused = state.Focused;
  // Focus that is not visible must not change the look of a button, badge, toggle, checkbox or
  // switch. Clearing it also keeps it out of their keys, so such focus does not add cache entries.
  // Inputs use the saved copy.
  state.Focused = false;
  state.Disabled = disabled;
  const bool backgroundSet = set(node, kFlagBackgroundSet), borderSet = set(node, kFlagBorderSet);
  const bool shadowSet = set(node, kFlagShadowSet);
  const float unit = theme.Metrics.ControlHeight / 32;
  const bool keep = &theme == &unfadedPalette();
  const uint64_t generation = unfadedGeneration();
  const style::Variant variant = TextOf(node).Variant;
  switch (node.Kind) {
    case Kind::kButton: {
      // A button with its own recipe is asked every time, because the recipe is not part of the
      // key and its look would otherwise reach other buttons of that variant.
      const style::ButtonLook b =
          ButtonLookHook ? keptLook(looks.button, keep && !RichOf(node).buttonRecipe, generation,
                                    lookKey(node.Kind, variant, state),
                                    [&] { return ButtonLookHook(*this, node, theme, state); })
                         : style::ButtonLook{};
      return themedButtonDefaults(node, extra, look, b, theme);
    }
    case Kind::kBadge: {
      const style::ButtonLook b =
          BadgeLookHook
              ? keptLook(looks.button, keep, generation, lookKey(node.Kind, variant, state),
                         [&] { return BadgeLookHook(*this, node, theme, state); })
              : style::ButtonLook{};
      return themedButtonDefaults(node, extra, look, b, theme);
    }
    case Kind::kToggle: {
      state.Invalid = set(node, kFlagInvalid);
      state.Checked = set(node, kFlagOn);
      const style::ButtonLook b =
          ToggleLookHook
              ? keptLook(looks.button, keep, generation, lookKey(node.Kind, variant, state),
                         [&] { return ToggleLookHook(*this, node, theme, state); })
              : style::ButtonLook{};
      return themedButtonDefaults(node, extra, look, b, theme);
    }
    case Kind::kCheckbox: {
      state.Invalid = set(node, kFlagInvalid);
      state.Checked = set(node, kFlagOn);
      state.Mixed = set(node, kFlagMixed);
      const style::CheckboxLook c =
          CheckboxLookHook
              ? keptLook(looks.checkbox, keep, generation, lookKey(node.Kind, variant, state),
                         [&] { return CheckboxLookHook(*this, node, theme, state); })
              : style::CheckboxLook{};
      if (!backgroundSet) look.background = c.Fill;
      if (!borderSet) {
        look.border = c.Border;
        // The same lower limit of 1 as in applyRecipe, so the painted border matches the one
        // layout made room for.
        look.borderWidth = std::max(c.BorderWidth, 1.0f);
      }
      if (!shadowSet) look.shadow = c.Shadow;
      if (takeRing(RareOf(extra), c.Ring, c.RingWidth, look)) {
        look.ringUnder = true;
        look.ringRadius = c.RingRadius;
      }
      checkboxPainted = c;
      return;
    }
    case Kind::kSwitch: {
      state.Invalid = set(node, kFlagInvalid);
      state.Checked = set(node, kFlagOn);
      // A loading switch is painted as disabled.
      state.Disabled = disabled || TextOf(node).Loading;
      const float target = set(node, kFlagOn) ? 1 : 0;
      // Moves toward 0 or 1 over several passes. Without a surface or an ID there is nowhere to
      // keep the motion, so the switch stands at its target at once.
      const float progress =
          Surface != nullptr && !node.ID.IsZero()
              ? Surface->Animate(node.ID, kSwitchChannel, target, style::MotionFor(theme))
              : target;
      style::SwitchLook s;
      // The node's own recipe comes before the hook and is never cached, as the key cannot name
      // it.
      if (const SwitchRecipe& recipe = RichOf(node).switchRecipe) {
        s = recipe(theme, state, progress);
      } else if (SwitchLookHook) {
        // The exact bits of the progress are part of the key, so each step of a moving switch is a
        // look of its own, while switches at rest share the ones for 0 and 1.
        s = keptLook(looks.toggle, keep, generation,
                     lookKey(node.Kind, variant, state, std::bit_cast<uint32_t>(progress)),
                     [&] { return SwitchLookHook(*this, node, theme, progress, state); });
      }
      const auto kind = static_cast<uint8_t>(RareOf(extra).switchKind);
      if (!backgroundSet) {
        look.background = s.Track;
        if (kind == 2) {
          look.background = kTransparent;
          // This kind has no track fill, and its ring goes with it. The width has to be cleared
          // before takeRing reads it below.
          s.RingWidth = 0;
        }
      }
      if (!shadowSet) look.shadow = s.Shadow;
      if (takeRing(RareOf(extra), s.Ring, s.RingWidth, look)) look.ringUnder = true;
      if (kind == 1 && !set(node, kFlagRadiusSet)) {
        TextAt(node).Radius = set(node, kFlagSmall) ? unit * 2 : unit * 4;
      }
      switchPainted = s;
      switchProgress = progress;
      return;
    }
    case Kind::kTabs: {
      // The strip's look is asked for with an empty state, so hovering or focusing it changes
      // nothing here, and applyRecipe's entry is found again.
      const style::ButtonLook b =
          TabsLookHook ? keptLook(looks.button, keep, generation, lookKey(node.Kind, variant, {}),
                                  [&] { return TabsLookHook(*this, node, theme, {}); })
                       : style::ButtonLook{};
      if (!backgroundSet) look.background = b.Filled ? b.Background : kTransparent;
      if (!borderSet && b.Bordered) {
        look.border = b.Border;
        look.borderWidth = 1;
        look.separateBorder = theme.Background.Alpha < 1;
      }
      if (!shadowSet) look.shadow = b.Shadow;
      return;
    }
    case Kind::kSelect: {
      // The trigger reports visible focus as focus.
      state.Focused = state.FocusVisible;
      state.FocusVisible = false;
      state.Invalid = set(node, kFlagInvalid);
      // No option chosen: the trigger shows its placeholder.
      const auto& selects = WidgetsOf(*this).selects;
      const auto aux = static_cast<size_t>(TextOf(node).Aux);
      // With three labels, a choice of -1 or 3 shows the placeholder and 0 to 2 do not. The sign
      // is tested before the cast, which would turn -1 into a huge number. An Aux outside the list
      // means there is no record, and the select is then not treated as empty.
      const bool placeholder =
          aux < selects.size() &&
          (selects[aux].selected < 0 ||
           static_cast<size_t>(selects[aux].selected) >= selects[aux].labels.size());
      const SelectLook s =
          SelectLookHook
              ? keptLook(looks.select, keep, generation,
                         lookKey(node.Kind, variant, state, placeholder ? 1 : 0),
                         [&] { return SelectLookHook(*this, node, theme, placeholder, state); })
              : SelectLook{};
      selectForeground = s.Text;
      selectChevron = s.Chevron;
      if (!backgroundSet) look.background = s.Trigger.Fill;
      if (!borderSet) {
        look.border = s.Trigger.Border;
        look.borderWidth = s.Trigger.BorderWidth;
        look.separateBorder = theme.Background.Alpha < 1;
      }
      if (!shadowSet) look.shadow = s.Trigger.Shadow;
      if (!set(node, kFlagColorSet)) look.color = s.Text;
      return;
    }
    case Kind::kInput:
    case Kind::kTextarea: {
      // Starts from a fresh state with focus, disabled and invalid only. Hover and press stay out,
      // so moving the pointer over a field neither changes its look nor adds a cache entry.
      gfx::State entry;
      entry.Focused = focused;
      entry.Disabled = disabled;
      entry.Invalid = set(node, kFlagInvalid);
      const style::TextEntryLook t =
          TextEntryLookHook
              ? keptLook(looks.entry, keep, generation, lookKey(Kind::kInput, {}, entry),
                         [&] { return TextEntryLookHook(*this, theme, entry); })
              : style::TextEntryLook{};
      if (!backgroundSet) look.background = t.Fill;
      // Only the colour is set. The width was put into the flex record by applyRecipe and has
      // already been read by resolve.
      if (!borderSet) look.border = t.Border;
      if (!shadowSet) look.shadow = t.Shadow;
      return;
    }
    default:
      return;
  }
}

gfx::Rect Frame::ContentRect(const Node& node) const {
  const gfx::Rect& r = node.Rect;
  const auto box = [&](float top, float right, float bottom, float left) {
    // Size stops at zero when the insets are larger than the box. A box 10 wide with 8 on each
    // side gives a width of 0, starting 8 in.
    return gfx::Rect{r.X + left, r.Y + top, std::max(0.0f, r.Width - left - right),
                     std::max(0.0f, r.Height - top - bottom)};
  };
  // These insets already include the border, so it is not added as it is for other nodes below.
  // Declared padding takes a themed control back to the general rule.
  if (set(node, kFlagThemed) && !set(node, kFlagPadSet)) {
    const float inset = Palette.Metrics.TextInsetX();
    if (node.Kind == Kind::kInput || node.Kind == Kind::kTextarea) {
      const float v = node.Kind == Kind::kTextarea ? 8 : 0;
      return box(v, inset, v, inset);
    }
    // The right side is wider: with an inset of 12 it takes 12 - 2 + 6 + 16 = 32, against 12 on
    // the left.
    if (node.Kind == Kind::kSelect) return box(0, inset - 2 + 6 + 16, 0, inset);
  }
  const float border = set(node, kFlagBorderless) ? 0 : FlexOf(node).BorderWidth;
  return box(FlexOf(node).Pad[0] + border, FlexOf(node).Pad[1] + border,
             FlexOf(node).Pad[2] + border, FlexOf(node).Pad[3] + border);
}

// ---- Resolving a node's look ----

resolved Frame::resolve(Node& node, const base::Extra& extra) {
  // The look is built in layers: the declared values first, then the theme for whatever was not
  // declared, then the state looks. Each layer works on the result of the one before.
  resolved look;
  look.background = BackgroundOf(node);
  const extraRare& rare = RareOf(extra);
  look.border = rare.border;
  look.color = TextOf(node).Color;
  look.ring = rare.ring;
  look.ringWidth = rare.ringWidth;
  // The record stores how much is taken away, so an element that never set an opacity has a fade
  // of 0 and is fully opaque.
  look.opacity = 1 - rare.fade;
  look.shadow = rare.shadow;
  look.dashed = rare.borderDashed;
  look.borderWidth = FlexOf(node).BorderWidth;
  if (set(node, kFlagThemed)) {
    // An inherited colour reaches only unthemed texts and icons without a colour of their own.
    // Themed controls have taken theirs from the theme above.
    themedDefaults(node, extra, look);
  } else if (hasInherited && !set(node, kFlagColorSet) &&
             (node.Kind == Kind::kText || node.Kind == Kind::kIcon)) {
    look.color = inherited;
  }
  if (extra.States == 0) return look;
  const stateLooks& s = States[static_cast<size_t>(extra.States - 1)];
  // Without a followed element the node's own index is worked out from its address, so the node
  // passed in must be an element of Nodes and not a copy.
  const int32_t whose = s.follow != 0 ? s.follow - 1 : static_cast<int32_t>(&node - Nodes.begin());
  const gfx::ID id = At(whose).ID;
  if (id.IsZero() || Surface == nullptr) return look;

  float hover = 0, pressed = 0, focused = 0, visible = 0;
  if (s.follow != 0) {
    const gfx::State within = stateWithin(whose);
    hover = within.Hovered;
    pressed = within.Pressed;
    focused = within.Focused;
    visible = within.FocusVisible;
  } else {
    const gfx::State c = Surface->StateOf(id);
    hover = c.Hovered;
    pressed = c.Pressed;
    focused = c.Focused;
    visible = c.FocusVisible;
  }
  // This asks about the element being painted, not the one it follows. A disabled element shows no
  // hover or press, and shows focus only if it may be focused while disabled.
  if (Disabled(node)) {
    hover = pressed = 0;
    if (!HitBriefOf(node).Has(gfx::HitBrief::kFocusableWhenDisabled)) focused = visible = 0;
  }
  if (s.animated) {
    // Weights are animated under the ID of the element whose state is read. Several elements
    // following the same one therefore share its channels and move together.
    focused = Surface->Animate(id, kFocusedChannel, focused, s.motion);
    visible = Surface->Animate(id, kFocusVisibleChannel, visible, s.motion);
    hover = Surface->Animate(id, kHoverChannel, hover, s.motion);
    pressed = Surface->Animate(id, kPressedChannel, pressed, s.motion);
  }
  if (s.more == 0) {
    look.apply(s.hover, hover);
    return look;
  }
  const stateMore& more = StateMores[static_cast<size_t>(s.more)];
  // The order sets which state wins, since each look is mixed over the result so far. With hover
  // and press both at full weight and both setting a background, the pressed one is seen.
  look.apply(more.Focused, focused);
  look.apply(more.focus, visible);
  look.apply(s.hover, hover);
  look.apply(more.pressed, pressed);
  return look;
}

void Frame::paintRing(const resolved& look, gfx::Rect r, float radius) {
  if (Surface == nullptr) return;
  gfx::Color ring = look.ring;
  ring.Alpha *= Opacity;
  if (look.ringWidth <= 0 || ring.Alpha <= 0) return;
  const float w = look.ringWidth;
  // The ring lies outside the control. A box at 10, 10 of 100 by 30 with a ring of 2 gives 8, 8
  // and 104 by 34. A corner of 6 grows to 8 to run parallel with the control's, while square
  // corners stay square.
  const gfx::Rect grown{r.X - w, r.Y - w, r.Width + 2 * w, r.Height + 2 * w};
  const float corner = look.ringRadius > 0 ? look.ringRadius : radius > 0 ? radius + w : radius;
  // A filled shape may be used only if the control's background covers its middle completely. With
  // any transparency, including that of a faded subtree, the ring would shine through, so an
  // outline is drawn.
  if (look.ringUnder && look.background.Alpha * Opacity >= 1) {
    // The opaque control painted over it leaves only the ring showing.
    Surface->Rounded(grown, corner, ring);
  } else {
    Surface->RoundedOutline(grown, corner, look.ringOutlineWidth > 0 ? look.ringOutlineWidth : w,
                            ring);
  }
}

void Frame::paintGradient(const Node& node, const base::Extra& extra) {
  const int32_t gradient = RareOf(extra).gradient;
  // The index is stored plus one, so zero means no gradient, and one beyond the list is ignored.
  if (Surface == nullptr || gradient <= 0 || static_cast<size_t>(gradient) > Gradients.size()) {
    return;
  }
  const GradientFill& g = Gradients[static_cast<size_t>(gradient - 1)];
  const size_t first = static_cast<size_t>(std::max(g.First, 0));
  // The range is cut to the stops that exist. With five stops, a start of 3 and a count of 4 this
  // leaves 2.
  const size_t count = std::min(static_cast<size_t>(std::max(g.count, 0)),
                                Stops.size() > first ? Stops.size() - first : 0);
  std::span<const gfx::GradientStop> stops(Stops.begin() + first, count);
  if (Opacity < 1) {
    // Fading works on a copy in paintStops, because the declared stops may be painted again and
    // must not fade twice. The span then points into that buffer, which the next faded gradient
    // overwrites.
    paintStops.assign(stops.begin(), stops.end());
    for (gfx::GradientStop& s : paintStops) s.Color.Alpha *= Opacity;
    stops = paintStops;
  }
  Surface->FillGradient(stops, node.Rect, TextOf(node).Radius, g.angle);
}

// ---- Hover dwell and thumb offsets ----

std::pair<gfx::ID, int64_t> HoverIntent::Rest(gfx::ID target, int64_t now, int64_t delay) {
  if (target.IsZero()) {
    Reset();
    return {{}, 0};
  }
  // A new target starts the wait again, and so does a clock reading earlier than the stored start,
  // which would otherwise give a negative rest time.
  if (target != Target || now < since) {
    Target = target;
    since = now;
  }
  // The second value is how long is still to wait. With a delay of 500 and a start at 1000, a call
  // at 1200 gives no target and 300, and a call at 1500 gives the target and 0. A delay of zero
  // gives it at once.
  if (delay > 0 && now - since < delay) return {{}, delay - (now - since)};
  return {target, 0};
}

void HoverIntent::Reset() {
  Target = {};
  since = 0;
}

namespace {

float offsetForThumb(float at, float trackStart, float trackLength, float thumbLength,
                     float maxOffset) {
  // The thumb moves inside the track with 1 left free at each end. A track of 102 with a thumb of
  // 20 leaves a travel of 80, so with a start of 0 and a largest offset of 400 the position 41
  // gives 40 / 80 * 400 = 200. No travel or nothing to scroll gives 0.
  const float travel = std::max(trackLength - 2, 0.0f) - thumbLength;
  if (travel <= 0 || maxOffset <= 0) return 0;
  float offset = (at - (trackStart + 1)) / travel * maxOffset;
  // Clamping does not remove a value that is not a number, so it is replaced first.
  if (!std::isfinite(offset)) offset = 0;
  return std::clamp(offset, 0.0f, maxOffset);
}

}  // namespace

float ScrollAreaGeometry::VerticalOffsetForThumb(float y) const {
  return offsetForThumb(y, VerticalTrack.Y, VerticalTrack.Height, VerticalThumb.Height, MaxOffsetY);
}

float ScrollAreaGeometry::HorizontalOffsetForThumb(float x) const {
  return offsetForThumb(x, HorizontalTrack.X, HorizontalTrack.Width, HorizontalThumb.Width,
                        MaxOffsetX);
}

}  // namespace nodra::base
