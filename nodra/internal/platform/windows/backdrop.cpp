// Backdrop materials, per-pixel transparency, the DWM border colour and the
// title-bar theme of a window. Nothing here fails: a missing system call
// selects a fallback, and a call that fails while a material is switched on
// undoes the partial change, leaving the window without material.
#include "nodra/internal/platform/windows/backdrop.h"

#include <atomic>

#include "nodra/internal/platform/windows/desktop.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/shell.h"

namespace nodra::windows {

namespace procs {
// The exports are looked up by name, so the code below asks Find or Has before using one and takes
// its fallback when the export is absent.
Procedure<VersionFunc> RtlGetVersion{L"ntdll.dll", "RtlGetVersion"};
Procedure<DwmSetAttributeFunc> DwmSetWindowAttribute{L"dwmapi.dll", "DwmSetWindowAttribute"};
Procedure<DwmBlurBehindFunc> DwmEnableBlurBehindWindow{L"dwmapi.dll", "DwmEnableBlurBehindWindow"};
Procedure<CompositionAttributeFunc> SetWindowCompositionAttribute{L"user32.dll",
                                                                  "SetWindowCompositionAttribute"};
Procedure<PowerStatusFunc> GetSystemPowerStatus{L"kernel32.dll", "GetSystemPowerStatus"};
Procedure<RegisterPowerFunc> RegisterPowerSettingNotification{L"user32.dll",
                                                              "RegisterPowerSettingNotification"};
Procedure<UnregisterPowerFunc> UnregisterPowerSettingNotification{
    L"user32.dll", "UnregisterPowerSettingNotification"};
}  // namespace procs

namespace {

using platform::BackdropAPI;
using platform::BackdropKind;

// The probe's answer plus one, 0 while not yet probed.
std::atomic<uint8_t> probedAPI{0};

// Only gathers facts; platform::backdropAPIOf makes the choice from them. versionCall records that
// the export exists and versionRead that it also answered, so a failed call is told apart from a
// real version number.
BackdropAPI probeBackdropAPI() {
  platform::BackdropProbe probe;
  auto version = procs::RtlGetVersion.Find();
  probe.versionCall = version != nullptr;
  probe.setAttribute = procs::DwmSetWindowAttribute.Has();
  probe.extendFrame = procs::DwmExtendFrameIntoClientArea.Has();
  probe.composition = procs::SetWindowCompositionAttribute.Has();
  if (version) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;  // 284
    // Zero is STATUS_SUCCESS. After any other answer the version fields of info say nothing, so
    // major and build keep their initial values.
    if (version(&info) == 0) {
      probe.versionRead = true;
      probe.major = info.dwMajorVersion;
      probe.build = info.dwBuildNumber;
    }
  }
  return platform::backdropAPIOf(probe);
}

// The attributes set through here take a four-byte value. A missing export gives E_NOTIMPL, so a
// caller's FAILED test covers an absent call and a refused one alike.
HRESULT setAttribute(HWND window, DWORD attribute, DWORD value) {
  auto set = procs::DwmSetWindowAttribute.Find();
  if (!set) return E_NOTIMPL;
  return set(window, attribute, &value, sizeof value);
}

// MARGINS runs left, right, top, bottom: edge sets the first three. The callers pass -1, -1 to
// spread the frame over the whole client area, or 0, 1 to leave a single row at the bottom.
HRESULT extendFrame(HWND window, int edge, int bottom) {
  auto extend = procs::DwmExtendFrameIntoClientArea.Find();
  if (!extend) return E_NOTIMPL;
  const MARGINS margins{edge, edge, edge, bottom};
  return extend(window, &margins);
}

// {E00958C0-C213-4ACE-AC77-FECCED2EEEA5}
constexpr GUID kPowerSavingStatus = {
    0xE00958C0, 0xC213, 0x4ACE, {0xAC, 0x77, 0xFE, 0xCC, 0xED, 0x2E, 0xEE, 0xA5}};

}  // namespace

