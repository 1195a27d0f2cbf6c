/*
 * Draws the settings page afresh in each pass and turns the user's edits into writes on the shared
 * settings record. Edits are found by comparison: maps remember the value last seen under a key,
 * and a row whose value now differs reports a change once. Page resets the slot counters, runs the
 * rows, then the clear dialog, and saves once at the end if a row reported a change; the two
 * selects and a recorded hotkey save by themselves. Text and number fields edit drafts held by the
 * model, which Rebase brings back in line after the record is replaced. Import, export and similar
 * actions leave through optional callbacks, and a button is drawn if its callback is set.
 */
#include "internal/uiapp/settingspage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <utility>

#include "internal/i18n/i18n.h"
#include "nodra/ui/ui.h"
#include "support/unicode/decode.h"
#include "support/unicode/unicode.h"

namespace kavri::uiapp {

namespace ui = nodra::ui;
using i18n::T;
using nodra::base::Box;
using nodra::base::Ctx;

namespace {

constexpr std::string_view kPageBlanks = " \t\n\r\v\f";

// The result is a view into s, so it lives no longer than the text behind s. Text made up of
// blanks alone gives an empty view; the early return keeps npos out of the length sum below.
std::string_view trimBlanks(std::string_view s) {
  const size_t start = s.find_first_not_of(kPageBlanks);
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(kPageBlanks) - start + 1);
}

// The switch keys bound to a flag of the record, in the order of the table
// of keys (the four content keys follow them).
struct switchKey {
  // The key is the name under which declared remembers the flag. It has to match the key that
  // rows() passes to seenSwitch, or the two would track separate entries.
  std::string_view key;
  bool Settings::*field;
};
// The size must equal the number of rows: a spare element would hold a null member pointer, and
// recordSwitches goes through each of them.
constexpr std::array<switchKey, 19> kSwitchKeys = {{
    {"autostart", &Settings::Autostart},
    {"dedup", &Settings::Dedup},
    {"persistence", &Settings::Persistence},
    {"deleteAfterPaste", &Settings::DeleteAfterPaste},
    {"moveToTop", &Settings::MoveToTopAfterPaste},
    {"clickCopyOnly", &Settings::ClickCopyOnly},
    {"privacy", &Settings::PrivacyProtection},
    {"sequential", &Settings::SequentialMode},
    {"arrowKey", &Settings::ArrowKeySelection},
    {"captureFiles", &Settings::CaptureFiles},
    {"captureRich", &Settings::CaptureRichText},
    {"cloudSyncEnabled", &Settings::CloudSyncEnabled},
    {"mqttEnabled", &Settings::MqttEnabled},
    {"mqttNotification", &Settings::MqttNotification},
    {"splitView", &Settings::SplitView},
    {"autoPaste", &Settings::AutoPaste},
    {"soundEnabled", &Settings::SoundEnabled},
    {"soundPaste", &Settings::SoundPasteEnabled},
    {"edgeDocking", &Settings::EdgeDocking},
}};
// Kept apart from switchKey because these flags live in the nested CloudSyncContent, so the member
// pointer has another class.
struct contentKey {
  std::string_view key;
  bool ContentPrefs::*field;
};
constexpr std::array<contentKey, 4> kContentKeys = {{
    {"syncText", &ContentPrefs::Text},
    {"syncImage", &ContentPrefs::Image},
    {"syncFile", &ContentPrefs::FilePath},
    {"syncEmoji", &ContentPrefs::Emoji},
}};

// Sets the entry of key, made when absent.
void setEntry(textMap<bool>& map, std::string_view key, bool value) {
  // An existing entry is written in place and not replaced, since entry() keeps the addresses of
  // mapped values between passes.
  auto it = map.find(key);
  if (it == map.end()) {
    map.emplace(std::string(key), value);
  } else {
    it->second = value;
  }
}

// Makes the remembered switch values equal to the record, so that the next comparison finds no
// edit in them.
void recordSwitches(textMap<bool>& declared, const Settings& s) {
  for (const switchKey& k : kSwitchKeys) setEntry(declared, k.key, s.*k.field);
  for (const contentKey& k : kContentKeys) setEntry(declared, k.key, s.CloudSyncContent.*k.field);
}

// Every flag of kindOn off, then on for each kind of the record.
void rebuildKinds(textMap<bool>& kindOn, const Settings& s) {
  // Kinds missing from the record keep their entry, switched off; erasing them would leave slots
  // with addresses of dead values.
  for (auto& [kind, on] : kindOn) on = false;
  for (const std::string& kind : s.PrivacyKinds) setEntry(kindOn, kind, true);
}

// Breaks go between lines, with none at the end: {"a", "b"} gives "a\nb". An empty list and a list
// of one empty line both give "".
void joinLines(const std::vector<std::string>& lines, std::string& out) {
  out.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
}

// A number in decimal, without a string.
struct decimalText {
  // The longest int64_t, the minimum, takes 20 characters, so 24 are enough and to_chars can't run
  // out of room. No terminating zero is written; the length comes from end.
  explicit decimalText(int64_t n) : end(std::to_chars(buf, buf + sizeof buf, n).ptr) {}
  // Valid while this object lives. The callers use it on a temporary within one full expression,
  // which is long enough. A copy of the object would keep an end that points into the first one's
  // buf.
  std::string_view view() const { return {buf, static_cast<size_t>(end - buf)}; }
  char buf[24];
  char* end;
};

// Replaces every "{name}" of text by value.
void replaceAll(std::string& text, std::string_view name, std::string_view value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
    text.replace(at, name.size(), value);
    // Steps over the inserted value, so a value that itself contains name is not replaced again
    // without end.
    at += value.size();
  }
}

