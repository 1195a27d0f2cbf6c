/*
 * Checks both directions between stored text and the settings record, and the round trip of the
 * secrets. Reading tests put raw text in a store, load a record and compare one field; writing
 * tests change fields, call Save and compare the table, often all of it, so that a stray write
 * shows as well as a missing one. Several tests write to the store behind a loaded record's back,
 * because Save decides by what the record remembers and not by what the table holds. Stores are in
 * memory unless a test must reopen one or read its bytes.
 */
#include "internal/uiapp/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "internal/store/store.h"
#include "internal/syncsvc/engine.h"
#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/app/secrets.h"
#include "support/format.h"
#include "support/json/json.h"
#include "support/testutil/tempdir.h"
#ifdef _WIN32
#include "nodra/internal/platform/windows/desktop.h"
#endif

namespace kavri::uiapp {
namespace {

using Strings = std::vector<std::string>;
using Value = std::variant<bool, int64_t, double, std::string, Strings>;
using Getter = std::function<Value(const Settings&)>;

// Turns a pointer to a member into a getter that returns the common Value type, so fields of
// different types fit in one table of cases. ContentPrefs is not one of Value's alternatives and
// is given as its JSON text, which makes the order of the JSON members part of the comparison.
template <class T>
Getter Field(T Settings::*member) {
  return [member](const Settings& s) -> Value {
    if constexpr (std::is_same_v<T, ContentPrefs>) {
      return *support::json::Marshal(s.*member);
    } else {
      return s.*member;
    }
  };
}

// The text under which ReadingRules compares a wanted and a read value. Strings are quoted, so the
// text "true" differs from the flag true, and the one-element list ["a b" ] differs from ["a" "b"
// ].
std::string Show(const Value& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Strings>) {
          std::string out = "[";
          for (const auto& s : x) out += support::Quote(s) + " ";
          return out + "]";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return support::Quote(x);
        } else {
          return fmt::format("{}", x);
        }
      },
      v);
}

// A fresh in-memory history per test; OnFile() moves it to a database file.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = Open(""); }
  // Replaces the store of SetUp and drops whatever it held, so a test calls this before it writes
  // or loads anything.
  void OnFile() { store_ = Open(dir_.File("kavri.db")); }

  std::unique_ptr<store::Store> Open(const std::string& path) {
    auto opened = store::Open(path);
    EXPECT_TRUE(opened.has_value()) << opened.error().Message();
    return std::move(*opened);
  }

  // Two levels of result: the outer one tells whether the read worked, the inner one whether the
  // key exists. An absent key comes back as nullopt and does not fail the test.
  std::optional<std::string> Get(std::string_view key) {
    auto v = store_->SettingGet(key);
    EXPECT_TRUE(v.has_value());
    return *v;
  }
  // Writes to the table directly, past any record, so in the tests of Save it plays the other
  // writer.
  void Set(std::string_view key, std::string_view value) {
    ASSERT_TRUE(store_->SettingSet(key, value).has_value());
  }

  // Declared before the store, hence destroyed after it: the database file is closed before its
  // directory goes.
  support::testutil::TempDir dir_;
  std::unique_ptr<store::Store> store_;
};

// ---- Reading ----

