// The page: creation and binding to a window, theme resolution, the repaint
// entry and the pass driver with its retry rule.
#include "nodra/base/page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "nodra/base/field.h"
#include "nodra/base/frame_internal.h"
#include "nodra/base/menu.h"
#include "nodra/base/select.h"
#include "support/errors.h"
#include "support/format.h"
#include "support/log.h"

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

namespace {
// The most slots in use that a pool keeps room for replacing in one pass.
constexpr size_t kSlotHeadroom = 4096;
}  // namespace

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

void slotPool::prepare() {
  // free never holds 2 * Next entries: fewer unconsumed ones than slots
  // handed out, and fewer consumed ones than unconsumed (give's erase). A
  // pass that replaces every slot in use (a list jumping from its end to its
  // top) hands out up to as many new ones before the old come back, and the
  // pass after it stands where this one did with Next grown by them; so the
  // room kept is for Next grown twice by the slots in use (up to
  // kSlotHeadroom of them), made twice over when it falls short.
  const size_t unconsumed = free.size() - head;
  const size_t inUse = Next - std::min<size_t>(unconsumed, Next);
  const size_t room = 2 * (size_t{Next} + 2 * std::min<size_t>(inUse, kSlotHeadroom)) + 16;
  if (free.capacity() < room) free.reserve(2 * room);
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

Ctx& Ctx::Key(std::string_view text) {
  Next.key.Text.assign(text);
  Next.key.number = 0;
  Next.key.isText = true;
  Next.kindOf = 1;
  nextInt = false;
  return pend();
}

Ctx& Ctx::Part(std::string_view word) {
  Next.part.assign(word);
  Next.kindOf = 2;
  nextInt = false;
  return pend();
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
    r.keys.prepare();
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
  protoNode& at = Nodes[static_cast<size_t>(record)];  // the recursion may have moved r
  const auto i = static_cast<size_t>(record);
  if (i < steps.size() && steps[i].from == parent && steps[i].name == at.Name &&
      !steps[i].scope.IsZero()) [[likely]] {
    at.scope = steps[i].scope;
    return at.scope;
  }
  const gfx::Scope scope = tree->Sub(parent, at.Name);
  at.scope = scope;
  if (i < kStepMemo) {
    if (i >= steps.size()) steps.resize(std::min(kStepMemo, std::max(i + 1, steps.size() * 2)));
    steps[i] = {parent, at.Name, scope};
  }
  return scope;
}

namespace {

[[noreturn, gnu::noinline, gnu::cold]] void badKind(uint8_t kind) {
  NODRA_CHECK(false, "ui: name kind {} is out of range", kind);
  std::abort();
}

[[noreturn, gnu::noinline, gnu::cold]] void duplicateKey(const keyKey& key) {
  if (key.isText) {
    NODRA_CHECK(false,
                "ui: two siblings have the key {} in one paint; key rows by something unique",
                support::Quote(key.Text));
  }
  NODRA_CHECK(false, "ui: two siblings have the key {} in one paint; key rows by something unique",
              key.number);
  std::abort();
}

}  // namespace

nameResult Page::Name(uint8_t kind) {
  if (kind >= 31) [[unlikely]]
    badKind(kind);
  // The naming parent: the nearest node up the frame that opens a naming
  // scope, else the root record.
  int32_t p = ctx.f->Parent;
  while (p >= 0) {
    if (static_cast<size_t>(p) < Nodes.size()) {
      if (Nodes[static_cast<size_t>(p)].named) break;
    } else if (static_cast<size_t>(p) < deferTo) {
      writeDeferred();  // a keyed row, which is named
      break;
    }
    p = ctx.f->Nodes[static_cast<size_t>(p)].Parent;
  }
  if (p < 0) p = 0;
  if (!ctx.nextSet) return positionalName(p, kind);
  ctx.nextSet = false;
  ctx.f->nameStaleAfter = UINT32_MAX;
  if (ctx.nextInt) {
    ctx.Next.kindOf = 1;
    ctx.Next.key.isText = false;
  }
  const gfx::Scope opened = Nodes[static_cast<size_t>(p)].scope;
  const gfx::Scope ps = opened.IsZero() ? resolve(p) : opened;
  if (ctx.Next.kindOf == 2) return {p, ps, tree->Name(ctx.Next.part), true};
  if (ctx.Next.kindOf != 1) return positionalName(p, kind);
  // A key: its entry under the parent's scope record, looked up once for
  // rows under one parent.
  if (keyRecord == nullptr || keyScope != ps || keyRecordEpoch != epoch) [[unlikely]] {
    keyRecord = &scopeRecord(ps);  // heap-stable: scopes holds unique_ptrs
    keyScope = ps;
    keyRecordEpoch = epoch;
  }
  protoScope& s = *keyRecord;
  keyKey& key = ctx.Next.key;
  key.Parent = ps;
  keyEntry* entry;
  if (!key.isText && intKeyTable::holds({ps, key.number})) [[likely]] {
    bool made = false;
    entry = &intKeys.findOrAdd(intKey{ps, key.number}, made);
    if (made) [[unlikely]]
      *entry = {s.keys.take(epoch), 0};
    if (entry->epoch != epoch) ++intDeclared;
  } else {
    // A text key, or an integer too wide for the table: kept with the text
    // keys (the integer's Text, not read so far, may hold an older text
    // key's).
    if (!key.isText) key.Text.clear();
    entry = &textKeyEntry(s);
  }
  if (entry->epoch == epoch) [[unlikely]]
    duplicateKey(key);
  entry->epoch = epoch;
  if (!recording.empty()) [[unlikely]]
    recordKey(key);
  if (s.keySub.IsZero()) [[unlikely]]
    s.keySub = tree->Sub(ps, keyName);
  // The next integer key under this parent takes nameFast's one check.
  if (!key.isText && p == ctx.f->Parent && static_cast<size_t>(p) < ctx.f->lasts.size() &&
      !ctx.f->done) {
    // A slot for the waiting rows' slots wherever a record has one
    // (keyedContainer's rows stay within both); it grows with the records.
    if (deferSlots.size() < Nodes.Slots()) [[unlikely]]
      deferSlots.resize(Nodes.Slots());
    keyRun = {p, ps, s.keySub, std::min(ctx.f->Nodes.Slots(), Nodes.Slots())};
  }
  return {p, s.keySub, slotName(entry->slot), true};
}

void intKeyTable::tooWide() {
  NODRA_CHECK(false, "ui: an integer key of more than 32 bits given to the key table");
  std::abort();
}

keyEntry& Page::textKeyEntry(protoScope& s) {
  const keyKey& key = ctx.Next.key;
  auto it = keys.find(key);
  if (it == keys.end()) it = keys.emplace(key, keyEntry{s.keys.take(epoch), 0}).first;
  return it->second;
}

void Page::recordKey(const keyKey& key) {
  for (memoEntry* m : recording) {
    if (key.isText) {
      m->keys.push_back(key);
    } else {
      m->intKeys.push_back({key.Parent, key.number});
    }
  }
}

nameResult Page::positionalName(int32_t p, uint8_t kind) {
  protoNode& parent = Nodes[static_cast<size_t>(p)];
  const auto k = static_cast<int8_t>(kind);
  uint64_t c;
  if (parent.soleKind == -1 && parent.counts < 0) {
    // The first child it names: its kind's counter is the record's own.
    parent.soleKind = k;
    parent.soleCount = 1;
    c = 0;
  } else if (parent.soleKind == k && parent.soleCount != UINT16_MAX) {
    c = parent.soleCount++;
  } else {
    if (parent.counts < 0) {
      parent.counts = static_cast<int32_t>(counters.size());
      counters.emplace_back();  // all zero
    }
    uint32_t& counter = counters[static_cast<size_t>(parent.counts)][kind];
    if (parent.soleKind == k) {
      // The record's own counter is full: the set's counter goes on from it.
      counter = parent.soleCount;
      parent.soleKind = -2;
    }
    c = counter++;
  }
  return {p, {}, slotName((uint64_t{kind} << 24) | c), false};
}

gfx::ID Page::ID(int32_t node, gfx::Scope scope, gfx::Name name) {
  if (!scope.IsZero()) return {scope, name};
  return {resolve(node), name};
}

gfx::ID Page::ControlID(uint8_t kind) {
  nameResult n;
  if (!nameFast(kind, n)) n = Name(kind);
  return ID(n.node, n.scope, n.name);
}

void Page::writeDeferred() {
  const size_t to = deferTo;
  deferTo = 0;
  for (size_t i = Nodes.size(); i < to; ++i) {
    const uint32_t slot = deferSlots[i];
    Nodes.Next() = {.parentNode = deferParent,
                    .parentScope = deferSub,
                    .Name = gfx::Name{slot > 0x7fffffffu ? 0u : slot},
                    .scope = {},
                    .counts = -1,
                    .named = true};
  }
}

void Page::placeRecordSlow(size_t at, const protoNode& record) {
  if (at < Nodes.size()) {
    // A record written over: its scope may change. The rows whose records
    // wait stand past it and keep the scope they were named in.
    keyRun.parent = INT32_MIN;
    Nodes[at] = record;
    return;
  }
  if (deferTo > Nodes.size()) writeDeferred();
  // The records between, unnamed: in the slots there are, then past them.
  size_t u = Nodes.size();
  const size_t kept = std::min(at, Nodes.Slots());
  Nodes.Regain(kept);
  for (; u < kept; ++u) Nodes[u] = protoNode{};
  while (Nodes.size() < at) Nodes.Next() = protoNode{};
  Nodes.Next() = record;
}

Box Page::keyedAfterUnnamed(Frame& f, Direction dir) {
  // Within the records' slots: keyedContainer checked the count against
  // keyRun.room.
  const size_t n = f.Nodes.size();
  if (deferTo > Nodes.size()) writeDeferred();
  if (Nodes.size() > n) return {};
  for (size_t u = Nodes.size(); u < n; ++u) {
    Nodes.RegainChecked(u + 1);
    Nodes[u] = protoNode{};
  }
  // keyedContainer's steps past its checks, which still hold. The rows
  // after unnamed nodes mostly have children themselves (the unnamed ones
  // are a row's texts): their records are written.
  keyEntry* entry = intKeys.findNextIn({keyRun.scope, ctx.Next.key.number});
  if (entry == nullptr) [[unlikely]]
    return keyedAtHome(f, dir);
  if (entry->epoch == epoch) return {};  // a duplicate: Name stops the program
  return keyedMake<false>(f, dir, *entry);
}

Box Page::keyedAtHome(Frame& f, Direction dir) {
  keyEntry* entry = intKeys.findHome({keyRun.scope, ctx.Next.key.number});
  if (entry == nullptr || entry->epoch == epoch) return {};
  return keyedMake(f, dir, *entry);
}

void Page::SetNode(int32_t node, int32_t parentNode, gfx::Scope parentScope, gfx::Name name) {
  placeRecord(static_cast<size_t>(node),
              {.parentNode = parentNode,
               .parentScope = parentScope,
               .Name = name,
               .scope = {},
               .counts = -1,
               .named = true});
}

void Page::SetScope(int32_t node, gfx::Scope scope) {
  SetNode(node, -1, {}, {});
  Nodes[static_cast<size_t>(node)].scope = scope;
}

bool Page::keepsPlace(gfx::ID bound, const nameResult& candidate) {
  const gfx::ID id = ID(candidate.node, candidate.scope, candidate.name);
  if (id == bound) return false;
  const auto it = names.find(id);
  return it != names.end() && it->second.seen + 1 == epoch;
}

gfx::ID Page::boundID(uint8_t kind, const void* pointer) {
  nameResult candidate;
  if (!nameFast(kind, candidate)) candidate = Name(kind);
  if (boundCallEpoch != epoch) {
    boundCallEpoch = epoch;
    boundCall = 0;
  }
  const uint32_t call = boundCall++;
  // The binding this call found in an earlier pass, when the pointer is the
  // same: the loop below, for a first binding (n 0) that this pass has not
  // bound and no other element claimed, without its two lookups.
  if (call < boundHints.size()) {
    const boundHint& h = boundHints[call];
    // The entry's identity is still the one whose use the hint holds (a
    // binding given a new identity keeps its entry).
    if (h.key.Value == pointer && h.key.Kind == kind && h.key.n == 0 && h.bound->ID == h.id &&
        h.bound->epoch != epoch && h.use->seen != epoch && !candidate.keyed) {
      h.bound->epoch = epoch;
      *h.use = {epoch, h.bound->born};
      ++boundClaimed;
      ++namesClaimed;
      if (!recording.empty()) [[unlikely]]
        claimBound(h.key, h.bound->ID);
      return h.bound->ID;
    }
  }
  const auto remember = [&](const boundKey& key, protoBound& b, nameUse& use) {
    const boundHint h{key, &b, &use, b.ID};
    if (call < boundHints.size()) {
      boundHints[call] = h;
    } else if (call == boundHints.size()) {
      boundHints.push_back(h);
    }
    claimBound(key, b.ID);
    return b.ID;
  };
  boundKey key{pointer, kind, 0};
  for (;; ++key.n) {
    const auto it = Bound.find(key);
    if (it == Bound.end()) break;
    protoBound& b = it->second;
    if (b.epoch == epoch) continue;  // this pass bound it already
    auto use = names.find(b.ID);
    if (use != names.end() && use->second.seen == epoch) break;  // another element has it
    if (candidate.keyed && keepsPlace(b.ID, candidate)) break;
    b.epoch = epoch;
    ++boundClaimed;
    ++namesClaimed;  // its use is not this pass's (above)
    if (use != names.end()) {
      use->second = {epoch, b.born};
    } else {
      use = names.emplace(b.ID, nameUse{epoch, b.born}).first;
    }
    return remember(it->first, b, use->second);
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
  // The key has no entry, or one this pass has not bound (the loop stops
  // at it).
  const auto b = Bound.insert_or_assign(key, protoBound{chosen, epoch, epoch, chosen == id}).first;
  ++boundClaimed;
  nameUse& use = names[chosen];
  if (use.seen != epoch) ++namesClaimed;
  use = {epoch, epoch};
  return remember(b->first, b->second, use);
}

void Page::claimBound(const boundKey& key, gfx::ID id) {
  for (memoEntry* m : recording) {
    m->Bound.push_back(key);
    m->names.push_back(id);
  }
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
  // Every entry declared in this pass: nothing to give back.
  if (intDeclared != intKeys.size()) {
    // The keys of one parent lie together (a run of rows): its scope record
    // (which stays where it is) is looked up once for them.
    gfx::Scope parent{};
    protoScope* scope = nullptr;
    intKeys.eraseIf([&](const intKeyTable::entry& e) {
      if (e.value.epoch == epoch) return false;
      if (scope == nullptr || e.key.Parent != parent) {
        parent = e.key.Parent;
        scope = &scopeAt(parent);
      }
      scope->keys.give(e.value.slot, epoch);
      return true;
    });
  }
  intDeclared = 0;
  spareIntKeys();
  // Each walk only when the pass left an entry unclaimed.
  for (auto it = boundClaimed == Bound.size() ? Bound.end() : Bound.begin(); it != Bound.end();) {
    if (it->second.epoch == epoch) {
      ++it;
      continue;
    }
    const gfx::ID id = it->second.ID;
    if (id.scope == freshAt) fresh.give(id.name.value & 0x80000000u ? 0 : id.name.value, epoch);
    it = Bound.erase(it);
    boundHints.clear();  // they may point at the entry
  }
  if (namesClaimed != names.size() &&
      std::erase_if(names, [&](const auto& e) { return e.second.seen + 2 < epoch; }) != 0) {
    boundHints.clear();
  }
  const size_t states =
      std::erase_if(States, [&](const auto& e) { return e.second.epoch + 2 < epoch; }) +
      std::erase_if(ctx.stateSeq, [&](const auto& e) { return e.second.epoch + 2 < epoch; });
  if (states != 0) stateHints.clear();  // they may point at the entries
}

void Page::spareIntKeys() {
  // A pass that replaces every keyed row (a list jumping from its end to its
  // top) declares its new keys while the old ones still hold their entries:
  // the table then holds twice the live keys. So that such a pass allocates
  // nothing, the sweep keeps room for at least as many new keys as there are
  // live ones and an eighth more (up to kKeptKeyNodes), topping it up with a
  // quarter more and some, so that the row or two a scrolled list shows
  // beyond a still one takes none.
  const size_t live = intKeys.size();
  if (intKeys.room() >= live + std::min(live + live / 8, kKeptKeyNodes)) return;
  intKeys.reserve(live + std::min(live + live / 4 + 8, kKeptKeyNodes));
}

void Page::addSplitter(SplitterState* state) { splitters.push_back(state); }

// ---- Ctx ----

gfx::Canvas* Ctx::Canvas() const { return f != nullptr ? f->Surface : nullptr; }
const gfx::Theme& Ctx::Theme() const { return f->Palette; }
gfx::Rect Ctx::Bounds() const { return f != nullptr ? f->bounds : gfx::Rect{}; }
void Ctx::After(std::function<void()> fn) const {
  gfx::Canvas* c = Canvas();
  if (c == nullptr || !fn || !(c->EventPass() || c->HasPointerEvent())) return;
  c->AfterPaint(std::move(fn));
}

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
  const gfx::PaintStamp mark = canvas.Stamp();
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
  f->namePending = &ctx.nextSet;
  f->namePendingAt = &ctx.nextAt;
  ctx.page = this;
  ctx.f = f;
  ctx.nextSet = false;
  f->nameStaleAfter = UINT32_MAX;
  intDeclared = 0;
  boundClaimed = namesClaimed = 0;
  keyRun.parent = INT32_MIN;  // the rest is read only with it
  Nodes.clear();
  deferTo = 0;
  counters.clear();
  protoNode& rootRecord = Nodes.Next();
  rootRecord = protoNode{};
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

namespace {

using Taken = std::pair<gfx::EventResult, bool>;

// The event carries no modifier other than Shift.
bool shiftAtMost(gfx::Modifiers m) {
  return (m & ~gfx::Modifiers::kShift) == gfx::Modifiers::kNone;
}

}  // namespace

const pageControl* Page::controlOf(gfx::ID id) const {
  if (id.IsZero()) return nullptr;
  for (const pageControl& c : controls) {
    if (c.ID == id) return &c;
  }
  for (const pageControl& c : controls) {
    if (c.parts == id.scope) return &c;
  }
  return nullptr;
}

std::shared_ptr<window::TextInput> Page::TextInput(const window::TextInputContext& context) {
  if (!context.ID.IsZero()) {
    for (pageField& field : fields) {
      if (field.ID != context.ID) continue;
      if (field.field != nullptr) {
        base::Field& declared = *field.field;
        // A painter that lost the secure flag must not expose the secret to
        // an unsecured input path: the field then takes no text.
        if ((declared.secret || declared.Secure) && !context.Secure) {
          if (!refusedSecret) {
            support::LogLine("ui: a secret text field was asked for without Secure; refused");
            refusedSecret = true;
          }
          return nullptr;
        }
        const std::shared_ptr<window::TextInput>& input = declared.textInput();
        input->Alignment = context.Alignment;
        input->Paste = field.Paste;
        const bool secret = declared.secret || declared.Secure;
        input->CopyText = nullptr;
        if (secret) {
          input->CanCut = [] { return false; };
        } else {
          input->CanCut = nullptr;
        }
        window::TextStateInto(*input->Editor, input->State);
        return input;
      }
      if (!field.Input) field.Input = std::make_shared<window::TextInput>();
      field.Input->Alignment = context.Alignment;
      field.Input->Editor = field.Editor;
      field.Input->Paste = field.Paste;
      return field.Input;
    }
  }
  if (const pageControl* c = controlOf(context.ID); c != nullptr && c->Text)
    return c->Text(context);
  if (textRoute) {
    if (auto answer = textRoute(*this, context.ID)) return answer;
  }
  return baseText ? baseText(context) : nullptr;
}

gfx::EventResult Page::onKey(const gfx::KeyEvent& event) {
  ++inputs;
  if (event.Key == gfx::Key::kEscape && !event.Release && drag != nullptr && drag->active) {
    drag->Cancel();
    return handledRepaint();
  }
  if (keyRoute) {
    if (auto [result, taken] = keyRoute(*this, event); taken) return result;
  }
  return baseKey ? baseKey(event) : gfx::EventResult{};
}

Taken Page::RouteKey(const gfx::KeyEvent& event) {
  for (const KeyRoute* route :
       {&fieldKeyRoute, &comboRoute, &treeRoute, &listRoute, &menuRoute, &roveRoute, &splitRoute,
        &tableKeyRoute, &sliderRoute, &selectRoute, &shortcutRoute}) {
    if (!*route) continue;
    if (auto answer = (*route)(*this, event); answer.second) return answer;
  }
  if (const pageControl* c = controlOf(event.Target); c != nullptr && c->Key) {
    return {c->Key(event), true};
  }
  if (areaKey && !event.Target.IsZero()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].ID != event.Target) continue;
      const gfx::EventResult r = areaKey(*this, event, i);
      if (r.Handled) return {r, true};
      break;  // later fields are not tried
    }
  }
  if (groupRoute) {
    if (auto answer = groupRoute(*this, event); answer.second) return answer;
  }
  return {{}, false};
}

