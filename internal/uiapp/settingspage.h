// The settings window's model and page: every user setting of the settings
// record (settings.h) as a switch, a field or a select, the sync section
// (WebDAV, MQTT, the end-to-end key, the sync status), hotkey recording and
// the clear-history dialog.
//
// The switches are bound to the record's fields, the text and number fields
// to drafts of the model's that go into the record, so a click or a
// keystroke changes the record by the following pass; the page notices the
// change there (each switch against the value it last saw, each field
// against its draft) and saves the record once at the end of that pass. The
// save calls OnSave, which the shell answers by loading a fresh record,
// setting Store to it and calling Rebase; the drafts stay, so that a field
// keeps what was typed after the save. The language and theme selects, a
// recorded hotkey and a confirmed end-to-end key save at once.
//
// The WebDAV and MQTT passwords and the end-to-end key never enter the record:
// the sync section keeps them in the credential store (Secrets, settings.h).
// The password fields are filled from it once per process; the key text the
// store holds is read once per opening of the window (Opened) and replaced
// whenever the section saves the secrets, so an unchanged pass reads nothing.
//
// Every callback may be left empty; an empty callback hides its button or
// line. Labels and captions are views of the localisation tables (T): a warm
// pass that changes nothing allocates nothing.
//
// Threading: one model per process, created by the shell's start and kept for
// the process; read and written only on the user-interface thread. Views the
// page hands out (the texts of a pass) live until its next pass.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/imps/imps.h"
#include "internal/store/store.h"
#include "internal/uiapp/network.h"
#include "internal/uiapp/settings.h"
#include "internal/xfer/xfer.h"
#include "nodra/base/box.h"
#include "nodra/base/page.h"
#include "nodra/gfx/bitmap.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"
#include "support/function_ref.h"

namespace kavri::uiapp {

// Maps keyed by text that are looked up by a view without making a string.
struct textHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class V>
using textMap = std::unordered_map<std::string, V, textHash, std::equal_to<>>;

// The fixed identities of the two selects: positional names 900 and 901 in
// the identity tree's root scope.
inline constexpr int64_t kLanguageSelectName = 900;
inline constexpr int64_t kThemeSelectName = 901;
// The custom-rules area's height.
inline constexpr float kRulesAreaHeight = 84;

class SettingsModel {
 public:
  std::shared_ptr<Settings> Store;        // shared with the shell; replaced before Rebase
  std::shared_ptr<store::Store> backend;  // where the record is saved
  std::function<void()> OnSave;
  std::function<void(bool)> OnAutostart;
  std::function<bool(const nodra::gfx::KeyEvent&)> OnKeyRecorded;  // the page never calls it
  textMap<bool> kindOn;                                            // by privacy kind
  std::string rulesDraft;
  bool rulesLoaded = false;
  std::string e2eDraft;
  textMap<bool> qrRevealed;  // by panel name
  int64_t soundVolumePct = 0;
  bool volumeSeeded = false;
  int64_t volumeDeclared = 0;
  std::string webdavPassDraft;
  std::string mqttPassDraft;
  bool secretsLoaded = false;
  std::string recordingHotkey;  // "open", "search", "sequential", "plain" or empty
  std::string hotkeyConflict;
  std::function<syncStatusView()> SyncStatus;
  // Switch values as last seen, by switch key. The page keeps references to
  // the entries of declared, kindOn and numDrafts between passes: entries
  // are set or added, never erased.
  textMap<bool> declared;
  // Number-field texts by label. Rebase marks them for refilling instead of
  // dropping them: a field is bound to its text by address, and a new text
  // would be a new field that loses the focus and the caret.
  textMap<std::string> numDrafts;
  std::string e2eError;
  textMap<std::string> textDeclared;  // by "text:" + label
  std::string DataDir;
  std::function<void()> OpenDataFolder;
  std::function<void()> OpenImport;
  std::function<std::optional<imps::Report>()> ImportReport;
  std::function<void(const std::string& password)> ExportData;
  std::function<void(const std::string& password, const std::string& path)> ImportData;
  std::function<void(const std::string& password)> PickImportFile;
  std::string TransferPasswordDraft;
  std::function<std::optional<xfer::Report>()> TransferReport;
  std::function<std::string()> TransferWarn;
  std::function<void()> OpenAbout;
  // A transfer (an export, an archive import or a Ditto import) runs on the
  // shell's transfer task: the migrate, export and import buttons are
  // disabled and the transfer captions say so.
  std::function<bool()> TransferBusy;
  // The running transfer is a Ditto import: its caption is the progress
  // title above the running report.
  std::function<bool()> ImportBusy;
  std::function<int64_t()> ClearHistory;
  bool ConfirmClear = false;
  std::string ClearReport;

