// Backdrop materials, the border colour and the title-bar theme of real
// windows under Wine. Wine offers no material: the probe's version, the DWM
// calls, the accent call and the power status are replaced procedures that
// record what the window asks and answer as a system would; the settings
// messages are real, and "EnableTransparency" is read from the registry.
#include "nodra/internal/platform/windows/backdrop.h"

#include <gtest/gtest.h>

#include <vector>

#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"

namespace nodra::windows {
namespace {

using platform::BackdropKind;

struct attributeCall {
  DWORD attribute, value;
  bool operator==(const attributeCall&) const = default;
};

// What the replaced procedures saw and how they answer.
struct lookSystem {
  DWORD major = 10, build = 22621;
  HRESULT backdropAnswer = S_OK;  // of attribute 38
  BOOL accentAnswer = TRUE;
  BYTE saver = 0;
  std::vector<attributeCall> attributes;
  std::vector<MARGINS> margins;
  std::vector<accentPolicy> accents;
  int calls() const { return int(attributes.size() + margins.size() + accents.size()); }
  void clear() {
    attributes.clear();
    margins.clear();
    accents.clear();
  }
  std::vector<DWORD> valuesOf(DWORD attribute) const {
    std::vector<DWORD> out;
    for (const attributeCall& c : attributes) {
      if (c.attribute == attribute) out.push_back(c.value);
    }
    return out;
  }
};
lookSystem* look = nullptr;

// Installs the replacements for the life of the value; the probe is taken
// again with them, and once more with the system's afterwards.
class replacedLook {
 public:
  replacedLook() {
    look = &system;
    ReplaceProcedure(
        procs::RtlGetVersion, +[](OSVERSIONINFOEXW* v) -> LONG {
          v->dwMajorVersion = look->major;
          v->dwMinorVersion = 0;
          v->dwBuildNumber = look->build;
          return 0;
        });
    ReplaceProcedure(
        procs::DwmSetWindowAttribute,
        +[](HWND, DWORD attribute, LPCVOID value, DWORD size) -> HRESULT {
          EXPECT_EQ(size, 4u);
          const DWORD v = *static_cast<const DWORD*>(value);
          look->attributes.push_back({attribute, v});
          return attribute == kDwmSystemBackdrop && v != 1 ? look->backdropAnswer : S_OK;
        });
    ReplaceProcedure(
        procs::DwmExtendFrameIntoClientArea, +[](HWND, const MARGINS* m) -> HRESULT {
          look->margins.push_back(*m);
          return S_OK;
        });
    ReplaceProcedure(
        procs::SetWindowCompositionAttribute, +[](HWND, void* data) -> BOOL {
          auto* d = static_cast<compositionAttributeData*>(data);
          EXPECT_EQ(d->Attribute, 19u);
          EXPECT_EQ(d->Size, 16u);
          look->accents.push_back(*static_cast<accentPolicy*>(d->Data));
          return look->accentAnswer;
        });
    ReplaceProcedure(
        procs::GetSystemPowerStatus, +[](SYSTEM_POWER_STATUS* s) -> BOOL {
          *s = {};
          s->Reserved1 = look->saver;
          return TRUE;
        });
    reprobeBackdropAPI();
  }
  ~replacedLook() {
    ReplaceProcedure(procs::RtlGetVersion, procs::VersionFunc(nullptr));
    ReplaceProcedure(procs::DwmSetWindowAttribute, procs::DwmSetAttributeFunc(nullptr));
    ReplaceProcedure(procs::DwmExtendFrameIntoClientArea, procs::ExtendFrameFunc(nullptr));
    ReplaceProcedure(procs::SetWindowCompositionAttribute,
                     procs::CompositionAttributeFunc(nullptr));
    ReplaceProcedure(procs::GetSystemPowerStatus, procs::PowerStatusFunc(nullptr));
    reprobeBackdropAPI();
    look = nullptr;
  }
  lookSystem system;
};

// "EnableTransparency" of the user's theme, put back afterwards.
class transparencySetting {
 public:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  transparencySetting() {
    DWORD size = sizeof old_;
    had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"EnableTransparency", RRF_RT_REG_DWORD, nullptr,
                        &old_, &size) == ERROR_SUCCESS;
  }
  ~transparencySetting() {
    if (had_) {
      set(old_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"EnableTransparency");
    }
  }
  static void set(DWORD value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"EnableTransparency", REG_DWORD, &value,
                              sizeof value),
              ERROR_SUCCESS);
  }

 private:
  bool had_ = false;
  DWORD old_ = 1;
};