gfx::EventResult Page::onShortcut(const gfx::KeyEvent& event) {
  ++inputs;
  if (menuRoute && shiftAtMost(event.Modifiers)) {
    if (auto [result, taken] = menuRoute(*this, event); taken) return result;
  }
  if (typeRoute) {
    if (auto [result, taken] = typeRoute(*this, event); taken) return result;
  }
  if (const pageControl* c = controlOf(event.Target);
      c != nullptr && c->Key && shiftAtMost(event.Modifiers) && !event.Text.empty() &&
      c->Role != gfx::Role::kTextField && c->Role != gfx::Role::kTerminal) {
    if (gfx::EventResult r = c->Key(event); r.Handled) return r;
  }
  if (shortcutRoute) {
    if (auto [result, taken] = shortcutRoute(*this, event); taken) return result;
  }
  return baseShortcut ? baseShortcut(event) : gfx::EventResult{};
}

Taken Page::RoveKey(const gfx::KeyEvent& event) {
  if (event.Release || event.Modifiers != gfx::Modifiers::kNone) return {{}, false};
  const gfx::ID target = event.Target;
  std::vector<TabOption> tabs;
  for (const rover& r : rovers) {
    if (r.f == nullptr) continue;
    Widgets& w = WidgetsOf(*r.f);
    const auto aux = static_cast<size_t>(r.f->TextOf(r.f->At(r.Node)).Aux);
    std::pair<gfx::ID, bool> answer;
    if (r.tabs) {
      if (aux >= w.tabs.size() || !target.In(w.tabs[aux].scope).second) continue;
      const TabsDecl& d = w.tabs[aux];
      for (size_t k = 0; k < d.labels.size(); ++k) {
        tabs.push_back({d.scope.At(static_cast<int64_t>(k)), d.labels[k]});
      }
      answer = TabsKeyDown(target, tabs, d.vertical, 1, event.Key);
    } else {
      if (aux >= w.segmented.size()) continue;
      const auto options = w.Options(w.segmented[aux]);
      if (std::none_of(options.begin(), options.end(),
                       [&](const SegmentOption& o) { return o.ID == target; })) {
        continue;
      }
      answer = SegmentedControlKeyDown(target, options, 1, event.Key);
    }
    if (!answer.second) return {{}, false};
    gfx::EventResult result;
    result.Focus = answer.first;
    result.Activate = answer.first;
    result.Handled = true;
    result.Repaint = true;
    result.FocusVisible = true;
    return {result, true};
  }
  return {{}, false};
}

