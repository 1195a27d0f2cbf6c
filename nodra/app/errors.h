// The fixed error values of the app package, compared by identity with
// support::Is. The texts are exact.
//
// The clipboard aliases, ErrNoStatusArea and ErrNoGraphicsDriver are the
// platform layer's own values, so that a backend failure tests equal to them.
#pragma once

#include "nodra/internal/platform/platform.h"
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

inline const support::Error& kErrNoClipboardFiles = platform::kErrNoClipboardFiles;
inline const support::Error& kErrNoClipboardImage = platform::kErrNoClipboardImage;
inline const support::Error& kErrClipboardImageTooLarge = platform::kErrClipboardImageTooLarge;
inline const support::Error& kErrNoStatusArea = platform::kErrNoStatusArea;
inline const support::Error& kErrNoGraphicsDriver = platform::kErrNoGraphicsDriver;
inline const support::Error kErrDragPreviewUnsupported =
    support::WrapMessage(kErrUnsupported, kErrUnsupported.Message() + ": drag preview");

}  // namespace nodra::app
