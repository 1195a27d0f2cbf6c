// Editor: the editable text of one text field.
//
// An Editor holds the text (in a RuneStore), the selection, the input-method
// marked text, the undo history, an optional input filter and length limit, and
// a cached copy of the whole text as one UTF-8 string. Every position it takes
// or returns is a rune index (code points from the start), except the
// conversion operations and the byte spans of SelectionSpansInto.
//
// The editor never fails: positions are clamped to [0, RuneCount] and reversed
// ranges are ordered. Only batch replacement returns errors.
//
// Threading: an Editor belongs to one thread and takes no lock; even its
// queries update internal caches, so it must not be shared between threads.
//
// Every buffer that holds the text zeroes itself when freed (zeroing.h); Wipe
// also zeroes the buffers still in use before it resets the editor.
#pragma once

#include <array>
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
#include <vector>

#include "nodra/text/ranges.h"
#include "nodra/text/store.h"
#include "nodra/text/zeroing.h"
#include "support/errors.h"

namespace nodra::text {

// One item of a batch replacement: replace the runes of Range (indexes of the
// current text) by Text.
struct Replacement {
  text::Range Range;
  std::string Text;
};

// A range of byte offsets in the UTF-8 text.
struct Span {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const Span&) const = default;
};

// One change in bytes: start byte offset, bytes removed, bytes inserted.
struct Edit {
  int64_t Start = 0;
  int64_t Removed = 0;
  int64_t Inserted = 0;
  bool operator==(const Edit&) const = default;
};

struct EditorSelection {
  int64_t anchor = 0;
  int64_t caret = 0;
  bool operator==(const EditorSelection&) const = default;
};

// What one replacement did.
struct TextChange {
  int64_t start = 0;
  RuneList removed;
  RuneList inserted;
};

// The kind of a history entry; decides which edits merge into it.
enum class EditKind : uint8_t {
  kNone = 0,
  kStructural = 1,
  kTyping = 2,
  kBackspace = 3,
  kDeleteForward = 4,
  kComposition = 5,
};

// One undo history entry.
struct HistoryEdit {
  int64_t start = 0;
  RuneList removed;
  RuneList inserted;
  EditorSelection before;
  EditorSelection after;
  EditKind kind = EditKind::kNone;
  std::vector<Edit> primitives;  // byte-level parts; batch replacement only
};

// Options of code-editing mode.
struct CodeOptions {
  int64_t TabWidth = 0;
  bool HardTabs = false;
  bool AutoIndent = false;
  bool AutoClose = false;
  std::string IndentAfter;
  std::string LineComment;
};

struct CompositionEvent {
  CompositionPhase Phase{};
  std::string Text;
  text::Range Selected;
  text::Range Replacement;
  bool HasReplacement = false;
  UTF16Range ReplacementUTF16;
  bool HasReplacementUTF16 = false;
};

// Errors of batch replacement. The invalid-range error wraps
// kErrInvalidReplacement with the index in its text.
inline const support::Error kErrReplaceDuringComposition =
    support::New("cannot replace ranges during composition");
inline const support::Error kErrReplaceRestricted =
    support::New("cannot replace ranges in a restricted editor");
inline const support::Error kErrInvalidReplacement =
    support::New("invalid or overlapping replacement");
inline const support::Error kErrReplacementTooLarge =
    support::New("replacement result is too large");
inline const support::Error kErrFinalSelectionOutside =
    support::New("final selection is outside the replacement result");

// A revision number no editor has given or will give (see Editor::Revision),
// for a caller that lends a text of its own under a revision.
uint64_t NewRevision();

// The undo history, oldest entry first: a ring of entry slots, so that
// dropping the oldest entries once the history is full costs nothing per entry
// kept, and a full history takes in an edit without allocating. A dropped
// entry lets go of its text (its rune lists are released, and so zeroed) but
// its slot keeps a small primitives list's storage for the entry that takes
// the slot next. Copies hold the entries alone; clear releases every slot.
class HistoryList {
 public:
  template <class L, class E>
  class basic_iterator {
   public:
    using value_type = HistoryEdit;
    using difference_type = std::ptrdiff_t;
    using reference = E&;
    using pointer = E*;
    using iterator_category = std::forward_iterator_tag;
    basic_iterator() = default;
    basic_iterator(L* list, size_t i) : list_(list), i_(i) {}
    E& operator*() const { return (*list_)[i_]; }
    E* operator->() const { return &(*list_)[i_]; }
    basic_iterator& operator++() {
      ++i_;
      return *this;
    }
    basic_iterator operator++(int) {
      basic_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const basic_iterator& o) const { return i_ == o.i_; }