gfx::ID Page::hoverPlaceAt(float x, float y) {
  const Frame* f = View.Frame.get();
  if (f == nullptr) return {};
  // The scroll areas of the frame, found once per pass: a pointer move
  // does not walk the arena.
  if (areasAt != epoch) {
    areasAt = epoch;
    scrollAreas.clear();
    for (size_t i = 0; i < f->Nodes.size(); ++i) {
      const Node& n = f->Nodes[i];
      if (n.Ext != 0 && !n.ID.IsZero() && f->ExtraOf(n).scrollState != nullptr) {
        scrollAreas.push_back(static_cast<int32_t>(i));
      }
    }
  }
  gfx::ID best;
  float area = 0;
  bool found = false;
  for (const int32_t i : scrollAreas) {
    const Node& n = f->Nodes[static_cast<size_t>(i)];
    if (!insideRect(n.Rect, x, y)) continue;
    const float a = n.Rect.Width * n.Rect.Height;
    if (!found || a < area) {
      found = true;
      area = a;
      best = n.ID;
    }
  }
  for (const tableRoute& t : tables) {
    if (!(t.Scrolls || t.sideways) || (t.bar.IsZero() && t.horizontal.IsZero())) continue;
    if (!insideRect(t.bounds, x, y)) continue;
    const float a = t.bounds.Width * t.bounds.Height;
    if (!found || a < area) {
      found = true;
      area = a;
      best = t.bar;
    }
  }
  return best;
}