  // The end-to-end key field shows its text (and lets it be copied) only
  // after the user revealed it; kept for the process, like qrRevealed.
  bool e2eRevealed = false;
  // A password whose last save the credential store refused: the typed text
  // stays and the field shows the re-enter caption until one succeeds.
  bool webdavPassFailed = false;
  bool mqttPassFailed = false;

  // Takes the record now in Store as the new base: the switch values, the
  // kind flags and the rules draft are read from it again and the number
  // and text fields refilled on the next pass. The kind entries of
  // `declared`, the drafts of the passwords, the key and the volume, the
  // revealed panels, the recording state and the callbacks stay.
  void Rebase();
  // The window opened: the next pass reads the stored key text again.
  void Opened() { storedKeyLoaded_ = false; }
  // The page's declare function.
  void Page(nodra::base::Ctx& ctx);

  // Save of the record to backend, then OnSave.
  void persist();
  // The switch test, run just before the switch is declared: when value
  // differs from declared[key], takes it, runs the callback with it and
  // reports a change.
  bool toggle(std::string_view key, bool value, const std::function<void(bool)>& callback = {});

  // ---- Field rows (shared with the sync section) ----

  // The labels of the field rows are views of static text (T's or a
  // literal's): the page remembers its drafts by them from pass to pass.
  //
  // A number field on the label's draft; the text's leading integer (as
  // atoiUI reads it) clamped to [min, max] goes into field. True when the
  // field changed; a text without a number changes nothing.
  bool numberSetting(nodra::base::Ctx& ctx, int64_t& field, std::string_view label, int64_t min,
                     int64_t max, std::string_view hint);
  // A text field on field; the first pass after creation or Rebase only
  // records the value. True when it differs from the value last seen. The
  // field edits the label's draft (textDrafts_), which follows the record
  // and goes into it: a save replaces the record, and a field bound to the
  // record's own text would be a new field whose editor has lost what was
  // typed since that save's pass.
  bool textSetting(nodra::base::Ctx& ctx, std::string& field, std::string_view label,
                   std::string_view placeholder, std::string_view hint);
  // A masked field on draft; onChange gets the new text in the pass the
  // field reports its edit (the second form has no callback). Reports no
  // change of the record itself.
  void secretSetting(nodra::base::Ctx& ctx, std::string& draft, std::string_view label,
                     std::string_view placeholder,
                     support::FunctionRef<void(const std::string&)> onChange,
                     std::string_view hint);
  void secretSetting(nodra::base::Ctx& ctx, std::string& draft, std::string_view label,
                     std::string_view placeholder, std::string_view hint);

  // ---- Row functions ----

  nodra::base::Box switchWithHint(nodra::base::Ctx& ctx, bool& flag, std::string_view label,
                                  std::string_view hint);
  // Gives box the identity and the label as its accessible name, and the
  // hint as its tooltip when the hint is not empty.
  static void applyHint(nodra::base::Box box, nodra::gfx::ID id, std::string_view label,
                        std::string_view hint);
  static void sectionHeader(nodra::base::Ctx& ctx, std::string_view title);
  static nodra::base::Box caption(nodra::base::Ctx& ctx, std::string_view text);
  bool soundVolumeRow(nodra::base::Ctx& ctx);
  bool kindsRow(nodra::base::Ctx& ctx);
  bool customRulesRow(nodra::base::Ctx& ctx);
  void hotkeyRow(nodra::base::Ctx& ctx, std::string_view name);

