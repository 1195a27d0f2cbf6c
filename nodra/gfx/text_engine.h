// TextEngine: the text shaper and measurer a canvas draws and measures with.
//
// The engine itself (DirectWrite on Windows) and its optional capabilities
// (font-family awareness, monospace cells) are added by the renderer; the
// window opener only hands the process-wide engine to each window's canvas,
// so for now this is the shared base those engines derive from.
//
// Threading: an engine is shared by every window of the process; its own
// header says which of its operations may be called from which thread.
#pragma once

namespace nodra::gfx {

class TextEngine {
 public:
  virtual ~TextEngine() = default;
};

}  // namespace nodra::gfx
