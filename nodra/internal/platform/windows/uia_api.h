// The UI Automation core's flat functions that providers call, bound by name
// from uiautomationcore.dll in the system directory. The toolchain's
// uiautomationcoreapi.h does not compile as C++ and lacks three of them, so
// they are declared here; the provider interfaces come from the toolchain's
// uiautomationcore.h.
//
// Every entry is probed (Find) before use; a missing one is skipped by its
// caller. Tests replace entries with recorders (ReplaceProcedure).
//
// Threading: any thread.
#pragma once

#include <windows.h>
// After windows.h.
#include <ole2.h>
#include <uiautomationcore.h>

#include "nodra/internal/platform/windows/syscall.h"

namespace nodra::windows {

// HRESULTs and constants of the flat API.
inline constexpr HRESULT kUiaElementNotAvailable = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT kUiaNotSupported = static_cast<HRESULT>(0x80040204);
inline constexpr LONG kUiaRootObjectId = -25;
inline constexpr int kUiaAppendRuntimeId = 3;
inline constexpr int kStructureChangeChildrenInvalidated = 2;
// ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading.
inline constexpr int kUiaProviderOptions = 0x22;

namespace uiaProcs {
using ReturnRawElementProviderFunc = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM,
                                                      IRawElementProviderSimple*);
using HostProviderFromHwndFunc = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
using RaisePropertyChangedFunc = HRESULT(WINAPI*)(IRawElementProviderSimple*, PROPERTYID, VARIANT,
                                                  VARIANT);
using RaiseEventFunc = HRESULT(WINAPI*)(IRawElementProviderSimple*, EVENTID);
using RaiseStructureChangedFunc = HRESULT(WINAPI*)(IRawElementProviderSimple*, int, int*, int);
using ClientsAreListeningFunc = BOOL(WINAPI*)();
using DisconnectProviderFunc = HRESULT(WINAPI*)(IRawElementProviderSimple*);
using ReservedValueFunc = HRESULT(WINAPI*)(IUnknown**);

extern Procedure<ReturnRawElementProviderFunc> UiaReturnRawElementProvider;
extern Procedure<HostProviderFromHwndFunc> UiaHostProviderFromHwnd;
extern Procedure<RaisePropertyChangedFunc> UiaRaiseAutomationPropertyChangedEvent;
extern Procedure<RaiseEventFunc> UiaRaiseAutomationEvent;
extern Procedure<RaiseStructureChangedFunc> UiaRaiseStructureChangedEvent;
extern Procedure<ClientsAreListeningFunc> UiaClientsAreListening;
extern Procedure<DisconnectProviderFunc> UiaDisconnectProvider;
extern Procedure<ReservedValueFunc> UiaGetReservedNotSupportedValue;
}  // namespace uiaProcs

}  // namespace nodra::windows