TEST(SettingsReadTest, ReadingRules) {
  // The JSON of preferences that are all on, which is also what each malformed or empty text has
  // to give. In the case with "image":3 one bad member discards the whole object, so its
  // "text":false does not count either.
  const std::string kAllTrue = R"({"text":true,"image":true,"file_path":true,"emoji":true})";
  // One stored text and the field it must produce. The two flag rules part at the empty text:
  // app.persistence defaults to true but reads "" as false, while app.capture_files keeps its
  // default true. The integer rules differ too: app.max_history rejects "300 " and gives 500,
  // while the sync interval reads "60s" as 60 and clamps "2" to 5 and "99999" to 3600. A number
  // too long for int64 saturates first, so the interval still ends at 3600.
  struct Case {
    const char* key;
    std::optional<std::string> stored;  // nullopt: the key is absent
    Getter field;
    Value want;
  } cases[] = {
      // R3 and R4 flags.
      {"app.autostart", "1", Field(&Settings::Autostart), true},
      {"app.autostart", "true", Field(&Settings::Autostart), true},
      {"app.deduplication", "TRUE", Field(&Settings::Dedup), false},
      {"app.deduplication", "yes", Field(&Settings::Dedup), false},
      {"app.deduplication", "0", Field(&Settings::Dedup), false},
      {"app.deduplication", std::nullopt, Field(&Settings::Dedup), true},
      {"app.auto_paste", "", Field(&Settings::AutoPaste), false},
      {"app.persistence", "", Field(&Settings::Persistence), false},
      {"app.split_view", "", Field(&Settings::SplitView), false},
      {"app.capture_files", "", Field(&Settings::CaptureFiles), true},
      {"app.capture_files", "false", Field(&Settings::CaptureFiles), false},
      {"app.arrow_key_selection", "no", Field(&Settings::ArrowKeySelection), false},
      // R1 and R2 texts.
      {"app.language", "en", Field(&Settings::Language), std::string("en")},
      {"app.language", "", Field(&Settings::Language), std::string("zh")},
      {"app.hotkey", "", Field(&Settings::OpenHotkey), std::string("Alt+C")},
      {"mqtt_server", "", Field(&Settings::MqttServer), std::string("")},
      {"mqtt_topic", " t ", Field(&Settings::MqttTopic), std::string(" t ")},
      {"cloud_sync_webdav_base_path", "", Field(&Settings::CloudSyncBasePath),
       std::string("kavri-sync")},
      {"cloud_sync_webdav_base_path", "mine", Field(&Settings::CloudSyncBasePath),
       std::string("mine")},
      // The theme.
      {"app.theme", "dark", Field(&Settings::Theme), std::string("dark")},
      {"app.theme", "light", Field(&Settings::Theme), std::string("light")},
      {"app.theme", "Dark", Field(&Settings::Theme), std::string("auto")},
      {"app.theme", "", Field(&Settings::Theme), std::string("auto")},
      // The history limit: ASCII digits only; 0 is no limit.
      {"app.max_history", "00300", Field(&Settings::MaxHistory), int64_t{300}},
      {"app.max_history", "0", Field(&Settings::MaxHistory), int64_t{0}},
      {"app.max_history", "300 ", Field(&Settings::MaxHistory), int64_t{500}},
      {"app.max_history", "-5", Field(&Settings::MaxHistory), int64_t{500}},
      {"app.max_history", "+5", Field(&Settings::MaxHistory), int64_t{500}},
      {"app.max_history", "", Field(&Settings::MaxHistory), int64_t{500}},
      {"app.max_history", "99999999999999999999999", Field(&Settings::MaxHistory),
       std::numeric_limits<int64_t>::max()},
      // R5 integers.
      {"cloud_sync_interval_sec", "2", Field(&Settings::CloudSyncIntervalSec), int64_t{5}},
      {"cloud_sync_interval_sec", "99999", Field(&Settings::CloudSyncIntervalSec), int64_t{3600}},
      {"cloud_sync_interval_sec", " 60", Field(&Settings::CloudSyncIntervalSec), int64_t{60}},
      {"cloud_sync_interval_sec", "60s", Field(&Settings::CloudSyncIntervalSec), int64_t{60}},
      {"cloud_sync_interval_sec", "abc", Field(&Settings::CloudSyncIntervalSec), int64_t{120}},
      {"cloud_sync_interval_sec", "+7", Field(&Settings::CloudSyncIntervalSec), int64_t{7}},
      {"cloud_sync_interval_sec", "99999999999999999999999", Field(&Settings::CloudSyncIntervalSec),
       int64_t{3600}},
      {"cloud_sync_interval_sec", "-99999999999999999999999",
       Field(&Settings::CloudSyncIntervalSec), int64_t{5}},
      {"cloud_sync_snapshot_interval_min", "2000", Field(&Settings::CloudSyncSnapshotInterval),
       int64_t{1440}},
      {"mqtt_port", "0", Field(&Settings::MqttPort), int64_t{1}},
      {"mqtt_port", std::nullopt, Field(&Settings::MqttPort), int64_t{443}},
      {"mqtt_port", "", Field(&Settings::MqttPort), int64_t{443}},
      // Lists.
      {"app.privacy_protection_kinds", " url, ,email ,", Field(&Settings::PrivacyKinds),
       Strings{"url", "email"}},
      {"app.privacy_protection_kinds", "", Field(&Settings::PrivacyKinds),
       Strings{"phone", "idcard", "email", "secret"}},
      {"app.privacy_protection_kinds", ",", Field(&Settings::PrivacyKinds), Strings{}},
      {"app.privacy_protection_custom_rules", "a+\r\n\n  b\\d  \n",
       Field(&Settings::PrivacyCustomRules), Strings{"a+", "b\\d"}},
      {"app.emoji_favorites", R"(["C:\\a.png","b.gif"])", Field(&Settings::EmojiFavorites),
       Strings{"C:\\a.png", "b.gif"}},
      {"app.emoji_favorites", "null", Field(&Settings::EmojiFavorites), Strings{}},
      {"app.emoji_favorites", R"(["a.png")", Field(&Settings::EmojiFavorites), Strings{}},
      {"app.emoji_favorites", R"(["a.png",3])", Field(&Settings::EmojiFavorites), Strings{}},
      // Content preferences.
      {"cloud_sync_content_prefs", R"({"image":false})", Field(&Settings::CloudSyncContent),
       std::string(R"({"text":true,"image":false,"file_path":true,"emoji":true})")},
      {"cloud_sync_content_prefs", R"({"IMAGE":false,"other":1})",
       Field(&Settings::CloudSyncContent),
       std::string(R"({"text":true,"image":false,"file_path":true,"emoji":true})")},
      {"cloud_sync_content_prefs", "not json", Field(&Settings::CloudSyncContent), kAllTrue},
      {"cloud_sync_content_prefs", R"({"text":false,"image":3})",
       Field(&Settings::CloudSyncContent), kAllTrue},
      {"cloud_sync_content_prefs", "", Field(&Settings::CloudSyncContent), kAllTrue},
      // The volume.
      {"app.sound_volume", "0.35", Field(&Settings::SoundVolume), 0.35},
      {"app.sound_volume", "50", Field(&Settings::SoundVolume), 0.5},
      {"app.sound_volume", "250", Field(&Settings::SoundVolume), 1.0},
      {"app.sound_volume", "-1", Field(&Settings::SoundVolume), 0.0},
      {"app.sound_volume", "x", Field(&Settings::SoundVolume), 1.0},
      {"app.sound_volume", "", Field(&Settings::SoundVolume), 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} = {}", c.key, c.stored ? support::Quote(*c.stored) : "absent"));
    auto opened = store::Open("");  // in memory: a fresh table per case
    ASSERT_TRUE(opened.has_value());
    store::Store& st = **opened;
    // With nullopt nothing is written, and the key stays as a fresh store has it.
    if (c.stored) {
      ASSERT_TRUE(st.SettingSet(c.key, *c.stored).has_value());
    }
    auto s = LoadSettings(st);
    // Compared as text, so a failure prints the two values in readable form instead of a variant.
    EXPECT_EQ(Show(c.field(*s)), Show(c.want));
  }
}

