// Text fields: the caret blink and horizontal scroll of a single-line field,
// the minimal edit that brings a field's editor to a value the application
// set (field.cpp), and the row table of a multi-line field (textarea.cpp).
//
// Offsets are UTF-8 byte offsets unless a name says runes; sizes are logical
// pixels as 32-bit floats; times are nanoseconds of the canvas clock.
// User-interface thread only: nothing here locks. A TextareaLayout keeps a
// pointer to the canvas of its latest fit; the canvas must outlive the
// layout's next Move, OffsetAt or Show.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"
#include "nodra/gfx/theme.h"
#include "nodra/gfx/wrap.h"
#include "nodra/text/editor.h"
#include "nodra/window/textinput.h"

namespace nodra::base {

// ---- Single-line fields ----

// The blink of a focused field's caret: 530 ms lit, 530 ms dark, a fresh lit
// phase whenever the caret moves.
struct CaretBlink {
  int64_t since = 0;   // canvas time at which the current cycle began
  int64_t anchor = 0;  // the caret position the cycle belongs to
  bool seen = false;   // a cycle is running

  static constexpr int64_t kHalf = 530'000'000;
  static constexpr int64_t kPeriod = 2 * kHalf;

  // Whether the caret at `anchor` is drawn now. Always lit without a clock,
  // while the window is inactive (the phase is forgotten) and with reduced
  // motion; otherwise it asks the canvas for a frame at the next change.
  bool Lit(gfx::Canvas& canvas, int64_t anchor);
  // Forgets the phase: the next Lit starts lit.
  void Rest() { seen = false; }
};

// The horizontal scroll of a single-line field's text, never negative.
struct InputScroll {
  float offset = 0;

  // Keeps the caret inside a view of viewWidth over a text textWidth wide.
  void Follow(float caretX, float textWidth, float viewWidth);
  // The width of text in style as the canvas measures it, kept for the
  // next pass while the text, the style's measure (all of it but the
  // colour), the canvas's engine and its font generation stay: a field
  // that did not change measures nothing.
  float TextWidth(gfx::Canvas& canvas, std::string_view text, const gfx::TextStyle& style);

