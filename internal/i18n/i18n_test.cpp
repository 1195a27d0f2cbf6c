/*
 * Checks the key table and the lookup over it in two ways: some tests read Rows() directly to pin
 * the key list and compare the three texts of a row, and the others go through Set, Current and T.
 * The language is one setting shared by the whole process, so the fixture puts it back to zh
 * around each test, and a test that needs another language calls Set before T. The last test runs
 * reader threads while the main one switches the language, and accepts any of a row's three texts,
 * since a reader cannot know which language was current.
 */
#include "internal/i18n/i18n.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/crypto/crypto.h"

namespace kavri::i18n {
namespace {

// SetUp makes a test independent of the language an earlier one left behind. TearDown also runs
// when an ASSERT ends a test body early, so no later test in the process inherits a foreign
// language.
class I18nTest : public ::testing::Test {
 protected:
  void SetUp() override { Set(kZh); }
  void TearDown() override { Set(kZh); }
};

// Picks the expected column straight from the row, without the atomic index or the member table
// that T uses, so a mix-up of columns there shows as a difference. Anything but en and tw falls
// through to zh.
std::string_view TextOf(const Row& row, Locale locale) {
  if (locale == kEn) return row.en;
  if (locale == kTw) return row.tw;
  return row.zh;
}

// Guards the table as a list: its size, that no key comes twice, and the exact keys in their
// order. The texts play no part, so rewording one leaves this test alone, while adding, renaming
// or moving a key changes the digest.
TEST_F(I18nTest, TheKeyList) {
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 924u);
  std::set<std::string_view> unique;
  std::string joined;
  for (const Row& row : rows) {
    unique.insert(row.key);
    // The separator goes between keys and not after the last one. Without it, "ab" followed by "c"
    // would give the same bytes as "a" followed by "bc", and the digest could not tell the two
    // lists apart.
    if (!joined.empty()) joined += '\n';
    joined += row.key;
  }
  // A set drops repeats, so one key listed twice would leave 923 unique keys against 924 rows.
  EXPECT_EQ(unique.size(), rows.size());
  // The keys, their order and spelling, pinned as one digest.
  auto digest = support::crypto::Sha256(joined);
  // HexLower writes lower-case digits, so the expected value must be in lower case too. A
  // deliberate change of the key list needs a new value here, and a new count above if the number
  // of keys changed.
  EXPECT_EQ(support::crypto::HexLower(digest),
            "d2f7ac6c25e874df5c07837e1e61c9b1220f0f16da34022435d53f4f2f7fa8bb");
}

// Callers fill placeholders in by name, so a translation that lacks or misspells one would not
// take the value. The names are compared as sets: each language may put them in its own order or
// repeat one.
TEST_F(I18nTest, EveryKeyHasThreeTextsWithTheSamePlaceholders) {
  // The names a text may use. A new placeholder has to be added here as well as to the texts; this
  // catches a name misspelt alike in all three languages, which the comparison between languages
  // would let through.
  static const std::set<std::string> kNames = {
      "{n}",     "{source}",   "{e}",      "{path}",       "{hotkey}",      "{x}",
      "{tag}",   "{scanned}",  "{name}",   "{version}",    "{unsupported}", "{t}",
      "{total}", "{imported}", "{failed}", "{duplicates}", "{current}",     "{count}"};
  // Finds braces around one or more lower-case letters or underscores: {path} matches, while {},
  // {N} and {1} are passed over as plain text.
  const std::regex placeholder(R"(\{[a-z_]+\})");
  auto names = [&](std::string_view text) {
    std::set<std::string> out;
    // The regex iterator works on std::string iterators and keeps referring to the characters, so
    // the view is copied into a string that outlives the loop.
    std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), placeholder);
         it != std::sregex_iterator(); ++it) {
      // A repeated name goes in once. The match keeps its braces, which is why the entries of
      // kNames carry them too.
      out.insert(it->str());
    }
    return out;
  };
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.key);
    // Emptiness is checked on the row itself because T would hide it: for an empty en text it
    // returns the zh text, and if that is empty as well, the key.
    EXPECT_FALSE(row.zh.empty());
    EXPECT_FALSE(row.en.empty());
    EXPECT_FALSE(row.tw.empty());
    const auto zh = names(row.zh);
    EXPECT_EQ(names(row.en), zh);
    EXPECT_EQ(names(row.tw), zh);
    // Going through the zh names is enough, since the two comparisons above tie the en and tw
    // names to the same set.
    for (const std::string& name : zh) EXPECT_TRUE(kNames.contains(name)) << name;
  }
}

