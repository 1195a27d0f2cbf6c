// The facade's own pieces behind OpenWindow and Configure: the handle of a
// page's system appearance watch and the opening step with its page.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "nodra/app/app.h"
#include "nodra/base/page.h"
#include "nodra/ui/ui.h"
#include "support/errors.h"

namespace nodra::ui {

// One registration with WatchSystemAppearance, released once: by Release or
// when the handle goes. Live handles are counted by the leak counter "ui
// appearance watches".
class AppearanceWatch {
 public:
  AppearanceWatch() = default;
  explicit AppearanceWatch(std::function<void()> unwatch);
  AppearanceWatch(AppearanceWatch&& other) noexcept;
  AppearanceWatch& operator=(AppearanceWatch&& other) noexcept;
  AppearanceWatch(const AppearanceWatch&) = delete;
  AppearanceWatch& operator=(const AppearanceWatch&) = delete;
  ~AppearanceWatch() { Release(); }

  void Release();
  bool Held() const { return static_cast<bool>(unwatch_); }

 private:
  std::function<void()> unwatch_;
};

// The watches made and not yet released.
int64_t appearanceWatchCount();

// What Configure makes: the configuration to open and the page's appearance
// watch (null when the page follows no system theme), which the
// configuration's OnClosed releases.
struct configured {
  app::Config config;
  std::shared_ptr<AppearanceWatch> watch;
};
configured configure(const std::shared_ptr<base::Page>& page, app::Config config);

// OpenWindow, also answering the page it made (when made is not null).
support::Result<std::shared_ptr<app::Window>> openWindow(app::Application& application,
                                                         WindowSpec request,
                                                         std::shared_ptr<base::Page>* made);

}  // namespace nodra::ui
