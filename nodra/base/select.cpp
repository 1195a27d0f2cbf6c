// Selects and segmented choices: declaration, list sizing, the pick by
// pointer and keyboard, navigation keys, type-to-find and the wheel.
#include "nodra/base/select.h"

#include <algorithm>
#include <cmath>

#include "nodra/base/frame_internal.h"
#include "nodra/base/menu.h"
#include "nodra/gfx/canvas.h"
#include "support/errors.h"
#include "support/utf.h"

namespace nodra::base {

namespace {

// The two names differ, so that a choice and a select bound to the same value ask BoundScope for
// different scopes.
constexpr uint8_t kNameChoice = 4;
constexpr uint8_t kNameSelect = 10;
constexpr int64_t kTypeWindow = 1'000'000'000;  // ns a typed prefix lasts

// Shift is left out on purpose of the test: a shifted letter still counts as typed text and a
// shifted arrow still navigates.
bool modified(gfx::Modifiers m) {
  return (m & (gfx::Modifiers::kControl | gfx::Modifiers::kAlt | gfx::Modifiers::kWindows)) !=
         gfx::Modifiers::kNone;
}

// The list height for visible of rows.
float listHeight(int visible, int rows) {
  // Room for the scroll buttons is added only while some rows are hidden; selectVisible reserves
  // the same room when it counts the rows.
  return static_cast<float>(visible) * kSelectRow + kSelectPad +
         (visible < rows ? kSelectButtons : 0);
}
float listWidth(float widest, float maxWidth) {
  // The limit comes last and so beats the minimum: a widest label of 60 gives 108, raised to 128,
  // but a maxWidth of 100 brings it down to 100. A maxWidth of zero means no limit.
  float w = std::max(widest + 48, 128.0f);
  if (maxWidth > 0) w = std::min(w, maxWidth);
  return w;
}
// The order matters when there are fewer rows than Visible: with 3 rows and Visible 5 the first
// step gives -2 and the second lifts it back to 0.
void clampFirst(SelectState& s) {
  s.First = std::min(s.rows() - s.Visible, std::max(s.First, 0));
  s.First = std::max(s.First, 0);
}

}  // namespace

int selectVisible(int rows, float frameHeight, float listMaxHeight) {
  // The list is kept 16 shorter than the frame. If the rows fit without scroll buttons they are
  // all shown; otherwise the buttons take their share first and at least one row stays.
  const float avail = frameHeight - 16;
  int visible =
      avail >= static_cast<float>(rows) * kSelectRow + kSelectPad
          ? rows
          : std::max(static_cast<int>((avail - kSelectPad - kSelectButtons) / kSelectRow), 1);
  if (listMaxHeight > 0) {
    // The limit is tried without buttons first, then with them if rows have to be hidden. If a row
    // took 30, the padding 8 and the buttons 40, a limit of 200 over 10 rows would give 6, then 5.
    // The result can only lower what the frame allows.
    int fit = static_cast<int>((listMaxHeight - kSelectPad) / kSelectRow);
    if (fit < rows)
      fit = static_cast<int>((listMaxHeight - kSelectPad - kSelectButtons) / kSelectRow);
    visible = std::min(std::max(fit, 1), visible);
  }
  return visible;
}

// ---- The state ----

float SelectState::WidestOption(gfx::Canvas* canvas, std::span<const std::string_view> list,
                                float size) {
  // Compares address and length, not text, to tell whether the list is the state's own labels or
  // rowLabels. Another list matches neither and is measured anew at each call, because no version
  // tells when its text changes.
  const auto is = [&](std::span<const std::string_view> mine) {
    return list.data() == mine.data() && list.size() == mine.size();
  };
  const bool options = is(labels);
  const bool rows = !options && is(rowLabels);
  const uint64_t version = rows ? rowsVersion : optionsVersion;
  if (options && optionsMeasured && optionsSize == size && optionsMeasuredAt == version) {
    return optionsWidest;
  }
  // The second slot holds either the rows' width or the options' width at another font size, so
  // its key includes which of the two it was.
  if ((options || rows) && otherWidth.set && otherWidth.rows == rows && otherWidth.size == size &&
      otherWidth.version == version) {
    return otherWidth.widest;
  }
  float widest = 0;
  for (std::string_view l : list) {
    if (canvas != nullptr) widest = std::max(widest, canvas->TextWidth(l, size, 0));
  }
  // The first size measured for an options version owns the main slot. A second size at the same
  // version goes to otherWidth, so the declaration's measure and the one in sizeSelectList don't
  // push each other out in every pass.
  if (options && (!optionsMeasured || optionsMeasuredAt != version || optionsSize == size)) {
    optionsWidest = widest;
    optionsSize = size;
    optionsMeasuredAt = version;
    optionsMeasured = true;
  } else if (options || rows) {
    otherWidth = {.set = true, .rows = rows, .version = version, .size = size, .widest = widest};
  }
  return widest;
}

// Tells whether the caller may skip copying the options. The text itself is not compared, so the
// revision has to change whenever a label does; with no revision the answer is false. The
// arguments are remembered either way, for the next call to compare with.
bool SelectState::SameOptions(const void* data, size_t count, std::optional<uint64_t> revision) {
  const bool same = revision && optionsRevision == revision && optionsData == data &&
                    optionsCount == count && labelEnds.size() == count;
  optionsData = data;
  optionsCount = count;
  optionsRevision = revision;
  return same;
}

// Starts an update that TakeOption fills in, option by option, and EndOptions finishes. A
// different count already marks the options as changed, before a label has been looked at.
void SelectState::BeginOptions(size_t count) {
  optionsChanged = labelEnds.size() != count || labels.size() != count;
  if (optionsChanged) {
    spareBytes.clear();
    labelEnds.resize(count);
  }
}

bool SelectState::EndOptions() {
  // Unchanged options keep their bytes, views and version, so the widths measured for them stay
  // valid.
  if (!optionsChanged) return false;
  optionsChanged = false;
  // The new bytes become current here, which leaves the old views in labels stale; the loop below
  // must cut all of them again.
  labelBytes.swap(spareBytes);
  // Makes the cached widths miss and has optionGroups treat its rows as changed.
  ++optionsVersion;
  labels.resize(labelEnds.size());
  size_t from = 0;
  for (size_t k = 0; k < labelEnds.size(); ++k) {
    // labelEnds holds end offsets into the joined bytes: ends of 3 and 7 make the first label
    // bytes 0 to 2 and the second bytes 3 to 6.
    labels[k] = std::string_view(labelBytes).substr(from, labelEnds[k] - from);
    from = labelEnds[k];
  }
  return true;
}

void SelectState::TakeLabels(std::span<const std::string_view> list) {
  // This list came without a revision. Forgetting the old one keeps a later SameOptions from
  // matching labels that have since been replaced.
  optionsRevision.reset();
  BeginOptions(list.size());
  for (size_t k = 0; k < list.size(); ++k) TakeOption(k, list[k]);
  EndOptions();
}

// Searches downwards from a row, itself included, without wrapping; a negative start means the
// first row. The result is -1 if no enabled row is left.
int SelectState::nextEnabled(int from) const {
  for (int r = std::max(from, 0); r < rows(); ++r) {
    if (!rowDisabledAt(r)) return r;
  }
  return -1;
}
// The mirror of nextEnabled: a start past the end is pulled back to the last row, and a negative
// start finds nothing.
int SelectState::prevEnabled(int from) const {
  for (int r = std::min(from, rows() - 1); r >= 0; --r) {
    if (!rowDisabledAt(r)) return r;
  }
  return -1;
}
int SelectState::firstEnabled() const { return nextEnabled(0); }
int SelectState::lastEnabled() const { return prevEnabled(rows() - 1); }

gfx::EventResult SelectState::focus(int row) {
  // Scrolls just far enough to show the row: with First 0 and Visible 5, row 7 moves First to 3.
  // Before Visible has been set the sums would mean nothing, so First is left alone.
  if (Visible > 0) {
    if (row < First) First = row;
    if (row >= First + Visible) First = row - Visible + 1;
    First = std::clamp(First, 0, std::max(rows() - Visible, 0));
  }
  return {.Focus = scope.At(row), .Handled = true, .Repaint = true, .FocusVisible = true};
}

// The second value tells whether the key was used up here. When it is false, Key goes on and tries
// the event as typed text.
std::pair<gfx::EventResult, bool> SelectState::navigate(const gfx::KeyEvent& e, int row,
                                                        bool onTrigger, bool validRow) {
  if (modified(e.Modifiers)) return {{}, false};
  const bool activate = e.Key == gfx::Key::kEnter || e.Key == gfx::Key::kSpace;
  const auto found = [&](int r) -> std::pair<gfx::EventResult, bool> {
    // Moving past either end finds no row, so the key is left unhandled and the focus stays where
    // it is.
    if (r < 0) return {{}, false};
    return {focus(r), true};
  };
  const auto openAt = [&](int r) -> std::pair<gfx::EventResult, bool> {
    // Without a usable selected row the list opens at the first enabled one. If every row is
    // disabled, the key is still taken but the list stays closed.
    if (r < 0 || rowDisabledAt(r)) r = firstEnabled();
    if (r < 0) return {handledRepaint(), true};
    Open = true;
    return {focus(r), true};
  };
  // Closing from a row hands the focus back to the trigger, where the next key can open the list
  // again.
  const auto focusTrigger = [&]() -> gfx::EventResult {
    gfx::EventResult r = handledRepaint();
    r.Focus = triggerID();
    r.FocusVisible = true;
    return r;
  };
  if (!Open) {
    if (!onTrigger) return {{}, false};
    // A held key does not open the list; only its first press does.
    if (activate) return e.Repeat ? std::pair<gfx::EventResult, bool>{{}, false} : openAt(selected);
    if (e.Key == gfx::Key::kDown) return openAt(selected);
    if (e.Key == gfx::Key::kUp) return openAt(lastEnabled());
    return {{}, false};
  }
  // Of the select's parts, only the trigger and real rows navigate. The scroll buttons, for
  // instance, have names above the last row.
  if (!onTrigger && !validRow) return {{}, false};
  if (activate) {
    if (onTrigger) {
      if (!e.Repeat) Open = false;
      return {handledRepaint(), true};
    }
    // Repeats are swallowed: the press that opened the list moved the focus to a row, and holding
    // it would otherwise pick that row at once.
    if (e.Repeat || rowDisabledAt(row)) return {handledRepaint(), true};
    // Stored one higher, so that zero means no pick. The row waits here until pickIn takes it and
    // turns it into an option.
    chosen = row + 1;
    Open = false;
    return {focusTrigger(), true};
  }
  // The trigger moves from the selected row, a row from itself.
  const int at = onTrigger ? selected : row;
  switch (e.Key) {
    case gfx::Key::kEscape:
      Open = false;
      return {onTrigger ? handledRepaint() : focusTrigger(), true};
    case gfx::Key::kUp:
      // With nothing selected, Up enters the list from the bottom and Down from the top.
      return found(at < 0 ? lastEnabled() : prevEnabled(at - 1));
    case gfx::Key::kDown:
      return found(at < 0 ? firstEnabled() : nextEnabled(at + 1));
    case gfx::Key::kHome:
      return found(firstEnabled());
    case gfx::Key::kEnd:
      return found(lastEnabled());
    default:
      return {{}, false};
  }
}

int SelectState::match(int start) const {
  const int n = rows();
  if (n == 0 || typedLen == 0) return -1;
  const std::string_view prefix(typed.data(), static_cast<size_t>(typedLen));
  const auto first = support::DecodeRune(prefix);
  // A prefix of one character does not count as repeated, so it may match the starting row itself.
  bool repeated = first.size < prefix.size();
  for (size_t at = 0; repeated && at < prefix.size();) {
    const auto r = support::DecodeRune(prefix.substr(at));
    if (r.rune != first.rune) repeated = false;
    at += r.size;
  }
  // One character typed again and again steps through the rows that begin with it: from row 2, "a"
  // is tried at row 2 first, while "aa" looks for "a" from row 3. A mixed prefix such as "ab"
  // starts at the current row, which keeps the focus while it still fits.
  const std::string_view want = repeated ? prefix.substr(0, first.size) : prefix;
  const int from = repeated ? start + 1 : std::max(start, 0);
  for (int k = 0; k < n; ++k) {
    // Wraps round the end: 5 rows searched from 3 are tried as 3, 4, 0, 1, 2. The added n keeps
    // the index in range even for a negative start.
    const int r = (((from + k) % n) + n) % n;
    if (rowDisabledAt(r)) continue;
    if (menuLabelHasPrefix(shown()[static_cast<size_t>(r)], want)) return r;
  }
  return -1;
}

gfx::EventResult SelectState::Key(const gfx::KeyEvent& e) {
  const int n = rows();
  if (n == 0 || e.Release) return {};
  const auto [name, inScope] = e.Target.In(scope);
  const bool rowTarget = inScope && name >= 0;
  // Names from n upwards belong to the trigger and the list's other parts. Capping at n before the
  // cast keeps a large name within int.
  const int row = rowTarget ? static_cast<int>(std::min<int64_t>(name, n)) : -1;
  const bool onTrigger = e.Target == triggerID();
  const bool validRow = rowTarget && !onTrigger && name < n;
  // Navigation goes first, so a key that opens, moves, picks or closes is never added to the typed
  // prefix.
  if (auto [r, done] = navigate(e, row, onTrigger, validRow); done) return r;

  if (e.Text.empty() || modified(e.Modifiers)) return {};
  const auto first = support::DecodeRune(e.Text);
  if (first.rune == support::kRuneError || first.rune < 0x20 || first.rune == 0x7F) return {};
  // A space cannot begin a prefix but may continue one, so that labels of several words can be
  // found.
  if (first.rune == ' ' && typedLen == 0) return {};
  if (!((Open && rowTarget) || onTrigger)) return {};

  const int64_t now = surface != nullptr ? surface->Now() : 0;
  // A prefix that has expired, or that the new text would overflow, is dropped whole and the text
  // begins a new one.
  if (typedLen > 0 && (now - typedAt > kTypeWindow ||
                       static_cast<size_t>(typedLen) + e.Text.size() > typed.size())) {
    typedLen = 0;
  }
  // Cut the text to the room left, back to its last whole character.
  std::string_view text = e.Text;
  // After the reset above, text exceeds the room only if it is longer than the whole buffer by
  // itself.
  const size_t room = typed.size() - static_cast<size_t>(typedLen);
  if (text.size() > room) {
    size_t keep = 0;
    while (keep < text.size()) {
      const size_t size = support::DecodeRune(text.substr(keep)).size;
      if (keep + size > room) break;
      keep += size;
    }
    text = text.substr(0, keep);
  }
  std::copy(text.begin(), text.end(), typed.begin() + typedLen);
  typedLen += static_cast<int>(text.size());
  typedAt = now;

  const int start = validRow ? row : selected;
  const int e2 = match(start);
  // A newer search replaces a focus request still pending from an earlier Retype.
  refocus = 0;
  // Keeps the start and the result, so that the same search can be run again from the same row
  // once the options have changed; see retypeSelect.
  if (partly) {
    retype = true;
    typedFrom = start;
    typedFound = e2;
  }
  // The text is taken and kept even without a match, so further characters extend the same prefix
  // until it expires.
  if (e2 < 0) return {.Handled = true};
  showFound(e2);
  return {.Focus = scope.At(e2), .Handled = true, .Repaint = true, .FocusVisible = true};
}

void SelectState::showFound(int row) {
  const int maxFirst = std::max(rows() - Visible, 0);
  if (Open) {
    if (row < First) First = row;
    if (row >= First + Visible) First = std::min(maxFirst, row - Visible + 1);
  } else {
    Open = true;
    // A list opened by typing shows the found row near its middle: row 10 of 20 with Visible 5
    // gives First 8.
    First = std::min(maxFirst, std::max(row - Visible / 2, 0));
  }
}

void SelectState::Retype(gfx::Canvas* canvas) {
  const int row = typedLen > 0 ? match(typedFrom) : -1;
  // The focus moves only if the changed options lead to another row than the one already found.
  if (row < 0 || row == typedFound) return;
  showFound(row);
  // Held as row plus one, with zero for no request, just as chosen is.
  refocus = row + 1;
  refocusPasses = 0;
  Refocus(canvas);
}

void SelectState::Refocus(gfx::Canvas* canvas) {
  const gfx::ID id = scope.At(refocus - 1);
  // A pass the page repeats drops the request: asked for again by the next
  // few passes, until the focus is there.
  if (canvas == nullptr || canvas->Focused() == id || ++refocusPasses > 3) {
    // Retype resets the count and makes the first request itself; two more may follow, and the
    // fourth call gives up, so a row that cannot take the focus is not asked for endlessly.
    refocus = 0;
    return;
  }
  canvas->RequestFocusOnce(id);
}

gfx::EventResult SelectState::Wheel(const gfx::ScrollEvent& e) {
  if (!Open) return {};
  float steps = e.StepYIn(kSelectRow, static_cast<float>(Visible) * kSelectRow) / kSelectRow;
  if (!e.Precise) {
    // One notch of an ordinary wheel moves at least a whole row, however small the system's step
    // is.
    if (e.DeltaY > 0) steps = std::max(steps, 1.0f);
    if (e.DeltaY < 0) steps = std::min(steps, -1.0f);
  }
  // The fraction left over is carried to the next event: three precise steps of 0.4 add up to 1.2,
  // which moves one row and leaves 0.2. Truncation towards zero makes this work the same in both
  // directions.
  steps += wheel;
  const float whole = std::trunc(steps);
  wheel = steps - whole;
  const int before = First;
  First = std::min(std::max(First + static_cast<int>(whole), 0), std::max(rows() - Visible, 0));
  // At either end the event is still handled, though nothing is repainted.
  return {.Handled = true, .Repaint = First != before};
}

std::pair<gfx::EventResult, bool> selectKey(Page& page, const gfx::KeyEvent& e) {
  for (SelectState* s : page.selects) {
    const auto [name, inScope] = e.Target.In(s->scope);
    // A trigger given its own identity lies outside the select's scope.
    const bool mine = (inScope && name >= 0) || (!s->trigger.IsZero() && e.Target == s->trigger);
    if (!mine) continue;
    const gfx::EventResult r = s->Key(e);
    // The first select that owns the target ends the search, whether or not it used the key.
    return {r, r.Handled || r.Repaint};
  }
  return {{}, false};
}

// ---- Declaration ----

Box Frame::SelectBase(gfx::Scope scope, SelectState* state,
                      std::span<const std::string_view> labels, int selected) {
  const int32_t i = Add(Kind::kSelect);
  Widgets& w = WidgetsOf(*this);
  // Read before Next adds the slot, so the size is the index this declaration is about to get.
  TextAt(i).Aux = static_cast<int32_t>(w.selects.size());
  // The declaration views the state's copy of the labels: the caller's list
  // may be gone before the pass is painted or the next key arrives.
  if (labels.data() != state->labels.data() || labels.size() != state->labels.size()) {
    state->TakeLabels(labels);
  }
  // Made in its slot (nothing below declares a select): not built aside and
  // copied in.
  SelectDecl& d = w.selects.Next();
  // Clears what the slot may still hold from earlier use, such as a popup index or a pick already
  // asked for.
  d = SelectDecl{};
  d.scope = scope;
  d.state = state;
  d.labels = state->labels;
  d.selected = selected;
  d.Surface = Surface;
  // The list's layer is at least 11 and otherwise one above the layer it is declared in, so a
  // select inside a popup opens over that popup.
  d.layer = w.layer < 10 ? 11 : static_cast<uint16_t>(w.layer + 1);
  const int n = static_cast<int>(d.labels.size());
  d.Visible = selectVisible(n, bounds.Height, state->listMaxHeight);
  const float widest = state->WidestOption(Surface, state->labels, Palette.Metrics.FontSizeM);
  // Disabled rows and headings belong to one pass only. A select with headings gets them back from
  // optionGroups, after this call.
  state->disabled.clear();
  state->grouped = false;
  state->scope = scope;
  state->selected = selected;
  state->Visible = d.Visible;
  state->surface = Surface;
  // An open select without rows gets no popup. First is clamped before the list is built, as the
  // options or the frame may have shrunk since the last pass.
  if (state->Open && n > 0) {
    clampFirst(*state);
    const int32_t p = Popup()
                          .BelowBox(Box(i), Align::kStart, 4)
                          .Width(listWidth(widest, state->listMaxWidth))
                          .Height(listHeight(d.Visible, n))
                          .GetI();
    d.popup = p;
  }
  return Box(i);
}

Box Frame::Select(gfx::Scope scope, SelectState* state, std::span<const std::string_view> labels,
                  int selected) {
  // The type is qualified because the plain name finds Frame's member function Box here.
  const base::Box b = SelectBase(scope, state, labels, selected);
  Node& n = At(b.GetI());
  n.Flags |= kFlagThemed;
  n.Dir = Direction::kRow;
  // The box's Items, Justify and Gap, on its flex record at once.
  nodeFlex& flex = FlexAt(b.GetI());
  flex.Items = Align::kCenter;
  flex.Justify = Align::kStart;
  flex.Gap = 8;
  return b;
}

void Frame::sizeSelectList(int32_t node) {
  const Node& n = At(node);
  Widgets& w = WidgetsOf(*this);
  const auto aux = static_cast<size_t>(TextOf(n).Aux);
  // A negative Aux turns into a huge index and is turned away here as well.
  if (aux >= w.selects.size()) return;
  const SelectDecl& d = w.selects[aux];
  if (d.popup < 0) return;
  const nodeText& t = TextOf(n);
  const float size = t.FontSet ? t.FontSize : Palette.Metrics.FontSizeM;
  // The font may have been set on the box after SelectBase measured at the default size, so the
  // width is taken again. With headings, the labels measured here are the rows, headings included.
  const float widest = d.state->WidestOption(Surface, d.labels, size);
  Box(d.popup).Width(listWidth(widest, d.state->listMaxWidth));
}

namespace {

void resizeSelectList(Frame& f, SelectDecl& d) {
  SelectState& s = *d.state;
  const int n = static_cast<int>(d.labels.size());
  d.Visible = selectVisible(n, f.Bounds().Height, s.listMaxHeight);
  // Both copies must agree: keys, wheel and clicks scroll by the state's count, while the
  // declaration's count sets the height.
  s.Visible = d.Visible;
  if (s.Open && n > 0) {
    clampFirst(s);
    if (d.popup >= 0) {
      // The options' width, as the declaration measured them.
      const float widest = s.WidestOption(f.Surface, s.labels, f.Palette.Metrics.FontSizeM);
      f.Box(d.popup).Width(listWidth(widest, s.listMaxWidth)).Height(listHeight(d.Visible, n));
    }
  }
}

// The rows of a select with headings: before option j, a heading row for
// each group starting at j (groups whose start has passed are skipped). The
// rows view the state's labels and its own copy of the headings, so that an
// unchanged row keeps its view and the rows' version stays while none
// changes.
void optionGroups(Frame& f, SelectDecl& d, std::span<const OptionGroup> groups) {
  SelectState& s = *d.state;
  std::vector<const OptionGroup*>& sorted = s.groupOrder;
  sorted.clear();
  for (const OptionGroup& g : groups) sorted.push_back(&g);
  // The sort is stable, so groups that start at the same option keep the order they were given in.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const OptionGroup* a, const OptionGroup* b) { return a->Start < b->Start; });
  // New option text may land at the addresses of the old, which the view comparison in put cannot
  // see; the version tells it.
  bool changed = s.rowsBuiltAt != s.optionsVersion || s.headingLabels.size() != sorted.size();
  s.headingLabels.resize(sorted.size());
  for (size_t g = 0; g < sorted.size(); ++g) {
    if (s.headingLabels[g] != sorted[g]->Label) {
      s.headingLabels[g].assign(sorted[g]->Label);
      // Assigning in place can keep the buffer and the length, as from "Red" to "Tan", so the
      // change has to be noted here and not left to put.
      changed = true;
    }
  }
  size_t row = 0;
  s.rowOption.clear();
  const auto put = [&](std::string_view label, int option) {
    if (row == s.rowLabels.size()) {
      s.rowLabels.push_back(label);
      // Address and length are enough to compare, since changes of text were noted above.
      changed = true;
    } else if (s.rowLabels[row].data() != label.data() || s.rowLabels[row].size() != label.size()) {
      s.rowLabels[row] = label;
      changed = true;
    }
    s.rowOption.push_back(option);
    ++row;
  };
  int selectedRow = -1;
  // Options a, b, c with headings X at 0 and Y at 2 become the rows X, a, b, Y, c, with rowOption
  // -1, 0, 1, -1, 2; selected option 2 is then row 4. A group starting past the last option gets
  // no row.
  size_t g = 0;
  for (size_t j = 0; j < s.labels.size(); ++j) {
    while (g < sorted.size() && sorted[g]->Start < static_cast<int>(j)) ++g;
    for (; g < sorted.size() && sorted[g]->Start == static_cast<int>(j); ++g) {
      put(s.headingLabels[g], -1);
    }
    if (static_cast<int>(j) == d.selected) selectedRow = static_cast<int>(row);
    put(s.labels[j], static_cast<int>(j));
  }
  // Drops the rows left over from a longer list.
  if (row != s.rowLabels.size()) {
    s.rowLabels.resize(row);
    changed = true;
  }
  if (changed) {
    // Makes WidestOption measure the rows again.
    ++s.rowsVersion;
    s.rowsBuiltAt = s.optionsVersion;
  }
  s.disabled.resize(s.rowOption.size());
  for (size_t r = 0; r < s.rowOption.size(); ++r) {
    const int o = s.rowOption[r];
    // Headings count as disabled, which is how arrow keys and type-to-find pass over them. An
    // option beyond the end of optDisabled is enabled.
    s.disabled[r] = o < 0 || (static_cast<size_t>(o) < d.optDisabled.size() &&
                              d.optDisabled[static_cast<size_t>(o)] != 0);
  }
  s.grouped = true;
  // From here on the selection and the labels count in rows, not options. They must be in place
  // before resizeSelectList, which takes its row count from the labels.
  s.selected = selectedRow;
  d.grouped = true;
  d.rowOption = s.rowOption;
  d.labels = s.rowLabels;
  d.selected = selectedRow;
  d.disabled = s.disabled;
  resizeSelectList(f, d);
}

int64_t optionOf(const SelectDecl& d, int64_t row) {
  return d.grouped ? d.OptionAt(static_cast<int>(row)) : row;
}

std::pair<int64_t, bool> pickIn(SelectDecl& d) {
  SelectState& s = *d.state;
  const int n = s.rows();
  const auto toggle = [&] {
    s.Open = !s.Open;
    if (s.Open) {
      // Opens with the selected row near the middle, held within the ends of the list.
      s.First = std::min(std::max(n - s.Visible, 0), std::max(s.selected - s.Visible / 2, 0));
    }
    return std::pair<int64_t, bool>{0, false};
  };
  // A pick made by key comes before clicks and is cleared as it is read, so it is reported once.
  if (s.chosen > 0) {
    const int row = s.chosen - 1;
    s.chosen = 0;
    s.Open = false;
    return {optionOf(d, row), true};
  }
  gfx::Canvas& c = *d.Surface;
  // Called before the event pass is checked, so that passes without events ask for clicks too.
  c.ListenForClicks();
  if (!s.trigger.IsZero() && c.EventPass() && c.Clicked(s.trigger)) return toggle();
  if (!c.EventPass()) return {0, false};
  // Names in the scope below n are rows, n is the trigger, n + 1 closes the list without a pick,
  // and n + 3 and n + 4 scroll back and forward.
  const auto [i, ok] = c.ClickedIn(s.scope);
  if (!ok || i < 0) return {0, false};
  if (i < n) {
    s.Open = false;
    return {optionOf(d, i), true};
  }
  if (i == n) return toggle();
  if (i == n + 1) {
    s.Open = false;
  } else if (i == n + 3) {
    // A page is one row less than the view, so one row stays in sight: with Visible 5 the list
    // moves by 4. It moves by at least one row.
    s.First = std::max(s.First - std::max(s.Visible - 1, 1), 0);
  } else if (i == n + 4) {
    s.First = std::min(std::max(n - s.Visible, 0), s.First + std::max(s.Visible - 1, 1));
  }
  return {0, false};
}

}  // namespace

gfx::ID SelectDecl::TriggerID() const {
  if (state != nullptr && !state->trigger.IsZero()) return state->trigger;
  // One past the last row, the same name that pickIn takes for the trigger. Headings count as rows
  // here.
  return scope.At(static_cast<int>(labels.size()));
}

gfx::Rect SelectDecl::RowRect(std::span<const gfx::Rect> rows, int row) const {
  // Only a run of rows has rectangles, starting at row rectsFirst and stored from index rects:
  // with 10 and 4, row 6 is found at 12. Rows outside the run get an empty rectangle.
  if (rects < 0 || row < rectsFirst || row >= rectsFirst + rectsCount) return {};
  const auto at = static_cast<size_t>(rects) + static_cast<size_t>(row - rectsFirst);
  return at < rows.size() ? rows[at] : gfx::Rect{};
}

// Gives -1 for a heading or a row out of range. Without headings the row is the option and is
// returned unchecked.
int SelectDecl::OptionAt(int row) const {
  if (!grouped) return row;
  if (row < 0 || static_cast<size_t>(row) >= rowOption.size()) return -1;
  return rowOption[static_cast<size_t>(row)];
}

std::pair<int64_t, bool> Box::Picked() const {
  Check();
  const Node& n = f_->At(i_);
  if (n.Kind != Kind::kSelect || f_->Canvas() == nullptr) return {0, false};
  SelectDecl& d = WidgetsOf(*f_).selects[static_cast<size_t>(f_->TextOf(n).Aux)];
  // pickIn changes the state: it clears a chosen row and toggles the list. Its answer is therefore
  // kept, and asking again in the same declaration does not toggle twice.
  if (!d.asked) {
    d.asked = true;
    const auto [pick, ok] = pickIn(d);
    d.pick = static_cast<int>(pick);
    d.picked = ok;
  }
  return {d.pick, d.picked};
}

void pickBind(Frame& f, Box box, bool changed) {
  // Each call sets the same function, so several picks in one frame differ only in their Binds
  // entries.
  f.settleFn = settleAt;
  f.Binds.push_back({.settled = true, .changed = changed, .node = box.GetI()});
}

void reselect(Frame& f, Box box, int current) {
  SelectDecl& d = WidgetsOf(f).selects[static_cast<size_t>(f.TextAt(box.GetI()).Aux)];
  // Changes the selection after the select was declared. The state's copy is set as well, since
  // the next key navigates from it.
  d.selected = current;
  d.state->selected = current;
  resizeSelectList(f, d);
}

void retypeSelect(Frame& f, SelectState& state, uint64_t version) {
  if (!state.retype) {
    // With no search waiting, this only carries on asking for the focus that an earlier Retype
    // wanted.
    state.Refocus(f.Surface);
    return;
  }
  state.retype = false;
  // The caller passes the version it compares against; if the options still have it, the search
  // would give the same row and is skipped.
  if (state.optionsVersion != version) state.Retype(f.Surface);
}

SelectState& selectStateOf(Ctx& ctx, const void* value, gfx::Scope* scope) {
  *scope = ctx.page->BoundScope(kNameSelect, value);
  // The state is looked up by the scope, so the scope has to be written first.
  return *ctx.page->stateIn<SelectState>(*scope, "select");
}

Box declareSelect(Ctx& ctx, SelectState& state, gfx::Scope scope,
                  std::span<const std::string_view> labels, int current, gfx::ID trigger,
                  std::span<const OptionGroup> groups) {
  Frame& f = *ctx.f;
  Page& page = *ctx.page;
  const Box b = f.Select(scope, &state, labels, current);
  b.Check();
  // Has to follow Select, which resets the rows to plain options.
  if (!groups.empty()) {
    optionGroups(f, WidgetsOf(f).selects[static_cast<size_t>(f.TextAt(b.GetI()).Aux)], groups);
  }
  state.trigger = trigger;
  // selectKey searches this list, so a select reaches its keys only once it is added here.
  page.selects.push_back(&state);
  // The routes are the same for every select, so the first one on the page installs them.
  if (!page.selectRoute) {
    page.keyRoute = [](Page& p, const gfx::KeyEvent& e) { return p.RouteKey(e); };
    page.selectRoute = [](Page& p, const gfx::KeyEvent& e) { return selectKey(p, e); };
  }
  if (state.Open) page.MarkOverlay();
  return b;
}

Box declareChoice(Ctx& ctx, const void* value, std::span<const std::string_view> labels,
                  int current) {
  const gfx::Scope scope = ctx.page->BoundScope(kNameChoice, value);
  return ctx.f->Choice(scope, labels, current);
}

std::span<const OptionGroup> GroupsOf(std::span<const Option> options) {
  // The first option that carries groups decides; groups on later options are ignored. The result
  // is a view, not a copy.
  for (const Option& o : options) {
    if (!o.Groups.empty()) return o.Groups;
  }
  return {};
}

}  // namespace nodra::base