// The stored byte is the enum value plus one, so an answer of value 0 is kept as 1 and can't be
// mistaken for "not yet probed". The subtraction on return reverses this.
BackdropAPI backdropAPI() {
  uint8_t v = probedAPI.load(std::memory_order_acquire);
  if (v == 0) {
    // Two first callers may both probe; they find the same answer.
    v = uint8_t(uint8_t(probeBackdropAPI()) + 1);
    probedAPI.store(v, std::memory_order_release);
  }
  return BackdropAPI(v - 1);
}

void reprobeBackdropAPI() { probedAPI.store(0, std::memory_order_release); }

// The data record points at policy in this stack frame, so both are valid only for the length of
// the call.
bool setAccentPolicy(HWND window, uint32_t state, uint32_t flags, uint32_t gradient,
                     uint32_t animation) {
  auto set = procs::SetWindowCompositionAttribute.Find();
  if (!set) return false;
  accentPolicy policy{state, flags, gradient, animation};
  compositionAttributeData data{19, &policy, sizeof policy};
  return set(window, &data) != FALSE;
}

// cbSize must be set before the call, or Windows rejects the record. A failed query counts as high
// contrast off.
bool HighContrast() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) != FALSE &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// Transparency counts as on unless a DWORD of 0 is actually read: a missing value, or one of
// another type, makes RegGetValueW fail and returns true.
bool accentTransparencyEnabled() {
  DWORD value = 1, size = sizeof value;
  LSTATUS st = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"EnableTransparency",
                            RRF_RT_REG_DWORD, nullptr, &value, &size);
  return st != ERROR_SUCCESS || value != 0;
}

bool backdropBatterySaver() {
  auto status = procs::GetSystemPowerStatus.Find();
  if (!status) return false;
  SYSTEM_POWER_STATUS power{};
  // mingw-w64 names SystemStatusFlag Reserved1: 1 while the battery saver is on.
  return status(&power) != FALSE && power.Reserved1 == 1;
}

// The values fill backdropPolicy by position, and each is true when it speaks against a material.
// That is why the transparency reading is negated.
platform::backdropPolicy readBackdropPolicy() {
  return {HighContrast(), !accentTransparencyEnabled(), backdropBatterySaver()};
}

// A theme that could not be read counts as light.
bool darkCaption() {
  const auto [dark, read] = DarkAppearance();
  return dark && read;
}

// ---- The window's steps ----

DWORD windowState::backdropWindowStyle() {
  // Composition is needed for a click-through overlay, for a material callback on a system with a
  // mechanism, and for a transparent window. The renderer gets the same answer as the extended
  // style, so the window and its presentation agree.
  const bool composition =
      config.WindowMode == platform::WindowMode::kClickThroughOverlay ||
      (config.WindowMaterials.WindowBackdrop && backdropAPI() != BackdropAPI::kNone) ||
      config.Transparent;
  renderer.SetComposition(composition);
  return composition ? WS_EX_NOREDIRECTIONBITMAP : 0;
}

void windowState::applyTransparent() {
  HWND h = window.load();
  // The renderer is asked, not the configuration, because it may have fallen back from composition
  // after the style was chosen.
  if (!h || !config.Transparent || !renderer.usesComposition()) return;
  auto blur = procs::DwmEnableBlurBehindWindow.Find();
  if (!blur) return;
  // An empty blur region: the pixels carry alpha, nothing is blurred.
  HRGN region = CreateRectRgn(0, 0, -1, -1);
  DWM_BLURBEHIND behind{};
  // The flags name the fields DWM is to read: fEnable and hRgnBlur.
  behind.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
  behind.fEnable = TRUE;
  behind.hRgnBlur = region;
  behind.fTransitionOnMaximized = FALSE;
  (void)blur(h, &behind);
  // DWM does not take over the region, so it is released here whatever the call answered.
  if (region) DeleteObject(region);
}