Taken Page::dropPointer(const gfx::PointerEvent& event) {
  if (drag != nullptr) {
    DragState* d = drag;
    auto [result, done] = d->pointer(event);
    if (done && drag == d) drag = nullptr;
    return {result, result.Handled};
  }
  if (event.Kind == gfx::PointerEventKind::kDown && event.Button == gfx::PointerButton::kPrimary) {
    for (auto it = drags.rbegin(); it != drags.rend(); ++it) {
      if ((*it)->press(event)) {
        drag = *it;
        break;
      }
    }
  }
  return {{}, false};
}

gfx::EventResult Page::onPointer(const gfx::PointerEvent& event) {
  using gfx::PointerEventKind;
  const PointerEventKind kind = event.Kind;
  const bool exit = kind == PointerEventKind::kExit || kind == PointerEventKind::kCancel;
  if (kind == PointerEventKind::kDown) pointerDown = true;
  if (kind == PointerEventKind::kUp || exit) pointerDown = false;
  if (kind == PointerEventKind::kDown || kind == PointerEventKind::kMove ||
      kind == PointerEventKind::kUp) {
    pointer = {event.X, event.Y};
    pointerIn = true;
  } else if (exit) {
    pointerIn = false;
    resetListDrags();
  }
  const gfx::ID area = pointerIn ? hoverPlaceAt(pointer.X, pointer.Y) : gfx::ID{};
  const bool areaChanged = area != hoverArea;
  hoverArea = area;
  // The hover hint under the pointer, from the last frame's canvas.
  const gfx::Canvas* canvas = View.Frame ? View.Frame->Surface : nullptr;
  const gfx::HoverHint& hint =
      canvas != nullptr && pointerIn ? canvas->HoverHintAt(root, pointer) : kNoPageHint;
  const bool hintChanged = !hint.SameText(hoverText);
  if (hintChanged) hoverText = hint;

  gfx::EventResult result;
  bool counted = false;
  if (auto [r, taken] = dropPointer(event); taken) {
    result = r;
    counted = true;
  } else if (auto [r2, taken2] =
                 pointerShortcutRoute ? pointerShortcutRoute(*this, event) : Taken{};
             taken2) {
    result = r2;
    counted = true;
  } else if (auto [r3, taken3] = pointerRoute ? pointerRoute(*this, event) : Taken{}; taken3) {
    result = r3;
    counted = true;
  } else {
    if (basePointer) result = basePointer(event);
    counted = basePointer || kind != PointerEventKind::kMove;
  }
  if (counted) ++inputs;
  if (areaChanged || hintChanged ||
      (!hoverText.Text.empty() &&
       (kind == PointerEventKind::kDown || kind == PointerEventKind::kUp))) {
    result.Repaint = true;
  }
  return result;
}

