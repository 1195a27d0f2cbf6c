// The fixed error values of the app package, compared by identity with
// support::Is. The texts are exact.
//
// The six aliases (the three clipboard values, ErrAutostartUnsupported,
// ErrNoStatusArea and ErrNoGraphicsDriver) are not errors of their own: the
// package start-up sets each to the platform's (or autostart's) value, so a
// backend failure tests equal to the app value. The platform's values
// are read through the function that makes them on first use, so an alias
// read while the program starts is never empty.
//
// Package start-up runs once, on first use of any of its values, in this
// order: the clipboard and autostart aliases; the leak counters "app
// drivers", "app driver appearance holds" and "app windows"; the
// executable-extension table; the status-area and graphics aliases; the
// drag-preview error; then the window painter's title-bar and touch modules
// are installed into its slots. Every painter is made after it. Its record is immutable afterwards
// and may be read from any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "nodra/autostart/errors.h"
#include "nodra/leaks/leaks.h"
#include "support/errors.h"

namespace nodra::app {

inline const support::Error kErrOperationCanceled = support::New("app: operation canceled");
inline const support::Error kErrPermissionDenied = support::New("app: permission denied");
inline const support::Error kErrWouldRun = support::New("app: the file would be run, not opened");
inline const support::Error kErrSecretNotFound = support::New("app: secret not found");
inline const support::Error kErrNoSecretStore = support::New("app: the system has no secret store");
inline const support::Error kErrSecretStoreFull =
    support::New("app: the system's secret store is full");
inline const support::Error kErrSleepPreventionUnavailable =
    support::New("app: preventing system sleep is unavailable");
inline const support::Error kErrUnsupported =
    support::New("app: system integration is unsupported on this platform");
inline const support::Error kErrNoDriverResponse = support::New("app: no driver response queued");

// What the package start-up prepares.
struct PackageStartup {
  support::Error noClipboardFiles;
  support::Error noClipboardImage;
  support::Error clipboardImageTooLarge;
  support::Error autostartUnsupported;
  leaks::Counter* drivers = nullptr;
  leaks::Counter* driverAppearanceHolds = nullptr;
  leaks::Counter* windows = nullptr;
  // Operating-system name -> lower-case extensions with their dot, in the
  // order they are tested.
  std::map<std::string, std::vector<std::string>> executableExtensions;
  support::Error noStatusArea;
  support::Error noGraphicsDriver;
  support::Error dragPreviewUnsupported;
};
const PackageStartup& packageStartup();
#ifdef _WIN32
// Makes DirectWrite's engine the process text engine (backend_windows.cpp).
// A native run calls it as it starts, so that the headless driver's windows
// keep the reference metrics.
void installNativeTextEngine();
// Installs the Windows backend's run and the native services it brings
// (backend_windows.cpp); the package start-up calls it.
void installNativeBackend();
#endif

inline const support::Error& kErrNoClipboardFiles = packageStartup().noClipboardFiles;
inline const support::Error& kErrNoClipboardImage = packageStartup().noClipboardImage;
inline const support::Error& kErrClipboardImageTooLarge = packageStartup().clipboardImageTooLarge;
inline const support::Error& kErrAutostartUnsupported = packageStartup().autostartUnsupported;
inline const support::Error& kErrNoStatusArea = packageStartup().noStatusArea;
inline const support::Error& kErrNoGraphicsDriver = packageStartup().noGraphicsDriver;
// kErrUnsupported wrapped as "%w: drag preview".
inline const support::Error& kErrDragPreviewUnsupported = packageStartup().dragPreviewUnsupported;

}  // namespace nodra::app
