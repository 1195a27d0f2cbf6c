// The page: creation and binding to a window, theme resolution, the repaint
// entry and the pass driver with its retry rule.
#include "nodra/base/page.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "support/errors.h"
#include "support/format.h"

namespace nodra::base {

namespace {

constexpr const char* kPaintNeedsView =
    "ui: Page.Paint needs PageConfig.View, the function that declares the page";
constexpr const char* kOtherTree =
    "ui: Page.Draw: the canvas names its identities in another Tree than the page's; give "
    "NewPage the canvas's Tree";

// Words that start with '~' are the page's own.
void checkName(std::string_view field, std::string_view name) {
  NODRA_CHECK(name.empty() || name.front() != '~',
              "ui: {}({}): names that start with '~' are the page's own", field, name);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Unix second 0 with the local zone's offset at that instant: the local
// wall-clock reading of that instant, less the instant itself.
LocalTime localOrigin() {
  const std::time_t zero = 0;
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &zero) != 0) return {};
#else
  if (localtime_r(&zero, &local) == nullptr) return {};
#endif
  const int64_t days = daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const int64_t wall = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return {0, static_cast<int32_t>(wall)};
}

const LocalTime kClockOrigin = localOrigin();

const gfx::HoverHint kNoPageHint{};

}  // namespace

const LocalTime& clockOrigin() { return kClockOrigin; }

// ---- Slot pools ----

uint32_t slotPool::take(uint32_t epoch) {
  if (head < free.size()) {
    if (unsorted) {
      std::sort(free.begin() + static_cast<ptrdiff_t>(head), free.end(),
                [](const freeSlot& a, const freeSlot& b) {
                  return a.at != b.at ? a.at < b.at : a.slot < b.slot;
                });
      unsorted = false;
    }
    if (epoch - free[head].at >= 2) {
      const uint32_t slot = free[head].slot;
      if (++head == free.size()) {
        free.clear();
        head = 0;
      }
      return slot;
    }
  }
  return Next++;
}

void slotPool::give(uint32_t slot, uint32_t epoch) {
  if (head > 0 && head >= free.size() - head) {
    free.erase(free.begin(), free.begin() + static_cast<ptrdiff_t>(head));
    head = 0;
  }
  if (head < free.size() && free.back().at == epoch && free.back().slot > slot) unsorted = true;
  free.push_back({slot, epoch});
}

// ---- Identity ----

namespace {

// A slot or counter as a name: 0 once it would reach bit 31.
gfx::Name slotName(uint64_t value) {
  return gfx::Name{value > 0x7fffffffu ? 0u : static_cast<uint32_t>(value)};
}

}  // namespace

Ctx& Ctx::KeyInt(int64_t n) {
  Next.key.Text.clear();
  Next.key.number = n;
  Next.key.isText = false;
  Next.kindOf = 1;
  return pend();
}

Ctx& Ctx::Key(std::string_view text) {
  Next.key.Text.assign(text);
  Next.key.number = 0;
  Next.key.isText = true;
  Next.kindOf = 1;
  return pend();
}

Ctx& Ctx::Part(std::string_view word) {
  Next.part.assign(word);
  Next.kindOf = 2;
  return pend();
}

Ctx& Ctx::pend() {
  nextSet = true;
  nextAt = f != nullptr ? static_cast<uint32_t>(f->Nodes.size()) : 0;
  return *this;
}

protoScope& Page::scopeAt(gfx::Scope s) {
  if (scopes.size() <= s.value) scopes.resize(size_t{s.value} + 1);
  std::unique_ptr<protoScope>& slot = scopes[s.value];
  if (!slot) {
    slot = std::make_unique<protoScope>();
    slot->epoch = epoch - 1;
  }
  return *slot;
}

protoScope& Page::scopeRecord(gfx::Scope s) {
  protoScope& r = scopeAt(s);
  if (r.epoch != epoch) {
    r.prev.swap(r.labels);
    r.labels.clear();
    r.prevEpoch = r.epoch;
    r.ids.clear();
    r.epoch = epoch;
  }
  return r;
}