TEST(SettingsReadersTest, AtoiUI) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The bounds come in pairs: 9223372036854775807 is exact and one more saturates to the same
  // result. The lowest value, -9223372036854775808, is exact as well, although its digits alone
  // exceed the largest int64, so a parser cannot simply read the digits and negate them. Blanks
  // are skipped before the sign but not after it: "- 1" has no digit where one is needed and gives
  // nullopt.
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  } cases[] = {
      {"42", 42},
      {"+7", 7},
      {"-7", -7},
      {" \t 60", 60},
      {"60s", 60},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"123456789012345678901234567890", kMax},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(support::Quote(c.text));
    EXPECT_EQ(atoiUI(c.text), c.want);
  }
}

TEST(SettingsReadersTest, SoundVolumeFromSetting) {
  // The value 1 is still a fraction, and anything above it is a percentage: "1" gives 1, but "1.5"
  // gives 1.5 / 100 = 0.015. Unlike atoiUI, this reader wants the whole text to be a number, so
  // "0.5x" and " 0.5" give 1. Overflow follows the sign: "1e400" ends at the cap 1, "-1e400" at 0.
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"0.35", 0.35}, {"1", 1},    {"0", 0},    {"50", 0.5},     {"250", 1},     {"100", 1},
      {"-1", 0},      {"x", 1},    {"", 1},     {"NaN", 1},      {"nan", 1},     {"1e400", 1},
      {"-1e400", 0},  {"0.5x", 1}, {" 0.5", 1}, {"+0.25", 0.25}, {"1.5", 0.015},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(support::Quote(c.text));
    // Allows a few units in the last place, since a percentage goes through a division.
    EXPECT_DOUBLE_EQ(soundVolumeFromSetting(c.text), c.want);
  }
}

