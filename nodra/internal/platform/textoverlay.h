// The native text-input overlay: while a text field of a page has the focus,
// the window draws the field's editable line itself over the page's frame
// (the line as one label, and four rectangles: selection highlight, caret,
// composition underline, target-clause underline), scrolls it so the caret
// stays visible, blinks the caret, turns presses and drags in the field into
// selections, and sends every edit to the field as a TextEvent, taking the
// TextState the handler answers as the new truth. Every frame a window
// handler returns passes through prepareFrameWithCancel, which merges the
// overlay's instances behind the page's own.
//
// The overlay is the portable half; what it needs of the system (the blink
// time, the blink timer, the renderer's caret-only update, invalidation, the
// window's error, the frame application, the input-method hooks) comes in
// through TextOverlaySystem, which the Windows window implements and tests
// fake.
//
// Units: window units (logical pixels); indexes are rune indexes into the
// field's Value unless named bytes.
//
// Re-entrancy: the handler (OnEvent), the redraw handler and the
// cancellation of the system composition may call back into the overlay
// (a frame with a new input, a composition message). textRevision counts
// every accepted change of the state or of the input and imeEpoch every
// input-method step; each operation that calls out compares them afterwards
// and drops its older result without error when it was overtaken.
//
// Threading: the user-interface thread only. The frames it prepares view the
// stored rectangle array (valid until the next call that changes it); the
// label lists it hands out are immutable once handed out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/gfx/textengine.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/textinput.h"
#include "nodra/internal/render/store.h"
#include "support/errors.h"

namespace nodra::platform {

// A changed frame input that could not be applied because a newer change
// overtook the cancellation of the system composition: nothing to draw.
inline const support::Error kErrTextFrameSuperseded =
    support::New("windows: text frame superseded during native cancellation");

// The texts of the validation and frame errors.
inline constexpr std::string_view kTextDynamicDisabled = "windows: dynamic text input update is disabled";

// What the overlay asks of the window and the system.
class TextOverlaySystem {
 public:
  virtual ~TextOverlaySystem() = default;
  // The native window exists (created and not yet destroyed).
  virtual bool WindowExists() = 0;
  // The system's caret blink interval in ms; 0xFFFFFFFF for none.
  virtual uint32_t CaretBlinkTime() = 0;
  // Starts the blink timer (asked for as id 1), or restarts it with the
  // interval while it runs: the id answered, or the error of the failing
  // call.
  virtual support::Result<uintptr_t> StartCaretTimer(uint32_t interval) = 0;
  virtual void KillCaretTimer(uintptr_t id) = 0;
  // Hands the renderer an update of the stored rectangles (the caret slot
  // of a blink) without a new frame; then the window is invalidated.
  virtual support::Status UpdateCaretInstance(std::span<const render::Rectangle> rectangles,
                                              render::Update update) = 0;
  virtual void InvalidateWindow() = 0;
  // The window's scale (DPI / 96); not above 0 counts as 1.
  virtual float WindowScale() = 0;
  // Keeps the first error as the window's and asks the window to close.
  virtual void FailWindow(const support::Error& err) = 0;
  virtual bool WindowHasError() = 0;
  // Applies a frame through the window's frame application with force
  // text set (which calls prepareFrameWithCancel).
  virtual void ApplyTextFrame(support::Result<Frame> frame) = 0;
  // Input-method hooks run when the input changes: attach or detach input
  // methods, and place the composition and candidate windows.
  virtual void UpdateIMEAssociation() = 0;
  virtual void PositionCompositionWindow() = 0;
  // Cancels the system's composition (the `cancel` of the operations below).
  virtual void CancelNativeComposition() = 0;
};

// The caret's line of a display value (valid while that value is).
struct textLine {
  std::string_view Text;
  int64_t Start = 0;  // rune index of its first rune
  int64_t Count = 0;  // its runes
  // The byte offset in Text of rune r of the whole value (clamped).
  int64_t byteAt(int64_t r) const;
};

// The answer of textEventFrameWithCancel and prepareFrameWithCancel.
struct TextFrameResult {
  bool Draw = false;
  platform::Frame Frame;
};

// The answer of applyTextInputUpdateWithCancel.
struct TextInputApplied {
  bool Applied = false;
  bool Flipped = false;  // the overlay was switched on or off
};

support::Status validateTextState(const TextState& state);
// None for no input.
support::Status validateTextInput(const TextInput* input);
// The update that covers both a and b (rebuilding when either does, never
// shrinking).
render::Update mergeRenderUpdates(render::Update a, render::Update b);

class TextOverlay {
 public:
  // Slots of the overlay's rectangles after the page's.
  static constexpr int kSelectionSlot = 0, kCaretSlot = 1, kCompositionSlot = 2, kTargetSlot = 3;
  static constexpr int kSlots = 4;

