// The public entry of the page framework: opening a window with its page
// (WindowSpec, NewPage, Configure, OpenWindow), the element constructors an
// application declares its pages with, and the installers that put the
// styled controls' painters, measurers and looks into the page runtime's
// hooks the first time a control family is declared.
//
// Every constructor takes exactly the arguments of the page runtime's
// declaration it forwards to and returns what that returns; the ones of a
// styled family run the family's installer first. Installers run once per
// process, each behind its own once-flag: a second call returns at once, and
// two threads calling together run the body once (the other waits for it).
//
// Threading: everything runs on the user-interface thread, except the
// installers, which any thread may call. Lifetimes: a Box and every view of
// a pass are valid until the next pass of the same page (nodra/base/frame.h).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

#include "nodra/app/app.h"
#include "nodra/app/config.h"
#include "nodra/app/errors.h"
#include "nodra/base/box.h"
#include "nodra/base/color.h"
#include "nodra/base/field.h"
#include "nodra/base/frame.h"
#include "nodra/base/list.h"
#include "nodra/base/menu.h"
#include "nodra/base/page.h"
#include "nodra/base/select.h"
#include "nodra/gfx/bitmap.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/identity.h"
#include "nodra/window/appearance.h"
#include "support/errors.h"
#include "support/function_ref.h"