// ---- Writing ----

std::map<std::string, std::string> DefaultTable() {
  // One text for each key of the record, in a map ordered by key and not in write order. A new key
  // of the record belongs here too: the size is checked against kSettingsKeyCount, and
  // AnUnchangedSaveWritesNothing goes through the table by these keys.
  return {
      {"app.language", "zh"},
      {"app.theme", "auto"},
      {"app.hotkey", "Alt+C"},
      {"app.search_hotkey", "Alt+F"},
      {"app.autostart", "false"},
      {"app.deduplication", "true"},
      {"app.persistence", "true"},
      {"app.max_history", "500"},
      {"app.auto_paste", "false"},
      {"app.split_view", "false"},
      {"app.delete_after_paste", "false"},
      {"app.move_to_top_after_paste", "false"},
      {"app.click_copy_only", "false"},
      {"app.privacy_protection", "false"},
      {"app.privacy_protection_kinds", "phone,idcard,email,secret"},
      {"app.privacy_protection_custom_rules", ""},
      {"app.sequential_mode", "false"},
      {"app.sequential_hotkey", "Alt+V"},
      {"app.plain_paste_hotkey", "Alt+Shift+V"},
      {"app.quick_paste_modifier", "disabled"},
      {"app.arrow_key_selection", "true"},
      {"app.capture_files", "true"},
      {"app.capture_rich_text", "false"},
      {"app.emoji_favorites", "null"},
      {"app.sound_enabled", "true"},
      {"app.sound_paste_enabled", "true"},
      {"app.sound_volume", "1"},
      {"app.edge_docking", "false"},
      {"cloud_sync_enabled", "false"},
      {"cloud_sync_webdav_url", ""},
      {"cloud_sync_webdav_username", ""},
      {"cloud_sync_webdav_base_path", "kavri-sync"},
      {"cloud_sync_interval_sec", "120"},
      {"cloud_sync_snapshot_interval_min", "720"},
      {"cloud_sync_content_prefs", R"({"text":true,"image":true,"file_path":true,"emoji":true})"},
      {"mqtt_enabled", "false"},
      {"mqtt_server", ""},
      {"mqtt_port", "443"},
      {"mqtt_username", ""},
      {"mqtt_topic", ""},
      {"mqtt_notification_enabled", "true"},
      {"e2e_key_fingerprint", ""},
  };
}

TEST_F(SettingsTest, AnUnchangedRecordWritesNothingToAFreshTable) {
  ASSERT_EQ(DefaultTable().size(), kSettingsKeyCount);
  // A fresh store can already hold entries of its own, so the result is compared with this
  // snapshot and not with an empty table.
  auto before = store_->SettingsAll();
  ASSERT_TRUE(before.has_value());
  // "00300" reads as 300, whose written form is "300": still no change of the
  // record's, so another writer's newer text would not be replaced by it.
  Set("app.max_history", "00300");
  auto s = LoadSettings(*store_);
  s->Save(*store_);
  auto after = store_->SettingsAll();
  ASSERT_TRUE(after.has_value());
  (*before)["app.max_history"] = "00300";
  // Comparing whole tables also catches a default written for a key that was absent before.
  EXPECT_EQ(*after, *before);
}