gfx::EventResult Page::Wheel(const gfx::ScrollEvent& event) {
  ++inputs;
  gfx::EventResult r = RouteWheel(event);
  if (r.Handled || r.Repaint) return r;
  return baseScroll ? baseScroll(event) : gfx::EventResult{};
}

gfx::EventResult Page::RouteWheel(const gfx::ScrollEvent& event) {
  ++inputs;
  if (const pageControl* c = controlOf(event.Target); c != nullptr && c->Scroll) {
    if (gfx::EventResult r = c->Scroll(event); r.Handled) return r;
  }
  // The first open select of the pass takes the wheel, whatever it does
  // with it; multi-line fields take their turn here as their declarations
  // come in.
  for (SelectState* s : selects) {
    if (s->Open) return s->Wheel(event);
  }
  Frame* f = View.Frame.get();
  const int32_t panel = f != nullptr ? f->wheelPanel(event.X, event.Y) : -1;
  // Multi-line fields of the pass, in order: the first whose rows scroll
  // takes the wheel. Over a panel only the fields in that panel's tree.
  if (f != nullptr) {
    for (const pageField& pf : fields) {
      Field* field = pf.field;
      if (field == nullptr || !field->rows || field->area == nullptr || pf.box < 0 ||
          static_cast<size_t>(pf.box) >= f->Nodes.size()) {
        continue;
      }
      if (panel >= 0) {
        int32_t root = pf.box;
        while (f->Nodes[static_cast<size_t>(root)].Parent >= 0) {
          root = f->Nodes[static_cast<size_t>(root)].Parent;
        }
        if (root != panel) continue;
      }
      if (field->area->Wheel(event)) return handledRepaint();
    }
  }
  if (wheelRoute) {
    if (auto [r, taken] = wheelRoute(*this, event); taken) return r;
  }
  bool scrolled = false;
  if (wheelXRoute) {
    const auto [moved, done] = wheelXRoute(*this, event);
    if (moved && done) return handledRepaint();
    scrolled = moved;
  }
  bool manual = false;
  if (f != nullptr) {
    auto [r, stopped] = f->wheelArea(panel, event);
    if (r.Handled || r.Repaint) {
      if (scrolled) r.Repaint = true;
      return r;
    }
    manual = stopped;
  }
  if (auto [r, taken] = tableWheel(event, panel, scrolled); taken) return r;
  if (scrolled) return handledRepaint();
  // The wheel over a panel does not reach what lies under it.
  if (panel >= 0 && !manual) {
    gfx::EventResult r;
    r.Handled = true;
    return r;
  }
  return {};
}

