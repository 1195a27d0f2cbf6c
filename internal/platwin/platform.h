// The product's platform services as one-method interfaces, so that the
// clipboard watcher, paste and the shell depend on interfaces only. The
// Windows implementations come from Current(); tests hand in small fakes.
//
// Portable: this header compiles in both builds. Every field of Platform may
// be absent (null); callers test before use. Implementations say for
// themselves which threads may call them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/errors.h"

namespace kavri::platwin {

// Where a clipboard change came from.
struct AppSource {
  std::string Name;  // the program file's name, e.g. "notepad.exe"
  std::string Path;  // its full path
  bool OK = false;   // false: no source was found (Name and Path are empty)
};

class ForegroundApp {
 public:
  virtual ~ForegroundApp() = default;
  virtual AppSource Source() = 0;
};

class PasteInput {
 public:
  virtual ~PasteInput() = default;
  // Sends the paste keystroke: V, with Control held around it when `ctrl`.
  virtual support::Status Paste(bool ctrl) = 0;
};

class WindowMover {
 public:
  virtual ~WindowMover() = default;
  virtual void MoveTo(uintptr_t window, int x, int y) = 0;
};

struct ClipboardHTML {
  std::string HTML;
  bool Found = false;
};

class ClipboardHTMLReader {
 public:
  virtual ~ClipboardHTMLReader() = default;
  virtual ClipboardHTML ReadHTML() = 0;
};

struct Platform {
  std::shared_ptr<ForegroundApp> Foreground;
  std::shared_ptr<PasteInput> Paste;
  std::shared_ptr<WindowMover> Mover;
  std::shared_ptr<ClipboardHTMLReader> HTML;
};

}  // namespace kavri::platwin
