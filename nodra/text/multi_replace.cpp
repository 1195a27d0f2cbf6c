// Batch replacement: sorted, non-overlapping replacements as one undo step.
#include <algorithm>
#include <limits>

#include "nodra/text/editor.h"
#include "nodra/text/utf8.h"

namespace nodra::text {

// Checks the batch against the text as it stands, before anything is changed. An empty list passes
// at once, even while composing, and its final selection is not looked at.
support::Status Editor::ValidateReplaceRanges(std::span<const Replacement> list, bool ordered,
                                              std::optional<Range> final_selection, bool force) {
  if (list.empty()) return support::Ok();
  if (composing_) return support::Err(kErrReplaceDuringComposition);
  if (accept_ || max_runes_ > 0) return support::Err(kErrReplaceRestricted);
  int64_t count = runes_.Len();
  int64_t n = count;
  for (size_t i = 0; i < list.size(); i++) {
    const Range& r = list[i].Range;
    bool bad = r.Start < 0 || r.End < r.Start || r.End > count;
    if (!bad && i > 0) {
      const Range& p = list[i - 1].Range;
      // Ranges may touch but not share a start: {2,5} then {5,5} passes, while {2,2} then {2,4} is
      // refused.
      bad = r.Start <= p.Start || r.Start < p.End;
    }
    if (bad) {
      return support::Err(
          support::WrapMessage(kErrInvalidReplacement,
                               fmt::format("invalid or overlapping replacement at index {}", i)));
    }
    auto added = static_cast<int64_t>(support::RuneCount(list[i].Text));
    int64_t kept = n - (r.End - r.Start);
    // The sum is tested by subtraction because adding first could overflow. Here n follows the
    // length the text will have: 10 runes with {2,5} replaced by one rune gives 7 + 1 = 8.
    if (added > std::numeric_limits<int64_t>::max() - kept) {
      return support::Err(kErrReplacementTooLarge);
    }
    n = kept + added;
  }
  if (final_selection) {
    const Range& f = *final_selection;
    // These bounds use the length after the batch, not the current one. Start may lie after End.
    if (f.Start < 0 || f.Start > n || f.End < 0 || f.End > n) {
      return support::Err(kErrFinalSelectionOutside);
    }
  }
  return support::Ok();
}

support::Status Editor::ReplaceRangesWith(std::span<const Replacement> list, bool ordered,
                                          std::optional<Range> final_selection, bool force) {
  if (auto st = ValidateReplaceRanges(list, ordered, final_selection, force); !st) return st;
  if (list.empty()) return support::Ok();
  int64_t s = list.front().Range.Start;
  int64_t e = list.back().Range.End;

  // Built in the editor's scratch lists, which keep their storage from one
  // batch to the next; the runes are zeroed once the batch is done with them.
  RuneList& runes = batch_runes_;
  std::vector<Edit>& edits = batch_edits_;
  runes.clear();
  edits.clear();
  int64_t prev = s;
  for (const Replacement& r : list) {
    // Copies the untouched text between two ranges, so one run covers s to e. Replacing {2,4} by
    // "X" and {6,7} by "YZ" builds "X", runes 4 and 5, then "YZ".
    runes_.AppendSlice(runes, prev, r.Range.Start);
    // The runes of the replacement before go first: a shorter text would
    // leave some of them past its end.
    SecureZero(batch_text_.data(), batch_text_.size() * sizeof(char32_t));
    bool valid;
    batch_text_ = ToRunes(r.Text, valid, std::move(batch_text_));
    int64_t bytes = 0;
    for (char32_t c : batch_text_) bytes += RuneBytes(c);
    runes.insert(runes.end(), batch_text_.begin(), batch_text_.end());
    // Offsets come from the unchanged text, so each edit is still in pre-batch byte positions
    // here.
    int64_t from = runes_.ByteOffset(r.Range.Start);
    int64_t removed = runes_.ByteOffset(r.Range.End) - from;
    if (removed > 0 || bytes > 0) edits.push_back({from, removed, bytes});
    prev = r.Range.End;
  }
  // A large batch's storage is let go (a released list zeroes itself), so
  // that one long value set into a field is not held for the editor's life.
  const auto done = [this] {
    constexpr size_t kKeptRunes = 4096, kKeptEdits = 64;
    for (RuneList* l : {&batch_runes_, &batch_text_, &batch_current_}) {
      if (l->capacity() > kKeptRunes) {
        RuneList().swap(*l);
      } else {
        SecureZero(l->data(), l->size() * sizeof(char32_t));
        l->clear();
      }
    }
    if (batch_edits_.capacity() > kKeptEdits) std::vector<Edit>().swap(batch_edits_);
  };
  // Without force, a batch that would leave the same text ends here: no history entry, and the
  // final selection is not applied.
  if (!force) {
    runes_.SliceInto(batch_current_, s, e);
    if (batch_current_ == runes) {
      done();
      return support::Ok();
    }
  }
  // Ordered edits are replayed front to back, so each start moves by the growth before it: {2,2,1}
  // and {6,1,2} become starts 2 and 5. Otherwise they run back to front, where earlier offsets
  // stay valid unshifted.
  if (ordered) {
    int64_t growth = 0;
    for (Edit& ed : edits) {
      ed.Start += growth;
      growth += ed.Inserted - ed.Removed;
    }
  } else {
    std::reverse(edits.begin(), edits.end());
  }
  CommitBatch({s, e}, runes, edits, final_selection);
  // Must follow the commit, which reads the scratch lists through spans.
  done();
  return support::Ok();
}

void Editor::CommitBatch(Range span, std::span<const char32_t> runes, std::span<const Edit> edits,
                         std::optional<Range> final_selection) {
  int64_t n = runes_.Len();
  span.Start = std::clamp<int64_t>(span.Start, 0, n);
  span.End = std::clamp<int64_t>(span.End, 0, n);
  if (span.Start > span.End) std::swap(span.Start, span.End);
  ClearSecondary();
  // Taken before the text changes, since undo restores this selection.
  EditorSelection before = SelectionState();
  TextChange change = ReplaceRunes(span, runes, false);
  Collapse(span.Start + static_cast<int64_t>(change.inserted.size()));
  composing_ = false;
  if (final_selection) SetSelection(final_selection->Start, final_selection->End);
  // Edits are empty when no replacement removes or inserts a byte. A non-empty list keeps the
  // entry from merging into the previous one.
  if (!edits.empty()) {
    RecordWithPrimitives(change.start, std::move(change.removed), std::move(change.inserted),
                         EditKind::kStructural, before, SelectionState(), std::move(edits));
  }
}

}  // namespace nodra::text
