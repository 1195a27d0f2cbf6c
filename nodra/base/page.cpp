// The page: creation and binding to a window, theme resolution, the repaint
// entry and the pass driver with its retry rule.
#include "nodra/base/page.h"

#include <fmt/format.h>

#include <ctime>
#include <utility>

#include "support/errors.h"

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
  ctx.stateSeq.clear();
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
  ctx.stateSeq.clear();
  releaseHeld(canvas);
  const gfx::Theme& theme = currentTheme();
  Frame* f = View.Begin(&canvas, bounds.X, bounds.Y, bounds.Width, bounds.Height, theme);
  f->styles = config_.Styles ? &*config_.Styles : nullptr;
  f->page = this;
  ctx.page = this;
  ctx.f = f;
  ctx.nextSet = false;
  Nodes.clear();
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
void Page::clearRegistries() { overlay = false; }
void Page::releaseHeld(gfx::Canvas&) {}
void Page::declareEditMenus() {}
bool Page::glidingLists() { return false; }
bool Page::settleContainers() { return false; }
void Page::cancelUndeclaredDrag() {}
void Page::measureLists() {}
void Page::sweep() {}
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