gfx::Scope Page::resolve(int32_t record) {
  protoNode& r = Nodes[static_cast<size_t>(record)];
  if (!r.scope.IsZero()) return r.scope;
  gfx::Scope parent = r.parentScope;
  if (parent.IsZero()) parent = resolve(r.parentNode);
  const gfx::Scope scope = tree->Sub(parent, Nodes[static_cast<size_t>(record)].Name);
  Nodes[static_cast<size_t>(record)].scope = scope;
  return scope;
}

nameResult Page::Name(uint8_t kind) {
  NODRA_CHECK(kind < 31, "ui: name kind {} is out of range", kind);
  // The naming parent: the nearest node up the frame that opens a naming
  // scope, else the root record.
  int32_t p = ctx.f->Parent;
  while (p >= 0) {
    if (static_cast<size_t>(p) < Nodes.size() && Nodes[static_cast<size_t>(p)].named) break;
    p = ctx.f->Nodes[static_cast<size_t>(p)].Parent;
  }
  if (p < 0) p = 0;
  if (ctx.nextSet) {
    ctx.nextSet = false;
    const gfx::Scope ps = resolve(p);
    if (ctx.Next.kindOf == 1) {
      protoScope& s = scopeRecord(ps);
      keyKey& key = ctx.Next.key;
      key.Parent = ps;
      keyEntry* entry = nullptr;
      if (key.isText) {
        auto it = keys.find(key);
        if (it == keys.end()) it = keys.emplace(key, keyEntry{s.keys.take(epoch), 0}).first;
        entry = &it->second;
      } else {
        const intKey k{ps, key.number};
        auto it = intKeys.find(k);
        if (it == intKeys.end()) it = intKeys.emplace(k, keyEntry{s.keys.take(epoch), 0}).first;
        entry = &it->second;
      }
      if (entry->epoch == epoch) {
        if (key.isText) {
          NODRA_CHECK(false,
                      "ui: two siblings have the key {} in one paint; key rows by something unique",
                      support::Quote(key.Text));
        }
        NODRA_CHECK(false,
                    "ui: two siblings have the key {} in one paint; key rows by something unique",
                    key.number);
      }
      entry->epoch = epoch;
      if (s.keySub.IsZero()) s.keySub = tree->Sub(ps, keyName);
      return {p, s.keySub, slotName(entry->slot), true};
    }
    if (ctx.Next.kindOf == 2) return {p, ps, tree->Name(ctx.Next.part), true};
  }
  protoNode& parent = Nodes[static_cast<size_t>(p)];
  if (parent.counts < 0) {
    parent.counts = static_cast<int32_t>(counters.size());
    counters.emplace_back();  // all zero
  }
  uint32_t& counter = counters[static_cast<size_t>(parent.counts)][kind];
  const uint64_t c = counter++;
  return {p, {}, slotName((uint64_t{kind} << 24) | c), false};
}

gfx::ID Page::ID(int32_t node, gfx::Scope scope, gfx::Name name) {
  if (!scope.IsZero()) return {scope, name};
  return {resolve(node), name};
}

gfx::ID Page::ControlID(uint8_t kind) {
  const nameResult n = Name(kind);
  return ID(n.node, n.scope, n.name);
}

void Page::SetNode(int32_t node, int32_t parentNode, gfx::Scope parentScope, gfx::Name name) {
  const auto at = static_cast<size_t>(node);
  if (Nodes.size() == at) {
    Nodes.emplace_back();
  } else if (Nodes.size() < at) {
    Nodes.resize(at + 1);  // the new records, this one included, are zero
  } else {
    Nodes[at] = protoNode{};
  }
  protoNode& r = Nodes[at];
  r.parentNode = parentNode;
  r.parentScope = parentScope;
  r.Name = name;
  r.named = true;
}

void Page::SetScope(int32_t node, gfx::Scope scope) {
  SetNode(node, -1, {}, {});
  Nodes[static_cast<size_t>(node)].scope = scope;
}

Box Page::container(Frame& f, int32_t node, uint32_t gen) {
  const nameResult n = Name(0);
  SetNode(node, n.node, n.scope, n.name);
  return Box(&f, node, gen);
}