// A window asking for the material in `style`, reporting its changes into
// `changes`.
platform::Config materialWindow(platform::BackdropStyle& style, std::vector<bool>& changes,
                                platform::WindowMode mode = platform::WindowMode::kFramed) {
  platform::Config c;
  c.Title = "backdrop";
  c.Width = 160;
  c.Height = 100;
  c.WindowMode = mode;
  c.ClearColor = kTargetClear;
  c.WindowMaterials.WindowBackdrop = [&style] { return style; };
  c.WindowMaterials.OnBackdropChange = [&changes](bool active) { changes.push_back(active); };
  return c;
}

// Inside a run: a failed condition closes the window and ends the run's
// start, as ASSERT would end a test.
#define EXPECT_OR_CLOSE(cond)          \
  if (!(cond)) {                       \
    ADD_FAILURE() << "failed: " #cond; \
    w->Close();                        \
    return support::Ok();              \
  }

windowState& stateOfWindow(const std::shared_ptr<platform::Window>& w) {
  return *static_cast<nativeWindow&>(*w).state();
}

// Under Wine the composition swap chain falls back to the window's own:
// the tests give the window its composition flag as a system with
// DirectComposition would, then ask for the look again.
void asIfComposited(windowState& s) {
  s.renderer.SetComposition(true);
  s.settingsChanged();
}

TEST(BackdropTest, WithoutAMechanismNoMaterialShowsAndThePageLearnsItOnce) {
  replacedLook replaced;
  replaced.system.major = 6;
  replaced.system.build = 7601;
  platform::BackdropStyle style{BackdropKind::kMainWindow, true};
  std::vector<bool> changes;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(materialWindow(style, changes)));
    windowState& st = stateOfWindow(w);
    EXPECT_EQ(backdropAPI(), platform::BackdropAPI::kNone);
    EXPECT_FALSE(st.renderer.usesComposition());
    EXPECT_EQ(GetWindowLongPtrW(st.window.load(), GWL_EXSTYLE) & WS_EX_NOREDIRECTIONBITMAP, 0);
    EXPECT_TRUE(replaced.system.valuesOf(kDwmSystemBackdrop).empty());
    // The framed window's title bar follows the (light) application theme.
    EXPECT_EQ(replaced.system.valuesOf(kDwmDarkMode), std::vector<DWORD>{0});
    EXPECT_TRUE(replaced.system.margins.empty());
    w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(changes, std::vector<bool>{false});
}

TEST(BackdropTest, TheSystemAttributeShowsEachKindAndFollowsTheUsersSettings) {
  replacedLook replaced;
  lookSystem& sys = replaced.system;
  transparencySetting transparency;
  transparencySetting::set(1);
  platform::BackdropStyle style{BackdropKind::kMainWindow, true};
  std::vector<bool> changes;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(materialWindow(style, changes)));
    windowState& st = stateOfWindow(w);
    HWND h = st.window.load();
    EXPECT_EQ(backdropAPI(), platform::BackdropAPI::kSystem);
    sys.clear();
    asIfComposited(st);
    EXPECT_EQ(sys.valuesOf(kDwmSystemBackdrop), std::vector<DWORD>{2});
    EXPECT_OR_CLOSE(!sys.margins.empty());
    EXPECT_EQ(sys.margins.back().cxLeftWidth, -1) << "the material fills the window";
    EXPECT_TRUE(st.backdrop.active);
    // While a material shows, the title bar follows the style's Dark.
    EXPECT_EQ(sys.valuesOf(kDwmDarkMode), std::vector<DWORD>{1});

    struct step {
      BackdropKind kind;
      DWORD type;
    };
    for (const step& k :
         {step{BackdropKind::kTransientWindow, 3}, step{BackdropKind::kTabbedWindow, 4}}) {
      style.Kind = k.kind;
      sys.clear();
      EXPECT_TRUE(st.applyHandlerFrame(platform::Frame{}));
      EXPECT_EQ(sys.valuesOf(kDwmSystemBackdrop), std::vector<DWORD>{k.type});
    }
    sys.clear();
    EXPECT_TRUE(st.applyHandlerFrame(platform::Frame{}));
    EXPECT_EQ(sys.calls(), 0) << "a frame that changes nothing asks nothing of DWM";

    // The battery saver takes the transient material away until it ends.
    style.Kind = BackdropKind::kTransientWindow;
    changes.clear();
    sys.saver = 1;
    sys.clear();
    EXPECT_EQ(SendMessageW(h, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0), TRUE);
    EXPECT_EQ(sys.valuesOf(kDwmSystemBackdrop), std::vector<DWORD>{1});
    EXPECT_FALSE(st.backdrop.active);
    EXPECT_EQ(sys.valuesOf(kDwmDarkMode), std::vector<DWORD>{0}) << "back to the light theme";
    sys.saver = 0;
    sys.clear();
    SendMessageW(h, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0);
    EXPECT_EQ(sys.valuesOf(kDwmSystemBackdrop), std::vector<DWORD>{3});
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));

    // Transparency switched off removes the material at the next settings
    // change, with one notification.
    changes.clear();
    transparencySetting::set(0);
    SendMessageW(h, WM_SETTINGCHANGE, 0, 0);
    EXPECT_FALSE(st.backdrop.active);
    SendMessageW(h, WM_SETTINGCHANGE, 0, 0);
    EXPECT_EQ(changes, std::vector<bool>{false});
    transparencySetting::set(1);

    // A refused attribute undoes the frame extension and shows nothing.
    sys.backdropAnswer = E_FAIL;
    sys.clear();
    changes.clear();
    SendMessageW(h, WM_SETTINGCHANGE, 0, 0);
    EXPECT_EQ(sys.valuesOf(kDwmSystemBackdrop), (std::vector<DWORD>{3, 1}));
    EXPECT_OR_CLOSE(!sys.margins.empty());
    EXPECT_EQ(sys.margins.back().cyBottomHeight, 1);
    EXPECT_EQ(sys.margins.back().cxLeftWidth, 0);
    EXPECT_FALSE(st.backdrop.active);
    EXPECT_TRUE(changes.empty()) << "it was not showing before either";
    w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

