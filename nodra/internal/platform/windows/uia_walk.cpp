// For the UI Automation tests: a client in a second process that walks a
// window's provider tree through UI Automation's flat client functions and
// prints one line per element to a file.
//
//   uia_walk.exe <window handle, decimal> <output file> [names]
//
// With "names" each line carries only the name and the runtime identifier
// (far fewer calls into the provider's process).
//
// Lines: "root <properties>", then "element <properties>" for each child
// from the first by next-sibling steps, then "parent <name>" (the first
// child's parent), then "end". A failure prints "fail <step> <hresult>" and
// stops. Properties are "name=value" pairs; absent values are "-".
#include <windows.h>
// After windows.h.
#include <ole2.h>
#include <oleauto.h>
#include <uiautomationcore.h>

#include <cstdio>
#include <string>

#include "nodra/internal/platform/windows/uia_testutil.h"

namespace {

// The flat client API, which the toolchain's header does not declare in a
// form C++ accepts.
using HUIANODE = void*;
struct UiaCondition {
  int ConditionType;  // 0: true
};
struct UiaCacheRequest {
  UiaCondition* pViewCondition;
  int Scope;  // TreeScope_Element 1
  PROPERTYID* pProperties;
  int cProperties;
  PATTERNID* pPatterns;
  int cPatterns;
  int automationElementMode;  // AutomationElementMode_Full 1
};
// Bound by name from uiautomationcore.dll (the toolchain has no import
// library for it).
HRESULT(WINAPI* UiaNodeFromHandle)(HWND hwnd, HUIANODE* node);
HRESULT(WINAPI* UiaNavigate)
(HUIANODE node, NavigateDirection direction, UiaCondition* condition, UiaCacheRequest* request,
 SAFEARRAY** data, BSTR* tree);
HRESULT(WINAPI* UiaGetPropertyValue)(HUIANODE node, PROPERTYID property, VARIANT* value);
HRESULT(WINAPI* UiaGetRuntimeId)(HUIANODE node, SAFEARRAY** id);
HRESULT(WINAPI* UiaHUiaNodeFromVariant)(VARIANT* in, HUIANODE* node);
BOOL(WINAPI* UiaNodeRelease)(HUIANODE node);

template <class F>
bool bind(HMODULE m, F& f, const char* name) {
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  return f != nullptr;
}

bool bindAll() {
  HMODULE m = LoadLibraryW(L"uiautomationcore.dll");
  return m && bind(m, UiaNodeFromHandle, "UiaNodeFromHandle") &&
         bind(m, UiaNavigate, "UiaNavigate") &&
         bind(m, UiaGetPropertyValue, "UiaGetPropertyValue") &&
         bind(m, UiaGetRuntimeId, "UiaGetRuntimeId") &&
         bind(m, UiaHUiaNodeFromVariant, "UiaHUiaNodeFromVariant") &&
         bind(m, UiaNodeRelease, "UiaNodeRelease");
}

FILE* out = nullptr;
bool namesOnly = false;

struct property {
  const char* name;
  PROPERTYID id;
};
const property kProperties[] = {
    {"control", 30003},  {"name", 30005},        {"focus", 30008},     {"focusable", 30009},
    {"enabled", 30010},  {"id", 30011},          {"class", 30012},     {"help", 30013},
    {"password", 30019}, {"offscreen", 30022},   {"framework", 30024}, {"status", 30026},
    {"aria", 30102},     {"valid", 30103},       {"live", 30135},      {"position", 30152},
    {"size", 30153},     {"description", 30159}, {"heading", 30173},
};

bool describe(const char* kind, HUIANODE node) {
  std::string line = kind;
  for (const property& p : kProperties) {
    if (namesOnly && p.id != 30005) continue;
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = UiaGetPropertyValue(node, p.id, &v);
    line += std::string(" ") + p.name + "=" +
            (FAILED(hr) ? "fail" : nodra::windows::uiatest::variantText(v));
    VariantClear(&v);
  }
  SAFEARRAY* rid = nullptr;
  if (SUCCEEDED(UiaGetRuntimeId(node, &rid)) && rid) {
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(rid, 1, &lo);
    SafeArrayGetUBound(rid, 1, &hi);
    if (hi >= lo) {
      int last = 0;
      SafeArrayGetElement(rid, &hi, &last);
      line += " runtime=" + std::to_string(last);
    }
    SafeArrayDestroy(rid);
  }
  std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);  // the test watches the file grow to tell a slow walk from a stuck one
  return true;
}

// One navigation step; null when there is none.
HUIANODE step(HUIANODE from, NavigateDirection direction, const char* what) {
  UiaCondition yes{0};
  PROPERTYID none = 30005;
  UiaCacheRequest request{&yes, 1, &none, 1, nullptr, 0, 1};
  SAFEARRAY* data = nullptr;
  BSTR tree = nullptr;
  HRESULT hr = UiaNavigate(from, direction, &yes, &request, &data, &tree);
  if (tree) SysFreeString(tree);
  if (FAILED(hr)) {
    std::fprintf(out, "fail %s 0x%08lx\n", what, static_cast<unsigned long>(hr));
    return nullptr;
  }
  if (!data) return nullptr;
  HUIANODE node = nullptr;
  LONG at[2] = {0, 0};
  VARIANT v;
  VariantInit(&v);
  if (SUCCEEDED(SafeArrayGetElement(data, at, &v))) UiaHUiaNodeFromVariant(&v, &node);
  VariantClear(&v);
  SafeArrayDestroy(data);
  return node;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  namesOnly = argc > 3 && std::wstring(argv[3]) == L"names";
  out = _wfopen(argv[2], L"w");
  if (!out) return 3;
  if (!bindAll()) {
    std::fprintf(out, "fail bind 0\n");
    std::fclose(out);
    return 1;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(_wcstoui64(argv[1], nullptr, 10)));
  HUIANODE root = nullptr;
  HRESULT hr = UiaNodeFromHandle(hwnd, &root);
  if (FAILED(hr) || !root) {
    std::fprintf(out, "fail root 0x%08lx\n", static_cast<unsigned long>(hr));
    std::fclose(out);
    return 1;
  }
  describe("root", root);
  HUIANODE first = step(root, NavigateDirection_FirstChild, "first");
  HUIANODE node = first;
  int guard = 0;
  while (node && guard++ < 1000) {
    describe("element", node);
    HUIANODE next = step(node, NavigateDirection_NextSibling, "next");
    if (node != first) UiaNodeRelease(node);
    node = next;
  }
  if (first) {
    HUIANODE last = step(root, NavigateDirection_LastChild, "last");
    if (last) {
      describe("last", last);
      HUIANODE before = step(last, NavigateDirection_PreviousSibling, "previous");
      if (before) {
        describe("before-last", before);
        UiaNodeRelease(before);
      }
      UiaNodeRelease(last);
    }
    HUIANODE parent = step(first, NavigateDirection_Parent, "parent");
    if (parent) {
      describe("parent", parent);
      UiaNodeRelease(parent);
    }
    UiaNodeRelease(first);
  }
  UiaNodeRelease(root);
  std::fprintf(out, "end\n");
  std::fclose(out);
  CoUninitialize();
  return 0;
}