bool Page::keepsPlace(gfx::ID bound, const nameResult& candidate) {
  const gfx::ID id = ID(candidate.node, candidate.scope, candidate.name);
  if (id == bound) return false;
  const auto it = names.find(id);
  return it != names.end() && it->second.seen + 1 == epoch;
}

gfx::ID Page::boundID(uint8_t kind, const void* pointer) {
  const nameResult candidate = Name(kind);
  boundKey key{pointer, kind, 0};
  for (;; ++key.n) {
    const auto it = Bound.find(key);
    if (it == Bound.end()) break;
    protoBound& b = it->second;
    if (b.epoch == epoch) continue;  // this pass bound it already
    const auto use = names.find(b.ID);
    if (use != names.end() && use->second.seen == epoch) break;  // another element has it
    if (candidate.keyed && keepsPlace(b.ID, candidate)) break;
    b.epoch = epoch;
    names[b.ID] = {epoch, b.born};
    return b.ID;
  }
  const gfx::ID id = ID(candidate.node, candidate.scope, candidate.name);
  const auto u = names.find(id);
  bool usable;
  if (!candidate.keyed) {
    usable = u == names.end() || (u->second.seen != epoch &&
                                  (u->second.seen + 1 < epoch ||
                                   (u->second.born + 1 == epoch && u->second.seen + 1 == epoch)));
  } else {
    usable = u == names.end() || u->second.seen != epoch;
  }
  const gfx::ID chosen = usable ? id : gfx::ID{freshAt, slotName(fresh.take(epoch))};
  Bound[key] = {chosen, epoch, epoch, chosen == id};
  names[chosen] = {epoch, epoch};
  return chosen;
}

gfx::Scope Page::BoundScope(uint8_t kind, const void* pointer) {
  const gfx::ID id = boundID(kind, pointer);
  return tree->Sub(id.scope, id.name);
}

void Page::sweep() {
  // Keys not declared in this pass give their slots back to their scope.
  const auto undeclared = [&](const auto& key) {
    if (key.second.epoch == epoch) return false;
    scopeAt(key.first.Parent).keys.give(key.second.slot, epoch);
    return true;
  };
  std::erase_if(keys, undeclared);
  std::erase_if(intKeys, undeclared);
  for (auto it = Bound.begin(); it != Bound.end();) {
    if (it->second.epoch == epoch) {
      ++it;
      continue;
    }
    const gfx::ID id = it->second.ID;
    if (id.scope == freshAt) fresh.give(id.name.value & 0x80000000u ? 0 : id.name.value, epoch);
    it = Bound.erase(it);
  }
  std::erase_if(names, [&](const auto& e) { return e.second.seen + 2 < epoch; });
  std::erase_if(States, [&](const auto& e) { return e.second.epoch + 2 < epoch; });
  std::erase_if(ctx.stateSeq, [&](const auto& e) { return e.second.epoch + 2 < epoch; });
}

void Page::Guard(base::Box, gfx::ID, std::string_view) {}
void Page::addSplitter(SplitterState* state) { splitters.push_back(state); }

// ---- Ctx ----

gfx::Canvas* Ctx::Canvas() const { return f != nullptr ? f->Surface : nullptr; }
const gfx::Theme& Ctx::Theme() const { return f->Palette; }
gfx::Rect Ctx::Bounds() const { return f != nullptr ? f->bounds : gfx::Rect{}; }

// ---- Creation and binding ----

Page::Page(PageConfig config) : config_(std::move(config)) {
  checkName("PageConfig.Root", config_.Root);
  checkMemos = config_.MemoCheck;
  invalidator = config_.Invalidator;
}

Page::~Page() = default;

std::unique_ptr<Page> NewPage(PageConfig config) {
  return std::make_unique<Page>(std::move(config));
}

void Page::init(const std::shared_ptr<gfx::Tree>& hint) {
  if (tree) return;
  tree = config_.Tree ? config_.Tree : hint ? hint : std::make_shared<gfx::Tree>();
  root = tree->Feature(config_.Root.empty() ? std::string_view("page") : config_.Root);
  for (size_t i = 0; i < kindName.size(); ++i) kindName[i] = tree->Name(fmt::format("~k{}", i));
  keyName = tree->Name("~key");
  menuName = tree->Name("~menu");
  freshAt = tree->Sub(root, tree->Name("~new"));
  epoch = 1;
}

