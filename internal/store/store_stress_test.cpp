// Merges racing a trim and deletes on one database file, as captures, the
// history limit and a user's or a remote deletion meet on a busy machine.
// Runs for a couple of seconds (KAVRI_STRESS_SECONDS for a longer soak).
#include <gtest/gtest.h>

#include "internal/store/store.h"
#include "internal/store/testutil.h"
#include "support/testutil/stress.h"

namespace kavri::store {
namespace {

using testing::CaptureRace;
using testing::StoreTest;

// A merge done the way the capture pipeline does it, straight on the store:
// find the equal row, raise it to the capture time, rewrite it; insert the
// text as new when there is none or it vanished before the rewrite.
support::Result<CaptureRace::Outcome> MergeOrInsert(Store& st, const std::string& text,
                                                    int64_t at) {
  auto ids = st.FindTextCandidates(text);
  if (!ids) return support::Err(ids.error());
  for (int64_t id : *ids) {
    auto e = st.Get(id);
    if (!e) continue;  // deleted since the lookup
    e->SortAt = e->Timestamp = at;
    e->UseCount++;
    auto updated = st.Update(*e);
    if (updated) return CaptureRace::Outcome{id, true};
    if (!support::Is(updated.error(), kErrNotFound)) return support::Err(updated.error());
    break;  // vanished between the read and the rewrite
  }
  Entry e;
  e.ContentType = "text";
  e.Content = e.Preview = text;
  e.ContentHash = CalcTextHash(text);
  e.Timestamp = e.CreatedAt = e.SortAt = at;
  auto id = st.Insert(e);
  if (!id) return support::Err(id.error());
  return CaptureRace::Outcome{*id, false};
}

class StoreStress : public StoreTest {};

TEST_F(StoreStress, MergesAgainstTrimAndDeletes) {
  CaptureRace race(
      *store_,
      [&](const std::string& text, int64_t at) { return MergeOrInsert(*store_, text, at); },
      {.duration = support::testutil::StressDuration()});
  race.Run().ExpectSound("store stress");
  // No tag rows of rows that are gone.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM entry_tags WHERE entry_id NOT IN "
                      "(SELECT id FROM clipboard_history)"),
            0);
}

}  // namespace
}  // namespace kavri::store