// Texts the windows, the tray and the notices quote; empty: not quoted.
TEST_F(I18nTest, QuotedTexts) {
  // The texts stand in the order en, zh, tw, which is not the zh, en, tw order of Row; a swapped
  // pair still compiles, as all the fields have the same type.
  struct Case {
    const char* key;
    const char* en;
    const char* zh;
    const char* tw;
  } cases[] = {
      {"app_name", "Kavri", "Kavri", "Kavri"},
      {"tray_tooltip", "Kavri", "Kavri", "Kavri"},
      {"tray_open", "Open Kavri", "打开 Kavri", ""},
      {"emoji_panel", "Stickers", "表情包", ""},
      {"tag_manager", "Tag Manager", "标签管理", ""},
      {"tray_settings", "Settings…", "设置…", ""},
      {"sync_now", "Sync now", "立即同步", ""},
      {"tray_pause", "Pause Recording", "暂停记录", ""},
      {"clear_history", "Clear History", "清空记录", ""},
      {"tray_check_update", "Check for Updates…", "检查更新…", ""},
      {"tray_help", "Help", "使用帮助", ""},
      {"settings_about", "About", "关于", ""},
      {"tray_quit", "Quit Kavri", "退出 Kavri", "結束 Kavri"},
      {"update_downloading", "Downloading update...", "正在下载更新…", ""},
      {"new_version_found", "New Version Found", "有新版本", ""},
      {"update_up_to_date", "Up to date", "已是最新版本", ""},
      {"update_error_message",
       "Something went wrong while updating, possibly due to the network or system permissions. "
       "Try downloading the latest version from the website.",
       "更新失败，请到官网下载最新版。", ""},
      {"emoji_group_frequent", "Frequently Used", "常用", ""},
      {"emoji_group_smileys", "Smileys", "表情", ""},
      {"emoji_group_people", "People", "人物", ""},
      {"emoji_group_gestures", "Gestures", "手势", ""},
      {"emoji_group_animals", "Animals", "动物", ""},
      {"emoji_group_food", "Food", "美食", ""},
      {"emoji_group_activities", "Activities", "活动", ""},
      {"emoji_group_travel", "Travel", "旅行", ""},
      {"emoji_group_objects", "Objects", "物品", ""},
      {"emoji_group_symbols", "Symbols", "符号", ""},
      {"copied_to_clipboard", "Copied", "", ""},
      {"ft_yesterday", "Yesterday", "", ""},
      {"all_types", "All types", "", ""},
      {"type_text", "Text", "", ""},
      {"type_code", "Code", "", ""},
      {"type_url", "URL", "", ""},
      {"type_rich_text", "Rich Text", "", ""},
      {"type_image", "Image", "", ""},
      {"type_file", "File", "", ""},
      {"type_video", "Video", "", ""},
      {"source_unknown", "Unknown", "", ""},
      {"search_placeholder", "Search clipboard...", "", ""},
      {"clear_search", "Clear search", "", ""},
      {"settings", "Settings", "", ""},
      {"search", "Search...", "", ""},
      {"no_items", "No items", "", ""},
      {"detail_pane", "Details", "", ""},
      {"load_more", "Load More", "", ""},
      {"copy", "Copy", "", ""},
      {"pin", "Pin", "", ""},
      {"unpin", "Unpin", "", ""},
      {"delete", "Delete", "", ""},
      {"edit_note", "Edit Note", "", ""},
      {"detail_empty", "Select an item to see its details", "", ""},
      {"pin_sticker", "Pin to Screen", "", ""},
      {"pin_sticker_desc", "Pin this image as a floating desktop sticker", "", ""},
      {"detail_truncated", "Showing the first {n} characters", "", ""},
      {"open_file_location", "Open file", "", ""},
      {"reveal_in_folder", "Show in folder", "", ""},
      {"add_tag", "Add Tag", "", ""},
      {"detail_note", "Note", "", ""},
      {"note_placeholder", "Add a note… (⌘/Ctrl+Enter to save, Esc to cancel)", "", ""},
      {"confirm", "Confirm", "", ""},
      {"rename", "Rename", "", ""},
      {"emoji_tab", "Emoji", "", ""},
      {"emoji_favorites", "Favorites", "", ""},
      {"emoji_favorites_empty", "No favorites yet", "", ""},
      {"emoji_favourite_clipboard", "Favourite clipboard image", "", ""},
      {"close_sticker", "Close Sticker (Esc / Double-click)", "", ""},
      {"third_party_import_file_type", "Clipboard database", "", ""},
      {"export_data", "Export data", "", ""},
      {"import_data", "Import data", "", ""},
      {"third_party_import_choose", "Choose a clipboard database", "", ""},
      {"third_party_import_not_detected", "Not found automatically · choose manually", "", ""},
      {"general_settings", "General Settings", "", ""},
      {"language", "Language", "", ""},
      {"language_hint", "The interface language.", "", ""},
      {"theme", "Theme", "", ""},
      {"theme_auto", "Automatic", "", ""},
      {"theme_light", "Light", "", ""},
      {"theme_dark", "Dark", "", ""},
      {"theme_hint", "Dark / light / automatic (follow the system).", "", ""},
      {"autostart", "Launch at Startup", "", ""},
      {"autostart_hint", "Start Kavri when you sign in.", "", ""},
      {"edge_docking", "Edge Docking", "", ""},
      {"edge_docking_hint", "Auto-hide window when near screen edges, slide out on hover", "", ""},
      {"clipboard_settings", "Clipboard", "", ""},
      {"merge_duplicates", "Merge Duplicates", "", ""},
      {"merge_duplicates_hint",
       "Copying the same content again does not add a record —\nthe existing one moves to the top "
       "and its time is refreshed.",
       "", ""},
      {"persistent_storage", "Persistent Storage", "", ""},
      {"persistent_storage_hint", "History is only kept in memory when disabled.", "", ""},
      {"max_history", "History limit", "", ""},
      {"max_history_hint",
       "How many records to keep; 0 means no limit. The oldest unpinned, untagged records go "
       "first.",
       "", ""},
      {"capture_files", "Capture file copies", "", ""},
      {"capture_files_hint", "Record copied files.", "", ""},
      {"capture_rich_text", "Capture formatted text", "", ""},
      {"capture_rich_text_hint", "Keeps formatting such as bold and color when you paste.", "", ""},
      {"auto_paste", "Auto-paste after copy", "", ""},
      {"auto_paste_hint", "Paste the latest entry at the cursor right away.", "", ""},
      {"sound_effects", "Copy Sound", "", ""},
      {"sound_effects_hint", "Play a sound when you copy.", "", ""},
      {"paste_sound", "Paste Sound", "", ""},
      {"paste_sound_hint", "Also play a sound when you paste.", "", ""},
      {"sound_volume", "Volume Control", "", ""},
      {"sound_volume_hint", "Notification volume, 0–100.", "", ""},
      {"settings_section_paste", "Paste", "", ""},
      {"delete_after_paste", "Delete After Paste", "", ""},
      {"delete_after_paste_hint",
       "Normal items are removed after paste; pinned or tagged items stay.", "", ""},
      {"move_to_top_after_paste", "Move Pasted Item to Top", "", ""},
      {"move_to_top_after_paste_hint", "Only the pasted item moves; other ordering stays the same.",
       "", ""},
      {"click_copy_only", "Click Only Copies", "", ""},
      {"click_copy_only_hint",
       "Clicking or pressing Enter only copies the record and closes the panel —\nyou paste it "
       "yourself.\nThe quick-paste shortcuts are unaffected.",
       "", ""},
      {"arrow_key_selection", "Arrow Key Selection", "", ""},
      {"arrow_key_selection_hint", "Up/Down to move, Enter to paste, Shift+Enter to copy only.", "",
       ""},
      {"settings_section_privacy", "Privacy", "", ""},
      {"privacy_protection", "Hide Sensitive Content", "", ""},
      {"privacy_protection_hint",
       "Blurs content that may hold private details —\nphone numbers, IDs, addresses and "
       "keys.\nMatching records get a “sensitive” tag you can filter by.",
       "", ""},
      {"privacy_kind_url", "Link / URL", "", ""},
      {"privacy_kind_url_hint", "Links and URLs.", "", ""},
      {"privacy_kind_phone", "Phone", "", ""},
      {"privacy_kind_phone_hint", "Phone numbers.", "", ""},
      {"privacy_kind_idcard", "ID Card", "", ""},
      {"privacy_kind_idcard_hint", "ID card numbers.", "", ""},
      {"privacy_kind_email", "Email", "", ""},
      {"privacy_kind_email_hint", "Email addresses.", "", ""},
      {"privacy_kind_secret", "Key/Token", "", ""},
      {"privacy_kind_secret_hint", "Includes tokens and other access credentials.", "", ""},
      {"privacy_kind_password", "Password", "", ""},
      {"privacy_kind_password_hint", "password= style key-value pairs.", "", ""},
      {"privacy_protection_custom_rules", "Custom Rules", "", ""},
      {"settings_section_shortcuts", "Shortcuts", "", ""},
      {"hotkey_click_hint", "Click to record", "", ""},
      {"global_hotkey", "Open Clipboard Hotkey", "", ""},
      {"search_hotkey_label", "Search Hotkey", "", ""},
      {"sequential_paste_hotkey_label", "Sequential Paste Hotkey", "", ""},
      {"plain_paste_hotkey_label", "Paste as Plain Text Hotkey", "", ""},
      {"hotkey_recording", "Press the new shortcut…", "", ""},
      {"hotkey_conflict_field", "Shortcut already taken", "", ""},
      {"record_hotkey", "Record", "", ""},
      {"quick_paste_modifier", "Number Quick Paste", "", ""},
      {"quick_paste_modifier_alt", "Alt", "", ""},
      {"quick_paste_modifier_ctrl", "Ctrl", "", ""},
      {"quick_paste_modifier_shift", "Shift", "", ""},
      {"quick_paste_modifier_win", "Win", "", ""},
      {"quick_paste_modifier_disabled", "Disabled", "", ""},
      {"data_management", "Data Management", "", ""},
      {"open_data_folder", "Open data folder", "", ""},
      {"third_party_import", "Migrate from another clipboard", "", ""},
      {"third_party_import_result",
       "{source}: scanned {scanned}, imported {imported}, skipped {duplicates} duplicates, "
       "{unsupported} unsupported, {failed} failed.",
       "", ""},
      {"secure_transfer_password", "Password", "", ""},
      {"secure_transfer_password_placeholder", "Export password", "", ""},
      {"secure_transfer_password_hint",
       "The password for exported/imported files, 12–1024 characters. Both devices must use the "
       "same one.",
       "", ""},
      {"secure_transfer_desc_short", "Exported {t} / excluded {e}", "", ""},
      {"clear_confirm_title", "Clear History", "", ""},
      {"clear_confirm_message",
       "Pinned and tagged items are kept; everything else will be removed.", "", ""},
      {"cancel", "Cancel", "", ""},
      {"clear_confirm_action", "Clear", "", ""},
      {"sync_settings_group", "WebDAV sync", "", ""},
      {"cloud_sync_enable", "Enable WebDAV sync", "", ""},
      {"cloud_sync_webdav_url", "WebDAV URL", "", ""},
      {"cloud_sync_webdav_username", "WebDAV Username", "", ""},
      {"cloud_sync_webdav_username_placeholder", "The WebDAV account, e.g. admin", "", ""},
      {"cloud_sync_webdav_username_hint", "The account you log in to WebDAV with.", "", ""},
      {"cloud_sync_webdav_password", "WebDAV Password", "", ""},
      {"cloud_sync_webdav_password_placeholder", "Required by most services", "", ""},
      {"cloud_sync_webdav_password_hint",
       "The WebDAV login password. On Synology, Nutstore and similar, an app-specific password is "
       "recommended.",
       "", ""},
      {"cloud_sync_webdav_base_path", "WebDAV Sync Path", "", ""},
      {"cloud_sync_webdav_base_path_hint",
       "The subdirectory sync files live in; created when missing. Each device gets its own "
       "subdirectory, so they never overwrite each other.",
       "", ""},
      {"cloud_sync_interval", "Incremental Sync Interval (sec)", "", ""},
      {"cloud_sync_interval_hint",
       "How often new records are checked for, in seconds (5–3600). Lower is more immediate, "
       "higher saves traffic.",
       "", ""},
      {"cloud_sync_snapshot_interval", "Full Sync Interval (min)", "", ""},
      {"cloud_sync_snapshot_interval_hint",
       "How often this device's full history is uploaded, in minutes (5–1440). Incremental sync of "
       "new records is unaffected — other devices' updates are checked every cycle.",
       "", ""},
      {"mqtt_settings", "MQTT live push", "", ""},
      {"mqtt_enable", "Enable MQTT", "", ""},
      {"mqtt_server", "Server", "", ""},
      {"mqtt_port", "Port", "", ""},
      {"mqtt_port_hint", "The broker port. 1883 is plain, 8883 is TLS.", "", ""},
      {"mqtt_username", "Username", "", ""},
      {"mqtt_username_placeholder", "Broker account; empty when it needs no auth", "", ""},
      {"mqtt_username_hint", "The broker account; leave empty when it needs no auth.", "", ""},
      {"mqtt_password", "Password (Optional)", "", ""},
      {"mqtt_password_placeholder", "Broker password; empty when it needs no auth", "", ""},
      {"mqtt_password_hint", "The broker password; leave empty when it needs no auth.", "", ""},
      {"mqtt_topic", "Topic", "", ""},
      {"mqtt_topic_hint",
       "The topic used to publish and subscribe, e.g. kavri/device-name. Give each device its own "
       "topic — anyone who knows it can send and receive.",
       "", ""},
      {"mqtt_notification_enabled", "MQTT Notifications", "", ""},
      {"e2e_encryption", "End-to-end encryption", "", ""},
      {"e2e_key", "Key", "", ""},
      {"e2e_key_placeholder", "Paste a key or generate one", "", ""},
      {"e2e_fingerprint", "Key fingerprint", "", ""},
      {"e2e_generate", "Generate key", "", ""},
      {"e2e_invalid", "That isn't a valid key.", "", ""},
      {"sync_status", "Sync status", "", ""},
      {"cloud_sync_content_scope", "Sync content", "", ""},
      {"sync_content_text", "Text", "", ""},
      {"sync_content_text_hint", "Text, code, links and formatted content.", "", ""},
      {"sync_content_image", "Images", "", ""},
      {"sync_content_image_hint", "Screenshot and image records, thumbnails included.", "", ""},
      {"sync_content_file", "Files", "", ""},
      {"sync_content_file_hint",
       "Path records of files and videos; the files themselves are not transferred.", "", ""},
      {"sync_status_disabled", "Disabled", "", ""},
      {"sync_status_idle", "Up to date", "", ""},
      {"sync_status_last", "Last synced", "", ""},
      {"sync_status_error", "Sync failed", "", ""},
      {"sync_status_syncing", "Syncing", "", ""},
      {"config_qr_reveal", "Show QR code", "", ""},
      {"config_qr_reveal_hint",
       "The code contains the password. Show it only when nobody can see or record your screen.",
       "", ""},
      {"webdav_share_qr_title", "Scan on Mobile", "", ""},
      {"webdav_share_qr_hint",
       "Scan with Kavri mobile Settings to fill WebDAV config. The QR includes the password — "
       "don’t "
       "share screenshots.",
       "", ""},
      {"webdav_share_qr_empty", "Enter the WebDAV URL to generate a scannable config QR.", "", ""},
      {"mqtt_share_qr_title", "Scan on Mobile", "", ""},
      {"mqtt_share_qr_hint",
       "Scan with Kavri mobile Settings to fill MQTT config. The QR includes the password — don’t "
       "share screenshots.",
       "", ""},
      {"mqtt_share_qr_empty", "Enter host and topic to generate a scannable MQTT config QR.", "",
       ""},
      {"e2e_share_qr_title", "Scan to import", "", ""},
      {"e2e_share_qr_hint",
       "Scan with the mobile app to import the key.\nThe code IS the key; do not share the "
       "screenshot.",
       "", ""},
      {"e2e_share_qr_empty", "Shown once a key is set or generated.", "", ""},
      {"about_version", "Current version", "", ""},
      {"about_links", "Resources & feedback", "", ""},
      {"feedback", "Feedback", "", ""},
      {"about_reset_desc", "Restore default settings and keep clipboard history.", "", ""},
      {"reset_defaults", "Reset to Defaults", "", ""},
  };
  for (const Case& c : cases) {
    // Adds the key to a failure message, which would otherwise show only the two texts and the
    // language.
    SCOPED_TRACE(c.key);
    // Only the first pair names its type; the braced ones after it take the element type deduced
    // from it, a locale and a char pointer.
    for (auto [locale, want] : {std::pair{kEn, c.en}, {kZh, c.zh}, {kTw, c.tw}}) {
      // Tests the first character, which is the terminator when no text is expected. Skipping
      // leaves the language as it was, which does no harm because the next expectation sets its
      // own.
      if (!*want) continue;
      Set(locale);
      // T reads the language set just before. It returns a view, so comparing it with the char
      // pointer goes by content and not by address.
      EXPECT_EQ(T(c.key), want) << locale;
    }
  }
}

