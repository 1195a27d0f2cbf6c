// The settings page's passes, beside Dear ImGui 1.86 declaring the same rows.
//
//   SettingsPagePass       one unchanged pass of the whole page (every row and
//                          the sync section, every callback set) onto a
//                          canvas; reports allocations and credential-store
//                          calls per pass (goal: 0 and 0)
//   ImGuiSettingsPage      the same rows in ImGui: InputText, Checkbox, Combo,
//                          Button, TextUnformatted and separators in a
//                          scrolling child window, NewFrame to Render, the
//                          QR panels' rows as the page shows them here (the
//                          WebDAV and MQTT panels' empty texts, the key's
//                          reveal button and its hint)
//                          (goal: SettingsPagePass at most 1.5 times this)
//   WindowUnchangedRedraw  the settings window's repaint with nothing changed,
//                          to the frame the window publishes
//   WebDAVURLKeystroke     one keystroke in the WebDAV URL field to the
//                          published frame, OnSave stubbed: the pass notices
//                          the edit and saves the one changed key (goal: at
//                          most 1.5 times WindowUnchangedRedraw plus
//                          SaveOneChangedKey); /1: the same with a model
//                          without a store, so that the save writes nothing
//                          (the keystroke's cost beside the Save); counts the
//                          passes per keystroke
//   SaveOneChangedKey      Save of a record with one changed key on the same
//                          database
//   UnchangedRedrawAndSave the goal's baseline as one figure, in the state the
//                          keystroke sees: the unchanged repaint of the
//                          window, then one Save of one changed key on the
//                          window's own database (a record of its own), so
//                          that the commit runs after a pass as the
//                          keystroke's does and not in a warm loop
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "internal/e2e/e2e.h"
#include "internal/i18n/i18n.h"
#include "internal/store/store.h"
#include "internal/uiapp/settingspage.h"
#include "nodra/app/driver.h"
#include "nodra/gfx/canvas.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/textinput.h"
#include "nodra/ui/ui.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

// A window of the usual size: the page scrolls, as the ImGui child window does.
constexpr float kSettingsWidth = 640, kSettingsHeight = 1080;
// The window benchmarks show the whole page, so that the WebDAV URL field can
// be clicked without scrolling to it.
constexpr int kWindowHeight = 5200;

// A store, the driver's credential table with the three secrets, and the
// model with every callback set so that every row shows.
struct SettingsFixture {
  support::testutil::TempDir dir;
  std::shared_ptr<store::Store> db;
  nodra::app::Driver driver;
  nodra::app::DriverInstallation installed{nodra::app::InstallDriver(driver)};
  std::unique_ptr<SettingsModel> model;
  int saves = 0;

  SettingsFixture() {
    auto opened = store::Open(dir.File("kavri.db"));
    if (!opened) std::abort();
    db = std::shared_ptr<store::Store>(std::move(*opened));
    i18n::Set(i18n::kEn);
    if (!Secrets{"dav password", "mqtt password", e2e::Generate()}.SaveSecrets()) std::abort();
    model = NewSettingsModel(db, LoadSettings(*db));
    SettingsModel& m = *model;
    m.OnSave = [this] { ++saves; };  // stubbed: no reload
    m.SyncStatus = [] { return syncStatusView{"idle", 1709978400000, "", 2, 3, 1}; };
    m.OpenDataFolder = [] {};
    m.OpenImport = [] {};
    m.ImportReport = [] {
      imps::Report r;
      r.Scanned = 120;
      r.Imported = 100;
      r.Duplicates = 20;
      return std::optional<imps::Report>(r);
    };
    m.ExportData = [](const std::string&) {};
    m.PickImportFile = [](const std::string&) {};
    m.TransferReport = [] { return std::optional<xfer::Report>(xfer::Report{40, 2, 0}); };
    m.TransferWarn = [] { return std::string(); };
    m.OpenAbout = [] {};
    m.ClearHistory = [] { return int64_t{0}; };
    m.ClearReport = "Clear History: 12";
  }
  ~SettingsFixture() {
    driver.Quit();
    (void)db->Close();
    i18n::Set(i18n::kZh);
  }
};

