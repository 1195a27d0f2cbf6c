// Reading one row of the entry columns.
#include <limits>

#include "internal/store/internal.h"

namespace kavri::store::detail {

// Fills an Entry from the row the cursor stands on, purely by position: the query must select its
// columns in this order, 0 to 22, or values land in the wrong fields.
support::Result<Entry> scanEntry(const Rows& rows) {
  Entry e;
  e.ID = rows.Int64(0);
  e.ContentType = rows.Text(1);
  e.Content = rows.Text(2);
  // Keeps NULL apart from an empty text; Text gives an empty string for both.
  e.HTMLContent = rows.NullableText(3);
  e.SourceApp = rows.Text(4);
  e.SourceAppPath = rows.NullableText(5);
  e.Timestamp = rows.Int64(6);
  e.Preview = rows.Text(7);
  e.IsPinned = rows.Int64(8) != 0;
  e.ContentHash = rows.Int64(9);
  // Column 10 is the tags column text: only a tagged/untagged marker here.
  e.Note = rows.Text(11);
  const int64_t use_count = rows.Int64(12);
  // Checked while still 64 bits wide: 2147483648 is refused here, where the cast below would turn
  // it into -2147483648.
  if (use_count < std::numeric_limits<int32_t>::min() ||
      use_count > std::numeric_limits<int32_t>::max()) {
    return support::Err(support::Errorf(
        "store: scan use_count: value {} out of the range of a 32-bit integer", use_count));
  }
  e.UseCount = static_cast<int32_t>(use_count);
  e.ItemHotkey = rows.Text(13);
  e.ItemHotkeyGlobal = rows.Int64(14) != 0;
  e.LastUsedAt = rows.Int64(15);
  e.CreatedAt = rows.Int64(16);
  e.SortAt = rows.Int64(17);
  e.MoveToGroupHotkey = rows.Text(18);
  e.MoveToGroupHotkeyGlobal = rows.Int64(19) != 0;
  e.IsExternal = rows.Int64(20) != 0;
  e.PinnedOrder = rows.Int64(21);
  e.TagsUpdatedAt = rows.Int64(22);
  // Reached only with every field read; a refused count returns no partial entry.
  return e;
}

}  // namespace kavri::store::detail
