/*
 * Binds a page to the window configuration that will show it and makes sure the binding is undone,
 * whether the window closes or never opens. openWindow builds the page, passes it through
 * configure and hands the result to the application. Configure does the same binding for callers
 * that open the window themselves. Each OnClosed wrapper runs its own step before the handler it
 * captured, so the wrapper added last, which closes the page, runs first. The appearance watch is
 * shared between that chain and openWindow's failure path, and whichever releases it first empties
 * it.
 */
#include <memory>
#include <utility>

#include "nodra/app/appearance.h"
#include "nodra/app/invalidator.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/interaction.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/leaks/leaks.h"
#include "nodra/ui/ui.h"
#include "nodra/ui/window_internal.h"

namespace nodra::ui {
namespace {

leaks::Counter& watches() {
  static leaks::Counter* counter = leaks::New("ui appearance watches");
  return *counter;
}

}  // namespace

// ---- The appearance watch ----

AppearanceWatch::AppearanceWatch(std::function<void()> unwatch) : unwatch_(std::move(unwatch)) {
  // An empty function is not counted, matching the early return in Release, so the counter's
  // Acquire and Release stay paired.
  if (unwatch_) watches().Acquire();
}

// The exchange leaves the source certainly empty, which a plain move of a std::function does not
// promise. Otherwise both destructors could release one registration.
AppearanceWatch::AppearanceWatch(AppearanceWatch&& other) noexcept
    : unwatch_(std::exchange(other.unwatch_, nullptr)) {}

AppearanceWatch& AppearanceWatch::operator=(AppearanceWatch&& other) noexcept {
  if (this != &other) {
    // The registration already held ends before its function is overwritten, or nothing could
    // unwatch it any more.
    Release();
    unwatch_ = std::exchange(other.unwatch_, nullptr);
  }
  return *this;
}

void AppearanceWatch::Release() {
  if (!unwatch_) return;
  // Emptied before the call, so a Release reached from inside unwatch returns at once.
  std::function<void()> unwatch = std::exchange(unwatch_, nullptr);
  unwatch();
  watches().Release();
}

int64_t appearanceWatchCount() { return watches().Live(); }

// ---- Pages and windows ----

window::Appearance systemAppearance() { return app::SystemAppearance(); }

std::shared_ptr<base::Page> NewPage(PageConfig config) {
  useTooltip();
  config.OnRetry = [own = std::move(config.OnRetry)] {
    frametrace::Retry();
    if (own) own();
  };
  return base::NewPage(std::move(config));
}

configured configure(const std::shared_ptr<base::Page>& page, app::Config config) {
  useTooltip();
  const PageConfig& pc = page->GetConfig();
  NODRA_CHECK(static_cast<bool>(pc.View),
              "ui: Configure needs PageConfig.View, the function that declares the page");
  page->Init(config.Tree);
  // Compared after Init, when a page without a tree has taken the window's. Only two different
  // trees fail here.
  NODRA_CHECK(!config.Tree || config.Tree == page->IdentityTree(),
              "ui: Configure: the app.Config has another Tree than the page's; give NewPage the "
              "window's Tree");
  configured out{std::move(config), nullptr};
  app::Config& result = out.config;

  // The platform's text menu unless the page draws its own.
  if (!result.TextMenu && !pc.CanvasMenus) {
    result.TextMenu = pc.EditMenu ? std::make_shared<const gfx::TextMenuLabels>(*pc.EditMenu)
                                  : std::make_shared<const gfx::TextMenuLabels>();
  }
  page->Attach(result);

  // The page's invalidator wins, then the window's, then a new one. The cast gives null for an
  // unset one or another type. Page and window must end with the same object, or a wake would miss
  // the window.
  std::shared_ptr<app::Invalidator> invalidator =
      std::dynamic_pointer_cast<app::Invalidator>(pc.Invalidator);
  if (!invalidator) invalidator = result.Invalidator;
  if (!invalidator) invalidator = std::make_shared<app::Invalidator>();
  result.Invalidator = invalidator;
  page->SetInvalidator(invalidator);

  if (pc.FollowSystemTheme && !pc.Theme) {
    // The callback only sets the page's atomic flag and wakes the window,
    // both safe from any thread.
    out.watch = std::make_shared<AppearanceWatch>(app::WatchSystemAppearance([page, invalidator] {
      // Flag first, then wake, so the redraw finds the theme already marked.
      page->MarkThemeStale();
      invalidator->Invalidate();
    }));
    // A std::function needs a copyable closure, so the move-only watch is captured through a
    // shared_ptr.
    result.OnClosed = [watch = out.watch, previous = std::move(result.OnClosed)] {
      watch->Release();
      if (previous) previous();
    };
  }
  // The page goes first. The chain holds the page: it lives as long as the
  // window's configuration.
  result.OnClosed = [page, previous = std::move(result.OnClosed)] {
    page->Close();
    if (previous) previous();
  };
  return out;
}

app::Config Configure(const std::shared_ptr<base::Page>& page, app::Config config) {
  // Dropping the watch member releases nothing, since OnClosed holds the handle too.
  return configure(page, std::move(config)).config;
}

support::Result<std::shared_ptr<app::Window>> openWindow(app::Application& application,
                                                         WindowSpec request,
                                                         std::shared_ptr<base::Page>* made) {
  if (!request.Page.Appearance) request.Page.Appearance = systemAppearance;
  std::shared_ptr<base::Page> page = ui::NewPage(std::move(request.Page));
  // Handed out before the opening, so the caller has the page even when that fails.
  if (made != nullptr) *made = page;
  page->SetApplication(std::weak_ptr<void>(application.weak_from_this()));
  configured c = configure(page, std::move(request.Window));
  auto window = application.OpenWindow(std::move(c.config), std::make_shared<gfx::Canvas>());
  if (!window) {
    // A window that never opened runs no OnClosed: undo what it would have.
    page->Close();
    if (c.watch) c.watch->Release();
    return std::unexpected(window.error());
  }
  return window;
}

support::Result<std::shared_ptr<app::Window>> OpenWindow(app::Application& application,
                                                         WindowSpec request) {
  return openWindow(application, std::move(request), nullptr);
}

}  // namespace nodra::ui