TEST_F(SettingsTest, WrittenForms) {
  auto s = LoadSettings(*store_);
  s->Language = "tw";
  s->Theme = "dark";
  s->Autostart = true;
  s->Dedup = false;
  // Zero means no limit and is a value like any other: it must be stored as "0", not skipped or
  // replaced by the default.
  s->MaxHistory = 0;
  s->PrivacyKinds = {"url", "password"};
  // The rules are joined by line feeds and not commas, as a comma can be part of a regular
  // expression.
  s->PrivacyCustomRules = {"\\d{6}", "token=\\w+"};
  s->EmojiFavorites = {"C:\\pics\\a<b>.png", "d.gif"};
  // Small enough that a general number format would switch to an exponent such as 1e-07; the
  // stored form has to be plain decimal.
  s->SoundVolume = 0.0000001;
  s->CloudSyncURL = "https://dav.example/remote.php";
  s->CloudSyncIntervalSec = 60;
  s->CloudSyncContent = {true, false, true, false};
  s->MqttPort = 8883;
  s->E2EFingerprint = "AB12-CD34";
  // Taken after the fields were set but before Save. Setting a field does not touch the table, so
  // this is still the table as loaded.
  auto before = store_->SettingsAll();
  ASSERT_TRUE(before.has_value());
  s->Save(*store_);

  auto want = *before;  // the keys the record did not change stay as they were
  want["app.language"] = "tw";
  want["app.theme"] = "dark";
  want["app.autostart"] = "true";
  want["app.deduplication"] = "false";
  want["app.max_history"] = "0";
  want["app.privacy_protection_kinds"] = "url,password";
  want["app.privacy_protection_custom_rules"] = "\\d{6}\ntoken=\\w+";
  want["app.emoji_favorites"] = R"(["C:\\pics\\a\u003cb\u003e.png","d.gif"])";
  want["app.sound_volume"] = "0.0000001";
  want["cloud_sync_webdav_url"] = "https://dav.example/remote.php";
  want["cloud_sync_interval_sec"] = "60";
  want["cloud_sync_content_prefs"] =
      R"({"text":true,"image":false,"file_path":true,"emoji":false})";
  want["mqtt_port"] = "8883";
  want["e2e_key_fingerprint"] = "AB12-CD34";
  auto all = store_->SettingsAll();
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, want);

  // And it reads back as written.
  auto back = LoadSettings(*store_);
  EXPECT_EQ(back->MaxHistory, 0);
  // The escaped brackets and doubled backslashes have to turn back into the original path.
  EXPECT_EQ(back->EmojiFavorites, s->EmojiFavorites);
  EXPECT_EQ(back->PrivacyCustomRules, s->PrivacyCustomRules);
  EXPECT_EQ(back->SoundVolume, 0.0000001);
  EXPECT_EQ(back->Theme, "dark");
}

