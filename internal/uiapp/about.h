// The about window's model and page: the program's version, the links to the
// project's page and its issue tracker (links.h), and the button that resets
// the settings to their defaults.
//
// Threading: user-interface thread only; one model per open window, made by
// the shell's openAbout.
#pragma once

#include <functional>
#include <string>


namespace nodra::base {
class Ctx;
}  // namespace nodra::base

namespace kavri::uiapp {

struct AboutModel {
  std::string Version;            // shown; "devel" when the program has none
  std::function<void()> OnReset;  // the shell's resetSettings
  std::function<void()> OnClose;  // not set by the shell, not called by the page

  // The page's declare function.
  void Page(nodra::base::Ctx& ctx);
};

}  // namespace kavri::uiapp