void SettingsPagePass(benchmark::State& state) {
  SettingsFixture f;
  SettingsModel* m = f.model.get();
  const auto view = [m](nodra::base::Ctx& ctx) { m->Page(ctx); };
  auto page = nodra::ui::NewPage({.View = view, .Theme = nodra::gfx::LightTheme()});
  nodra::gfx::Canvas canvas;
  const auto pass = [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kSettingsWidth, kSettingsHeight});
  };
  for (int i = 0; i < 3; ++i) pass();
  const long allocs = support::bench::allocations.load();
  const int64_t secrets = nodra::app::Driver::SecretCalls();
  for (auto _ : state) pass();
  const auto per = [&](double n) { return n / static_cast<double>(state.iterations()); };
  state.counters["allocs/pass"] = per(support::bench::allocations.load() - allocs);
  state.counters["secret calls/pass"] =
      per(static_cast<double>(nodra::app::Driver::SecretCalls() - secrets));
  state.counters["saves"] = f.saves;
  page->Close();
}
BENCHMARK(SettingsPagePass)->Unit(benchmark::kMicrosecond);

// The page's rows as ImGui declares them, in the page's order.
enum class Row { kTitle, kMuted, kCombo, kCheck, kInput, kSecret, kArea, kButton, kSep };
struct Item {
  Row row;
  const char* label;
};
constexpr Item kItems[] = {
    {Row::kTitle, "General Settings"},
    {Row::kSep, ""},
    {Row::kMuted, "Language"},
    {Row::kCombo, "##language"},
    {Row::kMuted, "Theme"},
    {Row::kCombo, "##theme"},
    {Row::kCheck, "Launch at Startup"},
    {Row::kCheck, "Edge Docking"},
    {Row::kTitle, "Clipboard"},
    {Row::kSep, ""},
    {Row::kCheck, "Merge Duplicates"},
    {Row::kCheck, "Persistent Storage"},
    {Row::kInput, "History limit"},
    {Row::kCheck, "Capture file copies"},
    {Row::kCheck, "Capture formatted text"},
    {Row::kCheck, "Auto-paste after copy"},
    {Row::kCheck, "Copy Sound"},
    {Row::kCheck, "Paste Sound"},
    {Row::kInput, "Volume Control"},
    {Row::kTitle, "Paste"},
    {Row::kSep, ""},
    {Row::kCheck, "Delete After Paste"},
    {Row::kCheck, "Move Pasted Item to Top"},
    {Row::kCheck, "Click Only Copies"},
    {Row::kCheck, "Arrow Key Selection"},
    {Row::kTitle, "Privacy"},
    {Row::kSep, ""},
    {Row::kCheck, "Hide Sensitive Content"},
    {Row::kCheck, "Link / URL"},
    {Row::kCheck, "Phone"},
    {Row::kCheck, "ID Card"},
    {Row::kCheck, "Email"},
    {Row::kCheck, "Key/Token"},
    {Row::kCheck, "Password"},
    {Row::kArea, "Custom Rules"},
    {Row::kTitle, "Shortcuts"},
    {Row::kSep, ""},
    {Row::kMuted, "Click to record"},
    {Row::kMuted, "Open Clipboard Hotkey: Alt+C"},
    {Row::kButton, "Record##1"},
    {Row::kMuted, "Search Hotkey: Alt+F"},
    {Row::kButton, "Record##2"},
    {Row::kMuted, "Sequential Paste Hotkey: Alt+V"},
    {Row::kButton, "Record##3"},
    {Row::kMuted, "Paste as Plain Text Hotkey: Alt+Shift+V"},
    {Row::kButton, "Record##4"},
    {Row::kMuted, "Number Quick Paste: Disabled"},
    {Row::kTitle, "WebDAV sync"},
    {Row::kSep, ""},
    {Row::kCheck, "Enable WebDAV sync"},
    {Row::kInput, "WebDAV URL"},
    {Row::kInput, "WebDAV Username"},
    {Row::kSecret, "WebDAV Password"},
    {Row::kInput, "WebDAV Sync Path"},
    {Row::kInput, "Incremental Sync Interval (sec)"},
    {Row::kInput, "Full Sync Interval (min)"},
    {Row::kMuted, "Sync content"},
    {Row::kCheck, "Text"},
    {Row::kCheck, "Images"},
    {Row::kCheck, "Files"},
    {Row::kMuted, "Scan on Mobile"},
    {Row::kMuted, "Enter the WebDAV URL to generate a scannable config QR."},
    {Row::kTitle, "MQTT live push"},
    {Row::kSep, ""},
    {Row::kCheck, "Enable MQTT"},
    {Row::kInput, "Server"},
    {Row::kInput, "Port"},
    {Row::kInput, "Username"},
    {Row::kSecret, "Password (Optional)"},
    {Row::kInput, "Topic"},
    {Row::kCheck, "MQTT Notifications"},
    {Row::kMuted, "Scan on Mobile"},
    {Row::kMuted, "Enter host and topic to generate a scannable MQTT config QR."},
    {Row::kTitle, "End-to-end encryption"},
    {Row::kSep, ""},
    {Row::kMuted, "Key"},
    {Row::kSecret, "##key"},
    {Row::kButton, "Show"},
    {Row::kMuted, "Key fingerprint: ABCD-EF01"},
    {Row::kButton, "Generate key"},
    {Row::kButton, "Confirm"},
    {Row::kMuted, "Scan to import"},
    {Row::kButton, "Show QR code"},
    {Row::kMuted,
     "The code contains the password. Show it only when nobody can see or record your screen."},
    {Row::kTitle, "Sync status"},
    {Row::kSep, ""},
    {Row::kMuted, "Up to date · Last synced: 10:00:00 ↑2 ↓3 ⚠1"},
    {Row::kTitle, "Data Management"},
    {Row::kSep, ""},
    {Row::kButton, "Open data folder"},
    {Row::kButton, "Migrate from another clipboard"},
    {Row::kMuted,
     "Ditto: scanned 120, imported 100, skipped 20 duplicates, 0 unsupported, 0 failed."},
    {Row::kSecret, "Password##transfer"},
    {Row::kButton, "Export data"},
    {Row::kButton, "Import data"},
    {Row::kMuted, "Exported 40 / excluded 2"},
    {Row::kButton, "Clear History"},
    {Row::kMuted, "Clear History: 12"},
    {Row::kButton, "About"},
};