TEST_F(SettingsTest, VolumeTexts) {
  // All cases share one table, and each volume differs from the one before it, so each Save has a
  // change to write. The order matters: with 1 first, the field would equal the default, and
  // nothing would be stored.
  struct Case {
    double volume;
    const char* want;
  } cases[] = {{0.35, "0.35"},
               {1, "1"},
               {0, "0"},
               {0.0000001, "0.0000001"},
               {0.1 + 0.2, "0.30000000000000004"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto s = LoadSettings(*store_);
    s->SoundVolume = c.volume;
    s->Save(*store_);
    EXPECT_EQ(Get("app.sound_volume"), c.want);
    // Exact equality on purpose: the text must carry enough digits to give the same double again.
    // For 0.1 + 0.2 that takes all of 0.30000000000000004, as a shorter "0.3" is another double.
    EXPECT_EQ(LoadSettings(*store_)->SoundVolume, c.volume);
  }
}

TEST_F(SettingsTest, ANoLimitHistoryIsKept) {
  Set("app.max_history", "300");
  auto s = LoadSettings(*store_);
  ASSERT_EQ(s->MaxHistory, 300);
  s->MaxHistory = 0;
  s->Save(*store_);
  // A zero must not be taken for "not set" on the way back, which would give 500.
  EXPECT_EQ(LoadSettings(*store_)->MaxHistory, 0);
  // A negative limit is no setting: the stored one stays.
  s->MaxHistory = -1;
  s->Save(*store_);
  // If "-1" were stored, the next load would reject the sign and give 500, turning no limit into a
  // limit.
  EXPECT_EQ(Get("app.max_history"), "0");
}

TEST_F(SettingsTest, SavingAnOldRecordKeepsNewerValuesOfOtherKeys) {
  auto s = LoadSettings(*store_);
  s->Save(*store_);  // the first save fills the table
  // Another writer (the sync engine, another record) meanwhile.
  Set("app.theme", "dark");
  Set("app.emoji_favorites", R"(["/a.png"])");
  // The only field that changes: its form is now "false" against the remembered "true". The theme
  // is "auto" both in the field and in memory, so the "dark" stored by the other writer is not
  // touched.
  s->SoundEnabled = false;
  s->Save(*store_);
  EXPECT_EQ(Get("app.theme"), "dark");
  EXPECT_EQ(Get("app.emoji_favorites"), R"(["/a.png"])");
  EXPECT_EQ(Get("app.sound_enabled"), "false");
  // A key the record itself changes is written even when another writer set
  // it since.
  Set("app.sound_enabled", "true");
  s->SoundEnabled = true;
  s->Save(*store_);  // the record's text for it is "false": "true" differs
  EXPECT_EQ(Get("app.sound_enabled"), "true");
}

TEST_F(SettingsTest, AnUnchangedSaveWritesNothing) {
  auto s = LoadSettings(*store_);
  s->Save(*store_);
  // Gives each key a text the record would not write itself, so a single write by the next Save
  // would show.
  for (const auto& [key, value] : DefaultTable()) Set(key, "other " + value);
  s->Save(*store_);
  auto all = store_->SettingsAll();
  ASSERT_TRUE(all.has_value());
  for (const auto& [key, value] : DefaultTable()) {
    SCOPED_TRACE(key);
    EXPECT_EQ((*all)[key], "other " + value);
  }
  // A record loaded from a table that already holds its forms writes nothing
  // either.
  auto other = LoadSettings(*store_);
  // Stored after `other` was loaded. Save compares the language with what `other` read, finds no
  // change and leaves "en" alone.
  Set("app.language", "en");
  other->Save(*store_);
  EXPECT_EQ(Get("app.language"), "en");
}

TEST_F(SettingsTest, AFailedWriteIsTriedAgainByTheNextSave) {
  // Needs a file, because the test closes the store and looks for the same table in a new one.
  OnFile();
  auto s = LoadSettings(*store_);
  s->Save(*store_);
  s->Theme = "dark";
  // From here on the store refuses writes, which stands in for any failing write.
  ASSERT_TRUE(store_->Close().has_value());
  s->Save(*store_);  // every write fails, silently
  store_ = Open(dir_.File("kavri.db"));
  // Neither Save has stored a theme: the first had no change to write, the second failed.
  EXPECT_EQ(Get("app.theme"), std::nullopt);
  // The same record with the reopened store. Had the failed write been remembered as done, "dark"
  // would equal the remembered form and never reach the table.
  s->Save(*store_);
  EXPECT_EQ(Get("app.theme"), "dark");
}

TEST_F(SettingsTest, ResetDefaultsCoversOnlyItsFields) {
  auto s = LoadSettings(*store_);
  // Each field is first moved off its default. Otherwise a field that was kept and one that was
  // reset could not be told apart.
  s->Theme = "dark";
  s->MqttEnabled = true;
  s->SoundVolume = 0.5;
  s->E2EFingerprint = "AB12-CD34";
  s->CloudSyncURL = "https://dav.example";
  s->EmojiFavorites = {"/a.png"};
  s->Language = "en";
  s->MaxHistory = 0;
  s->PrivacyKinds = {"url"};
  s->QuickPasteModifier = "alt";
  s->CaptureFiles = false;
  resetDefaults(*s);
  EXPECT_EQ(s->Theme, "dark");
  EXPECT_TRUE(s->MqttEnabled);
  EXPECT_EQ(s->SoundVolume, 0.5);
  EXPECT_EQ(s->E2EFingerprint, "AB12-CD34");
  EXPECT_EQ(s->CloudSyncURL, "https://dav.example");
  // The favorites are among the fields the reset clears, even though they are a list the user
  // built up.
  EXPECT_TRUE(s->EmojiFavorites.empty());
  EXPECT_EQ(s->Language, "zh");
  EXPECT_EQ(s->MaxHistory, 500);
  EXPECT_EQ(s->PrivacyKinds, (Strings{"phone", "idcard", "email", "secret"}));
  EXPECT_EQ(s->QuickPasteModifier, "disabled");
  EXPECT_TRUE(s->CaptureFiles);
}

TEST_F(SettingsTest, LoadContentPrefs) {
  auto p = loadContentPrefs(*store_);  // the store's own seed
  EXPECT_TRUE(p.Text && p.Image && p.FilePath && p.Emoji);
  // Only one member is given; the three missing ones have to stay on.
  Set("cloud_sync_content_prefs", R"({"file_path":false})");
  p = loadContentPrefs(*store_);
  EXPECT_TRUE(p.Text && p.Image && !p.FilePath && p.Emoji);
}

// ---- Secrets ----

class SecretsTest : public SettingsTest {
 protected:
  // Each test has a driver of its own, so no secret carries over from one test to the next. The
  // installation is declared second and thus ends before the driver it refers to.
  nodra::app::Driver driver_;
  nodra::app::DriverInstallation installed_ = nodra::app::InstallDriver(driver_);
};

// Reads one account without LoadSecrets, which turns a missing entry into the empty text. Here a
// missing entry is nullopt, so a test can see that it was really deleted. Any other read failure
// gives nullopt too.
std::optional<std::string> Stored(const std::string& account) {
  auto v = nodra::app::LoadSecret("kavri", account);
  if (!v) return std::nullopt;
  return std::string(v->begin(), v->end());
}

TEST_F(SecretsTest, RoundTripDeleteAndRefusal) {
  Secrets in{"dav pass", "mqtt pass", "e2e key text"};
  ASSERT_TRUE(in.SaveSecrets().has_value());
  EXPECT_EQ(Stored("webdav_password"), "dav pass");
  EXPECT_EQ(Stored("mqtt_password"), "mqtt pass");
  EXPECT_EQ(Stored("e2e_key"), "e2e key text");
  Secrets out = LoadSecrets();
  EXPECT_EQ(out.WebDAVPassword, "dav pass");
  EXPECT_EQ(out.MQTTPassword, "mqtt pass");
  EXPECT_EQ(out.E2EKey, "e2e key text");

  // An empty secret removes its entry; the others are written again.
  out.MQTTPassword.clear();
  out.E2EKey = "new key";
  ASSERT_TRUE(out.SaveSecrets().has_value());
  EXPECT_EQ(Stored("mqtt_password"), std::nullopt);
  EXPECT_EQ(Stored("e2e_key"), "new key");
  // Through LoadSecrets the deleted entry is simply an empty password, not an error.
  EXPECT_EQ(LoadSecrets().MQTTPassword, "");

  // Too long: refused, the stored one stays, the later secrets are still
  // written, and the failure comes back.
  Secrets big{std::string(2049, 'p'), "m2", "k2"};
  auto st = big.SaveSecrets();
  ASSERT_FALSE(st.has_value());
  // The text names the account and the size but not the secret itself, so the error can be shown
  // or logged without giving it away.
  EXPECT_EQ(st.error().Message(),
            "uiapp: store secret webdav_password: app: a secret is 1 to 2048 bytes, got 2049");
  EXPECT_EQ(Stored("webdav_password"), "dav pass");
  EXPECT_EQ(Stored("mqtt_password"), "m2");
  EXPECT_EQ(Stored("e2e_key"), "k2");
  // Exactly 2048 bytes is fine.
  big.WebDAVPassword.resize(2048);
  // The limit is inclusive: cut from 2049 to 2048 bytes, the same password is accepted.
  EXPECT_TRUE(big.SaveSecrets().has_value());
  EXPECT_EQ(LoadSecrets().WebDAVPassword, big.WebDAVPassword);
}

TEST_F(SecretsTest, NoSecretReachesTheDatabaseFiles) {
  // The search below reads the database's bytes from disk, which an in-memory store does not have.
  OnFile();
  // Long, distinctive texts, so that a match in the file could not be chance.
  const Secrets secrets{"webdav-Secret-7731", "mqtt-Secret-2294", "e2e-Secret-key-5519"};
  ASSERT_TRUE(secrets.SaveSecrets().has_value());
  auto s = LoadSettings(*store_);
  s->CloudSyncEnabled = true;
  s->CloudSyncUser = "alice";
  s->MqttEnabled = true;
  s->E2EFingerprint = "9F3A-11C2";
  s->Save(*store_);
  s->Save(*store_);

  std::string bytes;
  // SQLite may keep recent writes in the -wal file while the database is open, so both are
  // searched. A file that is not there adds no bytes.
  for (const char* name : {"kavri.db", "kavri.db-wal"}) {
    std::ifstream in(dir_.path() / name, std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(bytes.empty());
  // Shows that the search can find what was saved: without this match, not finding the secrets
  // would prove nothing.
  EXPECT_NE(bytes.find("9F3A-11C2"), std::string::npos);
  for (const std::string& secret : {secrets.WebDAVPassword, secrets.MQTTPassword, secrets.E2EKey}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
}

#ifdef _WIN32
// Against the system's own credential store, through the Windows backend's
// desktop services (a run installs them; this test has no run): no driver.
TEST(CredentialStoreTest, SecretsRoundTrip) {
  // Installs the services in the constructor and removes them in the destructor, so they are taken
  // out again even when a failed ASSERT leaves the test early.
  struct installed {
    installed() { nodra::platform::SetDesktopServices(nodra::windows::NewDesktopServices()); }
    ~installed() { nodra::platform::SetDesktopServices(nullptr); }
  } backend;
  const Secrets in{"dav pass", "mqtt pass", "e2e key"};
  ASSERT_TRUE(in.SaveSecrets().has_value());
  Secrets out = LoadSecrets();
  EXPECT_EQ(out.WebDAVPassword, in.WebDAVPassword);
  EXPECT_EQ(out.MQTTPassword, in.MQTTPassword);
  EXPECT_EQ(out.E2EKey, in.E2EKey);
  out.MQTTPassword.clear();
  ASSERT_TRUE(out.SaveSecrets().has_value());
  auto gone = nodra::app::LoadSecret("kavri", "mqtt_password");
  ASSERT_FALSE(gone.has_value());
  // Checks the kind of the error: a store that could not be read at all would also give no value,
  // but would not mean the entry was deleted.
  EXPECT_TRUE(support::Is(gone.error(), nodra::app::kErrSecretNotFound));
  // The two empty secrets ask for deletion, and the MQTT entry is already gone. The error that
  // comes back must still be the one for the oversized password.
  Secrets big{std::string(2049, 'p'), "", ""};
  auto st = big.SaveSecrets();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(),
            "uiapp: store secret webdav_password: app: a secret is 1 to 2048 bytes, got 2049");
  EXPECT_EQ(LoadSecrets().WebDAVPassword, "dav pass");
  // Empty secrets delete all three entries, so the test leaves none behind in the system's store.
  // Two of them no longer exist at this point, so deleting a missing entry has to count as
  // success.
  ASSERT_TRUE(Secrets{}.SaveSecrets().has_value());
}
#endif

}  // namespace
}  // namespace kavri::uiapp
