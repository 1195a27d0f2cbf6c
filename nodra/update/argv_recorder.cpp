// The update tests' stand-in for the helper's program: writes the arguments
// it was started with, as the system's parser splits its command line (the
// program's name first), to the file that KAVRI_ARGV_RECORD names, each
// followed by a NUL byte, in UTF-8. It writes a temporary file beside it and
// renames it at the end, so a reader sees the whole record or none.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  wchar_t target[32768];
  const DWORD n = GetEnvironmentVariableW(L"KAVRI_ARGV_RECORD", target, 32768);
  if (n == 0 || n >= 32768) return 2;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 3;
  std::string record;
  for (int i = 0; i < argc; ++i) {
    record += utf8(argv[i]);
    record.push_back('\0');
  }
  LocalFree(argv);
  const std::wstring temp = std::wstring(target) + L".tmp";
  HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, record.data(), DWORD(record.size()), &written, nullptr);
  CloseHandle(f);
  if (!ok || written != record.size()) return 5;
  return MoveFileExW(temp.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
}
