// Run: the data directory, the history store, the single instance, and the
// application's run.
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "internal/uiapp/app.h"
#include "support/log.h"
#include "support/utf.h"

#ifdef _WIN32
#include "internal/platwin/platwin.h"
#endif

namespace kavri::uiapp {

namespace {

// An environment variable as UTF-8; empty when unset.
std::string env(const char* name) {
#ifdef _WIN32
  // Name and value both pass through the wide environment, so a value such as a profile path with
  // non-Latin letters does not depend on the active code page.
  std::u16string wide_name = support::Utf8ToUtf16(name);
  const wchar_t* v = _wgetenv(reinterpret_cast<const wchar_t*>(wide_name.c_str()));
  if (!v) return {};
  return support::Utf16ToUtf8(reinterpret_cast<const char16_t*>(v));
#else
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
#endif
}

// Goes through UTF-16 at both ends because a narrow string given to a path on Windows is read in
// the code page, not as UTF-8.
std::string join(std::string_view base, std::initializer_list<std::string_view> parts) {
  std::filesystem::path p = std::filesystem::path(support::Utf8ToUtf16(base));
  for (std::string_view part : parts) p /= std::filesystem::path(support::Utf8ToUtf16(part));
  return support::Utf16ToUtf8(p.u16string());
}

}  // namespace

// env gives empty text for an unset variable and for an empty one, so both end in the error here.
support::Result<std::string> homeDir() {
#ifdef _WIN32
  std::string home = env("USERPROFILE");
  if (home.empty()) return support::Err("%userprofile% is not defined");
#else
  std::string home = env("HOME");
  if (home.empty()) return support::Err("$HOME is not defined");
#endif
  return home;
}

support::Result<std::string> appDataDir() {
  // APPDATA wins on every platform when it is set; only without it is the home directory needed,
  // and only then can its error reach the caller.
  if (std::string v = env("APPDATA"); !v.empty()) return v;
  ASSIGN_OR_RETURN(std::string home, homeDir());
  return join(home, {"AppData", "Roaming"});
}

support::Result<std::string> userDataDir() {
  ASSIGN_OR_RETURN(std::string base, appDataDir());
  return join(base, {"kavri"});
}

support::Status Run(Options options) {
  std::string dir = options.DataDir;
  if (dir.empty()) {
    // Reached only when the caller named no directory, so a given DataDir needs no environment
    // variable.
    ASSIGN_OR_RETURN(dir, userDataDir());
  }
  // The window icon's decoding needs nothing of the store: it runs beside
  // the opening.
  std::future<nodra::app::WindowIcon> icon = std::async(std::launch::async, &App::windowIcon);
  // On failure the early return still waits for the icon: the future from std::async blocks in its
  // destructor until the task ends.
  ASSIGN_OR_RETURN(std::unique_ptr<store::Store> opened, store::Open(join(dir, {"kavri.db"})),
                   "kavri: open store");
  std::shared_ptr<store::Store> db = std::move(opened);

  bool first = true;
  // A caller's answer replaces the platform check. Without one, a build other than Windows counts
  // as first.
  if (options.FirstInstance) {
    first = *options.FirstInstance;
  } else {
#ifdef _WIN32
    first = platwin::SingleInstance();
    support::Logf("kavri: single-instance check: first={}", first);
#endif
  }
  if (!first) {
    support::LogLine("kavri: another instance is running; waking it and exiting");
    (void)db->Close();
    return support::Ok();
  }
  support::Logf("kavri: first instance; data dir {}", dir);

  // Declared outside the block so that the result outlives App, which is destroyed at the closing
  // brace, before the store is closed.
  support::Status st;
  {
    App a;
#ifdef _WIN32
    a.Plat = platwin::Current();
#endif
    if (options.Platform) a.Plat = *options.Platform;
    a.Store = db;
    a.DataDir = dir;
    a.Pipeline = std::make_shared<clipops::Pipeline>(db, dir);
    a.mainIcon = std::move(icon);
    st = a.runApplication(options);
  }
  (void)db->Close();
  return st;
}

}  // namespace kavri::uiapp