  // What a pick of the language or theme select does: a value other than
  // the record's is set (the language also switches the interface at once)
  // and saved; the current one changes nothing.
  void chooseLanguage(std::string_view value);
  void chooseTheme(std::string_view value);

  // ---- Hotkeys ----

  struct hotkeyEntry {
    std::string* field;
    std::string_view label;  // localised
  };
  // The record field of a hotkey name and its label; none for another name
  // (or without a record).
  std::optional<hotkeyEntry> hotkeyField(std::string_view name);
  // Another of the four hotkeys than except holds text (blanks and letter
  // case aside).
  bool hotkeyTaken(std::string_view text, std::string_view except);
  // Offers a key event to the recording; true when it took the key.
  bool recordHotkey(const nodra::gfx::KeyEvent& event);
  // "Ctrl+Alt+Shift+Super+<name>" of the held modifiers and the key's name;
  // empty when the key has no name.
  static std::string keyEventToHotkey(const nodra::gfx::KeyEvent& event);

  // ---- Labels ----

  static std::string_view quickPasteModifierLabel(std::string_view value);
  static std::string_view themeLabel(std::string_view value);
  static std::string_view languageLabel(std::string_view value);
  static std::string importReportLine(const imps::Report& report);
  static std::string transferReportLine(const xfer::Report& report);

  // ---- The sync section (syncsection.cpp) ----

  // Declares the section; true when a setting of the record changed.
  bool syncGroup(nodra::base::Ctx& ctx);
  bool contentPrefsRow(nodra::base::Ctx& ctx);
  void e2eKeyRow(nodra::base::Ctx& ctx);
  // Takes a key text into use: stores it as entered, writes its
  // fingerprint, empties the draft. False (nothing changed) for a non-key
  // and for a key the credential store refused.
  bool applyE2EKey(const std::string& text);
  std::string syncStatusLine() const;

  // ---- The QR panels (qr.cpp) ----

  // Declares one panel: its title; the empty text when not available; when
  // revealed, the code of payload and the hint; else the reveal button and
  // its hint. A panel encodes its code only when payload differs from the
  // one it last encoded (the picture keeps its pixels, so the renderer does
  // not upload them again); a payload the encoder refuses shows no code.
  void configQRPanel(nodra::base::Ctx& ctx, std::string_view panel, bool available,
                     std::string_view payload, std::string_view title_key,
                     std::string_view hint_key, std::string_view empty_key);
  // How many codes the panels have encoded (read by the tests and the
  // benchmark).
  int64_t qrEncodes = 0;
  // The key text the credential store holds, as this section last read or
  // wrote it.
  const std::string& storedKey() const { return storedKey_; }

 private:
  // Reads the three secrets, replaces one by value and saves the three;
  // whether the store took them. Keeps storedKey_ in step.
  bool saveSecret(std::string Secrets::*which, const std::string& value);
  void clearDialog(nodra::base::Ctx& ctx);
  void statusLineInto(std::string& out) const;
  // Appends n in decimal.
  static void appendNumber(std::string& out, int64_t n);
  // The masked field of secretSetting; whether it reported an edit.
  bool secretField(nodra::base::Ctx& ctx, std::string& draft, std::string_view label,
                   std::string_view placeholder, std::string_view hint);
  static void importReportInto(const imps::Report& report, std::string& out);
  static void transferReportInto(const xfer::Report& report, std::string& out);
  // The rows of the page's column; true when a change wants a save.
  bool rows(nodra::base::Ctx& ctx);
  bool dataRows(nodra::base::Ctx& ctx);
  // The revision of the selects' options. Their labels change only with the
  // language (the language select's not even then): a new one when the
  // language changed since the last call, even within a pass, lets every
  // other pass skip reading them.
  uint64_t selectRevision();

