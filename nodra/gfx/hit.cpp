// Recording hit regions and reading them back.
#include "nodra/gfx/hit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "nodra/gfx/canvas.h"
#include "support/text_copy.h"

namespace nodra::gfx {

namespace {

constexpr std::array<std::string_view, 24> kRoleNames = {
    "",         "button",   "link",    "checkbox",  "radio",       "tab",
    "menuitem", "combobox", "switch",  "textfield", "slider",      "terminal",
    "group",    "menu",     "menubar", "listbox",   "option",      "grid",
    "gridcell", "heading",  "status",  "separator", "progressbar", "columnheader",
};

// The set and description fields that hits and containers both take.
template <typename Staged>
void takeSetFields(Staged& s, const gfx::HitOptions& o) {
  gfx::Hit& h = s.fields;
  s.description = o.Description;
  h.Level = o.Level;
  h.PosInSet = o.PosInSet;
  h.SetSize = o.SetSize;
  h.Live = o.Live;
  h.Range = o.Range;
}

[[gnu::always_inline]] inline uint64_t load8(const char* at) {
  uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

[[gnu::always_inline]] inline uint32_t load4(const char* at) {
  uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Whether the n bytes at a and b are equal; n a multiple of 4. Unrolled
// and without branches: the words' differences are or-ed together.
template <size_t n>
[[gnu::always_inline]] inline bool sameBytes(const void* a, const void* b) {
  static_assert(n % 4 == 0);
  const char* p = static_cast<const char*>(a);
  const char* q = static_cast<const char*>(b);
  const uint64_t words = [&]<size_t... i>(std::index_sequence<i...>) {
    return (uint64_t{0} | ... | (load8(p + 8 * i) ^ load8(q + 8 * i)));
  }
  (std::make_index_sequence<n / 8>());
  if constexpr (n % 8 != 0) {
    return (words | (load4(p + n - 4) ^ load4(q + n - 4))) == 0;
  } else {
    return words == 0;
  }
}

// Byte equality of two texts (hit texts are mostly short).
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) {
  return support::SameText(a, b);
}

// Writes a text that differs from the one given; whether it did.
[[gnu::always_inline]] inline bool putText(std::string& s, std::string_view v) {
  if (sameText(s, v)) return false;
  s.assign(v);
  return true;
}

// The same for a shared record, none when `v` is null.
template <typename T>
[[gnu::always_inline]] inline bool putShared(std::shared_ptr<const T>& s,
                                             const std::shared_ptr<const T>* v) {
  const T* want = v ? v->get() : nullptr;
  if (s.get() == want) return false;
  if (v) {
    s = *v;
  } else {
    s.reset();
  }
  return true;
}

// Copies n bytes of a run of trivially copyable fields (no padding inside).
template <size_t n>
[[gnu::always_inline]] inline void copyBytes(void* to, const void* from) {
  std::memcpy(to, from, n);
}

// Exchanges n bytes of two such runs.
template <size_t n>
[[gnu::always_inline]] inline void swapBytes(void* a, void* b) {
  unsigned char t[n];
  std::memcpy(t, a, n);
  std::memcpy(a, b, n);
  std::memcpy(b, t, n);
}

// The runs of a hit's fields whose equality is that of their bytes (IDs,
// numbers, enumerations and flags), each without padding, so that SameBits
// compares them as blocks: from the record's start (ID, Bounds, Scope) to
// CursorImageAt, the range's four numbers, and from Checked to Text.
template <typename... T>
constexpr size_t sizes() {
  return (sizeof(T) + ...);
}
using H = gfx::Hit;
constexpr size_t kHead = offsetof(H, CursorImageAt) + sizeof(H::CursorImageAt);
static_assert(
    offsetof(H, ID) == 0 &&
    kHead ==
        sizes<decltype(H::ID), decltype(H::Bounds), decltype(H::Scope), decltype(H::Focusable),
              decltype(H::Disabled), decltype(H::FocusableDisabled),
              decltype(H::SecondaryWhenDisabled), decltype(H::Role), decltype(H::SkipTab),
              decltype(H::Block), decltype(H::BlockSurface), decltype(H::IsLabel),
              decltype(H::Backdrop), decltype(H::MovesWindow), decltype(H::TakesEdge),
              decltype(H::PassSecondary), decltype(H::PassPrimary), decltype(H::Layer),
              decltype(H::DialogFooter), decltype(H::Autofocus), decltype(H::Container),
              decltype(H::Presentational), decltype(H::Cursor), decltype(H::CursorImageAt)>());
constexpr size_t kStateRun = offsetof(H, Text) + sizeof(H::Text) - offsetof(H, Checked);
static_assert(
    kStateRun ==
    sizes<decltype(H::Checked), decltype(H::Mixed), decltype(H::Selected),
          decltype(H::MultiSelectable), decltype(H::Sort), decltype(H::Expanded),
          decltype(H::Expandable), decltype(H::Multiline), decltype(H::ReadOnly),
          decltype(H::Invalid), decltype(H::Secure), decltype(H::Level), decltype(H::Live),
          decltype(H::HideNativeOverlays), decltype(H::NavigationKeys), decltype(H::TypeAhead),
          decltype(H::PosInSet), decltype(H::SetSize), decltype(H::Text)>());
// Every field of a hit is compared (a field added to the record fails
// here until SameBits compares it): the runs, the four texts, the two
// shared records and the range fill the record up to its tail padding.
static_assert(kHead + kStateRun +
                  sizes<decltype(H::Label), decltype(H::Value), decltype(H::Hint),
                        decltype(H::Description), decltype(H::CursorImage),
                        decltype(H::TextSelection), decltype(H::Range)>() ==
              offsetof(H, Text) + sizeof(H::Text));
static_assert(offsetof(H, ValueRevision) >= offsetof(H, Text) + sizeof(H::Text) &&
              sizeof(H) == offsetof(H, ValueRevision) + sizeof(H::ValueRevision));
static_assert(std::is_trivially_copyable_v<gfx::ID> && std::is_trivially_copyable_v<Rect>);
static_assert((kHead - offsetof(H, Scope)) % 4 == 0 &&
              offsetof(H, Scope) == sizeof(H::ID) + sizeof(H::Bounds));
static_assert(offsetof(ValueRange, Now) == 0 && offsetof(ValueRange, Min) == 8 &&
              offsetof(ValueRange, Max) == 16 && offsetof(ValueRange, Step) == 24);

// The or of the n bytes at a taken as words: zero when they all are; n a
// multiple of 4 (the sizes of the records passed, which hold no padding).
template <size_t n>
[[gnu::always_inline]] inline uint64_t orWords(const void* a) {
  static_assert(n % 4 == 0);
  const char* p = static_cast<const char*>(a);
  const uint64_t words = [&]<size_t... i>(std::index_sequence<i...>) {
    return (uint64_t{0} | ... | load8(p + 8 * i));
  }
  (std::make_index_sequence<n / 8>());
  if constexpr (n % 8 != 0) {
    return words | load4(p + n - 4);
  } else {
    return words;
  }
}
static_assert(sizeof(Rect) == 16 && sizeof(Color) == 16 && sizeof(float) == 4);

// The fields past the first run: texts, shared records and states.
bool sameRest(const Hit& a, const Hit& b) {
  const bool sameValue =
      (a.ValueRevision != 0 && a.ValueRevision == b.ValueRevision) || sameText(a.Value, b.Value);
  return sameText(a.Label, b.Label) && sameValue && sameText(a.Hint, b.Hint) &&
         sameText(a.Description, b.Description) && a.CursorImage == b.CursorImage &&
         a.TextSelection == b.TextSelection && a.Range.Set == b.Range.Set &&
         sameBytes<kStateRun>(&a.Checked, &b.Checked);
}

bool hasNaN(const Rect& r) {
  return std::isnan(r.X) | std::isnan(r.Y) | std::isnan(r.Width) | std::isnan(r.Height);
}

bool hasNaN(const ValueRange& r) {
  return std::isnan(r.Now) | std::isnan(r.Min) | std::isnan(r.Max) | std::isnan(r.Step);
}

}  // namespace

void ReleaseHitSlot(Hit& h) {
  // Copy-assigned from the zero hit, so that the strings keep their storage;
  // then the long ones let it go.
  static const Hit zero;
  h = zero;
  for (std::string* s : {&h.Label, &h.Value, &h.Hint, &h.Description}) {
    if (s->capacity() > kKeptSlotText) std::string().swap(*s);  // frees the storage
  }
}

void AssignHit(Hit& to, const Hit& from) {
  // The runs and the range by their bytes, the texts through the inline
  // copy, the shared records only when they differ (no count touched for
  // the same one). The static_asserts above hold every field to one of these.
  copyBytes<kHead>(&to, &from);
  support::AssignText(to.Label, from.Label);
  support::AssignText(to.Value, from.Value);
  support::AssignText(to.Hint, from.Hint);
  support::AssignText(to.Description, from.Description);
  if (to.CursorImage != from.CursorImage) to.CursorImage = from.CursorImage;
  if (to.TextSelection != from.TextSelection) to.TextSelection = from.TextSelection;
  to.Range = from.Range;
  copyBytes<kStateRun>(&to.Checked, &from.Checked);
  to.ValueRevision = from.ValueRevision;
}

void ExchangeHits(Hit& a, Hit& b) noexcept {
  // The runs by their bytes, as AssignHit copies them.
  swapBytes<kHead>(&a, &b);
  a.Label.swap(b.Label);
  a.Value.swap(b.Value);
  a.Hint.swap(b.Hint);
  a.Description.swap(b.Description);
  a.CursorImage.swap(b.CursorImage);
  a.TextSelection.swap(b.TextSelection);
  std::swap(a.Range, b.Range);
  swapBytes<kStateRun>(&a.Checked, &b.Checked);
  std::swap(a.ValueRevision, b.ValueRevision);
}

bool SameBits(const Hit& a, const Hit& b) {
  return sameBytes<kHead>(&a, &b) && sameBytes<sizeof(double) * 4>(&a.Range, &b.Range) &&
         sameRest(a, b);
}

bool SameValues(const Hit& a, const Hit& b) {
  // Nearly every comparison finds equal hits, so a test that suffices comes
  // first: the same bytes, with no NaN in the bounds or the range. Only
  // when it fails (a difference, or a zero of the other sign) are the
  // numbers compared as numbers.
  if (SameBits(a, b) && !hasNaN(a.Bounds) && !hasNaN(a.Range)) [[likely]]
    return true;
  constexpr size_t scope = offsetof(H, Scope);
  return a.ID == b.ID && a.Bounds == b.Bounds &&
         sameBytes<kHead - scope>(&a.Scope, &b.Scope) && a.Range.Now == b.Range.Now &&
         a.Range.Min == b.Range.Min && a.Range.Max == b.Range.Max &&
         a.Range.Step == b.Range.Step && sameRest(a, b);
}

std::string_view String(Role role) {
  auto i = static_cast<size_t>(role);
  if (i == 0 || i >= kRoleNames.size()) return "region";
  return kRoleNames[i];
}

bool HitOptions::IsZero() const { return Role == gfx::Role::kRegion && IsPlain(); }

bool HitOptions::IsPlain() const {
  return Cursor == PointerCursor::kArrow && !CursorImage &&
         !CursorImageAt && Value.empty() && LentValue.empty() && ValueRevision == 0 &&
         !TextSelection && Hint.empty() && !Disabled && !FocusableWhenDisabled &&
         !SecondaryWhenDisabled && !Checked && !Mixed && !Selected && !MultiSelectable &&
         Sort == SortDirection::kNone && !Expanded && !Expandable && !Multiline && !ReadOnly &&
         !Invalid && !Secure && Description.empty() && Level == 0 && PosInSet == 0 &&
         SetSize == 0 && Live == LiveRegion::kOff && Range == ValueRange{} && !SkipFocus &&
         !SkipTab && !Backdrop && !TakesEdge && !PassSecondary && !PassPrimary && !label &&
         !Presentational && !Autofocus && TextBounds == Rect{} && TextSize == 0 &&
         TextWeight == 0 && TextColor == Color{} && TextAlignment == Alignment::kLeft &&
         TextScroll == 0 && !HideNativeOverlays && !NavigationKeys && !TypeAhead && !Placement;
}

void HitOptions::Clear() {
  Role = gfx::Role::kRegion;
  Cursor = PointerCursor::kArrow;
  if (CursorImage) CursorImage.reset();
  if (CursorImageAt) CursorImageAt = nullptr;
  Value.clear();
  LentValue = {};
  ValueRevision = 0;
  if (TextSelection) TextSelection.reset();
  Hint.clear();
  Disabled = FocusableWhenDisabled = SecondaryWhenDisabled = false;
  Checked = Mixed = Selected = MultiSelectable = false;
  Sort = SortDirection::kNone;
  Expanded = Expandable = Multiline = ReadOnly = Invalid = Secure = false;
  Description.clear();
  Level = 0;
  PosInSet = SetSize = 0;
  Live = LiveRegion::kOff;
  Range = ValueRange{};
  SkipFocus = SkipTab = Backdrop = TakesEdge = PassSecondary = PassPrimary = false;
  label = Presentational = Autofocus = false;
  TextBounds = Rect{};
  TextSize = TextWeight = 0;
  TextColor = Color{};
  TextAlignment = Alignment::kLeft;
  TextScroll = 0;
  HideNativeOverlays = NavigationKeys = TypeAhead = false;
  if (Placement) Placement.reset();
}

bool HitOptions::Brief() const {
  return !CursorImage && !CursorImageAt && Value.empty() && LentValue.empty() &&
         ValueRevision == 0 && !TextSelection && Hint.empty() && Description.empty() &&
         Range == ValueRange{} && TextBounds == Rect{} && TextSize == 0 && TextWeight == 0 &&
         TextColor == Color{} && TextAlignment == Alignment::kLeft && TextScroll == 0 && !Placement;
}

HitBrief HitOptions::BriefPart() const {
  using B = HitBrief;
  const auto bit = [](bool on, uint32_t flag) { return on ? flag : 0u; };
  return HitBrief{
      .Role = Role,
      .Cursor = Cursor,
      .Sort = Sort,
      .Level = Level,
      .Flags = bit(Disabled, B::kDisabled) | bit(FocusableWhenDisabled, B::kFocusableWhenDisabled) |
               bit(SecondaryWhenDisabled, B::kSecondaryWhenDisabled) | bit(Checked, B::kChecked) |
               bit(Mixed, B::kMixed) | bit(Selected, B::kSelected) |
               bit(MultiSelectable, B::kMultiSelectable) | bit(Expanded, B::kExpanded) |
               bit(Expandable, B::kExpandable) | bit(Multiline, B::kMultiline) |
               bit(ReadOnly, B::kReadOnly) | bit(Invalid, B::kInvalid) | bit(Secure, B::kSecure) |
               bit(SkipFocus, B::kSkipFocus) | bit(SkipTab, B::kSkipTab) |
               bit(Backdrop, B::kBackdrop) | bit(TakesEdge, B::kTakesEdge) |
               bit(PassSecondary, B::kPassSecondary) | bit(PassPrimary, B::kPassPrimary) |
               bit(label, B::kLabel) | bit(Presentational, B::kPresentational) |
               bit(Autofocus, B::kAutofocus) | bit(HideNativeOverlays, B::kHideNativeOverlays) |
               bit(NavigationKeys, B::kNavigationKeys) | bit(TypeAhead, B::kTypeAhead),
      .PosInSet = PosInSet,
      .SetSize = SetSize,
      .Live = Live,
  };
}

void HitBrief::Into(HitOptions& o) const {
  o.Role = Role;
  o.Cursor = Cursor;
  o.Sort = Sort;
  o.Level = Level;
  o.PosInSet = PosInSet;
  o.SetSize = SetSize;
  o.Live = Live;
  o.Disabled = Has(kDisabled);
  o.FocusableWhenDisabled = Has(kFocusableWhenDisabled);
  o.SecondaryWhenDisabled = Has(kSecondaryWhenDisabled);
  o.Checked = Has(kChecked);
  o.Mixed = Has(kMixed);
  o.Selected = Has(kSelected);
  o.MultiSelectable = Has(kMultiSelectable);
  o.Expanded = Has(kExpanded);
  o.Expandable = Has(kExpandable);
  o.Multiline = Has(kMultiline);
  o.ReadOnly = Has(kReadOnly);
  o.Invalid = Has(kInvalid);
  o.Secure = Has(kSecure);
  o.SkipFocus = Has(kSkipFocus);
  o.SkipTab = Has(kSkipTab);
  o.Backdrop = Has(kBackdrop);
  o.TakesEdge = Has(kTakesEdge);
  o.PassSecondary = Has(kPassSecondary);
  o.PassPrimary = Has(kPassPrimary);
  o.label = Has(kLabel);
  o.Presentational = Has(kPresentational);
  o.Autofocus = Has(kAutofocus);
  o.HideNativeOverlays = Has(kHideNativeOverlays);
  o.NavigationKeys = Has(kNavigationKeys);
  o.TypeAhead = Has(kTypeAhead);
}

bool Canvas::SwapHits(FrameList<gfx::Hit>& other, int64_t& otherMark) {
  if (previous_.keep) return false;
  frame_.hits.swap(other);
  std::fill(hitParts_.begin(), hitParts_.end(), uint8_t{0xFF});  // slots of unknown contents
  std::swap(tails_.hits, otherMark);
  ++slotsGeneration_;
  markHitsFrom(0);
  return true;
}

gfx::ID Canvas::innermostScope() const {
  return focusScopes_.empty() ? gfx::ID{} : focusScopes_.back();
}

// Both inlined into each recorder below, which are their only callers.

// The bounds come as four numbers: a box passed by value arrives as two
// halves in registers, which the compiler puts together on the stack and
// reads back whole, a load that the two stores cannot be forwarded to.
[[gnu::always_inline]] inline Canvas::stagedRegion* Canvas::openRegion(float x, float y, float w,
                                                                       float h,
                                                                       bool keepEmptyUnclipped) {
  const auto [has, clip] = clipSnapshot();
  if (has) {
    const float left = std::max(x, clip.X), top = std::max(y, clip.Y);
    const float right = std::min(x + w, clip.X + clip.Width);
    const float bottom = std::min(y + h, clip.Y + clip.Height);
    if (left >= right || top >= bottom) return nullptr;  // no overlap: an empty box
    x = left;
    y = top;
    w = right - left;
    h = bottom - top;
  }
  if ((has || !keepEmptyUnclipped) && !(w > 0 && h > 0)) return nullptr;
  static const gfx::Hit kEmpty;
  stagedRegion& s = staged_;
  copyBytes<kHead>(&s.fields, &kEmpty);
  copyBytes<kStateRun>(&s.fields.Checked, &kEmpty.Checked);
  s.fields.Range = ValueRange{};
  // One store per member: a chained assignment reads each value back from
  // the member just written, a load the store cannot be forwarded to.
  s.label = {};
  s.value = {};
  s.valueRevision = 0;
  s.hint = {};
  s.description = {};
  s.cursorImage = nullptr;
  s.textSelection = nullptr;
  s.fields.Bounds.X = x;
  s.fields.Bounds.Y = y;
  s.fields.Bounds.Width = w;
  s.fields.Bounds.Height = h;
  s.fields.Scope = innermostScope();
  s.fields.Layer = currentLayer();
  return &s;
}

namespace {

// The parts of a hit slot that Canvas::hitParts tracks, by bit.
enum : uint8_t {
  kValuePart = 1u << 0,        // Value, or a ValueRevision
  kHintPart = 1u << 1,         // Hint
  kDescriptionPart = 1u << 2,  // Description
  kSharedPart = 1u << 3,       // CursorImage or TextSelection
  kRangePart = 1u << 4,        // a Range number or Range.Set
  kStatePart = 1u << 5,        // a byte of the run from Checked to Text
  kEveryPart = 0xFF,           // unknown: compare them all
};

}  // namespace

uint8_t& Canvas::hitParts(size_t slot) {
  if (slot >= hitParts_.size()) [[unlikely]] {
    hitParts_.resize(std::max(slot + 1, frame_.hits.Slots()), kEveryPart);
  }
  return hitParts_[slot];
}

[[gnu::always_inline]] inline void Canvas::commitRegion() {
  const size_t i = frame_.hits.size();
  gfx::Hit& slot = frame_.hits.Next();
  const gfx::Hit& f = staged_.fields;
  const bool hinted = !regionHintID_.IsZero() && f.ID == regionHintID_;
  const std::string_view hint = hinted ? regionHint_ : staged_.hint;
  // Each test gives its bit or 0, without branches.
  const auto part = [](bool on, uint8_t bit) { return static_cast<uint8_t>(on * bit); };
  const uint8_t sets =
      part((staged_.value.size() | staged_.valueRevision) != 0, kValuePart) |
      part(!hint.empty(), kHintPart) | part(!staged_.description.empty(), kDescriptionPart) |
      part((staged_.cursorImage != nullptr && *staged_.cursorImage) |
               (staged_.textSelection != nullptr && *staged_.textSelection),
           kSharedPart) |
      part((orWords<sizeof(double) * 4>(&f.Range) | f.Range.Set) != 0, kRangePart) |
      part(orWords<kStateRun>(&f.Checked) != 0, kStatePart);
  uint8_t& held = i < hitParts_.size() ? hitParts_[i] : hitParts(i);
  const uint8_t look = held | sets;
  // Each part is compared with what the slot holds and written only when it
  // differs: a region recorded again as it was leaves its slot untouched.
  bool changed = false;
  if (!sameBytes<kHead>(&slot, &f)) {
    copyBytes<kHead>(&slot, &f);
    changed = true;
  }
  changed |= putText(slot.Label, staged_.label);
  if (look != 0) {
    if ((look & kRangePart) &&
        (!sameBytes<sizeof(double) * 4>(&slot.Range, &f.Range) || slot.Range.Set != f.Range.Set)) {
      slot.Range = f.Range;
      changed = true;
    }
    if ((look & kStatePart) && !sameBytes<kStateRun>(&slot.Checked, &f.Checked)) {
      copyBytes<kStateRun>(&slot.Checked, &f.Checked);
      changed = true;
    }
    // A value lent under the revision the slot holds is the slot's.
    if ((look & kValuePart) &&
        (staged_.valueRevision == 0 || staged_.valueRevision != slot.ValueRevision)) {
      changed |= putText(slot.Value, staged_.value);
      slot.ValueRevision = staged_.valueRevision;
    }
    if (look & kHintPart) changed |= putText(slot.Hint, hint);
    if (look & kDescriptionPart) changed |= putText(slot.Description, staged_.description);
    if (look & kSharedPart) {
      changed |= putShared(slot.CursorImage, staged_.cursorImage);
      changed |= putShared(slot.TextSelection, staged_.textSelection);
    }
  }
  held = sets;
  if (changed) markHit(i);
}

void Canvas::HitWithOptions(ID id, Rect bounds, std::string_view label, const gfx::HitOptions& o) {
  stagedRegion* staged = openRegion(bounds.X, bounds.Y, bounds.Width, bounds.Height,
                                    /*keepEmptyUnclipped=*/true);
  if (staged == nullptr) return;
  gfx::Hit& h = staged->fields;
  const bool focusable =
      !(o.Disabled && !o.FocusableWhenDisabled) && !o.SkipFocus && !o.Presentational;

  int32_t text = 0;
  // Nearly every region has no text geometry: its numbers are all zero
  // bytes, which one or-ed test shows; only when it fails are they compared
  // as numbers (a -0 is zero too).
  const uint64_t textBits = orWords<sizeof(Rect)>(&o.TextBounds) |
                            orWords<sizeof(Color)>(&o.TextColor) | orWords<4>(&o.TextSize) |
                            orWords<4>(&o.TextWeight) | orWords<4>(&o.TextScroll);
  const bool textGeometry =
      textBits != 0 && (o.TextBounds != Rect{} || o.TextSize != 0 || o.TextWeight != 0 ||
                        o.TextColor != Color{} || o.TextScroll != 0);
  if (textGeometry || o.TextAlignment != Alignment::kLeft || o.Placement) {
    frame_.hitTexts.Next() = gfx::HitText{.Bounds = o.TextBounds,
                                          .Size = o.TextSize,
                                          .Weight = o.TextWeight,
                                          .Color = o.TextColor,
                                          .Alignment = o.TextAlignment,
                                          .Placement = o.Placement,
                                          .Scroll = o.TextScroll};
    text = static_cast<int32_t>(frame_.hitTexts.size());
  }
  int32_t cursorAt = 0;
  if (o.CursorImageAt) {
    frame_.cursorImageAts.Next() = o.CursorImageAt;
    hasCursorImageAt_ = true;
    cursorAt = static_cast<int32_t>(frame_.cursorImageAts.size());
  }

  h.ID = id;
  staged->label = label;
  if (!o.Secure) {
    staged->value = o.ValueRevision != 0 ? o.LentValue : std::string_view(o.Value);
    staged->valueRevision = o.ValueRevision;
  }
  staged->hint = o.Hint;
  h.Role = o.Role == gfx::Role::kRegion ? gfx::Role::kButton : o.Role;
  h.Cursor = o.Cursor;
  h.CursorImageAt = cursorAt;
  staged->cursorImage = &o.CursorImage;
  if (!o.Secure) staged->textSelection = &o.TextSelection;
  h.Disabled = o.Disabled;
  h.FocusableDisabled = o.Disabled && o.FocusableWhenDisabled;
  h.SecondaryWhenDisabled = o.Disabled && o.SecondaryWhenDisabled;
  h.Checked = o.Checked;
  h.Mixed = o.Mixed;
  h.Selected = o.Selected;
  h.Sort = o.Sort;
  h.Expanded = o.Expanded;
  h.Expandable = o.Expandable || o.Expanded;
  h.Multiline = o.Multiline;
  h.ReadOnly = o.ReadOnly;
  h.Invalid = o.Invalid;
  h.Secure = o.Secure;
  takeSetFields(*staged, o);
  h.Focusable = focusable;
  h.SkipTab = focusable && o.SkipTab;
  h.Autofocus = focusable && o.Autofocus;
  h.IsLabel = o.label;
  h.Presentational = o.Presentational;
  h.Backdrop = o.Backdrop;
  h.TakesEdge = o.TakesEdge;
  h.PassSecondary = o.Backdrop && o.PassSecondary;
  h.PassPrimary = o.Backdrop && o.PassPrimary;
  h.HideNativeOverlays = o.HideNativeOverlays;
  h.NavigationKeys = o.NavigationKeys;
  h.TypeAhead = o.TypeAhead;
  h.Text = text;
  commitRegion();
}

namespace {

// The brief's flags that are a hit field of their own, true when set.
using B = gfx::HitBrief;
constexpr uint32_t kDirectFlags =
    B::kDisabled | B::kChecked | B::kMixed | B::kSelected | B::kExpanded | B::kExpandable |
    B::kMultiline | B::kReadOnly | B::kInvalid | B::kSecure | B::kBackdrop | B::kTakesEdge |
    B::kLabel | B::kPresentational | B::kHideNativeOverlays | B::kNavigationKeys | B::kTypeAhead;
// The flags whose fields depend on others (focusable, disabled, backdrop).
constexpr uint32_t kJoinedFlags = B::kFocusableWhenDisabled | B::kSecondaryWhenDisabled |
                                  B::kExpanded | B::kSkipTab | B::kAutofocus | B::kPassSecondary |
                                  B::kPassPrimary;
// The byte offset in Hit of each of those fields, by the flag's bit.
constexpr std::array<uint16_t, 32> kFlagField = [] {
  std::array<uint16_t, 32> at{};
  const auto put = [&](uint32_t flag, size_t offset) {
    at[static_cast<size_t>(std::countr_zero(flag))] = static_cast<uint16_t>(offset);
  };
  put(B::kDisabled, offsetof(H, Disabled));
  put(B::kChecked, offsetof(H, Checked));
  put(B::kMixed, offsetof(H, Mixed));
  put(B::kSelected, offsetof(H, Selected));
  put(B::kExpanded, offsetof(H, Expanded));
  put(B::kExpandable, offsetof(H, Expandable));
  put(B::kMultiline, offsetof(H, Multiline));
  put(B::kReadOnly, offsetof(H, ReadOnly));
  put(B::kInvalid, offsetof(H, Invalid));
  put(B::kSecure, offsetof(H, Secure));
  put(B::kBackdrop, offsetof(H, Backdrop));
  put(B::kTakesEdge, offsetof(H, TakesEdge));
  put(B::kLabel, offsetof(H, IsLabel));
  put(B::kPresentational, offsetof(H, Presentational));
  put(B::kHideNativeOverlays, offsetof(H, HideNativeOverlays));
  put(B::kNavigationKeys, offsetof(H, NavigationKeys));
  put(B::kTypeAhead, offsetof(H, TypeAhead));
  return at;
}();

}  // namespace

void Canvas::HitWithText(ID id, Rect bounds, std::string_view label, const gfx::HitBrief& b,
                         const gfx::HitText& text, std::string_view hint, std::string_view value) {
  // As HitWithOptions: geometry all zero at the left is no geometry.
  if (text.Alignment == Alignment::kLeft && !text.Placement && text.Bounds == Rect{} &&
      text.Size == 0 && text.Weight == 0 && text.Color == Color{} && text.Scroll == 0) {
    HitWithBrief(id, bounds, label, b, hint, value);
    return;
  }
  // The text record goes first and HitWithBrief's region names it, so that
  // buttons and fields run one body; a region with no area takes it back.
  const size_t regions = frame_.hits.size();
  frame_.hitTexts.Next() = text;
  briefText_ = static_cast<int32_t>(frame_.hitTexts.size());
  HitWithBrief(id, bounds, label, b, hint, value);
  briefText_ = 0;
  if (frame_.hits.size() == regions) frame_.hitTexts.pop_back();
}

void Canvas::HitWithBrief(ID id, Rect bounds, std::string_view label, const gfx::HitBrief& b,
                          std::string_view hint, std::string_view value) {
  stagedRegion* staged = openRegion(bounds.X, bounds.Y, bounds.Width, bounds.Height,
                                    /*keepEmptyUnclipped=*/true);
  if (staged == nullptr) return;
  gfx::Hit& h = staged->fields;
  h.Text = briefText_;
  const uint32_t f = b.Flags;
  // As HitWithOptions sets them. openRegion left every field false, so only
  // the flags that are set are written: most regions set none or two.
  h.ID = id;
  staged->label = label;
  staged->hint = hint;
  // A secure region reports no value, as with HitOptions::Value.
  if (!(f & B::kSecure)) staged->value = value;
  h.Role = b.Role == gfx::Role::kRegion ? gfx::Role::kButton : b.Role;
  h.Cursor = b.Cursor;
  h.Sort = b.Sort;
  h.Level = b.Level;
  h.PosInSet = b.PosInSet;
  h.SetSize = b.SetSize;
  h.Live = b.Live;
  const bool focusable = (f & (B::kSkipFocus | B::kPresentational)) == 0 &&
                         (f & (B::kDisabled | B::kFocusableWhenDisabled)) != B::kDisabled;
  h.Focusable = focusable;
  static_assert(sizeof(bool) == 1);
  unsigned char* const at = reinterpret_cast<unsigned char*>(&h);
  for (uint32_t m = f & kDirectFlags; m != 0; m &= m - 1) {
    at[kFlagField[static_cast<size_t>(std::countr_zero(m))]] = 1;  // the bool's true
  }
  if (f & kJoinedFlags) {
    const bool disabled = (f & B::kDisabled) != 0, backdrop = (f & B::kBackdrop) != 0;
    h.FocusableDisabled = disabled && (f & B::kFocusableWhenDisabled);
    h.SecondaryWhenDisabled = disabled && (f & B::kSecondaryWhenDisabled);
    h.Expandable = h.Expandable || (f & B::kExpanded);
    h.SkipTab = focusable && (f & B::kSkipTab);
    h.Autofocus = focusable && (f & B::kAutofocus);
    h.PassSecondary = backdrop && (f & B::kPassSecondary);
    h.PassPrimary = backdrop && (f & B::kPassPrimary);
  }
  commitRegion();
}

void Canvas::HitLabel(ID id, Rect bounds, std::string_view label, bool disabled) {
  if (id.IsZero()) return;
  HitWithOptions(
      id, bounds, label,
      gfx::HitOptions{
          .Role = gfx::Role::kButton, .Disabled = disabled, .SkipFocus = true, .label = true});
}

void Canvas::ContainerWithOptions(gfx::Role role, std::string_view label, Rect bounds,
                                  const gfx::HitOptions& o) {
  if (role == gfx::Role::kRegion) return;
  stagedRegion* staged = openRegion(bounds.X, bounds.Y, bounds.Width, bounds.Height,
                                    /*keepEmptyUnclipped=*/false);
  if (staged == nullptr) return;
  staged->label = label;
  staged->fields.Role = role;
  staged->fields.Container = true;
  staged->fields.MultiSelectable = o.MultiSelectable;
  takeSetFields(*staged, o);
  commitRegion();
}

void Canvas::Container(gfx::Role role, std::string_view label, Rect bounds) {
  ContainerWithOptions(role, label, bounds, gfx::HitOptions{});
}

// ---- change tracking ----

void Canvas::markHit(size_t i) {
  if (i >= hitsChangedFrom_) return;
  if (i / 64 >= hitChanged_.size()) hitChanged_.resize(i / 64 + 1);
  hitChanged_[i / 64] |= uint64_t{1} << (i % 64);
}

void Canvas::markHits(size_t from, size_t to) {
  for (size_t i = from; i < to && i < hitsChangedFrom_; ++i) markHit(i);
}

void Canvas::markHitsFrom(size_t from) {
  hitsChangedFrom_ = std::min(hitsChangedFrom_, from);
}

gfx::HitChanges Canvas::HitChangesSinceAcknowledged() const {
  return gfx::HitChanges{.Words = hitChanged_, .From = hitsChangedFrom_};
}

void Canvas::AcknowledgeHits() {
  std::fill(hitChanged_.begin(), hitChanged_.end(), 0);
  hitsChangedFrom_ = frame_.hits.size();
}

void Canvas::recordRegion(Rect bounds, bool block, bool surface, bool moves) {
  stagedRegion* staged = openRegion(bounds.X, bounds.Y, bounds.Width, bounds.Height,
                                    /*keepEmptyUnclipped=*/false);
  if (staged == nullptr) return;
  staged->fields.Block = block;
  staged->fields.BlockSurface = surface;
  staged->fields.MovesWindow = moves;
  commitRegion();
}

void Canvas::Block(Rect bounds) { recordRegion(bounds, true, false, false); }

void Canvas::BlockSurface(Rect bounds) { recordRegion(bounds, true, true, false); }

void Canvas::MoveRegion(Rect bounds) { recordRegion(bounds, false, false, true); }

std::pair<gfx::HitText, bool> Canvas::HitText(int32_t index) const {
  if (index < 1 || static_cast<size_t>(index) > frame_.hitTexts.size()) return {{}, false};
  return {frame_.hitTexts[index - 1], true};
}

const gfx::CursorImageFunc& Canvas::CursorImageAt(int32_t index) const {
  static const gfx::CursorImageFunc kNone;
  if (index < 1 || static_cast<size_t>(index) > frame_.cursorImageAts.size()) return kNone;
  return frame_.cursorImageAts[index - 1];
}

}  // namespace nodra::gfx