   private:
    L* list_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = basic_iterator<HistoryList, HistoryEdit>;
  using const_iterator = basic_iterator<const HistoryList, const HistoryEdit>;
  using value_type = HistoryEdit;

  HistoryList() = default;
  HistoryList(const HistoryList& o);
  HistoryList& operator=(const HistoryList& o);
  HistoryList(HistoryList&&) noexcept = default;
  HistoryList& operator=(HistoryList&&) noexcept = default;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  HistoryEdit& operator[](size_t i) { return slots_[slot(i)]; }
  const HistoryEdit& operator[](size_t i) const { return slots_[slot(i)]; }
  HistoryEdit& front() { return (*this)[0]; }
  const HistoryEdit& front() const { return (*this)[0]; }
  HistoryEdit& back() { return (*this)[count_ - 1]; }
  const HistoryEdit& back() const { return (*this)[count_ - 1]; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, count_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

  // A new last entry in the next free slot: its rune lists empty, its
  // primitives list empty with the slot's storage, the rest defaulted.
  HistoryEdit& push_slot();
  // Drops the n oldest entries.
  void pop_front(size_t n);
  // Drops the entries from index n on.
  void truncate(size_t n);
  void clear();
  void swap(HistoryList& o) noexcept;

  // Slots made, entries and free ones alike (for tests).
  size_t SlotsForTest() const { return slots_.size(); }

 private:
  size_t slot(size_t i) const { return (head_ + i) % slots_.size(); }
  // Makes room for one more entry.
  void grow();
  // Lets go of a dropped entry's text.
  static void vacate(HistoryEdit& e);

  std::vector<HistoryEdit> slots_;
  size_t head_ = 0;   // slot of the oldest entry
  size_t count_ = 0;  // entries held
};

// Limits of the undo history.
inline constexpr int64_t kHistoryMaxEntries = 256;
inline constexpr int64_t kHistoryBudget = 262144;
inline constexpr int64_t kHistorySingleLimit = 4194304;

class Editor {
 public:
  // An editor holding text with the caret at its end. The store options set
  // the leaf size (tests use small leaves).
  explicit Editor(std::string_view text = {}, StoreOptions options = {});
  // Not copyable: a copy would spread the text into buffers Wipe cannot reach.
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;
  Editor(Editor&&) = default;
  Editor& operator=(Editor&&) = default;

  // Called when a single-caret delete finds nothing to delete at an edge: false
  // backward at index 0, true forward at the end.
  std::function<void(bool)> OnDeleteAtEdge;

  // ---- queries ----
  // The whole text. The view stays valid until the editor next changes.
  std::string_view String();
  // Bytes from .. to-1 of the text (clamped to it), without making the whole
  // text one string: the cached copy keeps a gap at the latest edit, so an
  // edit near the one before moves only the bytes between them, and a view
  // moves only the bytes between the gap and its nearer end. The view stays
  // valid until the editor next changes or is next asked for a view; a
  // String() view stays valid across views (the string has no gap then).
  std::string_view View(int64_t from, int64_t to);
  // The length of the text in bytes.
  int64_t ByteCount() const { return runes_.Bytes(); }
  // A number that changes whenever the text may have changed (every edit,
  // undo, redo, composition step, Wipe), unique across all editors of the
  // process: two reads that give the same number saw the same text.
  uint64_t Revision() const { return revision_; }
  // How the text String() returned last differs from the one String()
  // returned before it (From 0 when the text was rebuilt whole). To is the
  // revision of the last String(); compare it with Revision() before use.
  TextDelta LastDelta() const { return delta_; }
  // How the text String() returned last differs from the one it returned
  // at revision `from`, over the last few rebuilds of the string: the
  // bytes every step between them kept at the front and at the back. From
  // is 0 when that revision is not among them, or a step between rebuilt
  // the text whole.
  TextDelta DeltaSince(uint64_t from) const;
  int64_t RuneCount() const { return runes_.Len(); }
  int64_t Caret() const { return caret_; }
  // The fixed end of the selection (the caret is the moving one).
  int64_t Anchor() const { return anchor_; }
  // Start and end of the selection, start <= end.
  std::pair<int64_t, int64_t> Selection() const;
  int64_t SelectionCount() const { return 1 + static_cast<int64_t>(secondary_.size()); }
  // The marked range and whether a composition is active.
  std::pair<Range, bool> Composition() const { return {composition_, composing_}; }
  int64_t ByteOffset(int64_t i) { return runes_.ByteOffset(i); }
  int64_t RuneIndex(int64_t b) { return runes_.RuneIndex(b); }
  int64_t UTF16ToRuneIndex(int64_t u) { return runes_.RuneAtUTF16(u).first; }

