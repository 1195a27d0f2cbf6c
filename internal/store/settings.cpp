// The settings table: text values by key. Which keys exist belongs to the
// shell and the sync engine; the store itself writes only the seed of step 10.
#include <map>
#include <string>

#include "internal/store/internal.h"
#include "internal/store/store.h"

namespace kavri::store {

using support::Err;
using support::Result;
using support::Status;

Result<std::optional<std::string>> Store::SettingGet(std::string_view key) {
  auto rows = db_->QueryRow("SELECT value FROM settings WHERE key = ?", {key});
  if (!rows) {
    if (support::Is(rows.error(), kErrNoRows)) return std::optional<std::string>();
    return Err(support::Wrap(rows.error(), "store: setting get"));
  }
  return std::optional<std::string>(rows->Text(0));
}

Status Store::SettingSet(std::string_view key, std::string_view value) {
  auto r = db_->Exec("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", {key, value});
  if (!r) return Err(support::Wrap(r.error(), "store: setting set"));
  return support::Ok();
}

Result<std::map<std::string, std::string>> Store::SettingsAll() {
  auto rows = db_->Query("SELECT key, value FROM settings");
  if (!rows) return Err(support::Wrap(rows.error(), "store: settings all"));
  std::map<std::string, std::string> out;
  for (;;) {
    auto more = rows->Next();
    if (!more) return Err(support::Wrap(more.error(), "store: settings all"));
    if (!*more) return out;
    out[rows->Text(0)] = rows->Text(1);
  }
}

}  // namespace kavri::store