// An empty result means the key has no fixed name, and keyEventToHotkey goes on to the function
// keys and then to the event's text.
std::string_view hotkeyNameOf(nodra::gfx::Key key) {
  using nodra::gfx::Key;
  switch (key) {
    case Key::kSpace:
      return "Space";
    case Key::kEnter:
      return "Enter";
    case Key::kEscape:
      return "Escape";
    case Key::kTab:
      return "Tab";
    default:
      return {};
  }
}

// The hotkey text trimmed of blanks and in lower case (ASCII), into out.
void normalisedHotkey(std::string_view text, std::string& out) {
  // " Ctrl+Shift+V " becomes "ctrl+shift+v". Letters outside ASCII stay as they are, and the order
  // of the modifiers still counts.
  out.assign(trimBlanks(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The position in this array is the shared index: kHotkeyKeys must list its rows in the same
// order, and the page draws the hotkey rows in it.
constexpr std::array<std::string_view, 4> kHotkeyNames = {"open", "search", "sequential", "plain"};
// The record field and the label key of each of kHotkeyNames.
struct hotkeyKey {
  std::string Settings::*field;
  std::string_view label;
};
constexpr std::array<hotkeyKey, 4> kHotkeyKeys = {{
    {&Settings::OpenHotkey, "global_hotkey"},
    {&Settings::SearchHotkey, "search_hotkey_label"},
    {&Settings::SequentialHotkey, "sequential_paste_hotkey_label"},
    {&Settings::PlainPasteHotkey, "plain_paste_hotkey_label"},
}};
// The index of a hotkey name in kHotkeyNames; kHotkeyNames.size() for none.
size_t hotkeyIndex(std::string_view name) {
  size_t i = 0;
  while (i < kHotkeyNames.size() && kHotkeyNames[i] != name) ++i;
  return i;
}

// A privacy kind, its texts and its key in declared ("kind:" + kind).
struct privacyKind {
  // The prefixed key is spelled out as a literal, so no string is built for it in a pass, and its
  // unchanging address lets entry() recognise it.
  std::string_view kind, label, hint, seen;
};
constexpr std::array<privacyKind, 6> kPrivacyKinds = {{
    {"url", "privacy_kind_url", "privacy_kind_url_hint", "kind:url"},
    {"phone", "privacy_kind_phone", "privacy_kind_phone_hint", "kind:phone"},
    {"idcard", "privacy_kind_idcard", "privacy_kind_idcard_hint", "kind:idcard"},
    {"email", "privacy_kind_email", "privacy_kind_email_hint", "kind:email"},
    {"secret", "privacy_kind_secret", "privacy_kind_secret_hint", "kind:secret"},
    {"password", "privacy_kind_password", "privacy_kind_password_hint", "kind:password"},
}};

// The pass-order slots of tr and entry: a page declares about two hundred;
// more (a caller outside the page's own rows) look up without a slot.
constexpr size_t kMaxSlots = 512;

// The values stored in the record, not the texts shown; languageLabel and themeLabel turn them
// into labels. optionOf hands out views of these literals, which last as long as the program.
constexpr std::array<std::string_view, 3> kLanguages = {"zh", "en", "tw"};
constexpr std::array<std::string_view, 3> kThemes = {"auto", "light", "dark"};

// The option equal to value, as a view of the option itself (empty when
// none is): a select with a revision keeps the value it last saw until the
// next pass, and the record's text it came from may be gone by then.
std::string_view optionOf(std::span<const std::string_view> options, std::string_view value) {
  for (std::string_view o : options) {
    if (o == value) return o;
  }
  return {};
}

}  // namespace

// The temporary decimalText lives until the append is done, so its view is still good here.
void SettingsModel::appendNumber(std::string& out, int64_t n) { out += decimalText(n).view(); }

// ---- What a pass looks up ----

void SettingsModel::followLanguage() {
  // The address of the current locale's name stands for the language: a pointer comparison, not
  // one of the characters. dataRows compares the same pointer to know when its report lines need
  // new wording.
  const char* const locale = i18n::Current().data();
  if (locale == textsLocale_) return;
  textsLocale_ = locale;
  for (textSlot& slot : texts_) slot = {};
}

std::string_view SettingsModel::lookUp(std::string_view key) {
  if (textAt_ >= kMaxSlots) return T(key);
  if (textAt_ == texts_.size()) texts_.emplace_back();
  textSlot& slot = texts_[textAt_++];
  slot = {key, T(key)};
  return slot.text;
}

// Finds a map value by its place in the pass. The nth call of a pass looks at the nth slot, and if
// that slot was filled for the same map and key, find is skipped. On a miss find does the real
// lookup and the slot is filled anew, so a row that appears or vanishes costs lookups, not wrong
// values. The callers' "added" flags are set inside find and therefore stay false on a hit. find
// must not call entry() itself, as slot is a reference into entries_.
template <class V, class Find>
V& SettingsModel::entry(textMap<V>& map, std::string_view key, Find&& find) {
  if (entryAt_ >= kMaxSlots) return find();
  if (entryAt_ == entries_.size()) entries_.emplace_back();
  entrySlot& slot = entries_[entryAt_++];
  // Keys are compared by address and length, not by characters. Equal text at another address is a
  // miss and goes through find. A hit trusts the stored address, so whoever erases map entries
  // must reset the slots too, as Rebase does.
  if (slot.map == &map && slot.key.data() == key.data() && slot.key.size() == key.size()) {
    return *static_cast<V*>(slot.entry);
  }
  V& found = find();
  slot = {&map, key, &found};
  return found;
}

// Compares a switch's value with the one last seen. With true remembered and false passed in, it
// stores false, runs the callback and returns true; the next call with false returns false. A key
// met for the first time is recorded without counting as a change.
bool SettingsModel::seenSwitch(std::string_view key, bool value,
                               const std::function<void(bool)>& callback) {
  bool added = false;
  bool& seen = entry(declared, key, [&]() -> bool& {
    auto it = declared.find(key);
    if (it == declared.end()) {
      added = true;
      it = declared.emplace(std::string(key), value).first;
    }
    return it->second;
  });
  if (added || seen == value) return false;
  // Stored before the callback runs, so a callback that leads back here with the same value finds
  // no change. The reference is not used after it.
  seen = value;
  if (callback) callback(value);
  return true;
}

// ---- Creation and rebase ----

std::unique_ptr<SettingsModel> NewSettingsModel(std::shared_ptr<store::Store> backend,
                                                std::shared_ptr<Settings> settings) {
  // Recording the flags now means that an edit made before the first pass still counts as a
  // change. With null settings the model is valid but Page draws nothing.
  auto m = std::make_unique<SettingsModel>();
  m->Store = std::move(settings);
  m->backend = std::move(backend);
  if (m->Store) {
    recordSwitches(m->declared, *m->Store);
    // Lists the kinds that are on; kindsRow adds the others of its table, switched off, when it
    // first draws them.
    for (const std::string& kind : m->Store->PrivacyKinds) m->kindOn[kind] = true;
  }
  return m;
}

// To be called after the record was replaced or written by the program. The switch values and the
// rules draft are taken over at once; number and text fields take theirs when they are next drawn.
void SettingsModel::Rebase() {
  if (!Store) return;
  recordSwitches(declared, *Store);
  rebuildKinds(kindOn, *Store);
  joinLines(Store->PrivacyCustomRules, rulesDraft);
  rulesLoaded = true;
  // Deferred by a flag because the number drafts are filled from fields that numberSetting alone
  // receives. Page picks the flag up at the start of the next pass.
  refillDrafts_ = true;
  // With no remembered value, textSetting treats each field as new and copies the record's text
  // into its draft.
  textDeclared.clear();
  // The slots still hold addresses of the textDeclared entries just erased, so they have to go as
  // well.
  for (entrySlot& slot : entries_) slot = {};
}

// ---- Change detection ----

void SettingsModel::persist() {
  // OnSave is called even when there is no record or backend to save with.
  if (Store && backend) Store->Save(*backend);
  if (OnSave) OnSave();
}

// Same rule as seenSwitch, but with a plain map lookup. It takes no slot, so a call does not shift
// the positions of the page's own rows.
bool SettingsModel::toggle(std::string_view key, bool value,
                           const std::function<void(bool)>& callback) {
  auto it = declared.find(key);
  if (it == declared.end()) {
    declared.emplace(std::string(key), value);
    return false;
  }
  if (it->second == value) return false;
  it->second = value;
  if (callback) callback(value);
  return true;
}

// Edits a number through a text draft, so that half-typed input stays in the field as typed. The
// draft is filled on first sight and after a Rebase; in between, its number wins over the
// record's. A program that writes field itself must therefore call Rebase, or the next pass puts
// the old number back. min must not be above max.
bool SettingsModel::numberSetting(Ctx& ctx, int64_t& field, std::string_view label, int64_t min,
                                  int64_t max, std::string_view hint) {
  bool added = false;
  std::string& draft = entry(numDrafts, label, [&]() -> std::string& {
    auto it = numDrafts.find(label);
    if (it == numDrafts.end()) {
      added = true;
      it = numDrafts.emplace(std::string(label), std::string()).first;
    }
    return it->second;
  });
  if (added || refilling_) {
    draft.clear();
    appendNumber(draft, field);
  }
  const nodra::base::Option id[] = {ui::WithID(ui::ID(ctx))};
  const Box box = ui::TextField(ctx, &draft, label, "", id);
  applyHint(box, id[0].ID, label, hint);
  const std::optional<int64_t> n = atoiUI(draft);
  // Text that is not a number leaves the record's value alone, and the draft keeps what was typed.
  if (!n) return false;
  // With a range of 0 to 100, "150" stores 100 while the draft still reads "150". A record value
  // outside the range is also pulled in and reported as a change.
  const int64_t v = std::clamp(*n, min, max);
  if (v == field) return false;
  field = v;
  return true;
}

// Works with three copies: field is the record's text, seen the text last reported, draft what the
// control edits. If all are "a" and the user types "ab", field takes the draft, differs from seen,
// and the change is reported once. A text the program wrote into field goes the other way, into
// the draft, and is reported as a change too unless a Rebase came first.
bool SettingsModel::textSetting(Ctx& ctx, std::string& field, std::string_view label,
                                std::string_view placeholder, std::string_view hint) {
  // The value seen is the record's before this pass's edit goes into it:
  // a keystroke since a Rebase is a change, as any other.
  bool first = false;
  std::string& seen = entry(textDeclared, label, [&]() -> std::string& {
    key_.assign("text:");
    key_.append(label);
    auto it = textDeclared.find(key_);
    if (it == textDeclared.end()) {
      first = true;
      it = textDeclared.emplace(key_, field).first;
    }
    return it->second;
  });
  std::string& draft = entry(textDrafts_, label, [&]() -> std::string& {
    auto it = textDrafts_.find(label);
    if (it == textDrafts_.end()) it = textDrafts_.emplace(std::string(label), field).first;
    return it->second;
  });
  // The record's text when it is another than the field last gave it (a new
  // record, a write of the program's); an edit the field holds still wins.
  if (first || field != seen) draft.assign(field);
  const nodra::base::Option id[] = {ui::WithID(ui::ID(ctx))};
  const Box box = ui::TextField(ctx, &draft, label, placeholder, id);
  applyHint(box, id[0].ID, label, hint);
  if (field != draft) field.assign(draft);
  if (seen == field) return false;
  seen.assign(field);
  return true;
}

// The draft belongs to the caller and is not compared with anything; the box itself says whether
// it was edited. No record field is involved, so storing the text is left to the caller.
bool SettingsModel::secretField(Ctx& ctx, std::string& draft, std::string_view label,
                                std::string_view placeholder, std::string_view hint) {
  const nodra::base::Option id[] = {ui::WithID(ui::ID(ctx))};
  const Box box = ui::TextField(ctx, &draft, label, placeholder, id).Secure();
  applyHint(box, id[0].ID, label, hint);
  return box.Changed();
}

void SettingsModel::secretSetting(Ctx& ctx, std::string& draft, std::string_view label,
                                  std::string_view placeholder,
                                  support::FunctionRef<void(const std::string&)> onChange,
                                  std::string_view hint) {
  // Runs with the whole draft at each reported edit, not once at the end of typing.
  if (secretField(ctx, draft, label, placeholder, hint)) onChange(draft);
}

void SettingsModel::secretSetting(Ctx& ctx, std::string& draft, std::string_view label,
                                  std::string_view placeholder, std::string_view hint) {
  (void)secretField(ctx, draft, label, placeholder, hint);
}

// ---- Row functions ----

Box SettingsModel::switchWithHint(Ctx& ctx, bool& flag, std::string_view label,
                                  std::string_view hint) {
  const nodra::gfx::ID id = ui::ID(ctx);
  const Box box = ui::Switch(ctx, &flag, label);
  applyHint(box, id, label, hint);
  return box;
}

void SettingsModel::applyHint(Box box, nodra::gfx::ID id, std::string_view label,
                              std::string_view hint) {
  // Every control takes the identity, so that a new record (whose fields
  // are new addresses) keeps the control's focus; the tooltip needs it too.
  if (!id.IsZero()) box.Hit(id, label);
  if (!hint.empty()) box.Tooltip(hint);
}

void SettingsModel::sectionHeader(Ctx& ctx, std::string_view title) {
  ui::Text(ctx, title).FontSize(16).Weight(0.23f);
  ui::Divider(ctx);
}

Box SettingsModel::caption(Ctx& ctx, std::string_view text) {
  return ui::Text(ctx, text).Muted().FontSize(12);
}

// The record holds a fraction and the row edits whole per cent; volumeDeclared is the percentage
// last written back. Needs a record.
bool SettingsModel::soundVolumeRow(Ctx& ctx) {
  if (!volumeSeeded) {
    // Rounds to the nearest: 0.29 * 100 is slightly below 29 in a double, and a bare cast would
    // cut it to 28.
    soundVolumePct = static_cast<int64_t>(std::floor(Store->SoundVolume * 100 + 0.5));
    volumeDeclared = soundVolumePct;
    volumeSeeded = true;
  }
  // The result is ignored on purpose of the comparison below, which measures against
  // volumeDeclared and not against the value before this call.
  numberSetting(ctx, soundVolumePct, tr("sound_volume"), 0, 100, tr("sound_volume_hint"));
  if (soundVolumePct == volumeDeclared) return false;
  volumeDeclared = soundVolumePct;
  Store->SoundVolume = static_cast<double>(soundVolumePct) / 100;
  return true;
}

// Three places hold a kind's state: kindOn is what the switch edits, declared what was last seen,
// and PrivacyKinds what gets saved. The switch is drawn first and compared afterwards, so an edit
// it makes during the call counts in the same pass.
bool SettingsModel::kindsRow(Ctx& ctx) {
  bool changed = false;
  for (const privacyKind& k : kPrivacyKinds) {
    bool& flag = entry(kindOn, k.kind, [&]() -> bool& {
      auto it = kindOn.find(k.kind);
      if (it == kindOn.end()) it = kindOn.emplace(std::string(k.kind), false).first;
      return it->second;
    });
    switchWithHint(ctx, flag, tr(k.label), tr(k.hint));
    bool added = false;
    bool& seen = entry(declared, k.seen, [&]() -> bool& {
      auto it = declared.find(k.seen);
      if (it == declared.end()) {
        added = true;
        it = declared.emplace(std::string(k.seen), flag).first;
      }
      return it->second;
    });
    if (!added && seen != flag) {
      auto& kinds = Store->PrivacyKinds;
      // Erased first in either case, so a kind can't be listed twice. From [url, phone], switching
      // email on gives [url, phone, email]; switching url off then gives [phone, email]. Kinds
      // outside the table are left in place.
      std::erase(kinds, k.kind);
      if (flag) kinds.emplace_back(k.kind);
      changed = true;
    }
    seen = flag;
  }
  return changed;
}

// The draft is one text, the record a list of lines. After the first load the draft is the master:
// if the joined record differs from it, the record is overwritten. Rules the program writes need a
// Rebase to reach the draft.
bool SettingsModel::customRulesRow(Ctx& ctx) {
  if (!rulesLoaded) {
    joinLines(Store->PrivacyCustomRules, rulesDraft);
    rulesLoaded = true;
  }
  const std::string_view label = tr("privacy_protection_custom_rules");
  const nodra::base::Option id[] = {ui::WithID(ui::ID(ctx))};
  const Box box =
      ui::TextArea(ctx, &rulesDraft, label, tr("privacy_protection_custom_rules_placeholder"), id)
          .FillWidth()
          .Height(kRulesAreaHeight);
  applyHint(box, id[0].ID, label, "");
  joinLines(Store->PrivacyCustomRules, joined_);
  if (joined_ == rulesDraft) return false;
  Store->PrivacyCustomRules = splitLines(rulesDraft);
  return true;
}

// ---- Hotkeys ----

std::optional<SettingsModel::hotkeyEntry> SettingsModel::hotkeyField(std::string_view name) {
  // The entry points into the current record, so it must not be kept across anything that may
  // replace Store, such as a save. The label comes straight from T and takes no slot.
  const size_t i = hotkeyIndex(name);
  if (!Store || i == kHotkeyNames.size()) return std::nullopt;
  return hotkeyEntry{&(*Store.*kHotkeyKeys[i].field), T(kHotkeyKeys[i].label)};
}

// Compares without regard to case and outer blanks, so "ctrl+f" clashes with "Ctrl+F". The hotkey
// named by except is left out, so that recording the same keys again for it is no conflict.
bool SettingsModel::hotkeyTaken(std::string_view text, std::string_view except) {
  std::string want, have;
  normalisedHotkey(text, want);
  for (std::string_view name : kHotkeyNames) {
    if (name == except) continue;
    auto entry = hotkeyField(name);
    if (!entry) continue;
    normalisedHotkey(*entry->field, have);
    if (have == want) return true;
  }
  return false;
}

// Tries the fixed names first, then F1 to F12, then the event's text, and puts the held modifiers
// in front. An empty result means the key can't be written as a hotkey.
std::string SettingsModel::keyEventToHotkey(const nodra::gfx::KeyEvent& event) {
  using nodra::gfx::Key;
  using nodra::gfx::Modifiers;
  std::string name(hotkeyNameOf(event.Key));
  const auto k = static_cast<uint16_t>(event.Key);
  // Relies on kF1 to kF12 having consecutive values: kF5 lies 4 above kF1, and 4 + 1 gives "F5".
  if (name.empty() && k >= static_cast<uint16_t>(Key::kF1) &&
      k <= static_cast<uint16_t>(Key::kF12)) {
    name = "F" + std::to_string(k - static_cast<uint16_t>(Key::kF1) + 1);
  }
  if (name.empty()) {
    // Any other key by its text, when that is one character.
    const std::string_view t = event.Text;
    if (t.empty()) return {};
    const support::unicode::RuneAt r = support::unicode::DecodeAt(t, 0);
    // The decoded character has to span the whole text; anything longer or undecodable gives no
    // name.
    if (r.rune < 0 || static_cast<size_t>(r.len) != t.size()) return {};
    name = support::unicode::ToUpper(t);
  }
  std::string out;
  const auto held = [&](Modifiers m) { return (event.Modifiers & m) != Modifiers::kNone; };
  // The fixed order gives one spelling per combination, which hotkeyTaken needs since it doesn't
  // reorder modifiers. Shift and Control held with v give "Ctrl+Shift+V".
  if (held(Modifiers::kControl)) out += "Ctrl+";
  if (held(Modifiers::kAlt)) out += "Alt+";
  if (held(Modifiers::kShift)) out += "Shift+";
  if (held(Modifiers::kWindows)) out += "Super+";
  out += name;
  return out;
}

// Returns true whenever a recording was under way, even if the key brought no hotkey; false means
// the event was not used here.
bool SettingsModel::recordHotkey(const nodra::gfx::KeyEvent& event) {
  if (recordingHotkey.empty()) return false;
  const std::string text = keyEventToHotkey(event);
  // A text without '+', such as "A" or "F5", leaves the recording open for the next key.
  if (text.empty() || text.find('+') == std::string::npos) return true;
  auto entry = hotkeyField(recordingHotkey);
  if (!entry) {
    recordingHotkey.clear();
    return true;
  }
  if (hotkeyTaken(text, recordingHotkey)) {
    // The name is copied before it is cleared. The old hotkey stays in the record, and hotkeyRowAt
    // shows the conflict mark on this row.
    hotkeyConflict = recordingHotkey;
    recordingHotkey.clear();
    return true;
  }
  *entry->field = text;
  recordingHotkey.clear();
  hotkeyConflict.clear();
  // Saved here because key events do not pass through the changed flag of rows(). entry is not
  // used afterwards, as the save may replace the record.
  persist();
  return true;
}

void SettingsModel::hotkeyRow(Ctx& ctx, std::string_view name) {
  const size_t i = hotkeyIndex(name);
  if (i < kHotkeyNames.size()) hotkeyRowAt(ctx, i);
}

// The index must be below kHotkeyNames.size(); hotkeyRow checks that for callers that have a name.
void SettingsModel::hotkeyRowAt(Ctx& ctx, size_t index) {
  if (!Store) return;
  const std::string_view name = kHotkeyNames[index];
  const std::string& field = *Store.*kHotkeyKeys[index].field;
  ui::Row(ctx).Gap(8).Items(nodra::base::Align::kCenter).Children([&] {
    line_.assign(tr(kHotkeyKeys[index].label));
    line_ += ": ";
    if (recordingHotkey == name) {
      line_ += tr("hotkey_recording");
    } else {
      line_ += field;
    }
    if (hotkeyConflict == name) {
      line_ += "  (";
      line_ += tr("hotkey_conflict_field");
      line_ += ")";
    }
    ui::Text(ctx, line_).Muted();
    if (ui::Button(ctx, tr("record_hotkey")).Ghost().Clicked()) {
      // One name is held at a time, so a click here also takes over a recording that another row
      // had started.
      recordingHotkey.assign(name);
      hotkeyConflict.clear();
    }
  });
}

// ---- Labels ----

std::string_view SettingsModel::quickPasteModifierLabel(std::string_view v) {
  // Several spellings share a label; any other value, the empty one included, reads as disabled.
  if (v == "alt" || v == "option") return T("quick_paste_modifier_alt");
  if (v == "ctrl" || v == "control") return T("quick_paste_modifier_ctrl");
  if (v == "shift") return T("quick_paste_modifier_shift");
  if (v == "win" || v == "meta" || v == "super" || v == "command") {
    return T("quick_paste_modifier_win");
  }
  return T("quick_paste_modifier_disabled");
}

std::string_view SettingsModel::themeLabel(std::string_view v) {
  if (v == "dark") return T("theme_dark");
  if (v == "light") return T("theme_light");
  return T("theme_auto");
}

// Each language is named in itself and not translated, so that it can be recognised whatever the
// current language is. An unknown value is shown as it stands.
std::string_view SettingsModel::languageLabel(std::string_view v) {
  if (v == "en") return "English";
  if (v == "tw") return "繁體中文";
  if (v == "zh") return "简体中文";
  return v;
}

std::string SettingsModel::importReportLine(const imps::Report& r) {
  std::string out;
  importReportInto(r, out);
  return out;
}

void SettingsModel::importReportInto(const imps::Report& r, std::string& out) {
  out.assign(T("third_party_import_result"));
  replaceAll(out, "{source}", r.Source);
  const std::pair<std::string_view, int> counts[] = {{"{scanned}", r.Scanned},
                                                     {"{imported}", r.Imported},
                                                     {"{duplicates}", r.Duplicates},
                                                     {"{unsupported}", r.Unsupported},
                                                     {"{failed}", r.Failed}};
  // Each count takes the place of its own marker, so "{scanned}" with a count of 12 becomes "12"
  // wherever the translation puts it.
  for (const auto& [name, n] : counts) replaceAll(out, name, decimalText(n).view());
  // Added after the replacements, so braces inside a warning stay untouched.
  for (const std::string& w : r.Warnings) {
    out += '\n';
    out += w;
  }
}

std::string SettingsModel::transferReportLine(const xfer::Report& r) {
  std::string out;
  transferReportInto(r, out);
  return out;
}

void SettingsModel::transferReportInto(const xfer::Report& r, std::string& out) {
  out.assign(T("secure_transfer_desc_short"));
  replaceAll(out, "{t}", decimalText(r.Transferred).view());
  replaceAll(out, "{e}", decimalText(r.Excluded).view());
}

// ---- The page ----

void SettingsModel::chooseLanguage(std::string_view value) {
  if (!Store || value == Store->Language) return;
  Store->Language.assign(value);
  // The order matters: followLanguage reads the current locale, so Set has to come first, and the
  // save comes last because it may replace the record.
  i18n::Set(Store->Language);
  followLanguage();
  persist();
}

void SettingsModel::chooseTheme(std::string_view value) {
  if (!Store || value == Store->Theme) return;
  Store->Theme.assign(value);
  persist();
}

// The labels of the options depend on the language, so the selects get a new revision when it
// changes. Whichever select asks first after the change raises the number; later calls return the
// same one.
uint64_t SettingsModel::selectRevision() {
  if (i18n::Current() != optionsLocale_) {
    optionsLocale_ = i18n::Current();
    ++optionsRevision_;
  }
  return optionsRevision_;
}

void SettingsModel::Page(Ctx& ctx) {
  // Holds on to the record for the pass, since the rows give controls the addresses of its fields
  // and a save may put another in Store. Set before the null check, so a missing record also lets
  // go of the old one.
  passRecord_ = Store;
  if (!Store) return;
  // The number fields refill their texts in this pass when a Rebase asked
  // for it before; a save during this pass asks for the next one.
  refilling_ = std::exchange(refillDrafts_, false);
  // Slots are matched by position, so each pass has to count from the start.
  textAt_ = entryAt_ = 0;
  followLanguage();
  bool changed = false;
  ui::Scroll(ctx).Fill().Children(
      [&] { ui::Column(ctx).Pad(24).Gap(16).FillWidth().Children([&] { changed = rows(ctx); }); });
  clearDialog(ctx);
  refilling_ = false;
  // Saved after the rows are done, because a save may replace the record while they still hold
  // references into it.
  if (changed) persist();
}

bool SettingsModel::rows(Ctx& ctx) {
  Settings& s = *Store;
  bool changed = false;

  // 1 to 7: general.
  ui::Text(ctx, tr("general_settings")).FontSize(18).Bold();
  ui::Divider(ctx);
  ui::Text(ctx, tr("language")).Muted();
  {
    // Taken from the record in each pass; a value outside the list gives an empty choice. The
    // select then edits this copy, and chooseLanguage writes the record.
    languageChoice_ = optionOf(kLanguages, s.Language);
    const nodra::gfx::ID id = nodra::gfx::Scope{1}.At(kLanguageSelectName);
    const nodra::base::Option options[] = {ui::WithID(id), ui::WithRevision(selectRevision())};
    const Box box = ui::Select(
        ctx, &languageChoice_, std::span<const std::string_view>(kLanguages),
        [](std::string_view v) { return languageLabel(v); }, options);
    applyHint(box, id, tr("language"), tr("language_hint"));
    // chooseLanguage saves by itself, so changed is not set here.
    if (box.Changed()) chooseLanguage(languageChoice_);
  }
  ui::Text(ctx, tr("theme")).Muted();
  {
    // Read through Store and not through s, which may refer to the former record once
    // chooseLanguage has saved.
    themeChoice_ = optionOf(kThemes, Store->Theme);
    const nodra::gfx::ID id = nodra::gfx::Scope{1}.At(kThemeSelectName);
    const nodra::base::Option options[] = {ui::WithID(id), ui::WithRevision(selectRevision())};
    const Box box = ui::Select(
        ctx, &themeChoice_, std::span<const std::string_view>(kThemes),
        [](std::string_view v) { return themeLabel(v); }, options);
    applyHint(box, id, tr("theme"), tr("theme_hint"));
    if (box.Changed()) chooseTheme(themeChoice_);
  }
  // A select's save may have replaced the record: the rows below edit the
  // new one.
  Settings& r = *Store;

  const auto flag = [&](std::string_view key, bool& field, std::string_view label,
                        std::string_view hint, const std::function<void(bool)>& callback = {}) {
    // Compared before the switch is drawn, so a value that the switch writes during its own call
    // is found in the next pass.
    if (seenSwitch(key, field, callback)) changed = true;
    switchWithHint(ctx, field, tr(label), tr(hint));
  };
  flag("autostart", r.Autostart, "autostart", "autostart_hint", OnAutostart);
  flag("edgeDocking", r.EdgeDocking, "edge_docking", "edge_docking_hint");

  // 8 to 17: clipboard.
  sectionHeader(ctx, tr("clipboard_settings"));
  flag("dedup", r.Dedup, "merge_duplicates", "merge_duplicates_hint");
  flag("persistence", r.Persistence, "persistent_storage", "persistent_storage_hint");
  if (numberSetting(ctx, r.MaxHistory, tr("max_history"), 0, 100000, tr("max_history_hint"))) {
    changed = true;
  }
  flag("captureFiles", r.CaptureFiles, "capture_files", "capture_files_hint");
  flag("captureRich", r.CaptureRichText, "capture_rich_text", "capture_rich_text_hint");
  flag("autoPaste", r.AutoPaste, "auto_paste", "auto_paste_hint");
  flag("soundEnabled", r.SoundEnabled, "sound_effects", "sound_effects_hint");
  flag("soundPaste", r.SoundPasteEnabled, "paste_sound", "paste_sound_hint");
  if (soundVolumeRow(ctx)) changed = true;

  // 18 to 22: paste.
  sectionHeader(ctx, tr("settings_section_paste"));
  flag("deleteAfterPaste", r.DeleteAfterPaste, "delete_after_paste", "delete_after_paste_hint");
  flag("moveToTop", r.MoveToTopAfterPaste, "move_to_top_after_paste",
       "move_to_top_after_paste_hint");
  flag("clickCopyOnly", r.ClickCopyOnly, "click_copy_only", "click_copy_only_hint");
  flag("arrowKey", r.ArrowKeySelection, "arrow_key_selection", "arrow_key_selection_hint");

  // 23 to 26: privacy.
  sectionHeader(ctx, tr("settings_section_privacy"));
  flag("privacy", r.PrivacyProtection, "privacy_protection", "privacy_protection_hint");
  if (kindsRow(ctx)) changed = true;
  if (customRulesRow(ctx)) changed = true;

  // 27 to 33: shortcuts.
  sectionHeader(ctx, tr("settings_section_shortcuts"));
  caption(ctx, tr("hotkey_click_hint"));
  // Results of these rows are not collected: recordHotkey writes and saves the hotkeys when the
  // key arrives.
  for (size_t i = 0; i < kHotkeyNames.size(); ++i) hotkeyRowAt(ctx, i);
  line_.assign(tr("quick_paste_modifier"));
  line_ += ": ";
  line_ += quickPasteModifierLabel(r.QuickPasteModifier);
  ui::Text(ctx, line_).Muted();

  // 34: the sync section.
  if (syncGroup(ctx)) changed = true;

  // 35 to 45: data.
  dataRows(ctx);
  return changed;
}

// Draws actions and their reports and edits no field of the record, hence the constant false.
bool SettingsModel::dataRows(Ctx& ctx) {
  sectionHeader(ctx, tr("data_management"));
  if (OpenDataFolder && ui::Button(ctx, tr("open_data_folder")).Outline().Clicked()) {
    ctx.After([this] {
      // Checked again inside the lambda, since the callback may have been unset between the click
      // and the call.
      if (OpenDataFolder) OpenDataFolder();
    });
  }
  // While a transfer runs, nothing starts another.
  const bool busy = TransferBusy && TransferBusy();
  const auto button = [&](std::string_view label) {
    const Box b = ui::Button(ctx, label).Outline();
    // The flag goes onto the box before Clicked is asked.
    if (busy) ctx.f->At(b.GetI()).Flags |= nodra::base::kFlagDisabled;
    return b.Clicked();
  };
  if (OpenImport && button(tr("third_party_import"))) {
    ctx.After([this] {
      if (OpenImport) OpenImport();
    });
  }
  if (ImportReport) {
    const bool importing = busy && ImportBusy && ImportBusy();
    if (importing) caption(ctx, tr("third_party_import_progress_title"));
    if (auto report = ImportReport()) {
      const char* const locale = textsLocale_;
      // The line is built anew when the report or the language differs from those it was made for;
      // otherwise the stored text is drawn again.
      if (import_.locale != locale || import_.seen != report) {
        // Has to come before the move below, which empties report.
        importReportInto(*report, import_.line);
        import_.seen = std::move(report);
        import_.locale = locale;
      }
      caption(ctx, import_.line);
    }
  }
  secretSetting(ctx, TransferPasswordDraft, tr("secure_transfer_password"),
                tr("secure_transfer_password_placeholder"), tr("secure_transfer_password_hint"));
  if (ExportData && button(tr("export_data"))) {
    // The password is copied at the click, so typing that follows does not alter the one handed
    // over.
    ctx.After([this, password = TransferPasswordDraft] {
      if (ExportData) ExportData(password);
    });
  }
  if (PickImportFile && button(tr("import_data"))) {
    ctx.After([this, password = TransferPasswordDraft] {
      if (PickImportFile) PickImportFile(password);
    });
  }
  if (TransferReport) {
    if (busy) {
      caption(ctx, tr("secure_transfer_busy"));
    } else {
      if (auto report = TransferReport()) {
        const char* const locale = textsLocale_;
        const auto same = [&](const xfer::Report& a) {
          return a.Transferred == report->Transferred && a.Excluded == report->Excluded &&
                 a.Failed == report->Failed;
        };
        // Reports are told apart by their three counts, so an equal report reuses the stored line.
        if (transfer_.locale != locale || !transfer_.seen || !same(*transfer_.seen)) {
          transferReportInto(*report, transfer_.line);
          transfer_.seen = report;
          transfer_.locale = locale;
        }
        caption(ctx, transfer_.line);
      }
      if (TransferWarn) {
        const std::string warn = TransferWarn();
        if (!warn.empty()) caption(ctx, warn);
      }
    }
  }
  if (ClearHistory) {
    const std::string_view label = tr("clear_history");
    ctx.Key("clear-history");
    const Box clear = ui::Button(ctx, label).Destructive().Label(label);
    // The click merely opens the question; clearDialog does the clearing once it is confirmed.
    if (clear.Clicked()) ConfirmClear = true;
    if (!ClearReport.empty()) caption(ctx, ClearReport);
  }
  if (OpenAbout && ui::Button(ctx, tr("settings_about")).Outline().Clicked()) {
    ctx.After([this] {
      if (OpenAbout) OpenAbout();
    });
  }
  return false;
}

// Runs after the rows and outside their scroll area. ConfirmClear is the whole state of the
// dialog: the row's button sets it, and both buttons here reset it.
void SettingsModel::clearDialog(Ctx& ctx) {
  if (!ConfirmClear) return;
  ui::Modal(
      ctx, &ConfirmClear, tr("clear_confirm_title"), "", 0, 0, false, {},
      [this, &ctx] { ui::Paragraph(ctx, tr("clear_confirm_message"), 3); },
      [this, &ctx] {
        if (ui::Button(ctx, tr("cancel")).Ghost().Clicked()) ConfirmClear = false;
        if (ui::Button(ctx, tr("clear_confirm_action")).Destructive().Clicked()) {
          ConfirmClear = false;
          const int64_t n = ClearHistory ? ClearHistory() : 0;
          // Clearing 3 entries leaves the label followed by ": 3" under the button from the next
          // pass on. A count of 0 keeps the earlier report text.
          if (n >= 1) {
            ClearReport.assign(tr("clear_history"));
            ClearReport += ": ";
            appendNumber(ClearReport, n);
          }
        }
      });
}

}  // namespace kavri::uiapp