namespace nodra::ui {

using base::Box;
using base::Ctx;
using base::Option;
using base::PageConfig;

// ---- Values shared with other packages ----

// "app: operation canceled": what a file dialog the user cancelled answers.
// Initialised after the runtime's own value in every file that sees both.
inline const support::Error kErrOperationCanceled = app::kErrOperationCanceled;
// Unix second 0 in the local zone, as the page runtime reads it (set once
// when the program starts; the reference reads the runtime's own record).
inline const base::LocalTime& ReferenceTime = base::clockOrigin();

// ---- Opening a window ----

// What OpenWindow takes, by value: the window, then its page.
struct WindowSpec {
  app::Config Window;
  PageConfig Page;
};

// A new page: installs the tooltip painter and wraps OnRetry so that every
// retry pass is counted in the frame trace first (also when the application
// gave no OnRetry). Does not attach the page to a window; Appearance stays
// as given.
std::shared_ptr<base::Page> NewPage(PageConfig config);

// Binds the page to a copy of config and answers the configuration to open:
// the page's tree, its handlers in front of the configuration's own (which
// serve what the page leaves unhandled; Paint is replaced), the text menu,
// the invalidator, the system appearance watch (FollowSystemTheme without a
// Theme) and the OnClosed chain: page closed, watch released, the
// configuration's own OnClosed. The configuration keeps the page alive.
// A page without View, or a config.Tree that is not the page's, stops the
// program. Call once per page.
app::Config Configure(const std::shared_ptr<base::Page>& page, app::Config config);

// Makes the page of request (Appearance defaulting to systemAppearance),
// configures it and opens the window on a fresh canvas. On failure the page
// is closed, its appearance watch released and the runtime's error comes
// back unchanged.
support::Result<std::shared_ptr<app::Window>> OpenWindow(app::Application& application,
                                                         WindowSpec request);

// The runtime's system appearance (SystemAppearance of app).
window::Appearance systemAppearance();

// ---- Installers ----

void useTooltip();
void useButton();
void useBadge();
void useSwitch();
void useSegmented();
void useTextEntry();
void useSplitter();
void useField();  // useTextEntry first
void useSelect();
void useMenu();
void useDialog();
void usePopover();
void useColor();
void useScroll();
void useEditMenu();  // useMenu first

// The baseline function the button and badge installers copy into the page
// runtime's ControlBaselineHook (nodes.h: controlBaseline).
extern std::function<float(base::Frame&, base::Node&)> ControlBaseline;

// ---- Element constructors ----

inline Box Row(Ctx& ctx) { return base::Row(ctx); }
inline Box Column(Ctx& ctx) { return base::Column(ctx); }
inline Box Divider(Ctx& ctx) { return ctx.f->Divider(); }
inline Box Scroll(Ctx& ctx) {
  useScroll();
  return base::Scroll(ctx);
}
inline Box Text(Ctx& ctx, std::string_view s) { return ctx.f->Text(s); }
inline Box Paragraph(Ctx& ctx, std::string_view s, int64_t maxLines) {
  return ctx.f->Paragraph(s, maxLines);
}
inline Box Grid(Ctx& ctx, float minColumn) { return base::Grid(ctx, minColumn); }
inline Box Icon(Ctx& ctx, const gfx::Icon& icon) { return ctx.f->Icon(icon); }
inline Box Image(Ctx& ctx, const gfx::Bitmap& bitmap) { return ctx.f->Image(bitmap); }
// Stops the program outside a page's pass ("ui: Badge is for a page").
Box Badge(Ctx& ctx, std::string_view s);
inline Box Button(Ctx& ctx, std::string_view label) {
  useButton();
  return base::Button(ctx, label);
}
inline Box Switch(Ctx& ctx, bool* value, std::string_view caption) {
  useSwitch();
  return base::Switch(ctx, value, caption);
}
inline Box ColorSwatch(Ctx& ctx, bool chosen, std::string_view label, gfx::Color colour) {
  useColor();
  return base::ColorSwatch(ctx, chosen, label, colour);
}
inline Box Splitter(Ctx& ctx, base::SplitterState* state) {
  useSplitter();
  return base::Splitter(ctx, state);
}
inline bool Modal(Ctx& ctx, bool* open, std::string_view title, std::string_view description,
                  float width, float height, bool noClose, gfx::ID initialFocus,
                  const std::function<void()>& body, const std::function<void()>& footer) {
  useDialog();
  return base::Modal(ctx, open, title, description, width, height, noClose, initialFocus, body,
                     footer);
}
inline bool Popover(Ctx& ctx, Box anchor, bool* open, const std::function<void()>& content,
                    base::PopoverSpec asked) {
  usePopover();
  return base::Popover(ctx, anchor, open, content, std::move(asked));
}
inline void ContextMenu(Ctx& ctx, Box target, base::DeclareRef<void(base::MenuItems&)> declare) {
  useMenu();
  base::ContextMenu(ctx, target, declare);
}
inline Box List(Ctx& ctx, base::ListState* state, int n,
                support::FunctionRef<void(const base::ListRow&)> row) {
  useScroll();
  return base::List(ctx, state, n, row);
}

// The identity the page gives the next control of name kind 14.
gfx::ID ID(Ctx& ctx);
// An option record that carries only id.
inline Option WithID(gfx::ID id) { return base::WithID(id); }
// An option record that carries only a select's options' revision.
inline Option WithRevision(uint64_t revision) { return base::WithRevision(revision); }

// The values a field binds: the application's string or its Field.
template <class T>
concept FieldValue = std::same_as<T, std::string> || std::same_as<T, base::Field>;

template <FieldValue T>
Box TextField(Ctx& ctx, T* value, std::string_view label, std::string_view placeholder,
              std::span<const Option> options = {}) {
  useField();
  useEditMenu();
  return base::TextField(ctx, value, label, placeholder, options);
}
template <FieldValue T>
Box TextArea(Ctx& ctx, T* value, std::string_view label, std::string_view placeholder,
             std::span<const Option> options = {}) {
  useField();
  useEditMenu();
  return base::TextArea(ctx, value, label, placeholder, options);
}

template <class T, class LabelFn>
Box Choice(Ctx& ctx, T* value, std::span<const T> opts, const LabelFn& label) {
  useSegmented();
  return base::Choice(ctx, value, opts, label);
}
template <class T>
Box Choice(Ctx& ctx, T* value, std::span<const T> opts) {
  useSegmented();
  return base::Choice(ctx, value, opts);
}

template <class T>
Box Select(Ctx& ctx, T* value, std::span<const T> opts, gfx::ID trigger = {},
           std::span<const base::OptionGroup> groups = {}) {
  useSelect();
  return base::Select(ctx, value, opts, trigger, groups);
}
template <class T, class LabelFn>
requires std::invocable<const LabelFn&, const T&> Box
Select(Ctx& ctx, T* value, std::span<const T> opts, const LabelFn& label, gfx::ID trigger = {},
       std::span<const base::OptionGroup> groups = {}) {
  useSelect();
  return base::Select(ctx, value, opts, label, trigger, groups);
}
// The same over option records: WithID names the trigger, WithRevision
// gives the options' revision, Groups add headings.
template <class T>
Box Select(Ctx& ctx, T* value, std::span<const T> opts, std::span<const Option> options) {
  useSelect();
  return base::Select(ctx, value, opts, options);
}
template <class T, class LabelFn>
requires std::invocable<const LabelFn&, const T&> Box
Select(Ctx& ctx, T* value, std::span<const T> opts, const LabelFn& label,
       std::span<const Option> options) {
  useSelect();
  return base::Select(ctx, value, opts, label, options);
}

}  // namespace nodra::ui