// The steps build on each other: each Set starts from the language the earlier calls left, so
// moving a step changes what the later expectations mean.
TEST_F(I18nTest, SetAndLookup) {
  // This zh comes from SetUp, whatever language the tests run before in the same process had
  // chosen.
  EXPECT_EQ(Current(), "zh");
  EXPECT_EQ(T("tray_quit"), "退出 Kavri");
  // This is none of the three codes, so Set runs through its loop without storing anything and zh
  // stays.
  Set("fr");
  EXPECT_EQ(Current(), "zh");
  Set("en");
  EXPECT_EQ(Current(), "en");
  EXPECT_EQ(T("tray_quit"), "Quit Kavri");
  Set("EN");  // codes are exact
  EXPECT_EQ(Current(), "en");
  Set("tw");
  EXPECT_EQ(T("tray_quit"), "結束 Kavri");
  Set("");
  // Still tw from the call before: a refused code does not reset the language to zh.
  EXPECT_EQ(Current(), "tw");

  // A key outside the tables comes back as it is, as the caller's own view.
  const std::string unknown = "no_such_key";
  // For an unknown key T returns a view of its argument, so the string must be a named one that
  // outlives got; with a temporary the view would dangle.
  std::string_view got = T(unknown);
  EXPECT_EQ(got, unknown);
  // Equal text would also hold for a copy. Equal addresses show that the view points into the
  // caller's string.
  EXPECT_EQ(got.data(), unknown.data());
  EXPECT_EQ(T(""), "");
  EXPECT_EQ(T("tray_quit "), "tray_quit ");  // no trimming, no prefix match
}