  // What TextWidth measured last.
  std::string keptText;
  gfx::TextStyle keptStyle;  // its colour not compared
  const void* keptEngine = nullptr;
  uint32_t keptGeneration = 0;
  float keptWidth = -1;  // negative: nothing kept
};

// The counter text of a field: the rune count, then "/" and the limit when
// the limit is positive ("12", "12/80").
std::string CountText(int64_t runes, int64_t limit);

// A heading of a select over the options from Start on.
struct OptionGroup {
  std::string Label;
  int Start = 0;
};

// An option of a declarer (what WithID returns).
struct Option {
  gfx::ID ID;             // explicit identity; zero = none
  int64_t MaxRunes = 0;   // rune limit; 0 = not given by this option
  bool ShowCounter = false;
  bool NoEditMenu = false;
  std::span<const OptionGroup> Groups;  // a select's headings; viewed, not copied
  std::optional<uint64_t> Revision;     // a select's options' revision (WithRevision)
};
Option WithID(gfx::ID id);
// The revision of a select's options: a number the application changes
// whenever an option, its label or the list changes. While the list's
// address, length and revision stay those of the latest pass, the select
// reads neither the labels nor the options again.
Option WithRevision(uint64_t revision);
// The last revision among options; none when no option gives one.
std::optional<uint64_t> RevisionOf(std::span<const Option> options);
// The one explicit identity of a declarer's options (zero when none); a
// second stops the program ("ui: <declarer> takes one WithID").
gfx::ID OnlyID(std::span<const Option> options, std::string_view declarer);

// The rune limit of a field's options: the last non-zero one, negative
// values giving 0.
int64_t LimitOf(std::span<const Option> options);

// Bytes a and b share at the front and at the back, compared 4096 bytes at
// a time, then byte by byte.
size_t CommonPrefix(std::string_view a, std::string_view b);
size_t CommonSuffix(std::string_view a, std::string_view b);

// Brings the editor to value with one undoable edit that keeps the caret
// where the user left it; while composing, or when the editor refuses the
// edit, the whole text is replaced (ReplaceText). Invalid bytes of value
// become U+FFFD, as everywhere in the editor. Returns the editor's text.
std::string_view FollowText(text::Editor& editor, std::string_view value);
// Selects everything and inserts value: one ordinary, undoable edit.
void ReplaceText(text::Editor& editor, std::string_view value);

// ---- Multi-line fields ----

// Caret movements of a multi-line field.
enum TextareaMovement : int {
  kMoveNone = 0,
  kMoveRowUp = 1,
  kMoveRowDown = 2,
  kMoveRowStart = 3,
  kMoveRowEnd = 4,
  kMovePageUp = 5,
  kMovePageDown = 6,
  kMoveTextStart = 7,
  kMoveTextEnd = 8,
};
// The movement of a key and whether it extends the selection (Shift).
std::pair<int, bool> TextareaMovementForKey(gfx::Key key, gfx::Modifiers modifiers);

// The rows of a multi-line field, read as a vector of byte ranges. An edit
// moves every row after it; that shift is kept pending for the rows from one
// index on and carried out only over the rows between one edit's place and
// the next's, so typing in one place walks none of the rows after it.
class TextRows {
 public:
  class iterator {
   public:
    using value_type = gfx::TextRow;
    using difference_type = std::ptrdiff_t;
    using reference = gfx::TextRow;
    using pointer = void;
    using iterator_category = std::input_iterator_tag;
    iterator() = default;
    iterator(const TextRows* rows, size_t i) : rows_(rows), i_(i) {}
    gfx::TextRow operator*() const { return (*rows_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const TextRows* rows_ = nullptr;
    size_t i_ = 0;
  };
  using const_iterator = iterator;
  using value_type = gfx::TextRow;

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  gfx::TextRow operator[](size_t i) const {
    gfx::TextRow r = rows_[i];
    if (i >= from_) {
      r.Start += shift_;
      r.End += shift_;
    }
    return r;
  }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, rows_.size()}; }
  operator std::vector<gfx::TextRow>() const { return {begin(), end()}; }
  friend bool operator==(const TextRows& a, const TextRows& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const TextRows& a, const std::vector<gfx::TextRow>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  friend class TextareaLayout;
  // Whether row r ends where row r + 1 starts (a shift between them only
  // where the pending one begins).
  bool joined(size_t r) const {
    return rows_[r].End == rows_[r + 1].Start + (r + 1 == from_ ? shift_ : 0);
  }
  void clear() {
    rows_.clear();
    from_ = 0;
    shift_ = 0;
  }
  // Moves the rows from index at on by delta.
  void shift(size_t at, int64_t delta);
  // Carries the pending shift out over the rows before at.
  void settle(size_t at);
  // Puts rows (true offsets) in the place of rows first .. end-1.
  void replace(size_t first, size_t end, const std::vector<gfx::TextRow>& rows);

  std::vector<gfx::TextRow> rows_;  // offsets less shift_ from from_ on
  size_t from_ = 0;
  int64_t shift_ = 0;
};

// The row table of one multi-line field. The whole text carries cheap
// estimated rows; only paragraphs that come into view (or that the measurer
// asks for) are wrapped with the canvas's real measure, and an edit
// re-estimates only the paragraphs it touched.
//
// Rows are byte ranges of the display text: the value, or its bullets while
// concealed. A row ending at a soft wrap ends where the next one starts (the
// spaces after the break stay in it); a row ending at a newline stops before
// it (and before a CR ahead of it). Rows and the follow/upstream offsets are
// display offsets; every caret taken or returned is a value offset.
class TextareaLayout : public gfx::TextPlacement {
 public:
  // Masking: a change clears the bullets and forces a fresh fit.
  void Conceal(bool on);
  // The editor whose text the fitted value may be (null: none). While a
  // fit's value is that editor's text at the fit's revision and not
  // concealed, the layout keeps no copy: it reads the editor, and rows
  // stand for the text of the revision fitted last. Until the next fit after
  // the editor changes, the rows are stale: the const OffsetAt answers
  // false, the other readers fit the editor's text first. The editor must
  // outlive the layout or be taken back (null) first.
  void Lend(text::Editor* editor);
  // Lays out value at size, wrapping at width unless wrap is false. A call
  // with the same canvas, fonts, wrap, size and width re-wraps only the rows
  // that changed. A value with a revision (text::Editor::Revision; 0: none)
  // equal to the last fit's is taken as unchanged without reading it, and a
  // delta from the last fit's revision spares the search for what changed.
  void Fit(gfx::Canvas& canvas, std::string_view value, bool wrap, float size, float width,
           uint64_t revision = 0, const text::TextDelta& delta = {});
  // Fit of an editor's text at its revision. The lent editor's is read a
  // range at a time, never as one string (so an edit costs what it changed,
  // not the length of the text), once the rows index it; any other text
  // (another editor's, the first fit of the lent one, bullets) is fitted
  // whole, as above.
  void Fit(gfx::Canvas& canvas, text::Editor& editor, bool wrap, float size, float width);
  // Scrolls (realizing rows as they come into view) until the caret's row
  // is visible.
  void Show(int64_t caret);
  // Scrolls so that row is visible, unless offset and row are the ones
  // followed last (a wheel scroll then stays).
  void Follow(int64_t offset, int64_t row);
  // The caret after a movement (TextareaMovement).
  int64_t Move(std::string_view value, int64_t caret, int movement, uint64_t revision = 0);
  // The same for an editor's text: the lent editor's read a range at a time
  // (as its Fit reads it).
  int64_t Move(text::Editor& editor, int64_t caret, int movement);
  // The value offset at a point, false before the first paint.
  std::pair<int64_t, bool> OffsetAt(float x, float y);
  // Whether the wheel changed the scroll.
  bool Wheel(const gfx::ScrollEvent& event);
  // The field's content height for up to limit rows (all when negative):
  // max(rows × (FontSizeM + 7) + 16, 64).
  float ContentHeightUpTo(gfx::Canvas& canvas, std::string_view value, bool no_wrap, int64_t limit,
                          float box_width, const gfx::Theme& theme, uint64_t revision = 0,
                          const text::TextDelta& delta = {});
  // The same for an editor's text, fitted as Fit of an editor fits it (the
  // lent editor's read a range at a time).
  float ContentHeightUpTo(gfx::Canvas& canvas, text::Editor& editor, bool no_wrap, int64_t limit,
                          float box_width, const gfx::Theme& theme);
  // The row that shows the display offset (the earlier row for the upstream
  // end of a soft-wrapped row).
  int64_t RowOf(int64_t offset) const;
  void ScrollBy(float delta);