  // ---- What a pass looks up, kept from pass to pass ----

  // T of a key of static storage (a literal or a table's): the texts of
  // the page's lookups in pass order, each slot kept while the same key
  // comes at its place and the language stays.
  // The language is read at the start of a pass and after the language
  // select set it: a change by another thread shows from the next pass.
  std::string_view tr(std::string_view key) {
    if (textAt_ < texts_.size()) {
      const textSlot& slot = texts_[textAt_];
      if (slot.key.data() == key.data() && slot.key.size() == key.size()) {
        ++textAt_;
        return slot.text;
      }
    }
    return lookUp(key);
  }
  std::string_view lookUp(std::string_view key);
  // Forgets the texts when the language is another than theirs.
  void followLanguage();
  struct textSlot {
    std::string_view key, text;
  };
  std::vector<textSlot> texts_;
  size_t textAt_ = 0;
  const char* textsLocale_ = nullptr;
  // The entry of key (static text, as tr's keys and T's texts are) in map,
  // remembered in pass order as tr's texts are; find gives it (found or
  // added) when the slot holds another. Rebase, which empties textDeclared,
  // forgets every slot.
  struct entrySlot {
    const void* map = nullptr;
    std::string_view key;
    void* entry = nullptr;
  };
  template <class V, class Find>
  V& entry(textMap<V>& map, std::string_view key, Find&& find);
  std::vector<entrySlot> entries_;
  size_t entryAt_ = 0;
  // toggle through a remembered entry of declared.
  bool seenSwitch(std::string_view key, bool value, const std::function<void(bool)>& callback = {});
  // The hotkey row of one of kHotkeyNames by its index.
  void hotkeyRowAt(nodra::base::Ctx& ctx, size_t index);
  // The captions made from a callback's report, rebuilt only when the
  // report or the language changed since the last pass.
  struct statusCaption {
    bool made = false, had = false;
    const char* locale = nullptr;
    syncStatusView seen;
    std::string line;
  } status_;
  struct importCaption {
    const char* locale = nullptr;
    std::optional<imps::Report> seen;
    std::string line;
  } import_;
  struct transferCaption {
    const char* locale = nullptr;
    std::optional<xfer::Report> seen;
    std::string line;
  } transfer_;
  static void statusLineOf(const syncStatusView* st, std::string& out);

  // Rebase asked the number fields to refill their texts from the record;
  // refilling_: they do so in the running pass.
  bool refillDrafts_ = false;
  bool refilling_ = false;
  // The record of the running pass, kept until the next one: the pass's
  // binds point into it even when the save at its end replaced Store.
  std::shared_ptr<Settings> passRecord_;
  std::string storedKey_;
  bool keyRefused_ = false;  // the last applyE2EKey failed in the store
  bool storedKeyLoaded_ = false;
  // The selects' copies of Language and Theme: views of the options (empty
  // for a value that is none of them).
  std::string_view languageChoice_, themeChoice_;
  // selectRevision's latest and the language it belongs to.
  std::string_view optionsLocale_;
  uint64_t optionsRevision_ = 0;
  // The text fields' texts by label (textSetting), kept across records.
  textMap<std::string> textDrafts_;
  // Scratch texts of a pass, assigned in place.
  std::string line_, key_, joined_;
  // The QR panels: the payload last encoded and its picture (none when the
  // encoder refused it), by panel name; qrScratch_ is the payload of the
  // running pass.
  struct qrPanel {
    std::string payload;
    std::optional<nodra::gfx::Bitmap> bitmap;
    bool encoded = false;
  };
  qrPanel& qrPanelOf(std::string_view panel);
  textMap<qrPanel> qrPanels_;
  std::string qrScratch_;
};

// A new model on the store and the record: every switch value taken as seen,
// every privacy kind of the record on.
std::unique_ptr<SettingsModel> NewSettingsModel(std::shared_ptr<store::Store> backend,
                                                std::shared_ptr<Settings> settings);

}  // namespace kavri::uiapp