void Page::Init(std::shared_ptr<gfx::Tree> hint) { init(hint); }

void Page::Attach(app::Config& c) {
  init(c.Tree);
  c.Tree = tree;
  c.Paint = [this](gfx::Canvas& canvas, gfx::Size size) { Paint(canvas, size); };
  baseText = std::exchange(
      c.TextInput, [this](const window::TextInputContext& context) { return TextInput(context); });
  baseScroll = std::exchange(c.OnScroll, [this](const gfx::ScrollEvent& e) { return Wheel(e); });
  baseKey = std::exchange(c.OnKey, [this](const gfx::KeyEvent& e) { return onKey(e); });
  baseShortcut =
      std::exchange(c.OnShortcut, [this](const gfx::KeyEvent& e) { return onShortcut(e); });
  basePointer =
      std::exchange(c.OnPointer, [this](const gfx::PointerEvent& e) { return onPointer(e); });
  baseFileDrop =
      std::exchange(c.OnFileDrop, [this](const gfx::FileDropEvent& e) { return onFileDrop(e); });
}

void Page::SetInvalidator(std::shared_ptr<window::Invalidator> i) { invalidator = std::move(i); }
void Page::SetApplication(std::weak_ptr<void> a) { application = std::move(a); }
void Page::MarkThemeStale() { stale.store(true); }
void Page::Close() { cancelEffects(); }

// ---- Theme ----

const gfx::Theme& Page::currentTheme() {
  if (config_.Theme) {
    if (!themeSet || !(*config_.Theme == Palette)) {
      Palette = *config_.Theme;
      ++themeEpoch;
      themeSet = true;
    }
    return Palette;
  }
  if (!themed || stale.exchange(false)) {
    themed = true;
    const bool dark = config_.Appearance && config_.Appearance() == window::Appearance::kDark;
    gfx::Theme candidate = dark && window ? gfx::DarkTheme() : gfx::LightTheme();
    if (!themeSet || !(candidate == Palette)) {
      Palette = std::move(candidate);
      ++themeEpoch;
      themeSet = true;
    }
  }
  return Palette;
}

// ---- Repaint and passes ----

void Page::Paint(gfx::Canvas& canvas, gfx::Size size) {
  NODRA_CHECK(static_cast<bool>(config_.View), "{}", kPaintNeedsView);
  init(nullptr);
  window = true;
  const gfx::Theme& theme = currentTheme();
  const gfx::Rect bounds{0, 0, size.Width, size.Height};
  canvas.Fill(bounds, config_.Background ? *config_.Background : theme.Background);
  if (paintKept(canvas, bounds)) return;
  Draw(canvas, config_.View, bounds);
  keep(canvas, bounds);
}

void Page::Draw(gfx::Canvas& canvas, const std::function<void(Ctx&)>& view, gfx::Rect bounds) {
  const std::shared_ptr<gfx::Tree> own = canvas.Tree();  // made when it had none
  init(own->Len() > 0 ? own : nullptr);
  if (tree != own) {
    NODRA_CHECK(own->Len() == 0, "{}", kOtherTree);
    canvas.SetTree(tree);
  }
  const gfx::Mark mark = canvas.Mark();
  paintOnce(canvas, view, bounds);
  // One retry at most, on the rewound canvas; the event of this paint is
  // seen by the first pass only.
  if (retry && canvas.Rewind(mark)) {
    if (config_.OnRetry) config_.OnRetry();
    const gfx::DeliverySnapshot delivery = canvas.SuspendDelivery();
    paintOnce(canvas, view, bounds);
    canvas.ResumeDelivery(delivery);
  }
  retry = false;
  settleHeld();
  settleFocus();
  settleEffects();
  if (hasMemos()) canvas.KeepPrevious();
}

