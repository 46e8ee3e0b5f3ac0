/*
 * Counts the bytes that differ between two buffers and notes the offset of the first.
 */
#include "list/compare.h"

#include <cstring>

sector_difference compare_sector(const unsigned char* a, const unsigned char* b,
                                 std::size_t count) {
  if (std::memcmp(a, b, count) == 0) return {0, 0};
  sector_difference difference{0, count};
  for (std::size_t i = 0; i < count; ++i) {
    if (a[i] == b[i]) continue;
    // The count is zero before the increment only at the first mismatch: differences at 3 and 7
    // give {2, 3}.
    if (difference.bytes++ == 0) difference.first = i;
  }
  return difference;
}
