// The focused text field as the key paths see it: the field a frame hands
// over, text events given to it and the state it answers, typed characters
// and the end of a composition. The native text overlay and the input-method
// composition build on these records.
#include <windows.h>

#include "nodra/internal/platform/keycodes.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/utf.h"

namespace nodra::windows {

void windowState::takeTextInput(const platform::TextInputUpdate& update) {
  if (!update.Changed) return;
  if (update.Input) {
    textInput = std::make_shared<platform::TextInput>(*update.Input);
    textEnabled = true;
  } else {
    textInput.reset();
    textEnabled = false;
    imeComposing = false;
  }
  ++textPolicyGeneration;
  ++textRevision;
}

void windowState::handleTextEvent(const platform::TextEvent& e) {
  if (!textEnabled || !textInput || !textInput->OnEvent) return;
  // The handler may hand over a new field while it runs: the state it
  // answers belongs to the field it was given.
  std::shared_ptr<platform::TextInput> field = textInput;
  support::Result<platform::TextState> answered = field->OnEvent(e);
  if (!answered) {
    fail(answered.error());
    return;
  }
  if (textInput != field) return;
  field->State = std::move(*answered);
  ++textRevision;
}

bool windowState::handleUTF16Character(uint16_t unit) {
  if (!platform::TypedUnitIsText(unit)) return false;
  platform::TextEvent e;
  e.Kind = platform::TextEventKind::kType;
  support::AppendRune(e.Text, char32_t(unit));
  handleTextEvent(e);
  return true;
}

void windowState::cancelNativeComposition() { imeComposing = false; }

}  // namespace nodra::windows