  // ---- configuration and editing ----
  // Stores an input filter (may be empty) and a limit in runes (0: none). The
  // existing text is neither filtered nor truncated.
  void Restrict(std::function<bool(char32_t)> accept, int64_t limit);
  // The filter and the limit Restrict stored (empty and 0: none).
  const std::function<bool(char32_t)>& Accept() const { return accept_; }
  int64_t MaxRunes() const { return max_runes_; }
  void SetOverwrite(bool on) { overwrite_ = on; }
  void SetSelection(int64_t anchor, int64_t caret);
  void MoveTo(int64_t index, bool extend);
  void Insert(std::string_view text);
  void Paste(std::string_view text);
  bool DeleteBackward();
  bool DeleteForward();

  // ---- undo history ----
  bool Undo();
  bool Redo();
  void ClearHistory();
  void BreakUndoGroup() { coalescing_ = EditKind::kNone; }
  bool CanUndo() const { return history_index_ > 0; }
  bool CanRedo() const { return history_index_ < static_cast<int64_t>(history_.size()); }

  // ---- input-method composition ----
  // Shows text as marked text in place of the selection or the previous marked
  // text; selected is a range of rune offsets inside the marked text.
  void SetMarkedText(std::string_view text, Range selected);
  // Commits the marked text as ordinary text.
  void Unmark();
  // Restores the text, selection and history from before the composition.
  bool CancelComposition();
  // The tentative composition model; no state exists in this system.
  bool ApplyComposition(const CompositionEvent& event);
  bool HasTentativeComposition() const { return false; }
  bool TentativeCompositionEnabled() const { return false; }
  bool TentativeCompositionActive() const { return false; }
  CompositionIdentity TentativeCompositionIdentity() const { return {}; }

  // ---- batch replacement and multiple selections ----
  // Replacements are sorted, non-overlapping ranges of the current text; the
  // final selection's Start becomes the anchor and End the caret.
  support::Status ValidateReplaceRanges(std::span<const Replacement> list, bool ordered,
                                        std::optional<Range> final_selection, bool force);
  support::Status ReplaceRangesWith(std::span<const Replacement> list, bool ordered,
                                    std::optional<Range> final_selection, bool force);
  // Fills dst (reusing its storage) with the byte spans of all selections,
  // sorted by start.
  std::vector<Span>& SelectionSpansInto(std::vector<Span>& dst);

  // ---- word, line and visual caret commands ----
  void MoveWord(bool forward, bool extend);
  void DeleteWord(bool forward);
  void MoveLineBoundary(bool end, bool extend);
  void DeleteToLineBoundary(bool end);
  bool MoveLeft(bool extend);
  bool MoveRight(bool extend);
  // One caret step: visual on a bidirectional line, else one grapheme cluster.
  int64_t StepLeft(int64_t i);
  int64_t StepRight(int64_t i);

  // ---- code-editing commands ----
  void Type(std::string_view text);
  void NewLine();
  void Tab();
  void Backspace();
  // Turns code mode on with the given options.
  void SetCode(const CodeOptions& options);

  // Zeroes every buffer that held the text and resets the editor to an empty
  // text, keeping OnDeleteAtEdge, the filter, the limit, overwrite, the code
  // options and the leaf size.
  void Wipe();

  // ---- for tests ----
  RuneStore& StoreForTest() { return runes_; }
  const HistoryList& HistoryForTest() const { return history_; }
  int64_t HistoryIndexForTest() const { return history_index_; }
  int64_t HistoryRunesForTest() const { return history_runes_; }
  EditKind CoalescingForTest() const { return coalescing_; }
  void AddSecondaryForTest(int64_t anchor, int64_t caret) { secondary_.push_back({anchor, caret}); }
  const std::vector<EditorSelection>& SecondaryForTest() const { return secondary_; }
  // Calls f with every buffer the editor owns that may hold text (pointer and
  // size in bytes, spare capacity included), and the editor object itself.
  void ForEachTextBufferForTest(const std::function<void(const void*, size_t)>& f) const;

