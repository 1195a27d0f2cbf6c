/*
 * Builds, on first use, the record of errors, leak counters and file extensions that the package
 * shares, and installs the window painter's modules along the way. Callers get a reference to the
 * same record each time.
 */
#include "nodra/app/errors.h"

#include "nodra/app/painter_internal.h"
#include "nodra/internal/platform/errors.h"

namespace nodra::app {

const PackageStartup& packageStartup() {
  // The language runs this initialiser once, even with several threads calling. The record is
  // never deleted, so references stay valid while other statics are destroyed at exit.
  static const PackageStartup* const startup = [] {
    auto* s = new PackageStartup;
    // Through theErrors(): this may run while another file's initialisers
    // run, before the platform's own references are set.
    const platform::errorValues& platformErrors = platform::theErrors();
    s->noClipboardFiles = platformErrors.noClipboardFiles;
    s->noClipboardImage = platformErrors.noClipboardImage;
    s->clipboardImageTooLarge = platformErrors.clipboardImageTooLarge;
    s->autostartUnsupported = autostart::kErrUnsupported;
    s->drivers = leaks::New("app drivers");
    s->driverAppearanceHolds = leaks::New("app driver appearance holds");
    s->windows = leaks::New("app windows");
    // Keyed by platform name; entries are lower case and keep their dot, so a lookup needs the
    // same form.
    s->executableExtensions["windows"] = {
        ".exe",       ".com",        ".bat",        ".cmd",
        ".scr",       ".pif",        ".lnk",        ".url",
        ".msi",       ".msp",        ".mst",        ".ps1",
        ".psm1",      ".psd1",       ".ps1xml",     ".vbs",
        ".vbe",       ".js",         ".jse",        ".wsf",
        ".wsh",       ".hta",        ".cpl",        ".reg",
        ".jar",       ".inf",        ".gadget",     ".application",
        ".appref-ms", ".library-ms", ".search-ms",  ".settingcontent-ms",
        ".diagcab",   ".chm",        ".msc",        ".sct",
        ".appx",      ".msix",       ".appxbundle", ".msixbundle",
    };
    s->noStatusArea = platformErrors.noStatusArea;
    s->noGraphicsDriver = platformErrors.noGraphicsDriver;
    s->dragPreviewUnsupported =
        support::WrapMessage(kErrUnsupported, kErrUnsupported.Message() + ": drag preview");
    // The window painter's modules.
    installWindowControls();
    // The install calls run inside the static's initialiser, so they must not call
    // packageStartup() themselves: re-entering it is undefined behaviour.
    installTouch();
#ifdef _WIN32
    installNativeBackend();
#endif
    return s;
  }();
  return *startup;
}

}  // namespace nodra::app
