/*
 * Maps a code point to 0, 1 or 2 cells, asking about marks before wide characters.
 */
#include "nodra/internal/uniprops/uniprops.h"
#include "nodra/text/conceal.h"

namespace nodra::text {

int CellWidth(char32_t r) {
  if (r >= 0x20 && r <= 0x7E) return 1;
  if (uniprops::Mark(static_cast<int32_t>(r))) return 0;
  if (uniprops::Wide(static_cast<int32_t>(r))) return 2;
  return 1;
}

}  // namespace nodra::text
