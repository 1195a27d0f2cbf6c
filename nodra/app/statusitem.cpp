/*
 * Checks icons, converts menus and pictures to the platform's types, and forwards a tray item's
 * operations to its control. Once a StatusItem is marked removed, later calls no longer reach that
 * control; until then nativeStatusItem hands them to the platform item. Closing a preview is
 * separate and works on the statusPreview's own stop function and window.
 */
#include "nodra/app/statusitem.h"

#include "nodra/app/app.h"
#include "nodra/internal/platform/platform.h"

namespace nodra::app {

support::Status StatusIcon::validate() const {
  if (Size < 1 || Size > kMaxStatusIconSize) {
    return support::Err(
        support::Errorf("app: status icon size must be between 1 and 1024 pixels, got {}", Size));
  }
  // Size is at most 1024 here, so the product cannot overflow.
  const int64_t want = Size * Size * 4;
  if (static_cast<int64_t>(RGBA.size()) != want) {
    return support::Err(support::Errorf(
        "app: status icon of {} pixels needs {} bytes of RGBA, got {}", Size, want, RGBA.size()));
  }
  return support::Ok();
}

std::vector<platform::MenuItem> platformMenu(const std::vector<MenuItem>& items) {
  std::vector<platform::MenuItem> rows;
  if (items.empty()) return rows;
  rows.reserve(items.size());
  for (const MenuItem& item : items) {
    rows.push_back(platform::MenuItem{
        .Title = item.Title,
        .Separator = item.Separator,
        .Disabled = item.Disabled,
        .Checked = item.Checked,
        .Submenu = platformMenu(item.Submenu),
        .OnSelect = item.OnSelect,
        .ID = item.ID,
    });
  }
  return rows;
}

platform::StatusIcon platformIcon(const StatusIcon& icon) {
  return platform::StatusIcon{.Size = icon.Size, .RGBA = icon.RGBA, .Template = icon.Template};
}

void nativeStatusItem::RefreshMenu() { item_->RefreshMenu(); }
void nativeStatusItem::Remove() { item_->Remove(); }
support::Status nativeStatusItem::SetIcon(const StatusIcon& icon) {
  return item_->SetIcon(platformIcon(icon));
}
void nativeStatusItem::SetTooltip(const std::string& tooltip) { item_->SetTooltip(tooltip); }

void statusPreview::close() {
  if (stop) {
    // The member is emptied before the call, so a close that comes back in through the callback
    // finds nothing to stop.
    auto s = std::move(stop);
    stop = nullptr;
    s();
  }
  if (window && !window->Closed()) window->Close();
}

void StatusItem::SetTooltip(const std::string& tooltip) {
  if (!control_ || removed()) return;
  control_->SetTooltip(tooltip);
}

void StatusItem::Remove() {
  // The exchange returns the old flag, so of several callers just the first sees false and goes on
  // to the control.
  if (removed_.exchange(true, std::memory_order_acq_rel)) return;
  if (control_) control_->Remove();
}

support::Status StatusItem::SetIcon(const StatusIcon& icon) {
  // The check comes before the removed test, so a bad icon gives an error even on a removed item.
  RETURN_IF_ERROR(icon.validate());
  if (!control_ || removed()) return support::Ok();
  return control_->SetIcon(icon);
}

void StatusItem::closePreview() {
  if (auto p = preview()) p->close();
}

}  // namespace nodra::app