TEST(BackdropTest, TheAccentPolicyShowsAcrylicOnlyAndUndoesARefusal) {
  replacedLook replaced;
  lookSystem& sys = replaced.system;
  sys.build = 18362;
  sys.accentAnswer = FALSE;  // as Wine answers
  platform::BackdropStyle style{BackdropKind::kTransientWindow, true};
  std::vector<bool> changes;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(materialWindow(style, changes)));
    windowState& st = stateOfWindow(w);
    EXPECT_EQ(backdropAPI(), platform::BackdropAPI::kAccent);
    sys.clear();
    asIfComposited(st);
    EXPECT_OR_CLOSE(sys.accents.size() == 2);  // the acrylic asked for, then undone
    EXPECT_EQ(sys.accents[0].State, kAccentAcrylic);
    EXPECT_EQ(sys.accents[0].GradientColor, 0xCC202020u);
    EXPECT_EQ(sys.accents[1].State, 0u);
    EXPECT_EQ(sys.accents[1].GradientColor, 0u);
    EXPECT_FALSE(st.backdrop.active);

    sys.accentAnswer = TRUE;
    style.Dark = false;
    sys.clear();
    changes.clear();
    EXPECT_TRUE(st.applyHandlerFrame(platform::Frame{}));
    EXPECT_OR_CLOSE(sys.accents.size() == 1);
    EXPECT_EQ(sys.accents[0].State, kAccentAcrylic);
    EXPECT_EQ(sys.accents[0].GradientColor, 0xCCF2F2F2u);
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(sys.valuesOf(kDwmSystemBackdrop).empty());

    // Kinds the accent cannot show switch the accent off.
    style.Kind = BackdropKind::kMainWindow;
    sys.clear();
    EXPECT_TRUE(st.applyHandlerFrame(platform::Frame{}));
    EXPECT_OR_CLOSE(sys.accents.size() == 1);
    EXPECT_EQ(sys.accents[0].State, kAccentDisabled);
    EXPECT_FALSE(st.backdrop.active);
    w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

TEST(BackdropTest, ACustomFrameGetsItsOpaqueClearColourAsBorderUntilAMaterialShows) {
  replacedLook replaced;
  lookSystem& sys = replaced.system;
  platform::BackdropStyle style{BackdropKind::kNone, false};
  std::vector<bool> changes;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = materialWindow(style, changes, platform::WindowMode::kCustomFrame);
    c.ClearColor = {1, 0.5, 0, 1};
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    windowState& st = stateOfWindow(w);
    EXPECT_EQ(sys.valuesOf(kDwmBorderColor), std::vector<DWORD>{0x0080FF});
    EXPECT_TRUE(sys.valuesOf(kDwmDarkMode).empty()) << "only framed windows theme a title bar";

    asIfComposited(st);
    style.Kind = BackdropKind::kMainWindow;
    sys.clear();
    EXPECT_TRUE(st.applyHandlerFrame(platform::Frame{}));
    EXPECT_TRUE(st.backdrop.active);
    EXPECT_EQ(sys.valuesOf(kDwmBorderColor), std::vector<DWORD>{0xFFFFFFFF});
    EXPECT_OR_CLOSE(!sys.margins.empty());
    EXPECT_EQ(sys.margins.back().cxLeftWidth, 0) << "a custom frame keeps its own margins";
    sys.clear();
    EXPECT_TRUE(st.applyHandlerFrame(platform::Frame{}));
    EXPECT_EQ(sys.calls(), 0);
    w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

}  // namespace
}  // namespace nodra::windows