  // config outlives the overlay (it is the window's).
  TextOverlay(TextOverlaySystem& system, const Config& config);

  // At window creation: the page's first rectangles and labels, the text
  // engine (fetched when the configuration has an input or allows dynamic
  // ones; its error is answered) and the initial input.
  support::Status initializeText(
      const std::function<support::Result<std::shared_ptr<gfx::TextEngine>>()>& engine);
  void closeText();

  support::Status updateTextVisuals();
  std::string_view textDisplayValue();
  textLine layoutLine(std::string_view display);
  float lineWidth(const textLine& line);
  float lineCaret(const textLine& line, std::string_view display, int64_t r);
  // The caret rune of the state.
  int64_t textCaret() const;
  std::pair<float, float> lineExtent(const textLine& line, std::string_view display, int64_t a,
                                     int64_t b);
  float alignedCaretX(int64_t r);

  // (handled, event): the selection a pointer event makes in the field.
  std::pair<bool, TextEvent> textPointerEvent(const PointerEvent& e);
  void stopDragging() { textDragging = false; }
  // Sends one event and applies the resulting frame (closing the window on
  // an error).
  void handleTextEvent(const TextEvent& e);
  support::Result<TextFrameResult> textEventFrameWithCancel(const std::function<void()>& cancel,
                                                            const TextEvent& e);
  support::Result<TextInputApplied> applyTextInputUpdateWithCancel(
      bool changed, const std::shared_ptr<const TextInput>& input,
      const std::function<void()>& cancel);
  support::Result<TextFrameResult> prepareFrameWithCancel(bool force_text,
                                                          const std::function<void()>& cancel,
                                                          const Frame& frame);
  support::Status restartCaretTimer();
  void killCaretTimer();
  void setCaretVisible(bool visible);
  // WM_TIMER: flips the caret when id is the blink timer.
  bool caretTimerTick(uintptr_t id);

  // Input-method state changes the overlay shares with the composition code.
  void cancelIMEWith(const std::function<void()>& cancel);
  void cancelCompositionWith(const std::function<void()>& cancel);

  // The focused input, or an empty record while there is none.
  const TextInput& input() const;

  // The stored arrays (page first, then the overlay's while enabled).
  std::span<const render::Rectangle> rectangles() const { return textRectangles; }
  const TextLabels& labels() const { return textLabelsOut; }