gfx::EventResult Page::onFileDrop(const gfx::FileDropEvent& event) {
  ++inputs;
  FileDropState* target = nullptr;
  if (event.Phase != gfx::FileDropPhase::kLeave) {
    for (auto it = fileDrops.rbegin(); it != fileDrops.rend(); ++it) {
      if ((*it)->contains(event.X, event.Y)) {
        target = *it;
        break;
      }
    }
  }
  gfx::EventResult result;
  bool changed = false;
  for (FileDropState* s : fileDrops) {
    const bool over = s == target && event.Phase == gfx::FileDropPhase::kOver;
    if (s->over != over) changed = true;
    s->over = over;
  }
  if (changed) result.Repaint = true;
  if (target != nullptr) {
    result.Handled = true;
    if (event.Phase == gfx::FileDropPhase::kDrop) {
      target->files = event.Files;
      target->paths = event.Paths;
      result.Repaint = true;
    }
    return result;
  }
  if (baseFileDrop) {
    gfx::EventResult base = baseFileDrop(event);
    if (changed) base.Repaint = true;
    return base;
  }
  return result;
}

// ---- Binds ----

namespace {

// Settles bind index - 1 of node, its bind.
bindDecl* settleBind(Frame& f, int32_t node, int32_t index) {
  const Node& n = f.At(node);
  bindDecl& b = f.Binds[static_cast<size_t>(index - 1)];  // BindOf's index
  if (b.settled) return &b;
  b.settled = true;
  if (b.field != nullptr) return &b;  // text fields report their own changes
  if ((n.Flags & kFlagDisabled) || f.Surface == nullptr) return &b;
  if (b.flag != nullptr) {
    if (clickedUnsettled(f, node)) {
      *b.flag = !*b.flag;
      b.changed = true;
    }
    return &b;
  }
  // Index binds (segmented controls, tab strips, selects) settle from their
  // controls' queries once those controls are declared.
  return &b;
}

bindDecl* settle(Frame& f, int32_t node) {
  f.At(node);  // stops the program for a node outside the list
  const int32_t index = f.BindOf(node);
  return index == 0 ? nullptr : settleBind(f, node, index);
}

void settleBinds(Frame& f) {
  // In node order. Each declarer binds the node it has just made, so the
  // list mostly ascends by node already: then each bind is its node's and
  // the list is settled as it is. Else (a bind on an earlier node, two on
  // one node) each bound node's last bind, in node order.
  if (f.Binds.empty()) return;
  f.noteBinds();
  if (f.bindsAscend && static_cast<size_t>(f.Binds.back().node) < f.Nodes.size()) {
    size_t k = 0;
    for (; k < f.Binds.size(); ++k) {
      const bindDecl& b = f.Binds[k];
      // A bool bound to a clickable node asks the canvas for its click,
      // which has it listen for clicks; outside an event pass no bind after
      // it can change, and they settle as they are.
      const bool asks = !b.settled && b.field == nullptr && b.flag != nullptr &&
                        f.Surface != nullptr &&
                        !(f.Nodes[static_cast<size_t>(b.node)].Flags &
                          (kFlagDisabled | kFlagUnclickable)) &&
                        !f.TextOf(f.Nodes[static_cast<size_t>(b.node)]).Loading;
      settleBind(f, b.node, static_cast<int32_t>(k) + 1);
      if (asks && !f.Surface->EventPass()) break;
    }
    // Through pointers: a store to a bind's flag may otherwise be read as
    // changing the list's length.
    bindDecl* const end = f.Binds.end();
    for (bindDecl* b = f.Binds.begin() + std::min(k + 1, f.Binds.size()); b < end; ++b) {
      b->settled = true;
    }
    return;
  }
  for (const auto& [node, bind] : f.boundNodes()) {
    if (static_cast<size_t>(node) < f.Nodes.size()) settleBind(f, node, bind);
  }
}

}  // namespace

