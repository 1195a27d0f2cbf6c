// The system side of a window's look: the once-only probe of the backdrop
// mechanism, the accent policy call, and the readings of the user's settings
// that take materials away (high contrast, transparency, battery saver) and
// of the application theme. The window steps that apply them are members of
// windowState (backdrop.cpp).
//
// Threading: backdropAPI is safe from any thread; the rest belongs to the
// user-interface thread.
#pragma once

#include <dwmapi.h>
#include <windows.h>

#include <cstdint>

#include "nodra/internal/platform/backdrop.h"
#include "nodra/internal/platform/windows/syscall.h"

namespace nodra::windows {

namespace procs {
using VersionFunc = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using DwmSetAttributeFunc = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using DwmBlurBehindFunc = HRESULT(WINAPI*)(HWND, const DWM_BLURBEHIND*);
using CompositionAttributeFunc = BOOL(WINAPI*)(HWND, void*);
using PowerStatusFunc = BOOL(WINAPI*)(SYSTEM_POWER_STATUS*);
using RegisterPowerFunc = HPOWERNOTIFY(WINAPI*)(HANDLE, const GUID*, DWORD);
using UnregisterPowerFunc = BOOL(WINAPI*)(HPOWERNOTIFY);
extern Procedure<VersionFunc> RtlGetVersion;                               // ntdll
extern Procedure<DwmSetAttributeFunc> DwmSetWindowAttribute;               // dwmapi
extern Procedure<DwmBlurBehindFunc> DwmEnableBlurBehindWindow;             // dwmapi
extern Procedure<CompositionAttributeFunc> SetWindowCompositionAttribute;  // user32
extern Procedure<PowerStatusFunc> GetSystemPowerStatus;                    // kernel32
extern Procedure<RegisterPowerFunc> RegisterPowerSettingNotification;      // user32
extern Procedure<UnregisterPowerFunc> UnregisterPowerSettingNotification;  // user32
}  // namespace procs

// DWM window attributes of the look.
inline constexpr DWORD kDwmDarkModeOld = 19;     // immersive dark mode before 20H1
inline constexpr DWORD kDwmDarkMode = 20;        // DWMWA_USE_IMMERSIVE_DARK_MODE
inline constexpr DWORD kDwmBorderColor = 34;     // DWMWA_BORDER_COLOR
inline constexpr DWORD kDwmSystemBackdrop = 38;  // DWMWA_SYSTEMBACKDROP_TYPE

// The mechanism the running system offers, probed once per process.
platform::BackdropAPI backdropAPI();
// Tests only: forgets the probe, so that the next backdropAPI probes again
// (with replaced procedures).
void reprobeBackdropAPI();

// The accent policy record and the call that carries it.
struct accentPolicy {
  uint32_t State = 0;
  uint32_t Flags = 0;
  uint32_t GradientColor = 0;  // 0xAABBGGRR
  uint32_t AnimationID = 0;
};
static_assert(sizeof(accentPolicy) == 16);
struct compositionAttributeData {
  uint32_t Attribute = 0;  // 19: the accent policy
  void* Data = nullptr;
  size_t Size = 0;
};
inline constexpr uint32_t kAccentDisabled = 0;
inline constexpr uint32_t kAccentAcrylic = 4;
// True when SetWindowCompositionAttribute exists and answered non-zero.
bool setAccentPolicy(HWND window, uint32_t state, uint32_t flags, uint32_t gradient,
                     uint32_t animation);

// The settings that take materials away.
platform::backdropPolicy readBackdropPolicy();
bool HighContrast();
bool accentTransparencyEnabled();
bool backdropBatterySaver();
// The system's application theme is dark (and could be read).
bool darkCaption();

}  // namespace nodra::windows
