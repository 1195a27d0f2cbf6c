// The system clipboard's text for the backend's own users (the text-field key
// paths): read with the column-block mark, written plain or as a column
// block. The clipboard is opened for the window that last received a
// message.
//
// Errors: "windows: open clipboard: <system message>", and so on for each
// step. Threading: any thread; the clipboard is one per session, so a caller
// that holds it open elsewhere makes these fail.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "support/errors.h"

namespace nodra::windows {

// The clipboard's Unicode text and whether it is marked as a column block;
// empty text and false when it holds no text.
support::Result<std::pair<std::string, bool>> ClipboardTextWithFormat();
// Replaces the clipboard with plain Unicode text.
support::Status SetClipboardText(std::string_view text);
// Replaces the clipboard with the text marked as a column block.
support::Status SetClipboardRectangularText(std::string_view text);

}  // namespace nodra::windows