 private:
  // Pieces of the text before a rolled-back tentative composition; nothing
  // fills them in this system.
  struct RollbackPiece {
    int64_t at = 0;
    int64_t start = 0;
    int64_t length = 0;
    bool history = false;
    RuneList removed;
  };
  struct RolledBackText {
    std::vector<RollbackPiece> pieces;
    int64_t length = 0;
    int64_t Len() const { return length; }
  };

  void Start(std::string_view text);

  // editor.cpp
  TextChange ReplaceRunes(Range r, std::span<const char32_t> runes, bool overwrite);
  // ReplaceRunes with the new text as UTF-8.
  TextChange ReplaceText(Range r, std::string_view text, bool overwrite);
  // Both after filtering: kept are the runes to insert before the length limit;
  // utf8, when not null, is their UTF-8 form, handed to the store as it is.
  TextChange ReplaceKept(Range r, RuneList kept, bool overwrite, const std::string_view* utf8);
  void ReplaceExact(int64_t start, int64_t count, std::span<const char32_t> runes);
  // A list for n runes of an edit's removed or inserted text, which the
  // caller writes all n of: the storage of own (one of the two spares), or
  // of the other spare when only that one fits, when it holds n to 2n runes
  // (then n runes long, holding old text until written over, and zeros
  // beyond), else a new empty list, own released when neither fits. For
  // n = 0 an empty list, both spares left as they are.
  RuneList TakeSpare(RuneList& own, size_t n);
  bool DeleteSelectionOrComposition();
  void Collapse(int64_t i);
  void ClearSecondary() { secondary_.clear(); }
  EditorSelection SelectionState() const { return {anchor_, caret_}; }
  Range OrderedSelection() const;
  int64_t Clamp(int64_t i) const;
  void EndComposition();
  void SealTentativeHistory() {}
  void SpliceText(int64_t a, int64_t b);
  // Brings the cached text up to date; flat: as one string, else with the gap
  // left at the changed middle's end.
  void RebuildText(bool flat);
  // The cached text's length (its buffer less the gap).
  int64_t TextLength() const { return static_cast<int64_t>(text_.size()) - gap_len_; }
  // Moves the gap to start at byte `at` of the text.
  void MoveGap(int64_t at);
  // Makes the gap at least n bytes long.
  void GrowGap(int64_t n);
  // Closes the gap: the text becomes one string.
  void CloseGap();
  // Releases what a composition kept once none is active (String and View).
  void SettleComposition();

  // history.cpp
  void Record(int64_t start, RuneList removed, RuneList inserted, EditKind kind,
              EditorSelection before, EditorSelection after);
  void RecordWithPrimitives(int64_t start, RuneList removed, RuneList inserted, EditKind kind,
                            EditorSelection before, EditorSelection after,
                            std::span<const Edit> primitives);
  bool Merge(int64_t start, RuneList& removed, RuneList& inserted, EditKind kind,
             EditorSelection before, EditorSelection after);
  static int64_t HistoryUnitRunes(const HistoryEdit& e);
  int64_t HistoryCost() const { return history_runes_; }
  void DiscardRedo();
  void TrimHistory();
  void ClearHistoryEntries(bool full);
  void RestoreSelection(EditorSelection s);

  // composition.cpp
  void ReleaseCompositionHistory();

  // multi_replace.cpp, multiselection.cpp
  void CommitBatch(Range span, std::span<const char32_t> runes, std::span<const Edit> edits,
                   std::optional<Range> final_selection);
  Span ByteSpan(EditorSelection s);
  std::pair<std::vector<EditorSelection>, size_t> OrderedSelections() const;
  static std::pair<std::vector<EditorSelection>, size_t> NormalizeSelections(
      std::vector<EditorSelection> list, size_t primary);
  void InstallSelections(const std::vector<EditorSelection>& list, size_t primary,
                         bool break_group);
  struct MultiEdit {
    int64_t start;
    int64_t end;
    std::string_view text;
  };
  bool CommitMultiEdits(const std::vector<MultiEdit>& edits, size_t primary);
  bool MultiInsert(std::string_view text);
  bool MultiDelete(bool forward);

  // editing.cpp, visual.cpp
  int64_t WordBoundary(bool forward);
  bool InsideCRLF(int64_t i);
  int64_t LineBoundary(bool end);
  std::pair<int64_t, bool> VisualStep(int64_t i, int d);
  bool moveCaret(bool extend, bool right);

