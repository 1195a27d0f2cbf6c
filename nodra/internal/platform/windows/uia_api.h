// The UI Automation core's flat functions that providers call, bound by name
// from uiautomationcore.dll in the system directory. The toolchain's
// uiautomationcoreapi.h does not compile as C++ and lacks three of them, so
// they are declared here; the element provider interfaces come from the
// toolchain's uiautomationcore.h.
//
// The toolchain declares none of the control pattern interfaces nor
// ITextRangeProvider: they are declared here as abstract classes with the
// published names, identifiers and methods in their published order (a
// client calls them by slot), with the enumerations and the point they take.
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
inline constexpr HRESULT kUiaElementNotEnabled = static_cast<HRESULT>(0x80040200);
// act and withChildren answer this once a provider has no tree or its element has left it. The top
// bit is set, so the value is negative as an HRESULT and FAILED catches it.
inline constexpr HRESULT kUiaElementNotAvailable = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT kUiaNotSupported = static_cast<HRESULT>(0x80040204);
inline constexpr HRESULT kUiaInvalidOperation = static_cast<HRESULT>(0x80131509);
// Arrives in the LPARAM of WM_GETOBJECT. It is negative, so a 64-bit sender must sign-extend it,
// and a receiver should compare it as a LONG rather than as an unsigned value.
inline constexpr LONG kUiaRootObjectId = -25;
// The first number of a fragment's runtime identifier: it asks the core to put the host window's
// own identifier in front, so the numbers that follow need only be unique within the window.
inline constexpr int kUiaAppendRuntimeId = 3;
// Passed as the int after the provider in RaiseStructureChangedFunc. It tells a client to read the
// children again, so no single added or removed child has to be named.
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

// Its LRESULT must be returned from the window procedure unchanged as the answer to WM_GETOBJECT,
// because the client finds the provider through it.
extern Procedure<ReturnRawElementProviderFunc> UiaReturnRawElementProvider;
extern Procedure<HostProviderFromHwndFunc> UiaHostProviderFromHwnd;
// The two VARIANTs are the old value and then the new one. Both have the same type, so swapping
// them compiles and reports the change backwards.
extern Procedure<RaisePropertyChangedFunc> UiaRaiseAutomationPropertyChangedEvent;
extern Procedure<RaiseEventFunc> UiaRaiseAutomationEvent;
// The last two arguments are a runtime identifier and its length in ints, so they have to change
// together.
extern Procedure<RaiseStructureChangedFunc> UiaRaiseStructureChangedEvent;
// Lets a caller skip building event arguments while no client would receive them.
extern Procedure<ClientsAreListeningFunc> UiaClientsAreListening;
// Windows versions before 8 do not export this entry, so the probe can fail on a working system.
extern Procedure<DisconnectProviderFunc> UiaDisconnectProvider;
// Yields a shared marker object that tells a client "not supported", which differs from an empty
// or zero value.
extern Procedure<ReservedValueFunc> UiaGetReservedNotSupportedValue;
}  // namespace uiaProcs

// ---- Control patterns and text ranges ----

enum ToggleState { ToggleState_Off = 0, ToggleState_On = 1, ToggleState_Indeterminate = 2 };
// The numbers are part of the contract: get_ExpandCollapseState writes the portable expandState
// answer through an int pointer without translating it, so the two numberings must stay equal. The
// same holds for ToggleState and toggleState.
enum ExpandCollapseState {
  ExpandCollapseState_Collapsed = 0,
  ExpandCollapseState_Expanded = 1,
  ExpandCollapseState_PartiallyExpanded = 2,
  ExpandCollapseState_LeafNode = 3,
};
// These are plain choices and not bits to combine: a control that allows several selections
// answers 2, not 1 | 2.
enum SupportedTextSelection {
  SupportedTextSelection_None = 0,
  SupportedTextSelection_Single = 1,
  SupportedTextSelection_Multiple = 2,
};
// Ordered from the smallest unit to the largest, with Format between Character and Word. Clients
// send the number itself, so a new unit cannot be inserted in the middle.
enum TextUnit {
  TextUnit_Character = 0,
  TextUnit_Format = 1,
  TextUnit_Word = 2,
  TextUnit_Line = 3,
  TextUnit_Paragraph = 4,
  TextUnit_Page = 5,
  TextUnit_Document = 6,
};
// The test passes these as bare 0 and 1 in slot calls, so renumbering them would move the wrong
// end without a compile error.
enum TextPatternRangeEndpoint {
  TextPatternRangeEndpoint_Start = 0,
  TextPatternRangeEndpoint_End = 1
};
// Screen physical pixels; passed by value (on x64 through a pointer to the
// caller's copy).
struct UiaPoint {
  // Two doubles make 16 bytes, and the x64 convention passes only structures of 1, 2, 4 or 8 bytes
  // in a register, hence the hidden pointer. Another field or another order would break the layout
  // clients use.
  double x;
  double y;
};

// ITextProvider below hands out these ranges before the class itself is defined.
class ITextRangeProvider;

// {54FCB24B-E18E-47A2-B4D3-ECCBE77599A2}
class IInvokeProvider : public IUnknown {
 public:
  // Slot 3: QueryInterface, AddRef and Release of IUnknown take 0 to 2, and the same offset
  // applies to each interface below.
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};

// {56D00BD0-C4F4-433C-A836-1A52A57E0892}
class IToggleProvider : public IUnknown {
 public:
  // There is no setter for a given state, so a client that wants one toggles and reads
  // get_ToggleState until it matches.
  virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ToggleState(ToggleState* out) = 0;
};

// {C7935180-6FB3-4201-B174-7DF73ADBF64A}
class IValueProvider : public IUnknown {
 public:
  // The text stays the client's here, while get_Value below returns a new BSTR that the client has
  // to free.
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) = 0;
};

