// Single-line field services: the caret blink, the horizontal scroll, the
// counter and the minimal edit that follows an application's value.

#include "nodra/base/field.h"

#include <algorithm>
#include <cstring>

#include "nodra/base/menu.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/text/editing.h"
#include "support/errors.h"
#include "support/format.h"
#include "support/utf.h"

namespace nodra::base {
namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where old and new text part: the shared prefix (never ending inside a
// UTF-8 sequence of either text) and the shared suffix of what follows (never
// starting on a continuation byte).
std::pair<size_t, size_t> commonEnds(std::string_view a, std::string_view b) {
  size_t p = CommonPrefix(a, b);
  while (p > 0 && ((p < a.size() && continuation(a[p])) || (p < b.size() && continuation(b[p]))))
    --p;
  size_t s = CommonSuffix(a.substr(p), b.substr(p));
  while (s > 0 && continuation(a[a.size() - s])) --s;
  return {p, s};
}

// A caret or anchor carried over the replacement of [start, end) by n runes
// in a text of total runes.
int64_t carry(int64_t pos, int64_t start, int64_t end, int64_t n, int64_t total) {
  if (pos < start) return pos;
  if (pos == start) return start == end && start == total ? pos + n : pos;
  if (pos < end) return start + n;
  return pos + n - (end - start);
}

}  // namespace

size_t CommonPrefix(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 4096;
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t CommonSuffix(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 4096;
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + kBlock <= n &&
         std::memcmp(a.data() + a.size() - i - kBlock, b.data() + b.size() - i - kBlock, kBlock) ==
             0)
    i += kBlock;
  while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

bool CaretBlink::Lit(gfx::Canvas& canvas, int64_t at) {
  // A caret moved begins a fresh cycle, lit. Without a clock the canvas
  // answers lit, and a repeat of the painting holds only while there is
  // none.
  if (at != anchor) {
    anchor = at;
    seen = false;
  }
  return canvas.Blink(since, seen, kPeriod, kHalf);
}

void InputScroll::Follow(float caretX, float textWidth, float viewWidth) {
  const float usable = std::max(viewWidth - 1, 1.0f);
  const float most = std::max(textWidth - usable, 0.0f);
  const float current = std::clamp(offset, 0.0f, most);
  float target = current;
  if (caretX - current > usable) {
    target = caretX - usable;
  } else if (caretX < current) {
    target = caretX;
  }
  offset = std::clamp(target, 0.0f, most);
}

float InputScroll::TextWidth(gfx::Canvas& canvas, std::string_view text,
                             const gfx::TextStyle& style) {
  // Everything of the style that the measure reads: the colour is not.
  const auto measured = [](const gfx::TextStyle& a, const gfx::TextStyle& b) {
    return a.Size == b.Size && a.Weight == b.Weight && a.Italic == b.Italic && a.Mono == b.Mono &&
           a.MonoFace == b.MonoFace && a.Direction == b.Direction;
  };
  const void* engine = canvas.TextEngineInUse();
  const uint32_t generation = canvas.FontGeneration();
  if (keptWidth >= 0 && engine == keptEngine && generation == keptGeneration &&
      measured(style, keptStyle) && text == keptText) {
    return keptWidth;
  }
  keptWidth = canvas.TextWidthStyle(text, style);
  keptText.assign(text);
  keptStyle = style;
  keptEngine = engine;
  keptGeneration = generation;
  return keptWidth;
}

std::string CountText(int64_t runes, int64_t limit) {
  if (limit > 0) return support::Sprintf("{}/{}", runes, limit);
  return support::Sprintf("{}", runes);
}

Option WithID(gfx::ID id) { return {.ID = id}; }
Option WithRevision(uint64_t revision) { return {.Revision = revision}; }

std::optional<uint64_t> RevisionOf(std::span<const Option> options) {
  std::optional<uint64_t> revision;
  for (const Option& o : options) {
    if (o.Revision) revision = o.Revision;
  }
  return revision;
}

gfx::ID OnlyID(std::span<const Option> options, std::string_view declarer) {
  gfx::ID id;
  int given = 0;
  for (const Option& o : options) {
    if (o.ID.IsZero()) continue;
    id = o.ID;
    ++given;
  }
  NODRA_CHECK(given <= 1, "ui: {} takes one WithID", declarer);
  return id;
}

int64_t LimitOf(std::span<const Option> options) {
  int64_t limit = 0;
  for (const Option& o : options) {
    if (o.MaxRunes != 0) limit = std::max<int64_t>(o.MaxRunes, 0);
  }
  return limit;
}

void ReplaceText(text::Editor& editor, std::string_view value) {
  editor.SetSelection(0, editor.RuneCount());
  editor.Insert(value);
}

std::string_view FollowText(text::Editor& editor, std::string_view value) {
  if (editor.Composition().second) {
    ReplaceText(editor, value);
    return editor.String();
  }
  const std::string_view old = editor.String();
  if (old == value) return old;
  const auto [p, s] = commonEnds(old, value);
  const int64_t start = editor.RuneIndex(static_cast<int64_t>(p));
  const int64_t end = editor.RuneIndex(static_cast<int64_t>(old.size() - s));
  const std::string_view middle = value.substr(p, value.size() - s - p);
  // The editor keeps invalid bytes as U+FFFD: a value that differs only by
  // them is the text the editor already holds.
  if (!support::ValidUTF8(middle) &&
      support::ToValidUTF8(middle) == old.substr(p, old.size() - s - p))
    return old;
  const auto n = static_cast<int64_t>(support::RuneCount(middle));
  const int64_t total = editor.RuneCount();
  const int64_t anchor = carry(editor.Anchor(), start, end, n, total);
  const int64_t caret = carry(editor.Caret(), start, end, n, total);
  const text::Replacement edit{.Range = {start, end}, .Text = std::string(middle)};
  if (!editor.ReplaceRangesWith({&edit, 1}, false, text::Range{anchor, caret}, false)) {
    ReplaceText(editor, value);
  }
  return editor.String();
}

namespace {
// Sets s to v, copying only when they differ: a record refilled every pass
// mostly holds the same texts.
void setText(std::string& s, std::string_view v) {
  if (std::string_view(s) != v) s.assign(v);
}

// Overwrites a string's bytes before it lets them go.
void scrubText(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}
}  // namespace

// ---- Field ----

Field::~Field() {
  if (input) input->Editor = nullptr;
  // The hit region may keep the layout a while longer.
  if (area) area->Lend(nullptr);
}

text::Editor& Field::ensure() {
  if (!editor) {
    editor = std::make_unique<text::Editor>();
    if (accept || maxRunes > 0) editor->Restrict(accept, maxRunes);
  }
  return *editor;
}

void Field::Restrict(std::function<bool(char32_t)> filter, int64_t max_runes) {
  accept = std::move(filter);
  maxRunes = std::max<int64_t>(max_runes, 0);
  ensure().Restrict(accept, maxRunes);
}

std::string Field::Text() { return std::string(ensure().String()); }

void Field::SetText(std::string_view s) {
  ReplaceText(ensure(), s);
  (void)see();
}

void Field::follow(std::string_view value) {
  ensure();
  const std::string_view before = editor->String();
  if (before == value) return;
  FollowText(*editor, value);
  (void)see();
}

bool Field::see() {
  text::Editor& e = ensure();
  const uint64_t revision = e.Revision();
  if (revision == seen) return false;
  // Brings the editor's copy of its text (and its delta) up to date without
  // making it one string.
  (void)e.View(0, 0);
  const int64_t bytes = e.ByteCount();
  // The editor's last delta spans the edits since the text seen: when they
  // kept all of it (an edit undone within one pass), nothing changed. A
  // delta from another revision leaves it counted as a change.
  const text::TextDelta d = e.LastDelta();
  const bool same =
      d.From == seen && d.To == revision && bytes == seenBytes && d.Prefix + d.Suffix >= bytes;
  seen = revision;
  seenBytes = bytes;
  return !same;
}

void Field::Wipe() {
  if (editor) editor->Wipe();
  seen = 0;
  seenBytes = 0;
  snapRevision = 0;
  scrubText(count.text);
  scrubText(snap.Value);
  scrubText(areaSnap.Value);
  scroll.offset = 0;
  // The layout keeps its own copy of the value while concealed.
  if (area) area->Lend(nullptr);
  area.reset();
  if (input) {
    scrubText(input->State.Value);
    input->State = {};
    input->StateRevision = 0;
  }
}

void Field::limit(std::span<const Option> options) {
  const int64_t max = LimitOf(options);
  if (max != maxRunes) Restrict(accept, max);
}

const std::string& Field::countText() {
  const int64_t runes = ensure().RuneCount();
  if (count.text.empty() || count.runes != runes || count.max != maxRunes) {
    count.runes = runes;
    count.max = maxRunes;
    count.text = CountText(runes, maxRunes);
  }
  return count.text;
}

const std::shared_ptr<window::TextInput>& Field::textInput() {
  if (!input) {
    input = std::make_shared<window::TextInput>();
    window::TextInput* self = input.get();
    input->OnEvent = [self](const window::TextEvent& e) -> support::Result<window::TextState> {
      if (self->Editor == nullptr) return std::unexpected(support::New("ui: the text field is gone"));
      e.Apply(*self->Editor);
      return window::TextStateOf(*self->Editor);
    };
  }
  input->Editor = &ensure();
  return input;
}

const InputSnapshot& Field::Snapshot(Frame& f, gfx::ID id, std::string_view label,
                                     std::string_view placeholder) {
  return snapshot(f, id, label, placeholder, true);
}

const InputSnapshot& Field::snapshot(Frame& f, gfx::ID id, std::string_view label,
                                     std::string_view placeholder, bool value) {
  fillSnapshot(snap, f, id, label, placeholder, value, true);
  return snap;
}

void Field::fillSnapshot(InputSnapshot& s, Frame& f, gfx::ID id, std::string_view label,
                         std::string_view placeholder, bool value, bool own) {
  rows = false;
  secret = false;
  text::Editor& e = ensure();
  ID = id;
  changed = see();

  gfx::Canvas* canvas = f.Canvas();
  const bool focused = canvas != nullptr && canvas->Focused() == id;
  if (focused) canvas->ListenForClicks();
  if (!focused || (canvas->EventPass() && !id.IsZero() && canvas->Clicked(id) &&
                   canvas->Pressed() == id))
    blink.Rest();

  // Every field is set, so that nothing of the previous pass (or, in a
  // frame's slot, of another field) stays.
  s.ID = id;
  setText(s.Label, label);
  s.Alignment = Alignment;
  if (!value) {
    scrubText(s.Value);
    if (own) snapRevision = 0;
  } else if (!own) {
    // A frame's slot held whichever field was declared there last pass:
    // its text is compared, not the revision (an unchanged one is not
    // copied again).
    const std::string_view now = e.String();
    setText(s.Value, now);
  } else if (snapRevision != e.Revision() || snapRevision == 0) {
    s.Value.assign(e.String());
    snapRevision = e.Revision();
  }
  s.DisplayValue.clear();
  setText(s.Placeholder, placeholder);
  setText(s.Hint, Hint);
  s.Disabled = Disabled;
  s.ReadOnly = ReadOnly;
  s.Invalid = Invalid;
  s.Warning = Warning;
  s.Secure = Secure;
  s.Focused = focused;
  s.PlatformEditing = false;
  s.HideEditorText = true;
  s.NavigationKeys = false;
  const auto [lo, hi] = e.Selection();
  s.Caret = e.ByteOffset(e.Caret());
  s.SelectionStart = e.ByteOffset(lo);
  s.SelectionEnd = e.ByteOffset(hi);
  s.ShowCaret = focused && lo == hi && !ReadOnly;
  s.SelectionRanges.clear();
  if (e.SelectionCount() > 1) {
    e.SelectionSpansInto(spans);
    s.SelectionRanges.assign(spans.begin(), spans.end());
  }
  s.CompositionStart = s.CompositionEnd = 0;
  if (const auto [range, composing] = e.Composition(); composing) {
    s.CompositionStart = e.ByteOffset(range.Start);
    s.CompositionEnd = e.ByteOffset(range.End);
  }
  s.Text = {};
  s.Blink = &blink;
  s.Scroll = &scroll;
}

gfx::EventResult Field::Key(const gfx::KeyEvent& event) {
  // Releases would move the caret a second time.
  if (!rows || ID.IsZero() || event.Target != ID || event.Release || !area) return {};
  const auto [movement, extend] = TextareaMovementForKey(event.Key, event.Modifiers);
  if (movement == kMoveNone) return {};
  text::Editor& e = ensure();
  const int64_t caret = e.ByteOffset(e.Caret());
  const int64_t moved = area->Move(e, caret, movement);
  e.MoveTo(e.RuneIndex(moved), extend);
  return {.Handled = true, .Repaint = true};
}

// ---- Resolving and declaring ----

std::pair<Field*, gfx::ID> fieldOf(Page& page, uint8_t kind, TextValue value) {
  if (Field* const* owned = std::get_if<Field*>(&value)) {
    return {*owned, page.boundID(kind, *owned)};
  }
  std::string* s = std::get<std::string*>(value);
  const gfx::ID id = page.boundID(kind, s);
  std::unique_ptr<boundText>& slot = page.texts[id];
  if (!slot) {
    slot = std::make_unique<boundText>();
    slot->field.SetText(*s);
    slot->synced = *s;
  }
  boundText& bound = *slot;
  bound.declared = page.Epoch();
  Field& field = bound.field;
  text::Editor& editor = field.ensure();
  // While the editor's revision is the one synced, its text is synced's.
  if (editor.Revision() != bound.syncedRevision && editor.String() != bound.synced) {
    // The user edited: the application's string takes the editor's text.
    const std::string_view now = editor.String();
    s->assign(now);
    bound.synced.assign(now);
  } else if (*s == bound.synced) {
    // In step.
  } else if (field.secret) {
    // A secret the application replaced is not kept in the undo history.
    field.Wipe();
    field.SetText(*s);
    field.editor->ClearHistory();
    bound.synced.assign(*s);
  } else {
    field.follow(*s);
    bound.synced.assign(*s);
  }
  bound.syncedRevision = editor.Revision();
  return {&field, id};
}

std::pair<Field*, gfx::ID> namedFieldOf(Page& page, uint8_t kind, TextValue value, gfx::ID id) {
  if (id.IsZero()) return fieldOf(page, kind, value);
  if (Field* const* owned = std::get_if<Field*>(&value)) return {*owned, id};
  return {fieldOf(page, kind, value).first, id};
}

Box FieldBase(Frame& f, Field& field, gfx::ID id, std::string_view label,
              std::string_view placeholder) {
  // Frame::InputBase's node, with the record filled in the frame's slot
  // instead of copied there from the field's own.
  const int32_t i = f.Add(Kind::kInput);
  Widgets& w = WidgetsOf(f);
  f.TextAt(i).Aux = static_cast<int32_t>(w.inputs.size());
  f.At(i).ID = id;
  field.fillSnapshot(w.inputs.Next(), f, id, label, placeholder, true, false);
  return f.Box(i);
}

Box FieldOf(Frame& f, Field& field, gfx::ID id, std::string_view label,
            std::string_view placeholder) {
  const Box b = FieldBase(f, field, id, label, placeholder);
  f.At(b.GetI()).Flags |= kFlagThemed;
  return b;
}

Box FieldArea(Frame& f, Field& field, gfx::ID id, std::string_view label,
              std::string_view placeholder) {
  const InputSnapshot& s = field.snapshot(f, id, label, placeholder, false);
  if (!field.area) field.area = std::make_shared<TextareaLayout>();
  // The layout reads the editor's text instead of keeping a copy of it.
  field.area->Lend(field.editor.get());
  field.rows = true;
  TextareaSnapshot& t = field.areaSnap;
  t.PaintLine = nullptr;
  t.ID = s.ID;
  t.Label.assign(s.Label);
  // The text is not copied: the record lends the editor (Source), and the
  // layout and the hit region compare its revision. DisplayValue would equal
  // it, so it stays empty.
  scrubText(t.Value);
  t.Source = field.editor.get();
  t.DisplayValue.clear();
  t.Placeholder.assign(s.Placeholder);
  t.Hint.assign(s.Hint);
  t.Disabled = s.Disabled;
  t.ReadOnly = s.ReadOnly;
  t.Invalid = s.Invalid;
  t.Secure = s.Secure;
  t.Warning = s.Warning;
  t.Focused = s.Focused;
  t.NativeEditing = false;
  t.ShowCaret = s.ShowCaret;
  t.HideEditorText = true;
  t.NoWrap = false;
  t.TextSize = t.TextWeight = t.InsetTop = t.InsetBottom = t.InsetRight = 0;
  t.Count.clear();
  t.Layout = field.area.get();
  t.Placement = field.area;
  t.Caret = s.Caret;
  t.SelectionStart = s.SelectionStart;
  t.SelectionEnd = s.SelectionEnd;
  t.SelectionRanges.assign(s.SelectionRanges.begin(), s.SelectionRanges.end());
  t.CompositionStart = s.CompositionStart;
  t.CompositionEnd = s.CompositionEnd;
  t.Blink = s.Blink;
  const Box b = f.TextareaBase(t);
  f.At(b.GetI()).Flags |= kFlagThemed;
  return b;
}

namespace {

std::pair<Box, Field*> declareField(Ctx& ctx, TextValue value, std::string_view label,
                                    std::string_view placeholder, bool base, bool multi,
                                    gfx::ID explicitID, std::span<const Option> options) {
  Page& page = *ctx.page;
  Frame& f = *ctx.f;
  const uint8_t kind = multi ? kNameTextArea : kNameTextField;
  auto [field, id] = namedFieldOf(page, kind, value, explicitID);
  field->limit(options);
  const Box b = multi ? FieldArea(f, *field, id, label, placeholder)
                      : (base ? FieldBase(f, *field, id, label, placeholder)
                              : FieldOf(f, *field, id, label, placeholder));
  f.settleFn = settleAt;
  f.Binds.push_back({.field = field, .changed = field->changed, .node = b.GetI()});
  const bool counter = std::ranges::any_of(options, [](const Option& o) { return o.ShowCounter; });
  if (counter && multi) {
    Widgets& w = WidgetsOf(f);
    w.textareas[static_cast<size_t>(f.TextAt(b.GetI()).Aux)].Count = field->countText();
  } else if (counter) {
    InputGroupSlot& end = b.Addons().end;
    end.Kind = 1;
    end.Text = field->countText();
  }
  page.fields.push_back({.ID = id, .Editor = field->editor.get(), .field = field, .box = b.GetI()});
  const bool menu = std::ranges::none_of(options, [](const Option& o) { return o.NoEditMenu; });
  if (menu && !page.recordingMemo() && ClipboardTextHook && PaintMenuHook) {
    page.editMenus.push_back({b, field, multi, WidgetsOf(f).layer});
  }
  if (multi && !page.areaKey) {
    page.areaKey = [](Page& p, const gfx::KeyEvent& e, size_t i) {
      Field* target = p.fields[i].field;
      return target != nullptr ? target->Key(e) : gfx::EventResult{};
    };
    if (!page.keyRoute) {
      page.keyRoute = [](Page& p, const gfx::KeyEvent& e) { return p.RouteKey(e); };
    }
  }
  return {b, field};
}

}  // namespace

std::pair<Box, Field*> textFieldOf(Ctx& ctx, TextValue value, std::string_view label,
                                   std::string_view placeholder, bool base, gfx::ID id,
                                   std::span<const Option> options) {
  return declareField(ctx, value, label, placeholder, base, false, id, options);
}

Box TextField(Ctx& ctx, TextValue value, std::string_view label, std::string_view placeholder,
              std::span<const Option> options) {
  const gfx::ID id = OnlyID(options, "TextField");
  return textFieldOf(ctx, value, label, placeholder, false, id, options).first;
}

Box TextArea(Ctx& ctx, TextValue value, std::string_view label, std::string_view placeholder,
             std::span<const Option> options) {
  const gfx::ID id = OnlyID(options, "TextArea");
  return declareField(ctx, value, label, placeholder, false, true, id, options).first;
}

FieldAddons& Box::Addons() const {
  Check();
  NODRA_CHECK(node().Kind == Kind::kInput,
              "ui: Icon is for a Button or a TextField, Action for a TextField");
  extraRare& x = f_->RareAt(i_);
  if (x.addons == 0) {
    f_->addons.push_back(FieldAddons{});
    x.addons = static_cast<int32_t>(f_->addons.size());
    f_->PaintAddonsFn = [](Frame& f, Node& n, const InputSnapshot& s, FieldAddons* a) {
      f.paintAddons(n, s, a);
    };
  }
  return f_->addons[static_cast<size_t>(x.addons - 1)];
}

Box Box::Secure() const {
  Check();
  Node& n = node();
  Widgets& w = WidgetsOf(*f_);
  const auto aux = static_cast<size_t>(f_->TextAt(i_).Aux);
  if (n.Kind == Kind::kInput) {
    w.inputs[aux].Secure = true;
  } else if (n.Kind == Kind::kTextarea) {
    w.textareas[aux].Secure = true;
  } else {
    NODRA_CHECK(false, "ui: Secure is for a TextField or TextArea");
  }
  if (Page* page = f_->page; page != nullptr) {
    for (auto it = page->fields.rbegin(); it != page->fields.rend(); ++it) {
      if (it->ID != n.ID || it->field == nullptr) continue;
      it->field->secret = true;
      break;
    }
  }
  return *this;
}

// ---- The edit menu ----

std::string selectedText(text::Editor& editor, int64_t start, int64_t end) {
  const int64_t from = editor.ByteOffset(start), to = editor.ByteOffset(end);
  return std::string(editor.String().substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
}

void Page::declareEditMenus() {
  if (!editFocus.IsZero()) {
    if (gfx::Canvas* canvas = ctx.Canvas(); canvas != nullptr) canvas->RequestFocusOnce(editFocus);
    editFocus = {};
  }
  nextShownEditMenus.clear();
  if (editMenus.empty()) {
    shownEditMenus.clear();
    return;
  }
  // A field's menu can show only when it is open already, when Shift+F10
  // reaches it (the focused field) or when this pass's pointer event (a
  // secondary press) is on it: the other fields declare none, so that a page
  // of many fields pays for one menu instead of one per field.
  gfx::Canvas* canvas = ctx.Canvas();
  const bool pointer = canvas != nullptr && canvas->HasPointerEvent();
  const gfx::ID focused = canvas != nullptr ? canvas->Focused() : gfx::ID{};
  // Every menu listened for the secondary press: the page still does.
  if (canvas != nullptr) canvas->ListenForPointer();
  for (size_t i = 0; i < editMenus.size(); ++i) {
    const editMenuEntry entry = editMenus[i];
    const gfx::ID id = entry.field->ID;
    const bool mayShow = canvas == nullptr || id.IsZero() || id == focused ||
                         (pointer && canvas->PointerOn(id).second) ||
                         std::ranges::find(shownEditMenus, id) != shownEditMenus.end();
    if (!mayShow) continue;
    const MenuItems* menu =
        declareEditMenu(entry.box, *entry.field, entry.area, entry.layer, editMenuLabels());
    if (menu != nullptr && menu->shown) nextShownEditMenus.push_back(id);
  }
  shownEditMenus.swap(nextShownEditMenus);
}

const gfx::TextMenuLabels& Page::editMenuLabels() {
  // Made again only when the page's labels change: a copy per pass would
  // allocate for every label longer than a short string holds.
  if (!editLabelsMade || editLabelsFrom != config_.EditMenu) {
    editLabelsFrom = config_.EditMenu;
    editLabels = config_.EditMenu.value_or(gfx::TextMenuLabels{}).WithDefaults();
    editLabelsMade = true;
  }
  return editLabels;
}

MenuItems* Page::declareEditMenu(Box box, Field& field, bool area, uint16_t layer,
                                 const gfx::TextMenuLabels& labels) {
  Frame* f = box.GetF();
  if (f == nullptr || !box.Valid() || box.GetI() < 0 ||
      static_cast<size_t>(box.GetI()) >= f->Nodes.size())
    return nullptr;
  const Node& n = f->At(box.GetI());
  Widgets& w = WidgetsOf(*f);
  const auto aux = static_cast<size_t>(f->TextOf(n).Aux);
  bool readOnly = false, disabled = false, secure = false;
  if (n.Kind == Kind::kInput && aux < w.inputs.size()) {
    const InputSnapshot& s = w.inputs[aux];
    readOnly = s.ReadOnly;
    disabled = s.Disabled;
    secure = s.Secure;
  } else if (n.Kind == Kind::kTextarea && aux < w.textareas.size()) {
    const TextareaSnapshot& s = w.textareas[aux];
    readOnly = s.ReadOnly;
    disabled = s.Disabled;
    secure = s.Secure;
  } else {
    return nullptr;
  }
  if (disabled || (n.Flags & kFlagDisabled)) return nullptr;
  if (gfx::Canvas* canvas = f->Canvas(); canvas != nullptr && canvas->NativeTextMenu() && !readOnly)
    return nullptr;

  const uint16_t saved = w.layer;
  w.layer = layer;
  MenuItems* menu = contextMenu(ctx, box, {}, nullptr, [&](MenuItems& m) {
    text::Editor& e = field.ensure();
    const auto [lo, hi] = e.Selection();
    const bool composing = e.Composition().second;
    const bool selection = lo != hi && e.SelectionCount() == 1 && !composing;
    const gfx::ID id = field.ID;
    if (!secure) {
      if (m.Item(labels.Cut).Keys(gfx::Modifiers::kControl, "x").Disabled(!selection || readOnly)
              .Clicked()) {
        editFocus = id;
        if (SetClipboardTextHook && SetClipboardTextHook(selectedText(e, lo, hi))) e.Paste("");
      }
      if (m.Item(labels.Copy).Keys(gfx::Modifiers::kControl, "c").Disabled(!selection).Clicked()) {
        editFocus = id;
        if (SetClipboardTextHook) (void)SetClipboardTextHook(selectedText(e, lo, hi));
      }
    }
    if (m.Item(labels.Paste).Keys(gfx::Modifiers::kControl, "v").Disabled(readOnly || composing)
            .Clicked()) {
      editFocus = id;
      std::string got;
      if (ClipboardTextHook) {
        if (auto read = ClipboardTextHook(); read) got = std::move(*read);
      }
      const bool empty = got.empty();
      if (!area) got = text::SingleLine(got);
      if (empty || !got.empty()) {
        const std::function<bool(const std::string&)>* handler = nullptr;
        for (const pageField& p : fields) {
          if (p.ID == id && p.Paste) handler = &p.Paste;
        }
        const bool taken = handler != nullptr && (*handler)(got);
        if (!taken && !got.empty()) e.Paste(got);
      }
    }
    m.Separator();
    if (m.Item(labels.SelectAll).Keys(gfx::Modifiers::kControl, "a")
            .Disabled(composing || e.RuneCount() == 0)
            .Clicked()) {
      editFocus = id;
      e.SetSelection(0, e.RuneCount());
    }
  });
  w.layer = saved;
  return menu;
}

void Page::sweepTexts() {
  // A retired field's editor is freed once the window no longer holds its
  // text-input record (it settles the editor when it lets the record go).
  std::erase_if(retiredTexts, [](const std::unique_ptr<boundText>& t) {
    return !t->field.input || t->field.input.use_count() == 1;
  });
  for (auto it = texts.begin(); it != texts.end();) {
    boundText& bound = *it->second;
    if (bound.declared == epoch) {
      ++it;
      continue;
    }
    if (bound.field.secret) {
      bound.field.Wipe();
      scrubText(bound.synced);
    }
    retiredTexts.push_back(std::move(it->second));
    it = texts.erase(it);
  }
}

}  // namespace nodra::base