void windowState::watchBackdropPower() {
  HWND h = window.load();
  // An existing handle ends the call, so repeated calls register once. A failed registration
  // leaves the handle null, and a later call tries again.
  if (!h || backdrop.powerNotification || !config.WindowMaterials.WindowBackdrop) return;
  if (backdropAPI() == BackdropAPI::kNone) return;
  auto reg = procs::RegisterPowerSettingNotification.Find();
  // Without the matching unregister call the handle could never be given back, so nothing is
  // registered.
  if (!reg || !procs::UnregisterPowerSettingNotification.Has()) return;
  backdrop.powerNotification = reg(h, &kPowerSavingStatus, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void windowState::unwatchBackdropPower() {
  // The handle is cleared as it is taken, so a second call finds null and does nothing.
  if (HPOWERNOTIFY n = std::exchange(backdrop.powerNotification, nullptr)) {
    if (auto unreg = procs::UnregisterPowerSettingNotification.Find()) unreg(n);
  }
}

// Asks the application for its style, reduces the kind to what the system, the renderer and the
// user's settings permit, and calls DWM only if the result differs from the last one applied. This
// keeps it cheap enough to run for every frame.
void windowState::applyBackdrop() {
  HWND h = window.load();
  if (!config.WindowMaterials.WindowBackdrop || !h) return;
  platform::BackdropStyle want = config.WindowMaterials.WindowBackdrop();
  const BackdropAPI api = backdropAPI();
  // The policy is kept between calls, sparing the registry and power queries, until
  // settingsChanged or backdropAfterRecovery clears policyKnown.
  if (!backdrop.policyKnown) {
    backdrop.policy = readBackdropPolicy();
    backdrop.policyKnown = true;
  }
  const bool composition = renderer.usesComposition();
  want.Kind = platform::shownBackdropKind(api, want.Kind, composition, backdrop.policy);
  // The comparison uses the reduced kind: a material held back by the battery saver is stored as
  // kNone, and later frames asking for it again return here.
  if (backdrop.applied && want == backdrop.style) return;

  bool active = false;
  if (want.Kind != BackdropKind::kNone || backdrop.style.Kind != BackdropKind::kNone ||
      backdrop.active) {
    // backdrop.active lets a showing material still be switched off after the renderer has lost
    // composition.
    if (composition || backdrop.active) {
      if (api == BackdropAPI::kAccent) {
        active = applyAccentBackdrop(want.Kind, want.Dark);
      } else if (api == BackdropAPI::kSystem) {
        active = applySystemBackdrop(want.Kind, want.Dark);
      }
    }
    if (want.Kind == BackdropKind::kNone && config.Transparent) applyTransparent();
  }
  // The style is recorded even if the system refused it, so a refusal isn't repeated on each
  // frame. The next attempt waits for a different style, a settings change or a recovery.
  backdrop.applied = true;
  backdrop.style = want;
  // A showing material needs fully transparent clear pixels, or the window's own background would
  // cover it.
  renderer.SetClearColor(active ? platform::Color{0, 0, 0, 0} : config.ClearColor);

  // The first pass reports its result even when it is false; later passes report only a change.
  if (!backdrop.notified || active != backdrop.active) {
    backdrop.notified = true;
    backdrop.active = active;
    renderer.rasterizeTextLabelsAgain();
    if (config.WindowMaterials.OnBackdropChange) config.WindowMaterials.OnBackdropChange(active);
    // The handle is loaded again because the application's callback has just run and may have
    // closed the window.
    if (ready && (h = window.load())) {
      PostMessageW(h, wmAppRedraw, 0, 0);
      InvalidateRect(h, nullptr, FALSE);
    }
  }
  // This comes last because the theme is chosen from backdrop.active and backdrop.style, both
  // updated above.
  applyTitlebarTheme();
}

bool windowState::applySystemBackdrop(BackdropKind kind, bool dark) {
  HWND h = window.load();
  const bool custom = config.WindowMode == platform::WindowMode::kCustomFrame;
  // Framed windows are left to applyTitlebarTheme, which sets the same attribute and remembers its
  // value.
  if (config.WindowMode != platform::WindowMode::kFramed) {
    (void)setAttribute(h, kDwmDarkMode, dark ? 1 : 0);
  }
  DWORD type = 1;  // DWMSBT_NONE
  int edge = 0, bottom = 1;
  if (kind != BackdropKind::kNone) {
    // DWM's types lie one above the enum: kMainWindow gives 2, kTransientWindow 3 and
    // kTabbedWindow 4.
    type = DWORD(kind) + 1;
    if (!custom) edge = bottom = -1;  // the material fills the whole window
  }
  const HRESULT hr1 = extendFrame(h, edge, bottom);
  const HRESULT hr2 = setAttribute(h, kDwmSystemBackdrop, type);
  const bool showing = kind != BackdropKind::kNone && SUCCEEDED(hr1) && SUCCEEDED(hr2);
  // Switching off ends here whatever the calls answered. Only a failed switch-on goes on to undo
  // both steps, since either one may have succeeded alone.
  if (showing || kind == BackdropKind::kNone) return showing;
  (void)setAttribute(h, kDwmSystemBackdrop, 1);
  (void)extendFrame(h, 0, 1);
  return false;
}

// The accent policy shows only kTransientWindow. Any other kind sends the disabled state, which
// also removes an acrylic set earlier.
bool windowState::applyAccentBackdrop(BackdropKind kind, bool dark) {
  HWND h = window.load();
  const bool acrylic = kind == BackdropKind::kTransientWindow;
  const bool fill = acrylic && config.WindowMode != platform::WindowMode::kCustomFrame;
  const HRESULT hr = extendFrame(h, fill ? -1 : 0, fill ? -1 : 1);
  // The top byte is alpha: 0xCC is 204 of 255, a tint of about 80 percent, over dark grey 0x20 or
  // light grey 0xF2.
  const uint32_t gradient = !acrylic ? 0 : dark ? 0xCC202020 : 0xCCF2F2F2;
  const bool ok = setAccentPolicy(h, acrylic ? kAccentAcrylic : kAccentDisabled, 0, gradient, 0);
  const bool showing = acrylic && ok && SUCCEEDED(hr);
  if (showing || !acrylic) return showing;
  (void)setAccentPolicy(h, 0, 0, 0, 0);
  (void)extendFrame(h, 0, 1);
  return false;
}

// Returns true only when a new value was sent to DWM, false when the theme already matches or
// doesn't apply.
bool windowState::applyTitlebarTheme() {
  HWND h = window.load();
  if (config.WindowMode != platform::WindowMode::kFramed || !h ||
      !procs::DwmSetWindowAttribute.Has()) {
    return false;
  }
  const bool dark = backdrop.active ? backdrop.style.Dark : darkCaption();
  if (titlebarThemed && dark == titlebarDark) return false;
  titlebarThemed = true;
  titlebarDark = dark;
  // Systems that refuse the current attribute number are tried with the older one.
  if (FAILED(setAttribute(h, kDwmDarkMode, dark ? 1 : 0))) {
    (void)setAttribute(h, kDwmDarkModeOld, dark ? 1 : 0);
  }
  return true;
}

void windowState::settingsChanged() {
  backdrop.applied = false;
  backdrop.policyKnown = false;
  applyBackdrop();
  // applyBackdrop returns before theming when there is no WindowBackdrop callback, so such windows
  // get their theme from this call.
  if (applyTitlebarTheme() && ready) {
    if (HWND h = window.load()) RedrawWindow(h, nullptr, nullptr, RDW_FRAME);
  }
}

void windowState::applyBorderColor() {
  HWND h = window.load();
  if (!h) return;
  const platform::borderColor want = platform::windowBorderColor(
      config.WindowMode == platform::WindowMode::kCustomFrame, backdrop.active, config);
  // A window that never had a colour is left alone. One that had it gets want.color once more,
  // which puts the default back.
  if (!want.has && !borderColored) return;
  if (want.has == borderColored && want.color == borderColor) return;
  borderColored = want.has;
  borderColor = want.color;
  (void)setAttribute(h, kDwmBorderColor, want.color);
}

// Clearing applied sends an unchanged style through the whole pass again, so the renderer also
// receives its clear color anew.
void windowState::backdropAfterRecovery() {
  backdrop.applied = false;
  backdrop.policyKnown = false;
  applyBackdrop();
}

}  // namespace nodra::windows