// {36DC7AEF-33E6-4691-AFE1-2BE7274B3D33}
class IRangeValueProvider : public IUnknown {
 public:
  // Slots run from 3 here to 9 at get_SmallChange, with Maximum (6) before Minimum (7). The
  // getters for doubles share one signature, so a swapped pair would compile and answer wrong
  // numbers.
  virtual HRESULT STDMETHODCALLTYPE SetValue(double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(double* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) = 0;
};

// {2ACAD808-B2D4-452D-A407-91FF1AD167B2}
class ISelectionItemProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* out) = 0;
  // The returned provider carries a reference that the client releases; null with S_OK means there
  // is no container.
  virtual HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) = 0;
};

// {FB8B03AF-3BDF-48D4-BD36-1A65793BE168}
class ISelectionProvider : public IUnknown {
 public:
  // The array holds interface pointers with one reference each, and whoever destroys the array
  // releases them.
  virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* out) = 0;
};

// {D847D3A5-CAB0-4A98-8C32-ECB45C59AD24}
class IExpandCollapseProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Expand() = 0;
  virtual HRESULT STDMETHODCALLTYPE Collapse() = 0;
  // Slot 5, after Expand and Collapse; the test reads it by slot to see whether a queued press has
  // taken effect.
  virtual HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(ExpandCollapseState* out) = 0;
};

// {3589C92C-63F3-4367-99BB-ADA653B77CF2}
class ITextProvider : public IUnknown {
 public:
  // Slots 3 to 8 in this order. The first two both take a SAFEARRAY pointer, so exchanging them
  // would go unnoticed by the compiler.
  virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple* child,
                                                   ITextRangeProvider** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(UiaPoint point, ITextRangeProvider** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(SupportedTextSelection* out) = 0;
};

// {5347AD7B-C355-46F8-AFF5-909033582F63}
class ITextRangeProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* range, BOOL* out) = 0;
  // The answer is signed: negative when this range's endpoint lies before the target's, zero when
  // they coincide and positive when it lies after.
  virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint endpoint,
                                                     ITextRangeProvider* target,
                                                     TextPatternRangeEndpoint targetEndpoint,
                                                     int* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(TextUnit unit) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAttribute(TEXTATTRIBUTEID attribute, VARIANT value,
                                                  BOOL backward, ITextRangeProvider** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignoreCase,
                                             ITextRangeProvider** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID attribute, VARIANT* out) = 0;
  // A flat array of doubles, four for each visible rectangle (left, top, width, height), so its
  // length is a multiple of four.
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** out) = 0;
  // A maxLength of -1 means no limit, which is how the test asks for the whole text.
  virtual HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* out) = 0;
  // The answer is the number of units really moved, which is smaller than count when the text ends
  // first; a negative count moves backwards.
  virtual HRESULT STDMETHODCALLTYPE Move(TextUnit unit, int count, int* out) = 0;
  // Moves one end only. In the five characters of "héllo", the start by 1 and the end by -2 turn
  // [0,5) into [1,3).
  virtual HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(TextPatternRangeEndpoint endpoint,
                                                       TextUnit unit, int count, int* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  MoveEndpointByRange(TextPatternRangeEndpoint endpoint, ITextRangeProvider* target,
                      TextPatternRangeEndpoint targetEndpoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL alignToTop) = 0;
  // The last slot, 20. Anything added to this class in future has to come after it, or the slots
  // before it shift.
  virtual HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** out) = 0;
};

}  // namespace nodra::windows

// The identifiers, for __uuidof.
__CRT_UUID_DECL(nodra::windows::IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb,
                0xe7, 0x75, 0x99, 0xa2)
__CRT_UUID_DECL(nodra::windows::IToggleProvider, 0x56d00bd0, 0xc4f4, 0x433c, 0xa8, 0x36, 0x1a, 0x52,
                0xa5, 0x7e, 0x08, 0x92)
__CRT_UUID_DECL(nodra::windows::IValueProvider, 0xc7935180, 0x6fb3, 0x4201, 0xb1, 0x74, 0x7d, 0xf7,
                0x3a, 0xdb, 0xf6, 0x4a)
__CRT_UUID_DECL(nodra::windows::IRangeValueProvider, 0x36dc7aef, 0x33e6, 0x4691, 0xaf, 0xe1, 0x2b,
                0xe7, 0x27, 0x4b, 0x3d, 0x33)
__CRT_UUID_DECL(nodra::windows::ISelectionItemProvider, 0x2acad808, 0xb2d4, 0x452d, 0xa4, 0x07,
                0x91, 0xff, 0x1a, 0xd1, 0x67, 0xb2)
__CRT_UUID_DECL(nodra::windows::ISelectionProvider, 0xfb8b03af, 0x3bdf, 0x48d4, 0xbd, 0x36, 0x1a,
                0x65, 0x79, 0x3b, 0xe1, 0x68)
__CRT_UUID_DECL(nodra::windows::IExpandCollapseProvider, 0xd847d3a5, 0xcab0, 0x4a98, 0x8c, 0x32,
                0xec, 0xb4, 0x5c, 0x59, 0xad, 0x24)
__CRT_UUID_DECL(nodra::windows::ITextProvider, 0x3589c92c, 0x63f3, 0x4367, 0x99, 0xbb, 0xad, 0xa6,
                0x53, 0xb7, 0x7c, 0xf2)
__CRT_UUID_DECL(nodra::windows::ITextRangeProvider, 0x5347ad7b, 0xc355, 0x46f8, 0xaf, 0xf5, 0x90,
                0x90, 0x33, 0x58, 0x2f, 0x63)
