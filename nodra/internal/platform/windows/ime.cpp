// Input methods for the focused text field through IMM32: composition and
// result strings sent to the field as marked and typed text (drawn inline by
// the overlay, so the system shows no composition window of its own), the
// candidate list placed beside the caret, cancellation, detaching input
// methods from fields that refuse them, and the reconversion and
// character-position requests.
//
// Every step raises imeEpoch and compares it after each call-out (the
// field's handler may change the field, open a window or cancel the
// composition); while imeCancelling is set the composition messages a
// cancellation provokes are swallowed. User-interface thread only.
#include <windows.h>
#include <imm.h>

#include <cmath>
#include <cstring>

#include "nodra/internal/platform/preedit.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/text/editor.h"
#include "support/utf.h"

namespace nodra::windows {

namespace {

using setCandidateFunc = BOOL(WINAPI*)(HIMC, CANDIDATEFORM*);
// Probed: not every system has it.
Procedure<setCandidateFunc> immSetCandidateWindow(L"imm32.dll", "ImmSetCandidateWindow");

// Counted in bytes: 1048576 bytes are 524288 UTF-16 units.
constexpr LONG kMaxCompositionBytes = 0x100000;
constexpr LONG kMaxAttributeBytes = 65536;
constexpr int64_t kReconvertLimit = 256;
constexpr DWORD kReconvertHeader = 32;  // the fixed part of RECONVERTSTRING
constexpr DWORD kCharPositionSize = 36;  // IMECHARPOSITION

// Releases a context on every way out.
struct contextHold {
  HWND window;
  HIMC context;
  ~contextHold() {
    if (context) ImmReleaseContext(window, context);
  }
};

// The default reader. Composition strings, attributes and the cursor are read through a parameter
// of this shape, so another source can take the place of IMM32.
LONG systemRead(HIMC context, DWORD index, void* buffer, DWORD bytes) {
  return ImmGetCompositionStringW(context, index, buffer, bytes);
}

// A composition that is not tentative always sends 0. A tentative one sends 1 for marked text, 2
// for a result and 4 for the end.
text::CompositionPhase phaseOf(bool tentative, uint8_t phase) {
  return text::CompositionPhase{static_cast<uint8_t>(tentative ? phase : 0)};
}

// Cuts towards zero: 10.7 at scale 1.5 is 16.05 and becomes 16.
LONG pixels(float v, float scale) { return static_cast<LONG>(std::trunc(v * scale)); }

}  // namespace

// An empty optional means the message was not handled and is left to the caller; 0 means it was
// consumed.
std::optional<LRESULT> windowState::imeMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  const bool composition_message =
      msg == WM_IME_STARTCOMPOSITION || msg == WM_IME_COMPOSITION || msg == WM_IME_ENDCOMPOSITION;
  // Tested before textEnabled, so messages caused by a cancellation are swallowed even if the
  // field has just gone away.
  if (composition_message && text.imeCancelling) return 0;
  if (!textEnabled) return std::nullopt;
  switch (msg) {
    case WM_IME_STARTCOMPOSITION:
      ++text.imeEpoch;
      imeComposing = true;
      positionCompositionWindow();
      return 0;
    case WM_IME_COMPOSITION:
      // Placed before the text is handled, because the field's handler may change or remove the
      // field.
      positionCompositionWindow();
      handleComposition(static_cast<DWORD>(lparam));
      return 0;
    case WM_IME_ENDCOMPOSITION:
      ++text.imeEpoch;
      // A result has already cleared imeComposing, so the end message that follows it sends no
      // unmark event for text that was typed.
      if (!imeComposing) return std::nullopt;
      endIMEComposition();
      return 0;
    case WM_IME_REQUEST: {
      auto [result, handled] = handleIMERequest(wparam, lparam);
      if (handled) return result;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// The context is held while the field's handlers run and released on return.
void windowState::handleComposition(DWORD flags) {
  HWND h = window.load();
  if (!h) return;
  contextHold hold{h, ImmGetContext(h)};
  if (!hold.context) return;
  handleCompositionData(hold.context, flags, systemRead);
}

support::Result<std::string> windowState::compositionText(HIMC context, DWORD index,
                                                          const compositionReader& read) {
  // Read in two steps: a null buffer asks for the length, then the data is fetched. Lengths are in
  // bytes, so 3 units report 6 and an odd count is refused. A negative length is an error, while 0
  // is an empty string and a success.
  const LONG n = read(context, index, nullptr, 0);
  if (n < 0) return support::Err(support::Errorf("windows: read IME composition length {}", n));
  if (n == 0) return std::string();
  if (n > kMaxCompositionBytes || n % 2 != 0) {
    return support::Err(support::Errorf("windows: invalid IME composition length {}", n));
  }
  std::u16string units(static_cast<size_t>(n / 2), u'\0');
  const LONG m = read(context, index, units.data(), static_cast<DWORD>(n));
  if (m < 0 || m > n || m % 2 != 0) {
    return support::Err(support::Errorf("windows: invalid IME composition result {}", m));
  }
  // The second read may return less than was announced; the unused tail is cut off so that no NULs
  // reach the field.
  units.resize(static_cast<size_t>(m / 2));
  return support::Utf16ToUtf8(units);
}

// The target only refines the display, so missing, oversized or unreadable attributes give an
// empty target and the composition goes on without it.
platform::CompositionTargetResult windowState::compositionTarget(HIMC context,
                                                                 const std::string& composition,
                                                                 const compositionReader& read) {
  const LONG n = read(context, GCS_COMPATTR, nullptr, 0);
  if (n < 1 || n > kMaxAttributeBytes) return {};
  std::vector<uint8_t> attributes(static_cast<size_t>(n));
  const LONG m = read(context, GCS_COMPATTR, attributes.data(), static_cast<DWORD>(n));
  if (m < 1 || m > n) return {};
  return platform::CompositionTarget(std::span(attributes.data(), static_cast<size_t>(m)),
                                     composition);
}

// Everything is read first and applied in one step at the end, so the field sees a result and the
// composition after it from the same message together.
void windowState::handleCompositionData(HIMC context, DWORD flags, const compositionReader& read) {
  const uint64_t e = ++text.imeEpoch;
  std::string result, composition;
  bool has_result = false, has_composition = false;
  if (flags & GCS_RESULTSTR) {
    support::Result<std::string> r = compositionText(context, GCS_RESULTSTR, read);
    // A failed result drops the whole message, including any composition string in it.
    if (!r) {
      // An unreadable result ends an open composition that is not tentative.
      if (text.imeEpoch == e && !text.textState.TentativeComposition) {
        imeComposing = false;
        text.imeHasTarget = false;
      }
      return;
    }
    result = std::move(*r);
    has_result = true;
  }
  platform::CompositionTargetResult target;
  int64_t cursor = 0;
  if (flags & GCS_COMPSTR) {
    // An unreadable composition string is skipped, and a result from the same message is still
    // applied.
    if (support::Result<std::string> c = compositionText(context, GCS_COMPSTR, read); c) {
      composition = std::move(*c);
      has_composition = true;
      target = compositionTarget(context, composition, read);
      int64_t offset = 0;
      if (flags & GCS_CURSORPOS) {
        // For this index the return value itself is the position, counted in UTF-16 units; a
        // negative one is taken as 0.
        offset = static_cast<int32_t>(read(context, GCS_CURSORPOS, nullptr, 0));
        if (offset < 0) offset = 0;
      }
      if (offset > 0) {
        text::Editor scratch(composition);
        const auto units = static_cast<int64_t>(support::Utf8ToUtf16(composition).size());
        // The field counts runes, the input method units: "a", U+1F600, "b" is 4 units but 3
        // runes, so offset 3 becomes rune 2, and offsets of 4 or more become 3.
        cursor = offset >= units ? static_cast<int64_t>(support::RuneCount(composition))
                                 : scratch.UTF16ToRuneIndex(offset);
      }
    }
  }
  // If another step ran while reading, these strings are out of date and are dropped.
  if (text.imeEpoch != e) return;
  // The cursor is passed as both ends, which makes an empty selection at that place.
  applyIMEComposition(result, composition, has_result, has_composition, cursor, cursor,
                      target.Start, target.End, target.Found);
}

// The result goes first as typed text and the composition after it as marked text, since one
// message can finish one piece and begin the next.
void windowState::applyIMEComposition(const std::string& result, const std::string& composition,
                                      bool has_result, bool has_composition,
                                      int64_t selection_start, int64_t selection_end,
                                      int64_t target_start, int64_t target_end, bool has_target) {
  if (!textEnabled || err || text.imeCancelling) return;
  const uint64_t e0 = text.imeEpoch;
  // Starting from 7, this step makes the epoch 8 and the typed event is expected to make it 9. Any
  // other value after the event means something else ran, and the composition must not go into a
  // changed field.
  text.imeEpoch = e0 + 1;
  // Taken before the event, so that a field or composition swapped by the handler shows up in the
  // comparison afterwards.
  const text::CompositionIdentity identity = text.textState.CompositionIdentity;
  const bool tentative = text.textState.TentativeComposition;
  if (has_result) {
    imeComposing = false;
    text.imeHasTarget = false;
    platform::TextEvent e;
    e.Kind = platform::TextEventKind::kType;
    e.Text = result;
    e.CompositionPhase = phaseOf(tentative, 2);
    handleTextEvent(e);
    // Stop when anything but this event's own step ran meanwhile.
    if (text.imeEpoch != e0 + 2 || err || !textEnabled || text.input().DisableIME ||
        text.textState.CompositionIdentity != identity ||
        text.textState.TentativeComposition != tentative) {
      return;
    }
  }
  if (!has_composition) return;
  imeComposing = true;
  // The target is stored before the event, so it is already in place when the field's handler
  // runs.
  text.imeTarget = {target_start, target_end};
  text.imeHasTarget = has_target;
  platform::TextEvent e;
  e.Kind = platform::TextEventKind::kSetMarked;
  e.Text = composition;
  e.MarkedSelection = {selection_start, selection_end};
  e.CompositionPhase = phaseOf(text.textState.TentativeComposition, 1);
  handleTextEvent(e);
}

void windowState::endIMEComposition() {
  // Cleared before the event, so the handler finds no composition open.
  imeComposing = false;
  text.imeHasTarget = false;
  platform::TextEvent e;
  e.Kind = platform::TextEventKind::kUnmark;
  e.CompositionPhase = phaseOf(text.textState.TentativeComposition, 4);
  handleTextEvent(e);
}

// A placed field with a positive caret height supplies its own caret box. Otherwise x comes from
// the text layout, and the box takes the height of the whole field. Values are unscaled.
windowState::caretBox windowState::caretCell() {
  const platform::TextInput& in = text.input();
  if (in.Placed && in.CaretHeight > 0) return {in.CaretX, in.CaretY, in.CaretHeight};
  return {text.alignedCaretX(text.textCaret()), in.Y, in.Height};
}

void windowState::positionCompositionWindow() {
  HWND h = window.load();
  if (!h || !textEnabled) return;
  contextHold hold{h, ImmGetContext(h)};
  if (!hold.context) return;
  const caretBox cell = caretCell();
  // A scale that is zero or negative counts as 1.
  const float sc = scale > 0 ? scale : 1;
  // The anchor is the caret's lower left corner in client pixels: x 10, y 20, height 16 at scale
  // 1.5 gives (15, 54).
  const POINT anchor{pixels(cell.x, sc), pixels(cell.y + cell.height, sc)};
  COMPOSITIONFORM form{};
  form.dwStyle = CFS_POINT;
  form.ptCurrentPos = anchor;
  ImmSetCompositionWindow(hold.context, &form);
  if (setCandidateFunc set = immSetCandidateWindow.Find()) {
    CANDIDATEFORM candidate{};
    candidate.dwIndex = 0;
    // CFS_EXCLUDE asks for the list to stay out of rcArea, which starts as a column one unit wide
    // at the caret.
    candidate.dwStyle = CFS_EXCLUDE;
    candidate.ptCurrentPos = anchor;
    candidate.rcArea = {pixels(cell.x, sc), pixels(cell.y, sc), pixels(cell.x + 1, sc),
                        pixels(cell.y + cell.height, sc)};
    const platform::TextInput& in = text.input();
    if (!in.Placed) {
      // The candidate list avoids the whole line.
      candidate.rcArea.left = pixels(in.X, sc);
      candidate.rcArea.right = pixels(in.X + in.Width, sc);
    }
    set(hold.context, &candidate);
  }
}

// CPS_CANCEL discards the text without a result. The composition messages it causes are swallowed
// only while imeCancelling is set, which this method does not do itself.
void windowState::cancelNativeComposition() {
  HWND h = window.load();
  if (!h) return;
  contextHold hold{h, ImmGetContext(h)};
  if (hold.context) ImmNotifyIME(hold.context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
}

void windowState::updateIMEAssociation() {
  const bool wanted = textEnabled && textInput && textInput->DisableIME;
  HWND h = window.load();
  // Acts on a change alone, so repeated calls do not detach twice and lose the saved context.
  if (wanted == imeDisabled || !h) return;
  if (wanted) {
    ++textRevision;
    // The composition is cancelled while the context is still attached; once detached,
    // ImmGetContext would have none to cancel through.
    text.cancelCompositionWith(cancelComposition);
    // The detached context is kept for reattaching, and a null one does not overwrite it.
    if (HIMC previous = ImmAssociateContext(h, nullptr)) imeContext = previous;
  } else {
    ImmAssociateContext(h, imeContext);
    imeContext = nullptr;
  }
  imeDisabled = wanted;
}

// The second value tells whether the request was taken, since a result of 0 can also be a real
// answer. Terminal fields do not offer reconversion.
std::pair<LRESULT, bool> windowState::handleIMERequest(WPARAM request, LPARAM data) {
  if (!textEnabled || !window.load()) return {0, false};
  if (request == IMR_RECONVERTSTRING && !text.input().Terminal) return {reconvert(data), true};
  if (request == IMR_QUERYCHARPOSITION) return {queryCharacterPosition(data), true};
  return {0, false};
}

LRESULT windowState::reconvert(LPARAM data) {
  const platform::TextState& st = text.textState;
  // The selection may run backwards, so its ends are put in order first.
  const int64_t a = std::min(st.Selection.Start, st.Selection.End);
  const int64_t b = std::max(st.Selection.Start, st.Selection.End);
  const platform::ReconvertContextResult context =
      platform::ReconvertContext(st.Value, a, b, kReconvertLimit);
  if (!context.Ok) return 0;
  const auto units = static_cast<DWORD>(context.Units.size());
  // Header, text and a closing NUL: 3 units need 32 + 6 + 2 = 40 bytes. The input method first
  // asks with no buffer to learn this size, then calls again with one to fill.
  const DWORD size = kReconvertHeader + 2 * units + 2;
  if (data == 0) return size;
  auto* bytes = reinterpret_cast<unsigned char*>(data);
  DWORD have = 0;
  // The buffer's first field holds its size as set by the caller; a smaller buffer is refused
  // before anything is written.
  std::memcpy(&have, bytes, sizeof(have));
  if (have < size) return 0;
  RECONVERTSTRING head{};
  head.dwSize = size;
  head.dwVersion = 0;
  head.dwStrLen = units;
  head.dwStrOffset = kReconvertHeader;
  // Lengths are in units but offsets in bytes from the start of the string, so an offset of 4
  // units is written as 8. Composition and target cover the same range.
  head.dwCompStrLen = head.dwTargetStrLen = static_cast<DWORD>(context.Length);
  head.dwCompStrOffset = head.dwTargetStrOffset = static_cast<DWORD>(2 * context.Offset);
  static_assert(sizeof(RECONVERTSTRING) == kReconvertHeader);
  std::memcpy(bytes, &head, sizeof(head));
  std::memcpy(bytes + kReconvertHeader, context.Units.data(), 2 * units);
  const char16_t nul = 0;
  // The closing NUL is in dwSize but not in dwStrLen.
  std::memcpy(bytes + kReconvertHeader + 2 * units, &nul, 2);
  return size;
}

LRESULT windowState::queryCharacterPosition(LPARAM data) {
  if (data == 0) return 0;
  auto* bytes = reinterpret_cast<unsigned char*>(data);
  IMECHARPOSITION position{};
  static_assert(sizeof(IMECHARPOSITION) == kCharPositionSize);
  // Only the size is read at first; the full 36 bytes are touched once the caller has declared
  // that many.
  std::memcpy(&position.dwSize, bytes, sizeof(DWORD));
  if (position.dwSize < kCharPositionSize) return 0;
  std::memcpy(&position, bytes, kCharPositionSize);
  const platform::TextState& st = text.textState;
  // Without a valid composition the answer is for the selection's end.
  int64_t rune = st.Selection.End;
  const int64_t n = static_cast<int64_t>(support::RuneCount(st.Value));
  if (st.Composing && 0 <= st.Composition.Start && st.Composition.Start <= st.Composition.End &&
      st.Composition.End <= n) {
    // Walk the composition's runes up to the unit the input method names.
    std::string_view rest = st.Value;
    for (int64_t i = 0; i < st.Composition.Start; ++i) rest.remove_prefix(support::DecodeRune(rest).size);
    rune = st.Composition.Start;
    DWORD units = 0;
    // Counts units until the requested one is reached: if the composition begins with U+1F600, a
    // position of 1 or 2 stops after that rune, as a surrogate pair is not split.
    while (rune < st.Composition.End && units < position.dwCharPos) {
      const auto d = support::DecodeRune(rest);
      units += d.rune >= 0x10000 ? 2 : 1;
      rest.remove_prefix(d.size);
      ++rune;
    }
  }
  const platform::TextInput& in = text.input();
  const caretBox cell = caretCell();
  // A placed field answers with its caret's x whichever character was asked for.
  const float x = in.Placed ? cell.x : text.alignedCaretX(rune);
  const float sc = scale > 0 ? scale : 1;
  HWND h = window.load();
  POINT pt{pixels(x, sc), pixels(cell.y, sc)};
  // IMM32 expects screen coordinates here, unlike the client coordinates of the composition
  // window.
  ClientToScreen(h, &pt);
  POINT corner{pixels(in.X, sc), pixels(in.Y, sc)};
  ClientToScreen(h, &corner);
  position.pt = pt;
  position.cLineHeight = static_cast<UINT>(pixels(cell.height, sc));
  position.rcDocument = {corner.x, corner.y, corner.x + pixels(in.Width, sc),
                         corner.y + pixels(in.Height, sc)};
  // Written back over the caller's structure; dwSize and dwCharPos return unchanged.
  std::memcpy(bytes, &position, kCharPositionSize);
  return 1;
}

}  // namespace nodra::windows
