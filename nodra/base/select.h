// Selects (a trigger that opens a list of options below it) and segmented
// choices over an application value. The select's open state, first row,
// typed prefix and measured width live in a SelectState kept by the page per
// bound value; each pass records a SelectDecl in the frame's Widgets for the
// installed painter and measurer. User-interface thread only.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/field.h"
#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"

namespace nodra::base {

// Rows of an option list are 32 px high; the list adds 8 px, and 48 px for
// its scroll buttons when it cannot show every row.
inline constexpr float kSelectRow = 32, kSelectPad = 8, kSelectButtons = 48;

// What a select remembers of the value it last found among its options, so
// that it looks the value up again only when the value or the options change.
struct SelectValue {
  virtual ~SelectValue() = default;
  // The type of the value: a tag per type, so that finding it again is a
  // compare, not a dynamic_cast on every pass.
  const void* kind = nullptr;
};
template <class T>
struct selectValueOf final : SelectValue {
  static constexpr char tag = 0;
  explicit selectValueOf(const T& v) : value(v) { kind = &tag; }
  T value;
  static selectValueOf* of(SelectValue* v) {
    return v != nullptr && v->kind == &tag ? static_cast<selectValueOf*>(v) : nullptr;
  }
};

// Whether n bytes at a and at b are equal: labels are mostly short, and a
// call to memcmp for each of thousands of them costs more than the compare.
inline bool sameBytes(const char* a, const char* b, size_t n) {
  const auto load8 = [](const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  const auto load4 = [](const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return ((load8(a) ^ load8(b)) | (load8(a + n - 8) ^ load8(b + n - 8))) == 0;
  if (n >= 4) return ((load4(a) ^ load4(b)) | (load4(a + n - 4) ^ load4(b + n - 4))) == 0;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The state keeps its own copy of the option labels (one buffer of their
// bytes, labelBytes, ended at labelEnds) and views of it (labels), rebuilt
// only when a label changes: every change bumps optionsVersion, which the
// width cache and the grouped rows are keyed by. When the application gives a
// revision with its options (WithRevision), an unchanged list address, count
// and revision stand for unchanged options and the labels are not read again.
// Without a revision, options longer than kSweep that are their own labels
// (strings under the default label, without headings), given again at the
// same address and count with the same value, are checked where a pass shows
// them: the value's row, the open list's rows and a turn of kSweep further
// rows (CheckOptions). Any other pass, and any pass whose check finds a label
// changed, compares every label with the copy, in place and without a call
// per label; the value is searched again when a label or the value changed
// (every pass for options that are not their own labels).
struct SelectState {
  bool Open = false;
  int First = 0;
  std::vector<std::string_view> labels;  // the options' labels: views of labelBytes
  std::vector<uint8_t> disabled;         // per shown row, 1: disabled; empty: none
  gfx::Scope scope;
  int selected = -1;  // shown row of the current value; -1 none
  int Visible = 0;
  gfx::ID trigger;  // zero: the trigger is (scope, rows)
  int chosen = 0;   // 1 + row chosen by keyboard and not yet picked
  float wheel = 0;
  std::array<char, 16> typed{};
  int typedLen = 0;     // 0: no prefix
  int64_t typedAt = 0;  // canvas time (ns) of the latest typed character
  // WidestOption's cache over labels: the width at optionsSize, measured at
  // optionsVersion optionsMeasuredAt.
  bool optionsMeasured = false;
  float optionsWidest = 0, optionsSize = 0;
  uint64_t optionsMeasuredAt = 0;
  float listMaxWidth = 0, listMaxHeight = 0;
  // With groups the shown rows are rowLabels: views of labels and of
  // headingLabels, bumping rowsVersion when they change.
  bool grouped = false;
  std::vector<std::string_view> rowLabels;
  std::vector<std::string> headingLabels;
  std::vector<int> rowOption;
  std::vector<const OptionGroup*> groupOrder;  // the groups by start: optionGroups' scratch
  uint64_t rowsVersion = 0, rowsBuiltAt = 0;   // rowsBuiltAt: optionsVersion the rows were built at
  gfx::Canvas* surface = nullptr;              // the clock of type-to-find
  // The options' labels, the state's own copy: label k is labelBytes from
  // labelEnds[k - 1] (0 for the first) to labelEnds[k]. A pass that finds a
  // changed label builds the new copy in spareBytes (the old one stays whole
  // while it is read) and swaps the two.
  std::string labelBytes, spareBytes;
  std::vector<size_t> labelEnds;
  uint64_t optionsVersion = 0;
  // The options the latest pass declared, as their key.
  const void* optionsData = nullptr;
  size_t optionsCount = 0;
  std::optional<uint64_t> optionsRevision;
  int current = -1;  // option of the value last looked up
  std::unique_ptr<SelectValue> currentValue;
  // WidestOption's second entry: the grouped rows, or labels at another size.
  struct widthEntry {
    bool set = false, rows = false;
    uint64_t version = 0;
    float size = 0, widest = 0;
  } otherWidth;
  bool optionsChanged = false;  // BeginOptions to EndOptions: a label differed
  // CheckOptions' turn: the next label it checks beyond the shown ones, and
  // the rows [checkedFirst, checkedEnd) the pass's check read (the whole
  // list after a full compare), which the declaration holds the shown rows
  // to once a click has moved them.
  size_t sweepAt = 0;
  int checkedFirst = 0, checkedEnd = 0;
  // The latest pass checked only some labels, so type-to-find between passes
  // may have read a label since changed: retype asks the next pass to
  // compare them all and, when one changed, to find the typed prefix again
  // from typedFrom (Retype); typedFound is the row the key found.
  bool partly = false, retype = false;
  int typedFrom = -1, typedFound = -1;
  int refocus = 0, refocusPasses = 0;  // 1 + the row Retype focuses; 0 none
  // Labels beyond the shown ones a pass checks; a list this long or shorter
  // is compared whole each pass.
  static constexpr size_t kSweep = 1024;

  // The widest label at size (weight 0); cached while size and labels stay.
  // Over labels or rowLabels the cache is keyed by their version; any other
  // list is measured each time.
  float WidestOption(gfx::Canvas* canvas, std::span<const std::string_view> labels, float size);
  gfx::EventResult Key(const gfx::KeyEvent& event);
  gfx::EventResult Wheel(const gfx::ScrollEvent& event);

  // Whether options (address, count, revision) are those of the latest pass
  // with the same revision; records them for the next pass either way.
  bool SameOptions(const void* data, size_t count, std::optional<uint64_t> revision);
  // Refreshes the copy of the labels: BeginOptions with the count, TakeOption
  // for each, then EndOptions, which rebuilds the views when a label changed
  // and answers whether one did.
  void BeginOptions(size_t count);
  void TakeOption(size_t k, std::string_view label) {
    if (!optionsChanged) {
      const size_t from = k == 0 ? 0 : labelEnds[k - 1];
      if (labelEnds[k] - from == label.size() &&
          sameBytes(labelBytes.data() + from, label.data(), label.size())) {
        return;
      }
      // The labels before k stand; the new copy goes on from here.
      optionsChanged = true;
      spareBytes.assign(labelBytes, 0, from);
    }
    spareBytes.append(label);
    labelEnds[k] = spareBytes.size();
  }
  bool EndOptions();
  // BeginOptions and TakeOption over the labels of opts, up to the first
  // that differs from the copy (taken too); answers the next option the
  // caller takes, the count when none is left. A label is read once.
  template <class T, class LabelFn>
  size_t CompareOptions(std::span<const T> opts, const LabelFn& label) {
    const size_t n = opts.size();
    BeginOptions(n);
    if (optionsChanged) return 0;
    // Locals, so that the loop reads the copy without reloading the state.
    const char* bytes = labelBytes.data();
    const size_t* ends = labelEnds.data();
    size_t from = 0;
    for (size_t k = 0; k < n; ++k) {
      const std::string_view l = label(opts[k]);
      if (ends[k] - from != l.size() || !sameBytes(bytes + from, l.data(), l.size())) {
        TakeOption(k, l);
        return k + 1;
      }
      from = ends[k];
    }
    return n;
  }
  // The same from a list of labels, dropping the options' key.
  void TakeLabels(std::span<const std::string_view> list);
  // Whether the labels of opts the pass reads are those of the copy: the
  // row at current (the value's), the rows the open list shows, and kSweep
  // more from sweepAt on, around the list. For options longer than kSweep;
  // the copy must be as long as opts.
  template <class T, class LabelFn>
  bool CheckOptions(std::span<const T> opts, const LabelFn& label, int current) {
    const size_t n = opts.size();
    if (labelEnds.size() != n || labels.size() != n) return false;
    // Locals, so that the loop reads the copy without reloading the state.
    const char* bytes = labelBytes.data();
    const size_t* ends = labelEnds.data();
    // Whether the labels [a, b) are those of the copy.
    const auto same = [&](size_t a, size_t b) {
      size_t from = a == 0 ? 0 : ends[a - 1];
      for (size_t k = a; k < b; ++k) {
        const std::string_view l = label(opts[k]);
        if (ends[k] - from != l.size() || !sameBytes(bytes + from, l.data(), l.size())) {
          return false;
        }
        from = ends[k];
      }
      return true;
    };
    if (current >= 0 && (static_cast<size_t>(current) >= n ||
                         !same(static_cast<size_t>(current), static_cast<size_t>(current) + 1))) {
      return false;
    }
    // The window as the declaration clamps it, over the rows the latest pass
    // showed; a declaration that shows others checks again (shownChecked).
    const int rowsN = static_cast<int>(n);
    const int first = std::max(std::min(First, rowsN - Visible), 0);
    const int end = Open ? std::min(first + Visible, rowsN) : first;
    if (!same(static_cast<size_t>(first), static_cast<size_t>(end))) return false;
    const size_t at = sweepAt < n ? sweepAt : 0, turn = kSweep;
    const size_t upTo = std::min(at + turn, n);
    if (!same(at, upTo) || !same(0, turn - (upTo - at))) return false;
    sweepAt = upTo == n ? turn - (upTo - at) : upTo;
    partly = true;
    checkedFirst = first;
    checkedEnd = end;
    return true;
  }
  // Finds the typed prefix again over labels refreshed after the key that
  // typed it: a row other than the key's is brought into view and focused
  // (on canvas) as the key would have done.
  void Retype(gfx::Canvas* canvas);
  // Asks for the focus on the row Retype found, until it has it.
  void Refocus(gfx::Canvas* canvas);
  // Brings a row found by type-to-find into view, opening the list on it.
  void showFound(int row);
  // Whether the open list's rows are among those the pass's check read.
  bool shownChecked() const {
    return !Open || (First >= checkedFirst && std::min(First + Visible, rows()) <= checkedEnd);
  }

  // The rows the list shows: labels, or rowLabels with groups.
  std::span<const std::string_view> shown() const {
    return grouped ? std::span<const std::string_view>(rowLabels) : labels;
  }
  int rows() const { return static_cast<int>(shown().size()); }
  bool rowDisabledAt(int r) const {
    return r >= 0 && static_cast<size_t>(r) < disabled.size() && disabled[static_cast<size_t>(r)];
  }
  gfx::ID triggerID() const { return trigger.IsZero() ? scope.At(rows()) : trigger; }
  // (result, handled) of the navigation keys.
  std::pair<gfx::EventResult, bool> navigate(const gfx::KeyEvent& e, int row, bool onTrigger,
                                             bool validRow);
  gfx::EventResult focus(int row);
  int match(int start) const;
  int firstEnabled() const;
  int lastEnabled() const;
  int nextEnabled(int from) const;  // at or after from; -1 none
  int prevEnabled(int from) const;  // at or before from; -1 none
};

// The list's rows shown for n rows in a frame of the given height.
int selectVisible(int rows, float frameHeight, float listMaxHeight);

// The select route of the page.
std::pair<gfx::EventResult, bool> selectKey(Page& page, const gfx::KeyEvent& event);

// Appends the labels of options to the page's per-pass labels and returns
// them with the index of the last option equal to value (-1 none).
template <class T, class LabelFn>
std::pair<std::span<const std::string_view>, int> options(Frame& f, Page& page, const T& value,
                                                          std::span<const T> opts,
                                                          const LabelFn& label) {
  const size_t start = page.selectLabels.size();
  int current = -1;
  for (size_t k = 0; k < opts.size(); ++k) {
    page.selectLabels.push_back(f.Intern(label(opts[k])));
    if (opts[k] == value) current = static_cast<int>(k);
  }
  return {std::span<const std::string_view>(page.selectLabels).subspan(start), current};
}

// Writes option index into value when ok, in range and different, and binds
// the node so that Changed of the box reports the write.
void pickBind(Frame& f, Box box, bool changed);
// Gives a declared select, whose labels changed after it was declared, the
// row of its value (current) and the list's width over the new labels.
void reselect(Frame& f, Box box, int current);
// After a type-to-find between passes: finds the prefix again when the
// labels changed since the options' version before this pass's refresh,
// or asks again for the focus on the row found so.
void retypeSelect(Frame& f, SelectState& state, uint64_t version);

SelectState& selectStateOf(Ctx& ctx, const void* value, gfx::Scope* scope);
Box declareSelect(Ctx& ctx, SelectState& state, gfx::Scope scope,
                  std::span<const std::string_view> labels, int current, gfx::ID trigger,
                  std::span<const OptionGroup> groups);
Box declareChoice(Ctx& ctx, const void* value, std::span<const std::string_view> labels,
                  int current);

// The label of an option that is a string: the option itself. A type, not
// a function, so that the per-option call inlines.
struct DefaultLabel {
  template <class T>
  std::string_view operator()(const T& v) const {
    static_assert(std::is_convertible_v<const T&, std::string_view>,
                  "ui: options that are not strings need a label function");
    return std::string_view(v);
  }
};
template <class T>
inline constexpr DefaultLabel defaultLabel{};

// Options equal exactly when their labels are byte-equal: strings under the
// default label (a const char* compares by address, so it is not one).
template <class T, class LabelFn>
inline constexpr bool labelsAreOptions = std::is_same_v<LabelFn, DefaultLabel> &&
                                         (std::is_same_v<T, std::string> ||
                                          std::is_same_v<T, std::string_view>);

template <class T, class LabelFn>
[[gnu::always_inline]] inline void pick(Frame& f, Box box, T* value, std::span<const T> opts,
                                        int64_t index, bool ok) {
  bool changed = false;
  if (ok && index >= 0 && static_cast<size_t>(index) < opts.size() &&
      !(opts[static_cast<size_t>(index)] == *value)) {
    *value = opts[static_cast<size_t>(index)];
    changed = true;
  }
  pickBind(f, box, changed);
}

// Brings the state's labels to opts and returns the index of the last
// option equal to value (-1 none). While value stays, the options are not
// searched again when they are known unchanged: by a revision with the
// options of the latest pass (then not even the labels are read), or, for
// options that are their own labels, by labels equal to the copy.
template <class T, class LabelFn>
[[gnu::always_inline]] inline int selectOptions(SelectState& s, const T& value,
                                                std::span<const T> opts, const LabelFn& label,
                                                std::optional<uint64_t> revision,
                                                bool checked = false) {
  auto* seen = selectValueOf<T>::of(s.currentValue.get());
  const bool sameList = s.optionsData == opts.data() && s.optionsCount == opts.size();
  bool same = s.SameOptions(opts.data(), opts.size(), revision);
  if (same) {
    s.checkedFirst = 0;
    s.checkedEnd = static_cast<int>(opts.size());
  }
  const bool sameValue = seen != nullptr && seen->value == value;
  if (!same && checked && !s.retype && labelsAreOptions<T, LabelFn> &&
      opts.size() > SelectState::kSweep && sameList && sameValue) {
    same = s.CheckOptions(opts, label, s.current);
  }
  if (!same) {
    for (size_t k = s.CompareOptions(opts, label); k < opts.size(); ++k) {
      s.TakeOption(k, label(opts[k]));
    }
    same = !s.EndOptions() && labelsAreOptions<T, LabelFn>;
    s.checkedFirst = 0;
    s.checkedEnd = static_cast<int>(opts.size());
    s.partly = false;
  }
  if (same && sameValue) return s.current;
  s.current = -1;
  for (size_t k = opts.size(); k-- > 0;) {
    if (opts[k] == value) {
      s.current = static_cast<int>(k);
      break;
    }
  }
  // Only a revision, or options that are their labels, let the next pass
  // skip the search.
  if (!revision && !labelsAreOptions<T, LabelFn>) {
    s.currentValue.reset();
  } else if (seen != nullptr) {
    seen->value = value;
  } else {
    s.currentValue = std::make_unique<selectValueOf<T>>(value);
  }
  return s.current;
}

// A click (or a taller window) showed rows the pass's check did not read:
// every label is compared now, before the rows are painted. Out of line, as
// it is rare.
template <class T, class LabelFn>
[[gnu::noinline]] void recheckShown(Frame& f, Box b, SelectState& state, const T& value,
                                    std::span<const T> opts, const LabelFn& label,
                                    std::optional<uint64_t> revision) {
  const uint64_t seen = state.optionsVersion;
  for (size_t k = state.CompareOptions(opts, label); k < opts.size(); ++k) {
    state.TakeOption(k, label(opts[k]));
  }
  state.EndOptions();
  state.checkedFirst = 0;
  state.checkedEnd = static_cast<int>(opts.size());
  state.partly = false;
  if (state.optionsVersion != seen) {
    state.currentValue.reset();
    reselect(f, b, selectOptions(state, value, opts, label, revision));
  }
}

// A select over value: the trigger shows the current option's label; a pick
// writes the option into value (Changed of the box reports it). trigger,
// when not zero, is the trigger's identity; groups add headings.
template <class T, class LabelFn>
Box selectOf(Ctx& ctx, T* value, std::span<const T> opts, const LabelFn& label, gfx::ID trigger,
             std::span<const OptionGroup> groups, std::optional<uint64_t> revision = {}) {
  gfx::Scope scope;
  SelectState& state = selectStateOf(ctx, value, &scope);
  const uint64_t version = state.optionsVersion;
  const int current = selectOptions(state, *value, opts, label, revision, groups.empty());
  if (state.retype || state.refocus > 0) [[unlikely]] {
    retypeSelect(*ctx.f, state, version);
  }
  const Box b = declareSelect(ctx, state, scope, state.labels, current, trigger, groups);
  const auto [index, ok] = b.Picked();
  if (!state.shownChecked()) [[unlikely]] {
    recheckShown(*ctx.f, b, state, *value, opts, label, revision);
  }
  pick<T, LabelFn>(*ctx.f, b, value, opts, index, ok);
  return b;
}
template <class T>
Box Select(Ctx& ctx, T* value, std::span<const T> opts, gfx::ID trigger = {},
           std::span<const OptionGroup> groups = {}) {
  return selectOf(ctx, value, opts, defaultLabel<T>, trigger, groups);
}
template <class T, std::invocable<const T&> LabelFn>
Box Select(Ctx& ctx, T* value, std::span<const T> opts, const LabelFn& label, gfx::ID trigger = {},
           std::span<const OptionGroup> groups = {}) {
  return selectOf(ctx, value, opts, label, trigger, groups);
}
// The headings of the first option that has any.
std::span<const OptionGroup> GroupsOf(std::span<const Option> options);
// The same over declarer options: at most one WithID names the trigger;
// WithRevision gives the options' revision.
template <class T, std::invocable<const T&> LabelFn>
Box Select(Ctx& ctx, T* value, std::span<const T> opts, const LabelFn& label,
           std::span<const Option> options) {
  return selectOf(ctx, value, opts, label, OnlyID(options, "Select"), GroupsOf(options),
                  RevisionOf(options));
}
template <class T>
Box Select(Ctx& ctx, T* value, std::span<const T> opts, std::span<const Option> options) {
  return Select(ctx, value, opts, defaultLabel<T>, options);
}

// A segmented choice over value, one segment per option; arrow keys rove.
template <class T, class LabelFn>
Box Choice(Ctx& ctx, T* value, std::span<const T> opts, const LabelFn& label) {
  const auto [labels, current] = options(*ctx.f, *ctx.page, *value, opts, label);
  const Box b = declareChoice(ctx, value, labels, current);
  const auto [index, ok] = b.ChosenIndex();
  pick<T, LabelFn>(*ctx.f, b, value, opts, index, ok);
  return b;
}
template <class T>
Box Choice(Ctx& ctx, T* value, std::span<const T> opts) {
  return Choice(ctx, value, opts, defaultLabel<T>);
}

}  // namespace nodra::base