void Page::paintOnce(gfx::Canvas& canvas, const std::function<void(Ctx&)>& view, gfx::Rect bounds) {
  ++epoch;
  retry = false;
  clearRegistries();
  releaseHeld(canvas);
  const gfx::Theme& theme = currentTheme();
  Frame* f = View.Begin(&canvas, bounds.X, bounds.Y, bounds.Width, bounds.Height, theme);
  f->styles = config_.Styles ? &*config_.Styles : nullptr;
  f->page = this;
  ctx.page = this;
  ctx.f = f;
  ctx.nextSet = false;
  Nodes.clear();
  counters.clear();
  protoNode& rootRecord = Nodes.emplace_back();
  rootRecord.scope = root;
  rootRecord.named = true;
  canvas.BeginDeclaration();
  view(ctx);
  declareEditMenus();
  kept.volatile_ = canvas.EndDeclaration();
  kept.focusRequest = canvas.FocusRequest();
  kept.glides = glidingLists();
  f->End();
  if (settleContainers()) retry = true;
  cancelUndeclaredDrag();
  measureLists();
  sweep();
  sweepTexts();
  sweepMemos();
  sweepGroups();
}

// ---- Window handlers ----

std::shared_ptr<window::TextInput> Page::TextInput(const window::TextInputContext& context) {
  return baseText ? baseText(context) : nullptr;
}

gfx::EventResult Page::Wheel(const gfx::ScrollEvent& event) {
  ++inputs;
  return baseScroll ? baseScroll(event) : gfx::EventResult{};
}

gfx::EventResult Page::onKey(const gfx::KeyEvent& event) {
  ++inputs;
  return baseKey ? baseKey(event) : gfx::EventResult{};
}

gfx::EventResult Page::onShortcut(const gfx::KeyEvent& event) {
  ++inputs;
  return baseShortcut ? baseShortcut(event) : gfx::EventResult{};
}

gfx::EventResult Page::onPointer(const gfx::PointerEvent& event) {
  using gfx::PointerEventKind;
  switch (event.Kind) {
    case PointerEventKind::kDown:
    case PointerEventKind::kMove:
    case PointerEventKind::kUp:
      pointer = {event.X, event.Y};
      pointerIn = true;
      break;
    case PointerEventKind::kExit:
    case PointerEventKind::kCancel:
      pointerIn = false;
      break;
    default:
      break;
  }
  if (event.Button == gfx::PointerButton::kPrimary) {
    if (event.Kind == PointerEventKind::kDown) pointerDown = true;
    if (event.Kind == PointerEventKind::kUp) pointerDown = false;
  }
  if (event.Kind == PointerEventKind::kExit || event.Kind == PointerEventKind::kCancel) {
    pointerDown = false;
  }
  // The hover hint under the pointer, from the last frame's canvas.
  const gfx::Canvas* canvas = View.Frame ? View.Frame->Surface : nullptr;
  const gfx::HoverHint& hint =
      canvas != nullptr && pointerIn ? canvas->HoverHintAt(root, pointer) : kNoPageHint;
  const bool hintChanged = !hint.SameText(hoverText);
  hoverText = hint;
  gfx::EventResult result;
  if (basePointer) result = basePointer(event);
  if (basePointer || event.Kind != PointerEventKind::kMove) ++inputs;
  if (hintChanged) result.Repaint = true;
  return result;
}

gfx::EventResult Page::onFileDrop(const gfx::FileDropEvent& event) {
  ++inputs;
  return baseFileDrop ? baseFileDrop(event) : gfx::EventResult{};
}

// ---- Steps owned by the page's later machinery ----

// Until the controls that fill them are in, these have nothing to do.
void Page::clearRegistries() {
  overlay = false;
  splitters.clear();
}
void Page::releaseHeld(gfx::Canvas&) {}
void Page::declareEditMenus() {}
bool Page::glidingLists() { return false; }
void Page::cancelUndeclaredDrag() {}
void Page::measureLists() {}
void Page::sweepTexts() {}
void Page::sweepMemos() {}
void Page::sweepGroups() {}
void Page::settleHeld() {}
void Page::settleFocus() {}
void Page::settleEffects() {}
void Page::cancelEffects() {}
bool Page::hasMemos() const { return false; }
bool Page::paintKept(gfx::Canvas&, gfx::Rect) { return false; }
void Page::keep(gfx::Canvas&, gfx::Rect) {}

}  // namespace nodra::base
