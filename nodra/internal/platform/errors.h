// The platform's error values (identity constants; the texts are exact),
// apart from the rest of the contract so that a package which copies them
// while it starts (nodra/app's aliases) can include them first: an inline
// variable is initialised before every variable that follows it in each file
// that sees both, whatever the order of the files.
#pragma once

#include "support/errors.h"

namespace nodra::platform {

inline const support::Error kErrNoClipboardFiles = support::New("clipboard holds no files");
inline const support::Error kErrNoClipboardImage = support::New("clipboard holds no image");
inline const support::Error kErrClipboardImageTooLarge =
    support::New("clipboard image is too large");
inline const support::Error kErrSecretNotFound = support::New("platform: secret not found");
inline const support::Error kErrNoSecretStore =
    support::New("platform: the system has no secret store");
inline const support::Error kErrSecretStoreFull =
    support::New("platform: the secret store is full");
inline const support::Error kErrSecretAccessDenied =
    support::New("platform: access to the secret store was denied");
inline const support::Error kErrFullscreenAllMonitorsUnsupported =
    support::New("platform: fullscreen on all monitors is unsupported");
inline const support::Error kErrNoStatusArea =
    support::New("platform: the desktop has no status area");
inline const support::Error kErrNoGraphicsDriver = support::New("platform: no graphics driver");
inline const support::Error kErrTransparentDragPreviewUnsupported =
    support::New("platform: a transparent drag preview is unsupported");
// A window that cannot host the requested web page; returned alone or at the
// front of a longer text that wraps it.
inline const support::Error kErrWebUnavailable =
    support::New("platform: this window cannot host web pages");

}  // namespace nodra::platform
