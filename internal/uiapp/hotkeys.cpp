// The global hotkeys and the paste commands behind them.
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "internal/uiapp/app.h"
#include "nodra/app/shortcut.h"
#include "support/format.h"
#include "support/log.h"

namespace kavri::uiapp {

namespace {

// The cast to unsigned char is required: tolower is undefined for negative values, which bytes
// above 127 can be where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The modifier name a quick-paste setting gives; empty for none.
std::string_view quickPasteModifier(std::string_view value) {
  if (value == "alt" || value == "option") return "Alt";
  if (value == "ctrl" || value == "control") return "Ctrl";
  if (value == "shift") return "Shift";
  if (value == "win" || value == "meta" || value == "super" || value == "command") return "Super";
  return "";
}

}  // namespace

// Splits on '+' and '-', takes the last piece as the key and the ones before it as modifiers,
// ignoring case. "Ctrl+Shift+V" gives control and shift with "v". The key name is not checked
// here, and neither separator can be a key.
support::Result<std::pair<nodra::gfx::Modifiers, std::string>> parseHotkey(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Runs one step past the end so that the last piece is closed like the others.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '+' || text[i] == '-') {
      // Empty pieces are dropped, so "+1" yields just "1" with no modifier.
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.empty()) return support::Err("empty hotkey");
  using nodra::gfx::Modifiers;
  Modifiers mods = Modifiers::kNone;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    std::string word = lower(pieces[i]);
    if (word == "shift") {
      mods |= Modifiers::kShift;
    } else if (word == "ctrl" || word == "control") {
      mods |= Modifiers::kControl;
    } else if (word == "alt" || word == "option") {
      mods |= Modifiers::kAlt;
    } else if (word == "cmd" || word == "win" || word == "super" || word == "command") {
      mods |= Modifiers::kWindows;
    } else {
      return support::Err(support::Errorf("unknown modifier {}", support::Quote(pieces[i])));
    }
  }
  return std::pair{mods, lower(pieces.back())};
}

// A text that doesn't parse or register is logged and clears hotkeys_whole_, and the caller
// carries on with the remaining hotkeys.
void App::registerHotkey(std::string_view name, const std::string& text,
                         std::function<void()> action) {
  auto parsed = parseHotkey(text);
  if (!parsed) {
    support::Logf("kavri: hotkey {}: {}", support::Quote(text), parsed.error());
    hotkeys_whole_ = false;
    return;
  }
  // The handler runs on the hotkey's relay task: it only posts.
  std::shared_ptr<poster> p = posts_;
  auto undo = nodra::app::RegisterGlobalShortcut(
      {.Modifiers = parsed->first, .Key = parsed->second},
      [p, action = std::move(action)] { p->postToApplication(action); });
  if (!undo) {
    support::Logf("kavri: register {}: {}", name, undo.error());
    hotkeys_whole_ = false;
    return;
  }
  hotkeys.push_back(std::move(*undo));
}

namespace {

// The record's hotkey texts in the order registerHotkeys takes them; the
// defaults' without a record.
std::array<const std::string*, 5> hotkeyFields(const Settings* record) {
  // Static, because the returned pointers refer into it after the call ends.
  static const Settings kDefaults;
  const Settings& s = record ? *record : kDefaults;
  return {&s.OpenHotkey, &s.SearchHotkey, &s.SequentialHotkey, &s.PlainPasteHotkey,
          &s.QuickPasteModifier};
}

}  // namespace

// Writes each text followed by a newline, the form hotkeysCurrent walks through.
void App::hotkeyTexts(std::string& out) const {
  out.clear();
  for (const std::string* t : hotkeyFields(settings.get())) {
    out += *t;
    out += '\n';
  }
}

// True only if the last registration fully succeeded and was made from the same texts as now. It
// compares piece by piece, without building a second string.
bool App::hotkeysCurrent() const {
  if (!hotkeys_whole_) return false;
  std::string_view made = hotkeys_for_;
  for (const std::string* t : hotkeyFields(settings.get())) {
    // The newline must follow directly, otherwise "ctrl+1" would match the start of a registered
    // "ctrl+12".
    if (!made.starts_with(*t) || made.size() <= t->size() || made[t->size()] != '\n') return false;
    made.remove_prefix(t->size() + 1);
  }
  return made.empty();
}