  void SetBoxWidth(float width) { box_width_ = width; }
  float BoxWidth() const { return box_width_; }
  // The display text and the display offset of a value offset. The view
  // is good until the next fit, or until the lent editor next changes.
  std::string_view RowsText() const { return text(); }
  // Bytes from .. to-1 of the display text (clamped to it), without making
  // a lent editor's text one string; good until the next read of the text.
  std::string_view RowsView(int64_t from, int64_t to) const { return current().bytes(from, to); }
  int64_t RowsOffset(int64_t offset) const { return rowOffset(offset); }

  // TextPlacement: the caret of the latest paint; OffsetAt as above, without
  // storing the upstream state.
  std::pair<gfx::Rect, bool> CaretBounds() const override { return {Caret, CaretShown}; }
  std::pair<int64_t, bool> OffsetAt(gfx::Point p) const override;

  int64_t EstimatedForTest() const { return estimated_; }
  bool ExactForTest(size_t row) const { return exact_[row] != 0; }
  // realizeUpTo for tests.
  void RealizeForTest(int64_t n) { realizeUpTo(n); }

  // What the painter writes on each paint and the movements read.
  TextRows Rows;
  bool Painted = false;
  gfx::Rect Content;
  float LineHeight = 0;
  float Scroll = 0;
  gfx::Rect Caret;
  bool CaretShown = false;
  bool FollowedValid = false;
  bool Upstream = false;
  int64_t UpstreamCaret = 0;

 private:
  struct concealedText {
    bool on = false;
    std::string value;
    std::string bullets;
    bool valid = false;
    uint64_t revision = 0;  // value's revision; 0: none
  };