  // code.cpp
  void TypeCode(std::string_view text);
  bool MayPair(char32_t r, int64_t p);
  void InsertNewlineCode();
  void InsertTabCode();
  void DeleteBackwardCode();
  void IndentLines();
  std::pair<int64_t, int64_t> SelectedLines();
  void EditBlock(Range r, RuneList runes, int64_t anchor, int64_t caret);
  int64_t Column(int64_t pos, int64_t width);
  int64_t IndentEnd(int64_t from, int64_t limit);
  std::pair<char32_t, bool> PreviousCodeRune(int64_t pos, int64_t limit);

  StoreOptions store_options_;
  RuneStore runes_;
  int64_t anchor_ = 0;
  int64_t caret_ = 0;
  std::vector<EditorSelection> secondary_;
  Range composition_;
  bool composing_ = false;
  RuneList composition_original_;
  TextString composition_base_;
  int64_t composition_anchor_ = 0;
  int64_t composition_caret_ = 0;
  bool composition_base_valid_ = false;
  bool legacy_composition_ = false;
  HistoryList composition_history_;
  int64_t composition_history_index_ = 0;
  int64_t composition_history_runes_ = 0;
  EditKind composition_coalescing_ = EditKind::kNone;
  bool composition_history_held_ = false;
  std::function<bool(char32_t)> accept_;
  int64_t max_runes_ = 0;
  bool overwrite_ = false;
  CodeOptions code_;
  bool code_set_ = false;
  int64_t last_replace_start_ = 0;
  // The cached text: text_ holds bytes 0 .. gap_-1 of it, then gap_len_
  // unused bytes, then the rest. No gap (gap_len_ 0) while it is one string.
  TextString text_;
  int64_t gap_ = 0;
  int64_t gap_len_ = 0;
  uint64_t revision_ = 0;
  uint64_t text_revision_ = 0;  // the revision text_ was last made valid at
  TextDelta delta_;
  // The deltas of the latest rebuilds, the newest at deltas_next_ - 1.
  static constexpr size_t kDeltas = 8;
  std::array<TextDelta, kDeltas> deltas_{};
  size_t deltas_next_ = 0;
  bool text_valid_ = false;
  bool text_base_ = false;
  int64_t keep_prefix_bytes_ = 0;
  int64_t keep_suffix_bytes_ = 0;
  RolledBackText rollback_;
  HistoryList history_;
  // The lists of the entry dropped last from the full history (or of an edit
  // merged into the last entry), kept for the next edit's removed and
  // inserted text (TakeSpare) so that neither a full history nor typing on
  // frees or allocates per edit. They hold that entry's text until
  // the next edit overwrites or releases them; ClearHistory releases and Wipe
  // zeroes them.
  RuneList spare_removed_;
  RuneList spare_inserted_;
  // A batch replacement's scratch: the new runes of its span, one
  // replacement's runes, the span's current runes and the byte-level edits.
  // Kept for their storage up to a few thousand runes (a larger batch's is
  // let go); the rune lists are zeroed and emptied after each batch.
  RuneList batch_runes_;
  RuneList batch_text_;
  RuneList batch_current_;
  std::vector<Edit> batch_edits_;
  int64_t history_index_ = 0;
  int64_t history_runes_ = 0;
  EditKind coalescing_ = EditKind::kNone;
  std::vector<int64_t> visual_starts_;
  std::vector<int64_t> visual_order_;
  std::vector<uint8_t> visual_odd_;
  // The bidi resolver and runs of the visual step, made on its first use.
  // (The deleter is defined beside the scratch, so this header needs neither.)
  struct VisualScratch;
  struct VisualScratchDeleter {
    void operator()(VisualScratch* s) const;
  };
  std::unique_ptr<VisualScratch, VisualScratchDeleter> visual_scratch_;
  // Overwrites what the resolver keeps of the lines it resolved.
  void wipeVisualScratch();
  TextString visual_line_;
  int64_t visual_max_line_ = 0;  // longest line given to visual_resolve_, in bytes
};

// An editor holding text, caret at the end; without text, an empty one.
Editor NewEditor(std::string_view text = {}, StoreOptions options = {});

// Byte offset at which rune n of text begins (each byte of an invalid sequence
// counting one rune); 0 for n <= 0, the text's length when it has n runes or
// fewer.
int64_t ByteOffsetOf(std::string_view text, int64_t n);
// The byte span of a rune range of text; an inverted range gives an empty span
// at r.Start.
Span ByteRange(std::string_view text, Range r);

}  // namespace nodra::text