// Appends to hotkeys without clearing it, so earlier registrations must be dropped before this
// call.
void App::registerHotkeys() {
  hotkeyTexts(hotkeys_for_);
  // Set before the registrations, since each failure below clears it.
  hotkeys_whole_ = true;
  static const Settings kDefaults;
  const Settings& s = settings ? *settings : kDefaults;
  registerHotkey("open", s.OpenHotkey, [this] { toggleMain(); });
  registerHotkey("search", s.SearchHotkey, [this] {
    toggleMain();
    main.Search.clear();
    main.loadPage(0);
    invalidate();
  });
  registerHotkey("sequential", s.SequentialHotkey, [this] { sequentialPaste(); });
  registerHotkey("plain", s.PlainPasteHotkey, [this] { pasteLatestPlain(); });

  std::string_view modifier = quickPasteModifier(s.QuickPasteModifier);
  std::shared_ptr<poster> p = posts_;
  for (int position = 0; position < 10; ++position) {
    // Positions 0 to 8 take the digits 1 to 9, and position 9 takes 0: (9 + 1) % 10.
    std::string text = std::string(modifier) + "+" + std::to_string((position + 1) % 10);
    auto parsed = parseHotkey(text);
    if (!parsed) continue;
    // Without a modifier (the default "disabled") the framework refuses the
    // registration, now and at every later save: no digit hotkey, and no
    // failure that would make each save register everything again.
    if (parsed->first == nodra::gfx::Modifiers::kNone) continue;
    auto undo = nodra::app::RegisterGlobalShortcut(
        {.Modifiers = parsed->first, .Key = parsed->second},
        [this, p, position] { p->postToApplication([this, position] { quickPaste(position); }); });
    if (undo) {
      hotkeys.push_back(std::move(*undo));
    } else {
      hotkeys_whole_ = false;
    }
  }
}

void App::quickPaste(int position) {
  // The list may hold fewer than ten entries; a digit beyond its end does nothing.
  if (position < 0 || static_cast<size_t>(position) >= main.Entries.size()) return;
  // A copy, because AfterPaste may delete the entry from under a reference.
  store::Entry e = main.Entries[position];
  bool copy_only = settings && settings->ClickCopyOnly;
  auto pasted = clipops::Paste(Plat, *Store, e, /*plain=*/false, /*paste=*/!copy_only);
  // The after-paste policy may delete the entry: only after a paste that
  // worked. The window hides either way.
  if (pasted) main.AfterPaste(e);
  hideMain();
}

// Pastes the first loaded entry as plain text. Unlike quickPaste, a failure leaves the window as
// it is.
void App::pasteLatestPlain() {
  if (main.Entries.empty()) return;
  store::Entry e = main.Entries.front();
  // Without settings this only copies, whereas quickPaste then pastes.
  bool auto_paste = settings && settings->AutoPaste;
  if (!clipops::Paste(Plat, *Store, e, /*plain=*/true, auto_paste)) return;
  main.AfterPaste(e);
  invalidate();
  hideMain();
}

// Falls back to the plain paste only when settings exist and turn the mode off; without settings
// the sequence runs.
void App::sequentialPaste() {
  if (settings && !settings->SequentialMode) {
    pasteLatestPlain();
    return;
  }
  if (!seqQueue) seqQueue.emplace();
  // Filled only when empty: a sequence under way keeps its IDs even if the page has changed since.
  if (seqQueue->IDs.empty()) {
    for (const store::Entry& e : main.Entries) seqQueue->IDs.push_back(e.ID);
  }
  pasteNextSequential(false);
}

// Builds the queue and the paster on first use and keeps both for later calls, so only the plain
// flag is set anew each time.
void App::pasteNextSequential(bool plain) {
  if (!seqQueue) seqQueue.emplace();
  if (!seqPaster) {
    clipwatch::Watcher* w = Watcher.get();
    seqPaster.emplace(clipops::SeqPaster{
        .Store = Store, .Plat = Plat, .Plain = false, .MarkOwn = [w] {
          if (w) w->MarkOwnWrite();
        }});
  }
  seqPaster->Plain = plain;
  // When nothing was pasted there is no sound, no reload, and the window stays.
  if (!seqPaster->PasteNext(*seqQueue)) return;
  playPasteSound();
  main.loadPage(0);
  invalidate();
  hideMain();
}

}  // namespace kavri::uiapp