  // ---- state (user-interface thread) ----
  bool textEnabled = false;
  // The overlay's own copy of the focused input (null while disabled). Its
  // State follows textState in every field but Value, which it leaves empty:
  // the field's text is held once, in textState, so that an answer in a long
  // text moves the text's tail once. A reader of the record's state takes
  // the text from textState (and the record is not handed back as an
  // input). Held by shared_ptr so that a caller that keeps it (a key path's
  // snapshot, a running handler) keeps the record it saw.
  std::shared_ptr<TextInput> textInput;
  TextState textState;
  float textScroll = 0;
  std::string textMask;
  bool textDragging = false;
  int64_t textDragAnchor = 0;
  bool caretVisible = false;
  uintptr_t caretTimer = 0;
  bool focused = false;
  std::shared_ptr<gfx::TextEngine> textEngine;
  std::vector<gfx::TextSpan> textSpans;
  std::vector<gfx::TextRun> textRuns;
  int baseRectangleCount = 0;
  // The instances the page's records stand for (an icon's record one per
  // triangle): the overlay's label is drawn after them and the slots.
  size_t baseInstanceCount = 0;
  int baseTextLabelCount = 0;
  std::vector<render::Rectangle> textRectangles;
  uint64_t textRevision = 0;
  uint64_t textPolicyGeneration = 0;
  uint64_t imeEpoch = 0;
  bool imeComposing = false;
  bool imeCancelling = false;
  text::Range imeTarget;
  bool imeHasTarget = false;
  uint16_t pendingHighSurrogate = 0;

 private:
  // Lays out the caret's line once per update: display value, line and the
  // alignment origin.
  struct lineGeometry {
    std::string_view display;
    textLine line;
    float width = 0, caret = 0, origin = 0;
  };
  lineGeometry geometry(bool keep_scroll);
  float terminalCaret(std::string_view display, int64_t r);
  // Hands out the stored label list: the page's own while disabled, else
  // the page's followed by the overlay's label.
  void publishLabels();

  TextOverlaySystem& system_;
  const Config& config_;
  // The page's labels as the last frame carried them.
  TextLabels pageLabels_;
  // Two label lists that take turns, so that writing the next one never
  // touches the one the renderer holds; builtFrom_ names the page list each
  // was last filled from, so that an unchanged page is not copied again.
  std::shared_ptr<std::vector<TextLabel>> labelBuffers_[2];
  const std::vector<TextLabel>* builtFrom_[2] = {nullptr, nullptr};
  int currentLabels_ = 0;
  TextLabels textLabelsOut;
  TextLabel overlayLabel_;
  TextState oldState_;  // scratch of textEventFrameWithCancel (terminal fields)
  // A text as the overlay last saw it: the state's revision and the bytes'
  // place and length (every change of the state bumps textRevision).
  struct valueKey {
    uint64_t revision;
    const char* data;
    size_t size;
    bool operator==(const valueKey&) const = default;
  };
  valueKey keyOf(std::string_view text) const { return {textRevision, text.data(), text.size()}; }
  // The last caret line of a display value: its byte start, byte length,
  // first rune and rune count. It serves every caret from its first rune to
  // the one after its last.
  struct cachedLine {
    size_t start, size;
    int64_t first, count;
  };
  std::optional<std::pair<valueKey, cachedLine>> lineCache_;
  // A line start of a display value (its byte and rune) that an answer kept
  // from the caret line before it: a caret line at or after it is looked for
  // from there, so that a line break typed or deleted in a long text scans
  // about a line, not the text up to the caret.
  std::optional<std::pair<valueKey, std::pair<size_t, int64_t>>> lineStart_;
  // The runes of textState.Value.
  int64_t stateRunes();
  std::optional<std::pair<valueKey, int64_t>> runesCache_;
  // How an answer's value differs from textState.Value when its revision
  // says so: the shared bytes at both ends (on rune boundaries), the runes
  // of the two changed middles and of the whole new value.
  struct valueChange {
    size_t prefix, suffix;
    int64_t oldRunes, newRunes, runes;
  };
  std::optional<valueChange> changeOf(const TextState& next);
  // Makes an accepted answer (the handler's, lent) the state and the input's
  // copy of it (textRevision already bumped; was is the revision before):
  // the state's value takes the changed middle alone with a change, else it
  // copies the value into the buffer it has; the input's copy takes every
  // other field.
  void takeAnswer(const TextState& next, const std::optional<valueChange>& change, int64_t runes,
                  uint64_t was);
  // After the input was copied into textInput and its state into
  // textState: the record leaves the text to textState.
  void leaveTextToState();
  std::function<void()> cancelNative_;
};

}  // namespace nodra::platform
