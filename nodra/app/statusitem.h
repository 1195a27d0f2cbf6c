// Tray status items: the application's icon in the notification area, its
// tooltip, its click callback and its menu, which the menu function builds
// afresh each time the menu is about to open.
//
// Application::AddStatusItem (app.h) validates the icon, makes the StatusItem,
// wraps OnClick and Menu so that each first closes the item's open hover
// preview, and hands the request to its host; the native host converts the
// rows with platformMenu on every opening. An item is shown until the
// backend's message loop ends, or until Remove.
//
// Units: icon sizes are pixels; an icon's RGBA holds Size x Size pixels, rows
// from top to bottom, four bytes each (red, green, blue, alpha). Anchors are
// screen pixels.
//
// Threading: OnClick, Menu and every OnSelect run on the user-interface
// thread (inside the backend's status window), so they may touch windows and
// pages directly. SetTooltip may be called from any thread: `removed_` and
// `preview_` are atomics, and the control is fixed before the item is handed
// out, so the check and the forward take no lock. Remove and SetIcon run on
// the user-interface thread. A statusPreview belongs to the user-interface
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodra/app/config.h"
#include "nodra/gfx/input.h"
#include "support/errors.h"

namespace nodra::platform {
struct MenuItem;
struct StatusIcon;
class StatusItem;
}  // namespace nodra::platform

namespace nodra::app {

class Application;
class Window;

inline constexpr int64_t kMaxStatusIconSize = 1024;

// The square picture of a tray item.
struct StatusIcon {
  int64_t Size = 0;
  std::vector<uint8_t> RGBA;
  bool Template = false;  // a monochrome template picture; handed on unchanged

  // The size is 1 to 1024 and RGBA holds exactly Size x Size x 4 bytes.
  support::Status validate() const;
};

// One row of a tray menu. A non-empty Submenu makes the row open a submenu.
struct MenuItem {
  std::string Title;
  bool Separator = false;
  bool Disabled = false;
  bool Checked = false;
  std::vector<MenuItem> Submenu;
  std::function<void()> OnSelect;
  std::string ID;
};

// A click on the tray icon. The anchor is the icon's rectangle on screen, or
// the click point with zero size when the system cannot tell the rectangle;
// PanelDismissed tells that a panel window of the application lost
// activation less than 350 ms before, so that this click dismissed it.
struct StatusClick {
  gfx::PointerButton Button = gfx::PointerButton::kNone;  // primary or secondary
  StatusAnchor Anchor;
  bool PanelDismissed = false;
};

struct StatusItemConfig {
  std::string Tooltip;
  StatusIcon Icon;
  std::function<void(const StatusClick&)> OnClick;  // optional
  std::function<std::vector<MenuItem>()> Menu;      // optional; asked at every opening
};

// A tray item as its host sees it.
class StatusItemControl {
 public:
  virtual ~StatusItemControl() = default;
  virtual void RefreshMenu() = 0;
  virtual void Remove() = 0;
  virtual support::Status SetIcon(const StatusIcon& icon) = 0;
  virtual void SetTooltip(const std::string& tooltip) = 0;
};

// The platform's menu rows for the application's: the same fields, submenus
// converted by the same rule. An empty list gives an empty vector that owns
// no storage.
std::vector<platform::MenuItem> platformMenu(const std::vector<MenuItem>& items);

// The platform's picture for the application's.
platform::StatusIcon platformIcon(const StatusIcon& icon);

// The StatusItemControl over a platform status item.
class nativeStatusItem final : public StatusItemControl {
 public:
  explicit nativeStatusItem(std::shared_ptr<platform::StatusItem> item) : item_(std::move(item)) {}

  void RefreshMenu() override;
  void Remove() override;
  support::Status SetIcon(const StatusIcon& icon) override;
  void SetTooltip(const std::string& tooltip) override;

 private:
  std::shared_ptr<platform::StatusItem> item_;
};

class StatusItem;

// What a hover preview opens: a window and the callback that receives it.
struct StatusPreview {
  app::Config Config;
  std::function<void(const support::Result<std::shared_ptr<Window>>&)> Opened;
};

// The hover preview of a status item (user-interface thread).
struct statusPreview {
  std::weak_ptr<StatusItem> item;
  std::function<StatusPreview()> build;
  std::shared_ptr<Window> window;  // the open preview window, or null
  std::function<void()> stop;      // stops the pointer watching, or empty
  bool onIcon = false;             // the pointer is over the icon
  bool onWindow = false;           // the pointer is over the preview window

  // Stops the pointer watching (once) and closes the preview window.
  void close();
};

// The handle the application keeps for its tray item.
class StatusItem {
 public:
  explicit StatusItem(std::weak_ptr<Application> application)
      : application_(std::move(application)) {}
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // Sets the tooltip, from any thread; does nothing once the item is removed.
  void SetTooltip(const std::string& tooltip);
  // Removes the icon, once. The item counts as removed before the backend
  // hears of it, so tooltips set meanwhile are dropped.
  void Remove();
  // Replaces the picture: the icon is checked as AddStatusItem checks it; a
  // removed item ignores it.
  support::Status SetIcon(const StatusIcon& icon);

  bool removed() const { return removed_.load(std::memory_order_acquire); }
  // The application that owns the item (none once it has gone).
  std::shared_ptr<Application> application() const { return application_.lock(); }
  // The open hover preview, or null.
  std::shared_ptr<statusPreview> preview() const { return preview_.load(); }
  // Sets (or, with null, clears) the open hover preview.
  void setPreview(std::shared_ptr<statusPreview> preview) { preview_.store(std::move(preview)); }
  // Closes the open hover preview, if any (user-interface thread).
  void closePreview();

 private:
  friend class Application;

  std::unique_ptr<StatusItemControl> control_;  // set once, before the item is handed out
  std::atomic<bool> removed_{false};
  std::weak_ptr<Application> application_;
  std::atomic<std::shared_ptr<statusPreview>> preview_;
};

}  // namespace nodra::app
