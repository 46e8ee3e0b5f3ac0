// The sector sizes the program takes: every power of two from the smallest to the largest. The
// reader of files and disks reads whole sectors of any of them at once; --sector-size, the
// pages and the restore take their bounds from here.
#pragma once

#include <cstddef>

inline constexpr std::size_t MIN_SECTOR_SIZE = 512;
inline constexpr std::size_t MAX_SECTOR_SIZE = 65536;

/// True for a size the program takes: a power of two from MIN_SECTOR_SIZE to MAX_SECTOR_SIZE.
constexpr bool is_sector_size(std::size_t size) {
  return (size & (size - 1)) == 0 && size >= MIN_SECTOR_SIZE && size <= MAX_SECTOR_SIZE;
}
