// The platform's error values (identity constants; the texts are exact).
// Another package copies some of them into aliases of its own while the
// program starts (nodra/app's package start-up), in whatever order the files'
// initialisers run: it reads them through theErrors(), which makes them on
// first use.
#pragma once

#include "support/errors.h"

namespace nodra::platform {

struct errorValues {
  support::Error noClipboardFiles;
  support::Error noClipboardImage;
  support::Error clipboardImageTooLarge;
  support::Error secretNotFound;
  support::Error noSecretStore;
  support::Error secretStoreFull;
  support::Error secretAccessDenied;
  support::Error fullscreenAllMonitorsUnsupported;
  support::Error noStatusArea;
  support::Error noGraphicsDriver;
  support::Error transparentDragPreviewUnsupported;
  support::Error webUnavailable;
};

// Made on first use, so a value read while the program starts (by another
// package copying it into an alias of its own) is never one not yet made.
inline const errorValues& theErrors() {
  static const errorValues values{
      support::New("clipboard holds no files"),
      support::New("clipboard holds no image"),
      support::New("clipboard image is too large"),
      support::New("platform: secret not found"),
      support::New("platform: the system has no secret store"),
      support::New("platform: the secret store is full"),
      support::New("platform: access to the secret store was denied"),
      support::New("platform: fullscreen on all monitors is unsupported"),
      support::New("platform: the desktop has no status area"),
      support::New("platform: no graphics driver"),
      support::New("platform: a transparent drag preview is unsupported"),
      support::New("platform: this window cannot host web pages"),
  };
  return values;
}

inline const support::Error& kErrNoClipboardFiles = theErrors().noClipboardFiles;
inline const support::Error& kErrNoClipboardImage = theErrors().noClipboardImage;
inline const support::Error& kErrClipboardImageTooLarge = theErrors().clipboardImageTooLarge;
inline const support::Error& kErrSecretNotFound = theErrors().secretNotFound;
inline const support::Error& kErrNoSecretStore = theErrors().noSecretStore;
inline const support::Error& kErrSecretStoreFull = theErrors().secretStoreFull;
inline const support::Error& kErrSecretAccessDenied = theErrors().secretAccessDenied;
inline const support::Error& kErrFullscreenAllMonitorsUnsupported =
    theErrors().fullscreenAllMonitorsUnsupported;
inline const support::Error& kErrNoStatusArea = theErrors().noStatusArea;
inline const support::Error& kErrNoGraphicsDriver = theErrors().noGraphicsDriver;
inline const support::Error& kErrTransparentDragPreviewUnsupported =
    theErrors().transparentDragPreviewUnsupported;
// A window that cannot host the requested web page; returned alone or at the
// front of a longer text that wraps it.
inline const support::Error& kErrWebUnavailable = theErrors().webUnavailable;

}  // namespace nodra::platform