bindDecl* settleAt(Frame& f, int32_t node) {
  if (node < 0) {
    settleBinds(f);
    return nullptr;
  }
  return settle(f, node);
}

// ---- Effects ----

void Page::settleEffects() {
  size_t kept = 0;
  for (size_t i = 0; i < effects.size(); ++i) {
    if (effects[i]->seen() == epoch) {
      if (kept != i) effects[kept] = std::move(effects[i]);
      ++kept;
    } else {
      effects[i]->cancel();
      effects[i].reset();
    }
  }
  effects.resize(kept);
}

void Page::cancelEffects() {
  for (auto& e : effects) e->cancel();
  effects.clear();
  if (effectCancel) {
    effectCancel = false;
    effectContext.request_stop();
  }
}

// ---- Memo hooks ----

void memoEntry::reset() {
  Bound.clear();
  names.clear();
  keys.clear();
  intKeys.clear();
  States.clear();
  std::fill(memos.begin(), memos.end(), nullptr);
  memos.clear();
  painted = false;
  held = false;
}

void Page::ForbidInMemo(std::string_view element) const {
  NODRA_CHECK(recording.empty(),
              "ui: a {} in a Memo: its state is kept by being declared, so a copied part would "
              "lose it; declare it outside the Memo",
              element);
}

bool Page::hasMemos() const { return !memos.empty(); }

void Page::sweepMemos() {
  std::erase_if(memos, [&](const auto& e) { return e.second->epoch + 1 < epoch; });
}

// ---- Guarded buttons and focus bindings ----

void Page::Guard(base::Box box, gfx::ID id, std::string_view label) {
  Frame* f = ctx.f;
  if (f == nullptr || f->Surface == nullptr) return;
  gfx::Canvas& canvas = *f->Surface;
  // The labels of a scope are read only while it holds the pressed or the
  // focused button (below, this pass and the next, and settleHeld): the
  // buttons of other scopes record nothing. Both stand still through a
  // pass, and a held button is one of them (releaseHeld).
  const gfx::ID focusedID = canvas.Focused(), pressedID = canvas.Pressed();
  if (id.scope != focusedID.scope && id.scope != pressedID.scope) return;
  protoScope& scope = scopeRecord(id.scope);
  const size_t b = scope.labels.size();
  scope.labels.Next().assign(label);
  scope.ids.push_back(id);
  const bool focused = focusedID == id;
  if (!focused && pressedID != id) return;
  armedButton* h = nullptr;
  for (armedButton& a : held) {
    if (a.ID == id && !a.ID.IsZero()) h = &a;  // the second when both match
  }
  if (h == nullptr) {
    armedButton* slot = &held[0];
    for (armedButton& a : held) {
      if (a.ID.IsZero()) {
        slot = &a;
        break;
      }
    }
    *slot = {id, std::string(label), false, {}, false};
    return;
  }
  const auto unclickable = [&] {
    box.Check();
    f->At(box.GetI()).Flags |= kFlagUnclickable;
  };
  if (h->moved) {
    unclickable();
    return;
  }
  if (h->Label == label) return;
  bool movedFrom = false;
  if (scope.prevEpoch + 1 == epoch) {
    for (size_t k = 0; k < scope.prev.size(); ++k) {
      if (k != b && scope.prev[k] == label) {
        movedFrom = true;
        break;
      }
    }
  }
  if (movedFrom) {
    h->moved = true;
    unclickable();
    if (focused) canvas.ReleaseFocus(id);
    return;
  }
  h->relabel.assign(label);
  h->relabeling = true;
}

void Page::releaseHeld(gfx::Canvas& canvas) {
  for (armedButton& a : held) {
    if (a.ID.IsZero()) continue;
    if (a.ID != canvas.Pressed() && a.ID != canvas.Focused()) a = armedButton{};
  }
}