  // The display text as a fit or a read sees it: a string, or the lent
  // editor read a range at a time.
  struct source {
    std::string_view whole;
    text::Editor* editor = nullptr;
    int64_t size() const;
    // Bytes from .. to-1 (clamped to the text).
    std::string_view bytes(int64_t from, int64_t to) const;
    // The first newline at or after at, -1 when none.
    int64_t newlineFrom(int64_t at) const;
    // Where the paragraph holding the byte before at starts: just after the
    // last newline before at, or 0.
    int64_t paragraphBefore(int64_t at) const;
  };
  // The rows' text: the lent editor while borrowed, else our own.
  source current() const;
  // The canvas's row from at (its real measure when exact, else the estimate).
  gfx::WrappedRow wrapAt(const source& t, int64_t at, bool exact) const;
  // Whether a fit with these settings may keep the rows; records the canvas.
  bool keeps(gfx::Canvas& canvas, bool wrap, float size, float width);
  // The fit after the text's revision was found changed; d is what changed
  // since the revision fitted last.
  void fit(const source& t, bool borrow, bool same, bool wrap, float size, float width,
           uint64_t revision, const text::TextDelta& d);
  std::string_view rows(std::string_view value, uint64_t revision);
  // The display text the rows index: the lent editor's while borrowed.
  std::string_view text() const;
  // Borrowed, and the lent editor has changed since the last fit.
  bool stale() const;
  // Fits the lent editor's text again when the rows are stale.
  void refit();
  void estimate(const source& text, int64_t from, int64_t to);
  void rewrap(const source& text, int64_t p, int64_t s);
  bool rewrapRows(const source& text, int64_t p, int64_t s);
  // Puts the rows made (fresh_) in the place of rows first .. end-1.
  void splice(size_t first, size_t end);
  bool realize(int64_t from, int64_t to);
  void realizeUpTo(int64_t n);
  // Move once the rows are fitted, from caret (a rune start of the value).
  int64_t moveFitted(int64_t caret, int movement);
  int64_t rowAt(int64_t offset) const;
  bool softWrapped(size_t r) const;
  bool startsParagraph(size_t r) const;
  std::string_view shown(size_t r) const;
  std::pair<int64_t, bool> rowEnd(size_t r) const;
  float columnOf(size_t r, int64_t offset) const;
  std::pair<int64_t, bool> offsetInRow(size_t r, float x) const;
  int64_t rowUnder(float y) const;
  float wrapWidth() const { return wrap_ ? width_ : 0; }
  void clampScroll();
  int64_t rowOffset(int64_t offset) const;
  int64_t textOffset(int64_t offset) const;

  gfx::Canvas* canvas_ = nullptr;
  std::string own_;  // the display text, when not borrowed
  text::Editor* lent_ = nullptr;
  bool borrowed_ = false;  // the rows index lent_'s text, not own_
  int64_t length_ = 0;     // bytes of the display text fitted last
  bool wrap_ = false;
  float size_ = 0;
  float width_ = 0;
  uint32_t fonts_ = 0;
  uint64_t revision_ = 0;  // of the text last fitted; 0: none
  concealedText concealed_;
  std::vector<uint8_t> exact_;  // parallel to Rows
  // Rows being made to take the place of some (true offsets), and whether
  // each is measured; kept for their storage.
  std::vector<gfx::TextRow> fresh_;
  std::vector<uint8_t> freshExact_;
  // The first newline at or after `from` (-1: none) in the lent editor's
  // text of `revision`, as wrapAt found it last.
  struct newlineAt {
    uint64_t revision = 0;
    int64_t from = 0;
    int64_t at = 0;
  };
  mutable newlineAt newline_;
  int64_t estimated_ = 0;
  bool fitted_ = false;
  float box_width_ = 0;
  int64_t followed_ = 0;
  int64_t followed_row_ = 0;
  float goal_ = 0;
  int64_t goal_caret_ = 0;
  bool goal_active_ = false;
};

// ---- The field record ----

class Page;
class Ctx;

// A text field: its settings (the first seven fields, the application's
// when it owns the field), its editor and what its painters and the
// window's text input share. Page-owned when the application binds a
// string; then the page keeps it until the first pass that does not declare
// the string.
struct Field {
  bool Secure = false;
  bool Invalid = false;
  bool Warning = false;
  bool Disabled = false;
  bool ReadOnly = false;
  std::string Hint;
  gfx::Alignment Alignment = gfx::Alignment::kLeft;

  Field() = default;
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;
  ~Field();

  // The character filter and rune limit (negative: none) of the editor.
  void Restrict(std::function<bool(char32_t)> accept, int64_t max_runes);
  std::string Text();
  // Replaces the text with one undoable edit; not reported as a change.
  void SetText(std::string_view s);
  // The single-line painter's record; clears rows and secret. It is the
  // field's own, refilled in place (its strings keep their storage), and
  // valid until the next Snapshot.
  const InputSnapshot& Snapshot(Frame& f, gfx::ID id, std::string_view label,
                                std::string_view placeholder);
  // The vertical and document movement keys of a multi-line field.
  gfx::EventResult Key(const gfx::KeyEvent& event);