// Looks up each key in each language, 3 times 924 or 2772 calls, and demands the very text stored
// in that key's row.
TEST_F(I18nTest, EveryKeyFindsItsOwnRow) {
  for (Locale locale : {kZh, kEn, kTw}) {
    Set(locale);
    for (const Row& row : Rows()) {
      // A copy, so that the lookup cannot pass by comparing pointers.
      const std::string key(row.key);
      // Comparing addresses is stricter than comparing text: type_text and sync_content_text both
      // read "Text" in English, so a lookup that landed on the wrong one of them would pass a
      // comparison by content.
      ASSERT_EQ(T(key).data(), TextOf(row, locale).data()) << row.key << " " << locale;
    }
  }
}

// Runs T against a concurrent Set. The language may change between a reader's call and its check,
// so a result counts as right when it is one of the three texts of its own row. The readers only
// count mismatches, and the main thread judges the sum after joining them.
TEST_F(I18nTest, LookupsWhileTheLanguageChanges) {
  const auto rows = Rows();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> passes{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because the threads are joined before those locals go out
    // of scope.
    readers.emplace_back([&, t] {
      for (int round = 0; round < 200 && !stop.load(); ++round) {
        // Deals the rows out among the readers: reader 0 takes rows 0, 8, 16 and so on up to 920,
        // reader 1 starts at row 1. With 924 rows the first four readers get 116 each and the
        // other four 115, so together they cover each row once a round.
        for (size_t i = t; i < rows.size(); i += 8) {
          const std::string_view got = T(rows[i].key);
          if (got != rows[i].zh && got != rows[i].en && got != rows[i].tw) wrong.fetch_add(1);
        }
        // Counted after the reader's last row, so the total stands for finished passes.
        passes.fetch_add(1);
      }
    });
  }
  // Switch until every reader made a few passes (bounded by the readers'
  // own round count).
  for (int i = 0; passes.load() < 8 * 200; ++i) {
    // The fourth code is refused, so at i = 3 the language stays tw from i = 2, and i = 4 goes
    // back to zh. It is wrapped in Locale because std::array deduces its type only from elements
    // of one type.
    Set(std::array{kZh, kEn, kTw, Locale("fr")}[i % 4]);
    // Lets the readers run where there are fewer cores than threads, instead of using up the time
    // slice on switching.
    std::this_thread::yield();
  }
  stop = true;
  // The join has to come before wrong is read, so that the count is final, and before the vector
  // is destroyed, since destroying a thread that is still joinable ends the program.
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
  // Where the rotation stopped depends on timing, so any of the three languages is accepted;
  // TearDown then restores zh.
  const Locale now = Current();
  EXPECT_TRUE(now == kZh || now == kEn || now == kTw);
}

}  // namespace
}  // namespace kavri::i18n