void Page::settleHeld() {
  gfx::Canvas* canvas = View.Frame ? View.Frame->Surface : nullptr;
  for (armedButton& h : held) {
    if (!h.relabeling) continue;
    h.relabeling = false;
    protoScope& scope = scopeAt(h.ID.scope);
    gfx::ID found;
    // Labels recorded in an earlier pass are not this pass's buttons.
    const size_t declared =
        scope.epoch == epoch ? std::min(scope.labels.size(), scope.ids.size()) : 0;
    for (size_t k = 0; k < declared; ++k) {
      if (scope.labels[k] == h.Label && scope.ids[k] != h.ID) {
        found = scope.ids[k];
        break;
      }
    }
    if (found.IsZero()) {
      h.Label = h.relabel;
      continue;
    }
    if (canvas != nullptr && canvas->Focused() == h.ID) {
      canvas->RequestFocus(found);
      h.ID = found;
    } else {
      h.moved = true;
    }
  }
}

void Page::settleFocus() {
  gfx::Canvas* canvas = View.Frame ? View.Frame->Surface : nullptr;
  if (canvas != nullptr) {
    const gfx::ID focused = canvas->Focused();
    for (focusState* s : focusPaint) s->settle(*canvas, focused);
  }
  std::erase_if(focusFields, [&](const auto& e) { return e.second->seen() != epoch; });
}

// ---- Kept-pass replay ----

namespace {
float scaleOf(const gfx::Canvas& canvas) {
  const float s = canvas.PixelScale();
  return s > 0 ? s : 2;
}
}  // namespace

void Page::keep(gfx::Canvas& canvas, gfx::Rect bounds) {
  const Frame* f = View.Frame.get();
  kept.ok = f != nullptr && f->done && !kept.volatile_ && !kept.glides && !f->Scrolls.busy;
  kept.bounds = bounds;
  kept.theme = themeEpoch;
  kept.inputs = inputs;
  kept.scale = scaleOf(canvas);
  kept.fonts = canvas.FontGeneration();
  kept.pressed = canvas.Pressed();
  kept.focused = canvas.Focused();
  kept.focusVisible = canvas.FocusVisible();
  kept.listensClicks = canvas.ListensForClicks();
  kept.listensPointer = canvas.ListensForPointer();
}

bool Page::reusable(gfx::Canvas& canvas, gfx::Rect bounds) {
  if (!kept.ok) return false;
  const Frame* f = View.Frame.get();
  if (f == nullptr || !f->done || !canvas.HoverOnly() || canvas.EventPass() ||
      canvas.HasPointerEvent()) {
    return false;
  }
  currentTheme();
  // Exact bounds: a NaN compares unequal and refuses.
  if (!(bounds.X == kept.bounds.X && bounds.Y == kept.bounds.Y &&
        bounds.Width == kept.bounds.Width && bounds.Height == kept.bounds.Height)) {
    return false;
  }
  if (themeEpoch != kept.theme || inputs != kept.inputs || scaleOf(canvas) != kept.scale ||
      canvas.FontGeneration() != kept.fonts) {
    return false;
  }
  const gfx::InteractionKey now = canvas.Interaction();
  if (now.Pressed != kept.pressed || now.Focused != kept.focused ||
      canvas.FocusVisible() != kept.focusVisible) {
    return false;
  }
  if (hoverText.target.IsZero() || memoBoxes.empty()) return true;
  for (const memoBox& m : memoBoxes) {
    if (!m.copy || m.entry == nullptr) continue;
    for (const gfx::Hit& hit : canvas.PreviousHits(m.entry->Span)) {
      if (hit.ID == hoverText.target) return false;
    }
  }
  return true;
}

bool Page::paintKept(gfx::Canvas& canvas, gfx::Rect bounds) {
  if (!reusable(canvas, bounds)) return false;
  tables.clear();
  groups.clear();
  groupIDs.clear();
  for (memoBox& m : memoBoxes) m.check = 0;
  if (kept.listensClicks) canvas.ListenForClicks();
  if (kept.listensPointer) canvas.ListenForPointer();
  if (!kept.focusRequest.IsZero()) canvas.RequestFocus(kept.focusRequest);
  canvas.KeepDeclaredMotion();
  const gfx::PaintStamp mark = canvas.Stamp();
  retry = false;
  Frame& f = *View.Frame;
  f.Surface = &canvas;
  f.reusing = true;
  f.paint();
  f.reusing = false;
  if (retry) {
    retry = false;
    if (canvas.Rewind(mark)) return false;
  }
  if (hasMemos()) canvas.KeepPrevious();
  ++kept.reused;
  return true;
}

// ---- Steps owned by the page's later machinery ----

void Page::clearRegistries() {
  overlay = false;
  menus.clear();
  contexts.clear();
  combos.clear();
  splitters.clear();
  controls.clear();
  shortcuts.clear();
  sliders.clear();
  groups.clear();
  groupIDs.clear();
  fields.clear();
  editMenus.clear();
  rovers.clear();
  selects.clear();
  selectLabels.clear();
  drags.clear();
  fileDrops.clear();
  focusPaint.clear();
  memoBoxes.clear();
  memoChecks.clear();
  listStates.clear();
  trees.clear();
  tables.clear();
}
void Page::cancelUndeclaredDrag() {
  // A cancelled drag whose button is still down stays in progress, so
  // that the rest of its gesture is swallowed.
  if (drag != nullptr && drag->epoch != epoch) drag->Cancel();
}
void Page::sweepGroups() {
  std::erase_if(groupStops, [&](const groupStop& s) { return s.epoch != epoch; });
}

}  // namespace nodra::base
