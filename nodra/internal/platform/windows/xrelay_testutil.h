// For the Windows window tests: requests to the X tools' relay
// (scripts/x-relay, started by `scripts/wine-run --display --xinput`), which
// runs xdotool, import, xclip and xwininfo on the test's display and starts
// and stops a tray manager there, and the screenshots of a window found by
// its title and of a rectangle of the screen.
//
// Every wait is bounded. Threading: any thread; requests are numbered
// atomically, so threads may send them at once.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nodra::windows::xrelay {

// The relay's folder as this program sees it (drive Z: is the Unix root);
// empty when no relay serves this run.
inline std::string folder() {
  char buf[1024];
  DWORD n = GetEnvironmentVariableA("KAVRI_XRELAY_DIR", buf, sizeof(buf));
  if (n == 0 || n >= sizeof(buf) || buf[0] != '/') return {};
  return std::string("Z:") + buf;
}

struct Answer {
  int code = -1;    // the program's exit code
  std::string out;  // its standard output
  std::string err;  // its standard error
};

// Why the last run of this thread gave no answer (for failure messages).
inline std::string& lastFailure() {
  thread_local std::string why;
  return why;
}

// Runs program (xdotool, import, xclip or xwininfo) with args on the display;
// none when the relay is absent or gave no answer within `timeout`
// (lastFailure says which).
inline std::optional<Answer> run(const std::vector<std::string>& args,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  static std::atomic<int> counter{0};
  std::string dir = folder();
  if (dir.empty()) {
    lastFailure() = "no relay folder";
    return std::nullopt;
  }
  std::string base = dir + "/" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(counter.fetch_add(1));
  // Wine's file calls can fail for a moment when its server is short of
  // memory (error 8 while many test programs run at once): the request is
  // written and put in place again for up to a second before the run counts
  // as unanswered. A rename can also report a failure after it moved the
  // file (the relay may then have taken the request already): once the
  // written name is gone the request is in place.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto renameDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  auto write = [&] {
    std::ofstream f(base + ".tmp", std::ios::binary);
    for (const std::string& a : args) f << a << '\n';
    f.close();
    return bool(f);
  };
  bool written = write();
  DWORD firstError = 0;
  while (!written || !MoveFileExA((base + ".tmp").c_str(), (base + ".req").c_str(),
                                  MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = written ? GetLastError() : DWORD(ERROR_WRITE_FAULT);
    if (firstError == 0) firstError = error;
    if (written && GetFileAttributesA((base + ".tmp").c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND) {
      break;
    }
    if (std::chrono::steady_clock::now() >= renameDeadline) {
      lastFailure() = "the request " + base + ".req could not be put in place (error " +
                      std::to_string(error) + ", first " + std::to_string(firstError) + ")";
      std::remove((base + ".tmp").c_str());
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!written) written = write();
  }
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream ack(base + ".ack");
    if (ack) {
      Answer a;
      ack >> a.code;
      std::ifstream out(base + ".out", std::ios::binary);
      a.out.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
      std::ifstream err(base + ".err", std::ios::binary);
      a.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
      ack.close();
      out.close();
      err.close();
      std::remove((base + ".ack").c_str());
      std::remove((base + ".out").c_str());
      std::remove((base + ".err").c_str());
      return a;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  lastFailure() = "no answer to " + base + ".req within " + std::to_string(timeout.count()) + " ms";
  return std::nullopt;
}

// Starts program (the tray manager wmdocker) with args in the background on
// the display; its process id, or none when the relay is absent or refused.
// The relay stops it when the test program ends, if stop did not.
inline std::optional<int> spawn(std::vector<std::string> args) {
  args.insert(args.begin(), "--spawn");
  std::optional<Answer> a = run(args);
  if (!a || a->code != 0) return std::nullopt;
  int pid = 0;
  std::istringstream(a->out) >> pid;
  if (pid <= 0) return std::nullopt;
  return pid;
}

// Ends a process that spawn started (by its id) and waits until it has ended.
inline bool stop(int pid) {
  std::optional<Answer> a = run({"--stop", std::to_string(pid)});
  return a && a->code == 0;
}

// Why the last screenshot failed (for failure messages).
inline std::string& last_error() {
  static thread_local std::string text;
  return text;
}

// What `import` takes of the display with the source arguments (the window
// and any crop), BGRA rows of width * 4 bytes; none when it could not be
// taken or is not width x height.
inline std::optional<std::vector<uint8_t>> importPixels(std::vector<std::string> source, int width,
                                                        int height) {
  static std::atomic<int> counter{0};
  std::string dir = folder();
  if (dir.empty()) return std::nullopt;
  std::string name = std::to_string(GetCurrentProcessId()) + "-shot-" +
                     std::to_string(counter.fetch_add(1)) + ".bgra";
  // The relay writes through its Unix path of the folder.
  std::string unix_path = dir.substr(2) + "/" + name;
  source.insert(source.begin(), "import");
  source.insert(source.end(), {"-depth", "8", "BGRA:" + unix_path});
  std::optional<Answer> a = run(source);
  if (!a || a->code != 0) {
    last_error() = a ? "import ended with exit code " + std::to_string(a->code) : "no answer";
    return std::nullopt;
  }
  std::ifstream f(dir + "/" + name, std::ios::binary);
  std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
  f.close();
  std::remove((dir + "/" + name).c_str());
  if (pixels.size() != size_t(width) * height * 4) {
    last_error() = "a screenshot of " + std::to_string(pixels.size()) + " bytes";
    return std::nullopt;
  }
  return pixels;
}

// The pixels of the X window named `title`, BGRA rows of width * 4 bytes;
// none when it could not be taken or is not width x height. Without a window
// manager Wine draws a framed window's frame itself: the X window is the
// whole window (see clientPixels).
inline std::optional<std::vector<uint8_t>> screenshot(const std::string& title, int width,
                                                      int height) {
  return importPixels({"-window", title}, width, height);
}

// A rectangle of the screen as the display shows it (the root window, so
// every window over it counts), BGRA rows of width * 4 bytes.
inline std::optional<std::vector<uint8_t>> screenPixels(int x, int y, int width, int height) {
  const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" +
                           std::to_string(x) + "+" + std::to_string(y);
  return importPixels({"-window", "root", "-crop", crop}, width, height);
}

// The client area of `hwnd` as the display shows it: a screenshot of its X
// window (named `title`) cut to the client rectangle. BGRA rows.
inline std::optional<std::vector<uint8_t>> clientPixels(HWND hwnd, const std::string& title) {
  RECT outer{}, client{};
  POINT origin{0, 0};
  if (!GetWindowRect(hwnd, &outer) || !GetClientRect(hwnd, &client) ||
      !ClientToScreen(hwnd, &origin)) {
    last_error() = "no window rectangle";
    return std::nullopt;
  }
  int ow = outer.right - outer.left, oh = outer.bottom - outer.top;
  int cw = client.right, ch = client.bottom;
  int dx = origin.x - outer.left, dy = origin.y - outer.top;
  std::optional<std::vector<uint8_t>> all = screenshot(title, ow, oh);
  if (!all) return std::nullopt;
  if (dx < 0 || dy < 0 || dx + cw > ow || dy + ch > oh) {
    last_error() = "the client area is not inside the window";
    return std::nullopt;
  }
  std::vector<uint8_t> out(size_t(cw) * ch * 4);
  for (int y = 0; y < ch; ++y) {
    std::copy_n(all->data() + (size_t(y + dy) * ow + dx) * 4, size_t(cw) * 4,
                out.data() + size_t(y) * cw * 4);
  }
  return out;
}

}  // namespace nodra::windows::xrelay