void ImGuiSettingsPage(benchmark::State& state) {
  ImGuiContext* context = support::bench::NewHeadlessImGui(kSettingsWidth, 1080);
  support::bench::CountImGuiAllocations();
  constexpr size_t kItemCount = std::size(kItems);
  std::array<std::array<char, 256>, kItemCount> texts{};
  std::array<bool, kItemCount> flags{};
  std::array<int, kItemCount> choices{};
  const char* languages[] = {"简体中文", "English", "繁體中文"};
  support::bench::MeasurePasses(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("scroll", ImVec2(0, 0), false);
    for (size_t i = 0; i < kItemCount; ++i) {
      const Item& it = kItems[i];
      switch (it.row) {
        case Row::kTitle:
        case Row::kMuted:
          ImGui::TextUnformatted(it.label);
          break;
        case Row::kSep:
          ImGui::Separator();
          break;
        case Row::kCombo:
          ImGui::Combo(it.label, &choices[i], languages, 3);
          break;
        case Row::kCheck:
          ImGui::Checkbox(it.label, &flags[i]);
          break;
        case Row::kInput:
          ImGui::InputText(it.label, texts[i].data(), texts[i].size());
          break;
        case Row::kSecret:
          ImGui::InputText(it.label, texts[i].data(), texts[i].size(),
                           ImGuiInputTextFlags_Password);
          break;
        case Row::kArea:
          ImGui::InputTextMultiline(it.label, texts[i].data(), texts[i].size(), ImVec2(0, 84));
          break;
        case Row::kButton:
          ImGui::Button(it.label);
          break;
      }
    }
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  ImGui::DestroyContext(context);
}
BENCHMARK(ImGuiSettingsPage)->Unit(benchmark::kMicrosecond);

// The settings window opened on the driver.
struct SettingsWindowFixture : SettingsFixture {
  std::shared_ptr<nodra::platform::HeadlessWindow> win;
  int64_t passes = 0;

  SettingsWindowFixture() {
    SettingsModel* m = model.get();
    auto st = driver.Start([this, m](nodra::app::Application& a) -> support::Status {
      nodra::ui::WindowSpec opening;
      opening.Window.Width = static_cast<int>(kSettingsWidth);
      opening.Window.Height = kWindowHeight;
      opening.Page.View = [this, m](nodra::base::Ctx& ctx) {
        ++passes;
        m->Page(ctx);
      };
      opening.Page.Theme = nodra::gfx::LightTheme();
      auto w = nodra::ui::OpenWindow(a, std::move(opening));
      if (!w) return support::Err(w.error());
      return support::Ok();
    });
    if (!st) std::abort();
    win = driver.backend().Opened().back();
    for (int i = 0; i < 3; ++i) redraw();
  }
  void redraw() {
    if (!win->CallRedraw()) std::abort();
  }
};

void WindowUnchangedRedraw(benchmark::State& state) {
  SettingsWindowFixture f;
  const long allocs = support::bench::allocations.load();
  for (auto _ : state) f.redraw();
  state.counters["allocs/pass"] = static_cast<double>(support::bench::allocations.load() - allocs) /
                                  static_cast<double>(state.iterations());
}
BENCHMARK(WindowUnchangedRedraw)->Unit(benchmark::kMicrosecond);

void WebDAVURLKeystroke(benchmark::State& state) {
  SettingsWindowFixture f;
  if (state.range(0) >= 1) f.model->backend = nullptr;
  double save_ns = 0, save_cpu_ns = 0;
  if (state.range(0) == 2) {
    const auto ns = [](clockid_t clock) {
      timespec t;
      clock_gettime(clock, &t);
      return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
    };
    f.model->OnSave = [&] {
      ++f.saves;
      const double wall = ns(CLOCK_MONOTONIC), cpu = ns(CLOCK_PROCESS_CPUTIME_ID);
      f.model->Store->Save(*f.db);
      save_ns += ns(CLOCK_MONOTONIC) - wall;
      save_cpu_ns += ns(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    };
  }
  // Focus the field through a click on its middle.
  const nodra::platform::AccessibilityNode* field = nullptr;
  for (const auto& n : f.win->Accessibility()) {
    if (n.Label == "WebDAV URL") field = &n;
  }
  if (field == nullptr) std::abort();
  for (auto kind : {nodra::gfx::PointerEventKind::kMove, nodra::gfx::PointerEventKind::kDown,
                    nodra::gfx::PointerEventKind::kUp}) {
    nodra::platform::PointerEvent e;
    e.Kind = kind;
    e.X = field->X + field->Width / 2;
    e.Y = field->Y + field->Height / 2;
    e.Button = kind == nodra::gfx::PointerEventKind::kMove ? nodra::gfx::PointerButton::kNone
                                                           : nodra::gfx::PointerButton::kPrimary;
    e.ClickCount = 1;
    if (!f.win->CallPointer(e)) std::abort();
  }
  f.redraw();
  if (!f.win->TextInput() || !f.win->TextInput()->OnEvent) std::abort();
  // Type "a", then take it back: every keystroke changes the URL.
  nodra::platform::TextEvent type, erase;
  type.Kind = erase.Kind = nodra::platform::TextEventKind::kType;
  type.Text = "a";
  type.HasReplacement = erase.HasReplacement = true;
  type.Replacement = {0, 0};
  erase.Replacement = {0, 1};
  bool typed = false;
  const int before = f.saves;
  const int64_t passes = f.passes;
  for (auto _ : state) {
    if (!f.win->TextInput()->OnEvent(typed ? erase : type)) std::abort();
    typed = !typed;
    f.redraw();
  }
  state.counters["saves/keystroke"] =
      static_cast<double>(f.saves - before) / static_cast<double>(state.iterations());
  const auto n = static_cast<double>(state.iterations());
  state.counters["save wall us"] = save_ns / 1000 / n;
  state.counters["save cpu us"] = save_cpu_ns / 1000 / n;
  state.counters["passes/keystroke"] =
      static_cast<double>(f.passes - passes) / static_cast<double>(state.iterations());
}
BENCHMARK(WebDAVURLKeystroke)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->Arg(2);

void UnchangedRedrawAndSave(benchmark::State& state) {
  SettingsWindowFixture f;
  auto record = LoadSettings(*f.db);
  bool typed = false;
  for (auto _ : state) {
    f.redraw();
    record->CloudSyncURL = typed ? "" : "a";
    typed = !typed;
    record->Save(*f.db);
  }
}
BENCHMARK(UnchangedRedrawAndSave)->Unit(benchmark::kMicrosecond);

void SaveOneChangedKey(benchmark::State& state) {
  SettingsFixture f;
  auto record = LoadSettings(*f.db);
  bool typed = false;
  for (auto _ : state) {
    record->CloudSyncURL = typed ? "" : "a";
    typed = !typed;
    record->Save(*f.db);
  }
}
BENCHMARK(SaveOneChangedKey)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavri::uiapp
