// For the UI Automation tests and their client in a second process: a
// property value as the lines of both print it.
//
// Threading: any thread.
#pragma once

#include <windows.h>
// After windows.h.
#include <oleauto.h>

#include <string>

namespace nodra::windows::uiatest {

// "-" for none (VT_EMPTY, or the client side's reserved not-supported
// object), numbers in decimal, booleans as true or false, strings in UTF-8.
inline std::string variantText(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_UNKNOWN:
      return "-";
    case VT_I4:
      return std::to_string(v.lVal);
    case VT_BOOL:
      return v.boolVal ? "true" : "false";
    case VT_R8:
      return std::to_string(v.dblVal);
    case VT_BSTR: {
      const int n = v.bstrVal ? static_cast<int>(SysStringLen(v.bstrVal)) : 0;
      if (n == 0) return "";
      const int len = WideCharToMultiByte(CP_UTF8, 0, v.bstrVal, n, nullptr, 0, nullptr, nullptr);
      std::string r(static_cast<size_t>(len), '\0');
      WideCharToMultiByte(CP_UTF8, 0, v.bstrVal, n, r.data(), len, nullptr, nullptr);
      return r;
    }
    default:
      return "vt" + std::to_string(v.vt);
  }
}

}  // namespace nodra::windows::uiatest