  // Internal, for the page and the declarers.
  text::Editor& ensure();
  const std::string& countText();
  void follow(std::string_view value);
  // Wipes the editor's text and history, the seen text and the scroll.
  void Wipe();
  void limit(std::span<const Option> options);
  // The text-input record the window edits, made once.
  const std::shared_ptr<window::TextInput>& textInput();

  std::unique_ptr<text::Editor> editor;
  std::function<bool(char32_t)> accept;
  int64_t maxRunes = 0;
  struct counter {
    int64_t runes = 0, max = 0;
    std::string text;
  } count;
  gfx::ID ID;
  std::shared_ptr<window::TextInput> input;
  CaretBlink blink;
  InputScroll scroll;
  // What the latest Snapshot saw of the editor's text: its revision and
  // length (changed compares them, and the delta between them, not texts).
  uint64_t seen = 0;
  int64_t seenBytes = 0;
  uint64_t snapRevision = 0;  // the revision snap.Value holds; 0: none
  bool changed = false;
  std::vector<text::Span> spans;
  std::shared_ptr<TextareaLayout> area;  // shared: it is also the hit's placement
  bool rows = false;    // declared multi-line in this pass
  bool secret = false;  // declared Secure in this pass
  InputSnapshot snap;   // the latest Snapshot
  TextareaSnapshot areaSnap;

  // Snapshot; without value, snap.Value is left empty (an area lends its
  // editor instead).
  const InputSnapshot& snapshot(Frame& f, gfx::ID id, std::string_view label,
                                std::string_view placeholder, bool value);
  // Fills s as Snapshot does: own, the field's snap (its value copied once
  // a revision), else a slot of the frame (its value compared).
  void fillSnapshot(InputSnapshot& s, Frame& f, gfx::ID id, std::string_view label,
                    std::string_view placeholder, bool value, bool own);
  // Notes the editor's text as seen; whether it changed since last seen.
  bool see();
};

// A string the application bound to a field: the page's field and the value
// last agreed between the string and the editor.
struct boundText {
  base::Field field;
  std::string synced;
  uint64_t syncedRevision = 0;  // the editor's revision when synced was agreed
  uint32_t declared = 0;  // the page epoch of the latest declaration
};

// The value a field declarer binds: the application's string or its Field.
using TextValue = std::variant<std::string*, Field*>;

// Name kinds of the bound identities.
inline constexpr uint8_t kNameTextField = 5;
inline constexpr uint8_t kNameTextArea = 16;

// The field of value and its bound identity; a bound string is brought into
// step with the editor (the user's edit wins, then the application's).
std::pair<Field*, gfx::ID> fieldOf(Page& page, uint8_t kind, TextValue value);
// The same, declared under id when it is not zero.
std::pair<Field*, gfx::ID> namedFieldOf(Page& page, uint8_t kind, TextValue value, gfx::ID id);

// The Input node of a field (FieldBase: without the text-entry look) and the
// Textarea node of a multi-line one.
Box FieldOf(Frame& f, Field& field, gfx::ID id, std::string_view label,
            std::string_view placeholder);
Box FieldBase(Frame& f, Field& field, gfx::ID id, std::string_view label,
              std::string_view placeholder);
Box FieldArea(Frame& f, Field& field, gfx::ID id, std::string_view label,
              std::string_view placeholder);

// The text between two rune positions of an editor, as its bytes.
std::string selectedText(text::Editor& editor, int64_t start, int64_t end);

// The declarers: a single-line and a multi-line field bound to value.
Box TextField(Ctx& ctx, TextValue value, std::string_view label, std::string_view placeholder,
              std::span<const Option> options = {});
Box TextArea(Ctx& ctx, TextValue value, std::string_view label, std::string_view placeholder,
             std::span<const Option> options = {});
std::pair<Box, Field*> textFieldOf(Ctx& ctx, TextValue value, std::string_view label,
                                   std::string_view placeholder, bool base, gfx::ID id,
                                   std::span<const Option> options);

}  // namespace nodra::base
